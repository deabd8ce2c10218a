#ifndef VEXA_GLES1_STATE_H
#define VEXA_GLES1_STATE_H

// The OpenGL ES 1.1 fixed-function state: one record per OpenGL ES 1.1
// context (gles1_state), holding everything but the matrix stacks, hints and
// render-state capabilities, the two constant blocks the generated shaders
// read, the program key and the caches of generated shaders and programs.
// Also the back end that connects it to the render state: the resource
// layout, texture slots, transforms, point and line sizes and the alpha test.

#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_cutils_matrix.h"
#include "gfx/blit/gles1/vexa_gles1_vs_state.h"
#include "memory/vexa_cmem.h"

struct gles_context;

// Bits of gles1_fixed_state.flags.
#define GLES1_FLAG_LIGHTING_DIRTY (1u << 2)
#define GLES1_FLAG_NORMAL_MATRIX_DIRTY (1u << 3)
#define GLES1_FLAG_FOG (1u << 4)
#define GLES1_FLAG_LIGHTING (1u << 5)
#define GLES1_FLAG_COLOR_MATERIAL (1u << 7)
#define GLES1_FLAG_RESCALE_NORMAL (1u << 8)
#define GLES1_FLAG_LIGHT_MODEL_TWO_SIDE (1u << 10)
#define GLES1_FLAG_POINT_SPRITE (1u << 11)
#define GLES1_FLAG_POINT_SMOOTH (1u << 12)
#define GLES1_FLAG_LINE_SMOOTH (1u << 13)
#define GLES1_FLAG_COLOR_ARRAY (1u << 14)
#define GLES1_FLAG_TEXGEN_IN_USE (1u << 15)

// Fields of the program key the code here writes.
#define GLES1_VKEY0_COLOR_MATERIAL (1u << 4)
#define GLES1_VKEY0_POINT_ATTENUATION (1u << 11)
#define GLES1_VKEY0_POINT_SIZE_PER_VERTEX (1u << 12)
#define GLES1_VKEY0_FOG (1u << 13)
#define GLES1_FKEY0_COLOR_SHIFT 16u
#define GLES1_FKEY0_COLOR_MASK (0x1Fu << GLES1_FKEY0_COLOR_SHIFT)
#define GLES1_FKEY0_COLOR_DEFAULT 10u
#define GLES1_FKEY0_SHADE_SHIFT 21u
#define GLES1_FKEY0_SHADE_MASK (0x1Fu << GLES1_FKEY0_SHADE_SHIFT)
#define GLES1_FKEY0_SHADE_DEFAULT 28u
#define GLES1_FKEY0_FLAT_SHADE (1u << 26)
#define GLES1_FKEY0_FOG_SHIFT 27u
#define GLES1_FKEY0_FOG_MASK (3u << GLES1_FKEY0_FOG_SHIFT)
#define GLES1_FKEY0_SMOOTH_POINT (1u << 31)
#define GLES1_FKEY1_ALPHA_FUNC_SHIFT 16u
#define GLES1_FKEY1_ALPHA_FUNC_MASK (7u << GLES1_FKEY1_ALPHA_FUNC_SHIFT)
#define GLES1_FKEY1_ALPHA_BIT19 (1u << 19)

#define GLES1_LIGHT_COUNT 8u
#define GLES1_TEXTURE_UNITS 8u
#define GLES1_TARGET_KINDS 9u
#define GLES1_VERTEX_KEY_WORDS 2u
#define GLES1_FRAGMENT_KEY_WORDS 19u

