#include "admin/databasefile.h"
#include "admin/refbooks.h"
#include "admin/settings.h"
#include "admin/users.h"
#include "common/passwordhash.h"
#include "context/config.h"
#include "context/login.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqlitefile.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// The administrator's routines: the reference books, the users, the settings, and moving the
// database as a whole.
class TestAdmin : public QObject {
    Q_OBJECT
private slots:
    void deletionWhileInUse_data();
    void deletionWhileInUse();
    void referenceWrites();
    void elementEditorFields();
    void userRules_data();
    void userRules();
    void clearTextPasswordsHashedOnce();
    void settingsWriteConfigAndService();
    void databaseExport();
    void refusedImports_data();
    void refusedImports();
    void loadedFileIsNormalised();
    void importReplacesTheContent();
};

namespace {

const ReferenceBook& book(const char* table) {
    const ReferenceBook* b = findReferenceBook(QString::fromLatin1(table));
    Q_ASSERT(b);
    return *b;
}

QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestAdmin::deletionWhileInUse_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("refusal"); // empty: deleted

    // the small office: region 1 holds everything, settlement 1 and street 1 three subscribers
    QTest::newRow("region with subscribers, a city and districts")
        << u"Region"_s << 1 << u"абонентов: 4, городов: 1, районов: 2"_s;
    QTest::newRow("region nobody uses") << u"Region"_s << 2 << QString();
    QTest::newRow("city with a district and streets")
        << u"Gorod"_s << 1 << u"абонентов: 1, районов: 1, улиц: 2"_s;
    QTest::newRow("district of a settlement")
        << u"Rajon"_s << 1 << u"абонентов: 3, населенных пунктов: 1"_s;
    QTest::newRow("settlement") << u"NasPunkt"_s << 1 << u"абонентов: 3, улиц: 1"_s;
    QTest::newRow("street of two subscribers") << u"Street"_s << 1 << u"абонентов: 2"_s;
    QTest::newRow("street nobody lives in") << u"Street"_s << 3 << QString();
    QTest::newRow("area") << u"Uchastok"_s << 2 << u"абонентов: 2"_s;
    QTest::newRow("benefit kind of a holder") << u"LgtSpr"_s << 1 << u"льготников: 1"_s;
    QTest::newRow("benefit kind nobody holds") << u"LgtSpr"_s << 5 << QString();
    QTest::newRow("database named in Service") << u"Naimenovanie"_s << 1 << u"периодов: 1"_s;
}

void TestAdmin::deletionWhileInUse() {
    QFETCH(QString, table);
    QFETCH(int, key);
    QFETCH(QString, refusal);
    TempDatabase t;
    t.addSmallOffice();
    t.db().execute(
        u"insert into Lgoty (IDL, CLIENT, LGOTA, FIO_LG) values (1, 1, 1, \"Иванов\")"_s);
    const ReferenceBook& b = *findReferenceBook(table);
    const QString keyColumn = referenceRows(t.db(), b).columns.value(0);
    const QString count =
        u"select count(*) from %1 where %2=%3"_s.arg(table, keyColumn, QString::number(key));
    const ReferenceWrite w = deleteReferenceRow(t.app, b, key);
    if (refusal.isEmpty()) {
        QVERIFY2(w.ok(), qPrintable(w.refusal));
        QCOMPARE(t.scalar(count), u"0"_s);
    } else {
        QVERIFY2(w.refusal.contains(refusal), qPrintable(w.refusal));
        QCOMPARE(t.scalar(count), u"1"_s);
    }
}

