#pragma once

#include "common/period.h"
#include "common/reporttable.h"
#include "context/appcontext.h"
#include "subscribers/meters.h"

#include <QDate>
#include <optional>

// The clerk's lists of meters, as the window shows them and tervala-cli prints them.
namespace MeterReports {

// A meter's service as the lists name it: its short name, or its number when it is not shown.
QString serviceName(const AppContext& app, int service);

// The meters of the subscribers the selection holds (every subscriber without one): each with
// its service, number, place, installation, next verification, state and last reading; with
// `withinMonths` only the working meters whose verification is due by that many months from
// `today` (or overdue).
void fillMeterList(AppContext& app, ReportTable& t, std::optional<int> withinMonths, QDate today,
                   const QString& selectionFilter);

// A meter working in a month, with its holder, its reading before the month (or the installation
// reading) and the month's own reading when there is one: a line of the month's readings.
struct ReadingEntry {
    QString account, name;
    Meters::Meter meter;
    Money previous;
    QDate previousDate;
    std::optional<Meters::Reading> now;
};
// The selection's meters working in a month (of one service, or every service with 0), in the
// order of the subscribers' ids; the meters and their readings are read once each, streamed.
// Without a month: every meter, removed ones too, with its last reading as `previous`.
std::vector<ReadingEntry> readingEntries(Connection& db, std::optional<Period> month, int service,
                                         const QString& selectionFilter);

// A month's readings: every meter working in it with its previous reading, the month's reading
// and the consumption, or «нет показания» — the subscribers still to be asked.
void fillReadingList(AppContext& app, ReportTable& t, Period month, const QString& selectionFilter);

} // namespace MeterReports
