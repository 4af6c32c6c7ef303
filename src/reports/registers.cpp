/*
 * Fills the report tables of the payment registers (a day's payments, or a period's by date or by
 * name) and of the monthly charge register. The payment registers query each shown service's
 * Oplata table, gather the rows and size the table only once their number is known. The charge
 * register works in two steps: chargeRecords merges a month's charges, payments, corrections,
 * penalties and earlier balances into one record per subscriber and service, and
 * fillChargeRegister prints those records singly or summed by place. The order of
 * app.state.ShownServices ties it together, since each record names its service by position in
 * that list. Data rows start at row 3 in every table, under the rows that heading writes.
 */
#include "reports/registers.h"

#include "common/dates.h"
#include "common/money.h"
#include "common/period.h"
#include "db/catalog.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "penalties/penaltyaccrual.h"
#include "period/balance.h"
#include "subscribers/meters.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// Takes up three rows: the title merged across the table in row 0, an empty merged row 1 and the
// bold captions in row 2. The callers count on this when they put data row i at i + 3, so another
// heading row means shifting their offsets and sizes too.
void heading(ReportTable& t, const QString& title, const QStringList& captions, int columns) {
    t.merge(0, 0, columns, 1);
    t.setText(0, 0, title);
    t.setStyle(0, 0, ReportTable::Bold);
    t.merge(0, 1, columns, 1);
    t.setRow(2, captions);
    for (int c = 0; c < captions.size(); ++c)
        t.setStyle(c, 2, ReportTable::Bold);
}

void boldRow(ReportTable& t, int row) {
    for (int c = 0; c < t.columnCount(); ++c)
        t.setStyle(c, row, ReportTable::Bold);
}

} // namespace

// The text starts with the bare column name Client so that a caller can put a table in front of
// it: "Oplata5." + filter reads "Oplata5.Client in (…)". Used without a prefix it suits a
// statement over one movement table. An empty selection still gives a condition, which keeps only
// subscribers present in Client, whereas an empty filter string lets every movement through.
QString reportClientFilter(const QString& selectionFilter) {
    return u"Client in (select DISTINCT IDC from Client %1)"_s.arg(selectionFilter);
}

// The columns are found by name because "select *" leaves their order to the table. No order is
// asked for, so the methods come as the database returns them.
std::vector<RegisterMethod> registerMethods(Connection& db) {
    const ResultSet r = db.query(u"select * from VidOpl"_s);
    std::vector<RegisterMethod> out;
    const int nom = r.columnIndex(u"NOM"), name = r.columnIndex(u"NAME");
    for (int i = 0; i < r.rowCount; ++i)
        out.push_back({int(r.at(i, nom).toInteger()), r.at(i, name).toText()});
    return out;
}

// The payment documents of a day, gathered over the shown services in the order they are first
// met: by service, then as the query returns them.
std::vector<DayDocument> documentsOfDay(AppContext& app, QDate day) {
    std::vector<DayDocument> out;
    for (const TVidUslugi& s : app.state.ShownServices) {
        const ResultSet r = app.db().query(u"select distinct DOK from Oplata%1 where DATA=%2"_s.arg(
            QString::number(s.IDUSL), Dates::jetLiteral(day)));
        for (int i = 0; i < r.rowCount; ++i) {
            const int id = int(r.at(i, 0).toInteger());
            if (std::any_of(out.begin(), out.end(),
                            [id](const DayDocument& d) { return d.id == id; }))
                continue; // a document with payments in several services is listed once
            // The number is looked up only for a document not yet listed. One without a row in
            // Dokum stays in the list with an empty number, so its payments can still be chosen by
            // id.
            const ResultSet n =
                app.db().query(u"select NOMDOK from Dokum where IDDOK=%1"_s.arg(id));
            out.push_back({id, n.rowCount > 0 ? n.at(0, 0).toText() : QString()});
        }
    }
    return out;
}

