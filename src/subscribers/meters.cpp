/*
 * Keeps the meters of clients, their readings and the norms per service, and works out from them
 * the volume a client is billed for in a month. A reading passes through check(), which refuses it
 * or flags it, and is then stored with the month it counts in. MonthQuantities reads a service's
 * meters, readings and earlier unread months once, and of() turns them into a quantity by reading,
 * average or norm. The reading day and the office periods decide the month in both paths. Changes
 * run in a transaction, are journalled, and the meter and reading changes are announced after the
 * commit.
 */
#include "subscribers/meters.h"

#include "common/dates.h"
#include "common/filelines.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqltext.h"
#include "db/statementtemplate.h"
#include "db/transaction.h"
#include "subscribers/clients.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace Meters {

namespace {

// Used when the reading day is not set in Rekvizity or is not a number from 1 to 28.
constexpr int DefaultDay = 25;
// A month's consumption beyond this many times the meter's usual one is flagged.
constexpr int UnusualTimes = 5;

// Columns are found by name because the callers select *, so a query passed here has to contain
// every column named below. A state text other than RemovedState makes the meter a working one.
Meter meterOf(const ResultSet& r, int i) {
    const auto col = [&](const char16_t* name) { return r.at(i, r.columnIndex(name)); };
    Meter m;
    m.id = int(col(u"IDPU").toInteger());
    m.client = int(col(u"CLIENT").toInteger());
    m.service = int(col(u"USLUGA").toInteger());
    m.number = col(u"NOMER").toText();
    m.place = col(u"MESTO").toText();
    m.installed = col(u"DATA_UST").toDate();
    m.initial = col(u"POK_UST").toMoney();
    m.verifyBy = col(u"DATA_POV").toDate();
    m.removed = col(u"SOST").toText() == RemovedState;
    m.removedOn = col(u"DATA_SN").toDate();
    return m;
}

// An invalid date becomes the bare SQL word Null, so the result goes into a statement without
// quotes of its own. This is how an absent verification or removal date is stored.
QString dateValue(QDate d) {
    return d.isValid() ? Dates::jetLiteral(d) : u"Null"_s;
}

QString meterText(const QString& number, int service) {
    return u"счетчик № %1 (услуга %2)"_s.arg(number, QString::number(service));
}
QString meterText(const Meter& m) {
    return meterText(m.number, m.service);
}

// A quotient of amounts in ten-thousandths, rounded half away from zero.
qint64 divided(qint64 units, qint64 by) {
    // Adding half the divisor before the integer division does the rounding, on the absolute value
    // so that negatives mirror positives: 25 by 10 gives (50 + 10) / 20 = 3, and -25 gives -3. The
    // divisor must be positive.
    const qint64 q = (2 * std::abs(units) + by) / (2 * by);
    return units < 0 ? -q : q;
}

// The usual monthly consumption between the first and the last point (month, value) of a meter
// in the twelve months before a month, when they span three months at least; to the thousandth,
// as a meter counts (litres).
using MonthPoint = std::pair<Period, Money>;
std::optional<Money> usualBetween(const std::optional<MonthPoint>& first,
                                  const std::optional<MonthPoint>& last) {
    // With under three months between the points there is no usual consumption, and callers have
    // to handle the empty result: check() then raises no flag, and of() goes by the norm.
    if (!first || !last || last->first.monthsFrom(first->first) < 3)
        return std::nullopt;
    // one division, to the thousandth (ten ten-thousandths)
    const qint64 thousandths =
        divided((last->second - first->second).units(), last->first.monthsFrom(first->first) * 10);
    // Example: 10.0000 used over 3 months is 100000 units, divided by 30 gives 3333 thousandths,
    // and times ten is 33330 units, or 3.333. Dividing once avoids rounding an already rounded
    // figure.
    return Money::fromUnits(thousandths * 10);
}

// The month itself is excluded and the same month a year earlier is included: for June the window
// runs from last June to May.
bool inTwelveBefore(Period p, Period before) {
    return p < before && before.monthsFrom(p) <= 12;
}

// The usual monthly consumption of a meter before a month: over its readings (and its
// installation) counted in the twelve months before.
std::optional<Money> usualMonthly(const Meter& m, const std::vector<Reading>& readings,
                                  Period before, int day) {
    // The points must arrive in date order, because the first one inside the window is kept and
    // the last one is overwritten by each later point. The installation therefore goes before the
    // readings, and the readings are expected as readingsOf() sorts them.
    std::optional<MonthPoint> first, last;
    const auto take = [&](const MonthPoint& p) {
        if (!inTwelveBefore(p.first, before))
            return;
        if (!first)
            first = p;
        last = p;
    };
    take({monthOf(m.installed, day), m.initial});
    for (const Reading& r : readings)
        take({r.month, r.value});
    return usualBetween(first, last);
}

// A reading stored, as the card, the readings window and a file store it.
StatementTemplate insertReading() {
    return StatementTemplate(
        u"insert into Pokazaniya (IDPK, PRIBOR, DATA, POKAZ, PERIOD, ISTOCHNIK, USR) values "
        u"(%1, %2, \"%3\", \"%4\", \"%5\", \"%6\", %7)"_s);
}

// Returns an empty text when the date is acceptable, and today still is. Both check() and the file
// import use it, the import so that it can name the date field in its refusal.
QString futureProblem(QDate day) {
    if (day <= QDate::currentDate())
        return {};
    return u"показание от %1 — дата позже сегодняшней (%2); проверьте год"_s.arg(
        Dates::shortDate(day), Dates::shortDate(QDate::currentDate()));
}

} // namespace

