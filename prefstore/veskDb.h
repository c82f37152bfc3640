#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "prefstore/KiptoStatus.h"

/// One row as read, each text empty until filled.
struct veskData {
  std::string domain;
  std::string subDomain;
  std::string key;
  std::string value;
};

/// Texts bound to the placeholders of a statement, in order.
using SqlParameters = std::vector<std::string>;

/// Runs one statement, with the busy retries of the store. With `out`, it ends holding the last column of the last
/// row (a NULL counts as "").
KiptoStatus executeGeneralSQLQuery(sqlite3* connection, const std::string& statement, std::string* out,
                                   const SqlParameters& parameters = {});

/// Runs one query and appends a row for each result row that holds one of the four columns.
KiptoStatus executeVeskDataSQLQuery(sqlite3* connection, const std::string& statement, std::vector<veskData>& rows,
                                    const SqlParameters& parameters = {});

/// The row filter: "WHERE" and one bound condition per non-empty text; nothing when all three are empty.
void createWhereClause(const std::string& domain, const std::string& subDomain, const std::string& key,
                       std::string& out, SqlParameters& parameters);

/// The store's records in one SQLite file, over one connection. One thread at a time uses it; other connections,
/// in this process or others, may share the file. It repairs a file that is damaged or no store in place, keeping
/// every record that still reads; a file that is merely busy, or that this user may not write, is never changed.
class veskDb {
public:
  veskDb() = default;
  ~veskDb();
  veskDb(const veskDb&) = delete;
  veskDb& operator=(const veskDb&) = delete;

  KiptoStatus kipto_openSession(const std::string& path, bool runningInUserContext);
  KiptoStatus kipto_initDbWithPath(const std::string& path, bool createIfMissing);
  KiptoStatus kipto_createUpdateDb();
  KiptoStatus kipto_closeSession();

  KiptoStatus executeTransaction(const std::string& command, const std::string& name);
  KiptoStatus kipto_beginTransaction(const std::string& name);
  KiptoStatus kipto_rollbackTransaction(const std::string& name);
  KiptoStatus kipto_endTransaction(const std::string& name);

  KiptoStatus kipto_getKiptoSchemaVersion(std::string& version, std::string& compatibility);
  KiptoStatus kipto_createKiptoSchema();
  KiptoStatus kipto_updateKiptoSchema();

  KiptoStatus kipto_setValueWithFields(const std::string& domain, const std::string& subDomain, const std::string& key,
                                       const std::string& value);
  KiptoStatus kipto_setValueWithFieldsNoTransaction(const std::string& domain, const std::string& subDomain,
                                                    const std::string& key, const std::string& value);
  KiptoStatus kipto_getValueWithFields(const std::string& domain, const std::string& subDomain, const std::string& key,
                                       std::string& value);
  /// Appends the rows; fields are column names or "*".
  KiptoStatus kipto_getRecordsWithFields(const std::vector<std::string>& fields, const std::string& domain,
                                         const std::string& subDomain, const std::string& key,
                                         std::vector<veskData>& rows, bool unused = false);
  /// An empty key deletes the whole subDomain.
  KiptoStatus kipto_deleteRecordWithFields(const std::string& domain, const std::string& subDomain,
                                           const std::string& key);
  KiptoStatus kipto_deleteRecordWithFieldsNoTransaction(const std::string& domain, const std::string& subDomain,
                                                        const std::string& key);

  bool kipto_isInitialized() const { return m_connection != nullptr; }
  KiptoStatus kipto_checkDBfileWriteable();
  KiptoStatus kipto_tryDBDeleteRecreate();
  KiptoStatus kipto_consumeRecreatedDB();

  /// The write rule of the store: encrypts a value under the best key there is.
  KiptoStatus kipto_tryEncrypting(const char*& value, std::string& cipherText);

protected:
  const std::string& databasePath() const { return m_databasePath; }

private:
  /// Where a file stands on its device, as lstat gives it.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  /// Whatever stands at `path`, not following a link; nothing when there is nothing.
  static std::optional<FileIdentity> entryAt(const std::string& path);
  /// The regular file at `path`, not following a link; nothing when there is none.
  static std::optional<FileIdentity> regularFileAt(const std::string& path);
  /// Whether the file at `path` refuses writes to this process's user by its mode or owner.
  static bool refusesThisUser(const std::string& path);
  /// Whether a failure of the file at `path` condemns it: it is damaged or no store, and this user may write it.
  static bool failureCondemnsFile(KiptoStatus status, const std::string& path);

