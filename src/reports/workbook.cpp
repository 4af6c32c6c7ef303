/*
 * Writes rows of cells into an Excel workbook made from a pattern, or from a built-in plain one
 * when no pattern path is given. The pattern is unpacked into memory as named parts, its first
 * sheet is renamed, the parts that depend on the old cells are adjusted, and the rows are merged
 * into the sheet from its active cell on. The finished sheet passes through a temporary file,
 * which must exist until the archive is closed. Errors are thrown as DbError with a message for
 * the user, and the output file is replaced only as the last step.
 */
#include "reports/workbook.h"

#include "db/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

using namespace Qt::StringLiterals;

namespace Workbook {

namespace {

// The package's parts in their order.
struct Part {
    // The path inside the archive without a leading slash, such as xl/workbook.xml; resolve()
    // brings relationship targets to the same form so that find() can match them.
    QString name;
    QByteArray data;
    QString file; // when set, the part's text is this file's (a sheet too large to hold)
};
using Package = std::vector<Part>;

// Matches the whole name, case included, and gives null when there is none. The pointer leads into
// the vector, so adding or erasing parts makes it stale.
Part* find(Package& package, const QString& name) {
    for (Part& p : package)
        if (p.name == name)
            return &p;
    return nullptr;
}

// A pattern is refused beyond these.
constexpr quint64 MaxPatternBytes = quint64(64) << 20; // unpacked, every part together
// Archive entries are counted here, folders included if the archive lists them.
constexpr zip_int64_t MaxPatternParts = 10000;
constexpr int MaxXmlDepth = 200;

// Being noreturn, it lets callers use a pointer or node right after the check that ends here,
// without an else branch.
[[noreturn]] void fail(const QString& message) {
    throw DbError(message);
}

// Unpacks the whole archive into memory and keeps the order of its entries, which writePackage
// then repeats. The checks run from cheap to costly: the file's size before it is read, then the
// running total before each part gets its buffer.
Package readPackage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(u"Не удалось прочитать шаблон %1: %2"_s.arg(QDir::toNativeSeparators(path),
                                                         f.errorString()));
    // a workbook pattern is a few pages: a file, or an archive that unpacks, beyond the bounds is
    // no pattern, and is refused before any part is unpacked in memory
    const auto tooLarge = [&] {
        fail(u"Шаблон %1 слишком велик: больше %2 МБ (распакованный) или больше %3 частей. "
             u"Шаблоном служит книга с оформлением листа, без данных."_s.arg(
                 QDir::toNativeSeparators(path), QString::number(MaxPatternBytes >> 20),
                 QString::number(MaxPatternParts)));
    };
    if (quint64(f.size()) > MaxPatternBytes)
        tooLarge();
    const QByteArray bytes = f.readAll();
    zip_error_t error;
    zip_error_init(&error);
    // The source only refers to the bytes (the 0 means it does not free them), so they have to
    // live until the archive is discarded. Once opened, the archive owns the source; if opening
    // fails, the source is still ours to free.
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        fail(u"Шаблон %1 — не книга Excel (.xlsx): файл не читается как архив."_s.arg(
            QDir::toNativeSeparators(path)));
    }
    Package package;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    quint64 unpacked = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            continue;
        // The total grows by the size the archive declares and is tested before the part's buffer
        // is allocated. With parts of 40 and 30 MB the second brings it to 70, over the 64
        // allowed, and the pattern is refused with only the first one unpacked.
        unpacked += st.size;
        if (count > MaxPatternParts || unpacked > MaxPatternBytes) {
            zip_discard(archive);
            tooLarge();
        }
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        const zip_int64_t read =
            file ? zip_fread(file, data.data(), zip_uint64_t(data.size())) : -1;
        if (file)
            zip_fclose(file);
        // A part that cannot be opened counts as -1 bytes read, so it fails here just like one
        // that ends early; a half-read part never enters the package.
        if (read != zip_int64_t(data.size())) {
            zip_discard(archive);
            fail(u"Шаблон %1 поврежден: не читается его часть %2."_s.arg(
                QDir::toNativeSeparators(path), QString::fromUtf8(st.name)));
        }
        package.push_back({QString::fromUtf8(st.name), data});
    }
    // The archive was only read, so it is dropped without writing anything back.
    zip_discard(archive);
    return package;
}

