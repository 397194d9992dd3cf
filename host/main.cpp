// orvais-host: a small MDI host of the enterprise-information module. It
// keeps the settings store's AppPath, creates the demo database on first
// start, opens its own connection and hands it to the module.
#include "HostWindow.h"

#include "ut9GVariable.h"

#include "demodb/DemoDb.h"
#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Transaction.h"
#include "formkit/Fonts.h"
#include "formkit/Guard.h"  // error display seam
#include "formkit/MessageDlg.h"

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

struct Options
{
    bool noConnection = false;
    QString database;
    bool openEditor = false;
    QString dataDir;
    bool quitAfterStart = false;
    bool quietErrors = false;
};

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

// Sets AppPath (the data folder given, or the default one when none is
// stored) and returns it.
QString prepareAppPath(const Options &opt)
{
    if (!opt.dataDir.isEmpty()) {
        const QString dir = withTrailingSeparator(QDir::toNativeSeparators(QDir(opt.dataDir).absolutePath()));
        if (!orva::WriteRegString(QStringLiteral("AppPath"), dir))
            throw std::runtime_error("the settings store cannot be written");
        return dir;
    }
    QString appPath = orva::ReadRegString(QStringLiteral("AppPath"));
    if (appPath.isEmpty()) {
        appPath = withTrailingSeparator(QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        if (!orva::WriteRegString(QStringLiteral("AppPath"), appPath))
            throw std::runtime_error("the settings store cannot be written");
    }
    return appPath;
}

// Creates the demo database at AppPath + DB/ORVAIS.GDB when it is missing.
void ensureDemoDatabase(const QString &appPath)
{
    const QString file = appPath + orva::DefaultDatabaseFile();
    if (QFileInfo::exists(file))
        return;
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("无法创建文件夹 %1").arg(folder).toStdString());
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    fk::installFontSubstitutions(); // "宋体" renders with an installed CJK face
    QCoreApplication::setOrganizationName(QStringLiteral("VRAX"));
    QCoreApplication::setApplicationName(QStringLiteral("orvais-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("MDI host of the enterprise information module"));
    parser.addHelpOption();
    const QCommandLineOption noConnection(QStringLiteral("no-connection"),
        QStringLiteral("Give the module no connection: it connects by itself."));
    const QCommandLineOption database(QStringLiteral("database"),
        QStringLiteral("Open this database (a file, or host[/port]:path on a server; credentials "
                       "from ISC_USER and ISC_PASSWORD)."), QStringLiteral("name"));
    const QCommandLineOption openEditor(QStringLiteral("open-editor"),
        QStringLiteral("Open the enterprise information editor at start."));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
        QStringLiteral("Use DIR as the application folder (AppPath)."), QStringLiteral("DIR"));
    const QCommandLineOption quitAfterStart(QStringLiteral("quit-after-start"),
        QStringLiteral("Quit once started; print the open document windows."));
    const QCommandLineOption reportMemory(QStringLiteral("report-memory"),
                                          QStringLiteral("Print the peak resident memory at exit (for benchmarks)."));
    const QCommandLineOption quietErrors(QStringLiteral("quiet-errors"),
        QStringLiteral("Write errors to stderr instead of showing boxes, and answer the module's "
                       "boxes unattended."));
    parser.addOptions({noConnection, database, openEditor, dataDir, quitAfterStart, quietErrors, reportMemory});
    parser.process(app);

    Options opt;
    opt.noConnection = parser.isSet(noConnection);
    opt.database = parser.value(database);
    opt.openEditor = parser.isSet(openEditor);
    opt.dataDir = parser.value(dataDir);
    opt.quitAfterStart = parser.isSet(quitAfterStart);
    opt.quietErrors = parser.isSet(quietErrors);

    ErrorReporter report(opt.quietErrors);
    if (opt.quietErrors) {
        fk::setMessageDlgHandler([](const fk::MessageRequest &r) {
            std::fprintf(stderr, "orvais-host: message: %s\n", r.text.toLocal8Bit().constData());
            return unattendedAnswer(r);
        });
        fk::setErrorDisplayHandler([&report](const QString &m, QObject *) { report(m); });
    }

    QString appPath;
    try {
        appPath = prepareAppPath(opt);
        ensureDemoDatabase(appPath);
    } catch (const demodb::Error &e) {
        report(QStringLiteral("无法创建演示数据库：%1").arg(QString::fromStdString(e.what())));
    } catch (const std::exception &e) {
        report(QStringLiteral("无法准备数据文件夹：%1").arg(QString::fromLocal8Bit(e.what())));
    }

    // The host's own connection, handed to the module.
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
        QString name = opt.database;
        try {
            if (name.isEmpty())
                name = orva::GetDatabasePath();
            connection->setDatabaseName(name);
            connection->open();
        } catch (const fbd::Error &e) {
            report(QStringLiteral("无法打开数据库 %1：%2").arg(name, e.message()));
        } catch (const std::exception &e) {
            report(QStringLiteral("无法打开数据库 %1：%2").arg(name, QString::fromLocal8Bit(e.what())));
        }
        if (!connection->connected()) {
            transaction.reset();
            connection.reset();
        }
    }

    int rc = 0;
    {
        host::HostWindow window(connection.get(), [&report](const QString &m) { report(m); });
        window.show();
        if (opt.openEditor)
            window.openCorpInfo();
        if (opt.quitAfterStart) {
            QTimer::singleShot(0, &app, [&] {
                for (const QString &c : window.childCaptions())
                    std::printf("document window: %s\n", c.toUtf8().constData());
                std::fflush(stdout);
                window.close();
                app.quit();
            });
        }
        rc = app.exec();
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
    if (parser.isSet(reportMemory)) {
        // The kernel's high-water mark of this process's resident set.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    std::printf("peak resident memory: %s\n", line.mid(6).trimmed().constData());
        }
        std::fflush(stdout);
    }
    if (opt.quitAfterStart && report.count() > 0)
        return 1;
    return rc;
}
