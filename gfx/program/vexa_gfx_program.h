#ifndef VEXA_GFX_PROGRAM_H
#define VEXA_GFX_PROGRAM_H

// Compiled programs of the back end. A program's stages become a
// gfx_program (one block per stage with its compiled variants and
// interfaces); gfx_program_state_build turns that into the state draws and
// dispatches bind: linked interfaces, one gfx_program_variant per program
// variant and references to the shared, uploaded shader code.

#include <stddef.h>
#include <stdint.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_linear.h"
#include "gfx/draw/vexa_gfx_pipeline_layout.h"
#include "gfx/program/vexa_gfx_stage_table.h"
#include "gfx/program/vexa_gfx_uniform_copy.h"
#include "programs/objects/vexa_cpom_stage_code.h"

#define GFX_PROGRAM_STAGES 6u
#define GFX_PROGRAM_SET_LAYOUTS 5u
#define GFX_SHADER_KINDS 14u // 13 program slots and "any other stage"
#define GFX_PROGRAM_SLOTS 13u
#define GFX_VARIANT_CLASSES 4u
#define GFX_STAGE_LINKS 4u
#define GFX_COMPILED_PROGRAMS 3u
#define GFX_COMPILED_CODES 6u
#define GFX_BLEND_TARGETS 8u
#define GFX_PROGRAM_REFLECTION_SIZE 600u
// The most thread-local storage a stage may ask for.
#define GFX_PROGRAM_MAX_TLS 0x10000Fu

// Unset tessellation modes.
#define GFX_TESS_MODE_UNSET 3u
#define GFX_TESS_SPACING_UNSET 4u
#define GFX_TESS_WINDING_UNSET 2u

// Variant bits of a stage binary.
#define GFX_VARIANT_AUX 0x80u
#define GFX_VARIANT_PLAIN 0x100u
#define GFX_VARIANT_CLASS0 0x20u
#define GFX_VARIANT_CLASS1 0x800u
// FSHA flags bit of binaries a variant choice skips.
#define GFX_FSHA_SKIP (1u << 29)

// One upload of machine code, shared by every program of the
// backend context with the same code.
struct gfx_shader_code {
    cmem_gpu_mem mem;
    char key[29];
    void (*destroy)(gfx_shader_code *code);
    int32_t references; // atomic
    gfx_code_store *store;
};
static_assert(sizeof(gfx_shader_code) <= 72, "72-byte entries");

struct gfx_code_key {
    const char *key;
    const void *data;
    uint64_t size;
};

// The entry with one more reference, or NULL.
gfx_shader_code *gfx_code_store_lookup(gfx_code_store *store, const char *key);
// Uploads the code into the device context's program heap unless another
// thread got there first; *status 0 or the failure (entry NULL).
gfx_shader_code *gfx_code_store_insert(gfx_code_store *store, const gfx_code_key *key, const void *code, uint64_t size,
                                       uint32_t *status);
void gfx_shader_code_destroy(gfx_shader_code *code);
// Drops one reference under the store's mutex; the last one destroys.
void gfx_shader_code_release(gfx_shader_code *code);

// The 28-character base64 text (and NUL) of the SHA-1 of `size` bytes.
void gfx_program_cache_key(const void *data, uint32_t size, char key[29]);
struct cutils_sha1;
// The same text of a finished SHA-1.
void gfx_sha1_key_text(const cutils_sha1 *sha, char key[29]);

struct gfx_gpu_identity {
    uint32_t core;
    uint32_t major;
    uint32_t minor;
};

// One render target's blend-shader record of a fragment stage.
struct gfx_blend_target_record {
    const uint64_t *code_cell; // the stage's second code cell
    uint8_t kind;              // of the output variable: 1, 2 or 4
    uint8_t format;            // from the SPDf type and size
    uint32_t return_address;   // offset into the code, 0xFFFFFFFF none
};

// The part of a stage block that shader descriptors read: the highest
// indices (-1 for none) and the set-usage mask.
struct gfx_stage_limits {
    int32_t last_texture;
    int32_t last_sampler;
    int32_t last_image;
    int32_t last_uniform_buffer;
    int32_t last_input;
    int32_t last_output;
    int16_t set_mask;
};

// What a shader program record is made from: one binary and its stage.
struct gfx_shader_program_info {
    uint64_t *code_cell; // holds the code's GPU address
    uint64_t code_size;
    uint32_t program_flags;
    uint32_t registers;
    uint32_t rmu;
    uint32_t tls_size;
    uint16_t preload;
    uint8_t primary_shader_wait;
    const uint16_t *varyings; // the pdsc pair, or NULL
    uint32_t data_size;       // bytes the program reads as data
};

