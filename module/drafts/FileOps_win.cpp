/*
 * The Windows side of the drafts folder's file calls. Paths come in with forward slashes, are
 * turned into native form for the wide-character calls, and go back out with forward slashes. A
 * write fills a new file that nobody else can open, flushes and closes it, and moves it over the
 * draft under the folder lock. Another process with the file open can block a move, a delete or an
 * open for a moment, so these are repeated for about a second. The last-error value is the channel
 * between the calls, retried() and the error texts, and it has to be read before another system
 * call changes it.
 */
#include "FileOps.h"

#include "native/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <stdexcept>
#include <string>

#include <windows.h>

namespace orva::drafts::fileops {

namespace {

// The path as the wide-character calls take it, kept alive by the caller.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

const wchar_t *wide(const QString &nativePath)
{
    // Points into the string's own zero-terminated buffer, so the string has to outlive the call
    // and stay unchanged. This is why callers keep the result of native() in a variable.
    return reinterpret_cast<const wchar_t *>(nativePath.utf16());
}

[[noreturn]] void fail(const QString &what, const QString &path, DWORD err)
{
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, path, qt_error_string(int(err)).trimmed()).toStdString());
}

// A reader that has the file open (without sharing its deletion) holds off
// a replace or a delete for a moment; those are tried again for a while.
bool passing(DWORD err)
{
    // Access denied is also what a lasting lack of rights gives; such a failure is therefore
    // reported only after all the tries.
    return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

using ::native::OwnerOnly;

template <typename Call>
BOOL retried(Call call)
{
    for (int tries = 0;; ++tries) {
        if (call())
            return TRUE;
        // At most 101 calls with 100 pauses of 10 ms, about one second. Nothing runs between the
        // last failed call and the return that would change the last error, so callers can still
        // read it with GetLastError().
        if (tries >= 100 || !passing(GetLastError()))
            return FALSE;
        QThread::msleep(10);
    }
}

void writeAll(HANDLE h, const QByteArray &bytes, const QString &path)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // WriteFile takes a 32-bit count, so the bytes go in pieces of at most 1 MiB: 2.5 MiB are
        // written as 1, 1 and 0.5. The loop moves on by what was really written.
        const DWORD chunk = DWORD(qMin<qsizetype>(left, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr))
            fail(QStringLiteral("无法写入"), path, GetLastError());
        p += written;
        left -= written;
    }
}

} // namespace

