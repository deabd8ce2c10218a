#ifndef VEXA_GLES_PROGRAM_H
#define VEXA_GLES_PROGRAM_H

// Shader and program objects as the GLES layer sees them: the named objects
// of the share group's program/shader name space, every context's instance
// of a program, the record a successful link leaves behind and the table of
// its resource bindings. CPOM holds the sources, binaries, logs and linked
// programs; this layer decides when CPOM runs and what the application sees.
//
// Lock order: the name space's mutex, then a program's mutex, then the
// mutexes of its shaders.

#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/framebuffer/vexa_gles_uniform.h"

struct cmem_heap;
struct cpom_linked_program;
struct cpom_program;
struct cpom_program_executable;
struct cpom_shader;
struct cpom_uniform_storage;
struct gfx_host_allocator;
struct gles_context;
struct gles_program_pipeline;

#define GLES_OBJECT_KIND_SHADER 0u
#define GLES_OBJECT_KIND_PROGRAM 1u

// Shader type codes: the slots of a program's attached shaders.
#define GLES_SHADER_VERTEX 0u
#define GLES_SHADER_FRAGMENT 1u
#define GLES_SHADER_COMPUTE 2u
#define GLES_SHADER_TESS_CONTROL 3u
#define GLES_SHADER_TESS_EVALUATION 4u
#define GLES_SHADER_GEOMETRY 5u
#define GLES_SHADER_TYPE_COUNT 6u

// glShaderBinary's one format: a VBS2 binary.
#define GLES_SHADER_BINARY_FORMAT 0x8F60u

// Attribute locations of the two built-in vertex inputs.
#define GLES_VERTEX_ID_LOCATION 16u
#define GLES_INSTANCE_ID_LOCATION 17u
#define GLES_MAX_VERTEX_ATTRIBS 16u
#define GLES_MAX_SEPARATE_XFB_ATTRIBS 4u

// Sampler target classes and texture units of the per-class unit sets.
#define GLES_SAMPLER_CLASSES 9u
#define GLES_TEXTURE_UNITS 96u
#define GLES_UNIT_SET_WORDS (GLES_TEXTURE_UNITS / 32u)

struct gles_shader_object {
    gles_shared_object header;
    uint32_t kind; // GLES_OBJECT_KIND_SHADER
    gles_namespace *ns;
    cmem_heap *heap;
    uint32_t type; // shader type code
    uint8_t compile_status;
    uint32_t attach_count; // atomic: glIsShader reads it without the mutex
    cpom_shader *cpom;     // owned; NULL after a failed source upload
};

// Resource kinds of the binding table, in its order.
#define GLES_BINDING_SAMPLERS 0u
#define GLES_BINDING_UNIFORM_BLOCKS 1u
#define GLES_BINDING_STORAGE_BLOCKS 2u
#define GLES_BINDING_COUNTER_BUFFERS 3u
#define GLES_BINDING_IMAGES 4u
#define GLES_BINDING_KINDS 5u
#define GLES_BINDING_USES 5u

// Where one stage uses a resource: a (stage, hardware slot) pair and, for
// samplers only, the pair of its sampler state.
struct gles_binding_use {
    uint32_t stage;
    uint32_t slot;
    uint32_t sampler_stage;
    uint32_t sampler_slot;
};

struct gles_resource_binding {
    gles_binding_use uses[GLES_BINDING_USES];
    uint32_t use_count;
    // Samplers: texture unit + 96 x target class; else the binding point.
    uint32_t value;
    uint8_t sampler_property;
};

struct gles_resource_binding_table {
    const gfx_host_allocator *allocator;
    gles_resource_binding *entries[GLES_BINDING_KINDS];
    uint32_t counts[GLES_BINDING_KINDS];
    // Bumped by every change of a binding: the back end rebuilds its
    // descriptors when a counter moved.
    uint32_t change_counters[GLES_BINDING_KINDS];
    // Stages of the samplers' second pairs, of their first pairs, then of
    // images, uniform blocks, storage blocks and counter buffers.
    uint32_t stage_masks[6];
};

// 0 with *out holding a table of the given entry counts (entries zeroed),
// or 2 when memory ran out.
uint32_t gles_resource_binding_table_create(const gfx_host_allocator *allocator,
                                            const uint32_t counts[GLES_BINDING_KINDS],
                                            gles_resource_binding_table **out);
