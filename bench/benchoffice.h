#pragma once

// What the benchmarks share: a demo office made by the program's own code, and medians.
#include "admin/settings.h"
#include "context/startup.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "demo/demogenerator.h"
#include "documents/charge.h"
#include "documents/selection.h"

#include <QTemporaryDir>
#include <sqlite3.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace Bench {

// Answers yes, shows nothing but errors.
class QuietPrompter : public Prompter {
public:
    bool ask(const QString&, const QString&) override { return true; }
    void notify(const QString&) override {}
    void error(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

// office.db in the folder: the seed of the period, its service tables and a demo register of
// the given size (no history), with the planner's statistics.
inline QString makeOffice(QTemporaryDir& dir, int subscribers, Period period = Period(3, 2024)) {
    const QString path = dir.filePath(QStringLiteral("office.db"));
    AppContext app;
    app.connection = Connection::openSqlite(path, Connection::OpenMode::Create);
    {
        Transaction tx(app.db());
        Schema::createFixedTables(app.db());
        Schema::seed(app.db(), {period, QStringLiteral("secret")});
        tx.commit();
    }
    loadProgramState(app);
    QuietPrompter p;
    Sozdanie(app, p);
    DemoOptions options;
    options.subscribers = subscribers;
    options.meters = false; // every service by its residents or areas, as the baselines charge
    generateDemo(app, options);
    app.db().updateStatistics();
    return path;
}

inline void exec(sqlite3* db, const QString& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n  %s\n", error, qPrintable(sql));
        std::exit(1);
    }
}

// Months of history before the current period written straight into the office file's tables:
// charges of every subscriber, payments of nine in ten, corrections of one in fifty, in services
// 1–3, and one zero opening balance per subscriber, as a recalculation leaves them.
inline void addHistory(const QString& path, int months, Period current) {
    const int Months = months;
    const int Services[] = {1, 2, 3};
    Period start = current;
    for (int m = 0; m < Months; ++m)
        start = start.prev();
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    exec(db, QStringLiteral("BEGIN"));
    Period p = start;
    for (int m = 0; m < Months; ++m, p = p.next()) {
        for (int n : Services) {
            exec(db, QStringLiteral("INSERT INTO Nachisl%1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, "
                                    "ITOG, USR) SELECT IDC + %2, %3, IDC, '%4', (IDC % 97) * 1.5, "
                                    "0, (IDC % 97) * 1.5, 1 FROM Client")
                         .arg(n)
                         .arg(m * 1000000)
                         .arg(m + 1)
                         .arg(p.toText()));
            exec(db, QStringLiteral("INSERT INTO Oplata%1 (IDO, DOK, STROKA, CLIENT, SPOSOB, "
                                    "OPLATA, DATA, PERIOD, KVITANS, USR) SELECT IDC + %2, %3, 1, "
                                    "IDC, 1, (IDC % 89) * 1.25, '%5-15', '%4', '', 1 FROM Client "
                                    "WHERE IDC % 10 <> 3")
                         .arg(n)
                         .arg(m * 1000000)
                         .arg(1000 + m)
                         .arg(p.toText())
                         .arg(QStringLiteral("%1-%2").arg(p.year()).arg(p.month(), 2, 10,
                                                                        QLatin1Char('0'))));
            exec(db, QStringLiteral("INSERT INTO Korrekt%1 (IDK, DOK, CLIENT, PERIOD, KORR, "
                                    "SPOSOB, VELICH, USR) SELECT IDC + %2, %3, IDC, '%4', -2.5, 2, "
                                    "-2.5, 1 FROM Client WHERE IDC % 50 = 7")
                         .arg(n)
                         .arg(m * 1000000)
                         .arg(2000 + m)
                         .arg(p.toText()));
        }
        exec(db,
             QStringLiteral("INSERT INTO Dokum (IDDOK, IDPR, TIPDOK, NOMDOK, NOMPR, DATADOK, "
                            "SUMMA, OSNOV, USR) VALUES (%1, '01', '1', %1, '', '%2-03', 0, '', "
                            "1), (%3, '01', '3', %3, '', '%2-15', 0, '', 1)")
                 .arg(m + 1)
                 .arg(QStringLiteral("%1-%2").arg(p.year()).arg(p.month(), 2, 10, QLatin1Char('0')))
                 .arg(1000 + m));
    }
    // one opening balance per subscriber, as a recalculation leaves them
    for (int n : Services) {
        exec(db, QStringLiteral("DELETE FROM Dolg%1").arg(n));
        exec(db,
             QStringLiteral("INSERT INTO Dolg%1 (CLIENT, SUMMA) SELECT IDC, 0 FROM Client").arg(n));
    }
    exec(db, QStringLiteral("COMMIT"));
    exec(db, QStringLiteral("ANALYZE"));
    sqlite3_close(db);
}

// The payee's requisites the receipts need, set as the settings window sets them.
inline void setPayee(AppContext& app) {
    const std::pair<const char16_t*, const char16_t*> requisites[] = {
        {u"Организация", u"МУП «Водоканал»"},
        {u"ИНН", u"7830002293"},
        {u"БИК", u"044525225"},
        {u"Банк", u"ПАО СБЕРБАНК"},
        {u"Расчетный счет", u"40702810200000000001"},
        {u"Корр. счет", u"30101810400000000225"}};
    for (const auto& [name, value] : requisites)
        Settings::setRequisite(app, QString::fromUtf16(name), QString::fromUtf16(value));
}

// The month's charge of every subscriber in every shown service, by the program's routine;
// false (the refusal printed) when it was refused.
inline bool chargeMonth(AppContext& app, Period month) {
    ChargeInput input;
    input.header.number = QStringLiteral("1");
    input.header.date = month.day(3);
    for (const TVidUslugi& s : app.state.ShownServices)
        input.services.push_back(s.IDUSL);
    input.rows =
        documentRows(app.db().query(buildSelection({}, false, app.state.ShownServices).ListSql));
    if (const SaveResult r = charge(app, input); !r.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(r.refusal));
        return false;
    }
    return true;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace Bench
