/*
 * Ties each hold to one QueueActivity, counted while it exists; when the last one ends, the
 * virtual time worlds check whether they may advance.
 */
#include "platform/foundation/runloop/virtual_time_hold.h"

#include "platform/foundation/runloop/virtual_time.h"

namespace plat {

VirtualTimeHold::VirtualTimeHold() : activity_(std::make_unique<detail::QueueActivity>()) {}

// Defined here, where QueueActivity is a complete type, as unique_ptr needs to delete it.
VirtualTimeHold::~VirtualTimeHold() = default;

VirtualTimeHold::VirtualTimeHold(VirtualTimeHold&&) noexcept = default;

VirtualTimeHold& VirtualTimeHold::operator=(VirtualTimeHold&&) noexcept = default;

void VirtualTimeHold::release() { activity_.reset(); }

}  // namespace plat
