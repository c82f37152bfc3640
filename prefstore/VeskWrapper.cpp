#include "prefstore/VeskWrapper.h"

#include <vector>

#include "include/vesk.h"
#include "platform/logging/Log.h"

namespace {

constexpr Log kLog{"MessageHandler"};

}  // namespace

VeskWrapper::VeskWrapper() : m_ref(vesk_createLibRef(nullptr)) {
  if (!m_ref) kLog.warn("Failed in VESK create lib ref");
}

VeskWrapper::~VeskWrapper() {
  if (m_ref) vesk_freeLibRef(&m_ref);
  m_ref = nullptr;
}

bool VeskWrapper::VeskSetValueForKey(std::string& domain, std::string& subDomain, std::string& key,
                                     std::string& value) {
  if (!m_ref) {
    kLog.warn("The VESK lib ref is not initialized in VeskSetValueForKey");
    return false;
  }
  if (domain.empty() || subDomain.empty() || key.empty()) {
    kLog.warn("Invalid arguments in VeskSetValueForKey");
    return false;
  }
  if (vesk_setValueForKey(m_ref, domain.c_str(), subDomain.c_str(), key.c_str(), value.c_str()) != 0) {
    kLog.warn("Failed in setting value for key in VeskSetValueForKey");
    return false;
  }
  return true;
}

bool VeskWrapper::VeskGetValueForKey(std::string& domain, std::string& subDomain, std::string& key,
                                     std::string& value) {
  if (!m_ref) return false;
  if (domain.empty() || subDomain.empty() || key.empty()) {
    kLog.warn("Invalid arguments in VeskGetValueForKey");
    return false;
  }
  int size = 0;
  std::vector<char> buffer;
  int result = vesk_getValueForKey(m_ref, domain.c_str(), subDomain.c_str(), key.c_str(), nullptr, &size, true);
  if (result == 0) {
    buffer.resize(static_cast<std::size_t>(size));
    char* data = buffer.data();
    result = vesk_getValueForKey(m_ref, domain.c_str(), subDomain.c_str(), key.c_str(), &data, &size, true);
  }
  if (result != 0) {
    kLog.warn("Failed in getting value for key in VeskGetValueForKey - %s", key.c_str());
    return false;
  }
  value = buffer.data();
  return true;
}

bool VeskWrapper::VeskDeleteRecordForFields(std::string& domain, std::string& subDomain, std::string& key) {
  if (!m_ref) {
    kLog.warn("The VESK lib ref is not initialized in VeskDeleteRecordForFields");
    return false;
  }
  if (domain.empty() || subDomain.empty()) {
    kLog.warn("Invalid arguments in VeskDeleteRecordForFields");
    return false;
  }
  if (vesk_deleteRecordForFields(m_ref, domain.c_str(), subDomain.c_str(), key.c_str()) != 0) {
    kLog.warn("Failed to delete records in VeskDeleteRecordForFields");
    return false;
  }
  return true;
}
