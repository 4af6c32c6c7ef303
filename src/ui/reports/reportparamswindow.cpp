#include "ui/reports/reportparamswindow.h"

#include "admin/databasefile.h"
#include "context/config.h"
#include "documents/selection.h"
#include "penalties/penaltyreports.h"
#include "print/receiptprint.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"
#include "ui/documents/documentwindow.h"
#include "ui/reports/reportwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

const QString Title = u"Параметры отчёта"_s;
const QString Filtered = u"  (Произведена фильтрация абонентов)"_s;

QCheckBox* check(const QString& text, const char* name) {
    auto* c = new QCheckBox(text);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QComboBox* combo(const char* name) {
    auto* c = new QComboBox;
    c->setObjectName(QString::fromLatin1(name));
    c->setMinimumWidth(160);
    return c;
}

} // namespace

ReportParamsWindow::ReportParamsWindow(AppContext& app, SelectionState& selection,
                                       Prompter& prompter, ReportWindow& report,
                                       DocumentWindow& documents, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_app(app),
      m_mainSelection(selection), m_prompter(prompter), m_report(report), m_documents(documents) {
    setObjectName(u"TForm8"_s);
    Controls::closeOnEscape(this);
    setWindowTitle(Title);
    m_day = dayPanel();
    m_period = periodPanel();
    m_charge = chargePanel();
    m_export = exportPanel();
    m_import = importPanel();
    m_receipts = receiptsPanel();
    m_penalties = penaltiesPanel();
    auto* ok = new QPushButton(u"О К"_s);
    m_ok = ok;
    ok->setObjectName(u"OkButton"_s);
    auto* cancel = new QPushButton(u"Отмена"_s);
    cancel->setObjectName(u"CancelButton"_s);
    connect(ok, &QPushButton::clicked, this, &ReportParamsWindow::run);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {m_day, m_period, m_charge, m_export, m_import, m_receipts, m_penalties})
        layout->addWidget(w);
    layout->addStretch();
    layout->addLayout(buttons);
    // the selection sets the filter of the registers
    connect(&m_documents, &DocumentWindow::reportFilterChosen, this, [this] {
        if (isVisible() && !windowTitle().endsWith(Filtered))
            setWindowTitle(windowTitle() + Filtered);
    });
    if (m_app.connected())
        succeeded(m_prompter, [&] { m_methods = registerMethods(m_app.db()); });
    fillMethods(m_dayMethod);
    fillMethods(m_periodMethod);
}

QWidget* ReportParamsWindow::dayPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(u"DayPanel"_s);
    m_dayPicker = Controls::datePicker("DayPicker");
    m_dayMethod = combo("DayMethodBox");
    m_dayDocument = combo("DayDocumentBox");
    m_dayAllMethods = check(u"Все способы оплаты"_s, "DayAllMethods");
    m_dayAllDocuments = check(u"Все документы этого дня"_s, "DayAllDocuments");
    auto* g = new QGridLayout(panel);
    g->addWidget(new QLabel(u"Выберите день :"_s), 0, 0);
    g->addWidget(m_dayPicker, 0, 1);
    auto* methods = new QGroupBox;
    auto* ml = new QVBoxLayout(methods);
    ml->addWidget(new QLabel(u"Способ оплаты"_s));
    ml->addWidget(m_dayMethod);
    ml->addWidget(m_dayAllMethods);
    auto* docs = new QGroupBox;
    auto* dl = new QVBoxLayout(docs);
    dl->addWidget(new QLabel(u"Номер документа"_s));
    dl->addWidget(m_dayDocument);
    dl->addWidget(m_dayAllDocuments);
    g->addWidget(methods, 1, 0);
    g->addWidget(docs, 1, 1);
    connect(m_dayPicker, &QDateEdit::dateChanged, this, [this] { fillDocuments(); });
    return panel;
}

