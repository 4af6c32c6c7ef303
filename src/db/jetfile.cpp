/*
 * Reads an Access file through a separate process: JetFile starts a helper program for each read
 * and turns what it sends into tables and rows. JetHelperRun owns one such process, splits its
 * output into length-prefixed frames and stops it once a bound is passed. open() checks the
 * header, then runs the catalog read that fills the tables in which forEachRow() later looks names
 * up. Messages from the runs gather in the JetFile, so diagnostics() covers the catalog and the
 * rows read so far.
 */
#include "db/jetfile.h"

#include "db/dberror.h"
#include "db/jetwire.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Bounds of one read by the helper.
constexpr int StallLimitMs = 30000;                // without a byte of output
constexpr qint64 MessageBytes = 1024 * 1024;       // of the library's messages
// A 10 MiB file may yield 16 × 10 + 64 = 224 MiB; the fixed part keeps the bound from being tiny
// for a small file.
constexpr qint64 ReadAllowance = 64 * 1024 * 1024; // output beyond 16 × the file's size
constexpr int KeptLines = 40;                      // different message lines kept

QString g_helper;
int g_stallLimit = 0;

const QString Repair = u"Сожмите и восстановите базу в Access или возьмите ее архивную копию."_s;

// The helper beside the program (the windows and tervala-cli), else where the build made it.
QString helperProgram() {
    // A program set through useHelper() wins over the search below; the last resort is the bare
    // name, which QProcess looks up in PATH.
    if (!g_helper.isEmpty())
        return g_helper;
    if (QCoreApplication::instance()) {
        const QString beside =
            QDir(QCoreApplication::applicationDirPath()).filePath(u"tervala-jetread"_s);
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
#ifdef TERVALA_JETREAD_BUILT
    if (QFileInfo(QStringLiteral(TERVALA_JETREAD_BUILT)).isExecutable())
        return QStringLiteral(TERVALA_JETREAD_BUILT);
#endif
    return u"tervala-jetread"_s;
}

} // namespace

