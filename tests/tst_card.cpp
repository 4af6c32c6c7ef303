/*
 * Takes a subscriber's card through its life by way of the windows' controls: opening from the
 * list, editing, saving, cancelling, deleting, and the tabs and windows reached from it. A new
 * Program is made and logged in before each test and destroyed after it, so rows inserted by one
 * test are gone for the next. Extra records are put in by SQL before the card is opened, because
 * it reads them as it opens. Results are checked on the screen and in the tables. Amounts are
 * texts with a decimal comma on both sides, so they are compared as strings.
 */
#include "programfixture.h"
#include "ui/card/benefitwindow.h"
#include "ui/card/cardwindow.h"
#include "ui/card/historytab.h"
#include "ui/documents/documentpanels.h"
#include "ui/main/massprocessingpanel.h"
#include "ui/reports/reportwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

// The card, the benefit-holder window, adding, deleting and mass processing, through the
// windows' controls on the small office.
class TestCard : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before and cleanup after each test slot. A check that fails in init makes
    // it skip the test itself.
    void init();
    void cleanup() { m_p.reset(); }
    void cardLoadsAndSaves();
    void incompleteAddressKeepsTheCardOpen();
    void numberFieldKeys();
    void firstVisitOfTheDataTab();
    void dataTabKeepsAnAddressOfAnotherRegion();
    void closeBoxCancelsANewSubscriber();
    void enterSelectsTheNextFieldAndTariffsTakeAComma();
    void newSubscriberCancelledOrSaved();
    void deletionLeavesTheRowBefore();
    void holders();
    void exclusionWarnsAboutHolders();
    void massProcessingPanel();
    void recalculationShowsTheNewBalance();
    void paymentFromTheCard();
    void calculationHistoryTab();
    void metersTab();

private:
    // Empty between cleanup and the next init. The helpers below dereference it without a check,
    // so they may be used only inside a test.
    std::unique_ptr<Program> m_p;
    Program& p() { return *m_p; }
    CardWindow* card() { return p().windows->card; }
    QLineEdit* field(const char* name) { return p().find<QLineEdit>(card(), name); }
    // Lists everybody and opens the card of the listed row.
    void openCard(int row) {
        // The empty callback sets no condition before the selection is run. The list then holds
        // 101, 102 and 103 in rows 0 to 2; subscriber 104 has no street and is not listed.
        p().select([] {});
        QTableView* grid = p().main()->listGrid();
        grid->setCurrentIndex(grid->model()->index(row, 0));
        // The key goes to the grid itself, and Return on the current row is what opens the card.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(card()->isVisible());
        // Keyboard focus belongs to the active window, so the tests that ask for the focus widget
        // or send keys need the card to be active first.
        QVERIFY(QTest::qWaitForWindowActive(card()));
    }
    void clickOk() { QTest::mouseClick(p().find<QPushButton>(card(), "OkButton"), Qt::LeftButton); }
};

void TestCard::init() {
    m_p = std::make_unique<Program>();
    // The administrator's login, so that the commands for adding, deleting and mass processing can
    // be used in every test.
    QVERIFY(p().login(u"secret"_s));
}

