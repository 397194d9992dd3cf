// A scripted user in a host process of its own, for the tests and the
// measurement of drafts: loads the plug-in as a host does, opens the editor
// on a database and works in it as a user does, reporting each field whose
// entry was taken (left, chosen) on stdout as
//   taken <COLUMN> <value>
// It never saves; the test kills it with SIGKILL and opens the database
// again to see what the draft offers back.
//
//   drafts-client DATABASE session PICTURE_FILE
//       types the name, the office address and the phone, chooses 广东省 /
//       深圳市 / 福田区, takes PICTURE_FILE into slot 1, opens the fund
//       dialog and types an amount; once the drafts on disk hold all of it
//       it prints "written" and waits (inside the modal dialog) to be killed.
//   drafts-client DATABASE typing SEED
//       types the contact fields and the location, one key every 20 to 90
//       ms (random, from SEED), leaving each field when it is done; prints
//       "done" at the end and waits.
//
// Every message box is a failure: its text goes to stderr and the process
// exits 3. Dies with its parent.
#include "ClientEditor.h"
#include "../TypeText.h"

#include "Draft.h"
#include "DraftStore.h"

#include "formkit/DBLookupCombo.h"
#include "formkit/FileDialog.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "native/Process.h"

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Types into a field key by key, waiting `pause` ms between keys with the
// event loop running, then leaves it for `next`.
void typeInto(QWidget *field, const QString &text, QWidget *next, const std::function<int()> &pause)
{
    field->setFocus();
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->selectAll();
    for (QChar c : text) {
        faults::enterText(field, QString(c));
        QTest::qWait(pause());
    }
    next->setFocus();
    QApplication::processEvents();
}

bool choose(QWidget *editor, const char *name, const QString &text)
{
    auto *c = editor->findChild<fk::DBLookupCombo *>(QString::fromLatin1(name));
    const int i = c ? c->findText(text) : -1;
    if (i < 0)
        return false;
    c->choose(i);
    QApplication::processEvents();
    return true;
}

