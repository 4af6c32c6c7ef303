#pragma once

#include "common/money.h"
#include "common/period.h"
#include "context/appcontext.h"
#include "period/currentperiod.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

// A subscriber's meters (Pribory, made with the first one): per service, each with its number,
// place, installation day and reading, next verification day and state; and their readings
// (Pokazaniya), each counted for a month: its own up to the office's reading day (the requisite
// «День приема показаний», the 25th unless set), the next one after it.
namespace Meters {

inline const QString Working = QStringLiteral("работает");
inline const QString RemovedState = QStringLiteral("снят");
inline const QString DayRequisite = QStringLiteral("День приема показаний");

struct Meter {
    int id = 0;
    int client = 0;
    int service = 0;
    QString number, place;
    QDate installed;
    Money initial;  // the reading on the day it was installed
    QDate verifyBy; // the next verification is due by this day (none: not set)
    bool removed = false;
    QDate removedOn;
};

struct Reading {
    int id = 0;
    int meter = 0;
    QDate date;
    Money value;
    Period month;   // the month it counts for
    QString source; // «карточка», «окно», «файл»
};

// Makes the tables of the meters and their readings when they are missing, with their indexes.
void ensureTables(Connection& db);

// A meter's state on a day as the lists and the card say it: «снят ДД.ММ.ГГГГ», «поверка
// истекла», «работает».
QString stateText(const Meter& meter, QDate today);

// The office's reading day (1–28; 25 unless the requisite says otherwise).
int readingDay(Connection& db);
// What is wrong with a value for the requisite «День приема показаний»; empty when it is one.
QString readingDayProblem(const QString& value);
// The month a reading taken on a day counts for.
Period monthOf(QDate day, int readingDay);
// The month it counts for in the office: never a closed one — a reading dated in a month already
// closed counts for the current period (one before the office's first period keeps its own, the
// meter's history). The second form reads the office's periods itself.
Period countedMonth(QDate day, int readingDay, const OfficePeriods& periods);
Period countedMonth(Connection& db, QDate day, int readingDay);

// A subscriber's meters (removed ones too), by service and number.
std::vector<Meter> ofClient(Connection& db, int clientId);
std::optional<Meter> byId(Connection& db, int meterId);
// The meter a row of a statement over Pribory holds (its columns by name).
std::optional<Meter> byRow(const ResultSet& r, int row);
// A meter's readings, oldest first.
std::vector<Reading> readingsOf(Connection& db, int meterId);

// Adds (id 0) or changes a meter, with a journal line; returns its id. Refuses (DbError) a
// subscriber or service that does not exist, an empty number, a number another working meter of
// the subscriber's service has, a negative reading, a verification day before the installation.
int save(AppContext& app, const Meter& meter);
// Takes a meter off (state «снят» from a day), with a journal line.
void remove(AppContext& app, int meterId, QDate day);

// What a new reading of a meter would be: refused (it is lower than the meter's last reading or
// its installation reading, taken before the installation or the last reading, dated after
// today, on a removed meter) or flagged (the month's consumption is more than five times the
// meter's usual one).
struct Verdict {
    QString refusal; // the reading is not taken
    QString flag;    // taken, but worth a look
    Money consumption;
};
Verdict check(Connection& db, const Meter& meter, const std::vector<Reading>& readings, QDate day,
              Money value);
// The same with the office's reading day and periods read already (a file checks many lines).
Verdict check(const Meter& meter, const std::vector<Reading>& readings, QDate day, Money value,
              int readingDay, const OfficePeriods& periods);
// Stores a reading after check(), with a journal line; throws DbError with the refusal. Returns
// the verdict (its flag, if any).
Verdict addReading(AppContext& app, int meterId, QDate day, Money value, const QString& source);

// The norm of a service per resident a month (Normativy: the region's figure in force from a
// day; the administrator keeps it), on a month's first day; none when not set.
std::optional<Money> normOn(Connection& db, int service, Period month);
// Sets (or replaces) the norm of a service from a day, with a journal line; refuses (DbError) a
// service that does not exist or a negative norm.
void setNorm(AppContext& app, int service, QDate from, Money norm);
struct Norm {
    int service = 0;
    QDate from;
    Money norm;
};
std::vector<Norm> norms(Connection& db);

// The basis (Uslugi.OSNOVA) of a service charged by its meters' consumption.
inline const QString Basis = QStringLiteral("SCHET");
inline bool isMetered(const QString& osnova) {
    return osnova.trimmed().compare(Basis, Qt::CaseInsensitive) == 0;
}

// What each charge line of a metered service used (NachislSch<n>: the line's IDR, DOK, CLIENT,
// PERIOD, its quantity OBJEM, ISTOCHNIK «показания», «среднее» or «норматив» and why, PRIM),
// made with the first such line and deleted with the document's lines.
QString usedTable(int service);
void ensureUsedTable(Connection& db, int service);
void forgetUsed(Connection& db, int service, int docId);

// The months a meter was billed without a reading, by its average or its part of the norm
// (SredneeSch: PRIBOR, CLIENT, USLUGA, PERIOD, the charge document DOK, the volume OBJEM, and
// KORDOK — the correction document that settled the month once a real reading came, -1 when it
// needed no sum or stays as billed, 0 while unsettled). Made with the
// first such month; a charge document's months go with its lines (forgetUsed), a correction
// document's deletion leaves its months unsettled again (forgetSettled).
inline const QString AveragedTable = QStringLiteral("SredneeSch");
void ensureAveragedTable(Connection& db);
void forgetSettled(Connection& db, int correctionDocId);

// How a month's quantity of a metered service was found.
enum class Source { Reading, Average, Norm };
QString sourceText(Source s); // «показания», «среднее», «норматив»
// The source as the stored text names it (ISTOCHNIK); none for another text.
std::optional<Source> sourceOf(const QString& text);
// How a bill says it: «по показаниям», «по среднему», «по нормативу».
QString billedBy(Source s);
// Of the sources of a month's several lines, the one a bill names: the norm before the average
// before the readings.
Source weaker(Source a, Source b);
// The same over stored texts: the source named so far (empty: none yet) with a line's own.
QString weakerSource(const QString& named, const QString& stored);
// A month's quantity of a service billed by meters, for one subscriber:
// - every working meter of the service with a reading counted for the month: the reading less the
//   previous one (or the installation reading);
// - a meter without one: its average monthly consumption over the readings of the twelve months
//   before (they must span three months at least), for at most three months in a row after its
//   last reading;
// - otherwise, and when a meter is past its verification day, or the subscriber has no working
//   meter of the service: the norm times the residents, for the whole service.
// Several meters of a service add up.
//
// A month billed by the norm for want of readings (none for more than three months, too few for
// an average, or a meter past its verification) is kept for each meter without a reading in it,
// with the meter's part of the norm's volume (the norm shared evenly among them).
//
// A real reading after months its meter was billed without one — by the average or by the norm —
// spreads its consumption since the previous reading evenly over those months and its own (the
// shares in thousandths of a unit, the month taking what the division leaves): the month is
// billed its share, and each such month not yet settled is corrected by its share less the volume
// it was billed. A month billed by the norm because the meter was past its verification takes
// its share from the reading's month but stays as billed: the meter's readings prove nothing for
// it.
struct AveragedVolume {
    int meter = 0;
    Money volume;
    bool settles = true; // false: a lapsed meter's norm month, kept as billed (KORDOK -1)
};
struct Settlement {
    int meter = 0;
    QString number;             // the meter's
    std::vector<Period> months; // the averaged months it settles
    Money volume;               // the shares less what those months were billed (+ or -)
};
struct Consumption {
    Money quantity;
    Source source = Source::Norm;
    QString note;                         // what was missing, when the norm or the average was used
    std::vector<AveragedVolume> averaged; // the meters billed without a reading this month
    std::vector<Settlement> settled;      // averaged months a reading now settles
};
Consumption consumption(Connection& db, int client, int service, Period month, qint64 residents);

// The month's quantities of one metered service for many subscribers (the charge's): the
// service's meters and their readings are read once, streamed, keeping of each meter only what
// the month needs (its first reading of the twelve months before, its last before the month, the
// month's own); each subscriber's quantity is then computed without another statement.
class MonthQuantities {
public:
    // With `client`, only that subscriber's meters are read.
    MonthQuantities(Connection& db, int service, Period month, std::optional<int> client = {});
    Consumption of(int client, qint64 residents) const;

private:
    Period m_month;
    int m_day = 25;
    std::optional<Money> m_norm;
    QHash<int, std::vector<Meter>> m_meters; // by subscriber
    struct Point {
        Period month;
        Money value;
    };
    struct Track {
        std::optional<Point> first; // the first reading of the twelve months before the month
        std::optional<Point> last;  // the last reading before the month
        std::optional<Money> now;   // the month's (its last)
    };
    QHash<int, Track> m_tracks; // by meter
    struct Averaged {
        Period month;
        Money volume;
        bool settled = false;
    };
    QHash<int, std::vector<Averaged>> m_averaged; // by meter: its months billed without a reading
};

// A file of readings: UTF-8 lines «account<TAB>service<TAB>meter number<TAB>dd.mm.yyyy<TAB>value»
// (the service by its number or short name), checked whole before the first write: any line that
// is wrong refuses the file naming the line and the field; then every reading in one transaction.
struct FileResult {
    int lines = 0;
    int written = 0;
    int taken = 0; // lines whose reading the meter has already (the same day and value): skipped
    QStringList flags; // "строка N: …" of the readings worth a look
    QString refusal;   // why nothing was written
    bool ok() const { return refusal.isEmpty(); }
    // What was taken, said by the window and printed by the command line: "Принято показаний: N",
    // the lines taken before (a file loaded again writes nothing twice) and a line
    // "Проверьте: …" per flag.
    QString summary() const;
};
FileResult importFile(AppContext& app, const QString& path);

} // namespace Meters
