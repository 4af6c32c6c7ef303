/*
 * Reads and edits the lookup tables listed in referenceBooks(), and supplies titles and choice
 * lists for their fields. shapeOf() takes column names and types from the live table and treats
 * the first column as the key, and the writing functions build their SQL from that. Each write has
 * its own transaction and answers with a ReferenceWrite; a refusal returns before the commit with
 * the reason in words. Deletion first counts the rows that refer to the key, using the References
 * list.
 */
#include "admin/refbooks.h"

#include <QHash>

#include "db/dberror.h"
#include "db/sqltext.h"
#include "db/transaction.h"

using namespace Qt::StringLiterals;

namespace {

// Who refers to a book's key: table, column, and what its rows are called in a refusal.
struct Reference {
    // The first three are plain ASCII names that go into SQL and are read as Latin-1; what is
    // Russian text in UTF-8 and has to be decoded as such.
    const char* book;
    const char* table;
    const char* column;
    const char* what;
};
// Deletion here is guarded by this list alone. A new column that stores a book's key needs an
// entry, or rows still in use could be deleted.
const Reference References[] = {
    {"Region", "Client", "RG", "абонентов"},    {"Region", "Gorod", "RG", "городов"},
    {"Region", "Rajon", "RG", "районов"},       {"Gorod", "Client", "GD", "абонентов"},
    {"Gorod", "Rajon", "GD", "районов"},        {"Gorod", "Street", "GD", "улиц"},
    {"Rajon", "Client", "RN", "абонентов"},     {"Rajon", "NasPunkt", "RN", "населенных пунктов"},
    {"NasPunkt", "Client", "NP", "абонентов"},  {"NasPunkt", "Street", "NP", "улиц"},
    {"Street", "Client", "ST", "абонентов"},    {"Uchastok", "Client", "UCH", "абонентов"},
    {"LgtSpr", "Lgoty", "LGOTA", "льготников"}, {"Naimenovanie", "Service", "NAIMEN", "периодов"},
};

// columns and types run in parallel, and the key is whichever column the table lists first.
struct BookShape {
    QStringList columns;
    std::vector<JetColumnType> types;
    QString key() const { return columns.value(0); }
};

BookShape shapeOf(Connection& db, const ReferenceBook& book) {
    // The condition is never true, so the query brings back column names and types without any
    // rows.
    const ResultSet r = db.query(u"select * from %1 where 1=0"_s.arg(book.table));
    return {r.columns, r.types};
}

// A typed text as a literal of its column: a number or date column takes the text as the
// engine converts it (refused when it does not), an empty one is Null; a text stays a text.
QString literalFor(const BookShape& shape, const QString& column, const QString& text) {
    const int c = int(shape.columns.indexOf(column));
    const JetType type =
        c >= 0 && size_t(c) < shape.types.size() ? shape.types[size_t(c)].type : JetType::Text;
    // An unknown type is handled as text. In a number column " 12 " is written as '12' and a blank
    // becomes Null; in a text column both are kept exactly as typed.
    const bool textColumn = type == JetType::Text || type == JetType::Unknown;
    if (!textColumn && text.trimmed().isEmpty())
        return u"Null"_s;
    return SqlText::quoted(textColumn ? text : text.trimmed());
}

QString unknownColumn(const QString& book, const QString& column) {
    return u"В справочнике %1 нет поля %2."_s.arg(book, column);
}

} // namespace

// Built once and never changed, so the pointers that findReferenceBook() gives into it stay valid.
const std::vector<ReferenceBook>& referenceBooks() {
    static const std::vector<ReferenceBook> books = {
        {u"Участки (Контролёры)"_s, u"Uchastok"_s, u"участков (контролёров)"_s},
        {u"Регионы"_s, u"Region"_s, u"регионов"_s},
        {u"Города"_s, u"Gorod"_s, u"городов"_s},
        {u"Районы"_s, u"Rajon"_s, u"районов"_s},
        {u"Населенные пункты"_s, u"NasPunkt"_s, u"населенных пунктов"_s},
        {u"Улицы"_s, u"Street"_s, u"улиц"_s},
        {u"Виды льгот"_s, u"LgtSpr"_s, u"видов льгот"_s, false},
        {u"Распределенные базы"_s, u"Naimenovanie"_s, u"распределенных баз данных"_s},
    };
    return books;
}

const ReferenceBook* findReferenceBook(const QString& table) {
    for (const ReferenceBook& b : referenceBooks())
        if (b.table.compare(table, Qt::CaseInsensitive) == 0)
            return &b;
    // Null means that the name is not one of the books, and the caller has to test for it.
    return nullptr;
}

