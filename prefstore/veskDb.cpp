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
constexpr const char* kSelectRowId = "SELECT rowid FROM vesk_data WHERE domain = ? AND subDomain = ? AND key = ?";
constexpr const char* kRowById = "SELECT domain, subDomain, key, value FROM vesk_data WHERE rowid = ?";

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

/// The system's own way to the files, which the store's way passes everything on to.
sqlite3_vfs* systemVfs = nullptr;

/// Opens only a regular file, or one that is not there yet: a FIFO, device or link that someone put at the name of
/// the store or of its journal is refused, where a FIFO would keep the open waiting for a writer.
int openRegularFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  struct stat entry {};
  if (name && ::lstat(name, &entry) == 0 && !S_ISREG(entry.st_mode)) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  return systemVfs->xOpen(vfs, name, file, flags, outFlags);
}

/// The name of the store's way to its files: the system's, with that refusal.
const char* storeVfs() {
  static const char* const name = [] {
    static sqlite3_vfs vfs{};
    systemVfs = sqlite3_vfs_find(nullptr);
    if (!systemVfs) return static_cast<const char*>(nullptr);
    vfs = *systemVfs;
    vfs.pNext = nullptr;
    vfs.zName = "hearth-store";
    vfs.xOpen = openRegularFile;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
  }();
  return name;
}

/// Opens a connection to the store file at `path` with the store's busy waits; the result of the open, after which
/// `connection` must be closed whatever it was.
int openConnection(const std::string& path, int flags, sqlite3*& connection) {
  const int opened = sqlite3_open_v2(path.c_str(), &connection, flags, storeVfs());
  if (opened == SQLITE_OK && sqlite3_busy_handler(connection, busyHandler, nullptr) != SQLITE_OK) {
    storeLog().logWarn(kVeskModule, "Failed in setting timeout for the database");
  }
  return opened;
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
  const int opened = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, connection);
  const auto file = regularFileAt(path);
  if (opened != SQLITE_OK) {
    storeLog().logWarn(kVeskModule, "Failed in opening vesk database error:%d  errorMsg:%s", opened,
                       connection ? sqlite3_errmsg(connection) : "");
    const KiptoStatus status = failureStatus(connection, opened);
    sqlite3_close(connection);
    m_failedFile = file;
    return status;
  }
  m_connection = connection;
  KiptoStatus status = kipto_createUpdateDb();
  if (status == kKiptoSuccess) status = checkKeyIndex();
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

namespace {

/// What a list of rows sums to, whatever their order.
struct RowsDigest {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  std::uint64_t mixed = 0;

  void add(sqlite3_stmt* row) {
    const std::string text = std::to_string(sqlite3_column_int64(row, 0)) + '\0' + columnText(row, 1) + '\0' +
                             columnText(row, 2) + '\0' + columnText(row, 3);
    const std::uint64_t hash = std::hash<std::string>{}(text);
    ++count;
    sum += hash;
    mixed ^= hash * 0x9E3779B97F4A7C15ULL;
  }
  bool operator==(const RowsDigest&) const = default;
};

constexpr const char* kIndexEntries =
    "SELECT rowid, domain, subDomain, key FROM vesk_data INDEXED BY sqlite_autoindex_vesk_data_1";
constexpr const char* kTableEntries = "SELECT rowid, domain, subDomain, key FROM vesk_data NOT INDEXED";

}  // namespace

