/*
 * Supplies the dated figures a penalty computation looks up by day or billing month, and keeps the
 * office's own additions to them in its database. The shipped tables are built once, and
 * withOffice() copies them and merges in the rows of KlStavki and Moratorii, so an edit shows up
 * the next time it is called. The lookups walk the tables in date order and depend on them staying
 * ascending. The functions that change data check their input, then delete, insert and write the
 * journal inside one transaction, so a throw on the way leaves commit() unreached.
 */
#include "penalties/penaltyrules.h"

#include "common/dates.h"
#include "common/money.h"
#include "db/catalog.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqltext.h"
#include "db/transaction.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace PenaltyRules {

namespace {

QDate d(int day, int month, int year) {
    return QDate(year, month, day);
}

// The rows of dueDays and keyRates must be written in ascending date order: the lookups rely on
// it, and withOffice() sorts the key rates again only when the office has a KlStavki table.
Rules shipped() {
    Rules r;
    // Жилищный кодекс, ст. 155 ч. 1: by the 10th of the next month; from the billing month of
    // March 2026 by the 15th (the amendment in force from 01.03.2026)
    r.dueDays = {{Period::beforeAll(), 10}, {Period(3, 2026), 15}};
    // the Bank of Russia key rate, from the decision in force on 01.01.2020
    const struct {
        QDate from;
        Rate rate;
    } rates[] = {
        {d(16, 12, 2019), 625},  {d(10, 2, 2020), 600},   {d(27, 4, 2020), 550},
        {d(22, 6, 2020), 450},   {d(27, 7, 2020), 425},   {d(22, 3, 2021), 450},
        {d(26, 4, 2021), 500},   {d(15, 6, 2021), 550},   {d(26, 7, 2021), 650},
        {d(13, 9, 2021), 675},   {d(25, 10, 2021), 750},  {d(20, 12, 2021), 850},
        {d(14, 2, 2022), 950},   {d(28, 2, 2022), 2000},  {d(11, 4, 2022), 1700},
        {d(4, 5, 2022), 1400},   {d(27, 5, 2022), 1100},  {d(14, 6, 2022), 950},
        {d(25, 7, 2022), 800},   {d(19, 9, 2022), 750},   {d(24, 7, 2023), 850},
        {d(15, 8, 2023), 1200},  {d(18, 9, 2023), 1300},  {d(30, 10, 2023), 1500},
        {d(18, 12, 2023), 1600}, {d(29, 7, 2024), 1800},  {d(16, 9, 2024), 1900},
        {d(28, 10, 2024), 2100}, {d(9, 6, 2025), 2000},   {d(28, 7, 2025), 1800},
        {d(15, 9, 2025), 1700},  {d(27, 10, 2025), 1650}, {d(22, 12, 2025), 1600},
        {d(16, 2, 2026), 1550},
    };
    for (const auto& k : rates)
        r.keyRates.push_back({k.from, k.rate, false});
    // not above the key rate of 27.02.2022 (9,5 %)
    r.caps = {{d(28, 2, 2022), d(31, 12, 2026), 950,
               u"постановления Правительства РФ № 474 от 26.03.2022, № 2382 от 29.12.2023, "
               u"№ 329 от 18.03.2025"_s}};
    // The empty third field of the first pause makes it cover debts of any age. The second is
    // limited to debts from before 01.04.2022, so the charge for March 2022 falls under it and the
    // one for April 2022 does not.
    r.pauses = {{d(6, 4, 2020),
                 d(31, 12, 2020),
                 {},
                 u"постановление Правительства РФ № 424 от 02.04.2020"_s,
                 false},
                {d(1, 4, 2022), d(1, 10, 2022), d(1, 4, 2022),
                 u"постановление Правительства РФ № 497 от 28.03.2022 (мораторий)"_s, false}};
    return r;
}

} // namespace

// Starts from the first row, so dueDays must not be empty, and lets the last row not later than
// the month win. February 2026 keeps day 10 and is due on 10.03.2026; March 2026 reaches the
// second row and is due on 15.04.2026.
QDate Rules::dueDate(Period month) const {
    int day = dueDays.front().day;
    for (const DueDay& due : dueDays)
        if (!(month < due.from))
            day = due.day;
    // The day is cut to the length of the next month, since QDate would be invalid otherwise: a
    // due day of 31 for a March charge would give 30 April.
    const Period next = month.next();
    return QDate(next.year(), next.month(), std::min(day, next.day(1).daysInMonth()));
}

