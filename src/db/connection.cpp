/*
 * Carries each Jet SQL statement to the engine: it is split into a shape and its literals,
 * translated, prepared once for the shape, and run with the literals converted to their columns'
 * types and bound. Text statements go through run() and a cache keyed by shape; statement
 * templates skip the text when they can and fall back to run() when they cannot. Both caches and
 * the catalog rest on the current schema, so a schema change made here drops them together.
 * Transactions nest by a depth counter, and engine failures leave as DbError through fail().
 */
#include "db/connection.h"

#include "db/columnwrite.h"
#include "db/dberror.h"
#include "db/jetconvert.h"
#include "db/jetshape.h"
#include "db/pgbackend.h"
#include "db/sqlitebackend.h"
#include "db/sqltext.h"

#include <QRegularExpression>
#include <atomic>
#include <cstdio>

namespace {

// Limits the cache of text statements and the cache of template forms separately. A cache that is
// full is emptied whole before the next insert, so no order of use has to be tracked; the
// statements still in use are simply prepared again.
constexpr int CacheLimit = 512;

// Turns a lifted token into the value to bind. An integer too large for 64 bits becomes a real:
// 9223372036854775807 stays an integer, while 9223372036854775808 is read as a double and loses
// its last digits. A token of another kind gives a default Value.
Value literalValue(const JetToken& t) {
    switch (t.kind) {
    case JetToken::Kind::String:
        return Value::text(t.text);
    case JetToken::Kind::Integer: {
        bool ok = false;
        const qint64 v = t.text.toLongLong(&ok);
        return ok ? Value::integer(v) : Value::real(t.text.toDouble());
    }
    case JetToken::Kind::Decimal:
        return Value::real(t.text.toDouble());
    case JetToken::Kind::Date:
        return Value::date(t.text);
    default:
        return {};
    }
}

// The engine's reason in Russian where it is one of the known ones; names quoted from the
// statement are cut to a readable excerpt.
QString russianReason(const QString& reason) {
    struct Rule {
        const char* pattern;
        const char* text;
    };
    // The first matching rule wins, and %n in the text stands for the n-th captured group. Groups
    // that serve only the match are skipped: "2nd ORDER BY term out of range - should be between 1
    // and 3" captures 2, nd and 3, and the text uses %1 and %3.
    static const Rule rules[] = {
        {"^no such table: (.*)$", "нет такой таблицы: %1"},
        {"^no such column: (.*)$", "нет такого столбца: %1"},
        {"^table (.*) already exists$", "таблица %1 уже существует"},
        {"^index (.*) already exists$", "индекс %1 уже существует"},
        {"^no such index: (.*)$", "нет такого индекса: %1"},
        {"^near \"(.*)\": syntax error$", "синтаксическая ошибка около «%1»"},
        {"^unrecognized token: \"(.*)\"$", "непонятный знак «%1»"},
        {"^incomplete input$", "запрос оборван"},
        {"^no such function: (.*)$", "нет такой функции: %1"},
        {"^wrong number of arguments to function (.*)$", "неверное число аргументов функции %1"},
        {"^too many arguments on function (.*)$", "слишком много аргументов функции %1"},
        {"^ambiguous column name: (.*)$", "неоднозначное имя столбца: %1"},
        {"^duplicate column name: (.*)$", "имя столбца повторяется: %1"},
        {"^database is locked$", "база данных занята другим рабочим местом; повторите позже"},
        {"^database table is locked$", "таблица занята другим запросом; повторите позже"},
        {"^attempt to write a readonly database$", "база данных открыта только для чтения"},
        {"^file is not a database$", "файл не является базой данных"},
        {"^file is encrypted or is not a database$", "файл не является базой данных"},
        {"^database disk image is malformed$",
         "файл базы данных повреждён; восстановите его из архивной копии"},
        {"^database or disk is full$",
         "на диске нет места для базы данных; освободите место и повторите"},
        {"^disk I/O error$", "ошибка чтения или записи диска"},
        {"^unable to open database file$", "не удалось открыть файл базы данных"},
        {"^out of memory$", "не хватает памяти для выполнения запроса"},
        {"^parser stack overflow$", "запрос слишком сложен: слишком глубокая вложенность"},
        {"^Expression tree is too large \\(maximum depth (\\d+)\\)$",
         "выражение слишком сложное: вложенность больше %1"},
        {"^string or blob too big$", "слишком длинный текст или значение"},
        {"^too many SQL variables$", "слишком много значений в одном запросе"},
        {"^too many terms in compound SELECT$", "слишком много частей UNION в одном запросе"},
        {"^too many columns (in result set|on .*)$", "слишком много столбцов"},
        {"^LIKE or GLOB pattern too complex$", "слишком длинный шаблон LIKE"},
        {"^integer overflow$", "переполнение целого числа"},
        {"^interrupted$", "запрос прерван"},
        {"^abort due to ROLLBACK$", "чтение прервано отменой изменений; повторите выборку"},
        {"^(.*) has (\\d+) columns but (\\d+) values were supplied$",
         "в таблице %1 столбцов %2, а значений %3"},
        {"^SELECTs to the left and right of (UNION|UNION ALL|INTERSECT|EXCEPT) do not have the "
         "same number of result columns$",
         "у частей %1 разное число столбцов"},
        {"^sub-select returns (\\d+) columns - expected 1$",
         "вложенный запрос возвращает столбцов: %1, а нужен один"},
        {"^(\\d+)(st|nd|rd|th) ORDER BY term out of range - should be between 1 and (\\d+)$",
         "номер столбца в ORDER BY (%1-й) вне пределов: столбцов %3"},
        {"^(\\d+)(st|nd|rd|th) (ORDER|GROUP) BY term does not match any column in the result set$",
         "%1-й член %3 BY не совпадает ни с одним столбцом результата"},
        {"^a GROUP BY clause is required before HAVING$", "перед HAVING нужен GROUP BY"},
        {"^misuse of aggregate: (.*)$", "неверное использование итоговой функции %1"},
        {"^misuse of aggregate function (.*)$", "неверное использование итоговой функции %1"},
        {"^aggregate functions are not allowed in the GROUP BY clause$",
         "итоговые функции нельзя использовать в GROUP BY"},
        {"^cannot start a transaction within a transaction$", "транзакция уже начата"},
        {"^cannot commit - no transaction is active$", "нет начатой транзакции"},
    };
    // Compiled once, at the first failure, in the order of the rules, because the loop below uses
    // one index for both lists. The dot also matches line breaks, so a name or fragment spread
    // over several lines is still captured.
    static const std::vector<QRegularExpression> compiled = [] {
        std::vector<QRegularExpression> out;
        for (const auto& r : rules)
            out.emplace_back(QString::fromUtf8(r.pattern),
                             QRegularExpression::DotMatchesEverythingOption);
        return out;
    }();
    for (size_t k = 0; k < compiled.size(); ++k) {
        const auto m = compiled[k].match(reason);
        if (m.hasMatch()) {
            // %n replaced in one pass, so a name holding "%1" stays as it is
            const QString text = QString::fromUtf8(rules[k].text);
            QString out;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == u'%' && i + 1 < text.size() && text[i + 1].isDigit()) {
                    const int n = text[++i].digitValue();
                    // A number beyond the last captured group puts nothing in its place. Each
                    // captured name is cut to 80 characters, so a long fragment of a statement
                    // does not fill the message.
                    if (n <= m.lastCapturedIndex())
                        out += SqlText::excerpt(m.captured(n), 80);
                    continue;
                }
                out += text[i];
            }
            return out;
        }
    }
    // A reason without a rule passes through untranslated. The conversion errors and refusals that
    // are already in Russian when they reach fail() also take this way out.
    return SqlText::excerpt(reason, 300);
}

} // namespace

