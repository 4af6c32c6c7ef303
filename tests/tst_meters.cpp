#include "admin/settings.h"
#include "context/changenotifier.h"
#include "context/startup.h"
#include "db/dberror.h"
#include "documents/charge.h"
#include "documents/correction.h"
#include "documents/documentjournal.h"
#include "documents/selection.h"
#include "period/transition.h"
#include "reports/history.h"
#include "reports/meterreports.h"
#include "reports/receipts.h"
#include "reports/registers.h"
#include "subscribers/meters.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

// Meters of the subscribers and their readings: the register, the month a reading counts for,
// the readings refused and flagged, the file of readings checked whole.
class TestMeters : public QObject {
    Q_OBJECT
private slots:
    void monthOfAReading_data();
    void monthOfAReading();
    void registerAndReadings();
    void unusualConsumptionFlagged();
    void aReadingNeverCountsForAClosedMonth();
    void readingsFile_data();
    void readingsFile();
    void readingsFileLoadedTwice();
    void meterRowsAreFoundByAnIndex();
    void monthlyQuantity_data();
    void monthlyQuantity();
    void norms();
    void chargeByMeter();
    void lateReadingSettlesAveragedMonths();
    void lateReadingSettlesNormMonths_data();
    void lateReadingSettlesNormMonths();
    void lists();
};

namespace {

QDate day(const char* text) {
    return QDate::fromString(QString::fromLatin1(text), u"dd.MM.yyyy"_s);
}

Money money(const char* text) {
    return *Money::parse(QString::fromLatin1(text));
}

// Subscriber 101 (IDC 1) with a cold-water meter «A1» in the kitchen and «B2» in the bathroom,
// installed on 10.01.2025 at 100 and 50.
std::pair<int, int> twoMeters(TempDatabase& t) {
    t.addSmallOffice();
    Meters::Meter a{
        0, 1, 1, u"A1"_s, u"кухня"_s, day("10.01.2025"), money("100"), day("10.01.2031")};
    Meters::Meter b = a;
    b.number = u"B2"_s;
    b.place = u"ванная"_s;
    b.initial = money("50");
    return {Meters::save(t.app, a), Meters::save(t.app, b)};
}

} // namespace

void TestMeters::monthOfAReading_data() {
    QTest::addColumn<QString>("taken");
    QTest::addColumn<int>("readingDay");
    QTest::addColumn<QString>("month");
    QTest::newRow("on the reading day") << u"25.03.2025"_s << 25 << u"03.2025"_s;
    QTest::newRow("the day after") << u"26.03.2025"_s << 25 << u"04.2025"_s;
    QTest::newRow("the first") << u"01.03.2025"_s << 25 << u"03.2025"_s;
    QTest::newRow("late in December") << u"31.12.2025"_s << 25 << u"01.2026"_s;
    QTest::newRow("an office's own day") << u"21.03.2025"_s << 20 << u"04.2025"_s;
}

void TestMeters::monthOfAReading() {
    QFETCH(QString, taken);
    QFETCH(int, readingDay);
    QFETCH(QString, month);
    QCOMPARE(Meters::monthOf(QDate::fromString(taken, u"dd.MM.yyyy"_s), readingDay).toText(),
             month);
}

