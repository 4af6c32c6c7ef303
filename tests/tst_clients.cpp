/*
 * Qt Test cases that drive the subscriber, card, benefit and balance code against a temporary
 * database and then read the tables back as text. A case usually plants rows with plain SQL, calls
 * one entry point, and compares the stored rows with the expected ones. Many cases also read the
 * journal table Zhurnal, so an accepted operation must leave its entry there and a refused one
 * must leave neither a changed row nor an entry. Expected values use the stored text forms: a
 * decimal comma, dates as dd.MM.yyyy and periods as MM.yyyy.
 */
#include "period/balance.h"
#include "period/snapshot.h"
#include "subscribers/benefits.h"
#include "subscribers/card.h"
#include "subscribers/clients.h"
#include "testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The subscriber register (add, delete, mass processing), the card's load and save, and one
// subscriber's balance recalculation, on the small office (period 03.2024).
class TestClients : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function, and around each row of a
    // data-driven one, so rows planted by one case never reach the next and the expected ids stay
    // fixed.
    void init();
    void cleanup() { m_db.reset(); }
    // Qt Test does not run a slot ending in _data as a test. It calls it to fill the table for the
    // slot without the suffix, where QFETCH must use the same column names and types.
    void newIdsAndAccounts_data();
    void newIdsAndAccounts();
    void deletion_data();
    void deletion();
    void aSubscriberGoneLeavesNothingToInherit();
    void anOlderOfficesLeftoversAreReportedAndNeverInherited();
    void massProcessing_data();
    void massProcessing();
    void refusedMassChangeWritesNothing_data();
    void refusedMassChangeWritesNothing();
    void cardLoadsDefaults();
    void cardSave();
    void cardRefusals_data();
    void cardRefusals();
    void cardDefaultAccount_data();
    void cardDefaultAccount();
    void recalculation();
    void benefitStatements();
    void benefitSaveAndCorrect();

private:
    // Set only between init and cleanup. The helpers below dereference it without a check, so they
    // must not be called outside a running test.
    std::unique_ptr<TempDatabase> m_db;
    AppContext& app() { return m_db->app; }
    // Gives one string per record with the fields joined by a bar, and an empty field leaves
    // nothing between two bars: "1|12,5" is subscriber 1 with tariff 12,5.
    QStringList rows(const QString& sql) { return m_db->rows(sql); }
    QString scalar(const QString& sql) { return m_db->scalar(sql); }
};

void TestClients::init() {
    m_db = std::make_unique<TempDatabase>();
    m_db->addSmallOffice();
    // The expected USR value 1 in the card and address cases matches this id, so changing it here
    // means changing those texts too.
    app().CurrentUserId = 1;
    TEMPUpdate(app()); // as the login does
}

void TestClients::newIdsAndAccounts_data() {
    QTest::addColumn<int>("maxId");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("account");
    // The two rows sit on either side of the step from five to six digits. Id 99999 becomes the
    // account as it is, while 100000 gets a 1 in front and becomes 1100000.
    QTest::newRow("99998") << 99998 << 99999 << u"99999"_s;
    QTest::newRow("99999") << 99999 << 100000 << u"1100000"_s;
}

void TestClients::newIdsAndAccounts() {
    QFETCH(int, maxId);
    QFETCH(int, id);
    QFETCH(QString, account);
    // Planting the largest id makes the next one predictable: 99998 in the table must give 99999.
    m_db->db().execute(u"insert into Client (IDC, LS) values (%1, \"x\")"_s.arg(maxId));
    QCOMPARE(Clients::addClient(app()), id);
    QCOMPARE(scalar(u"select LS from Client where IDC=%1"_s.arg(id)), account);
    // The entry is written as soon as input starts, before any card is saved, and carries the id
    // both in its text and in the CLIENT column.
    QCOMPARE(rows(u"select DEISTV, CLIENT from Zhurnal"_s),
             QStringList{u"Начат ввод нового абонента IDC=%1|%1"_s.arg(id)});
    // the list of the new subscriber shows it without an address
    QCOMPARE(m_db->db().query(Clients::newClientListSql(id)).rowCount, 1);
}

