/*
 * Gives document windows and the save routines their shared groundwork: captions, ids and numbers,
 * header checks, the SQL and rows of the subscriber grid, and benefit arithmetic. A header is
 * checked without touching the database, then claimHeader settles id and number inside the writing
 * transaction, and savedDocument announces the result once that is committed. On the calculation
 * side, storedDocumentListSql names the grid's columns, documentRows finds them again by those
 * names, and benefit rows pass through appliesIn, grantedPersons and benefitDeduction. Nothing is
 * kept here between calls; the state used comes from the connection and the AppContext passed in.
 */
#include "documents/document.h"
#include "subscribers/meters.h"

#include "db/connection.h"
#include "db/dberror.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace DocCaption {

QString header(DocType type) {
    switch (type) {
    case DocType::Charge:
        return u"Документ начисления №"_s;
    case DocType::Penalty:
        return u"Начисление пени №"_s;
    case DocType::Correction:
        return u"Документ корректировки №"_s;
    case DocType::Payment:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration, so the caption is never empty.
        break;
    }
    return u"Документ оплаты №"_s;
}

QString save(DocType type) {
    switch (type) {
    case DocType::Charge:
        return u"Начисление"_s;
    case DocType::Penalty:
        return u"Начислить пени"_s;
    case DocType::Correction:
        return u"Скорректировать"_s;
    case DocType::Payment:
        break;
    }
    return u"Оплата"_s;
}

} // namespace DocCaption

QString typeCode(DocType type) {
    return QString::number(int(type));
}

DocType docTypeOf(const QString& code) {
    return code == u"1"   ? DocType::Charge
           : code == u"2" ? DocType::Correction
           : code == u"4" ? DocType::Penalty
                          : DocType::Payment;
}

QString DocText::renumbered(int shown, int stored) {
    return u"Номер %1 уже занят другим документом этого вида. Документ сохранен под номером %2."_s
        .arg(QString::number(shown), QString::number(stored));
}

QString DocText::described(DocType type, int number, QDate date) {
    const QString kind = type == DocType::Charge       ? u"начисление"_s
                         : type == DocType::Correction ? u"корректировка"_s
                         : type == DocType::Penalty    ? u"начисление пени"_s
                                                       : u"оплата"_s;
    return u"%1 № %2 от %3"_s.arg(kind, QString::number(number), date.toString(u"dd.MM.yyyy"_s));
}

// The number comes from the result, not from the header as typed, so a renumbered document is
// reported under the number it was stored with.
QString DocText::saved(DocType type, const SaveResult& r, QDate date) {
    return u"Сохранено: %1, строк %2 на сумму %3 руб."_s.arg(
        described(type, r.number, date), QString::number(r.lines),
        Money::kopecksText(r.total.kopecks(), true));
}

namespace {

// max() over an empty table still returns one row, holding null; the "+ 1" of the callers relies
// on that being read as 0, so that numbering starts at 1.
int scalarInt(Connection& db, const QString& statement) {
    const ResultSet r = db.query(statement);
    return r.rowCount > 0 ? int(r.at(0, 0).toInteger()) : 0;
}

} // namespace

// Only an offer: nothing is reserved, and another workplace may take the same id or number
// meanwhile. claimHeader therefore works both out again at saving. The id runs over all of Dokum,
// the number within one TIPDOK.
NewDocument newDocument(Connection& db, DocType type) {
    NewDocument d;
    d.id = scalarInt(db, u"select max(IDDOK) from Dokum"_s) + 1;
    d.number =
        scalarInt(db, u"select max(NOMDOK) from Dokum where TIPDOK=\"%1\""_s.arg(typeCode(type))) +
        1;
    return d;
}

namespace {

// Throws rather than returning an empty set, so the callers may read row 0 without checking.
ResultSet storedDocument(Connection& db, int docId) {
    ResultSet r = db.query(u"select * from Dokum where IDDOK=%1"_s.arg(docId));
    if (r.rowCount == 0)
        throw DbError(
            u"Документ %1 не найден: его, возможно, удалили на другом рабочем месте."_s.arg(docId));
    return r;
}

} // namespace

DocType storedDocumentType(Connection& db, int docId) {
    const ResultSet r = storedDocument(db, docId);
    return docTypeOf(r.at(0, r.columnIndex(u"TIPDOK")).toText());
}

DocumentHeader readHeader(Connection& db, int docId) {
    const ResultSet r = storedDocument(db, docId);
    DocumentHeader h;
    h.id = docId;
    h.stored = true;
    const auto v = [&](const char16_t* column) { return r.at(0, r.columnIndex(column)); };
    h.number = QString::number(v(u"NOMDOK").toInteger());
    h.date = v(u"DATADOK").toDate();
    h.note = v(u"OSNOV").toText();
    return h;
}