// The catalog's loader calls this object's backend, and the translator is built from the backend's
// dialect and the catalog, so the backend has to be initialised before both. The call in the body
// gives the connection its first epoch.
Connection::Connection(std::unique_ptr<Backend> backend)
    : m_backend(std::move(backend)),
      m_catalog([this](const QString& t) { return m_backend->tableColumns(t); }),
      m_translator(m_backend->dialect(), m_catalog) {
    forgetTemplates();
}

// A template remembers a bare pointer to its prepared form together with the epoch in which it got
// it. Clearing the map destroys those forms, so the epoch must move in the same step: a template
// that remembers epoch 4 no longer matches a connection at 5 and looks its form up again instead
// of following a dead pointer. Numbering starts at 1.
void Connection::forgetTemplates() {
    // an epoch of the whole program, so a template never takes another connection's form
    static std::atomic<quint64> epochs{0};
    m_templates.clear();
    m_templateEpoch = ++epochs;
}

Connection::~Connection() {
    m_cache.clear(); // statements go before the backend closes
    m_templates.clear();
}

bool Connection::isServer(const QString& target) {
    return PgBackend::isUri(target);
}

std::unique_ptr<Connection> Connection::open(const QString& target, OpenMode mode) {
    return isServer(target) ? openServer(target, mode) : openSqlite(target, mode);
}

std::unique_ptr<Connection> Connection::openServer(const QString& uri, OpenMode mode) {
    // the address without a password, should one have been written into it
    QString shown = uri;
    shown.replace(QRegularExpression(QStringLiteral(":[^:@/]*@")), QStringLiteral("@"));
    // This always throws, so nothing after a call to it runs. What it throws is a DbError, which
    // the BackendError handler below does not catch, so a refusal raised inside the try block
    // keeps its own wording.
    auto refuse = [&shown](const QString& reason) {
        throw DbError(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(shown, reason),
                      {}, reason);
    };
    std::unique_ptr<Connection> connection;
    try {
        auto backend = std::make_unique<PgBackend>(uri);
        PgBackend* pg = backend.get();
        const bool empty = backend->tableNames().isEmpty();
        if (mode != OpenMode::Create && empty)
            refuse(QStringLiteral("это не база данных программы (в ней нет ни одной таблицы)"));
        // Installed only after the check for tables, so a database that is refused as empty has
        // had nothing added to it. With OpenMode::Create an empty database is accepted and gets
        // the functions too.
        pg->installJetFunctions();
        connection = std::make_unique<Connection>(std::move(backend));
    } catch (const BackendError& e) {
        refuse(russianReason(e.reason));
    }
    return connection;
}

