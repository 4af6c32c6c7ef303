/*
 * Builds the settings window and carries its edits to the Settings, Users and PenaltyRules
 * functions. load() reads a snapshot and then lets the fill functions rebuild the grids. The path,
 * name and switches wait for save(), whereas a requisite is written as soon as its cell changes,
 * and users, key rates and pauses are written by their own buttons. Calls that may fail run inside
 * succeeded(), whose result decides whether the screen is refreshed or left as typed. Two rules
 * tie the parts together: the id vectors follow the order of their lists, and m_filling is set
 * while code, not the user, changes the requisites grid.
 */
#include "ui/admin/settingspanel.h"

#include "admin/settings.h"
#include "admin/users.h"
#include "common/dates.h"
#include "penalties/penaltyrules.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Controls::button;

namespace {

// Leaves out the editable flag, so the cell can be selected but not typed into, even in a grid
// whose edit triggers are all on.
QTableWidgetItem* readOnly(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

// Many widgets are created without a parent: adding them to a layout or a tab gives them one, and
// that parent then deletes them. A widget left out of the layouts would have no owner.
SettingsPanel::SettingsPanel(AppContext& app, Prompter& prompter, QWidget* parent)
    : QWidget(parent), m_app(app), m_prompter(prompter), m_tabs(new QTabWidget(this)) {
    setObjectName(u"SettingsPanel"_s);

    // --- Общие ---
    auto* general = new QWidget;
    m_path = new QLineEdit;
    m_path->setObjectName(u"DatabasePathEdit"_s);
    auto* browse = button(u"..."_s, "DatabasePathButton");
    browse->setFixedWidth(30);
    // The hook is looked up at click time, so it can be set after construction. The chosen file
    // only goes into the edit box, and an empty answer, as from a cancelled dialog, leaves the
    // path as it was. Nothing is stored until save().
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file =
            chooseDatabaseFile
                ? chooseDatabaseFile()
                : QFileDialog::getOpenFileName(this, u"Файл базы данных"_s, m_path->text(),
                                               u"База данных (*.mdb);;Все файлы (*)"_s);
        if (!file.isEmpty())
            m_path->setText(file);
    });
    m_names = new QComboBox;
    m_names->setObjectName(u"DatabaseNameBox"_s);
    m_requisites = new QTableWidget(0, 2);
    m_requisites->setObjectName(u"RequisitesGrid"_s);
    m_requisites->horizontalHeader()->hide();
    m_requisites->verticalHeader()->hide();
    m_requisites->setColumnWidth(0, 150);
    m_requisites->horizontalHeader()->setStretchLastSection(true);
    // Any trigger opens a cell for typing, so the names in column 0 have to be made with
    // readOnly().
    m_requisites->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Stores a requisite right after its cell is edited, without waiting for "О К". The m_filling
    // test keeps fillRequisites() from writing back each value it has just read.
    connect(m_requisites, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_filling || item->column() != 1)
            return;
        // The name in column 0 is the key the value is stored under, so it must be shown exactly
        // as Settings gives it.
        const QString name = m_requisites->item(item->row(), 0)->text();
        // a refused value stays in its cell, on its row, for correction (the grid is not
        // refilled, so no row moves under the next edit)
        const bool stored =
            succeeded(m_prompter, [&] { Settings::setRequisite(m_app, name, item->text()); });
        // Colour, tooltip and data are item properties as well, and setting them can emit
        // itemChanged. Without the guard this handler would call itself and store the value again.
        m_filling = true;
        item->setBackground(stored ? QBrush() : QBrush(QColor(255, 220, 220)));
        item->setToolTip(stored ? QString() : u"Значение не записано: исправьте его"_s);
        // This mark is what save() looks for. A later successful edit of the same cell sets it to
        // false and clears the colour and tooltip with it.
        item->setData(Qt::UserRole, !stored);
        m_filling = false;
        if (!stored)
            m_requisites->setCurrentItem(item);
    });
    m_colour = new QCheckBox(u"Цветовая индикация исключенных из начисления"_s);
    m_colour->setObjectName(u"ColourExcludedCheck"_s);
    m_benefits = new QCheckBox(u"НАЧИСЛЯТЬ ЛЬГОТЫ"_s);
    m_benefits->setObjectName(u"ChargeBenefitsCheck"_s);
    auto* ok = button(u"О К"_s, "SettingsOk");
    auto* cancel = button(u"Отмена"_s, "SettingsCancel");
    // The button ignores the bool that save() returns; the window is asked to close by the signal
    // save() emits on success, so a refused save leaves it open.
    connect(ok, &QPushButton::clicked, this, &SettingsPanel::save);
    connect(cancel, &QPushButton::clicked, this, &SettingsPanel::closeRequested);
    auto* g = new QGridLayout(general);
    g->addWidget(new QLabel(u"Расположение файла базы данных:"_s), 0, 0, 1, 2);
    g->addWidget(m_path, 1, 0);
    g->addWidget(browse, 1, 1);
    g->addWidget(new QLabel(u"Наименование базы данных"_s), 2, 0, 1, 2);
    g->addWidget(m_names, 3, 0, 1, 2);
    g->addWidget(new QLabel(u"Значения полей по умолчанию:"_s), 4, 0, 1, 2);
    g->addWidget(m_requisites, 5, 0, 1, 2);
    g->addWidget(m_colour, 6, 0, 1, 2);
    g->addWidget(m_benefits, 7, 0, 1, 2);
    auto* gb = new QHBoxLayout;
    gb->addStretch();
    gb->addWidget(ok);
    gb->addWidget(cancel);
    g->addLayout(gb, 8, 0, 1, 2);
    // The requisites grid in row 5 takes the spare height; the rows around it keep their natural
    // size.
    g->setRowStretch(5, 1);

    // --- Пользователи ---
    auto* usersTab = new QWidget;
    m_users = new QTableWidget(0, 2);
    m_users->setObjectName(u"UsersGrid"_s);
    m_users->setHorizontalHeaderLabels({u"Пользователь"_s, u"Права"_s});
    m_users->verticalHeader()->hide();
    m_users->setColumnWidth(0, 118);
    m_users->setColumnWidth(1, 117);
    m_users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_users->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_users->setSelectionMode(QAbstractItemView::SingleSelection);
    m_users->setFixedWidth(260);
    m_users->setWordWrap(false);
    // The signal's row and column are dropped: changeUser() works on the current row, which the
    // double click has already selected.
    connect(m_users, &QTableWidget::cellDoubleClicked, this, &SettingsPanel::changeUser);
    auto* add = button(u"Добавить"_s, "AddUserButton");
    auto* change = button(u"Изменить"_s, "ChangeUserButton");
    auto* remove = button(u"Удалить"_s, "DeleteUserButton");
    auto* close = button(u"Закрыть"_s, "CloseUsersButton");
    connect(add, &QPushButton::clicked, this, &SettingsPanel::addUser);
    connect(change, &QPushButton::clicked, this, &SettingsPanel::changeUser);
    connect(remove, &QPushButton::clicked, this, &SettingsPanel::deleteUser);
    connect(close, &QPushButton::clicked, this, &SettingsPanel::closeRequested);
    m_userGroup = new QGroupBox(u"Имя и пароль"_s);
    m_userGroup->setObjectName(u"UserGroup"_s);
    m_userName = new QLineEdit;
    m_userName->setObjectName(u"UserNameEdit"_s);
    m_userPassword = new QLineEdit;
    m_userPassword->setObjectName(u"UserPasswordEdit"_s);
    m_userRights = new QComboBox;
    m_userRights->setObjectName(u"UserRightsBox"_s);
    // The position in this list is the rights number itself: storeUser() passes the current index
    // on, and fillUsers() looks the name up by the stored number. Sorting or filtering the box
    // would give users the wrong rights.
    m_userRights->addItems(Users::rightsNames());
    auto* store = button(u"О К"_s, "StoreUserButton");
    auto* abandon = button(u"X"_s, "CancelUserButton");
    abandon->setFixedWidth(30);
    connect(store, &QPushButton::clicked, this, &SettingsPanel::storeUser);
    connect(abandon, &QPushButton::clicked, this, &SettingsPanel::cancelUser);
    // Enter in the name box moves on to the password, and Enter there stores the user, so the
    // group can be filled in without the mouse.
    connect(m_userName, &QLineEdit::returnPressed, m_userPassword, qOverload<>(&QWidget::setFocus));
    connect(m_userPassword, &QLineEdit::returnPressed, this, &SettingsPanel::storeUser);
    auto* ug = new QGridLayout(m_userGroup);
    ug->addWidget(new QLabel(u"Имя"_s), 0, 0);
    ug->addWidget(m_userName, 0, 1);
    ug->addWidget(new QLabel(u"Пароль"_s), 1, 0);
    ug->addWidget(m_userPassword, 1, 1);
    ug->addWidget(new QLabel(u"Права"_s), 2, 0);
    ug->addWidget(m_userRights, 2, 1);
    auto* ub = new QHBoxLayout;
    ub->addStretch();
    ub->addWidget(store);
    ub->addWidget(abandon);
    ug->addLayout(ub, 3, 0, 1, 2);
    // Hidden until addUser() or changeUser() opens it, since both decide first whose data the
    // boxes hold.
    m_userGroup->hide();
    auto* sideBox = new QWidget;
    sideBox->setFixedWidth(200);
    auto* side = new QVBoxLayout(sideBox);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(add);
    side->addWidget(change);
    side->addWidget(remove);
    side->addWidget(m_userGroup);
    side->addStretch();
    side->addWidget(close);
    auto* ul = new QGridLayout(usersTab);
    ul->addWidget(new QLabel(u"Список пользователей :"_s), 0, 0);
    ul->addWidget(m_users, 1, 0);
    ul->addWidget(sideBox, 1, 1);

    // --- Дополнительно ---
    m_services = new QTableWidget(0, 4);
    m_services->setObjectName(u"ServicesGrid"_s);
    m_services->setHorizontalHeaderLabels({QString(), QString(), QString(), QString()});
    m_services->verticalHeader()->hide();
    m_services->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_services->setColumnWidth(0, 50);
    m_services->setColumnWidth(1, 230);
    auto* extra = new QWidget;
    auto* el = new QVBoxLayout(extra);
    el->addWidget(m_services);

    m_tabs->setObjectName(u"SettingsTabs"_s);
    m_tabs->addTab(general, u"Общие"_s);
    m_tabs->addTab(usersTab, u"Пользователи"_s);
    m_tabs->addTab(extra, u"Дополнительно"_s);

    // --- Пени ---
    m_keyRates = new QTableWidget(0, 3);
    m_keyRates->setObjectName(u"KeyRatesGrid"_s);
    m_keyRates->setHorizontalHeaderLabels({u"С даты"_s, u"Ставка, %"_s, u"Откуда"_s});
    m_keyRates->verticalHeader()->hide();
    m_keyRates->verticalHeader()->setDefaultSectionSize(20);
    m_keyRates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_keyRates->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_keyRates->setColumnWidth(0, 100);
    m_keyRates->setColumnWidth(1, 80);
    m_keyRates->horizontalHeader()->setStretchLastSection(true);
    m_keyRateDate = Controls::datePicker("KeyRateDate");
    m_keyRate = new QLineEdit;
    m_keyRate->setObjectName(u"KeyRateEdit"_s);
    m_keyRate->setPlaceholderText(u"16,5"_s);
    m_keyRate->setFixedWidth(70);
    auto* addRate = button(u"Добавить ставку"_s, "KeyRateButton");
    connect(addRate, &QPushButton::clicked, this, &SettingsPanel::addKeyRate);
    // Enter in the rate box does the same as the button.
    connect(m_keyRate, &QLineEdit::returnPressed, this, &SettingsPanel::addKeyRate);
    auto* penalties = new QWidget;
    auto* pl = new QVBoxLayout(penalties);
    auto* caption = new QLabel(u"Ключевая ставка Банка России для расчета пени (закон и решения, "
                               u"добавленные администратором):"_s);
    caption->setWordWrap(true);
    pl->addWidget(caption);
    pl->addWidget(m_keyRates);
    m_keyRateCap = new QLabel;
    m_keyRateCap->setObjectName(u"KeyRateCapLabel"_s);
    m_keyRateCap->setWordWrap(true);
    pl->addWidget(m_keyRateCap);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(u"С даты"_s));
    row->addWidget(m_keyRateDate);
    row->addWidget(new QLabel(u"ставка, %"_s));
    row->addWidget(m_keyRate);
    row->addStretch();
    row->addWidget(addRate);
    pl->addLayout(row);
    m_tabs->addTab(penalties, u"Пени"_s);

    // --- Паузы пени ---
    m_pauses = new QTableWidget(0, 4);
    m_pauses->setObjectName(u"PausesGrid"_s);
    m_pauses->setHorizontalHeaderLabels({u"С"_s, u"По"_s, u"Долги до"_s, u"Основание"_s});
    m_pauses->verticalHeader()->hide();
    m_pauses->verticalHeader()->setDefaultSectionSize(20);
    m_pauses->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pauses->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pauses->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pauses->setWordWrap(true);
    // a long ground whole, on as many lines as the column's width needs
    m_pauses->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int c = 0; c < 3; ++c)
        m_pauses->setColumnWidth(c, 80);
    m_pauses->horizontalHeader()->setStretchLastSection(true);
    m_pauseFrom = Controls::datePicker("PauseFrom");
    m_pauseTo = Controls::datePicker("PauseTo");
    m_pauseDebtsBefore = Controls::datePicker("PauseDebtsBefore");
    // Matches the unchecked box created next. From then on the toggled signal keeps the two in
    // step, also when addPause() unchecks the box from code.
    m_pauseDebtsBefore->setEnabled(false);
    m_pauseOnlyDebts = new QCheckBox(u"только на долги, возникшие до"_s);
    m_pauseOnlyDebts->setObjectName(u"PauseOnlyDebts"_s);
    connect(m_pauseOnlyDebts, &QCheckBox::toggled, m_pauseDebtsBefore, &QWidget::setEnabled);
    m_pauseReason = new QLineEdit;
    m_pauseReason->setObjectName(u"PauseReason"_s);
    m_pauseReason->setPlaceholderText(u"постановление № … от …"_s);
    connect(m_pauseReason, &QLineEdit::returnPressed, this, &SettingsPanel::addPause);
    auto* addPauseButton = button(u"Добавить паузу"_s, "PauseAddButton");
    connect(addPauseButton, &QPushButton::clicked, this, &SettingsPanel::addPause);
    auto* removePauseButton = button(u"Удалить паузу"_s, "PauseRemoveButton");
    connect(removePauseButton, &QPushButton::clicked, this, &SettingsPanel::removePause);
    auto* pauses = new QWidget;
    auto* ql = new QVBoxLayout(pauses);
    auto* pauseCaption = new QLabel(u"Дни, когда пени не начисляются (закон и паузы, добавленные "
                                    u"администратором, например региональные):"_s);
    pauseCaption->setWordWrap(true);
    ql->addWidget(pauseCaption);
    ql->addWidget(m_pauses);
    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel(u"С"_s));
    dates->addWidget(m_pauseFrom);
    dates->addWidget(new QLabel(u"по"_s));
    dates->addWidget(m_pauseTo);
    dates->addStretch();
    ql->addLayout(dates);
    auto* debts = new QHBoxLayout;
    debts->addWidget(m_pauseOnlyDebts);
    debts->addWidget(m_pauseDebtsBefore);
    debts->addStretch();
    ql->addLayout(debts);
    auto* reason = new QHBoxLayout;
    reason->addWidget(new QLabel(u"Основание"_s));
    reason->addWidget(m_pauseReason);
    ql->addLayout(reason);
    auto* pauseButtons = new QHBoxLayout;
    pauseButtons->addStretch();
    pauseButtons->addWidget(removePauseButton);
    pauseButtons->addWidget(addPauseButton);
    ql->addLayout(pauseButtons);
    m_tabs->addTab(pauses, u"Паузы пени"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    setFixedSize(500, 430);
}

