/*
 * Tests the per-pixel image helpers: colour conversion from separate Y, Cb and Cr planes,
 * splitting of an interleaved plane, extraction of the first RGBA channel and histogram
 * equalisation. The tests build small images with known values, run one helper and read single
 * bytes back through at(). Helpers that take the address of an image pointer create the image when
 * that pointer is null, and the test then hands it to an IplImagePtr. Wrong input is expected to
 * raise a cv::Exception, which raisedBy catches so that its fields can be compared.
 */
#include "cardscanner/core/imv_image_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cardscanner/core/ipl_image_ptr.h"

namespace {

// The pixels are not initialised, so a test that reads them has to write them first; the refusal
// tests need only the size and format.
IplImagePtr makeImage(int width, int height, int channels, int depth = IPL_DEPTH_8U) {
  return imv_adopt_image(cvCreateImage(cvSize(width, height), depth, channels));
}

IplImagePtr filled(int width, int height, uint8_t value) {
  IplImagePtr image = makeImage(width, height, 1);
  cvSet(image.get(), cvScalarAll(value));
  return image;
}

// Addresses the whole image from its origin and ignores a region of interest, so tests can look at
// pixels outside the region. Rows are stepped by widthStep because they may be padded.
uint8_t& at(IplImage* image, int x, int y, int channel = 0) {
  return reinterpret_cast<uint8_t*>(image->imageData + y * image->widthStep)[x * image->nChannels + channel];
}

// Runs the call and returns the cv::Exception it raises.
template <typename Call>
cv::Exception raisedBy(Call call) {
  try {
    call();
  } catch (const cv::Exception& e) {
    return e;
  }
  // Reached only when the call returned normally. The default exception carries code 0, which
  // matches no code expected here, so the caller's comparison fails as well.
  ADD_FAILURE() << "no cv::Exception raised";
  return cv::Exception();
}

// One input colour with its range, followed by the RGB bytes it must become.
struct ColourCase {
  const char* name;
  uint8_t y, cb, cr;
  ImvYCbCrRange range;
  uint8_t r, g, b;
};

TEST(ImvYCbCr2RGB, ConvertsWithTheCoefficientsOfTheRange) {
  // Video range stretches Y from 16..235 to 0..255: 126 gives (126 - 16) × 255 / 219 = 128.08,
  // stored as 128. Headroom at 255 would give about 278 and is clamped to 255, footroom at 0 would
  // be negative and becomes 0.
  const ColourCase cases[] = {
      {"full black", 0, 128, 128, ImvYCbCrRangeFull, 0, 0, 0},
      {"full white", 255, 128, 128, ImvYCbCrRangeFull, 255, 255, 255},
      {"full mid grey", 128, 128, 128, ImvYCbCrRangeFull, 128, 128, 128},
      {"full blue clamps", 255, 255, 128, ImvYCbCrRangeFull, 255, 211, 255},
      // G = 100 + ((-11698×127 + 8192) >> 14) = 100 - 91: the shift rounds towards minus infinity.
      {"full red chroma", 100, 128, 255, ImvYCbCrRangeFull, 255, 9, 100},
      {"full negative chroma", 100, 0, 0, ImvYCbCrRangeFull, 0, 235, 0},
      // Video range: 16 is black and 235 white, so a card is not washed out.
      {"video black", 16, 128, 128, ImvYCbCrRangeVideo, 0, 0, 0},
      {"video white", 235, 128, 128, ImvYCbCrRangeVideo, 255, 255, 255},
      {"video footroom clamps", 0, 128, 128, ImvYCbCrRangeVideo, 0, 0, 0},
      {"video headroom clamps", 255, 128, 128, ImvYCbCrRangeVideo, 255, 255, 255},
      {"video mid grey", 126, 128, 128, ImvYCbCrRangeVideo, 128, 128, 128},
      // BT.601 red, green and blue in video range (Y rounded to a whole value).
      {"video red", 81, 90, 240, ImvYCbCrRangeVideo, 254, 0, 0},
      {"video green", 145, 54, 34, ImvYCbCrRangeVideo, 0, 255, 1},
      {"video blue", 41, 240, 110, ImvYCbCrRangeVideo, 0, 0, 255},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    IplImagePtr y = filled(4, 2, c.y), cb = filled(4, 2, c.cb), cr = filled(4, 2, c.cr);
    IplImage* rgb = nullptr;
    imv_YCbCr2RGB_u8(y.get(), cb.get(), cr.get(), &rgb, c.range);
    // Taken over before the ASSERT below, which leaves the test at once on failure and would
    // otherwise leak the image.
    IplImagePtr owned = imv_adopt_image(rgb);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->nChannels, 3);
    EXPECT_EQ(rgb->width, 4);
    EXPECT_EQ(rgb->height, 2);
    // The last pixel of the last row shows that the conversion reaches the end of a row and goes
    // beyond the first one.
    EXPECT_EQ(at(rgb, 3, 1, 0), c.r);
    EXPECT_EQ(at(rgb, 3, 1, 1), c.g);
    EXPECT_EQ(at(rgb, 3, 1, 2), c.b);
  }
}

