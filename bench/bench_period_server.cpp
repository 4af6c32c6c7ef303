// The balance recalculation of a large office (100,000 subscribers, 24 months of charges and
// payments in 3 services) on a PostgreSQL server through the program's own routine, beside the
// same routine on the office file and a hand-written libpq baseline computing the same balances:
// one grouped statement per table and one prepared update per subscriber in one transaction.
// The office is made in a file and copied to a fresh database of the server for every run
// (copyDatabase, itself timed); the balances of all three are compared. Then the month transition
// with the penalties' accrual on the server and on the file, and the ratios of the server's times
// to the file's (goal: at most 2).
//   bench_period_server URI [ROUNDS] [SUBSCRIBERS]   (URI: the server's maintenance database)
#include "admin/copydb.h"
#include "benchoffice.h"
#include "benchserver.h"
#include "context/startup.h"
#include "penalties/penaltyaccrual.h"
#include "penalties/penaltyrules.h"
#include "period/balance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <libpq-fe.h>
#include <unordered_map>

namespace {

constexpr int Months = 24;
const int Services[] = {1, 2, 3};

double elapsed(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}


// The balances of every subscriber and service, as exact text, whichever engine holds them.
QString balances(Connection& db) {
    QString out;
    for (int n : Services) {
        const ResultSet r = db.query(
            QStringLiteral("select count(*), sum(SUMMA), sum(abs(SUMMA)) from Dolg%1").arg(n));
        out += QStringLiteral("%1: %2 rows, %3, %4; ")
                   .arg(n)
                   .arg(r.at(0, 0).toInteger())
                   .arg(Money::fromDouble(r.at(0, 1).toDouble()).toText())
                   .arg(Money::fromDouble(r.at(0, 2).toDouble()).toText());
    }
    return out;
}

QString balancesOf(const QString& target) {
    auto db = Connection::open(target);
    return balances(*db);
}

// The office at target opened as a workstation does, logged in as its administrator.
void openOffice(AppContext& app, const QString& target) {
    app.connection = Connection::open(target);
    app.state.DatabasePath = target;
    loadProgramState(app);
    app.CurrentUserId = 1;
}

double runProgram(const QString& target) {
    AppContext app;
    openOffice(app, target);
    QElapsedTimer t;
    t.start();
    Pereschet(app);
    return elapsed(t);
}

// The month transition with the penalties' accrual (the office charges penalties).
double runClose(const QString& target) {
    AppContext app;
    openOffice(app, target);
    Settings::setRequisite(app, PenaltyRules::ChargeRequisite, QStringLiteral("да"));
    QElapsedTimer t;
    t.start();
    PenaltyAccrual::closeMonth(app);
    return elapsed(t);
}

void check(PGconn* db, PGresult* r) {
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(db));
        std::exit(1);
    }
}

double runBaseline(const QString& uri, Period current) {
    PGconn* db = PQconnectdb(uri.toUtf8().constData());
    QElapsedTimer t;
    t.start();
    PQclear(PQexec(db, "BEGIN"));
    QStringList earlier;
    Period p = current;
    for (int m = 0; m < Months; ++m) {
        p = p.prev();
        earlier << QStringLiteral("'%1'").arg(p.toText());
    }
    const QString in = earlier.join(u',');
    for (int n : Services) {
        std::unordered_map<int, qint64> sums; // ten-thousandths
        const struct {
            const char* table;
            const char* column;
            int sign;
        } parts[] = {{"NACHISL", "ITOG", 1}, {"KORREKT", "KORR", 1}, {"OPLATA", "OPLATA", -1}};
        for (const auto& part : parts) {
            const QByteArray sql =
                QStringLiteral("SELECT \"CLIENT\", SUM(\"%1\") FROM \"%2%3\" WHERE \"PERIOD\" "
                               "IN (%4) GROUP BY \"CLIENT\"")
                    .arg(QLatin1String(part.column), QLatin1String(part.table))
                    .arg(n)
                    .arg(in)
                    .toUtf8();
            PGresult* r = PQexec(db, sql.constData());
            check(db, r);
            for (int i = 0; i < PQntuples(r); ++i)
                sums[std::atoi(PQgetvalue(r, i, 0))] +=
                    part.sign * Money::fromDouble(std::atof(PQgetvalue(r, i, 1))).units();
            PQclear(r);
        }
        const QByteArray zero =
            QStringLiteral("UPDATE \"DOLG%1\" SET \"SUMMA\" = 0").arg(n).toUtf8();
        check(db, PQexec(db, zero.constData()));
        const QByteArray name = "upd" + QByteArray::number(n);
        const QByteArray sql =
            QStringLiteral("UPDATE \"DOLG%1\" SET \"SUMMA\" = $1 WHERE \"CLIENT\" = $2")
                .arg(n)
                .toUtf8();
        PQclear(PQprepare(db, name.constData(), sql.constData(), 0, nullptr));
        for (const auto& [client, units] : sums) {
            const std::string v[] = {std::to_string(double(units) / 10000),
                                     std::to_string(client)};
            const char* values[] = {v[0].c_str(), v[1].c_str()};
            PQclear(PQexecPrepared(db, name.constData(), 2, values, nullptr, nullptr, 0));
        }
    }
    PQclear(PQexec(db, "COMMIT"));
    const double ms = elapsed(t);
    PQfinish(db);
    return ms;
}

