// The hosting service's web pages: logon, zone read, zone update, zone list.
// (Being written.)

#include "engine/updater_dlg.h"

bool CUpdaterDlg::Logon(const Text&, const Text&) { return false; }
bool CUpdaterDlg::ReadZoneIp(const Text&) { return false; }
bool CUpdaterDlg::UpdateZoneIp(const Text&, const Text&) { return false; }
bool CUpdaterDlg::FetchZoneList() { return false; }
