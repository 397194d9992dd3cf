#pragma once
// The host's side of the contract: the interface the module queries from the
// object it receives in IORVACorpInfo::ShowForm.
//
// Window and connection objects cross it as live objects of the Qt 6 Widgets
// and fbdata shared libraries, so host and module must use the same copies of
// both. Operations return their value directly; the module looks at none of
// the HRESULTs.
#include "orva/Com.h"

class QWidget;
namespace fbd { class Connection; }

namespace orva {

// {32A95439-4468-4E4C-841C-E7E8B7334884}
inline constexpr GUID IID_IHostSystem{0x32A95439, 0x4468, 0x4E4C,
                                      {0x84, 0x1C, 0xE7, 0xE8, 0xB7, 0x33, 0x48, 0x84}};

class IHostSystem : public IUnknown
{
public:
    // Slot 3. The host application's window handle (32 bits).
    virtual std::uint32_t ORVA_STDCALL GetAppHandle() = 0;
    // Slot 4. A document window was created; `caption` is a null-terminated
    // UTF-16 string valid for the call only (copy it to keep it).
    virtual HRESULT ORVA_STDCALL AddChildForm(const char16_t *caption, QWidget *form) = 0;
    // Slot 5. A document window is being destroyed (called first thing).
    virtual HRESULT ORVA_STDCALL RemoveChildForm(QWidget *form) = 0;
    // Slot 6. A further host operation; the module never calls it.
    virtual HRESULT ORVA_STDCALL Reserved() = 0;
    // Slot 7. The host's main window: a QMainWindow whose central widget is
    // a QMdiArea, the frame of the module's document windows.
    virtual QWidget *ORVA_STDCALL GetMainForm() = 0;
    // Slot 8. The host's open connection, or null: the module then opens its
    // own at the location the settings store names. The module never closes
    // or frees the host's connection.
    virtual fbd::Connection *ORVA_STDCALL GetDatabase() = 0;

protected:
    ~IHostSystem() = default;
};

} // namespace orva
