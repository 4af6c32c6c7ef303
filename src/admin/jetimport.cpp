/*
 * Moves an office's data from an old Jet file into a new SQLite file or an empty server database
 * and reports what came across. The service list is read first, then planTables() settles tables
 * and columns before anything is created; makeTables(), copyRows(), proveEqual() and
 * finishOffice() follow inside one transaction. The TablePlan list ties the stages together:
 * planning fills its columns, copying fills its row counts and sums, and the comparison reads them
 * back. A stage refuses by throwing DbError, which move() turns into Report::problem, while notes
 * gather in the same Report. A file target is built under a temporary name and renamed after the
 * commit.
 */
#include "admin/jetimport.h"

#include "admin/copydb.h"
#include "admin/users.h"
#include "context/startup.h"
#include "db/batchinsert.h"
#include "db/dberror.h"
#include "db/jetfile.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "period/balance.h"
#include "period/snapshot.h"
#include "subscribers/clients.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

using namespace Qt::StringLiterals;

namespace JetImport {

namespace {

// Decides which columns are summed. planTables() asks it of both the old and the new type, so a
// YesNo column moved into a Long one is copied but not summed.
bool isNumber(JetType t) {
    return t == JetType::Long || t == JetType::Float;
}

// Whether a column of the old file's type goes into a column of the program's type.
bool converts(JetType from, JetType to) {
    if (from == to)
        return true;
    // The pairs accepted here are the ones convert() has a branch for, so a new pair needs a
    // change in both. This judges types alone: Float into Long passes here, yet a single value
    // such as 2.5 is still refused later by convert().
    switch (to) {
    case JetType::Long:
        return from == JetType::Float || from == JetType::YesNo;
    case JetType::Float:
        return from == JetType::Long;
    case JetType::Text:
        return from == JetType::Long || from == JetType::Float;
    case JetType::YesNo:
        return from == JetType::Long;
    default:
        return false;
    }
}

// A value of the old file as the program's column keeps it; throws DbError when it cannot be
// kept without a loss (a fraction in a whole-number column).
Value convert(const Value& v, JetType to, const QString& where) {
    // Null stays Null whatever the target type, so the branches below deal with real values.
    if (v.isNull())
        return v;
    switch (to) {
    case JetType::Long:
        if (v.kind() == Value::Kind::Real) {
            // 12.0 becomes 12; 12.5 differs from its truncation 12 and is refused; 3000000000.0
            // has no fraction but lies beyond the 32-bit bound and is refused too. The throw ends
            // the whole move, not just this row.
            const double d = v.toDouble();
            if (d != std::trunc(d) || std::fabs(d) > 2147483647.0)
                throw DbError(u"%1: значение %2 — не целое число, а столбец программы хранит "
                              u"целые. Исправьте его в старой базе и повторите перенос."_s.arg(
                                  where, v.toText()));
            return Value::integer(qint64(d));
        }
        // True becomes -1, the number Access itself uses for Yes, and False becomes 0.
        if (v.kind() == Value::Kind::Bool)
            return Value::integer(v.toBool() ? -1 : 0);
        return v;
    case JetType::Float:
        // The kind of the value decides, not the declared type of its column: one that is already
        // real passes through unchanged.
        return v.kind() == Value::Kind::Integer ? Value::real(double(v.toInteger())) : v;
    case JetType::Text:
        return v.kind() == Value::Kind::Text ? v : Value::text(v.toText());
    case JetType::YesNo:
        // Any number other than 0 counts as true, so -1 and 1 both come out as true.
        return v.kind() == Value::Kind::Bool ? v : Value::boolean(v.toInteger() != 0);
    default:
        return v;
    }
}

// The program's tables as it makes them: the fixed ones and those of the given services.
std::unique_ptr<Connection> programTables(const std::vector<int>& services) {
    // The schema functions are run for real in a throwaway in-memory database. The expected
    // columns therefore come from the same code makeTables() uses, and the check cannot drift away
    // from what is really created.
    auto reference = Connection::openSqlite(u":memory:"_s, Connection::OpenMode::Create);
    Schema::createFixedTables(*reference);
    for (int service : services)
        createServiceTables(*reference, service);
    return reference;
}

// A column of the copy: where it comes from in the old file and what it becomes.
struct ColumnPlan {
    int source = 0; // index among the old table's copied columns
    QString name;   // in the new database
    JetType from = JetType::Unknown, to = JetType::Unknown;
    JetColumnType declared; // as the old file declares it (a column the program does not have)
    bool sum = false;       // a number in both: summed on both sides
};

// One table on its way through the move. source points into the JetFile's own table list, so the
// file must stay open as long as the plans are used. sums runs parallel to columns and keeps an
// unused zero for a column that is not summed. rows counts what was actually read, not what the
// old file states about itself.
struct TablePlan {
    const JetFile::Table* source = nullptr;
    QString target;
    bool program = false;
    std::vector<ColumnPlan> columns;
    std::vector<long double> sums;
    qint64 rows = 0;
};

// Goes through Value so that a sum gathered here prints in the same form as one read back from the
// new database.
QString numberText(long double v) {
    return Value::real(double(v)).toText();
}

// Floating-point totals depend on the order and width of the additions, so they are compared with
// a tolerance of one millionth of the larger sum, and never less than 0.000001. Sums near 2000000
// may differ by about 2, while sums below 1 may differ by 0.000001.
bool sameSum(long double a, double b) {
    return std::fabs(double(a) - b) <= 1e-6 * std::max({1.0, std::fabs(double(a)), std::fabs(b)});
}

// Progress is optional, and without it the move runs silently. Events are processed here because
// the copying loops hold the calling thread for a long time.
void say(Progress* progress, const QString& text) {
    if (!progress)
        return;
    progress->setText(text);
    progress->processEvents();
}

} // namespace

QString besideName(const QString& jetPath) {
    const QFileInfo info(jetPath);
    // completeBaseName() drops just the last suffix, so "Data.2020.mdb" gives
    // "Data.2020-tervala.db".
    return info.absoluteDir().filePath(info.completeBaseName() + u"-tervala.db"_s);
}

QString Report::text() const {
    QStringList lines;
    lines << u"Перенос базы из файла %1 (%2) в %3, %4"_s.arg(
        source, format.isEmpty() ? u"формат не определен"_s : format, target,
        QDateTime::currentDateTime().toString(u"dd.MM.yyyy HH:mm"_s));
    // The table lines are filled by proveEqual(), so a move refused before the comparison has no
    // such section.
    if (!tables.empty()) {
        lines << QString()
              << u"Таблица в старой базе\tТаблица в новой базе\tСтрок\tЧто сделано\tСуммы "
                 u"числовых столбцов"_s;
        for (const TableLine& t : tables)
            lines << u"%1\t%2\t%3\t%4\t%5"_s.arg(t.source, t.target, QString::number(t.rows),
                                                 t.done, t.sums);
    }
    if (!notes.isEmpty()) {
        lines << QString() << u"Замечания:"_s;
        for (const QString& n : notes)
            lines << u"- "_s + n;
    }
    lines << QString()
          << (ok() ? u"Перенос выполнен: строки и суммы каждой таблицы совпадают, сальдо "
                     u"пересчитаны и сходятся с движением. Старый файл не изменен."_s
                   : u"Перенос отменен, новая база не сохранена: "_s + problem);
    return lines.join(u'\n') + u'\n';
}

namespace {

// The services of the old file: the program's tables of each come along.
std::vector<int> servicesOf(JetFile& file) {
    // An absent table or column gives an empty list rather than an error; whether the file is
    // acceptable at all is left to planTables().
    const JetFile::Table* uslugi = file.table(u"Uslugi"_s);
    std::vector<int> services;
    if (const int id = uslugi ? uslugi->valueIndex(u"IDUSL"_s) : -1; id >= 0)
        file.forEachRow(uslugi->name, [&](const std::vector<Value>& row) {
            if (!row[size_t(id)].isNull())
                services.push_back(int(row[size_t(id)].toInteger()));
        });
    return services;
}

// What is copied where: the program's tables with their columns (refused when one is missing
// or cannot hold the old one's values), then every other table of the old file as it stands.
std::vector<TablePlan> planTables(JetFile& file, const std::vector<int>& services, Report& report) {
    // The reference database lives only as long as this function. The plans copy names and types
    // out of it and keep pointers into the old file alone.
    const auto reference = programTables(services);

    // the program's tables must be there with their columns; the services' own may be
    // missing (the program makes them empty)
    static const QRegularExpression serviceTable(u"^(?:Nachisl|Oplata|Korrekt|Dolg|Tarif)\\d+$"_s);
    // Problems are gathered over all the program's tables before anything is thrown, so that one
    // refusal names them together. Missing tables are reported ahead of wrong columns, since they
    // suggest that the wrong file was chosen.
    QStringList missing, wrong;
    std::vector<TablePlan> plans;
    QSet<QString> taken;
    for (const QString& name : reference->tableNames()) {
        const JetFile::Table* t = file.table(name);
        if (!t) {
            // Only a name made of one of the five prefixes and a service number, such as Nachisl3,
            // is excused for being absent. makeTables() creates that table anyway, and having no
            // plan it simply stays empty.
            if (serviceTable.match(name).hasMatch())
                report.notes << u"Таблицы %1 в старой базе нет: она создана пустой."_s.arg(name);
            else
                missing << name;
            continue;
        }
        TablePlan plan{t, name, true, {}, {}, 0};
        const auto* expected = reference->catalog().columns(name);
        // Counts copied columns only, because it must match the positions in the rows that
        // forEachRow() hands out. With columns A, B and C where B is set aside, A gets 0 and C
        // gets 1.
        int index = 0;
        QSet<QString> matched;
        for (const JetFile::Column& c : t->columns) {
            if (!c.copied()) {
                report.notes << u"%1.%2 (%3) не перенесен: %4."_s.arg(t->name, c.name, c.typeName,
                                                                      c.setAside);
                continue;
            }
            const auto e =
                std::find_if(expected->begin(), expected->end(), [&](const CatalogColumn& x) {
                    return x.name.compare(c.name, Qt::CaseInsensitive) == 0;
                });
            // Starts as a column taken over unchanged; the branch below replaces the name and the
            // target type when the program has a column of that name in any letter case.
            ColumnPlan col{index++, c.name, c.target.type, c.target.type, c.target, false};
            if (e != expected->end()) {
                col.name = e->name;
                col.to = e->type.type;
                // Stored in the program's spelling, since the search for missing columns below
                // compares names exactly.
                matched.insert(e->name);
                if (!converts(col.from, col.to))
                    wrong << u"%1.%2 — %3 вместо %4"_s.arg(t->name, c.name, c.typeName,
                                                           jetTypeDescription(col.to));
            } else {
                report.notes << u"%1.%2: столбца нет у программы, он перенесен как есть."_s.arg(
                    t->name, c.name);
            }
            col.sum = isNumber(col.from) && isNumber(col.to);
            plan.columns.push_back(col);
        }
        // A column that was set aside above never got into matched, so if the program needs it the
        // file is refused here, not merely noted.
        for (const CatalogColumn& e : *expected)
            if (!matched.contains(e.name))
                wrong << u"%1.%2 нет"_s.arg(t->name, e.name);
        // The old file's own spelling is stored, in lower case, so that the second loop recognises
        // the table even where the program writes its name differently.
        taken.insert(t->name.toLower());
        plans.push_back(std::move(plan));
    }
    if (!missing.isEmpty()) {
        QStringList said;
        for (const QString& name : missing)
            said << Schema::tableInWords(name);
        throw DbError(u"В файле нет таблиц %1. Это не база данных расчета платы (или не вся "
                      u"она): укажите файл Data.mdb, с которым работала прежняя "
                      u"программа."_s.arg(said.join(u", "_s)));
    }
    // At most ten faults are spelled out: with 13 of them the message lists 10 and adds that there
    // are 3 more.
    if (!wrong.isEmpty())
        throw DbError(u"Таблицы старой базы устроены не так, как их знает программа: %1."_s.arg(
            wrong.mid(0, 10).join(u"; "_s) +
            (wrong.size() > 10 ? u" и еще %1"_s.arg(wrong.size() - 10) : QString())));
    // every other table of the old file as it stands
    for (const JetFile::Table& t : file.tables()) {
        if (taken.contains(t.name.toLower()))
            continue;
        TablePlan plan{&t, t.name, false, {}, {}, 0};
        int index = 0;
        for (const JetFile::Column& c : t.columns) {
            if (!c.copied()) {
                report.notes << u"%1.%2 (%3) не перенесен: %4."_s.arg(t.name, c.name, c.typeName,
                                                                      c.setAside);
                continue;
            }
            // Source and target types are the same here, so copyRows() passes these values on
            // without convert().
            plan.columns.push_back(
                {index++, c.name, c.target.type, c.target.type, c.target, isNumber(c.target.type)});
        }
        // A table with no columns left cannot be created, so it is dropped with a note and does
        // not stop the move.
        if (plan.columns.empty()) {
            report.notes << u"Таблица %1 не перенесена: в ней нет столбцов, которые хранит "
                            u"программа."_s.arg(t.name);
            continue;
        }
        plans.push_back(std::move(plan));
    }

    return plans;
}

// The new database's tables: the program's, with the old file's extra columns, and the
// office's own.
void makeTables(Connection& to, const std::vector<int>& services,
                const std::vector<TablePlan>& plans) {
    // The program's tables must exist first, because the extra columns below are added to them
    // with ALTER TABLE.
    Schema::createFixedTables(to);
    for (int service : services)
        createServiceTables(to, service);
    for (const TablePlan& plan : plans) {
        if (plan.program) {
            // (a schema change makes the catalog forget: its names are copied first)
            QStringList have;
            for (const CatalogColumn& x : *to.catalog().columns(plan.target))
                have << x.name;
            for (const ColumnPlan& c : plan.columns) {
                // Only columns the program lacks are added, with the type the old file declares. A
                // column both sides have keeps the program's type, and convert() bridges the
                // difference.
                if (!have.contains(c.name, Qt::CaseInsensitive))
                    to.execute(u"ALTER TABLE [%1] ADD COLUMN [%2] %3"_s.arg(
                        plan.target, c.name, jetTypeName(c.declared)));
            }
        } else {
            QStringList defs;
            for (const ColumnPlan& c : plan.columns)
                defs << u"[%1] %2"_s.arg(c.name, jetTypeName(c.declared));
            // Names and types are all that is recreated here for an office's own table; its keys
            // and indexes are not.
            to.execute(u"CREATE TABLE [%1] (%2)"_s.arg(plan.target, defs.join(u", "_s)));
        }
    }
}

// The rows, streamed from the old file into the new database's prepared inserts, the numbers
// of each column summed on the way.
void copyRows(JetFile& file, Connection& to, std::vector<TablePlan>& plans, Progress* progress) {
    for (TablePlan& plan : plans) {
        say(progress, u"Перенос: таблица %1…"_s.arg(plan.target));
        QStringList names;
        for (const ColumnPlan& c : plan.columns)
            names << c.name;
        // One slot per column, zeroed before the first row, so that a table without rows ends with
        // sums of 0.
        plan.sums.assign(plan.columns.size(), 0);
        BatchInsert insert(to, plan.target, names);
        std::vector<Value> out(plan.columns.size());
        file.forEachRow(plan.source->name, [&](const std::vector<Value>& row) {
            for (size_t i = 0; i < plan.columns.size(); ++i) {
                const ColumnPlan& c = plan.columns[i];
                const Value& v = row[size_t(c.source)];
                // The old value is summed before conversion, so the comparison in proveEqual()
                // covers the conversion as well as the writing. Nulls are skipped, as SQL's sum()
                // skips them.
                if (c.sum && !v.isNull())
                    plan.sums[i] += v.kind() == Value::Kind::Integer ? (long double)v.toInteger()
                                                                     : (long double)v.toDouble();
                // rows grows only after the row is added, hence the + 1: an error in the first row
                // is reported as row 1.
                out[i] = c.from == c.to
                             ? v
                             : convert(v, c.to,
                                       u"%1.%2, строка %3"_s.arg(plan.source->name, c.name,
                                                                 QString::number(plan.rows + 1)));
            }
            insert.add(out);
            if (++plan.rows % 20000 == 0)
                say(progress, u"Перенос: таблица %1, строк %2…"_s.arg(plan.target,
                                                                      QString::number(plan.rows)));
        });
        // Closes the batch before the next table starts and before proveEqual() counts the rows.
        insert.finish();
    }
}

// Proven equal: the rows and the sums of each table, read back from the new database; a
// difference refuses the move.
void proveEqual(Connection& to, const std::vector<TablePlan>& plans, Report& report,
                Progress* progress) {
    say(progress, u"Перенос: сверка строк и сумм…"_s);
    QStringList differ;
    for (const TablePlan& plan : plans) {
        // count(*) comes first and the sums follow in the order of the plan's columns; the reading
        // below relies on exactly this order.
        QStringList parts{u"count(*)"_s};
        for (const ColumnPlan& c : plan.columns)
            if (c.sum)
                parts << u"sum([%1])"_s.arg(c.name);
        const ResultSet r =
            to.query(u"select %1 from [%2]"_s.arg(parts.join(u", "_s), plan.target));
        TableLine line{plan.source->name,
                       plan.target,
                       plan.rows,
                       {},
                       plan.program ? u"таблица программы"_s : u"своя таблица офиса, как есть"_s};
        if (r.at(0, 0).toInteger() != plan.rows)
            differ << u"%1: строк в старой базе %2, в новой %3"_s.arg(
                plan.target, QString::number(plan.rows), r.at(0, 0).toText());
        // A wrong count in the old file's own description is noted but does not refuse the move,
        // because the copy is measured against the rows really read.
        if (plan.source->rows != plan.rows)
            report.notes << u"%1: в описании таблицы записано строк %2, прочитано %3."_s.arg(
                plan.source->name, QString::number(plan.source->rows), QString::number(plan.rows));
        QStringList sums;
        // Steps over summed columns only, starting after count(*). For columns NAME, SUMMA and
        // KOL, the last two being numbers, the sums are found at 1 and 2 while i is 1 and 2; with
        // a text column between them i would run ahead of k.
        int k = 1;
        for (size_t i = 0; i < plan.columns.size(); ++i) {
            const ColumnPlan& c = plan.columns[i];
            if (!c.sum)
                continue;
            // For a table without rows, or a column holding nothing but Nulls, SQL's sum() is
            // Null; the comparison counts on that reading as 0, since the sum kept in the plan
            // stayed 0.
            const double got = r.at(0, k++).toDouble();
            sums << u"%1=%2"_s.arg(c.name, numberText(plan.sums[i]));
            if (!sameSum(plan.sums[i], got))
                differ << u"%1.%2: сумма в старой базе %3, в новой %4"_s.arg(
                    plan.target, c.name, numberText(plan.sums[i]), Value::real(got).toText());
        }
        line.sums = sums.join(u"; "_s);
        // The line is added even when the table differs, and the throw waits until the loop is
        // over, so a refused report still shows all the tables and names all the differences.
        report.tables.push_back(line);
    }
    if (!differ.isEmpty())
        throw DbError(u"Новая база не совпадает со старой: %1."_s.arg(differ.join(u"; "_s)));
}

// The program's own: passwords as it keeps them, indexes, the state, the balances recalculated
// and checked against the movements, the journal's line.
void finishOffice(AppContext& app, const std::vector<int>& services, const Authorize& authorize,
                  const QString& sourcePath, Report& report, Progress* progress) {
    Connection& to = app.db();
    // Runs before authorize is called, which therefore meets the passwords already in the form the
    // program keeps.
    const int hashed = Users::protectPasswords(to);
    if (hashed > 0)
        report.notes << u"Пароли пользователей (%1) сохранены так, как их хранит программа: "
                        u"необратимыми свертками; пользователи входят с прежними паролями."_s.arg(
                            hashed);
    if (const QString p = accessProblem(to); !p.isEmpty())
        throw DbError(p);
    Schema::ensureIndexes(to, services);
    // Must follow the copying and precede the rest: authorize receives this app, and the balance
    // loops below go through app.state.ShownServices.
    loadProgramState(app);
    // An empty function means that no user is checked. A refusal is thrown like any other fault,
    // before the recalculation is started.
    if (authorize)
        if (const auto refused = authorize(app))
            throw DbError(*refused);
    say(progress, u"Перенос: пересчет сальдо…"_s);
    // The old balances have to be read now, because the recalculation below replaces them.
    std::vector<std::pair<QString, Money>> before;
    for (const TVidUslugi& s : app.state.ShownServices)
        before.push_back({s.NAME, storedBalances(to, s.IDUSL)});
    Pereschet(app, progress);
    TEMPUpdate(app, progress);
    for (size_t i = 0; i < before.size(); ++i) {
        // Pairs each service with its earlier balance by position, which relies on the
        // recalculation leaving ShownServices in the same order and length.
        const Money after = storedBalances(to, app.state.ShownServices[i].IDUSL);
        // A balance that changed is only noted, since the new database keeps the recalculated one.
        // What refuses the move is a recalculated balance that still disagrees with the movements,
        // checked next.
        if (after != before[i].second)
            report.notes << u"%1: сальдо старой базы %2, пересчитанное по движению %3 (в "
                            u"новой базе — пересчитанное)."_s.arg(
                                before[i].first, before[i].second.toText(), after.toText());
    }
    QStringList wrongBalances;
    for (const BalanceCheck& c : checkBalances(app))
        if (!c.ok())
            wrongBalances << u"%1: сальдо %2, движение %3"_s.arg(c.name, c.balances.toText(),
                                                                 c.movements.toText());
    if (!wrongBalances.isEmpty())
        throw DbError(u"Сальдо не сходится с движением: %1."_s.arg(wrongBalances.join(u"; "_s)));
    for (const Clients::OrphanRows& o : Clients::orphanRows(app))
        report.notes << u"%1: строк абонентов, которых нет в базе, %2 (перенесены как были)."_s
                            .arg(o.table)
                            .arg(o.rows);
    // Written inside the caller's transaction, so the journal line is kept or dropped together
    // with the data it describes.
    app.journal().HistZap(
        QString(), u"База перенесена из файла %1 (%2)"_s.arg(sourcePath, report.format), 0, 0);
}

} // namespace

Report move(const QString& sourcePath, const QString& targetName, const Authorize& authorize,
            Progress* progress) {
    Report report;
    report.source = sourcePath;
    report.target = targetName;
    const bool server = Connection::isServer(targetName);
    // Holds a name only while a temporary file may need removing. It stays empty for a server and
    // is cleared after the rename, so the clean-up after the handlers touches nothing but an
    // unfinished file.
    QString building;
    // Declared outside the try block so that the reader's diagnostics can still be reported after
    // a failure. The connection and the transaction live inside it, and are therefore gone before
    // the temporary file is removed.
    std::unique_ptr<JetFile> file;
    try {
        file = JetFile::open(sourcePath);
        report.format = file->format();
        if (!server && QFileInfo::exists(targetName))
            throw DbError(u"Файл %1 уже существует: перенос делается только в новую базу. Укажите "
                          u"другое имя или удалите этот файл."_s.arg(targetName));

        const std::vector<int> services = servicesOf(*file);
        std::vector<TablePlan> plans = planTables(*file, services, report);

        // the new database
        AppContext app;
        // The state carries the final name, although the file is still being built under another
        // one.
        app.state.DatabasePath = targetName;
        if (server) {
            app.connection = Connection::openServer(targetName, Connection::OpenMode::Create);
            if (!app.db().tableNames().isEmpty())
                throw DbError(u"В базе %1 уже есть таблицы: перенос делается только в пустую "
                              u"базу."_s.arg(targetName));
        } else {
            const QFileInfo info(targetName);
            // For "office.db" and process 4242 this is ".office.db.4242.importing". Keeping it in
            // the target's folder keeps the later rename within one file system, and the process
            // number separates two programs running at once.
            building = info.absoluteDir().filePath(u".%1.%2.importing"_s.arg(
                info.fileName(), QString::number(QCoreApplication::applicationPid())));
            QFile::remove(building);
            app.connection = Connection::openSqlite(building, Connection::OpenMode::Create);
        }
        Connection& to = app.db();
        // A server target has no temporary file to throw away, so there this transaction alone
        // stands between a refused move and half-filled tables.
        Transaction tx(to);
        makeTables(to, services, plans);
        copyRows(*file, to, plans, progress);
        proveEqual(to, plans, report, progress);
        finishOffice(app, services, authorize, sourcePath, report, progress);
        tx.commit();
        to.updateStatistics();
        // The connection is closed before the rename, because Windows does not rename a file that
        // is still open.
        app.connection.reset();
        // QFile::rename() does not overwrite: if a file of that name has appeared since the check
        // at the start, the move is refused and that file stays.
        if (!building.isEmpty() && !QFile::rename(building, targetName))
            throw DbError(u"Не удалось сохранить новую базу под именем %1."_s.arg(targetName));
        building.clear();
    } catch (const DbError& e) {
        report.problem = e.message();
    } catch (const std::exception& e) {
        report.problem = QString::fromLocal8Bit(e.what());
    }
    if (!building.isEmpty())
        QFile::remove(building);
    if (file && !file->diagnostics().isEmpty())
        report.notes << u"Сообщения библиотеки чтения файлов Access (как она их пишет): %1."_s.arg(
            file->diagnostics().join(u"; "_s));
    // the report of a move made, beside the new database (beside the old file for a server); a
    // refused one leaves nothing behind
    if (!report.ok())
        return report;
    const QString beside = server ? sourcePath : targetName;
    const QFileInfo where(beside);
    const QString path = where.absoluteDir().filePath(where.completeBaseName() + u"-перенос.txt"_s);
    // A report that cannot be written does not undo the move; reportPath just stays empty, which
    // tells the caller that there is no file.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(report.text().toUtf8());
        if (out.commit())
            report.reportPath = path;
    }
    return report;
}

} // namespace JetImport
