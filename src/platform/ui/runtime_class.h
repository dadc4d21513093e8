#pragma once
// The object runtime's classes of views: every view has a class with a name
// and a superclass; a program may make a subclass at run time, give it its
// own implementation of a method, and move a live view to it. Only the
// methods the platform dispatches this way can be given:
// "inputAccessoryView" (the bar shown above the keyboard).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

class View;

// Classes live as long as the process, as the runtime's do. Main thread only.
class RuntimeClass {
public:
  // A method without arguments that answers a view (or null).
  using ObjectMethod = std::function<std::shared_ptr<View>(const View &self)>;

  // The registered class of that name; null when there is none.
  static RuntimeClass *lookUp(std::string_view name);
  // The platform's own class of that name, registered on first use under
  // `superclass` (the root class when null).
  static RuntimeClass &builtIn(std::string_view name,
                               RuntimeClass *superclass = nullptr);
  // A new class under `superclass`, to be given methods and then registered;
  // null when a class of that name exists or is being made.
  static RuntimeClass *allocateClassPair(RuntimeClass &superclass,
                                         std::string name);
  // Makes the class known to lookUp (and usable for views).
  void registerClassPair();

  // Gives this class its own implementation of the method; false when it has
  // one already (a superclass's does not count).
  bool addMethod(std::string_view selector, ObjectMethod implementation);
  // The implementation instances of this class run: this class's own, else
  // the nearest superclass's; null when none has one.
  const ObjectMethod *implementation(std::string_view selector) const;

  const std::string &name() const { return name_; }
  RuntimeClass *superclass() const { return superclass_; }
  bool isRegistered() const { return registered_; }

  RuntimeClass(std::string name, RuntimeClass *superclass)
      : name_(std::move(name)), superclass_(superclass) {}
  RuntimeClass(const RuntimeClass &) = delete;
  RuntimeClass &operator=(const RuntimeClass &) = delete;

private:
  std::string name_;
  RuntimeClass *superclass_;
  bool registered_ = false;
  std::map<std::string, ObjectMethod, std::less<>> methods_;
};

} // namespace plat
