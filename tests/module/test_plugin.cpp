// The module as a host drives it: the exports, the class factory and the
// launch of the editor window through ShowForm.
#include "ConfigHome.h"
#include "TempFolder.h"
#include "PluginHost.h"

#include "orva/ClassRegistry.h"

#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/Translations.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMdiSubWindow>
#include <QToolButton>

#include <cstdlib>

using namespace testsupport;

namespace {

// A box or error display that no test expects fails the test, never waits.
[[maybe_unused]] auto *const failingDefaults = fk::testing::registerFailingDefaults();

// No event loop runs between the steps of a test, so objects given to deleteLater stay alive until
// this function delivers their delete events. Checks that a window is gone come after it.
void flushDeletes()
{
    // The pass is repeated because a destructor may itself post a further deferred delete.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every editor window that exists anywhere in the process.
QList<QWidget *> editorWindows()
{
    // Searches all widgets, not just the top-level ones: an editor inside an MDI frame is a child
    // widget, and one whose launch failed is hidden but still exists.
    QList<QWidget *> found;
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("Fm_CorpInfo"))
            found << w;
    return found;
}

// Base of the tests in this file: each one begins and ends without an editor window, so window
// counts and canUnloadNow results belong to the running test alone.
class PluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // module that did not load.
        ASSERT_NE(Module::get().handle, nullptr) << Module::get().error.toStdString();
        ASSERT_TRUE(editorWindows().isEmpty()) << "a window of an earlier test is left";
    }
    // The list of windows is complete before the first delete, so the loop does not walk Qt's own
    // widget set while that changes.
    void TearDown() override
    {
        // Nothing of a test outlives it.
        for (QWidget *w : editorWindows())
            delete w;
        flushDeletes();
    }

    // Calls ShowForm on a fresh object and releases it, as a host does.
    orva::HRESULT showForm(orva::IUnknown *param)
    {
        // If no object can be made the result is E_FAIL, which fails the callers' comparison with
        // S_OK.
        orva::IORVACorpInfo *obj = createCorpInfo();
        if (!obj)
            return orva::E_FAIL;
        // The result is kept because the Release that follows may free the object. Whatever the
        // editor needs afterwards must not depend on that object.
        const orva::HRESULT hr = obj->ShowForm(param);
        obj->Release();
        return hr;
    }

    // Made anew for each test; it holds the stored settings and the class registration file that
    // the tests read and write.
    ConfigHome home;
};

