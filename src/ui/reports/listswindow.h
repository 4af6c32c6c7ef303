#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"
#include "reports/listexport.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class ReportParamsWindow;
class ResultSetModel;

// The lists window (TForm7, "Отчётность"): one of two panels at a time. The list panel shows a
// list made elsewhere (the benefit list) with the export button "->" at its right edge; the
// manual-query panel has the statement's text, "GO", the grid and "to Excel". Both grids show
// the window's one result; the export writes it as a workbook and opens it.
class ListsWindow : public QWidget {
    Q_OBJECT
public:
    ListsWindow(AppContext& app, Prompter& prompter, QWidget* parent = nullptr);
    // A statement's result is exported as the charge register while that window's charge panel
    // shows; otherwise as a plain workbook.
    void setReportParams(const ReportParamsWindow* params) { m_params = params; }

    // The benefit list (or another list) in the list panel, exported as `context` says.
    void showList(ResultSet rows, const ExportContext& context);
    // A list kept as the window's result without showing it (the debtor list): the manual-query
    // panel shows it and exports it as its kind until a statement runs.
    void keepList(ResultSet rows, const ExportContext& context);
    // "Ручной запрос": the manual-query panel with an empty text.
    void openManualQuery();
    // "GO".
    void runQuery();
    // "->" and "to Excel": the workbook written and opened; its path shown under the grid.
    void exportList();

    // Opens the written workbook in the desktop's spreadsheet program (false: none could be
    // started); a test puts its own.
    std::function<bool(const QString& path)> openWorkbook;

    QPlainTextEdit* queryText() const { return m_text; }
    QTableView* listGrid() const { return m_listGrid; }
    QTableView* queryGrid() const { return m_queryGrid; }
    const ResultSet& rows() const;
    QString lastExport() const { return m_lastExport; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPanel(QWidget* panel);

    AppContext& m_app;
    const ReportParamsWindow* m_params = nullptr;
    Prompter& m_prompter;
    ResultSetModel* m_model;
    QWidget *m_listPanel, *m_queryPanel;
    QTableView *m_listGrid, *m_queryGrid;
    QPlainTextEdit* m_text;
    QLabel* m_status;
    ExportContext m_context; // what the window's result is
    QString m_lastExport;
    bool m_placed = false;
};
