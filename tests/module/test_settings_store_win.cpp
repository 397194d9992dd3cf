// The settings store as the registry key HKCU\Software\VRAX\ORVAISSYS:
// what the module writes is read back by reg.exe, and what other programs
// write there (through the registry API or QSettings' native store) is read
// by the module: string values, names without regard to case, the keys
// below left alone, other writers at the same time, a lock held or
// abandoned, and a write that fails part way.
#include "ConfigHome.h"
#include "SettingsPeer.h"

#include "ut9GVariable.h"

#include "formkit/testing/ScriptedMessages.h"

#include <QSettings>
#include <QThread>

#include <windows.h>

using testsupport::ConfigHome;
using testsupport::userstore::exported;
using testsupport::userstore::RegistryValue;

namespace {

[[maybe_unused]] auto *const failingDefaults = fk::testing::registerFailingDefaults();

QString stringOf(const RegistryValue &v)
{
    QString s(reinterpret_cast<const QChar *>(v.data.constData()), v.data.size() / 2);
    while (!s.isEmpty() && s.back() == QChar(0))
        s.chop(1);
    return s;
}

// The values of the key, by name as stored.
std::map<QString, RegistryValue> byName()
{
    std::map<QString, RegistryValue> out;
    for (const RegistryValue &v : exported())
        out[v.name] = v;
    return out;
}

bool operator==(const RegistryValue &a, const RegistryValue &b)
{
    return a.name == b.name && a.type == b.type && a.data == b.data;
}

// QSettings' native store of the user at the module's key.
std::unique_ptr<QSettings> nativeSettings()
{
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VRAX"),
                                         QStringLiteral("ORVAISSYS"));
    s->setFallbacksEnabled(false);
    return s;
}

TEST(RegistryStore, TheStoreIsTheUsersKeyMadeWhenMissingWithStringValues)
{
    ConfigHome home;
    EXPECT_FALSE(testsupport::userstore::keyExists());
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("C:\\物业, 数据\\")));
    EXPECT_EQ(testsupport::userstore::registryKey(), QStringLiteral("HKEY_CURRENT_USER\\Software\\VRAX\\ORVAISSYS"));
    const QList<RegistryValue> values = exported();
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].name, QStringLiteral("AppPath"));
    EXPECT_EQ(values[0].type, unsigned(REG_SZ));
    EXPECT_EQ(stringOf(values[0]), QStringLiteral("C:\\物业, 数据\\"));
    // A Windows program reading the key through QSettings finds it too.
    EXPECT_EQ(nativeSettings()->value(QStringLiteral("AppPath")).toString(), QStringLiteral("C:\\物业, 数据\\"));
}

struct RoundTripCase
{
    const char *what;
    QString name;
    QString value;
    // QSettings' native store reads and writes it as it is: no "/" or "\"
    // in the name (key separators to QSettings), no "@" first and no NUL in
    // the value (QSettings stores those in forms of its own: "@@…", binary).
    bool qtAsIs;
};

