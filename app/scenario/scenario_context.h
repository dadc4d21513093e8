#pragma once
// What scenario steps act on: the running application, its key window, the
// page's web view, the notifications posted since it was made, the folder
// snapshots go to, and the host's output.

#include <filesystem>
#include <memory>
#include <string_view>

#include "scenario/scenario_notification_record.h"

namespace plat {
class Application;
class Window;
class WebView;
}  // namespace plat

class ScenarioContext {
 public:
  explicit ScenarioContext(std::filesystem::path snapshotFolder);

  plat::Application& application() const;
  // The key window; null before launch.
  std::shared_ptr<plat::Window> window() const;
  // The web view of the key window's root view controller, when it is the
  // hybrid controller and its view has loaded; null otherwise.
  std::shared_ptr<plat::WebView> webView() const;
  const std::filesystem::path& snapshotFolder() const { return snapshotFolder_; }
  // Made with the context, so it holds what was posted from launch on.
  ScenarioNotificationRecord& notifications() { return notifications_; }

  // A line of the host's output, in order with the application's log.
  void print(std::string_view line) const;

 private:
  std::filesystem::path snapshotFolder_;
  ScenarioNotificationRecord notifications_;
};
