// The move of an office from the old program's Jet file: 20,000 subscribers (a count may be given
// as the second argument), 3 services, 24 months of charges, payments and corrections, written
// as a Jet 4 file by the tests' writer. The program moves it (JetImport::move: every row streamed
// through libmdb into prepared inserts, the rows and sums compared, the balances recalculated and
// checked, indexes and statistics); the baseline is what a hand-written copy would do with the
// same file: libmdb's rows bound as texts and inserted into SQLite in one transaction, nothing
// proven. Both must copy the same rows; medians and the ratio are printed. Each side runs in a
// process of its own, so the peak memory printed is the move's alone.
#include "admin/jetimport.h"
#include "alone.h"
#include "benchoffice.h"
#include "jetwriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

extern "C" {
#include <mdbtools.h>
}

using namespace Qt::StringLiterals;

namespace {

constexpr int Months = 24;
const Period Current(3, 2024);

double elapsed(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Every table of the office as the old engine would keep it.
void writeJet(const QString& office, const QString& jet) {
    auto db = Connection::openSqlite(office);
    JetWriter w;
    for (const QString& table : db->tableNames()) {
        const auto* columns = db->catalog().columns(table);
        std::vector<JetWriter::Column> cols;
        for (const CatalogColumn& c : *columns)
            cols.push_back(JetWriter::columnFor(c));
        std::vector<JetWriter::Row> rows;
        auto reader = db->openReader(QStringLiteral("select * from [%1]").arg(table));
        ResultSet chunk;
        bool more = true;
        while (more) {
            chunk.clearRows();
            more = reader->read(chunk, 20000);
            for (int i = 0; i < chunk.rowCount; ++i) {
                JetWriter::Row row;
                for (int c = 0; c < int(cols.size()); ++c)
                    row.push_back(JetWriter::valueFor(chunk.at(i, c), cols[size_t(c)].type));
                rows.push_back(std::move(row));
            }
        }
        w.addTable(table, cols, rows);
    }
    if (!w.write(jet)) {
        std::fprintf(stderr, "the Jet file could not be written\n");
        std::exit(1);
    }
}

qint64 runProgram(const QString& jet, const QString& target, double* ms) {
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    const JetImport::Report r = JetImport::move(jet, target, {});
    *ms = elapsed(timer);
    if (!r.ok()) {
        std::fprintf(stderr, "the move was refused: %s\n", qPrintable(r.problem));
        std::exit(1);
    }
    qint64 rows = 0;
    for (const JetImport::TableLine& t : r.tables)
        rows += t.rows;
    QFile::remove(r.reportPath);
    return rows;
}

// Every table read with libmdb, its values as texts, into SQLite.
qint64 runBaseline(const QString& jet, const QString& target, double* ms) {
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    MdbHandle* mdb = mdb_open(QFile::encodeName(jet).constData(), MDB_NOFLAGS);
    mdb_read_catalog(mdb, MDB_TABLE);
    sqlite3* db = nullptr;
    sqlite3_open(target.toUtf8().constData(), &db);
    Bench::exec(db, QStringLiteral("BEGIN"));
    qint64 copied = 0;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || mdb_is_system_table(entry))
            continue;
        MdbTableDef* t = mdb_read_table(entry);
        mdb_read_columns(t);
        const int width = int(t->num_cols);
        std::vector<std::vector<char>> values(static_cast<size_t>(width),
                                              std::vector<char>(MDB_BIND_SIZE));
        std::vector<int> lengths(static_cast<size_t>(width));
        QStringList names, marks;
        for (int c = 0; c < width; ++c) {
            mdb_bind_column(t, c + 1, values[size_t(c)].data(), &lengths[size_t(c)]);
            names << QStringLiteral("\"%1\"").arg(
                QString::fromUtf8(static_cast<MdbColumn*>(g_ptr_array_index(t->columns, c))->name));
            marks << QStringLiteral("?");
        }
        const QString table = QString::fromUtf8(entry->object_name);
        Bench::exec(db, QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(table, names.join(u',')));
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           QStringLiteral("INSERT INTO \"%1\" VALUES (%2)")
                               .arg(table, marks.join(u','))
                               .toUtf8()
                               .constData(),
                           -1, &insert, nullptr);
        mdb_rewind_table(t);
        while (mdb_fetch_row(t)) {
            for (int c = 0; c < width; ++c)
                sqlite3_bind_text(insert, c + 1, values[size_t(c)].data(), lengths[size_t(c)],
                                  SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            ++copied;
        }
        sqlite3_finalize(insert);
        mdb_free_tabledef(t);
    }
    Bench::exec(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
    mdb_close(mdb);
    *ms = elapsed(timer);
    return copied;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (Bench::isAlone(argc, argv)) { // --alone program|baseline JET TARGET
        const QString jet = QString::fromLocal8Bit(argv[3]), target = QString::fromLocal8Bit(argv[4]);
        double ms = 0;
        const qint64 rows = QByteArray(argv[2]) == "program" ? runProgram(jet, target, &ms)
                                                             : runBaseline(jet, target, &ms);
        return Bench::reportAlone(ms, rows);
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int subscribers = argc > 2 ? std::max(100, atoi(argv[2])) : 20000;
    QTemporaryDir dir;
    std::printf("making an office of %d subscribers with %d months in 3 services…\n", subscribers,
                Months);
    const QString office = Bench::makeOffice(dir, subscribers, Current);
    Bench::addHistory(office, Months, Current);
    const QString jet = dir.filePath(QStringLiteral("Data.mdb"));
    std::printf("writing it as a Jet 4 file…\n");
    writeJet(office, jet);
    std::vector<double> program, baseline;
    long programPeak = 0, baselinePeak = 0;
    for (int r = 0; r < rounds; ++r) {
        const Bench::Alone p =
            Bench::runAlone({u"program"_s, jet, dir.filePath(QStringLiteral("moved.db"))});
        const Bench::Alone b =
            Bench::runAlone({u"baseline"_s, jet, dir.filePath(QStringLiteral("copied.db"))});
        const qint64 moved = p.value, copied = b.value;
        programPeak = std::max(programPeak, p.peakKb);
        baselinePeak = std::max(baselinePeak, b.peakKb);
        if (moved != copied) {
            std::fprintf(stderr, "the rows differ: program %lld, baseline %lld\n", (long long)moved,
                         (long long)copied);
            return 1;
        }
        if (r == 0)
            std::printf("rows moved: %lld (Jet file of %lld MB)\n", (long long)moved,
                        (long long)(QFileInfo(jet).size() >> 20));
        program.push_back(p.ms);
        baseline.push_back(b.ms);
    }
    const double pm = Bench::median(program), bm = Bench::median(baseline);
    std::printf("the move of %d subscribers × 3 services, %d months, %d rounds (medians)\n",
                subscribers, Months, rounds);
    std::printf("  program %.1f ms, baseline %.1f ms, ratio %.2f (goal: at most 3)\n", pm, bm,
                pm / bm);
    std::printf("  peak memory of the move alone: program %ld MB, baseline %ld MB\n",
                programPeak >> 10, baselinePeak >> 10);
    return 0;
}
