/*
 * Collects rows of values and writes them into one table with multi-row INSERT statements. Both
 * add() overloads append to one flat list, which is written as soon as a full batch is waiting.
 * finish() writes the remainder and has to be called after the last row, because destruction
 * writes nothing.
 */
#include "db/batchinsert.h"

#include "db/dberror.h"
#include "db/sqldialect.h"

using namespace Qt::StringLiterals;

BatchInsert::BatchInsert(Connection& to, const QString& table, const QStringList& columns)
    : m_target(to.backend()), m_table(table), m_width(int(columns.size())) {
    const SqlDialect& d = m_target.dialect();
    for (const QString& n : columns)
        m_quoted << d.quoteName(n);
    // Keeps the values bound by one statement within 30000 as long as a single row fits: 10
    // columns give 200 rows, 300 columns give 100. The inner max avoids a division by zero.
    m_batch = std::max(1, std::min(200, 30000 / std::max(1, m_width)));
    m_pending.reserve(size_t(m_batch * m_width));
}

BatchInsert::~BatchInsert() = default;

std::unique_ptr<BackendStatement> BatchInsert::prepareFor(int rows) {
    const SqlDialect& d = m_target.dialect();
    QStringList tuples;
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        QStringList params;
        // Parameters are numbered on across the tuples: with 3 columns the second row starts at 4.
        // This is the order in which flush() binds the flat list.
        for (int c = 0; c < m_width; ++c)
            params << d.parameter(++k);
        tuples << u'(' + params.join(u", "_s) + u')';
    }
    try {
        return m_target.prepare(u"INSERT INTO %1 (%2) VALUES %3"_s.arg(
            d.quoteName(m_table), m_quoted.join(u", "_s), tuples.join(u", "_s)));
    } catch (const BackendError& e) {
        throw DbError(u"Не удалось подготовить запись в таблицу %1: %2"_s.arg(m_table, e.reason));
    }
}

void BatchInsert::add(const std::vector<Value>& row) {
    m_pending.insert(m_pending.end(), row.begin(), row.end());
    if (int(m_pending.size()) >= m_batch * m_width)
        flush();
}

void BatchInsert::add(const ResultSet& rows, int row) {
    for (int c = 0; c < m_width; ++c)
        m_pending.push_back(rows.at(row, c));
    if (int(m_pending.size()) >= m_batch * m_width)
        flush();
}

void BatchInsert::finish() {
    if (!m_pending.empty())
        flush();
}

void BatchInsert::flush() {
    const int rows = m_width > 0 ? int(m_pending.size()) / m_width : 0;
    if (rows == 0)
        return;
    BackendStatement* insert = nullptr;
    if (rows == m_batch) {
        if (!m_full)
            m_full = prepareFor(m_batch);
        insert = m_full.get();
    } else {
        if (!m_rest || m_restRows != rows) {
            m_rest = prepareFor(rows);
            m_restRows = rows;
        }
        insert = m_rest.get();
    }
    int k = 0;
    for (const Value& v : m_pending)
        insert->bind(++k, v);
    try {
        insert->run(nullptr, nullptr);
    } catch (const BackendError& e) {
        throw DbError(u"Не удалось записать строки %1–%2 таблицы %3: %4"_s.arg(
            QString::number(m_written + 1), QString::number(m_written + rows), m_table, e.reason));
    }
    // Counted only after success, so after 200 written rows a failing batch of 50 is reported as
    // rows 201–250.
    m_written += rows;
    m_pending.clear();
}
