/*
 * Gives a SQLite connection the text comparison, the LIKE operator and the functions that SQL
 * written for Jet expects. registerJetFunctions binds them by name; a typical scalar call enters
 * through guarded, turns its arguments into Values with ARG, works on jetText, jetNumber or
 * jetDate, and answers through resultValue, resultText or resultError. Collation and LIKE share
 * nextCodePoint and fold, so both agree on letter case. The aggregates keep their state in
 * SQLite's per-group memory between the step and final calls. appendColumn carries query results
 * out, typing stored values as fromStorage does.
 */
#include "db/columnwrite.h"
#include "db/jetconvert.h"
#include "db/sqlitebackend.h"
#include "db/sqlitevalue.h"

#include <QDateTime>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace {

// Counted in UTF-8 bytes, while QString sizes count UTF-16 units, so the checks below must allow
// for the difference.
constexpr qsizetype MaxValueBytes = SqliteBackend::MaxValueBytes;

QString textOf(const unsigned char* t, int bytes) {
    return QString::fromUtf8(reinterpret_cast<const char*>(t), bytes);
}

// Types a value by its SQLite storage class first and the declared column type second. An integer
// becomes a boolean when the column is YesNo; text becomes a date when the column is Date, or when
// its type is Unknown and the text looks like a stored date. text is dereferenced only past the
// switch, so callers may pass null for integers, reals and nulls.
Value fromStorage(int storage, qint64 i, double d, const QString* text, JetColumnType declared) {
    switch (storage) {
    case SQLITE_INTEGER:
        return declared.type == JetType::YesNo ? Value::boolean(i != 0) : Value::integer(i);
    case SQLITE_FLOAT:
        return Value::real(d);
    case SQLITE_NULL:
        return {};
    default:
        break;
    }
    if (declared.type == JetType::Date ||
        (declared.type == JetType::Unknown && JetConvert::looksLikeStoredDate(*text)))
        return Value::date(*text);
    return Value::text(*text);
}

// --- case-insensitive comparison, Cyrillic as Latin, Ё after Е ---

char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end) {
    // Requires p < end, since the first byte is read unchecked. The pointer moves on by at least
    // one byte, so callers' loops end even on malformed UTF-8.
    const unsigned char c = *p++;
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask drops the length bits of the lead byte. Ё is D0 81: one extra byte, D0 & 1F = 10,
    // then (10 << 6) | 01 gives 0x401.
    char32_t cp = c & (0x3F >> extra);
    // A truncated or broken sequence stops at the first byte that is no continuation, and that
    // byte starts the next character.
    while (extra-- > 0 && p < end && (*p & 0xC0) == 0x80)
        cp = (cp << 6) | (*p++ & 0x3F);
    return cp;
}

// Lowercases by ranges, so Latin and the common Cyrillic letters need no Qt lookup. А–Я lie 0x20
// below а–я, and Ѐ–Џ lie 0x50 below ѐ–џ, which takes Ё (0x401) to ё (0x451). Whatever remains goes
// to Qt's case folding.
char32_t fold(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x430 && c <= 0x45F)
        return c;
    return QChar::toCaseFolded(c);
}

// sort weight: ё sorts right after е, every other letter by its code point
quint64 weight(char32_t c) {
    // Doubling leaves a free odd slot after each letter: е (0x435) weighs 2154, ё takes 2155 and ж
    // (0x436) 2156. By its code point ё would sort after я.
    const char32_t f = fold(c);
    if (f == 0x451)
        return (quint64(0x435) << 1) | 1;
    return quint64(f) << 1;
}

// SQLite's collation callback: the sign orders the two texts, and zero makes them equal for =,
// GROUP BY and unique indexes on NOCASE columns. Indexes already in a file were stored in this
// order, so a change to fold or weight means rebuilding them.
int compareNoCase(void*, int n1, const void* s1, int n2, const void* s2) {
    auto p1 = static_cast<const unsigned char*>(s1);
    auto p2 = static_cast<const unsigned char*>(s2);
    const auto* e1 = p1 + n1;
    const auto* e2 = p2 + n2;
    // ASCII (periods, numbers, Latin names) byte by byte; the first other character goes on below
    while (p1 < e1 && p2 < e2 && ((*p1 | *p2) & 0x80) == 0) {
        // Bytes are folded only when they differ. An ASCII byte is a whole character, so the loop
        // below starts at a character boundary.
        unsigned char a = *p1, b = *p2;
        if (a != b) {
            a = (a >= 'A' && a <= 'Z') ? a + 32 : a;
            b = (b >= 'A' && b <= 'Z') ? b + 32 : b;
            if (a != b)
                return a < b ? -1 : 1;
        }
        ++p1;
        ++p2;
    }
    while (p1 < e1 && p2 < e2) {
        const quint64 w1 = weight(nextCodePoint(p1, e1));
        const quint64 w2 = weight(nextCodePoint(p2, e2));
        if (w1 != w2)
            return w1 < w2 ? -1 : 1;
    }
    if (p1 < e1)
        return 1;
    if (p2 < e2)
        return -1;
    return 0;
}

