#pragma once

#include "documents/document.h"

#include <QSet>

// The charge of the current period: one Nachisl<n> line per selected subscriber (excluded ones
// skipped) and ticked service, with the benefit deduction, under one charge document per period
// and service: a service already charged in the period gets its new lines added to that
// document. One transaction: on an error nothing of it stays.
struct ChargeInput {
    DocumentHeader header;
    std::vector<DocumentRow> rows;
    std::vector<int> services; // the ticked services' ids
};
SaveResult charge(AppContext& app, const ChargeInput& input, Progress* progress = nullptr);

// The charge documents of the current period that a charge of these services adds its lines to
// (a service already charged in the period), the document being saved (ownDocId) aside: the
// operator hears of it before anything is added. Empty when every service starts afresh.
// A subscriber who already has a line of the service in the period is never charged again: the
// adding charge writes lines only for the selected subscribers the period's document lacks (one
// added after the charge), and each target counts them and those skipped.
struct ChargeTarget {
    int docId = 0;
    int number = 0;
    QDate date;
    QStringList services;            // the services' names whose lines go there
    std::vector<int> added, skipped; // per service: lines to add, subscribers already charged
};
std::vector<ChargeTarget> chargeAddsTo(AppContext& app, const std::vector<int>& services,
                                       int ownDocId, const std::vector<DocumentRow>& rows);
// The subscribers with a line of the service in the period, the document being saved aside.
QSet<int> chargedInPeriod(Connection& db, int service, const QString& period, int ownDocId);
namespace ChargeText {
// "За период 03.2024 эти услуги уже начислены: … (ХВС: добавится строк 2, пропущено абонентов,
// уже начисленных за период, 389). Новые строки будут добавлены в этот документ, …"
QString adding(const QString& period, const std::vector<ChargeTarget>& targets);
// True when the charge would write no line at all: every ticked service is a target with nobody
// left to add.
bool nothingLeft(const std::vector<ChargeTarget>& targets, size_t servicesTicked);
// "За период 03.2024 все выбранные абоненты уже начислены (ХВС): ничего не записано."
QString nothingLeft(const QString& period, const QStringList& services);
// "Документ начисления № 5 сохранен: записано строк 120, сумма документа 5 431,50."
QString saved(const SaveResult& r);
} // namespace ChargeText

// One subscriber's amounts of one service.
struct ChargeAmounts {
    Money NACH, LGOT, ITOG;
};
ChargeAmounts chargeAmounts(Money quantity, Money tariff, qint64 residents,
                            const std::vector<BenefitRow>& benefits, Period period);

// A stored charge document as the window shows it again.
struct StoredCharge {
    DocumentHeader header;
    std::vector<int> services; // the services it has lines of
    QString ListSql;           // its subscribers in the selection's document form
};
StoredCharge loadCharge(AppContext& app, int docId);
