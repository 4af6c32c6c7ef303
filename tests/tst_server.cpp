#include "admin/archive.h"
#include "admin/copydb.h"
#include "admin/databasefile.h"
#include "admin/settings.h"
#include "context/startup.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "db/pgbackend.h"
#include "demo/demogenerator.h"
#include "period/transition.h"
#include "documents/charge.h"
#include "documents/document.h"
#include "documents/payment.h"
#include "documents/selection.h"
#include "penalties/penaltyaccrual.h"
#include "penalties/penaltyrules.h"
#include "subscribers/meters.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <libpq-fe.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

// Several workstations on one server database at the same time.
class TestServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void twoWorkstationsChargeAndPayAtOnce();
    void officeCopiedAndDumped();
    void indexesComeWithACopy();
    void theMonthWaitsForTheServerOnceABatch();
    void periodsAreCodesInANewOfficeOnly();
    void aTableMadeBySelectIntoIsFoundByItsIndex();
};

void TestServer::initTestCase() {
    if (!TempDatabase::onServer())
        QSKIP("no PostgreSQL server: TERVALA_TEST_PG is not set (./test starts one)");
}

namespace {

// A workstation: its own connection to the office's database, logged in as the administrator.
struct Workstation {
    AppContext app;
    explicit Workstation(const QString& uri) {
        app.state.DatabasePath = uri;
        app.connection = Connection::open(uri);
        loadProgramState(app);
        app.CurrentUserId = 1;
    }
};

DocumentHeader header(int n) {
    DocumentHeader h;
    h.number = QString::number(n);
    h.date = QDate(2024, 3, 15);
    return h;
}

} // namespace

void TestServer::twoWorkstationsChargeAndPayAtOnce() {
    TempDatabase office;
    office.addSmallOffice();
    constexpr int Rounds = 15;
    std::atomic<int> failures{0};
    QStringList problems[3];
    // one workstation charges water and saves its charge again and again while two others take
    // payments
    auto charging = [&] {
        Workstation w(office.path);
        const SelectionStatement s = buildSelection({}, false, w.app.state.ShownServices);
        DocumentHeader h = header(1);
        for (int k = 0; k < Rounds; ++k) {
            try {
                const auto rows = documentRows(w.app.db().query(s.ListSql + u" order by 1"_s));
                const SaveResult r = charge(w.app, {h, rows, {1}});
                h.id = r.docId;
                h.number = QString::number(r.number);
                h.stored = true;
                if (!r.ok()) {
                    problems[0] << r.refusal;
                    ++failures;
                }
            } catch (const DbError& e) {
                problems[0] << e.message();
                ++failures;
            }
        }
    };
    std::atomic<int> payers{0};
    auto paying = [&] {
        const int me = 1 + payers++;
        Workstation w(office.path);
        for (int k = 0; k < Rounds; ++k) {
            try {
                const PaymentLine line =
                    enteredPayment(1, u"101"_s, 1, Money::fromInteger(10 + k), 1);
                const SaveResult r = pay(w.app, {header(k + 1), {line}});
                if (!r.ok()) {
                    problems[me] << r.refusal;
                    ++failures;
                }
            } catch (const DbError& e) {
                problems[me] << e.message();
                ++failures;
            }
        }
    };
    std::thread a(charging), b(paying), c(paying);
    a.join();
    b.join();
    c.join();
    QVERIFY2(failures == 0, qPrintable((problems[0] + problems[1] + problems[2]).join(u'\n')));

    // every document and every line has an id of its own; nothing is lost (a charge of the
    // month replaces the previous one, so one charge document stays beside every payment)
    const QString documents = office.scalar(u"select count(*) from Dokum"_s);
    QCOMPARE(documents, QString::number(2 * Rounds + 1));
    QCOMPARE(office.scalar(u"select count(*) from (select distinct IDDOK from Dokum)"_s),
             documents);
    QCOMPARE(office.scalar(u"select count(*) from (select distinct TIPDOK, NOMDOK from Dokum)"_s),
             documents);
    QCOMPARE(office.scalar(u"select count(*) from Oplata1"_s), QString::number(2 * Rounds));
    QCOMPARE(office.scalar(u"select count(*) from (select distinct IDO from Oplata1)"_s),
             QString::number(2 * Rounds));
    const QString charged = office.scalar(u"select count(*) from Nachisl1"_s);
    QCOMPARE(office.scalar(u"select count(*) from (select distinct IDR from Nachisl1)"_s), charged);
    QVERIFY(charged.toInt() > 0);
    QCOMPARE(office.scalar(u"select sum(OPLATA) from Oplata1"_s),
             QString::number(2 * (Rounds * 10 + Rounds * (Rounds - 1) / 2)));
}

