// The settings store: names without regard to case, string values only,
// a store that cannot be read, the database location and the formats.
#include "ConfigHome.h"
#include "SettingsPeer.h"

#include "ut9GVariable.h"

#include "formkit/Formats.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSettings>
#include <QSize>
#include <QThread>

#include <functional>

using testsupport::ConfigHome;

namespace {

// A box or error display that no test expects fails the test, never waits.
[[maybe_unused]] auto *const failingDefaults = fk::testing::registerFailingDefaults();

TEST(SettingsStore, ReadsAndWritesStringsInTheUsersStore)
{
    ConfigHome home;
    // A name that was never stored reads as an empty string, not as an error, so a caller cannot
    // tell it from a stored empty value.
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
    // The comma is the critical character: an INI value with an unquoted comma is read by
    // QSettings as a list, so the other program would not get this string back unless it is
    // quoted.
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
    // Writing an empty string keeps the key with an empty value; it does not remove it. The
    // spelling of the last write is the one that remains.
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
    // Adds one name and replaces another in a single write. "CORPNAME" gives way to "corpname",
    // and AppPath, which is not in the list, stays.
    ASSERT_TRUE(orva::WriteRegStrings({{QStringLiteral("FullCorpCode"), QStringLiteral("4401001234P")},
                                       {QStringLiteral("corpname"), QStringLiteral("甲公司")}}));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("FullCorpCode")), QStringLiteral("4401001234P"));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpName")), QStringLiteral("甲公司"));
    QStringList keys = home.storedKeys();
    keys.sort();
    // The sort goes by character code, which puts capitals before small letters, so "corpname"
    // comes last.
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
    // The first read must not leave a cached value behind: the same process has to see the new
    // content on its next call.
    home.store({{QStringLiteral("DBServer"), QStringLiteral("second value")}});
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBServer")), QStringLiteral("second value"));
}

