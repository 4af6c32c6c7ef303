#include "subscribers/clients.h"

#include "common/plausible.h"
#include "db/jetconvert.h"
#include "db/journal.h"
#include "db/schema.h"
#include "db/sqltext.h"
#include "db/transaction.h"
#include "period/snapshot.h"

using namespace Qt::StringLiterals;

namespace Clients {

AccountHolder byAccount(Connection& db, const QString& account) {
    AccountHolder s;
    const ResultSet r =
        db.query(u"select IDC, FIO, KOL from Client where LS=%1"_s.arg(SqlText::quoted(account)));
    const QString shown = SqlText::excerpt(account, 40);
    if (r.rowCount == 0)
        s.problem = u"нет абонента с лицевым счетом «%1»"_s.arg(shown);
    else if (r.rowCount > 1)
        s.problem = u"лицевой счет «%1» есть у нескольких абонентов"_s.arg(shown);
    else {
        s.id = int(r.at(0, 0).toInteger());
        s.name = r.at(0, 1).toText();
        s.residents = r.at(0, 2).toInteger();
    }
    return s;
}

QString defaultAccount(int clientId) {
    return QString::number(qint64(clientId / 100000) * 1000000 + clientId);
}

void replaceTariff(Connection& db, int serviceId, int clientId, const QString& tariff) {
    const QString n = QString::number(serviceId), id = QString::number(clientId);
    db.execute(u"delete * from Tarif%1 where CLIENT=%2"_s.arg(n, id));
    db.execute(u"insert into Tarif%1 (CLIENT, TARIF) values (%2, %3)"_s.arg(
        n, id, SqlText::singleQuoted(tariff)));
}

namespace {

qint64 maxOf(Connection& db, const QString& statement) {
    const ResultSet r = db.query(statement);
    return r.rowCount ? r.at(0, 0).toInteger() : 0;
}

// The tables whose rows belong to one subscriber (CLIENT = Client.IDC) and go with it.
QStringList ownTables(const AppContext& app) {
    QStringList tables{u"Lgoty"_s};
    for (const TVidUslugi& s : app.state.ShownServices)
        tables << u"Tarif%1"_s.arg(s.IDUSL) << u"Dolg%1"_s.arg(s.IDUSL);
    return tables;
}

// The largest subscriber id ever given, kept in Schetchiki (made at the first new subscriber,
// from the largest id any table still names): an id once used is never given again, so a new
// subscriber never inherits a deleted one's payments or benefit holders.
int claimClientId(AppContext& app) {
    Connection& db = app.db();
    qint64 last = maxOf(db, u"select max(IDC) from Client"_s);
    if (Schema::makeOnFirstUse(db, u"Schetchiki"_s)) {
        QStringList tables = ownTables(app);
        for (const TVidUslugi& s : app.state.ShownServices)
            tables << u"Nachisl%1"_s.arg(s.IDUSL) << u"Oplata%1"_s.arg(s.IDUSL)
                   << u"Korrekt%1"_s.arg(s.IDUSL);
        tables << u"Zhurnal"_s;
        for (const QString& t : tables)
            if (db.catalog().columns(t))
                last = std::max(last, maxOf(db, u"select max(CLIENT) from %1"_s.arg(t)));
        db.execute(u"insert into Schetchiki (NAME, ZNACH) values (\"Client\", 0)"_s);
    }
    last = std::max(last, maxOf(db, u"select max(ZNACH) from Schetchiki where NAME=\"Client\""_s));
    const int id = int(last + 1);
    db.execute(u"update Schetchiki set ZNACH=%1 where NAME=\"Client\""_s.arg(id));
    return id;
}

// Every row of the subscriber: its Client row, benefit holders, tariffs and balances. Its
// documents' lines stay, as history the registers keep; its id is never given again.
void removeClientRows(AppContext& app, int clientId) {
    Connection& db = app.db();
    const QString id = QString::number(clientId);
    db.execute(u"Delete * from Client where IDC="_s + id);
    for (const QString& t : ownTables(app))
        if (db.catalog().columns(t))
            db.execute(u"delete * from %1 where CLIENT=%2"_s.arg(t, id));
}

} // namespace

std::vector<OrphanRows> orphanRows(AppContext& app) {
    Connection& db = app.db();
    std::vector<OrphanRows> out;
    for (const QString& t : ownTables(app)) {
        if (!db.catalog().columns(t))
            continue;
        const qint64 n = maxOf(db, u"select count(*) from %1 where CLIENT not in (select IDC "
                                   u"from Client)"_s.arg(t));
        if (n > 0)
            out.push_back({t, n});
    }
    return out;
}

int addClient(AppContext& app) {
    Connection& db = app.db();
    Transaction tx(db);
    const int id = claimClientId(app);
    db.execute(u"Insert into Client (IDC,LS) values (%1 , \"%2\")"_s.arg(QString::number(id),
                                                                         defaultAccount(id)));
    app.journal().HistZap(QStringLiteral("Client"), JournalText::newClientStarted(id), id, 0);
    tx.commit();
    return id;
}

QString newClientListSql(int clientId) {
    return QStringLiteral(
               "SELECT Client.LS as Лицевой_счет, Client.FIO as Фамилия_Имя_Отчество, "
               "NasPunkt.NAME as Нас_пункт, Street.NAME as Улица, Client.DOM as Дом, Client.KORP "
               "as Корпус, Client.KVART as Квартира, KOL as Количество ,ZH_PL as ЖП ,OB_PL as ОП, "
               "Client.IDC, Client.TIPZ  FROM Street RIGHT JOIN (Rajon RIGHT JOIN (NasPunkt RIGHT "
               "JOIN Client ON NasPunkt.ID = Client.NP) ON Rajon.ID = Client.RN) ON Street.ID = "
               "Client.ST WHERE IDC=") +
           QString::number(clientId);
}

QString newClientIterationSql(int clientId) {
    return QStringLiteral("select * from Client where IDC=") + QString::number(clientId);
}

void cancelNewClient(AppContext& app, int clientId) {
    Transaction tx(app.db());
    removeClientRows(app, clientId);
    app.journal().HistZap(QStringLiteral("Client"), JournalText::newClientCancelled(), clientId, 0);
    tx.commit();
    app.changes.announceSubscribers(clientId);
}

int residents(AppContext& app, int clientId) {
    const ResultSet r = app.db().query(QStringLiteral("select KOL from Client where IDC=") +
                                       QString::number(clientId));
    return r.rowCount ? int(r.at(0, 0).toInteger()) : 0;
}

bool deleteClient(AppContext& app, Prompter& prompter, int clientId) {
    // the question names the subscriber, so that the clerk sees whom he deletes
    const ResultSet who = app.db().query(QStringLiteral("select LS, FIO from Client where IDC=") +
                                         QString::number(clientId));
    const QString named = who.rowCount ? QStringLiteral("\n\nЛицевой счет %1, %2.")
                                             .arg(who.at(0, 0).toText(), who.at(0, 1).toText())
                                       : QString();
    if (!prompter.askBeforeDeleting(
            QStringLiteral("ВНИМАНИЕ!!!"),
            QStringLiteral("Вы действительно хотите удалить абонента? Ваши действия "
                           "записываются!") +
                named))
        return false;
    Connection& db = app.db();
    Transaction tx(db);
    const QString id = QString::number(clientId);
    for (const TVidUslugi& s : app.state.ShownServices) {
        const ResultSet count = db.query(
            u"select count(*) from Nachisl%1 where CLIENT=%2"_s.arg(QString::number(s.IDUSL), id));
        if (count.at(0, 0).toInteger() > 0) {
            prompter.warn(QStringLiteral("По данному абоненту (IDC=") + id +
                          QStringLiteral(") производились начисления. Удалить его нельзя! "
                                         "Обратитесь к администратору!"));
            return false;
        }
    }
    removeClientRows(app, clientId);
    app.journal().HistZap(QStringLiteral("Client"), JournalText::clientDeleted(), clientId, 0);
    tx.commit();
    app.changes.announceSubscribers(clientId);
    return true;
}

QString tariffProblem(const TVidUslugi& service, const QString& text) {
    if (const auto number = JetConvert::parseNumber(text)) {
        const QString beyond = Plausible::tariffProblem(Money::fromDouble(*number));
        return beyond.isEmpty() ? QString()
                                : QStringLiteral("Тариф услуги «%1»: %2. Ничего не изменено.")
                                      .arg(service.NAME, beyond);
    }
    return QStringLiteral("Тариф услуги «%1» — «%2» — не число. Введите тариф цифрами с "
                          "запятой, например 12,5. Ничего не изменено.")
        .arg(service.NAME, text);
}

QString massProcess(AppContext& app, const std::vector<int>& clientIds, const MassChange& change,
                    Progress* progress) {
    const auto& services = app.state.ShownServices;
    int serviceId = 0;
    QString journalText;
    switch (change.kind) {
    case MassKind::Tariff:
        if (!change.service || *change.service < 0 || size_t(*change.service) >= services.size())
            return QStringLiteral("Выберите услугу из списка, тариф которой нужно изменить.");
        serviceId = services[size_t(*change.service)].IDUSL;
        if (QString problem = tariffProblem(services[size_t(*change.service)], change.tariff);
            !problem.isEmpty())
            return problem;
        journalText = JournalText::tariffChanged();
        break;
    case MassKind::Inclusion:
        journalText = JournalText::exclusionChanged(change.exclude ? ExcludedMark : QString());
        break;
    case MassKind::Area:
        if (!change.area)
            return QStringLiteral("Выберите участок (контролера) из списка.");
        journalText = JournalText::areaChanged(*change.area);
        break;
    case MassKind::Address:
        if (!addressComplete(change.GD, change.NP, change.ST))
            return QStringLiteral("Адресные данные заполнены не полностью! Выберите улицу и город "
                                  "или населенный пункт.");
        journalText = JournalText::addressesChanged(app.CurrentUserId);
        break;
    }
    Connection& db = app.db();
    Transaction tx(db);
    const int total = int(clientIds.size());
    for (int i = 0; i < total; ++i) {
        const QString id = QString::number(clientIds[size_t(i)]);
        switch (change.kind) {
        case MassKind::Tariff:
            replaceTariff(db, serviceId, clientIds[size_t(i)], change.tariff);
            break;
        case MassKind::Inclusion:
            db.execute(u"update Client set TIPZ=%1 where IDC=%2"_s.arg(
                change.exclude ? u"\"isk\""_s : u"\"\""_s, id));
            break;
        case MassKind::Area:
            db.execute(u"update Client set UCH=\"%1\" where IDC=%2"_s.arg(
                QString::number(*change.area), id));
            break;
        case MassKind::Address:
            db.execute(u"update Client set RG = %1 , GD = %2 , RN = %3 , NP = %4 , ST = %5 , "
                       u"DOM= %6 , KORP= %7 , USR= %8 where IDC=%9"_s.arg(
                           QString::number(change.RG), QString::number(change.GD),
                           QString::number(change.RN), QString::number(change.NP),
                           QString::number(change.ST), SqlText::quoted(change.house),
                           SqlText::quoted(change.building), QString::number(app.CurrentUserId),
                           id));
            break;
        }
        if (progress) {
            progress->setValue((i + 1) * 100 / total, 100);
            progress->processEvents();
        }
    }
    app.journal().HistZap(QStringLiteral("Client"), journalText, 0, 0);
    tx.commit();
    TEMPUpdate(app, progress);
    app.changes.announceSubscribers(0);
    return {};
}

} // namespace Clients