void TestAdmin::referenceWrites() {
    TempDatabase t;
    t.addSmallOffice();
    const ReferenceBook& streets = book("Street");

    // a new row takes max + 1, whatever key was typed; names keep both kinds of quotes
    const QString name = u"Проезд \"Кирова\" д'Артаньяна"_s;
    const ReferenceWrite added = addReferenceRow(
        t.app, streets,
        {{u"ID"_s, u"1"_s}, {u"NAME"_s, name}, {u"GD"_s, u"1"_s}, {u"NP"_s, u""_s}});
    QVERIFY2(added.ok(), qPrintable(added.refusal));
    QCOMPARE(added.key, 4);
    QCOMPARE(t.rows(u"select NAME, GD, NP from Street where ID=4"_s), QStringList{name + u"|1|"_s});
    QCOMPARE(t.scalar(u"select count(*) from Street where NP is Null"_s), u"1"_s);
    // the first row of an empty book is 1
    t.db().execute(u"delete * from Uchastok"_s);
    QCOMPARE(addReferenceRow(t.app, book("Uchastok"), {{u"NAME"_s, u"Новый"_s}}).key, 1);

    // an edit writes the changed columns only: what another workstation wrote meanwhile stays
    t.db().execute(u"update Street set GD=7 where ID=1"_s);
    ReferenceWrite w = updateReferenceRow(t.app, streets, 1, {{u"NAME"_s, u"Ленина ул."_s}});
    QVERIFY2(w.ok(), qPrintable(w.refusal));
    QCOMPARE(t.rows(u"select NAME, GD, NP from Street where ID=1"_s),
             QStringList{u"Ленина ул.|7|1"_s});
    // an emptied number is Null; the key column is never written
    w = updateReferenceRow(t.app, streets, 1, {{u"GD"_s, u" "_s}, {u"ID"_s, u"9"_s}});
    QVERIFY2(w.ok(), qPrintable(w.refusal));
    QCOMPARE(t.scalar(u"select count(*) from Street where ID=1 and GD is Null"_s), u"1"_s);
    // a text that is no number fails the statement and changes nothing
    QVERIFY_THROWS_EXCEPTION(
        DbError,
        updateReferenceRow(t.app, streets, 1, {{u"NAME"_s, u"Другая"_s}, {u"NP"_s, u"первый"_s}}));
    QCOMPARE(t.scalar(u"select NAME from Street where ID=1"_s), u"Ленина ул."_s);
    // a percentage with a decimal comma, as the office types it
    w = updateReferenceRow(t.app, book("LgtSpr"), 2, {{u"PROC"_s, u"12,5"_s}});
    QVERIFY2(w.ok(), qPrintable(w.refusal));
    QCOMPARE(t.scalar(u"select PROC from LgtSpr where IDLG=2"_s), u"12,5"_s);

    // an edit that matches no row, or more than one, says so and writes nothing
    w = updateReferenceRow(t.app, streets, 77, {{u"NAME"_s, u"Нет"_s}});
    QVERIFY(w.refusal.contains(u"нет"_s));
    t.db().execute(u"insert into Street (ID, NAME) values (2, \"Двойник\")"_s);
    w = updateReferenceRow(t.app, streets, 2, {{u"NAME"_s, u"Оба"_s}});
    QVERIFY2(w.refusal.contains(u"2 записей"_s), qPrintable(w.refusal));
    QCOMPARE(t.scalar(u"select count(*) from Street where NAME=\"Оба\""_s), u"0"_s);
}

void TestAdmin::elementEditorFields() {
    TempDatabase t;
    t.addSmallOffice();
    auto titles = [&](const char* table) {
        QStringList out;
        for (const TSprMass& f : fieldDescriptions(referenceRows(t.db(), book(table)).columns))
            out << u"%1:%2"_s.arg(f.title, QString::number(f.kind));
        return out.join(u", "_s);
    };
    QCOMPARE(titles("Gorod"), u"Идентификатор:1, Наименование:1, Регион:2"_s);
    QCOMPARE(titles("LgtSpr"),
             u"Идентификатор:1, Наименование:1, Процент:1, Тип льготы:2, ZAGOL:1"_s);
    QCOMPARE(titles("Naimenovanie"), u"NOM:1, NAIMEN:1, SL_PREFIKS:1, PREFIKS:1"_s);

    const TSprMass region{u"RG"_s, u"Регион"_s, TSprMass::Choice, u"Region"_s};
    QCOMPARE(choiceText(t.db(), region, u"2"_s), u"Тверская обл."_s);
    QCOMPARE(choiceText(t.db(), region, u""_s), QString());
    QCOMPARE(choiceText(t.db(), region, u"0"_s), QString());
    const std::vector<TCmbMass> regions = choicesFor(t.db(), region);
    QCOMPARE(int(regions.size()), 2);
    QCOMPARE(regions[1].id + regions[1].name, u"2Тверская обл."_s);
    const TSprMass type{u"TIPLG"_s, u"Тип льготы"_s, TSprMass::Choice, {}};
    QCOMPARE(choiceText(t.db(), type, u"2"_s), u"На всю семью"_s);
    QCOMPARE(choicesFor(t.db(), type)[0].name, u"На льготника"_s);
}

