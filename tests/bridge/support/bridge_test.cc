/*
 * The "record" action writes into the fixture through a captured this, so teardown releases plugin
 * and host and drains the loop while journal_ still exists.
 */
#include "bridge/support/bridge_test.h"

namespace hbtest {

void BridgeTest::SetUp() {
  host_ = TestBridgeHost::create();
  plugin_ = host_->addPluginInstance<ScriptedPlugin>("Rec");
  plugin_->addAction("record", [this](const HBInvokedUrlCommand& command) {
    journal_.push_back(command.argumentAtIndex(0).stringValue());
  });
}

void BridgeTest::TearDown() {
  plugin_.reset();
  host_.reset();
  env_.runUntilIdle();
}

}  // namespace hbtest
