#pragma once

// What the benchmarks share: a demo office made by the program's own code, and medians.
#include "app/demogenerator.h"
#include "app/startup.h"
#include "db/schema.h"
#include "db/transaction.h"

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

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace Bench
