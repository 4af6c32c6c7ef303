#pragma once

#include "admin/refbooks.h"
#include "context/appcontext.h"
#include "context/prompter.h"

#include <QWidget>

class QComboBox;
class QTableWidget;

// The element editor ("Элемент справочника"): one row per shown column of the book's row,
// titles on the left, values on the right; a parent reference shows its name and is chosen
// from a drop-down list over the cell. "О К" writes the changed columns of that row.
class ElementPanel : public QWidget {
    Q_OBJECT
public:
    ElementPanel(AppContext& app, Prompter& prompter, QWidget* parent = nullptr);

    // The row to edit: the book's columns and the row's values as text.
    void edit(const ReferenceBook& book, const QStringList& columns, const QStringList& values);
    QTableWidget* grid() const { return m_grid; }
    // The drop-down list of a choice row, placed over its value cell (editing a value).
    void editValue(int gridRow);
    QComboBox* choiceBox() const { return m_choice; }
    // "О К": true when the row was written.
    bool save();

signals:
    void saved();
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyChoice(int index);
    void choiceClosed();
    int fieldOfRow(int gridRow) const;

    AppContext& m_app;
    Prompter& m_prompter;
    QTableWidget* m_grid;
    QComboBox* m_choice;
    const ReferenceBook* m_book = nullptr;
    std::vector<TSprMass> m_fields;   // TSprMass
    QStringList m_original, m_values; // TElemMass, as read and as edited
    std::vector<int> m_rowField;      // grid row (from 0) -> field
    std::vector<TCmbMass> m_choices;  // TCmbMass of the open list
    int m_choiceRow = -1;
    int m_generation = 0; // one per list opened
    bool m_choiceApplied = false;
    bool m_escaped = false;
};
