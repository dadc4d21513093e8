#pragma once
// The version of the push client that its registration and reports announce.

inline constexpr const char* kPSHSDKVersion = "1.8.2";