std::unique_ptr<Connection> Connection::openSqlite(const QString& path, OpenMode mode) {
    auto refuse = [&path](const QString& reason) {
        throw DbError(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(path, reason), {},
                      reason);
    };
    std::unique_ptr<Connection> connection;
    // Stays true for OpenMode::Create, where a file without tables is expected; the other two
    // modes set it from the table list.
    bool programs = true;
    try {
        connection = std::make_unique<Connection>(std::make_unique<SqliteBackend>(
            path, mode == OpenMode::Create     ? SqliteBackend::OpenMode::Create
                  : mode == OpenMode::ReadOnly ? SqliteBackend::OpenMode::ReadOnly
                                               : SqliteBackend::OpenMode::Existing));
        // an existing file must already hold a database: an empty file (or one without any
        // table) is refused rather than turned into a database by the first statement
        if (mode != OpenMode::Create)
            programs = !connection->m_backend->tableNames().isEmpty();
    } catch (const BackendError& e) {
        refuse(russianReason(e.reason));
    }
    if (!programs)
        refuse(QStringLiteral("это не база данных программы (в файле нет ни одной таблицы)"));
    return connection;
}

// Never returns: callers that must give a result end their catch blocks with this call and have no
// return after it. The reason may be the engine's English or finished Russian text, since
// russianReason() lets unknown text through. The DbError carries the whole statement, while the
// message shows only an excerpt.
void Connection::fail(const QString& statement, const QString& reason, bool busy) {
    const QString r = russianReason(reason);
    const QString head = busy ? QStringLiteral("База данных занята другим рабочим местом")
                              : QStringLiteral("Ошибка выполнения запроса");
    throw DbError(QStringLiteral("%1: %2.\nЗапрос: %3").arg(head, r, SqlText::excerpt(statement)),
                  statement, r);
}

// Compares the literals found by the one-pass scan with those of the tokenizer, by number, order,
// kind and text. Parameter slots are numbered from the tokenizer's list, but a cached statement is
// later bound from the scan's list. If the scan saw one literal more, literal 1 of one list could
// be literal 2 of the other, and a value would go to the wrong column.
static bool sameLiterals(const std::vector<ShapeLiteral>& a, const std::vector<Value>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Value v = a[i].toValue();
        if (v.kind() != b[i].kind() || v.toText() != b[i].toText())
            return false;
    }
    return true;
}

namespace {

// TERVALA_STATEMENT_LOG=file appends every statement the program runs to that file, one per line
// (for support, and for the fuzz target's seeds).
FILE* statementLog() {
    // The variable is read and the file opened once, at the first statement, and the file then
    // stays open; setting the variable later has no effect. A file that cannot be opened gives a
    // null pointer, which simply turns logging off.
    static FILE* const log = [] {
        const QByteArray path = qgetenv("TERVALA_STATEMENT_LOG");
        return path.isEmpty() ? nullptr : std::fopen(path.constData(), "a");
    }();
    return log;
}

void logStatement(const QString& statement) {
    FILE* const log = statementLog();
    if (!log)
        return;
    // Line breaks become spaces to keep one statement to a line, even inside a quoted text, so
    // such a logged statement can differ from the one that ran. The flush after each line keeps
    // the last statements in the file if the program ends abruptly.
    QString line = statement;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), log);
    std::fputc('\n', log);
    std::fflush(log);
}

} // namespace

// Opens a statement for reading in portions. It is prepared for this reader alone and never enters
// the shape cache, because it stays half read between calls while other statements, perhaps of the
// same shape, run on the connection. Schema changes, SELECT … INTO and writes are refused before
// anything is executed.
std::unique_ptr<Connection::RowReader> Connection::openReader(const QString& statement) {
    logStatement(statement);
    std::unique_ptr<RowReader> reader(new RowReader(*this, statement));
    try {
        std::vector<Value> literals;
        const Translation tr = translate(statement, &literals);
        if (tr.kind != Translation::Kind::Statement)
            fail(statement, QStringLiteral("запрос не возвращает строк"));
        reader->m_prepared = m_backend->prepare(tr.sql);
        if (!reader->m_prepared->returnsRows())
            fail(statement, QStringLiteral("запрос не возвращает строк"));
        bindParams(*reader->m_prepared, tr.params, literals, statement);
    } catch (const BackendError& e) {
        fail(statement, e.reason, e.busy);
    }
    return reader;
}

// Once the rows have ended or a read has failed, m_done makes every further call return false
// without touching the statement. That matters because the statement is gone after the end. The
// reader refers to its connection for reporting errors, so the connection must outlive it.
bool Connection::RowReader::read(ResultSet& rows, int maxRows) {
    if (m_done)
        return false;
    try {
        m_done = !m_prepared->readRows(rows, maxRows);
    } catch (const BackendError& e) {
        m_done = true;
        m_db.fail(m_statement, e.reason, e.busy);
    } catch (const std::bad_alloc&) {
        m_done = true;
        m_db.fail(m_statement, QStringLiteral("out of memory"));
    }
    if (m_done)
        m_prepared.reset(); // the read lock goes with it
    return !m_done;
}

