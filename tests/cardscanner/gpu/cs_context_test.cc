/*
 * Draws synthetic card frames, warps them through the context's GPU filter and compares the
 * resulting 428×270 card images with a separately computed reference or with known pixel values.
 * One quad feeds both sides: its corners go to the code under test, while expectedMatrix solves
 * the same mapping on its own for the reference. A null card pointer asks the warp to make the
 * image, which the test then adopts; a non-null one makes it write into the caller's image.
 * Failures must leave either kind of pointer as it was. The fixture skips its tests on a machine
 * that cannot create a GL context.
 */
#include "cardscanner/gpu/cs_context.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "cardscanner/core/cs_edges.h"
#include "cardscanner/gpu/CardEyeGPUTransformFilter.h"
#include "cardscanner/support/gpu_warp_reference.h"
#include "cardscanner/support/synthetic_card_frame.h"
#include "platform/gl/gl_context.h"

namespace {

using hbtest::FramePoint;
using hbtest::FrameQuad;

// The initialiser is positional, and bottom-left comes second, before top-right, unlike the order
// used in expectedMatrix. Reordering the fields of CsCorners would still compile here but hand
// over swapped corners.
CsCorners cornersOf(const FrameQuad& quad) {
  auto p = [](FramePoint point) { return cs_point_make(static_cast<float>(point.x), static_cast<float>(point.y)); };
  return CsCorners{p(quad.topLeft), p(quad.bottomLeft), p(quad.topRight), p(quad.bottomRight)};
}

// The matrix the warp must use, solved here in double precision apart from
// the core's own solver: the frame corners showing the card's top-left,
// top-right, bottom-left and bottom-right go to the unit square's (-1,-1),
// (1,-1), (-1,1), (1,1). Column-major 4×4 with z passed through.
std::vector<float> expectedMatrix(const FrameQuad& quad, int orientation) {
  const std::array<FramePoint, 4> unit = {FramePoint{-1, -1}, FramePoint{1, -1}, FramePoint{-1, 1}, FramePoint{1, 1}};
  const Eigen::Matrix3d h = hbtest::Homography::between(hbtest::cardCornersInFrame(quad, orientation), unit).m;
  // The 3×3 homography yields x, y and w. The extra row and column carry z through, which moves
  // the perspective terms h(2, 0) and h(2, 1) to the fourth row, where they feed the w that x and
  // y are divided by.
  const double rows[4][4] = {{h(0, 0), h(0, 1), 0, h(0, 2)},
                             {h(1, 0), h(1, 1), 0, h(1, 2)},
                             {0, 0, 1, 0},
                             {h(2, 0), h(2, 1), 0, h(2, 2)}};
  std::vector<float> matrix(16);
  for (int r = 0; r < 4; ++r) {
    // Row r, column k lands at k * 4 + r. The x translation h(0, 2) sits at row 0, column 3 and so
    // becomes element 12; the perspective term h(2, 0) sits at row 3, column 0 and becomes element
    // 3.
    for (int k = 0; k < 4; ++k) matrix[k * 4 + r] = static_cast<float>(rows[r][k]);
  }
  return matrix;
}

FrameQuad sampleQuad(int orientation) {
  return hbtest::tiltedQuad(hbtest::guideQuad(orientation), 2, {{{3, 2}, {-2, 4}, {1, -3}, {-4, -2}}});
}

// A copy of the image in a buffer whose rows are `step` bytes apart, the
// padding filled with `padding`; the header does not own the buffer.
struct PaddedImage {
  // Declared before the header because the header points into it: members are built in this order
  // and destroyed in reverse, so the pixels outlive the header.
  std::vector<uint8_t> buffer;
  IplImagePtr header;
  // Takes single-channel 8-bit images only. The step must be at least the image width, or the copy
  // of the last row would run past the end of the buffer.
  PaddedImage(const IplImage* image, int step, uint8_t padding)
      : buffer(static_cast<size_t>(step) * image->height, padding),
        header(imv_adopt_header(cvCreateImageHeader(cvGetSize(image), IPL_DEPTH_8U, 1))) {
    // Only the pointer is stored, so the buffer must not be resized afterwards.
    cvSetData(header.get(), buffer.data(), step);
    // Copied row by row because the source has its own widthStep, which need not equal the new
    // step.
    for (int y = 0; y < image->height; ++y) {
      std::memcpy(buffer.data() + static_cast<size_t>(y) * step, image->imageData + y * image->widthStep, image->width);
    }
  }
};

class CsContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Error error;
    // This context is only a probe. The warps use the one that belongs to the filter's renderer.
    if (plat::GLContext::create(&error) == nullptr) {
      GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << error.description();
    }
    context_.reset(cs_context_create());
    ASSERT_NE(context_->filter, nullptr);
  }

  // Each test gets a new fixture object and so a new context; a filter replaced in one test cannot
  // affect the next.
  CsContextPtr context_;
};