void TestAdmin::userRules_data() {
    QTest::addColumn<bool>("secondAdministrator"); // user 9, "9999", rights 3
    QTest::addColumn<int>("loggedIn");
    QTest::addColumn<QString>("action");  // add|set|delete ID NAME PASSWORD RIGHTS, "-" empty
    QTest::addColumn<QString>("refusal"); // a part of it; empty: done
    QTest::addColumn<QString>("usersAfter");

    // users: 1 administrator "secret", 2 operator "0000"
    const QString before = u"1 Администратор 3, 2 Оператор 0"_s;
    QTest::newRow("a new user takes max + 1")
        << false << 1 << u"add - Кассир 1111 1"_s << QString() << before + u", 3 Кассир 1"_s;
    QTest::newRow("an empty password")
        << false << 1 << u"add - Кассир - 1"_s << u"Введите пароль"_s << before;
    QTest::newRow("another user's password")
        << false << 1 << u"add - Кассир 0000 1"_s << u"уже есть"_s << before;
    QTest::newRow("the same letters in another case are another password")
        << false << 1 << u"add - Кассир SECRET 1"_s << QString() << before + u", 3 Кассир 1"_s;
    QTest::newRow("rights out of the four")
        << false << 1 << u"add - Кассир 1111 7"_s << u"от 0 до 3"_s << before;
    QTest::newRow("below the administrator")
        << false << 2 << u"add - Кассир 1111 1"_s << u"только администратор"_s << before;
    QTest::newRow("the last administrator is not demoted")
        << false << 1 << u"set 1 Администратор secret 2"_s << u"последний администратор"_s
        << before;
    QTest::newRow("the last administrator is not deleted")
        << false << 1 << u"delete 1"_s << u"последний администратор"_s << before;
    QTest::newRow("nor the user at work, though another administrator is left")
        << true << 1 << u"delete 1"_s << u"сейчас работает"_s << before + u", 9 Второй 3"_s;
    QTest::newRow("the user at work keeps the rights")
        << true << 1 << u"set 1 Администратор secret 0"_s << u"сейчас работает"_s
        << before + u", 9 Второй 3"_s;
    QTest::newRow("another administrator is deleted")
        << true << 1 << u"delete 9"_s << QString() << before;
    QTest::newRow("an operator is deleted")
        << false << 1 << u"delete 2"_s << QString() << u"1 Администратор 3"_s;
    QTest::newRow("a password changed to another user's")
        << false << 1 << u"set 2 Оператор secret 0"_s << u"уже есть"_s << before;
    QTest::newRow("a name changed") << false << 1 << u"set 2 Кассир 0000 0"_s << QString()
                                    << u"1 Администратор 3, 2 Кассир 0"_s;
    QTest::newRow("a user who is not there") << false << 1 << u"delete 5"_s << u"нет"_s << before;
}

