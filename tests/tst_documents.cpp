/*
 * Saves charges, corrections and payments into a temporary database and compares the stored rows,
 * as text, with worked amounts. A save takes a header and its lines and returns either the
 * document's id and number or a refusal text; failures of the database arrive as DbError instead.
 * Tests therefore check both the answer and that a refused or failed save left no rows. Later
 * cases build on the same saves: a month closed by another workstation, stale opening balances,
 * loading and saving again, and the journal's filters and deletions. Each case starts from its own
 * fresh office, so ids and numbers begin at 1.
 */
#include "context/startup.h"
#include "db/dberror.h"
#include "db/transaction.h"
#include "documents/charge.h"
#include "documents/correction.h"
#include "documents/documentfiles.h"
#include "documents/documentjournal.h"
#include "documents/payment.h"
#include "documents/selection.h"
#include "period/currentperiod.h"
#include "period/stalebalances.h"
#include "period/transition.h"
#include "reports/debtors.h"
#include "reports/notices.h"
#include "subscribers/address.h"
#include "subscribers/meters.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

// The three documents against the rows they store, on the small office of period 03.2024:
// subscriber 1 (account 101, 3 residents, 54,2 m²), 2 (102, excluded), 3 (103, in the city) are
// selected; 4 has no street and is never selected.
class TestDocuments : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function, and for a table-driven one
    // around each data row.
    void init();
    void cleanup();
    void numbering();
    void dateTest();
    void chargeAmounts_data();
    void chargeAmounts();
    void deductionRounding();
    void chargeWritesLinesAndHeader();
    void chargeAddsToThePeriodsDocument();
    void chargeRefusesAndRollsBack();
    void twoWorkstationsNeverShareANumber();
    void aMonthCloseIsNotWrittenThrough();
    void aWriterWaitingForTheMonthCloseIsRefused();
    void correction_data();
    void correction();
    void correctionRefusals();
    void payment();
    void paymentRefusals();
    void whatNoOfficeMeans_data();
    void whatNoOfficeMeans();
    void storedDocumentsSaveAgainUnderTheirIdAndNumber();
    void composedAddress();
    void journalTreeAndFilters();
    void journalDeletesAndFinds();

private:
    // Owns the office of the running case. It is null outside init to cleanup, so app() and rows()
    // may be used only in between.
    std::unique_ptr<TempDatabase> m_db;
    AppContext& app() { return m_db->app; }
    // Gives one string per row with the columns joined by "|", the form the expected texts below
    // are written in.
    QStringList rows(const QString& sql) { return m_db->rows(sql); }
    // The subscribers an unfiltered selection gives. Sorting by the first column fixes their
    // order, and with it the ids the charge lines get, which the tests compare literally.
    std::vector<DocumentRow> selected() {
        const SelectionStatement s = buildSelection({}, false, app().state.ShownServices);
        return documentRows(app().db().query(s.ListSql + u" order by 1"_s));
    }
    // A header for a new document, dated inside the current period 03.2024 unless told otherwise.
    // The quotation marks in the note check that text reaches the database intact when it holds
    // the character that ends an SQL string.
    DocumentHeader header(const QString& number = u"1"_s, QDate date = QDate(2024, 3, 15)) {
        DocumentHeader h;
        h.number = number;
        h.date = date;
        h.note = u"Примечание \"в кавычках\""_s;
        return h;
    }
    // The member hides the free function of the same name, hence the :: inside. A refusal is
    // printed, because the caller sees only the id and would otherwise fail without a reason.
    int charge(std::vector<int> services, const QString& number = u"1"_s) {
        const SaveResult r = ::charge(app(), {header(number), selected(), services});
        if (!r.ok())
            qWarning() << r.refusal;
        return r.docId;
    }
    int m_chargeLineId = 1000; // the last charge line chargePeriod wrote in this case's office
    // Puts a charge of service 1 straight into the table, for periods in which the program would
    // no longer charge. Document 900 has no header in Dokum, so counts and sums of documents are
    // not disturbed. NACH and ITOG are the same amount, without a benefit.
    void chargePeriod(const QString& period, int client, const QString& itog) {
        const int id = ++m_chargeLineId;
        app().db().execute(
            u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) "
            u"values (%1, 900, %2, \"%3\", \"%4\", 0, \"%4\", 1)"_s.arg(
                QString::number(id), QString::number(client), period, itog));
    }
    // An empty start or end is stored as Null, not as an empty text. IDL is client * 10 + persons,
    // so subscriber 1 with one person gets 11, and a second row needs another pair. The
    // multi-argument arg fills the places in one pass, so a value holding a percent sign and a
    // digit is not expanded again.
    void addBenefit(int client, const QString& start, const QString& end, int persons,
                    const QString& percent, bool ignoreEnd = false) {
        app().db().execute(
            u"insert into Lgoty (IDL, CLIENT, LGOTA, PRCNT, KOL_LG, DATA_NACH, "
            u"DATA_OKON, BEZ_OKON) values (%1, %2, 1, \"%3\", %4, %5, %6, \"%7\")"_s.arg(
                QString::number(client * 10 + persons), QString::number(client), percent,
                QString::number(persons), start.isEmpty() ? u"Null"_s : u"\""_s + start + u"\""_s,
                end.isEmpty() ? u"Null"_s : u"\""_s + end + u"\""_s, ignoreEnd ? u"1"_s : u"0"_s));
    }
};

void TestDocuments::init() {
    m_db = std::make_unique<TempDatabase>();
    // Qt Test uses one object for the whole run, so the counter has to be set back by hand.
    m_chargeLineId = 1000;
    m_db->addSmallOffice();
    // This id is what the USR columns of stored rows are expected to hold.
    app().CurrentUserId = 1;
    app().state.ChargeBenefits = true;
    Connection& db = app().db();
    // Subscriber 2 is given a tariff although he is excluded: when he gets no line, that comes
    // from the exclusion and not from a missing tariff. Subscriber 3 has no tariff for service 3,
    // which gives the case of a line with zeros.
    for (const char* s : {"insert into Tarif1 (CLIENT, TARIF) values (1, \"45,5\")",
                          "insert into Tarif1 (CLIENT, TARIF) values (2, \"45,5\")",
                          "insert into Tarif1 (CLIENT, TARIF) values (3, \"10\")",
                          "insert into Tarif3 (CLIENT, TARIF) values (1, \"2,15\")"})
        db.execute(QString::fromUtf8(s));
}

void TestDocuments::cleanup() {
    // Assigning in init would build the new office before destroying the old one; releasing it
    // here keeps two from existing at once.
    m_db.reset();
}

// Ids run through all document types together, while numbers run separately within a type.
// newDocument only offers values: two calls on the empty table both start from 1.
void TestDocuments::numbering() {
    Connection& db = app().db();
    QCOMPARE(newDocument(db, DocType::Charge).id, 1);
    QCOMPARE(newDocument(db, DocType::Charge).number, 1);
    // Charges with ids and numbers 1 to 7.
    for (int k = 1; k <= 7; ++k)
        db.execute(u"insert into Dokum (IDDOK, TIPDOK, NOMDOK) values (%1, \"1\", %1)"_s.arg(k));
    // Payments with ids 21 to 32 and numbers 1 to 12. Going past 9 matters: compared as text, 9
    // would be the largest number and 10 would be offered instead of 13.
    for (int k = 1; k <= 12; ++k)
        db.execute(u"insert into Dokum (IDDOK, TIPDOK, NOMDOK) values (%1, \"3\", %2)"_s.arg(
            QString::number(k + 20), QString::number(k)));
    QCOMPARE(newDocument(db, DocType::Correction).number, 1);
    QCOMPARE(newDocument(db, DocType::Payment).number, 13);
    // One above the largest id of any type, 32; the gap from 8 to 20 is not filled.
    QCOMPARE(newDocument(db, DocType::Correction).id, 33);
}

