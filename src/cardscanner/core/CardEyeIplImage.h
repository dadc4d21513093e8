#pragma once
// The owning wrapper around one OpenCV image: camera planes, warped card
// images and their colour and bitmap versions pass through the scanner in one.

#include <opencv2/core/core_c.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardscanner/core/CardEyeBitmapImage.h"
#include "cardscanner/core/imv_image_ops.h"
#include "cardscanner/core/ipl_image_ptr.h"

// One plane of a locked camera buffer: `height` rows of `bytesPerRow` bytes.
struct CardEyePixelBufferPlane {
  uint8_t* baseAddress = nullptr;
  int width = 0;
  int height = 0;
  size_t bytesPerRow = 0;
};

// A locked bi-planar YCbCr 4:2:0 camera buffer: plane 0 is luma, plane 1 the
// interleaved Cb and Cr at half size. `range` is the pixel format's range.
struct CardEyeYCbCrPixelBuffer {
  CardEyePixelBufferPlane planes[2];
  ImvYCbCrRange range = ImvYCbCrRangeVideo;
};

struct CardEyeSize {
  double width = 0;
  double height = 0;
};

class CardEyeIplImage : public std::enable_shared_from_this<CardEyeIplImage> {
  struct Passkey {};

 public:
  CardEyeIplImage(Passkey, IplImagePtr image) : image_(std::move(image)) {}

  // A new image; null for a size, depth or channel count OpenCV has no image for.
  static std::shared_ptr<CardEyeIplImage> imageWithSize(CvSize size, int depth, int channels);
  // An 8-bit header over plane 0 (one channel) or plane 1 (two interleaved
  // channels) of the buffer, without copying. Valid only while the buffer
  // stays locked; releasing it never frees the buffer's pixels. Null for any
  // other plane index or a plane that cannot be described as an image.
  static std::shared_ptr<CardEyeIplImage> imageFromYCbCrBuffer(const CardEyeYCbCrPixelBuffer& buffer, size_t plane);
  // Wraps an image and releases it as it was made; null for no image.
  static std::shared_ptr<CardEyeIplImage> imageWithIplImage(IplImagePtr image);
  // A new 3-channel colour image of three equal-sized 8-bit planes in the
  // given range. Planes that do not fit raise a cv::Exception.
  static std::shared_ptr<CardEyeIplImage> rgbImageWithY(const CardEyeIplImage& y, const CardEyeIplImage& cb,
                                                        const CardEyeIplImage& cr, ImvYCbCrRange range);

  IplImage* image() const { return image_.get(); }
  // The size of the image's region of interest, or of the whole image.
  CvSize cvSize() const;
  CardEyeSize cgSize() const;
  // The whole image: (0, 0, width, height).
  CvRect cvRect() const;

  // A one-channel image gives itself; a two-channel 8-bit image gives its two
  // channels as new images, first channel first. Any other image raises a
  // cv::Exception.
  std::vector<std::shared_ptr<CardEyeIplImage>> split();

  // "<CardEyeIplImage 0x…: 640x480>"
  std::string description() const;

  // An upright bitmap over a copy of the whole image's pixels: grey for one
  // channel, RGB for three. Null for any other channel count or for pixels
  // that are not 8-bit unsigned.
  std::shared_ptr<CardEyeBitmapImage> UIImage() const;

  // A new image of `destSize` (same depth and channels) holding `rect` of this
  // image, scaled linearly when the sizes differ. The image's region of
  // interest is as before afterwards. Null when the rectangle is empty or not
  // wholly inside the image, or the size is empty.
  std::shared_ptr<CardEyeIplImage> copyCropped(CvRect rect, CvSize destSize) const;
  // The same at the size the image currently has.
  std::shared_ptr<CardEyeIplImage> copyCropped(CvRect rect) const;

 private:
  IplImagePtr image_;
};