TEST(SettingsStore, AValueThatIsNoStringRaises)
{
    ConfigHome home;
    home.store({{QStringLiteral("DBAlias"), QByteArray("\x01\x02", 2)},
                {QStringLiteral("DBServer"), QVariant(QPoint(3, 4))},
                {QStringLiteral("bLocalLink"), QVariant(QSize(1, 2))}});
    // "dbserver" is asked for in another spelling than the stored "DBServer", and the error has to
    // carry the name as the caller gave it.
    for (const char *name : {"DBAlias", "dbserver", "bLocalLink"}) {
        SCOPED_TRACE(name);
        try {
            orva::ReadRegString(QString::fromLatin1(name));
            // Reached only when the read returns instead of throwing. Other exception types are
            // not caught here and fail the test by themselves.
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
    // TMPDIR becomes "file/tmp" inside m_dir. As "file" is a plain file, nothing can be created
    // below it, so code that succeeds during this object's life did not need the temporary folder.
    UnwritableTemp() : m_old(qgetenv("TMPDIR"))
    {
        QFile f(m_dir.file(QStringLiteral("file")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        qputenv("TMPDIR", m_dir.file(QStringLiteral("file/tmp")).toLocal8Bit());
    }
    ~UnwritableTemp() { qputenv("TMPDIR", m_old); }

private:
    // Declared first so that the folder is made while TMPDIR still has its old value. The
    // destructor restores the variable before the folder itself is removed.
    testsupport::TempDir m_dir;
    QByteArray m_old;
};

// What QSettings reads from the store file: a copy read by a fresh QSettings
// (QSettings keeps what it read per file and per process, so reading the
// file itself after a quick change could give an older value).
QVariant qtRead(const ConfigHome &home, const QString &key)
{
    static int copies = 0;
    static testsupport::TempDir dir;
    // Each call gets a new name, copy1.conf, copy2.conf and so on. QFile::copy does not overwrite
    // an existing file, and a repeated path could be answered from what QSettings already holds
    // for it.
    const QString copy = dir.file(QStringLiteral("copy%1.conf").arg(++copies));
    QFile::copy(home.settingsFile(), copy);
    QSettings s(copy, QSettings::IniFormat);
    return s.value(key);
}

// One line of the store and its reading. Where qtList is false, expected is also what QSettings
// must return; where it is true, only the type of its result is checked.
struct HandWrittenCase
{
    const char *what;
    QByteArray line;  // as written by hand in the store's own section
    QString expected; // as the module reads it
    bool qtList;      // QSettings reads a list there (the module: the text as written)
};

TEST(SettingsStore, HandWrittenValuesReadAsQtsIniReaderReadsThem)
{
    // Backslashes need care. In C:\app\DB\ORVAIS.GDB, \a becomes the bell character, while \D and
    // \O are unknown escapes and vanish with their letter, leaving "C:", the bell and
    // "ppBRVAIS.GDB". Before a Chinese character the backslash swallows only the first of its
    // three UTF-8 bytes; the other two each read as U+FFFD. In the same line \n is a newline, so
    // "new" loses its first letter.
    const std::vector<HandWrittenCase> cases = {
        {"comma in a path", "DBLocPath=/data/a,b/ORVAIS.GDB", QStringLiteral("/data/a,b/ORVAIS.GDB"), true},
        {"comma and blank", "DBLocPath=/srv/物业, 数据/x.gdb", QStringLiteral("/srv/物业, 数据/x.gdb"), true},
        {"two quoted pieces", "DBLocPath=\"a\", \"b\"", QStringLiteral("\"a\", \"b\""), true},
        {"quotes inside", "DBLocPath=/d/\"引号\"/a.gdb", QStringLiteral("/d/引号/a.gdb"), false},
        {"backslashes are escapes", "DBLocPath=C:\\app\\DB\\ORVAIS.GDB", QStringLiteral("C:\appBRVAIS.GDB"), false},
        {"a backslash before Chinese", "DBLocPath=C:\\数据\\new", QStringLiteral("C:\uFFFD\uFFFD据\new"), false},
        {"doubled backslashes as QSettings writes them", "AppPath=C:\\\\ORVAIS\\\\", QStringLiteral("C:\\ORVAIS\\"), false},
        {"semicolon starts a comment", "DBLocPath=/a;b=c/d.gdb", QStringLiteral("/a"), false},
        {"blanks around the equals sign", "DBLocPath = /e/f.gdb ", QStringLiteral("/e/f.gdb"), false},
        {"a quoted value", "DBLocPath=\" /lead/and trail \"", QStringLiteral(" /lead/and trail "), false},
        {"a quoted value with a comma", "DBLocPath=\"广州, 分公司; 一部\"", QStringLiteral("广州, 分公司; 一部"), false},
        {"escapes", "DBLocPath=\"a\\tb\\nc\\\\d\\\"e\\x41\\101\"", QStringLiteral("a\tb\nc\\d\"eAA"), false},
        {"at sign doubled", "DBLocPath=@@x", QStringLiteral("@x"), false},
        {"@String form", "DBLocPath=@String(/x.gdb)", QStringLiteral("/x.gdb"), false},
        {"@Invalid form", "DBLocPath=@Invalid()", QString(), false},
        {"an unknown @ form", "DBLocPath=@Foo(1)", QStringLiteral("@Foo(1)"), false},
        {"Chinese", "DBLocPath=/数据/物业管理企业.GDB", QStringLiteral("/数据/物业管理企业.GDB"), false},
        {"percent-encoded name", "DB%4CocPath=/k.gdb", QStringLiteral("/k.gdb"), false},
        {"empty", "DBLocPath=", QString(), false},
    };
    for (const HandWrittenCase &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHome home;
        UnwritableTemp tmp;
        // Bytes that must survive the write untouched: a comment, another section, a quoted value,
        // and a DBLocPath that belongs to that section and must be neither read nor replaced.
        const QByteArray other = "\n; a comment\n[Other]\nkept=\"as, is\"\nDBLocPath=/not/this\n";
        home.writeRaw("[General]\nbLocalLink=1\n" + c.line + other);
        // Two names occur in the table. The percent-encoded one does not start with "AppPath" and
        // is asked for as DBLocPath, which is what it decodes to: %4C is "L".
        const QString key = c.line.startsWith("AppPath") ? QStringLiteral("AppPath") : QStringLiteral("DBLocPath");
        EXPECT_EQ(orva::ReadRegString(key), c.expected);
        const QVariant qt = qtRead(home, key);
        if (c.qtList) {
            // Here the two readers differ by design: QSettings splits the line at its commas, the
            // module returns the text with its commas and quotes.
            EXPECT_EQ(qt.typeId(), QMetaType::QStringList);
        } else {
            EXPECT_EQ(qt.toString(), c.expected) << "QSettings reads it otherwise";
        }

        // Written by the module: QSettings reads the same string; the rest
        // of the file is left as written.
        const QString written = c.expected + QStringLiteral("\\\"再, 写\"");
        // Written in small letters to show that the hand-written line is replaced in place, even
        // where its name was percent-encoded. It has to work while the temporary folder is
        // unusable.
        ASSERT_TRUE(orva::WriteRegString(key.toLower(), written));
        EXPECT_EQ(orva::ReadRegString(key), written);
        EXPECT_EQ(qtRead(home, key.toLower()).toString(), written);
        // Exactly two keys: the old spelling is gone, and the DBLocPath under [Other] is not
        // counted as one of the store's own.
        EXPECT_EQ(home.storedKeys(), (QStringList{QStringLiteral("bLocalLink"), key.toLower()}));
        EXPECT_TRUE(home.bytes().endsWith(other)) << home.bytes().toStdString();
        EXPECT_TRUE(home.bytes().startsWith("[General]\nbLocalLink=1\n")) << home.bytes().toStdString();
    }
}

// Names are part of the cases as well, since signs such as "=", ";" and "%" in a name need an
// encoding of their own.
struct RoundTripCase
{
    const char *what;
    QString name;
    QString value;
};

TEST(SettingsStore, StringsRoundTripWithQSettingsBothWays)
{
    // Several cases depend on what follows an escape. A hexadecimal escape takes in the hex digits
    // behind it, so U+0001 before "ab" written as \x1ab would come back as one character; the NUL
    // before "1b" has the same problem with octal digits. A leading "@" marks a typed value such
    // as @Variant and is doubled to stay plain text.
    const std::vector<RoundTripCase> cases = {
        {"comma", QStringLiteral("CorpName"), QStringLiteral("广州越秀物业, 分公司; 一部")},
        {"semicolon", QStringLiteral("CorpName"), QStringLiteral("a;b")},
        {"equals sign", QStringLiteral("CorpName"), QStringLiteral("a=b")},
        {"backslash", QStringLiteral("DBLocPath"), QStringLiteral("C:\\app\\DB\\ORVAIS.GDB")},
        {"trailing backslash", QStringLiteral("AppPath"), QStringLiteral("C:\\ORVAIS\\")},
        {"double quote", QStringLiteral("CorpName"), QStringLiteral("\"全引号\" and \"half")},
        {"leading and trailing blanks", QStringLiteral("CorpName"), QStringLiteral("  前后空格 ")},
        {"tab and newline", QStringLiteral("CorpName"), QStringLiteral("\t换行\n和\r\n回车\t")},
        {"control characters before hex digits", QStringLiteral("CorpName"), QStringLiteral("\x01" "ab\x7f" "9")},
        {"NUL", QStringLiteral("CorpName"), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("1b")},
        {"at sign first", QStringLiteral("CorpName"), QStringLiteral("@Variant(x)")},
        {"@String first", QStringLiteral("CorpName"), QStringLiteral("@String(x)")},
        {"at signs only", QStringLiteral("CorpName"), QStringLiteral("@@")},
        {"Chinese", QStringLiteral("CorpName"), QStringLiteral("广州市白云物业管理有限公司")},
        {"beyond the basic plane", QStringLiteral("CorpName"), QStringLiteral("𠮷野家")},
        {"empty", QStringLiteral("CorpName"), QString()},
        {"4 KB", QStringLiteral("CorpName"), QStringLiteral("物业,a;\\\"").repeated(512)},
        {"name with spaces", QStringLiteral("my corp name"), QStringLiteral("x")},
        {"non-ASCII name", QStringLiteral("企业名称"), QStringLiteral("y")},
        {"name with signs", QStringLiteral("a=b;c,d%e\\f#g"), QStringLiteral("z")},
    };
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The module writes, QSettings reads; the line is the one QSettings writes.
            ConfigHome home;
            {
                // The block ends before the TempDir below is made, since that one needs a usable
                // temporary folder again.
                UnwritableTemp tmp;
                ASSERT_TRUE(orva::WriteRegString(c.name, c.value));
            }
            // Nothing was put anywhere but the store's own folder.
            EXPECT_EQ(QDir(QFileInfo(home.settingsFile()).absolutePath())
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList{QStringLiteral("ORVAISSYS.conf")});
            EXPECT_EQ(orva::ReadRegString(c.name), c.value);
            const QVariant qt = qtRead(home, c.name);
            // The type is checked before the text: a comma left unquoted would make this a list,
            // whose toString() does not give the value back.
            EXPECT_EQ(qt.typeId(), QMetaType::QString);
            EXPECT_EQ(qt.toString(), c.value);

            testsupport::TempDir dir;
            const QString byQt = dir.file(QStringLiteral("qt.conf"));
            {
                // The inner block makes QSettings write its file in the destructor, before the
                // file is opened for comparison.
                QSettings s(byQt, QSettings::IniFormat);
                s.setValue(c.name, c.value);
            }
            QFile f(byQt);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // A store newly made by the module has no section header, while QSettings writes
            // [General]. Apart from that line the two files must agree byte for byte, in the
            // escaping of the name and of the value.
            EXPECT_EQ("[General]\n" + home.bytes(), f.readAll());
        }
        {
            // QSettings writes, the module reads.
            ConfigHome home;
            QDir().mkpath(QFileInfo(home.settingsFile()).absolutePath());
            {
                QSettings s(home.settingsFile(), QSettings::IniFormat);
                // Surrounds the tested value with things the module has to step over: a key in a
                // section of its own and a list value, which is no plain string.
                s.setValue(QStringLiteral("Other/inner"), QStringLiteral("not ours"));
                s.setValue(c.name, c.value);
                s.setValue(QStringLiteral("after"), QStringList{QStringLiteral("l1"), QStringLiteral("l2")});
            }
            EXPECT_EQ(orva::ReadRegString(c.name), c.value);
            // "inner" exists only under [Other]. Only keys of the general section belong to the
            // store, so it reads like a missing name.
            EXPECT_EQ(orva::ReadRegString(QStringLiteral("inner")), QString()) << "another section's";
        }
    }
}

TEST(SettingsStore, AStoreWrittenByQtsIniWriterIsRead)
{
    ConfigHome home;
    {
        QSettings s(home.settingsFile(), QSettings::IniFormat);
        s.setValue(QStringLiteral("AppPath"), QStringLiteral("/srv/物业, 数据/"));
        // Combines leading and trailing blanks, backslashes and quotes, which survive only if the
        // writer quotes and escapes them and the reader undoes both.
        s.setValue(QStringLiteral("DBAlias"), QStringLiteral(" C:\\db\\\"x\" "));
        s.setValue(QStringLiteral("DBServer"), QStringLiteral("@host"));
    }
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QStringLiteral("/srv/物业, 数据/"));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBAlias")), QStringLiteral(" C:\\db\\\"x\" "));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBServer")), QStringLiteral("@host"));
}

