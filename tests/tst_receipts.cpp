#include "common/cp1251.h"
#include "print/receiptprint.h"
#include "reports/payee.h"
#include "reports/receipts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <zbar.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Payee::Requisites)

// The payee's requisite checks, the payment code's text, and a drawn receipt read back by a real
// decoder.
class TestReceipts : public QObject {
    Q_OBJECT
private slots:
    void requisiteChecks_data();
    void requisiteChecks();
    void payload_data();
    void payload();
    void drawnReceiptDecodesToItsPayload();
    void printedCodeReadsWhenScanned_data();
    void printedCodeReadsWhenScanned();
    void longTextsStayInTheirBoxes();
    void printedFiguresAddUp_data();
    void printedFiguresAddUp();
    void filesBySettlementStreetOrCount();
    void bookGivesBackItsReceipts();
};

namespace {

Payee::Requisites payee() {
    Payee::Requisites r;
    r.name = u"ООО «Водоканал»"_s;
    r.inn = u"7707083893"_s;
    r.kpp = u"773601001"_s;
    r.account = u"40702810938000012345"_s;
    r.bank = u"ПАО СБЕРБАНК"_s;
    r.bik = u"044525225"_s;
    r.correspondent = u"30101810400000000225"_s;
    return r;
}

Payee::Payment payment(qint64 kopecks) {
    Payee::Payment p;
    p.sumKopecks = kopecks;
    p.purpose = u"Оплата жилищно-коммунальных услуг за 03.2024, л/с 101"_s;
    p.payerAccount = u"101"_s;
    p.lastName = u"Иванов"_s;
    p.firstName = u"Иван"_s;
    p.middleName = u"Иванович"_s;
    p.payerAddress = u"Невель, ул. Ленина, д. 5"_s;
    p.period = u"0324"_s;
    return p;
}

const QByteArray Fields = "|Name=ООО «Водоканал»|PersonalAcc=40702810938000012345"
                          "|BankName=ПАО СБЕРБАНК|BIC=044525225|CorrespAcc=30101810400000000225"
                          "|PayeeINN=7707083893|KPP=773601001";
const QByteArray Payer = "|Purpose=Оплата жилищно-коммунальных услуг за 03.2024, л/с 101"
                         "|PersAcc=101|LastName=Иванов|FirstName=Иван|MiddleName=Иванович"
                         "|PayerAddress=Невель, ул. Ленина, д. 5|PaymPeriod=0324";

using namespace zbar;

// Every QR code zbar finds in the picture, as the raw bytes it holds.
QList<QByteArray> decode(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    for (int y = 0; y < grey.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(grey.width()), unsigned(grey.height()));
    zbar_image_set_data(image, pixels.constData(), size_t(pixels.size()), nullptr);
    QList<QByteArray> found;
    if (zbar_scan_image(scanner, image) > 0)
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
            found << QByteArray(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s)));
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

} // namespace

void TestReceipts::requisiteChecks_data() {
    QTest::addColumn<QString>("requisite");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("bik");     // the БИК kept when the value is entered
    QTest::addColumn<QString>("problem"); // a part of the refusal; empty: accepted
    const QString bik = u"044525225"_s;
    QTest::newRow("organisation's ИНН") << Payee::Inn << u"7707083893"_s << bik << QString();
    QTest::newRow("person's ИНН") << Payee::Inn << u"500100732259"_s << bik << QString();
    QTest::newRow("ИНН check digit")
        << Payee::Inn << u"7707083894"_s << bik << u"контрольное число"_s;
    QTest::newRow("ИНН second check digit")
        << Payee::Inn << u"500100732258"_s << bik << u"контрольное число"_s;
    QTest::newRow("ИНН of 11 digits") << Payee::Inn << u"77070838931"_s << bik << u"10 цифр"_s;
    QTest::newRow("КПП with letters") << Payee::Kpp << u"7736AB001"_s << bik << QString();
    QTest::newRow("КПП of 8") << Payee::Kpp << u"77360100"_s << bik << u"9 знаков"_s;
    QTest::newRow("БИК of 8") << Payee::Bik << u"04452522"_s << bik << u"9 цифр"_s;
    QTest::newRow("account") << Payee::Account << u"40702810938000012345"_s << bik << QString();
    QTest::newRow("account of 21")
        << Payee::Account << u"407028109380000123450"_s << bik << u"20 цифр"_s;
    QTest::newRow("account's key")
        << Payee::Account << u"40702810038000012345"_s << bik << u"контрольный ключ"_s;
    QTest::newRow("account before the БИК")
        << Payee::Account << u"40702810038000012345"_s << QString() << QString();
    QTest::newRow("correspondent")
        << Payee::CorrespondentAccount << u"30101810400000000225"_s << bik << QString();
    QTest::newRow("correspondent of another bank")
        << Payee::CorrespondentAccount << u"30101810400000000226"_s << bik
        << u"последними тремя цифрами БИК"_s;
    QTest::newRow("bank of 46") << Payee::Bank << QString(46, u'Б') << bik << u"45 знаков"_s;
    QTest::newRow("an account typed as the bank")
        << Payee::Bank << u"40702810200000000001"_s << bik << u"наименование банка"_s;
    QTest::newRow("name of 161") << Payee::Name << QString(161, u'Н') << bik << u"160 знаков"_s;
    QTest::newRow("cleared") << Payee::Inn << QString() << bik << QString();
    QTest::newRow("addition") << Payee::QrAdditions << u"Category=ЖКУ; ServiceName=1"_s << bik
                              << QString();
    QTest::newRow("addition the program fills")
        << Payee::QrAdditions << u"Sum=100"_s << bik << u"программа заполняет сама"_s;
}

