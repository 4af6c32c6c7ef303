#include "jetwriter.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace {

constexpr int PageSize = 4096;
constexpr int MapBits = 64; // bytes of a table's page map, as the engine makes them

void put16(QByteArray& b, int at, int v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}
void put32(QByteArray& b, int at, qint64 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}
void append16(QByteArray& b, int v) {
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}
template <typename T> void appendRaw(QByteArray& b, T v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    b.append(bytes, sizeof v);
}
QByteArray utf16(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

bool isFixed(JetWriter::Type t) {
    return t != JetWriter::Text && t != JetWriter::Memo && t != JetWriter::Ole;
}
int fixedSize(JetWriter::Type t) {
    switch (t) {
    case JetWriter::YesNo:
        return 0; // kept in the null mask
    case JetWriter::Long:
        return 4;
    default:
        return 8;
    }
}

// The engine's dates: days since 30.12.1899, the time of day as the fraction.
double jetDays(const QVariant& v) {
    const QDateTime dt =
        v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
    const qint64 days = QDate(1899, 12, 30).daysTo(dt.date());
    return double(days) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// Currency in ten-thousandths, from "123.4500" exactly or from a number.
qint64 tenThousandths(const QVariant& v) {
    if (v.typeId() != QMetaType::QString)
        return std::llround(v.toDouble() * 10000.0);
    QString s = v.toString().trimmed();
    const bool negative = s.startsWith(u'-');
    if (negative)
        s.remove(0, 1);
    const QString whole = s.section(u'.', 0, 0);
    const QString fraction = QString(s.section(u'.', 1, 1) + QStringLiteral("0000")).left(4);
    const qint64 units = whole.toLongLong() * 10000 + fraction.toLongLong();
    return negative ? -units : units;
}

struct Layout {
    std::vector<int> fixedOffset, varIndex;
    int varCount = 0;
};

Layout layoutOf(const std::vector<JetWriter::Column>& columns) {
    Layout l;
    int fixed = 0;
    for (const auto& c : columns) {
        l.fixedOffset.push_back(isFixed(c.type) ? fixed : 0);
        l.varIndex.push_back(isFixed(c.type) ? 0 : l.varCount);
        if (isFixed(c.type))
            fixed += fixedSize(c.type);
        else
            ++l.varCount;
    }
    return l;
}

// One row as a data page keeps it: the column count, the fixed values, the variable ones, then
// from the end: the null mask, the count of variable columns, their offsets backwards and the
// end of the data.
QByteArray encodeRow(const std::vector<JetWriter::Column>& columns, const Layout& l,
                     const JetWriter::Row& row) {
    const int n = int(columns.size());
    QByteArray out;
    append16(out, n);
    QByteArray mask((n + 7) / 8, '\0');
    for (int c = 0; c < n; ++c) {
        const auto& col = columns[size_t(c)];
        const QVariant& v = row[size_t(c)];
        const bool present = col.type == JetWriter::YesNo ? v.toBool() : !v.isNull();
        if (present)
            mask[c / 8] = char(mask[c / 8] | (1 << (c % 8)));
        if (!isFixed(col.type))
            continue;
        switch (col.type) {
        case JetWriter::YesNo:
            break;
        case JetWriter::Long:
            appendRaw<qint32>(out, present ? qint32(v.toLongLong()) : 0);
            break;
        case JetWriter::Currency:
            appendRaw<qint64>(out, present ? tenThousandths(v) : 0);
            break;
        case JetWriter::Double:
            appendRaw<double>(out, present ? v.toDouble() : 0.0);
            break;
        case JetWriter::Date:
            appendRaw<double>(out, present ? jetDays(v) : 0.0);
            break;
        default:
            break;
        }
    }
    std::vector<int> offsets;
    for (int c = 0; c < n; ++c) {
        const auto& col = columns[size_t(c)];
        if (isFixed(col.type))
            continue;
        offsets.push_back(int(out.size()));
        const QVariant& v = row[size_t(c)];
        if (v.isNull())
            continue;
        const QByteArray text = utf16(v.toString());
        if (col.type == JetWriter::Memo) {
            // the memo's length with the flag "kept in this row", then its text
            QByteArray header(12, '\0');
            put32(header, 0, text.size());
            header[3] = char(0x80);
            out.append(header);
        }
        out.append(text);
    }
    if (l.varCount > 0) {
        append16(out, int(out.size()));
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
            append16(out, *it);
        append16(out, l.varCount);
    }
    out.append(mask);
    return out;
}

// Rows packed onto data pages of a table, from the end of each page backwards.
std::vector<QByteArray> dataPages(const std::vector<QByteArray>& rows, int tdefPage) {
    std::vector<QByteArray> pages;
    QByteArray page;
    int count = 0, end = PageSize;
    const auto start = [&] {
        page = QByteArray(PageSize, '\0');
        page[0] = 0x01;
        page[1] = 0x01;
        put32(page, 4, tdefPage);
        count = 0;
        end = PageSize;
    };
    const auto finish = [&] {
        put16(page, 12, count);
        put16(page, 2, end - (14 + 2 * count));
        pages.push_back(page);
    };
    start();
    for (const QByteArray& r : rows) {
        if (r.size() > PageSize - 16)
            throw std::runtime_error("a row does not fit on a page");
        if (end - r.size() < 14 + 2 * (count + 1)) {
            finish();
            start();
        }
        end -= int(r.size());
        std::memcpy(page.data() + end, r.constData(), size_t(r.size()));
        put16(page, 14 + 2 * count, end);
        ++count;
    }
    if (count > 0)
        finish();
    return pages;
}

QByteArray definitionPage(const std::vector<JetWriter::Column>& columns, const Layout& l,
                          qint64 rows, qint64 usedMap, qint64 freeMap) {
    QByteArray p(PageSize, '\0');
    p[0] = 0x02;
    p[1] = 0x01;
    put32(p, 16, rows);
    p[24] = 0x01;
    p[40] = 0x4e; // a user table
    const int n = int(columns.size());
    put16(p, 41, n);
    put16(p, 43, l.varCount);
    put16(p, 45, n);
    put32(p, 55, usedMap);
    put32(p, 59, freeMap);
    int at = 63;
    for (int c = 0; c < n; ++c) {
        const auto& col = columns[size_t(c)];
        p[at] = char(col.type);
        p[at + 1] = 0x59;
        p[at + 2] = 0x06;
        put16(p, at + 5, c);
        put16(p, at + 7, l.varIndex[size_t(c)]);
        put16(p, at + 9, c);
        put16(p, at + 11, 0x0409);
        p[at + 15] = char(isFixed(col.type) ? 0x03 : 0x02);
        put16(p, at + 21, l.fixedOffset[size_t(c)]);
        const int length = col.type == JetWriter::Text ? col.chars * 2
                           : col.type == JetWriter::Memo || col.type == JetWriter::Ole ? 0
                           : col.type == JetWriter::YesNo                              ? 1
                                                          : fixedSize(col.type);
        put16(p, at + 23, length);
        at += 25;
    }
    for (const auto& col : columns) {
        const QByteArray name = utf16(col.name);
        put16(p, at, int(name.size()));
        std::memcpy(p.data() + at + 2, name.constData(), size_t(name.size()));
        at += 2 + int(name.size());
    }
    put16(p, at, 0xffff);
    at += 2;
    if (at > PageSize)
        throw std::runtime_error("a table's definition does not fit on a page");
    put32(p, 8, at);
    put16(p, 2, PageSize - at);
    return p;
}

// The engine's RC4 over the definition page's protected bytes.
void rc4(QByteArray& data, int from, int length) {
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = (unsigned char)i;
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 255;
        std::swap(s[i], s[j]);
    }
    for (int k = 0, i = 0, j = 0; k < length; ++k) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        data[from + k] = char(data[from + k] ^ s[(s[i] + s[j]) & 255]);
    }
}

