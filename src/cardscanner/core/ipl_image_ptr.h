#pragma once
// Ownership of OpenCV C images at the edges of the core: an image is released
// the way it was made, and a header over borrowed pixels never frees them.

#include <opencv2/core/core_c.h>

#include <memory>
#include <optional>

// cvReleaseImage for an image that owns its pixels; cvReleaseImageHeader for a
// header laid over pixels that belong to someone else (a camera buffer): that
// header's data pointer looks owned to cvReleaseImage, which would free it.
struct IplImageRelease {
  bool ownsPixels = true;
  void operator()(IplImage* image) const {
    if (ownsPixels) {
      cvReleaseImage(&image);
    } else {
      cvReleaseImageHeader(&image);
    }
  }
};

using IplImagePtr = std::unique_ptr<IplImage, IplImageRelease>;

// Takes ownership of an image made by cvCreateImage (or one that owns its pixels).
inline IplImagePtr imv_adopt_image(IplImage* image) { return IplImagePtr(image, IplImageRelease{true}); }
// Takes ownership of a header made by cvCreateImageHeader, not of its pixels.
inline IplImagePtr imv_adopt_header(IplImage* header) { return IplImagePtr(header, IplImageRelease{false}); }

// Puts an image's region of interest (and channel of interest) back as it was
// when the guard was made, whatever happened in between.
class ImvRoiGuard {
 public:
  explicit ImvRoiGuard(IplImage* image) : image_(image) {
    if (image_ != nullptr && image_->roi != nullptr) saved_ = *image_->roi;
  }
  ~ImvRoiGuard() {
    if (image_ == nullptr) return;
    if (!saved_) {
      cvResetImageROI(image_);
      return;
    }
    if (image_->roi == nullptr) {
      cvSetImageROI(image_, cvRect(saved_->xOffset, saved_->yOffset, saved_->width, saved_->height));
    }
    *image_->roi = *saved_;
  }
  ImvRoiGuard(const ImvRoiGuard&) = delete;
  ImvRoiGuard& operator=(const ImvRoiGuard&) = delete;

 private:
  IplImage* image_;
  std::optional<IplROI> saved_;
};
