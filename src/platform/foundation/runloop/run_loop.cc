#include "platform/foundation/runloop/run_loop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/loop_wake_up.h"
#include "platform/foundation/runloop/virtual_time.h"

namespace plat {

namespace detail {

struct TimerState {
  std::weak_ptr<RunLoop> loop;
  Task task;
  Duration interval{};  // zero for a one-shot timer
  MonotonicTime due;
  uint64_t sequence = 0;
  std::atomic<bool> active{true};
  bool firing = false;  // loop's thread only
};

struct FdSourceState {
  std::weak_ptr<RunLoop> loop;
  int fd = -1;
  RunLoop::FdCallback callback;
  std::atomic<unsigned> interest{0};
  std::atomic<bool> active{true};
};

}  // namespace detail

namespace {

using TimerKey = std::pair<MonotonicTime, uint64_t>;  // due time, then creation order

[[maybe_unused]] void failOffThread(const char* what) {
  logLine(std::string("RunLoop: ") + what + " called off the loop's thread");
  std::abort();
}

// Thread-affinity checks cost a syscall; keep them to debug builds.
#ifndef NDEBUG
#define PLAT_ASSERT_LOOP_THREAD(loop, what) \
  do {                                      \
    if (!(loop).isCurrent()) failOffThread(what); \
  } while (0)
#else
#define PLAT_ASSERT_LOOP_THREAD(loop, what) \
  do {                                      \
  } while (0)
#endif

std::optional<timespec> toTimespec(std::optional<Duration> timeout) {
  if (!timeout) return std::nullopt;
  Duration clamped = std::max(*timeout, Duration::zero());
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(clamped);
  timespec limit{};
  limit.tv_sec = static_cast<time_t>(secs.count());
  limit.tv_nsec = static_cast<long>((clamped - secs).count());
  return limit;
}

// Waits for any of `fds`; returns how many are ready (0 on timeout).
int pollFor(std::vector<pollfd>& fds, std::optional<Duration> timeout) {
  auto limit = toTimespec(timeout);
  for (;;) {
    int n = ::ppoll(fds.data(), fds.size(), limit ? &*limit : nullptr, nullptr);
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

unsigned eventsFrom(short revents, unsigned interest) {
  unsigned events = 0;
  if ((interest & kFdReadable) && (revents & (POLLIN | POLLPRI))) events |= kFdReadable;
  if ((interest & kFdWritable) && (revents & POLLOUT)) events |= kFdWritable;
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    events |= kFdError;
    if ((interest & kFdReadable) && !(revents & POLLNVAL)) events |= kFdReadable;
  }
  return events;
}

short pollEventsFor(unsigned interest) {
  short events = 0;
  if (interest & kFdReadable) events |= POLLIN | POLLPRI;
  if (interest & kFdWritable) events |= POLLOUT;
  return events;
}

MonotonicTime realNow() { return Clock::system()->monotonicNow(); }

}  // namespace

struct RunLoop::Impl final : detail::VirtualTimeMember {
  enum class WaitResult { Woken, TimedOut };

  Impl(RunLoop& owner, bool isMainLoop)
      : self(owner), mainLoop(isMainLoop), ownerThread(std::this_thread::get_id()) {
    clock = Clock::system();
  }

  ~Impl() override { leaveWorld(); }

  // --- detail::VirtualTimeMember: called from other threads ---
  bool hasQueuedWork() override {
    std::lock_guard lock(mutex);
    return !posted.empty() || stopRequested.load();
  }

  void wake() override { wakeUp.wake(); }

  // --- everything below runs on the loop's thread ---

  std::shared_ptr<Clock> currentClock() const {
    std::lock_guard lock(mutex);
    return clock;
  }

  bool isVirtual() const { return world != nullptr; }

  void leaveWorld() {
    if (!world) return;
    world->detach(this);
    world.reset();
  }

