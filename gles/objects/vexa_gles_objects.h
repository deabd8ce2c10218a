#ifndef VEXA_GLES_OBJECTS_H
#define VEXA_GLES_OBJECTS_H

// What the GLES context needs of textures, buffers, samplers, vertex arrays
// and transform feedback: their context modules, the once-per-process format
// table and the EGL tex-image binding.

#include <stdint.h>

#include "gles/api/vexa_gles_namespace.h"
#include "gles/objects/vexa_gles_format.h"

struct gles_context;

uint32_t gles_buffer_context_init(gles_context *ctx);
void gles_buffer_context_term(gles_context *ctx);
uint32_t gles_texture_context_init(gles_context *ctx);
void gles_texture_context_term(gles_context *ctx);
uint32_t gles_sampler_context_init(gles_context *ctx);
void gles_sampler_context_term(gles_context *ctx);
uint32_t gles_vertex_array_context_init(gles_context *ctx);
void gles_vertex_array_context_term(gles_context *ctx);
uint32_t gles_transform_feedback_context_init(gles_context *ctx);
void gles_transform_feedback_context_term(gles_context *ctx);

// What the state queries read of the bindings. Target indices of textures:
// 0 2D, 1 cube map, 2 external, 3 3D, 4 2D array, 5 2D multisample, 6 2D
// multisample array, 7 cube-map array, 8 buffer.
uint32_t gles_get_active_texture_unit(gles_context *ctx);
uint32_t gles_texture_get_binding_name(gles_context *ctx, uint32_t target_index);
uint32_t gles_vertex_array_get_bound_name(gles_context *ctx);
// Of a general binding point such as GL_ARRAY_BUFFER; 0 when none is bound.
uint32_t gles_buffer_get_bound_name(gles_context *ctx, uint32_t target);
uint32_t gles_vertex_array_get_element_buffer_name(gles_context *ctx);
// The fixed-function arrays of OpenGL ES 1.1 (GL_VERTEX_ARRAY...).
uint8_t gles1_is_client_state_enabled(gles_context *ctx, uint32_t array);
// GL_CURRENT_COLOR (4 floats), GL_CURRENT_NORMAL (3) or
// GL_CURRENT_TEXTURE_COORDS of the active unit (4); other pnames leave out.
void gles1_get_current_attrib(gles_context *ctx, uint32_t pname, float *out);
// glDrawTex*OES: the rectangle (x, y, z, width, height) drawn with the
// enabled units' crop rectangles.
void gles1_draw_tex(gles_context *ctx, float x, float y, float z, float width, float height);
// The fixed-function client arrays: an integer answer for size, type,
// stride and buffer binding pnames (0 for any other), and the pointer given
// to the array's gl*Pointer call (GL_INVALID_ENUM "<pname> is not an
// accepted value" for any other pname; false then).
int32_t gles1_get_client_array_state(gles_context *ctx, uint32_t pname);
bool gles1_get_client_array_pointer(gles_context *ctx, uint32_t pname, void **out);
// Bit u of out[0]: the texture coordinates of unit u may have four
// components (a disabled array's current value has); out[1..2] are 0.
void gles1_get_texcoord_size4_mask(gles_context *ctx, uint32_t out[3]);
// The smaller component count of the palette weights and matrix indices.
uint32_t gles1_get_palette_vertex_units(gles_context *ctx);
// The vertex inputs of the program a draw is about to use.
void gles_vertex_set_program_inputs(gles_context *ctx, uint16_t key, uint32_t word0, uint32_t word1, uint32_t word2);
// Texture state at draw time: the units of `in` (96 bits) whose texture of
// the kind can be sampled (complete, or base-complete with a filter that
// ignores mipmaps); the format of image 0 of the unit's texture (the empty
// format without one); the YUV sampling mode (0..6) of an external texture.
void gles_texture_filter_unit_mask(gles_context *ctx, uint32_t kind, const uint32_t in[3], uint32_t out[3]);
gles_format gles_texture_get_base_format(gles_context *ctx, uint32_t kind, uint32_t unit);
uint32_t gles_texture_external_yuv_mode(gles_context *ctx, uint32_t kind, uint32_t unit);
// The sampler bound to the active texture unit.
uint32_t gles_sampler_get_bound_name(gles_context *ctx);
// Indexed binding points; target indices 6 transform feedback (of the bound
// transform feedback object), 9 uniform, 10 atomic counter, 11 shader
// storage. The size is the one the binding stored when `stored_size` is set.
uint32_t gles_buffer_get_indexed_binding_name(gles_context *ctx, uint32_t target_index, uint32_t index);
int64_t gles_buffer_get_indexed_binding_offset(gles_context *ctx, uint32_t target_index, uint32_t index);
int64_t gles_buffer_get_indexed_binding_size(gles_context *ctx, uint32_t target_index, uint32_t index,
                                             uint8_t stored_size);
// Vertex buffer bindings 0-15 of the bound vertex array.
uint32_t gles_vertex_array_get_binding_buffer_name(gles_context *ctx, uint32_t index);
int64_t gles_vertex_array_get_binding_offset(gles_context *ctx, uint32_t index);
uint32_t gles_vertex_array_get_binding_stride(gles_context *ctx, uint32_t index);
uint32_t gles_vertex_array_get_binding_divisor(gles_context *ctx, uint32_t index);
// Image units 0-20.
uint32_t gles_image_unit_get_texture_name(gles_context *ctx, uint32_t unit);
uint32_t gles_image_unit_get_level(gles_context *ctx, uint32_t unit);
uint32_t gles_image_unit_get_layered(gles_context *ctx, uint32_t unit);
uint32_t gles_image_unit_get_layer(gles_context *ctx, uint32_t unit);
uint32_t gles_image_unit_get_access(gles_context *ctx, uint32_t unit);
uint32_t gles_image_unit_get_format(gles_context *ctx, uint32_t unit);
// The bound transform feedback object (0 for the default one) and its state.
uint32_t gles_transform_feedback_get_bound_name(gles_context *ctx);
uint8_t gles_transform_feedback_is_active(gles_context *ctx);
uint8_t gles_transform_feedback_is_paused(gles_context *ctx);
// The vertex state: glPatchParameteri's count and the primitive bounding box
// (minimum x, y, z, w, then maximum x, y, z, w).
uint32_t gles_get_patch_vertices(gles_context *ctx);
void gles_get_primitive_bounding_box(gles_context *ctx, float out[8]);

// Labels: the object of a name gets its slot handed to the callback.
GLES_DECLARE_LABEL_FUNCTIONS(gles_buffer_set_label, gles_buffer_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_texture_set_label, gles_texture_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_sampler_set_label, gles_sampler_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_vertex_array_set_label, gles_vertex_array_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_transform_feedback_set_label, gles_transform_feedback_get_label);

#endif