QString stateHome()
{
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty() && QDir::isAbsolutePath(local))
        return QDir::fromNativeSeparators(local);
    // Without the variable: the same folder as the shell names it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString canonicalFile(const QString &path)
{
    const QString name = native(QFileInfo(path).absoluteFilePath());
    // Opened for no access at all: only the name is asked of it (a folder
    // needs the backup flag to be opened).
    const HANDLE h = CreateFileW(wide(name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return QString();
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // When the name fits, n is its length without the closing zero; when it does not, n is the
    // size needed. A result as large as the buffer thus means too small, and the call is made
    // again with room for it.
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(h);
    // The system could not give a name although the file was opened; Qt's own resolution is used
    // then.
    if (n == 0 || n >= buffer.size())
        return QFileInfo(path).canonicalFilePath();
    // The UNC prefix is tested first because it also begins with the shorter one. Cutting its 8
    // characters and putting two backslashes back gives \\server\share\x; cutting 4 from the other
    // form gives C:\x.
    QString got = QString::fromWCharArray(buffer.data(), int(n));
    // \\?\C:\x, or \\?\UNC\server\share\x for a network share.
    if (got.startsWith(QLatin1String("\\\\?\\UNC\\")))
        got = QStringLiteral("\\\\") + got.mid(8);
    else if (got.startsWith(QLatin1String("\\\\?\\")))
        got = got.mid(4);
    return QDir::fromNativeSeparators(got);
}

void makeFolder(const QString &dir)
{
    // The missing parts, from the outermost in, each for the user only.
    QStringList missing;
    for (QString part = QDir::cleanPath(dir); !part.isEmpty() && !QFileInfo(part).isDir();) {
        // Walking up and prepending puts the outermost part first: for C:/a/b/c with only C:/a
        // there, the list is C:/a/b, C:/a/b/c. A root is its own parent, which ends the walk when
        // even the drive is missing.
        missing.prepend(part);
        const QString up = QFileInfo(part).path();
        if (up == part)
            break;
        part = up;
    }
    OwnerOnly owner;
    for (const QString &part : std::as_const(missing)) {
        const QString n = native(part);
        if (!owner.attributes())
            fail(QStringLiteral("无法创建文件夹"), n, GetLastError());
        // Another process may have made the part since the walk above; that counts as done.
        if (!CreateDirectoryW(wide(n), owner.attributes()) && GetLastError() != ERROR_ALREADY_EXISTS)
            fail(QStringLiteral("无法创建文件夹"), n, GetLastError());
    }
}

FolderLock::FolderLock(const QString &dir)
{
    const QString name = native(dir + QStringLiteral("/.lock"));
    // Shared in every way, so that other processes can open the file too and then wait at the lock
    // instead of failing at the open.
    HANDLE h = CreateFileW(wide(name), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(QStringLiteral("无法打开锁文件"), name, GetLastError());
    OVERLAPPED whole = {};
    // Without the fail-immediately flag the call waits until the range is free. The range starts
    // at 0 and has the greatest length, so it covers the file even when it is empty. A second
    // handle in the same process has to wait as well, so FolderLock objects on one folder must not
    // be nested.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        fail(QStringLiteral("无法锁定"), name, err);
    }
    m_handle = h;
}

FolderLock::~FolderLock()
{
    OVERLAPPED whole = {};
    // The range has to be the one that was locked. Unlocking before the close frees it at once;
    // left to the close, the release could come later.
    UnlockFileEx(m_handle, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(m_handle); // the system also releases the lock of a killed holder
}

void writeFileDurably(const QString &dir, const QString &path, const QByteArray &bytes)
{
    QString temp;
    OwnerOnly owner;
    if (!owner.attributes())
        fail(QStringLiteral("无法创建草稿文件"), native(dir), GetLastError());
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 0; h == INVALID_HANDLE_VALUE; ++tries) {
        temp = native(QStringLiteral("%1/.writing-%2")
                          .arg(dir)
                          .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        h = CreateFileW(wide(temp), GENERIC_WRITE, 0, owner.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name that is already taken leads to another random name; any other error ends the
        // loop by throwing.
        if (h == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || tries >= 100))
            fail(QStringLiteral("无法创建草稿文件"), native(dir), GetLastError());
    }
    try {
        writeAll(h, bytes, temp);
        if (!FlushFileBuffers(h))
            fail(QStringLiteral("无法写入磁盘"), temp, GetLastError());
        const HANDLE written = h;
        // Cleared before the close is tried, so that the handler below does not close the same
        // handle twice.
        h = INVALID_HANDLE_VALUE;
        if (!CloseHandle(written))
            fail(QStringLiteral("无法写入"), temp, GetLastError());
    } catch (...) {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        // Works only once the handle is closed, as the file was opened without sharing.
        DeleteFileW(wide(temp));
        throw;
    }
    try {
        // By now the file is complete, flushed and closed. The close is needed for the move, since
        // the handle shared nothing, and the lock covers just the replacement.
        FolderLock lock(dir);
        const QString target = native(path);
        // Write-through: the call returns when the new entry is on the disk.
        if (!retried([&] {
                return MoveFileExW(wide(temp), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            }))
            fail(QStringLiteral("无法保存草稿文件"), path, GetLastError());
    } catch (...) {
        DeleteFileW(wide(temp));
        throw;
    }
}

QByteArray readWholeFile(const QString &path, bool &exists, QString &why)
{
    exists = true;
    QFile f(path);
    // While another process puts a new draft in its place, the file cannot
    // be opened for a moment; that is tried again for up to a second.
    for (int tries = 0; !f.open(QIODevice::ReadOnly); ++tries) {
        // A missing file ends the tries at once; one that exists but stays closed to us is given
        // up after 100 pauses, with exists still true, so that readDraft() reports it as damaged
        // and not as absent.
        exists = f.exists();
        if (!exists || tries >= 100) {
            why = f.errorString();
            return QByteArray();
        }
        QThread::msleep(10);
    }
    exists = true;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        why = f.errorString();
    return bytes;
}

Outcome removeFile(const QString &path, QString *why)
{
    const QString n = native(path);
    if (retried([&] { return DeleteFileW(wide(n)); }))
        return Outcome::Done;
    // Saved at once, as building the message below may change it.
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
        return Outcome::Absent;
    if (why)
        *why = QStringLiteral("%1: %2").arg(path, qt_error_string(int(err)).trimmed());
    return Outcome::Failed;
}

Outcome renameFile(const QString &from, const QString &to, QString *why)
{
    const QString a = native(from);
    const QString b = native(to);
    // No replace flag here: if the target name has been taken meanwhile, the move fails and the
    // file there is kept.
    if (retried([&] { return MoveFileExW(wide(a), wide(b), MOVEFILE_WRITE_THROUGH); }))
        return Outcome::Done;
    const DWORD err = GetLastError();
    if (why)
        *why = QStringLiteral("%1: %2").arg(from, qt_error_string(int(err)).trimmed());
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? Outcome::Absent : Outcome::Failed;
}

} // namespace orva::drafts::fileops
