/*
 * Edits one row of a reference book in a two-column grid and writes back what changed. edit() must
 * come first: it keeps the row's values twice, as read and as edited, and fills the grid. Typed
 * text reaches the edited copy through itemChanged, a picked reference through applyChoice() or
 * choiceClosed(), which store an id while the cell shows a name. save() compares the two copies
 * and passes the differing columns to updateReferenceRow(); until then nothing is written.
 */
#include "ui/admin/elementpanel.h"

#include "ui/common/failures.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The editor of a cell being typed into, if any.
QWidget* openEditor(QAbstractItemView* view) {
    // Cell editors are children of the viewport, while the choice box is a child of the grid
    // itself, so an open list is not mistaken for an editor.
    for (QWidget* w : view->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            return w;
    return nullptr;
}

// The list closes: Esc is remembered, anything else applies the entry shown.
class ChoiceBox : public QComboBox {
public:
    std::function<void()> closed;
    using QComboBox::QComboBox;
    void hidePopup() override {
        QComboBox::hidePopup();
        if (closed)
            closed();
    }
};

} // namespace

ElementPanel::ElementPanel(AppContext& app, Prompter& prompter, QWidget* parent)
    : QWidget(parent), m_app(app), m_prompter(prompter), m_grid(new QTableWidget(this)) {
    setObjectName(u"ElementPanel"_s);
    auto* choice = new ChoiceBox(m_grid);
    m_choice = choice;
    m_choice->setObjectName(u"ElementChoiceBox"_s);
    m_choice->hide();
    // the list closes before it reports the entry clicked: what closing means is decided after
    choice->closed = [this] {
        // The generation is captured when the list closes. If editValue() opens another list
        // before the timer fires, say 4 after 3, the late call finds 3 != 4 and leaves the new
        // list alone.
        QTimer::singleShot(0, this, [this, generation = m_generation] {
            if (generation == m_generation)
                choiceClosed();
        });
    };
    connect(m_choice, &QComboBox::activated, this, [this](int i) { applyChoice(i); });
    m_choice->view()->installEventFilter(this);

    m_grid->setObjectName(u"ElementGrid"_s);
    m_grid->setColumnCount(2);
    m_grid->setHorizontalHeaderLabels({u"Параметр"_s, u"Значение"_s});
    m_grid->verticalHeader()->hide();
    // Cells open through editValue() alone, from a double click or Enter; editItem() works even
    // with the triggers off.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == 1)
            editValue(row);
    });
    // Choice cells are skipped because their text is a name: recording it would overwrite the id
    // applyChoice() has just stored.
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        const int f = fieldOfRow(item->row());
        if (item->column() == 1 && f >= 0 && m_fields[size_t(f)].kind == TSprMass::Plain)
            m_values[f] = item->text();
    });

    auto* ok = new QPushButton(u"О К"_s);
    ok->setObjectName(u"ElementOk"_s);
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(u"Отмена"_s);
    cancel->setObjectName(u"ElementCancel"_s);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &ElementPanel::save);
    connect(cancel, &QPushButton::clicked, this, &ElementPanel::closeRequested);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    setFixedSize(420, 260);
}

// The book is kept by pointer and must outlive the editing. Columns and values go by the same
// index, the row's key first; save() indexes the values directly, so none may be left out.
void ElementPanel::edit(const ReferenceBook& book, const QStringList& columns,
                        const QStringList& values) {
    m_book = &book;
    m_fields = fieldDescriptions(columns);
    m_original = values;
    m_values = values;
    m_rowField.clear();
    m_choice->hide();
    m_grid->blockSignals(true);
    m_grid->setRowCount(0);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const TSprMass& f = m_fields[i];
        // A hidden field gets no grid row but keeps its place in the values, so rows and fields
        // differ: with fields 0 and 2 hidden, rows 0 and 1 stand for fields 1 and 3. m_rowField
        // holds that mapping.
        if (f.kind == TSprMass::Hidden)
            continue;
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        m_rowField.push_back(int(i));
        auto* title = new QTableWidgetItem(f.title);
        title->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_grid->setItem(row, 0, title);
        QString shown = values.value(int(i));
        if (f.kind == TSprMass::Choice) {
            succeeded(m_prompter, [&] { shown = choiceText(m_app.db(), f, shown); });
        }
        auto* value = new QTableWidgetItem(shown);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (f.kind == TSprMass::Plain)
            flags |= Qt::ItemIsEditable;
        value->setFlags(flags);
        m_grid->setItem(row, 1, value);
    }
    m_grid->blockSignals(false);
    const int width = m_grid->viewport()->width();
    m_grid->setColumnWidth(0, width / 2);
    m_grid->setColumnWidth(1, width - width / 2 - 5);
    if (m_grid->rowCount() > 1)
        m_grid->setCurrentCell(1, 1);
    m_grid->setFocus();
}

