/*
 * Converts between a value and a keyed archive, a property list whose objects sit in one flat
 * table and refer to each other by index. To read, unarchive parses the list, surveys the
 * references reachable from the root, then lets object and decode call each other down the graph.
 * The survey has to come first, because the reader draws on its result to bound the copying of
 * shared objects. To write, archive has a Writer append members ahead of the container that refers
 * to them, then wraps the finished table.
 */
#include "platform/foundation/plist/keyed_archive.h"

#include <string>
#include <vector>

#include "platform/foundation/plist/plist.h"
#include "platform/foundation/plist/shared_objects.h"

namespace plat::keyed_archive {

namespace {

constexpr const char* kUidKey = "CF$UID";
constexpr const char* kNullMarker = "$null";
constexpr const char* kTooManyValues = "shared objects expand to too many values";
// Seconds between 1970-01-01 and 2001-01-01, the archive's date origin.
constexpr double kReferenceDateOffset = 978307200.0;

Error corrupt(const std::string& why) {
  return Error{plist::kErrorDomain, kErrorCodeCorruptArchive,
               Value::dictionary({{plist::kDebugDescriptionKey, "Not a keyed archive: " + why}})};
}

// A reference is a dictionary whose one entry is an integer under CF$UID; any other shape gives
// nullopt. The integer may still be negative or too large, so callers check it against the table
// before indexing.
std::optional<int64_t> uidOf(const Value& value) {
  if (!value.isDictionary() || value.size() != 1 || !value[kUidKey].isInt()) return std::nullopt;
  return value[kUidKey].asInt();
}

// The objects an archived collection refers to: its keys' and members'
// references. Listed for every object that has them, which may be more than
// the reader follows (a class it does not know): that only keeps a shared
// copy longer.
void listReferences(const Value& object, size_t objectCount, std::vector<uint64_t>& children) {
  // These are the fields through which members and dictionary reach other objects. If the reader
  // followed a field not listed here, reuse could meet more references than were counted and
  // refuse the archive.
  for (const char* field : {"NS.keys", "NS.objects"}) {
    const Value& references = object[field];
    if (!references.isArray()) continue;
    for (const Value& reference : references.asArray()) {
      std::optional<int64_t> uid = uidOf(reference);
      // The sign is tested before the cast, which would turn a negative number into a huge index.
      // Bad references are passed over here and fail in object if the reader follows them.
      if (uid && *uid >= 0 && static_cast<size_t>(*uid) < objectCount) children.push_back(static_cast<uint64_t>(*uid));
    }
  }
}

// Decodes each object once: a shared one is copied for each further
// reference, and the copies are bounded by the archive's size.
class Reader {
 public:
  // The table is held by reference, so the archive it belongs to must outlive the reader.
  Reader(const Value::Array& objects, plist::detail::SharedObjects shared)
      : objects_(objects),
        visiting_(objects.size(), false),
        decoded_(objects.size(), false),
        shared_(std::move(shared)) {}

  // The survey of the objects the root reaches; nullopt when they would
  // expand to too many values.
  static std::optional<plist::detail::SharedObjects> survey(const Value::Array& objects, const Value& root,
                                                            uint64_t archiveBytes) {
    // A root out of range surveys nothing: the reader refuses it.
    const std::optional<int64_t> uid = uidOf(root);
    // A negative number wraps around, -1 becoming UINT64_MAX, and so lands past the end of the
    // table too.
    const uint64_t top = uid ? static_cast<uint64_t>(*uid) : objects.size();
    return plist::detail::SharedObjects::survey(
        top, objects.size(),
        [&objects](uint64_t index, std::vector<uint64_t>& children) {
          listReferences(objects[index], objects.size(), children);
        },
        archiveBytes);
  }

