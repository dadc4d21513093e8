/*
 * Answers the plugin's calls at once from public members. A test fills settingsValue before the
 * plugin reads it, and afterwards looks through answers and scripts, which keep the order of the
 * calls.
 */
#pragma once
// A command delegate for plugins tested on their own: records what the plugin
// answers and the scripts it has evaluated, and offers the settings it reads.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HBCommandDelegate.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/value/value.h"

namespace hbtest {

struct Answer {
  std::string callbackId;
  int status = 0;
  plat::Value message;
};

class RecordingDelegate : public HBCommandDelegate {
public:
  std::optional<std::filesystem::path>
  pathForResource(const std::string &) const override {
    return std::nullopt;
  }
  std::shared_ptr<HBPlugin> getCommandInstance(const std::string &) override {
    return nullptr;
  }
  void sendPluginResult(const HBPluginResult &result,
                        const std::optional<std::string> &callbackId) override {
    // A result sent without a callback id is recorded under an empty one.
    answers.push_back({callbackId.value_or(""),
                       static_cast<int>(result.status()), result.message()});
  }
  void evalJs(const std::string &script) override { scripts.push_back(script); }
  void evalJs(const std::string &script, bool) override {
    scripts.push_back(script);
  }
  // The block runs on the caller's thread, so its effects are there when this returns and a test
  // needs no waiting.
  void runInBackground(std::function<void()> block) override { block(); }
  std::string userAgent() const override { return ""; }
  bool URLIsWhitelisted(const plat::Url &) const override { return true; }
  plat::Value settings() const override { return settingsValue; }

  std::vector<Answer> answers;
  std::vector<std::string> scripts;
  // Starts as an empty dictionary, so a test can set single keys without creating it first.
  plat::Value settingsValue = plat::Value::dictionary();
};

} // namespace hbtest