TEST(SettingsStore, ANameWrittenOnlyByOtherSpellingsIsReplacedAndOtherGroupsKept)
{
    ConfigHome home;
    // The name occurs twice in the store's section, the second time percent-encoded (%6C is "l").
    // The other two are different keys: x\DBLocPath lies in group x, and [%General] is how the INI
    // format writes a group that is really called General.
    home.writeRaw("; kept\r\n[General]\r\nDBLOCPATH=/a\r\ndb%6Cocpath = \"/b\"  ; old\r\nx\\DBLocPath=/group\r\n"
                  "[%General]\r\nDBLocPath=/general-group\r\n");
    // Of two spellings in the store's own section the first wins, "/a" over "/b".
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBLocPath")), QStringLiteral("/a"));
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("DBLocPath"), QStringLiteral("/新")));
    // The new line takes the place of the first match and the second match is removed. The comment
    // that stood behind it is kept on a line of its own, and the line ends stay CR LF.
    EXPECT_EQ(home.bytes().toStdString(), QByteArray("; kept\r\n[General]\r\nDBLocPath=/新\r\n; old\r\nx\\DBLocPath=/group\r\n"
                                       "[%General]\r\nDBLocPath=/general-group\r\n").toStdString());
    // The plain name and "General/" name address two different sections for QSettings, so these
    // checks show that the new value landed in the first and left the second alone.
    EXPECT_EQ(qtRead(home, QStringLiteral("DBLocPath")).toString(), QStringLiteral("/新"));
    EXPECT_EQ(qtRead(home, QStringLiteral("General/DBLocPath")).toString(), QStringLiteral("/general-group"));

    // A new value goes after the store's own values, or before the first
    // other section when there are none.
    ConfigHome second;
    // From here on the module works on this second store. It has no values of its own, and its
    // last line has no line end, which must not be added.
    second.writeRaw("# mine\n[Other]\na=1");
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("bLocalLink"), QStringLiteral("1")));
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("/opt/")));
    // bLocalLink went in before [Other], as a line behind that header would belong to the wrong
    // section. AppPath then follows bLocalLink.
    EXPECT_EQ(second.bytes(), QByteArray("# mine\nbLocalLink=1\nAppPath=/opt/\n[Other]\na=1"));
    EXPECT_EQ(qtRead(second, QStringLiteral("AppPath")).toString(), QStringLiteral("/opt/"));
}

