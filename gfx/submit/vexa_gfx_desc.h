#ifndef VEXA_GFX_DESC_H
#define VEXA_GFX_DESC_H

// The formats of the jobs and descriptors the GPU reads: field positions as
// named constants, and small packers for the words whose fields combine.
// Every field is little-endian. Writers that start from a template change
// only their own fields, so the packers below keep every bit they do not
// name.

#include <stdint.h>
#include <string.h>

// The texture descriptor, compute invocation and render-target records are
// written by COBJ as well, so they are declared beside its writers.
#include "surfaces/vexa_gfx_descriptors.h"

// One field of a descriptor: `width` bits (1 to 64) from bit `shift` of the
// little-endian bytes starting at `byte`; shift + width is at most 64.
struct gfx_desc_field {
    uint16_t byte;
    uint8_t shift;
    uint8_t width;
};

// Descriptors are little-endian, as are the hosts the driver runs on, so a
// field's bytes are copied as they stand. Inline: draw emission sets many
// fields per draw, and constant fields fold to single loads and stores.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host");

inline uint32_t gfxp_desc_field_bytes(gfx_desc_field field)
{
    return (static_cast<uint32_t>(field.shift) + field.width + 7) / 8;
}

inline uint64_t gfxp_desc_field_mask(gfx_desc_field field)
{
    return field.width >= 64 ? ~0ull : (1ull << field.width) - 1;
}

inline uint64_t gfxp_desc_load(const uint8_t *p, uint32_t n)
{
    uint64_t v = 0;
    memcpy(&v, p, n < 8 ? n : 8);
    return v;
}

// Writes the low `width` bits of value into the field, keeping every other
// bit of the descriptor.
inline void gfx_desc_set(uint8_t *desc, gfx_desc_field field, uint64_t value)
{
    uint8_t *p = desc + field.byte;
    const uint32_t n = gfxp_desc_field_bytes(field);
    const uint64_t mask = gfxp_desc_field_mask(field) << field.shift;
    const uint64_t v = (gfxp_desc_load(p, n) & ~mask) | ((value << field.shift) & mask);
    memcpy(p, &v, n < 8 ? n : 8);
}

inline uint64_t gfx_desc_get(const uint8_t *desc, gfx_desc_field field)
{
    return (gfxp_desc_load(desc + field.byte, gfxp_desc_field_bytes(field)) >> field.shift) &
           gfxp_desc_field_mask(field);
}

// ---- Jobs -----------------------------------------------------------------

// Every job is 64-byte aligned with a 16-byte host prefix in front of it:
// the owning command-memory chunk, then the job kind.
#define GFX_JOB_ALIGNMENT 64u
#define GFX_JOB_PREFIX_SIZE 16u

#define GFX_JOB_NULL 1u
#define GFX_JOB_WRITE_VALUE 2u
#define GFX_JOB_CACHE_FLUSH 3u
#define GFX_JOB_COMPUTE 4u
#define GFX_JOB_VERTEX 5u
#define GFX_JOB_TILER 7u
#define GFX_JOB_FRAGMENT 9u
#define GFX_JOB_INDEX_DRIVEN 10u

#define GFX_JOB_SIZE_NULL 32u
#define GFX_JOB_SIZE_CACHE_FLUSH 40u
#define GFX_JOB_SIZE_FRAGMENT 64u
#define GFX_JOB_SIZE_COMPUTE 192u
#define GFX_JOB_SIZE_VERTEX 192u
#define GFX_JOB_SIZE_TILER 256u
#define GFX_JOB_SIZE_INDEX_DRIVEN 384u
// Distance between the per-view copies of a job.
#define GFX_JOB_VIEW_STRIDE_VERTEX 256u
#define GFX_JOB_VIEW_STRIDE_TILER 320u
#define GFX_JOB_VIEW_STRIDE_INDEX_DRIVEN 448u

