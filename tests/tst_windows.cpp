/*
 * Drives the program's windows through their real widgets, keys and actions and checks captions,
 * grids, SQL text, journal entries and messages. Tests of the whole program build their own
 * Program, a fixture holding a database, the windows and a prompter that records questions,
 * warnings and errors, so nothing carries over between them. The usual path is login, then
 * select() to fill the criteria and run a selection, then checks on the list it left in the main
 * window. The remaining tests build a prompter, report window or date box directly. The Russian
 * translations are installed once at the start and stay in force for the whole run.
 */
#include "db/journal.h"
#include "db/transaction.h"
#include "programfixture.h"
#include "testsupport.h"
#include "ui/card/cardwindow.h"
#include "ui/common/controls.h"
#include "ui/common/translations.h"
#include "ui/common/wheeltoarrows.h"
#include "ui/common/widgetprompter.h"
#include "ui/documents/documentwindow.h"
#include "ui/documents/journalwindow.h"
#include "ui/main/mainwindow.h"
#include "ui/main/multipanelwindow.h"
#include "ui/programwindows.h"
#include "ui/reports/reportwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The windows driven through their controls: login and rights, closing, the selection, the
// main list, the report window.
class TestWindows : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot by its name before the tests; if its check fails the tests are not
    // run, since they compare Russian texts.
    void initTestCase();
    void standardDialogsSpeakRussian();
    void enterAnswersNoBeforeDeleting();
    void messagesAndReportsOpenOverTheWindowThatAsked();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row
    // added there, so the two names must stay in step.
    void dateBoxesTakeTypedDigits_data();
    void dateBoxesTakeTypedDigits();
    void escapeClosesSecondaryWindows();
    void reportTitlesAreReadWhole();
    void login_data();
    void login();
    void passwordKeys();
    void wrongPasswordEndsTheProgram();
    void emptyUsersLogsInAnybody();
    void closeBoxOfThePasswordAsksAgain();
    void exitClosesEveryWindow();
    void closingAfterLoginAsksNothing();
    void plainSelectionListsAndCounts();
    void longListShowsItsFirstScreenAndReadsOn();
    void quoteInACriterionSelectsNothing();
    void cascadeRefillsTheLowerLists();
    void enterMovesAlongTheCriteria();
    void listLayoutAndHeaderBar();
    void sortingWrapsTheStatement();
    void excludedRowsAreColoured();
    void currentSubscriberFollowsTheRow();
    void printedListAndCsv();
    void documentGridAddsAndRemoves();
    void wheelMovesTheCurrentRow();
};

void TestWindows::initTestCase() {
    // as the program starts
    QVERIFY2(installRussianTranslations(*QCoreApplication::instance()),
             "Qt's Russian translations are missing");
}

// Two routes are checked: a text Qt gives to a standard button, and a lookup by context and source
// string. The button box is a temporary that lives to the end of the comparison, long enough for
// its text to be copied out.
void TestWindows::standardDialogsSpeakRussian() {
    QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
             u"Отмена"_s);
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Save"), u"&Сохранить"_s);
}

// The ids do not rise with the rights: user 1 may add and delete, user 3 may add but not delete,
// user 2 may do neither.
void TestWindows::login_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("user");
    QTest::addColumn<bool>("addEnabled");
    QTest::addColumn<bool>("deleteEnabled");
    QTest::newRow("administrator") << u"secret"_s << 1 << true << true;
    QTest::newRow("senior operator") << u"1111"_s << 3 << true << false;
    QTest::newRow("operator") << u"0000"_s << 2 << false << false;
}

