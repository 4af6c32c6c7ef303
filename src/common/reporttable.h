#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <vector>

// A free-form table of text cells that a report builder fills and the report window shows,
// prints and saves. Cells are addressed (column, row) from 0; there are no header rows: a
// report writes and styles its own. The title is the report's kind and picks its frame rule.
// Kept compact, as the main list keeps its rows: four bytes a cell and its text as UTF-8 in
// blocks that never move (a text equal to the one of the cell above is not kept twice), so the
// charge register of a city fits in memory; a cell becomes a Cell when read.
class ReportTable {
public:
    enum Style { Plain = 0, Bold = 1, Underline = 2 };
    struct Cell {
        QString text;
        int style = Plain;
        bool centred = false;
        bool wordWrap = false;
        int pointSize = 0; // 0: the grid's font
    };
    struct Merge {
        int column, row, columns, rows;
    };

    QString title;

    // Removes every cell text, style and merged range; the size stays.
    void clear();
    void setSize(int rows, int columns);
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }

    // 0 or less: the default
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    void setRowHeight(int row, int height);
    int rowHeight(int row) const;

    void merge(int column, int row, int columns, int rows);
    const std::vector<Merge>& merges() const { return m_merges; }

    // Writes outside the table are ignored; reads outside it give an empty cell.
    void setText(int column, int row, const QString& text);
    // The texts of a row from its first column on.
    void setRow(int row, const QStringList& texts);
    QString text(int column, int row) const;
    void setStyle(int column, int row, int style);
    void setCentred(int column, int row);
    void setWordWrap(int column, int row);
    void setPointSize(int column, int row, int points);
    Cell cell(int column, int row) const;
    // What the table holds in memory, in bytes.
    size_t bytes() const;

    // The table as a CSV file: Windows-1251, rows ended by CR LF, cells separated by commas;
    // a cell holding a comma, a quote or a line break is quoted, its quotes doubled and each
    // line break written as 0x0B.
    // writeCsv writes it row after row (false when the device refuses a write); saveCsv writes
    // the file at path, replacing one of that name only once it is whole, and gives the reason it
    // could not (empty when it was written); toCsv gives the whole file.
    // A text the code page cannot hold whole is written with '?' for those characters; `lossy`,
    // when given, gets each such cell ("строка 12, столбец 4: «Ли Цзинь 李»").
    bool writeCsv(QIODevice& device, QStringList* lossy = nullptr) const;
    QString saveCsv(const QString& path, QStringList* lossy = nullptr) const;
    // What a caller says of the lossy cells: the first few and how many there are; empty for
    // none.
    static QString lossyText(const QStringList& lossy);
    QByteArray toCsv() const;

private:
    // A cell is the place of its text: its block (high bits) and its first byte in the block,
    // where the text's length stands before it; 0 is an empty cell. Styles are few, kept apart
    // by the cell's index.
    enum Flag : quint8 { Centred = 0x10, WordWrap = 0x20 };
    static constexpr int BlockBits = 20; // a block of 1 MiB, a longer text has one of its own
    struct Attributes {
        quint8 bits = 0; // the style in the low four bits, Flag above them
        quint8 pointSize = 0;
    };
    quint32* at(int column, int row);
    QByteArrayView bytesOf(quint32 place) const;
    quint32 keep(QByteArrayView utf8);
    Attributes& attributesAt(int column, int row);

    int m_rows = 0, m_columns = 0;
    std::vector<quint32> m_cells;   // row after row
    std::vector<QByteArray> m_text; // every cell's text, UTF-8, block after block
    QHash<quint64, Attributes> m_attributes;
    std::vector<int> m_widths, m_heights;
    std::vector<Merge> m_merges;
};

// Which edges of a cell the report window draws, by the table's title.
struct CellFrame {
    enum Edge { None = 0, Top = 1, Left = 2, Right = 4, Bottom = 8 };
    int edges = None;
    bool black = false; // false: the grid's own line colour (white)
};

namespace ReportTitle {
inline const QString Report = QStringLiteral("Отчет");
inline const QString History = QStringLiteral("История");
inline const QString List = QStringLiteral("Перечень");
// the penalty statement: its head (five rows) without lines, its table framed in black
inline const QString Penalty = QStringLiteral("Расчет пени");
} // namespace ReportTitle

CellFrame reportCellFrame(const QString& title, int row, int column);