// Brings the window back to its first tab with stored values and drops a half-typed user. The
// snapshot is read before any control is touched, so if that fails the fields and grids keep what
// they had.
void SettingsPanel::load() {
    m_userGroup->hide();
    m_tabs->setCurrentIndex(0);
    Settings::Snapshot s;
    if (!succeeded(m_prompter, [&] { s = Settings::load(m_app); }))
        return;
    m_names->clear();
    // m_nameIds runs parallel to the combo box: entry i of the box has its number at m_nameIds[i].
    // Both are cleared and filled together, because save() finds the number by the current index.
    m_nameIds.clear();
    for (const Settings::DatabaseName& n : s.names) {
        m_names->addItem(n.name);
        m_nameIds.push_back(n.nom);
    }
    // selectedName is used as a position in the list, not as a database number; with no names, -1
    // leaves the box without a selection.
    m_names->setCurrentIndex(s.names.empty() ? -1 : s.selectedName);
    m_path->setText(s.databasePath);
    m_colour->setChecked(s.colourExcluded);
    m_benefits->setChecked(s.chargeBenefits);
    fillServices();
    fillKeyRates();
    fillPauses();
    fillUsers();
    fillRequisites();
}

void SettingsPanel::fillServices() {
    m_services->setRowCount(0);
    for (const QStringList& service : Settings::services(m_app.db())) {
        const int r = m_services->rowCount();
        m_services->insertRow(r);
        for (int c = 0; c < service.size(); ++c)
            m_services->setItem(r, c, readOnly(service[c]));
    }
}

