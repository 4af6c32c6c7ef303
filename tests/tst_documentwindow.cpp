#include "admin/settings.h"
#include "common/cp1251.h"
#include "documents/documentjournal.h"
#include "programfixture.h"
#include "reports/workbook.h"
#include "subscribers/meters.h"
#include "ui/documents/documentpanels.h"
#include "ui/documents/journalwindow.h"
#include "ui/documents/readingswindow.h"
#include "ui/documents/registrywindows.h"
#include "ui/main/noticepanel.h"
#include "ui/reports/listswindow.h"
#include "ui/reports/reportparamswindow.h"
#include "ui/reports/reportwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

// The three documents entered through the document window's own controls, on the small office
// (period 03.2024: subscribers 101 and 103 are selected, 102 is excluded).
class TestDocumentWindow : public QObject {
    Q_OBJECT
private slots:
    void chargeThroughTheWindow();
    void paymentThroughTheWindow();
    void correctionThroughTheWindow();
    void journalOpensFindsAndDeletes();
    void monthTransitionFromTheMenu();
    void registersFromTheParametersWindow();
    void debtorListFromTheMenu();
    void benefitListAndItsExport();
    void manualQueryFromTheMenu();
    void noticesFromTheMenu();
    void receiptsFromTheMenu();
    void registryAndItsUnidentifiedPayment();
    void readingsOfTheMonth();

private:
    // A new document of the command, dated, with every subscriber selected.
    DocumentWindow* open(Program& p, const char* action, QDate date) {
        p.main()->findChild<QAction*>(QLatin1String(action))->trigger();
        DocumentWindow* d = p.documents();
        (void)QTest::qWaitForWindowActive(d); // for the focus checks
        p.find<QDateEdit>(d, "DatePicker")->setDate(date);
        QTest::mouseClick(p.find<QPushButton>(d, "SelectButton"), Qt::LeftButton);
        return d;
    }
    // The main list as the clerk sees it after selecting everybody: its captions and its rows'
    // first cells.
    static QStringList selectEverybody(Program& p) {
        p.main()->findChild<QAction*>(u"FindClientsAction"_s)->trigger();
        QTest::mouseClick(p.find<QPushButton>(p.documents(), "SelectButton"), Qt::LeftButton);
        return mainList(p);
    }
    static QStringList mainList(Program& p) {
        const QAbstractItemModel* m = p.find<QTableView>(p.main(), "DBGrid1")->model();
        QStringList shown;
        for (int c = 0; c < m->columnCount(); ++c)
            shown << m->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < m->rowCount(); ++r)
            shown << m->index(r, 0).data().toString();
        return shown;
    }
    // Enter on the grid's first row adds it as a line.
    void addFirstRow(DocumentWindow* d) {
        d->selectionGrid()->selectRow(0);
        QTest::keyClick(d->selectionGrid(), Qt::Key_Return);
    }
};

void TestDocumentWindow::chargeThroughTheWindow() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.db.db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (1, \"45,5\")"_s);
    const QStringList list = selectEverybody(p);
    QVERIFY(list.size() > 5);
    DocumentWindow* d = open(p, "ChargeAction", QDate(2024, 3, 15));
    QCOMPARE(p.find<QLabel>(d, "TypeLabel")->text(), u"Документ начисления №"_s);
    QCOMPARE(p.find<QPushButton>(d, "SaveButton")->text(), u"Начисление"_s);
    QCOMPARE(d->selectionGrid()->model()->rowCount(), 3);
    // nothing ticked: nothing written, the window stays
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.notices.size(), 1);
    QVERIFY(d->isVisible());
    p.find<QCheckBox>(d, "ServiceCheck1")->setChecked(true);
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(p.db.rows(u"select CLIENT, NACH from Nachisl1 order by CLIENT"_s),
             (QStringList{u"1|136,5"_s, u"3|0"_s}));
    QCOMPARE(p.db.scalar(u"select NOMDOK from Dokum"_s), u"1"_s);
    QCOMPARE(p.prompter.notices.last(),
             u"Документ начисления № 1 сохранен: записано строк 2, сумма документа 136,50."_s);
    // the main list keeps its own selection and columns (the document's selection is its own)
    QCOMPARE(mainList(p), list);

    // charged again in the month: every subscriber has his line, the clerk is told, nothing
    // asked or written
    d = open(p, "ChargeAction", QDate(2024, 3, 20));
    p.find<QCheckBox>(d, "ServiceCheck1")->setChecked(true);
    const qsizetype questions = p.prompter.asked.size();
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.asked.size(), questions);
    QVERIFY2(p.prompter.notices.last().contains(u"все выбранные абоненты уже начислены"_s),
             qPrintable(p.prompter.notices.last()));
    QVERIFY(d->isVisible());
    QCOMPARE(p.db.scalar(u"select count(*) from Nachisl1"_s), u"2"_s);

    // a subscriber without his line: asked first, naming the document and the counts
    p.db.db().execute(u"delete * from Nachisl1 where CLIENT=1"_s);
    p.prompter.answers = {false};
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QVERIFY2(p.prompter.asked.last().contains(u"документ № 1 от 15.03.2024"_s) &&
                 p.prompter.asked.last().contains(u"добавится строк 1, пропущено абонентов, уже "
                                                  u"начисленных за период, 1"_s),
             qPrintable(p.prompter.asked.last()));
    QVERIFY(d->isVisible());
    QCOMPARE(p.db.scalar(u"select count(*) from Nachisl1"_s), u"1"_s);
    p.prompter.answers = {true};
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    // the line went into document № 1, and the notice says so
    QCOMPARE(p.db.rows(u"select CLIENT, DOK from Nachisl1 order by CLIENT"_s),
             (QStringList{u"1|1"_s, u"3|1"_s}));
    QCOMPARE(p.prompter.notices.last(),
             u"Документ начисления № 1 сохранен: записано строк 1, сумма документа 136,50.\n"
             u"Услуга «Холодное водоснабжение»: пропущено абонентов, уже начисленных за 03.2024, — "
             u"1."_s);
}