// Makes eight warps on one context, two planes for each of four orientations, all checked against
// the reference.
TEST_F(CsContextTest, WarpMatchesTheReferenceForEveryOrientationAndPlane) {
  for (int orientation = 1; orientation <= 4; ++orientation) {
    FrameQuad quad = sampleQuad(orientation);
    hbtest::Homography toFrame = hbtest::cardToFrame(quad, orientation);
    IplImagePtr luma = hbtest::drawCardFrame(640, 480, toFrame);
    // The chroma plane is half the luma's size, so the quad is halved to put the card at the same
    // relative place. A luma corner at x = 200 is drawn at x = 100 here, yet the warp is still
    // given 200.
    IplImagePtr chroma = hbtest::drawCardFrame(320, 240, hbtest::cardToFrame(quad.scaled(0.5), orientation));
    std::vector<float> matrix = expectedMatrix(quad, orientation);
    CsCorners corners = cornersOf(quad);

    for (const IplImage* plane : {luma.get(), chroma.get()}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", plane " + std::to_string(plane->width));
      IplImage* card = nullptr;
      ASSERT_TRUE(cs_transform_card(context_.get(), plane, &corners, orientation, &card));
      // Adopted before the size checks, since a failing ASSERT returns at once and would otherwise
      // leak the image.
      IplImagePtr owned = imv_adopt_image(card);
      ASSERT_EQ(card->width, 428);
      ASSERT_EQ(card->height, 270);
      // Chroma planes keep the 640×480 filter and take the luma plane's corners.
      IplImagePtr expected = hbtest::referenceWarp(plane, matrix.data(), 640, 480, cvSize(428, 270));
      hbtest::ImageDifference difference = hbtest::compareImages(card, expected.get());
      // One grey level of difference leaves room for the GPU and the reference to round
      // differently.
      EXPECT_LE(difference.largest, 1) << difference.describe();
    }
  }
}

// Compares with the card's face itself and not with a warped reference, so a result that is turned
// or mirrored shows up directly.
TEST_F(CsContextTest, WarpedCardIsUprightInEveryOrientation) {
  for (int orientation = 1; orientation <= 4; ++orientation) {
    FrameQuad quad = sampleQuad(orientation);
    IplImagePtr luma = hbtest::drawCardFrame(640, 480, hbtest::cardToFrame(quad, orientation), 95, false);
    CsCorners corners = cornersOf(quad);
    IplImage* card = nullptr;
    ASSERT_TRUE(cs_transform_card(context_.get(), luma.get(), &corners, orientation, &card));
    IplImagePtr owned = imv_adopt_image(card);
    double total = 0;
    for (int v = 0; v < 270; ++v) {
      // The face is sampled at pixel centres: pixel (0, 0) is compared with the face at (0.5,
      // 0.5).
      for (int u = 0; u < 428; ++u) total += std::abs(hbtest::pixelAt(card, u, v) - hbtest::cardFace(u + 0.5, v + 0.5));
    }
    // The mean is limited, not the largest difference, because resampling may shift single pixels
    // at sharp edges a lot. With 115560 pixels, the sum has to stay below 693360.
    EXPECT_LT(total / (428 * 270), 6.0) << "orientation " << orientation;
  }
}

