/*
 * Finds the window and web view anew on each call, going from the shared application to its key
 * window and that window's root controller, so steps follow the application as it changes. Each
 * lookup gives null when a link is absent.
 */
#include "scenario/scenario_context.h"

#include "bridge/HBViewController.h"
#include "platform/foundation/log/log.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

ScenarioContext::ScenarioContext(std::filesystem::path snapshotFolder) : snapshotFolder_(std::move(snapshotFolder)) {}

plat::Application& ScenarioContext::application() const { return plat::Application::sharedApplication(); }

std::shared_ptr<plat::Window> ScenarioContext::window() const {
  // The application hands out a plain pointer; sharing ownership keeps the window alive while a
  // step holds it.
  plat::Window* key = application().keyWindow();
  return key ? std::static_pointer_cast<plat::Window>(key->shared_from_this()) : nullptr;
}

std::shared_ptr<plat::WebView> ScenarioContext::webView() const {
  std::shared_ptr<plat::Window> key = window();
  if (!key) return nullptr;
  auto controller = std::dynamic_pointer_cast<HBViewController>(key->rootViewController());
  return controller ? controller->webView() : nullptr;
}

void ScenarioContext::print(std::string_view line) const { plat::logLine(line); }
