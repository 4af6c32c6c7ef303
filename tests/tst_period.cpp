#include "admin/archive.h"
#include "context/startup.h"
#include "db/dberror.h"
#include "db/indexwalk.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "period/balance.h"
#include "period/transition.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

// The opening balances, the month transition and the archive on a small office.
class TestPeriod : public QObject {
    Q_OBJECT
private slots:
    void balances_data();
    void balances();
    void wholeRecalculationAgreesWithTheCards();
    void nextPeriods();
    void transition();
    void failedTransitionLeavesNothing();
    void noticesWaitForTheOutermostCommit();
    void aDamagedPeriodIsRefused();
    void transitionRefusesBalancesThatDoNotAgree();
    void checkFindsADifference();
    void theCloseReadsIndexesAlone();
    void archive();

private:
    static void movement(Connection& db, const QString& table, int client, const QString& period,
                         const QString& amount) {
        static int id = 0;
        const QString column = table.startsWith(u"Nachisl")  ? u"ITOG"_s
                               : table.startsWith(u"Oplata") ? u"OPLATA"_s
                                                             : u"KORR"_s;
        db.execute(u"insert into %1 (CLIENT, PERIOD, %2) values (%3, \"%4\", \"%5\")"_s.arg(
            table, column, QString::number(client), period, amount));
        ++id;
    }
};

void TestPeriod::balances_data() {
    QTest::addColumn<QString>("current");
    // table|client|period|amount per movement, separated by ";"
    QTest::addColumn<QString>("movements");
    QTest::addColumn<QStringList>("dolg"); // CLIENT|SUMMA of Dolg1 in client order
    const QStringList zero = {u"1|0"_s, u"2|0"_s, u"3|0"_s, u"4|0"_s};
    QTest::newRow("no movements: 0 for everybody") << u"03.2024"_s << QString() << zero;
    QTest::newRow("charges, corrections and payments")
        << u"03.2024"_s
        << u"Nachisl1|1|01.2024|100;Nachisl1|1|02.2024|50,5;Korrekt1|1|02.2024|-10;Oplata1|1|02.2024|40"_s
        << QStringList{u"1|100,5"_s, u"2|0"_s, u"3|0"_s, u"4|0"_s};
    QTest::newRow("only payments: an advance")
        << u"03.2024"_s << u"Oplata1|2|01.2024|30"_s
        << QStringList{u"1|0"_s, u"2|-30"_s, u"3|0"_s, u"4|0"_s};
    QTest::newRow("only corrections") << u"03.2024"_s << u"Korrekt1|3|02.2024|7,25"_s
                                      << QStringList{u"1|0"_s, u"2|0"_s, u"3|7,25"_s, u"4|0"_s};
    QTest::newRow("a subscriber no longer in Client gets no row")
        << u"03.2024"_s << u"Nachisl1|99|01.2024|10"_s << zero;
    QTest::newRow("the current and later periods never count")
        << u"03.2024"_s << u"Nachisl1|1|03.2024|10;Nachisl1|1|04.2024|10;Oplata1|1|05.2025|3"_s
        << zero;
    QTest::newRow("00.0000 counts, also alone")
        << u"03.2024"_s << u"Nachisl1|4|00.0000|12;Oplata1|4|03.2024|5"_s
        << QStringList{u"1|0"_s, u"2|0"_s, u"3|0"_s, u"4|12"_s};
    QTest::newRow("the year first: 12.2009 is before 01.2010")
        << u"01.2010"_s << u"Nachisl1|1|12.2009|8;Nachisl1|1|02.2009|1;Nachisl1|1|01.2010|100"_s
        << QStringList{u"1|9"_s, u"2|0"_s, u"3|0"_s, u"4|0"_s};
}

void TestPeriod::balances() {
    QFETCH(QString, current);
    QFETCH(QString, movements);
    QFETCH(QStringList, dolg);
    TempDatabase t(true, *Period::parse(current));
    t.addSmallOffice();
    for (const QString& m : movements.split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = m.split(u'|');
        movement(t.db(), f[0], f[1].toInt(), f[2], f[3]);
    }
    Pereschet(t.app);
    QCOMPARE(t.rows(u"select CLIENT, SUMMA from Dolg1 order by CLIENT"_s), dolg);
    // every shown service gets its table, one row per subscriber
    QCOMPARE(t.scalar(u"select count(*) from Dolg4"_s), u"4"_s);
    for (const BalanceCheck& c : checkBalances(t.app))
        QVERIFY2(c.ok(), qPrintable(TransitionText::checkLine(c)));
}

