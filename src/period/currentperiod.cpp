#include "period/currentperiod.h"

#include "common/period.h"

using namespace Qt::StringLiterals;

QString storedCurrentPeriod(Connection& db) {
    // the last row, as the program reads it at start
    const ResultSet r = db.query(u"select PERIOD from Service"_s);
    return r.rowCount > 0 ? r.at(r.rowCount - 1, 0).toText() : QString();
}

OfficePeriods officePeriods(Connection& db) {
    OfficePeriods out;
    const ResultSet r = db.query(u"select PERIOD from Service"_s);
    for (int i = 0; i < r.rowCount; ++i)
        if (const auto p = Period::parse(r.at(i, 0).toText()); p && !p->isBeforeAll()) {
            out.first = out.first ? std::min(*out.first, *p) : *p;
            out.current = p;
        }
    return out;
}

bool periodStillCurrent(AppContext& app) {
    const QString stored = storedCurrentPeriod(app.db());
    if (Period::parse(stored) == app.state.CurrentPeriod)
        return true;
    app.state.readPeriod(stored);
    app.changes.announcePeriod(stored);
    return false;
}

QDate defaultDocumentDate(std::optional<Period> current, QDate today) {
    if (!current || current->isBeforeAll() || Period::fromDate(today) == *current)
        return today;
    return current->day(1);
}

QString PeriodText::movedForDocument(const QString& period) {
    return u"На другом рабочем месте выполнен переход на новый месяц: текущий период теперь %1. "
           u"Документ не сохранен. Проверьте его дату и сохраните его еще раз."_s.arg(period);
}

QString PeriodText::movedForRecalc(const QString& period) {
    return u"На другом рабочем месте выполнен переход на новый месяц: текущий период теперь %1. "
           u"Перерасчет сальдо не выполнен; повторите его."_s.arg(period);
}

QString PeriodText::movedForTransition(const QString& period) {
    return u"Переход на новый месяц уже выполнен на другом рабочем месте: текущий период теперь "
           u"%1. Повторный переход отменен."_s.arg(period);
}
