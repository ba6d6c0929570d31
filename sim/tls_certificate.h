#pragma once
// A certificate for the simulated sites over TLS, made fresh for each run:
// nothing secret or long-lived lies in the tree.

#include <string>

namespace sim {

struct TlsFiles {
    std::string certificate; // PEM; the certificate is its own CA
    std::string key;         // PEM, unencrypted
};

// A new key and a self-signed certificate for 127.0.0.1 and localhost (or,
// given issuedFor, for that host name alone), valid for a day, written as
// <folder>/<name>.pem and <folder>/<name>-key.pem.
// Naming the certificate as the client's CA file makes it trusted.
// Throws std::runtime_error when OpenSSL or the files fail.
TlsFiles MakeSelfSignedCertificate(const std::string& folder, const std::string& name,
                                   const std::string& issuedFor = {});

} // namespace sim