// Replaces whatever the table held with one row per payment of the day. The method and the
// document narrow the list only when they are set; otherwise their conditions are empty strings
// and vanish from the statement.
void fillDayRegister(AppContext& app, ReportTable& t, const DayRegister& p) {
    std::vector<QStringList> rows;
    Money total;
    for (const TVidUslugi& s : app.state.ShownServices) {
        const QString n = QString::number(s.IDUSL);
        const QString method =
            p.method ? u" and (Oplata%1.SPOSOB=%2)"_s.arg(n, QString::number(*p.method))
                     : QString();
        const QString document =
            p.document ? u" and (Oplata%1.DOK=%2)"_s.arg(n, QString::number(*p.document))
                       : QString();
        // outer joins: a payment stays whatever its subscriber's address or method
        const ResultSet r = app.db().query(
            u"SELECT Client.FIO as ФИО, NasPunkt.NAME as Нас_пункт, Street.NAME as Улица, "
            u"Client.DOM as Дом, Client.KVART as Квартира, Oplata%1.OPLATA as Оплата, "
            u"Oplata%1.KVITANS as Квит, VidOpl.Name as Способ_оплаты FROM (((Oplata%1 LEFT JOIN "
            u"Client ON Client.IDC = Oplata%1.CLIENT) LEFT JOIN NasPunkt ON NasPunkt.ID = "
            u"Client.NP) LEFT JOIN Street ON Street.ID = Client.ST) LEFT JOIN VidOpl ON "
            u"Oplata%1.SPOSOB = VidOpl.NOM WHERE (((Oplata%1.DATA)=%2)%3%4) ORDER BY Oplata%1.IDO"_s
                .arg(n, Dates::jetLiteral(p.day), method, document));
        // The first eight columns of the statement stand in the order of the first eight captions,
        // and the service's short name is added as the ninth. Reordering the SELECT means
        // reordering the captions and the index 5 used for the amount.
        for (int i = 0; i < r.rowCount; ++i) {
            QStringList cells;
            for (int c = 0; c < 8; ++c)
                cells << r.at(i, c).toText();
            cells << s.KRATKO;
            total += r.at(i, 5).toMoney();
            rows.push_back(cells);
        }
    }
    t = ReportTable();
    t.title = u"Отчет"_s;
    const int count = int(rows.size());
    // Three heading rows, the payments, an empty row and the total. With 10 payments that is 15
    // rows: data in 3 to 12, row 13 empty, the total in 14.
    t.setSize(count + 5, 9);
    t.setColumnWidth(0, 200);
    t.setColumnWidth(1, 90);
    t.setColumnWidth(2, 90);
    QString title = u"Реестр поступивших платежей за "_s + Dates::shortDate(p.day);
    if (p.document)
        title += u", Номер документа оплаты - "_s + p.documentNumber;
    heading(t, title,
            {u"ФИО абонента"_s, u"Нас.пункт"_s, u"Улица"_s, u"Дом"_s, u"Квартира"_s, u"Оплачено"_s,
             u"Квитанция"_s, u"Способ"_s, u"За услугу"_s},
            9);
    for (int i = 0; i < count; ++i)
        t.setRow(i + 3, rows[size_t(i)]);
    const int last = count + 4;
    t.setText(0, last, u"ИТОГО"_s);
    t.setStyle(0, last, ReportTable::Bold);
    t.setText(5, last, total.toText());
    t.setStyle(5, last, ReportTable::Bold);
}

