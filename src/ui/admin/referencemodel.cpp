#include "ui/admin/referencemodel.h"

#include "admin/refbooks.h"

void ReferenceModel::setRows(const ResultSet& rows, bool editable) {
    beginResetModel();
    m_columns = rows.columns;
    m_titles.clear();
    for (const QString& c : m_columns)
        m_titles << columnTitle(c);
    m_editable = editable;
    m_rows.clear();
    m_rows.reserve(size_t(rows.rowCount));
    for (int r = 0; r < rows.rowCount; ++r) {
        QStringList values;
        for (int c = 0; c < rows.columns.size(); ++c)
            values << rows.at(r, c).toText();
        m_rows.push_back({values, values, false});
    }
    endResetModel();
}

int ReferenceModel::appendEmptyRow() {
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    const QStringList empty(m_columns.size(), QString());
    m_rows.push_back({empty, empty, true});
    endInsertRows();
    return row;
}

QMap<QString, QString> ReferenceModel::changedCells(int row) const {
    QMap<QString, QString> out;
    if (row < 0 || row >= int(m_rows.size()))
        return out;
    const Row& r = m_rows[size_t(row)];
    for (int c = 1; c < m_columns.size(); ++c) // the key is never written
        if (r.values[c] != r.original[c])
            out.insert(m_columns[c], r.values[c]);
    return out;
}

void ReferenceModel::revertRow(int row) {
    if (row < 0 || row >= int(m_rows.size()))
        return;
    if (m_rows[size_t(row)].isNew) {
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
        return;
    }
    m_rows[size_t(row)].values = m_rows[size_t(row)].original;
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

int ReferenceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReferenceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReferenceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_rows[size_t(index.row())].values.value(index.column());
}

QVariant ReferenceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_titles.value(section);
    return {};
}

Qt::ItemFlags ReferenceModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // the key is given by the program; the benefit kinds change through the element editor
    if (m_editable && index.column() > 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ReferenceModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    m_rows[size_t(index.row())].values[index.column()] = value.toString();
    emit dataChanged(index, index);
    return true;
}
