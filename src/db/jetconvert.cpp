/*
 * Converts numbers and dates between regional text (decimal comma, day-first dates) and the forms
 * used for storage, and names the column types. Stored dates are text, "yyyy-mm-dd" with an
 * optional time; storedDate() writes that form for the date, typed-text and serial-number
 * conversions, while storedDateForm() is the one test of it that the readers and the formatter go
 * through. The functions share no state and need no order of calls. Unusable input gives nullopt
 * from the parsers and a null string from serialToStoredDate(), while formatStoredDate() hands
 * foreign text back unchanged.
 */
#include "db/jetconvert.h"

#include "common/dates.h"
#include "db/jettypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QString jetTypeName(JetColumnType t) {
    switch (t.type) {
    case JetType::Long:
        return QStringLiteral("long");
    case JetType::Float:
        return QStringLiteral("float");
    case JetType::Text:
        // Only lengths 1 to 255 make a sized type: 50 gives String(50), while 0 or 256 gives memo.
        return t.length > 0 && t.length <= 255 ? QStringLiteral("String(%1)").arg(t.length)
                                               : QStringLiteral("memo");
    case JetType::Date:
        return QStringLiteral("date");
    case JetType::YesNo:
        return QStringLiteral("yesno");
    case JetType::Unknown:
        break;
    }
    return QStringLiteral("memo");
}

QString jetTypeDescription(JetType type) {
    switch (type) {
    case JetType::Long:
        return QStringLiteral("целое число");
    case JetType::Float:
        return QStringLiteral("число");
    case JetType::Text:
        return QStringLiteral("текст");
    case JetType::Date:
        return QStringLiteral("дата");
    case JetType::YesNo:
        return QStringLiteral("да/нет");
    case JetType::Unknown:
        break;
    }
    return QStringLiteral("значение");
}