// The caller's result is filled in place. A statement that returns no rows never touches it, so
// rows left from an earlier use are cleared here; the column list stays as it was.
void Connection::queryInto(const QString& statement, ResultSet& rows) {
    const Result r = run(statement, true, &rows);
    if (!r.hasRows)
        rows.clearRows();
}

// Collects the lifted literals in token order, which is the numbering ParamSlot::literalIndex
// refers to. With both literals lifted, A=5 AND B='x' gives 5 as number 0 and x as number 1. A
// token whose lifted entry is negative stays in the SQL text and gets no value.
Translation Connection::translate(const QString& statement, std::vector<Value>* literals) {
    const std::vector<JetToken> tokens = tokenizeJet(statement);
    const std::vector<int> lifted = liftedLiterals(tokens);
    for (size_t i = 0; i < tokens.size(); ++i)
        if (lifted[i] >= 0)
            literals->push_back(literalValue(tokens[i]));
    return m_translator.translate(statement, tokens, lifted);
}

Connection::Result Connection::run(const QString& statement, bool readRows, ResultSet* into) {
    logStatement(statement);
    // whatever fails below leaves as the engine's own error, never as the backend's
    try {
        return runUnguarded(statement, readRows, into);
    } catch (const BackendError& e) {
        fail(statement, e.reason, e.busy);
    } catch (const std::bad_alloc&) {
        fail(statement, QStringLiteral("out of memory"));
    }
}

// Runs one statement, from the cache when its shape is known. Two statements that differ only in
// lifted literals, such as ID=5 and ID=7, share one prepared statement and differ in what is
// bound. The scan result is kept in m_shape and overwritten by the next run, so it is used up
// before this method returns.
Connection::Result Connection::runUnguarded(const QString& statement, bool readRows,
                                            ResultSet* into) {
    // the usual way: one pass finds the shape, and its prepared statement is reused
    const bool shaped = scanStatementShape(statement, m_shape);
    Prepared* prepared = nullptr;
    if (shaped) {
        const auto it = m_cache.constFind(m_shape.key);
        if (it != m_cache.constEnd())
            prepared = it->get();
    }

    // Owns a newly prepared statement for the length of this run. A shape that is not put into the
    // cache has no other owner, and the plain pointer used below would otherwise outlive its
    // statement.
    std::shared_ptr<Prepared> fresh;
    std::vector<Value> tokenLiterals;
    if (!prepared) {
        // a new shape: tokenize, translate and prepare it
        const Translation tr = translate(statement, &tokenLiterals);
        // Schema changes and SELECT … INTO are never cached: both change the schema, which empties
        // the cache, and each has its own sequence of steps.
        if (tr.kind == Translation::Kind::Schema)
            return runSchema(statement, tr);
        if (tr.kind == Translation::Kind::SelectInto)
            return runSelectInto(statement, tr, tokenLiterals);
        fresh = std::make_shared<Prepared>();
        try {
            fresh->statement = m_backend->prepare(tr.sql);
        } catch (const BackendError& e) {
            fail(statement, e.reason, e.busy);
        }
        fresh->params = tr.params;
        // kept only when the one-pass shape saw the same literals as the tokenizer
        if (shaped && sameLiterals(m_shape.literals, tokenLiterals)) {
            // Emptied before the insert, so that the new statement survives. Nothing else is using
            // the old entries here, since a cached statement is looked up and run within one call.
            if (m_cache.size() >= CacheLimit)
                m_cache.clear();
            m_cache.insert(m_shape.key, fresh);
        }
        prepared = fresh.get();
        bindParams(*prepared->statement, prepared->params, tokenLiterals, statement);
    } else {
        // A cached statement still holds the values of its previous run, so every slot is bound
        // again from the literals just scanned.
        bindShapeParams(*prepared->statement, prepared->params, m_shape.literals, statement);
    }
    try {
        return step(*prepared->statement, readRows, into);
    } catch (const BackendError& e) {
        fail(statement, e.reason, e.busy);
    }
}

// Asks the statement itself whether it returns rows. Without readRows it gets no place to put them
// and stops at the first row, which is enough for a probe. When the caller gives a result set, the
// rows go there and the rows in the returned Result stay empty.
Connection::Result Connection::step(BackendStatement& statement, bool readRows, ResultSet* into) {
    Result result;
    result.hasRows = statement.returnsRows();
    ResultSet* rows = into ? into : &result.rows;
    statement.run(result.hasRows && readRows ? rows : nullptr, &result.changes);
    return result;
}

// A target of unknown type takes the value as it is; otherwise the value is converted to the
// column's type first. When this returns false nothing has been bound and the error text is set.
// The text can also be set when it returns true, after an unreadable date was bound unchanged, so
// callers must test the result and not the text.
bool Connection::bindValue(BackendStatement& stmt, const ParamSlot& p, const Value& v,
                           QString* error) {
    if (p.target.type == JetType::Unknown) {
        stmt.bind(p.number, v);
        return true;
    }
    const auto converted = valueForColumn(v, p.target, p.column, error);
    if (!converted) {
        if (!p.dateIfReadable)
            return false;
        stmt.bind(p.number, v); // not a date: compared as the text it is
        return true;
    }
    stmt.bind(p.number, *converted);
    return true;
}

