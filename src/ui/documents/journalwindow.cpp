/*
 * Runs one window in two modes that share a single table view: the journal of documents, and a
 * reference book. m_book decides the mode: null means the journal, where the date tree and the
 * type tabs build a filter, applyFilter queries the rows, and commands pass a document id to the
 * document window. When it is set, the table shows the book's rows, and edits collect in the
 * reference model until the row is left, another command needs it written, or the window closes.
 * Journal opening, book opening and closing all commit the pending row first and stop if it is
 * refused. m_committing silences the row-left handler while the code itself moves the cursor or
 * refills the model.
 */
#include "ui/documents/journalwindow.h"

#include "db/dberror.h"
#include "documents/documentjournal.h"
#include "ui/admin/referencemodel.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"
#include "ui/common/resultsetmodel.h"
#include "ui/documents/documentwindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The type column shows the type's name.
class TypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the displayed text is translated; the model keeps the stored value, so code that reads
    // the rows is unaffected.
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        return documentTypeName(QStyledItemDelegate::displayText(value, locale));
    }
};

// Adds the children of the node, not the node itself, so the caller creates the item for the root
// first. The recursion ends at nodes without children.
void addNodes(QTreeWidgetItem* parent, const JournalNode& node) {
    for (const JournalNode& child : node.children) {
        auto* item = new QTreeWidgetItem(parent, {child.text});
        addNodes(item, child);
    }
}

} // namespace

JournalWindow::JournalWindow(AppContext& app, Prompter& prompter, DocumentWindow& documents,
                             QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_app(app), m_prompter(prompter),
      m_documents(documents), m_tree(new QTreeWidget), m_tabs(new QTabBar), m_list(new QTableView),
      m_model(new ResultSetModel(this)), m_search(Controls::edit("ReceiptSearchEdit")),
      m_newMenu(new QMenu(this)), m_refModel(new ReferenceModel(this)) {
    setObjectName(u"TForm3"_s);
    Controls::closeOnEscape(this);
    setWindowTitle(u"Журнал документов"_s);
    resize(860, 520);

    auto* tools = new QToolBar;
    tools->setIconSize(QSize(22, 22));
    QAction* add =
        tools->addAction(style()->standardIcon(QStyle::SP_FileIcon), u"Ввести новый документ"_s);
    add->setObjectName(u"NewDocumentButton"_s);
    // The same button serves both modes, so the mode is tested at each click: a book gets a new
    // row, the journal drops down the menu of document types just below the button.
    connect(add, &QAction::triggered, this, [this, tools, add] {
        if (m_book) {
            appendReferenceRow();
            return;
        }
        QWidget* button = tools->widgetForAction(add);
        m_newMenu->popup(button->mapToGlobal(QPoint(10, 25)));
    });
    QAction* remove =
        tools->addAction(style()->standardIcon(QStyle::SP_TrashIcon),
                         u"Удалить выбранный документ"_s, this, &JournalWindow::deleteCurrent);
    remove->setObjectName(u"DeleteDocumentButton"_s);
    QAction* edit =
        tools->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                         u"Исправить выбранный документ"_s, this, &JournalWindow::openCurrent);
    edit->setObjectName(u"OpenDocumentButton"_s);
    // The actions returned by addWidget are kept, not the widgets, because a toolbar shows and
    // hides an embedded widget through its action. setReferenceMode hides this whole group while a
    // book is shown.
    m_journalTools << tools->addSeparator();
    m_journalTools << tools->addWidget(new QLabel(u"   Поиск квитанции : "_s));
    m_search->setToolTip(u"Введите сюда номер искомой квитанции"_s);
    m_search->setMaximumWidth(140);
    m_journalTools << tools->addWidget(m_search);
    QAction* find =
        tools->addAction(u"Найти по коду квитанции"_s, this, &JournalWindow::searchReceipt);
    find->setObjectName(u"FindReceiptButton"_s);
    m_journalTools << find;
    connect(m_search, &QLineEdit::returnPressed, this, &JournalWindow::searchReceipt);

    const char* names[] = {"NewCharge", "NewCorrection", "NewPayment"};
    const QString captions[] = {u"Начисление"_s, u"Корректировка"_s, u"Оплата"_s};
    // The position in the menu is the document type number: t = 1 takes captions[0] and later
    // becomes DocType(1). Reordering the captions without the enum would create documents of the
    // wrong type.
    for (int t = 1; t <= 3; ++t) {
        QAction* a = m_newMenu->addAction(captions[t - 1], this, [this, t] { newDocument(t); });
        a->setObjectName(QString::fromLatin1(names[t - 1]));
    }

    m_tree->setObjectName(u"DateTree"_s);
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumWidth(150);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { applyFilter(); });

    m_tabs->setObjectName(u"TypeTabs"_s);
    for (const QString& t : JournalTabs)
        m_tabs->addTab(t);
    // Connected after the tabs are added, since adding the first tab to an empty bar changes the
    // current index and would already run a query while the window is being built.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { applyFilter(); });

    m_list->setObjectName(u"DocumentList"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegateForColumn(0, new TypeDelegate(m_list));
    // The view's own delegate is remembered because setReferenceMode replaces it with the choice
    // delegate and has to put it back for the journal.
    m_journalDelegate = m_list->itemDelegate();
    m_choiceDelegate = new ReferenceChoiceDelegate(m_list);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->setDefaultSectionSize(18);
    connect(m_list, &QTableView::doubleClicked, this, &JournalWindow::openCurrent);

    auto* right = new QWidget;
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    rl->addWidget(m_tabs);
    rl->addWidget(m_list, 1);
    auto* split = new QSplitter;
    split->addWidget(m_tree);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({170, 690});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(tools);
    layout->addWidget(split, 1);

    // a document saved or deleted elsewhere shows here at once
    connect(&m_app.changes, &ChangeNotifier::documentsChanged, this, [this] {
        if (isVisible())
            open();
    });
}

