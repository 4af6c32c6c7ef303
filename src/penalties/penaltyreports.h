#pragma once

#include "common/reporttable.h"
#include "context/appcontext.h"
#include "context/prompter.h"
#include "penalties/penalty.h"

#include <QDate>
#include <functional>

// Penalties read from the office's movements: a subscriber's charges (Nachisl<n>), the
// corrections that change them (Korrekt<n>) and his payments (Oplata<n>, by their date).
namespace Penalties {

// What a subscriber's service owes as of a date, row by row. A subscriber exempted from penalties
// keeps his rows with no penalty.
Penalty::Statement statementOf(AppContext& app, const PenaltyRules::Rules& rules, int clientId,
                               int serviceId, QDate asOf);

// Every subscriber of the selection (selectionFilter: "WHERE (…)" over Client, or empty for all)
// with his statement for one shown service, subscriber after subscriber in the order of their
// ids; each service's movements are read once for all of them.
void forEachStatement(AppContext& app, const PenaltyRules::Rules& rules, int serviceId, QDate asOf,
                      const QString& selectionFilter,
                      const std::function<void(int clientId, const Penalty::Statement&)>& each,
                      Progress* progress = nullptr);

// The subscriber with the personal account, or DbError saying there is none.
int subscriberWithAccount(Connection& db, const QString& account);

// The penalty statement (расчет пени) of one subscriber as of a date: a row per part of each
// month's debt of every shown service, with the service's and the whole totals.
void fillPenaltyStatement(AppContext& app, ReportTable& t, int clientId, QDate asOf);

// The penalties of the selection as of a date: a row per subscriber and shown service that owes
// or has a penalty (ЛС, ФИО, Услуга, Долг, Пени) and the totals.
void fillPenaltyList(AppContext& app, ReportTable& t, QDate asOf, const QString& selectionFilter,
                     Progress* progress = nullptr);

// A penalty accrual document: a row per subscriber and service (ЛС, ФИО, Услуга, Пени) and the
// total; DbError when there is no such accrual.
void fillPenaltyDocument(AppContext& app, ReportTable& t, int docId);

} // namespace Penalties
