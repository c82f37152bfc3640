#include "prefstore/veskDb.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "include/vesk_native.h"
#include "os/Clock.h"
#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "prefstore/StoreLog.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBusyRuns = 6;
constexpr auto kBusyPause = 500ms;
// The connection's own busy time-out, kept on the library's clock so that tests can shorten it.
constexpr auto kBusyTimeout = 2000ms;
constexpr auto kBusyStep = 10ms;

constexpr const char* kDataTable =
    "CREATE TABLE IF NOT EXISTS vesk_data ( domain varchar(25), subDomain varchar(25), key varchar(100), value TEXT, "
    "PRIMARY KEY (domain, subDomain, key) );";
constexpr const char* kMetaTable =
    "CREATE TABLE IF NOT EXISTS vesk_meta ( key varchar(25), value TEXT, constraint pk PRIMARY KEY (key) )";
constexpr const char* kSchemaVersionRow =
    "INSERT OR REPLACE INTO vesk_meta (key, value) VALUES ('schema_version', '1')";
constexpr const char* kCompatibilityRow =
    "INSERT OR REPLACE INTO vesk_meta (key, value) VALUES ('schema_compatibility_version', '1')";
constexpr const char* kSchemaVersionQuery = "SELECT value FROM vesk_meta WHERE key='schema_version'";
constexpr const char* kCompatibilityQuery = "SELECT value FROM vesk_meta WHERE key='schema_compatibility_version'";
constexpr const char* kTableCount = "select count(*) from sqlite_master";
constexpr const char* kInsertRecord =
    "INSERT OR REPLACE INTO vesk_data (domain, subDomain, key, value) VALUES (?, ?, ?, ?)";
// The salvage keeps one row of each record; should it give one twice, the restore still goes through.
constexpr const char* kRestoreRecord =
    "INSERT OR IGNORE INTO vesk_data (domain, subDomain, key, value) VALUES (?, ?, ?, ?)";
constexpr const char* kHighestRowId = "SELECT max(rowid) FROM vesk_data";
constexpr const char* kAllRows = "SELECT rowid, domain, subDomain, key, value FROM vesk_data";
constexpr const char* kAllKeys = "SELECT domain, subDomain, key FROM vesk_data ORDER BY domain, subDomain, key";
constexpr const char* kRowsAfter =
    "SELECT rowid, domain, subDomain, key, value FROM vesk_data WHERE rowid >= ? ORDER BY rowid";
// How many row ids in a row may fail to read, when the highest is not known, before the search for more ends.
constexpr int kBlindSteps = 4096;
constexpr const char* kSelectValue = "SELECT value FROM vesk_data WHERE domain = ? AND subDomain = ? AND key = ?";

constexpr mode_t kFileMode = 0644;

constexpr const char* kCreateTransaction = "CREATE DB";
constexpr const char* kSetTransaction = "setValueTransaction";
constexpr int kExpectedVersion = 1;

constexpr std::array<const char*, 4> kColumns = {"domain", "subDomain", "key", "value"};

struct StatusOfResult {
  int result;
  KiptoStatus status;
};

constexpr StatusOfResult kSqliteStatuses[] = {
    {SQLITE_OK, kKiptoSuccess},        {SQLITE_ROW, kKiptoSuccess},
    {SQLITE_DONE, kKiptoSuccess},      {SQLITE_PERM, kKiptoErrAuth},
    {SQLITE_READONLY, kKiptoErrAuth},  {SQLITE_CANTOPEN, kKiptoErrAuth},
    {SQLITE_AUTH, kKiptoErrAuth},      {SQLITE_BUSY, kKiptoErrBusy},
    {SQLITE_NOMEM, kKiptoErrNoMemory}, {SQLITE_IOERR, kKiptoErrIO},
    {SQLITE_FULL, kKiptoErrIO},        {SQLITE_CORRUPT, kKiptoErrCorrupt},
    {SQLITE_NOTADB, kKiptoErrCorrupt}, {SQLITE_NOTFOUND, kKiptoErrNotFound},
    {SQLITE_EMPTY, kKiptoErrNotFound}, {SQLITE_CONSTRAINT, kKiptoErrConstraint}};

int busyHandler(void*, int count) {
  return count < kBusyTimeout / kBusyStep && os::Clock::sleep(kBusyStep) ? 1 : 0;
}

using RowVisitor = std::function<void(sqlite3_stmt*)>;

/// Binds the texts in order. A text that SQLite refuses, such as one over its length limit, fails the statement,
/// which must then not run: its placeholder would stay NULL and the NULL would be written.
int bindTexts(sqlite3_stmt* prepared, const SqlParameters& parameters) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const int bound = sqlite3_bind_text64(prepared, static_cast<int>(i + 1), parameters[i].data(), parameters[i].size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8);
    if (bound != SQLITE_OK) return bound;
  }
  return SQLITE_OK;
}

/// Runs a statement until it is done, again after a pause while the file stays busy. `restart` drops what a busy
/// attempt delivered, so that each row arrives once.
int runStatement(sqlite3* connection, const std::string& statement, const SqlParameters& parameters,
                 const RowVisitor& onRow, const std::function<void()>& restart) {
  sqlite3_stmt* prepared = nullptr;
  int result = SQLITE_OK;
  for (int run = 1;; ++run) {
    // Preparing reads the schema, so a file locked by another connection can be busy before the first step.
    if (!prepared) result = sqlite3_prepare_v2(connection, statement.c_str(), -1, &prepared, nullptr);
    if (prepared) {
      result = bindTexts(prepared, parameters);
      if (result == SQLITE_OK) {
        while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
          if (onRow) onRow(prepared);
        }
      }
      if (result == SQLITE_DONE) result = SQLITE_OK;
      sqlite3_reset(prepared);
    }
    if (result != SQLITE_BUSY) break;
    if (!os::Clock::sleep(kBusyPause) || run == kBusyRuns) break;
    if (restart) restart();
  }
  // The error message stays readable after the statement is gone.
  sqlite3_finalize(prepared);
  return result;
}

/// The status of a failed open or statement. A file that cannot be opened because the process or the system has run
/// out of descriptors or memory says nothing about the file itself, so it counts as memory running out and is kept.
/// SQLite opens the rollback journal at a transaction's first write, so this holds for writes as much as for opens.
KiptoStatus failureStatus(sqlite3* connection, int result) {
  if ((result & 0xFF) == SQLITE_CANTOPEN && connection) {
    const int cause = sqlite3_system_errno(connection);
    if (cause == EMFILE || cause == ENFILE || cause == ENOMEM) return kKiptoErrNoMemory;
  }
  return kiptoErrSqliteErrMap(result);
}

