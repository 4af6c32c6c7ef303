#include "reports/receipts.h"
#include "subscribers/meters.h"

#include "common/period.h"
#include "db/dberror.h"
#include "documents/document.h"
#include "penalties/penaltyaccrual.h"
#include "penalties/penaltyrules.h"
#include "reports/registers.h"
#include "subscribers/address.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// A line's source as the book keeps it (-1: not a metered service's).
qint8 sourceCode(const QString& billedBy) {
    for (Meters::Source s :
         {Meters::Source::Reading, Meters::Source::Average, Meters::Source::Norm})
        if (billedBy == Meters::billedBy(s))
            return qint8(s);
    return -1;
}

// A house or flat number compared as people read it: "5" < "11а" < "12".
struct Natural {
    qint64 number = 0;
    QString rest;
    explicit Natural(const QString& text) {
        int i = 0;
        while (i < text.size() && text[i].isDigit() && i < 15)
            number = number * 10 + text[i++].digitValue();
        rest = text.mid(i).toLower();
    }
    auto key() const { return std::pair(number, rest); }
};

// A receipt's texts in ReceiptBook: each ended by a byte UTF-8 never holds.
constexpr char TextEnd = '\xFF';
enum TextField { Account, Name, Address, Place, Street };

// account, name, address, place, street in one string
QByteArray packTexts(std::initializer_list<QString> texts) {
    QByteArray packed;
    for (const QString& t : texts)
        packed += t.toUtf8() + TextEnd;
    return packed;
}

QString textField(const QByteArray& texts, int k) {
    qsizetype from = 0;
    for (int j = 0; j < k; ++j)
        from = texts.indexOf(TextEnd, from) + 1;
    return QString::fromUtf8(texts.constData() + from, texts.indexOf(TextEnd, from) - from);
}

QString unitOf(const QString& osnova) {
    if (Meters::isMetered(osnova))
        return u"м³"_s;
    if (osnova.compare(u"OB_PL"_s, Qt::CaseInsensitive) == 0 ||
        osnova.compare(u"ZH_PL"_s, Qt::CaseInsensitive) == 0)
        return u"м²"_s;
    return u"чел."_s;
}

Money quantityOf(qint64 residents, Money totalArea, Money livingArea, const QString& osnova) {
    if (osnova.compare(u"OB_PL"_s, Qt::CaseInsensitive) == 0)
        return totalArea;
    if (osnova.compare(u"ZH_PL"_s, Qt::CaseInsensitive) == 0)
        return livingArea;
    return Money::fromInteger(residents);
}

} // namespace

Money Receipt::charged() const {
    Money sum;
    for (const ReceiptLine& l : lines)
        sum += l.total();
    return sum;
}

qint64 Receipt::toPayKopecks() const {
    const qint64 kopecks = main().kopecks();
    return (kopecks > 0 ? kopecks : 0) + (penaltyInCode ? penalty.kopecks() : 0);
}

namespace {

qint64 columnSum(const std::vector<PrintedFigures::Line>& lines,
                 qint64 PrintedFigures::Line::*column) {
    qint64 sum = 0;
    for (const PrintedFigures::Line& l : lines)
        sum += l.*column;
    return sum;
}

} // namespace

qint64 PrintedFigures::charged() const {
    return columnSum(lines, &Line::charged);
}

qint64 PrintedFigures::benefit() const {
    return columnSum(lines, &Line::benefit);
}

qint64 PrintedFigures::correction() const {
    return columnSum(lines, &Line::correction);
}

qint64 PrintedFigures::month() const {
    return charged() + benefit() + correction();
}

