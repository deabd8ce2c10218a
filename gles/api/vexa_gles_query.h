#ifndef VEXA_GLES_QUERY_H
#define VEXA_GLES_QUERY_H

// State queries: glGet* look a pname up in the table of state both API
// generations have, then in the table of OpenGL ES 2.0-3.2 state and limits,
// and write the answer converted to the type the query asks for.

#include <stdint.h>

#include "gles/api/vexa_gles_convert.h"

struct gles_context;

// 1 when pname is in the common table (the answer is then written as
// `type`, which may be GLES_VALUE_FIXED for OpenGL ES 1.1), 0 otherwise with
// nothing written and no error.
uint32_t gles_state_query_common(gles_context *ctx, uint32_t pname, void *out, gles_value_type type);
// The same for the OpenGL ES 2.0-3.2 state, limits and indexed queries.
uint32_t gles_state_query_gles2(gles_context *ctx, uint32_t pname, void *out, gles_value_type type);
// The whole OpenGL ES 2.0-3.2 query: 1 when answered, 0 after an error
// (a NULL `out`, or a pname in neither table).
uint32_t gles_state_query(gles_context *ctx, uint32_t pname, void *out, gles_value_type type);
// 1 when pname is GL_DEBUG_CALLBACK_FUNCTION or GL_DEBUG_CALLBACK_USER_PARAM
// (the answer is then written), 0 otherwise.
uint32_t gles_get_debug_callback_pointer(gles_context *ctx, uint32_t pname, void **out);

#endif