constexpr const char* kGeneralFailure = "Error could not executeGeneralSQLQuery. error :%d errorMsg: %s";

KiptoStatus reportFailure(sqlite3* connection, int result, const std::string& statement, const char* first) {
  storeLog().logWarn(kVeskModule, first, result, connection ? sqlite3_errmsg(connection) : "");
  storeLog().logWarn(kVeskModule, "Sql Query Failed %s.", statement.c_str());
  return failureStatus(connection, result);
}

std::string columnText(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text ? std::string(text, sqlite3_column_bytes(row, column)) : "";
}

void sqlValueStringCallback(sqlite3_stmt* row, std::string& out) {
  for (int column = 0; column < sqlite3_column_count(row); ++column) out = columnText(row, column);
}

void sqlVeskDataCallback(sqlite3_stmt* row, std::vector<veskData>& rows) {
  const int columns = sqlite3_column_count(row);
  if (columns == 0 || sqlite3_column_type(row, 0) == SQLITE_NULL) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to sqlVeskDataCallback");
    return;
  }
  veskData data;
  bool filled = false;
  for (int column = 0; column < columns; ++column) {
    if (sqlite3_column_type(row, column) == SQLITE_NULL) continue;
    const std::string_view name = sqlite3_column_name(row, column);
    std::string* fields[] = {&data.domain, &data.subDomain, &data.key, &data.value};
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      if (name != kColumns[i]) continue;
      *fields[i] = columnText(row, column);
      filled = true;
    }
  }
  if (filled) rows.push_back(std::move(data));
}

bool isColumnName(const std::string& field) {
  return field == "*" || std::ranges::find(kColumns, field) != kColumns.end();
}

}  // namespace

KiptoStatus kiptoErrSqliteErrMap(int sqliteResult) {
  for (const StatusOfResult& entry : kSqliteStatuses) {
    if (entry.result == (sqliteResult & 0xFF)) return entry.status;
  }
  return kKiptoErrGeneric;
}

bool kiptoFailureKeepsFile(KiptoStatus status) {
  return status == kKiptoErrBusy || status == kKiptoErrIO || status == kKiptoErrNoMemory;
}

KiptoStatus executeGeneralSQLQuery(sqlite3* connection, const std::string& statement, std::string* out,
                                   const SqlParameters& parameters) {
  RowVisitor onRow;
  if (out) onRow = [out](sqlite3_stmt* row) { sqlValueStringCallback(row, *out); };
  const int result = runStatement(connection, statement, parameters, onRow, nullptr);
  if (result == SQLITE_OK) return kKiptoSuccess;
  return reportFailure(connection, result, statement, kGeneralFailure);
}

KiptoStatus executeVeskDataSQLQuery(sqlite3* connection, const std::string& statement, std::vector<veskData>& rows,
                                    const SqlParameters& parameters) {
  if (!connection || statement.empty()) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to executeVeskDataSQLQuery");
    return kKiptoErrInvalidArgs;
  }
  const std::size_t before = rows.size();
  const int result = runStatement(
      connection, statement, parameters, [&rows](sqlite3_stmt* row) { sqlVeskDataCallback(row, rows); },
      [&rows, before] { rows.resize(before); });
  if (result == SQLITE_OK) return kKiptoSuccess;
  rows.resize(before);
  return reportFailure(connection, result, statement, "Error could not executeGeneralSQLQuery. error :%d errorMsg:%s");
}

void createWhereClause(const std::string& domain, const std::string& subDomain, const std::string& key,
                       std::string& out, SqlParameters& parameters) {
  if (domain.empty() && subDomain.empty() && key.empty()) {
    storeLog().logDebug(kVeskModule, "since all where clauses are empty, not required to create where clause");
    return;
  }
  std::string clause;
  const std::pair<const char*, const std::string*> conditions[] = {
      {"domain", &domain}, {"subDomain", &subDomain}, {"key", &key}};
  for (const auto& [column, value] : conditions) {
    if (value->empty()) continue;
    clause += clause.empty() ? "WHERE " : " AND ";
    clause += std::string(column) + " = ?";
    parameters.push_back(*value);
  }
  out = clause;
}

veskDb::~veskDb() {
  kipto_closeSession();
}

KiptoStatus veskDb::kipto_openSession(const std::string& path, bool runningInUserContext) {
  if (m_connection) {
    storeLog().logInfo(kVeskModule, "VESK db session is already initialized in kipto_openSession");
    return kKiptoSuccess;
  }
  m_runningInUserContext = runningInUserContext;
  std::string file = path;
  KiptoStatus status = kKiptoSuccess;
  if (utilFileExitsAtPath(file)) {
    setFileAttributesToDefault(file);
    status = kipto_initDbWithPath(file, false);
  } else {
    status = kipto_initDbWithPath(file, true);
  }
  if (status == kKiptoSuccess || !failureCondemnsFile(status, file)) return status;
  storeLog().logInfo(kVeskModule, "vesk.db cannot be used as it is, replacing it with every record that still reads");
  m_databasePath = file;
  return replaceFile();
}

std::optional<veskDb::FileIdentity> veskDb::entryAt(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return std::nullopt;
  return FileIdentity{entry.st_dev, entry.st_ino};
}

std::optional<veskDb::FileIdentity> veskDb::regularFileAt(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return std::nullopt;
  return FileIdentity{entry.st_dev, entry.st_ino};
}

bool veskDb::refusesThisUser(const std::string& path) {
  return regularFileAt(path) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == EACCES;
}

bool veskDb::failureCondemnsFile(KiptoStatus status, const std::string& path) {
  // Only a file that is damaged or is no store at all is replaced, and only by a user who may write it. SQLite says
  // "read-only" or "cannot open" for a file of another user's, for a transaction that only the file's owner can roll
  // back, for a full descriptor table, for a folder where the journal cannot be made: the file stays for whoever can
  // use it.
  return (status == kKiptoErrCorrupt || status == kKiptoErrGeneric) && !refusesThisUser(path);
}