QWidget* ReportParamsWindow::periodPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(u"PeriodPanel"_s);
    m_from = Controls::datePicker("FromPicker");
    m_to = Controls::datePicker("ToPicker");
    m_periodMethod = combo("PeriodMethodBox");
    m_periodAllMethods = check(u"Все способы оплаты"_s, "PeriodAllMethods");
    m_byName = check(u"Показать абонентов"_s, "ByNameCheck");
    auto* filter = new QPushButton(u"Фильтр абонентов"_s);
    filter->setObjectName(u"PaymentFilterButton"_s);
    connect(filter, &QPushButton::clicked, this,
            [this] { m_documents.openRegisterSelection(true); });
    auto* g = new QGridLayout(panel);
    auto* heading = new QLabel(u"Реестр платежей"_s);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    g->addWidget(heading, 0, 0, 1, 4);
    g->addWidget(new QLabel(u"Укажите временной промежуток"_s), 1, 0, 1, 4);
    g->addWidget(new QLabel(u"с"_s), 2, 0);
    g->addWidget(m_from, 2, 1);
    g->addWidget(new QLabel(u"по"_s), 2, 2);
    g->addWidget(m_to, 2, 3);
    g->addWidget(new QLabel(u"Способ оплаты"_s), 3, 0, 1, 2);
    g->addWidget(m_periodMethod, 3, 2, 1, 2);
    g->addWidget(m_periodAllMethods, 4, 2, 1, 2);
    g->addWidget(m_byName, 5, 0, 1, 2);
    g->addWidget(filter, 5, 2, 1, 2);
    return panel;
}

QWidget* ReportParamsWindow::chargePanel() {
    auto* panel = new QWidget;
    panel->setObjectName(u"ChargePanel"_s);
    QHBoxLayout* steps =
        periodStepper(m_periodText, "ChargePeriodLabel", "PeriodBack", "PeriodForward");
    const QFont bold = m_periodText->font();
    m_bySubscriber = check(u"Поабонентный перечень"_s, "BySubscriberCheck");
    m_bySettlement = new QRadioButton(u"В разрезе населенных пунктов"_s);
    m_bySettlement->setObjectName(u"BySettlementRadio"_s);
    m_byStreet = new QRadioButton(u"В разрезе улиц"_s);
    m_byStreet->setObjectName(u"ByStreetRadio"_s);
    m_chargeFilter = new QPushButton(u"Фильтр абонентов"_s);
    m_chargeFilter->setObjectName(u"ChargeFilterButton"_s);
    m_chargeFilter->hide();
    connect(m_chargeFilter, &QPushButton::clicked, this, [this] {
        m_mainSelection.ReportClientFilter.clear();
        m_documents.openRegisterSelection(false);
    });
    connect(m_bySubscriber, &QCheckBox::toggled, this, [this](bool on) {
        m_bySettlement->setEnabled(!on);
        m_byStreet->setEnabled(!on);
        m_chargeFilter->setVisible(on);
    });
    auto* g = new QGridLayout(panel);
    auto* heading = new QLabel(u"Реестр начислений"_s);
    heading->setFont(bold);
    g->addWidget(heading, 0, 0, 1, 4);
    g->addWidget(new QLabel(u"Укажите период:"_s), 1, 0);
    g->addWidget(m_periodText, 1, 1);
    g->addLayout(steps, 1, 2);
    auto* group = new QGroupBox(u"Параметры отчета  "_s);
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(m_bySubscriber);
    gl->addWidget(m_bySettlement);
    gl->addWidget(m_byStreet);
    gl->addWidget(m_chargeFilter);
    g->addWidget(group, 2, 0, 1, 4);
    return panel;
}

