#pragma once
// The user's settings store as the tests read and write it beside the
// module, like another program of the system: the INI file on Linux
// (ConfigHomeStore_posix.cpp), the registry key
// HKCU\Software\VRAX\ORVAISSYS on Windows (ConfigHomeStore_win.cpp).
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace testsupport::userstore {

// Strings are stored as strings, other values in the store's form for their
// type (Qt's INI writer; registry types through QSettings on Windows).
void put(const QString &settingsFile, std::initializer_list<std::pair<QString, QVariant>> values);
// The names stored.
QStringList names(const QString &settingsFile);
// The string stored under `key` (names without regard to case); an invalid
// variant when it is missing.
QVariant value(const QString &settingsFile, const QString &key);

// For the life of the object the store is the test's own: on Windows the
// key's values are saved and removed, and put back at the end (the file
// store is moved aside by the config folder instead).
class Isolation
{
public:
    Isolation();
    ~Isolation();
    Isolation(const Isolation &) = delete;
    Isolation &operator=(const Isolation &) = delete;

private:
    QList<std::pair<QString, QVariant>> m_saved;
};

} // namespace testsupport::userstore
