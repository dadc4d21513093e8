#pragma once
// The probe that the scanner's entry points send to learn that the scanner's
// helpers were linked in with them. Here the helpers are one library with
// the screens, so the answer is always yes.

inline bool testForObjCLinkerFlag() { return true; }
