/*
 * Creates, wraps, splits, crops and exports OpenCV images under shared ownership. Every wrapper is
 * made through imageWithIplImage, which turns a missing image into null, and the adopting call
 * chosen beforehand settles whether the pixels are released with it. Size, depth and plane
 * arguments are checked before OpenCV sees them and give null when unusable. Cropping works
 * through the image's region of interest, which cvSize() follows while cvRect() and UIImage()
 * always take the whole image.
 */
#include "cardscanner/core/CardEyeIplImage.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <cstdio>
#include <limits>

namespace {

bool isKnownDepth(int depth) {
  // The signed depths carry IPL_DEPTH_SIGN, the top bit.
  switch (static_cast<unsigned>(depth)) {
    case IPL_DEPTH_8U:
    case IPL_DEPTH_8S:
    case IPL_DEPTH_16U:
    case IPL_DEPTH_16S:
    case IPL_DEPTH_32S:
    case IPL_DEPTH_32F:
    case IPL_DEPTH_64F:
      return true;
    default:
      return false;
  }
}

bool isPlaneDescribable(const CardEyePixelBufferPlane& plane, int channels) {
  // Zero and negative sizes must go first: a negative width would turn into a huge size_t below.
  if (plane.baseAddress == nullptr || plane.width <= 0 || plane.height <= 0) return false;
  size_t rowBytes = static_cast<size_t>(plane.width) * static_cast<size_t>(channels);
  // Rows may be longer than their pixels but not shorter. A plane 320 wide with two channels needs
  // at least 640 bytes per row.
  if (plane.bytesPerRow < rowBytes) return false;
  // The header's row step and data size are ints.
  constexpr size_t kIntMax = static_cast<size_t>(std::numeric_limits<int>::max());
  // Dividing the limit instead of multiplying step by height keeps the test itself from
  // overflowing. The height is known to be above 0 here.
  return plane.bytesPerRow <= kIntMax / static_cast<size_t>(plane.height);
}

}  // namespace

std::shared_ptr<CardEyeIplImage> CardEyeIplImage::imageWithSize(CvSize size, int depth, int channels) {
  // Tested up front so that a bad request gives null instead of being left to OpenCV, which
  // reports bad arguments by raising an exception.
  if (size.width <= 0 || size.height <= 0 || channels < 1 || channels > 4 || !isKnownDepth(depth)) return nullptr;
  return imageWithIplImage(imv_adopt_image(cvCreateImage(size, depth, channels)));
}

std::shared_ptr<CardEyeIplImage> CardEyeIplImage::imageFromYCbCrBuffer(const CardEyeYCbCrPixelBuffer& buffer,
                                                                       size_t plane) {
  if (plane > 1) return nullptr;
  const CardEyePixelBufferPlane& source = buffer.planes[plane];
  int channels = plane == 0 ? 1 : 2;
  if (!isPlaneDescribable(source, channels)) return nullptr;
  // Adopted as a header, since the pixels belong to the camera buffer and must not be released
  // with the wrapper. The leading :: is needed because the member function cvSize hides OpenCV's
  // function of that name.
  IplImagePtr header = imv_adopt_header(cvCreateImageHeader(::cvSize(source.width, source.height), IPL_DEPTH_8U, channels));
  // The buffer's own row step is passed on because its rows may be padded; a step worked out from
  // the width would skew the picture.
  cvSetData(header.get(), source.baseAddress, static_cast<int>(source.bytesPerRow));
  return imageWithIplImage(std::move(header));
}

std::shared_ptr<CardEyeIplImage> CardEyeIplImage::imageWithIplImage(IplImagePtr image) {
  if (!image) return nullptr;
  // make_shared needs a public constructor, and the private Passkey keeps outside callers from
  // using it directly. Every wrapper is therefore held by a shared_ptr, which shared_from_this in
  // split() relies on.
  return std::make_shared<CardEyeIplImage>(Passkey{}, std::move(image));
}

std::shared_ptr<CardEyeIplImage> CardEyeIplImage::rgbImageWithY(const CardEyeIplImage& y, const CardEyeIplImage& cb,
                                                                const CardEyeIplImage& cr, ImvYCbCrRange range) {
  // Null on entry; the image that the conversion stores here is adopted right after, so the
  // wrapper releases it.
  IplImage* rgb = nullptr;
  imv_YCbCr2RGB_u8(y.image(), cb.image(), cr.image(), &rgb, range);
  return imageWithIplImage(imv_adopt_image(rgb));
}

