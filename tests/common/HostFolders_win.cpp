// The host's folders on Windows are the shell's (the user's roaming and
// local application data), which no environment variable moves: what the
// host keeps there is moved aside for the test and put back afterwards.
// The module's class is registered as regsvr32 registers it, per user.
#include "HostFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace testsupport {

namespace {

QString knownFolder(const KNOWNFOLDERID &id)
{
    PWSTR path = nullptr;
    QString out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        out = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return out;
}

QString hostDataPath() { return knownFolder(FOLDERID_RoamingAppData) + QStringLiteral("/VRAX/orvais-host"); }
QString hostSettingsPath() { return knownFolder(FOLDERID_LocalAppData) + QStringLiteral("/VRAX/orvais-host.conf"); }

// Removes what the test left at `path` (a folder or a file).
void removeAll(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        QDir(path).removeRecursively();
    else if (info.exists())
        QFile::remove(path);
}

} // namespace

// The host's own paths, and where each one's earlier contents wait.
struct HostFolders::Saved
{
    std::vector<std::pair<QString, QString>> moved; // (path, aside)
};

HostFolders::HostFolders(const QString &configHome) : m_configHome(configHome), m_saved(std::make_unique<Saved>())
{
    const QString suffix = QStringLiteral(".saved-%1").arg(QCoreApplication::applicationPid());
    for (const QString &path : {hostDataPath(), hostSettingsPath()}) {
        if (!QFileInfo::exists(path))
            continue;
        const QString aside = path + suffix;
        removeAll(aside);
        if (QDir().rename(path, aside))
            m_saved->moved.emplace_back(path, aside);
        else
            ADD_FAILURE() << "cannot move " << path.toStdString() << " aside for the test";
    }
}

HostFolders::~HostFolders()
{
    for (const QString &path : {hostDataPath(), hostSettingsPath()})
        removeAll(path);
    for (const auto &[path, aside] : m_saved->moved)
        if (!QDir().rename(aside, path))
            ADD_FAILURE() << "cannot put " << path.toStdString() << " back";
}

namespace {

// A copy of the engine root `given` whose settings share database files
// between processes, made once at `root`: the mode first, then the given
// root's own settings, which apply as they are. (Wine has no symbolic
// links, so the plug-ins and character sets are copied.)
bool makeSharedRoot(const QString &given, const QString &root)
{
    const QString conf = root + QStringLiteral("/firebird.conf");
    if (QFileInfo::exists(conf))
        return true;
    QList<std::pair<QString, QString>> pending{{given, root}};
    while (!pending.isEmpty()) {
        const auto [from, to] = pending.takeFirst();
        if (!QDir().mkpath(to))
            return false;
        for (const QFileInfo &e : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (from == given && (e.fileName().compare(QStringLiteral("firebird.conf"), Qt::CaseInsensitive) == 0
                                  || e.fileName().compare(QStringLiteral("firebird.log"), Qt::CaseInsensitive) == 0))
                continue;
            if (e.isDir())
                pending.append({e.filePath(), to + QLatin1Char('/') + e.fileName()});
            else if (!QFile::copy(e.filePath(), to + QLatin1Char('/') + e.fileName()))
                return false;
        }
    }
    QFile out(conf);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("ServerMode = SuperClassic\ninclude %1\n")
                             .arg(QDir::toNativeSeparators(given + QStringLiteral("/firebird.conf")));
    return out.write(text.toLocal8Bit()) > 0;
}

} // namespace

void HostFolders::addTo(QProcessEnvironment &env) const
{
    // Read by nothing on Windows; given all the same, as on Linux.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
    // The test command names the engine's root (FIREBIRD), and a host keeps
    // a root it is given as it is: the hosts get a copy of it that shares
    // database files between processes, the mode a host sets up by itself
    // at the engine's own root.
    const QString given = QDir::fromNativeSeparators(qEnvironmentVariable("FIREBIRD"));
    if (given.isEmpty())
        return;
    const QString root = m_configHome + QStringLiteral("/firebird-shared");
    if (makeSharedRoot(given, root))
        env.insert(QStringLiteral("FIREBIRD"), QDir::toNativeSeparators(root));
    else
        ADD_FAILURE() << "cannot make a shared engine root at " << root.toStdString();
}