TEST(ImvYCbCr2RGB, VideoRangeStretchesTheContrastThatFullRangeLeavesFlat) {
  // The same camera plane read both ways: the video-range reading spans the
  // whole output range, the full-range one stays within 16..235.
  IplImagePtr y = makeImage(220, 1, 1), cb = filled(220, 1, 128), cr = filled(220, 1, 128);
  // A ramp with one column for each legal video level, from 16 at x = 0 to 235 at x = 219.
  for (int x = 0; x < 220; ++x) at(y.get(), x, 0) = static_cast<uint8_t>(16 + x);
  IplImage* video = nullptr;
  IplImage* full = nullptr;
  imv_YCbCr2RGB_u8(y.get(), cb.get(), cr.get(), &video, ImvYCbCrRangeVideo);
  imv_YCbCr2RGB_u8(y.get(), cb.get(), cr.get(), &full, ImvYCbCrRangeFull);
  IplImagePtr ownedVideo = imv_adopt_image(video), ownedFull = imv_adopt_image(full);
  EXPECT_EQ(at(video, 0, 0), 0);
  EXPECT_EQ(at(video, 219, 0), 255);
  EXPECT_EQ(at(full, 0, 0), 16);
  EXPECT_EQ(at(full, 219, 0), 235);
  // The stretch skips some output levels, but a brighter input must never come out darker.
  for (int x = 1; x < 220; ++x) EXPECT_GE(at(video, x, 0), at(video, x - 1, 0));
}

TEST(ImvYCbCr2RGB, FillsAFourChannelDestinationWithOpaqueAlphaWithinItsRegion) {
  // Y of 235 with neutral chroma is video white, so colour and alpha must all read 255 inside the
  // region, against the 7 that fills the frame around it.
  IplImagePtr y = filled(6, 4, 235), cb = filled(6, 4, 128), cr = filled(6, 4, 128);
  IplImagePtr rgba = makeImage(8, 6, 4);
  cvSet(rgba.get(), cvScalarAll(7));
  cvSetImageROI(rgba.get(), cvRect(1, 2, 6, 4));
  // A pointer that is not null means that the existing image is filled. Its region, not its full
  // 8×6 size, has to match the 6×4 planes, and the pointer must come back unchanged.
  IplImage* destination = rgba.get();
  imv_YCbCr2RGB_u8(y.get(), cb.get(), cr.get(), &destination, ImvYCbCrRangeVideo);
  EXPECT_EQ(destination, rgba.get());
  cvResetImageROI(rgba.get());
  for (int row = 0; row < 6; ++row) {
    for (int x = 0; x < 8; ++x) {
      bool inside = x >= 1 && x < 7 && row >= 2 && row < 6;
      for (int channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(at(rgba.get(), x, row, channel), inside ? 255 : 7) << x << "," << row << " channel " << channel;
      }
    }
  }
}

TEST(ImvYCbCr2RGB, RefusesPlanesAndDestinationsThatDoNotFit) {
  IplImagePtr y = filled(4, 4, 0), cb = filled(4, 4, 0), cr = filled(4, 4, 0);
  IplImagePtr small = filled(2, 2, 0), twoChannels = makeImage(4, 4, 2), wide = makeImage(4, 4, 1, IPL_DEPTH_16S);
  IplImagePtr wrongSizeRgb = makeImage(5, 4, 3), greyDestination = makeImage(4, 4, 1);
  IplImage* none = nullptr;
  IplImage* wrongSize = wrongSizeRgb.get();
  IplImage* grey = greyDestination.get();
  // Each row breaks one requirement. The destination is passed as the address of a pointer, so the
  // two unsuitable images need pointer variables of their own.
  const struct {
    const char* name;
    const IplImage *y, *cb, *cr;
    IplImage** rgb;
    int code;
  } cases[] = {
      {"missing plane", y.get(), nullptr, cr.get(), &none, CV_StsNullPtr},
      {"missing destination address", y.get(), cb.get(), cr.get(), nullptr, CV_StsNullPtr},
      {"chroma of another size", y.get(), small.get(), cr.get(), &none, CV_StsUnmatchedSizes},
      {"interleaved plane", y.get(), twoChannels.get(), cr.get(), &none, CV_StsUnsupportedFormat},
      {"16-bit plane", wide.get(), cb.get(), cr.get(), &none, CV_StsUnsupportedFormat},
      {"destination of another size", y.get(), cb.get(), cr.get(), &wrongSize, CV_StsUnmatchedSizes},
      {"grey destination", y.get(), cb.get(), cr.get(), &grey, CV_StsUnsupportedFormat},
  };
  for (const auto& c : cases) {
    cv::Exception e = raisedBy([&] { imv_YCbCr2RGB_u8(c.y, c.cb, c.cr, c.rgb, ImvYCbCrRangeVideo); });
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.func, "imv_YCbCr2RGB_u8") << c.name;
    EXPECT_EQ(e.file, "OpenCV") << c.name;
  }
  // Most cases above share this pointer; it stays null only if no refused call created an image
  // before raising.
  EXPECT_EQ(none, nullptr);
}

