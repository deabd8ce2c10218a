// The image format table: every format the device supports, in the order
// clGetSupportedImageFormats lists them.

#include "cl/src/vexa_vcl_image_format_table.h"

namespace {

constexpr uint8_t RWX = VCL_ACCESS_READ | VCL_ACCESS_WRITE | VCL_ACCESS_READ_WRITE;
constexpr uint8_t WX = VCL_ACCESS_WRITE | VCL_ACCESS_READ_WRITE;
constexpr uint8_t R = VCL_ACCESS_READ;
constexpr uint8_t Y = VCL_ACCESS_YUV;

// By kind: buffer, 2D, 3D, 2D array, 1D, 1D array, 1D buffer, pipe.
constexpr uint8_t vclp_access_sets[][VCL_IMAGE_KIND_COUNT] = {
    {0, RWX, RWX, RWX, RWX, RWX, RWX, 0}, // A
    {0, R, R, R, R, R, R, 0},             // B
    {0, RWX, 0, RWX, RWX, RWX, RWX, 0},   // C
    {0, WX, WX, WX, WX, WX, WX, 0},       // D
    {0, Y, Y, 0, Y, 0, 0, 0},             // E
};

constexpr vcl_image_format_row vclp_row(cl_channel_order order, cl_channel_type type, uint8_t hardware_code,
                                        uint8_t component_code, uint8_t component_code_egl, uint8_t srgb,
                                        uint8_t access_set)
{
    return {{order - 0x10B0u, type - 0x10D0u}, hardware_code, component_code, component_code_egl, srgb, access_set};
}

} // namespace

