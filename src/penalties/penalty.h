#pragma once

#include "common/money.h"
#include "common/period.h"
#include "penalties/penaltyrules.h"

#include <QDate>
#include <optional>
#include <vector>

// Penalties on late payment of one subscriber's service, computed line by line as a court checks
// them. A month's charge is a debt portion due on its due date; a payment pays the month it names
// first (a registry line's period), and otherwise — or with what is left — the oldest unpaid month
// first (a payment made before a month was charged waits for it as an advance). Each part
// of a portion paid on one day, or still unpaid on the day computed for, is a row: its delay
// days, the days of them at 1/300 and at 1/130 of the rate, the rate and the penalty. Days 1–30
// of delay, paused days and days before the rules' first key rate accrue nothing.
namespace Penalty {

using PenaltyRules::Rate;

// What a month's charge came to: its charges and the corrections that change it.
struct Charge {
    Period month; // Period::beforeAll(): debts brought in from outside, without a due date
    Money amount;
};
struct Payment {
    QDate date;
    Money amount;
    std::optional<Period> month; // the month the payer named
};

struct Row {
    Period month;
    QDate dueDate;                // invalid for debts brought in from outside
    Money amount;                 // the part of the month's debt this row is about
    QDate paidOn;                 // invalid: not paid on the day computed for
    int delayDays = 0;            // from the day after the due date to the payment (or that day)
    int days300 = 0, days130 = 0; // of them, the days that accrue at each share at this rate
    Rate rate = 0;                // the key rate of the payment day (or that day), capped
    qint64 penaltyKopecks = 0;    // rounded once, half a kopeck away from zero
};

struct Statement {
    std::vector<Row> rows; // by month, then by payment
    Money debt;            // unpaid on the day computed for
    qint64 penaltyKopecks = 0;
};

// Every row as of `asOf` (payments after it are not counted).
Statement compute(const PenaltyRules::Rules& rules, std::vector<Charge> charges,
                  std::vector<Payment> payments, QDate asOf);

// amount × rate × (days300 / lowShare + days130 / highShare), in kopecks, rounded once (the
// shares of the rules: 300 and 130).
qint64 penaltyKopecks(Money amount, Rate rate, int days300, int days130, int lowShare,
                      int highShare);

} // namespace Penalty