// --- LIKE with % and _ (and [list]), case-insensitive ---

std::u32string foldedCodePoints(const unsigned char* t, int bytes) {
    std::u32string out;
    out.reserve(size_t(bytes));
    const unsigned char* end = t + bytes;
    while (t < end)
        out.push_back(fold(nextCodePoint(t, end)));
    return out;
}

// One element of a LIKE pattern.
struct LikeItem {
    enum Kind { Char, One, Many, Set } kind = Char;
    char32_t c = 0;
    // A half-open index range into the folded pattern, so likeOne must get the same string that
    // likeItems parsed.
    size_t from = 0, to = 0; // Set: the list's characters in the pattern
    bool negate = false;
};

// Parses the pattern once, so the matcher can step back over whole elements. For a%%[!0-9] it
// yields Char a, one Many, and a negated Set with from = 5 and to = 8.
std::vector<LikeItem> likeItems(const std::u32string& pat, char32_t escape) {
    std::vector<LikeItem> items;
    for (size_t pi = 0; pi < pat.size(); ++pi) {
        const char32_t c = pat[pi];
        // An escaped character is taken literally, even %, _ or [. An escape at the very end has
        // nothing to escape and falls through to the other branches.
        if (escape && c == escape && pi + 1 < pat.size()) {
            items.push_back({LikeItem::Char, pat[++pi]});
        } else if (c == U'%') {
            // A run of % matches what one % does, so it is stored once.
            if (items.empty() || items.back().kind != LikeItem::Many)
                items.push_back({LikeItem::Many});
        } else if (c == U'_') {
            items.push_back({LikeItem::One});
        } else if (const size_t close = c == U'[' ? pat.find(U']', pi + 1) : std::u32string::npos;
                   close != std::u32string::npos) {
            // Reached only when a closing ] exists; a lone [ goes to the last branch and stands
            // for itself. A leading ! negates the list and is not one of its characters.
            LikeItem set{LikeItem::Set};
            set.negate = pi + 1 < close && pat[pi + 1] == U'!';
            set.from = pi + 1 + (set.negate ? 1 : 0);
            set.to = close;
            items.push_back(set);
            pi = close;
        } else {
            items.push_back({LikeItem::Char, c});
        }
    }
    return items;
}

bool likeOne(const LikeItem& item, const std::u32string& pat, char32_t c) {
    switch (item.kind) {
    case LikeItem::Char:
        return item.c == c;
    case LikeItem::One:
        return true;
    case LikeItem::Set: {
        bool found = false;
        for (size_t k = item.from; k < item.to; ++k) {
            // A range needs a character on both sides of the hyphen, so in [a-] or [-a] the hyphen
            // is an ordinary member. Both ends are included.
            if (k + 2 < item.to && pat[k + 1] == U'-') {
                found = found || (c >= pat[k] && c <= pat[k + 2]);
                k += 2;
            } else {
                found = found || pat[k] == c;
            }
        }
        return found != item.negate;
    }
    case LikeItem::Many:
        break;
    }
    return false;
}

// The wildcard matcher that remembers only the latest %: when a later element fails, that % takes
// one more character and the match goes on from there. It never backtracks further, so a text is
// matched in time proportional to its length times the pattern's, whatever the pattern.
bool likeMatch(const std::u32string& pat, const std::u32string& str, char32_t escape) {
    const std::vector<LikeItem> items = likeItems(pat, escape);
    size_t p = 0, s = 0;
    // SIZE_MAX marks that no % has been met yet; starText is where the text after the latest % is
    // currently assumed to begin.
    size_t starItem = SIZE_MAX, starText = 0;
    while (s < str.size()) {
        if (p < items.size() && items[p].kind == LikeItem::Many) {
            starItem = p++;
            starText = s;
        } else if (p < items.size() && likeOne(items[p], pat, str[s])) {
            ++p;
            ++s;
        } else if (starItem != SIZE_MAX) {
            // With %ab on aab, % first takes nothing, a matches, then b fails on the second a; the
            // match restarts at text index 1, where ab fits.
            p = starItem + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, so whatever elements are left must be %, which can match nothing.
    while (p < items.size() && items[p].kind == LikeItem::Many)
        ++p;
    return p == items.size();
}

// SQLite evaluates X LIKE Y as like(Y, X), hence the pattern in argv[0] and the text in argv[1];
// ESCAPE adds a third argument. A Null on either side gives Null.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    char32_t escape = 0;
    if (argc == 3) {
        // The escape is folded because the pattern is, or an uppercase letter would not be found
        // in it. Unless it is exactly one character, escape stays 0 and nothing counts as escaped.
        const auto e = foldedCodePoints(sqlite3_value_text(argv[2]), sqlite3_value_bytes(argv[2]));
        if (e.size() == 1)
            escape = e[0];
    }
    const auto pattern =
        foldedCodePoints(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]));
    const auto text = foldedCodePoints(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]));
    sqlite3_result_int(ctx, likeMatch(pattern, text, escape) ? 1 : 0);
}

// --- helpers for the Jet functions ---

