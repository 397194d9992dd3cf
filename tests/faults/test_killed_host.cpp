// A host killed hard while it saves. A second host process (faults-client)
// opens the editor on a database file with the embedded engine and saves
// the enterprise record in a loop, each time with the name set to the next
// counter value, reporting every value that was committed; it is killed
// with SIGKILL in the middle of the loop. Afterwards Firebird's own
// validation finds nothing wrong with the file, and the file holds exactly
// one whole committed version of the record: one row, its name one of the
// reported values or the one whose save was under way, every other column
// as before. The settings store the host shares stays readable, and the
// next host saves as usual.
#include "FaultSuite.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <set>

using faults::expectKept;
using faults::expectKeptTrue;

namespace {

const QString kPrefix = QStringLiteral("强停测试");

// One run of the client: the values it reported as committed before it was
// killed, after `commits` of them, just after it announced the next save.
struct ClientRun
{
    QStringList committed;
    QString underWay; // the save announced last
    QString stderrText;
    bool killed = false;
};

ClientRun runClientAndKill(const QString &database, qint64 first, int commits, const QString &dieAt)
{
    ClientRun run;
    QProcess p;
    p.setProgram(QStringLiteral(ORVA_FAULTS_CLIENT));
    QStringList args{database, kPrefix, QString::number(first)};
    if (!dieAt.isEmpty())
        args << QStringLiteral("-1") << dieAt;
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << "faults-client did not start";
        return run;
    }
    QByteArray pending;
    auto takeLines = [&] {
        pending += p.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            QByteArray raw = pending.left(nl);
            if (raw.endsWith('\r')) // lines end as the system ends them (CR LF on Windows)
                raw.chop(1);
            const QString line = QString::fromUtf8(raw);
            pending.remove(0, nl + 1);
            if (line.startsWith(QStringLiteral("committed ")))
                run.committed << line.mid(10);
            else if (line.startsWith(QStringLiteral("saving ")))
                run.underWay = line.mid(7);
        }
    };
    auto saveUnderWay = [&] {
        return run.committed.size() >= commits && !run.underWay.isEmpty() && !run.committed.contains(run.underWay);
    };
    // Waits for output, not for time: the bound only keeps a broken client
    // from hanging the test.
    while ((!dieAt.isEmpty() || !saveUnderWay()) && p.state() == QProcess::Running) {
        p.waitForReadyRead(60000);
        takeLines();
    }
    if (p.state() == QProcess::Running && dieAt.isEmpty()) {
        p.kill(); // SIGKILL: no handler, no clean-up of any kind
        run.killed = true;
    }
    p.waitForFinished(30000);
    if (!dieAt.isEmpty())
        run.killed = p.exitStatus() == QProcess::CrashExit;
    takeLines(); // what it wrote before it died
    run.stderrText = QString::fromUtf8(p.readAllStandardError());
    return run;
}

class KilledHost : public faults::FaultFixture
{
protected:
    // The enterprise name in the settings store (its name matches without
    // regard to case); "" when there is none.
    QString storedCorpName() const
    {
        EXPECT_TRUE(orva::StoreText::parse(home.bytes()).has_value()) << "the settings store is damaged";
        return home.stored(QStringLiteral("CorpName")).toString();
    }
};

} // namespace

