#ifndef VEXA_CPOM_OBJECTS_H
#define VEXA_CPOM_OBJECTS_H

// The program objects of OpenGL ES: shaders, programs, linked programs,
// executables and the GPU data the last two share. The GLES layer owns the
// API objects and holds these inside them.

#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>

#include <new>

#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_cutils_list.h"
#include "gfx/core/vexa_gfx_linear.h"
#include "gfx/program/vexa_gfx_program.h"
#include "programs/link/vexa_cpom_locations.h"
#include "programs/link/vexa_cpom_log.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/link/vexa_cpom_xfb.h"
#include "programs/objects/vexa_cpom_stage_code.h"
#include "programs/vexa_cpom.h"

struct cctx_device_context;

struct cpom_shader_compile_state {
    gfx_backend_context *backend;
    gfx_linear_allocator allocator; // everything a compile produces
    cpom_stage_code code;
    const char *info_log;
    uint64_t info_log_length;
    void *owned_binary; // a CMEM heap block handed over by the caller
};

struct cpom_shader {
    uint32_t kind;
    cpom_ref_header ref;
    char *source; // concatenated, not terminated
    uint64_t source_length;
    uint32_t *string_lengths;
    uint32_t string_count;
    uint8_t compile_status;
    cpom_shader_compile_state *compile;
    uint8_t robust;
    cpom_shader_compile_state state;
};

cpom_shader *cpom_shader_create(cctx_device_context *ctx, gfx_backend_context *backend, uint32_t kind);
void cpom_shader_destroy(void *shader);
void cpom_shader_retain(cpom_shader *shader);
void cpom_shader_release(cpom_shader *shader);
// 0, or 2 when memory ran out (the shader is left without source).
uint32_t cpom_shader_set_source(cpom_shader *shader, cctx_device_context *ctx, int32_t count,
                                const char *const *strings, const int32_t *lengths);
void cpom_shader_get_source(const cpom_shader *shader, const char **text, uint64_t *length);
void cpom_shader_set_robust(cpom_shader *shader, uint8_t flag);
uint8_t cpom_shader_get_compile_status(const cpom_shader *shader);
void cpom_shader_get_compile_log(const cpom_shader *shader, const char **text, uint64_t *length);
void cpom_shader_get_info_log(const cpom_shader *shader, const char **text, uint64_t *length);
// Frees the owned binary, forgets the code and the log, rewinds the linear
// allocator; then, when binary is not NULL, takes it as the final code.
void cpom_shader_reset_and_set_binary(cpom_shader *shader, const void *binary, uint64_t length, uint8_t own);
// With own set, the binary is a CMEM heap block the shader frees.
void cpom_shader_load_binary(cpom_shader *shader, const void *binary, uint64_t length, uint8_t own);
// Marks a loaded binary as the application's own (glShaderBinary): the link
// reads it against its limits before building from it.
void cpom_shader_mark_loaded_binary(cpom_shader *shader);

struct cpom_xfb_request {
    uint32_t count;
    const char *const *names;
    uint32_t buffer_mode;
};

struct cpom_program {
    cpom_shader *shaders[CPOM_SLOT_COUNT]; // one reference each
    const cutils_strdict *attribute_bindings;
    const cpom_xfb_request *xfb;
    const uint32_t *limits;
    cpom_log link_log;
    uint8_t stage_mask;
    void *binaries[CPOM_SLOT_COUNT];
    uint64_t binary_lengths[CPOM_SLOT_COUNT];
    uint8_t link_status;
    uint8_t separable;
    uint8_t caller_flag;
    uint8_t retain;
    gfx_backend_context **backend_cell;
};

cpom_program *cpom_program_create_bare(cctx_device_context *ctx);
cpom_program *cpom_program_create(cctx_device_context *ctx, gfx_backend_context *backend);
void cpom_program_destroy(cpom_program *program);
void cpom_program_attach_shader(cpom_program *program, cpom_shader *shader);
void cpom_program_set_attribute_bindings(cpom_program *program, const cutils_strdict *bindings);
void cpom_program_set_transform_feedback(cpom_program *program, const cpom_xfb_request *request);
void cpom_program_set_limits(cpom_program *program, const uint32_t *limits);
void cpom_program_set_separable(cpom_program *program, uint8_t flag);
void cpom_program_get_link_log(const cpom_program *program, const char **text, uint32_t *length);
void cpom_program_get_stage_binary(const cpom_program *program, uint32_t slot, const void **data, uint64_t *length);
void cpom_program_free_stage_binaries(cpom_program *program);
// Keeps a copy of a stage's final binary when the program retains them;
// 0, or 2 when memory ran out (the slot is left empty).
uint32_t cpom_program_retain_stage_binary(cpom_program *program, uint32_t slot, const void *data, uint64_t length);

