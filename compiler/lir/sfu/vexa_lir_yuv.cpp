// The YUV conversion matrices: stored ones toward YUV, and toward RGB the
// colour matrix of the standard scaled by its range expansion. This file is
// built without contraction so that the doubles are the same on every host.

#include "compiler/lir/sfu/vexa_lir_yuv.h"

#include <string.h>

namespace {

// Rows Y, Cb, Cr; columns R, G, B, offset. BT.2020 is stored with four
// decimals, the others with nine.
const double kToYuv[6][12] = {
    {0.256788235, 0.504129412, 0.097905882, 0.062745098, -0.148222901, -0.290992785, 0.439215686, 0.501960784,
     0.439215686, -0.367788314, -0.071427373, 0.501960784},
    {0.299, 0.587, 0.114, 0, -0.168735892, -0.331264108, 0.5, 0.501960784, 0.5, -0.418687589, -0.081312411,
     0.501960784},
    {0.182585882, 0.614230588, 0.062007059, 0.062745098, -0.100643732, -0.338571954, 0.439215686, 0.501960784,
     0.439215686, -0.398942163, -0.040273524, 0.501960784},
    {0.2126, 0.7152, 0.0722, 0, -0.114572106, -0.385427894, 0.5, 0.501960784, 0.5, -0.454152908, -0.045847092,
     0.501960784},
    {0.2256, 0.5823, 0.0509, 0.0627, -0.1227, -0.3166, 0.4392, 0.5019, 0.4392, -0.4039, -0.0353, 0.5019},
    {0.2627, 0.678, 0.0593, 0, -0.1396, -0.3604, 0.5, 0.5019, 0.5, -0.4598, -0.0402, 0.5019},
};

// Rows R, G, B; columns Y, Cb, Cr. Index 3 is the identity.
const double kToRgb[4][9] = {
    {1, 0, 1.402, 1, -0.34413628620102216, -0.7141362862010222, 1, 1.772, 0},
    {1, 0, 1.5748, 1, -0.1873242729306488, -0.46812427293064884, 1, 1.8556, 0},
    {1, 0, 1.4746, 1, -0.1645531268436578, -0.5713531268436577, 1, 1.8814, 0},
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
};

bool is_narrow(uint32_t standard)
{
    return standard == CMPBEP_YUV_BT601_NARROW || standard == CMPBEP_YUV_BT709_NARROW ||
           standard == CMPBEP_YUV_BT2020_NARROW || standard == CMPBEP_YUV_IDENTITY_NARROW;
}

} // namespace

double *cmpbep_yuv_conversion_matrix(double out[12], uint32_t standard, int to_yuv, uint32_t bit_depth)
{
    if (to_yuv) {
        memcpy(out, kToYuv[standard < CMPBEP_YUV_BT2020_FULL ? standard : CMPBEP_YUV_BT2020_FULL], sizeof(kToYuv[0]));
        return out;
    }
    if (standard > CMPBEP_YUV_IDENTITY_NARROW)
        standard = CMPBEP_YUV_IDENTITY_FULL;
    // 2^(b - 8) and 2^b - 1 must stay 32-bit integers.
    uint32_t b = bit_depth < 8 ? 8 : bit_depth > 31 ? 31 : bit_depth;
    const double *k = kToRgb[standard < CMPBEP_YUV_IDENTITY_FULL ? standard / 2 : 3];
    double full = (double)((1u << b) - 1u), step = (double)(1u << (b - 8));
    double sy = 1, oy = 0, sc = 1, oc = -(double)(1u << (b - 1)) / full;
    if (is_narrow(standard)) {
        sy = full / (219 * step);
        oy = -0.0730593607305936;
        sc = full / (224 * step);
        oc = -0.5714285714285714;
    }
    for (int r = 0; r < 3; r++) {
        const double *kr = k + r * 3;
        double *m = out + r * 4;
        m[0] = kr[0] * sy;
        m[1] = kr[1] * sc;
        m[2] = kr[2] * sc;
        m[3] = ((0 + kr[0] * oy) + kr[1] * oc) + kr[2] * oc;
    }
    return out;
}