struct gfx_shader_program_desc {
    uint8_t kind; // shader kind 0..13
    uint8_t stage;
    gfx_stage_limits limits;
    gfx_gpu_identity gpu;
    gfx_shader_program_info main;
    gfx_shader_program_info companion;
    uint32_t binary_count; // 1 or 2
    gfx_uniform_copy_list copies;
    // Fragment stages.
    uint16_t output_words[2];
    gfx_blend_target_record targets[GFX_BLEND_TARGETS];
    uint8_t output_count;
};

// The record of one binary with its 64-byte shader descriptor.
struct gfx_shader_program {
    uint8_t *descriptor; // GPU memory, CPU memory for fragment stages
    uint64_t code_address;
    uint64_t secondary_code_address;
    uint32_t flags;
    uint32_t tls_size;
    uint32_t size_units; // of the code, in 16-byte units
    uint8_t kind;
    uint8_t stage;
    uint8_t primary_shader_wait;
    uint8_t blend_code;
    uint16_t preload;
    uint16_t reserved;
    uint32_t registers;
    gfx_uniform_copy_list copies;
    uint16_t resource_count; // byte 64
    uint16_t input_count;
    uint16_t output_count;
    uint16_t reserved2;
    gfx_stage_constant_block constants;
    uint64_t blend_addresses[GFX_BLEND_TARGETS];
    uint8_t blend_formats[GFX_BLEND_TARGETS];
};
static_assert(offsetof(gfx_shader_program, resource_count) == 64, "the resource count is at byte 64");
static_assert(sizeof(gfx_shader_program) <= 264, "264-byte records");
#define GFX_SHADER_PROGRAM_SIZE 264u

// 0, 1 when the GPU descriptor cannot be reserved, 2 for a fragment stage's
// CPU copy or the constant block.
uint32_t gfx_shader_descriptor_build(gfx_shader_program *program, const gfx_shader_program_desc *desc,
                                     gfx_linear_allocator *allocator);
uint8_t *gfx_shader_descriptor_alloc(uint8_t kind, gfx_linear_allocator *allocator);

struct gfx_compiled_stage {
    uint8_t kinds[GFX_COMPILED_PROGRAMS];
    uint8_t reserved[5];
    gfx_shader_program *programs[GFX_COMPILED_PROGRAMS];
    uint32_t fsha_flags;
    uint32_t class_bits; // bit 0: variant 0x20, bit 1: variant 0x800
    uint32_t program_count;
    gfx_shader_code *codes[GFX_COMPILED_CODES];
    uint32_t code_count;
};
static_assert(sizeof(gfx_compiled_stage) == 104, "104-byte records");

struct gfx_stage_block {
    gfx_stage_limits limits;
    gfx_compiled_stage *compiled;
    uint64_t compiled_count;
    gfx_interface_record *inputs;
    uint64_t input_count;
    gfx_interface_record *outputs;
    uint64_t output_count;
    uint32_t core;
    uint32_t major;
    uint32_t minor;
    uint32_t language;
};
static_assert(sizeof(gfx_stage_block) == 96, "96-byte stage blocks");

struct gfx_storage_slot {
    uint32_t block_size;
    uint32_t element_size; // of the unsized last member, 0 for none
    uint64_t reserved;
};

struct gfx_program {
    // Compute.
    uint32_t workgroup_local_size;
    uint32_t workgroup_size[3];
    // Vertex.
    uint32_t vertex_flag; // an input with symbol flag bit 8
    uint32_t vertex_input_kinds[2];
    uint32_t views;
    // Tessellation.
    uint32_t tess_word;
    uint32_t tess_output_size;
    uint8_t tess_mode;
    uint8_t tess_spacing;
    uint8_t tess_winding;
    uint8_t tess_point_mode;
    // Geometry.
    uint16_t geometry_invocations;
    uint16_t geometry_max_vertices;
    uint8_t geometry_input;
    uint8_t geometry_output;
    uint8_t geometry_layered;
    uint8_t geometry_has_counts;
    uint32_t geometry_vertex_count;
    uint32_t geometry_primitives;
    uint32_t *geometry_layer_counts;
    uint16_t geometry_layer_count;
    // Internal programs.
    uint32_t storage_slot_count;
    gfx_storage_slot *storage_slots;
    uint8_t *reflection; // six roots of 96 bytes, six language words
    gfx_descriptor_set_layout *set_layouts[GFX_PROGRAM_SET_LAYOUTS];
    uint32_t stage_mask;
    gfx_stage_block stages[GFX_PROGRAM_STAGES];
};

// Interfaces of consecutive stages after linking.
struct gfx_stage_link {
    uint8_t producer;
    uint8_t consumer;
    uint32_t count;
    gfx_interface_record *records;
};

