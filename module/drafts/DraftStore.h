#pragma once
// Where drafts live and how they are written, read, set aside and removed.
//
// Folder: $XDG_STATE_HOME/VRAX/ORVAISSYS/drafts (XDG_STATE_HOME defaults to
// ~/.local/state; on Windows %LOCALAPPDATA%\VRAX\ORVAISSYS\drafts), made
// readable by the user only (0700, on Windows an access list naming only
// the user); every file in it is 0600. One file per database location and record: its name is a digest
// of both, and the location and key are kept inside as well, so that a
// file renamed or copied by hand is never applied to another database.
//
// A write goes to a new file in the folder, which is flushed to disk
// (fsync) and renamed over the draft, and the folder is flushed too: a
// reader sees the old draft or the new one, never a part. Writers of all
// processes take the kernel's advisory lock of the folder's lock file for
// the rename and for a removal, so that a removal decides on the draft it
// removes (a lock that goes with its holder, also when that is killed).
#include "Draft.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orva::drafts {

// The folder (not made); empty when no folder for the user's data is known.
QString folder();
// The location as drafts name it: an absolute, cleaned file path for the
// embedded engine (symbolic links resolved when the file exists), the
// server form as given with its host in lower case.
QString canonicalLocation(const QString &databaseName);
// The draft file of a record.
QString fileFor(const QString &location, const QString &table, const QString &key);
// A token for one window of one process, written into its drafts.
QString writerToken();

// Writes a draft now, on the calling thread (atomically, flushed). Throws
// std::runtime_error with the reason on failure.
void writeDraft(const QString &path, const Draft &draft);

enum class ReadStatus { Absent, Ok, Damaged };
struct ReadResult
{
    ReadStatus status = ReadStatus::Absent;
    Draft draft;
    QString why; // Damaged: what is wrong, for the message's detail
};
ReadResult readDraft(const QString &path);

// Moves a draft that cannot be applied out of the way under a new name
// beside it ("<name>.damaged-<UTC time>", numbered when taken); returns the
// new path, empty when it could not be moved (the reason in *why).
QString setAside(const QString &path, const QString &suffix = QStringLiteral("damaged"), QString *why = nullptr);

enum class RemoveStatus { Removed, Absent, OtherWriter, Failed };
struct RemoveResult
{
    RemoveStatus status = RemoveStatus::Absent;
    QDateTime otherWritten; // OtherWriter: when the other window wrote it
    QString why;            // Failed
};
// Removes the draft if `writer` wrote it (or any draft, when writer is
// empty). A draft another window wrote later stays.
RemoveResult removeDraft(const QString &path, const QString &writer);

// One background writer: drafts submitted for a file are written in the
// order given, and a newer draft for a file replaces one not yet started
// (the later wins). A failure is handed to `onFailure` on the thread of
// `context` (queued), with the reason.
class DraftWriter
{
public:
    using FailureFn = std::function<void(const QString &path, const QString &why)>;

    DraftWriter(QObject *context, FailureFn onFailure);
    ~DraftWriter(); // writes what is queued, then stops
    DraftWriter(const DraftWriter &) = delete;
    DraftWriter &operator=(const DraftWriter &) = delete;

    void submit(const QString &path, const Draft &draft);
    // Drops what is queued for the file and not yet started.
    void discard(const QString &path);
    // Returns once everything submitted before has been written or failed.
    void flush();
    // Writes the draft on the caller's thread, after what was queued before
    // for other files, in place of anything queued for this one; throws
    // when it cannot be written.
    void writeNow(const QString &path, const Draft &draft);

private:
    struct Job
    {
        QString path;
        Draft draft;
    };
    void run();

    QPointer<QObject> m_context;
    FailureFn m_onFailure;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace orva::drafts
