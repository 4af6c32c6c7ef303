#pragma once

#include "common/money.h"
#include "common/reporttable.h"
#include "context/appcontext.h"
#include "context/prompter.h"

#include <QDate>
#include <deque>
#include <optional>

// The payment registers and the charge register, each a table the report window shows and
// tervala-cli prints. They run on their own statements and never drop money: payments of
// subscribers in a city, without a street, of a deleted subscriber or of a method no longer in
// VidOpl stay in their rows and in "ИТОГО".

// A payment method of the parameters window (VidOpl, in the table's order).
struct RegisterMethod {
    int code = 0;
    QString name;
};
std::vector<RegisterMethod> registerMethods(Connection& db);

// The payment documents with payments on a day, each once, over every shown service.
struct DayDocument {
    int id = 0;
    QString number;
};
std::vector<DayDocument> documentsOfDay(AppContext& app, QDate day);

struct DayRegister {
    QDate day;
    std::optional<int> method;   // VidOpl.NOM; none: every method
    std::optional<int> document; // IDDOK; none: every document of the day
    QString documentNumber;      // shown in the title with the document
};
void fillDayRegister(AppContext& app, ReportTable& table, const DayRegister& p);

struct PeriodRegister {
    QDate from, to;
    std::optional<int> method;
    bool byName = false;  // "Показать абонентов"
    QString clientFilter; // ReportClientFilter ("Client in (…)"), empty: everybody
};
void fillPeriodRegister(AppContext& app, ReportTable& table, const PeriodRegister& p,
                        Progress* progress = nullptr);

enum class ChargeLayout { Subscriber, Settlement, Street };
struct ChargeRegister {
    QString period; // MM.YYYY
    ChargeLayout layout = ChargeLayout::Subscriber;
    QString clientFilter; // the list by subscriber only
};
void fillChargeRegister(AppContext& app, ReportTable& table, const ChargeRegister& p,
                        Progress* progress = nullptr);

// A subscriber as the charge register shows him, kept once and shared by his records of every
// service (a city's register holds his texts once, not once per service).
class ChargeSubscriber {
public:
    enum Text { Name, Settlement, Street, House, Building, Flat };
    ChargeSubscriber(qint64 client, int settlementId, int streetId, const QStringList& texts);
    qint64 client = 0;
    int settlementId = 0, streetId = 0;
    QString text(Text which) const;

private:
    static constexpr char End = char(0xFF); // ends each text: a byte UTF-8 never holds
    QByteArray m_texts;                     // the texts as UTF-8, in the order of Text
};

// One subscriber's figures in one shown service for a month, as the charge register shows them.
// The service's short name is ShownServices[serviceOrder].KRATKO.
struct TOtchMass {
    const ChargeSubscriber* subscriber = nullptr; // set in every record chargeRecords gives
    int serviceOrder = 0;
    qint64 residents = 0;
    Money opening, charged, benefit, correction, payments;
    Money penalty; // accrued at the month's close, beside the balance
    Money used;    // a metered service's quantity billed in the month
    QString source; // and what it was found by («показания», «среднее», «норматив»)
    Money total() const { return charged + benefit + correction; }
    Money closing() const { return opening + total() - payments; }
};
// The records in their order and the subscribers they point to.
struct ChargeRecords {
    std::deque<ChargeSubscriber> subscribers; // the records' pointers stay valid when it moves
    std::deque<TOtchMass> list;               // grows without moving what it holds
    bool penalties = false; // the office has accrued penalties (a shown service's Peni<n>)
    bool metered = false;   // a shown service is billed by meters
};
// The charge register's records of a month (MM.YYYY): every subscriber of the filter (a
// ReportClientFilter, empty: everybody) with a movement in the month, per shown service in the
// services' order. withOpening: also a subscriber with only an opening balance (then only the
// service, the client's id and the opening are set). withAddresses false: the records carry the
// subscriber's id and the amounts only (no name, address or residents), which a caller that has
// them already saves reading and keeping. Throws DbError.
ChargeRecords chargeRecords(AppContext& app, const QString& month, const QString& clientFilter,
                            Progress* progress = nullptr, bool withOpening = false,
                            bool withAddresses = true);

// The report filter a selection gives ("Client in (select DISTINCT IDC from Client …)").
QString reportClientFilter(const QString& selectionFilter);