  // Absent for an object of a class this reader does not know. The values it
  // holds, itself included, are added to `size`.
  std::optional<Value> object(const Value& reference, int depth, uint64_t& size) {
    std::optional<int64_t> uid = uidOf(reference);
    if (!uid || *uid < 0 || static_cast<size_t>(*uid) >= objects_.size()) return fail("a reference out of range");
    // The root has depth 0 and each member one more than its container, so an object exactly at
    // the limit is still read.
    if (depth > plist::kMaxNestingDepth) return fail("nesting too deep");
    const size_t index = static_cast<size_t>(*uid);
    // The mark is set only while an object's own members are being decoded, so meeting it again
    // means the object contains itself. It is cleared afterwards, which lets two siblings refer to
    // the same object.
    if (visiting_[index]) return fail("a cycle");
    if (decoded_[index]) return reuse(index, size);
    if (!shared_.spend(1)) return fail(kTooManyValues);
    visiting_[index] = true;
    // Counts the object itself, and decode adds its members: an array of three strings ends at 1 +
    // 3 = 4, and the caller's size then grows by 4. Members that are later dropped as absent count
    // as well.
    uint64_t ownSize = 1;
    std::optional<Value> result = decode(objects_[index], depth, ownSize);
    visiting_[index] = false;
    if (!result) return std::nullopt;
    // The finished value and its size are handed over for later references, and the object is
    // marked as decoded only once that has succeeded.
    if (!shared_.decoded(index, *result, ownSize)) return fail(kTooManyValues);
    decoded_[index] = true;
    size += ownSize;
    return result;
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  // Serves a second or later reference without decoding again. When no copy comes back, exhausted
  // tells a spent allowance from a reference the survey did not count.
  std::optional<Value> reuse(size_t index, uint64_t& size) {
    std::optional<Value> copy = shared_.reuse(index, size);
    if (copy) return copy;
    return fail(shared_.exhausted() ? kTooManyValues : "an object referenced more often than counted");
  }

  // Keeps the first fault, the one nearest the cause, while nullopt passes up through the
  // enclosing containers.
  std::optional<Value> fail(const std::string& why) {
    if (!error_) error_ = corrupt(why);
    return std::nullopt;
  }

  std::optional<Value> decode(const Value& stored, int depth, uint64_t& size) {
    if (stored.isString() && stored.asString() == kNullMarker) return Value::null();
    if (!stored.isDictionary()) return stored;  // strings, numbers, data
    std::optional<int64_t> classUid = uidOf(stored["$class"]);
    if (!classUid || *classUid < 0 || static_cast<size_t>(*classUid) >= objects_.size()) {
      return fail("an object without a class");
    }
    // The class entry is read straight from the table, not through object, so it takes no part in
    // the depth, cycle or size checks. The whole list of names is searched, so an NSMutableArray
    // is accepted through its NSArray entry.
    const Value& classNames = objects_[static_cast<size_t>(*classUid)]["$classes"];
    auto isA = [&](std::string_view name) {
      if (!classNames.isArray()) return false;
      for (const Value& className : classNames.asArray()) {
        if (className.isString() && className.asString() == name) return true;
      }
      return false;
    };
    if (isA("NSDictionary")) return dictionary(stored, depth, size);
    if (isA("NSArray") || isA("NSSet") || isA("NSOrderedSet")) return members(stored["NS.objects"], depth, size);
    // A known class whose content is missing or of the wrong type gives an absent value, which its
    // container leaves out, rather than failing the archive.
    if (isA("NSString")) return stored["NS.string"].isString() ? std::optional<Value>(stored["NS.string"]) : Value();
    if (isA("NSData")) return stored["NS.data"].isData() ? std::optional<Value>(stored["NS.data"]) : Value();
    // Stored times count from 2001, so an NS.time of 0 becomes 978307200 seconds since 1970.
    if (isA("NSDate")) return Value(Date{stored["NS.time"].doubleValue() + kReferenceDateOffset});
    return Value();
  }

  // Absent members are skipped, so the result can be shorter than the list of references. A member
  // that fails ends the whole read.
  std::optional<Value> members(const Value& references, int depth, uint64_t& size) {
    if (!references.isArray()) return fail("a collection without members");
    Value::Array result;
    for (const Value& reference : references.asArray()) {
      std::optional<Value> member = object(reference, depth + 1, size);
      if (!member) return std::nullopt;
      if (!member->isAbsent()) result.push_back(std::move(*member));
    }
    return Value(std::move(result));
  }

  // Keys and values are matched by position, hence the demand for equal lengths.
  std::optional<Value> dictionary(const Value& stored, int depth, uint64_t& size) {
    const Value& keys = stored["NS.keys"];
    const Value& values = stored["NS.objects"];
    if (!keys.isArray() || !values.isArray() || keys.size() != values.size()) return fail("a dictionary out of shape");
    Value::Dictionary result;
    for (size_t i = 0; i < keys.size(); ++i) {
      std::optional<Value> key = object(keys[i], depth + 1, size);
      std::optional<Value> value = key ? object(values[i], depth + 1, size) : std::nullopt;
      if (!key || !value) return std::nullopt;
      // Entries with a key that is no string are dropped, though both halves were decoded and
      // counted. When a key occurs twice, the later value wins.
      if (key->isString() && !value->isAbsent()) result.insert_or_assign(key->asString(), std::move(*value));
    }
    return Value(std::move(result));
  }

  const Value::Array& objects_;
  std::vector<bool> visiting_;
  std::vector<bool> decoded_;
  plist::detail::SharedObjects shared_;
  std::optional<Error> error_;
};

class Writer {
 public:
  // Index 0 is taken by the null marker before anything else is added, because reference answers
  // uid(0) for null.
  Writer() { objects_.push_back(kNullMarker); }

