#pragma once

#include "context/appcontext.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// The document journal's data: the tree of document dates (years, months, days), the filters of
// its nodes and tabs, the list's statements, deletion of a document and the receipt search.

// A node of the date tree: "Все документы", a year "2024", a month "01.2024" or a day
// "15.01.2024" (recognised by the length of the text).
struct JournalNode {
    QString text;
    std::vector<JournalNode> children;
};
inline const QString JournalRoot = QStringLiteral("Все документы");
// The distinct document dates, ascending.
std::vector<QDate> documentDates(Connection& db);
JournalNode journalTree(const std::vector<QDate>& dates);

// The type tabs: 0 every document, 1 charges, 2 corrections, 3 payments, 4 penalty accruals.
inline const QStringList JournalTabs = {
    QStringLiteral("Все документы"), QStringLiteral("Начисление"), QStringLiteral("Корректировка"),
    QStringLiteral("Оплата"), QStringLiteral("Пени")};
// The type's name as the list draws it ("1" → "Начисление"); other texts as they are.
QString documentTypeName(const QString& tipdok);

// The filter of a node and tab (" where …", or empty for the root and every type).
QString journalFilter(const QString& node, int tab);
QString journalListSql(const QString& filter);
QString journalFullRowSql(const QString& filter);

namespace DocJournalText {
inline const QString DeleteQuestion =
    QStringLiteral("Вы действительно хотите удалить данный документ? Ваши действия записываются!");
inline const QString DocumentOpen =
    QStringLiteral("У Вас уже открыт документ! Решите что делать с ним!");
inline const QString NothingFound = QStringLiteral("Чего-то, ничего не найдено...");
} // namespace DocJournalText

// The deletion question of a document: the design's question, then the document named with its
// sum ("оплата № 14 от 20.11.2026 на сумму 1 234,50 руб."); closedMonth when it is dated before
// the current period. Nothing when there is no such document.
struct DeletionQuestion {
    QString text;
    bool closedMonth = false;
};
std::optional<DeletionQuestion> deletionQuestion(AppContext& app, int docId);
inline const QString ClosedMonthQuestion = QStringLiteral(
    "Документ относится к закрытому месяцу: его суммы уже вошли в сальдо на начало текущего "
    "месяца, и после удаления сальдо надо будет пересчитать (Операции → Перерасчет сальдо). "
    "Удалить документ закрытого месяца?");

// Deletes a document's header and its lines in every shown service's table, with the journal
// lines, and rebuilds the snapshot — all or nothing; a registry's payment document takes the
// registry's record with it (it may be loaded again). False when there is no such document.
bool deleteDocument(AppContext& app, int docId);

// The payment document holding a receipt number (the first found, services in order), 0 when none.
int findReceipt(AppContext& app, const QString& receipt);
