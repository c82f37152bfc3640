// The machine's open command, for starting an app with documents.
//
//   open -a APP [DOCUMENT...]    APP is a bundle's path or a name in the root's /Applications; its executable
//                                gets the documents as arguments. open does not wait for it.

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "os/Owned.h"
#include "os/Root.h"

namespace fs = std::filesystem;

namespace {

std::string bundleOf(const std::string& app) {
  if (app.find('/') != std::string::npos) return app;
  const std::string named = os::underRoot("/Applications/" + app);
  return named.ends_with(".app") ? named : named + ".app";
}

/// The bundle's CFBundleExecutable, or else its name.
std::string executableOf(const fs::path& bundle) {
  std::string name = bundle.stem();
  if (const auto text = os::readFile(bundle / "Contents/Info.plist")) {
    plist_t root = nullptr;
    plist_from_memory(text->data(), static_cast<uint32_t>(text->size()), &root);
    const os::Owned<void, plist_free> owned(root);
    plist_t value =
        root && plist_get_node_type(root) == PLIST_DICT ? plist_dict_get_item(root, "CFBundleExecutable") : nullptr;
    if (value && plist_get_node_type(value) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(value, &text);
      if (text) name = text;
      std::free(text);
    }
  }
  return (bundle / "Contents/MacOS" / name).string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "-a") {
    std::fprintf(stderr, "Usage: open -a <application> [file ...]\n");
    return 1;
  }
  const fs::path bundle = bundleOf(argv[2]);
  const std::string executable = executableOf(bundle);
  if (!fs::is_directory(bundle) || !fs::is_regular_file(executable)) {
    std::fprintf(stderr, "Unable to find application named '%s'\n", argv[2]);
    return 1;
  }
  const std::vector<std::string> documents(argv + 3, argv + argc);
  if (!os::ChildProcess::start({executable, documents})) {
    std::fprintf(stderr, "LSOpenURLsWithRole() failed for the application %s\n", bundle.c_str());
    return 1;
  }
  return 0;
}
