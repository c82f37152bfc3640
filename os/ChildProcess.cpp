#include "os/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "os/Immortal.h"

namespace os {
namespace {

constexpr int kSignalStatusBase = 128;
constexpr int kUnknownStatus = -1;

/// Children that nobody waits for.
class Abandoned {
public:
  void add(pid_t pid) {
    const std::lock_guard lock(m_mutex);
    m_pids.push_back(pid);
  }

  void reapEnded() {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_pids, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
  }

private:
  std::mutex m_mutex;
  std::vector<pid_t> m_pids;
};

Abandoned& abandoned() {
  static Immortal<Abandoned> instance;
  return *instance;
}

struct SpawnPlan {
  explicit SpawnPlan(ChildStreams streams) {
    ::posix_spawn_file_actions_init(&actions);
    connect(streams.input, STDIN_FILENO);
    connect(streams.output, STDOUT_FILENO);
    connect(streams.errors, STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    ::posix_spawnattr_init(&attributes);
    sigset_t signals;
    ::sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    ::sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  ~SpawnPlan() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }

  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  void connect(int fd, int stream) {
    if (fd == ChildStreams::kInherited) return;
    if (fd >= 0) {
      ::posix_spawn_file_actions_adddup2(&actions, fd, stream);
    } else {
      ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
    }
  }

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

std::string contentsOf(const Descriptor& file) {
  return readFile("/proc/self/fd/" + std::to_string(file.get())).value_or("");
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const Command& command, ChildStreams streams) {
  abandoned().reapEnded();

  std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
  for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const SpawnPlan plan(streams);
  pid_t pid = 0;
  if (const int error = ::posix_spawnp(&pid, argv[0], &plan.actions, &plan.attributes, argv.data(), environ)) {
    errno = error;
    return std::nullopt;
  }
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_exitStatus(std::exchange(other.m_exitStatus, kUnknownStatus)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  std::swap(m_pid, other.m_pid);
  std::swap(m_exitStatus, other.m_exitStatus);
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!reap(WNOHANG)) abandoned().add(m_pid);
}

std::optional<int> ChildProcess::wait(Clock::TimePoint deadline) {
  if (reap(WNOHANG)) return m_exitStatus;
  const Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
  const bool ended = !process || waitFor(process.get(), POLLIN, deadline) == Readiness::Ready;
  reap(ended ? 0 : WNOHANG);
  return m_exitStatus;
}

void ChildProcess::kill() {
  if (reap(WNOHANG)) return;
  ::kill(m_pid, SIGKILL);
  reap(0);
}

bool ChildProcess::reap(int options) {
  if (m_exitStatus) return true;
  int status = 0;
  const pid_t result = TEMP_FAILURE_RETRY(::waitpid(m_pid, &status, options));
  if (result == 0) return false;
  if (result < 0) {
    m_exitStatus = kUnknownStatus;  // the host reaps children itself
  } else {
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalStatusBase + WTERMSIG(status);
  }
  return true;
}

std::optional<CapturedRun> runAndCapture(const Command& command) {
  // Files rather than pipes: they never fill up, and a grandchild that keeps them open cannot hold us.
  const Descriptor output(::memfd_create("output", MFD_CLOEXEC));
  const Descriptor errors(::memfd_create("errors", MFD_CLOEXEC));
  if (!output || !errors) return std::nullopt;

  auto child = ChildProcess::start(command, {.output = output.get(), .errors = errors.get()});
  if (!child) return std::nullopt;
  const auto status = child->wait();
  if (!status) {
    child->kill();
    return std::nullopt;
  }
  return CapturedRun{*status, contentsOf(output), contentsOf(errors)};
}

}  // namespace os
