// config.ini: reading and saving. (Being written.)

#include "engine/updater_dlg.h"

bool CUpdaterDlg::LoadConfig() { return false; }
void CUpdaterDlg::SaveConfig() {}