void TestServer::officeCopiedAndDumped() {
    TempDatabase office;
    office.addSmallOffice();
    office.app.CurrentUserId = 1;

    // the whole office into a file: every table, its rows and sums
    QTemporaryDir folder;
    const QString file = folder.filePath(u"copy.mdb"_s);
    {
        auto target = Connection::openSqlite(file, Connection::OpenMode::Create);
        const CopyReport report = copyDatabase(office.db(), *target);
        QVERIFY(report.agrees());
        QVERIFY(report.tables.size() >= 17);
    }
    auto copy = Connection::openSqlite(file);
    QCOMPARE(copy->query(u"select FIO from Client where IDC=3"_s).at(0, 0).toText(),
             u"О\"Нил Джон"_s);
    QCOMPARE(copy->query(u"select SUMMA from Dolg1"_s).at(0, 0).toText(), u"136,5"_s);
    // a long text stays long: the journal's action is a memo in the copy as in the office
    for (const CatalogColumn& c : *copy->catalog().columns(u"Zhurnal"_s))
        if (c.name.compare(u"DEISTV"_s, Qt::CaseInsensitive) == 0)
            QCOMPARE(c.type, (JetColumnType{JetType::Text, 0}));
    // the indexes the routines read one subscriber by are made in the copy too
    {
        auto indexes = copy->backend().prepare(
            u"SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
            u"('LgotyClient', 'ClientIdc')"_s);
        ResultSet r;
        indexes->run(&r, nullptr);
        QCOMPARE(r.at(0, 0).toInteger(), 2);
    }
    // a database that already has tables is not a target
    QVERIFY_THROWS_EXCEPTION(DbError, copyDatabase(*copy, office.db()));

    // archive and export of a server database are dumps in the office folder
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.path());
    const ArchiveResult archive = archiveDatabase(office.app, QDate(2024, 3, 31));
    const DatabaseFile::Result exported =
        DatabaseFile::exportTo(office.app, folder.path(), QDate(2024, 3, 31));
    QDir::setCurrent(before);
    QVERIFY2(archive.ok(), qPrintable(archive.problem));
    QCOMPARE(archive.path, folder.filePath(u"arhiv_2024_03_31.dump"_s));
    QVERIFY2(exported.ok(), qPrintable(exported.problem));
    QCOMPARE(exported.path, folder.filePath(u"Vygr2024_03_31.dump"_s));
    QVERIFY(QFileInfo(exported.path).size() > 0);
}

namespace {

// The names of a database's indexes, in capitals, sorted.
QStringList indexNames(Connection& db, bool server) {
    auto statement = db.backend().prepare(
        server ? u"SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()"_s
               : u"SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                 u"'sqlite%'"_s);
    ResultSet r;
    statement->run(&r, nullptr);
    QStringList out;
    for (int i = 0; i < r.rowCount; ++i)
        out << r.at(i, 0).toText().toUpper();
    out.sort();
    return out;
}

} // namespace

// The indexes an office's routines made with its tables, those made on first use too (the
// meters', the penalties', the months payments name), come with a copy onto a file and from the
// file back onto a server.
void TestServer::indexesComeWithACopy() {
    TempDatabase office;
    office.addSmallOffice();
    office.app.CurrentUserId = 1;
    Meters::ensureTables(office.db());
    PaymentLine named = enteredPayment(1, u"101"_s, 1, Money::fromInteger(10));
    named.month = Period(2, 2024);
    QVERIFY(pay(office.app, {header(1), {named}}).ok());
    Settings::setRequisite(office.app, PenaltyRules::ChargeRequisite, u"да"_s);
    PenaltyAccrual::closeMonth(office.app);
    const QStringList made = indexNames(office.db(), true);
    for (const char* index : {"PENI1SUBSCRIBER", "PENI1PERIOD", "OPLATAMES1IDO", "POKAZANIYAPRIBOR",
                              "PRIBORYCLIENT", "NACHISL1PERIOD", "DOLG1CLIENT"})
        QVERIFY2(made.contains(QLatin1String(index)), index);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"copy.mdb"_s);
    {
        auto file = Connection::openSqlite(path, Connection::OpenMode::Create);
        QVERIFY(copyDatabase(office.db(), *file).agrees());
        QCOMPARE(indexNames(*file, false), made);
    }
    auto file = Connection::openSqlite(path);
    TempDatabase back(false, Period(3, 2024), true);
    QVERIFY(copyDatabase(*file, back.db()).agrees());
    QCOMPARE(indexNames(back.db(), true), made);
}

