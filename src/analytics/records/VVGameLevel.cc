/*
 * Starts a level's clock at the moment it is constructed.
 */
#include "analytics/records/VVGameLevel.h"

#include "platform/foundation/clock/clock.h"

VVGameLevel::VVGameLevel(std::string name)
    : name_(std::move(name)), ts_(plat::Clock::shared()->secondsSince1970()) {}
