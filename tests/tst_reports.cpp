/*
 * Fills ReportTable objects and checks what comes out: CSV bytes, cell frames, stored text after
 * changes of size, and the subscriber list made from a query. Most tests need no database; the
 * list test creates a temporary one of its own. Sizes are given as rows then columns, while cells
 * are addressed as column then row, so the two orders must not be mixed up when adding a case.
 */
#include "common/cp1251.h"
#include "common/reporttable.h"
#include "reports/subscriberlist.h"
#include "testsupport.h"

#include <QBuffer>
#include <QTest>

using namespace Qt::StringLiterals;

// The report table: CSV, the frame rule, and the printed subscriber list.
class TestReports : public QObject {
    Q_OBJECT
private slots:
    void csv_data();
    void csv();
    void csvNamesWhatTheCodePageLacks();
    void emptyRowsAreCommas();
    void frames_data();
    void frames();
    void clearKeepsTheSize();
    void aLargeTableStaysCompact();
    void subscriberListPrintsEveryRowAndColumn();
};

void TestReports::csv_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QByteArray>("written");
    // Expected text is written in Unicode here and encoded to Windows-1251, since toCsv() returns
    // bytes in that encoding.
    auto row = [](const char* name, const QString& cell, const QString& written) {
        QTest::newRow(name) << cell << Cp1251::encode(written);
    };
    row("plain name is bare", u"Иванов Иван"_s, u"Иванов Иван"_s);
    row("amount with a comma is quoted", u"1234,5"_s, u"\"1234,5\""_s);
    row("inner quotes are doubled", uR"(ООО "Вода")"_s, uR"("ООО ""Вода""")"_s);
    // The pair \r\n becomes one 0x0B, not two, and the cell is quoted although it has no comma.
    // The hex escape ends at the Cyrillic letter; a Latin a to f after it would be read as part of
    // the number.
    row("line breaks become 0x0B", u"первая\r\nвторая\nтретья"_s,
        u"\"первая\x0Bвторая\x0Bтретья\""_s);
    row("empty cell", QString(), QString());
}

void TestReports::csv() {
    QFETCH(QString, cell);
    QFETCH(QByteArray, written);
    ReportTable t;
    t.setSize(1, 2);
    t.setText(0, 0, cell);
    // The second cell shows where the first one ends, so even an empty cell has visible output:
    // ",x".
    t.setText(1, 0, u"x"_s);
    QCOMPARE(t.toCsv(), written + ",x\r\n");
}

// A letter the code page lacks is written as '?', and the cells that lost one are named; a '?'
// of the text itself is no loss.
void TestReports::csvNamesWhatTheCodePageLacks() {
    ReportTable t;
    t.setSize(3, 2);
    t.setRow(0, {u"Лицевой счет"_s, u"ФИО"_s});
    t.setRow(1, {u"101"_s, u"Ли Цзинь 李"_s});
    t.setRow(2, {u"102"_s, u"Кто? Иванов"_s});
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QStringList lossy;
    QVERIFY(t.writeCsv(file, &lossy));
    QCOMPARE(file.data(),
             Cp1251::encode(u"Лицевой счет,ФИО\r\n101,Ли Цзинь ?\r\n102,Кто? Иванов\r\n"_s));
    // Rows and columns are counted from 1 for the reader: cell (1, 1) is named as row 2, column 2.
    // Row 3 has a question mark of its own and is not listed.
    QCOMPARE(lossy, QStringList{u"строка 2, столбец 2: «Ли Цзинь 李»"_s});
    QVERIFY(ReportTable::lossyText(lossy).contains(u"(ячеек 1): строка 2, столбец 2"_s));
}

void TestReports::emptyRowsAreCommas() {
    ReportTable t;
    t.setSize(3, 9);
    // The merged title still counts as nine cells in the file, so every row has the same eight
    // commas.
    t.merge(0, 0, 9, 1);
    t.setText(0, 0, u"Заголовок"_s);
    QCOMPARE(t.toCsv(), Cp1251::encode(u"Заголовок,,,,,,,,\r\n,,,,,,,,\r\n,,,,,,,,\r\n"_s));
}

void TestReports::frames_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("edges");
    QTest::addColumn<bool>("black");
    using E = CellFrame::Edge;
    const QString report = ReportTitle::Report, history = ReportTitle::History;
    QTest::newRow("report title row: grid colour")
        << report << 0 << 3 << (E::Right | E::Bottom) << false;
    // A single edge is cast to int because the column is declared as int and QTest checks the type
    // of each value; two edges joined with | are already int.
    QTest::newRow("report spacer: top line of the table")
        << report << 1 << 0 << int(E::Bottom) << true;
    QTest::newRow("report body, no left line")
        << report << 5 << 0 << (E::Right | E::Bottom) << true;
    QTest::newRow("history head") << history << 7 << 2 << int(E::None) << false;
    // The history table changes its rule at rows 8 and 9, and column 0 differs from the rest: no
    // edge in row 8, and only a right one in row 9.
    QTest::newRow("history row 8, column 0") << history << 8 << 0 << int(E::None) << false;
    QTest::newRow("history row 8") << history << 8 << 1 << int(E::Bottom) << true;
    QTest::newRow("history body, column 0") << history << 9 << 0 << int(E::Right) << true;
    QTest::newRow("history body") << history << 12 << 4 << (E::Right | E::Bottom) << true;
    QTest::newRow("list: no frames") << ReportTitle::List << 4 << 2 << int(E::None) << false;
}

void TestReports::frames() {
    QFETCH(QString, title);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, edges);
    QFETCH(bool, black);
    const CellFrame f = reportCellFrame(title, row, column);
    QCOMPARE(f.edges, edges);
    QCOMPARE(f.black, black);
}

void TestReports::clearKeepsTheSize() {
    ReportTable t;
    t.setSize(2, 2);
    t.setText(1, 1, u"a"_s);
    t.setStyle(1, 1, ReportTable::Bold);
    t.merge(0, 0, 2, 1);
    t.setColumnWidth(1, 200);
    // Clears texts, styles and merges but keeps the rows and columns, so a table can be filled
    // again without a new setSize().
    t.clear();
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.text(1, 1), QString());
    QCOMPARE(t.cell(1, 1).style, int(ReportTable::Plain));
    QVERIFY(t.merges().empty());
    // Writing outside the table must not enlarge it, and reading there gives an empty text.
    t.setText(5, 5, u"outside"_s); // ignored
    QCOMPARE(t.text(5, 5), QString());
}

void TestReports::aLargeTableStaysCompact() {
    // a city's register: its cells cost little more than their text, and read back as written
    ReportTable t;
    t.setSize(5000, 12);
    size_t text = 0;
    for (int r = 0; r < 5000; ++r)
        for (int c = 0; c < 12; ++c) {
            const QString v = c == 1 ? u"Жуков Ёлкин %1"_s.arg(r) : u"%1,%2"_s.arg(r).arg(c);
            t.setText(c, r, v);
            text += size_t(v.toUtf8().size());
        }
    t.setStyle(3, 4999, ReportTable::Bold);
    t.setPointSize(3, 4999, 12);
    // The limit is 16 bytes a cell, 960000 in all, plus twice the text's UTF-8 length. It is
    // measured after a style and a point size are set, so those must not cost space in every cell.
    QVERIFY2(t.bytes() < 5000 * 12 * 16 + 2 * text, qPrintable(QString::number(t.bytes())));
    QCOMPARE(t.text(1, 4321), u"Жуков Ёлкин 4321"_s);
    QCOMPARE(t.text(11, 4999), u"4999,11"_s);
    QCOMPARE(t.cell(3, 4999).style, int(ReportTable::Bold));
    QCOMPARE(t.cell(3, 4999).pointSize, 12);
    t.setText(11, 4999, QString()); // written again: the new text is read
    QCOMPARE(t.text(11, 4999), QString());
    // grown, the cells keep their places
    t.setSize(5001, 13);
    QCOMPARE(t.text(1, 4321), u"Жуков Ёлкин 4321"_s);

    // texts past a cell's short length and past a block read back whole; the cell above's
    // text is shared, and writing a cell again does not disturb the one below that shared it
    const QString longer(70000, u'ж'), huge(600000, u'Ё');
    t.setText(12, 0, longer);
    t.setText(12, 1, huge);
    t.setText(12, 2, huge);
    t.setText(12, 3, u"после"_s);
    QCOMPARE(t.text(12, 0), longer);
    QCOMPARE(t.text(12, 1), huge);
    QCOMPARE(t.text(12, 2), huge);
    QCOMPARE(t.text(12, 3), u"после"_s);
    // Rows 1 and 2 hold equal text that may be stored once. Changing row 1 must give it a new
    // text, not overwrite the shared one.
    t.setText(12, 1, u"иное"_s);
    QCOMPARE(t.text(12, 2), huge);
    QCOMPARE(t.text(12, 1), u"иное"_s);
}

void TestReports::subscriberListPrintsEveryRowAndColumn() {
    TempDatabase db;
    db.addSmallOffice();
    const ResultSet list = db.db().query(
        u"select LS as Лицевой_счет, FIO as Фамилия_Имя_Отчество, OB_PL, IDC, TIPZ from Client order by IDC"_s);
    ReportTable t;
    // The table starts larger and with old text, to show that the fill sets its own size: a
    // heading and four subscribers, and a number column before the five from the query.
    t.setSize(10, 10);
    t.setText(7, 7, u"old"_s);
    fillSubscriberList(t, list);
    QCOMPARE(t.title, u"Перечень"_s);
    QCOMPARE(t.rowCount(), 5);
    QCOMPARE(t.columnCount(), 6);
    QCOMPARE(t.text(0, 0), u"№ п/п"_s);
    QCOMPARE(t.text(1, 0), u"Лицевой_счет"_s);
    QCOMPARE(t.text(5, 0), u"TIPZ"_s); // hidden columns are printed too
    QCOMPARE(t.text(0, 4), u"4"_s);
    // Row 1 is the first subscriber, as the query orders by IDC; column 3 is OB_PL, shifted by one
    // by the number column.
    QCOMPARE(t.text(3, 1), u"54,2"_s);
    QCOMPARE(t.text(5, 2), u"isk"_s);
}

QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
