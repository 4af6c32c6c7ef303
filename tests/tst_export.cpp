/*
 * Runs the list export and the manual query end to end against a temporary database and checks
 * what comes out. Result sets built in memory go through exportRows into typed cells, those cells
 * go through Workbook::write into a package, and the package is unzipped and parsed to see what
 * reached the sheet. The patterns are built here as small zip files, so each test knows what stood
 * in a cell before the write. Each test has its own TempDatabase, whose folder also holds its
 * patterns and output. Failures of the code under test are expected as DbError, and the message is
 * often checked for the name of the file at fault.
 */
#include "db/dberror.h"
#include "reports/listexport.h"
#include "reports/manualquery.h"
#include "reports/workbook.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>
#include <pugixml.hpp>
#include <zip.h>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

// The list export (its rows, the workbook written from a pattern) and the manual query.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    void benefitExportRows();
    void totalsStandUnderAmountColumns();
    void sheetReferencesRenamed();
    void workbookFromAPattern();
    void hostilePatternsRefused();
    void patternsLookedUp();
    void manualQueryRights();
    void datesAreDateCells();
};

namespace {

// A result of named columns and rows of values.
ResultSet resultOf(const QStringList& columns, const std::vector<std::vector<Value>>& rows) {
    ResultSet r;
    r.columns = columns;
    // One default type per column keeps types as long as columns.
    r.types.assign(size_t(columns.size()), JetColumnType{});
    for (const auto& row : rows) {
        for (const Value& v : row)
            r.append(v);
        // Values are appended in one flat run, so endRow is what marks where a row stops. An empty
        // list of rows gives a result with columns and no rows.
        r.endRow();
    }
    return r;
}

// Puts a cell's type into its text so that one comparison checks both: a number 1 reads "#1", a
// date "@45366", and a text "007" stays bare. A cell that turned from text into a number therefore
// fails the comparison even when its digits are the same.
QStringList texts(const SheetRow& row) {
    QStringList out;
    for (const SheetCell& c : row)
        out << (c.type == SheetCell::Number ? u'#' + c.text
                : c.type == SheetCell::Date ? u'@' + c.text
                                            : c.text);
    return out;
}

// The parts of a zip package by name.
QHash<QString, QByteArray> unzip(const QString& path) {
    QHash<QString, QByteArray> parts;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // An archive that does not open gives an empty hash. A part looked up in it is an empty array,
    // which then fails the load_string check of the caller.
    if (!z)
        return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // st.size is the unpacked size, so one read fills the buffer with the whole part.
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        parts.insert(QString::fromUtf8(st.name), data);
    }
    // Nothing was changed, so the archive is discarded instead of being closed with a write.
    zip_discard(z);
    return parts;
}

// Builds a package from names and contents, replacing a file already at the path. The bytes are
// copied to the heap because libzip reads them later than the loop that adds them.
void writeZip(const QString& path, const QList<std::pair<const char*, QByteArray>>& parts) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : parts) {
        void* copy = std::malloc(size_t(data.size())); // freed by libzip once written
        std::memcpy(copy, data.constData(), size_t(data.size()));
        // The last argument of zip_source_buffer hands the copy to libzip, which is why it must
        // come from malloc and is not freed here.
        zip_file_add(z, name, zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1),
                     ZIP_FL_ENC_UTF_8);
    }
    // The file is written at this point; until then the parts are just queued.
    zip_close(z);
}

