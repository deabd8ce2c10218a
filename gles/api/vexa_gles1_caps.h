#ifndef VEXA_GLES1_CAPS_H
#define VEXA_GLES1_CAPS_H

// The capabilities of the OpenGL ES 1.1 fixed-function state (lighting, fog,
// texturing, line smoothing...), which live in that state rather than in
// enable_bits.

#include <stdint.h>

struct gles_context;

// True when cap is a fixed-function capability (it is then applied), false
// otherwise, with nothing changed and no error.
bool gles1_set_fixed_capability(gles_context *ctx, uint32_t cap, uint8_t enabled);
// The capability's state; an unknown cap is reported and reads as false.
bool gles1_is_fixed_capability_enabled(gles_context *ctx, uint32_t cap);

#endif
