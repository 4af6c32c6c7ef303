#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"
#include "documents/registry.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class ReportWindow;

// "Загрузить реестр платежей": the registry file and its format; the import's report goes to
// the report window.
class RegistryImportWindow : public QWidget {
    Q_OBJECT
public:
    RegistryImportWindow(AppContext& app, Prompter& prompter, ReportWindow& report,
                         QWidget* parent = nullptr);
    // The menu command: the formats read again, the window shown.
    void open();
    void setFile(const QString& path);
    // "Загрузить".
    void run();
    // The file dialog of "Найти"; a test hook answers without it.
    std::function<QString()> chooseFile;

signals:
    // Some payments of the registry wait for their subscribers.
    void unidentifiedLeft();

private:
    AppContext& m_app;
    Prompter& m_prompter;
    ReportWindow& m_report;
    std::vector<Registry::Format> m_formats;
    QLineEdit* m_file;
    QComboBox* m_format;
    QLabel* m_layout;
    QPushButton* m_load;
};

// "Неопознанные платежи": the registries' payments whose account the register did not know,
// each given to a subscriber by account ("Отнести абоненту").
class UnidentifiedWindow : public QWidget {
    Q_OBJECT
public:
    UnidentifiedWindow(AppContext& app, Prompter& prompter, QWidget* parent = nullptr);
    void open();
    void refresh();
    // "Отнести абоненту": the current row's payment to the account typed.
    void assignCurrent();
    QTableWidget* grid() const { return m_grid; }

private:
    AppContext& m_app;
    Prompter& m_prompter;
    std::vector<Registry::Unidentified> m_rows;
    QTableWidget* m_grid;
    QLineEdit* m_account;
    QPushButton* m_assign;
};
