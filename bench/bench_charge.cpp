// The month's charge of a demo office (100,000 subscribers × 3 services, benefits on) through the
// program's own routine, beside a hand-written baseline: the same lines inserted through one
// prepared SQLite statement per service in one transaction, the benefit holders read in one pass.
// Both start from the same selected rows and the same copy of the office; the medians and their
// ratio are printed (goal: at most 2).
#include "benchoffice.h"
#include "context/startup.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "documents/charge.h"
#include "documents/selection.h"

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
// Each number is used twice: as the IDUSL looked up among the shown services and as the suffix of
// the table, so 2 means service 2 and Nachisl2.
const std::vector<int> Services = {1, 2, 3};

// A charge writes into its office, so each run needs a file of its own: run0.db, run1.db and so
// on. QFile::copy does not overwrite an existing file, so the caller must pass a new number every
// time.
QString copyOf(QTemporaryDir& dir, const QString& office, int run) {
    const QString path = dir.filePath(QStringLiteral("run%1.db").arg(run));
    QFile::copy(office, path);
    return path;
}

struct Outcome {
    double ms = 0;
    QString check; // lines and their sum per service
};

// Two runs are compared through this text: for each service the number of lines and the sum of
// ITOG. The sum passes through Money so that money amounts are compared, not the raw digits of two
// doubles.
QString checkOf(sqlite3* db) {
    QString out;
    for (int n : Services) {
        sqlite3_stmt* s = nullptr;
        const QByteArray sql =
            QStringLiteral("SELECT count(*), sum(ITOG) FROM Nachisl%1").arg(n).toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
        // An aggregate without GROUP BY gives exactly one row, so one step is enough. Over an
        // empty table the sum is NULL, which SQLite reads as 0.0.
        sqlite3_step(s);
        out += QStringLiteral("%1: %2 lines, %3; ")
                   .arg(n)
                   .arg(sqlite3_column_int64(s, 0))
                   .arg(Money::fromDouble(sqlite3_column_double(s, 1)).toText());
        sqlite3_finalize(s);
    }
    return out;
}

// Opens a read-only connection of its own, so it sees what was committed to the file and not the
// state of the program's connection.
QString checkOf(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QString c = checkOf(db);
    sqlite3_close(db);
    return c;
}

// The selection depends on app.state.ShownServices, so the callers run loadProgramState() first.
std::vector<DocumentRow> selectedRows(AppContext& app) {
    const SelectionStatement s = buildSelection({}, false, app.state.ShownServices);
    return documentRows(app.db().query(s.ListSql));
}

// Opening the office, loading its state and selecting the rows all happen before the timer starts;
// reading the check happens after it is read. The time is that of charge() alone.
Outcome runProgram(const QString& path) {
    AppContext app;
    app.connection = Connection::openSqlite(path);
    loadProgramState(app);
    // Set after the state is loaded, so that this value is the one charge() finds.
    app.state.ChargeBenefits = true;
    app.CurrentUserId = 1;
    ChargeInput input;
    input.header.number = QStringLiteral("1");
    // The month must stay the same as the baseline's Period(3, 2024), its '03.2024' literal and
    // its document date, or the two sides would charge different months.
    input.header.date = QDate(2024, 3, 15);
    input.rows = selectedRows(app);
    input.services = Services;
    QElapsedTimer t;
    t.start();
    const SaveResult r = charge(app, input);
    Outcome o;
    o.ms = double(t.nsecsElapsed()) / 1e6;
    // A refusal is only reported here. The check is still read, and main() compares it with the
    // baseline's.
    if (!r.ok())
        std::fprintf(stderr, "the charge refused: %s\n", qPrintable(r.refusal));
    app.connection.reset();
    o.check = checkOf(path);
    return o;
}

// Keeps the day only: "2020-01-01 00:00:00" is cut to its first ten characters and becomes
// midnight of 1 January 2020. A NULL column arrives as a null pointer and gives an invalid
// QDateTime.
QDateTime storedDate(const unsigned char* text) {
    if (!text)
        return {};
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(text));
    return QDateTime(QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
}

