/*
 * Supplies the pictures a camera takes, one per request: a fixed grey gradient, whatever a
 * callback returns, or image files chosen by session time. The playing functions check the rate
 * and the list up front, so the file player can rely on a positive rate and at least one file. It
 * turns each request's time into a file index, loads a file when that index changes and keeps the
 * last good picture for the requests in between. The sources hold their state without locks and
 * count on calls coming one at a time.
 */
#include "platform/media/frame_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/foundation/log/log.h"
#include "platform/graphics/image.h"

namespace plat {

namespace {

Error sourceError(int64_t code, const std::string& description) {
  return Error{kFrameSourceErrorDomain, code, Value::dictionary({{kLocalizedDescriptionKey, Value(description)}})};
}

// The result keeps its dot: "IMG.PNG" gives ".png". The lambda takes unsigned char because
// std::tolower is undefined for negative values, which a plain char of a non-ASCII name can hold.
std::string lowerExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool isRawFrameFile(const std::filesystem::path& path) { return lowerExtension(path) == ".nv12"; }

bool isFrameFile(const std::filesystem::path& path) {
  std::string extension = lowerExtension(path);
  return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".nv12";
}

class TestPatternSource final : public FrameSource {
 public:
  std::optional<CameraFrame> frameFor(const FrameRequest&) override {
    // Built at the first request; the same buffer then goes out with each later frame.
    if (picture_ == nullptr) picture_ = makePattern();
    return CameraFrame{picture_, std::nullopt};
  }

 private:
  static std::shared_ptr<PixelBuffer> makePattern() {
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    auto picture = PixelBuffer::create(kPixelFormat32BGRA, kWidth, kHeight);
    PixelBufferLock lock(*picture);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = picture->baseAddress() + picture->bytesPerRow() * static_cast<size_t>(y);
      for (int x = 0; x < kWidth; ++x) {
        // Brightness grows along the diagonal from 64 at the top left to 191 at the bottom right,
        // where x + y is 1118 and 1118 * 128 / 1120 gives 127 in whole numbers, so the value fits
        // a byte.
        auto grey = static_cast<uint8_t>(64 + (x + y) * 128 / (kWidth + kHeight));
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = grey;
        row[4 * x + 3] = 255;
      }
    }
    return picture;
  }

  std::shared_ptr<PixelBuffer> picture_;
};

class GeneratedSource final : public FrameSource {
 public:
  explicit GeneratedSource(Generator generator) : generator_(std::move(generator)) {}
  // An empty result passes straight through. The generator has to be callable, since calling an
  // empty std::function throws.
  std::optional<CameraFrame> frameFor(const FrameRequest& request) override { return generator_(request); }

 private:
  Generator generator_;
};

class FileSource final : public FrameSource {
 public:
  FileSource(std::vector<std::filesystem::path> files, double framesPerSecond, bool loop)
      : files_(std::move(files)), framesPerSecond_(framesPerSecond), loop_(loop) {}

  std::optional<CameraFrame> frameFor(const FrameRequest& request) override {
    size_t index = indexAt(request.time);
    // shownIndex_ starts at 0, a real index, so the null test is what gets the first file loaded.
    // Both fields change together and only on success: after a failed load the index still
    // differs, and the next request in that file's slot tries it again.
    if (index != shownIndex_ || shown_ == nullptr) {
      auto picture = load(files_[index], request.width, request.height);
      // An unreadable file leaves the previous picture on show.
      if (picture != nullptr) {
        shown_ = std::move(picture);
        shownIndex_ = index;
      }
    }
    if (shown_ == nullptr) return std::nullopt;
    return CameraFrame{shown_, std::nullopt};
  }

 private:
  // Needs a non-empty list, since % 0 is undefined and size() - 1 would wrap round. With three
  // files, position 3 goes back to file 0 when looping and stays at file 2 otherwise.
  size_t indexAt(Duration time) const {
    // A hair over the exact product, so that frame n is due at exactly n / rate.
    double position = std::floor(toSeconds(time) * framesPerSecond_ + 1e-6);
    auto index = static_cast<uint64_t>(std::max(0.0, position));
    if (loop_) return static_cast<size_t>(index % files_.size());
    return static_cast<size_t>(std::min<uint64_t>(index, files_.size() - 1));
  }

  static std::shared_ptr<PixelBuffer> load(const std::filesystem::path& path, int width, int height) {
    // A raw file says nothing of its own size, so it is read at the capture size; an image brings
    // its own.
    auto picture = isRawFrameFile(path) ? loadRaw(path, width, height) : loadImage(path);
    if (picture == nullptr) log("Frame source: cannot read the frame file %s", path.string());
    return picture;
  }

