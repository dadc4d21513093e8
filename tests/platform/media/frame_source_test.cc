/*
 * Checks which picture a FrameSource hands out for a given time, and how it answers files, sizes
 * and rates it cannot use. The tests write small files into a temporary folder, open the folder or
 * one file in it with FrameSource::playingPath, and ask for frames by time. Folder files have
 * different grey levels, so the mean luma of a frame tells which file it came from. Time is an
 * argument of the request, so playback is tested without waiting. An empty folder is refused, so
 * the files have to exist before the source is opened.
 */
#include "platform/media/frame_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/graphics/image.h"
#include "support/temp_dir.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

// A PNG of one grey level, so that each file is told apart by its mean.
void writeGreyPng(const std::filesystem::path& path, uint8_t level, int width = 64, int height = 48) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, level);
  // One byte per pixel without padding, so the row stride is the width itself.
  auto image = Image::imageWithPixels(width, height, Image::PixelFormat::Gray8, pixels.data(), width);
  ASSERT_TRUE(image->writePng(path));
}

FrameRequest at(Duration time) {
  FrameRequest request;
  request.time = time;
  request.width = 64;
  request.height = 48;
  return request;
}

// Answers -1 when there is no frame or no picture. No grey level is near that value, so a missing
// frame fails the caller's comparison instead of crashing it.
double meanAt(FrameSource& source, Duration time) {
  auto frame = source.frameFor(at(time));
  if (!frame || frame->picture == nullptr) return -1;
  return meanLuma(*frame->picture);
}

class FolderSource : public ::testing::Test {
 protected:
  // Written out of order, so that playing by name differs from playing by creation. The upper-case
  // extension must still count as a frame, and the text file must not take a turn.
  void SetUp() override {
    writeGreyPng(folder_ / "frame_002.png", 120);
    writeGreyPng(folder_ / "frame_001.png", 60);
    writeGreyPng(folder_ / "frame_003.PNG", 180);
    std::ofstream(folder_ / "notes.txt") << "not a frame";
  }
  hbtest::TempDir folder_;
};

TEST_F(FolderSource, PlaysFilesInNameOrderAtItsRateAndLoops) {
  auto source = FrameSource::playingPath(folder_.path(), 10);
  ASSERT_NE(source, nullptr);
  EXPECT_NEAR(meanAt(*source, 0ms), 60, 1);
  // At 10 frames a second each file lasts 100 ms: 99 ms is still the first one, 100 ms the second,
  // and 300 ms is index 3, which wraps to index 0 of three files.
  EXPECT_NEAR(meanAt(*source, 99ms), 60, 1);
  EXPECT_NEAR(meanAt(*source, 100ms), 120, 1);
  EXPECT_NEAR(meanAt(*source, 200ms), 180, 1);
  EXPECT_NEAR(meanAt(*source, 300ms), 60, 1);
}

TEST_F(FolderSource, ALateCameraSkipsFramesInsteadOfFallingBehind) {
  auto source = FrameSource::playingPath(folder_.path(), 10);
  EXPECT_NEAR(meanAt(*source, 0ms), 60, 1);
  // The camera's next frame comes 250 ms later: the third file is due then.
  EXPECT_NEAR(meanAt(*source, 250ms), 180, 1);
}

TEST_F(FolderSource, WithoutLoopingTheLastFrameStays) {
  auto source = FrameSource::playingPath(folder_.path(), 10, false);
  // 10 s is index 100. Looping would show index 100 % 3 = 1, the file of level 120, so 180 can
  // only mean that playback stopped at the end.
  EXPECT_NEAR(meanAt(*source, 10s), 180, 1);
}

TEST_F(FolderSource, AnUnreadableFileShowsThePreviousFrameAndIsLogged) {
  // Replaces the good second file from SetUp before the source is opened; its place in the order
  // stays, so the third file is still due at 200 ms.
  std::ofstream(folder_ / "frame_002.png", std::ios::trunc) << "broken";
  auto source = FrameSource::playingPath(folder_.path(), 10);
  LogCapture log;
  EXPECT_NEAR(meanAt(*source, 0ms), 60, 1);
  EXPECT_NEAR(meanAt(*source, 100ms), 60, 1);
  EXPECT_TRUE(log.contains("Frame source: cannot read the frame file"));
  EXPECT_NEAR(meanAt(*source, 200ms), 180, 1);
}