void TestDocuments::dateTest() {
    // month and year: a date a year off is refused too
    QVERIFY(inCurrentPeriod(QDate(2024, 3, 15), Period(3, 2024)));
    QVERIFY(!inCurrentPeriod(QDate(2023, 3, 15), Period(3, 2024)));
    QVERIFY(!inCurrentPeriod(QDate(2024, 4, 1), Period(3, 2024)));
    // The refusal is the general sentence followed by the field, the value typed and the period it
    // was held against.
    const SaveResult r = ::charge(app(), {header(u"1"_s, QDate(2024, 4, 1)), selected(), {1}});
    QCOMPARE(r.refusal, DocText::DateOutsidePeriod +
                            u" Поле «Дата документа»: 01.04.2024, текущий период 03.2024."_s);
    QVERIFY(r.warning);
    QCOMPARE(m_db->scalar(u"select count(*) from Dokum"_s), u"0"_s);
    // a new document's date: today in the current period, else the period's first day (a month
    // closed early, or an office behind with its month)
    QCOMPARE(defaultDocumentDate(Period(3, 2024), QDate(2024, 3, 20)), QDate(2024, 3, 20));
    QCOMPARE(defaultDocumentDate(Period(4, 2024), QDate(2024, 3, 29)), QDate(2024, 4, 1));
    QCOMPARE(defaultDocumentDate(Period(2, 2024), QDate(2024, 3, 5)), QDate(2024, 2, 1));
}

// NACH is quantity times tariff, LGOT is the negative benefit, and ITOG is their sum. In the
// worked example 3 × 45,5 = 136,5, half of one person's 45,5 is 22,75, and 113,75 remains. The
// benefit is reckoned from the tariff and the persons, not from NACH.
void TestDocuments::chargeAmounts_data() {
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("tariff");
    QTest::addColumn<int>("residents");
    // start|end|persons|percent|ignoreEnd per benefit row, rows joined by ";"
    QTest::addColumn<QString>("benefits");
    QTest::addColumn<QString>("nach");
    QTest::addColumn<QString>("lgot");
    QTest::addColumn<QString>("itog");
    QTest::newRow("worked example") << u"3"_s << u"45,5"_s << 3 << u"15.01.2024|31.12.2024|1|50|0"_s
                                    << u"136,5"_s << u"-22,75"_s << u"113,75"_s;
    // Five persons count as the three residents: 3 × 22,75 = 68,25.
    QTest::newRow("persons capped at the residents")
        << u"3"_s << u"45,5"_s << 3 << u"15.01.2024|31.12.2024|5|50|0"_s << u"136,5"_s
        << u"-68,25"_s << u"68,25"_s;
    // The first row takes two of the three residents and leaves one for the second: 45,5 + 22,75 =
    // 68,25. Without sharing, four persons would give 91.
    QTest::newRow("two rows share the residents")
        << u"3"_s << u"45,5"_s << 3
        << u"01.01.2024|31.12.2024|2|50|0;01.01.2024|31.12.2024|2|50|0"_s << u"136,5"_s
        << u"-68,25"_s << u"68,25"_s;
    // This row and the next hold the edge of the start date for 03.2024: the 1st still counts, the
    // 2nd is too late for the whole month.
    QTest::newRow("starting on the 1st applies")
        << u"1"_s << u"10"_s << 1 << u"01.03.2024|31.12.2024|1|50|0"_s << u"10"_s << u"-5"_s
        << u"5"_s;
    QTest::newRow("starting on the 2nd does not")
        << u"1"_s << u"10"_s << 1 << u"02.03.2024|31.12.2024|1|50|0"_s << u"10"_s << u"0"_s
        << u"10"_s;
    QTest::newRow("ending on the 2nd does not")
        << u"1"_s << u"10"_s << 1 << u"01.01.2024|02.03.2024|1|50|0"_s << u"10"_s << u"0"_s
        << u"10"_s;
    // The same end date as in the row above, but with ignoreEnd set the end is not looked at.
    QTest::newRow("ending on the 2nd without end")
        << u"1"_s << u"10"_s << 1 << u"01.01.2024|02.03.2024|1|50|1"_s << u"10"_s << u"-5"_s
        << u"5"_s;
    // Two rows with empty dates, of which only the second counts. An empty start is no obstacle,
    // but an empty end fails unless ignoreEnd is set, so 5 is deducted and not 10.
    QTest::newRow("empty dates: start passes, end only without end")
        << u"1"_s << u"10"_s << 2 << u"||1|50|0;||1|50|1"_s << u"10"_s << u"-5"_s << u"5"_s;
    // 54,35 × 2,15 = 116,8525 keeps its four decimals. The benefit is half of 2,15, that is 1,075,
    // rounded to 1,08; taken from the area's charge it would be far larger.
    QTest::newRow("area base, benefit on tariff times persons")
        << u"54,35"_s << u"2,15"_s << 3 << u"01.01.2024|31.12.2024|1|50|0"_s << u"116,8525"_s
        << u"-1,08"_s << u"115,7725"_s;
    QTest::newRow("no tariff") << u"3"_s << u"0"_s << 3 << u"01.01.2024|31.12.2024|1|50|0"_s
                               << u"0"_s << u"0"_s << u"0"_s;
}

void TestDocuments::chargeAmounts() {
    QFETCH(QString, quantity);
    QFETCH(QString, tariff);
    QFETCH(int, residents);
    QFETCH(QString, benefits);
    QFETCH(QString, nach);
    QFETCH(QString, lgot);
    QFETCH(QString, itog);
    // The local name hides the member function rows() in this test.
    std::vector<BenefitRow> rows;
    for (const QString& row : benefits.split(u';', Qt::SkipEmptyParts)) {
        // Empty parts are kept within a row, so "||1|50|0" still has five fields and the indexes
        // below hold.
        const QStringList f = row.split(u'|');
        BenefitRow b;
        // An empty text gives an invalid date and so an invalid QDateTime, which stands for a date
        // that was not entered.
        b.start = QDateTime(QDate::fromString(f[0], u"dd.MM.yyyy"_s), QTime(0, 0));
        b.end = QDateTime(QDate::fromString(f[1], u"dd.MM.yyyy"_s), QTime(0, 0));
        b.persons = f[2].toInt();
        b.percent = *Money::parse(f[3]);
        b.ignoreEnd = f[4] == u"1";
        rows.push_back(b);
    }
    // The :: is needed because the test slot has the same name as the function it tests.
    const ChargeAmounts a = ::chargeAmounts(*Money::parse(quantity), *Money::parse(tariff),
                                            residents, rows, Period(3, 2024));
    QCOMPARE(a.NACH.toText(), nach);
    QCOMPARE(a.LGOT.toText(), lgot);
    QCOMPARE(a.ITOG.toText(), itog);
}

