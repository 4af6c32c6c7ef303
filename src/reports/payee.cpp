#include "reports/payee.h"

#include "common/cp1251.h"
#include "db/connection.h"
#include "db/sqltext.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Payee {

namespace {

bool digits(const QString& s, int count) {
    if (s.size() != count)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

int digit(const QString& s, int i) {
    return s[i].unicode() - u'0';
}

// The check digit of the first `count` digits with the given weights.
int innCheck(const QString& inn, const std::vector<int>& weights) {
    int sum = 0;
    for (size_t i = 0; i < weights.size(); ++i)
        sum += digit(inn, int(i)) * weights[i];
    return sum % 11 % 10;
}

// The three digits an account's key is computed with: the БИК's last three for an account in
// a bank; "0" and the БИК's fifth and sixth for a correspondent account and for an account in a
// settlement centre of the central bank (БИК ending in 000, 001 or 002).
QString keyPrefix(const QString& bik, bool correspondent) {
    const QString last = bik.right(3);
    if (correspondent || last == u"000"_s || last == u"001"_s || last == u"002"_s)
        return u'0' + bik.mid(4, 2);
    return last;
}

// The requisites kept as text, by their Rekvizity names.
const std::pair<const QString*, QString Requisites::*> TextFields[] = {
    {&Name, &Requisites::name},
    {&Inn, &Requisites::inn},
    {&Kpp, &Requisites::kpp},
    {&Account, &Requisites::account},
    {&Bank, &Requisites::bank},
    {&Bik, &Requisites::bik},
    {&CorrespondentAccount, &Requisites::correspondent},
    {&Address, &Requisites::address},
    {&Phone, &Requisites::phone}};

QString* fieldOf(Requisites& r, const QString& name) {
    for (const auto& [n, member] : TextFields)
        if (*n == name)
            return &(r.*member);
    return nullptr;
}

QString valueOf(const Requisites& r, const QString& name) {
    for (const auto& [n, member] : TextFields)
        if (*n == name)
            return r.*member;
    return {};
}

std::vector<std::pair<QString, QString>> parseAdditions(const QString& text) {
    std::vector<std::pair<QString, QString>> out;
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq <= 0)
            continue;
        out.emplace_back(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
    }
    return out;
}

const QRegularExpression& fieldName() {
    static const QRegularExpression re(u"^[A-Za-z][A-Za-z0-9]*$"_s);
    return re;
}

// The fields the code may not carry twice: the bank's additions cannot replace them.
bool builtIn(const QString& field) {
    static const QStringList names = {
        u"Name"_s,       u"PersonalAcc"_s,  u"BankName"_s,   u"BIC"_s,
        u"CorrespAcc"_s, u"PayeeINN"_s,     u"KPP"_s,        u"Sum"_s,
        u"Purpose"_s,    u"PersAcc"_s,      u"LastName"_s,   u"FirstName"_s,
        u"MiddleName"_s, u"PayerAddress"_s, u"PaymPeriod"_s, u"TechCode"_s};
    return names.contains(field, Qt::CaseInsensitive);
}

} // namespace

const std::vector<QString>& receiptRequisites() {
    static const std::vector<QString> names = {
        Inn,     Kpp,   Account,    Bank,       Bik, CorrespondentAccount,
        Address, Phone, QrEncoding, QrAdditions};
    return names;
}

Requisites load(Connection& db) {
    const ResultSet rows = db.query(u"select Rekvizit, Soderzhanie from Rekvizity"_s);
    Requisites r;
    for (int i = 0; i < rows.rowCount; ++i) {
        const QString name = rows.at(i, 0).toText().trimmed();
        const QString value = rows.at(i, 1).toText().trimmed();
        if (QString* field = fieldOf(r, name))
            *field = value;
        else if (name == QrEncoding)
            r.windows1251 = value.contains(u"1251"_s);
        else if (name == QrAdditions)
            r.additions = parseAdditions(value);
    }
    return r;
}

