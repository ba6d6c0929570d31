// The settings form's numeric fields. (Being written.)

#include "engine/updater_dlg.h"

bool CUpdaterDlg::TakeNumericFields() { return true; }
void CUpdaterDlg::PutNumericFields() {}
