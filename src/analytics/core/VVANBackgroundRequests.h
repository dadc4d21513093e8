#pragma once
// The synchronous requests that the analytics client's background queues
// send, kept while in flight so that the process's exit can cancel them: a
// job must not wait on the network, nor go on to use settings and files,
// while the exit destroys the static objects behind them.

#include <memory>

#include "platform/foundation/runloop/operation_queue.h"
#include "platform/net/urlloading/url_loading_system.h"

class VVANBackgroundRequests {
 public:
  // Sends and waits, as the URL-loading system's synchronous send does. After
  // stopAll it fails at once with kUrlErrorCancelled.
  static plat::UrlLoadResult send(plat::UrlRequest request);

  // Any thread: cancels the requests in flight and refuses later ones.
  static void stopAll();
  static bool stopped();

  // The queue's operations end before the process's static objects go: at
  // exit every request is stopped, the queue's waiting operations are
  // dropped and its running ones waited for. The queue lives as long as the
  // process. The exit handler is installed at the first call: make the
  // static objects that the operations use before it.
  static void stopAtExit(plat::OperationQueue& queue);
};
