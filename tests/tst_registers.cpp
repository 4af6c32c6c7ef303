#include "admin/settings.h"
#include "db/dberror.h"
#include "documents/charge.h"
#include "documents/selection.h"
#include "officebuilder.h"
#include "period/balance.h"
#include "period/snapshot.h"
#include "reports/benefitlist.h"
#include "reports/debtors.h"
#include "reports/history.h"
#include "reports/notices.h"
#include "reports/receipts.h"
#include "reports/registers.h"
#include "testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The registers on a small dated office (period 03.2024): subscriber 1 in a settlement, 3 in a
// city, 4 without a street, 99 deleted; water (1) and sewerage (2) charged in January to March,
// payments on several days by three methods and one method no longer known, a correction.
class TestRegisters : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_db.reset(); }
    void chargeRegisterRowsAddUp();
    void closingOfAMonthIsTheNextOpening();
    void aClosedMonthEndsAtTheBalancesTheCloseWrote();
    void summariesGroupByServiceAndPlace();
    void paymentRegistersKeepEveryPayment();
    void historyMonthByMonth();
    void debtorList();
    void benefitList();
    void debtNotices();
    void noticeAmountsAndMinimums();
    void receiptsCarryTheRegistersFigures();

private:
    std::unique_ptr<TempDatabase> m_db;
    AppContext& app() { return m_db->app; }
    static Money money(const ReportTable& t, int column, int row) {
        const QString text = t.text(column, row);
        return text.isEmpty() ? Money() : *Money::parse(text);
    }
    // the data rows of a register: from row 3 up to the empty row before the totals
    static int dataRows(const ReportTable& t, int totalsFromEnd) {
        return t.rowCount() - 3 - totalsFromEnd;
    }
};

void TestRegisters::init() {
    m_db = std::make_unique<TempDatabase>();
    m_db->addSmallOffice();
    Connection& db = m_db->db();
    int id = 0;
    const auto charge = [&](int service, int client, const char* period, const char* nach,
                            const char* lgot) {
        const Money n = *Money::parse(QString::fromUtf8(nach)),
                    l = *Money::parse(QString::fromUtf8(lgot));
        db.execute(u"insert into Nachisl%1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) "
                   u"values (%2, 1, %3, \"%4\", \"%5\", \"%6\", \"%7\", 1)"_s.arg(
                       QString::number(service), QString::number(++id), QString::number(client),
                       QString::fromUtf8(period), n.toText(), l.toText(), (n + l).toText()));
    };
    for (const char* period : {"01.2024", "02.2024", "03.2024"}) {
        charge(1, 1, period, "136,5", "-22,75");
        charge(1, 3, period, "10", "0");
        charge(1, 4, period, "45,5", "0");
        charge(2, 1, period, "60", "0");
        charge(2, 3, period, "5", "0");
    }
    const auto pay = [&](int service, int doc, int client, int method, const char* amount,
                         const char* date, const char* receipt) {
        const QDate d = QDate::fromString(QString::fromUtf8(date), u"dd.MM.yyyy"_s);
        db.execute(
            u"insert into Oplata%1 (IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, PERIOD, "
            u"KVITANS, USR) values (%2, %3, 1, %4, %5, \"%6\", \"%7\", \"%8\", \"%9\", 1)"_s.arg(
                QString::number(service), QString::number(++id), QString::number(doc),
                QString::number(client), QString::number(method), QString::fromUtf8(amount),
                QString::fromUtf8(date), d.toString(u"MM.yyyy"_s), QString::fromUtf8(receipt)));
    };
    db.execute(
        u"insert into Dokum (IDDOK, TIPDOK, NOMDOK, DATADOK) values (10, \"3\", 1, \"05.02.2024\")"_s);
    db.execute(
        u"insert into Dokum (IDDOK, TIPDOK, NOMDOK, DATADOK) values (11, \"3\", 2, \"05.02.2024\")"_s);
    db.execute(
        u"insert into Dokum (IDDOK, TIPDOK, NOMDOK, DATADOK) values (12, \"3\", 3, \"12.03.2024\")"_s);
    pay(1, 10, 1, 1, "100", "05.02.2024", "A1");
    pay(2, 10, 1, 1, "60", "05.02.2024", "A2");
    pay(1, 11, 3, 2, "10", "05.02.2024", "B1");    // a city subscriber
    pay(1, 11, 4, 3, "45,5", "20.02.2024", "C1");  // without a street
    pay(1, 12, 99, 1, "7,25", "12.03.2024", "D1"); // a deleted subscriber
    pay(2, 12, 1, 9, "30", "12.03.2024", "E1");    // a method no longer in VidOpl
    db.execute(u"insert into Korrekt1 (IDK, DOK, CLIENT, PERIOD, KORR, SPOSOB, VELICH, USR) "
               u"values (1, 13, 1, \"02.2024\", \"-15\", 2, \"-15\", 1)"_s);
}