// Two layouts over the same period, both ends included: a sum per service and date, or every
// payment with its subscriber. Only the by-name layout reports progress, and it counts anew for
// each service.
void fillPeriodRegister(AppContext& app, ReportTable& t, const PeriodRegister& p,
                        Progress* progress) {
    const QString from = Dates::jetLiteral(p.from), to = Dates::jetLiteral(p.to);
    t = ReportTable();
    t.title = u"Отчет"_s;
    Money total;
    if (!p.byName) {
        std::vector<QStringList> rows;
        for (const TVidUslugi& s : app.state.ShownServices) {
            const QString n = QString::number(s.IDUSL);
            const QString method =
                p.method ? u" and (Oplata%1.SPOSOB=%2)"_s.arg(n, QString::number(*p.method))
                         : QString();
            // The dates are taken before the method and subscriber filters apply, so a day gets
            // its row even when none of its payments pass them.
            const ResultSet dates = app.db().query(
                u"SELECT DISTINCT DATA FROM Oplata%1 WHERE ((DATA>=%2) and (DATA<=%3)) order by DATA"_s
                    .arg(n, from, to));
            for (int i = 0; i < dates.rowCount; ++i) {
                const QDate day = dates.at(i, 0).toDate();
                const QString date = Dates::jetLiteral(day);
                // The filter stands here without a table name, as the statement reads one table
                // only. The by-name statement joins Client and therefore prefixes the filter with
                // the service's Oplata table.
                const ResultSet sum = app.db().query(
                    p.clientFilter.isEmpty()
                        ? u"SELECT SUM(Oplata) FROM Oplata%1 WHERE (DATA=%2)%3"_s.arg(n, date,
                                                                                      method)
                        : u"SELECT SUM(Oplata) FROM Oplata%1 WHERE ((DATA=%2) and (%3)%4)"_s.arg(
                              n, date, p.clientFilter, method));
                const Money amount = sum.rowCount > 0 ? sum.at(0, 0).toMoney() : Money();
                total += amount;
                rows.push_back({Dates::shortDate(day), amount.toText(), s.KRATKO});
            }
        }
        const int count = int(rows.size());
        // No empty row before the total here: with 10 rows the data ends in row 12 and the total
        // stands in row 13, the last of 14.
        t.setSize(count + 4, 3);
        for (int c = 0; c < 3; ++c)
            t.setColumnWidth(c, 90);
        heading(t,
                u"Реестр поступивших платежей за период с %1 по %2"_s.arg(Dates::shortDate(p.from),
                                                                          Dates::shortDate(p.to)),
                {u"Дата"_s, u"Оплата"_s, u"За услугу"_s}, 3);
        // The long title is merged over just three columns of 90, so its row is given more height.
        t.setWordWrap(0, 0);
        t.setRowHeight(0, 33);
        for (int i = 0; i < count; ++i)
            t.setRow(i + 3, rows[size_t(i)]);
        t.setText(0, count + 3, u"ИТОГО"_s);
        t.setText(1, count + 3, total.toText());
        boldRow(t, count + 3);
        return;
    }
    // by name: every payment, its subscriber's account and name when the subscriber still exists
    std::vector<QStringList> rows;
    for (const TVidUslugi& s : app.state.ShownServices) {
        const QString n = QString::number(s.IDUSL);
        const QString method =
            p.method ? u" and (Oplata%1.SPOSOB=%2)"_s.arg(n, QString::number(*p.method))
                     : QString();
        const QString filter =
            p.clientFilter.isEmpty() ? QString() : u" and (Oplata%1.%2)"_s.arg(n, p.clientFilter);
        const ResultSet r = app.db().query(
            u"SELECT Client.LS as ЛС, Client.FIO as ФИО, Oplata%1.DATA as DATA, Oplata%1.OPLATA as "
            u"OPLATA, Oplata%1.KVITANS as KVITANS FROM Oplata%1 LEFT JOIN Client ON Client.IDC = "
            u"Oplata%1.CLIENT WHERE ((Oplata%1.DATA>=%2) and (Oplata%1.DATA<=%3)%4%5) order by "
            u"Oplata%1.DATA, Oplata%1.IDO"_s.arg(n, from, to, method, filter));
        // The cells are picked by their position in the SELECT: account, name, date, amount,
        // receipt number. The outer join keeps a payment whose subscriber is gone from Client, so
        // the total covers it as well.
        for (int i = 0; i < r.rowCount; ++i) {
            const Money amount = r.at(i, 3).toMoney();
            total += amount;
            rows.push_back({r.at(i, 0).toText(), r.at(i, 1).toText(), r.at(i, 2).toText(),
                            amount.toText(), r.at(i, 4).toText(), s.KRATKO});
            if (progress)
                progress->setValue(i + 1, r.rowCount);
        }
    }
    const int count = int(rows.size());
    t.setSize(count + 4, 6);
    t.setColumnWidth(0, 90);
    t.setColumnWidth(1, 200);
    heading(t,
            u"Реестр (по-фамильный) поступивших платежей за период с %1 по %2"_s.arg(
                Dates::shortDate(p.from), Dates::shortDate(p.to)),
            {u"Лицевой счет"_s, u"ФИО"_s, u"Дата"_s, u"Оплата"_s, u"Квитанция"_s, u"За услугу"_s},
            6);
    for (int i = 0; i < count; ++i)
        t.setRow(i + 3, rows[size_t(i)]);
    t.setText(0, count + 3, u"ИТОГО"_s);
    t.setText(3, count + 3, total.toText());
    boldRow(t, count + 3);
}

// --- the charge register ---

ChargeSubscriber::ChargeSubscriber(qint64 client, int settlementId, int streetId,
                                   const QStringList& texts)
    : client(client), settlementId(settlementId), streetId(streetId) {
    // Packs the texts into one byte string in the order of the Text enumeration, each followed by
    // End, empty ones too. QStringList::value gives an empty string past the end of the list, so a
    // subscriber known by id alone (an empty list) still gets all the terminators that text()
    // counts.
    for (int k = 0; k <= Flat; ++k) {
        m_texts += texts.value(k).toUtf8();
        m_texts += End;
    }
    // Gives back the spare capacity left by appending, as one of these strings is held for each
    // subscriber.
    m_texts.squeeze();
}

// Skips as many terminators as there are texts before the wanted one, then reads up to the next.
// With "A", "B" and "C" stored as A|B|C|, the text at index 2 moves the start from 0 to 2 to 4 and
// ends at 5, giving "C". It relies on the constructor having written every terminator.
QString ChargeSubscriber::text(Text which) const {
    qsizetype from = 0;
    for (int k = 0; k < which; ++k)
        from = m_texts.indexOf(End, from) + 1;
    return QString::fromUtf8(m_texts.constData() + from, m_texts.indexOf(End, from) - from);
}

