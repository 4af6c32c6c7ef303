/*
 * Rebuilds a subscriber's year of account movements from the charges, corrections, payments,
 * penalties and metered volumes, and lays it out as a grid and as a page to print.
 * calculationHistory does the reading once and keeps twelve months apart for each shown service;
 * fillHistoryTable adds up the ticked services, so another choice needs no new query.
 * fillHistoryPrint copies that finished grid under a header. Document numbers and dates are looked
 * up only when monthDocuments is asked for a period, and historyItem needs them filled in.
 */
#include "reports/history.h"

#include "common/period.h"
#include "db/catalog.h"
#include "db/connection.h"
#include "penalties/penaltyaccrual.h"
#include "period/balance.h"
#include "subscribers/meters.h"

#include <QStringList>

using namespace Qt::StringLiterals;

History calculationHistory(AppContext& app, int clientId, int year) {
    Connection& db = app.db();
    History h;
    h.year = year;
    const QString y = QString::number(year), client = QString::number(clientId);
    // every earlier year, the opening balances' "00.0000" included
    const QString filter = periodCondition(db, shownServiceIds(app), [year](const QString& text) {
        // A period reads "MM.YYYY", so the year starts at position 3: "12.2023" gives 2023 and
        // counts as earlier for 2024.
        return text.mid(3, 4).toInt() < year;
    });
    const auto monthOf = [](const QString& period) {
        const int m = period.left(2).toInt();
        // "03.2024" gives index 2. Rows that get -1 stay out of the monthly sums, but the charges,
        // corrections, payments and penalties among them still enter the document list.
        return m >= 1 && m <= 12 ? m - 1 : -1; // "00.0000" has no month of its own
    };
    for (const TVidUslugi& s : app.state.ShownServices) {
        const QString n = QString::number(s.IDUSL);
        h.services.push_back(s.IDUSL);
        std::array<THistGrid, 12> months;
        // Labels are set beforehand so that a month without movements has its period too; the
        // printed page leaves out rows whose first cell is empty.
        for (int m = 0; m < 12; ++m)
            months[size_t(m)].period = u"%1.%2"_s.arg(m + 1, 2, 10, QChar(u'0')).arg(y);
        std::vector<THistDok> docs;
        // Stays zero when the filter is empty, as the balance is then not asked for.
        Money opening;
        if (!filter.isEmpty())
            opening = subscriberBalance(db, s.IDUSL, clientId, filter);
        // In %%2% only %2 is a placeholder, and the outer percent signs remain for LIKE: 2024
        // gives %2024%.
        ResultSet r = db.query(
            u"select PERIOD as Период, NACH as Начислено, LGOT as Льготы, ITOG as Итог, DOK from "
            u"Nachisl%1 where PERIOD like \"%%2%\" and CLIENT=%3 order by PERIOD, IDR"_s.arg(
                n, y, client));
        for (int i = 0; i < r.rowCount; ++i) {
            const QString period = r.at(i, 0).toText();
            const int m = monthOf(period);
            if (m >= 0) {
                months[size_t(m)].period = period;
                months[size_t(m)].charged += r.at(i, 1).toMoney();
                months[size_t(m)].benefits += r.at(i, 2).toMoney();
            }
            docs.push_back({period, u"Начисление"_s, int(r.at(i, 4).toInteger()), {}, {}});
        }
        r = db.query(u"select PERIOD as Период, KORR, DOK from Korrekt%1 where PERIOD like "
                     u"\"%%2%\" and CLIENT=%3 order by PERIOD, IDK"_s.arg(n, y, client));
        for (int i = 0; i < r.rowCount; ++i) {
            const QString period = r.at(i, 0).toText();
            if (const int m = monthOf(period); m >= 0)
                months[size_t(m)].corrections += r.at(i, 1).toMoney();
            docs.push_back({period, u"Корректировка"_s, int(r.at(i, 2).toInteger()), {}, {}});
        }
        r = db.query(
            u"select DATA as Дата, OPLATA as Оплачено, PERIOD as Период, DOK, KVITANS "
            u"from Oplata%1 where PERIOD like \"%%2%\" and CLIENT=%3 order by DATA, IDO"_s.arg(
                n, y, client));
        for (int i = 0; i < r.rowCount; ++i) {
            const QString period = r.at(i, 2).toText();
            if (const int m = monthOf(period); m >= 0) {
                months[size_t(m)].paid += r.at(i, 1).toMoney();
                // Amounts add up, but the receipt is overwritten: payments come by date and then
                // IDO, so the month keeps the receipt of its last one.
                months[size_t(m)].receipt = r.at(i, 4).toText();
            }
            docs.push_back({period, u"Оплата"_s, int(r.at(i, 3).toInteger()), {}, {}});
        }
        // Must run after charges, corrections and payments are read, and from January on, since
        // each month opens with the closing computed just before. Benefits are added, so one that
        // lowers the debt has to be negative: 100 + 250 - 20 + 0 - 200 closes at 130.
        for (int m = 0; m < 12; ++m) {
            THistGrid& g = months[size_t(m)];
            g.opening = m == 0 ? opening : months[size_t(m - 1)].closing;
            g.closing = g.opening + g.charged + g.benefits + g.corrections - g.paid;
        }
        const QString peni = PenaltyAccrual::tableName(s.IDUSL);
        if (db.catalog().columns(peni)) {
            // Penalties are read after the balances are closed and do not enter them; they have a
            // column of their own. The flag is set by the table's existence, even if the
            // subscriber has no penalties.
            h.penalties = true;
            r = db.query(u"select PERIOD, PENI, DOK from %1 where PERIOD like \"%%2%\" and "
                         u"CLIENT=%3 order by PERIOD, IDP"_s.arg(peni, y, client));
            for (int i = 0; i < r.rowCount; ++i) {
                const QString period = r.at(i, 0).toText();
                if (const int m = monthOf(period); m >= 0)
                    months[size_t(m)].penalty += r.at(i, 1).toMoney();
                docs.push_back({period, u"Пени"_s, int(r.at(i, 2).toInteger()), {}, {}});
            }
        }
        if (Meters::isMetered(s.OSNOVA) && db.catalog().columns(Meters::usedTable(s.IDUSL))) {
            h.metered = true;
            r = db.query(
                u"select PERIOD, OBJEM, ISTOCHNIK from %1 where PERIOD like \"%%2%\" and "
                u"CLIENT=%3 order by PERIOD, IDR"_s.arg(Meters::usedTable(s.IDUSL), y, client));
            for (int i = 0; i < r.rowCount; ++i) {
                const int m = monthOf(r.at(i, 0).toText());
                if (m < 0)
                    continue;
                // Several volume rows in one month add up, and the weaker of their sources is
                // kept, so the label covers the whole sum.
                THistGrid& g = months[size_t(m)];
                g.used += r.at(i, 1).toMoney();
                g.source = Meters::weakerSource(g.source, r.at(i, 2).toText());
            }
        }
        // services, months and documents grow by one entry per service, so the same index means
        // the same service in all three.
        h.months.push_back(months);
        h.documents.push_back(std::move(docs));
    }
    return h;
}

