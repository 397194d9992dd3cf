/*
 * The Linux side of the drafts folder's file calls, built on plain system calls. A write goes to a
 * temporary file that is synced, renamed over the draft under the folder lock, and followed by a
 * sync of the folder. Writing, locking and making folders report failure by throwing through
 * fail(), while reading, removing and renaming hand back a result and a reason. Since errno
 * changes with later calls, it is saved wherever a close comes before its use.
 */
#include "FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::drafts::fileops {

namespace {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void fail(const QString &what, const QString &path, int err)
{
    throw std::runtime_error(QStringLiteral("%1 %2: %3").arg(what, path, systemError(err)).toStdString());
}

void writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take less than it is given: if it takes 60 of 100 bytes, the next round offers
    // the remaining 40. A signal before any byte was written (EINTR) is simply tried again.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("无法写入"), path, errno);
        }
        p += n;
        left -= n;
    }
}

void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("无法打开文件夹"), dir, errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // EINVAL means that the file system cannot sync a folder, which is no reason to fail the
    // write.
    if (rc != 0 && err != EINVAL)
        fail(QStringLiteral("无法写入磁盘"), dir, err);
}

} // namespace

QString stateHome()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is ignored, as the base-directory rules say.
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state;
    const QString home = qEnvironmentVariable("HOME");
    // An empty result reaches folder() and is reported there as no known folder.
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/state");
}

QString canonicalFile(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

void makeFolder(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    QByteArray part;
    // For "/a/b" the pieces are "", "a" and "b", so "/", "/a" and "/a/b" are built in turn. A part
    // that exists passes as EEXIST and keeps its mode, also when another process made it a moment
    // ago.
    for (const QByteArray &piece : path.split('/')) {
        if (piece.isEmpty()) {
            if (part.isEmpty())
                part = "/";
            continue;
        }
        if (!part.endsWith('/'))
            part += '/';
        part += piece;
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            fail(QStringLiteral("无法创建文件夹"), QFile::decodeName(part), errno);
    }
}

FolderLock::FolderLock(const QString &dir)
{
    const QByteArray name = QFile::encodeName(dir + QStringLiteral("/.lock"));
    // Close-on-exec matters here: a program started meanwhile would inherit the descriptor and
    // keep the lock held after this object is gone.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("无法打开锁文件"), QFile::decodeName(name), errno);
    // Waits for as long as another holder has it. The lock belongs to this open descriptor, so a
    // second FolderLock on the same folder blocks even within one process; do not nest them.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            fail(QStringLiteral("无法锁定"), QFile::decodeName(name), err);
        }
    }
    m_handle = reinterpret_cast<void *>(std::intptr_t(fd));
}

FolderLock::~FolderLock()
{
    ::close(int(reinterpret_cast<std::intptr_t>(m_handle))); // closing releases the lock
}

void writeFileDurably(const QString &dir, const QString &path, const QByteArray &bytes)
{
    // In the same folder as the draft, because rename() does not work across file systems.
    // mkostemp() writes the chosen name over the X's in this buffer.
    QByteArray temp = QFile::encodeName(dir + QStringLiteral("/.writing-XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // 0600
    if (fd < 0)
        fail(QStringLiteral("无法创建草稿文件"), dir, errno);
    const QString tempName = QFile::decodeName(temp);
    try {
        writeAll(fd, bytes, tempName);
        // Before the rename, or a power failure could leave the draft's name on a file whose data
        // never reached the disk.
        if (::fsync(fd) != 0)
            fail(QStringLiteral("无法写入磁盘"), tempName, errno);
        if (::close(fd) != 0)
            fail(QStringLiteral("无法写入"), tempName, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    try {
        // Held for the rename alone; the slow writing and syncing above keeps no other process
        // waiting.
        FolderLock lock(dir);
        if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0)
            fail(QStringLiteral("无法保存草稿文件"), path, errno);
    } catch (...) {
        ::unlink(temp.constData());
        throw;
    }
    syncFolder(dir);
}

QByteArray readWholeFile(const QString &path, bool &exists, QString &why)
{
    exists = true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        exists = f.exists();
        why = f.errorString();
        return QByteArray();
    }
    QByteArray bytes = f.readAll();
    // An error midway still returns the bytes read so far, so callers have to look at why.
    if (f.error() != QFileDevice::NoError)
        why = f.errorString();
    return bytes;
}

Outcome removeFile(const QString &path, QString *why)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return Outcome::Done;
    if (errno == ENOENT)
        return Outcome::Absent;
    if (why)
        *why = QStringLiteral("%1: %2").arg(path, systemError(errno));
    return Outcome::Failed;
}

Outcome renameFile(const QString &from, const QString &to, QString *why)
{
    // rename() replaces an existing target without asking; the caller picks a free name, as
    // setAside() does.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return Outcome::Done;
    const int err = errno;
    if (why)
        *why = QStringLiteral("%1: %2").arg(from, systemError(err));
    return err == ENOENT ? Outcome::Absent : Outcome::Failed;
}

} // namespace orva::drafts::fileops
