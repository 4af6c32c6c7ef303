#include "penalties/penalty.h"

#include <algorithm>
#include <deque>
#include <map>

namespace Penalty {

namespace {

using PenaltyRules::Rules;

struct Month {
    Period month;
    QDate due; // invalid for debts brought in from outside
    Money remaining;
    std::vector<std::pair<QDate, Money>> paid; // parts paid, by day
};

// Money waiting to pay a month: a payment, or a month's charge reduced below nothing.
struct Credit {
    QDate date;
    Money amount;
};

Rate capped(Rate key, Rate cap) {
    return cap > 0 ? std::min(key, cap) : key;
}

// A pause limited to older debts covers a month whose debt arose before its date: a month's
// payment duty arises with the service given, in the billing month itself (March 2022's charge,
// due in April, is a debt of before 01.04.2022).
bool pausedOn(const Rules& rules, QDate day, Period month) {
    for (const PenaltyRules::Pause& p : rules.pauses)
        if (p.from <= day && day <= p.to &&
            (!p.debtsBefore.isValid() || month.day(1) < p.debtsBefore))
            return true;
    return false;
}

// The rows of one part of a month's debt: one per rate its accruing days were counted at.
void addRows(const Rules& rules, const Month& m, Money amount, QDate paidOn, QDate asOf,
             std::vector<Row>& out) {
    Row base;
    base.month = m.month;
    base.dueDate = m.due;
    base.amount = amount;
    base.paidOn = paidOn;
    if (!m.due.isValid()) {
        out.push_back(base);
        return;
    }
    const QDate end = paidOn.isValid() ? paidOn : asOf;
    base.delayDays = int(std::max<qint64>(0, m.due.daysTo(end)));
    const Rate key = rules.keyRate(end);
    base.rate = capped(key, rules.capOn(end));
    const QDate accrueFrom = m.due.addDays(rules.freeDays + 1);
    const QDate highFrom = m.due.addDays(rules.lowShareDays + 1);
    const QDate stop = end.addDays(1);
    std::vector<QDate> cuts{accrueFrom, highFrom, stop};
    for (const PenaltyRules::Pause& p : rules.pauses) {
        cuts.push_back(p.from);
        cuts.push_back(p.to.addDays(1));
    }
    for (const PenaltyRules::Cap& c : rules.caps) {
        cuts.push_back(c.from);
        cuts.push_back(c.to.addDays(1));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const size_t first = out.size();
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const QDate a = std::max(cuts[k], accrueFrom), b = std::min(cuts[k + 1], stop);
        if (a >= b || pausedOn(rules, a, m.month))
            continue;
        const Rate rate = capped(key, rules.capOn(a));
        auto row = std::find_if(out.begin() + qsizetype(first), out.end(),
                                [rate](const Row& r) { return r.rate == rate; });
        if (row == out.end()) {
            Row r = base;
            r.rate = rate;
            out.push_back(r);
            row = out.end() - 1;
        }
        (a >= highFrom ? row->days130 : row->days300) += int(a.daysTo(b));
    }
    if (out.size() == first)
        out.push_back(base);
    for (size_t k = first; k < out.size(); ++k)
        out[k].penaltyKopecks =
            penaltyKopecks(out[k].amount, out[k].rate, out[k].days300, out[k].days130,
                           rules.lowShare, rules.highShare);
}

} // namespace

qint64 penaltyKopecks(Money amount, Rate rate, int days300, int days130, int lowShare,
                      int highShare) {
    // units are ten-thousandths of a rouble (100 to a kopeck), the rate hundredths of a percent
    // (10 000 to the whole): kopecks = units × rate × (highShare × days300 + lowShare × days130)
    // / (100 × 10 000 × lowShare × highShare), with the law's shares / 39 000 000 000
    const __int128 n = __int128(amount.units()) * rate *
                       (qint64(highShare) * days300 + qint64(lowShare) * days130);
    const __int128 den = __int128(100) * 10'000 * lowShare * highShare;
    const __int128 q = ((n < 0 ? -n : n) * 2 + den) / (2 * den);
    return qint64(n < 0 ? -q : q);
}

Statement compute(const Rules& rules, std::vector<Charge> charges, std::vector<Payment> payments,
                  QDate asOf) {
    std::map<Period, Money> byMonth;
    for (const Charge& c : charges)
        byMonth[c.month] += c.amount;
    std::vector<Month> months;
    for (const auto& [month, amount] : byMonth)
        months.push_back({month, month.isBeforeAll() ? QDate() : rules.dueDate(month), amount, {}});
    std::stable_sort(payments.begin(), payments.end(),
                     [](const Payment& a, const Payment& b) { return a.date < b.date; });

    std::deque<Credit> pool;
    size_t visible = 0; // months charged by the day being looked at
    const auto reveal = [&](Period upTo) {
        for (; visible < months.size() && !(upTo < months[visible].month); ++visible) {
            Month& m = months[visible];
            if (m.remaining < Money()) { // reduced below nothing: it pays older months
                pool.push_back({m.due.isValid() ? m.due : QDate(), -m.remaining});
                m.remaining = Money();
            }
        }
    };
    const auto settle = [&] {
        for (size_t k = 0; k < visible && !pool.empty(); ++k) {
            Month& m = months[k];
            while (m.remaining > Money() && !pool.empty()) {
                Credit& c = pool.front();
                const Money part = std::min(c.amount, m.remaining);
                m.paid.push_back({c.date, part});
                m.remaining -= part;
                c.amount -= part;
                if (c.amount.isZero())
                    pool.pop_front();
            }
        }
    };
    for (const Payment& p : payments) {
        if (asOf < p.date)
            break;
        if (p.amount <= Money())
            continue;
        reveal(Period::fromDate(p.date));
        settle();
        Money left = p.amount;
        if (p.month) // the month named is paid first, when it was charged by then
            for (size_t k = 0; k < visible; ++k)
                if (Month& m = months[k]; m.month == *p.month && m.remaining > Money()) {
                    const Money part = std::min(left, m.remaining);
                    m.paid.push_back({p.date, part});
                    m.remaining -= part;
                    left -= part;
                }
        if (left > Money())
            pool.push_back({p.date, left});
        settle();
    }
    reveal(Period(12, 9999));
    settle();

    Statement s;
    for (const Month& m : months) {
        for (const auto& [date, part] : m.paid)
            // a part paid by a reduction of the month itself was never late
            addRows(rules, m, part, date.isValid() ? date : m.due, asOf, s.rows);
        if (m.remaining > Money()) {
            addRows(rules, m, m.remaining, QDate(), asOf, s.rows);
            s.debt += m.remaining;
        }
    }
    for (const Credit& c : pool)
        s.debt -= c.amount;
    for (const Row& r : s.rows)
        s.penaltyKopecks += r.penaltyKopecks;
    return s;
}

} // namespace Penalty
