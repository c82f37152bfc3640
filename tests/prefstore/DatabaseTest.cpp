#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "prefstore/Logger.h"
#include "prefstore/veskDb.h"
#include "tests/prefstore/StoreFixture.h"
#include "tests/support/OwnProcess.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// Raw SQL on the store's file, beside the layer's own connection.
class RawConnection {
public:
  explicit RawConnection(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &m_connection), SQLITE_OK); }
  ~RawConnection() { sqlite3_close(m_connection); }

  int run(const std::string& statement) {
    return sqlite3_exec(m_connection, statement.c_str(), nullptr, nullptr, nullptr);
  }

  /// The first column of every row.
  std::vector<std::string> column(const std::string& query) {
    std::vector<std::string> values;
    sqlite3_exec(
        m_connection, query.c_str(),
        [](void* out, int, char** row, char**) {
          static_cast<std::vector<std::string>*>(out)->push_back(row[0] ? row[0] : "NULL");
          return 0;
        },
        &values, nullptr);
    return values;
  }

private:
  sqlite3* m_connection = nullptr;
};

class DatabaseTest : public StoreFixture {
protected:
  DatabaseTest() { Logger::getInstance()->setLogLevel(Logger::kTrace, "VESK", nullptr); }

  veskDb db;
};

TEST_F(DatabaseTest, OpeningAMissingFileMakesItsFolderAndSchema) {
  ASSERT_EQ(db.kipto_openSession(database, false), kKiptoSuccess);
  EXPECT_EQ(db.kipto_openSession(database, false), kKiptoSuccess);
  RawConnection raw(database);
  EXPECT_THAT(raw.column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              ElementsAre("vesk_data", "vesk_meta"));
  EXPECT_THAT(raw.column("SELECT value FROM vesk_meta ORDER BY key"), ElementsAre("1", "1"));
  struct stat status {};
  ASSERT_EQ(::stat(database.c_str(), &status), 0);
  EXPECT_EQ(db.kipto_closeSession(), kKiptoSuccess);
  EXPECT_EQ(db.kipto_closeSession(), kKiptoSuccess);
}

TEST_F(DatabaseTest, RecordsAreReplacedFilteredAndSelectedByColumn) {
  ASSERT_EQ(db.kipto_openSession(database, false), kKiptoSuccess);
  EXPECT_EQ(db.kipto_setValueWithFields("d", "s", "k", "first"), kKiptoSuccess);
  EXPECT_EQ(db.kipto_setValueWithFields("d", "s", "k", "second"), kKiptoSuccess);
  EXPECT_EQ(db.kipto_setValueWithFields("d", "t", "k", ""), kKiptoSuccess);
  EXPECT_EQ(db.kipto_setValueWithFields("d", "s", "", "v"), kKiptoErrInvalidArgs);

  std::vector<veskData> rows;
  EXPECT_EQ(db.kipto_getRecordsWithFields({"key", "value"}, "d", "s", "", rows), kKiptoSuccess);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, "k");
  EXPECT_EQ(rows[0].value, "second");
  EXPECT_EQ(rows[0].domain, "");

  rows.clear();
  EXPECT_EQ(db.kipto_getRecordsWithFields({"value"}, "", "", "", rows), kKiptoSuccess);
  EXPECT_EQ(rows.size(), 2u);  // the empty value is a row too
  EXPECT_EQ(db.kipto_getRecordsWithFields({"value", "rowid"}, "", "", "", rows), kKiptoErrInvalidArgs);
  EXPECT_EQ(db.kipto_getRecordsWithFields({}, "", "", "", rows), kKiptoErrInvalidArgs);

  EXPECT_EQ(db.kipto_deleteRecordWithFields("d", "s", ""), kKiptoSuccess);
  rows.clear();
  EXPECT_EQ(db.kipto_getRecordsWithFields({"*"}, "d", "", "", rows), kKiptoSuccess);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].subDomain, "t");
}

/// While it is set, a record goes into the file from a connection of its own just before the store's connection
/// begins the transaction in which it checks a miss.
struct WriterBeforeTheCheck {
  static inline RawConnection* writer = nullptr;
  static inline int written = SQLITE_ERROR;

  explicit WriterBeforeTheCheck(RawConnection& connection) {
    writer = &connection;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&traceConnection));
  }
  ~WriterBeforeTheCheck() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&traceConnection));
    writer = nullptr;
  }

  static int traceConnection(sqlite3* connection, const char**, const void*) {
    sqlite3_trace_v2(
        connection, SQLITE_TRACE_STMT,
        [](unsigned, void*, void* statement, void*) {
          RawConnection* const own = std::exchange(writer, nullptr);
          const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
          if (own && text && std::strcmp(text, "BEGIN TRANSACTION") == 0) {
            written = own->run("INSERT INTO vesk_data (domain, subDomain, key, value) VALUES ('d', 's', 'late', 'v')");
          } else {
            writer = own;
          }
          return 0;
        },
        nullptr);
    return SQLITE_OK;
  }
};

