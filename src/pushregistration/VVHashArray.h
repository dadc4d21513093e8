#pragma once
// An array whose elements also have keys: the message cache keeps one record
// per message id, in the order the ids first arrived, and replaces a record
// in place. Not thread-safe: the message-cache queue owns the one in use.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/value.h"

class VVHashArray {
 public:
  // An existing key has its element replaced where it stands; a new key
  // appends. An absent object or an empty key is refused with a log line.
  void addObject(const plat::Value& object, const std::string& key);
  // Absent when the key or the index is unknown.
  const plat::Value& objectForKey(const std::string& key) const;
  const plat::Value& objectAtIndex(size_t index) const;
  // Later elements move down one place; an unknown key or index does nothing.
  void removeObjectForKey(const std::string& key);
  void removeObjectAtIndex(size_t index);
  void removeAllObjects();
  size_t count() const { return arrayForObjects_.size(); }

  // The key of the element at `index`, for walking the cache in order.
  const std::string& keyAtIndex(size_t index) const { return dictForIdKey_.at(index); }

  // The elements in order, and the two maps between keys and indexes.
  const std::vector<plat::Value>& arrayForObjects() const { return arrayForObjects_; }
  const std::map<std::string, size_t>& dictForKeyID() const { return dictForKeyID_; }
  const std::map<size_t, std::string>& dictForIdKey() const { return dictForIdKey_; }

  // After the element at `index` left the array: every later key moves down
  // one place. An index past the count is refused with a log line.
  void updateObjectIndexAfterRemove(size_t index);

  // The stored form: {"arrayForObjects": [...], "dictForKeyID": {key: index},
  // "dictForIdKey": {"index": key}}.
  plat::Value archiveValue() const;
  // Reads the stored form back. Index maps that do not match the elements
  // (a torn or hand-edited archive) are rebuilt from each record's
  // "msg_id", so no record is lost; nullopt when the form is not there at all.
  static std::optional<VVHashArray> fromArchiveValue(const plat::Value& archived);

  // "[elements][key -> index][index -> key]".
  std::string description() const;

 private:
  std::vector<plat::Value> arrayForObjects_;
  std::map<std::string, size_t> dictForKeyID_;
  std::map<size_t, std::string> dictForIdKey_;
};