TEST(RegistryStore, StringsRoundTripWithOtherProgramsBothWays)
{
    const std::vector<RoundTripCase> cases = {
        {"comma and semicolon", QStringLiteral("CorpName"), QStringLiteral("广州越秀物业, 分公司; 一部"), true},
        {"equals sign", QStringLiteral("CorpName"), QStringLiteral("a=b"), true},
        {"backslashes", QStringLiteral("DBLocPath"), QStringLiteral("C:\\app\\DB\\ORVAIS.GDB"), true},
        {"trailing backslash", QStringLiteral("AppPath"), QStringLiteral("C:\\ORVAIS\\"), true},
        {"double quotes", QStringLiteral("CorpName"), QStringLiteral("\"全引号\" and \"half"), true},
        {"leading and trailing blanks", QStringLiteral("CorpName"), QStringLiteral("  前后空格 "), true},
        {"tab and line breaks", QStringLiteral("CorpName"), QStringLiteral("\t换行\n和\r\n回车\t"), true},
        {"percent signs", QStringLiteral("AppPath"), QStringLiteral("%APPDATA%\\ORVAIS"), true},
        {"at sign first", QStringLiteral("CorpName"), QStringLiteral("@Variant(x)"), false},
        {"NUL", QStringLiteral("CorpName"), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("1b"), false},
        {"Chinese", QStringLiteral("CorpName"), QStringLiteral("广州市白云物业管理有限公司"), true},
        {"beyond the basic plane", QStringLiteral("CorpName"), QStringLiteral("𠮷野家"), true},
        {"empty", QStringLiteral("CorpName"), QString(), true},
        {"4 KB", QStringLiteral("CorpName"), QStringLiteral("物业,a;\\\"").repeated(512), true},
        {"name with spaces", QStringLiteral("my corp name"), QStringLiteral("x"), true},
        {"non-ASCII name", QStringLiteral("企业名称"), QStringLiteral("y"), true},
        {"name with signs", QStringLiteral("a=b;c,d%e#g\"h"), QStringLiteral("z"), true},
        {"name with a backslash", QStringLiteral("a\\b"), QStringLiteral("z"), false},
    };
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The module writes; reg.exe reads a string of exactly that text.
            ConfigHome home;
            ASSERT_TRUE(orva::WriteRegString(c.name, c.value));
            const QList<RegistryValue> values = exported();
            ASSERT_EQ(values.size(), 1);
            EXPECT_EQ(values[0].name, c.name);
            EXPECT_EQ(values[0].type, unsigned(REG_SZ));
            // reg.exe, like every reader of C strings, ends the text at a
            // NUL; the module reads back all of it.
            EXPECT_EQ(stringOf(values[0]), c.value.left(c.value.indexOf(QChar(0))));
            EXPECT_EQ(orva::ReadRegString(c.name), c.value);
            if (c.qtAsIs)
                EXPECT_EQ(nativeSettings()->value(c.name).toString(), c.value) << "QSettings reads it otherwise";
        }
        {
            // Another program writes through the registry API, the module reads.
            ConfigHome home;
            home.store({{c.name, c.value}});
            EXPECT_EQ(orva::ReadRegString(c.name), c.value);
        }
        if (c.qtAsIs) {
            // A QSettings program writes, the module reads.
            ConfigHome home;
            {
                auto s = nativeSettings();
                s->setValue(QStringLiteral("Other/inner"), QStringLiteral("not ours"));
                s->setValue(c.name, c.value);
            }
            EXPECT_EQ(orva::ReadRegString(c.name), c.value);
            EXPECT_EQ(orva::ReadRegString(QStringLiteral("inner")), QString()) << "a key below's value";
        }
    }
}

TEST(RegistryStore, AValueOfAnotherTypeIsRefusedByItsTypeAndAnExpandStringReadAsStored)
{
    ConfigHome home;
    home.store({{QStringLiteral("DBAlias"), QByteArray("\x01\x02", 2)},
                {QStringLiteral("DBServer"), QVariant(7)},
                {QStringLiteral("bLocalLink"), QStringList{QStringLiteral("1"), QStringLiteral("2")}}});
    const std::vector<std::pair<const char *, const char *>> refused = {
        {"dbalias", "REG_BINARY"}, {"DBServer", "REG_DWORD"}, {"BLOCALLINK", "REG_MULTI_SZ"}};
    for (const auto &[name, type] : refused) {
        SCOPED_TRACE(name);
        try {
            orva::ReadRegString(QString::fromLatin1(name));
            ADD_FAILURE() << "no error raised";
        } catch (const orva::SettingsError &e) {
            EXPECT_EQ(e.name(), QString::fromLatin1(name));
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(type))) << e.message().toStdString();
        }
    }
    EXPECT_THROW(orva::GetDatabasePath(), orva::SettingsError);

    // A string written by the module replaces such a value, as REG_SZ.
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("DBServer"), QStringLiteral("dbhost/3051")));
    EXPECT_EQ(byName()[QStringLiteral("DBServer")].type, unsigned(REG_SZ));
    EXPECT_EQ(stringOf(byName()[QStringLiteral("DBServer")]), QStringLiteral("dbhost/3051"));

    // REG_EXPAND_SZ is a string: read as stored, the variables not expanded.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VRAX\\ORVAISSYS", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const wchar_t path[] = L"%APPDATA%\\ORVAIS\\";
    ASSERT_EQ(RegSetValueExW(key, L"AppPath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(path), sizeof path),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(byName()[QStringLiteral("AppPath")].type, unsigned(REG_EXPAND_SZ));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("apppath")), QStringLiteral("%APPDATA%\\ORVAIS\\"));
}

TEST(RegistryStore, AnotherSpellingIsReplacedAndWhatTheModuleDidNotWriteIsKept)
{
    ConfigHome home;
    home.store({{QStringLiteral("DBLOCPATH"), QStringLiteral("/a")},
                {QStringLiteral("Kept"), QVariant(42)},
                {QStringLiteral("KeptBytes"), QByteArray("\x00\xff", 2)}});
    {
        auto s = nativeSettings();
        s->setValue(QStringLiteral("Other/DBLocPath"), QStringLiteral("/group"));
    }
    const auto before = byName();
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBLocPath")), QStringLiteral("/a"));
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("DBLocPath"), QStringLiteral("/新")));

    QStringList subkeys;
    const QList<RegistryValue> values = exported(&subkeys);
    QStringList names;
    for (const RegistryValue &v : values)
        names << v.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("DBLocPath"), QStringLiteral("Kept"), QStringLiteral("KeptBytes")}));
    auto after = byName();
    EXPECT_EQ(stringOf(after[QStringLiteral("DBLocPath")]), QStringLiteral("/新"));
    EXPECT_TRUE(after[QStringLiteral("Kept")] == before.at(QStringLiteral("Kept")));
    EXPECT_TRUE(after[QStringLiteral("KeptBytes")] == before.at(QStringLiteral("KeptBytes")));
    EXPECT_EQ(subkeys, QStringList{QStringLiteral("Other")});
    EXPECT_EQ(nativeSettings()->value(QStringLiteral("Other/DBLocPath")).toString(), QStringLiteral("/group"));
}