// Rebuilds the journal from the database and resets it to the current period, the first tab and an
// empty search box. A refused reference row keeps the book on screen, because leaving the mode
// would lose what was typed.
void JournalWindow::open() {
    if (!m_app.connected())
        return;
    if (m_book && !commitReferenceRow())
        return;
    setReferenceMode(false);
    std::vector<QDate> dates;
    if (!succeeded(m_prompter, [&] { dates = documentDates(m_app.db()); }))
        return;
    const JournalNode root = journalTree(dates);
    // Clearing the tree and setting its current item would each fire applyFilter. With the signals
    // of the tree and the tabs blocked, the list is queried once, by the explicit call below.
    m_tree->blockSignals(true);
    m_tree->clear();
    auto* top = new QTreeWidgetItem(m_tree, {root.text});
    addNodes(top, root);
    top->setExpanded(true);
    // The root is the fallback when the current period has no node, for instance when it has no
    // documents yet. If several nodes carry the period's text, the last one found is taken.
    QTreeWidgetItem* current = top;
    for (QTreeWidgetItem* item :
         m_tree->findItems(m_app.state.periodText(), Qt::MatchExactly | Qt::MatchRecursive))
        current = item;
    // The ancestors are opened from the item upwards so that the chosen node can be seen.
    for (QTreeWidgetItem* p = current->parent(); p; p = p->parent())
        p->setExpanded(true);
    m_tree->setCurrentItem(current);
    m_tree->blockSignals(false);
    m_tabs->blockSignals(true);
    m_tabs->setCurrentIndex(0);
    m_tabs->blockSignals(false);
    m_search->clear();
    applyFilter();
    if (!isVisible()) {
        if (!m_placed) {
            m_placed = true;
            Controls::centreOnScreen(this);
        }
        show();
    }
    raise();
    activateWindow();
    m_tree->setFocus();
}

// The text of the tree node is both the window title and the input of the filter, together with
// the tab index, so node texts must stay in the form journalFilter expects. If the query fails,
// the rows already in the model stay.
void JournalWindow::applyFilter() {
    QTreeWidgetItem* node = m_tree->currentItem();
    const QString text = node ? node->text(0) : JournalRoot;
    setWindowTitle(text);
    const QString filter = journalFilter(text, m_tabs->currentIndex());
    succeeded(m_prompter, [&] { m_model->setRows(m_app.db().query(journalListSql(filter))); });
    m_list->setColumnWidth(0, 100);
    // Column 5 carries the document id for currentDocId. Hiding it affects only the view, as the
    // id is read from the model's rows. The count is checked first because the model may hold no
    // columns after a failed query.
    if (m_model->columnCount() > 5) {
        m_list->setColumnWidth(4, 300);
        m_list->setColumnHidden(5, true);
    }
    Controls::fitTitles(m_list);
    if (m_model->rowCount() > 0)
        m_list->selectRow(0);
}