// The store written by QSettings programs and by the module at the same
// time: each takes the other's lock, so no value is lost or torn.
TEST(SettingsStore, AQSettingsWriterAndTheModuleWritingAtOnceLoseNothing)
{
    ConfigHome home;
    // Seeds a number below anything the peer is expected to write, so that Writer can be read
    // before the peer's first write. lastWriter starts at the same -1.
    ASSERT_TRUE(orva::WriteRegString(QStringLiteral("Writer"), QStringLiteral("-1")));
    const int count = 60;
    testsupport::SettingsPeer peer;
    ASSERT_TRUE(peer.start({QStringLiteral("write"), home.settingsFile(), QStringLiteral("Writer"),
                            QString::number(count)}));
    int lastWriter = -1, rounds = 0;
    bool peerDone = false;
    // Runs at least 60 rounds and goes on until the peer has ended, so the module is writing for
    // as long as the peer is.
    for (; rounds < count || !peerDone; ++rounds) {
        // Longer each time, so that QSettings sees the file changed.
        const QString mine = QString(rounds + 1, QLatin1Char('m'));
        QString why;
        ASSERT_TRUE(orva::WriteRegString(QStringLiteral("Module"), mine, &why)) << why.toStdString();
        // A failure here means that the peer wrote the file from content it had read before the
        // module's write.
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("Module")), mine) << "the module's value was lost";
        bool ok = false;
        const int writer = orva::ReadRegString(QStringLiteral("Writer")).toInt(&ok);
        ASSERT_TRUE(ok) << "a torn value";
        // The peer's numbers rise, so a smaller one than last seen means that the module has put
        // an older state of the file back.
        EXPECT_GE(writer, lastWriter) << "the QSettings writer's value was lost";
        lastWriter = writer;
        // A timeout of 0 only polls. The result has to be remembered, because waitForFinished()
        // returns false for a process that has already ended.
        peerDone = peerDone || peer.process().waitForFinished(0);
        // Bounds the loop: with a pause of 3 ms per round, a peer that hangs fails the test after
        // 5000 rounds, at least 15 seconds.
        ASSERT_LT(rounds, 5000) << "the QSettings writer does not finish";
        // A moment without the lock: QSettings retries after growing pauses.
        QThread::msleep(3);
    }
    EXPECT_TRUE(peer.waitFor("done"));
    EXPECT_EQ(peer.exitCode(), 0);
    // The peer's last number is count - 1, here 59.
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("Writer")), QString::number(count - 1));
    // Round r writes r + 1 letters and the loop then increments rounds, so the last value has
    // exactly as many letters as rounds now says: after 60 rounds, 60.
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("Module")), QString(rounds, QLatin1Char('m')));
    EXPECT_EQ(qtRead(home, QStringLiteral("Module")).toString(), QString(rounds, QLatin1Char('m')));
}

