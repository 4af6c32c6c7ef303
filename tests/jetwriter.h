#pragma once

#include "db/catalog.h"
#include "db/value.h"

#include <QString>
#include <QVariant>
#include <vector>

// A small writer of Jet 4 database files for the tests: tables of plain columns (yes/no, long,
// currency, double, date, text, memo) with their rows, laid out as the engine lays them out
// (the format notes published with mdbtools): the definition page, the catalog MSysObjects on
// page 2, a definition page and data pages for each table, the usage maps of its pages. No
// indexes, memo values kept inside their row. Enough for an office's data, read back by libmdb and
// mdbtools' own tools.
class JetWriter {
public:
    enum Type {
        YesNo = 0x01,
        Long = 0x04,
        Currency = 0x05,
        Double = 0x07,
        Date = 0x08,
        Text = 0x0a,
        Ole = 0x0b,
        Memo = 0x0c
    };
    struct Column {
        QString name;
        Type type;
        int chars = 255; // a text column's length
    };
    // Values by column: a null QVariant is NULL; yes/no a bool; long an integer; currency a
    // string with a decimal point ("123.4500", exact) or a number; double a number; date a QDate
    // or a QDateTime; text and memo a string; OLE only NULL.
    using Row = std::vector<QVariant>;

    // A column of the program's database as the old engine kept it (float as double, text up to
    // 255 characters, longer as memo), and a value of it.
    static Column columnFor(const CatalogColumn& c);
    static QVariant valueFor(const Value& v, Type type);

    void addTable(const QString& name, const std::vector<Column>& columns,
                  const std::vector<Row>& rows);
    // Writes the file; false when it cannot be written.
    bool write(const QString& path) const;

private:
    struct Table {
        QString name;
        std::vector<Column> columns;
        std::vector<Row> rows;
    };
    std::vector<Table> m_tables;
};
