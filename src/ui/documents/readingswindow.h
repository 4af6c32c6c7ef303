#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"
#include "reports/meterreports.h"
#include "ui/common/selectionstate.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class ReportWindow;

// "Показания счетчиков": the clerk's month. The meters of the main list's subscribers working in
// the month the readings' day counts for, each with its previous reading; the new reading is
// typed in its row and taken with Enter (a refused one stays in the cell for correction, an
// unusual one is taken with a warning), the focus going down to the next meter. A file of
// readings is loaded as the command line loads it; the month's list and the meters due for
// verification go to the report window.
class ReadingsWindow : public QWidget {
    Q_OBJECT
public:
    ReadingsWindow(AppContext& app, SelectionState& selection, Prompter& prompter,
                   ReportWindow& report, QWidget* parent = nullptr);
    // The menu command: the services and the grid read again, the window shown.
    void open();
    // The grid of the month the readings' day counts for.
    void fill();
    // A reading typed in a row's cell (what Enter does).
    void takeReading(int row, const QString& text);
    // "Загрузить из файла".
    void loadFile();
    // The file dialog of "Загрузить из файла"; a test hook answers without it.
    std::function<QString()> chooseFile;
    QTableWidget* grid() const { return m_grid; }
    QDateEdit* date() const { return m_date; }

    static constexpr int ReadingColumn = 6;

protected:
    // Esc closes the window (an open cell's editor takes its own Esc first).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cellEdited(QTableWidgetItem* item);
    void showRow(int row);

    AppContext& m_app;
    SelectionState& m_selection;
    Prompter& m_prompter;
    ReportWindow& m_report;
    std::vector<MeterReports::ReadingEntry> m_entries;
    QDateEdit* m_date;
    QComboBox* m_service;
    QCheckBox* m_missingOnly;
    QSpinBox* m_within;
    QLabel* m_month;
    QTableWidget* m_grid;
    bool m_filling = false;
};
