/*
 * Computes what subscribers owe at the start of the current period by summing the charges,
 * corrections and payments of earlier periods, and stores it per service in the Dolg<n> tables.
 * The periods are listed by the engine but chosen in the program, and the choice goes back into
 * the queries as a text condition. One path replaces the rows of a single subscriber; the other
 * rebuilds the whole table of each shown service. Both refuse to run when the period held in the
 * application's state is no longer current. A separate check adds up stored balances and movements
 * independently, for comparison.
 */
#include "period/balance.h"

#include "common/period.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqltext.h"
#include "db/statementtemplate.h"
#include "db/transaction.h"
#include "period/currentperiod.h"
#include "period/stalebalances.h"

#include <QHash>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The periods the movement tables of the services hold that `chosen` accepts, in the engine's
// order.
QStringList chosenPeriods(Connection& db, const std::vector<int>& services,
                          const std::function<bool(const QString& period)>& chosen) {
    // With no service the query below would select from empty brackets, which is not valid SQL.
    if (services.empty())
        return {};
    QStringList tables;
    for (int service : services)
        tables << u"select PERIOD from Nachisl%1 union Select PERIOD from Oplata%1 union Select "
                  u"PERIOD from Korrekt%1"_s.arg(service);
    const ResultSet periods =
        db.query(u"select DISTINCT PERIOD from (%1)"_s.arg(tables.join(u" union "_s)));
    QStringList out;
    for (int r = 0; r < periods.rowCount; ++r) {
        const QString text = periods.at(r, 0).toText();
        if (chosen(text))
            out << text;
    }
    return out;
}

} // namespace

// The result is a bare chain of "or", so a caller that joins it with another condition must put it
// in brackets, as subscriberBalance() does. It is empty when no period was chosen, and the caller
// has to handle that before using it as a filter.
QString periodCondition(Connection& db, const std::vector<int>& services,
                        const std::function<bool(const QString& period)>& chosen) {
    QStringList parts;
    for (const QString& p : chosenPeriods(db, services, chosen))
        parts << u"PERIOD=%1"_s.arg(SqlText::quoted(p));
    return parts.join(u" or "_s);
}

QString periodInList(Connection& db, const std::vector<int>& services,
                     const std::function<bool(const QString& period)>& chosen) {
    QStringList quoted;
    for (const QString& p : chosenPeriods(db, services, chosen))
        quoted << SqlText::quoted(p);
    return quoted.isEmpty() ? QString() : u"PERIOD IN (%1)"_s.arg(quoted.join(u", "_s));
}

// Periods are compared after parsing because their text does not sort by time: "12.2025" comes
// after "01.2026" as text but before it as a period. The current period itself is excluded, and so
// is text that does not parse. The period is captured by value, so the function may outlive the
// caller's variable.
std::function<bool(const QString&)> periodsBefore(Period period) {
    return [period](const QString& text) {
        const auto p = Period::parse(text);
        return p && *p < period;
    };
}

std::vector<int> shownServiceIds(const AppContext& app) {
    std::vector<int> ids;
    for (const TVidUslugi& s : app.state.ShownServices)
        ids.push_back(s.IDUSL);
    return ids;
}

// One filter serves all shown services: a period found in just one of them simply matches no rows
// in the others. With no earlier period a month that cannot occur takes its place, so the queries
// stay valid and sum nothing.
QString earlierPeriodsFilter(AppContext& app) {
    const QString condition =
        periodCondition(app.db(), shownServiceIds(app), periodsBefore(app.state.period()));
    return condition.isEmpty() ? QStringLiteral("PERIOD=\"00.0000\"") : condition;
}

void PereschetSaldoOdnogo(AppContext& app, int clientId) {
    Transaction tx(app.db()); // the periods are read in the same transaction as the sums
    PereschetSaldoOdnogo(app, clientId, earlierPeriodsFilter(app));
    tx.commit();
}

// The sums are stored in the order of MovementTables, because balanceFrom() receives only the
// array and tells charges, corrections and payments apart by position.
Money subscriberBalance(Connection& db, int service, int clientId, const QString& filter) {
    Money sums[std::size(MovementTables)];
    for (size_t k = 0; k < std::size(MovementTables); ++k) {
        const ResultSet r = db.query(u"select SUM (%1) from %2 where CLIENT=%3 and (%4)"_s.arg(
            QString::fromUtf16(MovementTables[k].column), MovementTables[k].of(service),
            QString::number(clientId), filter));
        sums[k] = r.rowCount ? r.at(0, 0).toMoney() : Money();
    }
    return balanceFrom(sums);
}

