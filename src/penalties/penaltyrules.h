#pragma once

#include "common/period.h"

#include "context/appcontext.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

class Connection;

// The figures the housing law sets for penalties on late payment, as dated tables: the day a
// month's charge falls due, the Bank of Russia key rate, the cap on it and the pauses when no
// penalty runs. The program ships the law's values (law()); an office's administrator adds later
// ones (the key rate's next decision, a region's own pause), which are read from the office's
// database and win over a shipped row of the same date (withOffice()).
namespace PenaltyRules {

// Rates are kept in hundredths of a percent: 9,5 % is 950.
using Rate = int;

// From a billing month on, its charge is due by this day of the next month.
struct DueDay {
    Period from;
    int day = 0;
};
// The key rate in force from a date on.
struct KeyRate {
    QDate from;
    Rate rate = 0;
    bool office = false; // added by the office's administrator
};
// Between two dates (inclusive) the rate is not above `rate`.
struct Cap {
    QDate from, to;
    Rate rate = 0;
    QString source;
};
// Days (inclusive) on which no penalty runs; with debtsBefore set, only for debts that arose
// before that date — the billing months before it (a month's duty arises with the service).
struct Pause {
    QDate from, to;
    QDate debtsBefore;
    QString source;
    bool office = false;
};

struct Rules {
    std::vector<DueDay> dueDays;   // ascending
    std::vector<KeyRate> keyRates; // ascending
    std::vector<Cap> caps;
    std::vector<Pause> pauses;
    int freeDays = 30;     // days 1–30 of delay: no penalty
    int lowShareDays = 90; // days 31–90: 1/lowShare of the rate a day; from day 91: 1/highShare
    int lowShare = 300;
    int highShare = 130;

    // The day a billing month's charge is due (the due day of the month after it). The due-day
    // table starts before every month.
    QDate dueDate(Period month) const;
    // The key rate in force on a day (0 before the first known one), not yet capped.
    Rate keyRate(QDate day) const;
    // The cap on a day, or 0 when none applies.
    Rate capOn(QDate day) const;
    // The day of the last key rate the tables know (invalid when none).
    QDate lastKeyRate() const;
};

// A computation for a day more than two months after the last key rate the tables know may use
// a rate the Bank of Russia has changed since: said where the computation is shown (statement,
// list, accrual, the command line). Empty when the tables are recent enough.
QString unknownRateWarning(const Rules& rules, QDate day);

// The law's tables as the program ships them (the README names their sources).
const Rules& law();
// The law's tables with what the office's administrator added (KlStavki, Moratorii).
Rules withOffice(Connection& db);

// A rate as typed ("16", "16,5", "7.75") in hundredths of a percent; -1 when it is none.
Rate parseRate(const QString& text);
// What is wrong with a typed rate, said to the user; empty when it is one.
QString rateProblem(const QString& text);
// "16,5", "9,5", "4,25".
QString rateText(Rate rate);

// The administrator's key rates: the table is made when the first one is set.
// Sets (or replaces) the key rate in force from a date, with a journal line; refuses (DbError) a
// date before 2020 or a rate outside 0–100 %.
void setKeyRate(AppContext& app, QDate from, Rate rate);

// The administrator's pauses (a region's own window without penalties): the table is made when
// the first one is added. Adds (or replaces, by its first day) a pause with its ground, with a
// journal line; refuses (DbError) one that ends before it begins, starts before 2020 or has no
// ground. Removing names the pause by its first day and refuses when the office has none
// beginning then (the law's pauses stay).
void addPause(AppContext& app, const Pause& pause);
void removePause(AppContext& app, QDate from);

// Whether the office charges penalties: its requisite «Начислять пени» says «да» (a new office
// does not, until its administrator turns them on).
inline const QString ChargeRequisite = QStringLiteral("Начислять пени");
bool officeCharges(Connection& db);
// A requisite's value for «Начислять пени»: empty when it is «да», «нет» or empty, else what is
// wrong.
QString chargeRequisiteProblem(const QString& value);
// Whether the payment code of a receipt asks for the penalties too: the requisite «Пени в сумме
// QR-кода» says «нет» to leave them out (the penalties' line is printed either way).
inline const QString CodeRequisite = QStringLiteral("Пени в сумме QR-кода");
bool penaltiesInCode(Connection& db);
// What is wrong with the value of one of the two requisites above; empty for any other requisite
// and for «да», «нет» or empty.
QString requisiteProblem(const QString& name, const QString& value);

// Subscribers a court (or the office) exempted from penalties, with the reason (PeniOtkl).
struct Exemption {
    int client = 0;
    QDate since;
    QString reason;
};
std::vector<Exemption> exemptions(Connection& db);
std::optional<Exemption> exemptionOf(Connection& db, int clientId);
// Exempts a subscriber (reason required) or charges him again, with a journal line.
void exempt(AppContext& app, int clientId, const QString& reason);
void unexempt(AppContext& app, int clientId);

} // namespace PenaltyRules
