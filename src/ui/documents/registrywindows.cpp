/*
 * Two windows over the registry routines: one imports a payment file and hands the result to the
 * report window, the other gives payments of unknown accounts to subscribers one at a time. Each
 * keeps a vector from the core in step with the widget that shows it, so an index in the format
 * box or the grid is also an index in m_formats or m_rows. open() fills these vectors, and run()
 * and assignCurrent() have nothing to work on before it. Calls that can fail run inside
 * succeeded(). An import that leaves unknown accounts announces it by a signal.
 */
#include "ui/documents/registrywindows.h"

#include "context/config.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"
#include "ui/reports/reportwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// --- the import ---

RegistryImportWindow::RegistryImportWindow(AppContext& app, Prompter& prompter,
                                           ReportWindow& report, QWidget* parent)
    : QWidget(parent, Qt::Window), m_app(app), m_prompter(prompter), m_report(report) {
    setObjectName(u"RegistryImportWindow"_s);
    Controls::closeOnEscape(this);
    setWindowTitle(u"Загрузка реестра платежей"_s);
    m_file = new QLineEdit;
    m_file->setObjectName(u"RegistryFileEdit"_s);
    m_file->setMinimumWidth(420);
    auto* find = new QPushButton(u"Найти"_s);
    find->setObjectName(u"RegistryFindButton"_s);
    m_format = new QComboBox;
    m_format->setObjectName(u"RegistryFormatBox"_s);
    m_layout = new QLabel;
    m_layout->setObjectName(u"RegistryFormatLabel"_s);
    m_layout->setWordWrap(true);
    m_load = new QPushButton(u"Загрузить"_s);
    m_load->setObjectName(u"RegistryLoadButton"_s);
    m_load->setDefault(true);
    auto* close = new QPushButton(u"Закрыть"_s);
    close->setObjectName(u"RegistryCloseButton"_s);

    // A cancelled dialog gives an empty path, and the field then keeps what it had. The dialog
    // starts at the path already typed, or in the folder derived from the database path when the
    // field is empty.
    connect(find, &QPushButton::clicked, this, [this] {
        const QString path =
            chooseFile
                ? chooseFile()
                : QFileDialog::getOpenFileName(this, u"Реестр платежей"_s,
                                               m_file->text().isEmpty()
                                                   ? officeFolder(m_app.state.DatabasePath)
                                                   : m_file->text(),
                                               u"Реестры (*.txt *.csv *.dat);;Все файлы (*)"_s);
        if (!path.isEmpty())
            setFile(path);
    });
    // open() clearing the box sends -1 here, which blanks the label. The first item added sends 0,
    // so m_formats has to be filled before the box is.
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_layout->setText(i >= 0 && size_t(i) < m_formats.size()
                              ? u"Кодировка %1, разделитель «%2», дата %3"_s.arg(
                                    QString::fromLatin1(m_formats[size_t(i)].encoding),
                                    m_formats[size_t(i)].separator == u'\t'
                                        ? u"табуляция"_s
                                        : QString(m_formats[size_t(i)].separator),
                                    m_formats[size_t(i)].dateForm)
                              : QString());
    });
    connect(m_load, &QPushButton::clicked, this, &RegistryImportWindow::run);
    // The window is a plain QWidget, where a default button does not react to Enter, so the field
    // starts the import itself.
    connect(m_file, &QLineEdit::returnPressed, this, &RegistryImportWindow::run);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* g = new QGridLayout;
    g->addWidget(new QLabel(u"Файл реестра:"_s), 0, 0);
    g->addWidget(m_file, 0, 1);
    g->addWidget(find, 0, 2);
    g->addWidget(new QLabel(u"Формат:"_s), 1, 0);
    g->addWidget(m_format, 1, 1, 1, 2);
    g->addWidget(m_layout, 2, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_load);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(g);
    auto* rule = new QLabel(u"Файл проверяется целиком: при любой ошибке в базу ничего не "
                            u"записывается. Платежи с неизвестным лицевым счетом откладываются "
                            u"в «Неопознанные платежи»."_s);
    rule->setWordWrap(true);
    layout->addWidget(rule);
    layout->addStretch();
    layout->addLayout(buttons);
}

