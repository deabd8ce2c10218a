// The pixel formats of X visuals: the layouts DRI2 buffers can have, the
// reading of a visual's masks, and the fourccs a dma-buf import names.

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/x11/vexa_x11.h"

namespace {

// Turns channel positions into format words by matching against constant tables. An X visual goes
// through x11p_visual_layout, then the caller sets alpha_bits, and x11p_layout_format looks for a
// row equal in all six fields. A depth that gets no format that way falls back on
// x11p_derived_format, which carries over the channel order of the depth-32 format. Fourccs have a
// table of their own. Nothing here changes shared state, so no lock is needed.
struct x11p_layout_row {
    x11p_layout layout;
    uint64_t format;
};

// No format word is 0, which lets the lookups return 0 for "no match".
constexpr uint64_t kAB24 = 0x10bb000, kAR24 = 0x10bb004, kBA24 = 0x10bb008, kRA24 = 0x10bb00c;
constexpr uint64_t kXB24 = 0x10bb010, kXR24 = 0x10bb014, kBX24 = 0x10bb018, kRX24 = 0x10bb01c;
constexpr uint64_t kBG24 = 0x10b3010, kRG24 = 0x10b3014, kBG16 = 0x1040010, kRG16 = 0x1040014;
constexpr uint64_t kAB15 = 0x1041000, kAR15 = 0x1041004, kRA15 = 0x1042000, kBA15 = 0x1042004;
constexpr uint64_t kAB12 = 0x10ba000, kAR12 = 0x10ba004, kBA12 = 0x10ba008, kRA12 = 0x10ba00c;
constexpr uint64_t kC8 = 0x10a30e3;

// Columns are the red, green, blue and alpha shifts, alpha bits, bits per pixel. The X formats
// keep the alpha shift of their A twins, so only alpha_bits tells kXR24 from kAR24.
const x11p_layout_row kLayouts[] = {
    {{0, 5, 11, -1, 0, 16}, kBG16}, {{11, 5, 0, -1, 0, 16}, kRG16}, {{0, 8, 16, 24, 8, 32}, kAB24},
    {{16, 8, 0, 24, 8, 32}, kAR24}, {{8, 16, 24, 0, 8, 32}, kBA24}, {{24, 16, 8, 0, 8, 32}, kRA24},
    {{0, 8, 16, 24, 0, 32}, kXB24}, {{16, 8, 0, 24, 0, 32}, kXR24}, {{8, 16, 24, 0, 0, 32}, kBX24},
    {{24, 16, 8, 0, 0, 32}, kRX24}, {{0, 8, 16, -1, 0, 24}, kBG24}, {{16, 8, 0, -1, 0, 24}, kRG24},
    {{0, 4, 8, 12, 4, 16}, kAB12},  {{8, 4, 0, 12, 4, 16}, kAR12},  {{4, 8, 12, 0, 4, 16}, kBA12},
    {{12, 8, 4, 0, 4, 16}, kRA12},  {{0, 5, 10, 15, 1, 16}, kAB15}, {{10, 5, 0, 15, 1, 16}, kAR15},
    {{1, 6, 11, 0, 1, 16}, kBA15},  {{11, 6, 1, 0, 1, 16}, kRA15},
};

struct x11p_fourcc_row {
    uint32_t fourcc;
    uint64_t format;
};

// Holds each format of kLayouts plus kC8, which has no channel shifts and so is reached by fourcc
// only.
const x11p_fourcc_row kFourccs[] = {
    {eglp_fourcc('C', '8', ' ', ' '), kC8},   {eglp_fourcc('A', 'R', '1', '2'), kAR12},
    {eglp_fourcc('A', 'B', '1', '2'), kAB12}, {eglp_fourcc('R', 'A', '1', '2'), kRA12},
    {eglp_fourcc('B', 'A', '1', '2'), kBA12}, {eglp_fourcc('A', 'R', '1', '5'), kAR15},
    {eglp_fourcc('A', 'B', '1', '5'), kAB15}, {eglp_fourcc('R', 'A', '1', '5'), kRA15},
    {eglp_fourcc('B', 'A', '1', '5'), kBA15}, {eglp_fourcc('R', 'G', '1', '6'), kRG16},
    {eglp_fourcc('B', 'G', '1', '6'), kBG16}, {eglp_fourcc('R', 'G', '2', '4'), kRG24},
    {eglp_fourcc('B', 'G', '2', '4'), kBG24}, {eglp_fourcc('X', 'R', '2', '4'), kXR24},
    {eglp_fourcc('X', 'B', '2', '4'), kXB24}, {eglp_fourcc('R', 'X', '2', '4'), kRX24},
    {eglp_fourcc('B', 'X', '2', '4'), kBX24}, {eglp_fourcc('A', 'R', '2', '4'), kAR24},
    {eglp_fourcc('A', 'B', '2', '4'), kAB24}, {eglp_fourcc('R', 'A', '2', '4'), kRA24},
    {eglp_fourcc('B', 'A', '2', '4'), kBA24},
};

// The lowest set bit of a mask within `bits` bits, -1 when there is none.
int32_t x11p_lowest_bit(unsigned long mask, int32_t bits)
{
    for (int32_t i = 0; i < bits; i++)
        if ((mask >> i) & 1)
            return i;
    return -1;
}

} // namespace