void TestCard::cardLoadsAndSaves() {
    openCard(0); // 101
    // The row, the account number and the id are three different things: row 0 shows account 101,
    // whose record has IDC 1.
    QCOMPARE(p().windows->selection.CurrentClientId, 1);
    QCOMPARE(field("Edit1")->text(), u"101"_s);
    QCOMPARE(field("Edit11")->text(), u"54,2"_s);
    QCOMPARE(p().find<QLabel>(card(), "Label9")->text(), u"Период расчета  03.2024"_s);
    QCOMPARE(p().find<QLabel>(card(), "Label24")->text(),
             u"Общий долг на текущий момент: 136,5 руб."_s);
    auto* figures = p().find<QTableWidget>(card(), "StringGrid1");
    QCOMPARE(figures->rowCount(), 4);
    QCOMPARE(figures->item(0, 1)->text(), u"136,5"_s);
    QCOMPARE(figures->item(0, 1)->background().color(), QColor(0xFF, 0xFF, 0xCC));
    QCOMPARE(figures->columnWidth(7), 72);
    auto* tariffs = p().find<QTableWidget>(card(), "StringGrid3");
    QCOMPARE(tariffs->item(1, 1)->text(), u"0,0"_s);

    // The keys are added after the name already there. The quotation marks check that the text
    // gets into the SQL statement and back unharmed.
    QTest::keyClicks(field("Edit2"), u" \"ml\""_s);
    tariffs->item(0, 1)->setText(u"22,5"_s);
    p().find<QDateEdit>(card(), "BirthDate")->setDate(QDate(1960, 2, 3));
    QVERIFY(card()->cardModified());
    clickOk();
    QVERIFY(!card()->isVisible());
    // The fields come joined by bars. The third is empty, so the line ends with one.
    QCOMPARE(p().db.rows(u"select FIO, DATA_ROZHD, PAS_D from Client where IDC=1"_s),
             QStringList{u"Иванов Иван Иванович \"ml\"|03.02.1960|"_s});
    QCOMPARE(p().db.rows(u"select TARIF from Tarif1 where CLIENT=1"_s), QStringList{u"22,5"_s});
    // The second tariff was not touched. It is shown as 0,0 and stored as 0, while the edited one
    // keeps its text 22,5.
    QCOMPARE(p().db.rows(u"select TARIF from Tarif2 where CLIENT=1"_s), QStringList{u"0"_s});
    QCOMPARE(p().journal().last(), u"Изменены даные абонента|1"_s);
    QCOMPARE(p().listColumn(1).first(), u"Иванов Иван Иванович \"ml\""_s); // the list is reopened
    QVERIFY(p().prompter.errors.isEmpty());
}

void TestCard::incompleteAddressKeepsTheCardOpen() {
    openCard(0);
    card()->tabs()->setCurrentIndex(1);
    // the first visit proposed the first region and refilled the rest; the street is kept
    QTest::mouseClick(p().find<QToolButton>(card(), "StreetClear"), Qt::LeftButton);
    field("Edit2")->setText(u"Изменено"_s);
    clickOk();
    QCOMPARE(p().prompter.notices, QStringList{u"Адресные данные заполнены не полностью!"_s});
    QVERIFY(card()->isVisible());
    QCOMPARE(field("Edit2")->text(), u"Изменено"_s); // what was typed stays
    // Nothing is written when the address is refused: the name, though itself valid, stays as it
    // was in the table.
    QCOMPARE(p().db.scalar(u"select FIO from Client where IDC=1"_s), u"Иванов Иван Иванович"_s);
}

void TestCard::numberFieldKeys() {
    openCard(0);
    QLineEdit* area = field("Edit11");
    area->clear();
    // Traced key by key: 12, the point turned into a comma, 5, the second point dropped, 7, the
    // letter dropped, which leaves 12,57.
    QTest::keyClicks(area, u"12.5.7a"_s);
    QCOMPARE(area->text(), u"12,57"_s); // a point becomes the comma, a second one is refused
    QLineEdit* residents = field("Edit9");
    residents->clear();
    // The number of residents is whole, so this field refuses the comma as well as the letter, and
    // 3 and 4 join into 34.
    QTest::keyClicks(residents, u"3x,4"_s);
    QCOMPARE(residents->text(), u"34"_s);
    field("Edit1")->setFocus();
    QTest::keyClick(field("Edit1"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), field("Edit2"));
}

void TestCard::firstVisitOfTheDataTab() {
    openCard(2); // 103, in the city of region 1
    QVERIFY(!card()->cardModified());
    card()->tabs()->setCurrentIndex(1);
    // the stored address is shown and nothing of it changes by looking at it
    auto* region = p().find<QComboBox>(card(), "ComboBox1");
    QCOMPARE(region->currentIndex(), 0);
    // Filling the lists sets their current entries from code. That must not count as an edit, or a
    // mere look at the tab would mark the card as changed.
    QVERIFY(!card()->cardModified());
    QCOMPARE(p().find<QComboBox>(card(), "ComboBox2")->currentText(), u"Великие Луки"_s);
    QCOMPARE(p().find<QComboBox>(card(), "ComboBox5")->currentText(), u"Мира"_s);
    QCOMPARE(p().find<QComboBox>(card(), "ComboBox6")->currentText(), u"Иванова Т.П."_s);
}

