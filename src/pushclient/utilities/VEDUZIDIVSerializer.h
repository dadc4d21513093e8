#pragma once
// Turns an object graph (containers, numbers, strings, data, sets and model
// objects) into a tree of dictionaries, arrays, strings, numbers and null
// that can be written as JSON, and such a tree back into the objects. Model
// objects are recorded by class name and property values; containers that
// hold one say so with marker keys.

#include <string_view>

#include "platform/foundation/value/value.h"
#include "pushclient/utilities/PSHObject.h"

// How data values are written as text in the tree.
enum class PSHTextEncoding {
  ISOLatin1,  // every byte is one character and back
  UTF8,
  ASCII,
};

// Stateless but for the process-wide encoding of data values (ISO Latin-1
// until changed); any thread.
class VEDUZIDIVSerializer {
 public:
  // Marker keys of the tree.
  static constexpr const char* kClassNameKey = "className";
  static constexpr const char* kHasCustomObjectKey = "hasCustomObject";
  static constexpr const char* kDictionaryObjectKey = "dictionaryObject";
  static constexpr const char* kArrayObjectKey = "arrayObject";
  static constexpr const char* kSetObjectKey = "setObject";
  static constexpr const char* kDataObjectKey = "dataObject";
  static constexpr const char* kNumberObjectKey = "numberObject";
  static constexpr const char* kStringObjectKey = "stringObject";

  // The tree of `object`: a dictionary, an array, or a top-level number,
  // string or null wrapped in a marker dictionary. Absent for nil, and for a
  // data value the current encoding cannot write as text.
  static plat::Value getJSONDataFromObject(const PSHObject& object);
  // The object the tree describes; nil for an absent tree, for a model
  // object of a class nobody registered and for data text the current
  // encoding cannot turn back into bytes.
  static PSHObject getObjectFromJSON(const plat::Value& tree);
  // Set the process-wide encoding, which stays set, then as above.
  static plat::Value getJSONDataFromObject(const PSHObject& object, PSHTextEncoding encoding);
  static PSHObject getObjectFromJSON(const plat::Value& tree, PSHTextEncoding encoding);

  static PSHTextEncoding currentEncoding();
};