void TestPeriod::wholeRecalculationAgreesWithTheCards() {
    TempDatabase t;
    t.addSmallOffice();
    Connection& db = t.db();
    movement(db, u"Nachisl1"_s, 1, u"01.2024"_s, u"100,25"_s);
    movement(db, u"Oplata2"_s, 1, u"02.2024"_s, u"20"_s);
    movement(db, u"Korrekt3"_s, 3, u"02.2024"_s, u"-5,5"_s);
    movement(db, u"Nachisl2"_s, 2, u"12.2023"_s, u"33"_s);
    Pereschet(t.app);
    const QString all = u"select CLIENT, SUMMA from Dolg%1 order by CLIENT"_s;
    QStringList whole;
    for (int n = 1; n <= 4; ++n)
        whole << t.rows(all.arg(n));
    for (int client = 1; client <= 4; ++client)
        PereschetSaldoOdnogo(t.app, client);
    QStringList cards;
    for (int n = 1; n <= 4; ++n)
        cards << t.rows(all.arg(n));
    QCOMPARE(cards, whole);
}

void TestPeriod::nextPeriods() {
    // the month transition's next period of a recorded one; none for a text that is no period
    const auto nextPeriod = [](const QString& recorded) {
        const auto p = Period::parse(recorded);
        return p ? p->next().toText() : QString();
    };
    QCOMPARE(nextPeriod(u"11.2009"_s), u"12.2009"_s);
    QCOMPARE(nextPeriod(u"12.2009"_s), u"01.2010"_s);
    QCOMPARE(nextPeriod(u"09.2010"_s), u"10.2010"_s);
    QCOMPARE(nextPeriod(u"13.2010"_s), QString());
}

void TestPeriod::transition() {
    TempDatabase t(true, Period(4, 2010));
    t.addSmallOffice();
    t.app.CurrentUserId = 1;
    movement(t.db(), u"Nachisl1"_s, 1, u"04.2010"_s, u"91"_s);
    movement(t.db(), u"Oplata1"_s, 1, u"04.2010"_s, u"50"_s);
    const TransitionResult r = monthTransition(t.app);
    QCOMPARE(r.period, u"05.2010"_s);
    QCOMPARE(t.app.state.periodText(), u"05.2010"_s);
    QCOMPARE(t.scalar(u"select SUMMA from Dolg1 where CLIENT=1"_s), u"41"_s);
    const QString today = QDate::currentDate().toString(u"dd.MM.yyyy"_s);
    QCOMPARE(
        t.rows(u"select IDS, PERIOD, DATA, NAIMEN, OKR from Service order by IDS"_s),
        (QStringList{u"1|04.2010|"_s + today + u"|1|1"_s, u"2|05.2010|"_s + today + u"|1|1"_s}));
    QCOMPARE(t.rows(u"select TABL, DEISTV, CLIENT, DOK from Zhurnal"_s),
             QStringList{u"Client,Oplata,Service|Переход на период05.2010|0|0"_s});
    QCOMPARE(r.checks.size(), size_t(4));
    QCOMPARE(r.checks[0].balances.toText(), u"41"_s);
    // the snapshot holds the new period's charges: none yet
    QCOMPARE(t.scalar(u"select count(*) from TEMP1"_s), u"0"_s);
    // a second transition follows with the next id
    monthTransition(t.app);
    QCOMPARE(t.rows(u"select IDS, PERIOD from Service where IDS > 1 order by IDS"_s),
             (QStringList{u"2|05.2010"_s, u"3|06.2010"_s}));
}

void TestPeriod::failedTransitionLeavesNothing() {
    TempDatabase t(true, Period(12, 2009));
    t.addSmallOffice();
    movement(t.db(), u"Nachisl1"_s, 1, u"12.2009"_s, u"91"_s);
    Pereschet(t.app);
    // the last Service row has no NAIMEN: its unquoted value breaks the insert
    t.db().execute(u"update Service set NAIMEN=Null"_s);
    QSignalSpy announced(&t.app.changes, &ChangeNotifier::subscribersChanged);
    QVERIFY_THROWS_EXCEPTION(DbError, monthTransition(t.app));
    // the recalculation inside the transition said nothing: it was rolled back with the rest
    QCOMPARE(announced.count(), 0);
    QCOMPARE(t.app.state.periodText(), u"12.2009"_s);
    QCOMPARE(t.scalar(u"select count(*) from Service"_s), u"1"_s);
    QCOMPARE(t.scalar(u"select SUMMA from Dolg1 where CLIENT=1"_s), u"0"_s);
    QCOMPARE(t.scalar(u"select count(*) from Zhurnal"_s), u"0"_s);
}

