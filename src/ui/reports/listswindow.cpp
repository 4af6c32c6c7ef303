#include "ui/reports/listswindow.h"

#include "context/login.h"
#include "reports/manualquery.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"
#include "ui/common/resultsetmodel.h"
#include "ui/reports/reportparamswindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QTableView* grid(ResultSetModel* model, const char* name) {
    auto* g = new QTableView;
    g->setObjectName(QString::fromLatin1(name));
    g->setModel(model);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(18);
    g->horizontalHeader()->setHighlightSections(false);
    return g;
}

} // namespace

ListsWindow::ListsWindow(AppContext& app, Prompter& prompter, QWidget* parent)
    : QWidget(parent, Qt::Window), m_app(app), m_prompter(prompter),
      m_model(new ResultSetModel(this)) {
    setObjectName(u"ListsWindow"_s);
    Controls::closeOnEscape(this);
    setWindowTitle(u"Отчётность"_s);
    resize(1000, 480);
    openWorkbook = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };

    // the list panel: the grid and the narrow tall export button at its right edge
    m_listPanel = new QWidget;
    m_listGrid = grid(m_model, "ListGrid");
    auto* arrow = new QPushButton(u"->"_s);
    arrow->setObjectName(u"ExportListButton"_s);
    arrow->setToolTip(u"Выгрузить список в Excel"_s);
    arrow->setFixedWidth(28);
    arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(arrow, &QPushButton::clicked, this, &ListsWindow::exportList);
    auto* list = new QHBoxLayout(m_listPanel);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    list->addWidget(m_listGrid, 1);
    list->addWidget(arrow);

    // the manual-query panel: the text, its buttons, the grid
    m_queryPanel = new QWidget;
    m_text = new QPlainTextEdit;
    m_text->setObjectName(u"QueryText"_s);
    m_text->setFixedHeight(110);
    m_text->setFont(QFont(u"Courier New"_s, 10));
    auto* go = new QPushButton(u"GO"_s);
    go->setObjectName(u"RunQueryButton"_s);
    go->setToolTip(u"Выполнить запрос (Ctrl+Enter)"_s);
    go->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(go, &QPushButton::clicked, this, &ListsWindow::runQuery);
    auto* excel = new QPushButton(u"to Excel"_s);
    excel->setObjectName(u"ExportQueryButton"_s);
    connect(excel, &QPushButton::clicked, this, &ListsWindow::exportList);
    m_queryGrid = grid(m_model, "QueryGrid");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(go);
    buttons->addWidget(excel);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_text, 1);
    top->addLayout(buttons);
    auto* query = new QVBoxLayout(m_queryPanel);
    query->setContentsMargins(0, 0, 0, 0);
    query->addLayout(top);
    query->addWidget(m_queryGrid, 1);

    m_status = new QLabel;
    m_status->setObjectName(u"ExportPathLabel"_s);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_listPanel, 1);
    layout->addWidget(m_queryPanel, 1);
    layout->addWidget(m_status);
    m_listPanel->hide();
    m_queryPanel->hide();
}

const ResultSet& ListsWindow::rows() const {
    return m_model->rows();
}

void ListsWindow::keepList(ResultSet rows, const ExportContext& context) {
    m_model->setRows(std::move(rows));
    m_context = context;
}

void ListsWindow::showPanel(QWidget* panel) {
    m_listPanel->setVisible(panel == m_listPanel);
    m_queryPanel->setVisible(panel == m_queryPanel);
    m_status->clear();
    if (!m_placed && parentWidget()) {
        m_placed = true; // first in the middle of the main window, then where the user put it
        Controls::centreOver(this, parentWidget());
    }
    show();
    raise();
    activateWindow();
}

void ListsWindow::showList(ResultSet rows, const ExportContext& context) {
    keepList(std::move(rows), context);
    showPanel(m_listPanel);
    m_listGrid->resizeColumnsToContents();
}

void ListsWindow::openManualQuery() {
    m_text->clear();
    showPanel(m_queryPanel);
    m_text->setFocus();
}

void ListsWindow::runQuery() {
    if (!m_app.connected())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ManualQueryResult result;
    const bool ran = succeeded(m_prompter, [&] {
        const int level = Login::rightsLevel(Login::users(m_app.db()), m_app.CurrentUserId);
        result = runManualQuery(m_app, m_text->toPlainText(), level);
    });
    QApplication::restoreOverrideCursor();
    if (!ran)
        return; // the text stays for mending
    if (result.hasRows) {
        m_model->setRows(std::move(result.rows));
        m_queryGrid->resizeColumnsToContents();
        m_context = ExportContext();
        m_status->setText(u"Строк: %1"_s.arg(m_model->rowCount()));
    } else {
        m_model->setRows(ResultSet());
        m_context = ExportContext();
        m_status->setText(u"Запрос выполнен, изменено строк: %1. Запись в журнале сделана."_s.arg(
            result.changes));
    }
}

void ListsWindow::exportList() {
    if (!m_app.connected())
        return;
    ExportContext context = m_context;
    if (context.kind == ExportContext::Plain && m_params)
        if (const auto charge = m_params->chargeExportContext())
            context = *charge;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString path;
    const bool done =
        succeeded(m_prompter, [&] { path = ::exportList(m_app, m_model->rows(), context); });
    QApplication::restoreOverrideCursor();
    if (!done)
        return;
    m_lastExport = path;
    m_status->setText(u"Книга сохранена: %1"_s.arg(QDir::toNativeSeparators(path)));
    if (openWorkbook && !openWorkbook(path))
        m_prompter.warn(u"Книга сохранена: %1\n\nОткрыть ее не удалось: не найдена программа "
                        u"электронных таблиц. Установите LibreOffice Calc или откройте файл "
                        u"вручную."_s.arg(QDir::toNativeSeparators(path)));
}

void ListsWindow::closeEvent(QCloseEvent* event) {
    m_listPanel->hide();
    m_queryPanel->hide();
    setWindowTitle(u"Отчётность"_s);
    QWidget::closeEvent(event);
}
