#ifndef VEXA_COBJ_GPU_FORMAT_H
#define VEXA_COBJ_GPU_FORMAT_H

// The format id enumeration's runtime table: per id the hardware words it is
// sampled and stored as, capability masks, sample counts, class flags, plane
// block sizes and swizzles, and the small lookups on ids.

#include <stdint.h>

#define COBJ_GPU_FORMAT_COUNT 267

// Format class flags.
enum {
    COBJ_GPU_FORMAT_YUV = 0x1,
    COBJ_GPU_FORMAT_SRGB = 0x2,
    COBJ_GPU_FORMAT_BLOCK_COMPRESSED = 0x4,
    COBJ_GPU_FORMAT_INTEGER = 0x8,
    COBJ_GPU_FORMAT_FLOAT = 0x10,
    COBJ_GPU_FORMAT_COMPRESSIBLE = 0x20,
    COBJ_GPU_FORMAT_ASTC = 0x40,
    COBJ_GPU_FORMAT_DEPTH = 0x80,
    COBJ_GPU_FORMAT_STENCIL = 0x100,
    COBJ_GPU_FORMAT_CHROMA_H = 0x200,
    COBJ_GPU_FORMAT_CHROMA_V = 0x400,
};

struct cobj_gpu_format_desc {
    uint32_t view_format;
    uint32_t linear_features;
    uint32_t tiled_features;
    uint32_t buffer_features;
    uint8_t sample_counts;
    uint8_t component_count;
    uint32_t flags;
    uint8_t plane_block_bytes[4]; // 0 = not yet computed
    uint8_t swizzle[4];
    uint8_t inverse_swizzle[4];
};

struct cobj_gpu_format_table {
    cobj_gpu_format_desc entries[COBJ_GPU_FORMAT_COUNT];
    uint32_t storage[COBJ_GPU_FORMAT_COUNT];
};

// Device constants of the GPU back end: bytes of colour tile-buffer storage
// and its companion. The device initialisation fills them when still zero
// (gfx_tile_buffer_budget_init) before it first builds the format table.
extern uint32_t gfx_tile_buffer_budget;
extern uint32_t gfx_tile_buffer_budget_companion;
void gfx_tile_buffer_budget_init(void);

// The read-only template the table is built from: the view word holds the id,
// the sample byte a final mask or 0x80 | cost in bytes per sample.
extern const cobj_gpu_format_desc *const cobj_gpu_format_template; // COBJ_GPU_FORMAT_COUNT entries

// Builds the table into `table` with the current budget and publishes it.
void cobj_gpu_format_table_build(cobj_gpu_format_table *table);
// The device initialisation's once-only build into the process's table.
void cobj_gpu_format_table_init_once(void);
// The published table, built first when nobody has yet.
const cobj_gpu_format_table *cobj_gpu_format_table_get(void);

const cobj_gpu_format_desc *cobj_gpu_format_get_desc(uint16_t id);
uint32_t cobj_gpu_format_get_hw_format(uint16_t id);
uint32_t cobj_gpu_format_get_storage_format(uint16_t id);
uint32_t cobj_gpu_format_get_inverse_swizzle(uint16_t id, uint32_t out[4]);
uint32_t cobj_gpu_format_get_plane_bytes_per_block(uint16_t id, uint32_t plane);

uint32_t cobj_sample_count_to_pattern(uint32_t count);
uint32_t cobj_sample_pattern_sanitise(uint32_t code);
uint32_t cobj_sample_pattern_to_sample_count(uint32_t code);

uint32_t cobj_gpu_format_integer_class(uint16_t id);
uint16_t cobj_gpu_format_get_compressible_variant(uint16_t id);
uint16_t cobj_gpu_format_get_compressible_yuv_variant(uint16_t id, uint8_t refuse);
uint16_t cobj_gpu_format_get_copy_class(uint16_t id);
uint32_t cobj_gpu_format_get_plane_count(uint16_t id, const uint32_t *plane_data);
int cobj_gpu_format_is_depth_stencil(uint16_t id);
int cobj_gpu_format_is_packed_yuv(uint16_t id);
uint16_t cobj_gpu_format_get_yuv_plane_format(uint16_t id, uint32_t plane);
uint32_t cobj_gpu_format_get_unorm_bits(uint16_t id);
uint32_t cobj_aspect_to_plane_index(uint8_t aspect);
int cobj_gpu_format_needs_raw_clear(uint16_t id);

// ASTC block footprint: width | height << 8 | depth << 16 (depth 0 for 2D).
uint32_t cobj_gpu_format_get_astc_block_dims(uint16_t id);
uint32_t cobj_astc_block_code_from_dims(uint8_t width, uint8_t height, uint8_t depth);

struct cobj_rt_formats {
    uint8_t yuv;
    uint32_t tile_class;
    uint32_t write_back;
};
void cobj_gpu_format_get_rt_formats(uint16_t id, cobj_rt_formats *out);

