#include "cli/clicommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstring>
#include <unistd.h>

// The command, skipping "--db PATH" and "--user NAME" before it.
static const char* commandOf(int argc, char* argv[]) {
    int i = 1;
    while (i < argc && (std::strcmp(argv[i], "--db") == 0 || std::strcmp(argv[i], "--user") == 0))
        i += 2;
    return i < argc ? argv[i] : "";
}

int main(int argc, char* argv[]) {
    // the receipts are drawn with fonts: that needs the GUI's font database, but no screen
    if (std::strcmp(commandOf(argc, argv), "receipts") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // the offscreen platform asks for a runtime folder; without a desktop session there is
        // none, and Qt would warn on every run
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/tervala-runtime-" +
                                   QByteArray::number(uint(getuid()));
            QDir().mkpath(QString::fromLocal8Bit(dir));
            QFile::setPermissions(QString::fromLocal8Bit(dir),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", dir);
        }
        QGuiApplication app(argc, argv);
        return runCli(QCoreApplication::arguments().mid(1));
    }
    QCoreApplication app(argc, argv);
    return runCli(QCoreApplication::arguments().mid(1));
}