KiptoStatus veskDb::checkKeyIndex() {
  // Both reads in one read transaction: a record that another connection writes between them is no damage.
  const bool ownTransaction = sqlite3_get_autocommit(m_connection) != 0 &&
                              executeGeneralSQLQuery(m_connection, "BEGIN TRANSACTION", nullptr) == kKiptoSuccess;
  RowsDigest index;
  RowsDigest table;
  int result = runStatement(
      m_connection, kIndexEntries, {}, [&index](sqlite3_stmt* row) { index.add(row); }, [&index] { index = {}; });
  const char* failed = kIndexEntries;
  if (result == SQLITE_OK) {
    failed = kTableEntries;
    result = runStatement(
        m_connection, kTableEntries, {}, [&table](sqlite3_stmt* row) { table.add(row); }, [&table] { table = {}; });
  }
  if (ownTransaction && executeGeneralSQLQuery(m_connection, "END TRANSACTION", nullptr) != kKiptoSuccess) {
    executeGeneralSQLQuery(m_connection, "ROLLBACK TRANSACTION", nullptr);
  }
  if (result != SQLITE_OK) return reportFailure(m_connection, result, failed, kGeneralFailure);
  if (index == table) return kKiptoSuccess;
  storeLog().logError(kVeskModule,
                      "The index of vesk.db does not match the records that its table holds: the file is damaged");
  return kKiptoErrCorrupt;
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
  // A damaged index of the keys that would hide a record is found when the reference opens the file.
  return executeVeskDataSQLQuery(m_connection, query + " FROM vesk_data " + where, rows, parameters);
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
  // A link, a device or anything else that stands at the path is no file that a connection of the store holds: a new
  // file takes its place.
  if (!regularFileAt(m_databasePath)) {
    if (kipto_closeSession() != kKiptoSuccess) return kKiptoErrBusy;
    if (const KiptoStatus put = putReplacementInPlace(); put != kKiptoSuccess) return put;
    lock.sync();
    return reopenRepairedFile();
  }
  if (refusesThisUser(m_databasePath)) {
    storeLog().logWarn(kVeskModule, "vesk.db is damaged but belongs to another user, keeping it for them");
    return kKiptoErrAuth;
  }
  // The repair works on the file at the path, through a connection of its own to it.
  if (m_connection && !stillTheOpenedFile() && kipto_closeSession() != kKiptoSuccess) return kKiptoErrBusy;
  if (!m_connection) {
    if (const int opened = openConnection(m_databasePath, SQLITE_OPEN_READWRITE, m_connection); opened != SQLITE_OK) {
      const KiptoStatus status = failureStatus(m_connection, opened);
      sqlite3_close(m_connection);
      m_connection = nullptr;
      return status;
    }
  }
  bool emptied = false;
  KiptoStatus status = mendFileHeader(emptied);
  if (status == kKiptoSuccess && !emptied) status = rebuildIfDamaged();
  if (status != kKiptoSuccess) return status;
  storeLog().logInfo(kVeskModule, "Repaired the corrupted vesk.db file in kipto_tryDBDeleteRecreate");
  return reopenRepairedFile();
}

KiptoStatus veskDb::reopenRepairedFile() {
  if (const KiptoStatus closed = kipto_closeSession(); closed != kKiptoSuccess) {
    storeLog().logWarn(kVeskModule, "VESK db session closing failed in kipto_tryDBDeleteRecreate with kiptoStatus: %d ",
                       closed);
    return closed;
  }
  const KiptoStatus status = kipto_initDbWithPath(m_databasePath, true);
  if (status != kKiptoSuccess) {
    storeLog().logInfo(kVeskModule, "failed in reopening the repaired vesk.db file in kipto_tryDBDeleteRecreate");
    m_recreatedPending = true;
  }
  return status;
}

