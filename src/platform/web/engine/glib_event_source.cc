/*
 * Splits one pass of GLib's main context across another loop's wait: prepareWait appends the
 * context's descriptors and tells how long the wait may last, finishWait hands back what the wait
 * found, and dispatchReady runs one iteration without blocking. polled_ and maxPriority_ carry the
 * state between the first two. iterateOnce instead lets GLib do its own blocking wait.
 */
#include "platform/web/engine/glib_event_source.h"

#include <stdexcept>

namespace plat::web {

namespace {

gushort gpollEvents(short events) { return static_cast<gushort>(events); }
short pollEvents(gushort events) { return static_cast<short>(events); }

// Wakes a blocking iteration when its time is up.
gboolean stopWaiting(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

GlibEventSource::GlibEventSource() : context_(g_main_context_default()) {
  if (!g_main_context_acquire(context_)) {
    throw std::runtime_error("GLib's main context is owned by another thread");
  }
}

GlibEventSource::~GlibEventSource() { g_main_context_release(context_); }

std::optional<Duration> GlibEventSource::prepareWait(std::vector<pollfd>& fds) {
  const bool ready = g_main_context_prepare(context_, &maxPriority_);
  gint timeoutMs = -1;
  gint wanted = 0;
  // The query returns how many entries it needs even when the array is too small: with 2 slots and
  // 5 wanted, the array grows to 5 and the second try fills it.
  for (;;) {
    wanted = g_main_context_query(context_, maxPriority_, &timeoutMs, polled_.data(), static_cast<gint>(polled_.size()));
    if (static_cast<size_t>(wanted) <= polled_.size()) break;
    polled_.resize(static_cast<size_t>(wanted));
  }
  polled_.resize(static_cast<size_t>(wanted));
  for (const GPollFD& fd : polled_) fds.push_back(pollfd{fd.fd, pollEvents(fd.events), 0});
  prepared_ = true;
  if (ready) return Duration::zero();
  if (timeoutMs < 0) return std::nullopt;
  return std::chrono::milliseconds(timeoutMs);
}

void GlibEventSource::finishWait(std::span<const pollfd> fds) {
  if (!prepared_) return;
  prepared_ = false;
  // Entries pair by position, so the span must hold what prepareWait appended, in the same order.
  for (size_t i = 0; i < polled_.size() && i < fds.size(); ++i) polled_[i].revents = gpollEvents(fds[i].revents);
  // Completes the context's prepare, query and check cycle; what is ready is
  // dispatched in the loop's next pass, in its turn after the loop's own work.
  g_main_context_check(context_, maxPriority_, polled_.data(), static_cast<gint>(polled_.size()));
}

bool GlibEventSource::dispatchReady() { return g_main_context_iteration(context_, FALSE); }

void GlibEventSource::iterateOnce(std::chrono::milliseconds limit) {
  bool timedOut = false;
  const guint timer = g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(limit.count()), stopWaiting, &timedOut, nullptr);
  g_main_context_iteration(context_, TRUE);
  // A timer that fired has removed itself through its return value; removing its id again would
  // make GLib complain.
  if (!timedOut) g_source_remove(timer);
}

}  // namespace plat::web