void resultValue(sqlite3_context* ctx, const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return sqlite3_result_null(ctx);
    case Value::Kind::Integer:
    case Value::Kind::Bool:
        return sqlite3_result_int64(ctx, v.toInteger());
    case Value::Kind::Real:
        return sqlite3_result_double(ctx, v.toDouble());
    case Value::Kind::Text:
    case Value::Kind::Date: {
        const QByteArray utf8 =
            (v.kind() == Value::Kind::Date ? v.storedText() : v.toText()).toUtf8();
        // The bytes live in a local QByteArray, so SQLITE_TRANSIENT makes SQLite copy them before
        // it goes away.
        return sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    }
}

void resultText(sqlite3_context* ctx, const QString& s) {
    // A UTF-16 unit takes at most three bytes of UTF-8, so a string of up to 22369621 units cannot
    // pass the limit of 67108864 bytes and is spared the extra conversion.
    if (s.size() > MaxValueBytes / 3 && s.toUtf8().size() > MaxValueBytes)
        return sqlite3_result_error_toobig(ctx);
    resultValue(ctx, Value::text(s));
}

void resultError(sqlite3_context* ctx, const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    sqlite3_result_error(ctx, utf8.constData(), int(utf8.size()));
}

// Jet's text form of a value: numbers with a decimal comma, dates dd.mm.yyyy, Null empty.
QString jetText(const Value& v) {
    return v.toText();
}

// Returns nothing for Null and for text that parseNumber rejects; callers decide whether that is
// an error or a Null result.
std::optional<double> jetNumber(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Integer:
    case Value::Kind::Bool:
    case Value::Kind::Real:
        return v.toDouble();
    case Value::Kind::Text:
        return JetConvert::parseNumber(v.toText());
    case Value::Kind::Date: {
        const auto dt = JetConvert::fromStoredDate(v.storedText());
        if (!dt)
            return std::nullopt;
        // A date counts as days since 30 December 1899, with the time as a fraction of a day: noon
        // on 1 January 1900 is 2.5.
        const double days = double(QDate(1899, 12, 30).daysTo(dt->date()));
        return days + dt->time().msecsSinceStartOfDay() / 86400000.0;
    }
    case Value::Kind::Null:
        break;
    }
    return std::nullopt;
}

std::optional<QDateTime> jetDate(const Value& v) {
    if (v.isNull())
        return std::nullopt;
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

double roundHalfEven(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = x * scale;
    // nearbyint follows the current rounding mode, which by default sends halves to the even
    // neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    double r = std::nearbyint(scaled);
    // a value that is a half in decimal but not quite in binary still rounds to even
    const double fl = std::floor(scaled);
    // A scaled value of 125.49999999999999 is within 1e-9 of a half; its floor 125 is odd, so it
    // becomes 126, where nearbyint gives 125. An even floor is kept.
    if (std::fabs(scaled - fl - 0.5) < 1e-9)
        r = std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
    return r / scale;
}

// Relies on the enclosing function naming its parameter argv. Each use converts the argument anew,
// so functions that need it twice keep the Value in a local.
#define ARG(i) argumentValue(argv[i])

// Converts a value by the rules of its target column: argv[1] and argv[2] build the column type,
// argv[3] is the column name. A value that valueForColumn refuses ends the statement with its
// message instead of being passed on.
void fnWrite(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const JetColumnType type{JetType(sqlite3_value_int(argv[1])), sqlite3_value_int(argv[2])};
    const QString column = textOf(sqlite3_value_text(argv[3]), sqlite3_value_bytes(argv[3]));
    QString error;
    const auto v = valueForColumn(ARG(0), type, column, &error);
    if (!v)
        return resultError(ctx, error);
    resultValue(ctx, *v);
}

void fnConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    QString out;
    for (int i = 0; i < argc; ++i) {
        const QString piece = jetText(ARG(i));
        // A UTF-16 unit never encodes to less than a byte, so whatever is refused here would
        // exceed the byte limit as well; resultText makes the exact check.
        if (out.size() + piece.size() > MaxValueBytes)
            return sqlite3_result_error_toobig(ctx); // checked before the text is built
        out += piece;
    }
    resultText(ctx, out);
}

void fnNz(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // The argument itself is passed on, not a Value made from it, so its storage class survives.
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL)
        return sqlite3_result_value(ctx, argv[0]);
    if (argc > 1)
        return sqlite3_result_value(ctx, argv[1]);
    resultText(ctx, QString());
}

void fnNow(sqlite3_context* ctx, int, sqlite3_value**) {
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    resultValue(ctx, Value::date(JetConvert::toStoredDate(now)));
}

void fnDate(sqlite3_context* ctx, int, sqlite3_value**) {
    resultValue(ctx, Value::date(QDate::currentDate().toString(Qt::ISODate)));
}

void fnTime(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

// Part selects year (0), month (1) or day (2) at compile time; a value that is no date gives Null,
// not an error.
template <int Part> void fnDatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto dt = jetDate(ARG(0));
    if (!dt)
        return sqlite3_result_null(ctx);
    const QDate d = dt->date();
    sqlite3_result_int(ctx, Part == 0 ? d.year() : Part == 1 ? d.month() : d.day());
}

