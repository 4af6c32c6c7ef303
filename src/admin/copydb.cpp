/*
 * Copies an office between two connections and decides beforehand whether the source may be taken
 * in. dataOnlyProblem refuses code objects, compares the tables with a reference schema built in
 * memory, and ends with accessProblem on the users. copyDatabase runs that check, then creates
 * tables, rows and indexes in one transaction of the target. After the commit it compares counts
 * and sums on both sides, so a difference is returned in the report and does not undo the copy.
 */
#include "admin/copydb.h"

#include "common/passwordhash.h"
#include "context/login.h"
#include "context/startup.h"
#include "db/batchinsert.h"
#include "db/dberror.h"
#include "db/jettypes.h"
#include "db/schema.h"
#include "db/sqldialect.h"
#include "db/transaction.h"

#include <QRegularExpression>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Columns of other types get no sum, so a difference in their values alone does not show in the
// report.
bool isNumber(JetColumnType t) {
    return t.type == JetType::Long || t.type == JetType::Float;
}

// Row count and the sums of the number columns, as the engine computes them.
struct Totals {
    qint64 rows = 0;
    std::vector<double> sums;
};

// The count is column 0 and the sums follow in catalog order with the other columns left out;
// copyDatabase walks the same column list to pair them again.
Totals totals(Connection& db, const QString& table, const std::vector<CatalogColumn>& columns) {
    QStringList parts{u"count(*)"_s};
    for (const CatalogColumn& c : columns)
        if (isNumber(c.type))
            parts << u"sum([%1])"_s.arg(c.name);
    const ResultSet r = db.query(u"select %1 from [%2]"_s.arg(parts.join(u", "_s), table));
    Totals t;
    t.rows = r.at(0, 0).toInteger();
    for (int i = 1; i < r.columns.size(); ++i)
        t.sums.push_back(r.at(0, i).toDouble());
    return t;
}

// Floating sums depend on the order of addition, so the two engines may differ in the last digits.
// The limit is relative with a floor of 1: 2000000 and 2000001 agree (limit about 2), while 0 and
// 0.00001 do not (limit 0.000001).
bool sameSum(double a, double b) {
    return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// The tables of the program as it makes them, for the tables `tables` holds: the fixed ones, the
// services' own of every service named (the snapshot TEMP<n> holds the columns of Nachisl<n>), and
// those made on first use.
std::unique_ptr<Connection> programTables(const QStringList& tables) {
    auto reference = Connection::openSqlite(u":memory:"_s, Connection::OpenMode::Create);
    Schema::createFixedTables(*reference);
    // Nine digits at most keep toInt within range. A name with a longer number does not match and
    // is treated as a table that is not a service's.
    static const QRegularExpression serviceTable(
        u"^(?:Nachisl|Oplata|Korrekt|Dolg|Tarif|TEMP)(\\d{1,9})$"_s,
        QRegularExpression::CaseInsensitiveOption);
    // A set, because one service usually has several tables: Nachisl3 and Oplata3 must create
    // service 3 once.
    QSet<int> services;
    for (const QString& t : tables)
        if (const auto m = serviceTable.match(t); m.hasMatch())
            services.insert(m.captured(1).toInt());
    for (int service : services) {
        createServiceTables(*reference, service);
        // TEMP takes its columns from Nachisl, so the service's tables have to be created first.
        reference->execute(u"SELECT * INTO TEMP%1 FROM Nachisl%1"_s.arg(service));
    }
    for (const QString& t : tables)
        if (!Schema::firstUseStatement(t).isEmpty())
            Schema::makeOnFirstUse(*reference, t);
    return reference;
}

} // namespace

QString accessProblem(Connection& from) {
    const ResultSet users = from.query(u"select NAME, PASS, PRAV from Users"_s);
    if (users.rowCount == 0)
        return u"В базе нет ни одного пользователя: ее открыл бы любой пароль с правами "
               u"администратора. Добавьте в исходной базе администратора с паролем."_s;
    QStringList withoutPassword;
    for (int r = 0; r < users.rowCount; ++r) {
        if (users.at(r, 2).toInteger() != Login::Administrator)
            continue;
        const QString stored = users.at(r, 1).toText();
        // One administrator who passes is enough. The second test is needed because a stored value
        // that is not empty can still be the hash of an empty password.
        if (!stored.isEmpty() && !PasswordHash::matches(stored, QString()))
            return {};
        withoutPassword << u"«%1»"_s.arg(users.at(r, 0).toText());
    }
    // Reached when there are users but none has administrator rights; otherwise the administrators
    // collected above are named in the message below.
    if (withoutPassword.isEmpty())
        return u"В базе нет администратора (пользователя с правами 3): загруженную базу некому "
               u"было бы вести. Дайте в исходной базе одному из пользователей права "
               u"администратора и пароль."_s;
    return u"У администратора %1 пустой пароль, а с пустым паролем в программу не войти. Задайте "
           u"ему пароль в исходной базе."_s.arg(withoutPassword.join(u", "_s));
}

