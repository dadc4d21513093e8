#include "platform/foundation/runloop/loop_thread.h"

#include <pthread.h>

#include <future>

#include "platform/foundation/runloop/bind_weak.h"

namespace plat {

LoopThread::LoopThread(const std::string& name, std::shared_ptr<Clock> clock) {
  std::promise<std::shared_ptr<RunLoop>> started;
  auto loopReady = started.get_future();
  thread_ = std::thread([&started, clock = std::move(clock)]() mutable {
    RunLoop& loop = RunLoop::current();
    if (clock) loop.setClock(std::move(clock));
    started.set_value(loop.shared_from_this());
    loop.run();
  });
  pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
  loop_ = loopReady.get();
}

LoopThread::~LoopThread() {
  // Posted rather than stop(): work queued before this point runs first.
  loop_->post(bindWeak(loop_.get(), &RunLoop::stop));
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // destroyed by its own task: the thread ends after this task
    return;
  }
  thread_.join();
}

}  // namespace plat
