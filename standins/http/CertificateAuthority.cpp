#include "standins/http/CertificateAuthority.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "os/Owned.h"
#include "standins/http/Certificates.h"

namespace standins {
namespace {

using File = os::Owned<FILE, std::fclose>;

void writePem(const std::string& path, X509* certificate) {
  const File file(std::fopen(path.c_str(), "w"));
  checkCertificateStep(file && PEM_write_X509(file.get(), certificate), "certificate file");
}

void writePem(const std::string& path, EVP_PKEY* key) {
  const File file(std::fopen(path.c_str(), "w"));
  checkCertificateStep(file && PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
                       "key file");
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
  checkCertificateStep(X509_sign(ca, m_keys->key.get(), EVP_sha256()) > 0, "signature");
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
  checkCertificateStep(X509_sign(certificate.get(), m_keys->key.get(), EVP_sha256()) > 0, "signature");
  Issued issued{m_folder + '/' + name + ".pem", m_folder + '/' + name + "-key.pem"};
  writePem(issued.certificateFile, certificate.get());
  writePem(issued.keyFile, key.get());
  return issued;
}

}  // namespace standins