// Returns 0 when no row is current or the result has fewer than six columns; callers treat 0 as no
// document.
int JournalWindow::currentDocId() const {
    const int row = m_list->currentIndex().row();
    const ResultSet& rows = m_model->rows();
    if (row < 0 || row >= rows.rowCount || rows.columns.size() < 6)
        return 0;
    return int(rows.at(row, 5).toInteger());
}

// There is one document window for the whole journal, so a visible one counts as busy: the
// operator is told and it is brought forward. Callers must stop on true, or the document being
// worked on would be replaced.
bool JournalWindow::documentWindowBusy() {
    if (!m_documents.isVisible())
        return false;
    m_prompter.notify(DocJournalText::DocumentOpen);
    m_documents.raise();
    m_documents.activateWindow();
    return true;
}

void JournalWindow::newDocument(int type) {
    if (documentWindowBusy())
        return;
    m_documents.newDocument(DocType(type));
}

void JournalWindow::openCurrent() {
    if (m_book) {
        const int row = m_list->currentIndex().row();
        // The pending row is written before the editor opens, so the editor does not start from
        // values the table does not hold yet.
        if (row < 0 || !commitReferenceRow())
            return;
        if (m_refModel->isNewRow(row))
            return; // an empty new row has nothing to edit yet
        emit elementEditorRequested(m_book, m_refModel->columns(), m_refModel->rowValues(row));
        return;
    }
    if (documentWindowBusy())
        return;
    const int id = currentDocId();
    if (id > 0)
        m_documents.loadDocument(id);
}

void JournalWindow::deleteCurrent() {
    if (m_book) {
        deleteReferenceRow();
        return;
    }
    if (const int id = currentDocId(); id != 0)
        askAndDelete(id);
}

void JournalWindow::askAndDelete(int id) {
    std::optional<DeletionQuestion> q;
    // The chain stops at the first failure or refusal. An empty question deletes nothing, and a
    // document of a closed month needs a second confirmation after the first.
    if (succeeded(m_prompter, [&] { q = deletionQuestion(m_app, id); }) && q &&
        m_prompter.askBeforeDeleting(u"ВНИМАНИЕ!!!"_s, q->text) &&
        (!q->closedMonth || m_prompter.askBeforeDeleting(u"ВНИМАНИЕ!!!"_s, ClosedMonthQuestion)))
        succeeded(m_prompter, [&] { deleteDocument(m_app, id); });
    open(); // back on the current month, whatever the answer
}

void JournalWindow::searchReceipt() {
    // Zero means that no document has the receipt. A failed search returns earlier, so an error is
    // not also reported as nothing found.
    int doc = 0;
    if (!succeeded(m_prompter, [&] { doc = findReceipt(m_app, m_search->text()); }))
        return;
    if (doc == 0) {
        m_prompter.notify(DocJournalText::NothingFound);
        return;
    }
    if (documentWindowBusy())
        return;
    m_documents.loadDocument(doc);
}

// --- reference mode ---

void JournalWindow::setReferenceMode(bool on) {
    // To switch the mode on, m_book must already be set, because the edit triggers at the end are
    // read from it. Switching off clears it here.
    m_tree->setVisible(!on);
    m_tabs->setVisible(!on);
    for (QAction* a : m_journalTools)
        a->setVisible(!on);
    if (!on) {
        m_book = nullptr;
        // The model and delegates are exchanged only on a real change of mode; reopening the
        // journal keeps the ones in place.
        if (m_list->model() != m_model) {
            m_list->setModel(m_model);
            m_list->setItemDelegate(m_journalDelegate);
            m_list->setItemDelegateForColumn(0, new TypeDelegate(m_list));
        }
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The id column is shown again here, and applyFilter hides it once the journal rows are
        // loaded.
        m_list->setColumnHidden(5, false);
        return;
    }
    if (m_list->model() != m_refModel) {
        // A column delegate takes precedence over the view's general one, so the type delegate
        // must be removed before the choice delegate can serve column 0.
        m_list->setItemDelegateForColumn(0, nullptr);
        m_list->setItemDelegate(m_choiceDelegate);
        m_list->setModel(m_refModel);
        // setModel gives the view a new selection model, so this connection has to be made after
        // it and again at each switch to reference mode.
        connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &JournalWindow::referenceRowLeft);
    }
    m_list->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_list->setEditTriggers(m_book->editableInPlace ? QAbstractItemView::EditKeyPressed |
                                                          QAbstractItemView::AnyKeyPressed |
                                                          QAbstractItemView::SelectedClicked
                                                    : QAbstractItemView::NoEditTriggers);
}

