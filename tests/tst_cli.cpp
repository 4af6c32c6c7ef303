/*
 * Drives the built tervala-cli as a child process and judges it by exit code, standard output,
 * standard error and the files it leaves behind. The helper cli() supplies the login through the
 * environment and remembers the administrator's password of an office that init or demo has just
 * made, so later runs on that path can log in. The tests share one temporary directory and the
 * office made by initTestCase, while the longer tests build a demo office of their own in the same
 * directory. Within a test the steps build on one another: document numbers, row counts and
 * printed periods depend on the commands run before. Exit code 2 stands for a usage or login
 * refusal in these checks, 1 for a command that was understood but refused or found something
 * wrong.
 */
#include "common/cp1251.h"
#include "common/passwordhash.h"
#include "context/startup.h"
#include "penalties/penaltyreports.h"
#include "reports/benefitlist.h"
#include "reports/debtors.h"
#include "reports/listexport.h"
#include "reports/notices.h"
#include "reports/registers.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <functional>

using namespace Qt::StringLiterals;
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// tervala-cli as scripts use it: exit codes, the TAB-separated output, a failing statement.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once before the others and then runs the rest in declaration order.
    // The order matters for the shared office: sqlPrintsRows expects Region to be empty, and
    // sqlWithoutRowsPrintsNothing then inserts a row into it.
    void initTestCase();
    void initPrintsThePassword();
    void sqlPrintsRows();
    void sqlWithoutRowsPrintsNothing();
    void failingStatementChangesNothing();
    void emptyFileIsNotADatabase();
    void databaseFromConfigIni();
    void readmeNamesEveryCommand();
    // Qt Test pairs this with badArguments by its name and runs that test once per row added here;
    // it is not run as a test itself.
    void badArguments_data();
    void badArguments();
    void demoIsRepeatable();
    void listPrintsTheMainList();
    void documentsFromTheCommandLine();
    void monthsFromTheCommandLine();
    void reportsAreTheWindowsTables();
    void administrationFromTheCommandLine();
    void receiptsFromTheCommandLine();
    void registryFromTheCommandLine();
    void loginAndRights();

private:
    // What one run left behind, both streams decoded as UTF-8. They are kept apart because scripts
    // read standard output, so the tests can demand that it stays empty or purely tabular while
    // messages go to standard error.
    struct Run {
        int code;
        QString out, err;
    };
    // Who a run logs in as: the environment's user and password (none: not set).
    struct As {
        // An unset field leaves its variable out of the environment altogether, which is a
        // different case from setting it to an empty string.
        std::optional<QString> user, password;
    };
    // Every run logs in as the administrator of its office (--db; without it the office of
    // initTestCase), with the password init or demo gave him; `as` logs in otherwise.
    Run cli(const QStringList& args, const QString& dir = {}, std::optional<As> as = {}) {
        QProcess p;
        if (!dir.isEmpty())
            p.setWorkingDirectory(dir);
        // Starts from the real environment, so the program still finds what it needs to run, but
        // drops both login variables first. A login set in the developer's shell would otherwise
        // slip into the runs that are meant to have none.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"TERVALA_USER"_s);
        env.remove(u"TERVALA_PASSWORD"_s);
        if (!as) {
            // The office is the argument after --db, and its path must be spelled exactly as it
            // was given to init or demo, since it is the key into m_passwords. Runs without --db
            // look up m_db. An unknown path falls back to the password initTestCase sets, which
            // also covers the very first init, when the map is still empty. A trailing --db with
            // no value is harmless here because value() yields an empty string past the end.
            const qsizetype db = args.indexOf(u"--db"_s);
            as = As{u"Администратор"_s,
                    m_passwords.value(db >= 0 ? args.value(db + 1) : m_db, u"pa\"ss"_s)};
        }
        if (as->user)
            env.insert(u"TERVALA_USER"_s, *as->user);
        if (as->password)
            env.insert(u"TERVALA_PASSWORD"_s, *as->password);
        p.setProcessEnvironment(env);
        // The arguments go to the process as a list, with no shell between, so quotes and Cyrillic
        // text in them need no escaping. QProcess buffers both streams, which is why they can be
        // read after the process has finished. The wait is limited to two minutes.
        p.start(QStringLiteral(TERVALA_CLI), args);
        p.waitForFinished(120000);
        const Run r{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                    QString::fromUtf8(p.readAllStandardError())};
        // Takes the password from init's own message: everything after "пароль ", trimmed. Only a
        // successful run is recorded, so a refused second init on the same path does not spoil the
        // password already remembered.
        if (r.code == 0 && args.value(0) == u"init")
            m_passwords.insert(args.value(1), r.out.section(u"пароль "_s, 1).trimmed());
        // The demo office gives its administrator a fixed password, so nothing has to be read from
        // the output.
        if (r.code == 0 && args.value(0) == u"demo")
            m_passwords.insert(args.value(1), u"3333"_s);
        return r;
    }
    QHash<QString, QString> m_passwords; // of the administrators, by the office's path
    // Holds the offices and the files made for them; QTemporaryDir deletes the directory with its
    // contents when the test object goes away. Tests sharing it must use distinct file names.
    QTemporaryDir m_dir;
    // Set by initTestCase before any run; the office of the sql tests and the one whose password
    // is used when a run names no --db.
    QString m_db;
};

// The password contains a double quote on purpose: it has to pass through the argument list, the
// stored hash and the printed message unchanged. It equals the fallback in cli(), so the two must
// be changed together.
void TestCli::initTestCase() {
    m_db = m_dir.filePath(QStringLiteral("base.db"));
    const Run r =
        cli({QStringLiteral("init"), m_db, QStringLiteral("--period"), QStringLiteral("03.2024"),
             QStringLiteral("--admin-password"), QStringLiteral("pa\"ss")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("пароль pa\"ss")), qPrintable(r.out));
}

// Without --admin-password, init makes up a password and its message is the one place to learn it.
// The sql run below logs in with the password cli() took from that message, so its correct output
// also proves that the printed password works.
void TestCli::initPrintsThePassword() {
    const QString path = m_dir.filePath(QStringLiteral("generated.db"));
    const Run r = cli({QStringLiteral("init"), path});
    QCOMPARE(r.code, 0);
    const QString password = r.out.section(QStringLiteral("пароль "), 1).trimmed();
    QVERIFY(!password.isEmpty());
    const Run users = cli({QStringLiteral("--db"), path, QStringLiteral("sql"),
                           QStringLiteral("select NAME, PRAV, PASS from Users")});
    QVERIFY2(users.out.startsWith(QStringLiteral("NAME\tPRAV\tPASS\nАдминистратор\t3\t")),
             qPrintable(users.out));
    // the password is kept as its hash, never as its text
    const QString stored = users.out.section(u'\t', 4).trimmed();
    // Splitting the whole output by TAB gives NAME, PRAV, "PASS\nАдминистратор", 3 and then the
    // hash, so section 4 is the stored value with its line end, which trimmed() removes.
    QVERIFY(PasswordHash::isHash(stored));
    QVERIFY(PasswordHash::matches(stored, password));
    QVERIFY(!users.out.contains(password));
    // a second init on the same path refuses instead of overwriting
    QCOMPARE(cli({QStringLiteral("init"), path}).code, 1);
}

