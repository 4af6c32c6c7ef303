/*
 * Builds small bank registry files, loads them through Registry and checks the tables, reports and
 * error texts that result. registryText() makes the text, an encoder turns it into bytes, write()
 * puts them on disk, and importFile() reads them with the format from sber(). The starting debts
 * come from init(), which Qt Test runs before each test and each data row, so no case sees
 * another's payments. The expected shares follow from those debts: change an amount in init() and
 * figures in several tests change too. Refusals are proved by comparing content() before and
 * after.
 */
#include "admin/settings.h"
#include "common/cp1251.h"
#include "db/dberror.h"
#include "db/statementtemplate.h"
#include "db/transaction.h"
#include "documents/documentjournal.h"
#include "documents/payment.h"
#include "documents/registry.h"
#include "testsupport.h"

#include <QFile>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

// Bank payment registries on the small office (period 03.2024; accounts 101, 102, 103, 104):
// the split of a payment, a good file, the refusals that leave the database as it was, and an
// unknown account set aside and assigned later.
class TestRegistry : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void goodFile();
    void refusedFilesChangeNothing_data();
    void refusedFilesChangeNothing();
    void neverTwice();
    void unknownAccountWaitsForItsSubscriber();
    void manyPayersAreSplitAsFew();
    void paymentsAreRecordedByTheBanksMethod_data();
    void paymentsAreRecordedByTheBanksMethod();

private:
    // Holds pointers and owns nothing, so the characters must live until registryText() has copied
    // them. String literals do; manyPayersAreSplitAsFew() keeps its generated texts in a separate
    // vector for this reason.
    struct Line {
        const char* account;
        const char* amount;
        const char* operation;
    };
    // A registry in the shipped layout; the control line's count and amount as given (by
    // default the file's own).
    static QString registryText(const std::vector<Line>& lines, int count = -1,
                                const QString& amount = {}) {
        QStringList out;
        qint64 total = 0;
        for (const Line& l : lines) {
            // The three-argument arg() fills its places in one pass, so text put in for one place
            // is not searched for the next. The amount stands twice, as paid and as transferred,
            // followed by a zero commission.
            out << u"15-03-2024;10-15-00;8630;0101;7;%1;%2;Иванов Иван;Невель, ул. Ленина, 5;0324;"
                   u"%3;%3;0,00"_s.arg(QString::fromUtf8(l.operation), QString::fromUtf8(l.account),
                                       QString::fromUtf8(l.amount));
            // Money counts in hundredths of a kopeck, hence the division: "196,50" is 1965000
            // units, or 19650 kopecks.
            total += Money::parse(QString::fromUtf8(l.amount))->units() / 100;
        }
        // A given amount goes into the control line as it is, which lets a test claim 206,49 for
        // lines worth 206,50.
        const QString sum = amount.isEmpty() ? Money::kopecksText(total) : amount;
        // A negative count stands for the number of lines, so that 0 can still be asked for
        // explicitly. 321 and 16-03-2024 are the payment order's number and date, which goodFile()
        // expects back in the report and in the document.
        out << u"=%1;%2;%2;0,00;321;16-03-2024"_s.arg(count < 0 ? int(lines.size()) : count)
                   .arg(sum);
        return out.join(u"\r\n"_s) + u"\r\n"_s;
    }
    // Returns the full path because importFile() opens the file itself. The QFile is destroyed on
    // return, which flushes and closes it before the import reads it. A file of the same name is
    // overwritten, as when neverTwice() writes r1.txt again.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_db->dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Returns a copy of the format, so a test can change its method or encoding without affecting
    // other tests.
    Registry::Format sber() { return Registry::findFormat(u"sber"_s, m_db->dir.path()); }
    // Every row of every table, so a refusal can be shown to have changed nothing.
    QStringList content() {
        QStringList all;
        for (const QString& table : m_db->db().tableNames()) {
            QStringList rows = m_db->rows(u"select * from [%1]"_s.arg(table));
            // The select gives no order, so the rows are sorted; otherwise the same contents could
            // compare as different.
            rows.sort();
            all << table + u": "_s + rows.join(u"; "_s);
        }
        return all;
    }
    // Exists only between init() and cleanup(). The _data() functions run outside that pair and
    // must not touch it.
    std::unique_ptr<TempDatabase> m_db;