void TestClients::deletion_data() {
    QTest::addColumn<QString>("movement");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("no movements") << QString() << true << true;
    QTest::newRow("payments do not prevent it")
        << u"insert into Oplata1 (IDO, CLIENT, OPLATA, PERIOD) values (1, 2, 10, \"03.2024\")"_s
        << true << true;
    // The charge lies in the third service and in a period before the current one, so a check of
    // the first service or of the current period alone would miss it.
    QTest::newRow("a charge in any service prevents it")
        << u"insert into Nachisl3 (IDR, CLIENT, ITOG, PERIOD) values (1, 2, 10, \"02.2024\")"_s
        << true << false;
    QTest::newRow("Нет") << QString() << false << false;
}

void TestClients::deletion() {
    QFETCH(QString, movement);
    QFETCH(bool, answer);
    QFETCH(bool, deleted);
    // The rows without a movement hold an empty string, which is not a statement to execute.
    if (!movement.isEmpty())
        m_db->db().execute(movement);
    // Gives subscriber 2 a row of its own, so the case can tell whether dependent rows are removed
    // with him or kept when the deletion does not happen.
    m_db->db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (2, 5)"_s);
    ScriptedPrompter p;
    p.answers = {answer};
    // Read before the call, because after a successful deletion the account and the name can no
    // longer be selected.
    const QString who =
        u"Лицевой счет %1, %2."_s.arg(scalar(u"select LS from Client where IDC=2"_s),
                                      scalar(u"select FIO from Client where IDC=2"_s));
    QCOMPARE(Clients::deleteClient(app(), p, 2), deleted);
    // This holds for all four data rows, so the question is put even where a charge then prevents
    // the deletion.
    QVERIFY2(p.asked.first().endsWith(u"\n\n"_s + who), qPrintable(p.asked.first())); // names him
    QCOMPARE(scalar(u"select count(*) from Client where IDC=2"_s), deleted ? u"0"_s : u"1"_s);
    // its own rows go with it; its payments stay as history
    QCOMPARE(scalar(u"select count(*) from Tarif1 where CLIENT=2"_s), deleted ? u"0"_s : u"1"_s);
    QCOMPARE(scalar(u"select count(*) from Oplata1 where CLIENT=2"_s),
             movement.contains(u"Oplata1"_s) ? u"1"_s : u"0"_s);
    // The kept payment of a deleted subscriber must not count as an orphan; only rows such as
    // tariffs and benefit holders do.
    QVERIFY(Clients::orphanRows(app()).empty());
    QCOMPARE(rows(u"select DEISTV from Zhurnal"_s),
             deleted ? QStringList{u"УДАЛЕН АБОНЕНТ!"_s} : QStringList{});
    // Only the row with the charge gets here. After the answer "no" there is no refusal to
    // explain, so warnings are not compared.
    if (answer && !deleted)
        QCOMPARE(
            p.warnings,
            QStringList{
                u"По данному абоненту (IDC=2) производились начисления. Удалить его нельзя! Обратитесь к администратору!"_s});
}

// Ids must not be reused even when the highest one is gone from Client. After the cancellation the
// largest IDC there is 4 again, yet the next subscriber gets 6, so a plain maximum of that column
// plus one would fail here.
void TestClients::aSubscriberGoneLeavesNothingToInherit() {
    Connection& db = m_db->db();
    // a new subscriber gets a tariff and a benefit holder, then the card is cancelled
    const int cancelled = Clients::addClient(app());
    QCOMPARE(cancelled, 5);
    db.execute(u"insert into Tarif1 (CLIENT, TARIF) values (5, 12)"_s);
    db.execute(u"insert into Lgoty (IDL, CLIENT, LGOTA, PRCNT, KOL_LG) values (1, 5, 1, 50, 1)"_s);
    Clients::cancelNewClient(app(), cancelled);
    for (const char* table :
         {"Client where IDC=5", "Tarif1 where CLIENT=5", "Lgoty where CLIENT=5"})
        QCOMPARE(scalar(u"select count(*) from "_s + QString::fromUtf8(table)), u"0"_s);
    // the next one never takes its id, nor that of a deleted subscriber who paid
    QCOMPARE(Clients::addClient(app()), 6);
    // This payment outlives subscriber 6. If the id were given out again, the next subscriber
    // would start with 80 paid by someone else.
    db.execute(
        u"insert into Oplata1 (IDO, CLIENT, OPLATA, PERIOD) values (1, 6, 80, \"03.2024\")"_s);
    ScriptedPrompter p;
    p.answers = {true};
    QVERIFY(Clients::deleteClient(app(), p, 6));
    QCOMPARE(Clients::addClient(app()), 7);
    QVERIFY(Clients::orphanRows(app()).empty());
}

