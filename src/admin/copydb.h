#pragma once

#include "db/connection.h"

#include <QString>
#include <vector>

// Moving a whole office between the engines: a database file to a server when an office grows,
// a server's database to a file for a backup. Every table is made with its Jet types and its rows
// are copied as they are; then each table's row count and the sum of each of its number columns
// are compared in both.
struct CopiedTable {
    QString name;
    qint64 rows = 0;
    QString sums;     // "COL=sum, …" of the number columns, as read from the source
    QString mismatch; // empty when the target agrees
};

struct CopyReport {
    std::vector<CopiedTable> tables;
    bool agrees() const {
        for (const CopiedTable& t : tables)
            if (!t.mismatch.isEmpty())
                return false;
        return true;
    }
};

// Why a database cannot be taken in as an office's data, naming what is wrong; empty when it
// can. It may hold tables only: a trigger or a view runs code of its own and is refused. A
// table of the program (a fixed one, or a service's Nachisl<n>, Oplata<n>, Korrekt<n>, Dolg<n>,
// Tarif<n>, their snapshot TEMP<n>, or a table the program makes on first use) must have every
// column the program makes, of the same type; more columns, and tables of the office's own, are
// data and pass. And it must open only to the users it names: an administrator with a password.
// Throws DbError.
QString dataOnlyProblem(Connection& from);

// Why an office taken in from outside (loaded, copied, moved from the old program) would open to
// somebody it does not name: it must have an administrator who logs in with a password (an empty
// Users lets any password in with every right, and an empty password never logs in). Empty when
// it has one. Throws DbError.
QString accessProblem(Connection& from);

// Copies everything of `from` into `to`, which must hold no table yet: the tables with their Jet
// types and their rows, nothing else; a database with a dataOnlyProblem is refused first. The
// copy is one transaction of the target. Throws DbError.
CopyReport copyDatabase(Connection& from, Connection& to);