KiptoStatus veskDb::kipto_initDbWithPath(const std::string& path, bool createIfMissing) {
  if (path.empty()) return kKiptoErrInvalidArgs;
  m_failedFile.reset();
  struct stat entry {};
  const bool present = ::lstat(path.c_str(), &entry) == 0;
  // Only a regular file is opened. A link, a device or anything else in its place is foreign and is never followed;
  // a repair puts a file in its place, and what it names stays as it is.
  if (present && !S_ISREG(entry.st_mode)) {
    storeLog().logWarn(kVeskModule, "Failed in opening vesk database error:%d  errorMsg:%s", SQLITE_NOTADB,
                       "not a regular file");
    m_failedFile = entryAt(path);
    return kKiptoErrCorrupt;
  }
  if (!present) {
    if (!createIfMissing) {
      storeLog().logWarn(kVeskModule, "database is not present at path:%s", path.c_str());
      return kKiptoErrNoFile;
    }
    std::string folder = path;
    if (!utilRemoveFileSpec(folder)) {
      storeLog().logError(kVeskModule, "Failed in removing db name from its path");
      return kKiptoErrNoFile;
    }
    if (!folder.empty() && !utilCreateDirectoryPath(folder)) {
      storeLog().logError(kVeskModule, "Failed in directory creation at path");
      return kKiptoErrNoFile;
    }
  }

  sqlite3* connection = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const auto file = regularFileAt(path);
  if (opened != SQLITE_OK) {
    storeLog().logWarn(kVeskModule, "Failed in opening vesk database error:%d  errorMsg:%s", opened,
                       connection ? sqlite3_errmsg(connection) : "");
    const KiptoStatus status = failureStatus(connection, opened);
    sqlite3_close(connection);
    m_failedFile = file;
    return status;
  }
  if (sqlite3_busy_handler(connection, busyHandler, nullptr) != SQLITE_OK) {
    storeLog().logWarn(kVeskModule, "Failed in setting timeout for the database");
  }

  m_connection = connection;
  const KiptoStatus status = kipto_createUpdateDb();
  if (status != kKiptoSuccess) {
    if (sqlite3_close(m_connection) != SQLITE_OK) {
      storeLog().logWarn(kVeskModule, "Failed in closing sqlite db in kipto_initDbWithPath");
    }
    m_connection = nullptr;
    m_failedFile = file;
    return status;
  }
  m_databasePath = path;
  m_openedFile = file;
  return kKiptoSuccess;
}

bool veskDb::stillTheOpenedFile() const {
  return m_openedFile && regularFileAt(m_databasePath) == m_openedFile;
}

KiptoStatus veskDb::kipto_createUpdateDb() {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_createUpdateDb");
    return kKiptoErrNotInitialized;
  }
  std::string count;
  // The status tells a busy file from a foreign one, which only the second may be replaced for.
  if (const KiptoStatus status = executeGeneralSQLQuery(m_connection, kTableCount, &count); status != kKiptoSuccess) {
    storeLog().logWarn(kVeskModule, "Failed in looking for vesk_data table");
    return status;
  }
  return count == "0" ? kipto_createKiptoSchema() : kipto_updateKiptoSchema();
}

KiptoStatus veskDb::kipto_createKiptoSchema() {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_createKiptoSchema");
    return kKiptoErrNotInitialized;
  }
  // The write lock comes first, and the tables are counted again under it: another reference that opened the new
  // file at the same time may have made them meanwhile, and then this one only checks their version.
  KiptoStatus status = executeTransaction("BEGIN IMMEDIATE TRANSACTION ", kCreateTransaction);
  if (status != kKiptoSuccess) storeLog().logWarn(kVeskModule, "Failed in begin db create transaction");
  std::string count;
  if (status == kKiptoSuccess &&
      (status = executeGeneralSQLQuery(m_connection, kTableCount, &count)) == kKiptoSuccess && count != "0") {
    kipto_rollbackTransaction(kCreateTransaction);
    return kipto_updateKiptoSchema();
  }
  if (status == kKiptoSuccess && (status = executeGeneralSQLQuery(m_connection, kDataTable, nullptr))) {
    storeLog().logWarn(kVeskModule, "Failed in create vesk_data table creation");
  }
  if (status == kKiptoSuccess && (status = executeGeneralSQLQuery(m_connection, kMetaTable, nullptr))) {
    storeLog().logWarn(kVeskModule, "Failed in create vesk_meta table creation");
  }
  if (status != kKiptoSuccess) {
    kipto_rollbackTransaction(kCreateTransaction);
    return status;
  }
  KiptoStatus inserted = executeGeneralSQLQuery(m_connection, kSchemaVersionRow, nullptr);
  if (inserted == kKiptoSuccess) inserted = executeGeneralSQLQuery(m_connection, kCompatibilityRow, nullptr);
  if (inserted != kKiptoSuccess) {
    kipto_rollbackTransaction(kCreateTransaction);
    return inserted;
  }
  // A failed end must not leave the transaction open: it would hold the lock and fail every later write.
  if (const KiptoStatus ended = kipto_endTransaction(kCreateTransaction); ended != kKiptoSuccess) {
    storeLog().logWarn(kVeskModule, "Failed in end vesk db creation");
    kipto_rollbackTransaction(kCreateTransaction);
    return ended;
  }
  return kKiptoSuccess;
}

KiptoStatus veskDb::kipto_getKiptoSchemaVersion(std::string& version, std::string& compatibility) {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_getKiptoSchemaVersion");
    return kKiptoErrNotInitialized;
  }
  if (const KiptoStatus status = executeGeneralSQLQuery(m_connection, kSchemaVersionQuery, &version)) return status;
  return executeGeneralSQLQuery(m_connection, kCompatibilityQuery, &compatibility);
}

KiptoStatus veskDb::kipto_updateKiptoSchema() {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_updateKiptoSchema");
    return kKiptoErrNotInitialized;
  }
  std::string version;
  std::string compatibility;
  if (const KiptoStatus status = kipto_getKiptoSchemaVersion(version, compatibility)) {
    storeLog().logWarn(kVeskModule, "Failed in retreiving the current db version");
    return status;
  }
  if (utilGetIntFromString(version) >= kExpectedVersion && utilGetIntFromString(compatibility) >= kExpectedVersion) {
    storeLog().logInfo(kVeskModule,
                       "Schema version and schema compatibility version are same or greater than current\n");
  } else {
    storeLog().logInfo(kVeskModule,
                       "Db version is less than the version expected by library, functionality not implemented yet");
  }
  return kKiptoSuccess;
}

