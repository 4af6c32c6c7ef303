#pragma once

#include <QObject>

#include <functional>
#include <memory>

class Connection;

// What the core announces after a routine has committed, so that every window showing it
// refreshes itself; windows never call one another to pass such news on. A routine says what it
// changed through announce…(); while a transaction is open on the connection (the routine runs
// inside another one: a payment inside the registry import, a recalculation inside the month
// transition) the news waits for the outermost commit and is dropped when it rolls back, so no
// window reloads from data that may still disappear; the news of one kind a transaction holds
// is sent once. A period another workstation moved is news either way, sent when the
// transaction ends.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    // connection: the context's own, read at each announcement (it may be opened later or
    // replaced).
    explicit ChangeNotifier(const std::unique_ptr<Connection>& connection)
        : m_connection(connection) {}

    void announceSubscribers(int clientId);
    void announceBenefits(int clientId);
    void announceDocuments(int docId);
    void announceReadings(int clientId);
    void announcePeriod(const QString& period);

signals:
    // The register of subscribers changed: one subscriber (its id), or several (0): a card saved,
    // a new subscriber cancelled, a deletion, a mass change, a recalculated balance.
    void subscribersChanged(int clientId);
    // A subscriber's benefit holders changed (0: several subscribers').
    void benefitsChanged(int clientId);
    // A document was written or deleted (its id; 0: several).
    void documentsChanged(int docId);
    // A subscriber's meter readings changed (0: several subscribers'); the main list shows none.
    void readingsChanged(int clientId);
    // Another workstation moved the current period (the month was closed there); the program
    // state already holds the new one.
    void periodChanged(const QString& period);

private:
    enum Kind { Subscribers, Benefits, Documents, Readings, Kinds };
    // News of one kind held in a transaction: sent once when it commits, with the one id it
    // named or 0 for several, however many routines announced it (a file of 25,000 readings
    // is one piece of news, not 25,000 reloads).
    struct Held {
        bool pending = false;
        bool several = false;
        int id = 0;
        const Connection* connection = nullptr; // whose transaction holds it
    };
    void announce(Kind kind, int id);
    void send(Kind kind, int id);

    const std::unique_ptr<Connection>& m_connection;
    Held m_held[Kinds];
};