void fnLeft(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    // A negative count is raised to 0, because QString::left returns the whole string for one.
    resultText(ctx, jetText(v).left(std::max(0, sqlite3_value_int(argv[1]))));
}

void fnRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    resultText(ctx, jetText(v).right(std::max(0, sqlite3_value_int(argv[1]))));
}

void fnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    const int start = sqlite3_value_int(argv[1]);
    if (start < 1)
        return resultError(ctx, QStringLiteral("Mid: начальная позиция должна быть не меньше 1"));
    const QString t = jetText(v);
    // Positions are 1-based while QString counts from 0: Mid("abcdef", 2, 3) takes mid(1, 3),
    // which is bcd.
    resultText(ctx, argc > 2 ? t.mid(start - 1, std::max(0, sqlite3_value_int(argv[2])))
                             : t.mid(start - 1));
}

// Counts UTF-16 units of the text form, so a number or date is measured as jetText writes it, and
// an emoji outside the basic plane counts as two.
void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, int(jetText(v).size()));
}

// Which is 0 for both ends, 1 for the left and 2 for the right. Only the plain space is removed;
// tabs and no-break spaces stay.
template <int Which> void fnTrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    QString t = jetText(v);
    if (Which != 2)
        while (t.startsWith(u' '))
            t.remove(0, 1);
    if (Which != 1)
        while (t.endsWith(u' '))
            t.chop(1);
    resultText(ctx, t);
}

template <bool Upper> void fnCase(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    resultText(ctx, Upper ? jetText(v).toUpper() : jetText(v).toLower());
}

void fnInStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    int start = 1;
    int first = 0;
    if (argc == 3) {
        // The three-argument form puts the start position first, which shifts the two texts by
        // one.
        start = sqlite3_value_int(argv[0]);
        first = 1;
    }
    const Value a = ARG(first), b = ARG(first + 1);
    if (a.isNull() || b.isNull())
        return sqlite3_result_null(ctx);
    // Results are 1-based and 0 means not found, so adding 1 also maps indexOf's -1. InStr(3,
    // "abcabc", "A") searches from index 2, finds 3 and returns 4.
    const qsizetype at =
        jetText(a).indexOf(jetText(b), std::max(0, start - 1), Qt::CaseInsensitive);
    sqlite3_result_int(ctx, int(at + 1));
}

void fnVal(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Val reads the leading number with a point as its decimal separator, whatever the region;
    // blanks, tabs and line feeds are skipped anywhere in it ("12 22.3hhh" is 1222.3)
    QString t = jetText(ARG(0));
    t.removeIf([](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; });
    static const QRegularExpression re(QStringLiteral(R"(^[-+]?\d*\.?\d*(?:[eE][-+]?\d+)?)"));
    const QString m = re.match(t).captured(0);
    bool ok = false;
    const double d = m.toDouble(&ok);
    sqlite3_result_double(ctx, ok ? d : 0.0);
}

void fnCStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return resultError(ctx, QStringLiteral("CStr: недопустимое использование Null"));
    resultText(ctx, jetText(v));
}

// Shared by CLng (Int32 true) and CInt (false, 16 bits). Null fails like a non-number, because
// jetNumber returns nothing for it.
template <bool Int32> void fnCLng(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    const auto d = jetNumber(v);
    if (!d)
        return resultError(ctx, QStringLiteral("значение «%1» не является числом").arg(jetText(v)));
    const double r = std::nearbyint(*d);
    const double limit = Int32 ? 2147483647.0 : 32767.0;
    // Written as a negated condition so that NaN, which fails both comparisons, is refused too.
    // The lower bound reaches one further, to -32768 for CInt.
    if (!(r <= limit && r >= -limit - 1))
        return resultError(ctx, QStringLiteral("переполнение: %1").arg(jetText(v)));
    sqlite3_result_int64(ctx, qint64(r));
}

void fnCDbl(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    const auto d = jetNumber(v);
    if (!d)
        return resultError(ctx, QStringLiteral("значение «%1» не является числом").arg(jetText(v)));
    sqlite3_result_double(ctx, *d);
}

void fnCCur(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    const auto d = jetNumber(v);
    if (!d)
        return resultError(ctx, QStringLiteral("значение «%1» не является числом").arg(jetText(v)));
    // Four decimals are the scale of Jet's Currency type, the same ten-thousandths in which
    // fnSumStep counts amounts: 1.00005 scales to 10000.5, a half, and rounds to 1.0000.
    sqlite3_result_double(ctx, roundHalfEven(*d, 4));
}

void fnCDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    QString error;
    // Goes through the same conversion as jet_write for a Date column, with the text CDate in
    // place of the column name.
    const auto v = valueForColumn(ARG(0), {JetType::Date, 0}, QStringLiteral("CDate"), &error);
    if (!v)
        return resultError(ctx, error);
    resultValue(ctx, *v);
}

void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    const auto d = jetNumber(v);
    if (!d)
        return resultError(ctx, QStringLiteral("Round: «%1» не является числом").arg(jetText(v)));
    sqlite3_result_double(ctx, roundHalfEven(*d, argc > 1 ? sqlite3_value_int(argv[1]) : 0));
}