// Hash of the whole content, taken before and after an export to show that a pattern kept its
// bytes.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Checks the benefit list row by row: three heading rows, the column names, the data, the totals,
// two empty rows and the signature.
void TestExport::benefitExportRows() {
    TempDatabase office;
    // a benefit list of 12 columns and 3 rows; the last two columns are summed
    QStringList columns;
    for (int c = 1; c <= 12; ++c)
        columns << u"К%1"_s.arg(c);
    std::vector<std::vector<Value>> rows;
    for (int r = 0; r < 3; ++r) {
        std::vector<Value> row;
        // The leading zeros show whether a text that looks like a number stays a text.
        for (int c = 0; c < 10; ++c)
            row.push_back(Value::text(u"007"_s));
        row.push_back(Value::integer(r + 1));                     // holders
        // Gives "012,50", "012,51" and "012,52": text with a decimal comma and a leading zero,
        // which the export has to turn into numbers before it can sum them.
        row.push_back(Value::text(QString(u"012,5%1"_s).arg(r))); // the formatted benefit
        rows.push_back(row);
    }
    ExportContext c;
    c.kind = ExportContext::Benefits;
    c.benefitPeriod = u"03.2024"_s;
    c.benefitHeading = u"Ветераны труда"_s;
    const std::vector<SheetRow> out = exportRows(office.app, resultOf(columns, rows), c);
    // 3 heading rows + 1 row of column names + 3 data rows + 1 totals row + 2 empty rows + 1
    // signature = 11.
    QCOMPARE(out.size(), size_t(11));
    // Six empty cells come first, so the title stands in the seventh column.
    QCOMPARE(texts(out[0]).mid(6), (QStringList{u"Список льготников \"+\" за  03.2024  "
                                                u"пользующихся льготами согласно"_s}));
    QCOMPARE(texts(out[0]).mid(0, 6).join(QString()), QString());
    QCOMPARE(texts(out[1]).value(6), u"Ветераны труда"_s);
    QCOMPARE(texts(out[2]), QStringList{u" "_s});
    QCOMPARE(texts(out[3]).first(), u"№ п/п"_s);
    // The row number takes a column of its own in front of the 12 of the list, so list column n is
    // found at index n.
    QCOMPARE(out[3].size(), size_t(13));
    QCOMPARE(texts(out[4]).mid(0, 2), (QStringList{u"#1"_s, u"007"_s})); // an account stays text
    QCOMPARE(texts(out[6]).mid(11), (QStringList{u"#3"_s, u"#12.52"_s}));
    QCOMPARE(texts(out[7]).first(), u"ИТОГО"_s);
    // Holders are 1 + 2 + 3 = 6 and benefits 12.50 + 12.51 + 12.52 = 37.53. The ten columns
    // between the label and the sums must stay empty, which the next check covers.
    QCOMPARE(texts(out[7]).mid(11), (QStringList{u"#6"_s, u"#37.53"_s}));
    QCOMPARE(texts(out[7]).mid(1, 10).join(QString()), QString());
    QVERIFY(out[8].empty() && out[9].empty());
    QCOMPARE(texts(out[10]), QStringList{u"Генеральный директор                  Смирнов А. В."_s});
    // every kind of benefit: the title reads whole, its rows stay where the pattern has them
    c.benefitHeading.clear();
    // With no heading the title drops its last word and the second row carries the phrase for all
    // kinds. The number of heading rows is unchanged, so the column names are still at index 3.
    const std::vector<SheetRow> all = exportRows(office.app, resultOf(columns, rows), c);
    QCOMPARE(texts(all[0]).mid(6),
             QStringList{u"Список льготников \"+\" за  03.2024  пользующихся льготами"_s});
    QCOMPARE(texts(all[1]).value(6), u"всех видов льгот"_s);
    QCOMPARE(texts(all[3]).first(), u"№ п/п"_s);
}

