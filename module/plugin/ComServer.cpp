// The library's exports: the class object, the unload check and the
// registration in the per-user class registry.
#include "ORVACorpInfo.h"

#include "Fm_CorpInfo.h"
#include "ut9GVariable.h"

#include "orva/ClassRegistry.h"
#include "orva/HostSystem.h"
#include "orva/ORVACorpInfo.h"

#include "native/SharedLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

using namespace orva;

namespace {

// File and product version of the library, readable with `strings`.
[[maybe_unused]] __attribute__((used)) const char kVersionInfo[] =
    "ORVACorpInfo FileVersion 2.0.0.0 ProductVersion 1.0.0.0";

// Unloading the library releases a host reference that is still held.
struct ModuleLifetime
{
    ~ModuleLifetime()
    {
        if (HostSystem) {
            IHostSystem *h = HostSystem;
            HostSystem = nullptr;
            h->Release();
        }
    }
} g_moduleLifetime;

QString ModuleFilePath()
{
    const std::filesystem::path file = native::fileContaining(reinterpret_cast<const void *>(&DllRegisterServer));
    if (file.empty())
        return {};
    return QDir::toNativeSeparators(QString::fromStdU16String(file.u16string()));
}

QString PlatformKey()
{
#if defined(_WIN64)
    return QStringLiteral("win64");
#elif defined(_WIN32)
    return QStringLiteral("win32");
#else
    return sizeof(void *) == 8 ? QStringLiteral("linux64") : QStringLiteral("linux32");
#endif
}

// Every entry the registration makes, as key and value. Unregistration
// removes these keys and no other.
std::vector<std::pair<QString, QString>> RegistrationEntries(const QString &modulePath)
{
    const QString clsid = registry::guidToString(CLSID_ORVACorpInfo);
    const QString libid = registry::guidToString(LIBID_ORVACorpInfo);
    const QString iid = registry::guidToString(IID_IORVACorpInfo);
    const QString progId = QString::fromLatin1(ProgID_ORVACorpInfo);
    const QString description = QString::fromLatin1(Description_ORVACorpInfo);
    const QString classKey = QStringLiteral("CLSID/") + clsid;
    const QString libKey = QStringLiteral("TypeLib/") + libid + QStringLiteral("/1.0");
    const QString ifKey = QStringLiteral("Interface/") + iid;
    return {
        // The type library, stored in the library itself.
        {libKey + QStringLiteral("/Default"), QString::fromLatin1(TypeLibHelp_ORVACorpInfo)},
        {libKey + QStringLiteral("/0/") + PlatformKey() + QStringLiteral("/Default"), modulePath},
        {libKey + QStringLiteral("/FLAGS/Default"), QStringLiteral("0")},
        {libKey + QStringLiteral("/HELPDIR/Default"),
         QDir::toNativeSeparators(QFileInfo(modulePath).absolutePath())},
        {ifKey + QStringLiteral("/Default"), QStringLiteral("IORVACorpInfo")},
        {ifKey + QStringLiteral("/TypeLib/Default"), libid},
        {ifKey + QStringLiteral("/TypeLib/Version"), QStringLiteral("1.0")},
        // The class, an in-process server of the apartment model.
        {classKey + QStringLiteral("/Default"), description},
        {classKey + QStringLiteral("/InprocServer32/Default"), modulePath},
        {classKey + QStringLiteral("/InprocServer32/ThreadingModel"), QStringLiteral("Apartment")},
        {classKey + QStringLiteral("/ProgID/Default"), progId},
        {classKey + QStringLiteral("/TypeLib/Default"), libid},
        {progId + QStringLiteral("/Default"), description},
        {progId + QStringLiteral("/CLSID/Default"), clsid},
    };
}

} // namespace

extern "C" {

ORVA_MODULE_API HRESULT ORVA_STDCALL DllGetClassObject(const GUID &clsid, const GUID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(clsid == CLSID_ORVACorpInfo))
        return CLASS_E_CLASSNOTAVAILABLE;
    return TORVACorpInfoFactory::instance().QueryInterface(iid, out);
}

ORVA_MODULE_API HRESULT ORVA_STDCALL DllCanUnloadNow()
{
    // An open editor window runs code of this library: it keeps it loaded.
    const bool inUse = ObjectCount() > 0 || LockCount() > 0 || !Fm_CorpInfo.isNull();
    return inUse ? S_FALSE : S_OK;
}

ORVA_MODULE_API HRESULT ORVA_STDCALL DllRegisterServer()
{
    try {
        const QString path = ModuleFilePath();
        if (path.isEmpty())
            return E_FAIL;
        auto reg = registry::openRegistry();
        if (reg->status() != QSettings::NoError)
            return E_FAIL;
        for (const auto &[key, value] : RegistrationEntries(path))
            reg->setValue(key, value);
        reg->sync();
        return reg->status() == QSettings::NoError ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

ORVA_MODULE_API HRESULT ORVA_STDCALL DllUnregisterServer()
{
    try {
        auto reg = registry::openRegistry();
        if (reg->status() != QSettings::NoError)
            return E_FAIL;
        const auto entries = RegistrationEntries(QString());
        for (const auto &entry : entries)
            reg->remove(entry.first);
        // Then the keys that held them, deepest first, each only when
        // nothing else is left in it (the class's and library's own keys;
        // CLSID, TypeLib and Interface themselves stay).
        const QStringList shared{QStringLiteral("CLSID"), QStringLiteral("TypeLib"), QStringLiteral("Interface")};
        QStringList keys;
        for (const auto &entry : entries) {
            QStringList parts = entry.first.split(QLatin1Char('/'));
            for (parts.removeLast(); !parts.isEmpty(); parts.removeLast()) {
                const QString key = parts.join(QLatin1Char('/'));
                if (shared.contains(key))
                    break;
                if (!keys.contains(key))
                    keys.append(key);
            }
        }
        std::sort(keys.begin(), keys.end(),
                  [](const QString &a, const QString &b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
        for (const QString &key : keys) {
            reg->beginGroup(key);
            const bool empty = reg->childKeys().isEmpty() && reg->childGroups().isEmpty();
            reg->endGroup();
            if (empty)
                reg->remove(key);
        }
        reg->sync();
        return reg->status() == QSettings::NoError ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

} // extern "C"
