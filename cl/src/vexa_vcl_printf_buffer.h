#ifndef VEXA_VCL_PRINTF_BUFFER_H
#define VEXA_VCL_PRINTF_BUFFER_H

// The printf ring of a device of a context: an internal buffer whose first
// 8 bytes are the ring size and the kernels' free-running write position,
// then the ring. The output is forwarded to the context's printf callback
// after each GPU command that finished.

#include <stddef.h>
#include <stdint.h>

class vcl_context;
class vcl_device;
class vcl_mem_object;
struct vcl_device_context_data;

#define VCL_PRINTF_HEADER_SIZE 8u

// What a context's printf callback receives.
typedef void (*vcl_printf_fn)(const char *buffer, size_t length, size_t final, void *user_data);

// The slot's buffer, made on first use; NULL when it cannot be made.
vcl_mem_object *vcl_context_get_printf_buffer(vcl_context *context, vcl_device_context_data *slot);
// Drops the slot's buffer.
void vcl_printf_slot_release(vcl_device_context_data *slot);
// Forwards what the kernels wrote since the last drain.
void vcl_printf_buffer_drain(vcl_context *context, vcl_device *device);

#endif