// Gives one description per column, in the same order. The title starts as the column's own name,
// and columnTitle() takes a title left that way to mean that nothing better is known here.
std::vector<TSprMass> fieldDescriptions(const QStringList& columns) {
    std::vector<TSprMass> out;
    for (const QString& c : columns) {
        const QString u = c.toUpper();
        TSprMass f{c, c, TSprMass::Plain, {}};
        if (u == u"ID" || u == u"IDLG")
            f.title = u"Идентификатор"_s;
        else if (u == u"NAME")
            f.title = u"Наименование"_s;
        else if (u == u"RG")
            f = {c, u"Регион"_s, TSprMass::Choice, u"Region"_s};
        else if (u == u"GD")
            f = {c, u"Город"_s, TSprMass::Choice, u"Gorod"_s};
        else if (u == u"RN")
            f = {c, u"Район"_s, TSprMass::Choice, u"Rajon"_s};
        else if (u == u"NP")
            f = {c, u"Населенный пункт"_s, TSprMass::Choice, u"NasPunkt"_s};
        else if (u == u"OKATO")
            f.title = u"ОКАТО"_s;
        else if (u == u"ZIP")
            f.title = u"Индекс"_s;
        else if (u == u"PROC")
            f.title = u"Процент"_s;
        else if (u == u"TIPLG")
            f = {c, u"Тип льготы"_s, TSprMass::Choice, {}};
        else if (u == u"TIPZ")
            f.kind = TSprMass::Hidden;
        out.push_back(f);
    }
    return out;
}

QString columnTitle(const QString& column) {
    // TIPZ is only marked hidden by fieldDescriptions() and keeps its name as title, so its
    // wording comes from the table below. A column unknown to both is shown under its own name.
    const QString title = fieldDescriptions({column}).front().title;
    if (title != column)
        return title;
    static const QHash<QString, QString> grid = {
        {u"ZAGOL"_s, u"Заголовок в списках"_s}, {u"NOM"_s, u"Номер"_s},
        {u"NAIMEN"_s, u"Наименование"_s},       {u"SL_PREFIKS"_s, u"Префикс кодов документов"_s},
        {u"PREFIKS"_s, u"Префикс номеров"_s},   {u"TIPZ"_s, u"Тип записи"_s}};
    return grid.value(column.toUpper(), column);
}

std::vector<TCmbMass> choicesFor(Connection& db, const TSprMass& field) {
    if (field.kind != TSprMass::Choice)
        return {};
    // A choice without a parent table is the kind of benefit (TIPLG), whose two values are fixed
    // in the program and not stored in a book.
    if (field.parentTable.isEmpty())
        return {{u"1"_s, u"На льготника"_s}, {u"2"_s, u"На всю семью"_s}};
    const ResultSet r = db.query(u"select NAME,ID from %1"_s.arg(field.parentTable));
    std::vector<TCmbMass> out;
    out.reserve(size_t(r.rowCount));
    // The query returns the name first and the key second, while a choice holds the key first,
    // hence the swapped indexes.
    for (int row = 0; row < r.rowCount; ++row)
        out.push_back({r.at(row, 1).toText(), r.at(row, 0).toText()});
    return out;
}

// The outer list runs parallel to columns: a field without choices gets an empty list, so
// positions still match.
std::vector<std::vector<TCmbMass>> referenceChoices(Connection& db, const QStringList& columns) {
    std::vector<std::vector<TCmbMass>> out;
    for (const TSprMass& field : fieldDescriptions(columns))
        out.push_back(choicesFor(db, field));
    return out;
}

QString choiceText(Connection& db, const TSprMass& field, const QString& value) {
    if (value.trimmed().isEmpty())
        return {};
    if (field.parentTable.isEmpty()) {
        if (value == u"1")
            return u"На льготника"_s;
        if (value == u"2")
            return u"На всю семью"_s;
        return {};
    }
    bool number = false;
    // The value is put into the query as a parsed number and not as the text given, so "abc" ends
    // here with an empty answer.
    const qint64 id = value.trimmed().toLongLong(&number);
    if (!number)
        return {};
    const ResultSet r =
        db.query(u"select NAME from %1 where ID=%2"_s.arg(field.parentTable, QString::number(id)));
    // A key whose row is gone from the parent book also shows as empty text.
    return r.rowCount > 0 ? r.at(0, 0).toText() : QString();
}

ResultSet referenceRows(Connection& db, const ReferenceBook& book) {
    return db.query(u"select * from "_s + book.table);
}

ReferenceWrite addReferenceRow(AppContext& app, const ReferenceBook& book,
                               const QMap<QString, QString>& values) {
    Connection& db = app.db();
    ReferenceWrite w;
    Transaction t(db);
    const BookShape shape = shapeOf(db, book);
    const QString key = shape.key();
    QStringList columns{key}, literals;
    // The next key is one above the highest: 1, 2 and 7 give 8, and the gaps are not filled. It is
    // read in the same transaction as the insert that uses it.
    w.key = db.query(u"select max(%1) from %2"_s.arg(key, book.table)).at(0, 0).toInteger() + 1;
    literals << QString::number(w.key);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            continue; // the key is never typed
        // Column names go into the statement unquoted, so each must first be found among the
        // table's real columns. Returning here skips the commit, and no row is added.
        if (!shape.columns.contains(it.key(), Qt::CaseInsensitive))
            return {0, unknownColumn(book.table, it.key())};
        columns << it.key();
        literals << literalFor(shape, it.key(), it.value());
    }
    db.execute(u"insert into %1 (%2) values (%3)"_s.arg(book.table, columns.join(u", "_s),
                                                        literals.join(u", "_s)));
    t.commit();
    return w;
}