KiptoStatus veskDb::kipto_closeSession() {
  if (!m_connection) return kKiptoSuccess;
  int result = SQLITE_OK;
  for (int attempt = 1; attempt <= kBusyRuns; ++attempt) {
    result = sqlite3_close(m_connection);
    if (result != SQLITE_BUSY) break;
    os::Clock::sleep(kBusyPause);
  }
  if (result == SQLITE_OK) {
    m_connection = nullptr;
    return kKiptoSuccess;
  }
  storeLog().logWarn(kVeskModule, "Failed to close vesk database with sqliteCloseStatus as %d", result);
  return kiptoErrSqliteErrMap(result);
}

KiptoStatus veskDb::executeTransaction(const std::string& command, const std::string& name) {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_beginTransaction");
    return kKiptoErrNotInitialized;
  }
  if (command.empty() || name.empty()) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to kipto begin transaction");
    return kKiptoErrInvalidArgs;
  }
  // Only this layer's own names reach here.
  return executeGeneralSQLQuery(m_connection, command + "\"" + name + "\"", nullptr);
}

KiptoStatus veskDb::kipto_beginTransaction(const std::string& name) {
  return executeTransaction("BEGIN TRANSACTION ", name);
}

KiptoStatus veskDb::kipto_rollbackTransaction(const std::string& name) {
  return executeTransaction("ROLLBACK TRANSACTION ", name);
}

KiptoStatus veskDb::kipto_endTransaction(const std::string& name) {
  return executeTransaction("END TRANSACTION ", name);
}

KiptoStatus veskDb::checkSetArguments(const std::string& domain, const std::string& subDomain,
                                      const std::string& key) const {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_setValueWithFields");
    return kKiptoErrNotInitialized;
  }
  if (domain.empty() || subDomain.empty() || key.empty()) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to kipto_setValueWithFields");
    return kKiptoErrInvalidArgs;
  }
  return kKiptoSuccess;
}

KiptoStatus veskDb::kipto_setValueWithFields(const std::string& domain, const std::string& subDomain,
                                             const std::string& key, const std::string& value) {
  if (const KiptoStatus refused = checkSetArguments(domain, subDomain, key); refused != kKiptoSuccess) return refused;
  // The record must read back as a get reads it: a damaged page can take a write that no read reaches.
  const auto readsBack = [&] {
    bool matches = false;
    const int result = runStatement(
        m_connection, kSelectValue, {domain, subDomain, key},
        [&](sqlite3_stmt* row) {
          const auto* text = sqlite3_column_text(row, 0);
          matches = text && static_cast<std::size_t>(sqlite3_column_bytes(row, 0)) == value.size() &&
                    std::memcmp(text, value.data(), value.size()) == 0;
        },
        nullptr);
    return checkStatus(result, matches, kSelectValue);
  };
  return writeInSetTransaction("kipto_setValueWithFields", kInsertRecord, {domain, subDomain, key, value}, readsBack);
}

KiptoStatus veskDb::checkStatus(int result, bool matches, const std::string& query) const {
  if (result != SQLITE_OK) return reportFailure(m_connection, result, query, kGeneralFailure);
  if (matches) return kKiptoSuccess;
  storeLog().logError(kVeskModule, "vesk.db does not read back what was just written to it: the file is damaged");
  return kKiptoErrCorrupt;
}

KiptoStatus veskDb::writeInSetTransaction(const char* function, const std::string& statement,
                                          const SqlParameters& parameters, const std::function<KiptoStatus()>& check) {
  if (const KiptoStatus begun = kipto_beginTransaction(kSetTransaction)) {
    storeLog().logError(kVeskModule, "Failed in begin set transaction in %s with error as : %d", function, begun);
    return kKiptoErrTransaction;
  }
  KiptoStatus status = executeGeneralSQLQuery(m_connection, statement, nullptr, parameters);
  // SQLite refuses to write to a file that was unlinked or renamed over: what it wrote would be lost.
  if (status == kKiptoErrAuth &&
      (sqlite3_extended_errcode(m_connection) == SQLITE_READONLY_DBMOVED || !stillTheOpenedFile())) {
    return reopenMovedFile();
  }
  if (status == kKiptoSuccess) status = check();
  if (status != kKiptoSuccess) {
    storeLog().logError(kVeskModule, "Failed in setting value for key in %s with error as : %d", function, status);
    if (kipto_rollbackTransaction(kSetTransaction) != kKiptoSuccess) {
      storeLog().logError(kVeskModule, "Failed in rollback set transaction in %s", function);
    }
    return status;
  }
  // A failed end must not leave the transaction open: it would hold the lock and fail every later write.
  if (const KiptoStatus ended = kipto_endTransaction(kSetTransaction)) {
    storeLog().logError(kVeskModule, "Failed in end set transaction in %s with error: %d", function, ended);
    kipto_rollbackTransaction(kSetTransaction);
    return kKiptoErrTransaction;
  }
  return kKiptoSuccess;
}

void veskDb::followReplacedFile() {
  if (!m_connection) return;
  // With nothing at the path, the file this connection holds is the only copy of its records: it is read on.
  const auto standing = regularFileAt(m_databasePath);
  if (!standing || standing == m_openedFile) return;
  storeLog().logInfo(kVeskModule, "vesk.db was replaced under the open connection, reopening it at its path");
  if (kipto_closeSession() != kKiptoSuccess) return;
  if (kipto_initDbWithPath(m_databasePath, false) != kKiptoSuccess) m_recreatedPending = true;
}

KiptoStatus veskDb::reopenMovedFile() {
  storeLog().logInfo(kVeskModule, "vesk.db was moved or replaced under the open connection, reopening it at its path");
  kipto_rollbackTransaction(kSetTransaction);
  if (kipto_closeSession() != kKiptoSuccess) return kKiptoErrAuth;
  // Until a file opens there again, each call through the C interface tries anew.
  if (kipto_initDbWithPath(m_databasePath, true) != kKiptoSuccess) m_recreatedPending = true;
  return kKiptoErrAuth;
}

KiptoStatus veskDb::kipto_setValueWithFieldsNoTransaction(const std::string& domain, const std::string& subDomain,
                                                          const std::string& key, const std::string& value) {
  if (const KiptoStatus refused = checkSetArguments(domain, subDomain, key); refused != kKiptoSuccess) return refused;
  const KiptoStatus status =
      executeGeneralSQLQuery(m_connection, kInsertRecord, nullptr, {domain, subDomain, key, value});
  if (status != kKiptoSuccess) {
    storeLog().logError(kVeskModule, "Failed in setting value for key in kipto_setValueWithFields with error as : %d",
                        status);
  }
  return status;
}