TEST(ImvSplit, SplitsAnInterleavedPlaneWithinItsRegion) {
  IplImagePtr cbcr = makeImage(5, 3, 2);
  for (int row = 0; row < 3; ++row) {
    for (int x = 0; x < 5; ++x) {
      // The values encode the position, and the second channel lies 100 higher, so a shifted
      // region or swapped channels would show up as a wrong number.
      at(cbcr.get(), x, row, 0) = static_cast<uint8_t>(10 * row + x);
      at(cbcr.get(), x, row, 1) = static_cast<uint8_t>(100 + 10 * row + x);
    }
  }
  cvSetImageROI(cbcr.get(), cvRect(1, 1, 3, 2));
  IplImage* first = nullptr;
  IplImage* second = nullptr;
  imv_split_u8(cbcr.get(), &first, &second);
  IplImagePtr ownedFirst = imv_adopt_image(first), ownedSecond = imv_adopt_image(second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->width, 3);
  EXPECT_EQ(first->height, 2);
  EXPECT_EQ(first->nChannels, 1);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {
      // Output pixel (0,0) comes from (1,1) of the source, hence the ones added to row and column:
      // 11 here and 111 in the second image.
      EXPECT_EQ(at(first, x, row), 10 * (row + 1) + x + 1);
      EXPECT_EQ(at(second, x, row), 100 + 10 * (row + 1) + x + 1);
    }
  }
}

TEST(ImvSplit, RefusesOtherImagesAndNeverDropsTheCallersImages) {
  IplImagePtr grey = makeImage(4, 4, 1), cbcr = makeImage(4, 4, 2), held = makeImage(4, 4, 1);
  IplImage* first = nullptr;
  IplImage* second = nullptr;
  EXPECT_EQ(raisedBy([&] { imv_split_u8(grey.get(), &first, &second); }).code, CV_StsUnsupportedFormat);
  EXPECT_EQ(raisedBy([&] { imv_split_u8(nullptr, &first, &second); }).code, CV_StsNullPtr);
  EXPECT_EQ(raisedBy([&] { imv_split_u8(cbcr.get(), nullptr, &second); }).code, CV_StsNullPtr);
  // An output pointer that already holds an image is refused, since overwriting it would lose the
  // caller's only handle to that image.
  IplImage* occupied = held.get();
  EXPECT_EQ(raisedBy([&] { imv_split_u8(cbcr.get(), &occupied, &second); }).code, CV_StsBadArg);
  EXPECT_EQ(occupied, held.get());
  // Checked after all four refusals: none may leave one output created when the call as a whole
  // has failed.
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
}