void TestWindows::login() {
    QFETCH(QString, password);
    QFETCH(int, user);
    QFETCH(bool, addEnabled);
    QFETCH(bool, deleteEnabled);
    Program p;
    // commands of later windows register themselves for the rights
    QAction add(u"Добавить"_s), remove(u"Удалить"_s);
    // Registered before the login, because it is the login that switches the registered actions on
    // or off by the user's rights.
    p.main()->addRightsAction(Login::Command::AddClient, &add);
    p.main()->addRightsAction(Login::Command::DeleteClient, &remove);
    // Checked before anybody has logged in: the caption and the period do not depend on the user.
    QCOMPARE(p.main()->windowTitle(), u"Тервала  - Основная база"_s);
    QCOMPARE(p.find<QLabel>(p.main(), "PeriodPanel")->text(), u"Период расчета 03.2024"_s);
    QVERIFY(p.login(password));
    QCOMPARE(p.app.CurrentUserId, user);
    QCOMPARE(add.isEnabled(), addEnabled);
    QCOMPARE(remove.isEnabled(), deleteEnabled);
    // the tool button of a disabled command looks disabled: its picture is drawn otherwise
    auto* tools = p.find<QToolBar>(p.main(), "ToolBar1");
    // The toolbar makes its own button for an action, so the button is reached through
    // widgetForAction() and must follow the action's enabled state.
    QAction* deleteTool = p.main()->findChild<QAction*>(u"DeleteClientButton"_s);
    auto* button = qobject_cast<QToolButton*>(tools->widgetForAction(deleteTool));
    QCOMPARE(button->isEnabled(), deleteEnabled);
    const QIcon icon = deleteTool->icon();
    // Pixmaps have no comparison of their contents, so both are turned into images first.
    QVERIFY(icon.pixmap(24, QIcon::Disabled).toImage() != icon.pixmap(24, QIcon::Normal).toImage());
    // a greyed command says which rights it needs; F12 below them says so instead of nothing
    QCOMPARE(deleteTool->toolTip(),
             deleteEnabled
                 ? deleteTool->text()
                 : u"Команда доступна с правами «Главный оператор»; у вас права «%1»."_s.arg(
                       user == 2 ? u"Оператор"_s : u"Старший оператор"_s));
    // User 1 has the rights for F12, so the refusal is tried with the other two only.
    if (user != 1) {
        // The count is taken just before the key, so that exactly one new warning is proved
        // whatever was recorded earlier. The window has to be active for the key to reach its
        // shortcut.
        const qsizetype warned = p.prompter.warnings.size();
        p.main()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.main()));
        QTest::keyClick(p.main(), Qt::Key_F12);
        QCOMPARE(p.prompter.warnings.size(), warned + 1);
        QCOMPARE(p.prompter.warnings.last(),
                 u"Команда «Переход на новый месяц» доступна с правами «Главный оператор»; у вас "
                 u"права «%1»."_s.arg(user == 2 ? u"Оператор"_s : u"Старший оператор"_s));
    }
    QCOMPARE(p.find<QLabel>(p.main(), "UserPanel")->text(),
             u"Работает: "_s + p.app.CurrentUserName);
    // A journal line is read as text, a bar and the user's id, so "secret" leaves one line ending
    // in "|1". Comparing the whole list also proves that the login wrote nothing else.
    QCOMPARE(p.journal(), QStringList{u"Произведен вход в программу|"_s + QString::number(user)});
    // With this flag off the program closes without a question, which
    // closingAfterLoginAsksNothing() relies on.
    QVERIFY(!p.app.state.ConfirmClose);
    QVERIFY(p.prompter.errors.isEmpty());
}

// The edit's own text is asterisks, while the characters typed are kept apart and read with
// typedPassword(). Both must change together on each key, or the password checked would differ
// from what the user sees.
void TestWindows::passwordKeys() {
    Program p;
    QVERIFY(p.showMain());
    QLineEdit* edit = p.passwordEdit();
    QTest::keyClicks(edit, u"xyz"_s);
    QTest::keyClick(edit, Qt::Key_Escape); // empties both
    QCOMPARE(edit->text(), QString());
    // "ab", Backspace, "c" gives "ac" and two asterisks. The "xyz" typed earlier would show up
    // here if Escape had emptied only the visible text.
    QTest::keyClicks(edit, u"ab"_s);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, u"c"_s);
    QCOMPARE(edit->text(), u"**"_s);
    QCOMPARE(p.windows->multiPanel->typedPassword(), u"ac"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    // An unknown password leaves the user id at 0 and ends the program, as in
    // wrongPasswordEndsTheProgram().
    QCOMPARE(p.app.CurrentUserId, 0); // nobody has "ac"
    QVERIFY(p.ended);
}

// There is a single attempt: no question is asked, and the one journal line is the exit, with user
// 0 because nobody had logged in.
void TestWindows::wrongPasswordEndsTheProgram() {
    Program p;
    QVERIFY(p.login(u"wrong"_s));
    QVERIFY(p.ended);
    QVERIFY(p.prompter.asked.isEmpty());
    QCOMPARE(p.journal(), QStringList{u"Произведен выход из программы|0"_s});
}

void TestWindows::emptyUsersLogsInAnybody() {
    Program p;
    // The table is emptied before the login, so the empty password below meets a database without
    // users. The login then succeeds under the special id NoUsersId.
    p.db.db().execute(u"delete * from Users"_s);
    QAction settings(u"Настройки"_s);
    p.main()->addRightsAction(Login::Command::Settings, &settings);
    QVERIFY(p.login(QString()));
    QCOMPARE(p.app.CurrentUserId, int(Login::NoUsersId));
    QVERIFY(!settings.isEnabled()); // the rights of an operator
    QVERIFY(!p.ended);
}

