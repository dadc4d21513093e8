/*
 * Exercises the wrapper around an OpenCV image, from creating it or wrapping a camera plane
 * through splitting, colour conversion, cropping and scaling to a bitmap. Ownership matters
 * throughout: a wrapped camera plane borrows its pixels and depends on the buffer, whereas split
 * chroma planes and bitmaps have their own. Failures come in two kinds: unusable sizes, planes and
 * rectangles yield null, while splitting three channels or converting planes of different sizes
 * raises an OpenCV exception. Some tests set a region of interest, since it changes the reported
 * size and has to survive a copy.
 */
#include "cardscanner/core/CardEyeIplImage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <cstdio>
#include <vector>

namespace {

// Returns a reference to one 8-bit sample, so tests can also write through it. Rows are found by
// widthStep because they may be padded; a region of interest is ignored, and other depths would be
// misread. For Cr at (2, 1) in the camera's chroma plane the offset is 8 + 2 × 2 + 1 = 13.
uint8_t& at(IplImage* image, int x, int y, int channel = 0) {
  return reinterpret_cast<uint8_t*>(image->imageData + y * image->widthStep)[x * image->nChannels + channel];
}

// Compares field by field, since CvRect is a C struct with no equality operator of its own.
bool sameRect(const CvRect& a, const CvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A locked camera buffer of a 6×4 frame: rows padded to 8 bytes, luma x + 10y,
// chroma Cb 100 + x + 10y and Cr 200 + x + 10y at 3×2.
struct CameraBuffer {
  // 0xAA marks the padding: columns 6 and 7 of each row keep it, so a read past the end of a row
  // shows up as a wrong value.
  std::vector<uint8_t> luma = std::vector<uint8_t>(8 * 4, 0xAA);
  std::vector<uint8_t> chroma = std::vector<uint8_t>(8 * 2, 0xAA);

  CameraBuffer() {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) luma[static_cast<size_t>(y * 8 + x)] = static_cast<uint8_t>(x + 10 * y);
    }
    // Cb and Cr alternate within a row, two bytes per pair, so three pairs fill 6 of the 8 bytes.
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        chroma[static_cast<size_t>(y * 8 + 2 * x)] = static_cast<uint8_t>(100 + x + 10 * y);
        chroma[static_cast<size_t>(y * 8 + 2 * x + 1)] = static_cast<uint8_t>(200 + x + 10 * y);
      }
    }
  }

  // Describes each plane by address, width, height and bytes per row; the chroma width counts
  // pairs, not bytes. The addresses lead into this object's vectors, so the result is usable only
  // while the object lives.
  CardEyeYCbCrPixelBuffer locked() {
    CardEyeYCbCrPixelBuffer buffer;
    buffer.planes[0] = {luma.data(), 6, 4, 8};
    buffer.planes[1] = {chroma.data(), 3, 2, 8};
    return buffer;
  }
};

TEST(CardEyeIplImage, CreatesImagesOpenCVCanHold) {
  auto image = CardEyeIplImage::imageWithSize(cvSize(428, 270), IPL_DEPTH_8U, 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->image()->width, 428);
  EXPECT_EQ(image->image()->height, 270);
  EXPECT_EQ(image->image()->nChannels, 1);
  auto signedImage = CardEyeIplImage::imageWithSize(cvSize(4, 4), IPL_DEPTH_16S, 2);
  ASSERT_NE(signedImage, nullptr);
  EXPECT_EQ(signedImage->image()->depth, IPL_DEPTH_16S);

  // Zero or negative sizes, an unknown depth and channel counts of 0 or 5 give null, so a caller
  // has to check the result rather than catch an exception.
  const struct {
    CvSize size;
    int depth, channels;
  } refused[] = {{cvSize(0, 4), IPL_DEPTH_8U, 1}, {cvSize(4, -1), IPL_DEPTH_8U, 1}, {cvSize(4, 4), 7, 1},
                 {cvSize(4, 4), IPL_DEPTH_8U, 0}, {cvSize(4, 4), IPL_DEPTH_8U, 5}};
  for (const auto& r : refused) {
    EXPECT_EQ(CardEyeIplImage::imageWithSize(r.size, r.depth, r.channels), nullptr)
        << r.size.width << "x" << r.size.height << " depth " << r.depth << " channels " << r.channels;
  }
  EXPECT_EQ(CardEyeIplImage::imageWithIplImage(nullptr), nullptr);
}

