// The spreadsheet export of a long list: 100,000 rows of a debtor list's kind (a number, an
// account kept as text, a name, an address, amounts) written by the program's workbook writer
// from its plain pattern, beside a hand-written baseline that builds the same sheet's cells with
// pugixml and packs the same minimal workbook with libzip. Runs alternate; medians and the ratio
// are printed (goal: at most 2). Each side runs in a process of its own: the program takes its
// rows one at a time as a report hands them, the baseline builds its sheet whole, and the peak
// memory of each is printed.
#include "alone.h"
#include "reports/workbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <vector>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// Times the writing of a large xlsx sheet by the program's writer and by a plain baseline, and
// measures the memory each needs. main starts itself again as a child for each measured run: the
// child makes its rows with listRow, writes one file and reports milliseconds, file size and peak
// memory, while the parent alternates the two kinds and prints medians. Cell contents depend only
// on the row's index, so both sides write equal data. The clocks differ: the program's includes
// making the rows, the baseline's starts once they are all in memory.
SheetRow listRow(int k) {
    SheetRow r;
    {
        r.push_back(SheetCell::ofNumber(QString::number(k + 1)));
        r.push_back(SheetCell::ofText(u"ХВС"_s));
        // Padded to seven digits and kept as text, so the leading zeros survive: k = 41 gives
        // 0000042.
        r.push_back(SheetCell::ofText(u"%1"_s.arg(k + 1, 7, 10, QChar(u'0'))));
        r.push_back(SheetCell::ofText(u"Плательщик %1 Иванович"_s.arg(k)));
        r.push_back(SheetCell::ofText(u"д. Берёзовка"_s));
        r.push_back(SheetCell::ofText(u"ул. Лесная"_s));
        r.push_back(SheetCell::ofText(QString::number(k % 90 + 1)));
        r.push_back(SheetCell::ofText({}));
        r.push_back(SheetCell::ofText(QString::number(k % 40 + 1)));
        r.push_back(SheetCell::ofNumber(QString::number(k % 5 + 1)));
        // Eight amounts that differ by one in their whole part and share the hundredths: k = 1234
        // gives 234.34 up to 241.34. With the ten cells above, a row has 18.
        for (int a = 0; a < 8; ++a)
            r.push_back(
                SheetCell::ofNumber(u"%1.%2"_s.arg(k % 1000 + a).arg(k % 100, 2, 10, QChar(u'0'))));
    }
    return r;
}