void ensureTables(Connection& db) {
    Schema::makeOnFirstUse(db, u"Pribory"_s);
    Schema::makeOnFirstUse(db, u"Pokazaniya"_s);
}

QString stateText(const Meter& m, QDate today) {
    if (m.removed)
        return u"снят %1"_s.arg(Dates::shortDate(m.removedOn));
    // The day named as the verification date still counts as valid; the meter is overdue from the
    // day after. A meter without such a date is shown as working.
    return m.verifyBy.isValid() && m.verifyBy < today ? u"поверка истекла"_s : Working;
}

int readingDay(Connection& db) {
    const ResultSet r = db.query(u"select Soderzhanie from Rekvizity where Rekvizit=%1"_s.arg(
        SqlText::quoted(DayRequisite)));
    if (r.rowCount == 0)
        return DefaultDay;
    bool ok = false;
    const int day = r.at(0, 0).toText().trimmed().toInt(&ok);
    // The upper limit of 28 keeps the day present in every month, February included. Text that is
    // not a number, or is outside the range, silently falls back to DefaultDay;
    // readingDayProblem() applies the same range to explain it to the user.
    return ok && day >= 1 && day <= 28 ? day : DefaultDay;
}

QString readingDayProblem(const QString& value) {
    // An empty value is no problem, since readingDay() then uses its default.
    if (value.trimmed().isEmpty())
        return {};
    bool ok = false;
    const int day = value.trimmed().toInt(&ok);
    if (ok && day >= 1 && day <= 28)
        return {};
    return u"«%1» — не день месяца от 1 до 28: показания, принятые после этого дня, идут в "
           u"следующий месяц."_s.arg(value.trimmed());
}

Period monthOf(QDate day, int readingDay) {
    const Period own(day.month(), day.year());
    // The reading day itself still belongs to its own month: with day 25, a reading of 25 January
    // counts in January and one of 26 January in February. In December next() carries it into the
    // following year.
    return day.day() > readingDay ? own.next() : own;
}

// A reading whose own month is already closed is counted in the current period, so that it is
// still billed. Months before the office's first period keep their own month, as do the current
// and later ones. If periods.current is set, periods.first must be set too, because it is
// dereferenced without a test.
Period countedMonth(QDate day, int readingDay, const OfficePeriods& periods) {
    const Period own = monthOf(day, readingDay);
    // the office's closed months: from its first period up to the current one
    const bool closed = periods.current && own < *periods.current && !(own < *periods.first);
    return closed ? *periods.current : own;
}

Period countedMonth(Connection& db, QDate day, int readingDay) {
    return countedMonth(day, readingDay, officePeriods(db));
}

std::vector<Meter> ofClient(Connection& db, int clientId) {
    std::vector<Meter> out;
    // The table is made on first use, so a database where no meter was ever saved may lack it.
    // That reads as having no meters, not as an error.
    if (!db.catalog().columns(u"Pribory"_s))
        return out;
    const ResultSet r = db.query(
        u"select * from Pribory where CLIENT=%1 order by USLUGA, NOMER, IDPU"_s.arg(clientId));
    for (int i = 0; i < r.rowCount; ++i)
        out.push_back(meterOf(r, i));
    return out;
}

// For callers that ran their own query over the meters table. The row must carry the columns
// meterOf() looks up; a row number out of range gives an empty result.
std::optional<Meter> byRow(const ResultSet& r, int row) {
    if (row < 0 || row >= r.rowCount)
        return std::nullopt;
    return meterOf(r, row);
}

std::optional<Meter> byId(Connection& db, int meterId) {
    if (!db.catalog().columns(u"Pribory"_s))
        return std::nullopt;
    const ResultSet r = db.query(u"select * from Pribory where IDPU=%1"_s.arg(meterId));
    if (r.rowCount == 0)
        return std::nullopt;
    return meterOf(r, 0);
}

std::vector<Reading> readingsOf(Connection& db, int meterId) {
    std::vector<Reading> out;
    if (!db.catalog().columns(u"Pokazaniya"_s))
        return out;
    // The order is part of the contract: check() and usualMonthly() walk the readings from oldest
    // to newest, and the id settles the order of readings taken on the same day.
    const ResultSet r = db.query(
        u"select IDPK, PRIBOR, DATA, POKAZ, PERIOD, ISTOCHNIK from Pokazaniya where PRIBOR=%1 "
        u"order by DATA, IDPK"_s.arg(meterId));
    for (int i = 0; i < r.rowCount; ++i)
        out.push_back({int(r.at(i, 0).toInteger()), int(r.at(i, 1).toInteger()),
                       r.at(i, 2).toDate(), r.at(i, 3).toMoney(),
                       Period::parse(r.at(i, 4).toText()).value_or(Period()), r.at(i, 5).toText()});
    return out;
}

