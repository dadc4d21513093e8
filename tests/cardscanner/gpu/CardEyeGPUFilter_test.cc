/*
 * Runs images through the GPU filters and compares the pixels that come back. Small helpers build
 * planes and bitmaps with known values; a filter made for a fixed size uploads one, renders it
 * into its framebuffer and reads it back into a plane or a new bitmap. The transform filter needs
 * its matrix set before a render can be predicted, while the blur filter works as created. Besides
 * the pixels, the tests check that a refused or failed operation reports it and leaves the
 * destination as it was. The matrix helpers at the end are plain arithmetic and need no graphics
 * context.
 */
#include "cardscanner/gpu/CardEyeGPUFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cardscanner/core/ipl_image_ptr.h"
#include "cardscanner/gpu/CardEyeGPUGaussianBlurFilter.h"
#include "cardscanner/gpu/CardEyeGPURenderer.h"
#include "cardscanner/gpu/CardEyeGPUTransformFilter.h"
#include "cardscanner/support/gpu_warp_reference.h"
#include "platform/gl/gl_context.h"

namespace {

// The matrix that takes the w × h quad onto the unit square: output = input, scaled.
std::vector<float> fillingMatrix(double w, double h) {
  // Stored column by column, so the shifts are in entries 12 and 13. For w = 64 the scale is 2/64:
  // x = 0 goes to -1 and x = 64 to 2 - 1 = 1, the two edges of the visible range.
  std::vector<float> m(16, 0.0f);
  m[0] = static_cast<float>(2 / w);  // column 0, row 0
  m[5] = static_cast<float>(2 / h);  // column 1, row 1
  m[10] = 1;
  m[12] = -1;  // column 3, row 0
  m[13] = -1;  // column 3, row 1
  m[15] = 1;
  return m;
}

IplImagePtr plane(int width, int height, uint8_t value) {
  // The returned pointer owns the image, so a plane made inside a call lives until that full
  // expression ends.
  IplImagePtr made = imv_adopt_image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1));
  cvSet(made.get(), cvScalarAll(value));
  return made;
}

// Rows of distinct values: row y holds 10 + y (so row order shows).
IplImagePtr rowRamp(int width, int height) {
  IplImagePtr made = plane(width, height, 0);
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so they are addressed by widthStep and only the visible width is filled.
    // The remainder keeps the value between 10 and 209, within a byte however tall the image.
    std::memset(made->imageData + y * made->widthStep, 10 + y % 200, static_cast<size_t>(width));
  }
  return made;
}

// Makes a grey bitmap with no padding between rows. The value comes from a plain function pointer,
// so a lambda passed here cannot capture anything.
CardEyeBitmapImage greyBitmap(int width, int height, uint8_t (*value)(int x, int y)) {
  CardEyeBitmapImage image;
  image.width = width;
  image.height = height;
  image.bitsPerPixel = 8;
  image.bytesPerRow = static_cast<size_t>(width);
  image.colorSpace = CardEyeColorSpace::Gray;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels[static_cast<size_t>(y) * width + x] = value(x, y);
  }
  return image;
}

// The first component of the result's pixel.
int red(const CardEyeBitmapImage& image, int x, int y) {
  // Expects four bytes per pixel, as in the bitmaps the filters return; it does not suit the
  // one-byte bitmaps made by greyBitmap().
  return image.pixels[image.bytesPerRow * static_cast<size_t>(y) + static_cast<size_t>(x) * 4];
}

class GPUFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Error error;
    // The context is made only to see whether the machine can. Skipping in SetUp() keeps the test
    // body from running, so machines without graphics report a skip and not a failure.
    if (plat::GLContext::create(&error) == nullptr) {
      GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << error.description();
    }
  }
};

