/*
 * Turns the command line into an Options value and settles, before a window system is needed,
 * whether a normal start is possible. addOptions registers the switches on a parser, and
 * optionsFrom reads them from it once it has processed the arguments; the shared name constants
 * keep the two in step. answerWithoutDisplay works on the raw arguments ahead of that and must run
 * before a QApplication exists, since it may create an application object of its own.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace host {

namespace {

const QString kNoConnection = QStringLiteral("no-connection");
const QString kDatabase = QStringLiteral("database");
const QString kOpenEditor = QStringLiteral("open-editor");
const QString kDataDir = QStringLiteral("data-dir");
const QString kRememberDataDir = QStringLiteral("remember-data-dir");
const QString kQuitAfterStart = QStringLiteral("quit-after-start");
const QString kPrintReady = QStringLiteral("print-ready");
const QString kReportMemory = QStringLiteral("report-memory");
const QString kQuietErrors = QStringLiteral("quiet-errors");

// Compares whole arguments, so short options run together, such as -hv, are not recognised here.
bool asksForHelpOrVersion(const char *arg)
{
    for (const char *o : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
        if (std::strcmp(arg, o) == 0)
            return true;
    return false;
}

} // namespace

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "MDI host of the enterprise information module (物业管理企业基本信息).\n"
        "Without options it opens the database named in the settings store, or the demo "
        "database of the data folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    // An entry with a third string takes a value. answerWithoutDisplay lists these options by
    // hand, so a new one of this kind has to be added there too.
    parser.addOptions({
        {kNoConnection, QStringLiteral("Give the module no connection: it connects by itself.")},
        {kDatabase,
         QStringLiteral("Open this database (a file, or host[/port]:path on a server; the login "
                        "from ISC_USER and ISC_PASSWORD, else it is asked for)."),
         QStringLiteral("name")},
        {kOpenEditor, QStringLiteral("Open the enterprise information editor at start.")},
        {kDataDir,
         QStringLiteral("Use DIR as the application folder (AppPath) and its demo database, for "
                        "this run only."),
         QStringLiteral("DIR")},
        {kRememberDataDir,
         QStringLiteral("With --data-dir: keep DIR and its demo database in the settings store "
                        "for later starts.")},
        {kQuitAfterStart, QStringLiteral("Quit once started; print the database and the open document windows.")},
        {kPrintReady,
         QStringLiteral("Print the database, the open document windows and \"ready\" once started.")},
        {kQuietErrors,
         QStringLiteral("Write errors to stderr instead of showing boxes, and answer the module's "
                        "boxes unattended.")},
        {kReportMemory, QStringLiteral("Print the peak resident memory at exit (for benchmarks).")},
    });
}

// Call it after the parser has processed the arguments. An option that was not given yields false
// or an empty string, so an empty database name cannot be told from none.
Options optionsFrom(const QCommandLineParser &parser)
{
    Options o;
    o.noConnection = parser.isSet(kNoConnection);
    o.database = parser.value(kDatabase);
    o.openEditor = parser.isSet(kOpenEditor);
    o.dataDir = parser.value(kDataDir);
    o.rememberDataDir = parser.isSet(kRememberDataDir);
    o.quitAfterStart = parser.isSet(kQuitAfterStart);
    o.printReady = parser.isSet(kPrintReady);
    o.quietErrors = parser.isSet(kQuietErrors);
    o.reportMemory = parser.isSet(kReportMemory);
    return o;
}

// The version set here is what --version prints. Qt also derives the default QSettings location
// from the two names, so changing them would move it.
void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("VRAX"));
    QCoreApplication::setApplicationName(QStringLiteral("orvais-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVA_VERSION));
}

// Returns -1 when the normal start may go on, else the exit code for the process. For help,
// version or bad arguments it may not return at all.
int answerWithoutDisplay(int argc, char **argv)
{
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        // The value of an option is no option of its own.
        if (std::strcmp(argv[i], "--database") == 0 || std::strcmp(argv[i], "--data-dir") == 0) {
            // In "--database -v" the -v is a database name and no request for the version. The
            // form --database=name is a single argument and needs no skipping.
            ++i;
            continue;
        }
        asked = asksForHelpOrVersion(argv[i]);
    }
    // Without any display the window system cannot be reached, and the
    // QApplication would abort: the arguments are checked here and the
    // user is told in a sentence.
    bool platformGiven = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    // A platform chosen by hand, such as offscreen, may need no display, so the display variables
    // are not consulted then.
    for (int i = 1; i < argc && !platformGiven; ++i)
        platformGiven = std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
    const bool noDisplay =
        !platformGiven && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!asked && !noDisplay)
        return -1;
    // The parser prints the help or the version (or what is wrong with the
    // arguments) and exits the process.
    QCoreApplication app(argc, argv);
    // Has to come before process, which may print the version and exit.
    setIdentity();
    QCommandLineParser parser;
    addOptions(parser);
    parser.process(app);
    // process returns only if the arguments are valid and ask for neither help nor version, so
    // what remains is the lack of a display. The text is converted to the local encoding for the
    // terminal.
    std::fputs(QStringLiteral("orvais-host：没有可用的图形显示（DISPLAY 与 WAYLAND_DISPLAY 都没有设置），无法打开窗口。"
                              "请在桌面里运行，或通过 ssh -X 转发显示。\n")
                   .toLocal8Bit()
                   .constData(),
               stderr);
    return 1;
}

} // namespace host