// Uses one set of rows for three kinds of export, which differ in heading, totals and pattern
// name. The data mixes a null amount, negative amounts and a house "1к" that is no number.
void TestExport::totalsStandUnderAmountColumns() {
    TempDatabase office;
    const ResultSet rows =
        resultOf({u"Имя"_s, u"Дом"_s, u"Сальдо"_s, u"Начислено"_s, u"Оплачено"_s, u"К оплате"_s},
                 {{Value::text(u"А"_s), Value::text(u"2"_s), Value::real(10.5), Value::real(1),
                   Value(), Value::real(11.5)},
                  {Value::text(u"Б"_s), Value::text(u"1к"_s), Value::real(-3), Value::real(2),
                   Value::real(2), Value::real(-3)}});
    ExportContext debtors;
    debtors.kind = ExportContext::Debtors;
    const std::vector<SheetRow> d = exportRows(office.app, rows, debtors);
    // no heading rows; the sums of the last five columns under their own columns, the house
    // column (one of them, not all amounts) left empty
    QCOMPARE(texts(d[0]).first(), u"№ п/п"_s);
    // Index 3 follows the column names and two data rows. The sums are 10.5 - 3 = 7.5, 1 + 2 = 3,
    // null + 2 = 2 and 11.5 - 3 = 8.5, so a null adds nothing.
    QCOMPARE(texts(d[3]),
             (QStringList{u"ИТОГО"_s, {}, {}, u"#7.5"_s, u"#3"_s, u"#2"_s, u"#8.5"_s}));
    ExportContext plain;
    const std::vector<SheetRow> p = exportRows(office.app, rows, plain);
    // Column names, two data rows, an empty row where the totals would be, then three closing
    // rows. The place of the totals is kept, so the rows after it do not move up.
    QCOMPARE(p.size(), size_t(1 + 2 + 1 + 2 + 1));
    QVERIFY(p[3].empty()); // no totals
    // the charge register's heading
    ExportContext charges;
    charges.kind = ExportContext::Charges;
    charges.chargePeriod = u"02.2024"_s;
    const std::vector<SheetRow> ch = exportRows(office.app, rows, charges);
    QCOMPARE(texts(ch[0]).value(3), u"Отчет по начислению за  02.2024"_s);
    QVERIFY(ch[1].empty());
    // The pattern depends on the layout as well as on the kind: the street layout of the same
    // register has its own. A plain list has no pattern name.
    QCOMPARE(patternName(charges), u"NACH"_s);
    charges.chargeLayout = ChargeLayout::Street;
    QCOMPARE(patternName(charges), u"NACH2"_s);
    QCOMPARE(patternName(plain), QString());
}

// Renaming the first sheet must carry its references along without touching anything that just
// looks like one. The new name has a space, so it is written in apostrophes even where the old one
// had none.
void TestExport::sheetReferencesRenamed() {
    // In turn: a plain name, a longer name that starts with the old one (Лист10), a quoted name
    // with a space, a name whose apostrophe is doubled inside quotes, the old name inside a string
    // literal, and the old name as the tail of another. The string literal, Лист10 and XЛист1 must
    // come through unchanged.
    const struct {
        const char *formula, *from, *renamed;
    } cases[] = {
        {"SUM(Лист1!A1:A3)", "Лист1", "SUM('Grid Data'!A1:A3)"},
        {"Лист10!A1+Лист1!B2", "Лист1", "Лист10!A1+'Grid Data'!B2"},
        {"'Мои итоги'!$A$1:$F$20", "Мои итоги", "'Grid Data'!$A$1:$F$20"},
        {"'О''Нил'!A1", "О'Нил", "'Grid Data'!A1"},
        {"\"Лист1!A1\"&Лист1!A1", "Лист1", "\"Лист1!A1\"&'Grid Data'!A1"},
        {"XЛист1!A1", "Лист1", "XЛист1!A1"},
    };
    for (const auto& c : cases)
        QCOMPARE(Workbook::renameSheetReferences(QString::fromUtf8(c.formula),
                                                 QString::fromUtf8(c.from), u"Grid Data"_s),
                 QString::fromUtf8(c.renamed));
    // Columns and rows count from zero: Z is 25, AA is 26, so 27 is AB, and row 4 is written as 5.
    // Parsing goes back to the same pair and skips the dollar signs of an absolute reference;
    // digits before letters give no value.
    QCOMPARE(Workbook::cellRef(27, 4), u"AB5"_s);
    QCOMPARE(Workbook::parseCellRef(u"$AB$5"_s), std::optional(std::pair(27, 4)));
    QVERIFY(!Workbook::parseCellRef(u"5A"_s));
}

