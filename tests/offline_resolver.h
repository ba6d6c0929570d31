#pragma once
// Included by exactly one source file of each test program.
//
// Every test stays on this machine. Host names are looked up here, in the
// test program itself, instead of by the system's resolver: numeric
// addresses and "localhost" resolve as usual, every other name (nowhere.invalid
// for an unresolvable host, the default check host of a test that forgot to
// set its own) is answered "no such host" at once. So no test sends a DNS
// query off the machine or waits for a resolver's time-out, and a test that
// would have wandered onto the internet fails instead.

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>

namespace offline_resolver {

inline bool Local(const char* node)
{
    unsigned char buffer[sizeof(in6_addr)];
    return node == nullptr || std::strcmp(node, "localhost") == 0 || inet_pton(AF_INET, node, buffer) == 1
        || inet_pton(AF_INET6, node, buffer) == 1;
}

} // namespace offline_resolver

// The program's HTTP library resolves through getaddrinfo; this definition in
// the test program comes before the C library's in the lookup order.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (offline_resolver::Local(node))
        return real(node, service, hints, res);
    if (res)
        *res = nullptr;
    return EAI_NONAME;
}