// «Выход» with the card, the documents and the journal open: every window closes and the program
// ends (none is left shown while the program runs on).
void TestWindows::exitClosesEveryWindow() {
    // The ended flag alone would not reveal a window left on the screen, so the top-level widgets
    // are gone through as well. That list includes hidden ones, hence the check of visibility,
    // with the object name reported for the culprit.
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.windows->card->show();
    p.windows->documents->openPlainSelection();
    p.windows->journal->show();
    p.main()->close();
    QVERIFY(p.ended);
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

void TestWindows::closeBoxOfThePasswordAsksAgain() {
    Program p;
    QVERIFY(p.showMain());
    // The prompter takes its answers from this list; false stands for "Нет". What it was asked is
    // recorded as title, bar and question.
    p.prompter.answers = {false};
    p.windows->multiPanel->close(); // the close box
    QCOMPARE(p.prompter.asked,
             QStringList{u"ВНИМАНИЕ!!!|Вы действительно хотите закрыть программу?"_s});
    QVERIFY(!p.ended);
    // the program stays, so the password is asked again
    QVERIFY(QTest::qWaitFor([&] { return p.windows->multiPanel->isVisible(); }));
    QCOMPARE(p.app.CurrentUserId, 0);
    // The cancel button, unlike the declined close box, ends the program. The single exit line in
    // the journal shows that the declined attempt wrote nothing.
    QTest::mouseClick(p.find<QPushButton>(p.windows->multiPanel, "PasswordCancel"), Qt::LeftButton);
    QVERIFY(p.ended);
    QCOMPARE(p.journal(), QStringList{u"Произведен выход из программы|0"_s});
}

void TestWindows::closingAfterLoginAsksNothing() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.main()->findChild<QAction*>(u"ExitAction"_s)->trigger();
    QVERIFY(p.ended);
    QVERIFY(p.prompter.asked.isEmpty());
    // The login wrote a line first, so the last one is compared; the exit now carries the user's
    // id 1 instead of 0.
    QCOMPARE(p.journal().last(), u"Произведен выход из программы|1"_s);
}

void TestWindows::plainSelectionListsAndCounts() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.main()->findChild<QAction*>(u"FindClientsAction"_s)->trigger();
    QVERIFY(p.documents()->isVisible());
    QCOMPARE(p.documents()->windowTitle(), u"Отбор абонентов"_s);
    QCOMPARE(p.documents()->size(), QSize(588, 242)); // as designed, its controls inside
    // Keys are delivered reliably to an active window only, so the wait comes before F3.
    QVERIFY(QTest::qWaitForWindowActive(p.documents()));
    QTest::keyClick(p.documents(), Qt::Key_F3); // no criteria: everybody with an address
    QVERIFY(!p.documents()->isVisible());
    // The caption counts 4 subscribers while the list below has 3 rows: account 104 has no street,
    // so it is counted but not listed.
    QCOMPARE(p.main()->windowTitle(),
             u"Тервала  - Основная база     Выбрано 4 абонетов (Жильцов: 10 чел.)"_s);
    QCOMPARE(p.listColumn(0), (QStringList{u"101"_s, u"102"_s, u"103"_s}));
    // No criteria means an empty filter, without a WHERE of its own.
    QCOMPARE(p.windows->selection.SelectionFilter, QString());
    QVERIFY(p.main()->listGrid()->isVisible());
    QVERIFY(!p.main()->banner()->isVisibleTo(p.main()) || p.main()->listGrid()->isVisible());

    // select() runs the function given to it to fill in the criteria and then makes the selection.
    // "5-7" is split at the dash into the two bounds of a BETWEEN, quoted because house numbers
    // are kept as text. Account 103, in house "11а", drops out and 5 residents remain.
    p.select([&] { p.find<QLineEdit>(p.documents(), "HouseEdit")->setText(u"5-7"_s); });
    QCOMPARE(p.windows->selection.SelectionFilter,
             uR"(WHERE (((Client.DOM) BETWEEN "5" and "7")))"_s);
    QCOMPARE(p.listColumn(0), (QStringList{u"101"_s, u"102"_s}));
    QVERIFY(p.main()->windowTitle().endsWith(u"Выбрано 2 абонетов (Жильцов: 5 чел.)"_s));
}

void TestWindows::longListShowsItsFirstScreenAndReadsOn() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    {
        // The 500 inserts form one transaction, committed before the selection reads the table.
        Transaction tx(p.db.db());
        // The ids 10 to 509 give accounts 100010 to 100509, clear of the small office's own. Each
        // new subscriber has a street and one resident, so the totals become 4 + 500 = 504
        // subscribers and 10 + 500 = 510 residents, with 3 + 500 = 503 rows listed.
        for (int idc = 10; idc < 510; ++idc)
            p.db.db().execute(
                u"insert into Client (IDC, LS, FIO, RG, GD, RN, NP, ST, DOM, UCH, KOL) "
                u"values (%1, \"%2\", \"Абонент %1\", 1, 0, 1, 1, 1, \"1\", 1, 1)"_s.arg(
                    QString::number(idc), QString::number(100000 + idc)));
        tx.commit();
    }
    p.select([] {});
    // the caption counts everybody at once; the list shows its first screen and reads on
    QVERIFY2(p.main()->windowTitle().endsWith(u"Выбрано 504 абонетов (Жильцов: 510 чел.)"_s),
             qPrintable(p.main()->windowTitle()));
    // This must be checked before the event loop runs again, since the remaining rows arrive
    // through it; the next line lets it run until they are in.
    QVERIFY(p.main()->listRows().rowCount < 503);
    QTRY_COMPARE(p.main()->listRows().rowCount, 503); // 104 has no street
    // A row read twice and another skipped would still give the right count, so the accounts are
    // also checked for repeats.
    QStringList accounts = p.listColumn(0);
    accounts.removeDuplicates();
    QCOMPARE(accounts.size(), 503);
    // sorting, and printing the whole list, right after a selection
    p.select([] {});
    // Header section 1 stands for column 0, the account. The click picks the section and
    // sortBySection() sorts by it. Nothing waits in between, so sorting and printing start while
    // the list may still be filling, and the report must have the 503 rows and its heading even
    // so.
    p.main()->headerSectionClicked(1);
    p.main()->sortBySection();
    p.main()->findChild<QAction*>(u"PrintListAction"_s)->trigger();
    QCOMPARE(p.windows->report->table().rowCount(), 504); // the heading and every subscriber
    QTRY_COMPARE(p.main()->listRows().rowCount, 503);
    // the accounts read as numbers: the small office's 101 before 100010
    QCOMPARE(p.listColumn(0).mid(0, 4), (QStringList{u"101"_s, u"102"_s, u"103"_s, u"100010"_s}));
}

