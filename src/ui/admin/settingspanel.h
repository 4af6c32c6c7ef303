#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;

// The settings ("Настройки"): the database file and name, the requisites and the two switches
// ("Общие"), the users and their rights ("Пользователи"), the services ("Дополнительно"), the
// key rates penalties are computed with ("Пени").
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    SettingsPanel(AppContext& app, Prompter& prompter, QWidget* parent = nullptr);

    void setConfigPath(const QString& path) { m_configPath = path; }
    // Fills every tab from the database (Open).
    void load();
    // "О К" on "Общие": true when saved.
    bool save();
    // The users tab's commands.
    void addUser();
    void changeUser();
    void storeUser();
    void cancelUser();
    void deleteUser();
    // "Пени": the key rate typed beside its date is added (or replaces that date's).
    void addKeyRate();
    // "Паузы пени": the pause typed below the grid is added; the selected one of the office's own
    // is removed.
    void addPause();
    void removePause();
    // A test hook: the file the "..." button would choose.
    std::function<QString()> chooseDatabaseFile;

    QTabWidget* tabs() const { return m_tabs; }

signals:
    void closeRequested();
    // Saved: the switches may have changed.
    void settingsSaved();

private:
    void fillUsers();
    void fillRequisites();
    void fillServices();
    void fillKeyRates();
    void fillPauses();
    int currentUserId() const;

    AppContext& m_app;
    Prompter& m_prompter;
    QString m_configPath;
    QTabWidget* m_tabs;
    QLineEdit* m_path;
    QComboBox* m_names;
    std::vector<qint64> m_nameIds;
    QTableWidget* m_requisites;
    QCheckBox *m_colour, *m_benefits;
    QTableWidget* m_users;
    QTableWidget* m_keyRates;
    QDateEdit* m_keyRateDate;
    QLineEdit* m_keyRate;
    QLabel* m_keyRateCap;
    QTableWidget* m_pauses;
    QDateEdit *m_pauseFrom, *m_pauseTo, *m_pauseDebtsBefore;
    QCheckBox* m_pauseOnlyDebts;
    QLineEdit* m_pauseReason;
    std::vector<int> m_userIds;
    QGroupBox* m_userGroup;
    QLineEdit *m_userName, *m_userPassword;
    QComboBox* m_userRights;
    int m_editedUser = 0; // 0: a new user
    QTableWidget* m_services;
    bool m_filling = false;
};