  void setClock(std::shared_ptr<Clock> newClock) {
    if (!newClock) newClock = Clock::system();
    leaveWorld();
    {
      std::lock_guard lock(mutex);
      clock = newClock;
    }
    if (auto virtualClock = std::dynamic_pointer_cast<VirtualClock>(newClock)) {
      world = detail::VirtualTimeWorld::forClock(virtualClock);
      world->attach(this);
    }
  }

  MonotonicTime now() const { return currentClock()->monotonicNow(); }

  void scheduleTimer(const std::shared_ptr<detail::TimerState>& timer, MonotonicTime due) {
    timer->due = due;
    timer->sequence = nextTimerSequence++;
    timers.emplace(TimerKey{due, timer->sequence}, timer);
  }

  void unscheduleTimer(detail::TimerState& timer) {
    auto it = timers.find(TimerKey{timer.due, timer.sequence});
    if (it != timers.end() && it->second.get() == &timer) timers.erase(it);
    if (!timer.firing) timer.task = nullptr;
  }

  std::optional<MonotonicTime> nextTimerDue() {
    while (!timers.empty()) {
      auto it = timers.begin();
      if (it->second->active.load()) return it->first.first;
      timers.erase(it);
    }
    return std::nullopt;
  }

  void fire(const std::shared_ptr<detail::TimerState>& timer) {
    const bool repeating = timer->interval > Duration::zero();
    if (!repeating) timer->active = false;
    timer->firing = true;
    timer->task();
    timer->firing = false;
    if (!repeating || !timer->active.load()) {
      timer->active = false;
      timer->task = nullptr;
      return;
    }
    // Keep the schedule; skip the ticks that are already past.
    MonotonicTime next = timer->due + timer->interval;
    MonotonicTime current = now();
    if (next <= current) next += ((current - next) / timer->interval + 1) * timer->interval;
    scheduleTimer(timer, next);
  }

  // Sources worth polling, with the matching pollfd entries.
  void collectSources(std::vector<std::shared_ptr<detail::FdSourceState>>& ready, std::vector<pollfd>& fds) {
    std::erase_if(sources, [](const auto& source) { return !source->active.load(); });
    for (const auto& source : sources) {
      unsigned interest = source->interest.load();
      if (interest == 0) continue;
      ready.push_back(source);
      fds.push_back(pollfd{source->fd, pollEventsFor(interest), 0});
    }
  }

  // One pass over what is ready now. Returns how many callbacks ran; stops
  // early when `shouldReturn` says so.
  size_t processReady(const std::function<bool()>& shouldReturn) {
    size_t done = 0;
    auto finishedOne = [&] {
      ++done;
      return shouldReturn && shouldReturn();
    };

    size_t budget;
    {
      std::lock_guard lock(mutex);
      budget = posted.size();
    }
    // Popped one at a time so that a nested run keeps FIFO order.
    for (; budget > 0; --budget) {
      Task task;
      {
        std::lock_guard lock(mutex);
        if (posted.empty()) break;
        task = std::move(posted.front());
        posted.pop_front();
      }
      task();
      task = nullptr;
      if (finishedOne()) return done;
    }

    const MonotonicTime current = now();
    const uint64_t sequenceLimit = nextTimerSequence;
    while (auto due = nextTimerDue()) {
      auto it = timers.begin();
      // Timers made during this pass wait for the next one.
      if (*due > current || it->first.second >= sequenceLimit) break;
      auto timer = it->second;
      timers.erase(it);
      fire(timer);
      if (finishedOne()) return done;
    }

    std::vector<std::shared_ptr<detail::FdSourceState>> polled;
    std::vector<pollfd> fds;
    collectSources(polled, fds);
    if (!fds.empty() && pollFor(fds, Duration::zero()) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        auto& source = polled[i];
        if (!source->active.load()) continue;  // removed by an earlier callback of this pass
        unsigned events = eventsFrom(fds[i].revents, source->interest.load());
        if (events == 0) continue;
        auto callback = source->callback;  // the callback may remove its own source
        callback(events);
        if (finishedOne()) return done;
      }
    }

