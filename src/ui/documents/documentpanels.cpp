/*
 * Edits the lines of a payment or correction document, one line per subscriber added. In both
 * panels row k of the table stands for m_lines[k], so whatever adds, removes or loads lines
 * changes the two together. A line comes in through addLine or load, and showLine copies the
 * current one into the boxes. The way back is explicit: only enter() or store() writes the boxes
 * into the line, and what was typed without them is lost when another row is shown.
 */
#include "ui/documents/documentpanels.h"

#include "ui/common/controls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A list of lines: a title row, whole rows chosen one at a time, 18 pixels a row; the name
// column takes the width the others leave.
QTableWidget* lineList(const char* name, const QStringList& titles, const std::vector<int>& widths,
                       int stretch) {
    auto* t = new QTableWidget(0, int(titles.size()));
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(titles);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(18);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A width of 0 marks a column that is filled but hidden, such as the service id of a payment
    // line.
    for (int c = 0; c < int(widths.size()); ++c) {
        if (widths[size_t(c)] == 0)
            t->setColumnHidden(c, true);
        else
            t->setColumnWidth(c, widths[size_t(c)]);
    }
    t->horizontalHeader()->setSectionResizeMode(stretch, QHeaderView::Stretch);
    // Comes last because it leaves hidden and stretched columns alone, and so needs both settings
    // in place.
    Controls::fitTitles(t);
    return t;
}

void setCell(QTableWidget* t, int row, int column, const QString& text) {
    // A new table cell has no item until one is set. The table owns the item, and later calls only
    // change its text.
    auto* item = t->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        t->setItem(row, column, item);
    }
    item->setText(text);
}

// Removes row k, renumbers the rows after it and makes a row near it current.
void removeRow(QTableWidget* t, int k) {
    t->removeRow(k);
    // The first column holds the number counted from 1. Removing k = 1 of four rows renumbers the
    // next two as 2 and 3 and makes row 1 current; removing k = 3 makes row 2 current.
    for (int r = k; r < t->rowCount(); ++r)
        setCell(t, r, 0, QString::number(r + 1));
    if (t->rowCount() > 0)
        t->setCurrentCell(std::min(k, t->rowCount() - 1), 1);
}

QComboBox* serviceBox(const AppContext& app, const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setPlaceholderText(u"Выберите услугу"_s);
    for (const TVidUslugi& s : app.state.ShownServices)
        box->addItem(s.NAME, s.IDUSL);
    // No service is chosen in advance: the placeholder shows, and PaymentPanel::enter() refuses
    // the line until one is picked.
    box->setCurrentIndex(-1);
    return box;
}

// Reads ShownServices afresh, so each new or loaded document offers the services shown at that
// time. The earlier choice is dropped.
void refillServices(const AppContext& app, QComboBox* box) {
    box->clear();
    for (const TVidUslugi& s : app.state.ShownServices)
        box->addItem(s.NAME, s.IDUSL);
    box->setCurrentIndex(-1);
}

// An id that shownService does not find gives an empty text, so the table still shows the line.
QString shortName(const AppContext& app, int service) {
    const TVidUslugi* s = shownService(app, service);
    return s ? s->KRATKO : QString();
}

QToolButton* hintButton(const QString& hint, QStyle::StandardPixmap icon, const char* name,
                        QWidget* owner) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(owner->style()->standardIcon(icon));
    b->setToolTip(hint);
    // The button has a picture and no text, so the hint is also the name that screen readers get.
    b->setAccessibleName(hint);
    b->setAutoRaise(false);
    b->setIconSize(QSize(20, 20));
    return b;
}

} // namespace

// The labels have no parent until addTo puts them into a panel's layout; the panel then owns them.
LineLabels::LineLabels() : account(new QLabel), name(new QLabel), address(new QLabel) {
    clear();
}

void LineLabels::addTo(QBoxLayout* layout) const {
    for (QLabel* l : {account, name, address})
        layout->addWidget(l);
}

