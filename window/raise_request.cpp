#include "window/raise_request.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Plain sockets: Qt's local sockets would load its network library into
// every window start for a message that comes once in a while.

namespace {

constexpr char kRequest[] = "raise\n";
constexpr std::size_t kRequestSize = sizeof kRequest - 1;
// Sent back once the window is in front: a copy that is stuck takes the
// request into its socket's queue but never answers.
constexpr char kAnswer[] = "shown\n";
constexpr std::size_t kAnswerSize = sizeof kAnswer - 1;

bool AddressOf(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// Reads the request of one caller, who has written it before connecting
// returned; a caller that sends nothing is not waited for.
void TakeRequest(int listener, const std::function<void()>& onRaise)
{
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return;
    pollfd ready{client, POLLIN, 0};
    char request[sizeof kRequest] = {};
    if (::poll(&ready, 1, 200) == 1 && ::read(client, request, kRequestSize) == static_cast<ssize_t>(kRequestSize)
        && std::memcmp(request, kRequest, kRequestSize) == 0) {
        onRaise();
        // A caller gone by now loses nothing; the socket is new and empty,
        // so the few bytes fit.
        [[maybe_unused]] const ssize_t sent = ::send(client, kAnswer, kAnswerSize, MSG_NOSIGNAL);
    }
    ::close(client);
}

} // namespace

QString RaiseSocketPath()
{
    // The runtime folder is the user's own; the folder's path is hashed so
    // that a deep working folder still fits a socket's short name.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(folder) || !QDir(folder).exists())
        folder = QDir::tempPath();
    const QByteArray hash
        = QCryptographicHash::hash(QDir::current().canonicalPath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("%1/corvinet-%2-%3.sock").arg(folder).arg(::getuid()).arg(QString::fromLatin1(hash.left(20)));
}

bool ListenForRaiseRequests(QObject* parent, std::function<void()> onRaise)
{
    sockaddr_un address;
    if (!AddressOf(RaiseSocketPath(), address))
        return false;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return false;
    // Only the copy holding the folder's lock gets here: a socket left over
    // from one that was killed is no one's.
    ::unlink(address.sun_path);
    // Made for this user alone before anyone can connect.
    const mode_t oldMask = ::umask(0077);
    const bool bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(oldMask);
    if (!bound || ::listen(listener, 4) != 0) {
        ::close(listener);
        return false;
    }
    auto* notifier = new QSocketNotifier(listener, QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [listener, onRaise] { TakeRequest(listener, onRaise); });
    const std::string path = address.sun_path;
    QObject::connect(notifier, &QObject::destroyed, [listener, path] {
        ::close(listener);
        ::unlink(path.c_str());
    });
    return true;
}

bool AskWindowToRaise(int timeoutMs)
{
    sockaddr_un address;
    if (!AddressOf(RaiseSocketPath(), address))
        return false;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char answer[sizeof kAnswer] = {};
    const bool shown = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::send(socket, kRequest, kRequestSize, MSG_NOSIGNAL) == static_cast<ssize_t>(kRequestSize)
        && ::recv(socket, answer, kAnswerSize, MSG_WAITALL) == static_cast<ssize_t>(kAnswerSize)
        && std::memcmp(answer, kAnswer, kAnswerSize) == 0;
    ::close(socket);
    return shown;
}
