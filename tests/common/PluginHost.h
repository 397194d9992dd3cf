/*
 * Gives tests both sides of the module's COM boundary: the entry points of the loaded library, and
 * small host objects to hand to it. Module resolves the exports at its first use, and
 * createCorpInfo goes through them to the class factory. TestHost answers the module from public
 * fields that a test fills in beforehand, and logs the IHostSystem calls for checks afterwards.
 * Reference counts are kept for inspection and free nothing, so the test owns these objects and
 * must keep them alive while the module uses them.
 */
#pragma once
// The module loaded as a host loads it (the built ORVACorpInfo library,
// through native/SharedLibrary.h)
// and a small host object serving IHostSystem, written from the interface
// description.
#include "orva/HostSystem.h"
#include "orva/ORVACorpInfo.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "native/SharedLibrary.h"

#include <string>

#include <functional>

namespace testsupport {

// The library, loaded once for the test program.
struct Module
{
    static Module &get()
    {
        // Built at the first call and kept, so a failed load is not tried again: later calls see
        // the same null handle and error text.
        static Module m;
        return m;
    }
    void *handle = nullptr;
    orva::DllGetClassObjectFn getClassObject = nullptr;
    orva::DllCanUnloadNowFn canUnloadNow = nullptr;
    orva::DllRegisterServerFn registerServer = nullptr;
    orva::DllUnregisterServerFn unregisterServer = nullptr;
    QString error;

private:
    Module()
    {
        std::string why;
        handle = native::loadLibrary(ORVA_MODULE_FILE, &why);
        if (!handle) {
            // The entry points stay null on this path, so a test has to check handle before
            // calling through them.
            error = QString::fromStdString(why);
            return;
        }
        getClassObject = reinterpret_cast<orva::DllGetClassObjectFn>(native::findSymbol(handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<orva::DllCanUnloadNowFn>(native::findSymbol(handle, "DllCanUnloadNow"));
        registerServer =
            reinterpret_cast<orva::DllRegisterServerFn>(native::findSymbol(handle, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<orva::DllUnregisterServerFn>(native::findSymbol(handle, "DllUnregisterServer"));
    }
};

// A new ORVACorpInfo object through the class factory (null on failure).
inline orva::IORVACorpInfo *createCorpInfo()
{
    orva::IClassFactory *factory = nullptr;
    // Needs a loaded module, since the entry point is called without a check here.
    if (Module::get().getClassObject(orva::CLSID_ORVACorpInfo, orva::IID_IClassFactory,
                                     reinterpret_cast<void **>(&factory)) != orva::S_OK)
        return nullptr;
    orva::IORVACorpInfo *object = nullptr;
    // Success is judged by the pointer alone, which starts as null. The factory is released either
    // way; by COM's rules the caller then owns one reference to the object and has to release it.
    factory->CreateInstance(nullptr, orva::IID_IORVACorpInfo, reinterpret_cast<void **>(&object));
    factory->Release();
    return object;
}

// An object that answers IUnknown only.
class PlainObject final : public orva::IUnknown
{
public:
    orva::HRESULT QueryInterface(const orva::GUID &iid, void **out) override
    {
        if (iid == orva::IID_IUnknown) {
            *out = this;
            AddRef();
            return orva::S_OK;
        }
        *out = nullptr;
        return orva::E_NOINTERFACE;
    }
    orva::ULONG AddRef() override { return ++refs; }
    // Reaching 0 deletes nothing, so the object may live on the stack and refs can still be read
    // afterwards.
    orva::ULONG Release() override { return --refs; }
    // Starts at 1 for the test's own reference; a module that balances its calls brings it back to
    // 1.
    orva::ULONG refs = 1;
};

// The test's host: records every call in order, counts references and
// serves whatever main window and connection the test gives it.
class TestHost final : public orva::IHostSystem
{
public:
    orva::HRESULT QueryInterface(const orva::GUID &iid, void **out) override
    {
        if (iid == orva::IID_IUnknown || iid == orva::IID_IHostSystem) {
            *out = static_cast<orva::IHostSystem *>(this);
            AddRef();
            return orva::S_OK;
        }
        *out = nullptr;
        return orva::E_NOINTERFACE;
    }
    orva::ULONG AddRef() override { return ++refs; }
    orva::ULONG Release() override { return --refs; }

    std::uint32_t GetAppHandle() override
    {
        calls << QStringLiteral("GetAppHandle");
        return 0x1234;
    }
    orva::HRESULT AddChildForm(const char16_t *caption, QWidget *form) override
    {
        calls << QStringLiteral("AddChildForm");
        // Copies the text up to its terminating NUL, so the record does not depend on the caller's
        // buffer.
        captions << QString::fromUtf16(caption);
        forms << form;
        return orva::S_OK;
    }
    orva::HRESULT RemoveChildForm(QWidget *form) override
    {
        calls << QStringLiteral("RemoveChildForm");
        removed << form;
        return orva::S_OK;
    }
    orva::HRESULT Reserved() override
    {
        calls << QStringLiteral("Reserved");
        return orva::S_OK;
    }
    QWidget *GetMainForm() override
    {
        calls << QStringLiteral("GetMainForm");
        return mainForm;
    }
    fbd::Connection *GetDatabase() override
    {
        calls << QStringLiteral("GetDatabase");
        // The hook runs after the call is logged and before database is read, so it can change the
        // connection that this same call returns.
        if (onGetDatabase)
            onGetDatabase();
        return database;
    }

    orva::ULONG refs = 1;
    QWidget *mainForm = nullptr;
    fbd::Connection *database = nullptr;
    std::function<void()> onGetDatabase;
    // One list for all the interface's methods, so a test can check the order between them, such
    // as AddChildForm before RemoveChildForm.
    QStringList calls;
    QStringList captions;
    // Plain pointers without ownership: a form deleted later leaves its old address here, fit for
    // comparing but not for use.
    QList<QWidget *> forms;
    QList<QWidget *> removed;
};

// A host main window that is an MDI frame.
class MdiMainWindow : public QMainWindow
{
public:
    MdiMainWindow()
    {
        // The window owns the area and deletes it with itself. As with any widget, a QApplication
        // must exist first.
        area = new QMdiArea(this);
        setCentralWidget(area);
        resize(800, 600);
        show();
    }
    QMdiArea *area;
};

} // namespace testsupport