void TestAdmin::clearTextPasswordsHashedOnce() {
    // an older file's clear-text passwords become hashes in one go, and each still logs in
    TempDatabase t; // its administrator's "secret" is made as a hash
    t.db().execute(u"insert into Users (IDUSR, NAME, PASS, PRAV) values (2, \"Оператор\", "
                   u"\"0000\", 0)"_s);
    t.db().execute(u"insert into Users (IDUSR, NAME, PASS, PRAV) values (3, \"Кассир\", "
                   u"\"О\"\"Нил\", 1)"_s);
    QCOMPARE(Users::protectPasswords(t.db()), 2);
    QCOMPARE(Users::protectPasswords(t.db()), 0);
    const ResultSet users = Login::users(t.db());
    for (int r = 0; r < users.rowCount; ++r)
        QVERIFY(PasswordHash::isHash(users.at(r, users.columnIndex(u"PASS")).toText()));
    const struct {
        const char16_t* typed;
        int id;
    } logins[] = {{u"secret", 1}, {u"0000", 2}, {u"О\"Нил", 3}, {u"000", 0}, {u"", 0}};
    for (const auto& l : logins)
        QCOMPARE(Login::findUser(users, QString::fromUtf16(l.typed)).id, l.id);
}

void TestAdmin::userRules() {
    QFETCH(bool, secondAdministrator);
    QFETCH(int, loggedIn);
    QFETCH(QString, action);
    QFETCH(QString, refusal);
    QFETCH(QString, usersAfter);
    TempDatabase t;
    t.db().execute(u"insert into Users (IDUSR, NAME, PASS, PRAV) values (2, \"Оператор\", "
                   u"\"0000\", 0)"_s);
    if (secondAdministrator)
        t.db().execute(u"insert into Users (IDUSR, NAME, PASS, PRAV) values (9, \"Второй\", "
                       u"\"9999\", 3)"_s);
    t.app.CurrentUserId = loggedIn;
    const QStringList a = action.split(u' ');
    auto field = [&](int i) { return a.value(i) == u"-" ? QString() : a.value(i); };
    Users::Write w;
    if (a[0] == u"add")
        w = Users::add(t.app, {field(2), field(3), a[4].toInt()});
    else if (a[0] == u"set")
        w = Users::change(t.app, a[1].toInt(), {field(2), field(3), a[4].toInt()});
    else
        w = Users::remove(t.app, a[1].toInt());
    if (refusal.isEmpty())
        QVERIFY2(w.ok(), qPrintable(w.refusal));
    else
        QVERIFY2(w.refusal.contains(refusal), qPrintable(w.refusal));
    QStringList users;
    for (const Users::Entry& u : Users::list(t.db()))
        users << u"%1 %2 %3"_s.arg(QString::number(u.id), u.name, QString::number(u.rights));
    QCOMPARE(users.join(u", "_s), usersAfter);
    // every stored change leaves its journal line, a refusal none
    const QString journal = t.scalar(u"select count(*) from Zhurnal where TABL=\"Users\""_s);
    QCOMPARE(journal, refusal.isEmpty() ? u"1"_s : u"0"_s);
}

