/*
 * Collects the current month's debts per subscriber and shown service and turns them into two
 * reports: a full one, and one for posting that adds the services up and carries no names or
 * accounts. Both start from debtorRows, which queries each service, adds corrections, payments and
 * penalties to the rows by subscriber, and sorts them by address. The functions ending in Rows
 * make plain result sets; the layOut functions depend on the column order and value kinds of
 * those, so each pair must change together.
 */
#include "reports/debtors.h"

#include "common/cp1251.h"
#include "common/money.h"
#include "db/catalog.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "penalties/penaltyaccrual.h"
#include "period/stalebalances.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

// A debtor's texts, read once and shared by his rows of every service, with the key the list is
// sorted by.
struct Debtor {
    // House and apartment are kept padded, the way they are compared; the posted list trims them
    // again.
    QString account, name, settlement, street, house, building, apartment;
    QByteArray sortKey;      // settlement, street, house, apartment by their single-byte codes
    qsizetype textBytes = 0; // the texts as UTF-8
};

// One row of the list: one subscriber in one service. The debtor is owned by DebtorRows, and order
// is an index into ShownServices, so a row has meaning only while both stand unchanged.
struct TDolgniki {
    const Debtor* debtor = nullptr;
    int order = 0;
    qint64 residents = 0;
    Money tariff, balance, charged, benefit, correction, total, paid;
    Money accrued; // the penalties accrued in the months before
    // The month enters through total alone; charged and benefit are only shown. A balance of 100,
    // a correction of -10, a total of 50 and 60 paid leave 80 due. A negative result is an
    // overpayment.
    Money due() const { return balance + correction + total - paid; }
    // what is due, money overpaid on the charges paying the penalties first
    PenaltyAccrual::Owed owed() const { return PenaltyAccrual::split(due(), accrued); }
};

QString limitText(const QString& limit) {
    QString t = limit.trimmed();
    t.replace(u',', u'.');
    return t.isEmpty() ? u"0"_s : t;
}

} // namespace

// "5" gets five blanks and "12" four, so 5 comes before 12, which plain text order would reverse.
// Texts of six characters or more are returned unchanged.
QString paddedNumber(const QString& text) {
    return text.size() < 6 ? QString(6 - text.size(), u' ') + text : text;
}

QString debtorLimitProblem(const QString& limit) {
    bool ok = false;
    limitText(limit).toDouble(&ok);
    return ok ? QString()
              : u"Предел «%1» — не число. Введите сумму цифрами, например 500 или 150.5."_s.arg(
                    limit);
}

