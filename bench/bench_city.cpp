// A city's month through the program's own routines: an office of 1,000,000 subscribers (by
// default) with six months of history, the month's charge, a bank registry paying for everybody,
// the recalculation, the month transition, the charge register of the month closed, the debtor
// list exported to a workbook, and the receipts of the closed month in a file per street. Each
// step's time and the process's peak memory so far are printed (goals: the whole month under 30
// minutes on this machine, under 2 GB at any moment).
//   bench_city [SUBSCRIBERS]
#include "benchoffice.h"
#include "documents/registry.h"
#include "period/balance.h"
#include "period/transition.h"
#include "print/receiptprint.h"
#include "reports/debtors.h"
#include "reports/listexport.h"
#include "reports/registers.h"
#include "reports/workbook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStringEncoder>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

const Period Current(3, 2024);

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024;
}

QElapsedTimer clock_;
double total = 0;

void step(const char* name) {
    const double s = double(clock_.nsecsElapsed()) / 1e9;
    total += s;
    std::printf("  %-34s %8.1f s   peak %7.0f MB\n", name, s, peakMb());
    std::fflush(stdout);
    clock_.restart();
}

// A registry in the shipped layout paying a kopeck-exact amount for every subscriber.
QString writeRegistry(Connection& db, const QString& folder) {
    const ResultSet accounts = db.query(u"select LS from Client"_s);
    const QString path = QDir(folder).filePath(u"city.txt"_s);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    auto encoder = QStringEncoder("windows-1251");
    qint64 sum = 0;
    for (int i = 0; i < accounts.rowCount; ++i) {
        const qint64 kopecks = 5000 + (qint64(i) * 7919) % 300000;
        sum += kopecks;
        f.write(encoder.encode(
            u"20-03-2024;10-15-00;8630;0101;7;%1;%2;Плательщик;Город;0324;%3;%3;0,00\r\n"_s.arg(
                QString::number(i + 1), accounts.at(i, 0).toText(), Money::kopecksText(kopecks))));
    }
    f.write(encoder.encode(u"=%1;%2;%2;0,00;321;20-03-2024\r\n"_s.arg(accounts.rowCount)
                               .arg(Money::kopecksText(sum))));
    return path;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int subscribers = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    QTemporaryDir dir;
    std::printf("a city of %d subscribers through the month of %s\n", subscribers,
                qPrintable(Current.toText()));
    clock_.start();
    const QString office = Bench::makeOffice(dir, subscribers, Current);
    Bench::addHistory(office, 6, Current);
    step("demo office, six months");

    AppContext app;
    app.connection = Connection::openSqlite(office);
    app.state.DatabasePath = office;
    loadProgramState(app);
    Workbook::writePlainPatterns(dir.path()); // the export's patterns beside the office
    app.CurrentUserId = 1;
    Bench::setPayee(app);
    clock_.restart();

    if (!Bench::chargeMonth(app, Current))
        return 1;
    step("the month's charge");

    const QString registry = writeRegistry(app.db(), dir.path());
    clock_.restart();
    const Registry::Report imported =
        Registry::importFile(app, registry, Registry::findFormat(u"sber"_s, dir.path()));
    step(qPrintable(u"registry of %1 lines"_s.arg(imported.lines)));

    Pereschet(app);
    step("recalculation");
    monthTransition(app);
    step("month transition");

    {
        ReportTable table;
        fillChargeRegister(app, table, {Current.toText(), ChargeLayout::Subscriber, {}});
    }
    step("charge register by subscriber");

    {
        ExportContext context;
        context.kind = ExportContext::Debtors;
        const ResultSet rows = debtorListRows(app, {u"0"_s, {}});
        exportList(app, rows, context, dir.filePath(u"debtors.xlsx"_s));
    }
    step("debtor list exported");

    {
        const ReceiptBook set = buildReceipts(app, Current.toText(), {});
        const ReceiptPrint::WrittenFiles w = ReceiptPrint::writeFiles(
            dir.filePath(u"receipts"_s), set, {ReceiptSplit::Street, 0}, 2);
        if (!w.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(w.error));
            return 1;
        }
        std::printf("  (%zu receipts in %lld files)\n", set.size(), qlonglong(w.paths.size()));
    }
    step("receipts by street");
    std::printf("the month: %.1f minutes (goal: under 30), peak %.0f MB (goal: under 2048)\n",
                total / 60, peakMb());
    return 0;
}