// The Dolg and Tarif tables are left-joined, so a subscriber without a balance or tariff stays in
// the grid with nulls. Both halves of the union must keep the same number and order of columns.
QString storedDocumentListSql(const std::vector<TVidUslugi>& services, const QString& ids) {
    QString columns, opening, joins;
    for (const TVidUslugi& s : services) {
        const QString n = QString::number(s.IDUSL);
        columns += u", [Dolg%1].[SUMMA] AS Dolg%1, [Tarif%1].[TARIF] AS Tarif%1"_s.arg(n);
        // Each service opens two brackets and its two joins close them, so the nesting balances
        // for any number of services. For service 3 alone the text runs "((Street … ) LEFT JOIN
        // Dolg3 … ) LEFT JOIN Tarif3 …"; with no services all three pieces stay empty.
        opening += u"(("_s;
        joins += u") LEFT JOIN Dolg%1 ON Client.IDC=Dolg%1.CLIENT) LEFT JOIN Tarif%1 ON "
                 u"Client.IDC=Tarif%1.CLIENT"_s.arg(n);
    }
    // subscribers of a city too: the settlement form alone would lose them from the grid, and a
    // charge saved again would drop their lines
    return u"SELECT Client.LS as Лицевой_счет, Client.FIO as Фамилия_Имя_Отчество, NasPunkt.NAME "
           u"as Нас_пункт, Street.NAME as Улица, Client.DOM as Дом, Client.KORP as Корпус, "
           u"Client.KVART as Квартира, KOL, OB_PL, ZH_PL%1 , Client.IDC, Client.TIPZ FROM %2 "
           u"Street INNER JOIN (Rajon INNER JOIN (NasPunkt INNER JOIN Client ON NasPunkt.ID = "
           u"Client.NP) ON Rajon.ID = Client.RN) ON Street.ID = Client.ST %3 where Client.IDC in "
           u"(%4) union SELECT Client.LS as Лицевой_счет, Client.FIO as Фамилия_Имя_Отчество, "
           u"Gorod.NAME as Город, Street.NAME as Улица, Client.DOM as Дом, Client.KORP as Корпус, "
           u"Client.KVART as Квартира, KOL, OB_PL, ZH_PL%1, Client.IDC, Client.TIPZ FROM %2(Street "
           u"INNER JOIN Client ON Street.ID = Client.ST) INNER JOIN Gorod ON Client.GD = Gorod.ID "
           u"%3 where Client.IDC in (%4)"_s.arg(columns, opening, joins, ids);
}

// False when no period is open or the date is invalid, so refuseHeader turns down both cases.
bool inCurrentPeriod(QDate date, std::optional<Period> current) {
    return current && date.isValid() && Period::fromDate(date) == *current;
}

QString headerProblem(const DocumentHeader& header) {
    bool ok = false;
    // An empty box, letters or a number too large for int all leave ok false; surrounding spaces
    // are accepted.
    const int number = header.number.trimmed().toInt(&ok);
    if (!ok || number <= 0)
        return u"Номер документа «%1» — не целое положительное число. Введите номер цифрами."_s.arg(
            header.number);
    if (!header.date.isValid())
        return u"Не указана дата документа."_s;
    return {};
}

// With a first period of January 2020 the limit is 01.01.2019: that day passes, 31.12.2018 is
// reported. Without a first period or a valid day there is nothing to compare, and the answer is
// empty.
QString beforeFirstPeriod(std::optional<Period> first, QDate day) {
    // a year of grace: a bank's registry of the months before the office began arrives late
    if (!first || !day.isValid() || !(day < first->day(1).addMonths(-12)))
        return {};
    return u"дата %1 — больше чем за год до первого периода программы (%2): проверьте год"_s.arg(
        day.toString(u"dd.MM.yyyy"_s), first->toText());
}

SaveResult refuseHeader(const DocumentHeader& header, std::optional<Period> current) {
    SaveResult r;
    // The date is tested first, so a bad number is reported once the date fits. An invalid date
    // also ends here, as a warning with an empty date in the text.
    if (!inCurrentPeriod(header.date, current)) {
        // the office's words first, then the field and what it holds
        r.refusal =
            DocText::DateOutsidePeriod + u" Поле «Дата документа»: %1, текущий период %2."_s.arg(
                                             header.date.toString(u"dd.MM.yyyy"_s),
                                             current ? current->toText() : u"не открыт"_s);
        r.warning = true;
    } else {
        r.refusal = headerProblem(header);
    }
    return r;
}

