/*
 * Works the administrator's windows through their own menus, grids and buttons, then compares what
 * is shown with what the database holds. Each test builds its own Program and logs in first, since
 * the password decides which commands are enabled. Questions are answered from a list set on the
 * prompter before the command that asks; the warnings, notices and errors it collects are checked
 * afterwards. The journal window and the multi-panel window each serve several commands, so the
 * tests also look at how one use gives way to the next. Writes that follow a change of row are
 * polled for, as they may land after the call returns.
 */
#include "common/passwordhash.h"
#include "programfixture.h"
#include "ui/admin/aboutpanel.h"
#include "ui/admin/elementpanel.h"
#include "ui/admin/referencemodel.h"
#include "ui/admin/settingspanel.h"
#include "ui/documents/journalwindow.h"
#include "ui/reports/reportparamswindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

// The administrator's windows on a small office: the reference books, the element editor, the
// settings and users, the database copy and load, the about panel.
class TestAdminWindows : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase once before the rest and then runs the other slots in the order
    // they stand here. The class has no members, so no slot hands anything to the next.
    void initTestCase();
    void commandsFollowTheRights();
    void referenceBookEditedInPlace();
    void elementEditorChoosesAParent();
    void settingsAndUsers();
    void databaseCopiedAndLoaded();
    void aboutPanel();
};

namespace {

// Finds a command by its object name. A wrong name aborts the whole run with that name in the
// message, so callers use the result without a null check.
QAction* action(const Program& p, const char* name) {
    auto* a = p.main()->findChild<QAction*>(QLatin1String(name));
    if (!a)
        qFatal("no action %s", name);
    return a;
}

// Gives one text per row, with an empty string for a cell that has no item. The position in the
// list is therefore the row number, which settingsAndUsers needs when it turns the index of a name
// into a row of the grid.
QStringList gridTexts(QTableWidget* grid, int column) {
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return out;
}

} // namespace

void TestAdminWindows::initTestCase() {
    // Points the standard locations at test directories. It has to come before the first Program
    // is built, so that anything looked up there does not touch the real user's files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestAdminWindows::commandsFollowTheRights() {
    Program p;
    QVERIFY(p.login(u"1111"_s)); // the senior operator: no books, no settings
    auto* books = p.main()->findChild<QMenu*>(u"ReferenceBooksMenu"_s);
    QVERIFY(books);
    // A menu is greyed through its menuAction, so this one flag covers the whole submenu. The menu
    // is still filled for a user who may not open it, which is why its entries can be counted
    // below.
    QVERIFY(!books->menuAction()->isEnabled());
    QVERIFY(!action(p, "SettingsAction")->isEnabled());
    // the whole office with its users is copied or replaced by the administrator alone
    QVERIFY(!action(p, "ExportDatabaseAction")->isEnabled());
    QVERIFY(!action(p, "ImportDatabaseAction")->isEnabled());
    QVERIFY(action(p, "AboutAction")->isEnabled());
    QCOMPARE(books->actions().size(), 8);
    QCOMPARE(books->actions().at(0)->text(), u"Участки (Контролёры)"_s);
}

