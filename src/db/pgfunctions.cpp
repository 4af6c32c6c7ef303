/*
 * Decodes the build-generated SQL script from UTF-8 afresh on each call.
 */
#include "db/pgfunctions.h"

#include "pgfunctions_sql.h" // generated from src/db/sql/jetfunctions.sql

QString PgFunctions::installScript() {
    return QString::fromUtf8(JetFunctionsSql);
}
