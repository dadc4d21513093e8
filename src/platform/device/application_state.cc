/*
 * Keeps the state in one process-wide atomic, so reading and setting it need no lock.
 */
#include "platform/device/application_state.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<ApplicationState> state{ApplicationState::Inactive};
}  // namespace

// Relaxed order covers this value alone: seeing a new state does not promise seeing other memory
// written before it.
ApplicationState currentApplicationState() { return state.load(std::memory_order_relaxed); }

std::string_view applicationStateName(ApplicationState value) {
  switch (value) {
    case ApplicationState::Active: return "active";
    case ApplicationState::Inactive: return "inactive";
    case ApplicationState::Background: return "background";
  }
  // Reached only by a number outside the enum.
  return "unknown";
}

void detail::setCurrentApplicationState(ApplicationState value) { state.store(value, std::memory_order_relaxed); }

}  // namespace plat
