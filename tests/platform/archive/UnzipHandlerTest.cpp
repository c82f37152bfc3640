/*
 * Tests the extraction of zip archives: contents, modes, links, attributes, callbacks, navigation
 * between entries, and the refusal of damaged or escaping ones. A test describes entries with the
 * zipfixture helpers, has writeZip make a real archive in the sandbox, and runs an UnzipHandler on
 * it. Results are then read back from the disk and, where the reason for a failure matters, from
 * the captured log. Links are the delicate part: the handler collects them while files are
 * written, checks them together, and makes them last. The archive and output paths are the same
 * throughout a test, so loops clear the output folder where leftovers could hide a failure.
 */
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "os/Clock.h"
#include "os/FileContents.h"
#include "platform/archive/UnzipHandler.h"
#include "tests/platform/archive/ZipWriter.h"
#include "tests/support/RootTest.h"

namespace {

namespace fs = std::filesystem;
using namespace zipfixture;
using testing::ElementsAre;

// Repeatable pseudo-random content: the same size and seed give the same bytes. The 32-bit
// arithmetic wraps by definition, and bits 16 to 23 of each state are used. Seed 1 becomes
// 1103527590, whose shifted value 16838 leaves 0xC6 as the first byte.
std::string bytes(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  for (auto& c : data) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return data;
}

// Gives every test an archive path, an output folder and a folder next to it that must stay
// untouched. The paths are members initialized before the constructor body runs, which is why it
// can already create the outside folder.
class UnzipHandlerTest : public RootTest {
protected:
  UnzipHandlerTest() { fs::create_directories(outside); }

  bool extract(const std::vector<Entry>& entries, uint32_t compressionMode = 0) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns bool. The archive is written anew for each call, and the handler lives
    // only for this one extraction.
    EXPECT_TRUE(writeZip(zip, entries));
    UnzipHandler handler(zip.c_str());
    handler.m_compressionMode = compressionMode;
    return handler.unzipTo(out.c_str(), false, kEntryMode);
  }

  // Looks at a link itself, not at its target. The mask drops the file type, so 0100755 gives
  // 0755. If the path does not exist the zeroed status gives 0, which matches none of the expected
  // modes.
  static uint32_t permissionsOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
  }

  /// Everything below the root but the archive and the output folder.
  std::vector<std::string> writtenOutside() const {
    std::vector<std::string> found;
    for (auto walk = fs::recursive_directory_iterator(sandbox.root()); walk != fs::recursive_directory_iterator();
         ++walk) {
      const std::string path = walk->path().string();
      // The outside folder itself is expected, but the walk still goes into it, so a file written
      // there is reported. Only the output folder is left out with its whole content. The walk
      // does not follow links.
      if (path == out || path == zip || path == outside || path == sandbox.path("settings.json") ||
          path.starts_with(sandbox.root() + "/home")) {
        if (path == out) walk.disable_recursion_pending();
        continue;
      }
      // Folders below tmp are accepted, but a file left there counts as written outside.
      if (path.starts_with(sandbox.root() + "/tmp") && walk->is_directory()) continue;
      found.push_back(path.substr(sandbox.root().size()));
    }
    return found;
  }

  const std::string zip = sandbox.path("pkg.zip");
  const std::string out = sandbox.path("out");
  const std::string outside = sandbox.path("outside");
};

