#pragma once
// The main window: the settings form, the log box, the commands and the tray
// icon. It only draws, reads the form and shows what the updater reports;
// every operation runs on the updater's worker thread. The handlers keep the
// names the program has always had, as forwards to the updater:
//   window/commands.cpp       command table, keys, About box
//   window/config_form.cpp    LoadConfig, SaveConfig: the form and config.ini
//   window/numeric_fields.cpp TakeNumericFields, PutNumericFields
//   window/startup.cpp        OnInitDialog, OnTimer
//   window/tray.cpp           AddTrayIcon, RemoveTrayIcon, HideToTray, OnTrayNotify,
//                             changeEvent
//   window/network_watch.cpp  WatchNetwork: checks the network and the router start

#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/clock.h"
#include "core/http_session.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/updater.h"
#include "window/extra_settings_dlg.h"
#include "window/tray.h"
#include "window/updater_worker.h"

class NetworkNotifiers;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QMenu;
class QCloseEvent;
class QKeyEvent;
class QContextMenuEvent;

// The message of a config.ini that cannot be read: its first line as the
// program has always said it, then the full path and how the file is made;
// for a file that is there, why it could not be read and what to do instead.
QString ConfigMissingText(const QString& path, const QString& reason = QString());

class CUpdaterDlg : public QDialog {
    Q_OBJECT

public:
    // session: the HTTP session the updater works with; null for the
    // program's own (libcurl), opened with the default limits.
    explicit CUpdaterDlg(std::unique_ptr<HttpSession> session = nullptr, QWidget* parent = nullptr);
    ~CUpdaterDlg() override;

    // Operations, each queued for the worker in the order asked.
    void AddLogEntry(const Text& first, const Text& second, const Text& third, int level);
    void GetExternalIp();
    void Logon();
    void FetchZoneList();
    void SyncZones();
    void ReadAllZones();
    void PeriodicTick();

    // Settings: config.ini read into the form, the form saved into it.
    void LoadConfig();
    void SaveConfig();
    // config.ini read again because another program wrote it (--set), as
    // SIGHUP makes a headless copy do. The form shows the new settings; a
    // field the user changed and has not saved keeps the change, and the log
    // says so. done gets the read's problem, if any, on the worker's thread.
    void ReloadConfig(std::function<void(const std::optional<FileProblem>&)> done);
    bool TakeNumericFields();
    void PutNumericFields();

    // Start-up, timer and tray.
    void OnInitDialog();
    void OnTimer();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void HideToTray();
    void OnTrayNotify(int mouseMessage);
    void OnTrayCommand(TrayIcon::Command command);
    void OnTrayAvailabilityChanged();
    // From now on the network and the router start checks too, as the
    // settings in force ask: the program's own window; a dialog made for a
    // test listens to nothing. Called before OnInitDialog.
    void WatchNetwork();

    // Shown, raised and out of the tray: a double click on the icon, or a
    // second start of the program.
    void BringForward();
    void ShowBalloon(const Balloon& balloon);

    // Timer 1, the only timer: single-shot, armed by the updater.
    void SetTimer1(int milliseconds);
    void KillTimer1();
    QTimer& Timer1() { return m_timer1; }

    // The worker and, through it, the updater: for tests and tools.
    UpdaterWorker& Worker() { return *m_worker; }
    // Waits until every queued operation has run and its events are shown.
    void FinishPendingWork();
    // Aborts the operation in flight and stops the worker; the window stays.
    void StopWorker();

    // The log text (Windows-1251, CR LF line ends).
    Text LogText();
    // Shows in the box the entries that arrived since the window last got to it.
    void FlushLogBox();

    // How things stand, as the updater last reported it.
    const UpdaterStatus& Status() const { return m_status; }
    // What the window watches between checks, as its tip says it.
    WatchedSources Watching() const;

    // The settings the form was last filled from (hosts included).
    const Settings& FormSettings() const { return m_settings; }

    void SetClock(std::shared_ptr<Clock> clock);
    void SetTray(std::unique_ptr<TrayIcon> tray);
    TrayIcon* Tray() const { return m_tray.get(); }

signals:
    // Each finished log line (UTF-8, without its line end), for a terminal mirror.
    void logEntryAdded(const QString& line);
    // How things stand changed; Status() tells how.
    void statusChanged();
    // A change of the network or the router's word started a check.
    void networkChanged();

public:
    bool m_bInTray = false;
    bool m_bFirstTick = false;
    QCheckBox* m_chkHide = nullptr;     // control 1024
    QListWidget* m_lstZones = nullptr;  // control 1019, always sorted
    QLineEdit* m_edtPassword = nullptr; // control 1014, masked
    QLineEdit* m_edtUser = nullptr;     // control 1013
    QPlainTextEdit* m_edtLog = nullptr; // control 1007
    int m_nPeriodField = 0;             // exchange value of control 1020
    int m_nLogSizeField = 0;            // exchange value of control 1025
    int m_nNotifyField = 0;             // exchange value of control 1026
    QIcon m_hIcon;
    QLineEdit* m_edtPeriod = nullptr;  // control 1020, minutes
    QLineEdit* m_edtLogSize = nullptr; // control 1025, KB
    QLineEdit* m_edtNotify = nullptr;  // control 1026, seconds