// Meters are added, a number taken twice or a verification before the installation refused;
// readings go up, never down; a removed meter takes none; every change is a journal line.
void TestMeters::registerAndReadings() {
    TempDatabase t;
    const auto [a, b] = twoMeters(t);
    QCOMPARE(Meters::ofClient(t.db(), 1).size(), size_t(2));
    Meters::Meter twice{0, 1, 1, u"a1"_s, {}, day("01.02.2025"), money("0")};
    QVERIFY_THROWS_EXCEPTION(DbError, Meters::save(t.app, twice));
    twice.number = u"C3"_s;
    twice.verifyBy = day("01.01.2025");
    QVERIFY_THROWS_EXCEPTION(DbError, Meters::save(t.app, twice));
    twice.verifyBy = {};
    twice.client = 99;
    QVERIFY_THROWS_EXCEPTION(DbError, Meters::save(t.app, twice));

    // counted for its month up to the 25th, for the next after it
    QVERIFY(Meters::addReading(t.app, a, day("20.02.2025"), money("110"), u"карточка"_s)
                .refusal.isEmpty());
    Meters::addReading(t.app, a, day("27.03.2025"), money("121,5"), u"окно"_s);
    const std::vector<Meters::Reading> read = Meters::readingsOf(t.db(), a);
    QCOMPARE(read.size(), size_t(2));
    QCOMPARE(read[0].month.toText() + u' ' + read[1].month.toText(), u"02.2025 04.2025"_s);
    QCOMPARE(read[1].value.toText(), u"121,5"_s);
    // lower than the last, before the installation, before the last reading: refused
    QVERIFY_THROWS_EXCEPTION(
        DbError, Meters::addReading(t.app, a, day("28.04.2025"), money("121"), u"окно"_s));
    QVERIFY_THROWS_EXCEPTION(
        DbError, Meters::addReading(t.app, b, day("09.01.2025"), money("60"), u"окно"_s));
    QVERIFY_THROWS_EXCEPTION(
        DbError, Meters::addReading(t.app, a, day("01.03.2025"), money("130"), u"окно"_s));
    QVERIFY_THROWS_EXCEPTION(
        DbError, Meters::addReading(t.app, b, day("20.02.2025"), money("49"), u"окно"_s));
    // taken off: no reading after that day
    Meters::remove(t.app, b, day("01.03.2025"));
    QVERIFY_THROWS_EXCEPTION(
        DbError, Meters::addReading(t.app, b, day("10.03.2025"), money("60"), u"окно"_s));
    QVERIFY_THROWS_EXCEPTION(DbError, Meters::remove(t.app, b, day("02.03.2025")));
    // the same number may be installed again once the old meter is off
    twice = {0, 1, 1, u"B2"_s, {}, day("01.03.2025"), money("0")};
    QVERIFY(Meters::save(t.app, twice) > b);
    QCOMPARE(t.scalar(u"select count(*) from Zhurnal where TABL=\"Pribory\""_s), u"4"_s);
    QCOMPARE(t.scalar(u"select count(*) from Zhurnal where TABL=\"Pokazaniya\""_s), u"2"_s);
}

// 10 a month for four months; then 260 in one month is taken but flagged.
void TestMeters::unusualConsumptionFlagged() {
    TempDatabase t;
    const int a = twoMeters(t).first;
    const char* const readings[] = {"110", "120", "130", "140"};
    int month = 2;
    for (const char* r : readings)
        QVERIFY(Meters::addReading(t.app, a, QDate(2025, month++, 20), money(r), u"окно"_s)
                    .flag.isEmpty());
    const Meters::Verdict v =
        Meters::addReading(t.app, a, day("20.06.2025"), money("400"), u"окно"_s);
    QVERIFY2(v.flag.contains(u"в 26 раз больше обычного (10)"_s), qPrintable(v.flag));
    QCOMPARE(v.consumption.toText(), u"260"_s);
    QCOMPARE(Meters::readingsOf(t.db(), a).size(), size_t(5));
}

// The office began in 11.2025 and closed it: a reading dated in November counts for December;
// one dated before the office began keeps its own month (the meter's history).
void TestMeters::aReadingNeverCountsForAClosedMonth() {
    TempDatabase t(true, Period(11, 2025));
    t.addSmallOffice();
    monthTransition(t.app);
    const int a = Meters::save(t.app, {0, 1, 1, u"A"_s, {}, day("10.01.2025"), money("100")});
    Meters::addReading(t.app, a, day("20.10.2025"), money("110"), u"окно"_s);
    Meters::addReading(t.app, a, day("10.11.2025"), money("115"), u"окно"_s);
    Meters::addReading(t.app, a, day("20.12.2025"), money("120"), u"окно"_s);
    QCOMPARE(t.rows(u"select PERIOD from Pokazaniya order by IDPK"_s),
             (QStringList{u"10.2025"_s, u"12.2025"_s, u"12.2025"_s}));
    QCOMPARE(Meters::countedMonth(t.db(), day("27.12.2025"), 25).toText(), u"01.2026"_s);
}

// A file of readings: taken whole, or refused whole naming the line and the field.
void TestMeters::readingsFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("written");
    const QByteArray good = "101\t1\tA1\t20.02.2025\t110\n"
                            "101\t1\tB2\t20.02.2025\t55,5\n"
                            "\n"
                            "101\t1\tA1\t20.03.2025\t118.25\n";
    QTest::newRow("taken") << good << QString() << 3;
    QTest::newRow("fields") << good + "101\t1\tA1\t20.04.2025\n"
                            << u"Строка 5, поле «строка»"_s << 0;
    QTest::newRow("account") << good + "999\t1\tA1\t20.04.2025\t120\n" << u"поле «л/с»"_s << 0;
    QTest::newRow("service") << good + "101\tгаз\tA1\t20.04.2025\t120\n" << u"поле «услуга»"_s << 0;
    QTest::newRow("meter") << good + "101\t2\tA1\t20.04.2025\t120\n"
                           << u"поле «номер счетчика»"_s << 0;
    QTest::newRow("date") << good + "101\t1\tA1\t31.04.2025\t120\n" << u"поле «дата»"_s << 0;
    QTest::newRow("value") << good + "101\t1\tA1\t20.04.2025\t-1\n" << u"поле «показание»"_s << 0;
    // lower than a reading earlier in the same file
    QTest::newRow("lower than the file's own") << good + "101\t1\tA1\t20.04.2025\t115\n"
                                               << u"меньше прежнего 118,25"_s << 0;
    QTest::newRow("not UTF-8") << good + QByteArray("101\t1\tA1\t20.04.2025\t120\t\xcf\n")
                               << u"UTF-8"_s << 0;
}

