// The store's C interface.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "include/vesk.h"
#include "include/vesk_native.h"
#include "prefstore/CryptEngine.h"
#include "prefstore/MachineIdentity.h"
#include "prefstore/StoreLog.h"
#include "prefstore/VeskLibStruct.h"

bool _runningInUserContext = false;

std::string VeskLibStruct::Key1;
std::string VeskLibStruct::Key2;
std::string VeskLibStruct::KeyDefault;
bool VeskLibStruct::Key2IsEphemeral = false;
Tamsel_NativeLock::NativeLock VeskLibStruct::m_keysLock;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;
constexpr int kBadArgument = -3;
constexpr int kBufferTooSmall = -4;
constexpr int kNoRecord = -8;
constexpr int kDeleteFailed = -9;
constexpr int kUndecryptable = -10;

struct Keys {
  std::string key1;
  std::string key2;
  std::string keyDefault;
  bool key2IsEphemeral = false;
};

/// A copy of the keys, so that one being built by another thread is never read half-written.
Keys currentKeys() {
  const std::lock_guard lock(VeskLibStruct::m_keysLock);
  return {VeskLibStruct::Key1, VeskLibStruct::Key2, VeskLibStruct::KeyDefault, VeskLibStruct::Key2IsEphemeral};
}

/// No exception leaves through the C interface.
template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

bool empty(const char* text) {
  return *text == '\0';
}

/// The common road of every record operation: one recovery step after the first attempt, whatever it answered,
/// and one more attempt when the recovery allows it. `restart` drops what the failed attempt left behind.
template <typename Operation>
int withRecovery(VeskLibStruct* ref, Operation operation, const char* firstFailure, const char* retryFailure,
                 int failure, KiptoStatus& status, const std::function<void()>& restart = nullptr) {
  status = operation();
  if (!_vesk_handle_KiptoReturnedStatus(ref, status)) return status == kKiptoSuccess ? kOk : failure;
  storeLog().logInfo(kVeskModule, "%s", firstFailure);
  if (restart) restart();
  status = operation();
  if (status == kKiptoSuccess) return kOk;
  storeLog().logInfo(kVeskModule, retryFailure, status);
  return failure;
}

/// Whether the reference can work, after taking over a file that a repair left behind.
bool ready(VeskLibStruct* ref, const char* notInitialized) {
  if (ref->kipto_isInitialized() || ref->kipto_consumeRecreatedDB() == kKiptoSuccess) return true;
  storeLog().logWarn(kVeskModule, "%s", notInitialized);
  return false;
}

/// Opens a stored value with each key that may have written it. -10 deletes the record.
int decryptStored(VeskLibStruct* ref, const char* domain, const char* subDomain, const char* key, std::string& value) {
  const Keys keys = currentKeys();
  struct Attempt {
    const std::string* key;
    const char* cannotStart;  // null: nothing logged
    const char* opened;
    tamsel::Log_Level failureLevel;
    const char* failed;
  };
  const Attempt attempts[] = {{&keys.key1, "Failed to initialize crypt Engine in vesk_getValueForKey for key1",
                               "decrypted using a1 in vesk_getValueForKey", tamsel::WARN,
                               "Failed to decrypt in vesk_getValueForKey using Key1"},
                              {&keys.key2, "Failed to initialize crypt Engine in vesk_getValueForKey for key2",
                               "decrypted using a2 in vesk_getValueForKey", tamsel::ERROR,
                               "Failed to decrypt in vesk_getValueForKey using Key2"},
                              {&keys.keyDefault, nullptr, nullptr, tamsel::INFO, nullptr}};
  if (keys.key1.empty()) storeLog().logWarn(kVeskModule, "key1 is empty");
  CryptEngine engine(CE_ENCRYPTION_DEFAULT, "");
  for (const Attempt& attempt : attempts) {
    if (attempt.key->empty()) continue;
    // A key of this process alone wrote nothing (such values go under the default key), and a wrong key passes the
    // padding check about once in 256 tries: trying it could only hand back garbage.
    if (attempt.key == &keys.key2 && keys.key2IsEphemeral) continue;
    if (!engine.initialize(CE_ENCRYPTION_DEFAULT, *attempt.key)) {
      if (attempt.cannotStart) storeLog().logError(kVeskModule, "%s", attempt.cannotStart);
      return kFailed;
    }
    std::string plain;
    if (engine.decrypt(value, plain) == 0) {
      if (attempt.opened) storeLog().logTrace(kVeskModule, "%s", attempt.opened);
      value = std::move(plain);
      return kOk;
    }
    if (attempt.failureLevel == tamsel::WARN) storeLog().logWarn(kVeskModule, "%s", attempt.failed);
    if (attempt.failureLevel == tamsel::ERROR) storeLog().logError(kVeskModule, "%s", attempt.failed);
  }
  if (keys.key2.empty()) {
    storeLog().logError(kVeskModule, "key2 is empty");
    return kFailed;
  }
  // The keys are this user's own, so a record in a store of another user's was written under theirs: it stays.
  struct stat file {};
  if (::stat(ref->location.c_str(), &file) == 0 && file.st_uid != ::geteuid()) return kUndecryptable;
  storeLog().logInfo(kVeskModule, "Deleting record with fields domain:%s subDomain:%s key:%s", domain, subDomain, key);
  ref->kipto_deleteRecordWithFields(domain, subDomain, key);
  return kUndecryptable;
}

