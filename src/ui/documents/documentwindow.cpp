/*
 * One window serves both as the subscriber selection for lists and reports and as the editor of
 * charge, correction and payment documents. The open functions pass through openMode, which sets
 * the strips and the title. The header strip's state and that title later tell select() what to do
 * with the criteria it has turned into a selection. In a document the selection's statement fills
 * the grid through setGridSql, a grid row becomes a line of the payment or correction panel, and
 * save() passes the lines or grid rows to the routine for that type. The flags m_storedLoaded,
 * m_saved and m_discardAgreed link opening, saving and closing, so they have to be set before the
 * show or close event that reads them.
 */
#include "ui/documents/documentwindow.h"

#include "db/dberror.h"
#include "db/query.h"
#include "documents/charge.h"
#include "documents/correction.h"
#include "documents/payment.h"
#include "penalties/penaltyreports.h"
#include "period/currentperiod.h"
#include "reports/benefitlist.h"
#include "reports/debtors.h"
#include "reports/registers.h"
#include "subscribers/address.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"
#include "ui/common/resultsetmodel.h"
#include "ui/documents/documentpanels.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returned without a parent: the layout it is added to hands it to the panel, which then owns it.
// Text sits at the right edge, next to the box it names.
QLabel* label(const QString& text) {
    auto* l = new QLabel(text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

// Most widgets are created here without a parent, and the layout at the end of the constructor
// makes them children of the window. A widget left out of that layout would stay parentless and
// would not be deleted with the window.
DocumentWindow::DocumentWindow(AppContext& app, SelectionState& selection, Prompter& prompter,
                               QWidget* parent)
    // on top of the program's other windows, with only the close box in its title
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_app(app), m_mainSelection(selection), m_prompter(prompter),
      m_address(new AddressBoxes(app, prompter, AddressListForm::Selection, this)),
      m_account(Controls::edit("AccountEdit")), m_name(Controls::edit("NameEdit")),
      m_house(Controls::edit("HouseEdit")), m_building(Controls::edit("BuildingEdit")),
      m_apartment(Controls::edit("ApartmentEdit")), m_hasApartment(new QCheckBox),
      m_remember(new QCheckBox(QStringLiteral("Запомнить выбор полей"))),
      m_selectButton(new QPushButton(QStringLiteral("Выбрать абонентов (F3)"))),
      m_areaStrip(new QWidget), m_headerStrip(new QWidget), m_criteriaPanel(new QGroupBox),
      m_grid(new QTableView), m_gridModel(new ResultSetModel(this)),
      m_selectionMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("TForm4"));
    Controls::closeOnEscape(this);
    m_address->setNames(
        {"RegionBox", "CityBox", "DistrictBox", "SettlementBox", "StreetBox", "AreaBox"},
        {"RegionClear", "CityClear", "DistrictClear", "SettlementClear", "StreetClear",
         "AreaClear"});
    connect(m_address, &AddressBoxes::chosen, this, [this](AddressLevel l, int) { chosen(l); });
    connect(m_address, &AddressBoxes::cleared, this, &DocumentWindow::cleared);
    m_hasApartment->setObjectName(QStringLiteral("HasApartmentBox"));
    m_hasApartment->setToolTip(QStringLiteral("Только абоненты с квартирой"));
    m_remember->setObjectName(QStringLiteral("RememberBox"));
    m_remember->setChecked(true);
    m_selectButton->setObjectName(QStringLiteral("SelectButton"));
    m_selectButton->setAutoDefault(false);
    connect(m_selectButton, &QPushButton::clicked, this, &DocumentWindow::select);
    // Ticking disables the apartment box but leaves its text in place, so criteria() still reads
    // the box and the tick separately.
    connect(m_hasApartment, &QCheckBox::toggled, m_apartment, &QLineEdit::setDisabled);
    auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), this);
    // With the window context F3 works whichever box of this window has the focus. It runs the
    // same select() as the button.
    f3->setContext(Qt::WindowShortcut);
    connect(f3, &QShortcut::activated, this, &DocumentWindow::select);

    // the area strip
    m_areaStrip->setObjectName(QStringLiteral("AreaStrip"));
    auto* area = new QHBoxLayout(m_areaStrip);
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(new QLabel(QStringLiteral("Участок (ФИО контролера)")));
    area->addWidget(box(AddressLevel::Area), 1);
    area->addWidget(m_address->clearButton(AddressLevel::Area));

    m_headerStrip->setObjectName(QStringLiteral("HeaderStrip"));
    m_headerStrip->hide();

    // the debt-limit strip of the debtor list
    m_limitStrip = new QWidget;
    m_limitStrip->setObjectName(QStringLiteral("LimitStrip"));
    m_limit = Controls::edit("LimitEdit");
    m_limit->setMaximumWidth(100);
    // The filter lets through only the keys that can build a number. Whole text is checked again
    // by debtorLimitProblem in select().
    m_limit->installEventFilter(this);
    auto* limit = new QHBoxLayout(m_limitStrip);
    limit->setContentsMargins(0, 0, 0, 0);
    limit->addWidget(new QLabel(QStringLiteral("Укажите мин.сумму")));
    limit->addWidget(new QLabel(QStringLiteral(" задолженности")));
    limit->addStretch();
    limit->addWidget(new QLabel(QStringLiteral("Предел :")));
    limit->addWidget(m_limit);
    // the form to put up in a building: the flat and the sum, nobody's name or account
    m_posted = new QCheckBox(QStringLiteral("Для вывешивания: квартира и сумма"));
    m_posted->setObjectName(QStringLiteral("PostedListBox"));
    m_posted->setToolTip(QStringLiteral(
        "Список для доски объявлений дома: без фамилий и лицевых счетов, только квартира и долг"));
    limit->addWidget(m_posted);
    m_limitStrip->hide();

    // the benefit strip of the benefit list: the kind (none: every kind) and the month
    m_benefitStrip = new QWidget;
    m_benefitStrip->setObjectName(QStringLiteral("BenefitStrip"));
    m_category = new QComboBox;
    m_category->setObjectName(QStringLiteral("BenefitCategoryBox"));
    m_category->setMinimumWidth(220);
    m_benefitPeriod = new QLabel;
    m_benefitPeriod->setObjectName(QStringLiteral("BenefitPeriodLabel"));
    QFont bold = m_benefitPeriod->font();
    bold.setBold(true);
    m_benefitPeriod->setFont(bold);
    // Builds one month arrow. The inner lambda copies months, because the click comes long after
    // this call has returned and its parameters are gone.
    auto arrow = [this](Qt::ArrowType type, const char* name, int months) {
        auto* b = new QToolButton;
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(type);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, months] { stepBenefitPeriod(months); });
        return b;
    };
    auto* benefit = new QHBoxLayout(m_benefitStrip);
    benefit->setContentsMargins(0, 0, 0, 0);
    benefit->addWidget(new QLabel(QStringLiteral("Укажите категорию ")));
    benefit->addWidget(m_category);
    benefit->addStretch();
    auto* periodCaption = new QLabel(QStringLiteral("Период"));
    periodCaption->setFont(bold);
    benefit->addWidget(periodCaption);
    benefit->addWidget(arrow(Qt::LeftArrow, "BenefitPeriodBack", -1));
    benefit->addWidget(m_benefitPeriod);
    benefit->addWidget(arrow(Qt::RightArrow, "BenefitPeriodForward", 1));
    m_benefitStrip->hide();
    // Has to run after m_headerStrip is created, since it puts a layout into it, and before the
    // window's layout below, which adds the service checks, the two panels, the note and the
    // buttons made there.
    buildDocumentParts();

    m_criteriaPanel->setObjectName(QStringLiteral("CriteriaPanel"));
    buildCriteriaPanel(m_criteriaPanel);

    m_grid->setObjectName(QStringLiteral("SelectionGrid"));
    m_grid->setModel(m_gridModel);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->hide();
    m_gridModel->colourExcludedRows(&m_app.state.ColourExcluded);
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableView::doubleClicked, this, [this] { addLineFromGrid(); });

    // The three actions read m_selection and m_gridSql when they are chosen, not now. select()
    // fills m_selection just before it opens the menu, so each action works with the criteria as
    // they stood at that moment.
    QAction* fresh = m_selectionMenu->addAction(QStringLiteral("Новая выборка"), this,
                                                [this] { setGridSql(m_selection.ListSql); });
    // (the payment and correction panels were hidden by the selection command)
    fresh->setObjectName(QStringLiteral("NewSelection"));
    // Combines the statement now behind the grid with the new one. setGridSql then keeps the
    // result as m_gridSql, so further additions build on it.
    QAction* add = m_selectionMenu->addAction(QStringLiteral("Добавлять"), this, [this] {
        setGridSql(SelectionSql::added(m_gridSql, m_selection.ListSql));
    });
    add->setObjectName(QStringLiteral("AddToSelection"));
    m_selectionMenu->addSeparator();
    // Removal needs only the condition of the new selection, not its full statement, so it takes
    // SelectionFilter where the other two actions take ListSql.
    QAction* remove =
        m_selectionMenu->addAction(QStringLiteral("Удалить из выборки"), this, [this] {
            setGridSql(SelectionSql::removed(m_gridSql, m_selection.SelectionFilter));
        });
    remove->setObjectName(QStringLiteral("RemoveFromSelection"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(m_headerStrip);
    layout->addWidget(m_areaStrip);
    layout->addWidget(m_limitStrip);
    layout->addWidget(m_benefitStrip);
    layout->addWidget(m_criteriaPanel);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_serviceChecks);
    layout->addWidget(m_payment, 1);
    layout->addWidget(m_correction, 1);
    layout->addStretch(0); // takes the height while the grid is hidden
    layout->addWidget(m_notePanel);
    layout->addWidget(m_buttons);

    // on creation: every list filled with no current ids
    m_address->fillAll();
}

