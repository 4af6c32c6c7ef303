/*
 * Matches a typed password against the Users rows and turns the user's PRAV into the commands to
 * switch off. findUser and rightsLevel search the ResultSet that users() fetched and never touch
 * the database themselves. disabledCommands holds the table of rights, and requiredLevel is worked
 * out from it.
 */
#include "context/login.h"

#include "common/passwordhash.h"

#include <algorithm>

namespace Login {

namespace {} // namespace

ResultSet users(Connection& db) {
    return db.query(QStringLiteral("select * from Users"));
}

User findUser(const ResultSet& users, const QString& typedPassword) {
    if (users.rowCount == 0)
        return {NoUsersId, {}};
    // A negative index means the column is absent: without PASS or IDUSR nobody is found, while a
    // missing NAME only leaves the name empty.
    const int pass = users.columnIndex(u"PASS"), id = users.columnIndex(u"IDUSR"),
              name = users.columnIndex(u"NAME");
    // an empty password never logs in, even where a user's is empty (the administrator sets one)
    if (pass < 0 || id < 0 || typedPassword.isEmpty())
        return {};
    for (int r = 0; r < users.rowCount; ++r)
        if (PasswordHash::matches(users.at(r, pass).toText(), typedPassword))
            return {int(users.at(r, id).toInteger()),
                    name >= 0 ? users.at(r, name).toText() : QString()};
    return {};
}

int rightsLevel(const ResultSet& users, int userId) {
    const int id = users.columnIndex(u"IDUSR"), prav = users.columnIndex(u"PRAV");
    if (id < 0 || prav < 0)
        return 0;
    for (int r = 0; r < users.rowCount; ++r)
        if (users.at(r, id).toInteger() == userId)
            return int(users.at(r, prav).toInteger());
    return 0;
}

std::vector<Command> disabledCommands(int level) {
    using C = Command;
    switch (level) {
    case 0:
        return {C::MonthTransition, C::AddClient,      C::DeleteClient, C::ReferenceBooks,
                C::BenefitPercents, C::MassProcessing, C::Settings,     C::DatabaseFile};
    case 1:
        return {C::MonthTransition, C::DeleteClient, C::ReferenceBooks,
                C::BenefitPercents, C::Settings,     C::DatabaseFile};
    case 2:
        return {C::Settings, C::DatabaseFile};
    default:
        return {};
    }
}

// Climbs from 0 to the first level whose list lacks the command: MassProcessing is listed for 0
// but not for 1, so it gives 1; Settings is listed for 0, 1 and 2, so it gives 3. This holds
// because each higher level's list is a subset of the one below.
int requiredLevel(Command command) {
    for (int level = 0; level < Administrator; ++level) {
        const std::vector<Command> d = disabledCommands(level);
        if (std::find(d.begin(), d.end(), command) == d.end())
            return level;
    }
    return Administrator;
}

} // namespace Login