// Keeps the last rate whose start is not after the day and stops at the first later one, which is
// right only for an ascending table. For 01.03.2020 it passes 625, takes 600 from 10.02.2020 and
// stops at 27.04.2020.
Rate Rules::keyRate(QDate day) const {
    Rate rate = 0;
    for (const KeyRate& k : keyRates) {
        if (day < k.from)
            break;
        rate = k.rate;
    }
    return rate;
}

// The first matching row wins, so overlapping caps would be decided by their order. A result of 0
// means there is no cap and must not be applied as a rate of zero.
Rate Rules::capOn(QDate day) const {
    for (const Cap& c : caps)
        if (c.from <= day && day <= c.to)
            return c.rate;
    return 0;
}

QDate Rules::lastKeyRate() const {
    return keyRates.empty() ? QDate() : keyRates.back().from;
}

// The day exactly two months on is still quiet: with the last rate from 16.02.2026 there is no
// warning for 16.04.2026, and there is one for 17.04.2026. An empty rate table gives no warning
// either.
QString unknownRateWarning(const Rules& rules, QDate day) {
    const QDate last = rules.lastKeyRate();
    if (!last.isValid() || day <= last.addMonths(2))
        return {};
    return u"Ключевая ставка известна по решение от %1: внесите решения Банка России после этой "
           u"даты (Настройки → Пени)"_s.arg(Dates::shortDate(last));
}

// Built on the first call and then shared by reference for the rest of the run, so callers who
// need changes take a copy, as withOffice() does.
const Rules& law() {
    static const Rules rules = shipped();
    return rules;
}

Rules withOffice(Connection& db) {
    Rules r = law();
    // The table exists only after the first office rate was set, so its absence is normal and
    // leaves the shipped rates as they are.
    if (db.catalog().columns(u"KlStavki"_s)) {
        const ResultSet rows = db.query(u"select DATA, STAVKA from KlStavki"_s);
        for (int i = 0; i < rows.rowCount; ++i) {
            const QDate from = rows.at(i, 0).toDate();
            if (!from.isValid())
                continue;
            // Money counts in ten-thousandths and Rate in hundredths, hence the division: 16,5 is
            // 165000 units and becomes 1650.
            const Rate rate = Rate(rows.at(i, 1).toMoney().units() / 100);
            // Dropping the row of the same date first keeps one rate per date. It also settles
            // duplicates inside KlStavki: the row read last stays.
            std::erase_if(r.keyRates, [&](const KeyRate& k) { return k.from == from; });
            r.keyRates.push_back({from, rate, true});
        }
        // The office's rows were appended at the end whatever their dates. Without the sort
        // keyRate() would stop too early and lastKeyRate() could return a date that is not the
        // latest.
        std::sort(r.keyRates.begin(), r.keyRates.end(),
                  [](const KeyRate& a, const KeyRate& b) { return a.from < b.from; });
    }
    if (db.catalog().columns(u"Moratorii"_s)) {
        const ResultSet rows = db.query(u"select NACH, KON, DOLG_DO, OSNOV from Moratorii"_s);
        for (int i = 0; i < rows.rowCount; ++i) {
            Pause p{rows.at(i, 0).toDate(), rows.at(i, 1).toDate(), rows.at(i, 2).toDate(),
                    rows.at(i, 3).toText(), true};
            // A row with a missing date or with its end before its start is passed over without an
            // error; a pause of a single day is kept.
            if (p.from.isValid() && p.to.isValid() && p.from <= p.to)
                r.pauses.push_back(p);
        }
    }
    return r;
}

// Accepts a point as well as a comma and both ends of the range, 0 and 100. The remainder test
// refuses what hundredths cannot hold: "7.75" is 77500 units and gives 775, while "7,755" would
// leave a remainder of 50 and gives -1.
Rate parseRate(const QString& text) {
    QString t = text.trimmed();
    t.replace(u'.', u',');
    const auto m = Money::parse(t);
    if (!m || *m < Money() || *m > Money::fromInteger(100) || m->units() % 100 != 0)
        return -1;
    return Rate(m->units() / 100);
}

QString rateProblem(const QString& text) {
    if (parseRate(text) >= 0)
        return {};
    return u"Ставка «%1» — не число процентов от 0 до 100. Введите ее, например, так: 16,5."_s.arg(
        text.trimmed());
}

// The reverse of parseRate(): 1650 becomes 165000 units and is printed as "16,5". Widening to
// qint64 comes before the multiplication so that it cannot overflow an int.
QString rateText(Rate rate) {
    return Money::fromUnits(qint64(rate) * 100).toText();
}