// A QSettings program and the module writing at the same time: the registry
// takes each value whole, so neither loses a value or reads a torn one.
TEST(RegistryStore, AQSettingsWriterAndTheModuleWritingAtOnceLoseNothing)
{
    ConfigHome home;
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("Writer"), QStringLiteral("-1")));
    const int count = 60;
    testsupport::SettingsPeer peer;
    ASSERT_TRUE(peer.start({QStringLiteral("write-native"), QStringLiteral("Writer"), QString::number(count)}));
    int lastWriter = -1, rounds = 0;
    bool peerDone = false;
    for (; rounds < count || !peerDone; ++rounds) {
        const QString mine = QString(rounds + 1, QLatin1Char('m'));
        QString why;
        ASSERT_TRUE(orva::WriteRegString(QStringLiteral("Module"), mine, &why)) << why.toStdString();
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("Module")), mine) << "the module's value was lost";
        bool ok = false;
        const int writer = orva::ReadRegString(QStringLiteral("Writer")).toInt(&ok);
        ASSERT_TRUE(ok) << "a torn value";
        EXPECT_GE(writer, lastWriter) << "the QSettings writer's value was lost";
        lastWriter = writer;
        peerDone = peerDone || peer.process().waitForFinished(0);
        ASSERT_LT(rounds, 5000) << "the QSettings writer does not finish";
    }
    EXPECT_TRUE(peer.waitFor("done"));
    EXPECT_EQ(peer.exitCode(), 0);
    auto values = byName();
    EXPECT_EQ(stringOf(values[QStringLiteral("Writer")]), QString::number(count - 1));
    EXPECT_EQ(stringOf(values[QStringLiteral("Module")]), QString(rounds, QLatin1Char('m')));
}

// Two copies of the module writing at once, each its own value: every
// write lands.
TEST(RegistryStore, TwoCopiesOfTheModuleWritingAtOnceLoseNothing)
{
    ConfigHome home;
    const int count = 100;
    testsupport::SettingsPeer peer;
    ASSERT_TRUE(peer.start({QStringLiteral("module-write"), QStringLiteral("Other"), QString::number(count)}));
    for (int i = 0; i < count; ++i) {
        QString why;
        ASSERT_TRUE(orva::WriteRegStrings({{QStringLiteral("Mine"), QString::number(i)},
                                           {QStringLiteral("MineToo"), QString::number(i)}},
                                          &why))
            << why.toStdString();
    }
    EXPECT_TRUE(peer.waitFor("done"));
    EXPECT_EQ(peer.exitCode(), 0);
    auto values = byName();
    EXPECT_EQ(stringOf(values[QStringLiteral("Other")]), QString::number(count - 1));
    EXPECT_EQ(stringOf(values[QStringLiteral("Mine")]), QString::number(count - 1));
    EXPECT_EQ(stringOf(values[QStringLiteral("MineToo")]), QString::number(count - 1));
}

