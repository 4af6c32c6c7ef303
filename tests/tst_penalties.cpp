#include "admin/settings.h"
#include "db/dberror.h"
#include "documents/documentjournal.h"
#include "penalties/penalty.h"
#include "penalties/penaltyaccrual.h"
#include "penalties/penaltyreports.h"
#include "penalties/penaltyrules.h"
#include "period/snapshot.h"
#include "reports/debtors.h"
#include "reports/history.h"
#include "reports/notices.h"
#include "reports/receipts.h"
#include "reports/registers.h"
#include "testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Penalties computed by hand from the housing law (ЖК РФ ст. 155 ч. 14) and the decrees that
// cap the rate and pause the penalty, against the program's rows.
class TestPenalties : public QObject {
    Q_OBJECT
private slots:
    void dueDates();
    void keyRates();
    void statements_data();
    void statements();
    void officeKeyRates();
    void officePauses();
    void fromTheOfficesMovements();
    void accruedAtTheMonthTransition();
    void shownBesideTheBalances();
    void owedSplitsChargesFromPenalties_data();
    void owedSplitsChargesFromPenalties();
};

namespace {

QDate day(const char* text) {
    return QDate::fromString(QString::fromLatin1(text), u"dd.MM.yyyy"_s);
}

// "01.2025:1000" charges, "13.04.2025:400" payments ("20.03.2025:1500:02.2025" naming a month)
std::vector<Penalty::Charge> charges(const QStringList& items) {
    std::vector<Penalty::Charge> out;
    for (const QString& item : items)
        out.push_back(
            {*Period::parse(item.section(u':', 0, 0)), *Money::parse(item.section(u':', 1, 1))});
    return out;
}

std::vector<Penalty::Payment> payments(const QStringList& items) {
    std::vector<Penalty::Payment> out;
    for (const QString& item : items)
        out.push_back({QDate::fromString(item.section(u':', 0, 0), u"dd.MM.yyyy"_s),
                       *Money::parse(item.section(u':', 1, 1)),
                       Period::parse(item.section(u':', 2, 2))});
    return out;
}

// month|part|paid on|delay days|days at 1/300|days at 1/130|rate|penalty in kopecks
QString rowText(const Penalty::Row& r) {
    return u"%1|%2|%3|%4|%5|%6|%7|%8"_s.arg(
        r.month.toText(), r.amount.toText(),
        r.paidOn.isValid() ? r.paidOn.toString(u"dd.MM.yyyy"_s) : u"-"_s,
        QString::number(r.delayDays), QString::number(r.days300), QString::number(r.days130),
        PenaltyRules::rateText(r.rate), QString::number(r.penaltyKopecks));
}

} // namespace

void TestPenalties::dueDates() {
    const auto& law = PenaltyRules::law();
    QCOMPARE(law.dueDate(Period(1, 2025)), day("10.02.2025"));
    QCOMPARE(law.dueDate(Period(12, 2025)), day("10.01.2026"));
    // the amendment of 2026: from the billing month of March the 15th
    QCOMPARE(law.dueDate(Period(2, 2026)), day("10.03.2026"));
    QCOMPARE(law.dueDate(Period(3, 2026)), day("15.04.2026"));
    QCOMPARE(law.dueDate(Period(1, 2027)), day("15.02.2027"));
}

void TestPenalties::keyRates() {
    const auto& law = PenaltyRules::law();
    QCOMPARE(law.keyRate(day("01.01.2020")), 625);
    QCOMPARE(law.keyRate(day("27.02.2022")), 950);
    QCOMPARE(law.keyRate(day("28.02.2022")), 2000);
    QCOMPARE(law.keyRate(day("13.04.2025")), 2100);
    QCOMPARE(law.capOn(day("27.02.2022")), 0);
    QCOMPARE(law.capOn(day("28.02.2022")), 950);
    QCOMPARE(law.capOn(day("31.12.2026")), 950);
    QCOMPARE(law.capOn(day("01.01.2027")), 0);
    for (const auto& [text, rate] :
         std::initializer_list<std::pair<QString, int>>{{u"16"_s, 1600},
                                                        {u"16,5"_s, 1650},
                                                        {u"7.75"_s, 775},
                                                        {u"0"_s, 0},
                                                        {u"-1"_s, -1},
                                                        {u"101"_s, -1},
                                                        {u"9,555"_s, -1},
                                                        {u"девять"_s, -1},
                                                        {{}, -1}})
        QCOMPARE(PenaltyRules::parseRate(text), rate);
    QCOMPARE(PenaltyRules::rateText(1650), u"16,5"_s);
}

