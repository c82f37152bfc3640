#include "os/ProcessAsUser.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "os/Descriptor.h"
#include "os/Immortal.h"

namespace os {
namespace {

struct Abandoned {
  std::mutex mutex;  // guards the list
  std::vector<pid_t> pids;
};

Abandoned& abandoned() {
  static Immortal<Abandoned> instance;
  return *instance;
}

void reapEnded() {
  const std::lock_guard lock(abandoned().mutex);
  std::erase_if(abandoned().pids, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

std::optional<pid_t> startAsUser(const Command& command, uid_t uid, gid_t gid, const std::string& userName) {
  reapEnded();
  std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
  for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<gid_t> groups(64);
  int groupCount = static_cast<int>(groups.size());
  if (::getgrouplist(userName.c_str(), gid, groups.data(), &groupCount) < 0) {
    groups.resize(static_cast<size_t>(groupCount));
    if (::getgrouplist(userName.c_str(), gid, groups.data(), &groupCount) < 0) groupCount = 0;
  }
  if (groupCount == 0) groups = {gid}, groupCount = 1;

  // The child reports a failure before exec through this pipe, which exec closes.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Descriptor reader(ends[0]);
  Descriptor writer(ends[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // Only async-signal-safe calls from here on. The report pipe moves to the first descriptor after the standard
    // ones, and every other one of this process is closed: none may reach a program that runs with less rights.
    constexpr int kReport = STDERR_FILENO + 1;
    if (writer.get() != kReport && ::dup3(writer.get(), kReport, O_CLOEXEC) != kReport) {
      const int error = errno;
      (void)!::write(writer.get(), &error, sizeof error);
      ::_exit(127);
    }
    int error = 0;
    if (::close_range(kReport + 1, ~0U, 0) != 0 || ::setgroups(static_cast<size_t>(groupCount), groups.data()) != 0 ||
        ::setgid(gid) != 0 || ::setuid(uid) != 0 || (uid != 0 && ::setuid(0) == 0)) {
      error = errno ? errno : EPERM;
    } else {
      ::execv(argv[0], argv.data());
      error = errno;
    }
    (void)!::write(kReport, &error, sizeof error);
    ::_exit(127);
  }
  writer.reset();
  int error = 0;
  if (TEMP_FAILURE_RETRY(::read(reader.get(), &error, sizeof error)) == sizeof error) {
    TEMP_FAILURE_RETRY(::waitpid(pid, nullptr, 0));
    errno = error;
    return std::nullopt;
  }
  return pid;
}

std::optional<int> waitForTermination(pid_t pid) {
  siginfo_t info{};
  if (TEMP_FAILURE_RETRY(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) != 0) return std::nullopt;
  return info.si_status;
}

void reapUserChild(pid_t pid) {
  TEMP_FAILURE_RETRY(::waitpid(pid, nullptr, 0));
}

void abandonUserChild(pid_t pid) {
  const std::lock_guard lock(abandoned().mutex);
  abandoned().pids.push_back(pid);
}

}  // namespace os