void DocumentWindow::reloadAddressLists() {
    m_address->fillAll();
}

// The grid has six columns, two groups of caption, box and clear button. For example the city list
// is added at column 3, so its caption stands in column 3, its box in 4 and its clear button in 5.
// Account and name have no clear button, so their boxes span two columns.
void DocumentWindow::buildCriteriaPanel(QWidget* panel) {
    auto* g = new QGridLayout(panel);
    g->setContentsMargins(4, 0, 4, 2);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(2);
    // the panel's caption wraps inside the window's width (a group box title would widen it)
    auto* caption = new QLabel(QStringLiteral(
        "Выборка абонентов по критериям (если все поля оставить пустыми будут выбраны все "
        "абоненты из базы): "));
    caption->setObjectName(QStringLiteral("CriteriaCaption"));
    caption->setWordWrap(true);
    g->addWidget(caption, 0, 0, 1, 6);
    const int top = 1; // the rows below the caption
    auto addList = [&](int row, int col, const QString& caption, AddressLevel level) {
        g->addWidget(label(caption), row, col);
        g->addWidget(box(level), row, col + 1);
        g->addWidget(m_address->clearButton(level), row, col + 2);
    };
    g->addWidget(label(QStringLiteral("Лицевой счет")), top, 0);
    g->addWidget(m_account, top, 1, 1, 2);
    g->addWidget(label(QStringLiteral("ФИО")), top, 3);
    g->addWidget(m_name, top, 4, 1, 2);
    addList(top + 1, 0, QStringLiteral("Регион "), AddressLevel::Region);
    addList(top + 1, 3, QStringLiteral("Город"), AddressLevel::City);
    addList(top + 2, 0, QStringLiteral("Район"), AddressLevel::District);
    addList(top + 2, 3, QStringLiteral("Нас. пункт"), AddressLevel::Settlement);
    addList(top + 3, 0, QStringLiteral("Улица"), AddressLevel::Street);

    // House, building and apartment share one cell that spans columns 3 to 5 beside the street,
    // since their three narrow boxes do not fit the caption, box and button pattern.
    auto* house = new QHBoxLayout;
    house->setSpacing(4);
    house->addWidget(label(QStringLiteral("Дом")));
    house->addWidget(m_house);
    house->addWidget(label(QStringLiteral("Корп")));
    house->addWidget(m_building);
    house->addWidget(label(QStringLiteral("Квартира")));
    house->addWidget(m_apartment);
    house->addWidget(m_hasApartment);
    for (QLineEdit* e : {m_house, m_building, m_apartment})
        e->setMaximumWidth(48);
    g->addLayout(house, top + 3, 3, 1, 3);

    auto* commands = new QHBoxLayout;
    auto* clearAllButton = new QPushButton(QStringLiteral("Очистить все поля"));
    clearAllButton->setObjectName(QStringLiteral("ClearAllButton"));
    clearAllButton->setAutoDefault(false);
    connect(clearAllButton, &QPushButton::clicked, this, &DocumentWindow::clearAll);
    commands->addWidget(m_remember);
    commands->addStretch();
    commands->addWidget(clearAllButton);
    commands->addWidget(m_selectButton);
    g->addLayout(commands, top + 4, 0, 1, 6);
    // Columns 1 and 4 hold the boxes, so they take the extra width when the window grows while
    // captions and clear buttons keep theirs.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(4, 1);

    // Enter moves the focus along the form; Left in the apartment box goes back to the house
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_account, m_name, box(AddressLevel::Region), box(AddressLevel::City),
             box(AddressLevel::District), box(AddressLevel::Settlement), box(AddressLevel::Street),
             m_house, m_building, m_apartment})
        w->installEventFilter(this);
}

