#ifndef VEXA_COBJ_HOST_IMAGE_H
#define VEXA_COBJ_HOST_IMAGE_H

#include <stdint.h>

// The 64-bit surface format word; 0 is no format. Redeclared here so that the
// CPU view does not drag in the format queries; the declaration is the same.
typedef uint64_t cobj_format;

// The CPU view of one image plane. An element is one block in the linear
// layout and one whole tile in the tiled layout, so the same record describes
// both: element (X, Y) lies at base + (X * element_pitch + Y * row_pitch) / 8.
// Mirrored and transposed destinations are expressed through the signs of the
// two pitches.
struct cobj_host_image {
    uint64_t base;
    int32_t element_pitch; // bits
    int32_t row_pitch;     // bits
    int32_t slice_pitch;   // bytes
    cobj_format format;
};

#endif
