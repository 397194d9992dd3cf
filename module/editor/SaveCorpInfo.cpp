#include "Fm_CorpInfo.h"

namespace orva {

bool TFm_CorpInfo::SaveCorpInfo() { return false; }
QString TFm_CorpInfo::GetSysFullCorpCode() { return QString(); }
QString TFm_CorpInfo::GetSysCorpCode() { return QString(); }
bool TFm_CorpInfo::CheckDateEdit(fk::DBDateEdit *) { return true; }
void TFm_CorpInfo::btnSaveClick() {}
void TFm_CorpInfo::BtnRefreshClick() {}
void TFm_CorpInfo::btnCancelClick() {}

} // namespace orva
