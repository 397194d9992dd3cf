#pragma once
// The file calls of the drafts folder, one file per platform:
// FileOps_posix.cpp (open/mkostemp/fsync/flock/rename) and FileOps_win.cpp
// (CreateFileW/FlushFileBuffers/LockFileEx/MoveFileExW). The failures are
// thrown as std::runtime_error, a Chinese headline with the path and the
// system's reason.
#include <QByteArray>
#include <QString>

namespace orva::drafts::fileops {

// The user's own folder for data kept on this machine, in which the drafts
// folder is made: $XDG_STATE_HOME (an absolute path), else ~/.local/state,
// on Linux; %LOCALAPPDATA% (else the user's local application data folder)
// on Windows. Empty when none is known.
QString stateHome();

// The file's one name, links followed: on Windows, whose names match
// without regard to case, with each part spelled as the folder holds it.
// Empty when the file does not exist.
QString canonicalFile(const QString &path);

// Makes each missing part of the folder, for the user only.
void makeFolder(const QString &dir);

// The lock of the drafts folder (its file ".lock"), held for the life of
// the object; it goes with its holder, also when that is killed.
class FolderLock
{
public:
    explicit FolderLock(const QString &dir);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    void *m_handle = nullptr; // the descriptor on Linux, the HANDLE on Windows
};

// Writes the bytes to a new file of the folder dir (made exclusively, for
// the user only), forces them to the disk, then under the folder lock puts
// it in place of path at once, and forces the folder's entry to the disk:
// the file at path is the old one or the new one, never a part of either.
void writeFileDurably(const QString &dir, const QString &path, const QByteArray &bytes);

// The whole file; exists is false when there is none, why the reason when
// it could not be read.
QByteArray readWholeFile(const QString &path, bool &exists, QString &why);

enum class Outcome { Done, Absent, Failed };

// Deletes the file; why gets "path: reason" when it failed.
Outcome removeFile(const QString &path, QString *why);

// Renames the file to a name that is not taken; why gets "path: reason".
Outcome renameFile(const QString &from, const QString &to, QString *why);

} // namespace orva::drafts::fileops
