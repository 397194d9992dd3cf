#include "Fm_CorpInfo.h"
#include "pictures/OpenDialog.h"

namespace orva {

bool TOpenDialog::Execute() { return false; }

void TFm_CorpInfo::EnsurePictureRows() {}
void TFm_CorpInfo::LoadPictures() {}
void TFm_CorpInfo::ReloadPictureSlot(int) {}
void TFm_CorpInfo::PMultiImageKeyDown(int, int, Qt::KeyboardModifiers) {}
void TFm_CorpInfo::SavePictures() {}
QString TFm_CorpInfo::MakeTempJpegName() { return QString(); }
void TFm_CorpInfo::SpeedButton1Click(QObject *) {}

} // namespace orva