// Fixes the output format scripts depend on: a line of column names, then one line per row, fields
// joined by TAB and every line ended by a newline, the last one included.
void TestCli::sqlPrintsRows() {
    const Run r =
        cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
             QStringLiteral(
                 "select IDUSL, KRATKO, OSNOVA from Uslugi where IDUSL < 4 order by IDUSL")});
    QCOMPARE(r.code, 0);
    QCOMPARE(
        r.out,
        QStringLiteral("IDUSL\tKRATKO\tOSNOVA\n1\tХВС\tKOL\n2\tКанализ.\tKOL\n3\tОтопл.\tOB_PL\n"));
    // The value comes from --period 03.2024 in initTestCase; a period is printed as month and
    // year.
    const Run period = cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
                            QStringLiteral("select PERIOD from Service")});
    QCOMPARE(period.out, QStringLiteral("PERIOD\n03.2024\n"));
    // A select that finds nothing still prints its column names, so a script can tell an empty
    // result from a statement that returns no rows at all.
    const Run empty = cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
                           QStringLiteral("select ID, NAME from Region")});
    QCOMPARE(empty.out, QStringLiteral("ID\tNAME\n"));
}

// A statement that is not a select prints nothing, not even a heading. The select afterwards shows
// that the row was really stored and that text in double quotes is taken as a string, not as a
// column name.
void TestCli::sqlWithoutRowsPrintsNothing() {
    const Run r =
        cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
             QStringLiteral("insert into Region (ID, NAME) values (1, \"Псковская область\")")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString());
    QCOMPARE(cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
                  QStringLiteral("select NAME from Region")})
                 .out,
             QStringLiteral("NAME\nПсковская область\n"));
}

void TestCli::failingStatementChangesNothing() {
    // The statement mixes an acceptable value for KRATKO with one OTOBR refuses, so a partial
    // update would show up as rows with KRATKO = "x".
    const Run r = cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
                       QStringLiteral("update Uslugi set KRATKO = \"x\", OTOBR = \"может быть\"")});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(QStringLiteral("OTOBR")), qPrintable(r.err));
    // Zero rows proves that nothing of the update stayed. Expr1000 is the heading printed for a
    // column that is an expression without a name.
    QCOMPARE(cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
                  QStringLiteral("select count(*) from Uslugi where KRATKO = \"x\"")})
                 .out,
             QStringLiteral("Expr1000\n0\n"));
    // a second statement after ";" is refused with the first, not run or ignored
    const Run two = cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
                         QStringLiteral("update Uslugi set KRATKO = \"x\"; delete * from Uslugi")});
    QCOMPARE(two.code, 1);
    QVERIFY2(two.err.contains(QStringLiteral("только один запрос")), qPrintable(two.err));
    // Counting again shows that the first of the two statements, valid by itself, was not run
    // before the second was noticed.
    QCOMPARE(cli({QStringLiteral("--db"), m_db, QStringLiteral("sql"),
                  QStringLiteral("select count(*) from Uslugi where KRATKO = \"x\"")})
                 .out,
             QStringLiteral("Expr1000\n0\n"));
}

