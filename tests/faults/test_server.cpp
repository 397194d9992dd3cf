// The shared multi-user form: the editor on a database of a private server.
// The server is stopped hard under the open window at several moments of a
// save, and a second client works on the same rows at the same time. After
// each fault the user's entries are still in the window, the host runs on,
// and once the server is back the next save stores them.
#include "FaultSuite.h"
#include "PrivateServer.h"
#include "ServerFixture.h"

#include "fbdata/Trace.h"
#include "formkit/DBEdit.h"
#include "formkit/SpinEdit.h"

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>

using faults::AnyMessages;
using faults::expectKept;
using faults::FaultFixture;
using faults::ServerFixture;
using testsupport::PrivateServer;

namespace {

const QString kName = QStringLiteral("select CORPNAME from tbwycorpbasicinfo");
const QString kCorpTable = QStringLiteral("tbwycorpbasicinfo");
const QString kConnectionLost = QStringLiteral("与数据库的连接已断开，本次保存没有完成。");
const QString kConflict = QStringLiteral("另一用户正在保存同一条数据，本次保存没有完成。");

// The fund dialog shown modally now; null (a failure of the test, any other
// modal window closed) when it is not.
QDialog *shownFundDialog()
{
    QDialog *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dlg || dlg->objectName() != QLatin1String("frmConsignFund")) {
        ADD_FAILURE() << "the fund dialog is not shown";
        if (dlg)
            dlg->done(0);
        return nullptr;
    }
    return dlg;
}

// Closes the dialog with its cancel button; it must go.
void closeThrough(QPushButton *cancel, QDialog *dlg)
{
    cancel->click();
    if (dlg->isVisible()) {
        ADD_FAILURE() << "the fund dialog did not close";
        dlg->done(0);
    }
}

// Stops the server from inside the data layer, just before the first
// statement that begins with `prefix` is executed (or right after it was
// opened, for a query).
class StopServerAt
{
public:
    StopServerAt(PrivateServer &server, QString prefix) : m_server(server), m_prefix(std::move(prefix))
    {
        m_previous = fbd::setTraceHandler([this](const fbd::TraceEvent &e) {
            if (!m_stopped && e.kind != fbd::TraceEvent::Closed
                && e.sql.startsWith(m_prefix, Qt::CaseInsensitive)) {
                m_stopped = true;
                m_server.kill();
            }
        });
    }
    ~StopServerAt() { fbd::setTraceHandler(std::move(m_previous)); }
    StopServerAt(const StopServerAt &) = delete;
    StopServerAt &operator=(const StopServerAt &) = delete;
    bool stopped() const { return m_stopped; }

private:
    PrivateServer &m_server;
    QString m_prefix;
    bool m_stopped = false;
    fbd::TraceHandler m_previous;
};

// ---------------------------------------------------------------------------
// The server stops.

struct StopMoment
{
    const char *what;
    QString statement; // "" = before the save starts
    bool committedFirst; // the fault comes after the commit
};

void PrintTo(const StopMoment &m, std::ostream *os)
{
    *os << m.what;
}

std::string momentName(const ::testing::TestParamInfo<StopMoment> &info)
{
    static const char *const names[] = {"Idle", "AtTheRecordWrite", "BeforeTheCommit", "AfterTheCommit"};
    return names[info.index];
}

class ServerStops : public ServerFixture, public ::testing::WithParamInterface<StopMoment>
{
};