private slots:
    // Qt Test finds this slot by its name; renamed, it would leave m_db null in the tests. CLIENT
    // holds the internal id, not the account: 1 is account 101 and 3 is account 103. Nachisl1 is
    // service 1, water, and Nachisl2 is service 2, sewerage.
    void init() {
        m_db = std::make_unique<TempDatabase>();
        m_db->addSmallOffice();
        m_db->app.CurrentUserId = 1;
        // March: water 136,5 and sewerage 60 charged to 101, water 10 to 103
        m_db->db().execute(u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, "
                           u"USR) values (1, 1, 1, \"03.2024\", \"136,5\", 0, \"136,5\", 1)"_s);
        m_db->db().execute(u"insert into Nachisl2 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, "
                           u"USR) values (1, 1, 1, \"03.2024\", \"60\", 0, \"60\", 1)"_s);
        m_db->db().execute(u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, "
                           u"USR) values (2, 1, 3, \"03.2024\", \"10\", 0, \"10\", 1)"_s);
    }
    void cleanup() { m_db.reset(); }
};

// All values are kopecks. Each positive due gets amount × due ÷ the sum of positive dues, rounded
// down, and the kopecks lost to rounding go to the largest due, the first one if several are
// equal. The shares therefore add up to the payment exactly.
void TestRegistry::split_data() {
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QList<qint64>>("dues"); // services 1, 2, 3…
    QTest::addColumn<QList<qint64>>("shares");
    QTest::newRow("in proportion")
        << qint64(10000) << QList<qint64>{3000, 1000} << QList<qint64>{7500, 2500};
    QTest::newRow("remainder to the largest")
        << qint64(100) << QList<qint64>{1, 1, 1} << QList<qint64>{34, 33, 33};
    // 1000 over 600 gives 166, 333 and 500, which is 999; the missing kopeck goes to the due of
    // 300, making 501.
    QTest::newRow("remainder to the largest, not the first")
        << qint64(1000) << QList<qint64>{100, 200, 300} << QList<qint64>{166, 333, 501};
    // With no positive due there is nothing to divide by, so the whole payment lands on the first
    // service instead of being lost.
    QTest::newRow("nothing due: all to the first")
        << qint64(5000) << QList<qint64>{0, -200, 0} << QList<qint64>{5000, 0, 0};
    // The overpaid 500 counts as zero and does not reduce the total: the divisor is 4000, not
    // 3500.
    QTest::newRow("an overpaid service takes nothing")
        << qint64(1000) << QList<qint64>{-500, 2000, 2000} << QList<qint64>{0, 500, 500};
    QTest::newRow("more than is due")
        << qint64(30000) << QList<qint64>{1000, 2000} << QList<qint64>{10000, 20000};
    // Both shares round down to 0, so the whole payment is remainder and goes to the larger due of
    // 700.
    QTest::newRow("one kopeck") << qint64(1) << QList<qint64>{500, 700} << QList<qint64>{0, 1};
    // The product of amount and due is about 10^21, beyond a 64-bit integer, so the calculation
    // needs a wider intermediate or another order of steps. Rounding down gives 999999998999 and
    // 999, and the last kopeck goes to the first.
    QTest::newRow("large amounts")
        << qint64(999999999999) << QList<qint64>{999999999, 1} << QList<qint64>{999999999000, 999};
}

void TestRegistry::split() {
    QFETCH(qint64, amount);
    QFETCH(QList<qint64>, dues);
    QFETCH(QList<qint64>, shares);
    std::vector<Registry::Due> d;
    for (int i = 0; i < dues.size(); ++i)
        d.push_back({i + 1, dues[i]});
    // Services without a share are left out of the result rather than returned as zero, so the
    // list starts with zeros and is filled by service number, which counts from 1.
    QList<qint64> got(dues.size(), 0);
    qint64 sum = 0;
    for (const Registry::Share& s : Registry::splitPayment(amount, d)) {
        QVERIFY(s.kopecks > 0);
        got[s.service - 1] = s.kopecks;
        sum += s.kopecks;
    }
    QCOMPARE(got, shares);
    QCOMPARE(sum, amount);
}