uint64_t x11p_layout_format(const x11p_layout &l)
{
    for (const x11p_layout_row &row : kLayouts) {
        const x11p_layout &r = row.layout;
        if (r.red_shift == l.red_shift && r.green_shift == l.green_shift && r.blue_shift == l.blue_shift &&
            r.alpha_shift == l.alpha_shift && r.alpha_bits == l.alpha_bits && r.bits_per_pixel == l.bits_per_pixel)
            return row.format;
    }
    return 0;
}

// On false, only the three colour shifts have been written. On true, alpha_bits is still the
// caller's to set before a lookup.
bool x11p_visual_layout(const XVisualInfo &visual, int32_t bits, x11p_layout *out)
{
    out->red_shift = x11p_lowest_bit(visual.red_mask, bits);
    out->green_shift = x11p_lowest_bit(visual.green_mask, bits);
    out->blue_shift = x11p_lowest_bit(visual.blue_mask, bits);
    if (out->red_shift < 0 || out->green_shift < 0 || out->blue_shift < 0)
        return false;
    // Masks 0xf800, 0x7e0 and 0x1f in 16 bits sum to 16, so there is no alpha. Masks 0x7c00, 0x3e0
    // and 0x1f sum to 15, which puts alpha at bit 15.
    const int32_t sum = __builtin_popcountl(visual.red_mask) + __builtin_popcountl(visual.green_mask) +
                        __builtin_popcountl(visual.blue_mask);
    // The colour channels fill the pixel, or alpha sits below them when none
    // starts at bit 0, or above them.
    if (sum == bits)
        out->alpha_shift = -1;
    else if (out->red_shift != 0 && out->green_shift != 0 && out->blue_shift != 0)
        out->alpha_shift = 0;
    else
        out->alpha_shift = sum;
    out->bits_per_pixel = bits;
    return true;
}

uint64_t x11p_fourcc_format(uint32_t fourcc)
{
    for (const x11p_fourcc_row &row : kFourccs)
        if (row.fourcc == fourcc)
            return row.format;
    return 0;
}

// The display's format of a depth row that no visual gave, from the channel
// order of its depth-32 format; 0 when that order is not known.
uint64_t x11p_derived_format(uint32_t row, uint64_t depth32)
{
    // The position of depth32 here picks the column of kDerived. Rows without alpha keep only
    // whether red is lowest or highest, so kAB24 and kBA24 both give kBG24 in row 3. The row is
    // not checked and must be below X11P_FORMAT_COUNT.
    static const uint64_t kOrders[4] = {kAB24, kAR24, kBA24, kRA24};
    static const uint64_t kDerived[X11P_FORMAT_COUNT][4] = {
        {0, 0, 0, 0},
        {kXB24, kXR24, kBX24, kRX24},
        {kXB24, kXR24, kBX24, kRX24},
        {kBG24, kRG24, kBG24, kRG24},
        {kBG16, kRG16, kBG16, kRG16},
        {kAB15, kAR15, kBA15, kRA15},
        {kAB12, kAR12, kBA12, kRA12},
    };
    for (uint32_t k = 0; k < 4; k++)
        if (kOrders[k] == depth32)
            return kDerived[row][k];
    return 0;
}

uint64_t x11p_c8_format(void)
{
    return kC8;
}

// With kAR24 as row 0, later derivations take the second column, such as kRG16 for row 4.
uint64_t x11p_default_format(uint32_t row)
{
    return row == 0 ? kAR24 : kXR24;
}