// Remap table of the varying packer. The offset record of a vertex-to-
// fragment pair: per producer and per consumer location the distance
// between where the value sits in its item and where it would sit packed
// tightly, and the two running tight offsets (ordinary and per-vertex
// arrayed values), each rounded to its slot's alignment once packed.
struct cpom_remap_offsets {
    uint32_t *first;  // one value per producer location
    uint32_t *second; // one value per consumer location
    uint32_t ordinary_offset;
    uint32_t per_vertex_offset;
};
struct cpom_remap_table {
    uint32_t count;
    void **entries;
    cpom_ref_header ref;
    cpom_remap_offsets *offsets; // attached by the varying packer, freed with the table
};
cpom_remap_table *cpom_remap_table_create(cctx_device_context *ctx, uint32_t count);
void cpom_remap_table_release(cpom_remap_table *table);

struct cpom_symbol_array {
    uint32_t rows;
    void **cells; // rows x columns
    cpom_remap_table *remap;
};
// 0, or 2 when memory ran out.
uint32_t cpom_symbol_array_init(cpom_symbol_array *array, cctx_device_context *ctx, uint32_t rows, uint32_t columns,
                                cpom_remap_table *remap);
void cpom_symbol_array_term(cpom_symbol_array *array);

// What referenced objects of GPU data look like: a record starting with its
// reference header, released under its owner's mutex.
struct cpom_gpu_reference {
    pthread_mutex_t *owner_mutex;
    void *record;
};
struct cpom_gpu_release_record {
    void (*free)(void *user_data, cpom_gpu_reference *objects);
    void *user_data;
};
// The GPU program state the back end writes when it builds the program.
struct cpom_gpu_build_output {
    gfx_program_state state;
};

struct cpom_gpu_program_data {
    gfx_backend_context *backend;
    gfx_linear_allocator allocator;
    cpom_gpu_build_output output;
    cpom_gpu_release_record release;
    cpom_gpu_reference *objects;
    uint32_t object_count;
    void *program; // separable program of a linked program; active state of an executable
    uint32_t language;
    uint8_t separable;
    cutils_list variant_caches;
    sem_t semaphore; // guards insertions into variant_caches
    uint8_t semaphore_ready;
};

// One GLES context's lookup tables of shader variants of an executable.
// Records are appended under the executable's semaphore and published
// with a release store of the link that reaches them; lookups walk the
// list without a lock, with acquire loads.
struct cpom_variant_cache {
    const void *context; // the GLES context, only compared
    cutils_list_node node;
    cutils_ptrdict *tables;
    uint64_t table_count;
};
inline cpom_variant_cache *cpom_variant_cache_of(cutils_list_node *node)
{
    return reinterpret_cast<cpom_variant_cache *>(reinterpret_cast<uint8_t *>(node) -
                                                  offsetof(cpom_variant_cache, node));
}

cpom_gpu_program_data *cpom_gpu_program_data_create(cctx_device_context *ctx);
// Binds the linear allocator to the backend context (flag 1).
uint32_t cpom_gpu_program_data_bind(cpom_gpu_program_data *data, gfx_backend_context *backend);
void cpom_gpu_program_data_destroy(cpom_gpu_program_data *data);

// The query record that interface queries read (tables filled at link).
void cpom_resource_tables_destroy(cpom_resource_tables *tables);

// A stage's resource record as the linker finds it: its size-and-flags
// word tells whether the stage reads the record through a buffer (bit 21).
struct cpom_stage_resource_record {
    uint32_t size_and_flags;
};
#define CPOM_STAGE_RESOURCE_BUFFER_BIT (1u << 21)