// Handles keys for the limit box, the grid and the criteria boxes. Returning true swallows the
// key, so the watched widget does not see it; whatever is not handled goes on to the base class
// and then to the widget.
bool DocumentWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_limit) {
        // digits; "-" puts or takes a leading minus; one decimal point ("," gives it too)
        const QString t = static_cast<QKeyEvent*>(event)->text();
        // Keys without text, such as the arrows, and control characters, such as those of Ctrl
        // combinations and Enter, pass through with the digits. Any other printable character ends
        // in the return true below, so a letter is dropped.
        if (key == Qt::Key_Backspace || t.isEmpty() || !t[0].isPrint() || t[0].isDigit())
            return QWidget::eventFilter(watched, event);
        QString v = m_limit->text();
        // The minus works as a switch wherever the cursor stands: "12" becomes "-12", and a second
        // press gives "12" again. setText replaces the whole text, so the cursor is then put at
        // its end.
        if (t == u"-") {
            v = v.startsWith(u'-') ? v.mid(1) : u'-' + v;
            m_limit->setText(v);
            m_limit->setCursorPosition(int(v.size()));
        } else if ((t == u"." || t == u",") && !v.contains(u'.')) {
            m_limit->insert(QStringLiteral("."));
        }
        return true;
    }
    if (watched == m_grid) {
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return QWidget::eventFilter(watched, event);
        addLineFromGrid(); // Enter acts as a double click
        return true;
    }
    if (watched == m_apartment && key == Qt::Key_Left) {
        Controls::focusNext(m_house);
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    // The chain is not strictly box by box. Enter in the region goes to the district, past the
    // city, and Enter in the house goes to the apartment, past the building; the skipped boxes
    // still lead onward when the user is in them. The last step puts the focus on the select
    // button.
    QWidget* next = nullptr;
    if (watched == m_account)
        next = m_name;
    else if (watched == m_name)
        next = box(AddressLevel::Region);
    else if (watched == box(AddressLevel::Region) || watched == box(AddressLevel::City))
        next = box(AddressLevel::District);
    else if (watched == box(AddressLevel::District))
        next = box(AddressLevel::Settlement);
    else if (watched == box(AddressLevel::Settlement))
        next = box(AddressLevel::Street);
    else if (watched == box(AddressLevel::Street))
        next = m_house;
    else if (watched == m_house || watched == m_building)
        next = m_apartment;
    else if (watched == m_apartment)
        next = m_selectButton;
    // A watched widget without a successor keeps its normal handling of Enter.
    if (!next)
        return QWidget::eventFilter(watched, event);
    Controls::focusNext(next);
    return true;
}

QComboBox* DocumentWindow::box(AddressLevel level) const {
    return m_address->box(level);
}

void DocumentWindow::chosen(AddressLevel level) {
    m_address->cascadeChoice(level);
}

void DocumentWindow::cleared(AddressLevel level) {
    m_address->refillFrom(level);
}

void DocumentWindow::clearAll() {
    for (QLineEdit* e : {m_house, m_building, m_apartment, m_name, m_account})
        e->clear();
    // The area stands in its own strip outside the criteria panel, so its id is kept across the
    // reset of the whole id set, and its list is not among those refilled below.
    const int area = m_address->ids.area;
    m_address->ids = {};
    m_address->ids.area = area;
    m_address->fill({AddressLevel::Region, AddressLevel::City, AddressLevel::District,
                     AddressLevel::Settlement, AddressLevel::Street});
}

