#pragma once
// A notification area that remembers what it was asked to do.

#include <string>
#include <vector>

#include "window/tray.h"

class FakeTray final : public TrayIcon {
public:
    struct Balloon {
        std::string title;
        std::string text;
        int timeoutMs = 0;
        bool failure = false;
    };

    explicit FakeTray(bool available = true) : m_available(available) {}

    bool IsAvailable() const override { return m_available; }
    void Add(const std::string& tipUtf8) override
    {
        shown = true;
        tip = tipUtf8;
        ++adds;
    }
    void Remove() override
    {
        shown = false;
        ++removes;
    }
    bool IsShown() const override { return shown; }
    void ShowMessage(const std::string& title, const std::string& text, int timeoutMs, bool failure) override
    {
        balloons.push_back({title, text, timeoutMs, failure});
    }
    void SetTip(const std::string& tipUtf8) override { tip = tipUtf8; }
    void SetFailing(bool isFailing) override { failing = isFailing; }

    // The panel that holds the notification area ends or starts; the icon
    // is on the new one only once added again.
    void SetAvailable(bool available)
    {
        m_available = available;
        shown = false;
        if (onAvailabilityChanged)
            onAvailabilityChanged();
    }

    void Click(int mouseMessage)
    {
        if (onMouse)
            onMouse(mouseMessage);
    }

    bool shown = false;
    std::string tip;
    bool failing = false;
    int adds = 0;
    int removes = 0;
    std::vector<Balloon> balloons;

private:
    bool m_available;
};
