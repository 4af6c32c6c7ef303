#pragma once

#include "common/money.h"
#include "context/appcontext.h"
#include "context/prompter.h"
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
    QString source; // a metered service's: «по показаниям», «по среднему», «по нормативу»
    Money tariff;   // the subscriber's tariff (Tarif<n>)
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
    // the penalties accrued up to the month's close and those of them still owed (money overpaid
    // on a service pays its penalties first); whether the payment code asks for them
    Money accrued, penalty;
    bool penaltyInCode = true;
    Money charged() const; // the lines' totals
    // opening + charged + benefits + corrections − payments of the month
    Money due() const { return opening + charged() - payments; }
    // What is due on the charges once an overpayment paid the penalties (negative: an advance).
    Money main() const { return due() + accrued - penalty; }
    // The amount to pay in kopecks: what is due on the charges rounded to the kopeck (half away
    // from zero), nothing when nothing is due, and the penalties owed when the code asks for them.
    qint64 toPayKopecks() const;
    PrintedFigures printed() const;
    Payee::Payload payload; // made by ReceiptBook::at and part
    QString place, street;  // the settlement (or city) and the street, for files by address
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

// Receipts made whole, as they are drawn: a run of a month's receipts.
struct ReceiptSet {
    QString period; // MM.YYYY
    Payee::Requisites payee;
    std::vector<Receipt> receipts;
};

// The month's receipts in the order they are printed, kept compact (a receipt's texts in one
// UTF-8 string, its lines in one table of the book, about 500 bytes a receipt): a receipt is made
// whole, its payment code included, only for the run being drawn, so a city's month fits in
// memory however many receipts it prints.
class ReceiptBook {
public:
    QString period; // MM.YYYY
    Payee::Requisites payee;
    bool penaltiesInCode = true; // the office's choice, given to every receipt

    size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }
    // Adds a receipt at the end (its payload is not kept: it is built again when it is drawn).
    void add(const Receipt& receipt);
    // The receipt at a place, with its payment code.
    Receipt at(size_t i) const;
    // The receipts of [first, first + count), each with its payment code.
    ReceiptSet part(size_t first, size_t count) const;
    ReceiptSet all() const { return part(0, size()); }
    // The settlement and the street of the receipt at a place.
    QString place(size_t i) const;
    QString street(size_t i) const;

private:
    friend ReceiptBook buildReceipts(AppContext&, const QString&, const QString&, Progress*);
    friend struct ReceiptBookBuilder; // buildReceipts' phases
    struct Line {
        quint32 kind = 0; // the service and unit, in m_kinds
        bool hasTariff = false;
        qint8 source = -1; // a metered service's Meters::Source
        Money quantity, tariff, charged, benefit, correction;
    };
    struct Entry {
        QByteArray texts; // account, name, address, place, street, each ended by 0xFF
        qint64 residents = 0;
        Money totalArea, livingArea, opening, payments, accrued, penalty;
        int clientId = 0;
        quint32 firstLine = 0, lineCount = 0;
    };
    quint32 kindOf(const QString& service, const QString& unit);
    QString field(size_t i, int k) const; // k-th text of the receipt at place i
    Receipt receipt(const Entry& e) const;

    std::vector<std::pair<QString, QString>> m_kinds;
    std::vector<Entry> m_entries;
    std::vector<Line> m_lines;
    std::vector<quint32> m_order; // the entries in printing order
};

// The payment code of a receipt: what it asks (the amount due, the month, the payer) for the
// payee's requisites.
Payee::Payload receiptPayload(const Payee::Requisites& payee, const QString& period,
                              const Receipt& receipt);

// The receipts of the month for the subscribers of the selection filter ("WHERE (…)" over
// Client, empty: everybody) that have a line or a balance in a shown service, by address, then
// by account. Refuses (DbError) when the requisites are incomplete or a payment code cannot be
// built (the subscriber named): every code is checked before anything is drawn.
ReceiptBook buildReceipts(AppContext& app, const QString& period, const QString& selectionFilter,
                          Progress* progress = nullptr);

// The files of a split book: each named by what it holds ("Квитанции 03.2024 - Невель, ул.
// Ленина", "Квитанции 03.2024 - 0001-1000"; no character a file name may not hold) with its run
// of the book's receipts (the book goes by address, so a settlement's or a street's receipts
// stand together).
struct ReceiptFile {
    QString name; // without ".pdf"
    size_t first = 0, count = 0;
};
std::vector<ReceiptFile> receiptFiles(const ReceiptBook& book, const ReceiptSplit& split);

// "март 2024"
QString monthName(const QString& period);