namespace {

// The register's records, found by subscriber and service, each subscriber kept once.
class Records {
public:
    // The records and m_subscribers point at elements of all.subscribers, so that container must
    // not move its elements when it grows, nor when chargeRecords moves the result out. The list
    // is under no such rule, because m_keys holds positions in it.
    ChargeRecords all;

    // Gives null when the subscriber has no record in the service yet. Use the pointer before the
    // next add, since the list may grow then.
    TOtchMass* find(qint64 client, int order) {
        const auto it = m_keys.constFind(key(client, order));
        return it == m_keys.constEnd() ? nullptr : &all.list[*it];
    }
    // Where a movement statement's columns stand, found once for its rows.
    struct Columns {
        // A statement without addresses yields only the sums and Кл. For such rows client is the
        // one index to use.
        int client, settlementId, streetId, residents;
        // In the order of ChargeSubscriber::Text, because add passes them on as the list the
        // constructor packs.
        int texts[6];
        explicit Columns(const ResultSet& r)
            : client(r.columnIndex(u"Кл")), settlementId(r.columnIndex(u"IDNP")),
              streetId(r.columnIndex(u"IDUL")),
              residents(r.columnIndex(u"Кол")), texts{r.columnIndex(u"ФИО"), r.columnIndex(u"НП"),
                                                      r.columnIndex(u"УЛ"),  r.columnIndex(u"ДМ"),
                                                      r.columnIndex(u"КП"),  r.columnIndex(u"КВ")} {
        }
    };
    // A new record of the subscriber in row i of a movement statement.
    TOtchMass& add(const ResultSet& r, const Columns& c, int i, int order) {
        // The name and address are read only the first time a subscriber is met, and his records
        // in other services share them. Texts kept once are not changed by later rows. The number
        // of residents belongs to the record and is read from each row that creates one.
        const qint64 client = r.at(i, c.client).toInteger();
        const ChargeSubscriber* s = m_subscribers.value(client);
        if (!s) {
            QStringList texts;
            for (int k : c.texts)
                texts << r.at(i, k).toText();
            s = keep({client, int(r.at(i, c.settlementId).toInteger()),
                      int(r.at(i, c.streetId).toInteger()), texts});
        }
        TOtchMass& m = add(s, order);
        m.residents = r.at(i, c.residents).toInteger();
        return m;
    }
    // A new record of a subscriber known by his id alone.
    TOtchMass& add(qint64 client, int order) {
        // Serves statements that carry no address. A subscriber first met here has empty texts and
        // zero settlement and street ids; one already kept is reused with what he has.
        const ChargeSubscriber* s = m_subscribers.value(client);
        if (!s)
            s = keep({client, 0, 0, {}});
        return add(s, order);
    }

private:
    // Does not look for an existing record: a second one under the same key would take over the
    // key and leave the first out of reach of find. Callers therefore call find first or know that
    // none exists. The key is stored before the push, while the list's size is still the new
    // record's index.
    TOtchMass& add(const ChargeSubscriber* s, int order) {
        TOtchMass m;
        m.subscriber = s;
        m.serviceOrder = order;
        m_keys.insert(key(s->client, order), all.list.size());
        all.list.push_back(m);
        return all.list.back();
    }
    // The address is taken after the push, from the element in its final place, since the
    // parameter itself goes away on return.
    const ChargeSubscriber* keep(ChargeSubscriber s) {
        all.subscribers.push_back(std::move(s));
        m_subscribers.insert(all.subscribers.back().client, &all.subscribers.back());
        return &all.subscribers.back();
    }
    // The low 8 bits hold the service's position and the rest the subscriber: client 5 in service
    // 2 gives 5 * 256 + 2 = 1282. Keys stay distinct for up to 256 shown services; position 256
    // would share the key of position 0.
    static quint64 key(qint64 client, int order) {
        return (quint64(client) << 8) ^ quint64(order & 0xFF);
    }
    QHash<quint64, size_t> m_keys;
    QHash<qint64, const ChargeSubscriber*> m_subscribers;
};

// The month's movements of one table per subscriber with the subscriber's address; every row
// counts, also of a subscriber no longer in Client (the movements' table leads the join).
// A subscriber's sums of the month in a movement table (sums: "… AS alias," as sumOf writes
// them, named again by aliases), with his name and address. The movements are summed by
// subscriber first and the subscriber's row joined to each sum once.
QString movementStatement(const QString& table, const QString& sums, const QStringList& aliases,
                          const QString& condition) {
    // The sums come first in the outer SELECT, so callers read them at columns 0 and 1 whether or
    // not addresses are joined. The aliases Сумм and Сумм2 give "M.Сумм AS Сумм, M.Сумм2 AS Сумм2,
    // ".
    QString outer;
    for (const QString& a : aliases)
        outer += u"M.%1 AS %1, "_s.arg(a);
    // The condition comes with its trailing space, as GROUP BY follows it directly. Grouping
    // inside the subquery leaves one row per subscriber, so the joined names and addresses need no
    // grouping of their own.
    return u"SELECT %4M.Кл AS Кл, Client.FIO AS ФИО, NasPunkt.NAME AS НП, Street.NAME AS УЛ, "
           u"Client.DOM as ДМ, Client.KORP as КП, Client.KVART as КВ, Client.KOL as Кол, Client.NP "
           u"as IDNP, Client.ST as IDUL FROM (((SELECT %2 %1.CLIENT AS Кл FROM %1 %3GROUP BY "
           u"%1.CLIENT) AS M LEFT JOIN Client ON Client.IDC = M.Кл) LEFT JOIN NasPunkt ON Client.NP "
           u"= NasPunkt.ID) LEFT JOIN Street ON Client.ST = Street.ID ORDER BY M.Кл"_s.arg(
               table, sums, condition, outer);
}

// Sum gives Null when all the values of a group are Null, and IIf turns that into 0. The text ends
// with a comma because another column always follows it in the statements built here.
QString sumOf(const QString& table, const QString& column, const QString& alias) {
    return u"IIf(Sum([%1.%2]) Is Null,0,Sum([%1.%2])) AS %3,"_s.arg(table, column, alias);
}

// The row must lie inside the table; the charge register sizes itself so that this is its last
// row. If the requisite is recorded several times the last row returned is used, and if it is
// absent the title is printed without a name.
void signature(AppContext& app, ReportTable& t, int row) {
    const ResultSet r =
        app.db().query(u"select Soderzhanie from Rekvizity where Rekvizit = \"Руководитель\""_s);
    const QString name = r.rowCount > 0 ? r.at(r.rowCount - 1, 0).toText() : QString();
    t.merge(0, row, t.columnCount(), 1);
    t.setText(0, row, u"Генеральный директор                  "_s + name);
    t.setStyle(0, row, ReportTable::Bold);
    t.setCentred(0, row);
}

} // namespace

