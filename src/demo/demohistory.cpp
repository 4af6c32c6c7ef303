/*
 * Takes a filled demo office through its past by running the program's own operations: each round
 * writes the month's readings, charges everybody, adds corrections and payments and closes the
 * month. The last round stops after the charge and leaves the current month open. The rounds share
 * app.state, whose period is read again each time, so the loop relies on the month's close to move
 * it on. Payments are worked out from the charges just stored, which is why the charge must come
 * first.
 */
#include "demo/demohistory.h"

#include "db/dberror.h"
#include "db/sqltext.h"
#include "documents/charge.h"
#include "documents/correction.h"
#include "documents/payment.h"
#include "documents/selection.h"
#include "penalties/penaltyaccrual.h"
#include "penalties/penaltyrules.h"
#include "period/transition.h"

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

enum class Habit { OnTime, Late, Ahead, Never };

// The habit is computed from the client and the seed, not drawn, so a subscriber keeps it in every
// month. Of the 100 remainders 78 pay on time, 12 late, 6 ahead and 4 never. Client 1 with seed 1
// gives 2654463878, remainder 78, the first that is Late.
Habit habitOf(int client, quint32 seed) {
    const quint32 h = (quint32(client) * 2654435761u) ^ (seed * 40503u);
    const quint32 k = h % 100;
    return k < 78 ? Habit::OnTime : k < 90 ? Habit::Late : k < 96 ? Habit::Ahead : Habit::Never;
}

DocumentHeader header(Connection& db, DocType type, QDate date, const QString& note) {
    DocumentHeader h;
    const NewDocument d = newDocument(db, type);
    h.id = d.id;
    h.number = QString::number(d.number);
    h.date = date;
    h.note = note;
    return h;
}

// Turns a refusal into an exception; otherwise the history would go on with a document missing.
void check(const SaveResult& r) {
    if (!r.ok())
        throw DbError(u"Демонстрационная история не записана: "_s + r.refusal);
}

// This month's charge of every subscriber and service (ITOG by subscriber), by chargeKey.
quint64 chargeKey(int client, int service) {
    // The client fills the upper 32 bits and the service the lower: client 5 and service 2 give
    // 21474836482. The quint32 casts keep a negative number from spreading into the other half.
    return (quint64(quint32(client)) << 32) | quint32(service);
}
// Runs one query per service instead of one per subscriber. A subscriber with no charge rows has
// no key, which the payments below tell apart from a charge of zero.
QHash<quint64, Money> chargesOf(AppContext& app, const QString& period) {
    QHash<quint64, Money> out;
    for (const TVidUslugi& s : app.state.ShownServices) {
        const ResultSet r = app.db().query(
            u"select CLIENT, sum(ITOG) from Nachisl%1 where PERIOD=\"%2\" group by CLIENT"_s.arg(
                QString::number(s.IDUSL), period));
        for (int i = 0; i < r.rowCount; ++i)
            out.insert(chargeKey(int(r.at(i, 0).toInteger()), s.IDUSL), r.at(i, 1).toMoney());
    }
    return out;
}

} // namespace

