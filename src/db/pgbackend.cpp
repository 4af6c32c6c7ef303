#include "db/pgbackend.h"

#include "db/indexwalk.h"
#include "db/jetconvert.h"
#include "db/lockwait.h"
#include "db/pgfunctions.h"
#include "db/sqldialect.h"

#include <libpq-fe.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <climits>
#include <limits>
#include <cstring>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The type ids of the server's built-in types that results carry.
enum Oid : unsigned {
    BoolOid = 16,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    TextOid = 25,
    Float4Oid = 700,
    Float8Oid = 701,
    VarcharOid = 1043,
    DateOid = 1082,
    TimestampOid = 1114,
    NumericOid = 1700,
};

// The server's reasons worded as the embedded engine words them, so that the connection gives
// the user the same Russian message whichever engine failed.
QString commonReason(const QString& reason) {
    struct Rule {
        const char* pattern;
        const char* text;
    };
    static const Rule rules[] = {
        {"^relation \"(.*)\" does not exist$", "no such table: %1"},
        {"^table \"(.*)\" does not exist$", "no such table: %1"},
        {"^column \"?(.*?)\"? does not exist$", "no such column: %1"},
        {"^column (.*) does not exist$", "no such column: %1"},
        {"^relation \"(.*)\" already exists$", "table %1 already exists"},
        {"^index \"(.*)\" does not exist$", "no such index: %1"},
        {"^syntax error at or near \"(.*)\"$", "near \"%1\": syntax error"},
        {"^syntax error at end of input$", "incomplete input"},
        {"^function (.*) does not exist$", "no such function: %1"},
        {"^column reference \"(.*)\" is ambiguous$", "ambiguous column name: %1"},
        {"^column \"(.*)\" specified more than once$", "duplicate column name: %1"},
        {"^canceling statement due to lock timeout$", "database is locked"},
        {"^out of memory$", "out of memory"},
        {"^requested length too large$", "string or blob too big"},
        {"^division by zero$", "деление на ноль"},
        {"^(server closed the connection unexpectedly|no connection to the server|could not "
         "receive data from server|SSL SYSCALL error)",
         "связь с сервером базы данных потеряна; ничего не записано, проверьте сеть и повторите"},

        {"^could not translate host name \"(.*)\"", "нет такого сервера: %1"},
        {"^database \"(.*)\" does not exist$", "на сервере нет базы %1 (создайте ее: createdb)"},
        {"^password authentication failed for user \"(.*)\"$",
         "сервер не принял пароль пользователя %1 (пароль берется из ~/.pgpass или PGPASSWORD)"},
        {"^each UNION query must have the same number of columns$",
         "SELECTs to the left and right of UNION do not have the same number of result columns"},
        {"^subquery has too many columns$", "вложенный запрос возвращает больше одного столбца"},
        {"^column \"(.*)\" of relation \".*\" already exists$", "duplicate column name: %1"},
    };
    // a failed connection: the server's own reason, worded like the others where it is known
    static const QRegularExpression connection(
        u"^connection to server (?:at|on) .*failed: (?:FATAL:\\s+)?(.*)$"_s,
        QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = connection.match(reason.trimmed()); m.hasMatch()) {
        const QString inner = m.captured(1).simplified();
        if (inner.startsWith(u"Connection refused"_s))
            return u"сервер базы данных не отвечает (не запущен или не принимает соединения по "
                   u"сети)"_s;
        const QString worded = commonReason(inner);
        return worded != inner ? worded : u"сервер базы данных недоступен: "_s + inner;
    }
    for (const Rule& r : rules) {
        const QRegularExpression re(QString::fromUtf8(r.pattern),
                                    QRegularExpression::DotMatchesEverythingOption);
        const auto m = re.match(reason.trimmed());
        if (m.hasMatch()) {
            const QString text = QString::fromUtf8(r.text);
            return text.contains(u"%1"_s) ? text.arg(m.captured(1)) : text;
        }
    }
    return reason;
}

QString errorText(const PGconn* conn, const PGresult* result = nullptr) {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary && *primary)
        return commonReason(QString::fromUtf8(primary));
    const char* m = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    QString text = QString::fromUtf8(m && *m ? m : PQerrorMessage(conn)).trimmed();
    if (text.startsWith(u"ERROR:  "_s))
        text = text.mid(8);
    return commonReason(text);
}

// A lock another workstation holds, or a deadlock the server broke: the work may be repeated.
bool isBusy(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "55P03") == 0 ||
                     std::strcmp(state, "40001") == 0);
}

[[noreturn]] void raise(const PGconn* conn, const PGresult* result) {
    throw BackendError{errorText(conn, result), isBusy(result)};
}

struct Result {
    PGresult* r = nullptr;
    explicit Result(PGresult* result) : r(result) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

} // namespace

// Writes sent to the server without waiting for each answer (libpq's pipeline): a routine that
// writes row by row inside a transaction sends its rows, and the server's answers are read a few
// hundred at a time, so a charge of 100,000 lines waits for the server a few hundred times, not
// 100,000. Rows of one insert, or of one update that finds its row by a whole number, sent one
// after another go as one statement of many rows (the server then does the work of one statement
// for a hundred rows). Every other command first settles the
// pipeline: it reads every answer still due, so a statement always sees the writes sent before
// it. A write that failed makes the transaction unable to commit (the server refuses its later
// commands), and its reason is thrown by the settling command.
class PgPipeline {
public:
    // A write of one row whose rows may be sent many to a statement (see manyRows() and
    // manyUpdates()).
    struct Write {
        QByteArray name, sql;         // the one-row statement
        QByteArray manyName, manySql; // the statement of `rows` rows, prepared when first needed
        int width = 0, rows = 0;
        bool manyPrepared = false;
        int key = -1; // an update's: the parameter (from 0) naming the row it changes
        QByteArray table; // an insert's of many rows: the table it writes
    };

    explicit PgPipeline(PGconn* conn) : m_conn(conn) {}

    bool idle() const { return m_due.empty() && m_unsynced.empty() && m_open.empty(); }
    // The times the program waited for the server: a statement run, or a batch of sent writes.
    qint64 waits() const { return m_waits; }
    void waited() { ++m_waits; }
    // A write sent in this transaction failed: every later settle() throws its reason.
    bool failed() const { return m_failure.has_value(); }