/// Frees what a record list holds so far.
void dropList(VeskData** list) {
  VeskData** owned = list;
  if (owned && *owned) {
    _vesk_freeRecordData(&owned);
  } else {
    std::free(list);
  }
}

}  // namespace

VeskLibStruct::~VeskLibStruct() {
  if (records) _vesk_freeRecordData(&records);
}

KiptoStatus veskDb::kipto_tryEncrypting(const char*& value, std::string& cipherText) {
  const Keys keys = currentKeys();
  const std::string* key = &keys.key1;
  if (key->empty()) {
    // A key from a random signature would not outlive this process, so the values go under the default key,
    // which every reader tries.
    if (!keys.key2.empty() && !keys.key2IsEphemeral) {
      storeLog().logWarn(kVeskModule, "PrimaryKey is empty, trying Fallback Key");
      key = &keys.key2;
    } else {
      storeLog().logError(kVeskModule, "key generated from MSIG cannot be null ");
      key = &keys.keyDefault;
    }
  }
  CryptEngine engine(CE_ENCRYPTION_DEFAULT, "");
  if (!engine.initialize(CE_ENCRYPTION_DEFAULT, *key)) {
    storeLog().logError(kVeskModule, "Failed to initialize crypt Engine in kipto_tryEncrypting");
    return kKiptoErrGeneric;
  }
  if (engine.encrypt(value, cipherText) != 0) {
    storeLog().logError(kVeskModule, "failed to encrypt in kipto_tryEncrypting");
    return kKiptoErrGeneric;
  }
  return kKiptoSuccess;
}

void generateKeys(VeskLibStruct*) {
  const std::lock_guard lock(VeskLibStruct::m_keysLock);
  CryptEngine::GenerateHDSerialList();
  CryptEngine engine(CE_ENCRYPTION_DEFAULT, "");
  if (VeskLibStruct::Key1.empty()) {
    if (engine.generateKey1(VeskLibStruct::Key1, false)) {
      storeLog().logTrace(kCryptModule, "key1 found");
    } else {
      storeLog().logWarn(kCryptModule, "Failed in key1 generation");
    }
  }
  if (VeskLibStruct::Key2.empty()) {
    VeskLibStruct::Key2IsEphemeral = !machineSerial() && !machineMacAddress();
    if (engine.generateKey2(VeskLibStruct::Key2, false)) {
      storeLog().logTrace(kCryptModule, "key2 found");
    } else {
      storeLog().logError(kCryptModule, "Failed in key2 generation");
    }
  }
  if (VeskLibStruct::KeyDefault.empty() && !engine.generateKey(VeskLibStruct::KeyDefault)) {
    storeLog().logError(kCryptModule, "Failed in default key generation");
  }
}