void TestWindows::quoteInACriterionSelectsNothing() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    // The double quote is also what encloses texts in the SQL, so it must not end the literal
    // early. The name matches nobody, and the result is an empty list with zero counts and no
    // error message.
    p.select([&] { p.find<QLineEdit>(p.documents(), "NameEdit")->setText(uR"(Ив"ан)"_s); });
    QVERIFY(p.prompter.errors.isEmpty());
    QCOMPARE(p.main()->listRows().rowCount, 0);
    QVERIFY(p.main()->windowTitle().endsWith(u"Выбрано 0 абонетов (Жильцов: 0 чел.)"_s));
}

void TestWindows::cascadeRefillsTheLowerLists() {
    Program p;
    DocumentWindow* d = p.documents();
    auto* region = p.find<QComboBox>(d, "RegionBox");
    auto* city = p.find<QComboBox>(d, "CityBox");
    auto* district = p.find<QComboBox>(d, "DistrictBox");
    auto* street = p.find<QComboBox>(d, "StreetBox");
    QCOMPARE(region->count(), 2);
    // The regions are loaded but none is chosen. Index -1 stands for "no criterion" throughout
    // these boxes.
    QCOMPARE(region->currentIndex(), -1);
    QCOMPARE(city->count(), 0); // no region yet
    // Qt sends activated for a user's choice and not for a change made by the program, so the test
    // emits it itself with the chosen index.
    region->activated(0);
    QCOMPARE(city->count(), 1);
    QCOMPARE(district->itemText(0), u"Невельский район"_s);
    // The chain below a region goes from district to settlement to street, each choice filling the
    // list after it.
    district->activated(0);
    p.find<QComboBox>(d, "SettlementBox")->activated(0);
    QCOMPARE(street->itemText(0), u"Ленина"_s);
    city->activated(0); // a city: its streets, sorted, and its district
    QCOMPARE(district->itemText(0), u"Городской"_s);
    QCOMPARE(district->currentIndex(), -1); // the old district is not in the city
    QCOMPARE(street->count(), 2);
    QCOMPARE(street->itemText(0), u"Гагарина"_s);
    // Criteria are optional values: the city holds its id 1, while the district is empty because
    // its list was refilled and nothing in it is chosen.
    QCOMPARE(*d->criteria().city, 1);
    QVERIFY(!d->criteria().district);
    // With the city cleared, the district list goes back to that of the region, which is still
    // selected.
    QTest::mouseClick(p.find<QToolButton>(d, "CityClear"), Qt::LeftButton);
    QCOMPARE(city->currentIndex(), -1);
    QCOMPARE(district->itemText(0), u"Невельский район"_s);
    // Clearing the region also empties the city list, bringing the boxes back to their state at
    // the start of the test.
    QTest::mouseClick(p.find<QPushButton>(d, "ClearAllButton"), Qt::LeftButton);
    QCOMPARE(region->currentIndex(), -1);
    QCOMPARE(city->count(), 0);
    // the apartment check box disables the box and keeps its text
    auto* apartment = p.find<QLineEdit>(d, "ApartmentEdit");
    apartment->setText(u"15"_s);
    p.find<QCheckBox>(d, "HasApartmentBox")->setChecked(true);
    QVERIFY(!apartment->isEnabled());
    QCOMPARE(apartment->text(), u"15"_s);
}

void TestWindows::enterMovesAlongTheCriteria() {
    Program p;
    DocumentWindow* d = p.documents();
    d->openPlainSelection();
    // Qt gives the focus to a widget in an active window, so the checks of focusWidget() need this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(d));
    QCOMPARE(QApplication::focusWidget(), p.find<QLineEdit>(d, "AccountEdit"));
    // Return skips two fields: from the region straight to the district, past the city, and from
    // the house to the apartment, past the building. The skipped ones have rows of their own
    // showing that they lead on to the same place. Left in the apartment goes back to the house.
    const struct {
        const char* from;
        int key;
        const char* to;
    } moves[] = {{"AccountEdit", Qt::Key_Return, "NameEdit"},
                 {"NameEdit", Qt::Key_Return, "RegionBox"},
                 {"RegionBox", Qt::Key_Return, "DistrictBox"},
                 {"CityBox", Qt::Key_Return, "DistrictBox"},
                 {"DistrictBox", Qt::Key_Return, "SettlementBox"},
                 {"SettlementBox", Qt::Key_Return, "StreetBox"},
                 {"StreetBox", Qt::Key_Return, "HouseEdit"},
                 {"HouseEdit", Qt::Key_Return, "ApartmentEdit"},
                 {"BuildingEdit", Qt::Key_Return, "ApartmentEdit"},
                 {"ApartmentEdit", Qt::Key_Left, "HouseEdit"},
                 {"ApartmentEdit", Qt::Key_Return, "SelectButton"}};
    // The focus is set anew for each move, so the rows do not depend on one another or on their
    // order.
    for (const auto& m : moves) {
        QWidget* from = p.find<QWidget>(d, m.from);
        from->setFocus();
        QTest::keyClick(from, Qt::Key(m.key));
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(m.to));
    }
}

