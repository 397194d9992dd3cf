// Management-system counts and the managed and lost building area, summed
// from the host's project records into the window's in-memory tables.
#include "Fm_CorpInfo.h"

#include "db/Statements.h"

#include "fbdata/MemTable.h"
#include "fbdata/Query.h"

namespace orva {

QString TFm_CorpInfo::CountManageSystems(const QString &TypeCode)
{
    IBQ_Temp->close();
    IBQ_Temp->setSql(db::manageSystemCountSql(TypeCode));
    IBQ_Temp->open();
    return IBQ_Temp->fieldByName(QStringLiteral("icount"))->asString();
}

void TFm_CorpInfo::ComputeManageSystemCounts()
{
    dxM_ManageSystem->close();
    dxM_ManageSystem->open();
    dxM_ManageSystem->append();
    dxM_ManageSystem->fieldByName(QStringLiteral("CorpManageCount"))
        ->setString(CountManageSystems(db::kEnterpriseSystemType));
    dxM_ManageSystem->fieldByName(QStringLiteral("FinanceManageCount"))
        ->setString(CountManageSystems(db::kFinanceSystemType));
    dxM_ManageSystem->post();
}

void TFm_CorpInfo::ComputeAreaStatistics(bool Lost)
{
    fbd::MemTable *target = Lost ? dxM_AreaLost : dxM_AreaCurrent;
    target->close();
    target->open();
    target->append();
    IBQ_Temp->close();
    IBQ_Temp->setSql(Lost ? db::lostAreaSql() : db::managedAreaSql());
    IBQ_Temp->open();
    IBQ_Temp->last();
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
