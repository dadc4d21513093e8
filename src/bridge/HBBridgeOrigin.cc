/*
 * Decides bridge access per document; file URLs pass before the whitelist is consulted.
 */
#include "bridge/HBBridgeOrigin.h"

#include "bridge/HBWhitelist.h"

bool HBDocumentMayUseBridge(const plat::Url& document, const HBWhitelist* whitelist) {
  if (document.isFileUrl()) return true;
  return !whitelist || whitelist->URLIsAllowed(document, false);
}