// SQLite accepts a file of zero length as a new, empty database and would create the table in it.
// The command therefore has to recognise by itself that this is no office, and the size check at
// the end shows it wrote nothing while finding out.
void TestCli::emptyFileIsNotADatabase() {
    const QString path = m_dir.filePath(QStringLiteral("empty.mdb"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const Run r = cli({QStringLiteral("--db"), path, QStringLiteral("sql"),
                       QStringLiteral("create table X (A long)")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("не база данных программы")), qPrintable(r.err));
    QCOMPARE(QFileInfo(path).size(), 0);
}

// With no --db the path is taken from Config.ini in the working directory, written here in
// Windows-1251 with a CRLF line end. The file names the shared office, which is also whose
// password cli() uses when --db is absent, so the login fits.
void TestCli::databaseFromConfigIni() {
    QTemporaryDir work;
    QFile f(work.filePath(QStringLiteral("Config.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(Cp1251::encode(m_db) + "\r\n");
    f.close();
    const Run r =
        cli({QStringLiteral("sql"), QStringLiteral("select NAME from VidOpl where NOM = 3")},
            work.path());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("NAME\nчерез почту\n"));
}

void TestCli::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")};
    QTest::newRow("init without path") << QStringList{QStringLiteral("init")};
    // Month 13 is the wrong part here. The rows that name x.db also check that bad arguments are
    // found before the file is created.
    QTest::newRow("bad period") << QStringList{QStringLiteral("init"), QStringLiteral("x.db"),
                                               QStringLiteral("--period"),
                                               QStringLiteral("13.2024")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("demo"), QStringLiteral("x.db"),
                                                   QStringLiteral("--many"), QStringLiteral("5")};
    QTest::newRow("bad count") << QStringList{QStringLiteral("demo"), QStringLiteral("x.db"),
                                              QStringLiteral("--subscribers"),
                                              QStringLiteral("много")};
    QTest::newRow("sql without statement") << QStringList{QStringLiteral("sql")};
    QTest::newRow("--db without path") << QStringList{QStringLiteral("--db")};
}

// The README's synopsis names every command the usage text shows (a report by its kind), and the
// README every option of their usage lines.
void TestCli::readmeNamesEveryCommand() {
    // Run without arguments, the program prints its usage on standard error and exits with 2. That
    // text is the list the README is compared with, so a new command is covered as soon as the
    // usage shows it.
    const Run usage = cli({}, m_dir.path());
    QCOMPARE(usage.code, 2);
    QFile file(QStringLiteral(TERVALA_README));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(file.readAll());
    // The synopsis runs from the line "The commands:" to the first blank line followed by a
    // backtick, where the prose about the commands starts.
    const qsizetype from = readme.indexOf(u"The commands:\n"_s);
    QVERIFY(from >= 0);
    const QString synopsis = readme.mid(from, readme.indexOf(u"\n\n`"_s, from) - from);
    // A command line in the usage is indented by exactly two spaces, so continuation lines
    // indented further do not match. A line beginning "  report debtors" yields "report" and
    // "debtors".
    static const QRegularExpression command(uR"(^  ([a-z][a-z-]*)(?: ([a-z][a-z-]*))?)"_s);
    static const QRegularExpression option(uR"((--[a-z][a-z-]*))"_s);
    QStringList missing;
    int commands = 0;
    for (const QString& line : usage.err.split(u'\n')) {
        const auto m = command.match(line);
        if (!m.hasMatch())
            continue;
        // Only report is looked up together with its second word, as "report debtors"; any other
        // command goes by its first word alone, so several usage lines may check the same name.
        const QString name = m.captured(1) == u"report"_s
                                 ? u"report "_s + m.captured(2)
                                 : m.captured(1);
        ++commands;
        // In the README the commands stand four spaces in, each at the start of its line. The name
        // is escaped so that it is matched literally.
        const QRegularExpression inSynopsis(
            u"\n    "_s + QRegularExpression::escape(name) + u"( [^\n]*)?"_s);
        const auto found = inSynopsis.match(synopsis);
        if (!found.hasMatch()) {
            // Gaps are gathered instead of failing at the first, so one run names everything the
            // README lacks. Options of a command absent from the synopsis are not looked at.
            missing << name;
            continue;
        }
        // an option is named in the synopsis or in the text about its command
        for (auto o = option.globalMatch(line); o.hasNext();)
            if (const QString opt = o.next().captured(1); !readme.contains(opt))
                missing << name + u' ' + opt;
    }
    // Guards the test itself: if the layout of the usage changed and the pattern matched nothing,
    // the list of missing names would be empty and the test would pass without checking anything.
    QVERIFY(commands > 20);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
}

void TestCli::badArguments() {
    QFETCH(QStringList, args);
    // Runs in the temporary directory, because x.db in the rows is a relative path: a file created
    // by mistake would appear exactly where the last check looks.
    const Run r = cli(args, m_dir.path());
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains(QStringLiteral("Использование")));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.db"))));
}

// Two offices made with the same count, seed and period must hold the same subscribers. The
// comparison covers names, addresses, areas and birth dates, in the order of IDC so that the row
// order cannot differ by chance.
void TestCli::demoIsRepeatable() {
    const QString a = m_dir.filePath(QStringLiteral("a.db")),
                  b = m_dir.filePath(QStringLiteral("b.db"));
    for (const QString& path : {a, b})
        QCOMPARE(cli({QStringLiteral("demo"), path, QStringLiteral("--subscribers"),
                      QStringLiteral("150"), QStringLiteral("--seed"), QStringLiteral("7"),
                      QStringLiteral("--period"), QStringLiteral("03.2024")})
                     .code,
                 0);
    const QString sql = QStringLiteral(
        "select IDC, LS, FIO, RG, GD, RN, NP, ST, DOM, KVART, UCH, KOL, OB_PL, TIPZ, DATA_ROZHD from Client order by IDC");
    const Run ra = cli({QStringLiteral("--db"), a, QStringLiteral("sql"), sql});
    const Run rb = cli({QStringLiteral("--db"), b, QStringLiteral("sql"), sql});
    // One heading and 150 subscribers make 151 lines. Without this count two equally empty or
    // failed outputs would compare as equal.
    QCOMPARE(ra.out.count(u'\n'), 151);
    QCOMPARE(ra.out, rb.out);
    // the files were built under other names and renamed when complete: nothing else is left
    QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left.filter(QStringLiteral("creating")).isEmpty(), qPrintable(left.join(u' ')));
    // every subscriber's address points at existing books, and the users of every level exist
    const Run orphans = cli(
        {QStringLiteral("--db"), a, QStringLiteral("sql"),
         QStringLiteral(
             "select count(*) from Client LEFT JOIN Street ON Client.ST = Street.ID where Street.ID Is Null")});
    // The left join keeps a subscriber whose street does not exist and leaves Street.ID null, so
    // the query counts exactly the broken links.
    QCOMPARE(orphans.out, QStringLiteral("Expr1000\n0\n"));
    const Run levels = cli({QStringLiteral("--db"), a, QStringLiteral("sql"),
                            QStringLiteral("select PRAV from Users order by PRAV")});
    QCOMPARE(levels.out, QStringLiteral("PRAV\n0\n1\n2\n3\n"));
}

void TestCli::listPrintsTheMainList() {
    const QString db = m_dir.filePath(QStringLiteral("list.db"));
    QCOMPARE(
        cli({QStringLiteral("demo"), db, QStringLiteral("--subscribers"), QStringLiteral("60")})
            .code,
        0);
    const Run all = cli({QStringLiteral("--db"), db, QStringLiteral("list")});
    QCOMPARE(all.code, 0);
    const QStringList lines = all.out.split(u'\n', Qt::SkipEmptyParts);
    // Only the beginning of the heading is fixed, so columns may be added at the end. The internal
    // key IDC must not be shown among them.
    QVERIFY(lines[0].startsWith(
        QStringLiteral("Лицевой_счет\tФамилия_Имя_Отчество\tНас_пункт\tУлица\tДом")));
    QVERIFY(!lines[0].contains(QStringLiteral("IDC")));
    // a criterion selects in the settlements' and the cities' form alike
    const QString part = QStringLiteral("ова");
    const Run some =
        cli({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--fio"), part});
    QCOMPARE(some.code, 0);
    QStringList expected;
    // The expected rows are worked out from the unfiltered list: column 1 is the full name,
    // searched without regard to case. The test thus needs no knowledge of which names the demo
    // made.
    for (const QString& line : lines.mid(1))
        if (line.section(u'\t', 1, 1).contains(part, Qt::CaseInsensitive))
            expected << line;
    // If no demo name contained the text, an empty result would match an empty expectation and
    // prove nothing.
    QVERIFY(!expected.isEmpty());
    QStringList got = some.out.split(u'\n', Qt::SkipEmptyParts).mid(1);
    // Both sides are sorted because the selection is compared as a set of rows; the order of the
    // filtered list is not tested.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
    // The count of selected subscribers goes to standard error, which keeps standard output a
    // plain table for a script.
    QVERIFY2(some.err.contains(QStringLiteral("Выбрано %1 абонетов").arg(got.size())),
             qPrintable(some.err));
    // A region given as the text "Псков" counts as a usage error, hence 2 rather than an empty
    // list.
    QCOMPARE(cli({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--rg"),
                  QStringLiteral("Псков")})
                 .code,
             2);
}

// Takes one office through a charge, payments and corrections. The refused files in between must
// leave no document, which is why Dokum is counted along the way. With --months 0 the office has
// no history, so the first charge becomes document 1.
void TestCli::documentsFromTheCommandLine() {
    const QString db = m_dir.filePath(QStringLiteral("docs.db"));
    QCOMPARE(cli({u"demo"_s, db, u"--subscribers"_s, u"40"_s, u"--period"_s, u"03.2024"_s,
                  u"--months"_s, u"0"_s})
                 .code,
             0);
    // Returns standard output alone; a statement that fails shows up as an empty string in the
    // comparison that follows.
    const auto sql = [&](const QString& statement) {
        return cli({u"--db"_s, db, u"sql"_s, statement}).out;
    };
    // Writes the text as UTF-8 and returns the path. The local QFile is destroyed on return, which
    // flushes and closes it before the program opens the file. A repeated name overwrites the
    // earlier file.
    const auto file = [&](const QString& name, const QString& text) {
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return f.fileName();
    };
    // the charge of every selected subscriber for two services
    Run r = cli({u"--db"_s, db, u"charge"_s, u"--service"_s, u"1"_s, u"--service"_s, u"2"_s,
                 u"--date"_s, u"15.03.2024"_s, u"--note"_s, u"март \"первый\""_s});
    QCOMPARE(r.code, 0);
    // A charge prints the number of the document it made, so a script can go on with it. The
    // note's inner quotes must arrive in OSNOV unchanged.
    QCOMPARE(r.out, u"1\n"_s);
    QCOMPARE(sql(u"select TIPDOK, NOMDOK, DATADOK, OSNOV, USR from Dokum"_s),
             u"TIPDOK\tNOMDOK\tDATADOK\tOSNOV\tUSR\n1\t1\t15.03.2024\tмарт \"первый\"\t1\n"_s);
    // The number at the end of a table name is the service: only services 1 and 2 were asked for,
    // so Nachisl3 stays empty while Nachisl1 has lines.
    QCOMPARE(sql(u"select count(*) from Nachisl3"_s), u"Expr1000\n0\n"_s);
    QVERIFY(sql(u"select count(*) from Nachisl1"_s) != u"Expr1000\n0\n"_s);
    // the date test and an unknown service
    QCOMPARE(cli({u"--db"_s, db, u"charge"_s, u"--date"_s, u"15.03.2023"_s}).code, 1);
    QCOMPARE(cli({u"--db"_s, db, u"charge"_s, u"--service"_s, u"9"_s}).code, 1);
    // charged again in the month: every subscriber has his line, nothing is written; one added
    // since gets his line in document № 1
    const QString lines = sql(u"select count(*) from Nachisl1"_s);
    r = cli({u"--db"_s, db, u"charge"_s, u"--service"_s, u"1"_s, u"--date"_s, u"16.03.2024"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(u"все выбранные абоненты уже начислены"_s), qPrintable(r.err));
    QCOMPARE(sql(u"select count(*) from Nachisl1"_s), lines);
    // Removing the line of subscriber 1 puts him in the position of one added after the charge.
    // The next run must bring the count back to its earlier value.
    sql(u"delete * from Nachisl1 where CLIENT=1"_s);
    r = cli({u"--db"_s, db, u"charge"_s, u"--service"_s, u"1"_s, u"--date"_s, u"16.03.2024"_s});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(u"уже начислены: документ № 1 от 15.03.2024 (Холодное водоснабжение: "
                            u"добавится строк 1"_s) &&
                 r.err.contains(u"Документ начисления № 1 сохранен"_s),
             qPrintable(r.err));
    // The missing line went into the existing document: the number of lines is restored and Dokum
    // still holds a single row.
    QCOMPARE(sql(u"select count(*) from Nachisl1"_s), lines);
    QCOMPARE(sql(u"select count(*) from Dokum"_s), u"Expr1000\n1\n"_s);

    // a payment file: amounts with a comma or a point, an empty receipt
    const QString account = sql(u"select LS from Client where IDC=1"_s).section(u'\n', 1, 1);
    // Fields are account, service, amount, way of payment and an optional receipt number,
    // separated by TAB; the blank line between the payments is skipped. The date falls before the
    // office's period 03.2024, so --recalc has to say what happens to the balances.
    r = cli({u"--db"_s, db, u"pay"_s, u"--date"_s, u"10.02.2024"_s, u"--recalc"_s,
             file(u"pay.txt"_s,
                  account + u"\t1\t100,5\t1\tA1\n\n"_s + account + u"\t2\t20.25\t2\n"_s)});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, u"2\n"_s);
    // The payment of service 1 keeps its comma amount and gets the period 02.2024 from --date, not
    // from the office. The service 2 line of the same file goes to another table.
    QCOMPARE(sql(u"select STROKA, OPLATA, PERIOD, KVITANS from Oplata1 where DOK=2"_s),
             u"STROKA\tOPLATA\tPERIOD\tKVITANS\n1\t100,5\t02.2024\tA1\n"_s);
    // The amount written as 20.25 with a point is read as the same kind of number and printed with
    // a comma. A payment lowers the balance, here below zero.
    QCOMPARE(sql(u"select SUMMA from Dolg2 where CLIENT=1"_s), u"SUMMA\n-20,25\n"_s);
    // a bad line anywhere refuses the whole file, naming the line and the field
    struct Bad {
        QString line, message;
    };
    const Bad bad[] = {
        {u"нет-такого\t1\t10\t1"_s, u"Строка 2, поле «л/с»"_s},
        {account + u"\t7\t10\t1"_s, u"Строка 2, поле «услуга»"_s},
        {account + u"\t1\tдесять\t1"_s, u"Строка 2, поле «сумма»"_s},
        {account + u"\t1\t100,005\t1"_s, u"Строка 2, поле «сумма»"_s},
        {account + u"\t1\t99999999999999.999\t1"_s, u"Строка 2, поле «сумма»"_s},
        // a line of 70 KB is refused without being held
        {QString(70000, u'x'), u"Строка 2, поле «строка»: длиннее 64 КБ"_s},
        {account + u"\t1\t10\t99"_s, u"Строка 2, поле «способ оплаты»"_s},
        {account + u"\t1\t10\t1\t12345678901"_s, u"Строка 2, поле «квитанция»"_s},
        // a field of any length is quoted by its beginning only
        {account + u"\t"_s + QString(5000, u'7') + u"\t10\t1"_s,
         u"7777777777…» — не код показываемой услуги"_s},
        // a NUL in a line is no text
        {account + u"\t1\t10\t1\tA"_s + QChar(0) + u"B"_s,
         u"Строка 2, поле «строка»: в ней нулевой байт"_s},
    };
    for (const Bad& b : bad) {
        r = cli({u"--db"_s, db, u"pay"_s, u"--date"_s, u"10.03.2024"_s,
                 file(u"bad.txt"_s, account + u"\t1\t1\t1\n"_s + b.line + u'\n')});
        QCOMPARE(r.code, 1);
        // The size limit on the message matters for the field of 5000 sevens and the 70 KB line:
        // quoting them whole would flood the output.
        QVERIFY2(r.err.contains(b.message) && r.err.size() < 1000, qPrintable(r.err));
    }
    // a receipt saved in Windows-1251 is refused naming its line, not stored garbled
    {
        QFile f(m_dir.filePath(u"cp1251.txt"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((account + u"\t1\t1\t1\n"_s + account + u"\t1\t10\t1\t"_s).toUtf8() +
                "\xCA\xE2\x2D\x31\n");
        f.close();
        r = cli({u"--db"_s, db, u"pay"_s, u"--date"_s, u"10.03.2024"_s, f.fileName()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"Строка 2, поле «строка»: она не в кодировке UTF-8"_s),
                 qPrintable(r.err));
    }
    // Still two documents, the charge and the first payment: the valid first line of each bad file
    // was not stored either.
    QCOMPARE(sql(u"select count(*) from Dokum"_s), u"Expr1000\n2\n"_s);
    QCOMPARE(cli({u"--db"_s, db, u"pay"_s, file(u"p.txt"_s, account + u"\t1\t1\t1\n"_s)}).code, 2);
    // a payment of another month says what becomes of the balances: --recalc or --no-recalc
    const QString late = file(u"late.txt"_s, account + u"\t1\t80\t1\n"_s);
    // Neither switch is given for a payment dated before the current month, so the program asks
    // for a decision instead of choosing one. This is treated as an incomplete command line, hence
    // 2.
    r = cli({u"--db"_s, db, u"pay"_s, u"--date"_s, u"20.02.2024"_s, late});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(u"--no-recalc"_s), qPrintable(r.err));
    QCOMPARE(
        cli({u"--db"_s, db, u"pay"_s, u"--date"_s, u"20.02.2024"_s, u"--no-recalc"_s, late}).code,
        0);
    // the stale balances are announced where they are read, until a recalculation
    r = cli({u"--db"_s, db, u"report"_s, u"debtors"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(u"Остатки устарели"_s), qPrintable(r.err));
    // The recalculation brings the balances up to date again, and with that the same report
    // succeeds.
    QCOMPARE(cli({u"--db"_s, db, u"recalc"_s}).code, 0);
    QCOMPARE(cli({u"--db"_s, db, u"report"_s, u"debtors"_s}).code, 0);
    // rows a gone subscriber left behind fail the check
    sql(u"insert into Lgoty (IDL, CLIENT, LGOTA, PRCNT, KOL_LG) values (90, 999, 1, 50, 1)"_s);
    // The row inserted above belongs to subscriber 999, who does not exist in an office of 40. It
    // is deleted again afterwards so that it does not disturb the later steps.
    r = cli({u"--db"_s, db, u"check"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(u"Lgoty: строк без абонента 1"_s), qPrintable(r.out));
    sql(u"delete * from Lgoty where IDL=90"_s);

    // a correction: a fixed amount, and a period without charges refused with nothing written
    r = cli({u"--db"_s, db, u"correct"_s, u"--service"_s, u"1"_s, u"--date"_s, u"20.03.2024"_s,
             file(u"k.txt"_s, account + u"\t2\t-150\n"_s)});
    QCOMPARE(r.code, 0);
    // Way 2 in the file means a fixed amount and takes no period; start and end are then both
    // filled with the date of the correction.
    QCOMPARE(sql(u"select KORR, NACH, KON, SPOSOB from Korrekt1"_s),
             u"KORR\tNACH\tKON\tSPOSOB\n-150\t20.03.2024\t20.03.2024\t2\n"_s);
    // Way 3 carries a value and a period. The dates are valid, but nothing was charged in early
    // 2023, so there is nothing to correct and the line is refused.
    r = cli({u"--db"_s, db, u"correct"_s, u"--service"_s, u"1"_s, u"--date"_s, u"20.03.2024"_s,
             file(u"k.txt"_s, account + u"\t3\t2\t01.01.2023\t01.02.2023\n"_s)});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(u"Строка 1"_s), qPrintable(r.err));
    // Month 13 is caught while the field is read, so this message names the field, not just the
    // line.
    r = cli({u"--db"_s, db, u"correct"_s, u"--service"_s, u"1"_s, u"--date"_s, u"20.03.2024"_s,
             file(u"k.txt"_s, account + u"\t3\t2\t01.13.2023\t01.02.2023\n"_s)});
    QVERIFY2(r.err.contains(u"Строка 1, поле «начало»"_s), qPrintable(r.err));
    // values no household has are refused, naming the line
    const struct {
        const char16_t* line;
        const char16_t* refusal;
    } implausible[] = {
        {u"\t3\t2,5\t01.01.2024\t01.02.2024", u"нужно целое число"},
        {u"\t3\t-4\t01.01.2024\t01.02.2024", u"нужно от 0 до 99"},
        {u"\t3\t99999999999\t01.01.2024\t01.02.2024", u"нужно от 0 до 99"},
        {u"\t1\t250000\t01.01.2024\t01.02.2024", u"тариф, руб."},
        {u"\t2\t-20000000", u"больше 10000000 руб."},
    };
    // The same second field chooses the rule: way 3 wants a whole number from 0 to 99, way 1
    // limits the tariff and way 2 limits the amount to 10000000 either way. The value 99999999999
    // does not fit 32 bits and must still be refused by range.
    for (const auto& c : implausible) {
        r = cli({u"--db"_s, db, u"correct"_s, u"--service"_s, u"1"_s, u"--date"_s, u"20.03.2024"_s,
                 file(u"k.txt"_s, account + QString::fromUtf16(c.line) + u'\n')});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"Строка 1"_s) && r.err.contains(QString::fromUtf16(c.refusal)),
                 qPrintable(r.err));
    }
    // Four documents in all: the charge, two payments and the one accepted correction. Every
    // refused file above left none.
    QCOMPARE(sql(u"select count(*) from Dokum"_s), u"Expr1000\n4\n"_s);
}

void TestCli::monthsFromTheCommandLine() {
    const QString db = m_dir.filePath(u"months.db"_s);
    // two months of history lived through before 03.2024
    QCOMPARE(cli({u"demo"_s, db, u"--subscribers"_s, u"30"_s, u"--months"_s, u"2"_s, u"--period"_s,
                  u"03.2024"_s})
                 .code,
             0);
    const auto sql = [&](const QString& statement) {
        return cli({u"--db"_s, db, u"sql"_s, statement}).out;
    };
    // --months 2 puts two months before the given period, so the office has three periods with
    // 03.2024 as the last.
    QCOMPARE(sql(u"select PERIOD from Service order by IDS"_s),
             u"PERIOD\n01.2024\n02.2024\n03.2024\n"_s);
    // TIPDOK 1 is a charge, as in the document test; three of them match the three periods.
    QCOMPARE(sql(u"select count(*) from Dokum where TIPDOK=\"1\""_s), u"Expr1000\n3\n"_s);
    QVERIFY(sql(u"select count(*) from Oplata1"_s) != u"Expr1000\n0\n"_s);
    // A sound office passes the check with exit code 0 and four lines of output; scripts can rely
    // on the code alone.
    Run r = cli({u"--db"_s, db, u"check"_s});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.count(u'\n'), 4);
    // the month closes without questions; the archive lies beside the database
    r = cli({u"--db"_s, db, u"close-month"_s});
    QCOMPARE(r.code, 0);
    // Closing prints the period that has just been opened, 04.2024 after 03.2024.
    QCOMPARE(r.out, u"04.2024\n"_s);
    // The archive's name is built from today's date, not from the period being closed.
    const QString archive =
        m_dir.filePath(u"arhiv_%1.zip"_s.arg(QDate::currentDate().toString(u"yyyy_MM_dd"_s)));
    QVERIFY(QFileInfo::exists(archive));
    // the day's next archive takes its own name beside the first
    r = cli({u"--db"_s, db, u"archive"_s});
    // Dropping ".zip" leaves the first archive's name, and the second must continue it with an
    // underscore. The command prints the path, which is what the script would use.
    QVERIFY2(r.out.startsWith(archive.chopped(4) + u'_') && QFileInfo::exists(r.out.trimmed()),
             qPrintable(r.out));
    QVERIFY(QFileInfo::exists(archive));
    // The month can be closed without an archive, and the period moves on by one more month just
    // the same.
    QCOMPARE(cli({u"--db"_s, db, u"close-month"_s, u"--no-archive"_s}).out, u"05.2024\n"_s);
    QCOMPARE(cli({u"--db"_s, db, u"recalc"_s}).code, 0);
    // a balance that does not agree with the movements
    sql(u"update Dolg1 set SUMMA = SUMMA + 1 where CLIENT = 1"_s);
    // Raising one balance by 1 leaves the charges and payments as they were, so the check, which
    // compares the two, has to fail.
    r = cli({u"--db"_s, db, u"check"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(u"расхождение 1"_s), qPrintable(r.out));
}

// Builds each report twice, through the program and directly with the report functions, and
// compares the results. Both read the same office, so the expectation does not depend on what the
// demo invented.
void TestCli::reportsAreTheWindowsTables() {
    const QString db = m_dir.filePath(u"reports.db"_s);
    QCOMPARE(cli({u"demo"_s, db, u"--subscribers"_s, u"40"_s, u"--months"_s, u"2"_s, u"--period"_s,
                  u"03.2024"_s})
                 .code,
             0);
    // The office is opened in the test's own process beside the runs of the program. The
    // connection must be set before loadProgramState(), which works on it.
    AppContext app;
    app.connection = Connection::openSqlite(db);
    loadProgramState(app);
    // Pairs the options after "report" with the call that should give the same table. When a
    // report gets a new option, the two halves have to be changed together.
    struct Case {
        QStringList args;
        std::function<void(ReportTable&)> fill;
    };
    // The dates lie in January to March 2024 because the demo lives through two months before
    // 03.2024. The lambdas hold app by reference, so it has to outlive this list.
    const std::vector<Case> cases = {
        {{u"charges"_s, u"--period"_s, u"02.2024"_s, u"--layout"_s, u"subscriber"_s},
         [&](ReportTable& t) {
             fillChargeRegister(app, t, {u"02.2024"_s, ChargeLayout::Subscriber, {}});
         }},
        {{u"charges"_s, u"--period"_s, u"02.2024"_s, u"--layout"_s, u"street"_s},
         [&](ReportTable& t) {
             fillChargeRegister(app, t, {u"02.2024"_s, ChargeLayout::Street, {}});
         }},
        {{u"payments-period"_s, u"--from"_s, u"01.01.2024"_s, u"--to"_s, u"29.02.2024"_s,
          u"--by-name"_s},
         [&](ReportTable& t) {
             fillPeriodRegister(app, t, {QDate(2024, 1, 1), QDate(2024, 2, 29), {}, true, {}});
         }},
        {{u"payments-day"_s, u"--date"_s, u"05.02.2024"_s},
         [&](ReportTable& t) {
             fillDayRegister(app, t, {QDate(2024, 2, 5), {}, {}, {}});
         }},
        {{u"debtors"_s, u"--limit"_s, u"100"_s},
         [&](ReportTable& t) {
             fillDebtorList(app, t, {u"100"_s, {}});
         }},
        {{u"benefits"_s, u"--period"_s, u"02.2024"_s},
         [&](ReportTable& t) {
             t = listTable(benefitList(app, {Period(2, 2024), {}, {}}));
         }},
        {{u"notices"_s, u"--min"_s, u"100"_s, u"--print-date"_s, u"20.03.2024"_s},
         [&](ReportTable& t) {
             fillDebtNotices(app, t, {u"100"_s, QDate(2024, 3, 20), {}});
         }},
        {{u"penalties"_s, u"--date"_s, u"20.03.2024"_s},
         [&](ReportTable& t) { Penalties::fillPenaltyList(app, t, QDate(2024, 3, 20), {}); }},
        {{u"penalty-statement"_s, u"--client"_s, u"7"_s, u"--date"_s, u"20.03.2024"_s},
         [&](ReportTable& t) { Penalties::fillPenaltyStatement(app, t, 7, QDate(2024, 3, 20)); }},
    };
    for (const Case& c : cases) {
        const QString csv = m_dir.filePath(u"report.csv"_s);
        const Run r =
            cli(QStringList{u"--db"_s, db, u"report"_s} + c.args + QStringList{u"--csv"_s, csv});
        QCOMPARE(r.code, 0);
        ReportTable t;
        c.fill(t);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The CSV file must equal the table's own export byte for byte, so encoding, separators
        // and line ends are covered too.
        QCOMPARE(f.readAll(), t.toCsv());
        // the printed rows are the table's, TAB-joined
        QStringList lines = r.out.split(u'\n');
        // The output ends with a newline, so the split gives an empty last element that is no row.
        lines.removeLast();
        QCOMPARE(lines.size(), t.rowCount());
        QCOMPARE(lines.last().split(u'\t').size(), t.columnCount());
    }
    // An unknown layout, a minimum that is no number and a statement without its subscriber are
    // all usage errors, found before any report is printed.
    QCOMPARE(cli({u"--db"_s, db, u"report"_s, u"charges"_s, u"--layout"_s, u"houses"_s}).code, 2);
    QCOMPARE(cli({u"--db"_s, db, u"report"_s, u"notices"_s, u"--min"_s, u"-"_s}).code, 2);
    QCOMPARE(cli({u"--db"_s, db, u"report"_s, u"penalty-statement"_s, u"--date"_s, u"20.03.2024"_s})
                 .code,
             2);

    // the lists as workbooks: demo put the patterns beside the database; the path is printed
    QVERIFY(QFile::exists(m_dir.filePath(u"LGOT.xlsx"_s)));
    // Without --out the workbook goes into the folder "Выгрузки" beside the database; the printed
    // path is how a script learns its full name.
    const Run debtors = cli({u"--db"_s, db, u"export"_s, u"debtors"_s, u"--limit"_s, u"100"_s});
    QCOMPARE(debtors.code, 0);
    QVERIFY(debtors.out.trimmed().startsWith(m_dir.filePath(u"Выгрузки/Список должников "_s)));
    const QString out = m_dir.filePath(u"query.xlsx"_s);
    QCOMPARE(cli({u"--db"_s, db, u"export"_s, u"query"_s, u"--sql"_s, u"select LS from Client"_s,
                  u"--out"_s, out})
                 .out.trimmed(),
             out);
    QVERIFY(QFile::exists(out));
    // an export only reads
    QCOMPARE(
        cli({u"--db"_s, db, u"export"_s, u"query"_s, u"--sql"_s, u"delete from Client"_s}).code, 1);
    // All 40 subscribers are still there, so the delete was refused before it ran and not merely
    // reported afterwards.
    QCOMPARE(cli({u"--db"_s, db, u"sql"_s, u"select count(*) from Client"_s}).out,
             u"Expr1000\n40\n"_s);
}

// Starts from init instead of demo, because empty reference books and a single user make the first
// new keys predictable: 1 for a book, 2 for a user.
void TestCli::administrationFromTheCommandLine() {
    const QString db = m_dir.filePath(u"admin.db"_s);
    QCOMPARE(cli({u"init"_s, db, u"--admin-password"_s, u"root"_s}).code, 0);
    // Prepends in reverse order, so the arguments end up as --db, the path and then the command.
    const auto run = [&](QStringList args) {
        args.prepend(db);
        args.prepend(u"--db"_s);
        return cli(args);
    };
    // reference books: max + 1 keys, quotes kept, a row in use is not deleted
    Run r = run({u"refbook"_s, u"add"_s, u"Region"_s, u"NAME=Псковская \"обл.\""_s});
    QCOMPARE(r.out, u"1\n"_s);
    // The column is written as "name" here and listed as NAME below: field names are accepted in
    // either case. The new key is printed and starts at 1 in each book.
    QCOMPARE(run({u"refbook"_s, u"add"_s, u"Gorod"_s, u"name=Невель"_s, u"RG=1"_s}).out, u"1\n"_s);
    r = run({u"refbook"_s, u"list"_s, u"Gorod"_s});
    QCOMPARE(r.out, u"ID\tNAME\tRG\n1\tНевель\t1\n"_s);
    // The city just added refers to region 1. The refusal says what uses the row and how many
    // there are.
    r = run({u"refbook"_s, u"delete"_s, u"Region"_s, u"1"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(u"городов: 1"_s), qPrintable(r.err));
    // An empty value after "=" clears the field. With the city no longer pointing at the region,
    // the same deletion now succeeds.
    QCOMPARE(run({u"refbook"_s, u"set"_s, u"Gorod"_s, u"1"_s, u"RG="_s}).code, 0);
    QCOMPARE(run({u"refbook"_s, u"delete"_s, u"Region"_s, u"1"_s}).code, 0);
    // Client is a table of the office but not a reference book, so this command does not open it.
    QCOMPARE(run({u"refbook"_s, u"list"_s, u"Client"_s}).code, 2);

    // users: no password is printed; the rules hold
    r = run({u"user"_s, u"add"_s, u"--name"_s, u"Кассир"_s, u"--password"_s, u"1111"_s,
             u"--rights"_s, u"1"_s});
    QCOMPARE(r.out, u"2\n"_s);
    r = run({u"user"_s, u"list"_s});
    QCOMPARE(r.out, u"IDUSR\tNAME\tPRAV\tПрава\n1\tАдминистратор\t3\tАдминистратор\n"
                    u"2\tКассир\t1\tСтарший оператор\n"_s);
    QVERIFY(!r.out.contains(u"root"_s));
    // The password already belongs to the administrator. Since a password alone is enough to log
    // in, two users with the same one could not be told apart.
    QCOMPARE(run({u"user"_s, u"set"_s, u"2"_s, u"--password"_s, u"root"_s}).code, 1);
    // The administrator here is the office's only one and also the user logged in; he cannot be
    // deleted.
    QCOMPARE(run({u"user"_s, u"delete"_s, u"1"_s}).code, 1);
    // an operator administers nothing
    r = cli({u"--db"_s, db, u"user"_s, u"delete"_s, u"1"_s}, {}, As{u"Кассир"_s, u"1111"_s});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(u"права «Старший оператор»"_s), qPrintable(r.err));

    // the key rates of penalties: the administrator adds a decision, an operator reads them
    QCOMPARE(run({u"keyrate"_s, u"set"_s, u"23.03.2026"_s, u"16"_s}).code, 0);
    // A rate that is no number is a usage error, and the listing below still shows the 16 set just
    // before.
    QCOMPARE(run({u"keyrate"_s, u"set"_s, u"23.03.2026"_s, u"шестнадцать"_s}).code, 2);
    r = cli({u"--db"_s, db, u"keyrate"_s, u"set"_s, u"01.02.2026"_s, u"15"_s}, {},
            As{u"Кассир"_s, u"1111"_s});
    QCOMPARE(r.code, 2);
    r = cli({u"--db"_s, db, u"keyrate"_s, u"list"_s}, {}, As{u"Кассир"_s, u"1111"_s});
    QCOMPARE(r.code, 0);
    // Rates the program brings along are marked "закон", those added by hand "добавлена", and both
    // appear in one list by date.
    QVERIFY2(r.out.contains(u"16.02.2026\t15,5\tзакон\n23.03.2026\t16\tдобавлена\n"_s),
             qPrintable(r.out));
    // The operator's attempt was refused before anything was written: his date is missing from the
    // list.
    QVERIFY(!r.out.contains(u"01.02.2026"_s));
    // a region's pause: added by the administrator with its ground, listed, removed
    QCOMPARE(run({u"pause"_s, u"add"_s, u"01.05.2025"_s, u"31.05.2025"_s}).code, 1); // no ground
    QCOMPARE(run({u"pause"_s, u"add"_s, u"01.05.2025"_s, u"31.05.2025"_s, u"--debts-before"_s,
                  u"01.04.2025"_s, u"--reason"_s, u"постановление № 7"_s})
                 .code,
             0);
    r = cli({u"--db"_s, db, u"pause"_s, u"list"_s}, {}, As{u"Кассир"_s, u"1111"_s});
    // The pause the program brings along covers all debts, while the added one is limited to debts
    // before the given date and shows its ground.
    QVERIFY2(r.out.contains(u"06.04.2020\t31.12.2020\tвсе долги\t"_s) &&
                 r.out.contains(u"01.05.2025\t31.05.2025\tдолги до 01.04.2025\tпостановление № "
                                u"7\tдобавлена\n"_s),
             qPrintable(r.out));
    QCOMPARE(run({u"pause"_s, u"remove"_s, u"01.05.2025"_s}).code, 0);
    // The second removal finds no pause with that start date and fails, so a script notices a
    // wrong date.
    QCOMPARE(run({u"pause"_s, u"remove"_s, u"01.05.2025"_s}).code, 1);

    // the database copied out and loaded back
    QTemporaryDir folder;
    // The copy goes into a separate temporary folder under a name made from today's date, and its
    // full path is printed.
    r = run({u"export-db"_s, folder.path()});
    QCOMPARE(r.code, 0);
    const QString copy =
        folder.filePath(u"Vygr%1.mdb"_s.arg(QDate::currentDate().toString(u"yyyy_MM_dd"_s)));
    QCOMPARE(r.out, copy + u'\n');
    // Deleted after the copy was made: if he is back after the import, the data really came from
    // the copy.
    QCOMPARE(run({u"user"_s, u"delete"_s, u"2"_s}).code, 0);
    r = run({u"import-db"_s, copy});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // The import prints the name of an archive along with its result, so the state before the
    // import can be found again.
    QVERIFY(r.out.contains(u"arhiv_"_s));
    QVERIFY(run({u"user"_s, u"list"_s}).out.contains(u"Кассир"_s));
    // An office cannot be loaded into itself.
    QCOMPARE(run({u"import-db"_s, db}).code, 1);
}

// The receipts of a demo office into a PDF: refused while a requisite is missing or wrong
// (no file), then written with the number printed; a selection narrows them.
void TestCli::receiptsFromTheCommandLine() {
    const QString db = m_dir.filePath(u"receipts.db"_s);
    QCOMPARE(cli({u"demo"_s, db, u"--subscribers"_s, u"12"_s, u"--months"_s, u"2"_s}).code, 0);
    const QString pdf = m_dir.filePath(u"квитанции.pdf"_s);
    Run r = cli({u"--db"_s, db, u"receipts"_s, u"--out"_s, pdf, u"--per-page"_s, u"2"_s});
    // The demo leaves the payee's details unfilled. The missing one is named, and no PDF may be
    // left behind that could be taken for a finished one.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(u"не заполнен реквизит «Расчетный счет»"_s), qPrintable(r.err));
    QVERIFY(!QFile::exists(pdf));
    // The number has eight digits where nine are required, so it is refused when it is set rather
    // than later on a receipt.
    r = cli({u"--db"_s, db, u"requisite"_s, u"set"_s, u"БИК"_s, u"04452522"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(u"9 цифр"_s), qPrintable(r.err));
    // The helper supplies a complete set of valid details; once all of them are stored, the same
    // command as before succeeds.
    for (const auto& [name, value] : payeeRequisites())
        QCOMPARE(cli({u"--db"_s, db, u"requisite"_s, u"set"_s, name, value}).code, 0);
    QVERIFY(cli({u"--db"_s, db, u"requisite"_s, u"list"_s}).out.contains(u"БИК\t044525225\n"_s));
    r = cli({u"--db"_s, db, u"receipts"_s, u"--out"_s, pdf, u"--per-page"_s, u"2"_s});
    QCOMPARE(r.code, 0);
    // The output is the number of receipts, a bare number that a script can read; standard error
    // stays empty when all went well.
    QVERIFY(r.out.trimmed().toInt() > 1);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF file starts with these five characters; the layout of the pages is not examined.
    QCOMPARE(file.read(5), QByteArray("%PDF-"));
    r = cli({u"--db"_s, db, u"receipts"_s, u"--out"_s, pdf, u"--ls"_s, u"1"_s});
    QCOMPARE(r.out, u"1\n"_s);
    // a file per street in a folder, each named by its place and street; every receipt once
    const QString folder = m_dir.filePath(u"по улицам"_s);
    r = cli({u"--db"_s, db, u"receipts"_s, u"--out"_s, folder, u"--split"_s, u"street"_s});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.trimmed().split(u'\n');
    // The first line is the number of receipts and the rest are paths, so more than two lines
    // means at least two files were made.
    QVERIFY(lines.size() > 2);
    for (const QString& path : lines.mid(1)) {
        QVERIFY2(QFileInfo(path).fileName().startsWith(u"Квитанции "_s) &&
                     QFileInfo(path).fileName().contains(u", "_s) && QFile::exists(path),
                 qPrintable(path));
        // With --split, --out is a folder, and the files have to lie directly in it rather than in
        // subfolders.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    }
    r = cli(
        {u"--db"_s, db, u"receipts"_s, u"--out"_s, m_dir.filePath(u"по5"_s), u"--split"_s, u"5"_s});
    QCOMPARE(r.code, 0);
    // A number splits by count: with 12 subscribers and five to a file, the first file's name ends
    // in 01-05.
    QVERIFY2(r.out.contains(u" - 01-05.pdf"_s), qPrintable(r.out));
    QCOMPARE(cli({u"--db"_s, db, u"receipts"_s, u"--out"_s, folder, u"--split"_s, u"дом"_s}).code,
             2);
}

// A bank registry from the command line: the report as a table and as JSON, a refusal with
// exit code 1, the unidentified payment listed and assigned.
void TestCli::registryFromTheCommandLine() {
    const QString db = m_dir.filePath(u"registry.db"_s);
    QCOMPARE(cli({u"demo"_s, db, u"--subscribers"_s, u"5"_s, u"--months"_s, u"1"_s}).code, 0);
    const QString file = m_dir.filePath(u"reestr.txt"_s);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Two payments and a closing line of totals that must agree with them: 100,50 + 20,00 =
    // 120,50, and commissions 1,00 + 0,20 = 1,20. Account 1 exists in the office, while 404 does
    // not among five subscribers.
    f.write(
        Cp1251::encode(u"01-12-2026;09-00-00;1;2;3;77;1;Гусева;Боровичи;1126;100,50;100,50;1,00\r\n"
                       u"01-12-2026;09-01-00;1;2;3;78;404;Никто;;1126;20,00;20,00;0,20\r\n"
                       u"=2;120,50;120,50;1,20;900;02-12-2026\r\n"_s));
    f.close();
    Run r = cli({u"--db"_s, db, u"import-registry"_s, file, u"--format"_s, u"sber"_s, u"--json"_s});
    QCOMPARE(r.code, 0);
    const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // Sums in the JSON are whole kopecks, so no rounding can enter. Only the recognised payment
    // counts as imported, 100,50 or 10050, whereas the checked commission of 120 covers both
    // lines.
    QCOMPARE(json[u"imported"_s].toObject()[u"amount_kopecks"_s].toInteger(), 10050);
    QCOMPARE(json[u"totals_checked"_s].toObject()[u"commission_kopecks"_s].toInteger(), 120);
    QCOMPARE(json[u"unidentified"_s].toArray().size(), 1);
    r = cli({u"--db"_s, db, u"import-registry"_s, file, u"--format"_s, u"sber"_s});
    // Loading the same file again would credit the payments twice, so it is refused, whatever
    // output format is asked for.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(u"этот файл уже загружен"_s), qPrintable(r.err));
    r = cli({u"--db"_s, db, u"registry"_s, u"unidentified"_s});
    const QStringList rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    // A heading and the single open payment. Its row ends with the account, the name, the empty
    // address and the amount from the file.
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[1].endsWith(u"\t404\tНикто\t\t20,00"_s));
    // The first column of the list is the number by which a payment is assigned; the subscriber is
    // given by his account.
    r = cli({u"--db"_s, db, u"registry"_s, u"assign"_s, rows[1].section(u'\t', 0, 0), u"--ls"_s,
             u"2"_s});
    QCOMPARE(r.code, 0);
    // Only the heading's newline is left: an assigned payment disappears from the list.
    QCOMPARE(cli({u"--db"_s, db, u"registry"_s, u"unidentified"_s}).out.count(u'\n'), 1);
}

// Generates main() with a QCoreApplication, so the test needs no display. The definition after it
// still belongs to the run, because Qt Test finds the slots through the class declaration.
QTEST_GUILESS_MAIN(TestCli)
// Every command that opens an office logs in first: refused (exit 2, nothing changed) without a
// password, with a wrong one or for a command the windows disable at the user's rights level;
// what he writes is journaled under him.
void TestCli::loginAndRights() {
    const QString db = m_dir.filePath(u"login.db"_s);
    QCOMPARE(cli({u"demo"_s, db, u"--subscribers"_s, u"5"_s, u"--months"_s, u"1"_s}).code, 0);
    // Kept to show at the end of the table of cases that the refused attempt to close the month
    // did not move the period.
    const QString period = cli({u"--db"_s, db, u"sql"_s, u"select PERIOD from Service"_s}).out;
    const As operatorLogin{u"Оператор"_s, u"0000"_s};
    // One attempt per row: what it shows, the command, the login, the exit code and a text the
    // error must contain. Refusals at login or by rights level give 2; a query refused for its
    // content after a valid login gives 1.
    const struct {
        const char* what;
        QStringList args;
        // An As with both fields unset is still a login passed to cli(), so the run gets neither
        // variable. Leaving the argument out would log in as the administrator.
        As as;
        int code;
        const char* says;
    } cases[] = {
        {"no password", {u"list"_s}, {u"Администратор"_s, {}}, 2, "Нужен вход"},
        {"no login at all", {u"check"_s}, {}, 2, "Нужен вход"},
        {"wrong password", {u"list"_s}, {u"Администратор"_s, u"0000"_s}, 2, "Неверное имя"},
        {"another user's name", {u"list"_s}, {u"Оператор"_s, u"3333"_s}, 2, "Неверное имя"},
        {"wrong password without a name", {u"list"_s}, {{}, u"9999"_s}, 2, "Неверный пароль"},
        {"an operator lists", {u"list"_s}, operatorLogin, 0, ""},
        {"the password alone logs in, as in the window", {u"check"_s}, {{}, u"0000"_s}, 0, ""},
        {"the name given among the options",
         {u"list"_s, u"--user"_s, u"Оператор"_s},
         {{}, u"0000"_s},
         0,
         ""},
        {"an operator does not close the month",
         {u"close-month"_s},
         operatorLogin,
         2,
         "Главный оператор"},
        {"nor recalculates", {u"recalc"_s}, operatorLogin, 2, "Главный оператор"},
        {"nor keeps reference books",
         {u"refbook"_s, u"list"_s, u"Street"_s},
         operatorLogin,
         2,
         "Главный оператор"},
        {"nor users", {u"user"_s, u"list"_s}, operatorLogin, 2, "Администратор"},
        {"nor requisites",
         {u"requisite"_s, u"list"_s},
         {u"Главный оператор"_s, u"2222"_s},
         2,
         "Администратор"},
        {"nor copies the database",
         {u"export-db"_s, m_dir.path()},
         {u"Главный оператор"_s, u"2222"_s},
         2,
         "Администратор"},
        {"nor reads the users",
         {u"sql"_s, u"select PASS from Users"_s},
         operatorLogin,
         1,
         "только администратору"},
        {"nor writes by a query",
         {u"sql"_s, u"delete from Zhurnal"_s},
         operatorLogin,
         1,
         "только администратор"},
        {"a chief operator recalculates", {u"recalc"_s}, {u"Главный оператор"_s, u"2222"_s}, 0, ""},
    };
    for (const auto& c : cases) {
        const Run r = cli(QStringList{u"--db"_s, db} + c.args, {}, c.as);
        QVERIFY2(r.code == c.code,
                 qPrintable(u"%1: %2 %3"_s.arg(QString::fromUtf8(c.what)).arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(QString::fromUtf8(c.says)), c.what);
    }
    QCOMPARE(cli({u"--db"_s, db, u"sql"_s, u"select PERIOD from Service"_s}).out, period);
    // The journal already has entries at this point; the checks further down look for particular
    // ones.
    QVERIFY(cli({u"--db"_s, db, u"sql"_s, u"select count(*) from Zhurnal"_s}).out !=
            u"Expr1000\n0\n"_s);
    // a copy of the office logs in on the office it is made from
    QCOMPARE(cli({u"copy-db"_s, db, m_dir.filePath(u"login-copy.db"_s)}, {}, operatorLogin).code,
             2);
    // The refused copy left no file, which also keeps the path free for the administrator's copy
    // that follows.
    QVERIFY(!QFile::exists(m_dir.filePath(u"login-copy.db"_s)));
    // the administrator copies it; the office copied from is only read
    const auto hashOf = [](const QString& path) {
        // A file that cannot be opened gives an empty hash, which differs from that of any file
        // that was read.
        QFile f(path);
        return f.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                   : QByteArray();
    };
    const QByteArray before = hashOf(db);
    const Run copied = cli({u"copy-db"_s, db, m_dir.filePath(u"login-copy.db"_s)}, {},
                           As{u"Администратор"_s, u"3333"_s});
    QVERIFY2(copied.code == 0, qPrintable(copied.err));
    QCOMPARE(hashOf(db), before);

    // what a user writes is journaled under him; the administrator's query too
    const QString file = m_dir.filePath(u"login-pay.txt"_s);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The line ends with a TAB and an empty receipt field, which is accepted just like a line
    // without that field.
    f.write("1\t1\t10\t1\t\n");
    f.close();
    // Builds the first day of the period printed last: "PERIOD\n03.2024" would give 01.03.2024. A
    // date in the current month needs neither --recalc nor --no-recalc.
    const Run pay = cli({u"--db"_s, db, u"pay"_s, u"--date"_s,
                         u"01.%1"_s.arg(period.trimmed().section(u'\n', -1)), file},
                        {}, operatorLogin);
    QVERIFY2(pay.code == 0, qPrintable(pay.err));
    QCOMPARE(
        cli({u"--db"_s, db, u"sql"_s, u"update Client set KVART = \"7\" where IDC = 1"_s}).code, 0);
    // The journal stores the user's key, so the join brings in his name. In the checks the leading
    // newline ties the name to the start of a row, and the administrator's entry must quote the
    // statement he ran.
    const Run journal =
        cli({u"--db"_s, db, u"sql"_s,
             u"select Users.NAME, Zhurnal.DEISTV from Zhurnal inner join Users on Zhurnal.USR = "
             u"Users.IDUSR order by IDZ"_s});
    QVERIFY2(journal.out.contains(u"\nОператор\t"_s), qPrintable(journal.out));
    QVERIFY2(journal.out.contains(u"\nАдминистратор\tРучной запрос: update Client"_s),
             qPrintable(journal.out));
}

#include "tst_cli.moc"
