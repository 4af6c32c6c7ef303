/*
 * Shows one subscriber's year as a grid of twelve month rows and offers the documents behind a
 * month in a popup menu. prepare() resets the tab without calculating, and the first visited()
 * after it goes through showYear(), which keeps the result in m_history. refresh() turns that
 * result and the ticked services into m_table and then into the grid, so a changed tick needs no
 * new calculation. monthSelected() looks the period up in m_table by row number, so table and grid
 * must keep the same row order.
 */
#include "ui/card/historytab.h"

#include "common/period.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HistoryTab::HistoryTab(AppContext& app, SelectionState& selection, Prompter& prompter,
                       QWidget* parent)
    : QWidget(parent), m_app(app), m_mainSelection(selection), m_prompter(prompter),
      m_yearLabel(new QLabel), m_grid(new QTableWidget(12, 9)), m_checkList(new QWidget),
      m_menu(new QMenu(this)) {
    setObjectName(u"HistoryTab"_s);
    m_yearLabel->setObjectName(u"YearLabel"_s);
    QFont bold = m_yearLabel->font();
    bold.setBold(true);
    m_yearLabel->setFont(bold);
    auto* back = new QToolButton;
    back->setObjectName(u"YearBack"_s);
    back->setArrowType(Qt::LeftArrow);
    back->setToolTip(u"Смена года истории"_s);
    auto* forward = new QToolButton;
    forward->setObjectName(u"YearForward"_s);
    forward->setArrowType(Qt::RightArrow);
    forward->setToolTip(u"Смена года истории"_s);
    auto* again = new QToolButton;
    again->setObjectName(u"HistoryRefresh"_s);
    again->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    auto* print = new QToolButton;
    print->setObjectName(u"HistoryPrint"_s);
    print->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    print->setToolTip(u"Распечатать"_s);
    // The arrows only ask for a neighbouring year. m_year itself moves in showYear() after the
    // calculation succeeds, so clicking again after a failure asks for the same year.
    connect(back, &QToolButton::clicked, this, [this] { showYear(m_year - 1); });
    connect(forward, &QToolButton::clicked, this, [this] { showYear(m_year + 1); });
    connect(again, &QToolButton::clicked, this, [this] { showYear(m_year); });
    connect(print, &QToolButton::clicked, this, &HistoryTab::printRequested);
    auto* top = new QHBoxLayout;
    top->addWidget(m_yearLabel);
    top->addWidget(back);
    top->addWidget(forward);
    top->addWidget(again);
    top->addStretch();
    top->addWidget(print);

    m_grid->setObjectName(u"HistoryGrid"_s);
    m_grid->setHorizontalHeaderLabels({u"ПЕРИОД"_s, u"Нач сальдо"_s, u"Начислено"_s, u"Льготы"_s,
                                       u"Перерасчет"_s, u"Итого"_s, u"Оплачено"_s, u"Квитанция"_s,
                                       u"Кон сальдо"_s});
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->setColumnHidden(7, true); // printed, not shown
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The signal also fires when the current cell moves sideways within a row; comparing with the
    // previous row avoids reading the same month's documents again. The row is -1 when the grid
    // has no current cell.
    connect(m_grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                if (row >= 0 && row != previous)
                    monthSelected(row);
            });
    // The documents are read again even if the row is already current: paging to another year
    // keeps the current row, so currentCellChanged stays silent and the menu would still hold the
    // earlier year's entries.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        monthSelected(row);
        if (!m_menu->isEmpty())
            m_menu->popup(QCursor::pos() + QPoint(20, 20));
    });

    m_checkList->setObjectName(u"HistoryServices"_s);
    auto* checks = new QHBoxLayout(m_checkList);
    checks->setContentsMargins(0, 0, 0, 0);
    // Built once, from the services shown when the tab is created. The "service" property carries
    // the id that refresh() reads back.
    for (const TVidUslugi& s : m_app.state.ShownServices) {
        auto* c = new QCheckBox(s.KRATKO);
        c->setObjectName(u"HistoryService%1"_s.arg(s.IDUSL));
        c->setProperty("service", s.IDUSL);
        connect(c, &QCheckBox::toggled, this, &HistoryTab::refresh);
        m_checks.push_back(c);
        checks->addWidget(c, 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_checkList);
}

