/*
 * Asks for a minimum sum and a print date, then builds a table of debt notices for the subscribers
 * selected in the main list. open() prepares and shows the panel; ok() checks the input, fills the
 * table and hands it on through noticesReady(). The selection is shared by reference, so ok() uses
 * whatever it holds at the moment of the click.
 */
#include "ui/main/noticepanel.h"

#include "reports/notices.h"
#include "ui/common/controls.h"
#include "ui/common/failures.h"

#include <QApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

NoticePanel::NoticePanel(AppContext& app, SelectionState& selection, Prompter& prompter,
                         QWidget* parent)
    : QFrame(parent), m_app(app), m_mainSelection(selection), m_prompter(prompter),
      m_minimum(Controls::edit("NoticeMinimumEdit")),
      m_date(Controls::datePicker("NoticePrintDatePicker")) {
    setObjectName(u"NoticePanel"_s);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    auto* title = new QLabel(u"Установите ограничение:"_s);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* ok = new QPushButton(u"О К"_s);
    ok->setObjectName(u"NoticeOkButton"_s);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &NoticePanel::ok);
    // The default button acts on Enter only in a dialog, and this is a plain frame, so the box
    // needs its own connection.
    connect(m_minimum, &QLineEdit::returnPressed, this, &NoticePanel::ok);
    auto* cancel = new QPushButton(u"Отмена"_s);
    cancel->setObjectName(u"NoticeCancelButton"_s);
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    auto* grid = new QGridLayout(this);
    grid->addWidget(title, 0, 0, 1, 2);
    grid->addWidget(new QLabel(u"Сумма не менее"_s), 1, 0);
    grid->addWidget(m_minimum, 1, 1);
    grid->addWidget(new QLabel(u"Дата распечатки:"_s), 2, 0);
    grid->addWidget(m_date, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    resize(300, 150);
    hide();
}

void NoticePanel::open() {
    // Done at the first opening that finds a valid date; later openings keep the date the user
    // last chose.
    if (!m_dateSet && m_app.state.NoticePrintDate.isValid()) {
        m_date->setDate(m_app.state.NoticePrintDate); // the day the program started
        m_dateSet = true;
    }
    QWidget* main = parentWidget();
    // The centre of the parent, shifted by 5 right and 10 up: in a 1000 by 700 window a 300 by 150
    // panel goes to x = 350 + 5 = 355 and y = 275 - 10 = 265. A parent is required.
    move((main->width() - width()) / 2 + 5, (main->height() - height()) / 2 - 10);
    m_minimum->clear();
    show();
    raise();
    m_minimum->setFocus();
}

void NoticePanel::ok() {
    // An empty text means the minimum is acceptable. After a problem the panel stays open for
    // correction.
    if (const QString problem = noticeMinimumProblem(m_minimum->text()); !problem.isEmpty()) {
        m_prompter.warn(problem);
        m_minimum->setFocus();
        return;
    }
    if (m_mainSelection.ListSql.isEmpty()) {
        m_prompter.warn(u"Сначала отберите абонентов в окне отбора: уведомления создаются "
                        u"для отобранного списка."_s);
        return;
    }
    ReportTable table;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = succeeded(m_prompter, [&] {
        fillDebtNotices(m_app, table,
                        {m_minimum->text(), m_date->date(), m_mainSelection.SelectionFilter});
    });
    // Restored before the result is tested, so the wait cursor goes away after a failure too.
    // Override cursors stack, and each set needs its own restore.
    QApplication::restoreOverrideCursor();
    if (!done)
        return;
    hide();
    // The table is local to this call; a receiver that needs it later must take a copy.
    emit noticesReady(table);
}