    // --- user interface (window/commands.cpp, window/tray.cpp) ---
public:
    void OnOK();               // command 1: Enter in a field
    void OnCancel();           // command 2: "Выход", Esc
    void OnDeleteZone();       // command 1022: "Удалить"
    void SortZoneList();       // after names were added: the zone order again
    void OnSysCommand(int id); // window menu commands, the About entry among them
    void ShowAboutBox();
    // "Дополнительные настройки" (window/extra_settings.cpp).
    void ShowExtraSettings();
    void ApplyExtraSettings(const ExtraSettings& chosen);
    void ShowFirstStart(const QString& configPath);
    // The title says for a few seconds that config.ini took the settings.
    void ShowSavedInTitle();
    QMenu* CreateContextMenu(); // the About entry, for want of a window menu

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WireCommands();
    bool m_trayUnavailableLogged = false;
    bool m_minimizedForWantOfTray = false;
    bool m_trayLost = false; // the window left the tray only because the area went
    Clock::Monotonic::time_point m_minimizedForWantOfTrayAt{};
    static constexpr std::chrono::seconds kWindowManagerSettles{1};
    bool m_sortingZones = false;
    // --- end of user interface ---

private:
    class Events;
    friend class Events;
    // Runs call, which may open a message box, on the window's thread, in
    // order with the updater's events.
    static void PostToWindow(Events* events, std::function<void(CUpdaterDlg*)> call);
    // On the worker: the latest zone-list download's names, when the list
    // did not yet show it at download number shown.
    static std::optional<std::vector<Text>> DownloadedSince(const Events* events, std::uint64_t shown);

    void BuildControls(); // window/dialog_layout.cpp
    void FillForm(const Settings& settings);
    void TakeSettingsReadAgain(const Settings& loaded);
    void FillZoneList(const std::vector<Text>& names);
    void ShowFileProblem(const FileProblem& problem);
    // Zone names in the order the list shows them and config.ini keeps them.
    static std::vector<Text> InListOrder(QStringList names);
    // Runs a read of config.ini on the worker and shows its problem, if any;
    // a file missing at start is a first start.
    void ReadConfigOnWorker(std::function<std::optional<FileProblem>(Updater&)> read, bool atStart = false);
    // Saves what edit makes of the settings in force once what is queued
    // before has run, applies it, and shows how that went.
    void SaveOnWorker(std::function<Settings(const Updater&)> edit);
    void ShowLogEntry(const LogAppend& append, const std::optional<Balloon>& balloon);
    // Takes the lines a batch drop removed from the start of the box, and
    // from the start of what waits to go in once the box is empty; false,
    // with nothing changed, when the two did not begin with them.
    bool DropFromLogBox(const QString& gone, QString& pending);
    void ShowStatus(const UpdaterStatus& status);
    // The tray icon's tip: how things stand and what is watched.
    Text TrayTip() const;
    void TakeLogBoxEdit();

    Settings m_settings;
    // The number of the latest zone-list download the list shows.
    std::uint64_t m_downloadsShown = 0;
    UpdaterStatus m_status;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TrayIcon> m_tray;
    QTimer m_timer1;
    std::unique_ptr<Events> m_events;
    std::unique_ptr<UpdaterWorker> m_worker;
    std::unique_ptr<NetworkNotifiers> m_watch;
    // The log box mirrors the log: the latest entry it shows, and whether
    // the user's typing waits to be put back into the log.
    std::uint64_t m_shownSeq = 0;
    QString m_boxPending;
    // What batch drops took from the start of the box and what waits, since
    // the box was last brought up to date; the log's whole text at the last
    // of them, and where in m_boxPending the entries after it begin.
    QString m_boxDropped;
    Text m_boxWholeText;
    qsizetype m_boxPendingAfterWhole = 0;
    std::uint64_t m_pendingSeq = 0;
    bool m_fillingLogBox = false;
    QTimer m_logEditTimer;
    QTimer m_logFlushTimer;
    QTimer m_titleTimer;
};