void gles_resource_binding_table_destroy(gles_resource_binding_table *table);
void gles_resource_binding_set(gles_resource_binding_table *table, uint32_t kind, uint32_t index, uint32_t value);

struct gles_sampler_record {
    uint32_t unit;  // the current texture unit
    uint32_t *cell; // unit, class << 16, stage-usage bits << 24
    uint32_t target_class;
    uint32_t stage_bits;
    int32_t location;
    uint32_t index;
    int32_t colour_space_locations[6];
    uint32_t bindings[6];
};

// What a successful link leaves; never changed in place by a relink.
struct gles_link_result {
    void (*destroy)(gles_link_result *result);
    uint32_t refcount; // atomic
    cmem_heap *heap;
    uint32_t setter_count;
    gles_uniform_setter *setters;        // by location
    cpom_linked_program *linked;         // retained
    cpom_uniform_storage *storage;       // retained: the default-block values
    cpom_program_executable *executable; // retained, NULL for separable stage sets
    uint8_t sampler_units_changed;
    uint8_t retrievable_hint;
    uint8_t separable;
    uint8_t uses_external_samplers;
    gles_sampler_record *samplers;
    uint32_t *sampler_cells; // the draw path's sampler list
    uint32_t sampler_count;
    gles_resource_binding_table *bindings;
    uint16_t vertex_input_key;
    uint32_t vertex_input_words[3];
    // Per sampler target class, the units its samplers use.
    uint32_t unit_sets[GLES_SAMPLER_CLASSES][GLES_UNIT_SET_WORDS];
    uint32_t *block_bindings;
    uint32_t block_count;
    gles_uniform_location_map location_map;
    void *binary;
    uint32_t binary_length;
    cpom_program *link_state; // the stage binaries and limits of the link
    uint8_t stage_mask;       // bits by shader type code
    uint8_t has_vertex_pipeline;
    uint32_t fragment_words[2];
    int32_t internal_uniform_location;
    uint32_t shader_property_flags;
    // The advanced blend equations the fragment shader declares, one bit
    // each from GL_MULTIPLY_KHR to GL_HSL_LUMINOSITY_KHR.
    uint16_t blend_support;
    uint32_t xfb_varying_count;
    uint8_t xfb_separate;
};

// A zeroed link result with one reference, or NULL.
gles_link_result *gles_link_result_create(cmem_heap *heap);
void gles_link_result_retain(gles_link_result *result);
void gles_link_result_release(gles_link_result *result);
// Records that a sampler of `target_class` uses `unit`.
void gles_link_result_add_sampler_unit(gles_link_result *result, uint32_t target_class, uint32_t unit);
// True when no unit serves samplers of two classes.
bool gles_link_result_units_disjoint(const gles_link_result *result);
uint32_t gles_link_result_xfb_buffer_count(const gles_link_result *result);

struct gles_program_object {
    gles_shared_object header;
    uint32_t kind; // GLES_OBJECT_KIND_PROGRAM
    gles_namespace *ns;
    cmem_heap *heap;
    uint8_t validate_status;
    uint8_t retrievable_hint;
    uint32_t xfb_count;
    char **xfb_names; // the pointers, then every name in one second block
    uint8_t xfb_separate;
    gles_shader_object *shaders[GLES_SHADER_TYPE_COUNT]; // one reference each
    cutils_strdict attribute_bindings;                   // name -> location
    char *info_log;
    gles_link_result *link_result; // retained: "linked" when set
    uint8_t separable_in_effect;
    uint8_t separable;
};

struct gles_program_instance {
    gles_object_instance header;
    gles_link_result *link_result; // retained
    uint32_t use_stamp;
    uint32_t xfb_use_count;
    uint8_t separable;
};

// The calling context's program state.
struct gles_program_state {
    gles_program_instance *current;   // retained
    gles_link_result *current_result; // retained
    gles_name_cache name_cache;
    uint32_t use_counter;
    uint8_t program_state_changed;
    uint8_t sampler_bindings_changed;
    // Program pipelines: names and name -> pipeline of this context, the
    // bound one (retained) and the executables of stage combinations by
    // their four program names (vexa_gles_pipeline.h).
    gles_namespace pipeline_names;
    gles_program_pipeline *bound_pipeline;
    cutils_ptrdict pipeline_executables;
    uint8_t pipeline_state_ready;
};

