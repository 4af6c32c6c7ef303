#pragma once

#include "context/appcontext.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The users and their rights. The password alone identifies a user at the login, so it is never
// empty and never shared; it is stored as a salted slow hash (PasswordHash), never as its text.
namespace Users {

// The names of the rights levels, by PRAV: "Оператор" … "Администратор".
const QStringList& rightsNames();

struct Entry {
    int id = 0;
    QString name;
    int rights = 0;
};
// Every user in the table's order, without the passwords.
std::vector<Entry> list(Connection& db);

// Every password still kept as clear text (an older file, an imported one) replaced by its hash,
// in one transaction; the number converted.
int protectPasswords(Connection& db);

struct Input {
    std::optional<QString> name;
    std::optional<QString> password;
    std::optional<int> rights;
};
struct Write {
    int id = 0;
    QString refusal; // said to the administrator; nothing was written
    bool ok() const { return refusal.isEmpty(); }
};

// Whether the logged-in user may maintain the users (the administrator; everybody while the
// table is empty).
bool mayAdminister(AppContext& app);

// A new user: name, password and rights are all required; the id is max + 1.
Write add(AppContext& app, const Input& input);
// Changes what is given (no password: the user keeps his own). The last administrator keeps the
// rights, and so does the user who is logged in.
Write change(AppContext& app, int id, const Input& input);
// Neither the last administrator nor the user who is logged in can be deleted.
Write remove(AppContext& app, int id);

} // namespace Users
