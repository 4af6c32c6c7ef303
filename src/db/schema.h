#pragma once

#include "common/period.h"

#include <QString>
#include <QStringList>
#include <vector>

class Connection;

// The fixed tables of a database and the seed a new office starts from.
namespace Schema {

// The indexes the lists and routines need on the address books and on every table of the
// program that exists — the per-service tables of these services and the tables made on first
// use (Peni<n>, OplataMes<n>, ReestrOp, Pribory, Pokazaniya) — made when missing, so older files
// and an office copied, loaded or moved get them too.
void ensureIndexes(Connection& db, const std::vector<int>& serviceIds);

// The statements that make a table's indexes when missing, by the table's name ("Peni3",
// "OplataMes3", "Nachisl3", "ReestrOp"; none for a table without indexes). The one home of the
// program's indexes: a routine that makes a table on first use runs them, and ensureIndexes runs
// them over every table there is. A new table with an index is added here.
QStringList indexStatements(const QString& table);
// Runs them: a table made on first use gets its indexes with it.
void makeIndexes(Connection& db, const QString& table);

// The statement that makes a table the program makes on first use, by the table's name
// ("Pribory", "Peni3", "OplataMes3"); empty for any other name. The one home of their columns: the
// routine that first needs one makes it through makeOnFirstUse, and a database taken in from
// outside is checked against these definitions. A new table made on first use is added here.
QString firstUseStatement(const QString& table);
// Makes a table of firstUseStatement with its indexes when the database lacks it; false when it
// was there already.
bool makeOnFirstUse(Connection& db, const QString& table);

// A fixed table as the office knows it, with its stored name ("абонентов (Client)"), for the
// messages that say a file lacks it; any other table by its name alone.
QString tableInWords(const QString& table);

// Creates every fixed table (the per-service tables come from Sozdanie at start-up).
void createFixedTables(Connection& db);

struct Seed {
    Period period;         // the current period of the new database
    QString adminPassword; // the administrator's password
    QString databaseName = QStringLiteral("Основная база");
};
// Fills the fixed tables with what an office starts from: the current period, the database
// name, the services, payment methods, requisites, benefit kinds and one administrator.
void seed(Connection& db, const Seed& seed);

} // namespace Schema
