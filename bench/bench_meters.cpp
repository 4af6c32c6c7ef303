// The month's charge of a service billed by meters: 100,000 subscribers with a meter each and 24
// months of readings, through the program's own routine (the month's quantities read once,
// MonthQuantities), beside a hand-written baseline: the same readings read in one pass, each
// subscriber's month the reading less the previous one, the lines inserted through one prepared
// SQLite statement. Both start from the same copy of the office; the medians and their ratio are
// printed (goal: at most 2).
#include "benchoffice.h"
#include "context/startup.h"
#include "documents/charge.h"
#include "documents/selection.h"
#include "subscribers/meters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <unordered_map>

namespace {

// Compares two ways of charging one month for a service billed by meters. An office with meters
// and readings is made once, then every run works on a fresh copy of it, because a charge writes
// into the database. After each pair of runs the number of lines and their total are compared, and
// a difference ends the program before any medians are printed. The documents' rows are selected
// outside the measured time on both sides.
constexpr int Subscribers = 100000;
// Months of consumption, not readings: addMeters writes one reading more, so that the first month
// has something to be subtracted from.
constexpr int Months = 24;
// The month being charged. The document dates in runProgram and runBaseline and the period in the
// baseline's insert are written out separately, so they must be changed together with this.
const Period Current(3, 2024);

// QFile::copy does not overwrite an existing file, so each run needs a number not used before;
// main counts them up. The copies stay until the temporary directory is removed.
QString copyOf(QTemporaryDir& dir, const QString& office, int run) {
    const QString path = dir.filePath(QStringLiteral("run%1.db").arg(run));
    QFile::copy(office, path);
    return path;
}

struct Outcome {
    double ms = 0;
    QString check;
};

// Sums up the result of a charge as one text, which main compares between the sides. It covers the
// whole table, not one document. With no lines the sum is NULL, which SQLite reads as 0.
QString checkOf(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(ITOG) FROM Nachisl1", -1, &s, nullptr);
    sqlite3_step(s);
    const QString out = QStringLiteral("%1 lines, %2")
                            .arg(sqlite3_column_int64(s, 0))
                            .arg(Money::fromDouble(sqlite3_column_double(s, 1)).toText());
    sqlite3_finalize(s);
    return out;
}

// Service 1 billed by meters: a meter per subscriber installed before the readings, a reading
// on the 20th of every month, 3 to 9 cubic metres a month.
void addMeters(const QString& path) {
    {
        // the tables as the program makes them (their dates are the engine's dates)
        auto office = Connection::openSqlite(path);
        Meters::ensureTables(*office);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    Bench::exec(db, QStringLiteral("BEGIN"));
    Bench::exec(db, QStringLiteral("UPDATE Uslugi SET OSNOVA='SCHET' WHERE IDUSL=1"));
    // The meter takes its subscriber's IDC as its own number, which lets the readings below be
    // made from Client alone, without a join.
    Bench::exec(db, QStringLiteral("INSERT INTO Pribory SELECT IDC, IDC, 1, 'N' || IDC, '', "
                                   "'2021-01-10', 0, NULL, 'работает', NULL, 1 FROM Client"));
    // Goes back 24 months from March 2024 to March 2022; the loop below then runs 25 times and
    // ends on the current month.
    Period p = Current;
    for (int m = 0; m < Months; ++m)
        p = p.prev();
    // Reading m is (m + 1) times the monthly use, so neighbouring months differ by exactly that
    // use. IDC 10 uses 10 % 7 + 3 = 6: February 2024 reads 144, March 150. The step of a million
    // keeps the readings' numbers apart as long as IDC stays below a million.
    for (int m = 0; m <= Months; ++m, p = p.next())
        Bench::exec(db, QStringLiteral("INSERT INTO Pokazaniya SELECT IDC + %1, IDC, '%2-20', "
                                       "%3 * (IDC % 7 + 3), '%4', 'файл', 1 FROM Client")
                            .arg(qint64(m) * 1000000)
                            .arg(QStringLiteral("%1-%2").arg(p.year()).arg(p.month(), 2, 10,
                                                                           QLatin1Char('0')))
                            .arg(m + 1)
                            .arg(p.toText()));
    Bench::exec(db, QStringLiteral("COMMIT"));
    // Run before the office is copied, so both sides start with the same planner statistics.
    Bench::exec(db, QStringLiteral("ANALYZE"));
    sqlite3_close(db);
}

std::vector<DocumentRow> selectedRows(AppContext& app) {
    const SelectionStatement s = buildSelection({}, false, app.state.ShownServices);
    return documentRows(app.db().query(s.ListSql));
}

Outcome runProgram(const QString& path) {
    AppContext app;
    app.connection = Connection::openSqlite(path);
    loadProgramState(app);
    // The baseline charges without benefits and writes 0 for them, so the totals can agree only
    // with benefits off here too.
    app.state.ChargeBenefits = false;
    app.CurrentUserId = 1;
    ChargeInput input;
    input.header.number = QStringLiteral("1");
    input.header.date = QDate(2024, 3, 26);
    input.rows = selectedRows(app);
    input.services = {1};
    QElapsedTimer t;
    t.start();
    const SaveResult r = charge(app, input);
    Outcome o;
    o.ms = double(t.nsecsElapsed()) / 1e6;
    if (!r.ok())
        std::fprintf(stderr, "the charge refused: %s\n", qPrintable(r.refusal));
    // The program's connection is let go before the file is opened again for the check, which is
    // outside the measured time.
    app.connection.reset();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    o.check = checkOf(db);
    sqlite3_close(db);
    return o;
}

Outcome runBaseline(const QString& path, const std::vector<DocumentRow>& rows) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QElapsedTimer t;
    t.start();
    // One transaction covers the reading and all the inserts, so SQLite does not commit line by
    // line.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // each subscriber's reading of the month and the one before it, in one pass
    struct Month {
        double now = 0, before = 0;
    };
    // Keyed by subscriber, with one meter each assumed: readings of a second meter would overwrite
    // the first one's values, not add to them.
    std::unordered_map<int, Month> months;
    const QByteArray current = Current.toText().toUtf8();
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT p.CLIENT, r.POKAZ, r.PERIOD FROM Pokazaniya r JOIN Pribory p ON "
                       "r.PRIBOR = p.IDPU WHERE p.USLUGA = 1 ORDER BY r.PRIBOR, r.DATA",
                       -1, &read, nullptr);
    while (sqlite3_step(read) == SQLITE_ROW) {
        Month& m = months[sqlite3_column_int(read, 0)];
        // Depends on the order by date: each earlier reading replaces the one before it, so the
        // last to stay is the previous month's. For IDC 10, before ends at 144 and now at 150. A
        // reading later than the current month would break this.
        if (current == reinterpret_cast<const char*>(sqlite3_column_text(read, 2)))
            m.now = sqlite3_column_double(read, 1);
        else
            m.before = sqlite3_column_double(read, 1);
    }
    sqlite3_finalize(read);
    sqlite3_exec(db,
                 "INSERT INTO Dokum (IDDOK, IDPR, TIPDOK, NOMDOK, NOMPR, DATADOK, OSNOV, USR) "
                 "VALUES (1, '01', '1', 1, '', '2024-03-26', '', 1)",
                 nullptr, nullptr, nullptr);
    // The third parameter fills both NACH and ITOG, which are equal because the benefit is 0.
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) "
                       "VALUES (?1, 1, ?2, '03.2024', ?3, 0, ?3, 1)",
                       -1, &ins, nullptr);
    const Period period = Current;
    const std::vector<BenefitRow> none;
    int id = 0;
    for (const DocumentRow& row : rows) {
        // These rows get no line, so they are absent from the count and total that are compared.
        if (row.TIPZ == u"isk")
            continue;
        // A subscriber without readings gets a new entry of zeros here, and so a quantity of 0 and
        // still a line.
        const Month& m = months[row.IDC];
        // The amounts come from the program's own function, so the two sides differ in how they
        // read and write, not in this calculation.
        const ChargeAmounts a = chargeAmounts(Money::fromDouble(m.now - m.before),
                                              row.tariffs.value(1), row.KOL, none, period);
        sqlite3_bind_int(ins, 1, ++id);
        sqlite3_bind_int(ins, 2, row.IDC);
        sqlite3_bind_double(ins, 3, a.NACH.toDouble());
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    Outcome o;
    // Taken after the commit, so writing to disk is counted, and before the check, which is not.
    o.ms = double(t.nsecsElapsed()) / 1e6;
    o.check = checkOf(db);
    sqlite3_close(db);
    return o;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    std::printf("making an office of %d subscribers with meters and %d months of readings…\n",
                Subscribers, Months);
    const QString office = Bench::makeOffice(dir, Subscribers, Current);
    addMeters(office);
    // Selected once from the original office and used for every baseline run. The block closes its
    // connection before the file is first copied.
    std::vector<DocumentRow> rows;
    {
        AppContext app;
        app.connection = Connection::openSqlite(office);
        loadProgramState(app);
        rows = selectedRows(app);
    }
    std::vector<double> program, baseline;
    int run = 0;
    for (int r = 0; r < rounds; ++r) {
        const Outcome b = runBaseline(copyOf(dir, office, run++), rows);
        const Outcome p = runProgram(copyOf(dir, office, run++));
        if (p.check != b.check) {
            std::fprintf(stderr, "the charges differ:\n  program  %s\n  baseline %s\n",
                         qPrintable(p.check), qPrintable(b.check));
            return 1;
        }
        if (r == 0)
            std::printf("charged: %s\n", qPrintable(p.check));
        program.push_back(p.ms);
        baseline.push_back(b.ms);
    }
    const double pm = Bench::median(program), bm = Bench::median(baseline);
    std::printf("charge by meter of %d subscribers, %d months of readings, %d rounds (medians)\n",
                Subscribers, Months, rounds);
    std::printf("  program %.1f ms, baseline %.1f ms, ratio %.2f (goal: at most 2)\n", pm, bm,
                pm / bm);
    return 0;
}
