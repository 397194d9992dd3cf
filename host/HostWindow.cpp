/*
 * Builds the main window and its menus, and plays the host side for the module. openCorpInfo has
 * the loader create the module's object and hands it this window as IHostSystem. Forms then
 * reported through AddChildForm and RemoveChildForm go into m_children, and each of these calls
 * rebuilds the window menu from that list. The MDI area keeps its own list of sub-windows, which
 * closing and activation go by. Closing asks the sub-windows first and stores the geometry last.
 */
#include "HostWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace host {

namespace {
const QString kCorpInfoCommand = QStringLiteral("物业管理企业基本信息");
const QString kGeometryKey = QStringLiteral("MainWindow/geometry");

// The host's own settings, beside the shared store (whose readers expect
// strings only) in the user's config folder, looked up anew each time.
QSettings hostSettings()
{
    // QSettings cannot be copied, so the object must be returned as an unnamed temporary, built
    // straight in the caller's place.
    return QSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/VRAX/orvais-host.conf"),
                     QSettings::IniFormat);
}
} // namespace

void setApplicationLook()
{
    // Built from packaging/orvais-host.svg, so a run from the build tree
    // shows the same icon as the installed program.
    QIcon icon = QIcon::fromTheme(QStringLiteral("orvais-host"), QIcon(QStringLiteral(":/orvais-host.svg")));
    // Where Qt has no SVG reader (the Windows build), the same picture
    // drawn at fixed sizes, built in beside it.
    for (const QString &raster : {QStringLiteral(":/windows/orvais-host-64.png"),
                                  QStringLiteral(":/windows/orvais-host-256.png")})
        if (QFile::exists(raster))
            icon.addFile(raster);
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("orvais-host"));
}

HostWindow::HostWindow(fbd::Connection *database, ErrorSink errors, QWidget *parent)
    : QMainWindow(parent), m_database(database), m_errors(std::move(errors))
{
    setObjectName(QStringLiteral("HostMainWindow"));
    setWindowTitle(QStringLiteral("物业管理信息系统"));
    // 1024 x 768 where the screen has room, else nine tenths of what it
    // offers (a 1280 x 720 screen less its panels).
    const QSize room = screen() ? screen()->availableGeometry().size() * 0.9 : QSize(1024, 768);
    // Width and height are limited separately: 1280 x 680 available gives room for 1152 x 612, and
    // the window becomes 1024 x 612.
    resize(QSize(1024, 768).boundedTo(room));

    m_area = new QMdiArea(this);
    m_area->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(m_area);

    QMenu *systemMenu = menuBar()->addMenu(QStringLiteral("系统"));
    systemMenu->setObjectName(QStringLiteral("SystemMenu"));
    QAction *corpInfo = systemMenu->addAction(kCorpInfoCommand);
    corpInfo->setObjectName(QStringLiteral("actCorpInfo"));
    connect(corpInfo, &QAction::triggered, this, [this] { openCorpInfo(); });
    systemMenu->addSeparator();
    QAction *quit = systemMenu->addAction(QStringLiteral("退出"));
    // Goes through close(), so closeEvent can still refuse and the geometry is kept.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    m_windowMenu = menuBar()->addMenu(QStringLiteral("窗口"));
    m_windowMenu->setObjectName(QStringLiteral("WindowMenu"));
    // Must come after m_area and m_windowMenu are set, as it uses both.
    rebuildWindowMenu();
}

HostWindow::~HostWindow()
{
    // The module's windows call back into this object while they are
    // destroyed: free them while it is still whole.
    const QList<QMdiSubWindow *> subs = m_area->subWindowList();
    for (QMdiSubWindow *sub : subs)
        delete sub;
    // Works on a copy, because a form being destroyed may call RemoveChildForm, which changes
    // m_children. Forms that went with their sub-window read as null here, and deleting null does
    // nothing.
    const QList<ChildForm> rest = m_children;
    for (const ChildForm &c : rest)
        delete c.form.data();
}

bool HostWindow::openCorpInfo()
{
    QString error;
    orva::IORVACorpInfo *object = m_loader.createObject(&error);
    if (!object) {
        m_errors(error);
        return false;
    }
    object->ShowForm(static_cast<orva::IHostSystem *>(this));
    // Gives back only the reference that createObject returned.
    object->Release();
    return true;
}

void HostWindow::restoreSavedGeometry()
{
    // Set even when nothing is saved yet, so that the first session's geometry is stored on
    // closing.
    m_keepsGeometry = true;
    const QByteArray saved = hostSettings().value(kGeometryKey).toByteArray();
    // Qt puts a window that was on a screen no longer there back on one.
    if (!saved.isEmpty())
        restoreGeometry(saved);
}