void TestPenalties::statements_data() {
    QTest::addColumn<QStringList>("charged");
    QTest::addColumn<QStringList>("paid");
    QTest::addColumn<QString>("asOf");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("debt");

    // January 2025's 1 000 falls due on 10.02.2025; the key rate of 2025 (21 %) is capped at 9,5
    const QStringList january{u"01.2025:1000"_s};
    QTest::newRow("day 30 of delay: nothing yet")
        << january << QStringList() << u"12.03.2025"_s
        << QStringList{u"01.2025|1000|-|30|0|0|9,5|0"_s} << u"1000"_s;
    // 1000 × 9,5 % / 300 = 0,3167
    QTest::newRow("day 31: the first day at 1/300")
        << january << QStringList() << u"13.03.2025"_s
        << QStringList{u"01.2025|1000|-|31|1|0|9,5|32"_s} << u"1000"_s;
    // 1000 × 9,5 % × 60/300 = 19,00
    QTest::newRow("day 90: the last at 1/300")
        << january << QStringList() << u"11.05.2025"_s
        << QStringList{u"01.2025|1000|-|90|60|0|9,5|1900"_s} << u"1000"_s;
    // 19,00 + 1000 × 9,5 % / 130 = 19,7308
    QTest::newRow("day 91: the first at 1/130")
        << january << QStringList() << u"12.05.2025"_s
        << QStringList{u"01.2025|1000|-|91|60|1|9,5|1973"_s} << u"1000"_s;
    // 400 paid on day 62: 400 × 9,5 % × 32/300 = 4,0533; 600 unpaid on day 90: 600 × 9,5 % ×
    // 60/300 = 11,40
    QTest::newRow("a part payment in the middle")
        << january << QStringList{u"13.04.2025:400"_s} << u"11.05.2025"_s
        << QStringList{u"01.2025|400|13.04.2025|62|32|0|9,5|405"_s,
                       u"01.2025|600|-|90|60|0|9,5|1140"_s}
        << u"600"_s;
    // the payment pays January first (day 38: 1000 × 9,5 % × 8/300 = 2,5333); February is
    // on day 10 and unpaid
    QTest::newRow("the oldest month is paid first")
        << QStringList{u"01.2025:1000"_s, u"02.2025:1000"_s} << QStringList{u"20.03.2025:1000"_s}
        << u"20.03.2025"_s
        << QStringList{u"01.2025|1000|20.03.2025|38|8|0|9,5|253"_s,
                       u"02.2025|1000|-|10|0|0|9,5|0"_s}
        << u"1000"_s;
    // the payment names February: February is paid on its day 10, what is left pays January
    // (500 × 9,5 % × 8/300 = 1,2667), the rest of January is unpaid on its day 38
    QTest::newRow("a payment naming a month pays it first")
        << QStringList{u"01.2025:1000"_s, u"02.2025:1000"_s}
        << QStringList{u"20.03.2025:1500:02.2025"_s} << u"20.03.2025"_s
        << QStringList{u"01.2025|500|20.03.2025|38|8|0|9,5|127"_s,
                       u"01.2025|500|-|38|8|0|9,5|127"_s, u"02.2025|1000|20.03.2025|10|0|0|9,5|0"_s}
        << u"500"_s;
    QTest::newRow("an advance pays the months charged after it")
        << QStringList{u"01.2025:1000"_s, u"02.2025:1000"_s, u"03.2025:1000"_s}
        << QStringList{u"05.01.2025:3000"_s} << u"31.12.2025"_s
        << QStringList{u"01.2025|1000|05.01.2025|0|0|0|9,5|0"_s,
                       u"02.2025|1000|05.01.2025|0|0|0|9,5|0"_s,
                       u"03.2025|1000|05.01.2025|0|0|0|9,5|0"_s}
        << u"0"_s;
    // no cap in 2021: the rate of the payment day (5,5 % from 15.06.2021) for all 140 days,
    // though it was 4,5 % and 5 % while they ran: 1000 × 5,5 % × (60/300 + 50/130) = 32,1538
    QTest::newRow("the rate of the payment day")
        << QStringList{u"01.2021:1000"_s} << QStringList{u"30.06.2021:1000"_s} << u"31.12.2021"_s
        << QStringList{u"01.2021|1000|30.06.2021|140|60|50|5,5|3215"_s} << u"0"_s;
    // due 15.11.2026; 16 days of 2026 at the capped 9,5 % (5,0667), then 44 at 1/300 and 46 at
    // 1/130 at the key rate of 15,5 % (77,5795)
    QTest::newRow("the cap ends with 2026")
        << QStringList{u"10.2026:1000"_s} << QStringList() << u"31.03.2027"_s
        << QStringList{u"10.2026|1000|-|136|16|0|9,5|507"_s,
                       u"10.2026|1000|-|136|44|46|15,5|7758"_s}
        << u"1000"_s;
    // 25 days before the pause of 06.04.2020, none to the end of 2020, 31 days of January 2021
    // at 1/130, at 4,25 %: 1000 × 4,25 % × (25/300 + 31/130) = 13,6763
    QTest::newRow("the pause of 2020")
        << QStringList{u"01.2020:1000"_s} << QStringList() << u"31.01.2021"_s
        << QStringList{u"01.2020|1000|-|356|25|31|4,25|1368"_s} << u"1000"_s;
    // due before the moratorium: 19 days of March, none from 01.04 to 01.10.2022, then 30 at
    // 1/130, at 7,5 %: 1000 × 7,5 % × (19/300 + 30/130) = 22,0577
    QTest::newRow("the moratorium of 2022 for an older debt")
        << QStringList{u"01.2022:1000"_s} << QStringList() << u"31.10.2022"_s
        << QStringList{u"01.2022|1000|-|263|19|30|7,5|2206"_s} << u"1000"_s;
    // March 2022's service was given before the moratorium, though it fell due on 10.04.2022:
    // paused to 01.10.2022, then 45 days at 1/130 (past day 91): 1000 × 7,5 % × 45/130 = 25,9615
    QTest::newRow("the moratorium covers March 2022, due in April")
        << QStringList{u"03.2022:1000"_s} << QStringList() << u"15.11.2022"_s
        << QStringList{u"03.2022|1000|-|219|0|45|7,5|2596"_s} << u"1000"_s;
    // April 2022's debt arose during the moratorium: every day counts, due 10.05.2022,
    // 1000 × 7,5 % × (60/300 + 84/130) = 63,4615
    QTest::newRow("the moratorium spares April 2022 nothing")
        << QStringList{u"04.2022:1000"_s} << QStringList() << u"31.10.2022"_s
        << QStringList{u"04.2022|1000|-|174|60|84|7,5|6346"_s} << u"1000"_s;
    // March 2026 falls due on 15.04.2026: day 30 is 15.05, day 31 16.05
    QTest::newRow("March 2026 falls due on the 15th")
        << QStringList{u"03.2026:1000"_s} << QStringList() << u"16.05.2026"_s
        << QStringList{u"03.2026|1000|-|31|1|0|9,5|32"_s} << u"1000"_s;
    // a reduction of the month itself leaves less to be late with; a month reduced below
    // nothing pays the older one on its own due date (day 28 of January's debt)
    QTest::newRow("reductions") << QStringList{u"01.2025:1000"_s, u"01.2025:-200"_s,
                                               u"02.2025:500"_s, u"02.2025:-700"_s}
                                << QStringList() << u"11.05.2025"_s
                                << QStringList{u"01.2025|200|10.03.2025|28|0|0|9,5|0"_s,
                                               u"01.2025|600|-|90|60|0|9,5|1140"_s}
                                << u"600"_s;
    QTest::newRow("debts brought in have no due date")
        << QStringList{u"00.0000:300"_s, u"01.2025:1000"_s} << QStringList{u"01.03.2025:500"_s}
        << u"11.05.2025"_s
        << QStringList{u"00.0000|300|01.03.2025|0|0|0|0|0"_s,
                       u"01.2025|200|01.03.2025|19|0|0|9,5|0"_s,
                       u"01.2025|800|-|90|60|0|9,5|1520"_s}
        << u"800"_s;
}

