#pragma once

#include "db/backend.h"

#include <QElapsedTimer>
#include <QHash>

struct sqlite3;

// The embedded engine: one SQLite file. Text columns compare without regard to case (Cyrillic as
// Latin), dates are stored as ISO text, and the Jet functions are registered on the connection.
class SqliteBackend : public Backend {
public:
    enum class OpenMode { Existing, Create, ReadOnly };
    // The longest text or value a statement may build (in bytes of UTF-8); longer ones fail the
    // statement instead of exhausting memory.
    static constexpr int MaxValueBytes = 64 * 1024 * 1024;
    // Throws BackendError.
    SqliteBackend(const QString& path, OpenMode mode);
    ~SqliteBackend() override;
    SqliteBackend(const SqliteBackend&) = delete;
    SqliteBackend& operator=(const SqliteBackend&) = delete;

    const SqlDialect& dialect() const override;
    std::unique_ptr<BackendStatement> prepare(const QString& sql) override;
    void execute(const QString& sql) override;
    std::optional<std::vector<CatalogColumn>> tableColumns(const QString& table) override;
    QStringList tableNames() override;
    QStringList indexNames() override;
    QStringList codeObjects() override;
    QStringList tablesRead(const QString& sql) override;
    void updateStatistics() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void savepoint(const QString& name) override;
    void release(const QString& name) override;
    void rollbackTo(const QString& name) override;
    void schemaChanged() override { m_leadingIndex.clear(); }

    sqlite3* handle() const { return m_db; }

private:
    // SQLite's busy handler: waits while another workstation holds the file, up to the limit.
    static int onBusy(void* self, int attempt);
    // The first column of a catalog query's rows, as text.
    QStringList firstColumn(const QString& sql);
    // Whether an index of the table over all its rows starts with the column, in the column's
    // own collation (so the index gives the column's values in the order its comparisons use).
    bool leadsAnIndex(const QString& table, const QString& column);

    sqlite3* m_db = nullptr;
    bool m_readOnly = false;
    QElapsedTimer m_waited;
    QHash<QString, bool> m_leadingIndex; // "table\ncolumn" → an index starts with the column
};

// Registers the Jet functions, the case-insensitive collation and LIKE on a SQLite connection.
void registerJetFunctions(sqlite3* db);