void JournalWindow::openReferenceBook(const ReferenceBook& book) {
    if (!m_app.connected())
        return;
    if (m_book && !commitReferenceRow())
        return;
    // Only the address is kept, so the book must outlive its use in this window.
    m_book = &book;
    setReferenceMode(true);
    setWindowTitle(book.title());
    bool read = false;
    {
        // Refilling the model can move the current cell, which must not be taken for the operator
        // leaving a row and trigger a write.
        const QScopedValueRollback quiet(m_committing, true);
        read = succeeded(m_prompter, [&] {
            const ResultSet rows = referenceRows(m_app.db(), book);
            m_refModel->setRows(rows, book.editableInPlace,
                                referenceChoices(m_app.db(), rows.columns));
        });
    }
    if (!read)
        return;
    if (!isVisible()) {
        if (!m_placed) {
            m_placed = true;
            Controls::centreOnScreen(this);
        }
        show();
    }
    fitReferenceColumns();
    if (m_refModel->rowCount() > 0)
        m_list->setCurrentIndex(m_refModel->index(0, 1));
    raise();
    activateWindow();
    m_list->setFocus();
}

// Shares the viewport width among the columns in proportion to their contents, counting each as at
// least 60 pixels. With contents of 100, 40 and 240 and a viewport of 800, the total is 400 and
// the widths become 195, 115 and 475; the 5 pixels taken off each leave a small margin.
void JournalWindow::fitReferenceColumns() {
    m_list->resizeColumnsToContents();
    int total = 0;
    for (int c = 0; c < m_refModel->columnCount(); ++c)
        total += std::max(m_list->columnWidth(c), 60);
    const int client = m_list->viewport()->width();
    if (total <= 0 || client <= 0)
        return;
    for (int c = 0; c < m_refModel->columnCount(); ++c)
        m_list->setColumnWidth(c, std::max(m_list->columnWidth(c), 60) * client / total - 5);
}

void JournalWindow::reloadReferenceBook() {
    if (!m_book)
        return;
    // Only the row and column numbers of this index are used after the reload. They are clamped to
    // the new rows: row 9 of a list now 8 long becomes 7, and no current cell becomes row 0,
    // column 0.
    const QModelIndex at = m_list->currentIndex();
    {
        const QScopedValueRollback quiet(m_committing, true);
        succeeded(m_prompter, [&] {
            const ResultSet rows = referenceRows(m_app.db(), *m_book);
            m_refModel->setRows(rows, m_book->editableInPlace,
                                referenceChoices(m_app.db(), rows.columns));
        });
    }
    const int rows = m_refModel->rowCount();
    if (rows > 0)
        m_list->setCurrentIndex(
            m_refModel->index(std::clamp(at.row(), 0, rows - 1), std::max(at.column(), 0)));
}

void JournalWindow::appendReferenceRow() {
    if (!m_book)
        return;
    if (!m_book->editableInPlace) {
        // the benefit kinds are typed in the element editor: an empty row is written for it
        ReferenceWrite w;
        if (!succeeded(m_prompter, [&] { w = addReferenceRow(m_app, *m_book, {}); }))
            return;
        reloadReferenceBook();
        // The last row is taken to be the one just written, which relies on the reload listing it
        // at the end.
        const int last = m_refModel->rowCount() - 1;
        m_list->setCurrentIndex(m_refModel->index(last, 1));
        openCurrent();
        return;
    }
    if (!commitReferenceRow())
        return;
    const int row = m_refModel->appendEmptyRow();
    {
        // The row being left was committed above, so this move must not commit it again.
        const QScopedValueRollback quiet(m_committing, true);
        m_list->setCurrentIndex(m_refModel->index(row, 1));
    }
    m_list->edit(m_list->currentIndex());
}