QString HostFolders::dataFolder() const
{
    return QDir::toNativeSeparators(hostDataPath()) + QLatin1Char('\\');
}

QString HostFolders::hostSettingsFile() const
{
    return hostSettingsPath();
}

namespace {

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// One registry value as it was before the test wrote it.
struct Value
{
    HKEY root;
    std::wstring key, name;
    bool existed = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

} // namespace

struct ModuleRegistration::Undo
{
    std::vector<std::pair<HKEY, std::wstring>> createdKeys; // in the order made
    std::vector<Value> values;
};

ModuleRegistration::ModuleRegistration(const QString &, const QString &progId, const QString &clsid,
                                       const QString &modulePath)
    : m_undo(std::make_unique<Undo>())
{
    const std::wstring classes = L"Software\\Classes\\";
    const std::wstring progKey = classes + progId.toStdWString();
    const std::wstring clsidKey = classes + L"CLSID\\" + clsid.toStdWString();
    struct Entry
    {
        std::wstring key, name, data;
    };
    const Entry entries[] = {
        {progKey + L"\\CLSID", L"", clsid.toStdWString()},
        {clsidKey + L"\\InprocServer32", L"", QDir::toNativeSeparators(modulePath).toStdWString()},
        {clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
    };
    std::vector<HKEY> roots{HKEY_CURRENT_USER};
    if (underWine())
        roots.push_back(HKEY_LOCAL_MACHINE);
    for (HKEY root : roots) {
        for (const Entry &e : entries) {
            // Each missing key on the way is made, and removed at the end.
            std::wstring path;
            size_t from = 0;
            while (from != std::wstring::npos) {
                const size_t next = e.key.find(L'\\', from);
                path = e.key.substr(0, next);
                from = next == std::wstring::npos ? next : next + 1;
                HKEY k = nullptr;
                DWORD disposition = 0;
                if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition)
                    != ERROR_SUCCESS) {
                    ADD_FAILURE() << "cannot make the class registry key " << QString::fromStdWString(path).toStdString();
                    return;
                }
                RegCloseKey(k);
                if (disposition == REG_CREATED_NEW_KEY)
                    m_undo->createdKeys.emplace_back(root, path);
            }
            HKEY k = nullptr;
            if (RegOpenKeyExW(root, e.key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
                ADD_FAILURE() << "cannot open the class registry key " << QString::fromStdWString(e.key).toStdString();
                return;
            }
            Value before{root, e.key, e.name};
            DWORD size = 0;
            if (RegQueryValueExW(k, e.name.empty() ? nullptr : e.name.c_str(), nullptr, &before.type, nullptr, &size)
                == ERROR_SUCCESS) {
                before.existed = true;
                before.data.resize(size);
                RegQueryValueExW(k, e.name.empty() ? nullptr : e.name.c_str(), nullptr, &before.type,
                                 before.data.data(), &size);
            }
            m_undo->values.push_back(before);
            EXPECT_EQ(RegSetValueExW(k, e.name.empty() ? nullptr : e.name.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE *>(e.data.c_str()),
                                     DWORD((e.data.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
            RegCloseKey(k);
        }
    }
}

ModuleRegistration::~ModuleRegistration()
{
    // Values first (latest first), then the keys made, deepest first.
    for (auto v = m_undo->values.rbegin(); v != m_undo->values.rend(); ++v) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(v->root, v->key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
            continue;
        const wchar_t *name = v->name.empty() ? nullptr : v->name.c_str();
        if (v->existed)
            RegSetValueExW(k, name, 0, v->type, v->data.data(), DWORD(v->data.size()));
        else
            RegDeleteValueW(k, name);
        RegCloseKey(k);
    }
    for (auto k = m_undo->createdKeys.rbegin(); k != m_undo->createdKeys.rend(); ++k)
        RegDeleteKeyW(k->first, k->second.c_str());
}

} // namespace testsupport