// Stores a new meter when its id is 0 and otherwise updates the existing one, returning the id in
// both cases. The field checks come before the transaction, the checks that need the database
// inside it, and each failure throws before the commit.
int save(AppContext& app, const Meter& m) {
    Connection& db = app.db();
    const QString number = m.number.trimmed();
    if (number.isEmpty())
        throw DbError(u"Укажите номер счетчика (он написан на самом счетчике)."_s);
    if (m.initial < Money())
        throw DbError(u"Показание при установке не может быть отрицательным."_s);
    if (!m.installed.isValid())
        throw DbError(u"Укажите дату установки счетчика."_s);
    if (m.verifyBy.isValid() && m.verifyBy < m.installed)
        throw DbError(u"Дата следующей поверки (%1) раньше даты установки (%2)."_s.arg(
            Dates::shortDate(m.verifyBy), Dates::shortDate(m.installed)));
    Transaction tx(db);
    if (db.query(u"select IDC from Client where IDC=%1"_s.arg(m.client)).rowCount == 0)
        throw DbError(u"Абонента с кодом %1 нет в базе."_s.arg(m.client));
    if (db.query(u"select IDUSL from Uslugi where IDUSL=%1"_s.arg(m.service)).rowCount == 0)
        throw DbError(u"Услуги с номером %1 нет в справочнике услуг."_s.arg(m.service));
    ensureTables(db);
    // A number has to be unique among the working meters of one client and service, ignoring
    // letter case. The meter's own row is passed over by its id, so saving it unchanged works, and
    // a removed meter does not block its number from being used again.
    for (const Meter& other : ofClient(db, m.client))
        if (other.id != m.id && other.service == m.service && !other.removed &&
            other.number.compare(number, Qt::CaseInsensitive) == 0)
            throw DbError(
                u"У абонента уже есть работающий счетчик № %1 этой услуги."_s.arg(number));
    int id = m.id;
    // The order matches the columns from NOMER to DATA_SN in the insert below, where this text
    // fills one placeholder. The many-argument arg() replaces the placeholders in a single pass,
    // so a percent sign with a digit inside a number or place is not taken for another
    // placeholder.
    const QString values = u"%1, %2, %3, %4, %5, %6, %7"_s.arg(
        SqlText::quoted(number), SqlText::quoted(m.place.trimmed()), dateValue(m.installed),
        SqlText::quoted(m.initial.toText()), dateValue(m.verifyBy),
        SqlText::quoted(m.removed ? RemovedState : Working), dateValue(m.removedOn));
    if (id == 0) {
        // Ids are counted on from the largest one by hand, so the query and the insert must stay
        // in the same transaction.
        id = int(db.query(u"select max(IDPU) from Pribory"_s).at(0, 0).toInteger()) + 1;
        db.execute(u"insert into Pribory (IDPU, CLIENT, USLUGA, NOMER, MESTO, DATA_UST, POK_UST, "
                   u"DATA_POV, SOST, DATA_SN, USR) values (%1, %2, %3, %4, %5)"_s.arg(
                       QString::number(id), QString::number(m.client), QString::number(m.service),
                       values, QString::number(app.CurrentUserId)));
        app.journal().HistZap(u"Pribory"_s, u"Установлен "_s + meterText(number, m.service),
                              m.client, 0);
    } else {
        // The client is part of the condition: an id that belongs to another client, or to nobody,
        // updates no row, and the zero count is turned into an error.
        if (db.execute(
                u"update Pribory set NOMER=%1, MESTO=%2, DATA_UST=%3, POK_UST=%4, "
                u"DATA_POV=%5, SOST=%6, DATA_SN=%7, USR=%8 where IDPU=%9 and CLIENT=%10"_s.arg(
                    SqlText::quoted(number), SqlText::quoted(m.place.trimmed()),
                    dateValue(m.installed), SqlText::quoted(m.initial.toText()),
                    dateValue(m.verifyBy), SqlText::quoted(m.removed ? RemovedState : Working),
                    dateValue(m.removedOn), QString::number(app.CurrentUserId), QString::number(id),
                    QString::number(m.client))) == 0)
            throw DbError(u"Счетчика с кодом %1 у абонента нет."_s.arg(id));
        app.journal().HistZap(u"Pribory"_s, u"Изменен "_s + meterText(number, m.service), m.client,
                              0);
    }
    tx.commit();
    // Announced after the commit, so whoever reloads in response finds the stored state, and a
    // save that threw announces nothing.
    app.changes.announceSubscribers(m.client);
    return id;
}

// Marks the meter as removed and keeps its row, since its earlier readings remain in use for
// billing. A meter can be removed once, and on its installation day at the earliest; the check
// against m->installed needs the row loaded first.
void remove(AppContext& app, int meterId, QDate day) {
    Connection& db = app.db();
    Transaction tx(db);
    const auto m = byId(db, meterId);
    if (!m)
        throw DbError(u"Счетчика с кодом %1 нет."_s.arg(meterId));
    if (m->removed)
        throw DbError(
            u"Счетчик № %1 уже снят %2."_s.arg(m->number, Dates::shortDate(m->removedOn)));
    if (!day.isValid() || day < m->installed)
        throw DbError(u"Дата снятия счетчика — не раньше его установки (%1)."_s.arg(
            Dates::shortDate(m->installed)));
    db.execute(u"update Pribory set SOST=%1, DATA_SN=%2, USR=%3 where IDPU=%4"_s.arg(
        SqlText::quoted(RemovedState), Dates::jetLiteral(day), QString::number(app.CurrentUserId),
        QString::number(meterId)));
    app.journal().HistZap(u"Pribory"_s, u"Снят %1 с %2"_s.arg(meterText(*m), Dates::shortDate(day)),
                          m->client, 0);
    tx.commit();
    app.changes.announceSubscribers(m->client);
}

// Reads the office settings on each call. Code that checks many readings should load them once and
// use the other overload, as importFile() does.
Verdict check(Connection& db, const Meter& m, const std::vector<Reading>& readings, QDate day,
              Money value) {
    return check(m, readings, day, value, readingDay(db), officePeriods(db));
}

