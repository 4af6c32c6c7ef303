#pragma once

#include "context/appcontext.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The opening balances go stale when a document of an earlier period is written or deleted
// without the recalculation that follows it. The office keeps a mark per such document (the
// table SaldoUst, made when the first mark is written); the recalculation of the document's
// payers, the whole recalculation and the month transition clear it. The debtor list, the debt
// notices and the receipts read the balances and refuse while a mark stands.
namespace StaleBalances {

// Inside the writing transaction: the document (its id and how the operator knows it, such as
// "оплата № 14 от 20.11.2026") changed the movements of an earlier period.
void mark(AppContext& app, int docId, const QString& description);
// Whether a document dated `date` changes the opening balances of the current period.
bool touchesEarlierPeriod(QDate date, std::optional<Period> current);
// The document's marks cleared (its payers' balances were recalculated).
void clear(Connection& db, int docId);
// Every mark cleared (every balance was recalculated).
void clearAll(Connection& db);
// The descriptions of the documents behind the marks, oldest first; empty when the balances are
// current.
QStringList documents(Connection& db);
// The refusal of a report that reads the balances: "Остатки устарели: …".
QString refusal(const QStringList& documents);
// Throws DbError with the refusal while a mark stands.
void requireCurrent(Connection& db);

} // namespace StaleBalances
