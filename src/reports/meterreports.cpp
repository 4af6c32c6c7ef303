#include "reports/meterreports.h"

#include "common/dates.h"
#include "subscribers/meters.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace MeterReports {

namespace {

struct Holder {
    int id = 0;
    QString account, name;
};

// The subscribers of the selection that have meters, in the order of their ids, with them.
std::vector<std::pair<Holder, std::vector<Meters::Meter>>>
metersOfSelection(Connection& db, const QString& selectionFilter) {
    std::vector<std::pair<Holder, std::vector<Meters::Meter>>> out;
    if (!db.catalog().columns(u"Pribory"_s))
        return out;
    QHash<int, std::vector<Meters::Meter>> byClient;
    const ResultSet owners = db.query(u"select distinct CLIENT from Pribory"_s);
    for (int i = 0; i < owners.rowCount; ++i) {
        const int client = int(owners.at(i, 0).toInteger());
        byClient.insert(client, Meters::ofClient(db, client));
    }
    const QString condition = selectionFilter.isEmpty() ? QString() : selectionFilter + u' ';
    const ResultSet clients =
        db.query(u"select IDC, LS, FIO from Client %1order by IDC"_s.arg(condition));
    for (int i = 0; i < clients.rowCount; ++i) {
        const int id = int(clients.at(i, 0).toInteger());
        const auto it = byClient.constFind(id);
        if (it != byClient.constEnd())
            out.push_back({{id, clients.at(i, 1).toText(), clients.at(i, 2).toText()}, *it});
    }
    return out;
}

QString serviceName(const AppContext& app, int service) {
    for (const TVidUslugi& s : app.state.ShownServices)
        if (s.IDUSL == service)
            return s.KRATKO;
    return QString::number(service);
}

void heading(ReportTable& t, const QString& title, const QStringList& head,
             std::initializer_list<int> widths, int rows) {
    t = ReportTable();
    t.title = ReportTitle::Report;
    t.setSize(rows + 2, int(head.size()));
    int c = 0;
    for (int w : widths)
        t.setColumnWidth(c++, w);
    t.setText(0, 0, title);
    t.merge(0, 0, int(head.size()), 1);
    t.setStyle(0, 0, ReportTable::Bold);
    t.setRow(1, head);
    for (int k = 0; k < int(head.size()); ++k)
        t.setStyle(k, 1, ReportTable::Bold);
}

} // namespace

void fillMeterList(AppContext& app, ReportTable& t, std::optional<int> withinMonths, QDate today,
                   const QString& selectionFilter) {
    Connection& db = app.db();
    const QDate limit = withinMonths ? today.addMonths(*withinMonths) : QDate();
    std::vector<QStringList> rows;
    for (const auto& [holder, meters] : metersOfSelection(db, selectionFilter))
        for (const Meters::Meter& m : meters) {
            if (withinMonths && (m.removed || !m.verifyBy.isValid() || m.verifyBy > limit))
                continue;
            const std::vector<Meters::Reading> r = Meters::readingsOf(db, m.id);
            rows.push_back(
                {holder.account, holder.name, serviceName(app, m.service), m.number, m.place,
                 Dates::shortDate(m.installed),
                 m.verifyBy.isValid() ? Dates::shortDate(m.verifyBy) : QString(),
                 m.removed ? u"снят %1"_s.arg(Dates::shortDate(m.removedOn))
                           : (m.verifyBy.isValid() && m.verifyBy < today ? u"поверка истекла"_s
                                                                         : Meters::Working),
                 r.empty() ? m.initial.toText() : r.back().value.toText(),
                 r.empty() ? Dates::shortDate(m.installed) : Dates::shortDate(r.back().date)});
        }
    heading(t,
            withinMonths
                ? u"Счетчики, поверка которых истекает до %1"_s.arg(Dates::shortDate(limit))
                : u"Счетчики абонентов"_s,
            {u"ЛС"_s, u"ФИО"_s, u"Услуга"_s, u"Номер"_s, u"Место"_s, u"Установлен"_s,
             u"Поверка до"_s, u"Состояние"_s, u"Последнее показание"_s, u"Дата показания"_s},
            {70, 190, 80, 90, 80, 80, 80, 110, 90, 90}, int(rows.size()));
    int row = 2;
    for (const QStringList& r : rows)
        t.setRow(row++, r);
}

void fillReadingList(AppContext& app, ReportTable& t, Period month,
                     const QString& selectionFilter) {
    Connection& db = app.db();
    const QDate first = month.day(1), last = first.addMonths(1).addDays(-1);
    std::vector<QStringList> rows;
    int missing = 0;
    for (const auto& [holder, meters] : metersOfSelection(db, selectionFilter))
        for (const Meters::Meter& m : meters) {
            if (m.installed > last || (m.removed && m.removedOn.isValid() && m.removedOn < first))
                continue;
            Money previous = m.initial;
            std::optional<Meters::Reading> now;
            for (const Meters::Reading& r : Meters::readingsOf(db, m.id)) {
                if (r.month < month)
                    previous = r.value;
                else if (r.month == month)
                    now = r;
            }
            if (!now)
                ++missing;
            rows.push_back({holder.account, holder.name, serviceName(app, m.service), m.number,
                            previous.toText(), now ? now->value.toText() : u"нет показания"_s,
                            now ? (now->value - previous).toText() : QString(),
                            now ? Dates::shortDate(now->date) : QString()});
        }
    heading(t, u"Показания счетчиков за %1 (без показания: %2)"_s.arg(month.toText()).arg(missing),
            {u"ЛС"_s, u"ФИО"_s, u"Услуга"_s, u"Номер"_s, u"Прежнее"_s, u"Показание"_s, u"Расход"_s,
             u"Дата"_s},
            {70, 190, 80, 90, 90, 100, 80, 80}, int(rows.size()));
    int row = 2;
    for (const QStringList& r : rows)
        t.setRow(row++, r);
}

} // namespace MeterReports