namespace {

// The order is that in which debtorListRows appends its values. The first title belongs to the
// running number, which the rows lack and the layout puts in front.
const QStringList DebtorTitles = {u"№ п/п"_s,
                                  u"Вид услуги"_s,
                                  u"Лицевой счет"_s,
                                  u"Фамилия Имя Отчество"_s,
                                  u"Населенный пункт"_s,
                                  u"Улица"_s,
                                  u"Дом"_s,
                                  u"Корпус"_s,
                                  u"Квартира"_s,
                                  u"Количество"_s,
                                  u"Тариф"_s,
                                  u"Сальдо"_s,
                                  u"По тарифу"_s,
                                  u"Льгота"_s,
                                  u"Перерасчет"_s,
                                  u"Начислено"_s,
                                  u"Оплачено"_s,
                                  u"К оплате"_s};

struct DebtorRows {
    // A deque leaves its elements in place when it grows at the end; a growing vector would move
    // them and leave the pointers in rows dangling. A copy of this struct would still point into
    // the original, so it may be moved but not copied.
    std::deque<Debtor> debtors; // the rows point into it
    std::vector<TDolgniki> rows;
    bool penalties = false; // the office has accrued penalties: their column is shown
};

DebtorRows debtorRows(AppContext& app, const DebtorList& p, Progress* progress) {
    // the list reads the opening balances: stale ones would name money already paid as debt
    StaleBalances::requireCurrent(app.db());
    if (const QString problem = debtorLimitProblem(p.limit); !problem.isEmpty())
        throw DbError(problem);
    const QString l = limitText(p.limit);
    Connection& db = app.db();
    DebtorRows out;
    std::vector<TDolgniki>& rows = out.rows;
    // Spans all services, so a subscriber met again in a later service shares the Debtor made the
    // first time.
    QHash<int, const Debtor*> known;
    int order = 0;
    for (const TVidUslugi& s : app.state.ShownServices) {
        // The comparison with the limit is strict and either amount is enough: at 500, an opening
        // balance of 500 with a month total of 501 is listed, 500 with 500 is not. Payments play
        // no part in it, so a subscriber who has paid everything can be listed with nothing due.
        const QString n = QString::number(s.IDUSL);
        // outer joins keep subscribers of a city or without a district; the limit applies to
        // the month total of the subscriber, after grouping
        const ResultSet r = db.query(
            u"SELECT Client.IDC as Cl, Client.LS as Лицевой_счет, Client.FIO as "
            u"Фамилия_Имя_Отчество, NasPunkt.NAME as Нас_пункт, Street.NAME as Улица, Client.DOM "
            u"as Дом, Client.KORP as Корпус, Client.KVART as Квартира, Client.KOL as Количество, "
            u"sum(TEMP%1.NACH) as Начислено, sum (TEMP%1.LGOT) as Льгота, sum (TEMP%1.ITOG) as "
            u"Итого_за_месяц, Tarif%1.TARIF as Тариф, Dolg%1.SUMMA as Сальдо FROM ((((Client LEFT "
            u"JOIN NasPunkt ON NasPunkt.ID = Client.NP) LEFT JOIN Street ON Street.ID = Client.ST) "
            u"LEFT JOIN TEMP%1 ON Client.IDC = TEMP%1.CLIENT) LEFT JOIN Tarif%1 ON Client.IDC = "
            u"Tarif%1.CLIENT) LEFT JOIN Dolg%1 ON Client.IDC = Dolg%1.CLIENT %2 group by "
            u"Client.IDC, Client.LS, Client.FIO, NasPunkt.NAME, Street.NAME, Client.DOM, "
            u"Client.KORP, Client.KVART, Client.KOL, Tarif%1.TARIF, Dolg%1.SUMMA having "
            u"((Dolg%1.SUMMA>%3) or (sum(TEMP%1.ITOG)>%3)) order by Client.IDC"_s.arg(
                n, p.selectionFilter, l));
        // The position of each subscriber's row in this service, used to add the sums read further
        // down. It starts empty for each service, since a subscriber has a row in every service
        // that lists him, and its positions hold only until the final sort.
        QHash<int, size_t> index;
        for (int i = 0; i < r.rowCount; ++i) {
            const auto v = [&](const char16_t* c) {
                return r.at(i, r.columnIndex(QStringView(c)));
            };
            const int subscriber = int(v(u"Cl").toInteger());
            // A reference to the hash's own slot: null means a subscriber not met before, and
            // assigning to who below records him for the later services.
            const Debtor*& who = known[subscriber];
            if (!who) {
                Debtor n;
                n.account = v(u"Лицевой_счет").toText();
                n.name = v(u"Фамилия_Имя_Отчество").toText();
                n.settlement = v(u"Нас_пункт").toText();
                n.street = v(u"Улица").toText();
                n.house = paddedNumber(v(u"Дом").toText());
                n.building = v(u"Корпус").toText();
                n.apartment = paddedNumber(v(u"Квартира").toText());
                // the byte 0 never occurs in a code, so it ends each part: a shorter part comes
                // first, as when the parts were compared one by one
                for (const QString* part : {&n.settlement, &n.street, &n.house, &n.apartment})
                    n.sortKey += Cp1251::encode(*part) + '\0';
                for (const QString* text : {&n.account, &n.name, &n.settlement, &n.street, &n.house,
                                            &n.building, &n.apartment})
                    n.textBytes += text->toUtf8().size();
                out.debtors.push_back(std::move(n));
                who = &out.debtors.back();
            }
            TDolgniki d;
            d.debtor = who;
            d.order = order;
            d.residents = v(u"Количество").toInteger();
            d.tariff = v(u"Тариф").toMoney();
            d.balance = v(u"Сальдо").toMoney();
            d.charged = v(u"Начислено").toMoney();
            d.benefit = v(u"Льгота").toMoney();
            d.total = v(u"Итого_за_месяц").toMoney();
            index.insert(subscriber, rows.size());
            rows.push_back(d);
            if (progress)
                progress->setValue(i + 1, r.rowCount);
        }
        // Payments and corrections have queries of their own: joined above, several payments of
        // one subscriber would repeat his TEMP rows and inflate their sums. The member pointer
        // tells which field a statement's sums fill.
        const struct {
            const char16_t* statement;
            Money TDolgniki::*field;
        } month[] = {{u"SELECT Client, sum (Oplata) as Opl FROM Oplata%1 where PERIOD=\"%2\" group "
                      u"by Client order by Client",
                      &TDolgniki::paid},
                     {u"SELECT Client, sum (KORR) as Kor FROM Korrekt%1 where PERIOD=\"%2\" group "
                      u"by Client order by Client",
                      &TDolgniki::correction}};
        for (const auto& m : month) {
            const ResultSet sums =
                db.query(QString::fromUtf16(m.statement).arg(n, app.state.periodText()));
            for (int i = 0; i < sums.rowCount; ++i) {
                const auto it = index.constFind(int(sums.at(i, 0).toInteger()));
                // The sums cover all subscribers with entries in the period. Those not listed are
                // skipped, and listed ones without an entry keep zero.
                if (it != index.constEnd())
                    rows[*it].*m.field = sums.at(i, 1).toMoney();
            }
        }
        // A service without a penalty table leaves its accrued amounts at zero. One such table
        // among the shown services is enough to turn the penalties column on for the whole list.
        if (db.catalog().columns(PenaltyAccrual::tableName(s.IDUSL))) {
            out.penalties = true;
            const QHash<int, Money> accrued = PenaltyAccrual::accruedByClient(db, s.IDUSL);
            for (auto it = index.constBegin(); it != index.constEnd(); ++it)
                rows[*it].accrued = accrued.value(it.key());
        }
        ++order;
    }
    // by address, the texts compared by their single-byte codes; ties keep service order
    std::stable_sort(rows.begin(), rows.end(), [](const TDolgniki& a, const TDolgniki& b) {
        // Rows were added service by service, and by IDC within a service, so two accounts with
        // equal keys alternate: the first service of both, then the second of both. An empty
        // settlement puts the byte 0 first in the key and so sorts before any named one.
        return a.debtor->sortKey < b.debtor->sortKey;
    });
    return out;
}

} // namespace

