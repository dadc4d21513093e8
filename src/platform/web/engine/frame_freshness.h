#pragma once
// Whether the engine's last painted frame of a page shows everything the
// host has done to the page. The engine paints in its own time, so a frame
// that arrives while the host's work on the page (a script, a load, a touch)
// is under way, or before that work was done, may be older than it. The
// engine's messages reach the main thread in the order it sent them: a frame
// that arrives after the answer to a script was painted after the script ran.
// Main thread only.

#include <cstdint>

namespace plat::web {

class FrameFreshness {
 public:
  // Work on the page begins; frames that arrive until it ends may predate it.
  void workStarted() {
    ++workUnderWay_;
    frameSinceWork_ = false;
  }
  // The engine has done it: only a later frame shows it.
  void workEnded() {
    if (workUnderWay_ > 0) --workUnderWay_;
    frameSinceWork_ = false;
  }
  // Work whose end the engine does not tell (input, a new size): a later
  // frame is taken to show it.
  void workDone() { frameSinceWork_ = false; }

  void frameArrived() {
    if (workUnderWay_ == 0) frameSinceWork_ = true;
  }
  // The engine has painted the page as it is now (whether or not that took
  // a new frame): its last frame shows it.
  void caughtUp() { frameArrived(); }

  // The engine's last frame shows the page as the host left it.
  bool frameIsCurrent() const { return workUnderWay_ == 0 && frameSinceWork_; }

 private:
  int64_t workUnderWay_ = 0;
  bool frameSinceWork_ = false;
};

}  // namespace plat::web
