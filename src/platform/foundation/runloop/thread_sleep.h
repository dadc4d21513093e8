#pragma once
// Blocking the calling thread for a while, as the platform's thread sleep
// does, measured on the thread's run loop clock.

namespace plat {

// Nothing runs on the calling thread meanwhile. On a virtual clock the clock
// is moved forward by `seconds` at once (the timers that fall due fire when the
// loop runs again); on the system clock the thread really sleeps. Zero or
// less returns at once.
void sleepForTimeInterval(double seconds);

} // namespace plat
