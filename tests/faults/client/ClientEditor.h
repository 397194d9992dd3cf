#pragma once
// A host process's editor for the fault suite's helper programs: the
// plug-in loaded as a host loads it, its own connection to a database (a
// file or a server name) with the host's transaction settings, and the
// editor shown through ShowForm, with the controls a save loop uses.
#include "PluginHost.h"

#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QToolButton>

#include <cstdio>

namespace faults {

struct ClientEditor
{
    fbd::Connection conn;
    fbd::Transaction hostTransaction;
    // Declared in the order of need: the host outlives its main window,
    // whose editor calls it while it is destroyed.
    testsupport::TestHost host;
    testsupport::MdiMainWindow mainWindow;
    QWidget *editor = nullptr;
    QLineEdit *name = nullptr;
    QToolButton *save = nullptr;
    fbd::Query *record = nullptr;

    // 0 when the editor is shown; otherwise the exit code (2), after a
    // line on stderr.
    int open(const QString &database)
    {
        testsupport::Module &module = testsupport::Module::get();
        if (!module.handle) {
            std::fprintf(stderr, "cannot load the module: %s\n", module.error.toUtf8().constData());
            return 2;
        }
        conn.setDatabaseName(database);
        try {
            conn.open();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot open %s: %s\n", database.toUtf8().constData(), e.what());
            return 2;
        }
        hostTransaction.setDefaultDatabase(&conn);
        hostTransaction.setParams({"read_committed", "rec_version", "nowait"});
        conn.setDefaultTransaction(&hostTransaction);
        host.mainForm = &mainWindow;
        host.database = &conn;
        orva::IORVACorpInfo *obj = testsupport::createCorpInfo();
        if (!obj || obj->ShowForm(&host) != orva::S_OK) {
            std::fprintf(stderr, "ShowForm failed\n");
            return 2;
        }
        obj->Release();
        const QList<QMdiSubWindow *> subs = mainWindow.area->subWindowList();
        if (subs.size() != 1) {
            std::fprintf(stderr, "no editor window\n");
            return 2;
        }
        editor = subs.first()->widget();
        name = editor->findChild<QLineEdit *>(QStringLiteral("DBEdit1"));
        save = editor->findChild<QToolButton *>(QStringLiteral("btnSave"));
        record = editor->findChild<fbd::Query *>(QStringLiteral("IBQ_CorpInfo"));
        if (!name || !save || !record) {
            std::fprintf(stderr, "the editor lacks its name edit, save button or record\n");
            return 2;
        }
        mainWindow.activateWindow();
        QApplication::setActiveWindow(&mainWindow);
        QApplication::processEvents();
        return 0;
    }

    // A finished run closes cleanly.
    void close()
    {
        delete editor->parentWidget();
        if (hostTransaction.inTransaction())
            hostTransaction.commit();
        conn.close();
    }
};

} // namespace faults