TEST(CardEyeIplImage, WrapsCameraPlanesWithoutCopyingOrFreeingThem) {
  CameraBuffer camera;
  {
    // Each call to locked() describes the same two vectors, so both wrappers borrow from one
    // camera. The inner scope destroys them before the camera, which the checks after it rely on.
    auto y = CardEyeIplImage::imageFromYCbCrBuffer(camera.locked(), 0);
    auto cbcr = CardEyeIplImage::imageFromYCbCrBuffer(camera.locked(), 1);
    ASSERT_NE(y, nullptr);
    ASSERT_NE(cbcr, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(y->image()->imageData), camera.luma.data());
    EXPECT_EQ(y->image()->widthStep, 8);
    EXPECT_EQ(y->image()->nChannels, 1);
    EXPECT_EQ(y->cvSize().width, 6);
    EXPECT_EQ(y->cvSize().height, 4);
    EXPECT_EQ(at(y->image(), 5, 3), 35);
    EXPECT_EQ(cbcr->image()->nChannels, 2);
    EXPECT_EQ(cbcr->cvSize().width, 3);
    EXPECT_EQ(at(cbcr->image(), 2, 1, 1), 212);
    // Writing through the plane reaches the camera's pixels.
    at(y->image(), 0, 0) = 99;
    EXPECT_EQ(camera.luma[0], 99);
  }
  // The wrappers are gone; the camera still owns its pixels (AddressSanitizer
  // reports a free of memory the plane never allocated).
  camera.luma[0] = 1;
  // Byte 31 is the last padding byte of the last luma row (3 × 8 + 7) and still holds its marker.
  EXPECT_EQ(camera.luma[31], 0xAA);
}

TEST(CardEyeIplImage, RefusesPlanesItCannotDescribe) {
  CameraBuffer camera;
  CardEyeYCbCrPixelBuffer buffer = camera.locked();
  // The buffer has two planes, 0 for luma and 1 for chroma, so index 2 is out of range.
  EXPECT_EQ(CardEyeIplImage::imageFromYCbCrBuffer(buffer, 2), nullptr);

  CardEyeYCbCrPixelBuffer noPixels = buffer;
  noPixels.planes[0].baseAddress = nullptr;
  EXPECT_EQ(CardEyeIplImage::imageFromYCbCrBuffer(noPixels, 0), nullptr);

  CardEyeYCbCrPixelBuffer shortRows = buffer;
  shortRows.planes[1].bytesPerRow = 5;  // 3 CbCr pairs need 6 bytes
  EXPECT_EQ(CardEyeIplImage::imageFromYCbCrBuffer(shortRows, 1), nullptr);

  CardEyeYCbCrPixelBuffer empty = buffer;
  empty.planes[0].height = 0;
  EXPECT_EQ(CardEyeIplImage::imageFromYCbCrBuffer(empty, 0), nullptr);
}

TEST(CardEyeIplImage, SplitsTheChromaPlaneIntoImagesThatOutliveTheBuffer) {
  std::vector<std::shared_ptr<CardEyeIplImage>> planes;
  {
    // The camera and the interleaved wrapper both go away at the end of this scope, so the checks
    // below hold only if the split planes own their memory.
    CameraBuffer camera;
    auto cbcr = CardEyeIplImage::imageFromYCbCrBuffer(camera.locked(), 1);
    planes = cbcr->split();
  }
  ASSERT_EQ(planes.size(), 2u);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(at(planes[0]->image(), x, y), 100 + x + 10 * y);
      EXPECT_EQ(at(planes[1]->image(), x, y), 200 + x + 10 * y);
    }
  }

  // A single-channel image has nothing to separate: the result is the same object, not a copy, so
  // writing to it changes the original.
  auto grey = CardEyeIplImage::imageWithSize(cvSize(4, 4), IPL_DEPTH_8U, 1);
  std::vector<std::shared_ptr<CardEyeIplImage>> self = grey->split();
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0], grey);

  // Three channels raise an exception rather than return an empty list, so a caller must know the
  // channel count before splitting.
  auto colour = CardEyeIplImage::imageWithSize(cvSize(4, 4), IPL_DEPTH_8U, 3);
  EXPECT_THROW(colour->split(), cv::Exception);
}

