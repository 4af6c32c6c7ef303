#include "admin/databasefile.h"

#include "admin/archive.h"
#include "admin/copydb.h"
#include "admin/users.h"
#include "context/startup.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqlitefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace DatabaseFile {

namespace {

// The tables every office database holds (the per-service ones are made at start-up).
const char* const ProgramTables[] = {"Client",  "Lgoty",        "Dokum", "Zhurnal",   "Uslugi",
                                     "Service", "Naimenovanie", "Users", "Rekvizity", "VidOpl",
                                     "LgtSpr",  "Region",       "Gorod", "Rajon",     "NasPunkt",
                                     "Street",  "Uchastok"};

// Errors of the rest of a start-up (the per-service tables) are collected, not shown.
class Collecting : public Prompter {
public:
    bool ask(const QString&, const QString&) override { return true; }
    void notify(const QString&) override {}
    void error(const QString& text) override { errors << text; }
    QStringList errors;
};

} // namespace

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

namespace {

// A file to be read from outside, as the checks and the copy read it: a file that keeps a
// write-ahead log is read from a copy of its own (with its log) in `folder`, so the source stays
// exactly as it was; any other is read where it is.
class ReadCopy {
public:
    ReadCopy(const QString& source, const QString& folder) : m_path(source) {
        if (!SqliteFile::keepsLog(source))
            return;
        const QString copy = QDir(folder).filePath(
            u".import-source-%1.tmp"_s.arg(QCoreApplication::applicationPid()));
        discard(copy);
        if (!QFile::copy(source, copy) || (QFileInfo::exists(source + u"-wal"_s) &&
                                           !QFile::copy(source + u"-wal"_s, copy + u"-wal"_s))) {
            discard(copy);
            m_problem =
                u"Файл %1 ведет журнал изменений в режиме WAL, и снять с него копию для "
                u"чтения в папку %2 не удалось: проверьте место на диске."_s.arg(source, folder);
            return;
        }
        m_path = m_copy = copy;
    }
    ~ReadCopy() {
        if (!m_copy.isEmpty())
            discard(m_copy);
    }
    ReadCopy(const ReadCopy&) = delete;
    ReadCopy& operator=(const ReadCopy&) = delete;
    const QString& path() const { return m_path; }
    const QString& problem() const { return m_problem; }

private:
    static void discard(const QString& copy) {
        for (const QString& suffix : {QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s})
            QFile::remove(copy + suffix);
    }
    QString m_path, m_copy, m_problem;
};

// The checks of `problem`, on the file at `read`, named as `path` in what they say.
QString problemOf(const QString& path, const QString& read, Use use) {
    const QFileInfo f(path);
    if (path.trimmed().isEmpty())
        return u"Файл базы данных не выбран."_s;
    if (!f.exists())
        return u"Файла %1 нет."_s.arg(path);
    if (!f.isFile())
        return u"%1 — не файл."_s.arg(path);
    if (f.size() == 0)
        return u"Файл %1 пуст: это не база данных программы."_s.arg(path);
    // read from the header first: opening such a file in place leaves files beside it
    if (use == Use::Open && SqliteFile::keepsLog(path))
        return u"Файл %1 ведет журнал изменений в режиме WAL, а рабочие места программы — "
               u"в обычном: откройте свою базу и загрузите этот файл в нее (Сервис → "
               u"Загрузить базу)."_s.arg(path);
    const SqliteFile::Inspection r = SqliteFile::inspect(read, use == Use::Load);
    if (!r.problem.isEmpty())
        return u"Файл %1 не подходит: %2."_s.arg(path, r.problem);
    // a loaded file is copied the program's way; one opened in place must already be so
    if (use == Use::Open && r.encoding != u"UTF-8")
        return u"Файл %1 хранит тексты в кодировке %2, а программа — в UTF-8: откройте свою "
               u"базу и загрузите этот файл в нее (Сервис → Загрузить базу)."_s.arg(path,
                                                                                    r.encoding);
    QStringList missing;
    for (const char* t : ProgramTables)
        if (!r.tables.contains(QLatin1StringView(t), Qt::CaseInsensitive))
            missing << Schema::tableInWords(QLatin1StringView(t));
    if (!missing.isEmpty())
        return u"Файл %1 — не база данных программы: в нем нет таблиц %2."_s.arg(
            path, missing.join(u", "_s));
    try {
        const auto db = Connection::openSqlite(read, Connection::OpenMode::ReadOnly);
        if (const QString p = dataOnlyProblem(*db); !p.isEmpty())
            return u"Файл %1 не подходит. %2"_s.arg(path, p);
    } catch (const DbError& e) {
        return u"Файл %1 не подходит: %2"_s.arg(path, e.message());
    }
    return {};
}

} // namespace

QString problem(const QString& path, Use use) {
    if (use == Use::Open || !QFileInfo(path).isFile())
        return problemOf(path, path, use);
    QTemporaryDir folder;
    const ReadCopy read(path, folder.path());
    if (!read.problem().isEmpty())
        return read.problem();
    return problemOf(path, read.path(), use);
}

QString exportName(const QString& folder, QDate day) {
    return QDir(folder).filePath(u"Vygr"_s + day.toString(u"yyyy_MM_dd"_s) + u".mdb"_s);
}