// Job header, the first 32 bytes of every job. The first three words are
// the GPU's; they are cleared before a job is submitted again.
constexpr gfx_desc_field GFX_JOB_STATUS = {0, 0, 32};
constexpr gfx_desc_field GFX_JOB_STATUS2 = {4, 0, 32};
constexpr gfx_desc_field GFX_JOB_GPU_WORD = {8, 0, 64};
constexpr gfx_desc_field GFX_JOB_TYPE = {16, 0, 8}; // bit 0 set, kind in bits 1-7
constexpr gfx_desc_field GFX_JOB_BARRIER = {17, 0, 1};
constexpr gfx_desc_field GFX_JOB_DEPENDENCY_GATE = {17, 3, 1};
constexpr gfx_desc_field GFX_JOB_INDEX = {18, 0, 16}; // first job of a chain: 2
constexpr gfx_desc_field GFX_JOB_DEPENDENCY1 = {20, 0, 16};
constexpr gfx_desc_field GFX_JOB_DEPENDENCY2 = {22, 0, 16};
constexpr gfx_desc_field GFX_JOB_NEXT = {24, 0, 64}; // 0 ends the chain
#define GFX_JOB_HEADER_SIZE 32u
// Byte 17.
#define GFX_JOB_FLAG_BARRIER 0x01u
#define GFX_JOB_FLAG_DEPENDENCY_GATE 0x08u

struct gfx_job_header {
    uint32_t kind;
    uint8_t flags; // GFX_JOB_FLAG_*
    uint16_t index;
    uint16_t dependency[2]; // job indices, 0 for none
    uint64_t next;
};

// Byte 16 of a job of that kind: 7 for a cache flush, 15 tiler, 21
// index-driven.
uint8_t gfx_job_type_byte(uint32_t kind);
void gfx_job_prefix_write(uint8_t prefix[GFX_JOB_PREFIX_SIZE], uint64_t chunk, uint64_t kind);
// The whole header, GPU words zero.
void gfx_job_header_write(uint8_t *job, const gfx_job_header *header);
void gfx_job_header_clear_gpu_words(uint8_t *job);

// Cache-flush job: a barrier job whose 16-bit word at 32 carries the
// barrier's flag in bit 2.
constexpr gfx_desc_field GFX_CACHE_FLUSH_BARRIER_FLAG = {32, 2, 1};
void gfx_cache_flush_job_write(uint8_t job[GFX_JOB_SIZE_CACHE_FLUSH], const gfx_job_header *header, bool barrier_flag);

// Invocation section of compute and vertex jobs, bytes 32 to 43, in the
// layout of gfx_compute_invocation.
#define GFX_JOB_INVOCATION_OFFSET 32u
constexpr gfx_desc_field GFX_JOB_TASK_SPLIT = {40, 26, 6}; // the rest of the word is the job's
#define GFX_TASK_SPLIT_VERTEX 5u

// Packs local size and work-group counts (each at least 1) with the
// thread-group split into an invocation record; each field takes
// ceil(log2(count)) bits. false when a count is 0 or the fields need more
// than 32 bits.
bool gfx_invocation_pack(const uint32_t local_size[3], const uint32_t groups[3], uint32_t thread_group_split,
                         gfx_compute_invocation *out);
// Writes the record into the job, with `task_split` in bits 26-31 of the
// word at 40 and the lower bits of that word kept.
void gfx_job_set_invocation(uint8_t *job, const gfx_compute_invocation *invocation, uint32_t task_split);

// Draw descriptor (128 bytes), at GFX_DRAW_IN_* of its job.
#define GFX_DRAW_DESC_SIZE 128u
#define GFX_DRAW_IN_COMPUTE 64u
#define GFX_DRAW_IN_VERTEX 64u
#define GFX_DRAW_IN_TILER 128u        // the fragment part
#define GFX_DRAW_IN_INDEX_DRIVEN 256u // the vertex part
// Byte 0: bit 0 vertex or tiler side, bit 1 compute or compiled-stage job.
#define GFX_DRAW_FLAG_VERTEX_SIDE 0x01u
#define GFX_DRAW_FLAG_COMPUTE 0x02u

struct gfx_draw_desc {
    uint8_t flags;      // GFX_DRAW_FLAG_*, or gfx_draw_fragment_flags()
    uint8_t line_flags; // fragment part: bit 0 line first-vertex rule
    uint64_t uniform_buffers;
    uint64_t textures;
    uint64_t samplers;
    uint64_t push_uniforms;
    uint64_t shader; // shader descriptor, or render state for the fragment part
    uint64_t attribute_buffers;
    uint64_t attributes;
    uint64_t varying_buffers;
    uint64_t varyings;
    uint64_t viewport;  // fragment part
    uint64_t occlusion; // fragment part
    uint64_t thread_storage;
};

