#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "os/ChildProcess.h"
#include "os/Descriptor.h"
#include "standins/Sandbox.h"

/// A vesk-session child: store references held open in another process, asked one line at a time; or another of
/// the store's programs that answers in lines. When the child ends, every answer is "gone".
class SessionProcess {
public:
  explicit SessionProcess(const std::string& program = "vesk-session", std::vector<std::string> arguments = {}) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    m_input.reset(input[1]);
    const os::Descriptor childInput(input[0]);
    const os::Descriptor childOutput(output[1]);
    m_output.reset(output[0]);
    m_child = os::ChildProcess::start({standins::builtFile(program), std::move(arguments)},
                                      {childInput.get(), childOutput.get(), -1});
  }

  ~SessionProcess() { end(); }
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;

  /// The child's one-line answer to `line`.
  std::string ask(const std::string& line) {
    if (!m_child || !os::writeAll(m_input.get(), line + "\n")) return "gone";
    return answer();
  }

  /// The child's next line.
  std::string answer() {
    std::string text;
    for (char c = 0; m_child && ::read(m_output.get(), &c, 1) == 1;) {
      if (c == '\n') return text;
      text += c;
    }
    return "gone";
  }

  /// Frees the references and waits for the child; its exit status, 0 when every reference was freed.
  std::optional<int> end() {
    m_input.reset();
    if (!m_child) return std::nullopt;
    auto status = m_child->wait();
    m_child.reset();
    return status;
  }

  /// Ends the child with SIGKILL, holding whatever it holds.
  void kill() {
    if (m_child) m_child->kill();
    m_child.reset();
  }

private:
  os::Descriptor m_input;
  os::Descriptor m_output;
  std::optional<os::ChildProcess> m_child;
};
