#pragma once

#include "common/period.h"
#include "common/reporttable.h"
#include "context/appcontext.h"

#include <QDate>
#include <optional>

// The clerk's lists of meters, as the window shows them and tervala-cli prints them.
namespace MeterReports {

// The meters of the subscribers the selection holds (every subscriber without one): each with
// its service, number, place, installation, next verification, state and last reading; with
// `withinMonths` only the working meters whose verification is due by that many months from
// `today` (or overdue).
void fillMeterList(AppContext& app, ReportTable& t, std::optional<int> withinMonths, QDate today,
                   const QString& selectionFilter);

// A month's readings: every meter working in it with its previous reading, the month's reading
// and the consumption, or «нет показания» — the subscribers still to be asked.
void fillReadingList(AppContext& app, ReportTable& t, Period month, const QString& selectionFilter);

} // namespace MeterReports
