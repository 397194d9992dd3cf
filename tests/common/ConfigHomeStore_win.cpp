// The store as another program sees it: values written through the
// registry API (value names may hold any character, "/" too, which QSettings
// would take for a key separator), and read back by reg.exe, whose export
// file names every value with its type and exact contents.
#include "ConfigHomeStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <windows.h>

namespace testsupport::userstore {

namespace {

const wchar_t kStorePath[] = L"Software\\VRAX\\ORVAISSYS";

// The private HKEY_CURRENT_USER of this process, below the real one, while a
// PrivateKey isolation lasts (empty otherwise).
QString privateRoot;

HKEY openKey()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kStorePath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool keyOpens(HKEY root, const wchar_t *path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

QByteArray wideBytes(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), (s.size() + 1) * 2);
}

QString stringOf(const QByteArray &data)
{
    QString s(reinterpret_cast<const QChar *>(data.constData()), data.size() / 2);
    while (!s.isEmpty() && s.back() == QChar(0))
        s.chop(1);
    return s;
}

// A quoted string of the export file from `pos` (at the opening quote);
// moves `pos` past the closing quote. reg.exe escapes \ " and the line
// breaks, and writes a NUL inside a string as \0.
std::optional<QString> quoted(const QString &line, qsizetype &pos)
{
    if (pos >= line.size() || line[pos] != u'"')
        return std::nullopt;
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c == u'\\' && pos + 1 < line.size()) {
            const QChar e = line[++pos];
            out += e == u'n' ? QChar(u'\n') : e == u'r' ? QChar(u'\r') : e == u'0' ? QChar(0) : e;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

QByteArray hexBytes(const QString &text)
{
    QByteArray out;
    for (const QString &b : text.split(u',', Qt::SkipEmptyParts))
        out += char(b.trimmed().toUInt(nullptr, 16));
    return out;
}

} // namespace

void put(const QString &, std::initializer_list<std::pair<QString, QVariant>> values)
{
    HKEY key = openKey();
    ASSERT_TRUE(key) << "the store's key cannot be opened";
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
        EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.constData()),
                                 DWORD(data.size())),
                  ERROR_SUCCESS)
            << k.toStdString();
    }
    RegCloseKey(key);
}

QString registryKey()
{
    return privateRoot.isEmpty() ? QStringLiteral("HKEY_CURRENT_USER\\Software\\VRAX\\ORVAISSYS")
                                 : QStringLiteral("HKEY_CURRENT_USER\\%1\\Software\\VRAX\\ORVAISSYS").arg(privateRoot);
}

bool keyExists()
{
    QProcess reg;
    reg.start(QStringLiteral("reg.exe"), {QStringLiteral("query"), registryKey()});
    EXPECT_TRUE(reg.waitForFinished(60000)) << "reg.exe does not answer";
    return reg.exitStatus() == QProcess::NormalExit && reg.exitCode() == 0;
}

