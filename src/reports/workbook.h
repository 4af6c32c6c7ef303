#pragma once

#include "reports/listexport.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// Spreadsheet workbooks (.xlsx) written directly: a copy of a pattern workbook with the first
// sheet renamed "Grid Data" (in its defined names and formulas too) and the rows written cell by
// cell from the sheet's active cell, each overwritten cell keeping its style. The pattern itself
// is only read. Failures throw DbError with the user's message; no partial file is left.
namespace Workbook {

inline const QString SheetName = QStringLiteral("Grid Data");

// The pattern workbook NAME in the folder: NAME.xlsx, else NAME.xls converted to .xlsx by
// LibreOffice into `scratch` (a folder of the caller's that lives until the export is written).
// A missing pattern, or an .xls without LibreOffice, is refused naming the file.
QString findPattern(const QString& folder, const QString& name, const QString& scratch);

// The rows handed one at a time: fills `row` (given empty) and returns true, false after the last.
using RowSource = std::function<bool(SheetRow& row)>;

// Writes the rows into a new workbook from the pattern (empty: the program's plain workbook) as
// `outPath`, replacing a file of that name only once the new one is whole. The rows are written
// as they come: a list of any length holds one row in memory.
void write(const QString& patternPath, const RowSource& next, const QString& outPath);
void write(const QString& patternPath, const std::vector<SheetRow>& rows, const QString& outPath);

// The program's own plain workbook has one empty sheet with the cursor in A1.
// Puts the program's plain patterns (LGOT, DOLG, NACH, NACH1, NACH2, NACH3 as .xlsx) into the
// folder where none of that name is; an office replaces them with its own.
void writePlainPatterns(const QString& folder);

// A cell reference "B5" as a zero-based column and row; nullopt when it is not one.
std::optional<std::pair<int, int>> parseCellRef(const QString& ref);
QString cellRef(int column, int row);
// A formula's references to the sheet `from` pointed at `to` ('Old Name'!A1, Old!A1); texts in
// double quotes are left alone.
QString renameSheetReferences(const QString& formula, const QString& from, const QString& to);

} // namespace Workbook
