#ifndef VEXA_GLES1_QUERY_H
#define VEXA_GLES1_QUERY_H

// The state queries of an OpenGL ES 1.1 context: the fixed-function state,
// then the state both API generations have, then the OpenGL ES 1.1 state
// and limits.

#include <stdint.h>

#include "gles/api/vexa_gles_convert.h"

struct gles_context;

// True when pname is fixed-function state (the value is then written as
// `type`), false otherwise with nothing written and no error.
bool gles1_get_fixed_state(gles_context *ctx, uint32_t pname, void *out, gles_value_type type);
// The whole OpenGL ES 1.1 query: true when answered, false after an error.
bool gles1_state_query(gles_context *ctx, uint32_t pname, void *out, gles_value_type type);

#endif
