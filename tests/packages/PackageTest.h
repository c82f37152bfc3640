#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "download/packages/AssetDownloadHandle.h"
#include "os/FileContents.h"
#include "platform/crypto/CryptUtils.h"
#include "standins/files/FileServer.h"
#include "tests/download/DownloadTest.h"
#include "tests/platform/archive/ZipWriter.h"
#include "tests/support/Hex.h"
#include "tests/support/RootTest.h"

namespace packagetest {

using namespace norvu::PackageDownloadManager;

inline std::string md5Hex(std::string_view data) {
  unsigned char* digest = nullptr;
  unsigned length = 0;
  TamselUtils::CryptUtils::getHash(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, length);
  const std::unique_ptr<unsigned char[]> owned(digest);
  return lowerHex(digest, length);
}

/// Validation data of `data` in segments of `segmentSize`, written here rather than by the code under test.
inline std::string validationXml(const std::string& data, std::size_t segmentSize) {
  std::string segments;
  std::size_t count = 0;
  std::size_t last = 0;
  for (std::size_t at = 0; at < data.size(); at += segmentSize, ++count) {
    last = std::min(segmentSize, data.size() - at);
    segments += "<segment segmentNumber=\"" + std::to_string(count + 1) + "\">" +
                md5Hex(std::string_view(data).substr(at, last)) + "</segment>";
  }
  return "<validationInfo><segmentSize>" + std::to_string(segmentSize) + "</segmentSize><version>1.0</version>" +
         "<algorithm>TYPE1</algorithm><segmentCount>" + std::to_string(count) + "</segmentCount><lastSegmentSize>" +
         std::to_string(last) + "</lastSegmentSize><segments>" + segments + "</segments></validationInfo>";
}

inline std::string extractAction(int sequence = 1) {
  return "<action><name>extract</name><type>post</type><sequence_no>" + std::to_string(sequence) +
         "</sequence_no></action>";
}

inline std::string assetXml(const std::string& type, const std::string& validationUrl, const std::string& relPath,
                            std::size_t size, const std::string& actions) {
  return "<asset><asset_type>" + type + "</asset_type><validation_data>" + validationUrl +
         "</validation_data><asset_rel_path>" + relPath + "</asset_rel_path><sequence_no>1</sequence_no>" +
         "<asset_size>" + std::to_string(size) + "</asset_size><actions>" + actions + "</actions></asset>";
}

inline std::string manifestXml(const std::string& assets) {
  return "<manifest><version>2.0</version><asset_list>" + assets + "</asset_list></manifest>";
}

/// The files below a folder, by relative path, with the digests of their bytes; folders map to "/".
inline std::map<std::string, std::string> treeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  if (!std::filesystem::exists(folder)) return tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = std::filesystem::relative(entry.path(), folder).string();
    tree[relative] = entry.is_directory() ? "/" : md5Hex(os::readFile(entry.path().string()).value_or(""));
  }
  return tree;
}

inline bool isFinal(std::uint32_t state) {
  return (state & (PDM_ERROR_RESUMABLE | PDM_ERROR_FATAL | PDM_COMPLETE | PDM_COMPLETE_EXTRACTION_FAILED |
                   PDM_COMPLETE_EXTRACTED)) != 0;
}

/// A zip package served from loopback: the asset, its validation data and its manifest, each from a server of its
/// own, and the folders a workflow works in.
class PackageTest : public RootTest {
protected:
  PackageTest() { std::filesystem::create_directories(work); }

  /// Serves `entries` as a zip with validation data in segments of `segmentSize`.
  void serve(const std::vector<zipfixture::Entry>& entries, std::size_t segmentSize = 65536,
             const std::string& actions = extractAction(), const std::string& type = "ZIP") {
    const std::string zipPath = sandbox.path("fixture.zip");
    ASSERT_TRUE(zipfixture::writeZip(zipPath, entries));
    serveBytes(os::readFile(zipPath).value_or(""), segmentSize, actions, type);
  }
  void serveBytes(const std::string& bytes, std::size_t segmentSize, const std::string& actions,
                  const std::string& type) {
    asset = bytes;
    assetServer = std::make_unique<standins::FileServer>(asset);
    validationServer = std::make_unique<standins::FileServer>(validationXml(asset, segmentSize));
    manifest = manifestXml(assetXml(type, validationServer->url(), "/file", asset.size(), actions));
    manifestServer = std::make_unique<standins::FileServer>(manifest);
  }
  std::string cdnPath() const { return "http://127.0.0.1:" + std::to_string(assetServer->port()); }

  PDMInputStruct input(std::int32_t type) const {
    PDMInputStruct in;
    in.assetInfo.workflowType = type;
    in.assetInfo.cdnPath = cdnPath();
    in.assetInfo.operationLocation = work;
    in.assetInfo.extractionLocation = extracted;
    if (type == PDM_WORKFLOW_PACKAGE) in.assetInfo.initiatorURL = manifestServer->url();
    if (type == PDM_WORKFLOW_PACKAGE_DATA || type == PDM_WORKFLOW_PACKAGE_OVERLAPPED) {
      in.assetInfo.initiatorData = manifest;
    }
    in.preferences.fastReadMode = true;
    return in;
  }

  /// Starts the workflow and waits for a final state word.
  [[nodiscard]] PDMProgressStruct run(AssetDownloadHandle& handle, const PDMInputStruct& in) {
    EXPECT_EQ(handle.initialize(in), 0);
    EXPECT_EQ(handle.startWorkflow(), 0);
    return waitForEnd(handle);
  }
  [[nodiscard]] static PDMProgressStruct waitForEnd(AssetDownloadHandle& handle) {
    PDMProgressStruct progress;
    EXPECT_TRUE(eventually([&] {
      handle.getCurrentProgress(progress);
      return isFinal(progress.state);
    }));
    return progress;
  }
  static std::string errorOf(AssetDownloadHandle& handle) {
    PDMErrorStruct error;
    handle.getCurrentError(error);
    return error.errorMessage;
  }

  /// Entries of several segments each, and the tree they unpack to.
  static std::vector<zipfixture::Entry> files(int count, std::size_t size) {
    std::vector<zipfixture::Entry> entries{zipfixture::folder("data/")};
    for (int i = 0; i < count; ++i) {
      auto entry = zipfixture::file("data/file" + std::to_string(i) + ".bin", randomBytes(size, i + 1));
      entry.deflate = false;
      entries.push_back(entry);
    }
    return entries;
  }
  /// The tree below "data/" that the entries unpack to.
  static std::map<std::string, std::string> treeFrom(const std::vector<zipfixture::Entry>& entries) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : entries) {
      if (entry.name == "data/" || !entry.name.starts_with("data/")) continue;
      std::string name = entry.name.substr(5);
      if (name.ends_with('/')) name.pop_back();
      tree[name] = entry.name.ends_with('/') ? "/" : md5Hex(entry.data);
    }
    return tree;
  }

  std::string asset;
  std::string manifest;
  std::unique_ptr<standins::FileServer> assetServer;
  std::unique_ptr<standins::FileServer> validationServer;
  std::unique_ptr<standins::FileServer> manifestServer;
  const std::string work = sandbox.path("work");
  const std::string extracted = sandbox.path("extracted");
};

}  // namespace packagetest