// A routine run inside another one's transaction announces its change once the outermost
// transaction commits, and never when it rolls back; on its own it announces at once. The news
// of one kind a transaction holds is sent once: the one subscriber it named, or 0 for several.
void TestPeriod::noticesWaitForTheOutermostCommit() {
    TempDatabase t;
    t.addSmallOffice();
    QSignalSpy announced(&t.app.changes, &ChangeNotifier::subscribersChanged);
    {
        Transaction outer(t.db());
        {
            Transaction middle(t.db());
            PereschetSaldoOdnogo(t.app, 1);
            middle.commit();
        }
        PereschetSaldoOdnogo(t.app, 3);
        QCOMPARE(announced.count(), 0);
        outer.commit();
    }
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.at(0).at(0).toInt(), 0); // two subscribers: several
    {
        Transaction outer(t.db());
        PereschetSaldoOdnogo(t.app, 3);
        PereschetSaldoOdnogo(t.app, 3);
        outer.commit();
    }
    QCOMPARE(announced.count(), 2);
    QCOMPARE(announced.at(1).at(0).toInt(), 3); // one subscriber, twice: once, by name
    {
        Transaction outer(t.db());
        PereschetSaldoOdnogo(t.app, 1);
    } // rolled back
    QCOMPARE(announced.count(), 2);
    PereschetSaldoOdnogo(t.app, 1);
    QCOMPARE(announced.count(), 3);
}

// A base whose current period does not read as MM.YYYY: the recalculation and the transition
// refuse and leave the balances as they were (the recalculation used to find no earlier period
// and write every balance as 0).
void TestPeriod::aDamagedPeriodIsRefused() {
    TempDatabase t(true, Period(12, 2009));
    t.addSmallOffice();
    movement(t.db(), u"Nachisl1"_s, 1, u"11.2009"_s, u"91"_s);
    Pereschet(t.app);
    QCOMPARE(t.scalar(u"select SUMMA from Dolg1 where CLIENT=1"_s), u"91"_s);
    t.db().execute(u"update Service set PERIOD=\"13.2009\""_s);
    loadProgramState(t.app);
    QVERIFY(!t.app.state.CurrentPeriod);
    for (const auto& run : std::initializer_list<std::function<void()>>{
             [&] { Pereschet(t.app); }, [&] { PereschetSaldoOdnogo(t.app, 1); },
             [&] { monthTransition(t.app); }}) {
        try {
            run();
            QFAIL("a damaged period was not refused");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(u"записан неверно"_s), qPrintable(e.message()));
        }
    }
    QCOMPARE(t.scalar(u"select SUMMA from Dolg1 where CLIENT=1"_s), u"91"_s);
    QCOMPARE(t.scalar(u"select count(*) from Service"_s), u"1"_s);
}

void TestPeriod::transitionRefusesBalancesThatDoNotAgree() {
    TempDatabase t(true, Period(12, 2009));
    t.addSmallOffice();
    movement(t.db(), u"Nachisl1"_s, 1, u"12.2009"_s, u"91"_s);
    // a subscriber stored twice gets two balance rows: the balances hold more than was charged
    t.db().execute(u"insert into Client (IDC, LS, FIO) values (1, \"101\", \"Двойник\")"_s);
    try {
        monthTransition(t.app);
        QFAIL("the transition should be refused");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(u"сальдо 182, движение 91, расхождение 91"_s),
                 qPrintable(e.message()));
    }
    QCOMPARE(t.app.state.periodText(), u"12.2009"_s);
    QCOMPARE(t.scalar(u"select count(*) from Service"_s), u"1"_s);
}

void TestPeriod::checkFindsADifference() {
    TempDatabase t;
    t.addSmallOffice();
    movement(t.db(), u"Nachisl1"_s, 1, u"01.2024"_s, u"10"_s);
    Pereschet(t.app);
    t.db().execute(u"update Dolg1 set SUMMA=\"10,01\" where CLIENT=1"_s);
    const std::vector<BalanceCheck> c = checkBalances(t.app);
    QVERIFY(!c[0].ok());
    QCOMPARE(TransitionText::checkLine(c[0]),
             u"Холодное водоснабжение: сальдо 10,01, движение 10, расхождение 0,01"_s);
    QVERIFY(c[1].ok());
}