bool innValid(const QString& inn) {
    if (digits(inn, 10))
        return innCheck(inn, {2, 4, 10, 3, 5, 9, 4, 6, 8}) == digit(inn, 9);
    if (digits(inn, 12))
        return innCheck(inn, {7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) == digit(inn, 10) &&
               innCheck(inn, {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8}) == digit(inn, 11);
    return false;
}

bool accountKeyValid(const QString& account, const QString& bik, bool correspondent) {
    if (!digits(account, 20) || !digits(bik, 9))
        return false;
    const QString all = keyPrefix(bik, correspondent) + account;
    static const int weights[] = {7, 1, 3};
    int sum = 0;
    for (int i = 0; i < all.size(); ++i)
        sum += digit(all, i) * weights[i % 3] % 10;
    return sum % 10 == 0;
}

QString problem(const QString& requisite, const QString& value, const Requisites& current) {
    const QString v = value.trimmed();
    if (v.isEmpty())
        return {};
    if (requisite == Name && v.size() > 160)
        return u"Наименование получателя длиннее 160 знаков (%1): сократите его."_s.arg(v.size());
    if (requisite == Inn && !innValid(v))
        return digits(v, 10) || digits(v, 12)
                   ? u"ИНН %1: неверное контрольное число. Проверьте цифры."_s.arg(v)
                   : u"ИНН должен состоять из 10 цифр (организация) или 12 цифр (предприниматель)."_s;
    if (requisite == Kpp) {
        static const QRegularExpression kpp(u"^[0-9]{4}[0-9A-Z]{2}[0-9]{3}$"_s);
        if (!kpp.match(v).hasMatch())
            return u"КПП должен состоять из 9 знаков: цифр (пятый и шестой могут быть "
                   u"заглавными латинскими буквами)."_s;
    }
    if (requisite == Bik && !digits(v, 9))
        return u"БИК должен состоять из 9 цифр."_s;
    // a number typed into the bank's name (an account in the row above it) is no name
    static const QRegularExpression bareNumber(u"^[0-9 ]+$"_s);
    if (requisite == Bank && bareNumber.match(v).hasMatch())
        return u"В реквизите «Банк» пишется наименование банка (например, ПАО СБЕРБАНК), а не "
               u"число «%1»."_s.arg(SqlText::excerpt(v, 40));
    if (requisite == Bank && v.size() > 45)
        return u"Наименование банка длиннее 45 знаков (%1): сократите его так, как его "
               u"пишет банк в платежных документах."_s.arg(v.size());
    if (requisite == Account || requisite == CorrespondentAccount) {
        const bool correspondent = requisite == CorrespondentAccount;
        if (!digits(v, 20))
            return u"%1 должен состоять из 20 цифр."_s.arg(requisite);
        if (digits(current.bik, 9)) {
            if (correspondent && !v.endsWith(current.bik.right(3)))
                return u"Корр. счет должен оканчиваться последними тремя цифрами БИК %1."_s.arg(
                    current.bik);
            if (!accountKeyValid(v, current.bik, correspondent))
                return u"%1 %2 не сходится с БИК %3 (неверный контрольный ключ). Проверьте "
                       u"счет или сначала введите БИК банка, в котором он открыт."_s.arg(
                           requisite, v, current.bik);
        }
    }
    if (requisite == QrEncoding && !v.contains(u"1251"_s) &&
        v.compare(u"UTF-8"_s, Qt::CaseInsensitive) != 0)
        return u"Кодировка QR: укажите UTF-8 или Windows-1251."_s;
    if (requisite == QrAdditions) {
        for (const QString& part : v.split(u';', Qt::SkipEmptyParts)) {
            const qsizetype eq = part.indexOf(u'=');
            const QString field = eq > 0 ? part.left(eq).trimmed() : QString();
            if (!fieldName().match(field).hasMatch())
                return u"Дополнительно для QR: «%1» — нужна запись вида Поле=значение, поля "
                       u"разделяются точкой с запятой."_s.arg(part.trimmed());
            if (builtIn(field))
                return u"Дополнительно для QR: поле %1 программа заполняет сама."_s.arg(field);
        }
    }
    return {};
}

QString incomplete(const Requisites& r) {
    const struct {
        const QString& name;
        const QString& value;
    } mandatory[] = {{Name, r.name},
                     {Account, r.account},
                     {Bank, r.bank},
                     {Bik, r.bik},
                     {CorrespondentAccount, r.correspondent},
                     {Inn, r.inn}};
    for (const auto& m : mandatory)
        if (m.value.isEmpty())
            return u"В реквизитах (Сервис → Настройки) не заполнен реквизит «%1»: без него "
                   u"квитанцию с QR-кодом не оплатить."_s.arg(m.name);
    // in this order the accounts are checked against the БИК as it is now
    for (const QString& name : {Name, Inn, Kpp, Bank, Bik, Account, CorrespondentAccount})
        if (const QString p = problem(name, valueOf(r, name), r); !p.isEmpty())
            return u"Реквизиты (Сервис → Настройки): "_s + p;
    return {};
}

Payload paymentPayload(const Requisites& payee, const Payment& payment) {
    struct Field {
        QString name, value;
        int limit; // characters, 0: none
    };
    const QString sum = payment.sumKopecks > 0 ? QString::number(payment.sumKopecks) : QString();
    std::vector<Field> fields = {
        {u"Name"_s, payee.name, 160},
        {u"PersonalAcc"_s, payee.account, 20},
        {u"BankName"_s, payee.bank, 45},
        {u"BIC"_s, payee.bik, 9},
        {u"CorrespAcc"_s, payee.correspondent, 20},
        {u"PayeeINN"_s, payee.inn, 12},
        {u"KPP"_s, payee.kpp, 9},
        {u"Sum"_s, sum, 18},
        {u"Purpose"_s, payment.purpose, 210},
        {u"PersAcc"_s, payment.payerAccount, 0},
        {u"LastName"_s, payment.lastName, 0},
        {u"FirstName"_s, payment.firstName, 0},
        {u"MiddleName"_s, payment.middleName, 0},
        {u"PayerAddress"_s, payment.payerAddress, 0},
        {u"PaymPeriod"_s, payment.period, 0},
    };
    for (const auto& [name, value] : payee.additions)
        fields.push_back({name, value, 0});
    fields.push_back({u"TechCode"_s, u"02"_s, 0});

    QString text = payee.windows1251 ? u"ST00011"_s : u"ST00012"_s;
    for (size_t i = 0; i < fields.size(); ++i) {
        Field& f = fields[i];
        QString v = f.value;
        v.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
        v.replace(u'|', u'/');
        v = v.trimmed();
        if (v.isEmpty()) {
            if (i < 5)
                return {{}, u"Для QR-кода не задан обязательный реквизит %1."_s.arg(f.name)};
            continue;
        }
        if (f.limit > 0 && v.size() > f.limit)
            return {{},
                    u"Поле %1 QR-кода длиннее %2 знаков (%3): «%4»."_s.arg(
                        f.name, QString::number(f.limit), QString::number(v.size()), v)};
        text += u'|' + f.name + u'=' + v;
    }
    if (!payee.windows1251)
        return {text.toUtf8(), {}};
    const QByteArray bytes = Cp1251::encode(text);
    if (Cp1251::decode(bytes) != text)
        return {{},
                u"В тексте QR-кода есть знаки, которых нет в кодировке Windows-1251: выберите "
                u"кодировку UTF-8 или уберите эти знаки из реквизитов."_s};
    return {bytes, {}};
}

} // namespace Payee
