#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"

#include <QString>

// The start of the program without its windows: Config.ini, the connection, the current period,
// the services, the database name and prefixes, and the per-service tables.
struct StartupEnvironment {
    QString configPath;    // Config.ini in the current directory
    QString executableDir; // the folder of the program's executable (default database place)
};

enum class StartupOutcome {
    Ready,      // connected, state loaded, tables ensured
    NoDatabase, // the file named by Config.ini does not exist; nothing is connected
    OldJetFile, // Config.ini names the old program's Jet file (by its header); nothing is connected
    Failed      // an error was shown; the remaining steps were not run
};

StartupOutcome runStartup(AppContext& app, const StartupEnvironment& env, Prompter& prompter,
                          Progress* progress = nullptr);

// Creates the five tables of a service (Nachisl<n>, Oplata<n>, Korrekt<n>, Dolg<n>, Tarif<n>) as
// Sozdanie makes them. Throws DbError.
void createServiceTables(Connection& db, int serviceId);

// Makes sure the five tables of every shown service exist: each is probed, and created when the
// probe fails. A failing creation shows the error and stops.
void Sozdanie(AppContext& app, Prompter& prompter, Progress* progress = nullptr);

// Reads Service, Uslugi and Naimenovanie into the state (start-up steps 5 to 8).
// Throws DbError when Service cannot be read.
void loadProgramState(AppContext& app);
