/*
 * Gives each new context a config of its own, so forwarded calls have a target at once.
 */
#include "cardscanner/core/CardEyeContext.h"

CardEyeContext::CardEyeContext() : config_(std::make_shared<CardEyeConfig>()) {}
