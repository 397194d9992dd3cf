#pragma once
// The enterprise-information module as a host sees it: its class, its one
// interface, its type library id and the four functions the shared library
// exports (by these plain names, C linkage).
//
// Loading it, in short:
//   void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
//   auto get = reinterpret_cast<orva::DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
//   orva::IClassFactory *f = nullptr;
//   get(orva::CLSID_ORVACorpInfo, orva::IID_IClassFactory, reinterpret_cast<void **>(&f));
//   orva::IORVACorpInfo *obj = nullptr;
//   f->CreateInstance(nullptr, orva::IID_IORVACorpInfo, reinterpret_cast<void **>(&obj));
//   f->Release();
//   obj->ShowForm(hostObject);   // any IUnknown that answers IID_IHostSystem
//   obj->Release();               // the editor window does not need the object
#include "orva/Com.h"

namespace orva {

// Class ORVACorpInfo: {AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}
inline constexpr GUID CLSID_ORVACorpInfo{0xAEDFE0DB, 0x3155, 0x4A0F,
                                         {0xAF, 0xEC, 0x8B, 0xB5, 0x0F, 0xD7, 0xF8, 0x79}};
// Interface IORVACorpInfo: {307D15BA-65C7-40EE-9CC6-AECFFE89C1F6}
inline constexpr GUID IID_IORVACorpInfo{0x307D15BA, 0x65C7, 0x40EE,
                                        {0x9C, 0xC6, 0xAE, 0xCF, 0xFE, 0x89, 0xC1, 0xF6}};
// Type library ORVACorpInfo 1.0: {BD0BF780-75AC-428B-AD2B-FC62D0A7A263}
inline constexpr GUID LIBID_ORVACorpInfo{0xBD0BF780, 0x75AC, 0x428B,
                                         {0xAD, 0x2B, 0xFC, 0x62, 0xD0, 0xA7, 0xA2, 0x63}};

// Names under which the class is registered.
inline constexpr char ProgID_ORVACorpInfo[] = "ORVACorpInfo.ORVACorpInfo";
inline constexpr char Description_ORVACorpInfo[] = "ORVACorpInfo Object";
inline constexpr char TypeLibHelp_ORVACorpInfo[] = "Project1 Library";

class IORVACorpInfo : public IUnknown
{
public:
    // Slot 3. Binds the module to the host object (which must answer
    // IID_IHostSystem) and opens the editor as a maximised document window
    // in the host's main window. Returns S_OK on every path, also when
    // nothing could be opened.
    virtual HRESULT ORVA_STDCALL ShowForm(IUnknown *ORVAISParam) = 0;

protected:
    ~IORVACorpInfo() = default;
};

// Signatures of the exports, for dlsym/GetProcAddress.
using DllGetClassObjectFn = HRESULT(ORVA_STDCALL *)(const GUID &clsid, const GUID &iid, void **out);
using DllCanUnloadNowFn = HRESULT(ORVA_STDCALL *)();
using DllRegisterServerFn = HRESULT(ORVA_STDCALL *)();
using DllUnregisterServerFn = HRESULT(ORVA_STDCALL *)();

} // namespace orva

// The module defines ORVA_BUILDING_MODULE; for everyone else the
// declarations carry no attribute (hosts look the functions up at run time).
#if defined(ORVA_BUILDING_MODULE)
#if defined(_WIN32)
#define ORVA_MODULE_API __declspec(dllexport)
#else
#define ORVA_MODULE_API __attribute__((visibility("default")))
#endif
#else
#define ORVA_MODULE_API
#endif

extern "C" {
// S_OK and the factory for CLSID_ORVACorpInfo; E_NOINTERFACE when the factory
// does not offer `iid`; CLASS_E_CLASSNOTAVAILABLE and *out null for any
// other class id.
ORVA_MODULE_API orva::HRESULT ORVA_STDCALL DllGetClassObject(const orva::GUID &clsid,
                                                           const orva::GUID &iid, void **out);
// S_OK when the library may be unloaded, S_FALSE while objects, factory
// locks or the editor window keep it in use.
ORVA_MODULE_API orva::HRESULT ORVA_STDCALL DllCanUnloadNow();
// Records the class in the per-user class registry (orva/ClassRegistry.h).
// S_OK, or E_FAIL on any failure.
ORVA_MODULE_API orva::HRESULT ORVA_STDCALL DllRegisterServer();
// Removes exactly the entries DllRegisterServer made. S_OK, or E_FAIL.
ORVA_MODULE_API orva::HRESULT ORVA_STDCALL DllUnregisterServer();
}
