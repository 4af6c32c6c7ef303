#include "db/dberror.h"
#include "db/jetshape.h"
#include "db/lockwait.h"
#include "db/query.h"
#include "db/schema.h"
#include "db/statementtemplate.h"
#include "db/transaction.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;

// The Jet SQL engine on a small fixture: every construct the program's statements use, the
// regional conversions on writing, the text forms on reading, and the failures.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void select_data();
    void select();
    void distinctValuesOverAUnionOfTables();
    void oneShapeServesEveryLiteral();
    void shapeOfARepeatedHeadIsTheShapeOfTheWhole();
    void columnNames();
    void textForms();
    void writesConvertRegionalText_data();
    void writesConvertRegionalText();
    void badTextFailsAndWritesNothing_data();
    void badTextFailsAndWritesNothing();
    void failingUpdateChangesNoRow();
    void selectIntoKeepsJetTypes();
    void schemaStatements();
    void anOlderOfficeGetsTheWiderSubscriberIndexes();
    void preparedShapesFollowSchemaChanges();
    void errorsAreRussianWithExcerpt();
    void hugeStatementsAreRefusedQuickly();
    void sameTextSameAnswerWhateverRanBefore();
    void queryNavigation();
    void transactions();
    void sentWritesAnswerByTheNextStatement();
    void sumsOfAmountsAreExact();
    void aWriterWaitsForAnotherWorkstation();
    void doubleQuotedNamesAreNotTakenForText();
    void nowAndDate();
    void templatesAnswerAsTheirText();
    void templatesFollowSchemaChangesAndConnections();
    void tablesReadAndCodeObjects();

private:
    // Owned by the fixture from init to cleanup; rows and count go through it, so they work only
    // between the two.
    std::unique_ptr<TempDatabase> m_db;
    QStringList rows(const QString& sql) { return m_db->rows(sql); }
    // The argument is pasted after "from ", so a caller can add a condition to the name: count("U
    // where ID >= 5000") counts just those rows.
    int count(const QString& table) {
        return m_db->scalar(QStringLiteral("select count(*) from ") + table).toInt();
    }
};

void TestEngine::initTestCase() {
    // A skip here skips the whole class, so a run meant for the server does not fail test by test
    // when no server can be reached. With the variable unset or holding another value the tests go
    // on.
    if (qEnvironmentVariable("TERVALA_TEST_ENGINE") == u"postgresql" && !TempDatabase::onServer())
        QSKIP("no PostgreSQL server: TERVALA_TEST_PG is not set (./test starts one)");
}

void TestEngine::init() {
    m_db = std::make_unique<TempDatabase>(false);
    Connection& db = m_db->db();
    // The columns cover the Jet types the tests convert to. CODE is limited to five characters,
    // which the length tests rely on.
    db.execute(QStringLiteral(
        "CREATE TABLE T (ID long, NAME text, CODE String(5), AMOUNT float, D date, FLAG yesno)"));
    // V holds ten characters; the transaction test overflows it with an eleven-digit number.
    db.execute(QStringLiteral("CREATE TABLE U (ID long, T_ID long, V String(10))"));
    // The values are picked for edge cases: names 1 and 5 differ only in case, CODE, AMOUNT and D
    // each have a Null somewhere, and U row 3 points to a T row 99 that does not exist. Amounts
    // and dates are written as regional text in both kinds of quotes. Later tests count on seven
    // rows in T and three in U, so an added row changes many expected totals.
    const char* const inserts[] = {
        "insert into T (ID, NAME, CODE, AMOUNT, D, FLAG) values (1, \"Иванов\", \"a1\", \"136,5\", \"15.03.2024\", True)",
        "insert into T (ID, NAME, CODE, AMOUNT, D, FLAG) values (2, 'иванова', 'B2', '-68,25', '01.01.2024 10:22:33', False)",
        "insert into T (ID, NAME, CODE, AMOUNT, D, FLAG) values (3, \"Петров\", Null, 100, Null, False)",
        "insert into T (ID, NAME, CODE, AMOUNT, D, FLAG) values (4, \"ёлкин\", \"c3\", \"5,5\", \"31.12.2999\", False)",
        "insert into T (ID, NAME, CODE, AMOUNT, D, FLAG) values (5, \"ИВАНОВ\", \"A1\", Null, Null, True)",
        "insert into T (ID, NAME, CODE, AMOUNT, D, FLAG) values (6, \"Ежов\", \"d\", \"0,0001\", Null, False)",
        "insert into T (ID, NAME, CODE, AMOUNT, D, FLAG) values (7, \"Жуков\", \"e\", 2, Null, False)",
        "insert into U (ID, T_ID, V) values (1, 1, \"один\")",
        "insert into U (ID, T_ID, V) values (2, 1, \"два\")",
        "insert into U (ID, T_ID, V) values (3, 99, \"сирота\")",
    };
    for (const char* s : inserts)
        db.execute(QString::fromUtf8(s));
}

// Qt Test calls this after a failed test too, so a half-changed database does not reach the next
// one.
void TestEngine::cleanup() {
    m_db.reset();
}

