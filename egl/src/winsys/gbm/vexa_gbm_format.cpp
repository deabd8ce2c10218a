// The GBM format tables: plane counts, bits per pixel, and which formats
// buffer objects can be made and imported in.

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"

namespace {

struct gbmp_format_row {
    uint32_t fourcc;
    int32_t planes;
    // Zero means the table gives no single figure, as for the YUV formats and for R16 and GR32.
    uint32_t bpp;
};

// A row here does not mean the format is offered: gbmp_format_supported decides that without
// reading this table. NV12 has a row with two planes and is still refused.
const gbmp_format_row kFormats[] = {
    {gbmp_fourcc("C8  "), 1, 8},  {gbmp_fourcc("R8  "), 1, 8},  {gbmp_fourcc("R16 "), 1, 0},
    {gbmp_fourcc("GR32"), 1, 0},  {gbmp_fourcc("RGB8"), 1, 8},  {gbmp_fourcc("BGR8"), 1, 8},
    {gbmp_fourcc("RG16"), 1, 16}, {gbmp_fourcc("BG16"), 1, 16}, {gbmp_fourcc("RG24"), 1, 24},
    {gbmp_fourcc("BG24"), 1, 24}, {gbmp_fourcc("XR12"), 1, 16}, {gbmp_fourcc("XB12"), 1, 16},
    {gbmp_fourcc("RX12"), 1, 16}, {gbmp_fourcc("BX12"), 1, 16}, {gbmp_fourcc("AR12"), 1, 16},
    {gbmp_fourcc("AB12"), 1, 16}, {gbmp_fourcc("RA12"), 1, 16}, {gbmp_fourcc("BA12"), 1, 16},
    {gbmp_fourcc("XR15"), 1, 16}, {gbmp_fourcc("XB15"), 1, 16}, {gbmp_fourcc("RX15"), 1, 16},
    {gbmp_fourcc("BX15"), 1, 16}, {gbmp_fourcc("AR15"), 1, 16}, {gbmp_fourcc("AB15"), 1, 16},
    {gbmp_fourcc("RA15"), 1, 16}, {gbmp_fourcc("BA15"), 1, 16}, {gbmp_fourcc("XR24"), 1, 32},
    {gbmp_fourcc("XB24"), 1, 32}, {gbmp_fourcc("RX24"), 1, 32}, {gbmp_fourcc("BX24"), 1, 32},
    {gbmp_fourcc("AR24"), 1, 32}, {gbmp_fourcc("AB24"), 1, 32}, {gbmp_fourcc("RA24"), 1, 32},
    {gbmp_fourcc("BA24"), 1, 32}, {gbmp_fourcc("XR30"), 1, 32}, {gbmp_fourcc("XB30"), 1, 32},
    {gbmp_fourcc("RX30"), 1, 32}, {gbmp_fourcc("BX30"), 1, 32}, {gbmp_fourcc("AR30"), 1, 32},
    {gbmp_fourcc("AB30"), 1, 32}, {gbmp_fourcc("RA30"), 1, 32}, {gbmp_fourcc("BA30"), 1, 32},
    {gbmp_fourcc("AB4H"), 1, 64}, {gbmp_fourcc("YUYV"), 1, 0},  {gbmp_fourcc("YVYU"), 1, 0},
    {gbmp_fourcc("UYVY"), 1, 0},  {gbmp_fourcc("VYUY"), 1, 0},  {gbmp_fourcc("AYUV"), 1, 0},
    {gbmp_fourcc("Y210"), 1, 0},  {gbmp_fourcc("Y410"), 1, 0},  {gbmp_fourcc("Y0L2"), 1, 0},
    {gbmp_fourcc("YU08"), 1, 0},  {gbmp_fourcc("YU10"), 1, 0},  {gbmp_fourcc("NV12"), 2, 0},
    {gbmp_fourcc("NV21"), 2, 0},  {gbmp_fourcc("NV15"), 2, 0},  {gbmp_fourcc("NV16"), 2, 0},
    {gbmp_fourcc("NV61"), 2, 0},  {gbmp_fourcc("P010"), 2, 0},  {gbmp_fourcc("P210"), 2, 0},
    {gbmp_fourcc("YU11"), 3, 0},  {gbmp_fourcc("YV11"), 3, 0},  {gbmp_fourcc("YU12"), 3, 0},
    {gbmp_fourcc("YV12"), 3, 0},  {gbmp_fourcc("YU16"), 3, 0},  {gbmp_fourcc("YV16"), 3, 0},
    {gbmp_fourcc("YU24"), 3, 0},  {gbmp_fourcc("YV24"), 3, 0},  {gbmp_fourcc("YUV9"), 3, 0},
    {gbmp_fourcc("YVU9"), 3, 0},  {gbmp_fourcc("Q410"), 3, 0},  {gbmp_fourcc("Q401"), 3, 0},
};

// YUV formats that are never offered, whatever the colour-buffer layer
// knows of them.
const uint32_t kRefusedYuv[] = {
    gbmp_fourcc("P010"), gbmp_fourcc("P210"), gbmp_fourcc("Y210"), gbmp_fourcc("Q410"), gbmp_fourcc("Y410"),
    gbmp_fourcc("YU10"), gbmp_fourcc("Q401"), gbmp_fourcc("YU11"), gbmp_fourcc("YV11"), gbmp_fourcc("NV21"),
    gbmp_fourcc("NV61"), gbmp_fourcc("YU12"), gbmp_fourcc("NV12"), gbmp_fourcc("YV12"), gbmp_fourcc("Y0L2"),
    gbmp_fourcc("YU24"), gbmp_fourcc("YV24"), gbmp_fourcc("NV15"), gbmp_fourcc("YU16"), gbmp_fourcc("NV16"),
    gbmp_fourcc("YV16"), gbmp_fourcc("YU08"), gbmp_fourcc("YVU9"), gbmp_fourcc("YUV9"), gbmp_fourcc("YVYU"),
    gbmp_fourcc("AYUV"), gbmp_fourcc("YUYV"), gbmp_fourcc("VYUY"), gbmp_fourcc("UYVY"),
};

// The fourcc must match exactly. Unlike the dumb-buffer lookup, this one does not clear the
// big-endian bit, so a fourcc with that bit set gives NULL.
const gbmp_format_row *gbmp_format_find(uint32_t format)
{
    for (const gbmp_format_row &row : kFormats)
        if (row.fourcc == format)
            return &row;
    return nullptr;
}

} // namespace

