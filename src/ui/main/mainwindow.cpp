/*
 * Runs the main window: start and login, menus limited by the user's rights, the subscriber list,
 * and the long month routines. startupDone() has to build the menus before the window is first
 * shown, since showing it queues startLogin() and the login then greys commands. A selection's
 * statement goes through loadList(), which reads one screen at once and the rest from the event
 * loop. m_iterationSet holds the full records of the selected subscribers and is opened on first
 * need; takeCurrentRow() keeps it and the list on one subscriber. Long routines hide the list
 * first, which also stops its reading.
 */
#include "ui/main/mainwindow.h"

#include "admin/archive.h"
#include "admin/refbooks.h"
#include "admin/users.h"
#include "db/dberror.h"
#include "db/lockwait.h"
#include "penalties/penaltyaccrual.h"
#include "period/snapshot.h"
#include "period/transition.h"
#include "reports/subscriberlist.h"
#include "subscribers/clients.h"
#include "ui/card/cardwindow.h"
#include "ui/common/failures.h"
#include "ui/common/resultsetmodel.h"
#include "ui/common/toolicons.h"
#include "ui/common/unsavedwork.h"
#include "ui/documents/documentwindow.h"
#include "ui/documents/journalwindow.h"
#include "ui/documents/readingswindow.h"
#include "ui/documents/registrywindows.h"
#include "ui/main/massprocessingpanel.h"
#include "ui/main/multipanelwindow.h"
#include "ui/main/noticepanel.h"
#include "ui/reports/listswindow.h"
#include "ui/reports/reportparamswindow.h"
#include "ui/reports/reportwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Both the grid's vertical header and section 0 of the header bar take this width; if they
// differed, the captions would not stand over their columns.
constexpr int RowIndicatorWidth = 14;

// The grid's width of a column holds its line; the list's widths do not.
int withLine(int width) {
    // Zero means a hidden column and has to stay zero, while 60 becomes 61.
    // MainWindow::listColumnWidth() is the way back.
    return width > 0 ? width + 1 : 0;
}

} // namespace

// Builds what needs neither the database nor the other windows. The menus and the status bar's
// panels wait for startupDone(), and the other windows for setWindows().
MainWindow::MainWindow(AppContext& app, SelectionState& selection, Prompter& prompter,
                       QWidget* parent)
    : QMainWindow(parent), m_app(app), m_mainSelection(selection), m_prompter(prompter),
      m_banner(new QLabel), m_headerBar(new QHeaderView(Qt::Horizontal)),
      m_headerModel(new QStandardItemModel(this)), m_grid(new QTableView),
      m_listModel(new ResultSetModel(this)), m_headerMenu(new QMenu(this)),
      m_progress(new QProgressBar) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Тервала"));
    // a write waiting for another workstation says so instead of freezing the screen
    LockWait::setHandler([this](int waited) {
        // A negative number says that the wait is over. Otherwise it is in milliseconds, and whole
        // seconds are shown: 4500 gives 4.
        if (waited < 0) {
            statusBar()->clearMessage();
            return;
        }
        statusBar()->showMessage(
            QStringLiteral("Ожидание: базу данных сейчас изменяет другое рабочее место (%1 с)…")
                .arg(waited / 1000),
            3000);
        // only repaints: no timer may run a statement on the connection that is waiting
        statusBar()->repaint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    });

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("ClientArea"));
    // The banner is in no layout, so eventFilter() watches the client area's resizing and keeps
    // the banner in the middle.
    central->installEventFilter(this);
    setCentralWidget(central);

    m_banner->setParent(central);
    m_banner->setObjectName(QStringLiteral("Banner"));
    m_banner->setFixedSize(180, 123);
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setWordWrap(true);
    m_banner->setText(QStringLiteral(
        "<div style='font-size:22pt; font-weight:bold; color:#1f3c73'>Тервала</div>"
        "<div style='color:#44506a'>расчёт платы населения за коммунальные услуги</div>"));

    m_headerBar->setObjectName(QStringLiteral("HeaderControl1"));
    m_headerBar->setModel(m_headerModel);
    m_headerBar->setSectionsClickable(true);
    m_headerBar->setSectionResizeMode(QHeaderView::Interactive);
    m_headerBar->setMinimumSectionSize(0);
    m_headerBar->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_headerBar->setStretchLastSection(false);
    m_headerBar->setFixedHeight(m_headerBar->fontMetrics().height() + 8);
    m_headerBar->hide();
    connect(m_headerBar, &QHeaderView::sectionClicked, this, &MainWindow::headerSectionClicked);
    // Section i stands over grid column i - 1, because section 0 covers the row indicator. With 8
    // columns, sections 1 to 6 stand over columns 0 to 5, and the last two columns have no
    // section. The upper bound here matches the loop in ZapolnTabl().
    connect(m_headerBar, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section >= 1 && section < m_listModel->columnCount() - 1)
            m_grid->setColumnWidth(section - 1, size); // the column follows the header bar
    });

    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setModel(m_listModel);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->hide(); // the header bar is the grid's title row
    m_grid->horizontalHeader()->setMinimumSectionSize(0);
    m_grid->horizontalHeader()->setDefaultSectionSize(ListDefaultColumnWidth);
    m_grid->verticalHeader()->setFixedWidth(RowIndicatorWidth);
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->hide();
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableView::doubleClicked, this, &MainWindow::openCard);
    // The header bar is a separate widget and does not scroll with the grid, so it copies the
    // offset of the grid's hidden header.
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, m_headerBar,
            [this](int) { m_headerBar->setOffset(m_grid->horizontalHeader()->offset()); });
    m_listModel->colourExcludedRows(&m_app.state.ColourExcluded);
    // The selection model comes into being with setModel(), so this has to follow it; setting
    // another model would create a new one and lose the connection.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { takeCurrentRow(); });

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headerBar);
    layout->addWidget(m_grid, 1);

    QAction* sort =
        m_headerMenu->addAction(QStringLiteral("Сортировка"), this, &MainWindow::sortBySection);
    sort->setObjectName(QStringLiteral("SortAction"));
    QAction* hide =
        m_headerMenu->addAction(QStringLiteral("Скрыть столбец"), this, &MainWindow::hideSection);
    hide->setObjectName(QStringLiteral("HideColumnAction"));
    QAction* remove = m_headerMenu->addAction(QStringLiteral("Убрать столбец"));
    remove->setVisible(false);

    m_mass = new MassProcessingPanel(m_app, m_prompter, *this, central);
    m_notices = new NoticePanel(m_app, m_mainSelection, m_prompter, central);
    // setWindows() runs after the constructor, so this handler and the next look at the window's
    // pointer when the signal comes, not now.
    connect(m_notices, &NoticePanel::noticesReady, this, [this](const ReportTable& table) {
        if (m_report)
            m_report->showTable(table);
    });
    connect(m_mass, &MassProcessingPanel::addressesChanged, this, [this] {
        if (m_documents)
            m_documents->select();
    });
    // whatever a routine changed in the register, the list shows it
    connect(&m_app.changes, &ChangeNotifier::subscribersChanged, this, [this] {
        // hideList() lowers the flag, so changes announced while a long routine works do not start
        // a reading in the middle of it.
        if (m_listOpen)
            reopenList();
    });
    // another workstation closed the month: the status bar shows the period documents now take
    connect(&m_app.changes, &ChangeNotifier::periodChanged, this, [this] {
        if (m_periodPanel)
            m_periodPanel->setText(m_app.state.PeriodPanelText);
    });

    // closeEvent() asks for confirmation only while this is true, so a program that cannot get as
    // far as the login closes without a question.
    m_app.state.ConfirmClose = false;
}

