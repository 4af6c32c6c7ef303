/*
 * Keeps four panels stacked in one fixed-size dialog and shows one of them at a time. Each show
 * function goes through showPanel(), which swaps the panel, the size and the title, then sets the
 * modality and shows the window. For a login, eventFilter() collects the keystrokes in m_typed
 * while the box displays stars, and acceptPassword() looks that text up among the users given to
 * showPasswordPanel(). Accepting, cancelling and the close box all end in done(), which reports
 * the end of a login through loginFinished().
 */
#include "ui/main/multipanelwindow.h"

#include "context/login.h"
#include "ui/admin/aboutpanel.h"
#include "ui/admin/elementpanel.h"
#include "ui/admin/settingspanel.h"
#include "ui/common/controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MultiPanelWindow::MultiPanelWindow(AppContext& app, Prompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_app(app), m_prompter(prompter), m_passwordPanel(new QWidget(this)),
      m_passwordEdit(new QLineEdit), m_element(new ElementPanel(app, prompter, this)),
      m_settings(new SettingsPanel(app, prompter, this)), m_about(new AboutPanel(this)) {
    setObjectName(QStringLiteral("TForm6"));

    m_passwordPanel->setObjectName(QStringLiteral("PasswordPanel"));
    m_passwordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    m_passwordEdit->setContextMenuPolicy(Qt::NoContextMenu); // only typed characters count
    m_passwordEdit->setAcceptDrops(false);
    m_passwordEdit->installEventFilter(this);
    auto* ok = new QPushButton(QStringLiteral("О К"));
    ok->setObjectName(QStringLiteral("PasswordOk"));
    // QDialog makes its push buttons auto-default, which would let Enter click one of them. With
    // that off, Enter is handled by eventFilter() while the box has the focus.
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"));
    cancel->setObjectName(QStringLiteral("PasswordCancel"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &MultiPanelWindow::acceptPassword);
    connect(cancel, &QPushButton::clicked, this, &MultiPanelWindow::cancelPassword);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* panel = new QVBoxLayout(m_passwordPanel);
    panel->addWidget(m_passwordEdit);
    panel->addLayout(buttons);
    m_passwordPanel->setFixedSize(300, 84);
    m_passwordPanel->move(0, 0);

    // A child made before its parent is shown appears together with it unless it was hidden
    // explicitly.
    for (QWidget* panel : {static_cast<QWidget*>(m_element), static_cast<QWidget*>(m_settings),
                           static_cast<QWidget*>(m_about)})
        panel->hide();
    // close() on a visible dialog goes through reject() and so through done(), the same way out as
    // the close box.
    connect(m_element, &ElementPanel::closeRequested, this, &QWidget::close);
    connect(m_element, &ElementPanel::saved, this, &MultiPanelWindow::elementSaved);
    connect(m_settings, &SettingsPanel::closeRequested, this, &QWidget::close);
    connect(m_settings, &SettingsPanel::settingsSaved, this, &MultiPanelWindow::settingsSaved);
    connect(m_about, &AboutPanel::closeRequested, this, &QWidget::close);
}

// Hiding the window first, when another panel was showing, makes the caller's show() a real show:
// showEvent() runs again, and the new modality takes effect, which Qt ignores on a window that is
// already visible. If the requested panel is already on screen the window stays up and no new show
// event follows. The panel's own size becomes the window's fixed size, so each panel has to be
// sized before it gets here.
void MultiPanelWindow::showPanel(QWidget* panel, const QString& title) {
    // the window shows one panel: whatever it showed before is closed
    if (isVisible() && !panel->isVisible())
        hide();
    for (QWidget* p : {m_passwordPanel, static_cast<QWidget*>(m_element),
                       static_cast<QWidget*>(m_settings), static_cast<QWidget*>(m_about)})
        p->setVisible(p == panel);
    panel->move(0, 0);
    setFixedSize(panel->size());
    setWindowTitle(title);
}

void MultiPanelWindow::showPasswordPanel(const ResultSet& users) {
    m_users = users;
    showPanel(m_passwordPanel, QStringLiteral("Введите свой пароль"));
    m_passwordEdit->clear();
    // Tells done() that this closing ends a login; the other panels leave it false, so closing
    // them emits no loginFinished().
    m_askingPassword = true;
    setWindowModality(Qt::ApplicationModal);
    show();
    Controls::centreOnScreen(this);
}

void MultiPanelWindow::showElementEditor(const ReferenceBook* book, const QStringList& columns,
                                         const QStringList& values) {
    // Tested before showPanel(), so a null book leaves the window and its current panel as they
    // are.
    if (!book)
        return;
    showPanel(m_element, QStringLiteral("Элемент справочника"));
    setWindowModality(Qt::NonModal);
    show();
    Controls::centreOnScreen(this);
    m_element->edit(*book, columns, values);
    raise();
    activateWindow();
}

void MultiPanelWindow::setConfigPath(const QString& path) {
    m_settings->setConfigPath(path);
}

void MultiPanelWindow::showSettings() {
    showPanel(m_settings, QStringLiteral("Настройки"));
    setWindowModality(Qt::NonModal);
    // load() runs at each opening, before the window appears.
    m_settings->load();
    show();
    Controls::centreOnScreen(this);
    raise();
    activateWindow();
}

void MultiPanelWindow::showAbout() {
    showPanel(m_about, QStringLiteral("О программе"));
    setWindowModality(Qt::NonModal);
    show();
    Controls::centreOnScreen(this);
    raise();
    activateWindow();
}

// The flag is read and cleared before QDialog::done(), because that call emits finished() and a
// connected slot may ask for the password again; a flag cleared afterwards would wipe out the new
// request. loginFinished() comes last, when the dialog is already hidden.
void MultiPanelWindow::done(int result) {
    const bool login = m_askingPassword;
    m_askingPassword = false;
    QDialog::done(result);
    if (login)
        emit loginFinished();
}

void MultiPanelWindow::hideEvent(QHideEvent* event) {
    // closing hides every panel (the password panel is shown again when it is asked for)
    for (QWidget* p : {static_cast<QWidget*>(m_element), static_cast<QWidget*>(m_settings),
                       static_cast<QWidget*>(m_about)})
        p->hide();
    QDialog::hideEvent(event);
}

// Typing starts from nothing at each show. After closing, m_typed keeps its text, so
// typedPassword() still returns it until the next show.
void MultiPanelWindow::showEvent(QShowEvent* event) {
    m_typed.clear();
    if (m_passwordPanel->isVisible())
        m_passwordEdit->setFocus();
    QDialog::showEvent(event);
}

// Keeps m_typed and the stars in step: a key is either applied to m_typed and the box rebuilt from
// it, or swallowed. Returning true stops the QLineEdit from editing by itself; returning false
// lets the event go on.
bool MultiPanelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_passwordEdit)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // paste, undo and the like would change the box without the typed password
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the combination as an ordinary key press instead
        // of a shortcut, and the default branch below then swallows it.
        if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
            event->accept();
        return false;
    }
    // Composed text arrives without key presses, so it would enter the box and be missing from
    // m_typed.
    if (event->type() == QEvent::InputMethod)
        return true;
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        acceptPassword();
        return true;
    // Starts the typing over. Passed on, Escape would reach QDialog and close the window.
    case Qt::Key_Escape:
        m_typed.clear();
        m_passwordEdit->clear();
        return true;
    case Qt::Key_Backspace:
        // chop() on an empty string does nothing, so Backspace in an empty box is harmless.
        m_typed.chop(1);
        break;
    // Left to Qt, so that the focus can move on to the buttons.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default:
        if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
            return true;
        if (key->text().isEmpty() || !key->text().at(0).isPrint())
            return true; // arrows and the like would move inside the stars
        m_typed += key->text();
        break;
    }
    // The box is rebuilt from the length alone: after "abc" and Backspace m_typed is "ab" and the
    // box shows two stars. setText() also puts the cursor at the end, where the next character is
    // added.
    m_passwordEdit->setText(QString(m_typed.size(), u'*'));
    return true;
}

// An id above zero means a user was found. Otherwise the current user stays as it was, and the
// window is accepted all the same, so a listener has to look at CurrentUserId and not at the
// dialog's result.
void MultiPanelWindow::acceptPassword() {
    const Login::User user = Login::findUser(m_users, m_typed);
    if (user.id > 0) {
        m_app.CurrentUserId = user.id;
        m_app.CurrentUserName = user.name;
    }
    // Set before accept(), because accept() runs done() and the directly connected loginFinished()
    // slots before it returns.
    m_app.state.ConfirmClose = false;
    accept();
}

void MultiPanelWindow::cancelPassword() {
    m_app.state.ConfirmClose = false;
    reject();
}