template <bool Floor> void fnInt(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    const auto d = jetNumber(v);
    if (!d)
        return resultError(ctx, QStringLiteral("«%1» не является числом").arg(jetText(v)));
    // A whole number is returned untouched, since a trip through double could lose digits beyond
    // 2^53.
    if (v.kind() == Value::Kind::Integer)
        return sqlite3_result_int64(ctx, v.toInteger());
    // The two differ below zero: Int(-2.5) is -3 and Fix(-2.5) is -2.
    sqlite3_result_double(ctx, Floor ? std::floor(*d) : std::trunc(*d));
}

void fnSgn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto d = jetNumber(ARG(0));
    if (!d)
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, *d > 0 ? 1 : *d < 0 ? -1 : 0);
}

void fnSpace(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const qint64 n = sqlite3_value_int64(argv[0]);
    // A space is one byte in UTF-8, so the count compares directly with the byte limit. A negative
    // count is raised to 0 below.
    if (n > MaxValueBytes)
        return sqlite3_result_error_toobig(ctx); // refused before anything is built
    resultText(ctx, QString(qsizetype(std::max<qint64>(0, n)), u' '));
}

// a \ b: both rounded to integers (halves to even), the quotient truncated towards zero
void fnIntDiv(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value a = ARG(0), b = ARG(1);
    if (a.isNull() || b.isNull())
        return sqlite3_result_null(ctx);
    const auto x = jetNumber(a), y = jetNumber(b);
    // The message quotes the first operand that is no number: if x was parsed, the one at fault is
    // b.
    if (!x || !y)
        return resultError(
            ctx, QStringLiteral("значение «%1» не является числом").arg(jetText(x ? b : a)));
    const double rx = std::nearbyint(*x), ry = std::nearbyint(*y);
    if (ry == 0)
        return resultError(ctx, QStringLiteral("деление на ноль"));
    // Stays just under 2^63, about 9.22e18, so the conversion to qint64 is defined; the negated
    // tests refuse NaN as well.
    const double limit = 9.2e18;
    if (!(std::fabs(rx) < limit) || !(std::fabs(ry) < limit))
        return resultError(ctx, QStringLiteral("переполнение при целочисленном делении"));
    const qint64 xi = qint64(rx), yi = qint64(ry);
    if (yi == -1)
        return sqlite3_result_int64(ctx, xi == INT64_MIN ? xi : -xi);
    sqlite3_result_int64(ctx, xi / yi);
}

// a ^ b
void fnPow(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const Value a = ARG(0), b = ARG(1);
    if (a.isNull() || b.isNull())
        return sqlite3_result_null(ctx);
    const auto x = jetNumber(a), y = jetNumber(b);
    if (!x || !y)
        return resultError(
            ctx, QStringLiteral("значение «%1» не является числом").arg(jetText(x ? b : a)));
    const double r = std::pow(*x, *y);
    // pow gives NaN for a negative base with a fractional exponent, such as -8 and 0.5, and
    // infinity when the result is too large, such as 10 ^ 400. Both end the statement with an
    // error.
    if (std::isnan(r))
        return resultError(
            ctx, QStringLiteral("степень не определена: %1 ^ %2").arg(jetText(a), jetText(b)));
    if (!std::isfinite(r))
        return resultError(ctx, QStringLiteral("переполнение при возведении в степень"));
    sqlite3_result_double(ctx, r);
}

void fnIsNull(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Jet's True is -1, so that is returned here and not SQLite's 1.
    sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? -1 : 0);
}

// Format(value, pattern): number patterns of 0, # and a point (the comma is written), and date
// patterns of d, m, yy, yyyy, h, n, s.
QString formatNumberPattern(double x, const QString& pattern) {
    // For 1234.5 with 0.0#, minInt is 1, minFrac 1 and maxFrac 2: the number prints as 1234.50,
    // loses the last zero because one decimal is enough, and comes out as 1234,5.
    const qsizetype point = pattern.indexOf(u'.');
    const QString intPart = point < 0 ? pattern : pattern.left(point);
    const QString fracPart = point < 0 ? QString() : pattern.mid(point + 1);
    const int minInt = int(intPart.count(u'0'));
    const int maxFrac = int(fracPart.count(u'0') + fracPart.count(u'#'));
    const int minFrac = int(fracPart.count(u'0'));
    // The sign is taken off here and put back at the end, so zero padding sees digits alone.
    const double rounded = roundHalfEven(std::fabs(x), maxFrac);
    QString digits = QString::number(rounded, 'f', maxFrac);
    QString ip = digits.section(u'.', 0, 0);
    QString fp = digits.section(u'.', 1, 1);
    while (fp.size() > minFrac && fp.endsWith(u'0'))
        fp.chop(1);
    // Without a 0 before the point, a lone zero is dropped: 0.5 with #.00 gives ,50.
    if (ip == u"0" && minInt == 0)
        ip.clear();
    while (ip.size() < minInt)
        ip.prepend(u'0');
    QString out = ip;
    if (!fp.isEmpty() || (point >= 0 && minFrac > 0))
        out += u',' + fp;
    // Testing rounded keeps the minus off a zero: -0.001 with 0.00 gives 0,00.
    if (x < 0 && rounded != 0)
        out.prepend(u'-');
    return out;
}