void TestMeters::readingsFile() {
    QFETCH(QByteArray, file);
    QFETCH(QString, says);
    QFETCH(int, written);
    TempDatabase t;
    twoMeters(t);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"readings.txt"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    const Meters::FileResult r = Meters::importFile(t.app, path);
    QCOMPARE(r.written, written);
    if (says.isEmpty()) {
        QVERIFY2(r.ok(), qPrintable(r.refusal));
        QCOMPARE(t.rows(u"select PRIBOR, PERIOD, POKAZ, ISTOCHNIK from Pokazaniya order by IDPK"_s),
                 (QStringList{u"1|02.2025|110|файл"_s, u"2|02.2025|55,5|файл"_s,
                              u"1|03.2025|118,25|файл"_s}));
    } else {
        QVERIFY2(r.refusal.contains(says), qPrintable(r.refusal));
        QVERIFY(r.refusal.endsWith(u"Ничего не записано."_s));
        QVERIFY(!t.db().catalog().columns(u"Pokazaniya"_s) ||
                t.scalar(u"select count(*) from Pokazaniya"_s) == u"0"_s);
    }
}

// A readings file loaded again writes nothing twice and says so; the file is one journal line
// and one piece of news, however many lines it has.
void TestMeters::readingsFileLoadedTwice() {
    TempDatabase t;
    twoMeters(t);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"readings.txt"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("101\t1\tA1\t20.02.2025\t110\n101\t1\tB2\t20.02.2025\t55,5\n");
    f.close();
    int news = 0, listNews = 0;
    QObject::connect(&t.app.changes, &ChangeNotifier::readingsChanged, [&] { ++news; });
    QObject::connect(&t.app.changes, &ChangeNotifier::subscribersChanged, [&] { ++listNews; });
    const qint64 journal = t.scalar(u"select count(*) from Zhurnal"_s).toLongLong();
    Meters::FileResult r = Meters::importFile(t.app, path);
    QVERIFY2(r.ok(), qPrintable(r.refusal));
    QCOMPARE(r.written, 2);
    QCOMPARE(news, 1);
    QCOMPARE(listNews, 0); // the main list shows no readings
    QCOMPARE(t.scalar(u"select count(*) from Zhurnal"_s).toLongLong(), journal + 1);
    QCOMPARE(t.scalar(u"select DEISTV from Zhurnal where IDZ=(select max(IDZ) from Zhurnal)"_s),
             u"Показания из файла readings.txt: принято 2"_s);
    r = Meters::importFile(t.app, path);
    QVERIFY2(r.ok(), qPrintable(r.refusal));
    QCOMPARE(r.written, 0);
    QCOMPARE(r.taken, 2);
    QVERIFY2(r.summary().contains(u"Уже были приняты раньше (пропущены): 2"_s),
             qPrintable(r.summary()));
    QCOMPARE(t.scalar(u"select count(*) from Pokazaniya"_s), u"2"_s);
}

// The next reading's and journal line's ids (max + 1) come from an index, not from reading every
// row: a file of readings costs the same on an office of 300,000 readings as on a new one.
// The next ids, and a meter's months billed without a reading (marked when a reading settles
// them, meter by meter at every charge), are found through an index, not by reading every row.
void TestMeters::meterRowsAreFoundByAnIndex() {
    if (TempDatabase::onServer())
        QSKIP("Запросы на файле: план сервера проверяется его собственными средствами.");
    TempDatabase t;
    twoMeters(t);
    Meters::ensureAveragedTable(t.db());
    t.app.connection.reset();
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(t.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    for (const char* statement : {"EXPLAIN QUERY PLAN SELECT max(IDPK) FROM Pokazaniya",
                                  "EXPLAIN QUERY PLAN SELECT max(IDZ) FROM Zhurnal",
                                  "EXPLAIN QUERY PLAN UPDATE SredneeSch SET KORDOK=5 WHERE "
                                  "PRIBOR=1 AND KORDOK=0 AND PERIOD IN ('01.2025', '02.2025')"}) {
        sqlite3_stmt* plan = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, statement, -1, &plan, nullptr), SQLITE_OK);
        QString detail;
        while (sqlite3_step(plan) == SQLITE_ROW)
            detail +=
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
        sqlite3_finalize(plan);
        QVERIFY2(detail.contains(u"INDEX"_s) && !detail.startsWith(u"SCAN"_s),
                 qPrintable(QString::fromLatin1(statement) + u": "_s + detail));
    }
    sqlite3_close(db);
}

