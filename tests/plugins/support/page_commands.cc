/*
 * Carries commands to the plugins as JSON through the real queue and reads the answers from the
 * page's scripts.
 */
#include "plugins/support/page_commands.h"

#include "platform/foundation/json/json.h"

namespace hbtest {

void PageCommandTest::SetUp() { host_ = TestBridgeHost::create(); }

void PageCommandTest::TearDown() {
  // The host goes first, so work still waiting on the loop runs now, without the test's reference
  // to it.
  host_.reset();
  env_.runUntilIdle();
}

void PageCommandTest::send(const std::string& callbackId, const std::string& service, const std::string& action,
                           plat::Value::Array arguments) {
  const plat::Value batch = plat::Value::array({plat::Value::array(
      {plat::Value(callbackId), plat::Value(service), plat::Value(action), plat::Value(std::move(arguments))})});
  std::optional<std::string> json = plat::json::write(batch);
  ASSERT_TRUE(json);
  host_->commandQueue()->enqueueCommandBatch(*json);
  host_->commandQueue()->executePending();
  env_.runUntilIdle();
}

std::vector<PageAnswer> PageCommandTest::takeAnswers() {
  env_.runUntilIdle();
  std::vector<PageAnswer> answers = pageAnswers(page());
  // Clearing the scripts makes the next call return only newer answers.
  page().clearScripts();
  return answers;
}

}  // namespace hbtest
