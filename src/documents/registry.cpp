/*
 * Loads registries of payments from text files and credits them to subscribers. A Format, parsed
 * from key = value text, tells readOperations how to read, hash and check the whole file before
 * the database is touched; importFile then refuses repeats, matches accounts, splits each payment
 * by what is owed, and saves a payment document with a record of the file, ahead of one commit.
 * Operations with an unknown account are kept with a Null client until assign adds them to the
 * registry's document. Amounts are whole kopecks while they are checked and split, and become
 * Money for the database.
 */
#include "documents/registry.h"

#include "common/period.h"
#include "common/reporttable.h"
#include "context/config.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqltext.h"
#include "db/statementtemplate.h"
#include "db/transaction.h"
#include "documents/payment.h"
#include "period/balance.h"
#include "period/currentperiod.h"
#include "registryformats.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Registry {

namespace {

// The names a format may use after "column."; parseFormat refuses others. The lookups in
// readOperations spell the same words, so a renamed entry has to be renamed there too, or the
// column reads as empty.
const QStringList ColumnNames = {u"date"_s,      u"time"_s,      u"branch"_s,  u"subbranch"_s,
                                 u"cashier"_s,   u"operation"_s, u"account"_s, u"name"_s,
                                 u"address"_s,   u"period"_s,    u"amount"_s,  u"transferred"_s,
                                 u"commission"_s};
// The names allowed after "control.", which number the fields of the closing line. The words
// overlap with the column names, but the numbers are separate: amount may be field 11 of a payment
// and field 2 of the control line.
const QStringList ControlNames = {u"count"_s,      u"amount"_s, u"transferred"_s,
                                  u"commission"_s, u"order"_s,  u"orderdate"_s};

// An amount of the file in kopecks: digits, one decimal separator (a comma or a point), at most
// two decimals; spaces between thousands are allowed. No sign.
std::optional<qint64> parseKopecks(QString text) {
    text.remove(u' ').remove(QChar(0x00A0));
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 whole = 0;
    int i = 0, decimals = -1;
    qint64 fraction = 0;
    // Digits go to the whole part until a separator sets decimals to 0, and from then on to the
    // fraction. For "1 250,5" the space is already gone, whole ends as 1250, fraction as 5 and
    // decimals as 1; the single decimal is then padded to 50, giving 125050 kopecks.
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u',' || c == u'.') {
            // A second separator or a leading one makes the text no amount, so "1.250,00" and
            // ",50" are both refused rather than read as something near.
            if (decimals >= 0 || i == 0)
                return std::nullopt;
            decimals = 0;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (decimals >= 0) {
            if (++decimals > 2)
                return std::nullopt;
            fraction = fraction * 10 + c.digitValue();
        } else {
            whole = whole * 10 + c.digitValue();
        }
    }
    if (decimals == 0)
        return std::nullopt; // "12," is not an amount
    if (decimals == 1)
        fraction *= 10;
    return whole * 100 + fraction;
}

// Columns are numbered from 1. A column the format does not name comes out of the map as 0 and
// yields an empty string, so callers treat "not configured" and "left blank" alike.
QString field(const QStringList& fields, int column) {
    return column > 0 && column <= fields.size() ? fields[column - 1].trimmed() : QString();
}

void ensureTables(Connection& db) {
    Schema::makeOnFirstUse(db, u"Reestr"_s);
    Schema::makeOnFirstUse(db, u"ReestrOp"_s); // (an older file's gets its index at start-up)
}

// Lets the reading functions tell that no registry was ever loaded without creating the tables,
// which ensureTables does on import.
bool hasTables(Connection& db) {
    return db.catalog().columns(u"Reestr"_s) && db.catalog().columns(u"ReestrOp"_s);
}

// What each of the subscribers owes per shown service now: the current month's closing balance
// as the charge register computes it.
QHash<int, std::vector<Due>> duesOf(AppContext& app, const QList<int>& clients) {
    // A payer named several times gets one slot, so callers may pass a client once per operation.
    // The result holds an entry for each distinct client, with one Due per shown service in the
    // order of ShownServices, zero and negative balances included.
    QHash<int, std::vector<Due>> out;
    if (clients.isEmpty())
        return out;
    // a few payers are named in the statement; more go through a table of the import's
    // transaction, since a list of n literals costs the engine n² to bind (every literal is a
    // numbered parameter found by a scan of the others)
    constexpr int ListedPayers = 100;
    Connection& db = app.db();
    // one slot of amounts per payer, one amount per service: a city's registry holds them flat
    QHash<int, qsizetype> slot;
    // Slots are dense numbers from 0, which makes the flat array below work: with 3 services, the
    // payer in slot 2 has the amount of service 1 at 2 × 3 + 1 = 7.
    for (int c : clients)
        if (!slot.contains(c))
            slot.insert(c, slot.size());
    QString filter;
    const bool many = slot.size() > ListedPayers;
    // The helper table is created and dropped within this call, so a second call in the same
    // transaction can create it again. An exception in between skips the drop and leaves the
    // cleaning up to the caller's transaction.
    if (many) {
        db.execute(u"CREATE TABLE ReestrPlat (CLIENT long)"_s);
        const StatementTemplate insert(u"insert into ReestrPlat (CLIENT) values (%1)"_s);
        for (auto it = slot.constBegin(); it != slot.constEnd(); ++it)
            db.send(insert, {it.key()});
        db.execute(u"CREATE INDEX ReestrPlatClient ON ReestrPlat (CLIENT)"_s);
        filter = u"Client in (select CLIENT from ReestrPlat)"_s;
    } else {
        QStringList ids;
        for (auto it = slot.constBegin(); it != slot.constEnd(); ++it)
            ids << QString::number(it.key());
        filter = u"Client in (%1)"_s.arg(ids.join(u','));
    }
    // the month's closing balance is every movement up to the month and of it: the charge
    // register's opening + charged + benefits + corrections − payments, summed by the engine per
    // payer (the register's own records would carry every name and address as well)
    const std::optional<Period> current = app.state.CurrentPeriod;
    // Text that is no period, or a missing current month, fails the test, so such rows stay out of
    // the balance.
    const auto upToCurrent = [current](const QString& text) {
        const auto p = Period::parse(text);
        return p && current && *p <= *current;
    };
    const auto& services = app.state.ShownServices;
    std::vector<Money> owed(size_t(slot.size()) * services.size());
    for (size_t k = 0; k < services.size(); ++k) {
        const TVidUslugi& s = services[k];
        // The stored periods up to the current month, as an SQL condition for this service. When
        // it comes back empty there is nothing to sum and the service's balance stays zero; going
        // on would put empty brackets into the query.
        const QString periods = periodCondition(db, {s.IDUSL}, upToCurrent);
        if (periods.isEmpty())
            continue;
        // Each movement table adds its sum with its own sign, so the order of the tables does not
        // matter and the closing balance builds up in place. A payer with no rows in a table is
        // absent from that result and simply keeps the amount so far.
        for (const MovementTable& sum : MovementTables) {
            const ResultSet r = db.query(
                u"select CLIENT, Sum(%1) from %2%3 where (%4) and (%5) group by CLIENT"_s.arg(
                    QString::fromUtf16(sum.column), QString::fromUtf16(sum.table),
                    QString::number(s.IDUSL), periods, filter));
            for (int i = 0; i < r.rowCount; ++i) {
                const auto it = slot.constFind(int(r.at(i, 0).toInteger()));
                if (it != slot.constEnd())
                    owed[size_t(*it) * services.size() + k] +=
                        r.at(i, 1).toMoney() * qint64(sum.sign);
            }
        }
    }
    if (many)
        db.execute(u"DROP TABLE ReestrPlat"_s);
    for (auto it = slot.constBegin(); it != slot.constEnd(); ++it) {
        std::vector<Due> dues;
        dues.reserve(services.size());
        for (size_t k = 0; k < services.size(); ++k)
            dues.push_back({services[k].IDUSL, owed[size_t(*it) * services.size() + k].kopecks()});
        out.insert(it.key(), std::move(dues));
    }
    return out;
}

} // namespace