struct gfx_render_target_descriptor;
// `yuv_conversion` (optional): range code, full-range flag, chroma siting.
void cobj_gpu_format_pack_rt_descriptor(uint16_t id, const uint8_t *yuv_conversion, gfx_render_target_descriptor *rt);

// Surface format words of ids. Layout kinds: 0 linear, 1 tiled, 2 QFBC,
// 3 QFRC; anything above 3 is a broken caller and ends the process.
enum {
    COBJ_LAYOUT_KIND_LINEAR = 0,
    COBJ_LAYOUT_KIND_TILED = 1,
    COBJ_LAYOUT_KIND_QFBC = 2,
    COBJ_LAYOUT_KIND_QFRC = 3,
};

// QFBC option flags.
enum {
    COBJ_QFBC_WIDE_ALIGN = 0x2,
    COBJ_QFBC_SUPERBLOCK_32X8 = 0x4,
    COBJ_QFBC_BIT28 = 0x8,
    COBJ_QFBC_BIT29 = 0x10,
    COBJ_QFBC_BODY_RECORD = 0x20,
    COBJ_QFBC_GROUPED = 0x40,
    COBJ_QFBC_SUPERBLOCK_64X4 = 0x100,
    COBJ_QFBC_DOUBLE_BODY = 0x200,
    COBJ_QFBC_BIT22 = 0x400,
    COBJ_QFBC_SUPERBLOCK_MIXED = 0x800,
    COBJ_QFBC_BIT36 = 0x4000,
};

uint32_t cobj_layout_kind_to_code(uint8_t kind);
uint64_t cobj_gpu_format_make_format(uint16_t id, uint8_t kind, uint32_t qfbc_options, const uint64_t *fixed_rate,
                                     uint8_t astc_view);
void cobj_format_change_layout(uint64_t *format, uint8_t kind);
uint16_t cobj_gpu_format_from_format(uint64_t format, uint8_t *kind);
// Conversion kind, range flag, chroma siting, valid.
int cobj_format_get_yuv_info(const uint64_t *format, uint8_t out[4]);

uint32_t cobj_gpu_format_get_plane_bits_linear(const uint16_t *id, uint32_t plane);
uint32_t cobj_gpu_format_get_qfbc_plane_bits(const uint16_t *id, uint32_t plane, uint32_t options, uint32_t *header,
                                             uint32_t *body);
uint64_t cobj_gpu_format_get_block_size(const uint16_t *id, uint32_t plane);
void cobj_gpu_format_get_qfbc_block_sizes(const uint16_t *id, uint32_t plane, uint32_t options, uint32_t header[3],
                                          uint32_t body[3]);
uint32_t cobj_gpu_format_get_plane_tile_shape(const uint16_t *id, uint8_t kind, uint32_t plane);
uint32_t cobj_gpu_format_stride_to_blocks(uint32_t row_bytes, const uint16_t *id, uint32_t options);

// QFBC body placement, given and filled by the layout computation.
struct cobj_qfbc_body_record {
    uint32_t options;
    uint16_t offset_x;
    uint16_t offset_y;
    uint32_t width;
    uint32_t height;
    uint32_t valid;
};

struct cobj_plane_layout;
// One plane's memory. `row_stride` and `slice_stride` are in/out (0 lets
// the layout choose); for QFBC they are the body's and `header_row_stride`
// the header's. `layout` (optional) receives the plane layout used (the body
// plane's for QFBC).
void cobj_gpu_format_compute_layout(uint16_t id, uint8_t kind, uint32_t usage, uint32_t plane, uint32_t width,
                                    uint32_t height, uint32_t depth, uint32_t samples, int32_t *header_row_stride,
                                    int32_t *row_stride, int32_t *slice_stride, uint64_t *total, uint64_t *offset,
                                    uint64_t *alignment, cobj_plane_layout *layout, cobj_qfbc_body_record *record);
// The same with the QFBC options given directly; for QFBC `header_extent`
// (optional) receives the header plane's width and height rounded to its
// tiles and the depth used.
void cobj_gpu_format_compute_plane_layout(uint16_t id, uint8_t kind, uint32_t usage, uint32_t plane, uint32_t options,
                                          uint32_t width, uint32_t height, uint32_t depth, uint32_t samples,
                                          int32_t *header_row_stride, int32_t *row_stride, int32_t *slice_stride,
                                          uint64_t *total, uint64_t *offset, uint64_t *alignment,
                                          cobj_plane_layout *layout, uint32_t header_extent[3]);

int cobj_gpu_format_crc_eligible(uint16_t id, uint8_t kind, const uint32_t *plane_data, uint32_t usage, uint32_t count0,
                                 uint32_t count1, uint32_t count2);

uint8_t cobj_gpu_format_qfbc_mode(uint16_t id, uint32_t width, uint32_t height);
uint8_t cobj_gpu_format_qfbc_caps(uint16_t id);
struct cobj_qfbc_mode_list {
    uint32_t count; // capacity in, entries written out
    uint32_t *modes;
};
void cobj_gpu_format_list_qfbc_modes(uint16_t id, cobj_qfbc_mode_list *list);

#endif
