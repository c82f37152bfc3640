#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace standins {

/// A certificate authority made at run time, whose PEM files lie in a folder of the test's own. The library trusts
/// it through the `caFile` setting.
class CertificateAuthority {
public:
  /// A server's certificate and private key, as PEM files.
  struct Issued {
    std::string certificateFile;
    std::string keyFile;
  };

  /// Writes "ca.pem" (and the key, which stays private) into `folder`, which must exist.
  explicit CertificateAuthority(std::string folder);
  ~CertificateAuthority();
  CertificateAuthority(const CertificateAuthority&) = delete;
  CertificateAuthority& operator=(const CertificateAuthority&) = delete;

  const std::string& caFile() const { return m_caFile; }

  /// A certificate for 127.0.0.1 and localhost, valid from `notBefore` to `notAfter` relative to now: an expired one
  /// has both in the past.
  Issued issue(const std::string& name, std::chrono::seconds notBefore = -std::chrono::hours(1),
               std::chrono::seconds notAfter = std::chrono::hours(24)) const;

private:
  struct Keys;
  std::string m_folder;
  std::string m_caFile;
  std::unique_ptr<Keys> m_keys;
};

}  // namespace standins