    // Held by a local: a dispatched callback may replace the source.
    if (std::shared_ptr<ForeignEventSource> source = foreign; source && source->dispatchReady()) {
      if (finishedOne()) return done;
    }
    return done;
  }

  // Waits until something may be ready: a post, a descriptor, a timer, or
  // `deadline` on the loop's clock. With a virtual clock, `realDeadline`
  // bounds the wait in real time.
  WaitResult wait(std::optional<MonotonicTime> deadline, std::optional<MonotonicTime> realDeadline) {
    std::vector<std::shared_ptr<detail::FdSourceState>> polled;
    std::vector<pollfd> fds;
    collectSources(polled, fds);
    const size_t wakeIndex = fds.size();
    fds.push_back(pollfd{wakeUp.fd(), POLLIN, 0});

    // The foreign loop's descriptors go last; its limit is in real time.
    std::shared_ptr<ForeignEventSource> source = foreign;
    const size_t foreignStart = fds.size();
    std::optional<Duration> foreignLimit;
    if (source) {
      foreignLimit = source->prepareWait(fds);
      if (foreignLimit && *foreignLimit <= Duration::zero()) {
        source->finishWait(std::span<const pollfd>(fds).subspan(foreignStart));
        return WaitResult::Woken;
      }
    }
    auto finishForeign = [&] {
      if (source) source->finishWait(std::span<const pollfd>(fds).subspan(foreignStart));
    };
    // Work posted since the pass began would not wake the wait below: posts
    // wake the loop only once it has said it may sleep.
    if (!wakeUp.prepareToSleep([this] { return hasQueuedWork(); })) {
      finishForeign();
      return WaitResult::Woken;
    }

    std::optional<MonotonicTime> target = nextTimerDue();
    if (deadline && (!target || *deadline < *target)) target = deadline;

    // A wait cut short by the foreign loop's limit counts as woken: its
    // timers are due, not this loop's deadline.
    std::optional<Duration> timeout;
    if (!isVirtual()) {
      if (target) timeout = *target - now();
    } else if (realDeadline) {
      timeout = *realDeadline - realNow();
    }
    const bool foreignBinds = foreignLimit && (!timeout || *foreignLimit < *timeout);
    if (foreignBinds) timeout = foreignLimit;

    int ready = 0;
    if (!isVirtual()) {
      ready = pollFor(fds, timeout);
    } else {
      world->beginWait(this, target, fds);
      ready = pollFor(fds, timeout);
      world->endWait(this);
    }
    wakeUp.awoke(ready > 0 && (fds[wakeIndex].revents & POLLIN) != 0);
    finishForeign();
    return ready > 0 || foreignBinds ? WaitResult::Woken : WaitResult::TimedOut;
  }

  // A virtual-time run held up by work the world is waiting on.
  static void logRealTimeout(Duration timeout) {
    log("RunLoop: gave up after %.3f s of real time; virtual time was held by work that did not finish",
        toSeconds(timeout));
  }

  RunLoop& self;
  const bool mainLoop;
  const std::thread::id ownerThread;
  detail::LoopWakeUp wakeUp;

  mutable std::mutex mutex;  // guards posted, finished and clock
  std::deque<Task> posted;
  bool finished = false;
  std::shared_ptr<Clock> clock;
  std::atomic<bool> stopRequested{false};