KiptoStatus veskDb::putReplacementInPlace() const {
  std::string built = m_databasePath + ".new-XXXXXX";
  {
    const os::Descriptor made(::mkostemp(built.data(), O_CLOEXEC));
    if (!made || ::fchmod(made.get(), kFileMode) != 0) {
      storeLog().logError(kVeskModule, "Failed to create a new vesk.db file beside the corrupted one: %s",
                          os::describeError(errno).c_str());
      if (made) ::unlink(built.c_str());
      return kKiptoErrAuth;
    }
  }
  KiptoStatus status = kKiptoSuccess;
  {
    veskDb fresh;
    status = fresh.kipto_initDbWithPath(built, false);
    if (status == kKiptoSuccess) status = fresh.kipto_closeSession();
  }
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

// The fields of the file's header that SQLite checks before it reads a page, with the one value, or one of a few,
// that they have in every file this store writes; and the first bytes of page 1's own tree header after them.
constexpr std::size_t kHeaderSize = 100;
constexpr std::size_t kLeadSize = kHeaderSize + 12;
constexpr std::string_view kMagic{"SQLite format 3\0", 16};
constexpr std::size_t kPageSizeField = 16;
constexpr std::size_t kWriteVersionField = 18;
constexpr std::size_t kReadVersionField = 19;
constexpr std::size_t kReservedField = 20;
constexpr std::size_t kPayloadFractionsField = 21;
constexpr std::array<unsigned char, 3> kPayloadFractions = {64, 32, 32};
constexpr std::size_t kChangeCounterField = 24;
constexpr std::size_t kPageCountField = 28;
constexpr std::size_t kValidForField = 92;
constexpr std::size_t kCellCountField = kHeaderSize + 3;
constexpr std::size_t kCellContentField = kHeaderSize + 5;
constexpr std::size_t kLeafHeaderEnd = kHeaderSize + 8;
constexpr unsigned char kLegacyVersion = 1;
constexpr unsigned char kWalVersion = 2;
constexpr std::uint64_t kSmallestPage = 512;
constexpr std::uint64_t kLargestPage = 65536;

/// The first bytes of a file.
using Lead = std::array<unsigned char, kLeadSize>;

std::uint32_t field32(const Lead& lead, std::size_t at) {
  return static_cast<std::uint32_t>(lead[at]) << 24 | static_cast<std::uint32_t>(lead[at + 1]) << 16 |
         static_cast<std::uint32_t>(lead[at + 2]) << 8 | lead[at + 3];
}

void putField32(Lead& lead, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) lead[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

bool isPageSize(std::uint64_t size) {
  return size >= kSmallestPage && size <= kLargestPage && std::has_single_bit(size);
}

/// The page size of a file of `fileSize` bytes that begins with `lead`, whatever its field says: the one that the
/// page count gives where the header vouches for that count and `settled` says that no transaction is half done,
/// or where the field holds none; else the field's; else the smallest one that holds page 1's cells and divides the
/// file. Nothing when none fits.
std::optional<std::uint64_t> pageSizeOf(const Lead& lead, std::uint64_t fileSize, bool settled) {
  std::uint64_t stored = static_cast<std::uint64_t>(lead[kPageSizeField]) << 8 | lead[kPageSizeField + 1];
  if (stored == 1) stored = kLargestPage;  // the largest size does not fit the field
  const std::uint32_t pages = field32(lead, kPageCountField);
  std::optional<std::uint64_t> counted;
  if (pages > 0 && field32(lead, kChangeCounterField) == field32(lead, kValidForField) && fileSize % pages == 0 &&
      isPageSize(fileSize / pages)) {
    counted = fileSize / pages;
  }
  if (isPageSize(stored) && (!counted || !settled || *counted == stored)) return stored;
  if (counted) return counted;
  std::uint64_t contentStart = static_cast<std::uint64_t>(lead[kCellContentField]) << 8 | lead[kCellContentField + 1];
  if (contentStart == 0) contentStart = kLargestPage;
  const std::uint64_t cells = static_cast<std::uint64_t>(lead[kCellCountField]) << 8 | lead[kCellCountField + 1];
  if (kLeafHeaderEnd + 2 * cells > contentStart) return std::nullopt;
  for (std::uint64_t size = kSmallestPage; size <= kLargestPage; size *= 2) {
    if (size >= contentStart && fileSize % size == 0) return size;
  }
  return std::nullopt;
}

/// `lead` with the fields that SQLite checks set back to the values of this store's files; nothing for a file that
/// is no store of SQLite's.
std::optional<Lead> mendedLead(const Lead& lead, std::uint64_t fileSize, bool settled) {
  if (!std::equal(kMagic.begin(), kMagic.end(), lead.begin())) return std::nullopt;
  const std::optional<std::uint64_t> pageSize = pageSizeOf(lead, fileSize, settled);
  if (!pageSize) return std::nullopt;
  Lead mended = lead;
  const std::uint64_t field = *pageSize == kLargestPage ? 1 : *pageSize;
  mended[kPageSizeField] = static_cast<unsigned char>(field >> 8);
  mended[kPageSizeField + 1] = static_cast<unsigned char>(field & 0xFF);
  // The store never writes ahead: a file whose two versions are not both that of a log kept beside it has none.
  if (lead[kWriteVersionField] != kWalVersion || lead[kReadVersionField] != kWalVersion) {
    mended[kWriteVersionField] = mended[kReadVersionField] = kLegacyVersion;
  }
  mended[kReservedField] = 0;
  std::copy(kPayloadFractions.begin(), kPayloadFractions.end(), mended.begin() + kPayloadFractionsField);
  return mended;
}

/// The file that SQLite holds open for the connection's main database.
sqlite3_file* mainFile(sqlite3* connection) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, static_cast<void*>(&file)) != SQLITE_OK) {
    return nullptr;
  }
  return file && file->pMethods ? file : nullptr;
}

