#include "admin/jetimport.h"
#include "common/passwordhash.h"
#include "context/config.h"
#include "context/startup.h"
#include "db/dberror.h"
#include "db/jetfile.h"
#include "db/pgbackend.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "demo/demogenerator.h"
#include "demo/demohistory.h"
#include "documents/documentfiles.h"
#include "jetwriter.h"
#include "testsupport.h"
#include "ui/main/mainwindow.h"
#include "ui/programwindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

// The move of an office from its old Jet database file: real files of the engine's own tools,
// and an office's file written by the tests' own writer, read back first by mdbtools' tools.
class TestJetImport : public QObject {
    Q_OBJECT
private slots:
    void samples_data();
    void samples();
    void sampleValues();
    void writerReadBackByMdbtools();
    void officeMovesWhole_data();
    void officeMovesWhole();
    void refusalsLeaveNothing_data();
    void refusalsLeaveNothing();
    void commandLine();
    void windowOffersTheMove();
    void readingIsBounded_data();
    void readingIsBounded();
    void hangingSampleRefused();
};

namespace {

const QString Samples = QStringLiteral(TERVALA_JET_SAMPLES);

QString sample(const QString& name) {
    return QDir(Samples).filePath(name);
}

bool haveSamples() {
    return QFileInfo(sample(u"nwind.mdb"_s)).isFile();
}

// What an mdbtools command prints (its standard output), or a null string when it did not run.
QString mdbtool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The demo office with a year of history: subscribers, documents, balances, penalties.
void makeOffice(AppContext& app, const QString& path) {
    app.connection = Connection::openSqlite(path, Connection::OpenMode::Create);
    app.state.DatabasePath = path;
    {
        Transaction tx(app.db());
        Schema::createFixedTables(app.db());
        Schema::seed(app.db(), {Period(12, 2026), u"3333"_s});
        tx.commit();
    }
    loadProgramState(app);
    ScriptedPrompter prompter;
    Sozdanie(app, prompter);
    generateDemo(app, {8, 5, 12});
    app.CurrentUserId = defaultDocumentUser(app.db());
    app.state.ChargeBenefits = true;
    generateHistory(app, 12, 5);
}

// Every table of an office written into a Jet file as the old engine kept it: the users'
// passwords in clear text, every column with its type, the rows as they are; and one table of
// the office's own (made by a manual query) with currency, yes/no, memo and nulls.
void writeJetOffice(Connection& db, const QString& path) {
    JetWriter w;
    for (const QString& table : db.tableNames()) {
        const auto* columns = db.catalog().columns(table);
        std::vector<JetWriter::Column> cols;
        for (const CatalogColumn& c : *columns)
            cols.push_back(JetWriter::columnFor(c));
        // a column the office added to a table of the program
        const bool phone = table == u"Client";
        if (phone)
            cols.push_back({u"TELEFON"_s, JetWriter::Text, 20});
        std::vector<JetWriter::Row> rows;
        const ResultSet r = db.query(u"select * from [%1]"_s.arg(table));
        for (int i = 0; i < r.rowCount; ++i) {
            JetWriter::Row row;
            for (int c = 0; c < r.columns.size(); ++c)
                row.push_back(JetWriter::valueFor(r.at(i, c), cols[size_t(c)].type));
            if (phone)
                row.push_back(u"8-911-%1"_s.arg(i));
            if (table == u"Users") {
                const QString name = row[1].toString();
                for (const DemoUser& u : DemoUsers)
                    if (name == QString::fromUtf8(u.name))
                        row[2] = QString::fromUtf8(u.password);
            }
            rows.push_back(row);
        }
        w.addTable(table, cols, rows);
    }
    w.addTable(u"Должники на 1 января"_s,
               {{u"ЛС"_s, JetWriter::Text, 20},
                {u"Сумма"_s, JetWriter::Currency},
                {u"Дата"_s, JetWriter::Date},
                {u"Отметка"_s, JetWriter::YesNo},
                {u"Примечание"_s, JetWriter::Memo}},
               {{u"1001"_s, u"1234.5678"_s, QDate(2026, 1, 1), true, QString(u'ж').repeated(1500)},
                {u"1002"_s, u"-0.0001"_s, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)), false,
                 QVariant()},
                {QVariant(), QVariant(), QVariant(), false, u"«кавычки» и \"прямые\""_s}});
    QVERIFY(w.write(path));
}