// Touches no database, so the caller supplies everything, with the readings sorted by date. A
// non-empty refusal means the reading must not be stored; a flag is a warning that does not
// prevent storing. The consumption is set once the refusals have been passed.
Verdict check(const Meter& m, const std::vector<Reading>& readings, QDate day, Money value,
              int officeDay, const OfficePeriods& periods) {
    Verdict v;
    if (v.refusal = futureProblem(day); !v.refusal.isEmpty())
        return v;
    // A removed meter still accepts readings dated up to and including its removal day, which
    // allows the closing one to be entered late. If the removal date is unknown, every reading is
    // refused.
    if (m.removed && (!m.removedOn.isValid() || day > m.removedOn)) {
        v.refusal = u"счетчик № %1 снят %2"_s.arg(m.number, Dates::shortDate(m.removedOn));
        return v;
    }
    if (day < m.installed) {
        v.refusal = u"показание от %1 раньше установки счетчика № %2 (%3)"_s.arg(
            Dates::shortDate(day), m.number, Dates::shortDate(m.installed));
        return v;
    }
    // The starting point is the installation value, so the first reading is measured against it.
    // The loop moves it to the newest reading up to the given day and refuses as soon as a later
    // one turns up, which means readings can be added at the end of the history but not inserted
    // into it.
    Money last = m.initial;
    QDate lastDay = m.installed;
    for (const Reading& r : readings)
        if (r.date <= day) {
            last = r.value;
            lastDay = r.date;
        } else {
            v.refusal = u"у счетчика № %1 уже есть показание от %2, позже этого"_s.arg(
                m.number, Dates::shortDate(r.date));
            return v;
        }
    if (value < last) {
        // a meter never runs backwards: a replaced one is a new meter
        v.refusal = u"показание %1 меньше прежнего %2 от %3 (счетчик № %4). Если счетчик "
                    u"заменен, снимите старый и установите новый"_s.arg(
                        value.toText(), last.toText(), Dates::shortDate(lastDay), m.number);
        return v;
    }
    v.consumption = value - last;
    const Period month = countedMonth(day, officeDay, periods);
    // The loop above has refused any reading later than this one, so the back of the list is the
    // previous reading here.
    const Period lastMonth =
        readings.empty() ? monthOf(m.installed, officeDay) : readings.back().month;
    // Two readings can count in the same month, which gives a distance of 0; at least 1 keeps the
    // division below valid.
    const int months = std::max(1, month.monthsFrom(lastMonth));
    // A usual consumption of zero is left out, since any use at all would exceed five times zero.
    if (const auto usual = usualMonthly(m, readings, month, officeDay); usual && *usual > Money()) {
        const Money perMonth = Money::fromUnits(v.consumption.units() / months);
        // Example: the usual is 3.000 and 40.000 was used over 2 months. That is 20.000 a month,
        // above 5 × 3.000 = 15.000, so it is flagged, and the text says 6 times because the
        // division drops the fraction.
        if (perMonth.units() > usual->units() * UnusualTimes)
            v.flag = u"расход %1 в месяц — в %2 раз больше обычного (%3)"_s.arg(
                perMonth.toText(),
                QString::number(perMonth.units() / std::max<qint64>(1, usual->units())),
                Money::fromUnits(usual->units() / 10 * 10).toText());
    }
    return v;
}

Verdict addReading(AppContext& app, int meterId, QDate day, Money value, const QString& source) {
    Connection& db = app.db();
    Transaction tx(db);
    const auto m = byId(db, meterId);
    if (!m)
        throw DbError(u"Счетчика с кодом %1 нет."_s.arg(meterId));
    // The day and periods are read once and used for both the check and the stored month, so the
    // two cannot disagree about where the reading counts.
    const int officeDay = readingDay(db);
    const OfficePeriods periods = officePeriods(db);
    const Verdict v = check(*m, readingsOf(db, meterId), day, value, officeDay, periods);
    if (!v.refusal.isEmpty())
        throw DbError(u"Показание не принято: %1."_s.arg(v.refusal));
    // The check can run before the tables exist, because readingsOf() returns an empty list then.
    // The id query below cannot, so the tables are made first.
    ensureTables(db);
    const qint64 id = db.query(u"select max(IDPK) from Pokazaniya"_s).at(0, 0).toInteger() + 1;
    db.execute(insertReading(),
               {id, meterId, day, value, countedMonth(day, officeDay, periods).toText(), source,
                app.CurrentUserId});
    app.journal().HistZap(u"Pokazaniya"_s,
                          u"Показание %1 от %2 (%3), %4"_s.arg(
                              value.toText(), Dates::shortDate(day), meterText(*m), source),
                          m->client, 0);
    tx.commit();
    app.changes.announceReadings(m->client);
    // The refusal is empty by now; the verdict is returned for its consumption and its possible
    // flag, which the caller can show.
    return v;
}

std::optional<Money> normOn(Connection& db, int service, Period month) {
    if (!db.catalog().columns(u"Normativy"_s))
        return std::nullopt;
    // The newest norm dated on or before the first of the month applies, taken from the top of the
    // descending order. A norm set from 15 March therefore does not affect March and is first used
    // for April.
    const ResultSet r = db.query(
        u"select NORMA from Normativy where USLUGA=%1 and DATA<=%2 order by DATA desc"_s.arg(
            QString::number(service), Dates::jetLiteral(month.day(1))));
    if (r.rowCount == 0)
        return std::nullopt;
    return r.at(0, 0).toMoney();
}