void TestWindows::listLayoutAndHeaderBar() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.select([] {});
    MainWindow* m = p.main();
    // 7 address columns, 4 balances, IDC and TIPZ: 13 columns
    const int n = m->listRows().columns.size();
    // The widths below are matched by index, so a different number of columns would make them
    // meaningless.
    QCOMPARE(n, 13);
    // the design's widths; a caption wider than its column widens it ("Лицевой_счет" at 60)
    const int widths[] = {60, 240, 120, 120, 60, 60, 60, 60, 60, 60, 64, 0, 0};
    QHeaderView* bar = m->headerBar();
    // Measured with the bar's own font, because the widening depends on the font of the machine
    // that runs the test.
    const QFontMetrics captions(bar->font());
    for (int c = 0; c < n; ++c) {
        const int caption = captions.horizontalAdvance(
            m->listGrid()->model()->headerData(c, Qt::Horizontal).toString());
        // A column whose caption fits keeps exactly its designed width. Width 0 marks the two
        // hidden columns, IDC and TIPZ, which must stay hidden however long their captions are.
        if (widths[c] == 0 || caption < widths[c])
            QCOMPARE(m->listColumnWidth(c), widths[c]);
        else
            QVERIFY2(m->listColumnWidth(c) > caption, qPrintable(QString::number(c)));
    }
    QVERIFY(m->listColumnWidth(0) > 60);
    // The bar has a narrow section of its own in front and none for the two hidden columns: 1 + 11
    // = 12. A section therefore stands for the column numbered one less, so section 2 is the name
    // in column 1 and section 8 the first balance in column 7.
    QCOMPARE(bar->count(), n - 1);
    QCOMPARE(bar->sectionSize(0), 14);
    QCOMPARE(bar->model()->headerData(2, Qt::Horizontal).toString(), u"Фамилия_Имя_Отчество"_s);
    QCOMPARE(bar->model()->headerData(8, Qt::Horizontal).toString(), u"'ХВС'"_s);
    // hide two columns, then the leftmost section brings them back
    for (int section : {2, 4}) {
        // hideSection() acts on the section clicked last. Sections 2 and 4 hide columns 1 and 3.
        m->headerSectionClicked(section);
        m->hideSection();
    }
    QCOMPARE(m->listColumnWidth(1), 0);
    QCOMPARE(bar->sectionSize(4), 0);
    // The old widths have to be remembered while the columns are hidden, as they come back at 240
    // and 120.
    m->headerSectionClicked(0);
    QCOMPARE(m->listColumnWidth(1), 240);
    QCOMPARE(m->listColumnWidth(3), 120);
    // a section dragged wider takes its column along
    bar->resizeSection(5, 101);
    QCOMPARE(m->listColumnWidth(4), 100);
}

void TestWindows::sortingWrapsTheStatement() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.select([] {});
    MainWindow* m = p.main();
    // Kept before sorting, because each sort replaces ListSql with a statement built around the
    // previous one.
    const QString before = p.windows->selection.ListSql;
    m->headerSectionClicked(4); // Улица
    m->sortBySection();
    m->headerSectionClicked(5); // Дом, kept as text, read as its number
    m->sortBySection();
    // Two sorts nest twice, the latest outermost. Val() reads "11а" as 11, which puts it after 7,
    // where text order would put it before 5; the plain column after it settles equal numbers.
    QCOMPARE(p.windows->selection.ListSql, u"select * from (select * from ("_s + before +
                                               u") order by Улица) order by Val(Дом), Дом"_s);
    QCOMPARE(p.listColumn(4), (QStringList{u"5"_s, u"7"_s, u"11а"_s}));
    // Section 8 is a column whose name itself contains quotes, so the name has to survive being
    // put into the ORDER BY. A statement that failed would show up in the prompter's errors below.
    m->headerSectionClicked(8); // a balance column, named with its quotes
    m->sortBySection();
    QCOMPARE(p.listColumn(0).first(), u"102"_s); // Null balances first, then 136,5
    QVERIFY(p.prompter.errors.isEmpty());
}