void LineLabels::clear() {
    account->setText(u"Л/С № "_s);
    name->setText(u"Абонент"_s);
    address->setText(u"Адрес"_s);
}

// selected is true when showLine shows a line from the list and false when addLine has just added
// one. It changes only the spacing after the captions.
void LineLabels::show(const QString& accountText, const QString& nameText,
                      const QString& addressText, bool selected) {
    account->setText((selected ? u"Л/С №   "_s : u"Л/С №"_s) + accountText);
    name->setText((selected ? u"Абонент :  "_s : u"Абонент : "_s) + nameText);
    address->setText((selected ? u"Адрес :  "_s : u"Адрес : "_s) + addressText);
}

// --- payment ---

PaymentPanel::PaymentPanel(AppContext& app, Prompter& prompter, QWidget* parent)
    : QWidget(parent), m_app(app), m_prompter(prompter),
      m_list(lineList("PaymentList",
                      {QString(), u"Л/С"_s, u"ФИО"_s, u"Сумма"_s, u"Способ"_s, u"Услуга"_s,
                       u"Квитанция"_s, QString()},
                      {25, 50, 100, 60, 50, 70, 50, 0}, 2)),
      m_total(new QLabel(Money().toText())), m_amount(Controls::edit("AmountEdit")),
      m_receipt(Controls::edit("ReceiptEdit")), m_method(new QComboBox),
      m_service(serviceBox(app, "PaymentServiceBox")) {
    setObjectName(u"PaymentPanel"_s);
    m_method->setObjectName(u"MethodBox"_s);
    m_total->setObjectName(u"TotalLabel"_s);
    QFont bold = m_total->font();
    bold.setBold(true);
    m_total->setFont(bold);
    m_receipt->setMaxLength(ReceiptLength);
    Controls::DecimalCommaKeys::install(m_amount);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new QLabel(u"Перечень внесенных абонентов :"_s));
    layout->addWidget(m_list, 1);
    m_labels.addTo(layout);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(new QLabel(u"Сумма :"_s));
    boxes->addWidget(m_amount);
    boxes->addWidget(new QLabel(u"Способ оплаты"_s));
    boxes->addWidget(m_method, 1);
    boxes->addWidget(new QLabel(u"№ квитанции"_s));
    boxes->addWidget(m_receipt);
    layout->addLayout(boxes);
    auto* commands = new QHBoxLayout;
    commands->addWidget(m_service, 1);
    QToolButton* enterButton =
        hintButton(u"Внести"_s, QStyle::SP_DialogApplyButton, "EnterButton", this);
    QToolButton* enterNewButton =
        hintButton(u"Внести + новый"_s, QStyle::SP_FileDialogNewFolder, "EnterNewButton", this);
    QToolButton* removeButton =
        hintButton(u"Убрать"_s, QStyle::SP_DialogDiscardButton, "RemoveLineButton", this);
    commands->addWidget(enterButton);
    commands->addWidget(enterNewButton);
    commands->addWidget(removeButton);
    commands->addSpacing(12);
    auto* all = new QLabel(u"ВСЕГО:"_s);
    all->setFont(bold);
    commands->addWidget(all);
    commands->addWidget(m_total);
    layout->addLayout(commands);

    connect(enterButton, &QToolButton::clicked, this, [this] { enter(); });
    // the next subscriber is picked once this line is entered
    connect(enterNewButton, &QToolButton::clicked, this, [this] {
        if (enter())
            emit backToSelection();
    });
    connect(removeButton, &QToolButton::clicked, this, &PaymentPanel::removeCurrent);
    connect(m_list, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                // A move along the same row must not reload the line, as showLine would replace
                // what is being typed with the stored values. The row is -1 when the list becomes
                // empty.
                if (row >= 0 && row != previous)
                    showLine(row);
            });
    // Qt asks the filter installed last first, so the panel sees Enter and Esc in the amount box
    // before DecimalCommaKeys gets the remaining keys.
    m_amount->installEventFilter(this);
    m_method->installEventFilter(this);
}

