#include "standins/http/CertificateAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "os/Owned.h"

namespace standins {
namespace {

using Key = os::Owned<EVP_PKEY, EVP_PKEY_free>;
using Certificate = os::Owned<X509, X509_free>;
using File = os::Owned<FILE, std::fclose>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("cannot make the test certificates: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  const os::Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  check(extension && X509_add_ext(certificate, extension.get(), -1), "extension");
}

Certificate newCertificate(const std::string& name, EVP_PKEY* key, std::chrono::seconds notBefore,
                           std::chrono::seconds notAfter) {
  static std::atomic<long> serial = 1;
  Certificate certificate(X509_new());
  check(certificate != nullptr, "certificate");
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(notBefore.count()));
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(notAfter.count()));
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1,
                             0);
  return certificate;
}

void writePem(const std::string& path, X509* certificate) {
  const File file(std::fopen(path.c_str(), "w"));
  check(file && PEM_write_X509(file.get(), certificate), "certificate file");
}

void writePem(const std::string& path, EVP_PKEY* key) {
  const File file(std::fopen(path.c_str(), "w"));
  check(file && PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "key file");
}

}  // namespace

struct CertificateAuthority::Keys {
  Key key;
  Certificate certificate;
};

CertificateAuthority::CertificateAuthority(std::string folder)
    : m_folder(std::move(folder)), m_caFile(m_folder + "/ca.pem"), m_keys(std::make_unique<Keys>()) {
  m_keys->key = newKey();
  m_keys->certificate =
      newCertificate("Hearthcore Test CA", m_keys->key.get(), -std::chrono::hours(24), std::chrono::hours(24 * 30));
  X509* ca = m_keys->certificate.get();
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  check(X509_sign(ca, m_keys->key.get(), EVP_sha256()) > 0, "signature");
  writePem(m_caFile, ca);
}

CertificateAuthority::~CertificateAuthority() = default;

CertificateAuthority::Issued CertificateAuthority::issue(const std::string& name, std::chrono::seconds notBefore,
                                                         std::chrono::seconds notAfter) const {
  const Key key = newKey();
  const Certificate certificate = newCertificate(name, key.get(), notBefore, notAfter);
  X509* ca = m_keys->certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca));
  addExtension(certificate.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate.get(), ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  addExtension(certificate.get(), ca, NID_ext_key_usage, "serverAuth");
  addExtension(certificate.get(), ca, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(certificate.get(), m_keys->key.get(), EVP_sha256()) > 0, "signature");
  Issued issued{m_folder + '/' + name + ".pem", m_folder + '/' + name + "-key.pem"};
  writePem(issued.certificateFile, certificate.get());
  writePem(issued.keyFile, key.get());
  return issued;
}

}  // namespace standins