void TestRegisters::chargeRegisterRowsAddUp() {
    for (const char* period : {"01.2024", "02.2024", "03.2024"}) {
        ReportTable t;
        fillChargeRegister(app(), t, {QString::fromUtf8(period), ChargeLayout::Subscriber, {}});
        QCOMPARE(t.text(0, 0), u"Отчет по начислению за  "_s + QString::fromUtf8(period));
        const int rows = t.rowCount() - 8;
        QVERIFY(rows > 0);
        Money sums[7];
        for (int r = 3; r < rows + 3; ++r) {
            const Money opening = money(t, 9, r), norm = money(t, 10, r), benefit = money(t, 11, r),
                        correction = money(t, 12, r), total = money(t, 13, r),
                        paid = money(t, 14, r), closing = money(t, 15, r);
            QCOMPARE(total, norm + benefit + correction);
            QCOMPARE(closing, opening + norm + benefit + correction - paid);
            for (int k = 0; k < 7; ++k)
                sums[k] += money(t, 9 + k, r);
        }
        const int totals = rows + 4;
        QCOMPARE(t.text(2, totals), u"ИТОГО :"_s);
        for (int k = 0; k < 7; ++k)
            QCOMPARE(money(t, 9 + k, totals), sums[k]);
        QCOMPARE(t.text(0, rows + 7), u"Генеральный директор                  Смирнов А. В."_s);
    }
    // March: the deleted subscriber's payment stays, with an empty name
    ReportTable march;
    fillChargeRegister(app(), march, {u"03.2024"_s, ChargeLayout::Subscriber, {}});
    bool deleted = false;
    for (int r = 3; r < march.rowCount() - 5; ++r)
        deleted = deleted || (march.text(2, r).isEmpty() && march.text(14, r) == u"7,25");
    QVERIFY(deleted);
}

void TestRegisters::closingOfAMonthIsTheNextOpening() {
    const auto closings = [&](const QString& period, int column) {
        ReportTable t;
        fillChargeRegister(app(), t, {period, ChargeLayout::Subscriber, {}});
        QHash<QString, Money> out; // service and name
        for (int r = 3; r < t.rowCount() - 5; ++r)
            out.insert(t.text(1, r) + u'|' + t.text(2, r), money(t, column, r));
        return out;
    };
    const auto jan = closings(u"01.2024"_s, 15), febOpening = closings(u"02.2024"_s, 9);
    const auto feb = closings(u"02.2024"_s, 15), marOpening = closings(u"03.2024"_s, 9);
    for (auto it = jan.begin(); it != jan.end(); ++it)
        QCOMPARE(febOpening.value(it.key()), it.value());
    for (auto it = feb.begin(); it != feb.end(); ++it)
        if (marOpening.contains(it.key()))
            QCOMPARE(marOpening.value(it.key()), it.value());
    // January is the first period: no opening balance
    for (const Money& m : closings(u"01.2024"_s, 9))
        QCOMPARE(m, Money());
}