TEST_F(GPUFilterTest, TransformFilterProjectionIsTheIdentity) {
  auto filter = CardEyeGPUTransformFilter::initWithSize(CardEyeSize{64, 48});
  ASSERT_NE(filter, nullptr);
  float identity[16];
  CardEyeGPUFilter::loadIdentityMatrix(identity, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(filter->orthographicMatrix()[i], identity[i]) << i;
  EXPECT_NE(filter->transformMatrixUniform(), kCardEyeNoUniform);
  EXPECT_NE(filter->orthographicMatrixUniform(), kCardEyeNoUniform);
  // An unknown name yields the marker value, which the two checks above rely on to show that the
  // real uniforms were found.
  EXPECT_EQ(filter->gpuRenderer()->uniformIndex("noSuchUniform"), kCardEyeNoUniform);
}

TEST_F(GPUFilterTest, SmallerViewportFillsOnlyTheLowerLeftPart) {
  auto filter = CardEyeGPUTransformFilter::initWithSize(CardEyeSize{64, 48});
  ASSERT_NE(filter, nullptr);
  // Positions map onto the unit square relative to the filter's size, so a
  // 16×12 viewport shows the whole input, scaled down.
  std::vector<float> matrix = fillingMatrix(64, 48);
  ASSERT_TRUE(filter->setPerspectiveMat(matrix.data()));
  IplImagePtr source = plane(64, 48, 200);
  IplImagePtr small = plane(16, 12, 0);
  ASSERT_TRUE(filter->processIplImage(source.get(), small.get()));
  EXPECT_EQ(hbtest::compareImages(small.get(), plane(16, 12, 200).get()).largest, 0);

  // Captures the whole framebuffer, not just the part copied out. Columns 0 to 15 and rows 0 to 11
  // are filled, so (15, 11) is the last filled pixel, and its neighbours at 16 and at 12 must
  // still be clear.
  auto whole = filter->gpuRenderer()->captureUIImageOfSize(CardEyeSize{64, 48});
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(red(*whole, 15, 11), 200);
  EXPECT_EQ(red(*whole, 16, 11), 0);
  EXPECT_EQ(red(*whole, 15, 12), 0);
  EXPECT_EQ(red(*whole, 63, 47), 0);
}

TEST_F(GPUFilterTest, OutputKeepsTheInputsRowOrderAndRowStride) {
  auto filter = CardEyeGPUTransformFilter::initWithSize(CardEyeSize{60, 40});
  ASSERT_NE(filter, nullptr);
  std::vector<float> matrix = fillingMatrix(60, 40);
  ASSERT_TRUE(filter->setPerspectiveMat(matrix.data()));
  IplImagePtr source = rowRamp(60, 40);

  // A destination whose rows are 72 bytes apart; the padding must survive.
  std::vector<uint8_t> buffer(72 * 40, 0xAB);
  // A header without pixels of its own: the data stays with the vector, which is declared first
  // and so outlives it.
  IplImagePtr destination = imv_adopt_header(cvCreateImageHeader(cvSize(60, 40), IPL_DEPTH_8U, 1));
  cvSetData(destination.get(), buffer.data(), 72);
  ASSERT_TRUE(filter->processIplImage(source.get(), destination.get()));
  // Each source row has its own value, so a flipped or shifted result would differ here.
  EXPECT_EQ(hbtest::compareImages(destination.get(), source.get()).largest, 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 60; x < 72; ++x) ASSERT_EQ(buffer[static_cast<size_t>(y) * 72 + x], 0xAB) << x << "," << y;
  }
}

