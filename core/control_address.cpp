#include "core/control_address.h"

#include <climits>
#include <cstdlib>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The user and the folder in a name short enough for a socket address
// whatever the folder's depth: 20 hex digits of the folder's SHA-256.
std::string SocketName(const std::string& folder)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(folder.data()), folder.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return "corvinet-" + std::to_string(::geteuid()) + "-" + std::string(hex, 20);
}

} // namespace

std::optional<ControlAddress> ControlAddressIn(const std::string& runtimeFolder, const std::string& folder)
{
    std::string path = runtimeFolder;
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    if (path.back() != '/')
        path += '/';
    path += SocketName(folder) + ".sock";
    // Room for the terminating NUL too, which not every reader does without.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return std::nullopt;
    return ControlAddress{path, false};
}

bool IsPrivateFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

ControlAddress ControlAddressFor(const std::string& folder, const std::string& runtimeFolder)
{
    if (IsPrivateFolder(runtimeFolder))
        if (std::optional<ControlAddress> inRuntime = ControlAddressIn(runtimeFolder, folder))
            return *inRuntime;
    return ControlAddress{SocketName(folder), true};
}

ControlAddress CurrentControlAddress()
{
    char current[PATH_MAX];
    std::string folder;
    if (::getcwd(current, sizeof current)) {
        char canonical[PATH_MAX];
        folder = ::realpath(current, canonical) ? canonical : current;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return ControlAddressFor(folder, runtime ? runtime : "");
}
