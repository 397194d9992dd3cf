#include "ut9GVariable.h"

#include "StoreText.h"
#include "ut0Data.h"

#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Gbk.h"
#include "fbdata/SqlStatement.h"
#include "fbdata/Transaction.h"
#include "formkit/Formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <memory>
#include <optional>

#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orva {

IHostSystem *HostSystem = nullptr;
QPointer<QWidget> AppMainForm;
std::uint32_t AppHandle = 0;

const std::array<QString, 8> ModuleNames = {
    QStringLiteral("评估机构信息管理"),
    QStringLiteral("物业管理企业基本信息"),
    QStringLiteral("季报对比分析"),
    QStringLiteral("季报查询"),
    QStringLiteral("系统日志"),
    QStringLiteral("企业主要管理人员情况"),
    QStringLiteral("生成上报文件"),
    QStringLiteral("企业年报"),
};

SettingsError::SettingsError(const QString &name, const QString &message)
    : std::runtime_error(message.toStdString()), m_name(name), m_message(message)
{
}

namespace {

#if defined(Q_OS_WIN)
#define ORVA_DEFAULT_DB_FILE "DB\\ORVAIS.GDB"
#else
#define ORVA_DEFAULT_DB_FILE "DB/ORVAIS.GDB"
#endif

#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)

// The native store (the registry key itself on Windows).
class Store
{
public:
    bool lockForWriting() { return true; }
    bool load()
    {
        m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                 QStringLiteral("VRAX"), QStringLiteral("ORVAISSYS"));
        // Current user only: no machine-wide values shine through.
        m_settings->setFallbacksEnabled(false);
        return m_settings->status() == QSettings::NoError;
    }
    std::optional<StoreText::Value> value(const QString &name) const
    {
        const QString key = findKey(name);
        if (key.isEmpty())
            return std::nullopt;
        const QVariant v = m_settings->value(key);
        if (!v.isValid())
            return std::nullopt;
        if (v.typeId() != QMetaType::QString)
            return StoreText::Value{QString::fromLatin1(v.typeName()), false};
        return StoreText::Value{v.toString(), true};
    }
    bool set(const QString &name, const QString &value)
    {
        if (!StoreText::validName(name))
            return false;
        for (const QString &k : m_settings->childKeys())
            if (k != name && k.compare(name, Qt::CaseInsensitive) == 0)
                m_settings->remove(k);
        m_settings->setValue(name, value);
        return true;
    }
    bool commit()
    {
        m_settings->sync();
        return m_settings->status() == QSettings::NoError;
    }

private:
    QString findKey(const QString &name) const
    {
        const QStringList keys = m_settings->childKeys();
        if (keys.contains(name))
            return name;
        for (const QString &k : keys)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return k;
        return {};
    }
    std::unique_ptr<QSettings> m_settings;
};

#else

// The store file, read and parsed afresh at every call, in memory. A
// malformed file is neither read nor overwritten. Writing takes the
// writers' lock on its folder and replaces the file in one atomic step
// (a new file in the same folder renamed over it); nothing is written
// anywhere else.
class Store
{
public:
    Store() : m_path(SettingsFile()) {}

    // Before load(): take the writers' lock (creates the folder).
    bool lockForWriting()
    {
        const QFileInfo fi(m_path);
        if (!QDir().mkpath(fi.absolutePath()))
            return false;
        // The kernel's advisory lock on the store's folder: it goes with its
        // holder, also with one that was killed, and leaves no file behind.
        // Waits up to ten seconds for another writer.
        m_lock = ::open(QFile::encodeName(fi.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_lock < 0)
            return false;
        for (int waited = 0; ::flock(m_lock, LOCK_EX | LOCK_NB) != 0; waited += 10) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (waited >= 10000)
                return false;
            ::usleep(10000);
        }
        return true;
    }
    ~Store()
    {
        if (m_lock >= 0)
            ::close(m_lock); // releases the lock
    }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // False when the file cannot be read or is malformed.
    bool load()
    {
        QByteArray content;
        const QFileInfo fi(m_path);
        if (fi.exists()) {
            // Only a regular file: reading a pipe or device could wait forever.
            QFile f(m_path);
            if (!fi.isFile() || !f.open(QIODevice::ReadOnly))
                return false;
            content = f.readAll();
            if (f.error() != QFileDevice::NoError)
                return false;
        }
        m_text = StoreText::parse(content);
        return m_text.has_value();
    }

    std::optional<StoreText::Value> value(const QString &name) const { return m_text->value(name); }
    bool set(const QString &name, const QString &value) { return m_text->set(name, value); }

    bool commit()
    {
        const QByteArray content = m_text->bytes();
        QSaveFile out(m_path);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            return false;
        return out.commit();
    }

private:
    QString m_path;
    int m_lock = -1;
    std::optional<StoreText> m_text;
};