// A table's rows as sorted texts, so two databases compare whatever order they return them in.
QStringList tableRows(Connection& db, const QString& table) {
    QStringList out;
    const ResultSet r = db.query(u"select * from [%1]"_s.arg(table));
    for (int i = 0; i < r.rowCount; ++i) {
        QStringList cells;
        for (int c = 0; c < r.columns.size(); ++c)
            cells << r.at(i, c).toText();
        out << cells.join(u'|');
    }
    out.sort();
    return out;
}

} // namespace

// Every table of every sample with the row count mdbtools' own mdb-count gives.
void TestJetImport::samples_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::newRow("Jet 3") << u"nwind.mdb"_s << u"Jet 3"_s;
    QTest::newRow("Jet 4") << u"DateTestDatabase.mdb"_s << u"Jet 4"_s;
    QTest::newRow("ACE") << u"ASampleDatabase.accdb"_s << u"ACE 12"_s;
}

void TestJetImport::samples() {
    if (!haveSamples())
        QSKIP("Нет папки с образцами баз Jet (../shared/jet-samples): тест пропущен.");
    QFETCH(QString, file);
    QFETCH(QString, format);
    const auto jet = JetFile::open(sample(file));
    QCOMPARE(jet->format(), format);
    const QStringList listed =
        mdbtool(u"mdb-tables"_s, {u"-1"_s, sample(file)}).split(u'\n', Qt::SkipEmptyParts);
    QStringList names;
    for (const JetFile::Table& t : jet->tables()) {
        names << t.name;
        QCOMPARE(QString::number(t.rows) + u'\n', mdbtool(u"mdb-count"_s, {sample(file), t.name}));
        qint64 read = 0;
        jet->forEachRow(t.name, [&](const std::vector<Value>&) { ++read; });
        QCOMPARE(read, t.rows);
    }
    QCOMPARE(names, listed);
}

// What the rows hold: a non-ASCII table name, dates far from today, long texts, currency.
void TestJetImport::sampleValues() {
    if (!haveSamples())
        QSKIP("Нет папки с образцами баз Jet (../shared/jet-samples): тест пропущен.");
    const auto nwind = JetFile::open(sample(u"nwind.mdb"_s));
    QVERIFY(nwind->table(u"umsätze"_s));
    const auto column = [](const JetFile::Table* t, const QString& name) {
        return t->valueIndex(name);
    };
    // Orders 10330: freight 12,75, ordered 16.11.1994
    const JetFile::Table* orders = nwind->table(u"Orders"_s);
    QString found;
    nwind->forEachRow(orders->name, [&](const std::vector<Value>& row) {
        if (row[size_t(column(orders, u"OrderID"_s))].toInteger() == 10330)
            found = row[size_t(column(orders, u"Freight"_s))].toText() + u' ' +
                    row[size_t(column(orders, u"OrderDate"_s))].toText() + u' ' +
                    row[size_t(column(orders, u"ShipAddress"_s))].toText();
    });
    QCOMPARE(found, u"12,75 16.11.1994 Carrera 52 con Ave. Bolívar #65-98 Llano Largo"_s);
    // the employees' notes are long texts kept on pages of their own; photos are set aside
    const JetFile::Table* employees = nwind->table(u"Employees"_s);
    QVERIFY(std::any_of(employees->columns.begin(), employees->columns.end(),
                        [](const JetFile::Column& c) { return !c.copied(); }));
    int longest = 0;
    nwind->forEachRow(employees->name, [&](const std::vector<Value>& row) {
        longest =
            std::max(longest, int(row[size_t(column(employees, u"Notes"_s))].toText().size()));
    });
    QVERIFY2(longest > 255, qPrintable(QString::number(longest)));

    const auto dates = JetFile::open(sample(u"DateTestDatabase.mdb"_s));
    QStringList got;
    dates->forEachRow(u"DateTest"_s, [&](const std::vector<Value>& row) {
        got << row[1].storedText() + u'|' + row[5].toText();
    });
    // the years 9999 and 632, which mdbtools' own export cannot print, as the file keeps them
    QCOMPARE(got.mid(0, 4),
             (QStringList{u"2021-12-02|Hello"_s, u"9999-01-01|Year 1999"_s,
                          u"1898-01-01|Pre-1900 years"_s, u"0632-01-01|Pre-1000 years"_s}));
}