// The arguments are percent, tariff and persons: 50 × 45,49 × 1 / 100 = 22,745. The sign is
// turned, so that ITOG can be a plain sum of NACH and LGOT.
void TestDocuments::deductionRounding() {
    // −22,745 → −22,75; −22,744 → −22,74; a negative percent gives +22,745 → 22,75
    QCOMPARE(benefitDeduction(Money::fromInteger(50), *Money::parse(u"45,49"_s), 1).toText(),
             u"-22,75"_s);
    QCOMPARE(benefitDeduction(Money::fromInteger(50), *Money::parse(u"45,488"_s), 1).toText(),
             u"-22,74"_s);
    QCOMPARE(benefitDeduction(Money::fromInteger(-50), *Money::parse(u"45,49"_s), 1).toText(),
             u"22,75"_s);
    // the product is rounded once, to four decimals, halves to even, before the two decimals
    QCOMPARE(benefitDeduction(*Money::parse(u"25,5"_s), *Money::parse(u"0,0001"_s), 1).toText(),
             u"0"_s);
}

// One charge over two services, followed through every table it touches: the lines, the header,
// the journal and the snapshot.
void TestDocuments::chargeWritesLinesAndHeader() {
    addBenefit(1, u"15.01.2024"_s, u"31.12.2024"_s, 1, u"50"_s);
    const SaveResult r = ::charge(app(), {header(u"5"_s), selected(), {1, 3}});
    QVERIFY2(r.ok(), qPrintable(r.refusal));
    QCOMPARE(r.docId, 1);
    QCOMPARE(r.number, 5);
    // the excluded subscriber gets no line; a missing tariff gives zeros
    QCOMPARE(
        rows(
            u"select IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR from Nachisl1 order by IDR"_s),
        (QStringList{u"1|1|1|03.2024|136,5|-22,75|113,75|1"_s, u"2|1|3|03.2024|10|0|10|1"_s}));
    // Service 3 goes by area: 54,2 × 2,15 = 116,53, less 1,08, gives 115,45.
    QCOMPARE(rows(u"select CLIENT, NACH, LGOT, ITOG from Nachisl3 order by IDR"_s),
             (QStringList{u"1|116,53|-1,08|115,45"_s, u"3|0|0|0"_s}));
    // SUMMA is the sum of ITOG over both services: 113,75 + 10 + 115,45 + 0 = 239,2.
    QCOMPARE(
        rows(u"select IDDOK, IDPR, TIPDOK, NOMDOK, NOMPR, DATADOK, SUMMA, OSNOV, USR from Dokum"_s),
        (QStringList{u"1|01|1|5||15.03.2024|239,2|Примечание \"в кавычках\"|1"_s}));
    // The journal gets a header line and a data line for each service, so the header's line
    // appears twice for one document.
    QCOMPARE(rows(u"select TABL, DEISTV, DOK from Zhurnal order by IDZ"_s),
             (QStringList{u"Dokum|Введен/изменен документ начисления № 5|1"_s,
                          u"Nachisl1|Введены данные документа начисления № 5|1"_s,
                          u"Dokum|Введен/изменен документ начисления № 5|1"_s,
                          u"Nachisl3|Введены данные документа начисления № 5|1"_s}));
    // the current period's snapshot follows
    QCOMPARE(m_db->scalar(u"select count(*) from TEMP1"_s), u"2"_s);

    // benefits off: LGOT 0 and the benefit holders are not read
    app().state.ChargeBenefits = false;
    // With the old lines in place both subscribers would count as charged and the next call would
    // be refused.
    app().db().execute(u"delete * from Nachisl1"_s);
    app().db().execute(u"delete * from Dokum"_s);
    QVERIFY(charge({1}) > 0);
    QCOMPARE(rows(u"select CLIENT, LGOT, ITOG from Nachisl1 order by IDR"_s),
             (QStringList{u"1|0|136,5"_s, u"3|0|10"_s}));
}

// A service already charged in the period: the new lines join the period's document, only for
// subscribers it has no line of; charged twice nobody gets a second line.
void TestDocuments::chargeAddsToThePeriodsDocument() {
    const int first = charge({1}, u"1"_s);
    QCOMPARE(first, 1);
    // service 1 holds both selected subscribers: told before, skipped; service 2 is new
    const std::vector<ChargeTarget> targets = chargeAddsTo(app(), {1, 2}, 0, selected());
    QCOMPARE(targets.size(), size_t(1));
    QCOMPARE(targets[0].docId, 1);
    QCOMPARE(targets[0].added, std::vector<int>{0});
    QCOMPARE(targets[0].skipped, std::vector<int>{2});
    // The second argument is the number of services asked for. One target out of two services
    // means that service 2 can still be charged.
    QVERIFY(!ChargeText::nothingLeft(targets, 2));
    // Service 1 has nobody left, so the new document 2 receives lines of service 2 only. Nobody
    // has a tariff for that service, hence its sum of 0.
    const SaveResult r = ::charge(app(), {header(u"2"_s), selected(), {1, 2}});
    QVERIFY(r.ok());
    QCOMPARE(r.docId, 2);
    QCOMPARE(rows(u"select DOK, count(*) from Nachisl1 group by DOK"_s), QStringList{u"1|2"_s});
    QCOMPARE(rows(u"select DOK, count(*) from Nachisl2 group by DOK"_s), QStringList{u"2|2"_s});
    QCOMPARE(rows(u"select IDDOK, NOMDOK, SUMMA from Dokum order by IDDOK"_s),
             (QStringList{u"1|1|146,5"_s, u"2|2|0"_s}));
    QVERIFY(ChargeText::saved(r).contains(u"пропущено абонентов, уже начисленных за 03.2024, — 2"));

    // the same charge again: nobody is left, nothing is written and the clerk is told
    const QString journal = m_db->scalar(u"select count(*) from Zhurnal"_s);
    QVERIFY(ChargeText::nothingLeft(chargeAddsTo(app(), {1, 2}, 0, selected()), 2));
    const SaveResult twice = ::charge(app(), {header(u"3"_s), selected(), {1, 2}});
    QCOMPARE(twice.refusal, ChargeText::nothingLeft(
                                u"03.2024"_s, {u"Холодное водоснабжение"_s, u"Водоотведение"_s}));
    QCOMPARE(rows(u"select IDDOK, NOMDOK, SUMMA from Dokum order by IDDOK"_s),
             (QStringList{u"1|1|146,5"_s, u"2|2|0"_s}));
    QCOMPARE(m_db->scalar(u"select count(*) from Zhurnal"_s), journal);

    // a subscriber added after the charge: his line alone joins document 1 (4 × 10)
    app().db().execute(u"update Client set ST=1 where IDC=4"_s);
    app().db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (4, 10)"_s);
    const std::vector<ChargeTarget> later = chargeAddsTo(app(), {1}, 0, selected());
    QCOMPARE(later[0].added, std::vector<int>{1});
    QCOMPARE(later[0].skipped, std::vector<int>{2});
    QVERIFY(ChargeText::adding(u"03.2024"_s, later)
                .contains(u"добавится строк 1, пропущено абонентов, уже начисленных за период, 2"));
    // The header asks for number 3 and 20 March, but the line joins an existing document. The
    // result reports the number and date of that document, which is what the clerk has to be
    // shown.
    const SaveResult added = ::charge(app(), {header(u"3"_s, QDate(2024, 3, 20)), selected(), {1}});
    QVERIFY(added.ok());
    QCOMPARE(added.docId, 1);
    QCOMPARE(added.number, 1);
    QCOMPARE(added.date, QDate(2024, 3, 15)); // document 1's own
    QCOMPARE(rows(u"select DOK, CLIENT, ITOG from Nachisl1 order by IDR"_s),
             (QStringList{u"1|1|136,5"_s, u"1|3|10"_s, u"1|4|40"_s}));
    // The header's sum grows with the added line: 146,5 + 40 = 186,5.
    QCOMPARE(rows(u"select IDDOK, SUMMA from Dokum order by IDDOK"_s),
             (QStringList{u"1|186,5"_s, u"2|0"_s}));
    // Newest first, cut to the two lines of this save. An addition is worded differently from a
    // new document, and its data line is written after its header line.
    QCOMPARE(rows(u"select TABL, DEISTV, DOK from Zhurnal order by IDZ desc"_s).mid(0, 2),
             (QStringList{u"Nachisl1|Введены (добавка) данные документа начисления за 03.2024|1"_s,
                          u"Dokum|Добавлены данные в док. начисления за 03.2024|1"_s}));

    // a new service first, an already charged one second: the new header stays
    QCOMPARE(charge({4}, u"3"_s), 3);
    // Takes subscriber 4 out of the selection again. The two who remain already have lines of
    // service 4.
    app().db().execute(u"update Client set ST=0 where IDC=4"_s);
    // Service 3 opens document 4, then service 4 finds nobody to add. The empty second half must
    // not remove the header the first half needs, and document 3 keeps its three lines.
    const SaveResult again = ::charge(app(), {header(u"4"_s), selected(), {3, 4}});
    QVERIFY(again.ok());
    QCOMPARE(rows(u"select IDDOK, NOMDOK from Dokum order by IDDOK"_s),
             (QStringList{u"1|1"_s, u"2|2"_s, u"3|3"_s, u"4|4"_s}));
    QCOMPARE(m_db->scalar(u"select count(*) from Nachisl3 where DOK=4"_s), u"2"_s);
    QCOMPARE(m_db->scalar(u"select count(*) from Nachisl4 where DOK=3"_s), u"3"_s);
}