// The archive is built under a neighbouring name ending in .part and renamed at the end, so a
// failure on the way leaves an earlier workbook at outPath as it was. The parts must stay
// unchanged during the call, since libzip reads their data only in zip_close.
void writePackage(const Package& package, const QString& outPath) {
    const QString part = outPath + u".part"_s;
    QFile::remove(part);
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(part).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // Closing or discarding the archive comes before this call wherever one is open, as the
    // unfinished file is removed here.
    const auto refuse = [&](const QString& reason) {
        QFile::remove(part);
        fail(u"Не удалось записать книгу %1: %2"_s.arg(QDir::toNativeSeparators(outPath), reason));
    };
    if (!archive)
        refuse(u"нельзя создать файл в этой папке"_s);
    for (const Part& p : package) {
        zip_source_t* s =
            p.file.isEmpty()
                ? zip_source_buffer(archive, p.data.constData(), zip_uint64_t(p.data.size()), 0)
                : zip_source_file(archive, QFile::encodeName(p.file).constData(), 0, -1);
        // A successful add hands the source to the archive. After a failed one it still belongs to
        // this function and is freed before the archive is discarded.
        if (!s || zip_file_add(archive, p.name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) < 0) {
            if (s)
                zip_source_free(s);
            zip_discard(archive);
            refuse(u"ошибка архива"_s);
        }
    }
    // The compressing and writing happen here, so a full disk or an unreadable sheet file shows up
    // at this point. A failed close leaves the archive open: the reason is read from it first,
    // then it is discarded.
    if (zip_close(archive) != 0) {
        const QString reason = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        refuse(reason);
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(outPath).constData()) !=
        0)
        refuse(u"нельзя заменить файл"_s);
}

// How deep the elements of a document nest, counted without recursion.
int depthOf(const pugi::xml_node& root) {
    int depth = 1, deepest = 0;
    for (pugi::xml_node n = root.first_child(); n;) {
        deepest = std::max(deepest, depth);
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        // Climbs until a node has a next sibling or the root is reached, taking one level off per
        // step, so the sibling visited next is counted at its own depth.
        while (n != root && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == root)
            break;
        n = n.next_sibling();
    }
    return deepest;
}

// The pattern's path serves the messages only. The whitespace flag keeps a text of blanks alone
// when it is an element's single child, as in <t> </t>; the default parsing would drop it and the
// cell would lose its content.
pugi::xml_document parse(const Part& p, const QString& pattern) {
    const QString file = QDir::toNativeSeparators(pattern);
    pugi::xml_document doc;
    if (!doc.load_buffer(p.data.constData(), size_t(p.data.size()),
                         pugi::parse_default | pugi::parse_ws_pcdata_single))
        fail(u"Часть %1 шаблона %2 повреждена (не читается как XML)."_s.arg(p.name, file));
    // a sheet nests a few levels; thousands are no workbook's and would exhaust the stack of
    // whoever walks them
    if (depthOf(doc) > MaxXmlDepth)
        fail(u"Часть %1 шаблона %2 повреждена: элементы вложены глубже %3 уровней."_s.arg(
            p.name, file, QString::number(MaxXmlDepth)));
    return doc;
}

// Raw format adds no indentation, which could otherwise be read as content. The parser does not
// keep the XML declaration, so saving writes a new one.
void store(Part& p, const pugi::xml_document& doc) {
    std::ostringstream s;
    doc.save(s, "", pugi::format_raw);
    p.data = QByteArray::fromStdString(s.str());
}

// Local element names: the package's parts may carry namespace prefixes.
bool named(const pugi::xml_node& n, const char* local) {
    const char* name = n.name();
    const char* colon = std::strchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

// Looks at direct children only and returns the first match. Without one it returns an empty node,
// on which further lookups give empty nodes again, so calls can be chained and the result tested
// once.
pugi::xml_node child(const pugi::xml_node& n, const char* local) {
    for (pugi::xml_node c : n.children())
        if (named(c, local))
            return c;
    return {};
}

// A relationship target is relative to the part's folder unless it starts with "/".
QString resolve(const QString& folder, const QString& target) {
    if (target.startsWith(u'/'))
        return target.mid(1);
    return QDir::cleanPath(folder + u'/' + target);
}

// Characters XML cannot hold are written as _xHHHH_, and a literal "_xHHHH_" is escaped itself.
QString cellText(const QString& text) {
    QString out;
    out.reserve(text.size());
    static const QRegularExpression literal(u"^_x[0-9A-Fa-f]{4}_"_s);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only the underscore is written as a code and the loop then adds the underscore itself,
        // so "_x0041_" becomes "_x005F_x0041_". A spreadsheet decodes the first seven characters
        // to "_" and shows the original text instead of "A".
        if (c == u'_' && literal.match(QStringView(text).mid(i)).hasMatch())
            out += u"_x005F"_s;
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') ||
            c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            out +=
                u"_x%1_"_s.arg(c.unicode(), 4, 16, QChar(u'0')).toUpper().replace(u"_X"_s, u"_x"_s);
        else
            out += c;
    }
    return out;
}