// The chosen format is remembered by its caption, not its index, because the list read again may
// have another order or length.
void RegistryImportWindow::open() {
    const QString current = m_format->currentText();
    m_formats.clear();
    m_format->clear();
    // The result is not tested: after a failure the vector and the box are both empty, the window
    // still opens, and run() stops at asking for a format.
    succeeded(m_prompter,
              [&] { m_formats = Registry::formats(officeFolder(m_app.state.DatabasePath)); });
    for (const Registry::Format& f : m_formats)
        m_format->addItem(f.title.isEmpty() ? f.name : f.name + u" — "_s + f.title);
    // When the caption is not found, as on the first opening, the first format stays current,
    // because adding it to the empty box selected it.
    const int again = m_format->findText(current);
    if (again >= 0)
        m_format->setCurrentIndex(again);
    // The new captions may need another width, so the size is settled before the window is centred
    // by it.
    adjustSize();
    if (parentWidget())
        Controls::centreOver(this, parentWidget());
    show();
    raise();
    activateWindow();
}

void RegistryImportWindow::setFile(const QString& path) {
    m_file->setText(QDir::toNativeSeparators(path));
}

// The field is cleared and the window closed only after a successful import; a failed one leaves
// the file and the format in place for another try.
void RegistryImportWindow::run() {
    if (!m_app.connected())
        return;
    // The field shows native separators and the import gets forward slashes: on Windows
    // C:\bank\may.txt becomes C:/bank/may.txt.
    const QString path = QDir::fromNativeSeparators(m_file->text().trimmed());
    if (path.isEmpty()) {
        m_prompter.notify(u"Укажите файл реестра (кнопка «Найти»)."_s);
        return;
    }
    const int i = m_format->currentIndex();
    // The index is -1 when no format could be read; the check also keeps m_formats[i] below within
    // range.
    if (i < 0 || size_t(i) >= m_formats.size()) {
        m_prompter.notify(u"Выберите формат реестра."_s);
        return;
    }
    Registry::Report report;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = succeeded(
        m_prompter, [&] { report = Registry::importFile(m_app, path, m_formats[size_t(i)]); });
    // Qt stacks override cursors, so this must run after success and failure alike, before the
    // early return.
    QApplication::restoreOverrideCursor();
    if (!done)
        return;
    ReportTable table;
    Registry::fillReport(table, report);
    m_report.showTable(table);
    // With the field emptied, the next opening starts without a file, and a stray press of the
    // button cannot import the same one again.
    m_file->clear();
    close();
    if (!report.unidentified.empty())
        emit unidentifiedLeft();
}

// --- the unidentified payments ---

UnidentifiedWindow::UnidentifiedWindow(AppContext& app, Prompter& prompter, QWidget* parent)
    : QWidget(parent, Qt::Window), m_app(app), m_prompter(prompter) {
    setObjectName(u"UnidentifiedWindow"_s);
    Controls::closeOnEscape(this);
    setWindowTitle(u"Неопознанные платежи"_s);
    // The nine columns are in the order of the cells in refresh(), which also picks the
    // right-aligned ones by number; a change of order has to be made in both places.
    m_grid = new QTableWidget(0, 9);
    m_grid->setObjectName(u"UnidentifiedGrid"_s);
    m_grid->setHorizontalHeaderLabels({u"Реестр"_s, u"П/п"_s, u"Дата"_s, u"Строка"_s,
                                       u"Л/с в реестре"_s, u"ФИО"_s, u"Адрес"_s, u"Период"_s,
                                       u"Сумма"_s});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_account = new QLineEdit;
    m_account->setObjectName(u"UnidentifiedAccountEdit"_s);
    m_account->setPlaceholderText(u"лицевой счет абонента"_s);
    m_assign = new QPushButton(u"Отнести абоненту"_s);
    m_assign->setObjectName(u"UnidentifiedAssignButton"_s);
    auto* close = new QPushButton(u"Закрыть"_s);
    connect(m_assign, &QPushButton::clicked, this, &UnidentifiedWindow::assignCurrent);
    connect(m_account, &QLineEdit::returnPressed, this, &UnidentifiedWindow::assignCurrent);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // the registry's account as a start for the one typed
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // The row is -1 when the grid loses its current cell, as when refresh() leaves it without
        // rows.
        if (row >= 0 && size_t(row) < m_rows.size())
            m_account->setText(m_rows[size_t(row)].account);
    });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(u"Лицевой счет:"_s));
    bottom->addWidget(m_account);
    bottom->addWidget(m_assign);
    bottom->addStretch();
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(bottom);
    resize(900, 420);
}

