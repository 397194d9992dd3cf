// The store as the registry key HKEY_CURRENT_USER\SOFTWARE\VRAX\ORVAISSYS,
// through the registry API: the key the host system's other programs read.
//
// The key is opened anew for every read and write: SOFTWARE is opened
// without creating it, VRAX and ORVAISSYS below it are created when missing.
// Values are strings (REG_SZ is written; REG_EXPAND_SZ is read as the
// string stored, unexpanded); a value of another type is reported by its
// type. Value names ignore case, as the registry has them.
#include "SettingsBackend.h"

#include <QList>

#include <windows.h>

namespace orva {

namespace {

const wchar_t kWriterMutex[] = L"Local\\VRAX.ORVAISSYS.SettingsWriter";

QString systemText(LSTATUS code)
{
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = n && buffer ? QString::fromWCharArray(buffer, int(n)).trimmed() : QString();
    if (buffer)
        LocalFree(buffer);
    return QStringLiteral("%1 (error %2)").arg(text).arg(long(code));
}

QString typeName(DWORD type)
{
    switch (type) {
    case REG_NONE: return QStringLiteral("REG_NONE");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    case REG_DWORD_BIG_ENDIAN: return QStringLiteral("REG_DWORD_BIG_ENDIAN");
    case REG_LINK: return QStringLiteral("REG_LINK");
    case REG_MULTI_SZ: return QStringLiteral("REG_MULTI_SZ");
    case REG_QWORD: return QStringLiteral("REG_QWORD");
    default: return QStringLiteral("registry type %1").arg(type);
    }
}

std::wstring wide(const QString &s)
{
    return s.toStdWString();
}

// The string of a REG_SZ / REG_EXPAND_SZ value's bytes, without the
// terminating null characters.
QString stringOf(const QByteArray &data)
{
    qsizetype units = data.size() / 2;
    const auto *p = reinterpret_cast<const char16_t *>(data.constData());
    while (units > 0 && p[units - 1] == 0)
        --units;
    return QString(reinterpret_cast<const QChar *>(p), units);
}

// One value as the registry holds it.
struct Stored
{
    bool exists = false;
    DWORD type = REG_NONE;
    QByteArray data;
    QString spelling; // the name as the registry holds it
};

// The name of the value that `name` denotes, as stored (the registry
// compares names without regard to case but keeps the first spelling).
QString storedSpelling(HKEY key, const QString &name)
{
    for (DWORD i = 0;; ++i) {
        wchar_t buffer[16384];
        DWORD length = 16384;
        if (RegEnumValueW(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return name;
        const QString stored = QString::fromWCharArray(buffer, int(length));
        if (stored.compare(name, Qt::CaseInsensitive) == 0)
            return stored;
    }
}

Stored readValue(HKEY key, const QString &name, LSTATUS *status)
{
    Stored s;
    const std::wstring n = wide(name);
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS rc = RegQueryValueExW(key, n.c_str(), nullptr, &type, nullptr, &size);
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        s.data.resize(qsizetype(size));
        rc = RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(s.data.data()), &size);
        if (rc == ERROR_SUCCESS) {
            s.data.resize(qsizetype(size));
            s.exists = true;
            s.type = type;
            s.spelling = storedSpelling(key, name);
            break;
        }
    }
    *status = rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    return s;
}

LSTATUS writeValue(HKEY key, const QString &name, const Stored &s)
{
    // A value stored under another spelling goes first, so that the name
    // written is the one the registry keeps.
    const QString old = storedSpelling(key, name);
    if (old != name) {
        const LSTATUS rc = RegDeleteValueW(key, wide(old).c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return rc;
    }
    const std::wstring n = wide(name);
    if (!s.exists) {
        const LSTATUS rc = RegDeleteValueW(key, n.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    return RegSetValueExW(key, n.c_str(), 0, s.type, reinterpret_cast<const BYTE *>(s.data.constData()),
                          DWORD(s.data.size()));
}

class RegistryBackend final : public SettingsBackend
{
public:
    ~RegistryBackend() override
    {
        if (m_key)
            RegCloseKey(m_key);
        if (m_mutex) {
            if (m_owned)
                ReleaseMutex(m_mutex);
            CloseHandle(m_mutex);
        }
    }

    QString location() const override { return QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\VRAX\\ORVAISSYS"); }

    // The registry writes each value whole; the mutex keeps two writers of
    // this module from mixing their values (a writer that was killed gives
    // it up with its process).
    bool lockForWriting(QString *why) override
    {
        m_mutex = CreateMutexW(nullptr, FALSE, kWriterMutex);
        if (!m_mutex) {
            *why = QStringLiteral("无法锁定本机设置 %1（%2）").arg(location(), systemText(LSTATUS(GetLastError())));
            return false;
        }
        const DWORD w = WaitForSingleObject(m_mutex, 1000);
        m_owned = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
        if (!m_owned)
            *why = QStringLiteral("本机设置 %1 正被另一个程序写入，请稍后再试").arg(location());
        return m_owned;
    }

    bool load(QString *why, bool *malformed) override
    {
        *malformed = false;
        HKEY software = nullptr;
        LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE", 0, KEY_READ | KEY_CREATE_SUB_KEY, &software);
        if (rc != ERROR_SUCCESS) {
            *why = QStringLiteral("无法打开本机设置 %1（%2）").arg(location(), systemText(rc));
            return false;
        }
        HKEY vrax = nullptr;
        rc = RegCreateKeyExW(software, L"VRAX", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_CREATE_SUB_KEY,
                             nullptr, &vrax, nullptr);
        RegCloseKey(software);
        if (rc == ERROR_SUCCESS) {
            rc = RegCreateKeyExW(vrax, L"ORVAISSYS", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &m_key, nullptr);
            RegCloseKey(vrax);
        }
        if (rc != ERROR_SUCCESS) {
            m_key = nullptr;
            *why = QStringLiteral("无法打开本机设置 %1（%2）").arg(location(), systemText(rc));
            return false;
        }
        return true;
    }

    std::optional<StoreText::Value> value(const QString &name) const override
    {
        if (!m_key || !StoreText::validName(name))
            return std::nullopt;
        for (auto it = m_pending.crbegin(); it != m_pending.crend(); ++it)
            if (it->first.compare(name, Qt::CaseInsensitive) == 0)
                return StoreText::Value{it->second, true};
        LSTATUS rc = ERROR_SUCCESS;
        const Stored s = readValue(m_key, name, &rc);
        if (!s.exists)
            return std::nullopt;
        if (s.type != REG_SZ && s.type != REG_EXPAND_SZ)
            return StoreText::Value{typeName(s.type), false};
        return StoreText::Value{stringOf(s.data), true};
    }

    bool set(const QString &name, const QString &value) override
    {
        if (!m_key || !StoreText::validName(name))
            return false;
        m_pending.append({name, value});
        return true;
    }

    // Writes the values set; when one cannot be written, those written
    // before it get their former values back.
    bool commit(QString *why) override
    {
        QList<std::pair<QString, Stored>> before;
        for (const auto &[name, text] : std::as_const(m_pending)) {
            LSTATUS rc = ERROR_SUCCESS;
            const Stored old = readValue(m_key, name, &rc);
            Stored now;
            now.exists = true;
            now.type = REG_SZ;
            now.data = QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
            if (rc == ERROR_SUCCESS)
                rc = writeValue(m_key, name, now);
            if (rc != ERROR_SUCCESS) {
                for (auto it = before.crbegin(); it != before.crend(); ++it)
                    writeValue(m_key, it->second.exists ? it->second.spelling : it->first, it->second);
                *why = QStringLiteral("无法写入本机设置 %1 的 %2（%3）").arg(location(), name, systemText(rc));
                return false;
            }
            before.append({name, old});
        }
        m_pending.clear();
        return true;
    }

private:
    HKEY m_key = nullptr;
    HANDLE m_mutex = nullptr;
    bool m_owned = false;
    QList<std::pair<QString, QString>> m_pending;
};

} // namespace

std::unique_ptr<SettingsBackend> openSettingsBackend()
{
    return std::make_unique<RegistryBackend>();
}

} // namespace orva