void TestDocumentWindow::paymentThroughTheWindow() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    const QStringList list = selectEverybody(p);
    DocumentWindow* d = open(p, "PaymentAction", QDate(2024, 2, 28));
    auto* panel = d->paymentPanel();
    QCOMPARE(p.find<QLabel>(panel, "TotalLabel")->text(), u"0"_s); // as every amount, no point
    // Escape right after adding takes the line back
    addFirstRow(d);
    QVERIFY(panel->isVisible());
    QTest::keyClick(panel->amountBox(), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    QVERIFY(panel->lines().empty());

    addFirstRow(d);
    QVERIFY(panel->isVisible());
    const QString account = panel->lines().front().account;
    QTest::keyClicks(panel->amountBox(), u"100.5"_s); // a point is typed as a comma
    QTest::keyClick(panel->amountBox(), Qt::Key_Return);
    auto* method = p.find<QComboBox>(panel, "MethodBox");
    QTRY_VERIFY(method->hasFocus());
    method->setCurrentIndex(1);
    p.find<QLineEdit>(panel, "ReceiptEdit")->setText(u"К\"7"_s);
    p.find<QComboBox>(panel, "PaymentServiceBox")->setCurrentIndex(0);
    p.find<QToolButton>(panel, "EnterButton")->click();
    QCOMPARE(p.find<QLabel>(panel, "TotalLabel")->text(), u"100,5"_s);
    // closing with the line not saved asks first; «Нет» keeps the window and the line
    p.prompter.answers << false;
    d->close();
    QVERIFY(d->isVisible());
    QVERIFY2(p.prompter.asked.last().contains(u"несохраненные строки (1)"_s),
             qPrintable(p.prompter.asked.last()));
    QCOMPARE(panel->lines().size(), size_t(1));
    // «Выход» asks about the unsaved lines before anything closes; «Нет» keeps the program as it
    // was, the main window and the document with its line
    p.prompter.answers << false;
    p.main()->close();
    QVERIFY2(p.prompter.asked.last().contains(u"несохраненные строки (1)"_s),
             qPrintable(p.prompter.asked.last()));
    QVERIFY(p.main()->isVisible() && d->isVisible() && !p.ended);
    QCOMPARE(panel->lines().size(), size_t(1));
    // dated in February: the payers' balances are recalculated when the operator agrees; the
    // saved document's window closes without asking
    p.prompter.answers << true;
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(p.prompter.asked.size(), 3);
    const QString idc = p.db.scalar(u"select IDC from Client where LS=\"%1\""_s.arg(account));
    QCOMPARE(p.db.rows(u"select CLIENT, SPOSOB, OPLATA, PERIOD, KVITANS from Oplata1"_s),
             QStringList{idc + u"|2|100,5|02.2024|К\"7"_s});
    QCOMPARE(p.db.scalar(u"select SUMMA from Dolg1 where CLIENT=%1"_s.arg(idc)), u"-100,5"_s);
    QCOMPARE(mainList(p), list);
    // the main window's status line says what was saved
    QVERIFY2(
        p.main()->statusBar()->currentMessage().startsWith(u"Сохранено: оплата № 1 от "_s) &&
            p.main()->statusBar()->currentMessage().endsWith(u", строк 1 на сумму 100,50 руб."_s),
        qPrintable(p.main()->statusBar()->currentMessage()));

    // loaded back and saved again: the same document
    const int id = p.db.scalar(u"select IDDOK from Dokum"_s).toInt();
    d->loadDocument(id);
    QVERIFY(panel->isVisible());
    QCOMPARE(p.find<QTableWidget>(panel, "PaymentList")->rowCount(), 1);
    QCOMPARE(p.find<QLineEdit>(d, "NumberEdit")->text(), u"1"_s);
    p.prompter.answers << false;
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QCOMPARE(p.db.rows(u"select IDDOK, NOMDOK, SUMMA from Dokum"_s),
             QStringList{QString::number(id) + u"|1|100,5"_s});
    QCOMPARE(p.db.scalar(u"select count(*) from Oplata1"_s), u"1"_s);
}