/// Reads through SQLite's own descriptor of the file: a descriptor opened and closed here would drop every lock that
/// this process's connections hold on it. What lies past the end reads as zeros.
bool readAt(sqlite3_file* file, void* into, int size, sqlite3_int64 offset) {
  const int result = file->pMethods->xRead(file, into, size, offset);
  return result == SQLITE_OK || result == SQLITE_IOERR_SHORT_READ;
}

std::optional<std::uint64_t> sizeOf(sqlite3_file* file) {
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

/// The counter that every commit to the file changes; nothing when it does not read.
std::optional<std::uint32_t> changeCounter(sqlite3* connection) {
  sqlite3_file* file = connection ? mainFile(connection) : nullptr;
  Lead lead{};
  if (!file || !readAt(file, lead.data(), kHeaderSize, 0)) return std::nullopt;
  return field32(lead, kChangeCounterField);
}

/// SQLite's own exclusive lock on a file, taken through its descriptor while the connection's pager stands idle, and
/// given back when this ends.
class ExclusiveLock {
public:
  explicit ExclusiveLock(sqlite3_file* file) : m_file(file) {}
  ~ExclusiveLock() {
    if (m_held) m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
  }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

  /// Climbs the levels in SQLite's order, waiting as a busy connection waits. A writer that holds the reserved lock
  /// needs this one's shared lock gone before it can commit, so this one starts again from none while it waits.
  bool take() {
    for (auto waited = 0ms;; waited += kBusyStep) {
      int result = m_file->pMethods->xLock(m_file, SQLITE_LOCK_SHARED);
      m_held = m_held || result == SQLITE_OK;
      if (result == SQLITE_OK) result = m_file->pMethods->xLock(m_file, SQLITE_LOCK_RESERVED);
      if (result == SQLITE_OK) break;
      if (m_held) m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
      m_held = false;
      if (result != SQLITE_BUSY || waited >= kBusyRuns * kBusyTimeout || !os::Clock::sleep(kBusyStep)) return false;
    }
    // With the reserved lock no writer can start; the readers that are left end by themselves.
    for (auto waited = 0ms;; waited += kBusyStep) {
      const int result = m_file->pMethods->xLock(m_file, SQLITE_LOCK_EXCLUSIVE);
      if (result == SQLITE_OK) return true;
      if (result != SQLITE_BUSY || waited >= kBusyRuns * kBusyTimeout || !os::Clock::sleep(kBusyStep)) return false;
    }
  }

private:
  sqlite3_file* m_file;
  bool m_held = false;
};

/// Removes the copies that earlier repairs kept beside the file at `path`, all but `kept`.
void removeOtherCopies(const std::string& path, const std::string& kept) {
  const std::filesystem::path file(path);
  const std::string prefix = file.filename().string() + ".unreadable-";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && entry.path() != std::filesystem::path(kept)) ::unlink(entry.path().c_str());
  }
}