// Byte offsets in the constant block and the draw constants.
#define GLES1_CONSTANT_BLOCK_SIZE 3396u
#define GLES1_CB_PALETTE 0u
#define GLES1_CB_TEXTURE_MATRICES 2048u
#define GLES1_CB_MODELVIEW 2560u
#define GLES1_CB_MVP 2624u
#define GLES1_CB_PROJECTION 2688u
#define GLES1_CB_NORMAL_MATRIX 2880u
#define GLES1_CB_POINT_ATTENUATION 2928u
#define GLES1_CB_PALETTE_UNITS 2940u
#define GLES1_CB_LIGHT_POSITION 2944u
#define GLES1_CB_SPOT_COS_CUTOFF 3008u
#define GLES1_CB_SPOT_EXPONENT 3024u
#define GLES1_CB_CLIP_PLANE 3040u
#define GLES1_CB_AMBIENT_PRODUCT 3048u
#define GLES1_CB_DIFFUSE_PRODUCT 3112u
#define GLES1_CB_SPECULAR_PRODUCT 3176u
#define GLES1_CB_SPOT_DIRECTION 3240u
#define GLES1_CB_ATTENUATION 3304u
#define GLES1_CB_MATERIAL_EMISSION 3368u
#define GLES1_CB_LIGHT_MODEL_AMBIENT 3374u
#define GLES1_CB_SCENE_COLOR 3380u
#define GLES1_CB_DIFFUSE_ALPHA 3386u
#define GLES1_CB_SHININESS 3388u
#define GLES1_CB_LIGHT_COUNT 3390u
#define GLES1_CB_FOG_SCALE 3392u

#define GLES1_DRAW_CONSTANTS_SIZE 94u
#define GLES1_DC_ENV_COLOR 0u
#define GLES1_DC_CURRENT_COLOR 64u
#define GLES1_DC_ROTATION 72u
#define GLES1_DC_FOG_COLOR 80u
#define GLES1_DC_CLIP_SIGN 86u
#define GLES1_DC_FOG_OFFSET 88u
#define GLES1_DC_ALPHA_REF 90u

// Sizes of the cache entries the cache code takes from the pools.
// Vertex and fragment entries share one layout (gles1_shader_entry).
#define GLES1_CACHE_VERTEX_ENTRY_SIZE 136u
#define GLES1_CACHE_FRAGMENT_ENTRY_SIZE 136u
#define GLES1_CACHE_PROGRAM_ENTRY_SIZE 72u
#define GLES1_CACHE_PREALLOCATED 16u

struct gles1_light {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    // Accepted by glLightfv under GL_EMISSION; only glGetLightfv reads it.
    float emission[4];
    float eye_position[4];
    float eye_spot_direction[3];
    float spot_direction_unit[3];
    float spot_exponent;
    float spot_cutoff;
    float spot_cos_cutoff;
    float constant_attenuation;
    float linear_attenuation;
    float quadratic_attenuation;
};

struct gles1_combiner_source {
    uint32_t rgb_source;
    uint32_t alpha_source;
    uint32_t rgb_operand;
    uint32_t alpha_operand;
    int8_t rgb_source_unit;
    int8_t alpha_source_unit;
};

struct gles1_texture_env {
    uint8_t coord_replace;
    uint8_t texgen_enabled;
    uint8_t rgb_scale;
    uint8_t alpha_scale;
    uint32_t env_mode;
    uint32_t combine_rgb;
    uint32_t combine_alpha;
    gles1_combiner_source sources[3];
    float env_color[4];
    uint32_t texgen_mode;
};

// Codes of gles1_texture_env.env_mode and texgen_mode.
#define GLES1_ENV_MODE_MODULATE 2u
#define GLES1_TEXGEN_REFLECTION_MAP 0u
// Codes of fog_mode.
#define GLES1_FOG_LINEAR 1u
#define GLES1_FOG_EXP 2u
#define GLES1_FOG_EXP2 3u

// Reference counted, as every entry of the three caches is.
struct gles1_cache_pools {
    void (*destroy)(gles1_cache_pools *pools);
    int32_t refcount; // atomic
    cmem_slab_pool vertex_pool;
    cmem_slab_pool fragment_pool;
    cmem_slab_pool program_pool;
};

// The head of a cache entry (a generated shader or a linked program); the
// cache code lays out the rest.
struct gles1_cache_entry {
    void (*destroy)(gles1_cache_entry *entry);
    int32_t refcount; // atomic
    cutils_list_node lru_node;
};

// A generated program as the back end holds it: reference counted.
struct gles1_program {
    void (*destroy)(gles1_program *program);
    int32_t refcount; // atomic
    void *executable;
};

struct gles1_backend;
struct gles1_shader_entry;

