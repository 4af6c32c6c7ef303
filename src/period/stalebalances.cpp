#include "period/stalebalances.h"

#include "common/period.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqltext.h"

using namespace Qt::StringLiterals;

namespace StaleBalances {

namespace {

bool hasTable(Connection& db) {
    return db.catalog().columns(u"SaldoUst"_s) != nullptr;
}

} // namespace

bool touchesEarlierPeriod(QDate date, std::optional<Period> current) {
    return date.isValid() && current && Period::fromDate(date) < *current;
}

void mark(AppContext& app, int docId, const QString& description) {
    Connection& db = app.db();
    Schema::makeOnFirstUse(db, u"SaldoUst"_s);
    db.execute(u"delete * from SaldoUst where DOK=%1"_s.arg(docId));
    db.execute(u"insert into SaldoUst (DOK, OPIS, DATA, USR) values (%1, %2, Now(), %3)"_s.arg(
        QString::number(docId), SqlText::quoted(description), QString::number(app.CurrentUserId)));
}

void clear(Connection& db, int docId) {
    if (hasTable(db))
        db.execute(u"delete * from SaldoUst where DOK=%1"_s.arg(docId));
}

void clearAll(Connection& db) {
    if (hasTable(db))
        db.execute(u"delete * from SaldoUst"_s);
}

QStringList documents(Connection& db) {
    QStringList out;
    if (!hasTable(db))
        return out;
    const ResultSet r = db.query(u"select OPIS from SaldoUst order by DATA, DOK"_s);
    for (int i = 0; i < r.rowCount; ++i)
        out << r.at(i, 0).toText();
    return out;
}

QString refusal(const QStringList& documents) {
    QStringList shown = documents.mid(0, 5);
    if (documents.size() > shown.size())
        shown << u"и еще %1"_s.arg(documents.size() - shown.size());
    return u"Остатки устарели: после перерасчета сальдо изменены документы прошлых периодов "
           u"(%1). Их суммы не вошли в сальдо на начало месяца — выполните перерасчет сальдо "
           u"(«Операции» → «Перерасчет сальдо» или tervala-cli recalc)."_s.arg(shown.join(u"; "_s));
}

void requireCurrent(Connection& db) {
    const QStringList stale = documents(db);
    if (!stale.isEmpty())
        throw DbError(refusal(stale));
}

} // namespace StaleBalances
