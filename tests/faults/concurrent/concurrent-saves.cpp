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
#include "../client/ClientEditor.h"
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

    faults::ClientEditor client;
    if (const int failed = client.open(database))
        return failed;
    int stored = 0, told = 0, silent = 0;
    for (int n = 0; n < count; ++n) {
        const QString value = prefix + QString::number(n);
        client.name->setFocus();
        client.name->selectAll();
        faults::enterText(client.name, value);
        boxes.clear();
        errors.clear();
        client.save->click();
        QApplication::processEvents();
        const char *outcome;
        if (!client.record->isEditing() && errors.isEmpty()) {
            ++stored;
            outcome = "stored";
        } else if (client.record->isEditing() && !boxes.isEmpty() && errors.isEmpty()) {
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
    client.close();
    return silent == 0 ? 0 : 1;
}
