#pragma once

#include "context/appcontext.h"

// The manual query: one statement typed by the user. Below the administrator's level only a
// statement that reads (a SELECT without INTO) runs, and never one that reads the users' table
// or the statements' texts; the administrator's other statements run in one transaction with a
// journal line naming them with their values left out ("…"), the whole text in StatementTable
// beside it (by the line's IDZ), which only the administrator reads.
struct ManualQueryResult {
    bool hasRows = false;
    ResultSet rows;
    qint64 changes = 0;
};
constexpr int AdministratorLevel = 3;
// Whether a rights level may change data and read the users by a manual query.
bool mayWriteByQuery(int rightsLevel, int userId);
// Throws DbError: the refusal, or the database's error.
ManualQueryResult runManualQuery(AppContext& app, const QString& text, int rightsLevel);
// The journal's action for an administrator's statement that changed data: the statement with
// every literal (a text, a number, a date) written as "…".
QString manualQueryJournalText(const QString& statement);
// The statement as the administrator's statements are kept (ZhurnalZapros): whole, but one that
// names the users' table with its literals written as "…", so no password is kept in clear text
// (nor reaches an archive an operator may make).
QString keptStatementText(const QString& statement);
// The table of the whole texts: IDZ, ZAPROS.
inline constexpr char16_t StatementTable[] = u"ZhurnalZapros";
