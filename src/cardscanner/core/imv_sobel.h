#pragma once
// The 7×7 Sobel derivatives of the card-edge search, both from one pass over
// the pixels.

#include <opencv2/core/core_c.h>

// The x and y derivatives (7×7 aperture, 16-bit signed, saturated) of the
// region of interest (or the whole) of an 8-bit single-channel image, into dx
// and dy of the region's size (their regions of interest, when set): the
// values cvSobel gives with aperture 7. As there, the region stands alone:
// beyond its edges its edge pixels repeat, whatever the image holds around
// it. Images of other depths, channel counts or sizes raise a cv::Exception
// in "imv_sobel7".
void imv_sobel7(const IplImage* grey, IplImage* dx, IplImage* dy);
