#include "ui/documents/readingswindow.h"

#include "common/dates.h"
#include "common/reporttable.h"
#include "context/config.h"
#include "subscribers/meters.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"
#include "ui/reports/reportwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Controls::button;

namespace {

enum Column { Account, Name, Service, Number, Place, Previous, Reading, Used, Remark };

} // namespace

ReadingsWindow::ReadingsWindow(AppContext& app, SelectionState& selection, Prompter& prompter,
                               ReportWindow& report, QWidget* parent)
    : QWidget(parent, Qt::Window), m_app(app), m_selection(selection), m_prompter(prompter),
      m_report(report), m_date(Controls::datePicker("ReadingsDate")), m_service(new QComboBox),
      m_missingOnly(new QCheckBox(u"только без показания"_s)), m_within(new QSpinBox),
      m_month(new QLabel), m_grid(new QTableWidget(0, 9)) {
    static_assert(ReadingColumn == Reading);
    setWindowTitle(u"Показания счетчиков"_s);
    setObjectName(u"ReadingsWindow"_s);
    m_service->setObjectName(u"ReadingsService"_s);
    m_missingOnly->setObjectName(u"ReadingsMissingOnly"_s);
    m_month->setObjectName(u"ReadingsMonth"_s);
    m_grid->setObjectName(u"ReadingsGrid"_s);
    m_grid->setHorizontalHeaderLabels({u"ЛС"_s, u"ФИО"_s, u"Услуга"_s, u"Счетчик"_s, u"Место"_s,
                                       u"Прежнее"_s, u"Показание"_s, u"Расход"_s, u"Отметка"_s});
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {70, 200, 60, 90, 80, 80, 90, 70};
    for (int c = 0; c < int(std::size(widths)); ++c)
        m_grid->setColumnWidth(c, widths[c]);
    connect(m_grid, &QTableWidget::itemChanged, this, &ReadingsWindow::cellEdited);
    connect(m_date, &QDateEdit::dateChanged, this, &ReadingsWindow::fill);
    connect(m_service, &QComboBox::currentIndexChanged, this, &ReadingsWindow::fill);
    connect(m_missingOnly, &QCheckBox::toggled, this, &ReadingsWindow::fill);

    m_within->setObjectName(u"VerificationWithin"_s);
    m_within->setRange(0, 120);
    m_within->setValue(3);
    m_within->setSuffix(u" мес."_s);
    auto* load = button(u"Загрузить из файла..."_s, "ReadingsLoadButton");
    connect(load, &QPushButton::clicked, this, &ReadingsWindow::loadFile);
    auto* list = button(u"Список показаний"_s, "ReadingsListButton");
    connect(list, &QPushButton::clicked, this, [this] {
        ReportTable t;
        if (succeeded(m_prompter, [&] {
                MeterReports::fillReadingList(m_app, t,
                                              Meters::countedMonth(m_app.db(), m_date->date(),
                                                                   Meters::readingDay(m_app.db())),
                                              m_selection.SelectionFilter);
            }))
            m_report.showTable(t);
    });
    auto* due = button(u"Поверка в ближайшие"_s, "VerificationButton");
    connect(due, &QPushButton::clicked, this, [this] {
        ReportTable t;
        if (succeeded(m_prompter, [&] {
                MeterReports::fillMeterList(m_app, t, m_within->value(), QDate::currentDate(),
                                            m_selection.SelectionFilter);
            }))
            m_report.showTable(t);
    });
    auto* close = button(u"Закрыть"_s, "ReadingsCloseButton");
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(u"Дата показаний"_s));
    top->addWidget(m_date);
    top->addWidget(m_month);
    top->addSpacing(12);
    top->addWidget(new QLabel(u"Услуга"_s));
    top->addWidget(m_service);
    top->addWidget(m_missingOnly);
    top->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(load);
    bottom->addWidget(list);
    bottom->addWidget(due);
    bottom->addWidget(m_within);
    bottom->addStretch();
    bottom->addWidget(close);
    auto* hint = new QLabel(u"Введите показание в столбце «Показание» и нажмите Enter: оно "
                            u"проверяется и записывается сразу, курсор переходит к следующему "
                            u"счетчику."_s);
    hint->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid);
    layout->addWidget(hint);
    layout->addLayout(bottom);
    resize(1040, 600);
}

void ReadingsWindow::open() {
    const QSignalBlocker quiet(m_service);
    const int chosen = m_service->currentData().toInt();
    m_service->clear();
    m_service->addItem(u"все"_s, 0);
    for (const TVidUslugi& s : m_app.state.ShownServices)
        if (Meters::isMetered(s.OSNOVA))
            m_service->addItem(s.KRATKO, s.IDUSL);
    m_service->setCurrentIndex(std::max(0, m_service->findData(chosen)));
    {
        const QSignalBlocker still(m_date);
        m_date->setDate(QDate::currentDate());
    }
    fill();
    if (parentWidget())
        Controls::centreOver(this, parentWidget());
    show();
    raise();
    activateWindow();
    // the cursor on the first meter still without a reading
    for (int row = 0; row < int(m_entries.size()); ++row)
        if (!m_entries[size_t(row)].now) {
            m_grid->setCurrentCell(row, Reading);
            break;
        }
    m_grid->setFocus();
}

void ReadingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReadingsWindow::fill() {
    if (!m_app.connected())
        return;
    std::vector<MeterReports::ReadingEntry> entries;
    Period month;
    const bool read = succeeded(m_prompter, [&] {
        month = Meters::countedMonth(m_app.db(), m_date->date(), Meters::readingDay(m_app.db()));
        entries = MeterReports::readingEntries(m_app.db(), month, m_service->currentData().toInt(),
                                               m_selection.SelectionFilter);
    });
    if (!read)
        return;
    m_entries.clear();
    for (MeterReports::ReadingEntry& e : entries)
        if (!m_missingOnly->isChecked() || !e.now)
            m_entries.push_back(std::move(e));
    m_month->setText(u"— показания за %1"_s.arg(month.toText()));
    m_filling = true;
    m_grid->setRowCount(int(m_entries.size()));
    for (int r = 0; r < int(m_entries.size()); ++r)
        showRow(r);
    m_filling = false;
    // names and places whole (the rows on screen measured); the remark takes the rest
    m_grid->resizeColumnToContents(1);
    m_grid->resizeColumnToContents(4);
}

void ReadingsWindow::showRow(int row) {
    const MeterReports::ReadingEntry& e = m_entries[size_t(row)];
    const bool expired = e.meter.verifyBy.isValid() && e.meter.verifyBy < m_date->date();
    const QStringList cells{e.account,
                            e.name,
                            MeterReports::serviceName(m_app, e.meter.service),
                            e.meter.number,
                            e.meter.place,
                            e.previous.toText(),
                            e.now ? e.now->value.toText() : QString(),
                            e.now ? (e.now->value - e.previous).toText() : QString(),
                            expired
                                ? u"поверка истекла %1"_s.arg(Dates::shortDate(e.meter.verifyBy))
                            : e.now ? u"принято %1"_s.arg(Dates::shortDate(e.now->date))
                                    : QString()};
    const bool was = m_filling;
    m_filling = true;
    for (int c = 0; c < cells.size(); ++c) {
        // a row's items stay: the one just edited is still in its own change
        QTableWidgetItem* item = m_grid->item(row, c);
        if (!item) {
            item = new QTableWidgetItem;
            m_grid->setItem(row, c, item);
        }
        item->setText(cells[c]);
        if (c == 1 || c == cells.size() - 1)
            item->setToolTip(cells[c]); // the name and the remark, whole, when pointed at
        // only a month without a reading takes one here
        item->setFlags(c != Reading || e.now ? item->flags() & ~Qt::ItemIsEditable
                                             : item->flags() | Qt::ItemIsEditable);
        if (c == Previous || c == Reading || c == Used)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_filling = was;
}

void ReadingsWindow::cellEdited(QTableWidgetItem* item) {
    if (m_filling || item->column() != Reading)
        return;
    takeReading(item->row(), item->text());
}

void ReadingsWindow::takeReading(int row, const QString& text) {
    if (row < 0 || row >= int(m_entries.size()) || text.trimmed().isEmpty())
        return;
    MeterReports::ReadingEntry& e = m_entries[size_t(row)];
    // a refused reading stays in its cell, opened again for the correction once the editor that
    // gave it has closed
    const auto reopen = [&] {
        m_grid->setCurrentCell(row, Reading);
        QMetaObject::invokeMethod(
            this, [this, row] { m_grid->editItem(m_grid->item(row, Reading)); },
            Qt::QueuedConnection);
    };
    const auto value = Money::parseTyped(text);
    if (!value) {
        m_prompter.error(
            u"«%1» — не показание счетчика: введите число, например 123,45."_s.arg(text.trimmed()));
        reopen();
        return;
    }
    Meters::Verdict v;
    if (!succeeded(m_prompter, [&] {
            v = Meters::addReading(m_app, e.meter.id, m_date->date(), *value, u"окно"_s);
        })) {
        reopen();
        return;
    }
    e.now = Meters::Reading{0, e.meter.id, m_date->date(), *value, {}, u"окно"_s};
    showRow(row);
    if (!v.flag.isEmpty()) {
        const bool was = m_filling;
        m_filling = true;
        m_grid->item(row, Remark)->setText(u"проверьте: "_s + v.flag);
        m_filling = was;
        m_prompter.warn(u"Показание счетчика № %1 (л/с %2) принято, но проверьте его: %3."_s.arg(
            e.meter.number, e.account, v.flag));
    }
    // down to the next meter still without a reading
    for (int next = row + 1; next < int(m_entries.size()); ++next)
        if (!m_entries[size_t(next)].now) {
            m_grid->setCurrentCell(next, Reading);
            return;
        }
}

void ReadingsWindow::loadFile() {
    const QString path =
        chooseFile
            ? chooseFile()
            : QFileDialog::getOpenFileName(this, u"Файл показаний"_s,
                                           officeFolder(m_app.state.DatabasePath),
                                           u"Показания (*.txt *.tsv *.csv);;Все файлы (*)"_s);
    if (path.isEmpty())
        return;
    Meters::FileResult r;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = succeeded(m_prompter, [&] { r = Meters::importFile(m_app, path); });
    QApplication::restoreOverrideCursor();
    if (!done)
        return;
    if (!r.ok()) {
        m_prompter.warn(r.refusal);
        return;
    }
    m_prompter.notify(r.summary());
    fill();
}
