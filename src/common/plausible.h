#pragma once

#include "common/money.h"

#include <QString>

// The bounds an office lives within: a value beyond them is a slip of the keyboard or a broken
// file, never a household's. Each check gives what is wrong, in words for the operator, or an
// empty text.
namespace Plausible {

inline constexpr qint64 MaxResidents = 99;         // in one personal account
inline constexpr qint64 MaxAreaUnits = 10000;      // square metres
inline constexpr qint64 MaxTariffUnits = 100000;   // roubles for a unit (a resident, a metre)
inline constexpr qint64 MaxAmountUnits = 10000000; // roubles in one line of a document

QString residentsProblem(Money value); // a whole number from 0
QString areaProblem(Money value);      // from 0
QString tariffProblem(Money value);    // from 0
QString amountProblem(Money value);    // either sign

} // namespace Plausible
