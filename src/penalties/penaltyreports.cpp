#include "penalties/penaltyreports.h"

#include "db/catalog.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "documents/document.h"
#include "documents/payment.h"
#include "penalties/penaltyaccrual.h"
#include "subscribers/address.h"
#include "subscribers/clients.h"

#include <QSet>
#include <climits>
#include <optional>

using namespace Qt::StringLiterals;

namespace Penalties {

namespace {

// The rows of one statement ordered by CLIENT (its first column), read a chunk at a time.
class ClientRows {
public:
    ClientRows(Connection& db, const QString& statement) : m_reader(db.openReader(statement)) {
        fill();
    }
    // The current row's subscriber; INT_MAX after the last row.
    int client() const {
        return m_row < m_rows.rowCount ? int(m_rows.at(m_row, 0).toInteger()) : INT_MAX;
    }
    Value at(int column) const { return m_rows.at(m_row, column); }
    void next() {
        if (++m_row >= m_rows.rowCount)
            fill();
    }

private:
    void fill() {
        m_rows.clearRows();
        m_row = 0;
        if (m_more)
            m_more = m_reader->read(m_rows, 4096);
    }
    std::unique_ptr<Connection::RowReader> m_reader;
    ResultSet m_rows;
    int m_row = 0;
    bool m_more = true;
};

// The month a correction changes: a reduction the month its range begins in (a recalculation of
// that month), anything else the month it was entered in (an addition cannot have been late
// before it was charged).
std::optional<Period> correctedMonth(const Value& period, const Value& start, Money amount) {
    if (amount < Money()) {
        const QDate from = start.toDate();
        if (from.isValid())
            return Period::fromDate(from);
    }
    return Period::parse(period.toText());
}

// The three movement statements of one service for the subscribers the condition keeps.
struct Movements {
    ClientRows charges, corrections, payments;
    Movements(Connection& db, int serviceId, const QString& clientCondition)
        // the charge lines one by one (the computation sums them by month): no sorting by the
        // period's text
        : charges(db, u"select CLIENT, PERIOD, ITOG from Nachisl%1 %2order by CLIENT"_s.arg(
                          QString::number(serviceId), clientCondition)),
          corrections(db,
                      u"select CLIENT, PERIOD, NACH, KORR from Korrekt%1 %2order by CLIENT"_s.arg(
                          QString::number(serviceId), clientCondition)),
          payments(db, paymentStatement(db, serviceId, clientCondition)) {}

    // a payment's named month beside it, where some payment of the service named one
    static QString paymentStatement(Connection& db, int serviceId, const QString& condition) {
        const QString named = NamedMonths::tableName(serviceId);
        if (!db.catalog().columns(named))
            return u"select CLIENT, DATA, OPLATA, Null from Oplata%1 %2order by CLIENT"_s.arg(
                QString::number(serviceId), condition);
        return u"select P.CLIENT, P.DATA, P.OPLATA, %2.MES from (select CLIENT, DATA, OPLATA, IDO "
               u"from Oplata%1 %3) AS P LEFT JOIN %2 ON %2.IDO = P.IDO order by P.CLIENT"_s.arg(
                   QString::number(serviceId), named, condition);
    }

