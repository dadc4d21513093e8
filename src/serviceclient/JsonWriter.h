#pragma once
// The service clients' JSON writer: compact or indented text from platform
// values, recording its failures as an error trace instead of raising.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"
#include "serviceclient/JsonBase.h"

namespace serviceclient {

class JsonOutput;

// Writes dictionaries, arrays, strings, numbers (booleans as true and false,
// a number that keeps its decimal text as that text), and the null object.
// Strings escape only the quotation mark, the backslash and control
// characters; the slash and non-ASCII text stay as they are.
// Data, dates, absent values, numbers that are not finite and text that is
// not UTF-8 cannot be written (code 1). Not thread-safe: one writer per call
// or per thread.
class JsonWriter : public JsonBase {
 public:
  // Keys in UTF-16 order instead of the dictionary's own (byte) order.
  bool sortKeys() const { return sortKeys_; }
  void setSortKeys(bool sortKeys) { sortKeys_ = sortKeys; }
  // A line per element, indented by two spaces per level, and " : " after keys.
  bool humanReadable() const { return humanReadable_; }
  void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }

  // The top level must be an array or a dictionary; nullopt otherwise and on
  // any failure, with the reasons in errorTrace().
  [[nodiscard]] std::optional<std::string> stringWithObject(const plat::Value& value);
  // Any value at the top level.
  [[nodiscard]] std::optional<std::string> stringWithFragment(const plat::Value& value);

 private:
  // appendValue is the one recursive step: the container steps are inlined
  // into it, so that each level of nesting costs one call. Deep documents
  // otherwise pay for three calls a level, and for their returns, which the
  // processor stops predicting a few levels down.
  bool appendValue(const plat::Value& value, JsonOutput& into);
  [[gnu::always_inline]] bool appendArray(const plat::Value::Array& array, JsonOutput& into);
  [[gnu::always_inline]] bool appendDictionary(const plat::Value::Dictionary& dictionary, JsonOutput& into);
  // The members in UTF-16 order of their keys.
  bool appendMembersSorted(const plat::Value::Dictionary& dictionary, JsonOutput& into);
  // One "key":value member, with the comma before it unless it is the first.
  [[gnu::always_inline]] bool appendMember(const plat::Value::Dictionary::value_type& member, bool first,
                                           JsonOutput& into);
  // Records why a member's value failed; always false.
  bool memberFailed(const std::string& key);
  // False for a number that is not finite.
  bool appendNumber(const plat::Value& number, JsonOutput& into);
  bool appendString(std::string_view text, JsonOutput& into);
  void indent(JsonOutput& into) const;

  bool sortKeys_ = false;
  bool humanReadable_ = false;
};

}  // namespace serviceclient