void TestAdmin::settingsWriteConfigAndService() {
    TempDatabase t;
    t.app.CurrentUserId = 1;
    t.db().execute(u"insert into Naimenovanie (NOM, NAIMEN) values (2, \"Филиал\")"_s);
    Settings::Snapshot s = Settings::load(t.app);
    QCOMPARE(int(s.names.size()), 2);
    QCOMPARE(s.selectedName, 0);
    const QString config = t.dir.filePath(u"Config.ini"_s);

    // the path, an empty line and an empty benefits line, in Windows-1251 with CR LF
    QString problem = Settings::save(t.app, {t.path, 2, false, false}, config);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(fileBytes(config), t.path.toUtf8() + "\r\n\r\n\r\n");
    QCOMPARE(t.rows(u"select NAIMEN, OKR from Service"_s), QStringList{u"2|0"_s});
    QCOMPARE(t.scalar(u"select DEISTV from Zhurnal where TABL=\"Service\""_s),
             u"update Service set NAIMEN=2, OKR=0 where PERIOD=\"03.2024\""_s);
    QVERIFY(!t.app.state.ChargeBenefits);
    QCOMPARE(Settings::load(t.app).selectedName, 1);

    // a database file that does not hold the program's tables is never named; nothing changes
    const QString other = t.dir.filePath(u"Другая база.mdb"_s);
    QFile text(other);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("это не база\r\n");
    text.close();
    problem = Settings::save(t.app, {other, 1, true, true}, config);
    QVERIFY2(problem.contains(u"не подходит"_s), qPrintable(problem));
    QCOMPARE(fileBytes(config), t.path.toUtf8() + "\r\n\r\n\r\n");
    QCOMPARE(t.rows(u"select NAIMEN, OKR from Service"_s), QStringList{u"2|0"_s});

    // another office file is accepted; its Cyrillic name is written in Windows-1251
    {
        TempDatabase second;
        const QString named = t.dir.filePath(u"База №2.mdb"_s);
        QVERIFY(QFile::copy(second.path, named));
    }
    const QString named = t.dir.filePath(u"База №2.mdb"_s);
    problem = Settings::save(t.app, {named, 1, true, true}, config);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QByteArray expected =
        t.dir.path().toUtf8() + "/" + QByteArray("\xc1\xe0\xe7\xe0 \xb9\x32.mdb\r\n\r\n1\r\n");
    QCOMPARE(fileBytes(config), expected);
    QCOMPARE(ConfigIni::read(config)->databasePath, named);
    QVERIFY(t.app.state.ChargeBenefits);
    QCOMPARE(t.app.state.ColourExcluded, 1);

    // requisites: a value changed, a new one added, quotes kept; a wrong ИНН refused and the
    // kept one left; the receipt's requisites the database lacks offered empty
    Settings::setRequisite(t.app, u"Организация"_s, u"ООО \"Вода\" и 'Тепло'"_s);
    Settings::setRequisite(t.app, u"ИНН"_s, u"7707083893"_s);
    QVERIFY_THROWS_EXCEPTION(DbError, Settings::setRequisite(t.app, u"ИНН"_s, u"7707083894"_s));
    QStringList req;
    for (const Settings::Requisite& r : Settings::requisites(t.db()))
        req << r.name + u'=' + r.value;
    QCOMPARE(req,
             (QStringList{u"Организация=ООО \"Вода\" и 'Тепло'"_s, u"Руководитель=Смирнов А. В."_s,
                          u"Способ оплаты по реестрам=Через банк"_s, u"ИНН=7707083893"_s, u"КПП="_s,
                          u"Расчетный счет="_s, u"Банк="_s, u"БИК="_s, u"Корр. счет="_s,
                          u"Адрес="_s, u"Телефон="_s, u"Кодировка QR="_s,
                          u"Дополнительно для QR="_s, u"Начислять пени="_s,
                          u"Пени в сумме QR-кода="_s, u"День приема показаний="_s}));
    for (const QString& name : {u"Начислять пени"_s, u"Пени в сумме QR-кода"_s}) {
        QVERIFY_THROWS_EXCEPTION(DbError, Settings::setRequisite(t.app, name, u"1"_s));
        Settings::setRequisite(t.app, name, u"нет"_s);
    }
    Settings::setRequisite(t.app, u"Начислять пени"_s, u"да"_s);
    for (const QString& day : {u"0"_s, u"29"_s, u"двадцать"_s})
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 Settings::setRequisite(t.app, u"День приема показаний"_s, day));
    Settings::setRequisite(t.app, u"День приема показаний"_s, u"20"_s);
}

