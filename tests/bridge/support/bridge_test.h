#pragma once
// The fixture the bridge's unit tests share: a TestBridgeHost on a fake web
// view, with a scripted plugin "Rec" that journals its calls, on the main
// loop's virtual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bridge/support/scripted_plugin.h"
#include "bridge/support/test_bridge_host.h"
#include "platform/foundation/log/log.h"
#include "support/test_environment.h"

namespace hbtest {

class BridgeTest : public ::testing::Test {
 protected:
  static constexpr plat::Duration kWait = std::chrono::seconds(10);
  // What the native side evaluates to fetch the page's waiting commands, and
  // how each callback script begins.
  static constexpr const char* kFetchScript = "hybrid.require('hybrid/exec').nativeFetchMessages()";
  static constexpr const char* kCallbackPrefix = "hybrid.require('hybrid/exec').nativeCallback(";

  // Makes the host and its plugin "Rec", whose action "record" appends the
  // command's first argument to journal_ (a test may declare it anew).
  void SetUp() override;
  // Lets the host go and runs what it left on the main loop.
  void TearDown() override;

  HBCommandQueue& queue() { return *host_->commandQueue(); }
  HBCommandDelegateImpl& delegate() { return *host_->commandDelegateImpl(); }
  FakeWebView& page() { return *host_->fakeWebView(); }
  bool runUntilJournalHas(size_t count) {
    return env_.runUntil([&] { return journal_.size() >= count; }, kWait);
  }

  TestEnvironment env_;
  plat::LogCapture log_;
  std::shared_ptr<TestBridgeHost> host_;
  std::shared_ptr<ScriptedPlugin> plugin_;
  std::vector<std::string> journal_;
};

}  // namespace hbtest
