#include "documents/payment.h"

#include <QSet>

#include "context/prompter.h"
#include "db/catalog.h"
#include "db/query.h"
#include "db/schema.h"
#include "db/sqltext.h"
#include "db/statementtemplate.h"
#include "db/transaction.h"
#include "period/balance.h"
#include "period/currentperiod.h"
#include "period/stalebalances.h"
#include "subscribers/address.h"

#include <QHash>

using namespace Qt::StringLiterals;

std::vector<TVidOpl> paymentMethods(Connection& db) {
    const ResultSet r = db.query(u"select * from VidOpl"_s);
    const int nom = r.columnIndex(u"NOM"), name = r.columnIndex(u"NAME"),
              viz = r.columnIndex(u"VIZ");
    std::vector<TVidOpl> out;
    for (int i = 0; i < r.rowCount; ++i)
        if (r.at(i, viz).toText() == u"1")
            out.push_back({r.at(i, nom).toText(), r.at(i, name).toText()});
    return out;
}

int methodNamed(const std::vector<TVidOpl>& methods, const QString& text) {
    const QString t = text.trimmed();
    for (const TVidOpl& m : methods)
        if (m.NOM == t || m.NAME.trimmed().compare(t, Qt::CaseInsensitive) == 0)
            return m.NOM.toInt();
    return 0;
}

int registryMethod(Connection& db, int formatMethod) {
    if (formatMethod > 0)
        return formatMethod;
    const std::vector<TVidOpl> methods = paymentMethods(db);
    const ResultSet chosen =
        db.query(u"select Soderzhanie from Rekvizity where Rekvizit = %1"_s.arg(
            SqlText::quoted(RegistryMethodRequisite)));
    for (int i = chosen.rowCount - 1; i >= 0; --i) // the last row of the name counts
        if (const int m = methodNamed(methods, chosen.at(i, 0).toText()))
            return m;
    for (const TVidOpl& m : methods)
        if (m.NAME.contains(u"банк"_s, Qt::CaseInsensitive) ||
            m.NAME.contains(u"безнал"_s, Qt::CaseInsensitive))
            return m.NOM.toInt();
    return methods.empty() ? 1 : methods.front().NOM.toInt();
}

Money paymentTotal(const std::vector<PaymentLine>& lines) {
    Money total;
    for (const PaymentLine& l : lines)
        total += l.amount;
    return total;
}

QString paymentAmountProblem(Money amount) {
    if (amount.units() % 100 != 0)
        return u"сумма %1 — больше двух знаков после запятой; оплата вносится в копейках"_s.arg(
            amount.toText());
    constexpr qint64 Limit = 1000000000000000; // kopecks: fifteen digits a float keeps exactly
    if (amount.kopecks() >= Limit || amount.kopecks() <= -Limit)
        return u"сумма %1 больше, чем база хранит точно (не более 9 999 999 999 999,99)"_s.arg(
            amount.toText());
    return {};
}

QString paymentLineProblem(const AppContext& app, const PaymentLine& l, int k) {
    const QString who = u"Строка %1 (л/с %2)"_s.arg(QString::number(k), l.account);
    if (!shownService(app, l.service))
        return who + u": не выбрана услуга. Выберите услугу и нажмите «Внести»."_s;
    if (!l.amountEntered)
        return who + u": не введена сумма. Введите сумму и нажмите «Внести»."_s;
    if (const QString p = paymentAmountProblem(l.amount); !p.isEmpty())
        return who + u": "_s + p + u'.';
    if (l.receipt.size() > ReceiptLength)
        return who + u": номер квитанции «%1» длиннее %2 знаков."_s.arg(
                         l.receipt, QString::number(ReceiptLength));
    return {};
}

bool paymentAsksRecalc(const AppContext& app, const DocumentHeader& header) {
    return !inCurrentPeriod(header.date, app.state.CurrentPeriod);
}

