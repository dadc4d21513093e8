/*
 * Takes one camera frame from raw pixels to a flat card image and, in number mode, a read card.
 * Processing locks the pixel buffer, scores the luma plane, and goes on to the chroma planes and
 * edge detection only if the frame is worth it. Detection warps the luma card, feeds the scanner
 * and may run once more with the frame turned over. The chroma planes are warped only when a
 * colour image will be wanted, and the image and PNG methods later work from the stored card
 * planes alone.
 */
#include "cardscanner/video/CardEyeVideoFrame.h"

#include <cstdio>

#include "cardscanner/core/cs_edges.h"
#include "cardscanner/core/cs_image_measures.h"
#include "cardscanner/gpu/cs_context.h"
#include "platform/foundation/clock/clock.h"
#include "platform/graphics/image.h"

namespace {

// Both focus tests are strict and leave a middle band: a score of 4.5 is neither ok nor bad, and
// 6.0 exactly is still not ok.
constexpr float kFocusOkAbove = 6.0f;
constexpr float kFocusSucksBelow = 3.0f;
constexpr float kBrightnessLowBelow = 100.0f;
constexpr float kBrightnessHighAbove = 200.0f;
// The platform's reference date, 2001-01-01 00:00:00 UTC, in seconds since 1970.
constexpr double kReferenceDateSince1970 = 978307200.0;

// Describes one plane without copying its pixels, so the buffer must stay locked for as long as
// the description is used.
CardEyePixelBufferPlane planeOf(plat::PixelBuffer& buffer, size_t plane) {
  CardEyePixelBufferPlane described;
  described.baseAddress = buffer.baseAddressOfPlane(plane);
  described.width = buffer.widthOfPlane(plane);
  described.height = buffer.heightOfPlane(plane);
  described.bytesPerRow = buffer.bytesPerRowOfPlane(plane);
  return described;
}

std::optional<std::vector<uint8_t>> pngOf(const CardEyeBitmapImage& bitmap) {
  std::shared_ptr<plat::Image> image;
  if (bitmap.colorSpace == CardEyeColorSpace::Gray) {
    image = plat::Image::imageWithPixels(bitmap.width, bitmap.height, plat::Image::PixelFormat::Gray8,
                                         bitmap.pixels.data(), bitmap.bytesPerRow);
  } else {
    // Colour pixels are repacked into four opaque bytes each. The source step comes from the
    // bitmap's own depth, so 24 bits advance by 3 bytes and 32 bits by 4, with a fourth source
    // byte ignored.
    const int bytesPerPixel = bitmap.bitsPerPixel / 8;
    std::vector<uint8_t> rgba(static_cast<size_t>(bitmap.width) * bitmap.height * 4);
    for (int y = 0; y < bitmap.height; ++y) {
      // Rows are found through bytesPerRow, since a source row may be longer than its pixels; the
      // output rows are tightly packed.
      const uint8_t* in = bitmap.pixels.data() + bitmap.bytesPerRow * static_cast<size_t>(y);
      uint8_t* out = rgba.data() + static_cast<size_t>(bitmap.width) * 4 * y;
      for (int x = 0; x < bitmap.width; ++x, in += bytesPerPixel, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
    }
    image = plat::Image::imageWithPixels(bitmap.width, bitmap.height, plat::Image::PixelFormat::Rgba8, rgba.data(),
                                         static_cast<size_t>(bitmap.width) * 4);
  }
  if (image == nullptr) return std::nullopt;
  return image->pngData();
}

}  // namespace

CardEyeVideoFrame::CardEyeVideoFrame(std::shared_ptr<plat::SampleBuffer> sampleBuffer, int64_t interfaceOrientation)
    : buffer_(std::move(sampleBuffer)), orientation_(interfaceOrientation) {}

void CardEyeVideoFrame::process() {
  if (buffer_ == nullptr) return;
  const std::shared_ptr<plat::PixelBuffer>& pixels = buffer_->imageBuffer();
  if (pixels == nullptr || !plat::isBiPlanarYCbCr(pixels->pixelFormatType())) return;
  // Kept in the frame because the colour conversion in imageWithGrayscale needs the same range
  // after the buffer is gone.
  range_ = pixels->pixelFormatType() == plat::kPixelFormat420YpCbCr8BiPlanarFullRange ? ImvYCbCrRangeFull
                                                                                      : ImvYCbCrRangeVideo;
  // Held until process returns, so every early return below unlocks too. The guard declared after
  // it is destroyed first, which drops the luma header while the memory is still locked.
  plat::PixelBufferLock lock(*pixels);
  CardEyeYCbCrPixelBuffer planes;
  planes.planes[0] = planeOf(*pixels, 0);
  planes.planes[1] = planeOf(*pixels, 1);
  planes.range = range_;

  // The luma header points into the locked buffer: it goes with the lock.
  struct DropAtUnlock {
    std::shared_ptr<CardEyeIplImage>& header;
    ~DropAtUnlock() { header.reset(); }
  } dropAtUnlock{ySample_};
  ySample_ = CardEyeIplImage::imageFromYCbCrBuffer(planes, 0);
  if (ySample_ == nullptr) return;

  const bool imageOnly = detectionMode_ == CardEyeDetectionModeCardImageOnly;
  focusScore_ = cs_focus_score(ySample_->image(), imageOnly);
  focusOk_ = focusScore_ > kFocusOkAbove;
  focusSucks_ = focusScore_ < kFocusSucksBelow;
  // When brightness is not wanted, the score and both flags keep their earlier values, which are 0
  // and false on a new frame.
  if (calculateBrightness_) {
    brightnessScore_ = cs_brightness_score(ySample_->image(), torchIsOn_);
    brightnessLow_ = brightnessScore_ < kBrightnessLowBelow;
    brightnessHigh_ = brightnessScore_ > kBrightnessHighAbove;
  }
  // In number mode a frame that is not sharp enough stops here with its scores set, which spares
  // the chroma split and the edge search. Image-only mode goes on whatever the focus.
  if (!focusOk_ && !imageOnly) return;

  auto chroma = CardEyeIplImage::imageFromYCbCrBuffer(planes, 1);
  if (chroma == nullptr) return;
  auto split = chroma->split();
  cbSample_ = split[0];
  crSample_ = split[1];
  // Must run before process returns, because detection needs ySample_ and does nothing once that
  // is reset.
  detectCardInSamples();
}

void CardEyeVideoFrame::detectCardInSamplesWithFlip(bool flip) {
  flipped_ = flip;
  // Values outside 1 to 4 fall back to 1, so the core functions are given a known orientation: 0
  // or 7 becomes 1, while 3 stays 3.
  int orientation = orientation_ >= 1 && orientation_ <= 4 ? static_cast<int>(orientation_) : 1;
  if (flipped_) orientation = cs_opposite_orientation(orientation);
  if (ySample_ == nullptr || cbSample_ == nullptr || crSample_ == nullptr || cs_ == nullptr) return;

  const bool allCorners = cs_detect_edges(ySample_->image(), cbSample_->image(), crSample_->image(), orientation,
                                          &foundEdges_, &cornerPoints_);
  // Copied before the corner check, so a frame with only some edges in view still reports which
  // ones were found.
  foundTopEdge_ = foundEdges_.top.found != 0;
  foundLeftEdge_ = foundEdges_.left.found != 0;
  foundBottomEdge_ = foundEdges_.bottom.found != 0;
  foundRightEdge_ = foundEdges_.right.found != 0;
  if (!allCorners) return;

  IplImage* card = nullptr;
  if (!cs_transform_card(cs_, ySample_->image(), &cornerPoints_, orientation, &card)) return;
  // The wrapper takes over the image that the warp allocated through its out parameter.
  cardY_ = CardEyeIplImage::imageWithIplImage(imv_adopt_image(card));

  if (detectionMode_ == CardEyeDetectionModeCardImageOnly) {
    transformCbCrWithFrameOrientation(static_cast<uint8_t>(orientation));
    return;
  }
  if (scanner_ == nullptr) return;
  scanner_->addFrame(*cardY_, focusScore_, brightnessScore_, isoSpeed_, shutterSpeed_, torchIsOn_, flipped_);
  // Checked before the turned-over pass, so a finished scan ends here. The chroma warp waits until
  // now because colour is needed only for the final card, not for each frame fed to the scanner.
  if (scanner_->complete()) {
    cardInfo_ = scanner_->cardInfo();
    transformCbCrWithFrameOrientation(static_cast<uint8_t>(orientation));
    return;
  }
  // The scanner keeps its upside-down flag from the last unusable frame, so
  // it speaks for this pass only when this pass was unusable: a usable
  // upright card is never fed a second time turned over.
  if (!flipped_ && !scanner_->lastFrameWasUsable() && scanner_->lastFrameWasUpsideDown()) {
    // Goes one level deep at most: the nested call sets flipped_, which makes this condition
    // false. It replaces cardY_ with the card warped in the opposite orientation.
    detectCardInSamplesWithFlip(true);
  }
}

void CardEyeVideoFrame::transformCbCrWithFrameOrientation(uint8_t frameOrientation) {
  if (cardY_ == nullptr || cbSample_ == nullptr || crSample_ == nullptr || cs_ == nullptr) return;
  // Both chroma planes in one draw: each comes out as its own warp would make it.
  IplImage* cb = nullptr;
  IplImage* cr = nullptr;
  // Uses the corners from the latest edge detection, so the orientation passed in must be the one
  // that detection ran with; otherwise the chroma would not line up with cardY_.
  if (!cs_transform_card_pair(cs_, cbSample_->image(), crSample_->image(), &cornerPoints_, frameOrientation, &cb,
                              &cr)) {
    return;
  }
  cardCb_ = CardEyeIplImage::imageWithIplImage(imv_adopt_image(cb));
  cardCr_ = CardEyeIplImage::imageWithIplImage(imv_adopt_image(cr));
}

unsigned CardEyeVideoFrame::numEdgesFound() const {
  // Each flag counts as 0 or 1, so the sum runs from 0 to 4.
  return static_cast<unsigned>(foundTopEdge_) + static_cast<unsigned>(foundBottomEdge_) +
         static_cast<unsigned>(foundLeftEdge_) + static_cast<unsigned>(foundRightEdge_);
}

std::shared_ptr<CardEyeBitmapImage> CardEyeVideoFrame::imageWithGrayscale(bool grayscale) const {
  if (cardY_ == nullptr) return nullptr;
  if (grayscale) return cardY_->UIImage();
  // Chroma cards exist only after an image-only pass or a completed scan; for other frames just
  // the grey image is available.
  if (cardCb_ == nullptr || cardCr_ == nullptr) return nullptr;
  auto rgb = CardEyeIplImage::rgbImageWithY(*cardY_, *cardCb_, *cardCr_, range_);
  return rgb ? rgb->UIImage() : nullptr;
}

std::optional<std::vector<uint8_t>> CardEyeVideoFrame::encodedImageUsingEncoding(int encoding) const {
  if (encoding != 1 && encoding != 2) return std::nullopt;
  auto bitmap = imageWithGrayscale(encoding == 2);
  if (bitmap == nullptr) return std::nullopt;
  return pngOf(*bitmap);
}

std::optional<std::string> CardEyeVideoFrame::filenameForImageEncodedUsingEncoding(int encoding) {
  const char* pattern = encoding == 1 ? "png_color_cc_%f.png" : encoding == 2 ? "png_gray_cc_%f.png" : nullptr;
  if (pattern == nullptr) return std::nullopt;
  char name[96];
  // %f prints six decimals: a clock at 978307260.5 gives 60.5 and the colour name
  // "png_color_cc_60.500000.png". snprintf cuts off anything that would not fit the array.
  std::snprintf(name, sizeof name, pattern, plat::Clock::shared()->secondsSince1970() - kReferenceDateSince1970);
  return std::string(name);
}
