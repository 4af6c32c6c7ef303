// The balance recalculation and the month transition of a large office (100,000 subscribers, 24
// months of charges and payments in 3 services) through the program's own routines, beside a
// hand-written baseline computing the same balances: one grouped statement per table and one
// prepared update per subscriber in one transaction. Also how long the journal takes to open on
// the current month. Both sides start from copies of the same office; their balances are
// compared.
#include "benchoffice.h"
#include "context/startup.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "documents/documentjournal.h"
#include "period/balance.h"
#include "period/transition.h"
#include "reports/registers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <unordered_map>

namespace {

constexpr int Subscribers = 100000;
// The baselines count back from the month before the current one: for March 2024, February 2024
// down to March 2022.
constexpr int Months = 24;
const int Services[] = {1, 2, 3};
using Bench::exec;

// The office, its history written straight into the tables (months before the current one).
QString makeOffice(QTemporaryDir& dir, Period current) {
    const QString path = Bench::makeOffice(dir, Subscribers, current);
    Bench::addHistory(path, Months, current);
    return path;
}

// QFile::copy() does not overwrite an existing file, so an old copy under the same run number has
// to be removed first.
QString copyOf(QTemporaryDir& dir, const QString& office, int run) {
    const QString path = dir.filePath(QStringLiteral("run%1.db").arg(run));
    QFile::remove(path);
    QFile::copy(office, path);
    return path;
}

// The balances of every subscriber and service, as exact text.
QString balances(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QString out;
    for (int n : Services) {
        sqlite3_stmt* s = nullptr;
        // The sum of absolute values catches errors that cancel out in the plain sum: balances of
        // 100 and −100 give 0 and 200. Only these totals per service are compared, not single
        // subscribers.
        const QByteArray sql = QStringLiteral("SELECT count(*), sum(SUMMA), sum(abs(SUMMA)) FROM "
                                              "Dolg%1")
                                   .arg(n)
                                   .toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
        // An aggregate query without GROUP BY returns exactly one row, even on an empty table, so
        // a single step is enough.
        sqlite3_step(s);
        out += QStringLiteral("%1: %2 rows, %3, %4; ")
                   .arg(n)
                   .arg(sqlite3_column_int64(s, 0))
                   .arg(Money::fromDouble(sqlite3_column_double(s, 1)).toText())
                   .arg(Money::fromDouble(sqlite3_column_double(s, 2)).toText());
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

double elapsed(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double runBaseline(const QString& path, Period current) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QElapsedTimer t;
    t.start();
    // Takes the write lock at the start, and keeps all the updates in one transaction so that they
    // are written to disk once and not after every statement.
    exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    QStringList earlier;
    Period p = current;
    for (int m = 0; m < Months; ++m) {
        p = p.prev();
        earlier << QStringLiteral("'%1'").arg(p.toText());
    }
    const QString in = earlier.join(u',');
    for (int n : Services) {
        // Gathers all three tables before anything is written. Charges of 500, a correction of −50
        // and payments of 300 add up to 1,500,000 units, a balance of 150.
        std::unordered_map<int, qint64> sums; // ten-thousandths
        const struct {
            const char* table;
            const char* column;
            int sign;
        } parts[] = {{"Nachisl", "ITOG", 1}, {"Korrekt", "KORR", 1}, {"Oplata", "OPLATA", -1}};
        for (const auto& part : parts) {
            sqlite3_stmt* s = nullptr;
            const QByteArray sql = QStringLiteral("SELECT CLIENT, SUM(%1) FROM %2%3 WHERE PERIOD "
                                                  "IN (%4) GROUP BY CLIENT")
                                       .arg(QLatin1String(part.column), QLatin1String(part.table))
                                       .arg(n)
                                       .arg(in)
                                       .toUtf8();
            sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW)
                sums[sqlite3_column_int(s, 0)] +=
                    part.sign * Money::fromDouble(sqlite3_column_double(s, 1)).units();
            sqlite3_finalize(s);
        }
        // Subscribers without movements in these months never enter sums, so the loop below would
        // leave their old balance in place if it were not cleared here.
        exec(db, QStringLiteral("UPDATE Dolg%1 SET SUMMA = 0").arg(n));
        sqlite3_stmt* update = nullptr;
        const QByteArray sql =
            QStringLiteral("UPDATE Dolg%1 SET SUMMA = ?1 WHERE CLIENT = ?2").arg(n).toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &update, nullptr);
        for (const auto& [client, units] : sums) {
            sqlite3_bind_double(update, 1, double(units) / 10000);
            sqlite3_bind_int(update, 2, client);
            sqlite3_step(update);
            // A stepped statement must be reset before it can take new values and run again.
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
    }
    exec(db, QStringLiteral("COMMIT"));
    // Read after COMMIT, so the time includes writing the changes to disk.
    const double ms = elapsed(t);
    sqlite3_close(db);
    return ms;
}

// The charge register of the month before the current one by subscriber, as a hand-written
// program would read it: the month's grouped sums with the subscriber's address, and the earlier
// months' grouped sums, into a hash.
double runRegisterBaseline(const QString& path, Period month, qint64* rows) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QElapsedTimer t;
    t.start();
    QStringList earlier;
    Period p = month;
    // One month fewer than in runBaseline(), because the register's own month is the newest of the
    // history: for February 2024 the list runs from January 2024 back to March 2022.
    for (int m = 0; m < Months - 1; ++m) {
        p = p.prev();
        earlier << QStringLiteral("'%1'").arg(p.toText());
    }
    struct Record {
        QString name, settlement, street;
        // Slot 0 gathers the earlier months; slots 1 to 4 hold the month's NACH, LGOT, KORR and
        // OPLATA sums, placed by the first field of the table list below.
        qint64 amounts[5] = {0, 0, 0, 0, 0};
    };
    // The key joins subscriber and service, so 123 in service 2 becomes 1232. This stays unique
    // only while service numbers have one digit.
    std::unordered_map<qint64, Record> records;
    for (int n : Services) {
        const struct {
            const char* table;
            const char* sums;
            int first;
        } month_[] = {{"Nachisl", "SUM(NACH), SUM(LGOT)", 1},
                      {"Oplata", "SUM(OPLATA)", 4},
                      {"Korrekt", "SUM(KORR)", 3}};
        for (const auto& part : month_) {
            sqlite3_stmt* s = nullptr;
            const QByteArray sql =
                QStringLiteral("SELECT T.CLIENT, %1, Client.FIO, NasPunkt.NAME, Street.NAME, "
                               "Client.DOM, Client.KORP, Client.KVART, Client.KOL FROM %2%3 T LEFT "
                               "JOIN Client ON Client.IDC = T.CLIENT LEFT JOIN NasPunkt ON "
                               "Client.NP = NasPunkt.ID LEFT JOIN Street ON Client.ST = Street.ID "
                               "WHERE T.PERIOD = '%4' GROUP BY T.CLIENT")
                    .arg(QLatin1String(part.sums), QLatin1String(part.table))
                    .arg(n)
                    .arg(month.toText())
                    .toUtf8();
            sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
            // Nachisl selects two sums and the other tables one, which moves the name from column
            // 2 to column 3.
            const int sums = part.first == 1 ? 2 : 1;
            while (sqlite3_step(s) == SQLITE_ROW) {
                // The lookup creates the record when it is not there, so a movement in any of the
                // three tables is enough to put the subscriber in the register.
                Record& r = records[sqlite3_column_int64(s, 0) * 10 + n];
                for (int k = 0; k < sums; ++k)
                    r.amounts[part.first + k] +=
                        Money::fromDouble(sqlite3_column_double(s, 1 + k)).units();
                r.name = QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 1 + sums)));
            }
            sqlite3_finalize(s);
        }
        for (const char* table : {"Nachisl", "Oplata", "Korrekt"}) {
            sqlite3_stmt* s = nullptr;
            const QByteArray sql =
                QStringLiteral(
                    "SELECT CLIENT, SUM(%1) FROM %2%3 WHERE PERIOD IN (%4) GROUP BY CLIENT")
                    .arg(QLatin1String(table[0] == 'N'   ? "ITOG"
                                       : table[0] == 'O' ? "OPLATA"
                                                         : "KORR"),
                         QLatin1String(table))
                    .arg(n)
                    .arg(earlier.join(u','))
                    .toUtf8();
            sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
                // Uses find() so that no record is created: a subscriber with movements only in
                // earlier months stays out and does not add to the row count.
                const auto it = records.find(sqlite3_column_int64(s, 0) * 10 + n);
                if (it != records.end())
                    it->second.amounts[0] += Money::fromDouble(sqlite3_column_double(s, 1)).units();
            }
            sqlite3_finalize(s);
        }
    }
    *rows = qint64(records.size());
    // Measured up to the filled hash; the baseline builds no table for output.
    const double ms = elapsed(t);
    sqlite3_close(db);
    return ms;
}