void TestRegistry::goodFile() {
    const QString path =
        write(u"r1.txt"_s,
              Cp1251::encode(registryText({{"101", "196,50", "9001"}, {"103", "10", "9002"}})));
    const Registry::Report r = Registry::importFile(m_db->app, path, sber());
    QCOMPARE(r.lines, 2);
    QCOMPARE(r.amount, qint64(20650));
    QCOMPARE(r.imported, 2);
    QCOMPARE(r.importedAmount, qint64(20650));
    QVERIFY(r.unidentified.empty());
    QCOMPARE(r.orderNumber, u"321"_s);
    QCOMPARE(r.orderDate, QDate(2024, 3, 16));
    const QString doc = QString::number(r.documentId);
    // The document takes its date from the control line, 16.03.2024, and not from the payment
    // lines, which say 15-03-2024.
    QCOMPARE(m_db->rows(u"select TIPDOK, DATADOK, SUMMA, OSNOV from Dokum where IDDOK="_s + doc),
             QStringList{u"3|16.03.2024|206,5|Реестр r1.txt, п/п № 321 от 16.03.2024"_s});
    // 101 owes 136,5 for water and 60 for sewerage: its 196,50 is split so; 103 owes only water
    QCOMPARE(m_db->rows(u"select CLIENT, OPLATA, KVITANS from Oplata1 where DOK=%1 order by "
                        u"CLIENT"_s.arg(doc)),
             (QStringList{u"1|136,5|9001"_s, u"3|10|9002"_s}));
    QCOMPARE(m_db->rows(u"select CLIENT, OPLATA from Oplata2 where DOK="_s + doc),
             QStringList{u"1|60"_s});
    QCOMPARE(m_db->scalar(u"select count(*) from ReestrOp where CLIENT Is Not Null"_s), u"2"_s);
    // every line names the month the bank's line gives (0324), which it pays first
    QCOMPARE(m_db->rows(u"select O.CLIENT, M.MES from Oplata1 O INNER JOIN OplataMes1 M ON M.IDO "
                        u"= O.IDO where O.DOK=%1 order by O.CLIENT"_s.arg(doc)),
             (QStringList{u"1|03.2024"_s, u"3|03.2024"_s}));
    QCOMPARE(m_db->scalar(u"select MES from OplataMes2 where DOK="_s + doc), u"03.2024"_s);
    QStringList named;
    // The first three texts are months, in the bank's four-digit form or with a dot and a full
    // year. The other five name none: month 13, month 0 in both forms, an empty text and a word.
    // They give an empty result, not an error.
    for (const char* text : {"0324", "1226", "03.2024", "1324", "0000", "00.0000", "", "март"}) {
        const auto p = Registry::namedMonth(QString::fromUtf8(text));
        named << (p ? p->toText() : u"-"_s);
    }
    QCOMPARE(named, (QStringList{u"03.2024"_s, u"12.2026"_s, u"03.2024"_s, u"-"_s, u"-"_s, u"-"_s,
                                 u"-"_s, u"-"_s}));

    ReportTable t;
    Registry::fillReport(t, r);
    // ReportTable addresses a cell by column first, then row: this is column 1, row 3.
    QCOMPARE(t.text(1, 3), u"платежей 2 на сумму 206,50, перечислено 206,50, комиссия 0,00"_s);
    const QByteArray json = Registry::reportJson(r);
    QVERIFY(json.contains("\"amount_kopecks\": 20650"));
    // the document deleted, the months its lines named go with it
    QVERIFY(deleteDocument(m_db->app, r.documentId));
    QCOMPARE(m_db->scalar(u"select count(*) from OplataMes1"_s), u"0"_s);
}

// A registry's payments are the bank's takings, not the cash desk's: they are recorded by the
// format's own method, else by the one the office chose in the settings, else by the method of a
// bank. A method the office does not offer cannot be chosen.
void TestRegistry::paymentsAreRecordedByTheBanksMethod_data() {
    QTest::addColumn<QString>("chosen");   // the requisite; empty: not set
    QTest::addColumn<int>("formatMethod"); // 0: the format names none
    QTest::addColumn<QString>("recorded"); // SPOSOB
    QTest::newRow("a new office: through the bank") << QString() << 0 << u"4"_s;
    QTest::newRow("chosen by name, any case") << u"в кассу"_s << 0 << u"2"_s;
    QTest::newRow("chosen by number") << u"3"_s << 0 << u"3"_s;
    // The setting says 2 and the format says 3; the format wins.
    QTest::newRow("the format's own first") << u"В кассу"_s << 3 << u"3"_s;
}

