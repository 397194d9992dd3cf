// The settings store: names without regard to case, string values only,
// a store that cannot be read, the database location and the formats.
#include "ConfigHome.h"

#include "ut9GVariable.h"

#include "formkit/Formats.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSettings>
#include <QSize>

using testsupport::ConfigHome;

namespace {

// A box or error display that no test expects fails the test, never waits.
[[maybe_unused]] auto *const failingDefaults = fk::testing::registerFailingDefaults();

TEST(SettingsStore, ReadsAndWritesStringsInTheUsersStore)
{
    ConfigHome home;
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("/srv/物业, 数据/")));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QStringLiteral("/srv/物业, 数据/"));
    // Another program sees the same value in the same file.
    EXPECT_EQ(home.stored(QStringLiteral("AppPath")).toString(), QStringLiteral("/srv/物业, 数据/"));
}

TEST(SettingsStore, NamesMatchWithoutRegardToCase)
{
    ConfigHome home;
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("corpname"), QStringLiteral("甲公司")));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpName")), QStringLiteral("甲公司"));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CORPNAME")), QStringLiteral("甲公司"));

    // Writing under another spelling replaces the value: one key remains.
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("CorpName"), QString()));
    EXPECT_EQ(home.storedKeys(), QStringList{QStringLiteral("CorpName")});
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("corpname")), QString());

    // A name stored by another program in its own spelling is found too.
    home.store({{QStringLiteral("DBLOCPATH"), QStringLiteral("/x.fdb")}});
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBLocPath")), QStringLiteral("/x.fdb"));
}

TEST(SettingsStore, SeveralValuesAreWrittenTogetherOrNotAtAll)
{
    ConfigHome home;
    home.store({{QStringLiteral("CORPNAME"), QStringLiteral("旧名称")}, {QStringLiteral("AppPath"), QStringLiteral("/a/")}});
    ASSERT_TRUE(orva::WriteRegStrings({{QStringLiteral("FullCorpCode"), QStringLiteral("4401001234P")},
                                       {QStringLiteral("corpname"), QStringLiteral("甲公司")}}));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("FullCorpCode")), QStringLiteral("4401001234P"));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpName")), QStringLiteral("甲公司"));
    QStringList keys = home.storedKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("AppPath"), QStringLiteral("FullCorpCode"), QStringLiteral("corpname")}));

    // A nameless entry refuses the whole write: the other value stays as it was.
    EXPECT_FALSE(orva::WriteRegStrings({{QStringLiteral("AppPath"), QStringLiteral("/b/")}, {QString(), QStringLiteral("x")}}));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QStringLiteral("/a/"));
}

TEST(SettingsStore, EachCallSeesChangesOfOtherPrograms)
{
    ConfigHome home;
    home.store({{QStringLiteral("DBServer"), QStringLiteral("one")}});
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBServer")), QStringLiteral("one"));
    home.store({{QStringLiteral("DBServer"), QStringLiteral("second value")}});
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBServer")), QStringLiteral("second value"));
}

TEST(SettingsStore, AValueThatIsNoStringRaises)
{
    ConfigHome home;
    home.store({{QStringLiteral("DBAlias"), QByteArray("\x01\x02", 2)},
                {QStringLiteral("DBServer"), QVariant(QPoint(3, 4))},
                {QStringLiteral("bLocalLink"), QVariant(QSize(1, 2))}});
    for (const char *name : {"DBAlias", "dbserver", "bLocalLink"}) {
        SCOPED_TRACE(name);
        try {
            orva::ReadRegString(QString::fromLatin1(name));
            ADD_FAILURE() << "no error raised";
        } catch (const orva::SettingsError &e) {
            EXPECT_EQ(e.name(), QString::fromLatin1(name));
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(name)));
        }
    }
    // The error reaches the caller of the location resolution as well.
    EXPECT_THROW(orva::GetDatabasePath(), orva::SettingsError);
    // Writing a string replaces such a value.
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("DBAlias"), QStringLiteral("ok")));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBAlias")), QStringLiteral("ok"));
}

