#pragma once
// The recognition core's context: the GPU warp filter that flattens the card,
// kept for the life of a video stream, and the warp itself.

#include <opencv2/core/core_c.h>

#include <memory>
#include <mutex>

#include "cardscanner/core/cs_parametric_line.h"
#include "cardscanner/core/cs_scanner.h"

class CardEyeGPUTransformFilter;

// Made by cs_context_create, released by cs_context_destroy. The warp, the
// finish before backgrounding and the release each hold `lock` throughout,
// so one never runs on one thread while another uses the filter.
struct CsContext {
  std::mutex lock;
  std::shared_ptr<CardEyeGPUTransformFilter> filter;  // null when no GPU filter could be made
};

// A new context whose filter is made for 640×480 frames. It has no filter
// when the GPU offers none; warps then fail and are made again each time.
CsContext* cs_context_create();
// Waits for any warp in progress, releases the filter and frees the context.
// Null is ignored.
void cs_context_destroy(CsContext* context);
// Lets the filter's pending GPU work finish, before the application goes to the background.
void cs_prepare_for_backgrounding(CsContext* context);

struct CsContextRelease {
  void operator()(CsContext* context) const { cs_context_destroy(context); }
};
using CsContextPtr = std::unique_ptr<CsContext, CsContextRelease>;

// A transform filter for sources of width × height, null when none can be made.
std::shared_ptr<CardEyeGPUTransformFilter> imv_gpu_transform_filter_create(int width, int height);
// Releases the filter the pointer holds (after its GPU work is done) and clears it.
void imv_gpu_release(std::shared_ptr<CardEyeGPUTransformFilter>& filter);
// Waits until the filter's GPU work is done; null is ignored.
void imv_gpu_finish(const std::shared_ptr<CardEyeGPUTransformFilter>& filter);

// Warps the source (8-bit, one channel) so that src_points[0..3] land on the
// destination's corners top-left, top-right, bottom-left, bottom-right, into
// the destination (8-bit, one channel, at most the filter's size). The
// points are in pixels of the filter's size, which is the source's or a
// whole multiple of it (a half-size chroma plane takes the luma plane's
// points). The context's filter is replaced when it is not such a multiple.
// False when the warp could not be made or the GPU failed: the destination
// is then as it was.
bool imv_gpu_warp_perspective(CsContext* context, const IplImage* source, const CsPoint src_points[4],
                              IplImage* destination);

// The same warp of two planes of one size (a frame's Cb and Cr) into two
// destinations of one size, in a single draw; each destination comes out as
// imv_gpu_warp_perspective would make it alone, and the filter is fitted to
// the planes as there.
bool imv_gpu_warp_perspective_pair(CsContext* context, const IplImage* first, const IplImage* second,
                                   const CsPoint src_points[4], IplImage* firstDestination,
                                   IplImage* secondDestination);

// Warps the plane into the flat 428×270 card image at *card, matching the
// corners to the card image's corners as the orientation (1..4) turns the
// card in the frame. When *card holds no image one is created (the plane's
// depth and channels) and belongs to the caller. False when the warp failed:
// an image made here is released again and *card is null, a given image is
// left as it was. An orientation outside 1..4 raises a cv::Exception.
bool cs_transform_card(CsContext* context, const IplImage* plane, const CsCorners* corners, int orientation,
                       IplImage** card);

// cs_transform_card of two planes of one size in a single warp: both card
// images are made, or on failure neither (images made here are released,
// given ones left as they were).
bool cs_transform_card_pair(CsContext* context, const IplImage* first, const IplImage* second,
                            const CsCorners* corners, int orientation, IplImage** firstCard, IplImage** secondCard);