/// Copies the file, as SQLite reads it under the lock the caller holds, to a name of its own beside it; only the
/// newest copy stays. False when the whole copy could not be written.
bool keepCopyAside(sqlite3_file* file, const std::string& path) {
  const std::optional<std::uint64_t> size = sizeOf(file);
  std::string aside = path + ".unreadable-XXXXXX";
  const os::Descriptor made(::mkostemp(aside.data(), O_CLOEXEC));
  bool copied = size && made;
  constexpr std::uint64_t kChunk = 1 << 16;
  std::string chunk(kChunk, '\0');
  for (std::uint64_t offset = 0; copied && offset < *size; offset += kChunk) {
    const auto length = static_cast<int>(std::min(kChunk, *size - offset));
    copied = readAt(file, chunk.data(), length, static_cast<sqlite3_int64>(offset)) &&
             os::writeAll(made.get(), std::string_view(chunk).substr(0, length));
  }
  copied = copied && ::fsync(made.get()) == 0;
  if (!copied) {
    storeLog().logError(kVeskModule, "Failed to keep the unreadable vesk.db file aside, leaving it as it is: %s",
                        os::describeError(errno).c_str());
    if (made) ::unlink(aside.c_str());
    return false;
  }
  removeOtherCopies(path, aside);
  storeLog().logWarn(kVeskModule, "Nothing reads in vesk.db, kept it as %s before clearing it",
                     std::filesystem::path(aside).filename().c_str());
  return true;
}

}  // namespace

KiptoStatus veskDb::mendFileHeader(bool& emptied) {
  sqlite3_file* file = mainFile(m_connection);
  if (!file) return kKiptoErrIO;
  Lead lead{};
  std::optional<std::uint64_t> size = sizeOf(file);
  if (!size || !readAt(file, lead.data(), kLeadSize, 0)) return kKiptoErrIO;
  // An empty file takes the schema as a new one does.
  emptied = *size == 0;
  if (emptied) return kKiptoSuccess;
  if (const auto mended = mendedLead(lead, *size, true); mended && *mended == lead) return kKiptoSuccess;

  // Every connection is kept off the file while its header changes.
  ExclusiveLock lock(file);
  if (!lock.take()) {
    storeLog().logWarn(kVeskModule, "Failed to take the write lock of vesk.db to mend its header");
    return kKiptoErrBusy;
  }
  size = sizeOf(file);
  if (!size || !readAt(file, lead.data(), kLeadSize, 0)) return kKiptoErrIO;
  // With the lock held, a journal beside the file is one of a transaction that was stopped half-way.
  const std::optional<Lead> mended = mendedLead(lead, *size, !entryAt(m_databasePath + "-journal"));
  if (mended && *mended == lead) return kKiptoSuccess;
  if (!mended) {
    // No store at all: what it holds is kept aside where it may hold pages, and the file starts again empty.
    if (*size >= kSmallestPage && !keepCopyAside(file, m_databasePath)) return kKiptoErrIO;
    if (file->pMethods->xTruncate(file, 0) != SQLITE_OK || file->pMethods->xSync(file, SQLITE_SYNC_NORMAL)) {
      return kKiptoErrIO;
    }
    storeLog().logWarn(kVeskModule, "vesk.db holds no store, emptied it");
    emptied = true;
    return kKiptoSuccess;
  }
  // A new change counter makes every connection drop the pages it holds of the file, the refused header among them.
  Lead written = *mended;
  const std::uint32_t counter = field32(lead, kChangeCounterField);
  putField32(written, kChangeCounterField, counter + 1);
  if (field32(lead, kValidForField) == counter) putField32(written, kValidForField, counter + 1);
  if (file->pMethods->xWrite(file, written.data(), kHeaderSize, 0) != SQLITE_OK ||
      file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) != SQLITE_OK) {
    storeLog().logError(kVeskModule, "Failed to set the header of vesk.db back");
    return kKiptoErrIO;
  }
  storeLog().logInfo(kVeskModule, "Set the header fields of vesk.db that SQLite refused back in place");
  return kKiptoSuccess;
}

bool veskDb::fileIsSound() {
  std::string check;
  return executeGeneralSQLQuery(m_connection, "PRAGMA quick_check", &check) == kKiptoSuccess && check == "ok" &&
         checkKeyIndex() == kKiptoSuccess;
}

