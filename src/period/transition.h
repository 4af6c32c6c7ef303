#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"
#include "period/balance.h"

#include <QStringList>
#include <functional>

// The month transition after its questions: the current period advances one month, every
// opening balance is recalculated for it, the new month is recorded in Service, the snapshot is
// rebuilt and the journal line written — in one transaction, which commits only when the
// balances agree with the movements (checkBalances). Each step is handed the new period; the
// program state takes it only after the commit. On an error nothing of it stays, the current
// period is the old one, and DbError says what failed.
struct TransitionResult {
    QString period; // the new current period
    std::vector<BalanceCheck> checks;
    QStringList notes; // what the closing step did, said to the operator after the transition
};
// closing, when given, is the work of a higher floor on the month being closed (its penalties),
// done first inside the transition's transaction; it may add notes to the result.
using ClosingStep = std::function<void(Period closing, TransitionResult& result)>;
TransitionResult monthTransition(AppContext& app, Progress* progress = nullptr,
                                 const ClosingStep& closing = {});

namespace TransitionText {
inline const QString Question = QStringLiteral(
    "Вы уверены, что хотите начать процедуру перехода на новый месяц? Это займет много времени!");
// A line of the balance proof: "ХВС: сальдо 120,5, движение 120,5".
QString checkLine(const BalanceCheck& c);
// What the transition did: "Переход на новый месяц выполнен: открыт период 01.2027."
QString done(const QString& period);
} // namespace TransitionText