// Reads the month a payer named. "0325" is March 2025; "1325" has the shape but no such month, and
// gives nothing instead of being tried as another form. Other text goes to Period::parse, and a
// result that is before all periods counts as no month.
std::optional<Period> namedMonth(const QString& text) {
    const QString t = text.trimmed();
    static const QRegularExpression mmyy(u"^(\\d\\d)(\\d\\d)$"_s);
    if (const auto m = mmyy.match(t); m.hasMatch()) {
        const int month = m.captured(1).toInt();
        if (month >= 1 && month <= 12)
            return Period(month, 2000 + m.captured(2).toInt());
        return std::nullopt;
    }
    const auto p = Period::parse(t);
    return p && !p->isBeforeAll() ? p : std::nullopt;
}

namespace {

// The payment lines of one operation, split over the subscriber's services.
void addLines(std::vector<PaymentLine>& lines, const Operation& op, const std::vector<Due>& dues,
              int method) {
    // The receipt keeps the tail of the operation number, at most ReceiptLength characters; a
    // shorter number is kept whole.
    const QString receipt = op.operationId.right(ReceiptLength); // shared by the lines
    const std::optional<Period> month = namedMonth(op.period);
    // One line per share, and the shares add up to the operation's amount. With no dues at all
    // splitPayment returns nothing and no line is added.
    for (const Share& s : splitPayment(op.amount, dues)) {
        PaymentLine l;
        l.account = op.account;
        l.subscriber = op.client;
        l.amount = Money::fromKopecks(s.kopecks);
        l.amountEntered = true;
        l.method = method;
        l.service = s.service;
        l.receipt = receipt;
        l.month = month;
        lines.push_back(std::move(l));
    }
}

// A registry's new payment document: dated by the payment order, the note naming the registry,
// the next payment number (pay takes another when that one is taken meanwhile).
DocumentHeader newHeader(Connection& db, const QString& file, const QString& order,
                         QDate orderDate) {
    // The number is one above the highest among documents of type 3. It is a proposal: the number
    // actually used is the one pay returns.
    DocumentHeader h;
    h.date = orderDate;
    h.number = QString::number(
        db.query(u"select max(NOMDOK) from Dokum where TIPDOK=\"3\""_s).at(0, 0).toInteger() + 1);
    h.note = u"Реестр %1, п/п № %2 от %3"_s.arg(file, order, orderDate.toString(u"dd.MM.yyyy"_s));
    return h;
}

// Ends an import by throwing, so no caller has to check a result; in importFile each use comes
// before the commit. At most 20 problems are shown: of 23, the first 20 are listed and the last
// line says 3 more.
[[noreturn]] void refuse(const QString& file, const QStringList& problems) {
    QStringList shown = problems.mid(0, 20);
    if (problems.size() > 20)
        shown << u"… и ещё %1"_s.arg(problems.size() - 20);
    throw DbError(u"Реестр %1 не загружен, в базу ничего не записано:\n"_s.arg(file) +
                  shown.join(u'\n'));
}

} // namespace

qint64 Report::unidentifiedAmount() const {
    qint64 sum = 0;
    for (const Operation& o : unidentified)
        sum += o.amount;
    return sum;
}

// --- formats ---

