#include "core/running_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/codepage.h"
#include "core/control_address.h"
#include "core/file_descriptor.h"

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

std::optional<ControlAddress> RecordedAddress(const std::string& folder)
{
    const CheckedFile file = OpenFolderLockFile(FolderLockFileUse::Read);
    if (!file.Ok())
        return std::nullopt;
    // One byte more than a record may have, so that a longer one is refused.
    char bytes[258];
    ssize_t n = -1;
    do
        n = ::pread(file.fd.Get(), bytes, sizeof bytes, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return std::nullopt;
    return ReadControlAddressRecord(std::string_view(bytes, static_cast<std::size_t>(n)), folder);
}

} // namespace

WorkFolderListener::WorkFolderListener(std::unique_ptr<ControlListener> listener) : m_listener(std::move(listener)) {}

std::unique_ptr<WorkFolderListener> WorkFolderListener::Listen()
{
    const ControlAddress address = CurrentControlAddress();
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
    std::string record = ControlAddressRecord(CurrentControlAddress());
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

Text NotListeningEntryAddress() { return Utf8ToAnsi(ShownAddress()); }

ControlReply AskCopyInWorkFolder(std::string_view request, std::chrono::milliseconds limit)
{
    std::optional<uid_t> owner;
    if (struct stat folder{}; ::stat(".", &folder) == 0 && folder.st_uid != ::geteuid())
        owner = folder.st_uid;
    const ControlAddress own = CurrentControlAddress();
    // A record left by a copy that has ended names a socket nobody listens
    // on; a copy that could not write its record listens where this
    // process's environment says.
    if (const std::optional<ControlAddress> recorded = RecordedAddress(CanonicalCurrentFolder());
        recorded && (recorded->name != own.name || recorded->abstract != own.abstract)) {
        ControlReply reply = AskControlSocket(*recorded, request, limit, owner);
        if (reply.status != ControlAsk::NoCopy)
            return reply;
    }
    return AskControlSocket(own, request, limit, owner);
}
