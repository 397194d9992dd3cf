// Management-system counts and the managed and lost building area, summed
// from the host's project records into the window's in-memory tables.
#include "Fm_CorpInfo.h"

#include "db/Columns.h"
#include "db/Statements.h"

#include "fbdata/Error.h"
#include "fbdata/MemTable.h"
#include "fbdata/Query.h"
#include "formkit/DataItem.h"
#include "formkit/MessageDlg.h"

namespace orva {

namespace {

// Whether the database's ltrim and rtrim run at all: a classic external
// declaration that the engine may not load (UdfAccess), or no declaration.
bool trimFunctionsRun(fbd::Query *q)
{
    try {
        q->close();
        q->setSql(QStringLiteral("select rtrim(ltrim(' x ')) from rdb$database"));
        q->open();
        q->close();
        return true;
    } catch (const fbd::Error &e) {
        if (e.isConnectionLost())
            throw;
        return false;
    }
}

} // namespace

QString TFm_CorpInfo::CountManageSystems(const QString &TypeCode)
{
    IBQ_Temp->close();
    IBQ_Temp->setSql(db::manageSystemCountSql(TypeCode));
    IBQ_Temp->setSingletonColumns(db::columns::count("ICOUNT"));
    IBQ_Temp->open();
    return IBQ_Temp->fieldByName(QStringLiteral("icount"))->asString();
}

void TFm_CorpInfo::ComputeManageSystemCounts()
{
    // The edits showing the counts are brought up to date by the post.
    fk::withControlsUnaware(dxM_ManageSystem, [this] {
        dxM_ManageSystem->close();
        dxM_ManageSystem->open();
        dxM_ManageSystem->append();
    });
    dxM_ManageSystem->fieldByName(QStringLiteral("CorpManageCount"))
        ->setString(CountManageSystems(db::kEnterpriseSystemType));
    dxM_ManageSystem->fieldByName(QStringLiteral("FinanceManageCount"))
        ->setString(CountManageSystems(db::kFinanceSystemType));
    dxM_ManageSystem->post();
}

void TFm_CorpInfo::ComputeAreaStatistics(bool Lost)
{
    fbd::MemTable *target = Lost ? dxM_AreaLost : dxM_AreaCurrent;
    // The edits showing the figures are brought up to date by the post (or
    // the cancel), not also by the close, the open and the new row.
    fk::withControlsUnaware(target, [target] {
        target->close();
        target->open();
        target->append();
    });
    IBQ_Temp->close();
    IBQ_Temp->setSql(Lost ? db::lostAreaSql() : db::managedAreaSql());
    IBQ_Temp->setSingletonColumns(db::columns::areaSums());
    try {
        IBQ_Temp->open();
        IBQ_Temp->last();
    } catch (const fbd::Error &e) {
        if (e.isConnectionLost() || trimFunctionsRun(IBQ_Temp))
            throw;
        // Without usable trim functions the sums cannot be computed: the
        // figures stay empty and everything else of the window goes on.
        target->cancel();
        if (!m_trimNoticeShown) {
            m_trimNoticeShown = true;
            const QString location = IBQ_Temp->database() ? IBQ_Temp->database()->databaseName() : QString();
            fk::MessageDlg(QStringLiteral("数据库中的 LTRIM、RTRIM 函数在这里不能使用，管理物业建筑面积无法统计，"
                                          "面积数字暂不显示；其他信息可以照常查看和保存。\n"
                                          "请数据库管理员先备份数据库，再运行下面的命令，把这两个函数换成能在这里运行的声明：\n"
                                          "orvais-dbcheck --prepare %1\n\n技术信息：%2")
                               .arg(location, e.message()),
                           fk::mtInformation, {fk::mbOK}, 0);
        }
        return;
    }
    double total = 0.0;
    if (!IBQ_Temp->isEmpty()) {
        // The seven categories follow TotalArea in the table's field order.
        for (int i = 1; i < target->fieldCount(); ++i) {
            fbd::Field *category = target->fields()[size_t(i)].get();
            fbd::Field *sum = IBQ_Temp->fieldByName(category->name());
            if (sum->isNull()) {
                category->setFloat(0.0);
            } else {
                category->setFloat(sum->asFloat());
                total += sum->asFloat();
            }
        }
    }
    target->fieldByName(QStringLiteral("TotalArea"))->setFloat(total);
    target->post();
}

} // namespace orva
