#pragma once
// The notification-area icon as the engine sees it: the engine decides what
// to say and when; an implementation decides how it looks on the desktop.

#include <functional>
#include <string>

class TrayIcon {
public:
    // Mouse messages the icon reports, with the values the owner expects.
    static constexpr int kLeftButtonDoubleClick = 0x0203;
    static constexpr int kLeftButtonUp = 0x0202;
    static constexpr int kRightButtonUp = 0x0205;
    static constexpr int kRightButtonDoubleClick = 0x0206;
    static constexpr int kMiddleButtonUp = 0x0208;

    virtual ~TrayIcon() = default;

    // From now on the notification area's going and coming is followed
    // (onAvailabilityChanged): called when the window first goes into the
    // tray, or is put away for want of one. Before that nothing depends on
    // the area, and a window that never goes there never asks the desktop.
    virtual void FollowArea() {}
    // False on a desktop without a notification area.
    virtual bool IsAvailable() const = 0;
    virtual void Add(const std::string& tipUtf8) = 0;
    virtual void Remove() = 0;
    virtual bool IsShown() const = 0;
    // failure: the balloon tells of a failure, and looks it where it can.
    virtual void ShowMessage(const std::string& titleUtf8, const std::string& textUtf8, int timeoutMs, bool failure)
        = 0;
    // A new tip for the icon, shown or not; an icon added later takes the
    // tip Add() gives it.
    virtual void SetTip(const std::string& tipUtf8) { (void)tipUtf8; }
    // The icon that says the latest check or synchronisation failed, or
    // the program's own.
    virtual void SetFailing(bool failing) { (void)failing; }

    // The entries of the icon's context menu.
    enum class Command { ExtraSettings, Restore, Sync, Exit };

    // Called with one of the mouse messages above whenever the user clicks.
    std::function<void(int mouseMessage)> onMouse;
    // Called when the user picks an entry of the icon's menu.
    std::function<void(Command command)> onCommand;
    // Called when the notification area went away or came back (a panel
    // restart); IsAvailable() already tells the new state.
    std::function<void()> onAvailabilityChanged;
};
