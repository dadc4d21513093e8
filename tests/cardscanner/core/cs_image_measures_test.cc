/*
 * Checks the measures taken from camera frames: where the central region lies, how sharp and how
 * bright it is, and the morphological gradient with a cross. Expected values come from a slower
 * computation in the test, from OpenCV's own functions or from hand-made pictures. The image's
 * region of interest is the state that runs through these tests: OpenCV calls such as cvSet,
 * cvCopy and cvNorm work only inside it, so it is set to paint or compare one part and reset
 * before the whole frame is meant. Refused input is recognised by the code of the cv::Exception
 * raised.
 */
#include "cardscanner/core/cs_image_measures.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cardscanner/core/ipl_image_ptr.h"

namespace {

// cvCreateImage leaves the pixels unset, so an image from here has to be filled or written in full
// before it is read.
IplImagePtr makeImage(int width, int height, int channels = 1, int depth = IPL_DEPTH_8U) {
  return imv_adopt_image(cvCreateImage(cvSize(width, height), depth, channels));
}

IplImagePtr filled(int width, int height, uint8_t value) {
  IplImagePtr image = makeImage(width, height);
  cvSet(image.get(), cvScalarAll(value));
  return image;
}

// The same seed gives the same picture on each run, as the standard fixes the output of mt19937.
// The cast keeps the low eight bits, so values span 0-255.
IplImagePtr noise(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  IplImagePtr image = makeImage(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      reinterpret_cast<uint8_t*>(image->imageData + y * image->widthStep)[x] = static_cast<uint8_t>(random());
    }
  }
  return image;
}

// Counts from the corner of the whole image and ignores any region of interest. It fits 8-bit
// images with one channel and doesn't check bounds.
uint8_t& at(IplImage* image, int x, int y) {
  return reinterpret_cast<uint8_t*>(image->imageData + y * image->widthStep)[x];
}

// A standalone copy of the image's region of interest.
IplImagePtr regionCopy(IplImage* image) {
  // cvGetSize gives the region's size when one is set, and cvCopy reads only that region, so the
  // copy starts at (0, 0) and has no region itself.
  IplImagePtr copy = makeImage(cvGetSize(image).width, cvGetSize(image).height);
  cvCopy(image, copy.get());
  return copy;
}

bool sameRect(const CvRect& a, const CvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

template <typename Call>
int raisedCode(Call call) {
  try {
    call();
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.file, "OpenCV");
    return e.code;
  }
  // Reached only when the call returned normally. The 0 handed back matches none of the error
  // codes expected here, so the caller's comparison fails as well.
  ADD_FAILURE() << "no cv::Exception raised";
  return 0;
}

// The guide is 428x270, or 142x90 for the small one, at 640x480. It is scaled by the smaller of
// width/640 and height/480, and both the size and the centred offset are truncated. At 320x240 the
// scale is 0.5: 214x135, placed at 106/2 = 53 and 105/2 = 52. At 4x3 the small guide shrinks to
// nothing, and an empty region comes back.
TEST(CsCentralRegion, ScalesTheGuideRegionWithTheFrame) {
  const struct {
    int width, height;
    bool fullGuide;
    CvRect region;
  } cases[] = {
      {640, 480, true, cvRect(106, 105, 428, 270)},
      {640, 480, false, cvRect(249, 195, 142, 90)},
      {1280, 960, true, cvRect(212, 210, 856, 540)},
      {1280, 960, false, cvRect(498, 390, 284, 180)},
      {320, 240, true, cvRect(53, 52, 214, 135)},
      {1920, 1080, true, cvRect(478, 236, 963, 607)},  // scale min(3, 2.25); 607.5 truncated
      {480, 640, false, cvRect(187, 286, 106, 67)},   // portrait: scale 0.75
      {4, 3, false, cvRect(2, 1, 0, 0)},
  };
  for (const auto& c : cases) {
    CvRect region = cs_central_region(c.width, c.height, c.fullGuide);
    EXPECT_TRUE(sameRect(region, c.region)) << c.width << "x" << c.height << (c.fullGuide ? " full" : " small") << ": "
                                            << region.x << "," << region.y << " " << region.width << "x"
                                            << region.height;
  }
}

