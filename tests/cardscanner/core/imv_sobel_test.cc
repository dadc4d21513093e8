/*
 * Compares imv_sobel7, which fills both first derivatives in one call, with two cvSobel calls of
 * aperture 7 on the same picture. The values must be equal, not merely close, for whole images,
 * for regions at various places and for images smaller than the aperture. Further tests check that
 * a destination's region limits what is written and that unsuitable images raise. The pictures
 * come from a fixed seed or a formula, so a failure repeats from run to run.
 */
#include "cardscanner/core/imv_sobel.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <cstdint>
#include <random>
#include <string>

#include "cardscanner/core/ipl_image_ptr.h"

namespace {

// Zeroed so that a derivative value the code under test failed to write has a defined content
// instead of leftover memory.
IplImagePtr image(int width, int height, int depth = IPL_DEPTH_8U) {
  IplImagePtr made = imv_adopt_image(cvCreateImage(cvSize(width, height), depth, 1));
  cvZero(made.get());
  return made;
}

// Selects what picture() draws.
enum class Content { Noise, Steps, Flat };

// Noise of every value; or sharp 0/255 steps both ways, whose derivatives
// overflow 16 bits and must saturate; or one grey.
IplImagePtr picture(int width, int height, Content content) {
  IplImagePtr made = image(width, height);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(made->imageData + y * made->widthStep);
    for (int x = 0; x < width; ++x) {
      switch (content) {
        case Content::Noise: row[x] = static_cast<uint8_t>(random() & 0xFF); break;
        // Blocks 9 wide and 5 high alternate like a chessboard: (8,0) is 0, (9,0) is 255, and
        // (9,5) is 0 again.
        case Content::Steps: row[x] = ((x / 9) + (y / 5)) % 2 == 0 ? 0 : 255; break;
        case Content::Flat: row[x] = 140; break;
      }
    }
  }
  return made;
}

// The first differing derivative value, or "" when dx and dy match OpenCV's everywhere.
std::string firstDifference(const IplImage* expected, const IplImage* actual, const char* name) {
  // Reads imageData directly, without regard to a region of interest, and walks the size of the
  // expected image. Both images therefore need the same size and their pixels starting at the
  // origin.
  for (int y = 0; y < expected->height; ++y) {
    for (int x = 0; x < expected->width; ++x) {
      int16_t want = reinterpret_cast<const int16_t*>(expected->imageData + y * expected->widthStep)[x];
      int16_t got = reinterpret_cast<const int16_t*>(actual->imageData + y * actual->widthStep)[x];
      if (want != got) {
        return std::string(name) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
               std::to_string(got) + " instead of " + std::to_string(want);
      }
    }
  }
  return "";
}

