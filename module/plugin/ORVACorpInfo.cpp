#include "ORVACorpInfo.h"

#include "Fm_CorpInfo.h"
#include "ut0Data.h"
#include "ut9GVariable.h"

#include "orva/HostSystem.h"

#include "formkit/Translations.h"
#include "formkit/WaitCursor.h"
#include "formkit/WaitNotice.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <new>
#include <stdexcept>

namespace orva {

namespace {

std::atomic<long> g_objectCount{0};
std::atomic<long> g_lockCount{0};

// The window system refused to make the editor a document window.
class ToolkitError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Makes the editor a maximised MDI child of the application's main window,
// which must be a QMainWindow whose central widget is a QMdiArea.
void ShowAsDocumentWindow(TFm_CorpInfo *form)
{
    auto *mainWindow = qobject_cast<QMainWindow *>(AppMainForm.data());
    auto *area = mainWindow ? qobject_cast<QMdiArea *>(mainWindow->centralWidget()) : nullptr;
    if (!area)
        throw ToolkitError("Cannot create form. No MDI forms are currently active");
    QMdiSubWindow *sub = area->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    sub->showMaximized();
}

// A second launch while the editor exists: bring it to the front and leave
// HostSystem, DM0Data and the window as they are.
void BringForward(TFm_CorpInfo *form)
{
    if (QMdiSubWindow *sub = form->mdiSubWindow()) {
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
    }
}

void ReleaseHostSystem()
{
    if (HostSystem) {
        IHostSystem *h = HostSystem;
        HostSystem = nullptr;
        h->Release();
    }
}

void Launch(IUnknown *param)
{
    if (!param)
        return;
    // Windows need the host's application object; without one there is
    // nothing to open (Qt would abort the process).
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // A host that installed no translator for Qt's own texts (file dialog,
    // context menus, standard buttons) gets one from the module.
    fk::ensureQtTranslations();
    if (Fm_CorpInfo && !Fm_CorpInfo->mdiSubWindow()) {
        // Left hidden by a launch that could not show it: it is no open
        // editor. Freeing it tells its host and releases HostSystem, and
        // this launch goes on as the first one.
        delete Fm_CorpInfo.data();
    }
    if (Fm_CorpInfo) {
        BringForward(Fm_CorpInfo);
        return;
    }

    ReleaseHostSystem();
    void *host = nullptr;
    if (Failed(param->QueryInterface(IID_IHostSystem, &host)) || !host)
        return;
    HostSystem = static_cast<IHostSystem *>(host);

    AppMainForm = HostSystem->GetMainForm();
    AppHandle = HostSystem->GetAppHandle();
    SetDateFormats();
    // A call to a slow or stalled server shows a notice with a cancel
    // button instead of freezing the window.
    fk::installWaitNotice();

    try {
        DM0Data = new TDM0Data(nullptr);
        DM0Data->AttachDatabase(HostSystem->GetDatabase());
        Fm_CorpInfo = new TFm_CorpInfo(AppMainForm);
    } catch (...) {
        // Nothing half-made survives. A window that did get made tells the
        // host and frees the rest in its destroy handler.
        delete Fm_CorpInfo.data();
        delete DM0Data;
        DM0Data = nullptr;
        ReleaseHostSystem();
        return;
    }

    try {
        ShowAsDocumentWindow(Fm_CorpInfo);
    } catch (const std::exception &) {
        // The window stays, hidden, with its owner; HostSystem stays held.
        delete DM0Data;
        DM0Data = nullptr;
        if (Fm_CorpInfo)
            Fm_CorpInfo->hide();
    }
}

} // namespace

long ObjectCount()
{
    return g_objectCount.load();
}

long LockCount()
{
    return g_lockCount.load();
}

TORVACorpInfo::TORVACorpInfo()
{
    ++g_objectCount;
}

TORVACorpInfo::~TORVACorpInfo()
{
    --g_objectCount;
}

HRESULT TORVACorpInfo::QueryInterface(const GUID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IORVACorpInfo) {
        *out = static_cast<IORVACorpInfo *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG TORVACorpInfo::AddRef()
{
    return ++m_refCount;
}

ULONG TORVACorpInfo::Release()
{
    const ULONG n = --m_refCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT TORVACorpInfo::ShowForm(IUnknown *ORVAISParam)
{
    const HRESULT result = S_OK;
    try {
        Launch(ORVAISParam);
    } catch (...) {
        // Nothing crosses the component boundary.
    }
    return result;
}

TORVACorpInfoFactory &TORVACorpInfoFactory::instance()
{
    static TORVACorpInfoFactory factory;
    return factory;
}

HRESULT TORVACorpInfoFactory::QueryInterface(const GUID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *out = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG TORVACorpInfoFactory::AddRef()
{
    return ++m_refCount;
}

ULONG TORVACorpInfoFactory::Release()
{
    const ULONG n = m_refCount.load();
    if (n <= 1)
        return 1;
    return --m_refCount;
}

HRESULT TORVACorpInfoFactory::CreateInstance(IUnknown *outer, const GUID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto *obj = new (std::nothrow) TORVACorpInfo;
    if (!obj)
        return E_OUTOFMEMORY;
    const HRESULT hr = obj->QueryInterface(iid, out);
    obj->Release(); // the object lives on through *out, or is freed here
    return hr;
}

HRESULT TORVACorpInfoFactory::LockServer(std::int32_t lock)
{
    if (lock)
        ++g_lockCount;
    else if (g_lockCount.load() > 0)
        --g_lockCount;
    return S_OK;
}

} // namespace orva