TEST_F(GPUFilterTest, EachRenderShowsOnlyItsOwnInputWhateverCameBefore) {
  // The renderer keeps its texture from one render to the next: no earlier
  // frame may show through.
  auto filter = CardEyeGPUTransformFilter::initWithSize(CardEyeSize{64, 48});
  ASSERT_NE(filter, nullptr);
  std::vector<float> matrix = fillingMatrix(64, 48);
  ASSERT_TRUE(filter->setPerspectiveMat(matrix.data()));
  IplImagePtr whole = plane(64, 48, 0);
  ASSERT_TRUE(filter->processIplImage(plane(64, 48, 90).get(), whole.get()));
  EXPECT_EQ(hbtest::compareImages(whole.get(), plane(64, 48, 90).get()).largest, 0);

  // A second input of the same size, then a smaller output: the rest of the
  // framebuffer is clear again.
  IplImagePtr small = plane(16, 12, 0);
  ASSERT_TRUE(filter->processIplImage(rowRamp(64, 48).get(), small.get()));
  auto framebuffer = filter->gpuRenderer()->captureUIImageOfSize(CardEyeSize{64, 48});
  ASSERT_NE(framebuffer, nullptr);
  // The ramp runs from 10 to 10 + 47 = 57 and cannot produce 90, so a 90 here could only be left
  // from the first render.
  EXPECT_NE(red(*framebuffer, 15, 11), 90);
  EXPECT_EQ(red(*framebuffer, 16, 11), 0);
  EXPECT_EQ(red(*framebuffer, 63, 47), 0);

  // A colour bitmap between two planes of one size changes the texture's
  // format and back.
  auto colour = filter->processUIImage(greyBitmap(64, 48, [](int, int) -> uint8_t { return 33; }), CardEyeSize{64, 48});
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(red(*colour, 10, 10), 33);
  ASSERT_TRUE(filter->processIplImage(plane(64, 48, 150).get(), whole.get()));
  EXPECT_EQ(hbtest::compareImages(whole.get(), plane(64, 48, 150).get()).largest, 0);
}

TEST_F(GPUFilterTest, SizesTheFramebufferCannotHoldAreRefused) {
  auto filter = CardEyeGPUTransformFilter::initWithSize(CardEyeSize{64, 48});
  ASSERT_NE(filter, nullptr);
  IplImagePtr source = plane(64, 48, 200);
  IplImagePtr tooWide = plane(65, 48, 9);
  EXPECT_FALSE(filter->processIplImage(source.get(), tooWide.get()));
  // The refused plane still holds its 9s: the size is checked before anything is written.
  EXPECT_EQ(hbtest::compareImages(tooWide.get(), plane(65, 48, 9).get()).largest, 0);
  EXPECT_EQ(filter->gpuRenderer()->captureUIImageOfSize(CardEyeSize{64, 49}), nullptr);
  // An empty size is refused as well as one too large.
  EXPECT_FALSE(filter->gpuRenderer()->renderToSize(CardEyeSize{0, 10}));

  // Only 8-bit one-channel planes are uploaded.
  IplImagePtr colour = imv_adopt_image(cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 3));
  IplImagePtr destination = plane(64, 48, 9);
  EXPECT_FALSE(filter->processIplImage(colour.get(), destination.get()));
  EXPECT_EQ(hbtest::compareImages(destination.get(), plane(64, 48, 9).get()).largest, 0);
}

TEST_F(GPUFilterTest, FailedReadBackLeavesTheDestinationAlone) {
  auto filter = CardEyeGPUTransformFilter::initWithSize(CardEyeSize{64, 48});
  ASSERT_NE(filter, nullptr);
  std::vector<float> matrix = fillingMatrix(64, 48);
  ASSERT_TRUE(filter->setPerspectiveMat(matrix.data()));
  IplImagePtr source = plane(64, 48, 200);
  // Renders successfully first, so the failures below come from reading back and not from a
  // missing picture.
  ASSERT_TRUE(filter->gpuRenderer()->renderIplImage(source.get(), CardEyeSize{64, 48}));
  // With the filter's framebuffer unbound there is nothing to read from.
  ASSERT_TRUE(filter->gpuRenderer()->withContextDo([] { glBindFramebuffer(GL_FRAMEBUFFER, 0); }));
  IplImagePtr destination = plane(64, 48, 9);
  EXPECT_FALSE(filter->gpuRenderer()->captureIplImage(destination.get()));
  EXPECT_EQ(hbtest::compareImages(destination.get(), plane(64, 48, 9).get()).largest, 0);
  EXPECT_EQ(filter->gpuRenderer()->captureUIImageOfSize(CardEyeSize{64, 48}), nullptr);
  // A whole render fails too: processing does not bind the framebuffer again, so code that unbinds
  // it within the context has to restore it.
  EXPECT_FALSE(filter->processIplImage(source.get(), destination.get()));
}

