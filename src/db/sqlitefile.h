#pragma once

#include <QString>
#include <QStringList>

class Connection;

// Whole-file work on an SQLite database: checking a file before it is trusted, a consistent copy
// of the open database, and replacing the open database's content by another file's.
namespace SqliteFile {

struct Inspection {
    QString problem;    // why the file is no usable database (empty when it is)
    QStringList tables; // its tables
    QString encoding;   // of its texts: "UTF-8", "UTF-16le" or "UTF-16be"
    bool wal = false;   // it keeps its changes in a write-ahead log beside it
};
// Whether the file's header says it keeps its changes in a write-ahead log beside it (read from
// the header alone: opening such a file, even to read, leaves a shared-memory file beside it).
bool keepsLog(const QString& path);

// Opens the file read-only and lists its tables; with `integrity` the whole file is checked
// (PRAGMA integrity_check) as well. Never changes the file.
Inspection inspect(const QString& path, bool integrity);

// Writes a consistent copy of the open database to `target` (which must not exist): what other
// workstations write meanwhile is either wholly in it or not at all. Throws DbError.
void copyTo(Connection& db, const QString& target);

// Replaces the whole content of the open database by the content of `source`, through the
// engine's backup into the open connection (the file itself stays where other workstations have
// it open). Either all of it is replaced or nothing. Throws DbError.
void replaceContent(Connection& db, const QString& source);

} // namespace SqliteFile