ReferenceWrite updateReferenceRow(AppContext& app, const ReferenceBook& book, qint64 key,
                                  const QMap<QString, QString>& changed) {
    Connection& db = app.db();
    Transaction t(db);
    const BookShape shape = shapeOf(db, book);
    const QString where = u"%1=%2"_s.arg(shape.key(), QString::number(key));
    // Counting first tells a vanished row from a repeated key, which the update statement alone
    // would not do.
    const qint64 found =
        db.query(u"select count(*) from %1 where %2"_s.arg(book.table, where)).at(0, 0).toInteger();
    if (found == 0)
        return {key, u"Записи с кодом %1 в справочнике нет: возможно, ее удалили на другом "
                     u"рабочем месте. Откройте справочник заново."_s.arg(key)};
    // The key is not assumed to be unique: if two rows had the code 5, the update would change
    // both.
    if (found > 1)
        return {key, u"В справочнике %1 записей с кодом %2: изменение не записано, чтобы не "
                     u"затронуть чужие строки. Дайте записям разные коды."_s.arg(
                         QString::number(found), QString::number(key))};
    QStringList assignments;
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        if (it.key().compare(shape.key(), Qt::CaseInsensitive) == 0)
            continue;
        if (!shape.columns.contains(it.key(), Qt::CaseInsensitive))
            return {key, unknownColumn(book.table, it.key())};
        assignments << u"%1=%2"_s.arg(it.key(), literalFor(shape, it.key(), it.value()));
    }
    // When nothing but the key was passed there is nothing to set, and an UPDATE with an empty
    // list would be a syntax error; the call still succeeds.
    if (!assignments.isEmpty())
        db.execute(
            u"update %1 set %2 where %3"_s.arg(book.table, assignments.join(u", "_s), where));
    t.commit();
    return {key, {}};
}

// Counts the rows that refer to this key, table by table, leaving out tables with none. An empty
// result is what lets deleteReferenceRow() go on.
std::vector<ReferenceUse> referenceUses(Connection& db, const ReferenceBook& book, qint64 key) {
    std::vector<ReferenceUse> uses;
    for (const Reference& r : References) {
        if (book.table.compare(QLatin1StringView(r.book), Qt::CaseInsensitive) != 0)
            continue;
        const qint64 n = db.query(u"select count(*) from %1 where %2=%3"_s.arg(
                                      QLatin1StringView(r.table), QLatin1StringView(r.column),
                                      QString::number(key)))
                             .at(0, 0)
                             .toInteger();
        if (n == 0)
            continue;
        const QString what = QString::fromUtf8(r.what);
        // References with the same wording are added together, so 3 and 2 would be shown as 5. No
        // book in the list repeats a wording now, so this matters once two tables share one.
        auto same = std::find_if(uses.begin(), uses.end(),
                                 [&](const ReferenceUse& u) { return u.what == what; });
        if (same != uses.end())
            same->count += n;
        else
            uses.push_back({what, n});
    }
    return uses;
}

// Turns the counts into a refusal the user can act on, listing for example "абонентов: 3, улиц:
// 2".
QString RefBookText::inUse(const std::vector<ReferenceUse>& uses) {
    QStringList parts;
    for (const ReferenceUse& u : uses)
        parts << u"%1: %2"_s.arg(u.what, QString::number(u.count));
    return u"Запись не удалена: на нее ссылаются %1. Сначала измените эти записи."_s.arg(
        parts.join(u", "_s));
}

ReferenceWrite deleteReferenceRow(AppContext& app, const ReferenceBook& book, qint64 key) {
    Connection& db = app.db();
    Transaction t(db);
    // Checked in the same transaction as the deletion, so that the count and the delete belong to
    // one unit of work.
    const std::vector<ReferenceUse> uses = referenceUses(db, book, key);
    if (!uses.empty())
        return {key, RefBookText::inUse(uses)};
    const BookShape shape = shapeOf(db, book);
    // The number of rows affected shows whether the record was still there; 0 is reported as
    // already deleted, not as success.
    if (db.execute(u"Delete * from %1 where %2=%3"_s.arg(book.table, shape.key(),
                                                         QString::number(key))) == 0)
        return {key, u"Записи с кодом %1 в справочнике уже нет."_s.arg(key)};
    t.commit();
    return {key, {}};
}
