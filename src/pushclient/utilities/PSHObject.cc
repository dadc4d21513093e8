/*
 * Converts plat::Value trees to PSHObject trees and back, compares them, and makes serializable
 * objects by class name. The storage index steers toValue and operator==: 0 is nil, 1 a scalar, 2
 * an array, 3 a dictionary, 4 a set, and the remaining case a model. Both recurse through
 * containers. The class registry is shared by the process under one mutex, and a class must be
 * added before make can find it.
 */
#include "pushclient/utilities/PSHObject.h"

#include <algorithm>
#include <mutex>

PSHObject::PSHObject(const plat::Value& value) {
  if (value.isAbsent()) return;
  if (value.isArray()) {
    Array members;
    members.reserve(value.size());
    for (const plat::Value& member : value.asArray()) members.emplace_back(member);
    storage_ = std::move(members);
  } else if (value.isDictionary()) {
    Dictionary entries;
    for (const auto& [key, entry] : value.asDictionary()) entries.emplace(key, PSHObject(entry));
    storage_ = std::move(entries);
  } else {
    storage_ = value;
  }
}

PSHObject::PSHObject(Model model) {
  // A null model leaves the storage at its default, so a null pointer is not stored as a model.
  if (model) storage_ = std::move(model);
}

// Order does not matter: {a, b} equals {b, a}. Checking one direction is enough because the sizes
// match and addToSet keeps members distinct.
bool PSHObject::Set::operator==(const Set& other) const {
  if (members.size() != other.members.size()) return false;
  return std::all_of(members.begin(), members.end(), [&](const PSHObject& member) {
    return std::find(other.members.begin(), other.members.end(), member) != other.members.end();
  });
}

bool PSHObject::addToSet(PSHObject member) {
  std::vector<PSHObject>& members = set().members;
  // False covers both a nil member and one equal to a member already present; the set is unchanged
  // in either case.
  if (member.isNil() || std::find(members.begin(), members.end(), member) != members.end()) return false;
  members.push_back(std::move(member));
  return true;
}

std::optional<plat::Value> PSHObject::toValue() const {
  switch (storage_.index()) {
    case 0: return plat::Value();
    case 1: return scalar();
    case 2: {
      plat::Value::Array members;
      for (const PSHObject& member : array()) {
        std::optional<plat::Value> value = member.toValue();
        // nullopt means "cannot be expressed as a Value" and fails the whole conversion, while an
        // absent Value means nil and is only left out. An array of three with one nil therefore
        // returns two members.
        if (!value) return std::nullopt;
        if (!value->isAbsent()) members.push_back(std::move(*value));
      }
      return plat::Value(std::move(members));
    }
    case 3: {
      plat::Value::Dictionary entries;
      for (const auto& [key, entry] : dictionary()) {
        std::optional<plat::Value> value = entry.toValue();
        if (!value) return std::nullopt;
        if (!value->isAbsent()) entries.emplace(key, std::move(*value));
      }
      return plat::Value(std::move(entries));
    }
    // Sets and models have no plain value, so a single one at any depth makes the outermost call
    // return nullopt.
    default: return std::nullopt;
  }
}

bool PSHObject::operator==(const PSHObject& other) const {
  // Past this test both sides hold the same kind, so each accessor below is valid for both.
  if (storage_.index() != other.storage_.index()) return false;
  switch (storage_.index()) {
    case 0: return true;
    case 1: return scalar() == other.scalar();
    case 2: return array() == other.array();
    case 3: return dictionary() == other.dictionary();
    case 4: return set() == other.set();
    default: return model() == other.model();
  }
}

namespace {

struct Registry {
  std::mutex mutex;
  // std::less<> lets make search with a string_view without building a std::string.
  std::map<std::string, PSHSerializableClasses::Factory, std::less<>> factories;
};

Registry& registry() {
  // Built on first use, so classes can be added during static initialization in any order.
  static Registry registry;
  return registry;
}

}  // namespace

bool PSHSerializableClasses::add(std::string className, Factory factory) {
  Registry& classes = registry();
  std::lock_guard lock(classes.mutex);
  // Adding a name again replaces its earlier factory.
  classes.factories[std::move(className)] = std::move(factory);
  return true;
}

std::shared_ptr<PSHSerializable> PSHSerializableClasses::make(std::string_view className) {
  // The factory is copied out and run after the lock is released, so it may itself call add or
  // make without deadlock.
  Factory factory;
  {
    Registry& classes = registry();
    std::lock_guard lock(classes.mutex);
    auto found = classes.factories.find(className);
    if (found == classes.factories.end()) return nullptr;
    factory = found->second;
  }
  return factory();
}
