#pragma once

#include "documents/document.h"

class Prompter;

// A payment document: lines of money received, one subscriber and service each, written to
// Oplata<n> of the line's service in the period of the document's date. One transaction: on an
// error nothing of it stays.

// TVidOpl: a payment method shown in the window (VidOpl rows with VIZ "1").
struct TVidOpl {
    QString NOM;
    QString NAME;
};
std::vector<TVidOpl> paymentMethods(Connection& db);
// The Rekvizity row naming the method a bank registry's payments are recorded by (a method's
// name or number), so the day register tells the bank's takings from the cash desk.
inline const QString RegistryMethodRequisite = QStringLiteral("Способ оплаты по реестрам");
// The offered method a name (any case) or number stands for; 0 when none.
int methodNamed(const std::vector<TVidOpl>& methods, const QString& text);
// The method of a registry's payments: the format's own (a number above 0), else the one the
// office chose, else the first offered method whose name speaks of a bank or of non-cash
// payment, else the first one offered.
int registryMethod(Connection& db, int formatMethod);

// TOplataInfo.
struct PaymentLine {
    QString account, name, address;
    int subscriber = 0;
    Money amount;
    bool amountEntered = false; // "Внести" was pressed (or the line was loaded)
    int method = 0;
    int service = 0; // IDUSL; 0: none chosen
    QString receipt;
    std::optional<Period> month; // the month the payer named (a registry line's period)
};
// The months payment lines name, kept beside Oplata<n> in OplataMes<n> (IDO, DOK, MES), made
// when the first line names one: a payment pays the month it names first.
namespace NamedMonths {
QString tableName(int service); // "OplataMes3"
// The rows of a payment document's lines, when it is saved again or deleted.
void forget(Connection& db, int service, int docId);
} // namespace NamedMonths
// KVITANS holds so many characters.
inline constexpr int ReceiptLength = 10;

struct PaymentInput {
    DocumentHeader header;
    std::vector<PaymentLine> lines;
};
// What is wrong with a payment's amount (empty when nothing): money is paid in whole kopecks,
// and a float column keeps an amount exactly only up to fifteen digits (9 999 999 999 999,99).
QString paymentAmountProblem(Money amount);
// What is wrong with a line (empty when nothing); k counts from 1.
QString paymentLineProblem(const AppContext& app, const PaymentLine& line, int k);
// Saves the document. With no line nothing happens (an empty refusal and no document).
SaveResult pay(AppContext& app, const PaymentInput& input);
// The document's date lies outside the current period: ask whether to recalculate the payers'
// balances.
bool paymentAsksRecalc(const AppContext& app, const DocumentHeader& header);
// Recalculates the balance of every line's subscriber in order, the line's number in the caption
// ("Производится перерасчет сальдо...  № k"); then the document no longer makes the balances
// stale.
void recalcPayers(AppContext& app, int docId, const std::vector<PaymentLine>& lines,
                  Progress* progress);

// ObschSumm: the sum of the lines' amounts.
Money paymentTotal(const std::vector<PaymentLine>& lines);

struct StoredPayment {
    DocumentHeader header;
    std::vector<PaymentLine> lines;
    QString ListSql;
};
StoredPayment loadPayment(AppContext& app, int docId);