void TestCard::dataTabKeepsAnAddressOfAnotherRegion() {
    // 103 moves to a city of the second region: a glance at the data tab and "О К" keep it there
    Connection& db = p().db.db();
    // The city gets id 2 in region 2, and the street id 4 in that city. The subscriber must point
    // at all three consistently, as each list offers only what belongs to the choice above it.
    db.execute(u"insert into Gorod (ID, NAME, RG) values (2, \"Торжок\", 2)"_s);
    db.execute(u"insert into Street (ID, NAME, GD, NP) values (4, \"Ленина\", 2, 0)"_s);
    db.execute(u"update Client set RG = 2, GD = 2, RN = 0, ST = 4 where IDC = 3"_s);
    openCard(2);
    // Row 2 is still subscriber 3 after the move, so the card under test is the right one.
    QCOMPARE(p().windows->selection.CurrentClientId, 3);
    card()->tabs()->setCurrentIndex(1);
    QCOMPARE(p().find<QComboBox>(card(), "ComboBox1")->currentText(), u"Тверская обл."_s);
    QCOMPARE(p().find<QComboBox>(card(), "ComboBox2")->currentText(), u"Торжок"_s);
    QCOMPARE(p().find<QComboBox>(card(), "ComboBox5")->currentText(), u"Ленина"_s);
    QVERIFY(!card()->cardModified());
    clickOk();
    QVERIFY(!card()->isVisible());
    // The ids are compared after saving, since a list falling back to its first entry would store
    // region 1 here.
    QCOMPARE(p().db.rows(u"select RG, GD, ST from Client where IDC = 3"_s),
             QStringList{u"2|2|4"_s});
}

void TestCard::closeBoxCancelsANewSubscriber() {
    const QString before = p().db.scalar(u"select count(*) from Client"_s);
    p().main()->findChild<QAction*>(u"AddClientAction"_s)->trigger();
    QVERIFY(card()->isVisible());
    // Kept before the close, because the journal entry is looked up by this id after the
    // subscriber is gone.
    const int id = p().windows->selection.CurrentClientId;
    // close returns false when the window does not accept the close event, yet the card is hidden
    // all the same. The cancelling is done on that path too, so no half-entered record is left.
    QVERIFY(card()->close() == false); // the close box: the card hides itself as "Отмена" does
    QVERIFY(!card()->isVisible());
    QCOMPARE(p().db.scalar(u"select count(*) from Client"_s), before);
    // Sorted from the newest entry back, so the first row is the last thing journalled for this
    // subscriber.
    QCOMPARE(
        p().db.scalar(u"select DEISTV from Zhurnal where CLIENT = %1 order by IDZ desc"_s.arg(id)),
        u"Отменен ввод нового абонента"_s);
    QVERIFY(p().prompter.errors.isEmpty());
}

void TestCard::enterSelectsTheNextFieldAndTariffsTakeAComma() {
    openCard(0); // 101: three residents
    field("Edit2")->setFocus();
    QTest::keyClick(field("Edit2"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), field("Edit9"));
    // No clear is needed: Enter selected the contents of the field it moved to. Had it only moved
    // the cursor there, the result would hold both digits.
    QTest::keyClicks(field("Edit9"), u"7"_s); // replaces the selected 3
    QCOMPARE(field("Edit9")->text(), u"7"_s);
    // a tariff typed with a point gets the comma, as the areas do
    auto* tariffs = p().find<QTableWidget>(card(), "StringGrid3");
    tariffs->setFocus();
    tariffs->setCurrentCell(0, 1);
    tariffs->editItem(tariffs->item(0, 1));
    // The editor of a cell is a child of the viewport and exists only while the cell is being
    // edited, so it is looked for after editItem.
    auto* editor = tariffs->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, u"46.5"_s);
    QCOMPARE(editor->text(), u"46,5"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(tariffs->item(0, 1)->text(), u"46,5"_s); // the delegate commits queued
    clickOk();
    QVERIFY(!card()->isVisible());
    QCOMPARE(p().db.rows(u"select TARIF from Tarif1 where CLIENT=1"_s), QStringList{u"46,5"_s});
    QCOMPARE(p().db.rows(u"select KOL from Client where IDC=1"_s), QStringList{u"7"_s});
}