void SettingsPanel::fillRequisites() {
    // Each setItem() below can emit itemChanged, which would otherwise store the values again
    // while the grid is still being built. The flag has to be cleared at the end, or the user's
    // own edits would be ignored from then on.
    m_filling = true;
    m_requisites->setRowCount(0);
    std::vector<Settings::Requisite> list;
    // The result is not needed: after a failed read the list is still empty, so the loop adds
    // nothing, the grid stays empty and the flag is still cleared.
    succeeded(m_prompter, [&] { list = Settings::requisites(m_app.db()); });
    for (const Settings::Requisite& r : list) {
        const int row = m_requisites->rowCount();
        m_requisites->insertRow(row);
        m_requisites->setItem(row, 0, readOnly(r.name));
        // The value cell is a plain item and so editable. It carries no refusal mark, which means
        // refilling the grid also forgets earlier refusals.
        m_requisites->setItem(row, 1, new QTableWidgetItem(r.value));
    }
    m_filling = false;
}

// Rebuilds the grid and m_userIds in one pass, so row i belongs to m_userIds[i]. The grid is not
// sorted afterwards; sorting it would break that link, and changes and deletions would reach
// another user.
void SettingsPanel::fillUsers() {
    m_users->setRowCount(0);
    m_userIds.clear();
    std::vector<Users::Entry> users;
    succeeded(m_prompter, [&] { users = Users::list(m_app.db()); });
    for (const Users::Entry& u : users) {
        const int row = m_users->rowCount();
        m_users->insertRow(row);
        m_users->setItem(row, 0, readOnly(u.name));
        // value() gives an empty text for a number outside the list, so the row still appears,
        // with a blank right.
        m_users->setItem(row, 1, readOnly(Users::rightsNames().value(u.rights)));
        m_userIds.push_back(u.id);
    }
    // A current row gives the change and delete buttons a user to act on right after filling.
    if (!m_userIds.empty())
        m_users->setCurrentCell(0, 0);
    // names and rights whole («Старший оператор»): the grid is as wide as they need
    m_users->resizeColumnsToContents();
    // The width is the columns plus both frame edges plus room for a scroll bar, whether it shows
    // or not. Columns of 250, a frame of 1 and a bar of 15 need 250 + 2 + 15 = 267, which is used;
    // columns of 200 need 217, so the minimum of 260 applies.
    const int needed = m_users->horizontalHeader()->length() + 2 * m_users->frameWidth() +
                       m_users->verticalScrollBar()->sizeHint().width();
    m_users->setFixedWidth(std::max(260, needed));
}