// A month's quantity of a metered service, by hand: meter A installed on 10.01.2025 at 100,
// meter B at 50; three residents, the norm 4,5 a resident (13,5); readings count for their month
// up to the 25th.
void TestMeters::monthlyQuantity_data() {
    QTest::addColumn<int>("meters");
    QTest::addColumn<QString>("verifyBy");
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("quantity");
    const QStringList three{u"A:20.02.2025:110"_s, u"A:20.03.2025:120"_s, u"A:20.04.2025:130"_s};
    QTest::newRow("a reading") << 1 << QString() << QStringList{u"A:20.02.2025:110"_s}
                               << u"02.2025"_s << u"10|показания"_s;
    QTest::newRow("two meters add up")
        << 2 << QString() << QStringList{u"A:20.02.2025:110"_s, u"B:20.02.2025:54,25"_s}
        << u"02.2025"_s << u"14,25|показания"_s;
    // the average over January (the installation, 100) to April (130): 30 in 3 months
    QTest::newRow("one month without a reading")
        << 1 << QString() << three << u"05.2025"_s << u"10|среднее"_s;
    QTest::newRow("three months without")
        << 1 << QString() << three << u"07.2025"_s << u"10|среднее"_s;
    // 35,051 over the eleven months from January to December: 3,18645, divided once
    QTest::newRow("the average divided once")
        << 1 << QString() << QStringList{u"A:20.12.2025:135,051"_s} << u"01.2026"_s
        << u"3,186|среднее"_s;
    QTest::newRow("four months without")
        << 1 << QString() << three << u"08.2025"_s << u"13,5|норматив"_s;
    QTest::newRow("too few readings for an average")
        << 1 << QString() << QStringList{u"A:20.02.2025:110"_s} << u"03.2025"_s
        << u"13,5|норматив"_s;
    QTest::newRow("past its verification")
        << 1 << u"31.03.2025"_s << three << u"04.2025"_s << u"13,5|норматив"_s;
    // the previous reading long before the twelve months still counts
    QTest::newRow("a reading a year after the last")
        << 1 << QString()
        << QStringList{u"A:20.02.2025:110"_s, u"A:20.03.2025:120"_s, u"A:20.04.2026:150"_s}
        << u"04.2026"_s << u"30|показания"_s;
    QTest::newRow("no meter") << 0 << QString() << QStringList() << u"02.2025"_s
                              << u"13,5|норматив"_s;
    QTest::newRow("a reading after the 25th counts next month")
        << 1 << QString() << QStringList{u"A:27.02.2025:115"_s} << u"03.2025"_s
        << u"15|показания"_s;
    QTest::newRow("a removed meter is not billed")
        << 2 << QString()
        << QStringList{u"B:20.02.2025:60"_s, u"B-:28.02.2025"_s, u"A:20.03.2025:112"_s}
        << u"03.2025"_s << u"12|показания"_s;
}

void TestMeters::monthlyQuantity() {
    QFETCH(int, meters);
    QFETCH(QString, verifyBy);
    QFETCH(QStringList, readings);
    QFETCH(QString, month);
    QFETCH(QString, quantity);
    TempDatabase t;
    t.addSmallOffice();
    Meters::setNorm(t.app, 1, day("01.01.2024"), money("4,5"));
    QHash<QString, int> ids;
    for (int i = 0; i < meters; ++i) {
        Meters::Meter m{0,
                        1,
                        1,
                        i == 0 ? u"A"_s : u"B"_s,
                        {},
                        day("10.01.2025"),
                        money(i == 0 ? "100" : "50"),
                        QDate::fromString(verifyBy, u"dd.MM.yyyy"_s)};
        ids.insert(m.number, Meters::save(t.app, m));
    }
    for (const QString& r : readings) {
        const QStringList p = r.split(u':');
        const QDate when = QDate::fromString(p[1], u"dd.MM.yyyy"_s);
        if (p[0].endsWith(u'-'))
            Meters::remove(t.app, ids.value(p[0].chopped(1)), when);
        else
            Meters::addReading(t.app, ids.value(p[0]), when, *Money::parse(p[2]), u"окно"_s);
    }
    const Meters::Consumption c = Meters::consumption(t.db(), 1, 1, *Period::parse(month), 3);
    QCOMPARE(c.quantity.toText() + u'|' + Meters::sourceText(c.source), quantity);
    QCOMPARE(c.note.isEmpty(), c.source == Meters::Source::Reading);
}

