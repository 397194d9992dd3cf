#pragma once
// The user's settings store as the tests read and write it beside the
// module, like another program of the system: the INI file on Linux
// (ConfigHomeStore_posix.cpp), the registry key
// HKCU\Software\VRAX\ORVAISSYS on Windows (ConfigHomeStore_win.cpp), read
// there by the system's own reg.exe ("reg export"), a program of its own
// that shares no code with the module.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <optional>
#include <utility>

namespace testsupport::userstore {

// Strings are stored as strings, other values in the store's form for their
// type (Qt's INI writer; on Windows REG_DWORD for integers, REG_MULTI_SZ
// for string lists, REG_BINARY for bytes and anything else).
void put(const QString &settingsFile, std::initializer_list<std::pair<QString, QVariant>> values);
// The names stored.
QStringList names(const QString &settingsFile);
// The string stored under `key` (names without regard to case); an invalid
// variant when it is missing or holds no string.
QVariant value(const QString &settingsFile, const QString &key);
// The whole store as it stands, to compare with another moment: the file's
// bytes on Linux; on Windows every value of the key (name, type, bytes).
QByteArray snapshot(const QString &settingsFile);
// Nothing stored any more (the file or the key removed).
void clear(const QString &settingsFile);
// The whole store written by hand, as a user edits it: on Linux the INI
// file's text (a [General] section, CR LF line ends, the values as typed,
// no quoting); on Windows strings set through the registry API, as the
// registry editor sets them.
void writeByHand(const QString &settingsFile, const QList<std::pair<QString, QString>> &values);
// A folder name holding what the store's hand-written form could take for
// something else, as far as the system allows it in a name: on Linux a
// comma, double quotes and a backslash; on Windows (no " or \ in a name)
// a comma, a semicolon, an equals sign, percent signs and an apostrophe.
QString awkwardFolderName();

#if defined(Q_OS_WIN)
// One value of the key as reg.exe exported it.
struct RegistryValue
{
    QString name;
    unsigned type = 0; // REG_SZ, REG_DWORD, ...
    QByteArray data;   // the value's bytes (REG_SZ: UTF-16 with its terminating NUL)
};
// The full name of the store's key as reg.exe names it: the user's own key,
// or the same path below this process's private HKEY_CURRENT_USER.
QString registryKey();
// Every value of the store's key, read by reg.exe; nothing when the key is
// missing. `subkeys` receives the names of the keys below it.
QList<RegistryValue> exported(QStringList *subkeys = nullptr);
// Whether the store's key exists (reg.exe's answer).
bool keyExists();

// Shuts every program of the user out of a key below HKEY_CURRENT_USER (an
// empty access list; the key is made when missing) for the life of the
// object; the owner may still change the list, and the object gives
// everyone access again at the end, so that the key can be put back.
class KeyShutOut
{
public:
    explicit KeyShutOut(const QString &path);
    ~KeyShutOut();
    KeyShutOut(const KeyShutOut &) = delete;
    KeyShutOut &operator=(const KeyShutOut &) = delete;

private:
    QString m_path;
};
#endif

// For the life of the object the store is the test's own. On Linux the
// file store is moved aside by the config folder. On Windows, where the
// registry is one for all test programs:
//  - UsersKey: the real key HKCU\Software\VRAX\ORVAISSYS, saved whole
//    (values and keys below it), emptied for the test and put back at the
//    end, or removed again when it was not there. Tests of this kind must
//    not run beside each other (CTest's resource lock "orva_user_store").
//  - PrivateKey: this process's HKEY_CURRENT_USER is a fresh key of its own
//    for the life of the object, so that test programs that only need some
//    store run side by side.
class Isolation
{
public:
    enum Kind { UsersKey, PrivateKey };
    explicit Isolation(Kind kind);
    ~Isolation();
    Isolation(const Isolation &) = delete;
    Isolation &operator=(const Isolation &) = delete;

private:
    void begin();
    Kind m_kind;
    QString m_root;         // PrivateKey: this one's root
    QString m_previousRoot; // an outer PrivateKey's root
    bool m_existed = false;
    bool m_vraxExisted = false;
    QString m_backup;
};

} // namespace testsupport::userstore
