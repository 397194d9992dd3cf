// The host's main window with the real module loaded into the test process
// (from the folder of the program, as the host finds it when unregistered).
#include "BusyNotice.h"
#include "HostWindow.h"
#include "TestSupport.h"

#include "fbdata/Connection.h"
#include "fbdata/Transaction.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

using testsupport::TempDatabase;
using testsupport::TempDir;

namespace {

void flushDeletes()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class HostWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); // no registered module
        FBD_CHECK(conn = db.connect());
        transaction.setDefaultDatabase(conn.get());
        conn->setDefaultTransaction(&transaction);
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    QStringList windowMenuEntries(host::HostWindow &w)
    {
        auto *menu = w.findChild<QMenu *>(QStringLiteral("WindowMenu"));
        QStringList entries;
        if (menu)
            for (QAction *a : menu->actions())
                if (a->objectName().startsWith(QLatin1String("actWindow")))
                    entries << a->text();
        return entries;
    }

    TempDir config;
    TempDatabase db{demodb::Seed::Demo};
    std::unique_ptr<fbd::Connection> conn;
    fbd::Transaction transaction;
    QStringList errors;
};

TEST_F(HostWindowTest, TheWindowMenuFollowsTheModulesDocumentWindows)
{
    host::HostWindow w(conn.get(), [this](const QString &m) { errors << m; });
    w.show();
    EXPECT_TRUE(windowMenuEntries(w).isEmpty());

    ASSERT_TRUE(w.openCorpInfo()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(w.mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(w.childCaptions(), QStringList{QStringLiteral("物业管理企业基本信息")});
    EXPECT_EQ(windowMenuEntries(w), QStringList{QStringLiteral("&1 物业管理企业基本信息")});

    w.mdiArea()->subWindowList().first()->close();
    flushDeletes();
    EXPECT_TRUE(w.childCaptions().isEmpty());
    EXPECT_TRUE(windowMenuEntries(w).isEmpty());
    EXPECT_TRUE(conn->connected()) << "the host's connection outlives the editor";
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(HostWindowTest, ClosingTheHostWithTheEditorOpenFreesItFirst)
{
    auto w = std::make_unique<host::HostWindow>(conn.get(), [this](const QString &m) { errors << m; });
    w->show();
    ASSERT_TRUE(w->openCorpInfo());
    QPointer<QWidget> form = w->mdiArea()->subWindowList().first()->widget();
    EXPECT_TRUE(w->close());
    flushDeletes();
    EXPECT_TRUE(form.isNull());

    // Destroyed with the editor still open: the module's window calls back
    // into the host while it is torn down, and must find it whole.
    ASSERT_TRUE(w->openCorpInfo());
    form = w->mdiArea()->subWindowList().first()->widget();
    w.reset();
    flushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(conn->connected());
}

TEST_F(HostWindowTest, TheDatabaseIsNamedInTheTitleAndTheStatusBar)
{
    host::HostWindow w(conn.get(), [this](const QString &m) { errors << m; });
    w.setDatabaseLocation(db.path(), true);
    w.show();
    ASSERT_TRUE(w.openCorpInfo());
    QApplication::processEvents();
    // (A maximised document window adds its own caption after it.)
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("物业管理信息系统 - ") + db.path())) << w.windowTitle().toStdString();
    auto *label = w.findChild<QLabel *>(QStringLiteral("DatabaseLocation"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), (QStringLiteral("数据库：") + db.path()).toStdString());
    EXPECT_TRUE(label->isVisible());
#ifdef ORVA_SHOTS_DIR
    QDir().mkpath(QStringLiteral(ORVA_SHOTS_DIR));
    w.grab().save(QStringLiteral(ORVA_SHOTS_DIR "/host-window-location.png"));
#endif
    EXPECT_TRUE(errors.isEmpty());
}

// While the first demo database is made, before any window exists: a
// short status text on the screen and the wait cursor, both gone after.
TEST(BusyNotice, ShowsItsTextWithTheWaitCursorWhileItLives)
{
    {
        host::BusyNotice notice(QStringLiteral("正在创建演示数据库，请稍候……"));
        EXPECT_TRUE(notice.isVisible());
        EXPECT_EQ(notice.text(), QStringLiteral("正在创建演示数据库，请稍候……"));
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
#ifdef ORVA_SHOTS_DIR
        QDir().mkpath(QStringLiteral(ORVA_SHOTS_DIR));
        EXPECT_TRUE(notice.grab().save(QStringLiteral(ORVA_SHOTS_DIR "/host-busy-notice.png")));
#endif
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QStringLiteral("BusyNotice"));
}

TEST_F(HostWindowTest, TheHostAnswersItsOwnInterfacesOnly)
{
    host::HostWindow w(nullptr, [](const QString &) {});
    void *out = nullptr;
    EXPECT_EQ(w.QueryInterface(orva::IID_IHostSystem, &out), orva::S_OK);
    EXPECT_EQ(out, static_cast<orva::IHostSystem *>(&w));
    EXPECT_EQ(w.QueryInterface(orva::IID_IUnknown, &out), orva::S_OK);
    EXPECT_EQ(w.QueryInterface(orva::IID_IClassFactory, &out), orva::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(w.GetMainForm(), &w);
    EXPECT_EQ(w.GetDatabase(), nullptr);
}

} // namespace
