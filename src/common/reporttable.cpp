/*
 * Holds a report as a grid of 32-bit places that point into text blocks, and writes it out as CSV.
 * A text goes from setText() through keep() into a block and comes back through bytesOf(). Styles
 * sit apart in a hash under the cell's running number, so plain cells take no room there. Cell
 * setters outside the size given to setSize() do nothing, so the size comes first. The CSV
 * functions read cells through text() and encode the table row by row.
 */
#include "common/reporttable.h"

#include "common/cp1251.h"

#include <QBuffer>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

// Keeps the table's size, column widths and row heights. The cells are zeroed together with the
// text blocks, or their places would point into blocks that are gone.
void ReportTable::clear() {
    std::fill(m_cells.begin(), m_cells.end(), 0);
    m_text.clear();
    m_attributes.clear();
    m_merges.clear();
}

void ReportTable::setSize(int rows, int columns) {
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    const auto index = [](int column, int row, int columns) {
        return quint64(row) * quint64(columns) + quint64(column);
    };
    // With the same column count each cell keeps its running number, row * columns + column, so
    // rows are added or cut at the end in place.
    if (columns == m_columns) {
        m_cells.resize(size_t(rows) * size_t(columns), 0);
        if (rows < m_rows)
            m_cells.shrink_to_fit();
        // Attributes of rows cut off must go, or rows added later would inherit them.
        m_attributes.removeIf([&](const auto& it) { return it.key() >= m_cells.size(); });
    } else {
        // A new column count changes the running numbers below the first row: column 1 of row 2 is
        // 7 with 3 columns but 11 with 5. Places and attributes are copied to their new numbers;
        // the text blocks stay as they are.
        std::vector<quint32> cells(size_t(rows) * size_t(columns));
        QHash<quint64, Attributes> attributes;
        for (int r = 0; r < std::min(rows, m_rows); ++r)
            for (int c = 0; c < std::min(columns, m_columns); ++c) {
                cells[index(c, r, columns)] = *at(c, r);
                if (const auto it = m_attributes.constFind(index(c, r, m_columns));
                    it != m_attributes.constEnd())
                    attributes.insert(index(c, r, columns), *it);
            }
        m_cells = std::move(cells);
        m_attributes = std::move(attributes);
    }
    // Set only now, because at() and the old index above still need the former size.
    m_rows = rows;
    m_columns = columns;
    m_widths.resize(size_t(columns), 0);
    m_heights.resize(size_t(rows), 0);
}

size_t ReportTable::bytes() const {
    size_t text = 0;
    for (const QByteArray& block : m_text)
        text += size_t(block.capacity());
    // Capacity is counted, the room held rather than used; attributes, merges and sizes are left
    // out.
    return m_cells.capacity() * sizeof(quint32) + text;
}

void ReportTable::setColumnWidth(int column, int width) {
    if (column >= 0 && column < m_columns)
        m_widths[size_t(column)] = width;
}
int ReportTable::columnWidth(int column) const {
    return column >= 0 && column < m_columns ? m_widths[size_t(column)] : 0;
}
void ReportTable::setRowHeight(int row, int height) {
    if (row >= 0 && row < m_rows)
        m_heights[size_t(row)] = height;
}
int ReportTable::rowHeight(int row) const {
    return row >= 0 && row < m_rows ? m_heights[size_t(row)] : 0;
}

void ReportTable::merge(int column, int row, int columns, int rows) {
    if (columns > 0 && rows > 0)
        m_merges.push_back({column, row, columns, rows});
}

// Null tells the setters and readers that the cell lies outside the table. The pointer holds only
// until the next setSize(), which may move the cells.
quint32* ReportTable::at(int column, int row) {
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return nullptr;
    return &m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
}

ReportTable::Attributes& ReportTable::attributesAt(int column, int row) {
    // Creates the entry if there is none, so the setters ask at() first: a column past the width
    // would land on a cell of the next row.
    return m_attributes[quint64(row) * quint64(m_columns) + quint64(column)];
}

