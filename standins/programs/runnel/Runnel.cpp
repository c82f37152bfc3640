// The self-update launcher. It joins the pipe pair named by "--orrinPipeName=" from the far end, then follows the
// script in ROOT/runnel-script.txt, one command a line (without that file, a whole successful update). Two commands,
// on the first line only, come before the pipes are joined:
//
//   refuse N                   ends with status N without joining the pipes
//   stall                      never joins the pipes, and waits until it is killed
//
// The others follow once the pipes are joined:
//
//   send NAME [KEY=VALUE...]   sends <message><name>NAME</name><KEY>VALUE</KEY>...</message>
//   expect NAME                reads packets until one is named NAME; ends with status 3 if the pipe closes first
//   raw TYPE ID SIZE [TEXT]    writes a header as given, then TEXT as it stands (no NUL is added)
//   short                      writes 11 bytes of a header
//   hang                       keeps both pipes open and waits until it is killed
//   close                      closes its writing end
//   closeread                  closes its reading end
//   eof                        reads packets until the library closes its writing end
//   exit N                     ends with status N
//
// It writes its arguments to ROOT/runnel-args.txt, one a line, and each packet it receives to
// ROOT/runnel-received-N.xml, N counting from 1.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "os/FileContents.h"
#include "os/Root.h"

namespace {

int g_readPipe = -1;
int g_writePipe = -1;
int g_received = 0;

bool writeBytes(const void* bytes, std::size_t length) {
  const auto* data = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t written = ::write(g_writePipe, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool writeHeader(std::uint32_t type, std::uint32_t id, std::uint32_t size) {
  const std::array<std::uint32_t, 3> header{type, id, size};
  return writeBytes(header.data(), sizeof header);
}

bool readBytes(char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t got = ::read(g_readPipe, bytes, length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// The next packet's text, or nothing once the library has closed its end.
std::optional<std::string> receive() {
  std::array<std::uint32_t, 3> header{};
  if (!readBytes(reinterpret_cast<char*>(header.data()), sizeof header)) return std::nullopt;
  std::string text(header[2], '\0');
  if (!readBytes(text.data(), text.size())) return std::nullopt;
  if (const auto end = text.find('\0'); end != std::string::npos) text.resize(end);
  os::writeFileAtomically(os::root() + "/runnel-received-" + std::to_string(++g_received) + ".xml", text);
  return text;
}

std::string messageName(const std::string& text) {
  const auto start = text.find("<name>");
  const auto end = text.find("</name>");
  if (start == std::string::npos || end == std::string::npos || end < start) return {};
  return text.substr(start + 6, end - start - 6);
}

bool sendMessage(std::istringstream& words) {
  std::string name;
  words >> name;
  std::string text = "<message><name>" + name + "</name>";
  for (std::string pair; words >> pair;) {
    const auto equals = pair.find('=');
    const std::string key = pair.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
    text += "<" + key + ">" + value + "</" + key + ">";
  }
  text += "</message>";
  return writeHeader(10, 0xFFFF, static_cast<std::uint32_t>(text.size() + 1)) &&
         writeBytes(text.c_str(), text.size() + 1);
}

// Joins the pair from the far end: reads "<base>_OUT" and writes "<base>_IN". The library makes both FIFOs, one
// after the other, opens its reading end, then tries its writing end until a reader is there; this open waits for
// that writer, and counts as the reader while it waits.
bool connect(const std::string& base) {
  for (int attempt = 0; attempt < 200 && g_readPipe < 0; ++attempt) {
    g_readPipe = ::open((base + "_OUT").c_str(), O_RDONLY | O_CLOEXEC);
    if (g_readPipe < 0) ::usleep(25'000);
  }
  // Blocks until the library has its reading end open.
  for (int attempt = 0; attempt < 200 && g_writePipe < 0; ++attempt) {
    g_writePipe = ::open((base + "_IN").c_str(), O_WRONLY | O_CLOEXEC);
    if (g_writePipe < 0) ::usleep(25'000);
  }
  return g_readPipe >= 0 && g_writePipe >= 0;
}

const char* const kDefaultScript =
    "send RUNNEL_STARTED\n"
    "expect START_ORRIN_UPDATE\n"
    "send PROGRESS percent=40 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\n"
    "send PROGRESS percent=100 isCancelEnabled=false IpcPackageUpdateStarted=true isComplete=true\n"
    "send QUIT\n"
    "eof\n";

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string arguments;
  std::string pipeName;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    arguments += argument + "\n";
    if (argument.starts_with("--orrinPipeName=")) pipeName = argument.substr(16);
  }
  const std::string root = os::root();
  os::writeFileAtomically(root + "/runnel-args.txt", arguments);
  std::istringstream script(os::readFile(root + "/runnel-script.txt").value_or(kDefaultScript));
  if (const int first = script.peek(); first == 'r' || first == 's') {
    std::string command;
    int status = 0;
    script >> command >> status;
    if (command == "refuse") return status;
    if (command == "stall") {
      for (;;) ::pause();
    }
    script.clear();
    script.seekg(0);
  }
  if (pipeName.empty()) return 64;
  if (!connect(os::temporaryFolder() + "/" + pipeName)) return 2;

  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    bool ok = true;
    if (command == "send") {
      ok = sendMessage(words);
    } else if (command == "expect") {
      std::string wanted;
      words >> wanted;
      for (;;) {
        const auto text = receive();
        if (!text) return 3;
        if (messageName(*text) == wanted) break;
      }
    } else if (command == "raw") {
      std::uint32_t type = 0, id = 0, size = 0;
      std::string text;
      words >> type >> id >> size >> text;
      ok = writeHeader(type, id, size) && (text.empty() || writeBytes(text.data(), text.size()));
    } else if (command == "short") {
      const char header[11] = {10};
      ok = writeBytes(header, sizeof header);
    } else if (command == "hang") {
      for (;;) ::pause();
    } else if (command == "close") {
      ::close(g_writePipe);
      g_writePipe = -1;
    } else if (command == "closeread") {
      ::close(g_readPipe);
      g_readPipe = -1;
    } else if (command == "eof") {
      while (receive()) {
      }
    } else if (command == "exit") {
      int status = 0;
      words >> status;
      return status;
    }
    if (!ok) return 4;
  }
  return 0;
}
