// The database check and the preparation of the trim functions.
#include "DbCheck.h"

#include "db/Statements.h"

#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QVariant>

#include <ibase.h> // the engine's error codes (isc_login ...)

#include <memory>

namespace orva::dbcheck {

// Adds the comparison result, 0 or 1, for each line, so two notes among five lines give 2. An
// empty report gives 0 for any level.
int Report::count(Level level) const
{
    int n = 0;
    for (const Line &l : lines)
        n += l.level == level;
    return n;
}

// The closing line of the report. An unchecked report gets its own wording before any counting,
// because zero problems would otherwise read as a good result. With one problem, no warnings and
// two notes the bracket reads "1 problem, 0 warnings, 2 notes".
QString Report::summaryLine() const
{
    if (!checked)
        return QStringLiteral("summary: COULD NOT CHECK");
    // Everything but exactly 1 takes the "s", so 0 gives "0 problems". The words are plain ASCII,
    // which is why QLatin1String is enough here.
    auto plural = [](int n, const char *word) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(word)).arg(n == 1 ? "" : "s");
    };
    return QStringLiteral("summary: %1 (%2, %3, %4)")
        .arg(ready() ? QStringLiteral("READY") : QStringLiteral("NOT READY"),
             plural(count(Level::Problem), "problem"), plural(count(Level::Warning), "warning"),
             plural(count(Level::Note), "note"));
}