void TestEngine::select_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("expected");
    // Turns the UTF-8 source texts into QStrings and adds one data row. In the expected list each
    // entry is a whole result row, so {""} means one row holding Null or empty text, which is not
    // the same as an empty list.
    auto row = [](const char* name, const char* sql, std::initializer_list<const char*> expected) {
        QStringList list;
        for (const char* e : expected)
            list << QString::fromUtf8(e);
        QTest::newRow(name) << QString::fromUtf8(sql) << list;
    };
    // Rows 1 and 5 match although they are stored as "Иванов" and "ИВАНОВ"; "иванова" in row 2 is
    // a longer text and does not.
    row("double-quoted literal, Cyrillic ignores case",
        "select ID from T where NAME = \"ИВАНОВ\" order by ID", {"1", "5"});
    row("single-quoted literal", "select ID from T where NAME = 'иванова'", {"2"});
    // Each doubled quote stands for one: the halves are it"s and a'b, joined without a space.
    row("doubled quotes inside literals", "select \"it\"\"s\" & 'a''b'", {"it\"sa'b"});
    // A date between # signs is month first, so 03/15 is the 15 March that the fixture wrote day
    // first as "15.03.2024".
    row("date literal", "select ID from T where D = #03/15/2024#", {"1"});
    row("date literal with time", "select ID from T where D = #01/01/2024 10:22:33#", {"2"});
    // Row 4, dated 31.12.2999, is the one date in the range; rows whose D is Null satisfy neither
    // comparison.
    row("date literal compares", "select ID from T where D > #12/31/2024# and D < #01/01/3000#",
        {"4"});
    row("IIf with Is Null",
        "select IIf(AMOUNT Is Null, 0, AMOUNT) from T where ID in (1, 5) order by ID",
        {"136,5", "0"});
    // CLng("x") would fail if it were evaluated, so the row passes only when the untaken branch is
    // left alone.
    row("IIf evaluates only its branch", "select IIf(ID = 1, 1, CLng(\"x\")) from T where ID = 1",
        {"1"});
    // Sum passes over the Null of row 5: 136,5 - 68,25 + 100 + 5,5 + 0,0001 + 2 = 175,7501, while
    // Count(*) counts that row and gives 7.
    row("aggregates", "select Count(*), Sum(AMOUNT), Max(ID), Min(CODE) from T",
        {"7|175,7501|7|a1"});
    // Even without matching rows an aggregate gives one row. For Sum its cell is Null, while Count
    // two rows below gives 0.
    row("Sum over no rows is Null", "select Sum(AMOUNT) from T where ID > 100", {""});
    row("Sum with a blank before the bracket", "select sum (AMOUNT) from T where ID < 3",
        {"68,25"});
    row("Count without rows", "select count(*) from T where ID > 100", {"0"});
    row("DISTINCT ignores case",
        "select count(*) from (select distinct NAME from T where NAME like \"иванов\")", {"1"});
    // Both spellings fall into one group, shown under the spelling of row 1.
    row("GROUP BY ignores case", "select NAME, Count(*) from T where ID in (1, 5) group by NAME",
        {"Иванов|2"});
    // Ё has to sort between Е and Ж. By plain code points Ё lies before А and ё after я, so
    // "ёлкин" would come last here.
    row("ORDER BY Cyrillic, Ё after Е", "select NAME from T where ID in (3, 4, 6, 7) order by NAME",
        {"Ежов", "ёлкин", "Жуков", "Петров"});
    row("ORDER BY DESC", "select ID from T where ID in (1, 3, 6) order by NAME desc, ID",
        {"3", "1", "6"});
    row("UNION removes duplicates",
        "select ID from T where ID = 1 union select ID from T where ID = 1", {"1"});
    row("UNION ALL keeps them",
        "select ID from T where ID = 1 union all select ID from T where ID = 1", {"1", "1"});
    row("sub-select in FROM", "select * from (select ID, CODE from T where ID < 3) order by ID",
        {"1|a1", "2|B2"});
    // U names T row 1 twice and the missing row 99 once; IN yields the name once, where a join
    // would give it twice.
    row("sub-select in IN", "select NAME from T where ID in (select T_ID from U) order by NAME",
        {"Иванов"});
    row("LIKE with % ignores case", "select ID from T where NAME like \"%ВАН%\" order by ID",
        {"1", "2", "5"});
    row("LIKE with _", "select ID from T where CODE like \"_1\" order by ID", {"1", "5"});
    // The range takes a1, B2 and A1 because case is ignored; with case respected B2 and b9 would
    // compare by letter code.
    row("BETWEEN on text ignores case",
        "select ID from T where CODE between \"A\" and \"b9\" order by ID", {"1", "2", "5"});
    // The point in the pattern marks the decimal place and comes out as a comma. The minus sign
    // stands before the padded digits and takes none of the three zeros: -68,25 becomes -068,25.
    row("Format with zeros",
        "select Format(AMOUNT, \"000.00\") from T where ID in (1, 4, 2) order by ID",
        {"136,50", "-068,25", "005,50"});
    row("Format with a blank before the bracket",
        "select Format (AMOUNT*2, \"000.00\") from T where ID = 4", {"011,00"});
    row("Cdbl", "select Cdbl(0), Cdbl(\"1,5\") + 1", {"0|2,5"});
    // A number ends where the letters begin, so "1and" reads as 1 and then AND. AND binds tighter
    // than OR, which leaves row 1 by its name and row 3 by its Null code.
    row("number glued to a keyword",
        "select ID from T where ID = 1and NAME = \"Иванов\" or ID = 3and CODE Is Null order by ID",
        {"1", "3"});
    row("names in square brackets", "select [T].[NAME] from T where [T].[ID] = 3", {"Петров"});
    row("nested INNER and LEFT joins",
        "SELECT T.NAME, U.V FROM (T INNER JOIN U ON T.ID = U.T_ID) LEFT JOIN T AS T2 ON T2.ID = U.ID WHERE U.ID = 2",
        {"Иванов|два"});
    // U row 3 has no partner in T, so T.NAME is Null and the expected row ends right after the
    // bar.
    row("RIGHT JOIN keeps the orphan",
        "SELECT U.V, T.NAME FROM T RIGHT JOIN U ON T.ID = U.T_ID WHERE T.ID Is Null", {"сирота|"});
    // The bracketed join is on the right-hand side here. U rows 1 and 2 both point to T row 1, and
    // "два" sorts before "один".
    row("parenthesised join chain",
        "SELECT U.V FROM U INNER JOIN (T INNER JOIN T AS T3 ON T.ID = T3.ID) ON U.T_ID = T.ID ORDER BY U.V",
        {"два", "один"});
    row("& takes Null as empty", "select NAME & Null & \"!\" from T where ID = 1", {"Иванов!"});
    row("& writes numbers with a comma", "select CODE & \"-\" & AMOUNT from T where ID = 1",
        {"a1-136,5"});
    row("+ with Null gives Null", "select ID + Null from T where ID = 1", {""});
    row("TOP", "select top 2 ID from T order by ID desc", {"7", "6"});
    row("TOP in a sub-select", "select count(*) from (select top 3 ID from T order by ID)", {"3"});
    // Nz replaces Null alone: row 3 has no CODE and gets the substitute, but its AMOUNT of 100
    // passes through.
    row("Nz", "select Nz(CODE, \"нет\"), Nz(AMOUNT, 0) from T where ID = 3", {"нет|100"});
    // Positions count from 1: in "Иванов" Mid(NAME, 2, 3) starts at the second letter and gives
    // "ван".
    row("Left, Mid, Right, Len",
        "select Left(NAME, 3), Mid(NAME, 2, 3), Right(NAME, 2), Len(NAME) from T where ID = 1",
        {"Ива|ван|ов|6"});
    row("Trim, UCase, LCase",
        "select \"[\" & Trim(\"  а б  \") & \"]\", UCase(NAME), LCase(CODE) from T where ID = 2",
        {"[а б]|ИВАНОВА|b2"});
    // With a start position the result is still counted from the beginning of the text: searching
    // "абаба" from 3 finds the "б" at 4, not at 2.
    row("InStr", "select InStr(NAME, \"ан\"), InStr(3, \"абаба\", \"б\") from T where ID = 1",
        {"3|4"});
    // Val reads a decimal point and stops at the first letter, while the number is shown with a
    // comma; "12.5abc" gives 12,5.
    row("Val, CStr", "select Val(\"12.5abc\"), CStr(AMOUNT) from T where ID = 1", {"12,5|136,5"});
    // The join repeats T row 1 for its two U rows, so the sum is 136,5 twice, that is 273.
    row("a bracketed Table.Column is a qualified column",
        "select Sum([T.AMOUNT]), Max([U.V]) from T inner join U on T.ID = U.T_ID", {"273|один"});
    // Blanks do not end the number for Val: " 12 22.3hhh" is read as 1222.3, and "- 4" as -4.
    row("Val skips blanks inside the number",
        "select Val(\" 12 22.3hhh\"), Val(\"- 4\") from T where ID = 1", {"1222,3|-4"});
    // A half goes to the even neighbour: 2,5 to 2, 3,5 to 4 and 5,5 to 6. Ordinary rounding would
    // give 3 for the first.
    row("CLng and CInt round half to even",
        "select CLng(\"2,5\"), CInt(3.5), CLng(AMOUNT) from T where ID = 4", {"2|4|6"});
    // Round(-68,25, 1) goes to the even digit, -68,2, and Int goes down rather than toward zero,
    // so -1,5 becomes -2.
    row("Round half to even, Int, Abs",
        "select Round(2.5), Round(AMOUNT, 1), Int(-1.5), Abs(AMOUNT) from T where ID = 2",
        {"2|-68,2|-2|68,25"});
    row("Year, Month, Day", "select Year(D), Month(D), Day(D) from T where ID = 2", {"2024|1|1"});
    row("Mod", "select 7 Mod 3", {"1"});
    row("True and False", "select count(*) from T where FLAG = True", {"2"});
    row("ORDER BY column number", "select NAME, ID from T where ID in (1, 3) order by 2 desc",
        {"Петров|3", "Иванов|1"});
    // The sub-select has no alias, yet the outer query calls it t after the table inside it. IDs 1
    // to 3 pass the inner condition and 2 is taken out again; row 3 shows its Null code as an
    // empty cell.
    row("sub-select in FROM named by its table",
        "select * from (select T.ID, T.CODE from T where T.ID < 4) where t.id not in (select ID from T where ID = 2) order by 1",
        {"1|a1", "3|"});
    // The quoted text must be taken as the column's name. Sorting by it as a constant would leave
    // the rows in no set order instead of -68,25, 2, 136,5.
    row("ORDER BY a quoted column name",
        "select * from (select ID, AMOUNT AS 'Сумма' from T where ID in (1, 2, 7)) order by 'Сумма'",
        {"2|-68,25", "7|2", "1|136,5"});
    // The doubled quote puts one quote into the pattern. No name contains one, so the point is
    // that the literal is read to its real end.
    row("quote of a user inside a LIKE", "select count(*) from T where NAME like \"%\"\"%\"",
        {"0"});
    // The text never ends in b, so a matcher that tried every way of spreading the % signs would
    // take exponentially long before answering no.
    row("LIKE with many % does not backtrack",
        "select count(*) from T where \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" like \"%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b\"",
        {"0"});
    // In "Иванов" the pattern needs "ван" first and a later "в" at the end, so a % must stop
    // before taking too much. "иванова" ends in "а" and fails.
    row("LIKE: % gives back what a later _ needs",
        "select ID from T where NAME like \"%в_н%в\" and CODE like \"%1\" order by ID", {"1", "5"});
    // / gives a fraction even for whole numbers and shares its level with *, left to right: 1 -
    // 7/2*2 is 1 - 7 = -6. Whole-number division would give -5.
    row("/ divides integers as Jet does", "select 7/2, 4/2, 1 - 7/2*2, 2*3/4", {"3,5|2|-6|1,5"});
    row("\\ rounds, divides and truncates",
        "select 7\\2, 7.5\\2, -7\\2, 2 + 3*4\\5, 7\\2*2, Null\\2", {"3|4|-3|4|1|"});
    // ^ groups from the left, so 2^3^2 is 8^2 = 64 rather than 512, and it binds tighter than a
    // leading minus, so -2^2 is -4.
    row("^ before unary minus, left to right", "select 2^3, -2^2, 2^-1, 2^3^2, 3*2^2, (1+1)^2",
        {"8|-4|0,5|64|12|4"});
    row("Mod after \\ and before +", "select 10 Mod 3*2, 1 + 7 Mod 4, 7\\2 Mod 2", {"4|4|1"});
    row("arithmetic inside an & chain", "select \"=\" & 7\\2 & \";\" & 2^2", {"=3;4"});
    // Rows 5 and 6 come from the limited member and row 1 from the other. A limit on the whole
    // union would leave two rows instead of three.
    row("TOP of one UNION member limits that member",
        "select top 2 ID from T where ID > 4 union select ID from T where ID = 1 order by ID",
        {"1", "5", "6"});
    row("TOP of the last UNION member",
        "select ID from T where ID = 1 union all select top 1 ID from T where ID > 5", {"1", "6"});
    // The first member gives one row and the second IDs 1 to 3; three remain after duplicates go.
    // A TOP applied to the whole would count 1.
    row("TOP of a UNION member in a sub-select",
        "select count(*) from (select top 1 ID from T union select ID from T where ID < 4)", {"3"});
    // The text is compared as a date because the other side is a date column. Compared as text,
    // "15.03.2024" would sort after "01.06.2024" and row 1 would be lost.
    row("date column against a date text", "select ID from T where D < \"01.06.2024\" order by ID",
        {"1", "2"});
    row("date text against a qualified date column", "select ID from T where '01.06.2024' <= T.D",
        {"4"});
    // Both bounds are included: row 1 lies exactly on the upper one, given in the other kind of
    // quotes.
    row("date column BETWEEN date texts",
        "select ID from T where D between '01.01.2024' and \"15.03.2024\" order by ID", {"1", "2"});
    // NAME is a text column, so no date is made of the literal; digits sort before Cyrillic
    // letters and no name is smaller.
    row("text column against a date-like text stays text",
        "select count(*) from T where NAME < \"01.06.2024\"", {"0"});
    // a bracket of comparisons of one column (the server tests them as one list)
    row("a chain of = over a number column", "select ID from T where (ID = 1 or ID = 3 or ID = 9) "
        "order by ID", {"1", "3"});
    // A comparison with Null is not true for any row, so row 3 with its Null CODE stays out, while
    // "a1" matches rows 1 and 5 whatever the case.
    row("a chain of = over a text column, a Null among the values",
        "select ID from T where (CODE = \"a1\" or CODE = Null or CODE = \"e\") order by ID",
        {"1", "5", "7"});
    // For row 3 the comparisons give Null, and NOT of Null is still Null, so that row is missing
    // although its CODE is none of the three.
    row("a negated chain", "select ID from T where not (CODE = 'b2' or CODE = 'c3' or CODE = 'd') "
        "order by ID", {"1", "5", "7"});
    // AND binds first: of rows 1 to 3 only row 1 has FLAG True, and row 7 enters by the OR
    // although its FLAG is False.
    row("a chain inside a wider condition",
        "select ID from T where FLAG = True and (ID = 1 or ID = 2 or ID = 3) or ID = 7 order by ID",
        {"1", "7"});
}