#endif

// Removes blanks and control characters at both ends.
QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

} // namespace

#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)
QString SettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/VRAX/ORVAISSYS.conf");
}
#endif

QString ReadRegString(const QString &name)
{
    if (name.isEmpty())
        return {};
    Store store;
    if (!store.load())
        return {};
    const std::optional<StoreText::Value> v = store.value(name);
    if (!v)
        return {};
    if (!v->string)
        throw SettingsError(name, QStringLiteral("设置值 %1 不是字符串 (the setting %1 does not hold a "
                                                 "string but %2)")
                                      .arg(name, v->text));
    return v->text;
}

bool WriteRegString(const QString &name, const QString &value)
{
    return WriteRegStrings({{name, value}});
}

bool WriteRegStrings(const std::vector<std::pair<QString, QString>> &values)
{
    for (const auto &[name, value] : values)
        if (!StoreText::validName(name))
            return false;
    Store store;
    if (!store.lockForWriting() || !store.load())
        return false;
    for (const auto &[name, value] : values)
        if (!store.set(name, value))
            return false;
    return store.commit();
}

QString DefaultDatabaseFile()
{
    return QStringLiteral(ORVA_DEFAULT_DB_FILE);
}

QString GetDatabasePath()
{
    const QString kind = trimBlanks(ReadRegString(QStringLiteral("bLocalLink")));
    const QChar first = kind.isEmpty() ? QChar() : kind.front();
    if (first == QLatin1Char('1'))
        return ReadRegString(QStringLiteral("DBLocPath"));
    if (first == QLatin1Char('2'))
        return ReadRegString(QStringLiteral("DBServer")) + QLatin1Char(':')
            + ReadRegString(QStringLiteral("DBAlias"));
    // Default location: nothing is inserted between AppPath and the file,
    // AppPath ends with a separator. Stored so that the next resolution
    // takes kind 1.
    const QString path = ReadRegString(QStringLiteral("AppPath")) + DefaultDatabaseFile();
    WriteRegString(QStringLiteral("bLocalLink"), QStringLiteral("1"));
    WriteRegString(QStringLiteral("DBLocPath"), path);
    return path;
}

void SetDateFormats()
{
    fk::DateTimeFormats &f = fk::processFormats();
    f.dateSeparator = QLatin1Char('-');
    f.shortDateFormat = QStringLiteral("yyyy-MM-dd");
    f.longDateFormat = QStringLiteral("yyyy'年'M'月'd'日'");
    f.timeSeparator = QLatin1Char(':');
    f.shortTimeFormat = QStringLiteral("HH:mm:ss");
    f.longTimeFormat = QStringLiteral("HH:mm:ss");
}

bool SaveCorpIdentity()
{
    if (!DM0Data || !DM0Data->IBD)
        throw fbd::Error(QStringLiteral("数据模块未创建 (no data module)"));
    fbd::Connection *db = DM0Data->IBD;
    fbd::Transaction *t = db->defaultTransaction();
    if (!t)
        throw fbd::Error(QStringLiteral("数据库没有默认事务 (the connection has no default transaction)"));
    if (!t->inTransaction())
        t->start();

    fbd::SqlStatement st;
    st.setDatabase(db);
    st.setTransaction(t);
    st.setSql(QStringLiteral("select a.CORPCODE, a.FullCorpCode, a.DBVERSION, b.corpname "
                             "from tbsysinfo a join tbWYCorpBasicInfo b "
                             "on a.fullcorpcode = b.fullcorpcode"));
    st.execQuery();
    if (!st.eof()) {
        // Read the whole row first: a write must not run half a row.
        // Of text whose bytes do not all decode, what decodes is copied;
        // the marks of the bytes that cannot be shown are left out.
        auto decoded = [&st](const char *column) {
            QString t = st.fieldByName(QString::fromLatin1(column))->asString();
            t.remove(QChar(fbd::gbk::kUndecodedMark));
            return t;
        };
        const QString fullCorpCode = decoded("FullCorpCode");
        const QString corpCode = decoded("CORPCODE");
        const QString dbVersion = decoded("DBVERSION");
        const QString corpName = decoded("corpname");
        // One write of the store for the whole identity: a reader never
        // sees half of it.
        WriteRegStrings({{QStringLiteral("FullCorpCode"), fullCorpCode},
                         {QStringLiteral("CorpCode"), corpCode},
                         {QStringLiteral("DBVERSION"), dbVersion},
                         {QStringLiteral("corpname"), corpName}});
    } else {
        WriteRegStrings({{QStringLiteral("FullCorpCode"), QString()},
                         {QStringLiteral("CorpCode"), QString()},
                         {QStringLiteral("CorpName"), QString()}});
    }
    st.close();
    return true;
}

} // namespace orva
