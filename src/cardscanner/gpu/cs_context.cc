/*
 * Flattens a card seen in a camera plane into a card image on the GPU. The cs_transform_card calls
 * order the frame's corners by orientation, provide missing card images and pass on to the
 * imv_gpu_warp calls, which meet in warpWithFilter. There the corners become a matrix, and the
 * context's one filter is refitted if needed, loaded with the matrix and drawn. The filter is
 * shared state: warping, finishing and destroying take the context's lock before touching it.
 */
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
  // Whole-number division gives a candidate k, and the products below reject remainders. A 640×480
  // filter fits a 320×240 plane with k = 2. For a 640×360 source both divisions give 1, but 480 is
  // not 1 * 360, so it does not fit. A filter smaller than the source gives k = 0 and fails too.
  int k = filterWidth / source->width;
  return k >= 1 && k == filterHeight / source->height && filterWidth == k * source->width &&
         filterHeight == k * source->height;
}

// The part every warp shares: the matrix that takes the points to the
// card's corners, the context's filter made fit for the source, then `draw`
// with the filter, all in one use of its context, so that the software
// renderer draws the clears, the quad and the read-back as one scene.
template <typename Draw>
bool warpWithFilter(CsContext* context, const IplImage* source, const CsPoint src_points[4], Draw&& draw) {
  // filterFitsSource divides by both sizes, so zero must be turned away before it runs.
  if (source->width <= 0 || source->height <= 0) return false;
  float matrix[16];
  // The matrix depends on the points alone, so it is worked out before the lock is taken, and a
  // failure here leaves the filter as it was.
  if (!imv_get_perspective_transform(matrix, 16, 0, src_points, cs_gl_unit_corners)) return false;

  std::lock_guard<std::mutex> hold(context->lock);
  if (context->filter == nullptr || !filterFitsSource(*context->filter, source)) {
    // The old filter is let go before its successor is made. If creation fails, the context is
    // left with a null filter, and the next warp comes through here and tries again.
    imv_gpu_release(context->filter);
    context->filter = imv_gpu_transform_filter_create(source->width, source->height);
    if (context->filter == nullptr) return false;
  }
  const auto& filter = context->filter;
  // Starts false so that the warp counts as failed if the lambda is not run. A matrix that could
  // not be set also skips the draw.
  bool warped = false;
  filter->gpuRenderer()->withContextDo([&] { warped = filter->setPerspectiveMat(matrix) && draw(*filter); });
  return warped;
}

// The frame's corners in the order the warp matches them to the card
// image's corners (top-left, top-right, bottom-left, bottom-right) when the
// orientation turns the card in the frame.
void cardCornersInWarpOrder(const CsCorners* corners, int orientation, const char* function, CsPoint points[4]) {
  // The error is raised as an exception, so the table index below stays within 0..3.
  if (orientation < 1 || orientation > 4) {
    cs_raise_error(CV_StsOutOfRange, "the orientation must be 1, 2, 3 or 4", function, __LINE__);
  }
  // Indices into `frameCorners`, by orientation.
  static const int kCornerOrder[4][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {0, 2, 1, 3}, {3, 1, 2, 0}};
  // The order here is top-left, bottom-left, top-right, bottom-right, which the table's indices
  // depend on. Orientation 3 picks {0, 2, 1, 3}, the frame's corners unturned. Orientation 1 picks
  // {1, 0, 3, 2}: the card's top-left is the frame's bottom-left, and its top-right the frame's
  // top-left.
  const CsPoint frameCorners[4] = {corners->top_left, corners->bottom_left, corners->top_right, corners->bottom_right};
  for (int i = 0; i < 4; ++i) points[i] = frameCorners[kCornerOrder[orientation - 1][i]];
}

// A new card image for the plane when *card holds none, else null.
IplImagePtr cardImageFor(const IplImage* plane, IplImage* const* card) {
  // A null result tells the caller to draw into the image it was given.
  if (*card != nullptr) return nullptr;
  return imv_adopt_image(cvCreateImage(cvSize(kCsCardWidth, kCsCardHeight), plane->depth, plane->nChannels));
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
  // For a 640×480 stream this one filter serves the full plane (k = 1) and half-size planes (k =
  // 2) without being remade.
  context->filter = imv_gpu_transform_filter_create(kDefaultFilterWidth, kDefaultFilterHeight);
  return context;
}

void cs_context_destroy(CsContext* context) {
  if (context == nullptr) return;
  {
    // The inner block ends before the delete because the guard must unlock the mutex while the
    // context still exists. No other thread may start a call on the context from here on.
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
  if (context == nullptr || source == nullptr || src_points == nullptr || destination == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL context, image or points", "imv_gpu_warp_perspective", __LINE__);
  }
  // The lambda runs with the context's lock held. The mutex is not recursive, so nothing called
  // from it may lock the context again.
  return warpWithFilter(context, source, src_points, [&](CardEyeGPUTransformFilter& filter) {
    return filter.processIplImage(source, destination);
  });
}

bool imv_gpu_warp_perspective_pair(CsContext* context, const IplImage* first, const IplImage* second,
                                   const CsPoint src_points[4], IplImage* firstDestination,
                                   IplImage* secondDestination) {
  if (context == nullptr || first == nullptr || second == nullptr || src_points == nullptr ||
      firstDestination == nullptr || secondDestination == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL context, image or points", "imv_gpu_warp_perspective_pair", __LINE__);
  }
  // The filter is fitted to the first plane alone, which is why the second must have the same
  // size.
  return warpWithFilter(context, first, src_points, [&](CardEyeGPUTransformFilter& filter) {
    return filter.processIplImagePair(first, second, firstDestination, secondDestination);
  });
}

bool cs_transform_card(CsContext* context, const IplImage* plane, const CsCorners* corners, int orientation,
                       IplImage** card) {
  static const char* const kFunction = "cs_transform_card";
  if (context == nullptr || plane == nullptr || corners == nullptr || card == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL context, plane, corners or card address", kFunction, __LINE__);
  }
  CsPoint points[4];
  cardCornersInWarpOrder(corners, orientation, kFunction, points);
  // Owns a new image until the warp succeeds. On failure or an exception it frees the image, and
  // *card has not been touched.
  IplImagePtr created = cardImageFor(plane, card);
  if (!imv_gpu_warp_perspective(context, plane, points, created ? created.get() : *card)) return false;
  if (created) *card = created.release();
  return true;
}

bool cs_transform_card_pair(CsContext* context, const IplImage* first, const IplImage* second,
                            const CsCorners* corners, int orientation, IplImage** firstCard, IplImage** secondCard) {
  static const char* const kFunction = "cs_transform_card_pair";
  if (context == nullptr || first == nullptr || second == nullptr || corners == nullptr || firstCard == nullptr ||
      secondCard == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL context, plane, corners or card address", kFunction, __LINE__);
  }
  CsPoint points[4];
  cardCornersInWarpOrder(corners, orientation, kFunction, points);
  // The two cards are judged separately, so one may be given and the other made here. New images
  // reach the caller's pointers after the joint warp has succeeded, which keeps a failure from
  // handing over just one.
  IplImagePtr createdFirst = cardImageFor(first, firstCard);
  IplImagePtr createdSecond = cardImageFor(second, secondCard);
  if (!imv_gpu_warp_perspective_pair(context, first, second, points, createdFirst ? createdFirst.get() : *firstCard,
                                     createdSecond ? createdSecond.get() : *secondCard)) {
    return false;
  }
  if (createdFirst) *firstCard = createdFirst.release();
  if (createdSecond) *secondCard = createdSecond.release();
  return true;
}