// The tests' writer: what mdbtools' own tools read back from its file is what was written.
void TestJetImport::writerReadBackByMdbtools() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Data.mdb"_s);
    JetWriter w;
    w.addTable(u"Client"_s,
               {{u"IDC"_s, JetWriter::Long},
                {u"FIO"_s, JetWriter::Text, 100},
                {u"OB_PL"_s, JetWriter::Double},
                {u"PAS_D"_s, JetWriter::Date}},
               {{1, u"Иванов Иван"_s, 54.3, QDate(2001, 5, 17)},
                {2, u"О\"Нил"_s, QVariant(), QVariant()}});
    w.addTable(u"Касса"_s,
               {{u"Сумма"_s, JetWriter::Currency},
                {u"Да"_s, JetWriter::YesNo},
                {u"Текст"_s, JetWriter::Memo}},
               {{u"10.5"_s, true, u"длинный текст"_s}});
    QVERIFY(w.write(path));
    QCOMPARE(mdbtool(u"mdb-ver"_s, {path}), u"JET4\n"_s);
    QCOMPARE(mdbtool(u"mdb-tables"_s, {u"-1"_s, path}), u"Client\nКасса\n"_s);
    QCOMPARE(mdbtool(u"mdb-count"_s, {path, u"Client"_s}), u"2\n"_s);
    QCOMPARE(mdbtool(u"mdb-export"_s, {u"-T"_s, u"%d.%m.%Y"_s, path, u"Client"_s}),
             u"IDC,FIO,OB_PL,PAS_D\n1,\"Иванов Иван\",54.3,\"17.05.2001\"\n2,\"О\"\"Нил\",,\n"_s);
    QCOMPARE(mdbtool(u"mdb-export"_s, {path, u"Касса"_s}),
             u"Сумма,Да,Текст\n10.5000,1,\"длинный текст\"\n"_s);
    // and the program reads the same
    const auto jet = JetFile::open(path);
    QStringList got;
    jet->forEachRow(u"Client"_s, [&](const std::vector<Value>& row) {
        QStringList cells;
        for (const Value& v : row)
            cells << (v.isNull() ? u"NULL"_s : v.toText());
        got << cells.join(u'|');
    });
    QCOMPARE(got, (QStringList{u"1|Иванов Иван|54,3|17.05.2001"_s, u"2|О\"Нил|NULL|NULL"_s}));
}

