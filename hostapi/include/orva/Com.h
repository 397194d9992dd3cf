#pragma once
// The component-object base shared by the module and its hosts: 16-byte
// GUIDs, 32-bit HRESULTs and IUnknown-style interfaces written as abstract
// classes whose virtual functions sit in COM slot order.
//
// Binary contract. Every interface derives from IUnknown by single
// inheritance and declares no destructor in its vtable, so slot n of the
// vtable is the n-th virtual function in declaration order (QueryInterface 0,
// AddRef 1, Release 2, then the interface's own operations). On Linux the
// calling convention is the default C++ ABI of the compiler (Itanium, System
// V); on 32-bit Windows the operations use __stdcall, as COM does. A host
// written from this description alone, with its own declarations in the same
// order, can drive the module.
//
// This header needs nothing but the standard library. On Windows the
// platform's own types stand in (orva/ComWindows.h): HRESULT, GUID,
// IUnknown and IClassFactory of windows.h, so the module is a real
// in-process COM server there and a Windows host needs no header of ours.
#include <cstdint>

#if defined(_WIN32)
#include "orva/ComWindows.h"
#else

// The default C++ calling convention; COM's __stdcall on Windows.
#define ORVA_STDCALL

namespace orva {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

// The standard GUID layout: {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}.
struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID &, const GUID &) = default;
};
static_assert(sizeof(GUID) == 16, "GUID must keep the 16-byte layout");

// Result codes (the values COM uses).
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000,
                                   {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr GUID IID_IClassFactory{0x00000001, 0x0000, 0x0000,
                                        {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown
{
public:
    // Slot 0. S_OK and *out set (and AddRef'd) when the object offers `iid`;
    // E_NOINTERFACE and *out null otherwise; E_POINTER when out is null.
    virtual HRESULT ORVA_STDCALL QueryInterface(const GUID &iid, void **out) = 0;
    // Slot 1.
    virtual ULONG ORVA_STDCALL AddRef() = 0;
    // Slot 2. The object frees itself when the count reaches zero.
    virtual ULONG ORVA_STDCALL Release() = 0;

protected:
    // Not virtual and not public: objects are freed through Release only,
    // and no destructor takes a vtable slot.
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown
{
public:
    // Slot 3. A new object answering `iid`; aggregation (outer not null) is
    // refused with CLASS_E_NOAGGREGATION.
    virtual HRESULT ORVA_STDCALL CreateInstance(IUnknown *outer, const GUID &iid, void **out) = 0;
    // Slot 4. Non-zero locks the server in memory, zero unlocks it.
    virtual HRESULT ORVA_STDCALL LockServer(std::int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

} // namespace orva

#endif // !_WIN32