// Every formula and defined name under the node, walked without recursion.
void renameIn(pugi::xml_node node, const QString& from, const QString& to) {
    std::vector<pugi::xml_node> pending{node};
    while (!pending.empty()) {
        const pugi::xml_node at = pending.back();
        pending.pop_back();
        for (pugi::xml_node n : at.children()) {
            if (named(n, "f") || named(n, "definedName")) {
                const QString text = QString::fromUtf8(n.text().get());
                const QString renamed = renameSheetReferences(text, from, to);
                if (renamed != text)
                    n.text().set(renamed.toUtf8().constData());
            } else if (n.first_child()) {
                pending.push_back(n);
            }
        }
    }
}

// The cell formats a date cell takes: the short date (the spreadsheet's own format 14, shown in
// the reader's way: 15.03.2024 in a Russian one) and the date with its time (22); -1 where the
// workbook has no cell formats (its date cells are then plain day numbers).
struct DateStyles {
    int date = -1, dateTime = -1;
    // The cell's text is a day number, and a fraction in it means a time of day: 45366 takes the
    // date format, 45366.5 the one with time.
    int of(const SheetCell& cell) const { return cell.text.contains(u'.') ? dateTime : date; }
};

// Appends two formats to the workbook's list and returns their positions, which cells name in
// their s attribute. It relies on the relationships to find the styles part, whatever its name,
// and leaves the package untouched when there is no such part or no cellXfs in it.
DateStyles addDateStyles(Package& package, const pugi::xml_document& rels,
                         const QString& patternPath) {
    QString path;
    for (pugi::xml_node r : rels.document_element().children())
        if (QString::fromUtf8(r.attribute("Type").value()).endsWith(u"/styles"_s))
            path = resolve(u"xl"_s, QString::fromUtf8(r.attribute("Target").value()));
    Part* part = path.isEmpty() ? nullptr : find(package, path);
    if (!part)
        return {};
    pugi::xml_document styles = parse(*part, patternPath);
    pugi::xml_node xfs = child(styles.document_element(), "cellXfs");
    if (!xfs)
        return {};
    // The elements are counted rather than the count attribute trusted, as a position in the list
    // is what a cell refers to. With one format present, the date gets 1, the date with time 2,
    // and the count written is 3.
    int count = 0;
    for (pugi::xml_node x : xfs.children())
        if (named(x, "xf"))
            ++count;
    DateStyles out;
    // The order matters: date is still -1 on the first pass and takes the short format's index, so
    // the second pass fills dateTime.
    for (const char* format : {"14", "22"}) {
        pugi::xml_node xf = xfs.append_child("xf");
        xf.append_attribute("numFmtId").set_value(format);
        for (const char* a : {"fontId", "fillId", "borderId", "xfId"})
            xf.append_attribute(a).set_value("0");
        xf.append_attribute("applyNumberFormat").set_value("1");
        (out.date < 0 ? out.date : out.dateTime) = count++;
    }
    if (!xfs.attribute("count"))
        xfs.append_attribute("count");
    xfs.attribute("count").set_value(count);
    store(*part, styles);
    return out;
}