void TestPenalties::statements() {
    QFETCH(QStringList, charged);
    QFETCH(QStringList, paid);
    QFETCH(QString, asOf);
    QFETCH(QStringList, rows);
    QFETCH(QString, debt);
    const Penalty::Statement s =
        Penalty::compute(PenaltyRules::law(), charges(charged), payments(paid),
                         QDate::fromString(asOf, u"dd.MM.yyyy"_s));
    QStringList got;
    qint64 total = 0;
    for (const Penalty::Row& r : s.rows) {
        got << rowText(r);
        total += r.penaltyKopecks;
    }
    QCOMPARE(got, rows);
    QCOMPARE(s.debt.toText(), debt);
    QCOMPARE(s.penaltyKopecks, total);
}

// The administrator adds the key rate's next decision; a date before the shipped table or a rate
// that is no percentage is refused.
void TestPenalties::officeKeyRates() {
    TempDatabase t;
    PenaltyRules::setKeyRate(t.app, day("23.03.2026"), 1500);
    PenaltyRules::setKeyRate(t.app, day("27.10.2025"), 1700); // replaces the shipped row
    PenaltyRules::setKeyRate(t.app, day("23.03.2026"), 1450); // and its own
    const PenaltyRules::Rules rules = PenaltyRules::withOffice(t.db());
    QCOMPARE(rules.keyRate(day("26.10.2025")), 1700);
    QCOMPARE(rules.keyRate(day("27.10.2025")), 1700);
    QCOMPARE(rules.keyRate(day("01.04.2026")), 1450);
    QCOMPARE(std::count_if(rules.keyRates.begin(), rules.keyRates.end(),
                           [](const PenaltyRules::KeyRate& k) { return k.office; }),
             2);
    QVERIFY_THROWS_EXCEPTION(DbError, PenaltyRules::setKeyRate(t.app, day("31.12.2019"), 600));
    QVERIFY_THROWS_EXCEPTION(DbError, PenaltyRules::setKeyRate(t.app, day("01.01.2026"), -5));
    QCOMPARE(PenaltyRules::law().keyRate(day("01.04.2026")), 1550); // the shipped table stays
    // a day more than two months after the last rate the tables know is said to be uncertain
    QVERIFY(PenaltyRules::unknownRateWarning(PenaltyRules::law(), day("16.04.2026")).isEmpty());
    QCOMPARE(PenaltyRules::unknownRateWarning(PenaltyRules::law(), day("17.04.2026")),
             u"Ключевая ставка известна по решение от 16.02.2026: внесите решения Банка России "
             u"после этой даты (Настройки → Пени)"_s);
    QVERIFY(PenaltyRules::unknownRateWarning(rules, day("23.05.2026")).isEmpty());
    QCOMPARE(t.scalar(u"select count(*) from Zhurnal where TABL=\"KlStavki\""_s), u"3"_s);
}

