#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The move of an office from its old Jet database file (Data.mdb) into the program's own
// database: every table of the program into the program's schema, every other table as it
// stands, proven equal row by row and sum by sum before the new database is kept. The old file is
// only read.
namespace JetImport {

// One table of the move.
struct TableLine {
    QString source;  // its name in the old file
    QString target;  // its name in the new database
    qint64 rows = 0; // rows read from the old file (and found in the new one)
    QString sums;    // "COL=sum; …" of its number columns, as read from the old file
    QString done; // what was done with it ("таблица программы", "своя таблица офиса", …)
};

struct Report {
    QString source, target, format;
    std::vector<TableLine> tables;
    QStringList notes;  // what was converted or set aside and why, what was noticed
    QString problem;    // why the move was refused (nothing kept); empty when it was done
    QString reportPath; // the report's file beside the new database, once written
    bool ok() const { return problem.isEmpty(); }
    // The report as printed and kept beside the new database.
    QString text() const;
};

// Checks the user who moves the office once the old file's tables are in the new database
// (their users with them); returns why he may not, or nothing.
using Authorize = std::function<std::optional<QString>(AppContext&)>;

// Moves the office of the Jet file `source` into `target`: a database file that does not exist
// yet (built under a temporary name beside it, renamed when proven) or a server URI whose
// database holds no table yet (one transaction). A file lacking the program's tables, or any
// difference in rows or sums, or balances that do not agree with the movements after their
// recalculation, refuses the move and leaves nothing behind. The report is written beside the
// new database (beside the old file for a server). Never throws.
Report move(const QString& source, const QString& target, const Authorize& authorize,
            Progress* progress = nullptr);

// The name of the new database made beside an old file in the window: "Data.mdb" gives
// "Data-tervala.db" in the same folder.
QString besideName(const QString& jetPath);

} // namespace JetImport
