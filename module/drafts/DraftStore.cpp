/*
 * Names the draft file of a record and writes, reads, sets aside and removes it, with the actual
 * file calls left to fileops. DraftWriter puts a thread in front of writeDraft(): submit() queues
 * a job, run() takes jobs from the front and writes them with the mutex released, and flush()
 * waits until the queue is empty and no job is in hand. The queue and the flags m_busy and m_stop
 * are shared between the threads and are touched under m_mutex. Failures inside writeDraft()
 * travel as exceptions, which run() turns into a queued call of the failure function.
 */
#include "DraftStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <stdexcept>

#include "FileOps.h"

namespace orva::drafts {

namespace {

// The folder, made (0700) when missing; throws when it cannot be.
QString madeFolder()
{
    const QString dir = folder();
    if (dir.isEmpty())
        throw std::runtime_error("no folder for the user's own data is known (HOME and XDG_STATE_HOME are not set, or LOCALAPPDATA on Windows)");
    fileops::makeFolder(dir);
    return dir;
}

} // namespace

QString folder()
{
    const QString state = fileops::stateHome();
    if (state.isEmpty())
        return QString();
    return QDir::cleanPath(state + QStringLiteral("/VRAX/ORVAISSYS/drafts"));
}

QString canonicalLocation(const QString &databaseName)
{
    const QString name = databaseName.trimmed();
    // host[/port]:path, as the connection names a server; a drive letter
    // (C:\...) is a file.
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    // A colon at index 1 is a drive letter, so "C:\x" goes on to the file branch.
    // "HOST/3050:/Data/x" becomes "host/3050:/Data/x": what follows the colon may be
    // case-sensitive and is kept.
    if (colon > 1 && !name.startsWith(QLatin1Char('/'))) {
        return name.left(colon).toLower() + name.mid(colon);
    }
    QFileInfo fi(name);
    const QString canonical = fileops::canonicalFile(fi.absoluteFilePath());
    // A file that does not exist has no canonical name, so its cleaned absolute path stands in.
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

QString fileFor(const QString &location, const QString &table, const QString &key)
{
    // The zero characters keep the parts apart: without them "ab" + "c" and "a" + "bc" would give
    // the same digest. The table goes in upper case, so its spelling does not lead to a second
    // file. 24 hex digits keep 96 bits of the digest.
    const QByteArray id = QCryptographicHash::hash((location + QChar(0) + table.toUpper() + QChar(0) + key).toUtf8(),
                                                   QCryptographicHash::Sha256)
                              .toHex()
                              .left(24);
    return folder() + QLatin1Char('/') + table.toLower() + QLatin1Char('-') + QString::fromLatin1(id)
           + QStringLiteral(".draft");
}

QString writerToken()
{
    return QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                        QLatin1Char('0'));
}

void writeDraft(const QString &path, const Draft &draft)
{
    const QByteArray bytes = encode(draft);
    const QString dir = madeFolder();
    fileops::writeFileDurably(dir, path, bytes);
}

ReadResult readDraft(const QString &path)
{
    ReadResult r;
    bool exists = true;
    QString why;
    const QByteArray bytes = fileops::readWholeFile(path, exists, why);
    // Tested before why, since readWholeFile() fills why for a file that is not there as well. The
    // default status is Absent.
    if (!exists)
        return r;
    if (!why.isEmpty()) {
        r.status = ReadStatus::Damaged;
        r.why = QStringLiteral("无法读取草稿文件 (%1)").arg(why);
        return r;
    }
    r.status = decode(bytes, r.draft, &r.why) ? ReadStatus::Ok : ReadStatus::Damaged;
    return r;
}

QString setAside(const QString &path, const QString &suffix, QString *why)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QStringLiteral("%1.%2-%3").arg(path, suffix, stamp);
    // Two files set aside in the same second get the same stamp; the second one ends in "-2", the
    // next in "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QStringLiteral("%1.%2-%3-%4").arg(path, suffix, stamp).arg(n);
    if (fileops::renameFile(path, target, why) != fileops::Outcome::Done)
        return QString();
    return target;
}