void TestRegistry::paymentsAreRecordedByTheBanksMethod() {
    QFETCH(QString, chosen);
    QFETCH(int, formatMethod);
    QFETCH(QString, recorded);
    // An empty value means the requisite is left unset, which is the case of a new office. It is
    // not the same as storing an empty text.
    if (!chosen.isEmpty())
        Settings::setRequisite(m_db->app, RegistryMethodRequisite, chosen);
    Registry::Format format = sber();
    format.method = formatMethod;
    const QString path =
        write(u"r1.txt"_s, Cp1251::encode(registryText({{"101", "196,50", "9001"}})));
    const Registry::Report r = Registry::importFile(m_db->app, path, format);
    // Account 101 owes for both services, so its payment is written to both tables. The union
    // drops duplicates, so a single row proves that both carry the same method.
    QCOMPARE(m_db->rows(u"select distinct SPOSOB from Oplata1 where DOK=%1 union select distinct "
                        u"SPOSOB from Oplata2 where DOK=%1"_s.arg(r.documentId)),
             QStringList{recorded});

    // QFAIL is reached only if the setting was accepted. The message must list the methods on
    // offer, and their places in that list match the numbers used in the rows: the second is "В
    // кассу", the fourth "Через банк".
    try {
        Settings::setRequisite(m_db->app, RegistryMethodRequisite, u"Картой"_s);
        QFAIL("a method nobody offers was kept");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(u"Наличными, В кассу, через почту, Через банк"_s),
                 qPrintable(e.message()));
    }
}

void TestRegistry::refusedFilesChangeNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");
    const std::vector<Line> two = {{"101", "196,50", "9001"}, {"103", "10", "9002"}};
    QTest::newRow("count off by one")
        << Cp1251::encode(registryText(two, 3)) << u"строка 3: в итоговой строке платежей 3"_s;
    QTest::newRow("amount off by one kopeck")
        << Cp1251::encode(registryText(two, -1, u"206,49"_s))
        << u"строка 3: итог «сумма» 206,49, а по строкам файла 206,50"_s;
    QString noControl = registryText(two);
    // The payment lines contain no equals sign, so cutting at the first one removes exactly the
    // control line.
    noControl = noControl.left(noControl.indexOf(u'='));
    QTest::newRow("no control line") << Cp1251::encode(noControl) << u"нет итоговой строки"_s;
    QTest::newRow("control line twice") << Cp1251::encode(registryText(two) + registryText({}, 0))
                                        << u"строка 4: вторая итоговая строка"_s;
    QTest::newRow("malformed amount")
        << Cp1251::encode(registryText({{"101", "19x", "9001"}}, 1, u"0"_s))
        << u"строка 1: сумма «19x» — не сумма"_s;
    // The accounts differ and the operation number is the same, so it is the number alone that
    // marks the repeat.
    QTest::newRow("same operation twice in the file")
        << Cp1251::encode(registryText({{"101", "1", "9001"}, {"103", "1", "9001"}}))
        << u"строка 2: операция 9001 повторяется в файле"_s;
    // Empty bytes are a signal to the test function, which builds this case itself because it also
    // needs a changed format, and the columns cannot carry one.
    QTest::newRow("a Windows-1251 file read with a UTF-8 format") << QByteArray() << QString();
    // any byte is a Windows-1251 character: a file of another encoding shows in its letters
    QTest::newRow("a UTF-8 file read as Windows-1251")
        << registryText(two).toUtf8()
        << u"строка 1: текст записан не в кодировке windows-1251, а, видимо, в UTF-8"_s;
    QTest::newRow("a CP866 file read as Windows-1251")
        << QByteArray(QStringEncoder("IBM866").encode(registryText(two)))
        << u"строка 1: текст записан не в кодировке windows-1251, а, видимо, в CP866"_s;
    // replace() changes the first name and the start of the surname, on both lines; the error
    // names the first line where the byte occurs.
    QTest::newRow("a NUL in a name")
        << Cp1251::encode(registryText(two))
               .replace(Cp1251::encode(u"Иван"_s),
                        QByteArray(Cp1251::encode(u"И"_s) + QByteArray(1, '\0') +
                                   Cp1251::encode(u"ан"_s)))
        << u"строка 1: нулевой байт"_s;
    // a file with a line of 100 KB (or none at all) is refused without being read whole
    QTest::newRow("an over-long line")
        << Cp1251::encode(registryText(two)).insert(0, QByteArray(100 * 1024, 'x') + "\r\n")
        << u"строка 1: длиннее 64 КБ — это не строка реестра"_s;
    // Blank lines count as an empty file. The bytes here must not be truly empty, or the test
    // would take the row for the UTF-8 case above.
    QTest::newRow("empty") << QByteArray(" \r\n\r\n") << u"файл пуст"_s;
}