// Collects one record per subscriber and service for the month. The records come service by
// service, and within a service first the subscribers with charges, then those added by payments,
// corrections, penalties and, if withOpening is set, by earlier balances alone. Without
// withOpening, earlier movements only complete records that already exist. Without withAddresses,
// subscribers carry just their id and the residents are not read. A month that does not parse is
// refused with DbError before any reading.
ChargeRecords chargeRecords(AppContext& app, const QString& month, const QString& filter,
                            Progress* progress, bool withOpening, bool withAddresses) {
    Connection& db = app.db();
    const auto period = Period::parse(month);
    if (!period)
        throw DbError(u"Период «%1» записан неверно: нужен ММ.ГГГГ."_s.arg(month));
    const ChargeRegister p{month, ChargeLayout::Subscriber, filter};
    Records records;
    int order = 0;
    for (const TVidUslugi& s : app.state.ShownServices) {
        const QString n = QString::number(s.IDUSL);
        // The filter begins with a column name, so the table is put before it. The trailing space
        // separates the condition from the GROUP BY that follows.
        const auto condition = [&](const QString& table) {
            return filter.isEmpty()
                       ? u"WHERE ((%1.PERIOD)=\"%2\") "_s.arg(table, p.period)
                       : u"WHERE ((%1.PERIOD=\"%2\") and (%1.%3)) "_s.arg(table, p.period, filter);
        };
        const QString nachisl = u"Nachisl"_s + n, oplata = u"Oplata"_s + n,
                      korrekt = u"Korrekt"_s + n;
        // a statement's rows read a chunk at a time into the same buffers
        ResultSet r;
        // The callback gets only a row index and reads the shared r, which the next chunk
        // overwrites. It must copy what it needs and must not start another eachRow. The columns
        // are looked up after the read, when the chunk has them. Progress is given a total of 0
        // because the number of rows is not known ahead.
        const auto eachRow = [&](const QString& statement, const auto& row) {
            const auto reader = db.openReader(statement);
            r = ResultSet(); // the statement's own columns
            int done = 0;
            for (bool more = true; more;) {
                r.clearRows();
                more = reader->read(r, 4096);
                const Records::Columns columns(r);
                for (int i = 0; i < r.rowCount; ++i)
                    row(columns, i);
                done += r.rowCount;
                if (progress)
                    progress->setValue(done, 0);
            }
        };
        // Both forms of the statement put the sums first and name the subscriber Кл, so one
        // callback serves either.
        const auto movements = [&](const QString& table, const QString& sums,
                                   const QStringList& aliases, const auto& row) {
            eachRow(withAddresses
                        ? movementStatement(table, sums, aliases, condition(table))
                        : u"SELECT %2 %1.CLIENT AS Кл FROM %1 %3GROUP BY "
                          u"%1.CLIENT ORDER BY %1.CLIENT"_s.arg(table, sums, condition(table)),
                    row);
        };
        const auto add = [&](const Records::Columns& c, int i) -> TOtchMass& {
            return withAddresses ? records.add(r, c, i, order)
                                 : records.add(r.at(i, c.client).toInteger(), order);
        };
        // Charges go first and are added without a search: grouping gives each subscriber one row,
        // and no record of this service exists yet. The tables after it have to search.
        movements(nachisl,
                  sumOf(nachisl, u"NACH"_s, u"Сумм"_s) + u" "_s +
                      sumOf(nachisl, u"LGOT"_s, u"Сумм2"_s),
                  {u"Сумм"_s, u"Сумм2"_s}, [&](const Records::Columns& c, int i) {
                      TOtchMass& m = add(c, i);
                      m.charged = r.at(i, 0).toMoney();
                      m.benefit = r.at(i, 1).toMoney();
                  });
        const struct {
            const QString& table;
            const char16_t* column;
            Money TOtchMass::*field;
        } others[] = {{oplata, u"OPLATA", &TOtchMass::payments},
                      {korrekt, u"KORR", &TOtchMass::correction}};
        // A subscriber charged 100 who paid 40 keeps one record with both figures, while one who
        // only paid gets a new record without charges. Plain assignment is enough, as each
        // statement returns a subscriber once.
        for (const auto& other : others) {
            movements(other.table, sumOf(other.table, QString::fromUtf16(other.column), u"Сумм"_s),
                      {u"Сумм"_s}, [&](const Records::Columns& c, int i) {
                          const Money amount = r.at(i, 0).toMoney();
                          TOtchMass* m = records.find(r.at(i, c.client).toInteger(), order);
                          if (!m)
                              m = &add(c, i);
                          m->*other.field = amount;
                      });
        }
        // the penalties accrued at the month's close
        const QString peni = PenaltyAccrual::tableName(s.IDUSL);
        // The penalties flag follows from the table's existence, not from rows in the month, so
        // the register keeps its penalty column in a month without penalties.
        if (db.catalog().columns(peni)) {
            records.all.penalties = true;
            movements(peni, sumOf(peni, u"PENI"_s, u"Сумм"_s), {u"Сумм"_s},
                      [&](const Records::Columns& c, int i) {
                          const Money amount = r.at(i, 0).toMoney();
                          TOtchMass* m = records.find(r.at(i, c.client).toInteger(), order);
                          if (!m)
                              m = &add(c, i);
                          m->penalty = amount;
                      });
        }
        // a metered service's quantities and what they were found by (the norm before the
        // average before the readings, when the month has several lines)
        if (Meters::isMetered(s.OSNOVA) && db.catalog().columns(Meters::usedTable(s.IDUSL))) {
            records.all.metered = true;
            // The statement covers all subscribers whatever the filter, and rows without a record
            // are passed over below: a quantity alone does not put anyone on the register.
            const auto reader = db.openReader(
                u"select CLIENT, ISTOCHNIK, sum(OBJEM) from %1 where PERIOD=\"%2\" group by "
                u"CLIENT, ISTOCHNIK"_s.arg(Meters::usedTable(s.IDUSL), p.period));
            ResultSet used;
            for (bool more = true; more;) {
                used.clearRows();
                more = reader->read(used, 4096);
                for (int i = 0; i < used.rowCount; ++i) {
                    TOtchMass* m = records.find(used.at(i, 0).toInteger(), order);
                    if (!m)
                        continue;
                    // Grouping by source can return several rows for a subscriber, so the
                    // quantities add up while one source remains. With 3 by readings and 2 by the
                    // norm the record shows 5 and the norm.
                    m->used += used.at(i, 2).toMoney();
                    m->source = Meters::weakerSource(m->source, used.at(i, 1).toText());
                }
            }
        }
        // the opening balances of the listed subscribers
        const QString earlier = periodInList(db, {s.IDUSL}, periodsBefore(*period));
        // An empty condition means there is no earlier period to sum, and the openings stay as
        // they were created.
        if (!earlier.isEmpty()) {
            // With withOpening the filter has to be in the statement, or subscribers outside it
            // would be added for their balances. Otherwise find already drops everyone not listed.
            const QString w = withOpening && !filter.isEmpty()
                                  ? u"WHERE ((%1) and (%2)) "_s.arg(earlier, filter)
                                  : u"WHERE (%1)"_s.arg(earlier);
            for (const MovementTable& e : MovementTables) {
                eachRow(u"SELECT IIf(Sum([%1.%2]) Is Null,0,Sum([%1.%2])) AS Сумм, %1.CLIENT AS "
                        u"Кл FROM %1 %3GROUP BY %1.CLIENT"_s.arg(e.of(s.IDUSL),
                                                                 QString::fromUtf16(e.column), w),
                        [&](const Records::Columns& c, int i) {
                            // The opening builds up over the movement tables with their signs: 500
                            // from a table with sign 1 and 300 from one with sign -1 leave 200. A
                            // new record needs a nonzero sum in some table, and it stays even if
                            // later tables bring the opening back to zero.
                            const qint64 client = r.at(i, c.client).toInteger();
                            TOtchMass* m = records.find(client, order);
                            const Money amount = r.at(i, 0).toMoney() * qint64(e.sign);
                            if (!m && withOpening && !amount.isZero())
                                m = &records.add(client, order);
                            if (m)
                                m->opening += amount;
                        });
            }
        }
        // Counts every shown service, including one that gave no records, because the number is
        // used as an index into ShownServices.
        ++order;
    }
    // A member of a local object is not moved implicitly on return, so std::move spares copying
    // the whole list.
    return std::move(records.all);
}

