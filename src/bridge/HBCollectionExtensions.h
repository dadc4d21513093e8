#pragma once
// Small reads and writes over the platform's dynamic containers: typed reads
// from a dictionary, queue operations on an array, and a defaulting array read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/text/text.h"
#include "platform/foundation/value/value.h"

// --- Dictionary reads. A value that is not a dictionary has no keys. ---

// True when the key has a string value equal to `expected`, ignoring case.
bool existsValue(const plat::Value& dictionary, std::string_view expected, std::string_view key);

// The value's integer value (numbers, and text such as "12"), or the default
// when the key has no value or holds something without an integer value
// (null, an array, a dictionary, bytes, a date).
int64_t integerValueForKey(const plat::Value& dictionary, std::string_view key, int64_t defaultValue);

// As above, then raised to at least range.location and lowered to at most
// range.length (the length is the upper bound). Both comparisons are unsigned,
// so a negative value comes out as the upper bound.
int64_t integerValueForKey(const plat::Value& dictionary, std::string_view key, int64_t defaultValue,
                           plat::text::Range range);

// When the key has a value, sets each flag given (null pointers are skipped)
// to whether the value is an array, the null object, a number or a string.
// With no value the flags are left as they are. Always returns true.
bool typeValueForKey(const plat::Value& dictionary, std::string_view key, bool* isArray, bool* isNull,
                     bool* isNumber, bool* isString);

// True only when the key has a value of that kind.
bool valueForKeyIsArray(const plat::Value& dictionary, std::string_view key);
bool valueForKeyIsNull(const plat::Value& dictionary, std::string_view key);
bool valueForKeyIsString(const plat::Value& dictionary, std::string_view key);
bool valueForKeyIsNumber(const plat::Value& dictionary, std::string_view key);

// A new dictionary with the same values under ASCII-lower-cased keys. Where two
// keys differ only in case, the one enumerated later (keys enumerate in byte
// order, so "Key" before "key") wins. Not a dictionary: an empty dictionary.
plat::Value dictionaryWithLowercaseKeys(const plat::Value& dictionary);

// --- Queue operations on an array: the head is element 0. ---

// The first element, or absent when empty.
plat::Value queueHead(const plat::Value::Array& queue);
// Removes and returns the first element; absent (and nothing changed) when empty.
plat::Value dequeue(plat::Value::Array& queue);
// The same as dequeue.
plat::Value pop(plat::Value::Array& queue);
// Appends at the end.
void enqueue(plat::Value::Array& queue, plat::Value value);

// --- Defaulting read ---

// The element, or the default when the index is out of range or the element
// is the null object.
plat::Value objectAtIndex(const plat::Value::Array& array, size_t index, const plat::Value& defaultValue);
