#ifndef VEXA_GLES_BUFFER_DATA_H
#define VEXA_GLES_BUFFER_DATA_H

// What the buffer data store, mapping and transfer files share.

#include <stdint.h>

#include <EGL/egl.h>

#include "surfaces/vexa_cobj.h"

struct gles_context;

// EGL's client buffers (EGL_EXT_external_buffer): the size of the buffer's
// memory, and that memory as a buffer template that cannot make new
// instances. EGL status codes. Absent where GLES is linked without EGL.
extern "C" int32_t egl_client_buffer_get_size(void *client_buffer, uint64_t *size) __attribute__((weak));
extern "C" int32_t egl_client_buffer_import(void *client_buffer, uint64_t size, uint64_t memory_flags,
                                            cobj_buffer_template **out) __attribute__((weak));

// 64-byte blocks between memory barriers, then the tail.
void gles_buffer_copy_bytes(void *dst, const void *src, uint64_t size);
// The contents' version: the instance's own operation when it has one.
void gles_buffer_instance_advance_version(cobj_instance *instance);
// Whether [offset, offset + length) lies in the buffer; no sum is formed.
bool gles_buffer_range_fits(uint64_t buffer_size, uint64_t offset, uint64_t length);
void gles_buffer_storage_common(gles_context *ctx, uint32_t target, int64_t size, const void *data, uint32_t flags,
                                uint8_t external);

#endif
