#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "os/FileContents.h"
#include "tests/support/RootTest.h"

namespace {

namespace fs = std::filesystem;

/// The tour as `make run` starts it, with its temporary folder under this test's root, so that whatever it leaves
/// behind shows there.
class TourTest : public RootTest {
protected:
  struct Run {
    // Stays -1 when the program could not be started or did not exit normally, which matches none
    // of the expected statuses.
    int status = -1;
    std::string output;
    std::vector<std::string> lines;
  };

  Run runTour(const std::string& broken) const {
    // Does nothing when the folder is already there, as on the second and third run.
    fs::create_directory(temporary);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view variable(*entry);
      // Inherited values of both variables are dropped, so that a setting from outside cannot
      // reach the tour and the entries added below are the only ones of their name.
      if (!variable.starts_with("TMPDIR=") && !variable.starts_with("HEARTH_TOUR_BREAK=")) {
        environment.emplace_back(variable);
      }
    }
    environment.push_back("TMPDIR=" + temporary);
    if (!broken.empty()) environment.push_back("HEARTH_TOUR_BREAK=" + broken);
    // These pointers lead into the strings of `environment`, which must not change from here until
    // the spawn. The null pointer ends the list, as posix_spawn requires.
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const std::string program = standins::builtFile("hearth-tour");
    const std::string output = sandbox.path("tour-output.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    if (spawned != 0) return run;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.output = os::readFile(output).value_or("");
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);) run.lines.push_back(line);
    return run;
  }

  /// The line of the step whose title begins so; "" when the tour printed none.
  static std::string stepLine(const Run& run, const std::string& title) {
    for (const std::string& line : run.lines) {
      // A step's number takes up the first four characters, as in " 1. " or "10. ", so the title
      // is compared from index 4. The size check keeps compare from throwing on a shorter line.
      if (line.size() > 4 && line.compare(4, title.size(), title) == 0) return line;
    }
    return "";
  }

  /// What of the tour is still there: files in its temporary folder, and processes that run from it or were given
  /// a root in it.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(temporary)) found.push_back(entry.path());
    std::error_code ignored;
    for (const auto& process : fs::directory_iterator("/proc", ignored)) {
      // With an error code, read_symlink gives an empty path instead of throwing for an entry that
      // is no process or whose link may not be read.
      const std::string exe = fs::read_symlink(process.path() / "exe", ignored).string();
      const std::string environment = os::readFile(process.path() / "environ").value_or("");
      // The slash after the folder keeps a path that merely begins with the same name from
      // matching.
      if (exe.starts_with(temporary + "/") ||
          environment.find("HEARTHCORE_ROOT=" + temporary + "/") != std::string::npos) {
        found.push_back(process.path().string() + " " + exe);
      }
    }
    return found;
  }

  const std::string temporary = sandbox.path("tour-tmp");
};

TEST_F(TourTest, TheDayGoesWellOrStopsAtTheBrokenStandInAndEitherWayLeavesNothingBehind) {
  struct Case {
    std::string broken;
    int status;
    std::string failingStep;  // "" when every step passes
  };
  for (const auto& [broken, status, failingStep] :
       {Case{"", 0, ""}, Case{"document", 1, "open a document"}, Case{"nothing-of-the-kind", 2, ""}}) {
    SCOPED_TRACE("broken: " + broken);
    const Run run = runTour(broken);
    EXPECT_EQ(run.status, status) << run.output;
    EXPECT_THAT(leftovers(), testing::IsEmpty());
    if (status == 2) {
      EXPECT_THAT(run.lines, testing::IsEmpty()) << "an unknown name runs nothing";
      continue;
    }
    // Expected of the failing run too: the clean-up is carried out even when an earlier step has
    // failed.
    EXPECT_THAT(stepLine(run, "leave no process and no file behind"), testing::EndsWith(" ok"));
    // One line for each step, numbered in turn: a step's progress stays on its own line.
    std::vector<std::string> steps = run.lines;
    // A run with something broken prints one line ahead of its steps, and a run that goes well
    // prints one after them. Both are taken off, so that index n holds step n + 1.
    if (!broken.empty()) steps.erase(steps.begin());
    if (failingStep.empty() && !steps.empty()) steps.pop_back();
    for (std::size_t n = 0; n < steps.size(); ++n) {
      // Numbers are padded to two characters: n = 8 expects " 9. " and n = 9 expects "10. ".
      EXPECT_THAT(steps[n], testing::StartsWith((n < 9 ? " " : "") + std::to_string(n + 1) + ". "));
    }
    if (failingStep.empty()) {
      for (const char* title :
           {"load the library", "start it up; the panels load", "sign the user in", "see the user's features arrive",
            "store a preference", "open a document", "kill the file-sync process",
            "self-update through the real launcher", "sign the user out", "quit it", "unload it"}) {
        EXPECT_THAT(stepLine(run, title), testing::HasSubstr(" ok")) << title;
      }
      for (const char* longStep : {"open a document", "self-update through the real launcher"}) {
        EXPECT_THAT(stepLine(run, longStep), testing::HasSubstr(" 100% ok")) << "its progress, up to the end";
      }
      ASSERT_FALSE(run.lines.empty());
      EXPECT_THAT(run.lines.back(), testing::StartsWith("The tour went well, in "));
    } else {
      EXPECT_THAT(stepLine(run, failingStep), testing::HasSubstr("FAILED: "));
      EXPECT_EQ(stepLine(run, "kill the file-sync process"), "") << "no step runs after the one that failed";
      EXPECT_THAT(run.lines, testing::Not(testing::Contains(testing::StartsWith("The tour went well"))));
    }
  }
}

}  // namespace
