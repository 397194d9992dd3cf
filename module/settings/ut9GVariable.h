#pragma once
// Module-wide references and the per-user settings store the module shares
// with the host system: database location, process date formats, the
// module-name table and the copy of the enterprise identity.
//
// Store: QSettings native format, organisation "VRAX", application
// "ORVAISSYS" (the registry key HKCU\SOFTWARE\VRAX\ORVAISSYS on Windows,
// $XDG_CONFIG_HOME/VRAX/ORVAISSYS.conf on Linux, Qt's INI format), reached
// through SettingsBackend. Every value is a string and names match without
// regard to case. Each call opens the store anew; nothing is cached. A store
// that is malformed is never written, and a read tells it once (a warning
// box naming its location).
#include "orva/HostSystem.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orva {

// The host's interface, one counted reference, held from ShowForm until the
// editor window is destroyed (or the library is unloaded).
extern IHostSystem *HostSystem;
// The application's main window: the host's main window, the frame of the
// module's document windows.
extern QPointer<QWidget> AppMainForm;
// The application's window handle, as the host gave it.
extern std::uint32_t AppHandle;

// A stored value that is not a string (another program stored a byte array
// or some other typed value under the name), or a write of the store that
// did not land (name empty; the message says why).
class SettingsError : public std::runtime_error
{
public:
    SettingsError(const QString &name, const QString &message);
    QString name() const { return m_name; }
    QString message() const { return m_message; }

private:
    QString m_name;
    QString m_message;
};

// The string value of `name`; "" when the value is missing or the store
// cannot be opened or read. Throws SettingsError when the stored value is not
// a string.
QString ReadRegString(const QString &name);
// Stores `value` under `name`, replacing a value whose name differs only in
// letter case (one value remains, under the name as given here). True when
// it was written; else `why` (if given) gets the cause, in Chinese.
bool WriteRegString(const QString &name, const QString &value, QString *why = nullptr);
// Stores several values as WriteRegString does, in one write of the store:
// either all of them are written or none. True when they were written.
bool WriteRegStrings(const std::vector<std::pair<QString, QString>> &values, QString *why = nullptr);

// The location of the module's own database: from bLocalLink, DBLocPath,
// DBServer, DBAlias and AppPath (see the definition). May write bLocalLink
// and DBLocPath.
QString GetDatabasePath();
// The default database file below the application folder.
QString DefaultDatabaseFile();

// Puts the process-wide date and time formats into force.
void SetDateFormats();

// Names of the modules of the host system; [1] is this module's caption.
extern const std::array<QString, 8> ModuleNames;

// Copies CORPCODE, FullCorpCode, DBVERSION and the enterprise name from the
// database (DM0Data->IBD with its default transaction) into the store.
// Returns true; database and store errors propagate, and a copy that could
// not be written raises SettingsError with the cause.
bool SaveCorpIdentity();

#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)
// The settings file, from the XDG config folder as it is now.
QString SettingsFile();
#endif

} // namespace orva