KiptoStatus veskDb::rebuildIfDamaged() {
  // A file whose header was all that failed, or that another reference has repaired meanwhile, is sound.
  if (fileIsSound()) return kKiptoSuccess;
  for (int run = 1; run <= kBusyRuns; ++run) {
    // The write lock keeps every other writer out while the records are read; the counter tells whether one wrote
    // between then and the write back.
    if (const KiptoStatus begun = executeTransaction("BEGIN IMMEDIATE TRANSACTION ", kSetTransaction)) return begun;
    std::vector<veskData> rows;
    int failed = 0;
    const std::optional<std::uint32_t> counter = changeCounter(m_connection);
    KiptoStatus status = counter ? salvageRows(rows, failed) : kKiptoErrIO;
    if (status == kKiptoSuccess && rows.empty() && failed > 0 &&
        !keepCopyAside(mainFile(m_connection), m_databasePath)) {
      status = kKiptoErrIO;
    }
    kipto_rollbackTransaction(kSetTransaction);
    if (status != kKiptoSuccess) return status;
    bool changed = false;
    status = writeBack(rows, *counter, changed);
    if (!changed) return status;
    storeLog().logInfo(kVeskModule, "vesk.db took a write while its records were read, reading them again");
  }
  return kKiptoErrBusy;
}

namespace {

/// Steps a backup until it has done what was asked, again after a pause while the file stays busy.
int stepBackup(sqlite3_backup* backup, int pages) {
  int result = SQLITE_OK;
  for (int run = 1;; ++run) {
    result = sqlite3_backup_step(backup, pages);
    if ((result != SQLITE_BUSY && result != SQLITE_LOCKED) || run == kBusyRuns || !os::Clock::sleep(kBusyPause)) {
      return result;
    }
  }
}

}  // namespace

