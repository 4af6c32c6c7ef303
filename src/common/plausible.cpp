/*
 * Compares values with the header's limits and words the complaint; an empty text means the value
 * passes, as one exactly on a limit does. Three checks share beyond(), while amounts, which may be
 * negative, have a symmetric check of their own.
 */
#include "common/plausible.h"

using namespace Qt::StringLiterals;

namespace Plausible {

namespace {

QString beyond(Money value, qint64 max, const QString& what) {
    if (value < Money() || value > Money::fromInteger(max))
        return u"%1 — %2: нужно от 0 до %3"_s.arg(what, value.toText(), QString::number(max));
    return {};
}

} // namespace

QString residentsProblem(Money value) {
    // A fraction shows as a remainder of the units: 2,5 is 25000, which leaves 5000.
    if (value.units() % Money::Scale != 0)
        return u"число проживающих — %1: нужно целое число"_s.arg(value.toText());
    return beyond(value, MaxResidents, u"число проживающих"_s);
}

QString areaProblem(Money value) {
    return beyond(value, MaxAreaUnits, u"площадь, м²"_s);
}

QString tariffProblem(Money value) {
    return beyond(value, MaxTariffUnits, u"тариф, руб."_s);
}

QString amountProblem(Money value) {
    if (value > Money::fromInteger(MaxAmountUnits) || value < Money::fromInteger(-MaxAmountUnits))
        return u"сумма — %1: больше %2 руб. в одной строке не бывает"_s.arg(
            value.toText(), QString::number(MaxAmountUnits));
    return {};
}

} // namespace Plausible