    // A row of a write that may go with the rows after it (write.rows > 1), else a write alone.
    // Rows of inserts into different tables gather side by side (a payment line and its named
    // month, line after line): which table's rows reach the server first changes nothing. Any
    // other write sends what is gathered first, in the order it was sent.
    void send(Write& write, const std::vector<std::string>& values,
              const std::vector<bool>& nulls, qint64* changes) {
        enter();
        size_t at = gatheringOf(write);
        if (at == m_open.size()) {
            const bool alongside =
                write.rows > 1 && write.key < 0 && !write.table.isEmpty() &&
                m_open.size() < MaxOpen && std::all_of(m_open.begin(), m_open.end(), [&](auto& g) {
                    return g.write->key < 0 && g.write->table != write.table;
                });
            if (!alongside)
                flushAll();
            if (write.rows <= 1) {
                sendOne(write.name, write.sql, values, nulls, changes);
                return;
            }
            m_open.push_back({&write});
            at = m_open.size() - 1;
        }
        Gathering* g = &m_open[at];
        if (write.key >= 0) {
            // one statement changes a row once: a row changed again waits for the next
            const size_t k = size_t(write.key);
            const qint64 key = nulls[k] ? NoKey : std::atoll(values[k].c_str());
            if (key != NoKey && g->keys.contains(key))
                flushRows(*g); // and gathers on
            if (key != NoKey)
                g->keys.insert(key);
            g->rowKeys.push_back(key);
        }
        for (size_t i = 0; i < values.size(); ++i) {
            g->values.push_back(values[i]);
            g->nulls.push_back(nulls[i]);
        }
        g->changes.push_back(changes);
        if (++g->gathered >= write.rows) {
            flushRows(*g);
            m_open.erase(m_open.begin() + qsizetype(at));
        }
    }

    // Every answer read and the pipeline left; the failure of a write sent in this transaction
    // thrown, now and by every later settle() until the transaction ends (the server refuses the
    // transaction's commands from then on, and its own reason would name the wrong one).
    void settle() {
        drain();
        if (m_failure)
            throw *m_failure;
    }
    // Every answer read and the pipeline left, nothing thrown (a statement forgotten, a level of
    // the transaction rolled back).
    void drain() {
        flushAll();
        if (!m_unsynced.empty())
            sync();
        readDue();
        if (PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF)
            PQexitPipelineMode(m_conn);
    }
    // The transaction ended: its answers read, a failure belonged to it.
    void ended() {
        drain();
        m_failure.reset();
    }