KiptoStatus veskDb::kipto_getValueWithFields(const std::string& domain, const std::string& subDomain,
                                             const std::string& key, std::string& value) {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_getValueWithFields");
    return kKiptoErrNotInitialized;
  }
  if (domain.empty() || subDomain.empty() || key.empty()) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to kipto_getValueWithFields");
    return kKiptoErrInvalidArgs;
  }
  followReplacedFile();
  return executeGeneralSQLQuery(m_connection, kSelectValue, &value, {domain, subDomain, key});
}

KiptoStatus veskDb::kipto_getRecordsWithFields(const std::vector<std::string>& fields, const std::string& domain,
                                               const std::string& subDomain, const std::string& key,
                                               std::vector<veskData>& rows, bool) {
  if (fields.empty() || !std::ranges::all_of(fields, isColumnName)) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to kipto_getRecordsWithFields");
    return kKiptoErrInvalidArgs;
  }
  followReplacedFile();
  // The field names are checked against the column names above; only the filter's values are caller data.
  std::string query = "SELECT ";
  for (std::size_t i = 0; i < fields.size(); ++i) query += (i ? "," : "") + fields[i];
  std::string where;
  SqlParameters parameters;
  createWhereClause(domain, subDomain, key, where, parameters);
  if (where.empty()) return executeVeskDataSQLQuery(m_connection, query + " FROM vesk_data", rows, parameters);
  const std::size_t before = rows.size();
  const KiptoStatus status =
      executeVeskDataSQLQuery(m_connection, query + " FROM vesk_data " + where, rows, parameters);
  if (status != kKiptoSuccess || rows.size() != before) return status;
  // A filter is met through the index of the keys, and a damaged index can hide a record that the table holds. Before
  // answering that there is none, the table itself is read, in one read transaction with the index again: a record
  // that another connection writes meanwhile is no damage.
  const bool ownTransaction = sqlite3_get_autocommit(m_connection) != 0 &&
                              executeGeneralSQLQuery(m_connection, "BEGIN TRANSACTION", nullptr) == kKiptoSuccess;
  KiptoStatus scanned = executeVeskDataSQLQuery(m_connection, query + " FROM vesk_data " + where, rows, parameters);
  std::vector<veskData> inTable;
  if (scanned == kKiptoSuccess && rows.size() == before) {
    scanned =
        executeVeskDataSQLQuery(m_connection, query + " FROM vesk_data NOT INDEXED " + where, inTable, parameters);
  }
  if (ownTransaction && executeGeneralSQLQuery(m_connection, "END TRANSACTION", nullptr) != kKiptoSuccess) {
    executeGeneralSQLQuery(m_connection, "ROLLBACK TRANSACTION", nullptr);
  }
  if (scanned != kKiptoSuccess || inTable.empty()) return scanned;
  storeLog().logError(kVeskModule, "The index of vesk.db misses records that its table holds: the file is damaged");
  return kKiptoErrCorrupt;
}

namespace {

/// The rows of one record, or of a subDomain when the key is empty.
std::pair<std::string, SqlParameters> recordFilter(const std::string& domain, const std::string& subDomain,
                                                   const std::string& key) {
  if (key.empty()) return {" FROM vesk_data WHERE domain = ? AND subDomain = ?", {domain, subDomain}};
  return {" FROM vesk_data WHERE domain = ? AND subDomain = ? AND key = ?", {domain, subDomain, key}};
}

}  // namespace

KiptoStatus veskDb::kipto_deleteRecordWithFields(const std::string& domain, const std::string& subDomain,
                                                 const std::string& key) {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_deleteRecordWithFields");
    return kKiptoErrNotInitialized;
  }
  if (domain.empty() || subDomain.empty()) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to kipto_deleteRecordWithFields");
    return kKiptoErrInvalidArgs;
  }
  const auto [filter, parameters] = recordFilter(domain, subDomain, key);
  // As for a write: the rows must be gone as a get sees them, or a damaged page kept them.
  const auto goneBack = [&, &filter = filter, &parameters = parameters] {
    sqlite3_int64 left = 0;
    // Counted in the table itself: the delete found its rows through the index, which damage can leave short.
    const std::string count =
        "SELECT count(*) FROM vesk_data NOT INDEXED" + filter.substr(std::strlen(" FROM vesk_data"));
    const int result = runStatement(
        m_connection, count, parameters, [&left](sqlite3_stmt* row) { left = sqlite3_column_int64(row, 0); }, nullptr);
    return checkStatus(result, left == 0, count);
  };
  return writeInSetTransaction("kipto_deleteRecordWithFields", "DELETE" + filter, parameters, goneBack);
}

KiptoStatus veskDb::kipto_deleteRecordWithFieldsNoTransaction(const std::string& domain, const std::string& subDomain,
                                                              const std::string& key) {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_deleteRecordWithFieldsNoTransaction");
    return kKiptoErrNotInitialized;
  }
  if (domain.empty() || subDomain.empty()) {
    storeLog().logWarn(kVeskModule,
                       "Invalid arguments to kipto_deleteRecordWithFieldsNoTransaction, passed are domain=%s and "
                       "subDomain=%s",
                       domain.c_str(), subDomain.c_str());
    return kKiptoErrInvalidArgs;
  }
  const auto [filter, parameters] = recordFilter(domain, subDomain, key);
  const KiptoStatus status = executeGeneralSQLQuery(m_connection, "DELETE" + filter, nullptr, parameters);
  if (status != kKiptoSuccess) {
    storeLog().logError(kVeskModule,
                        "Failed in executeGeneralSQLQuery in kipto_deleteRecordWithFields with error as : %d", status);
  }
  return status;
}

KiptoStatus veskDb::kipto_checkDBfileWriteable() {
  const KiptoStatus status = kipto_setValueWithFields("DummyDomain", "DummySubDomain", "DummyKey", "DummyValue");
  if (status == kKiptoSuccess &&
      kipto_deleteRecordWithFields("DummyDomain", "DummySubDomain", "DummyKey") != kKiptoSuccess) {
    storeLog().logInfo(kVeskModule, "Failed to delete dummy record entered in vesk.db");
  }
  return status;
}

KiptoStatus veskDb::kipto_tryDBDeleteRecreate() {
  if (!m_connection) {
    storeLog().logWarn(kVeskModule, "VESK db is not initialized in kipto_tryDBDeleteRecreate");
    return kKiptoErrNotInitialized;
  }
  return replaceFile();
}