// A region's own pause the administrator adds: January 2025 is due 10.02.2025; by 30.06.2025
// 140 days late, 60 of them at 1/300 (13.03–11.05) and 50 at 1/130. A pause in May takes 11 days
// of the first and 20 of the second: 1000 × 9,5 % × (49/300 + 30/130) = 37,4397; without it
// 1000 × 9,5 % × (60/300 + 50/130) = 55,5385.
void TestPenalties::officePauses() {
    TempDatabase t;
    const auto january = [&] {
        const Penalty::Statement s = Penalty::compute(
            PenaltyRules::withOffice(t.db()), charges({u"01.2025:1000"_s}), {}, day("30.06.2025"));
        return s.penaltyKopecks;
    };
    QCOMPARE(january(), 5554);
    PenaltyRules::addPause(t.app,
                           {day("01.05.2025"), day("31.05.2025"), {}, u"постановление № 1"_s});
    QCOMPARE(january(), 3744);
    // the same first day replaces it: only debts that arose before 01.01.2025, which January's
    // did not
    PenaltyRules::addPause(
        t.app, {day("01.05.2025"), day("31.05.2025"), day("01.01.2025"), u"постановление № 2"_s});
    QCOMPARE(january(), 5554);
    const PenaltyRules::Rules rules = PenaltyRules::withOffice(t.db());
    QCOMPARE(std::count_if(rules.pauses.begin(), rules.pauses.end(),
                           [](const PenaltyRules::Pause& p) { return p.office; }),
             1);
    QCOMPARE(rules.pauses.back().source, u"постановление № 2"_s);
    PenaltyRules::removePause(t.app, day("01.05.2025"));
    QCOMPARE(PenaltyRules::withOffice(t.db()).pauses.size(), PenaltyRules::law().pauses.size());
    // refused: removing what is not there (a law's pause is not the office's), backwards dates,
    // no ground, before 2020
    QVERIFY_THROWS_EXCEPTION(DbError, PenaltyRules::removePause(t.app, day("01.05.2025")));
    QVERIFY_THROWS_EXCEPTION(DbError, PenaltyRules::removePause(t.app, day("06.04.2020")));
    QVERIFY_THROWS_EXCEPTION(
        DbError, PenaltyRules::addPause(t.app, {day("31.05.2025"), day("01.05.2025"), {}, u"п"_s}));
    QVERIFY_THROWS_EXCEPTION(
        DbError, PenaltyRules::addPause(t.app, {day("01.05.2025"), day("31.05.2025"), {}, u" "_s}));
    QVERIFY_THROWS_EXCEPTION(
        DbError, PenaltyRules::addPause(t.app, {day("01.12.2019"), day("31.05.2025"), {}, u"п"_s}));
    QCOMPARE(t.scalar(u"select count(*) from Zhurnal where TABL=\"Moratorii\""_s), u"3"_s);
}