// One run of the helper: its frames one by one, under the bounds above.
class JetHelperRun {
public:
    JetHelperRun(JetFile& file, const QStringList& args, QString what)
        : m_file(file), m_what(std::move(what)) {
        // The limit comes from the file's size, so m_path must be set before a run is made. The
        // same number bounds a single frame and the whole output.
        m_limit = 16 * QFileInfo(file.m_path).size() + ReadAllowance;
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(helperProgram(), args, QIODevice::ReadOnly);
        if (!m_process.waitForStarted(30000))
            throw DbError(u"Программа чтения файлов Access (%1) не запускается: %2. Переустановите "
                          u"программу: программа чтения ставится рядом с ней."_s.arg(
                              helperProgram(), m_process.errorString()));
        m_quiet.start();
    }
    ~JetHelperRun() {
        // A run can be left early, for instance when the row callback throws; the helper must not
        // outlive it.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    JetHelperRun(const JetHelperRun&) = delete;
    JetHelperRun& operator=(const JetHelperRun&) = delete;

    // The next frame's payload (valid until the next call); throws DbError when the read fails or
    // is stopped.
    QByteArrayView next() {
        // Each frame is a 4-byte length in the machine's byte order and then that many bytes: a
        // payload of 10 bytes at m_at 0 moves m_at to 14. The process is waited for only when the
        // buffer holds no whole frame.
        for (;;) {
            if (const qsizetype left = m_buffer.size() - m_at; left >= 4) {
                quint32 length;
                std::memcpy(&length, m_buffer.constData() + m_at, 4);
                // Checked before the payload has arrived: a garbled length would otherwise keep
                // the loop gathering bytes for a frame that never completes.
                if (qint64(length) > m_limit)
                    stop(u"Файл %1 поврежден: программа чтения прислала, читая %2, запись больше "
                         u"самого файла; чтение остановлено. "_s.arg(m_file.m_path, m_what) +
                         Repair);
                if (left >= 4 + qsizetype(length)) {
                    const QByteArrayView payload(m_buffer.constData() + m_at + 4,
                                                 qsizetype(length));
                    m_at += 4 + qsizetype(length);
                    if (JetWire::kindOf(payload) == JetWire::Kind::Failure)
                        throw DbError(JetWire::readFailure(payload));
                    return payload;
                }
            }
            // Reached only when the buffer has no whole frame left, so frames sent before the
            // helper ended are still delivered; an end in the middle of one counts as a failure.
            if (m_finished)
                stop(u"Файл %1 поврежден: программа чтения файлов Access прервалась, читая %2 "
                     u"(%3). "_s.arg(m_file.m_path, m_what, exitText()) +
                     Repair);
            wait();
        }
    }

    // Waits for the helper to end after its last frame.
    void finish() {
        // Callers come here after the end frame, so the result is already complete and a helper
        // that lingers is just killed. Its exit code is not looked at.
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        takeMessages();
    }

private:
    void wait() {
        // the buffer keeps only what has not been read yet
        if (m_at > 0 && m_at * 2 >= m_buffer.size()) {
            // Dropping read bytes only when they make up at least half of the buffer keeps the
            // copying small: with 600 of 1000 read, 400 are moved. The move is why a view from
            // next() dies with the next call.
            m_buffer.remove(0, m_at);
            m_at = 0;
        }
        // The result is ignored, since a timeout and an end are told apart below; the short wait
        // lets the bounds be checked about five times a second.
        m_process.waitForReadyRead(200);
        takeMessages();
        const QByteArray chunk = m_process.readAllStandardOutput();
        if (!chunk.isEmpty()) {
            m_buffer += chunk;
            m_total += chunk.size();
            // Only frame output counts as progress; messages alone do not put off the stall limit.
            m_quiet.restart();
        }
        if (m_process.state() == QProcess::NotRunning) {
            // Output can arrive between the read above and the process's end, so the pipe is
            // emptied once more before m_finished lets next() give up.
            m_buffer += m_process.readAllStandardOutput();
            takeMessages();
            m_finished = true;
        }
        if (m_messageBytes > MessageBytes)
            stop(u"Файл %1 поврежден: читая %2, библиотека чтения файлов Access без конца выдает "
                 u"сообщения об ошибке; чтение остановлено. "_s.arg(m_file.m_path, m_what) +
                 Repair);
        if (m_total > m_limit)
            stop(u"Файл %1 поврежден: читая %2, программа чтения прислала данных больше, чем "
                 u"может быть в файле такого размера; чтение остановлено. "_s.arg(m_file.m_path,
                                                                                  m_what) +
                 Repair);
        if (!m_finished && m_quiet.elapsed() > JetFile::stallLimitMs())
            stop(u"Файл %1, вероятно, поврежден: читая %2, программа чтения за %3 с не "
                 u"продвинулась ни на строку; чтение остановлено. "_s.arg(
                     m_file.m_path, m_what, QString::number(JetFile::stallLimitMs() / 1000)) +
                 Repair);
    }

    // The library's messages: each different line once, counted; the rest only counted.
    void takeMessages() {
        const QByteArray text = m_process.readAllStandardError();
        m_messageBytes += text.size();
        m_partial += text;
        qsizetype start = 0;
        for (qsizetype nl; (nl = m_partial.indexOf('\n', start)) >= 0; start = nl + 1)
            keep(QString::fromUtf8(m_partial.constData() + start, nl - start).trimmed());
        m_partial.remove(0, start);
        if (m_partial.size() > 4096) { // a line without end
            keep(QString::fromUtf8(m_partial.left(200)).trimmed());
            m_partial.clear();
        }
    }
    void keep(const QString& line) {
        if (line.isEmpty())
            return;
        // m_lines and m_counts run in parallel and grow together. The list stops at 40 lines, so
        // the linear search stays cheap; a 41st different line is dropped here, though its bytes
        // were added to m_messageBytes.
        const qsizetype i = m_file.m_lines.indexOf(line);
        if (i >= 0) {
            ++m_file.m_counts[size_t(i)];
        } else if (m_file.m_lines.size() < KeptLines) {
            m_file.m_lines << line;
            m_file.m_counts.push_back(1);
        }
    }

    QString exitText() const {
        if (m_process.exitStatus() == QProcess::CrashExit)
            return u"аварийно"_s;
        return u"код %1"_s.arg(m_process.exitCode());
    }

    [[noreturn]] void stop(const QString& why) {
        m_process.kill();
        m_process.waitForFinished(5000);
        takeMessages();
        throw DbError(why);
    }

    JetFile& m_file;
    QString m_what;
    QProcess m_process;
    QByteArray m_buffer, m_partial;
    qsizetype m_at = 0;
    qint64 m_total = 0, m_messageBytes = 0, m_limit = 0;
    QElapsedTimer m_quiet;
    bool m_finished = false;
};

namespace {

// The first page names the engine.
QByteArray firstBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(32);
}

} // namespace

