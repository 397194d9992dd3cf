// The store as the registry API sees it (value names may hold any
// character, "/" too, which QSettings would take for a key separator).
#include "ConfigHomeStore.h"

#include <QByteArray>

#include <windows.h>

namespace testsupport::userstore {

namespace {

const wchar_t kKey[] = L"Software\\VRAX\\ORVAISSYS";

HKEY openKey()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

struct Raw
{
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
};

QList<Raw> allValues(HKEY key)
{
    QList<Raw> out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        Raw r;
        r.name = QString::fromWCharArray(name, int(nameLength));
        r.type = type;
        r.data.resize(qsizetype(size));
        DWORD got = size;
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(r.data.data()), &got);
        r.data.resize(qsizetype(got));
        out.append(r);
    }
    return out;
}

QByteArray wideBytes(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), (s.size() + 1) * 2);
}

} // namespace

void put(const QString &, std::initializer_list<std::pair<QString, QVariant>> values)
{
    HKEY key = openKey();
    if (!key)
        return;
    for (const auto &[k, v] : values) {
        const std::wstring name = k.toStdWString();
        QByteArray data;
        DWORD type = REG_SZ;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt: {
            const DWORD d = DWORD(v.toUInt());
            data = QByteArray(reinterpret_cast<const char *>(&d), sizeof d);
            type = REG_DWORD;
            break;
        }
        case QMetaType::QByteArray:
            data = v.toByteArray();
            type = REG_BINARY;
            break;
        case QMetaType::QStringList:
            for (const QString &s : v.toStringList())
                data += wideBytes(s);
            data += QByteArray(2, '\0');
            type = REG_MULTI_SZ;
            break;
        case QMetaType::QString:
            data = wideBytes(v.toString());
            break;
        default: // a value of no string type: its text as bytes
            data = v.toString().toUtf8();
            type = REG_BINARY;
            break;
        }
        RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size()));
    }
    RegCloseKey(key);
}

QStringList names(const QString &)
{
    QStringList out;
    if (HKEY key = openKey()) {
        for (const Raw &r : allValues(key))
            out << r.name;
        RegCloseKey(key);
    }
    return out;
}

QVariant value(const QString &, const QString &name)
{
    QVariant out;
    if (HKEY key = openKey()) {
        for (const Raw &r : allValues(key))
            if (r.name.compare(name, Qt::CaseInsensitive) == 0 && (r.type == REG_SZ || r.type == REG_EXPAND_SZ)) {
                QString s(reinterpret_cast<const QChar *>(r.data.constData()), r.data.size() / 2);
                while (!s.isEmpty() && s.back() == QChar(0))
                    s.chop(1);
                out = s;
                break;
            }
        RegCloseKey(key);
    }
    return out;
}

Isolation::Isolation()
{
    if (HKEY key = openKey()) {
        for (const Raw &r : allValues(key)) {
            m_saved.append({r.name, QVariant::fromValue(std::pair<int, QByteArray>{int(r.type), r.data})});
            RegDeleteValueW(key, r.name.toStdWString().c_str());
        }
        RegCloseKey(key);
    }
}

Isolation::~Isolation()
{
    if (HKEY key = openKey()) {
        for (const Raw &r : allValues(key))
            RegDeleteValueW(key, r.name.toStdWString().c_str());
        for (const auto &[name, v] : std::as_const(m_saved)) {
            const auto [type, data] = v.value<std::pair<int, QByteArray>>();
            RegSetValueExW(key, name.toStdWString().c_str(), 0, DWORD(type),
                           reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size()));
        }
        RegCloseKey(key);
    }
}

} // namespace testsupport::userstore