// The statement read from the office's movements: January's charge, a payment by its date and a
// correction that reduces January; the statement's and the list's totals are its rows'.
void TestPenalties::fromTheOfficesMovements() {
    TempDatabase t(true, Period(5, 2025));
    t.addSmallOffice();
    for (const char16_t* sql :
         {u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values "
          u"(1, 1, 1, \"01.2025\", 1000, 0, 1000, 1)",
          u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values "
          u"(2, 1, 3, \"01.2025\", 300, 0, 300, 1)",
          u"insert into Korrekt1 (IDK, DOK, CLIENT, PERIOD, KORR, NACH, KON, SPOSOB, VELICH, USR) "
          u"values (1, 2, 1, \"05.2025\", -100, #01/01/2025#, #01/31/2025#, 2, 0, 1)",
          u"insert into Oplata1 (IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, PERIOD, KVITANS, "
          u"USR) values (1, 3, 1, 1, 1, 400, #04/13/2025#, \"04.2025\", \"\", 1)"})
        t.db().execute(QString::fromUtf16(sql));
    const QDate asOf = day("11.05.2025");
    // January is 900 after the reduction: 400 paid on day 62, 500 unpaid on day 90
    const Penalty::Statement s = Penalties::statementOf(t.app, PenaltyRules::law(), 1, 1, asOf);
    QStringList got;
    for (const Penalty::Row& r : s.rows)
        got << rowText(r);
    QCOMPARE(got, (QStringList{u"01.2025|400|13.04.2025|62|32|0|9,5|405"_s,
                               u"01.2025|500|-|90|60|0|9,5|950"_s}));
    QCOMPARE(s.debt.toText(), u"500"_s);

    ReportTable statement;
    Penalties::fillPenaltyStatement(t.app, statement, 1, asOf);
    // what a court reads: the creditor, the amounts in rubles and kopecks, the head's signature
    Settings::setRequisite(t.app, u"ИНН"_s, u"7830002293"_s);
    Settings::setRequisite(t.app, u"Адрес"_s, u"г. Невель, ул. Ленина, 1"_s);
    Penalties::fillPenaltyStatement(t.app, statement, 1, asOf);
    const int last = statement.rowCount() - 1;
    QCOMPARE(statement.text(0, last), u"Руководитель ____________________ Смирнов А. В."_s);
    QCOMPARE(statement.text(0, last - 2), u"Всего: долг 500,00, пени"_s);
    QCOMPARE(statement.text(statement.columnCount() - 1, last - 2), u"13,55"_s);
    QCOMPARE(statement.text(0, 1), u"Взыскатель: МУП «Тервала-Водоканал», ИНН 7830002293, г. "
                                   u"Невель, ул. Ленина, 1"_s);
    QCOMPARE(statement.text(0, 2), u"Лицевой счет: 101    Абонент: Иванов Иван Иванович"_s);
    QVERIFY2(!statement.text(0, 3).contains(u", ,"_s), qPrintable(statement.text(0, 3)));
    QCOMPARE(statement.text(2, 6) + u'|' + statement.text(2, 7), u"400,00|500,00"_s);

    // 300 × 9,5 % × 60/300 = 5,70
    ReportTable list;
    Penalties::fillPenaltyList(t.app, list, asOf, {});
    QStringList rows;
    for (int r = 1; r < list.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list.columnCount(); ++c)
            cells << list.text(c, r);
        rows << cells.join(u'|');
    }
    QCOMPARE(rows,
             (QStringList{u"ЛС|ФИО|Услуга|Долг|Пени"_s,
                          u"101|Иванов Иван Иванович|%1|500|13,55"_s.arg(
                              t.app.state.ShownServices[0].KRATKO),
                          u"103|О\"Нил Джон|%1|300|5,70"_s.arg(t.app.state.ShownServices[0].KRATKO),
                          u"Итого|||800|19,25"_s}));
    Penalties::fillPenaltyList(t.app, list, asOf, u"WHERE (Client.IDC=3)"_s);
    QCOMPARE(list.rowCount(), 4);
    QCOMPARE(list.text(0, 2), u"103"_s);

    // computed more than two months after the last key rate known: the list and the statement
    // say so above their figures
    const QString unknown =
        PenaltyRules::unknownRateWarning(PenaltyRules::law(), day("15.12.2026"));
    QVERIFY(!unknown.isEmpty());
    Penalties::fillPenaltyList(t.app, list, day("15.12.2026"), {});
    QCOMPARE(list.text(0, 1), unknown);
    QCOMPARE(list.text(0, 2), u"ЛС"_s);
    Penalties::fillPenaltyStatement(t.app, statement, 1, day("15.12.2026"));
    QCOMPARE(statement.text(0, 5), unknown);

    // a court exempts the first: his debt stays, his penalty is none, and the statement says why
    t.app.CurrentUserId = 1;
    QVERIFY_THROWS_EXCEPTION(DbError, PenaltyRules::exempt(t.app, 1, u"  "_s));
    QVERIFY_THROWS_EXCEPTION(DbError, PenaltyRules::exempt(t.app, 99, u"решение"_s));
    PenaltyRules::exempt(t.app, 1, u"решение суда № 2-15/2025 от 01.04.2025"_s);
    Penalties::fillPenaltyList(t.app, list, asOf, {});
    QCOMPARE(list.text(4, 2), u"0,00"_s);
    QCOMPARE(list.text(3, 2), u"500"_s);
    QCOMPARE(list.text(4, 4), u"5,70"_s);
    Penalties::fillPenaltyStatement(t.app, statement, 1, asOf);
    QVERIFY(statement.text(0, 5).endsWith(u"решение суда № 2-15/2025 от 01.04.2025"_s));
    // the total, above the signature
    QCOMPARE(statement.text(statement.columnCount() - 1, statement.rowCount() - 3), u"0,00"_s);
    PenaltyRules::unexempt(t.app, 1);
    QVERIFY_THROWS_EXCEPTION(DbError, PenaltyRules::unexempt(t.app, 1));
    QCOMPARE(t.rows(u"select DEISTV, CLIENT from Zhurnal where TABL=\"PeniOtkl\" order by IDZ"_s),
             (QStringList{u"Пени не начисляются: решение суда № 2-15/2025 от 01.04.2025|1"_s,
                          u"Пени начисляются снова|1"_s}));
    // the office's switch is a requisite that takes «да» or «нет»
    QVERIFY(!PenaltyRules::officeCharges(t.db()));
    QVERIFY(PenaltyRules::chargeRequisiteProblem(u"Да"_s).isEmpty());
    QVERIFY(!PenaltyRules::chargeRequisiteProblem(u"1"_s).isEmpty());
    t.db().execute(u"insert into Rekvizity (Rekvizit, Soderzhanie) values (\"Начислять пени\", "
                   u"\"да\")"_s);
    QVERIFY(PenaltyRules::officeCharges(t.db()));

    // a payment naming February (as a bank's registry line does) pays February, on its day 41:
    // 300 × 9,5 % × 11/300 = 1,045 → 1,05; January stays unpaid on day 90 (5,70)
    for (const char16_t* sql :
         {u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values "
          u"(3, 4, 3, \"02.2025\", 300, 0, 300, 1)",
          u"insert into Oplata1 (IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, PERIOD, KVITANS, "
          u"USR) values (2, 5, 1, 3, 1, 300, #04/20/2025#, \"04.2025\", \"\", 1)",
          u"CREATE TABLE OplataMes1 (IDO long, DOK long, MES text)",
          u"insert into OplataMes1 (IDO, DOK, MES) values (2, 5, \"02.2025\")"})
        t.db().execute(QString::fromUtf16(sql));
    got.clear();
    for (const Penalty::Row& r :
         Penalties::statementOf(t.app, PenaltyRules::law(), 3, 1, asOf).rows)
        got << rowText(r);
    QCOMPARE(got, (QStringList{u"01.2025|300|-|90|60|0|9,5|570"_s,
                               u"02.2025|300|20.04.2025|41|11|0|9,5|105"_s}));
}

