/*
 * Fills an office with invented subscribers: generateDemo() runs DemoBuilder's steps in one
 * transaction, then adds a year of meter readings month by month. The steps hand data on through
 * DemoBuilder's members: places, areas and benefit kinds must be gathered before the first
 * subscriber is drawn, and meters refer to the subscriber ids counted from 1. The builder draws
 * from one seeded Random, so adding, removing or moving a draw shifts the values that come after
 * it. demoReadings() makes its own generator for each month, and generateHistory() calls it too.
 */
#include "demo/demogenerator.h"

#include "subscribers/clients.h"

#include "common/dates.h"
#include "common/money.h"
#include "common/passwordhash.h"
#include "db/sqltext.h"
#include "db/statementtemplate.h"
#include "db/transaction.h"
#include "subscribers/meters.h"

#include <QHash>

#include <QDate>
#include <random>

using namespace Qt::StringLiterals;

namespace {

using SqlText::quoted;

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Maps the engine's output to a range by a plain remainder. The C++ standard fixes what mt19937
// produces but leaves the results of its distributions to each library, so
// std::uniform_int_distribution could give different databases on different platforms.
class Random {
public:
    explicit Random(quint32 seed) : m_engine(seed) {}
    // A range of one value or none returns 0 without drawing, so such a call does not advance the
    // sequence.
    int below(int n) { return n <= 1 ? 0 : int(m_engine() % quint32(n)); }
    // Both ends are included: between(26, 28) is 26 + below(3). When hi is less than lo the result
    // is lo.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    // The length is deduced from the array, so a list can grow with no count to update, but a new
    // length changes what the same seed picks.
    template <size_t N> const char* pick(const char* const (&items)[N]) { return items[below(N)]; }

private:
    std::mt19937 m_engine; // the same sequence on every platform
};

// personName() makes the feminine form by adding one letter, so a surname added here must allow
// that: Иванов, Иванова.
const char* const MaleSurnames[] = {
    "Иванов",  "Смирнов", "Кузнецов", "Попов",       "Васильев", "Петров",    "Соколов", "Михайлов",
    "Новиков", "Фёдоров", "Морозов",  "Волков",      "Алексеев", "Лебедев",   "Семёнов", "Егоров",
    "Павлов",  "Козлов",  "Степанов", "Николаев",    "Орлов",    "Андреев",   "Макаров", "Никитин",
    "Захаров", "Зайцев",  "Соловьёв", "Борисов",     "Яковлев",  "Григорьев", "Романов", "Воробьёв",
    "Сергеев", "Кузьмин", "Фролов",   "Александров", "Дмитриев", "Королёв",   "Гусев",   "Киселёв"};
const char* const MaleNames[] = {
    "Александр", "Сергей", "Владимир", "Николай",  "Алексей", "Андрей", "Виктор",   "Михаил",
    "Иван",      "Юрий",   "Геннадий", "Анатолий", "Валерий", "Пётр",   "Григорий", "Василий"};
const char* const FemaleNames[] = {"Елена",  "Ольга",   "Татьяна",   "Наталья", "Ирина", "Светлана",
                                   "Галина", "Людмила", "Валентина", "Нина",    "Анна",  "Мария",
                                   "Любовь", "Надежда", "Зинаида",   "Раиса"};
// Stems, not whole patronymics: personName() adds the ending, as in Сергеевна and Сергеевич.
const char* const Patronymics[] = {"Александров", "Сергеев",   "Владимиров", "Николаев", "Алексеев",
                                   "Андреев",     "Викторов",  "Михайлов",   "Иванов",   "Петров",
                                   "Васильев",    "Григорьев", "Фёдоров",    "Павлов"};
const char* const StreetNames[] = {
    "ул. Ленина",      "ул. Советская",     "ул. Садовая",   "ул. Школьная", "ул. Набережная",
    "ул. Молодёжная",  "ул. Лесная",        "ул. Полевая",   "ул. Мира",     "ул. Гагарина",
    "ул. Октябрьская", "ул. Комсомольская", "пер. Почтовый", "пер. Речной",  "ул. Заводская",
    "ул. Пушкина",     "ул. Лермонтова",    "ул. Кирова",    "ул. Луговая",  "пр. Победы",
    "ул. Вокзальная",  "ул. Первомайская",  "ул. Северная",  "пер. Садовый"};
const char* const VillageNames[] = {"д. Горки",     "с. Никольское", "пос. Заречный",
                                    "д. Берёзовка", "с. Покровское", "д. Ивановка",
                                    "пос. Лесной",  "д. Озерки",     "с. Воскресенское",
                                    "д. Новосёлки", "д. Сосновка",   "пос. Первомайский"};
const char* const Controllers[] = {"Петрова Н. А.", "Кузьмина Т. В.", "Орлов С. П.",
                                   "Зайцева Л. М.", "Никитин Ю. Г.",  "Белова О. И."};
const char* const Issuers[] = {"ОВД г. Великие Луки", "УФМС по Псковской обл.",
                               "ОВД Великолукского р-на", "ОУФМС в г. Пскове"};

// The three picks are separate statements, which fixes their order: surname, name, patronymic.
QString personName(Random& r, bool female) {
    QString surname = u8(r.pick(MaleSurnames));
    if (female)
        surname += u'а';
    const QString name = u8(female ? r.pick(FemaleNames) : r.pick(MaleNames));
    const QString patronymic = u8(r.pick(Patronymics)) + (female ? u8("на") : u8("ич"));
    return surname + u' ' + name + u' ' + patronymic;
}

// A city or a settlement where subscribers can live. A city has settlement 0 and a settlement has
// city 0, while district is filled for both. `streets` holds Street ids and must not be empty when
// subscriber() picks from it.
struct Place {
    int region, city, district, settlement;
    std::vector<int> streets;
    QString zip;
    bool flats; // blocks of flats with apartment numbers
};

// The demo office, step by step; every step draws from the one random sequence in the same
// order, so the same seed gives the same database.
class DemoBuilder {
public:
    DemoBuilder(AppContext& app, quint32 seed) : m_app(app), m_db(app.db()), m_r(seed) {}

