/*
 * One timer leads from a login to the send; a send that fails leaves it to a later login to start
 * another.
 */
#include "message_schedule.h"

MessageSchedule::MessageSchedule(plat::RunLoop& loop, plat::Duration delay, Send send, Tell tell)
    : loop_(loop), delay_(delay), send_(std::move(send)), tell_(std::move(tell)) {}

void MessageSchedule::loggedIn(size_t connection) {
  loggedIn_ = connection;
  // A login while the timer runs keeps the first deadline: with a delay of 1 second, logins at 0
  // and 0.8 send at 1.
  if (sent_ || timer_.isActive()) return;
  timer_ = loop_.addTimer(delay_, [this] { due(); });
}

void MessageSchedule::closed(size_t connection) {
  // A late close of an older connection must not clear a newer login.
  if (connection == loggedIn_) loggedIn_ = 0;
}

void MessageSchedule::due() {
  if (loggedIn_ != 0 && send_()) {
    sent_ = true;
    return;
  }
  tell_("the client is not logged in: the message waits for its next login");
}