// Waits (events running) until the draft file holds a draft for which
// `ok` is true.
bool waitForDraft(const QString &path, const std::function<bool(const orva::drafts::Draft &)> &ok)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        const orva::drafts::ReadResult r = orva::drafts::readDraft(path);
        if (r.status == orva::drafts::ReadStatus::Ok && ok(r.draft))
            return true;
        QTest::qWait(10);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    native::endWithParent();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: drafts-client DATABASE session PICTURE | typing SEED\n");
        return 64;
    }
    fk::setMessageDlgHandler([](const fk::MessageRequest &r) {
        std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
        std::exit(3);
        return int(fk::mrCancel);
    });
    fk::setErrorDisplayHandler([](const QString &m, QObject *) {
        std::fprintf(stderr, "error: %s\n", m.toUtf8().constData());
        std::exit(4);
    });

    faults::ClientEditor client;
    if (const int failed = client.open(args[1]))
        return failed;
    QWidget *editor = client.editor;
    auto field = [editor](const char *name) { return editor->findChild<QWidget *>(QString::fromLatin1(name)); };
    QWidget *rest = field("DBEdit12"); // where the user goes after each field
    const QString location = orva::drafts::canonicalLocation(args[1]);
    const QString recordDraft = orva::drafts::fileFor(location, QStringLiteral("tbwycorpbasicinfo"), QString());
    say(QStringLiteral("ready"));

    if (args[2] == QLatin1String("typing")) {
        QRandomGenerator rnd(args[3].toUInt());
        auto pause = [&rnd] { return 20 + int(rnd.bounded(71)); };
        const struct
        {
            const char *control, *column;
            QString value;
        } fields[] = {
            {"DBEdit1", "CORPNAME", QStringLiteral("强停草稿物业%1").arg(args[3])},
            {"DBEdit38", "OFFICEADDRESS", QStringLiteral("深圳市福田区福华路%1号").arg(args[3])},
            {"DBEdit43", "TEL", QStringLiteral("0755-8%1").arg(args[3].rightJustified(7, QLatin1Char('0')))},
            {"DBEdit42", "FAX", QStringLiteral("0755-6%1").arg(args[3].rightJustified(7, QLatin1Char('0')))},
            {"DBEdit45", "EMAIL", QStringLiteral("draft%1@example.com").arg(args[3])},
            {"DBEdit46", "WEBSITE", QStringLiteral("www.draft%1.example.com").arg(args[3])},
            {"DBEdit41", "POSTCODE", QStringLiteral("518%1").arg(args[3].right(3).rightJustified(3, QLatin1Char('0')))},
            {"DBEdit10", "BUSINESSLICENSENUM", QStringLiteral("4403%1").arg(args[3].rightJustified(8, QLatin1Char('0')))},
        };
        for (const auto &f : fields) {
            typeInto(field(f.control), f.value, rest, pause);
            say(QStringLiteral("taken %1 %2").arg(QString::fromLatin1(f.column), f.value));
            if (QString::fromLatin1(f.column) == QLatin1String("TEL")) {
                // The location, chosen as a user does between fields.
                const std::pair<const char *, QString> steps[] = {
                    {"RxDBLookupCombo1", QStringLiteral("广东省")},
                    {"RxDBLookupCombo2", QStringLiteral("深圳市")},
                    {"RxDBLookupCombo4", QStringLiteral("福田区")},
                };
                const char *columns[] = {"PROVINCENUM", "CITYNUM", "REGIONNUM"};
                const char *codes[] = {"440000", "440300", "440304"};
                for (int i = 0; i < 3; ++i) {
                    QTest::qWait(pause() * 3);
                    if (!choose(editor, steps[i].first, steps[i].second))
                        return 5;
                    say(QStringLiteral("taken %1 %2").arg(QString::fromLatin1(columns[i]), QString::fromLatin1(codes[i])));
                }
            }
        }
        say(QStringLiteral("done"));
        return app.exec();
    }

    // The whole session: fields, location, picture, fund amount.
    const QString picture = args[3];
    typeInto(field("DBEdit1"), QStringLiteral("强停之前的名称"), rest, [] { return 1; });
    typeInto(field("DBEdit38"), QStringLiteral("深圳市福田区福华路1号"), rest, [] { return 1; });
    typeInto(field("DBEdit43"), QStringLiteral("0755-88886666"), rest, [] { return 1; });
    if (!choose(editor, "RxDBLookupCombo1", QStringLiteral("广东省")) ||
        !choose(editor, "RxDBLookupCombo2", QStringLiteral("深圳市")) ||
        !choose(editor, "RxDBLookupCombo4", QStringLiteral("福田区")))
        return 5;
    fk::setOpenFileHandler([picture](const fk::OpenFileRequest &) { return std::optional<QString>(picture); });
    editor->findChild<QAbstractButton *>(QStringLiteral("SpeedButton1"))->click();
    QApplication::processEvents();
    if (!waitForDraft(recordDraft, [](const orva::drafts::Draft &d) {
            return d.pictures.contains(1) && d.entered.value(QStringLiteral("REGIONNUM")).toString() == QLatin1String("440304")
                   && d.entered.value(QStringLiteral("TEL")).toString() == QLatin1String("0755-88886666");
        })) {
        std::fprintf(stderr, "the record's draft was not written\n");
        return 6;
    }
    editor->findChild<QTabWidget *>(QStringLiteral("PC_CorpInfo"))->setCurrentIndex(1);
    QApplication::processEvents();
    const QString fundDraft = orva::drafts::fileFor(location, QStringLiteral("TBConsignFundInfo"), QStringLiteral("new"));
    QTimer::singleShot(0, [&] {
        QDialog *dlg = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmConsignFund") && w->isVisible())
                dlg = qobject_cast<QDialog *>(w);
        if (!dlg) {
            std::fprintf(stderr, "no fund dialog\n");
            std::exit(7);
        }
        typeInto(dlg->findChild<QWidget *>(QStringLiteral("DBEdtConsignFund")), QStringLiteral("88.5"),
                 dlg->findChild<QWidget *>(QStringLiteral("DBEdtConsignFundPayOut")), [] { return 1; });
        if (!waitForDraft(fundDraft, [](const orva::drafts::Draft &d) {
                return d.entered.contains(QStringLiteral("CONSIGNFUND"));
            })) {
            std::fprintf(stderr, "the fund draft was not written\n");
            std::exit(6);
        }
        say(QStringLiteral("written"));
    });
    editor->findChild<QPushButton *>(QStringLiteral("btnConsignFundInsert"))->click();
    return 0;
}