void setKeyRate(AppContext& app, QDate from, Rate rate) {
    Connection& db = app.db();
    if (!from.isValid() || from < QDate(2020, 1, 1))
        throw DbError(u"Дата ключевой ставки — не раньше 01.01.2020 (ставки с 2020 года программа "
                      u"знает сама)."_s);
    // The bounds are in hundredths of a percent, so 10000 is 100 %. The -1 that parseRate()
    // returns for bad text is refused here too.
    if (rate < 0 || rate > 10000)
        throw DbError(u"Ключевая ставка — число процентов от 0 до 100, например 16,5."_s);
    Transaction tx(db);
    // Must come before the delete, which would fail on a table that does not exist yet.
    Schema::makeOnFirstUse(db, u"KlStavki"_s);
    db.execute(u"delete * from KlStavki where DATA=%1"_s.arg(Dates::jetLiteral(from)));
    db.execute(u"insert into KlStavki (DATA, STAVKA) values (%1, %2)"_s.arg(
        Dates::jetLiteral(from), SqlText::singleQuoted(rateText(rate))));
    // Written before the commit, so a failure in the journal also keeps the new rate from being
    // committed.
    app.journal().HistZap(
        u"KlStavki"_s, u"Ключевая ставка с %1: %2 %"_s.arg(Dates::shortDate(from), rateText(rate)),
        0, 0);
    tx.commit();
}

namespace {
QString pauseText(const Pause& p) {
    QString t = u"с %1 по %2"_s.arg(Dates::shortDate(p.from), Dates::shortDate(p.to));
    if (p.debtsBefore.isValid())
        t += u" на долги, возникшие до %1"_s.arg(Dates::shortDate(p.debtsBefore));
    return t;
}
} // namespace

// The validity of both dates is tested first, because the comparison and the texts of the later
// messages need real dates. Equal dates pass and make a pause of one day.
void addPause(AppContext& app, const Pause& pause) {
    if (!pause.from.isValid() || !pause.to.isValid() || pause.from < QDate(2020, 1, 1))
        throw DbError(u"Пауза в начислении пени — с даты не раньше 01.01.2020 по дату не раньше "
                      u"первой."_s);
    if (pause.to < pause.from)
        throw DbError(u"Пауза кончается (%1) раньше, чем начинается (%2): проверьте даты."_s.arg(
            Dates::shortDate(pause.to), Dates::shortDate(pause.from)));
    if (pause.source.trimmed().isEmpty())
        throw DbError(u"Укажите основание паузы: например, постановление с его номером и датой."_s);
    Connection& db = app.db();
    Transaction tx(db);
    Schema::makeOnFirstUse(db, u"Moratorii"_s);
    // The first day serves as the key: a second pause from the same day replaces the first even
    // when its end or ground differs.
    db.execute(u"delete * from Moratorii where NACH=%1"_s.arg(Dates::jetLiteral(pause.from)));
    // Null in DOLG_DO stands for a pause without a limit on the age of debts; withOffice() reads
    // the column back into debtsBefore.
    db.execute(u"insert into Moratorii (NACH, KON, DOLG_DO, OSNOV) values (%1, %2, %3, %4)"_s.arg(
        Dates::jetLiteral(pause.from), Dates::jetLiteral(pause.to),
        pause.debtsBefore.isValid() ? Dates::jetLiteral(pause.debtsBefore) : u"Null"_s,
        SqlText::quoted(pause.source.trimmed())));
    app.journal().HistZap(
        u"Moratorii"_s,
        u"Пени не начисляются %1: %2"_s.arg(pauseText(pause), pause.source.trimmed()), 0, 0);
    tx.commit();
}

void removePause(AppContext& app, QDate from) {
    Connection& db = app.db();
    Transaction tx(db);
    // The order of the conditions matters: the delete runs only with a valid date and an existing
    // table, and its row count then tells whether there was such a pause. The shipped pauses are
    // not in this table, so they cannot match.
    if (!from.isValid() || !db.catalog().columns(u"Moratorii"_s) ||
        db.execute(u"delete * from Moratorii where NACH=%1"_s.arg(Dates::jetLiteral(from))) == 0)
        throw DbError(
            u"Паузы, добавленной администратором с %1, нет (паузы закона не удаляются)."_s.arg(
                Dates::shortDate(from)));
    app.journal().HistZap(u"Moratorii"_s,
                          u"Пауза в начислении пени с %1 удалена"_s.arg(Dates::shortDate(from)), 0,
                          0);
    tx.commit();
}

