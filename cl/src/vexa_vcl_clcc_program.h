#ifndef VEXA_VCL_CLCC_PROGRAM_H
#define VEXA_VCL_CLCC_PROGRAM_H

// The per-device program object: what a program keeps for each of its
// devices. It owns one OpenCL C compiler object and offers the compiler's
// work as virtual operations, so the program code never calls the compiler
// directly; beside it the build state, options and log of the last build,
// compile or link, and the device's kernel instances and program-scope
// variables.

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_string.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "cutils/vexa_cutils_dict.h"

class vcl_device_kernel;
class vcl_mem_object;
struct vcl_device_context_data;
struct vcl_device_kernel_creation;

// The negated cl_build_status.
enum vcl_build_status : int32_t {
    VCL_BUILD_SUCCESS = 0,
    VCL_BUILD_NONE = 1,
    VCL_BUILD_ERROR = 2,
    VCL_BUILD_IN_PROGRESS = 3,
};

enum vcl_binary_type : uint32_t {
    VCL_BINARY_NONE = 0,
    VCL_BINARY_COMPILED_OBJECT = 1,
    VCL_BINARY_LIBRARY = 2,
    VCL_BINARY_EXECUTABLE = 3,
    VCL_BINARY_INTERMEDIATE = 4,
};

// The embedded headers of a compile.
struct vcl_program_headers {
    uint32_t count;
    const char *const *names;
    const char *const *sources;
};

class vcl_clcc_program {
  public:
    explicit vcl_clcc_program(cctx_device_context *ctx) : device_context(ctx) {}
    vcl_clcc_program(const vcl_clcc_program &) = delete;
    vcl_clcc_program &operator=(const vcl_clcc_program &) = delete;
    // The owner runs the destructor and gives the block back to the heap.
    virtual ~vcl_clcc_program();

    // Replaces the compiler with a fresh one: 0, 2 or 32.
    virtual uint32_t reset_compiler(cctx_device_context *ctx);
    // 0 when the compiler cannot tell.
    virtual uint64_t get_global_variable_total_size();
    // The program's kernel names, valid until the program changes.
    virtual uint32_t get_kernels(const char *const **names, uint32_t *count);
    // The compiled kernel of `name`: 0, 35 when the program has none, 34
    // when its code cannot be made.
    virtual uint32_t get_kernel(const char *name, clcc::kernel **out);
    // The default-variant device kernel of the kernel `creation` names
    // (vcl_clcc_program_create_device_kernel).
    virtual uint32_t create_kernel(vcl_device_context_data *data, const vcl_device_kernel_creation *creation,
                                   vcl_device_kernel **out);
    // Lengths and specialisation data are not the compiler's business.
    virtual uint32_t build_from_source(const char *source, uint64_t length, const char *options, const char **log);
    virtual uint32_t build_from_il(clcc::il_module *module, uint64_t length, const void *specialisation,
                                   const char *options, const char **log);
    virtual uint32_t compile_from_source(const char *source, uint64_t length, const char *options,
                                         const vcl_program_headers *headers, const char **log);
    virtual uint32_t compile_from_il(clcc::il_module *module, const char *options, const char **log);
    // `kind` receives the program kind of the binary.
    virtual uint32_t load_binary(const void *data, size_t size, uint32_t *kind);
    virtual uint32_t link(vcl_device_context_data *data, const char *options, uint32_t count,
                          vcl_clcc_program *const *inputs, const char **log, uint32_t *kind);
    // The bytes stay the compiler's until its next get_binary.
    virtual uint32_t get_binary(size_t *size, const uint8_t **pointer);
    virtual uint32_t create_builtin_kernels(const char *names);

    std::atomic<int32_t> build_status{VCL_BUILD_NONE};
    pthread_mutex_t mutex;
    bool mutex_made = false;
    vcl_string *options = nullptr; // of the last build, compile or link
    // The runtime's own copy of the compiler's log (held): the compiler's
    // text moves when a kernel compile grows it. Refreshed after each
    // kernel compile, whose failure reasons the application reads here.
    vcl_string *build_log = nullptr;
    uint32_t binary_type = VCL_BINARY_NONE;
    clcc::compiler *compiler = nullptr;
    std::atomic<void *> kernel_cache{nullptr};      // the device's kernel instances
    vcl_mem_object *program_scope_buffer = nullptr; // program-scope variables, made on first need
    // Guards the buffer, its symbol and the pending flag: device kernels are
    // made both under `mutex` and, for variants, without it.
    std::mutex program_scope_mutex;
    cutils_strdict symbols; // interface symbol -> 64-bit value
    bool symbols_made = false;
    uint8_t program_scope_pending = 0;
    cctx_device_context *device_context;
};

// The creation record of every compiler of a program: API kind 2, 64-bit
// addresses, the compiler's default GPU.
extern const clcc::compiler_create_record vcl_clcc_create_record;

// A new per-device program object of the OpenCL heap of `ctx`, or NULL.
// It goes with vcl_clcc_program_destroy.
vcl_clcc_program *vcl_clcc_program_create(cctx_device_context *ctx);
// NULL is ignored.
void vcl_clcc_program_destroy(vcl_clcc_program *program);

// Replaces the kept log with `text` (NULL: the empty text) under the
// program's mutex; without memory for the copy no log is kept.
void vcl_clcc_program_keep_build_log(vcl_clcc_program *program, const char *text);
// The kept log brought up to the compiler's, after a kernel compile filed
// its messages; nothing when no log is kept (the last step ran out of
// memory) or the compiler's cannot be copied.
void vcl_clcc_program_refresh_build_log(vcl_clcc_program *program);

#endif
