#pragma once
// Pictures of the scan views for a person to look at:
// build/snapshots/CardScanner/<name>.png.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/view.h"
#include "platform/ui/view_rendering.h"

namespace hbtest {

// Writes the view's picture at scale 1 and returns it as the file holds it.
inline std::shared_ptr<plat::Image> writeCardScannerSnapshot(plat::View &view, const std::string &name) {
  const std::filesystem::path folder = std::filesystem::path(HB_SNAPSHOT_DIR) / "CardScanner";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path file = folder / (name + ".png");
  plat::Error error;
  EXPECT_TRUE(plat::renderViewToPng(view, file, &error, 1)) << error.description();
  return plat::Image::imageWithContentsOfFile(file);
}

}  // namespace hbtest
