#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"

#include <QString>
#include <optional>

// The subscriber register as a whole: a new subscriber, the deletion of one, and one change
// applied to every subscriber of a selection. Each runs in one transaction.
namespace Clients {

// The account a subscriber gets when none is typed: (id div 100000) × 1000000 + id.
QString defaultAccount(int clientId);

// The one subscriber with a personal account, as the files and the windows look him up; problem
// (a fragment: "нет абонента с лицевым счетом «…»", or the account held by several) when there
// is not exactly one.
struct AccountHolder {
    int id = 0;
    QString name;
    qint64 residents = 0;
    QString problem;
};
AccountHolder byAccount(Connection& db, const QString& account);

// Client.TIPZ of a subscriber excluded from charging, and the colour its rows (and its benefit
// holders' rows) are drawn in where the office colours them.
inline const QString ExcludedMark = QStringLiteral("isk");
inline bool isExcluded(const QString& tipz) {
    return tipz == ExcludedMark;
}
struct Rgb {
    int red, green, blue;
};
inline constexpr Rgb ExcludedRowColour{170, 170, 238};

// Whether an address names a street and a city or a settlement: an incomplete one is never
// saved (on the card it would lose the subscriber from every selection; in mass processing it
// would wipe the addresses of the whole selection).
inline bool addressComplete(int city, int settlement, int street) {
    return (city != 0 || settlement != 0) && street != 0;
}

// Replaces a subscriber's tariff of one service (its Tarif table's row); the caller's
// transaction holds it.
void replaceTariff(Connection& db, int serviceId, int clientId, const QString& tariff);

// A new Client row (an id never given before, its default account) and its journal line;
// returns the id.
int addClient(AppContext& app);
// The list showing the new subscriber alone (outer joins: it has no address yet).
QString newClientListSql(int clientId);

// Every column of the new subscriber (its IterationSet).
QString newClientIterationSql(int clientId);
// "Отмена" on the card of a subscriber just created: its rows go (the Client row, benefit
// holders, tariffs, balances), with the journal line.
void cancelNewClient(AppContext& app, int clientId);
// The stored residents of a subscriber (0 when unknown).
int residents(AppContext& app, int clientId);

// Asks, refuses while charges exist for the subscriber in a shown service, then deletes its
// Client row, benefit holders, tariffs and balances (its payments and corrections stay as
// history; its id is never given again) with the journal line. True when deleted.
bool deleteClient(AppContext& app, Prompter& prompter, int clientId);

// Rows of a table of subscribers' own rows (Lgoty, Tarif<n>, Dolg<n>) whose subscriber is gone.
struct OrphanRows {
    QString table;
    qint64 rows = 0;
};
std::vector<OrphanRows> orphanRows(AppContext& app);

// "Общая обработка".
enum class MassKind { Tariff = 0, Inclusion = 1, Area = 2, Address = 3 };
struct MassChange {
    MassKind kind = MassKind::Tariff;
    std::optional<int> service; // position in ShownServices (tariff)
    QString tariff;
    bool exclude = false;                       // inclusion: "Исключить"
    std::optional<int> area;                    // area id (an item of the area list)
    int RG = 0, GD = 0, RN = 0, NP = 0, ST = 0; // address
    QString house, building;
};
// Applies the change to every listed subscriber and writes its journal line, then rebuilds the
// snapshot. A change that lacks its service or area, a tariff that is not a number, or an
// address without a street (or without both city and settlement) is refused with a message saying
// what is missing: nothing is written. Throws DbError. Returns the refusal, or an empty text when
// done.
QString massProcess(AppContext& app, const std::vector<int>& clientIds, const MassChange& change,
                    Progress* progress = nullptr);

// The refusal for a tariff text that is not a number, naming the service and the text; empty
// when the text is a number.
QString tariffProblem(const TVidUslugi& service, const QString& text);

} // namespace Clients