// Byte 0 of a fragment part.
uint8_t gfx_draw_fragment_flags(uint32_t occlusion_mode, bool front_ccw, uint32_t pipeline_bits);
// The whole descriptor; unnamed bytes zero.
void gfx_draw_desc_write(uint8_t desc[GFX_DRAW_DESC_SIZE], const gfx_draw_desc *draw);

// Tiler part of tiler (type byte 15) and index-driven (21) jobs.
#define GFX_DRAW_MODE_POINTS 1u
#define GFX_DRAW_MODE_LINES 2u
#define GFX_DRAW_MODE_LINE_STRIP 4u
#define GFX_DRAW_MODE_LINE_LOOP 6u
#define GFX_DRAW_MODE_TRIANGLES 8u
#define GFX_DRAW_MODE_TRIANGLE_STRIP 10u
#define GFX_DRAW_MODE_TRIANGLE_FAN 12u
#define GFX_INDEX_NONE 0u
#define GFX_INDEX_8 1u
#define GFX_INDEX_16 2u
#define GFX_INDEX_32 3u // also generated indices

constexpr gfx_desc_field GFX_TILER_VERTEX_COUNT = {32, 0, 32};
constexpr gfx_desc_field GFX_TILER_VERTEX_COUNT2 = {52, 0, 32};
constexpr gfx_desc_field GFX_TILER_WORD38 = {38, 0, 16};
constexpr gfx_desc_field GFX_TILER_DRAW_MODE = {40, 0, 8};
constexpr gfx_desc_field GFX_TILER_INDEX_TYPE = {41, 0, 3};
constexpr gfx_desc_field GFX_TILER_POINT_SIZE = {41, 4, 1};
constexpr gfx_desc_field GFX_TILER_FRAGMENT_STAGE = {41, 5, 2};
constexpr gfx_desc_field GFX_TILER_FIRST_VERTEX = {41, 7, 1};
constexpr gfx_desc_field GFX_TILER_WORD42 = {42, 0, 16};
constexpr gfx_desc_field GFX_TILER_SECONDARY_SHADER = {42, 2, 1};
constexpr gfx_desc_field GFX_TILER_PROVOKING_VERTEX = {42, 3, 2};
constexpr gfx_desc_field GFX_TILER_LINE_WIDTH = {64, 0, 32};
constexpr gfx_desc_field GFX_TILER_CONTEXT = {72, 0, 64};
constexpr gfx_desc_field GFX_TILER_POSITIONS = {144, 0, 64};

struct gfx_tiler_draw {
    uint32_t vertex_count;
    uint8_t draw_mode;  // GFX_DRAW_MODE_*
    uint8_t index_type; // GFX_INDEX_*
    uint8_t fragment_stage;
    uint8_t provoking_vertex;
    bool point_size;
    bool first_vertex_convention;
    bool secondary_shader; // index-driven jobs only
    bool rectangle;        // internal rectangle draws, with `positions`
    float line_width;
    uint64_t tiler_context;
    uint64_t positions;
};

// Writes the tiler part's fields, keeping the rest of the job.
void gfx_tiler_job_set_draw(uint8_t *job, const gfx_tiler_draw *draw);

// Fragment job.
constexpr gfx_desc_field GFX_FRAGMENT_MIN_X = {32, 0, 12};
constexpr gfx_desc_field GFX_FRAGMENT_MIN_Y = {34, 0, 12};
constexpr gfx_desc_field GFX_FRAGMENT_MAX_X = {36, 0, 12};
constexpr gfx_desc_field GFX_FRAGMENT_MAX_Y = {38, 0, 12};
constexpr gfx_desc_field GFX_FRAGMENT_HAS_TILE_MAP = {38, 15, 1};
constexpr gfx_desc_field GFX_FRAGMENT_FRAMEBUFFER = {40, 0, 64};
constexpr gfx_desc_field GFX_FRAGMENT_TILE_MAP = {48, 0, 64};
constexpr gfx_desc_field GFX_FRAGMENT_TILE_MAP_STRIDE = {56, 0, 9};

struct gfx_fragment_area {
    uint32_t min_x, min_y, max_x, max_y; // in 16-pixel tiles
    uint64_t framebuffer;
    uint64_t tile_map; // 0 for none
    uint32_t tile_map_stride;
};

