/*
 * Builds a scan record from the digits and their positions, moving string and offsets in without
 * copying; expiry and flip keep their defaults.
 */
#include "cardscanner/core/CardEyeReadCardInfo.h"

std::shared_ptr<CardEyeReadCardInfo> CardEyeReadCardInfo::cardInfoWithNumber(std::string numbers,
                                                                              std::vector<uint16_t> xOffsets,
                                                                              uint64_t yOffset) {
  auto info = std::make_shared<CardEyeReadCardInfo>();
  info->setNumbers(std::move(numbers));
  info->setXOffsets(std::move(xOffsets));
  info->setYOffset(yOffset);
  return info;
}
