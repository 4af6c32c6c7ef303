/*
 * Maintains the Users table: lists it, hashes passwords still kept as text, and adds, changes and
 * deletes users. The three writing operations share one course: check the caller's right, open a
 * transaction, read the whole table into memory, judge the request against those rows, then write
 * the row and its journal line and commit. A refusal returns before the first write, so it leaves
 * the table untouched. Reading inside the transaction keeps the check and the write on the same
 * data.
 */
#include "admin/users.h"

#include "common/passwordhash.h"
#include "context/login.h"
#include "db/sqltext.h"
#include "db/transaction.h"

using namespace Qt::StringLiterals;

namespace Users {

namespace {

constexpr int Administrator = Login::Administrator;

QString journalAdded(int id) {
    return u"Введен новый пользователь IDUSR="_s + QString::number(id);
}
QString journalDeleted(int id) {
    return u"Удален пользователь IDUSR="_s + QString::number(id);
}

// The internal view of a user. It carries the stored password, which list leaves out of the Entry
// it hands to callers.
struct Row {
    int id;
    QString name;
    QString password; // as stored: a hash, or the clear text of an older file
    int rights;
};
// Copies the table into memory, so callers can update Users while walking the result.
std::vector<Row> rows(Connection& db) {
    const ResultSet r = db.query(u"select IDUSR, NAME, PASS, PRAV from Users"_s);
    std::vector<Row> out;
    for (int i = 0; i < r.rowCount; ++i)
        out.push_back({int(r.at(i, 0).toInteger()), r.at(i, 1).toText(), r.at(i, 2).toText(),
                       int(r.at(i, 3).toInteger())});
    return out;
}

// The checks a stored user passes; `self` is the user being changed (0 for a new one), and
// `password` his new password (none: he keeps his own).
QString problem(const std::vector<Row>& users, int self, const QString& name,
                const std::optional<QString>& password, int rights) {
    if (name.trimmed().isEmpty())
        return u"Введите имя пользователя."_s;
    // No password given means it is not being changed and passes; a given but empty one is
    // refused.
    if (password && password->isEmpty())
        return u"Введите пароль: по паролю программа узнает пользователя при входе."_s;
    // Salted hashes of one password differ, so a duplicate cannot be found by comparing stored
    // texts: the new password is tried against each row. The user's own row is skipped, so
    // entering his present password again is accepted.
    for (const Row& u : users)
        if (password && u.id != self && PasswordHash::matches(u.password, *password))
            return u"Такой пароль уже есть у другого пользователя, а по паролю программа узнает "
                   u"пользователя при входе. Придумайте другой пароль."_s;
    // The level is an index into rightsNames: with four names 0 to 3 pass and 4 is refused.
    if (rights < 0 || rights >= int(rightsNames().size()))
        return u"Права — число от 0 до %1 (%2)."_s.arg(QString::number(rightsNames().size() - 1),
                                                       rightsNames().join(u", "_s));
    return {};
}

// True when `id` is an administrator and no other exists. With administrators 1 and 4 it is false
// for both; once 4 is gone it is true for 1. For an operator it is false whatever the count.
bool lastAdministrator(const std::vector<Row>& users, int id) {
    int admins = 0;
    bool isAdmin = false;
    for (const Row& u : users) {
        if (u.rights == Administrator) {
            ++admins;
            isAdmin = isAdmin || u.id == id;
        }
    }
    return isAdmin && admins == 1;
}

// The pointer leads into the caller's vector and holds only while that vector lives unchanged.
const Row* find(const std::vector<Row>& users, int id) {
    for (const Row& u : users)
        if (u.id == id)
            return &u;
    return nullptr;
}

const QString NotAdministrator =
    u"Пользователей добавляет, изменяет и удаляет только администратор."_s;

QString noSuchUser(int id) {
    return u"Пользователя с кодом %1 нет."_s.arg(QString::number(id));
}

} // namespace

const QStringList& rightsNames() {
    static const QStringList names{u"Оператор"_s, u"Старший оператор"_s, u"Главный оператор"_s,
                                   u"Администратор"_s};
    return names;
}

std::vector<Entry> list(Connection& db) {
    std::vector<Entry> out;
    for (const Row& r : rows(db))
        out.push_back({r.id, r.name, r.rights});
    return out;
}

// Rows already hashed are skipped, so the call can be repeated: a second run over the same table
// converts none and returns 0.
int protectPasswords(Connection& db) {
    Transaction t(db);
    int converted = 0;
    for (const Row& r : rows(db)) {
        if (PasswordHash::isHash(r.password))
            continue;
        db.execute(u"update Users set PASS=%1 where IDUSR=%2"_s.arg(
            SqlText::quoted(PasswordHash::make(r.password)), QString::number(r.id)));
        ++converted;
    }
    t.commit();
    return converted;
}

bool mayAdminister(AppContext& app) {
    if (app.CurrentUserId == Login::NoUsersId)
        return true;
    // The level is looked up by id on this call, not remembered from the login, so a demotion
    // saved meanwhile counts.
    return Login::rightsLevel(Login::users(app.db()), app.CurrentUserId) == Administrator;
}

Write add(AppContext& app, const Input& input) {
    if (!mayAdminister(app))
        return {0, NotAdministrator};
    Connection& db = app.db();
    Transaction t(db);
    const std::vector<Row> users = rows(db);
    // This test has to stay ahead of the next one, which dereferences the three optionals.
    if (!input.name || !input.password || !input.rights)
        return {0, u"Для нового пользователя нужны имя, пароль и права."_s};
    if (const QString p = problem(users, 0, *input.name, *input.password, *input.rights);
        !p.isEmpty())
        return {0, p};
    // With ids 1, 2 and 5 the new user gets 6. Gaps are not filled, but the number of a deleted
    // highest user is given out again: without 5 the next is 3.
    const int id = int(db.query(u"select max(IDUSR) from Users"_s).at(0, 0).toInteger()) + 1;
    db.execute(u"insert into Users (IDUSR, NAME, PASS, PRAV) values (%1, %2, %3, %4)"_s.arg(
        QString::number(id), SqlText::quoted(input.name->trimmed()),
        SqlText::quoted(PasswordHash::make(*input.password)), QString::number(*input.rights)));
    app.journal().HistZap(u"Users"_s, journalAdded(id), 0, 0);
    t.commit();
    return {id, {}};
}

Write change(AppContext& app, int id, const Input& input) {
    if (!mayAdminister(app))
        return {0, NotAdministrator};
    Connection& db = app.db();
    Transaction t(db);
    const std::vector<Row> users = rows(db);
    const Row* old = find(users, id);
    if (!old)
        return {id, noSuchUser(id)};
    // Fields not given are filled from the stored row, so the checks judge the user as he will be.
    // The password stays optional here, which spares an unchanged one the comparison with the
    // others.
    const QString name = input.name.value_or(old->name);
    const int rights = input.rights.value_or(old->rights);
    if (const QString p = problem(users, id, name, input.password, rights); !p.isEmpty())
        return {id, p};
    // Both guards apply only to a real change of level, so the last administrator or the logged-in
    // user can still be renamed or given a new password.
    if (rights != old->rights) {
        if (lastAdministrator(users, id))
            return {id, u"Это последний администратор: его права не меняются, иначе "
                        u"настраивать программу станет некому. Сначала назначьте другого "
                        u"администратора."_s};
        if (id == app.CurrentUserId)
            return {id, u"Нельзя менять права пользователя, который сейчас работает в "
                        u"программе."_s};
    }
    // hashed once every check has passed: a hash takes a tenth of a second by design
    const QString pass = input.password ? PasswordHash::make(*input.password) : old->password;
    // Name, password and level are written together; those not given go back with their stored
    // values, apart from the trimming of the name.
    db.execute(u"update Users set NAME=%1, PASS=%2, PRAV=%3 where IDUSR=%4"_s.arg(
        SqlText::quoted(name.trimmed()), SqlText::quoted(pass), QString::number(rights),
        QString::number(id)));
    app.journal().HistZap(u"Users"_s, journalAdded(id), 0, 0);
    t.commit();
    return {id, {}};
}

Write remove(AppContext& app, int id) {
    if (!mayAdminister(app))
        return {0, NotAdministrator};
    Connection& db = app.db();
    Transaction t(db);
    const std::vector<Row> users = rows(db);
    if (!find(users, id))
        return {id, noSuchUser(id)};
    if (lastAdministrator(users, id))
        return {id, u"Это последний администратор: удалить его нельзя, иначе настраивать "
                    u"программу станет некому. Сначала назначьте другого администратора."_s};
    if (id == app.CurrentUserId)
        return {id, u"Нельзя удалить пользователя, который сейчас работает в программе."_s};
    // The journal line and the deletion share the transaction, so neither is kept without the
    // other.
    app.journal().HistZap(u"Users"_s, journalDeleted(id), 0, 0);
    db.execute(u"delete * from Users where IDUSR=%1"_s.arg(QString::number(id)));
    t.commit();
    return {id, {}};
}

} // namespace Users
