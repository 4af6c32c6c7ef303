#include "officebuilder.h"

#include "documents/charge.h"
#include "documents/document.h"
#include "documents/payment.h"
#include "documents/selection.h"
#include "period/transition.h"
#include "subscribers/card.h"
#include "subscribers/clients.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void refused(const QString& what, const QString& why) {
    throw std::runtime_error(QString(what + u": "_s + why).toStdString());
}

DocumentHeader headerFor(Connection& db, DocType type, QDate date) {
    DocumentHeader h;
    h.number = QString::number(newDocument(db, type).number);
    h.date = date;
    return h;
}

} // namespace

void OfficeBuilder::ensureAddresses() {
    if (m_addresses)
        return;
    // the reference books, as the administrator keeps them
    for (const char16_t* row :
         {u"insert into Region (ID, NAME) values (7, \"Псковская обл.\")",
          u"insert into Rajon (ID, NAME, RG, GD) values (7, \"Невельский район\", 7, 0)",
          u"insert into NasPunkt (ID, NAME, RN) values (7, \"Березовка\", 7)",
          u"insert into Street (ID, NAME, GD, NP) values (7, \"Лесная\", 0, 7)"})
        m_t.db().execute(QString::fromUtf16(row));
    m_addresses = true;
}

QString OfficeBuilder::account(int k) const {
    return u"%1"_s.arg(k, 6, 10, QChar(u'0'));
}

OfficeBuilder& OfficeBuilder::tariff(int service, Money amount) {
    m_tariffs.emplace_back(service, amount);
    for (int id : m_clients) {
        Card::Data d = Card::load(m_t.app, id);
        const auto& shown = m_t.app.state.ShownServices;
        for (size_t k = 0; k < shown.size() && k < d.tariffs.size(); ++k)
            if (shown[k].IDUSL == service)
                d.tariffs[k] = amount.toText();
        if (const QString why = Card::save(m_t.app, id, d); !why.isEmpty())
            refused(u"Тариф абонента %1"_s.arg(id), why);
    }
    return *this;
}

OfficeBuilder& OfficeBuilder::subscribers(int count) {
    ensureAddresses();
    for (int i = 0; i < count; ++i) {
        const int k = int(m_clients.size()) + 1;
        const int id = Clients::addClient(m_t.app);
        Card::Data d = Card::load(m_t.app, id);
        d.LS = account(k);
        d.FIO = u"Абонент %1"_s.arg(k);
        d.DOM = QString::number(k);
        d.KOL = QString::number(1 + (k - 1) % 3);
        d.OB_PL = QString::number(40 + (k * 7) % 21);
        d.ZH_PL = QString::number(30 + (k * 5) % 11);
        d.RG = 7;
        d.RN = 7;
        d.NP = 7;
        d.ST = 7;
        d.UCH = 0;
        const auto& shown = m_t.app.state.ShownServices;
        d.tariffs.resize(shown.size());
        for (size_t s = 0; s < shown.size(); ++s)
            for (const auto& [service, amount] : m_tariffs)
                if (shown[s].IDUSL == service)
                    d.tariffs[s] = amount.toText();
        if (const QString why = Card::save(m_t.app, id, d); !why.isEmpty())
            refused(u"Карточка абонента %1"_s.arg(k), why);
        m_clients.push_back(id);
    }
    return *this;
}

OfficeBuilder& OfficeBuilder::charged(std::vector<int> services) {
    AppContext& app = m_t.app;
    if (services.empty())
        for (const TVidUslugi& s : app.state.ShownServices)
            services.push_back(s.IDUSL);
    const SelectionStatement everybody = buildSelection({}, false, app.state.ShownServices);
    const SaveResult r =
        charge(app, {headerFor(app.db(), DocType::Charge, app.state.period().day(3)),
                     documentRows(app.db().query(everybody.ListSql)), services});
    if (!r.ok())
        refused(u"Начисление"_s, r.refusal);
    return *this;
}

OfficeBuilder& OfficeBuilder::paid(const QString& account, int service, Money amount, QDate day) {
    AppContext& app = m_t.app;
    const ResultSet who = app.db().query(u"select IDC from Client where LS=\"%1\""_s.arg(account));
    if (who.rowCount == 0)
        refused(u"Оплата"_s, u"нет абонента с лицевым счетом "_s + account);
    const SaveResult r =
        pay(app, {headerFor(app.db(), DocType::Payment, day),
                  {enteredPayment(int(who.at(0, 0).toInteger()), account, service, amount)}});
    if (!r.ok())
        refused(u"Оплата"_s, r.refusal);
    return *this;
}

OfficeBuilder& OfficeBuilder::closed() {
    monthTransition(m_t.app);
    return *this;
}
