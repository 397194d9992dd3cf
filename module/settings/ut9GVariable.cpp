#include "ut9GVariable.h"

#include "SettingsBackend.h"
#include "StoreText.h"
#include "ut0Data.h"

#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Gbk.h"
#include "fbdata/SqlStatement.h"
#include "fbdata/Transaction.h"
#include "formkit/FailureMessage.h"
#include "formkit/Formats.h"
#include "formkit/MessageDlg.h"

#include <QApplication>
#include <QSet>
#include <QStandardPaths>

#include <memory>
#include <optional>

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

// A malformed store is told once per process for each location and cause:
// every read finds it so, and one message is enough.
void tellMalformedOnce(const QString &location, const QString &why)
{
    static QSet<QString> told;
    const QString key = location + QLatin1Char('\n') + why;
    if (told.contains(key))
        return;
    told.insert(key);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // no one to tell it to
    // The cause names the file and the line.
    fk::MessageDlg(fk::withDetail(QStringLiteral("本机设置文件的格式有误，其中的设置没有读取，也不会被改写。"
                                                 "请检查或删除这个文件。"),
                                  why),
                   fk::mtWarning, {fk::mbOK}, 0);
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
    const std::unique_ptr<SettingsBackend> store = openSettingsBackend();
    QString why;
    bool malformed = false;
    if (!store->load(&why, &malformed)) {
        if (malformed)
            tellMalformedOnce(store->location(), why);
        return {};
    }
    const std::optional<StoreText::Value> v = store->value(name);
    if (!v)
        return {};
    if (!v->string)
        throw SettingsError(name, QStringLiteral("设置值 %1 不是字符串 (the setting %1 does not hold a "
                                                 "string but %2)")
                                      .arg(name, v->text));
    return v->text;
}

bool WriteRegString(const QString &name, const QString &value, QString *why)
{
    return WriteRegStrings({{name, value}}, why);
}

bool WriteRegStrings(const std::vector<std::pair<QString, QString>> &values, QString *why)
{
    QString cause;
    const bool ok = [&] {
        for (const auto &[name, value] : values)
            if (!StoreText::validName(name)) {
                cause = QStringLiteral("设置名称“%1”无法保存 (invalid name)").arg(name);
                return false;
            }
        const std::unique_ptr<SettingsBackend> store = openSettingsBackend();
        bool malformed = false;
        if (!store->lockForWriting(&cause) || !store->load(&cause, &malformed))
            return false;
        for (const auto &[name, value] : values)
            if (!store->set(name, value)) {
                cause = QStringLiteral("设置“%1”的值无法保存 (the value cannot be stored)").arg(name);
                return false;
            }
        return store->commit(&cause);
    }();
    if (!ok && why)
        *why = cause;
    return ok;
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
    // Default location: AppPath ends with a separator, and the file follows
    // it. A folder typed into the store by hand without its final separator
    // gets one, so that the file lands inside that folder and not beside it.
    // Stored so that the next resolution takes kind 1.
    QString appPath = ReadRegString(QStringLiteral("AppPath"));
    if (!appPath.isEmpty() && !appPath.endsWith(QLatin1Char('/')) && !appPath.endsWith(QLatin1Char('\\')))
        appPath += QLatin1Char('/');
    const QString path = appPath + DefaultDatabaseFile();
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

namespace {

std::vector<fbd::FieldDef> identityColumns()
{
    std::vector<fbd::FieldDef> out;
    for (const auto &[name, chars] : {std::pair{"CORPCODE", 20}, {"FULLCORPCODE", 20}, {"DBVERSION", 10},
                                      {"CORPNAME", 100}}) {
        fbd::FieldDef d;
        d.name = QString::fromLatin1(name);
        d.kind = fbd::FieldKind::String;
        d.size = chars;
        d.charSet = 67; // GBK, the connection's character set
        out.push_back(d);
    }
    return out;
}

} // namespace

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
    // One row of four text columns, as the two tables declare them: over a
    // network the select is answered in one request.
    st.setSingletonColumns(identityColumns());
    st.execQuery();
    bool written = false;
    QString why;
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
        written = WriteRegStrings({{QStringLiteral("FullCorpCode"), fullCorpCode},
                                   {QStringLiteral("CorpCode"), corpCode},
                                   {QStringLiteral("DBVERSION"), dbVersion},
                                   {QStringLiteral("corpname"), corpName}},
                                  &why);
    } else {
        written = WriteRegStrings({{QStringLiteral("FullCorpCode"), QString()},
                                   {QStringLiteral("CorpCode"), QString()},
                                   {QStringLiteral("CorpName"), QString()}},
                                  &why);
    }
    st.close();
    // A copy that did not land is an error of the store, told by the caller.
    if (!written)
        throw SettingsError(QString(), why);
    return true;
}

} // namespace orva
