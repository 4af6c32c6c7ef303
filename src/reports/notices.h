#pragma once

#include "common/reporttable.h"
#include "context/appcontext.h"

#include <QDate>

// The debt notices: one notice per selected subscriber whose balance of some shown service
// reaches the minimum, laid out one below the other for printing (title "Уведомление").
struct DebtNotices {
    QString minimum; // as typed ("," or "." as the decimal point)
    QDate printDate;
    QString selectionFilter; // SelectionFilter of the selection, empty: everybody
};
// What is wrong with the minimum (empty when it is a sum above 0).
QString noticeMinimumProblem(const QString& minimum);
// The amount of a notice's service line: the balance as currency text with two decimals where
// it has one (1234,5 → 1234,50), "0" when there is none.
QString noticeAmount(const Value& balance);
// Fills the notices; returns how many there are. Throws DbError (a bad minimum included).
int fillDebtNotices(AppContext& app, ReportTable& table, const DebtNotices& p);
