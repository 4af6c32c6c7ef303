#pragma once

#include "db/jetfile.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

// The old program's Jet file read in this process through mdbtools' libmdb: what the reading
// helper (tervala-jetread) runs. libmdb may loop or print without end on a damaged file, so the
// program itself never calls it: it reads through JetFile, which runs the helper under watch.
class JetReader {
public:
    using Table = JetFile::Table;
    using Column = JetFile::Column;

    // Opens a file for reading; throws DbError saying why it cannot be read (missing, not the
    // engine's file, damaged).
    static std::unique_ptr<JetReader> open(const QString& path);
    ~JetReader();

    // "Jet 3", "Jet 4", "ACE 12", …
    QString format() const;
    // The user tables in the order the file's catalog lists them (system tables left out).
    const std::vector<Table>& tables() const { return m_tables; }

    // Streams a table's rows: `row` gets the values of the copied columns in their order (NULL
    // as a null value). Throws DbError when the table cannot be read.
    void forEachRow(const QString& table,
                    const std::function<void(const std::vector<Value>&)>& row);

private:
    JetReader() = default;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    std::vector<Table> m_tables;
};
