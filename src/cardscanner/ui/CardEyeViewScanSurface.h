#pragma once
// The scan surface over the scanner's own scan view (CardEyeView): what the
// scan screen shows and hears a scanned card from. Main thread only.

#include <memory>

#include "cardscanner/ui/CardEyeScanSurface.h"

// A scan view over `frame`, reporting to the surface's scanned-card callback.
std::shared_ptr<CardEyeScanSurface> CardEyeViewScanSurfaceWithFrame(const plat::Rect& frame);
