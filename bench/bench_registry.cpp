// A bank's payment registry of a whole office: 100,000 lines on 100,000 subscribers with six
// months of history, loaded by the program's registry import (checks, the payers' dues, the
// split over services, the payment document, the registry's record) beside a hand-written
// baseline with the SQLite C API that does the same work: decodes and reads the lines, finds
// the payers by account, sums their dues per service, splits each payment and writes the
// document, its lines and the registry's operations in one transaction. Each run loads the file
// into a fresh copy of the office; the two documents' lines are compared. Medians and the ratio
// are printed (goal: at most 2).
#include "benchoffice.h"
#include "documents/registry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The months before Current that get history. The list of periods in runBaseline's query names
// these six and the current one, so it must change together with this.
constexpr int Months = 6;
const Period Current(3, 2024);

// Writes one payment a subscriber, in IDC order, and a closing line with the count and the total,
// which the baseline tells apart by its leading '='.
QString writeRegistry(QTemporaryDir& dir, const QString& office) {
    sqlite3* db = nullptr;
    sqlite3_open(office.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT LS FROM Client ORDER BY IDC", -1, &st, nullptr);
    QStringList lines;
    qint64 total = 0;
    int k = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString account =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // Spreads the amounts over 5000 to 304999 kopecks in a repeatable way: k = 0 gives 5000, k
        // = 1 gives 12919. It uses k before the ++k below, which numbers the lines from 1.
        const qint64 kopecks = 5000 + (k * 7919) % 300000;
        const QString amount = Money::kopecksText(kopecks);
        // The baseline reads these fields by position, counted from 0: 0, 2, 3 and 5 make the
        // operation's key, 6 is the account and 10 the amount. The arg with several strings fills
        // all markers in one pass, so text put in is not searched for markers again.
        lines << u"20-03-2024;10-15-00;8630;0101;7;%1;%2;Плательщик;Невель;0324;%3;%3;0,00"_s.arg(
            QString::number(++k), account, amount);
        total += kopecks;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    lines << u"=%1;%2;%2;0,00;321;20-03-2024"_s.arg(k).arg(Money::kopecksText(total));
    const QString path = dir.filePath(u"registry.txt"_s);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    auto encoder = QStringEncoder("windows-1251");
    f.write(encoder.encode(lines.join(u"\r\n"_s) + u"\r\n"_s));
    return path;
}

double runProgram(const QString& office, const QString& registry, const QString& folder,
                  int* document) {
    // The timing begins before the office is opened, as in the baseline, so loading the program's
    // state counts as part of the import.
    QElapsedTimer t;
    t.start();
    AppContext app;
    app.connection = Connection::openSqlite(office);
    loadProgramState(app);
    Bench::QuietPrompter p;
    Sozdanie(app, p);
    app.CurrentUserId = 1;
    const Registry::Report r =
        Registry::importFile(app, registry, Registry::findFormat(u"sber"_s, folder));
    *document = r.documentId;
    // The value is computed before the locals are destroyed, so closing the program's connection
    // is not in it, while the baseline's time includes its close.
    return double(t.nsecsElapsed()) / 1e6;
}

// The same payments by hand.
double runBaseline(const QString& office, const QString& registry, int* document) {
    QElapsedTimer t;
    t.start();
    QFile f(registry);
    f.open(QIODevice::ReadOnly);
    // The file is kept as raw bytes because the SHA-256 is taken over them, before any decoding.
    const QByteArray bytes = f.readAll();
    const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    auto decoder = QStringDecoder("windows-1251");
    const QString text = decoder.decode(bytes);
    struct Op {
        QString key, account;
        qint64 kopecks = 0;
        int line = 0;
    };
    std::vector<Op> ops;
    // Skipping empty parts drops the one after the last line end.
    const QStringList lines = text.split(u"\r\n"_s, Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList c = lines[i].split(u';');
        if (lines[i].startsWith(u'='))
            continue;
        Op o;
        // The first line's key is 20-03-2024|8630|0101|1. The payment's number stands last, and
        // the receipt column is cut from there later.
        o.key = c[0] + u'|' + c[2] + u'|' + c[3] + u'|' + c[5];
        o.account = c[6];
        // Whole rubles and kopecks are read as integers, with no rounding: 129,19 gives 129 * 100
        // + 19 = 12919. This needs two digits after the comma.
        const QStringList rub = c[10].split(u',');
        o.kopecks = rub[0].toLongLong() * 100 + (rub.size() > 1 ? rub[1].toLongLong() : 0);
        o.line = i + 1;
        ops.push_back(o);
    }
    sqlite3* db = nullptr;
    sqlite3_open(office.toUtf8().constData(), &db);
    // Everything from here to the COMMIT is one transaction, so the document, its lines and the
    // registry's record appear together.
    Bench::exec(db, u"BEGIN IMMEDIATE"_s);
    Bench::exec(db, u"CREATE INDEX IF NOT EXISTS ClientLs ON Client (LS)"_s);
    // One pass over Client replaces a query per payment. If an account came twice, the later row
    // would win; an account not found gives client 0.
    QHash<QString, int> byAccount;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT LS, IDC FROM Client", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        byAccount.insert(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
            sqlite3_column_int(st, 1));
    sqlite3_finalize(st);
    // dues: every movement up to the month, per payer and service
    const int services[] = {1, 2, 3, 4};
    // A due is charges plus corrections less payments, in ten-thousandths. For IDC 7 a month of
    // history is 10.5 - 2.5 - 8.75 = -0.75 in a service, so six months give -45000, an
    // overpayment. The opening balances are not read: addHistory sets them to zero.
    QHash<int, QHash<int, qint64>> owed; // client → service → ten-thousandths
    for (int n : services) {
        const struct {
            const char* table;
            const char* column;
            int sign;
        } sums[] = {{"Nachisl", "ITOG", 1}, {"Korrekt", "KORR", 1}, {"Oplata", "OPLATA", -1}};
        for (const auto& s : sums) {
            // ROUND makes each row a whole number before summing, so fractions of a double do not
            // pile up. The months are listed because PERIOD starts with the month and does not
            // sort by time: '12.2023' is greater than '03.2024'.
            const QByteArray sql =
                u"SELECT CLIENT, SUM(ROUND(%1 * 10000)) FROM %2%3 WHERE PERIOD IN ('09.2023', "
                u"'10.2023', '11.2023', '12.2023', '01.2024', '02.2024', '03.2024') GROUP BY "
                u"CLIENT"_s.arg(QLatin1String(s.column), QLatin1String(s.table))
                    .arg(n)
                    .toUtf8();
            sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
            // The [] creates a missing entry as zero, so the three sums can add to it in turn; a
            // client with no movements gets no entry.
            while (sqlite3_step(st) == SQLITE_ROW)
                owed[sqlite3_column_int(st, 0)][n] += sqlite3_column_int64(st, 1) * s.sign;
            sqlite3_finalize(st);
        }
    }
    int doc = 0;
    sqlite3_prepare_v2(db, "SELECT COALESCE(MAX(IDDOK), 0) + 1 FROM Dokum", -1, &st, nullptr);
    sqlite3_step(st);
    doc = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    // The document's row carries the sum of all payments, so it is added up before any line is
    // written.
    qint64 total = 0;
    for (const Op& o : ops)
        total += o.kopecks;
    Bench::exec(db,
                u"INSERT INTO Dokum (IDDOK, IDPR, TIPDOK, NOMDOK, NOMPR, DATADOK, SUMMA, OSNOV, "
                u"USR) VALUES (%1, '01', '3', %1, '', '2024-03-20', %2, 'Реестр', 1)"_s.arg(doc)
                    .arg(double(total) / 100, 0, 'f', 2));
    // Five places let the service numbers 1 to 4 serve as indexes directly. Each service has its
    // own table and therefore its own run of ids.
    sqlite3_stmt* lineInsert[5] = {};
    qint64 lastId[5] = {};
    for (int n : services) {
        const QByteArray sql =
            u"INSERT INTO Oplata%1 (IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, PERIOD, "
            u"KVITANS, USR) VALUES (?, ?, ?, ?, '1', ?, '2024-03-20', '03.2024', ?, 1)"_s.arg(n)
                .toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &lineInsert[n], nullptr);
        const QByteArray max = u"SELECT COALESCE(MAX(IDO), 0) FROM Oplata%1"_s.arg(n).toUtf8();
        sqlite3_prepare_v2(db, max.constData(), -1, &st, nullptr);
        sqlite3_step(st);
        lastId[n] = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    Bench::exec(db, u"CREATE TABLE IF NOT EXISTS Reestr (ID INTEGER, FILENAME TEXT, SHA256 TEXT, "
                    u"FORMAT TEXT, PPNOM TEXT, PPDATA TEXT, DOK INTEGER, KOL INTEGER, SUMMA REAL, "
                    u"DATA TEXT, USR INTEGER)"_s);
    Bench::exec(db, u"CREATE TABLE IF NOT EXISTS ReestrOp (ID INTEGER, REESTR INTEGER, OPKEY TEXT, "
                    u"STROKA INTEGER, DATA TEXT, LS TEXT, FIO TEXT, ADRES TEXT, PERIOD TEXT, "
                    u"SUMMA REAL, CLIENT INTEGER)"_s);
    // The registry's id is a plain 1, here and in the operations below, which relies on the fresh
    // copy that main makes for each run. 321 is the number from the file's closing line.
    Bench::exec(db, u"INSERT INTO Reestr VALUES (1, 'registry.txt', '%1', 'sber', '321', "
                    u"'2024-03-20', %2, %3, %4, '2024-03-21', 1)"_s.arg(QString::fromLatin1(sha))
                        .arg(doc)
                        .arg(ops.size())
                        .arg(double(total) / 100, 0, 'f', 2));
    sqlite3_stmt* opInsert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO ReestrOp (ID, REESTR, OPKEY, STROKA, DATA, LS, SUMMA, CLIENT) "
                       "VALUES (?, 1, ?, ?, '2024-03-20', ?, ?, ?)",
                       -1, &opInsert, nullptr);
    // stroka runs through the whole document, over all services; opId counts payments. A payment
    // split over two services takes two values of stroka and one of opId.
    int stroka = 0, opId = 0;
    for (const Op& o : ops) {
        const int client = byAccount.value(o.account);
        std::vector<Registry::Due> dues;
        // A client without movements gives an empty hash here, and so four dues of zero.
        const auto mine = owed.value(client);
        for (int n : services) {
            const qint64 units = mine.value(n);
            // Rounds ten-thousandths to kopecks, halves away from zero, since integer division
            // cuts towards zero: 12350 gives 124, -12350 gives -124, and the -45000 of IDC 7 gives
            // -450.
            dues.push_back({n, (units >= 0 ? units + 50 : units - 50) / 100});
        }
        // The split is the program's own function, so the comparison in main tests the dues put
        // into it and the rows written, not the splitting rule itself. The service of a share
        // indexes lineInsert and must be within 1 to 4.
        for (const Registry::Share& s : Registry::splitPayment(o.kopecks, dues)) {
            sqlite3_stmt* ins = lineInsert[s.service];
            // SQLite accepts new bindings only on a statement that has been reset after its last
            // step; on a new statement the reset does nothing.
            sqlite3_reset(ins);
            sqlite3_bind_int64(ins, 1, ++lastId[s.service]);
            sqlite3_bind_int(ins, 2, doc);
            sqlite3_bind_int(ins, 3, ++stroka);
            sqlite3_bind_int(ins, 4, client);
            sqlite3_bind_double(ins, 5, double(s.kopecks) / 100);
            // Takes the key from its fourth part on, the payment's number: 20-03-2024|8630|0101|17
            // gives 17.
            const QByteArray receipt = o.key.section(u'|', 3).toUtf8();
            sqlite3_bind_text(ins, 6, receipt.constData(), int(receipt.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
        }
        sqlite3_reset(opInsert);
        sqlite3_bind_int(opInsert, 1, ++opId);
        const QByteArray key = o.key.toUtf8(), account = o.account.toUtf8();
        sqlite3_bind_text(opInsert, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(opInsert, 3, o.line);
        sqlite3_bind_text(opInsert, 4, account.constData(), int(account.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(opInsert, 5, double(o.kopecks) / 100);
        sqlite3_bind_int(opInsert, 6, client);
        sqlite3_step(opInsert);
    }
    // All statements are finalized before the close, which would otherwise be refused.
    sqlite3_finalize(opInsert);
    for (int n : services)
        sqlite3_finalize(lineInsert[n]);
    Bench::exec(db, u"COMMIT"_s);
    sqlite3_close(db);
    *document = doc;
    return double(t.nsecsElapsed()) / 1e6;
}

// The document's lines per service: count and sum in kopecks.
QString linesOf(const QString& office, int doc) {
    sqlite3* db = nullptr;
    sqlite3_open(office.toUtf8().constData(), &db);
    QString out;
    for (int n = 1; n <= 4; ++n) {
        sqlite3_stmt* st = nullptr;
        // Rounding to kopecks per row keeps the sums exact, so equal documents give equal text. A
        // service without lines has a NULL sum, read as 0, and shows as 4:0/0. Totals are
        // compared, not single rows.
        const QByteArray sql =
            u"SELECT COUNT(*), SUM(ROUND(OPLATA * 100)) FROM Oplata%1 WHERE DOK=%2"_s.arg(n)
                .arg(doc)
                .toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        sqlite3_step(st);
        out +=
            u"%1:%2/%3 "_s.arg(n).arg(sqlite3_column_int64(st, 0)).arg(sqlite3_column_int64(st, 1));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // The second argument sets the size of the office, and with it the registry's length, as there
    // is one line a subscriber.
    const int subscribers = argc > 2 ? std::max(1, atoi(argv[2])) : 100000;
    QTemporaryDir dir;
    std::printf("making an office of %d subscribers with %d months…\n", subscribers, Months);
    const QString office = Bench::makeOffice(dir, subscribers, Current);
    Bench::addHistory(office, Months, Current);
    const QString registry = writeRegistry(dir, office);
    std::printf("registry of %d lines, %d rounds (medians)\n", subscribers, rounds);
    std::vector<double> program, hand;
    for (int r = 0; r < rounds; ++r) {
        const QString a = dir.filePath(u"a.db"_s), b = dir.filePath(u"b.db"_s);
        // QFile::copy does not overwrite, so without the removal a later round would load the
        // registry into the office of the round before.
        QFile::remove(a);
        QFile::remove(b);
        QFile::copy(office, a);
        QFile::copy(office, b);
        int docA = 0, docB = 0;
        program.push_back(runProgram(a, registry, dir.path(), &docA));
        hand.push_back(runBaseline(b, registry, &docB));
        // Each side's document is looked up by its own id, so the two ids need not be equal. A
        // difference ends the bench with code 1 before any median is printed.
        const QString la = linesOf(a, docA), lb = linesOf(b, docB);
        if (la != lb) {
            std::fprintf(stderr, "the documents differ:\n  program  %s\n  baseline %s\n",
                         qPrintable(la), qPrintable(lb));
            return 1;
        }
    }
    const double p = Bench::median(program), b = Bench::median(hand);
    std::printf("  program : %9.1f ms, ratio %.2f to the baseline (goal: at most 2)\n", p, p / b);
    std::printf("  baseline: %9.1f ms\n", b);
    return 0;
}