// Replaces a cell's content and keeps its other attributes, so the pattern's style stays for
// numbers and texts. A date takes the added format in place of that style, or keeps the style
// where the workbook has no formats.
void setCell(pugi::xml_node cell, const SheetCell& value, const DateStyles& dates) {
    // A leftover type would make the new value be read wrongly, for example a number as an index
    // into the shared strings. Old children, a formula among them, go for the same reason.
    cell.remove_attribute("t");
    while (pugi::xml_node c = cell.first_child())
        cell.remove_child(c);
    if (value.type == SheetCell::Date) {
        if (const int style = dates.of(value); style >= 0) {
            if (!cell.attribute("s"))
                cell.append_attribute("s");
            cell.attribute("s").set_value(style);
        }
        cell.append_child("v").text().set(value.text.toUtf8().constData());
        return;
    }
    if (value.type == SheetCell::Number) {
        cell.append_child("v").text().set(value.text.toUtf8().constData());
        return;
    }
    // The text is stored in the cell itself, so the workbook's shared strings need no change; the
    // preserve attribute keeps blanks at its ends.
    cell.append_attribute("t").set_value("inlineStr");
    pugi::xml_node t = cell.append_child("is").append_child("t");
    t.append_attribute("xml:space").set_value("preserve");
    t.text().set(cellText(value.text).toUtf8().constData());
}

// Returns the row's cell in that column or inserts a new one before the first cell further right,
// since a sheet's row lists its cells by rising column. With B and D present, C goes before D and
// E goes to the end. Cells without a readable reference are passed over.
pugi::xml_node cellElement(pugi::xml_node row, int column, int rowIndex) {
    const QByteArray ref = cellRef(column, rowIndex).toUtf8();
    pugi::xml_node before;
    for (pugi::xml_node c : row.children()) {
        if (!named(c, "c"))
            continue;
        const auto at = parseCellRef(QString::fromUtf8(c.attribute("r").value()));
        if (!at)
            continue;
        if (at->first == column)
            return c;
        if (at->first > column) {
            before = c;
            break;
        }
    }
    pugi::xml_node c = before ? row.insert_child_before("c", before) : row.append_child("c");
    c.append_attribute("r").set_value(ref.constData());
    return c;
}

// Text for the sheet's XML: the characters markup would take for its own escaped.
void appendEscaped(std::string& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += ch;
        }
    }
}

// A row the pattern does not have, as the sheet's XML.
void appendRow(std::string& out, const SheetRow& cells, int column, int rowIndex,
               const DateStyles& dates) {
    out += "<row r=\"";
    out += std::to_string(rowIndex + 1);
    out += "\">";
    for (size_t c = 0; c < cells.size(); ++c) {
        const SheetCell& cell = cells[c];
        if (cell.type == SheetCell::Empty)
            continue;
        out += "<c r=\"";
        out += cellRef(column + int(c), rowIndex).toStdString();
        if (cell.type == SheetCell::Date && dates.of(cell) >= 0) {
            out += "\" s=\"" + std::to_string(dates.of(cell)) + "\"><v>";
            appendEscaped(out, cell.text);
            out += "</v></c>";
        } else if (cell.type == SheetCell::Number || cell.type == SheetCell::Date) {
            out += "\"><v>";
            appendEscaped(out, cell.text);
            out += "</v></c>";
        } else {
            out += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
            // Control characters are coded first and markup escaped after; the codes contain
            // nothing that the second step would change.
            appendEscaped(out, cellText(cell.text));
            out += "</t></is></c>";
        }
    }
    out += "</row>";
}

bool anyCell(const SheetRow& cells) {
    return std::any_of(cells.begin(), cells.end(),
                       [](const SheetCell& c) { return c.type != SheetCell::Empty; });
}

// The sheet's text written to a file as the rows come: the pattern's sheet up to its table, the
// pattern's rows and the new ones merged in row order (a pattern's row that a new one falls on
// keeps its other cells and the styles of those overwritten), then the rest of the pattern's
// sheet. Only one row is held at a time, whatever the list's length.
class SheetWriter {
public:
    // Splits the sheet into the text before its rows and the text after them, and takes the
    // pattern's rows as copies into a document of its own. The caller's sheet is left with an
    // empty table and the marker. The file is held by reference and must outlive the writer.
    SheetWriter(QFile& file, pugi::xml_document& sheet, pugi::xml_node sheetData,
                std::pair<int, int> start, DateStyles dates)
        : m_file(file), m_start(start), m_dates(dates) {
        // the pattern's rows moved aside, a marker where the table's rows go
        for (pugi::xml_node n = sheetData.first_child(); n;) {
            pugi::xml_node next = n.next_sibling();
            if (named(n, "row"))
                m_patternRows.append_copy(n);
            sheetData.remove_child(n);
            n = next;
        }
        m_nextPattern = m_patternRows.first_child();
        // The marker is found exactly once: parse() drops the pattern's comments, and a "<" inside
        // text or an attribute is saved escaped.
        const char* const marker = "tervala-rows-b5f1c2";
        sheetData.append_child(pugi::node_comment).set_value(marker);
        std::ostringstream s;
        sheet.save(s, "", pugi::format_raw);
        const std::string text = s.str();
        const std::string placed = std::string("<!--") + marker + "-->";
        const size_t at = text.find(placed);
        m_head = text.substr(0, at);
        m_tail = text.substr(at + placed.size());
    }