// A month made by the routines, in the office's words: charged, paid in part and paid ahead,
// closed. The charge register of the closed month ends, row by row, at the balances the close
// wrote for the new month.
void TestRegisters::aClosedMonthEndsAtTheBalancesTheCloseWrote() {
    TempDatabase t;
    OfficeBuilder office(t);
    office.tariff(1, Money::fromInteger(12)).tariff(2, *Money::parse(u"7,5"_s)).subscribers(3);
    office.charged({1, 2})
        .paid(office.account(1), 1, Money::fromInteger(5), QDate(2024, 3, 5))
        .paid(office.account(2), 2, Money::fromInteger(1000), QDate(2024, 3, 12))
        .closed();
    QCOMPARE(t.app.state.periodText(), u"04.2024"_s);
    ReportTable reg;
    fillChargeRegister(t.app, reg, {u"03.2024"_s, ChargeLayout::Subscriber, {}});
    int rows = 0, ahead = 0;
    for (int r = 3; r < reg.rowCount() - 5; ++r, ++rows) {
        int service = 0;
        for (const TVidUslugi& s : t.app.state.ShownServices)
            if (s.KRATKO == reg.text(1, r))
                service = s.IDUSL;
        const int k = reg.text(2, r).section(u' ', 1).toInt();
        const Money closing = money(reg, 15, r);
        QVERIFY2(money(reg, 10, r) > Money(), qPrintable(reg.text(2, r))); // charged
        QCOMPARE(
            closing,
            *Money::parse(t.scalar(
                u"select SUMMA from Dolg%1 where CLIENT=%2"_s.arg(service).arg(office.client(k)))));
        ahead += closing < Money();
    }
    QCOMPARE(rows, 6); // three subscribers, two services
    QCOMPARE(ahead, 1);
}

void TestRegisters::summariesGroupByServiceAndPlace() {
    ReportTable list, bySettlement, byStreet;
    fillChargeRegister(app(), list, {u"02.2024"_s, ChargeLayout::Subscriber, {}});
    fillChargeRegister(app(), bySettlement, {u"02.2024"_s, ChargeLayout::Settlement, {}});
    fillChargeRegister(app(), byStreet, {u"02.2024"_s, ChargeLayout::Street, {}});
    // one row per service and settlement: water in Невель and without one (the city and the
    // street-less subscriber), sewerage likewise
    QStringList groups;
    for (int r = 3; r < bySettlement.rowCount() - 5; ++r)
        groups << bySettlement.text(1, r) + u'|' + bySettlement.text(2, r);
    QCOMPARE(groups,
             (QStringList{u"ХВС|"_s, u"ХВС|Невель"_s, u"Канализ.|"_s, u"Канализ.|Невель"_s}));
    QCOMPARE(bySettlement.columnCount(), 11);
    QCOMPARE(byStreet.columnCount(), 12);
    // every layout's totals are the list's
    const int listTotals = list.rowCount() - 4;
    for (const ReportTable* t : {&bySettlement, &byStreet}) {
        const int totals = t->rowCount() - 4, first = t->columnCount() - 7;
        for (int k = 0; k < 7; ++k)
            QCOMPARE(money(*t, first + k, totals), money(list, 9 + k, listTotals));
    }
}

