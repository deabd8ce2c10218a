#ifndef VEXA_VCL_STRING_H
#define VEXA_VCL_STRING_H

// A reference-counted immutable string that runtime objects share (program
// options and similar texts): one block of the OpenCL heap holding the
// header, the length and the characters with their terminator.

#include <stdint.h>

#include "cl/src/vexa_vcl_object.h"

class vcl_string final : public vcl_refcounted {
  public:
    explicit vcl_string(uint64_t text_length) : length(text_length) {}
    ~vcl_string() override {}
    void on_last_release() override { vcl_object_destroy_default(this); }

    const char *text() const { return reinterpret_cast<const char *>(this + 1); }

    uint64_t length; // bytes without the terminator
    // The characters follow.
};

// The string of `text` with a count of 1, or NULL when the heap is
// exhausted (callers report status 2).
vcl_string *vcl_string_create(cctx_device_context *ctx, const char *text);

#endif