// Runs when the window passes from hidden to shown, which openMode brings about after it has set
// the strips; documentType() therefore already answers for the new mode. Account and name are
// emptied each time, even when the other criteria are remembered, so a caller that wants to preset
// them must do so after the window is shown.
void DocumentWindow::showEvent(QShowEvent* event) {
    m_account->clear();
    m_name->clear();
    if (!m_remember->isChecked()) {
        m_house->clear();
        m_building->clear();
        m_apartment->clear();
        m_hasApartment->setChecked(false);
        m_address->ids = {};
        m_address->fillAll();
    }
    m_account->setFocus();
    // Only documents pass this point; in the selection modes openMode has already hidden these
    // parts. Charges get the service ticks and no toggle, since they have no panel of typed lines,
    // and the two other types get the reverse.
    if (const auto type = documentType()) {
        m_save->setText(DocCaption::save(*type));
        m_toggle->setVisible(*type != DocType::Charge);
        m_serviceChecks->setVisible(*type == DocType::Charge);
        if (*type == DocType::Charge)
            for (QCheckBox* c : m_checks)
                c->setChecked(false);
        if (*type == DocType::Payment)
            succeeded(m_prompter, [&] { m_payment->setMethods(paymentMethods(m_app.db())); });
        // Clearing m_gridOpen as well as the rows makes the next select() run its statement at
        // once instead of offering to add to an old selection. A stored document keeps its grid,
        // so m_storedLoaded must be set before the window is shown.
        if (!m_storedLoaded) { // the grid stays empty until the operator selects
            m_gridOpen = false;
            m_gridModel->setRows(ResultSet());
        }
    }
    QWidget::showEvent(event);
}

// Returns true when the window may close. With three new payment lines in the visible panel,
// unsaved is 3 and the question names that number; with none, the question is skipped, because the
// test for zero comes first. An agreement is kept in m_discardAgreed, so a caller may ask first
// and then close without a second question.
bool DocumentWindow::mayDiscardUnsaved() {
    // the lines of a new document that were not saved are not dropped without a question
    const size_t unsaved = m_saved || m_storedLoaded || m_discardAgreed ? 0
                           : m_payment->isVisible()                     ? m_payment->lines().size()
                           : m_correction->isVisible() ? m_correction->lines().size()
                                                       : 0;
    m_discardAgreed =
        unsaved == 0 ||
        m_prompter.askBeforeDeleting(
            QStringLiteral("ВНИМАНИЕ!!!"),
            QStringLiteral("В документе есть несохраненные строки (%1). Закрыть окно без "
                           "сохранения? Строки пропадут.")
                .arg(unsaved));
    return m_discardAgreed;
}

// Refusing the question ignores the event, which keeps the window open with all its lines.
// Otherwise the three flags go back to false, because the window object is reused and the next
// document must start without the answers given for this one.
void DocumentWindow::closeEvent(QCloseEvent* event) {
    if (!mayDiscardUnsaved()) {
        event->ignore();
        return;
    }
    m_discardAgreed = false;
    m_saved = false;
    m_storedLoaded = false;
    m_grid->hide();
    m_payment->hide();
    m_correction->hide();
    m_toggle->hide();
    m_areaStrip->hide();
    m_limitStrip->hide();
    m_benefitStrip->hide();
    QWidget::closeEvent(event);
}

void DocumentWindow::openPlainSelection() {
    openMode(SelectionCaption::Plain, false, true, false, QSize(588, 242));
}

// The move comes after openMode, which may centre the window on first use and would override it.
// Only the height changes: with the parent's frame at 40, the window goes to 130 and keeps its
// horizontal place.
void DocumentWindow::openNoticeSelection() {
    openMode(SelectionCaption::Plain, false, false, false, QSize(588, 242));
    if (parentWidget()) // above the notice panel, which stands in the middle
        move(x(), parentWidget()->frameGeometry().top() + 90);
}

void DocumentWindow::openMassSelection() {
    openMode(SelectionCaption::Plain, false, false, false, QSize(588, 240));
    if (parentWidget()) // above the processing panel, which stands in the middle
        move(x(), parentWidget()->frameGeometry().top() + 90);
}

// Sets up a mode and shows the window. The caption is more than a title: select() compares it to
// choose its branch, so each mode with its own action needs its own caption. The strips must be
// set before show(), because the show event calls documentType(), which depends on the header
// strip.
void DocumentWindow::openMode(const QString& caption, bool headerStrip, bool areaStrip, bool grid,
                              QSize size) {
    m_headerStrip->setVisible(headerStrip);
    m_areaStrip->setVisible(areaStrip);
    m_limitStrip->setVisible(caption == SelectionCaption::Debtors);
    m_benefitStrip->setVisible(caption == SelectionCaption::Beneficiaries);
    m_grid->setVisible(grid);
    m_criteriaPanel->show();
    m_notePanel->setVisible(headerStrip);
    m_buttons->setVisible(headerStrip);
    // Leaving document mode has to hide these parts explicitly, as a document may have left them
    // shown. For a document the service ticks and the toggle are set in showEvent, where the type
    // is known.
    if (!headerStrip) {
        m_serviceChecks->hide();
        m_payment->hide();
        m_correction->hide();
        m_toggle->hide();
    }
    setWindowTitle(caption);
    resize(size);
    if (!m_placed && parentWidget()) {
        m_placed =
            true; // first opened in the middle of the main window, then where the user put it
        Controls::centreOver(this, parentWidget());
    }
    show();
    raise();
    activateWindow();
}

// isHidden() reports whether the strip itself was hidden. isVisible() would also be false while
// the window is not on screen, and openMode and showEvent rely on the answer before the window is
// fully shown.
bool DocumentWindow::documentMode() const {
    return !m_headerStrip->isHidden();
}

SelectionCriteria DocumentWindow::criteria() const {
    SelectionCriteria c;
    c.account = m_account->text();
    c.name = m_name->text();
    c.house = m_house->text();
    c.building = m_building->text();
    c.apartment = m_apartment->text();
    c.hasApartment = m_hasApartment->isChecked();
    auto chosenId = [this](AddressLevel level) { return m_address->chosenId(level); };
    c.region = chosenId(AddressLevel::Region);
    c.city = chosenId(AddressLevel::City);
    c.district = chosenId(AddressLevel::District);
    c.settlement = chosenId(AddressLevel::Settlement);
    c.street = chosenId(AddressLevel::Street);
    c.area = chosenId(AddressLevel::Area);
    return c;
}

