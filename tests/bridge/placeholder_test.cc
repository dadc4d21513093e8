#include <gtest/gtest.h>
// Replaced as the bridge's tests arrive.
TEST(BridgeBuild, Links) { SUCCEED(); }