// Prints the month's records in one of three layouts: a line per subscriber and service, or sums
// per service and settlement or street. All of them share the helpers below for amounts, totals
// and signature, and differ in the columns that stand before the amounts.
void fillChargeRegister(AppContext& app, ReportTable& t, const ChargeRegister& p,
                        Progress* progress) {
    // the summaries always cover every subscriber
    const QString filter = p.layout == ChargeLayout::Subscriber ? p.clientFilter : QString();
    const ChargeRecords records = chargeRecords(app, p.period, filter, progress);
    const auto service = [&](const TOtchMass& m) {
        return app.state.ShownServices[size_t(m.serviceOrder)].KRATKO;
    };

    t = ReportTable();
    t.title = u"Отчет"_s;
    const QString title = u"Отчет по начислению за  "_s + p.period;
    // Fed once for each printed row. Residents are added per record, so a household of 3 with
    // lines in two services counts as 6 in the grand total.
    struct Sums {
        qint64 residents = 0;
        Money opening, charged, benefit, correction, payments, penalty;
        void add(const TOtchMass& m) {
            residents += m.residents;
            opening += m.opening;
            charged += m.charged;
            benefit += m.benefit;
            correction += m.correction;
            payments += m.payments;
            penalty += m.penalty;
        }
    } sums;
    // an office that accrues penalties has them in a column after the closing balance
    const int extra = records.penalties ? 1 : 0;
    // the amount columns from `first` on: opening, charged, benefit, correction, total,
    // payments, closing (and the penalties)
    const auto amounts = [&](int row, int first, const TOtchMass& m) {
        // The penalty stands last so that the loop bound alone decides whether it is written: 7
        // values without the penalty column, 8 with it. A new amount column belongs before it,
        // with the bound, the captions and the table widths changed together.
        const Money values[] = {m.opening, m.charged,  m.benefit,   m.correction,
                                m.total(), m.payments, m.closing(), m.penalty};
        for (int k = 0; k < 7 + extra; ++k)
            t.setText(first + k, row, values[k].toText());
    };
    // The sums are put into a record and printed by the same code as a line, so the total and
    // closing columns are computed from the summed figures and sit under their captions.
    const auto totals = [&](int row, int residentsColumn) {
        TOtchMass all;
        all.residents = sums.residents;
        all.opening = sums.opening;
        all.charged = sums.charged;
        all.benefit = sums.benefit;
        all.correction = sums.correction;
        all.payments = sums.payments;
        all.penalty = sums.penalty;
        t.setText(2, row, u"ИТОГО :"_s);
        t.setText(residentsColumn, row, QString::number(sums.residents));
        amounts(row, residentsColumn + 1, all);
        boldRow(t, row);
    };

    if (p.layout == ChargeLayout::Subscriber) {
        const int count = int(records.list.size());
        // and where a service is billed by meters, each line's quantity and its source last
        const int metered = records.metered ? 2 : 0;
        // Columns 0 to 8 describe the line, 9 to 15 hold the amounts, then come the optional ones:
        // with penalties and meters, 16 is the penalty, 17 the quantity and 18 the source, 19
        // columns in all. The 8 extra rows are three for the heading, an empty one, the totals at
        // count + 4, two empty ones and the signature at count + 7.
        t.setSize(count + 8, 16 + extra + metered);
        t.setColumnWidth(2, 200);
        t.setColumnWidth(3, 90);
        t.setColumnWidth(4, 90);
        QStringList captions{u"№ п/п"_s,      u"За услугу"_s,  u"ФИО"_s,      u"Нас. пункт"_s,
                             u"Улица"_s,      u"Дом"_s,        u"Корп"_s,     u"Кварт"_s,
                             u"Кол"_s,        u"Нач.сальдо"_s, u"По норме"_s, u"Льгота"_s,
                             u"Перерасчет"_s, u"Итого"_s,      u"Оплата"_s,   u"Кон.сальдо"_s};
        if (extra)
            captions << u"Пени"_s;
        if (metered)
            captions << u"Объем"_s << u"Источник"_s;
        heading(t, title, captions, 16 + extra + metered);
        for (int i = 0; i < count; ++i) {
            const TOtchMass& m = records.list[size_t(i)];
            const ChargeSubscriber& s = *m.subscriber;
            using T = ChargeSubscriber;
            t.setRow(i + 3, {QString::number(i + 1), service(m), s.text(T::Name),
                             s.text(T::Settlement), s.text(T::Street), s.text(T::House),
                             s.text(T::Building), s.text(T::Flat), QString::number(m.residents)});
            amounts(i + 3, 9, m);
            // A line with no recorded source keeps both cells empty, so a service without meters
            // does not show a quantity of zero.
            if (metered && !m.source.isEmpty()) {
                t.setText(16 + extra, i + 3, m.used.toText());
                t.setText(17 + extra, i + 3, m.source);
            }
            sums.add(m);
            if (progress)
                progress->setValue(i + 1, count);
        }
        totals(count + 4, 8);
        signature(app, t, count + 7);
        return;
    }

    // the summaries: one row per service and place, services in their order
    const bool bySettlement = p.layout == ChargeLayout::Settlement;
    // Any layout other than Settlement that gets this far is grouped by street id.
    const auto place = [&](const TOtchMass& m) {
        return bySettlement ? m.subscriber->settlementId : m.subscriber->streetId;
    };
    // a group takes its place's names from its first record
    std::map<std::pair<int, int>, TOtchMass> byPlace;
    // The map's key orders the groups by the service's position and then by the place's id, not by
    // its name.
    for (const TOtchMass& m : records.list) {
        const auto [it, first] = byPlace.try_emplace(std::pair(m.serviceOrder, place(m)), m);
        // The new group is a copy of its first record and already holds its amounts. Adding them
        // again would count them twice: records of 100 and 50 must give 150, not 250.
        if (first)
            continue;
        TOtchMass& g = it->second;
        g.residents += m.residents;
        g.opening += m.opening;
        g.charged += m.charged;
        g.benefit += m.benefit;
        g.correction += m.correction;
        g.payments += m.payments;
        g.penalty += m.penalty;
    }
    std::vector<TOtchMass> groups;
    for (auto& [key, g] : byPlace)
        groups.push_back(g);
    const int count = int(groups.size());
    // Settlement layout: number, service, settlement and residents, then 7 amounts, 11 columns.
    // The street adds one more, and the penalty column, when there is one, comes last.
    const int columns = (bySettlement ? 11 : 12) + extra;
    t.setSize(count + 8, columns);
    t.setColumnWidth(2, 90);
    QStringList captions = {u"№ п/п"_s, u"За услугу"_s, u"Нас. пункт"_s};
    if (!bySettlement) {
        t.setColumnWidth(3, 90);
        captions << u"Улица"_s;
    }
    captions << u"Кол"_s << u"Нач.сальдо"_s << u"По норме"_s << u"Льгота"_s << u"Перерасчет"_s
             << u"Итого"_s << u"Оплата"_s << u"Кон.сальдо"_s;
    if (extra)
        captions << u"Пени"_s;
    heading(t, title, captions, columns);
    // The amounts start right after this column, in the rows and in the totals alike, so the
    // street column shifts them all by one.
    const int residentsColumn = bySettlement ? 3 : 4;
    for (int i = 0; i < count; ++i) {
        const TOtchMass& g = groups[size_t(i)];
        t.setText(0, i + 3, QString::number(i + 1));
        t.setText(1, i + 3, service(g));
        t.setText(2, i + 3, g.subscriber->text(ChargeSubscriber::Settlement));
        if (!bySettlement)
            t.setText(3, i + 3, g.subscriber->text(ChargeSubscriber::Street));
        t.setText(residentsColumn, i + 3, QString::number(g.residents));
        amounts(i + 3, residentsColumn + 1, g);
        sums.add(g);
    }
    totals(count + 4, residentsColumn);
    signature(app, t, count + 7);
}
