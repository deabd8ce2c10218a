#ifndef VEXA_CCOMP_COMPILE_H
#define VEXA_CCOMP_COMPILE_H

// The compile entry points: one call turns the shaders of a program (GLSL
// ES text or intermediate text) into shader binaries, with an info log per
// shader, in a result array that the caller releases.

#include <stddef.h>
#include <stdint.h>

#include "compiler/interface/vexa_ccomp_options.h"
#include "osu/platform_dummy/vexa_export.h"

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

struct cmpbe_v2_compilation_result {
    uint32_t error_count;
    uint32_t warning_count;
    char *info_log;
    void *binary;
    uint64_t binary_size;
    uint32_t cycle_record_count;
    void *cycle_records;
    void *phase_timings;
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

// 0, 2 out of memory, 3 a shader did not compile. *result is the caller's
// from the moment it is set, also on failure.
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

// Until the compiler's phases exist the entry points compile nothing: every
// shader fails with a log saying so, unless a test installed a compile
// hook, which receives the call with the result array already allocated,
// zeroed and handed out, and fills its entries with blocks of the request's
// alloc callback.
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