// An unknown format gives 0 planes, not a negative error.
// gbm_device_get_format_modifier_plane_count passes this on unchanged, and the modifier plays no
// part in it.
int32_t gbmp_format_plane_count(uint32_t format)
{
    const gbmp_format_row *row = gbmp_format_find(format);
    return row != nullptr ? row->planes : 0;
}

// The result 0 has two meanings, an unknown format or a row without a figure, so a caller must
// check for it before dividing. AR24 gives 32, while NV12 and a fourcc with no row both give 0.
uint32_t gbmp_format_bpp(uint32_t format)
{
    const gbmp_format_row *row = gbmp_format_find(format);
    return row != nullptr ? row->bpp : 0;
}

// GBMP_MOD_INVALID stands for "no modifier given" and is passed on as 0, so both values yield the
// same pixel format. That is why gbm_device_is_format_supported can pass 0 while
// gbm_surface_create_with_modifiers passes GBMP_MOD_INVALID for the same question.
uint64_t gbmp_pixel_format(uint32_t format, uint64_t modifier)
{
    return egl_cobj_surface_format_create(format, modifier == GBMP_MOD_INVALID ? 0 : modifier, 0);
}

bool gbmp_format_supported(uint32_t format, uint64_t modifier)
{
    if (format == GBMP_FORMAT_LEGACY)
        return false;
    // The refusals come before the colour-buffer layer is asked, so its answer cannot bring one of
    // them back. Each format with two or three planes in kFormats is on this list, so a format
    // from that table that passes has one plane. A multi-plane format added there needs an entry
    // here too if it is to stay refused.
    for (uint32_t refused : kRefusedYuv)
        if (refused == format)
            return false;
    // Past the refusals, the colour-buffer layer decides: a pixel format of 0 means that it has
    // none for this format and modifier.
    return gbmp_pixel_format(format, modifier) != 0;
}