  std::shared_ptr<detail::VirtualTimeWorld> world;
  std::map<TimerKey, std::shared_ptr<detail::TimerState>> timers;
  uint64_t nextTimerSequence = 0;
  std::vector<std::shared_ptr<detail::FdSourceState>> sources;
  std::shared_ptr<ForeignEventSource> foreign;
};

// ---- handles ----

void TimerHandle::cancel() {
  if (!state_) return;
  state_->active = false;
  auto loop = state_->loop.lock();
  if (loop && loop->isCurrent()) loop->impl_->unscheduleTimer(*state_);
}

bool TimerHandle::isActive() const { return state_ && state_->active.load(); }

void FdSourceHandle::remove() {
  if (!state_) return;
  state_->active = false;
  auto loop = state_->loop.lock();
  if (loop && loop->isCurrent()) {
    std::erase(loop->impl_->sources, state_);
  }
}

void FdSourceHandle::setInterest(unsigned interest) {
  if (state_) state_->interest = interest & (kFdReadable | kFdWritable);
}

bool FdSourceHandle::isActive() const { return state_ && state_->active.load(); }

// ---- the loop ----

// The calling thread's loop. On the main thread it is the main loop, which is
// never finished: work may be posted to it until the very end of the process.
struct CurrentLoopHolder {
  std::shared_ptr<RunLoop> loop;
  ~CurrentLoopHolder() {
    if (loop && !loop->impl_->mainLoop) loop->finish();
  }
};

namespace {
thread_local CurrentLoopHolder currentLoopHolder;
}  // namespace

RunLoop::RunLoop(bool isMainLoop) : impl_(std::make_unique<Impl>(*this, isMainLoop)) {}

RunLoop::~RunLoop() = default;

std::shared_ptr<RunLoop> RunLoop::make(bool isMainLoop) {
  return std::shared_ptr<RunLoop>(new RunLoop(isMainLoop));
}

RunLoop& RunLoop::current() {
  auto& holder = currentLoopHolder;
  if (!holder.loop) holder.loop = isMainThread() ? main().shared_from_this() : make(false);
  return *holder.loop;
}

RunLoop& RunLoop::main() {
  // Leaked on purpose: other threads may post to it during exit.
  static auto* loop = new std::shared_ptr<RunLoop>(make(true));
  return **loop;
}

namespace {

// Bumped in a forked child: its only thread is its main thread, whatever that
// thread was in the parent, so answers cached before the fork no longer hold.
std::atomic<unsigned> forkGeneration{1};

void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

bool RunLoop::isMainThread() {
  // Cached per thread: asking the kernel takes two system calls, and the
  // bridge asks several times for every command.
  static const bool forksNoted = ::pthread_atfork(nullptr, nullptr, &noteFork) == 0;
  struct Answer {
    unsigned generation = 0;
    bool isMain = false;
  };
  thread_local Answer answer;
  const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
  if (answer.generation != generation || !forksNoted) {
    answer.isMain = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
    answer.generation = generation;
  }
  return answer.isMain;
}

bool RunLoop::isCurrent() const {
  if (impl_->mainLoop) return isMainThread();
  return std::this_thread::get_id() == impl_->ownerThread;
}

std::shared_ptr<Clock> RunLoop::clock() const { return impl_->currentClock(); }

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
  PLAT_ASSERT_LOOP_THREAD(*this, "setClock");
  impl_->setClock(std::move(clock));
}

MonotonicTime RunLoop::now() const { return impl_->now(); }

bool RunLoop::post(Task task) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->finished) return false;
    impl_->posted.push_back(std::move(task));
  }
  impl_->wakeUp.wakeIfAsleep();
  return true;
}

TimerHandle RunLoop::addTimer(Duration delay, Task task) {
  return addTimerAt(now() + std::max(delay, Duration::zero()), std::move(task));
}

TimerHandle RunLoop::addTimerAt(MonotonicTime due, Task task) {
  PLAT_ASSERT_LOOP_THREAD(*this, "addTimer");
  auto timer = std::make_shared<detail::TimerState>();
  timer->loop = weak_from_this();
  timer->task = std::move(task);
  impl_->scheduleTimer(timer, due);
  return TimerHandle(timer);
}

TimerHandle RunLoop::addRepeatingTimer(Duration interval, Task task) {
  PLAT_ASSERT_LOOP_THREAD(*this, "addRepeatingTimer");
  if (interval <= Duration::zero()) throw std::invalid_argument("RunLoop: a repeating timer needs a positive interval");
  auto timer = std::make_shared<detail::TimerState>();
  timer->loop = weak_from_this();
  timer->task = std::move(task);
  timer->interval = interval;
  impl_->scheduleTimer(timer, now() + interval);
  return TimerHandle(timer);
}