TEST_P(ServerStops, EntriesStayAndTheNextSaveStoresThem)
{
    const StopMoment moment = GetParam();
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(openThroughServer());
    const std::vector<QStringList> before = faults::storedTable(m_name, kCorpTable, {QStringLiteral("CORPNAME")});
    const QStringList picturesBefore = stored(QStringLiteral("select CORPPICNUM, CORPPIC from tbwypicture"));
    const QString entered = QStringLiteral("服务器停止后的新名称");
    ASSERT_NO_FATAL_FAILURE(typeName(entered));
    ASSERT_TRUE(recordEditing());

    {
        AnyMessages boxes;
        fk::testing::CapturedErrors errors;
        if (moment.statement.isEmpty()) {
            server.kill();
            clickSave();
        } else {
            StopServerAt stop(server, moment.statement);
            clickSave();
            ASSERT_TRUE(stop.stopped()) << "the save never ran " << moment.statement.toStdString();
        }
        ASSERT_FALSE(server.alive());
        if (moment.committedFirst) {
            // The record was written before the fault: it is browsing, the
            // window shows what was stored.
            EXPECT_EQ(errors.messages(), std::vector<QString>()) << "an error escaped the save";
            expectKept(nameEdit()->text(), entered, "the name edit lost the entry");
            expectKept(fieldText(QStringLiteral("CORPNAME")), entered, "the record lost the entry");
        } else {
            ASSERT_NO_FATAL_FAILURE(expectEntryKept(entered, errors));
            // One information box says the connection is lost and that the
            // entries are kept, with the engine's text below.
            ASSERT_EQ(boxes.texts().size(), 1) << boxes.texts().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(boxes.requests()[0].type, fk::mtInformation);
            EXPECT_TRUE(boxes.texts()[0].startsWith(kConnectionLost)) << boxes.texts()[0].toStdString();
            EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("详细信息："))) << boxes.texts()[0].toStdString();
            // The save reported failure: closing with "save" keeps the
            // window open, so that nothing is thrown away.
            boxes.clear();
            find<QToolButton>(QStringLiteral("BtnClose"))->click();
            QApplication::processEvents();
            EXPECT_TRUE(boxes.texts().contains(QStringLiteral("数据已经更改，是否保存？")))
                << boxes.texts().join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(boxes.texts().last().startsWith(kConnectionLost)) << "the close question's save says why";
            ASSERT_NO_FATAL_FAILURE(expectEntryKept(entered, errors));
        }
    }

    // Back again: the next action works on a new attachment.
    ASSERT_TRUE(server.start());
    if (moment.committedFirst)
        expectKept(stored(kName), QStringList{entered}, "the committed save was lost");
    {
        AnyMessages boxes;
        fk::testing::CapturedErrors errors;
        if (!recordEditing())
            ASSERT_NO_FATAL_FAILURE(typeName(entered + QStringLiteral("2")));
        const QString last = nameEdit()->text();
        clickSave();
        EXPECT_EQ(errors.messages(), std::vector<QString>());
        EXPECT_EQ(boxes.texts(), QStringList());
        EXPECT_FALSE(recordEditing()) << "the save after the restart did not go through";
        EXPECT_FALSE(saveButton()->isEnabled());
        expectKept(stored(kName), QStringList{last}, "the entry did not reach the database");
    }
    // Nothing else of the record or the pictures changed on the way.
    expectKept(faults::storedTable(m_name, kCorpTable, {QStringLiteral("CORPNAME")}), before,
               "other columns of the record changed");
    expectKept(stored(QStringLiteral("select CORPPICNUM, CORPPIC from tbwypicture")), picturesBefore,
               "the picture rows changed");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ServerStops,
    ::testing::Values(StopMoment{"while the window is idle", QString(), false},
                      StopMoment{"at the record's own write", QStringLiteral("update tbwycorpbasicinfo"), false},
                      StopMoment{"between the record's write and the commit", QStringLiteral("commit retaining"),
                                 false},
                      StopMoment{"after the commit, while the identity is copied",
                                 QStringLiteral("select a.CORPCODE"), true}),
    momentName);

// ---------------------------------------------------------------------------
// Two clients on one database.

class TwoClients : public ServerFixture
{
};

// Another client (B) works on the enterprise record while the editor (A)
// has changed the name; then A saves. Each row names what B does, what A is
// told, and what is stored afterwards, as isql-fb reads it through the
// server. A save never reverts B's committed work and never fails silently.
struct OtherUser
{
    const char *name;
    const char *otherSql;  // what B runs before A saves
    bool otherCommits;     // committed before A saves (else held open)
    int answer;            // A's answer to a question
    const char *told;      // the start of what A is told ("" = nothing)
    bool aKeepsEditing;    // the record stays unsaved in A's window
    const char *stored;    // CORPNAME|TEL afterwards ("TEL" = as before, "" = no row)
    const char *afterSecondSave; // the same after A saves once more ("" = not tried)
};

void PrintTo(const OtherUser &u, std::ostream *os)
{
    *os << u.name;
}

class TwoClientsTable : public ServerFixture, public ::testing::WithParamInterface<OtherUser>
{
protected:
    QStringList isqlRows(const QString &sql) { return testsupport::markedRows(testsupport::isqlOutput(m_name, sql)); }
    QStringList storedNameAndTel()
    {
        return isqlRows(QStringLiteral("select '<' || CORPNAME || '|' || coalesce(TEL, '') || '>' from tbwycorpbasicinfo"));
    }
};

