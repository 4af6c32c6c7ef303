#pragma once

#include "common/period.h"
#include "context/appcontext.h"
#include "db/backend.h"

#include <optional>
#include <vector>

class Connection;

// A benefit kind as the benefit lists offer it: its id, name and the heading its list carries.
struct TLgotOtch {
    int IDLG = 0;
    QString NAME, ZAGOL;
};
// Every benefit kind in the order the table returns them.
std::vector<TLgotOtch> benefitKinds(Connection& db);

// The benefit list of a month: the benefit holders of the selected subscribers whose benefit is
// valid in the month (started before its 2nd day, ending after it), one row per holder and shown
// service the subscriber has a tariff for, with the benefit of the month by that service's tariff.
// Ordered by benefit kind, settlement, street, house, flat and service.
struct BenefitListParams {
    Period period;
    std::optional<int> category; // IDLG of the benefit kind; none: every kind
    QString selectionFilter;     // SelectionFilter of the selection, empty: everybody
};
QString benefitListSql(const AppContext& app, const BenefitListParams& p);
ResultSet benefitList(AppContext& app, const BenefitListParams& p);
