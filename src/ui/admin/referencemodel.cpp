/*
 * Holds a reference book in memory as text, two copies per row: what was read and what the user
 * has typed since. setRows() fills both copies alike, setData() touches only the typed one, and
 * changedCells() compares them so that a caller can write just the difference. A choice column
 * stores ids; data() turns an id into a name for display, while the edit role still gives the id.
 * ReferenceChoiceDelegate relies on that split: it finds the combo box entry by id and hands the
 * chosen id back through setData().
 */
#include "ui/admin/referencemodel.h"

#include "admin/refbooks.h"

#include <QComboBox>

// Columns, titles, choices and rows change together inside one model reset, so a view never
// combines the new columns with the old rows. The choices are matched to columns by position.
void ReferenceModel::setRows(const ResultSet& rows, bool editable,
                             std::vector<std::vector<TCmbMass>> choices) {
    beginResetModel();
    m_choices = std::move(choices);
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
        // Both copies start equal, so a freshly read row has no changed cells.
        m_rows.push_back({values, values, false});
    }
    endResetModel();
}

int ReferenceModel::appendEmptyRow() {
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    // Against an all-empty original, a filled cell counts as changed and one left empty does not,
    // so an untouched new row yields nothing to write.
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
    // An existing row stays in place and gets its read texts back; the signal spans the whole row
    // because any of its cells may have differed.
    m_rows[size_t(row)].values = m_rows[size_t(row)].original;
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

int ReferenceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReferenceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

const std::vector<TCmbMass>& ReferenceModel::choices(int column) const {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::vector<TCmbMass> none;
    return column >= 0 && size_t(column) < m_choices.size() ? m_choices[size_t(column)] : none;
}

QVariant ReferenceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QString value = m_rows[size_t(index.row())].values.value(index.column());
    // With choices {id "7", name "North"}, a cell holding "7" displays "North" but still gives "7"
    // for the edit role.
    if (role == Qt::DisplayRole && !choices(index.column()).empty()) {
        for (const TCmbMass& c : choices(index.column()))
            if (c.id == value)
                return c.name;
        if (value == u"0")
            return QString(); // none: a street of a settlement has no city
    }
    return value; // an id no row has any more, or a text typed over it, shows as it is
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
    // flags() decides here too, so code calling setData() directly cannot change column 0 or a
    // model that is not editable.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    m_rows[size_t(index.row())].values[index.column()] = value.toString();
    emit dataChanged(index, index);
    return true;
}

QWidget* ReferenceChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    // The cast needs the index to come straight from a ReferenceModel; with any other model, a
    // proxy included, the cell gets the ordinary text editor.
    const auto* model = qobject_cast<const ReferenceModel*>(index.model());
    if (!model || model->choices(index.column()).empty())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("ChoiceEditor"));
    for (const TCmbMass& c : model->choices(index.column()))
        box->addItem(c.name, c.id);
    return box;
}

void ReferenceChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // findData() gives -1 for an id that is not among the choices, which leaves the box with
        // nothing selected. setModelData() then writes nothing, so opening and closing the editor
        // keeps the old id.
        box->setCurrentIndex(box->findData(index.data(Qt::EditRole).toString()));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ReferenceChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                           const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        if (box->currentIndex() >= 0)
            model->setData(index, box->currentData().toString(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}