void setNorm(AppContext& app, int service, QDate from, Money norm) {
    Connection& db = app.db();
    if (norm < Money())
        throw DbError(u"Норматив не может быть отрицательным."_s);
    if (!from.isValid())
        throw DbError(u"Укажите дату, с которой действует норматив."_s);
    Transaction tx(db);
    if (db.query(u"select IDUSL from Uslugi where IDUSL=%1"_s.arg(service)).rowCount == 0)
        throw DbError(u"Услуги с номером %1 нет в справочнике услуг."_s.arg(service));
    Schema::makeOnFirstUse(db, u"Normativy"_s);
    // Deleting first makes a second norm for the same service and date replace the earlier one.
    // Norms with other dates stay, so months already covered by them keep their figure.
    db.execute(u"delete * from Normativy where USLUGA=%1 and DATA=%2"_s.arg(
        QString::number(service), Dates::jetLiteral(from)));
    db.execute(u"insert into Normativy (USLUGA, DATA, NORMA) values (%1, %2, %3)"_s.arg(
        QString::number(service), Dates::jetLiteral(from), SqlText::quoted(norm.toText())));
    app.journal().HistZap(u"Normativy"_s,
                          u"Норматив услуги %1 с %2: %3 на человека в месяц"_s.arg(
                              QString::number(service), Dates::shortDate(from), norm.toText()),
                          0, 0);
    tx.commit();
}

std::vector<Norm> norms(Connection& db) {
    std::vector<Norm> out;
    if (!db.catalog().columns(u"Normativy"_s))
        return out;
    const ResultSet r =
        db.query(u"select USLUGA, DATA, NORMA from Normativy order by USLUGA, DATA"_s);
    for (int i = 0; i < r.rowCount; ++i)
        out.push_back({int(r.at(i, 0).toInteger()), r.at(i, 1).toDate(), r.at(i, 2).toMoney()});
    return out;
}

// Every service has a table of its own, with its number in the name: service 3 uses NachislSch3.
QString usedTable(int service) {
    return u"NachislSch"_s + QString::number(service);
}

void ensureUsedTable(Connection& db, int service) {
    Schema::makeOnFirstUse(db, usedTable(service));
}

// Removes what a document recorded for a service in both tables. Either table may not have been
// made yet, so each is looked up first. The averaged table is shared between services, which is
// why its condition names the service as well.
void forgetUsed(Connection& db, int service, int docId) {
    if (db.catalog().columns(usedTable(service)))
        db.execute(
            u"delete * from %1 where DOK=%2"_s.arg(usedTable(service), QString::number(docId)));
    if (db.catalog().columns(AveragedTable))
        db.execute(u"delete * from %1 where USLUGA=%2 and DOK=%3"_s.arg(
            AveragedTable, QString::number(service), QString::number(docId)));
}

void ensureAveragedTable(Connection& db) {
    Schema::makeOnFirstUse(db, AveragedTable);
}

void forgetSettled(Connection& db, int correctionDocId) {
    // KORDOK holds the correction document that settled an averaged month, and 0 means unsettled.
    // Clearing it lets a later MonthQuantities offer those months for settlement again.
    if (db.catalog().columns(AveragedTable))
        db.execute(u"update %1 set KORDOK=0 where KORDOK=%2"_s.arg(
            AveragedTable, QString::number(correctionDocId)));
}

QString sourceText(Source s) {
    switch (s) {
    case Source::Reading:
        return u"показания"_s;
    case Source::Average:
        return u"среднее"_s;
    case Source::Norm:
        break;
    }
    return u"норматив"_s;
}

// The inverse of sourceText(), built on it so that the two cannot drift apart. Other text gives an
// empty result; spaces around it are ignored.
std::optional<Source> sourceOf(const QString& text) {
    for (Source s : {Source::Reading, Source::Average, Source::Norm})
        if (text.trimmed() == sourceText(s))
            return s;
    return std::nullopt;
}

QString billedBy(Source s) {
    switch (s) {
    case Source::Reading:
        return u"по показаниям"_s;
    case Source::Average:
        return u"по среднему"_s;
    case Source::Norm:
        break;
    }
    return u"по нормативу"_s;
}

Source weaker(Source a, Source b) {
    // Rests on the order of the enumerators in Source: the later one wins, so reordering them
    // would change the result.
    return std::max(a, b);
}

// Combines a source already named with one read from storage. Unrecognised stored text leaves the
// named one as it is, and if the named one is not recognised, the stored one is used alone. For
// example, readings combined with the average give the average.
QString weakerSource(const QString& named, const QString& stored) {
    const auto before = sourceOf(named), source = sourceOf(stored);
    if (!source)
        return named;
    return sourceText(before ? weaker(*before, *source) : *source);
}

Consumption consumption(Connection& db, int client, int service, Period month, qint64 residents) {
    // Loads the data of one client for a single answer. For many clients of a service it is
    // cheaper to build one MonthQuantities without a client and call of() for each.
    return MonthQuantities(db, service, month, client).of(client, residents);
}