    void addressBooks();
    void areas();
    void users();
    void benefitKinds();
    void subscriber(int idc);
    void meters(int subscribers, Period start, Period end);

private:
    // What holder() needs of a benefit kind: the percent stays text and is copied into the
    // holder's row, and type 2 covers all the residents.
    struct Kind {
        int id;
        QString percent;
        int type;
    };
    void addStreets(Place& p, int count, int gd, int np);
    QString tariffFor(const TVidUslugi& s);
    void tariffs(int idc, const Place& p);
    void holder(int idc, const QString& fio, int residents);

    AppContext& m_app;
    Connection& m_db;
    Random m_r;
    std::vector<Place> m_places;
    // The last ids given out; each is raised before use, so ids start at 1. m_areas is also the
    // upper bound when subscriber() draws an area.
    int m_streetId = 0, m_settlementId = 0, m_areas = 0, m_holderId = 0;
    std::vector<Kind> m_kinds;
    // Taken once, so that all holders' dates count from the same day even if the run passes
    // midnight.
    const QDate m_today = QDate::currentDate();
};

// Two regions, their cities, districts, settlements and streets.
void DemoBuilder::addressBooks() {
    struct CitySeed {
        int region;
        const char* name;
        const char* district;
        const char* zip;
    };
    static const CitySeed cities[] = {
        {1, "Великие Луки", "Великолукский район", "182100"},
        {1, "Невель", "Невельский район", "182500"},
        {2, "Старая Русса", "Старорусский район", "175200"},
        {2, "Боровичи", "Боровичский район", "174400"},
    };
    m_db.execute(u8("insert into Region (ID, NAME) values (1, \"Псковская область\")"));
    m_db.execute(u8("insert into Region (ID, NAME) values (2, \"Новгородская область\")"));
    int cityId = 0;
    for (const CitySeed& c : cities) {
        ++cityId;
        m_db.execute(
            QStringLiteral("insert into Gorod (ID, NAME, RG) values (%1, %2, %3)")
                .arg(QString::number(cityId), quoted(u8(c.name)), QString::number(c.region)));
        // District ids repeat the city ids, which is why the places below use cityId for both.
        m_db.execute(
            QStringLiteral("insert into Rajon (ID, NAME, RG, GD) values (%1, %2, %3, 0)")
                .arg(QString::number(cityId), quoted(u8(c.district)), QString::number(c.region)));
        Place city{c.region, cityId, cityId, 0, {}, u8(c.zip), true};
        // Streets go in before push_back(), which stores a copy; a street added to `city`
        // afterwards would not reach m_places.
        addStreets(city, 10, cityId, 0);
        m_places.push_back(city);
        for (int v = 0; v < 3; ++v) {
            // Four cities with three settlements each use the twelve village names once. With more
            // settlements the remainder starts the list again.
            ++m_settlementId;
            m_db.execute(
                QStringLiteral("insert into NasPunkt (ID, NAME, RN) values (%1, %2, %3)")
                    .arg(QString::number(m_settlementId),
                         quoted(u8(VillageNames[(m_settlementId - 1) % std::size(VillageNames)])),
                         QString::number(cityId)));
            // The last digit of the city's postcode gives way to the settlement's number: 182100
            // becomes 182101, 182102 and 182103.
            Place village{c.region,       0,  cityId,
                          m_settlementId, {}, u8(c.zip).left(5) + QString::number(v + 1),
                          false};
            addStreets(village, 3, 0, m_settlementId);
            m_places.push_back(village);
        }
    }
}

// Adds `count` streets with different names to a place; of gd and np one holds the owner's id and
// the other is 0. A name already used here is drawn again, so count must not exceed the length of
// StreetNames, or the inner loop would never end.
void DemoBuilder::addStreets(Place& p, int count, int gd, int np) {
    std::vector<int> used;
    for (int k = 0; k < count; ++k) {
        int idx;
        do
            idx = m_r.below(int(std::size(StreetNames)));
        while (std::find(used.begin(), used.end(), idx) != used.end());
        used.push_back(idx);
        // Ids run on from place to place, so an id belongs to one place although the same street
        // name may occur in several.
        ++m_streetId;
        m_db.execute(QStringLiteral("insert into Street (ID, NAME, GD, NP) values (%1, %2, %3, %4)")
                         .arg(QString::number(m_streetId), quoted(u8(StreetNames[idx])),
                              QString::number(gd), QString::number(np)));
        p.streets.push_back(m_streetId);
    }
}

// The areas, each named by its controller.
void DemoBuilder::areas() {
    for (const char* controller : Controllers) {
        ++m_areas;
        m_db.execute(
            QStringLiteral("insert into Uchastok (ID, NAME) values (%1, %2)")
                .arg(QString::number(m_areas),
                     quoted(QStringLiteral("Участок № %1 (%2)").arg(m_areas).arg(u8(controller)))));
    }
}

// Users of every rights level; the seed's administrator takes the demo password.
void DemoBuilder::users() {
    m_db.execute(QStringLiteral("delete * from Users"));
    // Counting from 1 gives the first entry of DemoUsers, the administrator, id 1, the user that
    // the demo's rows carry in USR.
    int userId = 0;
    for (const DemoUser& u : DemoUsers)
        m_db.execute(
            QStringLiteral("insert into Users (IDUSR, NAME, PASS, PRAV) values (%1, %2, %3, %4)")
                .arg(QString::number(++userId), quoted(u8(u.name)),
                     quoted(PasswordHash::make(u8(u.password))), QString::number(u.rights)));
}

// The benefit kinds as the seed made them.
void DemoBuilder::benefitKinds() {
    // If LgtSpr is empty, m_kinds stays empty and subscriber() makes no holders.
    const ResultSet rows = m_db.query(QStringLiteral("select IDLG, PROC, TIPLG from LgtSpr"));
    for (int i = 0; i < rows.rowCount; ++i)
        m_kinds.push_back({int(rows.at(i, 0).toInteger()), rows.at(i, 1).toText(),
                           int(rows.at(i, 2).toInteger())});
}

// One subscriber with its address, areas, passport, tariffs and maybe a benefit holder.
void DemoBuilder::subscriber(int idc) {
    Random& r = m_r;
    // Places are equally likely whatever their size: with four cities and twelve settlements about
    // a quarter of the subscribers live in flats.
    const Place& p = m_places[size_t(r.below(int(m_places.size())))];
    const bool female = r.chance(55);
    const QString fio = personName(r, female);
    const QString ls = Clients::defaultAccount(idc);
    const int residents = r.between(1, 6);
    const Money total = Money::fromUnits(qint64(r.between(280, 1200)) * 1000); // 28,0..120,0
    // Takes 0,6000 to 0,7499 of the total and cuts it to one decimal. For 50,0 and 0,6543 the
    // product is 32,715, or 327150 units; the integer division makes it 327000, which is 32,7.
    const Money living =
        Money::fromUnits((total * Money::fromUnits(6000 + r.below(1500))).units() / 1000 * 1000);
    const QString dom =
        QString::number(r.between(1, p.flats ? 60 : 90)) + (r.chance(10) ? u8("а") : QString());
    // In a settlement the && stops before the draw, so the number of draws differs from one
    // subscriber to the next.
    const QString korp = p.flats && r.chance(15) ? QString::number(r.between(1, 3)) : QString();
    const QString kvart = p.flats ? QString::number(r.between(1, 180)) : QString();
    const bool excluded = r.chance(3);
    const bool passport = r.chance(60);
    // Adds 0 to 25549 days, so the latest possible birthday is 13 December 2004.
    const QDate born = QDate(1935, 1, 1).addDays(r.below(365 * 70));
    const int street = p.streets[size_t(r.below(int(p.streets.size())))];
    const int area = r.between(1, m_areas);
    // One text supplies four columns, PAS_S to PAS_D. Without a passport the date is Null, not an
    // empty text.
    QString passportValues = QStringLiteral("\"\", \"\", \"\", Null");
    // The series looks like "45 07": its second half is padded with a zero to two digits.
    if (passport)
        passportValues =
            QStringLiteral("%1, %2, %3, %4")
                .arg(quoted(QStringLiteral("%1 %2")
                                .arg(r.between(10, 99))
                                .arg(r.between(0, 99), 2, 10, QChar(u'0'))),
                     quoted(QString::number(r.between(100000, 999999))),
                     quoted(u8(r.pick(Issuers))),
                     quoted(Dates::shortDate(born.addYears(20).addDays(r.below(3000)))));
    const QString n = QString::number(idc);
    // The statement is joined from three templates filled separately, each starting again at %1.
    // The last place of the second one takes passportValues, which brings four values, so 9 + 12 +
    // 2 values match the 23 columns. A new column has to keep this order.
    m_db.execute(QStringLiteral(
                     "insert into Client (IDC, LS, FIO, RG, GD, RN, NP, ST, DOM, KORP, KVART, ZIP, "
                     "UCH, KOL, OB_PL, ZH_PL, TIPZ, PAS_S, PAS_N, PAS_K, PAS_D, DATA_ROZHD, USR) "
                     "values (%1, %2, %3, %4, %5, %6, %7, %8, %9, ")
                     .arg(n, quoted(ls), quoted(fio), QString::number(p.region),
                          QString::number(p.city), QString::number(p.district),
                          QString::number(p.settlement), QString::number(street), quoted(dom)) +
                 QStringLiteral("%1, %2, %3, %4, %5, %6, %7, %8, %9, ")
                     .arg(quoted(korp), quoted(kvart), quoted(p.zip), QString::number(area),
                          QString::number(residents), quoted(total.toText()),
                          quoted(living.toText()),
                          quoted(excluded ? Clients::ExcludedMark : QString()), passportValues) +
                 QStringLiteral("%1, 1)").arg(quoted(Dates::shortDate(born))));
    tariffs(idc, p);
    // The empty test comes first because holder() indexes m_kinds without checking; with no kinds
    // the draw is not made either.
    if (!m_kinds.empty() && r.chance(9))
        holder(idc, fio, residents);
}

// The usual tariff of a service, and a few older ones still in force.
QString DemoBuilder::tariffFor(const TVidUslugi& s) {
    // The area basis decides before the id does. The other services go by the remainder, so
    // service 5 is priced like service 1.
    if (s.OSNOVA == u"OB_PL")
        return m_r.chance(80) ? u8("28,65") : u8("31,2");
    switch (s.IDUSL % 4) {
    case 1:
        return m_r.chance(85) ? u8("45,5") : u8("38,72");
    case 2:
        return m_r.chance(85) ? u8("32,1") : u8("29,4");
    default:
        return m_r.chance(90) ? u8("95,4") : u8("87");
    }
}

void DemoBuilder::tariffs(int idc, const Place& p) {
    for (const TVidUslugi& s : m_app.state.ShownServices) {
        // settlements have no district heating
        if (s.OSNOVA == u"OB_PL" && !p.flats)
            continue;
        // About one service in fifty is left without a tariff row. A service skipped by the test
        // above uses no draw.
        if (m_r.chance(2))
            continue;
        // Each service has its own table, such as Tarif1 for service 1, and it must exist already.
        m_db.execute(
            QStringLiteral("insert into Tarif%1 (CLIENT, TARIF) values (%2, %3)")
                .arg(QString::number(s.IDUSL), QString::number(idc), quoted(tariffFor(s))));
    }
}

void DemoBuilder::holder(int idc, const QString& fio, int residents) {
    Random& r = m_r;
    const Kind& k = m_kinds[size_t(r.below(int(m_kinds.size())))];
    // A start can lie up to 3000 days back and a limited term lasts one to six years, so some
    // benefits may have ended before today.
    const QDate start = m_today.addDays(-r.between(30, 3000));
    const bool unlimited = r.chance(60);
    // An unlimited benefit still gets an end date, a far one, and is marked by "1" in BESSROCH.
    const QDate end = unlimited ? QDate(2999, 12, 31) : start.addYears(r.between(1, 6));
    // A kind of type 2 in a household of four writes 4 persons; another type writes 1.
    const int persons = k.type == 2 ? residents : 1;
    const QString document = QString::number(r.between(100000, 999999));
    m_db.execute(QStringLiteral(
                     "insert into Lgoty (IDL, CLIENT, LGOTA, PRCNT, FIO_LG, KOL_LG, OBOSN, DOK_S, "
                     "DOK_N, DOK_K, DOK_D, DATA_NACH, DATA_OKON, BESSROCH, BEZ_OKON, TIPZ) values "
                     "(%1, %2, %3, %4, %5, %6, %7, %8, %9, ")
                     .arg(QString::number(++m_holderId), QString::number(idc),
                          QString::number(k.id), quoted(k.percent), quoted(fio),
                          QString::number(persons), quoted(u8("Удостоверение")), quoted(u8("АБ")),
                          quoted(document)) +
                 QStringLiteral("%1, %2, %3, %4, %5, \"0\", \"\")")
                     .arg(quoted(u8("Соцзащита")), quoted(Dates::shortDate(start.addDays(-10))),
                          quoted(Dates::shortDate(start)), quoted(Dates::shortDate(end)),
                          quoted(unlimited ? u8("1") : u8("0"))));
}

// Cold water by meters, with its norm (4,9 m³ a resident): three subscribers of four have a
// meter, some a second one in the bathroom, installed one to six years before; a verification
// six years after the installation, and one meter in forty let lapse a few months before `end`.
void DemoBuilder::meters(int subscribers, Period start, Period end) {
    constexpr int Water = 1;
    // A database without service 1 gets no meters and keeps its services as they were.
    if (m_db.query(u"select IDUSL from Uslugi where IDUSL=%1"_s.arg(Water)).rowCount == 0)
        return;
    m_db.execute(
        u"update Uslugi set OSNOVA=%1 where IDUSL=%2"_s.arg(quoted(Meters::Basis)).arg(Water));
    // ShownServices is already in memory, so the new basis is set there as well; otherwise code
    // reading the list would still see the old one.
    for (TVidUslugi& s : m_app.state.ShownServices)
        if (s.IDUSL == Water)
            s.OSNOVA = Meters::Basis;
    Meters::ensureTables(m_db);
    // 49000 units are 4,9. The norm is dated three years before `start`, ahead of the year of
    // readings.
    Meters::setNorm(m_app, Water, start.day(1).addYears(-3), Money::fromUnits(49000));
    // Built once and filled for each meter. It is given integers, dates and Money directly,
    // without the quoted() and shortDate() calls of the inserts above.
    const StatementTemplate insert(
        u"insert into Pribory (IDPU, CLIENT, USLUGA, NOMER, MESTO, DATA_UST, POK_UST, DATA_POV, "
        u"SOST, DATA_SN, USR) values (%1 , %2 , %3 , '%4' , '%5' , \"%6\" , \"%7\" , \"%8\" , '%9' , "
        u"Null , 1)"_s);
    int id = 0;
    for (int idc = 1; idc <= subscribers; ++idc) {
        if (!m_r.chance(75))
            continue;
        const int count = m_r.chance(15) ? 2 : 1;
        // The latest possible date is 14 months back plus 19 days. For a start in March 2024 that
        // is 20 January 2023, early enough for demoReadings() to include the meter in its first
        // month, March 2023.
        const QDate installed = start.day(1).addMonths(-m_r.between(14, 60)).addDays(m_r.below(20));
        // The lapsed dates fall on the 10th: an `end` of March 2025 less two months gives 10
        // January 2025. The ordinary ones do not fall before `end` in a history of 12 months,
        // since 60 months back plus 72 forward leaves 12.
        const QDate verify = m_r.chance(3) ? end.day(1).addMonths(-m_r.between(1, 5)).addDays(9)
                                           : installed.addYears(6);
        // Two meters of one subscriber share the dates drawn above but get their own number and
        // first reading. A braced list is evaluated left to right, which keeps the order of these
        // draws fixed.
        for (int k = 0; k < count; ++k)
            m_db.execute(insert,
                         {++id, idc, Water,
                          u"%1-%2"_s.arg(QString::number(m_r.between(10, 99)))
                              .arg(m_r.between(100000, 999999)),
                          k == 0 ? u8("кухня") : u8("ванная"), installed,
                          Money::fromInteger(m_r.between(0, 400)), verify, Meters::Working});
    }
}

} // namespace