// The distinct values of one column over a union of tables (as the periods of a service's tables
// are read) are the same whether or not the tables have an index starting with the column (the
// server then walks the index): Nulls and values of several tables once each.
void TestEngine::distinctValuesOverAUnionOfTables() {
    // W overlaps U in "два", repeats "три" within itself, and is read twice by the union, so
    // duplicates arise inside a table, across tables and across members.
    Connection& db = m_db->db();
    db.execute(u"CREATE TABLE W (ID long, V String(10))"_s);
    for (const char* v : {"\"два\"", "\"три\"", "Null", "\"три\"", "\"пять\""})
        db.execute(u"insert into W (ID, V) values (1, %1)"_s.arg(QString::fromUtf8(v)));
    const QString sql =
        u"select DISTINCT V from (select V from U union Select V from W union Select V from W)"_s;
    // Sorted as QStringList::sort orders them, with the Null as an empty string in first place;
    // mid(1) below depends on that place.
    const QStringList expected{u""_s, u"два"_s, u"один"_s, u"пять"_s, u"сирота"_s, u"три"_s};
    for (const bool indexed : {false, true}) {
        if (indexed) {
            // V comes first and ID second, so this covers an index of two columns next to the
            // plain one on W.
            db.execute(u"CREATE INDEX UV ON U (V, ID)"_s);
            db.execute(u"CREATE INDEX WV ON W (V)"_s);
        }
        // The statement has no ORDER BY, so the rows may come in another order with the indexes;
        // sorting here makes the comparison independent of it.
        QStringList got = rows(sql);
        got.sort();
        QCOMPARE(got, expected);
        // Without the Null row the same statement must give the same list less its first entry.
        db.execute(u"delete * from W where V Is Null"_s);
        got = rows(sql);
        got.sort();
        QCOMPARE(got, expected.mid(1));
        // Puts the Null back so that the second pass, with indexes, starts from the same distinct
        // values as the first.
        db.execute(u"insert into W (ID, V) values (2, Null)"_s);
    }
}

void TestEngine::select() {
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);
    // The mark names one data row, so the others must still match on the server. Abort ends that
    // row at the first comparison.
    if (TempDatabase::onServer())
        QEXPECT_FAIL("aggregates",
                     "Min of texts equal but for case: the server may give either spelling", Abort);
    QCOMPARE(rows(sql), expected);
    QCOMPARE(rows(sql), expected); // again, from the prepared statement of its shape
}

void TestEngine::oneShapeServesEveryLiteral() {
    // statements that differ only in their literals share a prepared statement; each must still
    // see its own values, and literals that change the statement's meaning must not be shared
    const struct {
        // The statements run in this order on one connection, so each can meet what its
        // predecessors left prepared.
        const char* sql;
        // The result rows joined by commas; an empty text means that no row comes back.
        const char* expected;
    } cases[] = {
        {"select ID from T where NAME = \"Петров\"", "3"},
        {"select ID from T where NAME = \"Жуков\"", "7"},
        {"select ID from T where NAME = 'it''s'", ""},
        {"select ID from T where ID = 1and CODE = \"a1\"", "1"},
        {"select ID from T where ID = 4and CODE = \"c3\"", "4"},
        {"select ID from T where AMOUNT = 5.5", "4"},
        {"select ID from T where AMOUNT = 2", "7"},
        // the same head, then no literal, another literal kind or a glued word
        {"select ID from T where AMOUNT = AMOUNT and ID = 7", "7"},
        {"select ID from T where AMOUNT = .5", ""},
        {"select ID from T where AMOUNT = #01/01/2024# or ID = 6", "6"},
        {"select ID from T where AMOUNT = 2and ID = 7", "7"},
        {"select ID from T where AMOUNT = 2 or ID = 1 order by 1", "1,7"},
        {"select ID from T where D = #03/15/2024#", "1"},
        {"select ID from T where D = #12/31/2999#", "4"},
        {"select ID, NAME from T where ID in (1, 3) order by 1", "1|Иванов,3|Петров"},
        {"select ID, NAME from T where ID in (1, 3) order by 2 desc", "3|Петров,1|Иванов"},
        {"select top 1 ID from T order by ID", "1"},
        {"select top 2 ID from T order by ID", "1,2"},
    };
    // For instance AMOUNT = 5.5 finds row 4 and the next statement, AMOUNT = 2, must find row 7.
    // In ORDER BY the 1 and 2 are column positions, so exchanging them as if they were plain
    // values would keep the wrong order: "order by 2 desc" has to give 3 before 1.
    for (const auto& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        QCOMPARE(rows(sql).join(u','), QString::fromUtf8(c.expected));
    }
}

void TestEngine::shapeOfARepeatedHeadIsTheShapeOfTheWhole() {
    // a scan that continues from a recent statement's head must give what a scan from the start
    // gives, whatever follows the head
    const char* heads[] = {"select",
                           "select ID from T where ID = ",
                           "select ID from T where ID =",
                           "insert into T (ID, NAME) values (",
                           "select * from T order by ",
                           "select NAME as ",
                           "update T set NAME = ",
                           "create table X (A ",
                           "select * from (select ID from T order by "};
    // Tails that read differently after different heads: "1" after "select" continues the word,
    // after "ID = " it is a value and after "order by " a column position. Some combinations are
    // no valid SQL, which is fine, as the scan alone is tested.
    const char* tails[] = {
        "1",       "1.5",   "'a''b'", "\"x\"", "#01/02/2024#", "ID",       "2and ID = 3",
        ".5",      "5e3",   "[NAME]", "(1)",   "'ХВС' from T", "Nachisl1", "2 desc) where ID = 4",
        "'a', 7)", "long)", "5.5",    "'x'"};
    // Kept over all combinations, so it holds the result of the previous scan each time, while a
    // new StatementShape is made for every statement as the reference.
    StatementShape shared;
    // 9 heads and 18 tails make 162 statements a round. In the second round each of them has been
    // scanned before, so a repeat of the full text is covered as well.
    for (int round = 0; round < 2; ++round)
        for (const char* head : heads)
            for (const char* tail : tails) {
                const QString statement = QString::fromUtf8(head) + QString::fromUtf8(tail);
                StatementShape fresh;
                const bool ok = scanStatementShape(statement, fresh);
                // A statement refused by the fresh scan must be refused here too; the shape's
                // contents are compared only after a success.
                QCOMPARE(scanStatementShape(statement, shared), ok);
                if (!ok)
                    continue;
                // The key alone is not enough: two statements can share a key and differ in their
                // literals, so the number, kind and value of those are compared too.
                QCOMPARE(shared.key, fresh.key);
                QCOMPARE(shared.literals.size(), fresh.literals.size());
                for (size_t i = 0; i < fresh.literals.size(); ++i) {
                    QCOMPARE(int(shared.literals[i].kind), int(fresh.literals[i].kind));
                    QCOMPARE(shared.literals[i].toValue().toText(),
                             fresh.literals[i].toValue().toText());
                }
            }
}

void TestEngine::columnNames() {
    // Unnamed columns are numbered from 1000 by their own count, not by position: Count(*) stands
    // fourth and is still Expr1000. A name in brackets loses both the brackets and its table.
    const ResultSet r = m_db->db().query(QStringLiteral(
        "select ID AS №, NAME as Фамилия_абонента, [T].[CODE], Count(*), AMOUNT*2 from T group by ID, NAME, CODE, AMOUNT"));
    QCOMPARE(r.columns, (QStringList{QStringLiteral("№"), QStringLiteral("Фамилия_абонента"),
                                     QStringLiteral("CODE"), QStringLiteral("Expr1000"),
                                     QStringLiteral("Expr1001")}));
    // a quoted text after AS names the column with its quotes
    QCOMPARE(m_db->db().query(QStringLiteral("select ID AS 'ХВС' from T")).columns,
             QStringList{QStringLiteral("'ХВС'")});
}

