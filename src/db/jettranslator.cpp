/*
 * Rewrites a tokenized Jet statement as SQL for the engine a SqlDialect describes. translate()
 * checks the statement, finds the texts compared with date columns, and hands over to the function
 * for the statement's form. Those functions cut the token list into index ranges; Emitter turns
 * each range into text, splitting it at operator words and commas, then at &, and parsing
 * arithmetic only where a Jet operator needs it. Literals numbered beforehand by liftedLiterals
 * come out as parameters, and the slots describing them gather in the Emitter until translate()
 * moves them into the result.
 */
#include "db/jettranslator.h"

#include "db/dberror.h"
#include "db/sqltext.h"

#include <QHash>
#include <QSet>

namespace {

using K = JetToken::Kind;

// Lower-case words that end a run of & operands: in "a & b and c" the chain is a & b.
// statementTables and derivedTableAlias also use the set to tell an alias from a keyword, so a
// word added here stops being accepted as a bare alias. Look up lower-case text only.
const QSet<QString>& chainBoundaryWords() {
    static const QSet<QString> words = {
        QStringLiteral("and"),  QStringLiteral("or"),       QStringLiteral("not"),
        QStringLiteral("xor"),  QStringLiteral("between"),  QStringLiteral("like"),
        QStringLiteral("in"),   QStringLiteral("is"),       QStringLiteral("select"),
        QStringLiteral("from"), QStringLiteral("where"),    QStringLiteral("as"),
        QStringLiteral("on"),   QStringLiteral("into"),     QStringLiteral("values"),
        QStringLiteral("set"),  QStringLiteral("group"),    QStringLiteral("order"),
        QStringLiteral("by"),   QStringLiteral("having"),   QStringLiteral("union"),
        QStringLiteral("all"),  QStringLiteral("distinct"), QStringLiteral("distinctrow"),
        QStringLiteral("top"),  QStringLiteral("join"),     QStringLiteral("inner"),
        QStringLiteral("left"), QStringLiteral("right"),    QStringLiteral("outer"),
        QStringLiteral("then"), QStringLiteral("else"),     QStringLiteral("when"),
        QStringLiteral("case"), QStringLiteral("end"),      QStringLiteral("asc"),
        QStringLiteral("desc"), QStringLiteral("escape")};
    return words;
}

// Only bare words count, so a column written [from] does not end a list. Besides ending a select
// list or an ORDER BY list, these words are never taken for a table alias.
bool isClauseWord(const JetToken& t) {
    return t.isWord(u"from") || t.isWord(u"where") || t.isWord(u"group") || t.isWord(u"order") ||
           t.isWord(u"having") || t.isWord(u"union") || t.isWord(u"into");
}

bool isAsciiWord(const QString& w) {
    for (QChar c : w)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Emits one statement and is then spent: skip, params and dateCompared hold that statement's
// state. It keeps references to the statement, the tokens and the lifted numbers, so all of them
// must outlive it. Positions are token indexes, and a pair (b, e) covers b up to but not including
// e.
class Emitter {
public:
    Emitter(const SqlDialect& d, Catalog& c, const QString& stmt, const std::vector<JetToken>& t,
            const std::vector<int>& lifted)
        : dialect(d), catalog(c), statement(stmt), toks(t), lift(lifted), skip(t.size(), false),
          schema(isSchemaVerb(statementVerb(t))) {}

    const SqlDialect& dialect;
    Catalog& catalog;
    const QString& statement;
    const std::vector<JetToken>& toks;
    const std::vector<int>& lift;
    // Tokens that plain() passes over because other text already stands for them: TOP and its
    // number, written as LIMIT, and a LIKE merged with the NOT before it.
    std::vector<bool> skip;
    const bool schema; // schema statements keep their literals as they stand
    // In the order the literals were emitted, which can differ from their numbers; a slot is
    // identified by its number, not by its place.
    std::vector<ParamSlot> params;
    QSet<int> paramsEmitted;

    int size() const { return int(toks.size()); }

    [[noreturn]] void fail(const QString& reason) const {
        throw DbError(QStringLiteral("Ошибка в тексте запроса: %1. Запрос: %2")
                          .arg(reason, SqlText::excerpt(statement)),
                      statement, reason);
    }

    // open must be the index of a "(". The search stays below end, so a group that closes only
    // beyond the current range fails instead of leaking out of it. Callers jump to the returned
    // index, which is how nested commas, keywords and operators stay invisible to the outer level.
    int matchParen(int open, int end) const {
        int depth = 0;
        for (int i = open; i < end; ++i) {
            if (toks[i].isSymbol(u"("))
                ++depth;
            else if (toks[i].isSymbol(u")") && --depth == 0)
                return i;
        }
        fail(QStringLiteral("не закрыта скобка"));
    }

    // Depth-0 positions in [b, e) where pred holds.
    template <class Pred> std::vector<int> topLevel(int b, int e, Pred pred) const {
        std::vector<int> out;
        for (int i = b; i < e; ++i) {
            if (toks[i].isSymbol(u"(")) {
                i = matchParen(i, e);
                continue;
            }
            if (pred(toks[i]))
                out.push_back(i);
        }
        return out;
    }

    // Text literals compared with a date column (by token): Jet compares them as dates when
    // they read as dates, so "D > '01.01.1990'" does not compare the stored text.
    QHash<int, QString> dateCompared;

    // Must run before anything is emitted, since literal() consults dateCompared. It first gathers
    // texts standing next to a comparison, each paired with the token where the column should be,
    // and then checks that column in the catalog. For "D between '01.01.1990' and '01.02.1990'"
    // the tokens are 0 to 4 and the pairs are (2, 0) and (4, 0).
    void findDateComparisons() {
        auto isComparison = [](const JetToken& t) {
            return t.isSymbol(u"=") || t.isSymbol(u"<>") || t.isSymbol(u"<") || t.isSymbol(u">") ||
                   t.isSymbol(u"<=") || t.isSymbol(u">=");
        };
        std::vector<std::pair<int, int>> candidates; // literal, the column's last token
        const int n = size();
        for (int i = 0; i < n; ++i) {
            if (toks[i].kind != K::String || lift[i] < 0)
                continue;
            if (i >= 2 && (isComparison(toks[i - 1]) || toks[i - 1].isWord(u"between")))
                candidates.emplace_back(i, i - 2);
            else if (i >= 4 && toks[i - 1].isWord(u"and") && toks[i - 2].isLiteral() &&
                     toks[i - 3].isWord(u"between"))
                candidates.emplace_back(i, i - 4);
            else if (i + 2 < n && isComparison(toks[i + 1])) {
                // The column follows the operator here, so its qualifiers are walked over: in 'x'
                // = T.D last moves from T to D.
                int last = i + 2;
                while (last + 2 < n &&
                       (toks[last + 1].isSymbol(u".") || toks[last + 1].isSymbol(u"!")) &&
                       toks[last + 2].isName())
                    last += 2;
                candidates.emplace_back(i, last);
            }
        }
        if (candidates.empty())
            return;
        const QStringList tables = statementTables();
        for (auto [literal, last] : candidates) {
            if (!toks[last].isName() || (last + 1 < n && toks[last + 1].isSymbol(u"(")))
                continue;
            const QString column = toks[last].text;
            QString qualifier;
            if (last >= 2 && (toks[last - 1].isSymbol(u".") || toks[last - 1].isSymbol(u"!")) &&
                toks[last - 2].isName())
                qualifier = toks[last - 2].text;
            // The column must be a date in every table of the statement that has it. When one
            // table holds it as a date and another as text, the comparison stays a text
            // comparison. A qualifier that is not one of the tables, such as an alias, does not
            // narrow the search.
            bool date = false, other = false;
            for (const QString& table : tables) {
                if (!qualifier.isEmpty() && tables.contains(qualifier, Qt::CaseInsensitive) &&
                    table.compare(qualifier, Qt::CaseInsensitive) != 0)
                    continue; // qualified by a table of the statement: only that one
                if (const auto type = catalog.columnType(table, column))
                    (type->type == JetType::Date ? date : other) = true;
            }
            if (date && !other)
                dateCompared.insert(literal, column);
        }
    }

    // The tables a statement reads or changes: names after FROM, JOIN, a comma of a FROM list,
    // UPDATE and INTO, that are tables of the database.
    QStringList statementTables() {
        // Sub-selects are not told apart: the scan is flat and returns the tables of all levels
        // together. Names are remembered in lower case so that each is looked up once, and no new
        // list is started after 64 different names, which bounds the catalog calls for a long
        // statement.
        QStringList out;
        QSet<QString> looked;
        const int n = size();
        for (int i = 0; i + 1 < n && looked.size() < 64; ++i) {
            const JetToken& t = toks[i];
            const bool fromList = t.isWord(u"from");
            if (!fromList && !t.isWord(u"join") && !t.isWord(u"update") && !t.isWord(u"into"))
                continue;
            for (int j = i + 1; j < n && toks[j].isName();) {
                const QString key = toks[j].text.toLower();
                if (!looked.contains(key)) {
                    looked.insert(key);
                    if (catalog.columns(toks[j].text))
                        out << toks[j].text;
                }
                // Steps over the table name and its alias, with or without AS. Only a FROM list
                // goes on after a comma: in "from A x, B" both A and B are found, while JOIN,
                // UPDATE and INTO give one name each.
                ++j;
                if (j < n && toks[j].isWord(u"as"))
                    ++j;
                if (j < n && toks[j].kind == K::Word && !isClauseWord(toks[j]) &&
                    !chainBoundaryWords().contains(toks[j].text.toLower()))
                    ++j; // the alias
                if (!fromList || j >= n || !toks[j].isSymbol(u","))
                    break;
                ++j;
            }
        }
        return out;
    }

    QString param(int tokenIndex, JetColumnType target = {}, const QString& column = {},
                  bool number_ = false) {
        // Requires a lifted token. Numbers start at 1, so the literal with index 0 becomes
        // parameter 1. A literal emitted twice still has one slot, and the target and column given
        // the first time stand.
        const int literal = lift[tokenIndex];
        const int number = literal + 1;
        if (!paramsEmitted.contains(number)) {
            paramsEmitted.insert(number);
            params.push_back({number, literal, target, column});
        }
        return number_ ? dialect.numberParameter(number) : dialect.parameter(number);
    }

    // A number literal the engine cannot type from its neighbours: one with a decimal part, a
    // whole number after a unary minus, or one in arithmetic with another literal.
    bool untypedNumber(int i) const {
        if (toks[i].kind == K::Decimal)
            return true;
        if (toks[i].kind != K::Integer)
            return false;
        const int n = size();
        // arithmetic between two literals ("7 Mod 3", "1 + 2")
        if (i >= 2 && isArithmetic(toks[i - 1]) && toks[i - 2].isLiteral())
            return true;
        if (i + 2 < n && isArithmetic(toks[i + 1]) && toks[i + 2].isLiteral())
            return true;
        if (i == 0 || !toks[i - 1].isSymbol(u"-"))
            return false;
        if (i == 1)
            return true;
        // Decides whether the minus is unary. It is after an opening parenthesis, an operator or a
        // word such as WHERE, as in "= -5"; after a closing parenthesis or a column name, as in "a
        // - 5", it subtracts and the number needs no special form.
        const JetToken& before = toks[i - 2];
        return before.kind == K::Symbol ? !before.isSymbol(u")")
                                        : before.kind == K::Word && isOperatorWord(before);
    }
    static bool isArithmetic(const JetToken& t) {
        return t.isSymbol(u"+") || t.isSymbol(u"-") || t.isSymbol(u"*") || t.isSymbol(u"/") ||
               t.isSymbol(u"\\") || t.isSymbol(u"^") || t.isWord(u"mod");
    }
    static bool isOperatorWord(const JetToken& t) {
        static const QSet<QString> words = {
            QStringLiteral("select"), QStringLiteral("where"), QStringLiteral("and"),
            QStringLiteral("or"),     QStringLiteral("not"),   QStringLiteral("then"),
            QStringLiteral("else"),   QStringLiteral("when"),  QStringLiteral("between"),
            QStringLiteral("values"), QStringLiteral("set"),   QStringLiteral("having"),
            QStringLiteral("on"),     QStringLiteral("mod"),   QStringLiteral("like"),
            QStringLiteral("in"),     QStringLiteral("by"),    QStringLiteral("is")};
        return words.contains(t.text.toLower());
    }

    // Lifted literals become parameters and the rest are written out. Text gets the dialect's
    // comparison suffix in both forms, except where it is compared with a date column or names a
    // column itself.
    QString literal(int i) {
        const JetToken& t = toks[i];
        const bool lifted = lift[i] >= 0;
        switch (t.kind) {
        case K::String: {
            // a quoted text that stays in the text outside a schema statement names a column:
            // "AS 'ХВС'" names it with its quotes, as Jet does, and "ORDER BY 'ХВС'" sorts by it
            if (!lifted && !schema)
                return dialect.quoteName(u'\'' + t.text + u'\'');
            if (lifted) {
                if (const auto it = dateCompared.constFind(i); it != dateCompared.constEnd()) {
                    const QString p = param(i, {JetType::Date, 0}, *it);
                    for (ParamSlot& slot : params)
                        if (slot.literalIndex == lift[i])
                            slot.dateIfReadable = true;
                    return p;
                }
            }
            const QString v = lifted ? param(i) : SqlText::singleQuoted(t.text);
            return v + dialect.textCompareSuffix();
        }
        case K::Date:
            return lifted ? param(i) : SqlText::singleQuoted(t.text);
        default:
            return lifted ? param(i, {}, {}, untypedNumber(i)) : t.text;
        }
    }

    // e limits the look-ahead: a following parenthesis or LIKE counts only inside the range.
    // Function names are tried first, so a word directly before "(" is mapped as a function before
    // it can be taken for a keyword or a name. An empty answer from the dialect means no mapping,
    // and the later rules apply.
    QString token(int i, int e) {
        const JetToken& t = toks[i];
        switch (t.kind) {
        case K::BracketName:
        case K::QuotedName:
            return dialect.quoteName(t.text);
        case K::String:
        case K::Integer:
        case K::Decimal:
        case K::Date:
            return literal(i);
        case K::Symbol:
            if (t.text == u"&")
                return QStringLiteral("||");
            if (t.text == u"!")
                return QStringLiteral(".");
            if (t.text == u"/")
                return dialect.divisionOperator(); // Jet divides integers without truncating
            return t.text;
        case K::Word:
            break;
        }
        const QString lower = t.text.toLower();
        if (i + 1 < e && toks[i + 1].isSymbol(u"(")) {
            const QString f = dialect.function(lower);
            if (!f.isEmpty())
                return f;
        }
        // Jet's True is -1, not 1, so arithmetic on it and comparisons with numbers depend on the
        // sign.
        if (lower == u"true")
            return QStringLiteral("-1");
        if (lower == u"false")
            return QStringLiteral("0");
        if (lower == u"mod")
            return QStringLiteral("%");
        if (lower == u"distinctrow")
            return QStringLiteral("DISTINCT");
        // NOT and LIKE in the same range become one operator; the LIKE is marked in skip so that
        // plain() does not write it again. An empty operator leaves both words as they stand.
        if (lower == u"like" || (lower == u"not" && i + 1 < e && toks[i + 1].isWord(u"like"))) {
            const QString op = dialect.likeOperator(lower == u"not");
            if (!op.isEmpty()) {
                if (lower == u"not")
                    skip[i + 1] = true;
                return op;
            }
        }
        // One character at 0x80 or above, as in a Cyrillic name, is enough to have a bare word
        // quoted as a name.
        if (!isAsciiWord(t.text))
            return dialect.quoteName(t.text);
        return dialect.word(t.text);
    }

    // Pieces are separated by one space except around points, after "(" and before ")" or a comma,
    // so the tokens T, point and A come out as T.A. Empty pieces add nothing, which covers
    // optional parts such as an absent ORDER BY.
    static void join(QString& out, const QString& piece) {
        if (piece.isEmpty())
            return;
        if (!out.isEmpty() && !out.endsWith(u'(') && !piece.startsWith(u')') &&
            !piece.startsWith(u',') && !out.endsWith(u'.') && !piece.startsWith(u'.'))
            out += u' ';
        out += piece;
    }

    // Tokens of [b, e) one by one; parenthesised groups recurse through range().
    QString plain(int b, int e) {
        QString out;
        for (int i = b; i < e; ++i) {
            if (skip[i])
                continue;
            // The inside goes to range(), not plain(), because a group may hold a sub-select with
            // its own TOP, a UNION or a & chain. The loop then continues after the closing
            // parenthesis.
            if (toks[i].isSymbol(u"(")) {
                const int close = matchParen(i, e);
                join(out, u'(' + range(i + 1, close) + u')');
                const QString alias = derivedTableAlias(i, close);
                if (!alias.isEmpty())
                    join(out, QStringLiteral("AS ") + dialect.quoteName(alias));
                i = close;
                continue;
            }
            // Sum of amounts exact to the currency's four decimals (Sum(DISTINCT …) as it is)
            if (toks[i].isWord(u"sum") && i + 1 < e && toks[i + 1].isSymbol(u"(")) {
                const int close = matchParen(i + 1, e);
                if (close > i + 2 && !toks[i + 2].isWord(u"distinct")) {
                    join(out, dialect.sum(range(i + 2, close)));
                    i = close;
                    continue;
                }
            }
            if (dialect.conditionalForIif() && toks[i].isWord(u"iif") && i + 1 < e &&
                toks[i + 1].isSymbol(u"(")) {
                const int close = matchParen(i + 1, e);
                const auto args = splitCommas(i + 2, close);
                // Only a call with exactly three arguments is rewritten; others go out as an
                // ordinary function call. C++ does not fix the order in which the three range()
                // calls run, which changes at most the order of params, since parameter numbers
                // come from lift.
                if (args.size() == 3) {
                    join(out, dialect.iif(range(args[0].first, args[0].second),
                                          range(args[1].first, args[1].second),
                                          range(args[2].first, args[2].second)));
                    i = close;
                    continue;
                }
            }
            join(out, token(i, e));
        }
        return out;
    }

    // Jet lets a statement name the columns of a sub-select in FROM that has no alias of its own
    // by the table they came from ("select * from (select Client.IDC …) where client.idc …").
    // Such a sub-select gets that name as its alias when the statement uses exactly one
    // qualifier that names nothing else at its level.
    QString derivedTableAlias(int open, int close) const {
        const int n = size();
        if (open == 0 || open + 1 >= close || !toks[open + 1].isWord(u"select"))
            return {};
        const JetToken& before = toks[open - 1];
        if (!before.isWord(u"from") && !before.isWord(u"join") && !before.isSymbol(u","))
            return {};
        if (close + 1 < n &&
            (toks[close + 1].isWord(u"as") || toks[close + 1].kind == K::BracketName ||
             (toks[close + 1].kind == K::Word && !isClauseWord(toks[close + 1]) &&
              !chainBoundaryWords().contains(toks[close + 1].text.toLower()))))
            return {}; // it has an alias
        // Reads on after the sub-select until the level around it closes, which is when depth
        // turns negative. A word followed by a point and a name is a qualifier; other words at
        // this level are plain names. In the example above, qualifiers is {client} and names holds
        // where, so client becomes the alias. Had a table Client been listed beside the
        // sub-select, the name would count as taken.
        QSet<QString> qualifiers, names;
        int depth = 0;
        for (int i = close + 1; i < n && depth >= 0; ++i) {
            const JetToken& t = toks[i];
            if (t.isSymbol(u"(")) {
                ++depth;
            } else if (t.isSymbol(u")")) {
                --depth;
            } else if (depth == 0 && (t.kind == K::Word || t.kind == K::BracketName)) {
                if (i + 2 < n && toks[i + 1].isSymbol(u".") &&
                    (toks[i + 2].kind == K::Word || toks[i + 2].kind == K::BracketName)) {
                    qualifiers.insert(t.text.toLower());
                    i += 2;
                } else {
                    names.insert(t.text.toLower());
                }
            }
        }
        // an engine that wants every sub-select in FROM named gets a name nothing else uses
        const QString unnamed =
            dialect.derivedTablesNeedAlias() ? QStringLiteral("Запрос%1").arg(open) : QString();
        // The generated name contains the token index of the opening parenthesis, so two
        // sub-selects of one statement get different names; in "select * from (" that index is 3.
        if (qualifiers.size() != 1 || names.contains(*qualifiers.begin()))
            return unnamed;
        for (int i = close + 1; i < n; ++i)
            if ((toks[i].kind == K::Word || toks[i].kind == K::BracketName) &&
                toks[i].text.toLower() == *qualifiers.begin())
                return toks[i].text;
        return unnamed;
    }

    // Symbols that compare or separate end a chain, as do the words of the set. The arithmetic
    // signs do not, so they bind tighter than &: "a & b + c" has the operands a and b + c.
    bool isChainBoundary(int i, int e) const {
        const JetToken& t = toks[i];
        // Left( and Right( are functions, not joins
        if ((t.isWord(u"left") || t.isWord(u"right")) && i + 1 < e && toks[i + 1].isSymbol(u"("))
            return false;
        if (t.kind == K::Symbol)
            return t.text == u"," || t.text == u"=" || t.text == u"<>" || t.text == u"<" ||
                   t.text == u">" || t.text == u"<=" || t.text == u">=" || t.text == u"!=" ||
                   t.text == u";";
        return t.kind == K::Word && chainBoundaryWords().contains(t.text.toLower());
    }

    // An expression range: TOP becomes LIMIT, & chains become the dialect's concatenation.
    QString range(int b, int e) {
        // A UNION at this level is handled first, because each member must find its own TOP;
        // unionOf calls back here for the single members.
        if (const auto unions =
                topLevel(b, e, [](const JetToken& t) { return t.isWord(u"union"); });
            !unions.empty())
            return unionOf(b, e, unions, false);
        // LIMIT belongs at the end of the SELECT, after any ORDER BY, so it is held back until the
        // whole range is written: for "select top 5 A from T order by A" it follows the sorted
        // column. TOP and its number must be in skip before the loop below reaches them.
        QString limit;
        for (int i = b; i < e; ++i) {
            if (toks[i].isSymbol(u"(")) {
                i = matchParen(i, e);
                continue;
            }
            if (!toks[i].isWord(u"select"))
                continue;
            int j = i + 1;
            if (j < e && (toks[j].isWord(u"distinct") || toks[j].isWord(u"all") ||
                          toks[j].isWord(u"distinctrow")))
                ++j;
            if (j + 1 < e && toks[j].isWord(u"top") && (toks[j + 1].kind == K::Integer)) {
                skip[j] = skip[j + 1] = true;
                limit = QStringLiteral(" LIMIT ") + literal(j + 1);
                if (j + 2 < e && toks[j + 2].isWord(u"percent"))
                    fail(QStringLiteral("TOP … PERCENT не поддерживается"));
            }
        }
        QString out;
        int segStart = b;
        // Writes the tokens since the last boundary. Without a & they form a single operand; "a &
        // b & c" gives the dialect three operands at once.
        auto flush = [&](int segEnd) {
            if (segStart >= segEnd)
                return;
            const auto amps =
                topLevel(segStart, segEnd, [](const JetToken& t) { return t.isSymbol(u"&"); });
            if (amps.empty()) {
                join(out, operand(segStart, segEnd));
            } else {
                QStringList operands;
                int from = segStart;
                for (int a : amps) {
                    operands << operand(from, a);
                    from = a + 1;
                }
                operands << operand(from, segEnd);
                join(out, dialect.concat(operands));
            }
        };
        // Jet sorts Null before every value; an engine that does otherwise is told so per item
        bool ordering = false;
        // Adds the NULL ordering to an item that has no ASC or DESC. Items with one are finished
        // in the loop below, which moves segStart past the keyword, so the comparison with
        // segStart keeps them from getting it twice.
        auto endItem = [&](int end) {
            if (!ordering || end <= segStart)
                return;
            const QString nulls = dialect.nullsOrder(toks[end - 1].isWord(u"desc"));
            if (!nulls.isEmpty())
                join(out, nulls);
        };
        for (int i = b; i < e; ++i) {
            if (toks[i].isSymbol(u"(")) {
                i = matchParen(i, e);
                continue;
            }
            if (isChainBoundary(i, e)) {
                const int end = i;
                flush(i);
                // In "order by A desc, B" this writes DESC with its NULL ordering; the comma then
                // finds nothing left to finish, and B is completed at the end of the range.
                if (ordering && (toks[i].isWord(u"asc") || toks[i].isWord(u"desc"))) {
                    join(out, plain(i, i + 1));
                    const QString nulls = dialect.nullsOrder(toks[i].isWord(u"desc"));
                    if (!nulls.isEmpty())
                        join(out, nulls);
                    segStart = i + 1;
                    continue;
                }
                endItem(end);
                // A comma keeps the ORDER BY list going; another boundary ends it unless it is the
                // BY that follows ORDER, so GROUP BY lists are left alone.
                if (!toks[i].isSymbol(u","))
                    ordering = toks[i].isWord(u"by") && i > b && toks[i - 1].isWord(u"order");
                join(out, plain(i, i + 1));
                segStart = i + 1;
            }
        }
        flush(e);
        endItem(e);
        return out + limit;
    }

    // The members of a UNION: each member keeps its own TOP (Jet limits that member, not the
    // whole), and an ORDER BY after the last member sorts the whole. outer: the first member is
    // the statement's own SELECT, whose unnamed columns get Jet's names.
    QString unionOf(int b, int e, const std::vector<int>& unions, bool outer) {
        int tail = e;
        const int lastFrom = unions.back() + 1;
        for (int o : topLevel(lastFrom, e, [](const JetToken& t) { return t.isWord(u"order"); })) {
            tail = o;
            break;
        }
        QString out;
        int from = b;
        bool unionAll = false;
        for (size_t k = 0; k <= unions.size(); ++k) {
            const int to = k < unions.size() ? unions[k] : tail;
            if (from >= to)
                fail(QStringLiteral("пустая часть UNION"));
            QString member = outer && k == 0 ? topSelect(from, to, -1, -1) : range(from, to);
            // A LIMIT written directly before UNION would not belong to one member alone, so a
            // member with TOP is wrapped in a SELECT of its own. The generated alias uses the
            // member's first token index, which differs for each member.
            if (hasTop(from, to))
                member = QStringLiteral("SELECT * FROM (") + member + u')' +
                         (dialect.derivedTablesNeedAlias()
                              ? QStringLiteral(" AS ") +
                                    dialect.quoteName(QStringLiteral("Часть%1").arg(from))
                              : QString());
            join(out, member);
            if (k < unions.size()) {
                join(out, QStringLiteral("UNION"));
                from = unions[k] + 1;
                if (from < e && toks[from].isWord(u"all")) {
                    join(out, QStringLiteral("ALL"));
                    unionAll = true;
                    ++from;
                }
            }
        }
        // An ORDER BY in the statement wins. Otherwise the dialect may ask for an explicit one for
        // the outer UNION, and a single ALL anywhere between the members turns that off.
        if (tail < e)
            join(out, range(tail, e));
        else if (outer && dialect.unionNeedsOrder() && !unionAll)
            join(out, unionOrder(b, unions.front()));
        return out;
    }

    // ORDER BY every column of the first member, left to right; empty when a member's list
    // holds a star (its width is unknown here).
    QString unionOrder(int b, int e) const {
        // Sorts by position, so the columns need no names: a first member with two columns gives
        // ORDER BY 1, 2, each followed by the dialect's NULL ordering if it has one.
        const auto [first, listEnd] = selectList(b, e);
        const auto items = splitCommas(first, listEnd);
        QStringList order;
        for (auto [ib, ie] : items) {
            if (ie > ib && toks[ie - 1].isSymbol(u"*"))
                return {};
            const QString nulls = dialect.nullsOrder(false);
            order << QString::number(order.size() + 1) +
                         (nulls.isEmpty() ? QString() : QStringLiteral(" ") + nulls);
        }
        return order.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + order.join(u", ");
    }

    // Must recognise the same TOP forms as range() and topSelect(), so that the members given a
    // LIMIT are the ones wrapped.
    bool hasTop(int b, int e) const {
        if (b >= e || !toks[b].isWord(u"select"))
            return false;
        int i = b + 1;
        if (i < e && (toks[i].isWord(u"distinct") || toks[i].isWord(u"all") ||
                      toks[i].isWord(u"distinctrow")))
            ++i;
        return i + 1 < e && toks[i].isWord(u"top") && toks[i + 1].kind == K::Integer;
    }

    // --- arithmetic with Jet's own operators and precedence ---

    // One operand of a & chain. Arithmetic with \, ^ or Mod is parsed, so that those operators
    // keep Jet's meaning and precedence (^, unary minus, * and /, \, Mod, + and -); anything
    // else goes out token by token.
    QString operand(int b, int e) {
        // Only this level counts: a Mod inside parentheses is found when range() is called for the
        // group.
        const bool jetOnly = !topLevel(b, e, [](const JetToken& t) {
                                  return t.isSymbol(u"\\") || t.isSymbol(u"^") || t.isWord(u"mod");
                              }).empty();
        if (!jetOnly)
            return plain(b, e);
        int p = b;
        QString out = additive(p, e);
        // The parser stops at the first token it cannot continue with; anything left over is an
        // error rather than silently dropped text.
        if (p != e)
            fail(QStringLiteral("не удалось разобрать выражение около «%1»")
                     .arg(SqlText::excerpt(toks[p].text, 40)));
        return out;
    }

    // Lowest rank of the parser: additive calls modulo, then integerQuotient, product, signedPower
    // and primary, each advancing p past what it used. Pairs are put in parentheses because the
    // target engine may rank the operators differently. "a Mod b * c" becomes (a % (b * c)): for
    // 9, 4 and 2 that is 9 % 8 = 1, while working from left to right gives 2.
    QString additive(int& p, int e) {
        QString left = modulo(p, e);
        while (p < e && (toks[p].isSymbol(u"+") || toks[p].isSymbol(u"-"))) {
            const QString op = toks[p++].text;
            left = u'(' + left + u' ' + op + u' ' + modulo(p, e) + u')';
        }
        return left;
    }

    QString modulo(int& p, int e) {
        QString left = integerQuotient(p, e);
        while (p < e && toks[p].isWord(u"mod")) {
            ++p;
            left = u'(' + left + QStringLiteral(" % ") + integerQuotient(p, e) + u')';
        }
        return left;
    }

    QString integerQuotient(int& p, int e) {
        QString left = product(p, e);
        while (p < e && toks[p].isSymbol(u"\\")) {
            ++p;
            left = dialect.integerDivision(left, product(p, e));
        }
        return left;
    }

    // * and / share a rank and group to the left. The division sign comes from the dialect, as in
    // token(), so a / b is written with the same operator inside and outside this parser.
    QString product(int& p, int e) {
        QString left = signedPower(p, e);
        while (p < e && (toks[p].isSymbol(u"*") || toks[p].isSymbol(u"/"))) {
            const bool divide = toks[p++].text == u"/";
            const QString right = signedPower(p, e);
            left = u'(' + left + u' ' +
                   (divide ? dialect.divisionOperator() : QStringLiteral("*")) + u' ' + right +
                   u')';
        }
        return left;
    }

    // unary signs bind looser than ^ (-2^2 is -4), so they apply to the whole power
    QString signedPower(int& p, int e) {
        bool negative = false;
        while (p < e && (toks[p].isSymbol(u"-") || toks[p].isSymbol(u"+")))
            negative ^= toks[p++].text == u"-";
        QString base = primary(p, e);
        while (p < e && toks[p].isSymbol(u"^")) {
            ++p;
            // An exponent takes its own sign, so 2 ^ -1 is accepted. The loop groups powers to the
            // left: 2 ^ 3 ^ 2 is power(power(2, 3), 2) = 64, not 512.
            bool negativeExponent = false;
            while (p < e && (toks[p].isSymbol(u"-") || toks[p].isSymbol(u"+")))
                negativeExponent ^= toks[p++].text == u"-";
            QString exponent = primary(p, e);
            if (negativeExponent)
                exponent = QStringLiteral("(-") + exponent + u')';
            base = dialect.power(base, exponent);
        }
        return negative ? QStringLiteral("(-") + base + u')' : base;
    }

    QString primary(int& p, int e) {
        if (p >= e)
            fail(QStringLiteral("в выражении не хватает операнда"));
        if (toks[p].isSymbol(u"(")) {
            const int close = matchParen(p, e);
            // Back to range(), so a sub-select or a & chain may stand as an operand.
            const QString inner = range(p + 1, close);
            p = close + 1;
            return u'(' + inner + u')';
        }
        if (toks[p].kind == K::Word && p + 1 < e && toks[p + 1].isSymbol(u"(")) {
            const int close = matchParen(p + 1, e);
            const QString call = token(p, e) + u'(' + range(p + 2, close) + u')';
            p = close + 1;
            return call;
        }
        if (toks[p].isLiteral())
            return token(p++, e);
        if (toks[p].isName()) {
            // a name, qualified with . or !
            const int from = p++;
            while (p + 1 < e && (toks[p].isSymbol(u".") || toks[p].isSymbol(u"!")) &&
                   toks[p + 1].isName())
                p += 2;
            return plain(from, p);
        }
        fail(QStringLiteral("в выражении неожиданный знак «%1»")
                 .arg(SqlText::excerpt(toks[p].text, 40)));
    }

    // --- helpers for the statement forms ---

    // A name token (word or bracketed), possibly qualified: returns the last part and its end.
    QString nameAt(int i, int e, int* next) const {
        // Qualifiers are dropped: for T.Amount the result is Amount, and next is set behind it.
        // That lets UPDATE accept both A and T.A as the column to set. Only a point joins the
        // parts here, not !.
        if (i >= e || !toks[i].isName())
            fail(QStringLiteral("ожидалось имя"));
        QString name = toks[i].text;
        int j = i + 1;
        while (j + 1 < e && toks[j].isSymbol(u".") && toks[j + 1].isName()) {
            name = toks[j + 1].text;
            j += 2;
        }
        *next = j;
        return name;
    }

    JetColumnType columnType(const QString& table, const QString& column) {
        return catalog.columnType(table, column).value_or(JetColumnType{});
    }

    QString converted(int b, int e, JetColumnType type, const QString& column) {
        // A single lifted literal needs no conversion in the SQL: its parameter slot names the
        // column and type. Something like -5 is two tokens and takes the other path, where the
        // dialect wraps the expression.
        if (e - b == 1 && toks[b].isLiteral() && lift[b] >= 0)
            return param(b, type, column);
        const QString expr = range(b, e);
        if (type.type == JetType::Unknown)
            return expr;
        return dialect.convertForColumn(expr, type, column);
    }

    std::vector<std::pair<int, int>> splitCommas(int b, int e) const {
        // The result is never empty: a range without commas is one item, and an empty range gives
        // one empty pair. Commas inside parentheses do not split, so "a, f(b, c)" has two items.
        std::vector<std::pair<int, int>> items;
        int from = b;
        for (int c : topLevel(b, e, [](const JetToken& t) { return t.isSymbol(u","); })) {
            items.emplace_back(from, c);
            from = c + 1;
        }
        items.emplace_back(from, e);
        return items;
    }

    // The select list of the SELECT at b: [first, end) of its items.
    std::pair<int, int> selectList(int b, int e) const {
        // Skips DISTINCT or its relatives and a TOP with its number. The list ends at the first
        // clause word outside parentheses, INTO included, which is how translateSelect finds
        // SELECT … INTO; without one it runs to e.
        int i = b + 1;
        if (i < e && (toks[i].isWord(u"distinct") || toks[i].isWord(u"all") ||
                      toks[i].isWord(u"distinctrow")))
            ++i;
        if (i + 1 < e && toks[i].isWord(u"top"))
            i += 2;
        int end = e;
        for (int c : topLevel(i, e, [](const JetToken& t) { return isClauseWord(t); })) {
            end = c;
            break;
        }
        return {i, end};
    }

    bool hasAlias(int b, int e) const {
        return !topLevel(b, e, [](const JetToken& t) { return t.isWord(u"as"); }).empty();
    }

    bool isPlainColumn(int b, int e) const {
        // These items bring their own name or, for a star, several, so topSelect gives them no
        // Expr name. The accepted forms are A, *, T.A and T.*.
        if (e - b == 1)
            return toks[b].isName() || toks[b].isSymbol(u"*");
        if (e - b == 3 && toks[b].isName() && toks[b + 1].isSymbol(u".") &&
            (toks[b + 2].isName() || toks[b + 2].isSymbol(u"*")))
            return true;
        return false;
    }

    // The outer SELECT: TOP becomes LIMIT, unaliased expressions get Jet's names Expr1000, …
    QString topSelect(int b, int e, int intoAt, int intoEnd) {
        int i = b + 1;
        QString out = QStringLiteral("SELECT");
        if (i < e && (toks[i].isWord(u"distinct") || toks[i].isWord(u"all") ||
                      toks[i].isWord(u"distinctrow"))) {
            join(out, token(i, e));
            ++i;
        }
        QString limit;
        if (i + 1 < e && toks[i].isWord(u"top") && toks[i + 1].kind == K::Integer) {
            limit = QStringLiteral(" LIMIT ") + literal(i + 1);
            i += 2;
        }
        const auto [first, listEnd] = selectList(b, e);
        // The counter moves only for items that need a name: "a + 1, b, c * 2" gives Expr1000, b
        // and Expr1001.
        int counter = 1000;
        QStringList items;
        for (auto [b, ie] : splitCommas(first, listEnd)) {
            QString item = range(b, ie);
            if (b < ie && !isPlainColumn(b, ie) && !hasAlias(b, ie))
                item +=
                    QStringLiteral(" AS ") + dialect.word(QStringLiteral("Expr%1").arg(counter++));
            items << item;
        }
        join(out, items.join(QStringLiteral(", ")));
        // For SELECT … INTO the output resumes behind the new table's name, which leaves INTO out
        // of the text; otherwise it resumes at the end of the list.
        const int restFrom = intoAt >= 0 ? intoEnd : listEnd;
        if (restFrom < e)
            join(out, range(restFrom, e));
        return out + limit;
    }

    // Derives a result column's type for SELECT … INTO from the form of its expression alone. A
    // bare column name is not looked up and gives the default value, as does an expression no rule
    // covers.
    JetColumnType inferType(int b, int e) const {
        // strip the alias
        const auto as = topLevel(b, e, [](const JetToken& t) { return t.isWord(u"as"); });
        if (!as.empty())
            e = as.front();
        if (b >= e)
            return {};
        if (e - b == 1) {
            switch (toks[b].kind) {
            case K::String:
                return {JetType::Text, 255};
            case K::Integer:
                return {JetType::Long, 0};
            case K::Decimal:
                return {JetType::Float, 0};
            case K::Date:
                return {JetType::Date, 0};
            default:
                return {};
            }
        }
        // The call must span the whole item: Len(a) is Long, but in Len(a) + 1 the parenthesis
        // closes before the end and no type is given. Reading b + 1 is within the range because
        // one-token items returned above.
        if (toks[b].kind == K::Word && toks[b + 1].isSymbol(u"(") &&
            matchParen(b + 1, e) == e - 1) {
            const QString f = toks[b].text.toLower();
            static const QSet<QString> floats = {QStringLiteral("cdbl"), QStringLiteral("csng"),
                                                 QStringLiteral("ccur"), QStringLiteral("val"),
                                                 QStringLiteral("avg"),  QStringLiteral("round")};
            static const QSet<QString> longs = {QStringLiteral("clng"),  QStringLiteral("cint"),
                                                QStringLiteral("count"), QStringLiteral("len"),
                                                QStringLiteral("instr"), QStringLiteral("year"),
                                                QStringLiteral("month"), QStringLiteral("day"),
                                                QStringLiteral("int"),   QStringLiteral("fix")};
            static const QSet<QString> texts = {QStringLiteral("cstr"),  QStringLiteral("format"),
                                                QStringLiteral("left"),  QStringLiteral("right"),
                                                QStringLiteral("mid"),   QStringLiteral("trim"),
                                                QStringLiteral("ltrim"), QStringLiteral("rtrim"),
                                                QStringLiteral("ucase"), QStringLiteral("lcase")};
            static const QSet<QString> dates = {QStringLiteral("cdate"), QStringLiteral("now"),
                                                QStringLiteral("date")};
            if (floats.contains(f))
                return {JetType::Float, 0};
            if (longs.contains(f))
                return {JetType::Long, 0};
            if (texts.contains(f))
                return {JetType::Text, 255};
            if (dates.contains(f))
                return {JetType::Date, 0};
            // These functions return the type of an argument, so the search recurses: Sum(CDbl(x))
            // is Float, and IIf takes the type of its second argument. args has at least one entry
            // even for empty parentheses.
            const auto args = splitCommas(b + 2, e - 1);
            if (f == u"iif" && args.size() == 3)
                return inferType(args[1].first, args[1].second);
            if (f == u"sum" || f == u"max" || f == u"min" || f == u"nz" || f == u"first" ||
                f == u"last" || f == u"abs")
                return inferType(args[0].first, args[0].second);
        }
        return {};
    }
};

// Serves CREATE TABLE and ALTER TABLE … ADD. Each definition is a column name, a Jet type word
// mapped to one of five JetType values, and whatever constraints follow, copied behind it. An
// unknown type word is an error.
QString translateColumnDefs(Emitter& em, int b, int e) {
    // "(name type[(n)] [constraints], …)"
    QStringList defs;
    for (auto [ib, ie] : em.splitCommas(b, e)) {
        if (ib >= ie)
            em.fail(QStringLiteral("пустое описание столбца"));
        const JetToken& first = em.toks[ib];
        // A table constraint has no column name and type to translate, so it is emitted as it
        // stands. A column with such a name has to be written in brackets, since isWord matches
        // bare words only.
        if (first.isWord(u"constraint") || first.isWord(u"primary") || first.isWord(u"unique")) {
            defs << em.plain(ib, ie);
            continue;
        }
        QString def = em.dialect.definedName(first.text);
        int i = ib + 1;
        if (i < ie && em.toks[i].kind == K::Word) {
            const QString t = em.toks[i].text.toLower();
            int length = 0;
            int next = i + 1;
            if (next + 2 < ie + 1 && next < ie && em.toks[next].isSymbol(u"(")) {
                const int close = em.matchParen(next, ie);
                // Only the first number in the parentheses is read, and only text types use it:
                // text(50) gives length 50, and text alone gives 255. toInt() yields 0 for
                // anything that is not a number, which counts as no length.
                length = em.toks[next + 1].text.toInt();
                next = close + 1;
            }
            // Several Jet types share one target: whole numbers and counters are Long, currency
            // and decimals are Float. Length 0 marks the memo types, which therefore differ from a
            // text column without a stated length.
            JetColumnType type;
            if (t == u"long" || t == u"integer" || t == u"int" || t == u"short" ||
                t == u"smallint" || t == u"byte" || t == u"counter" || t == u"autoincrement" ||
                t == u"integer4" || t == u"long integer")
                type = {JetType::Long, 0};
            else if (t == u"float" || t == u"double" || t == u"single" || t == u"real" ||
                     t == u"currency" || t == u"money" || t == u"numeric" || t == u"decimal" ||
                     t == u"number")
                type = {JetType::Float, 0};
            else if (t == u"string" || t == u"text" || t == u"varchar" || t == u"char" ||
                     t == u"nvarchar" || t == u"nchar")
                type = {JetType::Text, length > 0 ? length : 255};
            else if (t == u"memo" || t == u"longtext" || t == u"longchar" || t == u"note")
                type = {JetType::Text, 0};
            else if (t == u"date" || t == u"datetime" || t == u"time" || t == u"timestamp")
                type = {JetType::Date, 0};
            else if (t == u"yesno" || t == u"bit" || t == u"logical" || t == u"boolean" ||
                     t == u"logical1")
                type = {JetType::YesNo, 0};
            else
                em.fail(QStringLiteral("неизвестный тип столбца «%1»").arg(em.toks[i].text));
            def += u' ' + em.dialect.columnType(type, first.text);
            if (next < ie)
                def += u' ' + em.plain(next, ie);
        } else if (i < ie) {
            def += u' ' + em.plain(i, ie);
        }
        defs << def;
    }
    return defs.join(QStringLiteral(", "));
}

// SELECT … [INTO T] FROM …, and UNIONs
void translateSelect(Emitter& em, Translation& tr, int end) {
    const std::vector<JetToken>& toks = em.toks;
    // SELECT … INTO T FROM …: the INTO at the outer level names a new table
    const auto [first, listEnd] = em.selectList(0, end);
    int intoEnd = -1;
    // INTO counts only directly after the select list. The new table's name and one inferred type
    // per item go into the Translation, in the order of the list, while the SQL text stays a plain
    // SELECT.
    if (listEnd < end && toks[listEnd].isWord(u"into")) {
        tr.kind = Translation::Kind::SelectInto;
        tr.intoTable = em.nameAt(listEnd + 1, end, &intoEnd);
        for (auto [b, e] : em.splitCommas(first, listEnd))
            tr.inferredTypes.push_back(em.inferType(b, e));
    }
    const auto unions = em.topLevel(0, end, [](const JetToken& t) { return t.isWord(u"union"); });
    if (tr.kind == Translation::Kind::SelectInto)
        tr.sql = em.topSelect(0, end, listEnd, intoEnd);
    else if (!unions.empty())
        tr.sql = em.unionOf(0, end, unions, true);
    else
        tr.sql = em.topSelect(0, end, -1, -1);
}

// INSERT … VALUES and INSERT … SELECT: every value converted for its column
void translateInsert(Emitter& em, Translation& tr, int end) {
    const std::vector<JetToken>& toks = em.toks;
    int i = 1;
    if (i < end && toks[i].isWord(u"into"))
        ++i;
    int next = 0;
    const QString table = em.nameAt(i, end, &next);
    // Without a column list the catalog's columns are used, in its order. A table unknown to the
    // catalog leaves the list empty, and the VALUES form then fails on the count, since
    // splitCommas returns at least one item.
    QStringList columns;
    if (next < end && toks[next].isSymbol(u"(")) {
        const int close = em.matchParen(next, end);
        for (auto [b, e] : em.splitCommas(next + 1, close)) {
            int after = 0;
            columns << em.nameAt(b, e, &after);
        }
        next = close + 1;
    } else if (const auto* cols = em.catalog.columns(table)) {
        for (const auto& c : *cols)
            columns << c.name;
    }
    QStringList quotedColumns;
    for (const auto& c : columns)
        quotedColumns << em.dialect.quoteName(c);
    const QString head = QStringLiteral("INSERT INTO ") + em.dialect.quoteName(table) +
                         QStringLiteral(" (") + quotedColumns.join(QStringLiteral(", ")) + u')';
    if (next < end && toks[next].isWord(u"values")) {
        if (next + 1 >= end || !toks[next + 1].isSymbol(u"("))
            em.fail(QStringLiteral("после VALUES ожидается список значений в скобках"));
        const int close = em.matchParen(next + 1, end);
        const auto items = em.splitCommas(next + 2, close);
        if (int(items.size()) != columns.size())
            em.fail(
                QStringLiteral("значений %1, а столбцов %2").arg(items.size()).arg(columns.size()));
        QStringList values;
        for (size_t k = 0; k < items.size(); ++k)
            values << em.converted(items[k].first, items[k].second,
                                   em.columnType(table, columns[int(k)]), columns[int(k)]);
        tr.sql = head + QStringLiteral(" VALUES (") + values.join(QStringLiteral(", ")) + u')';
        if (close + 1 < end)
            em.fail(QStringLiteral("лишний текст после списка значений"));
    } else {
        // INSERT … SELECT: every selected value is converted for its column
        QStringList srcNames, convertedCols;
        // The SELECT becomes a common table expression whose columns are renamed c1, c2, …, so
        // conversions can address them by position whatever they were called. "insert into T (A,
        // B) select x, y from S" turns into WITH jet_source(c1, c2) AS (…) INSERT INTO T (A, B)
        // SELECT … FROM jet_source, with c1 converted for A and c2 for B.
        for (int k = 0; k < columns.size(); ++k) {
            const QString src = QStringLiteral("c%1").arg(k + 1);
            srcNames << src;
            convertedCols << [&] {
                const JetColumnType t = em.columnType(table, columns[k]);
                return t.type == JetType::Unknown ? src
                                                  : em.dialect.convertForColumn(src, t, columns[k]);
            }();
        }
        tr.sql = QStringLiteral("WITH jet_source(") + srcNames.join(QStringLiteral(", ")) +
                 QStringLiteral(") AS (") + em.range(next, end) + QStringLiteral(") ") + head +
                 QStringLiteral(" SELECT ") + convertedCols.join(QStringLiteral(", ")) +
                 QStringLiteral(" FROM jet_source");
    }
}

// UPDATE T SET …: every assigned value converted for its column
void translateUpdate(Emitter& em, Translation& tr, int end) {
    const std::vector<JetToken>& toks = em.toks;
    int next = 0;
    const QString table = em.nameAt(1, end, &next);
    // The name starts at index 1 and SET must follow it, so an alias or a join before SET is
    // refused.
    if (next >= end || !toks[next].isWord(u"set"))
        em.fail(QStringLiteral("в UPDATE ожидается SET после имени таблицы"));
    int setEnd = end;
    for (int w : em.topLevel(next + 1, end, [](const JetToken& t) { return t.isWord(u"where"); })) {
        setEnd = w;
        break;
    }
    QStringList assignments;
    for (auto [b, e] : em.splitCommas(next + 1, setEnd)) {
        int eq = 0;
        const QString column = em.nameAt(b, e, &eq);
        // Only the first = after the name assigns. Later ones in the same item belong to the
        // value.
        if (eq >= e || !toks[eq].isSymbol(u"="))
            em.fail(QStringLiteral("в SET ожидается «столбец = значение»"));
        assignments << em.dialect.quoteName(column) + QStringLiteral(" = ") +
                           em.converted(eq + 1, e, em.columnType(table, column), column);
    }
    tr.sql = QStringLiteral("UPDATE ") + em.dialect.quoteName(table) + QStringLiteral(" SET ") +
             assignments.join(QStringLiteral(", "));
    if (setEnd < end)
        tr.sql += u' ' + em.range(setEnd, end);
}

// delete * from T / delete T.* from T / delete from T
void translateDelete(Emitter& em, Translation& tr, int end) {
    // What stands between DELETE and FROM is dropped; the output is built from FROM onwards. The
    // search skips parentheses, so a FROM in a sub-select is not taken.
    int from = -1;
    for (int w : em.topLevel(1, end, [](const JetToken& t) { return t.isWord(u"from"); })) {
        from = w;
        break;
    }
    if (from < 0)
        em.fail(QStringLiteral("в DELETE ожидается FROM"));
    tr.sql = QStringLiteral("DELETE ") + em.range(from, end);
}

// CREATE TABLE with Jet's column types
void translateCreateTable(Emitter& em, Translation& tr, int end) {
    const std::vector<JetToken>& toks = em.toks;
    tr.kind = Translation::Kind::Schema;
    int next = 0;
    const QString table = em.nameAt(2, end, &next);
    if (next >= end || !toks[next].isSymbol(u"("))
        em.fail(QStringLiteral("в CREATE TABLE ожидается список столбцов"));
    const int close = em.matchParen(next, end);
    tr.sql = QStringLiteral("CREATE TABLE ") + em.dialect.definedName(table) +
             QStringLiteral(" (") + translateColumnDefs(em, next + 1, close) + u')';
}

// ALTER TABLE … ADD [COLUMN] …
void translateAlterTable(Emitter& em, Translation& tr, int end) {
    const std::vector<JetToken>& toks = em.toks;
    tr.kind = Translation::Kind::Schema;
    int next = 0;
    const QString table = em.nameAt(2, end, &next);
    // Only ADD needs Jet's types translated; another action, such as DROP COLUMN, is emitted token
    // by token.
    if (next < end && toks[next].isWord(u"add")) {
        int col = next + 1;
        if (col < end && toks[col].isWord(u"column"))
            ++col;
        tr.sql = QStringLiteral("ALTER TABLE ") + em.dialect.quoteName(table) +
                 QStringLiteral(" ADD COLUMN ") + translateColumnDefs(em, col, end);
    } else {
        tr.sql = QStringLiteral("ALTER TABLE ") + em.dialect.quoteName(table) + u' ' +
                 em.plain(next, end);
    }
}

} // namespace

// Leading parentheses are skipped, so "(select …" still reports SELECT. The verb comes back in
// upper case, the form isSchemaVerb and translate() compare with; a statement that begins with
// anything but a bare word gives an empty string, which translate() refuses.
QString statementVerb(const std::vector<JetToken>& tokens) {
    for (const auto& t : tokens) {
        if (t.isSymbol(u"("))
            continue;
        return t.kind == K::Word ? t.text.toUpper() : QString();
    }
    return {};
}

bool isSchemaVerb(const QString& verb) {
    return verb == u"CREATE" || verb == u"DROP" || verb == u"ALTER";
}

// Gives each literal that becomes a parameter the next index from 0 and the other tokens -1. In
// "select A from T where B = 5 and C = 'x' order by 2" the 5 gets 0, 'x' gets 1 and the 2 stays
// -1. The indexes follow the text, so Emitter may emit literals in another order without
// renumbering.
std::vector<int> liftedLiterals(const std::vector<JetToken>& tokens) {
    std::vector<int> lifted(tokens.size(), -1);
    if (isSchemaVerb(statementVerb(tokens)))
        return lifted;
    // ORDER BY lists keep their literals: a number there is a column position
    std::vector<bool> inOrderBy;
    // One flag per open parenthesis, as a sub-select has its own ORDER BY. The bottom entry is
    // never popped, so back() is valid even with surplus closing parentheses.
    std::vector<bool> stack{false};
    int next = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const JetToken& t = tokens[i];
        if (t.isSymbol(u"(")) {
            stack.push_back(false);
            continue;
        }
        if (t.isSymbol(u")")) {
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        }
        if (t.isWord(u"order") && i + 1 < tokens.size() && tokens[i + 1].isWord(u"by"))
            stack.back() = true;
        else if (isClauseWord(t))
            stack.back() = false;
        // a text after AS is the column's name, not a value
        const bool alias = t.kind == K::String && i > 0 && tokens[i - 1].isWord(u"as");
        if (t.isLiteral() && !stack.back() && !alias)
            lifted[i] = next++;
    }
    return lifted;
}

