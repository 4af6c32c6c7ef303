/*
 * Reads and writes the Cp1251 settings file, whose lines are known by position alone, and derives
 * the office's folder from the database target. A missing file is an ordinary result for the
 * reader, while failures to open, write or commit leave as ConfigError with the absolute path.
 */
#include "context/config.h"

#include "common/cp1251.h"
#include "db/connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

std::optional<ConfigIni> ConfigIni::read(const QString& path) {
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ConfigError{QStringLiteral("Не удалось прочитать файл %1: %2")
                              .arg(QFileInfo(path).absoluteFilePath(), f.errorString())};
    const QString text = Cp1251::decode(f.readAll());
    QStringList lines = text.split(u'\n');
    // Files with LF or CR LF endings must read alike: benefitsLine is compared with exactly "1",
    // so a CR left on it would turn benefits off.
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    ConfigIni c;
    c.databasePath = lines.value(0);
    c.title = lines.value(1);
    c.benefitsLine = lines.value(2);
    return c;
}

void ConfigIni::write(const QString& path, const QStringList& lines) {
    // written beside under another name and renamed: a reader never finds half a file
    QSaveFile f(path);
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += Cp1251::encode(l) + "\r\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw ConfigError{QStringLiteral("Не удалось записать файл %1: %2")
                              .arg(QFileInfo(path).absoluteFilePath(), f.errorString())};
}

QString officeFolder(const QString& databaseTarget) {
    if (Connection::isServer(databaseTarget))
        return QDir::currentPath();
    return QFileInfo(databaseTarget).absolutePath();
}