// To be called once, after the constructor and before the window is shown: a second call would add
// the menus, the toolbar and the period panel again. The period panel exists only if there was a
// text for it at this moment, which is why its users test the pointer.
void MainWindow::startupDone(StartupOutcome outcome) {
    m_startup = outcome;
    if (m_startup == StartupOutcome::Ready)
        setWindowTitle(m_app.state.ProgramTitle);
    if (!m_app.state.PeriodPanelText.isEmpty()) {
        m_periodPanel = new QLabel(m_app.state.PeriodPanelText);
        m_periodPanel->setObjectName(QStringLiteral("PeriodPanel"));
        m_periodPanel->setFixedWidth(150);
        statusBar()->addWidget(m_periodPanel);
    }
    statusBar()->setSizeGripEnabled(true);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setTextVisible(false);
    m_progress->hide();
    statusBar()->addPermanentWidget(m_progress, 1);
    buildMenus();
}

MainWindow::~MainWindow() {
    // The handler holds a pointer to this window; left in place, the next wait for the database
    // would call into a destroyed object.
    LockWait::setHandler({});
}

// The ids come in the order of the iteration set, which may differ from a sorted list. No
// selection, a failed opening and a missing IDC column all give an empty vector.
std::vector<int> MainWindow::selectedClientIds() {
    std::vector<int> ids;
    Query* all = iterationSet();
    if (!all)
        return ids;
    const ResultSet& rows = all->rows();
    const int idc = all->columnIndex(QStringLiteral("IDC"));
    for (int r = 0; idc >= 0 && r < rows.rowCount; ++r)
        ids.push_back(int(rows.at(r, idc).toInteger()));
    return ids;
}

// Null means either that there is no selection yet or that opening the query failed. The window
// keeps ownership: the pointer is good until showSelection(), addClient() or databaseReplaced()
// puts another query, or none, in its place.
Query* MainWindow::iterationSet() {
    if (!m_iterationSet)
        return nullptr;
    if (!m_iterationSet->isOpen()) {
        if (!succeeded(m_prompter, [&] { m_iterationSet->open(); }))
            return nullptr;
        takeCurrentRow(); // on the current subscriber
    }
    return m_iterationSet.get();
}

// Each of the four may be null, and the commands test them before use. Calling this twice with the
// same login window would connect its signal twice and run afterPassword() twice for one login.
void MainWindow::setWindows(CardWindow* card, DocumentWindow* documents,
                            MultiPanelWindow* multiPanel, ReportWindow* report) {
    m_card = card;
    m_documents = documents;
    m_multiPanel = multiPanel;
    m_report = report;
    if (m_documents)
        m_documents->setSelectionTarget(this);
    if (m_multiPanel)
        connect(m_multiPanel, &MultiPanelWindow::loginFinished, this, &MainWindow::afterPassword);
}

