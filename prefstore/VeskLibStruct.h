#pragma once

#include <string>

#include "include/vesk.h"
#include "platform/threads/NativeLock.h"
#include "prefstore/veskDb.h"

/// A store reference: one connection on one file, and the record list last handed out. Used by one thread at a
/// time. The keys are the process's, built once by whichever reference first can.
struct VeskLibStruct : public veskDb {
  std::string location;
  VeskData** records = nullptr;

  ~VeskLibStruct();

  // Never stored, never logged; guarded by m_keysLock.
  static std::string Key1;
  static std::string Key2;
  static std::string KeyDefault;
  /// Key2 was made from a random signature, good for this process alone: nothing is written with it.
  static bool Key2IsEphemeral;
  static Tamsel_NativeLock::NativeLock m_keysLock;
};

/// The database's location for each default path type.
enum vesk_path_type : int { vesk_path_user = 0, vesk_path_common = 1 };

// The store's internal names, which its log lines quote; they keep their leading underscore.
// NOLINTBEGIN(bugprone-reserved-identifier)
bool _vesk_handle_KiptoReturnedStatus(void* ref, KiptoStatus status);
bool _vesk_getPrefsFilePathForType(std::string& out, vesk_path_type type);
int _vesk_getPrefsFilePathWithFallbacks(const char* path, std::string& out);
int _vesk_updateLocation(std::string newPath, std::string& location);
bool _vesk_copyDataBuffer(char** dst, std::string& src);
bool _vesk_freeRecordData(VeskData*** list);
// NOLINTEND(bugprone-reserved-identifier)
void generateKeys(VeskLibStruct* ref);
