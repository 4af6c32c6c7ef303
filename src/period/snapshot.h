#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"

// TEMPUpdate: rebuilds TEMP<n> of every shown service as the copy of the current period's charge
// rows (none when the state holds no period). Only the drop may fail; a failing rebuild throws
// DbError.
void TEMPUpdate(AppContext& app, Progress* progress = nullptr);
// The same for the given period: the month transition's new one, before the state takes it.
void TEMPUpdate(AppContext& app, Period period, Progress* progress = nullptr);