// What gfx_program_init makes a variant from.
struct gfx_variant_desc {
    uint32_t workgroup_local_size;
    uint32_t workgroup_size[3];
    uint32_t vertex_flag;
    uint32_t vertex_input_kinds[2];
    uint32_t views;
    uint32_t tess_word;
    uint32_t tess_output_size;
    uint8_t tess_modes[4];
    uint16_t geometry_invocations;
    uint16_t geometry_max_vertices;
    uint8_t geometry_modes[4];
    uint32_t storage_slot_count;
    const gfx_storage_slot *storage_slots;
    gfx_stage_limits stages[GFX_PROGRAM_STAGES];
    uint32_t stage_mask;
    gfx_shader_program *programs[GFX_SHADER_KINDS];
    gfx_stage_link links[GFX_STAGE_LINKS];
    uint32_t link_count;
    gfx_gpu_identity gpu;
    uint8_t primitive_type;
    uint8_t flag;
    const void *link_data;
    uint32_t view_mask;
};

#define GFX_PROGRAM_CAPTURE_OUTPUTS 64u
#define GFX_PROGRAM_CAPTURE_BUFFERS 4u

struct gfx_program_variant {
    uint64_t slot_flags; // bit k: program slot k present
    uint64_t view_mask;
    uint32_t resource_max; // the largest resource count of the slots
    uint8_t primitive_type;
    uint8_t flag;
    uint8_t last_table_special; // the last stage table has special entries
    uint32_t shared_buffer_bytes;
    // Bytes of varying memory each vertex drawn with the variant fills (all
    // views), 0 for compute and fragment-only programs.
    uint32_t vertex_output_size;
    gfx_shader_program *programs[GFX_PROGRAM_SLOTS];
    gfx_variant_desc desc;
    uint32_t table_count;
    gfx_stage_table tables[GFX_STAGE_LINKS];
    // Transform feedback of the capturing stage: per output (by its varying
    // index) the attribute descriptor of its place in its buffer, the
    // unused format for outputs not captured; how many entries count (0:
    // nothing captured), and each buffer's stride.
    uint64_t capture_outputs[GFX_PROGRAM_CAPTURE_OUTPUTS];
    uint32_t capture_output_count;
    uint32_t capture_strides[GFX_PROGRAM_CAPTURE_BUFFERS];
};

// 0, or the stage tables' status.
uint32_t gfx_program_init(gfx_program_variant *variant, const gfx_variant_desc *desc, gfx_linear_allocator *allocator);
uint32_t gfx_program_stage_tables_build(gfx_program_variant *variant, const gfx_variant_desc *desc,
                                        gfx_linear_allocator *allocator);

struct gfx_program_state {
    uint32_t first_word;         // the first variant's resource maximum
    uint32_t vertex_output_size; // the first variant's
    gfx_program_variant *variants;
    uint64_t variant_count;
    uint32_t class_variants[GFX_VARIANT_CLASSES];
    uint32_t class_mask;
    gfx_resource_layout *resource_layout;
    const gfx_host_allocator *code_allocator;
    gfx_shader_code **codes;
    uint64_t code_capacity;
    uint64_t code_count;
    uint64_t code_growth;
    uint32_t fsha_flags[GFX_PROGRAM_STAGES][GFX_VARIANT_CLASSES];
    gfx_descriptor_set_layout *set_layouts[GFX_PROGRAM_SET_LAYOUTS];
};

// Drops the state's code references and frees its retained array.
void gfx_program_state_release(gfx_program_state *state);

// The caller's description of a build.
struct gfx_capture_request {
    uint32_t stage;       // the capturing stage, 6 for none
    uint32_t buffer_mode; // 1: separate buffers
    uint32_t count;
    const char *const *names;
};

struct gfx_program_builder {
    uint8_t **reflection_out;
    gfx_backend_context *context;
    const cpom_stage_code *const *stages; // six, NULL for absent
    const gfx_capture_request *capture;   // the transform-feedback part, or NULL
    // A fixed-function layout and its five set layouts, or NULL.
    gfx_resource_layout *fixed_layout;
    gfx_descriptor_set_layout *fixed_set_layouts[GFX_PROGRAM_SET_LAYOUTS];
    uint8_t state_flag; // copied into the variant description
    uint8_t mode;
    uint8_t reflection_wanted;
};

struct gfx_build_context {
    gfx_backend_context *context;
    gfx_linear_allocator *state_allocator;
    gfx_linear_allocator *scratch_allocator;
    const void *link_data;
    const gfx_capture_request *capture;
    uint8_t *reflection;
    gfx_program *program;
    uint8_t build_bindings;
    uint8_t winding_flip;
    uint8_t tessellation;
    uint8_t internal;
    gfx_gpu_identity gpu;
};