    // The insert of `rows` rows made of a one-row insert ("INSERT INTO t (…) VALUES ($1, …,
    // $k)"): its row repeated with the parameters numbered on. Empty when the statement is no
    // such insert (a SELECT, a quote or a parameter outside its row), so it goes a row at a time.
    static QByteArray manyRows(const QByteArray& sql, int width, int rows) {
        if (width <= 0 || !sql.startsWith("INSERT INTO ") || sql.contains('\''))
            return {};
        const qsizetype values = sql.lastIndexOf(" VALUES (");
        if (values < 0 || !sql.endsWith(')') || sql.left(values).contains('$'))
            return {};
        const QByteArray row = sql.mid(values + 8);
        int depth = 0;
        for (qsizetype i = 0; i < row.size(); ++i) {
            depth += row[i] == '(' ? 1 : row[i] == ')' ? -1 : 0;
            if (depth == 0 && i + 1 < row.size())
                return {}; // more than one row, or something after it
            if (row[i] == '"')
                return {};
        }
        // the row's text with each parameter's place marked
        struct Part {
            QByteArray text;
            int parameter; // 0: none
        };
        std::vector<Part> parts;
        qsizetype from = 0;
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (row[i] != '$')
                continue;
            qsizetype j = i + 1;
            int n = 0;
            while (j < row.size() && row[j] >= '0' && row[j] <= '9')
                n = n * 10 + (row[j++] - '0');
            if (n < 1 || n > width)
                return {};
            parts.push_back({row.mid(from, i - from), n});
            from = j;
            i = j - 1;
        }
        parts.push_back({row.mid(from), 0});
        QByteArray out = sql.left(values + 8);
        for (int r = 0; r < rows; ++r) {
            if (r > 0)
                out += ", ";
            for (const Part& p : parts) {
                out += p.text;
                if (p.parameter > 0)
                    out += '$' + QByteArray::number(p.parameter + r * width);
            }
        }
        return out;
    }

    // The update of `rows` rows made of a one-row update ("UPDATE t SET a = $1, … WHERE k = $n",
    // every value a parameter, the row found by a whole number): the rows found by the list of
    // their keys (through the key's index), each column set by a CASE of the key, the key of
    // every row changed returned (so each row's count is known). *key: the parameter naming the
    // row, from 0. Empty when the statement is no such update or a parameter's type is not one
    // of the common ones.
    static QByteArray manyUpdates(const QByteArray& sql, const std::vector<unsigned>& types,
                                  int rows, int* key) {
        static const QRegularExpression whole(
            uR"(^UPDATE ("[^"]+") SET (.+) WHERE ((?:"[^"]+"\.)?"[^"]+") ?= ?\$(\d+)$)"_s,
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression assignment(uR"(^\s*("[^"]+") ?= ?\$(\d+)\s*$)"_s);
        const auto m = whole.match(QString::fromUtf8(sql));
        const int width = int(types.size());
        if (!m.hasMatch() || width == 0)
            return {};
        const auto typeName = [](unsigned oid) -> QString {
            switch (oid) {
            case Int2Oid:
                return u"smallint"_s;
            case Int4Oid:
                return u"integer"_s;
            case Int8Oid:
                return u"bigint"_s;
            case Float8Oid:
                return u"double precision"_s;
            case TextOid:
                return u"text"_s;
            case VarcharOid:
                return u"varchar"_s;
            case TimestampOid:
                return u"timestamp"_s;
            default:
                return {};
            }
        };
        const int k = m.captured(4).toInt();
        if (k < 1 || k > width)
            return {};
        const unsigned keyType = types[size_t(k) - 1];
        if (keyType != Int4Oid && keyType != Int8Oid && keyType != Int2Oid)
            return {};
        const auto parameter = [&](int n, int row) {
            return u"$%1::%2"_s.arg(n + row * width).arg(typeName(types[size_t(n) - 1]));
        };
        const QString column = m.captured(3).section(u'.', -1);
        std::vector<bool> used(size_t(width) + 1, false);
        used[size_t(k)] = true;
        QStringList sets;
        for (const QString& part : m.captured(2).split(u',')) {
            const auto a = assignment.match(part);
            if (!a.hasMatch())
                return {};
            const int n = a.captured(2).toInt();
            if (n < 1 || n > width || used[size_t(n)] || typeName(types[size_t(n) - 1]).isEmpty())
                return {};
            used[size_t(n)] = true;
            QString cases;
            for (int r = 0; r < rows; ++r)
                cases += u" WHEN %1 THEN %2"_s.arg(parameter(k, r), parameter(n, r));
            sets << u"%1 = CASE %2%3 END"_s.arg(a.captured(1), column, cases);
        }
        if (std::find(used.begin() + 1, used.end(), false) != used.end())
            return {};
        QStringList keys;
        for (int r = 0; r < rows; ++r)
            keys << parameter(k, r);
        *key = k - 1;
        return u"UPDATE %1 SET %2 WHERE %1.%3 = ANY(ARRAY[%4]) RETURNING %1.%3"_s
            .arg(m.captured(1), sets.join(u", "_s), column, keys.join(u", "_s))
            .toUtf8();
    }

private:
    static constexpr size_t Batch = 250;
    static constexpr size_t MaxOpen = 8; // inserts into different tables gathering at once
    static constexpr qint64 NoKey = std::numeric_limits<qint64>::min(); // a Null key
    struct Sent {
        std::vector<qint64*> changes; // one a row; empty for a statement prepared
        const QByteArray* sql;        // the statement's text, for the message; null: a sync point
        Write* prepared = nullptr;    // the write whose statement of many rows this prepares
        std::vector<qint64> keys;     // an update's: the row each changes (it returns them)
    };

    void enter() {
        if (PQpipelineStatus(m_conn) == PQ_PIPELINE_OFF && PQenterPipelineMode(m_conn) != 1)
            throw BackendError{errorText(m_conn), false};
    }

    void sendOne(const QByteArray& name, const QByteArray& sql,
                 const std::vector<std::string>& values, const std::vector<bool>& nulls,
                 qint64* changes) {
        m_pointers.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            m_pointers[i] = nulls[i] ? nullptr : values[i].c_str();
        dispatch(name, sql, {changes});
    }

    // keys: an update's rows, whose keys it returns for each row it changed
    void dispatch(const QByteArray& name, const QByteArray& sql, std::vector<qint64*> changes,
                  std::vector<qint64> keys = {}) {
        if (PQsendQueryPrepared(m_conn, name.constData(), int(m_pointers.size()),
                                m_pointers.data(), nullptr, nullptr, 0) != 1) {
            fail(BackendError{errorText(m_conn), false});
            return;
        }
        m_unsynced.push_back({std::move(changes), &sql, nullptr, std::move(keys)});
        if (m_unsynced.size() >= Batch) {
            // the answers of the batch before are read while the server works on this one
            readDue();
            sync();
        }
    }

    // The rows of a write gathered, not yet sent.
    struct Gathering {
        Write* write = nullptr;
        int gathered = 0;
        std::vector<std::string> values;
        std::vector<bool> nulls;
        std::vector<qint64*> changes;
        std::vector<qint64> rowKeys; // an update's: the row each changes (NoKey for a Null)
        QSet<qint64> keys;           // the same, to find a row changed twice
    };

    size_t gatheringOf(const Write& write) const {
        for (size_t i = 0; i < m_open.size(); ++i)
            if (m_open[i].write == &write)
                return i;
        return m_open.size();
    }

    void flushAll() {
        for (Gathering& g : m_open)
            flushRows(g);
        m_open.clear();
    }

    // The rows gathered: a full statement of them as one write, fewer a row at a time.
    void flushRows(Gathering& g) {
        if (g.gathered == 0)
            return;
        Write& write = *g.write;
        const size_t width = size_t(write.width);
        if (g.gathered == write.rows) {
            if (!write.manyPrepared) {
                if (PQsendPrepare(m_conn, write.manyName.constData(), write.manySql.constData(),
                                  0, nullptr) != 1)
                    fail(BackendError{errorText(m_conn), false});
                m_unsynced.push_back({{}, &write.manySql, &write});
                write.manyPrepared = true; // until its answer says otherwise
            }
            m_pointers.resize(g.values.size());
            for (size_t i = 0; i < g.values.size(); ++i)
                m_pointers[i] = g.nulls[i] ? nullptr : g.values[i].c_str();
            dispatch(write.manyName, write.manySql, std::move(g.changes), std::move(g.rowKeys));
        } else {
            for (int r = 0; r < g.gathered; ++r) {
                m_pointers.resize(width);
                for (size_t i = 0; i < width; ++i) {
                    const size_t k = size_t(r) * width + i;
                    m_pointers[i] = g.nulls[k] ? nullptr : g.values[k].c_str();
                }
                dispatch(write.name, write.sql, {g.changes[size_t(r)]});
            }
        }
        g.gathered = 0;
        g.values.clear();
        g.nulls.clear();
        g.changes.clear();
        g.rowKeys.clear();
        g.keys.clear();
    }

    void sync() {
        if (PQpipelineSync(m_conn) != 1) {
            fail(BackendError{errorText(m_conn), false});
            m_unsynced.clear();
            return;
        }
        for (Sent& s : m_unsynced)
            m_due.push_back(std::move(s));
        m_due.push_back({{}, nullptr}); // the sync point's own answer
        m_unsynced.clear();
    }

    void readDue() {
        if (!m_due.empty())
            ++m_waits;
        for (const Sent& s : m_due) {
            if (!s.sql) { // the sync point's own answer
                PGresult* r = PQgetResult(m_conn);
                if (!r || PQresultStatus(r) != PGRES_PIPELINE_SYNC) {
                    fail(BackendError{errorText(m_conn, r), false});
                    PQclear(r);
                    break; // the connection is gone
                }
                PQclear(r);
                continue;
            }
            // a command's answers end with a null result
            bool first = true;
            while (PGresult* r = PQgetResult(m_conn)) {
                const ExecStatusType status = PQresultStatus(r);
                if (first && s.prepared && status != PGRES_COMMAND_OK)
                    s.prepared->manyPrepared = false; // not made (skipped after a failure)
                if (first && !s.keys.empty() && status == PGRES_TUPLES_OK) {
                    // an update of many rows: the key of every row it changed
                    QHash<qint64, size_t> row;
                    for (size_t k = 0; k < s.keys.size(); ++k) {
                        if (s.keys[k] != NoKey)
                            row.insert(s.keys[k], k);
                        if (s.changes[k])
                            *s.changes[k] = 0;
                    }
                    for (int t = 0; t < PQntuples(r); ++t) {
                        const auto it = row.constFind(std::atoll(PQgetvalue(r, t, 0)));
                        if (it != row.constEnd() && s.changes[*it])
                            ++*s.changes[*it];
                    }
                } else if (first && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) {
                    // an insert of many rows changed one row for each
                    const char* n = PQcmdTuples(r);
                    const qint64 changed = n && *n ? std::atoll(n) : 0;
                    for (qint64* c : s.changes)
                        if (c)
                            *c = s.changes.size() > 1 ? 1 : changed;
                } else if (first && status != PGRES_PIPELINE_ABORTED) {
                    fail(BackendError{errorText(m_conn, r) + u" (в команде: "_s +
                                          QString::fromUtf8(s.sql->left(200)) + u')',
                                      isBusy(r)});
                }
                first = false;
                PQclear(r);
            }
        }
        m_due.clear();
    }

    void fail(const BackendError& error) {
        if (!m_failure)
            m_failure = error;
    }

    PGconn* m_conn;
    std::vector<Sent> m_unsynced, m_due;
    std::vector<const char*> m_pointers;
    // the rows of one write not yet sent
    std::vector<Gathering> m_open; // inserts into different tables side by side, else one
    std::optional<BackendError> m_failure;
    qint64 m_waits = 0;
};

