// Stands in for a sibling process of the desktop app: the file-sync process ("Tidewell") or the companion process
// ("Norvu_PeltoProcess.node"), one program under either name. It connects to the stand-in broker's link under the
// root, reports its start-up, answers pings and quits when asked, as the real ones do. Each message it is sent is
// appended to "<name>.received" beside it, one line each as the link writes them.
//
// "<name>.mode" beside it, read at start, changes that:
//   answer        (or no file) as above
//   ignore-quit   answers pings, but neither acknowledges nor obeys a quit request, and ignores SIGTERM
//   hang          connects and reports nothing, answers nothing
//   no-startup    as "answer", but never reports its start-up

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "standins/host/SiblingLine.h"

namespace {

struct Role {
  const char* appId;
  const char* startedUp;
  const char* ping;
  const char* pingAnswer;
  const char* quit;
  const char* quitAnswer;  // "" when the process acknowledges nothing
};

const std::map<std::string, Role> kRoles = {
    {"Tidewell",
     {"TIDEWELL", "sync.out.broadcast.app.startedup", "sync.in.request.app.ping", "sync.out.response.app.ping",
      "sync.in.request.app.shutdown", "sync.out.response.app.shutdown"}},
    {"Norvu_PeltoProcess.node",
     {"Pelto", "peltoprocess.Initialized", "peltoprocess.in.request.app.ping", "peltoprocess.out.response.app.ping",
      "peltoprocess.TerminateServiceRequest", ""}},
};

std::string text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

/// A reply of the kind the library reads: its status, its type and the request's id.
std::string reply(const std::string& type, const std::string& request) {
  std::string requestId;
  const auto open = request.find("<requestid>");
  const auto close = request.find("</requestid>");
  if (open != std::string::npos && close != std::string::npos) {
    requestId = request.substr(open + 11, close - open - 11);
  }
  return "<message><status>success</status><type>" + type + "</type><requestid>" + requestId + "</requestid></message>";
}

bool sendLine(int fd, const std::string& name, const std::string& payload) {
  const std::string line = standins::encodeSiblingLine(name, payload);
  return ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
}

}  // namespace

int main() {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const auto role = kRoles.find(self.filename().string());
  const std::string mode = text(self.string() + ".mode");
  if (mode == "ignore-quit") ::signal(SIGTERM, SIG_IGN);
  const char* root = std::getenv("HEARTHCORE_ROOT");
  if (role == kRoles.end() || !root) {
    while (true) ::pause();
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, standins::siblingSocketPath(root).c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    while (true) ::pause();  // no broker: a process that only runs
  }
  sendLine(fd, "hello", role->second.appId);
  if (mode == "hang") {
    while (true) ::pause();
  }
  if (mode != "no-startup") sendLine(fd, role->second.startedUp, reply(role->second.startedUp, ""));

  std::ofstream received(self.string() + ".received", std::ios::app);
  std::string buffer;
  char chunk[4096];
  for (ssize_t got; (got = ::recv(fd, chunk, sizeof(chunk), 0)) > 0;) {
    buffer.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      received << line << std::endl;
      std::string name;
      std::string payload;
      if (!standins::decodeSiblingLine(line, name, payload)) continue;
      if (name == role->second.ping) {
        sendLine(fd, role->second.pingAnswer, reply(role->second.pingAnswer, payload));
      } else if (name == role->second.quit && mode != "ignore-quit") {
        if (*role->second.quitAnswer) sendLine(fd, role->second.quitAnswer, reply(role->second.quitAnswer, payload));
        return 0;
      }
    }
  }
  while (true) ::pause();  // the broker went away; a quit request never came
}