// Builds a key in which statements differing only in lifted values coincide. A lifted literal adds
// just its kind, so B = 5 and B = 7 share a key, but B = 1.5 does not. The separator after each
// token keeps neighbours apart. lifted must come from the same tokens.
QString statementShape(const std::vector<JetToken>& tokens, const std::vector<int>& lifted) {
    QString key;
    key.reserve(int(tokens.size()) * 6);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const JetToken& t = tokens[i];
        key += QChar(u'a' + int(t.kind));
        if (lifted[i] < 0)
            key += t.text;
        key += QChar(0x1f);
    }
    return key;
}

Translation JetTranslator::translate(const QString& statement, const std::vector<JetToken>& toks,
                                     const std::vector<int>& lifted) {
    Emitter em(m_dialect, m_catalog, statement, toks, lifted);
    Translation tr;
    const int n = em.size();
    // one statement: only one ";" may close it
    int end = n;
    // end excludes the closing semicolon and is passed on as the limit of each statement form, so
    // the functions above need not expect one.
    if (end > 0 && toks[end - 1].isSymbol(u";"))
        --end;
    for (int i = 0; i < end; ++i)
        if (toks[i].isSymbol(u";"))
            em.fail(QStringLiteral("после «;» идёт ещё текст, а выполняется только один запрос"));
    if (end == 0)
        em.fail(QStringLiteral("пустой запрос"));
    // the translation follows parentheses recursively: a sane depth keeps it linear and the
    // stack small
    int depth = 0;
    // Depth is checked before any recursion starts. Balance is not settled here; matchParen
    // reports an unclosed parenthesis.
    for (int i = 0; i < end; ++i) {
        if (toks[i].isSymbol(u"(") && ++depth > MaxNesting)
            em.fail(
                QStringLiteral("слишком глубокая вложенность скобок (больше %1)").arg(MaxNesting));
        if (toks[i].isSymbol(u")"))
            --depth;
    }
    // Jet's statements only: the engine's own commands (transactions, PRAGMA, ATTACH, …) would
    // end the routine's transaction or reach files behind the program's back
    static const QSet<QString> verbs = {QStringLiteral("SELECT"), QStringLiteral("INSERT"),
                                        QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                        QStringLiteral("CREATE"), QStringLiteral("DROP"),
                                        QStringLiteral("ALTER")};
    const QString verb = statementVerb(toks);
    if (!verbs.contains(verb))
        em.fail(QStringLiteral("запрос должен начинаться с SELECT, INSERT, UPDATE, DELETE, CREATE, "
                               "DROP или ALTER"));
    if (!em.schema)
        em.findDateComparisons();
    // A SELECT that starts with a parenthesis has the verb SELECT but not the word at index 0,
    // which translateSelect counts on; it goes to range() in the last branch instead.
    if (verb == u"SELECT" && toks[0].isWord(u"select"))
        translateSelect(em, tr, end);
    else if (verb == u"INSERT")
        translateInsert(em, tr, end);
    else if (verb == u"UPDATE")
        translateUpdate(em, tr, end);
    else if (verb == u"DELETE")
        translateDelete(em, tr, end);
    else if (verb == u"CREATE" && end > 2 && toks[1].isWord(u"table"))
        translateCreateTable(em, tr, end);
    else if (verb == u"ALTER" && end > 4 && toks[1].isWord(u"table"))
        translateAlterTable(em, tr, end);
    else if (verb == u"DROP" && end > 2 && toks[1].isWord(u"index")) {
        // Jet: DROP INDEX name ON table
        tr.kind = Translation::Kind::Schema;
        // Only the index name is kept; ON and the table are left out of the text.
        tr.sql = QStringLiteral("DROP INDEX ") + m_dialect.quoteName(toks[2].text);
    } else if (isSchemaVerb(verb)) {
        tr.kind = Translation::Kind::Schema;
        // Other schema statements, such as DROP TABLE, have no form of their own and pass through
        // token by token.
        tr.sql = em.plain(0, end);
    } else {
        tr.sql = em.range(0, end);
    }
    // Taken last, since the slots are added while the text is being built.
    tr.params = std::move(em.params);
    return tr;
}
