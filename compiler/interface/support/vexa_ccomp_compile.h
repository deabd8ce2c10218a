#ifndef VEXA_CCOMP_COMPILE_H
#define VEXA_CCOMP_COMPILE_H

// The compile entry points: one call turns the shaders of a program (GLSL
// ES text or intermediate text) into shader binaries, with an info log per
// shader, in a result array that the caller releases.

#include <stddef.h>
#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "osu/platform_dummy/vexa_export.h"

struct essl_error_log;

// The hardware binding of each API binding of one descriptor set. A table
// value 0x4xxxxxxx is a literal binding in its low 30 bits; alternative
// (0xffffffff for none) serves storage kind 4 and textures read as sampler
// addresses.
struct lir_binding_remap_set {
    uint32_t count;
    const uint32_t *table;
    const uint32_t *alternative;
};

// Built by the caller; read-only to the compiler.
struct cmpbe_v2_compile_request {
    void *caller_data[12];
    void *(*alloc)(uint32_t size);
    void (*free)(void *block);
    void *user_value;
    uint32_t gpu_id;
    uint16_t disabled_views_mask;
    void *structured_buffer_layout[5];
    uint8_t print_statistics;
    uint8_t collect_statistics;
    uint8_t time_phases;
    uint8_t split_idvs_variants;
    uint8_t allow_pilot_variants;
    uint8_t spirv_mode;
    uint8_t compact_lir_text;
    uint8_t single_threaded;
    // SPIR-V: the alpha test keeps reading its own alpha, not the alpha
    // lane of the narrowed value written to output location 0.
    uint8_t full_precision_alpha_test;
    // gl_FragCoord's x and y scaled by the fragment's size in pixels
    // (gl_FragSize), for fragments that cover more than one pixel.
    uint8_t fragment_size;
    // NULL, or the remap of descriptor sets 0 to 3 for SPIR-V resources.
    const lir_binding_remap_set *binding_remap;
};

struct cmpbe_v2_shader_options {
    const char *prelude;
    uint32_t string_count; // 0: one string of the shader's whole length
    const int32_t *string_lengths;
    void *target_override;
    const essl_compiler_options *options; // NULL: the defaults
};
static_assert(sizeof(cmpbe_v2_shader_options) == 40, "40-byte shader options");

struct cmpbe_v2_variant_request {
    uint32_t flags;
    const void *xfb_description;
    uint8_t xfb_flag;
};

// One entry point's static cycle counts, in the compilation result. The
// counts are by code path: the whole shader, its shortest and its longest
// path; -1 where a path is not known.
struct cmpbe_v2_static_cycle_count {
    int32_t work_registers_used;
    int32_t work_registers_available;
    int32_t uniform_registers_used;
    int32_t bytes_spilled;
    float spill_stores[3];
    float spill_loads[3];
    // In cycles; the second and third pipes are the Sylmark family's, 0
    // (or -1 for an unknown path) on the Drovane family.
    float arithmetic1[3];
    float arithmetic2[3];
    float arithmetic3[3];
    float load_store[3];
    float texture[3];
    float varying[3];
    // 16-bit share of the floating-point instructions; NaN without any.
    float fp16_share;
    // Bit 29 of the entry function's variant word.
    uint8_t variant_bit_29;
    uint8_t reserved[3];
    // Its shader flags; 0 when it has no record.
    uint32_t function_flags;
};
static_assert(sizeof(cmpbe_v2_static_cycle_count) == 31 * 4, "31 32-bit fields");

struct cmpbe_v2_compilation_result {
    uint32_t error_count;
    uint32_t warning_count;
    char *info_log;
    void *binary;
    uint64_t binary_size;
    uint32_t cycle_record_count;
    void *cycle_records;
    // The caller releases it (the result's free leaves it).
    cmpbep_timing_phase *phase_timings;
    void (*free)(void *block);
    uint32_t entry_count; // entry 0 only
};
static_assert(sizeof(cmpbe_v2_compilation_result) == 72, "72-byte result entries");

// Compiler stage identifiers.
#define CMPBE_STAGE_VERTEX 1u
#define CMPBE_STAGE_TESS_CONTROL 2u
#define CMPBE_STAGE_TESS_EVALUATION 3u
#define CMPBE_STAGE_GEOMETRY 4u
#define CMPBE_STAGE_FRAGMENT 5u
#define CMPBE_STAGE_COMPUTE 6u

// Phase mask bits.
#define CMPBE_PHASE_FRONT_END 1u
#define CMPBE_PHASE_MIDDLE_END 2u
#define CMPBE_PHASE_BACK_END 4u

// Up to this many shaders per call.
#define CMPBE_MAX_SHADERS 8u

// 0, 2 out of memory, 3 a shader did not compile (also for a count of 0 or
// above 8 and a stage id outside 1 to 6, with *result NULL). *result is the
// caller's from the moment it is set, also on failure.
VEXA_EXPORT int cmpbe_v2_compile_multiple_shaders(const cmpbe_v2_compile_request *request, uint32_t count,
                                                  const char *const *sources, const uint64_t *lengths,
                                                  const cmpbe_v2_shader_options *options, const uint32_t *stages,
                                                  uint32_t phase_mask, uint32_t variant_count,
                                                  const cmpbe_v2_variant_request *variants,
                                                  cmpbe_v2_compilation_result **result);