TEST_F(GPUFilterTest, LostContextFailsEveryOperation) {
  auto filter = CardEyeGPUTransformFilter::initWithSize(CardEyeSize{64, 48});
  ASSERT_NE(filter, nullptr);
  // Set after the filter is built, since building it needs a working context.
  filter->gpuRenderer()->context()->setMakeCurrentFailsForTesting(true);
  std::vector<float> matrix = fillingMatrix(64, 48);
  EXPECT_FALSE(filter->setPerspectiveMat(matrix.data()));
  bool ran = false;
  // The work is not run when the context cannot be made current, so its GL calls cannot land in
  // some other context.
  EXPECT_FALSE(filter->gpuRenderer()->withContextDo([&] { ran = true; }));
  EXPECT_FALSE(ran);
  IplImagePtr source = plane(64, 48, 200);
  IplImagePtr destination = plane(64, 48, 9);
  EXPECT_FALSE(filter->processIplImage(source.get(), destination.get()));
  EXPECT_EQ(hbtest::compareImages(destination.get(), plane(64, 48, 9).get()).largest, 0);
  // The name exists, but without a context it cannot be looked up, and the answer is the same as
  // for an unknown one.
  EXPECT_EQ(filter->gpuRenderer()->uniformIndex("transformMatrix"), kCardEyeNoUniform);
  filter->finish();  // nothing to wait for, and no crash
}

TEST_F(GPUFilterTest, RenderersThatCannotBeBuiltAreNull) {
  // Shaders that do not compile, an empty size and a width of a million all end in null, so
  // callers have to test the result before using it.
  EXPECT_EQ(CardEyeGPUFilter::initWithSize(CardEyeSize{8, 8}, "not a shader", "void main() {}"), nullptr);
  EXPECT_EQ(CardEyeGPUTransformFilter::initWithSize(CardEyeSize{0, 0}), nullptr);
  EXPECT_EQ(CardEyeGPUTransformFilter::initWithSize(CardEyeSize{1e6, 8}), nullptr);
}

// Column stripes, one pixel wide.
uint8_t columnStripes(int x, int) { return x % 2 == 0 ? 0 : 255; }
// Row stripes, one pixel wide.
uint8_t rowStripes(int, int y) { return y % 2 == 0 ? 0 : 255; }

TEST_F(GPUFilterTest, BlurSmoothsStripesInBothDirections) {
  auto blur = CardEyeGPUGaussianBlurFilter::initWithSize(CardEyeSize{64, 48});
  ASSERT_NE(blur, nullptr);
  // One pattern varies along x and the other along y, so a blur that ran in one direction only
  // would leave one of them striped.
  for (auto pattern : {columnStripes, rowStripes}) {
    CardEyeBitmapImage stripes = greyBitmap(64, 48, pattern);
    auto blurred = blur->processUIImage(stripes, CardEyeSize{64, 48});
    ASSERT_NE(blurred, nullptr);
    ASSERT_EQ(blurred->width, 64);
    ASSERT_EQ(blurred->height, 48);
    int largestStep = 0;
    int darkest = 255;
    int brightest = 0;
    // Away from the clamped border, neighbours differ by little and stay near mid-grey.
    for (int y = 6; y < 42; ++y) {
      for (int x = 6; x < 58; ++x) {
        int value = red(*blurred, x, y);
        darkest = std::min(darkest, value);
        brightest = std::max(brightest, value);
        largestStep = std::max(
            {largestStep, std::abs(value - red(*blurred, x + 1, y)), std::abs(value - red(*blurred, x, y + 1))});
      }
    }
    // Unblurred stripes step by 255; one vertical pass leaves rows 11 apart.
    EXPECT_LE(largestStep, 16);
    // Stripes of 0 and 255 average 127.5, and the bounds leave about 17 on either side.
    EXPECT_GE(darkest, 110);
    EXPECT_LE(brightest, 145);
  }
}

// One bright line, column 20.
uint8_t columnLine(int x, int) { return x == 20 ? 255 : 0; }
// One bright line, row 20.
uint8_t rowLine(int, int y) { return y == 20 ? 255 : 0; }