// Writes into a pattern that already has styles, values, formulas, a second sheet and a defined
// name, and checks which of them are overwritten, kept, renamed or dropped. It then repeats the
// write with a longer list, and last with a file that is no zip.
void TestExport::workbookFromAPattern() {
    TempDatabase office;
    const QString pattern = office.dir.filePath(u"DOLG.xlsx"_s);
    // Starts with a space because it is joined straight onto an element name.
    const QByteArray ns =
        R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
        R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The two sheets are reached by a relative and by an absolute target, so both forms have to
    // resolve. The first sheet has B3 as its active cell, styled cells at B3 and C4 in the path of
    // the list, a value at Z3 beside it and a formula at H30 below it.
    writeZip(
        pattern,
        {{"[Content_Types].xml",
          R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Default Extension="xml" ContentType="application/xml"/>)"
          R"(<Override PartName="/xl/calcChain.xml" ContentType="x"/></Types>)"},
         {"xl/workbook.xml",
          "<workbook" + ns +
              R"(><sheets><sheet name="Мои итоги" sheetId="1" r:id="rId1"/>)"
              R"(<sheet name="Свод" sheetId="2" r:id="rId2"/></sheets>)"
              R"(<definedNames><definedName name="Область">'Мои итоги'!$A$1:$F$20)"
              R"(</definedName></definedNames></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type=")" +
              rel + R"(worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" +
              rel +
              R"(worksheet" Target="/xl/worksheets/sheet2.xml"/><Relationship Id="rId3" Type=")" +
              rel + R"(calcChain" Target="calcChain.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet" + ns +
              R"(><dimension ref="A1:H30"/><sheetViews><sheetView workbookViewId="0">)"
              R"(<selection activeCell="B3" sqref="B3"/></sheetView></sheetViews><sheetData>)"
              R"(<row r="3"><c r="B3" s="1"/><c r="Z3" s="4"><v>9</v></c></row>)"
              R"(<row r="4" spans="1:3"><c r="C4" s="2"><v>5</v></c></row>)"
              R"(<row r="30"><c r="H30"><f>SUM(D5:D9)</f></c></row></sheetData></worksheet>)"},
         {"xl/worksheets/sheet2.xml",
          "<worksheet" + ns +
              R"(><sheetData><row r="1"><c r="A1"><f>SUM('Мои итоги'!D5:D9)</f></c></row>)"
              R"(</sheetData></worksheet>)"},
         {"xl/calcChain.xml", "<calcChain" + ns + R"(><c r="H30" i="1"/></calcChain>)"}});
    const QByteArray before = fileHash(pattern);

    // From B3 on, the first row fills B3 and C3 and the second B4 to F4. The last text holds a
    // quote, a tab, a line break and a control character.
    const std::vector<SheetRow> rows = {
        {SheetCell::ofText(u"№ п/п"_s), SheetCell::ofText(u"Л/с"_s)},
        {SheetCell::ofNumber(u"1"_s), SheetCell::ofText(u"007"_s), SheetCell::ofText(u"01.2024"_s),
         SheetCell::ofNumber(u"12.5"_s), SheetCell::ofText(u"О\"Нил\tи\nсын\x01"_s)},
    };
    const QString out = office.dir.filePath(u"Список должников.xlsx"_s);
    Workbook::write(pattern, rows, out);
    QCOMPARE(fileHash(pattern), before); // the pattern is only read
    QVERIFY(!QFile::exists(out + u".part"_s));
    // the sheet went through a file beside the workbook; none is left
    QCOMPARE(QDir(office.dir.path()).entryList({u".tervala-*"_s}, QDir::Files | QDir::Hidden),
             QStringList());
    const QHash<QString, QByteArray> parts = unzip(out);
    // The calculation chain lists the formula cells and is optional in a workbook. Its part, its
    // content type and its relationship have to go together, or the package would name a part it
    // does not contain.
    QVERIFY(!parts.contains(u"xl/calcChain.xml"_s));
    QVERIFY(!parts.value(u"[Content_Types].xml"_s).contains("calcChain"));
    QVERIFY(!parts.value(u"xl/_rels/workbook.xml.rels"_s).contains("calcChain"));

    pugi::xml_document wb;
    QVERIFY(wb.load_string(parts.value(u"xl/workbook.xml"_s).constData()));
    // The first sheet gets a fixed name, and the defined name and the other sheet's formula must
    // follow it or they would point at a sheet that is gone.
    QCOMPARE(QString::fromUtf8(wb.select_node("//sheet[1]/@name").attribute().value()),
             u"Grid Data"_s);
    QCOMPARE(QString::fromUtf8(wb.select_node("//definedName").node().text().get()),
             u"'Grid Data'!$A$1:$F$20"_s);
    QVERIFY(parts.value(u"xl/worksheets/sheet2.xml"_s).contains("SUM('Grid Data'!D5:D9)"));

    pugi::xml_document sheet;
    QVERIFY(sheet.load_string(parts.value(u"xl/worksheets/sheet1.xml"_s).constData()));
    // Finds a cell by its reference. A missing cell gives an empty node, which tests as false and
    // reads as empty text, so absent cells can be checked without a special case.
    const auto cell = [&](const char* ref) {
        return sheet.select_node(("//c[@r='" + std::string(ref) + "']").c_str()).node();
    };
    // from the active cell B3 on; the overwritten cells keep their styles
    QCOMPARE(QString::fromUtf8(cell("B3").attribute("s").value()), u"1"_s);
    QCOMPARE(QString::fromUtf8(cell("B3").attribute("t").value()), u"inlineStr"_s);
    QCOMPARE(QString::fromUtf8(cell("B3").child("is").child("t").text().get()), u"№ п/п"_s);
    QCOMPARE(QString::fromUtf8(cell("Z3").child("v").text().get()), u"9"_s); // beside: kept
    QCOMPARE(QString::fromUtf8(cell("B4").child("v").text().get()), u"1"_s);
    QCOMPARE(QString::fromUtf8(cell("C4").attribute("s").value()), u"2"_s);
    QCOMPARE(QString::fromUtf8(cell("C4").attribute("t").value()), u"inlineStr"_s);
    QCOMPARE(QString::fromUtf8(cell("C4").child("is").child("t").text().get()), u"007"_s);
    // The pattern's value 5 must be gone, since the cell now holds its text inline.
    QVERIFY(!cell("C4").child("v"));
    QCOMPARE(QString::fromUtf8(cell("D4").child("is").child("t").text().get()), u"01.2024"_s);
    // A cell without a type attribute is a number in the sheet format.
    QVERIFY(!cell("E4").attribute("t"));
    QCOMPARE(QString::fromUtf8(cell("E4").child("v").text().get()), u"12.5"_s);
    // a tab or a line break stays inside its cell; a control character is escaped
    QCOMPARE(QString::fromUtf8(cell("F4").child("is").child("t").text().get()),
             u"О\"Нил\tи\nсын_x0001_"_s);
    // The second row has five cells and ends at F4, so no cell is created after it.
    QVERIFY(!cell("G4"));
    // the cells of a row stay in column order, the rows in row order
    QCOMPARE(QString::fromUtf8(sheet.select_node("//row[@r='4']/c[1]/@r").attribute().value()),
             u"B4"_s);
    // Rows 3 and 4 were both reused, so the pattern's row 30 is still the third row element.
    QCOMPARE(QString::fromUtf8(sheet.select_node("//row[3]/@r").attribute().value()), u"30"_s);
    QVERIFY(!sheet.select_node("//dimension"));

    // a longer list runs through the pattern's row 30 and on after it, every row in order
    std::vector<SheetRow> many;
    // 40 rows from row 3 on end at row 42. Rows 3, 4 and 30 exist in the pattern and the others
    // must be created between and after them.
    for (int k = 0; k < 40; ++k)
        many.push_back({SheetCell::ofNumber(QString::number(k))});
    Workbook::write(pattern, many, out);
    pugi::xml_document longer;
    QVERIFY(longer.load_string(unzip(out).value(u"xl/worksheets/sheet1.xml"_s).constData()));
    QStringList order;
    for (pugi::xml_node r : longer.select_node("//sheetData").node().children("row"))
        order << QString::fromUtf8(r.attribute("r").value());
    QStringList expected;
    for (int k = 3; k <= 42; ++k)
        expected << QString::number(k);
    QCOMPARE(order, expected);
    QVERIFY(longer.select_node("//row[@r='30']/c[@r='H30']/f"));
    // Row 30 takes the item with k = 30 - 3 = 27 in column B, while the formula the pattern has at
    // H30 stays beside it.
    QCOMPARE(
        QString::fromUtf8(longer.select_node("//row[@r='30']/c[@r='B30']/v").node().text().get()),
        u"27"_s);

    // a file that is no workbook is refused naming it, and nothing is written
    const QString broken = office.dir.filePath(u"LGOT.xlsx"_s);
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a zip");
    f.close();
    const QString none = office.dir.filePath(u"none.xlsx"_s);
    try {
        Workbook::write(broken, rows, none);
        QFAIL("a broken pattern was taken");
    } catch (const DbError& e) {
        QVERIFY(e.message().contains(u"LGOT.xlsx"_s));
    }
    QVERIFY(!QFile::exists(none) && !QFile::exists(none + u".part"_s));
}

