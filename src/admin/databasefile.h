#pragma once

#include "context/appcontext.h"

#include <QDate>
#include <QString>
#include <functional>

// Moving the office's database as a whole: the dated copy into a folder, and replacing it by
// another office file after the current one is archived.
namespace DatabaseFile {

// What a file is checked for: to be opened as the office's database in place (its texts in
// UTF-8, no write-ahead log), or to be loaded (its data copied, the whole file checked).
enum class Use { Open, Load };

// Why `path` cannot be the office's database (empty when it can): it must exist, be a
// database holding the program's tables as the program makes them and nothing that runs code
// (see dataOnlyProblem); opened in place, it must also be in UTF-8 without a write-ahead log.
QString problem(const QString& path, Use use = Use::Open);

// Whether two paths name one file (the real paths of existing files, else the clean absolute
// paths).
bool sameFile(const QString& a, const QString& b);

// The name of the copy made in `folder` on `day`: "Vygr" + yyyy_mm_dd + ".mdb".
QString exportName(const QString& folder, QDate day);

struct Result {
    QString path;    // the file written (export) or the archive made (import)
    QString problem; // why nothing was done
    bool ok() const { return problem.isEmpty(); }
};

// A consistent copy of the open database under exportName (a copy made earlier that day is
// replaced); written under a temporary name and renamed when complete. Journal line.
Result exportTo(AppContext& app, const QString& folder, QDate day = QDate::currentDate());

// Replaces the open database's content by `source`, for the administrator only: the source is
// checked first, the current database is archived and the archive checked, then the content is
// replaced in the open connection and the program's state read again. Any refusal or failure
// leaves the current database as it was. Journal line in the replaced database.
Result importFrom(AppContext& app, const QString& source, QDate day = QDate::currentDate());

namespace Text {
inline const QString ImportQuestion =
    QStringLiteral("Загрузить базу? Текущая база будет удалена!!!");
}

} // namespace DatabaseFile
