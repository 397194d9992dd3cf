#pragma once
#include "demodb/DemoDb.h"
#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace testsupport {

// A folder that exists for one test and is removed with everything in it.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A throw-away database in its own temporary folder (embedded engine),
// created empty with character set GBK; `ddl` statements are run in order
// and committed. The file is removed with the folder.
class TempDatabase
{
public:
    explicit TempDatabase(const QStringList &ddl = {});
    // A database with the host's schema and the given seed (demo data,
    // dictionaries only, or the bare schema).
    explicit TempDatabase(demodb::Seed seed);
    QString path() const { return m_path; }
    // A new open connection to it (owned by the caller).
    std::unique_ptr<fbd::Connection> connect() const;
    // Runs statements on a connection of their own and commits.
    void exec(const QStringList &statements) const;

private:
    TempDir m_dir;
    QString m_path;
};

// Runs fn(query) on a query of a new connection to `database` (a file or
// a server name), then commits and closes; returns what fn returns.
template <typename Fn>
auto onDatabase(const QString &database, Fn fn)
{
    fbd::Connection c;
    c.setDatabaseName(database);
    c.open();
    fbd::Transaction t;
    t.setDefaultDatabase(&c);
    fbd::Query q;
    q.setDatabase(&c);
    q.setTransaction(&t);
    auto finish = [&] {
        q.close();
        t.commit();
        c.close();
    };
    if constexpr (std::is_void_v<decltype(fn(q))>) {
        fn(q);
        finish();
    } else {
        auto result = fn(q);
        finish();
        return result;
    }
}

// Committed rows as a new connection sees them: the columns of each row
// joined by '|', null as "<null>".
QStringList committedRows(const QString &database, const QString &sql);

// Makes the database file at `path` look as if an engine of another
// on-disk structure version had made it: the major ODS number in its header
// page becomes `odsMajor` (the engine here writes 12). False when the file
// cannot be rewritten.
bool setOdsMajorVersion(const QString &path, int odsMajor);

// A picture written in an image format by Qt's writers (quality -1: the
// writer's default); empty when it cannot be written.
QByteArray encodedImage(const QImage &img, const char *format, int quality = -1);

// One PNG chunk: its length, type, data and checksum (CRC-32).
QByteArray pngChunk(const char *type, const QByteArray &data);
// A database file's path as the test server (a Linux program) names it:
// under Wine the folder of drive Z: is Linux's root, so "Z:\\tmp\\a.fdb"
// is "/tmp/a.fdb"; elsewhere the path itself.
QString serverPath(const QString &file);

// Firebird's own isql-fb (Linux's) with these arguments and this input:
// its exit code and output (errors merged into it, or apart). Under Wine
// the Linux program is run by the test command's agent
// (scripts/windows/linux-agent.py), which makes the Windows paths among
// the arguments Linux paths.
struct IsqlRun
{
    int exitCode = -1;
    QString out;
    QString err;
};
IsqlRun runIsql(const QStringList &args, const QString &input, bool mergeErrors = true);
// Firebird's own gfix (Linux's, as isql-fb above, through the agent under
// Wine) with these arguments, errors merged into the output; the file it
// names must not be open in any process. gfixAvailable: whether it can run
// here at all.
IsqlRun runGfix(const QStringList &args);
bool gfixAvailable();
#ifdef _WIN32
// One request to that agent (ORVA_LINUX_AGENT, its folder), its answer;
// an empty object when there is no agent or it did not answer in time.
QJsonObject linuxAgent(const QJsonObject &request);
#endif

// Firebird's own isql-fb on `database` (a file or a server name), as an
// independent reader: its whole output. A file must not be open in this
// process (the embedded engine opens a file for one process at a time).
QString isqlOutput(const QString &database, const QString &sql, const QString &charset = QStringLiteral("UTF8"));
// The rows of isql-fb output whose text is marked as '<' ... '>' (the text
// between the marks), and the lines of failed statements as they stand.
QStringList markedRows(const QString &isqlOutput);

// Runs a block and fails the test with the engine's message and statement
// when it throws fbd::Error.
#define FBD_CHECK(...)                                                          \
    do {                                                                         \
        try {                                                                    \
            __VA_ARGS__;                                                          \
        } catch (const fbd::Error &e_) {                                         \
            FAIL() << "fbd::Error: " << e_.describe().toStdString();             \
        }                                                                        \
    } while (0)

} // namespace testsupport
