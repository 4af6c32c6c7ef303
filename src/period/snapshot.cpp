#include "period/snapshot.h"

#include "db/dberror.h"
#include "db/sqltext.h"

using namespace Qt::StringLiterals;

namespace {

// periodText: "MM.YYYY", or empty for a state without a period (the snapshot is empty then)
void rebuildSnapshot(AppContext& app, const QString& periodText, Progress* progress) {
    if (progress)
        progress->processEvents();
    Connection& db = app.db();
    for (const TVidUslugi& service : app.state.ShownServices) {
        const QString n = QString::number(service.IDUSL);
        try {
            db.execute(u"DROP TABLE TEMP%1"_s.arg(n));
        } catch (const DbError&) {
            // no snapshot yet
        }
        db.execute(
            u"SELECT [Nachisl%1].[IDR], [Nachisl%1].[DOK], [Nachisl%1].[CLIENT], "
            u"[Nachisl%1].[PERIOD], [Nachisl%1].[NACH], [Nachisl%1].[LGOT], [Nachisl%1].[ITOG], "
            u"[Nachisl%1].[USR] INTO TEMP%1 FROM Nachisl%1 WHERE ((([Nachisl%1].[PERIOD])=%2))"_s
                .arg(n, SqlText::quoted(periodText)));
    }
}

} // namespace

void TEMPUpdate(AppContext& app, Progress* progress) {
    rebuildSnapshot(app, app.state.periodText(), progress);
}

void TEMPUpdate(AppContext& app, Period period, Progress* progress) {
    rebuildSnapshot(app, period.toText(), progress);
}