// Empties the panel for another document but keeps m_methods, which come separately through
// setMethods.
void PaymentPanel::reset() {
    m_lines.clear();
    m_list->setRowCount(0);
    m_amount->clear();
    m_receipt->clear();
    m_method->setCurrentIndex(m_methods.empty() ? -1 : 0); // the office's first method
    refillServices(m_app, m_service);
    m_labels.clear();
    m_total->setText(Money().toText());
}

// May be called before or after the lines are loaded. A line holds only the number of its method,
// so the names in the table and the choice in the box are worked out again here.
void PaymentPanel::setMethods(std::vector<TVidOpl> methods) {
    m_methods = std::move(methods);
    m_method->clear();
    // the lines' method column is as wide as the longest name, so none is cut
    const QFontMetrics metrics(m_list->font());
    int widest = 0;
    for (const TVidOpl& m : m_methods) {
        m_method->addItem(m.NAME);
        widest = std::max(widest, metrics.horizontalAdvance(m.NAME) + 12);
    }
    // The column only grows: a longest name of 110 pixels gives 122 with its margin, while shorter
    // names leave the present width.
    m_list->setColumnWidth(4, std::max(m_list->columnWidth(4), widest));
    m_method->setCurrentIndex(m_methods.empty() ? -1 : 0); // the office's first method
    for (int k = 0; k < int(m_lines.size()); ++k)
        setRow(k); // the methods' names
    // Clearing the box lost the current line's method, and showLine chooses it again. It also puts
    // the stored amount and receipt back over anything typed but not entered.
    if (m_list->currentRow() >= 0)
        showLine(m_list->currentRow());
}

void PaymentPanel::addLine(PaymentLine line) {
    // The labels are set first, because the move below empties the line's texts.
    m_labels.show(line.account, line.name, line.address, false);
    m_lines.push_back(std::move(line));
    // The old row count is the index of the new row and also of the line just appended.
    const int k = m_list->rowCount();
    m_list->setRowCount(k + 1);
    setRow(k);
    // Without the block the change of row would run showLine, which could replace the method and
    // service chosen for the previous line. They stay, so a series of like payments needs only the
    // amount and the receipt.
    m_list->blockSignals(true);
    m_list->setCurrentCell(k, 1);
    m_list->blockSignals(false);
    m_amount->clear();
    m_receipt->clear();
    m_amount->setFocus();
}

void PaymentPanel::load(const std::vector<PaymentLine>& lines) {
    // Comes before the lines are taken: it empties the old ones and refills the services in which
    // showLine looks up each line's id.
    reset();
    m_lines = lines;
    m_list->setRowCount(int(lines.size()));
    for (int k = 0; k < int(lines.size()); ++k)
        setRow(k);
    updateTotal();
    if (!m_lines.empty()) {
        m_list->setCurrentCell(0, 1);
        showLine(0);
    }
}

void PaymentPanel::setRow(int k) {
    const PaymentLine& l = m_lines[size_t(k)];
    setCell(m_list, k, 0, QString::number(k + 1));
    setCell(m_list, k, 1, l.account);
    setCell(m_list, k, 2, l.name);
    // A line not yet entered has an empty cell, while an entered zero is shown as a number.
    setCell(m_list, k, 3, l.amountEntered ? l.amount.toText() : QString());
    QString method;
    // A number that is not among m_methods leaves the cell empty until setMethods brings its name.
    for (const TVidOpl& m : m_methods)
        if (m.NOM.toInt() == l.method)
            method = m.NAME;
    setCell(m_list, k, 4, method);
    setCell(m_list, k, 5, shortName(m_app, l.service));
    setCell(m_list, k, 6, l.receipt);
    setCell(m_list, k, 7, l.service ? QString::number(l.service) : QString());
}