void MainWindow::buildMenus() {
    // The six menus in their order; a menu shows once it has a command.
    QMenuBar* bar = menuBar();
    QMenu* operations = bar->addMenu(QStringLiteral("Операции"));
    QMenu* client = bar->addMenu(QStringLiteral("Абонент"));
    QMenu* reports = bar->addMenu(QStringLiteral("Отчетность"));
    QMenu* service = bar->addMenu(QStringLiteral("Сервис"));
    QMenu* help = bar->addMenu(QStringLiteral("Помощь"));
    for (QMenu* m : {operations, client, reports, service})
        m->setToolTipsVisible(true); // a command greyed for the user's rights says why
    operations->setObjectName(QStringLiteral("OperationsMenu"));
    client->setObjectName(QStringLiteral("ClientMenu"));
    reports->setObjectName(QStringLiteral("ReportsMenu"));
    service->setObjectName(QStringLiteral("ServiceMenu"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    QAction* about = bar->addAction(QStringLiteral("О программе"), this, [this] {
        if (m_multiPanel)
            m_multiPanel->showAbout();
    });
    about->setObjectName(QStringLiteral("AboutAction"));
    // Exit goes through close(), so it meets the same questions in closeEvent() as the window's
    // close box.
    QAction* exit = bar->addAction(QStringLiteral("Выход"), this, &QWidget::close);
    exit->setObjectName(QStringLiteral("ExitAction"));

    QToolBar* tools = addToolBar(QStringLiteral("Панель инструментов"));
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setMovable(false);
    tools->setIconSize(QSize(24, 24));

    // monthTransition() greys these menus and the exit command while the month is being closed; a
    // new top menu left out of this list would stay usable in the meantime.
    m_mainMenus = {operations, client, reports, service, help};
    m_exitAction = exit;
    QAction* journal = operations->addAction(QStringLiteral("Журнал документов"), this, [this] {
        if (m_journal)
            m_journal->open();
    });
    journal->setObjectName(QStringLiteral("JournalAction"));
    // The button is an action of its own that triggers the menu's action, so the command is
    // written once, but its enabled state and tool tip are separate.
    QAction* journalTool =
        tools->addAction(style()->standardIcon(QStyle::SP_FileDialogListView),
                         QStringLiteral("Журнал документов"), journal, &QAction::trigger);
    journalTool->setObjectName(QStringLiteral("JournalButton"));
    journalTool->setToolTip(QStringLiteral("Журнал документов"));
    operations->addSeparator();

    // the three documents: the menu commands and their tool buttons
    struct DocumentCommand {
        DocType type;
        const char* menu;
        const char* hint;
        const char* name;
        QIcon icon;
    };
    // The last text is the stem of both object names: Charge gives ChargeAction and ChargeButton.
    // The captions are not ASCII, so they are read as UTF-8, unlike the stem.
    const DocumentCommand documents[] = {
        {DocType::Charge, "Произвести начисление", "Произвести начисление", "Charge",
         ToolIcons::chargeDocument()},
        {DocType::Correction, "Произвести корректировку", "Внести корректировку", "Correction",
         ToolIcons::correctionDocument()},
        {DocType::Payment, "Произвести оплату", "Внести документ оплаты", "Payment",
         ToolIcons::paymentDocument()},
    };
    for (const DocumentCommand& d : documents) {
        // Copied out of the loop because the command runs long after this local array is gone;
        // capturing d by reference would leave it dangling.
        const DocType type = d.type;
        QAction* a = operations->addAction(QString::fromUtf8(d.menu), this, [this, type] {
            if (m_documents)
                m_documents->newDocument(type);
        });
        a->setObjectName(QStringLiteral("%1Action").arg(QLatin1String(d.name)));
        QAction* tool = tools->addAction(d.icon, QString::fromUtf8(d.hint), a, &QAction::trigger);
        tool->setObjectName(QStringLiteral("%1Button").arg(QLatin1String(d.name)));
        tool->setToolTip(QString::fromUtf8(d.hint));
    }
    tools->addSeparator();
    operations->addSeparator();
    // bank registries and the payments of unknown accounts they left
    QAction* registry =
        operations->addAction(QStringLiteral("Загрузить реестр платежей"), this, [this] {
            if (!m_report)
                return;
            // Made on first use and then kept: the window takes the report window by reference,
            // and that pointer is tested just above.
            if (!m_registryImport) {
                m_registryImport = new RegistryImportWindow(m_app, m_prompter, *m_report, this);
                connect(m_registryImport, &RegistryImportWindow::unidentifiedLeft, this, [this] {
                    // A hidden list needs no refresh, because its open() reads the payments again.
                    if (m_unidentified && m_unidentified->isVisible())
                        m_unidentified->refresh();
                });
            }
            m_registryImport->open();
        });
    registry->setObjectName(QStringLiteral("RegistryImportAction"));
    QAction* unknown = operations->addAction(QStringLiteral("Неопознанные платежи"), this, [this] {
        if (!m_unidentified)
            m_unidentified = new UnidentifiedWindow(m_app, m_prompter, this);
        m_unidentified->open();
    });
    unknown->setObjectName(QStringLiteral("UnidentifiedAction"));
    QAction* readings = operations->addAction(QStringLiteral("Показания счетчиков"), this, [this] {
        if (!m_report)
            return;
        if (!m_readings)
            m_readings = new ReadingsWindow(m_app, m_mainSelection, m_prompter, *m_report, this);
        m_readings->open();
    });
    readings->setObjectName(QStringLiteral("ReadingsAction"));
    operations->addSeparator();
    QAction* transition = operations->addAction(QStringLiteral("Переход на новый месяц"), this,
                                                &MainWindow::monthTransition);
    transition->setObjectName(QStringLiteral("MonthTransitionAction"));
    transition->setShortcut(QKeySequence(Qt::Key_F12));
    // Registered actions are greyed by Interfac() for users without the right. The balance
    // recalculation below goes under the same right as the transition.
    addRightsAction(Login::Command::MonthTransition, transition);
    // the opening balances again, after documents of an earlier month were entered without it
    QAction* recalc = operations->addAction(QStringLiteral("Перерасчет сальдо"), this,
                                            &MainWindow::recalculateBalances);
    recalc->setObjectName(QStringLiteral("RecalcAction"));
    addRightsAction(Login::Command::MonthTransition, recalc);
    const struct {
        const char* caption;
        const char* name;
        ReportParamsWindow::Mode mode;
    } registers[] = {
        {"Реестр платежей за день", "DayRegisterAction", ReportParamsWindow::Mode::DayRegister},
        {"Реестр платежей за период", "PeriodRegisterAction",
         ReportParamsWindow::Mode::PeriodRegister},
        {"Реестр начислений за период", "ChargeRegisterAction",
         ReportParamsWindow::Mode::ChargeRegister},
    };
    for (const auto& r : registers) {
        const ReportParamsWindow::Mode mode = r.mode;
        QAction* a = reports->addAction(QString::fromUtf8(r.caption), this, [this, mode] {
            if (m_reportParams)
                m_reportParams->open(mode);
        });
        a->setObjectName(QString::fromLatin1(r.name));
    }
    QAction* receipts = reports->addAction(QStringLiteral("Квитанции на оплату"), this, [this] {
        if (m_reportParams)
            m_reportParams->open(ReportParamsWindow::Mode::Receipts);
    });
    receipts->setObjectName(QStringLiteral("ReceiptsAction"));
    QAction* penalties =
        reports->addAction(QStringLiteral("Пени за просрочку оплаты"), this, [this] {
            if (m_reportParams)
                m_reportParams->open(ReportParamsWindow::Mode::Penalties);
        });
    penalties->setObjectName(QStringLiteral("PenaltiesAction"));
    reports->addSeparator();
    QAction* debtors = reports->addAction(QStringLiteral("Списки должников"), this, [this] {
        if (m_documents)
            m_documents->openDebtorSelection();
    });
    debtors->setObjectName(QStringLiteral("DebtorsAction"));
    QAction* benefits = reports->addAction(QStringLiteral("Списки льготников"), this, [this] {
        if (m_documents)
            m_documents->openBenefitSelection();
    });
    benefits->setObjectName(QStringLiteral("BenefitsAction"));
    QAction* query = service->addAction(QStringLiteral("Ручной запрос"), this, [this] {
        if (m_lists)
            m_lists->openManualQuery();
    });
    query->setObjectName(QStringLiteral("ManualQueryAction"));
    QAction* archive = service->addAction(QStringLiteral("Произвести архивацию"), this,
                                          [this] { archiveCommand(true); });
    archive->setObjectName(QStringLiteral("ArchiveAction"));
    QAction* exportDb = service->addAction(QStringLiteral("Вызгрузить базу"), this, [this] {
        if (m_reportParams)
            m_reportParams->open(ReportParamsWindow::Mode::ExportDatabase);
    });
    exportDb->setObjectName(QStringLiteral("ExportDatabaseAction"));
    addRightsAction(Login::Command::DatabaseFile, exportDb);
    QAction* importDb = service->addAction(QStringLiteral("Загрузить базу"), this, [this] {
        if (m_reportParams)
            m_reportParams->open(ReportParamsWindow::Mode::ImportDatabase);
    });
    importDb->setObjectName(QStringLiteral("ImportDatabaseAction"));
    addRightsAction(Login::Command::DatabaseFile, importDb);
    service->addSeparator();
    QMenu* books = service->addMenu(QStringLiteral("Справочники"));
    books->setObjectName(QStringLiteral("ReferenceBooksMenu"));
    for (const ReferenceBook& b : referenceBooks()) {
        // The command keeps a reference to b, so it relies on the books returned by
        // referenceBooks() outliving the menu.
        QAction* a = books->addAction(b.menu, this, [this, &b] {
            if (m_journal)
                m_journal->openReferenceBook(b);
        });
        a->setObjectName(QStringLiteral("RefBook%1Action").arg(b.table));
    }
    // Registering the submenu's own action is enough: greying it closes the way to all the books
    // at once.
    addRightsAction(Login::Command::ReferenceBooks, books->menuAction());
    QAction* settings = service->addAction(QStringLiteral("Настройки"), this, [this] {
        if (m_multiPanel)
            m_multiPanel->showSettings();
    });
    settings->setObjectName(QStringLiteral("SettingsAction"));
    addRightsAction(Login::Command::Settings, settings);

    QAction* find = client->addAction(QStringLiteral("Поиск абонента (-ов)"), this, [this] {
        if (m_documents)
            m_documents->openPlainSelection();
    });
    find->setObjectName(QStringLiteral("FindClientsAction"));
    QAction* findTool = tools->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                         QStringLiteral("Найти абонента"), find, &QAction::trigger);
    findTool->setObjectName(QStringLiteral("FindClientsButton"));
    findTool->setToolTip(QStringLiteral("Найти абонента"));
    QAction* add = client->addAction(QStringLiteral("Добавить"), this, &MainWindow::addClient);
    add->setObjectName(QStringLiteral("AddClientAction"));
    QAction* addTool = tools->addAction(
        ToolIcons::addClient(), QStringLiteral("Добавить нового абонента"), add, &QAction::trigger);
    addTool->setObjectName(QStringLiteral("AddClientButton"));
    QAction* remove = client->addAction(QStringLiteral("Удалить"), this, &MainWindow::deleteClient);
    remove->setObjectName(QStringLiteral("DeleteClientAction"));
    QAction* removeTool = tools->addAction(
        ToolIcons::deleteClient(), QStringLiteral("Удалить абонента"), remove, &QAction::trigger);
    removeTool->setObjectName(QStringLiteral("DeleteClientButton"));
    QAction* mass = client->addAction(QStringLiteral("Общая обработка"), this,
                                      &MainWindow::startMassProcessing);
    mass->setObjectName(QStringLiteral("MassProcessingAction"));
    // A tool button is registered beside its menu command, or it would still look usable while the
    // command is greyed.
    addRightsAction(Login::Command::AddClient, add);
    addRightsAction(Login::Command::AddClient, addTool);
    addRightsAction(Login::Command::DeleteClient, remove);
    addRightsAction(Login::Command::DeleteClient, removeTool);
    addRightsAction(Login::Command::MassProcessing, mass);
    client->addSeparator();
    QAction* print =
        client->addAction(QStringLiteral("Печать списка абонентов"), this, &MainWindow::printList);
    print->setObjectName(QStringLiteral("PrintListAction"));
    QAction* notices = client->addAction(QStringLiteral("Создать пачку уведомлений"), this,
                                         &MainWindow::startNotices);
    notices->setObjectName(QStringLiteral("NoticesAction"));

    // Runs after everything has been added. The help menu gets no command above, so it is the one
    // hidden.
    for (QMenu* m : {operations, client, reports, service, help})
        m->menuAction()->setVisible(!m->actions().isEmpty());
}

void MainWindow::addRightsAction(Login::Command command, QAction* action) {
    m_rightsActions[int(command)] << action;
}

// Starts by enabling everything, so it can be called again for another user, or with a lower
// level, without traces of the previous one. Only actions registered by addRightsAction() are
// touched.
void MainWindow::Interfac(int level) {
    restoreRights();
    const QStringList names = Users::rightsNames();
    for (Login::Command c : Login::disabledCommands(level)) {
        // a greyed command says why when pointed at, and its key says so instead of nothing
        const QString rights = QStringLiteral("доступна с правами «%1»; у вас права «%2».")
                                   .arg(names.value(Login::requiredLevel(c)), names.value(level));
        const QString why = QStringLiteral("Команда ") + rights;
        for (QAction* a : m_rightsActions.value(int(c))) {
            a->setEnabled(false);
            a->setToolTip(why);
            a->setStatusTip(why);
            // The key of a disabled action does nothing, so a separate shortcut takes its place
            // and shows the reason. A user without the right to close the month presses F12 and
            // reads which rights it needs.
            for (const QKeySequence& key : a->shortcuts()) {
                auto* denied = new QShortcut(key, this);
                const QString said = QStringLiteral("Команда «%1» ").arg(a->text()) + rights;
                connect(denied, &QShortcut::activated, this,
                        [this, said] { m_prompter.warn(said); });
                m_deniedKeys << denied;
            }
        }
    }
}

void MainWindow::restoreRights() {
    for (const QList<QAction*>& actions : std::as_const(m_rightsActions))
        for (QAction* a : actions) {
            a->setEnabled(true);
            a->setToolTip(QString()); // the command's own text again
            a->setStatusTip(QString());
        }
    qDeleteAll(m_deniedKeys);
    m_deniedKeys.clear();
}

// --- start and stop ---

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Later show events must not ask for the password again. The zero timer lets this event finish
    // first, so the login starts from the event loop.
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, &MainWindow::startLogin);
    }
}

