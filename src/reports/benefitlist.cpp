/*
 * Builds and runs the benefit list: one SELECT per shown service, joined by UNION ALL, whose rows
 * are then copied with the benefit amount computed anew. The query carries the percent as its last
 * column only for that step, and the copy leaves it out. With no shown services the query text is
 * empty, and benefitList returns an empty result without asking the database. The benefit kinds
 * are read separately, straight from their own table.
 */
#include "reports/benefitlist.h"

#include "db/connection.h"
#include "db/sqltext.h"
#include "documents/document.h"

#include <QStringList>

using namespace Qt::StringLiterals;

std::vector<TLgotOtch> benefitKinds(Connection& db) {
    const ResultSet r = db.query(u"select * from LgtSpr"_s);
    // ZAGOL may be absent from the table: a negative index then gives each kind an empty heading.
    // IDLG and NAME are not tested and must exist.
    const int id = r.columnIndex(u"IDLG"), name = r.columnIndex(u"NAME"),
              heading = r.columnIndex(u"ZAGOL");
    std::vector<TLgotOtch> kinds;
    for (int i = 0; i < r.rowCount; ++i)
        kinds.push_back({int(r.at(i, id).toInteger()), r.at(i, name).toText(),
                         heading >= 0 ? r.at(i, heading).toText() : QString()});
    return kinds;
}

QString benefitListSql(const AppContext& app, const BenefitListParams& p) {
    // #MM/02/YYYY#: the 2nd day of the month, month first
    const QString day = u"#%1/02/%2#"_s.arg(p.period.month(), 2, 10, QChar(u'0'))
                            .arg(p.period.year(), 4, 10, QChar(u'0'));
    // Both bounds are strict. For March 2024 the day is #03/02/2024#, so a benefit starting on 1
    // March counts, while one starting or ending on 2 March does not.
    QString valid = u"(%1 > Lgoty.DATA_NACH) and (%1 < Lgoty.DATA_OKON)"_s.arg(day);
    if (p.category)
        valid = u"(LGOTA=%1) and "_s.arg(*p.category) + valid;
    // A selection filter that is not empty must already be a whole WHERE clause, since the
    // validity test is only attached to it with "and".
    const QString where = p.selectionFilter.isEmpty()
                              ? QString(u" where ("_s + valid + u')')
                              : QString(u' ' + p.selectionFilter + u" and (" + valid + u')');
    QStringList members;
    for (const TVidUslugi& s : app.state.ShownServices) {
        const QString n = QString::number(s.IDUSL);
        // the settlement and the street by outer joins: subscribers of a city stay; the tariff
        // is the service's, as the charge takes it
        members
            << u"SELECT Lgoty.FIO_LG as ФИО_Льготника, NasPunkt.NAME as Населенный_пункт, "
               u"Street.NAME as Улица, Client.DOM as Дом, Client.KORP as Корпус, "
               u"Client.KVART as Квартира, %2 as Услуга, Tarif%1.TARIF as Тариф, Client.KOL "
               u"as Прописано, LgtSpr.NAME as Льгота, Lgoty.DOK_N as Номер_док, "
               u"Lgoty.KOL_LG as Льготники, Format (Tarif%1.TARIF*Lgoty.KOL_LG*Lgoty.PRCNT/"
               u"100, \"000.00\") as Льготы, Lgoty.PRCNT as ПроцентЛьготы FROM ((((Lgoty INNER JOIN LgtSpr ON Lgoty.LGOTA = "
               u"LgtSpr.IDLG) INNER JOIN Client ON Client.IDC = Lgoty.CLIENT) INNER JOIN "
               u"Tarif%1 ON Tarif%1.CLIENT = Client.IDC) LEFT JOIN NasPunkt ON NasPunkt.ID = "
               u"Client.NP) LEFT JOIN Street ON Street.ID = Client.ST"_s.arg(
                   n, SqlText::quoted(s.KRATKO)) +
                   where;
    }
    if (members.isEmpty())
        return {};
    // The ORDER BY sorts the whole union, so the services mix by benefit and address instead of
    // staying in blocks.
    return members.join(u" UNION ALL "_s) +
           u" ORDER BY Льгота, Населенный_пункт, Улица, Дом, Квартира, Услуга"_s;
}

ResultSet benefitList(AppContext& app, const BenefitListParams& p) {
    const QString sql = benefitListSql(app, p);
    if (sql.isEmpty())
        return {};
    const ResultSet raw = app.db().query(sql);
    // the list claims back what the charge deducted: the benefit rounded as the charge rounds it
    // (to four decimals, then to the kopeck with halves away from zero), not as Format rounds a
    // double (22,745 would show 22,74 where 22,75 was deducted); the percent column goes
    const int shown = int(raw.columns.size()) - 1;
    const int tariff = raw.columnIndex(u"Тариф"), persons = raw.columnIndex(u"Льготники"),
              benefit = raw.columnIndex(u"Льготы");
    ResultSet out;
    out.columns = raw.columns.mid(0, shown);
    out.types.assign(raw.types.begin(), raw.types.begin() + shown);
    for (int r = 0; r < raw.rowCount; ++r) {
        for (int c = 0; c < shown; ++c) {
            const Value t = raw.at(r, tariff), n = raw.at(r, persons), pr = raw.at(r, shown);
            // When the tariff, the number of holders or the percent is null there is nothing to
            // compute, and the query's own text stays.
            if (c == benefit && !t.isNull() && !n.isNull() && !pr.isNull()) {
                const qint64 kopecks =
                    -benefitDeduction(pr.toMoney(), t.toMoney(), n.toInteger()).kopecks();
                // Roubles and kopecks are cut from the absolute value and the sign is set apart,
                // because -5 / 100 is 0 and would lose the minus: 2275 gives 022,75 and -5 gives
                // -000,05.
                const qint64 whole = std::abs(kopecks) / 100, part = std::abs(kopecks) % 100;
                out.append(Value::text(u"%1%2,%3"_s.arg(kopecks < 0 ? u"-"_s : QString())
                                           .arg(whole, 3, 10, QChar(u'0'))
                                           .arg(part, 2, 10, QChar(u'0'))));
            } else {
                out.append(raw.at(r, c));
            }
        }
        out.endRow();
    }
    return out;
}