// Prints lines in the order they were added, so the callers' order of add() and append() is the
// order the administrator reads. Ok lines are printed here although the summary does not count
// them.
QString Report::text() const
{
    QString out;
    for (const Line &l : lines) {
        switch (l.level) {
        case Level::Ok: out += QStringLiteral("[正常] "); break;
        case Level::Note: out += QStringLiteral("[说明] "); break;
        case Level::Warning: out += QStringLiteral("[警告] "); break;
        case Level::Problem: out += QStringLiteral("[问题] "); break;
        }
        out += l.text + QLatin1Char('\n');
        // An engine message may span several lines; each is indented by eight blanks so that it
        // stays visibly below its finding. Empty lines in it are dropped.
        if (!l.detail.isEmpty())
            for (const QString &d : l.detail.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                out += QStringLiteral("        ") + d + QLatin1Char('\n');
    }
    return out + summaryLine() + QLatin1Char('\n');
}

// ---- On-disk structure -----------------------------------------------------

OdsVersion readOdsVersion(const QString &path)
{
    // Returned as constructed on each early exit below. Callers must look at valid before they use
    // the numbers.
    OdsVersion v;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return v;
    // 1024 bytes is also the smallest page size accepted below, and it covers the highest offset
    // read, byte 65. A shorter file cannot be a database and is left as not valid.
    const QByteArray h = f.read(1024);
    if (h.size() < 1024)
        return v;
    // Reads two bytes, low byte first: 0x00 0x20 gives 8192. The cast to uchar matters because a
    // plain char of 0x80 or more may be negative and would spread its sign bits over the result.
    auto u16 = [&](int at) { return unsigned(uchar(h[at])) | (unsigned(uchar(h[at + 1])) << 8); };
    // The first page is the header page (type 1): page size at byte 16, the
    // structure's major version at 18 with its top bit marking Firebird, the
    // minor version at 62 (up to structure 11) or 64 (from 12 on).
    const unsigned pageSize = u16(16);
    // A power of two has no bit in common with the number below it: 4096 & 4095 is 0, while 5000 &
    // 4999 is not. Together with the page type this turns away files that are not databases before
    // their bytes are taken for a version.
    if (h[0] != 1 || pageSize < 1024 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return v;
    // For example 0x800C splits into the Firebird flag and major version 12. The major version has
    // to be known first, since it decides where the minor version is read.
    const unsigned raw = u16(18);
    v.firebird = (raw & 0x8000u) != 0;
    v.major = int(raw & 0x7FFFu);
    v.minor = int(u16(v.major >= 12 ? 64 : 62));
    // A last plausibility test on the major version; a header that passed the page tests but gives
    // 0 or 500 here stays not valid.
    v.valid = v.major >= 8 && v.major < 100;
    return v;
}

// Names the engine that makes files of this structure, for the report's text. An empty string
// means that no name can be given, and the caller then leaves the bracket out.
QString engineOfOds(const OdsVersion &ods)
{
    if (!ods.valid)
        return QString();
    // From 11 on the major number alone does not tell the two product lines apart, so the flag
    // decides before the switch. Below 11 the flag is not consulted.
    if (!ods.firebird && ods.major >= 11)
        return QStringLiteral("InterBase");
    switch (ods.major) {
    case 8:
    case 9: return QStringLiteral("InterBase 5 或更早");
    case 10: return ods.minor >= 1 ? QStringLiteral("Firebird 1.5") : QStringLiteral("InterBase 6 / Firebird 1.0");
    case 11:
        // Minor 0 and 1 have their own names; whatever is higher, such as 11.2, is taken as 2.5.
        return ods.minor == 0 ? QStringLiteral("Firebird 2.0")
               : ods.minor == 1 ? QStringLiteral("Firebird 2.1")
                                : QStringLiteral("Firebird 2.5");
    case 12: return QStringLiteral("Firebird 3");
    case 13: return ods.minor >= 1 ? QStringLiteral("Firebird 5") : QStringLiteral("Firebird 4");
    // A major version below 8 can arrive here when the number came from the engine's message,
    // which is not range checked as the header is. It yields the empty name.
    default: return ods.major > 13 ? QStringLiteral("较新的 Firebird") : QString();
    }
}

namespace {

constexpr long kLoginRefused = isc_login;

// Another attachment holds what is to change, or the whole file.
bool inUseElsewhere(const fbd::Error &e)
{
    return e.hasEngineCode(isc_obj_in_use) || e.hasEngineCode(isc_already_opened);
}

// Held as UTF-8 bytes, so it must go through QString::fromUtf8 where it is used. QLatin1String
// would turn each byte of the Chinese text into a character of its own.
const char *const kCloseOthers =
    "数据库正被其他连接使用（例如打开着的 orvais-host、isql-fb 或其他程序）。"
    "请先关闭这些连接（退出那些程序，服务器上可以在 MON$ATTACHMENTS 里查看有哪些连接），再运行一次。";

// The widest VARCHAR a function can take or give, in bytes.
constexpr int kWidestVarchar = 32765;

const char *const kBackupHow =
    "修改前请先备份数据库，例如：gbak -b -user 用户名 -password 口令 数据库位置 备份文件.fbk"
    "（出了问题可以用 gbak -c -user 用户名 -password 口令 备份文件.fbk 新数据库文件 恢复）。";

// ---- What the module needs -------------------------------------------------

enum class Kind {
    Text,          // CHAR or VARCHAR (text blobs too)
    Date,
    Number,
    Integer,
    TextOrInteger, // staff sequence numbers: written as text, compared as numbers
    Count,         // counts the user types: text or a number
    Bytes,         // the JPEG bytes of a picture
    Any,           // carried: read and written back unchanged
};

// One column the module uses, with the kind that judge() tests the real column against. The name
// may be in any case, since examine() compares without regard to it.
struct Need
{
    QString column;
    Kind kind;
};

// The table name is used in three ways: upper-cased for the system tables, as it stands in the
// report, and as the exact key in examine()'s set of usable tables.
struct TableNeed
{
    QString table;
    QString what; // Chinese description
    QList<Need> columns;
};

// Takes the column list from the same place as the module's statements, so a column added there is
// checked here too. Unless it is entered in one of the two tables below, it is expected to be
// text.
QList<Need> corpInfoNeeds()
{
    static const QHash<QString, Kind> kinds = {
        {"BUSINESSREGISTERDATE", Kind::Date},     {"CERTIFICATEISSUEDATE", Kind::Date},
        {"BUSINESSENDDATE", Kind::Date},          {"CERTIFICATEDECLAREDATE", Kind::Date},
        {"CERTIFICATEEXPIRATIONDATE", Kind::Date}, {"CORPBIRTHDAY", Kind::Date},
        {"REGISTERMONEY", Kind::Number},          {"REPRESENTATIVEOFCORP", Kind::TextOrInteger},
        {"GENERALMANAGER", Kind::TextOrInteger},  {"NUMOFREBUILTOLDCOMMUNITY", Kind::Count},
        {"NUMOFCOMMUNITYAREAOVER5", Kind::Count},
    };
    // This set is asked first and wins over the kinds above: its columns must exist, but any type
    // will do. Entries must be upper case, because the lookup uses the upper-cased name.
    static const QSet<QString> carried = {
        "TOTALAREA",      "NUMOFDIRECTOR",      "NUMOFINTERMEIDATE", "NUMOFSTAFF",         "OTHERBUILDING",
        "INDUSTRIALBUILDING", "BUSINESSBUILDING", "OFFICEBUILDING",  "APARTMENTVILLA",     "HIGHSTOREIESHOUSE",
        "MULTISTOREIESHOUSE", "PUBEQUIPFIXFUNDSYSTEM", "CONSIGNFUND", "LASTYEARFROFITLOSS", "MANAGERSUM",
        "CERTIFICATEMANAGERSUM", "CONSIGNFUNDPAYOUT", "LASTYEARTAXAFFIX", "BUSINESS_STATUS_CODE",
    };
    QList<Need> out;
    for (const QString &c : db::corpInfoColumns()) {
        const QString up = c.toUpper();
        out.append({c, carried.contains(up) ? Kind::Any : kinds.value(up, Kind::Text)});
    }
    return out;
}

// Built once, on the first call. The order here is the order of the report. TBWYPROJECTS has to
// keep its PRJLOSEREASONNUM entry, because examine() learns from that column how wide the trim
// functions' parameter must be.
const QList<TableNeed> &tableNeeds()
{
    static const QList<TableNeed> needs = {
        {"tbwycorpbasicinfo", "企业基本信息", corpInfoNeeds()},
        {"TBConsignFundInfo", "专业维修资金代管记录",
         {{"YEARNUM", Kind::Integer},
          {"CONSIGNFUND", Kind::Number},
          {"CONSIGNFUNDPAYOUT", Kind::Number},
          {"CONSIGNFUNDAREA", Kind::Number},
          {"CONSIGNFUNDBALANCE", Kind::Number},
          {"PUBEQUIPFIXFUNDSYSTEM", Kind::Integer}}},
        {"tbwypicture", "企业图片", {{"CORPPICNUM", Kind::Integer}, {"CORPPIC", Kind::Bytes}}},
        {db::kRegisterTable, "登记注册类型字典",
         {{db::kRegisterCode, Kind::Text},
          {db::kRegisterName, Kind::Text},
          {db::kRegisterParent, Kind::Text},
          {db::kRegisterHasChild, Kind::Integer},
          {db::kRegisterSelected, Kind::Integer}}},
        {"tbProvinceDic", "省(自治区、直辖市)字典", {{"PROVINCENUM", Kind::Text}, {"PROVINCENAME", Kind::Text}}},
        {"TBCITYDIC", "城市字典", {{"CITYNUM", Kind::Text}, {"CITYNAME", Kind::Text}, {"ProvinceNum", Kind::Text}}},
        {"TBREGIONDIC", "地区字典",
         {{"REGIONNUM", Kind::Text}, {"REGIONNAME", Kind::Text}, {"ProvinceNum", Kind::Text}, {"CITYNUM", Kind::Text}}},
        {"tbCorpTypeDic", "企业体制类型字典",
         {{"CORPTYPENUM", Kind::Text}, {"CORPTYPENAME", Kind::Text}, {"CORPTYPERANGE", Kind::Any}}},
        {"tbcorpleveldic", "资质等级字典", {{"CORPLEVEL", Kind::Text}, {"CORPLEVELNAME", Kind::Text}}},
        {"TBPRINCIPALUNITDIC", "注册资本单位字典",
         {{"PRINCIPALUNITNUM", Kind::Text}, {"PRINCIPALUNITNAME", Kind::Text}}},
        {"tbWYManagementStaff", "管理人员", {{"StaffSeq", Kind::TextOrInteger}, {"Name", Kind::Text}}},
        {"tbWyEmployeeRole", "人员职务", {{"StaffSeq", Kind::TextOrInteger}, {"RoleID", Kind::Text}}},
        {"TBCORPMANAGESYSTEMINFO", "企业管理制度", {{"MANAGESYSTEMTYPENUM", Kind::Text}}},
        {"TBWYPROJECTS", "物业管理项目",
         {{"MULTISTOREIESHOUSE", Kind::Number},
          {"HIGHSTOREIESHOUSE", Kind::Number},
          {"ApartmentVilla", Kind::Number},
          {"OfficeBuilding", Kind::Number},
          {"BusinessBuidling", Kind::Number},
          {"IndustrialBuiding", Kind::Number},
          {"OtherBuilding", Kind::Number},
          {"PRJLOSEREASONNUM", Kind::Text}}},
        {"tbsysinfo", "系统信息", {{"FullCorpCode", Kind::Text}, {"CorpCode", Kind::Text}, {"DBVERSION", Kind::Text}}},
    };
    return needs;
}

struct Dictionary
{
    QString table;
    QString field; // the editor field that takes its entries
};

// The table names must be spelled exactly as in tableNeeds(): examine() looks them up in a
// case-sensitive set, and a name in another case would be skipped without a word.
const QList<Dictionary> &dictionaries()
{
    static const QList<Dictionary> d = {
        {"tbProvinceDic", "所在省(自治区、直辖市)"}, {"TBCITYDIC", "所在城市"},
        {"TBREGIONDIC", "所在地区"},                 {"tbCorpTypeDic", "企业体制类型"},
        {"tbcorpleveldic", "资质等级"},              {"TBPRINCIPALUNITDIC", "注册资本单位"},
        {db::kRegisterTable, "登记注册类型"},
    };
    return d;
}

// ---- What the database has -------------------------------------------------

struct Column
{
    // The fields are filled by position in columnsOf(), so their order must match the select list
    // there.
    QString name;
    int position = 0;
    // The engine's own type code as stored in RDB$FIELDS; typeName() shows which code is which
    // type.
    int type = 0;
    int subType = 0;
    int length = 0; // bytes
    int scale = 0;  // <= 0
    int precision = 0;
    // In characters, where length is in bytes. 0 when the system tables record none, and
    // typeName() then falls back to length.
    int charLength = 0;
    QString charset;
};

bool isTextType(const Column &c) { return c.type == 14 || c.type == 37 || c.type == 40; }
bool isBlob(const Column &c) { return c.type == 261; }
// Scaled NUMERIC and DECIMAL columns are stored under these integer codes as well, so a caller
// that wants whole numbers must also test that scale is 0.
bool isExact(const Column &c) { return c.type == 7 || c.type == 8 || c.type == 16; }
bool isFloating(const Column &c) { return c.type == 10 || c.type == 27; }
// In these character sets the engine stores and returns bytes without converting them. The
// comparison is exact, and columnsOf() supplies the name trimmed and as the engine spells it.
bool byteCharset(const QString &cs) { return cs == QLatin1String("NONE") || cs == QLatin1String("OCTETS"); }

// Spells the type as it would stand in a declaration, so that the administrator can compare it
// with the schema. It serves both the column findings and the trim functions' parameter.
QString typeName(const Column &c)
{
    QString t;
    // A VARCHAR(50) in UTF8 has a length of 200 bytes and a character length of 50, and is shown
    // as 50.
    const int chars = c.charLength > 0 ? c.charLength : c.length;
    switch (c.type) {
    case 7:
    case 8:
    case 16:
        // A negative scale alone is enough to call the column NUMERIC, even where the sub type
        // does not say so. Code 8 with scale -2 and no recorded precision becomes NUMERIC(9,2):
        // the precision falls back to what the storage size holds, 4, 9 or 18 digits.
        if (c.subType == 1 || c.subType == 2 || c.scale < 0)
            t = QStringLiteral("%1(%2,%3)")
                    .arg(c.subType == 2 ? "DECIMAL" : "NUMERIC")
                    .arg(c.precision > 0 ? c.precision : (c.type == 7 ? 4 : c.type == 8 ? 9 : 18))
                    .arg(-c.scale);
        else
            t = c.type == 7 ? QStringLiteral("SMALLINT") : c.type == 8 ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
        break;
    case 10: t = QStringLiteral("FLOAT"); break;
    case 27: t = QStringLiteral("DOUBLE PRECISION"); break;
    case 12: t = QStringLiteral("DATE"); break;
    case 13: t = QStringLiteral("TIME"); break;
    case 35: t = QStringLiteral("TIMESTAMP"); break;
    case 23: t = QStringLiteral("BOOLEAN"); break;
    case 14: t = QStringLiteral("CHAR(%1)").arg(chars); break;
    case 37: t = QStringLiteral("VARCHAR(%1)").arg(chars); break;
    case 40: t = QStringLiteral("CSTRING(%1)").arg(chars); break;
    case 261: t = QStringLiteral("BLOB SUB_TYPE %1").arg(c.subType); break;
    default: t = QStringLiteral("类型代码 %1").arg(c.type); break;
    }
    // Only text has a meaningful character set. It is left out when the system tables name none.
    if ((isTextType(c) || (isBlob(c) && c.subType == 1)) && !c.charset.isEmpty())
        t += QStringLiteral(" CHARACTER SET ") + c.charset;
    return t;
}

// The verdict on a column of a needed kind: its level and, unless it is
// plainly right, why.
std::pair<Level, QString> judge(Kind kind, const Column &c)
{
    // A blob counts as text only with sub type 1; other blobs hold bytes and are refused wherever
    // text is wanted.
    const bool text = isTextType(c) || (isBlob(c) && c.subType == 1);
    // The order of the tests picks the reason shown: a CHAR column in NONE gets the note on the
    // character set, not the one on padding. At most one reason is given for a column.
    auto textVerdict = [&]() -> std::pair<Level, QString> {
        if (byteCharset(c.charset))
            return {Level::Note, QStringLiteral("字符集 %1 按原样保存字节，存放 GBK 字节的中文，兼容").arg(c.charset)};
        // The empty name stands for a column without a recorded character set, which comes out of
        // the query as null and reaches this point as "". It is accepted instead of warned about.
        static const QSet<QString> chinese = {"GBK", "GB_2312", "GB18030", "UTF8", "UNICODE_FSS", ""};
        if (!chinese.contains(c.charset))
            return {Level::Warning, QStringLiteral("字符集 %1 不能保存所有汉字").arg(c.charset)};
        if (c.type == 14)
            return {Level::Note, QStringLiteral("CHAR（定长，尾部补空格）与 VARCHAR 兼容")};
        if (isBlob(c))
            return {Level::Note, QStringLiteral("文本 BLOB 与 VARCHAR 兼容")};
        return {Level::Ok, QString()};
    };
    // Takes the Chinese description as UTF-8 bytes. A Problem from here is what makes examine()
    // count the column as bad and the table as unusable.
    auto wrong = [&](const char *want) {
        return std::pair<Level, QString>{Level::Problem, QStringLiteral("类型不兼容，应为%1").arg(QString::fromUtf8(want))};
    };
    switch (kind) {
    case Kind::Any:
        return {Level::Ok, QString()};
    case Kind::Text:
        return text ? textVerdict() : wrong("文本（CHAR 或 VARCHAR）");
    case Kind::Date:
        if (c.type == 12)
            return {Level::Ok, QString()};
        if (c.type == 35)
            return {Level::Note, QStringLiteral("TIMESTAMP 与 DATE 兼容（只用日期部分）")};
        return wrong("日期（DATE 或 TIMESTAMP）");
    case Kind::Number:
        // Any scale will do, so INTEGER and NUMERIC(18,2) are equally right here.
        if (isExact(c))
            return {Level::Ok, QString()};
        if (isFloating(c))
            return {Level::Note, QStringLiteral("%1 与 NUMERIC 兼容（浮点数）").arg(typeName(c))};
        return wrong("数值（NUMERIC、INTEGER 或 DOUBLE PRECISION）");
    case Kind::Integer:
        // The scale test keeps out NUMERIC(9,2), which has the type code of INTEGER but can hold
        // fractions.
        if (isExact(c) && c.scale == 0)
            return {Level::Ok, QString()};
        return wrong("整数（INTEGER 或 SMALLINT）");
    case Kind::TextOrInteger:
        // Whole numbers are tried first; text is then judged by its character set like any other
        // text. Floating types are refused here, unlike for Count below.
        if (isExact(c) && c.scale == 0)
            return {Level::Ok, QString()};
        return text ? textVerdict() : wrong("整数或文本");
    case Kind::Count:
        if (isExact(c) || isFloating(c))
            return {Level::Ok, QString()};
        return text ? textVerdict() : wrong("整数或文本");
    case Kind::Bytes:
        // Any sub type but text is taken, since the engine does not convert the characters of such
        // a blob.
        if (isBlob(c) && c.subType != 1)
            return {Level::Ok, QString()};
        // A text blob can carry picture bytes only when its character set leaves bytes alone; with
        // GBK or UTF8 the engine could convert or reject them.
        if (isBlob(c) && byteCharset(c.charset))
            return {Level::Note, QStringLiteral("字符集 %1 的文本 BLOB 按原样保存字节，兼容").arg(c.charset)};
        return wrong("二进制 BLOB（BLOB SUB_TYPE 0）");
    }
    return {Level::Ok, QString()};
}

// One attachment with a read transaction, and small query helpers on it.
class Session
{
public:
    // Opens the attachment, starts the transaction and only then ties the query to both. A failure
    // throws from here, and the destructor's body then does not run; the members clean up after
    // themselves.
    explicit Session(const QString &location, const QStringList &login, bool write = false)
    {
        m_conn.setDatabaseName(location);
        m_conn.setParams(login);
        m_conn.open();
        m_tr.setDefaultDatabase(&m_conn);
        // With nowait a lock held by another connection raises an error at once instead of leaving
        // the tool hanging. Read committed with rec_version reads the last committed version of a
        // row while someone else is changing it.
        m_tr.setParams(write ? QStringList{"read_committed", "rec_version", "nowait", "write"}
                             : QStringList{"read_committed", "rec_version", "nowait", "read"});
        m_tr.start();
        m_q.setDatabase(&m_conn);
        m_q.setTransaction(&m_tr);
    }
    // Whatever was not committed is rolled back here, and prepare() relies on that when a
    // statement fails halfway. Exceptions stop here, because one leaving a destructor would end
    // the program.
    ~Session()
    {
        try {
            m_q.close();
            if (m_tr.inTransaction())
                m_tr.rollback();
            m_conn.close();
        } catch (const std::exception &) {
        }
    }

    // Every row of a query as text ("" for null), one parameter :P1 ... :Pn.
    QList<QStringList> rows(const QString &sql, const QStringList &params = {})
    {
        // The one query object serves each call in turn, so the previous result is closed before
        // the text changes. The rows are copied out in full, which lets a caller run further
        // queries while walking through a result.
        m_q.close();
        m_q.setSql(sql);
        // Parameters are numbered from 1 and the list from 0: params[0] goes to :P1.
        for (int i = 0; i < params.size(); ++i)
            m_q.paramByName(QStringLiteral("P%1").arg(i + 1)).setString(params[i]);
        m_q.open();
        QList<QStringList> out;
        for (m_q.first(); !m_q.eof(); m_q.next()) {
            QStringList r;
            for (int i = 0; i < m_q.fieldCount(); ++i)
                r << m_q.fields()[size_t(i)]->asString();
            out << r;
        }
        m_q.close();
        return out;
    }
    // The first value of the first row. No row, a null and an empty text all give "", so a caller
    // that must tell them apart needs rows().
    QString scalar(const QString &sql, const QStringList &params = {})
    {
        const auto r = rows(sql, params);
        return r.isEmpty() || r[0].isEmpty() ? QString() : r[0][0];
    }
    // For statements without a result. The change stays inside the session's transaction until
    // commit() and is lost if the session ends before.
    void exec(const QString &sql)
    {
        m_q.close();
        m_q.setSql(sql);
        m_q.execSql();
    }
    void commit() { m_tr.commit(); }
    void rollback()
    {
        if (m_tr.inTransaction())
            m_tr.rollback();
    }

private:
    // Members are destroyed in reverse order, so the query goes before the transaction and the
    // transaction before the connection. Keep that order when adding members.
    fbd::Connection m_conn;
    fbd::Transaction m_tr;
    fbd::Query m_q;
};

// Reads a table's columns from the system tables, in position order; examine() needs that order
// for the picture table. A table that does not exist gives an empty list, not an error.
QList<Column> columnsOf(Session &s, const QString &table)
{
    QList<Column> out;
    // A column's type is kept with its domain, hence the join over rdb$field_source. The character
    // set is a left join because numbers and dates have none and would otherwise vanish from the
    // list. The names are trimmed since the system tables pad them with blanks; unquoted table
    // names are stored in upper case.
    const auto rows = s.rows(QStringLiteral(
        "select trim(rf.rdb$field_name), rf.rdb$field_position, f.rdb$field_type, coalesce(f.rdb$field_sub_type, 0), "
        "f.rdb$field_length, coalesce(f.rdb$field_scale, 0), coalesce(f.rdb$field_precision, 0), "
        "coalesce(f.rdb$character_length, 0), trim(cs.rdb$character_set_name) "
        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
        "where rf.rdb$relation_name = :P1 order by rf.rdb$field_position"),
                             {table.toUpper()});
    for (const QStringList &r : rows)
        out.append({r[0], r[1].toInt(), r[2].toInt(), r[3].toInt(), r[4].toInt(), r[5].toInt(), r[6].toInt(),
                    r[7].toInt(), r[8]});
    return out;
}

// ---- The trim functions --------------------------------------------------

struct TrimFunction
{
    QString name; // LTRIM or RTRIM
    bool declared = false;
    bool legacy = false;   // DECLARE EXTERNAL FUNCTION
    // Wider than legacy: it also covers functions declared with an engine name. A legacy function
    // has both flags set.
    bool external = false; // any external engine
    QString module, entryPoint;
    bool byteSized = false; // parameter and result are CHARACTER SET NONE (or OCTETS)
    int paramBytes = 0;
    // prepare() makes the new functions at least this wide.
    int declaredBytes = 0; // the widest of its parameter and result
    QString paramType;
    bool runs = false;
    // Means something only when runs is true; a function that could not be called leaves both
    // false.
    bool correct = false;
    QString runError;

    // True unless the function exists, works, is not external, handles raw bytes and takes the
    // widest value. Thus a function that gives right results is still replaced when it is external
    // or converts character sets, which reportTrim() rates as a mere warning.
    bool needsReplacing(int lossReasonBytes) const
    {
        return !declared || !runs || !correct || external || !byteSized || paramBytes < lossReasonBytes;
    }
};

// First the declaration is read, then the arguments, and last the function is called. Only the
// call shows whether this engine lets it run, so the catalogue alone is not relied on. The name
// must be in upper case, as the system tables store it.
TrimFunction examineTrim(Session &s, const QString &name)
{
    TrimFunction f;
    f.name = name;
    // The condition on the package keeps out a function of the same name inside a package, which a
    // plain call would not reach.
    const auto def = s.rows(QStringLiteral("select trim(coalesce(rdb$module_name, '')), trim(coalesce(rdb$entrypoint, '')), "
                                           "trim(coalesce(rdb$engine_name, '')), coalesce(rdb$legacy_flag, 0) "
                                           "from rdb$functions where rdb$function_name = :P1 and rdb$package_name is null"),
                            {name});
    // An undeclared function is not called; it goes back with declared, runs and correct all
    // false.
    if (def.isEmpty())
        return f;
    f.declared = true;
    f.module = def[0][0];
    f.entryPoint = def[0][1];
    f.legacy = def[0][3] == QLatin1String("1");
    f.external = f.legacy || !def[0][2].isEmpty();

    // An argument's type is either in a domain or in the argument's own row, depending on how the
    // function was declared. The coalesce calls take the domain's values first and fall back to
    // the row's.
    const auto args = s.rows(QStringLiteral(
        "select a.rdb$argument_position, coalesce(f.rdb$field_type, a.rdb$field_type), "
        "coalesce(f.rdb$field_length, a.rdb$field_length), "
        "trim(cs.rdb$character_set_name), coalesce(f.rdb$character_length, a.rdb$character_length, 0) "
        "from rdb$function_arguments a left join rdb$fields f on f.rdb$field_name = a.rdb$field_source "
        "left join rdb$character_sets cs on cs.rdb$character_set_id = coalesce(f.rdb$character_set_id, a.rdb$character_set_id) "
        "where a.rdb$function_name = :P1 and a.rdb$package_name is null order by 1"),
                             {name});
    // Starts true when there are arguments, and one argument outside NONE and OCTETS turns it
    // false for good. The result is a row of this list too, so it has to be byte-sized as well.
    f.byteSized = !args.isEmpty();
    for (const QStringList &a : args) {
        f.byteSized = f.byteSized && byteCharset(a[3]);
        f.declaredBytes = qMax(f.declaredBytes, a[2].toInt());
        // Position 1 is taken as the input parameter. The other rows count for declaredBytes and
        // byteSized but not for paramBytes.
        if (a[0] == QLatin1String("1")) {
            Column c;
            c.type = a[1].toInt();
            c.length = a[2].toInt();
            c.charLength = a[4].toInt();
            c.charset = a[3];
            f.paramBytes = c.length;
            f.paramType = typeName(c);
        }
    }

    // Whether it runs here, and trims as the module expects.
    const QString probe = QStringLiteral("  a  ");
    try {
        // A function's name cannot be a query parameter, so it is put into the text; the callers
        // pass the fixed names LTRIM and RTRIM. The cast gives the engine a type for :P1.
        const QString got = s.scalar(QStringLiteral("select %1(cast(:P1 as varchar(10))) from rdb$database").arg(name),
                                     {probe});
        // Reached only when the call did not throw, so a refused library or a missing entry point
        // leaves runs false.
        f.runs = true;
        f.correct = got == (name == QLatin1String("LTRIM") ? QStringLiteral("a  ") : QStringLiteral("  a"));
        if (!f.correct)
            f.runError = QStringLiteral("'%1' 得到 '%2'").arg(probe, got);
    } catch (const fbd::Error &e) {
        // An error of the probe is a finding about the function, not a failure of the check, and
        // so it is kept here and the examination goes on.
        f.runError = e.message();
    }
    return f;
}

// Adds exactly one line for the function. The tests go from the worst state to the best and the
// first that applies returns, so each later test may assume that the function exists, runs and
// trims rightly.
void reportTrim(Report &r, const TrimFunction &f, int lossReasonBytes)
{
    if (!f.declared) {
        r.add(Level::Problem,
              QStringLiteral("函数 %1 没有声明：面积统计要调用它（Firebird 3 没有同名的内置函数），无法计算。").arg(f.name));
        return;
    }
    QString what;
    // Must come before the test of external, which is true for legacy functions too.
    if (f.legacy)
        what = QStringLiteral("经典的外部函数（函数库 %1，入口 %2）").arg(f.module, f.entryPoint);
    else if (f.external)
        what = QStringLiteral("外部函数（%1）").arg(f.module);
    else
        what = QStringLiteral(" PSQL 函数，参数 %1").arg(f.paramType); // spaced apart from the Chinese before it
    if (!f.runs) {
        // Stays empty for a PSQL function, where the engine's message in the detail has to explain
        // the failure by itself.
        QString why;
        if (f.external)
            why = QStringLiteral("：数据库引擎的设置 UdfAccess（firebird.conf）不允许外部函数库"
                                 "（Debian 的 Firebird 3 默认为 None），或服务器上没有这个函数库");
        r.add(Level::Problem, QStringLiteral("函数 %1 是%2，在这里不能运行%3；面积统计无法计算。").arg(f.name, what, why),
              f.runError);
        return;
    }
    if (!f.correct) {
        r.add(Level::Problem, QStringLiteral("函数 %1（%2）不是去掉空格的函数，面积统计会出错。").arg(f.name, what.trimmed()),
              f.runError);
        return;
    }
    // Both sizes are in bytes. A parameter of 80 bytes against a column of 100 is a problem even
    // though the short probe passed. When the column was not found the needed size is 0 and this
    // never applies.
    if (f.paramBytes < lossReasonBytes) {
        r.add(Level::Problem,
              QStringLiteral("函数 %1（%2）的参数只有 %3 字节，装不下 TBWYPROJECTS.PRJLOSEREASONNUM 的 %4 字节。")
                  .arg(f.name, what.trimmed())
                  .arg(f.paramBytes)
                  .arg(lossReasonBytes));
        return;
    }
    if (!f.external && !f.byteSized) {
        r.add(Level::Warning,
              QStringLiteral("函数 %1 是%2，可以运行但较慢：每次调用都要转换字符集。"
                             "声明为 CHARACTER SET NONE 的参数和结果更快（结果相同）。")
                  .arg(f.name, what));
        return;
    }
    if (f.external) {
        // It runs because this engine's UdfAccess lets it load the library;
        // the calls cost several times those of the PSQL declaration.
        r.add(Level::Warning, QStringLiteral("函数 %1 是%2，在这里可以运行（数据库引擎的设置 UdfAccess 允许加载这个函数库），"
                                             "但面积统计比用 CHARACTER SET NONE 的 PSQL 函数慢数倍；"
                                             "换到不允许外部函数库的引擎上（如 Debian 默认的 UdfAccess = None）就不能运行。")
                                      .arg(f.name, what));
        return;
    }
    r.add(Level::Ok, QStringLiteral("函数 %1 是%2，可以运行。").arg(f.name, what));
}

// ---- The check -----------------------------------------------------------

struct Findings
{
    Report report;
    // Filled near the end of examine(), so an empty list tells prepare() that the examination did
    // not get that far.
    QList<TrimFunction> trims;
    // Byte length of TBWYPROJECTS.PRJLOSEREASONNUM; stays 0 when the table or the column is
    // missing.
    int lossReasonBytes = 0;
};

// Sorts a failed opening into causes the administrator can act on, the most specific first. The
// report stays unchecked in each case but one: when the file's structure version can be named, the
// verdict on the database is certain, and checked is set.
void reportOpenFailure(Report &r, const QString &location, const fbd::Error &e)
{
    if (e.hasEngineCode(kLoginRefused)) {
        r.add(Level::Problem,
              QStringLiteral("无法打开数据库 %1：服务器拒绝了登录。请用 -user 用户名 与 -password 口令"
                             "（或环境变量 ISC_USER 与 ISC_PASSWORD）给出数据库的登录；"
                             "在终端上运行时不给口令会询问。")
                  .arg(location),
              e.message());
        return; // not checked
    }
    if (inUseElsewhere(e)) {
        r.add(Level::Problem, QStringLiteral("无法打开数据库 %1：%2").arg(location, QString::fromUtf8(kCloseOthers)),
              e.message());
        return; // not checked
    }
    if (!e.isWrongOnDiskStructure()) {
        r.add(Level::Problem, QStringLiteral("无法打开数据库 %1。").arg(location), e.message());
        return; // not checked
    }
    // A local file's header is read directly, which works without the engine being able to open
    // it. A location with a server name skips this and depends on the message below.
    OdsVersion ods;
    if (!fbd::Connection::isServerName(location))
        ods = readOdsVersion(location);
    // A message containing "found 11.2" gives major 11 and minor 2.
    if (!ods.valid) {
        // A server's file is not readable here; the engine names the version.
        const auto m = QRegularExpression(QStringLiteral("found (\\d+)\\.(\\d+)")).match(e.message());
        if (m.hasMatch()) {
            ods.valid = true;
            ods.major = m.captured(1).toInt();
            ods.minor = m.captured(2).toInt();
        }
    }
    if (!ods.valid) {
        r.add(Level::Problem, QStringLiteral("%1 不是这一版本的数据库引擎能识别的数据库文件。").arg(location), e.message());
        return; // not checked
    }
    r.checked = true;
    const QString engine = engineOfOds(ods);
    const QString made = engine.isEmpty() ? QString() : QStringLiteral("（%1 所建）").arg(engine);
    r.add(Level::Problem,
          QStringLiteral("数据库文件的磁盘结构版本为 %1.%2%3，这一版本的数据库引擎（Firebird 3，磁盘结构 12.0）不能打开它。")
              .arg(ods.major)
              .arg(ods.minor)
              .arg(made),
          e.message());
    r.add(Level::Note, QStringLiteral("升级方法：在原来的（旧版）数据库引擎上用它的 gbak 备份"
                                      "（gbak -b -user 用户名 -password 口令 旧数据库 备份文件.fbk），"
                                      "再在这里用本机的 gbak 恢复为新文件"
                                      "（gbak -c -user 用户名 -password 口令 备份文件.fbk 新数据库），然后使用新文件。"));
}

// Opens the database, then looks at tables and columns, the dictionaries' contents, the enterprise
// record and last the trim functions. Later steps use what earlier ones found: the set of usable
// tables decides which counts are run, and the width of PRJLOSEREASONNUM judges the trim
// functions. It changes nothing in the database.
Findings examine(const QString &location, const QStringList &login)
{
    Findings out;
    Report &r = out.report;
    // Held by pointer so that a failed opening has its own try block: it needs
    // reportOpenFailure(), while an error in a later query is reported by the catch at the end.
    std::unique_ptr<Session> s;
    try {
        s = std::make_unique<Session>(location, login);
    } catch (const fbd::Error &e) {
        reportOpenFailure(r, location, e);
        return out;
    }
    try {
        // Set as soon as the database is open and taken back if a query fails later on.
        r.checked = true;
        const auto ods = s->rows(QStringLiteral("select mon$ods_major, mon$ods_minor from mon$database"));
        if (!ods.isEmpty()) {
            OdsVersion v{true, ods[0][0].toInt(), ods[0][1].toInt(), true};
            r.add(Level::Ok, QStringLiteral("磁盘结构版本 %1.%2（%3），这一版本的数据库引擎可以直接打开。")
                                 .arg(v.major)
                                 .arg(v.minor)
                                 .arg(engineOfOds(v)));
        }

        // Tables that exist with all their needed columns in fitting types. The counts below run
        // for these alone, because a query on a missing table or column would throw and end the
        // whole check.
        QSet<QString> usableTables;
        for (const TableNeed &t : tableNeeds()) {
            const QList<Column> cols = columnsOf(*s, t.table);
            if (cols.isEmpty()) {
                r.add(Level::Problem, QStringLiteral("表 %1（%2）不存在。").arg(t.table, t.what));
                continue;
            }
            int bad = 0;
            QStringList lines;
            // Collected apart, so that the table's own line, which needs the final number of
            // mismatches, can be put before the lines of its columns.
            QList<Line> findings;
            for (const Need &n : t.columns) {
                const Column *c = nullptr;
                for (const Column &x : cols)
                    if (x.name.compare(n.column, Qt::CaseInsensitive) == 0)
                        c = &x;
                if (!c) {
                    findings.append({Level::Problem, QStringLiteral("表 %1 缺少列 %2。").arg(t.table, n.column), {}});
                    ++bad;
                    continue;
                }
                // Kept even if the column's type is judged wrong just below, since the trim
                // functions are measured against it in any case.
                if (n.column.compare(QLatin1String("PRJLOSEREASONNUM"), Qt::CaseInsensitive) == 0)
                    out.lossReasonBytes = c->length;
                const auto [level, why] = judge(n.kind, *c);
                if (level == Level::Problem)
                    ++bad;
                findings.append({level,
                                 QStringLiteral("列 %1.%2 %3%4")
                                     .arg(t.table, n.column, typeName(*c),
                                          why.isEmpty() ? QStringLiteral("：正确") : QStringLiteral("：") + why),
                                 {}});
            }
            // Rows go into the picture table by position.
            if (t.table == QLatin1String("tbwypicture") &&
                (cols.size() != 2 || cols[0].name != QLatin1String("CORPPICNUM"))) {
                // The columns come sorted by position, so cols[0] is the one that an insert
                // without a column list fills first. An added third column would break such an
                // insert even though both needed columns are right.
                findings.append({Level::Problem,
                                 QStringLiteral("表 tbwypicture 必须正好有两列，依次为 CORPPICNUM 与 CORPPIC"
                                                "（插入时按位置给值），现在有 %1 列。")
                                     .arg(cols.size()),
                                 {}});
                ++bad;
            }
            // A mere note or warning on a column does not count as bad: the table stays Ok and
            // usable, and the column's own line carries the remark.
            r.add(bad ? Level::Problem : Level::Ok,
                  bad ? QStringLiteral("表 %1（%2）：%3 处不符合。").arg(t.table, t.what).arg(bad)
                      : QStringLiteral("表 %1（%2）：用到的 %3 列都在，类型兼容。").arg(t.table, t.what).arg(t.columns.size()));
            r.lines.append(findings);
            if (!bad)
                usableTables.insert(t.table);
        }

        // The editor's required fields are chosen from these dictionaries: an
        // empty one means the record can never be saved.
        for (const Dictionary &d : dictionaries()) {
            if (!usableTables.contains(d.table))
                continue;
            const int rows = s->scalar(QStringLiteral("select count(*) from ") + d.table).toInt();
            // Rows alone are not enough in this dictionary: with 200 entries and none marked
            // selectable the user still has nothing to choose, so the marked ones are counted
            // separately.
            if (d.table == db::kRegisterTable) {
                const int selectable =
                    s->scalar(QStringLiteral("select count(*) from %1 where %2 = 1").arg(d.table, db::kRegisterSelected)).toInt();
                if (selectable == 0)
                    r.add(Level::Problem,
                          QStringLiteral("字典 %1 有 %2 条，其中可以选择的（%3 = 1）没有：必填的“%4”无法选择，保存会被拒绝。")
                              .arg(d.table)
                              .arg(rows)
                              .arg(db::kRegisterSelected, d.field));
                else
                    r.add(Level::Ok, QStringLiteral("字典 %1 有 %2 条，可以选择的 %3 条。").arg(d.table).arg(rows).arg(selectable));
                continue;
            }
            if (rows == 0)
                r.add(Level::Problem,
                      QStringLiteral("字典 %1 是空的：必填的“%2”无法选择，保存会被拒绝。").arg(d.table, d.field));
            else
                r.add(Level::Ok, QStringLiteral("字典 %1 有 %2 条。").arg(d.table).arg(rows));
        }
        // The enterprise record is one row; the editor refuses to save
        // while the table holds more, and deletes none of them itself.
        if (usableTables.contains(QStringLiteral("tbwycorpbasicinfo"))) {
            const int records = s->scalar(QStringLiteral("select count(*) from tbwycorpbasicinfo")).toInt();
            if (records > 1)
                r.add(Level::Problem,
                      QStringLiteral("表 tbwycorpbasicinfo（企业基本信息）有 %1 条记录，只能有一条：在只剩下一条之前，"
                                     "企业基本信息无法保存。请决定保留哪一条，删除其余的记录。")
                          .arg(records),
                      QStringLiteral("各条记录的企业名称与全码：select CORPNAME, FULLCORPCODE from tbwycorpbasicinfo"));
            else
                r.add(Level::Ok, records == 1 ? QStringLiteral("表 tbwycorpbasicinfo 有一条企业基本信息。")
                                              : QStringLiteral("表 tbwycorpbasicinfo 还没有企业基本信息（第一次保存时写入）。"));
        }
        if (usableTables.contains(QStringLiteral("tbsysinfo")) &&
            s->scalar(QStringLiteral("select count(*) from tbsysinfo")).toInt() == 0)
            r.add(Level::Note, QStringLiteral("表 tbsysinfo 没有数据：保存时企业全码记为 %1。").arg(db::kPlaceholderFullCorpCode));

        // Has to come after the loop over the tables, which sets lossReasonBytes. Run earlier, the
        // width test would compare with 0 and pass every parameter.
        for (const char *name : {"LTRIM", "RTRIM"}) {
            out.trims.append(examineTrim(*s, QString::fromLatin1(name)));
            reportTrim(r, out.trims.last(), out.lossReasonBytes);
        }
        bool replace = false;
        for (const TrimFunction &f : out.trims)
            replace = replace || f.needsReplacing(out.lossReasonBytes);
        if (replace)
            r.add(Level::Note, QStringLiteral("运行 orvais-dbcheck --prepare %1 可以把 LTRIM 与 RTRIM 换成能在这里运行的快速 "
                                              "PSQL 函数（只改这两个函数，不动任何数据）。")
                                       .arg(location) +
                                   QString::fromUtf8(kBackupHow));
    } catch (const fbd::Error &e) {
        // The lines gathered so far stay in the report, but it no longer counts as checked, so the
        // summary cannot say READY and prepare() goes no further.
        r.checked = false;
        r.add(Level::Problem, QStringLiteral("检查数据库时出错。"), e.describe());
    }
    return out;
}

// A dependent object of RDB$DEPENDENCIES as the administrator finds it:
// its kind and name, and for the parts of a table the table.
QString describeDependent(Session &s, const QString &name, int type)
{
    // Runs a query with the object's name as :P1 and gives its first row, or an empty list that
    // the cases below take as "not found".
    auto first = [&](const QString &sql) {
        const auto rows = s.rows(sql, {name});
        return rows.isEmpty() ? QStringList() : rows.first();
    };
    switch (type) {
    case 0: return QStringLiteral("表 %1").arg(name);
    case 1: return QStringLiteral("视图 %1").arg(name);
    case 2: {
        // Three answers are possible: no table means a trigger of the database itself, a
        // constraint name means the trigger was made for a CHECK constraint, and otherwise it is
        // an ordinary table trigger. The left join keeps triggers that belong to no constraint.
        const QStringList t = first(QStringLiteral(
            "select trim(coalesce(t.rdb$relation_name, '')), trim(coalesce(c.rdb$constraint_name, '')) "
            "from rdb$triggers t left join rdb$check_constraints c on c.rdb$trigger_name = t.rdb$trigger_name "
            "where t.rdb$trigger_name = :P1"));
        if (t.isEmpty() || t[0].isEmpty())
            return QStringLiteral("数据库触发器 %1").arg(name);
        if (!t[1].isEmpty())
            return QStringLiteral("表 %1 的检查约束 %2").arg(t[0], t[1]);
        return QStringLiteral("表 %1 的触发器 %2").arg(t[0], name);
    }
    case 3:
    case 9: {
        // A column's own domain (RDB$nnn) stands for the column.
        const QStringList c = first(QStringLiteral(
            "select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), coalesce(r.rdb$relation_type, 0) "
            "from rdb$relation_fields rf join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
            "where rf.rdb$field_source = :P1 order by 1, 2"));
        // A name without the RDB$ prefix is a domain somebody created. Several columns may share
        // it, so the domain itself is named.
        if (type == 9 && (c.isEmpty() || !name.startsWith(QLatin1String("RDB$"))))
            return QStringLiteral("域 %1").arg(name);
        if (c.isEmpty())
            return QStringLiteral("计算列（内部名 %1，所属的表已不存在）").arg(name);
        const QString owner = c[2] == QLatin1String("1") ? QStringLiteral("视图") : QStringLiteral("表");
        return type == 3 ? QStringLiteral("%1 %2 的计算列 %3").arg(owner, c[0], c[1])
                         : QStringLiteral("%1 %2 的列 %3").arg(owner, c[0], c[1]);
    }
    case 4: return QStringLiteral("域 %1 的检查条件").arg(name);
    case 5: return QStringLiteral("存储过程 %1").arg(name);
    case 6:
    case 10: {
        const QStringList i = first(QStringLiteral(
            "select trim(rdb$relation_name) from rdb$indices where rdb$index_name = :P1"));
        const QString kind = type == 6 ? QStringLiteral("表达式索引") : QStringLiteral("索引");
        return i.isEmpty() ? QStringLiteral("%1 %2").arg(kind, name)
                           : QStringLiteral("表 %1 的%2 %3").arg(i[0], kind, name);
    }
    case 7: return QStringLiteral("异常 %1").arg(name);
    case 14: return QStringLiteral("序列 %1").arg(name);
    case 15: return QStringLiteral("函数 %1").arg(name);
    case 17: return QStringLiteral("排序规则 %1").arg(name);
    case 18: return QStringLiteral("包 %1").arg(name);
    case 19: return QStringLiteral("包 %1 的包体").arg(name);
    default: return QStringLiteral("对象 %1（系统表 RDB$DEPENDENCIES 中的类型 %2）").arg(name).arg(type);
    }
}

} // namespace

QString fastTrimFunctionSql(const QString &name, int bytes)
{
    // Blanks are single bytes in GBK and no GBK trail byte is a blank, so
    // trimming the raw bytes gives the same text as trimming characters,
    // without converting every call's parameter and result.
    const QString type = QStringLiteral("VARCHAR(%1) CHARACTER SET NONE").arg(bytes);
    // LTRIM with 255 gives a function whose parameter and result are both VARCHAR(255) CHARACTER
    // SET NONE and which returns TRIM(LEADING FROM S). Any name other than LTRIM trims the
    // trailing end.
    return QStringLiteral("CREATE FUNCTION %1 (S %2) RETURNS %2\nAS\nBEGIN\n  RETURN TRIM(%3 FROM S);\nEND")
        .arg(name, type, name == QLatin1String("LTRIM") ? QStringLiteral("LEADING") : QStringLiteral("TRAILING"));
}

Report check(const QString &location, const QStringList &login)
{
    return examine(location, login).report;
}

// Examines first, replaces what needs replacing in one transaction, and examines again. The report
// begins with what was done or what prevented it, followed by the state of the database. The
// examination's session is closed by the time it returns, so the tool's own earlier attachment
// does not hold the functions.
Report prepare(const QString &location, const QStringList &login)
{
    Findings before = examine(location, login);
    // Without a complete examination it is unknown whether the functions need replacing, so the
    // report goes back as it is and nothing is changed.
    if (!before.report.checked || before.trims.isEmpty())
        return before.report;
    Report r;
    r.checked = true;
    QList<TrimFunction> replace;
    for (const TrimFunction &f : before.trims)
        if (f.needsReplacing(before.lossReasonBytes))
            replace.append(f);
    if (replace.isEmpty()) {
        before.report.add(Level::Ok, QStringLiteral("LTRIM 与 RTRIM 已经可以运行且是快速的声明，不需要修改。"));
        return before.report;
    }
    QStringList names;
    for (const TrimFunction &f : replace)
        names << f.name;

    try {
        Session s(location, login, true);
        // Whatever uses the old functions would stop working or keep the old
        // declaration alive: change nothing and say what it is.
        const QString list = QStringLiteral("'") + names.join(QStringLiteral("','")) + QStringLiteral("'");
        // Type 15 is a function. The second condition leaves out dependencies among the functions
        // being replaced, which go together and so do not stand in the way. The list can be put
        // into the text because it holds only the fixed names from examine().
        const auto users = s.rows(QStringLiteral("select distinct trim(rdb$dependent_name), rdb$dependent_type, "
                                                 "trim(rdb$depended_on_name) from rdb$dependencies "
                                                 "where rdb$depended_on_type = 15 and rdb$depended_on_name in (%1) "
                                                 "and not (rdb$dependent_type = 15 and rdb$dependent_name in (%1)) "
                                                 "order by 2, 1")
                                      .arg(list));
        if (!users.isEmpty()) {
            // (A check constraint is two triggers, for inserts and updates.)
            QStringList said;
            for (const QStringList &u : users) {
                const QString line =
                    QStringLiteral("%1 使用函数 %2。").arg(describeDependent(s, u[0], u[1].toInt()), u[2]);
                // The two triggers of one constraint lead to the same sentence, so the text is
                // compared, not the trigger's name.
                if (!said.contains(line))
                    r.add(Level::Problem, line);
                said << line;
            }
            r.add(Level::Problem,
                  QStringLiteral("数据库里有对象使用要替换的函数，没有做任何修改。请先删除或修改这些对象，再运行 --prepare。"));
            r.lines.append(before.report.lines);
            // Leaves before any statement that changes something; the session's destructor ends
            // the transaction with a rollback.
            return r;
        }
        // Never narrower than what the old declarations took and gave:
        // what worked before keeps working.
        int bytes = qMax(255, before.lossReasonBytes);
        for (const TrimFunction &f : replace)
            bytes = qMax(bytes, f.declaredBytes);
        bytes = qMin(bytes, kWidestVarchar);
        for (const TrimFunction &f : replace) {
            // The engine has separate statements for dropping the two sorts of function. One that
            // was never declared has nothing to drop and is just created.
            if (f.declared)
                s.exec((f.legacy ? QStringLiteral("DROP EXTERNAL FUNCTION ") : QStringLiteral("DROP FUNCTION ")) + f.name);
            s.exec(fastTrimFunctionSql(f.name, bytes));
        }
        // Dropping and creating take effect together here. An error before this point, or from the
        // commit itself, goes to the catch below, and the old functions remain.
        s.commit();
        r.add(Level::Ok, QStringLiteral("已把 %1 换成参数和结果为 VARCHAR(%2) CHARACTER SET NONE 的 PSQL 函数（一个事务，未动任何数据）。")
                             .arg(names.join(QStringLiteral(" 与 ")))
                             .arg(bytes));
    } catch (const fbd::Error &e) {
        if (inUseElsewhere(e))
            r.add(Level::Problem, QStringLiteral("替换函数失败，数据库没有改动：") + QString::fromUtf8(kCloseOthers),
                  e.describe());
        else
            r.add(Level::Problem, QStringLiteral("替换函数失败，数据库没有改动。"), e.describe());
        // As nothing was changed, the findings from before still describe the database and can be
        // repeated.
        r.lines.append(before.report.lines);
        return r;
    }
    // Looks at the database afresh through a new connection, the writing session having ended with
    // the try block. The earlier findings are left out because they describe the replaced
    // functions, and the new result decides whether the report counts as checked.
    Report after = check(location, login);
    r.checked = after.checked;
    r.lines.append(after.lines);
    return r;
}

} // namespace orva::dbcheck
