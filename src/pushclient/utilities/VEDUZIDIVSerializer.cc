/*
 * Two recursive walks, one from objects to tree and one back, meet at a small set of marker keys.
 * On the way out each helper reports through isCustom whether its node needed a marker, and that
 * flag decides whether the enclosing container is wrapped too. On the way back, the marker found
 * in a dictionary picks the helper that rebuilds it. Both directions read one process-wide
 * encoding, so data values come back unchanged only if the tree is read in the encoding it was
 * written in.
 */
#include "pushclient/utilities/VEDUZIDIVSerializer.h"

#include <atomic>

#include "platform/foundation/text/text.h"
#include "platform/foundation/text/utf8.h"

namespace {

using Serializer = VEDUZIDIVSerializer;

// Loaded afresh for each data value, not once per tree.
std::atomic<PSHTextEncoding> encoding{PSHTextEncoding::ISOLatin1};

// The bytes as text in the encoding; absent when they are not text in it.
plat::Value textOfData(const plat::Data& bytes) {
  switch (encoding.load()) {
    case PSHTextEncoding::ISOLatin1: {
      std::string text;
      text.reserve(bytes.size());
      // A Latin-1 byte is its own code point, so no byte can fail here. Byte 0xE9 becomes U+00E9,
      // which takes the two UTF-8 bytes C3 A9, so the text may outgrow the reserved size.
      for (uint8_t byte : bytes) plat::text::appendUtf8(text, byte);
      return text;
    }
    case PSHTextEncoding::UTF8: {
      std::string text(bytes.begin(), bytes.end());
      if (!plat::text::isValidUtf8(text)) return {};
      return text;
    }
    case PSHTextEncoding::ASCII:
      for (uint8_t byte : bytes) {
        if (byte >= 0x80) return {};
      }
      return std::string(bytes.begin(), bytes.end());
  }
  return {};
}

// The text's bytes in the encoding, never lossy: absent when a character
// has no byte form there.
plat::Value dataOfText(const std::string& text) {
  // Checked up front, so the loop below decodes only well-formed sequences and the UTF-8 case can
  // copy the bytes as they are.
  if (!plat::text::isValidUtf8(text)) return {};
  const PSHTextEncoding current = encoding.load();
  if (current == PSHTextEncoding::UTF8) return plat::Data(text.begin(), text.end());
  // Up to the limit a code point equals its byte value, which is why the cast below loses nothing.
  // U+00E9 passes for Latin-1 as byte 0xE9 but fails for ASCII; U+20AC fails for both, and one
  // failure rejects the whole text.
  const char32_t limit = current == PSHTextEncoding::ISOLatin1 ? 0xFF : 0x7F;
  plat::Data bytes;
  bytes.reserve(text.size());
  for (size_t offset = 0; offset < text.size();) {
    const plat::text::Utf8Char character = plat::text::decodeUtf8At(text, offset);
    if (character.codePoint > limit) return {};
    bytes.push_back(static_cast<uint8_t>(character.codePoint));
    offset += character.byteLength;
  }
  return bytes;
}

// Declared ahead because the container helpers call it for their members and it calls them for
// nested containers.
plat::Value serializeObject(const PSHObject& object, bool& isCustom);

// A wrapper counts as custom itself, so the flag climbs through the enclosing containers. For
// {"a": {"b": a set}} the inner dictionary is wrapped because of the set, and the outer one
// because of the inner.
plat::Value serializeDictionary(const PSHObject::Dictionary& dictionary, bool& isCustom) {
  plat::Value::Dictionary entries;
  bool anyCustom = false;
  for (const auto& [key, value] : dictionary) {
    bool custom = false;
    plat::Value encoded = serializeObject(value, custom);
    anyCustom = anyCustom || custom;
    // A value that came out absent, such as data the encoding cannot write, loses its key. It has
    // already raised the flag, so the dictionary is still wrapped.
    if (!encoded.isAbsent()) entries.emplace(key, std::move(encoded));
  }
  isCustom = anyCustom;
  if (!anyCustom) return plat::Value(std::move(entries));
  return plat::Value::dictionary(
      {{Serializer::kHasCustomObjectKey, true}, {Serializer::kDictionaryObjectKey, plat::Value(std::move(entries))}});
}

plat::Value::Array serializeMembers(const std::vector<PSHObject>& members, bool& anyCustom) {
  plat::Value::Array encodedMembers;
  encodedMembers.reserve(members.size());
  anyCustom = false;
  for (const PSHObject& member : members) {
    bool custom = false;
    plat::Value encoded = serializeObject(member, custom);
    anyCustom = anyCustom || custom;
    // Absent members are left out and the rest close up, so positions can shift: 1, unwritable
    // data, 3 becomes 1, 3.
    if (!encoded.isAbsent()) encodedMembers.push_back(std::move(encoded));
  }
  return encodedMembers;
}

plat::Value serializeArray(const PSHObject::Array& array, bool& isCustom) {
  bool anyCustom = false;
  plat::Value::Array members = serializeMembers(array, anyCustom);
  isCustom = anyCustom;
  if (!anyCustom) return plat::Value(std::move(members));
  return plat::Value::dictionary(
      {{Serializer::kHasCustomObjectKey, true}, {Serializer::kArrayObjectKey, plat::Value(std::move(members))}});
}

// A set always counts as custom: JSON has none.
plat::Value serializeSet(const PSHObject::Set& set, bool& isCustom) {
  bool anyCustom = false;
  plat::Value::Array members = serializeMembers(set.members, anyCustom);
  isCustom = true;
  // The marker is written even when false, because unserializeSet reads its value. The dictionary
  // and array readers ask only whether it is present.
  return plat::Value::dictionary(
      {{Serializer::kHasCustomObjectKey, anyCustom}, {Serializer::kSetObjectKey, plat::Value(std::move(members))}});
}

plat::Value serializeData(const plat::Data& data, bool& isCustom) {
  isCustom = true;
  plat::Value text = textOfData(data);
  if (text.isAbsent()) return {};
  // The way back knows this node by its data key and does not look at the 0.
  return plat::Value::dictionary({{Serializer::kHasCustomObjectKey, 0}, {Serializer::kDataObjectKey, std::move(text)}});
}

plat::Value serializeCustomObject(const PSHSerializable& object, bool& isCustom) {
  isCustom = true;
  plat::Value::Dictionary entries{{Serializer::kClassNameKey, object.className()}};
  for (const auto& [name, value] : object.declaredProperties()) {
    bool custom = false;
    plat::Value encoded = serializeObject(value, custom);
    // Unlike a container, a model keeps the name of a property that could not be written and gives
    // it null.
    entries.insert_or_assign(name, encoded.isAbsent() ? plat::Value::null() : std::move(encoded));
  }
  return plat::Value(std::move(entries));
}

plat::Value serializeObject(const PSHObject& object, bool& isCustom) {
  isCustom = false;
  // Null rather than absent, so that a nil member keeps its place in the tree.
  if (object.isNil()) return plat::Value::null();
  if (object.isDictionary()) return serializeDictionary(object.dictionary(), isCustom);
  if (object.isArray()) return serializeArray(object.array(), isCustom);
  if (object.isSet()) return serializeSet(object.set(), isCustom);
  if (object.isModel()) return serializeCustomObject(*object.model(), isCustom);
  const plat::Value& scalar = object.scalar();
  if (scalar.isData()) return serializeData(scalar.asData(), isCustom);
  // A date has no tree form of its own; it goes as its seconds.
  if (scalar.isDate()) return scalar.asDate().secondsSince1970;
  return scalar;
}

PSHObject unserializeObject(const plat::Value& node);

// Without rebuild the members are taken over unwalked, so a nested dictionary that happens to use
// a marker key stays as it is. With it, members that come back nil are dropped.
PSHObject unserializeMembers(const plat::Value& members, bool rebuild) {
  PSHObject::Array rebuilt;
  for (const plat::Value& member : members.asArray()) {
    PSHObject object = rebuild ? unserializeObject(member) : PSHObject(member);
    if (!object.isNil()) rebuilt.push_back(std::move(object));
  }
  return PSHObject(std::move(rebuilt));
}

PSHObject unserializeDictionary(const plat::Value& wrapper) {
  const plat::Value& inner = wrapper[Serializer::kDictionaryObjectKey];
  if (!inner.isDictionary()) return PSHObject(inner);
  // Presence decides, not the value: a marker of false still has the entries rebuilt.
  if (!wrapper.contains(Serializer::kHasCustomObjectKey)) return PSHObject(inner);
  PSHObject::Dictionary rebuilt;
  for (const auto& [key, value] : inner.asDictionary()) {
    PSHObject object = unserializeObject(value);
    if (!object.isNil()) rebuilt.emplace(key, std::move(object));
  }
  return PSHObject(std::move(rebuilt));
}

PSHObject unserializeArray(const plat::Value& wrapper) {
  const plat::Value& inner = wrapper[Serializer::kArrayObjectKey];
  if (!inner.isArray()) return PSHObject(inner);
  return unserializeMembers(inner, wrapper.contains(Serializer::kHasCustomObjectKey));
}

PSHObject unserializeSet(const plat::Value& wrapper) {
  const plat::Value& inner = wrapper[Serializer::kSetObjectKey];
  // A missing, non-array or empty member list gives nil, not an empty set.
  if (!inner.isArray() || inner.empty()) return {};
  const plat::Value& hasCustom = wrapper[Serializer::kHasCustomObjectKey];
  // A marker that is missing or not a number leaves the members as they stand.
  const bool rebuild = hasCustom.isNumber() && hasCustom.boolValue();
  PSHObject set{PSHObject::Set{}};
  for (const plat::Value& member : inner.asArray()) set.addToSet(rebuild ? unserializeObject(member) : member);
  return set;
}

PSHObject unserializeCustomObject(const plat::Value& node) {
  std::shared_ptr<PSHSerializable> object = PSHSerializableClasses::make(node[Serializer::kClassNameKey].asString());
  if (!object) return {};
  for (const auto& [key, value] : node.asDictionary()) {
    // The marker keys share one dictionary with the property values and must not be set as
    // properties.
    if (key == Serializer::kClassNameKey || key == Serializer::kHasCustomObjectKey) continue;
    PSHObject property = unserializeObject(value);
    // Null stands for a property that was nil or could not be written; skipping it leaves whatever
    // value the new object started with.
    if (!property.isNil()) object->setValueForKey(key, property);
  }
  return PSHObject(std::move(object));
}

PSHObject unserializeObject(const plat::Value& node) {
  if (node.isAbsent() || node.isNull()) return {};
  // Bare scalars and arrays need no walk, since serializeArray wraps an array that holds something
  // custom.
  if (!node.isDictionary()) return PSHObject(node);
  const plat::Value& className = node[Serializer::kClassNameKey];
  // Tested before the other markers, so a model with a property named like one of them is still
  // rebuilt as a model. An empty class name falls through to them.
  if (className.isString() && !className.asString().empty()) return unserializeCustomObject(node);
  if (node.contains(Serializer::kDictionaryObjectKey)) return unserializeDictionary(node);
  if (node.contains(Serializer::kArrayObjectKey)) return unserializeArray(node);
  if (node.contains(Serializer::kSetObjectKey)) return unserializeSet(node);
  if (node.contains(Serializer::kDataObjectKey)) {
    const plat::Value& text = node[Serializer::kDataObjectKey];
    return text.isString() ? PSHObject(dataOfText(text.asString())) : PSHObject();
  }
  if (node.contains(Serializer::kNumberObjectKey)) return PSHObject(node[Serializer::kNumberObjectKey]);
  if (node.contains(Serializer::kStringObjectKey)) return PSHObject(node[Serializer::kStringObjectKey]);
  // With none of these keys the dictionary is returned unwalked, since serializeDictionary wraps
  // one that has something to rebuild.
  return PSHObject(node);
}

}  // namespace

