#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "tests/support/Waiting.h"

// What another local user can leave at a name that the library opens: a FIFO that nobody writes, a link to a device
// that never ends, a sparse file far longer than its blocks.
namespace hostile {

inline void makeFifo(const std::string& path) {
  std::filesystem::remove(path);
  if (::mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo " + path);
}

/// Lets an open of the FIFO that waits for its other end go on, for long enough that it sees the end; a reader then
/// reads the end of the file.
inline void openOtherEnd(const std::string& fifo) {
  const int end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (end >= 0) ::close(end);
}

/// Whether `work` ends in time with a FIFO at `fifo`; when it does not, the FIFO's other end is opened so that the
/// test fails without hanging.
inline bool endsDespiteFifo(const std::function<void()>& work, const std::string& fifo) {
  std::future<void> running = std::async(std::launch::async, work);
  return endsInTime(running, [&] { openOtherEnd(fifo); });
}

inline void makeSparse(const std::string& path, off_t length) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0 || ::ftruncate(file, length) != 0) throw std::runtime_error("sparse " + path);
  ::close(file);
}

/// A process of the unprivileged account "nobody" that runs `step` over and over, racing whatever this process does,
/// until the object goes. `step` runs in a forked child of a process with threads: it may only make system calls on
/// what was prepared before the fork.
class AttackerLoop {
public:
  explicit AttackerLoop(const std::function<void()>& step) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no account nobody");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    m_child = ::fork();
    if (m_child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
      for (;;) step();
    }
  }
  ~AttackerLoop() {
    if (m_child <= 0) return;
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
  }
  AttackerLoop(const AttackerLoop&) = delete;
  AttackerLoop& operator=(const AttackerLoop&) = delete;

  /// Whether the child still runs as nobody: false when it could not give up root.
  bool running() const {
    int status = 0;
    return m_child > 0 && ::waitpid(m_child, &status, WNOHANG) == 0;
  }

private:
  pid_t m_child = -1;
};

/// Makes `folder` and the folders above it up to `root` open to nobody: the folder writable by all, like a logs
/// folder handed to the console user, the ones above searchable.
inline void openToOthers(const std::string& root, const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (std::filesystem::path above = folder; above.string().size() >= root.size(); above = above.parent_path()) {
    ::chmod(above.c_str(), 0755);
    if (above == above.parent_path()) break;
  }
  ::chmod(folder.c_str(), 0777);
}

}  // namespace hostile
