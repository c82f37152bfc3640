#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "download/engine/FileDownloadManager.h"
#include "os/FileContents.h"
#include "standins/files/FileServer.h"
#include "tests/support/RootTest.h"

/// Bytes that no compression or coincidence makes look right.
inline std::string randomBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

/// A download of the file server's file into a folder of the test's root.
class DownloadTest : public RootTest {
protected:
  RuskInputStruct request(const std::string& url) const {
    RuskInputStruct input;
    input.serverFullPath = url;
    input.targetFolderPath = folder;
    input.targetFileName = "file.bin";
    input.prefs.fastReadMode = true;
    return input;
  }
  RuskInputStruct request(const standins::FileServer& server) const { return request(server.url()); }
  static bool ended(const FileDownloadManager& manager) {
    const RuskDownloadState state = manager.state();
    return state == RuskDownloadStates::COMPLETED || state == RuskDownloadStates::COMPLETION_FAILED ||
           state == RuskDownloadStates::FAILED;
  }
  /// Starts the download and waits for its end; false when it did not start.
  [[nodiscard]] bool download(FileDownloadManager& manager, const RuskInputStruct& input) {
    return manager.initFileDownloader(input) == 0 && manager.startDownload() == 0 &&
           eventually([&] { return ended(manager); });
  }
  std::vector<std::string> filesLeft() const { return filesLeft(folder); }
  static std::vector<std::string> filesLeft(const std::string& in) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(in)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(in)) names.push_back(entry.path().filename());
    return names;
  }

  const std::string folder = sandbox.path("downloads");
  const std::string target = folder + "/file.bin";
};
