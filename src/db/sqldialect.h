#pragma once

#include "db/jettypes.h"

#include <QString>
#include <QStringList>

// What the Jet translator asks of a backend's SQL dialect. Everything particular to one engine's
// SQL text lives behind this interface, so another backend fits beside the embedded one without
// touching the statements of the routines.
class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    // Column type for CREATE TABLE of the named column.
    virtual QString columnType(JetColumnType type, const QString& column) const = 0;
    // The Jet type of a declared column type as the backend reports it (Unknown for expressions).
    virtual JetColumnType jetType(const QString& declaredType) const = 0;
    virtual QString quoteName(const QString& name) const = 0;
    // A name being defined (a new table or column), quoted as it is written.
    virtual QString definedName(const QString& name) const { return quoteName(name); }
    // Positional parameter number n (from 1).
    virtual QString parameter(int n) const = 0;
    // A parameter that holds a number where nothing around it says so (3.5, the 1 of -1).
    virtual QString numberParameter(int n) const { return parameter(n); }
    // The engine's name for a Jet function, or empty when the dialect has none.
    virtual QString function(const QString& jetNameLower) const = 0;
    // The name every engine gives a Jet function: jet_<name> for the ones the engine is given
    // (registered with the file engine, installed as SQL on a server), the engine's own for the
    // aggregates and Abs; empty for any other name.
    static QString jetFunction(const QString& jetNameLower);
    // Jet's & (Null taken as empty text, numbers in the regional form).
    virtual QString concat(const QStringList& operands) const = 0;
    // Jet's /, which divides integers without truncating (7 / 2 is 3,5): the operator put
    // between the two operands.
    virtual QString divisionOperator() const = 0;
    // Jet's a \ b: both rounded to integers, the quotient truncated.
    virtual QString integerDivision(const QString& a, const QString& b) const = 0;
    // Jet's a ^ b.
    virtual QString power(const QString& a, const QString& b) const = 0;
    // Appended to a text literal or parameter so that comparisons with it ignore case.
    virtual QString textCompareSuffix() const = 0;
    // Converts an expression written into a column of the given type; the engine fails the
    // statement when the value does not convert.
    virtual QString convertForColumn(const QString& expr, JetColumnType type,
                                     const QString& column) const = 0;
    // A plain (ASCII) word of the statement that is no function call: a keyword or a name. An
    // engine that folds the case of unquoted names quotes the names here.
    virtual QString word(const QString& text) const { return text; }
    // Written after an ORDER BY item so that Null comes first (last when descending), as in Jet;
    // empty where the engine does so anyway.
    virtual QString nullsOrder(bool descending) const {
        Q_UNUSED(descending);
        return {};
    }
    // Jet's Sum(argument): a sum of amounts is exact to their four decimals (a float column
    // holds amounts), a sum of whole numbers stays whole.
    virtual QString sum(const QString& argument) const {
        return QStringLiteral("jet_sum(") + argument + u')';
    }
    // Whether every sub-select in FROM must have an alias.
    virtual bool derivedTablesNeedAlias() const { return false; }
    // Whether a statement's own UNION without ORDER BY must be told to give its rows sorted by
    // the columns from the first, as Jet (and the file, removing the duplicates) gives them; an
    // engine that removes duplicates by hashing would give them in any order.
    virtual bool unionNeedsOrder() const { return false; }
    // The operator for LIKE (negated: NOT LIKE); empty keeps the statement's own words.
    virtual QString likeOperator(bool negated) const {
        Q_UNUSED(negated);
        return {};
    }
    // IIf(c, a, b) written as the engine's own conditional, evaluating only the branch it
    // returns; false: IIf stays a call of the dialect's function.
    virtual bool conditionalForIif() const { return false; }
    virtual QString iif(const QString& condition, const QString& whenTrue,
                        const QString& whenFalse) const {
        return QStringLiteral("iif(%1, %2, %3)").arg(condition, whenTrue, whenFalse);
    }
};
