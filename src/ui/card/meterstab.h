#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"
#include "subscribers/meters.h"
#include "ui/common/selectionstate.h"

#include <QWidget>
#include <vector>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTableWidget;

// The card's tab «Счетчики»: the subscriber's meters with their last readings; a reading typed
// for the selected meter (Enter takes it), a meter installed or taken off.
class MetersTab : public QWidget {
    Q_OBJECT
public:
    MetersTab(AppContext& app, SelectionState& selection, Prompter& prompter,
              QWidget* parent = nullptr);

    // On every show of the card: nothing read yet.
    void prepare();
    // The tab opened: the current subscriber's meters.
    void visited();
    QTableWidget* grid() const { return m_grid; }
    void addReading();
    void installMeter();
    void removeMeter();

private:
    void fill();
    int selectedMeter() const;

    AppContext& m_app;
    SelectionState& m_selection;
    Prompter& m_prompter;
    QTableWidget* m_grid;
    QDateEdit* m_readingDate;
    QLineEdit* m_reading;
    QComboBox* m_service;
    QLineEdit *m_number, *m_place, *m_initial;
    QDateEdit *m_installed, *m_verify;
    std::vector<Meters::Meter> m_meters;
};
