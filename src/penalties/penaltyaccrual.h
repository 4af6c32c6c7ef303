#pragma once

#include "common/money.h"
#include "common/period.h"
#include "context/appcontext.h"
#include "context/prompter.h"
#include "period/transition.h"

#include <QHash>
#include <QString>
#include <map>
#include <optional>

class Connection;

// Penalties accrued at the close of each month: a document of its own (Dokum.TIPDOK "4") whose
// lines are kept per service in Peni<n> (IDP, DOK, CLIENT, PERIOD, PENI, USR), PERIOD being the
// month closed. A month's accrual is what a subscriber's penalty statement says on the month's
// last day less what was accrued before, so the accruals of a subscriber always add up to his
// statement (a payment entered later for an earlier day gives a negative line the next month).
//
// A subscriber's balance of a service (Dolg<n>) stays that of his charges, corrections and
// payments; the penalties are beside it. Money pays the charges first and the penalties after:
// an overpaid balance pays the accrued penalties before it is an advance (split()).
namespace PenaltyAccrual {

QString tableName(int serviceId); // "Peni3"

// What one month's accrual wrote.
struct Accrual {
    int docId = 0; // 0: nothing to accrue, no document
    int number = 0;
    int lines = 0;
    Money total;
};

// Inside the caller's transaction: the penalties of the month being closed, for every shown
// service and every subscriber not exempted, as one document. Nothing when the office does not
// charge penalties or nobody's penalty changed.
Accrual accrue(AppContext& app, Period closing, Progress* progress = nullptr);

// The month transition with the closing month's penalties accrued in its transaction (when the
// office charges them); the result's notes say what was accrued.
TransitionResult closeMonth(AppContext& app, Progress* progress = nullptr);

// "Начислены пени за 03.2026: документ № 4, строк 12 на сумму 345,67 руб."
QString accruedText(Period closing, const Accrual& a);

// The penalties accrued to the subscribers for a service in the months before `before` (all
// months when not given), per subscriber; empty when the office never accrued any.
QHash<int, Money> accruedByClient(Connection& db, int serviceId,
                                  std::optional<Period> before = std::nullopt);
// One subscriber's for a service, per month of accrual (ascending).
std::map<Period, Money> accruedByMonth(Connection& db, int serviceId, int clientId);
// The penalties accrued in one month for a service, per subscriber.
QHash<int, Money> accruedIn(Connection& db, int serviceId, Period month);

// A balance (charges, corrections less payments) and the penalties accrued, as the subscriber
// owes them: what is overpaid pays the penalties first. main + penalty == balance + accrued.
struct Owed {
    Money main;    // the charges still owed (negative: an advance)
    Money penalty; // the penalties still owed
};
Owed split(Money balance, Money accrued);

} // namespace PenaltyAccrual
