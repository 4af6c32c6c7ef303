#pragma once

#include "app/appcontext.h"
#include "app/prompter.h"
#include "common/money.h"
#include "reports/payee.h"

#include <optional>
#include <vector>

// The monthly receipts a household pays by: per selected subscriber the month's lines of every
// shown service, the opening balance, the payments received in the month and the amount to pay,
// with the figures of the charge register, and the payment QR code's text.

struct ReceiptLine {
    QString service; // Uslugi.NAME
    QString unit;    // what the quantity counts: "чел.", "м²"
    Money quantity;  // by the service's basis (residents or an area)
    Money tariff;    // the subscriber's tariff (Tarif<n>)
    bool hasTariff = false;
    Money charged, benefit, correction;
    Money total() const { return charged + benefit + correction; }
};

// A receipt's figures as printed, in kopecks. Each is within a kopeck of its exact amount, and
// they add up exactly as the reader adds them: a line's charge, benefit and recalculation to its
// total, the lines to the month, and the opening plus the month minus the payments to what is
// due rounded to the kopeck — the ledger's amount. The kopecks that separate rounding would lose
// go to the figures with the largest fractions (the first of equal ones).
struct PrintedFigures {
    struct Line {
        qint64 charged = 0, benefit = 0, correction = 0;
        qint64 total() const { return charged + benefit + correction; }
    };
    std::vector<Line> lines;
    qint64 opening = 0, payments = 0;
    qint64 charged() const;
    qint64 benefit() const;
    qint64 correction() const;
    qint64 month() const; // the lines' totals
    qint64 due() const { return opening + month() - payments; }
};

struct Receipt {
    int clientId = 0;
    QString account, name, address;
    qint64 residents = 0;
    Money totalArea, livingArea;
    std::vector<ReceiptLine> lines;
    Money opening, payments;
    Money charged() const; // the lines' totals
    // opening + charged + benefits + corrections − payments of the month
    Money due() const { return opening + charged() - payments; }
    // The amount to pay in kopecks: what is due rounded to the kopeck (half away from zero);
    // nothing when nothing is due.
    qint64 toPayKopecks() const;
    PrintedFigures printed() const;
    Payee::Payload payload;
    QString place, street; // the settlement (or city) and the street, for files by address
};

// How the receipts of a month go into files: one file, a file per settlement (or city), per
// street of a settlement, or per so many receipts.
struct ReceiptSplit {
    enum Kind { One, Settlement, Street, Count };
    Kind kind = One;
    int count = 0; // Count: receipts a file
};
// "settlement", "street" or a number of receipts (1 or more); nullopt for anything else.
std::optional<ReceiptSplit> parseReceiptSplit(const QString& text);

struct ReceiptSet {
    QString period; // MM.YYYY
    Payee::Requisites payee;
    std::vector<Receipt> receipts; // by address, then by account
};

// The receipts of the month for the subscribers of the selection filter ("WHERE (…)" over
// Client, empty: everybody) that have a line or a balance in a shown service. Refuses (DbError)
// when the requisites are incomplete or a payment code cannot be built (the subscriber named).
ReceiptSet buildReceipts(AppContext& app, const QString& period, const QString& selectionFilter,
                         Progress* progress = nullptr);

// The files of a split set: each named by what it holds ("Квитанции 03.2024 - Невель, ул.
// Ленина", "Квитанции 03.2024 - 0001-1000"; no character a file name may not hold) with its run
// of the set's receipts (the set goes by address, so a settlement's or a street's receipts stand
// together).
struct ReceiptFile {
    QString name; // without ".pdf"
    size_t first = 0, count = 0;
};
std::vector<ReceiptFile> receiptFiles(const ReceiptSet& set, const ReceiptSplit& split);

// "март 2024"
QString monthName(const QString& period);