void TestEngine::textForms() {
    Query q(m_db->db());
    // open leaves the query on the first row, so the checks start with ID 1. The unnamed quotient
    // is read as Expr1000.
    q.open(QStringLiteral("select ID, AMOUNT, D, NAME, FLAG, AMOUNT / 3, CODE from T order by ID"));
    QCOMPARE(q.text(QStringLiteral("ID")), QStringLiteral("1"));
    QCOMPARE(q.text(QStringLiteral("AMOUNT")), QStringLiteral("136,5"));
    // A date at midnight is written without a time; row 2 further down has one and shows it.
    QCOMPARE(q.text(QStringLiteral("D")), QStringLiteral("15.03.2024"));
    QCOMPARE(q.text(QStringLiteral("FLAG")), QStringLiteral("True"));
    // 136,5 / 3 = 45,5 comes out without trailing digits; row 3 below shows what happens when the
    // quotient does not end.
    QCOMPARE(q.text(QStringLiteral("Expr1000")), QStringLiteral("45,5"));
    QCOMPARE(q.dateTime(QStringLiteral("D")), QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
    QVERIFY(q.truth(QStringLiteral("FLAG")));
    q.next();
    QCOMPARE(q.text(QStringLiteral("D")), QStringLiteral("01.01.2024 10:22:33"));
    // money reads the same cell as an exact amount, so its text must agree with the stored one,
    // sign included.
    QCOMPARE(q.money(QStringLiteral("AMOUNT")).toText(), QStringLiteral("-68,25"));
    QCOMPARE(q.text(QStringLiteral("Expr1000")), QStringLiteral("-22,75"));
    q.next();
    QCOMPARE(q.text(QStringLiteral("AMOUNT")), QStringLiteral("100"));
    QCOMPARE(q.text(QStringLiteral("Expr1000")), QStringLiteral("33,3333333333333")); // 15 digits
    QCOMPARE(q.text(QStringLiteral("CODE")), QString());                              // Null
    // Null reads as 0 through integer and as an empty text through text, so a caller cannot tell
    // it from a real zero here.
    QCOMPARE(q.integer(QStringLiteral("CODE")), 0);
    QCOMPARE(q.text(QStringLiteral("D")), QString());
    // Record numbers start at 1. Row 6 holds the smallest amount of four decimals and must show as
    // 0,0001, not in exponent form.
    q.setRecNo(6);
    QCOMPARE(q.text(QStringLiteral("AMOUNT")), QStringLiteral("0,0001"));
}

void TestEngine::writesConvertRegionalText_data() {
    // "written" is SQL source with its own quotes or # signs, pasted into the statements as it
    // stands; "read" is the plain text expected back.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("decimal comma") << u"AMOUNT"_s << u"\"136,5\""_s << u"136,5"_s;
    QTest::newRow("negative") << u"AMOUNT"_s << u"\"-68,25\""_s << u"-68,25"_s;
    QTest::newRow("blanks around a number") << u"AMOUNT"_s << u"\" 7 \""_s << u"7"_s;
    QTest::newRow("whole text into long") << u"ID"_s << u"\"42\""_s << u"42"_s;
    QTest::newRow("short date") << u"D"_s << u"\"05.03.2024\""_s << u"05.03.2024"_s;
    QTest::newRow("date and time")
        << u"D"_s << u"\"05.03.2024 07:08:09\""_s << u"05.03.2024 07:08:09"_s;
    // Month first between the # signs, so this is the same 5 March as the "05.03.2024" of the
    // short date above.
    QTest::newRow("date literal") << u"D"_s << u"#03/05/2024#"_s << u"05.03.2024"_s;
    // A literal number has a decimal point in SQL, but once stored in a text column it has the
    // regional comma.
    QTest::newRow("number into text") << u"NAME"_s << u"12.5"_s << u"12,5"_s;
    QTest::newRow("text at the length limit") << u"CODE"_s << u"\"12345\""_s << u"12345"_s;
    // The joined text is "1,50", converted after the expression is evaluated, and the number reads
    // back as 1,5.
    QTest::newRow("expression into float") << u"AMOUNT"_s << u"\"1,5\" & \"0\""_s << u"1,5"_s;
    QTest::newRow("Null") << u"AMOUNT"_s << u"Null"_s << u""_s;
}

void TestEngine::writesConvertRegionalText() {
    QFETCH(QString, column);
    QFETCH(QString, written);
    QFETCH(QString, read);
    Connection& db = m_db->db();
    // The general statements below already list ID, and a column cannot be named twice in an
    // insert. max(ID) finds the new row because 42 is above the fixture's highest ID, 7.
    if (column == u"ID") {
        db.execute(QStringLiteral("insert into T (ID) values (%1)").arg(written));
        QCOMPARE(m_db->scalar(QStringLiteral("select max(ID) from T")), read);
        return;
    }
    db.execute(QStringLiteral("insert into T (ID, %1) values (100, %2)").arg(column, written));
    QCOMPARE(m_db->scalar(QStringLiteral("select %1 from T where ID = 100").arg(column)), read);
    // the same through UPDATE and INSERT … SELECT
    db.execute(QStringLiteral("update T set %1 = %2 where ID = 3").arg(column, written));
    QCOMPARE(m_db->scalar(QStringLiteral("select %1 from T where ID = 3").arg(column)), read);
    // U has one row with ID 1, so exactly one row is inserted; the value arrives as a column of a
    // select instead of a VALUES item.
    db.execute(QStringLiteral("insert into T (ID, %1) select 101, %2 from U where ID = 1")
                   .arg(column, written));
    QCOMPARE(m_db->scalar(QStringLiteral("select %1 from T where ID = 101").arg(column)), read);
}

void TestEngine::badTextFailsAndWritesNothing_data() {
    QTest::addColumn<QString>("sql");
    // A piece that the error message must contain: the column's name or words of the explanation.
    QTest::addColumn<QString>("reason");
    // Regional text needs a comma, so a decimal point inside quotes is refused, although the bare
    // literal 12.5 is accepted.
    QTest::newRow("decimal point")
        << u"insert into T (ID, AMOUNT) values (50, \"12.5\")"_s << u"AMOUNT"_s;
    QTest::newRow("letters into long") << u"insert into T (ID) values (\"abc\")"_s << u"ID"_s;
    // Empty text is not taken as Null or 0 for a number column.
    QTest::newRow("empty text into float")
        << u"insert into T (ID, AMOUNT) values (50, \"\")"_s << u"AMOUNT"_s;
    QTest::newRow("impossible date")
        << u"insert into T (ID, D) values (50, \"32.13.2024\")"_s << u"дата"_s;
    QTest::newRow("ISO-looking date text")
        << u"insert into T (ID, D) values (50, \"2024/03/05\")"_s << u"дата"_s;
    QTest::newRow("longer than String(5)")
        << u"insert into T (ID, CODE) values (50, \"123456\")"_s << u"5 знаков"_s;
    // The value exceeds 2147483647, the largest that a 32-bit long can hold.
    QTest::newRow("long out of range")
        << u"insert into T (ID) values (3000000000)"_s << u"пределов"_s;
    // The text "1.5" exists only after the two parts are joined, so the check has to work on the
    // result of the expression and not just on literals.
    QTest::newRow("bad expression value")
        << u"insert into T (ID, AMOUNT) values (50, \"1\" & \".5\")"_s << u"AMOUNT"_s;
    // "Ежов" would fit into five characters but "Иванов" would not; one bad row must keep out the
    // others of the same statement.
    QTest::newRow("insert select with a bad row")
        << u"insert into T (ID, CODE) select ID + 50, NAME from T"_s << u"5 знаков"_s;
}

void TestEngine::badTextFailsAndWritesNothing() {
    QFETCH(QString, sql);
    QFETCH(QString, reason);
    const int before = count(QStringLiteral("T"));
    try {
        m_db->db().execute(sql);
        QFAIL("the statement should fail");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        // Besides the reason the message quotes the statement after "Запрос:", so the user's
        // report shows what was run.
        QVERIFY2(e.message().contains(QStringLiteral("Запрос: insert into T")),
                 qPrintable(e.message()));
    }
    // The count is taken after the failure and compared with the one before it, which shows that
    // no part of the statement stayed.
    QCOMPARE(count(QStringLiteral("T")), before);
}

void TestEngine::failingUpdateChangesNoRow() {
    // CODE is String(5): the first names fit, "иванова" does not; no row may change
    QVERIFY_THROWS_EXCEPTION(DbError,
                             m_db->db().execute(QStringLiteral("update T set CODE = NAME")));
    // CODE of row 1 must still be its old value, whichever row the update failed on.
    QCOMPARE(m_db->scalar(QStringLiteral("select CODE from T where ID = 1")), QStringLiteral("a1"));
    QVERIFY_THROWS_EXCEPTION(
        DbError, m_db->db().execute(QStringLiteral("update T set AMOUNT = \"x\" where ID = 1")));
    QCOMPARE(m_db->scalar(QStringLiteral("select AMOUNT from T where ID = 1")),
             QStringLiteral("136,5"));
}

void TestEngine::selectIntoKeepsJetTypes() {
    Connection& db = m_db->db();
    // The new table takes its column types from the select: a plain column hands on its type and
    // length, and Cdbl(0) makes a float.
    db.execute(
        QStringLiteral("Select ID AS CLIENT, Cdbl(0) AS SUMMA, CODE, D, NAME INTO N from T"));
    db.execute(
        QStringLiteral("Select ID AS CLIENT, Cdbl(0) AS SUMMA INTO Empty from T where ID > 100"));
    // An unknown table or column gives a default JetColumnType instead of reading an empty
    // optional, so a missing column shows up in the comparison.
    auto type = [&](const char* table, const char* column) {
        return db.catalog()
            .columnType(QString::fromLatin1(table), QString::fromLatin1(column))
            .value_or(JetColumnType{});
    };
    QCOMPARE(type("N", "CLIENT"), (JetColumnType{JetType::Long, 0}));
    QCOMPARE(type("N", "SUMMA"), (JetColumnType{JetType::Float, 0}));
    // The length limit goes along with the type: CODE stays String(5) in N.
    QCOMPARE(type("N", "CODE"), (JetColumnType{JetType::Text, 5}));
    QCOMPARE(type("N", "D"), (JetColumnType{JetType::Date, 0}));
    // No row was copied into Empty, so the type has to come from the expression and cannot be
    // guessed from data.
    QCOMPARE(type("Empty", "SUMMA"), (JetColumnType{JetType::Float, 0}));
    QCOMPARE(count(QStringLiteral("N")), 7);
    QCOMPARE(count(QStringLiteral("Empty")), 0);
    // the new table converts as Jet does: the float column takes "2,5"
    db.execute(QStringLiteral("update N set SUMMA = \"2,5\" where CLIENT = 1"));
    // "2,5" went in as regional text and reads back as a number, which needs the catalog to know
    // SUMMA as a float.
    QCOMPARE(m_db->scalar(QStringLiteral("select SUMMA from N where CLIENT = 1")),
             QStringLiteral("2,5"));
    // an existing table is not replaced
    QVERIFY_THROWS_EXCEPTION(DbError, db.execute(QStringLiteral("Select ID INTO N from T")));
    // The refused SELECT INTO must leave the seven rows of the existing N in place.
    QCOMPARE(count(QStringLiteral("N")), 7);
}

void TestEngine::schemaStatements() {
    Connection& db = m_db->db();
    // Created with brackets round the Cyrillic name and used without them afterwards; both must
    // mean the same table.
    db.execute(
        QStringLiteral("CREATE TABLE [Новая] (A long, B float, C String(3), D date, E text)"));
    db.execute(QStringLiteral(
        "insert into Новая (A, B, C, D, E) values (1, \"1,25\", \"abc\", \"01.02.2024\", \"e\")"));
    QCOMPARE(rows(QStringLiteral("select * from Новая")),
             QStringList{QStringLiteral("1|1,25|abc|01.02.2024|e")});
    // execute returns the number of rows changed. "delete *" and plain "delete" are both accepted:
    // one row here, and rows 6 and 7 in the next statement.
    QCOMPARE(db.execute(QStringLiteral("delete * from Новая where A = 1")), 1);
    QCOMPARE(db.execute(QStringLiteral("delete from T where ID > 5")), 2);
    db.execute(QStringLiteral("DROP TABLE Новая"));
    QVERIFY_THROWS_EXCEPTION(DbError, db.execute(QStringLiteral("select * from Новая")));
}

// An office of an earlier version indexed a movement's subscriber alone; at the start it gets the
// index that also holds what the month's close reads, in its place (one index to keep up, not
// two), and its rows stay as they were.
void TestEngine::anOlderOfficeGetsTheWiderSubscriberIndexes() {
    Connection& db = m_db->db();
    db.execute(u"CREATE TABLE Nachisl1 (IDR long, DOK long, CLIENT long, PERIOD String(10), NACH "
               u"float, LGOT float, ITOG float, USR long)"_s);
    db.execute(u"CREATE TABLE Oplata1 (IDO long, DOK long, STROKA long, CLIENT long, SPOSOB long, "
               u"OPLATA float, DATA date, PERIOD String(10), KVITANS String(10), USR long)"_s);
    db.execute(u"CREATE INDEX Nachisl1Client ON Nachisl1 (CLIENT)"_s);
    db.execute(u"CREATE INDEX Oplata1Client ON Oplata1 (CLIENT)"_s);
    db.execute(u"insert into Nachisl1 (IDR, CLIENT, PERIOD, ITOG) values (1, 7, \"01.2024\", "
               u"\"12,5\")"_s);
    const auto indexes = [&] {
        QStringList names;
        for (const QString& name : db.indexNames())
            if (name.startsWith(u"nachisl1"_s, Qt::CaseInsensitive) ||
                name.startsWith(u"oplata1"_s, Qt::CaseInsensitive))
                names << name.toLower();
        names.sort();
        return names;
    };
    const QStringList widened{u"nachisl1period"_s, u"nachisl1subscriber"_s, u"oplata1period"_s,
                              u"oplata1subscriber"_s};
    Schema::ensureIndexes(db, {1});
    QCOMPARE(indexes(), widened);
    Schema::ensureIndexes(db, {1}); // the next start finds nothing to do
    QCOMPARE(indexes(), widened);
    QCOMPARE(rows(u"select CLIENT, ITOG from Nachisl1 where CLIENT=7"_s), QStringList{u"7|12,5"_s});
}

void TestEngine::preparedShapesFollowSchemaChanges() {
    Connection& db = m_db->db();
    // Three statements of one shape in a row, so a prepared statement is there to be reused before
    // the schema starts to change.
    for (int id : {1, 3, 4})
        QCOMPARE(m_db->scalar(QStringLiteral("select ID from T where ID = %1").arg(id)),
                 QString::number(id));
    // The same insert text is run before and after X is made again with another column type. A
    // statement kept from the first table would treat "1,5" as a number.
    db.execute(QStringLiteral("CREATE TABLE X (A float)"));
    db.execute(QStringLiteral("insert into X (A) values (\"1,5\")"));
    db.execute(QStringLiteral("DROP TABLE X"));
    db.execute(QStringLiteral("CREATE TABLE X (A String(3))"));
    db.execute(QStringLiteral("insert into X (A) values (\"1,5\")")); // now a text, kept as typed
    QCOMPARE(rows(QStringLiteral("select A from X")), QStringList{QStringLiteral("1,5")});
    // "1,55" has four characters and the column takes three. As a float it would have been
    // accepted, so the failure proves that the new type is in use.
    QVERIFY_THROWS_EXCEPTION(DbError,
                             db.execute(QStringLiteral("insert into X (A) values (\"1,55\")")));
}

void TestEngine::errorsAreRussianWithExcerpt() {
    struct Case {
        const char* sql;
        const char* reason;
    };
    // Covers unknown names, syntax, literals, more than one statement, limits of functions,
    // arithmetic without a result, and mismatched column counts. The pairs with a ";" carry a
    // harmful second part, which the checks after the loop look for.
    const Case cases[] = {
        {"select * from Nowhere", "нет такой таблицы: Nowhere"},
        {"select NOPE from T", "нет такого столбца: NOPE"},
        {"select from where", "синтаксическая ошибка"},
        {"select \"open", "не закрыта кавычка"},
        {"select #13/45/2024#", "неверная дата"},
        {"select 1;2", "только один запрос"},
        {"select 1;;", "только один запрос"},
        {"update T set NAME = 'x'; delete * from T", "только один запрос"},
        {"create table X (A long); drop table T", "только один запрос"},
        {"select Space(2000000000)", "слишком длинный"},
        {"select 1 \\ 0", "деление на ноль"},
        {"select (-8) ^ 0.5", "степень не определена"},
        {"select ID from T where ID = 1 2", "синтаксическая ошибка"},
        {"select * from T where ID in (select ID, NAME from T)", "вложенный запрос возвращает"},
        {"select ID from T union select ID, NAME from T", "разное число столбцов"},
        {"alter table T add column NAME long", "имя столбца повторяется: NAME"},
    };
    for (const Case& c : cases) {
        try {
            m_db->db().query(QString::fromUtf8(c.sql));
            QFAIL(c.sql);
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QString::fromUtf8(c.reason)), qPrintable(e.message()));
            // The first ten characters of the statement must appear in the message; for "select
            // 1;2" that is the whole text.
            QVERIFY2(e.message().contains(QString::fromUtf8(c.sql).left(10)),
                     qPrintable(e.message()));
        }
    }
    // nothing of a refused statement ran, nor of the text after its ";"
    QCOMPARE(count(u"T"_s), 7);
    // Neither half of "update ...; delete ..." may run: no name became 'x', and the count above
    // shows that nothing was deleted.
    QCOMPARE(m_db->scalar(u"select count(*) from T where NAME = 'x'"_s), u"0"_s);
    QVERIFY(m_db->db().tableNames().contains(u"T"_s));
    // The table X of "create table X ...; drop table T" must not exist, although that part was
    // valid by itself.
    QVERIFY(!m_db->db().tableNames().contains(u"X"_s));
}