void TestReceipts::requisiteChecks() {
    QFETCH(QString, requisite);
    QFETCH(QString, value);
    QFETCH(QString, bik);
    QFETCH(QString, problem);
    Payee::Requisites current;
    current.bik = bik;
    const QString got = Payee::problem(requisite, value, current);
    if (problem.isEmpty())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QVERIFY2(got.contains(problem), qPrintable(got));
}

void TestReceipts::payload_data() {
    QTest::addColumn<Payee::Requisites>("requisites");
    QTest::addColumn<qint64>("kopecks");
    QTest::addColumn<QByteArray>("expected"); // UTF-8 text, or the refusal's part
    QTest::addColumn<bool>("refused");
    const Payee::Requisites r = payee();
    QTest::newRow("due") << r << qint64(123456)
                         << "ST00012" + Fields + "|Sum=123456" + Payer + "|TechCode=02" << false;
    QTest::newRow("nothing due: no Sum")
        << r << qint64(0) << "ST00012" + Fields + Payer + "|TechCode=02" << false;
    Payee::Requisites piped = r;
    piped.name = u"ООО \"Вода|Тепло\"\r\nсервис"_s;
    piped.kpp.clear();
    piped.additions = {{u"Category"_s, u"ЖКУ"_s}};
    QTest::newRow("separator and line break inside, no КПП, an addition")
        << piped << qint64(1)
        << QByteArray("ST00012|Name=ООО \"Вода/Тепло\" сервис|PersonalAcc=40702810938000012345"
                      "|BankName=ПАО СБЕРБАНК|BIC=044525225|CorrespAcc=30101810400000000225"
                      "|PayeeINN=7707083893|Sum=1") +
               Payer + "|Category=ЖКУ|TechCode=02"
        << false;
    Payee::Requisites longBank = r;
    longBank.bank = QString(46, u'Б');
    QTest::newRow("bank name over 45") << longBank << qint64(1) << QByteArray("BankName") << true;
    Payee::Requisites noBik = r;
    noBik.bik.clear();
    QTest::newRow("mandatory missing") << noBik << qint64(1) << QByteArray("BIC") << true;
}

void TestReceipts::payload() {
    QFETCH(Payee::Requisites, requisites);
    QFETCH(qint64, kopecks);
    QFETCH(QByteArray, expected);
    QFETCH(bool, refused);
    const Payee::Payload p = Payee::paymentPayload(requisites, payment(kopecks));
    if (refused) {
        QVERIFY(!p.ok());
        QVERIFY2(p.error.contains(QString::fromUtf8(expected)), qPrintable(p.error));
        return;
    }
    QVERIFY2(p.ok(), qPrintable(p.error));
    QCOMPARE(p.bytes, expected);

    // the same in Windows-1251 when the bank asks: one byte per Cyrillic letter
    requisites.windows1251 = true;
    const Payee::Payload w = Payee::paymentPayload(requisites, payment(kopecks));
    QVERIFY2(w.ok(), qPrintable(w.error));
    QCOMPARE(w.bytes, Cp1251::encode(u"ST00011"_s + QString::fromUtf8(expected.mid(7))));
    QVERIFY(w.bytes.contains("\xc8\xe2\xe0\xed\xee\xe2")); // Иванов
}

