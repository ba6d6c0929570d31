// The tray icon. (Being written.)

#include "engine/updater_dlg.h"

void CUpdaterDlg::AddTrayIcon() {}
void CUpdaterDlg::RemoveTrayIcon() {}
void CUpdaterDlg::HideToTray() {}
void CUpdaterDlg::OnTrayNotify(int) {}
