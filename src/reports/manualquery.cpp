#include "reports/manualquery.h"

#include "context/login.h"
#include "db/dberror.h"
#include "db/jettokenizer.h"
#include "db/schema.h"
#include "db/sqltext.h"
#include "db/transaction.h"

using namespace Qt::StringLiterals;

bool mayWriteByQuery(int rightsLevel, int userId) {
    return rightsLevel == AdministratorLevel || userId == Login::NoUsersId;
}

namespace {

// The statement with every literal written as "…".
QString withoutLiterals(const QString& statement, const std::vector<JetToken>& tokens) {
    QString shown;
    qsizetype from = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].isLiteral())
            continue;
        // the literal reaches to the next token, its spaces left out
        qsizetype end = i + 1 < tokens.size() ? tokens[i + 1].pos : statement.size();
        while (end > tokens[i].pos && statement[end - 1].isSpace())
            --end;
        shown += QStringView(statement).mid(from, tokens[i].pos - from);
        shown += u'…';
        from = end;
    }
    shown += QStringView(statement).mid(from);
    return shown;
}

} // namespace

QString manualQueryJournalText(const QString& statement) {
    return u"Ручной запрос: "_s + withoutLiterals(statement, tokenizeJet(statement));
}

QString keptStatementText(const QString& statement) {
    const std::vector<JetToken> tokens = tokenizeJet(statement);
    for (const JetToken& t : tokens)
        if (t.isName() && t.text.compare(u"Users", Qt::CaseInsensitive) == 0)
            return withoutLiterals(statement, tokens);
    return statement;
}

ManualQueryResult runManualQuery(AppContext& app, const QString& text, int rightsLevel) {
    const std::vector<JetToken> tokens = tokenizeJet(text);
    // one statement: a closing ";" may stand, nothing after it
    QString statement = text;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].isSymbol(u";"))
            continue;
        if (i + 1 < tokens.size())
            throw DbError(u"Выполняется только один запрос: уберите текст после «;» "
                          u"и выполните его отдельно."_s);
        statement = text.left(tokens[i].pos);
    }
    statement = statement.trimmed();
    if (statement.isEmpty())
        throw DbError(u"Введите текст запроса."_s);

    const bool writer = mayWriteByQuery(rightsLevel, app.CurrentUserId);
    if (!writer) {
        const bool reads = !tokens.empty() && tokens[0].isWord(u"select");
        for (const JetToken& t : tokens)
            if (t.isWord(u"into") || !reads)
                throw DbError(u"Изменять данные ручным запросом может только администратор: "
                              u"выполните запрос SELECT без INTO."_s);
        // what the statement reads, however it names it (an alias, a view, a subquery)
        for (const QString& table : app.db().tablesRead(statement)) {
            if (table.compare(u"Users", Qt::CaseInsensitive) == 0)
                throw DbError(u"Таблица пользователей доступна только администратору."_s);
            if (table.compare(QStringView(StatementTable), Qt::CaseInsensitive) == 0)
                throw DbError(u"Тексты ручных запросов доступны только администратору."_s);
        }
    }

    Connection& db = app.db();
    ManualQueryResult out;
    if (!writer) {
        Connection::Result r = db.run(statement);
        out.hasRows = r.hasRows;
        out.rows = std::move(r.rows);
        return out;
    }
    Transaction tx(db);
    Connection::Result r = db.run(statement);
    if (!r.hasRows) {
        const qint64 line = app.journal().HistZap({}, manualQueryJournalText(statement), 0, 0);
        const QString table = QString::fromUtf16(StatementTable);
        Schema::makeOnFirstUse(db, table);
        db.execute(u"insert into %1 (IDZ, ZAPROS) values (%2, %3)"_s.arg(
            table, QString::number(line), SqlText::singleQuoted(keptStatementText(statement))));
    }
    tx.commit();
    out.hasRows = r.hasRows;
    out.rows = std::move(r.rows);
    out.changes = r.changes;
    return out;
}
