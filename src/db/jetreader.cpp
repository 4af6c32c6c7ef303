/*
 * Reads Access files in the calling process through libmdb and turns their tables, columns and
 * rows into the program's own types. open() opens the file twice, first to learn the code page and
 * then for good with that page set, and lists the user tables. forEachRow() then reads one table,
 * taking each row in two ways: texts and decimals through buffers libmdb fills, nulls and
 * fixed-size values from the row's raw bytes. Both work on the one library handle the reader owns
 * until it is destroyed.
 */
#include "db/jetreader.h"

#include "db/dberror.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

extern "C" {
#include <mdbtools.h>
}

using namespace Qt::StringLiterals;

namespace {

// Long values (memo) are read up to this many bytes of UTF-8.
constexpr size_t BindSize = 256 * 1024;
// The row offsets on a data page carry two flags above the offset itself.
constexpr int OffsetMask = 0x1fff;

QString typeName(int type) {
    switch (type) {
    case MDB_BOOL:
        return u"Логический"_s;
    case MDB_BYTE:
        return u"Байт"_s;
    case MDB_INT:
        return u"Целое"_s;
    case MDB_LONGINT:
        return u"Длинное целое"_s;
    case MDB_MONEY:
        return u"Денежный"_s;
    case MDB_FLOAT:
        return u"Одинарное с плавающей точкой"_s;
    case MDB_DOUBLE:
        return u"Двойное с плавающей точкой"_s;
    case MDB_DATETIME:
        return u"Дата/время"_s;
    case MDB_BINARY:
        return u"Двоичный"_s;
    case MDB_TEXT:
        return u"Текстовый"_s;
    case MDB_OLE:
        return u"Поле объекта OLE"_s;
    case MDB_MEMO:
        return u"Поле MEMO"_s;
    case MDB_REPID:
        return u"Код репликации"_s;
    case MDB_NUMERIC:
        return u"Действительное"_s;
    case MDB_COMPLEX:
        return u"Вложение"_s;
    default:
        return u"тип %1"_s.arg(type);
    }
}

JetFile::Column describe(const MdbColumn& c, bool jet3) {
    JetFile::Column out;
    out.name = QString::fromUtf8(c.name);
    out.fileType = c.col_type;
    out.typeName = typeName(c.col_type);
    switch (c.col_type) {
    case MDB_BOOL:
        out.target = {JetType::YesNo};
        break;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        out.target = {JetType::Long};
        break;
    case MDB_MONEY:
        out.target = {JetType::Float};
        out.money = true;
        break;
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC:
        out.target = {JetType::Float};
        break;
    case MDB_DATETIME:
        out.target = {JetType::Date};
        break;
    // A col_size of 100 gives 50 characters, or 100 in a Jet 3 file. The floor of 1 matters
    // because a length of 0 is what the memo case below uses.
    case MDB_TEXT:
        // Jet 4 and later keep two bytes a character
        out.target = {JetType::Text, std::max(1, jet3 ? c.col_size : c.col_size / 2)};
        break;
    case MDB_MEMO:
        out.target = {JetType::Text, 0};
        break;
    case MDB_REPID:
        out.target = {JetType::Text, 38};
        break;
    default:
        out.setAside = u"двоичные данные (рисунки, вложения, объекты) программа не хранит"_s;
        break;
    }
    return out;
}

// A date of the engine: days since 30.12.1899, the fraction the time of day (before that day
// the whole part counts back and the fraction still counts forward).
Value jetDate(double days) {
    if (!std::isfinite(days))
        return {};
    // 45366.5 gives 2024-03-15 12:00:00. Before the zero day, -1.25 splits into -1 and 0.25, so it
    // is 1899-12-29 06:00:00, not 18:00:00 of the day before.
    double whole = std::trunc(days);
    qint64 seconds = std::llround(std::fabs(days - whole) * 86400.0);
    // Rounding to whole seconds can fill the day: 45365.999999 comes to 86400 seconds and becomes
    // midnight of day 45366. QTime cannot hold 24:00:00, so the carry has to be made here.
    if (seconds >= 86400) {
        seconds = 0;
        whole += 1;
    }
    const QDate day = QDate(1899, 12, 30).addDays(qint64(whole));
    if (!day.isValid())
        return {};
    QString stored = day.toString(u"yyyy-MM-dd"_s);
    if (seconds > 0)
        stored += QTime(0, 0).addSecs(int(seconds)).toString(u" HH:mm:ss"_s);
    return Value::date(stored);
}

// A field can lie at any offset in its page, so the bytes are copied out; the caller must make
// sure that sizeof(T) of them are there.
template <typename T> T raw(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// libmdb takes the single-byte code page of a Jet 3 file from the environment when it opens it.
class Jet3Charset {
public:
    explicit Jet3Charset(const QByteArray& charset) {
        // The old values are copied before setenv, which may invalidate the pointers getenv gave.
        // The environment belongs to the whole process, so other threads must not read or change
        // it while one of these is made or destroyed.
        if (const char* old = std::getenv("MDB_JET3_CHARSET"))
            m_old = old;
        if (const char* old = std::getenv("MDB_ICONV"))
            m_oldIconv = old;
        setenv("MDB_JET3_CHARSET", charset.constData(), 1);
        setenv("MDB_ICONV", "UTF-8", 1);
    }
    ~Jet3Charset() {
        restore("MDB_JET3_CHARSET", m_old);
        restore("MDB_ICONV", m_oldIconv);
    }

private:
    static void restore(const char* name, const std::optional<QByteArray>& old) {
        if (old)
            setenv(name, old->constData(), 1);
        else
            unsetenv(name);
    }
    std::optional<QByteArray> m_old, m_oldIconv;
};

// The code pages a Jet 3 header may name that iconv knows as CP<n>.
QByteArray charsetOf(unsigned codePage) {
    // 1252 gives CP1252; a page outside the list, 0 included, falls back to CP1251.
    if (codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
        codePage == 950 || (codePage >= 1250 && codePage <= 1258))
        return "CP" + QByteArray::number(codePage);
    return "CP1251";
}

} // namespace

struct JetReader::Handle {
    MdbHandle* mdb = nullptr;
    ~Handle() {
        if (mdb)
            mdb_close(mdb);
    }
};

std::unique_ptr<JetReader> JetReader::open(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw DbError(u"Файл %1 не найден."_s.arg(path));
    if (!JetFile::looksLikeJet(path))
        throw DbError(
            u"Файл %1 — не база данных Access (Jet, .mdb): у нее нет заголовка такой "
            u"базы. Укажите файл Data.mdb, с которым работала прежняя программа."_s.arg(path));
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    const auto damaged = [&] {
        return DbError(u"Файл %1 поврежден или не читается как база Access: %2"_s.arg(
            path, u"не удалось прочитать список таблиц. Сожмите и восстановите базу в Access "
                  u"или возьмите ее архивную копию."_s));
    };
    // the header names a Jet 3 file's code page; libmdb takes it when the file is opened
    QByteArray charset = "CP1251";
    {
        // This first handle serves only to read the header: libmdb takes the charset at opening,
        // so a page learned later needs a new opening. The block's end restores the environment
        // before the second opening sets it again.
        Jet3Charset probe(charset);
        MdbHandle* mdb = mdb_open(native.constData(), MDB_NOFLAGS);
        if (!mdb)
            throw damaged();
        const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
        const unsigned codePage = mdb->f->code_page;
        mdb_close(mdb);
        if (jet3)
            charset = charsetOf(codePage);
    }
    std::unique_ptr<JetReader> file(new JetReader);
    // The Handle exists before the file is opened for good, so a throw further down closes the
    // library's handle as the reader is destroyed.
    file->m_handle = std::make_unique<Handle>();
    {
        Jet3Charset chosen(charset);
        file->m_handle->mdb = mdb_open(native.constData(), MDB_NOFLAGS);
    }
    MdbHandle* mdb = file->m_handle->mdb;
    if (!mdb)
        throw damaged();
    // The bound buffers in forEachRow() are BindSize + 1 bytes; this size and theirs must change
    // together, or libmdb could write past their end.
    mdb_set_bind_size(mdb, BindSize);
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        throw damaged();
    const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || mdb_is_system_table(entry))
            continue;
        MdbTableDef* def = mdb_read_table(entry);
        if (!def)
            throw damaged();
        if (!mdb_read_columns(def)) {
            mdb_free_tabledef(def);
            throw damaged();
        }
        JetFile::Table t;
        t.name = QString::fromUtf8(entry->object_name);
        t.rows = def->num_rows;
        for (unsigned c = 0; c < def->num_cols; ++c)
            t.columns.push_back(
                describe(*static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c)), jet3));
        mdb_free_tabledef(def);
        file->m_tables.push_back(std::move(t));
    }
    return file;
}