TEST_F(GPUFilterTest, BlurSpreadsALineOverItsNeighboursOnly) {
  auto blur = CardEyeGPUGaussianBlurFilter::initWithSize(CardEyeSize{48, 40});
  ASSERT_NE(blur, nullptr);
  for (bool vertical : {true, false}) {
    auto blurred = blur->processUIImage(greyBitmap(48, 40, vertical ? columnLine : rowLine), CardEyeSize{48, 40});
    ASSERT_NE(blurred, nullptr);
    // Samples across the line at distance d from it.
    auto across = [&](int d) { return vertical ? red(*blurred, 20 + d, 15) : red(*blurred, 15, 20 + d); };
    // The line's 255 is spread over its neighbours, so less than a quarter stays in the middle.
    // Checking both sides shows that the spread is not shifted one way, and at distance 12 next to
    // nothing may arrive.
    EXPECT_LT(across(0), 60) << vertical;
    EXPECT_GT(across(-1), 20) << vertical;
    EXPECT_GT(across(1), 20) << vertical;
    EXPECT_GT(across(3), 5) << vertical;
    EXPECT_LE(across(-12), 1) << vertical;
    EXPECT_LE(across(12), 1) << vertical;
  }
}

TEST_F(GPUFilterTest, BlurKeepsFlatImagesAndRowOrder) {
  auto blur = CardEyeGPUGaussianBlurFilter::initWithSize(CardEyeSize{40, 40});
  ASSERT_NE(blur, nullptr);
  auto flat = blur->processUIImage(greyBitmap(40, 40, [](int, int) -> uint8_t { return 180; }), CardEyeSize{40, 40});
  ASSERT_NE(flat, nullptr);
  for (int y = 0; y < 40; ++y) {
    // Includes the border pixels: the weights must add up to one and samples beyond the edge must
    // repeat it, or the rim would turn darker. One step of rounding is allowed.
    for (int x = 0; x < 40; ++x) ASSERT_NEAR(red(*flat, x, y), 180, 1) << x << "," << y;
  }
  auto halves = blur->processUIImage(greyBitmap(40, 40, [](int, int y) -> uint8_t { return y < 20 ? 250 : 10; }),
                                     CardEyeSize{40, 40});
  ASSERT_NE(halves, nullptr);
  // Rows 2 and 37 lie well away from the edge at row 20, so they keep nearly their own values.
  // Swapped values would mean the two passes had turned the image over.
  EXPECT_GT(red(*halves, 20, 2), 240);
  EXPECT_LT(red(*halves, 20, 37), 20);
}

TEST(CardEyeGPUFilterMatrices, OrthoIdentityAndText) {
  float ortho[16];
  CardEyeGPUFilter::loadOrthoMatrix(ortho, 0, 200, 0, 100, -1, 1);
  // Here the shift is the fourth entry of each row, unlike in fillingMatrix(). For 0 to 200 the
  // scale is 2/200 = 0.01 and the shift -(200 + 0)/200 = -1.
  const float expected[16] = {0.01f, 0, 0, -1, 0, 0.02f, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(ortho[i], expected[i]) << i;
  // The third diagonal entry is +2/(far - near).
  CardEyeGPUFilter::loadOrthoMatrix(ortho, -1, 1, -1, 1, 0, 4);
  // From near 0 to far 4 the scale is 2/4 = 0.5 and the shift -(4 + 0)/4 = -1.
  EXPECT_FLOAT_EQ(ortho[10], 0.5f);
  EXPECT_FLOAT_EQ(ortho[11], -1.0f);

  const float m[4] = {1, 2, 3, 4};
  EXPECT_EQ(CardEyeGPUFilter::matrixAsString(m, 2, true), "1.00 2.00 \n3.00 4.00 \n");
  // The flag chooses how the array is read: true takes 1, 2 as the first row, false takes them as
  // the first column. A space follows each number, the last in a row included.
  EXPECT_EQ(CardEyeGPUFilter::matrixAsString(m, 2, false), "1.00 3.00 \n2.00 4.00 \n");
  float identity[9];
  CardEyeGPUFilter::loadIdentityMatrix(identity, 3);
  EXPECT_EQ(CardEyeGPUFilter::matrixAsString(identity, 3, true), "1.00 0.00 0.00 \n0.00 1.00 0.00 \n0.00 0.00 1.00 \n");
}

}  // namespace