// 0 means that no user is selected. Callers must stop on it, because 0 in m_editedUser stands for
// a new user.
int SettingsPanel::currentUserId() const {
    const int row = m_users->currentRow();
    return row >= 0 && size_t(row) < m_userIds.size() ? m_userIds[size_t(row)] : 0;
}

bool SettingsPanel::save() {
    // a refused requisite is still in its cell: the window does not close as if it were kept
    QStringList refused;
    QTableWidgetItem* first = nullptr;
    // Goes through all the rows, so the message names each refused requisite at once, while only
    // the first one is selected. This runs before Settings::save(), so a refusal in the grid also
    // holds back the path, name and switches.
    for (int row = 0; row < m_requisites->rowCount(); ++row)
        if (QTableWidgetItem* value = m_requisites->item(row, 1);
            value && value->data(Qt::UserRole).toBool()) {
            refused << u"«%1»"_s.arg(m_requisites->item(row, 0)->text());
            if (!first)
                first = value;
        }
    if (first) {
        m_requisites->setCurrentItem(first);
        m_prompter.warn(u"Не записано значение реквизита %1 (строка выделена). Исправьте его или "
                        u"верните прежнее, затем нажмите «О К»."_s.arg(refused.join(u", "_s)));
        return false;
    }
    const int index = m_names->currentIndex();
    // Translates the position in the box into the stored number; 0 goes to Settings::save() when
    // nothing is selected.
    const qint64 nom =
        index >= 0 && size_t(index) < m_nameIds.size() ? m_nameIds[size_t(index)] : 0;
    QString problem;
    // There are two ways to fail: the call itself, handled by succeeded(), and a text returned in
    // `problem`, shown here as a warning. Both leave the window open with the entries intact.
    if (!succeeded(m_prompter, [&] {
            problem = Settings::save(
                m_app, {m_path->text(), nom, m_colour->isChecked(), m_benefits->isChecked()},
                m_configPath);
        }))
        return false;
    if (!problem.isEmpty()) {
        m_prompter.warn(problem);
        return false;
    }
    // Emitted before the close request, so directly connected listeners take up the new settings
    // while the window is still open.
    emit settingsSaved();
    emit closeRequested();
    return true;
}