// Frame files come in as opaque BGRA pixels with their colours in place.
TEST(FrameSource, ImageFilesKeepTheirColoursInBGRAOrderAndBecomeOpaque) {
  hbtest::TempDir folder;
  // Left half red, right half blue at half opacity (a PNG only).
  const int width = 8, height = 4;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rgba.data() + 4 * (static_cast<size_t>(y) * width + x);
      const bool left = x < width / 2;
      p[0] = left ? 255 : 0, p[1] = 0, p[2] = left ? 0 : 255, p[3] = left ? 255 : 128;
    }
  }
  auto image = Image::imageWithPixels(width, height, Image::PixelFormat::Rgba8, rgba.data(), 4 * width);
  ASSERT_TRUE(image->writePng(folder / "a.png"));
  ASSERT_TRUE(image->writeJpeg(folder / "b.jpg", 0.95));
  for (const char* name : {"a.png", "b.jpg"}) {
    SCOPED_TRACE(name);
    auto source = FrameSource::playingPath(folder / name, 30);
    ASSERT_NE(source, nullptr);
    auto frame = source->frameFor(FrameRequest{.width = width, .height = height});
    ASSERT_TRUE(frame);
    PixelBuffer& picture = *frame->picture;
    ASSERT_EQ(picture.pixelFormatType(), kPixelFormat32BGRA);
    ASSERT_EQ(picture.width(), width);
    PixelBufferLock lock(picture);
    // Row 1, columns 1 and 6: one pixel well inside each half, away from the edge at column 4
    // where JPEG compression blurs the colours.
    const uint8_t* red = picture.baseAddress() + picture.bytesPerRow() + 4 * 1;
    const uint8_t* blue = picture.baseAddress() + picture.bytesPerRow() + 4 * 6;
    EXPECT_NEAR(red[0], 0, 24);
    EXPECT_NEAR(red[2], 255, 24);
    // The PNG keeps its full blue and only loses its transparency. JPEG has no alpha, so there the
    // half-opaque blue arrives darkened: 255 × 128 / 255 = 128.
    EXPECT_NEAR(blue[0], std::string(name) == "a.png" ? 255 : 128, 24);
    EXPECT_NEAR(blue[2], 0, 24);
    EXPECT_EQ(red[3], 255);
    EXPECT_EQ(blue[3], 255);
  }
}

TEST(FrameSource, RawFramesMustHaveTheCaptureSize) {
  hbtest::TempDir folder;
  // A 64×48 NV12 frame: 3072 luma bytes followed by 1536 bytes of interleaved chroma, 4608 in all.
  // The chroma is set to 128, which means no colour.
  std::vector<char> frame(64 * 48 * 3 / 2, 0);
  std::fill(frame.begin(), frame.begin() + 64 * 48, static_cast<char>(90));
  std::fill(frame.begin() + 64 * 48, frame.end(), static_cast<char>(128));
  std::ofstream(folder / "a.nv12", std::ios::binary).write(frame.data(), static_cast<std::streamsize>(frame.size()));
  auto source = FrameSource::playingPath(folder / "a.nv12", 30);
  ASSERT_NE(source, nullptr);
  auto shown = source->frameFor(at(0ms));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->picture->pixelFormatType(), kPixelFormat420YpCbCr8BiPlanarVideoRange);
  // Raw bytes are shown without conversion, hence the much tighter tolerance than for the PNG
  // files.
  EXPECT_NEAR(meanLuma(*shown->picture), 90, 0.01);

  FrameRequest larger = at(0ms);
  larger.width = 640;
  larger.height = 480;
  LogCapture log;
  // The path opens although the size is wrong; only asking for a frame fails, since a raw file
  // does not state its size and 640×480 would need 460800 bytes.
  EXPECT_FALSE(FrameSource::playingPath(folder / "a.nv12", 30)->frameFor(larger).has_value());
}

TEST(FrameSource, RefusesNothingToPlayAndRatesThatAreNotPositive) {
  hbtest::TempDir empty;
  Error error;
  EXPECT_EQ(FrameSource::playingPath(empty.path(), 30, true, &error), nullptr);
  EXPECT_EQ(error.code, kFrameSourceErrorNoFrames);
  EXPECT_EQ(FrameSource::playingPath(empty / "missing", 30, true, &error), nullptr);
  EXPECT_EQ(error.code, kFrameSourceErrorNoFrames);
  // With a playable file in the folder, the rate is the only reason left to refuse. NaN is in the
  // list because it compares false with everything, so a plain "rate <= 0" test would let it pass.
  writeGreyPng(empty / "one.png", 10);
  for (double rate : {0.0, -5.0, std::nan("")}) {
    EXPECT_EQ(FrameSource::playingPath(empty.path(), rate, true, &error), nullptr);
    EXPECT_EQ(error.code, kFrameSourceErrorBadRate);
  }
}

}  // namespace
}  // namespace plat