ResultSet debtorListRows(AppContext& app, const DebtorList& p, Progress* progress) {
    const DebtorRows rows = debtorRows(app, p, progress);
    ResultSet r;
    r.columns = DebtorTitles.mid(1);
    if (rows.penalties)
        r.columns << u"Пени"_s;
    r.types.assign(size_t(r.columns.size()), JetColumnType{});
    // The size of all texts is added up beforehand so that the result can reserve its storage at
    // once. The service name is counted per row, as textBytes covers only the debtor's own texts.
    qsizetype text = 0;
    for (const TDolgniki& d : rows.rows)
        text +=
            d.debtor->textBytes + app.state.ShownServices[size_t(d.order)].KRATKO.toUtf8().size();
    r.reserve(qsizetype(rows.rows.size()), text);
    for (const TDolgniki& d : rows.rows) {
        r.append(Value::text(app.state.ShownServices[size_t(d.order)].KRATKO));
        const Debtor& who = *d.debtor;
        for (const QString* text : {&who.account, &who.name, &who.settlement, &who.street,
                                    &who.house, &who.building, &who.apartment})
            r.append(Value::text(*text));
        r.append(Value::integer(d.residents));
        const PenaltyAccrual::Owed owed = d.owed();
        // With penalties the last of these amounts is the charges' part alone and the penalty
        // follows in its own column; without them it is all that is due. A row must have as many
        // values as there are columns: 17, or 18 with penalties.
        for (Money m : {d.tariff, d.balance, d.charged, d.benefit, d.correction, d.total, d.paid,
                        rows.penalties ? owed.main : d.due()})
            r.append(Value::real(m.toDouble()));
        if (rows.penalties)
            r.append(Value::real(owed.penalty.toDouble()));
        r.endRow();
    }
    return r;
}

