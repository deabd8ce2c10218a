#ifndef VEXA_GLES_ERROR_H
#define VEXA_GLES_ERROR_H

// GL errors of a context: one pending error that glGetError reads and
// clears, each carrying a message of the message table.

#include <stdint.h>

#include "gles/api/vexa_gles_messages.h"

struct gles_context;

// Error indexes: GL error enum = index + 0x4FF.
#define GLES_ERROR_NONE 0u
#define GLES_ERROR_INVALID_ENUM 1u
#define GLES_ERROR_INVALID_VALUE 2u
#define GLES_ERROR_INVALID_OPERATION 3u
#define GLES_ERROR_STACK_OVERFLOW 4u
#define GLES_ERROR_STACK_UNDERFLOW 5u
#define GLES_ERROR_OUT_OF_MEMORY 6u
#define GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION 7u
#define GLES_ERROR_CONTEXT_LOST 8u

// Records an error (index 1 to 8) unless one is pending: the first error
// since the last glGetError sticks. Every call reports its message.
void gles_set_error(gles_context *ctx, uint32_t index, uint32_t message);

// Turns a failed internal operation's status (1 GPU memory, 2 CPU memory,
// 3 execution failed) into a GL error; status 0 records nothing. A failed
// execution loses a context made to lose itself on reset.
void gles_set_error_from_status(gles_context *ctx, uint32_t status);

// The pending error and its message, left in place. Either output may be NULL.
void gles_get_pending_error(const gles_context *ctx, uint32_t *index, uint32_t *message);
// Overwrites the pending error, also when one is pending; index 0 clears it.
void gles_set_pending_error(gles_context *ctx, uint32_t index, uint32_t message);

// false after recording GL_INVALID_VALUE "input buffer pointer is NULL" or
// "output buffer pointer is NULL" for a NULL array.
bool gles_check_input_pointer(gles_context *ctx, const void *pointer);
bool gles_check_output_pointer(gles_context *ctx, const void *pointer);

// The count and array of a gen or delete call: false when there is nothing
// to do, after GL_INVALID_VALUE "<n> is negative" or, for a missing array,
// `null_message`.
bool gles_check_name_array(gles_context *ctx, int32_t n, const void *names, uint32_t null_message);

// Offers message `id` to the debug output.
void gles_report_message(gles_context *ctx, uint32_t message);

#endif