void TestReceipts::drawnReceiptDecodesToItsPayload() {
    ReceiptSet set;
    set.period = u"03.2024"_s;
    set.payee = payee();
    Receipt r;
    r.account = u"101"_s;
    r.name = u"Иванов Иван Иванович"_s;
    r.address = u"Невель, ул. Ленина, д. 5"_s;
    r.residents = 3;
    r.opening = Money::fromUnits(1365000);
    r.payments = Money::fromUnits(1000000);
    ReceiptLine water;
    water.service = u"Водоснабжение"_s;
    water.unit = u"чел."_s;
    water.quantity = Money::fromInteger(3);
    water.tariff = Money::fromUnits(455000);
    water.hasTariff = true;
    water.charged = Money::fromUnits(1365000);
    water.benefit = Money::fromUnits(-227500);
    r.lines = {water};
    QCOMPARE(r.toPayKopecks(), 15025); // 136,5 + 136,5 − 22,75 − 100
    Payee::Payment p = payment(r.toPayKopecks());
    for (bool windows1251 : {false, true}) {
        set.payee.windows1251 = windows1251;
        r.payload = Payee::paymentPayload(set.payee, p);
        QVERIFY(r.payload.ok());
        QImage page(1240, 1754, QImage::Format_RGB32); // A4 at 150 dpi
        page.setDotsPerMeterX(5906);
        page.setDotsPerMeterY(5906);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            ReceiptPrint::paintReceipt(painter, set, r, 10);
        }
        const QList<QByteArray> codes = decode(page);
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes.first(), r.payload.bytes);
        QVERIFY(codes.first().contains("|Sum=15025|"));
    }
}

// The code of a receipt written into a PDF reads when the page is rendered as a scanner or a
// phone's camera sees it (pdftoppm, the viewer library most desktops use), at the resolutions
// offices scan at.
void TestReceipts::printedCodeReadsWhenScanned_data() {
    QTest::addColumn<int>("dpi");
    QTest::newRow("150 dpi") << 150;
    QTest::newRow("200 dpi") << 200;
    QTest::newRow("300 dpi") << 300;
}

void TestReceipts::printedCodeReadsWhenScanned() {
    QFETCH(int, dpi);
    const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
    if (pdftoppm.isEmpty())
        QSKIP("pdftoppm is missing (Debian's poppler-utils; ./test installs it)");
    ReceiptSet set;
    set.period = u"03.2024"_s;
    set.payee = payee();
    Receipt r;
    r.account = u"101"_s;
    r.name = u"Иванов Иван Иванович"_s;
    r.address = u"Боровичи, Боровичский район, ул. Ленина, Д. 20, Кв. 155"_s;
    r.residents = 3;
    Payee::Payment p = payment(392699);
    p.payerAddress = r.address;
    r.payload = Payee::paymentPayload(set.payee, p);
    QVERIFY(r.payload.ok());
    QTemporaryDir dir;
    {
        QPdfWriter pdf(dir.filePath(u"r.pdf"_s));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&pdf);
        ReceiptPrint::paintReceipt(painter, set, r, 10);
    }
    QProcess render;
    render.start(pdftoppm, {u"-r"_s, QString::number(dpi), u"-gray"_s, u"-singlefile"_s,
                            dir.filePath(u"r.pdf"_s), dir.filePath(u"page"_s)});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page(dir.filePath(u"page.pgm"_s));
    QVERIFY(!page.isNull());
    QCOMPARE(decode(page), QList<QByteArray>{r.payload.bytes});
}

// A name too long for its line ends in an ellipsis at the end of its box, exactly as the name
// cut by hand would be drawn; the code beside it still reads.
void TestReceipts::longTextsStayInTheirBoxes() {
    ReceiptSet set;
    set.period = u"03.2024"_s;
    set.payee = payee();
    Receipt r;
    r.account = u"101"_s;
    r.address = u"Невель, ул. Ленина, д. 5"_s;
    r.residents = 1;
    r.payload = Payee::paymentPayload(set.payee, payment(0));
    QVERIFY(r.payload.ok());
    const auto drawn = [&](const QString& name) {
        r.name = name;
        QImage page(1240, 1754, QImage::Format_RGB32); // A4 at 150 dpi
        page.setDotsPerMeterX(5906);
        page.setDotsPerMeterY(5906);
        page.fill(Qt::white);
        QPainter painter(&page);
        ReceiptPrint::paintReceipt(painter, set, r, 10);
        return page;
    };
    const QString name = u"Шереметьевская-Щукина Шахмуршида Шамсутдиновна "_s.repeated(3);
    const QImage page = drawn(name);
    QFont bold(u"DejaVu Sans"_s);
    bold.setPointSizeF(8);
    bold.setBold(true);
    // the payer's box: 25 mm after the caption, to 4 mm before the 38 mm code on a 190 mm line
    QImage device(page);
    const QString cut = QFontMetricsF(bold, &device)
                            .elidedText(name, Qt::ElideRight, (190 - 38 - 4 - 25) * 150 / 25.4);
    QVERIFY(cut.endsWith(u'…'));
    QVERIFY(page == drawn(cut));
    QVERIFY(page != drawn(name.left(cut.size() - 1)));
    QCOMPARE(decode(page), QList<QByteArray>{r.payload.bytes});
}

