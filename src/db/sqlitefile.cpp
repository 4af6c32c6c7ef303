/*
 * Checks SQLite files and moves whole databases in and out of an open connection. inspect works on
 * a read-only handle of its own and reports trouble in its result, while copyTo and replaceContent
 * borrow the live Connection's handle through handleOf and throw DbError. Engine messages pass
 * through russian before they are shown. Handles opened here are closed here on success and
 * failure alike; the borrowed one stays open.
 */
#include "db/sqlitefile.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/sqlitebackend.h"

#include <QFile>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace SqliteFile {

namespace {

// The cast yields null on any other backend, which becomes a DbError. The handle still belongs to
// the backend, so callers must not close it.
sqlite3* handleOf(Connection& db) {
    auto* sqlite = dynamic_cast<SqliteBackend*>(&db.backend());
    if (!sqlite)
        throw DbError(u"Эта операция возможна только для базы данных в файле."_s, {}, {});
    return sqlite->handle();
}

// Matches fragments of SQLite's English messages, so a reason worded otherwise comes back
// unchanged.
QString russian(const QString& reason) {
    if (reason.contains(u"file is not a database"_s) || reason.contains(u"not a database"_s))
        return u"это не база данных (файл поврежден или другого формата)"_s;
    if (reason.contains(u"malformed"_s))
        return u"файл базы данных поврежден"_s;
    if (reason.contains(u"unable to open"_s))
        return u"файл не открывается"_s;
    return reason;
}

} // namespace

bool keepsLog(const QString& path) {
    // the file header's read and write versions are 2 in a write-ahead-log database
    QFile header(path);
    if (!header.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = header.read(20);
    // The size test comes first, so bytes 18 and 19 are read only from a full header; a shorter
    // file counts as having no log.
    return h.size() == 20 && h.startsWith("SQLite format 3") && (h[18] == 2 || h[19] == 2);
}

Inspection inspect(const QString& path, bool integrity) {
    Inspection r;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Statements must be finalized before this runs, because sqlite3_close refuses a handle that
    // still has them.
    auto fail = [&](const QString& reason) {
        r.problem = russian(reason);
        sqlite3_close(db);
        return r;
    };
    if (rc != SQLITE_OK)
        return fail(db ? QString::fromUtf8(sqlite3_errmsg(db))
                       : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_stmt* st = nullptr;
    // SQLite reads the file lazily, so a file that is no database can pass the open and fail here,
    // when the schema is first needed.
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st,
                           nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    int step;
    while ((step = sqlite3_step(st)) == SQLITE_ROW)
        r.tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (step != SQLITE_DONE)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &st, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    if (sqlite3_step(st) == SQLITE_ROW)
        r.encoding = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    r.wal = keepsLog(path);
    if (integrity) {
        QStringList messages;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr) != SQLITE_OK)
            return fail(QString::fromUtf8(sqlite3_errmsg(db)));
        while ((step = sqlite3_step(st)) == SQLITE_ROW)
            messages << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (step != SQLITE_DONE)
            return fail(QString::fromUtf8(sqlite3_errmsg(db)));
        // A sound file yields the single row "ok"; otherwise the rows are up to 20 findings.
        if (messages != QStringList{u"ok"_s})
            return fail(u"проверка целостности нашла ошибки: "_s + messages.join(u"; "_s));
    }
    sqlite3_close(db);
    return r;
}

void copyTo(Connection& db, const QString& target) {
    sqlite3* h = handleOf(db);
    QString quoted = target;
    // The path sits inside a SQL string literal, so d'or.db has to become d''or.db.
    quoted.replace(u'\'', u"''"_s);
    const QByteArray sql = u"VACUUM INTO '%1'"_s.arg(quoted).toUtf8();
    char* err = nullptr;
    if (sqlite3_exec(h, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(err ? err : sqlite3_errmsg(h));
        sqlite3_free(err);
        throw DbError(u"Не удалось снять копию базы в %1: %2"_s.arg(target, russian(reason)), {},
                      reason);
    }
}

void replaceContent(Connection& db, const QString& source) {
    sqlite3* h = handleOf(db);
    if (db.transactionDepth() > 0)
        throw DbError(u"Базу нельзя заменить внутри незавершенной операции."_s, {}, {});
    // the prepared statements and what the engine knew of the old tables go first
    db.clearStatementCache();
    sqlite3* src = nullptr;
    if (sqlite3_open_v2(source.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        const QString reason = QString::fromUtf8(src ? sqlite3_errmsg(src) : "open failed");
        sqlite3_close(src);
        throw DbError(u"Не удалось открыть файл %1: %2"_s.arg(source, russian(reason)), {}, reason);
    }
    sqlite3_backup* backup = sqlite3_backup_init(h, "main", src, "main");
    if (!backup) {
        // A failed sqlite3_backup_init leaves its error on the destination handle, so the message
        // comes from h and not src.
        const QString reason = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_close(src);
        throw DbError(u"Не удалось начать замену базы: %1"_s.arg(russian(reason)), {}, reason);
    }
    // one step copies everything under one write lock: the old content stays until it is done
    const int rc = sqlite3_backup_step(backup, -1);
    // Finishing must precede closing src, which the backup still uses; it also rolls the
    // destination back if the step did not complete.
    sqlite3_backup_finish(backup);
    const QString reason = QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(src);
    if (rc != SQLITE_DONE)
        throw DbError(u"Не удалось заменить базу: %1"_s.arg(russian(reason)), {}, reason);
}

} // namespace SqliteFile