TEST(SettingsStore, AWriterKilledWhileHoldingTheLockDoesNotBlockTheNext)
{
    ConfigHome home;
    // The lock file lies next to the store, so the folder has to exist before the peer can take
    // the lock.
    QDir().mkpath(QFileInfo(home.settingsFile()).absolutePath());
    testsupport::SettingsPeer peer;
    ASSERT_TRUE(peer.holdLock(home.settingsFile()));
    peer.kill();
    // Checks the precondition: if the kill had removed the lock file, the write below would prove
    // nothing about abandoned locks.
    ASSERT_TRUE(QFileInfo::exists(home.settingsFile() + QStringLiteral(".lock"))) << "the lock is left behind";
    QString why;
    // The module has to find out that the holder no longer lives and take the lock over, and must
    // then remove it like any lock of its own.
    EXPECT_TRUE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("/a/"), &why)) << why.toStdString();
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QStringLiteral("/a/"));
    EXPECT_FALSE(QFileInfo::exists(home.settingsFile() + QStringLiteral(".lock")));
}

// make brings a fresh store into the state that refuses the write; cause is the part of the reason
// that tells this state from the others.
struct FailedWriteCase
{
    const char *what;
    std::function<void(ConfigHome &)> make;
    QString cause; // part of the reason given
};

