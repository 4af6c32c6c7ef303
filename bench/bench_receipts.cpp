// The month's receipts of an office: 10,000 subscribers (by default) charged for the month with
// six months of history, their receipts computed by the program (buildReceipts) and drawn into
// PDF, once into one file on one core and once into files of 1,000 receipts on every core.
// Prints receipts per second and bytes of PDF per receipt (goals: 300,000 receipts in under ten
// minutes on this machine, at most 10 KB a receipt).
#include "benchoffice.h"
#include "print/receiptprint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const Period Current(3, 2024);

qint64 folderBytes(const QString& folder) {
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        bytes += f.size();
    return bytes;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int subscribers = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    std::printf("making an office of %d subscribers with 6 months, the month charged…\n",
                subscribers);
    const QString office = Bench::makeOffice(dir, subscribers, Current);
    Bench::addHistory(office, 6, Current);
    AppContext app;
    app.connection = Connection::openSqlite(office);
    loadProgramState(app);
    app.CurrentUserId = 1;
    Bench::setPayee(app);
    if (!Bench::chargeMonth(app, Current))
        return 1;

    QElapsedTimer t;
    t.start();
    const ReceiptBook set = buildReceipts(app, Current.toText(), {});
    const double built = double(t.nsecsElapsed()) / 1e6;
    const double n = double(set.size());
    std::printf("%zu receipts of %s\n", set.size(), qPrintable(Current.toText()));
    std::printf("  computed             : %9.1f ms, %8.0f receipts a second\n", built,
                n / built * 1000);

    t.restart();
    const QString one = dir.filePath(u"all.pdf"_s);
    if (const QString e = ReceiptPrint::writePdf(one, set, 2); !e.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(e));
        return 1;
    }
    const double single = double(t.nsecsElapsed()) / 1e6;
    std::printf("  one file, one core   : %9.1f ms, %8.0f receipts a second, %6.0f bytes a "
                "receipt\n",
                single, n / single * 1000, double(QFileInfo(one).size()) / n);

    t.restart();
    const QString folder = dir.filePath(u"split"_s);
    const ReceiptPrint::WrittenFiles w =
        ReceiptPrint::writeFiles(folder, set, {ReceiptSplit::Count, 1000}, 2);
    if (!w.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(w.error));
        return 1;
    }
    const double split = double(t.nsecsElapsed()) / 1e6;
    std::printf("  files of 1000, %d cores: %9.1f ms, %8.0f receipts a second, %6.0f bytes a "
                "receipt\n",
                QThread::idealThreadCount(), split, n / split * 1000,
                double(folderBytes(folder)) / n);
    std::printf("  300,000 receipts at this pace: %.1f minutes (goal: under 10)\n",
                300000.0 / (n / (built + split) * 1000) / 60);
    return 0;
}
