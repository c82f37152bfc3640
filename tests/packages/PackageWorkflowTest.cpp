#include <sys/stat.h>

#include <filesystem>

#include "os/FileContents.h"
#include "standins/CodeSigning.h"
#include "tests/packages/PackageTest.h"

namespace packagetest {
namespace {

using Fault = standins::FileServer::Fault;

class PackageWorkflowTest : public PackageTest {};

TEST_F(PackageWorkflowTest, APackageFromAManifestRefetchesACorruptSegmentAndUnpacks) {
  const auto entries = files(3, 100000);
  serve(entries);
  assetServer->addFaults({Fault::Corrupt});
  AssetDownloadHandle handle;
  const PDMProgressStruct progress = run(handle, input(PDM_WORKFLOW_PACKAGE));
  EXPECT_EQ(progress.state, PDM_COMPLETE) << errorOf(handle);
  EXPECT_EQ(progress.percentage, 100);
  EXPECT_EQ(progress.totalSize, asset.size());
  EXPECT_EQ(treeOf(work + "/data"), treeFrom(entries));
  // The corrupted range was asked again.
  const auto ranges = assetServer->rangesAsked();
  std::map<std::string, int> asked;
  for (const auto& range : ranges) ++asked[range];
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& pair) { return pair.second == 2; }));
}

TEST_F(PackageWorkflowTest, EachPackageTypeWalksItsStatesToTheEnd) {
  const auto entries = files(2, 70000);
  for (const std::int32_t type : {PDM_WORKFLOW_PACKAGE, PDM_WORKFLOW_PACKAGE_DATA, PDM_WORKFLOW_PACKAGE_OVERLAPPED}) {
    SCOPED_TRACE(type);
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::filesystem::remove_all(extracted);
    serve(entries);
    AssetDownloadHandle handle;
    const PDMProgressStruct progress = run(handle, input(type));
    EXPECT_EQ(progress.state, type == PDM_WORKFLOW_PACKAGE_OVERLAPPED ? PDM_COMPLETE_EXTRACTED : PDM_COMPLETE)
        << errorOf(handle);
    EXPECT_EQ(progress.percentage, 100);
    EXPECT_EQ(treeOf(work + "/data"), treeFrom(entries));
    if (type == PDM_WORKFLOW_PACKAGE_OVERLAPPED) {
      EXPECT_EQ(treeOf(extracted + "/data"), treeFrom(entries));
      std::map<std::string, bool> listed;
      handle.getExtractedFileList(listed);
      EXPECT_EQ(listed.size(), entries.size());
      EXPECT_TRUE(listed["data/"]);
      EXPECT_EQ(progress.extractedSize, 2u * 70000);
    }
  }
}

// Segment i of the download is segment i of the validation data, also for sizes that the engine would not choose.
TEST_F(PackageWorkflowTest, ValidationSegmentsOfAnySizeLineUpWithTheDownloadsSegments) {
  const auto entries = files(2, 5 << 20);
  for (const std::size_t segmentSize : {std::size_t{32} << 10, std::size_t{8} << 20}) {
    for (const std::int32_t type : {PDM_WORKFLOW_PACKAGE, PDM_WORKFLOW_PACKAGE_OVERLAPPED}) {
      SCOPED_TRACE(testing::Message() << segmentSize << " bytes, type " << type);
      std::filesystem::remove_all(work);
      std::filesystem::create_directories(work);
      std::filesystem::remove_all(extracted);
      serve(entries, segmentSize);
      assetServer->addFaults({Fault::Corrupt});
      AssetDownloadHandle handle;
      const PDMProgressStruct progress = run(handle, input(type));
      EXPECT_EQ(progress.state, type == PDM_WORKFLOW_PACKAGE_OVERLAPPED ? PDM_COMPLETE_EXTRACTED : PDM_COMPLETE)
          << errorOf(handle);
      EXPECT_EQ(treeOf(work + "/data"), treeFrom(entries));
      // Each range asked is a whole number of validation segments from a segment's start.
      for (const std::string& range : assetServer->rangesAsked()) {
        const std::uint64_t from = std::stoull(range.substr(0, range.find('-')));
        if (range.substr(range.find('-') + 1) != std::to_string(asset.size() - 1)) {
          EXPECT_EQ(from % segmentSize, 0u) << range;
        }
      }
    }
  }
}

