// Whether the engine's last frame shows what the host did to the page: only a
// frame (or a finished render) that arrives once no work is under way, after
// the last work ended, does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/engine/frame_freshness.h"

namespace hbtest {
namespace {

using plat::web::FrameFreshness;

// s: work started, e: work ended, d: work done at once, f: a frame, c: the
// engine caught up.
bool currentAfter(const std::string& events) {
  FrameFreshness freshness;
  for (char event : events) {
    switch (event) {
      case 's': freshness.workStarted(); break;
      case 'e': freshness.workEnded(); break;
      case 'd': freshness.workDone(); break;
      case 'f': freshness.frameArrived(); break;
      case 'c': freshness.caughtUp(); break;
      default: ADD_FAILURE() << "unknown event " << event;
    }
  }
  return freshness.frameIsCurrent();
}

TEST(FrameFreshness, OnlyAFrameAfterTheLastWorkShowsIt) {
  struct Case {
    const char* events;
    bool current;
  };
  const std::vector<Case> kCases = {
      {"", false},         // nothing painted yet
      {"f", true},
      {"fs", false},       // work under way
      {"sf", false},       // a frame during the work may predate it
      {"sfe", false},
      {"sfef", true},
      {"ssefe", false},    // one piece of work still under way
      {"ssefef", true},
      {"fd", false},       // input or a new size
      {"fdf", true},
      {"sec", true},       // the engine rendered with nothing to paint
      {"sce", false},
      {"fe", false},       // an unmatched end is not a start, and still needs a frame
      {"fef", true},
  };
  for (const Case& testCase : kCases) {
    EXPECT_EQ(currentAfter(testCase.events), testCase.current) << "events \"" << testCase.events << "\"";
  }
}

}  // namespace
}  // namespace hbtest