// Writes the boxes into the current line, but only after every check has passed: a refused amount,
// service or method leaves the line as it was and puts the focus on the box at fault. An empty
// amount is accepted as zero and counts as entered.
bool PaymentPanel::enter() {
    const int r = m_list->currentRow();
    if (r < 0 || size_t(r) >= m_lines.size())
        return false;
    QString text = m_amount->text().trimmed();
    Money amount;
    if (!text.isEmpty()) {
        // The key rule gives a comma for a typed point, but pasted text is not held to it, so
        // "150.50" becomes "150,50" here. The warning quotes the box, since text has been changed.
        const auto parsed = Money::parse(text.replace(u'.', u','));
        if (!parsed) {
            m_prompter.warn(u"Сумма «%1» — не число. Введите сумму цифрами, копейки через "
                            u"запятую (например 150,50)."_s.arg(m_amount->text()));
            m_amount->setFocus();
            return false;
        }
        amount = *parsed;
    }
    if (m_service->currentIndex() < 0) {
        m_prompter.warn(u"Выберите услугу, за которую внесена оплата."_s);
        m_service->setFocus();
        return false;
    }
    if (m_method->currentIndex() < 0) {
        m_prompter.warn(u"Выберите способ оплаты."_s);
        m_method->setFocus();
        return false;
    }
    PaymentLine& l = m_lines[size_t(r)];
    l.amount = amount;
    l.amountEntered = true;
    // The box was filled from m_methods in order, so its index is also the index there.
    l.method = m_methods[size_t(m_method->currentIndex())].NOM.toInt();
    l.receipt = m_receipt->text();
    l.service = m_service->currentData().toInt();
    setRow(r);
    updateTotal();
    return true;
}

void PaymentPanel::removeCurrent() {
    const int r = m_list->currentRow();
    if (r < 0 || size_t(r) >= m_lines.size())
        return;
    m_lines.erase(m_lines.begin() + r);
    // Qt may move the current row while this one is being removed, and showLine then runs with row
    // numbers that do not yet match m_lines. Its range check covers an index past the end, and the
    // call below shows the right line once both agree.
    removeRow(m_list, r);
    updateTotal();
    if (m_list->currentRow() >= 0)
        showLine(m_list->currentRow());
}

// Takes back the newest line, since addLine appends at the end. No row follows it, so nothing is
// renumbered.
void PaymentPanel::removeLast() {
    if (m_lines.empty())
        return;
    m_lines.pop_back();
    m_list->removeRow(m_list->rowCount() - 1);
    updateTotal();
}

void PaymentPanel::showLine(int k) {
    if (k < 0 || size_t(k) >= m_lines.size())
        return;
    const PaymentLine& l = m_lines[size_t(k)];
    m_labels.show(l.account, l.name, l.address, true);
    // Only the amount is blanked for a line not yet entered. A method or service that is not found
    // leaves the choice in its box unchanged.
    m_amount->setText(l.amountEntered ? l.amount.toText() : QString());
    for (int i = 0; i < int(m_methods.size()); ++i)
        if (m_methods[size_t(i)].NOM == QString::number(l.method))
            m_method->setCurrentIndex(i);
    const int service = m_service->findData(l.service);
    if (service >= 0)
        m_service->setCurrentIndex(service);
    m_receipt->setText(l.receipt);
}

void PaymentPanel::updateTotal() {
    // Summed again from all the lines each time, so there is no running total to keep in step.
    m_total->setText(paymentTotal(m_lines).toText());
}