// The focus measure computed as a 16-bit work image, its absolute values and
// OpenCV's standard deviation.
double referenceFocus(IplImage* grey) {
  CvSize size = cvGetSize(grey);
  IplImagePtr region = regionCopy(grey);
  IplImagePtr work = makeImage(size.width, size.height, 1, IPL_DEPTH_16S);
  // Coordinates outside the region are moved to its nearest edge pixel, so the derivative is
  // defined on the border too.
  auto pixel = [&](int x, int y) {
    x = std::clamp(x, 0, size.width - 1);
    y = std::clamp(y, 0, size.height - 1);
    return static_cast<int>(at(region.get(), x, y));
  };
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      // Lies between -510 and 510, which is why the work image needs 16 signed bits.
      int d = pixel(x - 1, y - 1) - pixel(x + 1, y - 1) - pixel(x - 1, y + 1) + pixel(x + 1, y + 1);
      reinterpret_cast<int16_t*>(work->imageData + y * work->widthStep)[x] = static_cast<int16_t>(d);
    }
  }
  // The deviation is taken over absolute values: a picture whose derivative is 510 and -510 by
  // turns would score 0, not 510.
  cvAbsDiffS(work.get(), work.get(), cvScalarAll(0));
  CvScalar mean, deviation;
  cvAvgSdv(work.get(), &mean, &deviation);
  return deviation.val[0];
}

TEST(CsFocusScore, MatchesTheStandardDeviationOfTheCrossDerivative) {
  for (unsigned seed : {1u, 2u, 3u}) {
    IplImagePtr image = noise(97, 61, seed);
    double expected = referenceFocus(image.get());
    // The tolerance grows with the score, as the function returns a float while the reference is
    // computed in double.
    EXPECT_NEAR(cs_focus_score_for_image(image.get()), expected, expected * 1e-5) << seed;
  }
  // A sharp edge scores, a blurred one scores less, a flat image scores 0.
  IplImagePtr edge = filled(40, 40, 0);
  cvSetImageROI(edge.get(), cvRect(20, 0, 20, 40));
  cvSet(edge.get(), cvScalarAll(255));
  cvResetImageROI(edge.get());
  IplImagePtr step = filled(40, 40, 0);
  for (int y = 0; y < 40; ++y) {
    // Diagonal neighbours on this checkerboard are equal, so the derivative cancels except at the
    // four corners, where the repeated edge pixels give -510. The score compared below comes from
    // those corners.
    for (int x = 0; x < 40; ++x) at(step.get(), x, y) = static_cast<uint8_t>((x + y) % 2 ? 255 : 0);
  }
  IplImagePtr blurred = regionCopy(step.get());
  cvSmooth(step.get(), blurred.get(), CV_GAUSSIAN, 5, 5);
  EXPECT_GT(cs_focus_score_for_image(step.get()), cs_focus_score_for_image(blurred.get()));
  EXPECT_EQ(cs_focus_score_for_image(filled(40, 40, 93).get()), 0.0f);
}

TEST(CsFocusScore, MeasuresOnlyTheRegionWithItsEdgesStandingInForOutsidePixels) {
  IplImagePtr image = noise(50, 40, 9);
  // Noise surrounds the region on all sides, so reading even one pixel beyond it would make the
  // score differ from that of the standalone copy.
  cvSetImageROI(image.get(), cvRect(7, 5, 30, 20));
  IplImagePtr alone = regionCopy(image.get());
  EXPECT_FLOAT_EQ(cs_focus_score_for_image(image.get()), cs_focus_score_for_image(alone.get()));
  EXPECT_NEAR(cs_focus_score_for_image(image.get()), referenceFocus(image.get()), 1e-3);

  // Lines and columns one pixel thick, and a single pixel.
  for (CvRect r : {cvRect(3, 3, 1, 20), cvRect(3, 3, 20, 1), cvRect(0, 0, 1, 1)}) {
    // In a region one pixel wide or high, both neighbours across it are the same edge pixel, so
    // the derivative cancels and the reference is 0.
    cvSetImageROI(image.get(), r);
    EXPECT_NEAR(cs_focus_score_for_image(image.get()), referenceFocus(image.get()), 1e-3);
  }
}

