#pragma once

#include <QString>

// The column types of the Jet schema, as the program's statements name them.
enum class JetType { Unknown, Long, Float, Text, Date, YesNo };

struct JetColumnType {
    JetType type = JetType::Unknown;
    int length = 0; // maximum characters of a text column; 0 = unlimited

    bool operator==(const JetColumnType&) const = default;
};

// The type as a CREATE TABLE of the program writes it ("long", "String(40)", "memo" for a text
// without a length or longer than a text column holds), so a copied column keeps its type.
QString jetTypeName(JetColumnType type);

// Russian name of a type for messages ("число", "дата", …).
QString jetTypeDescription(JetType type);
