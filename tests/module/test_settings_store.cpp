// The settings store: names without regard to case, string values only,
// a store that cannot be read, the database location and the formats.
#include "ConfigHome.h"

#include "ut9GVariable.h"

#include "formkit/Formats.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QDir>
#include <QFile>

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
    home.store({{QStringLiteral("DBAlias"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                {QStringLiteral("DBServer"), QByteArray("\x01\x02", 2)},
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
