#pragma once
// "Дополнительные настройки": what the main dialog has no place for, the
// two sites, the watch of the network and the router, and the start at login.

#include <QDialog>

#include "core/text.h"

class QCheckBox;
class QLineEdit;

// The menu item that opens the dialog, in the window's menu and the tray's.
inline constexpr const char* kExtraSettingsItem = "Дополнительные настройки...";

struct ExtraSettings {
    Text checkHost;   // empty: no host of its own, the default serves
    Text serviceHost; // empty: none
    bool watch = true;
    Text router; // empty: the default route's gateway
    bool autostart = false;
};

class CExtraSettingsDlg : public QDialog {
    Q_OBJECT

public:
    CExtraSettingsDlg(const ExtraSettings& shown, QWidget* parent);

    // What the user chose, as typed.
    ExtraSettings Chosen() const;

    // Closes the dialog only when both hosts and the router are ones a
    // configuration read takes; otherwise says which one it refuses and
    // keeps the dialog open.
    void accept() override;

    QLineEdit* m_edtCheckHost = nullptr;
    QLineEdit* m_edtServiceHost = nullptr;
    QCheckBox* m_chkWatch = nullptr;
    QLineEdit* m_edtRouter = nullptr; // only while the watch is ticked
    QCheckBox* m_chkAutostart = nullptr;
};