void layOutDebtorList(ReportTable& t, const ResultSet& rows, const QString& period,
                      const QString& limit) {
    t = ReportTable();
    t.title = u"Отчет"_s;
    // the export's columns after the running number (and the penalties when the office has them)
    const QStringList titles = QStringList{DebtorTitles.first()} + rows.columns;
    const int columns = int(titles.size());
    // The caption takes row 0, row 1 stays blank and the titles take row 2, hence three extra rows
    // and data from row 3 on.
    t.setSize(rows.rowCount + 3, columns);
    t.setColumnWidth(0, 30);
    t.setColumnWidth(3, 200);
    t.setColumnWidth(4, 90);
    t.merge(0, 0, columns, 1);
    t.setText(
        0, 0,
        u"Список абонентов, за %1, чей долг превышает %2 руб."_s.arg(period, limitText(limit)));
    t.merge(0, 1, columns, 1);
    t.setRow(2, titles);
    for (int i = 0; i < rows.rowCount; ++i) {
        QStringList cells{QString::number(i + 1)};
        for (int c = 0; c < int(rows.columns.size()); ++c) {
            const Value v = rows.at(i, c);
            // The kind of the value is the only mark of an amount: reals are written as money,
            // while the number of residents, an integer, is written as it stands.
            cells << (v.kind() == Value::Kind::Real ? v.toMoney().toText() : v.toText());
        }
        t.setRow(i + 3, cells);
    }
}

ResultSet postedDebtorListRows(AppContext& app, const DebtorList& p, Progress* progress) {
    const DebtorRows rows = debtorRows(app, p, progress);
    // a flat's sum over its services, in the order its first row comes
    std::vector<const Debtor*> flats;
    // Keyed by the Debtor, of which there is one per subscriber, so two accounts in one flat make
    // two rows. Adding up neighbouring rows would not do, since accounts with equal sort keys
    // alternate.
    QHash<const Debtor*, Money> due;
    for (const TDolgniki& d : rows.rows) {
        if (!due.contains(d.debtor))
            flats.push_back(d.debtor);
        // An overpaid service lowers the sum: 300 due in one and -100 in another make 200.
        // Services in which the subscriber did not pass the limit have no row here and add
        // nothing.
        due[d.debtor] += d.due() + d.accrued; // the charges and penalties still owed
    }
    ResultSet r;
    r.columns = {u"Дом"_s, u"Квартира"_s, u"Долг, руб."_s};
    r.types.assign(size_t(r.columns.size()), JetColumnType{});
    for (const Debtor* flat : flats) {
        // what is due, to the kopeck, as a receipt asks for it
        const Money sum = due.value(flat).roundHalfAway2();
        // Rounding comes before this test, so a remainder of 0.004 counts as zero and is left out.
        // The limit is not applied again to the sum.
        if (sum <= Money())
            continue;
        // Trimming takes off the padding that sorting needed, and empty parts are skipped so that
        // no stray commas appear: without a settlement and a building the text is the street and
        // "д. 5".
        QStringList house;
        for (const QString& part : {flat->settlement, flat->street})
            if (!part.trimmed().isEmpty())
                house << part.trimmed();
        if (!flat->house.trimmed().isEmpty())
            house << u"д. "_s + flat->house.trimmed();
        if (!flat->building.trimmed().isEmpty())
            house << u"корп. "_s + flat->building.trimmed();
        r.append(Value::text(house.join(u", "_s)));
        r.append(Value::text(flat->apartment.trimmed()));
        r.append(Value::real(sum.toDouble()));
        r.endRow();
    }
    return r;
}

void layOutPostedDebtorList(ReportTable& t, const ResultSet& rows, const QString& period,
                            const QString& limit) {
    t = ReportTable();
    t.title = u"Отчет"_s;
    t.setSize(rows.rowCount + 3, 4);
    t.setColumnWidth(0, 30);
    t.setColumnWidth(1, 300);
    t.setColumnWidth(3, 100);
    t.merge(0, 0, 4, 1);
    t.setText(0, 0,
              u"Задолженность за жилищно-коммунальные услуги на %1 свыше %2 руб."_s.arg(
                  period, limitText(limit)));
    t.merge(0, 1, 4, 1);
    t.setRow(2, {u"№ п/п"_s, u"Дом"_s, u"Квартира"_s, u"Долг, руб."_s});
    // Columns are read by position: house, flat, debt.
    for (int i = 0; i < rows.rowCount; ++i)
        t.setRow(i + 3, {QString::number(i + 1), rows.at(i, 0).toText(), rows.at(i, 1).toText(),
                         Money::kopecksText(rows.at(i, 2).toMoney().kopecks(), true)});
}

// The caption's period comes from the same state as the period of the payments and corrections, so
// the two agree.
void fillDebtorList(AppContext& app, ReportTable& t, const DebtorList& p, Progress* progress) {
    layOutDebtorList(t, debtorListRows(app, p, progress), app.state.periodText(), p.limit);
}
