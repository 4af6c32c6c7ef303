/*
 * Lists the current subscriber's meters with their latest readings and lets the user enter a
 * reading, install a meter or take one off. prepare() empties the tab, and visited() loads the
 * service list, resets the reading and installation dates and calls fill(). Grid row r stands for
 * m_meters[r]; fill() sets both together, and selectedMeter() relies on that match to turn the
 * current row into a meter id. The three actions write through Meters and, on success, call fill()
 * to show the stored state.
 */
#include "ui/card/meterstab.h"

#include "common/dates.h"
#include "reports/meterreports.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Controls::button;

namespace {

// The edit has no parent yet; it gets one when its layout is attached to a widget.
QLineEdit* edit(const char* name, int width) {
    auto* e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    e->setFixedWidth(width);
    return e;
}

} // namespace

MetersTab::MetersTab(AppContext& app, SelectionState& selection, Prompter& prompter,
                     QWidget* parent)
    : QWidget(parent), m_app(app), m_selection(selection), m_prompter(prompter),
      m_grid(new QTableWidget(0, 8)), m_readingDate(Controls::datePicker("ReadingDate")),
      m_reading(edit("ReadingEdit", 90)), m_service(new QComboBox),
      m_number(edit("MeterNumber", 110)), m_place(edit("MeterPlace", 110)),
      m_initial(edit("MeterInitial", 80)), m_installed(Controls::datePicker("MeterInstalled")),
      m_verify(Controls::datePicker("MeterVerify", true)) {
    m_grid->setObjectName(u"MetersGrid"_s);
    m_grid->setHorizontalHeaderLabels({u"Услуга"_s, u"Номер"_s, u"Место"_s, u"Установлен"_s,
                                       u"Поверка до"_s, u"Состояние"_s, u"Показание"_s, u"Дата"_s});
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // every column in sight on the card's width
    const int widths[] = {60, 80, 80, 82, 82, 100, 80};
    for (int c = 0; c < int(std::size(widths)); ++c)
        m_grid->setColumnWidth(c, widths[c]);
    m_service->setObjectName(u"MeterService"_s);
    m_reading->setPlaceholderText(u"показание"_s);
    // Enter in the field and the button lead to the same slot, so both go through the same checks.
    connect(m_reading, &QLineEdit::returnPressed, this, &MetersTab::addReading);
    auto* take = button(u"Внести показание"_s, "ReadingButton");
    connect(take, &QPushButton::clicked, this, &MetersTab::addReading);
    auto* remove = button(u"Снять счетчик"_s, "MeterRemoveButton");
    connect(remove, &QPushButton::clicked, this, &MetersTab::removeMeter);
    auto* install = button(u"Установить"_s, "MeterAddButton");
    connect(install, &QPushButton::clicked, this, &MetersTab::installMeter);

    auto* reading = new QHBoxLayout;
    reading->addWidget(new QLabel(u"Показание выбранного счетчика на"_s));
    reading->addWidget(m_readingDate);
    reading->addWidget(m_reading);
    reading->addWidget(take);
    reading->addStretch();
    reading->addWidget(remove);

    auto* group = new QGroupBox(u"Новый счетчик"_s);
    auto* g = new QGridLayout(group);
    g->addWidget(new QLabel(u"Услуга"_s), 0, 0);
    g->addWidget(m_service, 0, 1);
    g->addWidget(new QLabel(u"Номер"_s), 0, 2);
    g->addWidget(m_number, 0, 3);
    g->addWidget(new QLabel(u"Место"_s), 0, 4);
    g->addWidget(m_place, 0, 5);
    g->addWidget(new QLabel(u"Установлен"_s), 1, 0);
    g->addWidget(m_installed, 1, 1);
    g->addWidget(new QLabel(u"Показание"_s), 1, 2);
    g->addWidget(m_initial, 1, 3);
    g->addWidget(new QLabel(u"Поверка до"_s), 1, 4);
    g->addWidget(m_verify, 1, 5);
    g->addWidget(install, 1, 6);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(reading);
    layout->addWidget(group);
    // readings taken elsewhere (the readings window, a file) show here at once
    connect(&m_app.changes, &ChangeNotifier::readingsChanged, this, [this](int clientId) {
        if (isVisible() && (clientId == 0 || clientId == m_selection.CurrentClientId))
            fill();
    });
}

// Meters and rows are dropped together, so selectedMeter() returns 0 until the next fill and no
// action can reach the previous subscriber's meter.
void MetersTab::prepare() {
    m_meters.clear();
    m_grid->setRowCount(0);
    m_reading->clear();
}

void MetersTab::visited() {
    // Cleared first, as each visit would otherwise append the services again. The id stored with
    // an item is what installMeter() saves; the caption is only shown.
    m_service->clear();
    for (const TVidUslugi& s : m_app.state.ShownServices)
        m_service->addItem(s.KRATKO, s.IDUSL);
    m_readingDate->setDate(QDate::currentDate());
    m_installed->setDate(QDate::currentDate());
    fill();
}