// Turns the criteria into m_selection and then acts by mode: a document fills its grid, a plain
// selection goes to the target, debtors and beneficiaries produce lists, and the registers pass on
// a filter. The caption is read once at the start, and a mode that fails or is refused returns
// with the window still open, so the user can correct the input.
void DocumentWindow::select() {
    const QString caption = windowTitle();
    const bool plain = !documentMode() && caption == SelectionCaption::Plain;
    // the selection is this window's own: the main list takes it (showSelection) only from the
    // plain selection, once its statement has run
    m_selection = buildSelection(criteria(), plain, m_app.state.ShownServices);

    // Hiding the panel brings the criteria and the grid back before anything is loaded. If the
    // grid already holds rows, the user chooses between replacing, adding and removing; popup()
    // does not wait for that choice, so the work is done later by the menu's actions.
    if (documentMode()) {
        showPanel(false);
        if (m_gridOpen && m_gridModel->rowCount() > 0) {
            m_selectionMenu->popup(
                m_selectButton->mapToGlobal(QPoint(10, m_selectButton->height())));
            return;
        }
        setGridSql(m_selection.ListSql);
        return;
    }
    // The window closes only if the target accepts the selection; a false result leaves the
    // criteria on screen.
    if (plain && m_target && m_target->showSelection(m_selection))
        close();
    if (caption == SelectionCaption::Debtors) {
        // An empty limit is written back as "0", so the check, the query and the printed heading
        // all work with the same text that the user sees.
        if (m_limit->text().isEmpty())
            m_limit->setText(QStringLiteral("0"));
        if (const QString problem = debtorLimitProblem(m_limit->text()); !problem.isEmpty()) {
            m_prompter.warn(problem);
            return;
        }
        ReportTable table;
        ResultSet rows;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Read once, so that the rows, the layout and the export kind are sure to belong to the
        // same form of the list.
        const bool posted = m_posted->isChecked();
        const bool done = succeeded(m_prompter, [&] {
            const DebtorList p{m_limit->text(), m_selection.SelectionFilter};
            rows = posted ? postedDebtorListRows(m_app, p) : debtorListRows(m_app, p);
            (posted ? layOutPostedDebtorList
                    : layOutDebtorList)(table, rows, m_app.state.periodText(), m_limit->text());
        });
        // Stands after succeeded() and outside its lambda, so the normal cursor returns after a
        // failed query as well as after a good one.
        QApplication::restoreOverrideCursor();
        if (done) {
            emit reportReady(table);
            ExportContext context;
            context.kind = posted ? ExportContext::PostedDebtors : ExportContext::Debtors;
            emit listReady(rows, context, false);
            close();
        }
        return;
    }
    if (caption == SelectionCaption::Beneficiaries) {
        BenefitListParams p;
        p.period = Period::parse(m_benefitPeriod->text()).value_or(Period());
        // The first item of the list, "(все категории)", has no data, so its currentData() is
        // invalid, the category stays unset and no kind is singled out. The other items carry
        // their id here and their heading under the next role.
        if (m_category->currentData().isValid())
            p.category = m_category->currentData().toInt();
        p.selectionFilter = m_selection.SelectionFilter;
        ExportContext context;
        context.kind = ExportContext::Benefits;
        context.benefitPeriod = m_benefitPeriod->text();
        if (p.category)
            context.benefitHeading = m_category->currentData(Qt::UserRole + 1).toString();
        ResultSet rows;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool done = succeeded(m_prompter, [&] { rows = benefitList(m_app, p); });
        QApplication::restoreOverrideCursor();
        if (done) {
            emit listReady(rows, context, true);
            close();
        }
        return;
    }
    if (caption == SelectionCaption::PaymentRegister ||
        caption == SelectionCaption::ChargeRegister) {
        // The filter is stored in the shared selection state before the signal, which carries no
        // data itself, so a receiver finds it there.
        m_mainSelection.ReportClientFilter = reportClientFilter(m_selection.SelectionFilter);
        emit reportFilterChosen();
        close();
    }
}

void DocumentWindow::openDebtorSelection() {
    m_limit->clear();
    openMode(SelectionCaption::Debtors, false, false, false, QSize(588, 242));
}

void DocumentWindow::openBenefitSelection() {
    // the kinds as the table holds them now; each item carries its own id and heading
    m_category->clear();
    // Added without data on purpose: select() tells "every kind" from a chosen kind by the missing
    // id. Without a connection this stays the only item.
    m_category->addItem(QStringLiteral("(все категории)"));
    if (m_app.connected())
        succeeded(m_prompter, [&] {
            for (const TLgotOtch& k : benefitKinds(m_app.db())) {
                if (k.NAME.isEmpty())
                    continue;
                m_category->addItem(k.NAME, k.IDLG);
                // addItem appends, so the new item is the one at count() - 1; its heading goes one
                // role above the id that addItem stored.
                m_category->setItemData(m_category->count() - 1, k.ZAGOL, Qt::UserRole + 1);
            }
        });
    // Each opening starts again from the program's period, whatever month the arrows had reached
    // before.
    m_benefitPeriod->setText(m_app.state.periodText());
    openMode(SelectionCaption::Beneficiaries, false, false, false, QSize(588, 242));
}

// The label itself holds the chosen month: its text is parsed, moved and written back. Only the
// sign of months counts, so a call moves by one month, and a text that does not parse is left as
// it is.
void DocumentWindow::stepBenefitPeriod(int months) {
    if (const auto p = Period::parse(m_benefitPeriod->text()))
        m_benefitPeriod->setText((months > 0 ? p->next() : p->prev()).toText());
}

// The two registers differ here in the caption and in the area strip, which only payments show;
// select() then treats both the same way.
void DocumentWindow::openRegisterSelection(bool payments) {
    if (payments)
        openMode(SelectionCaption::PaymentRegister, false, true, false, QSize(588, 242));
    else
        openMode(SelectionCaption::ChargeRegister, false, false, false, QSize(588, 242));
}