KiptoStatus veskDb::writeBack(const std::vector<veskData>& rows, std::uint32_t counter, bool& changed) const {
  // The records go into a store of their own in memory, which then takes the place of every page of the file through
  // SQLite's own journal: a repair stopped half-way leaves the file as it was.
  std::string pageSize;
  if (const KiptoStatus read = executeGeneralSQLQuery(m_connection, "PRAGMA page_size", &pageSize)) return read;
  veskDb built;
  if (sqlite3_open_v2(":memory:", &built.m_connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    return kKiptoErrNoMemory;
  }
  KiptoStatus status = executeGeneralSQLQuery(
      built.m_connection, "PRAGMA page_size = " + std::to_string(utilGetIntFromString(pageSize)), nullptr);
  if (status == kKiptoSuccess) status = built.kipto_createKiptoSchema();
  if (status == kKiptoSuccess) status = built.restoreRows(rows);
  if (status != kKiptoSuccess) return status;

  sqlite3* target = nullptr;
  int result = openConnection(m_databasePath, SQLITE_OPEN_READWRITE, target);
  sqlite3_backup* backup =
      result == SQLITE_OK ? sqlite3_backup_init(target, "main", built.m_connection, "main") : nullptr;
  if (backup) {
    // The first step takes the file's write lock and copies nothing: the counter then says whether another
    // connection committed since the records were read.
    result = stepBackup(backup, 0);
    if (result == SQLITE_OK && changeCounter(target) != counter) changed = true;
    if (result == SQLITE_OK && !changed) result = stepBackup(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (result == SQLITE_DONE) result = finished;
  } else if (result == SQLITE_OK) {
    result = sqlite3_errcode(target);
  }
  status = changed || result == SQLITE_OK ? kKiptoSuccess : failureStatus(target, result);
  if (status != kKiptoSuccess) {
    storeLog().logError(kVeskModule, "Failed to write %d records back into vesk.db: %s", static_cast<int>(rows.size()),
                        target ? sqlite3_errmsg(target) : "");
  }
  sqlite3_close(target);
  if (status == kKiptoSuccess && !changed) {
    storeLog().logInfo(kVeskModule, "Wrote %d records back into vesk.db", static_cast<int>(rows.size()));
  }
  return status;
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
  // A record that the table holds twice was written again while a damaged index hid the first row, or damage to a
  // page of the table wrote its name onto another record's row. The row that the index of the keys leads to is the
  // record; where it leads to neither, the row with the higher id is the later write, since a replacing insert takes
  // an id above every row there is.
  std::map<std::string, std::pair<sqlite3_int64, std::size_t>> taken;
  const auto indexed = [this](const veskData& data) {
    std::optional<sqlite3_int64> id;
    runStatement(
        m_connection, kSelectRowId, {data.domain, data.subDomain, data.key},
        [&id](sqlite3_stmt* row) { id = sqlite3_column_int64(row, 0); }, nullptr);
    return id;
  };
  const auto take = [&](sqlite3_stmt* row) {
    const sqlite3_int64 id = sqlite3_column_int64(row, 0);
    if ((!last || id > *last) && (!highest || id <= *highest)) last = id;
    veskData data{columnText(row, 1), columnText(row, 2), columnText(row, 3), columnText(row, 4)};
    std::string name = recordName(data.domain, data.subDomain, data.key);
    const auto [earlier, first] = taken.try_emplace(name, id, rows.size());
    if (first) {
      read.insert(std::move(name));
      rows.push_back(std::move(data));
      return;
    }
    const std::optional<sqlite3_int64> held = indexed(data);
    if (held == id || (held != earlier->second.first && id > earlier->second.first)) {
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
  sqlite3_stmt* byRowId = nullptr;
  const int prepared = sqlite3_prepare_v2(m_connection, kRowById, -1, &byRowId, nullptr);
  for (veskData& key : keys) {
    if (read.contains(recordName(key.domain, key.subDomain, key.key))) continue;
    // The row is taken only as the table holds it: a damaged entry of the index can lead to another record's row.
    bool found = false;
    const int result = runStatement(
        m_connection, kSelectRowId, {key.domain, key.subDomain, key.key},
        [&](sqlite3_stmt* row) {
          if (prepared != SQLITE_OK) return;
          sqlite3_bind_int64(byRowId, 1, sqlite3_column_int64(row, 0));
          if (sqlite3_step(byRowId) == SQLITE_ROW && columnText(byRowId, 0) == key.domain &&
              columnText(byRowId, 1) == key.subDomain && columnText(byRowId, 2) == key.key) {
            key.value = columnText(byRowId, 3);
            found = true;
          }
          sqlite3_reset(byRowId);
        },
        nullptr);
    if (const KiptoStatus status = failureStatus(m_connection, result); kiptoFailureKeepsFile(status)) {
      sqlite3_finalize(byRowId);
      return status;
    }
    if (!found) {
      ++failed;
      continue;
    }
    read.insert(recordName(key.domain, key.subDomain, key.key));
    rows.push_back(std::move(key));
  }
  sqlite3_finalize(byRowId);
  return kKiptoSuccess;
}

KiptoStatus veskDb::restoreRows(const std::vector<veskData>& rows) {
  if (rows.empty()) return kKiptoSuccess;
  if (const KiptoStatus begun = kipto_beginTransaction(kSetTransaction); begun != kKiptoSuccess) return begun;
  for (const veskData& row : rows) {
    const KiptoStatus status =
        executeGeneralSQLQuery(m_connection, kRestoreRecord, nullptr, {row.domain, row.subDomain, row.key, row.value});
    if (status != kKiptoSuccess) {
      storeLog().logError(kVeskModule, "Failed to carry %d records over into the rebuilt store",
                          static_cast<int>(rows.size()));
      kipto_rollbackTransaction(kSetTransaction);
      return status;
    }
  }
  if (const KiptoStatus ended = kipto_endTransaction(kSetTransaction); ended != kKiptoSuccess) {
    kipto_rollbackTransaction(kSetTransaction);
    return ended;
  }
  storeLog().logInfo(kVeskModule, "Carried %d records over into the rebuilt store", static_cast<int>(rows.size()));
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
