/*
 * Runs one command of the program from the command line and returns its exit code. runCli takes
 * the database path and the login name off the arguments and hands the rest to one handler, chosen
 * by the command's name. A handler typically parses and checks its words, opens the office through
 * openOffice, which also logs the user in, does its work and prints. Results go to standard
 * output, while notes and problems go to standard error, so a script can read the output alone.
 * Code 0 is success, 1 a failed operation or a difference found, and 2 wrong usage or a refused
 * login.
 */
#include "cli/clicommands.h"

#include "admin/archive.h"
#include "admin/copydb.h"
#include "admin/databasefile.h"
#include "admin/jetimport.h"
#include "admin/refbooks.h"
#include "admin/settings.h"
#include "admin/users.h"
#include "common/dates.h"
#include "common/passwordhash.h"
#include "common/period.h"
#include "context/config.h"
#include "context/login.h"
#include "context/startup.h"
#include "db/dberror.h"
#include "db/jetfile.h"
#include "db/lockwait.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "demo/demogenerator.h"
#include "demo/demohistory.h"
#include "documents/charge.h"
#include "documents/documentfiles.h"
#include "documents/registry.h"
#include "documents/selection.h"
#include "penalties/penaltyaccrual.h"
#include "penalties/penaltyreports.h"
#include "penalties/penaltyrules.h"
#include "period/currentperiod.h"
#include "period/stalebalances.h"
#include "period/transition.h"
#include "print/receiptprint.h"
#include "reports/benefitlist.h"
#include "reports/debtors.h"
#include "reports/history.h"
#include "reports/listexport.h"
#include "reports/manualquery.h"
#include "reports/meterreports.h"
#include "reports/notices.h"
#include "reports/registers.h"
#include "reports/workbook.h"
#include "subscribers/clients.h"
#include "subscribers/meters.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// One stream for the whole run, built on first use. Text stays in its buffer until a flush, which
// runCli does at the end, so lines of out and err may reach the terminal in another order than the
// one they were written in.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
// Buffered like out, so a text that must be seen before the program waits for something needs a
// flush of its own, as the password prompt has.
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// Held as UTF-8 in one literal and decoded by usage. Nothing ties the options named here to the
// lists the handlers give parseArgs, so an option added to a handler must be added here by hand.
const char* const Usage =
    "Использование: tervala-cli [--db ПУТЬ] [--user ИМЯ] КОМАНДА …\n"
    "  init ПУТЬ [--period ММ.ГГГГ] [--admin-password ПАРОЛЬ]\n"
    "        новая база данных (пароль администратора печатается, если не задан)\n"
    "  demo ПУТЬ [--subscribers N] [--seed S] [--period ММ.ГГГГ] [--months M]\n"
    "        новая демонстрационная база с историей за M месяцев (по умолчанию 12)\n"
    "  sql ЗАПРОС\n"
    "        выполнить один запрос Jet SQL; строки результата выводятся через TAB\n"
    "  list [--ls Л/С] [--fio ЧАСТЬ_ФИО] [--rg N] [--gd N] [--rn N] [--np N] [--st N]\n"
    "       [--house ДОМ [--house-to ДОМ]] [--korp КОРПУС] [--kvart КВАРТИРА] [--uch N]\n"
    "        список абонентов главного окна по условиям окна отбора (коды справочников)\n"
    "  charge [--service N]… [--date ДД.ММ.ГГГГ] [--number K] [--note ТЕКСТ] [--benefits 1|0]\n"
    "        документ начисления текущего периода всем абонентам выборки без условий\n"
    "  pay --date ДД.ММ.ГГГГ [--number K] [--recalc|--no-recalc] ФАЙЛ\n"
    "        документ оплаты из файла: л/с TAB услуга TAB сумма TAB способ TAB квитанция\n"
    "  correct --service N --date ДД.ММ.ГГГГ [--number K] ФАЙЛ\n"
    "        документ корректировки из файла: л/с TAB способ 1-4 TAB величина TAB начало TAB "
    "конец\n"
    "  recalc\n"
    "        пересчитать входящие сальдо всех абонентов\n"
    "  close-month [--no-archive]\n"
    "        переход на новый месяц (без вопросов; сначала архив, если не сказано иначе)\n"
    "  archive\n"
    "        архив базы рядом с файлом базы; печатается путь архива\n"
    "  check\n"
    "        сверка сальдо с движением прошлых месяцев по услугам и строки без абонента\n"
    "        (код 1 при расхождении)\n"
    "  report payments-day --date ДД.ММ.ГГГГ [--method NOM] [--doc IDDOK] [--csv ФАЙЛ]\n"
    "  report payments-period --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ [--method NOM] [--by-name]\n"
    "         [условия отбора] [--csv ФАЙЛ]\n"
    "  report charges [--period ММ.ГГГГ] --layout subscriber|settlement|street\n"
    "         [условия отбора] [--csv ФАЙЛ]\n"
    "  report history --client IDC --year ГГГГ [--services 1,2] [--csv ФАЙЛ]\n"
    "  report debtors [--limit L] [--posted] [условия отбора] [--csv ФАЙЛ]\n"
    "        --posted: список для вывешивания в доме (дом, квартира, долг; без ФИО и л/с)\n"
    "  report benefits [--period ММ.ГГГГ] [--category IDLG] [условия отбора] [--csv ФАЙЛ]\n"
    "  report notices --min СУММА [--print-date ДД.ММ.ГГГГ] [условия отбора] [--csv ФАЙЛ]\n"
    "  report meters [--verification-within M] [условия отбора] [--csv ФАЙЛ]\n"
    "        счетчики абонентов; с --verification-within — поверка в ближайшие M месяцев\n"
    "  report readings --period ММ.ГГГГ [условия отбора] [--csv ФАЙЛ]\n"
    "        показания месяца по работающим счетчикам, «нет показания» у несдавших\n"
    "  report penalties --date ДД.ММ.ГГГГ [условия отбора] [--csv ФАЙЛ]\n"
    "        пени на дату: абонент, услуга, долг, пени\n"
    "  report penalty-statement --client IDC --date ДД.ММ.ГГГГ [--csv ФАЙЛ]\n"
    "        расчет пени абонента по месяцам долга и оплатам (для суда)\n"
    "  report penalty-document --doc IDDOK\n"
    "        строки начисления пени (документ перехода на новый месяц)\n"
    "        таблица отчета через TAB; --csv пишет тот же файл, что окно отчета\n"
    "  import-registry ФАЙЛ --format ФОРМАТ [--json]\n"
    "        реестр платежей банка: проверяется целиком (итоговая строка, повторы), затем\n"
    "        один документ оплаты; неопознанные л/с откладываются; печатается отчет\n"
    "  registry unidentified | assign КОД --ls Л/С\n"
    "        неопознанные платежи реестров: список; отнести платеж абоненту\n"
    "  keyrate list | set ДД.ММ.ГГГГ СТАВКА\n"
    "        ключевая ставка Банка России для пени: таблица (закон и добавленные); новое\n"
    "        решение с даты (только администратор)\n"
    "  meter list IDC | add IDC --service N --number НОМЕР --installed ДД.ММ.ГГГГ\n"
    "        [--initial ПОКАЗАНИЕ] [--place МЕСТО] [--verify ДД.ММ.ГГГГ] | remove ID --date ДАТА\n"
    "        счетчики абонента: список; установить; снять (с журналом)\n"
    "  norm list | set УСЛУГА ДД.ММ.ГГГГ НОРМАТИВ\n"
    "        норматив потребления на человека в месяц (для счетчиков без показаний и\n"
    "        без поверки); с даты; задает администратор\n"
    "  readings ФАЙЛ\n"
    "        показания счетчиков из файла UTF-8: строки «л/с<TAB>услуга<TAB>номер\n"
    "        счетчика<TAB>ДД.ММ.ГГГГ<TAB>показание»; файл проверяется целиком, затем все\n"
    "        показания пишутся сразу; печатаются принятые и подозрительные\n"
    "  pause list | add С ПО --reason ТЕКСТ [--debts-before ДД.ММ.ГГГГ] | remove С\n"
    "        паузы, когда пени не начисляются (даты ДД.ММ.ГГГГ): таблица (закон и\n"
    "        добавленные); пауза региона, только на долги до даты; удалить добавленную\n"
    "        (добавлять и удалять — только администратор)\n"
    "  penalties exempt IDC --reason ТЕКСТ | unexempt IDC | exempted\n"
    "        освободить абонента от пени (решение суда), начислять снова, список\n"
    "        освобожденных (освобождать — только администратор); пени начисляются, если\n"
    "        реквизит «Начислять пени» — «да»\n"
    "  requisite list | set НАЗВАНИЕ ЗНАЧЕНИЕ\n"
    "        реквизиты организации (как в настройках; ИНН, БИК и счета проверяются)\n"
    "  receipts --out ФАЙЛ.pdf [--period ММ.ГГГГ] [--per-page 1|2] [условия отбора]\n"
    "           [--split street|settlement|N]\n"
    "        квитанции месяца с QR-кодом оплаты в один PDF; печатается число квитанций;\n"
    "        с --split — в папку --out, файл на улицу, населенный пункт или N квитанций\n"
    "  export benefits|debtors|query [--out ФАЙЛ.xlsx] …\n"
    "        книга Excel, как ее пишет выгрузка окна списков: benefits с параметрами\n"
    "        report benefits, debtors с параметрами report debtors, query --sql ЗАПРОС;\n"
    "        без --out — в папку «Выгрузки» рядом с базой; печатается путь книги\n"
    "  refbook list ТАБЛИЦА | add ТАБЛИЦА ПОЛЕ=ЗНАЧЕНИЕ… | set ТАБЛИЦА КОД ПОЛЕ=ЗНАЧЕНИЕ…\n"
    "          | delete ТАБЛИЦА КОД\n"
    "        справочники: Uchastok, Region, Gorod, Rajon, NasPunkt, Street, LgtSpr,\n"
    "        Naimenovanie; новый код — наибольший + 1 (печатается); запись, на которую\n"
    "        ссылаются, не удаляется\n"
    "  user list | add --name ИМЯ --password ПАРОЛЬ --rights 0-3\n"
    "       | set ID [--name ИМЯ] [--password ПАРОЛЬ] [--rights 0-3] | delete ID\n"
    "        пользователи (права: 0 оператор … 3 администратор); пароли не печатаются\n"
    "  export-db ПАПКА\n"
    "        копия базы VygrГГГГ_ММ_ДД.mdb в папку; печатается путь копии\n"
    "  import-db ФАЙЛ\n"
    "        заменить базу другой (сначала архив текущей); только администратор\n"
    "  copy-db ОТКУДА КУДА\n"
    "        весь офис из файла на сервер PostgreSQL (postgresql://…) или с сервера в файл;\n"
    "        затем сверяются число строк и суммы числовых столбцов каждой таблицы\n"
    "  import-jet СТАРАЯ.mdb --list | import-jet СТАРАЯ.mdb КУДА\n"
    "        таблицы файла Access (Jet 3, Jet 4, ACE) с числом строк; перенос офиса из\n"
    "        старой базы в новую (файл, которого еще нет, или пустая база сервера):\n"
    "        сверка строк и сумм, пересчет сальдо, отчет рядом с новой базой; вход —\n"
    "        администратор старой базы; старый файл не меняется\n"
    "  Вместо пути к файлу везде можно указать базу сервера: postgresql://user@host/база\n"
    "  (пароль — из ~/.pgpass или PGPASSWORD).\n"
    "  Вход: пользователь из --user ИМЯ или TERVALA_USER, пароль из TERVALA_PASSWORD или\n"
    "  с терминала (не отображается); без входа или с неверным паролем команда не\n"
    "  выполняется (код 2), кроме init и demo. Права пользователя — те же, что в окнах:\n"
    "  close-month и recalc с правами 2, refbook с правами 2, requisite, user, export-db,\n"
    "  import-db и copy-db только администратору; sql — как ручной запрос.\n"
    "  У charge, pay и correct печатается номер (IDDOK) записанного документа.\n"
    "Без --db используется база, названная в Config.ini текущей папки.\n";

// Prints the problem, if there is one, above the whole help text and returns 2. runCli passes an
// empty problem for a run without a command and for help, where the text alone is wanted; for help
// it then replaces the code with 0.
int usage(const QString& problem) {
    if (!problem.isEmpty())
        err() << problem << '\n';
    err() << QString::fromUtf8(Usage);
    err().flush();
    return 2;
}

// For a command that was understood but could not be carried out: the message alone, without the
// help text, and code 1, so a script can tell it from wrong usage.
int failure(const QString& message) {
    err() << message << '\n';
    err().flush();
    return 1;
}

// Options after the command: --name value pairs among the positional arguments; flags stand
// alone.
struct Args {
    // The words that are no options, option values or flags, in the order typed. Handlers read
    // actions, codes and file names from here by their place, so they check the size first or use
    // value, which gives an empty text past the end.
    QStringList positional;
    QHash<QString, QString> options;     // the last value of each
    QHash<QString, QStringList> repeats; // every value, in order
    // Kept with their dashes, so a handler looks for the full word, such as --json.
    QStringList flags;
};