// The rows come already selected, as they do for the program's timed part. The time runs from
// before BEGIN to after COMMIT, so reading the benefits and writing the document are counted,
// while opening the file and the check are not.
Outcome runBaseline(const QString& path, const std::vector<DocumentRow>& rows,
                    const std::vector<TVidUslugi>& shown) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QElapsedTimer t;
    t.start();
    // IMMEDIATE takes the write lock at once. Without an open transaction SQLite would commit
    // after every insert, and the time would be mostly that of the commits.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // every benefit holder in one pass
    std::unordered_map<int, std::vector<BenefitRow>> benefits;
    sqlite3_stmt* read = nullptr;
    // Ordering by rowid keeps the benefits of one client in their stored order inside that
    // client's vector.
    sqlite3_prepare_v2(db,
                       "SELECT CLIENT, DATA_NACH, DATA_OKON, BEZ_OKON, KOL_LG, PRCNT FROM Lgoty "
                       "ORDER BY rowid",
                       -1, &read, nullptr);
    while (sqlite3_step(read) == SQLITE_ROW) {
        BenefitRow b;
        b.start = storedDate(sqlite3_column_text(read, 1));
        b.end = storedDate(sqlite3_column_text(read, 2));
        const unsigned char* ignore = sqlite3_column_text(read, 3);
        // True only for the exact text "1"; NULL, "0" and "10" all give false.
        b.ignoreEnd = ignore && ignore[0] == '1' && ignore[1] == 0;
        b.persons = sqlite3_column_int64(read, 4);
        b.percent = Money::fromDouble(sqlite3_column_double(read, 5));
        benefits[sqlite3_column_int(read, 0)].push_back(b);
    }
    sqlite3_finalize(read);
    sqlite3_exec(db,
                 "INSERT INTO Dokum (IDDOK, IDPR, TIPDOK, NOMDOK, NOMPR, DATADOK, OSNOV, USR) "
                 "VALUES (1, '01', '1', 1, '', '2024-03-15', '', 1)",
                 nullptr, nullptr, nullptr);
    const Period period(3, 2024);
    // A named empty vector lets the conditional below yield a reference in both cases, so no
    // benefit list is copied for a row.
    const std::vector<BenefitRow> none;
    for (int n : Services) {
        // Each number in Services must be present in shown, because service is dereferenced for
        // every charged row.
        const TVidUslugi* service = nullptr;
        for (const TVidUslugi& s : shown)
            if (s.IDUSL == n)
                service = &s;
        sqlite3_stmt* ins = nullptr;
        // A table name cannot be a bound parameter, hence one statement per service. The document,
        // the period and the user are the same for all lines and stay literals.
        const QByteArray sql = QStringLiteral("INSERT INTO Nachisl%1 (IDR, DOK, CLIENT, PERIOD, "
                                              "NACH, LGOT, ITOG, USR) VALUES (?1, 1, ?2, "
                                              "'03.2024', ?3, ?4, ?5, 1)")
                                   .arg(n)
                                   .toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &ins, nullptr);
        int id = 0;
        for (const DocumentRow& row : rows) {
            // Skipped before the id is advanced, so these rows leave no gap in IDR.
            if (row.TIPZ == u"isk")
                continue;
            const auto it = benefits.find(row.IDC);
            const ChargeAmounts a =
                chargeAmounts(row.quantity(service->OSNOVA), row.tariffs.value(n), row.KOL,
                              it == benefits.end() ? none : it->second, period);
            sqlite3_bind_int(ins, 1, ++id);
            sqlite3_bind_int(ins, 2, row.IDC);
            sqlite3_bind_double(ins, 3, a.NACH.toDouble());
            sqlite3_bind_double(ins, 4, a.LGOT.toDouble());
            sqlite3_bind_double(ins, 5, a.ITOG.toDouble());
            sqlite3_step(ins);
            // A statement must be reset before it can be bound again. Old bindings survive a
            // reset, but all five are overwritten for the next row.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    Outcome o;
    // Read after COMMIT, so the cost of the commit is in the figure, and before the check, which
    // is not.
    o.ms = double(t.nsecsElapsed()) / 1e6;
    o.check = checkOf(db);
    sqlite3_close(db);
    return o;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // atoi gives 0 for text that is not a number, and max turns that into 1; with no argument
    // there are three rounds.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    std::printf("making a demo office of %d subscribers…\n", Subscribers);
    const QString office = Bench::makeOffice(dir, Subscribers);
    std::vector<DocumentRow> rows;
    std::vector<TVidUslugi> shown;
    {
        AppContext app;
        app.connection = Connection::openSqlite(office);
        loadProgramState(app);
        rows = selectedRows(app);
        shown = app.state.ShownServices;
    }
    std::vector<double> program, baseline;
    int run = 0;
    // The two sides alternate, so a slow spell of the machine is likelier to touch both. Round 0
    // uses copies 0 and 1, round 1 copies 2 and 3.
    for (int r = 0; r < rounds; ++r) {
        const Outcome b = runBaseline(copyOf(dir, office, run++), rows, shown);
        const Outcome p = runProgram(copyOf(dir, office, run++));
        // Times are kept only when both sides wrote the same number of lines with the same sums;
        // otherwise the ratio would compare different work.
        if (p.check != b.check) {
            std::fprintf(stderr, "the charges differ:\n  program  %s\n  baseline %s\n",
                         qPrintable(p.check), qPrintable(b.check));
            return 1;
        }
        program.push_back(p.ms);
        baseline.push_back(b.ms);
    }
    std::printf("charge of %d subscribers × %zu services, benefits on, %d rounds (medians)\n",
                Subscribers, Services.size(), rounds);
    std::printf("  program  : %8.1f ms\n", Bench::median(program));
    std::printf("  baseline : %8.1f ms\n", Bench::median(baseline));
    std::printf("  ratio    : %.2f (goal: at most 2)\n",
                Bench::median(program) / Bench::median(baseline));
    return 0;
}