const vcl_image_format_row vcl_image_format_rows[VCL_IMAGE_FORMAT_ROW_COUNT] = {
    vclp_row(CL_RGBA, CL_UNORM_INT8, 0xBB, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_UNORM_INT16, 0xBC, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_SIGNED_INT8, 0xDB, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_SIGNED_INT16, 0xDC, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_SIGNED_INT32, 0xDD, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_UNSIGNED_INT8, 0x9B, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_UNSIGNED_INT16, 0x9C, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_UNSIGNED_INT32, 0x9D, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_HALF_FLOAT, 0xDF, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_FLOAT, 0xBF, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_BGRA, CL_UNORM_INT8, 0xBB, 0x04, 0x04, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGB, CL_UNORM_INT8, 0xB3, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGB, CL_UNORM_SHORT_565, 0x40, 0x14, 0x14, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGB, CL_UNORM_SHORT_555, 0x41, 0x14, 0x04, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGB, CL_UNORM_INT_101010, 0x43, 0x14, 0x04, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_sRGBA, CL_UNORM_INT8, 0xBB, 0x00, 0x00, 1, VCL_ACCESS_SET_B),
    vclp_row(CL_sBGRA, CL_UNORM_INT8, 0xBB, 0x04, 0x04, 1, VCL_ACCESS_SET_B),
    vclp_row(CL_sRGB, CL_UNORM_INT8, 0xB3, 0x10, 0x10, 1, VCL_ACCESS_SET_B),
    vclp_row(CL_ABGR, CL_UNORM_INT8, 0xBB, 0x0C, 0x0C, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_DEPTH, CL_UNORM_INT16, 0xA4, 0x10, 0x00, 0, VCL_ACCESS_SET_C),
    vclp_row(CL_DEPTH, CL_FLOAT, 0xA7, 0x10, 0x00, 0, VCL_ACCESS_SET_C),
    vclp_row(CL_R, CL_SNORM_INT8, 0x63, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_SNORM_INT16, 0x64, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_SNORM_INT8, 0x6B, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_SNORM_INT16, 0x6C, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_SNORM_INT8, 0x7B, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RGBA, CL_SNORM_INT16, 0x7C, 0x00, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_A, CL_SNORM_INT8, 0x63, 0x08, 0x08, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_SNORM_INT16, 0x64, 0x08, 0x08, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_R, CL_UNORM_INT8, 0xA3, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_UNORM_INT16, 0xA4, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_SIGNED_INT8, 0xC3, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_SIGNED_INT16, 0xC4, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_SIGNED_INT32, 0xC5, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_UNSIGNED_INT8, 0x83, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_UNSIGNED_INT16, 0x84, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_UNSIGNED_INT32, 0x85, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_HALF_FLOAT, 0xC7, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_R, CL_FLOAT, 0xA7, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_A, CL_UNORM_INT8, 0x1A, 0x00, 0x00, 0, VCL_ACCESS_SET_B),
    vclp_row(CL_A, CL_UNORM_INT16, 0xA4, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_SIGNED_INT8, 0xC3, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_SIGNED_INT16, 0xC4, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_SIGNED_INT32, 0xC5, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_UNSIGNED_INT8, 0x83, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_UNSIGNED_INT16, 0x84, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_UNSIGNED_INT32, 0x85, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_HALF_FLOAT, 0xC7, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_A, CL_FLOAT, 0xA7, 0x0C, 0x0C, 0, VCL_ACCESS_SET_D),
    vclp_row(CL_RG, CL_UNORM_INT8, 0xAB, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_UNORM_INT16, 0xAC, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_SIGNED_INT8, 0xCB, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_SIGNED_INT16, 0xCC, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_SIGNED_INT32, 0xCD, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_UNSIGNED_INT8, 0x8B, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_UNSIGNED_INT16, 0x8C, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_UNSIGNED_INT32, 0x8D, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_HALF_FLOAT, 0xCF, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_RG, CL_FLOAT, 0xAF, 0x10, 0x10, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_INTENSITY, CL_UNORM_INT8, 0xA3, 0xE2, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_INTENSITY, CL_UNORM_INT16, 0xA4, 0xE2, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_INTENSITY, CL_SNORM_INT8, 0x63, 0xE2, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_INTENSITY, CL_SNORM_INT16, 0x64, 0xE2, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_INTENSITY, CL_HALF_FLOAT, 0xC7, 0xE2, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_INTENSITY, CL_FLOAT, 0xA7, 0xE2, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_LUMINANCE, CL_UNORM_INT8, 0xA3, 0xE3, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_LUMINANCE, CL_UNORM_INT16, 0xA4, 0xE3, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_LUMINANCE, CL_SNORM_INT8, 0x63, 0xE3, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_LUMINANCE, CL_SNORM_INT16, 0x64, 0xE3, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_LUMINANCE, CL_HALF_FLOAT, 0xC7, 0xE3, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(CL_LUMINANCE, CL_FLOAT, 0xA7, 0xE3, 0x00, 0, VCL_ACCESS_SET_A),
    vclp_row(0x10C4, CL_UNSIGNED_INT8, 0x9B, 0x00, 0x00, 0, VCL_ACCESS_SET_E),
    vclp_row(0x10C5, CL_UNSIGNED_INT8, 0x9B, 0x00, 0x00, 0, VCL_ACCESS_SET_E),
};

uint64_t vcl_image_format_row_word(const vcl_image_format_row &row)
{
    // Hardware code in bits 12-19, component code in 0-7, sRGB in 20 and
    // the linear layout (2) in bits 23-26.
    return static_cast<uint64_t>(row.hardware_code) << 12 | row.component_code | static_cast<uint64_t>(row.srgb) << 20 |
           0x1000000u;
}

uint32_t vcl_image_format_row_access(const vcl_image_format_row &row, uint32_t kind)
{
    return kind < VCL_IMAGE_KIND_COUNT ? vclp_access_sets[row.access_set][kind] : 0;
}

bool vcl_image_format_row_allows(const vcl_image_format_row &row, uint32_t access, uint32_t kind)
{
    return access != 0 && (vcl_image_format_row_access(row, kind) & access) == access;
}
