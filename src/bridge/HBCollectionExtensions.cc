/*
 * Reads and edits dynamic values without failing on unexpected shapes. The dictionary readers look
 * the key up once and test the kind of what they find before converting it, so a wrong kind gives
 * false or the caller's default. The queue functions treat a plain array as first in, first out,
 * adding at the back and taking from the front, and they test for an empty array first.
 */
#include "bridge/HBCollectionExtensions.h"

#include <utility>

bool existsValue(const plat::Value& dictionary, std::string_view expected, std::string_view key) {
  const plat::Value& value = dictionary[key];
  return value.isString() && plat::text::equalsIgnoringCase(value.asString(), expected);
}

int64_t integerValueForKey(const plat::Value& dictionary, std::string_view key, int64_t defaultValue) {
  const plat::Value& value = dictionary[key];
  // Only numbers and text have an integer value; null must not read as 0.
  if (!value.isNumber() && !value.isString()) return defaultValue;
  return value.integerValue();
}

int64_t integerValueForKey(const plat::Value& dictionary, std::string_view key, int64_t defaultValue,
                           plat::text::Range range) {
  // The default is clamped too, since it comes back from the call like a stored value. With
  // location 2 and length 10, 0 becomes 2 and 50 becomes 10, while -1 casts to the largest
  // unsigned value and so also becomes 10.
  uint64_t value = static_cast<uint64_t>(integerValueForKey(dictionary, key, defaultValue));
  if (value < range.location) value = range.location;
  // Applied last, so the upper bound wins if location exceeds length: with location 5 and length
  // 3, 4 is raised to 5 and then lowered to 3.
  if (value > range.length) value = range.length;
  return static_cast<int64_t>(value);
}

bool typeValueForKey(const plat::Value& dictionary, std::string_view key, bool* isArray, bool* isNull,
                     bool* isNumber, bool* isString) {
  const plat::Value& value = dictionary[key];
  if (value.isAbsent()) return true;
  if (isArray) *isArray = value.isArray();
  if (isNull) *isNull = value.isNull();
  if (isNumber) *isNumber = value.isNumber();
  if (isString) *isString = value.isString();
  return true;
}

bool valueForKeyIsArray(const plat::Value& dictionary, std::string_view key) { return dictionary[key].isArray(); }

bool valueForKeyIsNull(const plat::Value& dictionary, std::string_view key) { return dictionary[key].isNull(); }

bool valueForKeyIsString(const plat::Value& dictionary, std::string_view key) { return dictionary[key].isString(); }

bool valueForKeyIsNumber(const plat::Value& dictionary, std::string_view key) { return dictionary[key].isNumber(); }

plat::Value dictionaryWithLowercaseKeys(const plat::Value& dictionary) {
  plat::Value::Dictionary lowered;
  if (!dictionary.isDictionary()) return plat::Value(std::move(lowered));
  for (const auto& [key, value] : dictionary.asDictionary()) {
    lowered[plat::text::toLower(key)] = value;
  }
  return plat::Value(std::move(lowered));
}

plat::Value queueHead(const plat::Value::Array& queue) {
  if (queue.empty()) return plat::Value();
  return queue.front();
}

plat::Value dequeue(plat::Value::Array& queue) {
  if (queue.empty()) return plat::Value();
  plat::Value head = std::move(queue.front());
  // Erasing the front shifts the remaining elements down, so the cost grows with the queue's
  // length.
  queue.erase(queue.begin());
  return head;
}

plat::Value pop(plat::Value::Array& queue) { return dequeue(queue); }

void enqueue(plat::Value::Array& queue, plat::Value value) { queue.push_back(std::move(value)); }

plat::Value objectAtIndex(const plat::Value::Array& array, size_t index, const plat::Value& defaultValue) {
  if (index >= array.size()) return defaultValue;
  const plat::Value& element = array[index];
  if (element.isNull()) return defaultValue;
  return element;
}
