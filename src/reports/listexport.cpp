#include "reports/listexport.h"

#include "common/money.h"
#include "context/config.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "reports/workbook.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// An amount read from a field: a number, or a text that is one ("040,95", "12.5").
std::optional<Money> amountOf(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Integer:
    case Value::Kind::Real:
        return v.toMoney();
    case Value::Kind::Text: {
        QString t = v.toText().trimmed();
        t.replace(u'.', u',');
        return Money::parse(t);
    }
    default:
        return std::nullopt;
    }
}

QString numberText(Money m) {
    return m.toText().replace(u',', u'.');
}

// A column of amounts: every value is one (Nulls aside) and there is at least one.
bool amountColumn(const ResultSet& rows, int column) {
    bool any = false;
    for (int r = 0; r < rows.rowCount; ++r) {
        const Value v = rows.at(r, column);
        if (v.isNull())
            continue;
        if (!amountOf(v))
            return false;
        any = true;
    }
    return any;
}

SheetRow cellsAt(int column, const QString& text) {
    SheetRow row(size_t(column) + 1);
    row[size_t(column)] = SheetCell::ofText(text);
    return row;
}

} // namespace

ReportTable listTable(const ResultSet& rows) {
    ReportTable t;
    t.title = u"Отчётность"_s;
    t.setSize(rows.rowCount + 1, int(rows.columns.size()));
    t.setRow(0, rows.columns);
    for (int r = 0; r < rows.rowCount; ++r)
        for (int c = 0; c < int(rows.columns.size()); ++c)
            t.setText(c, r + 1, rows.at(r, c).toText());
    return t;
}

QString patternName(const ExportContext& c) {
    switch (c.kind) {
    case ExportContext::Benefits:
        return u"LGOT"_s;
    case ExportContext::Debtors:
        return u"DOLG"_s;
    case ExportContext::Charges:
        switch (c.chargeLayout) {
        case ChargeLayout::Subscriber:
            return u"NACH"_s;
        case ChargeLayout::Settlement:
            return u"NACH1"_s;
        case ChargeLayout::Street:
            return u"NACH2"_s;
        }
        break;
    case ExportContext::PostedDebtors:
    case ExportContext::Plain:
        break;
    }
    return {};
}

SheetCell SheetCell::ofDate(const QString& stored) {
    const QDate day = QDate::fromString(stored.left(10), u"yyyy-MM-dd"_s);
    if (!day.isValid())
        return ofText(stored);
    const qint64 days = QDate(1899, 12, 30).daysTo(day);
    const QTime time =
        stored.size() > 10 ? QTime::fromString(stored.mid(11, 8), u"HH:mm:ss"_s) : QTime();
    if (!time.isValid() || time == QTime(0, 0))
        return {Date, QString::number(days)};
    // the time as its fraction of the day, to the second
    return {Date, QString::number(double(days) + time.msecsSinceStartOfDay() / 86400000.0, 'f', 8)};
}

QString exportFileName(const ExportContext& c, const QDateTime& when) {
    const QString what = c.kind == ExportContext::Benefits  ? u"Список льготников"_s
                         : c.kind == ExportContext::Debtors ? u"Список должников"_s
                         : c.kind == ExportContext::PostedDebtors
                             ? u"Список должников для вывешивания"_s
                         : c.kind == ExportContext::Charges ? u"Начисления"_s
                                                            : u"Запрос"_s;
    return what + u' ' + when.toString(u"yyyy-MM-dd HH-mm-ss"_s) + u".xlsx"_s;
}

