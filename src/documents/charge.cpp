#include "documents/charge.h"
#include "documents/correction.h"
#include "subscribers/meters.h"

#include "db/dberror.h"
#include "db/query.h"
#include "db/sqltext.h"
#include "db/statementtemplate.h"
#include "db/transaction.h"
#include "period/currentperiod.h"
#include "period/snapshot.h"
#include "subscribers/clients.h"

using namespace Qt::StringLiterals;

ChargeAmounts chargeAmounts(Money quantity, Money tariff, qint64 residents,
                            const std::vector<BenefitRow>& benefits, Period period) {
    ChargeAmounts a;
    a.NACH = quantity * tariff;
    qint64 counted = 0;
    for (const BenefitRow& b : benefits) {
        if (!b.appliesIn(period))
            continue;
        const qint64 persons = grantedPersons(b.persons, residents, counted);
        a.LGOT += benefitDeduction(b.percent, tariff, persons);
    }
    a.ITOG = a.NACH + a.LGOT;
    return a;
}

namespace {

// A charge of so many subscribers reads what it needs of each in one pass beforehand.
constexpr size_t ManyRows = 500;

// The selected subscribers (excluded ones and repeats aside) with a line of the service already
// and those without one.
struct ChargeCount {
    int added = 0, skipped = 0;
};
ChargeCount countAgainst(const std::vector<DocumentRow>& rows, const QSet<int>& charged) {
    ChargeCount c;
    QSet<int> seen;
    for (const DocumentRow& row : rows) {
        if (Clients::isExcluded(row.TIPZ) || seen.contains(row.IDC))
            continue;
        seen.insert(row.IDC);
        ++(charged.contains(row.IDC) ? c.skipped : c.added);
    }
    return c;
}

} // namespace

QSet<int> chargedInPeriod(Connection& db, int service, const QString& period, int ownDocId) {
    QSet<int> out;
    auto reader = db.openReader(u"select CLIENT from Nachisl%1 where PERIOD=%2 and DOK<>%3"_s.arg(
        QString::number(service), SqlText::quoted(period), QString::number(ownDocId)));
    ResultSet chunk;
    for (bool more = true; more;) {
        chunk.clearRows();
        more = reader->read(chunk, 5000);
        for (int i = 0; i < chunk.rowCount; ++i)
            out.insert(int(chunk.at(i, 0).toInteger()));
    }
    return out;
}

std::vector<ChargeTarget> chargeAddsTo(AppContext& app, const std::vector<int>& services,
                                       int ownDocId, const std::vector<DocumentRow>& rows) {
    Connection& db = app.db();
    std::vector<ChargeTarget> out;
    for (const TVidUslugi& s : app.state.ShownServices) {
        if (std::find(services.begin(), services.end(), s.IDUSL) == services.end())
            continue;
        // the document the charge takes: the first of the period's lines not its own
        const ResultSet first =
            db.query(u"select TOP 1 DOK from Nachisl%1 where PERIOD=%2 and DOK<>%3"_s.arg(
                QString::number(s.IDUSL), SqlText::quoted(app.state.periodText()),
                QString::number(ownDocId)));
        if (first.rowCount == 0)
            continue;
        const int doc = int(first.at(0, 0).toInteger());
        auto it = std::find_if(out.begin(), out.end(),
                               [doc](const ChargeTarget& t) { return t.docId == doc; });
        if (it == out.end()) {
            ChargeTarget t;
            t.docId = doc;
            const ResultSet h =
                db.query(u"select NOMDOK, DATADOK from Dokum where IDDOK=%1"_s.arg(doc));
            if (h.rowCount > 0) {
                t.number = int(h.at(0, 0).toInteger());
                t.date = h.at(0, 1).toDate();
            }
            out.push_back(t);
            it = out.end() - 1;
        }
        const ChargeCount c =
            countAgainst(rows, chargedInPeriod(db, s.IDUSL, app.state.periodText(), ownDocId));
        it->services << s.NAME;
        it->added.push_back(c.added);
        it->skipped.push_back(c.skipped);
    }
    return out;
}