// Bad input is answered with a refusal before anything is written; a failing statement throws and
// has to be rolled back.
void TestDocuments::chargeRefusesAndRollsBack() {
    QCOMPARE(::charge(app(), {header(), {}, {1}}).refusal, DocText::NoSubscribers);
    QVERIFY(!::charge(app(), {header(), selected(), {}}).ok());
    // The number must be numeric, and the refusal quotes what was typed.
    QVERIFY(::charge(app(), {header(u"1a"_s), selected(), {1}}).refusal.contains(u"1a"));
    QCOMPARE(m_db->scalar(u"select count(*) from Dokum"_s), u"0"_s);
    // a statement failing half-way leaves nothing behind
    app().db().execute(u"DROP TABLE Nachisl2"_s);
    QVERIFY_THROWS_EXCEPTION(DbError, ::charge(app(), {header(), selected(), {1, 2}}));
    QCOMPARE(m_db->scalar(u"select count(*) from Dokum"_s), u"0"_s);
    QCOMPARE(m_db->scalar(u"select count(*) from Nachisl1"_s), u"0"_s);
    QCOMPARE(m_db->scalar(u"select count(*) from Zhurnal"_s), u"0"_s);
}

namespace {

// Another workstation on the same office: its own connection and state, read at its start.
std::unique_ptr<AppContext> secondWorkstation(const QString& path) {
    auto other = std::make_unique<AppContext>();
    other->state.DatabasePath = path;
    other->connection = Connection::open(path);
    // Comes after the connection is set, since the state is read from the database. The period
    // found here is a copy and does not follow a later month close by itself.
    loadProgramState(*other);
    other->CurrentUserId = 2;
    return other;
}

} // namespace

// A save compares the period the workstation remembers with the one in the database. When they
// differ it refuses and brings the workstation up to date, so that the clerk can look at the
// document and save it again.
void TestDocuments::aMonthCloseIsNotWrittenThrough() {
    // the other workstation started its work in 03.2024; this one closes the month meanwhile
    auto other = secondWorkstation(m_db->path);
    QCOMPARE(other->state.periodText(), u"03.2024"_s);
    // Counts the notices by which open windows learn of the new period.
    QSignalSpy heard(&other->changes, &ChangeNotifier::periodChanged);
    const PaymentLine line = enteredPayment(1, u"101"_s, 1, *Money::parse(u"100,5"_s));
    QCOMPARE(monthTransition(app()).period, u"04.2024"_s);
    // Taken after the transition, so that only rows written by the refused saves could change it.
    const QString documents = m_db->scalar(u"select count(*) from Dokum"_s);

    // a payment, a charge, a correction: refused naming the new period, nothing written
    SaveResult paid = pay(*other, {header(), {line}});
    QVERIFY(paid.refusal.contains(u"04.2024"_s));
    // The refusal has a side effect: the remembered period is now the stored one, and the change
    // was announced once.
    QCOMPARE(other->state.periodText(), u"04.2024"_s);
    QCOMPARE(heard.size(), 1);
    other->state.CurrentPeriod = Period(3, 2024); // as a workstation that has not heard yet
    const SelectionStatement s = buildSelection({}, false, other->state.ShownServices);
    const SaveResult charged =
        ::charge(*other, {header(), documentRows(other->db().query(s.ListSql)), {1}});
    QVERIFY(charged.refusal.contains(u"04.2024"_s));
    // The refused charge has moved the period forward again. Without setting it back, the
    // correction would be tried in 04.2024 and the check under test would not be reached.
    other->state.CurrentPeriod = Period(3, 2024);
    CorrectionLine fixed;
    fixed.subscriber = 1;
    fixed.kind = CorrectionKind::Amount;
    fixed.value = Money::fromInteger(5);
    QVERIFY(correct(*other, {header(), 1, {fixed}}).refusal.contains(u"04.2024"_s));
    QCOMPARE(m_db->scalar(u"select count(*) from Dokum"_s), documents);

    // a recalculation and a second transition for the old month are refused too
    other->state.CurrentPeriod = Period(3, 2024);
    // Recalculation and transition have no result with a refusal text, so they report the closed
    // month by throwing.
    QVERIFY_THROWS_EXCEPTION(DbError, Pereschet(*other));
    other->state.CurrentPeriod = Period(3, 2024);
    try {
        monthTransition(*other);
        // QFAIL leaves the function by returning, not by throwing, so the handler below does not
        // swallow it.
        QFAIL("a second transition of the same month must be refused");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(u"04.2024"_s), qPrintable(e.message()));
    }
    QCOMPARE(other->state.periodText(), u"04.2024"_s);
    // A single row for the new period shows that the refused transition did not open it a second
    // time.
    QCOMPARE(m_db->scalar(u"select count(*) from Service where PERIOD=\"04.2024\""_s), u"1"_s);

    // saved again in the new period, the payment lands there and the balances agree
    paid = pay(*other, {header(u"1"_s, QDate(2024, 4, 2)), {line}});
    QVERIFY2(paid.ok(), qPrintable(paid.refusal));
    // Each check compares balances after the late payment; a mismatch prints the line the program
    // would show for it.
    for (const BalanceCheck& c : checkBalances(app()))
        QVERIFY2(c.ok(), qPrintable(TransitionText::checkLine(c)));
}