void TestExport::hostilePatternsRefused() {
    // a pattern nested past any workbook's depth, or unpacking past any pattern's size, is
    // refused naming the file; nothing is written and nothing crashes
    TempDatabase office;
    const QByteArray ns =
        R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
        R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const QByteArray workbook = "<workbook" + ns +
                                R"(><sheets><sheet name="Лист1" sheetId="1" r:id="rId1"/>)"
                                R"(</sheets></workbook>)";
    const QByteArray rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
        R"(relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
    // The 60000 nested elements are closed properly, so the sheet is well-formed XML and just its
    // depth is out of the ordinary.
    const QByteArray nested = "<worksheet" + ns + "><sheetData/>" +
                              QByteArray("<x>").repeated(60000) +
                              QByteArray("</x>").repeated(60000) + "</worksheet>";
    const struct {
        const char* name;
        QByteArray sheet;
        QByteArray extra;
    } cases[] = {
        {"nested", nested, {}},
        {"bomb", "<worksheet" + ns + "><sheetData/></worksheet>", QByteArray(65 << 20, '\0')},
    };
    for (const auto& c : cases) {
        // Each case has its own file name, so the message shows which pattern was refused. The
        // output path is shared, and checking it at the end of each round keeps one case from
        // hiding behind the other.
        const QString pattern = office.dir.filePath(QString::fromLatin1(c.name) + u".xlsx"_s);
        QList<std::pair<const char*, QByteArray>> parts = {{"xl/workbook.xml", workbook},
                                                           {"xl/_rels/workbook.xml.rels", rels},
                                                           {"xl/worksheets/sheet1.xml", c.sheet}};
        if (!c.extra.isEmpty())
            parts.append({"xl/media/filler.bin", c.extra});
        writeZip(pattern, parts);
        const QString out = office.dir.filePath(u"out.xlsx"_s);
        try {
            Workbook::write(pattern, std::vector<SheetRow>{{SheetCell::ofText(u"x"_s)}}, out);
            QFAIL(c.name);
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QString::fromLatin1(c.name) + u".xlsx"_s),
                     qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(out));
    }
}