// Inside a transaction a failing command takes back only itself, as in the file engine (the
// server would otherwise refuse every later command up to the rollback). A savepoint per command
// would double the cost of every command; instead a savepoint is set before a run of commands
// and renewed every hundred, and the writes since it are remembered with their values. When a
// command fails, the transaction goes back to the savepoint and the remembered writes are run
// again: the failed command alone is gone. A nested transaction level (Connection's own
// savepoints) starts a run of its own.
class PgRollback {
public:
    explicit PgRollback(PGconn* conn) : m_conn(conn) {}

    bool active() const { return PQtransactionStatus(m_conn) == PQTRANS_INTRANS; }

    // Before a command inside a transaction.
    void before() {
        if (m_set && m_log.size() < Run && !m_stale)
            return;
        Result r(PQexec(m_conn, m_set ? "RELEASE SAVEPOINT jet_run; SAVEPOINT jet_run"
                                      : "SAVEPOINT jet_run"));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK)
            raise(m_conn, r.r);
        m_set = true;
        m_stale = false;
        m_log.clear();
    }
    // Writes went through the pipeline since the savepoint: going back to it would lose them,
    // so the next command sets a new one.
    void sentAside() { m_stale = m_set; }
    // A write that succeeded, to be run again after a later failure.
    void wrote(const QByteArray& sql, const std::vector<std::string>& values,
               const std::vector<bool>& nulls) {
        if (m_set)
            m_log.push_back({sql, values, nulls});
    }
    // A command failed: back to the savepoint, the writes since it again, then the failure.
    [[noreturn]] void failed(const BackendError& error) {
        if (!m_set)
            throw error;
        Result back(PQexec(m_conn, "ROLLBACK TO SAVEPOINT jet_run"));
        if (PQresultStatus(back.r) != PGRES_COMMAND_OK) {
            m_doomed = true;
            throw error; // the connection is gone: nothing is committed
        }
        for (const Entry& e : m_log) {
            std::vector<const char*> values(e.values.size());
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = e.nulls[i] ? nullptr : e.values[i].c_str();
            Result again(PQexecParams(m_conn, e.sql.constData(), int(values.size()), nullptr,
                                      values.data(), nullptr, nullptr, 0));
            const ExecStatusType status = PQresultStatus(again.r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                // the transaction can no longer be what the routine did: it must not commit
                m_doomed = true;
                m_log.clear();
                throw BackendError{error.reason + u"; "_s + errorText(m_conn, again.r),
                                   error.busy};
            }
        }
        throw error;
    }
    // A transaction or a level of it began or ended: the savepoint is gone or must not outlive
    // the level (releasing it later would release the level's own savepoint too).
    void levelChanges(bool releaseFirst) {
        if (m_set && releaseFirst)
            PQclear(PQexec(m_conn, "RELEASE SAVEPOINT jet_run"));
        m_set = false;
        m_stale = false;
        m_log.clear();
    }
    void ended() {
        levelChanges(false);
        m_doomed = false;
    }
    bool doomed() const { return m_doomed; }

private:
    static constexpr size_t Run = 100;
    struct Entry {
        QByteArray sql;
        std::vector<std::string> values;
        std::vector<bool> nulls;
    };
    PGconn* m_conn;
    bool m_set = false;
    bool m_stale = false;
    bool m_doomed = false;
    std::vector<Entry> m_log;
};

namespace {

class PgDialectImpl final : public SqlDialect {
public:
    explicit PgDialectImpl(const PgBackend& backend) : m_backend(backend) {}

    QString columnType(JetColumnType type, const QString& column) const override {
        if (type.type == JetType::Text && m_backend.periodsAsCodes() &&
            column.compare(u"PERIOD"_s, Qt::CaseInsensitive) == 0)
            return (type.length > 0 ? u"varchar(%1)"_s.arg(type.length) : u"text"_s) +
                   u" COLLATE \"C\""_s;
        switch (type.type) {
        case JetType::Long:
            return u"integer"_s;
        case JetType::Float:
            return u"double precision"_s;
        case JetType::Text:
            return (type.length > 0 ? u"varchar(%1)"_s.arg(type.length) : u"text"_s) +
                   u" COLLATE tervala_ci"_s;
        case JetType::Date:
            return u"timestamp(0)"_s;
        case JetType::YesNo:
            return u"smallint"_s; // True is -1, as Jet stores it
        case JetType::Unknown:
            break;
        }
        return u"text COLLATE tervala_ci"_s;
    }

    JetColumnType jetType(const QString& declared) const override {
        const QString d = declared.trimmed().toLower();
        if (d.isEmpty())
            return {};
        if (d == u"integer" || d == u"bigint")
            return {JetType::Long, 0};
        if (d == u"smallint")
            return {JetType::YesNo, 0};
        if (d == u"double precision" || d == u"real" || d.startsWith(u"numeric"_s))
            return {JetType::Float, 0};
        if (d.startsWith(u"character varying("_s))
            return {JetType::Text, d.mid(18).chopped(1).toInt()};
        if (d == u"text" || d.startsWith(u"character"_s))
            return {JetType::Text, 0};
        if (d.startsWith(u"timestamp"_s) || d == u"date")
            return {JetType::Date, 0};
        return {};
    }

    QString quoteName(const QString& name) const override {
        QString inner = m_backend.storedName(name);
        inner.replace(u'"', u"\"\""_s);
        return u'"' + inner + u'"';
    }

    // Names are kept in one spelling, Latin letters in capitals (table Client and column CLIENT
    // are both CLIENT), so that a name written in any case finds exactly one thing, as in Jet.
    QString definedName(const QString& name) const override {
        QString inner = name;
        for (QChar& c : inner)
            if (c.unicode() < 0x80)
                c = c.toUpper();
        inner.replace(u'"', u"\"\""_s);
        return u'"' + inner + u'"';
    }

    QString parameter(int n) const override { return u'$' + QString::number(n); }
    QString numberParameter(int n) const override { return u"$%1::double precision"_s.arg(n); }

    QString function(const QString& jet) const override { return jetFunction(jet); }

    QString concat(const QStringList& operands) const override {
        QStringList texts;
        for (const QString& o : operands)
            texts << u"jet_text("_s + o + u')';
        return u"jet_concat("_s + texts.join(u", "_s) + u')';
    }

    QString textCompareSuffix() const override { return {}; }
    // amounts are added as whole ten-thousandths, any other real exactly as numeric, and the
    // total given back as double precision; whole numbers stay whole
    QString sum(const QString& argument) const override {
        return u"jet_sum_total(sum(jet_sum_units(%1)), sum(jet_sum_rest(%1)))"_s.arg(argument);
    }
    QString divisionOperator() const override { return u"* 1.0 /"_s; }
    QString integerDivision(const QString& a, const QString& b) const override {
        return u"jet_intdiv(%1, %2)"_s.arg(a, b);
    }
    QString power(const QString& a, const QString& b) const override {
        return u"jet_pow(%1, %2)"_s.arg(a, b);
    }
    QString convertForColumn(const QString& expr, JetColumnType type,
                             const QString& column) const override {
        QString col = column;
        col.replace(u'\'', u"''"_s);
        switch (type.type) {
        case JetType::Long:
            return u"jet_to_long(%1, '%2')"_s.arg(expr, col);
        case JetType::Float:
            return u"jet_to_float(%1, '%2')"_s.arg(expr, col);
        case JetType::Text:
            return u"jet_to_text(jet_text(%1), %2, '%3')"_s.arg(expr, QString::number(type.length),
                                                                col);
        case JetType::Date:
            return u"jet_to_date(%1, '%2')"_s.arg(expr, col);
        case JetType::YesNo:
            return u"jet_to_yesno(%1, '%2')"_s.arg(expr, col);
        case JetType::Unknown:
            break;
        }
        return expr;
    }