  // Appends the value to the table and returns a reference to it. For an array holding "a", the
  // string gets index 1, the class entry 2 and the array itself 3, which is the reference
  // returned.
  Value reference(const Value& value) {
    switch (value.type()) {
      case Value::Type::Null: return uid(0);
      case Value::Type::Array: {
        Value::Array references;
        for (const Value& member : value.asArray()) {
          if (!member.isAbsent()) references.push_back(reference(member));
        }
        return add(Value::dictionary({{"NS.objects", Value(std::move(references))},
                                      {"$class", classReference("NSMutableArray", "NSArray")}}));
      }
      case Value::Type::Dictionary: {
        Value::Array keys;
        Value::Array values;
        for (const auto& [key, member] : value.asDictionary()) {
          // Key and value are skipped together, which keeps the two lists the same length, as the
          // reader requires.
          if (member.isAbsent()) continue;
          keys.push_back(reference(Value(key)));
          values.push_back(reference(member));
        }
        return add(Value::dictionary({{"NS.keys", Value(std::move(keys))},
                                      {"NS.objects", Value(std::move(values))},
                                      {"$class", classReference("NSMutableDictionary", "NSDictionary")}}));
      }
      case Value::Type::Date:
        return add(Value::dictionary({{"NS.time", value.asDate().secondsSince1970 - kReferenceDateOffset},
                                      {"$class", classReference("NSDate", "")}}));
      default: return add(value);
    }
  }

  Value archiveOf(const Value& root) {
    // This must run before the table is copied below, since it is what fills objects_.
    const Value top = reference(root);
    return Value::dictionary({{"$archiver", "NSKeyedArchiver"},
                              {"$version", 100000},
                              {"$top", Value::dictionary({{"root", top}})},
                              {"$objects", Value(objects_)}});
  }

 private:
  static Value uid(size_t index) { return Value::dictionary({{kUidKey, static_cast<int64_t>(index)}}); }

  Value add(Value object) {
    objects_.push_back(std::move(object));
    return uid(objects_.size() - 1);
  }

  // The names run from the class up to NSObject. An empty base means there is no class in between,
  // so a date lists NSDate and NSObject.
  Value classReference(const std::string& name, const std::string& base) {
    Value::Array names{Value(name)};
    if (!base.empty()) names.emplace_back(base);
    names.emplace_back("NSObject");
    return add(Value::dictionary({{"$classname", name}, {"$classes", Value(std::move(names))}}));
  }

  Value::Array objects_;
};

}  // namespace

std::optional<Value> unarchive(const Data& bytes, Error* error) {
  std::optional<Value> archive = plist::read(bytes, error);
  if (!archive) return std::nullopt;
  const Value& objects = (*archive)["$objects"];
  const Value& root = (*archive)["$top"]["root"];
  if (!objects.isArray() || root.isAbsent()) {
    if (error) *error = corrupt("no objects or no root");
    return std::nullopt;
  }
  std::optional<plist::detail::SharedObjects> shared = Reader::survey(objects.asArray(), root, bytes.size());
  if (!shared) {
    if (error) *error = corrupt(kTooManyValues);
    return std::nullopt;
  }
  Reader reader(objects.asArray(), std::move(*shared));
  uint64_t size = 0;
  // A root of an unknown class comes back as an absent value, not as nullopt, and so counts as
  // success.
  std::optional<Value> result = reader.object(root, 0, size);
  if (!result) {
    if (error && reader.error()) *error = *reader.error();
    return std::nullopt;
  }
  return result;
}

std::optional<Data> archive(const Value& root, Error* error) {
  Writer writer;
  return plist::write(writer.archiveOf(root), plist::Format::Xml, error);
}

}  // namespace plat::keyed_archive
