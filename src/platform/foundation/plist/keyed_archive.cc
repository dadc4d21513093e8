#include "platform/foundation/plist/keyed_archive.h"

#include <string>
#include <vector>

#include "platform/foundation/plist/plist.h"

namespace plat::keyed_archive {

namespace {

constexpr const char* kUidKey = "CF$UID";
constexpr const char* kNullMarker = "$null";
// Seconds between 1970-01-01 and 2001-01-01, the archive's date origin.
constexpr double kReferenceDateOffset = 978307200.0;

Error corrupt(const std::string& why) {
  return Error{plist::kErrorDomain, kErrorCodeCorruptArchive,
               Value::dictionary({{plist::kDebugDescriptionKey, "Not a keyed archive: " + why}})};
}

std::optional<int64_t> uidOf(const Value& value) {
  if (!value.isDictionary() || value.size() != 1 || !value[kUidKey].isInt()) return std::nullopt;
  return value[kUidKey].asInt();
}

class Reader {
 public:
  explicit Reader(const Value::Array& objects) : objects_(objects), visiting_(objects.size(), false) {}

  // Absent for an object of a class this reader does not know.
  std::optional<Value> object(const Value& reference, int depth) {
    std::optional<int64_t> uid = uidOf(reference);
    if (!uid || *uid < 0 || static_cast<size_t>(*uid) >= objects_.size()) return fail("a reference out of range");
    if (depth > plist::kMaxNestingDepth) return fail("nesting too deep");
    const size_t index = static_cast<size_t>(*uid);
    if (visiting_[index]) return fail("a cycle");
    visiting_[index] = true;
    std::optional<Value> result = decode(objects_[index], depth);
    visiting_[index] = false;
    return result;
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  std::optional<Value> fail(const std::string& why) {
    if (!error_) error_ = corrupt(why);
    return std::nullopt;
  }

  std::optional<Value> decode(const Value& stored, int depth) {
    if (stored.isString() && stored.asString() == kNullMarker) return Value::null();
    if (!stored.isDictionary()) return stored;  // strings, numbers, data
    std::optional<int64_t> classUid = uidOf(stored["$class"]);
    if (!classUid || *classUid < 0 || static_cast<size_t>(*classUid) >= objects_.size()) {
      return fail("an object without a class");
    }
    const Value& classNames = objects_[static_cast<size_t>(*classUid)]["$classes"];
    auto isA = [&](std::string_view name) {
      if (!classNames.isArray()) return false;
      for (const Value& className : classNames.asArray()) {
        if (className.isString() && className.asString() == name) return true;
      }
      return false;
    };
    if (isA("NSDictionary")) return dictionary(stored, depth);
    if (isA("NSArray") || isA("NSSet") || isA("NSOrderedSet")) return members(stored["NS.objects"], depth);
    if (isA("NSString")) return stored["NS.string"].isString() ? std::optional<Value>(stored["NS.string"]) : Value();
    if (isA("NSData")) return stored["NS.data"].isData() ? std::optional<Value>(stored["NS.data"]) : Value();
    if (isA("NSDate")) return Value(Date{stored["NS.time"].doubleValue() + kReferenceDateOffset});
    return Value();
  }

  std::optional<Value> members(const Value& references, int depth) {
    if (!references.isArray()) return fail("a collection without members");
    Value::Array result;
    for (const Value& reference : references.asArray()) {
      std::optional<Value> member = object(reference, depth + 1);
      if (!member) return std::nullopt;
      if (!member->isAbsent()) result.push_back(std::move(*member));
    }
    return Value(std::move(result));
  }

  std::optional<Value> dictionary(const Value& stored, int depth) {
    const Value& keys = stored["NS.keys"];
    const Value& values = stored["NS.objects"];
    if (!keys.isArray() || !values.isArray() || keys.size() != values.size()) return fail("a dictionary out of shape");
    Value::Dictionary result;
    for (size_t i = 0; i < keys.size(); ++i) {
      std::optional<Value> key = object(keys[i], depth + 1);
      std::optional<Value> value = object(values[i], depth + 1);
      if (!key || !value) return std::nullopt;
      if (key->isString() && !value->isAbsent()) result.insert_or_assign(key->asString(), std::move(*value));
    }
    return Value(std::move(result));
  }

  const Value::Array& objects_;
  std::vector<bool> visiting_;
  std::optional<Error> error_;
};

class Writer {
 public:
  Writer() { objects_.push_back(kNullMarker); }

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
  Reader reader(objects.asArray());
  std::optional<Value> result = reader.object(root, 0);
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
