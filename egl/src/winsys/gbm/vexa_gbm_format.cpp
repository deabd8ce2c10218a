// The GBM format tables: plane counts, bits per pixel, and which formats
// buffer objects can be made and imported in.

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"

namespace {

constexpr uint32_t fourcc(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

struct gbmp_format_row {
    uint32_t fourcc;
    int32_t planes;
    uint32_t bpp;
};

const gbmp_format_row kFormats[] = {
    {fourcc("C8  "), 1, 8},  {fourcc("R8  "), 1, 8},  {fourcc("R16 "), 1, 0},  {fourcc("GR32"), 1, 0},
    {fourcc("RGB8"), 1, 8},  {fourcc("BGR8"), 1, 8},  {fourcc("RG16"), 1, 16}, {fourcc("BG16"), 1, 16},
    {fourcc("RG24"), 1, 24}, {fourcc("BG24"), 1, 24}, {fourcc("XR12"), 1, 16}, {fourcc("XB12"), 1, 16},
    {fourcc("RX12"), 1, 16}, {fourcc("BX12"), 1, 16}, {fourcc("AR12"), 1, 16}, {fourcc("AB12"), 1, 16},
    {fourcc("RA12"), 1, 16}, {fourcc("BA12"), 1, 16}, {fourcc("XR15"), 1, 16}, {fourcc("XB15"), 1, 16},
    {fourcc("RX15"), 1, 16}, {fourcc("BX15"), 1, 16}, {fourcc("AR15"), 1, 16}, {fourcc("AB15"), 1, 16},
    {fourcc("RA15"), 1, 16}, {fourcc("BA15"), 1, 16}, {fourcc("XR24"), 1, 32}, {fourcc("XB24"), 1, 32},
    {fourcc("RX24"), 1, 32}, {fourcc("BX24"), 1, 32}, {fourcc("AR24"), 1, 32}, {fourcc("AB24"), 1, 32},
    {fourcc("RA24"), 1, 32}, {fourcc("BA24"), 1, 32}, {fourcc("XR30"), 1, 32}, {fourcc("XB30"), 1, 32},
    {fourcc("RX30"), 1, 32}, {fourcc("BX30"), 1, 32}, {fourcc("AR30"), 1, 32}, {fourcc("AB30"), 1, 32},
    {fourcc("RA30"), 1, 32}, {fourcc("BA30"), 1, 32}, {fourcc("AB4H"), 1, 64}, {fourcc("YUYV"), 1, 0},
    {fourcc("YVYU"), 1, 0},  {fourcc("UYVY"), 1, 0},  {fourcc("VYUY"), 1, 0},  {fourcc("AYUV"), 1, 0},
    {fourcc("Y210"), 1, 0},  {fourcc("Y410"), 1, 0},  {fourcc("Y0L2"), 1, 0},  {fourcc("YU08"), 1, 0},
    {fourcc("YU10"), 1, 0},  {fourcc("NV12"), 2, 0},  {fourcc("NV21"), 2, 0},  {fourcc("NV15"), 2, 0},
    {fourcc("NV16"), 2, 0},  {fourcc("NV61"), 2, 0},  {fourcc("P010"), 2, 0},  {fourcc("P210"), 2, 0},
    {fourcc("YU11"), 3, 0},  {fourcc("YV11"), 3, 0},  {fourcc("YU12"), 3, 0},  {fourcc("YV12"), 3, 0},
    {fourcc("YU16"), 3, 0},  {fourcc("YV16"), 3, 0},  {fourcc("YU24"), 3, 0},  {fourcc("YV24"), 3, 0},
    {fourcc("YUV9"), 3, 0},  {fourcc("YVU9"), 3, 0},  {fourcc("Q410"), 3, 0},  {fourcc("Q401"), 3, 0},
};

// YUV formats that are never offered, whatever the colour-buffer layer
// knows of them.
const uint32_t kRefusedYuv[] = {
    fourcc("P010"), fourcc("P210"), fourcc("Y210"), fourcc("Q410"), fourcc("Y410"), fourcc("YU10"),
    fourcc("Q401"), fourcc("YU11"), fourcc("YV11"), fourcc("NV21"), fourcc("NV61"), fourcc("YU12"),
    fourcc("NV12"), fourcc("YV12"), fourcc("Y0L2"), fourcc("YU24"), fourcc("YV24"), fourcc("NV15"),
    fourcc("YU16"), fourcc("NV16"), fourcc("YV16"), fourcc("YU08"), fourcc("YVU9"), fourcc("YUV9"),
    fourcc("YVYU"), fourcc("AYUV"), fourcc("YUYV"), fourcc("VYUY"), fourcc("UYVY"),
};

const gbmp_format_row *gbmp_format_find(uint32_t format)
{
    for (const gbmp_format_row &row : kFormats)
        if (row.fourcc == format)
            return &row;
    return nullptr;
}

} // namespace

int32_t gbmp_format_plane_count(uint32_t format)
{
    const gbmp_format_row *row = gbmp_format_find(format);
    return row != nullptr ? row->planes : 0;
}

uint32_t gbmp_format_bpp(uint32_t format)
{
    const gbmp_format_row *row = gbmp_format_find(format);
    return row != nullptr ? row->bpp : 0;
}

uint64_t gbmp_pixel_format(uint32_t format, uint64_t modifier)
{
    return egl_cobj_surface_format_create(format, modifier == GBMP_MOD_INVALID ? 0 : modifier, 0);
}

bool gbmp_format_supported(uint32_t format, uint64_t modifier)
{
    if (format == GBMP_FORMAT_LEGACY)
        return false;
    for (uint32_t refused : kRefusedYuv)
        if (refused == format)
            return false;
    return gbmp_pixel_format(format, modifier) != 0;
}
