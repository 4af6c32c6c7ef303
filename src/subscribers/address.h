#pragma once

#include <QString>

class Connection;
class ResultSet;

// The composed address of a subscriber as the documents, the receipts and the lists show it.
QString composeAddress(const QString& city, const QString& district, const QString& settlement,
                       const QString& street, const QString& house, const QString& building,
                       const QString& apartment);
QString composedAddress(Connection& db, int clientId);
// The same from a row that carries the parts as Гор, Рай, НП, Ул, Дом, Корп and Кв.
QString composeAddress(const ResultSet& rows, int row);
// A composed address as paper shows it: the parts a subscriber lacks leave no empty places
// between commas ("Рай, , Ул." becomes "Рай, Ул.").
QString withoutEmptyParts(const QString& address);
// Whether a street's name begins with its kind ("ул. Ленина", "пр. Победы", "проспект Мира"):
// an address then gives it as it stands, without a street kind of its own before it.
bool namesItsKind(const QString& street);