// Must run in the transaction that writes the document, or another save could take the same id or
// number in between. The number is parsed without a check: headerProblem has to have passed
// before, otherwise text that is no number becomes 0.
StoredHeader claimHeader(Connection& db, DocType type, const DocumentHeader& header) {
    StoredHeader s;
    s.id = header.stored ? header.id : scalarInt(db, u"select max(IDDOK) from Dokum"_s) + 1;
    s.number = header.number.trimmed().toInt();
    // The document's own id is left out of the count, so a stored document saved again keeps its
    // number instead of clashing with itself.
    const int takenBy = scalarInt(
        db, u"select count(*) from Dokum where TIPDOK=\"%1\" and NOMDOK=%2 and IDDOK<>%3"_s.arg(
                typeCode(type), QString::number(s.number), QString::number(s.id)));
    if (takenBy > 0) {
        // Takes the highest number plus one and does not fill gaps: if 14 is taken and the highest
        // is 20, the document becomes 21.
        s.number =
            scalarInt(db,
                      u"select max(NOMDOK) from Dokum where TIPDOK=\"%1\""_s.arg(typeCode(type))) +
            1;
        s.renumbered = true;
    }
    return s;
}

// Call it after the commit: windows that reload on the announcement would otherwise miss the new
// rows. The date and remarks of the result are left for the caller to fill.
SaveResult savedDocument(AppContext& app, const StoredHeader& header, Money total, int lines) {
    SaveResult r;
    r.docId = header.id;
    r.number = header.number;
    r.renumbered = header.renumbered;
    r.total = total;
    r.lines = lines;
    app.changes.announceSubscribers(0);
    app.changes.announceDocuments(header.id);
    return r;
}

Money DocumentRow::quantity(const QString& osnova) const {
    if (osnova.compare(u"OB_PL"_s, Qt::CaseInsensitive) == 0)
        return OB_PL;
    if (osnova.compare(u"ZH_PL"_s, Qt::CaseInsensitive) == 0)
        return ZH_PL;
    // Every other base ends here, including the metered ones that knownBase accepts.
    return Money::fromInteger(KOL);
}

bool knownBase(const QString& osnova) {
    for (const char16_t* base : {u"KOL", u"OB_PL", u"ZH_PL"})
        if (osnova.trimmed().compare(QString::fromUtf16(base), Qt::CaseInsensitive) == 0)
            return true;
    return Meters::isMetered(osnova);
}

// Replaces the tariff of a service already present, so each id occurs once and value() can stop at
// its first hit. The search is linear, which suits the few services of an office.
void RowTariffs::insert(int service, Money tariff) {
    for (auto& [id, value] : m_tariffs)
        if (id == service) {
            value = tariff;
            return;
        }
    m_tariffs.append({service, tariff});
}

// A stored tariff of zero and a missing one look the same to the caller.
Money RowTariffs::value(int service) const {
    for (const auto& [id, tariff] : m_tariffs)
        if (id == service)
            return tariff;
    return {};
}