void TestDocuments::aWriterWaitingForTheMonthCloseIsRefused() {
    // the payment waits for the writers' lock the month close holds, then finds the month closed
    auto other = secondWorkstation(m_db->path);
    const PaymentLine line = enteredPayment(1, u"101"_s, 1, *Money::parse(u"200,25"_s));
    SaveResult paid;
    QString failure;
    {
        // The outer transaction stays open after monthTransition returns, so the lock is still
        // held and the new period is not yet visible to the other connection.
        Transaction closing(app().db());
        monthTransition(app());
        // From here until the join only this thread touches the other workstation, paid and
        // failure.
        std::thread waiting([&] {
            try {
                // An exception leaving a std::thread ends the whole program, so it is caught here
                // and carried out as text.
                paid = pay(*other, {header(), {line}});
            } catch (const DbError& e) {
                failure = e.message();
            }
        });
        QThread::msleep(300); // the payment is waiting for the lock by now (or starts after it)
        // The commit has to come before the join: the payment waits for the lock, and joining
        // first would leave each side waiting for the other. Whether the payment began before or
        // after this point, it finds 04.2024.
        closing.commit();
        waiting.join();
    }
    // Waiting must end in an ordinary refusal and not in an error of the database.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(paid.refusal.contains(u"04.2024"_s));
    QCOMPARE(m_db->scalar(u"select count(*) from Oplata1"_s), u"0"_s);
    for (const BalanceCheck& c : checkBalances(app()))
        QVERIFY2(c.ok(), qPrintable(TransitionText::checkLine(c)));
}

// An offered number is not reserved, so two clerks can hold the same one. The save settles it: the
// first keeps id and number 1, the second gets the next free pair and is told through renumbered.
void TestDocuments::twoWorkstationsNeverShareANumber() {
    // both offered id 1 and number 1 before either saved
    const NewDocument offered = newDocument(app().db(), DocType::Payment);
    const PaymentLine line = enteredPayment(1, u"101"_s, 1, Money::fromInteger(100));
    DocumentHeader h = header(QString::number(offered.number));
    // Both saves carry the same offered id. It must not make the second one overwrite the document
    // of the first.
    h.id = offered.id;
    const SaveResult a = pay(app(), {h, {line}});
    const SaveResult b = pay(app(), {h, {line}});
    QCOMPARE(a.docId, 1);
    QCOMPARE(a.number, 1);
    QVERIFY(!a.renumbered);
    QCOMPARE(b.docId, 2);
    QCOMPARE(b.number, 2);
    QVERIFY(b.renumbered);
    QCOMPARE(rows(u"select IDO, DOK from Oplata1 order by IDO"_s),
             (QStringList{u"1|1"_s, u"2|2"_s}));
}

// Subscriber 1 was charged 91 in each of two months. With 3 residents a month comes to 3 × 45,5 =
// 136,5, a difference of 45,5, and over two months 91. With a tariff of 50 it comes to 2 × 50 =
// 100, a difference of 9, and over two months 18. A fixed amount is taken as typed.
void TestDocuments::correction_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("korr");
    // The end lies in mid-February, yet the whole month is corrected: the range counts in periods,
    // not days.
    const QDate jan(2024, 1, 1), feb(2024, 2, 10);
    QTest::newRow("worked example: 3 residents instead of 2")
        << 3 << u"3"_s << jan << feb << u"91"_s;
    QTest::newRow("fixed amount") << 2 << u"-150"_s << jan << feb << u"-150"_s;
    QTest::newRow("by the current facts, nothing changed") << 4 << u"0"_s << jan << feb << u"0"_s;
    QTest::newRow("a new tariff") << 1 << u"50"_s << jan << feb << u"18"_s;
}

void TestDocuments::correction() {
    QFETCH(int, kind);
    QFETCH(QString, value);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, korr);
    // subscriber 1 had 2 residents in January and February: 91 charged each month
    app().db().execute(u"update Client set KOL=2 where IDC=1"_s);
    chargePeriod(u"01.2024"_s, 1, u"91"_s);
    chargePeriod(u"02.2024"_s, 1, u"91"_s);
    // Another subscriber's charge in the same range, which must not enter the difference.
    chargePeriod(u"02.2024"_s, 3, u"10"_s);
    CorrectionLine l;
    l.subscriber = 1;
    l.account = u"101"_s;
    l.residents = 2;
    l.kind = CorrectionKind(kind);
    l.value = *Money::parse(value);
    l.start = start;
    l.end = end;
    const SaveResult r = correct(app(), {header(u"4"_s), 1, {l}});
    QVERIFY2(r.ok(), qPrintable(r.refusal));
    // A fixed amount does not depend on a range, so the document's own date is stored as both
    // start and end, and the dates in the line are dropped.
    const QString dates = kind == 2 ? u"15.03.2024|15.03.2024"_s : u"01.01.2024|10.02.2024"_s;
    QCOMPARE(
        rows(
            u"select IDK, DOK, CLIENT, PERIOD, KORR, NACH, KON, SPOSOB, VELICH, USR from Korrekt1"_s),
        QStringList{
            u"1|1|1|03.2024|%1|%2|%3|%4|1"_s.arg(korr, dates, QString::number(kind), value)});
    // With a single line the header's sum equals its correction, minus included.
    QCOMPARE(rows(u"select TIPDOK, NOMDOK, SUMMA from Dokum"_s), QStringList{u"2|4|"_s + korr});
    QCOMPARE(rows(u"select TABL, DEISTV from Zhurnal order by IDZ"_s),
             (QStringList{u"Dokum|Введен/изменен документ коррект. № 4"_s,
                          u"Korrekt1|Введены данные документа коррект. № 4"_s}));
}

void TestDocuments::correctionRefusals() {
    chargePeriod(u"01.2024"_s, 1, u"91"_s);
    chargePeriod(u"01.2024"_s, 1, u"45,5"_s); // charged twice in one period: both count
    // No end date but ignoreEnd set, so the benefit still holds in January 2024.
    addBenefit(1, u"01.12.2023"_s, QString(), 1, u"50"_s, true);
    CorrectionLine l;
    l.subscriber = 1;
    l.account = u"101"_s;
    l.residents = 3;
    l.kind = CorrectionKind::Current;
    l.start = QDate(2024, 1, 1);
    l.end = QDate(2024, 1, 31);
    // 3 × 45,5 − 22,75 (the benefit without end) − 136,5 charged
    SaveResult r = correct(app(), {header(), 1, {l}});
    QVERIFY2(r.ok(), qPrintable(r.refusal));
    QCOMPARE(m_db->scalar(u"select KORR from Korrekt1"_s), u"-22,75"_s);

    // a range without a charged period, an end before the start: refused, nothing written
    app().db().execute(u"delete * from Korrekt1"_s);
    app().db().execute(u"delete * from Dokum"_s);
    // The first range is in order but holds no charge to correct; the second ends before it
    // starts.
    for (const auto& [from, to] : {std::pair(QDate(2023, 5, 1), QDate(2023, 6, 1)),
                                   std::pair(QDate(2024, 1, 1), QDate(2023, 12, 1))}) {
        l.start = from;
        l.end = to;
        r = correct(app(), {header(), 1, {l}});
        // The refusal names the account, so that the clerk can find the line among many.
        QVERIFY(r.refusal.contains(u"101"));
        QCOMPARE(m_db->scalar(u"select count(*) from Dokum"_s), u"0"_s);
    }
    // a range touching the current period
    l.end = QDate(2024, 3, 1);
    r = correct(app(), {header(), 1, {l}});
    // the office's words, then the line and the field
    QCOMPARE(r.refusal, DocText::RangeTouchesPeriod +
                            u" Строка 1 (л/с 101), поле «Период конца»: 01.03.2024."_s);
    QVERIFY(rangeTouchesPeriod(CorrectionKind::Tariff, QDate(2024, 1, 1), QDate(2024, 3, 5),
                               Period(3, 2024)));
    // A fixed amount is not worked out from past periods, so its range may reach into the current
    // one.
    QVERIFY(!rangeTouchesPeriod(CorrectionKind::Amount, QDate(2024, 3, 1), QDate(2024, 3, 5),
                                Period(3, 2024)));
    QCOMPARE(correct(app(), {header(), 1, {}}).refusal, DocText::NoSubscribers);
}

