// tervala-jetread: reads an old program's Jet file for the program, which runs it as a helper
// process and watches it (JetFile). `catalog FILE` writes the file's format and tables, `rows
// FILE TABLE` a table's rows, each as the frames of JetWire on standard output, then End; a file
// that cannot be read gives a Failure frame with the reason and exit code 1. The library's own
// messages go to standard error, where the program collects them.
#include "db/dberror.h"
#include "db/jetreader.h"
#include "db/jetwire.h"

#include <QCoreApplication>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void put(const QByteArray& frame) {
    std::fwrite(frame.constData(), 1, size_t(frame.size()), stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    const bool catalog = args.size() == 2 && args[0] == u"catalog";
    const bool rows = args.size() == 3 && args[0] == u"rows";
    if (!catalog && !rows) {
        std::fputs("tervala-jetread catalog FILE | tervala-jetread rows FILE TABLE\n", stderr);
        return 2;
    }
    try {
        const auto file = JetReader::open(args[1]);
        if (catalog)
            put(JetWire::catalog(file->format(), file->tables()));
        else
            file->forEachRow(args[2],
                             [](const std::vector<Value>& row) { put(JetWire::row(row)); });
        put(JetWire::end());
    } catch (const DbError& e) {
        put(JetWire::failure(e.message()));
        std::fflush(stdout);
        return 1;
    }
    std::fflush(stdout);
    return 0;
}
