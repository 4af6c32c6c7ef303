/*
 * Builds the input boxes, buttons and date pickers the windows share, and places, focuses and
 * raises the windows themselves. Special key handling is done by event filters, not by subclassed
 * controls: each filter is created as a child of the widget it watches, so Qt deletes the two
 * together. A filter that returns true swallows the key, and one that returns false lets the
 * widget have it. bringToFront depends on aWindowStaysOnTop to learn whether it must put its
 * window above the others.
 */
#include "ui/common/controls.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <algorithm>

namespace Controls {

QLineEdit* edit(const char* name) {
    auto* e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    return e;
}

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

namespace {

// A date typed as a clerk types it: digits, with or without the points. A point right after a
// part filled by its digits (the box has gone on to the next part by itself) is the point the
// clerk types there, not a step over the next part; the first digit typed into an empty box
// starts a date there.
class DateKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QDateEdit*>(watched);
        if (!box || event->type() != QEvent::KeyPress || m_passing)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool digit = text.size() == 1 && text[0].isDigit();
        const bool point = text == u"." || text == u"," || text == u"/";
        // In 05.03.2024 the 5 completes the day and the box goes on to the month, so m_advanced is
        // set and m_sectionAfterDigit is 1. The point typed next is dropped here; passed on, it
        // would move the box to the year.
        if (point && m_advanced && box->currentSectionIndex() == m_sectionAfterDigit) {
            m_advanced = false;
            return true; // the box is already at the next part
        }
        // Any other key forgets the advance, so a point is dropped only directly after the digit
        // that moved the box.
        m_advanced = false;
        if (digit) {
            // Only a box made with allowEmpty has a special text, so this is its empty state.
            // Today's date gives the month and year real values before the digit goes into the
            // day.
            if (box->date() == box->minimumDate() && !box->specialValueText().isEmpty()) {
                box->setDate(QDate::currentDate());
                box->setSelectedSection(QDateTimeEdit::DaySection);
            }
            const int before = box->currentSectionIndex();
            // sendEvent comes back through this same filter. The flag lets the nested call pass
            // the digit to the box; without it the filter would call itself without end.
            m_passing = true;
            QCoreApplication::sendEvent(box, event); // the box takes the digit
            m_passing = false;
            m_sectionAfterDigit = box->currentSectionIndex();
            m_advanced = m_sectionAfterDigit != before;
            // The box already has the digit, and passing the event on would type it twice.
            return true;
        }
        return false;
    }

private:
    bool m_advanced = false;
    bool m_passing = false; // the digit goes on to the box
    int m_sectionAfterDigit = -1;
};

} // namespace

QDateEdit* datePicker(const char* name, bool allowEmpty) {
    auto* d = new QDateEdit;
    d->installEventFilter(new DateKeys(d));
    d->setObjectName(QLatin1String(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    if (allowEmpty) {
        // Qt shows the special text only while the date equals the minimum, so NoDate has to be
        // both. DateKeys recognises an empty box by the same equality.
        d->setMinimumDate(NoDate);
        d->setSpecialValueText(QStringLiteral(" ")); // the empty date shows nothing
        d->setDate(NoDate);
    }
    return d;
}

void focusNext(QWidget* next) {
    next->setFocus(Qt::TabFocusReason);
    if (auto* box = qobject_cast<QLineEdit*>(next))
        box->selectAll(); // as a box entered by Tab
}

void DecimalCommaKeys::install(QLineEdit* box) {
    box->installEventFilter(new DecimalCommaKeys(box));
}

bool DecimalCommaKeys::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() || key->key() == Qt::Key_Backspace ||
        (key->modifiers() & Qt::ControlModifier))
        return false; // Backspace, arrows, copy and paste pass
    const QChar c = text.at(0);
    if (c == u'.' || c == u',') {
        const QString selected = box->selectedText();
        // insert() replaces the selection, so a second comma is allowed when the first one is
        // about to go: "12,5" with "2,5" selected becomes "1,". Otherwise the key is swallowed and
        // the text stays as it was.
        if (!box->text().contains(u',') || selected.contains(u','))
            box->insert(QStringLiteral(","));
        return true;
    }
    return !(c >= u'0' && c <= u'9');
}

void centreOnScreen(QWidget* window) {
    // rect() starts at the window's own corner, so its centre is half the window's size, and
    // subtracting it gives the top left corner to move to.
    if (const QScreen* s = window->screen())
        window->move(s->availableGeometry().center() - window->rect().center());
}

void centreOver(QWidget* window, const QWidget* other) {
    window->move(other->frameGeometry().center() - window->rect().center());
}

namespace {

class EscapeCloses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                // close() sends the usual close event, so a window can still refuse to go.
                static_cast<QWidget*>(parent())->close();
                return true;
            }
        }
        return false;
    }
};

} // namespace

void closeOnEscape(QWidget* window) {
    window->installEventFilter(new EscapeCloses(window));
}

void fitTitles(QTableView* grid) {
    QHeaderView* header = grid->horizontalHeader();
    if (!grid->model())
        return;
    // Hidden columns must not reappear, and the width of a stretched column belongs to the header,
    // so both are passed over.
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->isColumnHidden(c) || grid->columnWidth(c) == 0 ||
            header->sectionResizeMode(c) == QHeaderView::Stretch)
            continue;
        const int needed = header->sectionSizeHint(c);
        if (grid->columnWidth(c) < needed)
            grid->setColumnWidth(c, needed);
    }
}

bool aWindowStaysOnTop(const QWidget* besides) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    // The window given as besides is left out, or its own flag would count as a reason to keep it
    // on top.
    return std::any_of(windows.begin(), windows.end(), [besides](const QWidget* w) {
        return w != besides && w->isVisible() &&
               w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

void bringToFront(QWidget* window) {
    const bool above = aWindowStaysOnTop(window);
    // The flag is changed only when it differs, to spare a shown window the hiding, and before
    // show(), which brings the window back.
    if (above != window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        window->setWindowFlag(Qt::WindowStaysOnTopHint, above); // hides a shown window
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace Controls