QByteArray headerPage() {
    QByteArray p(PageSize, '\0');
    p[1] = 0x01;
    std::memcpy(p.data() + 4, "Standard Jet DB", 15);
    put32(p, 0x14, 1); // Jet 4
    put16(p, 0x3c, 1251);
    put16(p, 0x6e, 0x0419);
    rc4(p, 0x18, 128);
    return p;
}

} // namespace

JetWriter::Column JetWriter::columnFor(const CatalogColumn& c) {
    const bool shortText = c.type.length > 0 && c.type.length <= 255;
    switch (c.type.type) {
    case JetType::Long:
        return {c.name, Long};
    case JetType::Float:
        return {c.name, Double};
    case JetType::Date:
        return {c.name, Date};
    case JetType::YesNo:
        return {c.name, YesNo};
    default:
        return {c.name, shortText ? Text : Memo, shortText ? c.type.length : 255};
    }
}

QVariant JetWriter::valueFor(const Value& v, Type type) {
    if (v.isNull())
        return {};
    switch (type) {
    case Long:
        return v.toInteger();
    case Double:
        return v.toDouble();
    case Date:
        return v.toDateTime();
    case YesNo:
        return v.toBool();
    default:
        return v.toText();
    }
}

void JetWriter::addTable(const QString& name, const std::vector<Column>& columns,
                         const std::vector<Row>& rows) {
    m_tables.push_back({name, columns, rows});
}

