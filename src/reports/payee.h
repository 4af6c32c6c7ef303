#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

class Connection;

// The payee of the monthly receipts: the organisation's bank requisites, kept as Rekvizity rows
// beside "Организация" and "Руководитель" (a database without them simply lacks the rows), each
// checked when it is entered, and the payment QR code's text built from them.
namespace Payee {

// The names of the Rekvizity rows, as the settings window lists them.
inline const QString Name = QStringLiteral("Организация");
inline const QString Inn = QStringLiteral("ИНН");
inline const QString Kpp = QStringLiteral("КПП");
inline const QString Account = QStringLiteral("Расчетный счет");
inline const QString Bank = QStringLiteral("Банк");
inline const QString Bik = QStringLiteral("БИК");
inline const QString CorrespondentAccount = QStringLiteral("Корр. счет");
inline const QString Address = QStringLiteral("Адрес");
inline const QString Phone = QStringLiteral("Телефон");
// "UTF-8" (or empty) or "Windows-1251", as the bank asks
inline const QString QrEncoding = QStringLiteral("Кодировка QR");
// the bank's own additions to the code, "Поле=значение" separated by ";" (Category=…)
inline const QString QrAdditions = QStringLiteral("Дополнительно для QR");

// The receipt's requisites in the order the settings window offers them when they are missing.
const std::vector<QString>& receiptRequisites();

struct Requisites {
    QString name, inn, kpp, account, bank, bik, correspondent, address, phone;
    bool windows1251 = false;
    std::vector<std::pair<QString, QString>> additions;
};
// The requisites as the table holds them (the last row of a name counts); throws DbError.
Requisites load(Connection& db);

// Why a value cannot be kept under a requisite's name (empty: it can; an empty value always
// can, it clears the requisite). The accounts are checked against the БИК already kept.
QString problem(const QString& requisite, const QString& value, const Requisites& current);
// Why receipts cannot carry a payment code with these requisites: a mandatory one missing or
// one that no longer agrees with the others (the БИК changed after the accounts). Empty: fine.
QString incomplete(const Requisites& r);

// The checks on their own.
bool innValid(const QString& inn);
bool accountKeyValid(const QString& account, const QString& bik, bool correspondent);

// What one payment code carries besides the payee.
struct Payment {
    qint64 sumKopecks = 0; // nothing due (0 or less): no Sum
    QString purpose;
    QString payerAccount; // PersAcc: the subscriber's personal account
    QString lastName, firstName, middleName;
    QString payerAddress;
    QString period; // MMYY
};

struct Payload {
    QByteArray bytes; // in the chosen encoding, header included
    QString error;    // why it could not be built (a value over its limit, naming the field)
    bool ok() const { return error.isEmpty(); }
};
// The text of a payment QR code: "ST0001", the encoding digit (2 UTF-8, 1 Windows-1251), then
// the fields separated by "|": Name, PersonalAcc, BankName, BIC, CorrespAcc first, then
// PayeeINN, KPP, Sum (kopecks), Purpose, PersAcc, LastName, FirstName, MiddleName,
// PayerAddress, PaymPeriod, the bank's additions and TechCode=02. Empty optional values are left
// out; "|" inside a value becomes "/", line breaks become spaces.
Payload paymentPayload(const Requisites& payee, const Payment& payment);

} // namespace Payee
