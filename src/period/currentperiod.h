#pragma once

#include "context/appcontext.h"

#include <QDate>
#include <QString>
#include <optional>

// The current period as the database records it: the PERIOD of the last Service row. Every
// workstation reads it at start; a month transition on another workstation changes it.
QString storedCurrentPeriod(Connection& db);
// The office's periods as Service records them: the first one opened and the current one (the
// last row); "00.0000" is none of them.
struct OfficePeriods {
    std::optional<Period> first, current;
};
OfficePeriods officePeriods(Connection& db);

// Inside a writing transaction (after the writers' lock is taken): whether the period the
// program state holds is still the current one. When another workstation closed the month
// meanwhile, the state takes the stored period (and its status-bar text), the windows hear of it
// through ChangeNotifier::periodChanged, and false is returned: the caller writes nothing.
bool periodStillCurrent(AppContext& app);

// The date a new document is offered: today when it lies in the current period, else the
// period's first day (a month closed early, or an office behind with its month).
QDate defaultDocumentDate(std::optional<Period> current, QDate today = QDate::currentDate());

namespace PeriodText {
// A document, recalculation or transition refused because another workstation moved the period.
QString movedForDocument(const QString& period);
QString movedForRecalc(const QString& period);
QString movedForTransition(const QString& period);
} // namespace PeriodText
