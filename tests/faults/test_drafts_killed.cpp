// A host killed with SIGKILL while the user works, and opened again: the
// entries come back through the draft. A second host process
// (drafts-client) types into several fields, chooses a location, takes a
// picture and types a fund amount, and is killed once its drafts are on
// disk; the next open asks once for the record and once for the fund
// record, "恢复" puts everything back (merged with what another user
// stored in between), and the save and the fund dialog's confirmation
// store it. The measurement with kills at random moments is
// DraftKillLoop below (scripts/draft-kill-loop.sh).
#include "FaultSuite.h"

#include "Draft.h"
#include "DraftStore.h"

#include "formkit/DBLookupCombo.h"
#include "formkit/ImageView.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>

namespace {

struct ClientRun
{
    QStringList taken; // "COLUMN value", in order
    QStringList lines;
    QString stderrText;
    bool killed = false;
};

// Starts the scripted user and kills it with SIGKILL once `until` returns
// true for the lines so far (or after `killAfterMs` of its typing).
ClientRun runAndKill(const QStringList &args, const std::function<bool(const QStringList &)> &until, int killAfterMs = -1)
{
    ClientRun run;
    QProcess p;
    p.setProgram(QStringLiteral(ORVA_DRAFTS_CLIENT));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << "drafts-client did not start";
        return run;
    }
    QByteArray pending;
    auto take = [&] {
        pending += p.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            QByteArray raw = pending.left(nl);
            if (raw.endsWith('\r')) // lines end as the system ends them (CR LF on Windows)
                raw.chop(1);
            const QString line = QString::fromUtf8(raw);
            pending.remove(0, nl + 1);
            run.lines << line;
            if (line.startsWith(QStringLiteral("taken ")))
                run.taken << line.mid(6);
        }
    };
    QElapsedTimer sinceReady;
    while (p.state() == QProcess::Running) {
        p.waitForReadyRead(killAfterMs >= 0 ? 5 : 60000);
        take();
        if (killAfterMs >= 0 && !sinceReady.isValid() && run.lines.contains(QStringLiteral("ready")))
            sinceReady.start();
        if (until && until(run.lines))
            break;
        if (killAfterMs >= 0 && sinceReady.isValid() && sinceReady.elapsed() >= killAfterMs)
            break;
    }
    if (p.state() == QProcess::Running) {
        p.kill(); // SIGKILL: no handler, no clean-up of any kind
        run.killed = true;
    }
    p.waitForFinished(30000);
    take();
    run.stderrText = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QDialog *shownFundDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmConsignFund") && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

class KilledWhileTyping : public faults::FaultFixture
{
};

} // namespace