void TestRegisters::paymentRegistersKeepEveryPayment() {
    // the documents of a day, each once
    const std::vector<DayDocument> docs = documentsOfDay(app(), QDate(2024, 2, 5));
    QCOMPARE(docs.size(), size_t(2));
    QCOMPARE(docs[0].id, 10);
    QCOMPARE(docs[1].number, u"2"_s);

    Money days;
    for (const QDate& d : {QDate(2024, 2, 5), QDate(2024, 2, 20), QDate(2024, 3, 12)}) {
        ReportTable t;
        fillDayRegister(app(), t, {d, {}, {}, {}});
        const int last = t.rowCount() - 1;
        QCOMPARE(t.text(0, last), u"ИТОГО"_s);
        Money rows;
        for (int r = 3; r < last - 1; ++r)
            rows += money(t, 5, r);
        QCOMPARE(money(t, 5, last), rows);
        days += rows;
    }
    // 12.03: the deleted subscriber and the unknown method are listed
    ReportTable march;
    fillDayRegister(app(), march, {QDate(2024, 3, 12), {}, {}, {}});
    QCOMPARE(march.rowCount(), 3 + 2 + 2);
    QCOMPARE(march.text(5, 3), u"7,25"_s);
    QCOMPARE(march.text(0, 3), QString());
    QCOMPARE(march.text(7, 4), QString());
    // a method and a document restrict it
    ReportTable one;
    fillDayRegister(app(), one, {QDate(2024, 2, 5), 1, 10, u"1"_s});
    QCOMPARE(one.text(0, 0),
             u"Реестр поступивших платежей за 05.02.2024, Номер документа оплаты - 1"_s);
    QCOMPARE(money(one, 5, one.rowCount() - 1).toText(), u"160"_s);

    // the period registers hold what the days hold
    for (bool byName : {false, true}) {
        ReportTable period;
        fillPeriodRegister(app(), period, {QDate(2024, 2, 1), QDate(2024, 3, 31), {}, byName, {}});
        const int last = period.rowCount() - 1;
        QCOMPARE(period.text(0, last), u"ИТОГО"_s);
        QCOMPARE(money(period, byName ? 3 : 1, last), days);
    }
    // a subscriber filter
    ReportTable filtered;
    fillPeriodRegister(app(), filtered,
                       {QDate(2024, 2, 1),
                        QDate(2024, 3, 31),
                        {},
                        true,
                        reportClientFilter(u"WHERE (((Client.LS)= \"103\"))"_s)});
    QCOMPARE(filtered.rowCount(), 5);
    QCOMPARE(filtered.text(0, 3), u"103"_s);
}

void TestRegisters::historyMonthByMonth() {
    m_db->db().execute(u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) "
                       u"values (500, 2, 1, \"12.2023\", \"40\", 0, \"40\", 1)"_s);
    m_db->db().execute(
        u"insert into Dokum (IDDOK, TIPDOK, NOMDOK, DATADOK) values (1, \"1\", 7, \"03.02.2024\")"_s);
    const History y2023 = calculationHistory(app(), 1, 2023),
                  y2024 = calculationHistory(app(), 1, 2024);
    ReportTable t2023, t2024, water, none;
    fillHistoryTable(t2023, y2023, {1, 2});
    fillHistoryTable(t2024, y2024, {1, 2});
    fillHistoryTable(water, y2024, {1});
    fillHistoryTable(none, y2024, {});
    // January opens with what December closed; every month adds up and opens with the last close
    QCOMPARE(t2024.text(1, 1), t2023.text(8, 12));
    QCOMPARE(t2024.text(1, 1), u"40"_s);
    for (int m = 1; m <= 12; ++m) {
        const Money opening = money(t2024, 1, m), charged = money(t2024, 2, m),
                    benefits = money(t2024, 3, m), corrections = money(t2024, 4, m),
                    paid = money(t2024, 6, m);
        QCOMPARE(money(t2024, 5, m), charged + benefits + corrections);
        QCOMPARE(money(t2024, 8, m), opening + charged + benefits + corrections - paid);
        if (m > 1)
            QCOMPARE(money(t2024, 1, m), money(t2024, 8, m - 1));
    }
    QCOMPARE(t2024.text(0, 2), u"02.2024"_s);
    QCOMPARE(t2024.text(7, 2), u"A1 , A2"_s); // both services' receipts
    // the water alone agrees with the charge register's closing of February
    ReportTable feb;
    fillChargeRegister(app(), feb, {u"02.2024"_s, ChargeLayout::Subscriber, {}});
    QCOMPARE(feb.text(15, 3), water.text(8, 2));
    QCOMPARE(none.text(0, 1), QString());
    QCOMPARE(none.text(8, 1), u"0"_s);
    // the documents behind February: the charge, the correction, the payments
    QStringList items;
    for (const THistDok& d : monthDocuments(app(), y2024, u"02.2024"_s))
        items << historyItem(d);
    QCOMPARE(items,
             (QStringList{u"Начисление:  № 7   от 03.02.2024"_s, u"Корректировка:  № 0   от "_s,
                          u"Оплата:  № 1   от 05.02.2024"_s, u"Начисление:  № 7   от 03.02.2024"_s,
                          u"Оплата:  № 1   от 05.02.2024"_s}));
}