// Points TMPDIR below a plain file for the life of the object: nothing can
// be made there, not even by root.
class UnwritableTemp
{
public:
    UnwritableTemp() : m_old(qgetenv("TMPDIR"))
    {
        QFile f(m_dir.file(QStringLiteral("file")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        qputenv("TMPDIR", m_dir.file(QStringLiteral("file/tmp")).toLocal8Bit());
    }
    ~UnwritableTemp() { qputenv("TMPDIR", m_old); }

private:
    testsupport::TempDir m_dir;
    QByteArray m_old;
};

struct VerbatimCase
{
    const char *what;
    QByteArray line;  // as written by hand
    QString expected; // as read
};

TEST(SettingsStore, ValuesAreVerbatimStringsByHandAndByTheModule)
{
    const std::vector<VerbatimCase> cases = {
        {"comma in a path", "DBLocPath=/data/a,b/ORVAIS.GDB", QStringLiteral("/data/a,b/ORVAIS.GDB")},
        {"comma and blank", "DBLocPath=/srv/物业, 数据/x.gdb", QStringLiteral("/srv/物业, 数据/x.gdb")},
        {"quotes inside", "DBLocPath=/d/\"引号\"/a.gdb", QStringLiteral("/d/\"引号\"/a.gdb")},
        {"backslashes", "DBLocPath=C:\\数据\\new\\ORVAIS.GDB", QStringLiteral("C:\\数据\\new\\ORVAIS.GDB")},
        {"double backslash", "DBLocPath=\\\\srv\\share", QStringLiteral("\\\\srv\\share")},
        {"semicolon and equals", "DBLocPath=/a;b=c/d.gdb", QStringLiteral("/a;b=c/d.gdb")},
        {"blanks around the equals sign", "DBLocPath = /e/f.gdb ", QStringLiteral("/e/f.gdb")},
        {"a quoted value", "DBLocPath=\" /lead/and trail \"", QStringLiteral(" /lead/and trail ")},
        {"two quoted pieces stay as written", "DBLocPath=\"a\", \"b\"", QStringLiteral("\"a\", \"b\"")},
        {"only a leading quote", "DBLocPath=\"/half", QStringLiteral("\"/half")},
        {"at sign doubled", "DBLocPath=@@x", QStringLiteral("@x")},
        {"Chinese", "DBLocPath=/数据/物业管理企业.GDB", QStringLiteral("/数据/物业管理企业.GDB")},
    };
    for (const VerbatimCase &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHome home;
        UnwritableTemp tmp;
        home.writeRaw("[General]\nbLocalLink=1\n" + c.line + "\n[Other]\nkept=\"as, is\"\n");
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBLocPath")), c.expected);
        EXPECT_EQ(orva::GetDatabasePath(), c.expected);

        // Written by the module and read back: the same string; the rest of
        // the file is left as written.
        const QString written = c.expected + QStringLiteral("\\\"再, 写\"");
        ASSERT_TRUE(orva::WriteRegString(QStringLiteral("dblocpath"), written));
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBLocPath")), written);
        EXPECT_EQ(home.storedKeys(), (QStringList{QStringLiteral("bLocalLink"), QStringLiteral("dblocpath")}));
        EXPECT_TRUE(home.bytes().endsWith("\n[Other]\nkept=\"as, is\"\n")) << home.bytes().toStdString();
        EXPECT_TRUE(home.bytes().startsWith("[General]\nbLocalLink=1\n")) << home.bytes().toStdString();
    }

    // Values that cannot stand verbatim in a line come back unchanged too.
    ConfigHome home;
    UnwritableTemp tmp;
    for (const QString &v : {QStringLiteral(" 前后空格 "), QStringLiteral("换行\n和\r回车\t制表"),
                             QStringLiteral("\"全引号\""), QStringLiteral("@Variant(x)"), QStringLiteral("\x01\x7f9"),
                             QStringLiteral("\\"), QString()}) {
        ASSERT_TRUE(orva::WriteRegString(QStringLiteral("CorpName"), v));
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("corpname")), v);
    }
    // Nothing was put anywhere but the store's own folder.
    EXPECT_EQ(QDir(QFileInfo(home.settingsFile()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("ORVAISSYS.conf")});
}

TEST(SettingsStore, AStoreWrittenByQtsIniWriterIsRead)
{
    ConfigHome home;
    {
        QSettings s(home.settingsFile(), QSettings::IniFormat);
        s.setValue(QStringLiteral("AppPath"), QStringLiteral("/srv/物业, 数据/"));
        s.setValue(QStringLiteral("DBAlias"), QStringLiteral(" C:\\db\\\"x\" "));
        s.setValue(QStringLiteral("DBServer"), QStringLiteral("@host"));
    }
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QStringLiteral("/srv/物业, 数据/"));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBAlias")), QStringLiteral(" C:\\db\\\"x\" "));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBServer")), QStringLiteral("@host"));
}

TEST(SettingsStore, AStoreThatCannotBeReadGivesEmptyReadsAndFailedWrites)
{
    {
        SCOPED_TRACE("a folder where the file should be");
        ConfigHome home;
        ASSERT_TRUE(QDir().mkpath(home.settingsFile()));
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
        EXPECT_FALSE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("/a/")));
        // The default location applies; nothing could be stored.
        EXPECT_EQ(orva::GetDatabasePath(), orva::DefaultDatabaseFile());
    }
    {
        SCOPED_TRACE("the config folder is a file");
        ConfigHome home;
        const QString notAFolder = home.path() + QStringLiteral("/file");
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("XDG_CONFIG_HOME", notAFolder.toLocal8Bit());
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
        EXPECT_FALSE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("/a/")));
        EXPECT_EQ(orva::GetDatabasePath(), orva::DefaultDatabaseFile());
    }
}