TEST_F(CsContextTest, GuideCornersInPortraitPutTheFramesBottomLeftAtTheCardsTopLeft) {
  // A frame dark everywhere but near the guide's bottom-left corner.
  FrameQuad guide = hbtest::guideQuad(1);
  IplImagePtr frame = hbtest::flatPlane(640, 480, 20);
  // The bright 40×40 patch starts at the corner's x and ends at its y, so it reaches right and up
  // from the corner, into the guide.
  cvSetImageROI(frame.get(),
                cvRect(static_cast<int>(guide.bottomLeft.x), static_cast<int>(guide.bottomLeft.y) - 40, 40, 40));
  cvSet(frame.get(), cvScalarAll(230));
  // Without this reset the image would still present itself as a 40×40 region to calls that honour
  // the ROI.
  cvResetImageROI(frame.get());
  CsCorners corners = cornersOf(guide);
  IplImage* card = nullptr;
  ASSERT_TRUE(cs_transform_card(context_.get(), frame.get(), &corners, 1, &card));
  IplImagePtr owned = imv_adopt_image(card);
  // Samples lie ten pixels in from each card corner (417 = 427 - 10, 259 = 269 - 10), away from
  // blending at the borders. The limits 200 and 40 leave slack around the drawn levels 230 and 20.
  EXPECT_GT(hbtest::pixelAt(card, 10, 10), 200);
  EXPECT_LT(hbtest::pixelAt(card, 417, 10), 40);
  EXPECT_LT(hbtest::pixelAt(card, 10, 259), 40);
  EXPECT_LT(hbtest::pixelAt(card, 417, 259), 40);
}

// The packed warp comes first and serves as the yardstick; the same warp is then repeated with
// padding on both the source and the destination.
TEST_F(CsContextTest, PaddedRowsAreReadAndWrittenAtTheirOwnStride) {
  FrameQuad quad = sampleQuad(3);
  IplImagePtr luma = hbtest::drawCardFrame(640, 480, hbtest::cardToFrame(quad, 3));
  CsCorners corners = cornersOf(quad);
  IplImage* packedCard = nullptr;
  ASSERT_TRUE(cs_transform_card(context_.get(), luma.get(), &corners, 3, &packedCard));
  IplImagePtr owned = imv_adopt_image(packedCard);

  // A camera plane padded to 704 bytes a row, and a card image padded to 448.
  PaddedImage source(luma.get(), 704, 0xEE);
  IplImagePtr blank = hbtest::flatPlane(428, 270, 0);
  PaddedImage card(blank.get(), 448, 0xAB);
  IplImage* destination = card.header.get();
  ASSERT_TRUE(cs_transform_card(context_.get(), source.header.get(), &corners, 3, &destination));
  // The caller's image must be used, not replaced. It stays owned by the PaddedImage, so it is not
  // adopted here.
  ASSERT_EQ(destination, card.header.get());

  // Exact equality is required because both warps start from the same pixels; a source read at the
  // wrong stride would shift rows or let 0xEE in.
  EXPECT_EQ(hbtest::compareImages(destination, packedCard).largest, 0);
  int paddingChanged = 0;
  for (int y = 0; y < 270; ++y) {
    // Looks at the 20 bytes after each row's 428 pixels, where a write of whole 448-byte rows
    // would show.
    for (int x = 428; x < 448; ++x) paddingChanged += card.buffer[static_cast<size_t>(y) * 448 + x] != 0xAB;
  }
  EXPECT_EQ(paddingChanged, 0);
}

// A new context has a 640×480 filter. A 320×240 plane divides it by two and keeps it; 1280×960 is
// larger, and 500×400 gives 1.28 and 1.2, so both get a filter of their own size.
TEST_F(CsContextTest, FilterIsKeptOnlyForWholeFractionsOfItsSize) {
  struct Case {
    int width, height;
    bool kept;
    int filterWidth, filterHeight;
  } cases[] = {
      {640, 480, true, 640, 480},
      {320, 240, true, 640, 480},
      {1280, 960, false, 1280, 960},
      {500, 400, false, 500, 400},
  };
  CsCorners corners = cornersOf(hbtest::guideQuad(3).scaled(0.5));
  for (const Case& c : cases) {
    // A new context for each case, so that each starts from the 640×480 filter and not from the
    // previous case's replacement.
    CsContextPtr context(cs_context_create());
    ASSERT_NE(context->filter, nullptr);
    // Kept for its address only. Once the filter is replaced this pointer dangles and must not be
    // dereferenced.
    CardEyeGPUTransformFilter* before = context->filter.get();
    IplImagePtr plane = hbtest::flatPlane(c.width, c.height, 150);
    IplImage* card = nullptr;
    ASSERT_TRUE(cs_transform_card(context.get(), plane.get(), &corners, 3, &card)) << c.width;
    IplImagePtr owned = imv_adopt_image(card);
    EXPECT_EQ(context->filter.get() == before, c.kept) << c.width;
    EXPECT_EQ(context->filter->size().width, c.filterWidth) << c.width;
    EXPECT_EQ(context->filter->size().height, c.filterHeight) << c.width;
  }
}