// Walks the words once: a flag is kept as it is, another word starting with -- must be in known
// and takes the next word as its value, and the rest is positional. The first unknown option or
// missing value ends the walk with nullopt and the reason in problem. For example, "--service 1
// --service 2 a.txt" gives the option value 2, the repeats 1 and 2, and one positional word.
std::optional<Args> parseArgs(const QStringList& list, const QStringList& known, QString* problem,
                              const QStringList& flags = {}) {
    Args a;
    for (int i = 0; i < list.size(); ++i) {
        const QString& s = list[i];
        // Flags are tested before the options with values: --recalc also starts with --, and since
        // it is not in known it would be refused as unknown below.
        if (flags.contains(s)) {
            a.flags << s;
            continue;
        }
        if (s.startsWith(QStringLiteral("--"))) {
            if (!known.contains(s)) {
                *problem = QStringLiteral("Неизвестный параметр %1").arg(s);
                return std::nullopt;
            }
            // Just the end of the list counts as a missing value. Otherwise the next word is taken
            // whatever it looks like, which lets a negative number or a note starting with a dash
            // through.
            if (i + 1 >= list.size()) {
                *problem = QStringLiteral("Для параметра %1 не указано значение").arg(s);
                return std::nullopt;
            }
            // The index moves on here, so the value is not read again as a word of its own; the
            // next line relies on the index already moved.
            a.options.insert(s, list[++i]);
            a.repeats[s] << list[i];
        } else {
            a.positional << s;
        }
    }
    return a;
}

