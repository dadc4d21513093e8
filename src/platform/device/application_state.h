#pragma once
// The application's life-cycle state and its launch-option keys, where code
// without the user interface can read them: the service clients tell a
// notification the user opened (inactive) from one that woke the application
// in the background. The application object (platform/ui) keeps the state
// here as it changes.

#include <string_view>

namespace plat {

// The platform's values.
enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// Keys of the launch options the application hands its delegate: the payload
// of the remote notification the user opened to launch it, and the URL (as
// text) it was opened with.
inline constexpr const char* UIApplicationLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

// Any thread; inactive until the application launches.
ApplicationState currentApplicationState();

std::string_view applicationStateName(ApplicationState state);  // "active", "inactive", "background"

namespace detail {
// Only the application object sets it.
void setCurrentApplicationState(ApplicationState state);
}  // namespace detail

}  // namespace plat