// Covers three separate causes of failure. The card pointer is reused between them, which works
// because each failed call has to leave it null.
TEST_F(CsContextTest, FailedWarpLeavesNoCardImage) {
  FrameQuad quad = sampleQuad(3);
  CsCorners corners = cornersOf(quad);
  IplImagePtr luma = hbtest::drawCardFrame(640, 480, hbtest::cardToFrame(quad, 3));

  // A source whose filter could not hold the 428×270 card.
  IplImagePtr tiny = hbtest::flatPlane(200, 150, 99);
  IplImage* card = nullptr;
  EXPECT_FALSE(cs_transform_card(context_.get(), tiny.get(), &corners, 3, &card));
  EXPECT_EQ(card, nullptr);

  // A context that cannot be made current: the GPU draws nothing.
  IplImagePtr mine = hbtest::flatPlane(428, 270, 77);
  CsContextPtr lost(cs_context_create());
  // The switch is set on the current filter's own context. The 640×480 source below keeps that
  // filter; a size that forced a replacement would not exercise this context.
  lost->filter->gpuRenderer()->context()->setMakeCurrentFailsForTesting(true);
  EXPECT_FALSE(cs_transform_card(lost.get(), luma.get(), &corners, 3, &card));
  EXPECT_EQ(card, nullptr);
  IplImage* given = mine.get();
  EXPECT_FALSE(cs_transform_card(lost.get(), luma.get(), &corners, 3, &given));
  EXPECT_EQ(given, mine.get());
  // The caller's image must keep its level of 77 throughout: a failed warp may not leave partial
  // output in it.
  EXPECT_EQ(hbtest::compareImages(mine.get(), hbtest::flatPlane(428, 270, 77).get()).largest, 0);

  // Corners that fix no transform.
  CsCorners collapsed{{100, 100}, {100, 100}, {100, 100}, {100, 100}};
  // Uses the working context again, so only the corners can cause this failure. Four equal points
  // do not determine a homography.
  EXPECT_FALSE(cs_transform_card(context_.get(), luma.get(), &collapsed, 3, &card));
  EXPECT_EQ(card, nullptr);
}

TEST_F(CsContextTest, PairWarpGivesEachPlaneExactlyWhatItsOwnWarpGives) {
  for (int orientation = 1; orientation <= 4; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    FrameQuad quad = sampleQuad(orientation);
    CsCorners corners = cornersOf(quad);
    hbtest::Homography toChroma = hbtest::cardToFrame(quad.scaled(0.5), orientation);
    // Two different planes, so that a swap shows; the second with padded rows.
    IplImagePtr cb = hbtest::drawCardFrame(320, 240, toChroma, 60);
    IplImagePtr cr = hbtest::drawCardFrame(320, 240, toChroma, 180);
    // Each row carries 32 bytes of padding after its 320 pixels.
    PaddedImage paddedCr(cr.get(), 352, 0xEE);

    IplImage* cbAlone = nullptr;
    IplImage* crAlone = nullptr;
    ASSERT_TRUE(cs_transform_card(context_.get(), cb.get(), &corners, orientation, &cbAlone));
    IplImagePtr ownedCbAlone = imv_adopt_image(cbAlone);
    ASSERT_TRUE(cs_transform_card(context_.get(), cr.get(), &corners, orientation, &crAlone));
    IplImagePtr ownedCrAlone = imv_adopt_image(crAlone);

    IplImage* cbCard = nullptr;
    IplImage* crCard = nullptr;
    ASSERT_TRUE(cs_transform_card_pair(context_.get(), cb.get(), paddedCr.header.get(), &corners, orientation, &cbCard,
                                       &crCard));
    IplImagePtr ownedCb = imv_adopt_image(cbCard);
    IplImagePtr ownedCr = imv_adopt_image(crCard);
    // No tolerance here: sharing one draw must not change a single pixel. The Cr yardstick came
    // from the unpadded plane, so its comparison covers the stride as well.
    EXPECT_EQ(hbtest::compareImages(cbCard, cbAlone).largest, 0);
    EXPECT_EQ(hbtest::compareImages(crCard, crAlone).largest, 0);
  }
}