void TestRegisters::debtorList() {
    Pereschet(app());
    TEMPUpdate(app());
    // subscriber 3 is charged twice in March: 10 + 10 for water; each line alone is below 15
    m_db->db().execute(u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) "
                       u"values (900, 1, 3, \"03.2024\", \"10\", 0, \"10\", 1)"_s);
    TEMPUpdate(app());
    ReportTable t;
    fillDebtorList(app(), t, {u"15"_s, {}});
    QCOMPARE(t.text(0, 0), u"Список абонентов, за 03.2024, чей долг превышает 15 руб."_s);
    QStringList listed;
    for (int r = 3; r < t.rowCount(); ++r) {
        listed << t.text(1, r) + u'|' + t.text(2, r);
        // К оплате = Сальдо + Перерасчет + Начислено − Оплачено
        QCOMPARE(money(t, 17, r),
                 money(t, 11, r) + money(t, 14, r) + money(t, 15, r) - money(t, 16, r));
    }
    // by address: the city subscriber (103, no settlement) first, then in Невель the street-less
    // 104 and 101 on Ленина, his two services side by side; the excluded 102 owes nothing
    QCOMPARE(listed, (QStringList{u"ХВС|103"_s, u"ХВС|104"_s, u"ХВС|101"_s, u"Канализ.|101"_s}));
    QCOMPARE(t.text(15, 3), u"20"_s);
    QCOMPARE(t.text(16, 6), u"30"_s); // paid in March

    // the form put up in a building: the same flats in the same order, each flat's services
    // summed, and neither a name nor an account
    QHash<QString, Money> owed;
    QStringList names;
    for (int r = 3; r < t.rowCount(); ++r) {
        owed[t.text(2, r)] += money(t, 17, r); // to the kopeck below
        names << t.text(3, r);
    }
    const ResultSet posted = postedDebtorListRows(app(), {u"15"_s, {}});
    QCOMPARE(posted.columns, (QStringList{u"Дом"_s, u"Квартира"_s, u"Долг, руб."_s}));
    ReportTable board;
    layOutPostedDebtorList(board, posted, u"03.2024"_s, u"15"_s);
    QStringList flats;
    for (int r = 3; r < board.rowCount(); ++r) {
        flats << board.text(1, r) + u'|' + board.text(2, r) + u'|' + board.text(3, r);
        for (int c = 0; c < 4; ++c)
            for (const QString& name : names)
                QVERIFY(!board.text(c, r).contains(name));
    }
    const auto kopecks = [&](const char16_t* account) {
        return Money::kopecksText(owed[QString::fromUtf16(account)].kopecks(), true);
    };
    QCOMPARE(flats, (QStringList{u"Мира, д. 11а|3|"_s + kopecks(u"103"),
                                 u"Невель, д. 1||"_s + kopecks(u"104"),
                                 u"Невель, Ленина, д. 5||"_s + kopecks(u"101")}));
    // a limit that is no number is refused
    QVERIFY(!debtorLimitProblem(u"-"_s).isEmpty());
    QVERIFY(debtorLimitProblem(u"150,5"_s).isEmpty());
    QVERIFY_THROWS_EXCEPTION(DbError, fillDebtorList(app(), t, {u"abc"_s, {}}));
}

