/*
 * Packs catalogs, rows, end marks and failures into byte frames and unpacks them again. Each
 * writing function fills a Writer, which leaves room for the length and sets it once the payload
 * is complete. Each reading function opens a Reader, which checks the kind, takes the fields one
 * after another and finally refuses leftover bytes. Fields carry no names or tags, so catalog()
 * and readCatalog(), like row() and readRow(), must handle the same fields in the same order and
 * widths.
 */
#include "db/jetwire.h"

#include "db/dberror.h"

#include <cstring>

using namespace Qt::StringLiterals;

namespace JetWire {

namespace {

[[noreturn]] void unreadable() {
    throw DbError(u"Программа чтения файла Access передала данные, которые не читаются."_s);
}

class Writer {
public:
    explicit Writer(Kind kind) {
        // Room for the length, which done() fills in when the size is known.
        m_out.resize(4);
        m_out.append(char(kind));
    }
    void byte(quint8 v) { m_out.append(char(v)); }
    void number(qint64 v) { raw(&v, sizeof v); }
    void real(double v) { raw(&v, sizeof v); }
    // The prefix counts UTF-8 bytes, not characters: "дата" is written as 8, then its 8 bytes.
    void text(const QString& v) {
        const QByteArray utf8 = v.toUtf8();
        number(utf8.size());
        m_out.append(utf8);
    }
    // The length leaves out its own four bytes but counts the kind, so an End frame is length 1
    // and then 'E', five bytes in all. The buffer is moved out, so a Writer gives one frame.
    QByteArray done() {
        const quint32 length = quint32(m_out.size() - 4);
        std::memcpy(m_out.data(), &length, 4);
        return std::move(m_out);
    }

private:
    void raw(const void* p, size_t n) { m_out.append(static_cast<const char*>(p), qsizetype(n)); }
    QByteArray m_out;
};

// Views the payload without copying it, so the bytes must outlive the reader.
class Reader {
public:
    // A payload of the kind expected (anything else is unreadable), read after its kind.
    Reader(QByteArrayView payload, Kind expected) : m_in(payload), m_at(1) {
        if (kindOf(payload) != expected)
            unreadable();
    }
    quint8 byte() {
        need(1);
        return quint8(m_in[m_at++]);
    }
    qint64 number() {
        qint64 v;
        copy(&v, sizeof v);
        return v;
    }
    double real() {
        double v;
        copy(&v, sizeof v);
        return v;
    }
    QString text() {
        const qint64 n = number();
        // Compared with the bytes remaining, because m_at + n could overflow on a huge n.
        if (n < 0 || n > m_in.size() - m_at)
            unreadable();
        const QString v = QString::fromUtf8(m_in.sliced(m_at, n));
        m_at += n;
        return v;
    }
    void finished() const {
        if (m_at != m_in.size())
            unreadable();
    }

private:
    void need(qsizetype n) const {
        if (m_in.size() - m_at < n)
            unreadable();
    }
    void copy(void* p, size_t n) {
        need(qsizetype(n));
        // Fields start at any offset, so the bytes are copied out instead of being read through a
        // possibly misaligned pointer.
        std::memcpy(p, m_in.data() + m_at, n);
        m_at += qsizetype(n);
    }
    QByteArrayView m_in;
    qsizetype m_at;
};

} // namespace

QByteArray catalog(const QString& format, const std::vector<JetFile::Table>& tables) {
    Writer w(Kind::Catalog);
    w.text(format);
    w.number(qint64(tables.size()));
    for (const JetFile::Table& t : tables) {
        w.text(t.name);
        w.number(t.rows);
        w.number(qint64(t.columns.size()));
        for (const JetFile::Column& c : t.columns) {
            w.text(c.name);
            w.number(c.fileType);
            w.text(c.typeName);
            // The enumerator's number goes into the frame, so reordering JetType changes the
            // format.
            w.byte(quint8(c.target.type));
            w.number(c.target.length);
            w.byte(c.money ? 1 : 0);
            w.text(c.setAside);
        }
    }
    return w.done();
}

// A Null is its kind byte alone. The row (Null, 5) has a payload of 1 + 8 + 1 + 1 + 8 = 19 bytes:
// frame kind, count, Null's kind, Integer's kind, number.
QByteArray row(const std::vector<Value>& values) {
    Writer w(Kind::Row);
    w.number(qint64(values.size()));
    for (const Value& v : values) {
        w.byte(quint8(v.kind()));
        switch (v.kind()) {
        case Value::Kind::Null:
            break;
        case Value::Kind::Integer:
        case Value::Kind::Bool:
            w.number(v.toInteger());
            break;
        case Value::Kind::Real:
            w.real(v.toDouble());
            break;
        case Value::Kind::Text:
        case Value::Kind::Date:
            w.text(v.storedText());
            break;
        }
    }
    return w.done();
}

QByteArray end() {
    return Writer(Kind::End).done();
}

QByteArray failure(const QString& message) {
    Writer w(Kind::Failure);
    w.text(message);
    return w.done();
}

Kind kindOf(QByteArrayView payload) {
    // A caller that branches on the kind treats an empty payload as a failure; readFailure() then
    // throws, since there is no text to read.
    if (payload.isEmpty())
        return Kind::Failure;
    return Kind(payload[0]);
}

// After a throw, format and tables may already hold part of what was read.
void readCatalog(QByteArrayView payload, QString& format, std::vector<JetFile::Table>& tables) {
    Reader r(payload, Kind::Catalog);
    format = r.text();
    const qint64 count = r.number();
    // Every table takes more than one byte, so a count above the payload size cannot be genuine
    // and is refused before the loop.
    if (count < 0 || count > payload.size())
        unreadable();
    tables.clear();
    for (qint64 i = 0; i < count; ++i) {
        JetFile::Table t;
        t.name = r.text();
        t.rows = r.number();
        const qint64 columns = r.number();
        if (columns < 0 || columns > payload.size())
            unreadable();
        for (qint64 c = 0; c < columns; ++c) {
            JetFile::Column col;
            col.name = r.text();
            col.fileType = int(r.number());
            col.typeName = r.text();
            const quint8 type = r.byte();
            // YesNo is the last enumerator (5), so 6 is refused; a type added after it must move
            // this bound.
            if (type > quint8(JetType::YesNo))
                unreadable();
            col.target.type = JetType(type);
            col.target.length = int(r.number());
            col.money = r.byte() != 0;
            col.setAside = r.text();
            t.columns.push_back(std::move(col));
        }
        tables.push_back(std::move(t));
    }
    r.finished();
}

void readRow(QByteArrayView payload, std::vector<Value>& values) {
    Reader r(payload, Kind::Row);
    const qint64 count = r.number();
    if (count < 0 || count > payload.size())
        unreadable();
    values.clear();
    for (qint64 i = 0; i < count; ++i) {
        switch (Value::Kind(r.byte())) {
        case Value::Kind::Null:
            values.emplace_back();
            break;
        case Value::Kind::Integer:
            values.push_back(Value::integer(r.number()));
            break;
        case Value::Kind::Bool:
            values.push_back(Value::boolean(r.number() != 0));
            break;
        case Value::Kind::Real:
            values.push_back(Value::real(r.real()));
            break;
        case Value::Kind::Text:
            values.push_back(Value::text(r.text()));
            break;
        case Value::Kind::Date:
            values.push_back(Value::date(r.text()));
            break;
        default:
            unreadable();
        }
    }
    r.finished();
}

void readEnd(QByteArrayView payload) {
    Reader(payload, Kind::End).finished();
}

QString readFailure(QByteArrayView payload) {
    Reader r(payload, Kind::Failure);
    const QString message = r.text();
    r.finished();
    return message;
}

} // namespace JetWire
