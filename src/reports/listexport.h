#pragma once

#include "common/reporttable.h"
#include "context/appcontext.h"
#include "db/backend.h"
#include "reports/registers.h"

#include <vector>

// A list handed to the spreadsheet: the rows the export writes from the sheet's active cell,
// cell by cell, with their types (a text stays a text, an amount is a number).
struct SheetCell {
    // Date: the spreadsheet's day number (days since 30.12.1899, the time as its fraction), shown
    // as a date, or a date with its time when it has a fraction
    enum Type { Empty, Text, Number, Date };
    Type type = Empty;
    QString text; // a text, or a number written with a decimal point
    static SheetCell ofText(const QString& t) { return {t.isEmpty() ? Empty : Text, t}; }
    static SheetCell ofNumber(const QString& n) { return {Number, n}; }
    // A stored date ("2024-03-15" or "2024-03-15 10:22:33") as a date cell; a text that is no
    // date stays a text.
    static SheetCell ofDate(const QString& stored);
};
using SheetRow = std::vector<SheetCell>;

// What is being exported: it picks the pattern workbook, the heading rows and the totals row.
struct ExportContext {
    // PostedDebtors: the debtor list to put up in a building (house, flat, sum)
    enum Kind { Plain, Benefits, Debtors, PostedDebtors, Charges };
    Kind kind = Plain;
    QString benefitPeriod;  // Benefits: the period MM.YYYY
    QString benefitHeading; // Benefits: the heading (ZAGOL) of the chosen kind, empty for all
    QString chargePeriod;   // Charges: the register's period
    ChargeLayout chargeLayout = ChargeLayout::Subscriber;
};

// A list window's rows as a report table: the column titles, then the rows' texts.
ReportTable listTable(const ResultSet& rows);

// The pattern workbook's name without its extension ("LGOT", "DOLG", "NACH", …); empty for a
// plain workbook.
QString patternName(const ExportContext& c);
// A lasting file name that says what the export is and when it was made (no folder).
QString exportFileName(const ExportContext& c, const QDateTime& when);

// The rows of the export in their order: heading rows, the column titles after "№ п/п", the
// numbered rows, the totals row, two empty rows and the signature line. The totals add up only
// columns whose every value is an amount, each under its own column.
// ExportRows hands them one at a time (the list's rows are turned into cells as they are asked
// for); exportRows gathers them all.
class ExportRows {
public:
    ExportRows(AppContext& app, const ResultSet& rows, const ExportContext& c);
    bool next(SheetRow& row); // false after the last
private:
    const ResultSet& m_rows;
    std::vector<SheetRow> m_head, m_tail;
    std::vector<bool> m_amounts;
    int m_summed = 0; // the last columns the totals row adds up
    size_t m_at = 0;
};
std::vector<SheetRow> exportRows(AppContext& app, const ResultSet& rows, const ExportContext& c);

// The export as a workbook file: the pattern the context names, looked up beside the database;
// written to outPath or, when it is empty, to a lasting file named by exportFileName in the
// folder "Выгрузки" beside the database (in the documents folder when that cannot be made).
// Returns the path written. Throws DbError.
QString exportList(AppContext& app, const ResultSet& rows, const ExportContext& c,
                   const QString& outPath = {});
