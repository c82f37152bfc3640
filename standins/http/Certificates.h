#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <string>

#include "os/Owned.h"

// What the run-time certificate authorities share: keys, bare certificates and their extensions. Every failure
// throws std::runtime_error, saying which step failed.
namespace standins {

using Key = os::Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = os::Owned<X509, X509_free>;

void checkCertificateStep(bool ok, const char* what);

/// A fresh P-256 key.
Key newKey();

/// A version 3 certificate for `key` with the common name `name`, the next serial number and a validity from
/// `notBefore` to `notAfter` relative to now. Its issuer is still to be set, and it is not signed.
Certificate newCertificate(const std::string& name, EVP_PKEY* key, std::chrono::seconds notBefore,
                           std::chrono::seconds notAfter);

/// Adds the extension `nid` with a value in the configuration form, such as "critical,CA:TRUE".
void addExtension(X509* certificate, X509* issuer, int nid, const char* value);

}  // namespace standins