    // Merges two sequences that both rise by row number. With the start at A5, the first new row
    // is number 5: the pattern's rows 1 to 4 go out before it, and a pattern's row 5 takes the new
    // cells in. The head, tail and pattern rows are consumed in one pass, so one writer serves one
    // call.
    void write(const RowSource& next) {
        m_buffer = m_head;
        SheetRow cells;
        for (int r = 0; next(cells); ++r) {
            const int rowIndex = m_start.second + r;
            flushPatternRowsBefore(unsigned(rowIndex) + 1);
            pugi::xml_node own = patternRowAt(unsigned(rowIndex) + 1);
            if (own) {
                if (anyCell(cells)) {
                    own.remove_attribute("spans"); // its cells change
                    for (size_t c = 0; c < cells.size(); ++c)
                        if (cells[c].type != SheetCell::Empty)
                            setCell(cellElement(own, m_start.first + int(c), rowIndex), cells[c],
                                    m_dates);
                }
                // The node is written before the position moves on, as appendNode records its
                // number for a following row that has none. A pattern's row is written even when
                // the new one is empty, which keeps its place in the table.
                appendNode(own);
                m_nextPattern = own.next_sibling();
            } else if (anyCell(cells)) {
                appendRow(m_buffer, cells, m_start.first, rowIndex, m_dates);
            }
            // The same vector serves every row, and the source gets it empty each time. The buffer
            // goes to the file once it passes 1 MiB, so its size does not grow with the list.
            cells.clear();
            if (m_buffer.size() > (1u << 20))
                flush();
        }
        flushPatternRowsBefore(std::numeric_limits<unsigned>::max());
        m_buffer += m_tail;
        flush();
    }

private:
    // A row's number: its attribute, or the one after the row before it.
    unsigned numberOf(pugi::xml_node row) {
        const unsigned r = row.attribute("r").as_uint();
        return r > 0 ? r : m_lastPattern + 1;
    }
    // Only the next waiting row needs a look, provided the smaller ones have been flushed before.
    pugi::xml_node patternRowAt(unsigned r) {
        return m_nextPattern && numberOf(m_nextPattern) == r ? m_nextPattern : pugi::xml_node();
    }
    void flushPatternRowsBefore(unsigned r) {
        while (m_nextPattern && numberOf(m_nextPattern) < r) {
            appendNode(m_nextPattern);
            m_nextPattern = m_nextPattern.next_sibling();
        }
    }
    void appendNode(pugi::xml_node row) {
        m_lastPattern = numberOf(row);
        std::ostringstream s;
        row.print(s, "", pugi::format_raw);
        m_buffer += s.str();
    }
    void flush() {
        if (m_file.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
            fail(u"Не удалось записать лист книги: %1"_s.arg(m_file.errorString()));
        m_buffer.clear();
    }

    QFile& m_file;
    std::pair<int, int> m_start;
    DateStyles m_dates;
    pugi::xml_document m_patternRows;
    pugi::xml_node m_nextPattern;
    unsigned m_lastPattern = 0;
    std::string m_head, m_tail, m_buffer;
};

// The built-in workbook, part by part. The names here begin with a slash and have to agree with
// those in plainPackage(), where they have none; a part added there may need its type listed here.
const char* const ContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";
const char* const RootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
// The rId1 of the sheet leads through WorkbookRels to sheet1.xml. The sheet's name is replaced by
// SheetName in write().
const char* const WorkbookXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Лист1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char* const WorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
// The active cell A1 makes the table start in the corner, and the empty sheetData is the element
// write() requires.
const char* const SheetXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<sheetViews><sheetView workbookViewId="0"><selection activeCell="A1" sqref="A1"/></sheetView></sheetViews>)"
    R"(<sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="1" width="8" customWidth="1"/>)"
    R"(<col min="2" max="30" width="16" customWidth="1"/></cols><sheetData/></worksheet>)";
