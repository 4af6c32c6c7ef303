// A city's month through the program's own routines: an office of 1,000,000 subscribers (by
// default) with six months of history, the month's charge, a bank registry paying for everybody,
// the recalculation, the month transition with the penalties' accrual, the charge register of the
// month closed, the debtor list exported to a workbook, and the receipts of the closed month in a
// file per street. Each step's time and the process's peak memory so far are printed (goals: the
// whole month under 30 minutes on this machine, under 2 GB at any moment; on a server under 60
// minutes). With a server's URI (its maintenance database) the same month runs on a copy of the
// office in a fresh database of the server too, each step beside the file's (goal: at most 2×).
//   bench_city [SUBSCRIBERS] [URI]
#include "benchoffice.h"
#include "benchserver.h"
#include "penalties/penaltyaccrual.h"
#include "penalties/penaltyrules.h"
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

// The seconds of each step of one month, in order.
struct Month {
    std::vector<std::pair<QString, double>> steps;
    double total() const {
        double t = 0;
        for (const auto& s : steps)
            t += s.second;
        return t;
    }
};

// A step done: its time printed (beside the file's same step when given) with the peak memory.
void step(Month& month, const QString& name, const Month* file = nullptr) {
    const double s = double(clock_.nsecsElapsed()) / 1e9;
    const size_t k = month.steps.size();
    month.steps.emplace_back(name, s);
    if (file && k < file->steps.size() && file->steps[k].second > 0)
        std::printf("  %-34s %8.1f s   %5.2f× the file   peak %7.0f MB\n", qPrintable(name), s,
                    s / file->steps[k].second, peakMb());
    else
        std::printf("  %-34s %8.1f s   peak %7.0f MB\n", qPrintable(name), s, peakMb());
    std::fflush(stdout);
    clock_.restart();
}

// A registry in the shipped layout paying a kopeck-exact amount for every subscriber.
QString writeRegistry(Connection& db, const QString& folder) {
    const ResultSet accounts = db.query(u"select LS from Client order by IDC"_s);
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

// The month on the office at target (a file or a server's database); false when a step failed.
bool runMonth(const QString& target, const QString& folder, Month& month,
              const Month* file = nullptr) {
    AppContext app;
    app.connection = Connection::open(target);
    app.state.DatabasePath = target;
    loadProgramState(app);
    app.CurrentUserId = 1;
    Bench::setPayee(app);
    Settings::setRequisite(app, PenaltyRules::ChargeRequisite, u"да"_s);
    const QString registry = writeRegistry(app.db(), folder);
    clock_.restart();

    if (!Bench::chargeMonth(app, Current))
        return false;
    step(month, u"the month's charge"_s, file);

    const Registry::Report imported =
        Registry::importFile(app, registry, Registry::findFormat(u"sber"_s, folder));
    step(month, u"registry of %1 lines"_s.arg(imported.lines), file);

    Pereschet(app);
    step(month, u"recalculation"_s, file);
    PenaltyAccrual::closeMonth(app);
    step(month, u"month transition, penalties"_s, file);

    {
        ReportTable table;
        fillChargeRegister(app, table, {Current.toText(), ChargeLayout::Subscriber, {}});
    }
    step(month, u"charge register by subscriber"_s, file);

    {
        ExportContext context;
        context.kind = ExportContext::Debtors;
        const ResultSet rows = debtorListRows(app, {u"0"_s, {}});
        exportList(app, rows, context, QDir(folder).filePath(u"debtors.xlsx"_s));
    }
    step(month, u"debtor list exported"_s, file);

    {
        const ReceiptBook set = buildReceipts(app, Current.toText(), {});
        const ReceiptPrint::WrittenFiles w = ReceiptPrint::writeFiles(
            QDir(folder).filePath(u"receipts"_s), set, {ReceiptSplit::Street, 0}, 2);
        if (!w.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(w.error));
            return false;
        }
        std::printf("  (%zu receipts in %lld files)\n", set.size(), qlonglong(w.paths.size()));
    }
    step(month, u"receipts by street"_s, file);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int subscribers = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    const QString server = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir dir;
    std::printf("a city of %d subscribers through the month of %s\n", subscribers,
                qPrintable(Current.toText()));
    clock_.start();
    const QString office = Bench::makeOffice(dir, subscribers, Current);
    Bench::addHistory(office, 6, Current);
    std::printf("  %-34s %8.1f s\n", "demo office, six months",
                double(clock_.nsecsElapsed()) / 1e9);
    Workbook::writePlainPatterns(dir.path()); // the export's patterns beside the office
    QString copy; // the office as it was, for the server
    if (!server.isEmpty()) {
        copy = dir.filePath(u"before.db"_s);
        QFile::copy(office, copy);
    }

    Month file;
    if (!runMonth(office, dir.path(), file))
        return 1;
    std::printf("the month on the file: %.1f minutes (goal: under 30), peak %.0f MB (goal: under "
                "2048)\n",
                file.total() / 60, peakMb());
    if (server.isEmpty())
        return 0;

    double copied = 0;
    const QString uri = Bench::serverCopy(server, copy, u"bench_city"_s, &copied);
    std::printf("the office copied to the server in %.1f s; the same month there:\n",
                copied / 1000);
    Month onServer;
    QDir::setCurrent(dir.path()); // a server's office folder is the working folder
    const bool done = runMonth(uri, dir.path(), onServer, &file);
    if (!qEnvironmentVariableIsSet("BENCH_KEEP")) // left on the server to be looked at
        Bench::onServer(server, u"DROP DATABASE IF EXISTS bench_city"_s);
    if (!done)
        return 1;
    std::printf("the month on the server: %.1f minutes, %.2f× the file's (goal: every step at most "
                "2×; the month under 60 minutes), peak %.0f MB (goal: under 2048)\n",
                onServer.total() / 60, onServer.total() / file.total(), peakMb());
    return 0;
}