// Two rounds: the first card is cancelled with Esc, the second saved. Together they show that
// cancelling removes the record but does not free its id.
void TestCard::newSubscriberCancelledOrSaved() {
    p().main()->findChild<QAction*>(u"AddClientAction"_s)->trigger();
    QVERIFY(card()->isVisible());
    // The office has four subscribers, so the new one gets 5. The record exists from the moment
    // the card opens, which is why cancelling has to delete it.
    QCOMPARE(p().windows->selection.CurrentClientId, 5);
    QVERIFY(!p().find<QPushButton>(card(), "Button7")->isEnabled());
    QVERIFY(QTest::qWaitForWindowActive(card()));
    QCOMPARE(p().main()->listRows().rowCount, 1); // the new subscriber listed without an address
    QTest::keyClick(card(), Qt::Key_Escape);
    QVERIFY(!card()->isVisible());
    QCOMPARE(p().db.scalar(u"select count(*) from Client where IDC=5"_s), u"0"_s);
    // The first entry was made before the command and is skipped.
    QCOMPARE(p().journal().mid(1), (QStringList{u"Начат ввод нового абонента IDC=5|1"_s,
                                                u"Отменен ввод нового абонента|1"_s}));

    p().main()->findChild<QAction*>(u"AddClientAction"_s)->trigger();
    card()->tabs()->setCurrentIndex(1);
    // Calling the signal plays the part of the user's choice, which setCurrentIndex would not
    // report. The lists are taken from the district down to the street, as the later ones depend
    // on the earlier.
    p().find<QComboBox>(card(), "ComboBox3")->activated(0); // district Невельский
    p().find<QComboBox>(card(), "ComboBox4")->activated(0); // settlement Невель
    p().find<QComboBox>(card(), "ComboBox5")->activated(0); // street Ленина
    field("Edit2")->setText(u"Новиков"_s);
    // The account number is left empty, and the saved record has its own id there: 6.
    field("Edit1")->clear();
    clickOk();
    // the cancelled subscriber's id is not given again
    QCOMPARE(p().db.rows(u"select LS, FIO, NP, ST from Client where IDC=6"_s),
             QStringList{u"6|Новиков|1|1"_s});
    QVERIFY(!p().windows->selection.NewClientMode);
}

void TestCard::deletionLeavesTheRowBefore() {
    p().select([] {});
    QTableView* grid = p().main()->listGrid();
    grid->setCurrentIndex(grid->model()->index(2, 0)); // 103
    // This charge belongs to subscriber 1 and plays no part in the first deletion. It is what
    // makes the second one refused.
    p().db.db().execute(
        u"insert into Nachisl4 (IDR, CLIENT, ITOG, PERIOD) values (1, 1, 5, \"02.2024\")"_s);
    p().prompter.answers = {true};
    p().main()->findChild<QAction*>(u"DeleteClientAction"_s)->trigger();
    QCOMPARE(p().listColumn(0), (QStringList{u"101"_s, u"102"_s}));
    // Row 2 is gone, so the current row becomes the one before it, and the selection follows to
    // subscriber 2.
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(p().windows->selection.CurrentClientId, 2);
    // a subscriber with a charge stays
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // Answered with yes, so the subscriber staying is the work of the refusal and its one warning.
    p().prompter.answers = {true};
    p().main()->findChild<QAction*>(u"DeleteClientAction"_s)->trigger();
    QCOMPARE(p().db.scalar(u"select count(*) from Client where IDC=1"_s), u"1"_s);
    QCOMPARE(p().prompter.warnings.size(), 1);
}