// Columns are looked up by name once for the whole grid. One that is absent gives empty text or
// zero instead of failing, so a grid without, say, OB_PL still yields rows.
std::vector<DocumentRow> documentRows(const ResultSet& grid) {
    const int ls = grid.columnIndex(u"Лицевой_счет"),
              fio = grid.columnIndex(u"Фамилия_Имя_Отчество"), idc = grid.columnIndex(u"IDC"),
              tipz = grid.columnIndex(u"TIPZ"), kol = grid.columnIndex(u"KOL"),
              ob = grid.columnIndex(u"OB_PL"), zh = grid.columnIndex(u"ZH_PL");
    std::vector<std::pair<int, int>> tariffColumns; // service id, column
    for (int c = 0; c < grid.columns.size(); ++c) {
        const QString& name = grid.columns[c];
        if (name.startsWith(u"Tarif"_s, Qt::CaseInsensitive)) {
            bool ok = false;
            // "Tarif12" gives service 12; a name with no number after the prefix is skipped.
            const int service = name.mid(5).toInt(&ok);
            if (ok)
                tariffColumns.emplace_back(service, c);
        }
    }
    const auto text = [&](int r, int c) { return c >= 0 ? grid.at(r, c).toText() : QString(); };
    std::vector<DocumentRow> rows;
    rows.reserve(size_t(grid.rowCount));
    for (int r = 0; r < grid.rowCount; ++r) {
        DocumentRow row;
        row.IDC = idc >= 0 ? int(grid.at(r, idc).toInteger()) : 0;
        row.LS = text(r, ls);
        row.FIO = text(r, fio);
        row.TIPZ = text(r, tipz);
        row.KOL = kol >= 0 ? grid.at(r, kol).toInteger() : 0;
        row.OB_PL = ob >= 0 ? grid.at(r, ob).toMoney() : Money();
        row.ZH_PL = zh >= 0 ? grid.at(r, zh).toMoney() : Money();
        for (const auto& [service, column] : tariffColumns) {
            const Value v = grid.at(r, column);
            // Null comes from the left join for a subscriber without this tariff; it is not
            // inserted, and value() then answers zero.
            if (!v.isNull())
                row.tariffs.insert(service, v.toMoney());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// For March 2024 the test moment is 02.03.2024 00:00. A benefit starting on 1 March counts, one
// starting on the 2nd does not; an end on 2 March at midnight is too early, one on the 3rd is
// enough. An empty end without ignoreEnd means the benefit does not apply.
bool BenefitRow::appliesIn(Period period) const {
    const QDateTime p2(period.day(2), QTime(0, 0));
    // an empty date is earlier than every real date
    const bool started = !start.isValid() || start < p2;
    const bool notEnded = ignoreEnd || (end.isValid() && p2 < end);
    return started && notEnded;
}

namespace {

struct BenefitColumns {
    int start, end, ignore, persons, percent;
    explicit BenefitColumns(const ResultSet& rows)
        : start(rows.columnIndex(u"DATA_NACH")), end(rows.columnIndex(u"DATA_OKON")),
          ignore(rows.columnIndex(u"BEZ_OKON")), persons(rows.columnIndex(u"KOL_LG")),
          percent(rows.columnIndex(u"PRCNT")) {}
    BenefitRow of(const ResultSet& rows, int r) const {
        BenefitRow b;
        b.start = rows.at(r, start).toDateTime();
        b.end = rows.at(r, end).toDateTime();
        b.ignoreEnd = rows.at(r, ignore).toText() == u"1";
        b.persons = rows.at(r, persons).toInteger();
        b.percent = rows.at(r, percent).toMoney();
        return b;
    }
};

} // namespace

std::vector<BenefitRow> benefitRows(const ResultSet& rows) {
    const BenefitColumns c(rows);
    std::vector<BenefitRow> out;
    for (int r = 0; r < rows.rowCount; ++r)
        out.push_back(c.of(rows, r));
    return out;
}

// Reads in chunks of 5000 rows so that the raw table is not held whole. Rows are appended in
// reading order, which matters because grantedPersons gives earlier rows precedence. A subscriber
// without benefits has no entry.
QHash<int, std::vector<BenefitRow>> allBenefitRows(Connection& db) {
    QHash<int, std::vector<BenefitRow>> out;
    auto reader = db.openReader(u"select * from Lgoty"_s);
    ResultSet chunk;
    for (bool more = true; more;) {
        chunk.clearRows();
        // The last chunk can bring rows although more is already false, so they are processed
        // before the loop condition is tested again.
        more = reader->read(chunk, 5000);
        const BenefitColumns c(chunk);
        const int client = chunk.columnIndex(u"CLIENT");
        for (int r = 0; r < chunk.rowCount; ++r)
            out[int(chunk.at(r, client).toInteger())].push_back(c.of(chunk, r));
    }
    return out;
}

// Example: 50 percent of 100.01 for one person is 500000 × 1000100 = 500050000000, divided by 10⁶
// gives 500050 units, that is 50.0050; negated and rounded away from zero it becomes −50.01. The
// product is kept in 128 bits because it can outgrow 64.
Money benefitDeduction(Money percent, Money amount, qint64 persons) {
    // exactly: units × units × persons is in 10⁻⁸; / 100 and back to 10⁻⁴ is a division by 10⁶
    const __int128 exact = __int128(percent.units()) * amount.units() * persons;
    constexpr __int128 Divisor = 1000000;
    // Division truncates towards zero and the remainder keeps the sign of exact, hence the
    // comparison by magnitude below.
    __int128 q = exact / Divisor;
    const __int128 rest = exact % Divisor;
    const __int128 twice = (rest < 0 ? -rest : rest) * 2;
    // 2500000 stays at 2 and 3500000 goes to 4. The sign is taken from exact because q may be 0:
    // −600000 has q = 0 and must become −1.
    if (twice > Divisor || (twice == Divisor && (q % 2 != 0)))
        q += exact < 0 ? -1 : 1; // halves to even
    return RoundHalfAway2(-Money::fromUnits(qint64(q)));
}

// With 3 residents and two rows of 2 persons, the first grants 2 and the second 1; any further row
// grants 0. The same counted must be passed through all rows that share the residents.
qint64 grantedPersons(qint64 rowPersons, qint64 residents, qint64& counted) {
    qint64 persons = rowPersons;
    if (rowPersons + counted > residents)
        persons = residents - counted;
    counted += persons;
    return persons;
}

// The pointer leads into ShownServices itself and holds only until that list is changed; null must
// be handled, as a stored document's service may not be among those shown.
const TVidUslugi* shownService(const AppContext& app, int serviceId) {
    for (const TVidUslugi& s : app.state.ShownServices)
        if (s.IDUSL == serviceId)
            return &s;
    return nullptr;
}