QWidget* ReportParamsWindow::exportPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(u"ExportPanel"_s);
    m_folderModel = new QFileSystemModel(this);
    m_folderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_folderModel->setRootPath(QDir::rootPath());
    m_folders = new QTreeView;
    m_folders->setObjectName(u"FolderList"_s);
    m_folders->setModel(m_folderModel);
    for (int c = 1; c < m_folderModel->columnCount(); ++c)
        m_folders->hideColumn(c);
    m_folders->header()->hide();
    m_folders->setMinimumSize(320, 260);
    // the folders are read in the background: the chosen one is shown once its parent is read
    connect(m_folderModel, &QFileSystemModel::directoryLoaded, this, [this] {
        if (m_folders->currentIndex().isValid())
            m_folders->scrollTo(m_folders->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(u"Выберите папку для копии базы:"_s));
    l->addWidget(m_folders);
    return panel;
}

QWidget* ReportParamsWindow::importPanel() {
    auto* panel = new QGroupBox(u"Выбирите файл для загрузки :"_s);
    panel->setObjectName(u"ImportPanel"_s);
    m_importFile = new QLabel;
    m_importFile->setObjectName(u"ImportFileLabel"_s);
    m_importFile->setWordWrap(true);
    m_importFile->setMinimumWidth(300);
    m_importFile->hide();
    auto* find = new QPushButton(u"Найти"_s);
    find->setObjectName(u"FindImportFileButton"_s);
    connect(find, &QPushButton::clicked, this, [this] {
        const QString start = officeFolder(m_app.state.DatabasePath);
        const QString file =
            chooseImportFile
                ? chooseImportFile()
                : QFileDialog::getOpenFileName(this, u"Файл базы для загрузки"_s, start,
                                               u"База данных (*.mdb);;Все файлы (*)"_s);
        if (file.isEmpty())
            return;
        setImportFile(file);
        m_ok->setFocus();
    });
    auto* l = new QVBoxLayout(panel);
    l->addWidget(m_importFile);
    l->addWidget(find, 0, Qt::AlignLeft);
    return panel;
}

QString ReportParamsWindow::chosenFolder() const {
    const QModelIndex at = m_folders->currentIndex();
    return at.isValid() ? m_folderModel->filePath(at) : QString();
}

void ReportParamsWindow::setChosenFolder(const QString& folder) {
    const QModelIndex at = m_folderModel->index(folder);
    m_folders->setCurrentIndex(at);
    m_folders->scrollTo(at);
    m_folders->expand(at);
}

void ReportParamsWindow::setImportFile(const QString& path) {
    m_importFile->setText(path);
    m_importFile->setVisible(!path.isEmpty());
}

void ReportParamsWindow::exportDatabase() {
    const QString folder = chosenFolder();
    if (folder.isEmpty()) {
        m_prompter.notify(u"Выберите в списке папку, в которую выгрузить базу."_s);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DatabaseFile::Result r = DatabaseFile::exportTo(m_app, folder);
    QApplication::restoreOverrideCursor();
    if (!r.ok()) {
        m_prompter.error(r.problem);
        return;
    }
    close();
    m_prompter.notify(u"База выгружена в файл %1"_s.arg(QDir::toNativeSeparators(r.path)));
}

void ReportParamsWindow::importDatabase() {
    const QString file = m_importFile->isVisible() ? m_importFile->text() : QString();
    if (file.isEmpty()) {
        m_prompter.notify(u"Выберите файл базы для загрузки кнопкой «Найти»."_s);
        return;
    }
    if (!m_prompter.ask(u"ВНИМАНИЕ!!!"_s, DatabaseFile::Text::ImportQuestion))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DatabaseFile::Result r = DatabaseFile::importFrom(m_app, file);
    QApplication::restoreOverrideCursor();
    if (!r.ok()) {
        m_prompter.error(r.problem);
        return;
    }
    close();
    m_prompter.notify(u"База загружена из файла %1. Прежняя база сохранена в архиве %2. "
                      u"Войдите в программу заново."_s.arg(QDir::toNativeSeparators(file),
                                                           QDir::toNativeSeparators(r.path)));
    emit databaseReplaced();
}

void ReportParamsWindow::fillMethods(QComboBox* box) {
    box->clear();
    for (const RegisterMethod& m : m_methods)
        box->addItem(m.name, m.code);
    box->setCurrentIndex(-1);
}

void ReportParamsWindow::fillDocuments() {
    m_dayDocument->clear();
    if (!m_app.connected())
        return;
    succeeded(m_prompter, [&] { m_dayDocuments = documentsOfDay(m_app, m_dayPicker->date()); });
    for (const DayDocument& d : m_dayDocuments)
        m_dayDocument->addItem(d.number, d.id);
    m_dayDocument->setCurrentIndex(-1);
}

QHBoxLayout* ReportParamsWindow::periodStepper(QLabel*& period, const char* label, const char* back,
                                               const char* forward) {
    period = new QLabel;
    period->setObjectName(QString::fromLatin1(label));
    QFont bold = period->font();
    bold.setBold(true);
    period->setFont(bold);
    auto* steps = new QHBoxLayout;
    steps->setSpacing(0);
    for (const auto& [name, arrow, months] :
         {std::tuple(back, Qt::LeftArrow, -1), std::tuple(forward, Qt::RightArrow, 1)}) {
        auto* b = new QToolButton;
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(arrow);
        QLabel* shown = period;
        const int step = months;
        connect(b, &QToolButton::clicked, this, [shown, step] { stepPeriod(shown, step); });
        steps->addWidget(b);
    }
    return steps;
}

void ReportParamsWindow::stepPeriod(QLabel* period, int months) {
    if (auto p = Period::parse(period->text()))
        period->setText((months > 0 ? p->next() : p->prev()).toText());
}

void ReportParamsWindow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        run();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReportParamsWindow::showEvent(QShowEvent* event) {
    setWindowTitle(Title);
    m_mainSelection.ReportClientFilter.clear();
    for (QDateEdit* d : {m_dayPicker, m_from, m_to})
        d->setDate(QDate::currentDate());
    for (QCheckBox* c : {m_dayAllMethods, m_dayAllDocuments, m_periodAllMethods, m_byName})
        c->setChecked(false);
    fillDocuments();
    QWidget::showEvent(event);
}

void ReportParamsWindow::open(Mode mode) {
    // one panel at a time: a report chosen while another is shown replaces it
    m_mode = mode;
    m_day->setVisible(mode == Mode::DayRegister);
    m_period->setVisible(mode == Mode::PeriodRegister);
    m_charge->setVisible(mode == Mode::ChargeRegister);
    m_export->setVisible(mode == Mode::ExportDatabase);
    m_import->setVisible(mode == Mode::ImportDatabase);
    m_receipts->setVisible(mode == Mode::Receipts);
    m_penalties->setVisible(mode == Mode::Penalties);
    if (mode == Mode::Penalties)
        m_penaltyDate->setDate(QDate::currentDate());
    if (mode == Mode::ChargeRegister)
        m_periodText->setText(m_app.state.periodText());
    if (mode == Mode::Receipts) {
        m_receiptPeriod->setText(m_app.state.periodText());
        QString count;
        succeeded(m_prompter, [&] {
            count = QString::number(
                countSelection(m_app.db(), {{}, m_mainSelection.SelectionFilter}).count);
        });
        m_receiptCount->setText(u"Абонентов в выборке главного окна: "_s + count);
    }
    if (mode == Mode::ExportDatabase && chosenFolder().isEmpty())
        setChosenFolder(QDir::currentPath());
    adjustSize();
    if (!m_placed && parentWidget()) {
        m_placed = true;
        Controls::centreOver(this, parentWidget());
    }
    if (isVisible()) {
        setWindowTitle(Title);
        m_mainSelection.ReportClientFilter.clear();
    }
    show();
    raise();
    activateWindow();
}

std::optional<int> ReportParamsWindow::methodOf(QComboBox* box, QCheckBox* all) const {
    if (box->currentIndex() < 0)
        all->setChecked(true);
    if (all->isChecked())
        return std::nullopt;
    return box->currentData().toInt();
}

void ReportParamsWindow::run() {
    if (!m_app.connected())
        return;
    if (m_mode == Mode::ExportDatabase) {
        exportDatabase();
        return;
    }
    if (m_mode == Mode::ImportDatabase) {
        importDatabase();
        return;
    }
    if (m_mode == Mode::Receipts) {
        printReceipts();
        return;
    }
    ReportTable table;
    const QString filter = m_mainSelection.ReportClientFilter;
    bool ran = false;
    switch (m_mode) {
    case Mode::ExportDatabase:
    case Mode::ImportDatabase:
    case Mode::Receipts:
        break;
    case Mode::Penalties: {
        // a personal account: that subscriber's statement; none: the main window's selection
        const QString account = m_penaltyAccount->text().trimmed();
        const QDate day = m_penaltyDate->date();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ran = succeeded(m_prompter, [&] {
            if (account.isEmpty())
                Penalties::fillPenaltyList(m_app, table, day, m_mainSelection.SelectionFilter);
            else
                Penalties::fillPenaltyStatement(
                    m_app, table, Penalties::subscriberWithAccount(m_app.db(), account), day);
        });
        QApplication::restoreOverrideCursor();
        break;
    }
    case Mode::DayRegister: {
        DayRegister p{m_dayPicker->date(), methodOf(m_dayMethod, m_dayAllMethods), {}, {}};
        if (m_dayDocument->currentIndex() < 0)
            m_dayAllDocuments->setChecked(true);
        if (!m_dayAllDocuments->isChecked()) {
            p.document = m_dayDocument->currentData().toInt();
            p.documentNumber = m_dayDocument->currentText();
        }
        ran = succeeded(m_prompter, [&] { fillDayRegister(m_app, table, p); });
        break;
    }
    case Mode::PeriodRegister:
        ran = succeeded(m_prompter, [&] {
            fillPeriodRegister(m_app, table,
                               {m_from->date(), m_to->date(),
                                methodOf(m_periodMethod, m_periodAllMethods), m_byName->isChecked(),
                                filter});
        });
        break;
    case Mode::ChargeRegister: {
        ChargeLayout layout = ChargeLayout::Subscriber;
        if (!m_bySubscriber->isChecked()) {
            if (m_bySettlement->isChecked())
                layout = ChargeLayout::Settlement;
            else if (m_byStreet->isChecked())
                layout = ChargeLayout::Street;
            else {
                m_prompter.notify(u"Выберите вид реестра: «Поабонентный перечень», «В разрезе "
                                  u"населенных пунктов» или «В разрезе улиц»."_s);
                return;
            }
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ran = succeeded(m_prompter, [&] {
            fillChargeRegister(m_app, table,
                               {m_periodText->text(), layout,
                                layout == ChargeLayout::Subscriber ? filter : QString()});
        });
        QApplication::restoreOverrideCursor();
        break;
    }
    }
    if (ran) {
        m_report.showTable(table);
        m_report.raise(); // above this window, which stays open for the next register
        m_report.activateWindow();
    }
}

std::optional<ExportContext> ReportParamsWindow::chargeExportContext() const {
    if (!isVisible() || m_mode != Mode::ChargeRegister)
        return std::nullopt;
    ExportContext c;
    c.kind = ExportContext::Charges;
    c.chargePeriod = m_periodText->text();
    if (m_bySubscriber->isChecked())
        c.chargeLayout = ChargeLayout::Subscriber;
    else if (m_bySettlement->isChecked())
        c.chargeLayout = ChargeLayout::Settlement;
    else if (m_byStreet->isChecked())
        c.chargeLayout = ChargeLayout::Street;
    else
        return std::nullopt; // no register chosen: a plain workbook
    return c;
}

// --- the receipts ---

QWidget* ReportParamsWindow::penaltiesPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(u"PenaltiesPanel"_s);
    m_penaltyDate = Controls::datePicker("PenaltyDatePicker");
    m_penaltyAccount = new QLineEdit;
    m_penaltyAccount->setObjectName(u"PenaltyAccountEdit"_s);
    m_penaltyAccount->setPlaceholderText(u"все абоненты выборки главного окна"_s);
    m_penaltyAccount->setMinimumWidth(
        m_penaltyAccount->fontMetrics().horizontalAdvance(m_penaltyAccount->placeholderText()) +
        24);
    auto* heading = new QLabel(u"Пени за просрочку оплаты"_s);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* g = new QGridLayout(panel);
    g->addWidget(heading, 0, 0, 1, 2);
    g->addWidget(new QLabel(u"На дату"_s), 1, 0);
    g->addWidget(m_penaltyDate, 1, 1);
    g->addWidget(new QLabel(u"Лицевой счет"_s), 2, 0);
    g->addWidget(m_penaltyAccount, 2, 1);
    auto* hint = new QLabel(u"С лицевым счетом — расчет пени абонента по месяцам долга и "
                            u"оплатам; без него — долг и пени каждого абонента выборки."_s);
    hint->setWordWrap(true);
    g->addWidget(hint, 3, 0, 1, 2);
    return panel;
}

QWidget* ReportParamsWindow::receiptsPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(u"ReceiptsPanel"_s);
    QHBoxLayout* steps = periodStepper(m_receiptPeriod, "ReceiptPeriodLabel", "ReceiptPeriodBack",
                                       "ReceiptPeriodForward");
    const QFont bold = m_receiptPeriod->font();
    m_receiptCount = new QLabel;
    m_receiptCount->setObjectName(u"ReceiptCountLabel"_s);
    const auto radio = [](const QString& text, const char* name) {
        auto* r = new QRadioButton(text);
        r->setObjectName(QString::fromLatin1(name));
        return r;
    };
    auto* onePerPage = radio(u"Одна квитанция на листе А4"_s, "OnePerPageRadio");
    m_twoPerPage =
        radio(u"Две квитанции на листе (половины А5 с линией отреза)"_s, "TwoPerPageRadio");
    onePerPage->setChecked(true);
    m_toPreview = radio(u"Просмотр перед печатью"_s, "ReceiptsPreviewRadio");
    m_toPrinter = radio(u"Печать на принтер"_s, "ReceiptsPrinterRadio");
    m_toPdf = radio(u"Файл PDF"_s, "ReceiptsPdfRadio");
    m_toPreview->setChecked(true);

    auto* g = new QGridLayout(panel);
    auto* heading = new QLabel(u"Квитанции на оплату"_s);
    heading->setFont(bold);
    g->addWidget(heading, 0, 0, 1, 4);
    g->addWidget(new QLabel(u"Укажите период:"_s), 1, 0);
    g->addWidget(m_receiptPeriod, 1, 1);
    g->addLayout(steps, 1, 2);
    g->addWidget(m_receiptCount, 2, 0, 1, 4);
    auto* layoutGroup = new QGroupBox(u"Расположение  "_s);
    auto* lg = new QVBoxLayout(layoutGroup);
    lg->addWidget(onePerPage);
    lg->addWidget(m_twoPerPage);
    g->addWidget(layoutGroup, 3, 0, 1, 4);
    // the two groups are separate choices
    auto* outputGroup = new QGroupBox(u"Вывод  "_s);
    auto* og = new QVBoxLayout(outputGroup);
    og->addWidget(m_toPreview);
    og->addWidget(m_toPrinter);
    og->addWidget(m_toPdf);
    // a city's month goes into several files, each named by what it holds
    m_receiptFiles = new QComboBox;
    m_receiptFiles->setObjectName(u"ReceiptFilesBox"_s);
    m_receiptFiles->addItems({u"Одним файлом"_s, u"Файл на населенный пункт"_s, u"Файл на улицу"_s,
                              u"По 1000 квитанций в файле"_s});
    m_receiptFiles->setEnabled(false);
    connect(m_toPdf, &QRadioButton::toggled, m_receiptFiles, &QWidget::setEnabled);
    auto* files = new QHBoxLayout;
    files->setContentsMargins(20, 0, 0, 0);
    files->addWidget(m_receiptFiles);
    files->addStretch();
    og->addLayout(files);
    g->addWidget(outputGroup, 4, 0, 1, 4);
    return panel;
}

namespace {

// A long run of receipts shows its count in a progress window.
class DialogProgress : public Progress {
public:
    explicit DialogProgress(QWidget* parent) : m_dialog(parent) {
        m_dialog.setWindowTitle(u"Квитанции"_s);
        m_dialog.setCancelButton(nullptr);
        m_dialog.setMinimumDuration(500);
        m_dialog.setWindowModality(Qt::WindowModal);
    }
    void setText(const QString& text) override { m_dialog.setLabelText(text); }
    void setValue(int position, int maximum) override {
        if (m_dialog.maximum() != maximum)
            m_dialog.setMaximum(maximum);
        m_dialog.setValue(position);
    }

private:
    QProgressDialog m_dialog;
};

} // namespace

void ReportParamsWindow::printReceipts() {
    const QString period = m_receiptPeriod->text();
    const int perPage = m_twoPerPage->isChecked() ? 2 : 1;
    ReceiptBook book;
    {
        DialogProgress progress(this);
        progress.setText(u"Расчет квитанций за %1…"_s.arg(period));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool built = succeeded(m_prompter, [&] {
            book = buildReceipts(m_app, period, m_mainSelection.SelectionFilter, &progress);
        });
        QApplication::restoreOverrideCursor();
        if (!built)
            return;
    }
    if (book.empty()) {
        m_prompter.notify(u"За %1 у абонентов выборки нет ни начислений, ни сальдо: квитанций "
                          u"нет."_s.arg(period));
        return;
    }
    if (m_toPdf->isChecked() && m_receiptFiles->currentIndex() > 0) {
        const ReceiptSplit split =
            m_receiptFiles->currentIndex() == 1   ? ReceiptSplit{ReceiptSplit::Settlement, 0}
            : m_receiptFiles->currentIndex() == 2 ? ReceiptSplit{ReceiptSplit::Street, 0}
                                                  : ReceiptSplit{ReceiptSplit::Count, 1000};
        const QString folder =
            chooseReceiptsFile
                ? chooseReceiptsFile()
                : QFileDialog::getExistingDirectory(this, u"Папка для файлов квитанций"_s,
                                                    officeFolder(m_app.state.DatabasePath));
        if (folder.isEmpty())
            return;
        DialogProgress progress(this);
        progress.setText(u"Запись квитанций…"_s);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const ReceiptPrint::WrittenFiles w =
            ReceiptPrint::writeFiles(folder, book, split, perPage, &progress);
        QApplication::restoreOverrideCursor();
        if (!w.error.isEmpty()) {
            m_prompter.error(w.error);
            return;
        }
        m_prompter.notify(u"Квитанций: %1. Записаны в файлы (%2) в папку %3"_s.arg(
            QString::number(book.size()), QString::number(w.paths.size()),
            QDir::toNativeSeparators(folder)));
        return;
    }
    if (m_toPdf->isChecked()) {
        QString path =
            chooseReceiptsFile
                ? chooseReceiptsFile()
                : QFileDialog::getSaveFileName(this, u"Квитанции в файл PDF"_s,
                                               QDir(officeFolder(m_app.state.DatabasePath))
                                                   .filePath(u"Квитанции %1.pdf"_s.arg(period)),
                                               u"Документ PDF (*.pdf)"_s);
        if (path.isEmpty())
            return;
        if (!path.endsWith(u".pdf"_s, Qt::CaseInsensitive))
            path += u".pdf"_s;
        DialogProgress progress(this);
        progress.setText(u"Запись квитанций…"_s);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QString error = ReceiptPrint::writePdf(path, book, perPage, &progress);
        QApplication::restoreOverrideCursor();
        if (!error.isEmpty()) {
            m_prompter.error(error);
            return;
        }
        m_prompter.notify(u"Квитанций: %1. Записаны в файл %2"_s.arg(
            QString::number(book.size()), QDir::toNativeSeparators(path)));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(u"Квитанции за %1"_s.arg(period));
    if (m_toPrinter->isChecked()) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        ReceiptPrint::paintReceipts(printer, book, perPage);
        return;
    }
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(u"Квитанции за %1"_s.arg(monthName(period)));
    preview.resize(900, 1000);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&](QPrinter* p) { ReceiptPrint::paintReceipts(*p, book, perPage); });
    preview.exec();
}