// Its single cell format has index 0, so the two date formats added by addDateStyles become 1 and
// 2.
const char* const StylesXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="10"/><name val="Arial"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

Package plainPackage() {
    return {
        {u"[Content_Types].xml"_s, ContentTypes},  {u"_rels/.rels"_s, RootRels},
        {u"xl/workbook.xml"_s, WorkbookXml},       {u"xl/_rels/workbook.xml.rels"_s, WorkbookRels},
        {u"xl/worksheets/sheet1.xml"_s, SheetXml}, {u"xl/styles.xml"_s, StylesXml}};
}

} // namespace

// Gives column and row counted from 0 and accepts the $ signs: "$B$7" is (1, 6) and "AA1" is (26,
// 0). A range such as "A1:B2", a missing part, or a cell beyond column XFD or row 1048576 gives
// nullopt.
std::optional<std::pair<int, int>> parseCellRef(const QString& ref) {
    int column = 0, i = 0;
    while (i < ref.size() && ref[i] == u'$')
        ++i;
    const int letters = i;
    while (i < ref.size() && ref[i].toUpper() >= u'A' && ref[i].toUpper() <= u'Z')
        column = column * 26 + (ref[i++].toUpper().unicode() - u'A' + 1);
    if (i == letters || column > 16384)
        return std::nullopt;
    if (i < ref.size() && ref[i] == u'$')
        ++i;
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    // toInt alone would also take a sign or blanks before the number, so the first character must
    // be a digit. It is looked at last, when a number is known to be there.
    if (!ok || row < 1 || row > 1048576 || !ref[i].isDigit())
        return std::nullopt;
    return std::pair(column - 1, row - 1);
}