void TestDocumentWindow::correctionThroughTheWindow() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    const QStringList shown = selectEverybody(p);
    DocumentWindow* d = open(p, "CorrectionAction", QDate(2024, 3, 20));
    auto* panel = d->correctionPanel();
    addFirstRow(d);
    QVERIFY(panel->isVisible());
    QLineEdit* value = panel->valueBox();
    QCOMPARE(value->text(), u"0"_s);
    // a residents' count takes digits only
    p.find<QRadioButton>(panel, "KindButton3")->click();
    QTest::keyClicks(value, u"2a,-"_s);
    QCOMPARE(value->text(), u"2"_s);
    // a fixed amount: "-" toggles the sign, a point gives the comma
    p.find<QRadioButton>(panel, "KindButton2")->click();
    value->clear();
    QTest::keyClicks(value, u"0150.50-"_s);
    QCOMPARE(value->text(), u"-0150,50"_s);
    QTest::mouseClick(p.find<QPushButton>(panel, "StoreLineButton"), Qt::LeftButton);
    auto* list = p.find<QTableWidget>(panel, "CorrectionList");
    QCOMPARE(list->item(0, 3)->text(), u"Сумма"_s);
    QCOMPARE(list->item(0, 6)->text(), u"-150,5"_s); // the number, not the keys typed
    // no service chosen: refused, nothing written
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QVERIFY(d->isVisible());
    QCOMPARE(p.db.scalar(u"select count(*) from Dokum"_s), u"0"_s);
    p.find<QComboBox>(panel, "CorrectionServiceBox")->setCurrentIndex(1);
    QTest::mouseClick(p.find<QPushButton>(d, "SaveButton"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(p.db.rows(u"select KORR, NACH, KON, SPOSOB from Korrekt2"_s),
             QStringList{u"-150,5|20.03.2024|20.03.2024|2"_s});
    QCOMPARE(mainList(p), shown);
}

void TestDocumentWindow::journalOpensFindsAndDeletes() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    const PaymentLine l = enteredPayment(1, u"101"_s, 1, Money::fromInteger(5), 1, u"R-9"_s);
    DocumentHeader h;
    h.number = u"4"_s;
    h.date = QDate(2024, 3, 15);
    p.app.CurrentUserId = 1;
    const int doc = pay(p.app, {h, {l}}).docId;
    p.main()->findChild<QAction*>(u"JournalAction"_s)->trigger();
    JournalWindow* j = p.windows->journal;
    QVERIFY(j->isVisible());
    // on the current month, with the type's name drawn
    QCOMPARE(j->tree()->currentItem()->text(0), u"03.2024"_s);
    QCOMPARE(j->windowTitle(), u"03.2024"_s);
    QCOMPARE(j->list()->model()->rowCount(), 1);
    const QModelIndex type = j->list()->model()->index(0, 0);
    QCOMPARE(static_cast<QStyledItemDelegate*>(j->list()->itemDelegateForColumn(0))
                 ->displayText(type.data(), QLocale()),
             u"Оплата"_s);
    QCOMPARE(j->currentDocId(), doc);
    // the receipt opens its payment document
    p.find<QLineEdit>(j, "ReceiptSearchEdit")->setText(u"R-9"_s);
    j->searchReceipt();
    QVERIFY(p.documents()->isVisible());
    QCOMPARE(p.documents()->currentDocId(), doc);
    // while it is open, the journal opens nothing else
    j->openCurrent();
    QCOMPARE(p.prompter.notices.last(), u"У Вас уже открыт документ! Решите что делать с ним!"_s);
    p.documents()->close();
    // deletion asks naming the document and its sum; "Нет" keeps it
    p.prompter.answers << false;
    j->deleteCurrent();
    QCOMPARE(p.prompter.asked.last(), u"ВНИМАНИЕ!!!|"_s + DocJournalText::DeleteQuestion +
                                          u"\n\nоплата № 4 от 15.03.2024 на сумму 5,00 руб."_s);
    QCOMPARE(p.db.scalar(u"select count(*) from Dokum"_s), u"1"_s);
    // and the journal comes back on the current month
    p.prompter.answers << true;
    j->deleteCurrent();
    QCOMPARE(p.db.scalar(u"select count(*) from Dokum"_s), u"0"_s);
    QCOMPARE(j->list()->model()->rowCount(), 0);
    QCOMPARE(j->tree()->topLevelItem(0)->childCount(), 0);

    // a document of a closed month asks a second time; "Нет" there keeps it too
    h.date = QDate(2024, 2, 20);
    const int february = pay(p.app, {h, {l}}).docId;
    const size_t asked = p.prompter.asked.size();
    p.prompter.answers << true << false;
    QVERIFY(deletionQuestion(p.app, february)->closedMonth);
    j->askAndDelete(february);
    QCOMPARE(p.prompter.asked.size(), asked + 2);
    QCOMPARE(p.prompter.asked.last(), u"ВНИМАНИЕ!!!|"_s + ClosedMonthQuestion);
    QCOMPARE(p.db.scalar(u"select count(*) from Dokum"_s), u"1"_s);
}

