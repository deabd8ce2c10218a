#ifndef VEXA_VCL_SAMPLER_H
#define VEXA_VCL_SAMPLER_H

// Sampler objects: the sampling state an application names once and sets
// as kernel arguments, with the descriptor pair each device of the context
// builds for it.

#include <stdint.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_sampler_descriptor.h"

// Key/value pairs of the three keys and the terminator.
#define VCL_SAMPLER_PROPERTY_WORDS 7u

// What a sampler is made from: addressing mode - 0x1130, filter mode -
// 0x1140, and the accepted property list (NULL or zero-terminated).
struct vcl_sampler_record {
    bool normalized;
    uint32_t addressing_index;
    uint32_t filter_index;
    const uint64_t *properties;
};

class vcl_sampler final : public vcl_object {
  public:
    vcl_sampler() : vcl_object(VCL_TAG_SAMPLER) {}
    // The device states back to their devices; the context goes in
    // on_last_release, after the block is back in its heap.
    ~vcl_sampler() override;
    void on_last_release() override;

    cl_sampler handle() { return vcl_object::handle<cl_sampler>(); }
    static vcl_sampler *from_handle(cl_sampler handle)
    {
        return static_cast<vcl_sampler *>(vcl_object_checked(handle, VCL_TAG_SAMPLER));
    }

    vcl_context *context = nullptr; // retained
    uint8_t normalized = 0;
    uint32_t addressing_index = 0;
    uint32_t filter_index = 0;
    uint64_t properties[VCL_SAMPLER_PROPERTY_WORDS] = {};
    // By device index.
    vcl_sampler_descriptor *states[VCL_CONTEXT_MAX_DEVICES] = {};
};

// A sampler with the state of every device of `context` that supports
// images: NULL with 2 when it cannot be allocated, 49 when no device
// supports images, or the first device failure.
vcl_sampler *vcl_sampler_create(vcl_context *context, const vcl_sampler_record *record, uint32_t *status);

// Parameter index = CL name - 0x1150 (0-4): 0 or 18.
uint32_t vcl_sampler_get_info(vcl_sampler *sampler, uint32_t index, size_t size, void *value, size_t *size_ret);

#endif
