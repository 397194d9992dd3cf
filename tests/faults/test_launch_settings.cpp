// The whole launch with a settings store that cannot be read: ShowForm
// without a host connection, so that the module resolves the database from
// the store. The default location applies (the application folder is
// unknown, so the default file below the working folder), the editor opens
// on it with its data, a malformed store is told once as the launch reads
// it, a save tells that the identity could not be copied, and the broken
// store is left exactly as it was.
#include "FaultSuite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using faults::expectKept;

namespace {

// The working folder for the life of the object.
class WorkingFolder
{
public:
    explicit WorkingFolder(const QString &path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~WorkingFolder() { QDir::setCurrent(m_old); }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    QString m_old;
};

struct BrokenStore
{
    const char *what;
    // Puts the broken store in place of the file at `path`.
    std::function<void(const QString &path)> make;
    bool toldAtLaunch; // a malformed store: the launch's read tells it
    QString cause;     // in the save's message
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(LaunchWithBrokenSettings, TheDefaultLocationAppliesAndTheStoreIsLeftAlone)
{
    static const char garbage[] = "[General\n\xff\xfe\x00=\x01\nAppPath=@Variant(\\0\\0\\0\\x7f)\n"
                                  "bLocalLink=\"2\nDBServer=nowhere\n[\n";
    const std::vector<BrokenStore> stores = {
        {"malformed", [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(garbage, sizeof garbage - 1));
         },
         true, QStringLiteral("格式有误")},
        {"a folder in its place", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }, false,
         QStringLiteral("是一个文件夹")},
        // Reading it would wait for a writer that never comes.
        {"a named pipe in its place",
         [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, false,
         QStringLiteral("不是普通文件")},
    };
    for (const BrokenStore &store : stores) {
        SCOPED_TRACE(store.what);
        faults::FaultScope fault;
        testsupport::ConfigHome home;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home.settingsFile()).absolutePath()));
        ASSERT_NO_FATAL_FAILURE(store.make(home.settingsFile()));
        const QFileInfo before(home.settingsFile());
        const QByteArray bytesBefore = before.isFile() ? fileBytes(home.settingsFile()) : QByteArray();

        // The default database below the working folder.
        testsupport::TempDir app;
        ASSERT_TRUE(QDir().mkpath(app.file(QStringLiteral("DB"))));
        const QString file = app.file(QStringLiteral("DB/ORVAIS.GDB"));
        demodb::createDatabase(file.toStdString(), demodb::Seed::Demo);
        const QString seededName = testsupport::committedRows(file, QStringLiteral("select CORPNAME from tbwycorpbasicinfo"))
                                       .value(0);
        WorkingFolder cwd(app.path());

        testsupport::TestHost host;
        testsupport::MdiMainWindow main;
        host.mainForm = &main;
        host.database = nullptr;
        QPointer<QWidget> editor;
        {
            fk::testing::ScriptedMessages msgs;
            if (store.toldAtLaunch)
                msgs.push(fk::mrOk);
            fk::testing::CapturedErrors errors;
            orva::IORVACorpInfo *obj = testsupport::createCorpInfo();
            ASSERT_NE(obj, nullptr);
            EXPECT_EQ(obj->ShowForm(&host), orva::S_OK);
            obj->Release();
            QApplication::processEvents();
            const QList<QMdiSubWindow *> subs = main.area->subWindowList();
            ASSERT_EQ(subs.size(), 1);
            editor = subs.first()->widget();
            EXPECT_TRUE(editor->isVisible());
            EXPECT_EQ(errors.messages(), std::vector<QString>());
            ASSERT_EQ(msgs.requests().size(), store.toldAtLaunch ? 1u : 0u);
            if (store.toldAtLaunch)
                EXPECT_TRUE(msgs.lastText().contains(QDir::toNativeSeparators(home.settingsFile())))
                    << msgs.lastText().toStdString();
        }
        auto *name = editor->findChild<fk::DBEdit *>(QStringLiteral("DBEdit1"));
        ASSERT_NE(name, nullptr);
        expectKept(name->text(), seededName, "the editor does not show the default database's record");

        // The editor works on it: a save goes through, the identity copy
        // into the broken store is told as failed, and the store is untouched.
        {
            fk::testing::ScriptedMessages msgs({fk::mrOk});
            fk::testing::CapturedErrors errors;
            main.activateWindow();
            QApplication::setActiveWindow(&main);
            name->setFocus();
            name->selectAll();
            faults::enterText(name, QStringLiteral("默认位置"));
            editor->findChild<QToolButton *>(QStringLiteral("btnSave"))->click();
            QApplication::processEvents();
            EXPECT_EQ(errors.messages(), std::vector<QString>());
            ASSERT_EQ(msgs.requests().size(), 1u);
            EXPECT_TRUE(msgs.lastText().startsWith(QStringLiteral("企业基本信息已经保存，但未能把企业标识写入本机设置")));
            EXPECT_TRUE(msgs.lastText().contains(store.cause)) << msgs.lastText().toStdString();
        }
        const QFileInfo after(home.settingsFile());
        expectKept(after.isDir(), before.isDir(), "the store was replaced");
        expectKept(after.isFile(), before.isFile(), "the store was replaced");
        if (before.isFile())
            expectKept(fileBytes(home.settingsFile()), bytesBefore, "the store's content changed");

        delete editor->parentWidget();
        QApplication::processEvents();
        EXPECT_TRUE(editor.isNull());
        expectKept(testsupport::committedRows(file, QStringLiteral("select CORPNAME from tbwycorpbasicinfo")),
                   QStringList{QStringLiteral("默认位置")}, "the save did not reach the default database");
    }
}