void UnidentifiedWindow::open() {
    refresh();
    if (parentWidget())
        Controls::centreOver(this, parentWidget());
    show();
    raise();
    activateWindow();
}

// The old rows are dropped before the query, so a failed read shows an empty grid with the button
// off, not payments that may have been assigned already.
void UnidentifiedWindow::refresh() {
    m_rows.clear();
    succeeded(m_prompter, [&] { m_rows = Registry::unidentified(m_app.db()); });
    m_grid->setRowCount(int(m_rows.size()));
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Registry::Unidentified& u = m_rows[r];
        const QStringList cells = {u.file,
                                   u.orderNumber,
                                   u.date.toString(u"dd.MM.yyyy"_s),
                                   QString::number(u.line),
                                   u.account,
                                   u.name,
                                   u.address,
                                   u.period,
                                   Money::kopecksText(u.amount)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == 3 || c == 8)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table owns the item from here on and deletes the one it replaces.
            m_grid->setItem(int(r), c, item);
        }
    }
    m_grid->resizeColumnsToContents();
    m_assign->setEnabled(!m_rows.empty());
    // The account is set directly as well as by the cell change signal. After the first of three
    // payments is assigned, cell (0, 0) stays current while its contents change, so no signal
    // comes and the field would keep the old account.
    if (!m_rows.empty()) {
        m_grid->setCurrentCell(0, 0);
        m_account->setText(m_rows.front().account);
    } else {
        m_account->clear();
    }
}

// The account is looked up before the question, so that the operator confirms a subscriber's name
// and not just a number.
void UnidentifiedWindow::assignCurrent() {
    const int row = m_grid->currentRow();
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    // A copy, so that the payment named in the question and the id assigned afterwards stay the
    // same even if refresh() replaces m_rows in between.
    const Registry::Unidentified u = m_rows[size_t(row)];
    const QString account = m_account->text().trimmed();
    if (account.isEmpty()) {
        m_prompter.notify(u"Введите лицевой счет абонента, которому отнести платеж."_s);
        return;
    }
    std::optional<QString> name;
    // A failed lookup ends the command here; an empty name below means that the lookup worked and
    // found no such account.
    if (!succeeded(m_prompter, [&] { name = Registry::payerName(m_app.db(), account); }))
        return;
    if (!name) {
        m_prompter.notify(u"Нет абонента с лицевым счетом «%1». Проверьте счет."_s.arg(account));
        m_account->setFocus();
        return;
    }
    // All the texts go in by one arg() call, so a file name containing %4 is shown as it is;
    // chained calls would replace it.
    if (!m_prompter.ask(u"Неопознанный платеж"_s,
                        u"Отнести платеж %1 руб. (реестр %2, строка %3) абоненту %4, лицевой "
                        u"счет %5?"_s.arg(Money::kopecksText(u.amount), u.file,
                                          QString::number(u.line), *name, account)))
        return;
    Registry::Assigned done;
    if (!succeeded(m_prompter, [&] { done = Registry::assign(m_app, u.id, account); }))
        return;
    // Refreshing puts another row's account into the field, so the message uses the local copy
    // taken before it.
    refresh();
    m_prompter.notify(u"Платеж отнесен абоненту %1 (л/с %2), документ оплаты № %3."_s.arg(
        *name, account, QString::number(done.documentNumber)));
}
