#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"
#include "context/startup.h"

class QWidget;

// When Config.ini names the old program's Jet file: says so and offers to move the office into a
// database of the program's own made beside it (JetImport::besideName). Config.ini is rewritten
// to the new database only once the move is proven, and the move's report is shown; a database
// another workstation already moved to is offered instead. Returns the start-up's outcome on the
// new database, or OldJetFile when the office was not moved (nothing changed).
StartupOutcome offerOfficeMove(AppContext& app, const StartupEnvironment& env, Prompter& prompter,
                               QWidget* parent);