namespace JetConvert {

namespace {

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The view returned points into the caller's text, so that text must outlive it.
QStringView trimmed(QStringView t) {
    // most texts have nothing to trim
    if (t.isEmpty() || (!t.front().isSpace() && !t.back().isSpace()))
        return t;
    return t.trimmed();
}

} // namespace

// Accepts an optional sign, digits with a decimal comma, and an exponent. "5," and ",5" are
// numbers; "1.5" is not, since the scan stops at the point and only E may follow there.
std::optional<double> parseNumber(QStringView text) {
    const QStringView t = trimmed(text);
    const qsizetype n = t.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    // the usual short amounts are read exactly as a whole number over a power of ten
    quint64 mantissa = 0;
    int digits = 0, decimals = 0;
    bool exact = true;
    for (; i < n && isAsciiDigit(t[i]); ++i, ++digits) {
        // Checked before the multiplication, so an exact mantissa has at most 15 significant
        // digits and stays below 2^53, where a double holds every whole number. Once false, the
        // flag stays false and the mantissa is no longer used, so its overflow does not matter.
        if (mantissa > 99999999999999ULL)
            exact = false;
        mantissa = mantissa * 10 + (t[i].unicode() - u'0');
    }
    if (i < n && t[i] == u',') {
        ++i;
        for (; i < n && isAsciiDigit(t[i]); ++i, ++digits, ++decimals) {
            if (mantissa > 99999999999999ULL)
                exact = false;
            mantissa = mantissa * 10 + (t[i].unicode() - u'0');
        }
    }
    // Rejects empty text, a lone sign and a lone comma.
    if (digits == 0)
        return std::nullopt;
    // Mantissa and power are both exact doubles (powers of ten are up to 1e22), so the single
    // division is correctly rounded. "12,50" gives 1250 / 100 = 12.5.
    if (i == n && exact && decimals <= 22) {
        static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const double v = double(mantissa) / Powers[decimals];
        return negative ? -v : v;
    }
    // long mantissas and exponents: the C library reads the point form
    QByteArray ascii = t.toLatin1();
    ascii.replace(',', '.');
    // The rest is checked by hand because strtod reads more forms than are allowed here. An
    // exponent needs at least one digit, so "1E" is refused.
    if (i < n) {
        if (t[i] != u'E' && t[i] != u'e')
            return std::nullopt;
        qsizetype k = i + 1;
        if (k < n && (t[k] == u'-' || t[k] == u'+'))
            ++k;
        if (k == n)
            return std::nullopt;
        for (; k < n; ++k)
            if (!isAsciiDigit(t[k]))
                return std::nullopt;
    }
    char* end = nullptr;
    const double v = std::strtod(ascii.constData(), &end);
    // An overflow such as 1E999 comes back infinite and is refused; the end pointer must show that
    // the whole text was read.
    if (!std::isfinite(v) || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return v;
}

// Whole numbers only: a decimal comma, or a value outside 64 bits, gives nullopt.
std::optional<qint64> parseInteger(QStringView text) {
    const QStringView t = trimmed(text);
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// Writes at most 15 significant digits, without trailing zeros and with a decimal comma.
QString formatNumber(double value) {
    if (value == 0)
        return QStringLiteral("0");
    // Must precede the exponent branch: infinity would enter it and has no E to split at.
    if (!std::isfinite(value))
        return QString::number(value);
    const double a = std::fabs(value);
    char buf[64];
    if (a >= 1e15 || a < 1e-15) {
        std::snprintf(buf, sizeof buf, "%.14E", value);
        // mantissa without trailing zeros, exponent as Jet writes it: 1E+20
        QString s = QString::fromLatin1(buf);
        const qsizetype e = s.indexOf(u'E');
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        // Stops as soon as the point is gone: 1.00000000000000 becomes 1.
        while (mant.contains(u'.') && (mant.endsWith(u'0') || mant.endsWith(u'.')))
            mant.chop(1);
        const int expValue = exp.toInt();
        mant.replace(u'.', u',');
        return mant + u'E' + (expValue < 0 ? u'-' : u'+') + QString::number(std::abs(expValue));
    }
    // Digits before the point use up the 15: 1234.5 has 4, leaving 11 decimals, and the zeros are
    // cut later to give 1234,5.
    const int intDigits = a >= 1 ? int(std::floor(std::log10(a))) + 1 : 0;
    int decimals = 15 - intDigits;
    if (a < 1) {
        // leading zeros after the comma do not count as significant digits
        const int zeros = int(std::ceil(-std::log10(a))) - 1;
        // 0.05 has one such zero, so it gets 16 decimals.
        decimals = 15 + zeros;
    }
    // log10 may round up just below 1e15 and make the count negative. The upper bound also keeps
    // the text within buf.
    decimals = std::clamp(decimals, 0, 30);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    QString s = QString::fromLatin1(buf);
    // Without a point the zeros belong to the number: 100000000000000 is printed with no decimals
    // and must keep them.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    s.replace(u'.', u',');
    if (s == QStringLiteral("-0"))
        return QStringLiteral("0");
    return s;
}

// Midnight is written as the date alone. The parts are not checked here, so callers pass a valid
// date and time.
QString storedDate(int year, int month, int day, int hour, int minute, int second) {
    char buf[24];
    if (hour == 0 && minute == 0 && second == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                      minute, second);
    return QString::fromLatin1(buf);
}

QString toStoredDate(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    return storedDate(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

std::optional<QDateTime> fromStoredDate(QStringView text) {
    if (!looksLikeStoredDate(text))
        return std::nullopt;
    // The fixed offsets rely on the form test above; the form alone would let 2023-02-30 through,
    // so the calendar decides.
    const QDate d(text.mid(0, 4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    if (!d.isValid())
        return std::nullopt;
    QTime t(0, 0, 0);
    if (text.size() >= 19)
        t = QTime(text.mid(11, 2).toInt(), text.mid(14, 2).toInt(), text.mid(17, 2).toInt());
    if (!t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

namespace {

// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss", over UTF-16 units or UTF-8 bytes alike
template <class Unit> bool storedDateForm(const Unit* t, qsizetype n) {
    // The length check comes first, so a date alone matches just the first 10 characters of the
    // pattern and nothing beyond n is read.
    if (n != 10 && n != 19)
        return false;
    static constexpr char Pattern[] = "dddd-dd-dd dd:dd:dd";
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned>(t[i]);
        if (Pattern[i] == 'd' ? !(c >= '0' && c <= '9') : c != unsigned(Pattern[i]))
            return false;
    }
    return true;
}

} // namespace

bool looksLikeStoredDate(QStringView t) {
    return storedDateForm(reinterpret_cast<const char16_t*>(t.utf16()), t.size());
}

bool looksLikeStoredDate(const char* utf8, qsizetype bytes) {
    return storedDateForm(reinterpret_cast<const unsigned char*>(utf8), bytes);
}

QString formatStoredDate(QStringView stored) {
    if (!looksLikeStoredDate(stored))
        return stored.toString();
    // yyyy-mm-dd[ hh:mm:ss] → dd.mm.yyyy[ hh:mm:ss], the time only when it is not midnight
    QString out(10, u'.');
    // The string starts as ten dots, so only the digits are filled in and positions 2 and 5 remain
    // separators.
    QChar* o = out.data();
    o[0] = stored[8];
    o[1] = stored[9];
    o[3] = stored[5];
    o[4] = stored[6];
    for (int i = 0; i < 4; ++i)
        o[6 + i] = stored[i];
    if (stored.size() == 19 && stored.mid(11) != u"00:00:00")
        out += u' ' + stored.mid(11);
    return out;
}

std::optional<QString> dateTextToStored(QStringView text) {
    const QStringView t = text.trimmed();
    if (looksLikeStoredDate(t)) {
        // A valid stored date is returned as it stands, even with a midnight time.
        if (fromStoredDate(t))
            return t.toString();
        return std::nullopt;
    }
    // d.m.yyyy, optionally followed by h:mm or h:mm:ss (the regional short date and time)
    int f[6] = {0, 0, 0, 0, 0, 0};
    int digits[6] = {0, 0, 0, 0, 0, 0};
    // Index of the field being read: day, month, year, hour, minute, second. "5.3.2024 9:07" ends
    // at part 4 and gives "2024-03-05 09:07:00".
    int part = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isAsciiDigit(c)) {
            // Four digits at most also keeps the field from overflowing.
            if (++digits[part] > 4)
                return std::nullopt;
            f[part] = f[part] * 10 + (c.unicode() - u'0');
        } else if (c == u'.' && part < 2 && digits[part] > 0) {
            ++part;
        } else if (c == u' ' && part == 2 && digits[2] == 4) {
            while (i + 1 < t.size() && t[i + 1] == u' ')
                ++i;
            part = 3;
        } else if (c == u':' && (part == 3 || part == 4) && digits[part] > 0) {
            ++part;
        } else {
            return std::nullopt;
        }
    }
    if (digits[0] > 2 || digits[1] > 2 || digits[2] != 4)
        return std::nullopt;
    // Part 3 is an hour without minutes, as in "5.3.2024 9", and is refused.
    if (part != 2 && part != 4 && part != 5)
        return std::nullopt;
    if (part >= 4 && (digits[3] > 2 || digits[4] != 2 || (part == 5 && digits[5] != 2)))
        return std::nullopt;
    // Time fields not given are still 0, a valid midnight, so a plain date passes and is stored
    // without a time.
    if (!QDate::isValid(f[2], f[1], f[0]) || !QTime::isValid(f[3], f[4], f[5]))
        return std::nullopt;
    return storedDate(f[2], f[1], f[0], f[3], f[4], f[5]);
}

QString serialToStoredDate(double serial) {
    // Jet's dates run from the year 100 to 9999; beyond them a number is no date (and would
    // not fit the day count)
    if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0)
        return {};
    // Whole days count from 1899-12-30 and the fraction is the time of day, rounded to seconds:
    // 45356.75 gives "2024-03-05 18:00:00".
    const qint64 days = qint64(std::floor(serial));
    const double fraction = serial - double(days);
    const QDate d = QDate(1899, 12, 30).addDays(days);
    const int secs = int(std::llround(fraction * 86400.0));
    return toStoredDate(QDateTime(d, QTime(0, 0, 0).addSecs(secs)));
}

} // namespace JetConvert