// Answers yes to each question, because a command runs without anyone to ask. Errors are printed
// and also remembered, so that buildOffice can find out after Sozdanie whether something went
// wrong.
class CliPrompter : public Prompter {
public:
    bool ask(const QString&, const QString&) override { return true; }
    void notify(const QString& text) override { err() << text << '\n'; }
    void error(const QString& text) override {
        err() << text << '\n';
        m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    // Once set it stays set for the life of the prompter, so a single test after the work covers
    // an error at any point of it.
    bool m_failed = false;
};

// The database named by --db, or by Config.ini in the current folder as the program finds it.
std::optional<QString> databasePath(const QString& dbOption, QString* problem) {
    QString path = dbOption;
    if (path.isEmpty()) {
        try {
            const auto config = ConfigIni::read(ConfigIni::fileName());
            if (!config) {
                *problem =
                    QStringLiteral("В текущей папке нет Config.ini; укажите базу параметром --db.");
                return std::nullopt;
            }
            path = config->databasePath;
        } catch (const ConfigError& e) {
            *problem = e.message;
            return std::nullopt;
        }
    }
    // Applies to a path from Config.ini as well as to one from --db. A server's address is no
    // file, so whether it can be reached is found out when the connection is opened.
    if (!Connection::isServer(path) && !QFileInfo(path).isFile()) {
        *problem = QStringLiteral("Файл базы данных %1 не найден.").arg(path);
        return std::nullopt;
    }
    return path;
}

// Who runs this run's command: the name from --user or TERVALA_USER, the password from
// TERVALA_PASSWORD or typed on the terminal; the command, for the refusals.
struct RunUser {
    // Empty when neither --user nor TERVALA_USER gave a name; logIn then finds the user by the
    // password alone.
    QString name;
    // Unset until the environment or the terminal gives a password. A variable that is set but
    // empty counts as a password given, and then the terminal is not asked.
    std::optional<QString> password;
    QString command;
};
// One object for the process. runCli fills it before a command starts and logIn reads it, which
// spares the handlers from carrying the login through their parameters.
RunUser& runUser() {
    static RunUser u;
    return u;
}

// A login or a right that is missing.
constexpr int Refused = 2;
// Like failure, but with the code of a refusal. That is the same 2 that usage returns, so the two
// differ for a script by the text on standard error alone: a refusal prints no help.
int refuse(const QString& message) {
    err() << message << '\n';
    err().flush();
    return Refused;
}

// The password typed on the terminal, not shown; nothing when the input is not a terminal.
std::optional<QString> askPassword() {
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    // The prompt goes to standard error to keep it out of a command's results, and it is flushed
    // because the stream would otherwise hold it back while getline waits.
    err() << "Пароль: ";
    err().flush();
    termios saved{};
    // Tells whether saved really holds the terminal's settings. The echo is switched off, and
    // later put back, only when it does.
    const bool silenced = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (silenced) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH drops input that was typed but not yet read, so stray keys pressed before the
        // prompt do not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    // Restored before the result is looked at, so the terminal echoes again also when the input
    // ended without a line.
    if (silenced)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter key was not echoed either, so the prompt's line is ended here.
    err() << '\n';
    err().flush();
    // The end of input means no password at all, and logIn then asks for a login. An empty line is
    // different: it is an empty password and goes on to be compared.
    if (!read)
        return std::nullopt;
    return QString::fromUtf8(line);
}

// The run's user logged into the office as the password window logs in: the password checked
// against the named user's (without a name, against every user's, as the window does), then
// the command refused when the windows disable it for the user's rights level. An
// administrator's login hashes an older file's clear-text passwords, as the window's does
// (not in an office opened only to be read).
std::optional<int> logIn(Connection& db, std::optional<Login::Command> command, int* userId,
                         QString* userName, bool readOnly = false) {
    RunUser& run = runUser();
    // The typed password is stored in the shared RunUser, so another login in the same run would
    // not ask for it again.
    if (!run.password)
        run.password = askPassword();
    if (!run.password)
        return refuse(QStringLiteral(
            "Нужен вход: укажите пользователя (--user ИМЯ или TERVALA_USER) и пароль "
            "(TERVALA_PASSWORD или введите его на терминале)."));
    // One result of the users serves both the search for the user and the rights level, so the two
    // cannot come from different states of the table.
    const ResultSet users = Login::users(db);
    Login::User user;
    // An empty table takes the password-only way even when a name was given, because findUser has
    // an answer of its own for it, NoUsersId, while the search by name would find nobody.
    if (run.name.isEmpty() || users.rowCount == 0) {
        user = Login::findUser(users, *run.password);
    } else {
        const int id = users.columnIndex(u"IDUSR"), name = users.columnIndex(u"NAME"),
                  pass = users.columnIndex(u"PASS");
        // Name and password must match in the same row. Names are compared trimmed and regardless
        // of case, so of two users whose names differ only in case the password picks the right
        // one. A missing column stops the loop before its first row and leaves the user without an
        // id.
        for (int r = 0; r < users.rowCount && id >= 0 && name >= 0 && pass >= 0; ++r)
            if (users.at(r, name).toText().trimmed().compare(run.name.trimmed(),
                                                             Qt::CaseInsensitive) == 0 &&
                PasswordHash::matches(users.at(r, pass).toText(), *run.password)) {
                user = {int(users.at(r, id).toInteger()), users.at(r, name).toText()};
                break;
            }
    }
    // An id of 0 stands for nobody found. With a name given, a wrong name and a wrong password
    // lead to the same message, which does not tell which of the two was wrong.
    if (user.id == 0)
        return refuse(run.name.isEmpty()
                          ? QStringLiteral("Неверный пароль: команда не выполнена.")
                          : QStringLiteral("Неверное имя пользователя или пароль: команда не "
                                           "выполнена."));
    const int level = Login::rightsLevel(users, user.id);
    const auto disables = [](int l, Login::Command c) {
        const std::vector<Login::Command> d = Login::disabledCommands(l);
        return std::find(d.begin(), d.end(), c) != d.end();
    };
    // A command passed as nullopt is open to each user who is logged in. Otherwise it is looked up
    // in the list of the user's level: MonthTransition is on the list of level 1 and is refused
    // there, while the list of level 2 holds just Settings and lets it pass.
    if (command && disables(level, *command)) {
        const int needed = Login::requiredLevel(*command);
        const QStringList names = Users::rightsNames();
        // The names are read with value because it gives an empty text for a level outside the
        // list, where an index would be out of range.
        return refuse(QStringLiteral("Команда %1 доступна с правами «%2»; у пользователя «%3» "
                                     "права «%4», как и в окнах программы.")
                          .arg(run.command, names.value(needed), user.name, names.value(level)));
    }
    *userId = user.id;
    *userName = user.name;
    // Comes after the rights check and just for a connection that may be written to: copy-db opens
    // its source read-only and import-jet passes readOnly as well.
    if (level == Login::Administrator && !readOnly)
        Users::protectPasswords(db);
    return std::nullopt;
}

// The program's context for a routine run from the command line: the database, its state, the
// workstation's benefit switch (Config.ini of the current folder, or --benefits) and the user
// logged in (refused, exit 2, without a login or when the windows disable the command for him).
std::optional<int> openOffice(AppContext& app, const QString& dbOption, const Args& a,
                              std::optional<Login::Command> command = std::nullopt) {
    // The steps build on each other: the path, the workstation's switch, the connection, the
    // program's state, the login. The first one that fails returns an exit code with its message
    // already printed, and the handler just passes it on. nullopt means the office is open and the
    // user is known.
    QString problem;
    const auto path = databasePath(dbOption, &problem);
    if (!path)
        return failure(problem);
    // Read even when --db names the database, as the switch belongs to the workstation and not to
    // the office. Without a Config.ini the default of the state stays.
    try {
        if (const auto config = ConfigIni::read(ConfigIni::fileName()))
            app.state.ChargeBenefits = config->chargeBenefits();
    } catch (const ConfigError&) {
        // a workstation file that cannot be read only loses its switch
    }
    // Overrides the file: the exact text 1 switches benefits on and another value switches them
    // off. Only cmdCharge gives --benefits to parseArgs as a known option, so for other commands
    // the file's setting stands.
    if (a.options.contains(QStringLiteral("--benefits")))
        app.state.ChargeBenefits = a.options.value(QStringLiteral("--benefits")) == u"1";
    // An Access file passes the file test of databasePath, so it is recognised here, before it is
    // opened as an office, and the user is sent to import-jet. The mark %1 stands twice in the
    // text and one arg fills both places.
    if (!Connection::isServer(*path) && JetFile::looksLikeJet(*path))
        return failure(QStringLiteral("Файл %1 — база данных прежней программы (Access, Jet). "
                                      "Перенесите офис в базу программы: tervala-cli import-jet %1 "
                                      "НОВАЯ_БАЗА, затем укажите ее в --db или в Config.ini.")
                           .arg(*path));
    try {
        app.connection = Connection::open(*path);
        app.state.DatabasePath = *path;
        loadProgramState(app);
        // Comes before the index work below, so a refused login creates no indexes. The value of
        // logIn is an exit code, and an empty one is success; the branch is therefore entered on a
        // refusal.
        if (const auto refused = logIn(app.db(), command, &app.CurrentUserId, &app.CurrentUserName))
            return refused;
        // the indexes the program makes at its start (an older office gets them here too)
        try {
            // Has its own try block, so that an error here does not reach the outer catch, which
            // would end the command.
            std::vector<int> ids;
            for (const TVidUslugi& s : app.state.ShownServices)
                ids.push_back(s.IDUSL);
            Schema::ensureIndexes(app.db(), ids);
        } catch (const DbError&) {
            // a database that cannot take them is still read as it is
        }
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return std::nullopt;
}

// Creates a new database with its fixed tables, seed and per-service tables. The file is built
// under a temporary name beside the target and takes the target's name only when complete, so a
// run that is killed half-way never leaves a database without its data under that name.
// The office's content: fixed tables, seed, per-service tables, the demo when asked for.
void buildOffice(AppContext& app, const Period& period, const QString& adminPassword,
                 const std::optional<DemoOptions>& demo) {
    // Works on a connection its caller has opened, and leaves to the caller what makes the result
    // final: the rename of the file or the commit around the whole. Errors leave as DbError for
    // the caller to turn into an exit code.
    CliPrompter prompter;
    {
        // The inner block ends this transaction before the state is loaded and Sozdanie runs. For
        // a server another transaction is already open around it in createServerDatabase, so this
        // one then runs inside that.
        Transaction tx(app.db());
        Schema::createFixedTables(app.db());
        Schema::seed(app.db(), {period, adminPassword});
        tx.commit();
    }
    loadProgramState(app);
    Sozdanie(app, prompter);
    // Sozdanie was given a prompter, and what it reports there would otherwise be just a printed
    // line. Turned into an exception it makes the callers give up the half-built office.
    if (prompter.failed())
        throw DbError(QStringLiteral("Не удалось создать таблицы услуг."));
    if (demo) {
        generateDemo(app, *demo);
        // With 0 months the demo gets no history, and just generateDemo has run.
        if (demo->months > 0) {
            // No login has taken place here, so the user and the benefit switch, which openOffice
            // sets in other commands, are set by hand before the history is generated.
            app.CurrentUserId = defaultDocumentUser(app.db());
            app.state.ChargeBenefits = true;
            generateHistory(app, demo->months, demo->seed);
        }
    }
    // Last, once the rows are in, so that the statistics describe the filled tables.
    app.db().updateStatistics();
}

// A new office in an empty database of a server (made beforehand with createdb). Everything is
// written in one transaction, so a run that fails or is killed leaves the database empty.
int createServerDatabase(const QString& uri, const Period& period, const QString& adminPassword,
                         const std::optional<DemoOptions>& demo) {
    try {
        AppContext app;
        app.connection = Connection::openServer(uri, Connection::OpenMode::Create);
        app.state.DatabasePath = uri;
        // Tested before the first write, so a database that already holds tables is refused and
        // left as it was.
        if (!app.db().tableNames().isEmpty())
            return failure(QStringLiteral("В базе %1 уже есть таблицы; укажите пустую базу "
                                          "(createdb) или удалите прежнюю.")
                               .arg(uri));
        // An exception in buildOffice skips the commit below, and the handler then returns the
        // reason with code 1.
        Transaction whole(app.db());
        buildOffice(app, period, adminPassword, demo);
        whole.commit();
    } catch (const DbError& e) {
        return failure(e.message());
    }
    // These files lie in a folder outside the transaction. If they cannot be written, that is told
    // on standard error and the run still ends with 0, because the office itself is complete by
    // now.
    try {
        Workbook::writePlainPatterns(officeFolder(uri));
    } catch (const DbError& e) {
        err() << e.message() << '\n';
    }
    return 0;
}

// Sends a server's address to createServerDatabase and makes a file itself in four steps: build
// under a temporary name, close, sync to the disk, rename. A target that already exists is refused
// before work begins, and a missing folder is created.
int createDatabase(const QString& path, const Period& period, const QString& adminPassword,
                   const std::optional<DemoOptions>& demo) {
    if (Connection::isServer(path))
        return createServerDatabase(path, period, adminPassword, demo);
    if (QFileInfo::exists(path))
        return failure(QStringLiteral("Файл %1 уже существует; укажите другой путь.").arg(path));
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return failure(QStringLiteral("Не удалось создать папку %1.").arg(info.absolutePath()));
    // Lies in the target's own folder, because a rename is a single step only within one file
    // system. The process id keeps two runs for the same target from sharing a file: for office.db
    // and process 4711 the name is .office.db.4711.creating.
    const QString building =
        info.absoluteDir().filePath(QStringLiteral(".%1.%2.creating")
                                        .arg(info.fileName())
                                        .arg(QCoreApplication::applicationPid()));
    // Removing a file that is not there does no harm, so this can be called at any point, whether
    // or not the build has begun or left a journal.
    auto discard = [&] {
        QFile::remove(building);
        QFile::remove(building + QStringLiteral("-journal"));
    };
    // Clears what a killed run that happened to have the same process id may have left in this
    // folder.
    discard();
    try {
        AppContext app;
        app.connection = Connection::openSqlite(building, Connection::OpenMode::Create);
        // a file built under a temporary name and kept only once whole needs no syncing to the
        // disk on the way (a run that dies leaves the temporary file, never the office): its
        // transactions' journal stays in memory and nothing waits for the disk
        app.db().backend().execute(QStringLiteral("PRAGMA journal_mode = MEMORY"));
        app.db().backend().execute(QStringLiteral("PRAGMA synchronous = OFF"));
        buildOffice(app, period, adminPassword, demo);
    } catch (const DbError& e) {
        // The context was local to the try block, so its connection is already closed when the
        // half-built file is removed.
        discard();
        return failure(e.message());
    }
    // the connection is closed here: the whole file goes to the disk once, before it takes its
    // name; the rename never replaces a file that appeared meanwhile
    if (const int fd = ::open(QFile::encodeName(building).constData(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (!QFile::rename(building, path)) {
        // The target was free at the start, but the build takes time and another file may have
        // taken the name since. The finished temporary file is then removed too, and the user has
        // to run the command again.
        discard();
        return failure(QStringLiteral("Не удалось сохранить базу под именем %1 (файл уже есть или "
                                      "папка недоступна для записи).")
                           .arg(path));
    }
    try {
        Workbook::writePlainPatterns(info.absolutePath());
    } catch (const DbError& e) {
        err() << e.message() << '\n'; // the database is made; the list export will name the file
    }
    return 0;
}

// The month of today's date when the option is missing, otherwise the month typed. nullopt comes
// with the reason in problem, both for a text that cannot be read and for a period for which
// isBeforeAll holds.
std::optional<Period> periodOption(const Args& a, QString* problem) {
    if (!a.options.contains(QStringLiteral("--period")))
        return Period::fromDate(QDate::currentDate());
    const QString text = a.options.value(QStringLiteral("--period"));
    const auto p = Period::parse(text);
    if (!p || p->isBeforeAll()) {
        *problem = QStringLiteral("Период «%1» задан неверно; нужен вид ММ.ГГГГ, например 03.2024.")
                       .arg(text);
        return std::nullopt;
    }
    return p;
}

// Runs without a login, as there is no office yet to log into. The new path is the positional
// word; a path given with --db does not reach this command.
int cmdInit(const QStringList& rest) {
    QString problem;
    const auto a =
        parseArgs(rest, {QStringLiteral("--period"), QStringLiteral("--admin-password")}, &problem);
    if (!a)
        return usage(problem);
    if (a->positional.size() != 1)
        return usage(QStringLiteral("Команде init нужен один путь к новой базе."));
    const auto period = periodOption(*a, &problem);
    if (!period)
        return usage(problem);
    QString password = a->options.value(QStringLiteral("--admin-password"));
    // An empty --admin-password counts as none given. The upper end of bounded is excluded, so the
    // generated password has six digits, from 100000 to 999999.
    if (password.isEmpty())
        password = QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
    const int rc = createDatabase(a->positional[0], *period, password, std::nullopt);
    if (rc == 0) {
        // Printed on success only. For a generated password this is where the user learns it.
        out() << QStringLiteral("Создана база %1, период %2.\n")
                     .arg(a->positional[0], period->toText());
        out() << QStringLiteral("Администратор: пароль %1\n").arg(password);
    }
    return rc;
}

// Checks the numbers, then takes the same way as init through createDatabase, with the demo
// options handed on to buildOffice. It needs no login either.
int cmdDemo(const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest,
                             {QStringLiteral("--subscribers"), QStringLiteral("--seed"),
                              QStringLiteral("--period"), QStringLiteral("--months")},
                             &problem);
    if (!a)
        return usage(problem);
    if (a->positional.size() != 1)
        return usage(QStringLiteral("Команде demo нужен один путь к новой базе."));
    const auto period = periodOption(*a, &problem);
    if (!period)
        return usage(problem);
    // Numbers that are not typed keep the defaults of DemoOptions. The three checks below share
    // ok, which each conversion sets anew.
    DemoOptions options;
    bool ok = true;
    if (a->options.contains(QStringLiteral("--subscribers"))) {
        options.subscribers = a->options.value(QStringLiteral("--subscribers")).toInt(&ok);
        if (!ok || options.subscribers < 0 || options.subscribers > 9999999)
            return usage(QStringLiteral("Число абонентов задано неверно."));
    }
    if (a->options.contains(QStringLiteral("--seed"))) {
        options.seed = a->options.value(QStringLiteral("--seed")).toUInt(&ok);
        if (!ok)
            return usage(
                QStringLiteral("Зерно (--seed) должно быть целым неотрицательным числом."));
    }
    if (a->options.contains(QStringLiteral("--months"))) {
        options.months = a->options.value(QStringLiteral("--months")).toInt(&ok);
        if (!ok || options.months < 0 || options.months > 240)
            return usage(QStringLiteral("Число месяцев истории (--months) — от 0 до 240."));
    }
    // the office starts that many months earlier and lives up to the period asked for
    Period start = *period;
    // With --period 03.2024 and 12 months the loop stops at 03.2023, and the office is created
    // with that period. The message below names 03.2024, the period that was asked for.
    for (int m = 0; m < options.months; ++m)
        start = start.prev();
    // The administrator's password is that of the first entry in DemoUsers, so it is among the
    // passwords printed below.
    const int rc =
        createDatabase(a->positional[0], start, QString::fromUtf8(DemoUsers[0].password), options);
    if (rc == 0) {
        out() << QStringLiteral("Создана демонстрационная база %1: абонентов %2, период %3.\n")
                     .arg(a->positional[0])
                     .arg(options.subscribers)
                     .arg(period->toText());
        out() << QStringLiteral("Пользователи (пароль — уровень прав):\n");
        for (const DemoUser& u : DemoUsers)
            out() << QStringLiteral("  %1\t%2\t%3\n")
                         .arg(QString::fromUtf8(u.name), QString::fromUtf8(u.password))
                         .arg(u.rights);
    }
    return rc;
}

// Writes one line of column names and one line for each row, with TABs between the cells. The
// second argument holds the indexes to show in the order to show them, which lets cmdList leave
// hidden columns out. A result without rows still gets its heading line.
void printRows(const ResultSet& rows, const std::vector<int>& columns) {
    QStringList head;
    for (int c : columns)
        head << rows.columns[c];
    out() << head.join(u'\t') << '\n';
    for (int row = 0; row < rows.rowCount; ++row) {
        QStringList cells;
        for (int c : columns)
            cells << rows.at(row, c).toText();
        out() << cells.join(u'\t') << '\n';
    }
}

int cmdSql(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem);
    if (!a)
        return usage(problem);
    if (a->positional.size() != 1)
        return usage(QStringLiteral("Команде sql нужен один запрос (в кавычках оболочки)."));
    // No particular right is asked for at the login. What the user may do depends on the
    // statement, so the level is handed to runManualQuery instead.
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        // as the manual query runs for this user: below the administrator only a SELECT, never
        // on the users; a change in one transaction with its journal line
        const ManualQueryResult r = runManualQuery(
            app, a->positional[0], Login::rightsLevel(Login::users(app.db()), app.CurrentUserId));
        // When hasRows is false nothing is printed, and the exit code 0 alone tells that the
        // statement was carried out.
        if (r.hasRows) {
            std::vector<int> all;
            for (int c = 0; c < r.rows.columns.size(); ++c)
                all.push_back(c);
            printRows(r.rows, all);
        }
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// The main list for the selection window's criteria: the rows and columns the window shows.
// The selection window's criteria among the options (--ls, --fio, …).
const QStringList CriteriaTexts = {QStringLiteral("--ls"),    QStringLiteral("--fio"),
                                   QStringLiteral("--house"), QStringLiteral("--house-to"),
                                   QStringLiteral("--korp"),  QStringLiteral("--kvart")};
// The order is tied to the array in criteriaOf: entry i here is stored through pointer i there, so
// --rg, the first, goes to the region and --uch, the last, to the area. An option added or moved
// must be changed in both places.
const QStringList CriteriaLists = {QStringLiteral("--rg"), QStringLiteral("--gd"),
                                   QStringLiteral("--rn"), QStringLiteral("--np"),
                                   QStringLiteral("--st"), QStringLiteral("--uch")};

// Texts that were not typed stay empty and codes that were not typed stay unset. The database is
// not needed for this, so callers can report a bad code before the login.
std::optional<SelectionCriteria> criteriaOf(const Args& a, QString* problem) {
    SelectionCriteria c;
    c.account = a.options.value(QStringLiteral("--ls"));
    c.name = a.options.value(QStringLiteral("--fio"));
    c.house = a.options.value(QStringLiteral("--house"));
    // The range is written into the one house field with a dash: --house 5 --house-to 9 gives 5-9,
    // and --house-to 9 alone gives -9.
    if (a.options.contains(QStringLiteral("--house-to")))
        c.house += u'-' + a.options.value(QStringLiteral("--house-to"));
    c.building = a.options.value(QStringLiteral("--korp"));
    c.apartment = a.options.value(QStringLiteral("--kvart"));
    std::optional<int>* ids[] = {&c.region,     &c.city,   &c.district,
                                 &c.settlement, &c.street, &c.area};
    for (int i = 0; i < CriteriaLists.size(); ++i) {
        if (!a.options.contains(CriteriaLists[i]))
            continue;
        bool ok = false;
        const int id = a.options.value(CriteriaLists[i]).toInt(&ok);
        // Codes of the reference books are taken to start at 1, so 0, a negative number and a word
        // that is no number are all refused here.
        if (!ok || id <= 0) {
            *problem = QStringLiteral("Для %1 нужен код из справочника (целое число больше 0).")
                           .arg(CriteriaLists[i]);
            return std::nullopt;
        }
        *ids[i] = id;
    }
    return c;
}

// True as soon as a selection option was typed, even with an empty value. cmdReport then builds a
// filter; otherwise it passes an empty one rather than one made from empty criteria.
bool hasCriteria(const Args& a) {
    for (const QString& o : CriteriaTexts + CriteriaLists)
        if (a.options.contains(o))
            return true;
    return false;
}

int cmdList(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, CriteriaTexts + CriteriaLists, &problem);
    if (!a)
        return usage(problem);
    if (!a->positional.isEmpty())
        return usage(
            QStringLiteral("Команда list принимает только условия отбора (--ls, --fio, …)."));
    const auto criteria = criteriaOf(*a, &problem);
    if (!criteria)
        return usage(problem);
    const SelectionCriteria& c = *criteria;
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        const SelectionResult r =
            runSelection(app.db(), buildSelection(c, true, app.state.ShownServices));
        // The result also carries columns that are not for showing. Their indexes are left out of
        // the list, while the result itself stays whole.
        std::vector<int> shown;
        for (int col = 0; col < r.list.columns.size(); ++col)
            if (!isHiddenListColumn(r.list.columns[col]))
                shown.push_back(col);
        printRows(r.list, shown);
        // The caption goes to standard error, so that standard output holds the table and nothing
        // else.
        err() << selectionCaption(QString(), r).trimmed() << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// The header of a document from --date, --number and --note.
std::optional<int> documentHeader(AppContext& app, const Args& a, DocType type, bool dateRequired,
                                  DocumentHeader* h) {
    // Fills the header and returns nullopt, or returns an exit code whose message is already
    // printed. Payments and corrections pass dateRequired, as a date must be typed for them; a
    // charge may go without one.
    const QString date = a.options.value(QStringLiteral("--date"));
    if (date.isEmpty()) {
        if (dateRequired)
            return usage(QStringLiteral("Укажите дату документа: --date ДД.ММ.ГГГГ."));
        // today when it lies in the current period, else the period's first day
        h->date = defaultDocumentDate(app.state.CurrentPeriod);
    } else {
        // A day that does not exist, such as 31.02.2024, is invalid too and gets the same message
        // as a text that is no date.
        h->date = QDate::fromString(date, QStringLiteral("dd.MM.yyyy"));
        if (!h->date.isValid())
            return usage(QStringLiteral("Дата «%1» — не дата ДД.ММ.ГГГГ.").arg(date));
    }
    // The number offered here is a default for when --number is missing. It is read before the
    // document is saved, so the saved document may get another one, which reportSaved then tells.
    const NewDocument offered = newDocument(app.db(), type);
    h->id = offered.id;
    h->number = a.options.value(QStringLiteral("--number"), QString::number(offered.number));
    h->note = a.options.value(QStringLiteral("--note"));
    return std::nullopt;
}

// The common end of charge, pay and correct. A refusal gives code 1; otherwise the document's id
// stands alone on standard output for a script to read, and a changed number is told on standard
// error.
int reportSaved(const SaveResult& r, const DocumentHeader& h) {
    if (!r.ok())
        return failure(r.refusal);
    if (r.renumbered)
        err() << DocText::renumbered(h.number.toInt(), r.number) << '\n';
    out() << r.docId << '\n';
    return 0;
}

// A file opened for reading, or the reason it cannot be.
std::unique_ptr<QFile> openInput(const QString& path, QString* problem) {
    // The caller owns the returned file, which closes when the pointer goes. A null pointer comes
    // with the reason, including the system's own text, in problem.
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("Не удалось открыть файл %1: %2").arg(path, f->errorString());
        return nullptr;
    }
    return f;
}

// Charges the services named, or all shown services when none is named, for the rows of a
// selection without criteria. The header, the services and the rows are gathered first, and charge
// then saves them in a single call.
int cmdCharge(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest,
                             {QStringLiteral("--service"), QStringLiteral("--date"),
                              QStringLiteral("--number"), QStringLiteral("--note"),
                              QStringLiteral("--benefits")},
                             &problem);
    if (!a)
        return usage(problem);
    if (!a->positional.isEmpty())
        return usage(QStringLiteral("Команда charge не принимает файлов."));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        ChargeInput input;
        if (const auto rc = documentHeader(app, *a, DocType::Charge, false, &input.header))
            return *rc;
        // Reads repeats and not options, because options keeps just the last --service while this
        // one may be typed several times.
        for (const QString& s : a->repeats.value(QStringLiteral("--service"))) {
            bool ok = false;
            const int id = s.toInt(&ok);
            // One wrong service stops the command before a line is charged, rather than leaving
            // that service out of the document.
            if (!ok || !shownService(app, id))
                return failure(QStringLiteral("Услуга %1 не показывается в программе.").arg(s));
            input.services.push_back(id);
        }
        if (input.services.empty())
            for (const TVidUslugi& s : app.state.ShownServices)
                input.services.push_back(s.IDUSL);
        const SelectionStatement sel = buildSelection({}, false, app.state.ShownServices);
        input.rows = documentRows(app.db().query(sel.ListSql));
        // said before the lines are added to the period's document
        if (const auto targets = chargeAddsTo(app, input.services, input.header.id, input.rows);
            !targets.empty() && !ChargeText::nothingLeft(targets, input.services.size()))
            err() << ChargeText::adding(app.state.periodText(), targets) << '\n';
        const SaveResult r = charge(app, input);
        // Told on standard error, since reportSaved puts the document's id on standard output.
        if (r.ok())
            err() << ChargeText::saved(r) << '\n';
        return reportSaved(r, input.header);
    } catch (const DbError& e) {
        return failure(e.message());
    }
}

// Makes one payment document from a file of lines. The header, the file and the choice about
// recalculation are settled before pay writes, and the payers' balances are touched only after the
// document is saved.
int cmdPay(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(
        rest, {QStringLiteral("--date"), QStringLiteral("--number"), QStringLiteral("--note")},
        &problem, {QStringLiteral("--recalc"), QStringLiteral("--no-recalc")});
    if (!a)
        return usage(problem);
    if (a->positional.size() != 1)
        return usage(QStringLiteral("Команде pay нужен один файл строк оплаты."));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        PaymentInput input;
        if (const auto rc = documentHeader(app, *a, DocType::Payment, true, &input.header))
            return *rc;
        const auto in = openInput(a->positional[0], &problem);
        if (!in)
            return failure(problem);
        const PaymentFile file = readPaymentFile(app, *in);
        // A problem with the file ends the command before anything is saved, so the file can be
        // corrected and given again.
        if (!file.problem.isEmpty())
            return failure(file.problem);
        input.lines = file.lines;
        // recalc alone cannot tell --no-recalc from no flag at all. The tests below therefore ask
        // for the other flag too: both together are refused, and neither is refused when the date
        // calls for a decision.
        const bool recalc = a->flags.contains(QStringLiteral("--recalc"));
        if (recalc && a->flags.contains(QStringLiteral("--no-recalc")))
            return usage(QStringLiteral("Укажите одно из двух: --recalc или --no-recalc."));
        // a payment of another month changes opening balances: the script says what to do
        if (!recalc && !a->flags.contains(QStringLiteral("--no-recalc")) &&
            paymentAsksRecalc(app, input.header))
            return usage(
                QStringLiteral(
                    "Дата оплаты %1 не попадает в текущий период %2: укажите --recalc (пересчитать "
                    "сальдо плательщиков) или --no-recalc (остатки останутся устаревшими до "
                    "перерасчета).")
                    .arg(input.header.date.toString(QStringLiteral("dd.MM.yyyy")),
                         app.state.periodText()));
        const SaveResult r = pay(app, input);
        const int rc = reportSaved(r, input.header);
        // Three things must hold: the document was saved, --recalc was typed, and the payment
        // calls for it. With a payment that does not, --recalc is accepted and changes nothing.
        if (rc == 0 && recalc && paymentAsksRecalc(app, input.header))
            recalcPayers(app, r.docId, input.lines, nullptr);
        return rc;
    } catch (const DbError& e) {
        return failure(e.message());
    }
}