// Collects the working meters, their last readings and the meters per subscriber in lookups first,
// then writes at most one reading per meter. Each month builds on the readings already stored, so
// months must be generated in calendar order.
void demoReadings(Connection& db, Period month, quint32 seed, int missing) {
    // generateHistory() calls this for every month, also in an office without meters, where there
    // is nothing to do.
    if (!db.catalog().columns(u"Pribory"_s))
        return;
    const QDate first = month.day(1);
    // each working meter's last reading (its installation's when none), its subscriber's
    // residents and how many meters share them
    const ResultSet meters = db.query(
        u"select Pribory.IDPU, Pribory.CLIENT, Pribory.POK_UST, Pribory.DATA_UST, Client.KOL from "
        u"Pribory inner join Client on Pribory.CLIENT=Client.IDC where Pribory.SOST=%1 order by "
        u"Pribory.IDPU"_s.arg(quoted(Meters::Working)));
    QHash<int, std::pair<Money, QDate>> last;
    // The two maxima are taken separately and form one reading only because a meter's value does
    // not fall as its dates go on.
    const ResultSet readings =
        db.query(u"select PRIBOR, max(POKAZ), max(DATA) from Pokazaniya group by PRIBOR"_s);
    for (int i = 0; i < readings.rowCount; ++i)
        last.insert(int(readings.at(i, 0).toInteger()),
                    {readings.at(i, 1).toMoney(), readings.at(i, 2).toDate()});
    // Counts working meters only, because the subscriber's water is divided among these.
    QHash<int, int> perClient;
    for (int i = 0; i < meters.rowCount; ++i)
        ++perClient[int(meters.at(i, 1).toInteger())];
    // With no readings yet max() is Null, which toInteger() reads as 0, so the first id is 1.
    qint64 id = db.query(u"select max(IDPK) from Pokazaniya"_s).at(0, 0).toInteger();
    const StatementTemplate insert(
        u"insert into Pokazaniya (IDPK, PRIBOR, DATA, POKAZ, PERIOD, ISTOCHNIK, USR) values (%1 , "
        u"%2 , \"%3\" , \"%4\" , '%5' , '%6' , 1)"_s);
    // The month is mixed into the seed, 202403 for March 2024, so a month's draws do not depend on
    // which months were generated before it.
    Random r(seed ^ quint32(month.year() * 100 + month.month()));
    Transaction tx(db); // the month's readings arrive as one file
    for (int i = 0; i < meters.rowCount; ++i) {
        const int meter = int(meters.at(i, 0).toInteger());
        const int client = int(meters.at(i, 1).toInteger());
        const QDate installed = meters.at(i, 3).toDate();
        // All three draws are made before any `continue`, so a skipped meter uses as many as a
        // written one. Changing `missing` therefore leaves the other meters' draws as they were.
        const int draw = r.below(100);
        const int use = r.between(2200, 4200); // litres a resident
        const int day = r.between(26, 28);
        // For March 2024 this leaves out meters installed on 1 February or later, as the reading
        // itself is dated in late February.
        if (installed >= first.addMonths(-1))
            continue;
        // every 23rd subscriber is silent four months of six: averaged, then the norm
        const int silent = (month.year() * 12 + month.month() + client) % 6;
        // Client 23 in March 2024 gives (24288 + 3 + 23) % 6 = 2 and stays silent; May and June
        // give 4 and 5 and are read, and July starts again at 0.
        if (draw < missing || (client % 23 == 0 && silent < 4))
            continue;
        // A meter with no reading starts from its installation. Since the months are counted from
        // that earlier date, a reading after a silence contains the water of the whole gap, and at
        // least one month's.
        const auto [previous, since] =
            last.value(meter, std::pair{meters.at(i, 2).toMoney(), installed});
        // the water of every month since the previous reading
        const qint64 months = std::max(1, month.monthsFrom(Meters::monthOf(since, 25)));
        // A subscriber with no residents counts as one. The use below is in litres, 10 units each:
        // one month, 3 residents, 3000 litres and 2 meters give 1 * 3 * 3000 / 2 * 10 = 45000
        // units, or 4,5. Dividing before the 10 keeps whole litres.
        const qint64 residents = std::max<qint64>(1, meters.at(i, 4).toInteger());
        // in litres, as a meter counts
        const Money used =
            Money::fromUnits(months * residents * use / perClient.value(client, 1) * 10);
        // DATA lies in the month before the one in PERIOD: day 27 for March is 27 February. Days
        // stop at 28, which every month has.
        db.send(insert, {++id, meter, first.addMonths(-1).addDays(day - 1), previous + used,
                         month.toText(), u8("файл")});
    }
    tx.commit();
}

void generateDemo(AppContext& app, const DemoOptions& options, Progress* progress) {
    Transaction tx(app.db());
    DemoBuilder demo(app, options.seed);
    demo.addressBooks();
    demo.areas();
    demo.users();
    demo.benefitKinds();
    // Ids run from 1 without gaps; meters() walks the same range and relies on each id having a
    // subscriber.
    for (int idc = 1; idc <= options.subscribers; ++idc) {
        demo.subscriber(idc);
        if (progress && idc % 1000 == 0) {
            progress->setValue(idc, options.subscribers);
            progress->processEvents();
        }
    }
    // `end` is the period the history will reach, 12 months after `start` by default. Here it only
    // places the lapsed verifications.
    const Period start = app.state.period();
    Period end = start;
    for (int k = 0; k < options.months; ++k)
        end = end.next();
    if (options.meters) {
        demo.meters(options.subscribers, start, end);
        // Goes back twelve months, then forward in order up to but not including `start`. The
        // readings of `start` itself are left to generateHistory(), which writes them in its first
        // round.
        Period month = start;
        for (int k = 0; k < 12; ++k)
            month = month.prev();
        for (; month < start; month = month.next())
            demoReadings(app.db(), month, options.seed, 8);
    }
    tx.commit();
}
