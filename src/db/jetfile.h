#pragma once

#include "db/jettypes.h"
#include "db/value.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// A database file of the desktop engine the offices kept their data in before (Jet 3 of the
// 97 release, Jet 4 of 2000–2003, and the later ACE format as far as the library reads it),
// read through mdbtools' libmdb. The file is only ever read. Texts come out as Unicode: Jet 4
// and ACE store them so; a Jet 3 file's single-byte texts are decoded in the Windows code page
// its header names (1251 for a Russian office's file, and 1251 when the header names none).
//
// libmdb loops or prints without end on some damaged files, so it runs in a helper process of
// its own (tervala-jetread, beside the program) under watch: a read that gives nothing for
// stallLimit, prints more than a megabyte of messages or sends more than the file could hold is
// stopped and refused in Russian. What the library printed is kept (diagnostics) for the move's
// report; it never reaches the screen.
class JetFile {
public:
    // One column as the file declares it and what the program makes of it.
    struct Column {
        QString name;
        int fileType = 0; // the file's type code (libmdb's MDB_*)
        QString typeName; // the file's type in words ("Денежный", "Дата/время", …)
        JetColumnType target; // the program's type of the copy; Unknown when set aside
        bool money = false;   // a currency column: exact to 1/10000, summed exactly
        QString setAside;     // why the column is not copied (pictures and other binary data)
        bool copied() const { return setAside.isEmpty(); }
    };
    struct Table {
        QString name;
        qint64 rows = 0; // as the table's definition counts them
        std::vector<Column> columns;
        // Where a copied column's value stands in the rows forEachRow gives (the name without
        // regard to case); -1 when there is no such copied column.
        int valueIndex(const QString& column) const;
    };

    // Whether a file begins as the engine's files do ("Standard Jet DB" or "Standard ACE DB" on
    // its first page), whatever its name.
    static bool looksLikeJet(const QString& path);

    // Opens a file for reading (its catalog read by the helper); throws DbError saying why it
    // cannot be read (missing, not the engine's file, damaged, the read stopped).
    static std::unique_ptr<JetFile> open(const QString& path);
    ~JetFile();

    // "Jet 3", "Jet 4", "ACE 12", …
    QString format() const { return m_format; }
    // The user tables in the order the file's catalog lists them (system tables left out).
    const std::vector<Table>& tables() const { return m_tables; }
    // A table by name, without regard to case; nullptr when the file has none.
    const Table* table(const QString& name) const;

    // Streams a table's rows: `row` gets the values of the copied columns in their order (NULL
    // as a null value). Throws DbError when the table cannot be read.
    void forEachRow(const QString& table,
                    const std::function<void(const std::vector<Value>&)>& row);

    // What the library printed while reading, in its own words: each different line once, with
    // how many times it came ("… (×1200)").
    QStringList diagnostics() const;

    // How long a read may go without a byte from the helper before it is stopped (30 s).
    static int stallLimitMs();
    // For the tests only: another helper program to run, and another stall limit; empty and 0
    // restore the program's own.
    static void useHelper(const QString& program, int stallLimitMs = 0);

private:
    JetFile() = default;
    QString m_path, m_format;
    std::vector<Table> m_tables;
    QStringList m_lines;
    std::vector<qint64> m_counts;
    friend class JetHelperRun;
};