JetReader::~JetReader() = default;

QString JetReader::format() const {
    switch (m_handle->mdb->f->jet_version) {
    case MDB_VER_JET3:
        return u"Jet 3"_s;
    case MDB_VER_JET4:
        return u"Jet 4"_s;
    case MDB_VER_ACCDB_2007:
        return u"ACE 12"_s;
    case MDB_VER_ACCDB_2010:
        return u"ACE 14"_s;
    case MDB_VER_ACCDB_2013:
        return u"ACE 15"_s;
    case MDB_VER_ACCDB_2016:
        return u"ACE 16"_s;
    case MDB_VER_ACCDB_2019:
        return u"ACE 17"_s;
    default:
        return u"версия %1"_s.arg(m_handle->mdb->f->jet_version);
    }
}

void JetReader::forEachRow(const QString& name,
                           const std::function<void(const std::vector<Value>&)>& row) {
    MdbHandle* mdb = m_handle->mdb;
    const Table* described = nullptr;
    for (const Table& t : m_tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            described = &t;
    // The catalog is searched under the file's own spelling, taken from m_tables, so the caller's
    // case does not matter. An unknown table, a missing entry and an unreadable definition all end
    // in the one exception below.
    MdbCatalogEntry* entry =
        described ? mdb_get_catalogentry_by_name(mdb, described->name.toUtf8().constData())
                  : nullptr;
    MdbTableDef* def = entry ? mdb_read_table(entry) : nullptr;
    if (!def)
        throw DbError(u"Таблицу %1 не удалось прочитать из файла."_s.arg(name));
    // Frees the definition on every way out, also when the row callback throws.
    struct Free {
        MdbTableDef* def;
        ~Free() { mdb_free_tabledef(def); }
    } freeing{def};
    // Columns are matched by position from here on, so the definition just read must have as many
    // as the list made by open(). The upper bound keeps c within fields, which has MDB_MAX_COLS
    // places.
    if (!mdb_read_columns(def) || def->num_cols != described->columns.size() ||
        def->num_cols > MDB_MAX_COLS)
        throw DbError(u"Столбцы таблицы %1 не удалось прочитать из файла."_s.arg(name));
    // texts and the decimal numbers come through libmdb's own conversion, bound to buffers
    const int width = int(def->num_cols);
    std::vector<std::vector<char>> buffers(static_cast<size_t>(width));
    std::vector<int> lengths(static_cast<size_t>(width), 0);
    for (int c = 0; c < width; ++c) {
        const int type = described->columns[size_t(c)].fileType;
        if (type == MDB_TEXT || type == MDB_MEMO || type == MDB_NUMERIC || type == MDB_REPID) {
            // Each bound column takes a full buffer: ten text columns cost about 2.5 MiB. libmdb
            // keeps the address, so a buffer must not be resized after binding; its column numbers
            // start at 1.
            buffers[size_t(c)].resize(BindSize + 1);
            mdb_bind_column(def, c + 1, buffers[size_t(c)].data(), &lengths[size_t(c)]);
        }
    }
    std::vector<MdbField> fields(MDB_MAX_COLS);
    std::vector<Value> values;
    mdb_rewind_table(def);
    while (mdb_fetch_row(def)) {
        // the row again, cracked as libmdb cracked it, for its nulls and its fixed values
        int start = 0;
        size_t size = 0;
        // mdb_fetch_row has already moved cur_row past the row it returned, hence the - 1. Without
        // it, nulls and numbers would come from the next row while texts came from this one.
        if (mdb_find_row(mdb, int(def->cur_row) - 1, &start, &size) != 0)
            throw DbError(u"Строка таблицы %1 не читается: файл поврежден."_s.arg(name));
        // 0x4123 becomes offset 0x0123; with the flag left in, the start would point away from the
        // row.
        start &= OffsetMask;
        if (mdb_crack_row(def, start, size, fields.data()) < 0)
            throw DbError(u"Строка таблицы %1 не читается: файл поврежден."_s.arg(name));
        values.clear();
        for (int c = 0; c < width; ++c) {
            const Column& col = described->columns[size_t(c)];
            // Skipped columns leave no gap, so positions match Table::valueIndex(); each other
            // path through this loop adds exactly one value, null included.
            if (!col.copied())
                continue;
            const MdbField& f = fields[size_t(c)];
            // Has to come before the null test below, which would turn every false into a null.
            if (col.fileType == MDB_BOOL) {
                values.push_back(Value::boolean(!f.is_null)); // the null bit is the value
                continue;
            }
            if (f.is_null) {
                values.emplace_back();
                continue;
            }
            // A field without data or shorter than its type becomes null, since raw() would read
            // past it.
            const auto fixed = [&](int bytes) { return f.value && f.siz >= bytes; };
            switch (col.fileType) {
            case MDB_BYTE:
                values.push_back(fixed(1) ? Value::integer(raw<quint8>(f.value)) : Value());
                break;
            case MDB_INT:
                values.push_back(fixed(2) ? Value::integer(raw<qint16>(f.value)) : Value());
                break;
            case MDB_LONGINT:
                values.push_back(fixed(4) ? Value::integer(raw<qint32>(f.value)) : Value());
                break;
            case MDB_MONEY:
                // ten-thousandths of the unit, exactly
                values.push_back(fixed(8) ? Value::real(double(raw<qint64>(f.value)) / 10000.0)
                                          : Value());
                break;
            case MDB_FLOAT:
                // Widened directly, a stored 0.1 would come out as 0.10000000149; seven digits and
                // back give the double nearest to 0.1.
                values.push_back(
                    fixed(4) ? Value::real(QString::number(raw<float>(f.value), 'g', 7).toDouble())
                             : Value());
                break;
            case MDB_DOUBLE:
                values.push_back(fixed(8) ? Value::real(raw<double>(f.value)) : Value());
                break;
            case MDB_DATETIME:
                values.push_back(fixed(8) ? jetDate(raw<double>(f.value)) : Value());
                break;
            case MDB_NUMERIC: {
                bool ok = false;
                const double d = QString::fromUtf8(buffers[size_t(c)].data()).toDouble(&ok);
                values.push_back(ok ? Value::real(d) : Value());
                break;
            }
            default: // texts, memo, replication codes
                values.push_back(Value::text(QString::fromUtf8(
                    buffers[size_t(c)].data(), qsizetype(std::max(0, lengths[size_t(c)])))));
                break;
            }
        }
        // The vector is cleared and filled again for the next row, so the callback must copy what
        // it wants to keep.
        row(values);
    }
}