// Takes a ready filter, so recalculating several subscribers need not list the periods again for
// each. The filter has to cover the periods before the current one; it is used as given.
void PereschetSaldoOdnogo(AppContext& app, int clientId, const QString& filter) {
    Connection& db = app.db();
    Transaction tx(db);
    // Tested inside the transaction and before a balance is touched, so a refusal leaves the
    // stored rows as they were.
    if (!periodStillCurrent(app))
        throw DbError(PeriodText::movedForRecalc(app.state.periodText()));
    const QString id = QString::number(clientId);
    for (const TVidUslugi& s : app.state.ShownServices) {
        const QString n = QString::number(s.IDUSL);
        const Money balance = subscriberBalance(db, s.IDUSL, clientId, filter);
        // Delete and insert rather than update: a subscriber who has no row yet gets one, and
        // repeated rows shrink to one. A zero balance is stored as well.
        db.execute(u"delete * from Dolg%1 where CLIENT=%2"_s.arg(n, id));
        db.execute(
            u"insert into Dolg%1 (CLIENT, SUMMA) values (%2, '%3')"_s.arg(n, id, balance.toText()));
    }
    tx.commit();
    app.changes.announceSubscribers(clientId);
}

namespace {

// "WHERE (PERIOD="…" or …)" over the periods of one service earlier than the current one;
// "WHERE (PERIOD="00.0000")" when there is none.
QString serviceFilter(Connection& db, int service, Period currentPeriod) {
    const QString condition = periodCondition(db, {service}, periodsBefore(currentPeriod));
    return u"WHERE (%1)"_s.arg(condition.isEmpty() ? u"PERIOD=\"00.0000\""_s : condition);
}

// A subscriber's slots start at zero and stay so for a table in which he has no movements, so
// someone with payments but no charges still gets a correct balance.
struct TPerMass {
    qint64 client = 0;
    Money sums[std::size(MovementTables)]; // charges, corrections, payments
};

// A group whose amounts are all Null would sum to Null, and IIf turns that into 0. The reader
// takes the columns by position, the sum first and the subscriber second.
QString sumStatement(const QString& table, const QString& column, const QString& filter) {
    return u"SELECT IIf(Sum([%1.%2]) Is Null,0,Sum([%1.%2])) AS Сумм, %1.CLIENT as Кл FROM %1 %3 "
           u"GROUP BY %1.CLIENT"_s.arg(table, column, filter);
}

} // namespace

void Pereschet(AppContext& app, Progress* progress, QHash<int, Money>* movements) {
    Connection& db = app.db();
    Transaction tx(db);
    if (!periodStillCurrent(app))
        throw DbError(PeriodText::movedForRecalc(app.state.periodText()));
    rebuildOpeningBalances(app, app.state.period(), progress, movements);
    tx.commit();
    // Comes after the commit, so whoever reloads on the announcement reads the new balances. Zero
    // is passed because no single subscriber is meant.
    app.changes.announceSubscribers(0);
}

