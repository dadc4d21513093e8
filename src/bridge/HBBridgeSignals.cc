/*
 * Sorts page navigations into bridge signals and ordinary ones, and turns a signal into work for
 * the command queue. Commands arrive either inside the fragment or by a fetch from the page.
 */
#include "bridge/HBBridgeSignals.h"

#include <optional>
#include <string>
#include <string_view>

#include "bridge/HBCommandDelegateImpl.h"
#include "bridge/HBCommandQueue.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/text/text.h"

namespace {

constexpr std::string_view kBridgeScheme = "bridge";
// The fragment is compared still percent-encoded, so the marker is three characters, not one byte.
constexpr size_t kSignalPrefixLength = 3;  // "%01" or "%02"

bool isCommandFragment(const std::optional<std::string>& fragment) {
  return fragment && (plat::text::hasPrefix(*fragment, "%01") || plat::text::hasPrefix(*fragment, "%02"));
}

}  // namespace

bool HBBridgeSignals::isSignal(const plat::Url& url) {
  return plat::text::equalsIgnoringCase(url.scheme(), kBridgeScheme) || isCommandFragment(url.fragment());
}

bool HBBridgeSignals::carriesCommands(const plat::Url& url) {
  // isCommandFragment has to stand before the dereference, since it also proves that a fragment
  // exists.
  return !plat::text::equalsIgnoringCase(url.scheme(), kBridgeScheme) && isCommandFragment(url.fragment()) &&
         url.fragment()->size() > kSignalPrefixLength;
}

bool HBBridgeSignals::handleNavigation(const plat::Url& url, HBCommandQueue& commandQueue,
                                       HBCommandDelegateImpl& commandDelegate) {
  if (plat::text::equalsIgnoringCase(url.scheme(), kBridgeScheme)) {
    commandQueue.fetchCommandsFromJs();
    commandQueue.executePending();
    return true;
  }
  const std::optional<std::string>& fragment = url.fragment();
  if (!isCommandFragment(fragment)) return false;

  // For "%01%5B%5D" this leaves "%5B%5D", which decodes to the batch "[]".
  const std::string_view inlineCommands = std::string_view(*fragment).substr(kSignalPrefixLength);
  if (inlineCommands.empty()) {
    commandQueue.fetchCommandsFromJs();
  } else if (std::optional<std::string> batch = plat::text::percentDecode(inlineCommands)) {
    commandQueue.enqueueCommandBatch(*batch);
  } else {
    plat::logLine("ERROR: Dropped command batch that is not percent-encoded UTF-8");
  }
  // Reached after a dropped batch too, so commands already queued still run and the navigation is
  // still refused.
  commandDelegate.flushCommandQueueWithDelayedJs();
  return true;
}