void TestCard::holders() {
    openCard(0);
    card()->tabs()->setCurrentIndex(1);
    BenefitWindow* w = p().windows->benefit;
    // The window takes its present day from this field, so fixing it frees the test from the
    // calendar.
    w->today = QDate(2024, 3, 15);
    QTest::mouseClick(p().find<QToolButton>(card(), "AddHolderButton"), Qt::LeftButton);
    QVERIFY(w->isVisible());
    QTest::mouseClick(p().find<QPushButton>(w, "HolderOk"), Qt::LeftButton);
    QCOMPARE(p().prompter.notices, QStringList{u"Вы не указали льготу!!!"_s});
    QVERIFY(w->isVisible());
    auto* kinds = p().find<QComboBox>(w, "KindBox");
    int family = -1;
    // The kind is found by its text, as its place in the list is not fixed here. If it were
    // absent, family would stay -1 and the check below would stop the test.
    for (int i = 0; i < kinds->count(); ++i)
        if (kinds->itemText(i) == u"Многодетная семья")
            family = i;
    QVERIFY(family >= 0);
    kinds->setCurrentIndex(family);
    // setCurrentIndex alone does not emit activated, and the number of persons is filled in answer
    // to that signal: 3, the residents of 101.
    kinds->activated(family);
    QCOMPARE(p().find<QLineEdit>(w, "HolderPersons")->text(), u"3"_s); // the residents
    p().find<QLineEdit>(w, "HolderName")->setText(u"Иванова Мария"_s);
    QTest::mouseClick(p().find<QPushButton>(w, "HolderOk"), Qt::LeftButton);
    QVERIFY(!w->isVisible());
    QVERIFY(card()->cardModified());
    // The table was empty, so the first holder gets IDL 1. No end was given, so the holder is
    // unlimited: BESSROCH is 1 and the end date is 31.12.2999.
    QCOMPARE(p().db.rows(u"select IDL, FIO_LG, KOL_LG, BESSROCH, DATA_OKON from Lgoty"_s),
             QStringList{u"1|Иванова Мария|3|1|31.12.2999"_s});
    auto* list = p().find<QTableView>(card(), "DBGrid1");
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->columnWidth(1), 240);
    QCOMPARE(list->columnWidth(0), 0);

    // correction of the selected holder, found by its IDL
    list->setCurrentIndex(list->model()->index(0, 1));
    QTest::mouseClick(p().find<QToolButton>(card(), "CorrectHolderButton"), Qt::LeftButton);
    QVERIFY(w->isVisible());
    // The window holds the IDL of the holder being corrected in an optional. With it set, saving
    // changes that record, which is why a single row is found afterwards.
    QCOMPARE(w->correctedIdl(), std::optional<int>(1));
    QVERIFY(p().find<QCheckBox>(w, "UnlimitedBox")->isChecked());
    QVERIFY(p().find<QDateEdit>(w, "EndDate")->isHidden());
    p().find<QLineEdit>(w, "HolderName")->setText(u"Иванова М. П."_s);
    QTest::mouseClick(p().find<QPushButton>(w, "HolderOk"), Qt::LeftButton);
    QCOMPARE(p().db.rows(u"select IDL, FIO_LG from Lgoty"_s), QStringList{u"1|Иванова М. П."_s});
    // The refused first press of the button leaves no entry: there is one start, one holder
    // entered and one change. The wording is compared letter by letter.
    QCOMPARE(p().journal().mid(1),
             (QStringList{u"Начат ввод новго льготника|1"_s, u"Введен новый льготник IDL=1|1"_s,
                          u"Изменены параметры льготника IDL=1|1"_s}));
}

void TestCard::exclusionWarnsAboutHolders() {
    // Subscriber 2 is the one already excluded from charging, so giving this one a holder makes
    // the combination the card warns about.
    p().db.db().execute(u"insert into Lgoty (IDL, CLIENT, LGOTA) values (1, 2, 1)"_s);
    openCard(1); // 102: excluded with a holder, the warning comes as the card opens
    QCOMPARE(p().prompter.notices, QStringList{u"У данного абонента есть льгота! Проверте её!"_s});
    auto* excluded = p().find<QCheckBox>(card(), "CheckBox1");
    QVERIFY(excluded->isChecked());
    QVERIFY(excluded->font().bold());
}

