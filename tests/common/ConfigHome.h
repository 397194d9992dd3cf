#pragma once
// Points the per-user config folder (XDG_CONFIG_HOME) and state folder
// (where drafts live: XDG_STATE_HOME, on Windows LOCALAPPDATA) at a
// throw-away folder for the life of the object, so the settings store, the class registry and the drafts
// of a test never touch the real ones. On Windows the store is the registry
// key: the user's own, saved, emptied for the test and put back afterwards,
// in the programs built with ORVA_TESTS_AT_THE_USERS_KEY (the store's own
// tests, which run one at a time); elsewhere the same key below a private
// HKEY_CURRENT_USER of the test process (ConfigHomeStore.h).
#include "TestSupport.h"

#include "ConfigHomeStore.h"
#include "StoreText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

namespace testsupport {

class ConfigHome
{
public:
    ConfigHome() : m_hadOld(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
                   m_old(qgetenv("XDG_CONFIG_HOME")),
                   m_hadOldState(qEnvironmentVariableIsSet("XDG_STATE_HOME")),
                   m_oldState(qgetenv("XDG_STATE_HOME")),
                   m_hadOldLocal(qEnvironmentVariableIsSet("LOCALAPPDATA")),
                   m_oldLocal(qgetenv("LOCALAPPDATA"))
    {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", statePath().toLocal8Bit());
        qputenv("LOCALAPPDATA", statePath().toLocal8Bit());
    }
    ~ConfigHome()
    {
        if (m_hadOld)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
        if (m_hadOldState)
            qputenv("XDG_STATE_HOME", m_oldState);
        else
            qunsetenv("XDG_STATE_HOME");
        if (m_hadOldLocal)
            qputenv("LOCALAPPDATA", m_oldLocal);
        else
            qunsetenv("LOCALAPPDATA");
    }
    // The state folder (drafts below it, in VRAX/ORVAISSYS/drafts).
    QString statePath() const { return m_dir.path() + QStringLiteral("/state"); }
    QString draftsPath() const { return statePath() + QStringLiteral("/VRAX/ORVAISSYS/drafts"); }
    ConfigHome(const ConfigHome &) = delete;
    ConfigHome &operator=(const ConfigHome &) = delete;

    QString path() const { return m_dir.path(); }
    // The settings store file and the class registry file below it.
    QString settingsFile() const { return m_dir.path() + QStringLiteral("/VRAX/ORVAISSYS.conf"); }
    QString classesFile() const { return m_dir.path() + QStringLiteral("/VRAX/classes.ini"); }

    // The store as another program of the system reads and writes it:
    // strings as the store's own text, other types through Qt's INI writer
    // (on Windows: the registry key, strings as REG_SZ; ConfigHomeStore.h).
    void store(std::initializer_list<std::pair<QString, QVariant>> values)
    {
        userstore::put(settingsFile(), values);
    }
    // The file written by hand, exactly these bytes.
    void writeRaw(const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QFile f(settingsFile());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    QByteArray bytes() const
    {
        QFile f(settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList storedKeys() const { return userstore::names(settingsFile()); }
    // The whole store, to compare with another moment (ConfigHomeStore.h).
    QByteArray snapshot() const { return userstore::snapshot(settingsFile()); }
    // Nothing stored any more.
    void clear() { userstore::clear(settingsFile()); }
    // The whole store as a user writes it by hand (ConfigHomeStore.h).
    void writeByHand(const QList<std::pair<QString, QString>> &values) { userstore::writeByHand(settingsFile(), values); }
    // The string stored under `key` (names without regard to case); an
    // invalid variant when it is missing.
    QVariant stored(const QString &key) const { return userstore::value(settingsFile(), key); }

private:
    TempDir m_dir;
#if defined(ORVA_TESTS_AT_THE_USERS_KEY)
    userstore::Isolation m_isolation{userstore::Isolation::UsersKey};
#else
    userstore::Isolation m_isolation{userstore::Isolation::PrivateKey};
#endif
    bool m_hadOld;
    QByteArray m_old;
    bool m_hadOldState;
    QByteArray m_oldState;
    bool m_hadOldLocal;
    QByteArray m_oldLocal;
};

} // namespace testsupport