// An office written into a Jet file moves into a new database that holds the same register,
// documents, balances and journal as the office made directly; its own table comes along. The
// new database is a file, or an empty database of a server (./test starts one).
void TestJetImport::officeMovesWhole_data() {
    QTest::addColumn<bool>("server");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

void TestJetImport::officeMovesWhole() {
    QFETCH(bool, server);
    const QString pg = qEnvironmentVariable("TERVALA_TEST_PG");
    if (server && pg.isEmpty())
        QSKIP("Нет сервера PostgreSQL (TERVALA_TEST_PG): перенос на сервер не проверен.");
    QTemporaryDir dir;
    AppContext office;
    makeOffice(office, dir.filePath(u"direct.db"_s));
    const QString jet = dir.filePath(u"Data.mdb"_s);
    writeJetOffice(office.db(), jet);
    // an independent reader first: mdbtools' own tools see every table, row and name written
    QStringList tables = office.db().tableNames();
    tables << u"Должники на 1 января"_s;
    QStringList listed = mdbtool(u"mdb-tables"_s, {u"-1"_s, jet}).split(u'\n', Qt::SkipEmptyParts);
    listed.sort(Qt::CaseInsensitive);
    tables.sort(Qt::CaseInsensitive);
    QCOMPARE(listed, tables);
    for (const QString& table : office.db().tableNames())
        QCOMPARE(mdbtool(u"mdb-count"_s, {jet, table}),
                 office.db().query(u"select count(*) from [%1]"_s.arg(table)).at(0, 0).toText() +
                     u'\n');
    QStringList names =
        mdbtool(u"mdb-export"_s, {u"-H"_s, jet, u"Client"_s}).split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : names)
        line = line.section(u',', 2, 2).remove(u'"');
    names.sort();
    QStringList fio;
    const ResultSet clients = office.db().query(u"select FIO from Client"_s);
    for (int i = 0; i < clients.rowCount; ++i)
        fio << clients.at(i, 0).toText();
    fio.sort();
    QCOMPARE(names, fio);
    const QByteArray before = [&] {
        QFile f(jet);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QString target = dir.filePath(u"moved.db"_s);
    const QString database = u"tervala_jet_%1"_s.arg(QCoreApplication::applicationPid());
    struct Drop {
        QString pg, database;
        ~Drop() {
            if (!database.isEmpty())
                PgBackend(pg).execute(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(database));
        }
    } drop{pg, server ? database : QString()};
    if (server) {
        PgBackend(pg).execute(u"CREATE DATABASE %1"_s.arg(database));
        QUrl url(pg);
        url.setPath(u'/' + database);
        target = url.toString();
    }
    const JetImport::Report r = JetImport::move(jet, target, {});
    QVERIFY2(r.ok(), qPrintable(r.text()));
    QVERIFY(QFileInfo(r.reportPath).isFile());
    if (server) {
        // a database that holds tables already is never moved into
        const JetImport::Report again = JetImport::move(jet, target, {});
        QVERIFY2(again.problem.contains(u"уже есть таблицы"_s), qPrintable(again.problem));
    }
    QCOMPARE(r.format, u"Jet 4"_s);
    // the old file is only read
    QFile again(jet);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), before);

    auto moved = Connection::open(target);
    for (const QString& table : office.db().tableNames()) {
        QStringList want = tableRows(office.db(), table), got = tableRows(*moved, table);
        if (table == u"Users") {
            // the clear-text passwords of the old file are kept as the program keeps them
            const ResultSet users = moved->query(u"select PASS from Users"_s);
            for (int i = 0; i < users.rowCount; ++i)
                QVERIFY(PasswordHash::isHash(users.at(i, 0).toText()));
            continue;
        }
        if (table == u"Client") {
            // the office's own column comes along as the table's last one
            for (QString& row : got) {
                QVERIFY2(row.section(u'|', -1).startsWith(u"8-911-"_s), qPrintable(row));
                row = row.section(u'|', 0, -2);
            }
            got.sort();
        }
        if (table == u"Zhurnal")
            got.erase(std::remove_if(got.begin(), got.end(),
                                     [](const QString& s) {
                                         return s.contains(u"База перенесена из файла"_s);
                                     }),
                      got.end());
        QVERIFY2(got == want,
                 qPrintable(u"%1: %2 строк вместо %3"_s.arg(table, QString::number(got.size()),
                                                            QString::number(want.size()))));
    }
    QCOMPARE(tableRows(*moved, u"Должники на 1 января"_s),
             (QStringList{u"1001|1234,5678|01.01.2026|True|"_s + QString(u'ж').repeated(1500),
                          u"1002|-0,0001|31.12.2025 23:59:58|False|"_s,
                          u"|||False|«кавычки» и \"прямые\""_s}));
    QVERIFY(r.text().contains(u"Должники на 1 января\tДолжники на 1 января\t3\t"_s));
}

// A file that is not the engine's, not an office, damaged, or a target that exists: refused
// with a message, nothing left behind.
void TestJetImport::refusalsLeaveNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("not a Jet file") << u"text"_s << u"не база данных Access"_s;
    QTest::newRow("not an office")
        << u"other"_s << u"нет таблиц абонентов (Client), документов (Dokum), городов (Gorod)"_s;
    QTest::newRow("an office without users") << u"nousers"_s << u"нет ни одного пользователя"_s;
    QTest::newRow("damaged") << u"cut"_s << u"поврежден"_s;
    QTest::newRow("target exists") << u"exists"_s << u"уже существует"_s;
}

void TestJetImport::refusalsLeaveNothing() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"Data.mdb"_s), target = dir.filePath(u"new.db"_s);
    JetWriter w;
    w.addTable(u"Prices"_s, {{u"ID"_s, JetWriter::Long}}, {{1}});
    QVERIFY(w.write(source));
    if (kind == u"nousers") {
        // an office's tables as the old engine kept them, with nobody in Users
        auto office = Connection::openSqlite(u":memory:"_s, Connection::OpenMode::Create);
        Schema::createFixedTables(*office);
        Schema::seed(*office, {Period(1, 2026), u"3333"_s});
        office->execute(u"delete * from Users"_s);
        writeJetOffice(*office, source);
    } else if (kind == u"text") {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ЛС;Сумма\n1001;10,00\n");
    } else if (kind == u"cut") {
        QVERIFY(QFile::resize(source, 4096 + 100));
    } else if (kind == u"exists") {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    const JetImport::Report r = JetImport::move(source, target, {});
    QVERIFY(!r.ok());
    QVERIFY2(r.problem.contains(says), qPrintable(r.problem));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    if (kind == u"exists") {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
    }
}

