#pragma once
// Recognises the navigations by which the page tells the bridge that commands
// wait: any URL of scheme "bridge", or a fragment starting "%01" or "%02".

#include "platform/foundation/url/url.h"

class HBCommandQueue;
class HBCommandDelegateImpl;

class HBBridgeSignals {
 public:
  // The URL is such a signal.
  static bool isSignal(const plat::Url& url);
  // The URL is a signal that carries a command batch of its own.
  static bool carriesCommands(const plat::Url& url);

  // Asked first by the host's navigation policy, on the main thread. For a
  // "bridge" URL the queue fetches the page's commands and runs them. For a
  // "%01"/"%02" fragment the rest of the fragment, percent-decoded, is a batch
  // (an empty rest means: fetch from the page); the queue then runs with every
  // result script posted to a later loop turn, because the page's own script is
  // still running. True when the URL was such a signal: the navigation must be
  // refused.
  static bool handleNavigation(const plat::Url& url, HBCommandQueue& commandQueue,
                               HBCommandDelegateImpl& commandDelegate);
};
