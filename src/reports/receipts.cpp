#include "reports/receipts.h"

#include "common/period.h"
#include "db/dberror.h"
#include "documents/document.h"
#include "reports/registers.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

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

struct Payer {
    Receipt receipt;
    QString place, street, house, building, flat;
};

QString unitOf(const QString& osnova) {
    if (osnova.compare(u"OB_PL"_s, Qt::CaseInsensitive) == 0 ||
        osnova.compare(u"ZH_PL"_s, Qt::CaseInsensitive) == 0)
        return u"м²"_s;
    return u"чел."_s;
}

Money quantityOf(const Receipt& r, const QString& osnova) {
    if (osnova.compare(u"OB_PL"_s, Qt::CaseInsensitive) == 0)
        return r.totalArea;
    if (osnova.compare(u"ZH_PL"_s, Qt::CaseInsensitive) == 0)
        return r.livingArea;
    return Money::fromInteger(r.residents);
}

} // namespace

Money Receipt::charged() const {
    Money sum;
    for (const ReceiptLine& l : lines)
        sum += l.total();
    return sum;
}

qint64 Receipt::toPayKopecks() const {
    const qint64 kopecks = due().kopecks();
    return kopecks > 0 ? kopecks : 0;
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

std::vector<ReceiptFile> receiptFiles(const ReceiptSet& set, const ReceiptSplit& split) {
    const QString head = u"Квитанции "_s + set.period;
    std::vector<ReceiptFile> files;
    const size_t n = set.receipts.size();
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
        const auto what = [&](const Receipt& r) -> QString {
            const QString place = r.place.isEmpty() ? u"без населенного пункта"_s : r.place;
            if (split.kind == ReceiptSplit::Settlement)
                return place;
            return place + u", "_s + (r.street.isEmpty() ? u"без улицы"_s : r.street);
        };
        for (size_t i = 0; i < n; ++i) {
            const QString w = what(set.receipts[i]);
            if (files.empty() || i == 0 || what(set.receipts[i - 1]) != w)
                files.push_back({head + u" - "_s + w, i, 0});
            ++files.back().count;
        }
    }
    // a name holds no character a file name may not, and no two files share one
    QSet<QString> taken;
    for (ReceiptFile& f : files) {
        f.name.replace(QRegularExpression(u"[\\/:*?\"<>|\x00-\x1F]"_s), u"_"_s);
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

ReceiptSet buildReceipts(AppContext& app, const QString& period, const QString& selectionFilter,
                         Progress* progress) {
    const auto month = Period::parse(period);
    if (!month || month->isBeforeAll())
        throw DbError(u"Период «%1» записан неверно: нужен ММ.ГГГГ."_s.arg(period));
    ReceiptSet set;
    set.period = period;
    Connection& db = app.db();
    set.payee = Payee::load(db);
    if (const QString p = Payee::incomplete(set.payee); !p.isEmpty())
        throw DbError(p);

    // the payers of the selection
    const ResultSet clients = db.query(
        u"SELECT Client.IDC, Client.LS, Client.FIO, Client.KOL, Client.OB_PL, Client.ZH_PL, "
        u"[Gorod].[NAME] as Гор, [Rajon].[NAME] as Рай, [NasPunkt].[NAME] as НП, [Street].[NAME] "
        u"as Ул, Client.DOM as Дом, Client.KORP as Корп, Client.KVART as Кв FROM (((Client LEFT "
        u"JOIN Rajon ON Client.RN = Rajon.ID) LEFT JOIN NasPunkt ON Client.NP = NasPunkt.ID) LEFT "
        u"JOIN Street ON Client.ST = Street.ID) LEFT JOIN Gorod ON Client.GD = Gorod.ID %1"_s.arg(
            selectionFilter));
    QHash<qint64, size_t> byClient; // by the subscriber's id
    std::vector<Payer> payers;
    payers.reserve(size_t(clients.rowCount));
    const auto text = [&](int row, const char16_t* column) {
        return clients.at(row, clients.columnIndex(QStringView(column))).toText();
    };
    for (int i = 0; i < clients.rowCount; ++i) {
        Payer p;
        Receipt& r = p.receipt;
        r.clientId = int(clients.at(i, 0).toInteger());
        r.account = clients.at(i, 1).toText();
        r.name = clients.at(i, 2).toText();
        r.residents = clients.at(i, 3).toInteger();
        r.totalArea = clients.at(i, 4).toMoney();
        r.livingArea = clients.at(i, 5).toMoney();
        // the parts a subscriber lacks leave no empty places between commas
        r.address = composeAddress(clients, i)
                        .replace(QRegularExpression(u"(,\\s*)+,"_s), u","_s)
                        .trimmed();
        p.place = text(i, u"Гор").isEmpty() ? text(i, u"НП") : text(i, u"Гор");
        p.street = text(i, u"Ул");
        r.place = p.place;
        r.street = p.street;
        p.house = text(i, u"Дом");
        p.building = text(i, u"Корп");
        p.flat = text(i, u"Кв");
        byClient.insert(r.clientId, payers.size());
        payers.push_back(std::move(p));
    }

    // the tariffs of the shown services
    const QString filter =
        selectionFilter.isEmpty() ? QString() : reportClientFilter(selectionFilter);
    std::vector<QHash<int, Money>> tariffs;
    for (const TVidUslugi& s : app.state.ShownServices) {
        QHash<int, Money> t;
        const ResultSet r = db.query(u"select CLIENT, TARIF from Tarif%1%2"_s.arg(
            QString::number(s.IDUSL), filter.isEmpty() ? QString() : u" where "_s + filter));
        for (int i = 0; i < r.rowCount; ++i)
            if (!r.at(i, 1).isNull())
                t.insert(int(r.at(i, 0).toInteger()), r.at(i, 1).toMoney());
        tariffs.push_back(std::move(t));
    }

    // the month's figures as the charge register gives them, balances-only subscribers too
    std::vector<bool> listed(payers.size(), false);
    const ChargeRecords records = chargeRecords(app, period, filter, nullptr, true);
    for (const TOtchMass& m : records.list) {
        const auto it = byClient.constFind(m.subscriber->client);
        if (it == byClient.constEnd())
            continue; // a subscriber no longer in the register has no receipt
        Receipt& r = payers[*it].receipt;
        listed[*it] = true;
        r.opening += m.opening;
        r.payments += m.payments;
        if (m.charged.isZero() && m.benefit.isZero() && m.correction.isZero())
            continue;
        const TVidUslugi& s = app.state.ShownServices[size_t(m.serviceOrder)];
        ReceiptLine line;
        line.service = s.NAME.isEmpty() ? s.KRATKO : s.NAME;
        line.unit = unitOf(s.OSNOVA);
        line.quantity = quantityOf(r, s.OSNOVA);
        const auto tariff = tariffs[size_t(m.serviceOrder)].constFind(r.clientId);
        if (tariff != tariffs[size_t(m.serviceOrder)].constEnd()) {
            line.tariff = *tariff;
            line.hasTariff = true;
        }
        line.charged = m.charged;
        line.benefit = m.benefit;
        line.correction = m.correction;
        r.lines.push_back(line);
    }

    std::vector<Payer*> chosen;
    for (size_t i = 0; i < payers.size(); ++i)
        if (listed[i])
            chosen.push_back(&payers[i]);
    std::stable_sort(chosen.begin(), chosen.end(), [](const Payer* a, const Payer* b) {
        const auto key = [](const Payer* p) {
            return std::tuple(p->place.toLower(), p->street.toLower(), Natural(p->house).key(),
                              Natural(p->building).key(), Natural(p->flat).key(),
                              Natural(p->receipt.account).key());
        };
        return key(a) < key(b);
    });

    const QString paymPeriod = u"%1%2"_s.arg(month->month(), 2, 10, QLatin1Char('0'))
                                   .arg(month->year() % 100, 2, 10, QLatin1Char('0'));
    int done = 0;
    for (Payer* p : chosen) {
        Receipt& r = p->receipt;
        Payee::Payment payment;
        payment.sumKopecks = r.toPayKopecks();
        payment.purpose =
            u"Оплата жилищно-коммунальных услуг за %1, л/с %2"_s.arg(period, r.account);
        payment.payerAccount = r.account;
        const QStringList names = r.name.simplified().split(u' ', Qt::SkipEmptyParts);
        payment.lastName = names.value(0);
        payment.firstName = names.value(1);
        payment.middleName = names.mid(2).join(u' ');
        payment.payerAddress = r.address;
        payment.period = paymPeriod;
        r.payload = Payee::paymentPayload(set.payee, payment);
        if (!r.payload.ok())
            throw DbError(
                u"Квитанция абонента %1 (л/с %2): %3"_s.arg(r.name, r.account, r.payload.error));
        set.receipts.push_back(std::move(r));
        if (progress)
            progress->setValue(++done, int(chosen.size()));
    }
    return set;
}
