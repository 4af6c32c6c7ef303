#include "ui/common/widgetprompter.h"

#include "ui/common/controls.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The window that asks: the active one (a modal dialog first); the box is its child and opens
// over it, above the others too when a window that stays on top is shown.
QWidget* owner() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // the program is not in front (a long job ended while the clerk was elsewhere): a window
    // that stays on top, or else the main one
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<QMessageBox*>(w))
            continue;
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return w;
        if (!main && !w->parentWidget())
            main = w;
    }
    return main;
}

void show(QMessageBox& box) {
    box.setWindowFlag(Qt::WindowStaysOnTopHint, Controls::aWindowStaysOnTop(&box));
    box.exec();
}

bool question(QWidget* owner, const QString& caption, const QString& text, bool yesByDefault) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yesByDefault ? yes : no);
    box.setEscapeButton(no);
    show(box);
    return box.clickedButton() == yes;
}

} // namespace

bool WidgetPrompter::ask(const QString& caption, const QString& text) {
    return question(owner(), caption, text, true);
}

bool WidgetPrompter::askBeforeDeleting(const QString& caption, const QString& text) {
    return question(owner(), caption, text, false);
}

void WidgetPrompter::notify(const QString& text) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(), text,
                    QMessageBox::Ok, owner());
    show(box);
}

void WidgetPrompter::warn(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ВНИМАНИЕ!!!"), text, QMessageBox::Ok,
                    owner());
    show(box);
}

void WidgetPrompter::error(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok,
                    owner());
    show(box);
}
