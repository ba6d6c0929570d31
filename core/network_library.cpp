#include "core/network_library.h"

#include <curl/curl.h>
#include <dlfcn.h>

namespace {

// libssh2's flag for "leave the crypto library alone" (LIBSSH2_INIT_NO_CRYPTO).
constexpr int kSshInitNoCrypto = 0x0001;

// libcurl starts libssh2 with it, and libssh2 in turn starts OpenSSL's whole
// crypto library, engines included: about 1.5 MiB of memory and a good part
// of a short run's CPU, for SSH transfers this program never makes (its
// sessions allow HTTP and HTTPS only). libssh2 sets itself up only on its
// first start, so starting it here first, without crypto, leaves libcurl's
// start a count. Looked up rather than linked: a libcurl built without
// libssh2 simply has none.
void StartSshWithoutCrypto()
{
    using SshInit = int (*)(int);
    if (void* symbol = ::dlsym(RTLD_DEFAULT, "libssh2_init"))
        reinterpret_cast<SshInit>(symbol)(kSshInitNoCrypto);
}

void StopSsh()
{
    using SshExit = void (*)();
    if (void* symbol = ::dlsym(RTLD_DEFAULT, "libssh2_exit"))
        reinterpret_cast<SshExit>(symbol)();
}

} // namespace

bool StartNetworkLibrary()
{
    StartSshWithoutCrypto();
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void StopNetworkLibrary()
{
    curl_global_cleanup();
    StopSsh();
}