// Gathers in a few ordered passes what of() needs, so that of() runs no queries. A missing table
// ends the loading early and leaves the remaining maps empty, which of() reads as no meters, no
// readings or no unread months. The given month, day and norm stay fixed for the life of the
// object.
MonthQuantities::MonthQuantities(Connection& db, int service, Period month,
                                 std::optional<int> client)
    : m_month(month), m_day(readingDay(db)), m_norm(normOn(db, service, month)) {
    if (!db.catalog().columns(u"Pribory"_s))
        return;
    const QString only = client ? u" and CLIENT=%1"_s.arg(*client) : QString();
    // the service's meters, streamed
    bool any = false;
    {
        auto meters = db.openReader(
            u"select * from Pribory where USLUGA=%1%2 order by CLIENT, NOMER, IDPU"_s.arg(
                QString::number(service), only));
        ResultSet rows;
        for (bool more = true; more;) {
            rows.clearRows();
            // Rows arrive in portions of up to 5000, and the last portion may hold rows too, so it
            // is processed before the loop ends.
            more = meters->read(rows, 5000);
            for (int i = 0; i < rows.rowCount; ++i) {
                const Meter m = meterOf(rows, i);
                m_meters[m.client].push_back(m);
                any = true;
            }
        }
    }
    if (!any || !db.catalog().columns(u"Pokazaniya"_s))
        return;
    // every reading of the service's meters once, in meter order; of each only what the month
    // needs is kept
    const Period windowStart = [&] {
        Period p = month;
        for (int k = 0; k < 12; ++k)
            p = p.prev();
        return p;
    }();
    auto reader = db.openReader(
        u"select Pokazaniya.PRIBOR, Pokazaniya.POKAZ, Pokazaniya.PERIOD from Pokazaniya inner join "
        u"Pribory on Pokazaniya.PRIBOR=Pribory.IDPU where Pribory.USLUGA=%1%2 order by "
        u"Pokazaniya.PRIBOR, Pokazaniya.DATA, Pokazaniya.IDPK"_s.arg(
            QString::number(service),
            client ? u" and Pribory.CLIENT=%1"_s.arg(*client) : QString()));
    ResultSet chunk;
    bool more = true;
    while (more) {
        chunk.clearRows();
        more = reader->read(chunk, 5000);
        for (int i = 0; i < chunk.rowCount; ++i) {
            const Period counted = Period::parse(chunk.at(i, 2).toText()).value_or(Period());
            // Readings counted in later months are ignored, so a past month can be worked out
            // again without them.
            if (month < counted)
                continue;
            Track& track = m_tracks[int(chunk.at(i, 0).toInteger())];
            const Point point{counted, chunk.at(i, 1).toMoney()};
            if (counted == month) {
                // With several readings in the month the latest by date remains, because the rows
                // come in date order.
                track.now = point.value;
                continue;
            }
            // The last reading before the month is kept however old it is, since consumption is
            // measured from it. The first one is kept from within the window and serves only the
            // average.
            track.last = point;
            if (!track.first && !(counted < windowStart))
                track.first = point;
        }
    }
    // the months before that the meters were billed without a reading (by the average or the norm)
    if (!db.catalog().columns(AveragedTable))
        return;
    // of three years, so a reading after a long silence still settles the months it covers
    QStringList months;
    Period averagedStart = month;
    for (int k = 0; k < 36; ++k)
        averagedStart = averagedStart.prev();
    // Periods are stored as text, so the months are listed one by one instead of being compared as
    // a range. The list holds the 36 months before this one and not the month itself.
    for (Period p = averagedStart; p < month; p = p.next())
        months << SqlText::quoted(p.toText());
    auto averaged = db.openReader(
        u"select PRIBOR, PERIOD, OBJEM, KORDOK from %1 where USLUGA=%2%3 and PERIOD in (%4)"_s.arg(
            AveragedTable, QString::number(service), only, months.join(u", "_s)));
    ResultSet rows;
    more = true;
    while (more) {
        rows.clearRows();
        more = averaged->read(rows, 5000);
        for (int i = 0; i < rows.rowCount; ++i)
            m_averaged[int(rows.at(i, 0).toInteger())].push_back(
                {Period::parse(rows.at(i, 1).toText()).value_or(Period()), rows.at(i, 2).toMoney(),
                 rows.at(i, 3).toInteger() != 0});
    }
}

