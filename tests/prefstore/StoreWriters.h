#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "include/vesk.h"
#include "os/ChildProcess.h"
#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "standins/Sandbox.h"

/// A vesk-client that writes, and prints each key whose set answered 0.
struct Writer {
  explicit Writer(std::vector<std::string> arguments) : output(::memfd_create("writer", 0)) {
    process =
        os::ChildProcess::start({standins::builtFile("vesk-client"), std::move(arguments)}, {-1, output.get(), -1});
  }

  /// The keys printed so far, each followed by its line feed: a line cut by a kill was never answered.
  std::vector<std::string> answered() const {
    std::vector<std::string> keys;
    std::istringstream lines(os::readFile("/proc/self/fd/" + std::to_string(output.get())).value_or(""));
    for (std::string key; std::getline(lines, key);) {
      if (!lines.eof()) keys.push_back(key);
    }
    return keys;
  }

  os::Descriptor output;
  std::optional<os::ChildProcess> process;
};

/// Reads back, from a fresh reference, each key that the writers printed and that `excused` does not hold; the number
/// of keys read. A key ends in the number of its value.
inline int expectEveryAnsweredSetReads(const std::string& database, const std::vector<std::unique_ptr<Writer>>& writers,
                                       const std::set<std::string>& excused = {}) {
  void* ref = vesk_createLibRef(database.c_str());
  EXPECT_NE(ref, nullptr);
  int answered = 0;
  for (const auto& writer : writers) {
    for (const std::string& key : writer->answered()) {
      if (excused.contains(key)) continue;
      char buffer[64] = {};
      char* data = buffer;
      int size = sizeof buffer;
      EXPECT_EQ(vesk_getValueForKey(ref, "Writers", "Many", key.c_str(), &data, &size, true), 0) << key;
      EXPECT_EQ(std::string(buffer), "value-" + key.substr(key.rfind('-') + 1)) << key;
      ++answered;
    }
  }
  EXPECT_EQ(vesk_freeLibRef(&ref), 0);
  return answered;
}