TEST_F(PluginTest, ClassObjectAnswersOnlyItsClassAndInterfaces)
{
    auto get = Module::get().getClassObject;
    // A non-null marker that is never dereferenced: the check for null below then proves that the
    // call cleared the output on failure and did not merely leave it alone.
    void *out = reinterpret_cast<void *>(0x1);
    orva::GUID other = orva::CLSID_ORVACorpInfo;
    // Flips one bit, so the class id is wrong in Data1 only and all its other fields still match.
    other.Data1 ^= 1;
    EXPECT_EQ(get(other, orva::IID_IClassFactory, &out), orva::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);

    out = reinterpret_cast<void *>(0x1);
    // The class object is the factory, not the editor object, so it refuses the interface that its
    // instances offer.
    EXPECT_EQ(get(orva::CLSID_ORVACorpInfo, orva::IID_IORVACorpInfo, &out), orva::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    orva::IUnknown *unknown = nullptr;
    ASSERT_EQ(get(orva::CLSID_ORVACorpInfo, orva::IID_IUnknown, reinterpret_cast<void **>(&unknown)),
              orva::S_OK);
    ASSERT_NE(unknown, nullptr);
    // Each successful request hands over a reference, which the caller must give back.
    unknown->Release();

    orva::IClassFactory *factory = nullptr;
    ASSERT_EQ(get(orva::CLSID_ORVACorpInfo, orva::IID_IClassFactory, reinterpret_cast<void **>(&factory)),
              orva::S_OK);
    void *obj = reinterpret_cast<void *>(0x1);
    PlainObject outer;
    // The interface asked for is one the class has, so the refusal can only come from the outer
    // object: aggregation is not supported.
    EXPECT_EQ(factory->CreateInstance(&outer, orva::IID_IORVACorpInfo, &obj), orva::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, orva::IID_IHostSystem, &obj), orva::E_NOINTERFACE);
    EXPECT_EQ(obj, nullptr);
    // The factory is still referenced here, so holding it does not by itself keep the library
    // loaded. A leaked instance would, and would turn this into S_FALSE.
    EXPECT_EQ(Module::get().canUnloadNow(), orva::S_OK) << "the refused object was freed";

    // Every request makes a new object.
    orva::IORVACorpInfo *a = nullptr, *b = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, orva::IID_IORVACorpInfo, reinterpret_cast<void **>(&a)), orva::S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, orva::IID_IORVACorpInfo, reinterpret_cast<void **>(&b)), orva::S_OK);
    EXPECT_NE(a, b);
    orva::IUnknown *same = nullptr;
    ASSERT_EQ(a->QueryInterface(orva::IID_IUnknown, reinterpret_cast<void **>(&same)), orva::S_OK);
    // COM identifies an object by its IUnknown pointer. The casts to void compare raw addresses,
    // with no pointer conversion by the compiler in between.
    EXPECT_EQ(static_cast<void *>(same), static_cast<void *>(a));
    // QueryInterface added a reference to a, so that object needs two releases: this one and its
    // own.
    same->Release();
    a->Release();
    b->Release();
    factory->Release();
}

TEST_F(PluginTest, CanUnloadOnlyWithoutObjectsLocksOrEditor)
{
    auto canUnload = Module::get().canUnloadNow;
    EXPECT_EQ(canUnload(), orva::S_OK);

    orva::IORVACorpInfo *obj = createCorpInfo();
    ASSERT_NE(obj, nullptr);
    // S_FALSE is a success code in COM, so the checks compare the exact value; a test for mere
    // success would accept both answers.
    EXPECT_EQ(canUnload(), orva::S_FALSE);
    obj->Release();
    EXPECT_EQ(canUnload(), orva::S_OK);

    orva::IClassFactory *factory = nullptr;
    ASSERT_EQ(Module::get().getClassObject(orva::CLSID_ORVACorpInfo, orva::IID_IClassFactory,
                                           reinterpret_cast<void **>(&factory)), orva::S_OK);
    factory->LockServer(1);
    factory->Release();
    EXPECT_EQ(canUnload(), orva::S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(canUnload(), orva::S_OK);

    // The editor window runs the library's code: it keeps it loaded, though
    // the object that opened it is gone.
    TempDatabase db{demodb::Seed::Demo};
    auto conn = db.connect();
    MdiMainWindow main;
    TestHost host;
    host.mainForm = &main;
    host.database = conn.get();
    ASSERT_EQ(showForm(&host), orva::S_OK);
    ASSERT_EQ(main.area->subWindowList().size(), 1);
    EXPECT_EQ(canUnload(), orva::S_FALSE);
    main.area->subWindowList().first()->close();
    // Closing leaves deletes pending; they have to be carried out before the library can report
    // that nothing uses it.
    flushDeletes();
    EXPECT_EQ(canUnload(), orva::S_OK);
}

TEST_F(PluginTest, NullOrForeignParameterCreatesNothing)
{
    MdiMainWindow main;
    // ShowForm answers S_OK even when it opens nothing, here and in the failing launches further
    // down. Only the windows, the host's calls and the reference counts tell what really happened.
    EXPECT_EQ(showForm(nullptr), orva::S_OK);
    PlainObject plain;
    EXPECT_EQ(showForm(&plain), orva::S_OK);
    // One is the test's own reference: whatever the module took while asking the object for the
    // host interface has been given back.
    EXPECT_EQ(plain.refs, 1u) << "no reference kept";
    EXPECT_TRUE(editorWindows().isEmpty());
    EXPECT_TRUE(main.area->subWindowList().isEmpty());
    EXPECT_EQ(Module::get().canUnloadNow(), orva::S_OK);
}

// Adds a complete host to the base: an open demo database with the host's own transaction, and a
// main window with an MDI area. Tests replace single parts of it to make a launch go another way.
class EditorLaunchTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        FBD_CHECK(conn = db.connect());
        // This is the host's transaction; the editor uses a separate one, IBTransaction1, on the
        // same connection.
        hostTransaction.setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                   QStringLiteral("nowait")});
        hostTransaction.setDefaultDatabase(conn.get());
        conn->setDefaultTransaction(&hostTransaction);
        host.mainForm = &main;
        host.database = conn.get();
    }
    void TearDown() override
    {
        // The base goes first because it deletes any editor still open, and that is what releases
        // the host. Checked earlier, the count could still be 2.
        PluginTest::TearDown();
        EXPECT_EQ(host.refs, 1u) << "the module still holds the host";
    }

    QMdiSubWindow *onlySubWindow()
    {
        const auto subs = main.area->subWindowList();
        // Null for no window and for more than one, so a caller's single null check covers both.
        return subs.size() == 1 ? subs.first() : nullptr;
    }

    // Members are destroyed in reverse order: the main window first, then the host, the
    // transaction and the connection, and the database last, when nothing is connected to it any
    // more.
    TempDatabase db{demodb::Seed::Demo};
    std::unique_ptr<fbd::Connection> conn;
    fbd::Transaction hostTransaction;
    TestHost host; // outlives the main window and whatever it still holds
    MdiMainWindow main;
};