void TestEngine::hugeStatementsAreRefusedQuickly() {
    // deep nesting is refused with a message (linear time, no deep recursion); a long name is
    // quoted as a readable excerpt
    const QString deep = QString(100000, u'(') + u'1' + QString(100000, u')');
    // The nesting is tried in three places, a select list, an IN list and a CHECK of a new table,
    // since each must hit the limit on its own path.
    for (const QString& sql :
         QStringList{u"select "_s + deep, u"select * from T where ID in "_s + deep,
                     u"create table Y (A long, CHECK "_s + deep + u')'}) {
        try {
            m_db->db().query(sql);
            QFAIL("deep nesting accepted");
        } catch (const DbError& e) {
            // Only the first 300 characters are printed on failure, so a broken excerpt does not
            // flood the log with the huge statement.
            QVERIFY2(e.message().contains(u"вложенность"_s), qPrintable(e.message().left(300)));
        }
    }
    try {
        m_db->db().query(u"select * from "_s + QString(1000000, u'Z'));
        QFAIL("a missing table found");
    } catch (const DbError& e) {
        // The name alone has a million characters, so a message under 1000 shows that it was cut;
        // the next check wants its start still readable.
        QVERIFY2(e.message().size() < 1000, qPrintable(e.message().left(300)));
        QVERIFY(e.message().contains(u"нет такой таблицы: ZZZ"_s));
    }
}

void TestEngine::sameTextSameAnswerWhateverRanBefore() {
    // a statement of the same shape (or the same head) ran first must not change the answer
    const struct {
        // Run first in the warm pass only, to leave a shape or a head behind for the statement
        // under test.
        const char* before;
        const char* statement;
        const char* reason; // nullptr: succeeds with the value below
        // The rows joined by commas; left null where an error is expected.
        const char* value;
    } cases[] = {
        {"select #02/02/2024#", "select #4294967297/2/2024#", "неверная дата", nullptr},
        {"select #02/02/2024#", "select #2/4294967298/2024#", "неверная дата", nullptr},
        {"select.5", "select5.5", "должен начинаться с SELECT", nullptr},
        {"select D from T where ID = 1", "select D from T where ID = 2", nullptr,
         "01.01.2024 10:22:33"},
        {"select 1;", "select 2;", nullptr, "2"},
    };
    // 4294967297 is 2^32 + 1, so a month cut to 32 bits would become 1 and pass as valid;
    // 4294967298 in the day would likewise become 2. "select5.5" begins with another word than
    // "select", although both texts start with the same letters.
    for (const auto& c : cases) {
        const QString statement = QString::fromUtf8(c.statement);
        // The cold and the warm pass each get a new database, so nothing prepared on the
        // connection differs but the one statement run before. Both must end the same way.
        for (bool warm : {false, true}) {
            TempDatabase fresh(false);
            fresh.db().execute(u"CREATE TABLE T (ID long, D date)"_s);
            fresh.db().execute(u"insert into T (ID, D) values (2, \"01.01.2024 10:22:33\")"_s);
            if (warm)
                fresh.db().query(QString::fromUtf8(c.before));
            try {
                const QStringList got = fresh.rows(statement);
                // Reaching this line means that the statement succeeded, which is wrong when a
                // reason is given; the message shows what it returned.
                QVERIFY2(!c.reason, qPrintable(statement + u" gave "_s + got.join(u',')));
                QCOMPARE(got.join(u','), QString::fromUtf8(c.value));
            } catch (const DbError& e) {
                // The reverse case: an error is accepted only if one was expected and its text
                // fits.
                QVERIFY2(c.reason && e.message().contains(QString::fromUtf8(c.reason)),
                         qPrintable(statement + u": "_s + e.message()));
            }
        }
    }
}