// Follows a pattern from lookup to use: absent, present as .xlsx, present just as .xls, and then
// filled by exportList.
void TestExport::patternsLookedUp() {
    TempDatabase office;
    const QString folder = office.dir.path(), scratch = office.dir.filePath(u"tmp"_s);
    QVERIFY_THROWS_EXCEPTION(DbError, Workbook::findPattern(folder, u"NACH"_s, scratch));
    Workbook::writePlainPatterns(folder);
    QCOMPARE(Workbook::findPattern(folder, u"NACH"_s, scratch), folder + u"/NACH.xlsx"_s);
    // an old .xls without LibreOffice is refused naming the file
    QFile xls(folder + u"/OLD.xls"_s);
    QVERIFY(xls.open(QIODevice::WriteOnly));
    // The file stays empty, as the lookup is meant to fail for want of a converter before the
    // content matters.
    xls.close();
    const QByteArray path = qgetenv("PATH");
    // PATH is narrowed to the temporary folder, which holds no programs, so the outcome is the
    // same on a machine that has LibreOffice.
    qputenv("PATH", office.dir.path().toUtf8());
    try {
        Workbook::findPattern(folder, u"OLD"_s, scratch);
        QFAIL("an .xls was taken without a converter");
    } catch (const DbError& e) {
        QVERIFY(e.message().contains(u"OLD.xls"_s));
        QVERIFY(e.message().contains(u"LibreOffice"_s));
    }
    // The environment belongs to the whole process, so the tests that run later need the old value
    // back.
    qputenv("PATH", path);
    // the export writes a lasting file beside the database and never touches the pattern
    const QByteArray before = fileHash(folder + u"/DOLG.xlsx"_s);
    ExportContext c;
    c.kind = ExportContext::Debtors;
    const QString written =
        exportList(office.app, resultOf({u"Л/с"_s}, {{Value::text(u"007"_s)}}), c);
    QVERIFY(written.startsWith(folder + u"/Выгрузки/Список должников "_s));
    QVERIFY(QFile::exists(written));
    QCOMPARE(fileHash(folder + u"/DOLG.xlsx"_s), before);
    // A second export of the same kind gets a file name of its own instead of replacing the first,
    // and a list without rows is exported too.
    QVERIFY(exportList(office.app, resultOf({u"Л/с"_s}, {}), c) != written);
}