// The norm in force on a month's first day; a later one replaces it from its day.
void TestMeters::norms() {
    TempDatabase t;
    QVERIFY(!Meters::normOn(t.db(), 1, Period(1, 2025)));
    Meters::setNorm(t.app, 1, day("01.01.2024"), money("4,5"));
    Meters::setNorm(t.app, 1, day("01.07.2025"), money("4,8"));
    Meters::setNorm(t.app, 1, day("01.07.2025"), money("4,85")); // replaces its own day
    QCOMPARE(Meters::normOn(t.db(), 1, Period(6, 2025))->toText(), u"4,5"_s);
    QCOMPARE(Meters::normOn(t.db(), 1, Period(7, 2025))->toText(), u"4,85"_s);
    QVERIFY(!Meters::normOn(t.db(), 2, Period(7, 2025)));
    QVERIFY_THROWS_EXCEPTION(DbError, Meters::setNorm(t.app, 1, day("01.01.2026"), money("-1")));
    QVERIFY_THROWS_EXCEPTION(DbError, Meters::setNorm(t.app, 99, day("01.01.2026"), money("1")));
    QCOMPARE(Meters::norms(t.db()).size(), size_t(2));
    QCOMPARE(t.scalar(u"select count(*) from Zhurnal where TABL=\"Normativy\""_s), u"3"_s);
}

// A service charged by its meters: each line by what the month's consumption was found by, kept
// beside the line and deleted with the document. 101 read 110 in February and 118,123 in March:
// 8,123 at 45,5 is 369,5965, billed 369,60; 103's meter has one reading only, too few for an
// average (norm 4,5 × 1 at 40).
void TestMeters::chargeByMeter() {
    TempDatabase t(true, Period(3, 2025));
    t.addSmallOffice();
    t.db().execute(u"update Uslugi set OSNOVA=\"SCHET\" where IDUSL=1"_s);
    loadProgramState(t.app);
    t.db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (1, \"45,5\")"_s);
    t.db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (3, 40)"_s);
    Meters::setNorm(t.app, 1, day("01.01.2024"), money("4,5"));
    const int a = Meters::save(t.app, {0, 1, 1, u"A"_s, {}, day("10.01.2025"), money("100")});
    const int d = Meters::save(t.app, {0, 3, 1, u"D"_s, {}, day("10.01.2025"), money("0")});
    Meters::addReading(t.app, a, day("20.02.2025"), money("110"), u"окно"_s);
    Meters::addReading(t.app, a, day("20.03.2025"), money("118,123"), u"окно"_s);
    Meters::addReading(t.app, d, day("20.02.2025"), money("10"), u"окно"_s);

    ChargeInput input;
    input.header.number = u"1"_s;
    input.header.date = day("05.03.2025");
    input.services = {1};
    input.rows =
        documentRows(t.db().query(buildSelection({}, false, t.app.state.ShownServices).ListSql));
    const SaveResult r = charge(t.app, input);
    QVERIFY2(r.ok(), qPrintable(r.refusal));
    QCOMPARE(t.rows(u"select CLIENT, NACH from Nachisl1 order by CLIENT"_s),
             (QStringList{u"1|369,6"_s, u"3|180"_s}));
    QCOMPARE(t.rows(u"select CLIENT, OBJEM, ISTOCHNIK from NachislSch1 order by CLIENT"_s),
             (QStringList{u"1|8,123|показания"_s, u"3|4,5|норматив"_s}));
    QVERIFY(t.scalar(u"select PRIM from NachislSch1 where CLIENT=3"_s)
                .contains(u"меньше чем за три месяца"_s));
    // the receipt shows the consumption billed, in cubic metres
    for (const auto& [name, value] : {std::pair{u"ИНН"_s, u"7830002293"_s},
                                      {u"БИК"_s, u"044525225"_s},
                                      {u"Банк"_s, u"ПАО СБЕРБАНК"_s},
                                      {u"Расчетный счет"_s, u"40702810200000000001"_s},
                                      {u"Корр. счет"_s, u"30101810400000000225"_s}})
        Settings::setRequisite(t.app, name, value);
    const ReceiptBook book = buildReceipts(t.app, u"03.2025"_s, {});
    QStringList lines;
    for (size_t i = 0; i < book.size(); ++i) {
        const Receipt receipt = book.at(i);
        for (const ReceiptLine& l : receipt.lines)
            if (l.service == t.app.state.ShownServices[0].NAME)
                lines << receipt.account + u'|' + l.quantity.toText() + u'|' + l.unit + u'|' +
                             l.source;
    }
    lines.sort();
    QCOMPARE(lines, (QStringList{u"101|8,123|м³|по показаниям"_s, u"103|4,5|м³|по нормативу"_s}));
    // the calculation history and the charge register show it too, last
    ReportTable history;
    fillHistoryTable(history, calculationHistory(t.app, 3, 2025), {1});
    QCOMPARE(history.text(history.columnCount() - 1, 0), u"Объем"_s);
    QCOMPARE(history.text(history.columnCount() - 1, 3), u"4,5 (норматив)"_s);
    QCOMPARE(history.text(history.columnCount() - 1, 2), QString());
    ReportTable reg;
    fillChargeRegister(t.app, reg, {u"03.2025"_s, ChargeLayout::Subscriber, {}});
    QStringList shown;
    for (int row = 3; row < reg.rowCount(); ++row)
        if (reg.text(1, row) == u"ХВС"_s && !reg.text(reg.columnCount() - 1, row).isEmpty())
            shown << reg.text(2, row) + u'|' + reg.text(reg.columnCount() - 2, row) + u'|' +
                         reg.text(reg.columnCount() - 1, row);
    QCOMPARE(reg.text(reg.columnCount() - 1, 2), u"Источник"_s);
    QCOMPARE(shown.size(), qsizetype(2));
    QVERIFY2(shown[0].endsWith(u"|8,123|показания"_s), qPrintable(shown.join(u", "_s)));
    QVERIFY2(shown[1].endsWith(u"|4,5|норматив"_s), qPrintable(shown.join(u", "_s)));
    QVERIFY(deleteDocument(t.app, r.docId));
    QCOMPARE(t.scalar(u"select count(*) from NachislSch1"_s), u"0"_s);
}