// The command line: the list of any Jet file, and the move with its administrator's login.
void TestJetImport::commandLine() {
    QTemporaryDir dir;
    AppContext office;
    makeOffice(office, dir.filePath(u"direct.db"_s));
    const QString jet = dir.filePath(u"Data.mdb"_s);
    writeJetOffice(office.db(), jet);
    office.connection.reset();
    const auto cli = [&](const QStringList& args, const QString& password) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"TERVALA_USER"_s);
        env.insert(u"TERVALA_PASSWORD"_s, password);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TERVALA_CLI), args);
        p.waitForFinished(300000);
        const QString text = QString::fromUtf8(p.readAllStandardOutput()) +
                             QString::fromUtf8(p.readAllStandardError());
        return std::pair<int, QString>{p.exitCode(), text};
    };
    auto [code, text] = cli({u"import-jet"_s, jet, u"--list"_s}, {});
    QCOMPARE(code, 0);
    QVERIFY2(text.startsWith(u"Формат: Jet 4\n"_s) && text.contains(u"\nClient\t8\n"_s) &&
                 text.contains(u"\nДолжники на 1 января\t3\n"_s),
             qPrintable(text));
    // an operator of the old office may not move it; the administrator may
    const QString target = dir.filePath(u"moved.db"_s);
    std::tie(code, text) = cli({u"import-jet"_s, jet, target}, u"0000"_s);
    QCOMPARE(code, 2);
    QVERIFY(!QFileInfo::exists(target));
    std::tie(code, text) = cli({u"import-jet"_s, jet, target}, u"3333"_s);
    QVERIFY2(code == 0, qPrintable(text));
    QVERIFY2(text.contains(u"Перенос выполнен"_s), qPrintable(text));
    QVERIFY(QFileInfo(dir.filePath(u"moved-перенос.txt"_s)).isFile());
    std::tie(code, text) = cli({u"--db"_s, target, u"check"_s}, u"3333"_s);
    QVERIFY2(code == 0, qPrintable(text));
    // a command on the old file itself says how to move it
    std::tie(code, text) = cli({u"--db"_s, jet, u"check"_s}, u"3333"_s);
    QCOMPARE(code, 1);
    QVERIFY2(text.contains(u"import-jet"_s), qPrintable(text));
}

// A workstation whose Config.ini names the old file: the program says so and offers the move;
// declined, nothing changes; accepted, the new database is made beside the old file, Config.ini
// names it and the report is shown; another workstation is offered the database already made.
void TestJetImport::windowOffersTheMove() {
    QTemporaryDir dir;
    {
        AppContext office;
        makeOffice(office, dir.filePath(u"direct.db"_s));
        writeJetOffice(office.db(), dir.filePath(u"Data.mdb"_s));
    }
    const QString jet = dir.filePath(u"Data.mdb"_s);
    const QString moved = dir.filePath(u"Data-tervala.db"_s);
    const auto start = [&](const QString& config, QList<bool> answers, ScriptedPrompter& prompter,
                           AppContext& app) {
        prompter.answers = answers;
        return std::make_unique<ProgramWindows>(app, prompter,
                                                StartupEnvironment{config, dir.path()});
    };
    const QString config = dir.filePath(u"Config.ini"_s);
    ConfigIni::write(config, {jet, u"Офис"_s, u"1"_s});
    {
        ScriptedPrompter prompter;
        AppContext app;
        const auto windows = start(config, {false}, prompter, app);
        QCOMPARE(windows->main->startupOutcome(), StartupOutcome::OldJetFile);
        QVERIFY2(prompter.asked.value(0).contains(u"базу данных прежней программы"_s),
                 qPrintable(prompter.asked.join(u'\n')));
        QVERIFY(prompter.warnings.value(0).contains(u"Без переноса"_s));
        QVERIFY(!QFileInfo::exists(moved));
        QCOMPARE(ConfigIni::read(config)->databasePath, jet);
    }
    {
        ScriptedPrompter prompter;
        AppContext app;
        const auto windows = start(config, {true}, prompter, app);
        QCOMPARE(windows->main->startupOutcome(), StartupOutcome::Ready);
        QVERIFY(app.connected());
        QCOMPARE(app.state.periodText(), u"12.2027"_s); // the demo lived a year from 12.2026
        const ConfigIni written = *ConfigIni::read(config);
        QCOMPARE(written.databasePath, moved);
        QCOMPARE(written.title + written.benefitsLine, u"Офис1"_s);
        auto* report = windows->main->findChild<QWidget*>(u"MoveReportDialog"_s);
        QVERIFY(report && report->isVisible());
        QVERIFY(QFileInfo(dir.filePath(u"Data-tervala-перенос.txt"_s)).isFile());
    }
    const QString other = dir.filePath(u"other.ini"_s);
    ConfigIni::write(other, {jet});
    ScriptedPrompter prompter;
    AppContext app;
    const auto windows = start(other, {true}, prompter, app);
    QVERIFY2(prompter.asked.value(0).contains(u"Офис уже перенесен"_s),
             qPrintable(prompter.asked.join(u'\n')));
    QCOMPARE(windows->main->startupOutcome(), StartupOutcome::Ready);
    QCOMPARE(ConfigIni::read(other)->databasePath, moved);
}

