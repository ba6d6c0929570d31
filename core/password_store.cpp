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

#include "core/checked_open.h"
#include "core/folder_owner.h"
#include "core/link_rule.h"

namespace {

constexpr std::string_view kPrefix = "cv1:";
constexpr const char* kKeyFile = "password.key";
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

// What reading the key found: read, or why not. A key that is there but
// cannot serve (damaged, refused) is never replaced by a new one.
struct KeyRead {
    bool read = false;
    CheckedOpenStatus status = CheckedOpenStatus::Missing; // Ok with a key of the wrong size
    int error = 0;
};

// Reached under the link rule as a new key is written: a key planted behind
// another user's link would seal the password for that user. The key's
// folder may be another user's (root sealing a service's password): the key
// is opened as any file there is (core/checked_open.h).
KeyRead ReadKey(Key& key)
{
    const PathLookup folder = OpenFolder(PasswordKeyFolder());
    if (!folder.Reached())
        return {};
    const CheckedFile file = OpenChecked(folder.folder.Get(), kKeyFile, {.access = O_RDONLY});
    if (!file.Ok())
        return {false, file.status, file.error};
    std::size_t got = 0;
    bool ok = true;
    // One byte more than a key, so that a longer file shows as damaged.
    unsigned char buffer[crypto_secretbox_KEYBYTES + 1];
    while (got < sizeof buffer) {
        const ssize_t n = ::read(file.fd.Get(), buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ok = ok && got == key.size();
    if (ok)
        std::copy(buffer, buffer + key.size(), key.begin());
    sodium_memzero(buffer, sizeof buffer);
    return {ok, CheckedOpenStatus::Ok, 0};
}

// A new key is written whole under a temporary name and then linked into
// place, so that no reader ever sees half a key and two programs starting
// at once end up with the same one. Every folder on the way is reached under
// the link rule.
struct KeyMaking {
    bool made = false;
    std::string refusedLink;
};
KeyMaking MakeKey()
{
    const PathLookup folder = MakePrivateFolders(PasswordKeyFolder());
    if (!folder.Reached())
        return {false, folder.refusedLink};
    const int at = folder.folder.Get();
    std::string temporary;
    CheckedFile made;
    made.status = CheckedOpenStatus::Taken;
    // mkostemp's way, inside the folder just reached.
    for (int attempt = 0; made.status == CheckedOpenStatus::Taken && attempt < 100; ++attempt) {
        std::array<unsigned char, 6> random{};
        randombytes_buf(random.data(), random.size());
        temporary = "key.";
        for (const unsigned char byte : random)
            temporary += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"[byte % 64];
        made = OpenChecked(at, temporary, {.access = O_WRONLY, .create = true, .mode = 0600});
    }
    if (!made.Ok())
        return {};
    const int fd = made.fd.Release();
    KeyHolder fresh;
    randombytes_buf(fresh.key.data(), fresh.key.size());
    // Root sealing a service's password makes the key that service must read.
    GiveToFolderOwner(fd, at);
    bool ok = ::fchmod(fd, 0600) == 0;
    const unsigned char* data = fresh.key.data();
    std::size_t left = fresh.key.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // A key that appeared meanwhile wins; ours is dropped.
    ok = ok && (::linkat(at, temporary.c_str(), at, kKeyFile, 0) == 0 || errno == EEXIST);
    ::unlinkat(at, temporary.c_str(), 0);
    return {ok, {}};
}

} // namespace

std::string PasswordKeyFolder()
{
    // A relative XDG_CONFIG_HOME is to be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeFolder() + "/.config";
    return base + "/corvinet";
}

std::string PasswordKeyPath() { return PasswordKeyFolder() + "/" + kKeyFile; }

std::optional<std::string> ProtectPassword(std::string_view password) { return SealPassword(password).stored; }

SealedPassword SealPassword(std::string_view password)
{
    SealedPassword result;
    if (sodium_init() < 0)
        return result;
    KeyHolder holder;
    KeyRead read = ReadKey(holder.key);
    if (read.status == CheckedOpenStatus::Missing) {
        const KeyMaking making = MakeKey();
        result.refusedLink = making.refusedLink;
        if (making.made)
            read = ReadKey(holder.key);
    }
    if (!read.read) {
        result.keyStatus = read.status;
        result.keyError = read.error;
        return result;
    }

    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                          password.size(), nonce, holder.key.data());

    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), kBase64Variant);
    encoded.resize(encoded.find('\0'));
    result.stored = std::string(kPrefix) + encoded;
    return result;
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
    if (!ReadKey(holder.key).read)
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
