/*
 * Finds the module's library, loads it and has its class factory make the object.
 * createFromLibrary calls load, which resolves the path and keeps the handle and entry point for
 * later calls. A failed load keeps neither, so the next call searches again.
 */
#include "ModuleLoader.h"

#include "orva/ClassRegistry.h"

#include "native/SharedLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <string>

namespace host {

QString ModuleLoader::resolveModulePath()
{
    const QString registered =
        orva::registry::modulePathForProgId(QString::fromLatin1(orva::ProgID_ORVACorpInfo));
    // A registered path whose file is gone is passed over, not reported.
    if (!registered.isEmpty() && QFileInfo::exists(registered))
        return registered;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/" ORVA_MODULE_FILE_NAME);
#ifdef ORVA_INSTALLED_MODULE_DIR
    // Installed: bin/orvais-host finds <libdir>/orvais/ORVACorpInfo.so.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                              + QStringLiteral(ORVA_INSTALLED_MODULE_DIR)
                                              + QStringLiteral("/" ORVA_MODULE_FILE_NAME));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed))
        return installed;
#endif
    // Returned even when no file is there, so that load fails with a message naming this path.
    return beside;
}

bool ModuleLoader::load(QString *error)
{
    if (m_handle)
        return true;
    m_path = resolveModulePath();
    std::string why;
    void *handle = native::loadLibrary(std::filesystem::path(QFileInfo(m_path).absoluteFilePath().toStdU16String()), &why);
    if (!handle) {
        if (error)
            *error = QStringLiteral("无法加载模块 %1：%2").arg(m_path, QString::fromStdString(why));
        return false;
    }
    auto get = reinterpret_cast<orva::DllGetClassObjectFn>(native::findSymbol(handle, "DllGetClassObject"));
    if (!get) {
        if (error)
            *error = QStringLiteral("模块 %1 不是组件库（缺少 DllGetClassObject）").arg(m_path);
        native::unloadLibrary(handle);
        return false;
    }
    // Set only once both steps have succeeded: a non-null m_handle means m_getClassObject can be
    // called.
    m_handle = handle;
    m_getClassObject = get;
    return true;
}

orva::IORVACorpInfo *ModuleLoader::createFromLibrary(QString *error)
{
    if (!load(error))
        return nullptr;
    orva::IClassFactory *factory = nullptr;
    orva::HRESULT hr = m_getClassObject(orva::CLSID_ORVACorpInfo, orva::IID_IClassFactory,
                                        reinterpret_cast<void **>(&factory));
    // Success with a null factory counts as failure too. The code is shown unsigned in eight hex
    // digits, so 5 reads 0x00000005.
    if (orva::Failed(hr) || !factory) {
        if (error)
            *error = QStringLiteral("模块 %1 不提供 ORVACorpInfo 类（错误 0x%2）")
                         .arg(m_path)
                         .arg(quint32(hr), 8, 16, QLatin1Char('0'));
        return nullptr;
    }
    orva::IORVACorpInfo *object = nullptr;
    hr = factory->CreateInstance(nullptr, orva::IID_IORVACorpInfo, reinterpret_cast<void **>(&object));
    // Released before the result is checked, so the failure path gives it back as well.
    factory->Release();
    if (orva::Failed(hr) || !object) {
        if (error)
            *error = QStringLiteral("无法创建 ORVACorpInfo 对象（错误 0x%1）")
                         .arg(quint32(hr), 8, 16, QLatin1Char('0'));
        return nullptr;
    }
    return object;
}

} // namespace host
