// Penalties of a whole office as of a date: 100,000 subscribers, 3 services, 24 months of
// charges, payments and corrections. The program reads each service's movements in subscriber
// order and computes every subscriber's statement (Penalties::forEachStatement); the baseline is
// what a hand-written program would do with the same rows: three SQLite queries a service, the
// payments paid into the oldest months in plain arrays, the same days, rates and rounding. Both
// totals must agree; medians and the ratio are printed.
#include "benchoffice.h"
#include "penalties/penaltyreports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <climits>
#include <cstdio>
#include <deque>
#include <sqlite3.h>

namespace {

constexpr int Subscribers = 100000;
// Counts the months before Current, so the history runs from March 2022 to February 2024;
// runBaseline() sizes its month array from it.
constexpr int Months = 24;
const int Services[] = {1, 2, 3};
const Period Current(3, 2024);
const QDate AsOf(2024, 3, 31);

// Penalties are whole kopecks, already rounded for each part, while debts are ten-thousandths of a
// rouble. Both are integers, so the two sides can be compared exactly, with no tolerance.
struct Totals {
    qint64 penalty = 0;
    qint64 debtUnits = 0;
    bool operator==(const Totals&) const = default;
};

double elapsed(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

Totals runProgram(const QString& path, double* ms) {
    AppContext app;
    app.connection = Connection::openSqlite(path);
    loadProgramState(app);
    // The baseline takes PenaltyRules::law() instead, so the totals can agree only while this
    // office's own rules give the same results as the law's.
    const PenaltyRules::Rules rules = PenaltyRules::withOffice(app.db());
    Totals t;
    QElapsedTimer timer;
    // Opening the file and loading the state stay outside the measured time; the baseline also
    // starts its clock after opening.
    timer.start();
    for (int n : Services)
        Penalties::forEachStatement(app, rules, n, AsOf, {}, [&](int, const Penalty::Statement& s) {
            t.penalty += s.penaltyKopecks;
            t.debtUnits += s.debt.units();
        });
    *ms = elapsed(timer);
    return t;
}

// "MM.YYYY" → months since year 0; "YYYY-MM-DD" → a date.
int monthIndex(const unsigned char* t) {
    // Digits are taken from fixed positions, so the text must have exactly this shape: "03.2024"
    // gives 2024 × 12 + 3 − 1 = 24290.
    return ((t[3] - '0') * 1000 + (t[4] - '0') * 100 + (t[5] - '0') * 10 + (t[6] - '0')) * 12 +
           (t[0] - '0') * 10 + (t[1] - '0') - 1;
}

QDate isoDate(const unsigned char* t) {
    return QDate((t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0'),
                 (t[5] - '0') * 10 + (t[6] - '0'), (t[8] - '0') * 10 + (t[9] - '0'));
}

// Reverses monthIndex(): 24290 % 12 + 1 is month 3 and 24290 / 12 is year 2024.
QDate dueDate(const PenaltyRules::Rules& rules, int month) {
    return rules.dueDate(Period(month % 12 + 1, month / 12));
}

// One part of a month's debt paid on a day (or unpaid): its penalty as the law computes it, for
// this office's history (every delay day lies in the cap's years and in no pause).
qint64 partPenalty(const PenaltyRules::Rules& rules, int month, qint64 units, QDate end) {
    const qint64 delay = dueDate(rules, month).daysTo(end);
    // The first 30 days cost nothing, days 31 to 90 count at 1/300 of the rate and later ones at
    // 1/130. A delay of 100 days gives d300 = 60 and d130 = 10; a payment before the due date has
    // a negative delay and gives zero for both.
    const qint64 d300 = std::clamp<qint64>(delay, 30, 90) - 30;
    const qint64 d130 = std::max<qint64>(0, delay - 90);
    if (d300 == 0 && d130 == 0)
        return 0;
    // One rate, the one in force on the end day, applies to the whole delay, even if the rate
    // changed in between.
    const qint64 rate = std::min(rules.keyRate(end), rules.capOn(end));
    // Both fractions share the denominator 300 × 130 = 39,000; the other million in den turns
    // ten-thousandths of a rouble and hundredths of a percent into kopecks. For 1,000 roubles
    // (10,000,000 units), rate 950 and 100 days, the factor is 130 × 60 + 300 × 10 = 10,800 and
    // the quotient 2630.77. The 128-bit type leaves room for large debts.
    const __int128 num = __int128(units) * rate * (130 * d300 + 300 * d130);
    const __int128 den = 39'000'000'000;
    // Adding half the denominator before dividing rounds to the nearest kopeck, halves upwards:
    // 2630.77 becomes 2631.
    return qint64((num * 2 + den) / (2 * den));
}

Totals runBaseline(const QString& path, double* ms) {
    const PenaltyRules::Rules& rules = PenaltyRules::law();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    Totals t;
    QElapsedTimer timer;
    timer.start();
    // The month index of slot 0 in owed: 24290 − 24 = 24266, March 2022.
    const int first = Current.year() * 12 + Current.month() - 1 - Months;
    for (int n : Services) {
        sqlite3_stmt* statements[3] = {};
        const QByteArray sql[3] = {
            QStringLiteral("SELECT CLIENT, PERIOD, SUM(ITOG) FROM Nachisl%1 GROUP BY CLIENT, "
                           "PERIOD ORDER BY CLIENT")
                .arg(n)
                .toUtf8(),
            QStringLiteral("SELECT CLIENT, PERIOD, KORR FROM Korrekt%1 ORDER BY CLIENT")
                .arg(n)
                .toUtf8(),
            QStringLiteral("SELECT CLIENT, DATA, OPLATA FROM Oplata%1 ORDER BY CLIENT")
                .arg(n)
                .toUtf8()};
        bool more[3];
        // Each cursor is moved to its first row at once, because the merge below compares the
        // cursors' current clients before it reads anything.
        for (int k = 0; k < 3; ++k) {
            sqlite3_prepare_v2(db, sql[k].constData(), -1, &statements[k], nullptr);
            more[k] = sqlite3_step(statements[k]) == SQLITE_ROW;
        }
        // A finished cursor reports INT_MAX, so it never wins the minimum, and the merge ends when
        // all three report it.
        const auto client = [&](int k) {
            return more[k] ? sqlite3_column_int(statements[k], 0) : INT_MAX;
        };
        // Slots 0 to 23 are the history, 24 is the current month and 25 the one after it; charges
        // and corrections must fall within these periods.
        std::vector<qint64> owed(Months + 2);
        struct Paid {
            QDate date;
            qint64 units;
        };
        std::vector<Paid> payments;
        std::deque<Paid> pool;
        while (true) {
            // Taking the smallest client means one present in a single table is still handled:
            // with cursors at 7, 5 and 9, only the second is read in this pass. This depends on
            // every query being ordered by CLIENT.
            const int c = std::min({client(0), client(1), client(2)});
            if (c == INT_MAX)
                break;
            std::fill(owed.begin(), owed.end(), 0);
            payments.clear();
            pool.clear();
            for (int k = 0; k < 2; ++k)
                for (; client(k) == c; more[k] = sqlite3_step(statements[k]) == SQLITE_ROW) {
                    const int m = monthIndex(sqlite3_column_text(statements[k], 1)) - first;
                    owed[size_t(m)] +=
                        Money::fromDouble(sqlite3_column_double(statements[k], 2)).units();
                }
            for (; client(2) == c; more[2] = sqlite3_step(statements[2]) == SQLITE_ROW)
                payments.push_back(
                    {isoDate(sqlite3_column_text(statements[2], 1)),
                     Money::fromDouble(sqlite3_column_double(statements[2], 2)).units()});
            // The query orders by client only, while the settlement below must meet the payments
            // in date order.
            std::sort(payments.begin(), payments.end(),
                      [](const Paid& a, const Paid& b) { return a.date < b.date; });
            // each payment pays the oldest months charged by its day; what is left waits, and a
            // month reduced below nothing pays older ones from its due date
            size_t oldest = 0, revealed = 0;
            // Pays the first visible months from the pool, oldest first. Both oldest and revealed
            // keep their values between calls, so a month is turned into credit at most once and a
            // settled month is not visited again.
            const auto settle = [&](size_t visible) {
                visible = std::min(visible, owed.size());
                for (; revealed < visible; ++revealed)
                    if (owed[revealed] < 0) {
                        pool.push_back({dueDate(rules, first + int(revealed)), -owed[revealed]});
                        owed[revealed] = 0;
                    }
                while (oldest < visible && !pool.empty()) {
                    if (owed[oldest] <= 0) {
                        ++oldest;
                        continue;
                    }
                    Paid& p = pool.front();
                    // A payment of 500 against months owing 300 and 400 splits into 300, which
                    // clears the first, and 200, which leaves 200 in the second. Each part gets
                    // its own penalty because its month has its own due date.
                    const qint64 part = std::min(p.units, owed[oldest]);
                    t.penalty += partPenalty(rules, first + int(oldest), part, p.date);
                    owed[oldest] -= part;
                    p.units -= part;
                    if (p.units == 0)
                        pool.pop_front();
                }
            };
            for (const Paid& p : payments) {
                const int month = p.date.year() * 12 + p.date.month() - 1 - first;
                // Months up to the payment's own are opened first, so credit already waiting, or
                // revealed by them, is used before the new money. A payment in May 2022 has index
                // 2 and opens slots 0 to 2.
                settle(size_t(month + 1));
                pool.push_back(p);
                settle(size_t(month + 1));
            }
            // With no payments left, the remaining months open too, and money still waiting goes
            // to them.
            settle(owed.size());
            for (size_t m = 0; m < owed.size(); ++m)
                if (owed[m] > 0) {
                    t.penalty += partPenalty(rules, first + int(m), owed[m], AsOf);
                    t.debtUnits += owed[m];
                }
            // After the last settle() a subscriber has either unpaid months or money left over,
            // not both; an overpayment lowers the total debt but earns no penalty.
            for (const Paid& p : pool)
                t.debtUnits -= p.units;
        }
        // sqlite3_close() refuses to close a connection that still has unfinalized statements.
        for (sqlite3_stmt* s : statements)
            sqlite3_finalize(s);
    }
    *ms = elapsed(timer);
    sqlite3_close(db);
    return t;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // Text that is not a number makes atoi() return 0, which is raised to one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    std::printf("making an office of %d subscribers with %d months in %zu services…\n", Subscribers,
                Months, std::size(Services));
    const QString office = Bench::makeOffice(dir, Subscribers, Current);
    Bench::addHistory(office, Months, Current);
    std::vector<double> program, baseline;
    for (int r = 0; r < rounds; ++r) {
        double p = 0, b = 0;
        const Totals got = runProgram(office, &p);
        const Totals expected = runBaseline(office, &b);
        // Any difference ends the run with code 1 before this round's times are stored.
        if (!(got == expected)) {
            std::fprintf(stderr,
                         "the totals differ: program %lld kopecks, debt %lld; baseline %lld, "
                         "debt %lld\n",
                         (long long)got.penalty, (long long)got.debtUnits,
                         (long long)expected.penalty, (long long)expected.debtUnits);
            return 1;
        }
        if (r == 0)
            std::printf("penalties as of %s: %s roubles on a debt of %s\n",
                        qPrintable(AsOf.toString(QStringLiteral("dd.MM.yyyy"))),
                        qPrintable(Money::kopecksText(got.penalty, true)),
                        qPrintable(Money::fromUnits(got.debtUnits).toText()));
        program.push_back(p);
        baseline.push_back(b);
    }
    const double pm = Bench::median(program), bm = Bench::median(baseline);
    std::printf("penalties of %d subscribers × %zu services, %d months, %d rounds (medians)\n",
                Subscribers, std::size(Services), Months, rounds);
    std::printf("  program %.1f ms, baseline %.1f ms, ratio %.2f (goal: at most 2)\n", pm, bm,
                pm / bm);
    return 0;
}
