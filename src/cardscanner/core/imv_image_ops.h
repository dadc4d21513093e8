#pragma once
// General image operations of the recognition core on 8-bit OpenCV images:
// colour from the camera's YCbCr planes, channel handling and the digit
// cells' histogram equalisation. A region of interest, when set, limits each
// operation to that rectangle. Wrong input raises a cv::Exception.

#include <opencv2/core/core_c.h>

#include <cstddef>
#include <cstdint>

// The value range of a YCbCr image. The camera delivers video range (Y 16-235,
// Cb and Cr 16-240); converting that as full range washes the picture out.
enum ImvYCbCrRange {
  ImvYCbCrRangeVideo,
  ImvYCbCrRangeFull,
};

// Writes the colour of the Y, Cb and Cr planes (8-bit, one channel, equal
// sizes) into *rgb as R, G, B (and 255 in a fourth channel when it has one).
// When *rgb is null a 3-channel image of Y's size is created there and
// belongs to the caller; an existing *rgb must be 8-bit with 3 or 4 channels
// and Y's size.
void imv_YCbCr2RGB_u8(const IplImage* y, const IplImage* cb, const IplImage* cr, IplImage** rgb,
                      ImvYCbCrRange range);

// Splits an 8-bit 2-channel image (an interleaved CbCr plane) into two new
// single-channel images of its size, first channel into *first. Both
// addresses must hold null; the new images belong to the caller.
void imv_split_u8(const IplImage* src, IplImage** first, IplImage** second);

// grey[i] = rgba[4i] for the first `count` pixels; nothing past them is read
// or written.
void imv_extract_first_channel_rgba(const uint8_t* rgba, uint8_t* grey, size_t count);

// Histogram equalisation of an 8-bit single-channel image into dst (which
// may be src): each value maps to round(255 × the share of pixels at or below
// it). src and dst must have the same size and type.
void imv_equalize_hist(const IplImage* src, IplImage* dst);