plat::Value VEDUZIDIVSerializer::getJSONDataFromObject(const PSHObject& object) {
  bool isCustom = false;
  plat::Value tree = serializeObject(object, isCustom);
  // A top-level 5 becomes {"hasCustomObject": 0, "numberObject": 5}. A date arrives here already
  // turned into seconds, so it is wrapped, and later read back, as a number.
  if (tree.isNumber()) return plat::Value::dictionary({{kHasCustomObjectKey, 0}, {kNumberObjectKey, std::move(tree)}});
  if (tree.isString()) return plat::Value::dictionary({{kHasCustomObjectKey, 0}, {kStringObjectKey, std::move(tree)}});
  if (tree.isNull()) {
    // Nil and the null object both serialize to null, so only the object itself can tell them
    // apart.
    if (object.isNil()) return {};
    return plat::Value::dictionary({{kHasCustomObjectKey, 0}, {kNumberObjectKey, plat::Value::null()}});
  }
  return tree;
}

PSHObject VEDUZIDIVSerializer::getObjectFromJSON(const plat::Value& tree) {
  // A wrapped null comes back as the null object ("numberObject" keeps it), a bare null as nil.
  return unserializeObject(tree);
}

plat::Value VEDUZIDIVSerializer::getJSONDataFromObject(const PSHObject& object, PSHTextEncoding textEncoding) {
  encoding = textEncoding;
  return getJSONDataFromObject(object);
}

PSHObject VEDUZIDIVSerializer::getObjectFromJSON(const plat::Value& tree, PSHTextEncoding textEncoding) {
  encoding = textEncoding;
  return getObjectFromJSON(tree);
}

PSHTextEncoding VEDUZIDIVSerializer::currentEncoding() { return encoding.load(); }