void SettingsPanel::addUser() {
    // 0 makes storeUser() add instead of change. The password hints are cleared as well, since
    // changeUser() may have left "прежний пароль" there, which would be untrue for a new user.
    m_editedUser = 0;
    m_userName->clear();
    m_userPassword->clear();
    m_userPassword->setPlaceholderText({});
    m_userPassword->setToolTip({});
    m_userRights->setCurrentIndex(0);
    m_userGroup->show();
    m_userName->setFocus();
}

void SettingsPanel::changeUser() {
    const int id = currentUserId();
    if (id == 0)
        return;
    // The id is kept from this moment, so selecting another row while the group is open does not
    // redirect the change to that user.
    m_editedUser = id;
    const int row = m_users->currentRow();
    m_userName->setText(m_users->item(row, 0)->text());
    m_userPassword->clear(); // kept as a hash, it cannot be shown: an empty box keeps it
    m_userPassword->setPlaceholderText(u"прежний пароль"_s);
    m_userPassword->setToolTip(u"Оставьте пустым, чтобы пароль не менять"_s);
    // indexOf() gives -1 for a text that is not in the list, and max() turns that into the first
    // entry, so the box always has a selection and storeUser() never passes -1 for this reason.
    m_userRights->setCurrentIndex(
        std::max(0, int(Users::rightsNames().indexOf(m_users->item(row, 1)->text()))));
    m_userGroup->show();
    m_userName->setFocus();
}