TEST_F(EditorLaunchTest, OpensTheEditorAsAMaximisedDocumentWindow)
{
    ASSERT_EQ(showForm(&host), orva::S_OK);
    QMdiSubWindow *sub = onlySubWindow();
    ASSERT_NE(sub, nullptr);
    QWidget *form = sub->widget();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("Fm_CorpInfo"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("物业管理企业基本信息"));
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_TRUE(form->isVisible());

    // The whole list is compared, so an extra call or another order fails too. The editor is
    // announced to the host only after the database has been asked for.
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("GetMainForm"), QStringLiteral("GetAppHandle"),
                                       QStringLiteral("GetDatabase"), QStringLiteral("AddChildForm")}));
    EXPECT_EQ(host.captions, QStringList{QStringLiteral("物业管理企业基本信息")});
    EXPECT_EQ(host.forms, QList<QWidget *>{form});
    // The test holds one reference and showForm has already released the launching object, so the
    // second one belongs to the open window.
    EXPECT_EQ(host.refs, 2u) << "one reference held while the window exists";

    // Bound to the host's connection; the show handler started the window's
    // own transaction.
    auto *tr = form->findChild<fbd::Transaction *>(QStringLiteral("IBTransaction1"));
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->defaultDatabase(), conn.get());
    EXPECT_TRUE(tr->inTransaction());
}