// Takes the same way as cmdPay, but for a single service that must be named and be among those
// shown. Nothing is written until the header, the service and the file are all accepted.
int cmdCorrect(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest,
                             {QStringLiteral("--service"), QStringLiteral("--date"),
                              QStringLiteral("--number"), QStringLiteral("--note")},
                             &problem);
    if (!a)
        return usage(problem);
    if (a->positional.size() != 1)
        return usage(QStringLiteral("Команде correct нужен один файл строк корректировки."));
    if (!a->options.contains(QStringLiteral("--service")))
        return usage(QStringLiteral("Укажите корректируемую услугу: --service N."));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        CorrectionInput input;
        if (const auto rc = documentHeader(app, *a, DocType::Correction, true, &input.header))
            return *rc;
        bool ok = false;
        input.service = a->options.value(QStringLiteral("--service")).toInt(&ok);
        if (!ok || !shownService(app, input.service))
            return failure(QStringLiteral("Услуга %1 не показывается в программе.")
                               .arg(a->options.value(QStringLiteral("--service"))));
        const auto in = openInput(a->positional[0], &problem);
        if (!in)
            return failure(problem);
        const CorrectionFile file = readCorrectionFile(app, *in);
        if (!file.problem.isEmpty())
            return failure(file.problem);
        input.lines = file.lines;
        return reportSaved(correct(app, input), input.header);
    } catch (const DbError& e) {
        return failure(e.message());
    }
}

// Serves archive, close-month, recalc and check. The archive step comes first, since archive ends
// there and close-month goes on from it; recalc and check then return from their own branches, and
// what remains at the end is the closing of the month.
int cmdPeriod(const QString& command, const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem, {QStringLiteral("--no-archive")});
    if (!a)
        return usage(problem);
    // parseArgs knows --no-archive for all four commands, but it has a meaning for close-month
    // alone, so the others refuse it here instead of passing over it in silence.
    if (!a->positional.isEmpty() ||
        (command != u"close-month" && a->flags.contains(QStringLiteral("--no-archive"))))
        return usage(QStringLiteral("Лишние параметры команды %1.").arg(command));
    AppContext app;
    // Closing a month and recalculating need the right to the month's transition. archive and
    // check are open to each user who is logged in.
    const bool monthly = command == u"close-month" || command == u"recalc";
    if (const auto rc =
            openOffice(app, dbOption, *a,
                       monthly ? std::optional(Login::Command::MonthTransition) : std::nullopt))
        return *rc;
    try {
        if (command == u"archive" ||
            (command == u"close-month" && !a->flags.contains(QStringLiteral("--no-archive")))) {
            const ArchiveResult r = archiveDatabase(app);
            // If the archive fails, close-month stops here as well, so the month is not closed
            // without the copy that was asked for.
            if (!r.ok())
                return failure(ArchiveText::Failed + u'\n' + r.problem);
            if (command == u"archive") {
                out() << r.path << '\n';
                return 0;
            }
            // For close-month standard output is kept for the period printed at the end, so the
            // archive's path goes to standard error here, while the archive command prints it as
            // its result.
            err() << QStringLiteral("Архив: %1").arg(r.path) << '\n';
        }
        if (command == u"recalc") {
            Pereschet(app);
            return 0;
        }
        if (command == u"check") {
            // The checks go on after the first difference, so that one run shows them all. A
            // failed check or a table with orphan rows makes this false, and the exit code is then
            // 1.
            bool same = true;
            for (const BalanceCheck& c : checkBalances(app)) {
                out() << TransitionText::checkLine(c) << '\n';
                same = same && c.ok();
            }
            // rows left by subscribers that are gone: a new one must never meet them
            for (const Clients::OrphanRows& o : Clients::orphanRows(app)) {
                out() << QStringLiteral("%1: строк без абонента %2").arg(o.table).arg(o.rows)
                      << '\n';
                same = false;
            }
            // Stale balances are told, but they do not change the exit code.
            if (const QStringList stale = StaleBalances::documents(app.db()); !stale.isEmpty())
                err() << StaleBalances::refusal(stale) << '\n';
            return same ? 0 : 1;
        }
        // Just close-month gets this far, as the other three commands have returned above.
        const TransitionResult r = PenaltyAccrual::closeMonth(app);
        for (const QString& note : r.notes)
            err() << note << '\n';
        for (const BalanceCheck& c : r.checks)
            err() << TransitionText::checkLine(c) << '\n';
        out() << r.period << '\n';
        return 0;
    } catch (const DbError& e) {
        return failure(e.message());
    }
}

// Prints a report table: every row, its cells TAB-joined; --csv writes the report window's file.
int printReport(const ReportTable& t, const QString& csv) {
    // The table is printed before the file is written, so when the CSV fails the user still has
    // the output and gets code 1.
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.columnCount(); ++c)
            cells << t.text(c, r);
        out() << cells.join(u'\t') << '\n';
    }
    if (!csv.isEmpty()) {
        // An empty reason means the file was saved. lossy may hold something even then, and that
        // is told as a note and not as a failure.
        QStringList lossy;
        if (const QString reason = t.saveCsv(csv, &lossy); !reason.isEmpty())
            return failure(QStringLiteral("Не удалось записать файл %1: %2").arg(csv, reason));
        if (!lossy.isEmpty())
            err() << ReportTable::lossyText(lossy) << '\n';
    }
    return 0;
}