    // Keywords stay as they are (LIKE compares without regard to case); every other word is a
    // name, quoted in the spelling the database keeps.
    QString word(const QString& text) const override {
        static const QSet<QString> keywords = [] {
            QSet<QString> k;
            for (const char* w :
                 {"select",   "from",    "where",  "and",     "or",         "not",        "in",
                  "is",       "null",    "like",   "between", "as",         "on",         "join",
                  "inner",    "left",    "right",  "outer",   "full",       "cross",      "order",
                  "by",       "group",   "having", "asc",     "desc",       "union",      "all",
                  "distinct", "into",    "values", "set",     "insert",     "update",     "delete",
                  "create",   "table",   "drop",   "alter",   "add",        "column",     "index",
                  "unique",   "exists",  "case",   "when",    "then",       "else",       "end",
                  "limit",    "primary", "key",    "default", "constraint", "references", "xor",
                  "escape",   "any",     "some",   "true",    "false",      "offset",     "with",
                  "if",       "cascade", "only"})
                k.insert(QString::fromLatin1(w));
            return k;
        }();
        const QString lower = text.toLower();
        if (keywords.contains(lower))
            return text;
        return quoteName(text);
    }

    // the case-insensitive collation of the columns knows no LIKE: the match is made under the
    // server's Unicode C collation, ignoring case
    QString likeOperator(bool negated) const override {
        return negated ? u"COLLATE \"C.utf8\" NOT ILIKE"_s : u"COLLATE \"C.utf8\" ILIKE"_s;
    }

    bool conditionalForIif() const override { return true; }
    bool derivedTablesNeedAlias() const override { return true; }
    bool unionNeedsOrder() const override { return true; }
    QString nullsOrder(bool descending) const override {
        return descending ? u"NULLS LAST"_s : u"NULLS FIRST"_s;
    }
    QString iif(const QString& condition, const QString& whenTrue,
                const QString& whenFalse) const override {
        return u"CASE WHEN jet_truth(%1) THEN %2 ELSE %3 END"_s.arg(condition, whenTrue, whenFalse);
    }

private:
    const PgBackend& m_backend;
};

class PgStatement final : public BackendStatement {
public:
    PgStatement(PGconn* conn, PgRollback& rollback, PgPipeline& pipeline, QByteArray name,
                QByteArray sql,
                std::vector<unsigned> parameterTypes, QStringList columns,
                std::vector<JetColumnType> types, std::vector<unsigned> oids)
        : m_conn(conn), m_rollback(rollback), m_pipeline(pipeline), m_name(std::move(name)),
          m_sql(std::move(sql)),
          m_parameterTypes(std::move(parameterTypes)),
          m_values(m_parameterTypes.size()), m_null(m_parameterTypes.size(), true),
          m_columns(std::move(columns)), m_types(std::move(types)), m_oids(std::move(oids)) {}
    ~PgStatement() override {
        m_pipeline.drain(); // its text may be named by an answer still due
        if (m_conn && PQstatus(m_conn) == CONNECTION_OK) {
            const QByteArray sql = "DEALLOCATE \"" + m_name + '"';
            PQclear(PQexec(m_conn, sql.constData()));
            if (m_write && m_write->manyPrepared) {
                const QByteArray many = "DEALLOCATE \"" + m_write->manyName + '"';
                PQclear(PQexec(m_conn, many.constData()));
            }
        }
        PQclear(m_pending);
    }

    int parameterCount() const override { return int(m_values.size()); }

    void bind(int number, const Value& v) override {
        switch (v.kind()) {
        case Value::Kind::Null:
            slot(number);
            m_null[size_t(number) - 1] = true;
            return;
        case Value::Kind::Integer:
        case Value::Kind::Bool:
            return bindInteger(number, v.toInteger());
        case Value::Kind::Real:
            return bindReal(number, v.toDouble());
        case Value::Kind::Text:
            return bindText(number, v.storedText());
        case Value::Kind::Date:
            // where the server takes the value as text, a date is the short date Jet writes;
            // where it takes a number, the day of Jet's calendar (30.12.1899 is day 0)
            if (numeric(number)) {
                const auto dt = JetConvert::fromStoredDate(v.storedText());
                if (dt) {
                    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
                    return bindReal(number, double(epoch.secsTo(*dt)) / 86400.0);
                }
            }
            return bindText(number, textual(number) ? v.toText() : v.storedText());
        }
    }
    void bindInteger(int number, qint64 value) override { slot(number) = std::to_string(value); }
    void bindReal(int number, double value) override {
        if (textual(number)) {
            // as Jet turns a number into text: the regional form, which the text conversions read
            slot(number) = JetConvert::formatNumber(value).toStdString();
            return;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", value);
        slot(number) = buf;
    }
    void bindText(int number, QStringView text) override {
        slot(number) = text.toUtf8().toStdString();
    }

    bool returnsRows() const override { return !m_columns.isEmpty(); }

    void send(qint64* changes) override {
        // inside a transaction a write goes with others; anything else runs at once
        if (!m_columns.isEmpty() || (m_pipeline.idle() && !m_rollback.active()))
            return run(nullptr, changes);
        if (!m_write) {
            m_write = std::make_unique<PgPipeline::Write>();
            m_write->name = m_name;
            m_write->sql = m_sql;
            m_write->width = int(m_values.size());
            const int rows = std::min(100, 32000 / std::max(1, m_write->width));
            m_write->manySql = PgPipeline::manyRows(m_sql, m_write->width, rows);
            if (m_write->manySql.isEmpty())
                m_write->manySql =
                    PgPipeline::manyUpdates(m_sql, m_parameterTypes, rows, &m_write->key);
            else // "INSERT INTO "T" (…": the table
                m_write->table = m_sql.mid(12, m_sql.indexOf(" (") - 12);
            if (!m_write->manySql.isEmpty()) {
                m_write->manyName = m_name + "_rows";
                m_write->rows = rows;
            }
        }
        m_pipeline.send(*m_write, m_values, m_null, changes);
        m_rollback.sentAside();
    }

    void run(ResultSet* rows, qint64* changes) override {
        m_pipeline.settle();
        Result r(execute());
        if (rows) {
            rows->columns = m_columns;
            rows->types = m_types;
            rows->clearRows();
            append(*rows, r.r, 0, PQntuples(r.r));
        }
        if (changes) {
            const char* n = PQcmdTuples(r.r);
            *changes = n && *n ? std::atoll(n) : 0;
        }
    }

    bool readRows(ResultSet& rows, int maxRows) override {
        if (rows.columns.isEmpty()) {
            rows.columns = m_columns;
            rows.types = m_types;
        }
        if (!m_pending) {
            m_pipeline.settle();
            m_pending = execute();
            m_next = 0;
        }
        const int total = PQntuples(m_pending);
        const int end = int(std::min<qint64>(total, qint64(m_next) + maxRows));
        append(rows, m_pending, m_next, end);
        m_next = end;
        if (m_next >= total) {
            PQclear(m_pending);
            m_pending = nullptr;
            return false;
        }
        return true;
    }

private:
    // The server took the parameter for a text (a function's text argument, a text column).
    bool textual(int number) const {
        const unsigned type = number >= 1 && size_t(number) <= m_parameterTypes.size()
                                  ? m_parameterTypes[size_t(number) - 1]
                                  : 0;
        return type == TextOid || type == VarcharOid || type == 0 || type == 705; // 705: unknown
    }

    bool numeric(int number) const {
        const unsigned type = number >= 1 && size_t(number) <= m_parameterTypes.size()
                                  ? m_parameterTypes[size_t(number) - 1]
                                  : 0;
        return type == Float8Oid || type == Float4Oid || type == NumericOid || type == Int4Oid ||
               type == Int8Oid || type == Int2Oid;
    }

    std::string& slot(int number) {
        if (number < 1 || size_t(number) > m_values.size())
            throw BackendError{u"нет параметра номер %1"_s.arg(number), false};
        m_null[size_t(number) - 1] = false;
        return m_values[size_t(number) - 1];
    }

    PGresult* execute() {
        m_pipeline.waited();
        std::vector<const char*> values(m_values.size());
        for (size_t i = 0; i < m_values.size(); ++i)
            values[i] = m_null[i] ? nullptr : m_values[i].c_str();
        if (!m_rollback.active())
            return checked(PQexecPrepared(m_conn, m_name.constData(), int(values.size()),
                                          values.data(), nullptr, nullptr, 0));
        m_rollback.before();
        PGresult* r = PQexecPrepared(m_conn, m_name.constData(), int(values.size()),
                                     values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const BackendError error{errorText(m_conn, r), isBusy(r)};
            PQclear(r);
            m_rollback.failed(error);
        }
        if (m_columns.isEmpty())
            m_rollback.wrote(m_sql, m_values, m_null);
        return r;
    }

    PGresult* checked(PGresult* r) {
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const BackendError error{errorText(m_conn, r), isBusy(r)};
            PQclear(r);
            throw error;
        }
        return r;
    }

