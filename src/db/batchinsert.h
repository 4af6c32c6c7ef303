#pragma once

#include "db/connection.h"

#include <QStringList>
#include <memory>
#include <vector>

// Rows written into one table through the engine's own prepared insert, many rows to a
// statement (one round trip to a server for each batch instead of each row). Used where whole
// tables are copied in: a row is added, the batch runs when full and the rest at finish().
class BatchInsert {
public:
    // `columns` are the target's column names in the order values are added.
    BatchInsert(Connection& to, const QString& table, const QStringList& columns);
    ~BatchInsert();
    // The values of one row, one for each column. Throws DbError naming the rows that failed.
    void add(const std::vector<Value>& row);
    // A row of a result set read from another database, its columns in the same order.
    void add(const ResultSet& rows, int row);
    // Writes what is left. Throws DbError.
    void finish();
    qint64 written() const { return m_written; }

private:
    std::unique_ptr<BackendStatement> prepareFor(int rows);
    void flush();

    Backend& m_target;
    QString m_table;
    QStringList m_quoted;
    int m_width = 0, m_batch = 0;
    std::unique_ptr<BackendStatement> m_full, m_rest;
    int m_restRows = 0;
    std::vector<Value> m_pending; // rows waiting, m_width values each
    qint64 m_written = 0;
};