// Saves one payment over two services with a date in the month before, then follows how it reaches
// the opening balances.
void TestDocuments::payment() {
    const PaymentLine a = enteredPayment(1, u"101"_s, 1, Money::fromInteger(100), 2, u"A\"1'"_s),
                      b = enteredPayment(1, u"101"_s, 2, *Money::parse(u"50,5"_s), 1);
    // February is already closed, but unlike a charge a payment may carry an earlier date.
    const DocumentHeader h = header(u"7"_s, QDate(2024, 2, 28));
    const SaveResult r = pay(app(), {h, {a, b}});
    QVERIFY2(r.ok(), qPrintable(r.refusal));
    QCOMPARE(rows(u"select IDDOK, TIPDOK, NOMDOK, DATADOK, SUMMA, OSNOV from Dokum"_s),
             QStringList{u"1|3|7|28.02.2024|150,5|Примечание \"в кавычках\""_s});
    // the lines belong to the period of the document's date, numbered in the document
    QCOMPARE(
        rows(
            u"select IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, PERIOD, KVITANS, USR from Oplata1"_s),
        QStringList{u"1|1|1|1|2|100|28.02.2024|02.2024|A\"1'|1"_s});
    // Lines are numbered through the document and not within a service's table, so the only line
    // in Oplata2 is number 2.
    QCOMPARE(rows(u"select STROKA, OPLATA, PERIOD from Oplata2"_s),
             QStringList{u"2|50,5|02.2024"_s});
    // One data line covers both services, where a charge writes a pair for each.
    QCOMPARE(rows(u"select TABL, DEISTV from Zhurnal order by IDZ"_s),
             (QStringList{u"Dokum|Введен/изменен документ оплаты № 7"_s,
                          u"Oplata|Введены данные документа оплаты № 7"_s}));
    // dated outside the current period: the payers' balances can be recalculated
    QVERIFY(paymentAsksRecalc(app(), h));
    QVERIFY(!paymentAsksRecalc(app(), header()));
    struct Captions : Progress {
        QStringList texts;
        void setText(const QString& t) override { texts << t; }
    } progress;
    // until then the opening balances are stale, and the reports that read them say so
    QCOMPARE(StaleBalances::documents(app().db()), QStringList{u"оплата № 7 от 28.02.2024"_s});
    // Both reports read opening balances that do not yet contain the February money, so they must
    // refuse and name the document to blame.
    for (const auto& readsBalances : std::initializer_list<std::function<void()>>{
             [&] {
                 debtorListRows(app(), {u"0"_s, {}});
             },
             [&] {
                 ReportTable t;
                 fillDebtNotices(app(), t, {u"1"_s, QDate(2024, 3, 20), {}});
             }}) {
        try {
            readsBalances();
            QFAIL("a report over stale balances must be refused");
        } catch (const DbError& e) {
            QVERIFY2(e.message().startsWith(u"Остатки устарели"_s) &&
                         e.message().contains(u"выполните перерасчет"_s) &&
                         e.message().contains(u"оплата № 7 от 28.02.2024"_s),
                     qPrintable(e.message()));
        }
    }
    // Carries the payment forward into the opening balances and takes the document off the stale
    // list. The two lines give two captions.
    recalcPayers(app(), r.docId, {a, b}, &progress);
    QVERIFY(StaleBalances::documents(app().db()).isEmpty());
    QCOMPARE(progress.texts, (QStringList{u"Производится перерасчет сальдо...  № 1"_s,
                                          u"Производится перерасчет сальдо...  № 2"_s}));
    // A negative balance is money paid ahead.
    QCOMPARE(m_db->scalar(u"select SUMMA from Dolg1 where CLIENT=1"_s), u"-100"_s);
    QCOMPARE(paymentTotal({a, b}).toText(), u"150,5"_s);
    // an empty list does nothing
    const SaveResult none = pay(app(), {header(), {}});
    QVERIFY(none.ok());
    QCOMPARE(none.docId, 0);
}

void TestDocuments::paymentRefusals() {
    const PaymentLine good = enteredPayment(1, u"101"_s, 1, Money::fromInteger(10));
    // Each copy differs from the good line in one field, so a refusal can have only that cause.
    PaymentLine noService = good, noAmount = good, longReceipt = good, subKopeck = good,
                beyondExact = good;
    noService.service = 0;
    // The amount itself is still 10: whether one was entered is told by the flag and not by the
    // value.
    noAmount.amountEntered = false;
    longReceipt.receipt = u"12345678901"_s;
    // a tenth of a kopeck, and more digits than a float column keeps (it stored 1E+14)
    subKopeck.amount = *Money::parse(u"100,005"_s);
    beyondExact.amount = *Money::parse(u"99999999999999,99"_s);
    for (const PaymentLine& bad : {noService, noAmount, longReceipt, subKopeck, beyondExact}) {
        const SaveResult r = pay(app(), {header(), {good, bad}});
        QVERIFY2(r.refusal.startsWith(u"Строка 2 (л/с 101)"), qPrintable(r.refusal));
    }
    // Fifteen significant digits, which a double holds exactly enough to return them; the refused
    // amount above has sixteen.
    QVERIFY(paymentAmountProblem(*Money::parse(u"9999999999999,99"_s)).isEmpty());
    QCOMPARE(m_db->scalar(u"select count(*) from Dokum"_s), u"0"_s);
    QCOMPARE(m_db->scalar(u"select count(*) from Oplata1"_s), u"0"_s);
}

// Readings, payments and corrections no office means, each refused naming what is wrong and
// nothing written: the office began in 03.2024 and today is the machine's day.
void TestDocuments::whatNoOfficeMeans_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");
    // A year this far ahead keeps the date in the future whatever the machine's clock says.
    QTest::newRow("a reading dated after today")
        << u"reading"_s << u"20.01.2099"_s << u"дата позже сегодняшней"_s;
    QTest::newRow("a file's reading dated after today")
        << u"reading file"_s << u"20.01.2099"_s << u"Строка 1, поле «дата»"_s;
    QTest::newRow("a correction with a fraction of a kopeck")
        << u"correction amount"_s << u"1,001"_s << u"больше двух знаков после запятой"_s;
    QTest::newRow("a correction over a typed year")
        << u"correction start"_s << u"01.01.2014"_s
        << u"дата 01.01.2014 — больше чем за год до первого периода программы (03.2024)"_s;
    QTest::newRow("a payment dated in a typed year")
        << u"payment date"_s << u"15.03.2014"_s
        << u"дата 15.03.2014 — больше чем за год до первого периода программы"_s;
    QTest::newRow("a payment file's negative amount")
        << u"payment file"_s << u"-10"_s
        << u"Строка 1, поле «сумма»: -10 — оплата в файле больше нуля"_s;
    QTest::newRow("a payment file's zero amount")
        << u"payment file"_s << u"0"_s
        << u"Строка 1, поле «сумма»: 0 — оплата в файле больше нуля"_s;
    QTest::newRow("a payment line without a method")
        << u"payment method"_s << u"0"_s << u"Строка 1 (л/с 101): не выбран способ оплаты"_s;
}