struct cpom_stage_resource_words {
    // Set by the linker when the stage has resources; may point to NULL.
    const cpom_stage_resource_record *const *found;
    const cpom_stage_resource_record *const *resources; // copied from `found`
    uint32_t words[2];
};

struct cpom_linked_stage {
    uint32_t slot;
    cpom_symbol_array symbols[2]; // varying tables: outputs, inputs
    uint64_t *uniform_sizes;
    uint32_t uniform_size_count;
    uint32_t uniform_buffer_count;
    cpom_stage_resource_words resources;
    uint32_t sampler_slots[2];
    uint32_t storage_block_entries;
    uint8_t *buffer_kinds; // per uniform buffer: 2 a uniform block, 1 the default block
    uint32_t uniform_block_entries;
};

struct cpom_linked_program {
    cpom_ref_header ref;
    uint8_t stage_mask;
    cpom_linked_stage *stages[CPOM_SLOT_COUNT];
    cpom_resource_tables *tables;
    cpom_linked_resources resources;
    cpom_location_tables locations;
    cpom_linked_values values;
    cpom_render_target_record render_targets[8];
    void *arena_block; // the symbol records, from the link
    cmem_gpu_mem geometry_outputs;
    cpom_gpu_program_data *gpu_data;
};

cpom_linked_program *cpom_linked_program_create(cctx_device_context *ctx, uint8_t stage_mask);
void cpom_linked_program_destroy(void *linked);
void cpom_linked_program_retain(cpom_linked_program *linked);
void cpom_linked_program_release(cpom_linked_program *linked);
cpom_gpu_build_output *cpom_linked_program_get_gpu_data(cpom_linked_program *linked);
// Compute, vertex and fragment stages: the words that uniform storage ORs.
void cpom_linked_program_mark_stage_resources(cpom_linked_program *linked);

struct cpom_uniform_storage;

struct cpom_program_executable {
    cctx_device_context *ctx;
    cpom_uniform_storage *storages[CPOM_SLOT_COUNT]; // one reference per slot
    uint8_t stage_mask;
    cpom_stage_list stage_list;
    cpom_ref_header ref;
    cpom_gpu_program_data *gpu_data;
};

cpom_program_executable *cpom_program_executable_create(cctx_device_context *ctx);
cpom_program_executable *cpom_program_executable_create_with_gpu_data(cctx_device_context *ctx,
                                                                      gfx_backend_context *backend);
void cpom_program_executable_attach_storage(cpom_program_executable *executable, cpom_uniform_storage *storage);
// The program state draws and dispatches bind: NULL until the build.
void *cpom_program_get_gpu_state(const cpom_program_executable *executable);
// Selects (or, for a pipeline of separable programs, combines) the GPU
// program state of the executable's stages -> 0 or the build's status.
uint32_t cpom_program_build_gpu_program(cpom_program_executable *executable);
uint32_t cpom_program_executable_build(cpom_program_executable *executable);
// The context's variant lookup tables of the executable, made on first
// use with as many tables as the program state asks for; NULL when memory
// ran out or the executable is not built.
cutils_ptrdict *cpom_program_get_context_variant_caches(const void *gles_context, cpom_program_executable *executable);
// The fixed-function executable of a final vertex and fragment binary pair,
// on the given resource layout and its five set layouts.
uint32_t cpom_program_executable_from_binaries(cctx_device_context *ctx, gfx_backend_context *backend,
                                               const void *vertex, uint32_t vertex_length, const void *fragment,
                                               uint32_t fragment_length, gfx_resource_layout *layout,
                                               gfx_descriptor_set_layout *const set_layouts[GFX_PROGRAM_SET_LAYOUTS],
                                               uint8_t flag, cpom_program_executable **out);
void cpom_program_executable_release_gpu_data(cpom_program_executable *executable);
void cpom_program_executable_destroy(cpom_program_executable *executable);
void cpom_program_executable_destroy_cb(void *executable);
void cpom_program_executable_retain(cpom_program_executable *executable);
void cpom_program_executable_release(cpom_program_executable *executable);

// Allocates a zeroed, constructed T from the CPOM host heap.
template <class T> T *cpomp_new(cctx_device_context *ctx)
{
    void *p = cpom_host_alloc(ctx, sizeof(T));
    return p != nullptr ? new (p) T() : nullptr;
}

#endif
