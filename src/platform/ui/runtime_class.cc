/*
 * Keeps one table of view classes by name and resolves methods along the superclass chain. A
 * run-time class is allocated, given methods and then registered, while a built-in one is
 * registered as it is made. The table holds both kinds from creation, which reserves a name before
 * lookUp will return it.
 */
#include "platform/ui/runtime_class.h"

#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

namespace {

// Every class ever made, by name; never destroyed, as views may point to
// their class until the process ends.
std::map<std::string, std::unique_ptr<RuntimeClass>, std::less<>> &classes() {
  static auto *table =
      new std::map<std::string, std::unique_ptr<RuntimeClass>, std::less<>>();
  return *table;
}

} // namespace

RuntimeClass *RuntimeClass::lookUp(std::string_view name) {
  auto found = classes().find(name);
  return found != classes().end() && found->second->registered_
             ? found->second.get()
             : nullptr;
}

RuntimeClass &RuntimeClass::builtIn(std::string_view name,
                                    RuntimeClass *superclass) {
  // An existing entry is returned as it stands, and `superclass` is then ignored.
  auto found = classes().find(name);
  if (found != classes().end())
    return *found->second;
  auto made = std::make_unique<RuntimeClass>(std::string(name), superclass);
  made->registered_ = true;
  RuntimeClass &result = *made;
  classes().emplace(std::string(name), std::move(made));
  return result;
}

RuntimeClass *RuntimeClass::allocateClassPair(RuntimeClass &superclass,
                                              std::string name) {
  ThreadChecker::mainThread().assertOnValidThread(
      "RuntimeClass::allocateClassPair");
  if (classes().find(name) != classes().end())
    return nullptr;
  // The name is copied here because it is moved into the table as the key below.
  auto made = std::make_unique<RuntimeClass>(name, &superclass);
  RuntimeClass *result = made.get();
  classes().emplace(std::move(name), std::move(made));
  return result;
}

void RuntimeClass::registerClassPair() { registered_ = true; }

bool RuntimeClass::addMethod(std::string_view selector,
                             ObjectMethod implementation) {
  if (methods_.find(selector) != methods_.end())
    return false;
  methods_.emplace(std::string(selector), std::move(implementation));
  return true;
}

const RuntimeClass::ObjectMethod *
RuntimeClass::implementation(std::string_view selector) const {
  // Nearest class first, so a subclass's method hides its superclass's. The pointer stays valid:
  // map entries do not move, and methods are neither replaced nor removed.
  for (const RuntimeClass *cls = this; cls; cls = cls->superclass_) {
    auto found = cls->methods_.find(selector);
    if (found != cls->methods_.end())
      return &found->second;
  }
  return nullptr;
}

} // namespace plat