// Lookups: a retained object or NULL (with the error when reporting). With
// keep_locked a successful lookup returns with the name space's mutex held.
void *gles_program_object_lookup(gles_context *ctx, uint32_t name, uint32_t kind, bool report, bool keep_locked);
gles_program_instance *gles_program_instance_lookup(gles_context *ctx, uint32_t name, bool report);
void gles_program_instance_release(gles_program_instance *instance);
// Under the program's mutex.
void gles_program_instance_sync(gles_program_instance *instance);
void gles_program_instance_refresh(gles_program_instance *instance);
void gles_program_instance_xfb_use(gles_program_instance *instance);
void gles_program_instance_xfb_unuse(gles_program_instance *instance);
void gles_program_object_release(gles_program_object *program);
void gles_shader_object_release(gles_shader_object *shader);
// Reserves a name and enters a zeroed record of `size` bytes with its kind
// and header set -> the record with one reference for the caller, or NULL
// with the error reported.
void *gles_program_object_create(gles_context *ctx, uint32_t kind, uint64_t size);

// The vertex inputs of a link result with a vertex stage become the ones
// the context's vertex state fetches; nothing for other link results.
void gles_program_apply_vertex_inputs(gles_context *ctx, const gles_link_result *result);

// True with the program's mutex held when the program exists and is linked.
bool gles_program_lock_linked(gles_context *ctx, uint32_t name, gles_program_object **out_object,
                              gles_link_result **out_result);

// Info-log texts of a failed link or validation, by index: 0 clears the
// log, 1 takes the CPOM link log, 2 to 17 the fixed texts.
#define GLES_PROGRAM_LOG_CLEAR 0u
#define GLES_PROGRAM_LOG_CPOM 1u
#define GLES_PROGRAM_LOG_MISSING_VERTEX 2u
#define GLES_PROGRAM_LOG_INVALID_VERTEX 3u
#define GLES_PROGRAM_LOG_MISSING_FRAGMENT 4u
#define GLES_PROGRAM_LOG_INVALID_FRAGMENT 5u
#define GLES_PROGRAM_LOG_INVALID_COMPUTE 6u
#define GLES_PROGRAM_LOG_MISSING_TESS_CONTROL 7u
#define GLES_PROGRAM_LOG_INVALID_TESS_CONTROL 8u
#define GLES_PROGRAM_LOG_MISSING_TESS_EVALUATION 9u
#define GLES_PROGRAM_LOG_INVALID_TESS_EVALUATION 10u
#define GLES_PROGRAM_LOG_INVALID_GEOMETRY 11u
#define GLES_PROGRAM_LOG_MISSING_SHADER 12u
#define GLES_PROGRAM_LOG_COMPUTE_MIX 13u
#define GLES_PROGRAM_LOG_XFB_WITHOUT_STAGE 14u
#define GLES_PROGRAM_LOG_SAMPLER_CLASH 15u
#define GLES_PROGRAM_LOG_INCOMPLETE 16u
#define GLES_PROGRAM_LOG_BAD_BINARY 17u
void gles_program_set_info_log(gles_context *ctx, gles_program_object *program, uint32_t index,
                               const cpom_program *link_state);

// The shader type code of a GL shader type, GLES_SHADER_TYPE_COUNT for
// none; a new CPOM shader of a type code, or NULL.
uint32_t gles_shader_type_code(uint32_t gl_type);
cpom_shader *gles_cpom_create_shader(gles_context *ctx, uint32_t type_code);
// What the log and source getters copy: at most buffer_size - 1 of the
// `available` characters and a terminator -> the characters copied.
int32_t gles_copy_log_text(const char *text, uint64_t available, int32_t buffer_size, char *out);

// Makes the executable the one draws and dispatches bind (NULL: none).
void gles_context_bind_program_executable(gles_context *ctx, cpom_program_executable *executable);

// The program's name space of the calling context's share group.
gles_namespace *gles_program_namespace(gles_context *ctx);
gles_program_state *gles_program_get_state(gles_context *ctx);

#endif
