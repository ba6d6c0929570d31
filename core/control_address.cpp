/*
 * Works out the name of a working folder's control socket, and writes and reads the one-line
 * record that tells others where it is. A listener prefers its service's runtime folder, then the
 * user's private runtime folder, then an abstract name; a caller starts from the last two. Except
 * for the service's fixed name, a name holds the user's number and a hash of the folder, so both
 * ends reach the same name from the same canonical path. Reading a record recomputes that hash to
 * check the record belongs to the folder.
 */
#include "core/control_address.h"

#include <climits>
#include <cstdlib>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::string_view kNamePrefix = "corvinet-";
constexpr std::string_view kFileSuffix = ".sock";
constexpr std::size_t kFolderDigits = 20;

// 20 hex digits of the folder's SHA-256: short enough for a socket address
// whatever the folder's depth.
std::string FolderDigits(const std::string& folder)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(folder.data()), folder.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex, kFolderDigits);
}

// The user and the folder in a name.
std::string SocketName(const std::string& folder)
{
    // For user 1000 this is "corvinet-1000-" and 20 digits, 34 characters in all.
    return std::string(kNamePrefix) + std::to_string(::geteuid()) + "-" + FolderDigits(folder);
}

// A socket name of folder's, made by a copy of any user.
bool IsSocketNameOf(std::string_view name, const std::string& folder)
{
    if (!name.starts_with(kNamePrefix))
        return false;
    name.remove_prefix(kNamePrefix.size());
    const std::size_t dash = name.find('-');
    // A 32-bit user number has at most 10 digits (4294967295), so a dash further on cannot end
    // one. The number is not compared with this process's user.
    if (dash == 0 || dash == std::string_view::npos || dash > 10)
        return false;
    for (const char c : name.substr(0, dash))
        if (c < '0' || c > '9')
            return false;
    return name.substr(dash + 1) == FolderDigits(folder);
}

} // namespace

std::optional<ControlAddress> ControlAddressIn(const std::string& runtimeFolder, const std::string& folder)
{
    std::string path = runtimeFolder;
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    if (path.back() != '/')
        path += '/';
    // With /run/user/1000 the path is 15 + 34 + 5 = 54 characters, well within sun_path's 108
    // bytes on Linux.
    path += SocketName(folder) + std::string(kFileSuffix);
    // Room for the terminating NUL too, which not every reader does without.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return std::nullopt;
    return ControlAddress{path, false, std::nullopt};
}

bool IsPrivateFolder(const std::string& path)
{
    // lstat does not follow a link, so a link to a private folder fails S_ISDIR. The mask 077
    // covers every group and other permission: mode 0700 passes, 0750 does not.
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

ControlAddress ControlAddressFor(const std::string& folder, const std::string& runtimeFolder)
{
    // A private folder whose path is too long still falls through to the abstract name.
    if (IsPrivateFolder(runtimeFolder))
        if (std::optional<ControlAddress> inRuntime = ControlAddressIn(runtimeFolder, folder))
            return *inRuntime;
    return ControlAddress{SocketName(folder), true, std::nullopt};
}

std::string CanonicalCurrentFolder()
{
    char current[PATH_MAX];
    if (!::getcwd(current, sizeof current))
        return {};
    char canonical[PATH_MAX];
    // If realpath fails, getcwd's own path is used; the result is empty only when getcwd failed.
    return ::realpath(current, canonical) ? canonical : current;
}

std::optional<ControlAddress> ServiceControlAddress(std::string_view runtimeDirectories)
{
    // Without a colon, find gives npos and substr takes the whole string. "/run/a:/run/b" leads to
    // "/run/a/control".
    const std::string_view first = runtimeDirectories.substr(0, runtimeDirectories.find(':'));
    if (!first.starts_with('/'))
        return std::nullopt;
    std::string path(first);
    if (path.back() != '/')
        path += '/';
    return ControlAddress{path + std::string(kServiceSocketName), false, std::nullopt};
}

ControlAddress CurrentControlAddress()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return ControlAddressFor(CanonicalCurrentFolder(), runtime ? runtime : "");
}

ControlAddress ListeningControlAddress()
{
    // An empty variable counts as unset, and one that does not start with an absolute path falls
    // back to the caller's address.
    if (const char* given = std::getenv("RUNTIME_DIRECTORY"); given && *given)
        if (std::optional<ControlAddress> inService = ServiceControlAddress(given))
            return *inService;
    return CurrentControlAddress();
}

std::string ControlAddressRecord(const ControlAddress& address)
{
    return (address.abstract ? "@" : "") + address.name + "\n";
}

std::optional<ControlAddress> ReadControlAddressRecord(std::string_view record, const std::string& folder,
                                                       uid_t folderOwner)
{
    if (record.size() > kControlRecordMaxBytes || !record.ends_with('\n'))
        return std::nullopt;
    record.remove_suffix(1);
    // This also rejects a second line feed and an embedded NUL, which would cut the path short in
    // a C string. Bytes from 0x80 up pass, so UTF-8 paths work.
    for (const char c : record)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    if (record.starts_with('@')) {
        record.remove_prefix(1);
        if (!IsSocketNameOf(record, folder))
            return std::nullopt;
        return ControlAddress{std::string(record), true, std::nullopt};
    }
    if (!record.starts_with('/'))
        return std::nullopt;
    const std::string_view name = record.substr(record.rfind('/') + 1);
    // The fixed name holds no folder digits to check, so the folder owner goes along as the
    // required owner of the socket file.
    if (name == kServiceSocketName)
        return ControlAddress{std::string(record), false, folderOwner};
    // The suffix is checked first, so the subtraction cannot wrap on a shorter name.
    if (!name.ends_with(kFileSuffix) || !IsSocketNameOf(name.substr(0, name.size() - kFileSuffix.size()), folder))
        return std::nullopt;
    return ControlAddress{std::string(record), false, std::nullopt};
}