void Connection::bindConverted(BackendStatement& stmt, const ParamSlot& p, const Value& v,
                               const QString& statement) {
    QString error;
    if (!bindValue(stmt, p, v, &error))
        fail(statement, error);
}

void Connection::bindParams(BackendStatement& stmt, const std::vector<ParamSlot>& params,
                            const std::vector<Value>& literals, const QString& statement) {
    for (const ParamSlot& p : params)
        bindConverted(stmt, p, literals[size_t(p.literalIndex)], statement);
}

void Connection::bindShapeParams(BackendStatement& stmt, const std::vector<ParamSlot>& params,
                                 const std::vector<ShapeLiteral>& literals,
                                 const QString& statement) {
    QString error;
    for (const ParamSlot& p : params)
        if (!bindLiteral(stmt, p, literals[size_t(p.literalIndex)], &error))
            fail(statement, error);
}

// Binds a literal by the shortest way that needs no conversion error; whatever does not fit goes
// to bindValue(), which converts or explains. A text of 12 characters for a column of length 10
// leaves the switch and is judged by valueForColumn(), while length 0 sets no limit here. An
// integer goes straight into a Long column only within 32 bits: 2147483647 does, 2147483648 takes
// the slower way.
bool Connection::bindLiteral(BackendStatement& stmt, const ParamSlot& p, const ShapeLiteral& lit,
                             QString* error) {
    using LK = ShapeLiteral::Kind;
    // the common cases straight from the statement's text, without copies
    if (lit.kind == LK::Text) {
        const QStringView text = lit.text();
        switch (p.target.type) {
        case JetType::Unknown:
            stmt.bindText(p.number, text);
            return true;
        case JetType::Text:
            if (p.target.length == 0 || text.size() <= p.target.length) {
                stmt.bindText(p.number, text);
                return true;
            }
            break;
        case JetType::Float:
            if (const auto d = JetConvert::parseNumber(text)) {
                stmt.bindReal(p.number, *d);
                return true;
            }
            break;
        default:
            break;
        }
    } else if (lit.kind == LK::Integer &&
               (p.target.type == JetType::Unknown || p.target.type == JetType::Float ||
                (p.target.type == JetType::Long && lit.integer >= INT32_MIN &&
                 lit.integer <= INT32_MAX))) {
        // A whole number for a Float column is bound as a real, so that the engine is given the
        // column's own type.
        if (p.target.type == JetType::Float)
            stmt.bindReal(p.number, double(lit.integer));
        else
            stmt.bindInteger(p.number, lit.integer);
        return true;
    }
    return bindValue(stmt, p, lit.toValue(), error);
}

void Connection::queryInto(const StatementTemplate& t, std::span<const TemplateValue> values,
                           ResultSet& rows) {
    const Result r = runTemplate(t, values, true, &rows);
    if (!r.hasRows)
        rows.clearRows();
}

// Runs a template by binding its values directly, or through its full text when direct binding is
// impossible. Direct binding needs a bindable template, enough values and no statement log,
// because the log has to receive the finished text. With sent, a write is handed over and its
// count may arrive only at settle(), so the variable behind it must live until then.
Connection::Result Connection::runTemplate(const StatementTemplate& t,
                                           std::span<const TemplateValue> values, bool readRows,
                                           ResultSet* into, qint64* sent) {
    TemplatePrepared* p = nullptr;
    std::shared_ptr<TemplatePrepared> fresh; // a form the connection does not keep lives for the run
    if (t.m_bindable && qsizetype(values.size()) >= t.m_values && !statementLog()) {
        // Equal epochs prove that the remembered pointer still belongs to a living form of this
        // connection. Otherwise the form is looked up or built, and fresh keeps it alive even if
        // it is not stored.
        if (t.m_preparedEpoch == m_templateEpoch) {
            p = t.m_prepared;
        } else {
            fresh = preparedTemplate(t);
            p = fresh.get();
        }
    }
    // The way through the text finishes the statement before returning, so the count of changes is
    // known and stored at once, without waiting for settle().
    const auto throughText = [&] {
        Result r = run(t.text(values), readRows, into);
        if (sent)
            *sent = r.changes;
        return r;
    };
    // A form without a statement is a remembered answer: this template cannot be bound directly,
    // and nothing more is tried until the forms are forgotten.
    if (!p || !p->statement)
        return throughText();

    BackendStatement& stmt = *p->statement;
    try {
        QString error;
        for (size_t k = 0; k < p->params.size(); ++k) {
            const ParamSlot& slot = p->params[k];
            const int hole = p->slotHole[k];
            // A negative hole number marks a literal written in the template itself. Its value was
            // converted when the form was built and is the same at every run.
            if (hole < 0) {
                stmt.bind(slot.number, p->slotValue[k]);
                continue;
            }
            const StatementTemplate::Hole& h = t.m_holes[size_t(hole)];
            const TemplateValue& v = values[size_t(h.value)];
            ShapeLiteral& lit = m_holeLiteral;
            if (h.quote.isNull()) {
                // a number standing alone is a literal only while it has no sign
                if (v.kind() != TemplateValue::Kind::Integer || v.integer() < 0)
                    return throughText();
                // The lower bound needs no test, since negative numbers have already left through
                // the text. A larger number, such as 3000000000 for a Long column, goes on to
                // bindLiteral() and gets the same treatment as in a text statement. Leaving
                // halfway through the loop does no harm, because each run binds all slots anew.
                if (slot.target.type == JetType::Long && v.integer() <= INT32_MAX) {
                    stmt.bindInteger(slot.number, v.integer());
                    continue;
                }
                lit.kind = ShapeLiteral::Kind::Integer;
                lit.integer = v.integer();
            } else if (v.kind() == TemplateValue::Kind::Money &&
                       slot.target.type == JetType::Float) {
                // the number its currency text reads as, without the text
                stmt.bindReal(slot.number, v.money().toDouble());
                continue;
            } else {
                lit.kind = ShapeLiteral::Kind::Text;
                if (v.kind() == TemplateValue::Kind::Text ||
                    v.kind() == TemplateValue::Kind::Date) {
                    lit.view = v.text();
                } else {
                    // Kept in a member because the literal only views the text: a local string
                    // would be destroyed at the end of this block, before bindLiteral() reads it.
                    m_holeText = v.toText();
                    lit.view = m_holeText;
                }
            }
            if (!bindLiteral(stmt, slot, lit, &error))
                fail(t.text(values), error);
        }
        if (sent) {
            stmt.send(sent);
            // Counts only the runs that were bound directly and accepted without an exception;
            // those that went through the text are not included.
            ++m_boundTemplateRuns;
            return {};
        }
        const Result result = step(stmt, readRows, into);
        ++m_boundTemplateRuns;
        return result;
    } catch (const BackendError& e) {
        fail(t.text(values), e.reason, e.busy);
    } catch (const std::bad_alloc&) {
        fail(t.text(values), QStringLiteral("out of memory"));
    }
}