void generateHistory(AppContext& app, int months, quint32 seed, Progress* progress) {
    Connection& db = app.db();
    QRandomGenerator random(seed ^ 0x5EEDu);
    // Keeps the order of ShownServices. Corrections go to the first service, so the list must not
    // be empty once a correction is drawn.
    std::vector<int> services;
    for (const TVidUslugi& s : app.state.ShownServices)
        services.push_back(s.IDUSL);
    const SelectionStatement everybody = buildSelection({}, false, app.state.ShownServices);
    // the demo office charges penalties: its late payers show them at every month's close
    db.execute(u"delete * from Rekvizity where Rekvizit=%1"_s.arg(
        SqlText::quoted(PenaltyRules::ChargeRequisite)));
    // The delete before it leaves exactly one row for this requisite, whether or not the database
    // had one.
    db.execute(u"insert into Rekvizity (Rekvizit, Soderzhanie) values (%1, \"да\")"_s.arg(
        SqlText::quoted(PenaltyRules::ChargeRequisite)));
    // Makes months + 1 rounds: with 12, twelve months are closed and the thirteenth is only
    // charged.
    for (int month = 0; month <= months; ++month) {
        const Period period = app.state.period();
        if (progress) {
            progress->setText(u"Месяц %1 из %2: %3"_s.arg(
                QString::number(month + 1), QString::number(months + 1), period.toText()));
            progress->processEvents();
        }
        // the month's readings came in by the 28th of the month before; the current month still
        // waits for a third of them
        demoReadings(db, period, seed, month == months ? 35 : 8);
        const std::vector<DocumentRow> rows = documentRows(db.query(everybody.ListSql));
        check(charge(app, {header(db, DocType::Charge, period.day(3), u"Начисление за месяц"_s),
                           rows, services}));
        if (month == months)
            break; // the current month: charged, nothing paid yet

        // a few fixed corrections of the water charge
        std::vector<CorrectionLine> corrections;
        for (const DocumentRow& row : rows) {
            // The draw comes first in the condition, so each row uses one, including the rows that
            // TIPZ then excludes.
            if (random.bounded(100) != 0 || row.TIPZ == u"isk")
                continue;
            CorrectionLine l;
            l.subscriber = row.IDC;
            l.account = row.LS;
            l.name = row.FIO;
            l.residents = row.KOL;
            l.kind = CorrectionKind::Amount;
            // Whole amounts from -60 to 40, so reductions are more frequent than additions.
            l.value = Money::fromInteger(qint64(random.bounded(101)) - 60);
            corrections.push_back(l);
        }
        if (!corrections.empty())
            check(correct(app, {header(db, DocType::Correction, period.day(10),
                                       u"Перерасчет по заявлениям"_s),
                                services.front(), corrections}));

        // payments in four documents of the month: first what each subscriber pays (his method
        // and his receipts' first number), then one document's lines at a time
        const auto charged = chargesOf(app, period.toText());
        // Rounds to hundredths: a charge of 10,25 at share 1.5 is 15.375 and becomes 15,38. Both
        // the receipt count and the payment lines use this function, so they agree on which
        // amounts are positive.
        const auto amountOf = [&](const DocumentRow& row, int service, double share) {
            return Money::fromDouble(
                std::round(charged.value(chargeKey(row.IDC, service)).toDouble() * share * 100) /
                100);
        };
        struct Paying {
            double share = 0; // 0: pays nothing this month
            int method = 0, firstReceipt = 0;
        };
        // Runs parallel to `rows`; an entry left untouched has share 0 and is passed over below.
        std::vector<Paying> paying(rows.size());
        int receipt = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const DocumentRow& row = rows[i];
            double share = 1.0;
            switch (habitOf(row.IDC, seed)) {
            case Habit::Never:
                continue;
            case Habit::Late:
                // A late payer skips rounds 0, 2, 4 and pays double in rounds 1, 3, 5. The double
                // is of the current month's charge, not of the debt.
                if (month % 2 == 0)
                    continue;
                share = 2.0;
                break;
            case Habit::Ahead:
                share = 1.5;
                break;
            case Habit::OnTime:
                break;
            }
            if (!std::any_of(services.begin(), services.end(), [&](int service) {
                    return charged.contains(chargeKey(row.IDC, service));
                }))
                continue;
            // Reserves a run of receipt numbers, one per positive amount: after a subscriber with
            // two services takes 1 and 2, the next starts at 3.
            paying[i] = {share, 1 + int(random.bounded(3)), receipt + 1};
            for (int service : services)
                if (amountOf(row, service, share).units() > 0)
                    ++receipt;
        }
        const int days[] = {5, 12, 19, 26};
        for (int b = 0; b < 4; ++b) {
            std::vector<PaymentLine> batch;
            for (size_t i = 0; i < rows.size(); ++i) {
                const DocumentRow& row = rows[i];
                // The remainder of the id picks the document, so subscriber 10 pays in the third
                // one, on the 19th.
                if (row.IDC % 4 != b || paying[i].share == 0)
                    continue;
                // Numbers come from the reserved run, so they do not depend on the order in which
                // the four documents are written.
                int number = paying[i].firstReceipt;
                for (int service : services) {
                    const Money amount = amountOf(row, service, paying[i].share);
                    if (amount.units() <= 0)
                        continue;
                    PaymentLine l;
                    l.subscriber = row.IDC;
                    l.account = row.LS;
                    l.name = row.FIO;
                    l.service = service;
                    l.amount = amount;
                    l.amountEntered = true;
                    l.method = paying[i].method;
                    l.receipt =
                        u"%1-%2"_s.arg(QString::number(period.month()), QString::number(number++));
                    batch.push_back(l);
                }
            }
            // header() is called only for a batch with lines, so no document number is requested
            // for an empty one.
            if (!batch.empty())
                check(pay(
                    app, {header(db, DocType::Payment, period.day(days[b]), u"Поступления кассы"_s),
                          batch}));
        }
        // Comes last, so that the month's payments are stored before its close.
        PenaltyAccrual::closeMonth(app, progress);
    }
}