// Reads the pattern as runs of one letter regardless of case, and the run's length picks the form.
// On 5 March 2024, dd.mm.yyyy gives 05.03.2024 and d.m.yy gives 5.3.24. Minutes are n, because m
// is the month wherever it occurs; characters without a meaning are copied.
QString formatDatePattern(const QDateTime& dt, const QString& pattern) {
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c)
            ++run;
        const QDate d = dt.date();
        const QTime t = dt.time();
        auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); };
        if (c == u'd')
            out += run >= 2 ? two(d.day()) : QString::number(d.day());
        else if (c == u'm')
            out += run >= 2 ? two(d.month()) : QString::number(d.month());
        else if (c == u'y')
            out += run >= 4 ? QString::number(d.year()) : two(d.year() % 100);
        else if (c == u'h')
            out += run >= 2 ? two(t.hour()) : QString::number(t.hour());
        else if (c == u'n')
            out += run >= 2 ? two(t.minute()) : QString::number(t.minute());
        else if (c == u's')
            out += run >= 2 ? two(t.second()) : QString::number(t.second());
        else
            out += QString(run, pattern[i]);
        i += run;
    }
    return out;
}

void fnFormat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const Value v = ARG(0);
    if (v.isNull())
        return sqlite3_result_null(ctx);
    if (argc < 2)
        return resultText(ctx, jetText(v));
    const QString pattern = textOf(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]));
    // One of d, y, h, n or s makes it a date pattern. m counts only without 0 or #, so 0.00 m
    // stays a number pattern.
    const bool datePattern = pattern.contains(QRegularExpression(QStringLiteral("[dDyYhHnNsS]"))) ||
                             (pattern.contains(QRegularExpression(QStringLiteral("[mM]"))) &&
                              !pattern.contains(u'0') && !pattern.contains(u'#'));
    if (datePattern) {
        const auto dt = jetDate(v);
        // A value that does not suit the pattern is shown as plain text instead of failing the
        // query.
        if (!dt)
            return resultText(ctx, jetText(v));
        return resultText(ctx, formatDatePattern(*dt, pattern));
    }
    // A date under a number pattern is formatted as its day count, which jetNumber supplies.
    const auto d = jetNumber(v);
    if (!d)
        return resultText(ctx, jetText(v));
    resultText(ctx, formatNumberPattern(*d, pattern));
}

// The aggregate context starts zeroed, so a null slot means no row has been kept. A first row
// holding NULL is copied as well, and later rows do not replace it. The copy is needed because
// argv is valid only during the call.
void fnFirstStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto** slot = static_cast<sqlite3_value**>(sqlite3_aggregate_context(ctx, sizeof(void*)));
    if (slot && !*slot)
        *slot = sqlite3_value_dup(argv[0]);
}
void fnLastStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto** slot = static_cast<sqlite3_value**>(sqlite3_aggregate_context(ctx, sizeof(void*)));
    if (!slot)
        return;
    // The previous copy must be freed before it is replaced; on the first row the slot is null,
    // which sqlite3_value_free accepts.
    sqlite3_value_free(*slot);
    *slot = sqlite3_value_dup(argv[0]);
}
void fnKeptFinal(sqlite3_context* ctx) {
    // A size of 0 asks for the context without allocating it, so a group without rows gets a null
    // slot and the result Null. The kept copy is freed only after sqlite3_result_value has copied
    // it.
    auto** slot = static_cast<sqlite3_value**>(sqlite3_aggregate_context(ctx, 0));
    if (slot && *slot) {
        sqlite3_result_value(ctx, *slot);
        sqlite3_value_free(*slot);
    } else {
        sqlite3_result_null(ctx);
    }
}

// Sum: amounts (reals that are whole ten-thousandths) are added as integers of ten-thousandths,
// so 100,01 + … is the office's exact total and not a sum of binary neighbours; any other real
// is added with a compensated sum; whole numbers alone stay whole (and overflow as SQLite's sum
// does). Text and blobs count as SQLite's sum counts them.
struct ExactSum {        // in SQLite's aggregate memory: eight-byte members only
    sqlite3_int64 units; // ten-thousandths of the amounts, whole numbers included
    // Kept beside units because only the final call knows whether a real turned up in the group.
    sqlite3_int64 whole; // the whole numbers alone
    // rest is the running sum of the inexact values, compensation the low-order part that rest has
    // lost.
    double rest, compensation;
    // any: a non-Null value came; real: one that was not of integer type; wholeOverflow: whole no
    // longer holds the true sum.
    bool any, real, wholeOverflow;
};