struct gles1_fixed_state {
    uint32_t flags;
    uint32_t viewport_generation_seen;
    cutils_matrix4 prerotated_projection;
    float clip_plane[4];
    float fog_color[4];
    float fog_density;
    float fog_start;
    float fog_end;
    uint32_t fog_mode;
    float material_ambient[4];
    float material_diffuse[4];
    float material_specular[4];
    float material_emission[4];
    float light_model_ambient[4];
    float material_shininess;
    gles1_light lights[GLES1_LIGHT_COUNT];
    uint32_t light_enables;
    float point_size;
    int32_t point_size_fixed;
    float point_size_min;
    int32_t point_size_min_fixed;
    float point_size_max;
    int32_t point_size_max_fixed;
    float point_fade_threshold;
    int32_t point_fade_threshold_fixed;
    gles1_texture_env texture_env[GLES1_TEXTURE_UNITS];
    uint32_t target_enables[GLES1_TARGET_KINDS][3];
    uint32_t vertex_key[GLES1_VERTEX_KEY_WORDS];
    uint32_t fragment_key[GLES1_FRAGMENT_KEY_WORDS];
    uint8_t *constants;      // gles1_constant_block
    uint8_t *draw_constants; // gles1_draw_constants
    gles1_program *current_program;
    gles1_backend *backend;
    cutils_ptrdict vertex_shader_cache;
    cutils_ptrdict fragment_shader_cache;
    cutils_ptrdict program_cache;
    cutils_list vertex_shader_lru;
    cutils_list fragment_shader_lru;
    cutils_list program_lru;
    gles1_cache_pools *cache_pools;
    uint32_t cache_entry_counts[3];
    // The vertex pieces' uniform block (gfx/blit/gles1/vexa_gles1_vs_state.h),
    // filled at every draw.
    uint8_t vertex_state[GLES1_VS_STATE_SIZE];
};

// The record of an OpenGL ES 1.1 context, NULL on OpenGL ES 2.0-3.2.
gles1_fixed_state *gles1_get_state(const gles_context *ctx);

// Module 9 of the context: OpenGL ES 1.1 contexts only. 0, 2 when CPU
// memory runs out, or the status of the failing step; nothing is left
// allocated on failure.
uint32_t gles1_state_init(gles_context *ctx);
void gles1_state_term(gles_context *ctx);
void gles1_state_set_defaults(gles_context *ctx);
// The OpenGL ES 1.1 step of gles_state_init.
void gles1_api_state_init(gles_context *ctx);
void gles1_api_state_term(gles_context *ctx);
void gles1_default_capabilities_init(gles_context *ctx);

void gles1_set_current_color(gles_context *ctx, float red, float green, float blue, float alpha);
void gles1_set_color_array_enabled(gles_context *ctx, uint8_t enabled);
void gles1_get_target_enables(gles_context *ctx, uint32_t kind, uint32_t out[3]);
struct gles1_enabled_target {
    uint16_t unit;
    uint16_t kind;
    uint32_t value;
};
// Appends one record per enabled (kind, unit); returns the highest unit + 1
// of the last kind with a unit enabled (0 when none is).
uint32_t gles1_list_enabled_targets(gles_context *ctx, gles1_enabled_target *out, uint32_t *count);

// Stores `value` as a half at byte `offset` of `block`; the plural form
// stores `count` of them one after the other.
void gles1_store_half(uint8_t *block, uint32_t offset, float value);
void gles1_store_halves(uint8_t *block, uint32_t offset, const float *values, uint32_t count);
// The sign of the eye-space clip plane's largest-magnitude component (the
// first winning ties, 0 for the zero plane): the plane times it is the one
// the vertex stage measures, and the fragment stage breaks ties with it.
float gles1_clip_plane_sign(const float *plane);
// word = (word & ~mask) | (value & mask).
void gles1_set_bits(uint32_t *word, uint32_t mask, uint32_t value);

// Defaults of the record, in the order gles1_state_set_defaults runs them.
void gles1_fog_defaults(gles_context *ctx);
void gles1_lighting_defaults(gles_context *ctx);
void gles1_point_defaults(gles_context *ctx);
void gles1_texture_env_defaults(gles_context *ctx);
// The five OpenGL ES 1.1 hints, GL_DONT_CARE.
void gles1_hints_init(gles_context *ctx);
// The fog bits of the program key from GL_FOG and the fog mode.
void gles1_fog_update_key(gles_context *ctx);