void TestEngine::queryNavigation() {
    Query q(m_db->db());
    // open goes straight to record 1 when there are rows; an empty result, tested at the end,
    // reports record 0 and eof.
    q.open(QStringLiteral("select ID, NAME from T where ID < 4 order by ID"));
    QCOMPARE(q.recordCount(), 3);
    QCOMPARE(q.recNo(), 1);
    QCOMPARE(q.columnNames(), (QStringList{QStringLiteral("ID"), QStringLiteral("NAME")}));
    q.last();
    QCOMPARE(q.integer(QStringLiteral("ID")), 3);
    // A next from the last record leaves the rows and sets eof; the query can still be moved back
    // with setRecNo or first.
    q.next();
    QVERIFY(q.eof());
    QCOMPARE(q.text(QStringLiteral("NAME")), QString()); // past the end reads empty
    q.setRecNo(2);
    // Columns given by number count from 0, unlike records: column 1 is NAME, while setRecNo(2)
    // means the second row.
    QCOMPARE(q.text(1), QStringLiteral("иванова"));
    q.first();
    QCOMPARE(q.integer(0), 1);
    // A column that is not in the result is an error, unlike a Null or a position past the end,
    // which just read as empty.
    QVERIFY_THROWS_EXCEPTION(DbError, q.text(QStringLiteral("MISSING")));
    // The same Query is opened again, so the old rows, columns and position must be gone.
    q.open(QStringLiteral("select ID from T where ID > 100"));
    QVERIFY(q.eof());
    QCOMPARE(q.recNo(), 0);
    QCOMPARE(q.integer(0), 0);
}

void TestEngine::sumsOfAmountsAreExact() {
    // a float column holds amounts of four decimals: their sum is the office's exact total, not
    // a sum of their binary neighbours (528193,009999999 for 528 193,01)
    Connection& db = m_db->db();
    db.execute(u"CREATE TABLE S (ID long, GRP long, AMOUNT float)"_s);
    // The expected sums are kept in Money next to the inserts, so they are exact and do not depend
    // on the engine under test.
    Money total, group1;
    {
        // One transaction round the 2000 inserts; the block ends before the sums are read.
        Transaction tx(db);
        const StatementTemplate insert(
            u"insert into S (ID, GRP, AMOUNT) values (%1, %2, \"%3\")"_s);
        // The formula spreads the amounts between 1 and 2000000 kopecks. For k = 1 it gives (7919
        // + 7) % 2000000 + 1 = 7927 kopecks, that is 79,27; the final + 1 rules out zero.
        for (int k = 1; k <= 2000; ++k) {
            // whole kopecks whose plain double sum comes to 19605900,0000002
            const Money amount =
                Money::fromKopecks((qint64(k) * 7919 + qint64(k) * k * 7) % 2000000 + 1);
            db.execute(insert, {k, k % 2, amount});
            total += amount;
            if (k % 2 == 1)
                group1 += amount;
        }
        tx.commit();
    }
    QCOMPARE(total.toText(), u"19605900"_s);
    QCOMPARE(m_db->scalar(u"select Sum(AMOUNT) from S"_s), total.toText());
    // The sum is used twice inside an IIf and its column is written as one bracketed name; both
    // forms must keep the exact summing.
    QCOMPARE(m_db->scalar(u"select IIf(Sum([S.AMOUNT]) Is Null,0,Sum([S.AMOUNT])) from S"_s),
             total.toText());
    QCOMPARE(m_db->scalar(u"select sum (AMOUNT) from S where GRP=1 group by GRP"_s),
             group1.toText());
    // whole numbers stay whole; what is no amount is summed as closely as a double holds it
    QCOMPARE(m_db->scalar(u"select Sum(ID) from S"_s), u"2001000"_s);
    // 2001000 / 7 is 285857,14..., cut to 285857: the result of Sum must still work as an operand.
    QCOMPARE(m_db->scalar(u"select Sum(ID) \\ 7 from S"_s), u"285857"_s);
    // The thirds do not end after four decimals, so no exact total is asked for; the tolerance of
    // 1e-6 is set against a sum of about 6535300.
    const double third = db.query(u"select Sum(AMOUNT / 3) from S"_s).at(0, 0).toDouble();
    QVERIFY(std::fabs(third - total.toDouble() / 3) < 1e-6);
    // amounts and what is no amount in one group, and a group of nothing but Null
    db.execute(u"insert into S (ID, GRP, AMOUNT) values (3001, 7, \"0,1\")"_s);
    // Five decimals, one more than an amount has, so this value cannot be added as a whole number
    // of ten-thousandths.
    db.execute(u"insert into S (ID, GRP, AMOUNT) values (3002, 7, \"0,00005\")"_s);
    db.execute(u"insert into S (ID, GRP, AMOUNT) values (3003, 7, \"-1000000,25\")"_s);
    db.execute(u"insert into S (ID, GRP) values (3004, 8)"_s);
    // 0,1 + 0,00005 - 1000000,25 = -1000000,14995: the fifth decimal survives beside a large
    // value.
    QCOMPARE(m_db->scalar(u"select Sum(AMOUNT) from S where GRP=7"_s), u"-1000000,14995"_s);
    // A group with nothing but Null sums to Null, not 0; in the next check the same row adds
    // nothing to the values of group 7.
    QCOMPARE(m_db->scalar(u"select Sum(AMOUNT) from S where GRP=8"_s), QString());
    QCOMPARE(m_db->scalar(u"select Sum(AMOUNT) from S where GRP=7 or GRP=8"_s),
             u"-1000000,14995"_s);
}