TEST(ImvExtractFirstChannel, CopiesExactlyTheGivenPixelsForAnyCount) {
  // The counts lie below, on and just above multiples of 8, so that a loop working in blocks of
  // eight would be tested with and without leftover pixels. Zero must touch nothing.
  for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{16}, size_t{23}}) {
    std::vector<uint8_t> rgba(4 * count);
    // Neighbouring bytes differ by 7 modulo 256, so picking the wrong channel of a pixel cannot go
    // unnoticed.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + 3);
    // Exact-size buffers, so AddressSanitizer sees any read or write past them.
    std::vector<uint8_t> grey(count, 0xEE);
    imv_extract_first_channel_rgba(rgba.data(), grey.data(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(grey[i], rgba[4 * i]) << "pixel " << i << " of " << count;
  }
}

// The table of the equalisation computed the long way round.
std::vector<uint8_t> referenceEqualisation(const std::vector<uint8_t>& pixels) {
  // Each pixel becomes 255 × (pixels at or below its value) / (all pixels). Counting afresh for
  // every pixel is quadratic, which is fine for the 513 pixels of a cell.
  float scale = 255.0f / static_cast<float>(pixels.size());
  std::vector<uint8_t> result;
  for (uint8_t p : pixels) {
    size_t atOrBelow = 0;
    for (uint8_t q : pixels) atOrBelow += q <= p;
    // In the default rounding mode lrint takes halves to the even neighbour, so 127.5 becomes 128.
    long v = std::lrint(scale * static_cast<float>(atOrBelow));
    result.push_back(static_cast<uint8_t>(v > 255 ? 255 : v));
  }
  return result;
}

TEST(ImvEqualizeHist, MapsEachValueToItsCumulativeShare) {
  // A 19×27 digit cell, as the recogniser equalises them.
  std::mt19937 random(6);
  IplImagePtr cell = makeImage(19, 27, 1);
  std::vector<uint8_t> pixels;
  for (int row = 0; row < 27; ++row) {
    for (int x = 0; x < 19; ++x) {
      uint8_t value = static_cast<uint8_t>(random() % 40 + 60);  // a narrow band
      at(cell.get(), x, row) = value;
      pixels.push_back(value);
    }
  }
  std::vector<uint8_t> expected = referenceEqualisation(pixels);
  IplImagePtr out = makeImage(19, 27, 1);
  imv_equalize_hist(cell.get(), out.get());
  // This has to come second, because it overwrites the pixels that the call above reads.
  imv_equalize_hist(cell.get(), cell.get());  // in place
  uint8_t highest = 0;
  for (int row = 0; row < 27; ++row) {
    for (int x = 0; x < 19; ++x) {
      ASSERT_EQ(at(out.get(), x, row), expected[static_cast<size_t>(row * 19 + x)]) << x << "," << row;
      ASSERT_EQ(at(cell.get(), x, row), expected[static_cast<size_t>(row * 19 + x)]) << x << "," << row;
      highest = std::max(highest, at(out.get(), x, row));
    }
  }
  // All pixels are at or below the brightest value, so its share is the whole and it must map to
  // 255, although the input never exceeds 99.
  EXPECT_EQ(highest, 255);
}

TEST(ImvEqualizeHist, SmallCasesAndRegions) {
  // Two values, half each: 0 → 128 (lrint of 127.5 rounds to even), 200 → 255.
  IplImagePtr halves = makeImage(2, 1, 1);
  at(halves.get(), 0, 0) = 0;
  at(halves.get(), 1, 0) = 200;
  imv_equalize_hist(halves.get(), halves.get());
  EXPECT_EQ(at(halves.get(), 0, 0), 128);
  EXPECT_EQ(at(halves.get(), 1, 0), 255);

  // A uniform image maps every pixel to 255.
  IplImagePtr uniform = filled(3, 3, 17);
  imv_equalize_hist(uniform.get(), uniform.get());
  // 255 is the largest byte, so the mean can reach it only if every pixel has it.
  EXPECT_EQ(cvAvg(uniform.get()).val[0], 255.0);

  // Only the region is counted and written.
  IplImagePtr framed = filled(4, 4, 50);
  // The region holds 10 and 50, so 10 has one pixel of two at or below it and maps to 128.
  // Counting all 16 pixels would give 255 / 16, about 16, instead.
  at(framed.get(), 1, 1) = 10;
  cvSetImageROI(framed.get(), cvRect(1, 1, 2, 1));
  IplImagePtr out = filled(2, 1, 0);
  imv_equalize_hist(framed.get(), out.get());
  EXPECT_EQ(at(out.get(), 0, 0), 128);
  EXPECT_EQ(at(out.get(), 1, 0), 255);
}

TEST(ImvEqualizeHist, RaisesTheAssertionErrorForWrongInput) {
  IplImagePtr cell = makeImage(19, 27, 1), otherSize = makeImage(19, 26, 1), colour = makeImage(19, 27, 3),
              wide = makeImage(19, 27, 1, IPL_DEPTH_32F);
  // One combined condition covers all six cases, so code, text and line are the same for each,
  // null pointers included. The colour and float sources are passed as their own destination to
  // satisfy the size and type comparisons and fail only on the 8-bit single-channel term.
  const struct {
    const char* name;
    const IplImage* src;
    IplImage* dst;
  } cases[] = {
      {"sizes differ", cell.get(), otherSize.get()},
      {"types differ", cell.get(), colour.get()},
      {"colour source", colour.get(), colour.get()},
      {"float source", wide.get(), wide.get()},
      {"no destination", cell.get(), nullptr},
      {"no source", nullptr, cell.get()},
  };
  for (const auto& c : cases) {
    cv::Exception e = raisedBy([&] { imv_equalize_hist(c.src, c.dst); });
    EXPECT_EQ(e.code, -215) << c.name;
    EXPECT_EQ(e.err, "CV_ARE_SIZES_EQ(src, dst) && CV_ARE_TYPES_EQ(src, dst) && CV_MAT_TYPE(src->type) == CV_8UC1")
        << c.name;
    EXPECT_EQ(e.func, "imv_equalize_hist") << c.name;
    EXPECT_EQ(e.file, "OpenCV") << c.name;
    EXPECT_EQ(e.line, 121) << c.name;
  }
}

}  // namespace