    int nextClient() const {
        return std::min({charges.client(), corrections.client(), payments.client()});
    }
    // The movements of one subscriber, read past.
    void take(int client, std::vector<Penalty::Charge>& c, std::vector<Penalty::Payment>& p) {
        c.clear();
        p.clear();
        for (; charges.client() == client; charges.next())
            if (const auto month = Period::parse(charges.at(1).toText()))
                c.push_back({*month, charges.at(2).toMoney()});
        for (; corrections.client() == client; corrections.next()) {
            const Money amount = corrections.at(3).toMoney();
            if (const auto month = correctedMonth(corrections.at(1), corrections.at(2), amount))
                c.push_back({*month, amount});
        }
        for (; payments.client() == client; payments.next()) {
            const QDate date = payments.at(1).toDate();
            if (date.isValid())
                p.push_back(
                    {date, payments.at(2).toMoney(), Period::parse(payments.at(3).toText())});
        }
    }
};

QString kopecks(qint64 k) {
    return Money::kopecksText(k);
}

QString dateText(QDate d) {
    return d.isValid() ? d.toString(u"dd.MM.yyyy"_s) : QString();
}

// A statement of a subscriber exempted from penalties: its rows stay, its penalties are none.
void exempted(Penalty::Statement& s) {
    for (Penalty::Row& r : s.rows)
        r.penaltyKopecks = 0;
    s.penaltyKopecks = 0;
}

} // namespace

Penalty::Statement statementOf(AppContext& app, const PenaltyRules::Rules& rules, int clientId,
                               int serviceId, QDate asOf) {
    Movements m(app.db(), serviceId, u"where CLIENT=%1 "_s.arg(clientId));
    std::vector<Penalty::Charge> charges;
    std::vector<Penalty::Payment> payments;
    m.take(clientId, charges, payments);
    Penalty::Statement s = Penalty::compute(rules, std::move(charges), std::move(payments), asOf);
    if (PenaltyRules::exemptionOf(app.db(), clientId))
        exempted(s);
    return s;
}

void forEachStatement(AppContext& app, const PenaltyRules::Rules& rules, int serviceId, QDate asOf,
                      const QString& selectionFilter,
                      const std::function<void(int, const Penalty::Statement&)>& each,
                      Progress* progress) {
    const QString condition =
        selectionFilter.isEmpty()
            ? QString()
            : u"where CLIENT in (select IDC from Client %1) "_s.arg(selectionFilter);
    QSet<int> exempt;
    for (const PenaltyRules::Exemption& e : PenaltyRules::exemptions(app.db()))
        exempt.insert(e.client);
    Movements m(app.db(), serviceId, condition);
    std::vector<Penalty::Charge> charges;
    std::vector<Penalty::Payment> payments;
    int done = 0;
    for (int client = m.nextClient(); client != INT_MAX; client = m.nextClient()) {
        m.take(client, charges, payments);
        Penalty::Statement s = Penalty::compute(rules, charges, payments, asOf);
        if (exempt.contains(client))
            exempted(s);
        each(client, s);
        if (progress && ++done % 1024 == 0)
            progress->setValue(done, 0);
    }
}

int subscriberWithAccount(Connection& db, const QString& account) {
    const Clients::AccountHolder holder = Clients::byAccount(db, account.trimmed());
    if (!holder.problem.isEmpty())
        throw DbError(u"Расчет пени: %1. Проверьте номер."_s.arg(holder.problem));
    return holder.id;
}

void fillPenaltyStatement(AppContext& app, ReportTable& t, int clientId, QDate asOf) {
    const ResultSet client =
        app.db().query(u"select LS, FIO from Client where IDC=%1"_s.arg(QString::number(clientId)));
    if (client.rowCount == 0)
        throw DbError(u"Абонента с кодом %1 нет в базе."_s.arg(clientId));
    const PenaltyRules::Rules rules = PenaltyRules::withOffice(app.db());
    const std::optional<PenaltyRules::Exemption> exemption =
        PenaltyRules::exemptionOf(app.db(), clientId);
    struct Part {
        const TVidUslugi* service;
        Penalty::Statement statement;
    };
    std::vector<Part> parts;
    int rows = 0;
    for (const TVidUslugi& s : app.state.ShownServices) {
        parts.push_back({&s, statementOf(app, rules, clientId, s.IDUSL, asOf)});
        rows += int(parts.back().statement.rows.size()) + 1;
    }
    const QStringList head{u"Услуга"_s,        u"Месяц"_s,         u"Сумма долга"_s,
                           u"Срок оплаты"_s,   u"Оплачено"_s,      u"Дней просрочки"_s,
                           u"Дней по 1/300"_s, u"Дней по 1/130"_s, u"Ставка, %"_s,
                           u"Пени"_s};
    const int columns = int(head.size());
    // the creditor the statement is filed by, and its head who signs it
    QHash<QString, QString> requisite;
    const ResultSet rq = app.db().query(u"select Rekvizit, Soderzhanie from Rekvizity"_s);
    for (int i = 0; i < rq.rowCount; ++i) // the last row of a name counts
        requisite.insert(rq.at(i, 0).toText().trimmed(), rq.at(i, 1).toText().trimmed());
    QStringList creditor;
    if (const QString name = requisite.value(u"Организация"_s); !name.isEmpty())
        creditor << name;
    if (const QString inn = requisite.value(u"ИНН"_s); !inn.isEmpty())
        creditor << u"ИНН "_s + inn;
    if (const QString address = requisite.value(u"Адрес"_s); !address.isEmpty())
        creditor << address;
    const QString warning = PenaltyRules::unknownRateWarning(rules, asOf);
    QStringList notes; // the lines above the table, after the law's
    if (exemption)
        notes << u"Пени не начисляются с %1: %2"_s.arg(dateText(exemption->since),
                                                       exemption->reason);
    if (!warning.isEmpty())
        notes << warning;
    const int first = 6 + int(notes.size());
    t = ReportTable();
    t.title = ReportTitle::Penalty;
    t.setSize(first + rows + 3, columns);
    const int widths[] = {70, 60, 80, 75, 80, 75, 70, 70, 60, 75};
    for (int c = 0; c < columns; ++c)
        t.setColumnWidth(c, widths[c]);
    const auto line = [&](int row, const QString& text) {
        t.setText(0, row, text);
        t.merge(0, row, columns, 1);
    };
    line(0, u"Расчет пени на %1"_s.arg(dateText(asOf)));
    t.setStyle(0, 0, ReportTable::Bold);
    t.setCentred(0, 0);
    line(1, u"Взыскатель: "_s + creditor.join(u", "_s));
    line(2, u"Лицевой счет: %1    Абонент: %2"_s.arg(client.at(0, 0).toText(),
                                                     client.at(0, 1).toText()));
    line(3, u"Адрес: "_s + withoutEmptyParts(composedAddress(app.db(), clientId)));
    line(4, u"Пени по ч. 14 ст. 155 Жилищного кодекса РФ: с 31-го по 90-й день просрочки 1/300, "
            u"с 91-го дня 1/130 ключевой ставки Банка России, действующей на день оплаты (для "
            u"неоплаченного долга — на дату расчета), от неоплаченной в срок суммы. Суммы в "
            u"рублях."_s);
    t.setWordWrap(0, 4);
    t.setRowHeight(4, 50);
    for (int k = 0; k < int(notes.size()); ++k) {
        line(5 + k, notes[k]);
        t.setStyle(0, 5 + k, ReportTable::Bold);
    }
    t.setRow(first - 1, head);
    for (int c = 0; c < columns; ++c) {
        t.setStyle(c, first - 1, ReportTable::Bold);
        t.setCentred(c, first - 1);
        t.setWordWrap(c, first - 1);
    }
    t.setRowHeight(first - 1, 34);
    int row = first;
    qint64 debt = 0;
    qint64 penalty = 0;
    for (const Part& p : parts) {
        for (const Penalty::Row& r : p.statement.rows)
            t.setRow(row++,
                     {p.service->KRATKO, r.month.isBeforeAll() ? u"до учета"_s : r.month.toText(),
                      kopecks(r.amount.kopecks()), dateText(r.dueDate),
                      r.paidOn.isValid() ? dateText(r.paidOn) : u"не оплачено"_s,
                      QString::number(r.delayDays), QString::number(r.days300),
                      QString::number(r.days130), PenaltyRules::rateText(r.rate),
                      kopecks(r.penaltyKopecks)});
        t.setRow(row, {u"Итого по услуге «%1»: долг %2"_s.arg(
                          p.service->NAME, kopecks(p.statement.debt.kopecks()))});
        t.merge(0, row, columns - 1, 1);
        t.setText(columns - 1, row, kopecks(p.statement.penaltyKopecks));
        t.setStyle(0, row, ReportTable::Bold);
        t.setStyle(columns - 1, row, ReportTable::Bold);
        ++row;
        debt += p.statement.debt.kopecks();
        penalty += p.statement.penaltyKopecks;
    }
    t.setRow(row, {u"Всего: долг %1, пени"_s.arg(kopecks(debt))});
    t.merge(0, row, columns - 1, 1);
    t.setText(columns - 1, row, kopecks(penalty));
    t.setStyle(0, row, ReportTable::Bold);
    t.setStyle(columns - 1, row, ReportTable::Bold);
    row += 2;
    line(row, u"Руководитель ____________________ "_s + requisite.value(u"Руководитель"_s));
    t.setStyle(0, row, ReportTable::Bold);
}

void fillPenaltyList(AppContext& app, ReportTable& t, QDate asOf, const QString& selectionFilter,
                     Progress* progress) {
    const PenaltyRules::Rules rules = PenaltyRules::withOffice(app.db());
    struct Line {
        int client;
        int service; // its place among the shown services
        Money debt;
        qint64 penalty;
    };
    std::vector<Line> lines;
    for (size_t k = 0; k < app.state.ShownServices.size(); ++k)
        forEachStatement(
            app, rules, app.state.ShownServices[k].IDUSL, asOf, selectionFilter,
            [&](int client, const Penalty::Statement& s) {
                if (!s.debt.isZero() || s.penaltyKopecks != 0)
                    lines.push_back({client, int(k), s.debt, s.penaltyKopecks});
            },
            progress);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.client < b.client; });
    const QStringList head{u"ЛС"_s, u"ФИО"_s, u"Услуга"_s, u"Долг"_s, u"Пени"_s};
    const QString warning = PenaltyRules::unknownRateWarning(rules, asOf);
    const int top = warning.isEmpty() ? 1 : 2; // the heading's row
    t = ReportTable();
    t.title = ReportTitle::Report;
    t.setSize(int(lines.size()) + top + 2, int(head.size()));
    const int widths[] = {80, 200, 110, 90, 90};
    for (int c = 0; c < int(head.size()); ++c)
        t.setColumnWidth(c, widths[c]);
    t.setText(0, 0, u"Пени на %1"_s.arg(dateText(asOf)));
    t.merge(0, 0, int(head.size()), 1);
    t.setStyle(0, 0, ReportTable::Bold);
    if (!warning.isEmpty()) {
        t.setText(0, 1, warning);
        t.merge(0, 1, int(head.size()), 1);
        t.setStyle(0, 1, ReportTable::Bold);
    }
    t.setRow(top, head);
    for (int c = 0; c < int(head.size()); ++c)
        t.setStyle(c, top, ReportTable::Bold);
    // the subscribers' names, read in the order of their ids beside the lines
    const QString condition = selectionFilter.isEmpty() ? QString() : selectionFilter + u" "_s;
    ClientRows names(app.db(), u"select IDC, LS, FIO from Client %1order by IDC"_s.arg(condition));
    Money debt;
    qint64 penalty = 0;
    int row = top + 1;
    for (const Line& l : lines) {
        while (names.client() < l.client)
            names.next();
        const bool known = names.client() == l.client;
        t.setRow(row++, {known ? names.at(1).toText() : QString(),
                         known ? names.at(2).toText() : u"(нет в базе, код %1)"_s.arg(l.client),
                         app.state.ShownServices[size_t(l.service)].KRATKO, l.debt.toText(),
                         kopecks(l.penalty)});
        debt += l.debt;
        penalty += l.penalty;
    }
    t.setRow(row, {u"Итого"_s, {}, {}, debt.toText(), kopecks(penalty)});
    t.setStyle(0, row, ReportTable::Bold);
}