PrintedFigures Receipt::printed() const {
    // every figure as it enters the due amount (payments subtracted), floored to the kopeck
    constexpr qint64 PerKopeck = 100; // ten-thousandths
    std::vector<qint64> exact;
    for (const ReceiptLine& l : lines)
        for (Money m : {l.charged, l.benefit, l.correction})
            exact.push_back(m.units());
    exact.push_back(opening.units());
    exact.push_back(-payments.units());
    std::vector<qint64> kopecks(exact.size());
    std::vector<qint64> fraction(exact.size());
    qint64 floored = 0;
    for (size_t i = 0; i < exact.size(); ++i) {
        qint64 q = exact[i] / PerKopeck, r = exact[i] % PerKopeck;
        if (r < 0) {
            --q;
            r += PerKopeck;
        }
        kopecks[i] = q;
        fraction[i] = r;
        floored += q;
    }
    // the kopecks left to the ledger's amount go to the largest fractions
    qint64 left = due().kopecks() - floored;
    std::vector<size_t> order(exact.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return fraction[a] > fraction[b]; });
    for (size_t k = 0; left > 0 && k < order.size(); ++k, --left)
        if (fraction[order[k]] > 0)
            ++kopecks[order[k]];
        else
            break;
    PrintedFigures p;
    size_t i = 0;
    for (size_t n = 0; n < lines.size(); ++n, i += 3)
        p.lines.push_back({kopecks[i], kopecks[i + 1], kopecks[i + 2]});
    p.opening = kopecks[i];
    p.payments = -kopecks[i + 1];
    return p;
}

std::optional<ReceiptSplit> parseReceiptSplit(const QString& text) {
    if (text == u"settlement")
        return ReceiptSplit{ReceiptSplit::Settlement, 0};
    if (text == u"street")
        return ReceiptSplit{ReceiptSplit::Street, 0};
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok && n >= 1)
        return ReceiptSplit{ReceiptSplit::Count, n};
    return std::nullopt;
}

std::vector<ReceiptFile> receiptFiles(const ReceiptBook& book, const ReceiptSplit& split) {
    const QString head = u"Квитанции "_s + book.period;
    std::vector<ReceiptFile> files;
    const size_t n = book.size();
    if (split.kind == ReceiptSplit::One) {
        files.push_back({head, 0, n});
    } else if (split.kind == ReceiptSplit::Count) {
        const size_t per = size_t(std::max(1, split.count));
        const int width = int(QString::number(n).size());
        for (size_t first = 0; first < n; first += per) {
            const size_t count = std::min(per, n - first);
            files.push_back({u"%1 - %2-%3"_s.arg(head)
                                 .arg(qulonglong(first + 1), width, 10, QChar(u'0'))
                                 .arg(qulonglong(first + count), width, 10, QChar(u'0')),
                             first, count});
        }
    } else {
        const auto what = [&](size_t i) -> QString {
            const QString place = book.place(i);
            const QString shown = place.isEmpty() ? u"без населенного пункта"_s : place;
            if (split.kind == ReceiptSplit::Settlement)
                return shown;
            const QString street = book.street(i);
            return shown + u", "_s + (street.isEmpty() ? u"без улицы"_s : street);
        };
        QString previous;
        for (size_t i = 0; i < n; ++i) {
            const QString w = what(i);
            if (files.empty() || w != previous)
                files.push_back({head + u" - "_s + w, i, 0});
            ++files.back().count;
            previous = w;
        }
    }
    // a name holds no character a file name may not, and no two files share one
    QSet<QString> taken;
    for (ReceiptFile& f : files) {
        static const QRegularExpression forbidden(u"[\\/:*?\"<>|\x00-\x1F]"_s);
        f.name.replace(forbidden, u"_"_s);
        f.name = f.name.trimmed();
        const QString base = f.name;
        for (int k = 2; taken.contains(f.name.toLower()); ++k)
            f.name = u"%1 (%2)"_s.arg(base).arg(k);
        taken.insert(f.name.toLower());
    }
    return files;
}

QString monthName(const QString& period) {
    static const char16_t* const names[] = {u"январь",   u"февраль", u"март",   u"апрель",
                                            u"май",      u"июнь",    u"июль",   u"август",
                                            u"сентябрь", u"октябрь", u"ноябрь", u"декабрь"};
    const auto p = Period::parse(period);
    if (!p || p->month() < 1)
        return period;
    return QString::fromUtf16(names[p->month() - 1]) + u' ' + QString::number(p->year());
}

quint32 ReceiptBook::kindOf(const QString& service, const QString& unit) {
    for (size_t k = 0; k < m_kinds.size(); ++k)
        if (m_kinds[k].first == service && m_kinds[k].second == unit)
            return quint32(k);
    m_kinds.emplace_back(service, unit);
    return quint32(m_kinds.size() - 1);
}