// A reading after two months billed by average (10 a month from January's 100 to April's 130):
// July's 167 is 37 since April, a third each for May, June and July — 12,333, July taking the
// 12,334 the division leaves. July is billed 12,334 × 40 = 493,36; a correction document dated
// as the charge bills May and June their 2,333 more each: 4,666 × 40 = 186,64. The months stay
// settled when July is charged again; deleting the correction leaves them to the next charge.
void TestMeters::lateReadingSettlesAveragedMonths() {
    TempDatabase t(true, Period(5, 2025));
    t.addSmallOffice();
    t.db().execute(u"update Uslugi set OSNOVA=\"SCHET\" where IDUSL=1"_s);
    loadProgramState(t.app);
    t.db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (1, 40)"_s);
    const int a = Meters::save(t.app, {0, 1, 1, u"A"_s, {}, day("10.01.2025"), money("100")});
    for (const auto& [when, value] :
         {std::pair{"20.02.2025", "110"}, {"20.03.2025", "120"}, {"20.04.2025", "130"}})
        Meters::addReading(t.app, a, day(when), money(value), u"окно"_s);
    const auto chargeOn = [&](const char* date) {
        ChargeInput input;
        input.header.number = t.scalar(u"select max(NOMDOK) from Dokum where TIPDOK=\"1\""_s);
        input.header.number = QString::number(input.header.number.toInt() + 1);
        input.header.date = day(date);
        input.services = {1};
        input.rows = documentRows(
            t.db().query(buildSelection({}, false, t.app.state.ShownServices).ListSql));
        const SaveResult r = charge(t.app, input);
        if (!r.ok())
            qFatal("%s", qPrintable(r.refusal));
        return r;
    };
    const auto line = [&](const char* month) {
        return t.scalar(
            u"select NachislSch1.OBJEM & '|' & NachislSch1.ISTOCHNIK & '|' & NACH "
            u"from Nachisl1 inner join NachislSch1 on Nachisl1.IDR=NachislSch1.IDR "
            u"where Nachisl1.CLIENT=1 and Nachisl1.PERIOD='%1'"_s.arg(QString::fromLatin1(month)));
    };
    const auto corrections = [&] {
        return t.rows(u"select Dokum.NOMDOK, KORR, SPOSOB from Korrekt1 inner join Dokum on "
                      u"Korrekt1.DOK=Dokum.IDDOK where CLIENT=1 order by IDK"_s);
    };
    chargeOn("05.05.2025");
    monthTransition(t.app);
    chargeOn("05.06.2025");
    monthTransition(t.app);
    QCOMPARE(line("05.2025"), u"10|среднее|400"_s);
    QCOMPARE(line("06.2025"), u"10|среднее|400"_s);

    Meters::addReading(t.app, a, day("20.07.2025"), money("167"), u"окно"_s);
    SaveResult july = chargeOn("05.07.2025");
    QCOMPARE(line("07.2025"), u"12,334|показания|493,36"_s);
    QVERIFY(t.scalar(u"select PRIM from NachislSch1 where CLIENT=1 and PERIOD='07.2025'"_s)
                .contains(u"поровну на 3 мес. по 12,333"_s));
    QCOMPARE(corrections(), QStringList{u"1|186,64|2"_s});
    QCOMPARE(july.remarks.size(), qsizetype(1));
    QVERIFY(ChargeText::saved(july).contains(u"документ корректировки № 1"_s));
    QCOMPARE(t.scalar(u"select DATADOK from Dokum where TIPDOK=\"2\""_s).left(10), u"05.07.2025"_s);

    // charged again: the same share, no second correction
    QVERIFY(deleteDocument(t.app, july.docId));
    july = chargeOn("06.07.2025");
    QCOMPARE(line("07.2025"), u"12,334|показания|493,36"_s);
    QCOMPARE(corrections(), QStringList{u"1|186,64|2"_s});
    QVERIFY(july.remarks.isEmpty());

    // the correction deleted: the next charge makes it again
    QVERIFY(
        deleteDocument(t.app, t.scalar(u"select IDDOK from Dokum where TIPDOK=\"2\""_s).toInt()));
    QVERIFY(deleteDocument(t.app, july.docId));
    chargeOn("07.07.2025");
    QCOMPARE(corrections().size(), qsizetype(1));
    QCOMPARE(corrections().first().section(u'|', 1), u"186,64|2"_s);
    QCOMPARE(t.scalar(u"select count(*) from SredneeSch where KORDOK=0"_s), u"0"_s);

    // a correction of the tariff over May and June bills their quantities at it: 20 × 50 less
    // the 800 they were billed
    CorrectionInput fix;
    fix.header.number = u"9"_s;
    fix.header.date = day("08.07.2025");
    fix.service = 1;
    CorrectionLine l;
    l.subscriber = 1;
    l.account = u"101"_s;
    l.residents = 3;
    l.kind = CorrectionKind::Tariff;
    l.value = money("50");
    l.start = day("01.05.2025");
    l.end = day("30.06.2025");
    fix.lines = {l};
    const SaveResult fixed = correct(t.app, fix);
    QVERIFY2(fixed.ok(), qPrintable(fixed.refusal));
    QCOMPARE(t.scalar(u"select KORR from Korrekt1 where DOK=%1"_s.arg(fixed.docId)), u"200"_s);
}