QString cellRef(int column, int row) {
    QString letters;
    // The letters have no zero, hence the minus one at each step. Column 27 starts with c = 28,
    // gives B, goes on with c = 1, gives A, and ends as "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// Replaces both ways of naming a sheet, 'Name'! and Name!, and always writes the quoted one, so
// the new name may hold blanks or apostrophes. Text inside double quotes is copied as it is; a
// doubled quote there flips the flag twice and leaves it unchanged.
QString renameSheetReferences(const QString& formula, const QString& from, const QString& to) {
    const auto quotedName = [](const QString& name) -> QString {
        return u'\'' + QString(name).replace(u"'"_s, u"''"_s) + u"'!";
    };
    const QString quotedFrom = quotedName(from), bareFrom = from + u'!', target = quotedName(to);
    const auto nameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; };
    QString out;
    bool inText = false;
    for (qsizetype i = 0; i < formula.size();) {
        const QChar c = formula[i];
        if (c == u'"') {
            inText = !inText;
            out += c;
            ++i;
            continue;
        }
        if (!inText && QStringView(formula).mid(i).startsWith(quotedFrom)) {
            out += target;
            i += quotedFrom.size();
            continue;
        }
        // The bare name counts only where a name can begin. Renaming Data leaves "MyData!A1"
        // alone, since the character before the match belongs to a longer name.
        if (!inText && (i == 0 || (!nameChar(formula[i - 1]) && formula[i - 1] != u'\'')) &&
            QStringView(formula).mid(i).startsWith(bareFrom)) {
            out += target;
            i += bareFrom.size();
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Prefers the .xlsx and converts an .xls only when there is no other. A converted copy lies in the
// scratch folder, so that folder has to last until the pattern has been read. The call waits for
// the conversion.
QString findPattern(const QString& folder, const QString& name, const QString& scratch) {
    const QDir dir(folder);
    const QString xlsx = dir.filePath(name + u".xlsx"_s), xls = dir.filePath(name + u".xls"_s);
    if (QFileInfo(xlsx).isFile())
        return xlsx;
    if (!QFileInfo(xls).isFile())
        fail(u"Не найден шаблон %1.xlsx (или %1.xls) в папке базы данных %2. Положите туда "
             u"книгу-шаблон с этим именем."_s.arg(name, QDir::toNativeSeparators(folder)));
    QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty())
        soffice = QStandardPaths::findExecutable(u"libreoffice"_s);
    if (soffice.isEmpty())
        fail(u"Шаблон %1 сохранен в старом формате Excel (.xls), а LibreOffice для его "
             u"преобразования не установлен. Сохраните шаблон как %2.xlsx или установите "
             u"LibreOffice."_s.arg(QDir::toNativeSeparators(xls), name));
    QProcess p;
    // a profile of its own: a spreadsheet the user has open does not take the conversion over
    const QString profile =
        QUrl::fromLocalFile(QDir(scratch).filePath(u"profile"_s)).toString(QUrl::FullyEncoded);
    p.start(soffice, {u"-env:UserInstallation="_s + profile, u"--headless"_s, u"--convert-to"_s,
                      u"xlsx"_s, u"--outdir"_s, scratch, xls});
    // Waits up to three minutes. The result is false as well when the program does not start, and
    // the file is checked for besides the exit code, as only its presence shows that something was
    // converted.
    const bool finished = p.waitForFinished(180000);
    const QString converted = QDir(scratch).filePath(name + u".xlsx"_s);
    if (!finished || p.exitCode() != 0 || !QFileInfo(converted).isFile()) {
        p.kill();
        fail(u"LibreOffice не смог преобразовать шаблон %1 в .xlsx. Сохраните его как %2.xlsx "
             u"в самой программе электронных таблиц."_s.arg(QDir::toNativeSeparators(xls), name));
    }
    return converted;
}

// A pattern already there is left alone, so the user's own layout survives repeated calls.
void writePlainPatterns(const QString& folder) {
    const QDir dir(folder);
    for (const char* name : {"LGOT", "DOLG", "NACH", "NACH1", "NACH2", "NACH3"}) {
        const QString path = dir.filePath(QString::fromLatin1(name) + u".xlsx"_s);
        if (!QFileInfo::exists(path))
            writePackage(plainPackage(), path);
    }
}

// Hands the rows one at a time to the other overload. The position is shared by reference and
// stays alive because that call finishes before this one returns.
void write(const QString& patternPath, const std::vector<SheetRow>& rows, const QString& outPath) {
    size_t at = 0;
    write(
        patternPath,
        [&](SheetRow& row) {
            if (at == rows.size())
                return false;
            row = rows[at++];
            return true;
        },
        outPath);
}

// The order of the steps counts. Renaming comes before the sheet is parsed for its rows, and the
// workbook, relationships and styles are stored before the package is written. The rows are asked
// for only after the pattern has passed its checks.
void write(const QString& patternPath, const RowSource& next, const QString& outPath) {
    Package package = patternPath.isEmpty() ? plainPackage() : readPackage(patternPath);
    const auto missing = [&](const QString& what) {
        fail(u"Шаблон %1 — не книга Excel: в нем нет %2."_s.arg(
            QDir::toNativeSeparators(patternPath), what));
    };
    Part* workbookPart = find(package, u"xl/workbook.xml"_s);
    Part* relsPart = find(package, u"xl/_rels/workbook.xml.rels"_s);
    if (!workbookPart || !relsPart)
        missing(u"описания книги (xl/workbook.xml)"_s);
    pugi::xml_document workbook = parse(*workbookPart, patternPath);
    pugi::xml_node wb = workbook.document_element();
    pugi::xml_node sheet = child(child(wb, "sheets"), "sheet");
    if (!sheet)
        missing(u"ни одного листа"_s);
    // Both are read before the rename: the old name is what the references still use, and the id
    // leads to the sheet's part.
    const QString oldName = QString::fromUtf8(sheet.attribute("name").value());
    const QString relId = QString::fromUtf8(sheet.attribute("r:id").value());

    // the first sheet's part
    pugi::xml_document rels = parse(*relsPart, patternPath);
    QString sheetPath;
    for (pugi::xml_node r : rels.document_element().children())
        if (QString::fromUtf8(r.attribute("Id").value()) == relId)
            sheetPath = resolve(u"xl"_s, QString::fromUtf8(r.attribute("Target").value()));
    Part* sheetPart = sheetPath.isEmpty() ? nullptr : find(package, sheetPath);
    if (!sheetPart)
        missing(u"первого листа"_s);

    // the sheet renamed everywhere it is referred to
    sheet.attribute("name").set_value(SheetName.toUtf8().constData());
    // A pattern whose sheet already bears the name needs no pass over its sheets and charts.
    if (oldName != SheetName) {
        renameIn(wb, oldName, SheetName);
        for (Part& p : package) {
            if (&p == workbookPart ||
                !(p.name.startsWith(u"xl/worksheets/"_s) || p.name.startsWith(u"xl/charts/"_s)) ||
                !p.name.endsWith(u".xml"_s))
                continue;
            pugi::xml_document d = parse(p, patternPath);
            renameIn(d, oldName, SheetName);
            store(p, d);
        }
        // The document properties repeat the sheet's name in a list of titles; only entries equal
        // to the old name are changed.
        if (Part* app = find(package, u"docProps/app.xml"_s)) {
            pugi::xml_document d = parse(*app, patternPath);
            for (pugi::xpath_node n : d.select_nodes("//*[local-name()='lpstr']"))
                if (QString::fromUtf8(n.node().text().get()) == oldName)
                    n.node().text().set(SheetName.toUtf8().constData());
            store(*app, d);
        }
    }
    // formulas the pattern computes are recomputed on opening; the calculation chain of the
    // pattern would name cells that are overwritten now
    pugi::xml_node calc = child(wb, "calcPr");
    if (!calc)
        calc = wb.append_child("calcPr");
    if (!calc.attribute("fullCalcOnLoad"))
        calc.append_attribute("fullCalcOnLoad");
    calc.attribute("fullCalcOnLoad").set_value("1");
    store(*workbookPart, workbook);
    // The next sibling is taken before a node may be removed, since a removed node no longer leads
    // on. The relationship, the content type and the part itself all go, so that nothing in the
    // package names a missing part.
    for (pugi::xml_node r = rels.document_element().first_child(); r;) {
        pugi::xml_node next = r.next_sibling();
        if (QString::fromUtf8(r.attribute("Type").value()).endsWith(u"/calcChain"_s))
            rels.document_element().remove_child(r);
        r = next;
    }
    store(*relsPart, rels);
    const DateStyles dates = addDateStyles(package, rels, patternPath);
    if (Part* types = find(package, u"[Content_Types].xml"_s)) {
        pugi::xml_document d = parse(*types, patternPath);
        for (pugi::xml_node n = d.document_element().first_child(); n;) {
            pugi::xml_node next = n.next_sibling();
            if (QString::fromUtf8(n.attribute("PartName").value()) == u"/xl/calcChain.xml")
                d.document_element().remove_child(n);
            n = next;
        }
        store(*types, d);
    }
    std::erase_if(package, [](const Part& p) { return p.name == u"xl/calcChain.xml"; });
    // Looked up again because erasing shifts the parts behind the erased one, and the earlier
    // pointers may now lead to other parts.
    sheetPart = find(package, sheetPath);

    // the rows from the active cell on
    pugi::xml_document sheetDoc = parse(*sheetPart, patternPath);
    pugi::xml_node ws = sheetDoc.document_element();
    std::pair<int, int> start{0, 0};
    // The first selection with a readable active cell decides: B5 gives column 1, row 4. Without
    // one the table starts at A1.
    for (pugi::xpath_node n : sheetDoc.select_nodes("//*[local-name()='selection']"))
        if (const auto at =
                parseCellRef(QString::fromUtf8(n.node().attribute("activeCell").value()))) {
            start = *at;
            break;
        }
    pugi::xml_node sheetData = child(ws, "sheetData");
    if (!sheetData)
        missing(u"таблицы листа (sheetData)"_s);
    if (pugi::xml_node dimension = child(ws, "dimension"))
        ws.remove_child(dimension); // optional; the cells say where the sheet's data are
    // the sheet goes through a file beside the workbook, never whole in memory
    QTemporaryFile sheetFile(QFileInfo(outPath).absoluteDir().filePath(u".tervala-XXXXXX.xml"_s));
    if (!sheetFile.open())
        fail(u"Не удалось записать книгу %1: нельзя создать файл в этой папке"_s.arg(
            QDir::toNativeSeparators(outPath)));
    SheetWriter(sheetFile, sheetDoc, sheetData, start, dates).write(next);
    // The archive opens this file by name, so whatever is still buffered must reach it first.
    if (!sheetFile.flush())
        fail(u"Не удалось записать книгу %1: %2"_s.arg(QDir::toNativeSeparators(outPath),
                                                       sheetFile.errorString()));
    // The sheet's text in memory is released, and the file name tells writePackage to take the
    // part from the file. The temporary file is removed when this function ends, after the archive
    // has been closed.
    sheetPart->data.clear();
    sheetPart->file = sheetFile.fileName();
    writePackage(package, outPath);
}

} // namespace Workbook