void MainWindow::startLogin() {
    // Zero means that nobody is logged in; afterPassword() goes by it to tell a login from a
    // closed password window.
    m_app.CurrentUserId = 0;
    ResultSet users;
    if (m_startup == StartupOutcome::OldJetFile) {
        // the office was not moved from the old program's file (the start said why)
        m_app.state.ConfirmClose = false;
        close();
        return;
    }
    // A missing connection is thrown as an error inside the block, so it takes the same path as a
    // failed reading of the users: the program closes in both cases.
    if (!succeeded(m_prompter, [&] {
            if (!m_app.connected())
                throw DbError(QStringLiteral("Не удалось открыть базу данных %1: файл не найден. "
                                             "Укажите путь к базе в первой строке Config.ini.")
                                  .arg(m_app.state.DatabasePath),
                              {}, {});
            users = Login::users(m_app.db());
        })) {
        m_app.state.ConfirmClose = false; // nobody can log in: the program ends
        close();
        return;
    }
    if (m_multiPanel)
        m_multiPanel->showPasswordPanel(users);
}

void MainWindow::afterPassword() {
    // close() may be refused in closeEvent(), so visibility afterwards shows whether the program
    // goes on. The new login is queued, which lets the signal that led here finish first.
    if (m_app.CurrentUserId <= 0) {
        close();
        // the close box of the password window leaves the question; "Нет" keeps the program,
        // and then the password is asked again, so no command is ever usable without a login
        if (isVisible())
            QTimer::singleShot(0, this, &MainWindow::startLogin);
        return;
    }
    // The result is not tested: a failure here does not stop the login.
    succeeded(m_prompter, [&] { TEMPUpdate(m_app); });
    // A throw from any of these calls, the password hashing included, leads to Interfac(0), which
    // replaces the rights just applied.
    if (!succeeded(m_prompter, [&] {
            const int level = Login::rightsLevel(Login::users(m_app.db()), m_app.CurrentUserId);
            Interfac(level);
            // an older file's clear-text passwords are hashed once an administrator is in
            if (level == Login::Administrator)
                Users::protectPasswords(m_app.db());
        }))
        Interfac(0); // the rights of an operator when they cannot be read
    // The label is already there when someone logs in after databaseReplaced(); it then gets a new
    // text, so no second one is added.
    if (m_userPanel) {
        m_userPanel->setText(QStringLiteral("Работает: ") + m_app.CurrentUserName);
    } else {
        m_userPanel = new QLabel(QStringLiteral("Работает: ") + m_app.CurrentUserName);
        m_userPanel->setObjectName(QStringLiteral("UserPanel"));
        statusBar()->addWidget(m_userPanel, 1);
    }
    writeJournal(JournalText::login());
    centreBanner();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_app.state.ConfirmClose &&
        !m_prompter.ask(QStringLiteral("ВНИМАНИЕ!!!"),
                        QStringLiteral("Вы действительно хотите закрыть программу?"))) {
        event->ignore();
        return;
    }
    // unsaved work is asked about before anything closes; then the other windows close as their
    // own close boxes close them (a reference row is written), and one that stays keeps the program
    const QWidgetList windows = QApplication::topLevelWidgets();
    // A window without unsaved work to ask about fails the cast and is passed over. All windows
    // are asked before the next loop closes the first one, so a refusal here leaves every window
    // open.
    for (QWidget* w : windows)
        if (auto* work = dynamic_cast<UnsavedWork*>(w);
            work && w != this && w->isVisible() && !work->mayDiscardUnsaved()) {
            event->ignore();
            return;
        }
    for (QWidget* w : windows) {
        if (w == this || !w->isVisible() || !w->isWindow())
            continue;
        w->close();
        // A window that refused to close is still visible, and that ends the attempt. Those closed
        // before it stay closed.
        if (w->isVisible()) {
            event->ignore();
            return;
        }
    }
    // Written once nothing can refuse any more, so a cancelled closing leaves no exit in the
    // journal. The signal comes last; main() takes it through a queued connection, so the event
    // loop ends after this handler has returned.
    writeJournal(JournalText::exit());
    event->accept();
    emit programEnded();
}