ExportRows::ExportRows(AppContext& app, const ResultSet& rows, const ExportContext& c)
    : m_rows(rows) {
    const int N = int(rows.columns.size());
    // heading rows
    if (c.kind == ExportContext::Benefits) {
        // "… согласно" names the kind chosen on the next row; every kind reads whole too (the
        // rows stay where the pattern expects them)
        const bool oneKind = !c.benefitHeading.trimmed().isEmpty();
        m_head.push_back(cellsAt(6, u"Список льготников \"+\" за  "_s + c.benefitPeriod +
                                        (oneKind ? u"  пользующихся льготами согласно"_s
                                                 : u"  пользующихся льготами"_s)));
        m_head.push_back(cellsAt(6, oneKind ? c.benefitHeading : u"всех видов льгот"_s));
        m_head.push_back(cellsAt(0, u" "_s));
    } else if (c.kind == ExportContext::Charges) {
        m_head.push_back(cellsAt(3, u"Отчет по начислению за  "_s + c.chargePeriod));
        m_head.push_back({});
        m_head.push_back(cellsAt(0, u" "_s));
    }
    // the column titles
    SheetRow titles{SheetCell::ofText(u"№ п/п"_s)};
    for (const QString& name : rows.columns)
        titles.push_back(SheetCell::ofText(name));
    m_head.push_back(std::move(titles));
    // the data: amounts and counts as numbers; a text stays a text unless its column holds
    // nothing but amounts that the totals add up
    m_amounts.resize(size_t(N));
    for (int col = 0; col < N; ++col)
        m_amounts[size_t(col)] = amountColumn(rows, col);
    if (c.kind == ExportContext::Benefits)
        m_summed = 2;
    else if (c.kind == ExportContext::Debtors || c.kind == ExportContext::Charges)
        m_summed = 5;
    else if (c.kind == ExportContext::PostedDebtors)
        m_summed = 1;
    m_summed = std::min(m_summed, N);
    // totals under their own columns, amount columns only
    if (m_summed > 0) {
        SheetRow totals(size_t(N) + 1);
        totals[0] = SheetCell::ofText(u"ИТОГО"_s);
        for (int col = N - m_summed; col < N; ++col) {
            if (!m_amounts[size_t(col)])
                continue;
            Money sum;
            for (int r = 0; r < rows.rowCount; ++r)
                if (const auto m = amountOf(rows.at(r, col)))
                    sum += *m;
            totals[size_t(col) + 1] = SheetCell::ofNumber(numberText(sum));
        }
        m_tail.push_back(std::move(totals));
    } else {
        m_tail.push_back({});
    }
    m_tail.push_back({});
    m_tail.push_back({});
    const ResultSet head =
        app.db().query(u"select Soderzhanie from Rekvizity where Rekvizit = \"Руководитель\""_s);
    m_tail.push_back(
        cellsAt(0, u"Генеральный директор                  "_s +
                       (head.rowCount > 0 ? head.at(head.rowCount - 1, 0).toText() : QString())));
}

bool ExportRows::next(SheetRow& row) {
    const size_t heads = m_head.size(), data = size_t(m_rows.rowCount);
    if (m_at < heads) {
        row = m_head[m_at++];
        return true;
    }
    if (m_at < heads + data) {
        const int r = int(m_at++ - heads);
        const int N = int(m_rows.columns.size());
        row.clear();
        row.reserve(size_t(N) + 1);
        row.push_back(SheetCell::ofNumber(QString::number(r + 1)));
        for (int col = 0; col < N; ++col) {
            const Value v = m_rows.at(r, col);
            const bool number = v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Real ||
                                (col >= N - m_summed && m_amounts[size_t(col)] && !v.isNull());
            row.push_back(number ? SheetCell::ofNumber(numberText(*amountOf(v)))
                          : v.kind() == Value::Kind::Date ? SheetCell::ofDate(v.storedText())
                                                          : SheetCell::ofText(v.toText()));
        }
        return true;
    }
    if (m_at < heads + data + m_tail.size()) {
        row = m_tail[m_at++ - heads - data];
        return true;
    }
    return false;
}

std::vector<SheetRow> exportRows(AppContext& app, const ResultSet& rows, const ExportContext& c) {
    ExportRows source(app, rows, c);
    std::vector<SheetRow> out;
    for (SheetRow row; source.next(row); row = {})
        out.push_back(std::move(row));
    return out;
}

QString exportList(AppContext& app, const ResultSet& rows, const ExportContext& c,
                   const QString& outPath) {
    const QString dbFolder = officeFolder(app.state.DatabasePath);
    QTemporaryDir scratch;
    const QString name = patternName(c);
    const QString pattern =
        name.isEmpty() ? QString() : Workbook::findPattern(dbFolder, name, scratch.path());
    QString path = outPath;
    if (path.isEmpty()) {
        QDir folder(dbFolder);
        if (!folder.mkpath(u"Выгрузки"_s) ||
            !QFileInfo(folder.filePath(u"Выгрузки"_s)).isWritable()) {
            folder.setPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
            if (!folder.mkpath(u"Тервала"_s))
                throw DbError(u"Некуда сохранить выгрузку: ни в папке базы данных, ни в папке "
                              u"документов нельзя создать папку."_s);
            folder.cd(u"Тервала"_s);
        } else {
            folder.cd(u"Выгрузки"_s);
        }
        const QString file = exportFileName(c, QDateTime::currentDateTime());
        path = folder.filePath(file);
        for (int k = 2; QFileInfo::exists(path); ++k)
            path = folder.filePath(file.chopped(5) + u" (%1).xlsx"_s.arg(k));
    }
    ExportRows source(app, rows, c);
    Workbook::write(
        pattern, [&](SheetRow& row) { return source.next(row); }, path);
    return QFileInfo(path).absoluteFilePath();
}
