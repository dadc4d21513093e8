#pragma once
// The synchronous requests that the analytics client's background queues
// send, kept while in flight so that the process's exit can cancel them: a
// job must not wait on the network, nor go on to use settings and files,
// while the exit destroys the static objects behind them.

#include <memory>

#include "platform/net/urlloading/url_loading_system.h"

class VVANBackgroundRequests {
 public:
  // Sends and waits, as the URL-loading system's synchronous send does. After
  // stopAll it fails at once with kUrlErrorCancelled.
  static plat::UrlLoadResult send(plat::UrlRequest request);

  // Any thread: cancels the requests in flight and refuses later ones.
  static void stopAll();
  static bool stopped();
};
