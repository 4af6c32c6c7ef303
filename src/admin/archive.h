#pragma once

#include "context/appcontext.h"

#include <QDate>

// The archive of the database: a consistent snapshot of the file packed by the zip archiver
// ("zip -1 -j", the member named as the database file) into arhiv_yyyy_mm_dd.zip beside the
// database file; a later archive of the same day takes the time it was made
// (arhiv_yyyy_mm_dd_hh-mm-ss.zip), so that none replaces another. The program waits for the
// archiver and checks its result.
struct ArchiveResult {
    QString path;    // the archive written
    QString problem; // why it was not (empty when written)
    bool ok() const { return problem.isEmpty(); }
};
namespace ArchiveText {
inline const QString Question = QStringLiteral("Произвести архивацию?");
inline const QString Failed = QStringLiteral("Немогу выполнить архивирование!");
} // namespace ArchiveText
ArchiveResult archiveDatabase(AppContext& app, QDate day = QDate::currentDate());

// A server's office database (postgresql://…) written by pg_dump into `target` (its custom
// format, which pg_restore reads back), under a temporary name renamed when complete; the dump
// is listed by pg_restore before it counts. Returns why it was not written (empty when it was).
QString dumpServerDatabase(const QString& uri, const QString& target);