// Writes the current row and reloads the book if anything was written. False means the row was
// refused or the write failed, and the caller must not go on to leave, replace or close the list.
bool JournalWindow::commitReferenceRow() {
    if (!m_book)
        return true;
    // a cell still being typed into goes into the row first
    for (QWidget* editor : m_list->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (editor->isVisible())
            QMetaObject::invokeMethod(m_list, "commitData", Q_ARG(QWidget*, editor));
    bool wrote = false;
    if (!commitReferenceRow(m_list->currentIndex().row(), &wrote))
        return false;
    if (wrote)
        reloadReferenceBook();
    return true;
}

// Writes one row without reloading, so that a caller inside a cursor move can postpone the reload.
// True also covers having nothing to write; wrote tells the two apart.
bool JournalWindow::commitReferenceRow(int row, bool* wrote) {
    if (wrote)
        *wrote = false;
    if (!m_book || row < 0 || row >= m_refModel->rowCount())
        return true;
    const QMap<QString, QString> changed = m_refModel->changedCells(row);
    if (changed.isEmpty()) {
        if (m_refModel->isNewRow(row)) {
            const QScopedValueRollback quiet(m_committing, true);
            m_refModel->revertRow(row); // an untouched new row is simply dropped
        }
        return true;
    }
    ReferenceWrite w;
    const bool ran = succeeded(m_prompter, [&] {
        // A new row has no key yet and is inserted; an existing one is updated by its key with
        // only the changed cells.
        if (m_refModel->isNewRow(row))
            w = addReferenceRow(m_app, *m_book, changed);
        else
            w = updateReferenceRow(m_app, *m_book, m_refModel->keyText(row).toLongLong(), changed);
    });
    if (!ran)
        return false;
    // A refusal is a completed call that declined the data, unlike a failure, which succeeded has
    // already dealt with. Neither touches the model, so the typed values remain for correction.
    if (!w.ok()) {
        m_prompter.warn(w.refusal);
        return false;
    }
    if (wrote)
        *wrote = true;
    return true;
}

// Commits a row when the cursor moves to another one. Moves within the same row are ignored, so a
// row is written as a whole and not cell by cell.
void JournalWindow::referenceRowLeft(const QModelIndex& current, const QModelIndex& previous) {
    if (m_committing || !m_book || !previous.isValid() || current.row() == previous.row())
        return;
    bool wrote = false;
    // The view is still in the middle of changing its current cell, so the cursor is sent back
    // from the event loop, with the handler silenced to avoid committing the row being entered.
    if (!commitReferenceRow(previous.row(), &wrote)) {
        // what was typed stays; the cursor goes back to the row that was refused
        QTimer::singleShot(0, this, [this, previous] {
            const QScopedValueRollback quiet(m_committing, true);
            m_list->setCurrentIndex(previous);
        });
        return;
    }
    if (!wrote)
        return;
    // the written row shows what the table holds (its new key); read after the move is done
    const int target = current.row();
    // The book is captured because another one, or the journal, may be opened before the timer
    // runs; the reload is then dropped. The target is clamped since the reloaded list may be
    // shorter.
    QTimer::singleShot(0, this, [this, book = m_book, target, column = current.column()] {
        if (m_book != book)
            return;
        reloadReferenceBook();
        const int rows = m_refModel->rowCount();
        if (rows > 0) {
            const QScopedValueRollback quiet(m_committing, true);
            m_list->setCurrentIndex(m_refModel->index(std::clamp(target, 0, rows - 1), column));
        }
    });
}

void JournalWindow::deleteReferenceRow() {
    const int row = m_list->currentIndex().row();
    if (row < 0)
        return;
    if (m_refModel->isNewRow(row)) {
        // a row never written is simply dropped; leaving it must not try to write it
        const QScopedValueRollback quiet(m_committing, true);
        m_refModel->revertRow(row);
        return;
    }
    if (!m_prompter.ask(u"ВНИМАНИЕ!!!"_s, RefBookText::DeleteQuestion))
        return;
    ReferenceWrite w;
    if (!succeeded(m_prompter, [&] {
            // The global qualifier is needed because the member function of the same name hides
            // the free one.
            w = ::deleteReferenceRow(m_app, *m_book, m_refModel->keyText(row).toLongLong());
        }))
        return;
    if (!w.ok())
        m_prompter.warn(w.refusal);
    // The list is read again after a refusal too, so it shows what the table holds.
    reloadReferenceBook();
}

void JournalWindow::closeEvent(QCloseEvent* event) {
    if (m_book) {
        // A row that cannot be written keeps the window open, so the operator can correct it. The
        // signal is sent only when a book was on screen and its pending row has been settled.
        if (!commitReferenceRow()) {
            event->ignore();
            return;
        }
        emit referenceBooksClosed();
    }
    QWidget::closeEvent(event);
}