// Turns a zero-based column index into letters. The letters have no zero digit, so the index is
// made one-based and one is taken off before each division: 25 gives Z, while 26 becomes 27,
// yields A, leaves 1 and yields a second A, hence AA.
std::string columnName(int c) {
    std::string s;
    for (++c; c > 0; c = (c - 1) / 26)
        s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

// Collects what pugixml hands over while saving. One save may call write several times, so each
// piece is appended, and out holds the whole text only after save returns.
struct Bytes : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

// The same cells as a plain workbook, by hand.
void baseline(const std::vector<SheetRow>& rows, const QString& path) {
    // The whole sheet stays in this tree until the function returns, beside the caller's rows and
    // the serialized text, and all of it counts towards the baseline's peak memory.
    pugi::xml_document sheet;
    pugi::xml_node ws = sheet.append_child("worksheet");
    ws.append_attribute("xmlns") = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    pugi::xml_node data = ws.append_child("sheetData");
    for (size_t r = 0; r < rows.size(); ++r) {
        pugi::xml_node row = data.append_child("row");
        const std::string rn = std::to_string(r + 1);
        row.append_attribute("r") = rn.c_str();
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const SheetCell& v = rows[r][c];
            // An empty cell is left out altogether. The cells after it still land in their columns
            // because each one carries its own reference, such as J1 for index 9 of the first row.
            if (v.type == SheetCell::Empty)
                continue;
            pugi::xml_node cell = row.append_child("c");
            cell.append_attribute("r") = (columnName(int(c)) + rn).c_str();
            const QByteArray text = v.text.toUtf8();
            if (v.type == SheetCell::Number) {
                cell.append_child("v").text().set(text.constData());
            } else {
                // The text sits in the cell itself, so the workbook needs no shared strings part.
                // Without the preserve attribute below, a reader could drop spaces at the ends of
                // a text.
                cell.append_attribute("t") = "inlineStr";
                pugi::xml_node t = cell.append_child("is").append_child("t");
                t.append_attribute("xml:space") = "preserve";
                t.text().set(text.constData());
            }
        }
    }
    Bytes sheetXml;
    // Raw format adds no indentation or line breaks, which keeps the part small.
    sheet.save(sheetXml, "", pugi::format_raw);
    const std::pair<const char*, std::string> parts[] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Grid Data" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheetXml.out},
    };
    int error = 0;
    // Truncating matters from the second round on, when the previous round's file is still at this
    // path and its entries would otherwise be kept.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        std::fprintf(stderr, "baseline: cannot create %s\n", qPrintable(path));
        std::exit(1);
    }
    // Bound by reference on purpose: libzip is given a pointer to the text and reads it only in
    // zip_close. A copy made for each turn of the loop would be gone by then, and so parts must
    // also outlive the close.
    for (const auto& [name, text] : parts) {
        zip_source_t* s = zip_source_buffer(zip, text.data(), text.size(), 0);
        zip_file_add(zip, name, s, ZIP_FL_ENC_UTF_8);
    }
    // The compression and the writing of the file happen here, within the measured time.
    zip_close(zip);
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3. The vector must not be empty, which main ensures with at least one
// round.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // Checked before the ordinary arguments are read, since a child's arguments have another
    // meaning: which side to run, the row count and the file to write.
    if (Bench::isAlone(argc, argv)) { // --alone program|baseline COUNT PATH
        const int count = atoi(argv[3]);
        const QString path = QString::fromLocal8Bit(argv[4]);
        QElapsedTimer t;
        if (QByteArray(argv[2]) == "program") {
            t.start();
            int next = 0;
            Workbook::write(
                {},
                [&](SheetRow& row) {
                    // Returning false ends the rows; next then equals count, so exactly count rows
                    // have been handed over, and only the current one is held on this side.
                    if (next == count)
                        return false;
                    row = listRow(next++);
                    return true;
                },
                path);
        } else {
            std::vector<SheetRow> rows;
            rows.reserve(size_t(count));
            for (int k = 0; k < count; ++k)
                rows.push_back(listRow(k));
            t.start(); // the rows are the input, as the program's report would hand them
            baseline(rows, path);
        }
        return Bench::reportAlone(double(t.nsecsElapsed()) / 1e6, QFile(path).size());
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 100000;
    QTemporaryDir dir;
    std::printf("export of %d rows × %zu cells, %d rounds (medians)\n", count, listRow(0).size(),
                rounds);
    std::vector<double> program, hand;
    // Declared outside the loop because the file sizes printed at the end are those of the last
    // round, while times and peaks are gathered over all rounds.
    Bench::Alone p, b;
    long programPeak = 0, baselinePeak = 0;
    for (int r = 0; r < rounds; ++r) {
        p = Bench::runAlone({u"program"_s, QString::number(count), dir.filePath(u"program.xlsx"_s)});
        b = Bench::runAlone(
            {u"baseline"_s, QString::number(count), dir.filePath(u"baseline.xlsx"_s)});
        program.push_back(p.ms);
        hand.push_back(b.ms);
        programPeak = std::max(programPeak, p.peakKb);
        baselinePeak = std::max(baselinePeak, b.peakKb);
    }
    const double pm = median(program), bm = median(hand);
    std::printf("  program : %9.1f ms, %lld bytes, ratio %.2f to the baseline (goal: at most 2), "
                "peak memory %ld MB\n",
                pm, p.value, pm / bm, programPeak >> 10);
    std::printf("  baseline: %9.1f ms, %lld bytes, peak memory %ld MB\n", bm, b.value,
                baselinePeak >> 10);
    return 0;
}