Result exportTo(AppContext& app, const QString& folder, QDate day) {
    Result r;
    if (!app.connected()) {
        r.problem = u"База данных не открыта."_s;
        return r;
    }
    if (!Users::mayAdminister(app)) {
        r.problem = u"Выгружать базу может только администратор: в копии вся база, учетные "
                    u"записи пользователей тоже."_s;
        return r;
    }
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
        r.problem = u"Папки %1 нет: выберите папку для выгрузки."_s.arg(folder);
        return r;
    }
    r.path = exportName(folder, day);
    if (Connection::isServer(app.state.DatabasePath)) {
        // a server's database is copied by pg_dump (pg_restore loads it into a server)
        r.path.replace(QRegularExpression(u"\\.mdb$"_s), u".dump"_s);
        r.problem = dumpServerDatabase(app.state.DatabasePath, r.path);
        if (r.ok()) {
            try {
                app.journal().HistZap({}, u"Выгружена база в "_s + r.path, 0, 0);
            } catch (const DbError&) {
                // the copy is made; a journal that cannot be written does not undo it
            }
        }
        return r;
    }
    if (sameFile(r.path, app.state.DatabasePath)) {
        r.problem =
            u"Выгрузка попала бы на саму базу данных %1: выберите другую папку."_s.arg(r.path);
        return r;
    }
    const QString part = r.path + u".part"_s;
    QFile::remove(part); // what a broken earlier run left
    try {
        SqliteFile::copyTo(app.db(), part);
    } catch (const DbError& e) {
        QFile::remove(part);
        r.problem = e.message();
        return r;
    }
    // the rename replaces an earlier copy of the day in one step
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(r.path).constData()) !=
        0) {
        QFile::remove(part);
        r.problem = u"Не удалось записать файл %1: %2."_s.arg(
            r.path, QString::fromLocal8Bit(std::strerror(errno)));
        return r;
    }
    try {
        app.journal().HistZap({}, u"Выгружена база в "_s + r.path, 0, 0);
    } catch (const DbError& e) {
        qWarning("%s", qPrintable(e.message()));
        // the copy is made; a journal that cannot be written does not undo it
    }
    return r;
}

Result importFrom(AppContext& app, const QString& source, QDate day) {
    Result r;
    if (!app.connected()) {
        r.problem = u"База данных не открыта."_s;
        return r;
    }
    if (!Users::mayAdminister(app)) {
        r.problem = u"Загружать базу может только администратор."_s;
        return r;
    }
    if (Connection::isServer(app.state.DatabasePath)) {
        r.problem = u"База на сервере загружается из копии средствами сервера (pg_restore) или "
                    u"командой tervala-cli copy-db; текущая база не изменена."_s;
        return r;
    }
    if (sameFile(source, app.state.DatabasePath)) {
        r.problem = u"Выбран файл самой текущей базы: выберите другой файл для загрузки."_s;
        return r;
    }
    const QDir office = QFileInfo(app.state.DatabasePath).absoluteDir();
    const ReadCopy read(source, office.path());
    if (const QString p =
            read.problem().isEmpty() ? problemOf(source, read.path(), Use::Load) : read.problem();
        !p.isEmpty()) {
        r.problem = p + u" Текущая база не изменена."_s;
        return r;
    }
    // the file's data alone, copied the program's way (its tables, types, text encoding and
    // journal) beside the office: the office takes that copy, never the file itself
    const QString copy =
        office.filePath(u".import-%1.tmp"_s.arg(QCoreApplication::applicationPid()));
    const auto discard = [&] {
        QFile::remove(copy);
        QFile::remove(copy + u"-journal"_s);
    };
    discard();
    try {
        const auto from = Connection::openSqlite(read.path(), Connection::OpenMode::ReadOnly);
        const auto to = Connection::openSqlite(copy, Connection::OpenMode::Create);
        const CopyReport copied = copyDatabase(*from, *to);
        if (!copied.agrees()) {
            discard();
            r.problem =
                u"Копия данных файла %1 не совпала с ним; текущая база не изменена."_s.arg(source);
            return r;
        }
    } catch (const DbError& e) {
        discard();
        r.problem = e.message() + u" Текущая база не изменена."_s;
        return r;
    }
    const ArchiveResult archive = archiveDatabase(app, day);
    if (!archive.ok()) {
        discard();
        r.problem = u"%1 (%2). Без архива база не загружается; текущая база не изменена."_s.arg(
            ArchiveText::Failed, archive.problem);
        return r;
    }
    r.path = archive.path;
    try {
        SqliteFile::replaceContent(app.db(), copy);
    } catch (const DbError& e) {
        discard();
        r.problem = e.message() + u" Текущая база не изменена."_s;
        return r;
    }
    discard();
    Collecting collected;
    try {
        loadProgramState(app);
        Users::protectPasswords(app.db()); // an older file brings clear-text passwords
        Sozdanie(app, collected);
        app.journal().HistZap({},
                              u"Загружена база из %1; прежняя база в архиве %2"_s.arg(
                                  QFileInfo(source).absoluteFilePath(), archive.path),
                              0, 0);
    } catch (const DbError& e) {
        collected.errors << e.message();
    }
    if (!collected.errors.isEmpty())
        r.problem =
            u"База загружена, но прочитать ее не удалось: %1"_s.arg(collected.errors.join(u"\n"_s));
    return r;
}

} // namespace DatabaseFile
