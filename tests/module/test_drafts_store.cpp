// The draft store on real files: the format and its checks, where drafts
// live and with which permissions, removal by the window that wrote a
// draft, setting a damaged one aside, the background writer (the later
// draft wins), and two processes writing one draft without tearing it.
#include "ConfigHome.h"
#include "OwnerAccess.h"

#include "Draft.h"
#include "DraftStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "native/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <sys/stat.h>

#ifdef _WIN32
#include <shlobj.h>
#endif

using namespace orva::drafts;

namespace {

Draft sample(const QString &name, const QString &writer = QStringLiteral("w1"))
{
    Draft d;
    d.location = QStringLiteral("/data/ORVAIS.GDB");
    d.table = QStringLiteral("tbwycorpbasicinfo");
    d.started = QDateTime(QDate(2026, 12, 25), QTime(9, 30), Qt::UTC);
    d.written = QDateTime::currentDateTimeUtc();
    d.writer = writer;
    d.base.insert(QStringLiteral("CORPNAME"), QStringLiteral("原名称"));
    d.base.insert(QStringLiteral("REGISTERMONEY"), qlonglong(123456)); // NUMERIC, scaled
    d.base.insert(QStringLiteral("CORPBIRTHDAY"), QDate(1998, 3, 1));
    d.base.insert(QStringLiteral("REMARK"), QVariant());
    d.baseRaw.insert(QStringLiteral("TEL"), QByteArray("\x81\x30", 2));
    d.entered.insert(QStringLiteral("CORPNAME"), name);
    d.pending.insert(QStringLiteral("BUSINESSENDDATE"), QStringLiteral("2027-0"));
    d.pictures.insert(1, QByteArray("\xFF\xD8jpeg", 6));
    d.pictures.insert(3, QByteArray()); // removed
    d.pictureBase.insert(1, pictureDigest("old"));
    d.extra.insert(QStringLiteral("year"), 2026);
    return d;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(DraftFormat, RoundTripKeepsEveryValueAndNullness)
{
    const Draft d = sample(QStringLiteral("新名称"));
    Draft back;
    QString why;
    ASSERT_TRUE(decode(encode(d), back, &why)) << why.toStdString();
    EXPECT_EQ(back, d);
    EXPECT_TRUE(back.pictures.value(3).isNull()) << "a removed picture must stay null";
    EXPECT_FALSE(back.pictures.value(1).isNull());
    EXPECT_FALSE(back.base.value(QStringLiteral("REMARK")).isValid());
}

TEST(DraftFormat, EveryDamageIsFound)
{
    const QByteArray good = encode(sample(QStringLiteral("名称")));
    QByteArray flipped = good;
    flipped[good.size() - 40] = char(flipped[good.size() - 40] ^ 1);
    QByteArray version = good;
    version[13] = char(9);
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", good.left(22)},
        {"cut in the payload", good.left(good.size() / 2)},
        {"digest cut", good.left(good.size() - 1)},
        {"a byte more", good + 'x'},
        {"a payload bit flipped", flipped},
        {"another version", version},
        {"not a draft", QByteArray("[General]\nCorpName=x\n")},
    };
    for (const auto &c : cases) {
        Draft d;
        QString why;
        EXPECT_FALSE(decode(c.bytes, d, &why)) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
    }
}

TEST(DraftStore, FolderFollowsXdgStateHomeAndHome)
{
    const QByteArray oldState = qgetenv("XDG_STATE_HOME"), oldHome = qgetenv("HOME");
    qputenv("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(folder(), QStringLiteral("/srv/state/VRAX/ORVAISSYS/drafts"));
    qputenv("XDG_STATE_HOME", "relative/state"); // ignored, as the rules say
    qputenv("HOME", "/home/u");
    EXPECT_EQ(folder(), QStringLiteral("/home/u/.local/state/VRAX/ORVAISSYS/drafts"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(folder(), QStringLiteral("/home/u/.local/state/VRAX/ORVAISSYS/drafts"));
    qputenv("XDG_STATE_HOME", oldState);
    qputenv("HOME", oldHome);
}

#ifdef _WIN32
// On Windows: below the user's local application data folder, as the
// LOCALAPPDATA variable names it, else as the shell does.
TEST(DraftStore, FolderFollowsLocalAppData)
{
    const QByteArray old = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", "D:\\Users\\u\\AppData\\Local");
    EXPECT_EQ(folder(), QStringLiteral("D:/Users/u/AppData/Local/VRAX/ORVAISSYS/drafts"));
    qunsetenv("LOCALAPPDATA");
    PWSTR known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known), S_OK);
    const QString shell = QDir::fromNativeSeparators(QString::fromWCharArray(known));
    CoTaskMemFree(known);
    EXPECT_EQ(folder(), shell + QStringLiteral("/VRAX/ORVAISSYS/drafts"));
    qputenv("LOCALAPPDATA", old);
}
#endif

TEST(DraftStore, LocationsAndFileNames)
{
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("a.fdb"));
    QFile(file).open(QIODevice::WriteOnly);
    // Other names of the same file are the same location: on Linux a
    // symbolic link; on Windows, whose names match without regard to case,
    // the name in capitals with backslashes.
#ifdef _WIN32
    const QString otherName = QDir::toNativeSeparators(file.toUpper());
#else
    const QString otherName = dir.file(QStringLiteral("link.fdb"));
    ASSERT_TRUE(QFile::link(file, otherName));
#endif
    EXPECT_EQ(canonicalLocation(otherName), canonicalLocation(file));
    EXPECT_EQ(canonicalLocation(dir.path() + QStringLiteral("/./sub/../a.fdb")), canonicalLocation(file));
    EXPECT_EQ(canonicalLocation(QStringLiteral("DBHost/3050:/data/x.fdb")), QStringLiteral("dbhost/3050:/data/x.fdb"));
    EXPECT_NE(fileFor(QStringLiteral("/a"), QStringLiteral("t"), QString()),
              fileFor(QStringLiteral("/b"), QStringLiteral("t"), QString()));
    EXPECT_NE(fileFor(QStringLiteral("/a"), QStringLiteral("t"), QStringLiteral("2025")),
              fileFor(QStringLiteral("/a"), QStringLiteral("t"), QStringLiteral("2026")));
    EXPECT_EQ(fileFor(QStringLiteral("/a"), QStringLiteral("T"), QString()),
              fileFor(QStringLiteral("/a"), QStringLiteral("t"), QString()));
}

TEST(DraftStore, WrittenForTheUserOnlyReadBackRemovedByItsWriter)
{
    testsupport::ConfigHome home;
    const QString path = fileFor(QStringLiteral("/data/x.fdb"), QStringLiteral("tbwycorpbasicinfo"), QString());
    EXPECT_EQ(readDraft(path).status, ReadStatus::Absent);
    const Draft d = sample(QStringLiteral("甲"), QStringLiteral("window-a"));
    writeDraft(path, d);
#ifndef _WIN32
    // The POSIX permission bits (on Windows an access list naming the user,
    // which stat cannot show).
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(home.draftsPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
    // Open to the user only as the system keeps it (on Windows the access
    // list), the draft and its folder alike.
    for (const QString &made : {path, home.draftsPath()}) {
        QString why;
        EXPECT_TRUE(testsupport::ownerOnly(made, &why)) << made.toStdString() << ": " << why.toStdString();
    }
    // A file made the ordinary way beside them is open to others.
    const QString plain = home.path() + QStringLiteral("/plain.txt");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }
    EXPECT_FALSE(testsupport::ownerOnly(plain));
    const ReadResult r = readDraft(path);
    ASSERT_EQ(r.status, ReadStatus::Ok);
    EXPECT_EQ(r.draft, d);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(home.draftsPath()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".lock"), QFileInfo(path).fileName()}));

    const RemoveResult other = removeDraft(path, QStringLiteral("window-b"));
    EXPECT_EQ(other.status, RemoveStatus::OtherWriter);
    EXPECT_EQ(other.otherWritten, d.written);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(removeDraft(path, QStringLiteral("window-a")).status, RemoveStatus::Removed);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(removeDraft(path, QStringLiteral("window-a")).status, RemoveStatus::Absent);
}