    void append(ResultSet& rows, const PGresult* r, int from, int to) const {
        const int n = int(m_columns.size());
        for (int row = from; row < to; ++row) {
            for (int c = 0; c < n; ++c) {
                if (PQgetisnull(r, row, c)) {
                    rows.appendNull();
                    continue;
                }
                const char* text = PQgetvalue(r, row, c);
                const int bytes = PQgetlength(r, row, c);
                switch (m_oids[size_t(c)]) {
                case BoolOid:
                    rows.appendBool(text[0] == 't');
                    break;
                case Int2Oid:
                    if (m_types[size_t(c)].type == JetType::YesNo)
                        rows.appendBool(std::atoll(text) != 0);
                    else
                        rows.appendInteger(std::atoll(text));
                    break;
                case Int4Oid:
                case Int8Oid:
                    rows.appendInteger(std::atoll(text));
                    break;
                case Float4Oid:
                case Float8Oid:
                case NumericOid:
                    rows.appendReal(std::strtod(text, nullptr));
                    break;
                case TimestampOid:
                case DateOid: {
                    // stored as the file keeps dates: the day alone when there is no time
                    int len = bytes;
                    if (len == 19 && std::strcmp(text + 10, " 00:00:00") == 0)
                        len = 10;
                    rows.appendText(text, len, true);
                    break;
                }
                default: {
                    const bool date = m_types[size_t(c)].type == JetType::Date ||
                                      (m_types[size_t(c)].type == JetType::Unknown &&
                                       JetConvert::looksLikeStoredDate(text, bytes));
                    rows.appendText(text, bytes, date);
                }
                }
            }
            rows.endRow();
        }
    }

    PGconn* m_conn;
    PgRollback& m_rollback;
    PgPipeline& m_pipeline;
    std::unique_ptr<PgPipeline::Write> m_write; // how its rows are sent (made at the first)
    QByteArray m_name;
    QByteArray m_sql; // run again after a later failure (the prepared name may be gone then)
    std::vector<unsigned> m_parameterTypes;
    std::vector<std::string> m_values;
    std::vector<bool> m_null;
    QStringList m_columns;
    std::vector<JetColumnType> m_types;
    std::vector<unsigned> m_oids;
    PGresult* m_pending = nullptr; // the rows a reader hands out
    int m_next = 0;
};

} // namespace

bool PgBackend::isUri(const QString& target) {
    return target.startsWith(u"postgresql://"_s, Qt::CaseInsensitive) ||
           target.startsWith(u"postgres://"_s, Qt::CaseInsensitive);
}

PgBackend::PgBackend(const QString& uri) : m_dialect(std::make_unique<PgDialectImpl>(*this)) {
    m_conn = PQconnectdb(uri.toUtf8().constData());
    m_rollback = std::make_unique<PgRollback>(m_conn);
    m_pipeline = std::make_unique<PgPipeline>(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = errorText(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw BackendError{reason, false};
    }
    PQsetClientEncoding(m_conn, "UTF8");
    // the server's notices (a table that already exists and the like) are not the user's
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // work_mem: a year's sums of a city's office are grouped in memory, not spilled to disk
    run(u"SET datestyle = ISO, DMY; SET extra_float_digits = 1; SET lock_timeout = '15s'; "
        u"SET work_mem = '64MB'"_s);
}

PgBackend::~PgBackend() {
    PQfinish(m_conn);
}

void PgBackend::settle() {
    m_pipeline->settle();
}

qint64 PgBackend::waits() const {
    return m_pipeline->waits();
}

const SqlDialect& PgBackend::dialect() const {
    return *m_dialect;
}

namespace {

// "("C" = $a or "C" = $b or "C" = $c …)" as "("C" IN ($a, $b, $c …))": the server tests one list
// instead of a chain of comparisons for every row (the same answer, a Null's included). Only a
// whole bracket of such comparisons, so nothing around it changes its meaning.
QString chainsAsLists(const QString& sql) {
    if (!sql.contains(u" or "_s, Qt::CaseInsensitive))
        return sql;
    static const QRegularExpression chain(
        uR"(\(((?:"[^"]+"\.)?"[^"]+") = (\$\d+)((?: (?i:or) \1 = \$\d+){2,})\))"_s);
    static const QRegularExpression parameter(uR"(\$\d+)"_s);
    QString out;
    qsizetype from = 0;
    for (auto it = chain.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        QStringList parameters{m.captured(2)};
        for (auto p = parameter.globalMatch(m.captured(3)); p.hasNext();)
            parameters << p.next().captured(0);
        out += sql.mid(from, m.capturedStart() - from) + u'(' + m.captured(1) + u" IN ("_s +
               parameters.join(u", "_s) + u"))"_s;
        from = m.capturedEnd();
    }
    return from == 0 ? sql : out + sql.mid(from);
}

} // namespace

