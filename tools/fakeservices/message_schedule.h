#pragma once
// When the push core server sends its one message: a set time after a
// client logs in, on the connection that logged in. A client that reconnects
// meanwhile (a network change closes its session) is sent the message a set
// time after its next login instead, so that the message is never lost to a
// connection that is gone. Main loop only.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/run_loop.h"

class MessageSchedule {
 public:
  // Sends the message on the connection the server holds; false when it
  // holds none.
  using Send = std::function<bool()>;
  // Says what became of a send that was due.
  using Tell = std::function<void(const std::string&)>;

  MessageSchedule(plat::RunLoop& loop, plat::Duration delay, Send send, Tell tell);

  void loggedIn(size_t connection);
  void closed(size_t connection);
  bool sent() const { return sent_; }

 private:
  void due();

  plat::RunLoop& loop_;
  const plat::Duration delay_;
  Send send_;
  Tell tell_;
  size_t loggedIn_ = 0;  // the connection logged in now, 0 for none
  bool sent_ = false;
  plat::TimerHandle timer_;
};