void TestWindows::excludedRowsAreColoured() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.select([] {});
    QAbstractItemModel* model = p.main()->listGrid()->model();
    // The row is looked up by its account, so the test does not depend on the order of the list.
    const int excluded = p.listColumn(0).indexOf(u"102"_s);
    // Set after the list is filled: the model must read the setting when asked for the colour and
    // not keep the answer from loading. Row 0, which is not excluded, stays without a background.
    p.app.state.ColourExcluded = 1;
    QCOMPARE(model->index(excluded, 3).data(Qt::BackgroundRole).value<QColor>(),
             QColor(170, 170, 238));
    QVERIFY(!model->index(0, 0).data(Qt::BackgroundRole).isValid());
    p.app.state.ColourExcluded = 0; // switched off: alike on the next paint
    QVERIFY(!model->index(excluded, 3).data(Qt::BackgroundRole).isValid());
}

void TestWindows::currentSubscriberFollowsTheRow() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.select([] {});
    // A selection makes its first row current at once, without a click.
    QCOMPARE(p.windows->selection.CurrentClientId, 1);
    QTableView* grid = p.main()->listGrid();
    QSignalSpy opened(p.main(), &MainWindow::openCardRequested);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    // Two steps down lead from id 1 to id 3. The record set's own position must move along with
    // the grid, or code reading it would work on another subscriber than the one highlighted.
    QCOMPARE(p.windows->selection.CurrentClientId, 3);
    QCOMPARE(p.main()->iterationSet()->integer(u"IDC"_s), 3);
    // Return asks for the card through a signal carrying the current id, which the spy records.
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().toInt(), 3);
}

void TestWindows::printedListAndCsv() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.select([] {});
    // The current row is put on the last subscriber to show that printing still starts from the
    // first.
    p.main()->listGrid()->setCurrentIndex(p.main()->listGrid()->model()->index(2, 0));
    p.main()->findChild<QAction*>(u"PrintListAction"_s)->trigger();
    ReportWindow* report = p.windows->report;
    QVERIFY(report->isVisible());
    QCOMPARE(report->windowTitle(), u"Перечень"_s);
    QCOMPARE(report->table().rowCount(), 4); // every subscriber, numbered from 1
    // Table cells are addressed by column and then row. Row 0 is the heading, so the 3 subscribers
    // make 4 rows, and the first of them is number "1" with account "101".
    QCOMPARE(report->table().text(0, 1), u"1"_s);
    QCOMPARE(report->table().text(1, 1), u"101"_s);

    // printed: texts only, here into a PDF file
    QPrinter printer(QPrinter::HighResolution);
    // Output to a PDF file lets the page painting run without a printer.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(p.db.dir.filePath(u"list.pdf"_s));
    report->paintPages(&printer);
    QVERIFY(QFileInfo(printer.outputFileName()).size() > 1000);

    const QString path = p.db.dir.filePath(u"list.csv"_s);
    // chooseCsvFile takes the place of the file dialog. The name "list" comes back without an
    // extension, and the file must appear as list.csv.
    report->chooseCsvFile = [&] { return p.db.dir.filePath(u"list"_s); }; // no extension typed
    report->saveCsv();
    QVERIFY(QFile::exists(path));
    // Removed so that the cancelled save below can be seen to create nothing.
    QFile::remove(path);
    // An empty name means that the dialog was cancelled. The save is started by its toolbar button
    // here, which also proves that the button is connected.
    report->chooseCsvFile = [] { return QString(); }; // cancelled
    QTest::mouseClick(report->findChild<QToolBar*>()->widgetForAction(
                          report->findChild<QAction*>(u"SaveButton"_s)),
                      Qt::LeftButton);
    QVERIFY(!QFile::exists(path));
    report->chooseCsvFile = [&] { return path; };
    report->saveCsv();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file must hold exactly the bytes of toCsv(), with nothing added or converted on the way.
    QCOMPARE(f.readAll(), report->table().toCsv());
    QVERIFY(p.prompter.errors.isEmpty());
    // The folder does not exist, so the file cannot be opened and one message must appear. The
    // expected count is raised before the save, then the message is removed and the count put back
    // to 0.
    report->chooseCsvFile = [&] { return p.db.dir.filePath(u"no/such/folder/x.csv"_s); };
    p.prompter.expectedErrors = 1;
    report->saveCsv();
    QCOMPARE(p.prompter.errors.size(), 1);
    QVERIFY(p.prompter.errors.first().startsWith(u"Не удалось сохранить файл"_s));
    p.prompter.errors.clear();
    p.prompter.expectedErrors = 0;
}