// The month transition accrues the closing month's penalties as a document of their own: what
// each subscriber's statement says on the month's last day less what was accrued before, so the
// accruals add up to the statement even when a payment for an earlier day is entered late.
void TestPenalties::accruedAtTheMonthTransition() {
    TempDatabase t(true, Period(3, 2025));
    t.addSmallOffice();
    t.app.CurrentUserId = 1;
    // January: 1000 to the first, 300 to the third, due 10.02.2025; the key rate 21 % is capped
    for (const char16_t* sql :
         {u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values "
          u"(1, 1, 1, \"01.2025\", 1000, 0, 1000, 1)",
          u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values "
          u"(2, 1, 3, \"01.2025\", 300, 0, 300, 1)"})
        t.db().execute(QString::fromUtf16(sql));
    const auto penaltyDocuments = [&] {
        return t.rows(u"select NOMDOK, DATADOK, SUMMA, OSNOV from Dokum where TIPDOK=\"4\" "
                      u"order by IDDOK"_s);
    };

    // an office that does not charge penalties closes March without them
    TransitionResult r = PenaltyAccrual::closeMonth(t.app);
    QCOMPARE(r.period, u"04.2025"_s);
    QVERIFY(r.notes.isEmpty());
    QVERIFY(penaltyDocuments().isEmpty());

    // turned on, April: the first is 79 days late (49 at 1/300): 1000 × 9,5 % × 49/300 = 15,52;
    // the third is exempted by a court and gets no line at all
    t.db().execute(u"insert into Rekvizity (Rekvizit, Soderzhanie) values (\"Начислять пени\", "
                   u"\"да\")"_s);
    PenaltyRules::exempt(t.app, 3, u"решение суда"_s);
    r = PenaltyAccrual::closeMonth(t.app);
    QCOMPARE(
        r.notes,
        QStringList{u"Начислены пени за 04.2025: документ № 1, строк 1 на сумму 15,52 руб."_s});
    QCOMPARE(t.rows(u"select CLIENT, PERIOD, PENI from Peni1 order by IDP"_s),
             QStringList{u"1|04.2025|15,52"_s});
    // the balance stays that of the charges; the penalties are beside it
    QCOMPARE(t.scalar(u"select SUMMA from Dolg1 where CLIENT=1"_s), u"1000"_s);
    QCOMPARE(PenaltyAccrual::accruedByClient(t.db(), 1).value(1).toText(), u"15,52"_s);
    QVERIFY(PenaltyAccrual::accruedByClient(t.db(), 1, Period(4, 2025)).isEmpty());

    // a payment of the whole on 15.04.2025 entered in May: 64 days late, 34 at 1/300 = 10,77,
    // so May gives back 4,75
    t.db().execute(
        u"insert into Oplata1 (IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, PERIOD, "
        u"KVITANS, USR) values (1, 9, 1, 1, 1, 1000, #04/15/2025#, \"05.2025\", \"\", 1)"_s);
    r = PenaltyAccrual::closeMonth(t.app);
    QCOMPARE(
        r.notes,
        QStringList{u"Начислены пени за 05.2025: документ № 2, строк 1 на сумму -4,75 руб."_s});
    QCOMPARE(penaltyDocuments(), (QStringList{u"1|30.04.2025|15,52|Пени за 04.2025"_s,
                                              u"2|31.05.2025|-4,75|Пени за 05.2025"_s}));
    ReportTable statement;
    Penalties::fillPenaltyStatement(t.app, statement, 1, day("31.05.2025"));
    QCOMPARE(statement.text(statement.columnCount() - 1, statement.rowCount() - 3), u"10,77"_s);
    QCOMPARE(PenaltyAccrual::accruedByClient(t.db(), 1).value(1).toText(), u"10,77"_s);
    // nothing changed in June: no document
    r = PenaltyAccrual::closeMonth(t.app);
    QCOMPARE(r.notes, QStringList{u"Пени за 06.2025: начислять нечего."_s});
    QCOMPARE(penaltyDocuments().size(), 2);

    // the accrual is read as a report, shown in the journal as «Пени» and deleted with its lines
    const int doc = t.scalar(u"select IDDOK from Dokum where TIPDOK=\"4\" and NOMDOK=2"_s).toInt();
    ReportTable lines;
    Penalties::fillPenaltyDocument(t.app, lines, doc);
    QCOMPARE(lines.text(0, 0), u"Начисление пени № 2 от 31.05.2025 (Пени за 05.2025)"_s);
    QCOMPARE(lines.text(1, 2), u"Иванов Иван Иванович"_s);
    QCOMPARE(lines.text(3, 3), u"-4,75"_s);
    QCOMPARE(documentTypeName(u"4"_s), u"Пени"_s);
    QCOMPARE(t.rows(u"select DEISTV from Zhurnal where DOK=%1 order by IDZ"_s.arg(doc)),
             (QStringList{u"Строки начисления пени № 2 за 05.2025"_s,
                          u"Начисление пени № 2 за 05.2025"_s}));
    QVERIFY(deleteDocument(t.app, doc));
    QCOMPARE(t.rows(u"select PENI from Peni1"_s), QStringList{u"15,52"_s});
    QVERIFY_THROWS_EXCEPTION(DbError, Penalties::fillPenaltyDocument(t.app, lines, doc));
}

