#pragma once
// The host's command line: its options, and the answers that need no
// display (--help, --version), given before any application object that
// would open one is made.
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace host {

struct Options
{
    bool noConnection = false;
    QString database;
    bool openEditor = false;
    QString dataDir;
    bool rememberDataDir = false;
    bool quitAfterStart = false;
    bool printReady = false;
    bool quietErrors = false;
    bool reportMemory = false;
};

// Adds the host's options (with --help and --version) to `parser`.
void addOptions(QCommandLineParser &parser);
// The options after `parser` processed the arguments.
Options optionsFrom(const QCommandLineParser &parser);

// Organisation, name and version of the program, for the parser and the
// standard folders.
void setIdentity();

// When the arguments ask for the help or the version, prints it and returns
// the exit status 0; when there is no display at all (no DISPLAY, no
// WAYLAND_DISPLAY, no platform chosen), checks the arguments and says so,
// status 1; otherwise -1. Runs before the QApplication, on a
// QCoreApplication of its own, so that it works without a display (over
// SSH, in scripts).
int answerWithoutDisplay(int argc, char **argv);

} // namespace host