void TestRegistry::refusedFilesChangeNothing() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    Registry::Format format = sber();
    if (bytes.isEmpty()) {
        // a Windows-1251 file read with a UTF-8 format
        bytes = Cp1251::encode(registryText({{"101", "10", "9001"}}));
        format.encoding = "UTF-8";
        problem = u"строка 1: байты, которых нет в кодировке UTF-8"_s;
    }
    const QStringList before = content();
    QString error;
    try {
        Registry::importFile(m_db->app, write(u"bad.txt"_s, bytes), format);
    } catch (const DbError& e) {
        error = e.message();
    }
    // If the import did not throw, error is still empty and this check fails, so no separate QFAIL
    // is needed.
    QVERIFY2(error.contains(problem), qPrintable(error));
    // The user is told the file's name without its folder, and that nothing was written.
    QVERIFY(error.startsWith(u"Реестр bad.txt не загружен, в базу ничего не записано"_s));
    QCOMPARE(content(), before);
}

void TestRegistry::neverTwice() {
    const QByteArray bytes = Cp1251::encode(registryText({{"101", "10", "9001"}}));
    Registry::importFile(m_db->app, write(u"r1.txt"_s, bytes), sber());
    // Taken after the first import, so the comparisons below show that its payments survive the
    // refused attempts unchanged.
    const QStringList before = content();
    QString error;
    try {
        // The copy has another name and the same bytes, so the file is recognised by what it
        // holds; the message gives the name it was first loaded under.
        Registry::importFile(m_db->app, write(u"r1-copy.txt"_s, bytes), sber());
    } catch (const DbError& e) {
        error = e.message();
    }
    QVERIFY2(error.contains(u"этот файл уже загружен (r1.txt"_s), qPrintable(error));
    QCOMPARE(content(), before);
    // another file holding one operation of the first
    error.clear();
    try {
        Registry::importFile(
            m_db->app,
            write(u"r2.txt"_s,
                  Cp1251::encode(registryText({{"103", "5", "9002"}, {"101", "10", "9001"}}))),
            sber());
    } catch (const DbError& e) {
        error = e.message();
    }
    QVERIFY2(error.contains(u"строка 2: операция 9001 уже загружена другим реестром"_s),
             qPrintable(error));
    QCOMPARE(content(), before);

    // its payment document deleted in the journal, the registry may be loaded again
    const int doc = m_db->scalar(u"select DOK from Reestr"_s).toInt();
    QVERIFY(deleteDocument(m_db->app, doc));
    // The recorded operations must go with the document; if they stayed, the same file would be
    // refused as already loaded.
    QCOMPARE(m_db->scalar(u"select count(*) from ReestrOp"_s), u"0"_s);
    QCOMPARE(Registry::importFile(m_db->app, write(u"r1.txt"_s, bytes), sber()).imported, 1);
}

