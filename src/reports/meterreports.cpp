#include "reports/meterreports.h"

#include "common/dates.h"
#include "documents/document.h"
#include "subscribers/meters.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace MeterReports {

QString serviceName(const AppContext& app, int service) {
    const TVidUslugi* s = shownService(app, service);
    return s ? s->KRATKO : QString::number(service);
}

namespace {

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
    for (const ReadingEntry& e : readingEntries(db, std::nullopt, 0, selectionFilter)) {
        const Meters::Meter& m = e.meter;
        if (withinMonths && (m.removed || !m.verifyBy.isValid() || m.verifyBy > limit))
            continue;
        rows.push_back({e.account, e.name, serviceName(app, m.service), m.number, m.place,
                        Dates::shortDate(m.installed),
                        m.verifyBy.isValid() ? Dates::shortDate(m.verifyBy) : QString(),
                        Meters::stateText(m, today), e.previous.toText(),
                        Dates::shortDate(e.previousDate)});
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

std::vector<ReadingEntry> readingEntries(Connection& db, std::optional<Period> month, int service,
                                         const QString& selectionFilter) {
    std::vector<ReadingEntry> out;
    if (!db.catalog().columns(u"Pribory"_s))
        return out;
    const QDate first = month ? month->day(1) : QDate(),
                last = month ? first.addMonths(1).addDays(-1) : QDate();
    const QString meters = u"Pribory.CLIENT in (select IDC from Client %1)%2"_s.arg(
        selectionFilter, service > 0 ? u" and Pribory.USLUGA=%1"_s.arg(service) : QString());
    const ResultSet r =
        db.query(u"select Pribory.*, Client.LS, Client.FIO from Pribory inner join Client on "
                 u"Pribory.CLIENT=Client.IDC where %1 order by Pribory.CLIENT, Pribory.USLUGA, "
                 u"Pribory.NOMER, Pribory.IDPU"_s.arg(meters));
    QHash<int, size_t> index; // meter id → its line
    for (int i = 0; i < r.rowCount; ++i) {
        ReadingEntry e;
        e.meter = *Meters::byRow(r, i);
        const Meters::Meter& m = e.meter;
        if (month &&
            (m.installed > last || (m.removed && m.removedOn.isValid() && m.removedOn < first)))
            continue;
        e.account = r.at(i, r.columnIndex(u"LS")).toText();
        e.name = r.at(i, r.columnIndex(u"FIO")).toText();
        e.previous = m.initial;
        e.previousDate = m.installed;
        index.insert(m.id, out.size());
        out.push_back(std::move(e));
    }
    if (out.empty() || !db.catalog().columns(u"Pokazaniya"_s))
        return out;
    auto reader = db.openReader(
        u"select PRIBOR, IDPK, DATA, POKAZ, PERIOD, ISTOCHNIK from Pokazaniya where PRIBOR in "
        u"(select IDPU from Pribory where %1) order by PRIBOR, DATA, IDPK"_s.arg(meters));
    ResultSet chunk;
    bool more = true;
    while (more) {
        chunk.clearRows();
        more = reader->read(chunk, 5000);
        for (int i = 0; i < chunk.rowCount; ++i) {
            const auto at = index.constFind(int(chunk.at(i, 0).toInteger()));
            if (at == index.constEnd())
                continue;
            ReadingEntry& e = out[*at];
            const Meters::Reading reading{int(chunk.at(i, 1).toInteger()),
                                          e.meter.id,
                                          chunk.at(i, 2).toDate(),
                                          chunk.at(i, 3).toMoney(),
                                          Period::parse(chunk.at(i, 4).toText()).value_or(Period()),
                                          chunk.at(i, 5).toText()};
            if (!month || reading.month < *month) {
                e.previous = reading.value;
                e.previousDate = reading.date;
            } else if (reading.month == *month) {
                e.now = reading;
            }
        }
    }
    return out;
}

void fillReadingList(AppContext& app, ReportTable& t, Period month,
                     const QString& selectionFilter) {
    std::vector<QStringList> rows;
    int missing = 0;
    for (const ReadingEntry& e : readingEntries(app.db(), month, 0, selectionFilter)) {
        if (!e.now)
            ++missing;
        rows.push_back({e.account, e.name, serviceName(app, e.meter.service), e.meter.number,
                        e.previous.toText(), e.now ? e.now->value.toText() : u"нет показания"_s,
                        e.now ? (e.now->value - e.previous).toText() : QString(),
                        e.now ? Dates::shortDate(e.now->date) : QString()});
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
