/*
 * Creates the program's windows and wires them to each other, so that a window asks for another's
 * work by a signal or through a pointer handed over here. The main window and the start-up come
 * first, since the other windows are built on the context that the start-up leaves. After that the
 * constructor passes on the pointers and connects the signals. The windows share one
 * SelectionState, and deleting the main window removes them all.
 */
#include "ui/programwindows.h"

#include "ui/card/benefitwindow.h"
#include "ui/card/cardwindow.h"
#include "ui/documents/documentwindow.h"
#include "ui/documents/journalwindow.h"
#include "ui/main/mainwindow.h"
#include "ui/main/multipanelwindow.h"
#include "ui/main/officemove.h"
#include "ui/reports/listswindow.h"
#include "ui/reports/reportparamswindow.h"
#include "ui/reports/reportwindow.h"

#include <QStatusBar>
#include <QTableView>

namespace {

// The main window comes first; the start-up sequence (configuration, database, services, names)
// runs then, before the other windows are created, and the main window shows what it left.
MainWindow* startedMainWindow(AppContext& app, SelectionState& selection, Prompter& prompter,
                              const StartupEnvironment& env) {
    // The window has to exist before the start-up, because offerOfficeMove() needs a parent for
    // its progress and report windows. startupDone() gets the final outcome: a successful move
    // replaces OldJetFile, a refused one leaves it.
    auto* main = new MainWindow(app, selection, prompter);
    StartupOutcome outcome = runStartup(app, env, prompter);
    if (outcome == StartupOutcome::OldJetFile)
        outcome = offerOfficeMove(app, env, prompter, main);
    main->startupDone(outcome);
    return main;
}

} // namespace

// Members are initialised in the order of their declaration in the struct, not in the order
// written here. journal dereferences documents, and reportParams dereferences report and
// documents, so those must stay declared earlier.
ProgramWindows::ProgramWindows(AppContext& app, Prompter& prompter, const StartupEnvironment& env)
    : main(startedMainWindow(app, selection, prompter, env)),
      card(new CardWindow(app, selection, prompter, main)),
      documents(new DocumentWindow(app, selection, prompter, main)),
      journal(new JournalWindow(app, prompter, *documents, main)),
      benefit(new BenefitWindow(app, selection, prompter, main)),
      multiPanel(new MultiPanelWindow(app, prompter, main)),
      report(new ReportWindow(prompter, main)),
      reportParams(new ReportParamsWindow(app, selection, prompter, *report, *documents, main)),
      lists(new ListsWindow(app, prompter, main)) {
    // The card is built before the benefit window, so it can't receive it in its constructor.
    card->setBenefitWindow(benefit);
    // Naming documents as the context object ends the connection when that window is destroyed, so
    // the lambda can't run on a dead window.
    QObject::connect(card, &CardWindow::correctionRequested, documents,
                     [this](const QString& account, const QString& note) {
                         documents->openForSubscriber(DocType::Correction, account, note);
                     });
    QObject::connect(card, &CardWindow::paymentRequested, documents,
                     [this](const QString& account) {
                         documents->openForSubscriber(DocType::Payment, account);
                     });
    main->setWindows(card, documents, multiPanel, report);
    main->setJournal(journal);
    main->setReportParams(reportParams);
    main->setLists(lists);
    multiPanel->setConfigPath(env.configPath);
    // Editing a reference book makes a round trip: the journal asks for the editor, the saved
    // element makes the journal reload its book, and closing the books makes the document window
    // reload its address lists.
    QObject::connect(journal, &JournalWindow::elementEditorRequested, multiPanel,
                     &MultiPanelWindow::showElementEditor);
    QObject::connect(multiPanel, &MultiPanelWindow::elementSaved, journal,
                     &JournalWindow::reloadReferenceBook);
    QObject::connect(journal, &JournalWindow::referenceBooksClosed, documents,
                     &DocumentWindow::reloadAddressLists);
    QObject::connect(reportParams, &ReportParamsWindow::databaseReplaced, main,
                     &MainWindow::databaseReplaced);
    // Only repaints the visible rows so that changed switches show; the list isn't queried again.
    QObject::connect(multiPanel, &MultiPanelWindow::settingsSaved, main,
                     [this] { main->listGrid()->viewport()->update(); });
    lists->setReportParams(reportParams);
    // The flag decides whether the lists window comes up with the rows now or just keeps them.
    QObject::connect(documents, &DocumentWindow::listReady, lists,
                     [this](const ResultSet& rows, const ExportContext& context, bool show) {
                         if (show)
                             lists->showList(rows, context);
                         else
                             lists->keepList(rows, context);
                     });
    // The message stays for 15000 ms, that is 15 seconds.
    QObject::connect(documents, &DocumentWindow::documentSaved, main,
                     [this](const QString& text) { main->statusBar()->showMessage(text, 15000); });
    QObject::connect(card, &CardWindow::reportReady, report, &ReportWindow::showTable);
    QObject::connect(documents, &DocumentWindow::reportReady, report, &ReportWindow::showTable);
    QObject::connect(card, &CardWindow::documentRequested, documents, [this](int id) {
        // A document window already on screen is only brought forward and the requested id is
        // dropped, so the document open in it isn't replaced.
        if (documents->isVisible()) {
            documents->raise();
            return;
        }
        documents->loadDocument(id);
    });
}

ProgramWindows::~ProgramWindows() {
    // The other windows are children of main and are deleted with it; deleting them here as well
    // would free them twice. selection is destroyed after this body, so it outlives the windows
    // that refer to it.
    delete main;
}
