/*
 * Gives each new configuration its own scan report without a context.
 */
#include "cardscanner/core/CardEyeConfig.h"

#include "cardscanner/core/CardEyeAnalytics.h"

CardEyeConfig::CardEyeConfig() : scanReport_(CardEyeAnalytics::initWithContext({})) {}