// Finds or builds the form of a template: its prepared statement and, for each slot, either the
// hole that fills it or a fixed value. The result is never null, but its statement is when the
// template has to run through its text. Templates with the same text share one form.
std::shared_ptr<TemplatePrepared> Connection::preparedTemplate(const StatementTemplate& t) {
    // the template finds its kept form at once on its next runs
    const auto remember = [this, &t](const std::shared_ptr<TemplatePrepared>& kept) {
        t.m_prepared = kept.get();
        t.m_preparedEpoch = m_templateEpoch;
        return kept;
    };
    if (const auto it = m_templates.constFind(t.m_text); it != m_templates.constEnd())
        return remember(*it);
    auto p = std::make_shared<TemplatePrepared>();
    // kept until the schema changes, also when the template runs through its text
    const auto keep = [this, &t, &p, &remember] {
        // Forgets through forgetTemplates() and not by clearing the map alone, since templates
        // hold pointers into it. The epoch moves here, before remember() copies it, so this
        // template is stored with the new number.
        if (m_templates.size() >= CacheLimit)
            forgetTemplates();
        m_templates.insert(t.m_text, p);
        return remember(p);
    };
    // the pattern with a stand-in literal in every hole; where each hole's literal starts
    QString probe;
    std::vector<qsizetype> literalStart;
    qsizetype copied = 0;
    for (const StatementTemplate::Hole& h : t.m_holes) {
        probe += QStringView(t.m_text).mid(copied, h.start - copied);
        literalStart.push_back(h.quote.isNull() ? probe.size() : probe.size() - 1);
        probe += u'0';
        copied = h.start + h.length;
    }
    probe += QStringView(t.m_text).mid(copied);

    Translation tr;
    std::vector<JetToken> tokens;
    std::vector<int> lifted;
    try {
        tokens = tokenizeJet(probe);
        lifted = liftedLiterals(tokens);
        tr = m_translator.translate(probe, tokens, lifted);
    } catch (const DbError&) {
        return keep(); // the text says what is wrong, run by run
    }
    // Schema changes and SELECT … INTO need the separate routines that run() chooses, so their
    // templates are kept as running through the text.
    if (tr.kind != Translation::Kind::Statement)
        return keep();
    // which lifted literal is which hole
    std::vector<int> holeOfLiteral;
    std::vector<Value> literals;
    size_t matched = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (lifted[i] < 0)
            continue;
        // A hole and a literal belong together only when they start at the same position. For a
        // hole further inside a quoted text no literal matches, the count falls short, and the
        // template goes through its text.
        int hole = -1;
        for (size_t k = 0; k < literalStart.size(); ++k)
            if (literalStart[k] == tokens[i].pos)
                hole = int(k);
        matched += hole >= 0;
        holeOfLiteral.push_back(hole);
        // A hole gets an empty value as a placeholder, so that this list and holeOfLiteral stay in
        // step and both can be indexed by a slot's literalIndex.
        literals.push_back(hole >= 0 ? Value() : literalValue(tokens[i]));
    }
    if (matched != t.m_holes.size())
        return keep(); // a hole where no literal is bound (an ORDER BY position, …)
    std::vector<ParamSlot> params = tr.params;
    std::vector<int> slotHole;
    std::vector<Value> slotValue;
    for (const ParamSlot& slot : params) {
        const int hole = holeOfLiteral[size_t(slot.literalIndex)];
        slotHole.push_back(hole);
        Value fixed;
        // Fixed literals follow the same rules as bindValue(), but once for all runs: an unknown
        // target takes them unchanged, and an unreadable date is kept as text where the slot
        // allows it.
        if (hole < 0) {
            const Value& literal = literals[size_t(slot.literalIndex)];
            QString error;
            const auto converted = slot.target.type == JetType::Unknown
                                       ? std::optional<Value>(literal)
                                       : valueForColumn(literal, slot.target, slot.column, &error);
            if (!converted && !slot.dateIfReadable)
                return keep(); // fails at every run: the text says so
            fixed = converted ? *converted : literal;
        }
        slotValue.push_back(fixed);
    }
    try {
        p->statement = m_backend->prepare(tr.sql);
    } catch (const BackendError&) {
        return p; // not kept: the text reports it, and a later run tries again
    }
    // Filled in only after the statement has been prepared. A form with a statement therefore
    // always has its three lists, of equal length, which runTemplate() relies on when it walks
    // them with one index.
    p->params = std::move(params);
    p->slotHole = std::move(slotHole);
    p->slotValue = std::move(slotValue);
    return keep();
}