// This test host, like a host of another maker, installs no translator:
// the module installs Qt's catalogue for the locale (Simplified Chinese,
// since the tests run in a locale that names no language), and the
// editor's context menus are Chinese.
TEST_F(EditorLaunchTest, AHostWithoutTranslatorsGetsQtsTextsInChinese)
{
    if (fk::qtBaseCatalogue(QLocale::system().uiLanguages()) !=
        QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm")))
        GTEST_SKIP() << "the test locale names a language, or qt6-translations-l10n is missing";
    // Without this the later check would prove nothing, as the texts could have been translated
    // before the launch.
    ASSERT_FALSE(fk::qtTextsTranslated());
    ASSERT_EQ(showForm(&host), orva::S_OK);
    EXPECT_TRUE(fk::qtTextsTranslated());
    QMdiSubWindow *sub = onlySubWindow();
    ASSERT_NE(sub, nullptr);
    auto *name = sub->widget()->findChild<QLineEdit *>(QStringLiteral("DBEdit1"));
    ASSERT_NE(name, nullptr);
    // The caller owns the menu that Qt makes here. It is freed at the end of the body, before
    // TearDown deletes the line edit.
    std::unique_ptr<QMenu> menu(name->createStandardContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    // Looks for a part of the text only, since Qt may append the shortcut to an action's text.
    EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(QStringLiteral("粘贴(&P)"))) << texts.join('|').toStdString();
    // Translators are installed for the whole application, so this one would otherwise stay in
    // force for later tests in the process.
    fk::removeQtTranslations();
}

TEST_F(EditorLaunchTest, ClosingFreesEverythingButTheHostConnection)
{
    // The second round also shows that the editor can be launched again after a complete close.
    for (const char *how : {"close box", "close button"}) {
        SCOPED_TRACE(how);
        // Cleared in each round, so that the single removal expected below is the one of this
        // round.
        host.calls.clear();
        host.removed.clear();
        ASSERT_EQ(showForm(&host), orva::S_OK);
        QMdiSubWindow *sub = onlySubWindow();
        ASSERT_NE(sub, nullptr);
        // A QPointer becomes null when its object is destroyed, so it can be checked after the
        // close, where a plain pointer would dangle.
        QPointer<QWidget> form = sub->widget();
        QPointer<fbd::Transaction> tr = form->findChild<fbd::Transaction *>(QStringLiteral("IBTransaction1"));
        ASSERT_TRUE(tr && tr->inTransaction());

        if (QLatin1String(how) == QLatin1String("close box")) {
            sub->close();
        } else {
            auto *button = form->findChild<QToolButton *>(QStringLiteral("BtnClose"));
            ASSERT_NE(button, nullptr);
            button->click();
        }
        flushDeletes();

        EXPECT_TRUE(form.isNull());
        EXPECT_TRUE(main.area->subWindowList().isEmpty()) << "the frame went with the window";
        EXPECT_EQ(host.removed.size(), 1);
        EXPECT_EQ(host.calls.last(), QStringLiteral("RemoveChildForm"));
        EXPECT_EQ(host.refs, 1u);
        ASSERT_TRUE(conn->connected());
        // Runs a real query, as a connection could still report itself connected and yet be
        // unusable. The table rdb$database has exactly one row, hence the 1; Firebird folds the
        // unquoted alias n to N. The commit ends the host's transaction before the next round.
        FBD_CHECK({
            fbd::Query q;
            q.setDatabase(conn.get());
            q.setSql(QStringLiteral("select count(*) as n from rdb$database"));
            q.open();
            EXPECT_EQ(q.fieldByName(QStringLiteral("N"))->asInteger(), 1);
            q.close();
            hostTransaction.commit();
        });
    }
}

TEST_F(EditorLaunchTest, ASecondLaunchBringsTheOpenWindowForward)
{
    ASSERT_EQ(showForm(&host), orva::S_OK);
    QMdiSubWindow *editor = onlySubWindow();
    ASSERT_NE(editor, nullptr);
    QWidget *form = editor->widget();
    // A second document takes the focus, so that the editor becoming active again can only be the
    // work of the next launch.
    QMdiSubWindow *other = main.area->addSubWindow(new QWidget);
    other->show();
    main.area->setActiveSubWindow(other);
    ASSERT_EQ(main.area->activeSubWindow(), other);
    const QStringList callsBefore = host.calls;

    EXPECT_EQ(showForm(&host), orva::S_OK);
    EXPECT_EQ(main.area->subWindowList().size(), 2);
    EXPECT_EQ(main.area->activeSubWindow(), editor);
    EXPECT_EQ(editor->widget(), form);
    EXPECT_EQ(host.calls, callsBefore) << "nothing asked of the host again";
    // Still the test's reference and the window's: the second launch kept none of its own.
    EXPECT_EQ(host.refs, 2u);

    // Once closed, a launch starts from nothing.
    editor->close();
    flushDeletes();
    EXPECT_EQ(host.refs, 1u);
    EXPECT_EQ(showForm(&host), orva::S_OK);
    // Two forms were announced in all, the first editor and the one just opened; the launch that
    // only activated a window added none. The new editor is left open for TearDown to delete.
    EXPECT_EQ(host.forms.size(), 2);
    EXPECT_EQ(editorWindows().size(), 1);
    delete other;
}

TEST_F(EditorLaunchTest, AMainWindowWithoutMdiFrameLeavesTheWindowHidden)
{
    QMainWindow plain;
    // A plain central widget, so there is no MDI area in which the editor could be placed.
    plain.setCentralWidget(new QWidget);
    host.mainForm = &plain;
    host.database = nullptr; // the data module opens its own connection
    // The stored settings point to the fixture's database file, so the module can connect although
    // the host offers no connection.
    home.store({{QStringLiteral("bLocalLink"), QStringLiteral("1")},
                {QStringLiteral("DBLocPath"), db.path()}});

    EXPECT_EQ(showForm(&host), orva::S_OK);
    const QList<QWidget *> windows = editorWindows();
    ASSERT_EQ(windows.size(), 1);
    QPointer<QWidget> form = windows.first();
    EXPECT_EQ(form->parentWidget(), &plain);
    // The owner is shown before the check, because a child of an unshown parent is invisible in
    // any case.
    plain.show();
    EXPECT_FALSE(form->isVisible());
    // The data module is gone, and with it the connection it opened, to
    // which the window had been bound.
    auto *tr = form->findChild<fbd::Transaction *>(QStringLiteral("IBTransaction1"));
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->defaultDatabase(), nullptr);
    EXPECT_EQ(host.refs, 2u) << "the host stays held by the hidden window";
    EXPECT_EQ(Module::get().canUnloadNow(), orva::S_FALSE);

    // Freed with its owner; the destroy handler tells the host.
    host.calls.clear();
    // A direct delete runs the destroy handler at once, so no flushDeletes is needed before the
    // checks. The calls were cleared just before, which leaves only those made by the destruction.
    delete form.data();
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("RemoveChildForm")});
    EXPECT_EQ(host.refs, 1u);
}

