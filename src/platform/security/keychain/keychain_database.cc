/*
 * Stores keychain items as rows of a SQLite table and turns them into KeychainRecord values and
 * back. Opening makes the folder, connects and sets up the table, with one retry on a fresh file
 * when the old one is unreadable. Queries then go through a Statement: prepare, bind, step, and
 * finalize on leaving scope. The column list, the SQL texts, bindRecord() and readRecord() depend
 * on one column order and must change together.
 */
#include "platform/security/keychain/keychain_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <system_error>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/files/unreadable_file.h"
#include "platform/foundation/log/log.h"
#include "platform/security/keychain/keychain_faults.h"

namespace plat::keychain_internal {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;

// The UNIQUE columns are an item's identity. They are NOT NULL because SQLite treats two NULLs as
// different, which would let duplicates in. Two items that differ only in label collide, since
// label is outside the key. IF NOT EXISTS leaves an existing table alone, so a column added here
// does not reach a database already made.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS items ("
    " id INTEGER PRIMARY KEY,"
    " class TEXT NOT NULL,"
    " account TEXT NOT NULL,"
    " service TEXT NOT NULL,"
    " access_group TEXT NOT NULL,"
    " server TEXT NOT NULL,"
    " port INTEGER NOT NULL,"
    " protocol TEXT NOT NULL,"
    " authentication_type TEXT NOT NULL,"
    " synchronizable INTEGER NOT NULL,"
    " accessible TEXT NOT NULL,"
    " access_control_flags INTEGER,"
    " generic BLOB,"
    " label TEXT,"
    " comment TEXT,"
    " value BLOB,"
    " creation_date REAL NOT NULL,"
    " modification_date REAL NOT NULL,"
    " UNIQUE (class, account, service, access_group, server, port, protocol, authentication_type,"
    " synchronizable))";

// readRecord() reads by position, so this order fixes its numbers: id is 0, class 1, and so on to
// modification_date at 17.
constexpr const char* kColumns =
    "id, class, account, service, access_group, server, port, protocol, authentication_type, synchronizable,"
    " accessible, access_control_flags, generic, label, comment, value, creation_date, modification_date";

// Finalizes the statement it owns on every return path.
class Statement {
 public:
  // When preparing fails, statement_ is null and prepared() answers false, so callers check that
  // before binding. Finalizing null does nothing, and the destructor needs no test.
  Statement(sqlite3* db, const char* sql) { result_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return result_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return statement_; }