// The query runs before anything is stored. If it fails, the grid, m_gridSql and m_gridOpen keep
// their old values and still match each other, so a later "add" or "remove" builds on the
// statement whose rows are really shown.
void DocumentWindow::setGridSql(const QString& sql) {
    if (!m_app.connected())
        return;
    if (!succeeded(m_prompter, [&] {
            ResultSet rows = m_app.db().query(sql);
            m_gridSql = sql;
            m_gridOpen = true;
            m_gridModel->setRows(std::move(rows));
        }))
        return;
    finishGrid();
}

void DocumentWindow::finishGrid() {
    static const int widths[] = {50, 200, 100, 100, 50, 50, 50};
    for (int c = 0; c < 7; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    // Zero width hides these two columns from the user but leaves them in the model, where they
    // can still be read. The check is needed because a statement may return fewer columns.
    for (int c : {10, 11})
        if (c < m_gridModel->columnCount())
            m_grid->setColumnWidth(c, 0);
    Controls::fitTitles(m_grid);
    // With the focus in the grid, Enter reaches eventFilter and adds the current row to the
    // document.
    m_grid->setFocus();
}

// --- documents ---

namespace {

// The document window's caption shows how far a long routine has come.
class CaptionProgress : public Progress {
public:
    // Holds the window without owning it, so it must not outlive the window. It overwrites the
    // title and does not restore it; that is left to the code that creates it.
    explicit CaptionProgress(QWidget* window) : m_window(window) {}
    // Lets the event loop paint the new title while the long routine still holds the thread.
    void processEvents() override { QCoreApplication::processEvents(); }
    void setText(const QString& text) override { m_window->setWindowTitle(text); }

private:
    QWidget* m_window;
};

} // namespace

// Creates the parts used by documents, most of them hidden until a document is opened. The date
// picker has to exist before the correction panel, which receives a pointer to it.
void DocumentWindow::buildDocumentParts() {
    m_typeLabel = new QLabel(QStringLiteral("Тип документа  № "));
    m_typeLabel->setObjectName(QStringLiteral("TypeLabel"));
    QFont bold = m_typeLabel->font();
    bold.setBold(true);
    m_typeLabel->setFont(bold);
    m_number = Controls::edit("NumberEdit");
    m_number->setMaximumWidth(80);
    m_date = Controls::datePicker("DatePicker");
    m_toggle = new QToolButton;
    m_toggle->setObjectName(QStringLiteral("ToggleButton"));
    m_toggle->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_toggle->setToolTip(QStringLiteral("Показать/убрать набранную информацию"));
    m_toggle->hide();
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        // The cast gives both branches the common type QWidget*. The button is hidden for charges,
        // so any type other than payment means the correction panel here; an open panel is closed
        // and a closed one opened.
        QWidget* panel =
            documentType() == DocType::Payment ? static_cast<QWidget*>(m_payment) : m_correction;
        showPanel(panel->isHidden());
    });
    auto* header = new QHBoxLayout(m_headerStrip);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(m_typeLabel);
    header->addWidget(m_number);
    header->addWidget(new QLabel(QStringLiteral("от")));
    header->addWidget(m_date);
    header->addStretch();
    header->addWidget(m_toggle);

    m_serviceChecks = new QWidget;
    m_serviceChecks->setObjectName(QStringLiteral("ServiceChecks"));
    auto* checks = new QHBoxLayout(m_serviceChecks);
    checks->setContentsMargins(0, 0, 0, 0);
    // One tick per service, made once with the window from the services shown at that time. The id
    // is kept in the "service" property, from which tickedServices() and loadDocument() read it
    // back, so the caption can be any text.
    for (const TVidUslugi& s : m_app.state.ShownServices) {
        auto* c = new QCheckBox(s.KRATKO);
        c->setObjectName(QStringLiteral("ServiceCheck%1").arg(s.IDUSL));
        c->setProperty("service", s.IDUSL);
        m_checks.push_back(c);
        checks->addWidget(c, 1);
    }
    m_serviceChecks->hide();

    m_payment = new PaymentPanel(m_app, m_prompter);
    m_payment->hide();
    connect(m_payment, &PaymentPanel::backToSelection, this, [this] {
        showPanel(false);
        m_account->setFocus();
    });
    m_correction = new CorrectionPanel(m_app, m_prompter, m_date);
    m_correction->hide();

    m_notePanel = new QWidget;
    auto* note = new QHBoxLayout(m_notePanel);
    note->setContentsMargins(0, 0, 0, 0);
    note->addWidget(new QLabel(QStringLiteral("Примечание :")));
    m_note = Controls::edit("NoteEdit");
    note->addWidget(m_note, 1);
    m_notePanel->hide();

    m_buttons = new QWidget;
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 4, 0, 0);
    m_save = new QPushButton(QStringLiteral("Начисление"));
    m_save->setObjectName(QStringLiteral("SaveButton"));
    m_close = new QPushButton(QStringLiteral("Закрыть"));
    m_close->setObjectName(QStringLiteral("CloseButton"));
    for (QPushButton* b : {m_save, m_close})
        b->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);
    m_buttons->hide();
    connect(m_save, &QPushButton::clicked, this, &DocumentWindow::save);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

// The type is not stored separately but recognised by the header's label, which layOutDocument
// sets. The header captions of the three types must therefore differ from one another. Penalties
// are not tried, since they are not edited here, and any other label text gives no type.
std::optional<DocType> DocumentWindow::documentType() const {
    if (!documentMode())
        return std::nullopt;
    for (DocType t : {DocType::Charge, DocType::Correction, DocType::Payment})
        if (m_typeLabel->text() == DocCaption::header(t))
            return t;
    return std::nullopt;
}

