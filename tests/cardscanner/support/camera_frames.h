#pragma once
// Camera frames for the frame-processing and video-stream tests: a flat card
// image shown in a 640×480 frame at the guide under a slight tilt, textured
// scenes of a chosen brightness, and the camera buffers that carry them.

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "cardscanner/core/CardEyeIplImage.h"
#include "cardscanner/core/cs_edges.h"
#include "cardscanner/support/synthetic_card_frame.h"
#include "platform/media/sample_buffer.h"

namespace hbtest {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

// The card image warped into a 640×480 luma frame over a darker background,
// at the guide of `orientation` turned by `degrees`, turned over when
// `upsideDown`, with a little sensor noise. The generated card's soft tones
// are stretched by `contrast` about their mean, as a well-exposed camera
// shows them: the luma alone then scores in focus (above 6) also after a
// trip through video-range YCbCr.
inline IplImagePtr cardFrameLuma(const CardEyeIplImage& card, double degrees, bool upsideDown = false,
                                 int orientation = 3, double contrast = 2.0) {
  IplImagePtr stretched = imv_adopt_image(cvCreateImage(cvGetSize(card.image()), IPL_DEPTH_8U, 1));
  const double mean = cvAvg(card.image()).val[0];
  cvConvertScale(card.image(), stretched.get(), contrast, mean * (1 - contrast));
  FrameQuad quad = tiltedQuad(guideQuad(orientation), degrees);
  Homography toFrame = cardToFrame(quad, upsideDown ? cs_opposite_orientation(orientation) : orientation);
  IplImagePtr frame = imv_adopt_image(cvCreateImage(cvSize(kFrameWidth, kFrameHeight), IPL_DEPTH_8U, 1));
  cvSet(frame.get(), cvScalarAll(70));
  double m[9];
  for (int i = 0; i < 9; ++i) m[i] = toFrame.m(i / 3, i % 3);
  CvMat map = cvMat(3, 3, CV_64FC1, m);
  // Pixels outside the card keep the background.
  cvWarpPerspective(stretched.get(), frame.get(), &map, CV_INTER_LINEAR, cvScalarAll(0));
  for (int y = 0; y < kFrameHeight; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(frame->imageData + y * frame->widthStep);
    for (int x = 0; x < kFrameWidth; ++x) row[x] = static_cast<uint8_t>(std::clamp(row[x] + frameNoise(x, y), 0, 255));
  }
  return frame;
}

// A scene of one brightness with a fine ±5 texture: its focus score lies
// between "poor" (3) and "good" (6), so it neither starts autofocus nor is
// searched for a card.
inline IplImagePtr texturedLuma(int level) {
  IplImagePtr frame = imv_adopt_image(cvCreateImage(cvSize(kFrameWidth, kFrameHeight), IPL_DEPTH_8U, 1));
  for (int y = 0; y < kFrameHeight; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(frame->imageData + y * frame->widthStep);
    for (int x = 0; x < kFrameWidth; ++x) {
      uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 2246822519u;
      h ^= h >> 15;
      h *= 0x2c1b3c6du;
      h ^= h >> 12;
      row[x] = static_cast<uint8_t>(std::clamp(level + static_cast<int>(h % 11) - 5, 0, 255));
    }
  }
  return frame;
}

// A camera picture (bi-planar video range, padded rows) of a luma plane with
// neutral chroma; the luma values are taken as they are.
inline std::shared_ptr<plat::PixelBuffer> nv12Picture(const IplImage* luma) {
  auto picture = plat::PixelBuffer::create(plat::kPixelFormat420YpCbCr8BiPlanarVideoRange, luma->width, luma->height,
                                           true);
  plat::PixelBufferLock lock(*picture);
  for (int y = 0; y < luma->height; ++y) {
    std::copy_n(reinterpret_cast<const uint8_t*>(luma->imageData + y * luma->widthStep), luma->width,
                picture->baseAddressOfPlane(0) + picture->bytesPerRowOfPlane(0) * static_cast<size_t>(y));
  }
  return picture;
}

inline plat::Value exifWithIso(int iso, double shutterSpeedValue = 4.9) {
  return plat::Value::dictionary({{plat::kExifISOSpeedRatingsKey, plat::Value::array({plat::Value(iso)})},
                                  {plat::kExifShutterSpeedValueKey, plat::Value(shutterSpeedValue)}});
}

// A sample buffer of the picture; `exif` absent: no Exif attachment.
inline std::shared_ptr<plat::SampleBuffer> sampleBufferOf(std::shared_ptr<plat::PixelBuffer> picture,
                                                          const plat::Value& exif = exifWithIso(100)) {
  plat::Value attachments = plat::Value::dictionary();
  if (!exif.isAbsent()) attachments.set(plat::kExifDictionaryKey, exif);
  return std::make_shared<plat::SampleBuffer>(std::move(picture), plat::Duration(0), attachments);
}

}  // namespace hbtest