// Decides per meter and then combines. Meters with a reading add their difference, meters missing
// one for a short time add their usual consumption, and a single meter that allows neither puts
// the whole service on the norm.
Consumption MonthQuantities::of(int client, qint64 residents) const {
    const Period month = m_month;
    const QDate first = month.day(1), last = first.addMonths(1).addDays(-1);
    const auto byNorm = [&](const QString& why) {
        Consumption c;
        c.source = Source::Norm;
        // The norm is per resident: 4.5 for 3 residents gives 13.5. Without a norm the quantity is
        // zero and the note says so, which keeps the zero from looking like a measured one.
        c.quantity = m_norm ? Money::fromUnits(m_norm->units() * residents) : Money();
        c.note = m_norm ? why : why + u"; норматив услуги не задан"_s;
        return c;
    };
    Consumption total;
    total.source = Source::Reading;
    bool any = false;
    QStringList notes;
    // the first reason the whole service goes by the norm, and the meters without a reading this
    // month then (whether a later reading of theirs settles the month)
    QString normWhy;
    std::vector<std::pair<int, bool>> unread;
    const Track noReadings;
    const auto mine = m_meters.constFind(client);
    if (mine == m_meters.constEnd())
        return byNorm(u"нет работающего счетчика"_s);
    for (const Meter& m : *mine) {
        // A meter counts if it was in place on at least one day of the month, so one installed or
        // removed in the middle still takes part. A removed meter with no removal date is not
        // skipped.
        if (m.installed > last || (m.removed && m.removedOn.isValid() && m.removedOn < first))
            continue;
        any = true;
        const auto found = m_tracks.constFind(m.id);
        const Track& track = found == m_tracks.constEnd() ? noReadings : *found;
        // Compared with the first of the month, so a verification that runs out during the month
        // still lets its reading count for that month.
        if (m.verifyBy.isValid() && m.verifyBy < first) {
            // its readings prove nothing: the month stays as the norm bills it
            if (normWhy.isEmpty())
                normWhy = u"счетчик № %1: срок поверки истек %2"_s.arg(
                    m.number, Dates::shortDate(m.verifyBy));
            if (!track.now)
                unread.emplace_back(m.id, false);
            continue;
        }
        const MonthPoint installation{monthOf(m.installed, m_day), m.initial};
        // Before the first reading the installation stands in for it, with both its value and its
        // month.
        const Money previous = track.last ? track.last->value : m.initial;
        const Period previousMonth = track.last ? track.last->month : installation.first;
        if (track.now) {
            const Money used = *track.now - previous;
            // the months since the previous reading billed without one (by the average or the
            // norm) share the consumption
            std::vector<const Averaged*> gap;
            if (const auto averaged = m_averaged.constFind(m.id); averaged != m_averaged.constEnd())
                for (const Averaged& a : *averaged)
                    if (previousMonth < a.month && a.month < month)
                        gap.push_back(&a);
            if (gap.empty()) {
                total.quantity += used;
                continue;
            }
            const qint64 parts = qint64(gap.size()) + 1;
            // Shares are cut down to thousandths and this month takes the remainder, so the parts
            // add up exactly. For 10.000 over 3 months the two earlier ones get 3.333 each and
            // this one 3.334.
            const Money share = Money::fromUnits(used.units() / parts / 10 * 10);
            total.quantity += used - share * (parts - 1);
            Settlement s;
            s.meter = m.id;
            s.number = m.number;
            for (const Averaged* a : gap)
                if (!a->settled) {
                    s.months.push_back(a->month);
                    s.volume += share - a->volume;
                }
            notes << u"счетчик № %1: расход %2 с показания за %3 поровну на %4 мес. по %5"_s.arg(
                m.number, used.toText(), previousMonth.toText(), QString::number(parts),
                share.toText());
            if (!s.months.empty())
                total.settled.push_back(s);
            continue;
        }
        const int missing = month.monthsFrom(previousMonth);
        // the usual consumption from the installation (when in the twelve months) or the first
        // reading in them to the last reading
        std::optional<MonthPoint> firstPoint, lastPoint;
        // The installation opens the span when it lies in the window; otherwise the first reading
        // there does. It also serves as the last point until a reading replaces it, and
        // usualBetween() then refuses a span of zero months.
        if (inTwelveBefore(installation.first, month))
            firstPoint = lastPoint = installation;
        if (track.first && !firstPoint)
            firstPoint = MonthPoint{track.first->month, track.first->value};
        if (track.last && inTwelveBefore(track.last->month, month))
            lastPoint = MonthPoint{track.last->month, track.last->value};
        const auto usual = usualBetween(firstPoint, lastPoint);
        // Up to three months in a row go by the average: after a reading counted in January these
        // are February, March and April, and May, being 4 months away, goes by the norm. The norm
        // also applies when the points span too little time for an average.
        if (missing > 3 || !usual) {
            if (normWhy.isEmpty())
                normWhy = missing > 3
                              ? u"счетчик № %1: нет показаний %2 мес."_s.arg(
                                    m.number, QString::number(missing))
                              : u"счетчик № %1: показаний меньше чем за три месяца"_s.arg(m.number);
            unread.emplace_back(m.id, true);
            continue;
        }
        total.quantity += *usual;
        total.averaged.push_back({m.id, *usual});
        // One averaged meter is enough to mark the total as averaged, even if the others have
        // readings.
        total.source = Source::Average;
        notes << u"счетчик № %1: нет показания за %2"_s.arg(m.number, month.toText());
    }
    if (!any)
        return byNorm(u"нет работающего счетчика"_s);
    // The norm covers the service as a whole, so the quantities gathered from other meters are
    // dropped here instead of being added to it.
    if (!normWhy.isEmpty()) {
        // the month billed by the norm for want of readings: each meter without one keeps its part
        // of the norm's volume, which its next real reading settles (a lapsed meter's stays)
        Consumption c = byNorm(normWhy);
        const qint64 parts = qint64(unread.size());
        Money given;
        // The last part takes what rounding leaves: 10.000 among three meters is 3.333, 3.333 and
        // 3.334. If every meter had a reading, as a lapsed one may, there are no parts, the loop
        // does not run and nothing is divided by zero.
        for (qint64 i = 0; i < parts; ++i) {
            const Money part = i + 1 < parts
                                   ? Money::fromUnits(c.quantity.units() / parts / 10 * 10)
                                   : c.quantity - given;
            given += part;
            c.averaged.push_back({unread[size_t(i)].first, part, unread[size_t(i)].second});
        }
        return c;
    }
    total.note = notes.join(u"; "_s);
    return total;
}

QString FileResult::summary() const {
    QString text = u"Принято показаний: %1"_s.arg(written);
    if (taken > 0)
        text += u"\nУже были приняты раньше (пропущены): %1"_s.arg(taken);
    for (const QString& flag : flags)
        text += u"\nПроверьте: "_s + flag;
    return text;
}

