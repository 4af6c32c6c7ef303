#pragma once

#include "context/prompter.h"
#include "reports/receipts.h"

#include <QByteArray>
#include <QRectF>
#include <QStringList>
#include <vector>

class QPainter;
class QPagedPaintDevice;

// The receipts laid out on paper: one per A4 page, or two per page (A5 halves with a cut line)
// when a receipt fits its half; drawn as vectors (text, lines and the QR code's modules as
// rectangles), so a PDF stays sharp at any zoom.
namespace ReceiptPrint {

// The modules of a QR code in byte mode with error correction M; empty when the text does not
// fit a code.
struct QrMatrix {
    int width = 0;
    std::vector<unsigned char> dark; // width × width, row by row
    bool at(int x, int y) const { return dark[size_t(y * width + x)] != 0; }
};
QrMatrix encodeQr(const QByteArray& bytes);

// The code in a square, four modules of quiet zone on every side included.
void drawQr(QPainter& painter, const QRectF& square, const QrMatrix& code);

// The height a receipt takes, in millimetres.
double receiptHeight(const Receipt& receipt);
// Whether it fits half an A4 page.
bool fitsHalfPage(const Receipt& receipt);

// One receipt with its top left corner at (0, 0) mm of the painter's device page, `top` mm
// down the page.
void paintReceipt(QPainter& painter, const ReceiptSet& set, const Receipt& receipt, double top);

// Every receipt of the book on the device's pages (A4, portrait), made whole a run at a time.
// perPage: 1 or 2.
void paintReceipts(QPagedPaintDevice& device, const ReceiptBook& book, int perPage,
                   Progress* progress = nullptr);

// One PDF file of the whole book, written whole or not at all; the reason when it failed.
QString writePdf(const QString& path, const ReceiptBook& book, int perPage,
                 Progress* progress = nullptr);

// The book as PDF files in the folder (made when missing), one per run of receiptFiles, each
// named by what it holds, drawn on every core; the paths written, or the error of the first file
// that could not be written (the files written stay).
struct WrittenFiles {
    QStringList paths;
    QString error;
};
WrittenFiles writeFiles(const QString& folder, const ReceiptBook& book, const ReceiptSplit& split,
                        int perPage, Progress* progress = nullptr);

} // namespace ReceiptPrint
