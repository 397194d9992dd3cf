// The host's main window with the real module loaded into the test process
// (from the folder of the program, as the host finds it when unregistered).
#include "BusyNotice.h"
#include "ConfigHome.h"
#include "HostFolders.h"
#include "HostWindow.h"
#include "TestSupport.h"

#include "fbdata/Connection.h"
#include "fbdata/Transaction.h"
#include "formkit/LoginDialog.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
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
        FBD_CHECK(conn = db.connect());
        transaction.setDefaultDatabase(conn.get());
        conn->setDefaultTransaction(&transaction);
    }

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

    testsupport::ConfigHome home; // no registered module
    testsupport::HostFolders folders{home.path()};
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

// The window fits the screen it is on, and comes back where the user left
// it; that is kept in the host's own file, not in the shared store.
TEST_F(HostWindowTest, TheWindowFitsTheScreenAndKeepsItsGeometry)
{
    QRect left;
    {
        host::HostWindow w(nullptr, [](const QString &) {});
        w.restoreSavedGeometry(); // nothing saved yet
        w.show();
        QApplication::processEvents();
        const QRect room = w.screen()->availableGeometry();
        EXPECT_LE(w.frameGeometry().width(), room.width());
        EXPECT_LE(w.frameGeometry().height(), room.height());
        w.setGeometry(room.x() + 40, room.y() + 30, room.width() / 2, room.height() / 2);
        QApplication::processEvents();
        left = w.geometry();
        EXPECT_TRUE(w.close());
    }
    EXPECT_TRUE(QFileInfo::exists(folders.hostSettingsFile()));
    EXPECT_TRUE(home.storedKeys().isEmpty()) << "the geometry went into the shared store";
    host::HostWindow again(nullptr, [](const QString &) {});
    again.restoreSavedGeometry();
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.geometry(), left);
}

// The program's own icon (not the toolkit's), from the theme or built in,
// and the desktop entry it belongs to.
TEST_F(HostWindowTest, TheWindowCarriesTheProgramsIconAndDesktopEntry)
{
    host::setApplicationLook();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("orvais-host"));
    const QImage icon = QApplication::windowIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(icon.isNull());
    // The blue ground and the red door of packaging/orvais-host.svg.
    EXPECT_EQ(icon.pixelColor(8, 32).name(), QStringLiteral("#2b5d8c"));
    EXPECT_EQ(icon.pixelColor(32, 46).name(), QStringLiteral("#c0392b"));
    host::HostWindow w(nullptr, [](const QString &) {});
    EXPECT_EQ(w.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

// The login dialog as the user sees it after a refusal: the password
// masked, the reason in Chinese with the server's words below.
TEST_F(HostWindowTest, TheLoginDialogMasksThePasswordAndSaysWhyItAsksAgain)
{
    fk::LoginDialog d(QStringLiteral("db.example.org/3050:/srv/orvais/ORVAIS.GDB"));
    d.setUserName(QStringLiteral("CLERK"));
    auto *password = d.findChild<QLineEdit *>(QStringLiteral("Password"));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText(QStringLiteral("secret-text"));
    d.setRefusal(QStringLiteral("服务器拒绝了登录：用户名或口令不对，请重新输入。"),
                 QStringLiteral("Your user name and password are not defined."));
    d.show();
    QApplication::processEvents();
    EXPECT_TRUE(password->text().isEmpty()) << "the refused password stays in the field";
    EXPECT_TRUE(password->hasFocus() || !d.isActiveWindow());
    EXPECT_TRUE(d.findChild<QLabel *>(QStringLiteral("LoginRefusal"))->isVisible());
#ifdef ORVA_SHOTS_DIR
    QDir().mkpath(QStringLiteral(ORVA_SHOTS_DIR));
    d.grab().save(QStringLiteral(ORVA_SHOTS_DIR "/login-dialog.png"));
#endif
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
