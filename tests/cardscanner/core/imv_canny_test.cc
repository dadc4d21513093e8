#include "cardscanner/core/imv_canny.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "cardscanner/core/ipl_image_ptr.h"

namespace {

IplImagePtr image(int width, int height, int depth = IPL_DEPTH_8U, int channels = 1) {
  IplImagePtr made = imv_adopt_image(cvCreateImage(cvSize(width, height), depth, channels));
  cvZero(made.get());
  return made;
}

uint8_t& at(IplImage* img, int x, int y) { return reinterpret_cast<uint8_t*>(img->imageData + y * img->widthStep)[x]; }
int16_t& at16(IplImage* img, int x, int y) {
  return reinterpret_cast<int16_t*>(img->imageData + y * img->widthStep)[x];
}

// Runs the detector on the 7×7 Sobel derivatives of `source`.
IplImagePtr edgesOf(IplImage* source, double low, double high) {
  CvSize size = cvGetSize(source);
  IplImagePtr dx = image(size.width, size.height, IPL_DEPTH_16S);
  IplImagePtr dy = image(size.width, size.height, IPL_DEPTH_16S);
  cvSobel(source, dx.get(), 1, 0, 7);
  cvSobel(source, dy.get(), 0, 1, 7);
  IplImagePtr edges = image(size.width, size.height);
  imv_canny7_precomputed_sobel(source, edges.get(), dx.get(), dy.get(), low, high);
  return edges;
}

TEST(ImvCanny, WrongImagesRaiseWithTheDetectorsCodes) {
  IplImagePtr grey = image(20, 10);
  IplImagePtr colour = image(20, 10, IPL_DEPTH_8U, 3);
  IplImagePtr wide = image(21, 10);
  IplImagePtr deep = image(20, 10, IPL_DEPTH_16S);
  IplImagePtr dx = image(20, 10, IPL_DEPTH_16S);
  struct Case {
    const char* name;
    IplImage* source;
    IplImage* edges;
    int code;
    int line;
  } cases[] = {
      {"colour source", colour.get(), grey.get(), -210, 76},
      {"16-bit edge map", grey.get(), deep.get(), -210, 76},
      {"sizes differ", grey.get(), wide.get(), -209, 79},
  };
  for (const Case& c : cases) {
    try {
      imv_canny7_precomputed_sobel(c.source, c.edges, dx.get(), dx.get(), 10, 30);
      ADD_FAILURE() << "no exception: " << c.name;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
      EXPECT_EQ(e.line, c.line) << c.name;
      EXPECT_EQ(e.err, "") << c.name;
      EXPECT_EQ(e.func, "imv_canny7_precomputed_sobel") << c.name;
      EXPECT_EQ(e.file, "OpenCV") << c.name;
    }
  }
  // Derivatives of another size or type are refused too.
  EXPECT_THROW(imv_canny7_precomputed_sobel(grey.get(), grey.get(), deep.get(), grey.get(), 10, 30), cv::Exception);
  IplImagePtr small = image(19, 10, IPL_DEPTH_16S);
  EXPECT_THROW(imv_canny7_precomputed_sobel(grey.get(), grey.get(), dx.get(), small.get(), 10, 30), cv::Exception);
}

TEST(ImvCanny, StepEdgesThinToOnePixel) {
  // A step of 60 grey levels: the 7×7 derivative stays below 16-bit saturation
  // beside the boundary, so the maximum is not a wide plateau.
  struct Case {
    const char* name;
    bool acrossRows;  // the boundary crosses every row (else every column)
    double slope;     // boundary columns per row
  } cases[] = {{"vertical step", true, 0}, {"horizontal step", false, 0}, {"diagonal step", true, 1}};
  for (const Case& c : cases) {
    IplImagePtr source = image(80, 80);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        bool bright = c.acrossRows ? x >= 40 + c.slope * (y - 40) : y >= 40;
        at(source.get(), x, y) = bright ? 100 : 40;
      }
    }
    IplImagePtr edges = edgesOf(source.get(), 2000, 6000);
    // Away from the border: one edge pixel per line across the boundary (two
    // where a diagonal steps), beside the boundary, which lies between pixels.
    for (int i = 8; i < 72; ++i) {
      int count = 0;
      double position = 0;
      for (int j = 8; j < 72; ++j) {
        uint8_t value = c.acrossRows ? at(edges.get(), j, i) : at(edges.get(), i, j);
        ASSERT_TRUE(value == 0 || value == 255);
        if (value == 255) {
          ++count;
          position = j;
        }
      }
      double boundary = (c.acrossRows ? 40 + c.slope * (i - 40) : 40) - 0.5;
      EXPECT_GE(count, 1) << c.name << " at " << i;
      EXPECT_LE(count, c.slope == 0 ? 1 : 2) << c.name << " at " << i;
      if (count > 0) {
        EXPECT_LE(std::abs(position - boundary), 1.5) << c.name << " at " << i;
      }
    }
  }
}

TEST(ImvCanny, HysteresisKeepsOnlyWeakEdgesJoinedToStrongOnes) {
  IplImagePtr source = image(40, 30);
  IplImagePtr dx = image(40, 30, IPL_DEPTH_16S);
  IplImagePtr dy = image(40, 30, IPL_DEPTH_16S);
  // Horizontal edges (vertical gradients) along rows.
  for (int x = 2; x <= 25; ++x) {
    at16(dy.get(), x, 5) = x <= 10 ? 300 : 100;  // strong start, weak tail
    at16(dy.get(), x, 15) = 100;                 // weak only
    at16(dy.get(), x, 24) = 40;                  // below the low threshold
  }
  for (int x = 26; x <= 30; ++x) at16(dy.get(), x, 6) = -100;  // weak, touching the tail diagonally
  IplImagePtr edges = image(40, 30);
  imv_canny7_precomputed_sobel(source.get(), edges.get(), dx.get(), dy.get(), 50, 200);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      bool expected = (y == 5 && x >= 2 && x <= 25) || (y == 6 && x >= 26 && x <= 30);
      EXPECT_EQ(at(edges.get(), x, y), expected ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(ImvCanny, SourceRegionOfInterestGivesTheSize) {
  IplImagePtr source = image(100, 100);
  cvSetImageROI(source.get(), cvRect(10, 20, 30, 12));
  IplImagePtr edges = image(30, 12);
  IplImagePtr dx = image(30, 12, IPL_DEPTH_16S);
  IplImagePtr dy = image(30, 12, IPL_DEPTH_16S);
  at16(dx.get(), 7, 3) = 500;
  EXPECT_NO_THROW(imv_canny7_precomputed_sobel(source.get(), edges.get(), dx.get(), dy.get(), 300, 100));
  // Thresholds given the wrong way round are swapped: the lone pixel is above both.
  EXPECT_EQ(at(edges.get(), 7, 3), 255);
}

}  // namespace
