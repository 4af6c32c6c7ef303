/*
 * Takes the program from its settings file to an open database with its state loaded. runStartup
 * settles the path and opens the connection, loadProgramState fills ProgramState through it, and
 * Sozdanie then creates missing per-service tables and indexes. That order is needed because
 * Sozdanie walks the ShownServices that loadProgramState collects. Errors in the settings, the
 * opening or the first read of Service give Failed; errors met in Sozdanie are shown but do not
 * change the outcome.
 */
#include "context/startup.h"

#include "context/config.h"
#include "db/dberror.h"
#include "db/jetfile.h"
#include "db/query.h"
#include "db/schema.h"

#include <QDir>
#include <QFileInfo>

void loadProgramState(AppContext& app) {
    ProgramState& s = app.state;
    Query q(app.db());
    q.open(QStringLiteral("select * from Service"));
    q.last();
    const QString recorded = q.text(QStringLiteral("PERIOD"));
    s.CurrentPeriod = Period::parse(recorded);
    // Set directly and not through readPeriod, which leaves an empty panel text empty. The panel
    // shows the text as recorded, even when it does not parse as a period.
    s.PeriodPanelText = ProgramState::periodPanel(recorded);

    // services: an error ends the walk silently, what was read stays
    s.ShownServices.clear();
    try {
        Query u(app.db());
        u.open(QStringLiteral("select * from Uslugi ORDER BY IDUSL"));
        for (u.first(); !u.eof(); u.next()) {
            if (!u.truth(QStringLiteral("OTOBR")))
                continue;
            // All four columns are read before the append, so an error in one of them adds no
            // half-filled service.
            s.ShownServices.push_back(
                {int(u.integer(QStringLiteral("IDUSL"))), u.text(QStringLiteral("NAME")),
                 u.text(QStringLiteral("KRATKO")), u.text(QStringLiteral("OSNOVA"))});
        }
    } catch (const DbError&) {
    }

    // the database name and prefixes: errors are discarded silently
    try {
        Query sv(app.db());
        sv.open(QStringLiteral("select * from Service"));
        sv.last();
        // NAIMEN of Service is a number that picks the Naimenovanie row by NOM; NAIMEN of that row
        // is the caption text. If a read fails before the title is assigned, ProgramTitle keeps
        // the one from the settings file.
        const qint64 nom = sv.integer(QStringLiteral("NAIMEN"));
        s.ColourExcluded = int(sv.integer(QStringLiteral("OKR")));
        Query n(app.db());
        n.open(QStringLiteral("select * from Naimenovanie where NOM=") + QString::number(nom));
        n.last();
        s.ProgramTitle = QStringLiteral("Тервала  - ") + n.text(QStringLiteral("NAIMEN"));
        s.DocIdPrefix = n.text(QStringLiteral("SL_PREFIKS"));
        s.DocNumberPrefix = n.text(QStringLiteral("PREFIKS"));
    } catch (const DbError&) {
    }
}

StartupOutcome runStartup(AppContext& app, const StartupEnvironment& env, Prompter& prompter,
                          Progress* progress) {
    ProgramState& s = app.state;
    try {
        if (const auto config = ConfigIni::read(env.configPath)) {
            s.DatabasePath = config->databasePath;
            s.ProgramTitle = config->title;
            s.ChargeBenefits = config->chargeBenefits();
        } else {
            // With no settings file the default is Data.mdb in the executable's folder. The path
            // is written out at once as a single line, so the next start reads it back with an
            // empty title and benefits off.
            s.DatabasePath = QDir::toNativeSeparators(QDir(env.executableDir).absolutePath()) +
                             QDir::separator() + QStringLiteral("Data.mdb");
            ConfigIni::write(env.configPath, {s.DatabasePath});
        }
    } catch (const ConfigError& e) {
        prompter.error(e.message);
        return StartupOutcome::Failed;
    }

    // Stays NoDatabase unless the connection below succeeds. The Jet test has to come before that
    // branch, since a Jet file would pass its isFile test too.
    StartupOutcome outcome = StartupOutcome::NoDatabase;
    // the office's database of the old program: the windows offer to move it
    if (!Connection::isServer(s.DatabasePath) && QFileInfo(s.DatabasePath).isFile() &&
        JetFile::looksLikeJet(s.DatabasePath))
        return StartupOutcome::OldJetFile;
    // the first line names a file, or a server (postgresql://…) that larger offices share
    if (Connection::isServer(s.DatabasePath) || QFileInfo(s.DatabasePath).isFile()) {
        try {
            // The connection is stored first because loadProgramState reaches the database through
            // app.db().
            app.connection = Connection::open(s.DatabasePath);
            loadProgramState(app);
        } catch (const DbError& e) {
            prompter.error(e.message());
            return StartupOutcome::Failed;
        }
        outcome = StartupOutcome::Ready;
    }

    s.NoticePrintDate = QDate::currentDate();
    s.ConfirmClose = true;
    // Also called when nothing was opened; it then only lets pending events run and returns.
    Sozdanie(app, prompter, progress);
    return outcome;
}

