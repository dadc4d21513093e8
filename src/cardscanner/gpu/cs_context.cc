#include "cardscanner/gpu/cs_context.h"

#include "cardscanner/core/cs_edges.h"
#include "cardscanner/core/cs_error.h"
#include "cardscanner/core/imv_homography.h"
#include "cardscanner/core/ipl_image_ptr.h"
#include "cardscanner/gpu/CardEyeGPUTransformFilter.h"

namespace {

constexpr int kDefaultFilterWidth = 640;
constexpr int kDefaultFilterHeight = 480;

// Whether the filter's size is the source's times a whole k, the same in both axes.
bool filterFitsSource(const CardEyeGPUTransformFilter& filter, const IplImage* source) {
  auto filterWidth = static_cast<int>(filter.size().width);
  auto filterHeight = static_cast<int>(filter.size().height);
  int k = filterWidth / source->width;
  return k >= 1 && k == filterHeight / source->height && filterWidth == k * source->width &&
         filterHeight == k * source->height;
}

}  // namespace

std::shared_ptr<CardEyeGPUTransformFilter> imv_gpu_transform_filter_create(int width, int height) {
  return CardEyeGPUTransformFilter::initWithSize(CardEyeSize{static_cast<double>(width), static_cast<double>(height)});
}

void imv_gpu_release(std::shared_ptr<CardEyeGPUTransformFilter>& filter) { filter.reset(); }

void imv_gpu_finish(const std::shared_ptr<CardEyeGPUTransformFilter>& filter) {
  if (filter != nullptr) filter->finish();
}

CsContext* cs_context_create() {
  auto* context = new CsContext();
  context->filter = imv_gpu_transform_filter_create(kDefaultFilterWidth, kDefaultFilterHeight);
  return context;
}

void cs_context_destroy(CsContext* context) {
  if (context == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(context->lock);
    imv_gpu_release(context->filter);
  }
  delete context;
}

void cs_prepare_for_backgrounding(CsContext* context) {
  if (context == nullptr) return;
  std::lock_guard<std::mutex> hold(context->lock);
  imv_gpu_finish(context->filter);
}

bool imv_gpu_warp_perspective(CsContext* context, const IplImage* source, const CsPoint src_points[4],
                              IplImage* destination) {
  static const char* const kFunction = "imv_gpu_warp_perspective";
  if (context == nullptr || source == nullptr || src_points == nullptr || destination == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL context, image or points", kFunction, __LINE__);
  }
  if (source->width <= 0 || source->height <= 0) return false;

  float matrix[16];
  if (!imv_get_perspective_transform(matrix, 16, 0, src_points, cs_gl_unit_corners)) return false;

  std::lock_guard<std::mutex> hold(context->lock);
  if (context->filter == nullptr || !filterFitsSource(*context->filter, source)) {
    imv_gpu_release(context->filter);
    context->filter = imv_gpu_transform_filter_create(source->width, source->height);
    if (context->filter == nullptr) return false;
  }
  // The matrix, the clears, the draw and the read-back in one use of the
  // context, so that the software renderer draws them as one scene.
  const auto& filter = context->filter;
  bool warped = false;
  filter->gpuRenderer()->withContextDo(
      [&] { warped = filter->setPerspectiveMat(matrix) && filter->processIplImage(source, destination); });
  return warped;
}

bool cs_transform_card(CsContext* context, const IplImage* plane, const CsCorners* corners, int orientation,
                       IplImage** card) {
  static const char* const kFunction = "cs_transform_card";
  if (context == nullptr || plane == nullptr || corners == nullptr || card == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL context, plane, corners or card address", kFunction, __LINE__);
  }
  if (orientation < 1 || orientation > 4) {
    cs_raise_error(CV_StsOutOfRange, "the orientation must be 1, 2, 3 or 4", kFunction, __LINE__);
  }
  // Which corner of the frame becomes the card image's top-left, top-right,
  // bottom-left and bottom-right, by orientation; indices into `frameCorners`.
  static const int kCornerOrder[4][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {0, 2, 1, 3}, {3, 1, 2, 0}};
  const CsPoint frameCorners[4] = {corners->top_left, corners->bottom_left, corners->top_right, corners->bottom_right};
  CsPoint points[4];
  for (int i = 0; i < 4; ++i) points[i] = frameCorners[kCornerOrder[orientation - 1][i]];

  IplImagePtr created;
  if (*card == nullptr) {
    created = imv_adopt_image(cvCreateImage(cvSize(kCsCardWidth, kCsCardHeight), plane->depth, plane->nChannels));
  }
  IplImage* destination = created ? created.get() : *card;
  if (!imv_gpu_warp_perspective(context, plane, points, destination)) return false;
  if (created) *card = created.release();
  return true;
}