TEST(SettingsStore, AMalformedFileIsNeitherReadNorOverwritten)
{
    ConfigHome home;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(home.settingsFile()).absolutePath()));
    static const char garbage[] = "[General\n\xff\xfe\x00=\x01\n=x\n[\n@Variant(\x00\x00)\n"
                                  "AppPath=@Variant(\\0\\0\\0\\x7f)\nDBLocPath=\"unterminated\n";
    const QByteArray content(garbage, sizeof garbage - 1);
    {
        QFile f(home.settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
    EXPECT_FALSE(orva::WriteRegString(QStringLiteral("bLocalLink"), QStringLiteral("1")));
    EXPECT_EQ(orva::GetDatabasePath(), orva::DefaultDatabaseFile());
    QFile f(home.settingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content) << "the file is left as it was";
}

struct PathCase
{
    const char *what;
    std::vector<std::pair<const char *, const char *>> stored; // name, value
    QString expected;
    bool writesDefault;
};

TEST(DatabasePath, ResolvesFromTheStore)
{
    const QString def = QStringLiteral("/opt/orvais/") + orva::DefaultDatabaseFile();
    const std::vector<PathCase> cases = {
        {"bLocalLink missing", {}, def, true},
        {"bLocalLink empty", {{"bLocalLink", ""}}, def, true},
        {"bLocalLink other", {{"bLocalLink", "x"}}, def, true},
        {"bLocalLink 3", {{"bLocalLink", "3"}}, def, true},
        {"bLocalLink blanks only", {{"bLocalLink", " \t "}}, def, true},
        {"server kind between blanks",
         {{"bLocalLink", " 2 "}, {"DBServer", "dbhost/3051"}, {"DBAlias", "/data/orvais.fdb"}},
         QStringLiteral("dbhost/3051:/data/orvais.fdb"), false},
        {"server kind, values as stored", {{"bLocalLink", "2x"}, {"DBServer", " s "}},
         QStringLiteral(" s :"), false},
        {"file kind without DBLocPath", {{"bLocalLink", "1"}}, QString(), false},
        {"file kind, first character counts",
         {{"bLocalLink", "1abc"}, {"DBLocPath", " /data/a.fdb "}}, QStringLiteral(" /data/a.fdb "), false},
        {"file kind after control characters", {{"bLocalLink", "\x01\t1\n"}, {"DBLocPath", "/b.fdb"}},
         QStringLiteral("/b.fdb"), false},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHome home;
        home.store({{QStringLiteral("AppPath"), QStringLiteral("/opt/orvais/")}});
        for (const auto &[name, value] : c.stored)
            home.store({{QString::fromLatin1(name), QString::fromLatin1(value)}});
        const QStringList keysBefore = home.storedKeys();

        EXPECT_EQ(orva::GetDatabasePath(), c.expected);
        if (c.writesDefault) {
            EXPECT_EQ(home.stored(QStringLiteral("bLocalLink")).toString(), QStringLiteral("1"));
            EXPECT_EQ(home.stored(QStringLiteral("DBLocPath")).toString(), def);
            // The next resolution takes the stored file path.
            EXPECT_EQ(orva::GetDatabasePath(), def);
        } else {
            EXPECT_EQ(home.storedKeys(), keysBefore);
        }
    }
}

TEST(DatabasePath, MissingAppPathGivesTheRelativeDefault)
{
    ConfigHome home;
    EXPECT_EQ(orva::GetDatabasePath(), orva::DefaultDatabaseFile());
    EXPECT_EQ(home.stored(QStringLiteral("DBLocPath")).toString(), orva::DefaultDatabaseFile());
#if !defined(Q_OS_WIN)
    EXPECT_EQ(orva::DefaultDatabaseFile(), QStringLiteral("DB/ORVAIS.GDB"));
#endif
}

TEST(DateFormats, AppliesTheSixProcessFormats)
{
    fk::DateTimeFormats &f = fk::processFormats();
    f.dateSeparator = QLatin1Char('/');
    f.shortDateFormat = QStringLiteral("M/d/yy");
    f.longTimeFormat = QStringLiteral("h:mm AP");
    orva::SetDateFormats();
    fk::DateTimeFormats expected;
    expected.dateSeparator = QLatin1Char('-');
    expected.shortDateFormat = QStringLiteral("yyyy-MM-dd");
    expected.longDateFormat = QStringLiteral("yyyy'年'M'月'd'日'");
    expected.timeSeparator = QLatin1Char(':');
    expected.shortTimeFormat = QStringLiteral("HH:mm:ss");
    expected.longTimeFormat = QStringLiteral("HH:mm:ss");
    EXPECT_EQ(fk::processFormats(), expected);
    orva::SetDateFormats();
    EXPECT_EQ(fk::processFormats(), expected);
}

TEST(ModuleNames, TheEditorCaptionIsTheSecondEntry)
{
    ASSERT_EQ(orva::ModuleNames.size(), 8u);
    EXPECT_EQ(orva::ModuleNames[0], QStringLiteral("评估机构信息管理"));
    EXPECT_EQ(orva::ModuleNames[1], QStringLiteral("物业管理企业基本信息"));
    EXPECT_EQ(orva::ModuleNames[7], QStringLiteral("企业年报"));
}

} // namespace