namespace {

// The tables every service has, each named by its prefix and the service's IDUSL; the probe's
// last word is the table.
struct Table {
    // Ends in the bare table prefix because the service's number is appended directly: for service
    // 3 the first probe becomes "SELECT IDR FROM Nachisl3".
    const char* probe;
    const char* create;
    const char* createTail;
};
// Sozdanie and createServiceTables both walk this array, so an entry added here reaches new
// services and, at the next start, the shown ones.
const Table ServiceTables[] = {
    {"SELECT IDR FROM Nachisl",
     " (IDR long, DOK long, CLIENT long, PERIOD String(10), NACH float, LGOT float,",
     " ITOG float, USR long)"},
    {"SELECT IDO FROM Oplata",
     " (IDO long, DOK long, STROKA long, CLIENT long, SPOSOB long, OPLATA float, DATA date, "
     "PERIOD String(10),",
     " KVITANS String(10), USR long)"},
    {"SELECT IDK FROM Korrekt",
     " (IDK long, DOK long, CLIENT long, PERIOD String(10), KORR float, NACH date, KON date,",
     " SPOSOB long, VELICH float, USR long)"},
    {"SELECT CLIENT FROM Dolg", " (CLIENT long, SUMMA float)", ""},
    {"SELECT CLIENT FROM Tarif", " (CLIENT long, TARIF float)", ""},
};

// The statement that makes the service's table; the table name is the probe's last word.
QString createStatement(const Table& t, int serviceId) {
    // section with -1 takes the probe's last word: the Dolg entry and service 7 give "CREATE TABLE
    // Dolg7 (CLIENT long, SUMMA float)".
    return QStringLiteral("CREATE TABLE ") + QString::fromUtf8(t.probe).section(u' ', -1) +
           QString::number(serviceId) + QString::fromUtf8(t.create) +
           QString::fromUtf8(t.createTail);
}

} // namespace

// Nothing is probed here, so the tables must not exist yet; the first statement that fails throws
// and the rest are not run.
void createServiceTables(Connection& db, int serviceId) {
    for (const Table& t : ServiceTables)
        db.execute(createStatement(t, serviceId));
}

void Sozdanie(AppContext& app, Prompter& prompter, Progress* progress) {
    if (progress)
        progress->processEvents();
    if (!app.connected())
        return;
    for (const TVidUslugi& service : app.state.ShownServices) {
        const QString n = QString::number(service.IDUSL);
        for (const Table& t : ServiceTables) {
            // Any DbError from the probe is taken to mean the table is missing. Creation stands
            // outside this try so that its own error is shown instead of swallowed.
            try {
                app.db().execute(QString::fromUtf8(t.probe) + n);
                continue;
            } catch (const DbError&) {
            }
            try {
                app.db().execute(createStatement(t, service.IDUSL));
            } catch (const DbError& e) {
                prompter.error(e.message());
                // Leaves the whole routine, so later services and the indexes are skipped too.
                return;
            }
        }
    }
    // Indexes come last because the tables they are built on must exist by then.
    try {
        std::vector<int> ids;
        for (const TVidUslugi& s : app.state.ShownServices)
            ids.push_back(s.IDUSL);
        Schema::ensureIndexes(app.db(), ids);
    } catch (const DbError& e) {
        prompter.error(e.message());
    }
}