struct ProgramTimes {
    double recalc = 0, transition = 0, journal = 0, reg = 0;
    qint64 registerRows = 0;
    QString balances;
};

// Times the routines on two copies of the office: the recalculation and then the register on the
// first, the month transition and the journal on the second. Each block has its own AppContext, so
// nothing loaded for one measurement carries over to the next.
ProgramTimes runProgram(QTemporaryDir& dir, const QString& office, int run) {
    ProgramTimes times;
    const QString path = copyOf(dir, office, run);
    {
        AppContext app;
        app.connection = Connection::openSqlite(path);
        loadProgramState(app);
        // No login takes place here, so the user is set by hand before the routine runs.
        app.CurrentUserId = 1;
        QElapsedTimer t;
        t.start();
        Pereschet(app);
        times.recalc = elapsed(t);
    }
    // Read once the block above has ended and its AppContext is gone, through a separate read-only
    // connection and outside the measured time.
    times.balances = balances(path);
    {
        AppContext app;
        app.connection = Connection::openSqlite(path);
        loadProgramState(app);
        // Must be the same month that main() passes to runRegisterBaseline(), or the row counts
        // would not be comparable.
        const QString month = app.state.period().prev().toText();
        QElapsedTimer t;
        t.start();
        ReportTable table;
        fillChargeRegister(app, table, {month, ChargeLayout::Subscriber, {}});
        times.reg = elapsed(t);
        times.registerRows = table.rowCount() - 8;
    }
    {
        AppContext app;
        // The transition needs an office that the recalculation has not touched. Adding 1000 keeps
        // the file names apart: run 3 uses run3.db and run1003.db.
        app.connection = Connection::openSqlite(copyOf(dir, office, run + 1000));
        loadProgramState(app);
        app.CurrentUserId = 1;
        // the month closes the period before the office's current one: that month's balances
        // (the office is set back to it, as the transition reads the period the file records)
        app.state.CurrentPeriod = app.state.period().prev();
        // The period is changed in memory first and then written from there into the Service row
        // with the highest IDS, so the state and the file agree when monthTransition() starts.
        // From 03.2024 both go back to 02.2024.
        app.db().execute(QStringLiteral("update Service set PERIOD=\"%1\" where IDS=%2")
                             .arg(app.state.periodText())
                             .arg(app.db()
                                      .query(QStringLiteral("select max(IDS) from Service"))
                                      .at(0, 0)
                                      .toInteger()));
        QElapsedTimer t;
        t.start();
        monthTransition(app);
        times.transition = elapsed(t);
        // The journal is timed apart from the transition, on the month that is current after it:
        // the tree of dates plus the query for the list.
        t.restart();
        const JournalNode tree = journalTree(documentDates(app.db()));
        const ResultSet list =
            app.db().query(journalListSql(journalFilter(app.state.periodText(), 0)));
        times.journal = elapsed(t);
        // Checked after the clock is read; an empty tree only prints a warning and does not fail
        // the run.
        if (tree.children.empty())
            std::fprintf(stderr, "the journal has no dates\n");
    }
    return times;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    // Any non-empty value keeps the files, even 0.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP")); // BENCH_KEEP=1 keeps the files
    const Period current(3, 2024);
    std::printf("making an office of %d subscribers with %d months in %zu services…\n", Subscribers,
                Months, std::size(Services));
    const QString office = makeOffice(dir, current);
    std::vector<double> recalc, transition, journal, baseline, reg, regBaseline;
    for (int r = 0; r < rounds; ++r) {
        // Even run numbers belong to the baseline and odd ones to the program, so round 1 uses
        // run2.db and run3.db, and neither side sees the other's changes.
        const QString base = copyOf(dir, office, 2 * r);
        baseline.push_back(runBaseline(base, current));
        const ProgramTimes p = runProgram(dir, office, 2 * r + 1);
        const QString expected = balances(base);
        if (p.balances != expected) {
            std::fprintf(stderr, "the balances differ:\n  program  %s\n  baseline %s\n",
                         qPrintable(p.balances), qPrintable(expected));
            return 1;
        }
        qint64 baseRows = 0;
        // The baseline's copy can be used again here because runBaseline() changes only the Dolg
        // tables, which this query does not read.
        regBaseline.push_back(runRegisterBaseline(base, current.prev(), &baseRows));
        // Only the number of rows is compared, not the amounts in them.
        if (baseRows != p.registerRows) {
            std::fprintf(stderr, "the charge registers differ: %lld rows vs %lld\n",
                         (long long)p.registerRows, (long long)baseRows);
            return 1;
        }
        reg.push_back(p.reg);
        recalc.push_back(p.recalc);
        transition.push_back(p.transition);
        journal.push_back(p.journal);
    }
    const double b = Bench::median(baseline);
    std::printf("balances of %d subscribers × %zu services, %d months, %d rounds (medians)\n",
                Subscribers, std::size(Services), Months, rounds);
    std::printf("  baseline        : %8.1f ms\n", b);
    std::printf("  recalculation   : %8.1f ms, ratio %.2f (goal: at most 2)\n",
                Bench::median(recalc), Bench::median(recalc) / b);
    // The transition has no baseline of its own; its ratio is taken against the same balance
    // baseline as the recalculation.
    std::printf("  month transition: %8.1f ms, ratio %.2f (goal: at most 2)\n",
                Bench::median(transition), Bench::median(transition) / b);
    std::printf("  journal opening on the current month: %.1f ms\n", Bench::median(journal));
    std::printf("charge register of %s by subscriber: %.1f ms, baseline %.1f ms, ratio %.2f "
                "(goal: at most 1.5)\n",
                qPrintable(current.prev().toText()), Bench::median(reg), Bench::median(regBaseline),
                Bench::median(reg) / Bench::median(regBaseline));
    return 0;
}