// Bits 12-15 of the area words come from the template (bit 15 of the last
// one says whether a tile-enable map is given).
void gfx_fragment_job_set_area(uint8_t job[GFX_JOB_SIZE_FRAGMENT], const gfx_fragment_area *area);

// ---- Render state and blending --------------------------------------------

#define GFX_RENDER_STATE_SIZE 64u
#define GFX_BLEND_DESC_SIZE 16u

constexpr gfx_desc_field GFX_RS_REGISTER_ALLOCATION = {17, 4, 2}; // 0: 64 registers, 2: 32
constexpr gfx_desc_field GFX_RS_FRAGMENT_KILL = {18, 3, 2};
constexpr gfx_desc_field GFX_RS_PIXEL_KILL_EARLY = {18, 5, 2};
constexpr gfx_desc_field GFX_RS_PIXEL_KILL_LATE = {18, 7, 2};
constexpr gfx_desc_field GFX_RS_DEPTH_BIAS_CONSTANT = {20, 0, 32};
constexpr gfx_desc_field GFX_RS_DEPTH_BIAS_SLOPE = {24, 0, 32};
constexpr gfx_desc_field GFX_RS_DEPTH_BIAS_CLAMP = {28, 0, 32};
constexpr gfx_desc_field GFX_RS_SAMPLE_MASK = {32, 0, 16};
constexpr gfx_desc_field GFX_RS_MULTISAMPLE = {34, 0, 1};
constexpr gfx_desc_field GFX_RS_SAMPLE_SHADING = {34, 2, 1};
constexpr gfx_desc_field GFX_RS_BYTE34_SET = {34, 4, 1};
constexpr gfx_desc_field GFX_RS_BLEND_SHAPE = {34, 6, 2};
constexpr gfx_desc_field GFX_RS_DEPTH_FUNC = {35, 0, 3}; // 7 always
constexpr gfx_desc_field GFX_RS_DEPTH_WRITE = {35, 3, 1};
constexpr gfx_desc_field GFX_RS_RASTER_BITS = {35, 4, 2};
constexpr gfx_desc_field GFX_RS_STENCIL_MASK_FRONT = {36, 0, 8};
constexpr gfx_desc_field GFX_RS_STENCIL_MASK_BACK = {37, 0, 8};
constexpr gfx_desc_field GFX_RS_STENCIL_ENABLE = {38, 0, 1};
constexpr gfx_desc_field GFX_RS_MULTISAMPLE_FLAG = {38, 1, 1};
constexpr gfx_desc_field GFX_RS_PIXEL_KILL = {39, 0, 1};
constexpr gfx_desc_field GFX_RS_BYTE39_SET = {39, 2, 1};
constexpr gfx_desc_field GFX_RS_DEPTH_BIAS_ENABLES = {39, 4, 2};
constexpr gfx_desc_field GFX_RS_STENCIL_FRONT = {40, 0, 32};
constexpr gfx_desc_field GFX_RS_STENCIL_BACK = {44, 0, 32};
#define GFX_COMPARE_ALWAYS 7u

struct gfx_stencil_face {
    uint8_t reference;
    uint8_t compare_mask;
    uint8_t compare_func; // 3 bits
    uint8_t fail_op;      // 3 bits each
    uint8_t depth_fail_op;
    uint8_t pass_op;
};

uint32_t gfx_stencil_word(const gfx_stencil_face *face);
void gfx_render_state_set_depth_bias(uint8_t desc[GFX_RENDER_STATE_SIZE], float constant, float slope, float clamp);