void fillHistoryTable(ReportTable& t, const History& h, const std::vector<int>& ticked) {
    t = ReportTable();
    t.title = u"История"_s;
    QStringList head = {u"ПЕРИОД"_s,   u"Нач сальдо"_s, u"Начислено"_s,
                        u"Льготы"_s,   u"Перерасчет"_s, u"Итого"_s,
                        u"Оплачено"_s, u"Квитанция"_s,  u"Кон сальдо"_s};
    if (h.penalties)
        head << u"Пени"_s;
    // Taken before the volume heading is added. The nine fixed headings fill columns 0 to 8, so
    // penalties are in column 9 when present, and volumes in column 10 beside them or in 9 without
    // them.
    const int usedColumn = int(head.size());
    if (h.metered)
        head << u"Объем"_s;
    t.setSize(13, int(head.size()));
    t.setRow(0, head);
    for (int m = 0; m < 12; ++m) {
        QString period;
        Money opening, charged, benefits, corrections, paid, closing, penalty;
        QString receipts;
        QStringList used;
        for (size_t k = 0; k < h.services.size(); ++k) {
            // With nothing ticked every month keeps an empty period and zero amounts, and the
            // printed page then shows only the headings.
            if (std::find(ticked.begin(), ticked.end(), h.services[k]) == ticked.end())
                continue;
            const THistGrid& g = h.months[k][size_t(m)];
            if (period.isEmpty())
                period = g.period;
            opening += g.opening;
            charged += g.charged;
            benefits += g.benefits;
            corrections += g.corrections;
            paid += g.paid;
            closing += g.closing;
            penalty += g.penalty;
            // A service without a receipt still adds its separator, so with two services and only
            // the second paid under receipt 15 the cell reads " , 15". The last separator, three
            // characters, is cut off after the loop.
            receipts += g.receipt + u" , "_s;
            // Services without a source are left out. Volumes are not added across services: each
            // is written with its own source in brackets.
            if (!g.source.isEmpty())
                used << u"%1 (%2)"_s.arg(g.used.toText(), g.source);
        }
        receipts.chop(3);
        // The sixth cell is the month's turnover, without the opening balance and the payments.
        t.setRow(m + 1, {period, opening.toText(), charged.toText(), benefits.toText(),
                         corrections.toText(), (charged + benefits + corrections).toText(),
                         paid.toText(), receipts, closing.toText()});
        if (h.penalties)
            t.setText(9, m + 1, penalty.toText());
        if (h.metered)
            t.setText(usedColumn, m + 1, used.join(u" , "_s));
    }
}