FdSourceHandle RunLoop::addFdSource(int fd, unsigned interest, FdCallback callback) {
  PLAT_ASSERT_LOOP_THREAD(*this, "addFdSource");
  auto source = std::make_shared<detail::FdSourceState>();
  source->loop = weak_from_this();
  source->fd = fd;
  source->callback = std::move(callback);
  source->interest = interest & (kFdReadable | kFdWritable);
  impl_->sources.push_back(source);
  return FdSourceHandle(source);
}

void RunLoop::setForeignEventSource(std::shared_ptr<ForeignEventSource> source) {
  PLAT_ASSERT_LOOP_THREAD(*this, "setForeignEventSource");
  impl_->foreign = std::move(source);
}

void RunLoop::run() {
  PLAT_ASSERT_LOOP_THREAD(*this, "run");
  auto stopping = [this] { return impl_->stopRequested.load(); };
  for (;;) {
    if (impl_->stopRequested.exchange(false)) return;
    size_t done = impl_->processReady(stopping);
    if (impl_->stopRequested.exchange(false)) return;
    if (done == 0) impl_->wait(std::nullopt, std::nullopt);
  }
}

void RunLoop::stop() {
  impl_->stopRequested = true;
  impl_->wake();
}

bool RunLoop::runOnce(Duration timeout) {
  PLAT_ASSERT_LOOP_THREAD(*this, "runOnce");
  if (impl_->processReady(nullptr) > 0) return true;
  if (timeout <= Duration::zero()) return false;
  const MonotonicTime deadline = now() + timeout;
  const MonotonicTime realDeadline = realNow() + timeout;
  for (;;) {
    auto result = impl_->wait(deadline, realDeadline);
    if (impl_->processReady(nullptr) > 0) return true;
    if (now() >= deadline) return false;
    if (impl_->isVirtual() && result == Impl::WaitResult::TimedOut) {
      Impl::logRealTimeout(timeout);
      return false;
    }
  }
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, Duration timeout) {
  PLAT_ASSERT_LOOP_THREAD(*this, "runUntil");
  if (predicate()) return true;
  const MonotonicTime deadline = now() + std::max(timeout, Duration::zero());
  const MonotonicTime realDeadline = realNow() + std::max(timeout, Duration::zero());
  bool satisfied = false;
  auto check = [&] { return satisfied = predicate(); };
  for (;;) {
    size_t done = impl_->processReady(check);
    // With nothing processed, the predicate has not been asked since the last wait.
    if (satisfied || (done == 0 && check())) return true;
    if (now() >= deadline) return false;
    // Virtual time that work keeps still (a page that keeps its engine busy)
    // gives up after the timeout in real time too.
    if (impl_->isVirtual() && realNow() >= realDeadline) {
      Impl::logRealTimeout(timeout);
      return false;
    }
    if (done > 0) continue;
    auto result = impl_->wait(deadline, realDeadline);
    if (impl_->isVirtual() && result == Impl::WaitResult::TimedOut) {
      impl_->processReady(check);
      if (satisfied || check()) return true;
      Impl::logRealTimeout(timeout);
      return false;
    }
  }
}

void RunLoop::runFor(Duration duration) {
  runUntil([] { return false; }, duration);
}

void RunLoop::runUntilIdle() {
  PLAT_ASSERT_LOOP_THREAD(*this, "runUntilIdle");
  while (impl_->processReady(nullptr) > 0) {
  }
}

void RunLoop::finish() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->finished = true;
    dropped.swap(impl_->posted);
  }
  for (auto& [key, timer] : impl_->timers) {
    timer->active = false;
    timer->task = nullptr;
  }
  impl_->timers.clear();
  for (auto& source : impl_->sources) source->active = false;
  impl_->sources.clear();
  impl_->foreign.reset();
  impl_->leaveWorld();
}

}  // namespace plat