// Shows either the panel of the current type or the criteria with the grid, never both. For a
// charge, or without a document, panel is null, so even showPanel(true) leaves the criteria and
// the grid visible.
void DocumentWindow::showPanel(bool shown) {
    const auto type = documentType();
    QWidget* panel = type == DocType::Payment      ? static_cast<QWidget*>(m_payment)
                     : type == DocType::Correction ? m_correction
                                                   : nullptr;
    m_payment->setVisible(shown && panel == m_payment);
    m_correction->setVisible(shown && panel == m_correction);
    // the panel lies over the criteria and the grid
    const bool covered = shown && panel;
    m_criteriaPanel->setVisible(!covered);
    m_grid->setVisible(!covered);
}

// The label is set first because openMode shows the window and the show event reads the type from
// it. The width only grows: 500 becomes 588, while 700 stays 700; the height is set to 535 each
// time.
void DocumentWindow::layOutDocument(DocType type) {
    m_typeLabel->setText(DocCaption::header(type));
    m_save->setText(DocCaption::save(type));
    m_payment->hide();
    m_correction->hide();
    m_criteriaPanel->show();
    openMode(SelectionCaption::Document, true, false, true, QSize(std::max(width(), 588), 535));
}

// The leading :: is needed, as the plain name would find this member function instead of the one
// that asks the database. If that call fails, nothing in the window has changed yet.
// m_storedLoaded is cleared before layOutDocument, so that the show event empties the grid.
void DocumentWindow::newDocument(DocType type) {
    if (!m_app.connected())
        return;
    NewDocument offered;
    if (!succeeded(m_prompter, [&] { offered = ::newDocument(m_app.db(), type); }))
        return;
    m_storedLoaded = false;
    if (type == DocType::Correction)
        m_correction->reset();
    if (type == DocType::Payment)
        m_payment->reset();
    m_number->setText(QString::number(offered.number));
    m_date->setDate(defaultDocumentDate(m_app.state.CurrentPeriod));
    m_docId = offered.id;
    m_note->clear();
    layOutDocument(type);
}

// newDocument returns nothing, so the type is checked afterwards to see that the document is open.
// The account and the note are filled only after it, because the show event clears the first and
// newDocument the second. If several rows are found, the first one becomes the line; for a charge
// addLineFromGrid does nothing and the rows simply stay in the grid.
void DocumentWindow::openForSubscriber(DocType type, const QString& account, const QString& note) {
    newDocument(type);
    if (documentType() != type)
        return;
    m_account->setText(account);
    select();
    if (m_gridModel->rowCount() > 0) {
        m_grid->selectRow(0);
        addLineFromGrid();
    }
    if (!note.isEmpty())
        m_note->setText(note);
}

// Reads the type first and then the document by the matching routine. The number, date, note and
// id are replaced only after the read has succeeded, so a failure leaves the header that was
// there.
void DocumentWindow::loadDocument(int docId) {
    if (!m_app.connected())
        return;
    DocType t = DocType::Charge;
    if (!succeeded(m_prompter, [&] { t = storedDocumentType(m_app.db(), docId); }))
        return;
    if (t == DocType::Penalty) { // accrued by the month transition: read, never edited
        ReportTable table;
        if (succeeded(m_prompter, [&] { Penalties::fillPenaltyDocument(m_app, table, docId); }))
            emit reportReady(table);
        return;
    }
    DocumentHeader header;
    QString listSql;
    std::vector<int> services;
    bool ok = false;
    if (t == DocType::Charge) {
        StoredCharge c;
        ok = succeeded(m_prompter, [&] { c = loadCharge(m_app, docId); });
        header = c.header;
        listSql = c.ListSql;
        services = c.services;
    } else if (t == DocType::Correction) {
        StoredCorrection c;
        ok = succeeded(m_prompter, [&] { c = loadCorrection(m_app, docId); });
        header = c.header;
        listSql = c.ListSql;
        if (ok)
            m_correction->load(c.lines, c.service);
    } else {
        StoredPayment p;
        ok = succeeded(m_prompter, [&] {
            p = loadPayment(m_app, docId);
            m_payment->setMethods(paymentMethods(m_app.db()));
        });
        header = p.header;
        listSql = p.ListSql;
        if (ok)
            m_payment->load(p.lines);
    }
    if (!ok)
        return;
    m_number->setText(header.number);
    m_date->setDate(header.date);
    m_docId = docId;
    m_note->setText(header.note);
    // Set before layOutDocument: it keeps the show event from emptying the grid and spares the
    // user the question about unsaved lines on closing.
    m_storedLoaded = true;
    layOutDocument(t);
    setGridSql(listSql);
    // Must follow layOutDocument, since the show event clears the ticks of a charge. For the other
    // types services is empty, so every box ends up unticked.
    for (QCheckBox* c : m_checks)
        c->setChecked(std::find(services.begin(), services.end(), c->property("service").toInt()) !=
                      services.end());
    // Comes last because layOutDocument hides both panels and shows the grid. A charge has no
    // panel, so its grid stays in view.
    if (t != DocType::Charge)
        showPanel(true);
}

std::vector<int> DocumentWindow::tickedServices() const {
    std::vector<int> out;
    for (QCheckBox* c : m_checks)
        if (c->isChecked())
            out.push_back(c->property("service").toInt());
    return out;
}