void TestRegisters::benefitList() {
    Connection& db = m_db->db();
    // kinds whose ids are not their places in the list
    db.execute(u"delete from LgtSpr"_s);
    db.execute(u"insert into LgtSpr (IDLG, NAME, PROC, TIPLG, ZAGOL) values (7, \"Ветеран "
               u"труда\", 50, 1, \"Ветераны\")"_s);
    db.execute(u"insert into LgtSpr (IDLG, NAME, PROC, TIPLG, ZAGOL) values (3, \"Многодетная "
               u"семья\", 30, 2, \"Многодетные\")"_s);
    for (const char* row : {"insert into Tarif1 (CLIENT, TARIF) values (1, \"45,5\")",
                            "insert into Tarif1 (CLIENT, TARIF) values (3, \"10\")",
                            "insert into Tarif2 (CLIENT, TARIF) values (1, \"20\")"})
        db.execute(QString::fromUtf8(row));
    const auto holder = [&](int id, int client, int kind, int percent, int persons,
                            const char* from, const char* to) {
        db.execute(u"insert into Lgoty (IDL, CLIENT, LGOTA, PRCNT, FIO_LG, KOL_LG, DOK_N, "
                   u"DATA_NACH, DATA_OKON, BESSROCH, BEZ_OKON) values (%1, %2, %3, %4, "
                   u"\"Льготник %1\", %5, \"N%1\", \"%6\", \"%7\", \"0\", \"0\")"_s.arg(id)
                       .arg(client)
                       .arg(kind)
                       .arg(percent)
                       .arg(persons)
                       .arg(QString::fromUtf8(from), QString::fromUtf8(to)));
    };
    holder(1, 1, 7, 50, 2, "01.01.2024", "31.12.2024");
    holder(2, 3, 3, 30, 1, "01.01.2024", "31.12.2024"); // the city subscriber
    holder(3, 1, 3, 30, 1, "01.01.2024", "01.03.2024"); // ended before the 2nd of March
    const auto list = [&](const char* period, std::optional<int> kind, const QString& filter) {
        const ResultSet r =
            ::benefitList(app(), {*Period::parse(QString::fromUtf8(period)), kind, filter});
        QStringList rows;
        for (int i = 0; i < r.rowCount; ++i)
            rows << r.at(i, r.columnIndex(u"ФИО_Льготника")).toText() + u'|' +
                        r.at(i, r.columnIndex(u"Услуга")).toText() + u'|' +
                        r.at(i, r.columnIndex(u"Тариф")).toText() + u'|' +
                        r.at(i, r.columnIndex(u"Льготы")).toText();
        return rows;
    };
    // by kind, then address; the tariff is the service's, one row per service with a tariff
    QCOMPARE(list("03.2024", {}, {}),
             (QStringList{u"Льготник 1|Канализ.|20|020,00"_s, u"Льготник 1|ХВС|45,5|045,50"_s,
                          u"Льготник 2|ХВС|10|003,00"_s}));
    // the kind chosen is its own id
    QCOMPARE(list("03.2024", 3, {}), (QStringList{u"Льготник 2|ХВС|10|003,00"_s}));
    // the benefit as the charge deducted it: 10 × 22,45 % = 2,245 is 2,25, halves away from zero
    db.execute(u"update Lgoty set PRCNT=\"22,45\" where IDL=2"_s);
    QCOMPARE(list("03.2024", 3, {}), (QStringList{u"Льготник 2|ХВС|10|002,25"_s}));
    QCOMPARE(chargeAmounts(Money::fromInteger(1), Money::fromInteger(10), 1,
                           benefitRows(db.query(u"select * from Lgoty where IDL=2"_s)),
                           Period(3, 2024))
                 .LGOT.toText(),
             u"-2,25"_s);
    db.execute(u"update Lgoty set PRCNT=30 where IDL=2"_s);
    QCOMPARE(list("02.2024", 3, {}).size(), 3); // the ended benefit still held in February
    // the selection's condition restricts the holders
    QCOMPARE(list("03.2024", {}, u"WHERE ((Client.NP)= 1)"_s).size(), 2);
    const std::vector<TLgotOtch> kinds = benefitKinds(db);
    QCOMPARE(kinds.size(), size_t(2));
    QCOMPARE(kinds[0].IDLG, 7);
    QCOMPARE(kinds[1].ZAGOL, u"Многодетные"_s);
}

