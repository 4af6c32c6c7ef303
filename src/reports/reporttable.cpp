/*
 * A report grid kept compact: each cell holds an offset and a length into one shared UTF-8 buffer,
 * beside its style, flags and point size. Cell setters and readers go through the same bounds
 * check, so a write outside the grid does nothing and a read there gives an empty text or a
 * default cell. The setters do not enlarge the grid, so setSize has to come before the filling.
 * CSV output reads the texts alone, while the frames for drawing follow from the title and the
 * cell's position.
 */
#include "reports/reporttable.h"

#include "common/cp1251.h"

#include <limits>
#include <stdexcept>

// Cells are reset together with the buffer, as their offsets would otherwise point into text that
// is gone. The grid's size, the widths, the heights and the title stay.
void ReportTable::clear() {
    for (Packed& c : m_cells)
        c = Packed{};
    m_text.clear();
    m_merges.clear();
}

void ReportTable::setSize(int rows, int columns) {
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    std::vector<Packed> cells(size_t(rows) * size_t(columns));
    // at() still counts with the old m_columns here, so the size members may change only after
    // this copy. Going from 3 to 5 columns, the cell at row 1, column 2 moves from index 5 to
    // index 7.
    for (int r = 0; r < std::min(rows, m_rows); ++r)
        for (int c = 0; c < std::min(columns, m_columns); ++c)
            cells[size_t(r) * size_t(columns) + size_t(c)] = *at(c, r);
    m_cells = std::move(cells);
    m_rows = rows;
    m_columns = columns;
    m_widths.resize(size_t(columns), 0);
    m_heights.resize(size_t(rows), 0);
}

size_t ReportTable::bytes() const {
    return m_cells.capacity() * sizeof(Packed) + size_t(m_text.capacity());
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

// Null outside the grid. The pointer holds until the next setSize, which replaces the cells.
ReportTable::Packed* ReportTable::at(int column, int row) {
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return nullptr;
    return &m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
}

QString ReportTable::text(int column, int row) const {
    const Packed* c = const_cast<ReportTable*>(this)->at(column, row);
    if (!c || c->length == 0)
        return {};
    return QString::fromUtf8(m_text.constData() + c->offset, qsizetype(c->length));
}

ReportTable::Cell ReportTable::cell(int column, int row) const {
    Cell out;
    const Packed* c = const_cast<ReportTable*>(this)->at(column, row);
    if (!c)
        return out;
    out.text = text(column, row);
    out.style = c->style;
    out.centred = (c->flags & Centred) != 0;
    out.wordWrap = (c->flags & WordWrap) != 0;
    out.pointSize = c->pointSize;
    return out;
}

void ReportTable::setRow(int row, const QStringList& texts) {
    for (int c = 0; c < texts.size(); ++c)
        setText(c, row, texts[c]);
}

void ReportTable::setText(int column, int row, const QString& text) {
    Packed* c = at(column, row);
    if (!c)
        return;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty()) {
        // Length 0 is what text() reads as empty; the former bytes stay in the buffer until
        // clear().
        c->offset = c->length = 0;
        return;
    }
    // a text written again takes new room; a report writes each cell about once
    if (quint64(m_text.size()) + quint64(utf8.size()) > std::numeric_limits<quint32>::max())
        throw std::length_error("report table text beyond 4 GiB");
    // The offset is taken before the append, while the buffer's size still marks where the new
    // text starts: with 10 bytes stored, a 4-byte text gets offset 10 and length 4.
    c->offset = quint32(m_text.size());
    c->length = quint32(utf8.size());
    m_text.append(utf8);
}
void ReportTable::setStyle(int column, int row, int style) {
    if (Packed* c = at(column, row))
        c->style = quint8(style);
}
void ReportTable::setCentred(int column, int row) {
    if (Packed* c = at(column, row))
        c->flags |= Centred;
}
void ReportTable::setWordWrap(int column, int row) {
    if (Packed* c = at(column, row))
        c->flags |= WordWrap;
}

void ReportTable::setPointSize(int column, int row, int points) {
    if (Packed* c = at(column, row))
        c->pointSize = qint16(points);
}

QByteArray ReportTable::toCsv() const {
    QString out;
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            if (c > 0)
                out += u',';
            QString t = text(c, r);
            const bool lineBreak = t.contains(u'\n') || t.contains(u'\r');
            if (t.contains(u',') || t.contains(u'"') || lineBreak) {
                t.replace(u'"', QStringLiteral("\"\""));
                // The pair goes first, or one CR LF would become two vertical tabs. With no breaks
                // left inside fields, every table row stays one line of the output.
                t.replace(QStringLiteral("\r\n"), QStringLiteral("\x0B"));
                t.replace(u'\n', u'\x0B');
                t.replace(u'\r', u'\x0B');
                out += u'"' + t + u'"';
            } else {
                out += t;
            }
        }
        out += QStringLiteral("\r\n");
    }
    return Cp1251::encode(out);
}

CellFrame reportCellFrame(const QString& title, int row, int column) {
    using E = CellFrame::Edge;
    if (title == ReportTitle::Report) {
        if (row == 0)
            return {E::Right | E::Bottom, false};
        if (row == 1)
            return {E::Bottom, true};
        return {E::Right | E::Bottom, true};
    }
    if (title == ReportTitle::History) {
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
