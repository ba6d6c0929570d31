#include "core/running_copy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/codepage.h"
#include "core/control_address.h"
#include "core/file_descriptor.h"
#include "core/folder_lock_probe.h"

namespace {

// Writes record in place of what the lock file holds; false when it cannot.
bool WriteRecord(const std::string& record)
{
    // Checked first, so that a root-run copy truncates nothing but a lock file.
    const CheckedFile file = OpenFolderLockFile(FolderLockFileUse::Write);
    if (!file.Ok() || ::ftruncate(file.fd.Get(), 0) != 0)
        return false;
    return ::pwrite(file.fd.Get(), record.data(), record.size(), 0) == static_cast<ssize_t>(record.size());
}

std::optional<ControlAddress> RecordedAddress(const std::string& folder, uid_t folderOwner)
{
    const CheckedFile file = OpenFolderLockFile(FolderLockFileUse::Read);
    if (!file.Ok())
        return std::nullopt;
    // One byte more than a record may have, so that a longer one is refused.
    char bytes[kControlRecordMaxBytes + 1];
    ssize_t n = -1;
    do
        n = ::pread(file.fd.Get(), bytes, sizeof bytes, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return std::nullopt;
    return ReadControlAddressRecord(std::string_view(bytes, static_cast<std::size_t>(n)), folder, folderOwner);
}

} // namespace

WorkFolderListener::WorkFolderListener(std::unique_ptr<ControlListener> listener) : m_listener(std::move(listener)) {}

std::unique_ptr<WorkFolderListener> WorkFolderListener::Listen()
{
    const ControlAddress address = ListeningControlAddress();
    std::unique_ptr<ControlListener> listener = ControlListener::Listen(address);
    if (!listener)
        return nullptr;
    std::unique_ptr<WorkFolderListener> made(new WorkFolderListener(std::move(listener)));
    made->m_recorded = WriteRecord(ControlAddressRecord(address));
    return made;
}

WorkFolderListener::~WorkFolderListener()
{
    if (m_recorded)
        WriteRecord({});
}

namespace {

std::string ShownAddress()
{
    std::string record = ControlAddressRecord(ListeningControlAddress());
    if (!record.empty() && record.back() == '\n')
        record.pop_back();
    return record;
}

} // namespace

std::string NotListeningLine()
{
    return "corvinet: cannot listen on the control socket " + ShownAddress()
        + " (another program may hold it); --set, --status and a second start do not reach this copy";
}

Text NotListeningEntry() { return Ansi("Сокет команд занят,"); }

Text ControlAddressEntry() { return Utf8ToAnsi(ShownAddress()); }

std::string ListeningNowLine()
{
    return "corvinet: listening on the control socket " + ShownAddress()
        + " now; --set, --status and a second start reach this copy";
}

Text ListeningNowEntry() { return Ansi("Сокет команд открыт,"); }

namespace {

ControlReply AskWhereACopyMayListen(std::string_view request, std::chrono::milliseconds limit)
{
    struct stat here {};
    const uid_t folderOwner = ::stat(".", &here) == 0 ? here.st_uid : ::geteuid();
    std::optional<uid_t> owner;
    if (folderOwner != ::geteuid())
        owner = folderOwner;
    const std::string folder = CanonicalCurrentFolder();
    // A record left by a copy that has ended names a socket nobody listens
    // on; a copy that could not write its record listens where this
    // process's environment says, or, without a runtime folder of its own,
    // on the folder's abstract name (where another program may be found
    // holding it).
    std::vector<ControlAddress> addresses;
    if (std::optional<ControlAddress> recorded = RecordedAddress(folder, folderOwner))
        addresses.push_back(std::move(*recorded));
    addresses.push_back(CurrentControlAddress());
    addresses.push_back(ControlAddressFor(folder, ""));
    ControlReply reply;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const ControlAddress& address = addresses[i];
        const bool askedBefore
            = std::any_of(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(i),
                          [&address](const ControlAddress& before) {
                              return before.name == address.name && before.abstract == address.abstract;
                          });
        if (askedBefore)
            continue;
        reply = AskControlSocket(address, request, limit, owner);
        if (reply.status != ControlAsk::NoCopy)
            return reply;
    }
    return reply;
}

} // namespace

ControlReply AskCopyInWorkFolder(std::string_view request, std::chrono::milliseconds limit)
{
    ControlReply reply = AskWhereACopyMayListen(request, limit);
    if (reply.status == ControlAsk::Answered || reply.status == ControlAsk::NoAnswer)
        return reply;
    if (const std::optional<pid_t> holder = FolderLockHolder()) {
        reply.status = ControlAsk::Unreachable;
        reply.copy = *holder;
    } else {
        reply.status = reply.stranger ? ControlAsk::Stranger : ControlAsk::NoCopy;
    }
    return reply;
}
