#include "context/changenotifier.h"

#include "db/connection.h"

#include <QPointer>

void ChangeNotifier::announceSubscribers(int clientId) {
    announce([this, clientId] { emit subscribersChanged(clientId); });
}

void ChangeNotifier::announceBenefits(int clientId) {
    announce([this, clientId] { emit benefitsChanged(clientId); });
}

void ChangeNotifier::announceDocuments(int docId) {
    announce([this, docId] { emit documentsChanged(docId); });
}

void ChangeNotifier::announcePeriod(const QString& period) {
    // read from what another workstation committed: true whatever becomes of the transaction
    // the reader is in
    announce([this, period] { emit periodChanged(period); }, true);
}

void ChangeNotifier::announce(std::function<void()> emitIt, bool evenOnRollback) {
    Connection* db = m_connection.get();
    if (!db || db->transactionDepth() == 0) {
        emitIt();
        return;
    }
    // the connection keeps the news until its outermost transaction ends; the notifier may be
    // gone by then (the program closing with a transaction open)
    db->whenTransactionEnds([alive = QPointer<ChangeNotifier>(this), emitIt = std::move(emitIt),
                             evenOnRollback](bool committed) {
        if ((committed || evenOnRollback) && alive)
            emitIt();
    });
}
