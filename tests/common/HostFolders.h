#pragma once
// What the host program keeps outside the settings store, in each system's
// form, for the host a test starts (or drives in process):
//  - its own data folder, the AppPath it takes when nothing is stored;
//  - the file of its own settings (the window's geometry);
//  - the class registry entry that names the module it loads.
// On Linux (HostFolders_posix.cpp) they follow the XDG variables the host is
// given, below the test's throw-away config folder. On Windows
// (HostFolders_win.cpp) they are the user's own: the shell's application
// data folders, which no variable moves, and the user's class registry,
// which COM reads for every process. There the folders are moved aside for
// the life of the object and put back, and the registry entries written are
// taken out again; the tests using them run one at a time (CTest's
// resource lock "orva_user_store", which the store's key needs as well).
#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace testsupport {

class HostFolders
{
public:
    // `configHome`: the test's throw-away config folder (ConfigHome::path).
    explicit HostFolders(const QString &configHome);
    ~HostFolders();
    HostFolders(const HostFolders &) = delete;
    HostFolders &operator=(const HostFolders &) = delete;

    // What a host started with `env` needs to find these folders. On
    // Windows, where the test command names the engine's root (FIREBIRD),
    // which a host then keeps as it is, also a copy of that root that shares
    // database files between processes, as a host's own set-up does.
    void addTo(QProcessEnvironment &env) const;
    // The data folder as the host stores it as AppPath: the system's
    // separators, a final separator.
    QString dataFolder() const;
    // The host's own settings file.
    QString hostSettingsFile() const;

private:
    QString m_configHome;
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// The module's class registered for `progId` with `modulePath` as its
// in-process server, where the host looks it up, for the life of the
// object: the class registry file below `configHome` on Linux;
// HKCU\Software\Classes on Windows (under Wine, whose COM reads the
// machine's classes only, HKLM\Software\Classes as well). What was
// registered before is put back at the end.
class ModuleRegistration
{
public:
    ModuleRegistration(const QString &configHome, const QString &progId, const QString &clsid,
                       const QString &modulePath);
    ~ModuleRegistration();
    ModuleRegistration(const ModuleRegistration &) = delete;
    ModuleRegistration &operator=(const ModuleRegistration &) = delete;

private:
    struct Undo;
    std::unique_ptr<Undo> m_undo;
};

} // namespace testsupport