TEST(CsFocusScore, ScoresTheCentralRegionAndLeavesTheImagesRegionAlone) {
  // Detail outside the small guide region does not count without the full guide.
  IplImagePtr frame = noise(640, 480, 4);
  // Flattens just the small guide region and leaves noise around it. The exact 0 below also shows
  // that the region's border doesn't pick up the noisy pixels next to it.
  CvRect small = cs_central_region(640, 480, false);
  cvSetImageROI(frame.get(), small);
  cvSet(frame.get(), cvScalarAll(128));
  cvResetImageROI(frame.get());
  EXPECT_EQ(cs_focus_score(frame.get(), false), 0.0f);
  EXPECT_GT(cs_focus_score(frame.get(), true), 10.0f);
  EXPECT_EQ(frame->roi, nullptr);

  // A region the caller had set is there again afterwards.
  cvSetImageROI(frame.get(), cvRect(3, 4, 100, 50));
  float full = cs_focus_score(frame.get(), true);
  ASSERT_NE(frame->roi, nullptr);
  EXPECT_TRUE(sameRect(cvGetImageROI(frame.get()), cvRect(3, 4, 100, 50)));
  // Setting the central region by hand and scoring it directly must give the same value, which
  // shows that the caller's 100x50 region played no part in the earlier score.
  cvSetImageROI(frame.get(), cs_central_region(640, 480, true));
  EXPECT_FLOAT_EQ(full, cs_focus_score_for_image(frame.get()));

  IplImagePtr colour = makeImage(640, 480, 3);
  EXPECT_EQ(raisedCode([&] { cs_focus_score(colour.get(), false); }), CV_StsUnsupportedFormat);
  EXPECT_EQ(raisedCode([&] { cs_focus_score_for_image(nullptr); }), CV_StsUnsupportedFormat);
  EXPECT_EQ(cs_focus_score(filled(3, 2, 0).get(), true), 0.0f);  // no region at that size
}

TEST(CsBrightnessScore, AveragesChannelZeroOfTheCentralRegion) {
  IplImagePtr frame = filled(640, 480, 10);
  CvRect small = cs_central_region(640, 480, false);
  cvSetImageROI(frame.get(), small);
  cvSet(frame.get(), cvScalarAll(200));
  cvResetImageROI(frame.get());
  EXPECT_FLOAT_EQ(cs_brightness_score(frame.get(), false), 200.0f);
  // The full region holds 12780 pixels of 200 and 102780 of 10, so its mean is about 31.01.
  double smallArea = 142.0 * 90.0, fullArea = 428.0 * 270.0;
  EXPECT_FLOAT_EQ(cs_brightness_score(frame.get(), true),
                  static_cast<float>((smallArea * 200 + (fullArea - smallArea) * 10) / fullArea));
  EXPECT_EQ(frame->roi, nullptr);

  // This corner region holds only 10s; a score of 200 shows that the central region is measured
  // whatever the caller has set.
  cvSetImageROI(frame.get(), cvRect(0, 0, 5, 5));
  EXPECT_FLOAT_EQ(cs_brightness_score(frame.get(), false), 200.0f);
  EXPECT_TRUE(sameRect(cvGetImageROI(frame.get()), cvRect(0, 0, 5, 5)));

  IplImagePtr bgr = makeImage(640, 480, 3);
  // Channels with different values: the result has to be 40, untouched by 90 and 250.
  cvSet(bgr.get(), cvScalar(40, 90, 250));
  EXPECT_FLOAT_EQ(cs_brightness_score(bgr.get(), true), 40.0f);
  IplImagePtr wide = makeImage(640, 480, 1, IPL_DEPTH_16U);
  EXPECT_EQ(raisedCode([&] { cs_brightness_score(wide.get(), true); }), CV_StsUnsupportedFormat);
}

TEST(CsMorphGradientCross, ASinglePointLightsUpItsCross) {
  IplImagePtr src = filled(7, 7, 20);
  at(src.get(), 3, 3) = 220;
  // Starts at 99, a value the result never takes, so a pixel the function failed to write would
  // stand out.
  IplImagePtr dst = filled(7, 7, 99);
  cs_morph_gradient_cross(src.get(), dst.get());
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      // The gradient is the largest minus the smallest value under the cross. At the point and its
      // four direct neighbours that is 220 - 20 = 200; a diagonal neighbour's cross misses the
      // point and gives 0.
      bool onCross = (x == 3 && std::abs(y - 3) <= 1) || (y == 3 && std::abs(x - 3) <= 1);
      EXPECT_EQ(at(dst.get(), x, y), onCross ? 200 : 0) << x << "," << y;
    }
  }
}

