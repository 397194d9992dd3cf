#include "Fm_CorpInfo.h"

namespace orva {

void TFm_CorpInfo::PC_CorpInfoChange() {}
void TFm_CorpInfo::btnConsignFundRefreshClick() {}
void TFm_CorpInfo::btnConsignFundInsertClick() {}
void TFm_CorpInfo::btnConsignFundEditClick() {}
void TFm_CorpInfo::btnConsignFundDeleteClick() {}
void TFm_CorpInfo::dxDBGrid1DblClick() {}
void TFm_CorpInfo::DS_ConsignFundInfoDataChange(fbd::DataSource *, fbd::Field *) {}
void TFm_CorpInfo::IBQ_ConsignFundInfoAfterInsert(fbd::DataSet *) {}
void TFm_CorpInfo::IBQ_ConsignFundInfoAfterPost(fbd::DataSet *) {}
void TFm_CorpInfo::IBQ_ConsignFundInfoAfterDelete(fbd::DataSet *) {}
void TFm_CorpInfo::IBQ_ConsignFundInfoAfterCancel(fbd::DataSet *) {}

} // namespace orva