TEST(RegistryStore, AWriterKilledWhileHoldingTheLockDoesNotBlockTheNext)
{
    ConfigHome home;
    testsupport::SettingsPeer peer;
    ASSERT_TRUE(peer.holdStoreLock());
    peer.kill();
    QString why;
    EXPECT_TRUE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("/a/"), &why)) << why.toStdString();
    EXPECT_EQ(stringOf(byName()[QStringLiteral("AppPath")]), QStringLiteral("/a/"));
}

struct FailedWriteCase
{
    const char *what;
    std::vector<std::pair<QString, QString>> values;
    QString cause; // part of the reason given
};

TEST(RegistryStore, AWriteThatCannotLandSaysWhyAndChangesNothing)
{
    // The registry refuses a value name beyond 16,383 characters: the values
    // written before it in the same write get their former state back.
    const QString tooLong = QString(16384, QLatin1Char('n'));
    testsupport::SettingsPeer peer;
    const std::vector<FailedWriteCase> cases = {
        {"the lock held by another copy of the module", {{QStringLiteral("corpname"), QStringLiteral("甲")}},
         QStringLiteral("正被另一个程序写入")},
        {"a name the registry refuses, after values written",
         {{QStringLiteral("AppPath"), QStringLiteral("/b/")},
          {QStringLiteral("CorpName"), QStringLiteral("新")},
          {tooLong, QStringLiteral("x")}},
         QStringLiteral("无法写入本机设置 HKEY_CURRENT_USER\\SOFTWARE\\VRAX\\ORVAISSYS")},
    };
    for (const FailedWriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHome home;
        home.store({{QStringLiteral("APPPATH"), QStringLiteral("/a/")}, {QStringLiteral("Kept"), QVariant(1)}});
        if (c.cause.contains(QStringLiteral("另一个程序")))
            ASSERT_TRUE(peer.holdStoreLock());
        const auto before = byName();
        QString why;
        {
            fk::testing::ScriptedMessages msgs;
            msgs.setExpectAllUsed(false);
            EXPECT_FALSE(orva::WriteRegStrings(c.values, &why));
            EXPECT_TRUE(msgs.requests().empty()) << "a write tells its caller, not the user";
        }
        EXPECT_TRUE(why.contains(c.cause)) << why.toStdString();
        const auto after = byName();
        EXPECT_EQ(after.size(), before.size());
        for (const auto &[name, v] : before) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_EQ(after.count(name), 1u) << "gone, or stored under another spelling";
            EXPECT_TRUE(after.at(name) == v);
        }
        peer.release();
    }
}

TEST(RegistryStore, AKeyThatCannotBeOpenedGivesEmptyReadsAndFailedWrites)
{
    const std::vector<std::pair<const char *, QString>> cases = {
        {"the store's key shut", QStringLiteral("Software\\VRAX\\ORVAISSYS")},
        {"its parent shut, the store's key not made yet", QStringLiteral("Software\\VRAX")},
    };
    for (const auto &[what, path] : cases) {
        SCOPED_TRACE(what);
        ConfigHome home;
        if (path.endsWith(QStringLiteral("ORVAISSYS")))
            home.store({{QStringLiteral("AppPath"), QStringLiteral("/a/")}});
        testsupport::userstore::KeyShutOut shut(path);
        fk::testing::ScriptedMessages msgs; // no box: a read tells no one, a write its caller
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
        QString why;
        EXPECT_FALSE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("/b/"), &why));
        EXPECT_TRUE(why.contains(QStringLiteral("无法打开本机设置 HKEY_CURRENT_USER\\SOFTWARE\\VRAX\\ORVAISSYS")))
            << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("error 5"))) << why.toStdString();
        // The default location applies; nothing could be stored.
        EXPECT_EQ(orva::GetDatabasePath(), orva::DefaultDatabaseFile());
    }
}

} // namespace