CvSize CardEyeIplImage::cvSize() const { return cvGetSize(image_.get()); }

CardEyeSize CardEyeIplImage::cgSize() const {
  CvSize size = cvSize();
  return {static_cast<double>(size.width), static_cast<double>(size.height)};
}

// Reads the width and height fields and not cvGetSize, so a region of interest makes no
// difference.
CvRect CardEyeIplImage::cvRect() const { return ::cvRect(0, 0, image_->width, image_->height); }

std::vector<std::shared_ptr<CardEyeIplImage>> CardEyeIplImage::split() {
  // The result is this very object and not a copy, so writing to its pixels changes this image.
  if (image_->nChannels == 1) return {shared_from_this()};
  IplImage* first = nullptr;
  IplImage* second = nullptr;
  imv_split_u8(image_.get(), &first, &second);
  return {imageWithIplImage(imv_adopt_image(first)), imageWithIplImage(imv_adopt_image(second))};
}

std::string CardEyeIplImage::description() const {
  char text[96];
  std::snprintf(text, sizeof text, "<CardEyeIplImage %p: %ix%i>", static_cast<const void*>(this), image_->width,
                image_->height);
  return text;
}

std::shared_ptr<CardEyeBitmapImage> CardEyeIplImage::UIImage() const {
  // A bitmap's components are unsigned integers in a fixed byte order, so
  // only 8-bit unsigned pixels read back as they are.
  const IplImage& source = *image_;
  if (source.depth != IPL_DEPTH_8U) return nullptr;
  if (source.nChannels != 1 && source.nChannels != 3) return nullptr;
  auto bitmap = std::make_shared<CardEyeBitmapImage>();
  bitmap->width = source.width;
  bitmap->height = source.height;
  bitmap->bitsPerComponent = 8;
  bitmap->bitsPerPixel = 8 * source.nChannels;
  // Rows can end in padding. An RGB image 427 pixels wide has 1281 bytes of pixels per row, which
  // cvCreateImage rounds up to 1284.
  bitmap->bytesPerRow = static_cast<size_t>(source.widthStep);
  bitmap->colorSpace = source.nChannels == 1 ? CardEyeColorSpace::Gray : CardEyeColorSpace::RGB;
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(source.imageData);
  // Copies step times height bytes, padding included, to agree with bytesPerRow. The bitmap
  // therefore stays valid after this image is released.
  bitmap->pixels.assign(pixels, pixels + source.imageSize);
  return bitmap;
}

std::shared_ptr<CardEyeIplImage> CardEyeIplImage::copyCropped(CvRect rect, CvSize destSize) const {
  // OpenCV clips a region of interest to the image silently, which would
  // scale a different part of the picture than the one asked for.
  IplImage* source = image_.get();
  // Compares the width with the room left and not x + width with the total, which could overflow
  // an int. In an image 640 wide, x = 600 leaves 40, so a width of 41 fails.
  bool rectInside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                    rect.width <= source->width - rect.x && rect.height <= source->height - rect.y;
  if (!rectInside || destSize.width <= 0 || destSize.height <= 0) return nullptr;

  IplImagePtr copy = imv_adopt_image(cvCreateImage(destSize, source->depth, source->nChannels));
  // Has to be set up before cvSetImageROI, while the image still has the region to be restored.
  // Although the method is const, it changes the region on the underlying image for a while, so
  // nothing else may use that image at the same time.
  ImvRoiGuard keepRoi(source);
  cvSetImageROI(source, rect);
  // cvSetImageROI keeps a channel of interest chosen earlier, and cvCopy would then copy that
  // channel alone.
  source->roi->coi = 0;  // every channel
  // Equal sizes allow an exact copy, with no interpolation touching the pixels.
  if (rect.width == destSize.width && rect.height == destSize.height) {
    cvCopy(source, copy.get());
  } else {
    cvResize(source, copy.get(), CV_INTER_LINEAR);
  }
  return imageWithIplImage(std::move(copy));
}

std::shared_ptr<CardEyeIplImage> CardEyeIplImage::copyCropped(CvRect rect) const {
  // The target is the current size and not the rectangle's: a 320x240 rectangle of a 640x480 image
  // comes back enlarged to 640x480.
  return copyCropped(rect, cvSize());
}