void TestClients::anOlderOfficesLeftoversAreReportedAndNeverInherited() {
    // an earlier program deleted subscriber 9 and left its benefit holder and tariff behind
    Connection& db = m_db->db();
    db.execute(u"insert into Lgoty (IDL, CLIENT, LGOTA, PRCNT, KOL_LG) values (1, 9, 1, 50, 1)"_s);
    db.execute(u"insert into Tarif2 (CLIENT, TARIF) values (9, 12)"_s);
    // The two leftovers sit in different tables and come back as two entries, Lgoty before Tarif2.
    // The checks by index depend on that order.
    const std::vector<Clients::OrphanRows> left = Clients::orphanRows(app());
    QCOMPARE(left.size(), size_t(2));
    QCOMPARE(left[0].table, u"Lgoty"_s);
    QCOMPARE(left[1].table, u"Tarif2"_s);
    // No Client row has id 9, but the leftovers do, so the new id must go past them: 9 + 1 = 10.
    QCOMPARE(Clients::addClient(app()), 10);
}

void TestClients::massProcessing_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("journal");
    // The service index counts from zero while the table names count from one, so service 1 is
    // stored in Tarif2.
    QTest::newRow("tariff") << int(Clients::MassKind::Tariff)
                            << u"select CLIENT, TARIF from Tarif2 order by CLIENT"_s
                            << QStringList{u"1|12,5"_s, u"2|12,5"_s, u"3|12,5"_s}
                            << u"Произведена смена тарифа"_s;
    QTest::newRow("exclude") << int(Clients::MassKind::Inclusion)
                             << u"select TIPZ from Client where IDC < 4 order by IDC"_s
                             << QStringList{u"isk"_s, u"isk"_s, u"isk"_s}
                             << u"Вкл/Искл в/из начисления, TIPZ=\"isk\""_s;
    QTest::newRow("area") << int(Clients::MassKind::Area)
                          << u"select UCH from Client where IDC < 4 order by IDC"_s
                          << QStringList{u"2"_s, u"2"_s, u"2"_s} << u"Изменен участок, UCH=2"_s;
    // The joined text reads RG 1, GD 0, RN 1, NP 1, ST 1, then house, building and user. GD is not
    // set in the change, and the expected 0 shows what is then stored.
    QTest::newRow("address")
        << int(Clients::MassKind::Address)
        << u"select RG & GD & RN & NP & ST & \"/\" & DOM & \"/\" & KORP & \"/\" & USR from Client where IDC = 3"_s
        << QStringList{u"10111/12\"а/2/1"_s} << u"Массовое изменение адресов USR= 1"_s;
}

void TestClients::massProcessing() {
    QFETCH(int, kind);
    QFETCH(QString, check);
    QFETCH(QStringList, expected);
    QFETCH(QString, journal);
    // Subscriber 2 already has a tariff, so the change must replace 7 by 12,5. A second row for
    // him would make the list longer than three.
    m_db->db().execute(u"insert into Tarif2 (CLIENT, TARIF) values (2, 7)"_s);
    // Each data row fills in the same fields, and kind alone decides which of them are applied and
    // which journal text is written.
    Clients::MassChange c;
    c.kind = Clients::MassKind(kind);
    c.service = 1;
    c.tariff = u"12,5"_s;
    c.exclude = true;
    c.area = 2;
    c.RG = 1;
    c.NP = 1;
    c.RN = 1;
    c.ST = 1;
    // The quote inside the house number checks that text is escaped on its way into the statement,
    // where strings stand in double quotes.
    c.house = u"12\"а"_s;
    c.building = u"2"_s;
    // An empty result means success; a refusal comes back as the text to show.
    QCOMPARE(Clients::massProcess(app(), {1, 2, 3}, c), QString());
    QCOMPARE(rows(check), expected);
    QCOMPARE(rows(u"select DEISTV from Zhurnal"_s), QStringList{journal});
}

