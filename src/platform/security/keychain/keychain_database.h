#pragma once
// The keychain's storage: one row per item in a SQLite database, read and
// written in transactions. Internal to the keychain module.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/security/keychain/keychain.h"

struct sqlite3;

namespace plat::keychain_internal {

// One item as stored. Text keys are "" when the class has no such attribute,
// so that the uniqueness rule can compare them.
struct KeychainRecord {
  int64_t rowId = 0;
  std::string itemClass;
  std::string account;
  std::string service;
  std::string accessGroup;
  std::string server;
  int64_t port = 0;
  std::string protocol;
  std::string authenticationType;
  bool synchronizable = false;
  std::string accessible;
  std::optional<int64_t> accessControlFlags;
  std::optional<Data> generic;
  std::optional<std::string> label;
  std::optional<std::string> comment;
  std::optional<Data> value;
  double creationDate = 0;
  double modificationDate = 0;
};

// One open connection. Every failure is logged and answered as errSecIO, except
// a second item with the same identity (errSecDuplicateItem).
class KeychainDatabase {
 public:
  // Opens (creating when missing) the database at `path`. A file that is not a
  // readable database is moved aside first. Null and the status on failure.
  [[nodiscard]] static std::unique_ptr<KeychainDatabase> open(const std::filesystem::path& path, OSStatus* status);
  ~KeychainDatabase();
  KeychainDatabase(const KeychainDatabase&) = delete;
  KeychainDatabase& operator=(const KeychainDatabase&) = delete;

  // BEGIN IMMEDIATE: writers take the lock before reading what they will change.
  [[nodiscard]] OSStatus begin();
  [[nodiscard]] OSStatus commit();
  void rollback();

  // The items of one class in the order they were added; nullopt on failure.
  [[nodiscard]] std::optional<std::vector<KeychainRecord>> records(const std::string& itemClass);
  [[nodiscard]] OSStatus insert(KeychainRecord& record);  // sets rowId
  [[nodiscard]] OSStatus update(const KeychainRecord& record);
  [[nodiscard]] OSStatus remove(int64_t rowId);

 private:
  explicit KeychainDatabase(sqlite3* db) : db_(db) {}
  OSStatus execute(const char* sql);
  OSStatus failure(const char* what);

  sqlite3* db_;
};

}  // namespace plat::keychain_internal
