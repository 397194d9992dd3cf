#include "ut9GVariable.h"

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
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <memory>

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
    bool load()
    {
        m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                 QStringLiteral("VRAX"), QStringLiteral("ORVAISSYS"));
        // Current user only: no machine-wide values shine through.
        m_settings->setFallbacksEnabled(false);
        return m_settings->status() == QSettings::NoError;
    }
    bool lockForWriting() { return true; }
    QSettings &settings() { return *m_settings; }
    bool commit()
    {
        m_settings->sync();
        return m_settings->status() == QSettings::NoError;
    }

private:
    std::unique_ptr<QSettings> m_settings;
};

#else

// The store file, parsed afresh at every call. QSettings keeps the files it
// has parsed for the life of the process and reports a malformed file to the
// first reader only; a later writer would silently replace it with the part
// it understood. So each call parses a private copy of the file's current
// content and, when writing, puts the result back in one atomic step, under
// the same lock file QSettings writers use.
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
        m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
        return m_lock->tryLock(10000);
    }

    // False when the file cannot be read or is malformed.
    bool load()
    {
        QByteArray content;
        const QFileInfo fi(m_path);
        if (fi.exists()) {
            QFile f(m_path);
            if (!fi.isFile() || !f.open(QIODevice::ReadOnly))
                return false;
            content = f.readAll();
            if (f.error() != QFileDevice::NoError)
                return false;
        }
        m_copy.setFileTemplate(QDir::tempPath() + QStringLiteral("/orva-settings-XXXXXX.conf"));
        if (!m_copy.open() || m_copy.write(content) != content.size() || !m_copy.flush())
            return false;
        m_copy.close();
        m_settings = std::make_unique<QSettings>(m_copy.fileName(), QSettings::IniFormat);
        return m_settings->status() == QSettings::NoError;
    }

    QSettings &settings() { return *m_settings; }

    // Writes the changed copy over the store file.
    bool commit()
    {
        m_settings->sync();
        if (m_settings->status() != QSettings::NoError)
            return false;
        QFile copy(m_copy.fileName());
        if (!copy.open(QIODevice::ReadOnly))
            return false;
        const QByteArray content = copy.readAll();
        QSaveFile out(m_path);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            return false;
        return out.commit();
    }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QTemporaryFile m_copy;
    std::unique_ptr<QSettings> m_settings;
};

#endif

// The stored key that `name` denotes: the exact spelling if present, else
// the first one equal without regard to case, else "".
QString findKey(const QSettings &s, const QString &name)
{
    const QStringList keys = s.childKeys();
    if (keys.contains(name))
        return name;
    for (const QString &k : keys)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return k;
    return {};
}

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
    const QString key = findKey(store.settings(), name);
    if (key.isEmpty())
        return {};
    const QVariant v = store.settings().value(key);
    if (!v.isValid())
        return {};
    if (v.typeId() != QMetaType::QString)
        throw SettingsError(name, QStringLiteral("设置值 %1 不是字符串 (the setting %1 does not hold a "
                                                 "string but a value of type %2)")
                                      .arg(name, QString::fromLatin1(v.typeName())));
    return v.toString();
}

bool WriteRegString(const QString &name, const QString &value)
{
    return WriteRegStrings({{name, value}});
}

bool WriteRegStrings(const std::vector<std::pair<QString, QString>> &values)
{
    for (const auto &[name, value] : values)
        if (name.isEmpty())
            return false;
    Store store;
    if (!store.lockForWriting() || !store.load())
        return false;
    QSettings &s = store.settings();
    for (const auto &[name, value] : values) {
        for (const QString &k : s.childKeys())
            if (k != name && k.compare(name, Qt::CaseInsensitive) == 0)
                s.remove(k);
        s.setValue(name, value);
    }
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
