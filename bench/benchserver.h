#pragma once

// What the server benchmarks share: a fresh database of the server holding a copy of an office.
#include "admin/copydb.h"
#include "db/connection.h"

#include <QElapsedTimer>
#include <QUrl>
#include <cstdio>
#include <libpq-fe.h>

namespace Bench {

inline QString withDatabase(const QString& uri, const QString& database) {
    QUrl url(uri);
    url.setPath(u'/' + database);
    return url.toString();
}

// One command on the server, its notices ("does not exist, skipping") unshown.
inline void onServer(const QString& uri, const QString& sql) {
    PGconn* c = PQconnectdb(uri.toUtf8().constData());
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(c, sql.toUtf8().constData()));
    PQfinish(c);
}

// The database `name` made afresh on the server and filled with the office file by
// copyDatabase (its time in *ms when asked); its URI.
inline QString serverCopy(const QString& maintenance, const QString& office, const QString& name,
                          double* ms = nullptr) {
    onServer(maintenance, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    onServer(maintenance, QStringLiteral("CREATE DATABASE %1").arg(name));
    const QString uri = withDatabase(maintenance, name);
    auto from = Connection::openSqlite(office);
    auto to = Connection::openServer(uri, Connection::OpenMode::Create);
    QElapsedTimer t;
    t.start();
    if (!copyDatabase(*from, *to).agrees())
        std::fprintf(stderr, "the copy of the office differs\n");
    if (ms)
        *ms = double(t.nsecsElapsed()) / 1e6;
    return uri;
}

} // namespace Bench
