/*
 * Moves the administrator's settings between the database, the program state and Config.ini. load
 * gathers what the settings window shows, and save takes the operator's choice back through
 * checks, then Service, then the file. The requisites follow the same pattern: requisites offers
 * names the table lacks as empty entries, and setRequisite turns such an entry into a row once it
 * is given a value. Refusals reach the caller in two ways: save returns them as text, setRequisite
 * throws them as DbError.
 */
#include "admin/settings.h"
#include "subscribers/meters.h"

#include "admin/databasefile.h"
#include "common/cp1251.h"
#include "context/config.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/sqltext.h"
#include "db/transaction.h"
#include "documents/payment.h"
#include "penalties/penaltyrules.h"
#include "reports/payee.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace Settings {

// The switches and the path come from the running state; the database names and the current number
// are read from the tables.
Snapshot load(AppContext& app) {
    Snapshot s;
    s.databasePath = app.state.DatabasePath;
    s.colourExcluded = app.state.ColourExcluded == 1;
    s.chargeBenefits = app.state.ChargeBenefits;
    Query service(app.db());
    service.open(u"select * from Service"_s);
    // Service has a row per period, and the number is taken from the last row of the result.
    service.last();
    const qint64 current = service.integer(u"NAIMEN"_s);
    const ResultSet names = app.db().query(u"select NOM, NAIMEN from Naimenovanie"_s);
    // The first match wins if two names share a NOM; with no match selectedName keeps its default
    // 0.
    bool found = false;
    for (int r = 0; r < names.rowCount; ++r) {
        s.names.push_back({names.at(r, 0).toInteger(), names.at(r, 1).toText()});
        if (!found && s.names.back().nom == current) {
            s.selectedName = r;
            found = true;
        }
    }
    return s;
}

QString save(AppContext& app, const Choice& choice, const QString& configPath) {
    const QString path = choice.databasePath.trimmed();
    // A path that still means the open file skips the file check, so saving just the switches does
    // not depend on it.
    if (!DatabaseFile::sameFile(path, app.state.DatabasePath)) {
        if (const QString p = DatabaseFile::problem(path); !p.isEmpty())
            return p + u" Файл базы данных в настройках не изменен."_s;
    }
    // Config.ini is kept in cp1251, so the path is tested character by character: one with no code
    // there, such as λ, does not survive the round trip and is named in the refusal.
    for (const QChar c : path)
        if (Cp1251::decode(Cp1251::encode(QString(c))) != QString(c))
            return u"Путь к базе данных содержит знак «%1», который нельзя записать в "
                   u"Config.ini. Переместите базу в папку с другим именем."_s.arg(c);

    // Both refusals lie above this line, so a refused choice leaves state, Service and file as
    // they were. The statement below reads the switch back from the state as 1 or 0.
    app.state.ColourExcluded = choice.colourExcluded ? 1 : 0;
    {
        // The update and its journal line are committed together, and the block closes the
        // transaction before the file is touched.
        Transaction t(app.db());
        const QString update = u"update Service set NAIMEN=%1, OKR=%2 where PERIOD=%3"_s.arg(
            QString::number(choice.nom), QString::number(app.state.ColourExcluded),
            SqlText::quoted(app.state.periodText()));
        app.db().execute(update);
        app.journal().HistZap(u"Service"_s, update, 0, 0);
        t.commit();
    }
    app.state.ChargeBenefits = choice.chargeBenefits;
    try {
        ConfigIni::write(configPath, {path, QString(), choice.chargeBenefits ? u"1"_s : QString()});
    } catch (const ConfigError& e) {
        // Service is already committed here: the caller gets the reason as text, while the new
        // number and both switches stay in force.
        return e.message;
    }
    return {};
}

std::vector<QStringList> services(Connection& db) {
    std::vector<QStringList> out;
    ResultSet rows;
    try {
        rows = db.query(u"select * from Uslugi ORDER BY IDUSL"_s);
    } catch (const DbError&) {
        return out;
    }
    // The query asks for every column, so a table without one of these four still lists; its place
    // is filled with empty text and the positions stay fixed.
    const int columns[] = {rows.columnIndex(u"OTOBR"), rows.columnIndex(u"NAME"),
                           rows.columnIndex(u"KRATKO"), rows.columnIndex(u"OSNOVA")};
    for (int r = 0; r < rows.rowCount; ++r) {
        QStringList texts;
        for (int c : columns)
            texts << (c >= 0 ? rows.at(r, c).toText() : QString());
        out.push_back(texts);
    }
    return out;
}

std::vector<Requisite> requisites(Connection& db) {
    const ResultSet r = db.query(u"select Rekvizit, Soderzhanie from Rekvizity"_s);
    std::vector<Requisite> out;
    QSet<QString> names;
    for (int i = 0; i < r.rowCount; ++i) {
        out.push_back({r.at(i, 0).toText(), r.at(i, 1).toText()});
        // Names are compared trimmed, so a stored name with stray spaces still counts as present
        // and is not offered a second time.
        names.insert(out.back().name.trimmed());
    }
    // the receipt's requisites a database lacks are offered empty (written when filled in)
    for (const QString& name : Payee::receiptRequisites())
        if (!names.contains(name))
            out.push_back({name, {}});
    if (!names.contains(RegistryMethodRequisite))
        out.push_back({RegistryMethodRequisite, {}});
    for (const QString& name :
         {PenaltyRules::ChargeRequisite, PenaltyRules::CodeRequisite, Meters::DayRequisite})
        if (!names.contains(name))
            out.push_back({name, {}});
    return out;
}

// The checks run before the transaction opens, so a refused value reaches no statement.
void setRequisite(AppContext& app, const QString& name, const QString& value) {
    // the receipt's requisites are checked as they are entered
    if (const QString p = Payee::problem(name.trimmed(), value, Payee::load(app.db()));
        !p.isEmpty())
        throw DbError(p);
    if (const QString p = PenaltyRules::requisiteProblem(name, value); !p.isEmpty())
        throw DbError(p);
    if (name.trimmed() == Meters::DayRequisite)
        if (const QString p = Meters::readingDayProblem(value); !p.isEmpty())
            throw DbError(p);
    // An empty value passes, which lets the operator clear the method; otherwise it has to name an
    // existing one, and methodNamed answers 0 when none fits.
    if (name.trimmed() == RegistryMethodRequisite && !value.trimmed().isEmpty()) {
        const std::vector<TVidOpl> methods = paymentMethods(app.db());
        if (methodNamed(methods, value) == 0) {
            QStringList names;
            for (const TVidOpl& m : methods)
                names << m.NAME;
            throw DbError(u"Способа оплаты «%1» нет среди предлагаемых. Укажите один из них: "
                          "%2."_s.arg(value.trimmed(), names.join(u", "_s)));
        }
    }
    Transaction t(app.db());
    const QString where = u"Rekvizit=%1"_s.arg(SqlText::quoted(name));
    // The update's row count doubles as the existence test: 0 rows means the name is new and is
    // inserted.
    if (app.db().execute(u"update Rekvizity set Soderzhanie=%1 where %2"_s.arg(
            SqlText::quoted(value), where)) == 0)
        app.db().execute(u"insert into Rekvizity (Rekvizit, Soderzhanie) values (%1, %2)"_s.arg(
            SqlText::quoted(name), SqlText::quoted(value)));
    t.commit();
}

} // namespace Settings
