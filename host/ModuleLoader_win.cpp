// Creating the class on Windows: COM, from the programmatic identifier, so
// the host uses the module exactly as the class registry describes it.
#include "ModuleLoader.h"

#include "native/SharedLibrary.h"

#include <QDir>

#include <filesystem>
#include <string>

#include <objbase.h>

namespace host {

namespace {

// The in-process server the class registry names for the class; empty
// when it names none.
QString registeredServer(const CLSID &clsid)
{
    wchar_t text[64] = {};
    if (!StringFromGUID2(clsid, text, 64))
        return {};
    const std::wstring key = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    // (A REG_EXPAND_SZ path comes expanded, as a REG_SZ.)
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(path);
}

} // namespace

orva::IORVACorpInfo *ModuleLoader::createObject(QString *error)
{
    // The user-interface thread is a single-threaded apartment (Qt has
    // entered it with OleInitialize already; this call only counts).
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(QString::fromLatin1(orva::ProgID_ORVACorpInfo).toStdWString().c_str(), &clsid);
    orva::IORVACorpInfo *object = nullptr;
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, orva::IID_IORVACorpInfo,
                              reinterpret_cast<void **>(&object));
        if (SUCCEEDED(hr) && object) {
            m_path = QString::fromLatin1(orva::ProgID_ORVACorpInfo);
            return object;
        }
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    // Not registered (or not creatable): the library beside the host.
    if (hr == REGDB_E_CLASSNOTREG || hr == CO_E_CLASSSTRING || hr == REGDB_E_READREGDB)
        return createFromLibrary(error);
    if (!error)
        return nullptr;
    // Registered, but COM could not create it: where the registered file
    // cannot be loaded, the file and the system's reason are named, as the
    // user needs them to mend the installation (COM's own code, under
    // Wine "access denied" for any such file, says neither).
    const QString server = registeredServer(clsid);
    if (!server.isEmpty()) {
        std::string why;
        if (void *library = native::loadLibrary(std::filesystem::path(server.toStdWString()), &why)) {
            native::unloadLibrary(library);
        } else {
            *error = QStringLiteral("无法加载模块 %1：%2（错误 0x%3）")
                         .arg(QDir::toNativeSeparators(server), QString::fromStdString(why))
                         .arg(quint32(hr), 8, 16, QLatin1Char('0'));
            return nullptr;
        }
    }
    *error = QStringLiteral("无法创建 ORVACorpInfo 对象（%1，错误 0x%2）")
                 .arg(QString::fromLatin1(orva::ProgID_ORVACorpInfo))
                 .arg(quint32(hr), 8, 16, QLatin1Char('0'));
    return nullptr;
}

} // namespace host