  /// Repairs the damaged file in place, under the repair lock of the folder and SQLite's own write lock on the file,
  /// so that every connection to it, in this process or others, goes on with the repaired file: the fields of a
  /// header that SQLite refuses are set back, and a file with damage past them gets every record that still reads
  /// written back into it. A file that holds no store, or of which nothing reads, is kept aside first. Where the
  /// locks or the writes fail, the file stays as it is and the failure is answered. A link or anything else that
  /// stands in its place is replaced by a new file; a file of another user's is kept.
  KiptoStatus replaceFile();
  /// Opens the file at the database path again after a repair.
  KiptoStatus reopenRepairedFile();
  /// Builds a new empty store under another name and renames it over what stands at the database path.
  KiptoStatus putReplacementInPlace() const;
  /// Whether the file at the database path is still the one this connection opened.
  bool stillTheOpenedFile() const;
  /// Reads every record that the damaged file still gives, skipping what fails. Busy when another connection keeps
  /// the file from being read, which must not cost the file.
  KiptoStatus salvageRows(std::vector<veskData>& rows, int& failed);
  /// The rows that the walk and the index still give; `failed` counts the reads that failed.
  KiptoStatus readRows(std::vector<veskData>& rows, int& failed);
  /// Sets back in place, under SQLite's exclusive lock, the fields of the file's header that SQLite checks, to the
  /// values with which its pages read; a file that is no store is kept aside and emptied, which `emptied` tells, as
  /// it tells of a file that was empty already.
  KiptoStatus mendFileHeader(bool& emptied);
  /// Whether the file reads whole and its index of the keys matches its table.
  bool fileIsSound();
  /// Writes every record that still reads back into a file that is not sound, under its write lock.
  KiptoStatus rebuildIfDamaged();
  /// Makes the file hold exactly `rows`, unless its change counter is no longer `counter`: then `changed` is set and
  /// nothing is written.
  KiptoStatus writeBack(const std::vector<veskData>& rows, std::uint32_t counter, bool& changed) const;
  /// kKiptoErrCorrupt when the index of the keys and the table do not hold the same records.
  KiptoStatus checkKeyIndex();
  /// The rows of the table in the order of its pages; `read` names the records found, `failed` counts the reads
  /// that failed.
  KiptoStatus walkRows(std::vector<veskData>& rows, std::set<std::string>& read, int& failed);
  /// The rows that the index of the keys leads to, of the records not yet read.
  KiptoStatus findRowsByKey(std::vector<veskData>& rows, std::set<std::string>& read, int& failed);
  /// Writes salvaged records into a new store, all or none.
  KiptoStatus restoreRows(const std::vector<veskData>& rows);
  /// What both set operations refuse before they touch the file; kKiptoSuccess when they may go on.
  KiptoStatus checkSetArguments(const std::string& domain, const std::string& subDomain, const std::string& key) const;
  /// Runs one write in the set transaction, and `check` before the end: it answers kKiptoErrCorrupt when the file
  /// does not read back what the write made of it. A file moved away under the connection is reopened at its path.
  KiptoStatus writeInSetTransaction(const char* function, const std::string& statement, const SqlParameters& parameters,
                                    const std::function<KiptoStatus()>& check);
  /// The status of a read-back: the failure of its query, or kKiptoErrCorrupt when it did not match.
  KiptoStatus checkStatus(int result, bool matches, const std::string& query) const;
  /// Opens the file now at the database path in place of the one moved away; the caller's retry writes there.
  KiptoStatus reopenMovedFile();
  /// Before a read: when another file has taken the path, reads go to it from here on.
  void followReplacedFile();

  sqlite3* m_connection = nullptr;
  bool m_runningInUserContext = false;
  std::string m_databasePath;
  bool m_recreatedPending = false;
  // The file that the connection opened, as the path named it then; and the one the last open failed on.
  std::optional<FileIdentity> m_openedFile;
  std::optional<FileIdentity> m_failedFile;
};