// One model and one grid serve every book opened here: the pointers taken for the regions are used
// again for the benefit kinds and the streets, and only the contents behind them change.
void TestAdminWindows::referenceBookEditedInPlace() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    JournalWindow* viewer = p.windows->journal;
    action(p, "RefBookRegionAction")->trigger();
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->windowTitle(), u"Справочник регионов"_s);
    QVERIFY(viewer->tree()->isHidden());
    ReferenceModel* model = viewer->referenceModel();
    QTableView* grid = viewer->list();
    // The grid shows the model itself with no proxy between, so an index made by the model can be
    // handed straight to the grid throughout this test.
    QCOMPARE(grid->model(), model);
    QCOMPARE(model->rowCount(), 2);

    // a cell typed into is written when the row is left
    grid->setCurrentIndex(model->index(1, 1));
    // setData changes the model and leaves the table alone until the row is left. The quotation
    // marks inside the name check that the value reaches the SQL text intact, as literals there
    // are written in double quotes.
    QVERIFY(model->setData(model->index(1, 1), u"Тверская \"обл.\""_s, Qt::EditRole));
    QVERIFY(!(model->flags(model->index(1, 0)) & Qt::ItemIsEditable)); // the key is given
    // Moving from row 1 to row 0 is what triggers the write. The row had ID 2, so that record is
    // polled.
    grid->setCurrentIndex(model->index(0, 1));
    QTRY_COMPARE(p.db.scalar(u"select NAME from Region where ID=2"_s), u"Тверская \"обл.\""_s);

    // a new row gets max + 1 when it is left
    QTest::mouseClick(viewer->findChild<QToolBar*>()->widgetForAction(
                          viewer->findChild<QAction*>(u"NewDocumentButton"_s)),
                      Qt::LeftButton);
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(model->isNewRow(2));
    // Only the name is given. The regions present have the IDs 1 and 2, so the row is stored under
    // 2 + 1 = 3.
    QVERIFY(model->setData(model->index(2, 1), u"Новгородская обл."_s, Qt::EditRole));
    grid->setCurrentIndex(model->index(0, 1));
    QTRY_COMPARE(p.db.rows(u"select ID, NAME from Region where ID=3"_s),
                 QStringList{u"3|Новгородская обл."_s});
    // The mark of a new row goes once the row has been stored. It is polled separately from the
    // record, since the model may catch up later than the table.
    QTRY_VERIFY(!model->isNewRow(2));

    // a region in use is not deleted; the warning names the uses; a free one is, after asking
    grid->setCurrentIndex(model->index(0, 1));
    // The answer is yes, so if the region stays it is because of its uses and not because a
    // question was declined.
    p.prompter.answers = {true};
    viewer->deleteCurrent();
    QCOMPARE(p.prompter.warnings.size(), 1);
    QVERIFY(p.prompter.warnings[0].contains(u"абонентов: 4"_s));
    grid->setCurrentIndex(model->index(2, 1));
    // Region 3 has no uses, so the question is really asked. A no keeps three records, and the yes
    // that follows brings both the table and the model back to two.
    p.prompter.answers = {false};
    viewer->deleteCurrent();
    QCOMPARE(p.db.scalar(u"select count(*) from Region"_s), u"3"_s);
    p.prompter.answers = {true};
    viewer->deleteCurrent();
    QCOMPARE(p.db.scalar(u"select count(*) from Region"_s), u"2"_s);
    QCOMPARE(model->rowCount(), 2);

    // the benefit kinds are read-only in the grid; a non-number is refused and stays typed
    action(p, "RefBookLgtSprAction")->trigger();
    QCOMPARE(viewer->windowTitle(), u"Справочник видов льгот"_s);
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
    action(p, "RefBookStreetAction")->trigger();
    // the streets show their city and settlement by name; the row keeps the ids
    const int city = int(model->columns().indexOf(u"GD"_s)),
              settlement = int(model->columns().indexOf(u"NP"_s));
    // The display role gives the name and the edit role the stored id. Street 0 lies in a
    // settlement and has no city, so its city cell is empty; street 1 has a city, shown by name
    // and held as 1.
    QCOMPARE(model->data(model->index(0, settlement), Qt::DisplayRole).toString(), u"Невель"_s);
    QCOMPARE(model->data(model->index(0, city), Qt::DisplayRole).toString(), QString()); // none
    QCOMPARE(model->data(model->index(1, city), Qt::DisplayRole).toString(), u"Великие Луки"_s);
    QCOMPARE(model->data(model->index(1, city), Qt::EditRole).toString(), u"1"_s);
    // and a city is chosen by its name
    {
        QStyleOptionViewItem option;
        QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(model->index(0, city));
        // The editor is made by calling the delegate directly, not by opening the cell, so the
        // view does not know of it and will not delete it. The unique_ptr owns it and destroys it
        // at the end of the block.
        std::unique_ptr<QWidget> editor(
            delegate->createEditor(grid->viewport(), option, model->index(0, city)));
        auto* box = qobject_cast<QComboBox*>(editor.get());
        QVERIFY(box);
        QCOMPARE(box->itemText(0), u"Великие Луки"_s);
        box->setCurrentIndex(0);
        // Row 0 has to be current before the value is set: the write is started by leaving the
        // row, and that is what the move to row 1 below does.
        grid->setCurrentIndex(model->index(0, city));
        delegate->setModelData(box, model, model->index(0, city));
        grid->setCurrentIndex(model->index(1, city));
        // The delegate hands over the id behind the chosen name, so the record gets 1 and not the
        // text of the entry.
        QTRY_COMPARE(p.db.scalar(u"select GD from Street where ID=1"_s), u"1"_s);
        // Waiting here keeps the rereading of the book from running into the next edit, which is
        // typed into the same row.
        QTRY_VERIFY(!model->isChanged(0)); // the book read again after the write
    }
    grid->setCurrentIndex(model->index(0, 2));
    QVERIFY(model->setData(model->index(0, 2), u"первый"_s, Qt::EditRole));
    // The number of errors to expect is set before the move, because the move is what makes the
    // write fail.
    p.prompter.expectedErrors = 1;
    grid->setCurrentIndex(model->index(1, 2));
    // The refused row becomes current again, so the user is brought back to the cell that needs
    // correcting. The text typed there is still in the model.
    QTRY_COMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(p.prompter.errors.size(), 1);
    QCOMPARE(model->data(model->index(0, 2), Qt::DisplayRole).toString(), u"первый"_s);
    // a new row refused the same way is dropped by the delete command without a word
    model->revertRow(0);
    viewer->appendReferenceRow();
    // The new row stands last, so its index equals the number of rows there were before it. After
    // the deletion rowCount must equal that index again.
    const int added = model->rowCount() - 1;
    QVERIFY(model->setData(model->index(added, 2), u"второй"_s, Qt::EditRole));
    viewer->deleteCurrent();
    // Lets queued events run before the counts are taken, so that a write still pending from the
    // dropped row would show up as a second error.
    QTest::qWait(0);
    QCOMPARE(model->rowCount(), added);
    QCOMPARE(p.prompter.errors.size(), 1);

    // the journal command puts the window back into journal mode
    model->revertRow(0);
    viewer->open();
    QVERIFY(!viewer->tree()->isHidden());
    // Both signs of journal mode are checked: the tree is back, and the grid has been given
    // another model than the one of the books.
    QVERIFY(grid->model() != model);
}