bool JetFile::looksLikeJet(const QString& path) {
    const QByteArray head = firstBytes(path);
    // Four fixed bytes and then the 15 characters of the name, hence at least 19 bytes; a file
    // that cannot be opened gives an empty array and fails here too.
    if (head.size() < 19 || head[0] != 0 || head[1] != 1 || head[2] != 0 || head[3] != 0)
        return false;
    const QByteArray name = head.mid(4, 15);
    return name == "Standard Jet DB" || name == "Standard ACE DB";
}

std::unique_ptr<JetFile> JetFile::open(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw DbError(u"Файл %1 не найден."_s.arg(path));
    if (!looksLikeJet(path))
        throw DbError(
            u"Файл %1 — не база данных Access (Jet, .mdb): у нее нет заголовка такой "
            u"базы. Укажите файл Data.mdb, с которым работала прежняя программа."_s.arg(path));
    std::unique_ptr<JetFile> file(new JetFile);
    file->m_path = path;
    JetHelperRun run(*file, {u"catalog"_s, info.absoluteFilePath()}, u"список таблиц"_s);
    JetWire::readCatalog(run.next(), file->m_format, file->m_tables);
    JetWire::readEnd(run.next());
    run.finish();
    return file;
}

JetFile::~JetFile() = default;

int JetFile::Table::valueIndex(const QString& column) const {
    // Counts only copied columns: with A, a picture column set aside and B, B is at 1, not 2.
    int index = 0;
    for (const Column& c : columns) {
        if (!c.copied())
            continue;
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return index;
        ++index;
    }
    return -1;
}

const JetFile::Table* JetFile::table(const QString& name) const {
    for (const Table& t : m_tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

void JetFile::forEachRow(const QString& name,
                         const std::function<void(const std::vector<Value>&)>& row) {
    const Table* described = table(name);
    if (!described)
        throw DbError(u"Таблицу %1 не удалось прочитать из файла."_s.arg(name));
    JetHelperRun run(*this, {u"rows"_s, QFileInfo(m_path).absoluteFilePath(), described->name},
                     u"таблицу «%1»"_s.arg(described->name));
    std::vector<Value> values;
    for (;;) {
        const QByteArrayView frame = run.next();
        if (JetWire::kindOf(frame) == JetWire::Kind::End)
            break;
        JetWire::readRow(frame, values);
        row(values);
    }
    run.finish();
}

QStringList JetFile::diagnostics() const {
    QStringList out;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        out << (m_counts[size_t(i)] > 1
                    ? u"%1 (×%2)"_s.arg(m_lines[i], QString::number(m_counts[size_t(i)]))
                    : m_lines[i]);
    return out;
}

int JetFile::stallLimitMs() {
    return g_stallLimit > 0 ? g_stallLimit : StallLimitMs;
}

// Both settings are shared by the whole process. The program is looked up when a run starts, the
// limit on each wait, so a new limit reaches a run already going.
void JetFile::useHelper(const QString& program, int stallLimitMs) {
    g_helper = program;
    g_stallLimit = stallLimitMs;
}
