// A file of meter readings on a city's office: 100,000 subscribers with a meter each and a year of
// readings, a file of 100,000 lines (a reading a meter for the current month) taken through the
// program's own routine (Meters::importFile: every line checked before anything is written, the
// lines written in one transaction), beside a hand-written SQLite import of the same checks and
// rows: each line's subscriber by account, its meter, its last reading (not before it, not
// lower), one prepared insert, one journal line. Both start from the same copy of the office; the
// rows written are compared; the medians and their ratio are printed (goal: at most 2).
#include "benchoffice.h"
#include "context/startup.h"
#include "subscribers/meters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int Subscribers = 100000;
constexpr int Months = 12;
// The SQL in checkOf and runBaseline and the dates in writeFile spell this month out as text, so a
// change here must be made there too.
const Period Current(3, 2024);

// QFile::copy does not overwrite an existing file, so main passes a new run number for each copy.
// The copies stay on disk until the temporary folder is removed.
QString copyOf(QTemporaryDir& dir, const QString& office, int run) {
    const QString path = dir.filePath(QStringLiteral("run%1.db").arg(run));
    QFile::copy(office, path);
    return path;
}

struct Outcome {
    double ms = 0;
    QString check;
};

// Sums up what a run wrote for the month as one text, so that main can compare two runs with a
// plain !=. An equal count of readings and of distinct meters means that no meter got two. It
// opens the file anew, after the run has closed its own connection.
QString checkOf(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT count(*), sum(POKAZ), count(DISTINCT PRIBOR) FROM Pokazaniya "
                       "WHERE PERIOD = '03.2024'",
                       -1, &s, nullptr);
    sqlite3_step(s);
    const QString out = QStringLiteral("%1 readings of %2 meters, %3")
                            .arg(sqlite3_column_int64(s, 0))
                            .arg(sqlite3_column_int64(s, 2))
                            .arg(Money::fromDouble(sqlite3_column_double(s, 1)).toText());
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// A meter a subscriber, a reading on the 20th of each of the months before the current one.
void addMeters(const QString& path) {
    {
        // The program's connection lives only in this block, so it is closed before the raw handle
        // below opens the same file for writing.
        auto office = Connection::openSqlite(path);
        Meters::ensureTables(*office);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    Bench::exec(db, QStringLiteral("BEGIN"));
    Bench::exec(db, QStringLiteral("UPDATE Uslugi SET OSNOVA='SCHET' WHERE IDUSL=1"));
    // The meter takes its subscriber's IDC as its own id, which lets the readings below use IDC as
    // PRIBOR. Its number, 'N' and the IDC, is built the same way in writeFile and must stay equal
    // for the lines to find their meters.
    Bench::exec(db, QStringLiteral("INSERT INTO Pribory SELECT IDC, IDC, 1, 'N' || IDC, '', "
                                   "'2021-01-10', 0, NULL, 'работает', NULL, 1 FROM Client"));
    // Twelve steps back from 03.2024 give 03.2023; the loop below then goes forward and ends at
    // 02.2024.
    Period p = Current;
    for (int m = 0; m < Months; ++m)
        p = p.prev();
    // Ids are IDC plus a million a month, so they stay apart while IDC is below a million.
    // Readings grow by IDC % 7 + 3 a month: IDC 10 grows by 6, from 6 in the first month to 72 in
    // the last. The space in "IDC % 7" keeps QString::arg from taking it for a place marker.
    for (int m = 0; m < Months; ++m, p = p.next())
        Bench::exec(db, QStringLiteral("INSERT INTO Pokazaniya SELECT IDC + %1, IDC, '%2-20', "
                                       "%3 * (IDC % 7 + 3), '%4', 'файл', 1 FROM Client")
                            .arg(qint64(m) * 1000000)
                            .arg(QStringLiteral("%1-%2").arg(p.year()).arg(p.month(), 2, 10,
                                                                           QLatin1Char('0')))
                            .arg(m + 1)
                            .arg(p.toText()));
    Bench::exec(db, QStringLiteral("COMMIT"));
    // The planner's statistics are stored in the database file, so the copies of both sides carry
    // the same ones.
    Bench::exec(db, QStringLiteral("ANALYZE"));
    sqlite3_close(db);
}

// The month's file: account, service, meter, date, reading — a line a subscriber.
QString writeFile(QTemporaryDir& dir, const QString& office) {
    const QString path = dir.filePath(QStringLiteral("readings.txt"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    sqlite3* db = nullptr;
    sqlite3_open_v2(office.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT LS, IDC FROM Client ORDER BY IDC", -1, &s, nullptr);
    QByteArray text;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // The reading continues addMeters' series by one more month and a half unit: IDC 10 has 72
        // in February and gets 13 * 6 = 78, written as 78,5. It is therefore above the last
        // reading and passes the check of both importers.
        const qint64 idc = sqlite3_column_int64(s, 1);
        text += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        text += "\t1\tN" + QByteArray::number(idc) + "\t20.03.2024\t" +
                QByteArray::number((Months + 1) * (idc % 7 + 3)) + ",5\n";
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    out.write(text);
    return path;
}

// Opening the office and loading the program's state stay outside the timing, as the opening does
// in runBaseline; only importFile is measured. A refusal is printed without stopping here, and the
// comparison in main then shows the missing rows.
Outcome runProgram(const QString& path, const QString& file) {
    AppContext app;
    app.connection = Connection::openSqlite(path);
    loadProgramState(app);
    app.CurrentUserId = 1;
    QElapsedTimer t;
    t.start();
    const Meters::FileResult r = Meters::importFile(app, file);
    Outcome o;
    o.ms = double(t.nsecsElapsed()) / 1e6;
    if (!r.ok())
        std::fprintf(stderr, "the file was refused: %s\n", qPrintable(r.refusal));
    // Closes the program's connection before checkOf opens the file for itself.
    app.connection.reset();
    o.check = checkOf(path);
    return o;
}

// Times the reading of the file, the preparing of statements, the checks and the commit, but
// neither opening nor closing the database.
Outcome runBaseline(const QString& path, const QString& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QElapsedTimer t;
    t.start();
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    sqlite3_stmt *holder = nullptr, *meter = nullptr, *last = nullptr, *ins = nullptr;
    sqlite3_prepare_v2(db, "SELECT IDC FROM Client WHERE LS = ?1", -1, &holder, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT IDPU FROM Pribory WHERE CLIENT = ?1 AND USLUGA = ?2 AND NOMER = ?3 "
                       "AND SOST = 'работает'",
                       -1, &meter, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT POKAZ, DATA FROM Pokazaniya WHERE PRIBOR = ?1 ORDER BY DATA DESC "
                       "LIMIT 1",
                       -1, &last, nullptr);
    // What the insert needs of a checked line, held in memory until all lines have passed.
    struct Line {
        qint64 meter;
        QByteArray day;
        double value;
    };
    std::vector<Line> lines;
    // every line checked before the first write
    while (!in.atEnd()) {
        // trimmed() takes off the line end, which would otherwise stay on the reading. A line
        // without exactly five fields is passed over.
        const QList<QByteArray> f = in.readLine().trimmed().split('\t');
        if (f.size() != 5)
            continue;
        sqlite3_bind_text(holder, 1, f[0].constData(), int(f[0].size()), SQLITE_TRANSIENT);
        sqlite3_step(holder);
        // The column is read before the reset, because the reset ends the current row.
        const qint64 client = sqlite3_column_int64(holder, 0);
        sqlite3_reset(holder);
        sqlite3_bind_int64(meter, 1, client);
        sqlite3_bind_int(meter, 2, f[1].toInt());
        sqlite3_bind_text(meter, 3, f[2].constData(), int(f[2].size()), SQLITE_TRANSIENT);
        sqlite3_step(meter);
        const qint64 id = sqlite3_column_int64(meter, 0);
        sqlite3_reset(meter);
        const QList<QByteArray> d = f[3].split('.');
        // Year first, the bytes compare in date order, as DATA is stored: 20.03.2024 becomes
        // 2024-03-20, which is after 2024-02-20.
        const QByteArray day = d[2] + '-' + d[1] + '-' + d[0];
        const double value = QByteArray(f[4]).replace(',', '.').toDouble();
        sqlite3_bind_int64(last, 1, id);
        // A meter with no reading yet passes. Both comparisons are strict, so an equal reading or
        // the same day is accepted too.
        if (sqlite3_step(last) == SQLITE_ROW &&
            (sqlite3_column_double(last, 0) > value ||
             QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(last, 1))) > day)) {
            std::fprintf(stderr, "the baseline refused a line\n");
            std::exit(1);
        }
        sqlite3_reset(last);
        lines.push_back({id, day, value});
    }
    // The write lock is taken before the highest id is read, so no other writer can use the ids
    // that follow. An empty table gives NULL, read as 0, and the first row gets 1.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* maxId = nullptr;
    sqlite3_prepare_v2(db, "SELECT max(IDPK) FROM Pokazaniya", -1, &maxId, nullptr);
    sqlite3_step(maxId);
    qint64 next = sqlite3_column_int64(maxId, 0);
    sqlite3_finalize(maxId);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Pokazaniya (IDPK, PRIBOR, DATA, POKAZ, PERIOD, ISTOCHNIK, USR) "
                       "VALUES (?1, ?2, ?3, ?4, '03.2024', 'файл', 1)",
                       -1, &ins, nullptr);
    for (const Line& l : lines) {
        sqlite3_bind_int64(ins, 1, ++next);
        sqlite3_bind_int64(ins, 2, l.meter);
        sqlite3_bind_text(ins, 3, l.day.constData(), int(l.day.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 4, l.value);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    // An aggregate without GROUP BY returns one row even from an empty table, so exactly one
    // journal line is added, with id 1 if it is the first.
    sqlite3_exec(db,
                 "INSERT INTO Zhurnal (IDZ, USR, DATA, TABL, DEISTV, CLIENT, DOK) SELECT "
                 "coalesce(max(IDZ), 0) + 1, 1, '2024-03-26', 'Pokazaniya', 'файл', 0, 0 FROM "
                 "Zhurnal",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    for (sqlite3_stmt* s : {holder, meter, last, ins})
        sqlite3_finalize(s);
    Outcome o;
    o.ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    o.check = checkOf(path);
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
    const QString file = writeFile(dir, office);
    std::vector<double> program, baseline;
    int run = 0;
    for (int r = 0; r < rounds; ++r) {
        // The baseline goes first in each round, and either side gets an untouched copy: round 0
        // uses numbers 0 and 1.
        const Outcome b = runBaseline(copyOf(dir, office, run++), file);
        const Outcome p = runProgram(copyOf(dir, office, run++), file);
        if (p.check != b.check) {
            std::fprintf(stderr, "the readings differ:\n  program  %s\n  baseline %s\n",
                         qPrintable(p.check), qPrintable(b.check));
            return 1;
        }
        if (r == 0)
            std::printf("taken: %s\n", qPrintable(p.check));
        program.push_back(p.ms);
        baseline.push_back(b.ms);
    }
    // With an even number of rounds this is the upper of the two middle times. The goal is only
    // printed; missing it does not change the exit code.
    const double pm = Bench::median(program), bm = Bench::median(baseline);
    std::printf("a readings file of %d lines on %d subscribers, %d rounds (medians)\n", Subscribers,
                Subscribers, rounds);
    std::printf("  program %.1f ms, baseline %.1f ms, ratio %.2f (goal: at most 2)\n", pm, bm,
                pm / bm);
    return 0;
}
