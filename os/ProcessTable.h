#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// The kernel's table of processes, read from /proc. Zombies are left out: they have ended.
namespace os {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parentPid = 0;
  uid_t effectiveUid = 0;
  /// The kernel's short name, at most 15 bytes.
  std::string command;
};

/// Every live process, in the order of their ids; nothing when /proc cannot be read.
std::optional<std::vector<ProcessEntry>> processTable();
std::optional<ProcessEntry> processEntry(pid_t pid);

/// The path of the process's executable; nothing when it cannot be read (another user's process, a kernel thread).
std::optional<std::string> executablePath(pid_t pid);
/// Its argument vector, each followed by a NUL.
std::optional<std::string> commandLine(pid_t pid);

/// Whether `path` lies below the product's root, where lookups by name look. Elsewhere there are other
/// programs of the same name that are none of our business.
bool isUnderRoot(const std::string& path);

/// The name of a user id in the user database, "" when it has none.
std::string userName(uid_t uid);

/// The processes that hold `path` open (through a descriptor, their executable, a mapping or their folders).
std::vector<pid_t> processesUsingFile(const std::string& path);

/// The bytes of memory that this process holds privately (its resident anonymous memory).
unsigned long long privateMemoryBytes();

}  // namespace os
