#pragma once

#include <string>

/// The store on the user's default file, with texts in and out. Failures are `false`; the store's codes are not
/// passed on. One thread at a time uses an instance.
class VeskWrapper {
public:
  VeskWrapper();
  ~VeskWrapper();
  VeskWrapper(const VeskWrapper&) = delete;
  VeskWrapper& operator=(const VeskWrapper&) = delete;

  bool VeskSetValueForKey(std::string& domain, std::string& subDomain, std::string& key, std::string& value);
  /// Leaves `value` alone on failure.
  bool VeskGetValueForKey(std::string& domain, std::string& subDomain, std::string& key, std::string& value);
  /// An empty key fails: the wrapper never deletes a whole subDomain.
  bool VeskDeleteRecordForFields(std::string& domain, std::string& subDomain, std::string& key);

private:
  void* m_ref = nullptr;
};
