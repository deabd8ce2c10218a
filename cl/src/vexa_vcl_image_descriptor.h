#ifndef VEXA_VCL_IMAGE_DESCRIPTOR_H
#define VEXA_VCL_IMAGE_DESCRIPTOR_H

// An image's descriptor as memory objects keep it: after creation, the
// extents a kind does not use hold 1 and both pitches their computed
// values.

#include <stdint.h>

class vcl_mem_object;

struct vcl_image_descriptor {
    uint32_t kind; // CL image type - 0x10F0
    uint64_t width;
    uint64_t height;
    uint64_t depth;
    uint64_t array_size;
    uint64_t row_pitch;
    uint64_t slice_pitch;
    uint32_t mip_levels;
    uint32_t samples;
    vcl_mem_object *memory_object; // the parent, or NULL
};

#endif
