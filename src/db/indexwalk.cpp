#include "db/indexwalk.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString unquoted(const QString& name) {
    if (!name.startsWith(u'"'))
        return name;
    return name.mid(1, name.size() - 2).replace(u"\"\""_s, u"\""_s);
}

} // namespace

QString distinctByIndex(const QString& sql,
                        const std::function<bool(const QString&, const QString&)>& leadsAnIndex) {
    // a name as the dialects write it: quoted (the server) or a plain word (the file)
#define NAME uR"((?:"[^"]+"|[A-Za-z_][A-Za-z0-9_]*))"
    static const QRegularExpression whole(
        uR"(^SELECT DISTINCT ()" NAME uR"() from \(((?i:select) \1 from )" NAME uR"((?: UNION (?i:select) \1 from )" NAME uR"()*)\)(?: AS ()" NAME uR"())?$)"_s);
    static const QRegularExpression arm(uR"(from ()" NAME uR"()(?: UNION |$))"_s);
#undef NAME
    if (!sql.startsWith(u"SELECT DISTINCT "_s))
        return sql;
    const auto m = whole.match(sql);
    if (!m.hasMatch())
        return sql;
    const QString column = m.captured(1);
    QStringList walks;
    int k = 0;
    for (auto it = arm.globalMatch(m.captured(2)); it.hasNext();) {
        const QString table = it.next().captured(1);
        if (!leadsAnIndex(unquoted(table), unquoted(column)))
            return sql;
        // the smallest value, then the smallest above the one before, each one probe of the index;
        // a Null, which no comparison finds, by a probe of its own
        walks << u"SELECT %1 FROM (WITH RECURSIVE walk(v) AS (SELECT min(%1) FROM %2 UNION ALL "
                 u"SELECT (SELECT min(%1) FROM %2 WHERE %1 > walk.v) FROM walk WHERE walk.v IS NOT "
                 u"NULL) SELECT v AS %1 FROM walk WHERE v IS NOT NULL UNION ALL SELECT %1 FROM "
                 u"(SELECT %1 FROM %2 WHERE %1 IS NULL LIMIT 1) AS none) AS walked%3"_s.arg(
                     column, table, QString::number(++k));
    }
    const QString alias = m.captured(3).isEmpty() ? QString() : u" AS "_s + m.captured(3);
    return u"SELECT DISTINCT %1 from (%2)%3"_s.arg(column, walks.join(u" UNION "_s), alias);
}
