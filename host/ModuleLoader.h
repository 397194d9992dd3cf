#pragma once
// Loads the enterprise-information module as an in-process component server
// and creates its class through the class factory.
#include "orva/ORVACorpInfo.h"

#include <QString>

namespace host {

class ModuleLoader
{
public:
    ModuleLoader() = default;
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;
    // The library stays loaded for the life of the process: Qt keeps
    // meta-data of the module's classes, and windows of it may still exist.
    ~ModuleLoader() = default;

    // Where the library is: the path registered for the ProgID, else
    // ORVACorpInfo.so (.dll) in the host's own folder, else in the installed
    // private library folder (../lib/.../orvais from the host's folder).
    static QString resolveModulePath();

    // Loads the library once. False and `error` set on failure.
    bool load(QString *error);
    // A new ORVACorpInfo object (the caller releases it), or null with
    // `error` set. On Linux through the library's class factory; on Windows
    // through COM (CoCreateInstance of the ProgID), as any Windows host
    // creates it, and through the library's factory when the class is not
    // registered.
    orva::IORVACorpInfo *createObject(QString *error);
    // Through the factory of the library that resolveModulePath names.
    orva::IORVACorpInfo *createFromLibrary(QString *error);

    QString path() const { return m_path; }

private:
    void *m_handle = nullptr;
    orva::DllGetClassObjectFn m_getClassObject = nullptr;
    QString m_path;
};

} // namespace host