RemoveResult removeDraft(const QString &path, const QString &writer)
{
    RemoveResult r;
    try {
        const QString dir = folder();
        // Looked at before locking, because the lock file is opened inside the folder and that
        // would throw if the folder had not been made yet.
        if (dir.isEmpty() || !QFileInfo::exists(path))
            return r;
        // Taken before the draft is read: a writer cannot then rename a newer draft into place
        // between the check of its writer and the deletion. writeDraft() takes the same lock, so
        // calling it from here would wait forever.
        fileops::FolderLock lock(dir);
        if (!writer.isEmpty()) {
            const ReadResult now = readDraft(path);
            if (now.status == ReadStatus::Absent)
                return r;
            if (now.status == ReadStatus::Ok && now.draft.writer != writer) {
                r.status = RemoveStatus::OtherWriter;
                r.otherWritten = now.draft.written;
                return r;
            }
        }
        switch (fileops::removeFile(path, &r.why)) {
        case fileops::Outcome::Absent:
            return r;
        case fileops::Outcome::Failed:
            r.status = RemoveStatus::Failed;
            return r;
        case fileops::Outcome::Done:
            break;
        }
        r.status = RemoveStatus::Removed;
    } catch (const std::exception &e) {
        r.status = RemoveStatus::Failed;
        r.why = QString::fromLocal8Bit(e.what());
    }
    return r;
}

// ---------------------------------------------------------------------------

void DraftWriter::writeNow(const QString &path, const Draft &draft)
{
    // Dropping the queued draft first saves writing it. The flush is still needed: an older draft
    // of this path may already be in the worker's hands and would otherwise land on top of this
    // one.
    discard(path);
    flush();
    writeDraft(path, draft);
}

// m_thread is the last member declared, so the mutex, the conditions and the queue exist before
// run() starts to use them.
DraftWriter::DraftWriter(QObject *context, FailureFn onFailure)
    : m_context(context), m_onFailure(std::move(onFailure)), m_thread([this] { run(); })
{
}

DraftWriter::~DraftWriter()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Set under the mutex, so that the worker cannot miss the wake-up between testing its
        // condition and going to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void DraftWriter::submit(const QString &path, const Draft &draft)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (it->path == path)
                it = m_jobs.erase(it);
            else
                ++it;
        }
        // A replaced draft goes to the back: with A and B queued, a new A leaves B, A.
        m_jobs.push_back({path, draft});
    }
    m_wake.notify_all();
}

void DraftWriter::discard(const QString &path)
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->path == path)
            it = m_jobs.erase(it);
        else
            ++it;
    }
}

void DraftWriter::flush()
{
    std::unique_lock<std::mutex> g(m_mutex);
    // m_busy covers the job that has left the queue but is not on the disk yet.
    m_idle.wait(g, [this] { return m_jobs.empty() && !m_busy; });
}

void DraftWriter::run()
{
    std::unique_lock<std::mutex> g(m_mutex);
    for (;;) {
        m_wake.wait(g, [this] { return m_stop || !m_jobs.empty(); });
        // Stop is looked at only when the queue is empty, which is how the destructor gets
        // everything queued written before it joins.
        if (m_jobs.empty()) {
            if (m_stop)
                return;
            continue;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        // Released for the slow write, so that submit() and discard() do not wait for the disk.
        g.unlock();
        QString failure;
        try {
            writeDraft(job.path, job.draft);
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        if (!failure.isEmpty() && m_context && m_onFailure) {
            // Copied into the queued call, which may run after this writer is gone.
            FailureFn fn = m_onFailure;
            QMetaObject::invokeMethod(
                m_context.data(), [fn, path = job.path, failure] { fn(path, failure); }, Qt::QueuedConnection);
        }
        g.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}

} // namespace orva::drafts
