#ifndef VEXA_GLES_TEXTURE_PARAMS_H
#define VEXA_GLES_TEXTURE_PARAMS_H

// Texture parameters: the target rule every glTexParameter* body applies,
// the level, mipmap-generation and ASTC-precision setters the per-pname
// dispatch calls, and what decides whether a context is protected.

#include <stdint.h>

#include "gles/objects/vexa_gles_texture.h"

struct gles_context;

// Flags of the texture parameters beside those of vexa_gles_texture.h.
#define GLES_TEXTURE_FLAG_PROTECTED 0x4000u

// The kind of a parameter target; false after recording the error, which
// also covers the values the external and multisample kinds refuse.
bool gles_tex_parameter_target_to_kind(gles_context *ctx, uint32_t target, uint32_t pname, int32_t value,
                                       int32_t *kind);

// Under the update lock; 1 when the texture changed, 0 unchanged or after
// the GL error.
uint8_t gles_tex_parameter_set_generate_mipmap(gles_context *ctx, gles_texture *texture, gles_texture_shared *shared,
                                               int32_t value);
uint8_t gles_tex_parameter_set_base_level(gles_context *ctx, gles_texture *texture, int32_t value);
uint8_t gles_tex_parameter_set_max_level(gles_context *ctx, gles_texture *texture, int32_t value);
uint8_t gles_tex_parameter_set_astc_decode_precision(gles_context *ctx, gles_texture *texture, int32_t value);
uint32_t gles_swizzle_pname_to_component(uint32_t pname);

// Whether the context renders protected content (GL_TEXTURE_PROTECTED_EXT
// applies only there).
bool gles_context_is_protected(const gles_context *ctx);

// Private, until protected contexts land: what the stand-in above asks
// (NULL: no context is protected).
typedef bool (*glesp_protected_hook_fn)(const gles_context *ctx);
void glesp_set_protected_context_hook(glesp_protected_hook_fn hook);

#endif
