#pragma once

#include "db/jetfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

// What the Jet reading helper writes to its standard output and JetFile reads: frames of a
// 4-byte length (little-endian) and a payload whose first byte says what it is. A run writes the
// catalog or a table's rows, then End; or Failure with the reason in Russian.
namespace JetWire {

enum class Kind : char { Catalog = 'C', Row = 'R', End = 'E', Failure = 'X' };

QByteArray catalog(const QString& format, const std::vector<JetFile::Table>& tables);
QByteArray row(const std::vector<Value>& values);
QByteArray end();
QByteArray failure(const QString& message);

// A payload read back (without its length). Each reader throws DbError on a payload of another
// kind or that is not what the helper writes.
Kind kindOf(QByteArrayView payload);
void readCatalog(QByteArrayView payload, QString& format, std::vector<JetFile::Table>& tables);
void readRow(QByteArrayView payload, std::vector<Value>& values);
void readEnd(QByteArrayView payload);
QString readFailure(QByteArrayView payload);

} // namespace JetWire
