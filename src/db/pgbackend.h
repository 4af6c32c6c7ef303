#pragma once

#include "db/backend.h"

#include <QHash>

struct pg_conn;

// A PostgreSQL server, on libpq. The office's database is one database of the server; its tables
// and columns are stored with their Latin letters in capitals (quoted), and a name written in any
// case is mapped to the stored one, as Jet finds names without regard to case. The Jet functions without a PostgreSQL twin are SQL functions installed in the database
// (installJetFunctions) when it is created.
class PgRollback;
class PgPipeline;

class PgBackend : public Backend {
public:
    // Throws BackendError when the server cannot be reached or refuses the connection.
    explicit PgBackend(const QString& uri);
    ~PgBackend() override;
    PgBackend(const PgBackend&) = delete;
    PgBackend& operator=(const PgBackend&) = delete;

    // Whether a database target names a server (postgresql:// or postgres://).
    static bool isUri(const QString& target);

    const SqlDialect& dialect() const override;
    std::unique_ptr<BackendStatement> prepare(const QString& sql) override;
    void execute(const QString& sql) override;
    std::optional<std::vector<CatalogColumn>> tableColumns(const QString& table) override;
    QStringList tableNames() override;
    QStringList indexNames() override;
    QStringList codeObjects() override;
    QStringList tablesRead(const QString& sql) override;
    void updateStatistics() override;
    void tableFilled(const QString& quotedTable) override;
    void settle() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    void savepoint(const QString& name) override;
    void release(const QString& name) override;
    void rollbackTo(const QString& name) override;
    void schemaChanged() override;

    // The Jet functions as SQL functions of the database (made or replaced; idempotent).
    void installJetFunctions();

    pg_conn* handle() const { return m_conn; }
    // The times the program waited for the server's answer: a statement run, or a batch of
    // writes sent without waiting (Connection::send) — what grows with the round trips.
    qint64 waits() const;

    // Whether the office's PERIOD columns are compared as codes (the server's C collation) rather
    // than as text without regard to case. A period is the program's own "MM.YYYY", digits and a
    // point, for which both answer alike; as codes a year's sums and the indexes of the movements
    // do not compare every row under ICU (several times slower). A new office's are codes; an
    // office made before keeps what its Service.PERIOD has, and so does every new table of it.
    bool periodsAsCodes() const;

    // The stored spelling of a table or column name, found without regard to case; the name as
    // written when the database has none.
    QString storedName(const QString& name) const;

private:
    // A command as it is (transaction control and the program's own commands).
    void run(const QString& sql);
    // The writers' lock of the database, without waiting; rolls back and throws on an error.
    bool tryWriterLock(const char* sql);
    void loadNames() const;
    // The first column of a catalog query's rows, as text.
    QStringList firstColumn(const char* sql);
    // Whether an index of the table starts with the column (both as stored).
    bool leadsAnIndex(const QString& table, const QString& column);

    pg_conn* m_conn = nullptr;
    int m_statements = 0;
    mutable bool m_namesLoaded = false;
    mutable QHash<QString, QString> m_names; // lower case -> the stored spelling
    mutable std::optional<bool> m_periodsAsCodes;
    QHash<QString, bool> m_leadingIndex; // "table\ncolumn" → an index starts with the column
    std::unique_ptr<SqlDialect> m_dialect;
    std::unique_ptr<PgRollback> m_rollback; // how a failed command inside a transaction is undone
    std::unique_ptr<PgPipeline> m_pipeline; // writes sent without waiting for their answers
};
