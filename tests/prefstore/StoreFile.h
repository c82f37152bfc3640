#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "os/Descriptor.h"

// The store's file at rest, as the tests read and damage it.

constexpr long kPage = 4096;

/// The page where the table or index `name` of the file at `path` starts, counted from 1.
inline long rootPage(const std::string& path, const std::string& name) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &query, nullptr);
  sqlite3_bind_text(query, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const long root = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : 0;
  sqlite3_finalize(query);
  sqlite3_close(raw);
  return root;
}

/// The bytes of one page of a file at rest, and a way to change them there.
class Page {
public:
  Page(std::string path, long number) : m_path(std::move(path)), m_start((number - 1) * kPage) {}

  unsigned byte(long offset) const {
    unsigned char value = 0;
    const os::Descriptor in(::open(m_path.c_str(), O_RDONLY));
    EXPECT_EQ(::pread(in.get(), &value, 1, m_start + offset), 1);
    return value;
  }
  unsigned word(long offset) const { return byte(offset) << 8 | byte(offset + 1); }
  long child(int cell) const {
    const long at = word(12 + 2 * cell);
    return static_cast<long>(byte(at)) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
  }

  void put(long offset, unsigned value) const {
    const auto byte = static_cast<unsigned char>(value);
    const os::Descriptor out(::open(m_path.c_str(), O_WRONLY));
    EXPECT_EQ(::pwrite(out.get(), &byte, 1, m_start + offset), 1);
  }
  void flip(long offset, unsigned mask) const { put(offset, byte(offset) ^ mask); }

private:
  std::string m_path;
  long m_start;
};

/// What a bare connection reads for one key, found through the index of the keys or by its row id; or nothing.
inline std::optional<std::string> bareValue(const std::string& path, const std::string& key, long rowid = 0) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw,
                     rowid ? "SELECT value FROM vesk_data WHERE key = ? AND rowid = ?"
                           : "SELECT value FROM vesk_data WHERE domain = 'Prefs' AND subDomain = 'General' AND key = ?",
                     -1, &query, nullptr);
  sqlite3_bind_text(query, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(query, 2, rowid);
  std::optional<std::string> value;
  if (sqlite3_step(query) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
  sqlite3_finalize(query);
  sqlite3_close(raw);
  return value;
}

inline std::string integrity(const std::string& path) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string check;
  sqlite3_exec(
      raw, "PRAGMA integrity_check",
      [](void* out, int, char** row, char**) {
        *static_cast<std::string*>(out) += row[0] ? row[0] : "";
        return 0;
      },
      &check, nullptr);
  sqlite3_close(raw);
  return check;
}

/// Sets one byte of the file at rest and then its change counter on: every connection drops what it holds of the
/// file and meets the damage, as it would after a write by another connection.
inline void plantDamage(const std::string& path, long offset, unsigned char value) {
  const os::Descriptor file(::open(path.c_str(), O_RDWR));
  ASSERT_TRUE(file);
  ASSERT_EQ(::pwrite(file.get(), &value, 1, offset), 1);
  unsigned char counter[4] = {};
  ASSERT_EQ(::pread(file.get(), counter, 4, 24), 4);
  for (int i = 3; i >= 0 && ++counter[i] == 0; --i) {
  }
  ASSERT_EQ(::pwrite(file.get(), counter, 4, 24), 4);
}
