#pragma once
// A plugin whose actions the test declares itself, as lambdas over the test's
// own state (a journal of calls, a clock to advance, a result to send).

#include <memory>

#include "bridge/HBPlugin.h"

namespace hbtest {

class ScriptedPlugin : public HBPlugin {
 public:
  using HBPlugin::HBPlugin;
  using HBPlugin::addAction;
};

}  // namespace hbtest