// A reading after months billed without one, by the average and by the norm: meter A read 130
// in April (10 a month since January); May to July by the average, 10 each (400 at 40); August by
// the norm, 3 × 4,5 = 13,5 (540). September's 185 is 55 since April: 11 for each of the five
// months, September billed 440, the correction (3 × 1 − 2,5) × 40 = 20; 2 200 for 55 m³.
// A meter past its verification in July (re-verified before August): July stays at the norm's
// 540 but takes its share, so the correction is (1 + 1 − 2,5) × 40 = −20, and 2 300 is billed.
// The charge of September adds to the period's document № 5 made for subscriber 103 first: the
// correction names it.
void TestMeters::lateReadingSettlesNormMonths_data() {
    QTest::addColumn<bool>("lapsed");
    QTest::addColumn<QString>("correction");
    QTest::addColumn<QString>("billed");
    QTest::newRow("a norm month for want of readings") << false << u"20"_s << u"2200"_s;
    QTest::newRow("a lapsed meter's norm month stays") << true << u"-20"_s << u"2300"_s;
}

void TestMeters::lateReadingSettlesNormMonths() {
    QFETCH(bool, lapsed);
    QFETCH(QString, correction);
    QFETCH(QString, billed);
    TempDatabase t(true, Period(5, 2025));
    t.addSmallOffice();
    t.db().execute(u"update Uslugi set OSNOVA=\"SCHET\" where IDUSL=1"_s);
    loadProgramState(t.app);
    t.db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (1, 40)"_s);
    Meters::setNorm(t.app, 1, day("01.01.2024"), money("4,5"));
    const int a = Meters::save(t.app, {0,
                                       1,
                                       1,
                                       u"A"_s,
                                       {},
                                       day("10.01.2025"),
                                       money("100"),
                                       lapsed ? day("30.06.2025") : QDate()});
    for (const auto& [when, value] :
         {std::pair{"20.02.2025", "110"}, {"20.03.2025", "120"}, {"20.04.2025", "130"}})
        Meters::addReading(t.app, a, day(when), money(value), u"окно"_s);
    int number = 0;
    const auto chargeOn = [&](const char* date, std::optional<int> only = {}) {
        ChargeInput input;
        input.header.number = QString::number(++number);
        input.header.date = day(date);
        input.services = {1};
        for (const DocumentRow& r : documentRows(
                 t.db().query(buildSelection({}, false, t.app.state.ShownServices).ListSql)))
            if (!only || r.IDC == *only)
                input.rows.push_back(r);
        const SaveResult r = charge(t.app, input);
        if (!r.ok())
            qFatal("%s", qPrintable(r.refusal));
        return r;
    };
    for (const char* date : {"05.05.2025", "05.06.2025", "05.07.2025", "05.08.2025"}) {
        if (lapsed && QByteArray(date) == "05.08.2025") {
            Meters::Meter m = *Meters::byId(t.db(), a);
            m.verifyBy = day("30.06.2031");
            Meters::save(t.app, m);
        }
        chargeOn(date);
        monthTransition(t.app);
    }
    QCOMPARE(t.rows(u"select PERIOD, OBJEM, KORDOK from SredneeSch order by PERIOD"_s),
             (QStringList{u"05.2025|10|0"_s, u"06.2025|10|0"_s,
                          lapsed ? u"07.2025|13,5|-1"_s : u"07.2025|10|0"_s, u"08.2025|13,5|0"_s}));
    Meters::addReading(t.app, a, day("20.09.2025"), money("185"), u"окно"_s);
    chargeOn("05.09.2025", 3);
    const SaveResult september = chargeOn("06.09.2025");
    QCOMPARE(september.number, 5);
    QCOMPARE(t.scalar(u"select NachislSch1.OBJEM & '|' & NACH from Nachisl1 inner join "
                      u"NachislSch1 on Nachisl1.IDR=NachislSch1.IDR where Nachisl1.CLIENT=1 and "
                      u"Nachisl1.PERIOD='09.2025'"_s),
             u"11|440"_s);
    QVERIFY(t.scalar(u"select PRIM from NachislSch1 where CLIENT=1 and PERIOD='09.2025'"_s)
                .contains(u"поровну на 5 мес. по 11"_s));
    QCOMPARE(t.rows(u"select KORR from Korrekt1 where CLIENT=1"_s), QStringList{correction});
    QVERIFY(
        t.scalar(u"select OSNOV from Dokum where TIPDOK=\"2\""_s).endsWith(u"(начисление № 5)"_s));
    QCOMPARE(t.scalar(u"select sum(NACH) from Nachisl1 where CLIENT=1"_s).toInt() +
                 t.scalar(u"select sum(KORR) from Korrekt1 where CLIENT=1"_s).toInt(),
             billed.toInt());
    QCOMPARE(t.scalar(u"select count(*) from SredneeSch where KORDOK=0"_s), u"0"_s);
}

