#pragma once
// The program's way into the application: the delegate is made from its
// class name, the application launches, and the main loop runs until stopped.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value/value.h"
#include "platform/ui/application.h"

namespace plat {

using ApplicationDelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

// Makes a delegate class known by name, as the phone's object runtime knows
// every class it has loaded. Registering a name again replaces its factory.
void registerApplicationDelegateClass(const std::string& className, ApplicationDelegateFactory factory);
bool isApplicationDelegateClassRegistered(const std::string& className);

// Makes the shared application's delegate from `delegateClassName`, launches
// with `launchOptions` and runs the main loop. When the loop stops (see
// RunLoop::stop), the application terminates unless it already has, and the
// result is 0. The application class is the platform's own: a principal
// class name other than "UIApplication" is refused, as is a delegate class
// that is not registered (logged; the result is 1). Main thread only.
int ApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                    const std::string& delegateClassName, const Value& launchOptions = Value());

}  // namespace plat