QList<RegistryValue> exported(QStringList *subkeys)
{
    if (subkeys)
        subkeys->clear();
    TempDir dir;
    const QString file = QDir::toNativeSeparators(dir.file(QStringLiteral("store.reg")));
    QProcess reg;
    reg.start(QStringLiteral("reg.exe"), {QStringLiteral("export"), registryKey(), file, QStringLiteral("/y")});
    EXPECT_TRUE(reg.waitForFinished(60000)) << "reg.exe does not answer";
    QFile f(file);
    if (reg.exitCode() != 0 || !f.open(QIODevice::ReadOnly))
        return {}; // no key
    const QByteArray raw = f.readAll();
    // UTF-16 (little-endian, with its byte-order mark).
    EXPECT_TRUE(raw.startsWith("\xff\xfe")) << "not the export format";
    QString text(reinterpret_cast<const QChar *>(raw.constData() + 2), (raw.size() - 2) / 2);
    text.replace(QStringLiteral("\\\r\n"), QString()); // continued hex lines
    const QStringList lines = text.split(QStringLiteral("\r\n"));

    const QString own = QLatin1Char('[') + registryKey() + QLatin1Char(']');
    const QString below = QLatin1Char('[') + registryKey() + QLatin1Char('\\');
    QList<RegistryValue> out;
    bool inOwn = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            inOwn = line.compare(own, Qt::CaseInsensitive) == 0;
            if (subkeys && line.startsWith(below, Qt::CaseInsensitive)) {
                const QString rest = line.mid(below.size()).chopped(1);
                if (!rest.contains(u'\\'))
                    *subkeys << rest;
            }
            continue;
        }
        if (!inOwn || line.isEmpty())
            continue;
        RegistryValue v;
        qsizetype pos = 0;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1; // the default value: no name
        } else {
            const std::optional<QString> name = quoted(line, pos);
            EXPECT_TRUE(name.has_value()) << "unreadable line: " << line.toStdString();
            if (!name)
                continue;
            v.name = *name;
        }
        EXPECT_EQ(line.mid(pos, 1), QStringLiteral("=")) << line.toStdString();
        const QString data = line.mid(pos + 1);
        if (data.startsWith(u'"')) {
            qsizetype p = 0;
            const std::optional<QString> s = quoted(data, p);
            EXPECT_TRUE(s.has_value()) << line.toStdString();
            v.type = REG_SZ;
            v.data = wideBytes(s.value_or(QString()));
        } else if (data.startsWith(QStringLiteral("dword:"))) {
            const DWORD d = DWORD(data.mid(6).toUInt(nullptr, 16));
            v.type = REG_DWORD;
            v.data = QByteArray(reinterpret_cast<const char *>(&d), sizeof d);
        } else if (data.startsWith(QStringLiteral("hex:"))) {
            v.type = REG_BINARY;
            v.data = hexBytes(data.mid(4));
        } else if (data.startsWith(QStringLiteral("hex("))) {
            const qsizetype close = data.indexOf(QStringLiteral("):"));
            v.type = data.mid(4, close - 4).toUInt(nullptr, 16);
            v.data = hexBytes(data.mid(close + 2));
        } else {
            ADD_FAILURE() << "unknown value form: " << line.toStdString();
            continue;
        }
        out.append(v);
    }
    return out;
}

QByteArray snapshot(const QString &)
{
    QByteArray out;
    for (const RegistryValue &v : exported())
        out += v.name.toUtf8() + '\0' + QByteArray::number(v.type) + '\0' + v.data.toHex() + '\n';
    return out;
}

void clear(const QString &)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kStorePath);
}

void writeByHand(const QString &settingsFile, const QList<std::pair<QString, QString>> &values)
{
    clear(settingsFile);
    for (const auto &[k, v] : values)
        put(settingsFile, {{k, v}});
}

QString awkwardFolderName()
{
    return QStringLiteral("数据, '甲'; =乙 %TEMP%");
}

QStringList names(const QString &)
{
    QStringList out;
    for (const RegistryValue &v : exported())
        out << v.name;
    return out;
}

QVariant value(const QString &, const QString &name)
{
    for (const RegistryValue &v : exported())
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v.type == REG_SZ || v.type == REG_EXPAND_SZ ? QVariant(stringOf(v.data)) : QVariant();
    return {};
}

namespace {

// Removes a key of the tests' own and everything below it: only one of the
// store's or the tests' keys, never an empty path (which would name the
// whole of HKEY_CURRENT_USER).
void removeTree(const QString &path)
{
    if (!path.startsWith(QStringLiteral("Software\\VRAX"), Qt::CaseInsensitive)) {
        ADD_FAILURE() << "refused to remove the key '" << path.toStdString() << "'";
        return;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, path.toStdWString().c_str());
}

// Copies the key `from` over the key `to` (both below the real
// HKEY_CURRENT_USER), which is emptied first.
void replaceTree(const std::wstring &from, const std::wstring &to)
{
    removeTree(QString::fromStdWString(to));
    HKEY src = nullptr, dst = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, from.c_str(), 0, KEY_READ, &src) != ERROR_SUCCESS)
        return;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst, nullptr)
        == ERROR_SUCCESS) {
        RegCopyTreeW(src, nullptr, dst);
        RegCloseKey(dst);
    }
    RegCloseKey(src);
}

// What test programs that ended without cleaning up left (a crash, a
// killed run, a death test's child): private roots are removed, and, with
// `savedKeys` (by a test at the user's key, which runs alone), the user's
// key saved by a test that never put it back is put back now.
void cleanUpAfterEndedPrograms(bool savedKeys)
{
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VRAX-tests", 0, KEY_READ, &parent) != ERROR_SUCCESS)
        return;
    QStringList stale;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(parent, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const QString key = QString::fromWCharArray(name, int(length));
        QString pid = key;
        pid.remove(QStringLiteral("saved-"));
        pid = pid.section(QLatin1Char('-'), 0, 0);
        if (key.startsWith(QStringLiteral("saved-")) && !savedKeys)
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid.toULong());
        if (process)
            CloseHandle(process);
        else
            stale << key;
    }
    RegCloseKey(parent);
    for (const QString &key : std::as_const(stale)) {
        const std::wstring path = (QStringLiteral("Software\\VRAX-tests\\") + key).toStdWString();
        if (key.startsWith(QStringLiteral("saved-")))
            replaceTree(path, kStorePath);
        removeTree(QString::fromStdWString(path));
    }
}

} // namespace