void TestClients::refusedMassChangeWritesNothing_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("service");
    QTest::addColumn<QString>("tariff");
    QTest::addColumn<QString>("refusal");
    // The decimal separator is a comma: "12,5" is accepted by the mass change above, while "12.5"
    // is refused and quoted back in the message.
    QTest::newRow("tariff with a point")
        << 0 << 0 << u"12.5"_s << u"Тариф услуги «Холодное водоснабжение» — «12.5»"_s;
    QTest::newRow("tariff with letters") << 0 << 0 << u"abc"_s << u"Тариф услуги"_s;
    // Here -1 stands for a service that was not chosen; the test then leaves the field of the
    // change unset.
    QTest::newRow("no service") << 0 << -1 << u"12"_s << u"Выберите услугу"_s;
    QTest::newRow("no area") << 2 << 0 << QString() << u"Выберите участок"_s;
    QTest::newRow("address without a street")
        << 3 << 0 << QString() << u"Адресные данные заполнены не полностью!"_s;
}

void TestClients::refusedMassChangeWritesNothing() {
    QFETCH(int, kind);
    QFETCH(int, service);
    QFETCH(QString, tariff);
    QFETCH(QString, refusal);
    m_db->db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (1, 7)"_s);
    Clients::MassChange c;
    c.kind = Clients::MassKind(kind);
    if (service >= 0)
        c.service = service;
    c.tariff = tariff;
    const QString said = Clients::massProcess(app(), {1, 2}, c);
    // The data rows hold only the beginning of each message, so the wording after it can vary.
    QVERIFY2(said.startsWith(refusal), qPrintable(said));
    QCOMPARE(rows(u"select CLIENT, TARIF from Tarif1"_s),
             QStringList{u"1|7"_s}); // the old tariff stays
    // The street is compared for the address row, whose refusal must come before any part of the
    // address is written.
    QCOMPARE(rows(u"select ST from Client where IDC=1"_s), QStringList{u"1"_s});
    QCOMPARE(scalar(u"select count(*) from Zhurnal"_s), u"0"_s);
}

void TestClients::cardLoadsDefaults() {
    // Only service 2 has a stored tariff. The other three must load as "0,0", so the list has four
    // places whatever the tables hold.
    m_db->db().execute(u"insert into Tarif2 (CLIENT, TARIF) values (1, \"12,75\")"_s);
    const Card::Data d = Card::load(app(), 1);
    QCOMPARE(d.LS, u"101"_s);
    QCOMPARE(d.OB_PL, u"54,2"_s);
    QCOMPARE(d.tariffs, (std::vector<QString>{u"0,0"_s, u"12,75"_s, u"0,0"_s, u"0,0"_s}));
    QVERIFY(!d.PAS_D.isValid());
    // The starting value 99 shows that figures overwrites the total. If it added to it, the result
    // would be 235,5 and not 136,5.
    Money total = Money::fromInteger(99);
    const auto f = Card::figures(app(), 1, &total);
    QCOMPARE(f.size(), size_t(4));
    QCOMPARE(f[0].opening.toText(), u"136,5"_s); // Dolg1
    // With nothing but an opening balance for the service, the amount to pay equals it.
    QCOMPARE(f[0].toPay.toText(), u"136,5"_s);
    QCOMPARE(f[1].toPay.toText(), u"0"_s);
    QCOMPARE(total.toText(), u"136,5"_s);
}

void TestClients::cardSave() {
    // Saving starts from the loaded card, so fields not edited below are written back as they
    // were, such as the area 54,2.
    Card::Data d = Card::load(app(), 1);
    d.FIO = u"Иванов \"Младший\""_s;
    d.ZIP = u"182100"_s;
    d.DATA_ROZHD = QDate(1970, 5, 6);
    d.KOL = QString(); // empty numbers become 0
    d.excluded = true;
    d.tariffs[0] = u"15,5"_s;
    QCOMPARE(Card::save(app(), 1, d), QString());
    // The empty place before the last bar is PAS_D: a date that is not set is stored as nothing,
    // and the 1 after it is the user.
    QCOMPARE(rows(u"select FIO, ZIP, DATA_ROZHD, KOL, TIPZ, PAS_D, USR from Client where IDC=1"_s),
             QStringList{u"Иванов \"Младший\"|182100|06.05.1970|0|isk||1"_s});
    QCOMPARE(rows(u"select TARIF from Tarif1 where CLIENT=1"_s), QStringList{u"15,5"_s});
    // The default shown for a missing tariff is written in its shortest form, and it takes up a
    // row of its own.
    QCOMPARE(rows(u"select TARIF from Tarif2 where CLIENT=1"_s), QStringList{u"0"_s}); // "0,0"
    QCOMPARE(rows(u"select DEISTV, CLIENT from Zhurnal"_s),
             QStringList{u"Изменены даные абонента|1"_s});
    // The comparison covers the exact text with its uneven spaces. Numbers are quoted because they
    // are stored as text with a comma.
    QVERIFY(
        Card::updateStatement(app(), 1, d)
            .contains(
                u", PAS_K= \"\", KOL= \"0\", OB_PL= \"54,2\", ZH_PL= \"40\", ZIP= \"182100\", DATA_ROZHD = \"06.05.1970\",  RG = 1 , GD = 0"_s));
}