// Enter leads from the amount to the method and on to the receipt, and only moves the focus; the
// line is written by the buttons. Esc in the amount box gives up the newest line and asks for the
// selection again.
bool PaymentPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enterKey = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (watched == m_amount && enterKey) {
            Controls::focusNext(m_method);
            return true;
        }
        if (watched == m_amount && key == Qt::Key_Escape) {
            removeLast();
            emit backToSelection();
            return true;
        }
        // With no method chosen, Enter is left to the box and the focus stays there.
        if (watched == m_method && enterKey && m_method->currentIndex() >= 0) {
            Controls::focusNext(m_receipt);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- correction ---

CorrectionPanel::CorrectionPanel(AppContext& app, Prompter& prompter, QDateEdit* documentDate,
                                 QWidget* parent)
    : QWidget(parent), m_app(app), m_prompter(prompter), m_documentDate(documentDate),
      m_list(lineList("CorrectionList",
                      {QString(), u"Л/С"_s, u"ФИО"_s, u"Способ"_s, u"Начало"_s, u"Конец"_s,
                       u"Величина"_s, u"Spos"_s, u"Сумма"_s},
                      {25, 50, 100, 60, 60, 60, 60, 0, 60}, 2)),
      m_valueLabel(new QLabel), m_startLabel(new QLabel(u"Период начала:"_s)),
      m_endLabel(new QLabel(u"Период конца:"_s)), m_kinds(new QButtonGroup(this)),
      m_value(Controls::edit("ValueEdit")), m_start(Controls::datePicker("StartPicker")),
      m_end(Controls::datePicker("EndPicker")), m_service(serviceBox(app, "CorrectionServiceBox")) {
    setObjectName(u"CorrectionPanel"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new QLabel(u"Перечень внесенных абонентов :"_s));
    layout->addWidget(m_list, 1);
    m_labels.addTo(layout);
    auto* group = new QGroupBox(u"Параметры корректировки :"_s);
    auto* kinds = new QGridLayout(group);
    kinds->setContentsMargins(4, 2, 4, 2);
    kinds->setVerticalSpacing(0);
    int i = 0;
    for (const CorrectionKindInfo& k : correctionKinds()) {
        auto* button = new QRadioButton(k.button);
        button->setObjectName(u"KindButton%1"_s.arg(int(k.kind)));
        // The button's id is the number of its kind, which lets kind() and kindChosen() convert by
        // a cast.
        m_kinds->addButton(button, int(k.kind));
        // Two buttons to a row: the third, with i = 2, goes to row 1, column 0.
        kinds->addWidget(button, i / 2, i % 2);
        ++i;
    }
    layout->addWidget(group);
    auto* values = new QHBoxLayout;
    values->addWidget(m_valueLabel);
    values->addWidget(m_value);
    values->addWidget(m_startLabel);
    values->addWidget(m_start);
    values->addWidget(m_endLabel);
    values->addWidget(m_end);
    values->addStretch();
    layout->addLayout(values);
    auto* commands = new QHBoxLayout;
    commands->addWidget(m_service, 1);
    auto* save = new QPushButton(u"Сохранить"_s);
    save->setObjectName(u"StoreLineButton"_s);
    auto* remove = new QPushButton(u"Удалить"_s);
    remove->setObjectName(u"RemoveLineButton"_s);
    for (QPushButton* b : {save, remove}) {
        b->setAutoDefault(false);
        commands->addWidget(b);
    }
    layout->addLayout(commands);

    // idClicked comes only from a click, not from setChecked, so kindChosen can check a button
    // itself without being called again.
    connect(m_kinds, &QButtonGroup::idClicked, this,
            [this](int id) { kindChosen(CorrectionKind(id)); });
    connect(save, &QPushButton::clicked, this, &CorrectionPanel::store);
    connect(remove, &QPushButton::clicked, this, &CorrectionPanel::removeCurrent);
    connect(m_list, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                // As in the payment list, a move within the row keeps what is being typed.
                if (row >= 0 && row != previous)
                    showLine(row);
            });
    m_value->installEventFilter(this);
}

CorrectionKind CorrectionPanel::kind() const {
    const int id = m_kinds->checkedId();
    // checkedId() is -1 while no button is checked, and Amount then stands in.
    return id >= 1 && id <= 4 ? CorrectionKind(id) : CorrectionKind::Amount;
}

