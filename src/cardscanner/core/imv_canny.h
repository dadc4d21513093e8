#pragma once
// The card-edge detector's edge map: non-maximum suppression and hysteresis
// over Sobel derivatives the caller has already computed.

#include <opencv2/core/core_c.h>

// Marks edges (255, all else 0) in `edges` from the 16-bit signed derivatives
// dx and dy of `source`, with magnitude |dx| + |dy| and the thresholds
// floored to integers (swapped when low exceeds high). `source` only gives
// the size (its region of interest, when set); source and edges must be 8-bit
// single-channel of one size, dx and dy 16-bit signed single-channel of that
// size. Anything else raises a cv::Exception in "imv_canny7_precomputed_sobel".
void imv_canny7_precomputed_sobel(const IplImage* source, IplImage* edges, const IplImage* dx, const IplImage* dy,
                                  double low_threshold, double high_threshold);