TEST_F(EditorLaunchTest, TheLaunchAfterAFailedLaunchOpensTheEditor)
{
    // A host whose main window has no MDI frame: the launch fails and
    // leaves its window hidden.
    QMainWindow plain;
    plain.setCentralWidget(new QWidget);
    // A second host object keeps the calls and references of the failed launch apart from those of
    // the good one.
    TestHost failing;
    failing.mainForm = &plain;
    failing.database = conn.get();
    EXPECT_EQ(showForm(&failing), orva::S_OK);
    ASSERT_EQ(editorWindows().size(), 1);
    QPointer<QWidget> leftover = editorWindows().first();
    EXPECT_FALSE(leftover->isVisible());

    // A proper host next, in the same process: the editor opens in its
    // frame; the leftover is gone, its own host told and released.
    failing.calls.clear();
    EXPECT_EQ(showForm(&host), orva::S_OK);
    // Checked without flushDeletes: the launch itself has destroyed the leftover window by the
    // time it returns.
    EXPECT_TRUE(leftover.isNull());
    EXPECT_EQ(failing.calls, QStringList{QStringLiteral("RemoveChildForm")});
    // This host lives on the stack of the test, so a reference kept by the module would point to a
    // dead object afterwards.
    EXPECT_EQ(failing.refs, 1u);
    QMdiSubWindow *sub = onlySubWindow();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->widget()->isVisible());
    EXPECT_EQ(host.captions, QStringList{QStringLiteral("物业管理企业基本信息")});
    EXPECT_EQ(host.refs, 2u);
    sub->close();
    flushDeletes();
}