void ReceiptBook::add(const Receipt& r) {
    Entry e;
    e.texts = packTexts({r.account, r.name, r.address, r.place, r.street});
    e.residents = r.residents;
    e.totalArea = r.totalArea;
    e.livingArea = r.livingArea;
    e.opening = r.opening;
    e.payments = r.payments;
    e.accrued = r.accrued;
    e.penalty = r.penalty;
    e.clientId = r.clientId;
    e.firstLine = quint32(m_lines.size());
    e.lineCount = quint32(r.lines.size());
    for (const ReceiptLine& l : r.lines)
        m_lines.push_back({kindOf(l.service, l.unit), l.hasTariff, sourceCode(l.source), l.quantity,
                           l.tariff, l.charged, l.benefit, l.correction});
    m_order.push_back(quint32(m_entries.size()));
    m_entries.push_back(std::move(e));
}

QString ReceiptBook::field(size_t i, int k) const {
    return textField(m_entries[m_order[i]].texts, k);
}

QString ReceiptBook::place(size_t i) const {
    return field(i, Place);
}

QString ReceiptBook::street(size_t i) const {
    return field(i, Street);
}

Receipt ReceiptBook::receipt(const Entry& e) const {
    Receipt r;
    r.clientId = e.clientId;
    r.account = textField(e.texts, Account);
    r.name = textField(e.texts, Name);
    r.address = textField(e.texts, Address);
    r.place = textField(e.texts, Place);
    r.street = textField(e.texts, Street);
    r.residents = e.residents;
    r.totalArea = e.totalArea;
    r.livingArea = e.livingArea;
    r.opening = e.opening;
    r.payments = e.payments;
    r.accrued = e.accrued;
    r.penalty = e.penalty;
    r.penaltyInCode = penaltiesInCode;
    r.lines.reserve(e.lineCount);
    for (quint32 k = 0; k < e.lineCount; ++k) {
        const Line& l = m_lines[e.firstLine + k];
        ReceiptLine line;
        line.service = m_kinds[l.kind].first;
        line.unit = m_kinds[l.kind].second;
        line.quantity = l.quantity;
        if (l.source >= 0)
            line.source = Meters::billedBy(Meters::Source(l.source));
        line.tariff = l.tariff;
        line.hasTariff = l.hasTariff;
        line.charged = l.charged;
        line.benefit = l.benefit;
        line.correction = l.correction;
        r.lines.push_back(line);
    }
    r.payload = receiptPayload(payee, period, r);
    return r;
}

Receipt ReceiptBook::at(size_t i) const {
    return receipt(m_entries[m_order[i]]);
}

ReceiptSet ReceiptBook::part(size_t first, size_t count) const {
    ReceiptSet set;
    set.period = period;
    set.payee = payee;
    const size_t end = std::min(size(), first + count);
    set.receipts.reserve(end > first ? end - first : 0);
    for (size_t i = first; i < end; ++i)
        set.receipts.push_back(at(i));
    return set;
}

Payee::Payload receiptPayload(const Payee::Requisites& payee, const QString& period,
                              const Receipt& r) {
    Payee::Payment payment;
    payment.sumKopecks = r.toPayKopecks();
    payment.purpose = u"Оплата жилищно-коммунальных услуг за %1, л/с %2"_s.arg(period, r.account);
    payment.payerAccount = r.account;
    const QStringList names = r.name.simplified().split(u' ', Qt::SkipEmptyParts);
    payment.lastName = names.value(0);
    payment.firstName = names.value(1);
    payment.middleName = names.mid(2).join(u' ');
    payment.payerAddress = r.address;
    if (const auto month = Period::parse(period)) // MMYY
        payment.period = u"%1%2"_s.arg(month->month(), 2, 10, QLatin1Char('0'))
                             .arg(month->year() % 100, 2, 10, QLatin1Char('0'));
    return Payee::paymentPayload(payee, payment);
}

// The phases of buildReceipts, each filling its part of the book.
struct ReceiptBookBuilder {
    ReceiptBook& book;
    std::vector<ReceiptBook::Entry>& entries = book.m_entries;
    QHash<qint64, quint32> byClient; // the entry of a subscriber's id
    std::vector<quint32> order;      // the entries in printing order
    std::vector<bool> listed;        // an entry with a line, a balance or a penalty

