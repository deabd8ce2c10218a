#ifndef VEXA_GFX_PROGRAM_COMPILE_H
#define VEXA_GFX_PROGRAM_COMPILE_H

// Compiling the stages of a program or of one shader through the shader
// compiler, with the application's blob cache in front of it: a SHA-1 key
// over everything that decides the result, one stored value holding every
// stage. Outputs live in the caller's linear allocator.

#include <stdint.h>

#include "gfx/core/vexa_gfx_linear.h"
#include "programs/objects/vexa_cpom_blob_cache.h"
#include "programs/objects/vexa_cpom_link_options.h"
#include "programs/objects/vexa_cpom_stage_code.h"

// Options word.
#define GFX_COMPILE_NO_REGISTER_UNIFORM 0x01u
#define GFX_COMPILE_ROBUST 0x02u
#define GFX_COMPILE_NO_PILOT 0x04u
#define GFX_COMPILE_WORKGROUP_OFFSET 0x08u
#define GFX_COMPILE_INTERMEDIATE 0x10u // results are form 2
#define GFX_COMPILE_RETURN_LOGS 0x20u

struct gfx_program_info_log {
    const char *text; // no terminator
    uint64_t length;
};

struct gfx_program_compile_request {
    gfx_program_info_log logs[CPOM_GPU_STAGE_COUNT];
    uint32_t options;
};

// Stages and outputs are six entries by GPU stage, NULL for absent stages
// (their outputs are left as they are). 0, 2 out of CPU memory, or the
// compiler's status (3: a shader did not compile).
uint32_t gfx_program_compile_cached(gfx_program_compile_request *request, const cpom_stage_code *const *stages,
                                    cpom_stage_code **outputs, uint8_t flag, const cpom_link_options *options,
                                    cpom_blob_cache_adapter *cache, gfx_linear_allocator *allocator);
// One internal GLSL ES shader to its final binary, without a cache. No
// result from the compiler leaves *out as it was.
uint32_t gfx_program_compile_internal_shader(const char *text, uint64_t length, uint8_t stage,
                                             gfx_linear_allocator *allocator, cpom_stage_code *out);

// The compiler's stage identifier of a GPU stage.
uint32_t gfx_compiler_stage(uint32_t stage);
// The key of a compile; options may be NULL.
void gfx_program_compile_key(const cpom_stage_code *const *stages, const cpom_link_options *options,
                             uint32_t options_word, char key[29]);

// What a stored value holds, entry by entry.
struct gfx_cached_entry {
    uint32_t stage;
    const uint8_t *binary;
    uint32_t binary_size;
    const char *log;
    uint32_t log_size;
};
// Walks a stored value: every entry of a well-formed value goes to `visit`
// (when not NULL). False for a value that is cut short, names a stage
// above 5 or has bytes after its last entry; `visit` then saw nothing.
bool gfx_cached_value_walk(const uint8_t *data, uint64_t size, void (*visit)(void *user, const gfx_cached_entry *entry),
                           void *user);

#endif
