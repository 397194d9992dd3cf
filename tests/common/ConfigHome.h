#pragma once
// Points the per-user config folder (XDG_CONFIG_HOME) at a throw-away folder
// for the life of the object, so the settings store and the class registry
// of a test never touch the real ones.
#include "TestSupport.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace testsupport {

class ConfigHome
{
public:
    ConfigHome() : m_hadOld(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
                   m_old(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    }
    ~ConfigHome()
    {
        if (m_hadOld)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    ConfigHome(const ConfigHome &) = delete;
    ConfigHome &operator=(const ConfigHome &) = delete;

    QString path() const { return m_dir.path(); }
    // The settings store file and the class registry file below it.
    QString settingsFile() const { return m_dir.path() + QStringLiteral("/VRAX/ORVAISSYS.conf"); }
    QString classesFile() const { return m_dir.path() + QStringLiteral("/VRAX/classes.ini"); }

    // The store as another program of the system reads and writes it.
    void store(std::initializer_list<std::pair<QString, QVariant>> values)
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        for (const auto &[k, v] : values)
            s.setValue(k, v);
        s.sync();
    }
    QStringList storedKeys() const
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        return s.allKeys();
    }
    QVariant stored(const QString &key) const
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        return s.value(key);
    }

private:
    TempDir m_dir;
    bool m_hadOld;
    QByteArray m_old;
};

} // namespace testsupport
