// The sticky GL error of a context and the messages it reports.

#include <GLES3/gl32.h>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_debug.h"
#include "gles/api/vexa_gles_error.h"

namespace {

// The longest text the debug output takes, terminator included.
constexpr size_t glesp_debug_message_max = 1024;

// Message of each status code 0 to 3.
constexpr uint32_t glesp_status_messages[] = {GLES_MESSAGE_NO_ERROR, GLES_MESSAGE_GPU_MEMORY, GLES_MESSAGE_CPU_MEMORY,
                                              GLES_MESSAGE_EXECUTION_FAILED};

} // namespace

void gles_set_error(gles_context *ctx, uint32_t index, uint32_t message)
{
    // The index and message are stored together, so they describe the same error. After
    // INVALID_ENUM (1) and then INVALID_VALUE (2), index 1 is kept and gles_get_error returns
    // 0x500.
    if (ctx->error == GLES_ERROR_NONE) {
        ctx->error = index;
        ctx->error_message = message;
    }
    // Every error reaches the debug output, also those that are not kept.
    gles_report_message(ctx, message);
}

GLenum gles_get_error(gles_context *ctx)
{
    uint32_t index = ctx->error;
    if (index == GLES_ERROR_NONE)
        return GL_NO_ERROR;
    // Cleared on reading, so the next error can be recorded; a second call in a row gives
    // GL_NO_ERROR.
    ctx->error = GLES_ERROR_NONE;
    ctx->error_message = GLES_MESSAGE_NO_ERROR;
    // For example, index 8 gives 0x507, GL_CONTEXT_LOST.
    return index + 0x4FFu;
}

bool gles_check_input_pointer(gles_context *ctx, const void *pointer)
{
    if (pointer != nullptr)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    return false;
}

// A count of zero returns false without an error, even when the array is null.
bool gles_check_name_array(gles_context *ctx, int32_t n, const void *names, uint32_t null_message)
{
    // A message number, not a limit on n.
    const uint32_t negative_n = 64;
    if (n < 0)
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, negative_n);
    else if (n > 0 && names == nullptr)
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, null_message);
    return n > 0 && names != nullptr;
}

bool gles_check_output_pointer(gles_context *ctx, const void *pointer)
{
    if (pointer != nullptr)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
    return false;
}

void gles_set_error_from_status(gles_context *ctx, uint32_t status)
{
    // A success is no error: recording one would fail a call that worked.
    if (status == 0)
        return;
    if (status == 3) {
        gles_context_mark_lost(ctx);
        // Asked again after marking, because not every context becomes lost on a failed execution.
        // One that does not falls through and gets GL_OUT_OF_MEMORY with the execution-failed
        // message.
        if (gles_context_is_lost(ctx) != 0) {
            gles_set_error(ctx, GLES_ERROR_CONTEXT_LOST, GLES_MESSAGE_CONTEXT_LOST);
            return;
        }
    }
    // The bound keeps the index inside the four-entry table: status 1 picks the GPU memory
    // message, while 7 falls back to execution failed.
    uint32_t message = status < 4 ? glesp_status_messages[status] : GLES_MESSAGE_EXECUTION_FAILED;
    gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, message);
}

void gles_get_pending_error(const gles_context *ctx, uint32_t *index, uint32_t *message)
{
    if (index != nullptr)
        *index = ctx->error;
    if (message != nullptr)
        *message = ctx->error_message;
}

// Unlike gles_set_error, this sends nothing to the debug output, so an error taken with
// gles_get_pending_error can be put back without being reported twice.
void gles_set_pending_error(gles_context *ctx, uint32_t index, uint32_t message)
{
    ctx->error = index;
    ctx->error_message = message;
}

// The message number also serves as the debug message id. The text is measured here, with the scan
// bounded by glesp_debug_message_max, and its length is passed along.
void gles_report_message(gles_context *ctx, uint32_t message)
{
    const char *text = gles_get_message_text(message);
    size_t length = cutils_cstr_strnlen(text, glesp_debug_message_max);
    gles_debug_report_error(ctx, message, static_cast<uint32_t>(length), text);
}