// Each row starts from a card that would pass (settlement 1, street 1, tariff 1, two residents,
// area 54,2) and spoils one thing. An address needs a street and either a city or a settlement.
void TestClients::cardRefusals_data() {
    QTest::addColumn<int>("GD");
    QTest::addColumn<int>("NP");
    QTest::addColumn<int>("ST");
    QTest::addColumn<QString>("tariff");
    QTest::addColumn<QString>("residents");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("no city and no settlement") << 0 << 0 << 1 << u"1"_s << u"2"_s << u"54,2"_s
                                               << u"Адресные данные заполнены не полностью!"_s;
    QTest::newRow("no street") << 1 << 0 << 0 << u"1"_s << u"2"_s << u"54,2"_s
                               << u"Адресные данные заполнены не полностью!"_s;
    QTest::newRow("tariff not a number")
        << 0 << 1 << 1 << u"1.5"_s << u"2"_s << u"54,2"_s
        << u"Тариф услуги «Холодное водоснабжение» — «1.5» — не число."_s;
    // A well-formed number can still be refused for its size. The row shows that 250000 is beyond
    // the limit, not where the limit lies.
    QTest::newRow("a tariff no household pays")
        << 0 << 1 << 1 << u"250000"_s << u"2"_s << u"54,2"_s
        << u"Тариф услуги «Холодное водоснабжение»: тариф, руб."_s;
    // "2,5" is a proper decimal, so this tests that residents must be a whole number, apart from
    // the range tested by the next row.
    QTest::newRow("half a resident") << 0 << 1 << 1 << u"1"_s << u"2,5"_s << u"54,2"_s
                                     << u"Проверьте карточку: число проживающих"_s;
    QTest::newRow("residents below zero") << 0 << 1 << 1 << u"1"_s << u"-4"_s << u"54,2"_s
                                          << u"Проверьте карточку: число проживающих"_s;
    QTest::newRow("a flat of a square kilometre")
        << 0 << 1 << 1 << u"1"_s << u"2"_s << u"1000000"_s << u"Проверьте карточку: площадь"_s;
}

void TestClients::cardRefusals() {
    QFETCH(int, GD);
    QFETCH(int, NP);
    QFETCH(int, ST);
    QFETCH(QString, tariff);
    QFETCH(QString, residents);
    QFETCH(QString, area);
    QFETCH(QString, refusal);
    m_db->db().execute(u"insert into Tarif1 (CLIENT, TARIF) values (1, 7)"_s);
    Card::Data d = Card::load(app(), 1);
    d.GD = GD;
    d.NP = NP;
    d.ST = ST;
    // A valid edit goes along with the bad value. If the old name is still there afterwards, the
    // card was refused as a whole and not saved in part.
    d.FIO = u"Другой"_s;
    d.tariffs[0] = tariff;
    d.KOL = residents;
    d.OB_PL = area;
    const QString said = Card::save(app(), 1, d);
    QVERIFY2(said.startsWith(refusal), qPrintable(said));
    QCOMPARE(scalar(u"select FIO from Client where IDC=1"_s), u"Иванов Иван Иванович"_s);
    QCOMPARE(rows(u"select TARIF from Tarif1"_s), QStringList{u"7"_s});
    QCOMPARE(scalar(u"select count(*) from Zhurnal"_s), u"0"_s);
}

void TestClients::cardDefaultAccount_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("account");
    QTest::newRow("7") << 7 << u"7"_s;
    QTest::newRow("123456") << 123456 << u"1123456"_s;
}