void TestRegistry::manyPayersAreSplitAsFew() {
    // more payers than a statement names: their dues come through a table of the import
    Connection& db = m_db->db();
    // Lines point into these byte arrays, so the vector must outlive the call to registryText().
    std::vector<QByteArray> texts; // the lines' accounts, amounts and operations
    texts.reserve(3 * 260);
    std::vector<Line> lines{{"101", "196,50", "1"}};
    {
        Transaction tx(db);
        const StatementTemplate client(u"insert into Client (IDC, LS, FIO) values (%1, \"%2\", "
                                       u"\"Плательщик\")"_s);
        const StatementTemplate charged(u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, "
                                        u"LGOT, ITOG, USR) values (%1, 1, %2, \"03.2024\", \"%3\", "
                                        u"0, \"%3\", 1)"_s);
        // Clients 1001 to 1250 get accounts A1001 to A1250 and owe 10,01 to 12,50, each paid in
        // full by its own line. The charge ids 101 to 350 keep clear of 1 and 2 from init() and of
        // 99 below.
        for (int k = 1; k <= 250; ++k) {
            const int id = 1000 + k;
            db.execute(client, {id, u"A%1"_s.arg(id)});
            db.execute(charged, {100 + k, id, Money::fromKopecks(1000 + k)});
            texts.push_back(u"A%1"_s.arg(id).toUtf8());
            texts.push_back(Money::fromKopecks(1000 + k).toText().toUtf8());
            texts.push_back(QByteArray::number(100 + k));
            lines.push_back({texts[texts.size() - 3].constData(),
                             texts[texts.size() - 2].constData(),
                             texts[texts.size() - 1].constData()});
        }
        // 101 also owes 50 of February for water and paid 20 of March's sewerage
        db.execute(u"insert into Nachisl1 (IDR, DOK, CLIENT, PERIOD, NACH, LGOT, ITOG, USR) "
                   u"values (99, 1, 1, \"02.2024\", 50, 0, 50, 1)"_s);
        db.execute(u"insert into Oplata2 (IDO, DOK, CLIENT, PERIOD, OPLATA) values (1, 2, 1, "
                   u"\"03.2024\", 20)"_s);
        // The charges must be committed before the import, which computes the dues from them.
        tx.commit();
    }
    const QString path = write(u"many.txt"_s, Cp1251::encode(registryText(lines)));
    const Registry::Report r = Registry::importFile(m_db->app, path, sber());
    QCOMPARE(r.imported, 251);
    QVERIFY(r.unidentified.empty());
    const QString doc = QString::number(r.documentId);
    // each pays what it owes; 101's 196,50 goes by what it owes now in each service, the
    // month's closing balance: water 50 + 136,5, sewerage 60 − 20
    QCOMPARE(m_db->scalar(u"select count(*) from Oplata1 where DOK="_s + doc), u"251"_s);
    QCOMPARE(m_db->scalar(u"select OPLATA from Oplata1 where CLIENT=1250 and DOK="_s + doc),
             u"12,5"_s);
    // 19650 is split over 18650 for water and 4000 for sewerage. Rounded down, that is 16179 and
    // 3470; the kopeck left over goes to water, giving 161,80 and 34,70.
    QCOMPARE(m_db->rows(u"select OPLATA from Oplata1 where CLIENT=1 and DOK="_s + doc),
             QStringList{u"161,8"_s});
    QCOMPARE(m_db->rows(u"select OPLATA from Oplata2 where CLIENT=1 and DOK="_s + doc),
             QStringList{u"34,7"_s});
    // The import's own table must be gone from the catalog once the import has finished.
    QVERIFY(!db.catalog().columns(u"ReestrPlat"_s));
}

void TestRegistry::unknownAccountWaitsForItsSubscriber() {
    const Registry::Report r = Registry::importFile(
        m_db->app,
        write(u"r1.txt"_s,
              Cp1251::encode(registryText({{"101", "10", "9001"}, {"999", "25,25", "9002"}}))),
        sber());
    // An unknown account does not refuse the file: the known line is paid and the other is kept
    // aside with its line number.
    QCOMPARE(r.imported, 1);
    QCOMPARE(r.unidentified.size(), size_t(1));
    QCOMPARE(r.unidentified[0].line, 2);
    std::vector<Registry::Unidentified> waiting = Registry::unidentified(m_db->db());
    QCOMPARE(waiting.size(), size_t(1));
    QCOMPARE(waiting[0].account, u"999"_s);
    QCOMPARE(waiting[0].amount, qint64(2525));
    // A failed assignment leaves the line waiting, since the next call succeeds with the same id.
    QVERIFY_THROWS_EXCEPTION(DbError, Registry::assign(m_db->app, waiting[0].id, u"555"_s));

    // given to 103, who owes only water: the line joins the registry's document
    const int doc = Registry::assign(m_db->app, waiting[0].id, u"103"_s).documentId;
    QCOMPARE(doc, r.documentId);
    // The 10 rubles of 101 split into 6,95 for water and 3,05 for sewerage, so this table shows
    // 6,95. 103 owes 10 for water and still gets all 25,25 there, with no other service to share
    // it.
    QCOMPARE(m_db->rows(u"select CLIENT, OPLATA from Oplata1 where DOK=%1 order by CLIENT"_s.arg(
                 QString::number(doc))),
             (QStringList{u"1|6,95"_s, u"3|25,25"_s}));
    // The document's sum covers both lines: 10 + 25,25.
    QCOMPARE(m_db->scalar(u"select SUMMA from Dokum where IDDOK="_s + QString::number(doc)),
             u"35,25"_s);
    QVERIFY(Registry::unidentified(m_db->db()).empty());
    // An assigned line is no longer waiting, so a second attempt must fail rather than pay the
    // same money twice.
    QVERIFY_THROWS_EXCEPTION(DbError, Registry::assign(m_db->app, waiting[0].id, u"103"_s));
}

// Runs under QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
