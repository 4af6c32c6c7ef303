#include "context/changenotifier.h"

#include "db/connection.h"

#include <QPointer>

void ChangeNotifier::announceSubscribers(int clientId) {
    announce(Subscribers, clientId);
}

void ChangeNotifier::announceBenefits(int clientId) {
    announce(Benefits, clientId);
}

void ChangeNotifier::announceDocuments(int docId) {
    announce(Documents, docId);
}

void ChangeNotifier::announceReadings(int clientId) {
    announce(Readings, clientId);
}

void ChangeNotifier::announcePeriod(const QString& period) {
    Connection* db = m_connection.get();
    if (!db || db->transactionDepth() == 0) {
        emit periodChanged(period);
        return;
    }
    // read from what another workstation committed: true whatever becomes of the transaction
    // the reader is in; the notifier may be gone by then (the program closing)
    db->whenTransactionEnds([alive = QPointer<ChangeNotifier>(this), period](bool) {
        if (alive)
            emit alive->periodChanged(period);
    });
}

void ChangeNotifier::send(Kind kind, int id) {
    switch (kind) {
    case Subscribers:
        emit subscribersChanged(id);
        break;
    case Benefits:
        emit benefitsChanged(id);
        break;
    case Documents:
        emit documentsChanged(id);
        break;
    case Readings:
        emit readingsChanged(id);
        break;
    case Kinds:
        break;
    }
}

void ChangeNotifier::announce(Kind kind, int id) {
    Connection* db = m_connection.get();
    if (!db || db->transactionDepth() == 0) {
        send(kind, id);
        return;
    }
    Held& held = m_held[kind];
    // (news held by a connection that was closed with its transaction open is gone with it)
    if (held.pending && held.connection == db) {
        held.several = held.several || held.id != id;
        return;
    }
    held = {true, false, id, db};
    // the connection keeps the news until its outermost transaction ends; the notifier may be
    // gone by then (the program closing with a transaction open)
    db->whenTransactionEnds([alive = QPointer<ChangeNotifier>(this), kind](bool committed) {
        if (!alive)
            return;
        const Held h = alive->m_held[kind];
        alive->m_held[kind] = {};
        if (committed)
            alive->send(kind, h.several ? 0 : h.id);
    });
}
