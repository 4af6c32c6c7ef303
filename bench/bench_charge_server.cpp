// The month's charge of a demo office (100,000 subscribers × 3 services, benefits on) on a
// PostgreSQL server through the program's own routine, beside the same routine on the office file
// and a hand-written libpq baseline:
// the same lines inserted through one prepared statement per service in one transaction, the
// benefit holders read in one pass. The office is made in a file and copied to a fresh database
// of the server for every run (copyDatabase). The medians and their ratio are printed (goal: at
// most 2).
//   bench_charge_server URI [ROUNDS] [SUBSCRIBERS]   (URI: the server's maintenance database)
#include "admin/copydb.h"
#include "benchoffice.h"
#include "benchserver.h"
#include "context/startup.h"
#include "db/pgbackend.h"
#include "db/transaction.h"
#include "documents/charge.h"
#include "documents/selection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <libpq-fe.h>
#include <unordered_map>

namespace {

const std::vector<int> Services = {1, 2, 3};

// The check stays empty for a run on a file; only server runs are compared.
struct Outcome {
    double ms = 0;
    QString check;
};


// The names are quoted because PostgreSQL folds unquoted ones to lower case. libpq returns values
// as text, and a NULL sum as an empty string, which atof reads as 0.
QString checkOf(PGconn* db) {
    QString out;
    for (int n : Services) {
        const QByteArray sql =
            QStringLiteral("SELECT count(*), sum(\"ITOG\") FROM \"NACHISL%1\"").arg(n).toUtf8();
        PGresult* r = PQexec(db, sql.constData());
        out += QStringLiteral("%1: %2 lines, %3; ")
                   .arg(n)
                   .arg(QString::fromUtf8(PQgetvalue(r, 0, 0)))
                   .arg(Money::fromDouble(std::atof(PQgetvalue(r, 0, 1))).toText());
        // The strings from PQgetvalue belong to the result, so it is cleared only after they have
        // been turned into text of our own.
        PQclear(r);
    }
    return out;
}

std::vector<DocumentRow> selectedRows(AppContext& app) {
    const SelectionStatement s = buildSelection({}, false, app.state.ShownServices);
    return documentRows(app.db().query(s.ListSql));
}

// Takes either a server's URI or the path of an office file, so the same steps are timed on both.
// As the timer surrounds charge() alone, connecting, loading the state and selecting the rows are
// left out.
Outcome runProgram(const QString& uri) {
    AppContext app;
    app.connection = Connection::open(uri);
    app.state.DatabasePath = uri;
    loadProgramState(app);
    app.state.ChargeBenefits = true;
    app.CurrentUserId = 1;
    ChargeInput input;
    input.header.number = QStringLiteral("1");
    input.header.date = QDate(2024, 3, 15);
    // Selected through the connection being measured but before the timer starts, so the cost of
    // this query on the server is not in the figure.
    input.rows = selectedRows(app);
    input.services = Services;
    QElapsedTimer t;
    t.start();
    const SaveResult r = charge(app, input);
    Outcome o;
    o.ms = double(t.nsecsElapsed()) / 1e6;
    if (!r.ok())
        std::fprintf(stderr, "the charge refused: %s\n", qPrintable(r.refusal));
    app.connection.reset();
    if (!PgBackend::isUri(uri))
        return o; // the same work on a file, timed only
    // A separate connection, opened after the program's own is released, sees only what the charge
    // committed.
    PGconn* c = PQconnectdb(uri.toUtf8().constData());
    o.check = checkOf(c);
    PQfinish(c);
    return o;
}

// libpq gives an empty string for NULL, so empty text is treated like a missing date and gives an
// invalid QDateTime. Otherwise the first ten characters are the day, and the time is set to
// midnight.
QDateTime storedDate(const char* text) {
    if (!text || !*text)
        return {};
    const QString s = QString::fromUtf8(text);
    return QDateTime(QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
}

// Connecting comes before the timer starts. Inside the timed part each line costs one round trip
// to the server, since PQexecPrepared waits for its answer before the next line is sent.
Outcome runBaseline(const QString& uri, const std::vector<DocumentRow>& rows,
                    const std::vector<TVidUslugi>& shown) {
    PGconn* db = PQconnectdb(uri.toUtf8().constData());
    QElapsedTimer t;
    t.start();
    PQclear(PQexec(db, "BEGIN"));
    std::unordered_map<int, std::vector<BenefitRow>> benefits;
    // PostgreSQL tables have no rowid; ctid, the row's physical place, stands in for it to fix the
    // order of each client's benefits.
    PGresult* read = PQexec(db, "SELECT \"CLIENT\", \"DATA_NACH\", \"DATA_OKON\", \"BEZ_OKON\", "
                                "\"KOL_LG\", \"PRCNT\" FROM \"LGOTY\" ORDER BY ctid");
    // PQexec has already brought the whole result into memory, so this loop makes no further calls
    // to the server.
    for (int i = 0; i < PQntuples(read); ++i) {
        BenefitRow b;
        b.start = storedDate(PQgetvalue(read, i, 1));
        b.end = storedDate(PQgetvalue(read, i, 2));
        // PQgetvalue gives an empty string for NULL, never a null pointer for a valid cell, so the
        // comparison needs no test before it.
        b.ignoreEnd = std::strcmp(PQgetvalue(read, i, 3), "1") == 0;
        b.persons = std::atoll(PQgetvalue(read, i, 4));
        b.percent = Money::fromDouble(std::atof(PQgetvalue(read, i, 5)));
        benefits[std::atoi(PQgetvalue(read, i, 0))].push_back(b);
    }
    PQclear(read);
    PQclear(PQexec(db, "INSERT INTO \"DOKUM\" (\"IDDOK\", \"IDPR\", \"TIPDOK\", \"NOMDOK\", "
                       "\"NOMPR\", \"DATADOK\", \"OSNOV\", \"USR\") VALUES (1, '01', '1', 1, '', "
                       "'2024-03-15', '', 1)"));
    const Period period(3, 2024);
    const std::vector<BenefitRow> none;
    for (int n : Services) {
        // Every number in Services must be found here, since the row loop dereferences service.
        const TVidUslugi* service = nullptr;
        for (const TVidUslugi& s : shown)
            if (s.IDUSL == n)
                service = &s;
        // A prepared statement's name lives as long as the session, so each service needs a
        // different one: ins1, ins2, ins3.
        const QByteArray name = "ins" + QByteArray::number(n);
        const QByteArray sql = QStringLiteral("INSERT INTO \"NACHISL%1\" (\"IDR\", \"DOK\", "
                                              "\"CLIENT\", \"PERIOD\", \"NACH\", \"LGOT\", "
                                              "\"ITOG\", \"USR\") VALUES ($1, 1, $2, '03.2024', "
                                              "$3, $4, $5, 1)")
                                   .arg(n)
                                   .toUtf8();
        // No parameter types are given, so the server infers them from the columns the values go
        // into; that is why plain text can be sent below.
        PQclear(PQprepare(db, name.constData(), sql.constData(), 0, nullptr));
        int id = 0;
        for (const DocumentRow& row : rows) {
            if (row.TIPZ == u"isk")
                continue;
            const auto it = benefits.find(row.IDC);
            const ChargeAmounts a =
                chargeAmounts(row.quantity(service->OSNOVA), row.tariffs.value(n), row.KOL,
                              it == benefits.end() ? none : it->second, period);
            // std::to_string writes a double with six decimals, so 451.5 goes out as 451.500000.
            // The braces are evaluated from left to right, and the id starts again from 1 for each
            // service.
            const std::string v[] = {
                std::to_string(++id), std::to_string(row.IDC), std::to_string(a.NACH.toDouble()),
                std::to_string(a.LGOT.toDouble()), std::to_string(a.ITOG.toDouble())};
            // These are only pointers into the strings of v, which must stay alive until
            // PQexecPrepared returns. The null lengths and formats in that call mean that all
            // values are sent as text.
            const char* values[] = {v[0].c_str(), v[1].c_str(), v[2].c_str(), v[3].c_str(),
                                    v[4].c_str()};
            // Every call returns a result that must be cleared, even for an insert; otherwise one
            // would pile up in memory for each line written.
            PQclear(PQexecPrepared(db, name.constData(), 5, values, nullptr, nullptr, 0));
        }
    }
    PQclear(PQexec(db, "COMMIT"));
    Outcome o;
    // PQexec returns once the server has answered COMMIT, so the commit is part of the time; the
    // check that follows is not.
    o.ms = double(t.nsecsElapsed()) / 1e6;
    o.check = checkOf(db);
    PQfinish(db);
    return o;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_charge_server URI [ROUNDS] [SUBSCRIBERS]\n");
        return 2;
    }
    // Kept apart from the measured databases, because PostgreSQL cannot drop the database a
    // session is connected to.
    const QString maintenance = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const int subscribers = argc > 3 ? std::max(1, atoi(argv[3])) : 100000;
    QTemporaryDir dir;
    std::printf("making a demo office of %d subscribers…\n", subscribers);
    const QString office = Bench::makeOffice(dir, subscribers);
    std::vector<DocumentRow> rows;
    std::vector<TVidUslugi> shown;
    {
        // Read once from the office file and handed to every baseline run. The program's runs
        // select their own rows from the database they charge.
        AppContext app;
        app.connection = Connection::openSqlite(office);
        loadProgramState(app);
        rows = selectedRows(app);
        shown = app.state.ShownServices;
    }
    std::vector<double> program, baseline, file;
    int run = 0;
    for (int r = 0; r < rounds; ++r) {
        const QString local = dir.filePath(QStringLiteral("run.db"));
        // QFile::copy refuses to replace a file, so the charged copy of the previous round is
        // removed first.
        QFile::remove(local);
        QFile::copy(office, local);
        // Only the time is of use here, as a file run brings no check.
        file.push_back(runProgram(local).ms);
        // Every charge gets a fresh database: the baseline takes the even numbers and the program
        // the odd ones, so round 1 uses bench_charge_2 and bench_charge_3. The copying is done
        // before either timer starts.
        const Outcome b = runBaseline(
            Bench::serverCopy(maintenance, office, QStringLiteral("bench_charge_%1").arg(run++)),
            rows, shown);
        const Outcome p = runProgram(
            Bench::serverCopy(maintenance, office, QStringLiteral("bench_charge_%1").arg(run++)));
        if (p.check != b.check) {
            std::fprintf(stderr, "the charges differ:\n  program  %s\n  baseline %s\n",
                         qPrintable(p.check), qPrintable(b.check));
            return 1;
        }
        program.push_back(p.ms);
        baseline.push_back(b.ms);
    }
    // After the loop, run is the number of databases made: three rounds give 6, and bench_charge_0
    // to bench_charge_5 are dropped.
    for (int k = 0; k < run; ++k)
        Bench::onServer(maintenance,
                        QStringLiteral("DROP DATABASE IF EXISTS bench_charge_%1").arg(k));
    std::printf("charge on the server, %d subscribers × %zu services, benefits on, %d rounds "
                "(medians)\n",
                subscribers, Services.size(), rounds);
    std::printf("  program  : %8.1f ms\n", Bench::median(program));
    std::printf("  baseline : %8.1f ms\n", Bench::median(baseline));
    std::printf("  ratio    : %8.2f (goal: at most 2)\n",
                Bench::median(program) / Bench::median(baseline));
    // Both figures here are of the program's routine, so this ratio shows what the server costs
    // it, while the one above compares it with bare libpq.
    std::printf("the same charge on the office file: %.1f ms; server ÷ file %.2f (goal: at most "
                "2)\n",
                Bench::median(file), Bench::median(program) / Bench::median(file));
    return 0;
}
