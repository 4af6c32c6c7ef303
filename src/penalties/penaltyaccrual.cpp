#include "penalties/penaltyaccrual.h"

#include "db/schema.h"

#include "common/dates.h"
#include "db/catalog.h"
#include "db/connection.h"
#include "db/sqltext.h"
#include "db/statementtemplate.h"
#include "documents/document.h"
#include "penalties/penaltyreports.h"
#include "penalties/penaltyrules.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace PenaltyAccrual {

QString tableName(int serviceId) {
    return u"Peni"_s + QString::number(serviceId);
}

namespace {

void ensureTable(Connection& db, int serviceId) {
    Schema::makeOnFirstUse(db, tableName(serviceId));
}

// Sums of PENI per subscriber under a condition ("" or "where …").
QHash<int, Money> sumsByClient(Connection& db, int serviceId, const QString& condition) {
    QHash<int, Money> out;
    const QString name = tableName(serviceId);
    if (!db.catalog().columns(name))
        return out;
    // ten-thousandths, so the engine adds whole numbers
    const ResultSet r = db.query(u"select CLIENT, Sum(Round(PENI * 10000)) from %1 %2 group by "
                                 u"CLIENT"_s.arg(name, condition));
    for (int i = 0; i < r.rowCount; ++i)
        out.insert(int(r.at(i, 0).toInteger()), Money::fromUnits(r.at(i, 1).toInteger()));
    return out;
}

} // namespace

QString accruedText(Period closing, const Accrual& a) {
    if (a.docId == 0)
        return u"Пени за %1: начислять нечего."_s.arg(closing.toText());
    return u"Начислены пени за %1: документ № %2, строк %3 на сумму %4 руб."_s.arg(
        closing.toText(), QString::number(a.number), QString::number(a.lines),
        Money::kopecksText(a.total.kopecks(), true));
}

Accrual accrue(AppContext& app, Period closing, Progress* progress) {
    Connection& db = app.db();
    Accrual result;
    if (!PenaltyRules::officeCharges(db))
        return result;
    const PenaltyRules::Rules rules = PenaltyRules::withOffice(db);
    QSet<int> exempt;
    for (const PenaltyRules::Exemption& e : PenaltyRules::exemptions(db))
        exempt.insert(e.client);
    const QDate asOf = closing.day(closing.day(1).daysInMonth());
    const QString periodText = closing.toText();
    std::optional<NewDocument> doc;
    for (const TVidUslugi& service : app.state.ShownServices) {
        ensureTable(db, service.IDUSL);
        const QString name = tableName(service.IDUSL);
        const QHash<int, Money> before = accruedByClient(db, service.IDUSL);
        const ResultSet last = db.query(u"select max(IDP) from %1"_s.arg(name));
        qint64 id = last.rowCount > 0 ? last.at(0, 0).toInteger() : 0;
        const StatementTemplate insert(
            u"insert into Peni%1 (IDP, DOK, CLIENT, PERIOD, PENI, USR) values (%2, %3, %4, '%5', "
            u"'%6', %7)"_s,
            {service.IDUSL});
        const int linesBefore = result.lines;
        // the subscribers that exist; a deleted one's movements accrue nothing
        Penalties::forEachStatement(
            app, rules, service.IDUSL, asOf, u"where IDC is not null"_s,
            [&](int client, const Penalty::Statement& s) {
                if (exempt.contains(client))
                    return;
                const Money change = Money::fromKopecks(s.penaltyKopecks) - before.value(client);
                if (change == Money())
                    return;
                if (!doc)
                    doc = newDocument(db, DocType::Penalty);
                db.send(insert, {++id, doc->id, client, periodText, change, app.CurrentUserId});
                result.total += change;
                ++result.lines;
            },
            progress);
        if (result.lines > linesBefore)
            app.journal().HistZap(name, JournalText::penaltyLinesSaved(doc->number, periodText), 0,
                                  doc->id);
    }
    if (!doc)
        return result;
    db.execute(u"insert into Dokum (IDDOK,IDPR,TIPDOK,NOMDOK,NOMPR,DATADOK,SUMMA,OSNOV,USR) values "
               u"(%1, %2, \"%3\", %4, %5, %6, '%7', %8, %9)"_s.arg(
                   QString::number(doc->id), SqlText::quoted(app.state.DocIdPrefix),
                   typeCode(DocType::Penalty), QString::number(doc->number),
                   SqlText::quoted(app.state.DocNumberPrefix), Dates::jetLiteral(asOf),
                   result.total.toText(), SqlText::quoted(u"Пени за "_s + periodText),
                   QString::number(app.CurrentUserId)));
    app.journal().HistZap(u"Dokum"_s, JournalText::penaltyDocSaved(doc->number, periodText), 0,
                          doc->id);
    result.docId = doc->id;
    result.number = doc->number;
    app.changes.announceDocuments(doc->id);
    return result;
}

TransitionResult closeMonth(AppContext& app, Progress* progress) {
    return monthTransition(app, progress, [&](Period closing, TransitionResult& r) {
        if (!PenaltyRules::officeCharges(app.db()))
            return;
        r.notes << accruedText(closing, accrue(app, closing, progress));
        const QString warning = PenaltyRules::unknownRateWarning(
            PenaltyRules::withOffice(app.db()), closing.day(closing.day(1).daysInMonth()));
        if (!warning.isEmpty())
            r.notes << warning;
    });
}

QHash<int, Money> accruedByClient(Connection& db, int serviceId, std::optional<Period> before) {
    QStringList months;
    if (before) {
        const QString name = tableName(serviceId);
        if (!db.catalog().columns(name))
            return {};
        const ResultSet r = db.query(u"select DISTINCT PERIOD from %1"_s.arg(name));
        for (int i = 0; i < r.rowCount; ++i)
            if (const auto p = Period::parse(r.at(i, 0).toText()); p && *p < *before)
                months << SqlText::quoted(p->toText());
        if (months.isEmpty())
            return {};
    }
    return sumsByClient(db, serviceId,
                        months.isEmpty() ? QString()
                                         : u"where PERIOD IN (%1)"_s.arg(months.join(u", "_s)));
}

std::map<Period, Money> accruedByMonth(Connection& db, int serviceId, int clientId) {
    std::map<Period, Money> out;
    const QString name = tableName(serviceId);
    if (!db.catalog().columns(name))
        return out;
    const ResultSet r = db.query(u"select PERIOD, Sum(Round(PENI * 10000)) from %1 where CLIENT=%2 "
                                 u"group by PERIOD"_s.arg(name, QString::number(clientId)));
    for (int i = 0; i < r.rowCount; ++i)
        if (const auto p = Period::parse(r.at(i, 0).toText()))
            out[*p] += Money::fromUnits(r.at(i, 1).toInteger());
    return out;
}

QHash<int, Money> accruedIn(Connection& db, int serviceId, Period month) {
    return sumsByClient(db, serviceId, u"where PERIOD=%1"_s.arg(SqlText::quoted(month.toText())));
}

Owed split(Money balance, Money accrued) {
    const Money overpaid = balance < Money() ? Money() - balance : Money();
    Money penalty = accrued - overpaid;
    if (penalty < Money())
        penalty = Money();
    if (accrued < Money())
        penalty = Money();
    return {balance + accrued - penalty, penalty};
}

} // namespace PenaltyAccrual
