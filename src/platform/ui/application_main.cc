/*
 * Keeps a process-wide table from class names to delegate factories and uses it to start the
 * application. Registration fills the table under a mutex. ApplicationMain, on the main thread,
 * checks both names, builds the delegate, hands it to the shared application, launches, and then
 * blocks in the main run loop. A delegate class must therefore be registered before
 * ApplicationMain looks it up.
 */
#include "platform/ui/application_main.h"

#include <map>
#include <mutex>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

namespace {

struct DelegateClasses {
  // Classes may be registered from static initialisers on any thread.
  std::mutex mutex;
  std::map<std::string, ApplicationDelegateFactory, std::less<>> factories;
};

// Built on first call, so a static initialiser in another source file can register before this
// file's own globals are set up.
DelegateClasses& delegateClasses() {
  static DelegateClasses* classes = new DelegateClasses();  // lives as long as the process
  return *classes;
}

// Returns a copy, so the lock is released before the factory runs; a factory may itself register
// classes without deadlocking on the mutex. An unknown name gives an empty function.
ApplicationDelegateFactory factoryFor(const std::string& className) {
  DelegateClasses& classes = delegateClasses();
  std::lock_guard lock(classes.mutex);
  auto found = classes.factories.find(className);
  return found == classes.factories.end() ? ApplicationDelegateFactory() : found->second;
}

}  // namespace

void registerApplicationDelegateClass(const std::string& className, ApplicationDelegateFactory factory) {
  DelegateClasses& classes = delegateClasses();
  std::lock_guard lock(classes.mutex);
  classes.factories[className] = std::move(factory);
}

bool isApplicationDelegateClassRegistered(const std::string& className) {
  // A name registered with an empty factory counts as not registered.
  return static_cast<bool>(factoryFor(className));
}

int ApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                    const std::string& delegateClassName, const Value& launchOptions) {
  (void)argc, (void)argv;
  ThreadChecker::mainThread().assertOnValidThread("ApplicationMain");
  // An absent principal class name is accepted.
  if (principalClassName && *principalClassName != "UIApplication") {
    log("ApplicationMain: no application class named \"%@\"; only UIApplication exists", *principalClassName);
    return 1;
  }
  const ApplicationDelegateFactory factory = factoryFor(delegateClassName);
  // Null covers both an unknown name and a factory that returned null; either way the launch stops
  // here with 1.
  std::shared_ptr<ApplicationDelegate> delegate = factory ? factory() : nullptr;
  if (!delegate) {
    log("ApplicationMain: unable to instantiate the application delegate: no class named \"%@\" is loaded",
        delegateClassName);
    return 1;
  }
  Application& application = Application::sharedApplication();
  // The delegate must be in place before finishLaunching. The local pointer also keeps it alive
  // until this function returns.
  application.setDelegate(delegate);
  application.finishLaunching(launchOptions);
  RunLoop::main().run();
  application.terminate();
  return 0;
}

}  // namespace plat
