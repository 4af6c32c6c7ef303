#include "reports/notices.h"

#include "subscribers/address.h"

#include "common/cp1251.h"
#include "common/money.h"
#include "db/catalog.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "penalties/penaltyaccrual.h"
#include "period/stalebalances.h"
#include "reports/debtors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

std::optional<Money> minimumOf(const QString& text) {
    QString t = text.trimmed();
    t.replace(u'.', u',');
    return Money::parse(t);
}

} // namespace

QString noticeMinimumProblem(const QString& minimum) {
    const auto m = minimumOf(minimum);
    if (!m)
        return minimum.trimmed().isEmpty()
                   ? u"Укажите сумму задолженности, с которой создается уведомление."_s
                   : u"Сумма «%1» — не число. Введите сумму цифрами, например 500 или 150,5."_s.arg(
                         minimum);
    if (*m <= Money())
        return u"Сумма должна быть больше нуля: уведомления создаются только о долге."_s;
    return {};
}

QString noticeAmount(const Value& balance) {
    if (balance.isNull())
        return u"0"_s;
    QString text = balance.toMoney().toText();
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0 && comma == text.size() - 2)
        text += u'0';
    return text;
}

int fillDebtNotices(AppContext& app, ReportTable& t, const DebtNotices& p) {
    if (const QString problem = noticeMinimumProblem(p.minimum); !problem.isEmpty())
        throw DbError(problem);
    const Money minimum = *minimumOf(p.minimum);
    // a notice threatens over the opening balances: never over stale ones
    StaleBalances::requireCurrent(app.db());
    const std::vector<TVidUslugi>& services = app.state.ShownServices;
    Connection& db = app.db();

    // the notices' own statement over the selection's condition; outer joins keep the
    // subscribers of a city (their city stands for the settlement)
    QString columns, opening, joins;
    for (const TVidUslugi& s : services) {
        const QString n = QString::number(s.IDUSL);
        columns += u", Dolg%1.SUMMA as Dolg%1"_s.arg(n);
        opening += u'(';
        joins += u") LEFT JOIN Dolg%1 ON Client.IDC = Dolg%1.CLIENT"_s.arg(n);
    }
    const ResultSet r = db.query(
        u"SELECT Client.LS as Лицевой_счет, Client.FIO as Фамилия_Имя_Отчество, "
        u"IIf(IsNull(NasPunkt.NAME), Gorod.NAME, NasPunkt.NAME) as Нас_пункт, Street.NAME as "
        u"Улица, Client.DOM as Дом, Client.KORP as Корпус, Client.KVART as Квартира"_s +
        columns + u", Client.IDC as IDC FROM "_s + opening +
        u"((Client LEFT JOIN NasPunkt ON NasPunkt.ID = Client.NP) LEFT JOIN Gorod ON Gorod.ID = "
        u"Client.GD) LEFT JOIN Street ON Street.ID = Client.ST"_s +
        joins + u' ' + p.selectionFilter);
    const ResultSet org =
        db.query(u"select Soderzhanie from Rekvizity where Rekvizit = \"Организация\""_s);
    const QString organisation =
        org.rowCount > 0 ? org.at(org.rowCount - 1, 0).toText() : QString();

    struct Subscriber {
        int row;
        QByteArray settlement, street, house, apartment;
    };
    std::vector<Subscriber> chosen;
    const int first = 7; // the first balance column
    for (int i = 0; i < r.rowCount; ++i) {
        bool owes = false;
        for (size_t s = 0; s < services.size() && !owes; ++s)
            owes = r.at(i, first + int(s)).toMoney() >= minimum;
        if (owes)
            chosen.push_back({i, Cp1251::encode(r.at(i, 2).toText()),
                              Cp1251::encode(r.at(i, 3).toText()),
                              Cp1251::encode(paddedNumber(r.at(i, 4).toText())),
                              Cp1251::encode(paddedNumber(r.at(i, 6).toText()))});
    }
    // by address, as the controllers walk
    std::stable_sort(chosen.begin(), chosen.end(), [](const Subscriber& a, const Subscriber& b) {
        return std::tie(a.settlement, a.street, a.house, a.apartment) <
               std::tie(b.settlement, b.street, b.house, b.apartment);
    });

    // the penalties accrued to each subscriber, per service, where the office accrues them
    std::vector<QHash<int, Money>> accrued;
    bool penalties = false;
    for (const TVidUslugi& s : services) {
        penalties = penalties || db.catalog().columns(PenaltyAccrual::tableName(s.IDUSL));
        accrued.push_back(PenaltyAccrual::accruedByClient(db, s.IDUSL));
    }

    t = ReportTable();
    t.title = u"Уведомление"_s;
    const int S = int(services.size());
    t.setSize(2 + int(chosen.size()) * (S + 22), 6);
    const int widths[] = {5, 150, 170, 50, 150, 170};
    for (int c = 0; c < 6; ++c)
        t.setColumnWidth(c, widths[c]);
    const auto line = [&](int row, const QString& text) {
        t.merge(1, row, 5, 1);
        t.setText(1, row, text);
    };
    int P = 0;
    for (const Subscriber& s : chosen) {
        const auto v = [&](int column) { return r.at(s.row, column).toText(); };
        // a street named with its kind ("пр. Победы") is not given a second one
        QString address =
            v(2) + (namesItsKind(v(3)) ? u", "_s : u", ул."_s) + v(3) + u", д." + v(4);
        if (!v(5).isEmpty())
            address += u'-' + v(5);
        if (!v(6).isEmpty())
            address += u", кв." + v(6);
        const QString heads[] = {u"ФИО:"_s, u"Лицевой счет:"_s, u"Адрес:"_s};
        const QString values[] = {v(1), v(0), address};
        for (int k = 0; k < 3; ++k) {
            t.setText(1, P + 1 + k, heads[k]);
            t.merge(2, P + 1 + k, 4, 1);
            t.setText(2, P + 1 + k, values[k]);
            t.setStyle(2, P + 1 + k, ReportTable::Bold | ReportTable::Underline);
        }
        line(P + 5, u"УВЕДОМЛЕНИЕ"_s);
        t.setCentred(1, P + 5);
        t.setStyle(1, P + 5, ReportTable::Bold);
        t.setPointSize(1, P + 5, 12);
        line(P + 7, u"     "_s + organisation + u" напоминает Вам, что Ваша задолженность на 01." +
                        app.state.periodText() + u" за предоставленные услуги");
        t.setText(1, P + 8, u"составляет:"_s);
        for (int i = 1; i <= S; ++i) {
            const int row = P + 8 + i;
            t.setText(1, row, services[size_t(i - 1)].KRATKO + u':');
            t.setStyle(1, row, ReportTable::Bold | ReportTable::Underline);
            t.setCentred(1, row);
            t.merge(2, row, 4, 1);
            t.setText(2, row, noticeAmount(r.at(s.row, first + i - 1)) + u"  рублей");
        }
        if (penalties) { // what is overpaid on a service pays its penalties first
            const int client = int(r.at(s.row, first + S).toInteger());
            Money owed;
            for (int i = 0; i < S; ++i)
                owed += PenaltyAccrual::split(r.at(s.row, first + i).toMoney(),
                                              accrued[size_t(i)].value(client))
                            .penalty;
            const int row = P + S + 9;
            t.setText(1, row, u"Пени:"_s);
            t.setStyle(1, row, ReportTable::Bold | ReportTable::Underline);
            t.setCentred(1, row);
            t.merge(2, row, 4, 1);
            t.setText(2, row, noticeAmount(Value::real(owed.toDouble())) + u"  рублей");
        }
        line(P + S + 10, u"Вам необходимо погасить задолженность. В противном случае, в "
                         u"соответствии со ст. 155 Жилищного"_s);
        line(P + S + 11, u"кодекса РФ и п.52 \"Правил предоставления коммунальных услуг "
                         u"гражданам\", утвержденных Постановлением"_s);
        line(P + S + 12, u"Правительства РФ № 307 от 23.05.2006 г. на Ваш лицевой счет будет "
                         u"начислена неустойка (пеня)"_s);
        line(P + S + 13, u"и взыскана в судебном порядке."_s);
        line(P + S + 15, u"При возникновении разногласий просим прийти на сверку!"_s);
        t.setRow(P + S + 18, {QString(), u"Вручил контролер"_s, u"____________________"_s,
                              QString(), u"Получил абонент"_s, u"____________________"_s});
        t.merge(1, P + S + 20, 2, 1);
        t.setText(1, P + S + 20, u"Дата печати: "_s + p.printDate.toString(u"dd.MM.yyyy"_s));
        P += S + 22;
    }
    return int(chosen.size());
}