void TestCard::massProcessingPanel() {
    p().main()->findChild<QAction*>(u"MassProcessingAction"_s)->trigger();
    MassProcessingPanel* panel = p().main()->massPanel();
    QVERIFY(panel->isVisible());
    QVERIFY(p().documents()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(p().documents()));
    QTest::keyClick(p().documents(), Qt::Key_F3); // everybody with an address: 101, 102, 103
    // Choosing an entry from code does not run what a user's choice runs, so kindChosen is called
    // as well.
    p().find<QComboBox>(panel, "MassKindBox")->setCurrentIndex(0);
    panel->kindChosen(0);
    panel->kindChosen(0); // twice: each service once
    auto* services = p().find<QComboBox>(panel, "MassServiceBox");
    QCOMPARE(services->count(), 4);
    // A known tariff put in beforehand. Finding it unchanged later, and alone in the table, shows
    // that the refused value wrote nothing for any subscriber.
    p().db.db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (1, 7)"_s);
    // setText does not pass through the keys, so a point gets into the field as it is. The value
    // is then refused when the command runs, and the panel stays open.
    p().find<QLineEdit>(panel, "MassTariffEdit")->setText(u"7.5"_s);
    services->setCurrentIndex(0);
    panel->ok();
    QVERIFY(
        p().prompter.notices.last().startsWith(u"Тариф услуги «Холодное водоснабжение» — «7.5»"_s));
    QCOMPARE(p().db.rows(u"select TARIF from Tarif1"_s), QStringList{u"7"_s});
    QVERIFY(panel->isVisible());

    p().find<QComboBox>(panel, "MassKindBox")->setCurrentIndex(1);
    panel->kindChosen(1);
    p().find<QComboBox>(panel, "MassSecondBox")->setCurrentIndex(1); // Исключить
    panel->ok();
    QVERIFY(!panel->isVisible());
    // every subscriber the selection's condition takes, as the caption counts them (104, who has
    // no street and is not listed, too)
    QCOMPARE(p().db.rows(u"select TIPZ from Client order by IDC"_s),
             (QStringList{u"isk"_s, u"isk"_s, u"isk"_s, u"isk"_s}));
    QCOMPARE(p().journal().last(), u"Вкл/Искл в/из начисления, TIPZ=\"isk\"|1"_s);
}

void TestCard::recalculationShowsTheNewBalance() {
    // The stored debt was 136,5. Recalculation builds it anew from charges and payments, and with
    // one charge of 20,5 and no payment the result is 20,5.
    p().db.db().execute(
        u"insert into Nachisl1 (IDR, CLIENT, ITOG, PERIOD) values (1, 1, \"20,5\", \"02.2024\")"_s);
    openCard(0);
    QTest::mouseClick(p().find<QPushButton>(card(), "Button7"), Qt::LeftButton);
    QCOMPARE(p().db.rows(u"select SUMMA from Dolg1 where CLIENT=1"_s), QStringList{u"20,5"_s});
    // The open card shows the new figure in the grid and in the total without being loaded again.
    QCOMPARE(p().find<QTableWidget>(card(), "StringGrid1")->item(0, 1)->text(), u"20,5"_s);
    QCOMPARE(p().find<QLabel>(card(), "Label24")->text(),
             u"Общий долг на текущий момент: 20,5 руб."_s);
}