// The clerk's lists: the month's readings with those still missing, the meters whose
// verification is due.
void TestMeters::lists() {
    TempDatabase t;
    const auto [a, b] = twoMeters(t);
    Meters::Meter m = *Meters::byId(t.db(), b);
    m.verifyBy = day("01.06.2025");
    Meters::save(t.app, m);
    Meters::addReading(t.app, a, day("20.02.2025"), money("110"), u"окно"_s);
    const auto texts = [](const ReportTable& r) {
        QStringList out;
        for (int row = 0; row < r.rowCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < r.columnCount(); ++c)
                cells << r.text(c, row);
            out << cells.join(u'|');
        }
        return out;
    };
    ReportTable r;
    MeterReports::fillReadingList(t.app, r, Period(2, 2025), {});
    QCOMPARE(texts(r).mid(1),
             (QStringList{u"ЛС|ФИО|Услуга|Номер|Прежнее|Показание|Расход|Дата"_s,
                          u"101|Иванов Иван Иванович|%1|A1|100|110|10|20.02.2025"_s.arg(
                              t.app.state.ShownServices[0].KRATKO),
                          u"101|Иванов Иван Иванович|%1|B2|50|нет показания||"_s.arg(
                              t.app.state.ShownServices[0].KRATKO)}));
    QVERIFY(r.text(0, 0).endsWith(u"(без показания: 1)"_s));
    MeterReports::fillMeterList(t.app, r, 6, day("01.01.2025"), {});
    QCOMPARE(r.rowCount(), 3);
    QCOMPARE(r.text(3, 2), u"B2"_s);
    MeterReports::fillMeterList(t.app, r, {}, day("01.07.2025"), {});
    QCOMPARE(r.rowCount(), 4);
    QCOMPARE(r.text(7, 3), u"поверка истекла"_s);
}

QTEST_GUILESS_MAIN(TestMeters)
#include "tst_meters.moc"