void fillPenaltyDocument(AppContext& app, ReportTable& t, int docId) {
    Connection& db = app.db();
    const ResultSet doc =
        db.query(u"select NOMDOK, DATADOK, OSNOV from Dokum where IDDOK=%1 and TIPDOK=\"%2\""_s.arg(
            QString::number(docId), typeCode(DocType::Penalty)));
    if (doc.rowCount == 0)
        throw DbError(u"Начисления пени с кодом %1 нет: его, возможно, удалили."_s.arg(docId));
    struct Line {
        QString account, name, service;
        Money amount;
    };
    std::vector<Line> lines;
    for (const TVidUslugi& s : app.state.ShownServices) {
        const QString table = PenaltyAccrual::tableName(s.IDUSL);
        if (!db.catalog().columns(table))
            continue;
        const ResultSet r = db.query(
            u"select Client.LS, Client.FIO, %1.PENI, %1.CLIENT from %1 LEFT JOIN Client ON "
            u"Client.IDC = %1.CLIENT where %1.DOK=%2 order by %1.CLIENT"_s.arg(
                table, QString::number(docId)));
        for (int i = 0; i < r.rowCount; ++i)
            lines.push_back({r.at(i, 0).toText(),
                             r.at(i, 1).isNull()
                                 ? u"(нет в базе, код %1)"_s.arg(r.at(i, 3).toInteger())
                                 : r.at(i, 1).toText(),
                             s.KRATKO, r.at(i, 2).toMoney()});
    }
    const QStringList head{u"ЛС"_s, u"ФИО"_s, u"Услуга"_s, u"Пени"_s};
    t = ReportTable();
    t.title = ReportTitle::Report;
    t.setSize(int(lines.size()) + 3, int(head.size()));
    const int widths[] = {80, 220, 110, 90};
    for (int c = 0; c < int(head.size()); ++c)
        t.setColumnWidth(c, widths[c]);
    t.setText(0, 0,
              u"Начисление пени № %1 от %2 (%3)"_s.arg(QString::number(doc.at(0, 0).toInteger()),
                                                       dateText(doc.at(0, 1).toDate()),
                                                       doc.at(0, 2).toText()));
    t.merge(0, 0, int(head.size()), 1);
    t.setStyle(0, 0, ReportTable::Bold);
    t.setRow(1, head);
    for (int c = 0; c < int(head.size()); ++c)
        t.setStyle(c, 1, ReportTable::Bold);
    Money total;
    int row = 2;
    for (const Line& l : lines) {
        t.setRow(row++, {l.account, l.name, l.service, l.amount.toText()});
        total += l.amount;
    }
    t.setRow(row, {u"Итого"_s, {}, {}, total.toText()});
    t.setStyle(0, row, ReportTable::Bold);
}

} // namespace Penalties