void TestDocuments::whatNoOfficeMeans() {
    QFETCH(QString, what);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    // Invalid for rows whose value is not a date; those branches do not use it.
    const QDate day = QDate::fromString(value, u"dd.MM.yyyy"_s);
    QString said;
    if (what.startsWith(u"reading")) {
        // The meter must exist, so that the date is the only thing left to refuse. The import line
        // below finds it by the same name, A.
        const int meter = Meters::save(app(), {0, 1, 1, u"A"_s, {}, QDate(2024, 1, 10), {}});
        if (what == u"reading") {
            // A single reading reports its problem by throwing, a file import through its result;
            // both texts end up in said.
            try {
                Meters::addReading(app(), meter, day, Money::fromInteger(5), u"окно"_s);
            } catch (const DbError& e) {
                said = e.message();
            }
        } else {
            QTemporaryDir dir;
            QFile f(dir.filePath(u"r.txt"_s));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Tab-separated: account, service, meter, date and reading.
            f.write((u"101\t1\tA\t"_s + value + u"\t5\n"_s).toUtf8());
            // Closing flushes the line to disk before the import opens the file by its name.
            f.close();
            said = Meters::importFile(app(), f.fileName()).refusal;
        }
        QCOMPARE(m_db->scalar(u"select count(*) from Pokazaniya"_s), u"0"_s);
    } else if (what.startsWith(u"correction")) {
        CorrectionLine l;
        l.subscriber = 1;
        l.account = u"101"_s;
        l.residents = 3;
        if (what == u"correction amount") {
            l.value = *Money::parse(value);
        } else {
            l.kind = CorrectionKind::Tariff;
            l.value = Money::fromInteger(50);
            l.start = day;
            // Start and end lie in order within the same month, so only the year is left to object
            // to.
            l.end = QDate(2014, 1, 31);
        }
        said = correct(app(), {header(), 1, {l}}).refusal;
    } else if (what == u"payment file") {
        // Account, service, amount and method, separated by tabs. The buffer reads from this array
        // and does not own it, so the array has to outlive it.
        QByteArray text = u"101\t1\t%1\t1\n"_s.arg(value).toUtf8();
        QBuffer in(&text);
        in.open(QIODevice::ReadOnly);
        said = readPaymentFile(app(), in).problem;
    } else {
        PaymentLine l = enteredPayment(1, u"101"_s, 1, Money::fromInteger(10));
        DocumentHeader h = header();
        // Either the date or the method is spoiled, and the rest of the payment stays valid.
        if (what == u"payment date")
            h.date = day;
        else
            l.method = value.toInt();
        said = pay(app(), {h, {l}}).refusal;
    }
    QVERIFY2(said.contains(refusal), qPrintable(said));
    QCOMPARE(m_db->scalar(u"select count(*) from Dokum"_s), u"0"_s);
}

// Loading a document and saving it with the loaded header must replace its lines in place, even
// when they move to another service, and must not create a second document.
void TestDocuments::storedDocumentsSaveAgainUnderTheirIdAndNumber() {
    // a charge
    const int c = charge({1, 3}, u"3"_s);
    StoredCharge sc = loadCharge(app(), c);
    QCOMPARE(sc.header.number, u"3"_s);
    QCOMPARE(sc.header.date, QDate(2024, 3, 15));
    QCOMPARE(sc.services, (std::vector<int>{1, 3}));
    // The stored charge brings its own list statement, which gives back the subscribers that have
    // lines in it.
    const std::vector<DocumentRow> chargeRows = documentRows(app().db().query(sc.ListSql));
    QCOMPARE(chargeRows.size(), size_t(2));
    // saved again: its own lines go first, so it stays the period's document, id and number kept
    const SaveResult resaved = ::charge(app(), {sc.header, chargeRows, sc.services});
    QCOMPARE(resaved.docId, c);
    QCOMPARE(resaved.number, 3);
    QCOMPARE(m_db->scalar(u"select count(*) from Nachisl1 where DOK=%1"_s.arg(c)), u"2"_s);
    // a correction of service 3
    chargePeriod(u"01.2024"_s, 1, u"91"_s);
    CorrectionLine l;
    l.subscriber = 1;
    l.account = u"101"_s;
    l.kind = CorrectionKind::Amount;
    l.value = Money::fromInteger(5);
    const SaveResult k = correct(app(), {header(u"1"_s), 3, {l}});
    StoredCorrection stored = loadCorrection(app(), k.docId);
    QCOMPARE(stored.service, 3);
    QCOMPARE(stored.lines.size(), size_t(1));
    QCOMPARE(stored.lines[0].tariff.toText(), u"2,15"_s); // the current tariff of service 3
    QCOMPARE(stored.lines[0].amount.toText(), u"5"_s);
    // The saved line had no address; loading puts it together from the subscriber's record. The
    // record has no flat, so the text ends after "Кв. ".
    QCOMPARE(stored.lines[0].address, u"Невельский район, Невель, Ул. Ленина, Д. 5, Кв. "_s);
    // saved again for service 1: nothing stays behind in service 3
    SaveResult again = correct(app(), {stored.header, 1, stored.lines});
    QCOMPARE(again.docId, k.docId);
    QCOMPARE(again.number, 1);
    QCOMPARE(m_db->scalar(u"select count(*) from Korrekt3"_s), u"0"_s);
    QCOMPARE(m_db->scalar(u"select count(*) from Korrekt1"_s), u"1"_s);
    // a payment
    const PaymentLine p = enteredPayment(3, u"103"_s, 2, Money::fromInteger(20), 3);
    const SaveResult pd = pay(app(), {header(u"9"_s), {p}});
    StoredPayment sp = loadPayment(app(), pd.docId);
    QCOMPARE(sp.lines.size(), size_t(1));
    QCOMPARE(sp.lines[0].method, 3);
    QCOMPARE(sp.lines[0].service, 2);
    // In a payment the service belongs to the line, so one edited line is enough to move it
    // between tables.
    sp.lines[0].service = 1;
    again = pay(app(), {sp.header, sp.lines});
    QCOMPARE(again.docId, pd.docId);
    QCOMPARE(again.number, 9);
    QCOMPARE(m_db->scalar(u"select count(*) from Oplata2"_s), u"0"_s);
    QCOMPARE(rows(u"select DOK, OPLATA from Oplata1"_s),
             QStringList{QString::number(pd.docId) + u"|20"_s});
    // one header per document
    QCOMPARE(rows(u"select TIPDOK, count(*) from Dokum group by TIPDOK order by TIPDOK"_s),
             (QStringList{u"1|1"_s, u"2|1"_s, u"3|1"_s}));
}