void SettingsPanel::storeUser() {
    // An absent password and an empty one differ: when changing a user, an empty box becomes
    // "absent", but for a new user the empty text is passed on as typed, for Users::add() to
    // judge.
    std::optional<QString> password = m_userPassword->text();
    if (m_editedUser != 0 && password->isEmpty())
        password.reset(); // the user keeps his password
    const Users::Input input{m_userName->text(), password, m_userRights->currentIndex()};
    Users::Write w;
    if (!succeeded(m_prompter, [&] {
            // Both calls return the same kind of result, so the refusal and the reselection below
            // serve adding and changing alike.
            w = m_editedUser == 0 ? Users::add(m_app, input)
                                  : Users::change(m_app, m_editedUser, input);
        }))
        return;
    if (!w.ok()) {
        m_prompter.warn(w.refusal); // the group stays open with what was typed
        return;
    }
    m_userGroup->hide();
    fillUsers();
    // fillUsers() has just put the selection on the first row. The stored user is found again by
    // id, because his row may have moved or may be new.
    for (size_t i = 0; i < m_userIds.size(); ++i)
        if (m_userIds[i] == w.id)
            m_users->setCurrentCell(int(i), 0);
}

// m_editedUser is left alone: both ways of opening the group set it again.
void SettingsPanel::cancelUser() {
    m_userGroup->hide();
}