bool _vesk_handle_KiptoReturnedStatus(void* ref, KiptoStatus status) {
  auto* store = static_cast<VeskLibStruct*>(ref);
  storeLog().logInfo(kVeskModule, "_vesk_handle_KiptoReturnedStatus called with kiptoStatus as:%d", status);
  switch (status) {
    case kKiptoErrNotInitialized:
      if (store->kipto_consumeRecreatedDB() == kKiptoSuccess) return true;
      storeLog().logInfo(kVeskModule, "kipto_consumeRecreatedDB returned failure in _vesk_handle_KiptoReturnedStatus");
      return false;
    case kKiptoErrAuth:
      storeLog().logInfo(kVeskModule, "Operation is not authorized. Updating error code to kKiptoErrAuth.");
      return true;
    case kKiptoErrCorrupt:
      if (store->kipto_tryDBDeleteRecreate() == kKiptoSuccess) return true;
      storeLog().logInfo(kVeskModule, "kipto_tryDBDeleteRecreate returned failure in _vesk_handle_KiptoReturnedStatus");
      return false;
    default: return false;
  }
}

bool _vesk_getPrefsFilePathForType(std::string& out, vesk_path_type type) {
  std::string folder;
  if (type != vesk_path_user) {
    if (!utilGetBrelmPath(folder)) {
      storeLog().logError(kVeskModule, "failed to get common Folder path ...");
      return false;
    }
    out = folder + "/Tamsel/vesk.db";
    return true;
  }
  if (!utilGetUserAppDataFolder(folder)) {
    storeLog().logError(kVeskModule, "failed to get user specific Folder path ...");
    return false;
  }
  out = folder + "/Norvu/Tamsel" + "/vesk.db";
  return true;
}

int _vesk_getPrefsFilePathWithFallbacks(const char* path, std::string& out) {
  if (path) {
    out = path;
    return 0;
  }
  if (_vesk_getPrefsFilePathForType(out, vesk_path_user)) return 0;
  storeLog().logError(kVeskModule, "failed in getting default prefsFilePath ");
  return -1;
}

int _vesk_updateLocation(std::string newPath, std::string& location) {
  location = std::move(newPath);
  return 0;
}

bool _vesk_copyDataBuffer(char** dst, std::string& src) {
  if (src.empty()) {
    storeLog().logWarn(kVeskModule, "Source Buffer is empty in _vesk_copyDataBuffer");
    return false;
  }
  if (*dst) {
    storeLog().logWarn(kVeskModule, "Destination buffer already has some data in _vesk_copyDataBuffer");
    return false;
  }
  *dst = static_cast<char*>(std::calloc(src.size() + 1, 1));
  if (!*dst) {
    storeLog().logFatal(kVeskModule, "Failed in allocating memory to destination buffer in _vesk_copyDataBuffer");
    return false;
  }
  if (!utilStrCpy(*dst, static_cast<int>(src.size() + 1), src.c_str(), static_cast<int>(src.size()))) {
    storeLog().logFatal(kVeskModule, "Failed in copying sourceBuffer to destinationBuffer");
    return false;
  }
  return true;
}

bool _vesk_freeRecordData(VeskData*** list) {
  if (!list || !*list || !**list) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to _vesk_freeRecordData");
    return false;
  }
  for (VeskData** record = *list; *record; ++record) {
    for (char** field : {&(*record)->domain, &(*record)->subDomain, &(*record)->key, &(*record)->value}) {
      std::free(*field);
      *field = nullptr;
    }
    std::free(*record);
  }
  std::free(*list);
  return true;
}