// Blend descriptor, one per colour target after the render state.
constexpr gfx_desc_field GFX_BLEND_SPECIAL_PATH = {0, 0, 1};
constexpr gfx_desc_field GFX_BLEND_ENABLE = {1, 1, 1};
constexpr gfx_desc_field GFX_BLEND_SRGB = {1, 2, 1};
constexpr gfx_desc_field GFX_BLEND_CONTROL11 = {1, 3, 1};
constexpr gfx_desc_field GFX_BLEND_CONSTANT = {2, 0, 16};
constexpr gfx_desc_field GFX_BLEND_COLOUR_EQUATION = {4, 0, 12};
constexpr gfx_desc_field GFX_BLEND_ALPHA_EQUATION = {4, 12, 12};
constexpr gfx_desc_field GFX_BLEND_WRITE_MASK = {4, 28, 4};
constexpr gfx_desc_field GFX_BLEND_MODE = {8, 0, 2};
constexpr gfx_desc_field GFX_BLEND_COMPONENTS = {8, 3, 2}; // count - 1
constexpr gfx_desc_field GFX_BLEND_TARGET = {8, 16, 4};
// Fixed function: the conversion word in bits 32-63.
constexpr gfx_desc_field GFX_BLEND_INTERNAL_FORMAT = {12, 0, 22};
constexpr gfx_desc_field GFX_BLEND_FORMAT_FLAG = {12, 22, 1};
constexpr gfx_desc_field GFX_BLEND_OUTPUT_CODE = {12, 24, 3};
// Blend shader: its word in bits 2-35, its code address >> 4 in 36-63.
constexpr gfx_desc_field GFX_BLEND_SHADER_WORD = {8, 2, 34};
constexpr gfx_desc_field GFX_BLEND_SHADER_ADDRESS = {12, 4, 28};
#define GFX_BLEND_MODE_SHADER 0u
#define GFX_BLEND_MODE_OPAQUE 1u
#define GFX_BLEND_MODE_FIXED 2u
#define GFX_BLEND_MODE_OFF 3u
// Source replaces destination.
#define GFX_BLEND_EQUATION_REPLACE 0x122u

// The template every blend descriptor starts from: blending on, replace for
// colour and alpha, all four channels written, opaque fixed function with
// four components.
void gfx_blend_desc_template(uint8_t desc[GFX_BLEND_DESC_SIZE]);
void gfx_blend_desc_set_shader(uint8_t desc[GFX_BLEND_DESC_SIZE], uint64_t shader_word, uint64_t code_address);

// ---- Viewport and resource descriptors ------------------------------------

// Viewport descriptor (48 bytes, 32-byte aligned).
#define GFX_VIEWPORT_DESC_SIZE 48u
#define GFX_VIEWPORT_DESC_ALIGNMENT 32u
constexpr gfx_desc_field GFX_VIEWPORT_SCISSOR_MIN_X = {24, 0, 16};
constexpr gfx_desc_field GFX_VIEWPORT_SCISSOR_MIN_Y = {26, 0, 16};
constexpr gfx_desc_field GFX_VIEWPORT_SCISSOR_MAX_X = {28, 0, 16};
constexpr gfx_desc_field GFX_VIEWPORT_SCISSOR_MAX_Y = {30, 0, 16};
// While the pass size is unknown: a copy of the scissor, and the link into
// the draw state's patch list.
#define GFX_VIEWPORT_PENDING_SCISSOR 32u
constexpr gfx_desc_field GFX_VIEWPORT_PATCH_LINK = {40, 0, 64};

// Unbounded x and y, depth 0 to 1, the scissor {x0, y0, x1, y1} in its
// 16-bit words and the rest zero.
void gfx_viewport_desc_init(uint8_t desc[GFX_VIEWPORT_DESC_SIZE], const uint32_t scissor[4]);
void gfx_viewport_desc_set_bounds(uint8_t desc[GFX_VIEWPORT_DESC_SIZE], const float xy[4], float min_depth,
                                  float max_depth);
// `pending`: also the copy at 32 to 38.
void gfx_viewport_desc_set_scissor(uint8_t desc[GFX_VIEWPORT_DESC_SIZE], const uint16_t rect[4], bool pending);

// Uniform-buffer word: the GPU address >> 4 in bits 12-63, the number of
// 16-byte entries - 1 in bits 0-11. The entries are clamped to 1..4096, the
// most the word can say, so the GPU never reads past the buffer.
uint64_t gfx_uniform_buffer_word(uint64_t address, uint32_t entries);
// An inline block keeps its descriptor in its first 16-byte unit, over the
// entries that follow it.
void gfx_inline_uniform_block_init(uint8_t *unit, uint32_t entries);

// Attribute descriptor (8 bytes).
#define GFX_ATTRIBUTE_DESC_SIZE 8u
uint64_t gfx_attribute_desc_word(uint32_t buffer, bool vertex, uint32_t hw_format, uint32_t offset);
// The entry of an unused attribute: the empty-attribute format, offset 0.
uint64_t gfx_attribute_desc_empty(void);