void TestClients::cardDefaultAccount() {
    QFETCH(int, id);
    QFETCH(QString, account);
    // The account is empty so that save has to fill it in from the id. Street and settlement are
    // set because the address check would otherwise refuse the card first.
    m_db->db().execute(u"insert into Client (IDC, LS, ST, NP) values (%1, \"\", 1, 1)"_s.arg(id));
    Card::Data d = Card::load(app(), id);
    QCOMPARE(Card::save(app(), id, d), QString());
    QCOMPARE(scalar(u"select LS from Client where IDC=%1"_s.arg(id)), account);
}

void TestClients::recalculation() {
    Connection& db = m_db->db();
    // service 1: charges of 01 and 02.2024, a correction and a payment; current period 03.2024
    db.execute(
        u"insert into Nachisl1 (IDR, CLIENT, ITOG, PERIOD) values (1, 1, \"100,5\", \"01.2024\")"_s);
    db.execute(
        u"insert into Nachisl1 (IDR, CLIENT, ITOG, PERIOD) values (2, 1, \"50\", \"02.2024\")"_s);
    // A charge of the current period must stay out of the opening balance; counting it would add
    // 999.
    db.execute(
        u"insert into Nachisl1 (IDR, CLIENT, ITOG, PERIOD) values (3, 1, \"999\", \"03.2024\")"_s);
    db.execute(
        u"insert into Korrekt1 (IDK, CLIENT, KORR, PERIOD) values (1, 1, \"-0,25\", \"02.2024\")"_s);
    db.execute(
        u"insert into Oplata1 (IDO, CLIENT, OPLATA, PERIOD) values (1, 1, \"40\", \"01.2024\")"_s);
    // Belongs to another subscriber: it must not enter the sum for subscriber 1, nor cause a
    // balance row for subscriber 2.
    db.execute(
        u"insert into Nachisl1 (IDR, CLIENT, ITOG, PERIOD) values (4, 2, \"7\", \"01.2024\")"_s);
    PereschetSaldoOdnogo(app(), 1);
    PereschetSaldoOdnogo(app(), 1); // twice: still one row per service
    // Charges plus corrections minus payments before 03.2024: 100,5 + 50 - 0,25 - 40 = 110,25.
    QCOMPARE(rows(u"select SUMMA from Dolg1 where CLIENT=1"_s), QStringList{u"110,25"_s});
    // A service without any movements still gets a row, with 0.
    QCOMPARE(rows(u"select SUMMA from Dolg2 where CLIENT=1"_s), QStringList{u"0"_s});
    QCOMPARE(scalar(u"select count(*) from Dolg1 where CLIENT=2"_s), u"0"_s); // others untouched

    // no period before the current one: only opening rows "00.0000" count
    TempDatabase fresh;
    fresh.db().execute(
        u"insert into Nachisl1 (IDR, CLIENT, ITOG, PERIOD) values (1, 5, \"8\", \"00.0000\")"_s);
    // Not an opening row, so it is left out and the balance stays 8 instead of 11.
    fresh.db().execute(
        u"insert into Nachisl1 (IDR, CLIENT, ITOG, PERIOD) values (2, 5, \"3\", \"03.2024\")"_s);
    PereschetSaldoOdnogo(fresh.app, 5);
    QCOMPARE(fresh.rows(u"select SUMMA from Dolg1 where CLIENT=5"_s), QStringList{u"8"_s});
}