QString ChargeText::adding(const QString& period, const std::vector<ChargeTarget>& targets) {
    QStringList parts;
    for (const ChargeTarget& t : targets) {
        QStringList services;
        for (qsizetype i = 0; i < t.services.size(); ++i)
            services << u"%1: добавится строк %2, пропущено абонентов, уже начисленных за период, "
                        u"%3"_s.arg(t.services[i], QString::number(t.added[size_t(i)]),
                                    QString::number(t.skipped[size_t(i)]));
        parts << (t.number > 0 ? u"документ № %1 от %2 (%3)"_s.arg(QString::number(t.number),
                                                                   t.date.toString(u"dd.MM.yyyy"_s),
                                                                   services.join(u"; "_s))
                               : u"документ с кодом %1 (%2)"_s.arg(QString::number(t.docId),
                                                                   services.join(u"; "_s)));
    }
    return u"За период %1 эти услуги уже начислены: %2. Новые строки будут добавлены в этот "
           u"документ только для абонентов, у которых их еще нет; начисленное раньше "
           u"остается."_s.arg(period, parts.join(u"; "_s));
}

bool ChargeText::nothingLeft(const std::vector<ChargeTarget>& targets, size_t servicesTicked) {
    size_t services = 0;
    for (const ChargeTarget& t : targets)
        for (int added : t.added) {
            if (added > 0)
                return false;
            ++services;
        }
    return services == servicesTicked;
}

QString ChargeText::nothingLeft(const QString& period, const QStringList& services) {
    return u"За период %1 все выбранные абоненты уже начислены (%2): ничего не записано. "
           u"Чтобы начислить заново, удалите или измените документ начисления."_s.arg(
               period, services.join(u", "_s));
}

QString ChargeText::saved(const SaveResult& r) {
    QString text =
        u"Документ начисления № %1 сохранен: записано строк %2, сумма документа %3."_s.arg(
            QString::number(r.number), QString::number(r.lines),
            Money::kopecksText(r.total.kopecks(), true));
    for (const QString& remark : r.remarks)
        text += u"\n"_s + remark;
    return text;
}

namespace {

// A subscriber's months billed by average that a real reading settles, and the sum it makes.
struct SettledLine {
    int client = 0;
    Money amount;
    std::vector<Meters::Settlement> what;
};

// Inside the charge's transaction: a correction document dated as the charge, a fixed-sum line
// per subscriber whose averaged months a reading settled with a sum, and those months marked
// settled (by the document, or -1 when their shares equalled what they were billed).
void writeSettlement(AppContext& app, Connection& db, ActionJournal& journal, int service,
                     const DocumentHeader& chargeHeader, int chargeNumber, int chargeId,
                     const std::vector<SettledLine>& lines, SaveResult& result) {
    const ProgramState& st = app.state;
    const QString n = QString::number(service);
    int doc = -1;
    Money total;
    int written = 0;
    for (const SettledLine& l : lines)
        written += l.amount != Money();
    if (written > 0) {
        const NewDocument d = newDocument(db, DocType::Correction);
        doc = std::max(d.id, chargeId + 1); // the charge's own header may not be written yet
        const QString number = QString::number(d.number);
        db.execute(
            u"insert into Dokum (IDDOK,IDPR,TIPDOK,NOMDOK,NOMPR,DATADOK,OSNOV,USR) values "
            u"(%1 , %2 , \"2\" , %3 , %4 , \"%5\" , %6 , %7 )"_s.arg(
                QString::number(doc), SqlText::quoted(st.DocIdPrefix), number,
                SqlText::quoted(st.DocNumberPrefix), chargeHeader.date.toString(u"dd.MM.yyyy"_s),
                SqlText::quoted(u"Перерасчет месяцев, начисленных без показаний, по "
                                u"показаниям счетчиков (начисление № %1)"_s.arg(chargeNumber)),
                QString::number(app.CurrentUserId)));
        journal.HistZap(u"Dokum"_s, JournalText::correctionDocSaved(number), 0, doc);
        const ResultSet last = db.query(u"select max(IDK) from Korrekt%1"_s.arg(n));
        qint64 id = last.rowCount > 0 ? last.at(0, 0).toInteger() : 0;
        const StatementTemplate insert(
            u"insert into Korrekt%1 (IDK, DOK, CLIENT, PERIOD, KORR, NACH, KON, SPOSOB, VELICH, "
            u"USR) values (%2 , %3 , %4 , '%5' , \"%6\" , \"%7\" , \"%8\" , %9 , \"%10\" , %11)"_s,
            {service});
        for (const SettledLine& l : lines) {
            if (l.amount == Money())
                continue;
            db.execute(insert, {++id, doc, l.client, st.periodText(), l.amount, chargeHeader.date,
                                chargeHeader.date, int(CorrectionKind::Amount), l.amount,
                                app.CurrentUserId});
            total += l.amount;
        }
        db.execute(u"update Dokum set SUMMA=\"%1\" where IDDOK=%2"_s.arg(total.toText(),
                                                                         QString::number(doc)));
        journal.HistZap(u"Korrekt"_s + n, JournalText::correctionLinesSaved(number), 0, doc);
        result.remarks
            << u"Перерасчет месяцев, начисленных без показаний (по среднему или нормативу), по "
               u"пришедшим показаниям: "
               u"документ корректировки № %1, строк %2 на сумму %3."_s.arg(
                   number, QString::number(written), Money::kopecksText(total.kopecks(), true));
    }
    for (const SettledLine& l : lines)
        for (const Meters::Settlement& s : l.what) {
            QStringList months;
            for (const Period& p : s.months)
                months << SqlText::quoted(p.toText());
            db.execute(
                u"update %1 set KORDOK=%2 where PRIBOR=%3 and KORDOK=0 and PERIOD in (%4)"_s.arg(
                    Meters::AveragedTable, QString::number(l.amount == Money() ? -1 : doc),
                    QString::number(s.meter), months.join(u", "_s)));
        }
}

} // namespace

