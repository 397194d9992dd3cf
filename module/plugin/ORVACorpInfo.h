#pragma once
// The component class ORVACorpInfo and its class factory.
#include "orva/ORVACorpInfo.h"

#include <atomic>

namespace orva {

// Module-wide counts of live component objects and factory locks.
long ObjectCount();
long LockCount();

class TORVACorpInfo final : public IORVACorpInfo
{
public:
    TORVACorpInfo();
    TORVACorpInfo(const TORVACorpInfo &) = delete;
    TORVACorpInfo &operator=(const TORVACorpInfo &) = delete;

    HRESULT ORVA_STDCALL QueryInterface(const GUID &iid, void **out) override;
    ULONG ORVA_STDCALL AddRef() override;
    ULONG ORVA_STDCALL Release() override;

    // Opens the editor window for the host object; S_OK on every path, and
    // no exception leaves it.
    HRESULT ORVA_STDCALL ShowForm(IUnknown *ORVAISParam) override;

private:
    ~TORVACorpInfo();
    std::atomic<ULONG> m_refCount{1};
};

// The one factory of the module (instancing: a new object per request).
class TORVACorpInfoFactory final : public IClassFactory
{
public:
    HRESULT ORVA_STDCALL QueryInterface(const GUID &iid, void **out) override;
    // The factory lives as long as the library; the count is kept for
    // clients that look at it, but never frees it.
    ULONG ORVA_STDCALL AddRef() override;
    ULONG ORVA_STDCALL Release() override;
    HRESULT ORVA_STDCALL CreateInstance(IUnknown *outer, const GUID &iid, void **out) override;
    HRESULT ORVA_STDCALL LockServer(std::int32_t lock) override;

    static TORVACorpInfoFactory &instance();

private:
    std::atomic<ULONG> m_refCount{1};
};

} // namespace orva
