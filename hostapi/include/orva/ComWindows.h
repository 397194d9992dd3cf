#pragma once
// The Windows form of orva/Com.h: the names of the component-object base
// are the platform's own (windows.h, unknwn.h), so interfaces derived from
// orva::IUnknown are real COM interfaces and GUIDs, HRESULTs and the class
// factory are those every Windows host knows.
//
// windows.h defines the result codes as macros, which cannot be named with
// a namespace (orva::S_OK would expand to orva::((HRESULT)0L)). They are
// turned into constants of the same value at global scope and taken into
// orva, so S_OK and orva::S_OK both mean the one constant.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <unknwn.h>

#include <cstdint>

#define ORVA_STDCALL STDMETHODCALLTYPE

// The macro values, read before the names become constants.
inline constexpr ::HRESULT orva_S_OK = S_OK;
inline constexpr ::HRESULT orva_S_FALSE = S_FALSE;
inline constexpr ::HRESULT orva_E_NOTIMPL = E_NOTIMPL;
inline constexpr ::HRESULT orva_E_NOINTERFACE = E_NOINTERFACE;
inline constexpr ::HRESULT orva_E_POINTER = E_POINTER;
inline constexpr ::HRESULT orva_E_FAIL = E_FAIL;
inline constexpr ::HRESULT orva_E_UNEXPECTED = E_UNEXPECTED;
inline constexpr ::HRESULT orva_E_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr ::HRESULT orva_E_INVALIDARG = E_INVALIDARG;
inline constexpr ::HRESULT orva_CLASS_E_NOAGGREGATION = CLASS_E_NOAGGREGATION;
inline constexpr ::HRESULT orva_CLASS_E_CLASSNOTAVAILABLE = CLASS_E_CLASSNOTAVAILABLE;
#undef S_OK
#undef S_FALSE
#undef E_NOTIMPL
#undef E_NOINTERFACE
#undef E_POINTER
#undef E_FAIL
#undef E_UNEXPECTED
#undef E_OUTOFMEMORY
#undef E_INVALIDARG
#undef CLASS_E_NOAGGREGATION
#undef CLASS_E_CLASSNOTAVAILABLE
inline constexpr ::HRESULT S_OK = orva_S_OK;
inline constexpr ::HRESULT S_FALSE = orva_S_FALSE;
inline constexpr ::HRESULT E_NOTIMPL = orva_E_NOTIMPL;
inline constexpr ::HRESULT E_NOINTERFACE = orva_E_NOINTERFACE;
inline constexpr ::HRESULT E_POINTER = orva_E_POINTER;
inline constexpr ::HRESULT E_FAIL = orva_E_FAIL;
inline constexpr ::HRESULT E_UNEXPECTED = orva_E_UNEXPECTED;
inline constexpr ::HRESULT E_OUTOFMEMORY = orva_E_OUTOFMEMORY;
inline constexpr ::HRESULT E_INVALIDARG = orva_E_INVALIDARG;
inline constexpr ::HRESULT CLASS_E_NOAGGREGATION = orva_CLASS_E_NOAGGREGATION;
inline constexpr ::HRESULT CLASS_E_CLASSNOTAVAILABLE = orva_CLASS_E_CLASSNOTAVAILABLE;

namespace orva {

using ::HRESULT;
using ::ULONG;
using ::GUID;
using ::IUnknown;
using ::IClassFactory;
using ::IID_IUnknown;
using ::IID_IClassFactory;

using ::S_OK;
using ::S_FALSE;
using ::E_NOTIMPL;
using ::E_NOINTERFACE;
using ::E_POINTER;
using ::E_FAIL;
using ::E_UNEXPECTED;
using ::E_OUTOFMEMORY;
using ::E_INVALIDARG;
using ::CLASS_E_NOAGGREGATION;
using ::CLASS_E_CLASSNOTAVAILABLE;

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

static_assert(sizeof(GUID) == 16, "GUID must keep the 16-byte layout");

} // namespace orva
