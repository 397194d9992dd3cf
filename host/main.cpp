// orvais-host: a small MDI host of the enterprise-information module. It
// resolves the database location (command line, then the settings store,
// then the demo database in the data folder), creates the demo database on
// first start, opens exactly that database and hands the connection to the
// module. A database that cannot be opened is reported and nothing else is
// opened. SIGTERM, SIGINT and SIGHUP end it cleanly.
#include "BusyNotice.h"
#include "CommandLine.h"
#include "HostWindow.h"

#include "ut0Data.h"
#include "ut9GVariable.h"

#include "demodb/DemoDb.h"
#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Transaction.h"
#include "formkit/FailureMessage.h"
#include "formkit/Fonts.h"
#include "formkit/Guard.h"  // error display seam
#include "formkit/LoginDialog.h"
#include "formkit/MessageDlg.h"
#include "formkit/Termination.h"
#include "formkit/Translations.h"
#include "formkit/WaitNotice.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

using host::Options;

class ErrorReporter
{
public:
    explicit ErrorReporter(bool quiet) : m_quiet(quiet) {}
    void operator()(const QString &message)
    {
        ++m_count;
        if (m_quiet) {
            std::fprintf(stderr, "orvais-host: %s\n", message.toLocal8Bit().constData());
            std::fflush(stderr);
        } else {
            QMessageBox::critical(nullptr, QStringLiteral("物业管理信息系统"), message);
        }
    }
    int count() const { return m_count; }

private:
    bool m_quiet;
    int m_count = 0;
};

QString withTrailingSeparator(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    return dir;
}