// Attribute buffer descriptor (16 bytes, and a 16-byte continuation for
// three-dimensional types).
#define GFX_BUFFER_DESC_SIZE 16u
#define GFX_BUFFER_1D 1u
#define GFX_BUFFER_1D_DIVISOR 4u
#define GFX_BUFFER_3D_LINEAR 5u
#define GFX_BUFFER_3D_INTERLEAVED 6u
#define GFX_BUFFER_CONTINUATION 0x20u
#define GFX_BUFFER_NONE 7u
constexpr gfx_desc_field GFX_BUFFER_TYPE = {0, 0, 6};
constexpr gfx_desc_field GFX_BUFFER_ADDRESS = {0, 6, 50}; // address >> 6
constexpr gfx_desc_field GFX_BUFFER_NONE_BITS = {7, 5, 3};
constexpr gfx_desc_field GFX_BUFFER_STRIDE = {8, 0, 32};
constexpr gfx_desc_field GFX_BUFFER_SIZE = {12, 0, 32};

// The GPU reads from 64-byte boundaries: the address is aligned down and
// the size grows by what that adds. Bits 56-63 are kept.
void gfx_buffer_desc_write(uint8_t desc[GFX_BUFFER_DESC_SIZE], uint32_t type, uint64_t address, uint32_t stride,
                           uint32_t size);
void gfx_buffer_desc_write_none(uint8_t desc[GFX_BUFFER_DESC_SIZE]);
// Extents and strides of a three-dimensional buffer, sizes at least 1.
void gfx_buffer_desc_write_continuation(uint8_t desc[GFX_BUFFER_DESC_SIZE], const uint32_t extent[3],
                                        uint32_t row_stride, uint32_t slice_stride);

// Sampler descriptor (32 bytes).
#define GFX_SAMPLER_DESC_SIZE 32u
// Byte 3 of a sampler descriptor: 0-to-1 coordinates (bit 1), nearest
// minification and magnification (bits 3 and 4).
#define GFX_SAMPLER_BYTE3_NORMALISED 0x02u
#define GFX_SAMPLER_BYTE3_NEAREST 0x18u
#define GFX_SAMPLER_MAX_LOD 0x1fffu

struct gfx_sampler_fields {
    uint8_t wrap[3]; // R, T, S: codes 8, 9, 11, 12, 13
    bool min_filtering;
    bool cube_seamless;
    bool normalised;
    bool min_nearest;
    bool mag_nearest;
    uint8_t mipmap_mode;    // 2 bits
    uint16_t min_lod;       // unsigned, 8 fraction bits, 13 bits
    uint16_t max_lod;       // likewise
    uint8_t compare_func;   // 3 bits
    int16_t lod_bias;       // signed, 8 fraction bits
    uint8_t max_anisotropy; // 1 for none
    uint32_t border[4];
};

// The whole descriptor; bit 23 is always set.
void gfx_sampler_desc_write(uint8_t desc[GFX_SAMPLER_DESC_SIZE], const gfx_sampler_fields *fields);
// The device's default sampler: repeat wrapping, nearest filtering, the
// whole level range.
void gfx_default_sampler_desc_init(uint8_t desc[GFX_SAMPLER_DESC_SIZE]);

// Texture descriptor (gfx_texture_descriptor) and its payload.
constexpr gfx_desc_field GFX_TEXTURE_TYPE = {0, 0, 4};
constexpr gfx_desc_field GFX_TEXTURE_DIMENSION = {0, 4, 3};
constexpr gfx_desc_field GFX_TEXTURE_FORMAT = {0, 10, 22};
constexpr gfx_desc_field GFX_TEXTURE_SWIZZLE = {8, 0, 12};
constexpr gfx_desc_field GFX_TEXTURE_LAYOUT = {8, 12, 4};
constexpr gfx_desc_field GFX_TEXTURE_LEVELS = {10, 0, 5}; // count - 1
constexpr gfx_desc_field GFX_TEXTURE_SAMPLE_PATTERN = {12, 13, 3};
constexpr gfx_desc_field GFX_TEXTURE_PAYLOAD = {16, 0, 64};
#define GFX_TEXTURE_SWIZZLE_IDENTITY 0x688u
#define GFX_TEXTURE_PAYLOAD_ENTRY 16u
#define GFX_TEXTURE_PAYLOAD_PLANES 32u

// One level and layer: address, row stride, slice stride.
void gfx_texture_payload_write(uint8_t entry[GFX_TEXTURE_PAYLOAD_ENTRY], uint64_t address, uint32_t row_stride,
                               uint32_t slice_stride);