// What was learnt of the schema is dropped after a failure too, and before fail() throws, so that
// no cached statement or column type from before the attempt is used afterwards.
Connection::Result Connection::runSchema(const QString& statement, const Translation& tr) {
    try {
        m_backend->execute(tr.sql);
    } catch (const BackendError& e) {
        schemaChanged();
        fail(statement, e.reason, e.busy);
    }
    schemaChanged();
    return {};
}

// Creates and fills the table inside a transaction, or a savepoint when one is already open, so a
// failure at any step leaves no empty or half-filled table. The SELECT runs twice: once for its
// columns and first row, then within INSERT … SELECT, so the full result never passes through the
// program's memory.
Connection::Result Connection::runSelectInto(const QString& statement, const Translation& tr,
                                             const std::vector<Value>& literals) {
    // The new table gets the Jet types of the selected columns: the declared type of a column,
    // else what the expression tells (Cdbl → float, …), else the first row's value.
    Result result;
    const SqlDialect& d = m_backend->dialect();
    beginTransaction();
    try {
        std::unique_ptr<BackendStatement> select;
        ResultSet rows;
        try {
            select = m_backend->prepare(tr.sql);
            bindParams(*select, tr.params, literals, statement);
            // the columns and the first row tell the types; the rest is copied by the engine
            select->readRows(rows, 1);
            // The first read is closed before the table is created, so that no unfinished SELECT
            // is open while the schema changes.
            select.reset();
        } catch (const BackendError& e) {
            fail(statement, e.reason, e.busy);
        }
        QStringList defs, names;
        for (int c = 0; c < rows.columns.size(); ++c) {
            JetColumnType type = rows.types[size_t(c)];
            // The translator's list may be shorter than the row of columns, hence the test of its
            // size; a column beyond its end is judged by the first row.
            if (type.type == JetType::Unknown && size_t(c) < tr.inferredTypes.size())
                type = tr.inferredTypes[size_t(c)];
            if (type.type == JetType::Unknown && rows.rowCount > 0) {
                // Used for expressions that nothing else gave a type. A first value of 12 makes
                // the column Long, 1.5 makes it Float, and a Null makes it Text of 255, even if
                // later rows hold numbers. With no rows at all, the check after the switch also
                // chooses Text of 255.
                switch (rows.at(0, c).kind()) {
                case Value::Kind::Integer:
                case Value::Kind::Bool:
                    type = {JetType::Long, 0};
                    break;
                case Value::Kind::Real:
                    type = {JetType::Float, 0};
                    break;
                case Value::Kind::Date:
                    type = {JetType::Date, 0};
                    break;
                default:
                    type = {JetType::Text, 255};
                }
            }
            if (type.type == JetType::Unknown)
                type = {JetType::Text, 255};
            defs << d.definedName(rows.columns[c]) + u' ' + d.columnType(type, rows.columns[c]);
            names << d.quoteName(rows.columns[c]);
        }
        try {
            m_backend->execute(QStringLiteral("CREATE TABLE ") + d.definedName(tr.intoTable) +
                               QStringLiteral(" (") + defs.join(QStringLiteral(", ")) + u')');
            schemaChanged();
            if (rows.rowCount > 0) {
                auto copy =
                    m_backend->prepare(QStringLiteral("INSERT INTO ") + d.quoteName(tr.intoTable) +
                                       QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                                       QStringLiteral(") ") + tr.sql);
                // The copying statement contains the same SELECT and so has the same parameters,
                // but it is a separate prepared statement and must be given the values again.
                bindParams(*copy, tr.params, literals, statement);
                copy->run(nullptr, &result.changes);
                m_backend->tableFilled(d.quoteName(tr.intoTable));
            }
        } catch (const BackendError& e) {
            fail(statement, e.reason, e.busy);
        }
        commitTransaction(statement);
    } catch (...) {
        // Also reached when the commit fails. commitTransaction() lowers the depth only after
        // success, so this rollback still has a level to close and the depth returns to what it
        // was on entry.
        rollbackTransaction();
        schemaChanged();
        throw;
    }
    return result;
}

