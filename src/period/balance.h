#pragma once

#include "common/money.h"
#include "common/period.h"
#include "context/appcontext.h"
#include "context/prompter.h"

#include <QHash>
#include <functional>
#include <span>
#include <vector>

// The balance rule, the one place it is written: a subscriber's balance of a service over the
// months counted is what was charged (Nachisl<n>.ITOG) and corrected (Korrekt<n>.KORR), less what
// was paid (Oplata<n>.OPLATA). The three movement tables of a service (name without its number),
// their amount column and how the amount enters a balance.
struct MovementTable {
    const char16_t* table;
    const char16_t* column;
    int sign;
    // The service's table of this movement.
    QString of(int service) const { return QString::fromUtf16(table) + QString::number(service); }
};
inline constexpr MovementTable MovementTables[] = {
    {u"Nachisl", u"ITOG", 1}, {u"Korrekt", u"KORR", 1}, {u"Oplata", u"OPLATA", -1}};
// A balance from the sums of the movement tables, given in their order.
inline Money balanceFrom(std::span<const Money, std::size(MovementTables)> sums) {
    Money out;
    for (size_t k = 0; k < sums.size(); ++k)
        out += sums[k] * qint64(MovementTables[k].sign);
    return out;
}
// One subscriber's balance of a service over the periods `filter` accepts ("PERIOD=… or …"):
// each movement summed by "select SUM (…) from … where CLIENT=… and (…)", the sums added by the
// rule.
Money subscriberBalance(Connection& db, int service, int clientId, const QString& filter);

// The periods the movement tables of the services hold ("select DISTINCT PERIOD from (select
// PERIOD from Nachisl<n> union … union Select PERIOD from Korrekt<n>)"), those `chosen` accepts,
// as the condition `PERIOD="01.2024" or PERIOD="02.2024"` in the engine's order; empty when none.
QString periodCondition(Connection& db, const std::vector<int>& services,
                        const std::function<bool(const QString& period)>& chosen);
// The same periods as the condition `PERIOD IN ("01.2024", "02.2024")`, which the engine tests
// with one lookup a row instead of one comparison a period.
QString periodInList(Connection& db, const std::vector<int>& services,
                     const std::function<bool(const QString& period)>& chosen);
// `chosen` for the periods earlier than the given one (year first, then month).
std::function<bool(const QString&)> periodsBefore(Period period);
std::vector<int> shownServiceIds(const AppContext& app);

// PereschetSaldoOdnogo: the opening balances of one subscriber for every shown service, from
// the charges, corrections and payments of the periods before the current one, replace the
// subscriber's rows in Dolg<n>. One transaction: on an error nothing of it stays; refused
// (DbError) when another workstation moved the current period meanwhile.
void PereschetSaldoOdnogo(AppContext& app, int clientId);
// The same with the earlier periods' filter read once (earlierPeriodsFilter) for many subscribers:
// reading the periods scans every movement table of the office.
void PereschetSaldoOdnogo(AppContext& app, int clientId, const QString& earlierPeriods);
// "PERIOD="…" or …" over the periods of every shown service earlier than the current one
// ("PERIOD="00.0000"" when there is none).
QString earlierPeriodsFilter(AppContext& app);

// Pereschet: Dolg<n> of every shown service rebuilt from the movements of the periods before the
// current one (Σ ITOG + Σ KORR − Σ OPLATA per subscriber): one row per subscriber, 0 without
// movements. One transaction: on an error nothing of it stays, and other workstations see the
// old balances until it commits. Progress: the row counter of each step.
// movements, when given, receives per service the sum of the movements read for the subscribers
// whose balance was written (the subscribers that exist).
// Refused (DbError) when another workstation moved the current period meanwhile.
void Pereschet(AppContext& app, Progress* progress = nullptr,
               QHash<int, Money>* movements = nullptr);
// The work of Pereschet inside the caller's transaction, for the given current period (the
// month transition's new one); the balances are current afterwards (no stale mark stays).
void rebuildOpeningBalances(AppContext& app, Period current, Progress* progress = nullptr,
                            QHash<int, Money>* movements = nullptr);

// The proof of the balances: per shown service, the sum of Dolg<n> beside the movements of the
// earlier periods of the subscribers that exist.
struct BalanceCheck {
    int service = 0;
    QString name;
    Money balances, movements;
    bool ok() const { return balances == movements; }
};
// Reads the movements again, on its own: one pass over each table of each service.
std::vector<BalanceCheck> checkBalances(AppContext& app);
// The sum of a service's stored balances, exact.
Money storedBalances(Connection& db, int service);
