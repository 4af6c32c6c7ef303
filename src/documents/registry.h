#pragma once

#include "common/period.h"
#include "common/reporttable.h"
#include "context/appcontext.h"
#include "context/prompter.h"

#include <QDate>
#include <QHash>
#include <optional>
#include <vector>

// Bank payment registries: a text file of payment lines closed by a line of control totals,
// described by a small format file. A registry is checked whole before anything is written; it
// becomes one payment document, its lines split over the payer's services; lines whose account
// the register does not know wait as unidentified payments until an operator assigns them.
namespace Registry {

// --- formats ---

struct Format {
    QString name;                  // the file's name without ".txt"
    QString title;                 // "title = …", for the lists
    QByteArray encoding = "UTF-8"; // windows-1251, UTF-8, CP866, KOI8-R
    QChar separator = u';';
    QChar decimal = u','; // a point is read too when the decimal is a comma, and the reverse
    QString dateForm = QStringLiteral("dd.MM.yyyy"), timeForm;
    int skip = 0;   // lines at the top that are not payments
    int method = 0; // VidOpl.NOM of the payments; 0: the first method offered
    // the payment line's columns from 1: date, time, branch, subbranch, cashier, operation,
    // account, name, address, period, amount, transferred, commission (0: not in the file)
    QHash<QString, int> columns;
    // the control line: its first characters (or a pattern it matches) and its fields from 1:
    // count, amount, transferred, commission, order, orderdate
    QString controlPrefix;
    QString controlPattern;
    QHash<QString, int> control;
};

// Reads a format file's text ("key = value" lines, "#" comments); the problem when it is not
// a usable format.
std::optional<Format> parseFormat(const QString& name, const QString& text, QString* problem);
// The folder of an office's own formats: "Форматы реестров" in the office folder.
QString officeFormatsFolder(const QString& officeFolder);
// The formats the office can use: its own, then the program's (an office's file of the same
// name replaces the program's). Throws DbError when a format file cannot be read.
std::vector<Format> formats(const QString& officeFolder);
Format findFormat(const QString& name, const QString& officeFolder); // throws DbError

// --- the split of a payment over services ---

struct Due {
    int service = 0;
    qint64 kopecks = 0; // what the subscriber owes in the service (≤ 0: nothing)
};
struct Share {
    int service = 0;
    qint64 kopecks = 0;
};
// In proportion to what is due per service (the services owing nothing take nothing), each
// share rounded down to the kopeck and the kopecks left over to the largest due (the first of
// equal ones); everything to the first service when nothing is due anywhere. The shares add up
// to the amount exactly; shares of 0 are left out. dues in the services' order, not empty.
std::vector<Share> splitPayment(qint64 amountKopecks, const std::vector<Due>& dues);

// The month a registry line's period names: "MMYY" as a receipt's payment code writes it, or
// "MM.YYYY"; none for anything else (the payment then pays the oldest months first).
std::optional<Period> namedMonth(const QString& text);

// --- import ---

struct Operation {
    int line = 0; // in the file, from 1
    QString key;  // date, branch, sub-branch and operation id: never imported twice
    QString operationId, account, name, address, period, branch;
    QDate date;
    qint64 amount = 0, transferred = 0, commission = 0; // kopecks
    int client = 0;                                     // 0: the register does not know it
};

struct Report {
    QString file, format, sha256;
    QString orderNumber;
    QDate orderDate;
    int lines = 0;
    qint64 amount = 0, transferred = 0, commission = 0; // the file's totals, as checked
    bool hasTransferred = false, hasCommission = false;
    int registryId = 0;
    int documentId = 0; // the payment document (0: every line was unidentified)
    QString documentNumber;
    int imported = 0;
    qint64 importedAmount = 0;
    std::vector<Operation> unidentified;
    qint64 unidentifiedAmount() const;
};

// Imports a registry file. Refuses (DbError, every problem with its line number) and writes
// nothing when the file cannot be decoded, a line is malformed, the control line is missing or
// repeated, a count or total disagrees, or the file or any of its operations was imported
// before. Otherwise writes one payment document and the registry's record in one transaction,
// and recalculates the payers' balances when the order's date lies outside the current period.
Report importFile(AppContext& app, const QString& path, const Format& format,
                  Progress* progress = nullptr);

// A payment document deleted in the journal takes its registry with it: the file and its
// operations (the unidentified ones too) are forgotten, so the registry can be loaded again.
// Called inside the deletion's transaction; nothing happens for another document.
void forgetDocument(AppContext& app, int documentId);

// The report as a table (the window shows it, the CLI prints it) and as JSON for scripts.
void fillReport(ReportTable& table, const Report& report);
QByteArray reportJson(const Report& report);

// --- unidentified payments ---

struct Unidentified {
    int id = 0; // ReestrOp.ID
    int registryId = 0;
    QString file, orderNumber;
    QDate orderDate, date;
    int line = 0;
    QString account, name, address, period;
    qint64 amount = 0;
};
// Every payment still waiting for its subscriber, oldest registry first.
std::vector<Unidentified> unidentified(Connection& db);
// Gives an unidentified payment to the subscriber with that account: its lines (split as an
// import splits) join the registry's payment document, or make it when the registry has none.
// Returns the document; throws DbError (no such payment, already assigned, no such account).
struct Assigned {
    int documentId = 0;
    int documentNumber = 0;
};
Assigned assign(AppContext& app, int operationId, const QString& account);
// The name of the subscriber with that account; nullopt when the register has none.
std::optional<QString> payerName(Connection& db, const QString& account);

} // namespace Registry
