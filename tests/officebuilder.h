#pragma once

#include "common/money.h"
#include "testsupport.h"

#include <QDate>
#include <QString>
#include <vector>

// An office set up in the office's words, through the program's own routines: subscribers added
// and their cards saved, the month charged, payments entered as documents, the month closed.
//
//   OfficeBuilder office(t);
//   office.tariff(1, Money::fromInteger(10)).subscribers(3).charged();
//   office.paid(office.account(1), 1, Money::fromInteger(25), QDate(2024, 3, 5)).closed();
//
// A step the routine refuses throws (the test fails with the routine's own reason).
class OfficeBuilder {
public:
    explicit OfficeBuilder(TempDatabase& t) : m_t(t) {}

    // The tariff of a service for every subscriber: those there (their cards saved again) and
    // those added later.
    OfficeBuilder& tariff(int service, Money amount);
    // `count` more subscribers, as "Добавить" and the card's "Сохранить" make them: accounts
    // 000001, 000002, … on Лесная street of Березовка, 1 to 3 residents, 40 to 60 m².
    OfficeBuilder& subscribers(int count);
    // The current month charged by the charge routine for everybody the main list selects, in
    // the given services (every shown service when none is given).
    OfficeBuilder& charged(std::vector<int> services = {});
    // A payment document of one line, dated `day`.
    OfficeBuilder& paid(const QString& account, int service, Money amount, QDate day);
    // The month closed by the month transition.
    OfficeBuilder& closed();

    // The k-th subscriber added (from 1): its id and its account.
    int client(int k) const { return m_clients.at(size_t(k) - 1); }
    QString account(int k) const;

private:
    void ensureAddresses();

    TempDatabase& m_t;
    std::vector<int> m_clients;
    std::vector<std::pair<int, Money>> m_tariffs;
    bool m_addresses = false;
};