TEST_P(TwoClientsTable, WhatIsStoredAndWhatTheEditorIsTold)
{
    const OtherUser u = GetParam();
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(openThroughServer());
    const QString tel = stored(QStringLiteral("select TEL from tbwycorpbasicinfo")).value(0);
    const QString original = stored(kName).value(0);
    const QString mine = QStringLiteral("A的名称");
    ASSERT_NO_FATAL_FAILURE(typeName(mine));
    auto expected = [&](const char *s) {
        QString t = QString::fromUtf8(s);
        if (t.isEmpty())
            return QStringList();
        return QStringList{t.replace(QLatin1String("TEL"), tel).replace(QStringLiteral("原名称"), original)};
    };
    {
        OtherClient other(m_name);
        other.exec(QString::fromUtf8(u.otherSql));
        if (u.otherCommits)
            other.t.commit();
        {
            AnyMessages boxes(u.answer);
            fk::testing::CapturedErrors errors;
            clickSave();
            EXPECT_EQ(errors.messages(), std::vector<QString>()) << "an error escaped the save";
            const QString told = QString::fromUtf8(u.told);
            if (told.isEmpty()) {
                EXPECT_EQ(boxes.texts(), QStringList());
            } else {
                ASSERT_EQ(boxes.texts().size(), 1) << boxes.texts().join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(boxes.texts()[0].startsWith(told)) << boxes.texts()[0].toStdString();
            }
            expectKept(recordEditing(), u.aKeepsEditing, "the record's state after the save");
            if (u.aKeepsEditing)
                expectKept(saveButton()->isEnabled(), true, "save is no longer offered");
        }
        if (!u.otherCommits)
            other.t.commit();
    }
    expectKept(storedNameAndTel(), expected(u.stored), "what is stored after A's save");
    if (*u.afterSecondSave) {
        AnyMessages boxes;
        clickSave();
        EXPECT_EQ(boxes.texts(), QStringList());
        EXPECT_FALSE(recordEditing());
        expectKept(storedNameAndTel(), expected(u.afterSecondSave), "what is stored after A's second save");
    }
}

INSTANTIATE_TEST_SUITE_P(
    OtherUser, TwoClientsTable,
    ::testing::Values(
        OtherUser{"AnotherField", "update tbwycorpbasicinfo set TEL = '020-B'", true, fk::mrYes, "", false,
                  "A的名称|020-B", ""},
        OtherUser{"SameFieldOverwritten", "update tbwycorpbasicinfo set CORPNAME = 'B的名称', TEL = '020-B'", true,
                  fk::mrYes,
                  "在您编辑期间，其他用户修改并保存了以下内容：\n\n企业名称：其他用户保存的是“B的名称”，您输入的是“A的名称”",
                  false, "A的名称|020-B", ""},
        OtherUser{"SameFieldKept", "update tbwycorpbasicinfo set CORPNAME = 'B的名称'", true, fk::mrNo,
                  "在您编辑期间，其他用户修改并保存了以下内容：", true, "B的名称|TEL", "B的名称|TEL"},
        OtherUser{"RowDeleted", "delete from tbwycorpbasicinfo", true, fk::mrYes, "企业基本信息已被其他用户删除", true,
                  "", "A的名称|TEL"},
        OtherUser{"UncommittedUpdate", "update tbwycorpbasicinfo set TEL = '020-B'", false, fk::mrYes,
                  "另一用户正在保存同一条数据", true, "原名称|020-B", "A的名称|020-B"}),
    [](const ::testing::TestParamInfo<OtherUser> &i) { return std::string(i.param.name); });

// B stores a new picture in slot 1 while A edits the name: A's save keeps
// B's picture (the slot was not touched in A's window).
TEST_F(TwoClientsTable, APictureStoredByAnotherUserStays)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(openThroughServer());
    ASSERT_NO_FATAL_FAILURE(typeName(QStringLiteral("A的名称")));
    {
        OtherClient other(m_name);
        other.exec(QStringLiteral("update tbwypicture set CORPPIC = x'FFD8FFD9' where CORPPICNUM = 1"));
        other.t.commit();
    }
    AnyMessages boxes;
    clickSave();
    EXPECT_EQ(boxes.texts(), QStringList());
    EXPECT_FALSE(recordEditing());
    expectKept(isqlRows(QStringLiteral("select '<' || octet_length(CORPPIC) || '|' || "
                                       "trim(iif(cast(CORPPIC as varchar(8) character set octets) = x'FFD8FFD9', 'B', 'other')) || '>' "
                                       "from tbwypicture where CORPPICNUM = 1")),
               QStringList{QStringLiteral("4|B")}, "B's picture was overwritten");
}