QTEST_MAIN(TestReceipts)
void TestReceipts::printedFiguresAddUp_data() {
    // lines "charged/benefit/correction;…", the opening, the payments (currency text), and what
    // the lines print
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("payments");
    QTest::addColumn<QString>("printedLines");
    QTest::newRow("two half kopecks: one of them is printed")
        << u"10,005/0/0;10,005/0/0"_s << u"0"_s << u"0"_s << u"1001/0/0;1000/0/0"_s;
    QTest::newRow("area charges with a benefit and an opening in ten-thousandths")
        << u"669,1336/-111,52/0;117,1234/0/-3,3333;200,005/0/0"_s << u"100,0049"_s << u"500"_s
        << u"66913/-11152/0;11712/0/-333;20001/0/0"_s;
    QTest::newRow("an advance: the overpayment adds up too")
        << u"45,5025/-22,75/0;33,3333/0/0"_s << u"-120,0051"_s << u"0"_s
        << u"4550/-2275/0;3333/0/0"_s;
    QTest::newRow("whole kopecks print as they are")
        << u"136,5/-22,75/10"_s << u"41"_s << u"100"_s << u"13650/-2275/1000"_s;
}

void TestReceipts::printedFiguresAddUp() {
    QFETCH(QString, lines);
    QFETCH(QString, opening);
    QFETCH(QString, payments);
    QFETCH(QString, printedLines);
    Receipt r;
    for (const QString& line : lines.split(u';')) {
        const QStringList v = line.split(u'/');
        ReceiptLine l;
        l.charged = *Money::parse(v[0]);
        l.benefit = *Money::parse(v[1]);
        l.correction = *Money::parse(v[2]);
        r.lines.push_back(l);
    }
    r.opening = *Money::parse(opening);
    r.payments = *Money::parse(payments);
    const PrintedFigures f = r.printed();
    QStringList shown;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        const auto& k = f.lines[i];
        const ReceiptLine& l = r.lines[i];
        shown << u"%1/%2/%3"_s.arg(k.charged).arg(k.benefit).arg(k.correction);
        // each printed figure is within a kopeck of its amount
        for (const auto& [printed, exact] :
             {std::pair(k.charged, l.charged), std::pair(k.benefit, l.benefit),
              std::pair(k.correction, l.correction)})
            QVERIFY(std::abs(printed * 100 - exact.units()) < 100);
    }
    QCOMPARE(shown.join(u';'), printedLines);
    // opening + month − payments is the ledger's amount, rounded once
    QCOMPARE(f.opening + f.month() - f.payments, r.due().kopecks());
    QCOMPARE(f.due(), r.due().kopecks());
    QCOMPARE(std::max<qint64>(f.due(), 0), r.toPayKopecks());
}

void TestReceipts::filesBySettlementStreetOrCount() {
    // the book goes by address: a settlement's and a street's receipts stand together
    ReceiptBook book;
    book.period = u"03.2024"_s;
    for (const auto& [place, street] :
         {std::pair(u"Невель"_s, u"ул. Ленина"_s), std::pair(u"Невель"_s, u"ул. Ленина"_s),
          std::pair(u"Невель"_s, u"пер. 1/2 \"Садовый\""_s), std::pair(u"Озерки"_s, QString()),
          std::pair(QString(), QString())}) {
        Receipt r;
        r.place = place;
        r.street = street;
        book.add(r);
    }
    const auto files = [&](const QString& split) {
        QStringList out;
        for (const ReceiptFile& f : receiptFiles(book, *parseReceiptSplit(split)))
            out << u"%1 [%2+%3]"_s.arg(f.name).arg(f.first).arg(f.count);
        return out;
    };
    QCOMPARE(
        files(u"settlement"_s),
        (QStringList{u"Квитанции 03.2024 - Невель [0+3]"_s, u"Квитанции 03.2024 - Озерки [3+1]"_s,
                     u"Квитанции 03.2024 - без населенного пункта [4+1]"_s}));
    QCOMPARE(files(u"street"_s),
             (QStringList{u"Квитанции 03.2024 - Невель, ул. Ленина [0+2]"_s,
                          u"Квитанции 03.2024 - Невель, пер. 1_2 _Садовый_ [2+1]"_s,
                          u"Квитанции 03.2024 - Озерки, без улицы [3+1]"_s,
                          u"Квитанции 03.2024 - без населенного пункта, без улицы [4+1]"_s}));
    QCOMPARE(files(u"2"_s),
             (QStringList{u"Квитанции 03.2024 - 1-2 [0+2]"_s, u"Квитанции 03.2024 - 3-4 [2+2]"_s,
                          u"Квитанции 03.2024 - 5-5 [4+1]"_s}));
    for (const char* bad : {"дом", "0", "-3", ""})
        QVERIFY(!parseReceiptSplit(QString::fromUtf8(bad)));
}