TEST_F(PackageWorkflowTest, ASingleFileIsCheckedForTheMakersSignature) {
  const std::string bytes = randomBytes(150000);
  standins::FileServer server(bytes);
  PDMInputStruct in;
  in.assetInfo.initiatorURL = server.url();
  in.assetInfo.operationLocation = sandbox.path("single");
  in.assetInfo.fileName = "tool.bin";

  in.assetInfo.validateSignature = false;
  {
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, in).state, PDM_COMPLETE) << errorOf(handle);
    EXPECT_EQ(os::readFile(sandbox.path("single/tool.bin")).value_or(""), bytes);
  }
  std::filesystem::remove_all(sandbox.path("single"));
  in.assetInfo.validateSignature = true;
  {
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, in).state, PDM_ERROR_FATAL);
    EXPECT_EQ(errorOf(handle), "P:-220");
  }
  // Signed by the maker: the signature lies beside the file that the download writes.
  ::chmod(sandbox.install("codesign", "usr/bin/codesign").c_str(), 0755);
  standins::CodeSigningAuthority authority{"Trusted"};
  authority.trust();
  for (const auto& [signer, state] :
       {std::pair{"Norvu Holdings, Ltd.", PDM_COMPLETE}, std::pair{"Other Company Ltd", PDM_ERROR_FATAL}}) {
    SCOPED_TRACE(signer);
    std::filesystem::remove_all(sandbox.path("single"));
    const std::string target = sandbox.writeFile("single/tool.bin", bytes);
    authority.sign(target, signer);
    std::filesystem::remove(target);
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, in).state, state) << errorOf(handle);
  }
}

TEST_F(PackageWorkflowTest, ARerunAfterAFatalDownloadErrorDownloadsAgain) {
  standins::FileServer server(randomBytes(150000));
  PDMInputStruct in;
  in.assetInfo.initiatorURL = server.url();
  in.assetInfo.operationLocation = sandbox.path("single");
  in.assetInfo.fileName = "tool.bin";
  in.assetInfo.validateSignature = false;
  // The file changes on the server under the download, which ends it for good.
  server.addFaults({Fault::Replace});
  AssetDownloadHandle handle;
  EXPECT_EQ(run(handle, in).state, PDM_ERROR_FATAL);
  EXPECT_EQ(errorOf(handle), "P:-210,PS:412,G:-55");
  ASSERT_EQ(handle.startWorkflow(), 0);
  EXPECT_EQ(waitForEnd(handle).state, PDM_COMPLETE) << errorOf(handle);
  EXPECT_EQ(os::readFile(sandbox.path("single/tool.bin")).value_or(""), server.content());
}

TEST_F(PackageWorkflowTest, AValidAssetOnDiskIsNotDownloadedAgainAndAnInvalidOneIs) {
  const auto entries = files(2, 50000);
  serve(entries);
  std::filesystem::create_directories(work);
  { std::ofstream(work + "/file", std::ios::binary) << asset; }
  {
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, input(PDM_WORKFLOW_PACKAGE_DATA)).state, PDM_COMPLETE) << errorOf(handle);
    EXPECT_TRUE(assetServer->requests().empty());
    EXPECT_EQ(treeOf(work + "/data"), treeFrom(entries));
  }
  { std::ofstream(work + "/file", std::ios::binary) << asset.substr(0, asset.size() - 1) << 'x'; }
  {
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, input(PDM_WORKFLOW_PACKAGE_OVERLAPPED)).state, PDM_COMPLETE_EXTRACTED) << errorOf(handle);
    EXPECT_FALSE(assetServer->requests().empty());
    EXPECT_EQ(os::readFile(work + "/file").value_or(""), asset);
    EXPECT_EQ(treeOf(extracted + "/data"), treeFrom(entries));
  }
}

TEST_F(PackageWorkflowTest, AnOverlappedPackageOnDiskIsStillExtracted) {
  const auto entries = files(2, 50000);
  serve(entries);
  { std::ofstream(work + "/file", std::ios::binary) << asset; }
  AssetDownloadHandle handle;
  EXPECT_EQ(run(handle, input(PDM_WORKFLOW_PACKAGE_OVERLAPPED)).state, PDM_COMPLETE_EXTRACTED) << errorOf(handle);
  EXPECT_TRUE(assetServer->requests().empty());
  EXPECT_EQ(treeOf(extracted + "/data"), treeFrom(entries));
}

TEST_F(PackageWorkflowTest, AnAssetThatTheServerCutsShortIsNeverComplete) {
  // The server's copy ends at a segment boundary, so that every segment it sends is a valid one.
  const std::string whole = randomBytes(132072);
  for (const auto& [type, singleStream] :
       {std::pair{PDM_WORKFLOW_PACKAGE, false}, {PDM_WORKFLOW_PACKAGE_DATA, false}, {PDM_WORKFLOW_PACKAGE, true}}) {
    SCOPED_TRACE(std::to_string(type) + (singleStream ? " as one stream" : ""));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    serveBytes(whole, 65536, "", "BINARY");
    assetServer->replace(whole.substr(0, 131072), "\"v1\"");
    PDMInputStruct in = input(type);
    in.preferences.singleStreamDownload = singleStream;
    AssetDownloadHandle handle;
    const PDMProgressStruct progress = run(handle, in);
    EXPECT_FALSE(std::filesystem::exists(work + "/file"));
    if (singleStream) {
      EXPECT_TRUE(progress.state == PDM_ERROR_RESUMABLE || progress.state == PDM_ERROR_FATAL) << errorOf(handle);
      continue;
    }
    EXPECT_EQ(progress.state, PDM_ERROR_RESUMABLE);
    EXPECT_EQ(errorOf(handle), "P:-60");
    // A resume fetches the asset again, now whole.
    assetServer->replace(whole, "\"v2\"");
    ASSERT_EQ(handle.resumeWorkflow(), 0);
    EXPECT_EQ(waitForEnd(handle).state, PDM_COMPLETE) << errorOf(handle);
    if (type == PDM_WORKFLOW_PACKAGE_DATA) {
      EXPECT_EQ(md5Hex(os::readFile(work + "/file").value_or("")), md5Hex(whole));
    }
  }
}

