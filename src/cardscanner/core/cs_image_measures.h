#pragma once
// The scanner's own measures on 8-bit grey OpenCV images: the focus and
// brightness scores that steer focusing and the torch, and the cross-shaped
// morphological gradient that brings out embossed digits. Wrong input raises
// a cv::Exception.

#include <opencv2/core/core_c.h>

// The centred region that the focus and brightness scores look at: 428×270
// with the full guide, else 142×90, for a 640×480 image; other sizes scale
// both sides by min(width / 640, height / 480), truncated.
CvRect cs_central_region(int width, int height, bool full_guide);

// The focus score of the central region of an 8-bit single-channel image.
// The image's own region of interest is put back afterwards.
float cs_focus_score(IplImage* grey, bool full_guide);

// The focus measure of the image's region of interest (or the whole image):
// the standard deviation of |U(x-1) - U(x+1) - D(x-1) + D(x+1)|, U and D being
// the rows above and below, with the region's edge pixels standing in for
// neighbours outside it. 0 for an empty region.
float cs_focus_score_for_image(const IplImage* grey);

// The mean of channel 0 over the central region of an 8-bit image. The
// image's own region of interest is put back afterwards.
float cs_brightness_score(IplImage* grey, bool full_guide);

// dst = for every pixel, the maximum minus the minimum of the pixel and its
// four direct neighbours, neighbours outside the source region replaced by
// the nearest pixel inside it. src (its region of interest honoured) and dst
// are 8-bit single-channel of the same size and must not share pixels.
void cs_morph_gradient_cross(const IplImage* src, IplImage* dst);
