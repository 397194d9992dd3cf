// Creating the class on Windows: COM, from the programmatic identifier, so
// the host uses the module exactly as the class registry describes it.
#include "ModuleLoader.h"

#include <objbase.h>

namespace host {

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
    if (error)
        *error = QStringLiteral("无法创建 ORVACorpInfo 对象（%1，错误 0x%2）")
                     .arg(QString::fromLatin1(orva::ProgID_ORVACorpInfo))
                     .arg(quint32(hr), 8, 16, QLatin1Char('0'));
    return nullptr;
}

} // namespace host