// The reading helper is watched: one that prints without end, falls silent, dies or sends more
// than a file could hold is stopped, and the move refuses in Russian within a minute, nothing
// left behind. The helpers are small scripts standing in for a library gone wrong.
void TestJetImport::readingIsBounded_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("says");
    QTest::newRow("messages without end")
        << u"while :; do echo 'Warning: mdb_col_to_string called on unsupported data type 0.' "
           u">&2; done"_s
        << u"без конца выдает сообщения об ошибке"_s;
    QTest::newRow("silence") << u"exec sleep 600"_s << u"не продвинулась ни на строку"_s;
    QTest::newRow("a crash") << u"kill -SEGV $$"_s << u"прервалась"_s;
    QTest::newRow("output without end") << u"exec yes"_s << u"больше самого файла"_s;
}

void TestJetImport::readingIsBounded() {
    QFETCH(QString, script);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"Data.mdb"_s), target = dir.filePath(u"new.db"_s);
    JetWriter w;
    w.addTable(u"Prices"_s, {{u"ID"_s, JetWriter::Long}}, {{1}});
    QVERIFY(w.write(source));
    const QString helper = dir.filePath(u"helper.sh"_s);
    {
        QFile f(helper);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((u"#!/bin/sh\n"_s + script + u"\n"_s).toUtf8());
    }
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    JetFile::useHelper(helper, 1500);
    QElapsedTimer clock;
    clock.start();
    const JetImport::Report r = JetImport::move(source, target, {});
    const qint64 took = clock.elapsed();
    JetFile::useHelper({});
    QVERIFY(!r.ok());
    QVERIFY2(r.problem.contains(says), qPrintable(r.problem));
    QVERIFY2(!r.problem.contains(u"Warning"_s), qPrintable(r.problem));
    QVERIFY2(took < 60000, qPrintable(QString::number(took)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

// A real file with one page of its catalog zeroed makes the library print one warning without
// end: the move is refused at once, and the office's window is never held.
void TestJetImport::hangingSampleRefused() {
    if (!haveSamples())
        QSKIP("Нет файлов-образцов рядом с репозиторием (../shared/jet-samples): испорченный "
              "образец не проверен.");
    QTemporaryDir dir;
    const QString source = dir.filePath(u"Data.accdb"_s), target = dir.filePath(u"new.db"_s);
    QFile sampleFile(sample(u"ASampleDatabase.accdb"_s));
    QVERIFY(sampleFile.open(QIODevice::ReadOnly));
    QByteArray bytes = sampleFile.readAll();
    QVERIFY(bytes.size() > 108 * 4096);
    bytes.replace(107 * 4096, 4096, QByteArray(4096, 0));
    QFile damaged(source);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
    damaged.close();
    QElapsedTimer clock;
    clock.start();
    const JetImport::Report r = JetImport::move(source, target, {});
    QVERIFY(!r.ok());
    QVERIFY2(r.problem.contains(u"поврежден"_s) && !r.problem.contains(u"Warning"_s),
             qPrintable(r.problem));
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QFileInfo::exists(target));
}

QTEST_MAIN(TestJetImport)
#include "tst_jetimport.moc"
