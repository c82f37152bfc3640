// Stands in for the desktop app: appends the arguments of each start to "launches.txt" beside its executable, one a
// line and a line "--" after them, then runs until it is ended.

#include <unistd.h>

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  {
    std::ofstream launches(self.parent_path() / "launches.txt", std::ios::app);
    for (int i = 1; i < argc; ++i) launches << argv[i] << '\n';
    launches << "--\n";
  }
  while (true) pause();
}