void TestRegisters::debtNotices() {
    Connection& db = m_db->db();
    db.execute(u"update Dolg1 set SUMMA = 150 where CLIENT = 1"_s);
    db.execute(u"insert into Dolg2 (CLIENT, SUMMA) values (1, 40)"_s);
    db.execute(u"insert into Dolg1 (CLIENT, SUMMA) values (3, \"99,9\")"_s); // none for sewerage
    const QDate printed(2024, 3, 20);
    ReportTable t;
    // minimum 100: one notice, both services' lines
    QCOMPARE(fillDebtNotices(app(), t, {u"100"_s, printed, {}}), 1);
    QCOMPARE(t.title, u"Уведомление"_s);
    const int S = int(app().state.ShownServices.size()); // water and sewerage first
    QCOMPARE(t.rowCount(), 2 + S + 22);
    QCOMPARE(t.columnCount(), 6);
    QCOMPARE(t.columnWidth(2), 170);
    QCOMPARE(t.text(2, 1), u"Иванов Иван Иванович"_s);
    QCOMPARE(t.text(2, 2), u"101"_s);
    QCOMPARE(t.text(2, 3), u"Невель, ул.Ленина, д.5"_s);
    QCOMPARE(t.cell(2, 3).style, ReportTable::Bold | ReportTable::Underline);
    QCOMPARE(t.text(1, 5), u"УВЕДОМЛЕНИЕ"_s);
    QCOMPARE(t.cell(1, 5).pointSize, 12);
    QVERIFY(t.cell(1, 5).centred);
    QCOMPARE(t.text(1, 7), u"     МУП «Тервала-Водоканал» напоминает Вам, что Ваша задолженность "
                           u"на 01.03.2024 за предоставленные услуги"_s);
    QCOMPARE(t.text(1, 9), u"ХВС:"_s);
    QCOMPARE(t.text(2, 9), u"150  рублей"_s);
    QCOMPARE(t.text(2, 10), u"40  рублей"_s);
    QCOMPARE(t.text(1, S + 11), u"кодекса РФ и п.52 \"Правил предоставления коммунальных услуг "
                                u"гражданам\", утвержденных Постановлением"_s);
    QCOMPARE(t.text(5, S + 18), u"____________________"_s);
    QCOMPARE(t.text(1, S + 20), u"Дата печати: 20.03.2024"_s);
    // 99,9: the city subscriber too, first by address (its city stands for the settlement);
    // a missing balance is 0; the next block starts after the first one's spacer
    QCOMPARE(fillDebtNotices(app(), t, {u"99,9"_s, printed, {}}), 2);
    QCOMPARE(t.text(2, 3), u"Великие Луки, ул.Мира, д.11а, кв.3"_s);
    QCOMPARE(t.text(2, 9), u"99,90  рублей"_s);
    QCOMPARE(t.text(2, 10), u"0  рублей"_s);
    const int P = S + 22;
    QCOMPARE(t.text(2, P + 1), u"Иванов Иван Иванович"_s);
    QCOMPARE(t.text(1, P + S + 20), u"Дата печати: 20.03.2024"_s);
    // a street named with its kind keeps it alone
    db.execute(u"update Street set NAME=\"пр. Победы\" where ID=2"_s);
    QCOMPARE(fillDebtNotices(app(), t, {u"99,9"_s, printed, {}}), 2);
    QCOMPARE(t.text(2, 3), u"Великие Луки, пр. Победы, д.11а, кв.3"_s);
    // the selection's condition
    QCOMPARE(fillDebtNotices(app(), t, {u"99,9"_s, printed, u"WHERE ((Client.GD)= 1)"_s}), 1);
    QCOMPARE(fillDebtNotices(app(), t, {u"1000"_s, printed, {}}), 0);
    QCOMPARE(t.rowCount(), 2);
}

