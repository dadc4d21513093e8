#pragma once
// Which documents may drive the bridge: the application's own local pages, and
// pages of the origins its whitelist allows. Asked for every bridge request and
// navigation signal, whatever road it takes to the command queue.

#include "platform/foundation/url/url.h"

class HBWhitelist;

// True for a local file (the pages the host's navigation policy shows without
// asking its whitelist) and for a URL the whitelist allows; every document
// when there is no whitelist (unlimited access). Any thread.
[[nodiscard]] bool HBDocumentMayUseBridge(const plat::Url& document, const HBWhitelist* whitelist);