// What the month's close reads of every movement (the balances' sums by subscriber, the
// penalties' movements in subscriber order) comes from the subscriber index alone, never a row
// looked up in its table; the months the tables hold are probed in the period index, a probe a
// month, not read row by row. An office's history grows every month, and these reads with it.
void TestPeriod::theCloseReadsIndexesAlone() {
    TempDatabase t;
    t.addSmallOffice();
    Schema::makeOnFirstUse(t.db(), u"Peni1"_s);
    // three closed months of every subscriber, and the statistics the engine keeps of them
    for (const QString& table : {u"Nachisl1"_s, u"Korrekt1"_s, u"Oplata1"_s})
        for (int client = 1; client <= 4; ++client)
            for (const QString& month : {u"01.2024"_s, u"02.2024"_s, u"03.2024"_s})
                movement(t.db(), table, client, month, u"10"_s);
    t.db().updateStatistics();
    t.app.connection.reset();
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(t.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closed(db, sqlite3_close);
    const auto plan = [&](const QString& statement) -> QString {
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = "EXPLAIN QUERY PLAN " + statement.toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
            return u"не готов: "_s + QString::fromUtf8(sqlite3_errmsg(db));
        QStringList detail;
        while (sqlite3_step(s) == SQLITE_ROW)
            detail << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
        sqlite3_finalize(s);
        return detail.join(u"; "_s);
    };
    const QString months = u"PERIOD IN ('01.2024', '02.2024', '03.2024')"_s;
    const QString read[] = {
        u"SELECT CLIENT, PERIOD, ITOG FROM Nachisl1 ORDER BY CLIENT"_s,
        u"SELECT CLIENT, PERIOD, NACH, KORR FROM Korrekt1 ORDER BY CLIENT"_s,
        u"SELECT CLIENT, DATA, OPLATA, IDO FROM Oplata1 ORDER BY CLIENT"_s,
        u"SELECT CLIENT, sum(PENI) FROM Peni1 GROUP BY CLIENT"_s,
        u"SELECT sum(ITOG), CLIENT FROM Nachisl1 WHERE %1 GROUP BY CLIENT"_s.arg(months),
        u"SELECT sum(KORR), CLIENT FROM Korrekt1 WHERE %1 GROUP BY CLIENT"_s.arg(months),
        u"SELECT sum(OPLATA), CLIENT FROM Oplata1 WHERE %1 GROUP BY CLIENT"_s.arg(months),
    };
    for (const QString& statement : read) {
        const QString detail = plan(statement);
        QVERIFY2(detail.contains(u"USING COVERING INDEX"_s) && !detail.contains(u"TEMP B-TREE"_s),
                 qPrintable(statement + u": "_s + detail));
    }
    const QString periods = distinctByIndex(
        u"SELECT DISTINCT PERIOD from (select PERIOD from Nachisl1 UNION Select PERIOD from "
        u"Oplata1 UNION Select PERIOD from Korrekt1)"_s,
        [](const QString&, const QString&) { return true; });
    const QString detail = plan(periods);
    QVERIFY2(detail.contains(u"(PERIOD>?)"_s) && !detail.contains(u"SCAN Nachisl1"_s) &&
                 !detail.contains(u"SCAN Oplata1"_s) && !detail.contains(u"SCAN Korrekt1"_s),
             qPrintable(periods + u": "_s + detail));
}

void TestPeriod::archive() {
    TempDatabase t;
    t.addSmallOffice();
    const ArchiveResult r = archiveDatabase(t.app, QDate(2008, 3, 27));
    QVERIFY2(r.ok(), qPrintable(r.problem));
    QCOMPARE(r.path, t.dir.filePath(u"arhiv_2008_03_27.zip"_s));
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-Z1"_s, r.path});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(QString::fromUtf8(unzip.readAllStandardOutput()).trimmed(), u"test.db"_s);
    // the archive is a whole database
    QTemporaryDir out;
    QProcess extract;
    extract.start(u"unzip"_s, {u"-q"_s, r.path, u"-d"_s, out.path()});
    QVERIFY(extract.waitForFinished());
    auto copy = Connection::openSqlite(out.filePath(u"test.db"_s));
    QCOMPARE(copy->query(u"select count(*) from Client"_s).at(0, 0).toInteger(), 4);
    // a second archive of the day takes its own name; the first stays as it was
    QFile first(r.path);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = first.readAll();
    first.close();
    t.db().execute(u"delete * from Client where IDC = 4"_s);
    const ArchiveResult again = archiveDatabase(t.app, QDate(2008, 3, 27));
    QVERIFY2(again.ok(), qPrintable(again.problem));
    QVERIFY2(again.path != r.path &&
                 QFileInfo(again.path).fileName().startsWith(u"arhiv_2008_03_27_"_s) &&
                 again.path.endsWith(u".zip"_s),
             qPrintable(again.path));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), firstBytes);
    // an archiver that fails is reported
    QTemporaryDir noTools;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", noTools.path().toUtf8());
    const ArchiveResult failed = archiveDatabase(t.app, QDate(2008, 3, 28));
    qputenv("PATH", path);
    QVERIFY(!failed.ok());
    QVERIFY2(failed.problem.contains(u"zip"_s), qPrintable(failed.problem));
}

QTEST_GUILESS_MAIN(TestPeriod)
#include "tst_period.moc"
