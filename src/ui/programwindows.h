#pragma once

#include "context/appcontext.h"
#include "context/prompter.h"
#include "context/startup.h"
#include "ui/common/selectionstate.h"

class MainWindow;
class CardWindow;
class BenefitWindow;
class DocumentWindow;
class JournalWindow;
class ListsWindow;
class MultiPanelWindow;
class ReportWindow;
class ReportParamsWindow;

// The program's windows, created once in their order (the main window first, then the start-up
// sequence, then the others) and kept for the whole run. The others are children of the main
// window, so they stay above it and go with it.
struct ProgramWindows {
    ProgramWindows(AppContext& app, Prompter& prompter, const StartupEnvironment& env);
    ~ProgramWindows();

    SelectionState selection;         // the main list's, shared by the windows (made before them)
    MainWindow* main;                 // TForm1
    CardWindow* card;                 // TForm2
    DocumentWindow* documents;        // TForm4
    JournalWindow* journal;           // TForm3
    BenefitWindow* benefit;           // TForm5
    MultiPanelWindow* multiPanel;     // TForm6
    ReportWindow* report;             // TForm9
    ReportParamsWindow* reportParams; // TForm8
    ListsWindow* lists;               // TForm7
};
