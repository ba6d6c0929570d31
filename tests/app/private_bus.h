#pragma once
// A session bus of the test's own, so that no desktop is asked, and the
// notification service as far as the program uses it.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <vector>

// The bus runs with a configuration written for it: the system's session
// configuration names service folders, and a notification daemon installed
// there would be activatable on the test's bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QDBusConnection Connect(const QString& name);
    // The daemon stops answering anyone, as one swapped out or stopped in a
    // debugger does, and goes on again.
    void Pause();
    void Resume();

    // Empty when no bus could be started (no dbus-daemon on the machine).
    QString address;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_connections;
};

class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appIcon;
        QString summary;
        QString body;
        int timeout = 0;
        QString desktopEntry;
    };
    std::vector<Call> calls;
    // Answers every call with an error, as a broken daemon would.
    bool refuse = false;
    // Runs before each call is answered, on the thread the service lives on.
    std::function<void()> beforeAnswer;
    // The calls answered so far, to be read from any thread.
    std::atomic<int> answered{0};

    // Registers the service on the bus under its well-known name.
    bool Register(QDBusConnection bus);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
};