// Checks who may run what, then what a change leaves in the journal. Levels 0 to 2 may read, but
// not the users' table; level 3 may also change data and read the users.
void TestExport::manualQueryRights() {
    TempDatabase office;
    office.addSmallOffice();
    AppContext& app = office.app;
    app.CurrentUserId = 1;
    const auto journalLines = [&] { return office.scalar(u"select count(*) from Zhurnal"_s); };
    // Two statements in one text are refused at level 3 as well, while a single closing semicolon
    // is accepted. The alias case runs because the table read is Client, whatever it is called;
    // the subquery and the view are refused because they do read the users.
    const struct {
        int level;
        const char* statement;
        bool runs;
    } cases[] = {
        {0, "select LS from Client order by LS", true},
        {0, "select LS into Copy from Client", false},
        {0, "delete from Client", false},
        {2, "update Client set FIO = \"X\"", false},
        {0, "select * from Users", false},
        {2, "select PASS from [Users]", false},
        {0, "select 1; delete from Client", false},
        {3, "select 1; delete from Client", false},
        {0, "select LS from Client;", true},
        {0, "  ", false},
        {3, "select PASS from Users", true},
        // the guard goes by what is read, not by the word
        {0, "select count(*) from Users", false},
        {0, "select LS from Client where IDC in (select IDUSR from Users)", false},
        {1, "select * from Passwords", false},
        {0, "select Users.LS from Client as Users", true},
        // the full-text tokenizer's code pointers are nobody's, the administrator's neither
        {0, "select fts3_tokenizer('simple')", false},
        {3, "select hex(fts3_tokenizer('porter')) from Client", false},
    };
    // a view an administrator made over the users
    office.db().backend().execute(u"CREATE VIEW Passwords AS SELECT NAME, PASS FROM Users"_s);
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.statement);
        bool ran = true;
        try {
            runManualQuery(app, text, c.level);
        } catch (const DbError&) {
            ran = false;
        }
        QVERIFY2(ran == c.runs, c.statement);
        // The four clients are counted after each case, so a refused statement that had already
        // deleted something would show, including the second half of "select 1; delete".
        QCOMPARE(office.scalar(u"select count(*) from Client"_s), u"4"_s);
    }
    QCOMPARE(runManualQuery(app, u"select LS from Client order by LS;"_s, 0).rows.rowCount, 4);
    // the administrator's change: one transaction and a journal line naming the statement
    const QString lines = journalLines();
    const ManualQueryResult r =
        runManualQuery(app, u"update Client set FIO = \"Сидоров П.\" where IDC = 4"_s, 3);
    // A change reports a count of changed rows and no result rows.
    QVERIFY(!r.hasRows);
    QCOMPARE(r.changes, 1);
    QCOMPARE(journalLines().toInt(), lines.toInt() + 1);
    // its values are left out of the line everybody reads; the whole text is the administrator's
    QCOMPARE(office.scalar(u"select DEISTV from Zhurnal order by IDZ desc"_s),
             u"Ручной запрос: update Client set FIO = … where IDC = …"_s);
    // The full statement is kept in a second table under the same IDZ as the journal line, so the
    // newest IDZ finds the text of the update just run. Level 2 is refused this table.
    QCOMPARE(runManualQuery(app,
                            u"select ZAPROS from ZhurnalZapros where IDZ = (select max(IDZ) from "
                            u"Zhurnal)"_s,
                            3)
                 .rows.at(0, 0)
                 .toText(),
             u"update Client set FIO = \"Сидоров П.\" where IDC = 4"_s);
    QVERIFY_THROWS_EXCEPTION(DbError, runManualQuery(app, u"select * from ZhurnalZapros"_s, 2));
    // a statement over the users is kept without its values: no password in clear text
    runManualQuery(app, u"update [Users] set PASS = '7777' where IDUSR = 1"_s, 3);
    // Sorted newest first, so the single value read belongs to the statement just run. Here even
    // the table of full texts holds the masked form.
    QCOMPARE(office.scalar(u"select ZAPROS from ZhurnalZapros order by IDZ desc"_s),
             u"update [Users] set PASS = … where IDUSR = …"_s);
    // The doubled quote in 'x''y' belongs to one value, which becomes one mark. A date between
    // number signs is masked whole, and -2 keeps its minus sign in front of the mark.
    QCOMPARE(manualQueryJournalText(u"update Users set PASS = 'x''y', D = #03/15/2024# where "
                                    u"IDUSR=-2 or NAME = \"a\""_s),
             u"Ручной запрос: update Users set PASS = …, D = … where IDUSR=-… or NAME = …"_s);
    // a failing statement leaves neither change nor line
    QVERIFY_THROWS_EXCEPTION(DbError, runManualQuery(app, u"update Nowhere set A = 1"_s, 3));
    // Two lines since the count was taken: the update of Client and the update of Users. The
    // selects in between and the statement that failed added none.
    QCOMPARE(journalLines().toInt(), lines.toInt() + 2);
}