TEST_F(KilledWhileTyping, EntriesComeBackAfterSigkill)
{
    struct Case
    {
        const char *what;
        QStringList otherUser; // committed between the kill and the next open
        int sameFieldAnswer;   // for the name both changed (0: not asked)
        QString name, tel;     // stored after the save
    };
    const Case cases[] = {
        {"nothing in between", {}, 0, QStringLiteral("强停之前的名称"), QStringLiteral("0755-88886666")},
        {"another user changed another field",
         {QStringLiteral("update tbwycorpbasicinfo set FAX = '020-11112222'")}, 0, QStringLiteral("强停之前的名称"),
         QStringLiteral("0755-88886666")},
        {"another user changed the same field, the draft kept",
         {QStringLiteral("update tbwycorpbasicinfo set CORPNAME = '他人的名称'")}, fk::mrYes,
         QStringLiteral("强停之前的名称"), QStringLiteral("0755-88886666")},
        {"another user changed the same field, theirs kept",
         {QStringLiteral("update tbwycorpbasicinfo set CORPNAME = '他人的名称'")}, fk::mrNo, QStringLiteral("他人的名称"),
         QStringLiteral("0755-88886666")},
    };
    testsupport::TempDir pictures;
    QImage img(160, 120, QImage::Format_RGB32);
    img.fill(QColor(200, 90, 40));
    const QString pictureFile = pictures.file(QStringLiteral("licence.png"));
    ASSERT_TRUE(img.save(pictureFile));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        faults::FaultScope fault;
        destroyEditor();
        main.reset();
        if (conn) {
            conn->close();
            conn.reset();
        }
        QDir(home.draftsPath()).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
        const QString file = db->path();
        const QString faxBefore = testsupport::committedRows(file, QStringLiteral("select FAX from tbwycorpbasicinfo")).value(0);
        const QStringList fundsBefore = testsupport::committedRows(file, QStringLiteral("select YEARNUM from TBConsignFundInfo"));

        const ClientRun run = runAndKill({file, QStringLiteral("session"), pictureFile},
                                   [](const QStringList &lines) { return lines.contains(QStringLiteral("written")); });
        ASSERT_TRUE(run.killed) << "the scripted user ended by itself:\n" << run.stderrText.toStdString();
        ASSERT_TRUE(run.lines.contains(QStringLiteral("written"))) << run.stderrText.toStdString();
        // Nothing of it reached the database.
        faults::expectKept(testsupport::committedRows(file, QStringLiteral("select CORPNAME from tbwycorpbasicinfo")),
                           QStringList{QStringLiteral("广州市穗华物业管理有限公司")}, "the kill wrote the entries");
        if (!c.otherUser.isEmpty())
            db->exec(c.otherUser);

        std::vector<fk::MessageRequest> asked;
        auto previous = fk::setMessageDlgHandler([&](const fk::MessageRequest &r) {
            asked.push_back(r);
            if (r.captionOfButton(fk::mbYes) == QStringLiteral("恢复"))
                return int(fk::mrYes);
            return c.sameFieldAnswer ? c.sameFieldAnswer : int(fk::mrOk);
        });
        QString fundShown;
        bool fundDone = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QDialog *dlg = shownFundDialog();
            if (!dlg || fundDone)
                return;
            fundDone = true;
            fundShown = dlg->findChild<QLineEdit *>(QStringLiteral("DBEdtConsignFund"))->text();
            dlg->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        });
        poll.start();
        ASSERT_NO_FATAL_FAILURE(launchOnFile());
        QElapsedTimer t;
        t.start();
        while (!fundDone && t.elapsed() < 20000)
            QTest::qWait(20);
        poll.stop();
        fk::setMessageDlgHandler(std::move(previous));
        activate();

        // One question for the record (and one about the name both
        // changed), one for the fund record.
        ASSERT_EQ(asked.size(), c.sameFieldAnswer ? 3u : 2u);
        const QString offer = asked.front().text;
        // The province was 广东省 already: choosing it again is no entry.
        for (const char *label : {"企业名称", "所在城市", "所在地区", "办公地址", "联系电话", "图片一"})
            EXPECT_TRUE(offer.contains(QString::fromUtf8(label))) << label << " not named in\n" << offer.toStdString();
        EXPECT_TRUE(offer.contains(QStringLiteral("草稿中有以下内容：企业名称、所在城市、所在地区、"))) << offer.toStdString();
        EXPECT_TRUE(asked.back().text.contains(QStringLiteral("代管资金总额（万元）"))) << asked.back().text.toStdString();
        EXPECT_TRUE(fundDone);
        EXPECT_EQ(fundShown, QStringLiteral("88.50"));

        // The entries are back in editing, nothing written yet.
        ASSERT_TRUE(recordEditing());
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("DBEdit1"))->text(), c.name);
        EXPECT_EQ(find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo4"))->text(), QStringLiteral("福田区"));
        EXPECT_FALSE(find<fk::ImageView>(QStringLiteral("PMultiImage1"))->image().isNull());

        clickSave();
        EXPECT_FALSE(recordEditing());
        const QStringList row = testsupport::committedRows(file, QStringLiteral(
            "select CORPNAME, OFFICEADDRESS, TEL, FAX, PROVINCENUM, CITYNUM, REGIONNUM from tbwycorpbasicinfo"));
        const QString fax = c.otherUser.join(QString()).contains(QStringLiteral("FAX")) ? QStringLiteral("020-11112222") : faxBefore;
        faults::expectKept(row, QStringList{QStringList{c.name, QStringLiteral("深圳市福田区福华路1号"), c.tel, fax,
                                                        QStringLiteral("440000"), QStringLiteral("440300"),
                                                        QStringLiteral("440304")}
                                                .join(QLatin1Char('|'))},
                           "the save did not store the entries offered back");
        EXPECT_TRUE(storedPicture(1).has_value());
        QStringList funds = fundsBefore;
        funds << QString::number(QDate::currentDate().year());
        funds.sort();
        QStringList fundsNow = testsupport::committedRows(file, QStringLiteral("select YEARNUM from TBConsignFundInfo"));
        fundsNow.sort();
        faults::expectKept(fundsNow, funds, "the fund amount offered back was not stored");
        faults::expectKept(testsupport::committedRows(file, QStringLiteral("select CONSIGNFUND from TBConsignFundInfo where YEARNUM = ")
                                                             + QString::number(QDate::currentDate().year())),
                           QStringList{QStringLiteral("88.50")}, "the fund amount");
        EXPECT_TRUE(QDir(home.draftsPath()).entryList({QStringLiteral("*.draft")}, QDir::Files).isEmpty());
    }
}

