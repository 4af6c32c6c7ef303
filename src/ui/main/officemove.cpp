/*
 * Leads the user from the old program's database file to a new one beside it, and then runs the
 * start-up again. offerOfficeMove() either adopts a new database that already exists or has
 * JetImport make one, with MoveProgress showing the steps. In both cases pointConfigTo() must
 * succeed before runStartup() is repeated, because the start-up finds its database through
 * Config.ini. A refusal or a failure on the way returns OldJetFile.
 */
#include "ui/main/officemove.h"

#include "admin/databasefile.h"
#include "admin/jetimport.h"
#include "context/config.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The move's steps in a progress window.
class MoveProgress : public Progress {
public:
    // The range 0 to 0 gives a busy bar without percentages, and a minimum duration of 0 drops the
    // usual delay before the window appears. There is no cancel button, so the window offers no
    // way to stop the move halfway.
    explicit MoveProgress(QWidget* parent) : m_dialog(parent) {
        m_dialog.setWindowTitle(u"Перенос базы"_s);
        m_dialog.setCancelButton(nullptr);
        m_dialog.setRange(0, 0);
        m_dialog.setMinimumDuration(0);
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setMinimumWidth(420);
    }
    void setText(const QString& text) override { m_dialog.setLabelText(text); }
    // The move runs in the interface's own thread, so the window repaints only when events are
    // pumped here. Its application modality keeps the other windows from taking input meanwhile.
    void processEvents() override { QApplication::processEvents(); }

private:
    QProgressDialog m_dialog;
};

// The report of the move, to read and keep (its file is beside the new database).
void showReport(const JetImport::Report& r, QWidget* parent) {
    // Made on the heap and shown without waiting: the function returns at once and the start-up
    // goes on while the report is open. WA_DeleteOnClose frees the dialog afterwards.
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(u"MoveReportDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(u"Отчет о переносе базы"_s);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(
        u"Офис перенесен в %1. Отчет сохранен в файле %2."_s.arg(r.target, r.reportPath)));
    auto* text = new QPlainTextEdit(r.text());
    text->setObjectName(u"MoveReportText"_s);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->resize(900, 500);
    dialog->show();
}

// Config.ini names the new database; its other lines stay.
bool pointConfigTo(const StartupEnvironment& env, const QString& database, Prompter& prompter) {
    try {
        const auto config = ConfigIni::read(env.configPath);
        // The database path is the first line. With an existing configuration the result is three
        // lines, path, title and benefits line; without one it is the path alone.
        QStringList lines{database};
        if (config)
            lines << config->title << config->benefitsLine;
        ConfigIni::write(env.configPath, lines);
        return true;
    } catch (const ConfigError& e) {
        prompter.error(u"Новая база готова (%1), но Config.ini не удалось переписать: %2\nУкажите "
                       u"путь к новой базе в первой строке Config.ini."_s.arg(database, e.message));
        return false;
    }
}

} // namespace

// The order of steps protects the old setup: Config.ini is touched only when the new database has
// passed its check or the import has reported success. If only the rewriting fails, the new file
// remains, and the next start finds it and takes the first branch instead of importing again.
StartupOutcome offerOfficeMove(AppContext& app, const StartupEnvironment& env, Prompter& prompter,
                               QWidget* parent) {
    const QString old = app.state.DatabasePath;
    const QString target = JetImport::besideName(old);
    const QString caption = u"Перенос базы"_s;
    if (QFileInfo::exists(target)) {
        // another workstation moved the office already
        if (const QString p = DatabaseFile::problem(target); !p.isEmpty()) {
            prompter.error(u"Config.ini называет базу прежней программы %1, а рядом с ней уже есть "
                           u"файл %2, который не открывается как база программы: %3\nУдалите или "
                           u"переименуйте его, чтобы перенести офис заново."_s.arg(old, target, p));
            return StartupOutcome::OldJetFile;
        }
        if (!prompter.ask(
                caption,
                u"Config.ini называет базу прежней программы %1. Офис уже перенесен в "
                u"базу %2 (на другом рабочем месте). Работать с новой базой?"_s.arg(old, target)))
            return StartupOutcome::OldJetFile;
        if (!pointConfigTo(env, target, prompter))
            return StartupOutcome::OldJetFile;
        // The whole start-up runs again, now with the new path in Config.ini, and its outcome is
        // passed on whatever it is.
        return runStartup(app, env, prompter);
    }
    if (!prompter.ask(caption,
                      u"Config.ini называет файл %1 — базу данных прежней программы (Access, "
                      u"Jet). Программа работает со своей базой: перенести в нее офис?\n\nБудет "
                      u"создан файл %2 рядом со старым; строки и суммы каждой таблицы будут "
                      u"сверены, сальдо пересчитаны. Старый файл не изменится. Config.ini этого "
                      u"рабочего места будет указывать на новую базу; другим рабочим местам "
                      u"программа предложит ее при запуске."_s.arg(old, target))) {
        prompter.warn(
            u"Без переноса программа не может работать с файлом %1. Чтобы перенести "
            u"офис, запустите программу снова или выполните tervala-cli import-jet."_s.arg(old));
        return StartupOutcome::OldJetFile;
    }
    JetImport::Report report;
    {
        MoveProgress progress(parent);
        progress.setText(u"Перенос базы %1…"_s.arg(old));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        report = JetImport::move(old, target, {}, &progress);
        QApplication::restoreOverrideCursor();
    }
    // Config.ini hasn't been written at this point, which is what the message tells the user.
    if (!report.ok()) {
        prompter.error(
            u"Перенос базы не выполнен: %1\n\nСтарый файл и Config.ini не изменены."_s.arg(
                report.problem));
        return StartupOutcome::OldJetFile;
    }
    if (!pointConfigTo(env, target, prompter))
        return StartupOutcome::OldJetFile;
    // Shown before the start-up is repeated, so the report is on screen even if that start-up has
    // problems of its own.
    showReport(report, parent);
    return runStartup(app, env, prompter);
}
