#ifndef VEXA_GLES_TEXTURE_PARAMS_H
#define VEXA_GLES_TEXTURE_PARAMS_H

// Texture parameters: the target rule every glTexParameter* body applies,
// the level, mipmap-generation and ASTC-precision setters the per-pname
// dispatch calls, and what decides whether a context is protected.

#include <stdint.h>

#include "gles/objects/vexa_gles_texture.h"

struct gles_context;
struct gles_framebuffer;
struct gles_cmd_batch;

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

// The own sampler descriptor of the texture bound at (kind, unit), NULL
// when none is bound there.
gles_sampler_desc *gles_texture_unit_get_sampler_desc(gles_context *ctx, gles_texture_kind kind, uint32_t unit);
// The frame state has an open compute batch.
bool gles_frame_has_compute_batch(const gles_context *ctx);
// Bit of the frame state's texture-usage word: no texture the last draw
// sampled went through mipmaps.
#define GLES_FRAME_TEXTURES_UNMIPMAPPED 0x1u
void gles_frame_set_mipmapped_sampling(gles_context *ctx, uint8_t mipmapped);
// Before a batch is submitted: the completion event of the framebuffer's
// open render batch, else of the open compute batch, else of the transfer
// batch, becomes an in-flight event of the context, so that the next fence
// covers it. 0 or the status (2) of a failed allocation.
uint32_t gles_sync_add_frame_event(gles_context *ctx, gles_framebuffer *fb);
// The event glWaitSync left in the context holds back all work the frame
// state's queue receives from now on; 0 without one.
uint32_t gles_sync_apply_wait_to_frame(gles_context *ctx, gles_cmd_batch *batch);
// OpenGL ES 1.1 cropped drawing: the texture coordinates of the crop
// rectangle's corners (x0, y0, x0, y1, x1, y0, x1, y1); eight zeros without
// an image of some size at image 0.
void gles1_texture_get_crop_coords(gles_context *ctx, gles_texture_kind kind, uint32_t unit, float out[8]);

// Whether the context renders protected content (GL_TEXTURE_PROTECTED_EXT
// applies only there): its creator flag is set.
bool gles_context_is_protected(const gles_context *ctx);

#endif