// Gives -1 for a row outside the grid, including the -1 that currentRow() returns when no cell is
// current.
int ElementPanel::fieldOfRow(int gridRow) const {
    return gridRow >= 0 && size_t(gridRow) < m_rowField.size() ? m_rowField[size_t(gridRow)] : -1;
}

void ElementPanel::editValue(int gridRow) {
    const int f = fieldOfRow(gridRow);
    if (f < 0)
        return;
    const TSprMass& field = m_fields[size_t(f)];
    if (field.kind == TSprMass::Plain) {
        m_grid->setCurrentCell(gridRow, 1);
        m_grid->editItem(m_grid->item(gridRow, 1));
        return;
    }
    if (!succeeded(m_prompter, [&] { m_choices = choicesFor(m_app.db(), field); }))
        return;
    ++m_generation;
    m_choiceRow = gridRow;
    m_choiceApplied = false;
    m_escaped = false;
    m_choice->blockSignals(true);
    m_choice->clear();
    const QString shown = m_grid->item(gridRow, 1)->text();
    int current = -1;
    for (size_t i = 0; i < m_choices.size(); ++i) {
        m_choice->addItem(m_choices[i].name);
        if (current < 0 && m_choices[i].name == shown)
            current = int(i);
    }
    // Qt makes the first entry added current, so the index is set even when it is -1: closing such
    // a list without a pick then counts as nothing chosen.
    m_choice->setCurrentIndex(current);
    m_choice->blockSignals(false);
    // The cell's rectangle is in viewport coordinates but the box is placed in the grid's, hence
    // the shift: with the viewport at (0, 25), a cell at (200, 30) puts the box at (201, 56), a
    // pixel inside the cell.
    const QRect cell = m_grid->visualItemRect(m_grid->item(gridRow, 1));
    m_choice->setGeometry(cell.translated(m_grid->viewport()->pos()).adjusted(1, 1, -1, -1));
    m_choice->show();
    m_choice->setFocus();
    m_choice->showPopup();
    // installed again after the list's own filter, so that Esc is seen before it closes the list
    m_choice->view()->installEventFilter(this);
}

void ElementPanel::applyChoice(int index) {
    if (m_choiceRow < 0 || index < 0 || size_t(index) >= m_choices.size())
        return;
    // Tells the choiceClosed() call still waiting on the timer that this list is settled.
    m_choiceApplied = true;
    m_values[m_rowField[size_t(m_choiceRow)]] = m_choices[size_t(index)].id;
    m_grid->item(m_choiceRow, 1)->setText(m_choices[size_t(index)].name);
    m_choice->hide();
    m_grid->setFocus();
}

void ElementPanel::choiceClosed() {
    if (m_choiceRow < 0 || m_choiceApplied)
        return;
    const int row = m_choiceRow;
    if (m_escaped || m_choice->currentIndex() < 0) {
        // Esc, or nothing chosen: the reference is cleared
        m_values[m_rowField[size_t(row)]] = u"0"_s;
        m_grid->item(row, 1)->setText(QString());
        m_choice->hide();
        m_grid->setFocus();
    } else {
        applyChoice(m_choice->currentIndex());
    }
    // One list can report closing more than once; with the row reset, a repeated call returns at
    // once.
    m_choiceRow = -1;
}

// Esc is just noted and passed on, so the list still closes by itself. Enter on a value cell opens
// it and is swallowed, unless an editor is already open.
bool ElementPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_choice->view() && key->key() == Qt::Key_Escape)
            m_escaped = true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_grid && !openEditor(m_grid) &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            m_grid->currentColumn() == 1) {
            editValue(m_grid->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ElementPanel::save() {
    if (!m_book)
        return false;
    // Committing fires itemChanged, which brings the typed text into m_values before the
    // comparison below. commitData is a protected slot, so it is invoked by name.
    if (QWidget* editor = openEditor(m_grid)) // the cell being typed into first
        QMetaObject::invokeMethod(m_grid, "commitData", Q_ARG(QWidget*, editor));
    QMap<QString, QString> changed;
    for (size_t i = 1; i < m_fields.size(); ++i) // the key is never written
        if (m_values[int(i)] != m_original[int(i)])
            changed.insert(m_fields[i].column, m_values[int(i)]);
    ReferenceWrite w;
    if (!succeeded(m_prompter, [&] {
            w = updateReferenceRow(m_app, *m_book, m_original.value(0).toLongLong(), changed);
        }))
        return false; // the editor stays open with its values
    // A refusal comes back in the result rather than as a failure; either way the panel stays open
    // with the edited values.
    if (!w.ok()) {
        m_prompter.warn(w.refusal);
        return false;
    }
    emit saved();
    emit closeRequested();
    return true;
}
