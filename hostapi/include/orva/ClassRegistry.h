#pragma once
// The per-user class registry: where an in-process component class is
// recorded, and how a host finds the library of a programmatic identifier.
//
// The keys follow COM's own layout ("Default" stands for a key's unnamed
// value), for example:
//   CLSID/{AEDFE0DB-...}/Default                    = ORVACorpInfo Object
//   CLSID/{AEDFE0DB-...}/InprocServer32/Default     = /full/path/ORVACorpInfo.so
//   CLSID/{AEDFE0DB-...}/InprocServer32/ThreadingModel = Apartment
//   CLSID/{AEDFE0DB-...}/ProgID/Default             = ORVACorpInfo.ORVACorpInfo
//   ORVACorpInfo.ORVACorpInfo/Default               = ORVACorpInfo Object
//   ORVACorpInfo.ORVACorpInfo/CLSID/Default         = {AEDFE0DB-...}
// On Windows the store is HKEY_CURRENT_USER\Software\Classes itself. Elsewhere
// it is the INI file <XDG config folder>/VRAX/classes.ini (XDG_CONFIG_HOME,
// else ~/.config), read and written through QSettings, which escapes the
// braces of the GUIDs in its own way; use these functions rather than
// parsing the file.
#include "orva/Com.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <memory>
#include <optional>

namespace orva::registry {

// "{AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}": upper-case hex in braces.
inline QString guidToString(const GUID &g)
{
    auto hex = [](unsigned long long v, int width) {
        return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
    };
    QString s = QLatin1Char('{') + hex(g.Data1, 8) + QLatin1Char('-') + hex(g.Data2, 4)
        + QLatin1Char('-') + hex(g.Data3, 4) + QLatin1Char('-');
    for (int i = 0; i < 8; ++i) {
        if (i == 2)
            s += QLatin1Char('-');
        s += hex(g.Data4[i], 2);
    }
    return s + QLatin1Char('}');
}

// Accepts the form guidToString writes, any letter case; nullopt otherwise.
inline std::optional<GUID> guidFromString(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() != 38 || t.front() != QLatin1Char('{') || t.back() != QLatin1Char('}'))
        return std::nullopt;
    for (int dash : {9, 14, 19, 24})
        if (t[dash] != QLatin1Char('-'))
            return std::nullopt;
    auto part = [&](int from, int len, bool &ok) { return t.mid(from, len).toULongLong(&ok, 16); };
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false, ok5 = false;
    GUID g{};
    g.Data1 = std::uint32_t(part(1, 8, ok1));
    g.Data2 = std::uint16_t(part(10, 4, ok2));
    g.Data3 = std::uint16_t(part(15, 4, ok3));
    const unsigned long long hi = part(20, 4, ok4);
    const unsigned long long lo = part(25, 12, ok5);
    if (!(ok1 && ok2 && ok3 && ok4 && ok5))
        return std::nullopt;
    g.Data4[0] = std::uint8_t(hi >> 8);
    g.Data4[1] = std::uint8_t(hi);
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = std::uint8_t(lo >> (8 * (5 - i)));
    return g;
}

#if !defined(Q_OS_WIN)
// The registry file. Computed at every call, so a changed XDG_CONFIG_HOME
// takes effect at once.
inline QString registryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/VRAX/classes.ini");
}
#endif

// Opens the registry (check status() before trusting it).
inline std::unique_ptr<QSettings> openRegistry()
{
#if defined(Q_OS_WIN)
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(registryFile(), QSettings::IniFormat);
#endif
}

// The registered library of a class: the InprocServer32 path, or "" when the
// class is not registered or the store cannot be read.
inline QString modulePathForClsid(const GUID &clsid)
{
    auto reg = openRegistry();
    if (reg->status() != QSettings::NoError)
        return {};
    const QVariant v = reg->value(QStringLiteral("CLSID/") + guidToString(clsid)
                                  + QStringLiteral("/InprocServer32/Default"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The class id a programmatic identifier names, if registered.
inline std::optional<GUID> clsidForProgId(const QString &progId)
{
    auto reg = openRegistry();
    if (reg->status() != QSettings::NoError || progId.isEmpty() || progId.contains(QLatin1Char('/')))
        return std::nullopt;
    const QVariant v = reg->value(progId + QStringLiteral("/CLSID/Default"));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return guidFromString(v.toString());
}

// ProgID -> library path, "" when not registered.
inline QString modulePathForProgId(const QString &progId)
{
    const auto clsid = clsidForProgId(progId);
    return clsid ? modulePathForClsid(*clsid) : QString();
}

} // namespace orva::registry