// The editor turns a record on its side: each field is a row, with its caption in column 0 and its
// value in column 1. Row 2 is the reference to the region, shown by name and stored by id.
void TestAdminWindows::elementEditorChoosesAParent() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    JournalWindow* viewer = p.windows->journal;
    action(p, "RefBookGorodAction")->trigger();
    viewer->list()->setCurrentIndex(viewer->referenceModel()->index(0, 1));
    viewer->openCurrent();
    MultiPanelWindow* window = p.windows->multiPanel;
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"Элемент справочника"_s);
    ElementPanel* editor = window->elementPanel();
    QTableWidget* grid = editor->grid();
    QCOMPARE(gridTexts(grid, 0), (QStringList{u"Идентификатор"_s, u"Наименование"_s, u"Регион"_s}));
    QCOMPARE(gridTexts(grid, 1), (QStringList{u"1"_s, u"Великие Луки"_s, u"Псковская обл."_s}));

    // the list over the cell: the other region chosen, the name typed, both written
    editor->editValue(2);
    QComboBox* choice = editor->choiceBox();
    QVERIFY(choice->isVisible());
    QCOMPARE(choice->currentText(), u"Псковская обл."_s);
    // a click closes the list first and then reports its entry
    choice->hidePopup();
    // setCurrentIndex from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is emitted by hand. The list is hidden first to keep the order of a real
    // click.
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    QTest::qWait(0);
    QCOMPARE(grid->item(2, 1)->text(), u"Тверская обл."_s);
    grid->item(1, 1)->setText(u"Луки"_s);
    QTest::mouseClick(p.find<QPushButton>(window, "ElementOk"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    // The choice and the typed name reach the table together on the button. The second region has
    // the id 2, hence RG = 2.
    QCOMPARE(p.db.rows(u"select NAME, RG from Gorod"_s), QStringList{u"Луки|2"_s});
    // The book behind the editor shows the new values without being opened again. rowValues gives
    // the stored ids, so the region appears here as 2 and not by name.
    QCOMPARE(viewer->referenceModel()->rowValues(0), (QStringList{u"1"_s, u"Луки"_s, u"2"_s}));

    // Esc in the list clears the reference
    viewer->openCurrent();
    editor->editValue(2);
    QTest::keyClick(choice->view(), Qt::Key_Escape);
    choice->hidePopup();
    QTRY_COMPARE(grid->item(2, 1)->text(), QString());
    // Saves without the button, so the result of save itself is checked. The cleared reference is
    // stored as 0.
    QVERIFY(editor->save());
    QCOMPARE(p.db.rows(u"select NAME, RG from Gorod"_s), QStringList{u"Луки|0"_s});
}

// One long pass over the settings tabs. The steps build on each other: a refusal must leave the
// typed text in place so that the next step can correct just the wrong field.
void TestAdminWindows::settingsAndUsers() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    action(p, "SettingsAction")->trigger();
    MultiPanelWindow* window = p.windows->multiPanel;
    QCOMPARE(window->windowTitle(), u"Настройки"_s);
    SettingsPanel* settings = window->settingsPanel();
    QTabWidget* tabs = settings->tabs();
    QCOMPARE(tabs->tabText(0) + tabs->tabText(1) + tabs->tabText(2),
             u"ОбщиеПользователиДополнительно"_s);
    auto* services = p.find<QTableWidget>(window, "ServicesGrid");
    QCOMPARE(services->rowCount(), 4);
    // the key rates of penalties: the law's rows, then one the administrator adds; a rate that is
    // no percentage is refused and nothing is written
    QCOMPARE(tabs->tabText(3), u"Пени"_s);
    auto* rates = p.find<QTableWidget>(window, "KeyRatesGrid");
    // The number of shipped rates is read from the grid, so the test holds when rates are added to
    // the shipped ones. The same number is then the index of the row the administrator adds.
    const int shipped = rates->rowCount();
    QCOMPARE(rates->item(shipped - 1, 2)->text(), u"закон"_s);
    p.find<QDateEdit>(window, "KeyRateDate")->setDate(QDate(2026, 3, 23));
    p.find<QLineEdit>(window, "KeyRateEdit")->setText(u"сто"_s);
    // The expected number is a running total over the whole test: errors already collected stay in
    // the list, so one more is added to its present size.
    p.prompter.expectedErrors = int(p.prompter.errors.size()) + 1;
    p.find<QPushButton>(window, "KeyRateButton")->click();
    QVERIFY(p.prompter.errors.last().contains(u"«сто»"_s));
    QCOMPARE(rates->rowCount(), shipped);
    p.find<QLineEdit>(window, "KeyRateEdit")->setText(u"16"_s);
    p.find<QPushButton>(window, "KeyRateButton")->click();
    QCOMPARE(rates->rowCount(), shipped + 1);
    QCOMPARE(rates->item(shipped, 0)->text() + u' ' + rates->item(shipped, 1)->text() + u' ' +
                 rates->item(shipped, 2)->text(),
             u"23.03.2026 16 добавлена"_s);
    // the pauses: the law's cannot be removed; one the administrator adds can, after a question
    QCOMPARE(tabs->tabText(4), u"Паузы пени"_s);
    auto* pauses = p.find<QTableWidget>(window, "PausesGrid");
    const int lawPauses = pauses->rowCount();
    // Row 0 is selected next as a pause given by law, so at least one must exist.
    QVERIFY(lawPauses > 0);
    pauses->setCurrentCell(0, 0);
    const int warnings = int(p.prompter.warnings.size());
    p.find<QPushButton>(window, "PauseRemoveButton")->click();
    QCOMPARE(int(p.prompter.warnings.size()), warnings + 1);
    QCOMPARE(pauses->rowCount(), lawPauses);
    p.prompter.warnings.clear();
    p.find<QDateEdit>(window, "PauseFrom")->setDate(QDate(2025, 5, 1));
    p.find<QDateEdit>(window, "PauseTo")->setDate(QDate(2025, 5, 31));
    p.find<QCheckBox>(window, "PauseOnlyDebts")->setChecked(true);
    p.find<QDateEdit>(window, "PauseDebtsBefore")->setDate(QDate(2025, 4, 1));
    p.prompter.expectedErrors = int(p.prompter.errors.size()) + 1;
    p.find<QPushButton>(window, "PauseAddButton")->click(); // no ground given
    QCOMPARE(pauses->rowCount(), lawPauses);
    p.find<QLineEdit>(window, "PauseReason")->setText(u"постановление региона № 7"_s);
    // Only the ground was filled in after the refusal. That this click succeeds shows that the
    // dates and the tick survived it.
    p.find<QPushButton>(window, "PauseAddButton")->click();
    QCOMPARE(pauses->rowCount(), lawPauses + 1);
    QCOMPARE(gridTexts(pauses, 2).last() + u' ' + gridTexts(pauses, 3).last(),
             u"01.04.2025 постановление региона № 7"_s);
    // With n pauses given by law in rows 0 to n - 1, the added one stands at row n.
    pauses->setCurrentCell(lawPauses, 0);
    p.prompter.answers << true;
    p.find<QPushButton>(window, "PauseRemoveButton")->click();
    QCOMPARE(pauses->rowCount(), lawPauses);
    // a refused requisite keeps its row and its text for correction; no row moves
    auto* requisites = p.find<QTableWidget>(window, "RequisitesGrid");
    const QStringList names = gridTexts(requisites, 0);
    const int bank = int(names.indexOf(u"Банк"_s));
    QVERIFY(bank >= 0);
    p.prompter.expectedErrors = int(p.prompter.errors.size()) + 1;
    // Setting the text of an item makes the grid report a change, and the panel tries to store it
    // at once. The checks below therefore need no waiting.
    requisites->item(bank, 1)->setText(u"40702810200000000001"_s); // the account, one row off
    QVERIFY2(p.prompter.errors.last().contains(u"наименование банка"_s),
             qPrintable(p.prompter.errors.last()));
    QCOMPARE(gridTexts(requisites, 0), names);
    QCOMPARE(requisites->item(bank, 1)->text(), u"40702810200000000001"_s);
    QCOMPARE(requisites->currentRow(), bank);
    QCOMPARE(p.db.scalar(u"select count(*) from Rekvizity where Soderzhanie = "
                         u"\"40702810200000000001\""_s),
             u"0"_s);
    // «О К» does not close the window over the refused value, and says which one it is
    requisites->setCurrentCell(0, 0);
    // The base for the three warnings still to come: one for the refused value, one for a password
    // already taken, one for deleting the logged-in user.
    const qsizetype warned = p.prompter.warnings.size();
    QTest::mouseClick(p.find<QPushButton>(window, "SettingsOk"), Qt::LeftButton);
    QVERIFY(window->isVisible());
    QCOMPARE(p.prompter.warnings.size(), warned + 1);
    QVERIFY2(p.prompter.warnings.last().contains(u"«Банк»"_s),
             qPrintable(p.prompter.warnings.last()));
    QCOMPARE(requisites->currentRow(), bank);
    // A good value lifts the refusal. Without this the same button further down would keep the
    // window open again.
    requisites->item(bank, 1)->setText(u"ПАО СБЕРБАНК"_s);
    QCOMPARE(p.db.scalar(u"select Soderzhanie from Rekvizity where Rekvizit = \"Банк\""_s),
             u"ПАО СБЕРБАНК"_s);
    QCOMPARE(gridTexts(requisites, 0), names);
    auto* users = p.find<QTableWidget>(window, "UsersGrid");
    QCOMPARE(gridTexts(users, 1),
             (QStringList{u"Администратор"_s, u"Оператор"_s, u"Старший оператор"_s}));

    // a user added; a password another user has is refused with the group kept open
    QTest::mouseClick(p.find<QPushButton>(window, "AddUserButton"), Qt::LeftButton);
    auto* group = p.find<QGroupBox>(window, "UserGroup");
    QVERIFY(!group->isHidden());
    p.find<QLineEdit>(window, "UserNameEdit")->setText(u"Кассир"_s);
    // This is the operator's password, so the new user may not have it.
    p.find<QLineEdit>(window, "UserPasswordEdit")->setText(u"0000"_s);
    p.find<QComboBox>(window, "UserRightsBox")->setCurrentIndex(1);
    QTest::mouseClick(p.find<QPushButton>(window, "StoreUserButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.warnings.size(), warned + 2);
    QVERIFY(!group->isHidden());
    p.find<QLineEdit>(window, "UserPasswordEdit")->setText(u"2222"_s);
    QTest::mouseClick(p.find<QPushButton>(window, "StoreUserButton"), Qt::LeftButton);
    QVERIFY(group->isHidden());
    QCOMPARE(p.db.rows(u"select IDUSR, NAME, PRAV from Users where IDUSR=4"_s),
             QStringList{u"4|Кассир|1"_s});
    // The password is stored hashed and cannot be compared as text, so the typed one is matched
    // against the stored value.
    QVERIFY(
        PasswordHash::matches(p.db.scalar(u"select PASS from Users where IDUSR=4"_s), u"2222"_s));
    QCOMPARE(users->rowCount(), 4);

    // the logged-in administrator is not deleted
    users->setCurrentCell(0, 0);
    // A yes is ready, so the user staying in the list cannot come from a declined question.
    p.prompter.answers = {true};
    QTest::mouseClick(p.find<QPushButton>(window, "DeleteUserButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.warnings.size(), warned + 3);
    QCOMPARE(users->rowCount(), 4);

    // saving: Service and Config.ini; opened again, the services show once
    p.find<QCheckBox>(window, "ChargeBenefitsCheck")->setChecked(true);
    p.find<QCheckBox>(window, "ColourExcludedCheck")->setChecked(false);
    QTest::mouseClick(p.find<QPushButton>(window, "SettingsOk"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QFile config(p.db.dir.filePath(u"Config.ini"_s));
    QVERIFY(config.open(QIODevice::ReadOnly));
    // The file is compared byte by byte: the path of the database, an empty line, then 1, each
    // ended by a carriage return and a line feed. It is opened without text mode so that the line
    // ends are not translated.
    QCOMPARE(config.readAll(), p.db.path.toUtf8() + "\r\n\r\n1\r\n");
    QVERIFY(p.app.state.ChargeBenefits);
    QCOMPARE(p.db.scalar(u"select OKR from Service"_s), u"0"_s);
    action(p, "SettingsAction")->trigger();
    // The same grid is filled a second time. Four rows and not eight show that the earlier ones
    // were removed first.
    QCOMPARE(services->rowCount(), 4);
    QVERIFY(p.find<QCheckBox>(window, "ChargeBenefitsCheck")->isChecked());
}

void TestAdminWindows::databaseCopiedAndLoaded() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    ReportParamsWindow* params = p.windows->reportParams;
    QTemporaryDir folder;
    action(p, "ExportDatabaseAction")->trigger();
    QVERIFY(params->folderList()->isVisible());
    params->setChosenFolder(folder.path());
    QTRY_COMPARE(params->chosenFolder(), folder.path());
    params->run();
    QVERIFY(!params->isVisible());
    // The name carries the day of the copy: on 5 March 2024 it would be Vygr2024_03_05.mdb.
    const QString copy =
        folder.filePath(u"Vygr%1.mdb"_s.arg(QDate::currentDate().toString(u"yyyy_MM_dd"_s)));
    QVERIFY(QFileInfo::exists(copy));
    QVERIFY2(p.prompter.notices.last().contains(copy), qPrintable(p.prompter.notices.last()));

    // the copy changed elsewhere, then loaded: the login is asked again
    {
        // The changed period is the mark that tells the copy from the database in use: 04.2024
        // against 03.2024. The block ends the life of this handle before the load begins.
        auto other = Connection::openSqlite(copy);
        other->execute(u"update Service set PERIOD=\"04.2024\""_s);
    }
    action(p, "ImportDatabaseAction")->trigger();
    params->run(); // nothing chosen yet
    QVERIFY(p.prompter.notices.last().contains(u"Найти"_s));
    // Stands in for the file dialog, which a test cannot operate. The lambda holds a reference to
    // copy, which lives until the end of the test.
    params->chooseImportFile = [&] { return copy; };
    QTest::mouseClick(p.find<QPushButton>(params, "FindImportFileButton"), Qt::LeftButton);
    p.prompter.answers = {false};
    params->run();
    QVERIFY(params->isVisible()); // Нет changes nothing
    QCOMPARE(p.app.state.periodText(), u"03.2024"_s);
    p.prompter.answers = {true};
    params->run();
    QVERIFY2(p.prompter.errors.isEmpty(), qPrintable(p.prompter.errors.join(u'\n')));
    QCOMPARE(p.app.state.periodText(), u"04.2024"_s);
    QCOMPARE(p.find<QLabel>(p.main(), "PeriodPanel")->text(), u"Период расчета 04.2024"_s);
    // The login is asked in the multi-panel window. Entering as another user shows that both the
    // user and the rights are taken anew from the loaded database.
    QVERIFY(p.windows->multiPanel->isVisible());
    QTest::keyClicks(p.passwordEdit(), u"0000"_s);
    QTest::keyClick(p.passwordEdit(), Qt::Key_Return);
    QCOMPARE(p.app.CurrentUserId, 2);
    QVERIFY(!action(p, "SettingsAction")->isEnabled()); // the operator's rights now
    QVERIFY(!p.ended);
}

void TestAdminWindows::aboutPanel() {
    Program p;
    QVERIFY(p.login(u"0000"_s));
    action(p, "AboutAction")->trigger();
    MultiPanelWindow* window = p.windows->multiPanel;
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"О программе"_s);
    QCOMPARE(p.find<QLabel>(window, "AboutName")->text(), u"Тервала"_s);
    QCOMPARE(p.find<QLabel>(window, "AboutVersion")->text(), AboutPanel::version());
    // Two empty strings would also compare equal above, so the version is checked to hold
    // something.
    QVERIFY(!AboutPanel::version().isEmpty());
    QCOMPARE(window->size(), window->aboutPanel()->size());
    QTest::mouseClick(p.find<QPushButton>(window, "AboutOk"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    // isHidden is true for a panel hidden itself, while isVisible would be false merely because
    // its window is closed. The window is shared, so a panel left showing could turn up under the
    // next command.
    QVERIFY(window->aboutPanel()->isHidden());
}

// Supplies main with a QApplication and runs the slots. The class is declared in a source file, so
// its moc output is included below.
QTEST_MAIN(TestAdminWindows)
#include "tst_adminwindows.moc"
