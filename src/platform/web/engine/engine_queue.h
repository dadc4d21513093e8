#pragma once
// A queue whose tasks run on the main thread as GLib events rather than main
// loop tasks: for the work the engine waits on (the answer to a page's request
// the host took), which must go on while a synchronous script evaluation runs
// GLib's context alone (see engine_web_view.h). Its tasks hold virtual time
// still until they have run.

#include "platform/foundation/runloop/dispatch_queue.h"

namespace plat::web {

class EngineQueue final : public DispatchQueue {
 public:
  static EngineQueue& shared();

  void async(Task task) override;
  bool isCurrent() const override;

 private:
  EngineQueue() : DispatchQueue("engine") {}
};

}  // namespace plat::web