// These four belong together: column types, the backend's own knowledge, prepared statements and
// template forms all describe the same schema. Leaving one out would let a statement run with
// conversions meant for the old columns.
void Connection::forgetSchema() {
    m_catalog.invalidate();
    m_backend->schemaChanged();
    m_cache.clear();
    forgetTemplates();
}

// Inside a transaction the change is also noted, because a rollback undoes it and what has been
// learnt since then becomes wrong as well.
void Connection::schemaChanged() {
    forgetSchema();
    if (m_depth > 0)
        m_schemaChangedInTransaction = true;
}

void Connection::clearStatementCache() {
    forgetSchema();
    m_shape = StatementShape();
}

// Here and in the methods below, the first argument of fail() is only a label that stands in the
// message where the statement would be; it is not what the engine ran.
void Connection::updateStatistics() {
    try {
        m_backend->updateStatistics();
    } catch (const BackendError& e) {
        fail(QStringLiteral("ANALYZE"), e.reason, e.busy);
    }
}

QStringList Connection::codeObjects() {
    try {
        return m_backend->codeObjects();
    } catch (const BackendError& e) {
        fail(QStringLiteral("objects"), e.reason, e.busy);
    }
}

// The statement is translated but neither bound nor run. The literals are collected only because
// translate() requires a place for them.
QStringList Connection::tablesRead(const QString& statement) {
    std::vector<Value> literals;
    const Translation tr = translate(statement, &literals);
    try {
        return m_backend->tablesRead(tr.sql);
    } catch (const BackendError& e) {
        fail(statement, e.reason, e.busy);
    }
}

QStringList Connection::tableNames() {
    try {
        return m_backend->tableNames();
    } catch (const BackendError& e) {
        fail(QStringLiteral("tables"), e.reason, e.busy);
    }
}

QStringList Connection::indexNames() {
    try {
        return m_backend->indexNames();
    } catch (const BackendError& e) {
        fail(QStringLiteral("indexes"), e.reason, e.busy);
    }
}

// The outermost level is a real transaction and the inner ones are savepoints named after the
// current depth: three calls in a row give BEGIN, level1 and level2, and leave the depth at 3. The
// depth rises only when the engine has agreed, so a failed begin needs no rollback.
void Connection::beginTransaction() {
    try {
        if (m_depth == 0)
            m_backend->begin();
        else
            m_backend->savepoint(QStringLiteral("level%1").arg(m_depth));
    } catch (const BackendError& e) {
        fail(QStringLiteral("BEGIN"), e.reason, e.busy);
    }
    ++m_depth;
}

// Closes the innermost level, and does nothing when none is open. From depth 3 it releases level2,
// from depth 2 level1, and from depth 1 it commits. A failure leaves the depth unchanged, so the
// caller still has to roll back.
void Connection::commitTransaction(const QString& statement) {
    if (m_depth == 0)
        return;
    try {
        if (m_depth == 1)
            m_backend->commit();
        else
            m_backend->release(QStringLiteral("level%1").arg(m_depth - 1));
    } catch (const BackendError& e) {
        fail(statement.isEmpty() ? QStringLiteral("COMMIT") : statement, e.reason, e.busy);
    }
    // Only the outermost commit clears the note of a schema change, since an outer rollback can
    // still undo what an inner level committed. The depth is already 0 when the callbacks run, so
    // a transaction they open is a real one and not a savepoint.
    if (--m_depth == 0) {
        m_schemaChangedInTransaction = false;
        transactionEnded(true);
    }
}

// Waits for the answers to writes handed over with send. A failure may belong to any of them, so
// the message carries a general label in place of a statement.
void Connection::settle() {
    try {
        m_backend->settle();
    } catch (const BackendError& e) {
        fail(QStringLiteral("(записи, отправленные раньше)"), e.reason, e.busy);
    }
}

// The function is called once, with true after the outermost commit or false after the outermost
// rollback; the end of an inner level does not call it. If no transaction is open, it waits for
// the end of the next one.
void Connection::whenTransactionEnds(std::function<void(bool)> then) {
    m_whenEnds.push_back(std::move(then));
}

void Connection::transactionEnded(bool committed) {
    std::vector<std::function<void(bool)>> callbacks;
    callbacks.swap(m_whenEnds); // a callback may open a transaction of its own
    for (const auto& f : callbacks)
        f(committed);
}

void Connection::rollbackTransaction() {
    if (m_depth == 0)
        return;
    // Lowered before the engine is asked, unlike in a commit: the level counts as closed even when
    // the engine reports an error, so the counter cannot stay stuck. From depth 2 this leads to
    // level1, the name given when that level was opened.
    --m_depth;
    try {
        if (m_depth == 0)
            m_backend->rollback();
        else
            m_backend->rollbackTo(QStringLiteral("level%1").arg(m_depth));
    } catch (const BackendError&) {
        // the engine already rolled back (for example after a failed COMMIT)
    }
    // a schema change rolled back with the rest: what the catalog learnt of it is wrong now
    if (m_schemaChangedInTransaction)
        forgetSchema();
    // After an inner rollback the note of a schema change stays set, because the outer levels may
    // have changed the schema too. The callbacks learn of the failure only when the whole
    // transaction has ended.
    if (m_depth == 0) {
        m_schemaChangedInTransaction = false;
        transactionEnded(false);
    }
}