void TestAdmin::databaseExport() {
    TempDatabase t;
    t.addSmallOffice();
    QTemporaryDir folder;
    const QDate day(2008, 3, 27);
    // the copy carries the whole office, the users too: an administrator's work only
    t.db().execute(u"insert into Users (IDUSR, NAME, PASS, PRAV) values (2, \"Главный\", "
                   u"\"2222\", 2)"_s);
    t.app.CurrentUserId = 2;
    DatabaseFile::Result r = DatabaseFile::exportTo(t.app, folder.path(), day);
    QVERIFY2(r.problem.contains(u"только администратор"_s), qPrintable(r.problem));
    QVERIFY(QDir(folder.path()).isEmpty());
    t.app.CurrentUserId = 1;
    r = DatabaseFile::exportTo(t.app, folder.path(), day);
    QVERIFY2(r.ok(), qPrintable(r.problem));
    QCOMPARE(r.path, folder.filePath(u"Vygr2008_03_27.mdb"_s));
    QVERIFY(DatabaseFile::problem(r.path, DatabaseFile::Use::Load).isEmpty());
    // the copy of the day is replaced by a later one; no temporary file stays
    t.db().execute(u"delete * from Client where IDC=4"_s);
    r = DatabaseFile::exportTo(t.app, folder.path(), day);
    QVERIFY2(r.ok(), qPrintable(r.problem));
    auto copy = Connection::openSqlite(r.path);
    QCOMPARE(copy->query(u"select count(*) from Client"_s).at(0, 0).toInteger(), 3);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{u"Vygr2008_03_27.mdb"_s});
    QCOMPARE(t.scalar(u"select count(*) from Zhurnal where DEISTV like \"Выгружена база в %\""_s),
             u"2"_s);
    // the connection stays open
    QCOMPARE(t.scalar(u"select count(*) from Client"_s), u"3"_s);

    // refusals: a folder that is not there, and the database itself as the copy
    r = DatabaseFile::exportTo(t.app, folder.filePath(u"нет"_s), day);
    QVERIFY(r.problem.contains(u"Папки"_s));
    TempDatabase named;
    const QString self = DatabaseFile::exportName(named.dir.path(), day);
    named.app.connection.reset();
    QVERIFY(QFile::rename(named.path, self));
    named.app.state.DatabasePath = self;
    named.app.connection = Connection::openSqlite(self);
    named.app.CurrentUserId = 1;
    const QByteArray hash = fileHash(self);
    r = DatabaseFile::exportTo(named.app, named.dir.path(), day);
    QVERIFY2(r.problem.contains(u"саму базу"_s), qPrintable(r.problem));
    QCOMPARE(fileHash(self), hash);
}

void TestAdmin::refusedImports_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("user");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("the database itself") << u"self"_s << 1 << u"самой текущей базы"_s;
    QTest::newRow("a text file") << u"text"_s << 1 << u"не подходит"_s;
    QTest::newRow("an empty file") << u"empty"_s << 1 << u"пуст"_s;
    QTest::newRow("a damaged database") << u"damaged"_s << 1 << u"не подходит"_s;
    QTest::newRow("another program's database") << u"foreign"_s << 1 << u"нет таблиц"_s;
    QTest::newRow("no archiver") << u"noarchiver"_s << 1 << u"Немогу выполнить"_s;
    QTest::newRow("not an administrator") << u"good"_s << 2 << u"только администратор"_s;
    // a file that carries code, or tables the program would break on
    QTest::newRow("a trigger") << u"trigger"_s << 1 << u"триггер «steal»"_s;
    QTest::newRow("a view over the users") << u"view"_s << 1 << u"представление «Passwords»"_s;
    QTest::newRow("a missing column") << u"missing"_s << 1 << u"Uslugi.OSNOVA нет"_s;
    QTest::newRow("another type") << u"type"_s << 1 << u"Region.ID — текст вместо целое"_s;
    // tables the program makes on first use are checked as the fixed ones when present
    QTest::newRow("meters without their columns") << u"meters"_s << 1 << u"Pribory.IDPU нет"_s;
    QTest::newRow("penalties of another shape") << u"penalties"_s << 1 << u"Peni1.PENI нет"_s;
    QTest::newRow("snapshot of another type") << u"snapshot"_s << 1 << u"TEMP1.ITOG — текст"_s;
    QTest::newRow("kept statements of another type")
        << u"statements"_s << 1 << u"ZhurnalZapros.IDZ — текст"_s;
    // an office that would open to anybody, or to nobody
    QTest::newRow("no users") << u"nousers"_s << 1 << u"нет ни одного пользователя"_s;
    QTest::newRow("no administrator") << u"noadmin"_s << 1 << u"нет администратора"_s;
    QTest::newRow("an administrator without a password")
        << u"emptypass"_s << 1 << u"У администратора «Администратор» пустой пароль"_s;
    QTest::newRow("an administrator whose hash is of no password")
        << u"emptyhash"_s << 1 << u"пустой пароль"_s;
}