// Serves both a click and a kind set by the program, hence the setChecked. A kind with an empty
// label has no value to type, so its value box is hidden, and the dates show only for a kind with
// a range.
void CorrectionPanel::kindChosen(CorrectionKind k) {
    const CorrectionKindInfo& info = correctionKind(k);
    m_kinds->button(int(k))->setChecked(true);
    m_valueLabel->setText(info.label);
    m_valueLabel->setVisible(!info.label.isEmpty());
    m_value->setVisible(!info.label.isEmpty());
    for (QWidget* w : std::initializer_list<QWidget*>{m_start, m_end, m_startLabel, m_endLabel})
        w->setVisible(info.range);
    // Residents starts with an empty value and Current with 0; the other kinds keep the text. A
    // caller with a value to show must therefore set it after this call.
    if (k == CorrectionKind::Residents)
        m_value->clear();
    else if (k == CorrectionKind::Current)
        m_value->setText(u"0"_s);
}

void CorrectionPanel::reset() {
    m_lines.clear();
    m_list->setRowCount(0);
    m_start->setDate(QDate::currentDate());
    m_end->setDate(QDate::currentDate());
    m_value->clear();
    refillServices(m_app, m_service);
    m_labels.clear();
    // Brings the buttons and the visible boxes back to Amount, so the kind used in the previous
    // document does not carry over.
    kindChosen(CorrectionKind::Amount);
}

void CorrectionPanel::addLine(CorrectionLine line) {
    // The document's date is read at this moment; a later change of it does not reach the line
    // until store() runs.
    line.start = line.end = m_documentDate->date();
    m_labels.show(line.account, line.name, line.address, false);
    m_lines.push_back(std::move(line));
    const int k = m_list->rowCount();
    m_list->setRowCount(k + 1);
    // Only the number, account and name are filled. setRow would also show a kind and a value,
    // which the operator has not given before store().
    setCell(m_list, k, 0, QString::number(k + 1));
    setCell(m_list, k, 1, m_lines.back().account);
    setCell(m_list, k, 2, m_lines.back().name);
    // Blocked so that showLine does not switch the panel to the new line's kind: the one chosen
    // for the previous line stays for the next subscriber.
    m_list->blockSignals(true);
    m_list->setCurrentCell(k, 1);
    m_list->blockSignals(false);
    m_start->setDate(m_documentDate->date());
    m_end->setDate(m_documentDate->date());
    m_value->setText(u"0"_s);
    m_value->setFocus();
}

void CorrectionPanel::load(const std::vector<CorrectionLine>& lines, int service) {
    reset();
    m_lines = lines;
    m_list->setRowCount(int(lines.size()));
    for (int k = 0; k < int(lines.size()); ++k)
        setRow(k);
    // A correction has one service for the whole document, unlike payments, where each line has
    // its own. An id not in the list gives -1, and no service is chosen.
    const int index = m_service->findData(service);
    m_service->setCurrentIndex(index);
    if (!m_lines.empty()) {
        m_list->setCurrentCell(0, 1);
        showLine(0);
    }
}

int CorrectionPanel::service() const {
    // 0 tells the caller that no service is chosen.
    return m_service->currentIndex() >= 0 ? m_service->currentData().toInt() : 0;
}

void CorrectionPanel::setRow(int k) {
    const CorrectionLine& l = m_lines[size_t(k)];
    // An Amount line has no range of its own, so its date cells stay empty although start and end
    // are set.
    const bool range = l.kind != CorrectionKind::Amount;
    setCell(m_list, k, 0, QString::number(k + 1));
    setCell(m_list, k, 1, l.account);
    setCell(m_list, k, 2, l.name);
    setCell(m_list, k, 3, correctionKind(l.kind).name);
    setCell(m_list, k, 4, range ? l.start.toString(u"dd.MM.yyyy"_s) : QString());
    setCell(m_list, k, 5, range ? l.end.toString(u"dd.MM.yyyy"_s) : QString());
    setCell(m_list, k, 6, l.value.toText());
    setCell(m_list, k, 7, QString::number(int(l.kind)));
    // The sum appears only for a line marked as stored.
    setCell(m_list, k, 8, l.stored ? l.amount.toText() : QString());
}

