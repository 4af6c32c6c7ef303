/*
 * Reads tab-separated text line by line and stops at the first line it refuses. Each next() moves
 * the device on; after false, an empty problem() means the end of the file, any other a refusal.
 */
#include "common/filelines.h"

#include <QIODevice>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

QString lineProblem(int line, const QString& field, const QString& what) {
    return u"Строка %1, поле «%2»: %3. Ничего не записано."_s.arg(QString::number(line), field,
                                                                  what);
}

bool FileLines::next(int& number, QStringList& fields) {
    while (!m_in.atEnd()) {
        // One byte over the limit leaves room for the line feed, so a piece without one, with more
        // to read, is a line cut short.
        QByteArray raw = m_in.readLine(MaxLineBytes + 1);
        ++m_number;
        if (!raw.endsWith('\n') && !m_in.atEnd()) {
            m_problem =
                lineProblem(m_number, u"строка"_s,
                            u"длиннее %1 КБ — это не строка документа"_s.arg(MaxLineBytes / 1024));
            return false;
        }
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.contains('\0')) {
            m_problem = lineProblem(m_number, u"строка"_s,
                                    u"в ней нулевой байт — это не текстовый файл"_s);
            return false;
        }
        // A fresh stateless decoder makes a sequence broken off at the line's end an error instead
        // of carrying it into the next line.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = utf8(raw);
        if (utf8.hasError()) {
            m_problem = lineProblem(m_number, u"строка"_s,
                                    u"она не в кодировке UTF-8 (файл сохранен, видимо, в "
                                    u"Windows-1251 или CP866). Сохраните файл в UTF-8"_s);
            return false;
        }
        // Blank lines are skipped but still counted, so the numbers match the file's own lines.
        if (line.trimmed().isEmpty())
            continue;
        number = m_number;
        fields = line.split(u'\t');
        return true;
    }
    return false;
}
