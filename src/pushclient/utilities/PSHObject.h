#pragma once
// The object graphs the push client keeps in its file cache: what the
// platform's dynamic value holds, plus sets and model objects that name
// their class and declare their properties, so that the serializer can
// record them and make them again by class name.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/value/value.h"

class PSHSerializable;

class PSHObject {
 public:
  using Array = std::vector<PSHObject>;
  using Dictionary = std::map<std::string, PSHObject, std::less<>>;
  // Members are unique (by ==) and kept in the order they were added.
  struct Set {
    std::vector<PSHObject> members;
    bool operator==(const Set& other) const;
  };
  using Model = std::shared_ptr<PSHSerializable>;

  // nil: no object at all.
  PSHObject() = default;
  // The value with its containers taken apart, so that model objects and
  // sets can stand among their members. Absent becomes nil.
  PSHObject(const plat::Value& value);
  PSHObject(Array array) : storage_(std::move(array)) {}
  PSHObject(Dictionary dictionary) : storage_(std::move(dictionary)) {}
  PSHObject(Set set) : storage_(std::move(set)) {}
  PSHObject(Model model);

  bool isNil() const { return storage_.index() == 0; }
  // A scalar of the platform's value: the null object, a number, a string,
  // data or a date.
  bool isScalar() const { return storage_.index() == 1; }
  bool isNull() const { return isScalar() && scalar().isNull(); }
  bool isNumber() const { return isScalar() && scalar().isNumber(); }
  bool isString() const { return isScalar() && scalar().isString(); }
  bool isData() const { return isScalar() && scalar().isData(); }
  bool isArray() const { return storage_.index() == 2; }
  bool isDictionary() const { return storage_.index() == 3; }
  bool isSet() const { return storage_.index() == 4; }
  bool isModel() const { return storage_.index() == 5; }
  explicit operator bool() const { return !isNil(); }

  const plat::Value& scalar() const { return std::get<1>(storage_); }
  const Array& array() const { return std::get<2>(storage_); }
  Array& array() { return std::get<2>(storage_); }
  const Dictionary& dictionary() const { return std::get<3>(storage_); }
  Dictionary& dictionary() { return std::get<3>(storage_); }
  const Set& set() const { return std::get<4>(storage_); }
  Set& set() { return std::get<4>(storage_); }
  const Model& model() const { return std::get<5>(storage_); }
  // The model object as `T`, or null when it is none or of another class.
  template <typename T>
  std::shared_ptr<T> modelAs() const {
    return isModel() ? std::dynamic_pointer_cast<T>(model()) : nullptr;
  }

  // Adds a member to a set unless an equal one is there; false when it was.
  bool addToSet(PSHObject member);

  // The plain value, when nothing inside is a set or a model object (nil
  // anywhere inside is left out, as the containers would drop it).
  std::optional<plat::Value> toValue() const;

  // Numbers and data compare by value, containers member by member, model
  // objects by identity.
  bool operator==(const PSHObject& other) const;

 private:
  std::variant<std::monostate, plat::Value, Array, Dictionary, Set, Model> storage_;
};

// A model object that the serializer can record: its class name and the
// properties its own class declares (not those of the classes it derives
// from, which it records only by declaring them again), and a way to be
// given them back by name.
class PSHSerializable {
 public:
  virtual ~PSHSerializable() = default;
  virtual std::string className() const = 0;
  // In declaration order; nil for a property without a value.
  virtual std::vector<std::pair<std::string, PSHObject>> declaredProperties() const = 0;
  // Sets the property of that name; names it does not declare are ignored.
  virtual void setValueForKey(std::string_view key, const PSHObject& value) = 0;
};

// The classes that can be made again by name. A model class registers itself
// once with PSH_REGISTER_SERIALIZABLE_CLASS in its source file.
class PSHSerializableClasses {
 public:
  using Factory = std::function<std::shared_ptr<PSHSerializable>()>;
  // Any thread. Registering a name again replaces its factory.
  static bool add(std::string className, Factory factory);
  // A new object of the class, or null for a name nobody registered.
  static std::shared_ptr<PSHSerializable> make(std::string_view className);
};

#define PSH_REGISTER_SERIALIZABLE_CLASS(Class)                                    \
  [[maybe_unused]] static const bool kPSHRegistered##Class =                      \
      PSHSerializableClasses::add(#Class, [] { return std::make_shared<Class>(); })