TEST_F(KilledHost, SaveLoopKilledLeavesOneWholeCommittedRecord)
{
    if (!testsupport::gfixAvailable())
        GTEST_SKIP() << "gfix (firebird3.0-utils) is not installed";
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    const QString file = db->path();
    const QStringList skip = {QStringLiteral("CORPNAME")};
    const std::vector<QStringList> before = faults::storedTable(file, QStringLiteral("tbwycorpbasicinfo"), skip);
    const std::vector<QStringList> picturesBefore = faults::storedTable(file, QStringLiteral("tbwypicture"));
    const std::vector<QStringList> fundsBefore = faults::storedTable(file, QStringLiteral("TBConsignFundInfo"));
    ASSERT_EQ(before.size(), 1u);
    const QString seededName = testsupport::committedRows(file, QStringLiteral("select CORPNAME from tbwycorpbasicinfo")).value(0);

    struct Round
    {
        int commits;     // killed from outside once this many were reported
        QString dieAt;   // or dies itself at this statement of its second save
    };
    const Round rounds[] = {
        {3, QString()},
        {1, QStringLiteral("update tbwycorpbasicinfo")}, // at the record's own write
        {1, QString()},
        {1, QStringLiteral("commit retaining")}, // after the record's write, before its commit
        {12, QString()},
    };
    qint64 next = 1;
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.dieAt.isEmpty() ? QStringLiteral("killed after %1 saves").arg(round.commits).toStdString()
                                           : QStringLiteral("died at ").append(round.dieAt).toStdString());
        faults::FaultScope fault;
        const ClientRun run = runClientAndKill(file, next, round.commits, round.dieAt);
        ASSERT_TRUE(run.killed) << "the client ended by itself:\n" << run.stderrText.toStdString();
        ASSERT_GE(run.committed.size(), round.commits) << run.stderrText.toStdString();
        ASSERT_FALSE(run.underWay.isEmpty());

        faults::expectValidates(file);

        // One row; its name reported as committed, or the one under way.
        const QStringList names = testsupport::committedRows(file, QStringLiteral("select CORPNAME from tbwycorpbasicinfo"));
        const QString underWay = run.underWay;
        expectKept(names.size(), qsizetype(1), "not exactly one enterprise record");
        const QString name = names.value(0);
        // A death inside the unit of work leaves the save before it.
        const bool diedInside = !round.dieAt.isEmpty();
        expectKeptTrue(name == run.committed.last() || (!diedInside && name == underWay),
                       qPrintable(QStringLiteral("stored name %1; last reported %2, under way %3")
                                      .arg(name, run.committed.last(), underWay)));
        expectKept(faults::storedTable(file, QStringLiteral("tbwycorpbasicinfo"), skip), before,
                   "other columns of the record changed");
        expectKept(faults::storedTable(file, QStringLiteral("tbwypicture")), picturesBefore,
                   "the picture rows changed");
        expectKept(faults::storedTable(file, QStringLiteral("TBConsignFundInfo")), fundsBefore,
                   "the fund rows changed");

        // The identity the host reads: still a well-formed store holding
        // one of the saved names, or the seeded one when no identity was
        // copied yet.
        std::set<QString> allowed(run.committed.begin(), run.committed.end());
        allowed.insert(underWay);
        allowed.insert(seededName);
        for (qint64 k = 1; k < next; ++k)
            allowed.insert(kPrefix + QString::number(k));
        const QString copied = storedCorpName();
        expectKeptTrue(copied.isEmpty() || allowed.count(copied) == 1,
                       qPrintable(QStringLiteral("the store holds the name %1").arg(copied)));

        next += run.committed.size() + 1;
        ASSERT_EQ(underWay, kPrefix + QString::number(next - 1));
    }

    // The next host works on the file as usual. The killed run's entries
    // are offered back first, and never half: the name under way at most.
    {
        faults::AnyMessages offer;
        ASSERT_NO_FATAL_FAILURE(launchOnFile());
        ASSERT_LE(offer.requests().size(), 1u) << offer.texts().join(QStringLiteral("\n")).toStdString();
        if (!offer.requests().empty()) {
            EXPECT_TRUE(offer.texts().front().contains(QStringLiteral("草稿中有以下内容：企业名称。")))
                << offer.texts().front().toStdString();
            EXPECT_TRUE(recordEditing());
        }
    }
    activate();
    {
        faults::AnyMessages boxes;
        ASSERT_NO_FATAL_FAILURE(typeName(QStringLiteral("强停之后")));
        clickSave();
        EXPECT_EQ(boxes.texts(), QStringList());
        EXPECT_FALSE(recordEditing());
    }
    expectKept(stored(QStringLiteral("select CORPNAME from tbwycorpbasicinfo")), QStringList{QStringLiteral("强停之后")},
               "a save after the kills did not reach the database");
    // The store took the identity of that save: no lock was left behind.
    expectKept(storedCorpName(), QStringLiteral("强停之后"), "the settings store no longer takes the identity");
}