void HistoryTab::prepare() {
    // Without a current period the year is 0, and the arrows then count from there.
    m_year = m_app.state.CurrentPeriod ? m_app.state.CurrentPeriod->year() : 0;
    m_yearLabel->setText(QString::number(m_year));
    // Makes the next visited() calculate again, for whichever subscriber is selected by then.
    m_computed = false;
    m_history = History();
    // the history opens with every shown service ticked
    for (QCheckBox* c : m_checks) {
        // toggled is connected to refresh(), so without the blocking a box going from clear to
        // ticked would rebuild the grid from the history just emptied.
        c->blockSignals(true);
        c->setChecked(true);
        c->blockSignals(false);
    }
    m_grid->clearContents();
    m_menu->clear();
}

// A failed calculation leaves m_computed false, so opening the tab again makes another attempt.
void HistoryTab::visited() {
    if (!m_computed)
        showYear(m_year);
}

void HistoryTab::showYear(int year) {
    const int client = m_mainSelection.CurrentClientId;
    if (!m_app.connected() || client <= 0)
        return;
    // Calculated into a local first: on failure the history, the year, its label and the grid all
    // stay on what was shown before.
    History h;
    if (!succeeded(m_prompter, [&] { h = calculationHistory(m_app, client, year); }))
        return;
    m_history = std::move(h);
    m_year = year;
    m_computed = true;
    m_yearLabel->setText(QString::number(year));
    refresh();
}

void HistoryTab::refresh() {
    std::vector<int> ticked;
    for (QCheckBox* c : m_checks)
        if (c->isChecked())
            ticked.push_back(c->property("service").toInt());
    fillHistoryTable(m_table, m_history, ticked);
    static const QColor colours[] = {Qt::white,
                                     Controls::FigureColour::Opening,
                                     Qt::white,
                                     Qt::white,
                                     Qt::white,
                                     Controls::FigureColour::Total,
                                     Controls::FigureColour::Paid,
                                     Qt::white,
                                     Controls::FigureColour::Closing,
                                     Qt::white,
                                     Qt::white};
    // The eleven colours cap the column count so that colours[c] stays in range: 9 table columns
    // give 9, while 12 would give 11.
    const int columns = std::min(m_table.columnCount(), int(std::size(colours)));
    if (m_grid->columnCount() != columns)
        m_grid->setColumnCount(columns);
    QStringList titles;
    for (int c = 0; c < columns; ++c)
        titles << m_table.text(c, 0);
    m_grid->setHorizontalHeaderLabels(titles);
    // every caption and figure whole (a metered service's quantity with its source too): a
    // narrow window scrolls rather than cut one
    for (int c = 0; c < columns; ++c)
        m_grid->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // Row 0 of m_table holds the captions, so the months are shifted by one: grid row 0 shows
    // table row 1 and grid row 11 shows table row 12.
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < columns; ++c) {
            auto* item = new QTableWidgetItem(m_table.text(c, r + 1));
            item->setBackground(colours[c]);
            item->setForeground(Qt::black);
            // The grid takes ownership of the item and deletes the one it replaces.
            m_grid->setItem(r, c, item);
        }
}

void HistoryTab::monthSelected(int row) {
    // Cleared before any return, so an empty period or a failed read cannot leave another month's
    // documents on offer.
    m_menu->clear();
    const QString period = m_table.text(0, row + 1);
    if (period.isEmpty())
        return;
    std::vector<THistDok> docs;
    if (!succeeded(m_prompter, [&] { docs = monthDocuments(m_app, m_history, period); }))
        return;
    for (const THistDok& d : docs) {
        // Captured by value, because d refers into docs, which is gone when an entry is clicked.
        const int id = d.document;
        m_menu->addAction(historyItem(d), this, [this, id] { emit documentRequested(id); });
    }
}
