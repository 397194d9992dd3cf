#pragma once
// Where the per-user settings store lives, behind one small interface, so
// that each platform brings its own: the INI file that QSettings reads and
// writes on Linux (IniFileBackend.cpp), the native store elsewhere
// (NativeBackend.cpp). ut9GVariable works only through this interface.
//
// One backend object serves one read or one write, as the store is opened
// anew at every call: lockForWriting() (writes only), load(), then value()
// or set() and commit(). Failures come with their cause in Chinese, with
// the technical detail in parentheses.
#include "StoreText.h"

#include <QString>

#include <memory>
#include <optional>

namespace orva {

class SettingsBackend
{
public:
    virtual ~SettingsBackend() = default;

    // Where the store is, as the user finds it (a file path, a registry key).
    virtual QString location() const = 0;
    // Excludes the other writers of the store (this module's and the host
    // system's programs) until the object is gone; waits for them about a
    // second at most.
    virtual bool lockForWriting(QString *why) = 0;
    // Reads the store anew. False when it cannot be read; `malformed` tells
    // a store that was read but is not one (it is then never written).
    virtual bool load(QString *why, bool *malformed) = 0;
    virtual std::optional<StoreText::Value> value(const QString &name) const = 0;
    // False for a name the store cannot hold.
    virtual bool set(const QString &name, const QString &value) = 0;
    // Puts the values set into the store, all of them or none.
    virtual bool commit(QString *why) = 0;
};

// The backend of this platform for the user's store.
std::unique_ptr<SettingsBackend> openSettingsBackend();

} // namespace orva
