#pragma once

#include <dirent.h>

/// The entries of a folder, such as those of /proc/self.
inline int entriesOf(const char* folder) {
  int count = 0;
  if (DIR* entries = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(entries)) count += entry->d_name[0] != '.';
    ::closedir(entries);
  }
  return count;
}

/// The threads of this process. A joined thread may still be listed for a moment: wait for the count to fall.
inline int threadCount() {
  return entriesOf("/proc/self/task");
}

/// The open descriptors of this process, the one that counts them included.
inline int descriptorCount() {
  return entriesOf("/proc/self/fd");
}