// The measurement: kills at random moments while the scripted user types,
// then the editor opened again. A reopening counts as whole when the draft
// offered back every entry taken before the kill's last taken field (that
// field's own draft may still have been on its way to the disk), and as
// lost when any of those entries was missing. Run by hand:
// scripts/draft-kill-loop.sh [KILLS].
TEST_F(KilledWhileTyping, DISABLED_KillLoop)
{
    const int kills = qEnvironmentVariableIntValue("ORVA_DRAFT_KILLS") > 0 ? qEnvironmentVariableIntValue("ORVA_DRAFT_KILLS") : 100;
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    const QString file = db->path();
    QRandomGenerator rnd(20261225);
    int whole = 0, lost = 0, lastToo = 0, nothingTaken = 0;
    for (int k = 1; k <= kills; ++k) {
        QDir(home.draftsPath()).removeRecursively();
        const int killAt = 300 + int(rnd.bounded(6000));
        const ClientRun run = runAndKill({file, QStringLiteral("typing"), QString::number(k)}, {}, killAt);
        if (!run.killed) {
            ADD_FAILURE() << "round " << k << ": the client ended by itself: " << run.stderrText.toStdString();
            continue;
        }
        std::map<QString, QString> expected; // before the last taken field
        for (int i = 0; i + 1 < run.taken.size(); ++i)
            expected[run.taken[i].section(QLatin1Char(' '), 0, 0)] = run.taken[i].section(QLatin1Char(' '), 1);
        std::map<QString, QString> offered;
        int questions = 0;
        auto previous = fk::setMessageDlgHandler([&](const fk::MessageRequest &r) {
            ++questions;
            return r.captionOfButton(fk::mbYes) == QStringLiteral("恢复") ? int(fk::mrYes) : int(fk::mrOk);
        });
        launchOnFile();
        fk::setMessageDlgHandler(std::move(previous));
        if (record()->isEditing())
            for (const auto &f : record()->fields())
                offered[f->name().toUpper()] = f->asString();
        bool ok = true;
        for (const auto &[column, value] : expected)
            ok = ok && offered.count(column) && offered[column] == value;
        if (run.taken.isEmpty())
            ++nothingTaken;
        else if (ok)
            ++whole;
        else
            ++lost;
        if (!run.taken.isEmpty()) {
            const QString last = run.taken.last();
            const QString column = last.section(QLatin1Char(' '), 0, 0);
            if (offered.count(column) && offered[column] == last.section(QLatin1Char(' '), 1))
                ++lastToo;
        }
        if (!ok)
            std::printf("round %d (kill at %d ms): an entry before the last taken field was not offered back\n", k, killAt);
        // Throw the draft away and start the next round from the stored row.
        destroyEditor();
        main.reset();
        conn->close();
        conn.reset();
    }
    std::printf("draft kill loop: %d kills; %d reopenings offered back every entry before the last taken field, "
                "%d lost one or more; %d offered the last taken field too; %d killed before any field was taken\n",
                kills, whole, lost, lastToo, nothingTaken);
    std::fflush(stdout);
    EXPECT_EQ(lost, 0);
}