// Neumaier's compensated sum for what is no amount (or beyond the ten-thousandths' range).
void addInexact(ExactSum* s, double x) {
    const double t = s->rest + x;
    // The smaller operand loses digits, so the error is recovered from the larger side: with rest
    // 1e16 and x 1, t stays 1e16 and compensation gains 1.
    if (std::fabs(s->rest) >= std::fabs(x))
        s->compensation += (s->rest - t) + x;
    else
        s->compensation += (x - t) + s->rest;
    s->rest = t;
}

void fnSumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* s = static_cast<ExactSum*>(sqlite3_aggregate_context(ctx, sizeof(ExactSum)));
    if (!s)
        return sqlite3_result_error_nomem(ctx);
    // Text that reads as a number gets its numeric type here and is added as an integer or a real.
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (type == SQLITE_NULL)
        return;
    s->any = true;
    sqlite3_int64 units = 0;
    if (type == SQLITE_INTEGER) {
        const sqlite3_int64 i = sqlite3_value_int64(argv[0]);
        // The builtin stores the wrapped sum even on overflow. fnSumFinal reports the flag only if
        // no real came, since it does not use whole otherwise.
        if (__builtin_add_overflow(s->whole, i, &s->whole))
            s->wholeOverflow = true;
        // Goes through the local units, so s->units keeps its old total if either operation
        // overflows; the number then joins the compensated sum.
        if (!__builtin_mul_overflow(i, sqlite3_int64(10000), &units) &&
            !__builtin_add_overflow(s->units, units, &units))
            s->units = units;
        else
            addInexact(s, double(i));
        return;
    }
    s->real = true;
    const double x = sqlite3_value_double(argv[0]);
    const double scaled = x * 10000.0;
    // Below 2^53, about 9.007e15, doubles hold whole numbers exactly, so r converts without loss.
    // Infinity and NaN go on to addInexact.
    if (std::isfinite(scaled) && std::fabs(scaled) < 9e15) {
        const double r = std::nearbyint(scaled);
        // 100.01 times 10000 is within the tolerance of 1000100 and counts as an amount; 1/3 gives
        // about 3333.33, too far from a whole number, and goes to addInexact.
        if (std::fabs(scaled - r) <= 1e-12 * std::max(1.0, std::fabs(r)) &&
            !__builtin_add_overflow(s->units, sqlite3_int64(r), &units)) {
            s->units = units;
            return;
        }
    }
    addInexact(s, x);
}

void fnSumFinal(sqlite3_context* ctx) {
    const auto* s = static_cast<ExactSum*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || !s->any)
        return sqlite3_result_null(ctx);
    if (!s->real) {
        if (s->wholeOverflow)
            return sqlite3_result_error(ctx, "integer overflow", -1);
        return sqlite3_result_int64(ctx, s->whole);
    }
    // the decimal total read as the nearest double, as the amount's text would be read
    const bool negative = s->units < 0;
    // Negating in unsigned arithmetic gives the magnitude even of the smallest 64-bit integer,
    // which has no positive signed counterpart.
    sqlite3_uint64 u = negative ? 0 - sqlite3_uint64(s->units) : sqlite3_uint64(s->units);
    char digits[64];
    int n = 0;
    // Digits come out lowest first, and at least five are made so that one stands before the
    // point: 5 units yield 5, 0, 0, 0, 0 and the text 0.0005.
    do {
        digits[n++] = char('0' + int(u % 10));
        u /= 10;
    } while (u > 0 || n < 5);
    char text[72];
    int k = 0;
    if (negative)
        text[k++] = '-';
    for (int i = n - 1; i >= 4; --i)
        text[k++] = digits[i];
    text[k++] = '.';
    for (int i = 3; i >= 0; --i)
        text[k++] = digits[i];
    double amounts = 0; // from_chars: the decimal point whatever the process's locale
    std::from_chars(text, text + k, amounts);
    sqlite3_result_double(ctx, s->rest == 0 && s->compensation == 0
                                   ? amounts
                                   : amounts + (s->rest + s->compensation));
}

using ScalarFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

// No C++ exception may cross SQLite's C frames: a function that throws ends its statement with an
// error instead.
template <ScalarFunction F> void guarded(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    try {
        // F is a template argument, so each function gets its own wrapper with the plain signature
        // SQLite expects.
        F(ctx, argc, argv);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (...) {
        resultError(ctx, QStringLiteral("внутренняя ошибка функции"));
    }
}

// SQLite may reuse a deterministic function's result within a statement, so functions that read
// the clock must pass false. The same name with another argument count is a separate registration,
// and args of -1 accepts any count.
void add(sqlite3* db, const char* name, int args, ScalarFunction fn, bool deterministic = true) {
    sqlite3_create_function_v2(db, name, args,
                               SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0), nullptr,
                               fn, nullptr, nullptr, nullptr);
}

} // namespace