void TestRegisters::noticeAmountsAndMinimums() {
    const struct {
        Value balance;
        QString shown;
    } amounts[] = {{Value::real(1234.5), u"1234,50"_s},
                   {Value::real(-12.3), u"-12,30"_s},
                   {Value::real(1234), u"1234"_s},
                   {Value::real(1234.56), u"1234,56"_s},
                   {Value(), u"0"_s}};
    for (const auto& a : amounts)
        QCOMPARE(noticeAmount(a.balance), a.shown);
    for (const char* refused : {"", "-", "abc", "0", "-5", "1 000"})
        QVERIFY2(!noticeMinimumProblem(QString::fromUtf8(refused)).isEmpty(), refused);
    for (const char* accepted : {"100", "99,9", "99.9"})
        QVERIFY2(noticeMinimumProblem(QString::fromUtf8(accepted)).isEmpty(), accepted);
    ReportTable t;
    QVERIFY_THROWS_EXCEPTION(DbError, fillDebtNotices(app(), t, {u"0"_s, {}, {}}));
}

// Every receipt of the month carries what the charge register shows for its subscriber, the
// amount to pay in its code; receipts go by address, then by account, and follow the selection.
void TestRegisters::receiptsCarryTheRegistersFigures() {
    QVERIFY_THROWS_EXCEPTION(DbError, buildReceipts(app(), u"03.2024"_s, {}));
    for (const auto& [name, value] : payeeRequisites())
        Settings::setRequisite(app(), name, value);

    ReportTable t;
    fillChargeRegister(app(), t, {u"03.2024"_s, ChargeLayout::Subscriber, {}});
    struct Figures {
        Money opening, total, payments, closing;
    };
    QHash<QString, Figures> byName;
    for (int r = 3; r < t.rowCount() - 5; ++r) {
        Figures& f = byName[t.text(2, r)];
        f.opening += money(t, 9, r);
        f.total += money(t, 13, r);
        f.payments += money(t, 14, r);
        f.closing += money(t, 15, r);
    }
    const ReceiptSet set = buildReceipts(app(), u"03.2024"_s, {}).all();
    QStringList accounts;
    for (const Receipt& r : set.receipts) {
        accounts << r.account;
        QVERIFY2(byName.contains(r.name), qPrintable(r.name));
        const Figures& f = byName[r.name];
        QCOMPARE(r.opening, f.opening);
        QCOMPARE(r.charged(), f.total);
        QCOMPARE(r.payments, f.payments);
        QCOMPARE(r.due(), f.closing);
        const QByteArray sum = "|Sum=" + QByteArray::number(r.toPayKopecks()) + "|";
        QCOMPARE(r.payload.bytes.contains(sum), r.toPayKopecks() > 0);
        QCOMPARE(r.payload.bytes.contains("|Sum="), r.toPayKopecks() > 0);
    }
    // the city's Великие Луки before Невель; there the subscriber without a street first
    QCOMPARE(accounts, (QStringList{u"103"_s, u"104"_s, u"101"_s}));
    const Receipt& first = set.receipts.front();
    QCOMPARE(first.lines.size(), size_t(2));
    QVERIFY(!first.lines[0].hasTariff); // no tariff rows in this office
    QVERIFY(set.receipts.back().payload.bytes.contains(
        "|PersAcc=101|LastName=Иванов|FirstName=Иван|MiddleName=Иванович|"));
    QVERIFY(set.receipts.back().payload.bytes.contains("|PaymPeriod=0324|TechCode=02"));

    // the selection's subscribers only
    SelectionCriteria c;
    c.account = u"101"_s;
    const ReceiptSet one =
        buildReceipts(app(), u"03.2024"_s,
                      buildSelection(c, false, app().state.ShownServices).SelectionFilter)
            .all();
    QCOMPARE(one.receipts.size(), size_t(1));
    QCOMPARE(one.receipts.front().due(), set.receipts.back().due());
}

QTEST_GUILESS_MAIN(TestRegisters)
#include "tst_registers.moc"