// Writes the boxes into the current line after two checks, the dates against the current period
// and then the value. Either refusal returns before the line is touched.
void CorrectionPanel::store() {
    const int r = m_list->currentRow();
    if (r < 0 || size_t(r) >= m_lines.size())
        return;
    const CorrectionKind k = kind();
    if (rangeTouchesPeriod(k, m_start->date(), m_end->date(), m_app.state.CurrentPeriod)) {
        // The message gets r + 1, the number the operator sees in the first column.
        m_prompter.warn(DocText::rangeTouchesPeriod(r + 1, m_lines[size_t(r)].account,
                                                    m_start->date(), m_end->date(),
                                                    m_app.state.CurrentPeriod));
        return;
    }
    QString text = m_value->text().trimmed();
    // An empty value counts as zero, and the warning below would quote the trimmed text.
    if (text.isEmpty())
        text = u"0"_s;
    const auto value = Money::parse(text);
    if (!value) {
        m_prompter.warn(u"Величина «%1» — не число. Введите число цифрами."_s.arg(text));
        m_value->setFocus();
        return;
    }
    CorrectionLine& l = m_lines[size_t(r)];
    l.kind = k;
    // For Amount both ends become the document's date, whatever the two pickers hold.
    if (k == CorrectionKind::Amount) {
        l.start = l.end = m_documentDate->date();
    } else {
        l.start = m_start->date();
        l.end = m_end->date();
    }
    l.value = *value;
    setRow(r); // the value as the number it is («-0100» shows as -100)
}

void CorrectionPanel::removeCurrent() {
    const int r = m_list->currentRow();
    if (r < 0 || size_t(r) >= m_lines.size())
        return;
    m_lines.erase(m_lines.begin() + r);
    // The line is erased before its row for the same reason as with payments, and showLine is
    // called again at the end to settle the boxes.
    removeRow(m_list, r);
    m_value->setFocus();
    if (m_list->currentRow() >= 0)
        showLine(m_list->currentRow());
}

void CorrectionPanel::showLine(int k) {
    if (k < 0 || size_t(k) >= m_lines.size())
        return;
    const CorrectionLine& l = m_lines[size_t(k)];
    m_labels.show(l.account, l.name, l.address, true);
    m_start->setDate(l.start);
    m_end->setDate(l.end);
    // Must precede setText: for Residents or Current it clears or zeroes the value box and would
    // wipe out the line's value.
    kindChosen(l.kind);
    m_value->setText(l.value.toText());
}

// Filters typed keys by the chosen kind. Pasted text does not come through here character by
// character, so store() still has to parse the value.
bool CorrectionPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_value || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString t = key->text();
    if (key->key() == Qt::Key_Backspace || t.isEmpty() || !t[0].isPrint())
        return QWidget::eventFilter(watched, event); // Backspace, arrows, Enter pass
    const CorrectionKind k = kind();
    if (k == CorrectionKind::Current)
        return false;
    if (t[0].isDigit())
        return false;
    if (k == CorrectionKind::Residents)
        return true; // digits only
    // Minus switches the sign wherever the cursor stands: "100" becomes "-100", and a second minus
    // gives "100" again. The cursor then goes to the end, ready for more digits.
    if (t == u"-") {
        QString v = m_value->text();
        if (v.startsWith(u'-'))
            v.remove(0, 1);
        else
            v.prepend(u'-');
        m_value->setText(v);
        m_value->setCursorPosition(int(v.size()));
        return true;
    }
    // A typed point gives a comma too, once per value.
    if ((t == u"." || t == u",") && !m_value->text().contains(u',')) {
        m_value->insert(u","_s);
        return true;
    }
    // What is left, letters and a second comma among them, is swallowed.
    return true;
}