void TestDocuments::composedAddress() {
    // An empty first part drops out together with its comma.
    QCOMPARE(composeAddress({}, u"Северный"_s, u"Ивановка"_s, u"Лесная"_s, u"5"_s, {}, u"12"_s),
             u"Северный, Ивановка, Ул. Лесная, Д. 5, Кв. 12"_s);
    QCOMPARE(composeAddress({}, u"Р"_s, u"Н"_s, u"Лесная"_s, u"5"_s, u"2"_s, u"12"_s),
             u"Р, Н, Ул. Лесная, Д. 5, Корп 2, , Кв. 12"_s);
    // The same composition with the parts read from the tables by subscriber id. Here the first
    // part is filled and leads the text.
    QCOMPARE(::composedAddress(app().db(), 3),
             u"Великие Луки, Городской, , Ул. Мира, Д. 11а, Кв. 3"_s);
    // a street named with its kind is not given "Ул." again
    for (const auto& [street, shown] : {std::pair(u"ул. Пушкина"_s, u"Н, ул. Пушкина"_s),
                                        std::pair(u"пер. Речной"_s, u"Н, пер. Речной"_s),
                                        std::pair(u"Проспект Мира"_s, u"Н, Проспект Мира"_s),
                                        std::pair(u"Улитина"_s, u"Н, Ул. Улитина"_s),
                                        std::pair(u"Шоссейная"_s, u"Н, Ул. Шоссейная"_s)})
        QCOMPARE(composeAddress({}, u"Р"_s, u"Н"_s, street, u"5"_s, {}, u"1"_s),
                 u"Р, "_s + shown + u", Д. 5, Кв. 1"_s);
}

// The node's text is all the filter gets, and its form tells the level: a year, a month with a
// year, or a full date. Tab 0 means all types, other tabs are the type itself.
void TestDocuments::journalTreeAndFilters() {
    // Year, month and day are nested levels. Two dates of January 2024 share one year and one
    // month node and differ only as days.
    const JournalNode root =
        journalTree({QDate(2023, 12, 31), QDate(2024, 1, 1), QDate(2024, 1, 15)});
    QCOMPARE(root.text, u"Все документы"_s);
    QCOMPARE(root.children.size(), size_t(2));
    QCOMPARE(root.children[0].text, u"2023"_s);
    QCOMPARE(root.children[0].children[0].text, u"12.2023"_s);
    QCOMPARE(root.children[0].children[0].children[0].text, u"31.12.2023"_s);
    QCOMPARE(root.children[1].children.size(), size_t(1));
    QCOMPARE(root.children[1].children[0].children.size(), size_t(2));

    QCOMPARE(journalFilter(u"Все документы"_s, 0), QString());
    QCOMPARE(journalFilter(u"Все документы"_s, 3), u" where TIPDOK=\"3\""_s);
    // Both bounds are exclusive, so they name the day before the year and the day after it.
    QCOMPARE(journalFilter(u"2024"_s, 3),
             u" Where ((DATADOK > #12/31/2023#) and (DATADOK < #01/01/2025#) and TIPDOK=\"3\")"_s);
    QCOMPARE(journalFilter(u"01.2024"_s, 0),
             u" Where ((DATADOK > #12/31/2023#) and (DATADOK < #02/01/2024#))"_s);
    // The month after December is January of the next year, so the upper bound has to change the
    // year.
    QCOMPARE(journalFilter(u"12.2023"_s, 1),
             u" Where ((DATADOK > #11/30/2023#) and (DATADOK < #01/01/2024#) and TIPDOK=\"1\")"_s);
    QCOMPARE(journalFilter(u"15.01.2024"_s, 0), u" Where ((DATADOK = #01/15/2024#))"_s);

    // on stored documents: the month and the year select by date, the tab by type
    Connection& db = app().db();
    // The dates lie on both sides of the edges of January 2024: 31 December and 1 February must
    // stay out, 1 January must come in.
    const char* docs[] = {"1, \"1\", \"31.12.2023\"", "2, \"3\", \"01.01.2024\"",
                          "3, \"3\", \"15.01.2024\"", "4, \"1\", \"01.02.2024\""};
    for (const char* d : docs)
        db.execute(
            u"insert into Dokum (IDDOK, TIPDOK, DATADOK) values (%1)"_s.arg(QString::fromUtf8(d)));
    // Runs the filter through the real list statement. The document id is the sixth column, index
    // 5.
    const auto ids = [&](const QString& node, int tab) {
        QStringList out;
        for (const QString& r : rows(journalListSql(journalFilter(node, tab))))
            out << r.section(u'|', 5, 5);
        return out;
    };
    QCOMPARE(ids(u"01.2024"_s, 0), (QStringList{u"2"_s, u"3"_s}));
    QCOMPARE(ids(u"12.2023"_s, 0), QStringList{u"1"_s});
    QCOMPARE(ids(u"2024"_s, 3), (QStringList{u"2"_s, u"3"_s}));
    QCOMPARE(ids(u"15.01.2024"_s, 0), QStringList{u"3"_s});
    QCOMPARE(ids(u"Все документы"_s, 1), (QStringList{u"1"_s, u"4"_s}));
    QCOMPARE(documentDates(db).size(), size_t(4));
}

void TestDocuments::journalDeletesAndFinds() {
    // The quotation mark in the receipt number checks that the search below puts it into its
    // statement correctly.
    const PaymentLine a = enteredPayment(1, u"101"_s, 2, Money::fromInteger(10), 1, u"77\"1"_s);
    const int paid = pay(app(), {header(u"1"_s), {a}}).docId;
    const int charged = charge({1, 3});
    QCOMPARE(findReceipt(app(), u"77\"1"_s), paid);
    // No match gives 0, which is not a document id.
    QCOMPARE(findReceipt(app(), u"78"_s), 0);
    // a document goes with all its lines and two journal lines
    app().db().execute(u"delete * from Zhurnal"_s);
    QVERIFY(deleteDocument(app(), charged));
    QCOMPARE(m_db->scalar(u"select count(*) from Dokum where IDDOK=%1"_s.arg(charged)), u"0"_s);
    QCOMPARE(m_db->scalar(u"select count(*) from Nachisl1"_s), u"0"_s);
    QCOMPARE(m_db->scalar(u"select count(*) from Nachisl3"_s), u"0"_s);
    // The snapshot of the current period follows a deletion as it follows a charge.
    QCOMPARE(m_db->scalar(u"select count(*) from TEMP1"_s), u"0"_s);
    QCOMPARE(rows(u"select TABL, DEISTV, DOK from Zhurnal order by IDZ"_s),
             (QStringList{
                 u"Dokum|Удален документ! TIPDOK=1, NOMDOK=1, DATADOK=15.03.2024|%1"_s.arg(charged),
                 u"Nachisl|Удалены значения по документу|%1"_s.arg(charged)}));
    // The payment is another document and keeps its line.
    QCOMPARE(m_db->scalar(u"select count(*) from Oplata2"_s), u"1"_s);
    QVERIFY(StaleBalances::documents(app().db()).isEmpty()); // the current month's: no mark
    // An unknown id is answered with false and not with an exception.
    QVERIFY(!deleteDocument(app(), 999));
    // a payment of February deleted: its money was in the opening balances
    const int february = pay(app(), {header(u"2"_s, QDate(2024, 2, 10)), {a}}).docId;
    // Clears the mark the payment itself made, so that the one found below comes from the
    // deletion. No progress object is needed here.
    recalcPayers(app(), february, {a}, nullptr);
    QVERIFY(deleteDocument(app(), february));
    QCOMPARE(StaleBalances::documents(app().db()),
             QStringList{u"удален документ: оплата № 2 от 10.02.2024"_s});
    // a failure half-way leaves the document whole
    app().db().execute(u"DROP TABLE Oplata3"_s);
    QVERIFY_THROWS_EXCEPTION(DbError, deleteDocument(app(), paid));
    QCOMPARE(m_db->scalar(u"select count(*) from Dokum where IDDOK=%1"_s.arg(paid)), u"1"_s);
    QCOMPARE(m_db->scalar(u"select count(*) from Oplata2"_s), u"1"_s);
}

QTEST_GUILESS_MAIN(TestDocuments)
#include "tst_documents.moc"