void TestCard::paymentFromTheCard() {
    openCard(0);
    const QString account = field("Edit1")->text();
    QTest::mouseClick(p().find<QPushButton>(card(), "Button5"), Qt::LeftButton);
    DocumentWindow* d = p().documents();
    QVERIFY(d->isVisible());
    PaymentPanel* panel = d->paymentPanel();
    QVERIFY(panel->isVisible());
    // The document opens with one line already made for the subscriber of the card, found by the
    // account number remembered above.
    QCOMPARE(panel->lines().size(), size_t(1));
    QCOMPARE(panel->lines().front().account, account);
    // A day in March 2024 puts the payment in the current period, 03.2024, so that it counts in
    // the card's figures.
    p().find<QDateEdit>(d, "DatePicker")->setDate(QDate(2024, 3, 5));
    panel->amountBox()->setText(u"30"_s);
    p().find<QComboBox>(panel, "PaymentServiceBox")->setCurrentIndex(0);
    // Takes the amount and the service into the line. This comes before saving, which stores the
    // lines of the document.
    p().find<QToolButton>(panel, "EnterButton")->click();
    QTest::mouseClick(p().find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    // the card shows the payment of the current period at once
    QCOMPARE(p().find<QTableWidget>(card(), "StringGrid1")->item(0, 6)->text(), u"30"_s);
}

void TestCard::calculationHistoryTab() {
    Connection& db = p().db.db();
    // The charge less the benefit is the total: 136,5 - 22,75 = 113,75. Charge and payment name
    // their documents 5 and 6 in DOK, the ids given to the two Dokum records below.
    db.execute(u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values "
               u"(1, 5, 1, \"02.2024\", \"136,5\", \"-22,75\", \"113,75\", 1)"_s);
    db.execute(u"insert into Oplata1 (IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, PERIOD, "
               u"KVITANS, USR) values (1, 6, 1, 1, 1, \"100\", \"10.02.2024\", \"02.2024\", "
               u"\"Q-1\", 1)"_s);
    db.execute(
        u"insert into Dokum (IDDOK, TIPDOK, NOMDOK, DATADOK) values (5, \"1\", 3, \"01.02.2024\")"_s);
    db.execute(
        u"insert into Dokum (IDDOK, TIPDOK, NOMDOK, DATADOK) values (6, \"3\", 4, \"10.02.2024\")"_s);
    openCard(0);
    HistoryTab* tab = card()->historyTab();
    card()->tabs()->setCurrentIndex(2);
    // The year is that of the calculation period and not of today, so the figures stay in view
    // whenever the test is run.
    QCOMPARE(p().find<QLabel>(tab, "YearLabel")->text(), u"2024"_s);
    QTableWidget* grid = tab->grid();
    // the shown services come ticked: the year's figures at once
    QVERIFY(p().find<QCheckBox>(tab, "HistoryService1")->isChecked());
    // The months run from January in row 0, so February is row 1 and March row 2.
    QCOMPARE(grid->item(1, 0)->text(), u"02.2024"_s);
    p().find<QCheckBox>(tab, "HistoryService1")->setChecked(false);
    QCOMPARE(grid->item(1, 5)->text(), u"0"_s);
    p().find<QCheckBox>(tab, "HistoryService1")->setChecked(true);
    QCOMPARE(grid->item(1, 5)->text(), u"113,75"_s);
    // February charged 113,75 and was paid 100, which leaves 13,75 to open the next month.
    QCOMPARE(grid->item(2, 1)->text(), u"13,75"_s); // March opens with February's close
    // the documents behind February
    grid->setCurrentCell(1, 0);
    QStringList items;
    // The menu follows the current row, so February is selected before it is read. The charge
    // comes first and the payment last, and the last entry is the one opened below as document 6.
    for (QAction* a : tab->documentsMenu()->actions())
        items << a->text();
    QCOMPARE(items, (QStringList{u"Начисление:  № 3   от 01.02.2024"_s,
                                 u"Оплата:  № 4   от 10.02.2024"_s}));
    tab->documentsMenu()->actions().last()->trigger();
    QVERIFY(p().documents()->isVisible());
    QCOMPARE(p().documents()->currentDocId(), 6);
    p().documents()->close();
    // the year back and forth gives the same table
    p().find<QToolButton>(tab, "YearBack")->click();
    QCOMPARE(p().find<QLabel>(tab, "YearLabel")->text(), u"2023"_s);
    // 2023 has no records, so its February is zero. Going forward again must give the same 113,75
    // and not add the year's figures to those already shown.
    QCOMPARE(grid->item(1, 2)->text(), u"0"_s);
    p().find<QToolButton>(tab, "YearForward")->click();
    QCOMPARE(grid->item(1, 5)->text(), u"113,75"_s);
    // printed in the report window
    p().find<QToolButton>(tab, "HistoryPrint")->click();
    QVERIFY(p().windows->report->isVisible());
    // The second argument of text is the line of the report: the heading lines are checked at 1
    // and 7, and February at 11.
    const ReportTable& printed = p().windows->report->table();
    QCOMPARE(printed.text(1, 1), u"Абонент :  Иванов Иван Иванович"_s);
    QCOMPARE(printed.text(1, 7), u"История расчетов за 2024 год"_s);
    QCOMPARE(printed.text(1, 11), u"02.2024"_s);
    // the penalty statement of the subscriber as of today, in the same window
    p().windows->report->close();
    p().find<QPushButton>(card(), "PenaltyButton")->click();
    QVERIFY(p().windows->report->isVisible());
    const ReportTable& statement = p().windows->report->table();
    QCOMPARE(statement.title, ReportTitle::Penalty);
    // The statement is made for today, so its heading is built from the current date and not
    // written out.
    QCOMPARE(statement.text(0, 0),
             u"Расчет пени на "_s + QDate::currentDate().toString(u"dd.MM.yyyy"_s));
    QVERIFY(statement.text(0, 2).contains(u"Иванов Иван Иванович"_s));
    // today is more than two months after the last key rate shipped: said above the rows
    QVERIFY(statement.text(0, 5).startsWith(u"Ключевая ставка известна по решение от"_s));
    QCOMPARE(statement.text(1, 7), u"02.2024"_s); // February's 13,75 left unpaid
}

// The tab «Счетчики»: a meter installed from its fields, a reading typed and taken with Enter, a
// reading below the last refused with the field kept for correction.
void TestCard::metersTab() {
    openCard(0); // 101
    auto* tabs = p().find<QTabWidget>(card(), "PageControl1");
    QCOMPARE(tabs->tabText(3), u"Счетчики"_s);
    tabs->setCurrentIndex(3);
    auto* grid = p().find<QTableWidget>(card(), "MetersGrid");
    QCOMPARE(grid->rowCount(), 0);
    p().find<QDateEdit>(card(), "MeterInstalled")->setDate(QDate(2024, 1, 10));
    field("MeterNumber")->setText(u"ХВ-7"_s);
    field("MeterPlace")->setText(u"кухня"_s);
    field("MeterInitial")->setText(u"12,5"_s);
    QTest::mouseClick(p().find<QPushButton>(card(), "MeterAddButton"), Qt::LeftButton);
    QCOMPARE(grid->rowCount(), 1);
    // Until a reading is taken, column 6 shows the value the meter was installed with.
    QCOMPARE(grid->item(0, 1)->text() + u' ' + grid->item(0, 6)->text(), u"ХВ-7 12,5"_s);
    p().find<QDateEdit>(card(), "ReadingDate")->setDate(QDate(2024, 2, 20));
    QLineEdit* reading = field("ReadingEdit");
    QTest::keyClicks(reading, u"20.25"_s);
    QTest::keyClick(reading, Qt::Key_Return);
    // The typed point became a comma, and the last reading and its date replaced the initial
    // value. The field is emptied, ready for the next reading.
    QCOMPARE(grid->item(0, 6)->text() + u' ' + grid->item(0, 7)->text(), u"20,25 20.02.2024"_s);
    QVERIFY(reading->text().isEmpty());
    p().prompter.expectedErrors = int(p().prompter.errors.size()) + 1;
    p().find<QDateEdit>(card(), "ReadingDate")->setDate(QDate(2024, 3, 20));
    // 19 is less than the last reading of 20,25, so it is refused although its date is later.
    QTest::keyClicks(reading, u"19"_s);
    QTest::keyClick(reading, Qt::Key_Return);
    QVERIFY2(p().prompter.errors.last().contains(u"меньше прежнего"_s),
             qPrintable(p().prompter.errors.last()));
    QCOMPARE(reading->text(), u"19"_s);
    // (read through the program's own connection: the table was made by it)
    QCOMPARE(p().app.db().query(u"select count(*) from Pokazaniya"_s).at(0, 0).toText(), u"1"_s);
}

QTEST_MAIN(TestCard)
#include "tst_card.moc"