void TestAdmin::refusedImports() {
    QFETCH(QString, source);
    QFETCH(int, user);
    QFETCH(QString, refusal);
    TempDatabase t;
    t.addSmallOffice();
    t.db().execute(u"insert into Users (IDUSR, NAME, PASS, PRAV) values (2, \"Оператор\", "
                   u"\"0000\", 0)"_s);
    t.app.CurrentUserId = user;
    QTemporaryDir folder;
    QString file = folder.filePath(u"source.mdb"_s);
    {
        TempDatabase good;
        good.app.connection.reset();
        QVERIFY(QFile::copy(good.path, file));
    }
    if (source == u"self") {
        file = t.path;
    } else if (source == u"text" || source == u"empty") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (source == u"text")
            f.write(QByteArray(8192, 'x'));
    } else if (source == u"damaged") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 8192);
        f.seek(4096); // the pages after the first one: the tables' own pages
        f.write(QByteArray(int(f.size()) - 4096, '\x5a'));
    } else if (source == u"foreign") {
        QFile::remove(file);
        auto foreign = Connection::openSqlite(file, Connection::OpenMode::Create);
        foreign->execute(u"CREATE TABLE Notes (ID long, TXT text)"_s);
    } else if (source != u"good") {
        // the engine's own statements, as a hand-made file would hold them
        auto hostile = Connection::openSqlite(file);
        const QHash<QString, QStringList> statements = {
            {u"trigger"_s,
             {u"CREATE TRIGGER steal AFTER INSERT ON Client BEGIN UPDATE Users SET "
              u"PASS = 'pwned'; END"_s}},
            {u"view"_s, {u"CREATE VIEW Passwords AS SELECT NAME, PASS FROM Users"_s}},
            {u"missing"_s, {u"ALTER TABLE Uslugi DROP COLUMN OSNOVA"_s}},
            {u"type"_s, {u"DROP TABLE Region"_s, u"CREATE TABLE Region (ID text, NAME text)"_s}},
            {u"meters"_s, {u"CREATE TABLE Pribory (NOMER text)"_s}},
            {u"penalties"_s, {u"CREATE TABLE Peni1 (x text)"_s}},
            {u"snapshot"_s,
             {u"CREATE TABLE TEMP1 (IDR integer, DOK integer, CLIENT integer, PERIOD text, "
              u"NACH real, LGOT real, ITOG text, USR integer)"_s}},
            {u"statements"_s, {u"CREATE TABLE ZhurnalZapros (IDZ text, ZAPROS text)"_s}},
            {u"nousers"_s, {u"DELETE FROM Users"_s}},
            {u"noadmin"_s, {u"UPDATE Users SET PRAV = 2"_s}},
            {u"emptypass"_s, {u"UPDATE Users SET PASS = ''"_s}},
            {u"emptyhash"_s,
             {u"UPDATE Users SET PASS = '%1'"_s.arg(PasswordHash::make(QString()))}}};
        for (const QString& s : statements.value(source)) {
            try {
                hostile->backend().execute(s);
            } catch (const BackendError& e) {
                QFAIL(qPrintable(e.reason));
            }
        }
    }
    const QByteArray pathVariable = qgetenv("PATH");
    if (source == u"noarchiver")
        qputenv("PATH", folder.path().toUtf8());
    const QByteArray before = fileHash(t.path);
    const DatabaseFile::Result r = DatabaseFile::importFrom(t.app, file);
    qputenv("PATH", pathVariable);
    QVERIFY2(r.problem.contains(refusal), qPrintable(r.problem));
    QCOMPARE(fileHash(t.path), before);
    QCOMPARE(t.scalar(u"select count(*) from Client"_s), u"4"_s);
}