TEST(CardEyeIplImage, ConvertsVideoRangePlanesToColour) {
  auto y = CardEyeIplImage::imageWithSize(cvSize(428, 270), IPL_DEPTH_8U, 1);
  auto cb = CardEyeIplImage::imageWithSize(cvSize(428, 270), IPL_DEPTH_8U, 1);
  auto cr = CardEyeIplImage::imageWithSize(cvSize(428, 270), IPL_DEPTH_8U, 1);
  // In video range luma runs from 16 (black) to 235 (white) and chroma 128 is neutral, so these
  // planes describe a white image. The one pixel set to 16 must come out as 0 and its neighbour as
  // 255, which shows that the range is stretched.
  cvSet(y->image(), cvScalarAll(235));
  cvSet(cb->image(), cvScalarAll(128));
  cvSet(cr->image(), cvScalarAll(128));
  at(y->image(), 0, 0) = 16;
  auto rgb = CardEyeIplImage::rgbImageWithY(*y, *cb, *cr, ImvYCbCrRangeVideo);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->image()->nChannels, 3);
  EXPECT_EQ(rgb->cvSize().width, 428);
  EXPECT_EQ(at(rgb->image(), 0, 0, 0), 0);
  EXPECT_EQ(at(rgb->image(), 1, 0, 0), 255);
  EXPECT_EQ(at(rgb->image(), 427, 269, 2), 255);

  // Half the width and height, as chroma has in a 4:2:0 camera frame. It has to be scaled up to
  // the luma size before the conversion, which throws on a mismatch.
  auto half = CardEyeIplImage::imageWithSize(cvSize(214, 135), IPL_DEPTH_8U, 1);
  EXPECT_THROW(CardEyeIplImage::rgbImageWithY(*y, *half, *cr, ImvYCbCrRangeVideo), cv::Exception);
}

TEST(CardEyeIplImage, SizesFollowTheRegionAndTheRectangleCoversTheImage) {
  auto image = CardEyeIplImage::imageWithSize(cvSize(640, 480), IPL_DEPTH_8U, 1);
  EXPECT_EQ(image->cgSize().width, 640.0);
  EXPECT_EQ(image->cgSize().height, 480.0);
  EXPECT_TRUE(sameRect(image->cvRect(), cvRect(0, 0, 640, 480)));
  // From here both size calls answer for the 100 × 50 region, while the rectangle and the
  // description still cover the full 640 × 480, so one can't stand in for the other.
  cvSetImageROI(image->image(), cvRect(10, 20, 100, 50));
  EXPECT_EQ(image->cvSize().width, 100);
  EXPECT_EQ(image->cvSize().height, 50);
  EXPECT_EQ(image->cgSize().width, 100.0);
  EXPECT_TRUE(sameRect(image->cvRect(), cvRect(0, 0, 640, 480)));

  char expected[96];
  std::snprintf(expected, sizeof expected, "<CardEyeIplImage %p: 640x480>", static_cast<const void*>(image.get()));
  EXPECT_EQ(image->description(), expected);
}

TEST(CardEyeIplImage, MakesGreyAndColourBitmapsOverACopyOfThePixels) {
  auto grey = CardEyeIplImage::imageWithSize(cvSize(3, 2), IPL_DEPTH_8U, 1);
  cvSet(grey->image(), cvScalarAll(0));
  at(grey->image(), 2, 1) = 77;
  std::shared_ptr<CardEyeBitmapImage> bitmap = grey->UIImage();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 3);
  EXPECT_EQ(bitmap->height, 2);
  EXPECT_EQ(bitmap->bitsPerComponent, 8);
  EXPECT_EQ(bitmap->bitsPerPixel, 8);
  EXPECT_EQ(bitmap->bytesPerRow, static_cast<size_t>(grey->image()->widthStep));
  EXPECT_EQ(bitmap->colorSpace, CardEyeColorSpace::Gray);
  EXPECT_EQ(bitmap->scale, 1.0);
  ASSERT_EQ(bitmap->pixels.size(), static_cast<size_t>(grey->image()->imageSize));
  // Row 1, column 2, found through bytesPerRow because a row may take more bytes than its 3
  // pixels.
  EXPECT_EQ(bitmap->pixels[bitmap->bytesPerRow + 2], 77);
  at(grey->image(), 2, 1) = 1;
  EXPECT_EQ(bitmap->pixels[bitmap->bytesPerRow + 2], 77);

  auto colour = CardEyeIplImage::imageWithSize(cvSize(5, 5), IPL_DEPTH_8U, 3);
  bitmap = colour->UIImage();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->bitsPerPixel, 24);
  EXPECT_EQ(bitmap->colorSpace, CardEyeColorSpace::RGB);

  // A camera plane's bitmap is a copy too: it survives the buffer.
  std::shared_ptr<CardEyeBitmapImage> frame;
  {
    CameraBuffer camera;
    frame = CardEyeIplImage::imageFromYCbCrBuffer(camera.locked(), 0)->UIImage();
  }
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->bytesPerRow, 8u);
  // The padded row length is carried over from the camera, so the sample at (5, 3) sits at byte 29
  // and holds 5 + 10 × 3 = 35.
  EXPECT_EQ(frame->pixels[3 * 8 + 5], 35);

  // Bitmaps are made from 8-bit images with one or three channels; the other channel counts and
  // depths tried here give null, which a caller has to expect.
  EXPECT_EQ(CardEyeIplImage::imageWithSize(cvSize(4, 4), IPL_DEPTH_8U, 4)->UIImage(), nullptr);
  EXPECT_EQ(CardEyeIplImage::imageWithSize(cvSize(4, 4), IPL_DEPTH_8U, 2)->UIImage(), nullptr);
  EXPECT_EQ(CardEyeIplImage::imageWithSize(cvSize(4, 4), IPL_DEPTH_16S, 1)->UIImage(), nullptr);
  EXPECT_EQ(CardEyeIplImage::imageWithSize(cvSize(4, 4), IPL_DEPTH_32F, 3)->UIImage(), nullptr);
}

