// The host's folders below the test's config folder, through the XDG
// variables, and the class registry file the host reads there.
#include "HostFolders.h"

#include <QSettings>

namespace testsupport {

struct HostFolders::Saved
{
};

HostFolders::HostFolders(const QString &configHome) : m_configHome(configHome) {}

HostFolders::~HostFolders() = default;

void HostFolders::addTo(QProcessEnvironment &env) const
{
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_configHome + QStringLiteral("/data-home"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_configHome + QStringLiteral("/cache-home"));
}

QString HostFolders::dataFolder() const
{
    return m_configHome + QStringLiteral("/data-home/VRAX/orvais-host/");
}

QString HostFolders::hostSettingsFile() const
{
    return m_configHome + QStringLiteral("/VRAX/orvais-host.conf");
}

struct ModuleRegistration::Undo
{
};

ModuleRegistration::ModuleRegistration(const QString &configHome, const QString &progId, const QString &clsid,
                                       const QString &modulePath)
{
    // The whole registry file lies in the throw-away folder.
    QSettings reg(configHome + QStringLiteral("/VRAX/classes.ini"), QSettings::IniFormat);
    reg.setValue(progId + QStringLiteral("/CLSID/Default"), clsid);
    reg.setValue(QStringLiteral("CLSID/%1/InprocServer32/Default").arg(clsid), modulePath);
    reg.sync();
}

ModuleRegistration::~ModuleRegistration() = default;

} // namespace testsupport