// The work of the constructor, where gtest's fatal checks can return.
void Isolation::begin()
{
    static int serial = 0;
    const QString id = QStringLiteral("%1-%2").arg(GetCurrentProcessId()).arg(++serial);
    if (m_kind == PrivateKey) {
        // A root of this process's own, made below the real one (an outer
        // private root gives way meanwhile), with the SOFTWARE key a user's
        // root always has (the store opens it without creating it).
        m_previousRoot = privateRoot;
        if (!m_previousRoot.isEmpty())
            RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        else
            cleanUpAfterEndedPrograms(false);
        m_root = QStringLiteral("Software\\VRAX-tests\\") + id;
        privateRoot = m_root;
        HKEY root = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_root.toStdWString().c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &root, nullptr),
                  ERROR_SUCCESS);
        HKEY software = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, L"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &software, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(software);
        EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root), ERROR_SUCCESS);
        RegCloseKey(root);
        return;
    }
    // The user's key, moved aside whole to a backup key and emptied.
    cleanUpAfterEndedPrograms(true);
    m_vraxExisted = keyOpens(HKEY_CURRENT_USER, L"Software\\VRAX");
    m_existed = keyOpens(HKEY_CURRENT_USER, kStorePath);
    if (!m_existed)
        return;
    m_backup = QStringLiteral("Software\\VRAX-tests\\saved-") + id;
    HKEY from = nullptr, to = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kStorePath, 0, KEY_ALL_ACCESS, &from), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_backup.toStdWString().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &to, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCopyTreeW(from, nullptr, to), ERROR_SUCCESS);
    RegCloseKey(to);
    RegCloseKey(from);
    removeTree(QString::fromWCharArray(kStorePath));
}

Isolation::Isolation(Kind kind) : m_kind(kind)
{
    begin();
}

Isolation::~Isolation()
{
    if (m_kind == PrivateKey) {
        // Private roots end in the order they began (each ConfigHome lives
        // in a scope of its own); the outer one, if any, is HKEY_CURRENT_USER
        // again afterwards.
        EXPECT_EQ(privateRoot, m_root) << "private roots ended out of order";
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (!m_root.isEmpty())
            removeTree(m_root);
        privateRoot = m_previousRoot;
        HKEY outer = nullptr;
        if (!privateRoot.isEmpty()
            && RegOpenKeyExW(HKEY_CURRENT_USER, privateRoot.toStdWString().c_str(), 0, KEY_ALL_ACCESS, &outer)
                == ERROR_SUCCESS) {
            RegOverridePredefKey(HKEY_CURRENT_USER, outer);
            RegCloseKey(outer);
            return;
        }
    } else {
        removeTree(QString::fromWCharArray(kStorePath));
        if (m_existed) {
            HKEY from = nullptr, to = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, m_backup.toStdWString().c_str(), 0, KEY_ALL_ACCESS, &from)
                == ERROR_SUCCESS) {
                if (RegCreateKeyExW(HKEY_CURRENT_USER, kStorePath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to,
                                    nullptr)
                    == ERROR_SUCCESS) {
                    RegCopyTreeW(from, nullptr, to);
                    RegCloseKey(to);
                }
                RegCloseKey(from);
            }
            removeTree(m_backup);
        } else if (!m_vraxExisted) {
            removeTree(QStringLiteral("Software\\VRAX"));
        }
    }
    // The tests' own parent key, once it is empty.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VRAX-tests");
}

namespace {

LSTATUS setAccess(HKEY key, ACL *acl) // nullptr: everyone
{
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    return RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
}

} // namespace

KeyShutOut::KeyShutOut(const QString &path) : m_path(path)
{
    const std::wstring p = path.toStdWString();
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    EXPECT_EQ(setAccess(key, &empty), ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, KEY_QUERY_VALUE, &probe), ERROR_ACCESS_DENIED)
        << "the registry does not keep the user out";
}

KeyShutOut::~KeyShutOut()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_path.toStdWString().c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        setAccess(key, nullptr);
        RegCloseKey(key);
    }
}

} // namespace testsupport::userstore
