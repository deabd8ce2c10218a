#ifndef VEXA_VCL_IMAGE_FORMAT_TABLE_H
#define VEXA_VCL_IMAGE_FORMAT_TABLE_H

// The platform's image format table: which CL formats each image kind
// supports for which access, with the hardware code, component codes and
// sRGB flag of the surface format word of each.

#include <stdint.h>

#include "cl/src/vexa_vcl_cl.h"

// A CL image format as indexes: channel order - 0x10B0 (0-22, 20-22 the
// three YUV orders 0x10C4-0x10C6) and channel type - 0x10D0 (0-14).
struct vcl_image_format {
    uint32_t order;
    uint32_t type;
};

inline bool operator==(const vcl_image_format &a, const vcl_image_format &b)
{
    return a.order == b.order && a.type == b.type;
}

// Access classes.
enum : uint32_t {
    VCL_ACCESS_READ = 1,
    VCL_ACCESS_WRITE = 2,
    VCL_ACCESS_READ_WRITE = 4,
    VCL_ACCESS_YUV = 8,
};

// Image kinds: CL image type - 0x10F0; 0 (buffer) and 7 (pipe) are no images.
#define VCL_IMAGE_KIND_COUNT 8
enum : uint32_t {
    VCL_IMAGE_KIND_2D = 1,
    VCL_IMAGE_KIND_3D = 2,
    VCL_IMAGE_KIND_2D_ARRAY = 3,
    VCL_IMAGE_KIND_1D = 4,
    VCL_IMAGE_KIND_1D_ARRAY = 5,
    VCL_IMAGE_KIND_1D_BUFFER = 6,
};

// The access sets of the rows: A read, write and read-write for every image
// kind; B read only; C as A but no 3D images; D write and read-write; E YUV
// for 2D, 3D and 1D images.
enum : uint8_t {
    VCL_ACCESS_SET_A,
    VCL_ACCESS_SET_B,
    VCL_ACCESS_SET_C,
    VCL_ACCESS_SET_D,
    VCL_ACCESS_SET_E,
};

struct vcl_image_format_row {
    vcl_image_format format;
    uint8_t hardware_code;
    uint8_t component_code;
    uint8_t component_code_egl; // for EGL interop
    uint8_t srgb;
    uint8_t access_set;
};

#define VCL_IMAGE_FORMAT_ROW_COUNT 73
extern const vcl_image_format_row vcl_image_format_rows[VCL_IMAGE_FORMAT_ROW_COUNT];

// The linear surface format word of a row outside EGL interop.
uint64_t vcl_image_format_row_word(const vcl_image_format_row &row);

// The access classes the row grants for `kind` (0 for kinds that are no
// images).
uint32_t vcl_image_format_row_access(const vcl_image_format_row &row, uint32_t kind);
// Whether the row grants every class of `access` for `kind`.
bool vcl_image_format_row_allows(const vcl_image_format_row &row, uint32_t access, uint32_t kind);

#endif