// The data folder (AppPath): the one given, else the stored one, else the
// user's data folder. A folder given on the command line is for this run
// only unless the user asked to remember it; the user's data folder is
// stored when nothing was. A store that cannot be written is reported
// through `failed`, and the folder is used all the same. `stored` tells
// that the folder came from the store.
QString prepareAppPath(const Options &opt, QString *failed, bool *stored)
{
    QString appPath;
    *stored = false;
    if (!opt.dataDir.isEmpty()) {
        appPath = withTrailingSeparator(QDir::toNativeSeparators(QDir(opt.dataDir).absolutePath()));
        if (!opt.rememberDataDir)
            return appPath;
    } else {
        try {
            appPath = orva::ReadRegString(QStringLiteral("AppPath"));
        } catch (const std::exception &e) {
            *failed = fk::whatText(e);
        }
        if (!appPath.isEmpty()) {
            // A folder typed in by hand may lack its final separator; the
            // module's default location adds it the same way.
            *stored = true;
            return withTrailingSeparator(appPath);
        }
        appPath = withTrailingSeparator(QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    }
    if (failed->isEmpty() && !orva::WriteRegString(QStringLiteral("AppPath"), appPath))
        *failed = QStringLiteral("设置无法写入 (the settings store cannot be written)");
    return appPath;
}

// Where the database is, and where that came from.
struct Location
{
    QString name;
    QString origin; // for messages: 命令行 / 数据文件夹 / 设置
};

bool sameFile(const QString &a, const QString &b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// The database to open: --database as given; with --data-dir that folder's
// demo database (stored as the location only with --remember-data-dir, so
// that later starts and the module's own connection find the same); else
// the settings store's location, which is the demo database in the data
// folder when the store names none.
Location resolveLocation(const Options &opt, const QString &appPath)
{
    const QString demoFile = appPath + orva::DefaultDatabaseFile();
    if (!opt.database.isEmpty())
        return {opt.database, QStringLiteral("命令行")};
    if (!opt.dataDir.isEmpty()) {
        if (opt.rememberDataDir)
            orva::WriteRegStrings({{QStringLiteral("bLocalLink"), QStringLiteral("1")},
                                   {QStringLiteral("DBLocPath"), demoFile}});
        return {demoFile, QStringLiteral("数据文件夹")};
    }
    QString stored = orva::GetDatabasePath();
    // A store that cannot be read or written gives the bare relative
    // default; the data folder is known here.
    if (stored == orva::DefaultDatabaseFile())
        stored = demoFile;
    return {stored, QStringLiteral("设置")};
}

// True when `file` is the demo database of the data folder and is missing,
// so that it is made there.
bool demoDatabaseMissing(const QString &file, const QString &appPath)
{
    return !fbd::Connection::isServerName(file) && !QFileInfo::exists(file) &&
           sameFile(file, appPath + orva::DefaultDatabaseFile());
}

// Creates the demo database at `file` when it is missing and is the demo
// database of the data folder; any other missing file is left to the
// opening, which reports it.
void ensureDemoDatabase(const QString &file, const QString &appPath)
{
    if (!demoDatabaseMissing(file, appPath))
        return;
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("无法创建文件夹 %1").arg(folder).toStdString());
    // A few seconds of work before any window exists: the user is told.
    host::BusyNotice notice(QStringLiteral("正在创建演示数据库，请稍候……"));
    demodb::createDatabase(QFile::encodeName(file).toStdString(), demodb::Seed::Demo);
}

// The box's "close" answer, for the unattended mode: Cancel, else No, else
// OK, else the first button offered.
int unattendedAnswer(const fk::MessageRequest &r)
{
    if (r.buttons.contains(fk::mbCancel))
        return fk::mrCancel;
    if (r.buttons.contains(fk::mbNo))
        return fk::mrNo;
    if (r.buttons.contains(fk::mbOK))
        return fk::mrOk;
    for (int b = fk::mbYes; b <= fk::mbHelp; ++b)
        if (r.buttons.contains(fk::MsgDlgBtn(b)))
            return fk::modalResultOf(fk::MsgDlgBtn(b));
    return fk::mrCancel;
}

// The data folder the store remembers is gone (moved, deleted, a removable
// disk not there): the user is told, and a new demo database is made there
// only when the user says so. True to go on.
bool confirmMissingRememberedFolder(const QString &appPath)
{
    const QString text =
        QStringLiteral("设置里记住的数据文件夹不存在：\n%1\n\n"
                       "它可能已被移动、删除，或所在的磁盘没有连接。"
                       "要在这个位置新建一个演示数据库吗？\n"
                       "（选“否”则退出；可以用 --data-dir 指定其他文件夹，加上 --remember-data-dir 记住它。）")
            .arg(QDir::toNativeSeparators(appPath));
    return fk::MessageDlg(text, fk::mtConfirmation, {fk::mbYes, fk::mbNo}) == fk::mrYes;
}

// Opens the host's connection; a server database whose login the
// environment does not give is logged in to through the login dialog, and
// the user name that worked is remembered in the store (the password never
// is). False when the user cancelled the login.
bool openHostConnection(fbd::Connection &connection)
{
    QString user;
    try {
        user = orva::ReadRegString(QStringLiteral("DBUser"));
    } catch (const std::exception &) {
        // A value of another type: nothing to prefill.
    }
    const fk::LoginOutcome outcome = fk::openAskingLogin(connection, &user);
    if (outcome == fk::LoginOutcome::Cancelled)
        return false;
    if (outcome == fk::LoginOutcome::OpenedAsLoggedIn)
        orva::WriteRegString(QStringLiteral("DBUser"), user);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread exists: the termination signals are read, not
    // handled (see fk::TerminationWatcher).
    fk::blockTerminationSignals();
    // --help and --version need no display.
    const int answered = host::answerWithoutDisplay(argc, argv);
    if (answered >= 0)
        return answered;
    QApplication app(argc, argv);
    host::setIdentity();
    fk::installFontSubstitutions(); // "宋体" renders with an installed CJK face
    fk::installWaitNotice();        // a slow server shows a notice, the window repaints
    fk::installQtTranslations();    // Qt's own dialogs, menus and buttons in the user's language
    // Before the client library starts: a second host (or another program
    // doing the same) opens the same database file beside this one. Where
    // that cannot be set up, the engine keeps its own mode, and a file
    // open elsewhere is reported as such.
    fbd::shareEmbeddedDatabases(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                                    .filePath(QStringLiteral("orvais/firebird")));
    host::setApplicationLook();

    // A termination signal ends every event loop, modal boxes included; the
    // windows are then destroyed without asking, which rolls back the
    // editor's transaction, and every attachment is detached below.
    fk::TerminationWatcher termination;
    QObject::connect(&termination, &fk::TerminationWatcher::terminationRequested, &app,
                     [&app](int) { app.exit(0); });

    QCommandLineParser parser;
    host::addOptions(parser);
    parser.process(app);
    const Options opt = host::optionsFrom(parser);

    ErrorReporter report(opt.quietErrors);
    if (opt.quietErrors) {
        fk::setLoginPromptsAllowed(false);
        fk::setMessageDlgHandler([](const fk::MessageRequest &r) {
            std::fprintf(stderr, "orvais-host: message: %s\n", r.text.toLocal8Bit().constData());
            return unattendedAnswer(r);
        });
        fk::setErrorDisplayHandler([&report](const QString &m, QObject *) { report(m); });
    }
    if (opt.noConnection && !opt.database.isEmpty()) {
        report(QStringLiteral("--database 与 --no-connection 不能同时使用：不带连接时模块按设置自行连接。"));
        return 2;
    }
    if (opt.rememberDataDir && opt.dataDir.isEmpty()) {
        report(QStringLiteral("--remember-data-dir 要与 --data-dir 一起使用：它记住的是 --data-dir 给出的文件夹。"));
        return 2;
    }
    if (opt.noConnection && !opt.dataDir.isEmpty() && !opt.rememberDataDir) {
        report(QStringLiteral("--data-dir 与 --no-connection 一起使用时还要加 --remember-data-dir："
                              "不带连接时模块只按设置里的位置连接。"));
        return 2;
    }

    // The location first; only then is anything created or opened.
    QString storeFailure;
    bool appPathStored = false;
    const QString appPath = prepareAppPath(opt, &storeFailure, &appPathStored);
    if (!storeFailure.isEmpty())
        report(QStringLiteral("无法准备数据文件夹：%1").arg(storeFailure));
    Location location;
    try {
        location = resolveLocation(opt, appPath);
    } catch (const std::exception &e) {
        report(QStringLiteral("无法从设置读取数据库位置：%1").arg(fk::whatText(e)));
        return 1;
    }
    if (appPathStored && demoDatabaseMissing(location.name, appPath) && !QFileInfo::exists(appPath) &&
        !confirmMissingRememberedFolder(appPath)) {
        fbd::shutdownClient();
        return 1;
    }
    try {
        ensureDemoDatabase(location.name, appPath);
    } catch (const demodb::Error &e) {
        report(QStringLiteral("无法创建演示数据库 %1：%2").arg(location.name, QString::fromStdString(e.what())));
        return 1;
    } catch (const std::exception &e) {
        report(QStringLiteral("无法创建演示数据库 %1：%2").arg(location.name, fk::whatText(e)));
        return 1;
    }

    // The host's own connection, handed to the module: exactly the location
    // resolved, or nothing at all.
    std::unique_ptr<fbd::Connection> connection;
    std::unique_ptr<fbd::Transaction> transaction;
    if (!opt.noConnection) {
        connection = std::make_unique<fbd::Connection>();
        connection->setObjectName(QStringLiteral("HostDatabase"));
        transaction = std::make_unique<fbd::Transaction>();
        transaction->setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                QStringLiteral("nowait")});
        transaction->setDefaultDatabase(connection.get());
        connection->setDefaultTransaction(transaction.get());
        try {
            connection->setDatabaseName(location.name);
            if (!openHostConnection(*connection)) {
                // The user cancelled the login: nothing to report.
                transaction.reset();
                connection.reset();
                fbd::shutdownClient();
                return 0;
            }
        } catch (const std::exception &e) {
            report(orva::DescribeOpenFailure(location.name, e)
                   + QStringLiteral("\n（数据库位置来自%1）").arg(location.origin));
            transaction.reset();
            connection.reset();
            fbd::shutdownClient();
            return 1;
        }
    }

    int rc = 0;
    {
        host::HostWindow window(connection.get(), [&report](const QString &m) { report(m); });
        window.setDatabaseLocation(location.name, !opt.noConnection);
        window.restoreSavedGeometry();
        window.show();
        if (opt.openEditor && !termination.received())
            window.openCorpInfo();
        auto printStart = [&] {
            std::printf("database: %s\n", location.name.toUtf8().constData());
            for (const QString &c : window.childCaptions())
                std::printf("document window: %s\n", c.toUtf8().constData());
            std::fflush(stdout);
        };
        if (opt.quitAfterStart) {
            QTimer::singleShot(0, &app, [&] {
                printStart();
                window.close();
                app.quit();
            });
        } else if (opt.printReady) {
            QTimer::singleShot(0, &app, [&] {
                printStart();
                std::printf("ready\n");
                std::fflush(stdout);
            });
        }
        // A signal during the start (inside a box) ended that loop already.
        rc = termination.received() ? 0 : app.exec();
    }
    // The module's windows and data module are gone with the main window.
    try {
        if (transaction)
            transaction->setActive(false);
        if (connection)
            connection->close();
    } catch (const std::exception &) {
        // Leaving anyway; the client shutdown below drops what is left.
    }
    transaction.reset();
    connection.reset();
    fbd::shutdownClient();
    if (opt.reportMemory) {
        // The kernel's high-water mark of this process's resident set.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    std::printf("peak resident memory: %s\n", line.mid(6).trimmed().constData());
        }
        std::fflush(stdout);
    }
    if (termination.received()) {
        // Where the system ends the process after a session's end, it has
        // ended cleanly by itself first.
        fk::endAfterCleanEnd(0);
        return 0;
    }
    if (opt.quitAfterStart && report.count() > 0)
        return 1;
    return rc;
}