// A date of a list (a manual query's DATADOK) is a date cell of the workbook, its time kept as
// the day's fraction; the workbook gets the date formats it needs.
void TestExport::datesAreDateCells() {
    TempDatabase office;
    const ResultSet rows = resultOf({u"Документ"_s, u"Дата"_s},
                                    {{Value::integer(7), Value::date(u"2024-03-15"_s)},
                                     {Value::integer(8), Value::date(u"2024-03-15 12:00:00"_s)},
                                     {Value::integer(9), Value()}});
    // A default context adds no heading, so row 0 holds the column names and the data starts at
    // row 1.
    const std::vector<SheetRow> sheet = exportRows(office.app, rows, {});
    // A date becomes its day number, 45366 for 15 March 2024. Noon adds half a day, giving
    // 45366.50000000, and a null date stays an empty text cell with no date type.
    QCOMPARE(texts(sheet[1]), (QStringList{u"#1"_s, u"#7"_s, u"@45366"_s}));
    QCOMPARE(texts(sheet[2]), (QStringList{u"#2"_s, u"#8"_s, u"@45366.50000000"_s}));
    QCOMPARE(texts(sheet[3]), (QStringList{u"#3"_s, u"#9"_s, QString()}));
    const QString out = office.dir.filePath(u"Запрос.xlsx"_s);
    // An empty pattern path makes the workbook from nothing, so its styles come from the writer.
    Workbook::write(QString(), sheet, out);
    const QHash<QString, QByteArray> parts = unzip(out);
    const QByteArray xml = parts.value(u"xl/worksheets/sheet1.xml"_s);
    // The date is in C, after the row number and the document. A whole day uses style 1 and a date
    // with a time uses style 2, so each is shown in a fitting format.
    QVERIFY2(xml.contains(R"(<c r="C2" s="1"><v>45366</v></c>)"), xml.constData());
    QVERIFY2(xml.contains(R"(<c r="C3" s="2"><v>45366.50000000</v></c>)"), xml.constData());
    pugi::xml_document styles;
    QVERIFY(styles.load_string(parts.value(u"xl/styles.xml"_s).constData()));
    const pugi::xml_node xfs = styles.document_element().child("cellXfs");
    // The default style at index 0 and the two date styles make three; the count has to match the
    // indexes that the cells use.
    QCOMPARE(xfs.attribute("count").as_int(), 3);
    // 14 and 22 are built-in formats of the workbook standard, a date and a date with time, so
    // they need no format definition of their own.
    QCOMPARE(QString::fromUtf8(xfs.find_child_by_attribute("xf", "numFmtId", "14").name()),
             u"xf"_s);
    QVERIFY(xfs.find_child_by_attribute("xf", "numFmtId", "22"));
}

// Runs the tests with a core application and no window system, so they also work where there is no
// display.
QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
