/*
 * Archives the open database and reports failure as text, an empty problem meaning success. A
 * database on a server goes through pg_dump into a temporary name, and a database file goes
 * through a snapshot, the external zip program and a read back with libzip. The path is chosen
 * before the work starts, so a result can carry a path together with a problem. The external
 * programs are waited for without a time limit, so a call blocks until they end.
 */
#include "admin/archive.h"

#include "context/config.h"

#include "db/backend.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "db/sqlitefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTime>

#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// Reads the archive's member back whole (libzip checks its CRC at the end): an archive the
// program relies on is one that can be unpacked.
QString archiveProblem(const QString& archive, const QString& member, qint64 size) {
    int error = 0;
    // ZIP_CHECKCONS compares the archive's own headers on opening; the packed data is tested only
    // by the reading below.
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z)
        return u"архив %1 не читается"_s.arg(archive);
    QString problem;
    zip_file_t* f = zip_fopen(z, member.toUtf8().constData(), 0);
    if (!f) {
        problem = u"в архиве %1 нет файла %2"_s.arg(archive, member);
    } else {
        char buffer[65536];
        qint64 total = 0;
        zip_int64_t n;
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
            total += n;
        // Zero ends the data and a negative count is a read or CRC error; its text belongs to the
        // open member, so it is taken before zip_fclose.
        if (n < 0)
            problem =
                u"архив %1 поврежден: %2"_s.arg(archive, QString::fromUtf8(zip_file_strerror(f)));
        else if (total != size)
            problem = u"в архиве %1 файл %2 неполный"_s.arg(archive, member);
        zip_fclose(f);
    }
    zip_discard(z);
    return problem;
}

// Where the day's next archive goes in `folder`: arhiv_yyyy_mm_dd<ext> for the first, then with
// the time it is made, never a name an archive already has.
QString newArchivePath(const QDir& folder, QDate day, const QString& ext) {
    const QString base = u"arhiv_"_s + day.toString(u"yyyy_MM_dd"_s);
    QString path = folder.filePath(base + ext);
    if (!QFileInfo::exists(path))
        return path;
    const QString timed = base + u'_' + QTime::currentTime().toString(u"HH-mm-ss"_s);
    path = folder.filePath(timed + ext);
    // With the day's plain name and the timed name both taken, the counter starts at 2:
    // base_14-07-30.zip is followed by base_14-07-30_2.zip.
    for (int k = 2; QFileInfo::exists(path); ++k)
        path = folder.filePath(u"%1_%2%3"_s.arg(timed).arg(k).arg(ext));
    return path;
}

} // namespace

QString dumpServerDatabase(const QString& uri, const QString& target) {
    const QString part = target + u".part"_s;
    QFile::remove(part);
    QProcess dump;
    dump.start(u"pg_dump"_s, {u"--format=custom"_s, u"--file="_s + part, u"--dbname="_s + uri});
    if (!dump.waitForStarted())
        return u"не удалось запустить pg_dump (установите пакет postgresql-client-15)"_s;
    // The default limit of waitForFinished is 30 seconds, which a large dump can exceed; -1
    // removes it.
    dump.waitForFinished(-1);
    if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        QFile::remove(part);
        return u"pg_dump завершился с ошибкой %1: %2"_s.arg(
            QString::number(dump.exitCode()),
            QString::fromLocal8Bit(dump.readAllStandardError()).trimmed());
    }
    QProcess list;
    list.start(u"pg_restore"_s, {u"--list"_s, part});
    list.waitForFinished(-1);
    if (list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0) {
        QFile::remove(part);
        return u"копия %1 не читается: %2"_s.arg(
            target, QString::fromLocal8Bit(list.readAllStandardError()).trimmed());
    }
    // QFile::rename refuses to overwrite, so an earlier target has to go first. It is kept until
    // the new dump has passed the checks above.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        return u"не удалось записать файл %1"_s.arg(target);
    }
    return {};
}

ArchiveResult archiveDatabase(AppContext& app, QDate day) {
    ArchiveResult r;
    if (Connection::isServer(app.state.DatabasePath)) {
        // a server's database is dumped into the office folder
        r.path = newArchivePath(QDir(officeFolder(app.state.DatabasePath)), day, u".dump"_s);
        r.problem = dumpServerDatabase(app.state.DatabasePath, r.path);
        return r;
    }
    const QFileInfo database(app.state.DatabasePath);
    r.path = newArchivePath(database.absoluteDir(), day, u".zip"_s);
    // Checked after the server branch because only the snapshot needs the program's open
    // connection; pg_dump makes its own from the URI.
    if (!app.connected()) {
        r.problem = u"база данных не открыта"_s;
        return r;
    }
    // a snapshot first: what other workstations write meanwhile never reaches the archive half
    QTemporaryDir dir;
    if (!dir.isValid()) {
        r.problem = u"не удалось создать временную папку"_s;
        return r;
    }
    // The snapshot keeps the database's file name because -j stores the bare name, and
    // archiveProblem looks the member up by it. The temporary folder removes the snapshot on each
    // return.
    const QString snapshot = dir.filePath(database.fileName());
    try {
        SqliteFile::copyTo(app.db(), snapshot);
    } catch (const DbError& e) {
        r.problem = u"не удалось снять копию базы: %1"_s.arg(e.reason());
        return r;
    }
    QProcess zip;
    // zip adds to an archive that already exists, so the unused name from newArchivePath also
    // keeps this one down to a single member.
    zip.start(u"zip"_s, {u"-1"_s, u"-j"_s, r.path, snapshot});
    if (!zip.waitForStarted()) {
        r.problem = u"не удалось запустить архиватор zip (установите пакет zip)"_s;
        return r;
    }
    zip.waitForFinished(-1);
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        r.problem = u"архиватор zip завершился с ошибкой %1: %2"_s.arg(
            QString::number(zip.exitCode()),
            QString::fromLocal8Bit(zip.readAllStandardError()).trimmed());
        return r;
    }
    if (!QFileInfo::exists(r.path))
        r.problem = u"архиватор не записал файл %1"_s.arg(r.path);
    else
        r.problem = archiveProblem(r.path, database.fileName(), QFileInfo(snapshot).size());
    // The size compared was the snapshot's, since the live file may have changed in the meantime.
    return r;
}
