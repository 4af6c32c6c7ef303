#pragma once

#include "admin/refbooks.h"
#include "context/appcontext.h"
#include "context/prompter.h"
#include "db/backend.h"

#include <QDialog>

class AboutPanel;
class ElementPanel;
class QLineEdit;
class QPushButton;
class SettingsPanel;

// The multi-panel window: one panel at a time, the window sized to it. The password panel logs
// the user in (the typed characters are kept apart from the box, which shows one "*" per
// character); the others are the reference book's element editor, the settings and users, and
// the about panel. Closing the window hides every panel.
class MultiPanelWindow : public QDialog {
    Q_OBJECT
public:
    MultiPanelWindow(AppContext& app, Prompter& prompter, QWidget* parent = nullptr);

    // Shows the password panel alone, application-modal; finished() follows when it closes.
    void showPasswordPanel(const ResultSet& users);
    const QString& typedPassword() const { return m_typed; }

    // "Элемент справочника" on a row of a book.
    void showElementEditor(const ReferenceBook* book, const QStringList& columns,
                           const QStringList& values);
    // "Настройки"; Config.ini is written at configPath.
    void showSettings();
    void setConfigPath(const QString& path);
    // "О программе".
    void showAbout();

    ElementPanel* elementPanel() const { return m_element; }
    SettingsPanel* settingsPanel() const { return m_settings; }
    AboutPanel* aboutPanel() const { return m_about; }

    void done(int result) override;

signals:
    // The password panel was left (О К, Отмена or the close box).
    void loginFinished();
    // The element editor wrote its row.
    void elementSaved();
    // The settings were saved (the switches may have changed).
    void settingsSaved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void acceptPassword();
    void cancelPassword();
    void showPanel(QWidget* panel, const QString& title);

    AppContext& m_app;
    Prompter& m_prompter;
    ResultSet m_users;
    QString m_typed; // TypedPassword
    bool m_askingPassword = false;
    QWidget* m_passwordPanel;
    QLineEdit* m_passwordEdit;
    ElementPanel* m_element;
    SettingsPanel* m_settings;
    AboutPanel* m_about;
};