std::vector<THistDok> monthDocuments(AppContext& app, const History& h, const QString& period) {
    std::vector<THistDok> out;
    // Goes through all services of the history, ticked or not. Each d is a copy, so h itself keeps
    // its numbers and dates empty. A document with several entries in the period is returned once
    // for each.
    for (const auto& docs : h.documents)
        for (THistDok d : docs) {
            if (d.period != period)
                continue;
            const ResultSet r =
                app.db().query(u"select * from Dokum where IDDOK=%1"_s.arg(d.document));
            // A document not found in Dokum is still listed, with number 0 and no date.
            d.number = r.rowCount > 0
                           ? QString::number(r.at(0, r.columnIndex(u"NOMDOK")).toInteger())
                           : u"0"_s;
            d.date = r.rowCount > 0 ? r.at(0, r.columnIndex(u"DATADOK")).toText() : QString();
            out.push_back(d);
        }
    return out;
}

QString historyItem(const THistDok& d) {
    return u"%1:  № %2   от %3"_s.arg(d.kind, d.number, d.date);
}

void fillHistoryPrint(ReportTable& t, const ReportTable& grid, const HistoryPrintHeader& h) {
    t = ReportTable();
    t.title = u"История"_s;
    const int columns = grid.columnCount();
    // Nine rows for the header lines and gaps and thirteen for the grid make 22. Column 0 is a
    // narrow margin, which shifts the grid one column to the right.
    t.setSize(22, columns + 1);
    t.setColumnWidth(0, 5);
    for (int c = 1; c <= columns; ++c)
        t.setColumnWidth(c, 80);
    const auto line = [&](int row, const QString& text, int style) {
        t.merge(1, row, columns, 1);
        t.setText(1, row, text);
        t.setStyle(1, row, style);
    };
    line(1, u"Абонент :  "_s + h.name, ReportTable::Bold | ReportTable::Underline);
    t.setRowHeight(2, 7);
    line(3, u"Адрес : "_s + h.address, ReportTable::Bold);
    t.setRowHeight(4, 7);
    line(5, u"Тариф : %1  ;   Кол-во проживающих : %2"_s.arg(h.tariff, h.residents),
         ReportTable::Plain);
    t.setRowHeight(6, 7);
    line(7, u"История расчетов за %1 год"_s.arg(h.year), ReportTable::Bold);
    t.setRowHeight(8, 7);
    // The grid must have the thirteen rows that fillHistoryTable makes. A row with an empty first
    // cell is skipped but keeps its place, so later rows do not move up.
    for (int r = 0; r < 13; ++r) {
        if (grid.text(0, r).isEmpty())
            continue;
        for (int c = 0; c < columns; ++c) {
            t.setText(c + 1, r + 9, grid.text(c, r).trimmed());
            t.setCentred(c + 1, r + 9);
            if (r == 0 || c == 0)
                t.setStyle(c + 1, r + 9, ReportTable::Bold);
        }
    }
}