SaveResult charge(AppContext& app, const ChargeInput& input, Progress* progress) {
    SaveResult result;
    const ProgramState& st = app.state;
    if (input.rows.empty()) {
        result.refusal = DocText::NoSubscribers;
        return result;
    }
    // the ticked services in the order they are shown
    std::vector<const TVidUslugi*> services;
    for (const TVidUslugi& s : st.ShownServices)
        if (std::find(input.services.begin(), input.services.end(), s.IDUSL) !=
            input.services.end())
            services.push_back(&s);
    if (services.empty()) {
        result.refusal = u"Отметьте услуги, которые нужно начислить."_s;
        return result;
    }
    if (SaveResult refused = refuseHeader(input.header, st.CurrentPeriod); !refused.ok())
        return refused;
    for (const TVidUslugi* s : services)
        if (!knownBase(s->OSNOVA)) {
            result.refusal =
                u"У услуги «%1» основание начисления «%2» — не KOL, OB_PL, ZH_PL или SCHET. "
                u"Исправьте услугу в справочнике."_s.arg(s->NAME, s->OSNOVA);
            return result;
        }
    const Period period = st.period(); // there is one: the header's date lies in it
    const QString periodText = period.toText();

    Connection& db = app.db();
    ActionJournal journal = app.journal();
    Transaction tx(db);
    if (!periodStillCurrent(app)) {
        SaveResult moved;
        moved.refusal = PeriodText::movedForDocument(app.state.periodText());
        moved.warning = true;
        return moved;
    }
    const StoredHeader h = claimHeader(db, DocType::Charge, input.header);
    const QString number = QString::number(h.number);
    const QString date = input.header.date.toString(u"dd.MM.yyyy"_s);
    result.number = h.number;
    const int d0 = h.id;
    int current = d0;
    bool headerRemoved = false, headerWritten = false;
    int addedNumber = 0; // the number of the period's document the lines were added to
    QDate addedDate;
    QStringList fullyCharged; // the services whose every selected subscriber was charged already

    // a subscriber's benefit holders are read once, for the first service charged; for many
    // subscribers all of them in one pass (a server then answers once, not once a subscriber)
    const StatementTemplate benefitsOf(u"select * from Lgoty where (CLIENT=%1)"_s);
    Query benefits(db);
    const bool benefitsAtOnce = st.ChargeBenefits && input.rows.size() >= ManyRows;
    QHash<int, std::vector<BenefitRow>> benefitsRead;
    if (benefitsAtOnce)
        benefitsRead = allBenefitRows(db);
    QHash<std::pair<int, int>, Money> documentSums; // by document and service
    for (const TVidUslugi* service : services) {
        const QString n = QString::number(service->IDUSL);
        int doc = d0;
        // the header goes once: a later pass that adds to another document must not lose it
        if (!headerRemoved)
            db.execute(u"delete * from Dokum where IDDOK=%1"_s.arg(d0));
        headerRemoved = true;
        db.execute(u"delete * from Nachisl%1 where DOK=%2"_s.arg(n, QString::number(d0)));
        const bool metered = Meters::isMetered(service->OSNOVA);
        std::optional<Meters::MonthQuantities> quantities;
        if (metered) {
            Meters::ensureUsedTable(db, service->IDUSL);
            Meters::ensureAveragedTable(db);
            Meters::forgetUsed(db, service->IDUSL, d0);
            quantities.emplace(db, service->IDUSL, period);
        }
        const ResultSet count =
            db.query(u"select count(*) from Nachisl%1 where PERIOD=\"%2\""_s.arg(n, periodText));
        const bool adding = count.rowCount > 0 && count.at(0, 0).toInteger() > 0;
        // a subscriber already charged the service in the period is never charged again
        QSet<int> charged;
        int docNumber = h.number;
        if (adding) {
            charged = chargedInPeriod(db, service->IDUSL, periodText, d0);
            const ChargeCount c = countAgainst(input.rows, charged);
            if (c.skipped > 0)
                result.remarks << u"Услуга «%1»: пропущено абонентов, уже начисленных за %2, — "
                                  u"%3."_s.arg(service->NAME, periodText,
                                               QString::number(c.skipped));
            if (c.added == 0) {
                fullyCharged << service->NAME;
                continue;
            }
            const ResultSet first =
                db.query(u"select * from Nachisl%1 where PERIOD=\"%2\""_s.arg(n, periodText));
            doc = int(first.at(0, first.columnIndex(u"DOK")).toInteger());
            const ResultSet header =
                db.query(u"select NOMDOK, DATADOK from Dokum where IDDOK=%1"_s.arg(doc));
            if (header.rowCount > 0) {
                addedNumber = docNumber = int(header.at(0, 0).toInteger());
                addedDate = header.at(0, 1).toDate();
            }
            journal.HistZap(u"Dokum"_s, JournalText::chargeDocAdded(periodText), 0, doc);
        } else {
            if (!headerWritten)
                db.execute(u"insert into Dokum (IDDOK,IDPR,TIPDOK,NOMDOK,NOMPR,DATADOK,OSNOV,USR) "
                           u"values (%1 , %2 , \"1\" , %3 , %4 , \"%5\" , %6 , %7 )"_s.arg(
                               QString::number(doc), SqlText::quoted(st.DocIdPrefix), number,
                               SqlText::quoted(st.DocNumberPrefix), date,
                               SqlText::quoted(input.header.note),
                               QString::number(app.CurrentUserId)));
            headerWritten = true;
            journal.HistZap(u"Dokum"_s, JournalText::chargeDocSaved(number), 0, doc);
        }
        current = doc;
        const ResultSet last = db.query(u"select max(IDR) from Nachisl%1"_s.arg(n));
        qint64 id = last.rowCount > 0 ? last.at(0, 0).toInteger() : 0;

        if (progress)
            progress->processEvents();
        const StatementTemplate insert(
            u"insert into Nachisl%1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) values (%2 , "
            u"%3 , %4 , '%5' , \"%6\" , \"%7\" , \"%8\" , %9)"_s,
            {service->IDUSL});
        const StatementTemplate usedInsert(
            u"insert into NachislSch%1 (IDR, DOK, CLIENT, PERIOD, OBJEM, ISTOCHNIK, PRIM) values "
            u"(%2 , %3 , %4 , '%5' , \"%6\" , \"%7\" , \"%8\")"_s,
            {service->IDUSL});
        const StatementTemplate averagedInsert(
            u"insert into SredneeSch (PRIBOR, CLIENT, USLUGA, PERIOD, DOK, OBJEM, KORDOK) values "
            u"(%1 , %2 , %3 , '%4' , %5 , \"%6\" , %7)"_s);
        std::vector<SettledLine> settled;
        const std::vector<BenefitRow> none;
        for (const DocumentRow& row : input.rows) {
            if (Clients::isExcluded(row.TIPZ) || charged.contains(row.IDC))
                continue;
            charged.insert(row.IDC); // a subscriber listed twice gets one line
            const Money tariff = row.tariffs.value(service->IDUSL);
            const std::vector<BenefitRow>* rowsOf = &none;
            if (st.ChargeBenefits) {
                auto it = benefitsRead.find(row.IDC);
                if (it == benefitsRead.end() && !benefitsAtOnce) {
                    benefits.open(benefitsOf, {row.IDC});
                    it = benefitsRead.insert(row.IDC, benefitRows(benefits.rows()));
                }
                if (it != benefitsRead.end())
                    rowsOf = &*it;
            }
            // a metered service: the month's consumption, and what it was found by
            Meters::Consumption used;
            if (metered)
                used = quantities->of(row.IDC, row.KOL);
            ChargeAmounts a = chargeAmounts(metered ? used.quantity : row.quantity(service->OSNOVA),
                                            tariff, row.KOL, *rowsOf, period);
            if (metered) {
                // a metered quantity in litres bills whole kopecks
                a.NACH = a.NACH.roundHalfAway2();
                a.ITOG = a.NACH + a.LGOT;
            }
            db.send(insert,
                    {++id, doc, row.IDC, periodText, a.NACH, a.LGOT, a.ITOG, app.CurrentUserId});
            if (metered) {
                db.send(usedInsert, {id, doc, row.IDC, periodText, used.quantity,
                                     Meters::sourceText(used.source), used.note});
                for (const Meters::AveragedVolume& a : used.averaged)
                    db.send(averagedInsert, {a.meter, row.IDC, service->IDUSL, periodText, doc,
                                             a.volume, a.settles ? 0 : -1});
                if (!used.settled.empty()) {
                    SettledLine l{row.IDC, {}, used.settled};
                    Money volume;
                    for (const Meters::Settlement& s : used.settled)
                        volume += s.volume;
                    l.amount = (volume * tariff).roundHalfAway2();
                    settled.push_back(std::move(l));
                }
            }
            ++result.lines;
        }
        // the document's sum over every shown service; a service's part is read again only
        // once its own lines changed (each read goes through the whole table)
        Money total;
        for (auto it = documentSums.begin(); it != documentSums.end();)
            it = it.key().second == service->IDUSL ? documentSums.erase(it) : std::next(it);
        for (const TVidUslugi& m : st.ShownServices) {
            const std::pair<int, int> key(doc, m.IDUSL);
            auto part = documentSums.find(key);
            if (part == documentSums.end()) {
                const ResultSet sum =
                    db.query(u"select sum (ITOG) from Nachisl%1 where DOK=%2"_s.arg(
                        QString::number(m.IDUSL), QString::number(doc)));
                part = documentSums.insert(key, sum.rowCount > 0 ? sum.at(0, 0).toMoney()
                                                                 : Money());
            }
            total += *part;
        }
        db.execute(u"update Dokum set SUMMA=\"%1\" where IDDOK=%2"_s.arg(total.toText(),
                                                                         QString::number(doc)));
        journal.HistZap(u"Nachisl"_s + n,
                        adding ? JournalText::chargeLinesAdded(periodText)
                               : JournalText::chargeLinesSaved(number),
                        0, doc);
        if (!settled.empty())
            writeSettlement(app, db, journal, service->IDUSL, input.header, docNumber, d0, settled,
                            result);
        result.total = total;
    }
    if (fullyCharged.size() == qsizetype(services.size())) {
        SaveResult none;
        none.refusal = ChargeText::nothingLeft(periodText, fullyCharged);
        return none; // rolled back: nothing of the pass stays
    }
    TEMPUpdate(app, progress);
    tx.commit();
    result.renumbered = h.renumbered && headerWritten;
    result.docId = current;
    if (current != d0 && addedNumber > 0) {
        result.number = addedNumber; // the lines went into the period's document
        result.date = addedDate;
    }
    app.changes.announceSubscribers(0);
    app.changes.announceDocuments(current);
    return result;
}

StoredCharge loadCharge(AppContext& app, int docId) {
    Connection& db = app.db();
    StoredCharge out;
    out.header = readHeader(db, docId);
    QStringList lines; // the subscribers are read by the list itself, not named one by one
    for (const TVidUslugi& s : app.state.ShownServices) {
        const QString of = u"select CLIENT from Nachisl%1 where DOK=%2"_s.arg(
            QString::number(s.IDUSL), QString::number(docId));
        if (db.query(u"select count(*) from Nachisl%1 where DOK=%2"_s.arg(QString::number(s.IDUSL),
                                                                          QString::number(docId)))
                .at(0, 0)
                .toInteger() > 0) {
            out.services.push_back(s.IDUSL);
            lines << of;
        }
    }
    out.ListSql = storedDocumentListSql(app.state.ShownServices,
                                        lines.isEmpty() ? u"0"_s : lines.join(u" union "_s));
    return out;
}