TEST(SettingsStore, AWriteThatCannotLandSaysWhyAndChangesNothing)
{
    // Lives outside the loop because the lock has to be held from the case's make function until
    // after the write. The lambda captures it by reference.
    testsupport::SettingsPeer peer;
    const std::vector<FailedWriteCase> cases = {
        {"malformed", [](ConfigHome &h) { h.writeRaw("[General\nAppPath=/x/\n"); },
         QStringLiteral("格式有误")},
        {"not UTF-8", [](ConfigHome &h) { h.writeRaw("AppPath=/a/\nDBLocPath=/data/\xB9\xE3\xD6\xDD.fdb\n"); },
         QStringLiteral("第 2 行不是 UTF-8")},
        {"the store a directory", [](ConfigHome &h) { QDir().mkpath(h.settingsFile()); },
         QStringLiteral("是一个文件夹")},
        {"its folder a file",
         [](ConfigHome &h) {
             // Puts a plain file where the store's folder belongs, so the folder cannot be made.
             QFile f(h.path() + QStringLiteral("/VRAX"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("是一个文件，不是文件夹")},
        {"a dangling symbolic link",
         [](ConfigHome &h) {
             QDir().mkpath(QFileInfo(h.settingsFile()).absolutePath());
             // The link exists but its target does not. The module must report this, neither
             // replacing the link by a file nor creating the target.
             ASSERT_TRUE(QFile::link(h.path() + QStringLiteral("/gone/ORVAISSYS.conf"), h.settingsFile()));
         },
         QStringLiteral("不存在")},
        {"the lock held by another process",
         [&peer](ConfigHome &h) {
             QDir().mkpath(QFileInfo(h.settingsFile()).absolutePath());
             // Gives the locked store real content, so that the comparison of its bytes afterwards
             // means something.
             h.writeRaw("AppPath=/x/\n");
             ASSERT_TRUE(peer.holdLock(h.settingsFile()));
         },
         QStringLiteral("正由另一个程序写入")},
    };
    for (const FailedWriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHome home;
        // An ASSERT inside the lambda only leaves the lambda. This wrapper turns it into an end of
        // the test, so a case that was not set up is not judged.
        ASSERT_NO_FATAL_FAILURE(c.make(home));
        // Taken after make, as the damage itself is part of the state that has to stay. The entry
        // list also catches files or folders that a failed write might leave at the top level.
        const QByteArray before = home.bytes();
        const QStringList entries = QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QString why;
        {
            fk::testing::ScriptedMessages msgs;
            msgs.setExpectAllUsed(false);
            // The malformed store shows no box here either: writing reports through why, whereas
            // reading such a file tells the user.
            EXPECT_FALSE(orva::WriteRegString(QStringLiteral("corpname"), QStringLiteral("甲"), &why));
            EXPECT_TRUE(msgs.requests().empty()) << "a write tells its caller, not the user";
        }
        EXPECT_TRUE(why.contains(c.cause)) << why.toStdString();
        EXPECT_EQ(home.bytes(), before);
        EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
    }
    peer.release();
}

TEST(SettingsStore, AStoreThatCannotBeReadGivesEmptyReadsAndFailedWrites)
{
    {
        SCOPED_TRACE("a folder where the file should be");
        ConfigHome home;
        // Creates a directory under the store's own file name, so the path exists but cannot be
        // opened as a file.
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
        // The config folder is now a plain file, so the store below it can be neither opened nor
        // created.
        qputenv("XDG_CONFIG_HOME", notAFolder.toLocal8Bit());
        EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
        EXPECT_FALSE(orva::WriteRegString(QStringLiteral("AppPath"), QStringLiteral("/a/")));
        EXPECT_EQ(orva::GetDatabasePath(), orva::DefaultDatabaseFile());
    }
}

struct MalformedCase
{
    const char *what;
    QByteArray content;
    QString cause; // part of what the user is told
};

TEST(SettingsStore, AMalformedFileIsNeitherReadNorOverwrittenAndToldOnce)
{
    // The array holds NUL bytes. It is therefore passed on with its size, less the terminator;
    // taken as a C string it would end at the first NUL.
    static const char garbage[] = "[General\n\xff\xfe\x00=\x01\n=x\n[\n@Variant(\x00\x00)\n"
                                  "AppPath=@Variant(\\0\\0\\0\\x7f)\nDBLocPath=\"unterminated\n";
    const std::vector<MalformedCase> cases = {
        {"garbage", QByteArray(garbage, sizeof garbage - 1), QStringLiteral("空字节")},
        // GB2312 / GBK bytes of "广州"
        {"a GBK store", "[General]\r\nAppPath=/opt/\r\nDBLocPath=/data/\xB9\xE3\xD6\xDD.fdb\r\n",
         QStringLiteral("第 3 行不是 UTF-8")},
        {"a quote left open", "AppPath=/a/\nDBLocPath=\"/half\n[Other]\nkept=1\n", QStringLiteral("第 2 行的引号没有结束")},
        {"a section without ]", "AppPath=/a/\n[Other\n", QStringLiteral("第 2 行的节名缺少")},
        {"a line without =", "AppPath=/a/\n\nno value here\n", QStringLiteral("第 3 行没有")},
    };
    for (const MalformedCase &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHome home;
        home.writeRaw(c.content);
        {
            // Provides a single answer for all four calls below. Each case has its own store and
            // must show its box again, so being told once applies to the store, not to the whole
            // process.
            fk::testing::ScriptedMessages msgs({fk::mrOk});
            // This line is well formed in most of the cases, but one bad line makes the whole file
            // unreadable: no value is taken from its intact part.
            EXPECT_EQ(orva::ReadRegString(QStringLiteral("AppPath")), QString());
            EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBLocPath")), QString());
            EXPECT_FALSE(orva::WriteRegString(QStringLiteral("bLocalLink"), QStringLiteral("1")));
            EXPECT_EQ(orva::GetDatabasePath(), orva::DefaultDatabaseFile());
            // Told once, with the file and the line.
            ASSERT_EQ(msgs.requests().size(), 1u);
            const QString text = msgs.requests()[0].text;
            EXPECT_TRUE(text.contains(QStringLiteral("本机设置文件的格式有误"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(home.settingsFile()))) << text.toStdString();
            EXPECT_TRUE(text.contains(c.cause)) << text.toStdString();
            EXPECT_EQ(msgs.requests()[0].type, fk::mtWarning);
        }
        // Covers both the refused write and the default location that GetDatabasePath() would
        // otherwise have stored.
        EXPECT_EQ(home.bytes(), c.content) << "the file is left as it was";
    }
}

// A data folder typed into the store without its final separator: the
// default database is made inside that folder, not beside it under a name
// run together with the folder's.
TEST(DatabasePath, DataFolderWithoutItsFinalSeparator)
{
    // Where the default file is DB/ORVAIS.GDB this gives /opt/orvais/DB/ORVAIS.GDB for both
    // spellings of the folder. Without the added separator the first would yield
    // /opt/orvaisDB/ORVAIS.GDB.
    const QString def = QStringLiteral("/opt/orvais/") + orva::DefaultDatabaseFile();
    for (const char *folder : {"/opt/orvais", "/opt/orvais/"}) {
        SCOPED_TRACE(folder);
        ConfigHome home;
        home.store({{QStringLiteral("AppPath"), QString::fromLatin1(folder)}});
        EXPECT_EQ(orva::GetDatabasePath(), def);
        EXPECT_EQ(home.stored(QStringLiteral("DBLocPath")).toString(), def);
        // The folder itself is left as the user wrote it.
        EXPECT_EQ(home.stored(QStringLiteral("AppPath")).toString(), QString::fromLatin1(folder));
    }
}

// writesDefault tells whether the resolution falls back to the default and stores it. Where it is
// false, the set of stored names must not change.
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
    // Leading blanks and control characters of bLocalLink are skipped and the next character
    // decides. "1" returns DBLocPath exactly as stored, blanks included, or an empty string if it
    // is missing. "2" joins DBServer and DBAlias with a colon, also untrimmed: " s " without an
    // alias gives " s :". Anything else, such as "3" or "x", gives the default.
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
            // The fallback also stores kind "1", because without it the stored path would be
            // ignored and the next call would fall back again.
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
    // An empty folder gets no separator in front of the file name: the result stays relative
    // instead of becoming a path from the root, and is stored in that form.
    EXPECT_EQ(orva::GetDatabasePath(), orva::DefaultDatabaseFile());
    EXPECT_EQ(home.stored(QStringLiteral("DBLocPath")).toString(), orva::DefaultDatabaseFile());
#if !defined(Q_OS_WIN)
    EXPECT_EQ(orva::DefaultDatabaseFile(), QStringLiteral("DB/ORVAIS.GDB"));
#endif
}

TEST(DateFormats, AppliesTheSixProcessFormats)
{
    fk::DateTimeFormats &f = fk::processFormats();
    // Sets three formats to wrong values first, so that a SetDateFormats() that leaves them alone
    // cannot pass. The reference leads to the formats of the whole process, not to a copy.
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
    // A second call must change nothing, so it does not matter how often the formats are applied.
    orva::SetDateFormats();
    EXPECT_EQ(fk::processFormats(), expected);
}

TEST(ModuleNames, TheEditorCaptionIsTheSecondEntry)
{
    // Entries are addressed by position, so both the size and the order are fixed. The check is
    // fatal because index 7 is read below.
    ASSERT_EQ(orva::ModuleNames.size(), 8u);
    EXPECT_EQ(orva::ModuleNames[0], QStringLiteral("评估机构信息管理"));
    EXPECT_EQ(orva::ModuleNames[1], QStringLiteral("物业管理企业基本信息"));
    EXPECT_EQ(orva::ModuleNames[7], QStringLiteral("企业年报"));
}

} // namespace