TEST_F(UnzipHandlerTest, PlainAndLzma2ArchivesExtractByteForByteWithModesAndLinks) {
  const std::string big = bytes(700 * 1024, 7);  // several blocks
  const std::vector<Entry> entries = {
      file("bin/run", "#!/bin/sh\n", 0755),
      file("doc/readme.txt", "read me", 0640),
      file("data/big.bin", big),
      file("data/empty", ""),
      file("win\\style\\name.txt", "backslashes"),
      folder("private/", 0700),
      linkEntry("bin/current", "run"),
      linkEntry("doc/bin", "../bin"),
      linkEntry("data/self", "."),
  };
  // Mode 0 reads the entries as the zip format stores them, mode 1 as LZMA2 data with the decoded
  // size in the local extra field. The results must be the same.
  for (const uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    fs::remove_all(out);
    std::vector<Entry> archive = entries;
    if (mode == 1) {
      // Only files are coded; folders and links come back unchanged, so link targets are plain
      // text in both modes.
      for (auto& entry : archive) entry = lzma2(entry);
    }
    ASSERT_TRUE(extract(archive, mode));
    EXPECT_EQ(os::readFile(out + "/bin/run"), "#!/bin/sh\n");
    EXPECT_EQ(os::readFile(out + "/doc/readme.txt"), "read me");
    EXPECT_EQ(os::readFile(out + "/data/big.bin"), big);
    EXPECT_EQ(os::readFile(out + "/data/empty"), "");
    EXPECT_EQ(os::readFile(out + "/win/style/name.txt"), "backslashes");
    EXPECT_EQ(permissionsOf(out + "/bin/run"), 0755u);
    EXPECT_EQ(permissionsOf(out + "/doc/readme.txt"), 0640u);
    EXPECT_EQ(permissionsOf(out + "/private"), 0700u);
    EXPECT_EQ(fs::read_symlink(out + "/bin/current"), "run");
    EXPECT_EQ(fs::read_symlink(out + "/doc/bin"), "../bin");
    // Goes through two links: doc/bin leads to bin, and current in it leads to run.
    EXPECT_EQ(os::readFile(out + "/doc/bin/current"), "#!/bin/sh\n");
    EXPECT_TRUE(fs::is_symlink(out + "/data/self"));
  }
}

TEST_F(UnzipHandlerTest, WhatLeadsOutOfTheFolderFailsAndWritesNothingOutside) {
  // Some links look harmless alone. d/a with the target ".." leads to the output folder, which is
  // still inside. Read as text, a/../outside in d is d/outside; but through d/a the ".." starts at
  // the output folder and climbs to its parent, so d/b reaches the real outside folder. The order
  // of the records must not matter, hence both orders.
  const struct {
    const char* what;
    std::vector<Entry> entries;
  } cases[] = {
      {"a parent component", {file("../evil", "x")}},
      {"a parent further in", {file("a/../../evil", "x")}},
      {"a parent in a Windows name", {file("a\\..\\..\\evil", "x")}},
      {"an absolute link", {linkEntry("abs", "/etc")}},
      {"a link upwards", {linkEntry("up", "../outside")}},
      {"a link out through another", {linkEntry("d/a", ".."), linkEntry("d/b", "a/../outside")}},
      {"the same, the other way round", {linkEntry("d/b", "a/../outside"), linkEntry("d/a", "..")}},
      {"a link through a planted link", {linkEntry("x", "planted/../..")}},
      {"a file through a planted link", {file("planted/evil", "x")}},
      {"an AppleDouble through a planted link", {file("__MACOSX/planted/._evil", "x")}},
      {"a link through a planted link", {linkEntry("planted/evil", "x")}},
      // "./a" and "a" are one path: checked with the second target, made with the first.
      {"two records for one link", {linkEntry("./a", "."), linkEntry("a", "z/z/z"), linkEntry("./b", "a/../outside")}},
      {"two records for one link, the same name", {linkEntry("m", "first"), linkEntry("m", "second")}},
      {"an AppleDouble for the folder above", {file("__MACOSX/._..", appleDoubleWithTag())}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    log.clear();
    fs::remove_all(out);
    fs::create_directories(out);
    // A link that was there before the extraction and leads out. The handler must not write or
    // link through it, although no entry of the archive made it.
    fs::create_directory_symlink(outside, out + "/planted");
    EXPECT_FALSE(extract(test.entries));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_THAT(writtenOutside(), ElementsAre());
    // An AppleDouble file sets attributes on the file it is named after, here "..", which writes
    // no file that the walk above could find. So the folders above are asked for the attribute
    // itself; a negative result means it is absent.
    for (const std::string& above : {sandbox.root(), fs::path(sandbox.root()).parent_path().string()}) {
      EXPECT_LT(::getxattr(above.c_str(), "user.com.x.tag", nullptr, 0), 0) << above;
    }
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      // Nothing that leads out was made.
      if (entry.is_symlink()) {
        // Not even the links that stay inside, such as d/a, may exist: one bad link keeps the
        // others of its archive from being made.
        EXPECT_EQ(entry.path(), out + "/planted");
      }
    }
  }
}

