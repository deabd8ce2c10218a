#ifndef VEXA_BLIT_GLSL_INTERNAL_H
#define VEXA_BLIT_GLSL_INTERNAL_H

// What the getters share with the get path: the key of records whose
// enabled targets the caller already knows, and the get path for a key
// packed that way.

#include "gfx/blit/glsl/vexa_blit_glsl.h"

// `enabled` has bit i exactly when targets[i] is enabled (0 with no
// records); the same key as gfx_glsl_program_key.
uint64_t gfxp_glsl_key_of(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t enabled,
                          uint32_t pattern);
gfx_program_variant *gfxp_glsl_program_get_keyed(gfx_device *device, uint64_t key, gfx_internal_glsl_kind kind,
                                                 const gfx_glsl_target_desc *targets, uint32_t pattern);

#endif
