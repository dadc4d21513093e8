#pragma once
// Plugins driven as the page drives them: commands sent as batches through
// the bridge's command queue of a TestBridgeHost on a fake page, answers read
// back from the callback scripts evaluated there, on the main loop's virtual
// clock with a fresh device.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/support/test_bridge_host.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/value/value.h"
#include "plugins/support/page_answers.h"
#include "support/test_environment.h"

namespace hbtest {

class PageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends one command as the page would and runs what is ready.
  void send(const std::string& callbackId, const std::string& service, const std::string& action,
            plat::Value::Array arguments = {});
  // The answers the page received since the last call, in order (what is
  // ready on the main loop runs first).
  std::vector<PageAnswer> takeAnswers();
  FakeWebView& page() { return *host_->fakeWebView(); }

  TestEnvironment env_{{.device = true}};
  plat::LogCapture log_;
  std::shared_ptr<TestBridgeHost> host_;
};

}  // namespace hbtest