void TestEngine::transactions() {
    Connection& db = m_db->db();
    {
        Transaction tx(db);
        db.execute(QStringLiteral("delete * from T"));
    } // no commit: rolled back
    QCOMPARE(count(QStringLiteral("T")), 7);
    {
        // The inner transaction ends without a commit and takes back its own delete only. The
        // outer one commits, so row 1 is gone and row 2 is still there.
        Transaction outer(db);
        db.execute(QStringLiteral("delete * from T where ID = 1"));
        {
            Transaction inner(db);
            db.execute(QStringLiteral("delete * from T where ID = 2"));
        }
        outer.commit();
    }
    QCOMPARE(rows(QStringLiteral("select ID from T where ID < 3")),
             QStringList{QStringLiteral("2")});
    try {
        // The insert throws before commit is reached, and leaving the block undoes the delete of
        // row 3 as well. Six rows remain, seven less row 1.
        Transaction tx(db);
        db.execute(QStringLiteral("delete * from T where ID = 3"));
        db.execute(QStringLiteral("insert into T (ID, AMOUNT) values (9, \"x\")"));
        tx.commit();
    } catch (const DbError&) {
    }
    QCOMPARE(count(QStringLiteral("T")), 6);

    // a failing statement inside a transaction takes back only itself, after many writes, at
    // a nested level too, and for a statement that cannot even be prepared
    {
        Transaction tx(db);
        for (int i = 1; i <= 150; ++i)
            db.execute(QStringLiteral("insert into U (ID, T_ID, V) values (%1, 1, 'a')").arg(i));
        // 12345678901 becomes a text of eleven characters for the ten of V. The 150 inserts made
        // before it must survive the failure.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 db.execute(QStringLiteral("insert into U (ID, V) values (0, 12345678901)")));
        QVERIFY_THROWS_EXCEPTION(DbError, db.query(QStringLiteral("select * from Nosuch")));
        // The transaction is still usable after two failures; this change to row 150 shows up as
        // "b" in the check below.
        db.execute(QStringLiteral("update U set V = 'b' where ID = 150"));
        {
            Transaction inner(db);
            db.execute(QStringLiteral("insert into U (ID, T_ID, V) values (151, 2, 'c')"));
            QVERIFY_THROWS_EXCEPTION(
                DbError, db.execute(QStringLiteral("insert into T (ID, AMOUNT) values (9, \"x\")")));
            // The inner level commits after a failure inside it, so row 151 counts although the
            // insert into T was refused.
            inner.commit();
        }
        db.execute(QStringLiteral("insert into U (ID, T_ID, V) values (152, 2, 'd')"));
        tx.commit();
    }
    // 3 + 150 + 2 = 155 rows. The IDs add up to 6 for the first three, 11325 for 1 to 150, and 151
    // + 152, together 11634. IDs 1 to 3 occur twice, as U has no unique index here.
    QCOMPARE(rows(QStringLiteral("select count(*), sum(ID), min(ID) from U")),
             QStringList{QStringLiteral("155|11634|1")}); // with the three of the start
    QCOMPARE(rows(QStringLiteral("select V from U where ID >= 149 order by ID")),
             (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    QCOMPARE(count(QStringLiteral("T")), 6);
}

// Writes sent row by row: a later statement sees every one, their counts of changed rows come
// by the settling, and one that fails (on a server: after the routine went on) leaves nothing of
// its transaction.
void TestEngine::sentWritesAnswerByTheNextStatement() {
    Connection& db = m_db->db();
    // The index gives the later blocks a failure that appears only when the rows reach the
    // database: a repeated ID.
    db.execute(QStringLiteral("CREATE UNIQUE INDEX UId ON U (ID)"));
    const StatementTemplate insert(u"insert into U (ID, T_ID, V) values (%1, %2, \"%3\")"_s);
    const StatementTemplate update(u"update U set V = \"%1\" where T_ID = %2"_s);
    {
        Transaction tx(db);
        for (int i = 1; i <= 600; ++i) // more than one batch of the server's
            db.send(insert, {1000 + i, i % 3, u"a"_s});
        // No settle comes before this query, so the query itself must bring in the 600 rows sent.
        // Their IDs add up to 600000 + 180300 = 780300.
        QCOMPARE(rows(QStringLiteral("select count(*), sum(ID) from U where ID > 1000")),
                 QStringList{QStringLiteral("600|780300")});
        // -1 marks a count that has not arrived. send keeps the address until the writes are
        // settled, so the vector has its full size beforehand and must not grow or go away in
        // between.
        std::vector<qint64> changed(4, -1);
        for (int t = 0; t < 4; ++t)
            db.send(update, {u"b"_s, t}, &changed[size_t(t)]);
        db.settle();
        // i % 3 gives each of 0, 1 and 2 two hundred rows. T_ID 1 also has two rows of the
        // fixture, hence 202, and no row has T_ID 3.
        QCOMPARE(changed, (std::vector<qint64>{200, 202, 200, 0})); // with two of U's own rows
        // a batch of updates: a row changed twice takes the later value, a missing row counts 0
        const StatementTemplate byId(u"update U set V = \"%1\" where ID = %2"_s);
        std::vector<qint64> counts(150, -1);
        // Step i writes the text of i to row 1001 + i. Step 50 goes to row 1001 again, and the
        // steps from 100 on aim at rows that do not exist.
        for (int i = 0; i < 150; ++i)
            db.send(byId, {QString::number(i), i == 50 ? 1001 : i < 100 ? 1001 + i : 9000 + i},
                    &counts[size_t(i)]);
        db.settle();
        for (int i = 0; i < 150; ++i)
            QCOMPARE(counts[size_t(i)], i < 100 ? 1 : 0);
        // Row 1001 was written by steps 0 and 50 and keeps "50", so the order of sending holds
        // within a batch. Row 1101 was not reached and still has the "b" of the update before.
        QCOMPARE(rows(QStringLiteral("select V from U where ID in (1001, 1002, 1100, 1101) "
                                     "order by ID")),
                 (QStringList{u"50"_s, u"1"_s, u"99"_s, u"b"_s}));
        tx.commit();
    }
    QCOMPARE(count(QStringLiteral("U")), 603);
    // The failure may surface at settle or, without it, at commit; either way it must be thrown
    // before the transaction counts as done.
    for (const bool settleFirst : {true, false}) {
        bool thrown = false;
        try {
            Transaction tx(db);
            db.execute(QStringLiteral("delete * from U where ID > 1000"));
            // Steps 10 and 60 both give 5010, which the unique index refuses.
            for (int i = 0; i < 150; ++i) // the same id twice, in a batch of the server's
                db.send(insert, {i == 60 ? 5010 : 5000 + i, 1, u"c"_s});
            if (settleFirst)
                db.settle();
            tx.commit();
        } catch (const DbError&) {
            thrown = true;
        }
        QVERIFY(thrown);
        // The delete at the start of the transaction is undone together with the inserts, so the
        // 600 rows are back beside the first three.
        QCOMPARE(count(QStringLiteral("U")), 603);
        QCOMPARE(count(QStringLiteral("U where ID >= 5000")), 0);
    }
    // a statement of many rows that was to be made after the failure is made when next used
    const StatementTemplate other(u"insert into U (T_ID, ID, V) values (%1, %2, \"%3\")"_s);
    // Round 0 sends one row by "other", then a hundred rows with the same ID 7000, which must
    // fail, then more by "other". Round 1 leaves out the failing part and must succeed with the
    // same template.
    for (int round = 0; round < 2; ++round) {
        try {
            Transaction tx(db);
            db.send(other, {1, 7999 - round, u"e"_s});
            for (int i = 0; round == 0 && i < 100; ++i)
                db.send(insert, {7000, 1, u"d"_s});
            for (int i = 0; i < 100; ++i)
                db.send(other, {1, 8000 + i, u"e"_s});
            tx.commit();
        } catch (const DbError& e) {
            // An exception in round 1 would mean that the earlier failure still affects the
            // template.
            QCOMPARE(round, 0);
            QVERIFY2(e.message().contains(u"7000"_s) || e.message().contains(u"UId"_s, Qt::CaseInsensitive),
                     qPrintable(e.message())); // the write that failed, not what came after it
        }
    }
    // What remains comes from round 1 alone: row 7998 and rows 8000 to 8099, 101 in all.
    QCOMPARE(count(QStringLiteral("U where ID >= 7000")), 101);
    // rows of two tables line after line (a payment line and its named month): each row lands,
    // with its own count; a failure in either leaves nothing of both
    const StatementTemplate named(u"insert into T (ID, NAME) values (%1, \"%2\")"_s);
    // 0 stands for a pass without failure; with 130 the 131st line repeats ID 9000 in U.
    for (const int failing : {0, 130}) {
        // Two counts per line: even places belong to the insert into U, odd ones to T, so a count
        // given to the wrong statement would leave a -1 or a wrong number.
        std::vector<qint64> counts(300, -1);
        bool thrown = false;
        try {
            Transaction tx(db);
            for (int i = 0; i < 150; ++i) {
                db.send(insert, {i == failing && i > 0 ? 9000 : 9000 + i, 2, u"f"_s},
                        &counts[size_t(2 * i)]);
                db.send(named, {9000 + i, u"месяц"_s}, &counts[size_t(2 * i + 1)]);
            }
            db.settle();
            // With 150 lines there are 300 counts, each 1. In the failing pass settle throws at
            // the latest, so this point is not reached.
            QCOMPARE(std::count(counts.begin(), counts.end(), 1), qsizetype(300));
            QCOMPARE(rows(u"select count(*), sum(ID) from U where ID >= 9000"_s),
                     QStringList{u"150|1361175"_s});
            QCOMPARE(rows(u"select count(*), sum(ID) from T where ID >= 9000"_s),
                     QStringList{u"150|1361175"_s});
            // The good pass removes its rows again, so the checks after the block can ask for zero
            // rows in both passes.
            db.execute(u"delete * from T where ID >= 9000"_s);
            db.execute(u"delete * from U where ID >= 9000"_s);
            tx.commit();
        } catch (const DbError&) {
            thrown = true;
        }
        QCOMPARE(thrown, failing > 0);
        QCOMPARE(count(u"T where ID >= 9000"_s), 0);
        QCOMPARE(count(u"U where ID >= 9000"_s), 0);
    }
}

// Another workstation writing: the writer waits, saying how long, and goes on once the other
// commits; past the limit it is refused as busy and writes nothing.
void TestEngine::aWriterWaitsForAnotherWorkstation() {
    // A second connection to the same database plays the other workstation, within the same
    // thread; it can therefore let go only from inside the wait handler.
    auto other = Connection::open(m_db->path);
    // An optional, so that the handler can end the transaction at a moment of its own and the test
    // can start another one later.
    std::optional<Transaction> holding;
    holding.emplace(*other);
    other->execute(QStringLiteral("update T set AMOUNT = 1 where ID = 1"));
    std::vector<int> told;
    // A value of 0 or more comes while the writer waits. The first such call commits the other
    // side's change and frees the lock; later calls find "holding" empty and just record.
    LockWait::setHandler([&](int waited) {
        told.push_back(waited);
        if (waited >= 0 && holding) {
            holding->commit();
            holding.reset();
        }
    });
    {
        Transaction tx(m_db->db());
        m_db->db().execute(QStringLiteral("update T set AMOUNT = 2 where ID = 2"));
        tx.commit();
    }
    // The handler has run and released the lock, so the writer really had to wait.
    QVERIFY(!holding);
    // At least one report of waiting and the closing -1, which tells that the wait is over.
    QVERIFY(told.size() >= 2);
    QCOMPARE(told.front() >= 0, true);
    QCOMPARE(told.back(), -1);
    // Both writes are there: the 1 of the other connection and the 2 of the writer that waited.
    QCOMPARE(rows(QStringLiteral("select AMOUNT from T where ID < 3 order by ID")),
             QStringList({QStringLiteral("1"), QStringLiteral("2")}));

    // nobody lets go: refused after the limit
    told.clear();
    // This handler releases nothing, so the wait can end only by the limit, shortened in the next
    // line to keep the test quick.
    LockWait::setHandler([&](int waited) { told.push_back(waited); });
    LockWait::setLimitMs(300);
    // The open transaction is enough to hold the lock; no write follows on that connection this
    // time.
    holding.emplace(*other);
    QString error;
    try {
        Transaction tx(m_db->db());
        m_db->db().execute(QStringLiteral("update T set AMOUNT = 3 where ID = 3"));
        tx.commit();
    } catch (const DbError& e) {
        error = e.message();
    }
    // Limit and handler are static to LockWait and outlast the test. The limit goes back to five
    // minutes, and the handler must go because it refers to the local vector "told".
    LockWait::setLimitMs(5 * 60 * 1000);
    LockWait::setHandler({});
    holding.reset();
    QVERIFY2(error.contains(QStringLiteral("занята другим рабочим местом")), qPrintable(error));
    // The closing -1 comes after a refused wait too, so a notice on the screen can be taken down
    // in either case.
    QCOMPARE(told.back(), -1);
    QCOMPARE(rows(QStringLiteral("select AMOUNT from T where ID = 3")), QStringList{u"100"_s});
}

// prepare is called on the backend itself, past the translation that Connection does, so the
// engine sees the double quotes as they are.
void TestEngine::doubleQuotedNamesAreNotTakenForText() {
    // a double-quoted text the translator missed must fail in the engine, not pass for a name
    QVERIFY_THROWS_EXCEPTION(BackendError,
                             m_db->db().backend().prepare(QStringLiteral("SELECT \"nosuch\"")));
}

void TestEngine::nowAndDate() {
    const QStringList r = rows(QStringLiteral("select Now(), Date()"));
    // The time is optional in the pattern because a moment at exactly midnight is written as a
    // bare date.
    QVERIFY(QRegularExpression(
                QStringLiteral(R"(^\d\d\.\d\d\.\d{4}( \d\d:\d\d:\d\d)?\|\d\d\.\d\d\.\d{4}$)"))
                .match(r.value(0))
                .hasMatch());
}

// A template run with its values gives what its text with the values written in gives: the same
// rows, the same stored values, the same error; bound where every value takes a literal's place.
void TestEngine::templatesAnswerAsTheirText() {
    struct Case {
        // The places %1, %2 and so on may stand bare or in either kind of quotes, and one place
        // may occur twice.
        const char16_t* pattern;
        std::vector<TemplateValue> values;
        // Whether both runs are expected to count as bound, that is, to pass their values beside
        // the statement and not inside its text.
        bool bound;
    };
    // The cases expected to go through the text have a value that is not a literal of its own: -1
    // is a sign and a number, %1 inside a LIKE pattern is part of a longer text, and in ORDER BY
    // it is a column position. The failing values do so too, so that their error quotes the full
    // statement.
    const std::vector<Case> cases = {
        {u"insert into T (ID, NAME, CODE, AMOUNT, D) values (%1 , \"%2\" , '%3' , \"%4\" , \"%5\")",
         {50, u"О\"Брайен"_s, u"x'y"_s, Money::fromUnits(1365000), QDate(2024, 3, 15)},
         true},
        {u"insert into T (ID, AMOUNT, NAME) values (%1 , \"%2\" , \"%3\")",
         {51, Money::fromUnits(-682500), Money::fromUnits(1)},
         true},
        {u"insert into T (ID, AMOUNT, CODE) values (%1 , '%2' , '%2')", {52, 7}, true},
        {u"update T set AMOUNT = \"%1\" where ID = %2", {Money::fromUnits(1), 1}, true},
        {u"select ID from T where NAME = \"%1\" order by ID", {u"иванов"_s}, true},
        {u"select ID from T where D > \"%1\" order by ID", {u"01.02.2024"_s}, true},
        {u"select ID from T where D > \"%1\" order by ID", {u"abc"_s}, true},
        {u"select count(*) from T where ID > %1", {-1}, false},
        // a sign after values already bound: the whole run goes through the text
        {u"update T set NAME = \"%1\" where ID > %2", {u"все"_s, -1}, false},
        {u"select ID from T where NAME like \"%1%\" order by ID", {u"Ив"_s}, false},
        {u"select ID, NAME from T order by %1", {2}, false},
        {u"select ID from T where FLAG = %1 order by ID", {0}, true},
        // the errors: nothing written, the message of the text
        {u"insert into T (ID, AMOUNT) values (%1 , \"%2\")", {53, u"12.5"_s}, false},
        {u"insert into T (ID, CODE) values (%1 , \"%2\")", {54, u"123456"_s}, false},
        {u"insert into T (ID) values (%1)", {qint64(3000000000)}, false},
        {u"insert into T (ID, D) values (%1 , \"%2\")", {55, u"32.13.2024"_s}, false},
        {u"insert into Nowhere (ID) values (%1)", {56}, false},
    };
    Connection& db = m_db->db();
    // Gives everything a run can be judged by as one list: the result cells or the error, then the
    // whole of T. The transaction is rolled back each time, so each run starts from the same rows.
    const auto answer = [&](const std::function<void(ResultSet&)>& run) {
        QStringList out;
        db.beginTransaction();
        try {
            // Inside the try block this variable hides the member function rows; the call after
            // the block means the function again.
            ResultSet rows;
            run(rows);
            for (int r = 0; r < rows.rowCount; ++r)
                for (int c = 0; c < rows.columns.size(); ++c)
                    out << rows.at(r, c).toText();
        } catch (const DbError& e) {
            out << u"error: "_s + e.message();
        }
        // Read before the rollback, so it shows what the statement stored, or that a failed one
        // stored nothing.
        out << rows(u"select ID, NAME, CODE, AMOUNT, D, FLAG from T order by ID"_s);
        db.rollbackTransaction();
        return out;
    };
    for (const Case& c : cases) {
        const StatementTemplate t(QString::fromUtf16(c.pattern));
        const std::span<const TemplateValue> values(c.values);
        const QString text = t.text(values);
        // The plain text runs first and sets the standard; the template is then compared with it
        // rather than with values written down here.
        const QStringList expected = answer([&](ResultSet& rows) { db.queryInto(text, rows); });
        // The counter belongs to the connection and goes on growing, so the difference is what
        // counts.
        const qint64 boundBefore = db.boundTemplateRuns();
        // twice: the second run reuses what the first prepared
        for (int run = 0; run < 2; ++run) {
            const QStringList got = answer([&](ResultSet& rows) { db.queryInto(t, values, rows); });
            QVERIFY2(got == expected, qPrintable(text + u"\n"_s + got.join(u'\n') + u"\n---\n"_s +
                                                 expected.join(u'\n')));
        }
        // the server refuses a text that is no date where a date column is compared (the file
        // engine compares it as text): the run then goes through the text, answering the same
        if (TempDatabase::onServer() && text.contains(u"\"abc\""_s))
            continue;
        // A bound case must raise the counter by 2, once for each run; the comparison with c.bound
        // also catches a run that was bound when it should not be.
        QVERIFY2((db.boundTemplateRuns() - boundBefore == 2) == c.bound, qPrintable(text));
    }
    // the text doubles a quote inside a quoted value, as SqlText does
    QCOMPARE(StatementTemplate(u"x = \"%1\" and y = '%1' and z = %2"_s).text({u"a\"b'c"_s, 5}),
             u"x = \"a\"\"b'c\" and y = 'a\"b''c' and z = 5"_s);
    // fixed values name the table; a %1 inside a value is not a place for another value
    const StatementTemplate named(u"select V from %1 where ID = %2 and V <> \"%3\""_s, {u"U"_s});
    // The fixed value is put in at construction, and the other places keep their numbers.
    QCOMPARE(named.pattern(), u"select V from U where ID = %2 and V <> \"%3\""_s);
    // The values given now fill the remaining places in order: 1 goes to %2 and the text "%1" to
    // %3, where it stays as it is.
    QCOMPARE(named.text({1, u"%1"_s}), u"select V from U where ID = 1 and V <> \"%1\""_s);
}

void TestEngine::templatesFollowSchemaChangesAndConnections() {
    Connection& db = m_db->db();
    // Made before X exists: a template does not need its table until it is run.
    const StatementTemplate insert(u"insert into X (A) values (\"%1\")"_s);
    db.execute(u"CREATE TABLE X (A float)"_s);
    // The first run stores 1,5 as a number and leaves the template prepared for a float column.
    db.execute(insert, {u"1,5"_s});
    QCOMPARE(rows(u"select A from X"_s), QStringList{u"1,5"_s});
    db.execute(u"DROP TABLE X"_s);
    db.execute(u"CREATE TABLE X (A String(3))"_s);
    db.execute(insert, {u"1,5"_s}); // now a text, kept as typed
    QCOMPARE(rows(u"select A from X"_s), QStringList{u"1,5"_s});
    // Four characters for a String(3) column: the refusal shows that the template was prepared
    // anew for the second X.
    QVERIFY_THROWS_EXCEPTION(DbError, db.execute(insert, {u"1,55"_s}));
    db.execute(u"DROP TABLE X"_s);
    // With the table gone the run must fail instead of using what was prepared for it.
    QVERIFY_THROWS_EXCEPTION(DbError, db.execute(insert, {u"1"_s}));

    // one template on two connections: each runs it on its own database
    TempDatabase other(false);
    db.execute(u"CREATE TABLE X (A long)"_s);
    other.db().execute(u"CREATE TABLE X (A long)"_s);
    // The runs alternate between the two databases, so a prepared statement kept in the template
    // itself would write to the wrong one.
    db.execute(insert, {u"1"_s});
    other.db().execute(insert, {u"2"_s});
    other.db().execute(insert, {u"3"_s});
    QCOMPARE(rows(u"select A from X"_s), QStringList{u"1"_s});
    QCOMPARE(other.rows(u"select A from X order by A"_s), (QStringList{u"2"_s, u"3"_s}));
}

// What a statement reads is what the engine reads for it: a view stands for its tables, an alias
// or a column named like a table does not; triggers and views are named as code.
void TestEngine::tablesReadAndCodeObjects() {
    Connection& db = m_db->db();
    // The fixture has tables only, so the list starts empty and the view found at the end is the
    // one made here.
    QCOMPARE(db.codeObjects(), QStringList{});
    const SqlDialect& d = db.backend().dialect();
    // The view is created on the backend directly, without translation, so its names are quoted by
    // the rules of the engine in use.
    db.backend().execute(u"CREATE VIEW %1 AS SELECT %2 FROM %3"_s.arg(
        d.quoteName(u"Names"_s), d.quoteName(u"NAME"_s), d.quoteName(u"T"_s)));
    const struct {
        const char* statement;
        // Table names in upper case and sorted, the form to which the loop brings the answer.
        QStringList read;
    } cases[] = {
        {"select NAME from T", {u"T"_s}},
        {"select count(*) from U", {u"U"_s}},
        {"select * from Names", {u"NAMES"_s, u"T"_s}},
        {"select U.V from U where T_ID in (select ID from T)", {u"T"_s, u"U"_s}},
        // a server is asked by name: an alias named like a table counts there too (the safe way)
        {"select T.V from U as T",
         TempDatabase::onServer() ? QStringList{u"T"_s, u"U"_s} : QStringList{u"U"_s}},
    };
    // Reading from Names must report both the view and the table T under it, so a caller that
    // watches for changes in T is not misled by the view's name.
    for (const auto& c : cases) {
        QStringList read = db.tablesRead(QString::fromUtf8(c.statement));
        // The engines may spell a name in different case and list the names in any order; both
        // differences are removed before the comparison.
        for (QString& t : read)
            t = t.toUpper();
        read.sort();
        QVERIFY2(read == c.read,
                 qPrintable(QString::fromUtf8(c.statement) + u": "_s + read.join(u","_s)));
    }
    QCOMPARE(db.codeObjects(), QStringList{u"представление «Names»"_s});
}

// Builds a main function without a GUI application. The include after it brings in the moc output,
// needed here because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
