#pragma once

#include <QString>
#include <functional>

// "SELECT DISTINCT C from (select C from T1 UNION Select C from T2 …)[ AS Q]" (the periods a
// service's tables hold), as a backend's translation writes it, with each table's values found
// by walking down an index that starts with the column — a probe a value — instead of reading
// every row of every table into the union. Only where every table has such an index
// (leadsAnIndex(table, column), both unquoted); otherwise the statement as it is. The answer is
// the same: the distinct values of the column over the tables, a Null among them once.
QString distinctByIndex(
    const QString& sql,
    const std::function<bool(const QString& table, const QString& column)>& leadsAnIndex);