extern "C" {

void* vesk_createLibRef(const char* dbPath) {
  return guarded<void*>(nullptr, [&]() -> void* {
    storeLog().setLogLevel(Logger::kInfo, kVeskModule, nullptr);
    auto ref = std::make_unique<VeskLibStruct>();
    if (dbPath) ref->location = dbPath;
    storeLog().logTrace(kVeskModule, "new vesk ref created with ref=%p", static_cast<void*>(ref.get()));
    // Relaxed atomics: references may be created on several threads at once.
    std::atomic_ref(_runningInUserContext).store(false, std::memory_order_relaxed);
    if (_vesk_getPrefsFilePathWithFallbacks(dbPath, ref->location) != 0) {
      storeLog().logError(kVeskModule, "Failed to get pref file path...in vesk_createLibRef");
      return nullptr;
    }
    if (ref->kipto_openSession(ref->location, std::atomic_ref(_runningInUserContext).load(std::memory_order_relaxed)) !=
        kKiptoSuccess) {
      storeLog().logError(kVeskModule, "Failed opening vesk database session in vesk_createLibRef");
      return nullptr;
    }
    generateKeys(ref.get());
    storeLog().logTrace(kVeskModule, "Successfully opened vesk session, db location:%s in vesk_createLibRef",
                        ref->location.c_str());
    return ref.release();
  });
}

int vesk_freeLibRef(void** ref) {
  return guarded(kFailed, [&] {
    if (!ref || !*ref) return kOk;
    auto* store = static_cast<VeskLibStruct*>(*ref);
    if (store->kipto_closeSession() != kKiptoSuccess) {
      storeLog().logError(kVeskModule,
                          "Failed in closing vesk db session, vesk can not be released in vesk_freeLibRef");
      return kFailed;
    }
    std::unique_ptr<VeskLibStruct> owned(store);
    *ref = nullptr;
    return kOk;
  });
}

int vesk_setValueForKey(void* ref, const char* domain, const char* subDomain, const char* key, const char* value) {
  return guarded(kFailed, [&] {
    storeLog().logTrace(kVeskModule, "Performing set value for key ...");
    if (!ref || !domain || !subDomain || !key || !value) {
      storeLog().logError(kVeskModule, "Invalid arguments in set value for key...");
      return kBadArgument;
    }
    if (empty(domain)) return storeLog().logWarn(kVeskModule, "Invalid domain to setValForKey"), kBadArgument;
    if (empty(subDomain)) return storeLog().logWarn(kVeskModule, "Invalid sub domain to setValForKey"), kBadArgument;
    if (empty(key)) return storeLog().logWarn(kVeskModule, "Invalid key to setValForKey"), kBadArgument;
    auto* store = static_cast<VeskLibStruct*>(ref);
    storeLog().logTrace(kVeskModule, "vesk_setValueForkey called with inRef=%p", ref);
    if (!ready(store, "VESK db is not initialized, can not proceed for setValForKey")) return kFailed;

    std::string cipherText;
    if (!empty(value) && store->kipto_tryEncrypting(value, cipherText) != kKiptoSuccess) {
      storeLog().logError(kVeskModule, "Encrytion failed while storing key");
      return kFailed;
    }
    KiptoStatus status = kKiptoSuccess;
    const int result = withRecovery(
        store, [&] { return store->kipto_setValueWithFields(domain, subDomain, key, cipherText); },
        "Initial call to kipto_setValueWithFields was a failure, retrying after recovery",
        "Retried call to kipto_setValueWithFields failed with error: %d", kFailed, status);
    if (result != kOk) return result;
    storeLog().logInfo(kVeskModule,
                       "Successfully updated vesk.db for fields domain:%s subdomain:%s key:%s in vesk_setValueForKey",
                       domain, subDomain, key);
    return kOk;
  });
}

int vesk_getValueForKey(void* ref, const char* domain, const char* subDomain, const char* key, char** value, int* size,
                        bool encrypted) {
  return guarded(kFailed, [&] {
    storeLog().logTrace(kVeskModule, "Performing get value for Key ...in vesk_getValueForKey");
    if (!ref || !domain || !subDomain || !key || !size || (value && !*value)) {
      storeLog().logWarn(kVeskModule, "Invalid arguments in get value for key...in vesk_getValueForKey");
      return kBadArgument;
    }
    if (empty(domain)) return storeLog().logWarn(kVeskModule, "Invalid domain to getValForKey"), kBadArgument;
    if (empty(subDomain)) return storeLog().logWarn(kVeskModule, "Invalid sub domain to getValForKey"), kBadArgument;
    if (empty(key)) return storeLog().logWarn(kVeskModule, "Invalid key to getValForKey"), kBadArgument;
    auto* store = static_cast<VeskLibStruct*>(ref);
    storeLog().logTrace(kVeskModule, "vesk_getValueForkey called with inRef=%p", ref);
    if (!ready(store, "VESK db is not initialized, can not proceed for getValForKey")) return kFailed;

    std::vector<veskData> rows;
    KiptoStatus status = kKiptoSuccess;
    const int result = withRecovery(
        store, [&] { return store->kipto_getRecordsWithFields({"value"}, domain, subDomain, key, rows); },
        "Initial call to kipto_getRecordsWithFields was a failure, retrying after recovery",
        "Retried call to kipto_getRecordsWithFields was a failure", kFailed, status, [&] { rows.clear(); });
    if (result != kOk) {
      storeLog().logWarn(kVeskModule, "Failed in getting records for fields in vesk_getValueForKey with error as: %d",
                         status);
      return kFailed;
    }
    if (rows.empty()) {
      storeLog().logInfo(kVeskModule, "No Record found for the input fields in vesk_getValueForKey");
      return kNoRecord;
    }
    std::string text = std::move(rows.front().value);
    if (!text.empty() && encrypted) {
      if (const int opened = decryptStored(store, domain, subDomain, key, text); opened != kOk) return opened;
    }
    const int needed = static_cast<int>(text.size()) + 1;
    if (!value) {
      *size = needed;
      storeLog().logInfo(kVeskModule, "returning size of value as:%d in vesk_getValueForKey", needed);
      return kOk;
    }
    if (*size < needed) {
      storeLog().logError(kVeskModule, "Insufficient buffer size...in vesk_getValueForKey");
      *size = needed;
      return kBufferTooSmall;
    }
    std::memset(*value, 0, static_cast<std::size_t>(*size));
    std::memcpy(*value, text.data(), text.size());
    storeLog().logInfo(kVeskModule,
                       "Successfully retreived value from vesk domain:%s subdomain:%s key:%s in vesk_getValueForKey",
                       domain, subDomain, key);
    return kOk;
  });
}

int vesk_getRecordsForFields(void* ref, const char* fieldName, const char* domain, const char* subDomain,
                             const char* key, VeskData*** records) {
  return guarded(kFailed, [&] {
    storeLog().logInfo(kVeskModule, "Performing vesk_getRecords...");
    if (!fieldName || !ref || !domain || !subDomain || !records) {
      storeLog().logError(kVeskModule, "Invalid arguments to vesk_getRecords...");
      return kBadArgument;
    }
    if (empty(domain))
      return storeLog().logWarn(kVeskModule, "Invalid domain to vesk_getRecordsForFields"), kBadArgument;
    if (empty(subDomain)) {
      return storeLog().logWarn(kVeskModule, "Invalid subDomain to vesk_getRecordsForFields"), kBadArgument;
    }
    if (key && empty(key))
      return storeLog().logWarn(kVeskModule, "Invalid key to vesk_getRecordsForFields"), kBadArgument;
    if (empty(fieldName)) {
      return storeLog().logWarn(kVeskModule, "Invalid fieldname to vesk_getRecordsForFields"), kBadArgument;
    }
    auto* store = static_cast<VeskLibStruct*>(ref);
    storeLog().logTrace(kVeskModule, "vesk_getRecordsForFeilds called with inRef=%p", ref);
    if (!ready(store, "VESK db is not initialized, can not proceed for vesk_getRecordsForFields")) return kFailed;
    if (store->records) {
      storeLog().logDebug(kVeskModule, "Freeing already allocated buffer to libref records in vesk_getRecords");
      _vesk_freeRecordData(&store->records);
      store->records = nullptr;
    }

    std::vector<veskData> rows;
    KiptoStatus status = kKiptoSuccess;
    const int result = withRecovery(
        store, [&] { return store->kipto_getRecordsWithFields({fieldName}, domain, subDomain, key ? key : "", rows); },
        "Initial call to kipto_getRecordsWithFields for vesk_data_v2 was a failure, retrying after recovery",
        "Retried call to kipto_getRecordsWithFields for vesk_data_v2 was a failure", kFailed, status,
        [&] { rows.clear(); });
    if (result != kOk) {
      storeLog().logWarn(kVeskModule, "Failed in getting records for fields in vesk_getRecords with error as : %d",
                         status);
      return kFailed;
    }
    if (rows.empty()) {
      storeLog().logInfo(kVeskModule, "No Record found for the input fields in vesk_getRecords");
      return kNoRecord;
    }

    auto** list = static_cast<VeskData**>(std::calloc(rows.size() + 1, sizeof(VeskData*)));
    if (!list) {
      storeLog().logFatal(kVeskModule, "Failed in memory allocation to record list in vesk_getRecords");
      return kFailed;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      list[i] = static_cast<VeskData*>(std::calloc(1, sizeof(VeskData)));
      if (!list[i]) {
        dropList(list);
        return kFailed;
      }
      struct Field {
        std::string* text;
        char** copy;
        const char* copied;
        const char* failed;
      };
      const Field fields[] = {
          {&rows[i].domain, &list[i]->domain, "Copied domain data at record index :%d in vesk_getRecords",
           "Failed in copying domain to recordData in vesk_getRecords"},
          {&rows[i].subDomain, &list[i]->subDomain, "Copied subDomain data at record index :%d in vesk_getRecords",
           "Failed in copying subDomain to recordData in vesk_getRecords"},
          {&rows[i].key, &list[i]->key, "Copied key data at record index :%d in vesk_getRecords",
           "Failed in copying key to recordData in vesk_getRecords"},
          {&rows[i].value, &list[i]->value, "Copied value data at record index :%d in vesk_getRecords",
           "Failed in copying value to recordData in vesk_getRecords"}};
      for (const Field& field : fields) {
        if (field.text->empty()) continue;
        if (!_vesk_copyDataBuffer(field.copy, *field.text)) {
          storeLog().logFatal(kVeskModule, "%s", field.failed);
          dropList(list);
          return kFailed;
        }
        storeLog().logTrace(kVeskModule, field.copied, static_cast<int>(i));
      }
    }
    store->records = list;
    *records = list;
    storeLog().logTrace(kVeskModule, "Data provided successfully datacount:%d in vesk_getRecords",
                        static_cast<int>(rows.size()));
    return kOk;
  });
}

int vesk_deleteRecordForFields(void* ref, const char* domain, const char* subDomain, const char* key) {
  return guarded(kFailed, [&] {
    if (!ref || !domain || !subDomain) {
      storeLog().logError(kVeskModule, "Invalid arguments to vesk_deleteRecordForFields...");
      return kBadArgument;
    }
    if (empty(domain)) {
      return storeLog().logWarn(kVeskModule, "Invalid domain to vesk_deleteRecordForFields"), kBadArgument;
    }
    if (empty(subDomain)) {
      return storeLog().logWarn(kVeskModule, "Invalid subDomain to vesk_deleteRecordForFields"), kBadArgument;
    }
    if (key && empty(key)) {
      return storeLog().logWarn(kVeskModule, "Invalid key to vesk_deleteRecordForFields"), kBadArgument;
    }
    auto* store = static_cast<VeskLibStruct*>(ref);
    storeLog().logTrace(kVeskModule, "vesk_deleteRecordForFeilds called with inRef=%p", ref);
    if (!ready(store, "VESK db is not initialized, can not proceed for vesk_deleteRecordForFields")) return kFailed;
    KiptoStatus status = kKiptoSuccess;
    const int result = withRecovery(
        store, [&] { return store->kipto_deleteRecordWithFields(domain, subDomain, key ? key : ""); },
        "Initial call to kipto_deleteRecordWithFields was a failure, retrying after recovery",
        "Retried call to kipto_deleteRecordWithFields was a failure", kDeleteFailed, status);
    if (result != kOk) {
      storeLog().logError(kVeskModule,
                          "Failed in deleting records for fields in vesk_deleteRecordForFields with error as : %d",
                          status);
      return kDeleteFailed;
    }
    storeLog().logInfo(kVeskModule,
                       "Successfully deleted records in vesk.db for domain:%s subDomain:%s key:%s "
                       "vesk_deleteRecordForFields",
                       domain, subDomain, key ? key : "");
    return kOk;
  });
}

void vesk_shutdown(void) {}

bool _is_runningInUserContext(void) {
  return false;
}

}  // extern "C"