// The regions matter because a filter needs three pixels on each side of its centre: they put the
// region's edge inside the picture, on its border or in a corner, where those neighbours have to
// be handled differently.
TEST(ImvSobel7, GivesOpenCVsDerivativesForWholeImagesAndRegionsAnywhere) {
  struct Case {
    const char* name;
    int width, height;
    CvRect region;  // width 0: the whole image
    Content content;
  } cases[] = {
      {"whole noisy frame", 64, 48, {0, 0, 0, 0}, Content::Noise},
      {"band inside, its neighbours not read", 96, 80, {20, 30, 50, 12}, Content::Noise},
      {"band at the top-left corner", 96, 80, {0, 0, 40, 9}, Content::Noise},
      {"band at the bottom-right corner", 96, 80, {60, 70, 36, 10}, Content::Noise},
      {"tall band at the left edge", 96, 80, {1, 5, 8, 70}, Content::Noise},
      {"saturating steps", 70, 50, {2, 2, 60, 44}, Content::Steps},
      {"flat grey", 30, 20, {0, 0, 0, 0}, Content::Flat},
      {"one pixel", 1, 1, {0, 0, 0, 0}, Content::Noise},
      {"thinner than the aperture", 5, 3, {0, 0, 0, 0}, Content::Steps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IplImagePtr grey = picture(c.width, c.height, c.content);
    // Set before cvGetSize, which returns the size of the region when there is one; the derivative
    // images are created in that size.
    if (c.region.width > 0) cvSetImageROI(grey.get(), c.region);
    CvSize size = cvGetSize(grey.get());
    IplImagePtr wantX = image(size.width, size.height, IPL_DEPTH_16S);
    IplImagePtr wantY = image(size.width, size.height, IPL_DEPTH_16S);
    cvSobel(grey.get(), wantX.get(), 1, 0, 7);
    cvSobel(grey.get(), wantY.get(), 0, 1, 7);

    IplImagePtr dx = image(size.width, size.height, IPL_DEPTH_16S);
    IplImagePtr dy = image(size.width, size.height, IPL_DEPTH_16S);
    imv_sobel7(grey.get(), dx.get(), dy.get());
    EXPECT_EQ(firstDifference(wantX.get(), dx.get(), "dx"), "");
    EXPECT_EQ(firstDifference(wantY.get(), dy.get(), "dy"), "");
  }
}

TEST(ImvSobel7, WritesOnlyTheDestinationsRegions) {
  IplImagePtr grey = picture(40, 30, Content::Noise);
  IplImagePtr wantX = image(40, 30, IPL_DEPTH_16S);
  IplImagePtr wantY = image(40, 30, IPL_DEPTH_16S);
  cvSobel(grey.get(), wantX.get(), 1, 0, 7);
  cvSobel(grey.get(), wantY.get(), 0, 1, 7);

  // Derivatives into the middle of larger images: the frame around stays.
  IplImagePtr dx = image(50, 36, IPL_DEPTH_16S);
  IplImagePtr dy = image(50, 36, IPL_DEPTH_16S);
  // A value other than zero makes any write to the frame visible in the sum taken at the end.
  cvSet(dx.get(), cvScalarAll(-123));
  cvSet(dy.get(), cvScalarAll(-123));
  // The 40×30 region leaves a frame of 4 columns on the left, 6 on the right and 3 rows above and
  // below.
  cvSetImageROI(dx.get(), cvRect(4, 3, 40, 30));
  cvSetImageROI(dy.get(), cvRect(4, 3, 40, 30));
  imv_sobel7(grey.get(), dx.get(), dy.get());
  IplImagePtr gotX = image(40, 30, IPL_DEPTH_16S);
  IplImagePtr gotY = image(40, 30, IPL_DEPTH_16S);
  // cvCopy honours the region, which turns it into a plain 40×30 image that firstDifference can
  // read from the origin.
  cvCopy(dx.get(), gotX.get());
  cvCopy(dy.get(), gotY.get());
  EXPECT_EQ(firstDifference(wantX.get(), gotX.get(), "dx"), "");
  EXPECT_EQ(firstDifference(wantY.get(), gotY.get(), "dy"), "");
  cvResetImageROI(dx.get());
  cvResetImageROI(dy.get());
  // cvSum also honours the region, so it is set for the inner sum and cleared again for the total.
  cvSetImageROI(dx.get(), cvRect(4, 3, 40, 30));
  double sumInside = cvSum(dx.get()).val[0];
  cvResetImageROI(dx.get());
  // What remains is the frame: 1800 - 1200 = 600 pixels of -123, or -73800 when none of them was
  // changed.
  EXPECT_EQ(cvSum(dx.get()).val[0] - sumInside, -123.0 * (50 * 36 - 40 * 30));
}

TEST(ImvSobel7, WrongImagesRaise) {
  IplImagePtr grey = image(20, 10);
  IplImagePtr dx = image(20, 10, IPL_DEPTH_16S);
  IplImagePtr dy = image(20, 10, IPL_DEPTH_16S);
  IplImagePtr narrow = image(19, 10, IPL_DEPTH_16S);
  IplImagePtr bytes = image(20, 10);
  IplImagePtr wide = image(20, 10, IPL_DEPTH_32F);
  // An unsuitable source, null included, gives the format code. Any unsuitable destination gives
  // the size code, even when its size is right and its depth is wrong, or when it is null.
  struct Case {
    const IplImage* grey;
    IplImage* dx;
    IplImage* dy;
    int code;
  } cases[] = {
      {wide.get(), dx.get(), dy.get(), CV_StsUnsupportedFormat},
      {nullptr, dx.get(), dy.get(), CV_StsUnsupportedFormat},
      {grey.get(), narrow.get(), dy.get(), CV_StsUnmatchedSizes},
      {grey.get(), dx.get(), bytes.get(), CV_StsUnmatchedSizes},
      {grey.get(), dx.get(), nullptr, CV_StsUnmatchedSizes},
  };
  for (const Case& c : cases) {
    try {
      imv_sobel7(c.grey, c.dx, c.dy);
      ADD_FAILURE() << "no exception for code " << c.code;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.func, "imv_sobel7");
    }
  }
}

}  // namespace