// The balances are rebuilt as a table made by SELECT … INTO and then updated a hundred rows to a
// statement by a list of keys: the server must find those rows by the key's index. A table it
// knew nothing of was scanned whole for every hundred rows (a city's balances took minutes).
void TestServer::aTableMadeBySelectIntoIsFoundByItsIndex() {
    TempDatabase office;
    Connection& db = office.db();
    auto* server = dynamic_cast<PgBackend*>(&db.backend());
    PQclear(PQexec(server->handle(), "INSERT INTO \"CLIENT\" (\"IDC\", \"FIO\") SELECT g, 'Абонент' "
                                     "FROM generate_series(1, 20000) g"));
    db.execute(u"Select IDC AS CLIENT, Cdbl(0) AS SUMMA INTO Dolg9 from Client"_s);
    db.execute(u"CREATE INDEX Dolg9Client ON Dolg9 (CLIENT)"_s);
    QString keys = u"1"_s;
    for (int k = 2; k <= 100; ++k)
        keys += u',' + QString::number(k * 150);
    PGresult* r = PQexec(server->handle(),
                         QStringLiteral("EXPLAIN UPDATE \"DOLG9\" SET \"SUMMA\" = 1 WHERE "
                                        "\"CLIENT\" = ANY(ARRAY[%1])")
                             .arg(keys)
                             .toUtf8()
                             .constData());
    QString plan;
    for (int i = 0; i < PQntuples(r); ++i)
        plan += QString::fromUtf8(PQgetvalue(r, i, 0)) + u'\n';
    PQclear(r);
    QVERIFY2(plan.contains(u"Index"_s) && !plan.contains(u"Seq Scan"_s), qPrintable(plan));
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"

// A routine that writes row by row waits for the server once for a batch of rows, not once a row:
// a charge of 600 subscribers in three services (1,800 lines) and the balances rebuilt for them.
void TestServer::theMonthWaitsForTheServerOnceABatch() {
    constexpr int Subscribers = 600;
    TempDatabase office;
    AppContext& app = office.app;
    generateDemo(app, {Subscribers, 3, 0, false});
    app.CurrentUserId = 1;
    app.state.ChargeBenefits = true;
    auto* server = dynamic_cast<PgBackend*>(&app.db().backend());
    QVERIFY(server);

    const SelectionStatement s = buildSelection({}, false, app.state.ShownServices);
    ChargeInput input{header(1), documentRows(app.db().query(s.ListSql)), {1, 2, 3}};
    QCOMPARE(input.rows.size(), size_t(Subscribers));
    qint64 before = server->waits();
    const SaveResult r = charge(app, input);
    QVERIFY2(r.ok(), qPrintable(r.refusal));
    QVERIFY(r.lines > 2 * Subscribers); // the excluded aside
    const qint64 charging = server->waits() - before;
    QVERIFY2(charging < 150, qPrintable(QString::number(charging)));

    before = server->waits();
    const TransitionResult closed = PenaltyAccrual::closeMonth(app);
    const qint64 closing = server->waits() - before;
    QVERIFY2(closing < 150, qPrintable(QString::number(closing)));
    QCOMPARE(closed.period, u"04.2024"_s);
    for (const BalanceCheck& c : closed.checks)
        QVERIFY2(c.ok() && (c.service > 3 || c.balances != Money()), qPrintable(c.name));
}

namespace {

// The collation of a column of the office's database on the server.
QString collationOf(Connection& db, const QString& table) {
    auto* server = dynamic_cast<PgBackend*>(&db.backend());
    PGresult* r = PQexec(server->handle(),
                         QStringLiteral("SELECT collation_name FROM information_schema.columns "
                                        "WHERE table_schema = current_schema() AND table_name = "
                                        "'%1' AND column_name = 'PERIOD'")
                             .arg(table)
                             .toUtf8()
                             .constData());
    const QString c = PQntuples(r) == 1 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : u"?"_s;
    PQclear(r);
    return c;
}

} // namespace

// A new office's periods are compared as codes, and their answers are those of text; an office
// made before, whose Service compares its periods without regard to case, keeps that for the
// tables it makes later, so two periods are always comparable.
void TestServer::periodsAreCodesInANewOfficeOnly() {
    TempDatabase office;
    Connection& db = office.db();
    QCOMPARE(collationOf(db, u"NACHISL1"_s), u"C"_s);
    QCOMPARE(collationOf(db, u"SERVICE"_s), u"C"_s);
    db.execute(u"insert into Nachisl1 (IDR, CLIENT, PERIOD, ITOG) values (1, 7, \"03.2024\", 5)"_s);
    db.execute(u"select PERIOD, CLIENT into TEMP9 from Nachisl1"_s);
    QCOMPARE(collationOf(db, u"TEMP9"_s), u"C"_s);
    QCOMPARE(office.rows(u"select count(*) from Nachisl1 inner join Service on Nachisl1.PERIOD = "
                         u"Service.PERIOD where Nachisl1.PERIOD = \"03.2024\""_s),
             QStringList{u"1"_s});

    TempDatabase older(false, Period(3, 2024), true);
    auto* server = dynamic_cast<PgBackend*>(&older.db().backend());
    PQclear(PQexec(server->handle(), "CREATE TABLE \"SERVICE\" (\"IDS\" integer, \"PERIOD\" text "
                                     "COLLATE tervala_ci)"));
    auto again = Connection::open(older.path); // a workstation of that office
    again->execute(u"CREATE TABLE Peni1 (IDP long, PERIOD text, PENI float)"_s);
    QCOMPARE(collationOf(*again, u"PENI1"_s), u"tervala_ci"_s);
    QCOMPARE(again->query(u"select count(*) from Peni1 inner join Service on Peni1.PERIOD = "
                          u"Service.PERIOD"_s)
                 .at(0, 0)
                 .toInteger(),
             0);
}