TEST_F(EditorLaunchTest, WithoutAHostConnectionTheModuleConnectsByItself)
{
    host.database = nullptr;
    // The default location below AppPath; the module records it in the store.
    TempDir app;
    ASSERT_TRUE(QDir().mkpath(app.file(QStringLiteral("DB"))));
    demodb::createDatabase(app.file(QStringLiteral("DB/ORVAIS.GDB")).toStdString(), demodb::Seed::Demo);
    // Only AppPath is stored. The link kind and the database path that are read back at the end
    // must therefore have been written by the module.
    home.store({{QStringLiteral("AppPath"), QDir::toNativeSeparators(app.path() + QLatin1Char('/'))}});

    ASSERT_EQ(showForm(&host), orva::S_OK);
    QMdiSubWindow *sub = onlySubWindow();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->widget()->isVisible());
    auto *tr = sub->widget()->findChild<fbd::Transaction *>(QStringLiteral("IBTransaction1"));
    ASSERT_NE(tr, nullptr);
    QPointer<fbd::Connection> own = tr->defaultDatabase();
    ASSERT_FALSE(own.isNull());
    // The fixture's connection is open as well, so being connected is not enough: it has to be a
    // different object.
    EXPECT_NE(own.data(), conn.get());
    EXPECT_TRUE(own->connected());
    EXPECT_EQ(own->databaseName().toStdString(),
              QDir::toNativeSeparators(app.path() + QStringLiteral("/DB/ORVAIS.GDB")).toStdString());
    EXPECT_TRUE(tr->inTransaction());
    EXPECT_EQ(home.stored(QStringLiteral("bLocalLink")).toString(), QStringLiteral("1"));
    EXPECT_EQ(home.stored(QStringLiteral("DBLocPath")).toString(), own->databaseName());

    sub->close();
    flushDeletes();
    EXPECT_TRUE(own.isNull()) << "the own connection is freed with the data module";
}

