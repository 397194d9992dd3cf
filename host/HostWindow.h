#pragma once
// The host's main window: an MDI frame that serves the module through
// IHostSystem, loads it from the "物业管理企业基本信息" menu command and lists
// the document windows it announces in the "窗口" menu.
#include "ModuleLoader.h"

#include "orva/HostSystem.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <functional>

class QMdiArea;
class QMenu;
namespace fbd { class Connection; }

namespace host {

// The program's icon (the installed theme's, else the one built in) and
// the name of its desktop entry, for the window manager and the task bar.
void setApplicationLook();

class HostWindow : public QMainWindow, public orva::IHostSystem
{
    Q_OBJECT
public:
    using ErrorSink = std::function<void(const QString &message)>;

    // `database` (may be null) stays owned by the caller and must outlive
    // the window.
    HostWindow(fbd::Connection *database, ErrorSink errors, QWidget *parent = nullptr);
    ~HostWindow() override;

    // The menu command: loads the module and calls ShowForm. False when the
    // module could not be loaded or created (the error went to the sink).
    bool openCorpInfo();

    // Names the database in the title and the status bar: the host's own
    // connection's (`ownConnection`), or the one the module connects to.
    void setDatabaseLocation(const QString &location, bool ownConnection);

    // The size and place of the last session (kept in the host's own
    // settings file, VRAX/orvais-host.conf in the user's config folder,
    // not in the shared store), and
    // from then on kept again whenever the window closes. Without it the
    // window takes a size that fits the screen.
    void restoreSavedGeometry();

    QMdiArea *mdiArea() const { return m_area; }
    // Captions of the document windows announced and not yet removed.
    QStringList childCaptions() const;

    // IUnknown. The object lives as long as the window; the count is kept
    // but never frees it.
    orva::HRESULT ORVA_STDCALL QueryInterface(const orva::GUID &iid, void **out) override;
    orva::ULONG ORVA_STDCALL AddRef() override;
    orva::ULONG ORVA_STDCALL Release() override;
    // IHostSystem
    std::uint32_t ORVA_STDCALL GetAppHandle() override;
    orva::HRESULT ORVA_STDCALL AddChildForm(const char16_t *caption, QWidget *form) override;
    orva::HRESULT ORVA_STDCALL RemoveChildForm(QWidget *form) override;
    orva::HRESULT ORVA_STDCALL Reserved() override;
    QWidget *ORVA_STDCALL GetMainForm() override;
    fbd::Connection *ORVA_STDCALL GetDatabase() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct ChildForm
    {
        QPointer<QWidget> form;
        QString caption;
    };
    void rebuildWindowMenu();
    void activateChild(QWidget *form);

    bool m_keepsGeometry = false;
    fbd::Connection *m_database;
    ErrorSink m_errors;
    QMdiArea *m_area;
    QMenu *m_windowMenu;
    QList<ChildForm> m_children;
    ModuleLoader m_loader;
    std::atomic<orva::ULONG> m_refCount{1};
};

} // namespace host
