#pragma once
// Changes layer properties at once: the block runs inside one layer
// transaction whose implicit actions are disabled.

#include <functional>

void CardEyePerformWithoutAnimation(const std::function<void()>& block);
