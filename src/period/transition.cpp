#include "period/transition.h"

#include "common/dates.h"
#include "common/period.h"
#include "db/dberror.h"
#include "db/transaction.h"
#include "period/currentperiod.h"
#include "period/snapshot.h"

#include <QDate>
#include <QStringList>

using namespace Qt::StringLiterals;

QString TransitionText::done(const QString& period) {
    return u"Переход на новый месяц выполнен: открыт период %1."_s.arg(period);
}

QString TransitionText::checkLine(const BalanceCheck& c) {
    QString line =
        u"%1: сальдо %2, движение %3"_s.arg(c.name, c.balances.toText(), c.movements.toText());
    if (!c.ok())
        line += u", расхождение %1"_s.arg((c.balances - c.movements).toText());
    return line;
}

TransitionResult monthTransition(AppContext& app, Progress* progress, const ClosingStep& closing) {
    // the new period is handed to each step; the state takes it only after the commit
    const Period next = app.state.period().next();
    Connection& db = app.db();
    TransitionResult result;
    Transaction tx(db);
    // a transition another workstation finished meanwhile is not made twice
    if (!periodStillCurrent(app))
        throw DbError(PeriodText::movedForTransition(app.state.periodText()));
    if (closing)
        closing(app.state.period(), result);
    QHash<int, Money> movements;
    rebuildOpeningBalances(app, next, progress, &movements);
    const ResultSet max = db.query(u"select MAX(IDS) from Service"_s);
    const qint64 i = max.rowCount > 0 ? max.at(0, 0).toInteger() : 0;
    const ResultSet service = db.query(u"select * from Service"_s);
    QString naimen, okr;
    if (service.rowCount > 0) {
        const int last = service.rowCount - 1;
        naimen = service.at(last, service.columnIndex(u"NAIMEN")).toText();
        okr = service.at(last, service.columnIndex(u"OKR")).toText();
    }
    db.execute(u"insert into Service (IDS, PERIOD, DATA, NAIMEN, OKR) values (%1, \"%2\", "
               u"\"%3\", %4, %5)"_s.arg(QString::number(i + 1), next.toText(),
                                        Dates::shortDate(QDate::currentDate()), naimen, okr));
    TEMPUpdate(app, next, progress);
    app.journal().HistZap(u"Client,Oplata,Service"_s, JournalText::periodChanged(next.toText()), 0,
                          0);
    // what the balances hold must be what was read of the movements
    for (const TVidUslugi& s : app.state.ShownServices)
        result.checks.push_back(
            {s.IDUSL, s.NAME, storedBalances(db, s.IDUSL), movements.value(s.IDUSL)});
    QStringList wrong;
    for (const BalanceCheck& c : result.checks)
        if (!c.ok())
            wrong << TransitionText::checkLine(c);
    if (!wrong.isEmpty())
        throw DbError(u"Сальдо нового месяца не сходится с движением прошлых месяцев, переход "
                      u"отменен:\n%1"_s.arg(wrong.join(u'\n')));
    tx.commit();
    result.period = next.toText();
    app.state.readPeriod(result.period);
    app.changes.announceSubscribers(0);
    return result;
}