QString dataOnlyProblem(Connection& from) {
    if (const QStringList code = from.codeObjects(); !code.isEmpty())
        return u"В базе есть объекты, которые выполняют свой код: %1. Загружается только база "
               u"из таблиц с данными; удалите их в исходной базе."_s.arg(code.join(u", "_s));
    const QStringList tables = from.tableNames();
    const auto reference = programTables(tables);
    QStringList wrong;
    for (const QString& table : tables) {
        const auto* expected = reference->catalog().columns(table);
        if (!expected)
            continue; // the office's own table
        const auto* found = from.catalog().columns(table);
        // The loop runs over the expected columns, so extra ones in the source are never reported.
        // Names match in any letter case, as the engines may spell them differently.
        for (const CatalogColumn& e : *expected) {
            const auto it = std::find_if(found->begin(), found->end(), [&](const CatalogColumn& c) {
                return c.name.compare(e.name, Qt::CaseInsensitive) == 0;
            });
            if (it == found->end())
                wrong << u"%1.%2 нет"_s.arg(table, e.name);
            else if (it->type.type != e.type.type)
                wrong << u"%1.%2 — %3 вместо %4"_s.arg(table, e.name,
                                                       jetTypeDescription(it->type.type),
                                                       jetTypeDescription(e.type.type));
        }
    }
    // The message stays short: with 13 faults it names the first 10 and adds that there are 3
    // more.
    if (!wrong.isEmpty())
        return u"Таблицы базы устроены не так, как их делает программа: %1."_s.arg(
            wrong.mid(0, 10).join(u"; "_s) +
            (wrong.size() > 10 ? u" и еще %1"_s.arg(wrong.size() - 10) : QString()));
    return accessProblem(from);
}

CopyReport copyDatabase(Connection& from, Connection& to) {
    // Both refusals come before the transaction, so a rejected source or a target with tables
    // leaves the target unwritten.
    if (const QString p = dataOnlyProblem(from); !p.isEmpty())
        throw DbError(p);
    if (!to.tableNames().isEmpty())
        throw DbError(u"В базе, куда копируется офис, уже есть таблицы: копия делается только в "
                      u"пустую базу."_s);
    CopyReport report;
    const QStringList tables = from.tableNames();
    Transaction tx(to);
    for (const QString& table : tables) {
        const auto* columns = from.catalog().columns(table);
        // A table skipped here has no entry in the report either, so the comparison below can rely
        // on its columns being there.
        if (!columns || columns->empty())
            continue;
        QStringList defs, names;
        for (const CatalogColumn& c : *columns) {
            defs << u"[%1] %2"_s.arg(c.name, jetTypeName(c.type));
            names << c.name;
        }
        // the schema statement makes the target read its names again
        to.execute(u"CREATE TABLE [%1] (%2)"_s.arg(table, defs.join(u", "_s)));

        // the rows as they are, through the target's own insert
        BatchInsert insert(to, table, names);
        auto reader = from.openReader(u"select * from [%1]"_s.arg(table));
        ResultSet chunk;
        bool more = true;
        // Rows pass in chunks of up to 5000, so a large table is not held in memory whole. The
        // flag is tested after the inserts, so rows that arrive with the last read are still
        // added.
        while (more) {
            chunk.clearRows();
            more = reader->read(chunk, 5000);
            for (int r = 0; r < chunk.rowCount; ++r)
                insert.add(chunk, r);
        }
        insert.finish();
        CopiedTable t;
        t.name = table;
        report.tables.push_back(t);
    }
    // the indexes the lists and routines need
    std::vector<int> services;
    // Read from the target inside the transaction, where the rows just copied are already visible.
    // Creating the indexes after the rows spares updating them on each insert.
    const ResultSet uslugi = to.query(u"select IDUSL from Uslugi"_s);
    for (int r = 0; r < uslugi.rowCount; ++r)
        services.push_back(int(uslugi.at(r, 0).toInteger()));
    Schema::ensureIndexes(to, services);
    tx.commit();

    // The data is already committed here, so a caller must look at agrees() and discard the target
    // itself if it is false.
    for (CopiedTable& t : report.tables) {
        const auto* columns = from.catalog().columns(t.name);
        const Totals a = totals(from, t.name, *columns);
        const Totals b = totals(to, t.name, *columns);
        t.rows = a.rows;
        QStringList sums;
        // Counts number columns only: for text, Long, text, Float the two sums are at 0 and 1, so
        // k must not advance on a skipped column.
        int k = 0;
        for (const CatalogColumn& c : *columns) {
            if (!isNumber(c.type))
                continue;
            sums << u"%1=%2"_s.arg(c.name, Value::real(a.sums[size_t(k)]).toText());
            if (!sameSum(a.sums[size_t(k)], b.sums[size_t(k)]))
                t.mismatch +=
                    u"сумма %1: %2 и %3; "_s.arg(c.name, Value::real(a.sums[size_t(k)]).toText(),
                                                 Value::real(b.sums[size_t(k)]).toText());
            ++k;
        }
        t.sums = sums.join(u", "_s);
        // The text stays empty when rows and sums agree, which is what agrees() tests.
        if (a.rows != b.rows)
            t.mismatch += u"строк %1 и %2"_s.arg(QString::number(a.rows), QString::number(b.rows));
    }
    to.updateStatistics();
    return report;
}