bool JetWriter::write(const QString& path) const {
    // the catalog first (its table on page 2), then every table
    std::vector<Table> tables;
    tables.push_back({QStringLiteral("MSysObjects"),
                      {{QStringLiteral("Id"), Long},
                       {QStringLiteral("ParentId"), Long},
                       {QStringLiteral("Name"), Text, 128},
                       {QStringLiteral("Type"), Long},
                       {QStringLiteral("Flags"), Long},
                       {QStringLiteral("LvProp"), Ole}},
                      {}});
    for (const Table& t : m_tables)
        tables.push_back(t);
    std::vector<Layout> layouts;
    std::vector<std::vector<QByteArray>> rows(tables.size());
    for (size_t i = 0; i < tables.size(); ++i)
        layouts.push_back(layoutOf(tables[i].columns));
    // the page of each table's definition: the catalog's rows are as long whatever the numbers
    const auto encodeAll = [&](size_t i) {
        rows[i].clear();
        for (const Row& r : tables[i].rows)
            rows[i].push_back(encodeRow(tables[i].columns, layouts[i], r));
    };
    for (size_t i = 1; i < tables.size(); ++i) {
        tables[0].rows.push_back({0, 0x0F000001, tables[i].name, 1, 0, QVariant()});
        encodeAll(i);
    }
    encodeAll(0);
    std::vector<int> tdef(tables.size()), firstData(tables.size()), dataCount(tables.size());
    int next = 2;
    for (size_t i = 0; i < tables.size(); ++i) {
        tdef[i] = next++;
        dataCount[i] = int(dataPages(rows[i], 0).size());
        firstData[i] = next;
        next += dataCount[i];
    }
    for (size_t i = 1; i < tables.size(); ++i)
        tables[0].rows[i - 1][0] = tdef[i];
    encodeAll(0);
    // the usage maps: two rows a table, on page 1 and as many map pages after the tables
    const int mapRow = 1 + 4 + MapBits;
    const int perPage = (PageSize - 14) / (mapRow + 2);
    const int mapRows = int(tables.size()) * 2;
    std::vector<int> mapPages{1};
    for (int k = perPage; k < mapRows; k += perPage)
        mapPages.push_back(next++);
    // a table of more pages than a map row holds has its map on pages of their own (type 1: the
    // row names them, each a bitmap of the file's pages from its place on)
    const int pageBits = (PageSize - 4) * 8;
    std::vector<std::map<int, int>> mapOnPages(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        if (dataCount[i] <= MapBits * 8)
            continue;
        for (int idx = firstData[i] / pageBits; idx <= (firstData[i] + dataCount[i] - 1) / pageBits;
             ++idx) {
            if (idx >= MapBits / 4)
                throw std::runtime_error("a table has more pages than its map holds");
            mapOnPages[i][idx] = next++;
        }
    }
    std::vector<QByteArray> pages(size_t(next), QByteArray(PageSize, '\0'));
    pages[0] = headerPage();
    std::vector<std::vector<QByteArray>> mapContent(mapPages.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        QByteArray used(mapRow, '\0'), free(mapRow, '\0');
        put32(free, 1, firstData[i]);
        if (mapOnPages[i].empty()) {
            put32(used, 1, firstData[i]);
            for (int k = 0; k < dataCount[i]; ++k)
                used[5 + k / 8] = char(used[5 + k / 8] | (1 << (k % 8)));
        } else {
            used[0] = 0x01;
            for (const auto& [idx, page] : mapOnPages[i]) {
                put32(used, 1 + 4 * idx, page);
                QByteArray& bitmap = pages[size_t(page)];
                bitmap[0] = 0x05;
                bitmap[1] = 0x01;
                for (int p = firstData[i]; p < firstData[i] + dataCount[i]; ++p)
                    if (p / pageBits == idx)
                        bitmap[4 + (p % pageBits) / 8] =
                            char(bitmap[4 + (p % pageBits) / 8] | (1 << (p % 8)));
            }
        }
        const int u = int(i) * 2, f = u + 1;
        mapContent[size_t(u / perPage)].push_back(used);
        mapContent[size_t(f / perPage)].push_back(free);
        const qint64 usedPointer = (qint64(mapPages[size_t(u / perPage)]) << 8) | (u % perPage);
        const qint64 freePointer = (qint64(mapPages[size_t(f / perPage)]) << 8) | (f % perPage);
        pages[size_t(tdef[i])] = definitionPage(
            tables[i].columns, layouts[i], qint64(tables[i].rows.size()), usedPointer, freePointer);
        const std::vector<QByteArray> data = dataPages(rows[i], tdef[i]);
        for (size_t k = 0; k < data.size(); ++k)
            pages[size_t(firstData[i]) + k] = data[k];
    }
    for (size_t m = 0; m < mapPages.size(); ++m) {
        const std::vector<QByteArray> page = dataPages(mapContent[m], 0);
        pages[size_t(mapPages[m])] =
            page.empty() ? dataPages({QByteArray(mapRow, '\0')}, 0)[0] : page[0];
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& p : pages)
        out.write(p);
    return out.commit();
}
