#include "subscribers/address.h"

#include "db/connection.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

// Whether a street's name begins with its kind ("ул. Ленина", "пер. Речной", "проспект Мира"):
// it is not prefixed with "Ул." a second time.
bool namesItsKind(const QString& street) {
    static const QRegularExpression kind(
        u"^\\s*(ул|улица|пер|переулок|пр|пр-т|пр-кт|просп|проспект|пл|площадь|б-р|бульвар|ш|"
        u"шоссе|наб|набережная|проезд|пр-д|туп|тупик|мкр|микрорайон|кв-л|квартал|аллея|линия|"
        u"тракт|тер|территория)(\\.|\\s)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return kind.match(street).hasMatch();
}

QString composeAddress(const QString& city, const QString& district, const QString& settlement,
                       const QString& street, const QString& house, const QString& building,
                       const QString& apartment) {
    QString a;
    if (!city.isEmpty())
        a += city + u", "_s;
    a += district + u", "_s + settlement + (namesItsKind(street) ? u", "_s : u", Ул. "_s) + street;
    a += u", Д. "_s + house;
    if (!building.isEmpty())
        a += u", Корп "_s + building + u", "_s;
    a += u", Кв. "_s + apartment;
    return a;
}

QString composedAddress(Connection& db, int clientId) {
    const ResultSet r = db.query(
        u"SELECT Client.LS,  [Gorod].[NAME] as Гор, [Rajon].[NAME] as Рай, [NasPunkt].[NAME] as "
        u"НП, [Street].[NAME] as Ул, Client.DOM as Дом, Client.KORP as Корп, Client.KVART as Кв "
        u"FROM (((Client LEFT JOIN Rajon ON Client.RN = Rajon.ID) LEFT JOIN NasPunkt ON "
        u"Client.NP = NasPunkt.ID) LEFT JOIN Street ON Client.ST = Street.ID) LEFT JOIN Gorod ON "
        u"Client.GD = Gorod.ID WHERE (Client.IDC=%1)"_s.arg(clientId));
    return r.rowCount > 0 ? composeAddress(r, 0) : QString();
}

QString composeAddress(const ResultSet& rows, int row) {
    const auto t = [&](const char16_t* column) {
        return rows.at(row, rows.columnIndex(QStringView(column))).toText();
    };
    return composeAddress(t(u"Гор"), t(u"Рай"), t(u"НП"), t(u"Ул"), t(u"Дом"), t(u"Корп"),
                          t(u"Кв"));
}

QString withoutEmptyParts(const QString& address) {
    static const QRegularExpression emptyParts(u"(,\\s*)+,"_s);
    return QString(address).replace(emptyParts, u","_s).trimmed();
}