  void bindText(int index, const std::string& text) {
    // Passing the length keeps a zero byte inside the text, and an empty string is stored as ''
    // rather than NULL, as the NOT NULL columns need. SQLITE_TRANSIENT makes SQLite copy the bytes
    // before returning.
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bindOptionalText(int index, const std::optional<std::string>& text) {
    if (text) return bindText(index, *text);
    sqlite3_bind_null(statement_, index);
  }
  // Empty data stays empty data, distinct from no data at all.
  void bindOptionalBlob(int index, const std::optional<Data>& bytes) {
    if (!bytes) {
      sqlite3_bind_null(statement_, index);
    } else if (bytes->empty()) {
      // An empty buffer may have a null data pointer, which sqlite3_bind_blob would store as NULL
      // and so read back as no data.
      sqlite3_bind_zeroblob(statement_, index, 0);
    } else {
      sqlite3_bind_blob(statement_, index, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
    }
  }
  void bindInt(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  void bindOptionalInt(int index, const std::optional<int64_t>& value) {
    if (value) return bindInt(index, *value);
    sqlite3_bind_null(statement_, index);
  }
  void bindDouble(int index, double value) { sqlite3_bind_double(statement_, index, value); }

  std::string text(int column) const {
    const unsigned char* bytes = sqlite3_column_text(statement_, column);
    if (!bytes) return {};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
  }
  std::optional<std::string> optionalText(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
  }
  std::optional<Data> optionalBlob(int column) const {
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so the column type
    // has to tell them apart.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    if (!bytes || size <= 0) return Data{};
    return Data(bytes, bytes + size);
  }
  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::optional<int64_t> optionalInteger(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return integer(column);
  }
  double real(int column) const { return sqlite3_column_double(statement_, column); }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int result_ = SQLITE_ERROR;
};

// The columns after id, in the order of kColumns, for INSERT and UPDATE.
void bindRecord(Statement& statement, const KeychainRecord& record) {
  // Parameters count from 1 and columns from 0, but id takes column 0 and is not bound here, so a
  // field has the same number on both sides: account is 2 here and in readRecord().
  statement.bindText(1, record.itemClass);
  statement.bindText(2, record.account);
  statement.bindText(3, record.service);
  statement.bindText(4, record.accessGroup);
  statement.bindText(5, record.server);
  statement.bindInt(6, record.port);
  statement.bindText(7, record.protocol);
  statement.bindText(8, record.authenticationType);
  statement.bindInt(9, record.synchronizable ? 1 : 0);
  statement.bindText(10, record.accessible);
  statement.bindOptionalInt(11, record.accessControlFlags);
  statement.bindOptionalBlob(12, record.generic);
  statement.bindOptionalText(13, record.label);
  statement.bindOptionalText(14, record.comment);
  statement.bindOptionalBlob(15, record.value);
  statement.bindDouble(16, record.creationDate);
  statement.bindDouble(17, record.modificationDate);
}

// Copies the fields out of the current row, because SQLite's text and blob pointers last only
// until the next step.
KeychainRecord readRecord(const Statement& row) {
  KeychainRecord record;
  record.rowId = row.integer(0);
  record.itemClass = row.text(1);
  record.account = row.text(2);
  record.service = row.text(3);
  record.accessGroup = row.text(4);
  record.server = row.text(5);
  record.port = row.integer(6);
  record.protocol = row.text(7);
  record.authenticationType = row.text(8);
  record.synchronizable = row.integer(9) != 0;
  record.accessible = row.text(10);
  record.accessControlFlags = row.optionalInteger(11);
  record.generic = row.optionalBlob(12);
  record.label = row.optionalText(13);
  record.comment = row.optionalText(14);
  record.value = row.optionalBlob(15);
  record.creationDate = row.real(16);
  record.modificationDate = row.real(17);
  return record;
}

// Only these two codes blame the file's content and lead open() to set it aside. A lock or a full
// disk leaves the file in place.
bool isUnreadableDatabase(int result) { return result == SQLITE_NOTADB || result == SQLITE_CORRUPT; }

// Opens the file and makes sure the table exists; the SQLite result code.
int openAndPrepare(const fs::path& path, sqlite3** db) {
  *db = nullptr;
  // SQLite usually hands back a connection even when opening fails, so the caller closes *db
  // whatever the result.
  int result = sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               KeychainFaults::vfsName());
  if (result != SQLITE_OK) return result;
  // With extended codes a duplicate would arrive as SQLITE_CONSTRAINT_UNIQUE and miss the
  // comparisons with SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(*db, 0);
  sqlite3_busy_timeout(*db, kBusyTimeoutMilliseconds);
  // Write-ahead logging: one sync per committed change instead of several, and
  // still every committed change survives a crash or a power cut.
  result = sqlite3_exec(*db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return result;
  return sqlite3_exec(*db, kSchema, nullptr, nullptr, nullptr);
}

}  // namespace

std::unique_ptr<KeychainDatabase> KeychainDatabase::open(const fs::path& path, OSStatus* status) {
  *status = errSecIO;
  // The status starts as errSecIO so that the early returns below report failure without setting
  // it again.
  Error folderError;
  if (!files::createDirectory(path.parent_path(), &folderError)) {
    log("Keychain: cannot create %@: %@", path.parent_path().string(), folderError.description());
    return nullptr;
  }
  // Secrets live here: only the device's owner may look into the folder.
  ::chmod(path.parent_path().c_str(), 0700);

  sqlite3* db = nullptr;
  int result = openAndPrepare(path, &db);
  if (isUnreadableDatabase(result)) {
    // The connection lets go of the file before it is moved. The second openAndPrepare() then
    // creates an empty database, and if that fails too, open() gives up.
    sqlite3_close(db);
    // Kept, not deleted: whatever it still holds may be recovered by hand.
    if (!files::moveUnreadableAside(path, std::string("the keychain database: ") + sqlite3_errstr(result))) return nullptr;
    result = openAndPrepare(path, &db);
  }
  if (result != SQLITE_OK) {
    log("Keychain: cannot open %@: %@", path.string(), db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
    sqlite3_close(db);
    return nullptr;
  }
  *status = errSecSuccess;
  return std::unique_ptr<KeychainDatabase>(new KeychainDatabase(db));
}

KeychainDatabase::~KeychainDatabase() { sqlite3_close(db_); }

OSStatus KeychainDatabase::failure(const char* what) {
  // Reads the connection's latest error, so it must run before any other call on that connection.
  log("Keychain: %@ failed: %@", what, sqlite3_errmsg(db_));
  return errSecIO;
}

OSStatus KeychainDatabase::execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return failure(sql);
  return errSecSuccess;
}

// SQLite does not nest transactions: a second begin() before commit() or rollback() fails with
// errSecIO.
OSStatus KeychainDatabase::begin() { return execute("BEGIN IMMEDIATE"); }
OSStatus KeychainDatabase::commit() { return execute("COMMIT"); }
// SQLite may have rolled back by itself already, after an I/O error for instance. ROLLBACK then
// fails for want of a transaction, so its result is ignored.
void KeychainDatabase::rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

// An empty vector means the class has no items. An error halfway drops the rows already read, so a
// partial list is not taken for the whole.
std::optional<std::vector<KeychainRecord>> KeychainDatabase::records(const std::string& itemClass) {
  const std::string sql = std::string("SELECT ") + kColumns + " FROM items WHERE class = ?1 ORDER BY id";
  Statement statement(db_, sql.c_str());
  if (!statement.prepared()) {
    failure("reading items");
    return std::nullopt;
  }
  statement.bindText(1, itemClass);
  std::vector<KeychainRecord> found;
  for (;;) {
    int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) {
      failure("reading items");
      return std::nullopt;
    }
    found.push_back(readRecord(statement));
  }
  return found;
}

OSStatus KeychainDatabase::insert(KeychainRecord& record) {
  Statement statement(db_,
                      "INSERT INTO items (class, account, service, access_group, server, port, protocol,"
                      " authentication_type, synchronizable, accessible, access_control_flags, generic, label, comment,"
                      " value, creation_date, modification_date)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
  if (!statement.prepared()) return failure("adding an item");
  bindRecord(statement, record);
  int step = sqlite3_step(statement.get());
  // An expected outcome, so it is not logged. The record keeps the rowId it came with, which is
  // replaced only on success.
  if (step == SQLITE_CONSTRAINT) return errSecDuplicateItem;
  if (step != SQLITE_DONE) return failure("adding an item");
  record.rowId = sqlite3_last_insert_rowid(db_);
  return errSecSuccess;
}

// Rewrites every column but the id, so the record must be complete: a field left at its default
// overwrites the stored one. A rowId without a row changes nothing and still gives success.
OSStatus KeychainDatabase::update(const KeychainRecord& record) {
  Statement statement(db_,
                      "UPDATE items SET class = ?1, account = ?2, service = ?3, access_group = ?4, server = ?5,"
                      " port = ?6, protocol = ?7, authentication_type = ?8, synchronizable = ?9, accessible = ?10,"
                      " access_control_flags = ?11, generic = ?12, label = ?13, comment = ?14, value = ?15,"
                      " creation_date = ?16, modification_date = ?17 WHERE id = ?18");
  if (!statement.prepared()) return failure("updating an item");
  bindRecord(statement, record);
  statement.bindInt(18, record.rowId);
  int step = sqlite3_step(statement.get());
  // Giving an item the identity of another row collides as an insert would, and the row stays as
  // it was.
  if (step == SQLITE_CONSTRAINT) return errSecDuplicateItem;
  if (step != SQLITE_DONE) return failure("updating an item");
  return errSecSuccess;
}

// An id that is not in the table deletes nothing and counts as success.
OSStatus KeychainDatabase::remove(int64_t rowId) {
  Statement statement(db_, "DELETE FROM items WHERE id = ?1");
  if (!statement.prepared()) return failure("deleting an item");
  statement.bindInt(1, rowId);
  if (sqlite3_step(statement.get()) != SQLITE_DONE) return failure("deleting an item");
  return errSecSuccess;
}

}  // namespace plat::keychain_internal