uint32_t gfx_program_builder_init(gfx_build_context *build, gfx_backend_context *context,
                                  gfx_linear_allocator *state_allocator, gfx_linear_allocator *scratch_allocator,
                                  const void *link_data, const gfx_capture_request *capture, uint8_t build_bindings,
                                  uint8_t reflection_wanted, uint8_t winding_flip, uint8_t tessellation,
                                  uint8_t internal, gfx_program *program);

uint32_t gfx_program_build_monolithic(const gfx_program_builder *builder, gfx_linear_allocator *state_allocator,
                                      gfx_linear_allocator *scratch_allocator, gfx_program_state *out);
struct gfx_program_created {
    gfx_program *program;
    gfx_descriptor_set_layout *set_layouts[GFX_PROGRAM_SET_LAYOUTS];
};
uint32_t gfx_program_create(const gfx_program_builder *builder, gfx_linear_allocator *allocator,
                            gfx_program_created *out);
struct gfx_program_combine_list {
    gfx_backend_context *context;
    uint32_t count;
    gfx_program *programs[GFX_PROGRAM_STAGES];
};
uint32_t gfx_program_combine(const gfx_program_combine_list *list, gfx_linear_allocator *state_allocator,
                             gfx_linear_allocator *scratch_allocator, gfx_program_state *out);
uint32_t gfx_program_create_internal(const gfx_program_builder *builder, gfx_linear_allocator *state_allocator,
                                     gfx_linear_allocator *scratch_allocator, gfx_program_state *out);
uint32_t gfx_program_state_build(gfx_program_state *out, gfx_backend_context *context,
                                 gfx_linear_allocator *state_allocator, gfx_linear_allocator *scratch_allocator,
                                 gfx_program *program, uint8_t primitive_type, const void *link_data,
                                 uint32_t view_mask, uint8_t build_layout, uint8_t flag);
void gfx_program_release_code(gfx_program *program);
void gfx_program_merge(gfx_program *target, const gfx_program *source);
gfx_compiled_stage *gfx_program_stage_compiled(gfx_program *program, uint32_t stage);
// A pointer and its element count.
struct gfx_range {
    void *data;
    uint64_t count;
};
void gfx_range_reset(gfx_range *range);
// The address with its low 12 bits cleared (4096-byte pages).
uint64_t gfx_page_align_down(uint64_t address);

// Zeroed, with the tessellation modes unset.
void gfx_program_clear(gfx_program *program);

// Per stage. A stage code of this form points at a parsed binary root.
#define GFX_FORM_PARSED 3u
uint32_t gfx_program_stage_build(gfx_build_context *build, uint32_t stage, const cpom_stage_code *code);
// The interface records of a symbol set, as the stage's inputs or outputs;
// captured outputs take their capture buffer and offset.
uint32_t gfx_program_stage_interfaces(gfx_build_context *build, const cmpbe_chunk_CMMN *common,
                                      const cmpbe_chunk_SSYM *set, uint32_t stage, bool input, bool capture);
// The stage's descriptor set layout from its symbol sets.
uint32_t gfx_program_stage_bindings(gfx_build_context *build, const cmpbe_chunk_CMMN *common, uint32_t stage);
uint32_t gfx_program_link_stages(gfx_stage_link *links, uint32_t *link_count, gfx_linear_allocator *allocator,
                                 uint32_t consumer, uint32_t producer, const gfx_stage_block *inputs,
                                 const gfx_stage_block *outputs);
uint32_t gfx_compiled_stage_add_program(gfx_build_context *build, gfx_compiled_stage *record,
                                        const gfx_stage_block *block, uint32_t stage, const cmpbe_chunk_CMMN *common,
                                        const cmpbe_chunk_CFRA *fragment, const cmpbe_chunk_EBIN *const binaries[2],
                                        uint32_t count, uint32_t language);
uint32_t gfx_shader_program_info_init(gfx_build_context *build, gfx_shader_program_info *info, uint64_t **second_cell,
                                      gfx_compiled_stage *record, const cmpbe_chunk_EBIN *binary, uint32_t stage,
                                      uint32_t language, uint8_t skip_pdsc);
// Shader kind of a binary of `stage`.
uint8_t gfx_shader_kind(uint32_t stage, uint32_t fsha_flags, uint32_t variant);
uint32_t gfx_program_flags(uint32_t fsha_flags, uint32_t variant, uint32_t language, const cmpbe_chunk_BFRE *bfre,
                           bool pdsc_required, uint32_t rt_num);
uint32_t gfx_type_location_count(const cmpbe_chunk_TYPE *type, uint32_t flag);
uint32_t gfx_type_vector_count(const cmpbe_chunk_TYPE *type);

#endif