TEST_F(UnzipHandlerTest, DamageAndWhatCannotBeReadFailTheEntry) {
  // These are 29 bytes, so "29" is the correct decoded size; the cases below give 30 and 28 to be
  // one off in each direction.
  const std::string data = "the real content of the entry";
  std::string unterminated = lzma2(data);
  unterminated.pop_back();  // the end marker
  Entry crc = file("f", data);
  // Flipping one bit makes sure that the stored checksum differs from the right one.
  crc.crc = crcOf(data) ^ 1;
  Entry encrypted = file("f", data);
  encrypted.encrypted = true;
  // A size beyond the data keeps the CRC from being checked at all.
  Entry longer = file("f", data);
  longer.size = data.size() + 5;
  // The checksum is wrong too, yet the expected message is about the size: the missing bytes have
  // to be noticed on their own.
  longer.crc = crcOf(data) ^ 1;
  Entry longerLzma2 = lzma2(file("f", data));
  // For an LZMA2 entry the zip size counts the coded bytes. The decoded size in the extra field
  // stays correct, so only the zip size is wrong here.
  longerLzma2.size = longerLzma2.data.size() + 5;
  longerLzma2.crc = crcOf(longerLzma2.data) ^ 1;
  Entry longerLink = linkEntry("l", "f");
  longerLink.size = 2;
  // Sets the coded data and the extra field separately, so that they can contradict each other,
  // which the fixture's lzma2 for entries does not allow.
  const auto lzmaEntry = [&](std::string coded, std::string extra) {
    Entry entry = file("f", std::move(coded));
    entry.localExtra = std::move(extra);
    return entry;
  };
  // Each case names the message it must log, so an entry that fails for another reason does not
  // pass.
  const struct {
    const char* what;
    Entry entry;
    uint32_t mode;
    const char* logged;
  } cases[] = {
      {"a CRC mismatch", crc, 0, "CRC mismatch for file"},
      {"a size beyond the data", longer, 0, "Size mismatch for file"},
      {"an LZMA2 entry with a size beyond its data", longerLzma2, 1, "Size mismatch for file"},
      {"a link target shorter than its size", longerLink, 0, "Failed to read the link target of"},
      {"a link target longer than any link holds", linkEntry("l", std::string(PATH_MAX, 'a')), 0,
       "Failed to read the link target of"},
      {"an encrypted entry", encrypted, 0, "Failed to unzOpenCurrentFilePassword: "},
      {"an unknown compression mode", file("f", data), 7, "Unknown compression mode 7"},
      {"an LZMA2 stream without its end marker", lzmaEntry(unterminated, std::to_string(data.size())), 1,
       "some error for file"},
      {"an LZMA2 stream shorter than its size", lzmaEntry(lzma2(data), std::to_string(data.size() + 1)), 1,
       "some error for file"},
      {"an LZMA2 stream longer than its size", lzmaEntry(lzma2(data), std::to_string(data.size() - 1)), 1,
       "some error for file"},
      {"damaged LZMA2 data", lzmaEntry(std::string("\x18") + bytes(200, 3), "29"), 1, "some error for file"},
      {"no decoded size", lzmaEntry(lzma2(data), ""), 1, "Failed to get extra local size for file"},
      {"a size that is no number", lzmaEntry(lzma2(data), "29 bytes"), 1, "Bad decoded size for file"},
      {"a size too large to hold", lzmaEntry(lzma2(data), "99999999999"), 1, "Bad decoded size for file"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // Several cases expect the same text; without clearing, a message from an earlier case would
    // satisfy a later one.
    log.clear();
    EXPECT_FALSE(extract({test.entry}, test.mode));
    EXPECT_TRUE(log.contains(test.logged));
  }
}

TEST_F(UnzipHandlerTest, AnArchiveCutShortDoesNotOpenAndWritesNothing) {
  // Content that hardly compresses keeps the first entry far longer than 200 bytes, so the last
  // cut below takes its 100 bytes out of that entry's data.
  ASSERT_TRUE(writeZip(zip, {file("a", bytes(5000, 1)), file("b", "b")}));
  const std::string whole = *os::readFile(zip);
  // Without its end record, its central directory, its first bytes, or a piece of an entry.
  constexpr size_t kEndRecord = 22;
  for (const auto& cut : {whole.substr(0, whole.size() - kEndRecord), whole.substr(0, whole.size() / 2),
                          whole.substr(10), whole.substr(0, 100) + whole.substr(200)}) {
    fs::remove_all(out);
    ASSERT_TRUE(os::writeFileAtomically(zip, cut));
    EXPECT_FALSE(UnzipHandler().unzip(zip.c_str(), out.c_str(), false, kEntryMode)) << cut.size();
    // The archive is refused before the output folder is created.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(UnzipHandlerTest, TheCallbackCanSkipAFileStopTheExtractionOrStopTheLinks) {
  struct Answers {
    std::string entry;
    uint32_t event;
    ZLibCallbackAction answer;
    std::vector<std::string> seen;
  };
  // Captures nothing and gets its state through userData. It answers as the case demands only for
  // the one entry and event given, and lets everything else continue.
  const auto callback = [](ZLibCBData* data) {
    auto& answers = *static_cast<Answers*>(data->userData);
    // Block events are answered first and not recorded, as their number depends on the size of the
    // data.
    if (data->event == kUnzipBlockWritten) return kUnzipContinue;
    answers.seen.push_back(std::to_string(data->event) + " " + data->entryName);
    return data->event == answers.event && answers.entry == data->entryName ? answers.answer : kUnzipContinue;
  };
  const std::vector<Entry> entries = {file("a", "a"), file("b", "b"), linkEntry("l1", "a"), linkEntry("l2", "b")};
  ASSERT_TRUE(writeZip(zip, entries));
  // Skipping a still makes l1, which then points to nothing. Stopping at a file fails the
  // extraction and leaves nothing behind, while stopping after the first link counts as success
  // and only leaves out l2.
  const struct {
    Answers answers;
    bool result;
    std::vector<std::string> exist;
  } cases[] = {
      {{"a", kUnzipFileStarts, kUnzipSkip, {}}, true, {"b", "l1", "l2"}},
      {{"a", kUnzipFileStarts, kUnzipStop, {}}, false, {}},
      {{"l1", kUnzipEntryDone, kUnzipStop, {}}, true, {"a", "b", "l1"}},
  };
  // A copy, because the cases are const and the callback appends to the answers it is given.
  for (auto test : cases) {
    fs::remove_all(out);
    UnzipHandler handler(zip.c_str());
    handler.setCallback(callback, &test.answers);
    EXPECT_EQ(handler.unzipTo(out.c_str(), false, kEntryMode), test.result);
    std::vector<std::string> exist;
    // The stopped extraction leaves no folder, and iterating over a missing one would throw.
    if (fs::exists(out)) {
      for (const auto& entry : fs::directory_iterator(out)) exist.push_back(entry.path().filename());
    }
    // A directory is listed in no particular order.
    std::ranges::sort(exist);
    EXPECT_EQ(exist, test.exist) << test.answers.entry;
  }
}

TEST_F(UnzipHandlerTest, LinksComeLastInPathOrderAndAgainIsFine) {
  UnzipHandler handler;
  // The links are stored first and in reverse order, so the expected order a, m, z cannot come
  // from the archive. The target of m does not exist, which is no obstacle to making the link.
  ASSERT_TRUE(writeZip(zip, {linkEntry("z", "a"), linkEntry("m", "first"), file("a", "content")}));
  ASSERT_TRUE(handler.openZip(zip.c_str()));
  std::vector<std::string> order;
  handler.setCallback(
      [](ZLibCBData* data) {
        if (data->event == kUnzipEntryDone && !data->isFolder) {
          static_cast<std::vector<std::string>*>(data->userData)->push_back(data->entryName);
        }
        return kUnzipContinue;
      },
      &order);
  ASSERT_TRUE(handler.unzipTo(out.c_str(), false, kEntryMode));
  EXPECT_THAT(order, ElementsAre("a", "m", "z"));
  EXPECT_EQ(fs::read_symlink(out + "/m"), "first");

  // Identical links already there are no failure; a different thing in a link's place is.
  EXPECT_TRUE(handler.unzipTo(out.c_str(), false, kEntryMode));
  fs::remove(out + "/z");
  // A folder now stands where the link z belongs. It is neither replaced nor accepted as the link.
  fs::create_directory(out + "/z");
  EXPECT_FALSE(handler.unzipTo(out.c_str(), false, kEntryMode));
  EXPECT_TRUE(log.contains("Failed to create link"));
}

TEST_F(UnzipHandlerTest, AnAppleDoubleFileGivesItsAttributesAndLeavesWayForALink) {
  const std::string appleDouble = appleDoubleWithTag();
  // The AppleDouble file for lnk arrives before the link does. If it left a file named lnk behind,
  // the link could not be made.
  ASSERT_TRUE(extract({file("doc/note.txt", "note"), file("__MACOSX/doc/._note.txt", appleDouble),
                       file("__MACOSX/._lnk", appleDouble), file("__MACOSX/doc/not-apple-double", "x"),
                       folder("__MACOSX/kept/"), linkEntry("lnk", "doc/note.txt")}));
  char value[16] = {};
  // The call returns the length of the value, 4 for "blue", without a terminator; the zeroed array
  // supplies the one that the string comparison needs.
  EXPECT_EQ(::getxattr((out + "/doc/note.txt").c_str(), "user.com.x.tag", value, sizeof value), 4);
  EXPECT_STREQ(value, "blue");
  EXPECT_EQ(os::readFile(out + "/doc/note.txt"), "note");
  EXPECT_EQ(fs::read_symlink(out + "/lnk"), "doc/note.txt");
  // Below __MACOSX a file without the "._" prefix is not extracted, whereas a folder entry is.
  EXPECT_FALSE(fs::exists(out + "/__MACOSX/doc/not-apple-double"));
  EXPECT_TRUE(fs::is_directory(out + "/__MACOSX/kept"));
  // No temporary file may remain from reading the attributes.
  EXPECT_TRUE(fs::is_empty(sandbox.path("tmp")));

  EXPECT_FALSE(extract({file("__MACOSX/._broken", "not an AppleDouble file")}));
}

TEST_F(UnzipHandlerTest, EntriesAreFoundByExtensionNameAndPosition) {
  ASSERT_TRUE(
      writeZip(zip, {file("top.txt", "1"), file("a/b.xml", "2"), file("dir/NAME.TXT", "3"), file("noext", "4")}));
  UnzipHandler handler(zip.c_str());
  UZ_FileInfo info;
  EXPECT_EQ(handler.getFileCount(), 4u);
  // Extensions match regardless of case. Only one entry has this one, so the search for the next
  // fails.
  ASSERT_TRUE(handler.gotoFirstFile("XML"));
  ASSERT_TRUE(handler.getFileInfo(info));
  EXPECT_STREQ(info.name, "a/b.xml");
  EXPECT_FALSE(handler.gotoNextFile("xml"));

  // With true only the last part of the name counts, and case does not: name.txt finds
  // dir/NAME.TXT. With false the folder belongs to the name, so b.xml alone does not find a/b.xml.
  ASSERT_TRUE(handler.gotoFile("name.txt", true));
  ASSERT_TRUE(handler.getFileInfo(info));
  EXPECT_STREQ(info.name, "dir/NAME.TXT");
  EXPECT_FALSE(handler.gotoFile("b.xml", false));
  // Positions count from 0, so the four entries are 0 to 3.
  EXPECT_FALSE(handler.gotoFile(4));

  // Offsets point at the local header and at the central directory.
  const std::string archive = *os::readFile(zip);
  uint64_t position = 0, number = 0;
  ASSERT_TRUE(handler.getFileInfo(3, info));
  ASSERT_TRUE(handler.getFileOffset(position, number));
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(archive.substr(info.localHeaderOffset, 4), "PK\x03\x04");
  // The fixed part of a local header is 30 bytes long, and the name follows it.
  EXPECT_EQ(archive.substr(info.localHeaderOffset + 30, 5), "noext");
  EXPECT_EQ(archive.substr(handler.getcentralOffset(), 4), "PK\x01\x02");
  ASSERT_TRUE(handler.getFileInfo(info));
  EXPECT_STREQ(info.name, "noext");  // the current entry stayed
  // Moves away first, so that finding noext again shows that the saved offset and number lead back
  // to it.
  ASSERT_TRUE(handler.gotoFile(0));
  ASSERT_TRUE(handler.gotoFile(position, number));
  ASSERT_TRUE(handler.getFileInfo(info));
  EXPECT_STREQ(info.name, "noext");
  EXPECT_EQ(handler.getUnzipSize(), 4u);
  EXPECT_EQ(UnzipHandler::GetUnzipSize(zip.c_str()), 4u);
  EXPECT_FALSE(handler.openZip(sandbox.path("missing.zip").c_str()));
  EXPECT_EQ(handler.getUnzipSize(), 0u);  // nothing is left of the archive that was open
}

TEST_F(UnzipHandlerTest, TheCentralDirectoryIsFoundFromTheEndRecordAlone) {
  ASSERT_TRUE(writeZip(zip, {file("a", "aaaa"), file("b", "bb")}));
  const std::string whole = os::readFile(zip).value_or("");
  const size_t end = whole.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  uint64_t central = 0;
  // The end record holds the directory's offset in four bytes at 16, lowest first, so they are
  // read from the top down: 10 02 00 00 gives 0x0210, or 528. The cast keeps bytes from 0x80 up
  // from being extended with their sign.
  for (int i = 3; i >= 0; --i) central = central << 8 | static_cast<unsigned char>(whole[end + 16 + i]);
  // As a download in progress leaves it: the directory not yet written, the end record there; and with bytes in
  // front of the archive.
  std::string unwritten = whole;
  // Only the directory is blanked. The length and the end record stay, so offset and entry count
  // must still be found.
  std::fill(unwritten.begin() + static_cast<long>(central), unwritten.begin() + static_cast<long>(end), '\0');
  // The same directory behind zip64 end records, which the end record points to.
  const auto le = [](uint64_t value, int size) {
    std::string text;
    for (int i = 0; i < size; ++i) text += static_cast<char>(value >> (8 * i));
    return text;
  };
  const uint64_t entries = 2;
  const uint64_t directorySize = end - central;
  // Adds a zip64 end record of 56 bytes and its locator of 20 between the directory and the old
  // end record. The 44 counts what follows the record's first 12 bytes, and the locator gives the
  // record's position, which is where the old end record began.
  std::string zip64 = whole.substr(0, end) + le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) +
                      le(0, 4) + le(entries, 8) + le(entries, 8) + le(directorySize, 8) + le(central, 8) +
                      le(0x07064b50, 4) + le(0, 4) + le(end, 8) + le(1, 4) + whole.substr(end);
  // The end record is the last 22 bytes. All ones in its offset field tell the reader to take the
  // offset from the zip64 record.
  zip64.replace(zip64.size() - 22 + 16, 4, le(0xFFFFFFFF, 4));
  const struct {
    const char* what;
    std::string bytes;
    uint64_t central;
  } cases[] = {{"whole", whole, central},
               {"directory unwritten", unwritten, central},
               {"bytes in front", std::string(100, 'x') + whole, central + 100},
               {"zip64 end records", zip64, central}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_TRUE(os::writeFileAtomically(zip, test.bytes));
    UnzipHandler handler(zip.c_str());
    // With 100 bytes in front, the stored offset is still the old one; the handler has to report
    // where the directory really is.
    EXPECT_EQ(handler.getcentralOffset(), test.central);
    EXPECT_EQ(handler.getFileCount(), entries);
  }
  EXPECT_EQ(UnzipHandler().getcentralOffset(), 0u);
}

TEST_F(UnzipHandlerTest, AfterForgettingItsReadsAnOpenArchiveIsReadAsTheDiskHoldsItNow) {
  Entry first = file("first", bytes(3000, 1));
  // Stored without compression, the entry is longer than its 3000 bytes of content, so the 2000
  // bytes blanked below cover its local header and part of its data.
  first.deflate = false;
  ASSERT_TRUE(writeZip(zip, {first, file("second", "bb")}));
  const std::string whole = os::readFile(zip).value_or("");
  // As a download in progress leaves it: the first entry's bytes have not arrived yet.
  std::string arriving = whole;
  std::fill(arriving.begin(), arriving.begin() + 2000, '\0');
  ASSERT_TRUE(os::writeFileAtomically(zip, arriving));
  UnzipHandler handler(zip.c_str());
  const auto extractFirst = [&] {
    return handler.gotoFile("first", false) && handler.unzipFile(out.c_str(), false, kEntryMode, true);
  };
  EXPECT_FALSE(extractFirst());
  {
    // The same file, written in place.
    std::ofstream(zip, std::ios::binary | std::ios::in | std::ios::out) << whole;
  }
  EXPECT_TRUE(handler.forgetReads());
  ASSERT_TRUE(extractFirst());
  EXPECT_EQ(os::readFile(out + "/first"), first.data);
  // Without an open archive there are no reads to forget, and the call says so.
  EXPECT_FALSE(UnzipHandler().forgetReads());
}

TEST_F(UnzipHandlerTest, TheDefaultFolderIsTheArchivesNameAndNoArchiveFails) {
  ASSERT_TRUE(writeZip(zip, {file("inside", "x")}));
  UnzipHandler handler(zip.c_str());
  // No folder is given, so pkg.zip is extracted to pkg beside it.
  ASSERT_TRUE(handler.unzip(false));
  EXPECT_EQ(os::readFile(sandbox.path("pkg/inside")), "x");
  // An output folder must exist already and must be a real folder; a link to one is refused too.
  EXPECT_FALSE(handler.setOutputFolder(sandbox.path("missing").c_str()));
  fs::create_directory_symlink(outside, sandbox.path("linked"));
  EXPECT_FALSE(handler.setOutputFolder(sandbox.path("linked").c_str()));

  // This reader does not open an archive without entries at all.
  ASSERT_TRUE(writeZip(zip, {}));
  EXPECT_FALSE(UnzipHandler().unzip(zip.c_str(), out.c_str(), false, kEntryMode));
  EXPECT_FALSE(fs::exists(out));
  UnzipHandler none;
  EXPECT_FALSE(none.unzipFile(0, out.c_str(), false, kEntryMode));
  EXPECT_TRUE(log.contains("NULL unzip File. OpenZip not called successfully."));
}

TEST_F(UnzipHandlerTest, EntryByEntryTheLinksComeWithHandleSymlinksAndAreCheckedAllTogether) {
  const auto extractEach = [&](const std::vector<Entry>& entries) {
    EXPECT_TRUE(writeZip(zip, entries));
    UnzipHandler handler(zip.c_str());
    // An archive without a first entry leaves this false and fails the check below. In the loop
    // unzipFile stands before the &&, so the remaining entries are still extracted after a
    // failure.
    bool each = handler.gotoFirstFile();
    for (bool more = each; more; more = handler.gotoNextFile())
      each = handler.unzipFile(out.c_str(), false, kEntryMode, true) && each;
    EXPECT_TRUE(each);
    EXPECT_FALSE(fs::is_symlink(out + "/d/a"));  // not before handleSymlinks
    const bool linked = handler.handleSymlinks();
    EXPECT_EQ(handler.handleSymlinks(), linked);  // the pending links are kept, and made again idempotently
    return linked;
  };
  // Each link alone stays inside; together the second leads out through the first.
  EXPECT_FALSE(extractEach({linkEntry("d/b", "a/../outside"), linkEntry("d/a", "..")}));
  // The check covers the whole set before the first link is made, so d/a is missing as well,
  // although it stays inside by itself.
  EXPECT_FALSE(fs::exists(out + "/d/a") || fs::exists(out + "/d/b"));
  EXPECT_TRUE(extractEach({file("d/f", "f"), linkEntry("d/a", "f"), linkEntry("d/b", "a")}));
  EXPECT_EQ(os::readFile(out + "/d/b"), "f");
  EXPECT_THAT(writtenOutside(), ElementsAre());
}

// Only the last part of each name is kept, so a/b/deep.txt lands directly in the output folder and
// its folders are not made.
TEST_F(UnzipHandlerTest, FlatteningDropsTheFoldersOfEachName) {
  ASSERT_TRUE(writeZip(zip, {file("a/b/deep.txt", "d"), file("top.txt", "t")}));
  ASSERT_TRUE(UnzipHandler(zip.c_str()).unzipTo(out.c_str(), true, kEntryMode));
  EXPECT_EQ(os::readFile(out + "/deep.txt"), "d");
  EXPECT_EQ(os::readFile(out + "/top.txt"), "t");
  EXPECT_FALSE(fs::exists(out + "/a"));
}

TEST_F(UnzipHandlerTest, AFileThatCannotBeOpenedIsTriedTwentyTimes) {
  os::Clock::setSpeed(1000);
  // A folder with the file's name makes every attempt to open it for writing fail.
  fs::create_directories(out + "/taken");
  EXPECT_FALSE(extract({file("taken", "x")}));
  size_t retries = 0;
  for (const auto& line : log.lines()) retries += line.level == tamsel::TRACE;
  // The first attempt and 19 retries make twenty; each retry logs one line at TRACE level, and no
  // other line may have that level.
  EXPECT_EQ(retries, 19u);
  EXPECT_TRUE(log.contains("Cannot open file '" + out + "/taken' after all retries for writing: "));
}

TEST_F(UnzipHandlerTest, AGivenModeAppliesToEveryFileButTheKindComesFromTheEntry) {
  ASSERT_TRUE(extract({file("plain", "p", 0600), {"nomode", "n", 0}, linkEntry("lnk", "plain")}));
  EXPECT_EQ(
      permissionsOf(out + "/nomode"), 0666u & ~[] {
        // The mask can only be read by setting a new one, so it is set to 0 and put back at once.
        // With a mask of 022 the expected mode is 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
  UnzipHandler handler(zip.c_str());
  fs::remove_all(out);
  // The given mode includes the type bits of a regular file. They must not turn the link into a
  // file; both files get 0604, whatever the archive says about them.
  ASSERT_TRUE(handler.unzipTo(out.c_str(), false, 0100604));
  EXPECT_EQ(permissionsOf(out + "/plain"), 0604u);
  EXPECT_EQ(permissionsOf(out + "/nomode"), 0604u);
  EXPECT_TRUE(fs::is_symlink(out + "/lnk"));
}

}  // namespace
