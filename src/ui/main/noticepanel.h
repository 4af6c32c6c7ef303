#pragma once

#include "common/reporttable.h"
#include "context/appcontext.h"
#include "context/prompter.h"
#include "ui/common/selectionstate.h"

#include <QFrame>

class QDateEdit;
class QLineEdit;

// The debt-notice panel over the main list: the minimum sum and the print date; "О К" lays the
// notices of the current selection out for printing.
class NoticePanel : public QFrame {
    Q_OBJECT
public:
    NoticePanel(AppContext& app, SelectionState& selection, Prompter& prompter, QWidget* parent);

    // In the middle of the main window, the minimum emptied.
    void open();
    void ok();
    QLineEdit* minimumBox() const { return m_minimum; }
    QDateEdit* printDate() const { return m_date; }

signals:
    void noticesReady(const ReportTable& table);

private:
    AppContext& m_app;
    SelectionState& m_mainSelection; // the main list's, shared by the windows
    Prompter& m_prompter;
    QLineEdit* m_minimum;
    QDateEdit* m_date;
    bool m_dateSet = false;
};
