#include "print/receiptprint.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QThread>
#include <qrencode.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace ReceiptPrint {

namespace {

constexpr double PageWidth = 210, PageHeight = 297, Margin = 10;
constexpr double Width = PageWidth - 2 * Margin;
constexpr double HalfHeight = PageHeight / 2;
constexpr double QrSide = 38;     // the code with its quiet zone
constexpr double HeadHeight = 50; // title, payee and payer beside the code
constexpr double RowHeight = 4.6; // a line of the table
constexpr double SummaryHeight = 27;

// Millimetres to the device's units, and fonts of true point sizes on it. The fonts a receipt
// uses are made once for all the receipts a painter draws.
class Paper {
public:
    explicit Paper(QPainter& p) : m_p(p) {
        const QPaintDevice* d = p.device();
        m_kx = d->logicalDpiX() / 25.4;
        m_ky = d->logicalDpiY() / 25.4;
    }
    double x(double mm) const { return mm * m_kx; }
    double y(double mm) const { return mm * m_ky; }
    QRectF rect(double left, double top, double width, double height) const {
        return {x(left), y(top), x(width), y(height)};
    }
    void font(double points, bool bold = false) {
        const int key = int(points * 20) * 2 + int(bold);
        auto it = m_faces.find(key);
        if (it == m_faces.end()) {
            QFont f(u"DejaVu Sans"_s);
            f.setPointSizeF(points);
            f.setBold(bold);
            it = m_faces.emplace(key, Face{f, QFontMetricsF(f, m_p.device()), {}}).first;
        }
        if (m_face != &it->second) {
            m_face = &it->second;
            m_p.setFont(m_face->font);
        }
    }
    // Text in a box, elided on the right when it is too long for one line.
    void text(double left, double top, double width, double height, const QString& s,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        const QRectF r = rect(left, top, width, height);
        m_p.drawText(r, int(align),
                     fits(s, r.width()) ? s
                                        : m_face->metrics.elidedText(s, Qt::ElideRight, r.width()));
    }
    // Text wrapped over the box's lines.
    void wrapped(double left, double top, double width, double height, const QString& s) {
        m_p.drawText(rect(left, top, width, height),
                     int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), s);
    }
    void line(double x1, double y1, double x2, double y2) {
        m_p.drawLine(QPointF(x(x1), y(y1)), QPointF(x(x2), y(y2)));
    }
    QPainter& painter() { return m_p; }

private:
    struct Face {
        QFont font;
        QFontMetricsF metrics;
        QHash<char16_t, double> advances; // of the characters met so far
    };
    // Whether the text surely fits the width in the current font: its characters' advances with
    // room for kerning; a text that may not fit is measured whole by elidedText.
    bool fits(const QString& s, double width) {
        if (!m_face)
            return false;
        double sum = 0;
        for (const QChar c : s) {
            if (c.isSurrogate())
                return false;
            auto it = m_face->advances.find(c.unicode());
            if (it == m_face->advances.end())
                it = m_face->advances.insert(c.unicode(), m_face->metrics.horizontalAdvance(c));
            sum += it.value();
        }
        return sum * 1.02 + m_face->metrics.averageCharWidth() / 2 <= width;
    }

    QPainter& m_p;
    double m_kx = 1, m_ky = 1;
    std::map<int, Face> m_faces;
    Face* m_face = nullptr;
};

QString money(const Money& m) {
    return Money::kopecksText(m.kopecks(), true);
}

QString quantity(const Money& m) {
    QString t = m.toText();
    return t.isEmpty() ? u"0"_s : t;
}

struct Column {
    const char16_t* caption;
    double width;
    bool right;
};
// the service's line wide enough for a metered one's source: «Холодное водоснабжение (по
// показаниям)»
const Column Columns[] = {{u"Услуга", 70, false},    {u"Ед.", 10, false},
                          {u"Объем", 15, true},      {u"Тариф, руб.", 21, true},
                          {u"Начислено", 20, true},  {u"Льгота", 15, true},
                          {u"Перерасчет", 20, true}, {u"Итого", 19, true}};

} // namespace

