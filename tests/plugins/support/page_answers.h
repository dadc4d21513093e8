#pragma once
// The answers a page received, read back from the callback scripts evaluated
// in a fake web view: hybrid's nativeCallback(id, status, message, keep).

#include <string>
#include <vector>

#include "bridge/support/fake_web_view.h"
#include "platform/foundation/value/value.h"

namespace hbtest {

struct PageAnswer {
  std::string callbackId;
  int status = 0;
  plat::Value message;
  bool keepCallback = false;
};

// Every answer among the scripts evaluated so far, in order.
std::vector<PageAnswer> pageAnswers(const FakeWebView& page);

}  // namespace hbtest