SaveResult pay(AppContext& app, const PaymentInput& input) {
    SaveResult result;
    const ProgramState& st = app.state;
    if (input.lines.empty())
        return result; // nothing happens; the window stays open
    if (const QString p = headerProblem(input.header); !p.isEmpty()) {
        result.refusal = p;
        return result;
    }
    for (size_t k = 0; k < input.lines.size(); ++k)
        if (const QString p = paymentLineProblem(app, input.lines[k], int(k) + 1); !p.isEmpty()) {
            result.refusal = p;
            return result;
        }
    Connection& db = app.db();
    if (const QString p = beforeFirstPeriod(officePeriods(db).first, input.header.date);
        !p.isEmpty()) {
        result.refusal = u"Документ оплаты: %1. Ничего не записано."_s.arg(p);
        return result;
    }
    // a line's method is one of the office's (0, none chosen, is no method)
    QSet<int> methods;
    const ResultSet known = db.query(u"select NOM from VidOpl"_s);
    for (int i = 0; i < known.rowCount; ++i)
        methods.insert(int(known.at(i, 0).toInteger()));
    for (size_t k = 0; k < input.lines.size(); ++k)
        if (!methods.contains(input.lines[k].method)) {
            result.refusal =
                u"Строка %1 (л/с %2): не выбран способ оплаты. Выберите способ "
                u"оплаты и нажмите «Внести»."_s.arg(QString::number(k + 1), input.lines[k].account);
            return result;
        }
    Transaction tx(db);
    if (!periodStillCurrent(app)) {
        result.refusal = PeriodText::movedForDocument(st.periodText());
        result.warning = true;
        return result;
    }
    const StoredHeader h = claimHeader(db, DocType::Payment, input.header);
    // a payment of an earlier month, written or moved, changes the opening balances
    QDate before;
    if (input.header.stored)
        before = readHeader(db, h.id).date;
    if (StaleBalances::touchesEarlierPeriod(input.header.date, st.CurrentPeriod) ||
        StaleBalances::touchesEarlierPeriod(before, st.CurrentPeriod))
        StaleBalances::mark(app, h.id,
                            DocText::described(DocType::Payment, h.number, input.header.date));
    const QString number = QString::number(h.number);
    const QString date = input.header.date.toString(u"dd.MM.yyyy"_s);
    const QString doc = QString::number(h.id);
    const Money total = paymentTotal(input.lines);
    ActionJournal journal = app.journal();
    db.execute(u"delete * from Dokum where IDDOK=%1"_s.arg(doc));
    db.execute(u"insert into Dokum (IDDOK,IDPR,TIPDOK,NOMDOK,NOMPR,DATADOK,SUMMA,OSNOV,USR) values "
               u"(%1 , %2 , \"3\" , %3 , %4 , \"%5\" ,  \"%6\", %7 , %8 )"_s.arg(
                   doc, SqlText::quoted(st.DocIdPrefix), number,
                   SqlText::quoted(st.DocNumberPrefix), date, total.toText(),
                   SqlText::quoted(input.header.note), QString::number(app.CurrentUserId)));
    journal.HistZap(u"Dokum"_s, JournalText::paymentDocSaved(number), 0, h.id);
    // the document's earlier lines go from every service, so none stays behind when a line's
    // service changed
    for (const TVidUslugi& s : st.ShownServices) {
        db.execute(u"delete * from Oplata%1 where DOK=%2"_s.arg(QString::number(s.IDUSL), doc));
        NamedMonths::forget(db, s.IDUSL, h.id);
    }
    const QString month = date.mid(3, 7);
    // per service, read once inside the transaction: the last line id and the line's insert
    struct ServiceLines {
        qint64 lastId = 0;
        StatementTemplate insert, namedMonth;
    };
    QHash<int, ServiceLines> services;
    for (size_t k = 0; k < input.lines.size(); ++k) {
        const PaymentLine& l = input.lines[k];
        auto it = services.find(l.service);
        if (it == services.end()) {
            const ResultSet r = db.query(u"select max(IDO) from Oplata%1"_s.arg(l.service));
            it = services.insert(
                l.service,
                {r.rowCount > 0 ? r.at(0, 0).toInteger() : 0,
                 StatementTemplate(
                     u"insert into Oplata%1 (IDO, DOK, STROKA, CLIENT, SPOSOB, OPLATA, DATA, "
                     u"PERIOD, KVITANS, USR) values (%2 , %3 , %4 , %5 , \"%6\" , \"%7\" , "
                     u"\"%8\" , \"%9\" , \"%10\" , %11)"_s,
                     {l.service}),
                 StatementTemplate(u"insert into %1 (IDO, DOK, MES) values (%2, %3, \"%4\")"_s,
                                   {NamedMonths::tableName(l.service)})});
        }
        db.send(it->insert,
                {++it->lastId, h.id, int(k) + 1, l.subscriber, QString::number(l.method),
                 l.amount, input.header.date, month, l.receipt, app.CurrentUserId});
        if (l.month) {
            Schema::makeOnFirstUse(db, NamedMonths::tableName(l.service));
            db.send(it->namedMonth, {it->lastId, h.id, l.month->toText()});
        }
    }
    journal.HistZap(u"Oplata"_s, JournalText::paymentLinesSaved(number), 0, h.id);
    tx.commit();
    return savedDocument(app, h, total, int(input.lines.size()));
}

