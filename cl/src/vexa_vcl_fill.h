#ifndef VEXA_VCL_FILL_H
#define VEXA_VCL_FILL_H

// Fill commands: clEnqueueFillBuffer and clEnqueueFillImage dispatch the
// context's built-in fill kernels as NDRanges with their own command types.

#include <stdint.h>

#include "cl/src/vexa_vcl_cl.h"

class vcl_command_queue;
class vcl_mem_object;

enum : uint32_t {
    VCL_COMMAND_FILL_BUFFER = 23,
    VCL_COMMAND_FILL_IMAGE = 24,
};

// Components 0 to 2 through the sRGB encoding, component 3 as it is.
void vcl_fill_color_to_srgb(const float in[4], float out[4]);
// The alpha component first, for an alpha image filled through its red
// alias.
void vcl_fill_color_swap_alpha(const float in[4], float out[4]);

// After the entry point's checks: 0, or 2, 34, 44, 46, 53, or the status
// of the kernel fetch or of the NDRange enqueue. A size of 0 enqueues a
// command of the fill's type without work.
uint32_t vcl_enqueue_fill_buffer(vcl_command_queue *queue, vcl_mem_object *buffer, const void *pattern,
                                 uint64_t pattern_size, uint64_t offset, uint64_t size, uint32_t wait_count,
                                 const cl_event *wait_list, cl_event *event);
// `color` is 16 bytes: four floats, ints or unsigned ints by the image's
// channel type.
uint32_t vcl_enqueue_fill_image(vcl_command_queue *queue, vcl_mem_object *image, const void *color,
                                const uint64_t origin[3], const uint64_t region[3], uint32_t wait_count,
                                const cl_event *wait_list, cl_event *event);

#endif