void TestClients::benefitStatements() {
    const QDate today(2024, 3, 15);
    // The case relies on the defaults of a new holder: unlimited is on and ignoreEnd is off, which
    // gives BESSROCH "1" and BEZ_OKON "0" below.
    Benefits::Holder h;
    h.kind = 2;
    h.percent = Money::fromInteger(50);
    h.DATA_NACH = today;
    h.DOK_D = today; // today: not written
    // Fields left empty are omitted from the column list. An unlimited benefit still gets an end
    // date, 31.12.2999. Passing today in as an argument keeps the text the same on whatever day
    // the test runs.
    QCOMPARE(
        Benefits::insertStatement(1, h, 1, today),
        u"insert into Lgoty (CLIENT , LGOTA , DATA_OKON ,PRCNT , DATA_NACH , BESSROCH , BEZ_OKON ,IDL)  values ( 1 , 2"
        " , \"31.12.2999\" , \"50\" , \"15.03.2024\" , \"1\" , \"0\" ,1)"_s);
    h.FIO_LG = u"Иванова \"Мл.\""_s;
    h.KOL_LG = u"3"_s;
    h.DOK_D = QDate(2020, 1, 2);
    h.unlimited = false;
    h.DATA_OKON = QDate(2025, 1, 1);
    h.ignoreEnd = true;
    // One whole is 10000 units, so 125000 units are 12,5.
    h.percent = Money::fromUnits(125000);
    // Quotes inside the name are doubled, while KOL_LG stands without quotes as a bare number. The
    // end date is now the holder's own because unlimited is off.
    QCOMPARE(
        Benefits::updateStatement(1, h, 7, today),
        u"update Lgoty set  CLIENT=1 ,LGOTA=2 ,FIO_LG=\"Иванова \"\"Мл.\"\"\" ,KOL_LG=3 ,DOK_D=\"02.01.2020\""
        " ,DATA_OKON=\"01.01.2025\" ,PRCNT=\"12,5\" ,DATA_NACH=\"15.03.2024\" ,BESSROCH=\"0\" ,BEZ_OKON=\"1\" where IDL=7"_s);
}

void TestClients::benefitSaveAndCorrect() {
    const QDate today(2024, 3, 15);
    Benefits::Holder h;
    QCOMPARE(Benefits::save(app(), 1, h, std::nullopt, today).refusal,
             u"Вы не указали льготу!!!"_s);
    h.kind = 1;
    // KOL_LG goes into the statement unquoted, so this text would add a second assignment to it.
    // It must be refused as not a number before anything is written.
    h.KOL_LG = u"2, FIO_LG=\"x\""_s;
    QVERIFY(Benefits::save(app(), 1, h, std::nullopt, today).refusal.contains(u"не число"_s));
    QCOMPARE(scalar(u"select count(*) from Lgoty"_s), u"0"_s);
    h.KOL_LG = u"2"_s;
    h.DATA_NACH = today;
    QCOMPARE(Benefits::save(app(), 1, h, std::nullopt, today).idl, 1); // the first ever: 1
    QCOMPARE(Benefits::save(app(), 3, h, std::nullopt, today).idl, 2); // table-wide maximum + 1
    QCOMPARE(
        rows(u"select IDL, CLIENT, KOL_LG, DATA_OKON, BESSROCH, DOK_D from Lgoty order by IDL"_s),
        (QStringList{u"1|1|2|31.12.2999|1|"_s, u"2|3|2|31.12.2999|1|"_s}));
    // The stored end date 31.12.2999 and BESSROCH 1 come back as an unlimited benefit, so both
    // must be changed to give it a real end.
    auto stored = Benefits::load(app(), 2, today);
    QVERIFY(stored && stored->unlimited);
    stored->FIO_LG = u"Петров"_s;
    stored->unlimited = false;
    stored->DATA_OKON = QDate(2024, 12, 31);
    // With an id given, save changes that row and returns the same id; with nullopt it inserts a
    // new one.
    QCOMPARE(Benefits::save(app(), 3, *stored, 2, today).idl, 2);
    QCOMPARE(rows(u"select FIO_LG, DATA_OKON, BESSROCH from Lgoty where IDL=2"_s),
             QStringList{u"Петров|31.12.2024|0"_s});
    // Three entries for three successful saves: the two refused attempts at the start left none.
    QCOMPARE(rows(u"select DEISTV from Zhurnal order by IDZ"_s),
             (QStringList{u"Введен новый льготник IDL=1"_s, u"Введен новый льготник IDL=2"_s,
                          u"Изменены параметры льготника IDL=2"_s}));
    // The table holds two benefit rows, but the list is limited to the one of subscriber 3.
    QCOMPARE(m_db->db().query(Benefits::listSql(3)).rowCount, 1);
    // An unknown id gives an empty optional, not a holder with default values.
    QVERIFY(!Benefits::load(app(), 99, today));
}

// Builds a main without a GUI application, so the tests run with no display. The moc output is
// included because a class with Q_OBJECT defined in a .cpp file needs its meta-object code in the
// same translation unit.
QTEST_GUILESS_MAIN(TestClients)
#include "tst_clients.moc"