// Turns the current grid row into a line of the open payment or correction. Charges take the
// grid's rows as a whole when saved, so they leave at the first check. If the address cannot be
// read, no line is added.
void DocumentWindow::addLineFromGrid() {
    const auto type = documentType();
    if (!type || *type == DocType::Charge || !m_gridOpen || m_gridModel->rowCount() == 0)
        return;
    // Without a current row the index is -1, and max() turns it into row 0, so the first
    // subscriber is taken.
    const int row = std::max(0, m_grid->currentIndex().row());
    const ResultSet& rows = m_gridModel->rows();
    // Looks a column up by name, so the order of the statement's columns does not matter. A
    // missing column gives an empty text, which the conversions below turn into 0.
    const auto text = [&](const char16_t* column) {
        const int c = rows.columnIndex(QStringView(column));
        return c >= 0 ? rows.at(row, c).toText() : QString();
    };
    const int idc = text(u"IDC").toInt();
    QString address;
    if (!succeeded(m_prompter, [&] { address = composedAddress(m_app.db(), idc); }))
        return;
    if (*type == DocType::Payment) {
        PaymentLine l;
        l.subscriber = idc;
        l.name = text(u"Фамилия_Имя_Отчество");
        l.account = text(u"Лицевой_счет");
        l.address = address;
        // The panel is shown before the line is added, because addLine moves the focus to the
        // amount box and a hidden box cannot take it yet.
        showPanel(true);
        m_payment->addLine(l);
    } else {
        CorrectionLine l;
        l.subscriber = idc;
        l.name = text(u"Фамилия_Имя_Отчество");
        l.account = text(u"Лицевой_счет");
        l.address = address;
        l.residents = text(u"KOL").toLongLong();
        showPanel(true);
        m_correction->addLine(l);
    }
}

// Gathers the header, lets the user stop a charge, runs the routine for the type and closes the
// window only when something was saved. Each early return before that leaves the window open with
// what was typed, so the user can correct it and save again.
void DocumentWindow::save() {
    const auto type = documentType();
    if (!type)
        return;
    DocumentHeader h;
    h.id = m_docId;
    h.stored = m_storedLoaded;
    h.number = m_number->text();
    h.date = m_date->date();
    h.note = m_note->text();
    // a service already charged in the period: its new lines go into the period's document
    std::vector<DocumentRow> chargeRows; // the selection's rows, read once for the charge
    if (*type == DocType::Charge) {
        // a month closed meanwhile on another workstation is said before any question
        bool current = true;
        if (!succeeded(m_prompter, [&] { current = periodStillCurrent(m_app); }))
            return;
        if (!current) {
            m_prompter.warn(PeriodText::movedForDocument(m_app.state.periodText()));
            return;
        }
        // Without an open grid the rows stay empty, and the check for nobody left to charge below
        // is skipped as well.
        if (m_gridOpen)
            chargeRows = documentRows(m_gridModel->rows());
        std::vector<ChargeTarget> targets;
        if (!succeeded(m_prompter, [&] {
                targets = chargeAddsTo(m_app, tickedServices(), m_docId, chargeRows);
            }))
            return;
        // nobody left to charge: said, nothing asked and nothing written
        if (m_gridOpen && m_gridModel->rowCount() > 0 &&
            ChargeText::nothingLeft(targets, tickedServices().size())) {
            QStringList services;
            for (const ChargeTarget& t : targets)
                services << t.services;
            m_prompter.notify(ChargeText::nothingLeft(m_app.state.periodText(), services));
            return;
        }
        // Asked only when part of the charge would go into documents that already exist; an empty
        // list of targets goes straight on to saving.
        if (!targets.empty() &&
            !m_prompter.ask(QStringLiteral("ВНИМАНИЕ!!!"),
                            ChargeText::adding(m_app.state.periodText(), targets) +
                                QStringLiteral(" Продолжить?")))
            return;
    }
    SaveResult r;
    CaptionProgress progress(this);
    // Kept because the progress object writes its messages into the title. It is put back right
    // after the routine, whether that succeeded or failed.
    const QString caption = windowTitle();
    const bool ran = succeeded(m_prompter, [&] {
        switch (*type) {
        case DocType::Charge: {
            // The rows were already used to find the targets and are now moved into the charge, so
            // chargeRows must not be read after this point.
            r = charge(m_app, {h, std::move(chargeRows), tickedServices()}, &progress);
            break;
        }
        case DocType::Correction:
            r = correct(m_app, {h, m_correction->service(), m_correction->lines()});
            break;
        case DocType::Payment:
            r = pay(m_app, {h, m_payment->lines()});
            break;
        // documentType() does not return this value, so the case only completes the switch.
        // Throwing a DbError would report it through succeeded() like a failed statement.
        case DocType::Penalty:
            // penalties are accrued by the month transition, never typed in this window
            throw DbError(QStringLiteral("Пени начисляются при переходе на новый месяц."));
        }
    });
    setWindowTitle(caption);
    if (!ran)
        return; // nothing was written; the window keeps what was typed
    // A second kind of failure: the routine ran without an exception but declined to save. Its own
    // text is shown, as a warning or as a plain notice, and the window stays open.
    if (!r.ok()) {
        if (r.warning)
            m_prompter.warn(r.refusal);
        else
            m_prompter.notify(r.refusal);
        return;
    }
    if (r.docId == 0)
        return; // a payment without lines: nothing happens
    m_docId = r.docId;
    // The number typed was not the one given, so the user is told both: with 15 in the box and 16
    // assigned, the message is built from 15 and 16.
    if (r.renumbered)
        m_prompter.notify(DocText::renumbered(h.number.toInt(), r.number));
    if (*type == DocType::Charge)
        m_prompter.notify(ChargeText::saved(r));
    // For other types the first test ends the condition, so neither the check nor the question is
    // reached. The payment is already saved here: if the recalculation fails, the failure is
    // reported and the saving still finishes as usual.
    if (*type == DocType::Payment && paymentAsksRecalc(m_app, h) &&
        m_prompter.ask(QStringLiteral("ВНИМАНИЕ!!!"), DocText::RecalcQuestion)) {
        succeeded(m_prompter, [&] { recalcPayers(m_app, r.docId, m_payment->lines(), &progress); });
        setWindowTitle(caption);
    }
    // Must come before close(), because closing asks about unsaved lines and the panel still holds
    // the ones just written. closeEvent then clears the flag for the next document.
    m_saved = true;
    // The date in the message is the one the routine returned; if it returned none, the date from
    // the header is used.
    emit documentSaved(DocText::saved(*type, r, r.date.isValid() ? r.date : h.date));
    close();
}