bool PgBackend::leadsAnIndex(const QString& table, const QString& column) {
    const QString key = table + u'\n' + column;
    const auto known = m_leadingIndex.constFind(key);
    if (known != m_leadingIndex.constEnd())
        return *known;
    // an index of the table's own schema, over all its rows, whose first column is this one in the
    // column's own collation
    const QByteArray sql =
        "SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid JOIN pg_namespace n ON "
        "n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = "
        "i.indkey[0] WHERE n.nspname = current_schema() AND c.relname = $1 AND a.attname = $2 "
        "AND i.indpred IS NULL AND i.indexprs IS NULL AND i.indcollation[0] = a.attcollation "
        "LIMIT 1";
    const QByteArray t = table.toUtf8(), c = column.toUtf8();
    const char* values[] = {t.constData(), c.constData()};
    m_pipeline->settle();
    Result r(PQexecParams(m_conn, sql.constData(), 2, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
        raise(m_conn, r.r);
    const bool found = PQntuples(r.r) > 0;
    m_leadingIndex.insert(key, found);
    return found;
}

std::unique_ptr<BackendStatement> PgBackend::prepare(const QString& sql) {
    const QByteArray name = "tervala_" + QByteArray::number(++m_statements);
    m_pipeline->settle();
    const QByteArray text =
        distinctByIndex(chainsAsLists(sql), [this](const QString& table, const QString& column) {
            return leadsAnIndex(table, column);
        }).toUtf8();
    const bool guarded = m_rollback->active();
    if (guarded)
        m_rollback->before();
    Result prepared(PQprepare(m_conn, name.constData(), text.constData(), 0, nullptr));
    if (PQresultStatus(prepared.r) != PGRES_COMMAND_OK) {
        const BackendError error{errorText(m_conn, prepared.r), isBusy(prepared.r)};
        if (guarded)
            m_rollback->failed(error);
        throw error;
    }
    Result described(PQdescribePrepared(m_conn, name.constData()));
    if (PQresultStatus(described.r) != PGRES_COMMAND_OK)
        raise(m_conn, described.r);
    QStringList columns;
    std::vector<JetColumnType> types;
    std::vector<unsigned> oids;
    const int n = PQnfields(described.r);
    for (int i = 0; i < n; ++i) {
        columns << QString::fromUtf8(PQfname(described.r, i));
        const unsigned oid = PQftype(described.r, i);
        oids.push_back(oid);
        const unsigned table = PQftable(described.r, i);
        JetColumnType t;
        switch (oid) {
        case Int4Oid:
        case Int8Oid:
            t = {JetType::Long, 0};
            break;
        case Int2Oid:
            // a yes/no column of a table; an expression's small integer stays a number
            t = table != 0 ? JetColumnType{JetType::YesNo, 0} : JetColumnType{JetType::Long, 0};
            break;
        case Float4Oid:
        case Float8Oid:
        case NumericOid:
            t = {JetType::Float, 0};
            break;
        case TimestampOid:
        case DateOid:
            t = {JetType::Date, 0};
            break;
        case TextOid:
            t = {JetType::Text, 0};
            break;
        case VarcharOid: {
            const int mod = PQfmod(described.r, i);
            t = {JetType::Text, mod > 4 ? mod - 4 : 0};
            break;
        }
        default:
            break;
        }
        if (table == 0 && (oid == TextOid || oid == VarcharOid))
            t = {}; // an expression: a date text is recognised by its form, as in a file
        types.push_back(t);
    }
    std::vector<unsigned> parameterTypes;
    for (int i = 0; i < PQnparams(described.r); ++i)
        parameterTypes.push_back(PQparamtype(described.r, i));
    return std::make_unique<PgStatement>(m_conn, *m_rollback, *m_pipeline, name, text,
                                         std::move(parameterTypes), columns, types, oids);
}

void PgBackend::execute(const QString& sql) {
    m_pipeline->settle();
    if (!m_rollback->active())
        return run(sql);
    m_rollback->before();
    try {
        run(sql);
    } catch (const BackendError& e) {
        m_rollback->failed(e);
    }
    m_rollback->wrote(sql.toUtf8(), {}, {});
}

void PgBackend::run(const QString& sql) {
    m_pipeline->settle();
    m_pipeline->waited();
    Result r(PQexec(m_conn, sql.toUtf8().constData()));
    const ExecStatusType status = PQresultStatus(r.r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        raise(m_conn, r.r);
}

void PgBackend::loadNames() const {
    m_names.clear();
    m_pipeline->settle();
    Result r(PQexec(m_conn, "SELECT table_name FROM information_schema.tables WHERE "
                            "table_schema = current_schema() UNION "
                            "SELECT column_name FROM information_schema.columns WHERE "
                            "table_schema = current_schema()"));
    if (PQresultStatus(r.r) == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r.r); ++i) {
            const QString name = QString::fromUtf8(PQgetvalue(r.r, i, 0));
            m_names.insert(name.toLower(), name);
        }
    m_namesLoaded = true;
}

QString PgBackend::storedName(const QString& name) const {
    if (!m_namesLoaded)
        loadNames();
    return m_names.value(name.toLower(), name);
}

bool PgBackend::periodsAsCodes() const {
    if (!m_periodsAsCodes) {
        // as the office's Service keeps them; a new office's are codes
        m_pipeline->settle();
        Result r(PQexec(m_conn, "SELECT collation_name FROM information_schema.columns WHERE "
                                "table_schema = current_schema() AND table_name = 'SERVICE' AND "
                                "column_name = 'PERIOD'"));
        if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
            raise(m_conn, r.r);
        m_periodsAsCodes = PQntuples(r.r) == 0 || std::strcmp(PQgetvalue(r.r, 0, 0), "C") == 0;
    }
    return *m_periodsAsCodes;
}

void PgBackend::schemaChanged() {
    m_namesLoaded = false;
    m_leadingIndex.clear();
}

std::optional<std::vector<CatalogColumn>> PgBackend::tableColumns(const QString& table) {
    const QByteArray sql =
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
        "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = current_schema() AND c.relname = $1 AND a.attnum > 0 AND NOT "
        "a.attisdropped ORDER BY a.attnum";
    const QByteArray stored = storedName(table).toUtf8();
    const char* values[] = {stored.constData()};
    m_pipeline->settle();
    Result r(PQexecParams(m_conn, sql.constData(), 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
        raise(m_conn, r.r);
    if (PQntuples(r.r) == 0)
        return std::nullopt;
    std::vector<CatalogColumn> columns;
    for (int i = 0; i < PQntuples(r.r); ++i)
        columns.push_back({QString::fromUtf8(PQgetvalue(r.r, i, 0)),
                           dialect().jetType(QString::fromUtf8(PQgetvalue(r.r, i, 1)))});
    return columns;
}

QStringList PgBackend::firstColumn(const char* sql) {
    m_pipeline->settle();
    Result r(PQexec(m_conn, sql));
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
        raise(m_conn, r.r);
    QStringList values;
    for (int i = 0; i < PQntuples(r.r); ++i)
        values << QString::fromUtf8(PQgetvalue(r.r, i, 0));
    return values;
}

QStringList PgBackend::tableNames() {
    return firstColumn("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                       "current_schema() AND table_type = 'BASE TABLE' ORDER BY table_name");
}

QStringList PgBackend::indexNames() {
    return firstColumn("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()");
}

QStringList PgBackend::codeObjects() {
    m_pipeline->settle();
    Result r(PQexec(m_conn, "SELECT 'триггер', trigger_name FROM information_schema.triggers "
                            "WHERE trigger_schema = current_schema() UNION SELECT "
                            "'представление', table_name FROM information_schema.views WHERE "
                            "table_schema = current_schema() ORDER BY 2"));
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
        raise(m_conn, r.r);
    QStringList objects;
    for (int i = 0; i < PQntuples(r.r); ++i)
        objects << u"%1 «%2»"_s.arg(QString::fromUtf8(PQgetvalue(r.r, i, 0)),
                                    QString::fromUtf8(PQgetvalue(r.r, i, 1)));
    return objects;
}

QStringList PgBackend::tablesRead(const QString& sql) {
    // the names of the statement that are tables or views of the schema, and the tables a view
    // reads, followed through views of views
    m_pipeline->settle();
    Result r(PQexec(m_conn, "SELECT table_name, NULL FROM information_schema.tables WHERE "
                            "table_schema = current_schema() AND table_type = 'BASE TABLE' UNION "
                            "ALL SELECT view_name, table_name FROM "
                            "information_schema.view_table_usage WHERE view_schema = "
                            "current_schema()"));
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
        raise(m_conn, r.r);
    QSet<QString> tables;
    QMultiHash<QString, QString> viewReads; // lower-case view name -> table it reads
    for (int i = 0; i < PQntuples(r.r); ++i) {
        const QString name = QString::fromUtf8(PQgetvalue(r.r, i, 0));
        if (PQgetisnull(r.r, i, 1))
            tables.insert(name.toLower());
        else
            viewReads.insert(name.toLower(), QString::fromUtf8(PQgetvalue(r.r, i, 1)).toLower());
    }
    static const QRegularExpression word(u"\"((?:[^\"]|\"\")+)\"|([A-Za-z_][A-Za-z0-9_]*)"_s);
    QStringList pending;
    for (auto m = word.globalMatch(sql); m.hasNext();) {
        const auto w = m.next();
        pending << (w.captured(1).isEmpty() ? w.captured(2) : w.captured(1)).toLower();
    }
    QSet<QString> read, seen;
    while (!pending.isEmpty()) {
        const QString name = pending.takeLast();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        if (tables.contains(name) || viewReads.contains(name))
            read.insert(name);
        pending << viewReads.values(name);
    }
    QStringList out(read.begin(), read.end());
    out.sort();
    return out;
}

void PgBackend::updateStatistics() {
    execute(u"ANALYZE"_s);
}

void PgBackend::tableFilled(const QString& quotedTable) {
    execute(u"ANALYZE "_s + quotedTable);
}

bool PgBackend::tryWriterLock(const char* sql) {
    Result r(PQexec(m_conn, sql));
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK) {
        const BackendError e{errorText(m_conn, r.r), isBusy(r.r)};
        PQclear(PQexec(m_conn, "ROLLBACK"));
        throw e;
    }
    return std::strcmp(PQgetvalue(r.r, 0, 0), "t") == 0;
}

void PgBackend::begin() {
    // one writer at a time, as with the file: what a routine reads to allocate an id or a number
    // (max + 1) stays true until it commits; another workstation polls for the lock, saying how
    // long it has waited, and gives up past the limit
    m_rollback->ended();
    m_pipeline->ended();
    if (tryWriterLock("BEGIN; SELECT pg_try_advisory_xact_lock(736128)"))
        return;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        LockWait::report(int(waited.elapsed()));
        if (waited.elapsed() >= LockWait::limitMs()) {
            PQclear(PQexec(m_conn, "ROLLBACK"));
            LockWait::report(-1);
            throw BackendError{u"database is locked"_s, true};
        }
        QThread::msleep(100);
        if (tryWriterLock("SELECT pg_try_advisory_xact_lock(736128)"))
            break;
    }
    LockWait::report(-1);
}
void PgBackend::commit() {
    m_pipeline->settle(); // a write sent earlier that failed is thrown here; the caller rolls back
    if (m_rollback->doomed() || m_pipeline->failed()) {
        // a failure could not be taken back alone: the server already refuses the transaction
        PQclear(PQexec(m_conn, "ROLLBACK"));
        m_rollback->ended();
        m_pipeline->ended();
        throw BackendError{u"неудавшуюся команду не удалось отменить отдельно: вся работа отменена, "
                           u"повторите ее"_s,
                           false};
    }
    m_rollback->ended();
    run(u"COMMIT"_s);
}
void PgBackend::rollback() {
    m_pipeline->ended();
    m_rollback->ended();
    run(u"ROLLBACK"_s);
}
void PgBackend::savepoint(const QString& name) {
    m_pipeline->settle();
    m_rollback->levelChanges(true);
    run(u"SAVEPOINT "_s + name);
}
void PgBackend::release(const QString& name) {
    m_pipeline->settle();
    m_rollback->levelChanges(false);
    run(u"RELEASE SAVEPOINT "_s + name);
}
void PgBackend::rollbackTo(const QString& name) {
    // what the level sent is taken back with it (a failure among it still fails the commit)
    m_pipeline->drain();
    m_rollback->levelChanges(false);
    run(u"ROLLBACK TO SAVEPOINT "_s + name);
    run(u"RELEASE SAVEPOINT "_s + name);
}

void PgBackend::installJetFunctions() {
    {
        m_pipeline->settle();
        Result r(PQexec(m_conn, "SELECT jet_functions_version()"));
        if (PQresultStatus(r.r) == PGRES_TUPLES_OK && PQntuples(r.r) == 1 &&
            std::atoi(PQgetvalue(r.r, 0, 0)) >= PgFunctions::Version)
            return;
    }
    // one workstation at a time replaces them
    try {
        run(u"BEGIN; SELECT pg_advisory_xact_lock(736127); "_s + PgFunctions::installScript() +
            u"; COMMIT"_s);
    } catch (const BackendError&) {
        PQclear(PQexec(m_conn, "ROLLBACK"));
        throw;
    }
}
