#ifndef VEXA_CPOM_COMPILE_H
#define VEXA_CPOM_COMPILE_H

// The road of every GLSL ES shader and program: glCompileShader compiles a
// graphics shader to its intermediate form (a compute shader to its final
// binary); glLinkProgram finishes all intermediate stages in one compiler
// call, has the GPU back end build the GPU program, links the stages the
// build reflects, binds the linked resources to the compiled bindings and
// keeps the final binaries. Status: 0, 1 out of GPU memory, 2 out of CPU
// memory, 3 compile or link failed (the reasons are in the log).

#include <stdint.h>

#include "programs/objects/vexa_cpom_blob_cache.h"
#include "programs/objects/vexa_cpom_link_options.h"
#include "programs/objects/vexa_cpom_objects.h"

// The log of a shader given no source, terminator counted in its length.
extern const char cpom_missing_main_log[];

// The SHA-1 of the driver's version and build date: cached results of
// another build miss.
void cpom_build_digest(uint8_t digest[CPOM_BUILD_DIGEST_SIZE]);

// The options of a link: transform-feedback fields only with a request,
// captured by the geometry stage, else the tessellation-evaluation stage,
// else the vertex stage (GPU stages 3, 2, 0).
void cpom_link_options_fill(cpom_link_options *options, uint8_t stage_mask, const cutils_strdict *bindings,
                            const cpom_xfb_request *xfb, uint8_t separable);

// 0 with the compile status set to 1 when the shader compiled, 0 with it
// left at 0 and the info log set when it did not, else the error.
uint32_t cpom_shader_compile(cctx_device_context *ctx, cpom_shader *shader, const cpom_blob_cache_callbacks *callbacks);
// 0 compiled, 3 not compiled, else the compile call's error.
uint32_t cpom_shader_compile_source(cpom_shader *shader, const cpom_blob_cache_callbacks *callbacks);

// On 0 with stages attached and compiled, *out holds a new linked program
// (count 1) and the link status is 1; a program with a shader that did not
// compile gives 0 with no linked program and the previous log.
uint32_t cpom_program_link(cctx_device_context *ctx, cpom_program *program, cpom_linked_program **out,
                           const cpom_blob_cache_callbacks *callbacks);
uint32_t cpom_program_compile_and_link(cctx_device_context *ctx, cpom_program *program, cpom_linked_program *linked,
                                       const cutils_strdict *bindings, const cpom_xfb_request *xfb,
                                       const cpom_blob_cache_callbacks *callbacks, uint8_t separable);

// Where a linked resource's compiled binding of one stage is.
struct cpom_binding_entry {
    uint32_t symbol;      // index in the stage's descriptor bindings
    uint32_t linked;      // samplers: the binding of their sampler state, else 0
    uint8_t stage;        // GPU stage, compute folded to 0
    uint8_t linked_stage; // samplers: the stage again, else 0
};

// Resource kinds of the binding, the kind bytes of the compiled bindings.
enum : uint32_t {
    CPOM_BIND_SAMPLERS = 1,
    CPOM_BIND_IMAGES = 2,
    CPOM_BIND_UNIFORM_BLOCKS = 3,
    CPOM_BIND_STORAGE_BLOCKS = 4,
    CPOM_BIND_COUNTER_BUFFERS = 5,
};
// Values of one stage the binding tracks: 224, seven 32-bit words.
#define CPOM_BIND_VALUES 224u
#define CPOM_BIND_SETS 5u

struct cpom_binding_context {
    const gfx_descriptor_set_layout *sets[CPOM_BIND_SETS]; // by GPU stage, compute at 0
    cpom_linked_program *linked;
    uint32_t count; // entries handed out
    uint32_t capacity;
    cpom_binding_entry *entries;
    cpom_log *log;
};
// Binds every resource of `kind`: 0, or 3 with a log line when a resource
// names a value the bindings cannot have.
uint32_t cpom_link_bind_symbols(cpom_binding_context *binding, uint32_t kind);

#endif
