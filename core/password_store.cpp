#include "core/password_store.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kPrefix = "cv1:";
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory however the function using it ends.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return ".";
}

bool ReadKey(Key& key)
{
    const int fd = ::open(PasswordKeyPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::size_t got = 0;
    bool ok = true;
    // One byte more than a key, so that a longer file shows as damaged.
    unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ok = ok && got == key.size();
    if (ok)
        std::copy(buffer, buffer + key.size(), key.begin());
    sodium_memzero(buffer, sizeof buffer);
    return ok;
}

// A new key is written whole under a temporary name and then linked into
// place, so that no reader ever sees half a key and two programs starting
// at once end up with the same one.
bool MakeKey()
{
    const std::string folder = PasswordKeyFolder();
    if (!MakePrivateFolders(folder))
        return false;
    std::string temporary = folder + "/key.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    KeyHolder fresh;
    randombytes_buf(fresh.key.data(), fresh.key.size());
    bool ok = ::fchmod(fd, 0600) == 0;
    const unsigned char* at = fresh.key.data();
    std::size_t left = fresh.key.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // A key that appeared meanwhile wins; ours is dropped.
    ok = ok && (::link(temporary.c_str(), PasswordKeyPath().c_str()) == 0 || errno == EEXIST);
    ::unlink(temporary.c_str());
    return ok;
}

} // namespace

bool MakePrivateFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat existing {};
        if (::stat(part.c_str(), &existing) != 0 && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string PasswordKeyFolder()
{
    // A relative XDG_CONFIG_HOME is to be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeFolder() + "/.config";
    return base + "/corvinet";
}

std::string PasswordKeyPath() { return PasswordKeyFolder() + "/password.key"; }

std::optional<std::string> ProtectPassword(std::string_view password)
{
    if (sodium_init() < 0)
        return std::nullopt;
    KeyHolder holder;
    if (!ReadKey(holder.key) && !(MakeKey() && ReadKey(holder.key)))
        return std::nullopt;

    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                          password.size(), nonce, holder.key.data());

    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), kBase64Variant);
    encoded.resize(encoded.find('\0'));
    return std::string(kPrefix) + encoded;
}

bool IsProtectedPassword(std::string_view stored) { return stored.starts_with(kPrefix); }

std::optional<std::string> UnprotectPassword(std::string_view stored)
{
    if (!IsProtectedPassword(stored))
        return std::string(stored);
    if (sodium_init() < 0)
        return std::nullopt;
    const std::string_view encoded = stored.substr(kPrefix.size());
    if (encoded.empty())
        return std::nullopt;

    std::vector<unsigned char> sealed(encoded.size());
    std::size_t sealedLength = 0;
    const char* end = nullptr;
    if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr, &sealedLength, &end,
                          kBase64Variant)
            != 0
        || end != encoded.data() + encoded.size()
        || sealedLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;

    KeyHolder holder;
    if (!ReadKey(holder.key))
        return std::nullopt;
    const unsigned char* nonce = sealed.data();
    std::string password(sealedLength - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, sealedLength - crypto_secretbox_NONCEBYTES,
                                   nonce, holder.key.data())
        != 0)
        return std::nullopt;
    return password;
}