namespace {

/// The lock that one repair at a time holds on the store's folder, for all processes and users: whoever may read the
/// folder may take it, whatever files it may write. The database file itself is never opened for it, since closing a
/// descriptor of that file would drop the locks that this process's connections hold on it.
class RepairLock {
public:
  explicit RepairLock(const std::string& folder)
      : m_folder(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  /// Waits as long as a busy file is waited for.
  bool take() {
    if (!m_folder) return false;
    for (auto waited = 0ms;; waited += kBusyStep) {
      if (::flock(m_folder.get(), LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK || waited >= kRepairWait || !os::Clock::sleep(kBusyStep)) return false;
    }
  }

  /// Makes a rename in the folder last.
  void sync() const { ::fsync(m_folder.get()); }

private:
  static constexpr auto kRepairWait = kBusyRuns * (kBusyTimeout + kBusyPause);
  os::Descriptor m_folder;
};

std::string folderOf(const std::string& path) {
  std::string folder = path;
  utilRemoveFileSpec(folder);
  return folder;
}

/// Removes the new files, and their journals, that repairs stopped half-way left beside the file at `path`. Only a
/// repair builds them, and none is under way while the repair lock is held.
void removeLeftovers(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string prefix = file.filename().string() + ".new-";
  constexpr std::size_t kUniquePart = 6;  // the letters that mkostemp puts in place of "XXXXXX"
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.size() < prefix.size() + kUniquePart) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size() + kUniquePart);
    if (rest.empty() || rest == "-journal") ::unlink(entry.path().c_str());
  }
}

/// The one text that stands for a record's three keys, to tell records apart.
std::string recordName(const std::string& domain, const std::string& subDomain, const std::string& key) {
  return domain + '\0' + subDomain + '\0' + key;
}

}  // namespace