void TestWindows::documentGridAddsAndRemoves() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    DocumentWindow* d = p.documents();
    d->newDocument(DocType::Charge);
    QCOMPARE(d->windowTitle(), u"Документ"_s);
    p.find<QComboBox>(d, "AreaBox")->setCurrentIndex(0); // area 1: 101, and 103 in the city
    QVERIFY(QTest::qWaitForWindowActive(d));
    QTest::keyClick(d, Qt::Key_F3);
    QTableView* grid = d->selectionGrid();
    // The grid was empty, so F3 filled it directly without asking.
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(grid->columnWidth(1), 200);
    // Width 0 hides a column that the model still has.
    QCOMPARE(grid->columnWidth(10), 0);
    QTest::keyClick(d, Qt::Key_F3); // the grid has rows: the popup asks how
    QVERIFY(d->selectionMenu()->isVisible());
    // The popup is closed and its actions are triggered directly, to try each of its three ways in
    // turn.
    d->selectionMenu()->close();
    d->findChild<QAction*>(u"AddToSelection"_s)->trigger();
    // the list's own UNION (settlements and cities) keeps a subscriber of both selections once
    QCOMPARE(grid->model()->rowCount(), 2);
    // The same criteria are still set, so removing their result takes out both rows; a new
    // selection then fills the emptied grid with 2 again.
    d->findChild<QAction*>(u"RemoveFromSelection"_s)->trigger();
    QCOMPARE(grid->model()->rowCount(), 0);
    d->findChild<QAction*>(u"NewSelection"_s)->trigger();
    QCOMPARE(grid->model()->rowCount(), 2);
    QVERIFY(p.prompter.errors.isEmpty());
}

void TestWindows::wheelMovesTheCurrentRow() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.select([] {});
    MouseWheelToArrowKeys filter;
    // Installed on the application, the filter sees the events of widgets everywhere, so it is
    // taken off again at the end.
    qApp->installEventFilter(&filter);
    QTableView* grid = p.main()->listGrid();
    p.main()->activateWindow();
    grid->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }));
    // A delta of 120 is one notch of an ordinary wheel, negative when turned towards the user. The
    // event goes to the viewport, where Qt delivers wheel events of a scrolling view.
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(10, 10), grid->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid->viewport(), &e);
    };
    wheel(-120); // towards the user: down
    // One notch moves the current row by one, not by the several lines a list would normally
    // scroll.
    QCOMPARE(grid->currentIndex().row(), 1);
    wheel(120);
    QCOMPARE(grid->currentIndex().row(), 0);
    qApp->removeEventFilter(&filter);
}

// Expands to a main() that creates the QApplication and runs the test slots in the order of their
// declaration. The test class is declared in a .cpp file, so its moc output has to be included at
// the end.
QTEST_MAIN(TestWindows)
// Enter answers a question "Да", but "Нет" when something is about to be destroyed.
void TestWindows::enterAnswersNoBeforeDeleting() {
    WidgetPrompter prompter;
    for (const bool deleting : {false, true}) {
        // The question blocks until it is answered, so the key press is queued beforehand and
        // fires inside the message box's own event loop.
        QTimer::singleShot(0, this, [] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(qobject_cast<QMessageBox*>(box));
            QTest::keyClick(box, Qt::Key_Return);
        });
        const bool yes = deleting ? prompter.askBeforeDeleting(u"ВНИМАНИЕ!!!"_s, u"Удалить?"_s)
                                  : prompter.ask(u"ВНИМАНИЕ!!!"_s, u"Продолжить?"_s);
        // The same Return gives true for an ordinary question and false before a deletion, which
        // shows that the default button differs.
        QCOMPARE(yes, !deleting);
    }
}