std::optional<Format> parseFormat(const QString& name, const QString& text, QString* problem) {
    // Stops at the first problem, writing it to *problem, which must therefore point to a string;
    // on success *problem is left as it was. A key given twice takes the later value. The checks
    // after the loop guarantee what readOperations relies on: columns for account, amount,
    // operation and date, a way to know the control line, and its count and amount.
    Format f;
    f.name = name;
    int lineNo = 0;
    const auto fail = [&](const QString& why) {
        *problem = u"Формат реестра «%1»: %2"_s.arg(name, why);
        return std::nullopt;
    };
    for (QString line : text.split(u'\n')) {
        ++lineNo;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The first "=" divides key and value, so a control.pattern may contain more of them. A
        // line without one, or with nothing before it, is refused.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            return fail(u"строка %1 — не «ключ = значение»."_s.arg(lineNo));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        bool number = false;
        const int n = value.toInt(&number);
        if (key == u"title")
            f.title = value;
        else if (key == u"encoding") {
            f.encoding = value.toLatin1();
            // Checked here so that an unknown encoding is reported as a fault of the format, not
            // as unreadable lines of a registry.
            if (!QStringDecoder(f.encoding.constData()).isValid())
                return fail(u"неизвестная кодировка «%1»."_s.arg(value));
        } else if (key == u"separator") {
            // Lines and values are trimmed, so a literal tab would arrive as an empty value; the
            // word "tab" stands in for it.
            const QString s = value.compare(u"tab"_s, Qt::CaseInsensitive) == 0 ? u"\t"_s : value;
            if (s.size() != 1)
                return fail(u"разделитель полей — один знак или tab."_s);
            f.separator = s[0];
        } else if (key == u"decimal") {
            if (value != u"," && value != u".")
                return fail(u"десятичный разделитель — запятая или точка."_s);
            f.decimal = value[0];
        } else if (key == u"date")
            f.dateForm = value;
        else if (key == u"time")
            f.timeForm = value;
        else if (key == u"skip" && number && n >= 0)
            f.skip = n;
        else if (key == u"method" && number && n > 0)
            f.method = n;
        else if (key == u"control.prefix")
            f.controlPrefix = value;
        else if (key == u"control.pattern") {
            if (!QRegularExpression(value).isValid())
                return fail(u"неверный шаблон итоговой строки «%1»."_s.arg(value));
            f.controlPattern = value;
        } else if (key.startsWith(u"column.") && ColumnNames.contains(key.mid(7)) && number &&
                   n > 0)
            f.columns.insert(key.mid(7), n);
        else if (key.startsWith(u"control.") && ControlNames.contains(key.mid(8)) && number &&
                 n > 0)
            f.control.insert(key.mid(8), n);
        else
            return fail(u"строка %1: непонятный ключ или значение «%2»."_s.arg(lineNo).arg(line));
    }
    for (const char16_t* needed : {u"account", u"amount", u"operation", u"date"})
        if (!f.columns.contains(QString::fromUtf16(needed)))
            return fail(u"не указан столбец column.%1."_s.arg(QString::fromUtf16(needed)));
    // Without a prefix or a pattern the closing line would be taken for a payment and its totals
    // could not be compared.
    if (f.controlPrefix.isEmpty() && f.controlPattern.isEmpty())
        return fail(u"не указано, как узнать итоговую строку (control.prefix или "
                    u"control.pattern)."_s);
    for (const char16_t* needed : {u"count", u"amount"})
        if (!f.control.contains(QString::fromUtf16(needed)))
            return fail(
                u"не указано поле итоговой строки control.%1."_s.arg(QString::fromUtf16(needed)));
    return f;
}

// The one place that names the folder, used both to read the office's formats and to tell the user
// where to put a new one.
QString officeFormatsFolder(const QString& officeFolder) {
    return QDir(officeFolder).filePath(u"Форматы реестров"_s);
}

// The office's own formats come first, and each hides a shipped format of the same name in any
// letter case, so an office can replace a shipped one by a file of that name. A folder that does
// not exist lists no files, which leaves the shipped formats.
std::vector<Format> formats(const QString& officeFolder) {
    std::vector<Format> out;
    QSet<QString> names;
    const QDir own(officeFormatsFolder(officeFolder));
    for (const QFileInfo& fi : own.entryInfoList({u"*.txt"_s}, QDir::Files, QDir::Name)) {
        QFile file(fi.filePath());
        if (!file.open(QIODevice::ReadOnly))
            throw DbError(u"Не удалось прочитать формат реестра %1: %2"_s.arg(fi.filePath(),
                                                                              file.errorString()));
        QString problem;
        const auto f =
            parseFormat(fi.completeBaseName(), QString::fromUtf8(file.readAll()), &problem);
        // An office file that does not parse stops the whole listing and names the file, so the
        // user learns of the mistake instead of silently getting the shipped format of that name.
        if (!f)
            throw DbError(problem + u" (файл "_s + fi.filePath() + u')');
        names.insert(f->name.toLower());
        out.push_back(*f);
    }
    for (const auto& [name, text] : ShippedRegistryFormats) {
        const QString n = QString::fromUtf8(name);
        if (names.contains(n.toLower()))
            continue;
        QString problem;
        if (const auto f = parseFormat(n, QString::fromUtf8(text), &problem))
            out.push_back(*f);
    }
    return out;
}

// Matches in any letter case. It goes through formats(), so an unreadable or malformed office file
// raises its own error here even when another format was asked for. The names collected on the way
// fill the message when nothing matches.
Format findFormat(const QString& name, const QString& officeFolder) {
    QStringList known;
    for (const Format& f : formats(officeFolder)) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return f;
        known << f.name;
    }
    throw DbError(u"Нет формата реестра «%1». Известные форматы: %2. Свой формат положите "
                  u"файлом %1.txt в папку %3."_s.arg(name, known.join(u", "_s),
                                                     officeFormatsFolder(officeFolder)));
}

// --- the split ---

std::vector<Share> splitPayment(qint64 amount, const std::vector<Due>& dues) {
    // Divides the payment in proportion to the positive dues. Overpaying keeps the proportion:
    // 3000 on dues of 1000 and 500 gives 2000 and 1000. When the result is not empty, its shares
    // add up to exactly the amount.
    std::vector<Share> out;
    if (dues.empty() || amount <= 0)
        return out;
    qint64 total = 0;
    size_t largest = 0;
    for (size_t i = 0; i < dues.size(); ++i) {
        if (dues[i].kopecks > 0)
            total += dues[i].kopecks;
        // Strictly greater, so among equal dues the earliest service is chosen. Once total is
        // positive, the chosen due is positive too, even if the first one was negative.
        if (dues[i].kopecks > dues[largest].kopecks)
            largest = i;
    }
    // Nobody is owed anything, so there is no proportion to follow and the whole payment goes to
    // the first service as an advance. This also keeps the division below from dividing by zero.
    if (total <= 0)
        return {{dues.front().service, amount}};
    std::vector<qint64> shares(dues.size(), 0);
    qint64 given = 0;
    for (size_t i = 0; i < dues.size(); ++i)
        if (dues[i].kopecks > 0) {
            // amount × due / total without overflow for any amount a registry holds
            shares[i] = qint64((__int128(amount) * dues[i].kopecks) / total);
            given += shares[i];
        }
    // Division rounds down, so a few kopecks may be left over, fewer than there are positive dues;
    // the largest due takes them. For 100 on three dues of 100 each share is 33, given is 99, and
    // the first service ends with 34.
    shares[largest] += amount - given;
    for (size_t i = 0; i < dues.size(); ++i)
        if (shares[i] > 0)
            out.push_back({dues[i].service, shares[i]});
    return out;
}

// --- import ---

