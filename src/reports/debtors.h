#pragma once

#include "common/reporttable.h"
#include "context/appcontext.h"
#include "context/prompter.h"

// The debtor list of the current month: per service, every selected subscriber whose opening
// balance or whose month total of the service exceeds the limit, with balance, charges, benefit,
// correction, payments and the amount due, ordered by address.
struct DebtorList {
    QString limit;           // as typed ("." or "," as the decimal point); empty: 0
    QString selectionFilter; // SelectionFilter of the selection, empty: everybody
};
// Blanks in front up to six characters: house and flat numbers of up to six characters sort as
// numbers when compared as texts.
QString paddedNumber(const QString& text);
// What is wrong with the limit (empty when it is a number).
QString debtorLimitProblem(const QString& limit);
// The list's rows for the export: one row per subscriber and service in the report's order and
// columns, without the running number; amounts as numbers.
ResultSet debtorListRows(AppContext& app, const DebtorList& p, Progress* progress = nullptr);
// The report of the rows debtorListRows made, for the period and the limit as typed.
void layOutDebtorList(ReportTable& table, const ResultSet& rows, const QString& period,
                      const QString& limit);
void fillDebtorList(AppContext& app, ReportTable& table, const DebtorList& p,
                    Progress* progress = nullptr);

// The list to put up in a building: nothing that names a household (the personal data stay in
// the office), a row per flat of the same subscribers with the house, the flat and what is due
// over the listed services (flats that owe nothing in sum are left out), in the same order.
ResultSet postedDebtorListRows(AppContext& app, const DebtorList& p, Progress* progress = nullptr);
void layOutPostedDebtorList(ReportTable& table, const ResultSet& rows, const QString& period,
                            const QString& limit);
