#pragma once
// The perspective transform that takes four points onto four others, as the
// 3×3 homography or as the 4×4 matrix the GPU warp draws with.

#include "cardscanner/core/cs_parametric_line.h"

// Solves for H = [[h0, h1, h2], [h3, h4, h5], [h6, h7, 1]] taking each src[i]
// to dst[i] (single precision). Writes `count` floats into `out`, first all
// zeros: for a count below 16 the 3×3 H, from 16 up the 4×4
// [[h0, h1, 0, h2], [h3, h4, 0, h5], [0, 0, 1, 0], [h6, h7, 0, 1]]; entries
// whose index is not below `count` are left out. row_major 0 writes column
// by column, 1 row by row. False, with `out` all zeros, when the points fix
// no transform (three of them on one line).
bool imv_get_perspective_transform(float* out, int count, int row_major, const CsPoint src[4], const CsPoint dst[4]);