void TestDocumentWindow::monthTransitionFromTheMenu() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.prompter.answers << true << true; // archive, then the transition
    p.main()->findChild<QAction*>(u"MonthTransitionAction"_s)->trigger();
    QCOMPARE(p.prompter.asked.size(), 2);
    QCOMPARE(p.app.state.periodText(), u"04.2024"_s);
    QVERIFY(
        p.prompter.notices.contains(u"Переход на новый месяц выполнен: открыт период 04.2024."_s));
    QCOMPARE(p.find<QLabel>(p.main(), "PeriodPanel")->text(), u"Период расчета 04.2024"_s);
    QCOMPARE(p.db.scalar(u"select PERIOD from Service where IDS=2"_s), u"04.2024"_s);
    const QString monthArchive =
        p.db.dir.filePath(u"arhiv_%1.zip"_s.arg(QDate::currentDate().toString(u"yyyy_MM_dd"_s)));
    QVERIFY(QFileInfo::exists(monthArchive));
    // an archive by hand the same day keeps the month's and says where it went
    p.prompter.answers << true;
    p.main()->findChild<QAction*>(u"ArchiveAction"_s)->trigger();
    const QString written = p.prompter.notices.last().section(u": "_s, 1);
    QVERIFY2(p.prompter.notices.last().startsWith(u"Архив базы записан: "_s) &&
                 written != monthArchive && QFileInfo::exists(written),
             qPrintable(p.prompter.notices.last()));
    QVERIFY(QFileInfo::exists(monthArchive));
    const auto* operations = p.main()->findChild<QMenu*>(u"OperationsMenu"_s);
    QVERIFY(operations->menuAction()->isEnabled());
    // answering no changes nothing
    p.prompter.answers << false << false;
    p.main()->findChild<QAction*>(u"MonthTransitionAction"_s)->trigger();
    QCOMPARE(p.app.state.periodText(), u"04.2024"_s);
}