QrMatrix encodeQr(const QByteArray& bytes) {
    QrMatrix m;
    // byte mode for the whole text: the bytes go into the code exactly as given
    QRcode* code = QRcode_encodeData(int(bytes.size()),
                                     reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        return m;
    m.width = code->width;
    m.dark.resize(size_t(code->width) * size_t(code->width));
    for (size_t i = 0; i < m.dark.size(); ++i)
        m.dark[i] = code->data[i] & 1;
    QRcode_free(code);
    return m;
}

void drawQr(QPainter& painter, const QRectF& square, const QrMatrix& code) {
    painter.fillRect(square, Qt::white);
    if (code.width <= 0)
        return;
    // the code as a one-bit picture of Scale × Scale pixels a module, drawn without smoothing: a
    // PDF keeps it as an image mask of a few kilobytes, and a rendering at any resolution (a scan
    // at 150 or 200 dpi, a viewer's zoom) keeps the modules' edges where they are — a picture of a
    // pixel a module, scaled by the viewer, did not
    constexpr int Scale = 8;
    const int pixels = code.width * Scale;
    QImage modules(pixels, pixels, QImage::Format_Mono);
    modules.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    modules.fill(1);
    for (int y = 0; y < code.width; ++y) {
        uchar* line = modules.scanLine(y * Scale); // the leftmost pixel in the highest bit
        for (int x = 0; x < code.width; ++x)
            if (code.at(x, y))
                for (int k = 0; k < Scale; ++k) {
                    const int px = x * Scale + k;
                    line[px >> 3] &= uchar(~(0x80 >> (px & 7)));
                }
        for (int k = 1; k < Scale; ++k)
            std::memcpy(modules.scanLine(y * Scale + k), line, size_t(modules.bytesPerLine()));
    }
    const int side = code.width + 8; // four modules of quiet zone on each side
    const double mx = square.width() / side, my = square.height() / side;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setPen(Qt::black);
    painter.drawImage(
        QRectF(square.left() + 4 * mx, square.top() + 4 * my, code.width * mx, code.width * my),
        modules);
    painter.restore();
}

double receiptHeight(const Receipt& receipt) {
    return HeadHeight + RowHeight * double(receipt.lines.size() + 2) + SummaryHeight;
}

bool fitsHalfPage(const Receipt& receipt) {
    return receiptHeight(receipt) <= HalfHeight - 2 * Margin + 4;
}

namespace {

void paintOne(Paper& p, const ReceiptSet& set, const Receipt& r, double top) {
    QPainter& painter = p.painter();
    const double left = Margin;
    double y = top;
    const Payee::Requisites& payee = set.payee;
    painter.setPen(QPen(Qt::black, p.x(0.2)));

    // title and account
    p.font(10.5, true);
    p.text(left, y, Width - QrSide - 4, 6,
           u"ПЛАТЕЖНЫЙ ДОКУМЕНТ (КВИТАНЦИЯ) за %1 г."_s.arg(monthName(set.period)));
    y += 7;

    // the payee
    const double textWidth = Width - QrSide - 4;
    p.font(8, true);
    p.text(left, y, 25, 4, u"Получатель:"_s);
    p.text(left + 25, y, textWidth - 25, 4, payee.name);
    y += 4;
    p.font(7.5);
    const QString kpp = payee.kpp.isEmpty() ? QString() : u"   КПП "_s + payee.kpp;
    p.text(left, y, textWidth, 3.6, u"ИНН "_s + payee.inn + kpp);
    y += 3.6;
    p.text(left, y, textWidth, 3.6, u"Р/с "_s + payee.account + u" в "_s + payee.bank);
    y += 3.6;
    p.text(left, y, textWidth, 3.6, u"БИК "_s + payee.bik + u"   К/с "_s + payee.correspondent);
    y += 3.6;
    QStringList contact;
    if (!payee.address.isEmpty())
        contact << payee.address;
    if (!payee.phone.isEmpty())
        contact << u"тел. "_s + payee.phone;
    if (!contact.isEmpty()) {
        p.text(left, y, textWidth, 3.6, contact.join(u", "_s));
        y += 3.6;
    }
    y += 2;
    p.line(left, y, left + textWidth, y);
    y += 1.5;

    // the payer
    p.font(8, true);
    p.text(left, y, 25, 4.2, u"Плательщик:"_s);
    p.text(left + 25, y, textWidth - 25, 4.2, r.name);
    y += 4.2;
    p.font(9, true);
    p.text(left, y, textWidth, 4.6, u"Лицевой счет: "_s + r.account);
    y += 4.6;
    p.font(7.5);
    p.wrapped(left, y, textWidth, 7.4, u"Адрес: "_s + r.address);
    y += 7.4;
    p.text(left, y, textWidth, 3.6,
           u"Проживает: %1 чел.    Общая площадь: %2 м²    Жилая площадь: %3 м²"_s.arg(
               QString::number(r.residents), quantity(r.totalArea), quantity(r.livingArea)));

    // the code beside them
    const QRectF square = p.rect(left + Width - QrSide, top, QrSide, QrSide);
    drawQr(painter, square, encodeQr(r.payload.bytes));
    p.font(6.5);
    p.text(left + Width - QrSide, top + QrSide, QrSide, 3.5, u"Оплата по QR-коду"_s,
           Qt::AlignHCenter | Qt::AlignVCenter);

    // the lines of the month
    y = top + HeadHeight - 2;
    p.font(7.5, true);
    double x = left;
    for (const Column& c : Columns) {
        painter.drawRect(p.rect(x, y, c.width, RowHeight));
        p.text(x + 1, y, c.width - 2, RowHeight, QString::fromUtf16(c.caption),
               Qt::AlignHCenter | Qt::AlignVCenter);
        x += c.width;
    }
    y += RowHeight;
    p.font(7.5);
    // the printed figures add up to the amount to pay, kopeck for kopeck
    const PrintedFigures f = r.printed();
    const auto kop = [](qint64 kopecks) { return Money::kopecksText(kopecks, true); };
    const auto row = [&](const QStringList& cells, bool bold) {
        p.font(7.5, bold);
        double cx = left;
        for (int i = 0; i < int(std::size(Columns)); ++i) {
            const Column& c = Columns[i];
            painter.drawRect(p.rect(cx, y, c.width, RowHeight));
            p.text(cx + 1, y, c.width - 2, RowHeight, cells.value(i),
                   (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            cx += c.width;
        }
        y += RowHeight;
    };
    for (size_t i = 0; i < r.lines.size(); ++i) {
        const ReceiptLine& l = r.lines[i];
        const PrintedFigures::Line& k = f.lines[i];
        row({l.source.isEmpty() ? l.service : u"%1 (%2)"_s.arg(l.service, l.source), l.unit,
             quantity(l.quantity), l.hasTariff ? money(l.tariff) : QString(), kop(k.charged),
             kop(k.benefit), kop(k.correction), kop(k.total())},
            false);
    }
    row({u"Всего за месяц"_s,
         {},
         {},
         {},
         kop(f.charged()),
         kop(f.benefit()),
         kop(f.correction()),
         kop(f.month())},
        true);

    // the account of the month
    y += 2;
    p.font(8);
    const double labelWidth = 95, valueWidth = 30;
    const auto summary = [&](const QString& label, const QString& value) {
        p.text(left, y, labelWidth, 4, label);
        p.text(left + labelWidth, y, valueWidth, 4, value, Qt::AlignRight | Qt::AlignVCenter);
        y += 4;
    };
    summary(u"Долг (+) / переплата (−) на начало месяца, руб.:"_s, kop(f.opening));
    summary(u"Начислено за месяц с льготами и перерасчетом, руб.:"_s, kop(f.month()));
    summary(u"Оплачено в месяце, руб.:"_s, kop(f.payments));
    // penalties on a line of their own, never mixed into the month's charges
    const bool penalties = !r.accrued.isZero() || !r.penalty.isZero();
    if (penalties)
        summary(u"Пени за просрочку оплаты (ч. 14 ст. 155 ЖК РФ), руб.:"_s,
                kop(r.penalty.kopecks()));
    y += 1;
    p.font(10, true);
    p.text(left, y, labelWidth, 6, u"ИТОГО К ОПЛАТЕ, руб.:"_s);
    p.text(left + labelWidth, y, valueWidth, 6, Money::kopecksText(r.toPayKopecks(), true),
           Qt::AlignRight | Qt::AlignVCenter);
    // an overpayment: what the penalties left of it is counted next month
    const qint64 advance = penalties ? -r.main().kopecks() : -f.due();
    QString note;
    if (advance > 0)
        note = u"переплата %1 руб. учтется в следующем месяце"_s.arg(kop(advance));
    else if (penalties && !r.penaltyInCode && r.penalty.kopecks() > 0)
        note = u"пени %1 руб. в сумму не включены"_s.arg(kop(r.penalty.kopecks()));
    if (!note.isEmpty()) {
        // on two lines beside the total when one is too short for it
        p.font(7.5);
        p.wrapped(left + labelWidth + valueWidth + 4, y - 1, Width - labelWidth - valueWidth - 4, 8,
                  note);
    }
}

} // namespace

void paintReceipt(QPainter& painter, const ReceiptSet& set, const Receipt& receipt, double top) {
    Paper p(painter);
    paintOne(p, set, receipt, top);
}

namespace {

// The receipts made whole at a time while a book is drawn.
constexpr size_t Run = 256;

void paintRange(QPagedPaintDevice& device, const ReceiptBook& book, size_t first, size_t count,
                int perPage, Progress* progress) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter(&device);
    Paper p(painter);
    bool pageUsed = false; // something is on the current page
    bool topHalfOnly = false;
    size_t done = 0;
    for (size_t from = first; from < first + count; from += Run) {
        const ReceiptSet set = book.part(from, std::min(Run, first + count - from));
        for (const Receipt& r : set.receipts) {
            const bool half = perPage == 2 && fitsHalfPage(r);
            if (half && topHalfOnly) {
                // the lower half of the page, below the cut line
                painter.save();
                painter.setPen(QPen(Qt::black, p.x(0.2), Qt::DashLine));
                p.line(0, HalfHeight, PageWidth, HalfHeight);
                painter.restore();
                p.font(6);
                p.text(Margin, HalfHeight - 3.2, 40, 3, u"✂ линия отреза"_s);
                paintOne(p, set, r, HalfHeight + Margin);
                topHalfOnly = false;
            } else {
                if (pageUsed)
                    device.newPage();
                paintOne(p, set, r, Margin);
                pageUsed = true;
                topHalfOnly = half;
            }
            if (progress)
                progress->setValue(int(++done), int(count));
        }
    }
}

QString writeRange(const QString& path, const ReceiptBook& book, size_t first, size_t count,
                   int perPage, Progress* progress) {
#ifdef __GLIBC__
    // The PDF engine takes and frees a compressor's quarter of a megabyte for every page; the
    // allocator keeps freed memory at hand instead of giving it back to the system each time
    static std::once_flag keepFreed;
    std::call_once(keepFreed, [] { mallopt(M_TRIM_THRESHOLD, 32 << 20); });
#endif
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return u"Не удалось создать файл %1: %2"_s.arg(QFileInfo(path).absoluteFilePath(),
                                                       file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setTitle(u"Квитанции за %1"_s.arg(book.period));
        writer.setCreator(u"Тервала"_s);
        paintRange(writer, book, first, count, perPage, progress);
    }
    if (!file.commit())
        return u"Не удалось записать файл %1: %2"_s.arg(QFileInfo(path).absoluteFilePath(),
                                                        file.errorString());
    return {};
}

} // namespace

void paintReceipts(QPagedPaintDevice& device, const ReceiptBook& book, int perPage,
                   Progress* progress) {
    paintRange(device, book, 0, book.size(), perPage, progress);
}

QString writePdf(const QString& path, const ReceiptBook& book, int perPage, Progress* progress) {
    return writeRange(path, book, 0, book.size(), perPage, progress);
}

WrittenFiles writeFiles(const QString& folder, const ReceiptBook& book, const ReceiptSplit& split,
                        int perPage, Progress* progress) {
    WrittenFiles out;
    if (!QDir().mkpath(folder)) {
        out.error = u"Не удалось создать папку %1."_s.arg(QDir::toNativeSeparators(folder));
        return out;
    }
    const std::vector<ReceiptFile> files = receiptFiles(book, split);
    // the files are drawn on every core, each by one worker from start to end
    std::vector<QString> errors(files.size());
    std::atomic<size_t> nextFile{0}, written{0};
    const auto said = [&] {
        if (!progress)
            return;
        progress->setText(u"Записано файлов: %1 из %2"_s.arg(written.load()).arg(files.size()));
        progress->setValue(int(written.load()), int(files.size()));
        progress->processEvents();
    };
    // a worker takes the next file until none is left; this thread tells the progress after each
    const auto work = [&](bool tells) {
        for (size_t k = nextFile++; k < files.size(); k = nextFile++) {
            const ReceiptFile& f = files[k];
            errors[k] = writeRange(QDir(folder).filePath(f.name + u".pdf"_s), book, f.first,
                                   f.count, perPage, nullptr);
            ++written;
            if (tells)
                said();
        }
    };
    const int cores = std::max(1, std::min(QThread::idealThreadCount(), int(files.size())));
    std::vector<std::thread> workers;
    for (int w = 1; w < cores; ++w)
        workers.emplace_back(work, false);
    work(true);
    while (written < files.size()) {
        said();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& t : workers)
        t.join();
    for (size_t k = 0; k < files.size(); ++k) {
        if (!errors[k].isEmpty()) {
            out.error = errors[k];
            return out;
        }
        out.paths << QDir(folder).filePath(files[k].name + u".pdf"_s);
    }
    return out;
}

} // namespace ReceiptPrint
