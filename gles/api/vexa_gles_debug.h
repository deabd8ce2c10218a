#ifndef VEXA_GLES_DEBUG_H
#define VEXA_GLES_DEBUG_H

// Debug output of a context: where every GL error's message goes.

#include <stdint.h>

struct gles_context;

// Delivers or logs message `id` (`length` characters of `text`) as an API
// error of high severity when the context's debug output wants it.
void gles_debug_report_error(gles_context *ctx, uint32_t id, uint32_t length, const char *text);

// What the state queries report of the message log and the group stack.
uint32_t gles_debug_get_logged_count(gles_context *ctx);
uint32_t gles_debug_get_next_message_length(gles_context *ctx);
uint32_t gles_debug_get_group_depth(gles_context *ctx);

#endif
