#pragma once

#include "context/appcontext.h"

#include <QString>
#include <QStringList>
#include <vector>

// The settings an administrator keeps: the database file and name (Config.ini and Service), the
// two switches, and the organisation's requisites.
namespace Settings {

struct DatabaseName {
    qint64 nom = 0;
    QString name;
};

struct Snapshot {
    QString databasePath;
    std::vector<DatabaseName> names; // Naimenovanie in the table's order
    int selectedName = 0;            // the current database's entry (the first when none is)
    bool colourExcluded = false;
    bool chargeBenefits = false;
};
// What the settings window shows when it opens. Throws DbError.
Snapshot load(AppContext& app);

struct Choice {
    QString databasePath;
    qint64 nom = 0;
    bool colourExcluded = false;
    bool chargeBenefits = false;
};
// Checks a changed database file first (it must open and hold the program's tables), then
// writes Service's database number and colouring switch for the current period (journal line
// with the statement), then Config.ini in one step (the path, an empty line, "1" or empty), and
// sets both switches for the run. Returns a refusal or the reason Config.ini was not written;
// throws DbError when Service cannot be written.
QString save(AppContext& app, const Choice& choice, const QString& configPath);

// The services as the settings list them: OTOBR, NAME, KRATKO and OSNOVA of every Uslugi row
// in IDUSL order; a table that cannot be read lists nothing.
std::vector<QStringList> services(Connection& db);

// The requisites (Rekvizity) as name and value, in the table's order, then the receipt's
// requisites the table lacks, empty.
struct Requisite {
    QString name;
    QString value;
};
std::vector<Requisite> requisites(Connection& db);
// Writes one requisite's value; a name that is not there yet is added. A receipt's requisite
// that fails its check (ИНН, accounts, …) is refused with the reason (DbError), as is a failed
// write.
void setRequisite(AppContext& app, const QString& name, const QString& value);

} // namespace Settings
