// One host of the concurrent-save run: loads the plug-in as a host does,
// opens the editor on a database (normally the same server database as the
// other host's) and saves the enterprise record COUNT times, the name set
// to PREFIX and a counter each time. Every save ends one of three ways:
//   stored  the save went through (the record is browsing again);
//   told    the save failed and the user was shown why (one box);
//   silent  the save failed and nothing was shown: the fault this run
//           is for.
// Questions (the overwrite question) are answered Yes, notices OK. Prints
// one line per save and a closing line "stored N told N silent N".
//
//   concurrent-saves [--create] DATABASE PREFIX COUNT
//
// --create makes DATABASE first as a demo database (a local file).
#include "PluginHost.h"
#include "../TypeText.h"

#include "demodb/DemoDb.h"
#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QToolButton>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (!args.isEmpty() && args.first() == QLatin1String("--create")) {
        args.removeFirst();
        if (args.isEmpty())
            return 64;
        try {
            demodb::createDatabase(args.first().toStdString(), demodb::Seed::Demo);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot create %s: %s\n", args.first().toUtf8().constData(), e.what());
            return 2;
        }
        if (args.size() == 1)
            return 0;
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: concurrent-saves [--create] DATABASE PREFIX COUNT\n");
        return 64;
    }
    const QString database = args[0];
    const QString prefix = args[1];
    const int count = args[2].toInt();

    QStringList boxes;
    fk::setMessageDlgHandler([&boxes](const fk::MessageRequest &r) {
        boxes << r.text;
        return r.type == fk::mtConfirmation ? int(fk::mrYes) : int(fk::mrOk);
    });
    QStringList errors;
    fk::setErrorDisplayHandler([&errors](const QString &m, QObject *) { errors << m; });

    testsupport::Module &module = testsupport::Module::get();
    if (!module.handle) {
        std::fprintf(stderr, "cannot load the module: %s\n", module.error.toUtf8().constData());
        return 2;
    }
    fbd::Connection conn;
    conn.setDatabaseName(database);
    fbd::Transaction hostTransaction;
    try {
        conn.open();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot open %s: %s\n", database.toUtf8().constData(), e.what());
        return 2;
    }
    hostTransaction.setDefaultDatabase(&conn);
    hostTransaction.setParams({"read_committed", "rec_version", "nowait"});
    conn.setDefaultTransaction(&hostTransaction);

    testsupport::MdiMainWindow mainWindow;
    testsupport::TestHost host;
    host.mainForm = &mainWindow;
    host.database = &conn;
    orva::IORVACorpInfo *obj = testsupport::createCorpInfo();
    if (!obj || obj->ShowForm(&host) != orva::S_OK) {
        std::fprintf(stderr, "ShowForm failed\n");
        return 2;
    }
    obj->Release();
    const QList<QMdiSubWindow *> subs = mainWindow.area->subWindowList();
    if (subs.size() != 1)
        return 2;
    QWidget *editor = subs.first()->widget();
    auto *name = editor->findChild<QLineEdit *>(QStringLiteral("DBEdit1"));
    auto *save = editor->findChild<QToolButton *>(QStringLiteral("btnSave"));
    auto *record = editor->findChild<fbd::Query *>(QStringLiteral("IBQ_CorpInfo"));
    if (!name || !save || !record)
        return 2;
    mainWindow.activateWindow();
    QApplication::setActiveWindow(&mainWindow);
    QApplication::processEvents();

    int stored = 0, told = 0, silent = 0;
    for (int n = 0; n < count; ++n) {
        const QString value = prefix + QString::number(n);
        name->setFocus();
        name->selectAll();
        faults::enterText(name, value);
        boxes.clear();
        errors.clear();
        save->click();
        QApplication::processEvents();
        const char *outcome;
        if (!record->isEditing() && errors.isEmpty()) {
            ++stored;
            outcome = "stored";
        } else if (record->isEditing() && !boxes.isEmpty() && errors.isEmpty()) {
            ++told;
            outcome = "told";
        } else {
            ++silent;
            outcome = "silent";
        }
        std::printf("%s %s%s%s\n", outcome, value.toUtf8().constData(), boxes.isEmpty() ? "" : " | ",
                    boxes.isEmpty() ? "" : boxes.last().section(QLatin1Char('\n'), 0, 0).toUtf8().constData());
        std::fflush(stdout);
    }
    std::printf("stored %d told %d silent %d\n", stored, told, silent);
    delete editor->parentWidget();
    if (hostTransaction.inTransaction())
        hostTransaction.commit();
    conn.close();
    return silent == 0 ? 0 : 1;
}