// Both clients add the same fund year. The other client's uncommitted row
// makes the editor's post fail with the dialog's message; once it is
// committed, the dialog's own check refuses the year. Exactly one row of
// that year is stored, the other client's, and the dialog keeps the
// entries until it is cancelled.
TEST_F(TwoClients, AddTheSameFundYear)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(openThroughServer());
    const QString years = QStringLiteral("select YEARNUM, CONSIGNFUND from TBConsignFundInfo order by YEARNUM");
    const QStringList before = stored(years);
    find<QTabWidget>(QStringLiteral("PC_CorpInfo"))->setCurrentIndex(1);
    QApplication::processEvents();

    OtherClient other(m_name);
    other.exec(QStringLiteral("insert into TBConsignFundInfo (YEARNUM, CONSIGNFUND, PUBEQUIPFIXFUNDSYSTEM) "
                              "values (2031, 77, 0)"));
    QStringList refusals;
    bool ran = false;
    AnyMessages boxes;
    QTimer::singleShot(0, [&] {
        QDialog *dlg = shownFundDialog();
        if (!dlg)
            return;
        ran = true;
        auto *spin = dlg->findChild<fk::SpinEdit *>(QStringLiteral("RxSpinEdit1"));
        auto *fund = dlg->findChild<fk::DBEdit *>(QStringLiteral("DBEdtConsignFund"));
        auto *ok = dlg->findChild<QPushButton *>(QStringLiteral("btnOK"));
        auto *cancel = dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"));
        if (!spin || !fund || !ok || !cancel) {
            ADD_FAILURE() << "the fund dialog lacks its controls";
            dlg->done(0);
            return;
        }
        spin->selectAll();
        QTest::keyClick(spin, Qt::Key_Delete);
        QTest::keyClicks(spin, QStringLiteral("2031"));
        fund->selectAll();
        QTest::keyClicks(fund, QStringLiteral("12"));

        // Both at once: the other client's row is not committed yet.
        ok->click();
        refusals << boxes.texts().value(boxes.texts().size() - 1);
        EXPECT_TRUE(dlg->isVisible());
        expectKept(fund->text().startsWith(QStringLiteral("12")), true, "the dialog lost the entered amount");
        // The other client commits first; the editor tries again.
        other.t.commit();
        boxes.clear();
        ok->click();
        refusals << boxes.texts().value(0);
        EXPECT_TRUE(dlg->isVisible());
        closeThrough(cancel, dlg);
    });
    find<QPushButton>(QStringLiteral("btnConsignFundInsert"))->click();
    QApplication::processEvents();
    ASSERT_TRUE(ran);

    const QStringList allowed = {QStringLiteral("此年份的物业维修基金情况已经存在！"),
                                 QStringLiteral("该条数据已不存在，不能保存！")};
    ASSERT_EQ(refusals.size(), 2);
    // The other client's row is not committed: its lock is told as such
    // (or as the dialog's own refusal), with the engine's text below.
    EXPECT_TRUE(refusals[0].startsWith(kConflict) || refusals[0].startsWith(allowed[1])) << refusals[0].toStdString();
    EXPECT_EQ(refusals[1], allowed[0]);
    QStringList expected = before;
    expected << QStringLiteral("2031|77.00");
    expected.sort();
    QStringList now = stored(years);
    now.sort();
    expectKept(now, expected, "the fund rows are not the other client's year and the years before");
}

} // namespace

// The server goes away while the fund dialog is open: confirming tells the
// user once, in Chinese, with the engine's text below; the dialog keeps the
// entries, and closing it shows no raw error.
class FundServerStops : public ServerFixture
{
};

TEST_F(FundServerStops, ConfirmingTellsOnceAndKeepsTheEntries)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(openThroughServer());
    find<QTabWidget>(QStringLiteral("PC_CorpInfo"))->setCurrentIndex(1);
    QApplication::processEvents();
    AnyMessages boxes;
    fk::testing::CapturedErrors errors;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        QDialog *dlg = shownFundDialog();
        if (!dlg)
            return;
        ran = true;
        auto *fund = dlg->findChild<fk::DBEdit *>(QStringLiteral("DBEdtConsignFund"));
        auto *ok = dlg->findChild<QPushButton *>(QStringLiteral("btnOK"));
        auto *cancel = dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"));
        fund->setFocus();
        fund->selectAll();
        QTest::keyClicks(fund, QStringLiteral("4321"));
        server.kill();
        ok->click();
        EXPECT_TRUE(dlg->isVisible());
        expectKept(fund->text(), QStringLiteral("4321"), "the dialog lost the entered amount");
        EXPECT_EQ(boxes.texts().size(), 1) << boxes.texts().join(QLatin1Char('\n')).toStdString();
        if (!boxes.texts().isEmpty())
            EXPECT_TRUE(boxes.texts()[0].startsWith(kConnectionLost)) << boxes.texts()[0].toStdString();
        closeThrough(cancel, dlg);
    });
    find<QPushButton>(QStringLiteral("btnConsignFundEdit"))->click();
    QApplication::processEvents();
    ASSERT_TRUE(ran);
    EXPECT_EQ(boxes.texts().size(), 1) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(errors.messages(), std::vector<QString>()) << "a raw error reached the user";
    ASSERT_TRUE(server.start());
}