void SettingsPanel::deleteUser() {
    // The id is taken before the question is asked, so the answer applies to the user named in it.
    const int id = currentUserId();
    if (id == 0)
        return;
    const QString name = m_users->item(m_users->currentRow(), 0)->text();
    if (!m_prompter.ask(u"ВНИМАНИЕ!!!"_s, u"Удалить пользователя «%1»?"_s.arg(name)))
        return;
    Users::Write w;
    if (!succeeded(m_prompter, [&] { w = Users::remove(m_app, id); }))
        return;
    // A refusal is shown but does not end the function: the list is read again either way, so the
    // grid shows what is stored. The group is closed because it might hold the user just removed.
    if (!w.ok())
        m_prompter.warn(w.refusal);
    m_userGroup->hide();
    fillUsers();
}

// Shows the rules with the office's own additions merged in. They are read before the grid is
// touched, so a failed read keeps the old rows.
void SettingsPanel::fillKeyRates() {
    PenaltyRules::Rules rules;
    if (!succeeded(m_prompter, [&] { rules = PenaltyRules::withOffice(m_app.db()); }))
        return;
    // Setting the exact row count drops surplus rows, and the loop replaces all three cells of
    // each remaining one, so no earlier clearing is needed.
    m_keyRates->setRowCount(int(rules.keyRates.size()));
    for (int r = 0; r < int(rules.keyRates.size()); ++r) {
        const PenaltyRules::KeyRate& k = rules.keyRates[size_t(r)];
        m_keyRates->setItem(r, 0, new QTableWidgetItem(Dates::shortDate(k.from)));
        m_keyRates->setItem(r, 1, new QTableWidgetItem(PenaltyRules::rateText(k.rate)));
        m_keyRates->setItem(r, 2, new QTableWidgetItem(k.office ? u"добавлена"_s : u"закон"_s));
    }
    m_keyRates->scrollToBottom();
    // Each cap becomes one sentence and they are joined with spaces: two caps give two sentences
    // in the one label, and no caps leave it empty.
    QStringList caps;
    for (const PenaltyRules::Cap& c : rules.caps)
        caps << u"Не выше %1 % с %2 по %3 (%4)."_s.arg(PenaltyRules::rateText(c.rate),
                                                       Dates::shortDate(c.from),
                                                       Dates::shortDate(c.to), c.source);
    m_keyRateCap->setText(caps.join(u' '));
    m_keyRateDate->setDate(QDate::currentDate());
}