QString copyOf(QTemporaryDir& dir, const QString& office, int run) {
    const QString path = dir.filePath(QStringLiteral("run%1.db").arg(run));
    QFile::remove(path);
    QFile::copy(office, path);
    return path;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_period_server URI [ROUNDS] [SUBSCRIBERS]\n");
        return 2;
    }
    const QString maintenance = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const int subscribers = argc > 3 ? std::max(1, atoi(argv[3])) : 100000;
    QTemporaryDir dir;
    const Period current(3, 2024);
    std::printf("making an office of %d subscribers with %d months in %zu services…\n",
                subscribers, Months, std::size(Services));
    const QString office = Bench::makeOffice(dir, subscribers, current);
    Bench::addHistory(office, Months, current);
    std::vector<double> program, file, baseline, copies, serverClose, fileClose;
    int run = 0;
    for (int r = 0; r < rounds; ++r) {
        double copy = 0;
        const QString base = Bench::serverCopy(maintenance, office, QStringLiteral("bench_period_%1").arg(run++), &copy);
        copies.push_back(copy);
        baseline.push_back(runBaseline(base, current));
        const QString server = Bench::serverCopy(maintenance, office, QStringLiteral("bench_period_%1").arg(run++), &copy);
        copies.push_back(copy);
        program.push_back(runProgram(server));
        const QString local = copyOf(dir, office, r);
        file.push_back(runProgram(local));
        const QString expected = balancesOf(base);
        for (const QString& target : {server, local}) {
            const QString got = balancesOf(target);
            if (got != expected) {
                std::fprintf(stderr, "the balances differ:\n  %s\n  baseline %s\n",
                             qPrintable(got), qPrintable(expected));
                return 1;
            }
        }
        serverClose.push_back(runClose(server));
        fileClose.push_back(runClose(local));
        if (balancesOf(server) != balancesOf(local)) {
            std::fprintf(stderr, "the balances after the transition differ\n");
            return 1;
        }
        QFile::remove(local);
    }
    // BENCH_KEEP leaves the databases on the server to be looked at
    for (int k = 0; k < run && !qEnvironmentVariableIsSet("BENCH_KEEP"); ++k)
        Bench::onServer(maintenance,
                        QStringLiteral("DROP DATABASE IF EXISTS bench_period_%1").arg(k));
    const double b = Bench::median(baseline);
    std::printf("recalculation of %d subscribers × %zu services, %d months, %d rounds (medians)\n",
                subscribers, std::size(Services), Months, rounds);
    std::printf("  server program : %8.1f ms, ratio %.2f to the baseline (goal: at most 2)\n",
                Bench::median(program), Bench::median(program) / b);
    std::printf("  server baseline: %8.1f ms\n", b);
    std::printf("  file program   : %8.1f ms\n", Bench::median(file));
    std::printf("  server ÷ file  : %8.2f (goal: at most 2)\n",
                Bench::median(program) / Bench::median(file));
    std::printf("month transition with penalties\n");
    std::printf("  server program : %8.1f ms\n", Bench::median(serverClose));
    std::printf("  file program   : %8.1f ms\n", Bench::median(fileClose));
    std::printf("  server ÷ file  : %8.2f (goal: at most 2)\n",
                Bench::median(serverClose) / Bench::median(fileClose));
    std::printf("copy of the office file to the server: %.1f ms\n", Bench::median(copies));
    return 0;
}
