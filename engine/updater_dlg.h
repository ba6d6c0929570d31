#pragma once
// The updater: one dialog object that holds every piece of state and performs
// every operation. Its member operations live in the file of their subsystem:
//   engine/log.cpp            AddLogEntry, ShowBalloon
//   engine/fetch.cpp          OpenInternetSession, HttpGet
//   engine/address_check.cpp  GetExternalIp
//   engine/service_client.cpp Logon, ReadZoneIp, UpdateZoneIp, FetchZoneList
//   engine/sync.cpp           SyncZones, ReadAllZones, PeriodicTick
//   settings/config.cpp       LoadConfig, SaveConfig
//   settings/form.cpp         TakeNumericFields, PutNumericFields
//   ui/                       layout, start-up, commands, tray

#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <memory>

#include "engine/clock.h"
#include "engine/http_session.h"
#include "engine/sync_retry.h"
#include "engine/text.h"
#include "engine/tray.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QMenu; // ui/
class QCloseEvent;
class QKeyEvent;
class QContextMenuEvent;

class CUpdaterDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMaxZones = 20;
    static constexpr const char* kDefaultCheckHost = "checkip.dyndns.org";

    explicit CUpdaterDlg(QWidget* parent = nullptr);
    ~CUpdaterDlg() override;

    // Operation log.
    void AddLogEntry(const Text& first, const Text& second, const Text& third, int level);
    void ShowBalloon(const Text& text);

    // Page fetch.
    bool OpenInternetSession();
    Text HttpGet(const Text& address);

    // External address check.
    bool GetExternalIp();

    // Service web client.
    bool Logon(const Text& user, const Text& password);
    bool ReadZoneIp(const Text& zone);
    bool UpdateZoneIp(const Text& zone, const Text& address);
    bool FetchZoneList();

    // Synchronisation and periodic tick.
    bool SyncZones();
    void ReadAllZones();
    bool PeriodicTick();

    // --- synchronisation retries (engine/sync.cpp) ---
    SyncRetry m_syncRetry;         // when a failed synchronisation is tried again
    bool m_bSyncComplete = false;  // the last SyncZones brought every zone in line
    bool m_bSyncByTick = false;    // SyncZones is running inside PeriodicTick
    // --- end of synchronisation retries ---

    // Settings.
    bool LoadConfig();
    void SaveConfig();
    bool TakeNumericFields();
    void PutNumericFields();

    // Start-up, timer and tray.
    void OnInitDialog();
    void OnTimer();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void HideToTray();
    void OnTrayNotify(int mouseMessage);

    // Timer 1, the only timer: single-shot, re-armed by each tick.
    void SetTimer1(int milliseconds);
    void KillTimer1();

    // The log box's text as the engine keeps it (Windows-1251, CR LF line ends).
    Text LogText() const;
    void SetLogText(const Text& text);
    // Shows in the box the entries made since the window last got to draw.
    void FlushLogBox();

    // Seams for tests and platform integration.
    void SetClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }
    void SetTray(std::unique_ptr<TrayIcon> tray);
    TrayIcon* Tray() const { return m_tray.get(); }

signals:
    // Each finished log line (UTF-8, without its line end), for a terminal mirror.
    void logEntryAdded(const QString& line);

public:
    // --- state, in the order the updater has always kept it ---
    Text m_strCurrentIp;
    bool m_bInTray = false;
    Text m_strZoneIp;
    Text m_strUser;
    Text m_strPassword;
    Text m_strZones[kMaxZones];
    int m_nNotifySeconds = 0;
    int m_nCheckMinutes = 0;
    bool m_bFirstTick = false;
    int m_nZoneCount = 0;
    int m_nHideAtStart = 0;
    int m_nLogSizeKb = 0;
    Text m_strLastIp;
    std::unique_ptr<HttpSession> m_hInternet;
    QCheckBox* m_chkHide = nullptr;         // control 1024
    QListWidget* m_lstZones = nullptr;      // control 1019, always sorted
    QLineEdit* m_edtPassword = nullptr;     // control 1014, masked
    QLineEdit* m_edtUser = nullptr;         // control 1013
    QPlainTextEdit* m_edtLog = nullptr;     // control 1007
    int m_nPeriodField = 0;                 // exchange value of control 1020
    int m_nLogSizeField = 0;                // exchange value of control 1025
    int m_nNotifyField = 0;                 // exchange value of control 1026
    QIcon m_hIcon;

    // The numeric fields themselves.
    QLineEdit* m_edtPeriod = nullptr;       // control 1020, minutes
    QLineEdit* m_edtLogSize = nullptr;      // control 1025, KB
    QLineEdit* m_edtNotify = nullptr;       // control 1026, seconds

    // The two remote sites, settings of config.ini.
    Text m_strCheckHost = kDefaultCheckHost;
    Text m_strServiceHost;

    // Limits of the HTTP session opened by OpenInternetSession.
    HttpLimits m_httpLimits;

    QTimer m_timer1;

    // --- user interface (ui/commands.cpp, ui/tray.cpp) ---
public:
    void OnOK();                   // command 1: Enter in a field
    void OnCancel();               // command 2: "Выход", Esc
    void OnDeleteZone();           // command 1022: "Удалить"
    void OnSysCommand(int id);     // window menu commands, the About entry among them
    void ShowAboutBox();
    QMenu* CreateContextMenu();    // the About entry, for want of a window menu

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WireCommands();
    bool m_trayUnavailableLogged = false;
    // --- end of user interface ---

private:
    void BuildControls(); // ui/dialog_layout.cpp

    // The log box is refilled once the window gets to draw again, not after
    // every entry: a synchronisation makes dozens of entries while it blocks
    // the window, and refilling the box for each cost more than the requests.
    void ScheduleLogBoxFill();
    Text ReadLogBox() const;
    mutable Text m_logText;              // the log text; what the box shows once filled
    mutable bool m_logBoxEdited = false; // the user typed into the box since it was filled
    bool m_logBoxBehind = false;         // entries wait to be shown
    bool m_fillingLogBox = false;

    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TrayIcon> m_tray;
};
