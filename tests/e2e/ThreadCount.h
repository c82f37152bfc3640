#pragma once

#include <dirent.h>

/// The threads of this process. A joined thread may still be listed for a moment: wait for the count to fall.
inline int threadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}