// Checks the whole file before writing anything, so one bad line means that no line is stored.
// Problems in the file come back in the refusal, with the line and field where they are known.
// Clients, meters and readings are cached while the lines are read, so repeated ones need no
// further queries.
FileResult importFile(AppContext& app, const QString& path) {
    FileResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.refusal = u"Не удалось открыть файл %1: %2"_s.arg(path, file.errorString());
        return result;
    }
    Connection& db = app.db();
    // the whole file is checked and written in one transaction: what the lines are checked
    // against stays as read until they are written (no other workstation writes in between), and
    // the file's statements hold the database's lock once, not once each
    Transaction tx(db);
    // the services by number and by short name
    QHash<QString, int> services;
    const ResultSet s = db.query(u"select IDUSL, KRATKO from Uslugi"_s);
    for (int i = 0; i < s.rowCount; ++i) {
        // A service can be given by number or by short name, so both are keys to the same id.
        // Names are stored in lower case and the field is lowered before the lookup, which makes
        // letter case irrelevant.
        services.insert(s.at(i, 0).toText(), int(s.at(i, 0).toInteger()));
        services.insert(s.at(i, 1).toText().trimmed().toLower(), int(s.at(i, 0).toInteger()));
    }
    struct Planned {
        int meter, client;
        QDate day;
        Money value;
        Period month;
    };
    std::vector<Planned> planned;
    QHash<int, std::vector<Reading>> readings; // a meter's, with the file's earlier lines
    QHash<QString, int> holders;
    QHash<int, std::vector<Meter>> metersOf; // read once a subscriber
    const int officeDay = readingDay(db);
    const OfficePeriods periods = officePeriods(db);
    FileLines lines(file);
    int n = 0;
    QStringList f;
    // Stops the import: it fills in the refusal for the current line and hands back the result,
    // which the loop returns before any row has been written.
    const auto refuse = [&](const QString& field, const QString& what) {
        result.refusal = lineProblem(n, field, what);
        return result;
    };
    while (lines.next(n, f)) {
        ++result.lines;
        if (f.size() != 5)
            return refuse(u"строка"_s, u"нужно 5 полей через TAB (л/с, услуга, номер счетчика, "
                                       u"дата, показание), а их %1"_s.arg(f.size()));
        const QString account = f[0].trimmed();
        int client = holders.value(account);
        // The hash gives 0 for an account it has not met, so 0 here means it still has to be
        // looked up.
        if (client == 0) {
            const Clients::AccountHolder h = Clients::byAccount(db, account);
            if (!h.problem.isEmpty())
                return refuse(u"л/с"_s, h.problem);
            client = h.id;
            holders.insert(account, client);
        }
        const auto service = services.constFind(f[1].trimmed().toLower());
        if (service == services.constEnd())
            return refuse(u"услуга"_s, u"нет услуги «%1» (укажите ее номер или краткое "
                                       u"название)"_s.arg(SqlText::excerpt(f[1], 40)));
        std::optional<Meter> meter;
        auto own = metersOf.find(client);
        if (own == metersOf.end())
            own = metersOf.insert(client, ofClient(db, client));
        for (const Meter& m : *own)
            if (m.service == *service && !m.removed &&
                m.number.compare(f[2].trimmed(), Qt::CaseInsensitive) == 0)
                meter = m;
        if (!meter)
            return refuse(u"номер счетчика"_s,
                          u"у абонента с л/с %1 нет работающего счетчика № %2 этой услуги"_s.arg(
                              account, SqlText::excerpt(f[2].trimmed(), 40)));
        const auto day = Dates::parseRussian(f[3].trimmed());
        if (!day)
            return refuse(u"дата"_s,
                          u"«%1» — не дата ДД.ММ.ГГГГ"_s.arg(SqlText::excerpt(f[3], 40)));
        if (const QString future = futureProblem(day->date()); !future.isEmpty())
            return refuse(u"дата"_s, future);
        const auto value = Money::parseTyped(f[4]);
        if (!value || *value < Money())
            return refuse(u"показание"_s,
                          u"«%1» — не показание счетчика"_s.arg(SqlText::excerpt(f[4], 40)));
        auto it = readings.find(meter->id);
        if (it == readings.end())
            it = readings.insert(meter->id, readingsOf(db, meter->id));
        // the same reading taken before (the file loaded again): written once
        if (std::any_of(it->begin(), it->end(), [&](const Reading& r) {
                return r.date == day->date() && r.value == *value;
            })) {
            ++result.taken;
            continue;
        }
        const Verdict v = check(*meter, *it, day->date(), *value, officeDay, periods);
        if (!v.refusal.isEmpty())
            return refuse(u"показание"_s, v.refusal);
        if (!v.flag.isEmpty())
            result.flags << u"строка %1: %2"_s.arg(QString::number(n), v.flag);
        const Period month = countedMonth(day->date(), officeDay, periods);
        // The accepted line joins the meter's history, so the next line for that meter is checked
        // against it. Because check() refuses dates before an existing reading, adding at the end
        // keeps the order, and the lines of one meter must follow each other by date.
        it->push_back({0, meter->id, day->date(), *value, month, u"файл"_s});
        planned.push_back({meter->id, meter->client, day->date(), *value, month});
    }
    // The loop also ends when the lines cannot be read further, so this is asked before the
    // planned rows are written; otherwise the beginning of a damaged file would be stored as if it
    // were whole.
    if (!lines.problem().isEmpty()) {
        result.refusal = lines.problem();
        return result;
    }
    if (planned.empty()) {
        // A file whose readings were all taken before is not refused: it returns with nothing
        // written and the skipped ones counted. The refusal is for a file without any readings.
        if (result.taken == 0)
            result.refusal = u"В файле %1 нет ни одного показания."_s.arg(path);
        return result;
    }
    // every line checked: the rows, their ids counted on from the largest, one prepared insert,
    // a journal line for the file
    ensureTables(db);
    qint64 id = db.query(u"select max(IDPK) from Pokazaniya"_s).at(0, 0).toInteger();
    const StatementTemplate insert = insertReading();
    QSet<int> clients;
    for (const Planned& p : planned) {
        // The id is raised before use, so the first row gets the largest existing id plus one. The
        // month is the one worked out during the check, not computed again.
        db.send(insert,
                {++id, p.meter, p.day, p.value, p.month.toText(), u"файл"_s, app.CurrentUserId});
        clients.insert(p.client);
    }
    result.written = int(planned.size());
    // One journal entry and one announcement cover the file. They name the client when the
    // readings belong to a single one, and otherwise pass 0 in its place.
    app.journal().HistZap(u"Pokazaniya"_s,
                          u"Показания из файла %1: принято %2"_s.arg(
                              QFileInfo(path).fileName(), QString::number(result.written)),
                          clients.size() == 1 ? *clients.begin() : 0, 0);
    tx.commit();
    app.changes.announceReadings(clients.size() == 1 ? *clients.begin() : 0);
    return result;
}

} // namespace Meters