// An option left out and one with an empty value look the same here, and both get the request to
// give a date; another text is quoted as no date. nullopt always comes with problem filled.
std::optional<QDate> dateOption(const Args& a, const QString& name, QString* problem) {
    const QString text = a.options.value(name);
    const QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid()) {
        *problem = text.isEmpty()
                       ? QStringLiteral("Укажите %1 ДД.ММ.ГГГГ.").arg(name)
                       : QStringLiteral("%1: «%2» — не дата ДД.ММ.ГГГГ.").arg(name, text);
        return std::nullopt;
    }
    return d;
}

// Has three outcomes: nullopt with problem untouched when the option is missing, nullopt with
// problem filled when the value is no whole number, and the number itself. A caller for whom the
// option is optional must therefore look at problem, not only at the result.
std::optional<int> intOption(const Args& a, const QString& name, QString* problem) {
    if (!a.options.contains(name))
        return std::nullopt;
    bool ok = false;
    const int v = a.options.value(name).toInt(&ok);
    if (!ok)
        *problem = QStringLiteral("%1: нужно целое число.").arg(name);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The selection's criteria of a command that takes options only; nullopt (the problem said)
// for a word that is no option or a bad criterion.
std::optional<SelectionCriteria> onlyOptions(const Args& a, QString* problem) {
    // A stray word is refused, since a value typed without its option name would otherwise be
    // dropped and the report would cover more than was meant.
    if (!a.positional.isEmpty()) {
        *problem = QStringLiteral("Лишние параметры: %1").arg(a.positional.join(u' '));
        return std::nullopt;
    }
    return criteriaOf(a, problem);
}

// The benefit list's parameters from --period (the current one without it), --category and the
// criteria.
std::optional<BenefitListParams>
benefitParams(AppContext& app, const Args& a, const SelectionCriteria& criteria, QString* problem) {
    // Used by both the benefits report and the benefits export, so the two take the same options
    // and the same default period.
    BenefitListParams p;
    const QString period = a.options.value(QStringLiteral("--period"), app.state.periodText());
    const auto parsed = Period::parse(period);
    if (!parsed || parsed->isBeforeAll()) {
        *problem = QStringLiteral("Период «%1» задан неверно; нужен вид ММ.ГГГГ.").arg(period);
        return std::nullopt;
    }
    p.period = *parsed;
    if (a.options.contains(QStringLiteral("--category"))) {
        // Two faults end in nullopt: a value that is no number, for which intOption has filled
        // problem, and a number that is not among the kinds in the reference book.
        p.category = intOption(a, QStringLiteral("--category"), problem);
        if (!p.category)
            return std::nullopt;
        bool known = false;
        for (const TLgotOtch& k : benefitKinds(app.db()))
            known = known || k.IDLG == *p.category;
        if (!known) {
            *problem = QStringLiteral("Вида льготы с кодом %1 нет в справочнике.").arg(*p.category);
            return std::nullopt;
        }
    }
    p.selectionFilter = buildSelection(criteria, false, app.state.ShownServices).SelectionFilter;
    return p;
}

// Each kind of report fills the same table in its own branch, and the shared end prints it and
// writes the CSV. The options of all kinds are known to a single parseArgs, so whether an option
// suits the kind is checked only where a branch or the test of --posted does it.
int cmdReport(const QString& dbOption, const QStringList& rest) {
    if (rest.isEmpty())
        return usage(
            QStringLiteral("Укажите вид отчета: payments-day, payments-period или charges."));
    const QString kind = rest[0];
    QString problem;
    const QStringList known =
        QStringList{QStringLiteral("--date"),       QStringLiteral("--method"),
                    QStringLiteral("--doc"),        QStringLiteral("--from"),
                    QStringLiteral("--to"),         QStringLiteral("--period"),
                    QStringLiteral("--layout"),     QStringLiteral("--csv"),
                    QStringLiteral("--client"),     QStringLiteral("--year"),
                    QStringLiteral("--services"),   QStringLiteral("--limit"),
                    QStringLiteral("--category"),   QStringLiteral("--min"),
                    QStringLiteral("--print-date"), QStringLiteral("--verification-within")} +
        CriteriaTexts + CriteriaLists;
    const auto a = parseArgs(rest.mid(1), known, &problem,
                             {QStringLiteral("--by-name"), QStringLiteral("--posted")});
    // The criteria are read only from a successful parse. Either failure leaves this empty and
    // problem filled, so one test covers both and a may be used freely after it.
    const auto criteria = a ? onlyOptions(*a, &problem) : std::nullopt;
    if (!criteria)
        return usage(problem);
    if (a->flags.contains(QStringLiteral("--posted")) && kind != u"debtors")
        return usage(QStringLiteral("--posted бывает только у списка должников (debtors)."));
    const QString csv = a->options.value(QStringLiteral("--csv"));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        // This form, passed through reportClientFilter, is for payments-period and charges. The
        // branches for debtors, notices, meters and penalties build theirs from the plain
        // SelectionFilter, so the two must not be swapped.
        const QString filter =
            hasCriteria(*a)
                ? reportClientFilter(
                      buildSelection(*criteria, false, app.state.ShownServices).SelectionFilter)
                : QString();
        // The method may be left out, so an empty result is no error by itself. problem is still
        // empty at this point, and text in it can come only from a bad number.
        const auto method = intOption(*a, QStringLiteral("--method"), &problem);
        if (!problem.isEmpty())
            return usage(problem);
        ReportTable t;
        if (kind == u"payments-day") {
            const auto day = dateOption(*a, QStringLiteral("--date"), &problem);
            const auto doc = intOption(*a, QStringLiteral("--doc"), &problem);
            // The day is required and the document is not, so a missing day shows in the result,
            // while a bad document number shows only in problem.
            if (!day || !problem.isEmpty())
                return usage(problem);
            DayRegister p{*day, method, doc, {}};
            // The document's number for the report is looked up among the documents of that day.
            // If it is not found, the command fails with a message instead of printing a register
            // without lines.
            if (doc) {
                for (const DayDocument& d : documentsOfDay(app, *day))
                    if (d.id == *doc)
                        p.documentNumber = d.number;
                if (p.documentNumber.isEmpty())
                    return failure(QStringLiteral("В документе %1 нет оплат за %2.")
                                       .arg(*doc)
                                       .arg(day->toString(QStringLiteral("dd.MM.yyyy"))));
            }
            fillDayRegister(app, t, p);
        } else if (kind == u"payments-period") {
            const auto from = dateOption(*a, QStringLiteral("--from"), &problem);
            // The second date is read only after a good first one, so problem keeps the message
            // about the first bad date instead of being overwritten.
            const auto to = from ? dateOption(*a, QStringLiteral("--to"), &problem) : std::nullopt;
            if (!from || !to)
                return usage(problem);
            fillPeriodRegister(
                app, t,
                {*from, *to, method, a->flags.contains(QStringLiteral("--by-name")), filter});
        } else if (kind == u"charges") {
            const QString layout = a->options.value(QStringLiteral("--layout"));
            // An unknown layout falls to Subscriber here, but the next test looks at the typed
            // text and refuses it, so that value is not used for a report.
            const ChargeLayout l = layout == u"settlement" ? ChargeLayout::Settlement
                                   : layout == u"street"   ? ChargeLayout::Street
                                                           : ChargeLayout::Subscriber;
            if (layout != u"subscriber" && layout != u"settlement" && layout != u"street")
                return usage(QStringLiteral("Укажите --layout subscriber, settlement или street."));
            if (l != ChargeLayout::Subscriber && hasCriteria(*a))
                return usage(QStringLiteral("Условия отбора применяются только к поабонентному "
                                            "перечню (--layout subscriber)."));
            fillChargeRegister(
                app, t,
                {a->options.value(QStringLiteral("--period"), app.state.periodText()), l, filter});
        } else if (kind == u"debtors") {
            const QString limit = a->options.value(QStringLiteral("--limit"));
            // The limit stays a text: it is checked here and handed on as typed, both to the list
            // and to the layout of the posted one.
            if (const QString p = debtorLimitProblem(limit); !p.isEmpty())
                return usage(p);
            const DebtorList p{
                limit, buildSelection(*criteria, false, app.state.ShownServices).SelectionFilter};
            if (a->flags.contains(QStringLiteral("--posted")))
                layOutPostedDebtorList(t, postedDebtorListRows(app, p), app.state.periodText(),
                                       limit);
            else
                fillDebtorList(app, t, p);
        } else if (kind == u"benefits") {
            const auto params = benefitParams(app, *a, *criteria, &problem);
            if (!params)
                return usage(problem);
            // benefitList gives plain rows, the same that cmdExport writes to a workbook.
            // listTable turns them into the table that printReport needs.
            t = listTable(benefitList(app, *params));
        } else if (kind == u"notices") {
            const QString minimum = a->options.value(QStringLiteral("--min"));
            if (const QString p = noticeMinimumProblem(minimum); !p.isEmpty())
                return usage(p);
            // Today's date is the default. A typed date replaces it only if it can be read;
            // otherwise the command ends without a report.
            QDate printDate = QDate::currentDate();
            if (a->options.contains(QStringLiteral("--print-date"))) {
                const auto d = dateOption(*a, QStringLiteral("--print-date"), &problem);
                if (!d)
                    return usage(problem);
                printDate = *d;
            }
            fillDebtNotices(
                app, t,
                {minimum, printDate,
                 buildSelection(*criteria, true, app.state.ShownServices).SelectionFilter});
        } else if (kind == u"history") {
            const auto client = intOption(*a, QStringLiteral("--client"), &problem);
            const auto year = intOption(*a, QStringLiteral("--year"), &problem);
            // problem stays empty when one of the two options is simply missing, and then the
            // general request is shown. A bad number has already put its own message there.
            if (!client || !year || !problem.isEmpty())
                return usage(problem.isEmpty()
                                 ? QStringLiteral("Укажите --client IDC и --year ГГГГ.")
                                 : problem);
            std::vector<int> services;
            // Empty parts are skipped and spaces trimmed, so "1, 2," gives 1 and 2. When no
            // service is named, all shown services are taken.
            for (const QString& s :
                 a->options.value(QStringLiteral("--services")).split(u',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int id = s.trimmed().toInt(&ok);
                if (!ok || !shownService(app, id))
                    return failure(QStringLiteral("Услуга %1 не показывается в программе.").arg(s));
                services.push_back(id);
            }
            if (services.empty())
                for (const TVidUslugi& s : app.state.ShownServices)
                    services.push_back(s.IDUSL);
            fillHistoryTable(t, calculationHistory(app, *client, *year), services);
        } else if (kind == u"meters" || kind == u"readings") {
            // This inner filter hides the outer one of the same name: the meter lists take the
            // selection's own filter, without reportClientFilter.
            const QString filter =
                hasCriteria(*a)
                    ? buildSelection(*criteria, false, app.state.ShownServices).SelectionFilter
                    : QString();
            if (kind == u"meters") {
                std::optional<int> within;
                // Without the option within stays empty and puts no limit in months. With it, 0 is
                // allowed and a negative number is not.
                if (a->options.contains(QStringLiteral("--verification-within"))) {
                    within = intOption(*a, QStringLiteral("--verification-within"), &problem);
                    if (!within || *within < 0 || !problem.isEmpty())
                        return usage(QStringLiteral("--verification-within: число месяцев."));
                }
                MeterReports::fillMeterList(app, t, within, QDate::currentDate(), filter);
            } else {
                // There is no fall-back to the current period here, unlike in charges and
                // benefits: the month of the readings must be typed.
                const auto period = Period::parse(a->options.value(QStringLiteral("--period")));
                if (!period)
                    return usage(QStringLiteral("Укажите --period ММ.ГГГГ."));
                MeterReports::fillReadingList(app, t, *period, filter);
            }
        } else if (kind == u"penalty-document") {
            const auto doc = intOption(*a, QStringLiteral("--doc"), &problem);
            if (!doc || !problem.isEmpty())
                return usage(problem.isEmpty() ? QStringLiteral("Укажите --doc IDDOK.") : problem);
            Penalties::fillPenaltyDocument(app, t, *doc);
        } else if (kind == u"penalties" || kind == u"penalty-statement") {
            const auto day = dateOption(*a, QStringLiteral("--date"), &problem);
            if (!day)
                return usage(problem.isEmpty() ? QStringLiteral("Укажите --date ДД.ММ.ГГГГ.")
                                               : problem);
            // Serves both penalty reports before either is filled. A warning about the rate goes
            // to standard error and the report is still made.
            if (const QString warning =
                    PenaltyRules::unknownRateWarning(PenaltyRules::withOffice(app.db()), *day);
                !warning.isEmpty())
                err() << warning << '\n';
            if (kind == u"penalties") {
                Penalties::fillPenaltyList(
                    app, t, *day,
                    hasCriteria(*a)
                        ? buildSelection(*criteria, false, app.state.ShownServices).SelectionFilter
                        : QString());
            } else {
                const auto client = intOption(*a, QStringLiteral("--client"), &problem);
                if (!client || !problem.isEmpty())
                    return usage(problem.isEmpty() ? QStringLiteral("Укажите --client IDC.")
                                                   : problem);
                Penalties::fillPenaltyStatement(app, t, *client, *day);
            }
        } else {
            return usage(QStringLiteral("Неизвестный вид отчета %1").arg(kind));
        }
        return printReport(t, csv);
    } catch (const DbError& e) {
        return failure(e.message());
    }
}

// A list written as a workbook, as the lists window's export writes it.
int cmdExport(const QString& dbOption, const QStringList& rest) {
    // Each branch supplies two things for exportList: the rows and a context that tells which list
    // they are. What exportList answers is printed as the result.
    if (rest.isEmpty())
        return usage(QStringLiteral("Укажите, что выгрузить: benefits, debtors или query."));
    const QString kind = rest[0];
    QString problem;
    const QStringList known = QStringList{QStringLiteral("--out"), QStringLiteral("--period"),
                                          QStringLiteral("--category"), QStringLiteral("--limit"),
                                          QStringLiteral("--sql")} +
                              CriteriaTexts + CriteriaLists;
    const auto a = parseArgs(rest.mid(1), known, &problem, {QStringLiteral("--posted")});
    const auto criteria = a ? onlyOptions(*a, &problem) : std::nullopt;
    if (!criteria)
        return usage(problem);
    if (a->flags.contains(QStringLiteral("--posted")) && kind != u"debtors")
        return usage(QStringLiteral("--posted бывает только у списка должников (debtors)."));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        // Used by the two debtor lists. benefitParams builds its own from the same criteria, and
        // the query branch uses none.
        const QString filter =
            buildSelection(*criteria, false, app.state.ShownServices).SelectionFilter;
        ExportContext context;
        ResultSet rows;
        if (kind == u"benefits") {
            const auto params = benefitParams(app, *a, *criteria, &problem);
            if (!params)
                return usage(problem);
            context.kind = ExportContext::Benefits;
            context.benefitPeriod = params->period.toText();
            // benefitParams has already made sure that a typed category exists, so the loop finds
            // its heading. Without a category the heading keeps its default.
            if (params->category)
                for (const TLgotOtch& k : benefitKinds(app.db()))
                    if (k.IDLG == *params->category)
                        context.benefitHeading = k.ZAGOL;
            rows = benefitList(app, *params);
        } else if (kind == u"debtors") {
            const QString limit = a->options.value(QStringLiteral("--limit"));
            if (const QString p = debtorLimitProblem(limit); !p.isEmpty())
                return usage(p);
            // One switch for both the context and the rows, because they must match: a posted list
            // described as an ordinary one would be exported under the wrong kind.
            const bool posted = a->flags.contains(QStringLiteral("--posted"));
            context.kind = posted ? ExportContext::PostedDebtors : ExportContext::Debtors;
            rows = posted ? postedDebtorListRows(app, {limit, filter})
                          : debtorListRows(app, {limit, filter});
        } else if (kind == u"query") {
            const QString sql = a->options.value(QStringLiteral("--sql"));
            if (sql.isEmpty())
                return usage(QStringLiteral("Укажите запрос: --sql \"select …\"."));
            // an export only reads: the statement runs as a manual query below the administrator
            const ManualQueryResult r = runManualQuery(app, sql, 0);
            if (!r.hasRows)
                return failure(QStringLiteral("Запрос не вернул строк: выгружать нечего."));
            rows = r.rows;
        } else {
            return usage(QStringLiteral("Неизвестный вид выгрузки %1").arg(kind));
        }
        // Without --out an empty path is passed, which leaves the choice of the place to
        // exportList.
        out() << exportList(app, rows, context, a->options.value(QStringLiteral("--out"))) << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// The receipts of a month for the selection, one PDF file.
int cmdReceipts(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const QStringList known = QStringList{QStringLiteral("--period"), QStringLiteral("--out"),
                                          QStringLiteral("--per-page"), QStringLiteral("--split")} +
                              CriteriaTexts + CriteriaLists;
    const auto a = parseArgs(rest, known, &problem);
    const auto criteria = a ? onlyOptions(*a, &problem) : std::nullopt;
    if (!criteria)
        return usage(problem);
    const QString outPath = a->options.value(QStringLiteral("--out"));
    if (outPath.isEmpty())
        return usage(QStringLiteral("Укажите файл: --out ФАЙЛ.pdf (с --split — папку)"));
    // Optional because parseReceiptSplit answers a text it cannot read with nullopt. Past this
    // block split has a value, so it is read below without another test.
    std::optional<ReceiptSplit> split = ReceiptSplit{};
    if (a->options.contains(QStringLiteral("--split"))) {
        split = parseReceiptSplit(a->options.value(QStringLiteral("--split")));
        if (!split)
            return usage(QStringLiteral("--split: street, settlement или число квитанций в "
                                        "файле."));
    }
    const QString perPage = a->options.value(QStringLiteral("--per-page"), QStringLiteral("1"));
    // Compared as text, so 01 or 1.5 is refused, and the later conversion to a number cannot fail.
    if (perPage != u"1" && perPage != u"2")
        return usage(QStringLiteral("--per-page: 1 или 2 квитанции на лист."));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    const QString period = a->options.value(QStringLiteral("--period"), app.state.periodText());
    try {
        const ReceiptBook book = buildReceipts(
            app, period, buildSelection(*criteria, false, app.state.ShownServices).SelectionFilter);
        // Ends before a file is opened, so no PDF without receipts is left behind.
        if (book.empty())
            return failure(QStringLiteral("За %1 у выбранных абонентов нет ни начислений, ни "
                                          "сальдо: квитанций нет, файл не записан.")
                               .arg(period));
        if (split->kind != ReceiptSplit::One) {
            // a file per settlement, street or run of receipts in the folder, each path printed
            const ReceiptPrint::WrittenFiles w =
                ReceiptPrint::writeFiles(outPath, book, *split, perPage.toInt());
            // The number of receipts and the paths are printed before the error is looked at, so
            // after a failure part of the way the user still sees which files there are. The exit
            // code is then 1.
            out() << book.size() << '\n';
            for (const QString& path : w.paths)
                out() << path << '\n';
            if (!w.error.isEmpty())
                return failure(w.error);
            return 0;
        }
        if (const QString e = ReceiptPrint::writePdf(outPath, book, perPage.toInt()); !e.isEmpty())
            return failure(e);
        out() << book.size() << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// Column=value pairs of the reference book commands.
std::optional<QMap<QString, QString>> columnValues(const QStringList& items, QString* problem) {
    // Each word is split at its first equals sign, so a value may hold more of them: name=a=b
    // gives NAME with the value a=b. An empty value is allowed and an empty name is not. Names are
    // put in upper case, and when a column is named twice the later word wins.
    QMap<QString, QString> values;
    for (const QString& item : items) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq <= 0) {
            *problem = QStringLiteral("«%1» — не ПОЛЕ=ЗНАЧЕНИЕ.").arg(item);
            return std::nullopt;
        }
        values.insert(item.left(eq).toUpper(), item.mid(eq + 1));
    }
    return values;
}

// Words are taken by place: the action, the table, for set and delete the record's code, then the
// pairs. The table, the code and the form of the pairs are checked before the office is opened.
int cmdRefbook(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem);
    if (!a)
        return usage(problem);
    const QStringList& p = a->positional;
    if (p.size() < 2)
        return usage(QStringLiteral("Укажите действие (list, add, set, delete) и таблицу."));
    const QString action = p[0];
    const ReferenceBook* book = findReferenceBook(p[1]);
    if (!book)
        return usage(QStringLiteral("%1 — не справочник.").arg(p[1]));
    // Stays 0 for list and add, which do not use it.
    qint64 key = 0;
    if (action == u"set" || action == u"delete") {
        bool ok = false;
        key = p.value(2).toLongLong(&ok);
        if (!ok)
            return usage(QStringLiteral("Укажите код записи (целое число)."));
    }
    // add has no record code, so its pairs begin one word earlier than those of set. For list and
    // for a delete without pairs mid starts at or past the end and gives an empty list, which
    // passes.
    const auto values = columnValues(p.mid(action == u"add" ? 2 : 3), &problem);
    if (!values)
        return usage(problem);
    AppContext app;
    // The right to the reference books is asked for each action, for list as well as for the
    // changes.
    if (const auto rc = openOffice(app, dbOption, *a, Login::Command::ReferenceBooks))
        return *rc;
    try {
        ReferenceWrite w;
        if (action == u"list") {
            const ResultSet rows = referenceRows(app.db(), *book);
            std::vector<int> all;
            for (int c = 0; c < rows.columns.size(); ++c)
                all.push_back(c);
            printRows(rows, all);
            return 0;
        } else if (action == u"add") {
            w = addReferenceRow(app, *book, *values);
        } else if (action == u"set") {
            if (values->isEmpty())
                return usage(QStringLiteral("Укажите, что изменить: ПОЛЕ=ЗНАЧЕНИЕ."));
            w = updateReferenceRow(app, *book, key, *values);
        } else if (action == u"delete") {
            w = deleteReferenceRow(app, *book, key);
        } else {
            return usage(QStringLiteral("Неизвестное действие %1").arg(action));
        }
        // The end of add, set and delete: a refusal gives code 1 with its reason, otherwise the
        // record's code is printed. list has returned before this.
        if (!w.ok())
            return failure(w.refusal);
        out() << w.key << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// A bank's payment registry: checked whole, then one payment document; the report printed.
int cmdImportRegistry(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a =
        parseArgs(rest, {QStringLiteral("--format")}, &problem, {QStringLiteral("--json")});
    if (!a)
        return usage(problem);
    if (a->positional.size() != 1 || !a->options.contains(QStringLiteral("--format")))
        return usage(QStringLiteral("import-registry ФАЙЛ --format ФОРМАТ [--json]"));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        // Takes the office's folder as well as the name, so it must come after openOffice, which
        // sets the database's path.
        const Registry::Format format = Registry::findFormat(
            a->options.value(QStringLiteral("--format")), officeFolder(app.state.DatabasePath));
        const Registry::Report report = Registry::importFile(app, a->positional[0], format);
        // The registry is imported by this point. --json just chooses the form in which the same
        // report is printed, and the import is not affected by it.
        if (a->flags.contains(QStringLiteral("--json"))) {
            out() << QString::fromUtf8(Registry::reportJson(report));
            return 0;
        }
        ReportTable t;
        Registry::fillReport(t, report);
        return printReport(t, {});
    } catch (const DbError& e) {
        return failure(e.message());
    }
}

// The unidentified payments of the registries: listed, or one given to a subscriber.
int cmdRegistry(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {QStringLiteral("--ls")}, &problem);
    if (!a)
        return usage(problem);
    // value gives an empty text when the word is missing, where an index would be out of range.
    // The empty text then fails the test below and leads to the short usage line.
    const QString action = a->positional.value(0);
    bool idOk = false;
    const int id = a->positional.value(1).toInt(&idOk);
    // unidentified needs nothing more, while assign needs both a code that is a number and --ls.
    // This is tested before the login, so a mistyped command does not ask for a password.
    if (action != u"unidentified" &&
        !(action == u"assign" && idOk && a->options.contains(QStringLiteral("--ls"))))
        return usage(QStringLiteral("registry unidentified | registry assign КОД --ls Л/С"));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        if (action == u"assign") {
            // The id of the document is printed alone, as charge, pay and correct print theirs.
            out() << Registry::assign(app, id, a->options.value(QStringLiteral("--ls"))).documentId
                  << '\n';
            return 0;
        }
        out() << "Код\tРеестр\tП/п\tСтрока\tЛ/с\tФИО\tАдрес\tСумма\n";
        for (const Registry::Unidentified& u : Registry::unidentified(app.db()))
            out() << u.id << '\t' << u.file << '\t' << u.orderNumber << '\t' << u.line << '\t'
                  << u.account << '\t' << u.name << '\t' << u.address << '\t'
                  << Money::kopecksText(u.amount) << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// The organisation's requisites of the settings window: listed, or one set (checked as the
// window checks it).
int cmdRequisite(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem);
    if (!a)
        return usage(problem);
    const QString action = a->positional.value(0);
    // set takes exactly a name and a value, so a value with spaces must be quoted in the shell;
    // split into more words it would fail this test.
    if (action != u"list" && !(action == u"set" && a->positional.size() == 3))
        return usage(QStringLiteral("requisite list | requisite set НАЗВАНИЕ ЗНАЧЕНИЕ"));
    // The Settings right is asked for list too, unlike in keyrate, norm, pause and penalties,
    // where just the changes need it.
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a, Login::Command::Settings))
        return *rc;
    try {
        if (action == u"set")
            Settings::setRequisite(app, a->positional[1], a->positional[2]);
        else
            for (const Settings::Requisite& r : Settings::requisites(app.db()))
                out() << r.name << '\t' << r.value << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// The key rates penalties are computed with: the law's table with the administrator's rows.
int cmdKeyRate(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem);
    if (!a)
        return usage(problem);
    const QString action = a->positional.value(0);
    if (action != u"list" && !(action == u"set" && a->positional.size() == 3))
        return usage(QStringLiteral("keyrate list | keyrate set ДД.ММ.ГГГГ СТАВКА"));
    // For set both values are checked here, before the office is opened, so a typing mistake is
    // told without a login. For list they stay unused.
    QDate from;
    PenaltyRules::Rate rate = 0;
    if (action == u"set") {
        const auto d = Dates::parseRussian(a->positional[1]);
        if (!d)
            return usage(QStringLiteral("Дата «%1» — не ДД.ММ.ГГГГ.").arg(a->positional[1]));
        from = d->date();
        // rateProblem must come first: with an empty answer the text is known to be readable, and
        // parseRate can be called without a test of its own.
        if (const QString p = PenaltyRules::rateProblem(a->positional[2]); !p.isEmpty())
            return usage(p);
        rate = PenaltyRules::parseRate(a->positional[2]);
    }
    AppContext app;
    // Changing the table needs the Settings right, while looking at it needs only a login.
    if (const auto rc =
            openOffice(app, dbOption, *a,
                       action == u"set" ? std::optional(Login::Command::Settings) : std::nullopt))
        return *rc;
    try {
        if (action == u"set") {
            PenaltyRules::setKeyRate(app, from, rate);
            return 0;
        }
        const PenaltyRules::Rules rules = PenaltyRules::withOffice(app.db());
        // Rates come first, marked as added in the office or set by law, and the caps follow with
        // the days they hold for. The two kinds of lines have different numbers of cells.
        for (const PenaltyRules::KeyRate& k : rules.keyRates)
            out() << Dates::shortDate(k.from) << '\t' << PenaltyRules::rateText(k.rate) << '\t'
                  << (k.office ? "добавлена" : "закон") << '\n';
        for (const PenaltyRules::Cap& c : rules.caps)
            out() << "не выше " << PenaltyRules::rateText(c.rate) << " с "
                  << Dates::shortDate(c.from) << " по " << Dates::shortDate(c.to) << '\t'
                  << c.source << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// A subscriber's meters: listed, installed, taken off.
int cmdMeter(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a =
        parseArgs(rest,
                  {QStringLiteral("--service"), QStringLiteral("--number"),
                   QStringLiteral("--installed"), QStringLiteral("--initial"),
                   QStringLiteral("--place"), QStringLiteral("--verify"), QStringLiteral("--date")},
                  &problem);
    if (!a)
        return usage(problem);
    const QString action = a->positional.value(0);
    bool numeric = false;
    // The number means a subscriber for list and add, but a meter for remove. One conversion
    // serves all three, and each branch below gives it its meaning.
    const int id = a->positional.value(1).toInt(&numeric);
    if (a->positional.size() != 2 || !numeric ||
        (action != u"list" && action != u"add" && action != u"remove"))
        return usage(QStringLiteral("meter list IDC | meter add IDC --service N --number НОМЕР "
                                    "--installed ДАТА [--initial П] [--place М] [--verify ДАТА] | "
                                    "meter remove ID --date ДАТА"));
    // Has three answers: an invalid QDate for an option left out, nullopt for a text that is no
    // date, and the date itself. Whether leaving it out is allowed is up to the caller: remove
    // tests isValid as well, while add passes the empty date on, as for a meter with no
    // verification date.
    const auto date = [&](const QString& option) -> std::optional<QDate> {
        const QString text = a->options.value(option);
        if (text.isEmpty())
            return QDate();
        const auto d = Dates::parseRussian(text);
        if (!d)
            return std::nullopt;
        return d->date();
    };
    AppContext app;
    // meters and readings are the clerk's daily work, as the card is: any user logged in
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        if (action == u"list") {
            // A line ends with the last reading and its date or, when there is none, with the
            // initial value and a note that it dates from the installation. Taking the last
            // element relies on readingsOf giving the newest reading last.
            for (const Meters::Meter& m : Meters::ofClient(app.db(), id)) {
                const std::vector<Meters::Reading> r = Meters::readingsOf(app.db(), m.id);
                out() << m.id << '\t' << m.service << '\t' << m.number << '\t' << m.place << '\t'
                      << Dates::shortDate(m.installed) << '\t'
                      << (m.verifyBy.isValid() ? Dates::shortDate(m.verifyBy) : QString()) << '\t'
                      << (m.removed
                              ? QString(Meters::RemovedState + u' ' + Dates::shortDate(m.removedOn))
                              : Meters::Working)
                      << '\t'
                      << (r.empty()
                              ? QString(m.initial.toText() + QStringLiteral(" (при установке)"))
                              : QString(r.back().value.toText() + u' ' +
                                        Dates::shortDate(r.back().date)))
                      << '\n';
            }
            return 0;
        }
        if (action == u"remove") {
            const auto d = date(QStringLiteral("--date"));
            if (!d || !d->isValid())
                return usage(QStringLiteral("Укажите --date ДД.ММ.ГГГГ — день снятия счетчика."));
            Meters::remove(app, id, *d);
            return 0;
        }
        // What is left here is add: the test at the top let three actions through, and list and
        // remove have returned.
        Meters::Meter m;
        m.client = id;
        m.service = a->options.value(QStringLiteral("--service")).toInt();
        m.number = a->options.value(QStringLiteral("--number"));
        m.place = a->options.value(QStringLiteral("--place"));
        const auto installed = date(QStringLiteral("--installed"));
        const auto verify = date(QStringLiteral("--verify"));
        if (!installed || !verify)
            return usage(QStringLiteral("Даты — ДД.ММ.ГГГГ."));
        m.installed = *installed;
        m.verifyBy = *verify;
        // A meter without --initial starts at 0. The default goes through the same parsing as a
        // typed value, so there is just one way to fill the field.
        const QString initial = a->options.value(QStringLiteral("--initial"), QStringLiteral("0"));
        const auto value = Money::parseTyped(initial);
        if (!value)
            return usage(QStringLiteral("--initial: «%1» — не показание.").arg(initial));
        m.initial = *value;
        out() << Meters::save(app, m) << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// The norms of the metered services.
int cmdNorm(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem);
    if (!a)
        return usage(problem);
    const QString action = a->positional.value(0);
    // Each action is tied to its exact number of words: list stands alone and set has three words
    // after it. The code below can therefore read them by index.
    if (!(action == u"list" && a->positional.size() == 1) &&
        !(action == u"set" && a->positional.size() == 4))
        return usage(QStringLiteral("norm list | norm set УСЛУГА ДД.ММ.ГГГГ НОРМАТИВ"));
    AppContext app;
    if (const auto rc =
            openOffice(app, dbOption, *a,
                       action == u"set" ? std::optional(Login::Command::Settings) : std::nullopt))
        return *rc;
    try {
        if (action == u"list") {
            for (const Meters::Norm& n : Meters::norms(app.db()))
                out() << n.service << '\t' << Dates::shortDate(n.from) << '\t' << n.norm.toText()
                      << '\n';
            return 0;
        }
        // Just set gets here, as list has returned. The date and the norm are checked together,
        // before setNorm is called, so a mistake in either leaves the norms as they were.
        const auto from = Dates::parseRussian(a->positional[2]);
        const auto norm = Money::parseTyped(a->positional[3]);
        if (!from || !norm)
            return usage(QStringLiteral("Дата — ДД.ММ.ГГГГ, норматив — число, например 4,85."));
        Meters::setNorm(app, a->positional[1].toInt(), from->date(), *norm);
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// A file of meter readings, checked whole.
int cmdReadings(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem);
    if (!a)
        return usage(problem);
    if (a->positional.size() != 1)
        return usage(QStringLiteral("Укажите файл показаний."));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a))
        return *rc;
    try {
        // Reading, checking and saving all happen inside importFile. Here its answer is just
        // turned into an exit code: a refusal gives 1, and the summary of an accepted file is
        // printed with 0.
        const Meters::FileResult r = Meters::importFile(app, a->positional[0]);
        if (!r.ok())
            return failure(r.refusal);
        out() << r.summary() << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// The pauses when no penalty runs: the law's with the administrator's.
int cmdPause(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a =
        parseArgs(rest, {QStringLiteral("--reason"), QStringLiteral("--debts-before")}, &problem);
    if (!a)
        return usage(problem);
    const QString action = a->positional.value(0);
    // The number of words is fixed for each action, which guarantees two dates for add and one for
    // remove when they are read by index below.
    if (!(action == u"list" && a->positional.size() == 1) &&
        !(action == u"add" && a->positional.size() == 3) &&
        !(action == u"remove" && a->positional.size() == 2))
        return usage(QStringLiteral("pause list | pause add С ПО --reason ТЕКСТ [--debts-before "
                                    "ДД.ММ.ГГГГ] | pause remove С"));
    // Holds the typed dates in order: for add the first day, the last day and, if given, the date
    // of --debts-before in third place. The add branch tells by the size whether that third date
    // is there.
    std::vector<QDate> dates;
    QStringList typed = a->positional.mid(1);
    if (a->options.contains(QStringLiteral("--debts-before")))
        typed << a->options.value(QStringLiteral("--debts-before"));
    // All dates go through one check before the login, including the one from --debts-before, and
    // the message quotes the first that cannot be read.
    for (const QString& t : typed) {
        const auto d = Dates::parseRussian(t);
        if (!d)
            return usage(QStringLiteral("Дата «%1» — не ДД.ММ.ГГГГ.").arg(t));
        dates.push_back(d->date());
    }
    AppContext app;
    // The test is the other way round than in keyrate: all actions but list need the Settings
    // right.
    if (const auto rc =
            openOffice(app, dbOption, *a,
                       action == u"list" ? std::nullopt : std::optional(Login::Command::Settings)))
        return *rc;
    try {
        if (action == u"add") {
            // An invalid third date means the pause applies to all debts, and the listing below
            // reads it the same way. The final true marks the pause as the office's own, which the
            // list prints as added rather than set by law.
            PenaltyRules::Pause p{dates[0], dates[1], dates.size() > 2 ? dates[2] : QDate(),
                                  a->options.value(QStringLiteral("--reason")), true};
            PenaltyRules::addPause(app, p);
        } else if (action == u"remove") {
            PenaltyRules::removePause(app, dates[0]);
        } else {
            for (const PenaltyRules::Pause& p : PenaltyRules::withOffice(app.db()).pauses)
                out() << Dates::shortDate(p.from) << '\t' << Dates::shortDate(p.to) << '\t'
                      << (p.debtsBefore.isValid()
                              ? QStringLiteral("долги до ") + Dates::shortDate(p.debtsBefore)
                              : QStringLiteral("все долги"))
                      << '\t' << p.source << '\t' << (p.office ? "добавлена" : "закон") << '\n';
        }
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// Subscribers exempted from penalties.
int cmdPenalties(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {QStringLiteral("--reason")}, &problem);
    if (!a)
        return usage(problem);
    const QString action = a->positional.value(0);
    bool ok = false;
    const int client = a->positional.value(1).toInt(&ok);
    // Decides two things: which form the command must have, and the right asked for at the login.
    // Changes need Settings, while the list of exempted subscribers needs only a login.
    const bool writes = action == u"exempt" || action == u"unexempt";
    // exempted must stand alone, and the two writing actions need a second word that is a whole
    // number. The code is not used for the list, so a failed conversion does not matter there.
    if (!(action == u"exempted" && a->positional.size() == 1) &&
        !(writes && a->positional.size() == 2 && ok))
        return usage(QStringLiteral(
            "penalties exempt IDC --reason ТЕКСТ | penalties unexempt IDC | penalties exempted"));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a,
                                   writes ? std::optional(Login::Command::Settings) : std::nullopt))
        return *rc;
    try {
        if (action == u"exempt")
            PenaltyRules::exempt(app, client, a->options.value(QStringLiteral("--reason")));
        else if (action == u"unexempt")
            PenaltyRules::unexempt(app, client);
        else
            for (const PenaltyRules::Exemption& e : PenaltyRules::exemptions(app.db()))
                out() << e.client << '\t' << Dates::shortDate(e.since) << '\t' << e.reason << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

int cmdUser(const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(
        rest, {QStringLiteral("--name"), QStringLiteral("--password"), QStringLiteral("--rights")},
        &problem);
    if (!a)
        return usage(problem);
    const QString action = a->positional.value(0);
    // Just the fields whose options were typed are filled, and the others keep the defaults of
    // Users::Input. A set with --name alone thus hands over no new password and no new rights.
    Users::Input input;
    if (a->options.contains(QStringLiteral("--name")))
        input.name = a->options.value(QStringLiteral("--name"));
    if (a->options.contains(QStringLiteral("--password")))
        input.password = a->options.value(QStringLiteral("--password"));
    if (a->options.contains(QStringLiteral("--rights"))) {
        bool ok = false;
        input.rights = a->options.value(QStringLiteral("--rights")).toInt(&ok);
        if (!ok)
            return usage(QStringLiteral("Права (--rights) — число от 0 до 3."));
    }
    // Needed for set and delete only. For list and add it stays 0 and is not used.
    int id = 0;
    if (action == u"set" || action == u"delete") {
        bool ok = false;
        id = a->positional.value(1).toInt(&ok);
        if (!ok)
            return usage(QStringLiteral("Укажите код пользователя (IDUSR)."));
    }
    AppContext app;
    // The Settings right is asked for the list of users too, not just for changing them.
    if (const auto rc = openOffice(app, dbOption, *a, Login::Command::Settings))
        return *rc;
    try {
        Users::Write w;
        if (action == u"list") {
            out() << "IDUSR\tNAME\tPRAV\tПрава\n";
            for (const Users::Entry& u : Users::list(app.db()))
                out() << u.id << '\t' << u.name << '\t' << u.rights << '\t'
                      << Users::rightsNames().value(u.rights) << '\n';
            return 0;
        } else if (action == u"add") {
            w = Users::add(app, input);
        } else if (action == u"set") {
            w = Users::change(app, id, input);
        } else if (action == u"delete") {
            w = Users::remove(app, id);
        } else {
            return usage(QStringLiteral("Укажите действие: list, add, set или delete."));
        }
        // add, set and delete meet here. A refusal gives code 1 and its reason, otherwise the
        // user's id is printed.
        if (!w.ok())
            return failure(w.refusal);
        out() << w.id << '\n';
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return 0;
}

// Serves export-db and import-db, which both take one path and get the same kind of result; the
// command's name picks the direction. Both need the right to the database file.
int cmdDatabaseFile(const QString& command, const QString& dbOption, const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem);
    if (!a)
        return usage(problem);
    if (a->positional.size() != 1)
        return usage(command == u"export-db" ? QStringLiteral("Укажите папку для копии базы.")
                                             : QStringLiteral("Укажите файл базы для загрузки."));
    AppContext app;
    if (const auto rc = openOffice(app, dbOption, *a, Login::Command::DatabaseFile))
        return *rc;
    const DatabaseFile::Result r = command == u"export-db"
                                       ? DatabaseFile::exportTo(app, a->positional[0])
                                       : DatabaseFile::importFrom(app, a->positional[0]);
    if (!r.ok())
        return failure(r.problem);
    // For import-db the path in the result is that of the archive with the former database, so a
    // line explaining it goes first. For export-db the path stands alone on standard output.
    if (command == u"import-db")
        out() << QStringLiteral("База загружена из %1; прежняя база в архиве:\n")
                     .arg(a->positional[0]);
    out() << r.path << '\n';
    return 0;
}

// Long work told on the standard error, a line each time its text changes.
class StderrProgress : public Progress {
public:
    void setText(const QString& text) override {
        // The same text may be set many times during long work, and comparing it with the last one
        // keeps that to a single line. As m_last starts empty, an empty first text prints nothing.
        if (text != m_last)
            err() << text << '\n';
        m_last = text;
    }

private:
    QString m_last;
};

// The tables of an old Jet file, or the move of its office into a new database.
int cmdImportJet(const QStringList& rest) {
    QString problem;
    const auto a = parseArgs(rest, {}, &problem, {QStringLiteral("--list")});
    if (!a)
        return usage(problem);
    const bool list = a->flags.contains(QStringLiteral("--list"));
    // With --list just the old file is named; without it the target is needed too.
    if (a->positional.size() != (list ? 1 : 2))
        return usage(QStringLiteral("import-jet СТАРАЯ.mdb --list | import-jet СТАРАЯ.mdb КУДА"));
    const QString source = a->positional[0];
    // The list is read from the file itself. It opens no office and asks for no login, unlike the
    // move below.
    if (list) {
        try {
            const auto file = JetFile::open(source);
            out() << QStringLiteral("Формат: %1").arg(file->format()) << '\n';
            for (const JetFile::Table& t : file->tables())
                out() << t.name << '\t' << t.rows << '\n';
        } catch (const DbError& e) {
            return failure(e.message());
        }
        return 0;
    }
    StderrProgress progress;
    // Carries the exit code of logIn out of the callback, which can answer move only with a text.
    // It is looked at before the report, so a refused login ends with code 2 and its own message,
    // and not with code 1 and the general one.
    std::optional<int> refused;
    const JetImport::Report r = JetImport::move(
        source, a->positional[1],
        [&](AppContext& app) -> std::optional<QString> {
            // the old office's administrator, as its users are now in the new database
            refused = logIn(app.db(), Login::Command::DatabaseFile, &app.CurrentUserId,
                            &app.CurrentUserName, true);
            if (refused)
                return QStringLiteral("перенос доступен администратору старой базы.");
            return std::nullopt;
        },
        &progress);
    if (refused)
        return *refused;
    if (!r.ok())
        return failure(
            QStringLiteral("Перенос отменен, новая база не сохранена: %1").arg(r.problem));
    // The report's text is the result on standard output. Where the report was saved is a note on
    // standard error, given only when there is a path.
    out() << r.text();
    if (!r.reportPath.isEmpty())
        err() << QStringLiteral("Отчет сохранен: %1").arg(r.reportPath) << '\n';
    return 0;
}

int cmdCopyDb(const QStringList& rest) {
    // Takes its two words as they are, without parseArgs, as the command has no options of its
    // own; a --user among them has already been taken off by runCli.
    if (rest.size() != 2)
        return usage(QStringLiteral("Укажите, откуда и куда копировать базу."));
    const QString from = rest[0], to = rest[1];
    if (!Connection::isServer(from) && !QFileInfo(from).isFile())
        return failure(QStringLiteral("Файл базы данных %1 не найден.").arg(from));
    // Stays empty when the target is a server. The tests on it below rely on this: without a
    // temporary file there is nothing to remove or rename.
    QString building;
    if (!Connection::isServer(to)) {
        if (QFileInfo::exists(to))
            return failure(QStringLiteral("Файл %1 уже существует; укажите другой путь.").arg(to));
        const QFileInfo info(to);
        // Built the same way as in createDatabase: beside the target, so that the rename stays
        // within one file system, and with the process id, so that two runs do not share a file.
        building = info.absoluteDir().filePath(QStringLiteral(".%1.%2.copying")
                                                   .arg(info.fileName())
                                                   .arg(QCoreApplication::applicationPid()));
        QFile::remove(building);
    }
    CopyReport report;
    // Both connections are local to this block, so the new file is closed before it is removed or
    // renamed below.
    try {
        // the office copied from is only read, and left as it was
        auto source = Connection::open(from, Connection::OpenMode::ReadOnly);
        // The login is checked against the users of the source and before the target is opened, so
        // a refused user leaves no new file behind.
        int userId = 0;
        QString userName;
        if (const auto refused =
                logIn(*source, Login::Command::DatabaseFile, &userId, &userName, true))
            return *refused;
        auto target = building.isEmpty()
                          ? Connection::openServer(to, Connection::OpenMode::Create)
                          : Connection::openSqlite(building, Connection::OpenMode::Create);
        report = copyDatabase(*source, *target);
    } catch (const DbError& e) {
        if (!building.isEmpty())
            QFile::remove(building);
        return failure(e.message());
    }
    // Printed before the result of the comparison is looked at, so when the copy does not agree
    // the user can see which tables differ and how.
    for (const CopiedTable& t : report.tables)
        out() << t.name << '\t' << t.rows << '\t' << t.sums
              << (t.mismatch.isEmpty() ? QString() : QStringLiteral("\tРАСХОЖДЕНИЕ: ") + t.mismatch)
              << '\n';
    if (!report.agrees()) {
        if (!building.isEmpty())
            QFile::remove(building);
        return failure(QStringLiteral("Копия не совпадает с исходной базой; она не сохранена."));
    }
    // The rename does not replace an existing file, so it fails if another one has taken the name
    // since the test at the top. The temporary copy is then removed and code 1 returned.
    if (!building.isEmpty() && !QFile::rename(building, to)) {
        QFile::remove(building);
        return failure(QStringLiteral("Не удалось сохранить базу под именем %1.").arg(to));
    }
    return 0;
}

} // namespace

// Reads the environment first, so that --user on the command line can replace TERVALA_USER, then
// strips the options common to the commands, and last runs the handler. The login has to be in
// place by then, because the handlers reach it through runUser.
int runCli(const QStringList& arguments) {
    QStringList args = arguments;
    QString dbPath;
    RunUser& user = runUser();
    user.name = qEnvironmentVariable("TERVALA_USER");
    if (qEnvironmentVariableIsSet("TERVALA_PASSWORD"))
        user.password = qEnvironmentVariable("TERVALA_PASSWORD");
    // --db PATH before the command; --user NAME before it or among its options
    for (int i = 0; i < args.size();) {
        // --db counts only as the first of the words that remain. Pairs are cut out at i, so in
        // "--user NAME --db PATH list" the second pair stands first once the first is gone and is
        // accepted. Placed after the command, --db stays among the handler's words.
        const bool db = i == 0 && args[i] == u"--db";
        if (!db && args[i] != u"--user") {
            ++i;
            continue;
        }
        if (i + 1 >= args.size())
            return usage(QStringLiteral("Для %1 не указано значение.").arg(args[i]));
        (db ? dbPath : user.name) = args[i + 1];
        // i stays where it is, because the following words have moved up to it; it advances only
        // over words that are kept. When --user is typed twice, the later name wins.
        args.remove(i, 2);
    }
    if (args.isEmpty())
        return usage({});
    // From here on the first word is the command and the rest belongs to it.
    const QString command = args[0];
    const QStringList rest = args.mid(1);
    user.command = command;
    // a write waiting for another workstation says so once on the terminal
    LockWait::setHandler([shown = false](int waited) mutable {
        // shown is kept in the handler between calls. The first call with 0 or more prints the
        // line, further ones stay silent, and a negative value resets it, so a later wait is told
        // again. The line is flushed at once because the run may stand still at this point.
        if (waited >= 0 && !shown)
            err() << "Ожидание: базу данных сейчас изменяет другое рабочее место…" << Qt::endl;
        shown = waited >= 0;
    });
    // init, demo, import-jet and copy-db are not given the --db path, because they name their
    // databases among their own words.
    int rc;
    if (command == u"init")
        rc = cmdInit(rest);
    else if (command == u"demo")
        rc = cmdDemo(rest);
    else if (command == u"sql")
        rc = cmdSql(dbPath, rest);
    else if (command == u"list")
        rc = cmdList(dbPath, rest);
    else if (command == u"charge")
        rc = cmdCharge(dbPath, rest);
    else if (command == u"receipts")
        rc = cmdReceipts(dbPath, rest);
    else if (command == u"requisite")
        rc = cmdRequisite(dbPath, rest);
    else if (command == u"keyrate")
        rc = cmdKeyRate(dbPath, rest);
    else if (command == u"meter")
        rc = cmdMeter(dbPath, rest);
    else if (command == u"norm")
        rc = cmdNorm(dbPath, rest);
    else if (command == u"readings")
        rc = cmdReadings(dbPath, rest);
    else if (command == u"pause")
        rc = cmdPause(dbPath, rest);
    else if (command == u"penalties")
        rc = cmdPenalties(dbPath, rest);
    else if (command == u"import-registry")
        rc = cmdImportRegistry(dbPath, rest);
    else if (command == u"registry")
        rc = cmdRegistry(dbPath, rest);
    else if (command == u"pay")
        rc = cmdPay(dbPath, rest);
    else if (command == u"correct")
        rc = cmdCorrect(dbPath, rest);
    else if (command == u"report")
        rc = cmdReport(dbPath, rest);
    else if (command == u"export")
        rc = cmdExport(dbPath, rest);
    else if (command == u"refbook")
        rc = cmdRefbook(dbPath, rest);
    else if (command == u"user")
        rc = cmdUser(dbPath, rest);
    else if (command == u"import-jet")
        rc = cmdImportJet(rest);
    else if (command == u"copy-db")
        rc = cmdCopyDb(rest);
    else if (command == u"export-db" || command == u"import-db")
        rc = cmdDatabaseFile(command, dbPath, rest);
    else if (command == u"recalc" || command == u"close-month" || command == u"archive" ||
             command == u"check")
        rc = cmdPeriod(command, dbPath, rest);
    else if (command == u"--help" || command == u"help")
        rc = (usage({}), 0);
    else
        rc = usage(QStringLiteral("Неизвестная команда %1").arg(command));
    // Both streams are static and buffered, so they are emptied here, before the exit code goes
    // back to the caller.
    out().flush();
    err().flush();
    return rc;
}