// A text's length stands before it, seven bits a byte, the last byte's high bit clear.
QByteArrayView ReportTable::bytesOf(quint32 place) const {
    if (place == 0)
        return {};
    // The upper bits of a place are the block's index, the lower BlockBits the offset at which the
    // length bytes start.
    const QByteArray& block = m_text[place >> BlockBits];
    const char* p = block.constData() + (place & ((1u << BlockBits) - 1));
    quint64 length = 0;
    for (int shift = 0;; shift += 7) {
        const quint8 b = quint8(*p++);
        length |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    return QByteArrayView(p, qsizetype(length));
}

QString ReportTable::text(int column, int row) const {
    const quint32* c = const_cast<ReportTable*>(this)->at(column, row);
    return c ? QString::fromUtf8(bytesOf(*c)) : QString();
}

ReportTable::Cell ReportTable::cell(int column, int row) const {
    Cell out;
    const quint32* c = const_cast<ReportTable*>(this)->at(column, row);
    if (!c)
        return out;
    out.text = text(column, row);
    // Looked up with constFind(), so that reading a plain cell adds no entry.
    const auto it = m_attributes.constFind(quint64(row) * quint64(m_columns) + quint64(column));
    if (it != m_attributes.constEnd()) {
        out.style = it->bits & 0x0F;
        out.centred = (it->bits & Centred) != 0;
        out.wordWrap = (it->bits & WordWrap) != 0;
        out.pointSize = it->pointSize;
    }
    return out;
}

void ReportTable::setRow(int row, const QStringList& texts) {
    for (int c = 0; c < texts.size(); ++c)
        setText(c, row, texts[c]);
}

// The text's place: at the end of the last block, or in a new one when it does not fit there (a
// text longer than a block has a block of its own). Blocks never grow past their first size, so
// nothing is copied as the table fills. The first block starts with a byte no cell points to,
// so that place 0 is an empty cell.
quint32 ReportTable::keep(QByteArrayView utf8) {
    constexpr qsizetype BlockSize = qsizetype(1) << BlockBits;
    char length[10];
    int lengthBytes = 0;
    // The low seven bits go first: a length of 200 is written as 0xC8, 0x01 and read back as 72 +
    // (1 << 7).
    for (quint64 n = quint64(utf8.size());; n >>= 7) {
        length[lengthBytes++] = char((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80)
            break;
    }
    const qsizetype need = utf8.size() + lengthBytes;
    if (m_text.empty() || m_text.back().size() + need > m_text.back().capacity()) {
        // The block's index must fit the bits of a place above BlockBits.
        if (m_text.size() >= (size_t(1) << (32 - BlockBits)))
            throw std::length_error("report table text beyond its blocks");
        m_text.emplace_back();
        // The extra byte is for the leading zero of the first block, when its first text is longer
        // than a block.
        m_text.back().reserve(std::max(need + 1, BlockSize));
        if (m_text.size() == 1)
            m_text.back().append('\0');
    }
    QByteArray& block = m_text.back();
    const quint32 place = quint32((m_text.size() - 1) << BlockBits) | quint32(block.size());
    block.append(length, lengthBytes);
    block.append(utf8);
    return place;
}

void ReportTable::setText(int column, int row, const QString& text) {
    quint32* c = at(column, row);
    if (!c)
        return;
    const QByteArray utf8 = text.toUtf8();
    // Only the place is reset: the old text of an emptied or overwritten cell stays in its block
    // until clear(), since other cells may share it.
    if (utf8.isEmpty()) {
        *c = 0;
        return;
    }
    // a column repeats itself down a report (a service, a place, a zero): the text of the cell
    // above is shared; any other text takes new room, a report writes each cell about once
    if (const quint32* above = row > 0 ? at(column, row - 1) : nullptr;
        above && bytesOf(*above) == QByteArrayView(utf8)) {
        *c = *above;
        return;
    }
    *c = keep(utf8);
}
void ReportTable::setStyle(int column, int row, int style) {
    if (at(column, row)) {
        Attributes& a = attributesAt(column, row);
        // The style has the low four bits; the high four are kept, so flags set there survive a
        // later change of style.
        a.bits = quint8((a.bits & 0xF0) | (style & 0x0F));
    }
}
void ReportTable::setCentred(int column, int row) {
    if (at(column, row))
        attributesAt(column, row).bits |= Centred;
}
void ReportTable::setWordWrap(int column, int row) {
    if (at(column, row))
        attributesAt(column, row).bits |= WordWrap;
}

void ReportTable::setPointSize(int column, int row, int points) {
    // Clamped before the narrowing: 300 becomes 255, where a plain cast would give 44.
    if (at(column, row))
        attributesAt(column, row).pointSize = quint8(std::clamp(points, 0, 255));
}

bool ReportTable::writeCsv(QIODevice& device, QStringList* lossy) const {
    QString line;
    for (int r = 0; r < m_rows; ++r) {
        line.clear();
        for (int c = 0; c < m_columns; ++c) {
            if (c > 0)
                line += u',';
            QString t = text(c, r);
            const bool lineBreak = t.contains(u'\n') || t.contains(u'\r');
            if (t.contains(u',') || t.contains(u'"') || lineBreak) {
                t.replace(u'"', QStringLiteral("\"\""));
                // The pair is replaced first so that it gives one vertical tab, not two. With no
                // line break left inside a cell, each table row stays one line of the file.
                t.replace(QStringLiteral("\r\n"), QStringLiteral("\x0B"));
                t.replace(u'\n', u'\x0B');
                t.replace(u'\r', u'\x0B');
                line += u'"' + t + u'"';
            } else {
                line += t;
            }
        }
        line += QStringLiteral("\r\n");
        const QByteArray bytes = Cp1251::encode(line);
        // a character the code page lacks became '?': the cells are found only then
        if (lossy && bytes.count('?') != line.count(u'?'))
            for (int c = 0; c < m_columns; ++c)
                if (const QString t = text(c, r); Cp1251::decode(Cp1251::encode(t)) != t)
                    *lossy << QStringLiteral("строка %1, столбец %2: «%3»")
                                  .arg(QString::number(r + 1), QString::number(c + 1), t);
        // A short write counts as a failure; rows written before it stay in the device.
        if (device.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

QString ReportTable::lossyText(const QStringList& lossy) {
    if (lossy.isEmpty())
        return {};
    // At most five cells are named and the rest counted: of seven, five are listed and two go into
    // the tail.
    return QStringLiteral("В кодировке Windows-1251 файла CSV нет некоторых знаков; они записаны "
                          "как «?» (ячеек %1): %2%3.")
        .arg(QString::number(lossy.size()), lossy.mid(0, 5).join(QStringLiteral("; ")),
             lossy.size() > 5 ? QStringLiteral(" и еще %1").arg(lossy.size() - 5) : QString());
}

QString ReportTable::saveCsv(const QString& path, QStringList* lossy) const {
    // QSaveFile writes to a temporary file and replaces the target only at commit(), so a failure
    // at an earlier step leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !writeCsv(file, lossy) || !file.commit())
        return file.errorString();
    return {};
}

QByteArray ReportTable::toCsv() const {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeCsv(buffer);
    return buffer.data();
}

// Picks the edges of a cell by the report's title and the zero-based row and column. In each
// branch the heading rows are tested first, so the last return is for the body; a title not listed
// gets the default frame.
CellFrame reportCellFrame(const QString& title, int row, int column) {
    using E = CellFrame::Edge;
    if (title == ReportTitle::Report) {
        if (row == 0)
            return {E::Right | E::Bottom, false};
        if (row == 1)
            return {E::Bottom, true};
        return {E::Right | E::Bottom, true};
    }
    if (title == ReportTitle::Penalty)
        return row < 5 ? CellFrame{} : CellFrame{E::Top | E::Left | E::Right | E::Bottom, true};
    if (title == ReportTitle::History) {
        // Row 8 is the first with lines, and its column 0 stays bare like the rows above it.
        if (row < 8 || (row == 8 && column == 0))
            return {};
        if (row == 8)
            return {E::Bottom, true};
        if (column == 0)
            return {E::Right, true};
        return {E::Right | E::Bottom, true};
    }
    return {};
}