void TestDocumentWindow::registersFromTheParametersWindow() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    auto* params = p.windows->reportParams;
    // the charge register without a layout says what to choose
    p.main()->findChild<QAction*>(u"ChargeRegisterAction"_s)->trigger();
    QVERIFY(params->isVisible());
    QCOMPARE(p.find<QLabel>(params, "ChargePeriodLabel")->text(), u"03.2024"_s);
    QVERIFY(!p.find<QWidget>(params, "DayPanel")->isVisible());
    QTest::mouseClick(p.find<QPushButton>(params, "OkButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.notices.size(), 1);
    QVERIFY(!p.windows->report->isVisible());
    p.find<QToolButton>(params, "PeriodBack")->click();
    QCOMPARE(p.find<QLabel>(params, "ChargePeriodLabel")->text(), u"02.2024"_s);
    p.find<QRadioButton>(params, "ByStreetRadio")->setChecked(true);
    // Enter is «О К»
    QTest::keyClick(p.find<QRadioButton>(params, "ByStreetRadio"), Qt::Key_Return);
    QVERIFY(p.windows->report->isVisible());
    QCOMPARE(p.windows->report->table().text(0, 0), u"Отчет по начислению за  02.2024"_s);
    // another register replaces the panel; OK with nothing chosen takes every method
    p.main()->findChild<QAction*>(u"DayRegisterAction"_s)->trigger();
    QVERIFY(p.find<QWidget>(params, "DayPanel")->isVisible());
    QVERIFY(!p.find<QWidget>(params, "ChargePanel")->isVisible());
    QTest::mouseClick(p.find<QPushButton>(params, "OkButton"), Qt::LeftButton);
    QVERIFY(p.find<QCheckBox>(params, "DayAllMethods")->isChecked());
    QVERIFY(p.find<QCheckBox>(params, "DayAllDocuments")->isChecked());
    QVERIFY(p.windows->report->table().text(0, 0).startsWith(u"Реестр поступивших платежей за "_s));
    // the payment registers' subscriber filter
    p.main()->findChild<QAction*>(u"PeriodRegisterAction"_s)->trigger();
    QTest::mouseClick(p.find<QPushButton>(params, "PaymentFilterButton"), Qt::LeftButton);
    QCOMPARE(p.documents()->windowTitle(), u"Отбор абонентов для реестра оплат"_s);
    p.find<QLineEdit>(p.documents(), "AccountEdit")->setText(u"103"_s);
    p.documents()->select();
    QVERIFY(!p.documents()->isVisible());
    QVERIFY(params->windowTitle().endsWith(u"  (Произведена фильтрация абонентов)"_s));
    QVERIFY(p.windows->selection.ReportClientFilter.contains(u"103"_s));

    // penalties: without an account the list of everybody, with one his statement, a wrong one
    // refused naming it
    p.main()->findChild<QAction*>(u"PenaltiesAction"_s)->trigger();
    QVERIFY(p.find<QWidget>(params, "PenaltiesPanel")->isVisible());
    QVERIFY(!p.find<QWidget>(params, "ChargePanel")->isVisible());
    QCOMPARE(p.find<QDateEdit>(params, "PenaltyDatePicker")->date(), QDate::currentDate());
    QTest::mouseClick(p.find<QPushButton>(params, "OkButton"), Qt::LeftButton);
    // today is more than two months after the last key rate shipped: said above the heading
    QCOMPARE(p.windows->report->table().text(1, 2), u"ФИО"_s);
    p.find<QLineEdit>(params, "PenaltyAccountEdit")->setText(u"103"_s);
    QTest::mouseClick(p.find<QPushButton>(params, "OkButton"), Qt::LeftButton);
    QCOMPARE(p.windows->report->table().title, ReportTitle::Penalty);
    QVERIFY(p.windows->report->table().text(0, 2).startsWith(u"Лицевой счет: 103"_s));
    p.find<QLineEdit>(params, "PenaltyAccountEdit")->setText(u"999"_s);
    const qsizetype errors = p.prompter.errors.size();
    p.prompter.expectedErrors = int(errors) + 1;
    QTest::mouseClick(p.find<QPushButton>(params, "OkButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.errors.size(), errors + 1);
    QVERIFY(p.prompter.errors.last().contains(u"«999»"_s));
}

void TestDocumentWindow::debtorListFromTheMenu() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.main()->findChild<QAction*>(u"DebtorsAction"_s)->trigger();
    DocumentWindow* d = p.documents();
    QCOMPARE(d->windowTitle(), u"Отбор списка должников"_s);
    QVERIFY(p.find<QWidget>(d, "LimitStrip")->isVisible());
    QVERIFY(!p.find<QWidget>(d, "AreaStrip")->isVisible());
    // digits, a minus toggled in front, one decimal point
    QTest::keyClicks(d->limitBox(), u"1,5.x-"_s);
    QCOMPARE(d->limitBox()->text(), u"-1.5"_s);
    QTest::keyClicks(d->limitBox(), u"-"_s);
    QCOMPARE(d->limitBox()->text(), u"1.5"_s);
    QTest::mouseClick(p.find<QPushButton>(d, "SelectButton"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QVERIFY(p.windows->report->isVisible());
    QCOMPARE(p.windows->report->table().text(0, 0),
             u"Список абонентов, за 03.2024, чей долг превышает 1.5 руб."_s);
    // the subscriber 101 owes 136,5 of water (a balance of the small office)
    QCOMPARE(p.windows->report->table().text(2, 3), u"101"_s);

    // the form put up in a building: the flat and the sum, no account; Esc closes the selection
    p.main()->findChild<QAction*>(u"DebtorsAction"_s)->trigger();
    QVERIFY(d->isVisible());
    QTest::keyClick(d->limitBox(), Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    p.main()->findChild<QAction*>(u"DebtorsAction"_s)->trigger();
    p.find<QCheckBox>(d, "PostedListBox")->setChecked(true);
    QTest::mouseClick(p.find<QPushButton>(d, "SelectButton"), Qt::LeftButton);
    const ReportTable& board = p.windows->report->table();
    QCOMPARE(board.text(0, 0),
             u"Задолженность за жилищно-коммунальные услуги на 03.2024 свыше 0 руб."_s);
    QCOMPARE(board.text(3, 2), u"Долг, руб."_s);
    for (int r = 3; r < board.rowCount(); ++r)
        for (int c = 0; c < board.columnCount(); ++c)
            QVERIFY(board.text(c, r) != u"101"_s);
}

void TestDocumentWindow::benefitListAndItsExport() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    Connection& db = p.db.db();
    db.execute(u"delete from LgtSpr"_s);
    db.execute(u"insert into LgtSpr (IDLG, NAME, PROC, TIPLG, ZAGOL) values (7, \"Ветеран\", 50, "
               u"1, \"Ветераны\")"_s);
    db.execute(u"insert into LgtSpr (IDLG, NAME, PROC, TIPLG, ZAGOL) values (3, \"Многодетная "
               u"семья\", 30, 2, \"Многодетные\")"_s);
    db.execute(u"insert into Tarif1 (CLIENT, TARIF) values (1, 40)"_s);
    for (int kind : {7, 3})
        db.execute(u"insert into Lgoty (IDL, CLIENT, LGOTA, PRCNT, FIO_LG, KOL_LG, DATA_NACH, "
                   u"DATA_OKON) values (%1, 1, %1, 50, \"Льготник %1\", 1, \"01.01.2024\", "
                   u"\"31.12.2024\")"_s.arg(kind));
    p.main()->findChild<QAction*>(u"BenefitsAction"_s)->trigger();
    DocumentWindow* d = p.documents();
    QCOMPARE(d->windowTitle(), u"Отбор списка льготников"_s);
    QVERIFY(p.find<QWidget>(d, "BenefitStrip")->isVisible());
    QVERIFY(!p.find<QWidget>(d, "LimitStrip")->isVisible());
    // the period picker steps over the year's end
    QCOMPARE(d->benefitPeriod()->text(), u"03.2024"_s);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(p.find<QToolButton>(d, "BenefitPeriodBack"), Qt::LeftButton);
    QCOMPARE(d->benefitPeriod()->text(), u"12.2023"_s);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(p.find<QToolButton>(d, "BenefitPeriodForward"), Qt::LeftButton);
    // the second kind in the list is chosen by its own id
    QCOMPARE(d->benefitCategory()->count(), 3);
    d->benefitCategory()->setCurrentIndex(2);
    QTest::mouseClick(p.find<QPushButton>(d, "SelectButton"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    ListsWindow* lists = p.windows->lists;
    QVERIFY(lists->isVisible());
    QVERIFY(lists->listGrid()->isVisible());
    QCOMPARE(lists->rows().rowCount, 1);
    QCOMPARE(lists->rows().at(0, 0).toText(), u"Льготник 3"_s);
    // "->" writes a lasting workbook from the pattern beside the database and opens it
    Workbook::writePlainPatterns(p.db.dir.path());
    QString opened;
    lists->openWorkbook = [&](const QString& path) {
        opened = path;
        return true;
    };
    QTest::mouseClick(p.find<QPushButton>(lists, "ExportListButton"), Qt::LeftButton);
    QVERIFY(QFile::exists(opened));
    QVERIFY(QFileInfo(opened).fileName().startsWith(u"Список льготников "_s));
    QVERIFY(
        p.find<QLabel>(lists, "ExportPathLabel")->text().contains(QFileInfo(opened).fileName()));
    // no spreadsheet program: the operator is told where the book is
    lists->openWorkbook = [](const QString&) { return false; };
    QTest::mouseClick(p.find<QPushButton>(lists, "ExportListButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.warnings.size() + p.prompter.notices.size(), 1);
}

void TestDocumentWindow::manualQueryFromTheMenu() {
    Program p;
    QVERIFY(p.login(u"0000"_s)); // an operator
    p.main()->findChild<QAction*>(u"ManualQueryAction"_s)->trigger();
    ListsWindow* lists = p.windows->lists;
    QVERIFY(lists->queryGrid()->isVisible());
    QVERIFY(!lists->listGrid()->isVisible());
    lists->queryText()->setPlainText(u"select LS, FIO from Client order by LS"_s);
    QTest::mouseClick(p.find<QPushButton>(lists, "RunQueryButton"), Qt::LeftButton);
    QCOMPARE(lists->queryGrid()->model()->rowCount(), 4);
    // refused below the administrator: the text stays for mending, the rows stay
    p.prompter.expectedErrors = 2;
    for (const QString& text : {u"delete from Client"_s, u"select PASS from Users"_s}) {
        lists->queryText()->setPlainText(text);
        QTest::mouseClick(p.find<QPushButton>(lists, "RunQueryButton"), Qt::LeftButton);
        QCOMPARE(lists->queryText()->toPlainText(), text);
    }
    QCOMPARE(p.prompter.errors.size(), 2);
    QCOMPARE(lists->queryGrid()->model()->rowCount(), 4);
    QCOMPARE(p.db.scalar(u"select count(*) from Client"_s), u"4"_s);
    // the command opens the panel with an empty text
    p.main()->findChild<QAction*>(u"ManualQueryAction"_s)->trigger();
    QVERIFY(lists->queryText()->toPlainText().isEmpty());
}

void TestDocumentWindow::noticesFromTheMenu() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    p.db.db().execute(u"update Dolg1 set SUMMA = 150 where CLIENT = 1"_s);
    p.prompter.answers << false << true;
    QAction* notices = p.main()->findChild<QAction*>(u"NoticesAction"_s);
    notices->trigger(); // "Нет"
    NoticePanel* panel = p.main()->noticePanel();
    QVERIFY(!panel->isVisible());
    notices->trigger();
    QCOMPARE(p.prompter.asked.last(),
             u"ВНИМАНИЕ!!!|Вы уверены, что хотите создать пачку уведомлений?"_s);
    QVERIFY(panel->isVisible());
    QCOMPARE(p.documents()->windowTitle(), u"Отбор абонентов"_s);
    QTest::mouseClick(p.find<QPushButton>(p.documents(), "SelectButton"), Qt::LeftButton);
    // a minimum that is no sum above 0 is refused and the panel stays
    panel->minimumBox()->setText(u"0"_s);
    QTest::mouseClick(p.find<QPushButton>(panel, "NoticeOkButton"), Qt::LeftButton);
    QVERIFY(panel->isVisible());
    QCOMPARE(p.prompter.warnings.size() + p.prompter.notices.size(), 1);
    panel->minimumBox()->setText(u"100"_s);
    QTest::mouseClick(p.find<QPushButton>(panel, "NoticeOkButton"), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QVERIFY(p.windows->report->isVisible());
    QCOMPARE(p.windows->report->table().title, u"Уведомление"_s);
    QCOMPARE(p.windows->report->table().text(2, 2), u"101"_s);
}

// The receipts of the main window's selection into a PDF file: refused while the payee's
// requisites are missing, then written with the count said.
void TestDocumentWindow::receiptsFromTheMenu() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    for (int client : {1, 3})
        p.db.db().execute(
            u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) "
            u"values (%1, 1, %1, \"03.2024\", \"100\", \"0\", \"100\", 1)"_s.arg(client));
    auto* params = p.windows->reportParams;
    p.main()->findChild<QAction*>(u"ReceiptsAction"_s)->trigger();
    QVERIFY(p.find<QWidget>(params, "ReceiptsPanel")->isVisible());
    QVERIFY(!p.find<QWidget>(params, "ChargePanel")->isVisible());
    QCOMPARE(p.find<QLabel>(params, "ReceiptPeriodLabel")->text(), u"03.2024"_s);
    p.find<QRadioButton>(params, "ReceiptsPdfRadio")->setChecked(true);
    p.find<QRadioButton>(params, "TwoPerPageRadio")->setChecked(true);
    const QString pdf = p.db.dir.filePath(u"Квитанции.pdf"_s);
    params->chooseReceiptsFile = [&] { return pdf; };
    p.prompter.expectedErrors = 1;
    QTest::mouseClick(p.find<QPushButton>(params, "OkButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.errors.size(), 1);
    QVERIFY2(p.prompter.errors[0].contains(u"не заполнен реквизит"_s),
             qPrintable(p.prompter.errors[0]));
    QVERIFY(!QFile::exists(pdf));

    for (const auto& [name, value] : payeeRequisites())
        Settings::setRequisite(p.app, name, value);
    QTest::mouseClick(p.find<QPushButton>(params, "OkButton"), Qt::LeftButton);
    QVERIFY2(p.prompter.notices.value(p.prompter.notices.size() - 1).startsWith(u"Квитанций: 2."_s),
             qPrintable(p.prompter.notices.join(u"; "_s)));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");

    // a file per street into a folder: subscriber 1 on a street of Невель, 3 in the city
    auto* files = p.find<QComboBox>(params, "ReceiptFilesBox");
    QVERIFY(files->isEnabled());
    files->setCurrentIndex(2);
    const QString folder = p.db.dir.filePath(u"по улицам"_s);
    params->chooseReceiptsFile = [&] { return folder; };
    QTest::mouseClick(p.find<QPushButton>(params, "OkButton"), Qt::LeftButton);
    QVERIFY2(p.prompter.notices.last().startsWith(u"Квитанций: 2. Записаны в файлы (2)"_s),
             qPrintable(p.prompter.notices.last()));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
}

// A bank registry through the window: its report in the report window, the same file refused,
// and the payment of an unknown account given to a subscriber in "Неопознанные платежи".
void TestDocumentWindow::registryAndItsUnidentifiedPayment() {
    Program p;
    QVERIFY(p.login(u"secret"_s));
    const QString path = p.db.dir.filePath(u"r.txt"_s);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Cp1251::encode(
            u"15-03-2024;10-00-00;8630;1;7;501;101;Иванов;Невель;0324;50,00;50,00;0,00\r\n"
            u"15-03-2024;10-05-00;8630;1;7;502;999;Кто-то;;0324;20,00;20,00;0,00\r\n"
            u"=2;70,00;70,00;0,00;17;16-03-2024\r\n"_s));
    }
    p.main()->findChild<QAction*>(u"RegistryImportAction"_s)->trigger();
    auto* import = p.main()->findChild<RegistryImportWindow*>();
    QVERIFY(import && import->isVisible());
    auto* format = p.find<QComboBox>(import, "RegistryFormatBox");
    QVERIFY(format->currentText().startsWith(u"sber"_s));
    import->chooseFile = [&] { return path;
};
QTest::mouseClick(p.find<QPushButton>(import, "RegistryFindButton"), Qt::LeftButton);
QTest::mouseClick(p.find<QPushButton>(import, "RegistryLoadButton"), Qt::LeftButton);
QVERIFY(p.prompter.errors.isEmpty());
QVERIFY(p.windows->report->isVisible());
QCOMPARE(p.windows->report->table().text(1, 0), u"r.txt"_s);
QCOMPARE(p.windows->report->table().text(1, 5), u"платежей 1 на сумму 20,00"_s);
QVERIFY(!import->isVisible());

// the same file again: refused, said why
p.main()->findChild<QAction*>(u"RegistryImportAction"_s)->trigger();
import->setFile(path);
p.prompter.expectedErrors = 1;
QTest::mouseClick(p.find<QPushButton>(import, "RegistryLoadButton"), Qt::LeftButton);
QCOMPARE(p.prompter.errors.size(), 1);
QVERIFY(p.prompter.errors[0].contains(u"этот файл уже загружен"_s));
import->close();

p.main()->findChild<QAction*>(u"UnidentifiedAction"_s)->trigger();
auto* unknown = p.main() -> findChild<UnidentifiedWindow*>();
QVERIFY(unknown && unknown->isVisible());
QCOMPARE(unknown->grid()->rowCount(), 1);
auto* account = p.find<QLineEdit>(unknown, "UnidentifiedAccountEdit");
QCOMPARE(account->text(), u"999"_s);
account->setText(u"103"_s);
p.prompter.answers << true;
QTest::mouseClick(p.find<QPushButton>(unknown, "UnidentifiedAssignButton"), Qt::LeftButton);
QCOMPARE(unknown->grid()->rowCount(), 0);
QVERIFY(p.prompter.asked.last().contains(u"абоненту О\"Нил Джон, лицевой счет 103?"_s));
QVERIFY2(p.prompter.notices.last().startsWith(u"Платеж отнесен абоненту О\"Нил Джон (л/с 103)"_s),
         qPrintable(p.prompter.notices.last()));
QCOMPARE(p.db.scalar(u"select sum(OPLATA) from Oplata1 where CLIENT=3"_s), u"20"_s);
}

// The clerk's month of readings: the selection's meters, a file loaded, a reading typed in the
// grid and taken with Enter (a lower one refused and kept for correction), the month's list.
void TestDocumentWindow::readingsOfTheMonth() {
    Program p;
    p.db.db().execute(u"update Uslugi set OSNOVA=\"SCHET\" where IDUSL=1"_s);
    const int a = Meters::save(
        p.db.app, {0, 1, 1, u"A"_s, u"кухня"_s, QDate(2024, 1, 10), *Money::parse(u"100"_s)});
    Meters::save(p.db.app, {0, 3, 1, u"D"_s, {}, QDate(2024, 1, 10), Money()});
    QVERIFY(p.login(u"secret"_s));
    selectEverybody(p);
    p.main()->findChild<QAction*>(u"ReadingsAction"_s)->trigger();
    auto* w = p.main()->findChild<ReadingsWindow*>();
    QVERIFY(w && w->isVisible());
    (void)QTest::qWaitForWindowActive(w);
    w->date()->setDate(QDate(2024, 3, 20));
    QCOMPARE(p.find<QLabel>(w, "ReadingsMonth")->text(), u"— показания за 03.2024"_s);
    QTableWidget* grid = w->grid();
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->item(0, 0)->text() + u' ' + grid->item(0, 3)->text() + u' ' +
                 grid->item(0, 5)->text(),
             u"101 A 100"_s);

    const QString path = p.db.dir.filePath(u"readings.txt"_s);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(u"103\t1\tD\t20.03.2024\t7\n"_s.toUtf8());
    }
    w->chooseFile = [&] { return path; };
    QTest::mouseClick(p.find<QPushButton>(w, "ReadingsLoadButton"), Qt::LeftButton);
    QCOMPARE(p.prompter.notices.last(), u"Принято показаний: 1"_s);
    QCOMPARE(grid->item(1, ReadingsWindow::ReadingColumn)->text() + u' ' +
                 grid->item(1, ReadingsWindow::ReadingColumn + 1)->text(),
             u"7 7"_s);
    QVERIFY(!(grid->item(1, ReadingsWindow::ReadingColumn)->flags() & Qt::ItemIsEditable));

    // typed into the row's cell: the first key opens the editor, Enter takes the reading
    const auto type = [&](int row, const QString& text) {
        grid->setFocus();
        grid->setCurrentCell(row, ReadingsWindow::ReadingColumn);
        QTest::keyClick(grid, text.at(0).toLatin1());
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        QVERIFY(editor);
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20); // a refused reading's cell opens again once the editor has closed
    };
    p.prompter.expectedErrors = 1;
    type(0, u"90"_s);
    QCOMPARE(p.prompter.errors.size(), 1);
    QVERIFY2(p.prompter.errors[0].contains(u"меньше прежнего"_s), qPrintable(p.prompter.errors[0]));
    QCOMPARE(grid->currentRow(), 0);
    QCOMPARE(Meters::readingsOf(p.app.db(), a).size(), size_t(0));
    // opened again for a correction
    QLineEdit* again = nullptr;
    for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            again = e;
    QVERIFY(again);
    QTest::keyClick(again, Qt::Key_Escape);
    QVERIFY(w->isVisible()); // the editor took its Esc: the window stays
    type(0, u"112,5"_s);
    QCOMPARE(Meters::readingsOf(p.app.db(), a).size(), size_t(1));
    QCOMPARE(Meters::readingsOf(p.app.db(), a)[0].source, u"окно"_s);
    QCOMPARE(grid->item(0, ReadingsWindow::ReadingColumn + 1)->text(), u"12,5"_s);
    QCOMPARE(grid->item(0, ReadingsWindow::ReadingColumn + 2)->text(), u"принято 20.03.2024"_s);

    QTest::mouseClick(p.find<QPushButton>(w, "ReadingsListButton"), Qt::LeftButton);
    QCOMPARE(p.windows->report->table().text(0, 0),
             u"Показания счетчиков за 03.2024 (без показания: 0)"_s);
    p.find<QCheckBox>(w, "ReadingsMissingOnly")->setChecked(true);
    QCOMPARE(grid->rowCount(), 0);
    // Esc closes the window
    QTest::keyClick(p.find<QCheckBox>(w, "ReadingsMissingOnly"), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
}

QTEST_MAIN(TestDocumentWindow)
#include "tst_documentwindow.moc"