// A book keeps its receipts compact and gives each back whole, its payment code made again.
void TestReceipts::bookGivesBackItsReceipts() {
    ReceiptBook book;
    book.period = u"03.2024"_s;
    book.payee = payee();
    std::vector<Receipt> given(3);
    given[0].clientId = 7;
    given[0].account = u"101"_s;
    given[0].name = u"Ёлкина Анна «Младшая» 😀"_s;
    given[0].address = u"Невель, ул. Ленина, д. 5, кв. 1"_s;
    given[0].place = u"Невель"_s;
    given[0].residents = 3;
    given[0].totalArea = *Money::parse(u"54,3"_s);
    given[0].livingArea = *Money::parse(u"30,25"_s);
    given[0].opening = *Money::parse(u"-12,3456"_s);
    given[0].payments = *Money::parse(u"100"_s);
    for (const auto& [service, unit, charged] :
         {std::tuple(u"Вода"_s, u"чел."_s, u"136,5"_s),
          std::tuple(u"Отопление"_s, u"м²"_s, u"1,0001"_s)}) {
        ReceiptLine l;
        l.service = service;
        l.unit = unit;
        l.quantity = Money::fromInteger(3);
        l.charged = *Money::parse(charged);
        l.benefit = *Money::parse(u"-0,5"_s);
        given[0].lines.push_back(l);
    }
    given[0].lines[1].tariff = *Money::parse(u"22,75"_s);
    given[0].lines[1].hasTariff = true;
    given[1].account = u"102"_s; // no texts, no lines: a balance only
    given[1].opening = *Money::parse(u"5"_s);
    given[2] = given[0];
    given[2].account = u"103"_s;
    given[2].lines.pop_back();
    for (const Receipt& r : given)
        book.add(r);
    QCOMPARE(book.size(), given.size());
    const ReceiptSet part = book.part(1, 5); // runs past the end: what there is
    QCOMPARE(part.receipts.size(), size_t(2));
    for (size_t i = 0; i < given.size(); ++i) {
        const Receipt& g = given[i];
        const Receipt r = book.at(i);
        QCOMPARE(r.clientId, g.clientId);
        QCOMPARE(QStringList({r.account, r.name, r.address, r.place, r.street}),
                 QStringList({g.account, g.name, g.address, g.place, g.street}));
        QCOMPARE(r.residents, g.residents);
        QCOMPARE(r.totalArea, g.totalArea);
        QCOMPARE(r.livingArea, g.livingArea);
        QCOMPARE(r.opening, g.opening);
        QCOMPARE(r.payments, g.payments);
        QCOMPARE(r.lines.size(), g.lines.size());
        for (size_t k = 0; k < g.lines.size(); ++k) {
            const ReceiptLine &a = r.lines[k], &b = g.lines[k];
            QCOMPARE(a.service, b.service);
            QCOMPARE(a.unit, b.unit);
            QCOMPARE(a.quantity, b.quantity);
            QCOMPARE(a.hasTariff, b.hasTariff);
            QCOMPARE(a.tariff, b.tariff);
            QCOMPARE(a.total(), b.total());
        }
        QVERIFY(r.payload.ok());
        QCOMPARE(r.payload.bytes, receiptPayload(book.payee, book.period, g).bytes);
        if (i >= 1)
            QCOMPARE(part.receipts[i - 1].account, g.account);
    }
    QVERIFY(book.at(0).payload.bytes.contains("|PaymPeriod=0324|"));
    QVERIFY(book.at(0).payload.bytes.contains("|Sum=2415|")); // 136,5001 − 12,3456 − 100
}

#include "tst_receipts.moc"