KiptoStatus veskDb::replaceFile() {
  RepairLock lock(folderOf(m_databasePath));
  if (!lock.take()) {
    storeLog().logWarn(kVeskModule, "Failed to take the repair lock of the folder of vesk.db");
    return kKiptoErrBusy;
  }
  removeLeftovers(m_databasePath);
  // The file to replace is the one this connection holds, or the one its last open failed on.
  std::optional<FileIdentity> condemned = m_connection ? m_openedFile : m_failedFile;
  if (entryAt(m_databasePath) != condemned) {
    // Another reference has already replaced it, and may be writing to the new file: that one is taken over.
    if (kipto_closeSession() != kKiptoSuccess) return kKiptoErrBusy;
    const KiptoStatus taken = kipto_initDbWithPath(m_databasePath, true);
    if (taken == kKiptoSuccess) {
      storeLog().logInfo(kVeskModule,
                         "Took over the vesk.db file that another reference recreated in kipto_tryDBDeleteRecreate");
    }
    if (taken == kKiptoSuccess || !failureCondemnsFile(taken, m_databasePath)) return taken;
    condemned = m_failedFile;
  }
  if (refusesThisUser(m_databasePath)) {
    storeLog().logWarn(kVeskModule, "vesk.db is damaged but belongs to another user, keeping it for them");
    return kKiptoErrAuth;
  }
  if (!m_connection && regularFileAt(m_databasePath)) {
    // The records of a file that opens but fails its schema check may still read.
    if (sqlite3_open_v2(m_databasePath.c_str(), &m_connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(m_connection);
      m_connection = nullptr;
    } else {
      sqlite3_busy_handler(m_connection, busyHandler, nullptr);
    }
  }

  std::vector<veskData> rows;
  bool locked = false;
  if (m_connection) {
    // The write lock keeps every other writer out until the new file is in place: none commits a record to the old
    // file after its records were read, and the next write of each finds the file moved and goes to the new one.
    const KiptoStatus begun = executeTransaction("BEGIN IMMEDIATE TRANSACTION ", kSetTransaction);
    if (kiptoFailureKeepsFile(begun) || begun == kKiptoErrAuth) return begun;
    locked = begun == kKiptoSuccess;
    int failed = 0;
    KiptoStatus status = entryAt(m_databasePath) == condemned ? salvageRows(rows, failed) : kKiptoErrBusy;
    if (status == kKiptoSuccess && rows.empty() && failed > 0 && !salvageFromMendedCopy(rows)) {
      status = kKiptoErrAuth;
    }
    if (status == kKiptoSuccess) status = putReplacementInPlace(rows);
    if (locked) kipto_rollbackTransaction(kSetTransaction);
    if (status != kKiptoSuccess) return status;
  } else if (regularFileAt(m_databasePath) && !salvageFromMendedCopy(rows)) {
    return kKiptoErrAuth;
  } else if (const KiptoStatus status = putReplacementInPlace(rows); status != kKiptoSuccess) {
    return status;
  }
  lock.sync();
  storeLog().logInfo(kVeskModule, "Replaced the corrupted vesk.db file in kipto_tryDBDeleteRecreate");
  if (const KiptoStatus closed = kipto_closeSession(); closed != kKiptoSuccess) {
    storeLog().logWarn(kVeskModule, "VESK db session closing failed in kipto_tryDBDeleteRecreate with kiptoStatus: %d ",
                       closed);
    return closed;
  }
  const KiptoStatus status = kipto_initDbWithPath(m_databasePath, false);
  if (status != kKiptoSuccess) {
    storeLog().logInfo(kVeskModule, "failed in recreating DB after corrupted DB deletion in kipto_tryDBDeleteRecreate");
    m_recreatedPending = true;
  }
  return status;
}

KiptoStatus veskDb::putReplacementInPlace(const std::vector<veskData>& rows) const {
  std::string built = m_databasePath + ".new-XXXXXX";
  {
    const os::Descriptor made(::mkostemp(built.data(), O_CLOEXEC));
    // A file of another user's is replaced only by a process that may write it anyway, such as one of root's: the new
    // file stays theirs, or they could no longer write their own records.
    struct stat replaced {};
    const bool keepOwner =
        ::lstat(m_databasePath.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) && replaced.st_uid != ::geteuid();
    if (!made || ::fchmod(made.get(), kFileMode) != 0 ||
        (keepOwner && ::fchown(made.get(), replaced.st_uid, replaced.st_gid) != 0)) {
      storeLog().logError(kVeskModule, "Failed to create a new vesk.db file beside the corrupted one: %s",
                          os::describeError(errno).c_str());
      if (made) ::unlink(built.c_str());
      return kKiptoErrAuth;
    }
  }
  // The new file is whole before anyone can open it: every record that still read, in one transaction.
  KiptoStatus status = kKiptoSuccess;
  {
    veskDb fresh;
    status = fresh.kipto_initDbWithPath(built, false);
    if (status == kKiptoSuccess) status = fresh.restoreRows(rows);
    if (status == kKiptoSuccess) status = fresh.kipto_closeSession();
  }
  // A journal beside the old file belongs to no live transaction: the write lock is held, or the file is no database
  // that anyone could write. Played back into the new file, it would damage it.
  const std::string journal = m_databasePath + "-journal";
  if (status == kKiptoSuccess && entryAt(journal) && ::unlink(journal.c_str()) != 0) status = kKiptoErrAuth;
  if (status == kKiptoSuccess && ::rename(built.c_str(), m_databasePath.c_str()) != 0) {
    storeLog().logError(kVeskModule, "Failed to put the new vesk.db file in place: %s",
                        os::describeError(errno).c_str());
    status = kKiptoErrAuth;
  }
  if (status != kKiptoSuccess) ::unlink(built.c_str());
  return status;
}

KiptoStatus veskDb::salvageRows(std::vector<veskData>& rows, int& failed) {
  const KiptoStatus status = readRows(rows, failed);
  if (status == kKiptoSuccess) {
    storeLog().logInfo(kVeskModule, "Read %d records out of the corrupted vesk.db file, %d reads failed",
                       static_cast<int>(rows.size()), failed);
  }
  return status;
}

KiptoStatus veskDb::readRows(std::vector<veskData>& rows, int& failed) {
  std::set<std::string> read;
  KiptoStatus status = walkRows(rows, read, failed);
  // Where the walk failed, rows past the damage may still be found through the index of their keys.
  if (status == kKiptoSuccess && failed > 0) status = findRowsByKey(rows, read, failed);
  return status;
}

namespace {

// The fields of the file's header that have one value in every file this store writes, or one of a few.
constexpr std::size_t kHeaderSize = 100;
constexpr std::size_t kPageSizeField = 16;
constexpr std::size_t kWriteVersionField = 18;
constexpr std::size_t kReadVersionField = 19;
constexpr std::size_t kPayloadFractionsField = 21;
constexpr std::array<unsigned char, 3> kPayloadFractions = {64, 32, 32};
constexpr unsigned kLegacyVersion = 1;
constexpr unsigned kSmallestPage = 512;
constexpr unsigned kLargestPage = 65536;

/// The page sizes to try on a file whose header stores `stored`: that one first when it is one SQLite allows.
std::vector<unsigned> pageSizesToTry(unsigned stored) {
  if (stored == 1) stored = kLargestPage;  // the largest size does not fit the field
  std::vector<unsigned> sizes;
  if (stored >= kSmallestPage && stored <= kLargestPage && std::has_single_bit(stored)) sizes.push_back(stored);
  for (unsigned size = kSmallestPage; size <= kLargestPage; size *= 2) {
    if (size != stored) sizes.push_back(size);
  }
  return sizes;
}

}  // namespace

bool veskDb::salvageFromMendedCopy(std::vector<veskData>& rows) const {
  const std::optional<std::string> bytes = os::readFile(m_databasePath);
  bool readable = false;
  if (bytes && bytes->size() >= kHeaderSize) {
    std::string mended = *bytes;
    mended[kWriteVersionField] = mended[kReadVersionField] = static_cast<char>(kLegacyVersion);
    std::copy(kPayloadFractions.begin(), kPayloadFractions.end(), mended.begin() + kPayloadFractionsField);
    const auto stored = static_cast<unsigned>(static_cast<unsigned char>(mended[kPageSizeField]) << 8 |
                                              static_cast<unsigned char>(mended[kPageSizeField + 1]));
    // The copy has the name of a new file, so that one left by a repair stopped half-way goes with those.
    std::string copy = m_databasePath + ".new-XXXXXX";
    const os::Descriptor made(::mkostemp(copy.data(), O_CLOEXEC));
    if (made && os::writeAll(made.get(), mended)) {
      for (const unsigned size : pageSizesToTry(stored)) {
        const std::array<char, 2> field = {static_cast<char>(size >> 8 & 0xFF), static_cast<char>(size & 0xFF)};
        if (::pwrite(made.get(), field.data(), field.size(), kPageSizeField) != static_cast<ssize_t>(field.size())) {
          break;
        }
        veskDb probe;
        if (sqlite3_open_v2(copy.c_str(), &probe.m_connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) continue;
        std::vector<veskData> found;
        int failed = 0;
        if (probe.readRows(found, failed) != kKiptoSuccess) continue;
        // A wrong page size may still read a row or two; the size that reads the most wins, and a clean read ends it.
        readable = readable || failed == 0 || !found.empty();
        if (found.size() > rows.size()) rows = std::move(found);
        if (failed == 0) break;
      }
    }
    if (made) ::unlink(copy.c_str());
    storeLog().logInfo(kVeskModule, "Read %d records out of a copy of vesk.db with its header set back",
                       static_cast<int>(rows.size()));
  }
  struct stat file {};
  const bool holdsPages = ::lstat(m_databasePath.c_str(), &file) == 0 && file.st_size >= kSmallestPage;
  return readable || !holdsPages || keepUnreadableFile();
}

bool veskDb::keepUnreadableFile() const {
  std::string aside = m_databasePath + ".unreadable-XXXXXX";
  {
    const os::Descriptor made(::mkostemp(aside.data(), O_CLOEXEC));
    if (!made || ::unlink(aside.c_str()) != 0) return false;
  }
  if (::link(m_databasePath.c_str(), aside.c_str()) != 0) {
    storeLog().logError(kVeskModule, "Failed to keep the unreadable vesk.db file aside, leaving it in place: %s",
                        os::describeError(errno).c_str());
    return false;
  }
  storeLog().logWarn(kVeskModule, "Nothing reads in vesk.db, kept it as %s before replacing it",
                     std::filesystem::path(aside).filename().c_str());
  return true;
}

KiptoStatus veskDb::walkRows(std::vector<veskData>& rows, std::set<std::string>& read, int& failed) {
  // The highest row id bounds the search; when even that does not read, a run of rows that fail ends it.
  std::optional<sqlite3_int64> highest;
  int result = runStatement(
      m_connection, kHighestRowId, {}, [&highest](sqlite3_stmt* row) { highest = sqlite3_column_int64(row, 0); },
      nullptr);
  if (failureStatus(m_connection, result) == kKiptoErrBusy) return kKiptoErrBusy;

  // The last row id read in order. A damaged page can give a row out of order, or with an id that is no row's:
  // only an id above the last and within the highest moves the search on.
  std::optional<sqlite3_int64> last;
  // A record that the table holds twice was written again while a damaged index hid the first row: the row with the
  // higher id is the later write, since a replacing insert takes an id above every row there is.
  std::map<std::string, std::pair<sqlite3_int64, std::size_t>> taken;
  const auto take = [&](sqlite3_stmt* row) {
    const sqlite3_int64 id = sqlite3_column_int64(row, 0);
    if ((!last || id > *last) && (!highest || id <= *highest)) last = id;
    veskData data{columnText(row, 1), columnText(row, 2), columnText(row, 3), columnText(row, 4)};
    std::string name = recordName(data.domain, data.subDomain, data.key);
    const auto [earlier, first] = taken.try_emplace(name, id, rows.size());
    if (first) {
      read.insert(std::move(name));
      rows.push_back(std::move(data));
    } else if (id > earlier->second.first) {
      earlier->second.first = id;
      rows[earlier->second.second] = std::move(data);
    }
  };
  const auto step = [&](sqlite3_stmt* query) {
    int stepped = SQLITE_OK;
    while ((stepped = sqlite3_step(query)) == SQLITE_ROW) take(query);
    sqlite3_reset(query);
    return stepped;
  };

  // First the table from end to end, page after page: that needs no search, which a damaged page misleads.
  sqlite3_stmt* query = nullptr;
  result = sqlite3_prepare_v2(m_connection, kAllRows, -1, &query, nullptr);
  if (result == SQLITE_OK) result = step(query);
  sqlite3_finalize(query);
  if (result == SQLITE_DONE) return kKiptoSuccess;
  if (const KiptoStatus status = failureStatus(m_connection, result); kiptoFailureKeepsFile(status)) return status;
  ++failed;

  // Then a search from the row after the last one in order. It starts by seeking its first row id, so that it passes
  // a damaged page only while that id lies within it; a search that reads nothing steps over one id.
  if (sqlite3_prepare_v2(m_connection, kRowsAfter, -1, &query, nullptr) != SQLITE_OK) {
    sqlite3_finalize(query);
    return kKiptoSuccess;
  }
  KiptoStatus status = kKiptoSuccess;
  sqlite3_int64 next = last ? *last + 1 : 1;
  for (int failedInARow = 0; highest ? next <= *highest : failedInARow < kBlindSteps;) {
    const auto before = last;
    sqlite3_bind_int64(query, 1, next);
    result = step(query);
    if (result == SQLITE_DONE) break;
    if (const KiptoStatus stopped = failureStatus(m_connection, result); kiptoFailureKeepsFile(stopped)) {
      status = stopped;
      break;
    }
    ++failed;
    if (last != before) {
      next = *last + 1;
      failedInARow = 0;
    } else {
      ++next;
      ++failedInARow;
    }
  }
  sqlite3_finalize(query);
  return status;
}

KiptoStatus veskDb::findRowsByKey(std::vector<veskData>& rows, std::set<std::string>& read, int& failed) {
  // The index of the keys is a tree of its own. Reading it ends at its own damage, if any; each key it gives is then
  // looked up as a get looks it up.
  std::vector<veskData> keys;
  const int listed = runStatement(
      m_connection, kAllKeys, {},
      [&keys](sqlite3_stmt* row) {
        keys.push_back({columnText(row, 0), columnText(row, 1), columnText(row, 2), ""});
      },
      nullptr);
  if (const KiptoStatus status = failureStatus(m_connection, listed); kiptoFailureKeepsFile(status)) return status;
  if (listed != SQLITE_OK) ++failed;
  for (veskData& key : keys) {
    if (read.contains(recordName(key.domain, key.subDomain, key.key))) continue;
    bool found = false;
    const int result = runStatement(
        m_connection, kSelectValue, {key.domain, key.subDomain, key.key},
        [&](sqlite3_stmt* row) {
          key.value = columnText(row, 0);
          found = true;
        },
        nullptr);
    if (const KiptoStatus status = failureStatus(m_connection, result); kiptoFailureKeepsFile(status)) return status;
    if (!found) {
      ++failed;
      continue;
    }
    read.insert(recordName(key.domain, key.subDomain, key.key));
    rows.push_back(std::move(key));
  }
  return kKiptoSuccess;
}

KiptoStatus veskDb::restoreRows(const std::vector<veskData>& rows) {
  if (rows.empty()) return kKiptoSuccess;
  if (const KiptoStatus begun = kipto_beginTransaction(kSetTransaction); begun != kKiptoSuccess) return begun;
  for (const veskData& row : rows) {
    const KiptoStatus status =
        executeGeneralSQLQuery(m_connection, kRestoreRecord, nullptr, {row.domain, row.subDomain, row.key, row.value});
    if (status != kKiptoSuccess) {
      storeLog().logError(kVeskModule, "Failed to carry %d records over into the new vesk.db file",
                          static_cast<int>(rows.size()));
      kipto_rollbackTransaction(kSetTransaction);
      return status;
    }
  }
  if (const KiptoStatus ended = kipto_endTransaction(kSetTransaction); ended != kKiptoSuccess) {
    kipto_rollbackTransaction(kSetTransaction);
    return ended;
  }
  storeLog().logInfo(kVeskModule, "Carried %d records over into the new vesk.db file", static_cast<int>(rows.size()));
  return kKiptoSuccess;
}

KiptoStatus veskDb::kipto_consumeRecreatedDB() {
  if (!m_recreatedPending) {
    storeLog().logTrace(kVeskModule,
                        "Sqlite db is already properly initialized so kipto_consumeRecreatedDB is a no-op");
    return kKiptoSuccess;
  }
  // A file that opens and takes a write is sound, whoever made it: take it over.
  KiptoStatus status = m_connection ? kKiptoSuccess : kipto_initDbWithPath(m_databasePath, true);
  if (status == kKiptoSuccess) status = kipto_checkDBfileWriteable();
  if (status == kKiptoSuccess) {
    m_recreatedPending = false;
    return kKiptoSuccess;
  }
  storeLog().logTrace(kVeskModule, "failed in kipto_initDbWithPath in kipto_consumeRecreatedDB");
  if (!failureCondemnsFile(status, m_databasePath)) return status;
  return replaceFile();
}
