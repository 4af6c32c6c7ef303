#pragma once

#include "admin/refbooks.h"
#include "db/backend.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>
#include <QStyledItemDelegate>
#include <vector>

// The rows of a reference book as the viewer shows and edits them: texts per cell, with what
// each row held when it was read, so that leaving a row writes only the cells that changed.
class ReferenceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // `choices` per column: a choice column (a region, a city, …) keeps its id and shows the
    // chosen row's name.
    void setRows(const ResultSet& rows, bool editable,
                 std::vector<std::vector<TCmbMass>> choices = {});
    // The choices of a column; empty for a column that is no choice.
    const std::vector<TCmbMass>& choices(int column) const;
    const QStringList& columns() const { return m_columns; }
    // An empty row at the end, for typing (its key is given when it is written).
    int appendEmptyRow();
    bool isNewRow(int row) const { return m_rows[size_t(row)].isNew; }
    // The cells of a row that differ from what was read (all filled cells of a new row).
    QMap<QString, QString> changedCells(int row) const;
    bool isChanged(int row) const { return !changedCells(row).isEmpty(); }
    QStringList rowValues(int row) const { return m_rows[size_t(row)].values; }
    QString keyText(int row) const { return m_rows[size_t(row)].original.value(0); }
    // What was typed into a row is dropped (a new row disappears).
    void revertRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    struct Row {
        QStringList original;
        QStringList values;
        bool isNew = false;
    };
    QStringList m_columns;
    QStringList m_titles; // over the grid, in Russian
    std::vector<Row> m_rows;
    std::vector<std::vector<TCmbMass>> m_choices;
    bool m_editable = false;
};

// Edits a choice column of a ReferenceModel with a list of the names (the id is written); any
// other column as text.
class ReferenceChoiceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
};
