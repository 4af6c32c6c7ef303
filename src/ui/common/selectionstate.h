#pragma once

#include <QString>

// The windows' selection of subscribers: the main list's statement and its condition, the
// registers' restriction, and the subscriber shown as current. It belongs to the windows (one for
// the program's windows, kept by ProgramWindows); the core's routines take what they need of it
// as arguments.
struct SelectionState {
    QString ListSql;
    QString SelectionFilter;    // "WHERE (…)" or empty
    QString ReportClientFilter; // set by the register modes of the selection
    int CurrentClientId = 0;
    bool NewClientMode = false; // the current subscriber was just created and not yet saved
};
