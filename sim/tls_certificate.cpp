/*
 * Makes a new P-256 key and a certificate signed with that same key, writes both as PEM files and
 * returns their paths. The order of the steps matters: the subject is filled in before it is
 * copied to the issuer, the public key is set before its identifier is hashed, and the signature
 * comes last because it covers all that was set before. Checked failures go through Require, which
 * turns them into exceptions.
 */
#include "sim/tls_certificate.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace sim {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void Require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

void AddExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate stands as both issuer and subject, since it signs itself. The value "hash"
    // takes the public key from this subject.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr, "extension");
    const int added = X509_add_ext(cert, extension, -1);
    // X509_add_ext stores a copy, so the extension is freed here, before Require can throw.
    X509_EXTENSION_free(extension);
    Require(added == 1, "extension");
}

} // namespace

TlsFiles MakeSelfSignedCertificate(const std::string& folder, const std::string& name, const std::string& issuedFor)
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key");
    std::unique_ptr<X509, CertFree> cert(X509_new());
    Require(cert != nullptr, "certificate");

    // A random serial: two certificates of the same name must never pass for each other.
    unsigned char serial[8];
    Require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // With the top bit clear, the serial stays positive within eight bytes: a first byte of 0xFF
    // becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    Require(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())), "serial");
    BN_free(number);

    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    Require(X509_set_version(cert.get(), 2) == 1, "version");
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    Require(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    X509_NAME* subject = X509_get_subject_name(cert.get());
    const std::string commonName = issuedFor.empty() ? "127.0.0.1" : issuedFor;
    Require(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0)
                == 1,
            "name");
    Require(X509_set_issuer_name(cert.get(), subject) == 1, "issuer");
    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(cert.get(), NID_subject_key_identifier, "hash");
    // The joined string is a temporary, but it lives until the whole call has ended, so its
    // c_str() stays valid.
    AddExtension(cert.get(), NID_subject_alt_name,
                 issuedFor.empty() ? "IP:127.0.0.1,DNS:localhost" : ("DNS:" + issuedFor).c_str());
    // X509_sign returns the signature's size, hence the test for more than zero.
    Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    TlsFiles files{folder + "/" + name + ".pem", folder + "/" + name + "-key.pem"};
    {
        std::unique_ptr<std::FILE, FileClose> out(std::fopen(files.certificate.c_str(), "w"));
        Require(out && PEM_write_X509(out.get(), cert.get()) == 1, files.certificate.c_str());
    }
    {
        std::unique_ptr<std::FILE, FileClose> out(std::fopen(files.key.c_str(), "w"));
        Require(out && PEM_write_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
                files.key.c_str());
    }
    return files;
}

} // namespace sim