// The address of a block-compressed surface: bit 5 set, the layout's option
// bits in bits 0-3.
uint64_t gfx_texture_compressed_address(uint64_t address, uint32_t options);
void gfx_texture_payload_write_planes(uint8_t entry[GFX_TEXTURE_PAYLOAD_PLANES], const uint64_t planes[3],
                                      uint32_t row_stride, uint32_t size);

// Shader descriptor (64 bytes).
#define GFX_SHADER_DESC_SIZE 64u
constexpr gfx_desc_field GFX_SHADER_CODE = {0, 0, 64};
#define GFX_SHADER_RESOURCE_COUNTS 8u // five 16-bit counts
constexpr gfx_desc_field GFX_SHADER_PROGRAM = {48, 0, 32};
constexpr gfx_desc_field GFX_SHADER_SECONDARY_PROGRAM = {52, 0, 32};
constexpr gfx_desc_field GFX_SHADER_SECONDARY_CODE = {56, 0, 64};
constexpr gfx_desc_field GFX_SHADER_FRAGMENT_WORD0 = {60, 0, 16};
constexpr gfx_desc_field GFX_SHADER_FRAGMENT_WORD1 = {62, 0, 16};

// A binary's 7-bit count word in bits 15-21 and its 15-bit property word
// in bits 0-14, bit 7 forced for fragment stages.
uint32_t gfx_shader_program_word(uint32_t count, uint32_t properties, bool fragment);

// Thread storage descriptor (48 bytes, 64-byte aligned).
#define GFX_THREAD_STORAGE_DESC_SIZE 48u
#define GFX_THREAD_STORAGE_DESC_ALIGNMENT 64u
constexpr gfx_desc_field GFX_TLS_SIZE_LOG2 = {0, 0, 5};
constexpr gfx_desc_field GFX_WLS_INSTANCES_LOG2 = {4, 0, 5}; // 31: none
constexpr gfx_desc_field GFX_WLS_SIZE_MANTISSA = {4, 5, 2};
constexpr gfx_desc_field GFX_WLS_SIZE_EXPONENT = {4, 8, 5};
constexpr gfx_desc_field GFX_TLS_ADDRESS = {8, 0, 64};
constexpr gfx_desc_field GFX_WLS_ADDRESS = {16, 0, 64};
#define GFX_WLS_NONE 31u

struct gfx_thread_storage {
    uint64_t bytes_per_thread;
    uint64_t address;
    uint32_t workgroup_instances; // 0: no workgroup storage
    uint64_t workgroup_size;      // bytes per instance
    uint64_t workgroup_address;
};

// The whole descriptor. false when a size does not fit its field.
bool gfx_thread_storage_desc_write(uint8_t desc[GFX_THREAD_STORAGE_DESC_SIZE], const gfx_thread_storage *storage);

// Framebuffer descriptor, the words the back end writes, and the 64-byte
// render-target descriptors that follow it.
constexpr gfx_desc_field GFX_FBD_SAMPLE_POSITIONS = {16, 0, 64};
constexpr gfx_desc_field GFX_FBD_TILING = {44, 0, 32};
constexpr gfx_desc_field GFX_RT_TILE_OFFSET = {0, 4, 12};
constexpr gfx_desc_field GFX_RT_FORMAT_CODE = {3, 0, 8};
#define GFX_RT_DESC_SIZE 64u

// The tiling word: sample pattern and its sanitised form, tile size code (4
// to 8 for 16 to 256 pixels per tile), colour buffer per tile in KiB.
uint32_t gfx_framebuffer_tiling_word(uint32_t pattern, uint32_t tile_size_code, uint32_t colour_kib);
void gfx_render_target_set_tile(gfx_render_target_descriptor *rt, uint32_t tile_offset, uint32_t format_code);

// ---- Size encoding --------------------------------------------------------

// A size as (2m + 1) x 2^(e - 1), rounded up; `value` is the size it stands
// for. Size 0 encodes as all zero.
struct gfx_size_code {
    uint64_t value;
    uint32_t mantissa;
    uint32_t exponent;
};

// false for a size above 2^31.
bool gfx_size_encode(uint64_t size, gfx_size_code *code);

// Private: ceil(log2(v)), 0 for 0 and 1.
uint32_t gfxp_ceil_log2(uint64_t v);

#endif