void recalcPayers(AppContext& app, int docId, const std::vector<PaymentLine>& lines,
                  Progress* progress) {
    const QString earlier = lines.empty() ? QString() : earlierPeriodsFilter(app);
    for (size_t k = 0; k < lines.size(); ++k) {
        PereschetSaldoOdnogo(app, lines[k].subscriber, earlier);
        if (progress) {
            progress->setText(u"Производится перерасчет сальдо...  № "_s + QString::number(k + 1));
            progress->processEvents();
        }
    }
    StaleBalances::clear(app.db(), docId);
}

namespace NamedMonths {

QString tableName(int service) {
    return u"OplataMes"_s + QString::number(service);
}

void forget(Connection& db, int service, int docId) {
    const QString named = tableName(service);
    if (db.catalog().columns(named))
        db.execute(u"delete * from %1 where DOK=%2"_s.arg(named, QString::number(docId)));
}

} // namespace NamedMonths

StoredPayment loadPayment(AppContext& app, int docId) {
    Connection& db = app.db();
    StoredPayment out;
    out.header = readHeader(db, docId);
    const QString doc = QString::number(docId);
    QStringList lines; // the subscribers are read by the list itself, not named one by one
    for (const TVidUslugi& s : app.state.ShownServices) {
        const ResultSet r = db.query(
            u"SELECT Oplata%1.IDO as НОМ, Client.LS as ЛС, Client.FIO as ФИО, Oplata%1.CLIENT as ИД, "
            u"Oplata%1.OPLATA as "
            u"ТБО, Oplata%1.SPOSOB as СПОС, Oplata%1.KVITANS as КВИТ, [Gorod].[NAME] as Гор, "
            u"[Rajon].[NAME] as Рай, [NasPunkt].[NAME] as НП, [Street].[NAME] as Ул, Client.DOM as "
            u"Дом, Client.KORP as Корп, Client.KVART as Кв FROM ((((Oplata%1 LEFT JOIN Client ON "
            u"[Oplata%1].[CLIENT]=[Client].[IDC]) LEFT JOIN Rajon ON [Client].[RN]=[Rajon].[ID]) "
            u"LEFT JOIN NasPunkt ON [Client].[NP]=[NasPunkt].[ID]) LEFT JOIN Street ON "
            u"[Client].[ST]=[Street].[ID]) LEFT JOIN Gorod ON [Client].[GD]=[Gorod].[ID] WHERE "
            u"(((Oplata%1.DOK)=%2))"_s.arg(QString::number(s.IDUSL), doc));
        const auto v = [&](int row, const char16_t* column) {
            return r.at(row, r.columnIndex(QStringView(column)));
        };
        QHash<qint64, QString> months; // of the lines that name one
        if (const QString named = NamedMonths::tableName(s.IDUSL); db.catalog().columns(named)) {
            const ResultSet m = db.query(u"select IDO, MES from %1 where DOK=%2"_s.arg(named, doc));
            for (int i = 0; i < m.rowCount; ++i)
                months.insert(m.at(i, 0).toInteger(), m.at(i, 1).toText());
        }
        for (int i = 0; i < r.rowCount; ++i) {
            PaymentLine l;
            l.month = Period::parse(months.value(v(i, u"НОМ").toInteger()));
            l.account = v(i, u"ЛС").toText();
            l.name = v(i, u"ФИО").toText();
            l.address = composeAddress(r, i);
            l.subscriber = int(v(i, u"ИД").toInteger());
            l.amount = v(i, u"ТБО").toMoney();
            l.amountEntered = true;
            l.method = int(v(i, u"СПОС").toInteger());
            l.receipt = v(i, u"КВИТ").toText();
            l.service = s.IDUSL;
            out.lines.push_back(l);
        }
        if (r.rowCount > 0)
            lines << u"select CLIENT from Oplata%1 where DOK=%2"_s.arg(QString::number(s.IDUSL),
                                                                       doc);
    }
    out.ListSql = storedDocumentListSql(app.state.ShownServices,
                                        lines.isEmpty() ? u"0"_s : lines.join(u" union "_s));
    return out;
}
