#include "Fm_CorpInfo.h"
#include "RegisterTypeTree.h"

#include "formkit/TreeViewEdit.h"

namespace orva {

void TFm_CorpInfo::BuildRegisterTypeTree() {}
void TFm_CorpInfo::ShowRegisterTypeText(fk::TreeViewEdit *, const QString &, const QString &, const QString &,
                                        const QString &)
{
}
void TFm_CorpInfo::SyncTreeSelection(fk::TreeViewEdit *) {}
void TFm_CorpInfo::ClearTreeValue(fk::TreeViewEdit *, fbd::DataSet *, const QString &) {}
void TFm_CorpInfo::FreeNodeMessages() {}
void TFm_CorpInfo::TrViwRegist_Type_DescDropDown() {}
void TFm_CorpInfo::TrViwRegist_Type_DescCloseUp() {}
void TFm_CorpInfo::TrViwRegist_Type_DescKeyDown(int, Qt::KeyboardModifiers) {}

} // namespace orva
