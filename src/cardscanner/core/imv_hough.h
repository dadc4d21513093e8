#pragma once
// The card-edge detector's line finder: a Hough transform over a narrow
// range of angles in which only edge pixels whose gradient crosses the
// sought edge vote, and the single strongest line wins.

#include <opencv2/core/core_c.h>

#include "cardscanner/core/cs_parametric_line.h"

// The strongest line of the edge map (8-bit, single channel, non-zero =
// edge; its region of interest honoured), in the map's coordinates, with
// angles from theta_min in steps of theta_step below theta_max. dx and dy are
// the 16-bit signed derivatives of the map's source, of the map's size: for a
// horizontal edge only pixels with a near-vertical gradient vote (dx = 0 or
// |dy/dx| >= tan 80°), for a vertical edge only those with a near-horizontal
// one (dx != 0 and |dy/dx| <= tan 10°). No line when the best count is not
// above `threshold`. Bad arguments raise a cv::Exception in "imv_hough".
CsParametricLine imv_hough(const IplImage* edges, const IplImage* dx, const IplImage* dy, float rho_step,
                           float theta_step, int threshold, float theta_min, float theta_max, bool horizontal);
