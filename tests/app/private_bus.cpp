#include "tests/app/private_bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <csignal>

namespace {

// Everyone may own and call anything; no service folders, so nothing is
// ever started on demand.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid())
        return;
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return;
    // Escaped because the path goes into XML, where a character such as & would break the
    // configuration.
    config.write(QString::fromLatin1(kBusConfig).arg(m_dir.path().toHtmlEscaped()).toUtf8());
    config.close();

    // Without forking, the daemon stays the child process itself, so its process id is the right
    // target for the signals below.
    m_process.start(daemon, {"--config-file=" + configPath, "--nofork", "--nopidfile", "--print-address=1"});
    if (!m_process.waitForStarted(5000))
        return;
    QElapsedTimer waited;
    waited.start();
    while (!m_process.canReadLine() && waited.elapsed() < 5000)
        m_process.waitForReadyRead(100);
    address = QString::fromUtf8(m_process.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_process.state() != QProcess::NotRunning) {
        // SIGKILL also ends a daemon that is paused, whereas SIGTERM would stay pending until it
        // is resumed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::Connect(const QString& name)
{
    m_connections << name;
    return QDBusConnection::connectToBus(address, name);
}

void PrivateBus::Pause() { ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP); }

void PrivateBus::Resume() { ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT); }

bool FakeNotifications::Register(QDBusConnection bus)
{
    // The object comes before the name, so whoever sees the name finds the object in place.
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotifications::Notify(const QString&, uint, const QString& appIcon, const QString& summary,
                               const QString& body, const QStringList&, const QVariantMap& hints, int timeout)
{
    if (beforeAnswer)
        beforeAnswer();
    ++answered;
    if (refuse) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        return 0;
    }
    calls.push_back({appIcon, summary, body, timeout, hints.value(QStringLiteral("desktop-entry")).toString()});
    // Ids count up from 1, so 0 is never given out for a recorded call.
    return static_cast<uint>(calls.size());
}