TEST(DraftStore, DamagedDraftIsSetAsideUnderANewName)
{
    testsupport::ConfigHome home;
    const QString path = fileFor(QStringLiteral("/data/x.fdb"), QStringLiteral("t"), QString());
    writeDraft(path, sample(QStringLiteral("乙")));
    const QByteArray whole = fileBytes(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(whole.left(whole.size() - 7));
    f.close();
    const ReadResult r = readDraft(path);
    EXPECT_EQ(r.status, ReadStatus::Damaged);
    const QString first = setAside(path);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith(path + QStringLiteral(".damaged-")));
    EXPECT_EQ(fileBytes(first), whole.left(whole.size() - 7)) << "the damaged bytes were not kept";
    EXPECT_FALSE(QFileInfo::exists(path));
    // A second one in the same second gets a name of its own.
    writeDraft(path, sample(QStringLiteral("丙")));
    const QString second = setAside(path);
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo::exists(first));
}

TEST(DraftStore, WriterWritesTheLatestAndReportsFailures)
{
    testsupport::ConfigHome home;
    QObject context;
    QStringList failures;
    DraftWriter writer(&context, [&](const QString &, const QString &why) { failures << why; });
    const QString path = fileFor(QStringLiteral("/data/x.fdb"), QStringLiteral("t"), QString());
    for (int i = 0; i < 200; ++i)
        writer.submit(path, sample(QStringLiteral("第%1次").arg(i)));
    writer.flush();
    const ReadResult r = readDraft(path);
    ASSERT_EQ(r.status, ReadStatus::Ok);
    EXPECT_EQ(r.draft.entered.value(QStringLiteral("CORPNAME")).toString(), QStringLiteral("第199次"));

    // A folder that cannot be made: told, on the context's thread.
    const QString blocked = home.draftsPath();
    QDir(blocked).removeRecursively();
    QFile(blocked).open(QIODevice::WriteOnly);
    writer.submit(path, sample(QStringLiteral("写不进")));
    writer.flush();
    QElapsedTimer t;
    t.start();
    while (failures.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(failures.front().isEmpty());
    QFile::remove(blocked);
}

// Two host processes on one record: each write replaces the draft whole,
// so a reader at any moment finds one writer's whole draft, and the last
// write wins.
TEST(DraftStore, TwoProcessesNeverTearTheDraft)
{
    testsupport::ConfigHome home;
    const QString path = fileFor(QStringLiteral("/data/x.fdb"), QStringLiteral("t"), QString());
    writeDraft(path, sample(QStringLiteral("start")));
    // The other process (the state folder reaches it in the environment).
    const std::filesystem::path out = std::filesystem::path(home.statePath().toStdWString()) / "writer.out";
    int childExit = -2;
    std::thread child([&] {
        childExit = native::runProgram({ORVA_DRAFTS_WRITER, QFile::encodeName(path).toStdString(), "300", "child",
                                        "child"},
                                       out, std::filesystem::path(out).replace_extension(".err"));
    });
    int torn = 0, reads = 0;
    for (int i = 0; i < 300; ++i) {
        writeDraft(path, sample(QStringLiteral("parent %1").arg(i), QStringLiteral("parent")));
        const ReadResult r = readDraft(path);
        ++reads;
        if (r.status != ReadStatus::Ok)
            ++torn;
    }
    child.join();
    EXPECT_EQ(childExit, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const ReadResult last = readDraft(path);
    ASSERT_EQ(last.status, ReadStatus::Ok);
    const QString name = last.draft.entered.value(QStringLiteral("CORPNAME")).toString();
    EXPECT_TRUE(name == QStringLiteral("child 299") || name == QStringLiteral("parent 299")) << name.toStdString();
    EXPECT_EQ(QDir(home.draftsPath()).entryList({QStringLiteral(".writing-*")}, QDir::Files | QDir::Hidden),
              QStringList());
}
