#pragma once

#include <QColor>

#include <QDate>

#include <QObject>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

// Small pieces the windows share.
namespace Controls {

// A text box with the name tests find it by.
QLineEdit* edit(const char* name);
// A push button with that name that Enter in the window's boxes never presses.
QPushButton* button(const QString& text, const char* name);
// A date picker (dd.mm.yyyy, calendar popup). With allowEmpty, its earliest date NoDate stands
// for "no date" and shows nothing.
inline const QDate NoDate(1899, 12, 30);
QDateEdit* datePicker(const char* name, bool allowEmpty = false);

// Moves the focus to the next field as Tab does: a text box entered so has its text selected,
// so typing replaces it (Enter moves the focus along the fields of several windows).
void focusNext(QWidget* next);

// The key rule of the boxes for amounts (areas, tariffs): digits, and one decimal comma, which a
// typed point also gives. Installed as an event filter on a text box.
class DecimalCommaKeys : public QObject {
public:
    using QObject::QObject;
    // Installs the rule on a box (the rule's object lives as long as the box).
    static void install(QLineEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The office's colours of the money columns of the card and its history: the opening balance,
// the period's total, the payments and the closing balance (the other columns are white).
namespace FigureColour {
inline const QColor Opening(0xFF, 0xFF, 0xCC);
inline const QColor Total(0xFF, 0xCC, 0xCC);
inline const QColor Paid(0xCC, 0xFF, 0xCC);
inline const QColor Closing(0xCC, 0xFF, 0xFF);
} // namespace FigureColour

// Puts a window in the middle of its screen, or of another window.
void centreOnScreen(QWidget* window);
void centreOver(QWidget* window, const QWidget* other);

// Several windows of the program stay above the others (the card, the document, the report
// parameters). A window that answers one of them must open over it: it stays above the others
// too while such a window is shown.
bool aWindowStaysOnTop(const QWidget* besides = nullptr);
// Shows a window in front of every other window of the program and gives it the focus.
void bringToFront(QWidget* window);

// Widens the shown columns of a grid whose title is wider than the column, so every title can
// be read whole (the columns' widths are the least they take).
void fitTitles(QTableView* grid);

// Esc closes the window, as its "Закрыть" or "Отмена" does, when no control of it took the key
// for itself (an open list, a cell being edited).
void closeOnEscape(QWidget* window);

} // namespace Controls