// Does for a result cell what fromStorage does for an argument, but appends straight to the
// ResultSet. The storage class is read before sqlite3_column_text, whose conversion may change it.
void appendColumn(ResultSet& rows, sqlite3_stmt* stmt, int column, JetColumnType declared) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        const qint64 v = sqlite3_column_int64(stmt, column);
        return declared.type == JetType::YesNo ? rows.appendBool(v != 0) : rows.appendInteger(v);
    }
    case SQLITE_FLOAT:
        return rows.appendReal(sqlite3_column_double(stmt, column));
    case SQLITE_NULL:
        return rows.appendNull();
    default:
        break;
    }
    const auto* text = sqlite3_column_text(stmt, column);
    const int bytes = sqlite3_column_bytes(stmt, column);
    const bool date = declared.type == JetType::Date ||
                      (declared.type == JetType::Unknown &&
                       JetConvert::looksLikeStoredDate(reinterpret_cast<const char*>(text), bytes));
    rows.appendText(reinterpret_cast<const char*>(text), bytes, date);
}

Value argumentValue(sqlite3_value* value) {
    // The type has to be read first, because sqlite3_value_text may convert the value in place.
    const int storage = sqlite3_value_type(value);
    if (storage == SQLITE_TEXT || storage == SQLITE_BLOB) {
        const QString text = textOf(sqlite3_value_text(value), sqlite3_value_bytes(value));
        return fromStorage(SQLITE_TEXT, 0, 0, &text, {});
    }
    return fromStorage(storage, sqlite3_value_int64(value), sqlite3_value_double(value), nullptr,
                       {});
}

// SQLite keeps functions and collations per connection and not in the file, so each connection
// needs this call before its statements use them.
void registerJetFunctions(sqlite3* db) {
    // replaces SQLite's ASCII-only NOCASE, so text columns declared NOCASE compare as Jet does
    sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, compareNoCase, nullptr);
    // Redefining like also changes the LIKE operator, which SQLite evaluates through this
    // function.
    add(db, "like", 2, guarded<likeFunction>);
    add(db, "like", 3, guarded<likeFunction>);
    add(db, "jet_write", 4, guarded<fnWrite>);
    add(db, "jet_concat", -1, guarded<fnConcat>);
    add(db, "jet_nz", 1, guarded<fnNz>);
    add(db, "jet_nz", 2, guarded<fnNz>);
    add(db, "jet_now", 0, guarded<fnNow>, false);
    add(db, "jet_date", 0, guarded<fnDate>, false);
    add(db, "jet_time", 0, guarded<fnTime>, false);
    add(db, "jet_year", 1, guarded<fnDatePart<0>>);
    add(db, "jet_month", 1, guarded<fnDatePart<1>>);
    add(db, "jet_day", 1, guarded<fnDatePart<2>>);
    add(db, "jet_left", 2, guarded<fnLeft>);
    add(db, "jet_right", 2, guarded<fnRight>);
    add(db, "jet_mid", 2, guarded<fnMid>);
    add(db, "jet_mid", 3, guarded<fnMid>);
    add(db, "jet_len", 1, guarded<fnLen>);
    add(db, "jet_trim", 1, guarded<fnTrim<0>>);
    add(db, "jet_ltrim", 1, guarded<fnTrim<1>>);
    add(db, "jet_rtrim", 1, guarded<fnTrim<2>>);
    add(db, "jet_ucase", 1, guarded<fnCase<true>>);
    add(db, "jet_lcase", 1, guarded<fnCase<false>>);
    add(db, "jet_instr", 2, guarded<fnInStr>);
    add(db, "jet_instr", 3, guarded<fnInStr>);
    add(db, "jet_val", 1, guarded<fnVal>);
    add(db, "jet_cstr", 1, guarded<fnCStr>);
    add(db, "jet_clng", 1, guarded<fnCLng<true>>);
    add(db, "jet_cint", 1, guarded<fnCLng<false>>);
    add(db, "jet_cdbl", 1, guarded<fnCDbl>);
    add(db, "jet_csng", 1, guarded<fnCDbl>);
    add(db, "jet_ccur", 1, guarded<fnCCur>);
    add(db, "jet_cdate", 1, guarded<fnCDate>);
    add(db, "jet_round", 1, guarded<fnRound>);
    add(db, "jet_round", 2, guarded<fnRound>);
    add(db, "jet_int", 1, guarded<fnInt<true>>);
    add(db, "jet_fix", 1, guarded<fnInt<false>>);
    add(db, "jet_sgn", 1, guarded<fnSgn>);
    add(db, "jet_space", 1, guarded<fnSpace>);
    add(db, "jet_intdiv", 2, guarded<fnIntDiv>);
    add(db, "jet_pow", 2, guarded<fnPow>);
    add(db, "jet_isnull", 1, guarded<fnIsNull>);
    add(db, "jet_format", 1, guarded<fnFormat>);
    add(db, "jet_format", 2, guarded<fnFormat>);
    sqlite3_create_function_v2(db, "jet_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               nullptr, fnSumStep, fnSumFinal, nullptr);
    // Registered without the deterministic flag: which row comes first or last depends on the
    // order in which rows arrive.
    sqlite3_create_function_v2(db, "jet_first", 1, SQLITE_UTF8, nullptr, nullptr, fnFirstStep,
                               fnKeptFinal, nullptr);
    sqlite3_create_function_v2(db, "jet_last", 1, SQLITE_UTF8, nullptr, nullptr, fnLastStep,
                               fnKeptFinal, nullptr);
}