VEXA_EXPORT int cmpbe_v2_compile_single_shader(const cmpbe_v2_compile_request *request, const char *source,
                                               uint64_t length, const cmpbe_v2_shader_options *options, uint32_t stage,
                                               uint32_t phase_mask, uint32_t variant_count,
                                               const cmpbe_v2_variant_request *variants,
                                               cmpbe_v2_compilation_result **result);
// NULL does nothing.
VEXA_EXPORT void cmpbe_v2_free_compilation_result(cmpbe_v2_compilation_result *result);
// Releases the back end's target machines and pipelines, then LLVM's own
// state; no compile may run then, nor after. Runs at exit; safe to call
// again, and when nothing was ever compiled.
VEXA_EXPORT void cmpbep_shutdown_llvm(void);

// The C source of a shader binary: the chunk tree as initialised static
// records, so that a binary can be built into a program. binary is read
// like a result entry (its binary and the low 32 bits of its size), of
// request only the callbacks are used. *text gets a block of the request's
// alloc holding exactly the text, without a terminating NUL. 0, or 2 for
// any failure; *text is then left alone, except that it is NULL when the
// text's own block could not be allocated.
VEXA_EXPORT int cmpbe_v2_deserialize_VBS2_to_C(const cmpbe_v2_compile_request *request,
                                               const cmpbe_v2_compilation_result *binary, char **text);

// The compiler's shader kind (LIR_SHADER_*) of an API stage id, 0 for none.
uint32_t cmpbep_shader_kind_of_stage(uint32_t stage);
// Names of the built-in uniform arrays that IR generation declares per
// shader kind; kinds without arrays of their own use the compute names
// (image sizes: NULL).
const char *cmpbep_stage_image_sizes_name(uint32_t kind);
const char *cmpbep_stage_texture_sizes_name(uint32_t kind);
const char *cmpbep_stage_ssbo_name(uint32_t kind);
const char *cmpbep_stage_color_space_name(uint32_t kind);

// ---- phase timing ----

// While the phase runs the times hold its start in nanoseconds (user and
// system time of the process, monotonic wall time); afterwards the seconds
// it took.
struct cmpbep_timing_record {
    char *name;
    double user;
    double system;
    double wall;
};

// A node of a timing list; names and records are blocks of the request's
// alloc callback.
struct cmpbep_timing_phase {
    char *name;
    uint32_t record_count;
    cmpbep_timing_record *records;
    cmpbep_timing_phase *next;
};

// A started record and a copy of the name from the context's alloc
// callback; NULL when they cannot be allocated (the phase goes untimed).
cmpbep_timing_record *cmpbep_timing_record_start(lir_context *context, const char *name);
// Turns the record's start values into the seconds since, and appends a
// phase entry holding it to the context's timing list. Without room for the
// entry the record is released and the phase goes untimed. NULL does
// nothing.
void cmpbep_timing_record_finish(lir_context *context, cmpbep_timing_record *record, const char *phase);
// Releases an unfinished record; NULL does nothing.
void cmpbep_timing_record_discard(lir_context *context, cmpbep_timing_record *record);
// A NUL-terminated copy of length bytes of name from the context's alloc
// callback; NULL when it cannot be allocated.
char *cmpbep_timing_copy_name(lir_context *context, const char *name, size_t length);
// Appends a phase of count finished records to the context's timing list
// under a copy of name; the phase owns the records from then on. 0 when
// the entry cannot be allocated: the records stay the caller's.
int cmpbep_timing_phase_append(lir_context *context, const char *name, cmpbep_timing_record *records, uint32_t count);
// Releases a whole timing list with free.
void cmpbep_timing_list_free(cmpbep_timing_phase *list, cmpbep_free_fn free);

// ---- back-end jobs ----

// The last phase of one shader: late passes, code generation, binary.
struct cmpbep_backend_job {
    const cmpbe_v2_compile_request *request;
    lir_context *context;
    cmpbe_v2_compilation_result *entry;
    // Where the job's word buffer comes from.
    cmpbep_pool *pool;
    // 0 success, 2 out of memory, 3 failed.
    int status;
};

// Runs on whichever thread calls it; the binary goes into the entry.
void cmpbep_run_backend_job(cmpbep_backend_job *job);
// Job 0 on the calling thread while job 1 runs on the process's compile
// worker thread; one caller at a time uses the worker. Job 1 and the
// second shader's log move to a pool of their own, made in *pool on a new
// *allocator, which the caller destroys after copying the logs. 0, or the
// first failing job's status (job 0's before job 1's); 2 when the pool
// cannot be made, 3 when the worker cannot be started.
int cmpbep_run_backend_pair(cmpbep_backend_job jobs[2], essl_error_log *second_log, cmpbep_allocator *allocator,
                            cmpbep_pool *pool);

// ---- test seam ----

// A test may take whole compile calls over: the hook receives the call with
// the result array already allocated, zeroed and handed out, fills its
// entries with blocks of the request's alloc callback and answers the
// status.
typedef int (*cmpbep_compile_hook_fn)(const cmpbe_v2_compile_request *request, uint32_t count,
                                      const char *const *sources, const uint64_t *lengths,
                                      const cmpbe_v2_shader_options *options, const uint32_t *stages,
                                      uint32_t phase_mask, uint32_t variant_count,
                                      const cmpbe_v2_variant_request *variants, cmpbe_v2_compilation_result *result);
void cmpbep_set_compile_hook(cmpbep_compile_hook_fn hook);
// A copy of `size` bytes (plus a NUL) in a block of the request's alloc
// callback, or NULL.
void *cmpbep_result_block(const cmpbe_v2_compile_request *request, const void *data, uint64_t size);

#endif