// Penalties are off by default: a missing requisite, an empty one or any word other than «да»
// gives false. Case and outer spaces do not matter.
bool officeCharges(Connection& db) {
    const ResultSet r = db.query(u"select Soderzhanie from Rekvizity where Rekvizit=%1"_s.arg(
        SqlText::quoted(ChargeRequisite)));
    return r.rowCount > 0 && r.at(0, 0).toText().trimmed().compare(u"да", Qt::CaseInsensitive) == 0;
}

// The default is the opposite of officeCharges(): a missing or empty requisite gives true, and
// «нет» is the one value that leaves the penalties out.
bool penaltiesInCode(Connection& db) {
    const ResultSet r = db.query(u"select Soderzhanie from Rekvizity where Rekvizit=%1"_s.arg(
        SqlText::quoted(CodeRequisite)));
    return r.rowCount == 0 ||
           r.at(0, 0).toText().trimmed().compare(u"нет", Qt::CaseInsensitive) != 0;
}

QString requisiteProblem(const QString& name, const QString& value) {
    if (name.trimmed() == ChargeRequisite)
        return chargeRequisiteProblem(value);
    if (name.trimmed() != CodeRequisite)
        return {};
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == u"да" || v == u"нет")
        return {};
    return u"«%1»: «%2» — напишите «да» (QR-код квитанции включает пени) или «нет»."_s.arg(
        CodeRequisite, value.trimmed());
}

QString chargeRequisiteProblem(const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == u"да" || v == u"нет")
        return {};
    return u"«%1»: «%2» — напишите «да» (начислять пени) или «нет»."_s.arg(ChargeRequisite,
                                                                           value.trimmed());
}

// One row is enough to read, since exempt() deletes the subscriber's earlier row before it
// inserts. Without the table nobody has been exempted yet.
std::optional<Exemption> exemptionOf(Connection& db, int clientId) {
    if (!db.catalog().columns(u"PeniOtkl"_s))
        return std::nullopt;
    const ResultSet r =
        db.query(u"select DATA, OSNOV from PeniOtkl where CLIENT=%1"_s.arg(clientId));
    if (r.rowCount == 0)
        return std::nullopt;
    return Exemption{clientId, r.at(0, 0).toDate(), r.at(0, 1).toText()};
}

std::vector<Exemption> exemptions(Connection& db) {
    std::vector<Exemption> out;
    if (!db.catalog().columns(u"PeniOtkl"_s))
        return out;
    const ResultSet r = db.query(u"select CLIENT, DATA, OSNOV from PeniOtkl order by CLIENT"_s);
    for (int i = 0; i < r.rowCount; ++i)
        out.push_back({int(r.at(i, 0).toInteger()), r.at(i, 1).toDate(), r.at(i, 2).toText()});
    return out;
}

void exempt(AppContext& app, int clientId, const QString& reason) {
    if (reason.trimmed().isEmpty())
        throw DbError(u"Укажите основание: например, решение суда с его номером и датой."_s);
    Connection& db = app.db();
    Transaction tx(db);
    // Checked inside the transaction and before the table is made, so an unknown id neither
    // creates PeniOtkl nor leaves an exemption without a subscriber.
    if (db.query(u"select IDC from Client where IDC=%1"_s.arg(clientId)).rowCount == 0)
        throw DbError(u"Абонента с кодом %1 нет в базе."_s.arg(clientId));
    Schema::makeOnFirstUse(db, u"PeniOtkl"_s);
    // Exempting a subscriber again replaces his row, so the ground, the date and the user become
    // those of the latest call.
    db.execute(u"delete * from PeniOtkl where CLIENT=%1"_s.arg(clientId));
    db.execute(u"insert into PeniOtkl (CLIENT, DATA, OSNOV, USR) values (%1, %2, %3, %4)"_s.arg(
        QString::number(clientId), Dates::jetLiteral(QDate::currentDate()),
        SqlText::quoted(reason.trimmed()), QString::number(app.CurrentUserId)));
    app.journal().HistZap(u"PeniOtkl"_s, u"Пени не начисляются: "_s + reason.trimmed(), clientId,
                          0);
    tx.commit();
}

void unexempt(AppContext& app, int clientId) {
    Connection& db = app.db();
    Transaction tx(db);
    // The delete doubles as the check: zero rows removed means he was not exempted, and the throw
    // comes before a journal line is written.
    if (!db.catalog().columns(u"PeniOtkl"_s) ||
        db.execute(u"delete * from PeniOtkl where CLIENT=%1"_s.arg(clientId)) == 0)
        throw DbError(u"Абонент с кодом %1 не освобожден от пени."_s.arg(clientId));
    app.journal().HistZap(u"PeniOtkl"_s, u"Пени начисляются снова"_s, clientId, 0);
    tx.commit();
}

} // namespace PenaltyRules
