#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"
#include "reports/listexport.h"
#include "reports/registers.h"
#include "ui/common/selectionstate.h"

#include <QWidget>

class DocumentWindow;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class QFileSystemModel;
class ReportWindow;

// The report parameters window (TForm8): one of its panels at a time — the day register, the
// period register, the charge register, the folder of a database copy, the file of a database to
// load — and "О К" runs the visible one.
class ReportParamsWindow : public QWidget {
    Q_OBJECT
public:
    enum class Mode {
        DayRegister,
        PeriodRegister,
        ChargeRegister,
        ExportDatabase,
        ImportDatabase,
        Receipts,
        Penalties
    };

    ReportParamsWindow(AppContext& app, SelectionState& selection, Prompter& prompter,
                       ReportWindow& report, DocumentWindow& documents, QWidget* parent = nullptr);

    // The menu commands: the window in the mode, every other panel hidden.
    void open(Mode mode);
    Mode mode() const { return m_mode; }
    // "О К".
    void run();
    // While the charge register's panel shows with a layout chosen: what a list exported now
    // is taken for (the charge register of that layout and period).
    std::optional<ExportContext> chargeExportContext() const;

    // The folder list of the export mode, and the folder it stands on.
    QTreeView* folderList() const { return m_folders; }
    QString chosenFolder() const;
    void setChosenFolder(const QString& folder);
    // The file of the import mode ("Найти"); a test hook chooses without the dialog.
    void setImportFile(const QString& path);
    std::function<QString()> chooseImportFile;
    // The PDF file of the receipts (the save dialog), or their folder when they are split into
    // files; a test hook answers without the dialog.
    std::function<QString()> chooseReceiptsFile;

signals:
    // A database was loaded into the open connection: the program asks for the login again.
    void databaseReplaced();

protected:
    void showEvent(QShowEvent* event) override;
    // Enter that no control took is «О К», as in the office's other windows.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* dayPanel();
    QWidget* periodPanel();
    QWidget* chargePanel();
    QWidget* exportPanel();
    QWidget* importPanel();
    QWidget* receiptsPanel();
    QWidget* penaltiesPanel();
    void printReceipts();
    void exportDatabase();
    void importDatabase();
    void fillDocuments();
    void fillMethods(QComboBox* box);
    std::optional<int> methodOf(QComboBox* box, QCheckBox* all) const;
    static void stepPeriod(QLabel* period, int months);
    // A month shown in bold with the arrows that step it (the label made here).
    QHBoxLayout* periodStepper(QLabel*& period, const char* label, const char* back,
                               const char* forward);

    AppContext& m_app;
    SelectionState& m_mainSelection; // the main list's, shared by the windows
    Prompter& m_prompter;
    ReportWindow& m_report;
    DocumentWindow& m_documents;
    Mode m_mode = Mode::DayRegister;
    std::vector<RegisterMethod> m_methods;
    std::vector<DayDocument> m_dayDocuments;
    QWidget *m_day, *m_period, *m_charge, *m_export, *m_import, *m_receipts, *m_penalties;
    QDateEdit* m_penaltyDate = nullptr;
    QLineEdit* m_penaltyAccount = nullptr;
    QTreeView* m_folders;
    QFileSystemModel* m_folderModel;
    QLabel* m_importFile;
    QPushButton* m_ok;
    QDateEdit *m_dayPicker, *m_from, *m_to;
    QComboBox *m_dayMethod, *m_dayDocument, *m_periodMethod;
    QCheckBox *m_dayAllMethods, *m_dayAllDocuments, *m_periodAllMethods, *m_byName, *m_bySubscriber;
    QRadioButton *m_bySettlement, *m_byStreet;
    QLabel* m_periodText;
    QPushButton* m_chargeFilter;
    QLabel *m_receiptPeriod, *m_receiptCount;
    QRadioButton *m_twoPerPage, *m_toPreview, *m_toPrinter, *m_toPdf;
    QComboBox* m_receiptFiles = nullptr; // one file, or a file per settlement, street, 1000
    bool m_placed = false;
};
