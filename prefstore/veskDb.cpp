#include "prefstore/veskDb.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

#include "include/vesk_native.h"
#include "os/Clock.h"
#include "prefstore/StoreLog.h"

std::atomic<bool> veskDb::m_RecreateFileOnPermIssue = true;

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
constexpr const char* kSelectValue = "SELECT value FROM vesk_data WHERE domain = ? AND subDomain = ? AND key = ?";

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
      for (std::size_t i = 0; i < parameters.size(); ++i) {
        sqlite3_bind_text(prepared, static_cast<int>(i + 1), parameters[i].c_str(),
                          static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
      }
      while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
        if (onRow) onRow(prepared);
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

KiptoStatus reportFailure(sqlite3* connection, int result, const std::string& statement, const char* first) {
  storeLog().logWarn(kVeskModule, first, result, connection ? sqlite3_errmsg(connection) : "");
  storeLog().logWarn(kVeskModule, "Sql Query Failed %s.", statement.c_str());
  return kiptoErrSqliteErrMap(result);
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

/// The status of a failed open. A file that cannot be opened because the process or the system has run out of
/// descriptors or memory says nothing about the file itself, so it counts as memory running out and is kept.
KiptoStatus openFailureStatus(sqlite3* connection, int result) {
  if ((result & 0xFF) == SQLITE_CANTOPEN && connection) {
    const int cause = sqlite3_system_errno(connection);
    if (cause == EMFILE || cause == ENFILE || cause == ENOMEM) return kKiptoErrNoMemory;
  }
  return kiptoErrSqliteErrMap(result);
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
  return reportFailure(connection, result, statement, "Error could not executeGeneralSQLQuery. error :%d errorMsg: %s");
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
  if (status == kKiptoSuccess || kiptoFailureKeepsFile(status)) return status;
  if (!utilDeleteFileIfExitsAtPath(file)) return status;
  storeLog().logInfo(kVeskModule,
                     "Deleted vesk.db file with incorrect permissions now recreating one with default permissions");
  return kipto_initDbWithPath(file, true);
}

KiptoStatus veskDb::kipto_initDbWithPath(const std::string& path, bool createIfMissing) {
  if (path.empty()) return kKiptoErrInvalidArgs;
  if (!utilFileExitsAtPath(path)) {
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
  if (opened != SQLITE_OK) {
    storeLog().logWarn(kVeskModule, "Failed in opening vesk database error:%d  errorMsg:%s", opened,
                       connection ? sqlite3_errmsg(connection) : "");
    const KiptoStatus status = openFailureStatus(connection, opened);
    sqlite3_close(connection);
    if (!kiptoFailureKeepsFile(status)) utilDeleteFileIfExitsAtPath(path);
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
    if (!kiptoFailureKeepsFile(status)) utilDeleteFileIfExitsAtPath(path);
    return status;
  }
  m_databasePath = path;
  struct stat file {};
  if (::stat(path.c_str(), &file) == 0) {
    m_fileDevice = file.st_dev;
    m_fileInode = file.st_ino;
  }
  return kKiptoSuccess;
}

bool veskDb::stillTheOpenedFile() const {
  struct stat current {};
  return ::stat(m_databasePath.c_str(), &current) == 0 && current.st_dev == m_fileDevice &&
         current.st_ino == m_fileInode;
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
  return writeInSetTransaction("kipto_setValueWithFields", kInsertRecord, {domain, subDomain, key, value}, true);
}

KiptoStatus veskDb::writeInSetTransaction(const char* function, const std::string& statement,
                                          const SqlParameters& parameters, bool mayRepairPermissions) {
  if (const KiptoStatus begun = kipto_beginTransaction(kSetTransaction)) {
    storeLog().logError(kVeskModule, "Failed in begin set transaction in %s with error as : %d", function, begun);
    return kKiptoErrTransaction;
  }
  const KiptoStatus status = executeGeneralSQLQuery(m_connection, statement, nullptr, parameters);
  if (status == kKiptoErrAuth && mayRepairPermissions && m_RecreateFileOnPermIssue.exchange(false)) {
    return repairPermissions();
  }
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

KiptoStatus veskDb::repairPermissions() {
  storeLog().logInfo(kVeskModule, "Permission issue while setting value in database");
  kipto_rollbackTransaction(kSetTransaction);
  if (kipto_closeSession() != kKiptoSuccess) {
    storeLog().logError(kVeskModule, "Failed in closing the database");
    return kKiptoErrAuth;
  }
  if (!utilDeleteFileIfExitsAtPath(m_databasePath)) {
    storeLog().logError(kVeskModule, "Failed in deleting the database file");
    return kKiptoErrAuth;
  }
  storeLog().logInfo(kVeskModule,
                     "Deleted vesk.db file with incorrect permissions now recreating one with default permissions");
  kipto_initDbWithPath(m_databasePath, true);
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
  return executeGeneralSQLQuery(m_connection, kSelectValue, &value, {domain, subDomain, key});
}

KiptoStatus veskDb::kipto_getRecordsWithFields(const std::vector<std::string>& fields, const std::string& domain,
                                               const std::string& subDomain, const std::string& key,
                                               std::vector<veskData>& rows, bool) {
  if (fields.empty() || !std::ranges::all_of(fields, isColumnName)) {
    storeLog().logWarn(kVeskModule, "Invalid arguments to kipto_getRecordsWithFields");
    return kKiptoErrInvalidArgs;
  }
  // The field names are checked against the column names above; only the filter's values are caller data.
  std::string query = "SELECT ";
  for (std::size_t i = 0; i < fields.size(); ++i) query += (i ? "," : "") + fields[i];
  query += " FROM vesk_data";
  std::string where;
  SqlParameters parameters;
  createWhereClause(domain, subDomain, key, where, parameters);
  if (!where.empty()) query += " " + where;
  return executeVeskDataSQLQuery(m_connection, query, rows, parameters);
}

namespace {

/// The delete of one record, or of a subDomain when the key is empty.
std::pair<std::string, SqlParameters> deleteStatement(const std::string& domain, const std::string& subDomain,
                                                      const std::string& key) {
  if (key.empty()) return {"DELETE FROM vesk_data WHERE domain = ? AND subDomain = ?", {domain, subDomain}};
  return {"DELETE FROM vesk_data WHERE domain = ? AND subDomain = ? AND key = ?", {domain, subDomain, key}};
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
  const auto [statement, parameters] = deleteStatement(domain, subDomain, key);
  return writeInSetTransaction("kipto_deleteRecordWithFields", statement, parameters, false);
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
  const auto [statement, parameters] = deleteStatement(domain, subDomain, key);
  const KiptoStatus status = executeGeneralSQLQuery(m_connection, statement, nullptr, parameters);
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

KiptoStatus veskDb::replaceFile() {
  const bool replacedMeanwhile = !stillTheOpenedFile();
  const KiptoStatus closed = kipto_closeSession();
  if (closed != kKiptoSuccess) {
    storeLog().logWarn(kVeskModule, "VESK db session closing failed in kipto_tryDBDeleteRecreate with kiptoStatus: %d ",
                       closed);
  }
  // Another reference has already put a new file in place of the corrupt one, and may have written to it: deleting
  // it would lose those records, and leave that reference writing to a file that nobody can open any more.
  if (!m_connection && replacedMeanwhile) {
    const KiptoStatus taken = kipto_initDbWithPath(m_databasePath, false);
    if (taken == kKiptoSuccess) {
      storeLog().logInfo(kVeskModule,
                         "Took over the vesk.db file that another reference recreated in kipto_tryDBDeleteRecreate");
    }
    if (taken == kKiptoSuccess || kiptoFailureKeepsFile(taken)) return taken;
  }
  if (!m_connection && utilDeleteFileIfExitsAtPath(m_databasePath)) {
    storeLog().logInfo(kVeskModule, "Deleted corrupted vesk.db file successfully in kipto_tryDBDeleteRecreate");
    const KiptoStatus status = kipto_initDbWithPath(m_databasePath, true);
    if (status != kKiptoSuccess) {
      storeLog().logInfo(kVeskModule,
                         "failed in recreating DB after corrupted DB deletion in kipto_tryDBDeleteRecreate");
    }
    return status;
  }
  m_recreatedPending = true;
  storeLog().logInfo(kVeskModule,
                     "Deletion of corrup vesk.db file failed in kipto_tryDBDeleteRecreate - there might be other open "
                     "handles");
  return closed;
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
  if (kiptoFailureKeepsFile(status)) return status;
  return replaceFile();
}
