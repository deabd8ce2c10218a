#ifndef VEXA_LIR_YUV_H
#define VEXA_LIR_YUV_H

// The affine maps between RGB and the YUV colour standards of the YUV
// target extension, shared by IR generation and the front end's constant
// evaluation of rgb_2_yuv and yuv_2_rgb.

#include <stdint.h>

// Colour standard codes.
#define CMPBEP_YUV_BT601_NARROW 0u
#define CMPBEP_YUV_BT601_FULL 1u
#define CMPBEP_YUV_BT709_NARROW 2u
#define CMPBEP_YUV_BT709_FULL 3u
#define CMPBEP_YUV_BT2020_NARROW 4u
#define CMPBEP_YUV_BT2020_FULL 5u
#define CMPBEP_YUV_IDENTITY_FULL 6u
#define CMPBEP_YUV_IDENTITY_NARROW 7u

// Fills out with the 3 x 4 matrix, row-major: row r gives output lane r as
// M[r][0] x + M[r][1] y + M[r][2] z + M[r][3]. to_yuv non-zero maps RGB to
// YUV (the bit depth is then not used); otherwise YUV samples of bit_depth
// bits (8 to 31; others are taken as the nearest of these) map to RGB.
// Unknown codes map as the last full-range standard of their direction.
// Returns out.
double *cmpbep_yuv_conversion_matrix(double out[12], uint32_t standard, int to_yuv, uint32_t bit_depth);

#endif
