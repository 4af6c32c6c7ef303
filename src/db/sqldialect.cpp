/*
 * Looks up the engine's name for a Jet function in a table built once, on the first call: "nz"
 * gives "jet_nz", while "sum" stays "sum".
 */
#include "db/sqldialect.h"

#include <QHash>

QString SqlDialect::jetFunction(const QString& jet) {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> m;
        for (const char* f :
             {"nz",    "now",    "date",   "time",  "year",  "month", "day",   "left",  "mid",
              "right", "len",    "trim",   "ltrim", "rtrim", "ucase", "lcase", "instr", "val",
              "cstr",  "clng",   "cint",   "cdbl",  "csng",  "ccur",  "cdate", "round", "int",
              "fix",   "format", "isnull", "sgn",   "space", "first", "last"})
            m.insert(QString::fromLatin1(f), QStringLiteral("jet_") + QString::fromLatin1(f));
        for (const char* f : {"abs", "sum", "count", "max", "min", "avg"})
            m.insert(QString::fromLatin1(f), QString::fromLatin1(f));
        return m;
    }();
    // The keys are lower case and the lookup heeds case, so "Nz" is not found; an unknown name
    // gives an empty string.
    return names.value(jet);
}
