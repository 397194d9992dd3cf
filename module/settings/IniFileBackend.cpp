// The store as the INI file of QSettings (QSettings::IniFormat; the native
// format on Linux): ~/.config/VRAX/ORVAISSYS.conf, or below XDG_CONFIG_HOME.
//
// The file is read and parsed afresh at every call, in memory. A malformed
// file is neither read nor overwritten. A write excludes the other writers
// as QSettings does (QLockFile "<store>.lock" beside the file, its default
// stale rule: a lock whose process is gone is taken over at once) and
// replaces the file in one atomic step with QSaveFile (a new file in the same
// folder renamed over it); nothing is written anywhere else.
#include "SettingsBackend.h"

#include "ut9GVariable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QSaveFile>

#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)

namespace orva {

namespace {

// How long a write waits for another writer of the store.
constexpr int kLockWaitMs = 1000;

// The wait cursor while the user-interface thread waits, where there is one.
class WaitCursor
{
public:
    WaitCursor() : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_on;
};

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

class IniFileBackend final : public SettingsBackend
{
public:
    IniFileBackend() : m_path(SettingsFile()) {}

    QString location() const override { return native(m_path); }

    bool lockForWriting(QString *why) override
    {
        m_writing = true;
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QDir().mkpath(folder)) {
            // Name what stands in the way: the first part of the path that
            // exists and is no folder.
            QString blocker = folder;
            while (!blocker.isEmpty() && !QFileInfo::exists(blocker) && blocker != QDir::rootPath())
                blocker = QFileInfo(blocker).absolutePath();
            if (QFileInfo(blocker).exists() && !QFileInfo(blocker).isDir())
                *why = QStringLiteral("无法建立设置文件夹 %1：%2 是一个文件，不是文件夹 "
                                      "(cannot create the folder: %2 is a file)")
                           .arg(native(folder), native(blocker));
            else
                *why = QStringLiteral("无法建立设置文件夹 %1 (cannot create the folder)").arg(native(folder));
            return false;
        }
        m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
        if (m_lock->tryLock(0))
            return true;
        if (m_lock->error() == QLockFile::LockFailedError) {
            WaitCursor cursor;
            if (m_lock->tryLock(kLockWaitMs))
                return true;
        }
        switch (m_lock->error()) {
        case QLockFile::LockFailedError: {
            qint64 pid = 0;
            QString host, app;
            m_lock->getLockInfo(&pid, &host, &app);
            *why = QStringLiteral("设置文件 %1 正由另一个程序写入，等候一秒后仍未结束 "
                                  "(locked by %2, process %3, lock file %4)")
                       .arg(location(), app.isEmpty() ? QStringLiteral("?") : app)
                       .arg(pid)
                       .arg(native(m_path + QStringLiteral(".lock")));
            break;
        }
        case QLockFile::PermissionError:
            *why = QStringLiteral("无权在设置文件夹 %1 中建立锁文件 (permission denied for the lock file)")
                       .arg(native(folder));
            break;
        default:
            *why = QStringLiteral("无法建立设置文件的锁文件 %1 (cannot create the lock file)")
                       .arg(native(m_path + QStringLiteral(".lock")));
        }
        m_lock.reset();
        return false;
    }

    bool load(QString *why, bool *malformed) override
    {
        *malformed = false;
        QByteArray content;
        const QFileInfo fi(m_path);
        if (fi.isSymLink() && !fi.exists()) {
            // A link to nothing: no values; a write would create a file
            // wherever the link points, so it is refused.
            if (m_writing) {
                *why = QStringLiteral("设置文件 %1 是指向 %2 的符号链接，而 %2 不存在 "
                                      "(dangling symbolic link)")
                           .arg(location(), native(fi.symLinkTarget()));
                return false;
            }
        } else if (fi.exists()) {
            if (fi.isDir()) {
                *why = QStringLiteral("设置文件 %1 是一个文件夹 (the store is a directory)").arg(location());
                return false;
            }
            // Only a regular file: reading a pipe or device could wait forever.
            if (!fi.isFile()) {
                *why = QStringLiteral("设置文件 %1 不是普通文件 (not a regular file)").arg(location());
                return false;
            }
            QFile f(m_path);
            if (!f.open(QIODevice::ReadOnly)) {
                *why = QStringLiteral("无法读取设置文件 %1 (%2)").arg(location(), f.errorString());
                return false;
            }
            content = f.readAll();
            if (f.error() != QFileDevice::NoError) {
                *why = QStringLiteral("无法读取设置文件 %1 (%2)").arg(location(), f.errorString());
                return false;
            }
        }
        QString problem;
        m_text = StoreText::parse(content, &problem);
        if (!m_text) {
            *malformed = true;
            *why = QStringLiteral("设置文件 %1 的格式有误，没有读取也不会改写：%2").arg(location(), problem);
            return false;
        }
        return true;
    }

    std::optional<StoreText::Value> value(const QString &name) const override { return m_text->value(name); }
    bool set(const QString &name, const QString &value) override { return m_text->set(name, value); }

    bool commit(QString *why) override
    {
        const QByteArray content = m_text->bytes();
        QSaveFile out(m_path);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
            *why = QStringLiteral("无法写入设置文件 %1 (%2)").arg(location(), out.errorString());
            return false;
        }
        return true;
    }

private:
    QString m_path;
    bool m_writing = false;
    std::unique_ptr<QLockFile> m_lock; // released with the object
    std::optional<StoreText> m_text;
};

} // namespace

std::unique_ptr<SettingsBackend> openSettingsBackend()
{
    return std::make_unique<IniFileBackend>();
}

} // namespace orva

#endif
