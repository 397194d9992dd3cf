// A second host process for the fault tests: loads the plug-in as a host
// does, opens the editor on a database of its own connection and saves the
// enterprise record in a loop, the name set to a counter value each time.
// Each save is announced on stdout as
//   saving <name>
// right before the click, and reported as
//   committed <name>
// once it went through, so that a test that kills this process knows which
// values reached the database and which save was under way. Runs until killed, or until the count
// given is reached. Dies with its parent.
//
//   faults-client DATABASE PREFIX FIRST [COUNT [DIE_AT]]
//
// With DIE_AT (a statement's beginning) the process kills itself with
// SIGKILL when the data layer is about to run that statement in the save
// that follows the first committed one: a death at a known point inside
// the save's unit of work. COUNT -1 means no limit; COUNT "edit" types the
// name PREFIX FIRST without saving and waits, printing
//   editing <name>
//
// SIGTERM, SIGINT and SIGHUP end it as they end the host program: the loop
// stops before its next save (a save under way finishes), the editor is
// destroyed without asking (its transaction rolls back), the connection is
// detached, and it prints "terminated" and exits 0.
#include "ClientEditor.h"
#include "../TypeText.h"

#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Trace.h"
#include "fbdata/Transaction.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"
#include "formkit/Termination.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolButton>

#include <cstdio>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    fk::blockTerminationSignals(); // before any thread exists
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: faults-client DATABASE PREFIX FIRST [COUNT]\n");
        return 64;
    }
    const QString database = args[1];
    const QString prefix = args[2];
    const qint64 first = args[3].toLongLong();
    const bool editOnly = args.size() > 4 && args[4] == QLatin1String("edit");
    const qint64 count = args.size() > 4 && !editOnly ? args[4].toLongLong() : -1;
    const QString dieAt = args.size() > 5 ? args[5] : QString();
    qint64 committed = 0;
    if (!dieAt.isEmpty())
        fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
            if (committed >= 1 && e.kind != fbd::TraceEvent::Closed && e.sql.startsWith(dieAt, Qt::CaseInsensitive))
                ::kill(::getpid(), SIGKILL);
        });

    // Nobody answers boxes here: every one is a failure of the loop, but
    // for the offer of the draft a killed run left, which is taken back
    // ("恢复") and reported as
    //   restored
    fk::setMessageDlgHandler([](const fk::MessageRequest &r) {
        if (r.captionOfButton(fk::mbYes) == QStringLiteral("恢复")) {
            std::printf("restored\n");
            std::fflush(stdout);
            return int(fk::mrYes);
        }
        std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
        std::exit(3);
        return int(fk::mrCancel);
    });
    fk::setErrorDisplayHandler([](const QString &m, QObject *) {
        std::fprintf(stderr, "error: %s\n", m.toUtf8().constData());
        std::exit(4);
    });

    fk::TerminationWatcher termination;
    QObject::connect(&termination, &fk::TerminationWatcher::terminationRequested, &app,
                     [&app](int) { app.exit(0); });

    faults::ClientEditor client;
    if (const int failed = client.open(database))
        return failed;
    QLineEdit *name = client.name;
    QToolButton *save = client.save;
    fbd::Query *record = client.record;
    std::printf("ready\n");
    std::fflush(stdout);

    // The editor goes first, without its close question; then the
    // connection, with nothing of the window left on it.
    auto finish = [&] {
        client.close();
        fbd::shutdownClient();
    };
    // Types the name as a user does; false (after a line on stderr) when
    // typing did not start editing.
    auto typeName = [&](const QString &value) {
        name->setFocus();
        name->selectAll();
        faults::enterText(name, value);
        if (record->isEditing())
            return true;
        std::fprintf(stderr, "typing did not start editing\n");
        return false;
    };
    if (editOnly) {
        const QString value = prefix + QString::number(first);
        if (!typeName(value))
            return 5;
        std::printf("editing %s\n", value.toUtf8().constData());
        std::fflush(stdout);
        if (!termination.received())
            app.exec();
        std::printf("terminated\n");
        std::fflush(stdout);
        finish();
        return 0;
    }

    for (qint64 n = first; count < 0 || n < first + count; ++n) {
        if (termination.received())
            break;
        const QString value = prefix + QString::number(n);
        if (!typeName(value))
            return 5;
        std::printf("saving %s\n", value.toUtf8().constData());
        std::fflush(stdout);
        save->click();
        QApplication::processEvents();
        if (record->isEditing()) {
            std::fprintf(stderr, "save of %s did not go through\n", value.toUtf8().constData());
            return 6;
        }
        std::printf("committed %s\n", value.toUtf8().constData());
        std::fflush(stdout);
        ++committed;
    }
    if (termination.received()) {
        std::printf("terminated\n");
        std::fflush(stdout);
    }
    // A finished or ended run closes cleanly.
    finish();
    return 0;
}