void MetersTab::fill() {
    // Read into a local, so that a failure here leaves m_meters and the grid as they were and
    // still matching.
    std::vector<Meters::Meter> meters;
    if (!succeeded(m_prompter,
                   [&] { meters = Meters::ofClient(m_app.db(), m_selection.CurrentClientId); }))
        return;
    m_meters = meters;
    m_grid->setRowCount(int(m_meters.size()));
    for (int r = 0; r < int(m_meters.size()); ++r) {
        const Meters::Meter& m = m_meters[size_t(r)];
        const std::vector<Meters::Reading> readings = Meters::readingsOf(m_app.db(), m.id);
        // A meter without readings shows its initial value and installation date instead:
        // installed with 15 and never read, it appears with 15 on the day of installation.
        // Otherwise the last element of the list counts as the latest reading, so the order given
        // by readingsOf() matters.
        const QStringList cells{MeterReports::serviceName(m_app, m.service),
                                m.number,
                                m.place,
                                Dates::shortDate(m.installed),
                                m.verifyBy.isValid() ? Dates::shortDate(m.verifyBy) : QString(),
                                Meters::stateText(m, QDate::currentDate()),
                                readings.empty() ? m.initial.toText()
                                                 : readings.back().value.toText(),
                                readings.empty() ? Dates::shortDate(m.installed)
                                                 : Dates::shortDate(readings.back().date)};
        for (int c = 0; c < cells.size(); ++c)
            m_grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Preselects the first meter so that a reading can be typed straight away; an existing current
    // row is left alone.
    if (!m_meters.empty() && m_grid->currentRow() < 0)
        m_grid->setCurrentCell(0, 0);
}

// Returns 0 when no row is current or the row has no meter behind it. Callers treat 0 as "nothing
// selected", and any other result also proves that the current row is a valid index into m_meters.
int MetersTab::selectedMeter() const {
    const int row = m_grid->currentRow();
    return row >= 0 && row < int(m_meters.size()) ? m_meters[size_t(row)].id : 0;
}

void MetersTab::addReading() {
    const int meter = selectedMeter();
    if (meter == 0) {
        m_prompter.warn(u"Выберите в таблице счетчик, показание которого вносится."_s);
        return;
    }
    const auto value = Money::parseTyped(m_reading->text());
    // Tests whether the text could be parsed, not the value, so a typed 0 is a valid reading. On a
    // refusal the text stays in the field for correction.
    if (!value) {
        m_prompter.error(u"«%1» — не показание счетчика: введите число, например 123,45."_s.arg(
            m_reading->text().trimmed()));
        m_reading->setFocus();
        return;
    }
    Meters::Verdict v;
    if (!succeeded(m_prompter, [&] {
            v = Meters::addReading(m_app, meter, m_readingDate->date(), *value, u"карточка"_s);
        })) {
        m_reading->setFocus();
        return;
    }
    // A flag does not undo anything: the reading has been accepted by now, and the user is only
    // asked to check it.
    if (!v.flag.isEmpty())
        m_prompter.warn(u"Показание принято, но проверьте его: %1."_s.arg(v.flag));
    // The row is remembered across the refill and made current again, so with row 2 selected the
    // next reading typed goes to row 2 as well.
    const int row = m_grid->currentRow();
    m_reading->clear();
    fill();
    m_grid->setCurrentCell(row, 0);
}

void MetersTab::installMeter() {
    Meters::Meter m;
    m.client = m_selection.CurrentClientId;
    m.service = m_service->currentData().toInt();
    m.number = m_number->text();
    m.place = m_place->text();
    m.installed = m_installed->date();
    // An empty field means the meter starts at 0. Only a truly empty text is replaced; anything
    // else, spaces included, goes to the parser.
    const auto initial =
        Money::parseTyped(m_initial->text().isEmpty() ? u"0"_s : m_initial->text());
    if (!initial) {
        m_prompter.error(u"«%1» — не показание счетчика."_s.arg(m_initial->text().trimmed()));
        return;
    }
    m.initial = *initial;
    // NoDate is the picker's "not set" value. It must not be saved as a real date, so verifyBy is
    // left untouched in that case.
    if (m_verify->date() != Controls::NoDate)
        m.verifyBy = m_verify->date();
    // The typed fields are cleared only after a successful save, so a refused meter can be
    // corrected without retyping. Service and dates stay for the next meter.
    if (succeeded(m_prompter, [&] { Meters::save(m_app, m); })) {
        m_number->clear();
        m_place->clear();
        m_initial->clear();
        fill();
    }
}

void MetersTab::removeMeter() {
    const int meter = selectedMeter();
    if (meter == 0) {
        m_prompter.warn(u"Выберите в таблице счетчик, который снимается."_s);
        return;
    }
    // Indexing is within range because selectedMeter() returned a non-zero id for this same row.
    // The reference points into m_meters, so it must not be used after fill() replaces the
    // contents.
    const Meters::Meter& m = m_meters[size_t(m_grid->currentRow())];
    if (!m_prompter.askBeforeDeleting(
            u"Снятие счетчика"_s,
            u"Снять счетчик № %1 с %2? Показания после этого дня не принимаются."_s.arg(
                m.number, Dates::shortDate(m_readingDate->date()))))
        return;
    // The removal day comes from the reading date picker, which serves both actions; the question
    // above shows that date before anything is changed.
    if (succeeded(m_prompter, [&] { Meters::remove(m_app, meter, m_readingDate->date()); }))
        fill();
}
