#pragma once

#include "context/appcontext.h"
#include "db/backend.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

// The reference books: the small tables the register picks its values from (the address
// hierarchy, the areas, the benefit kinds, the databases of a distributed installation). The
// first column of each is its key.
struct ReferenceBook {
    QString menu;   // "Города"
    QString table;  // Gorod
    QString suffix; // "городов": the viewer's title is "Справочник " + suffix
    bool editableInPlace = true; // the benefit kinds change only through the element editor

    QString title() const { return QStringLiteral("Справочник ") + suffix; }
};

// The eight books in their menu order.
const std::vector<ReferenceBook>& referenceBooks();
// The book of a table (without regard to case); nullptr for any other table.
const ReferenceBook* findReferenceBook(const QString& table);

// A column's description (TSprMass): how the element editor shows it.
struct TSprMass {
    enum Kind { Plain = 1, Choice = 2, Hidden = 3 };
    QString column;
    QString title;
    int kind = Plain;
    QString parentTable; // for a choice; empty for TIPLG's two fixed choices
};
// The descriptions of a book's columns, in column order (ZapSpr).
std::vector<TSprMass> fieldDescriptions(const QStringList& columns);
// The title of a column over the book's grid: the editor's title, or a Russian one for the
// columns the editor shows by their names (a column nobody knows keeps its name).
QString columnTitle(const QString& column);

// A choice: the value stored (an id) and the name shown.
struct TCmbMass {
    QString id;
    QString name;
};
// The choices of a choice column: the parent table's rows (ID, NAME) in the table's order, or
// TIPLG's "На льготника" (1) and "На всю семью" (2).
std::vector<TCmbMass> choicesFor(Connection& db, const TSprMass& field);
// What a choice cell shows for a stored value: the parent's name, TIPLG's text, empty for an
// empty value or one that names no row.
QString choiceText(Connection& db, const TSprMass& field, const QString& value);

// The choices of each of a book's columns (empty for a column that is no choice), for showing
// a region, city or settlement by its name where the row keeps its id. Throws DbError.
std::vector<std::vector<TCmbMass>> referenceChoices(Connection& db, const QStringList& columns);

// The whole book, every column ("select * from T"). Throws DbError.
ResultSet referenceRows(Connection& db, const ReferenceBook& book);

// What a write did: the key of the row, or a refusal said to the operator (nothing written).
struct ReferenceWrite {
    qint64 key = 0;
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};

// A new row: its key is the book's max + 1, taken inside the writing transaction; the values
// are column → text (an empty number is Null). Throws DbError when the table refuses a value.
ReferenceWrite addReferenceRow(AppContext& app, const ReferenceBook& book,
                               const QMap<QString, QString>& values);
// Writes the columns given (only those that changed) into the row whose key is `key`; the key
// column itself is never written. A row that is gone, or a key that several rows share, is
// refused.
ReferenceWrite updateReferenceRow(AppContext& app, const ReferenceBook& book, qint64 key,
                                  const QMap<QString, QString>& changed);

// Where a row is still used: "абонентов: 3" and the like, one text per table that refers to it.
struct ReferenceUse {
    QString what; // "абонентов", "улиц", …
    qint64 count = 0;
};
std::vector<ReferenceUse> referenceUses(Connection& db, const ReferenceBook& book, qint64 key);
// Deletes the row unless something still uses it; the refusal names the uses.
ReferenceWrite deleteReferenceRow(AppContext& app, const ReferenceBook& book, qint64 key);

namespace RefBookText {
inline const QString DeleteQuestion = QStringLiteral("Удалить выбранную запись справочника?");
QString inUse(const std::vector<ReferenceUse>& uses);
} // namespace RefBookText
