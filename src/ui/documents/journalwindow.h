#pragma once

#include "admin/refbooks.h"
#include "context/appcontext.h"
#include "context/prompter.h"

#include <QWidget>

class DocumentWindow;
class QLineEdit;
class QMenu;
class QTabBar;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class ReferenceModel;
class QAbstractItemDelegate;
class ResultSetModel;

// The document journal (TForm3): the tree of document dates, the type tabs and the list of
// documents; new, delete and open commands, and the receipt search. The same window is the
// viewer of the reference books: without the tree, tabs and search, the book's rows edited in
// place (a row is written when the user leaves it), appended to and deleted from.
class JournalWindow : public QWidget {
    Q_OBJECT
public:
    JournalWindow(AppContext& app, Prompter& prompter, DocumentWindow& documents,
                  QWidget* parent = nullptr);

    // Opening: the tree rebuilt, the list on the current month (or everything).
    void open();
    // The selected document in the document window ("Исправить выбранный документ").
    void openCurrent();
    void deleteCurrent();
    // The deletion of a document, asked first (Enter answers "Нет"; a closed month's document
    // asks again); the journal comes back on the current month.
    void askAndDelete(int docId);
    void searchReceipt();
    // "Ввести новый документ"'s menu.
    QMenu* newMenu() const { return m_newMenu; }
    QTreeWidget* tree() const { return m_tree; }
    QTableView* list() const { return m_list; }
    QTabBar* tabs() const { return m_tabs; }
    // IDDOK of the list's current row, 0 when none.
    int currentDocId() const;

    // ZapSpr: the window shows the book (the journal command puts it back into journal mode).
    void openReferenceBook(const ReferenceBook& book);
    // The book shown, nullptr in journal mode.
    const ReferenceBook* referenceBook() const { return m_book; }
    // The book read again, the cursor kept on its row.
    void reloadReferenceBook();
    // "Ввести новый документ" in reference mode: an empty row to type into.
    void appendReferenceRow();
    // Writes the current row when it changed; false (and the reason shown) when refused.
    bool commitReferenceRow();
    ReferenceModel* referenceModel() const { return m_refModel; }

signals:
    // The element editor for the book's row with that key; values as the row shows them.
    void elementEditorRequested(const ReferenceBook* book, const QStringList& columns,
                                const QStringList& values);
    // The reference viewer was closed: the address and area lists are read again.
    void referenceBooksClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyFilter();
    void newDocument(int type);
    bool documentWindowBusy();
    void setReferenceMode(bool on);
    void referenceRowLeft(const QModelIndex& current, const QModelIndex& previous);
    // *wrote: the row was written (and the book should be read again)
    bool commitReferenceRow(int row, bool* wrote = nullptr);
    void deleteReferenceRow();
    void fitReferenceColumns();

    AppContext& m_app;
    Prompter& m_prompter;
    DocumentWindow& m_documents;
    QTreeWidget* m_tree;
    QTabBar* m_tabs;
    QTableView* m_list;
    ResultSetModel* m_model;
    QLineEdit* m_search;
    QMenu* m_newMenu;
    QList<QAction*> m_journalTools; // the receipt search: hidden in reference mode
    ReferenceModel* m_refModel;
    QAbstractItemDelegate* m_journalDelegate = nullptr; // the list's own, in journal mode
    QAbstractItemDelegate* m_choiceDelegate = nullptr;  // names for ids, in a reference book
    const ReferenceBook* m_book = nullptr;
    bool m_committing = false;
    bool m_placed = false;
};