TEST_F(EditorLaunchTest, AHandWrittenLocationIsUsedAsWrittenWithTheTempFolderUnusable)
{
    host.database = nullptr;
    TempDir where;
    const QString folder = where.file(testsupport::userstore::awkwardFolderName());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/ORVAIS.GDB");
    demodb::createDatabase(file.toStdString(), demodb::Seed::Demo);
    home.writeByHand({{QStringLiteral("bLocalLink"), QStringLiteral("1")}, {QStringLiteral("DBLocPath"), file}});
    // Nothing may be made in the temporary folder: it is set below a file.
    const QByteArray oldTmp = qgetenv(testsupport::tempFolderVariable());
    QFile plain(where.file(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // The path leads through a regular file, which cannot contain anything, so every attempt to
    // create a file or folder there fails.
    qputenv(testsupport::tempFolderVariable(), where.file(QStringLiteral("plain/tmp")).toLocal8Bit());

    ASSERT_EQ(showForm(&host), orva::S_OK);
    // Put back right after the launch, so that an ASSERT below cannot leave the variable changed
    // for later tests.
    qputenv(testsupport::tempFolderVariable(), oldTmp);
    QMdiSubWindow *sub = onlySubWindow();
    ASSERT_NE(sub, nullptr);
    auto *tr = sub->widget()->findChild<fbd::Transaction *>(QStringLiteral("IBTransaction1"));
    ASSERT_NE(tr, nullptr);
    ASSERT_NE(tr->defaultDatabase(), nullptr);
    EXPECT_TRUE(tr->defaultDatabase()->connected());
    EXPECT_EQ(tr->defaultDatabase()->databaseName().toStdString(), file.toStdString());
    sub->close();
    flushDeletes();
}

TEST_F(EditorLaunchTest, AnUnreachableDatabaseStillShowsTheWindow)
{
    host.database = nullptr;
    TempDir where;
    const QString older = where.file(QStringLiteral("older.fdb"));
    demodb::createDatabase(older.toStdString(), demodb::Seed::Demo);
    // The file is a complete database; only its on-disk structure version is changed, so the
    // refusal comes from the version and not from damaged contents.
    ASSERT_TRUE(testsupport::setOdsMajorVersion(older, 11));
    struct Case
    {
        const char *what;
        QString location;
        QStringList texts; // in the one error shown
    };
    // The first location lies in a folder that does not exist: for a database at /tmp/a.fdb it is
    // /tmp/a.fdb.none/x.fdb.
    const std::vector<Case> cases = {
        {"missing file", db.path() + QStringLiteral(".none/x.fdb"), {QStringLiteral("原因：")}},
        {"file of an older engine", older,
         {QStringLiteral("旧版本"), QStringLiteral("gbak -b"), QStringLiteral("gbak -c"), QStringLiteral("原因：")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        home.store({{QStringLiteral("bLocalLink"), QStringLiteral("1")}, {QStringLiteral("DBLocPath"), c.location}});
        // Both recorders are made anew in each round, so the counts below are those of one launch.
        fk::testing::ScriptedMessages boxes; // the connection attempt asks nothing
        fk::testing::CapturedErrors errors;  // what the show handler reports

        ASSERT_EQ(showForm(&host), orva::S_OK);
        QMdiSubWindow *sub = onlySubWindow();
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(sub->widget()->isVisible());
        auto *tr = sub->widget()->findChild<fbd::Transaction *>(QStringLiteral("IBTransaction1"));
        ASSERT_NE(tr, nullptr);
        EXPECT_FALSE(tr->inTransaction());
        EXPECT_TRUE(boxes.requests().empty());
        // The show handler's first step failed on the closed connection and
        // was reported once by the default error display, saying where and
        // why in Chinese.
        ASSERT_EQ(errors.messages().size(), 1u);
        const QString shown = errors.messages().front();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("数据库未连接\n\n无法打开数据库 ") + c.location))
            << shown.toStdString();
        // The English wording must not reach the user beside the Chinese text.
        EXPECT_FALSE(shown.contains(QStringLiteral("not connected"))) << shown.toStdString();
        for (const QString &t : c.texts)
            EXPECT_TRUE(shown.contains(t)) << t.toStdString() << " in " << shown.toStdString();
        // An editor left open would only be brought forward by the next launch, and the second
        // location would never be tried.
        sub->close();
        flushDeletes();
    }
}

TEST_F(EditorLaunchTest, AnErrorWhileCreatingFreesTheHalfMadeObjects)
{
    // GetDatabase is called after GetMainForm and GetAppHandle but before AddChildForm, so the
    // exception strikes in the middle of the launch, when the host has not been told of a window
    // yet.
    host.onGetDatabase = [] { throw std::runtime_error("host failure"); };
    // The exception stays inside the module: it must not cross the interface into the host, which
    // sees an ordinary S_OK.
    EXPECT_EQ(showForm(&host), orva::S_OK);
    EXPECT_TRUE(editorWindows().isEmpty());
    EXPECT_TRUE(main.area->subWindowList().isEmpty());
    EXPECT_EQ(host.refs, 1u);
    EXPECT_EQ(Module::get().canUnloadNow(), orva::S_OK);
}

TEST_F(PluginTest, UnloadingReleasesAHostStillHeld)
{
    // In this style the child process starts the test program afresh and runs just this test,
    // where a plain fork would copy a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The library is unloaded in a child process, so this process keeps its module for the other
    // tests. Exit code 0 needs both halves: a count of 2 after the launch and of 1 after the
    // unload. _Exit skips destructors, which would otherwise run code of the hidden window that is
    // no longer mapped.
    EXPECT_EXIT(
        {
            QMainWindow plain; // no MDI frame: the window stays hidden, the host held
            fbd::Connection unopened;
            TestHost host;
            host.mainForm = &plain;
            host.database = &unopened;
            showForm(&host);
            const bool held = host.refs == 2;
            native::unloadLibrary(Module::get().handle);
            // The library is gone: leave without running its window's code.
            std::_Exit(held && host.refs == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginTest, RegistrationRoundTripTouchesOnlyItsOwnKeys)
{
    {
        // Entries of another class come first, one of them under the shared CLSID group. Removing
        // that whole group on unregistering would lose them.
        QSettings reg(home.classesFile(), QSettings::IniFormat);
        reg.setValue(QStringLiteral("Other.Thing/CLSID/Default"), QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
        reg.setValue(QStringLiteral("CLSID/{00000000-1111-2222-3333-444444444444}/InprocServer32/Default"),
                     QStringLiteral("/usr/lib/other.so"));
        reg.sync();
    }
    // The baseline for the end of the test: after unregistering, the list of keys must be exactly
    // this one again.
    const QStringList foreign = QSettings(home.classesFile(), QSettings::IniFormat).allKeys();

    ASSERT_EQ(Module::get().registerServer(), orva::S_OK);
    // The expected path is canonical, with symbolic links and relative parts resolved, because the
    // texts are compared as they are.
    const QString modulePath = QFileInfo(QStringLiteral(ORVA_MODULE_FILE)).canonicalFilePath();
    EXPECT_EQ(orva::registry::modulePathForProgId(QStringLiteral("ORVACorpInfo.ORVACorpInfo")), modulePath);
    {
        // A new QSettings object reads what the module has left in the file, independently of the
        // objects used earlier.
        QSettings reg(home.classesFile(), QSettings::IniFormat);
        const QString cls = QStringLiteral("CLSID/{AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}");
        EXPECT_EQ(reg.value(cls + QStringLiteral("/Default")).toString(), QStringLiteral("ORVACorpInfo Object"));
        EXPECT_EQ(reg.value(cls + QStringLiteral("/InprocServer32/ThreadingModel")).toString(),
                  QStringLiteral("Apartment"));
        EXPECT_EQ(reg.value(cls + QStringLiteral("/ProgID/Default")).toString(),
                  QStringLiteral("ORVACorpInfo.ORVACorpInfo"));
        EXPECT_EQ(reg.value(QStringLiteral("ORVACorpInfo.ORVACorpInfo/Default")).toString(),
                  QStringLiteral("ORVACorpInfo Object"));
        EXPECT_EQ(reg.value(QStringLiteral("TypeLib/{BD0BF780-75AC-428B-AD2B-FC62D0A7A263}/1.0/0/linux64/Default"))
                      .toString(), modulePath);
    }
    // Registering again changes nothing.
    const QStringList registered = QSettings(home.classesFile(), QSettings::IniFormat).allKeys();
    ASSERT_EQ(Module::get().registerServer(), orva::S_OK);
    // Compares the names of the keys, so a second registration may neither add a key nor drop one.
    EXPECT_EQ(QSettings(home.classesFile(), QSettings::IniFormat).allKeys(), registered);

    ASSERT_EQ(Module::get().unregisterServer(), orva::S_OK);
    EXPECT_EQ(QSettings(home.classesFile(), QSettings::IniFormat).allKeys(), foreign);
    EXPECT_EQ(orva::registry::modulePathForProgId(QStringLiteral("ORVACorpInfo.ORVACorpInfo")), QString());
}

TEST_F(PluginTest, RegistrationFailsCleanlyWhenTheStoreCannotBeWritten)
{
    // A regular file stands where the configuration folder should be, so nothing can be created
    // below it. Unlike permission bits, this also stops a privileged user.
    const QString notAFolder = home.path() + QStringLiteral("/file");
    QFile f(notAFolder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_CONFIG_HOME", notAFolder.toLocal8Bit());
    EXPECT_EQ(Module::get().registerServer(), orva::E_FAIL);
}

} // namespace
