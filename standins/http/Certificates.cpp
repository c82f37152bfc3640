#include "standins/http/Certificates.h"

#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace standins {

void checkCertificateStep(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("cannot make the test certificates: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  checkCertificateStep(key != nullptr, "key");
  return key;
}

Certificate newCertificate(const std::string& name, EVP_PKEY* key, std::chrono::seconds notBefore,
                           std::chrono::seconds notAfter) {
  static std::atomic<long> serial = 1;
  Certificate certificate(X509_new());
  checkCertificateStep(certificate != nullptr, "certificate");
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(notBefore.count()));
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(notAfter.count()));
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1,
                             0);
  return certificate;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  const os::Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  checkCertificateStep(extension && X509_add_ext(certificate, extension.get(), -1), "extension");
}

}  // namespace standins