namespace {

// The row of a report whose first cells are the given ones, cells joined by '|'.
QString rowStarting(const ReportTable& t, int column, const QString& text) {
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(column, r) == text) {
            QStringList cells;
            for (int c = 0; c < t.columnCount(); ++c)
                cells << t.text(c, r);
            return cells.join(u'|');
        }
    return {};
}

} // namespace

// April's penalties accrued (15,52 to the first, 4,66 to the third), and in May the first pays
// 1015: his charges are paid and the 15 overpaid pays his penalties but 0,52. Every report shows
// the penalties in a column or line of their own.
void TestPenalties::shownBesideTheBalances() {
    TempDatabase t(true, Period(4, 2025));
    t.addSmallOffice();
    t.app.CurrentUserId = 1;
    for (const char16_t* sql :
         {u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values "
          u"(1, 1, 1, \"01.2025\", 1000, 0, 1000, 1)",
          u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values "
          u"(2, 1, 3, \"01.2025\", 300, 0, 300, 1)",
          u"insert into Rekvizity (Rekvizit, Soderzhanie) values (\"Начислять пени\", \"да\")"})
        t.db().execute(QString::fromUtf16(sql));
    PenaltyAccrual::closeMonth(t.app);
    t.db().execute(
        u"insert into Oplata1 (IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, PERIOD, "
        u"KVITANS, USR) values (1, 9, 1, 1, 1, 1015, #05/05/2025#, \"05.2025\", \"\", 1)"_s);
    TEMPUpdate(t.app);

    ReportTable history;
    fillHistoryTable(history, calculationHistory(t.app, 1, 2025), {1});
    QCOMPARE(history.text(9, 0), u"Пени"_s);
    QCOMPARE(history.text(9, 4), u"15,52"_s);
    QCOMPARE(history.text(8, 4), u"1000"_s); // the balance stays that of the charges

    ReportTable charges;
    fillChargeRegister(t.app, charges, {u"04.2025"_s, ChargeLayout::Subscriber, {}});
    QCOMPARE(charges.text(16, 2), u"Пени"_s);
    QVERIFY2(rowStarting(charges, 2, u"Иванов Иван Иванович"_s).endsWith(u"|1000|15,52"_s),
             qPrintable(rowStarting(charges, 2, u"Иванов Иван Иванович"_s)));
    QVERIFY(rowStarting(charges, 2, u"ИТОГО :"_s).endsWith(u"|20,18"_s));

    ReportTable debtors;
    fillDebtorList(t.app, debtors, {u"0"_s, {}});
    QCOMPARE(debtors.text(17, 2), u"К оплате"_s);
    QCOMPARE(debtors.text(18, 2), u"Пени"_s);
    QVERIFY2(rowStarting(debtors, 3, u"Иванов Иван Иванович"_s).endsWith(u"|1015|0|0,52"_s),
             qPrintable(rowStarting(debtors, 3, u"Иванов Иван Иванович"_s)));
    QVERIFY(rowStarting(debtors, 3, u"О\"Нил Джон"_s).endsWith(u"|300|4,66"_s));

    ReportTable notices;
    fillDebtNotices(t.app, notices, {u"100"_s, QDate(2025, 5, 20), {}});
    QStringList penaltyLines;
    for (int r = 0; r < notices.rowCount(); ++r)
        if (notices.text(1, r) == u"Пени:"_s)
            penaltyLines << notices.text(2, r);
    QCOMPARE(penaltyLines, (QStringList{u"4,66  рублей"_s, u"15,52  рублей"_s})); // by address

    // the receipt's code asks for the penalties unless the office says no
    for (const auto& [name, value] : payeeRequisites())
        Settings::setRequisite(t.app, name, value);
    const auto toPay = [&] {
        QStringList out;
        for (const Receipt& r : buildReceipts(t.app, u"05.2025"_s, {}).all().receipts)
            out << u"%1 %2+%3=%4"_s.arg(r.account, r.main().toText(), r.penalty.toText(),
                                        Money::kopecksText(r.toPayKopecks(), true));
        return out;
    };
    QCOMPARE(toPay(), (QStringList{u"103 300+4,66=304,66"_s, u"101 0+0,52=0,52"_s}));
    Settings::setRequisite(t.app, u"Пени в сумме QR-кода"_s, u"нет"_s);
    QCOMPARE(toPay(), (QStringList{u"103 300+4,66=300,00"_s, u"101 0+0,52=0,00"_s}));
}

// What a subscriber owes: money overpaid on the charges pays the penalties before it is an
// advance.
void TestPenalties::owedSplitsChargesFromPenalties_data() {
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("accrued");
    QTest::addColumn<QString>("owed");
    QTest::newRow("debt and penalties") << u"100"_s << u"10"_s << u"100|10"_s;
    QTest::newRow("overpaid pays part") << u"-4"_s << u"10"_s << u"0|6"_s;
    QTest::newRow("overpaid pays all") << u"-25"_s << u"10"_s << u"-15|0"_s;
    QTest::newRow("no penalties") << u"-25"_s << u"0"_s << u"-25|0"_s;
    QTest::newRow("given back") << u"50"_s << u"-3"_s << u"47|0"_s;
}

void TestPenalties::owedSplitsChargesFromPenalties() {
    QFETCH(QString, balance);
    QFETCH(QString, accrued);
    QFETCH(QString, owed);
    const auto o = PenaltyAccrual::split(*Money::parse(balance), *Money::parse(accrued));
    QCOMPARE(o.main.toText() + u'|' + o.penalty.toText(), owed);
}

QTEST_GUILESS_MAIN(TestPenalties)
#include "tst_penalties.moc"
