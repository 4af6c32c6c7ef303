#pragma once

#include <QString>

// The SQL that installs the Jet functions into a PostgreSQL database (src/db/sql/jetfunctions.sql).
namespace PgFunctions {
// The edition jet_functions_version() returns after the script ran.
constexpr int Version = 3;
QString installScript();
} // namespace PgFunctions