TEST_F(CsContextTest, FailedPairWarpMakesNeitherCardImage) {
  CsCorners corners = cornersOf(sampleQuad(3).scaled(0.5));
  IplImagePtr cb = hbtest::flatPlane(320, 240, 90);
  IplImagePtr cr = hbtest::flatPlane(320, 240, 160);
  IplImage* first = nullptr;
  IplImage* second = nullptr;

  // Planes of two sizes cannot share a texture.
  IplImagePtr larger = hbtest::flatPlane(640, 480, 160);
  EXPECT_FALSE(cs_transform_card_pair(context_.get(), cb.get(), larger.get(), &corners, 3, &first, &second));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);

  // A lost context: images made here are released, given ones left alone.
  CsContextPtr lost(cs_context_create());
  lost->filter->gpuRenderer()->context()->setMakeCurrentFailsForTesting(true);
  // At 320×240 these planes fit the 640×480 filter by a whole fraction, so the filter whose
  // context was made to fail is the one used.
  EXPECT_FALSE(cs_transform_card_pair(lost.get(), cb.get(), cr.get(), &corners, 3, &first, &second));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  IplImagePtr mine = hbtest::flatPlane(428, 270, 77);
  IplImage* given = mine.get();
  // Mixes a caller's image with a null pointer, so one failure has to follow both rules at once:
  // leave the first alone and make nothing for the second.
  EXPECT_FALSE(cs_transform_card_pair(lost.get(), cb.get(), cr.get(), &corners, 3, &given, &second));
  EXPECT_EQ(given, mine.get());
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(hbtest::compareImages(mine.get(), hbtest::flatPlane(428, 270, 77).get()).largest, 0);
}

TEST_F(CsContextTest, UnknownOrientationRaises) {
  IplImagePtr luma = hbtest::flatPlane(640, 480, 1);
  CsCorners corners = cornersOf(hbtest::guideQuad(3));
  IplImage* card = nullptr;
  // The nearest values outside the valid range of 1 to 4. They raise an exception, unlike the
  // failures above, which return false.
  for (int orientation : {0, 5}) {
    try {
      cs_transform_card(context_.get(), luma.get(), &corners, orientation, &card);
      ADD_FAILURE() << "no exception for orientation " << orientation;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, CV_StsOutOfRange);
      EXPECT_EQ(e.func, "cs_transform_card");
    }
    EXPECT_EQ(card, nullptr);
  }
}

// Both threads share one context. The backgrounding call must not meet a filter that the warping
// thread is just replacing, and must not make a running warp fail.
TEST_F(CsContextTest, BackgroundingWhileAnotherThreadWarpsNeverBreaksAWarp) {
  FrameQuad quad = sampleQuad(3);
  CsCorners corners = cornersOf(quad);
  IplImagePtr luma = hbtest::drawCardFrame(640, 480, hbtest::cardToFrame(quad, 3));
  IplImagePtr other = hbtest::flatPlane(500, 400, 120);
  IplImagePtr expected = hbtest::referenceWarp(luma.get(), expectedMatrix(quad, 3).data(), 640, 480, cvSize(428, 270));

  std::atomic<bool> warping{true};
  std::atomic<int> failures{0};
  std::thread capture([&] {
    // 640×480 and 500×400 are no whole multiples of each other: every warp
    // replaces the filter.
    for (int i = 0; i < 12; ++i) {
      IplImage* card = nullptr;
      // Even rounds are checked against the reference; odd rounds with the 500×400 plane only need
      // to succeed, and serve to force the change of filter.
      const IplImage* source = i % 2 == 0 ? luma.get() : other.get();
      if (!cs_transform_card(context_.get(), source, &corners, 3, &card)) {
        ++failures;
        continue;
      }
      IplImagePtr owned = imv_adopt_image(card);
      if (i % 2 == 0 && hbtest::compareImages(card, expected.get()).largest > 1) ++failures;
    }
    warping = false;
  });
  int finishes = 0;
  // The second condition guarantees at least one call even if the thread finishes before this loop
  // first tests the flag.
  while (warping || finishes == 0) {
    cs_prepare_for_backgrounding(context_.get());
    ++finishes;
  }
  // Joined before the locals captured by reference go out of scope, and before the failure count
  // is read.
  capture.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(finishes, 0);
}

// A plain TEST without the fixture, so it also runs where no GL context is available.
TEST(CsContextLifetime, NullAndFilterlessContextsAreHarmless) {
  cs_context_destroy(nullptr);
  cs_prepare_for_backgrounding(nullptr);
  // Built directly and not through cs_context_create, which leaves it without a filter.
  CsContext* context = new CsContext();
  cs_prepare_for_backgrounding(context);
  cs_context_destroy(context);
}

}  // namespace