// closeEvent() also comes here when the start failed and there is no database; the journal is then
// skipped and the program can still close.
void MainWindow::writeJournal(const QString& action) {
    if (!m_app.connected())
        return;
    succeeded(m_prompter, [&] { m_app.journal().HistZap({}, action, 0, 0); });
}

void MainWindow::centreBanner() {
    const QWidget* area = centralWidget();
    // 180 and 123 are the banner's fixed size from the constructor and must change with it. An
    // area of 1000 by 700 puts its corner at 410, 288.
    m_banner->move((area->width() - 180) / 2, (area->height() - 123) / 2);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        centreBanner();
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Both Enter keys open the card. Returning true ends the event here, so the grid does not
        // act on the key as well; the resize above is passed on.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openCard();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- the list ---

const ResultSet& MainWindow::listRows() const {
    // These are the rows read so far: at most 200 right after a long list is loaded. A caller
    // inside the class that needs the whole list runs finishList() first, as printList() does.
    return m_listModel->rows();
}

// The count and the first rows are read before any member changes, so a failing selection leaves
// the old list, its statements and the caption together. loadList() comes last in the condition
// because it replaces the shown rows.
bool MainWindow::showSelection(const SelectionStatement& selection) {
    if (!m_app.connected())
        return false;
    SelectionResult result;
    if (!succeeded(m_prompter, [&] { result = countSelection(m_app.db(), selection); }) ||
        !loadList(selection.ListSql))
        return false;
    // every column of every selected subscriber is read only when a routine walks them
    auto iteration = std::make_unique<Query>(m_app.db());
    iteration->setSql(SelectionSql::iteration(selection.SelectionFilter));
    m_mainSelection.ListSql = selection.ListSql;
    m_mainSelection.SelectionFilter = selection.SelectionFilter;
    m_iterationSet = std::move(iteration);
    m_listOpen = true;
    ZapolnTabl();
    // New rows leave the grid without a current one, so the first is chosen; takeCurrentRow()
    // needs it to find the subscriber.
    if (m_listModel->rowCount() > 0)
        m_grid->setCurrentIndex(m_listModel->index(0, 0));
    takeCurrentRow();
    setWindowTitle(selectionCaption(m_app.state.ProgramTitle, result));
    return true;
}

int MainWindow::listColumnWidth(int column) const {
    const int w = m_grid->columnWidth(column);
    // Takes off the pixel added by withLine(): 61 in the grid is 60 for the caller, and a hidden
    // column stays 0.
    return w > 0 ? w - 1 : 0;
}

// Gives all columns their starting widths and rebuilds the header bar over them. It runs after
// each new load, so widths dragged by hand and hidden columns do not survive a sort or a refresh.
void MainWindow::ZapolnTabl() {
    const int n = m_listModel->columnCount();
    // the design's width, or the caption's when it is wider ("Лицевой_счет" is cut at 60)
    const QFontMetrics captions(m_headerBar->font());
    // With a design width of 60 and a caption 72 pixels wide the result is 82, or 83 with the
    // line. A design width of 0 is not widened by its caption, or the column would come into view.
    const auto width = [&](int c) {
        const QString caption =
            m_listModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // The leading colons pick the free function that knows the design widths; without them the
        // name would mean this class's own method.
        const int design = ::listColumnWidth(c, n);
        return withLine(design > 0 ? std::max(design, captions.horizontalAdvance(caption) + 10)
                                   : design);
    };
    for (int c = 0; c < n; ++c)
        m_grid->setColumnWidth(c, width(c));
    m_grid->show();
    m_headerModel->clear();
    // The lower limit of 1 keeps section 0 for a list with fewer than two columns, since the next
    // lines set its caption and its width.
    m_headerModel->setColumnCount(std::max(n - 1, 1));
    m_headerModel->setHeaderData(0, Qt::Horizontal, QString());
    m_headerBar->resizeSection(0, RowIndicatorWidth);
    m_headerBar->show();
    for (int i = 1; i <= n - 2; ++i) {
        m_headerModel->setHeaderData(
            i, Qt::Horizontal, m_listModel->headerData(i - 1, Qt::Horizontal, Qt::DisplayRole));
        // Resizing a section also resizes its grid column through the connection made in the
        // constructor. Both widths come from the same function, so the column keeps the one it has
        // just been given.
        m_headerBar->resizeSection(i, width(i - 1));
    }
    m_headerBar->setOffset(m_grid->horizontalHeader()->offset());
    takeCurrentRow();
}

void MainWindow::headerSectionClicked(int section) {
    // popup() returns at once and the command is chosen later, so the section is kept for
    // sortBySection() and hideSection().
    m_sortSection = section;
    if (section == 0) {
        ZapolnTabl(); // every column back at its width
        return;
    }
    const QPoint at(m_headerBar->sectionViewportPosition(section) + 5, m_headerBar->height());
    m_headerMenu->popup(m_headerBar->mapToGlobal(at));
}

void MainWindow::sortBySection() {
    // The caption doubles as the column's name in the statement, so renaming captions in the model
    // alone would break sorting.
    const QString column = m_headerModel->headerData(m_sortSection, Qt::Horizontal).toString();
    if (!m_listOpen || m_sortSection <= 0 || column.isEmpty())
        return;
    // the list's statement is wrapped once more; a failing sort keeps the list as it was
    const QString sorted = SelectionSql::sorted(m_mainSelection.ListSql, column);
    if (!loadList(sorted))
        return;
    // Stored only after the load has worked, so that reopenList() repeats the same order. The
    // iteration set keeps its own order, and takeCurrentRow() finds the subscriber in it by id.
    m_mainSelection.ListSql = sorted;
    ZapolnTabl();
    if (m_listModel->rowCount() > 0)
        m_grid->setCurrentIndex(m_listModel->index(0, 0));
}

void MainWindow::hideSection() {
    if (m_sortSection <= 0)
        return;
    // Hiding is just a width of 0 in both widgets. A click on section 0, or the next load, brings
    // the column back through ZapolnTabl().
    m_headerBar->resizeSection(m_sortSection, 0);
    m_grid->setColumnWidth(m_sortSection - 1, 0);
}

// Runs on each change of row and again before commands that act on the current subscriber. Without
// a valid row or an IDC column it returns early, and CurrentClientId keeps its former value.
void MainWindow::takeCurrentRow() {
    // the current subscriber is always the one on the current row
    const ResultSet& rows = m_listModel->rows();
    const int row = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
    const int idcColumn = rows.columnIndex(QLatin1StringView("IDC"));
    if (row < 0 || row >= rows.rowCount || idcColumn < 0)
        return;
    m_mainSelection.CurrentClientId = int(rows.at(row, idcColumn).toInteger());
    if (!m_iterationSet || !m_iterationSet->isOpen())
        return; // positioned when it is opened
    // IterationSet stands on the same subscriber (found by id: the list may be sorted)
    const ResultSet& all = m_iterationSet->rows();
    const int idc = m_iterationSet->columnIndex(QStringLiteral("IDC"));
    for (int r = 0; idc >= 0 && r < all.rowCount; ++r)
        if (all.at(r, idc).toInteger() == m_mainSelection.CurrentClientId) {
            // Record numbers start at 1 and rows at 0: a subscriber found at index 4 is record 5.
            m_iterationSet->setRecNo(r + 1);
            return;
        }
    // Reached when the subscriber is not in the iteration set or the set has no IDC column; the
    // list's own row number is then used instead.
    m_iterationSet->setRecNo(row + 1);
}

void MainWindow::openCard() {
    // Ends the mode set by addClient(), and does so before the check, so an empty list ends it
    // too.
    m_mainSelection.NewClientMode = false;
    if (m_listModel->rowCount() == 0)
        return;
    takeCurrentRow();
    emit openCardRequested(m_mainSelection.CurrentClientId);
    if (m_card)
        m_card->ZapKart(m_mainSelection.CurrentClientId);
}

void MainWindow::setCurrentRow(int row) {
    if (row >= m_listModel->rowCount())
        finishList(); // a row the screen-at-a-time reading has not reached yet
    if (m_listModel->rowCount() == 0)
        return;
    // A row past the end becomes the last: 12 in a list of 10 rows gives 9. The list must not be
    // empty here, since clamp needs an upper limit no lower than the lower one.
    row = std::clamp(row, 0, m_listModel->rowCount() - 1);
    m_grid->setCurrentIndex(m_listModel->index(row, 0));
    // Called directly because choosing the row that is already current sends no signal, while the
    // subscriber on it may be another after a reload.
    takeCurrentRow();
}

// Keeps the place by row number, not by subscriber, so after an insertion or a deletion another
// person may be current. A row beyond those read at first makes setCurrentRow() read the list to
// its end.
void MainWindow::reopenList() {
    if (!m_app.connected() || m_mainSelection.ListSql.isEmpty())
        return;
    const int row = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : 0;
    // The iteration set is read again only if it was open; a closed one will read fresh rows when
    // first used. It goes first, so that the later move to the current row finds the new records.
    if (!succeeded(m_prompter,
                   [&] {
                       if (m_iterationSet && m_iterationSet->isOpen())
                           m_iterationSet->open();
                   }) ||
        !loadList(m_mainSelection.ListSql))
        return;
    // Set here as well because addClient() comes this way to show a list when none was open.
    m_listOpen = true;
    ZapolnTabl();
    setCurrentRow(row);
}

bool MainWindow::loadList(const QString& sql) {
    // the first screen is read at once; a long list goes on from the event loop, so its first
    // rows show while the rest is read (a failing statement keeps the list as it was)
    constexpr int FirstScreen = 200;
    std::unique_ptr<Connection::RowReader> reader;
    ResultSet first;
    // The reader and the rows stay local until both calls have worked; only then are the members
    // touched.
    if (!succeeded(m_prompter, [&] {
            reader = m_app.db().openReader(sql);
            reader->read(first, FirstScreen);
        }))
        return false;
    // Assigning drops the former list's unfinished reader, so none of its rows can be added to the
    // new list. A list that fits the first screen leaves the pointer null and queues nothing.
    m_listReader = reader->done() ? nullptr : std::move(reader);
    m_listModel->setRows(std::move(first));
    if (m_listReader)
        QTimer::singleShot(0, this, &MainWindow::readOn);
    return true;
}

void MainWindow::readOn() {
    if (!m_listReader)
        return;
    // One portion for each turn of the event loop, so that the window answers in between. A list
    // of 45000 rows comes as 200, then 20000, 20000 and 4800.
    constexpr int Chunk = 20000;
    ResultSet more; // the reader gives it the list's columns
    if (!succeeded(m_prompter, [&] { m_listReader->read(more, Chunk); })) {
        // Rows already shown stay. Dropping the reader also ends the loop in finishList(), which
        // would otherwise repeat the failing read for ever.
        m_listReader.reset();
        return;
    }
    m_listModel->appendRows(more);
    if (m_listReader->done())
        m_listReader.reset();
    else
        QTimer::singleShot(0, this, &MainWindow::readOn);
}

void MainWindow::finishList() {
    // Ends because readOn() drops the reader at the last portion or on a failure. The timers that
    // readOn() queues meanwhile find no reader and return.
    while (m_listReader)
        readOn();
}

void MainWindow::addClient() {
    if (!m_app.connected())
        return;
    int id = 0;
    if (!succeeded(m_prompter, [&] { id = Clients::addClient(m_app); }))
        return;
    // From here the list and the iteration set hold just the new subscriber, in place of the
    // former selection.
    m_mainSelection.ListSql = Clients::newClientListSql(id);
    m_iterationSet = std::make_unique<Query>(m_app.db());
    m_iterationSet->setSql(Clients::newClientIterationSql(id));
    reopenList();
    // Both are set after the reload, so the card is filled for the new subscriber even if reading
    // the list failed.
    m_mainSelection.NewClientMode = true;
    m_mainSelection.CurrentClientId = id;
    if (m_card)
        m_card->ZapKart(id);
}

void MainWindow::deleteClient() {
    if (!m_app.connected() || m_listModel->rowCount() == 0)
        return;
    takeCurrentRow(); // exactly the subscriber shown as current
    // Noted before the deletion, because the list is read again in the course of it. After row 5
    // is deleted row 4 becomes current, and after row 0 the first row again.
    const int row = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : 0;
    bool deleted = false;
    if (!succeeded(m_prompter,
                   [&] {
                       deleted = Clients::deleteClient(m_app, m_prompter,
                                                       m_mainSelection.CurrentClientId);
                   }) ||
        !deleted)
        return;
    setCurrentRow(row > 0 ? row - 1 : 0); // the list reopened on the core's news
}

void MainWindow::startMassProcessing() {
    if (m_documents)
        m_documents->openMassSelection();
    // The panel opens whether or not there is a document window to choose the subscribers in.
    m_mass->open();
}

void MainWindow::startNotices() {
    if (!m_prompter.ask(QStringLiteral("ВНИМАНИЕ!!!"),
                        QStringLiteral("Вы уверены, что хотите создать пачку уведомлений?")))
        return;
    m_notices->open();
    if (m_documents)
        m_documents->openNoticeSelection();
}

void MainWindow::printList() {
    if (!m_report)
        return;
    // Without this a long list would be printed only as far as the event loop had read it.
    finishList(); // the whole list is printed
    ReportTable table;
    fillSubscriberList(table, m_listModel->rows());
    m_report->showTable(table);
}

// --- the month ---

namespace {

// The main window's caption and progress bar follow a long routine's counter.
class MainProgress : public Progress {
public:
    // The title is kept apart from the window's caption, which changes with each step; adding the
    // count to the current caption would make it grow.
    MainProgress(QMainWindow& window, QProgressBar& bar, QString title)
        : m_window(window), m_bar(bar), m_title(std::move(title)) {}
    void processEvents() override { QApplication::processEvents(); }
    void setText(const QString& text) override { m_window.setWindowTitle(text); }
    // With 25000 steps the screen changes at 250, 500 and so on; with 150 the divisor is 1 and
    // each step shows. The test for more than 100 also keeps the division from giving a zero
    // divisor.
    void setValue(int position, int maximum) override {
        // the screen follows every hundredth step (and the last): the count stays exact
        if (maximum > 100 && position % (maximum / 100) != 0 && position != maximum)
            return;
        if (m_bar.maximum() != maximum)
            m_bar.setMaximum(maximum);
        m_bar.setValue(position);
        m_bar.show();
        m_window.setWindowTitle(QStringLiteral("%1  (Счётчик выполнения: %2 из %3)")
                                    .arg(m_title)
                                    .arg(position)
                                    .arg(maximum));
        // The window repaints here, but clicks and keys stay in the queue, so none of them can
        // start a command in the middle of the step.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QMainWindow& m_window;
    QProgressBar& m_bar;
    QString m_title;
};

} // namespace

// Dropping the reader ends the background reading, and a readOn() still queued finds nothing to
// do. The lowered flag keeps change notices from bringing the list back; the next load shows it.
void MainWindow::hideList() {
    m_listReader.reset();
    m_listOpen = false;
    m_grid->hide();
    m_headerBar->hide();
}

void MainWindow::databaseReplaced() {
    hideList();
    // The query was made on the former connection, so it goes before anyone works with the new
    // database.
    m_iterationSet.reset();
    // The windows are of different types, so they are cast to one common type for the list. They
    // are hidden, not closed, which skips their closing questions.
    for (QWidget* w : {static_cast<QWidget*>(m_card), static_cast<QWidget*>(m_documents),
                       static_cast<QWidget*>(m_journal), static_cast<QWidget*>(m_lists),
                       static_cast<QWidget*>(m_report)})
        if (w)
            w->hide();
    if (m_documents)
        m_documents->reloadAddressLists();
    setWindowTitle(m_app.state.ProgramTitle);
    if (m_periodPanel)
        m_periodPanel->setText(m_app.state.PeriodPanelText);
    // the rights of whoever logs in next are applied afresh
    restoreRights();
    // Emptied but kept; afterPassword() writes the next user's name into the same label.
    if (m_userPanel)
        m_userPanel->setText(QString());
    m_app.CurrentUserName.clear();
    // From now on closing the password window asks first, and a refusal there leads back to the
    // login.
    m_app.state.ConfirmClose = true;
    startLogin();
}

// True means that the caller may go on: the archive was written, or the operator declined to make
// one. False means no connection or a failed archive, and monthTransition() then asks whether to
// continue without it.
bool MainWindow::archiveCommand(bool tellWhere) {
    if (!m_app.connected())
        return false;
    if (!m_prompter.ask(QStringLiteral("Архивация"), ArchiveText::Question))
        return true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    statusBar()->showMessage(QStringLiteral("Архивация базы данных…"));
    // The archive is written in this thread, so the message has to be painted before the work
    // begins. User input stays queued until later.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const ArchiveResult r = archiveDatabase(m_app);
    statusBar()->clearMessage();
    QApplication::restoreOverrideCursor();
    if (!r.ok()) {
        m_prompter.notify(ArchiveText::Failed + QStringLiteral("\n") + r.problem);
        return false;
    }
    if (tellWhere)
        m_prompter.notify(
            QStringLiteral("Архив базы записан: %1").arg(QDir::toNativeSeparators(r.path)));
    return true;
}

void MainWindow::recalculateBalances() {
    if (!m_app.connected() ||
        !m_prompter.ask(QStringLiteral("ВНИМАНИЕ!!!"),
                        QStringLiteral("Пересчитать сальдо на начало месяца всех абонентов? Это "
                                       "займет некоторое время.")))
        return;
    hideList();
    MainProgress progress(*this, *m_progress, m_app.state.ProgramTitle);
    const bool done = succeeded(m_prompter, [&] { Pereschet(m_app, &progress); });
    // The bar and the caption are put back after a failure too, because the progress object leaves
    // its last count in both.
    m_progress->hide();
    setWindowTitle(m_app.state.ProgramTitle);
    if (done)
        m_prompter.notify(QStringLiteral("Сальдо на начало периода %1 пересчитано.")
                              .arg(m_app.state.periodText()));
}

void MainWindow::monthTransition() {
    if (!m_app.connected())
        return;
    // a failed archive stops here unless the operator goes on without it
    if (!archiveCommand() &&
        !m_prompter.ask(QStringLiteral("ВНИМАНИЕ!!!"),
                        QStringLiteral("Архив не записан. Продолжить переход на новый месяц без "
                                       "архива?")))
        return;
    if (!m_prompter.ask(QStringLiteral("ВНИМАНИЕ!!!"), TransitionText::Question))
        return;
    // The long routine lets events through, so the menus are greyed to keep a second command from
    // starting inside it. The exit command stands on the bar outside the menus and is greyed
    // separately.
    for (QMenu* m : m_mainMenus)
        m->menuAction()->setEnabled(false);
    if (m_exitAction)
        m_exitAction->setEnabled(false);
    hideList();
    MainProgress progress(*this, *m_progress, m_app.state.ProgramTitle);
    TransitionResult result;
    const bool done =
        succeeded(m_prompter, [&] { result = PenaltyAccrual::closeMonth(m_app, &progress); });
    m_progress->hide();
    // Reached after a failure too, since succeeded() returns false instead of letting the error
    // out. Only the menus themselves are enabled, so commands greyed by Interfac() stay greyed.
    for (QMenu* m : m_mainMenus)
        m->menuAction()->setEnabled(true);
    if (m_exitAction)
        m_exitAction->setEnabled(true);
    setWindowTitle(m_app.state.ProgramTitle);
    if (!done)
        return;
    if (m_periodPanel)
        m_periodPanel->setText(m_app.state.PeriodPanelText);
    // The result and the routine's notes go into one message, a line each; without notes only the
    // first line remains.
    QStringList said{TransitionText::done(result.period)};
    said << result.notes;
    m_prompter.notify(said.join(u'\n'));
}