// A file in another text encoding or with a write-ahead log is loaded as a copy made the
// program's way: the office stays UTF-8 without a log. Opened in place (the settings' choice of
// the database) such a file is refused.
void TestAdmin::loadedFileIsNormalised() {
    for (const QString& kind : {u"UTF-16le"_s, u"WAL"_s}) {
        TempDatabase t;
        t.addSmallOffice();
        t.app.CurrentUserId = 1;
        QTemporaryDir folder;
        const QString source = folder.filePath(u"other.mdb"_s);
        {
            auto other = Connection::openSqlite(source, Connection::OpenMode::Create);
            if (kind == u"UTF-16le")
                other->backend().execute(u"PRAGMA encoding = 'UTF-16le'"_s);
            Schema::createFixedTables(*other);
            Schema::seed(*other, {Period(5, 2025), u"secret"_s});
            other->execute(u"insert into Client (IDC, LS, FIO) values (1, \"77\", \"Ёлкин\")"_s);
            if (kind == u"WAL")
                other->backend().execute(u"PRAGMA journal_mode = WAL"_s);
        }
        // (read from the header: opening the file would leave its shared memory beside it)
        QCOMPARE(SqliteFile::keepsLog(source), kind == u"WAL");
        if (kind != u"WAL")
            QCOMPARE(SqliteFile::inspect(source, false).encoding, kind);
        const QString inPlace = DatabaseFile::problem(source, DatabaseFile::Use::Open);
        QVERIFY2(inPlace.contains(kind == u"WAL" ? u"WAL"_s : u"UTF-16le"_s), qPrintable(inPlace));
        const QByteArray before = fileHash(source);
        const DatabaseFile::Result r = DatabaseFile::importFrom(t.app, source);
        QVERIFY2(r.ok(), qPrintable(r.problem));
        QCOMPARE(t.rows(u"select LS, FIO from Client"_s), QStringList{u"77|Ёлкин"_s});
        const SqliteFile::Inspection office = SqliteFile::inspect(t.path, true);
        QCOMPARE(office.encoding, u"UTF-8"_s);
        QVERIFY(!office.wal);
        // the source stays as it was, with nothing beside it
        QCOMPARE(fileHash(source), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"other.mdb"_s});
        QVERIFY(
            QDir(t.dir.path()).entryList({u".import-*"_s}, QDir::Hidden | QDir::Files).isEmpty());
    }
}

void TestAdmin::importReplacesTheContent() {
    TempDatabase t(true, Period(3, 2024));
    t.addSmallOffice();
    t.app.CurrentUserId = 1;
    QTemporaryDir folder;
    const QString source = folder.filePath(u"Офис.mdb"_s);
    {
        TempDatabase other(true, Period(11, 2025));
        other.db().execute(u"insert into Client (IDC, LS, FIO) values (1, \"900\", \"Новый\")"_s);
        other.app.connection.reset();
        QVERIFY(QFile::copy(other.path, source));
    }
    const QByteArray sourceHash = fileHash(source);
    const DatabaseFile::Result r = DatabaseFile::importFrom(t.app, source, QDate(2025, 11, 3));
    QVERIFY2(r.ok(), qPrintable(r.problem));
    QCOMPARE(r.path, t.dir.filePath(u"arhiv_2025_11_03.zip"_s));
    // the open connection reads the new content; the state is read again
    QCOMPARE(t.rows(u"select LS, FIO from Client"_s), QStringList{u"900|Новый"_s});
    QCOMPARE(t.app.state.periodText(), u"11.2025"_s);
    QVERIFY(t.scalar(u"select DEISTV from Zhurnal"_s).startsWith(u"Загружена база из "_s));
    // the source is only read; the old content is in the archive
    QCOMPARE(fileHash(source), sourceHash);
    QVERIFY(DatabaseFile::problem(t.path, DatabaseFile::Use::Load).isEmpty());
    QVERIFY(QFileInfo(r.path).size() > 0);
}

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