// Opens no transaction and does not test the period, so the caller must do both, as Pereschet()
// does: the table is dropped and refilled in steps, and stopping between them would leave it
// incomplete. The period comes as an argument and is not taken from the application's state.
void rebuildOpeningBalances(AppContext& app, Period current, Progress* progress,
                            QHash<int, Money>* movements) {
    Connection& db = app.db();
    for (const TVidUslugi& service : app.state.ShownServices) {
        const QString n = QString::number(service.IDUSL);
        const QString filter = serviceFilter(db, service.IDUSL, current);
        std::vector<TPerMass> rows;
        // Maps a subscriber to his position in rows. Positions stay right while the vector grows,
        // where pointers into it would not.
        QHash<qint64, size_t> index;
        // charges, corrections and payments summed per subscriber by the engine
        for (size_t k = 0; k < std::size(MovementTables); ++k) {
            const ResultSet r =
                db.query(sumStatement(MovementTables[k].of(service.IDUSL),
                                      QString::fromUtf16(MovementTables[k].column), filter));
            for (int i = 0; i < r.rowCount; ++i) {
                const qint64 client = r.at(i, 1).toInteger();
                auto it = index.constFind(client);
                if (it == index.constEnd()) {
                    it = index.insert(client, rows.size());
                    rows.push_back({client, {}});
                }
                rows[*it].sums[k] = r.at(i, 0).toMoney();
                if (progress)
                    progress->setValue(i + 1, r.rowCount);
            }
        }
        try {
            db.execute(u"DROP TABLE Dolg%1"_s.arg(n));
        } catch (const DbError&) {
            // no balances yet
        }
        try {
            // Gives every subscriber a row with zero first, so those without movements have a
            // balance too and the updates below find their rows. Cdbl makes SUMMA a floating-point
            // column; a plain 0 would make it an integer one.
            db.execute(u"Select IDC AS CLIENT, Cdbl(0) AS SUMMA INTO Dolg%1 from Client"_s.arg(n));
        } catch (const DbError&) {
            // the old table stays; the updates act on its rows
        }
        // A table made by "Select … Into" has no indexes, and the updates that follow look up
        // their row by Client one at a time.
        Schema::makeIndexes(db, u"Dolg"_s + n);
        const StatementTemplate update(u"update Dolg%1 set SUMMA='%2' where Client=%3"_s,
                                       {service.IDUSL});
        // Given its full size at once because send() receives addresses of its elements; resizing
        // it before settle() would leave them dangling.
        std::vector<qint64> changed(rows.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            const TPerMass& r = rows[k];
            db.send(update, {balanceFrom(r.sums), r.client}, &changed[k]);
            if (progress)
                progress->setValue(int(k + 1), int(rows.size()));
        }
        // The counts in changed may be read only after this call, which is why the total is added
        // up in a second loop.
        db.settle();
        Money written; // what the balances of subscribers there are add up to
        // A count of zero means the movements belong to someone with no row in Dolg<n>. With
        // balances of 100 and 50, the second for a subscriber missing from Client, the total is
        // 100, which is what the table really holds.
        for (size_t k = 0; k < rows.size(); ++k)
            if (changed[k] > 0)
                written += balanceFrom(rows[k].sums);
        if (movements)
            movements->insert(service.IDUSL, written);
    }
    // Done once, after the loop, so an exception in one of the services leaves the marks of stale
    // balances in place.
    StaleBalances::clearAll(db);
}

// Rounding each row drops the floating-point tail before the addition: 0,1 and 0,2 go in as 1000
// and 2000 and give exactly 3000 units, or 0,3.
Money storedBalances(Connection& db, int service) {
    // sums of ten-thousandths: whole numbers, so the engine adds them exactly
    const ResultSet r =
        db.query(u"select Sum(Round(SUMMA * 10000)) from Dolg%1"_s.arg(QString::number(service)));
    return Money::fromUnits(r.rowCount > 0 ? r.at(0, 0).toInteger() : 0);
}

// Reads without writing and leaves the comparison to the caller: a service is in order when its
// balances equal its movements.
std::vector<BalanceCheck> checkBalances(AppContext& app) {
    Connection& db = app.db();
    std::vector<BalanceCheck> out;
    for (const TVidUslugi& service : app.state.ShownServices) {
        const QString n = QString::number(service.IDUSL);
        BalanceCheck c;
        c.service = service.IDUSL;
        c.name = service.NAME;
        c.balances = storedBalances(db, service.IDUSL);
        // the movements of the earlier periods of the subscribers that exist, in ten-thousandths
        const QString filter = serviceFilter(db, service.IDUSL, app.state.period());
        for (const MovementTable& sum : MovementTables) {
            // Movements of subscribers missing from Client count as 0, since the rebuild gives
            // them no row either; counted in full, they would show a difference that no
            // recalculation removes.
            const ResultSet r = db.query(
                u"select Sum(IIf(CLIENT in (select IDC from Client), Round(%1 * 10000), 0)) from "
                u"%2%3 %4"_s.arg(QString::fromUtf16(sum.column), QString::fromUtf16(sum.table), n,
                                 filter));
            // Each table's sum enters with its own sign, which makes the total comparable with
            // balances where payments are already set against charges.
            c.movements +=
                Money::fromUnits(r.rowCount > 0 ? r.at(0, 0).toInteger() : 0) * qint64(sum.sign);
        }
        out.push_back(c);
    }
    return out;
}