/// `zip` with a 32-bit field of its first file entry's central-directory record set to `value`.
std::string withCentralField(std::string zip, std::size_t field, std::uint32_t value) {
  std::size_t record = zip.find(std::string("PK\x01\x02", 4));
  // The first record is the folder "data/"; the file's follows it.
  record = zip.find(std::string("PK\x01\x02", 4), record + 4);
  for (int i = 0; i < 4; ++i) zip[record + field + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return zip;
}

TEST_F(PackageWorkflowTest, AnEntryThatReachesPastTheArchivesEndFailsTheOverlappedExtraction) {
  serve(files(2, 70000));
  const std::string zip = asset;
  std::size_t record = zip.find(std::string("PK\x01\x02", 4));
  record = zip.find(std::string("PK\x01\x02", 4), record + 4);
  std::uint32_t offset = 0;
  for (int i = 3; i >= 0; --i) offset = (offset << 8) | static_cast<unsigned char>(zip[record + 42 + i]);
  const auto room = static_cast<std::uint32_t>(zip.size() - offset);
  const std::uint32_t fixedAndName = 30 + std::string("data/file0.bin").size();
  const struct {
    const char* name;
    std::size_t field;
    std::uint32_t value;
  } cases[] = {
      {"compressed size of 1 GiB", 20, 1U << 30},
      {"local header offset of 1 GiB", 42, 1U << 30},
      // One byte past the end, counting the entry's name, or only the fixed header.
      {"data one byte past the end", 20, room - fixedAndName + 1},
      {"header one byte past the end", 20, room - 30 + 1},
      {"local header offset at the end", 42, static_cast<std::uint32_t>(zip.size())},
  };
  for (const auto& [name, field, value] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    serveBytes(withCentralField(zip, field, value), 65536, "", "ZIP");
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, input(PDM_WORKFLOW_PACKAGE_OVERLAPPED)).state, PDM_COMPLETE_EXTRACTION_FAILED)
        << errorOf(handle);
  }
}

TEST_F(PackageWorkflowTest, BadPackageDataEndsWithItsErrorCode) {
  serve(files(1, 1000));
  const struct {
    const char* name;
    std::string manifest;
    std::string validation;
  } cases[] = {
      {"manifest that does not parse", "<manifest><version>", validationXml(asset, 65536)},
      {"manifest without version", "<manifest><asset_list/></manifest>", validationXml(asset, 65536)},
      {"manifest without asset", manifestXml(""), validationXml(asset, 65536)},
      {"unknown asset type", manifestXml(assetXml("zip", validationServer->url(), "/file", asset.size(), "")),
       validationXml(asset, 65536)},
      {"validation that does not parse", manifest, "<validationInfo>"},
      {"validation of another size", manifest, validationXml(asset + "x", 65536)},
      {"validation with an upper-case algorithm", manifest,
       [&] {
         std::string xml = validationXml(asset, 65536);
         xml.replace(xml.find("TYPE1"), 5, "type1");
         return xml;
       }()},
  };
  for (const auto& [name, manifestText, validation] : cases) {
    SCOPED_TRACE(name);
    validationServer->replace(validation, "\"v2\"");
    PDMInputStruct in = input(PDM_WORKFLOW_PACKAGE_DATA);
    in.assetInfo.initiatorData = manifestText;
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, in).state, PDM_ERROR_FATAL);
    EXPECT_EQ(errorOf(handle), "P:-3");
  }
}

TEST_F(PackageWorkflowTest, ASegmentThatStaysCorruptFailsTheDownloadAndAResumeStartsItAnew) {
  const auto entries = files(1, 30000);
  serve(entries);
  // One segment, corrupt on every answer until the engine gives up on it (the thirteenth), good afterwards.
  assetServer->addFaults(std::vector<Fault>(13, Fault::Corrupt));
  AssetDownloadHandle handle;
  EXPECT_EQ(run(handle, input(PDM_WORKFLOW_PACKAGE_DATA)).state, PDM_ERROR_RESUMABLE);
  PDMErrorStruct error;
  handle.getCurrentError(error);
  EXPECT_EQ(error.errorType, -60);
  EXPECT_EQ(error.errorMessage, "P:-60,PS:417,G:-60");
  EXPECT_EQ(error.errorDetail, cdnPath() + "/file");

  ASSERT_EQ(handle.resumeWorkflow(), 0);
  EXPECT_EQ(waitForEnd(handle).state, PDM_COMPLETE) << errorOf(handle);
  EXPECT_EQ(treeOf(work + "/data"), treeFrom(entries));
}

}  // namespace
}  // namespace packagetest
