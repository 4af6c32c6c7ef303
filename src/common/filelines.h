#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

// A line of a file from outside is at most so long: a longer one is refused without being held
// whole.
inline constexpr qint64 MaxLineBytes = 64 * 1024;

// "Строка N, поле «F»: what. Ничего не записано." — how a refused file names its fault.
QString lineProblem(int line, const QString& field, const QString& what);

// The lines of a file that are not empty, read one at a time (no more than a line is held):
// their numbers (from 1) and TAB-separated fields. A line too long, a NUL or bytes that UTF-8
// does not hold stop the reading with problem() naming the line: nothing of such a file is
// taken, rather than names stored garbled or cut short.
class FileLines {
public:
    explicit FileLines(QIODevice& in) : m_in(in) {}
    // The next line that is not empty; false at the end, or at a line refused (problem()).
    bool next(int& number, QStringList& fields);
    const QString& problem() const { return m_problem; }

private:
    QIODevice& m_in;
    int m_number = 0;
    QString m_problem;
};