// For a format in Windows-1251: the encoding a line was really written in, when it reads as
// another one's Cyrillic (UTF-8, CP866); empty when it reads as Windows-1251 text. Any byte is a
// Windows-1251 character, so the file's own encoding shows only in what the characters are: a
// line that is valid UTF-8 with letters beyond ASCII is UTF-8, and a line of the symbols a
// CP866 letter becomes in Windows-1251 (Ђ, ў, ®, …) is CP866.
QString otherCyrillicEncoding(const QByteArray& raw, const QString& line,
                              const QByteArray& encoding) {
    if (!encoding.contains("1251"))
        return {};
    const bool high = std::any_of(raw.begin(), raw.end(), [](char c) { return quint8(c) >= 0x80; });
    // Plain ASCII is also valid UTF-8, so without this exit an ordinary line of digits and Latin
    // letters would be reported as UTF-8.
    if (!high)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8(raw); // decoded only when made a text
    if (!utf8.hasError())
        return u"UTF-8"_s;
    // the upper half's symbols a name or an address of Windows-1251 may hold
    static const QString plausible = u"ЁёЄєІіЇїЎў№«»–—‘’“”…\u00A0"_s;
    int odd = 0;
    for (const QChar c : line)
        if (c.unicode() >= 0x80 && !(c >= u'А' && c <= u'я') && !plausible.contains(c))
            ++odd;
    // One unusual symbol is let through, as a name or an address may hold a stray one; two or more
    // mark the line as CP866.
    return odd >= 2 ? u"CP866"_s : QString();
}

// A registry's line is at most so long; a longer one is refused without being held whole (a file
// that is no registry may have no line breaks at all).
constexpr qint64 MaxLineBytes = 64 * 1024;