void SettingsPanel::fillPauses() {
    PenaltyRules::Rules rules;
    if (!succeeded(m_prompter, [&] { rules = PenaltyRules::withOffice(m_app.db()); }))
        return;
    m_pauses->setRowCount(int(rules.pauses.size()));
    for (int r = 0; r < int(rules.pauses.size()); ++r) {
        const PenaltyRules::Pause& p = rules.pauses[size_t(r)];
        // An invalid debtsBefore means the pause has no limit by the age of the debt, and its cell
        // stays blank. The addition to the ground marks the pauses of the law for the reader; the
        // code goes by the flag stored below.
        const QStringList cells{Dates::shortDate(p.from), Dates::shortDate(p.to),
                                p.debtsBefore.isValid() ? Dates::shortDate(p.debtsBefore)
                                                        : QString(),
                                p.office ? p.source : p.source + u" (закон)"_s};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Stored so that removePause() can tell an office pause from one of the law without
            // reading the rules again or parsing the visible text.
            item->setData(Qt::UserRole, p.office);
            item->setToolTip(cells[3]);
            m_pauses->setItem(r, c, item);
        }
    }
    m_pauseFrom->setDate(QDate::currentDate());
    m_pauseTo->setDate(QDate::currentDate());
    m_pauseDebtsBefore->setDate(QDate::currentDate());
}

void SettingsPanel::addPause() {
    // The date beside the checkbox counts only when the box is checked; otherwise an invalid date
    // is passed, which fillPauses() shows as a blank cell. The closing `true` marks the pause as
    // the office's own.
    const PenaltyRules::Pause p{m_pauseFrom->date(), m_pauseTo->date(),
                                m_pauseOnlyDebts->isChecked() ? m_pauseDebtsBefore->date()
                                                              : QDate(),
                                m_pauseReason->text(), true};
    // The inputs are cleared only after the pause is stored. After a failure they stay for
    // correction, with the cursor in the ground.
    if (succeeded(m_prompter, [&] { PenaltyRules::addPause(m_app, p); })) {
        m_pauseReason->clear();
        m_pauseOnlyDebts->setChecked(false);
        fillPauses();
    } else {
        m_pauseReason->setFocus();
    }
}

void SettingsPanel::removePause() {
    const int row = m_pauses->currentRow();
    // Both tests are needed before the cells are read: there may be no current row, and item()
    // gives null for a cell that was never filled.
    if (row < 0 || !m_pauses->item(row, 0)) {
        m_prompter.warn(u"Выберите в таблице паузу, которую нужно удалить."_s);
        return;
    }
    if (!m_pauses->item(row, 0)->data(Qt::UserRole).toBool()) {
        m_prompter.warn(u"Паузы закона не удаляются: удалить можно только добавленную "
                        u"администратором."_s);
        return;
    }
    // The start date alone tells PenaltyRules::removePause() which pause to remove. It is read
    // back from the visible text, so column 0 must keep a date form that parseRussian()
    // understands.
    const QDate from = Dates::parseRussian(m_pauses->item(row, 0)->text())->date();
    if (!m_prompter.askBeforeDeleting(
            u"Удаление паузы"_s,
            u"Удалить паузу с %1 по %2? Пени за эти дни будут начисляться при следующих расчетах."_s
                .arg(m_pauses->item(row, 0)->text(), m_pauses->item(row, 1)->text())))
        return;
    // The grid is refilled only after a successful removal; otherwise the row stays and can be
    // tried again.
    if (succeeded(m_prompter, [&] { PenaltyRules::removePause(m_app, from); }))
        fillPauses();
}

void SettingsPanel::addKeyRate() {
    // The text is checked before it is parsed, so parseRate() below only gets a text that
    // rateProblem() has accepted. A rejected one stays in the box with the cursor on it.
    if (const QString p = PenaltyRules::rateProblem(m_keyRate->text()); !p.isEmpty()) {
        m_prompter.error(p);
        m_keyRate->setFocus();
        return;
    }
    if (succeeded(m_prompter, [&] {
            PenaltyRules::setKeyRate(m_app, m_keyRateDate->date(),
                                     PenaltyRules::parseRate(m_keyRate->text()));
        })) {
        // Cleared only once the rate is stored. fillKeyRates() then shows it in the grid and sets
        // the date back to today for the next entry.
        m_keyRate->clear();
        fillKeyRates();
    }
}