TEST(CsMorphGradientCross, EqualsDilationMinusErosionWithACross) {
  IplConvKernel* cross = cvCreateStructuringElementEx(3, 3, 1, 1, CV_SHAPE_CROSS, nullptr);
  // Includes images one pixel wide or high and a 2x2 one, where the cross reaches over the border
  // at every pixel.
  for (CvSize size : {cvSize(428, 27), cvSize(19, 27), cvSize(1, 9), cvSize(9, 1), cvSize(2, 2)}) {
    IplImagePtr src = noise(size.width, size.height, static_cast<unsigned>(size.width * 31 + size.height));
    IplImagePtr expected = makeImage(size.width, size.height);
    IplImagePtr temp = makeImage(size.width, size.height);
    cvMorphologyEx(src.get(), expected.get(), temp.get(), cross, CV_MOP_GRADIENT, 1);
    IplImagePtr dst = makeImage(size.width, size.height);
    cs_morph_gradient_cross(src.get(), dst.get());
    EXPECT_EQ(cvNorm(dst.get(), expected.get(), CV_L1), 0.0) << size.width << "x" << size.height;
  }
  // The element is a plain C pointer that nothing else releases. The loop uses EXPECT and not
  // ASSERT, so a mismatch still gets here.
  cvReleaseStructuringElement(&cross);
}

TEST(CsMorphGradientCross, WorksOnTheRegionAndTreatsItsEdgeAsTheBorder) {
  // The number strip of a card image, as the recogniser cuts it.
  IplImagePtr card = noise(428, 270, 5);
  cvSetImageROI(card.get(), cvRect(0, 150, 428, 27));
  // The copy has no rows above or below it, unlike the strip inside the card. Equal results mean
  // the neighbouring card rows were not used.
  IplImagePtr alone = regionCopy(card.get());
  IplImagePtr expected = makeImage(428, 27);
  cs_morph_gradient_cross(alone.get(), expected.get());

  IplImagePtr canvas = filled(440, 40, 77);
  cvSetImageROI(canvas.get(), cvRect(6, 7, 428, 27));
  cs_morph_gradient_cross(card.get(), canvas.get());
  // Needs the canvas region still set: cvNorm compares images of equal size, here 428x27.
  EXPECT_EQ(cvNorm(canvas.get(), expected.get(), CV_L1), 0.0);
  cvResetImageROI(canvas.get());
  // The region spans columns 6-433 and rows 7-33. These three pixels touch it on the left, above
  // and on the right, and must keep the fill value.
  EXPECT_EQ(at(canvas.get(), 5, 7), 77);
  EXPECT_EQ(at(canvas.get(), 6, 6), 77);
  EXPECT_EQ(at(canvas.get(), 434, 33), 77);
}

TEST(CsMorphGradientCross, RefusesImagesThatDoNotFitOrShareThePixels) {
  IplImagePtr src = noise(20, 10, 1), otherSize = makeImage(20, 11), colour = makeImage(20, 10, 3);
  EXPECT_EQ(raisedCode([&] { cs_morph_gradient_cross(src.get(), otherSize.get()); }), CV_StsUnmatchedSizes);
  EXPECT_EQ(raisedCode([&] { cs_morph_gradient_cross(src.get(), colour.get()); }), CV_StsUnsupportedFormat);
  EXPECT_EQ(raisedCode([&] { cs_morph_gradient_cross(nullptr, src.get()); }), CV_StsUnsupportedFormat);
  // Each result needs the original neighbours, which writing into the source would already have
  // replaced.
  EXPECT_EQ(raisedCode([&] { cs_morph_gradient_cross(src.get(), src.get()); }), CV_StsInplaceNotSupported);

  // Two headers over overlapping parts of one image.
  IplImagePtr card = noise(40, 40, 2);
  IplImagePtr overlapping = imv_adopt_header(cvCreateImageHeader(cvSize(20, 20), IPL_DEPTH_8U, 1));
  // This header owns no pixels; it points at (10, 10) inside the card and uses the card's row
  // step. Its 20x20 area shares columns and rows 10-19 with the region set next, so overlap has to
  // be found from the pixels and not from the image pointers.
  cvSetData(overlapping.get(), card->imageData + 10 * card->widthStep + 10, card->widthStep);
  cvSetImageROI(card.get(), cvRect(0, 0, 20, 20));
  EXPECT_EQ(raisedCode([&] { cs_morph_gradient_cross(card.get(), overlapping.get()); }), CV_StsInplaceNotSupported);

  // Side by side in one image is fine.
  IplImagePtr beside = imv_adopt_header(cvCreateImageHeader(cvSize(20, 20), IPL_DEPTH_8U, 1));
  // Starts at row 20, right after the last row of the card's region, so the two areas touch
  // without sharing a pixel.
  cvSetData(beside.get(), card->imageData + 20 * card->widthStep, card->widthStep);
  cs_morph_gradient_cross(card.get(), beside.get());
}

}  // namespace