// To be called once per window, since each call adds another label to the status bar.
void HostWindow::setDatabaseLocation(const QString &location, bool ownConnection)
{
    setWindowTitle(QStringLiteral("物业管理信息系统 - %1").arg(location));
    auto *label = new QLabel(ownConnection ? QStringLiteral("数据库：%1").arg(location)
                                           : QStringLiteral("数据库（模块按设置连接）：%1").arg(location));
    label->setObjectName(QStringLiteral("DatabaseLocation"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(label, 1);
}

// Passes over forms that were destroyed without RemoveChildForm; their entries stay in the list
// until the next removal.
QStringList HostWindow::childCaptions() const
{
    QStringList captions;
    for (const ChildForm &c : m_children)
        if (c.form)
            captions << c.caption;
    return captions;
}

orva::HRESULT HostWindow::QueryInterface(const orva::GUID &iid, void **out)
{
    if (!out)
        return orva::E_POINTER;
    // Both ids get the IHostSystem base. QMainWindow is the first base, so a plain `this` stored
    // through the untyped pointer would be a different address.
    if (iid == orva::IID_IUnknown || iid == orva::IID_IHostSystem) {
        *out = static_cast<orva::IHostSystem *>(this);
        AddRef();
        return orva::S_OK;
    }
    *out = nullptr;
    return orva::E_NOINTERFACE;
}

orva::ULONG HostWindow::AddRef()
{
    return ++m_refCount;
}

orva::ULONG HostWindow::Release()
{
    // The count starts at 1 for the window itself and stops there: after one AddRef it is 2, the
    // matching Release returns 1, and a surplus Release also returns 1 and changes nothing.
    const orva::ULONG n = m_refCount.load();
    return n <= 1 ? 1 : --m_refCount;
}

std::uint32_t HostWindow::GetAppHandle()
{
    // winId() creates the native window if there is none yet, so this works before show(). The
    // interface carries 32 bits of it.
    return static_cast<std::uint32_t>(winId());
}

orva::HRESULT HostWindow::AddChildForm(const char16_t *caption, QWidget *form)
{
    if (!form)
        return orva::E_INVALIDARG;
    // The caption is copied, and a null one becomes empty. The form is only watched, not owned,
    // and a form announced twice is listed twice.
    m_children.append({form, caption ? QString::fromUtf16(caption) : QString()});
    rebuildWindowMenu();
    return orva::S_OK;
}

orva::HRESULT HostWindow::RemoveChildForm(QWidget *form)
{
    // A destroyed form no longer matches by address, since its QPointer has turned null; the
    // second test clears out such entries. An unknown form is no error.
    m_children.removeIf([form](const ChildForm &c) { return c.form == form || !c.form; });
    rebuildWindowMenu();
    return orva::S_OK;
}

orva::HRESULT HostWindow::Reserved()
{
    return orva::E_NOTIMPL;
}

QWidget *HostWindow::GetMainForm()
{
    return this;
}

fbd::Connection *HostWindow::GetDatabase()
{
    return m_database;
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    // Each document window may ask about unsaved work and refuse.
    m_area->closeAllSubWindows();
    // A sub-window still listed has refused to close, so the main window stays open too. Those
    // that agreed are already closed.
    if (!m_area->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    if (m_keepsGeometry) {
        QSettings settings = hostSettings();
        // Reaches the file at the latest when `settings` is destroyed at the end of this block.
        settings.setValue(kGeometryKey, saveGeometry());
    }
    event->accept();
}

void HostWindow::rebuildWindowMenu()
{
    // Also deletes the old actions, as the menu owns them, and their connections with them.
    m_windowMenu->clear();
    QAction *cascade = m_windowMenu->addAction(QStringLiteral("层叠"));
    connect(cascade, &QAction::triggered, m_area, &QMdiArea::cascadeSubWindows);
    QAction *tile = m_windowMenu->addAction(QStringLiteral("平铺"));
    connect(tile, &QAction::triggered, m_area, &QMdiArea::tileSubWindows);
    if (m_children.isEmpty())
        return;
    m_windowMenu->addSeparator();
    int n = 0;
    for (const ChildForm &c : m_children) {
        if (!c.form)
            continue;
        // Only living forms are numbered: A, B and C with B destroyed give "&1 A" and "&2 C". The
        // caption is filled in last, so a "%1" inside it stays as it is.
        QAction *a = m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(c.caption));
        a->setObjectName(QStringLiteral("actWindow%1").arg(n));
        // The action can outlive the form; the captured pointer then turns null and activateChild
        // returns at once.
        QPointer<QWidget> form = c.form;
        connect(a, &QAction::triggered, this, [this, form] { activateChild(form); });
    }
}

// A form that is not the direct widget of a sub-window is left alone.
void HostWindow::activateChild(QWidget *form)
{
    if (!form)
        return;
    for (QMdiSubWindow *sub : m_area->subWindowList())
        if (sub->widget() == form) {
            m_area->setActiveSubWindow(sub);
            return;
        }
}

} // namespace host
