#include "db/schema.h"

#include "common/dates.h"
#include "common/passwordhash.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "db/sqltext.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <span>

using namespace Qt::StringLiterals;

namespace Schema {

namespace {

// Where a table's service number begins ("Nachisl3": 7; the size when it has none).
qsizetype serviceNumberAt(const QString& table) {
    // Walks back over the digits at the end: "Peni12" gives 4, "Client" gives 6, its own size.
    // Callers take left() as the stem and mid() as the number, which is then empty for a name
    // without digits.
    qsizetype digits = table.size();
    while (digits > 0 && table[digits - 1].isDigit())
        --digits;
    return digits;
}

} // namespace

QStringList indexStatements(const QString& table) {
    struct Indexed {
        const char16_t* name; // as the program names the table (and so its indexes)
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> indexes;
    };
    // the lists join every subscriber to its street, district, settlement or city and to its
    // balances, and the routines read one subscriber's rows at a time: without these indexes the
    // engine builds them anew for every statement over a large office
    static const Indexed fixed[] = {
        // the charge reads one subscriber's benefit holders, the card one subscriber
        {u"Lgoty", {{u"Client", u"CLIENT"}}},
        // payment files and registries find each payer by account
        {u"Client", {{u"Idc", u"IDC"}, {u"Ls", u"LS"}}},
        {u"Street", {{u"Id", u"ID"}}},
        {u"Rajon", {{u"Id", u"ID"}}},
        {u"NasPunkt", {{u"Id", u"ID"}}},
        {u"Gorod", {{u"Id", u"ID"}}},
        {u"Uchastok", {{u"Id", u"ID"}}},
        // a subscriber's meters, a meter by its id, a meter's readings in their order (the charge
        // and the lists read them so, without sorting them)
        {u"Pribory", {{u"Client", u"CLIENT"}, {u"Id", u"IDPU"}}},
        {u"Pokazaniya", {{u"Pribor", u"PRIBOR, DATA, IDPK"}, {u"Id", u"IDPK"}}},
        // a meter's months billed without a reading, marked settled when a reading comes
        {u"SredneeSch", {{u"Pribor", u"PRIBOR"}}},
        // the next id of a line (max + 1) is read from the index, not by reading every line
        {u"Zhurnal", {{u"Id", u"IDZ"}}},
        // the registry operations ever loaded are looked up by key at every import
        {u"ReestrOp", {{u"Key", u"OPKEY"}}},
    };
    // the per-service tables: a subscriber's rows, and the month's movements (registers, the
    // snapshot, the charge's adding mode, the month's accruals); the months payments name, by line.
    // A movement's subscriber index also holds what the month's close reads of every row (the
    // balances' sums by subscriber, the penalties' movements in subscriber order), so the close
    // reads the index alone and never looks each row up in the table
    static const Indexed perService[] = {
        {u"Nachisl",
         {{u"Subscriber", u"CLIENT, IDR, PERIOD, ITOG"}, {u"Period", u"PERIOD, CLIENT"}}},
        {u"Oplata",
         {{u"Subscriber", u"CLIENT, IDO, PERIOD, OPLATA, DATA"}, {u"Period", u"PERIOD, CLIENT"}}},
        {u"Korrekt",
         {{u"Subscriber", u"CLIENT, IDK, PERIOD, KORR, NACH"}, {u"Period", u"PERIOD, CLIENT"}}},
        {u"Peni", {{u"Subscriber", u"CLIENT, IDP, PERIOD, PENI"}, {u"Period", u"PERIOD, CLIENT"}}},
        {u"Dolg", {{u"Client", u"CLIENT"}}},
        {u"Tarif", {{u"Client", u"CLIENT"}}},
        {u"OplataMes", {{u"Ido", u"IDO"}}},
    };
    const qsizetype digits = serviceNumberAt(table);
    const QString stem = table.left(digits), number = table.mid(digits);
    QStringList out;
    const auto add = [&](const Indexed& t) {
        for (const auto& [suffix, columns] : t.indexes)
            out << u"CREATE INDEX IF NOT EXISTS %1%2%3 ON %4 (%5)"_s.arg(
                QString::fromUtf16(t.name), number, QString::fromUtf16(suffix), table,
                QString::fromUtf16(columns));
    };
    for (const Indexed& t :
         number.isEmpty() ? std::span<const Indexed>(fixed) : std::span<const Indexed>(perService))
        if (stem.compare(QString::fromUtf16(t.name), Qt::CaseInsensitive) == 0)
            add(t);
    return out;
}

// The result is a plain CREATE TABLE, which fails when the table exists, so makeOnFirstUse asks
// the catalog before running it. The types are Jet's words, not those of an engine.
QString firstUseStatement(const QString& table) {
    struct Made {
        const char16_t* name;
        const char16_t* columns;
    };
    static const Made fixed[] = {
        {u"Schetchiki", u"NAME text, ZNACH long"},
        {u"Pribory", u"IDPU long, CLIENT long, USLUGA long, NOMER text, MESTO text, DATA_UST date, "
                     u"POK_UST float, DATA_POV date, SOST text, DATA_SN date, USR long"},
        {u"Pokazaniya",
         u"IDPK long, PRIBOR long, DATA date, POKAZ float, PERIOD String(10), ISTOCHNIK text, "
         u"USR long"},
        {u"Normativy", u"USLUGA long, DATA date, NORMA float"},
        {u"SredneeSch", u"PRIBOR long, CLIENT long, USLUGA long, PERIOD String(10), DOK long, "
                        u"OBJEM currency, KORDOK long"},
        {u"KlStavki", u"DATA date, STAVKA float"},
        {u"Moratorii", u"NACH date, KON date, DOLG_DO date, OSNOV text"},
        {u"PeniOtkl", u"CLIENT long, DATA date, OSNOV text, USR long"},
        {u"SaldoUst", u"DOK long, OPIS text, DATA date, USR long"},
        {u"ZhurnalZapros", u"IDZ long, ZAPROS memo"},
        {u"Reestr", u"ID long, FILENAME text, SHA256 String(64), FORMAT text, PPNOM text, "
                    u"PPDATA date, DOK long, KOL long, SUMMA float, DATA date, USR long"},
        {u"ReestrOp", u"ID long, REESTR long, OPKEY text, STROKA long, DATA date, LS text, "
                      u"FIO text, ADRES text, PERIOD text, SUMMA float, CLIENT long"},
    };
    // Nachisl, Oplata, Korrekt, Dolg and Tarif have indexes above but no definition here, so
    // makeOnFirstUse throws for them when they are missing.
    static const Made perService[] = {
        {u"Peni", u"IDP long, DOK long, CLIENT long, PERIOD text, PENI float, USR long"},
        {u"NachislSch", u"IDR long, DOK long, CLIENT long, PERIOD String(10), OBJEM float, "
                        u"ISTOCHNIK text, PRIM text"},
        {u"OplataMes", u"IDO long, DOK long, MES text"},
    };
    const qsizetype digits = serviceNumberAt(table);
    const QString stem = table.left(digits);
    // The stem is written as the list spells it and the number is kept: "peni3" gives CREATE TABLE
    // Peni3 with the columns of Peni.
    for (const Made& t :
         digits == table.size() ? std::span<const Made>(fixed) : std::span<const Made>(perService))
        if (stem.compare(QString::fromUtf16(t.name), Qt::CaseInsensitive) == 0)
            return u"CREATE TABLE %1%2 (%3)"_s.arg(QString::fromUtf16(t.name), table.mid(digits),
                                                   QString::fromUtf16(t.columns));
    return {};
}

// The words stand in the genitive, so a message must put a noun before them. The stored name comes
// from the list too: "CLIENT" gives the same text as "Client".
QString tableInWords(const QString& table) {
    static const std::pair<const char16_t*, const char16_t*> words[] = {
        {u"Client", u"абонентов"},
        {u"Lgoty", u"льготников"},
        {u"Dokum", u"документов"},
        {u"Zhurnal", u"журнала действий"},
        {u"Uslugi", u"услуг"},
        {u"Service", u"периодов"},
        {u"Naimenovanie", u"наименований баз"},
        {u"Users", u"пользователей"},
        {u"Rekvizity", u"реквизитов"},
        {u"VidOpl", u"способов оплаты"},
        {u"LgtSpr", u"видов льгот"},
        {u"Region", u"регионов"},
        {u"Gorod", u"городов"},
        {u"Rajon", u"районов"},
        {u"NasPunkt", u"населенных пунктов"},
        {u"Street", u"улиц"},
        {u"Uchastok", u"участков"},
    };
    for (const auto& [name, said] : words)
        if (table.compare(QString::fromUtf16(name), Qt::CaseInsensitive) == 0)
            return u"%1 (%2)"_s.arg(QString::fromUtf16(said), QString::fromUtf16(name));
    return table;
}

bool makeOnFirstUse(Connection& db, const QString& table) {
    // An existing table is left untouched, even when it lacks an index; adding that is the work of
    // ensureIndexes.
    if (db.catalog().columns(table))
        return false;
    const QString statement = firstUseStatement(table);
    if (statement.isEmpty())
        throw DbError(u"Таблицы %1 программа не создает."_s.arg(table));
    // The table comes first because its index statements name it. A table with no entry in
    // indexStatements, such as Normativy, simply gets none.
    db.execute(statement);
    makeIndexes(db, table);
    return true;
}

void makeIndexes(Connection& db, const QString& table) {
    // Each statement carries IF NOT EXISTS, so running this again over a table that has its
    // indexes changes nothing.
    for (const QString& statement : indexStatements(table))
        db.execute(statement);
}

void ensureIndexes(Connection& db, const std::vector<int>& serviceIds) {
    QSet<QString> services;
    for (int id : serviceIds)
        services.insert(QString::number(id));
    QHash<QString, QString> indexes; // by the name in lower case, as the engine spells it
    for (const QString& name : db.indexNames())
        indexes.insert(name.toLower(), name);
    // a movement's subscriber index of an earlier version held the subscriber alone; the wider
    // one takes its place
    static const char16_t* const widened[] = {u"Nachisl", u"Oplata", u"Korrekt", u"Peni"};
    QStringList statements;
    for (const QString& table : db.tableNames()) {
        // a per-service table of a service the program does not show is left as it is
        const qsizetype digits = serviceNumberAt(table);
        if (digits < table.size() && !services.contains(table.mid(digits)))
            continue;
        statements << indexStatements(table);
        const auto old = indexes.constFind(table.toLower() + u"client"_s);
        if (old != indexes.constEnd() && digits < table.size() &&
            std::any_of(std::begin(widened), std::end(widened), [&](const char16_t* stem) {
                return table.left(digits).compare(QString::fromUtf16(stem), Qt::CaseInsensitive) ==
                       0;
            }))
            statements << u"DROP INDEX %1 ON %2"_s.arg(*old, table);
    }
    for (const QString& statement : statements)
        db.execute(statement);
}

// Runs the list in order, with the two indexes last because they name tables made above them.
// There is no IF NOT EXISTS, so the database must not have these tables yet. LgotyClient and
// ClientIdc are the very names indexStatements builds, so a later ensureIndexes does not make them
// a second time; the other indexes of these tables are left to it.
void createFixedTables(Connection& db) {
    static const char* const tables[] = {
        "CREATE TABLE Client (IDC long, LS text, FIO text, RG long, GD long, RN long, NP long, "
        "ST long, DOM text, KORP text, KVART text, ZIP text, UCH long, KOL long, OB_PL float, "
        "ZH_PL float, TIPZ text, PAS_S text, PAS_N text, PAS_K text, PAS_D date, "
        "DATA_ROZHD date, USR long, TARIF float)",
        "CREATE TABLE Lgoty (IDL long, CLIENT long, LGOTA long, PRCNT float, FIO_LG text, "
        "KOL_LG long, OBOSN text, DOK_S text, DOK_N text, DOK_K text, DOK_D date, "
        "DATA_NACH date, DATA_OKON date, BESSROCH text, BEZ_OKON text, TIPZ text)",
        "CREATE TABLE Dokum (IDDOK long, IDPR text, TIPDOK text, NOMDOK long, NOMPR text, "
        "DATADOK date, SUMMA float, OSNOV text, USR long)",
        // the journal keeps whole statements (settings changes), so its text has no limit
        "CREATE TABLE Zhurnal (IDZ long, USR long, DATA date, TABL text, DEISTV memo, "
        "CLIENT long, DOK long)",
        "CREATE TABLE Uslugi (IDUSL long, NAME text, KRATKO text, OSNOVA text, OTOBR yesno)",
        "CREATE TABLE Service (IDS long, PERIOD text, DATA date, NAIMEN long, OKR long)",
        "CREATE TABLE Naimenovanie (NOM long, NAIMEN text, SL_PREFIKS text, PREFIKS text)",
        "CREATE TABLE Users (IDUSR long, NAME text, PASS text, PRAV long)",
        "CREATE TABLE Rekvizity (Rekvizit text, Soderzhanie memo)",
        "CREATE TABLE VidOpl (NOM long, NAME text, VIZ text)",
        "CREATE TABLE LgtSpr (IDLG long, NAME text, PROC float, TIPLG long, ZAGOL text)",
        "CREATE TABLE Region (ID long, NAME text)",
        "CREATE TABLE Gorod (ID long, NAME text, RG long)",
        "CREATE TABLE Rajon (ID long, NAME text, RG long, GD long)",
        "CREATE TABLE NasPunkt (ID long, NAME text, RN long)",
        "CREATE TABLE Street (ID long, NAME text, GD long, NP long)",
        "CREATE TABLE Uchastok (ID long, NAME text)",
        // the charge reads the benefit holders of one subscriber at a time
        "CREATE INDEX LgotyClient ON Lgoty (CLIENT)",
        "CREATE INDEX ClientIdc ON Client (IDC)",
    };
    for (const char* t : tables)
        db.execute(QString::fromUtf8(t));
}

void seed(Connection& db, const Seed& s) {
    using SqlText::quoted;
    // NAIMEN is 1 to match NOM of the name row inserted next; change the two together. Period and
    // date go in as quoted text.
    db.execute(QStringLiteral("insert into Service (IDS, PERIOD, DATA, NAIMEN, OKR) values "
                              "(1, %1, %2, 1, 1)")
                   .arg(quoted(s.period.toText()), quoted(Dates::shortDate(QDate::currentDate()))));
    db.execute(QStringLiteral("insert into Naimenovanie (NOM, NAIMEN, SL_PREFIKS, PREFIKS) values "
                              "(1, %1, \"01\", \"\")")
                   .arg(quoted(s.databaseName)));
    struct ServiceSeed {
        int id;
        const char* name;
        const char* shortName;
        // The name of a column of Client, KOL or OB_PL, so renaming either column there means
        // changing it here as well.
        const char* base;
    };
    static const ServiceSeed services[] = {
        {1, "Холодное водоснабжение", "ХВС", "KOL"},
        {2, "Водоотведение", "Канализ.", "KOL"},
        {3, "Отопление", "Отопл.", "OB_PL"},
        {4, "Вывоз твердых бытовых отходов", "ТБО", "KOL"},
    };
    // The first arg fills %1 with the number, then one call fills %2 to %4 together, so a percent
    // sign in one of the names would not be taken for a marker.
    for (const auto& sv : services)
        db.execute(QStringLiteral("insert into Uslugi (IDUSL, NAME, KRATKO, OSNOVA, OTOBR) values "
                                  "(%1, %2, %3, %4, True)")
                       .arg(sv.id)
                       .arg(quoted(QString::fromUtf8(sv.name)),
                            quoted(QString::fromUtf8(sv.shortName)),
                            quoted(QString::fromUtf8(sv.base))));
    // the last one is the bank's: a registry's payments are recorded by it
    static const char* const methods[] = {"Наличными", "В кассу", "через почту", "Через банк"};
    // Numbers follow the order of the array, 1 to 4, so a method put in the middle would shift
    // those after it.
    int nom = 1;
    for (const char* m : methods)
        db.execute(QStringLiteral("insert into VidOpl (NOM, NAME, VIZ) values (%1, %2, \"1\")")
                       .arg(nom++)
                       .arg(quoted(QString::fromUtf8(m))));
    db.execute(QStringLiteral("insert into Rekvizity (Rekvizit, Soderzhanie) values "
                              "(\"Организация\", \"МУП «Тервала-Водоканал»\")"));
    db.execute(QStringLiteral("insert into Rekvizity (Rekvizit, Soderzhanie) values "
                              "(\"Руководитель\", \"Смирнов А. В.\")"));
    // The method is given by its text, not by its number, so the spelling must stay equal to the
    // last entry of methods.
    db.execute(QStringLiteral("insert into Rekvizity (Rekvizit, Soderzhanie) values "
                              "(\"Способ оплаты по реестрам\", \"Через банк\")"));
    struct KindSeed {
        int id;
        const char* name;
        // Text rather than a number, because a fraction is written with a decimal comma ("25,5")
        // and goes quoted into the float column PROC.
        const char* percent;
        int type;
        const char* heading;
    };
    static const KindSeed kinds[] = {
        {1, "Ветеран труда", "50", 1, "Ветераны труда"},
        {2, "Инвалид II группы", "50", 1, "Инвалиды"},
        {3, "Многодетная семья", "30", 2, "Многодетные семьи"},
        {4, "Участник боевых действий", "50", 1, "Участники боевых действий"},
        {5, "Реабилитированный", "25,5", 1, "Реабилитированные"},
    };
    // The arg calls fill the lowest marker left: the id takes %1, the name and percent %2 and %3,
    // the type %4, the heading %5. Later calls also search the text already put in, so a name must
    // not contain a percent sign followed by a digit.
    for (const auto& k : kinds)
        db.execute(QStringLiteral("insert into LgtSpr (IDLG, NAME, PROC, TIPLG, ZAGOL) values "
                                  "(%1, %2, %3, %4, %5)")
                       .arg(k.id)
                       .arg(quoted(QString::fromUtf8(k.name)), quoted(QString::fromUtf8(k.percent)))
                       .arg(k.type)
                       .arg(quoted(QString::fromUtf8(k.heading))));
    // PASS receives what PasswordHash::make returns, never the password as typed, so whatever
    // checks a login must work with that form.
    db.execute(QStringLiteral("insert into Users (IDUSR, NAME, PASS, PRAV) values "
                              "(1, \"Администратор\", %1, 3)")
                   .arg(quoted(PasswordHash::make(s.adminPassword))));
}

} // namespace Schema