// Weights column, row and channel differently, so a crop that is off by a pixel or mixes up
// channels gives other values. The sum wraps at 256 to fit a byte.
std::shared_ptr<CardEyeIplImage> gradientImage(int width, int height, int channels) {
  auto image = CardEyeIplImage::imageWithSize(cvSize(width, height), IPL_DEPTH_8U, channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) at(image->image(), x, y, c) = static_cast<uint8_t>((3 * x + 5 * y + 40 * c) % 256);
    }
  }
  return image;
}

// With equal source and destination sizes the pixels must arrive unchanged: sample (0, 0) of
// channel 1 comes from (5, 6) and is 15 + 30 + 40 = 85.
TEST(CardEyeIplImage, CopiesARectangleAtItsOwnSize) {
  auto image = gradientImage(40, 30, 3);
  auto copy = image->copyCropped(cvRect(5, 6, 10, 8), cvSize(10, 8));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->image()->nChannels, 3);
  EXPECT_EQ(copy->image()->depth, IPL_DEPTH_8U);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(at(copy->image(), x, y, c), at(image->image(), x + 5, y + 6, c));
    }
  }
  // The source had no region before the copy and must have none after it, or later calls on it
  // would see a smaller image.
  EXPECT_EQ(image->image()->roi, nullptr);
}

TEST(CardEyeIplImage, ScalesARectangleLinearlyAndKeepsTheCallersRegion) {
  auto image = gradientImage(64, 48, 1);
  // A region unrelated to the crop. The crop rectangle is measured from the corner of the whole
  // image, not from this region, and the region must be in place again afterwards.
  cvSetImageROI(image->image(), cvRect(1, 2, 3, 4));
  auto scaled = image->copyCropped(cvRect(8, 8, 32, 16), cvSize(16, 8));
  ASSERT_NE(scaled, nullptr);
  EXPECT_TRUE(sameRect(cvGetImageROI(image->image()), cvRect(1, 2, 3, 4)));

  // The reference is made by resizing the same rectangle directly; an L1 norm of 0 means that no
  // pixel differs. The region stays set for the last copy, which takes its 32 × 16 size from it.
  cvSetImageROI(image->image(), cvRect(8, 8, 32, 16));
  auto expected = CardEyeIplImage::imageWithSize(cvSize(16, 8), IPL_DEPTH_8U, 1);
  cvResize(image->image(), expected->image(), CV_INTER_LINEAR);
  EXPECT_EQ(cvNorm(scaled->image(), expected->image(), CV_L1), 0.0);

  // Without a destination size the copy takes the size the image has now.
  auto sameSize = image->copyCropped(cvRect(0, 0, 32, 16));
  ASSERT_NE(sameSize, nullptr);
  EXPECT_EQ(sameSize->image()->width, 32);
  EXPECT_EQ(sameSize->image()->height, 16);
}

TEST(CardEyeIplImage, RefusesRectanglesOutsideTheImageInsteadOfClippingThem) {
  auto image = gradientImage(40, 30, 1);
  // The first rectangle misses by one column, 30 + 11 = 41 against a width of 40, and the second
  // by one row, 25 + 6 = 31 against a height of 30. Clipping would stretch a smaller piece to the
  // requested size, so the call returns null instead.
  const CvRect refused[] = {cvRect(30, 0, 11, 10), cvRect(0, 25, 10, 6), cvRect(-1, 0, 10, 10), cvRect(0, -1, 10, 10),
                            cvRect(0, 0, 0, 10),   cvRect(0, 0, 10, 0), cvRect(39, 29, 2, 2)};
  for (CvRect r : refused) {
    EXPECT_EQ(image->copyCropped(r, cvSize(10, 10)), nullptr) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
  EXPECT_EQ(image->copyCropped(cvRect(0, 0, 10, 10), cvSize(0, 10)), nullptr);
  // Touching the edges is allowed: 30 + 10 = 40 and 20 + 10 = 30 fit exactly.
  EXPECT_NE(image->copyCropped(cvRect(30, 20, 10, 10), cvSize(10, 10)), nullptr);  // the last corner
  EXPECT_EQ(image->image()->roi, nullptr);
}

}  // namespace