// The caches' preallocation (the cache code): 0 or a status.
uint32_t gles1_vertex_cache_reserve(gles_context *ctx, uint32_t count);
uint32_t gles1_fragment_cache_reserve(gles_context *ctx, uint32_t count);
uint32_t gles1_program_cache_reserve(gles_context *ctx, uint32_t count);

// Back end.
uint32_t gles1_backend_init(gles_context *ctx, gles1_fixed_state *ff);
void gles1_backend_term(gles_context *ctx);
// 1 with the program in *program, or 0 after reporting the error.
uint32_t gles1_program_create(gles_context *ctx, const gles1_shader_entry *vertex_shader,
                              const gles1_shader_entry *fragment_shader, gles1_program **program);
void gles1_program_bind(gles_context *ctx, gles1_program *program);
void gles1_program_release(gles1_program *program);
void gles1_set_texture_slot(gles_context *ctx, uint32_t slot, uint32_t value);
void gles1_update_transform(gles_context *ctx);
// primitive: 1 points; 2, 4, 6 lines; others.
void gles1_set_primitive_size(gles_context *ctx, uint32_t primitive);
void gles1_point_parameter(gles_context *ctx, uint32_t pname, float value);
void gles1_alpha_func(gles_context *ctx, uint32_t func, float ref);
// The alpha function of the fragment key: the context's function while
// GL_ALPHA_TEST is on, GL_ALWAYS while it is off.
void gles1_update_alpha_test_key(gles_context *ctx);

// The back end's resource layout and texture slots, as the draw code reads them.
struct gles1_resource_layout;
struct gfx_descriptor_set_layout;
struct gles1_resource_binding {
    uint32_t kind;
    int32_t one;
    int32_t minus_one;
    int32_t sixteen;
    uint8_t flag;
};
struct gles1_texture_slot {
    uint32_t kind;
    uint32_t index;
    uint32_t kind_again;
    uint32_t binding;
    uint8_t flag;
    uint32_t value;
};
struct gles1_constant_source {
    const void *data;
    uint32_t size;
};
struct gles1_backend {
    // The resource layout the generated programs run on: its allocator, the
    // two set layouts built from the two tables, and the layout over them.
    gles1_resource_layout *layout;
    gles1_resource_binding tables[2][8];
    gles1_texture_slot *slots;
    uint32_t slot_count;
    uint32_t slot_generation;
    uint32_t binding_kind_mask;
    gles1_constant_source constant_sources[2];
    // The linked vertex pieces' uniform buffer 0, bound beside the pushed
    // blocks in the vertex stage's set of the resource layout.
    gles1_constant_source vertex_state;
    const gfx_descriptor_set_layout *vertex_set_layout;
    // What the last program bind stored for the draw.
    gles1_program *bound_program;
    uint32_t program_change_flags;
    uint8_t program_bound;
};

// The program executable of a generated binary pair on the back end's
// resource layout (vexa_gles1_program.cpp), and that layout's making and
// release. The shaders are the caches' entries.
uint32_t gles1p_program_executable_from_binaries(gles_context *ctx, const gles1_shader_entry *vertex_shader,
                                                 const gles1_shader_entry *fragment_shader, uint8_t point_size_off,
                                                 void **executable);
uint32_t gles1p_backend_layouts_create(gles_context *ctx, gles1_backend *backend);
void gles1p_backend_layouts_destroy(gles1_backend *backend);
void gles1p_executable_release(void *executable);

// Private: the allocator under the module, so that tests can fail and count
// every allocation. NULL restores the context heap and slab pools.
struct gles1p_alloc_hooks {
    void *(*alloc)(cmem_heap *heap, uint64_t size);
    void (*free)(void *pointer);
    uint32_t (*slab_init)(cmem_slab_pool *pool, cctx_device_context *ctx, uint64_t object_size, uint64_t flags);
    void (*slab_term)(cmem_slab_pool *pool);
};
void gles1p_set_alloc_hooks(const gles1p_alloc_hooks *hooks);
void *gles1p_alloc(gles_context *ctx, uint64_t size);
void gles1p_free(void *pointer);

#endif