  static std::shared_ptr<PixelBuffer> loadImage(const std::filesystem::path& path) {
    // The stored pixels, as a sensor gives them: an Exif orientation is not applied.
    auto image = Image::imageWithContentsOfFile(path);
    if (image == nullptr) return nullptr;
    const int width = image->pixelWidth();
    const int height = image->pixelHeight();
    auto picture = PixelBuffer::create(kPixelFormat32BGRA, width, height);
    if (picture == nullptr) return nullptr;
    const std::vector<uint8_t> pixels = image->pixels(Image::PixelFormat::Bgra8);
    const size_t rowBytes = 4 * static_cast<size_t>(width);
    PixelBufferLock lock(*picture);
    // The decoded rows are packed at 4 × width bytes while the buffer's rows may be longer, so
    // each row is copied to its own start.
    for (int y = 0; y < height; ++y) {
      uint8_t* row = picture->baseAddress() + picture->bytesPerRow() * static_cast<size_t>(y);
      std::memcpy(row, pixels.data() + rowBytes * static_cast<size_t>(y), rowBytes);
      // A camera sees no transparency: the colours stay, opaque.
      for (size_t alpha = 3; alpha < rowBytes; alpha += 4) row[alpha] = 255;
    }
    return picture;
  }

  static std::shared_ptr<PixelBuffer> loadRaw(const std::filesystem::path& path, int width, int height) {
    std::error_code error;
    // One luma byte a pixel plus half a byte of chroma: 640 × 480 needs 460800 bytes.
    const auto expected = static_cast<uintmax_t>(width) * static_cast<uintmax_t>(height) * 3 / 2;
    // file_size reports failure through error, which holds the outcome only after the call; ||
    // keeps that order.
    if (std::filesystem::file_size(path, error) != expected || error) return nullptr;
    auto picture = PixelBuffer::create(kPixelFormat420YpCbCr8BiPlanarVideoRange, width, height);
    if (picture == nullptr) return nullptr;
    std::ifstream file(path, std::ios::binary);
    PixelBufferLock lock(*picture);
    // A tight buffer: the luma rows are followed directly by the chroma rows.
    file.read(reinterpret_cast<char*>(picture->baseAddress()), static_cast<std::streamsize>(expected));
    // A failed open or a short read leaves the stream in a failed state, so a partly filled buffer
    // is not handed out.
    if (!file) return nullptr;
    return picture;
  }

  std::vector<std::filesystem::path> files_;
  double framesPerSecond_;
  bool loop_;
  std::shared_ptr<PixelBuffer> shown_;
  size_t shownIndex_ = 0;
};

}  // namespace

std::shared_ptr<FrameSource> FrameSource::testPattern() { return std::make_shared<TestPatternSource>(); }

std::shared_ptr<FrameSource> FrameSource::generated(Generator generator) {
  return std::make_shared<GeneratedSource>(std::move(generator));
}

std::shared_ptr<FrameSource> FrameSource::playingFiles(std::vector<std::filesystem::path> files,
                                                       double framesPerSecond, bool loop, Error* error) {
  // Written as a negation so that NaN, which fails every comparison, is refused too. Infinity
  // passes the first test and is caught by the second.
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) {
    if (error != nullptr) *error = sourceError(kFrameSourceErrorBadRate, "The frame rate must be a positive number.");
    return nullptr;
  }
  if (files.empty()) {
    if (error != nullptr) *error = sourceError(kFrameSourceErrorNoFrames, "There are no frames to play.");
    return nullptr;
  }
  return std::make_shared<FileSource>(std::move(files), framesPerSecond, loop);
}

std::shared_ptr<FrameSource> FrameSource::playingPath(const std::filesystem::path& path, double framesPerSecond,
                                                      bool loop, Error* error) {
  std::error_code ignored;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path, ignored)) {
    files = frameFilesInFolder(path);
  } else if (std::filesystem::is_regular_file(path, ignored) && isFrameFile(path)) {
    files.push_back(path);
  }
  // A rate of zero, below zero or NaN is left to playingFiles, which tests the rate before the
  // list and so reports the bad rate even when no files were found.
  if (files.empty() && framesPerSecond > 0) {
    if (error != nullptr) {
      *error = sourceError(kFrameSourceErrorNoFrames, "No frame files (png, jpg, nv12) at " + path.string() + ".");
    }
    return nullptr;
  }
  return playingFiles(std::move(files), framesPerSecond, loop, error);
}

std::vector<std::filesystem::path> FrameSource::frameFilesInFolder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // A missing folder sets error at once and the loop body never runs. is_regular_file writes to
  // the same variable, but increment sets it afresh before the condition looks again: an entry
  // that cannot be examined is skipped, while a failed step ends the listing with what was found
  // so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error) && isFrameFile(it->path())) files.push_back(it->path());
  }
  // Directory order is unspecified, hence the sort. Names compare character by character, so
  // "frame10.png" comes before "frame2.png" unless the numbers have leading zeros.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace plat
