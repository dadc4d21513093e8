#include "analytics/core/VivIdedeCrashCatch.h"

void VivIdedeCrashCatch::install() {}

void VivIdedeCrashCatch::stopRecording() {}