TEST_F(DatabaseTest, ARecordWrittenJustAfterAMissIsAnsweredAndIsNoDamage) {
  ASSERT_EQ(db.kipto_openSession(database, false), kKiptoSuccess);
  ASSERT_EQ(db.kipto_closeSession(), kKiptoSuccess);
  RawConnection other(database);
  const WriterBeforeTheCheck interleave(other);
  ASSERT_EQ(db.kipto_openSession(database, false), kKiptoSuccess);
  std::vector<veskData> rows;
  // The check reads again through the index first: what it finds there is a record, not a damaged index.
  EXPECT_EQ(db.kipto_getRecordsWithFields({"value"}, "d", "s", "late", rows), kKiptoSuccess);
  EXPECT_EQ(WriterBeforeTheCheck::written, SQLITE_OK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value, "v");
}

TEST_F(DatabaseTest, ASchemaVersionThatIsNoNumberIsLoggedAndTheFileUsed) {
  if (!inOwnProcess()) return runInOwnProcess();  // the store logger keeps the folder of its first use
  ASSERT_EQ(db.kipto_openSession(database, false), kKiptoSuccess);
  ASSERT_EQ(db.kipto_closeSession(), kKiptoSuccess);
  RawConnection(database).run("UPDATE vesk_meta SET value = 'one' WHERE key = 'schema_version'");
  ASSERT_EQ(db.kipto_openSession(database, false), kKiptoSuccess);
  EXPECT_EQ(db.kipto_setValueWithFields("d", "s", "k", "v"), kKiptoSuccess);
  EXPECT_THAT(logText(), HasSubstr("Db version is less than the version expected by library"));
}

TEST_F(DatabaseTest, AnEndThatFailsRollsBackAndLeavesTheFileWritable) {
  ASSERT_EQ(db.kipto_openSession(database, false), kKiptoSuccess);
  os::Clock::setSpeed(1000);
  {
    RawConnection reader(database);
    ASSERT_EQ(reader.run("BEGIN; SELECT count(*) FROM vesk_data;"), SQLITE_OK);
    EXPECT_EQ(db.kipto_setValueWithFields("d", "s", "k", "held"), kKiptoErrTransaction);
    reader.run("COMMIT");
  }
  EXPECT_EQ(db.kipto_setValueWithFields("d", "s", "k", "free"), kKiptoSuccess);
  EXPECT_THAT(RawConnection(database).column("SELECT value FROM vesk_data"), ElementsAre("free"));
}

TEST_F(DatabaseTest, AStatusForEverySqliteResult) {
  const std::pair<int, KiptoStatus> cases[] = {{SQLITE_OK, kKiptoSuccess},
                                               {SQLITE_DONE, kKiptoSuccess},
                                               {SQLITE_READONLY, kKiptoErrAuth},
                                               {SQLITE_CANTOPEN, kKiptoErrAuth},
                                               {SQLITE_BUSY, kKiptoErrBusy},
                                               {SQLITE_NOMEM, kKiptoErrNoMemory},
                                               {SQLITE_FULL, kKiptoErrIO},
                                               {SQLITE_IOERR_WRITE, kKiptoErrIO},
                                               {SQLITE_NOTADB, kKiptoErrCorrupt},
                                               {SQLITE_EMPTY, kKiptoErrNotFound},
                                               {SQLITE_CONSTRAINT, kKiptoErrConstraint},
                                               {SQLITE_LOCKED, kKiptoErrGeneric},
                                               {SQLITE_MISUSE, kKiptoErrGeneric},
                                               {999, kKiptoErrGeneric}};
  for (const auto& [result, status] : cases) EXPECT_EQ(kiptoErrSqliteErrMap(result), status) << result;
}

TEST_F(DatabaseTest, ATextThatSqliteRefusesFailsTheWriteAndLeavesTheEarlierRecord) {
  ASSERT_EQ(::mkdir(sandbox.path("store").c_str(), 0755), 0);
  RawConnection raw(database);
  ASSERT_EQ(raw.run("CREATE TABLE vesk_data ( domain varchar(25), subDomain varchar(25), key varchar(100), value TEXT, "
                    "PRIMARY KEY (domain, subDomain, key) ); INSERT INTO vesk_data VALUES ('d', 's', 'k', 'earlier')"),
            SQLITE_OK);
  // The same refusal as for a value over SQLite's limit of a billion bytes, on a connection whose limit is lower.
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &connection), SQLITE_OK);
  sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, 1000);
  const std::string tooLong(2000, 'x');
  const SqlParameters cases[] = {
      {"d", "s", "k", tooLong}, {"d", "s", tooLong, "v"}, {"d", tooLong, "k", "v"}, {tooLong, "s", "k", "v"}};
  for (const SqlParameters& parameters : cases) {
    EXPECT_EQ(executeGeneralSQLQuery(
                  connection, "INSERT OR REPLACE INTO vesk_data (domain, subDomain, key, value) VALUES (?, ?, ?, ?)",
                  nullptr, parameters),
              kKiptoErrGeneric);
  }
  sqlite3_close(connection);
  EXPECT_THAT(raw.column("SELECT domain || subDomain || key || ':' || value FROM vesk_data"),
              ElementsAre("dsk:earlier"));
}

}  // namespace
