#pragma once
#include "demodb/DemoDb.h"
#include "fbdata/Connection.h"
#include "fbdata/Error.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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