// A window that stays above the others (the card, a document, the report parameters) asks: its
// message box is its child and stays above too, and so does the report it opens; once no such
// window is shown, a report is an ordinary window again.
void TestWindows::messagesAndReportsOpenOverTheWindowThatAsked() {
    QWidget asking(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    asking.resize(300, 200);
    asking.show();
    asking.activateWindow();
    // The prompter is given no parent, so the asking window has to be the active one before a
    // message is raised.
    QVERIFY(QTest::qWaitForWindowActive(&asking));
    WidgetPrompter prompter;
    QWidget* parent = nullptr;
    bool above = false;
    // Must be called before the prompter, whose call blocks. The box is gone when that call
    // returns, so its parent and flags are noted while it is open, and Escape then closes it. The
    // captured references stay valid because the timer fires within the test.
    const auto answer = [&] {
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(qobject_cast<QMessageBox*>(box));
            parent = box->parentWidget();
            above = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            QTest::keyClick(box, Qt::Key_Escape);
        });
    };
    answer();
    prompter.error(u"Неверный ИНН"_s);
    QCOMPARE(parent, &asking);
    QVERIFY(above);
    answer();
    prompter.ask(u"ВНИМАНИЕ!!!"_s, u"Продолжить?"_s);
    QCOMPARE(parent, &asking);
    QVERIFY(above);

    ReportWindow report(prompter);
    ReportTable table;
    table.title = u"Реестр"_s;
    report.showTable(table);
    QVERIFY(report.isVisible());
    QVERIFY(report.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    asking.hide();
    // The same report window is shown again, so the flag has to be worked out at each showTable()
    // and not once on creation.
    report.showTable(table);
    // Changing the flags of a window hides it in Qt, so it is checked that the report was shown
    // again afterwards.
    QVERIFY(report.isVisible());
    QVERIFY(!report.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// A clerk types a date as digits, without the separators, into a date box that shows a date or
// into an empty one, and leaves it with Tab.
void TestWindows::dateBoxesTakeTypedDigits_data() {
    // "empty" tells whether the box starts without a date. Digits are read as day, month and year:
    // "13122026" is 13 December 2026.
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::newRow("over a date") << false << u"13122026"_s << QDate(2026, 12, 13);
    // Typing the separators must work as well and not push the following digits out of place.
    QTest::newRow("with the points") << false << u"05.01.2027"_s << QDate(2027, 1, 5);
    QTest::newRow("into an empty box") << true << u"01032024"_s << QDate(2024, 3, 1);
}

void TestWindows::dateBoxesTakeTypedDigits() {
    QFETCH(bool, empty);
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    QWidget window;
    QDateEdit* box = Controls::datePicker("DateBox", empty);
    // The old date differs from the typed one, so a box that ignored the typing would fail.
    if (!empty)
        box->setDate(QDate(2024, 3, 15));
    // Gives Tab somewhere to go: the date is checked after the box has lost the focus.
    auto* next = new QLineEdit;
    auto* layout = new QVBoxLayout(&window);
    // Both widgets are created without a parent; adding them to the window's layout makes the
    // window their owner, and it deletes them.
    layout->addWidget(box);
    layout->addWidget(next);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(box->date(), date);
}

// Esc closes a secondary window as its "Закрыть" or "Отмена" does, unless a control of it
// takes the key (a cell being edited).
void TestWindows::escapeClosesSecondaryWindows() {
    WidgetPrompter prompter;
    ReportWindow report(prompter);
    report.showTable(ReportTable());
    QVERIFY(QTest::qWaitForWindowActive(&report));
    // The key is sent where a real one would go, to the focused control if there is one, and has
    // to pass up from it to the window.
    QTest::keyClick(report.focusWidget() ? report.focusWidget() : &report, Qt::Key_Escape);
    QVERIFY(!report.isVisible());
}

// A report's column titles and the texts of its rows wider than their columns widen them (a
// street «пр. Победы» whole in the debtor list), and a wrapped title over merged columns gets the
// lines it needs, in the window and so on paper; a text over merged columns widens none. A new
// report opens at its top, wherever the previous one was scrolled to.
void TestWindows::reportTitlesAreReadWhole() {
    ReportTable t;
    t.title = u"Отчет"_s;
    // setSize() takes rows and then columns, while merge(), setText() and text() take the column
    // first. The title in row 0 is merged over 3 columns.
    t.setSize(4, 3);
    t.merge(0, 0, 3, 1);
    t.setText(0, 0, u"Реестр поступивших платежей за период с 01.03.2024 по 31.03.2024"_s);
    t.setWordWrap(0, 0);
    // Too low for the wrapped title, as 40 is too narrow for the column below, so that showing the
    // report has to enlarge them.
    t.setRowHeight(0, 18);
    t.setColumnWidth(0, 40);
    t.setRow(2, {u"Дата"_s, u"Квитанция"_s, u"Способ оплаты"_s});
    t.setRow(3, {u"01.03.2024"_s, u"К-1234567890-9876543210"_s, u"1"_s});
    // Adding a fifth row has to keep the four already filled, whose texts are checked further
    // down.
    t.setSize(5, 3);
    t.merge(0, 4, 3, 1);
    t.setText(0, 4, u"Руководитель ____________________ Смирнов Анатолий Владимирович"_s);
    WidgetPrompter prompter;
    ReportWindow report(prompter);
    report.showTable(t);
    // The measures are taken from the report's own table after showTable(), where the widening is
    // done.
    const ReportTable& shown = report.table();
    const QFontMetrics metrics(report.findChild<QTableWidget*>(u"ReportGrid"_s)->font());
    int width = 0;
    for (int c = 0; c < 3; ++c) {
        // Row 2 holds the column titles. The widths are summed as well, since the merged title
        // wraps within all three columns together.
        QVERIFY2(shown.columnWidth(c) >= metrics.horizontalAdvance(shown.text(c, 2)),
                 qPrintable(shown.text(c, 2)));
        width += shown.columnWidth(c);
    }
    QVERIFY(shown.columnWidth(1) >= metrics.horizontalAdvance(shown.text(1, 3))); // a data row
    // The signature line is merged over the columns, so it must not stretch column 0 to its own
    // length.
    QVERIFY(shown.columnWidth(0) < metrics.horizontalAdvance(shown.text(0, 4)));  // merged
    // Wraps the title at the total width to find the height it takes; 1000 merely leaves room
    // below for the lines.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, width - 4, 1000), Qt::TextWordWrap, shown.text(0, 0));
    QVERIFY(shown.rowHeight(0) >= needed.height());

    // a long report scrolled to its end: the next one opens at its top
    ReportTable longer;
    longer.setSize(300, 3);
    for (int r = 0; r < 300; ++r)
        longer.setRow(r, {QString::number(r), {}, {}});
    report.showTable(longer);
    auto* grid = report.findChild<QTableWidget*>(u"ReportGrid"_s);
    grid->scrollToBottom();
    // Makes sure the list really was scrolled; otherwise the value 0 after the next report would
    // prove nothing.
    QVERIFY(grid->verticalScrollBar()->value() > 0);
    report.showTable(longer);
    QCOMPARE(grid->verticalScrollBar()->value(), 0);
    report.close();
}

#include "tst_windows.moc"