    // The payers of the selection in the printing order: by address, then by account.
    void readPayers(Connection& db, const QString& selectionFilter) {
        const ResultSet clients = db.query(
            u"SELECT Client.IDC, Client.LS, Client.FIO, Client.KOL, Client.OB_PL, Client.ZH_PL, "
            u"[Gorod].[NAME] as Гор, [Rajon].[NAME] as Рай, [NasPunkt].[NAME] as НП, [Street].[NAME] "
            u"as Ул, Client.DOM as Дом, Client.KORP as Корп, Client.KVART as Кв FROM (((Client LEFT "
            u"JOIN Rajon ON Client.RN = Rajon.ID) LEFT JOIN NasPunkt ON Client.NP = NasPunkt.ID) LEFT "
            u"JOIN Street ON Client.ST = Street.ID) LEFT JOIN Gorod ON Client.GD = Gorod.ID %1"_s
                .arg(selectionFilter));
        using NaturalKey = decltype(Natural(QString()).key());
        using OrderKey =
            std::tuple<QString, QString, NaturalKey, NaturalKey, NaturalKey, NaturalKey>;
        std::vector<OrderKey> keys;
        keys.reserve(size_t(clients.rowCount));
        byClient.reserve(clients.rowCount);
        entries.reserve(size_t(clients.rowCount));
        const auto text = [&](int row, const char16_t* column) {
            return clients.at(row, clients.columnIndex(QStringView(column))).toText();
        };
        for (int i = 0; i < clients.rowCount; ++i) {
            ReceiptBook::Entry e;
            e.clientId = int(clients.at(i, 0).toInteger());
            e.residents = clients.at(i, 3).toInteger();
            e.totalArea = clients.at(i, 4).toMoney();
            e.livingArea = clients.at(i, 5).toMoney();
            const QString account = clients.at(i, 1).toText();
            // the parts a subscriber lacks leave no empty places between commas
            const QString address = withoutEmptyParts(composeAddress(clients, i));
            const QString place = text(i, u"Гор").isEmpty() ? text(i, u"НП") : text(i, u"Гор");
            const QString street = text(i, u"Ул");
            e.texts = packTexts({account, clients.at(i, 2).toText(), address, place, street});
            keys.emplace_back(place.toLower(), street.toLower(), Natural(text(i, u"Дом")).key(),
                              Natural(text(i, u"Корп")).key(), Natural(text(i, u"Кв")).key(),
                              Natural(account).key());
            byClient.insert(e.clientId, quint32(entries.size()));
            entries.push_back(std::move(e));
        }
        order.resize(entries.size());
        for (quint32 i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
        listed.assign(entries.size(), false);
    }

    // The month's figures as the charge register gives them, balances-only subscribers too;
    // counted first, so that a receipt's lines stand together in the book's one table.
    void readMonth(AppContext& app, const ChargeRecords& records) {
        const auto hasLine = [](const TOtchMass& m) {
            return !(m.charged.isZero() && m.benefit.isZero() && m.correction.isZero());
        };
        for (const TOtchMass& m : records.list) {
            const auto it = byClient.constFind(m.subscriber->client);
            if (it == byClient.constEnd())
                continue; // a subscriber no longer in the register has no receipt
            ReceiptBook::Entry& e = entries[*it];
            listed[*it] = true;
            e.opening += m.opening;
            e.payments += m.payments;
            if (hasLine(m))
                ++e.lineCount;
        }
        quint32 lines = 0;
        for (ReceiptBook::Entry& e : entries) {
            e.firstLine = lines;
            lines += e.lineCount;
            e.lineCount = 0;
        }
        book.m_lines.resize(lines);
        for (const TOtchMass& m : records.list) {
            const auto it = byClient.constFind(m.subscriber->client);
            if (it == byClient.constEnd() || !hasLine(m))
                continue;
            ReceiptBook::Entry& e = entries[*it];
            ReceiptBook::Line& l = book.m_lines[e.firstLine + e.lineCount++];
            const TVidUslugi& s = app.state.ShownServices[size_t(m.serviceOrder)];
            l.kind = quint32(m.serviceOrder);
            if (Meters::isMetered(s.OSNOVA)) {
                // what the month's charge lines used, as the charge register's records carry it
                l.quantity = m.used;
                if (const auto source = Meters::sourceOf(m.source))
                    l.source = qint8(*source);
            } else {
                l.quantity = quantityOf(e.residents, e.totalArea, e.livingArea, s.OSNOVA);
            }
            l.charged = m.charged;
            l.benefit = m.benefit;
            l.correction = m.correction;
        }
    }

    // The penalties accrued up to the month's close, per service: what a service's balance
    // overpays pays its penalties first.
    void readPenalties(AppContext& app, const ChargeRecords& records, Period month) {
        Connection& db = app.db();
        for (size_t order = 0; order < app.state.ShownServices.size(); ++order) {
            QHash<int, Money> accrued = PenaltyAccrual::accruedByClient(
                db, app.state.ShownServices[order].IDUSL, month.next());
            if (accrued.isEmpty())
                continue;
            for (const TOtchMass& m : records.list) {
                if (m.serviceOrder != int(order))
                    continue;
                const auto it = byClient.constFind(m.subscriber->client);
                const Money a = accrued.take(int(m.subscriber->client));
                if (it == byClient.constEnd() || a.isZero())
                    continue;
                ReceiptBook::Entry& e = entries[*it];
                e.accrued += a;
                e.penalty += PenaltyAccrual::split(m.closing(), a).penalty;
            }
            // penalties of a subscriber whose balance of the service is nothing
            for (auto a = accrued.constBegin(); a != accrued.constEnd(); ++a) {
                const auto it = byClient.constFind(a.key());
                if (it == byClient.constEnd() || a.value().isZero())
                    continue;
                ReceiptBook::Entry& e = entries[*it];
                listed[*it] = true;
                e.accrued += a.value();
                e.penalty += PenaltyAccrual::split(Money(), a.value()).penalty;
            }
        }
    }

    // The tariffs of the shown services, on their lines.
    void readTariffs(AppContext& app, const QString& filter) {
        Connection& db = app.db();
        for (size_t order = 0; order < app.state.ShownServices.size(); ++order) {
            const ResultSet r = db.query(u"select CLIENT, TARIF from Tarif%1%2"_s.arg(
                QString::number(app.state.ShownServices[order].IDUSL),
                filter.isEmpty() ? QString() : u" where "_s + filter));
            for (int i = 0; i < r.rowCount; ++i) {
                const auto it = byClient.constFind(r.at(i, 0).toInteger());
                if (it == byClient.constEnd() || r.at(i, 1).isNull())
                    continue;
                const ReceiptBook::Entry& e = entries[*it];
                for (quint32 k = 0; k < e.lineCount; ++k) {
                    ReceiptBook::Line& l = book.m_lines[e.firstLine + k];
                    if (l.kind == order) {
                        l.tariff = r.at(i, 1).toMoney();
                        l.hasTariff = true;
                    }
                }
            }
        }
    }
};

ReceiptBook buildReceipts(AppContext& app, const QString& period, const QString& selectionFilter,
                          Progress* progress) {
    const auto month = Period::parse(period);
    if (!month || month->isBeforeAll())
        throw DbError(u"Период «%1» записан неверно: нужен ММ.ГГГГ."_s.arg(period));
    ReceiptBook book;
    book.period = period;
    Connection& db = app.db();
    book.payee = Payee::load(db);
    if (const QString p = Payee::incomplete(book.payee); !p.isEmpty())
        throw DbError(p);

    ReceiptBookBuilder b{book};
    b.readPayers(db, selectionFilter); // its rows and keys are let go before the month is read
    // a kind of line per shown service, in their order
    for (const TVidUslugi& s : app.state.ShownServices)
        book.m_kinds.emplace_back(s.NAME.isEmpty() ? s.KRATKO : s.NAME, unitOf(s.OSNOVA));

    const QString filter =
        selectionFilter.isEmpty() ? QString() : reportClientFilter(selectionFilter);
    {
        const ChargeRecords records = chargeRecords(app, period, filter, nullptr, true, false);
        b.readMonth(app, records);
        b.readPenalties(app, records, *month);
    }
    book.penaltiesInCode = PenaltyRules::penaltiesInCode(db);
    b.readTariffs(app, filter);
    b.byClient = {};

    for (quint32 i : b.order)
        if (b.listed[i])
            book.m_order.push_back(i);

    // every payment code can be built before the first receipt is drawn
    for (size_t i = 0; i < book.size(); ++i) {
        const Receipt r = book.at(i);
        if (!r.payload.ok())
            throw DbError(
                u"Квитанция абонента %1 (л/с %2): %3"_s.arg(r.name, r.account, r.payload.error));
        if (progress)
            progress->setValue(int(i + 1), int(book.size()));
    }
    return book;
}