// The file's operations, read a line at a time (the file's bytes go into `sha` as they are read,
// and no more than a line is held), decoded and checked whole: every line, the one control line
// and its count and totals (the report takes the totals and the payment order). Refuses
// (DbError) with every problem and its line.
std::vector<Operation> readOperations(QIODevice& in, const Format& format, Report& report,
                                      QCryptographicHash& sha) {
    // a byte the encoding lacks, or a line too long, is reported with its line before anything
    // else is
    QStringList unreadable;
    // Two lists, because unreadable lines make the field checks pointless: when there are any,
    // they alone are reported.
    QStringList problems;
    bool anyText = false;
    const QRegularExpression pattern(format.controlPattern);
    std::vector<Operation> ops;
    int controlLine = 0;
    QStringList control;
    QSet<QString> keys;
    // Turns a failed amount into a problem and a 0, so checking goes on and the user sees the
    // other mistakes of the file in the same message. An empty optional amount is a plain 0; an
    // empty required one is a problem.
    const auto amountOf = [&](const QString& text, int line, const QString& what,
                              bool required) -> qint64 {
        if (text.isEmpty() && !required)
            return 0;
        const auto k = parseKopecks(text);
        if (!k) {
            problems << u"строка %1: %2 «%3» — не сумма"_s.arg(line).arg(what, text);
            return 0;
        }
        return *k;
    };
    // The counter moves on for blank, skipped and refused lines as well, so lineNo is the line's
    // place in the file as a text editor shows it.
    for (int i = 0; !in.atEnd(); ++i) {
        const int lineNo = i + 1;
        QByteArray raw = in.readLine(MaxLineBytes + 1);
        // Hashed before the line end is cut and before any test can skip the line, so the digest
        // covers the file's exact bytes. A "continue" placed above this would change it.
        sha.addData(raw);
        // No line end although more bytes follow means that the limit was reached, not that the
        // file ended; a last line without a line end is accepted.
        if (!raw.endsWith('\n') && !in.atEnd()) {
            // the rest of the line is read past, a piece at a time
            while (!in.atEnd()) {
                const QByteArray rest = in.readLine(MaxLineBytes + 1);
                sha.addData(rest);
                if (rest.endsWith('\n'))
                    break;
            }
            unreadable << u"строка %1: длиннее %2 КБ — это не строка реестра"_s.arg(lineNo).arg(
                MaxLineBytes / 1024);
            continue;
        }
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (i == 0 && raw.startsWith("\xEF\xBB\xBF") && format.encoding.toUpper() == "UTF-8")
            raw.remove(0, 3);
        // A new decoder for each line, so a sequence broken off at the end of one line cannot
        // affect the next.
        QStringDecoder decoder(format.encoding.constData(), QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(raw);
        // The replacement character is tested as well as the error flag, since either one shows
        // that bytes were lost. A file that really contains that character is refused too.
        if (decoder.hasError() || line.contains(QChar::ReplacementCharacter)) {
            unreadable << u"строка %1: байты, которых нет в кодировке %2 (файл в другой "
                          u"кодировке?)"_s.arg(lineNo)
                              .arg(QString::fromLatin1(format.encoding));
            continue;
        }
        if (const QString other = otherCyrillicEncoding(raw, line, format.encoding);
            !other.isEmpty()) {
            unreadable << u"строка %1: текст записан не в кодировке %2, а, видимо, в %3 — "
                          u"имена были бы загружены искаженными"_s.arg(lineNo)
                              .arg(QString::fromLatin1(format.encoding), other);
            continue;
        }
        if (raw.contains('\0')) {
            unreadable << u"строка %1: нулевой байт — это не текст"_s.arg(lineNo);
            continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        anyText = true;
        // Header lines within skip are passed over after the encoding checks, so unreadable bytes
        // there still refuse the file. Once one line is unreadable, the later ones are tested for
        // readability alone, to list them all.
        if (i < format.skip || !unreadable.isEmpty())
            continue;
        // Both tests ask first whether the setting is filled: any line starts with an empty prefix
        // and an empty pattern matches any line, so each payment would pass for the control line.
        const bool isControl =
            (!format.controlPrefix.isEmpty() && line.startsWith(format.controlPrefix)) ||
            (!format.controlPattern.isEmpty() && pattern.match(line).hasMatch());
        if (isControl) {
            if (controlLine > 0) {
                problems << u"строка %1: вторая итоговая строка (первая — строка %2)"_s.arg(lineNo)
                                .arg(controlLine);
                continue;
            }
            controlLine = lineNo;
            // The prefix is cut off before the split, so control numbers count from the text after
            // it. With prefix "#" and separator ";", the line "#2;350,00" has 2 as field 1 and
            // 350,00 as field 2. A line known by the pattern alone is split whole.
            const QString body =
                !format.controlPrefix.isEmpty() && line.startsWith(format.controlPrefix)
                    ? line.mid(format.controlPrefix.size())
                    : line;
            control = body.split(format.separator);
            continue;
        }
        // The control line must be the last one with text, apart from blank lines; a payment below
        // it might not be in its totals.
        if (controlLine > 0) {
            problems << u"строка %1: платеж после итоговой строки"_s.arg(lineNo);
            continue;
        }
        const QStringList fields = line.split(format.separator);
        int needed = 0;
        // The highest column number the format uses decides how many fields a line needs. Extra
        // fields at the end are accepted.
        for (int c : format.columns)
            needed = std::max(needed, c);
        if (fields.size() < needed) {
            problems << u"строка %1: полей %2, нужно не меньше %3"_s.arg(lineNo)
                            .arg(fields.size())
                            .arg(needed);
            continue;
        }
        Operation op;
        op.line = lineNo;
        const auto col = [&](const char* name) {
            return field(fields, format.columns.value(QString::fromLatin1(name)));
        };
        op.operationId = col("operation");
        op.account = col("account");
        op.name = col("name");
        op.address = col("address");
        op.period = col("period");
        op.branch = col("branch");
        // From here a bad field adds a problem without leaving the line, so one pass reports all
        // its faults. The incomplete operation is still collected, but the refusal after the loop
        // keeps it from being used.
        op.date = QDate::fromString(col("date"), format.dateForm);
        if (!op.date.isValid())
            problems << u"строка %1: дата «%2» не в виде %3"_s.arg(lineNo).arg(col("date"),
                                                                               format.dateForm);
        if (!format.timeForm.isEmpty() && format.columns.contains(u"time"_s) &&
            !QTime::fromString(col("time"), format.timeForm).isValid())
            problems << u"строка %1: время «%2» не в виде %3"_s.arg(lineNo).arg(col("time"),
                                                                                format.timeForm);
        if (op.operationId.isEmpty())
            problems << u"строка %1: нет номера операции"_s.arg(lineNo);
        if (op.account.isEmpty())
            problems << u"строка %1: нет лицевого счета"_s.arg(lineNo);
        op.amount = amountOf(col("amount"), lineNo, u"сумма"_s, true);
        // amountOf also returns 0 for text that is no amount and has then reported it. Parsing
        // again separates the two: "0,00" is reported as a zero sum, "abc" just once as not a sum.
        if (op.amount == 0 && parseKopecks(col("amount")))
            problems << u"строка %1: нулевая сумма"_s.arg(lineNo);
        op.transferred = amountOf(col("transferred"), lineNo, u"перечислено"_s, false);
        op.commission = amountOf(col("commission"), lineNo, u"комиссия"_s, false);
        // Identifies an operation across all registries: the operation number is joined with date,
        // branch and subbranch, for example "2025-03-14|12|3|778", or "2025-03-14|||778" when the
        // format has no branches. Stored rows hold this text and other code cuts the number out
        // after the third bar, so a change of the layout would break both the search for repeats
        // and that cut.
        op.key = u"%1|%2|%3|%4"_s.arg(op.date.toString(Qt::ISODate), op.branch, col("subbranch"),
                                      op.operationId);
        if (keys.contains(op.key))
            problems << u"строка %1: операция %2 повторяется в файле"_s.arg(lineNo).arg(
                op.operationId);
        keys.insert(op.key);
        ops.push_back(op);
    }
    // Reached with blank lines alone. Unreadable lines do not set anyText, hence the second test,
    // which lets them be reported as what they are.
    if (!anyText && unreadable.isEmpty())
        refuse(report.file, {u"файл пуст"_s});
    if (!unreadable.isEmpty())
        refuse(report.file, unreadable);
    if (controlLine == 0)
        problems << u"нет итоговой строки"_s;
    if (!problems.isEmpty())
        refuse(report.file, problems);

    // the control totals
    const auto controlField = [&](const char* name) {
        return field(control, format.control.value(QString::fromLatin1(name)));
    };
    // The totals are summed after the refusals above, so they contain valid lines alone.
    report.lines = int(ops.size());
    for (const Operation& o : ops) {
        report.amount += o.amount;
        report.transferred += o.transferred;
        report.commission += o.commission;
    }
    bool countOk = false;
    // The count is compared with the payments kept, not with the file's lines: headers, blank
    // lines and the control line itself are outside it.
    const int count = controlField("count").toInt(&countOk);
    if (!countOk)
        problems << u"строка %1: число платежей «%2» — не число"_s.arg(controlLine)
                        .arg(controlField("count"));
    else if (count != report.lines)
        problems << u"строка %1: в итоговой строке платежей %2, в файле %3"_s.arg(controlLine)
                        .arg(count)
                        .arg(report.lines);
    // The sums are copied into this table, so the loop that adds them up has to run first. The
    // amount has no flag because a format cannot omit it.
    const struct {
        const char* field;
        const char* column;
        qint64 sum;
        const char16_t* what;
        bool* has;
    } totals[] = {
        {"amount", "amount", report.amount, u"сумма", nullptr},
        {"transferred", "transferred", report.transferred, u"перечислено", &report.hasTransferred},
        {"commission", "commission", report.commission, u"комиссия", &report.hasCommission}};
    for (const auto& t : totals) {
        // A total is compared when the format names both the control field and the column.
        // Otherwise its flag is not set here, and the reports leave the figure out instead of
        // showing an unchecked zero.
        if (!format.control.contains(QString::fromLatin1(t.field)) ||
            !format.columns.contains(QString::fromLatin1(t.column)))
            continue;
        if (t.has)
            *t.has = true;
        const QString text = controlField(t.field);
        const auto k = parseKopecks(text);
        if (!k)
            problems << u"строка %1: итог «%2» (%3) — не сумма"_s.arg(controlLine)
                            .arg(text, QString::fromUtf16(t.what));
        else if (*k != t.sum)
            problems << u"строка %1: итог «%2» %3, а по строкам файла %4"_s.arg(controlLine)
                            .arg(QString::fromUtf16(t.what), Money::kopecksText(*k),
                                 Money::kopecksText(t.sum));
    }
    report.orderNumber = controlField("order");
    if (format.control.contains(u"orderdate"_s)) {
        report.orderDate = QDate::fromString(controlField("orderdate"), format.dateForm);
        if (!report.orderDate.isValid())
            problems << u"строка %1: дата поручения «%2» не в виде %3"_s.arg(controlLine)
                            .arg(controlField("orderdate"), format.dateForm);
    } else {
        // A format without an order date takes the date of the file's last payment, or today's
        // when the control line closes a registry with no payments.
        report.orderDate = ops.empty() ? QDate::currentDate() : ops.back().date;
    }
    if (!problems.isEmpty())
        refuse(report.file, problems);

    return ops;
}

// The order matters: the file is read and checked first, repeats are refused next, then come the
// document, the registry's rows and the commit, and last the recalculation. A refusal is a DbError
// thrown before the commit. Progress may be null.
Report importFile(AppContext& app, const QString& path, const Format& format, Progress* progress) {
    Report report;
    report.file = QFileInfo(path).fileName();
    report.format = format.name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(u"Не удалось открыть реестр %1: %2"_s.arg(path, file.errorString()));
    QCryptographicHash sha(QCryptographicHash::Sha256);
    std::vector<Operation> ops = readOperations(file, format, report, sha);
    report.sha256 = QString::fromLatin1(sha.result().toHex());

    // never twice: the file, any of its operations
    Connection& db = app.db();
    Transaction tx(db);
    // the payers' dues are the current month's: a month closed meanwhile refuses the file
    if (!periodStillCurrent(app))
        refuse(report.file, {PeriodText::movedForDocument(app.state.periodText())});
    ensureTables(db);
    // The digest is compared, not the name, so a renamed copy is still recognised, and choosing
    // another format does not let the same bytes in again.
    const ResultSet same = db.query(
        u"select FILENAME, DATA from Reestr where SHA256=%1"_s.arg(SqlText::quoted(report.sha256)));
    if (same.rowCount > 0)
        refuse(report.file, {u"этот файл уже загружен (%1, %2)"_s.arg(same.at(0, 0).toText(),
                                                                      same.at(0, 1).toText())});
    {
        // A different file may repeat some operations of an earlier one, which the digest cannot
        // show. Each operation's key is looked up as well, and one that was loaded before refuses
        // the whole file, not just its line.
        QStringList problems;
        QHash<QString, int> lineOf;
        for (const Operation& o : ops)
            lineOf.insert(o.key, o.line);
        // only this file's keys are looked up, a few hundred at a time
        for (size_t first = 0; first < ops.size(); first += 300) {
            // The last portion may be short: 700 operations are asked for as 300, 300 and 100.
            QStringList quoted;
            for (size_t k = first; k < std::min(ops.size(), first + 300); ++k)
                quoted << SqlText::quoted(ops[k].key);
            const ResultSet seen = db.query(
                u"select OPKEY from ReestrOp where OPKEY in (%1)"_s.arg(quoted.join(u", "_s)));
            for (int r = 0; r < seen.rowCount; ++r) {
                const auto it = lineOf.constFind(seen.at(r, 0).toText());
                if (it != lineOf.constEnd())
                    problems << u"строка %1: операция %2 уже загружена другим реестром"_s.arg(*it)
                                    .arg(it.key().section(u'|', 3));
            }
        }
        if (!problems.isEmpty()) {
            problems.sort();
            refuse(report.file, problems);
        }
    }

    // the subscribers
    QHash<QString, int> byAccount;
    const ResultSet clients = db.query(u"select IDC, LS from Client"_s);
    // Accounts are trimmed on both sides of the comparison: here, and by field() when the file was
    // read. If two subscribers share an account, the one read later is taken.
    for (int r = 0; r < clients.rowCount; ++r)
        byAccount.insert(clients.at(r, 1).toText().trimmed(), int(clients.at(r, 0).toInteger()));
    QList<int> known;
    for (Operation& o : ops) {
        // Client 0 stands for "not found" from here on; the two loops below and the choice of the
        // insert statement depend on it.
        o.client = byAccount.value(o.account, 0);
        if (o.client)
            known << o.client;
        else
            report.unidentified.push_back(o);
    }
    // Computed once, before anything is paid, so two operations of one payer in the file are both
    // split by the same balances.
    const QHash<int, std::vector<Due>> dues = duesOf(app, known);
    const int method = registryMethod(db, format.method);
    PaymentInput input;
    input.header = newHeader(db, report.file, report.orderNumber, report.orderDate);
    for (const Operation& o : ops)
        if (o.client) {
            addLines(input.lines, o, dues.value(o.client), method);
            ++report.imported;
            report.importedAmount += o.amount;
        }
    // When no payment could be credited there is no document, yet the registry and its operations
    // are still recorded and can be assigned later.
    if (!input.lines.empty()) {
        const SaveResult saved = pay(app, input);
        if (!saved.ok())
            refuse(report.file, {saved.refusal});
        report.documentId = saved.docId;
        report.documentNumber = QString::number(saved.number);
    }

    // the registry's record: the file and every operation
    report.registryId = int(db.query(u"select max(ID) from Reestr"_s).at(0, 0).toInteger() + 1);
    // KOL and SUMMA describe the whole file, unidentified payments included, and not just what
    // went into the document.
    db.execute(u"insert into Reestr (ID, FILENAME, SHA256, FORMAT, PPNOM, PPDATA, DOK, KOL, "
               u"SUMMA, DATA, USR) values (%1, %2, %3, %4, %5, \"%6\", %7, %8, \"%9\", Now(), "
               u"%10)"_s
                   .arg(QString::number(report.registryId), SqlText::quoted(report.file),
                        SqlText::quoted(report.sha256), SqlText::quoted(format.name),
                        SqlText::quoted(report.orderNumber),
                        report.orderDate.toString(u"dd.MM.yyyy"_s),
                        QString::number(report.documentId), QString::number(report.lines),
                        Money::fromKopecks(report.amount).toText())
                   .arg(app.CurrentUserId));
    // Numbers go on from the highest stored one; it is raised before each use, so with 500 in the
    // table the first new row gets 501.
    qint64 opId = db.query(u"select max(ID) from ReestrOp"_s).at(0, 0).toInteger();
    int done = 0;
    const QString insert = u"insert into ReestrOp (ID, REESTR, OPKEY, STROKA, DATA, LS, FIO, "
                           u"ADRES, PERIOD, SUMMA, CLIENT) values (%1, %2, \"%3\", %4, \"%5\", "
                           u"\"%6\", \"%7\", \"%8\", \"%9\", \"%10\", "_s;
    // Two statements, because the last value is either a client number or Null. Null is what
    // unidentified() selects and what assign requires, so a 0 there would hide the payment from
    // both.
    const StatementTemplate identified(insert + u"%11)"_s), unidentified(insert + u"Null)"_s);
    for (const Operation& o : ops) {
        if (o.client)
            db.send(identified, {++opId, report.registryId, o.key, o.line, o.date, o.account,
                                 o.name, o.address, o.period, Money::fromKopecks(o.amount),
                                 o.client});
        else
            db.send(unidentified, {++opId, report.registryId, o.key, o.line, o.date, o.account,
                                   o.name, o.address, o.period, Money::fromKopecks(o.amount)});
        if (progress)
            progress->setValue(++done, int(ops.size()));
    }
    app.journal().HistZap(u"Reestr"_s,
                          u"Загружен реестр %1: платежей %2 на %3, неопознанных %4"_s.arg(
                              report.file, QString::number(report.imported),
                              Money::kopecksText(report.importedAmount),
                              QString::number(report.unidentified.size())),
                          0, report.documentId);
    tx.commit();

    // balances are refreshed as a payment document's are
    if (!input.lines.empty() && paymentAsksRecalc(app, input.header))
        recalcPayers(app, report.documentId, input.lines, progress);
    return report;
}

// Removes the registries tied to a deleted payment document. Their digest and operation keys go
// with them, so the same file can be loaded again; operations still waiting for a subscriber are
// removed too.
void forgetDocument(AppContext& app, int documentId) {
    Connection& db = app.db();
    if (documentId <= 0 || !hasTables(db))
        return;
    const ResultSet r = db.query(
        u"select ID, FILENAME from Reestr where DOK=%1"_s.arg(QString::number(documentId)));
    for (int i = 0; i < r.rowCount; ++i) {
        const QString id = r.at(i, 0).toText();
        // Operations go before their registry, so no operation is left pointing to a registry that
        // is gone if the second statement fails.
        db.execute(u"delete * from ReestrOp where REESTR=%1"_s.arg(id));
        db.execute(u"delete * from Reestr where ID=%1"_s.arg(id));
        app.journal().HistZap(
            u"Reestr"_s,
            u"Реестр %1 забыт с удаленным документом оплаты"_s.arg(r.at(i, 1).toText()), 0,
            documentId);
    }
}

// Replaces whatever the table held. A block of captions and values comes first, then, if there are
// any, the unidentified payments under a bold heading.
void fillReport(ReportTable& t, const Report& r) {
    t = ReportTable();
    t.title = u"Отчет"_s;
    std::vector<QStringList> rows = {
        {u"Реестр платежей"_s, r.file},
        {u"Формат"_s, r.format},
        {u"Платежное поручение"_s,
         u"№ %1 от %2"_s.arg(r.orderNumber, r.orderDate.toString(u"dd.MM.yyyy"_s))},
        {u"Итоговая строка сходится"_s,
         u"платежей %1 на сумму %2%3%4"_s.arg(
             QString::number(r.lines), Money::kopecksText(r.amount),
             r.hasTransferred ? u", перечислено "_s + Money::kopecksText(r.transferred) : QString(),
             r.hasCommission ? u", комиссия "_s + Money::kopecksText(r.commission) : QString())},
        {u"Зачислено"_s,
         u"платежей %1 на сумму %2%3"_s.arg(
             QString::number(r.imported), Money::kopecksText(r.importedAmount),
             r.documentId ? u", документ оплаты № "_s + r.documentNumber : QString())},
        {u"Неопознанные"_s,
         u"платежей %1 на сумму %2"_s.arg(QString::number(r.unidentified.size()),
                                          Money::kopecksText(r.unidentifiedAmount()))},
    };
    const int head = int(rows.size());
    // The 2 extra rows are a blank one and the heading. With 6 rows on top and 3 unidentified
    // payments the table has 11 rows: row 6 is blank, row 7 is the heading, and rows 8 to 10 are
    // the payments.
    t.setSize(head + (r.unidentified.empty() ? 0 : 2 + int(r.unidentified.size())), 6);
    const int widths[] = {155, 80, 170, 210, 60, 80};
    for (int c = 0; c < 6; ++c)
        t.setColumnWidth(c, widths[c]);
    for (int i = 0; i < head; ++i) {
        t.setText(0, i, rows[size_t(i)][0]);
        // The top block has two columns while the list below has six, so the value is spread over
        // the remaining five.
        t.merge(1, i, 5, 1);
        t.setText(1, i, rows[size_t(i)][1]);
    }
    if (r.unidentified.empty())
        return;
    const int caption = head + 1;
    t.setRow(caption, {u"Строка"_s, u"Л/с"_s, u"ФИО"_s, u"Адрес"_s, u"Период"_s, u"Сумма"_s});
    for (int c = 0; c < 6; ++c)
        t.setStyle(c, caption, ReportTable::Bold);
    for (size_t k = 0; k < r.unidentified.size(); ++k) {
        const Operation& o = r.unidentified[k];
        t.setRow(caption + 1 + int(k), {QString::number(o.line), o.account, o.name, o.address,
                                        o.period, Money::kopecksText(o.amount)});
    }
}

// The same result for programs: amounts are whole kopecks and dates are in ISO form, so nothing
// depends on how sums are written for people.
QByteArray reportJson(const Report& r) {
    QJsonObject o;
    o[u"file"_s] = r.file;
    o[u"format"_s] = r.format;
    o[u"sha256"_s] = r.sha256;
    o[u"order"_s] =
        QJsonObject{{u"number"_s, r.orderNumber}, {u"date"_s, r.orderDate.toString(Qt::ISODate)}};
    QJsonObject totals{{u"count"_s, r.lines}, {u"amount_kopecks"_s, r.amount}};
    // Left out rather than written as 0, so a reader can tell a total the file does not state from
    // one that is zero.
    if (r.hasTransferred)
        totals[u"transferred_kopecks"_s] = r.transferred;
    if (r.hasCommission)
        totals[u"commission_kopecks"_s] = r.commission;
    o[u"totals_checked"_s] = totals;
    o[u"imported"_s] = QJsonObject{{u"count"_s, r.imported},
                                   {u"amount_kopecks"_s, r.importedAmount},
                                   {u"document_id"_s, r.documentId}};
    QJsonArray list;
    for (const Operation& u : r.unidentified)
        list.append(QJsonObject{{u"line"_s, u.line},
                                {u"operation"_s, u.operationId},
                                {u"account"_s, u.account},
                                {u"name"_s, u.name},
                                {u"amount_kopecks"_s, u.amount}});
    o[u"unidentified"_s] = list;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// --- unidentified payments ---

std::vector<Unidentified> unidentified(Connection& db) {
    // No tables means that nothing was loaded yet, which gives an empty list and not an error. The
    // id of each row is what assign expects as its operationId.
    std::vector<Unidentified> out;
    if (!hasTables(db))
        return out;
    const ResultSet r = db.query(
        u"select ReestrOp.ID, ReestrOp.REESTR, Reestr.FILENAME, Reestr.PPNOM, Reestr.PPDATA, "
        u"ReestrOp.DATA, ReestrOp.STROKA, ReestrOp.LS, ReestrOp.FIO, ReestrOp.ADRES, "
        u"ReestrOp.PERIOD, ReestrOp.SUMMA from ReestrOp INNER JOIN Reestr ON ReestrOp.REESTR = "
        u"Reestr.ID where ReestrOp.CLIENT Is Null order by ReestrOp.REESTR, ReestrOp.STROKA"_s);
    for (int i = 0; i < r.rowCount; ++i) {
        Unidentified u;
        u.id = int(r.at(i, 0).toInteger());
        u.registryId = int(r.at(i, 1).toInteger());
        u.file = r.at(i, 2).toText();
        u.orderNumber = r.at(i, 3).toText();
        u.orderDate = r.at(i, 4).toDate();
        u.date = r.at(i, 5).toDate();
        u.line = int(r.at(i, 6).toInteger());
        u.account = r.at(i, 7).toText();
        u.name = r.at(i, 8).toText();
        u.address = r.at(i, 9).toText();
        u.period = r.at(i, 10).toText();
        u.amount = r.at(i, 11).toMoney().kopecks();
        out.push_back(u);
    }
    return out;
}

// Nothing returned means no such account; a subscriber with a blank name gives an empty string, so
// callers can tell the two apart.
std::optional<QString> payerName(Connection& db, const QString& account) {
    const ResultSet r =
        db.query(u"select FIO from Client where LS=%1"_s.arg(SqlText::quoted(account.trimmed())));
    if (r.rowCount == 0)
        return std::nullopt;
    return r.at(0, 0).toText();
}

// Credits one stored operation to the subscriber with the given account and returns the document's
// id and number. Failures are thrown as DbError before the commit. As on import, the period is
// checked inside the transaction, because the split follows the current month's balances.
Assigned assign(AppContext& app, int operationId, const QString& account) {
    Connection& db = app.db();
    if (!hasTables(db))
        throw DbError(u"Неопознанных платежей нет: реестры еще не загружались."_s);
    Transaction tx(db);
    if (!periodStillCurrent(app))
        throw DbError(PeriodText::movedForDocument(app.state.periodText()));
    const ResultSet op = db.query(
        u"select ReestrOp.CLIENT, ReestrOp.SUMMA, ReestrOp.OPKEY, Reestr.DOK, Reestr.FILENAME, "
        u"Reestr.PPNOM, Reestr.PPDATA, ReestrOp.REESTR from ReestrOp INNER JOIN "
        u"Reestr ON ReestrOp.REESTR = Reestr.ID where ReestrOp.ID=%1"_s.arg(operationId));
    if (op.rowCount == 0)
        throw DbError(u"Нет неопознанного платежа с кодом %1."_s.arg(operationId));
    // A filled client means that the payment is already in a document; going on would credit it a
    // second time.
    if (!op.at(0, 0).isNull())
        throw DbError(u"Платеж %1 уже отнесен абоненту."_s.arg(operationId));
    const ResultSet client =
        db.query(u"select IDC from Client where LS=%1"_s.arg(SqlText::quoted(account.trimmed())));
    if (client.rowCount == 0)
        throw DbError(u"Нет абонента с лицевым счетом «%1»."_s.arg(account));
    Operation o;
    o.client = int(client.at(0, 0).toInteger());
    o.account = account.trimmed();
    o.amount = op.at(0, 1).toMoney().kopecks();
    // The operation number has no column of its own; it is the part of the key after the third
    // bar: "2025-03-14|12|3|778" gives 778. Taking everything to the end keeps a number that
    // itself contains a bar.
    o.operationId = op.at(0, 2).toText().section(u'|', 3);
    const int registry = int(op.at(0, 7).toInteger());
    int doc = int(op.at(0, 3).toInteger());
    const QDate orderDate = op.at(0, 6).toDate();
    PaymentInput input;
    // The registry may have no document yet, if no payment was credited on import, or its number
    // may no longer be found among payment documents. Either way a new one is started below.
    const bool exists =
        doc > 0 &&
        db.query(u"select count(*) from Dokum where IDDOK=%1 and TIPDOK=\"3\""_s.arg(doc))
                .at(0, 0)
                .toInteger() > 0;
    int method = 0;
    if (exists) {
        StoredPayment stored = loadPayment(app, doc);
        input.header = stored.header;
        // The stored lines are taken along and the new ones are added after them, since pay is
        // given the document as a whole.
        input.lines = stored.lines;
        // The added lines follow the method of the document's first line; a new or empty document
        // leaves 0 and asks registryMethod instead.
        method = input.lines.empty() ? 0 : input.lines.front().method;
    } else {
        input.header = newHeader(db, op.at(0, 4).toText(), op.at(0, 5).toText(), orderDate);
    }
    if (method == 0)
        method = registryMethod(db, 0);
    addLines(input.lines, o, duesOf(app, {o.client}).value(o.client), method);
    const SaveResult saved = pay(app, input);
    if (!saved.ok())
        throw DbError(saved.refusal);
    doc = saved.docId;
    const Assigned done{saved.docId, saved.number};
    // Filling CLIENT takes the row off the unidentified list. LS is overwritten with the account
    // given here, so the one read from the file is no longer in the row.
    db.execute(u"update ReestrOp set CLIENT=%1, LS=%2 where ID=%3"_s.arg(
        QString::number(o.client), SqlText::quoted(o.account), QString::number(operationId)));
    // Written back even when unchanged. For a new document this is what makes the registry's next
    // assigned payment join it instead of starting another.
    db.execute(u"update Reestr set DOK=%1 where ID=%2"_s.arg(QString::number(doc),
                                                             QString::number(registry)));
    app.journal().HistZap(u"ReestrOp"_s,
                          u"Неопознанный платеж %1 отнесен абоненту л/с %2"_s.arg(
                              QString::number(operationId), o.account),
                          o.client, doc);
    tx.commit();
    if (paymentAsksRecalc(app, input.header)) {
        std::vector<PaymentLine> mine;
        // The document may hold many payers, but just this one's balance has changed. Lines the
        // subscriber already had in it are passed along as well.
        for (const PaymentLine& l : input.lines)
            if (l.subscriber == o.client)
                mine.push_back(l);
        recalcPayers(app, done.documentId, mine, nullptr);
    }
    return done;
}

} // namespace Registry
