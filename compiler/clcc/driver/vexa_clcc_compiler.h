#ifndef VEXA_CLCC_COMPILER_H
#define VEXA_CLCC_COMPILER_H

// The OpenCL C compiler as the OpenCL runtime sees it: one compiler object
// per program and device with its build, compile, link and binary
// operations, the compiled kernels, and the check of intermediate-language
// modules. Every operation returns an internal status of the table below, 0
// on success; no exception leaves an entry point.

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/support/vexa_clcc_variant.h"

struct vbs2_stream;

namespace llvm {
class DataLayout;
class LLVMContext;
class Module;
class TargetMachine;
} // namespace llvm

namespace clcc {

// What a compiler is made for: {architecture 2 (Drovane), address bits 32
// or 64, GPU identifier or 0 for 0x120100, 0}.
struct compiler_create_record {
    uint32_t api_kind;
    uint32_t address_bits;
    uint32_t gpu_id;
    uint32_t reserved;
};

// The kind of program a compiler holds.
enum program_kind : uint32_t {
    PROGRAM_KIND_NONE = 0,
    PROGRAM_KIND_COMPILED_OBJECT = 1,
    PROGRAM_KIND_LIBRARY = 2,
    PROGRAM_KIND_EXECUTABLE = 3,
};

// A kernel argument as the runtime asks for it; only `available` (false)
// when the kernel has no argument information.
struct kernel_arg_reply {
    const char *type_name;
    bool available;
    const char *arg_name;
    uint32_t access_qualifier;
    uint32_t address_qualifier;
    uint64_t type_qualifier;
};

class compiler;

// The program's kernel names in registration order; they stay valid until
// the registry changes.
struct kernel_list {
    uint32_t count;
    const char *const *names;
};

// The work-group attributes a kernel's metadata records: each flag tells
// whether its attachment exists, the numbers are 0 where it does not.
struct kernel_attributes {
    bool has_reqd_work_group_size = false;
    uint64_t reqd_work_group_size[3] = {0, 0, 0};
    bool has_reqd_work_group_size_multiple = false;
    uint64_t reqd_work_group_size_multiple[3] = {0, 0, 0};
    bool has_work_group_size_hint = false;
    uint64_t work_group_size_hint[3] = {0, 0, 0};
    bool has_thread_limit_hint = false;
    uint32_t thread_limit_hint = 0;
    // The "kernel_attributes" text, empty when absent or not a string.
    std::string attribute_text;
};

// The outcome of finding or creating a kernel object.
struct kernel_lookup {
    uint32_t status;
    kernel *found;
};

// The target machine of a compiler, or none with the status.
struct target_machine_result {
    llvm::TargetMachine *machine;
    uint32_t status;
};

struct binary_data {
    const uint8_t *pointer; // owned by the compiler until its next write_binary
    size_t size;
};

// A parsed intermediate-language module.
struct il_module;

// Internal statuses of every entry point; the runtime maps them to OpenCL
// errors through its own table.
enum : uint32_t {
    CLCC_STATUS_SUCCESS = 0,
    // A kernel the back end cannot compile for the GPU, its reason in the
    // build log: the device lacks what the kernel needs, which OpenCL
    // reports from clCreateKernel as CL_OUT_OF_RESOURCES.
    CLCC_STATUS_OUT_OF_RESOURCES = 1,
    CLCC_STATUS_OUT_OF_HOST_MEMORY = 2,
    CLCC_STATUS_INVALID_MODULE = 3,
    CLCC_STATUS_BUILD_FAILURE = 14,
    CLCC_STATUS_INVALID_VALUE = 18,
    CLCC_STATUS_INVALID_BINARY = 31,
    CLCC_STATUS_INVALID_BUILD_OPTIONS = 32,
    CLCC_STATUS_INVALID_PROGRAM = 33,
    CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE = 34,
    CLCC_STATUS_INVALID_KERNEL_NAME = 35,
    CLCC_STATUS_INVALID_LINKER_OPTIONS = 58,
    CLCC_STATUS_LINK_FAILURE = 59,
    CLCC_STATUS_INVALID_COMPILER_OPTIONS = 60,
    CLCC_STATUS_COMPILE_FAILURE = 61,
};

class target_config;
class frontend_instance;
class program_binary;

// The configuration's first words, which the library-module lookup, the
// container lookups and the target machine read without the configuration.
struct target_words {
    uint32_t arch;
    uint32_t address_bits;
    uint32_t gpu_id;
    std::string hw_features_text; // empty: no overrides
    uint32_t features[3];
};

class compiler {
  public:
    // 0; 32 for a record this compiler cannot serve (no object is made); 2
    // when memory runs out.
    static uint32_t create(const compiler_create_record &record, compiler **out);
    // NULL is ignored.
    static void destroy(compiler *compiler);

    uint32_t build(const char *source, const char *options);
    uint32_t load_il(const il_module *module);
    uint32_t build_loaded(const char *options);
    // `source` NULL: the module of the last load_il.
    uint32_t compile(const char *source, const char *options, uint32_t header_count, const char *const *header_names,
                     const char *const *header_sources);
    uint32_t link(const char *options, uint32_t count, compiler *const *inputs, uint32_t *kind);
    // `kind` receives the program kind when given.
    uint32_t load_binary(const void *data, size_t size, uint32_t *kind);
    uint32_t write_binary(binary_data *out);
    // ';'-separated names of the driver's built-in kernels.
    uint32_t create_builtin_kernels(const char *names);
    // Everything reported during the compiler's life; "" before any step.
    // The text is the compiler's and moves as the log grows: a later
    // operation (a kernel's compile among them) may free it.
    const char *get_build_log();
    // A copy of the log as it stands, taken under the clcc mutex so that a
    // kernel compile on another thread cannot grow it meanwhile: 0, or 2.
    uint32_t copy_build_log(std::string *out);
    uint32_t get_kernels(kernel_list *out);
    // 0, or 35 when the program has no kernel of that name (filed in the
    // log), 1 when the back end cannot compile it (its reason filed), 2
    // when memory runs out, 34 when its object cannot be built.
    uint32_t get_kernel(const char *name, kernel **out);
    uint32_t get_global_variable_total_size(uint64_t *out);
    // 4, 8 or 16.
    uint32_t get_sub_group_size();

    // The status of the option parse of a step (mode 0 compile, 1 link, 2
    // build); `options` is never NULL. The caller holds the clcc mutex.
    uint32_t parse_options(const char *options, uint32_t mode);
    // The module to bitcode and back, while the shared context is gone.
    // The caller holds the clcc mutex.
    void save_module();
    void restore_module(llvm::LLVMContext &context);
    // The container's kernel entries of an executable program for these
    // names, by the configuration's container flags: 0, 2 when a bitcode
    // entry cannot be added, 3 when a compiled variant's entry cannot.
    uint32_t write_kernel_entries(program_binary *writer, const std::vector<std::string> &names);

    target_config *config = nullptr; // owned
    llvm::Module *module = nullptr;  // owned, in the shared context
    std::string source_text;
    // Link writes its input bitcode here before the library joins it.
    std::string aux_text;
    std::vector<uint8_t> binary_bytes;
    uint64_t global_variable_total_size = 0;
    std::map<std::string, std::unique_ptr<kernel>> kernels;
    target_words target{};
    uint32_t program_kind = PROGRAM_KIND_NONE;
    // The kernel registry: a record per kernel name, and the names without
    // a '.' in registration order (pointing at the map's keys).
    std::map<std::string, kernel_attributes> kernel_infos;
    std::vector<const char *> kernel_name_list;
    llvm::TargetMachine *target_machine = nullptr; // owned
    std::vector<uint8_t> saved_bitcode;
    // The clcc mutex's hold while an entry point runs its step.
    const std::unique_lock<std::mutex> *step_lock = nullptr;

    // The kernel registry. A later record of a name replaces the earlier
    // one; names with a '.' are registered but not listed.
    void register_kernel(const char *name, size_t length, const kernel_attributes &record);
    // The record of a name, or the map's end.
    std::map<std::string, kernel_attributes>::const_iterator find_kernel_info(const char *name, size_t length) const;
    void clear_kernel_infos();
    bool has_all_kernel_objects() const;
    // The kernel object of a registered name, made and built on first
    // request: 35 for an unregistered name, the build's 1, 2, 34 or 35,
    // else 34 for a failed build. The caller holds the clcc mutex.
    kernel_lookup find_or_create_kernel(const char *name, size_t length, llvm::Module *library);
    // A kernel object bound to this compiler with no variant yet; none for
    // a compiler not made for OpenCL.
    std::unique_ptr<kernel> make_kernel(const std::string &name, const std::string &attribute_text);
    // Fills the registry from the module's "opencl.kernels": 0, or 59 with
    // no records left.
    uint32_t read_kernel_attributes();
    // Argument description of a kernel for the runtime; only `available`
    // (false) when the kernel object has none.
    void get_kernel_arg_info(const char *name, uint32_t index, kernel_arg_reply *out) const;
    bool requires_uniform_work_groups() const;
    // The allocation size of "__bifl_psv_const_init", or the cached value
    // without a module or that global.
    uint64_t compute_global_variable_total_size();
    // Made once and kept; the caller holds the clcc mutex.
    target_machine_result get_target_machine();

    // The steps of a build, compile and link; the caller holds the mutex.
    // `source` NULL: the build of the module the compiler holds (an
    // imported one), which takes neither the transit nor the recursion
    // check.
    uint32_t build_from_source(const char *source, const char *options);
    uint32_t compile_with_headers(const char *source, uint32_t header_count, const char *const *header_names,
                                  const char *const *header_sources);
    uint32_t compile_source(const char *source, size_t length, llvm::LLVMContext &context,
                            const std::vector<std::string> &header_names,
                            const std::vector<std::string> &header_sources);
    uint32_t run_frontend(frontend_instance &instance, llvm::LLVMContext &context);
    uint32_t compile_module(const std::string &source_file);
    void mark_always_inline();
    uint32_t link_programs(compiler *const *inputs, uint32_t count);
    // The module with optimisation, then the built-in library link.
    uint32_t optimise_and_link(bool optimisation, llvm::Module *library);
    // The optimisation pipeline with its errors ("invalid source module."
    // and 3 without a module, "Optimizations failed." after a failed run).
    uint32_t optimise();
    // The pipeline's run itself: 0, 3 for a text that does not parse, or
    // the target machine's status.
    uint32_t run_pass_pipeline();
    // The built-in library linked into the module (the kernel lowering's).
    uint32_t link_bifl(llvm::Module *library);

    // Program binaries; the caller holds the clcc mutex. Plain bitcode of
    // `size` bytes (the bytes need no terminator), built with the options
    // its "opencl.build_options" records: 0, 31 for bitcode that does not
    // parse or is not for this target, else the build's status.
    uint32_t load_bitcode(const std::unique_lock<std::mutex> &lock, const void *data, size_t size);
    // The kernels of the container's records for this target (`names`:
    // only these, NULL: all), then the program they need: 0, 31 when
    // there is nothing for this target or a record cannot be restored, else
    // the status of the options or of the program's link or compile.
    uint32_t restore_from_container(const std::unique_lock<std::mutex> &lock, program_binary *container,
                                    const std::set<std::string> *names);

  private:
    compiler() = default;
    ~compiler();
    compiler(const compiler &) = delete;
    compiler &operator=(const compiler &) = delete;

    // The steps behind the entry points, which run with the clcc mutex
    // held and inside the entry points' exception handlers.
    uint32_t build_step(const char *source, const char *options);
    uint32_t load_il_step(const il_module *module);
    uint32_t build_loaded_step(const char *options);
    uint32_t compile_step(const char *source, const char *options, uint32_t header_count,
                          const char *const *header_names, const char *const *header_sources);
    uint32_t link_step(const char *options, uint32_t count, compiler *const *inputs, uint32_t *kind);
    uint32_t load_binary_step(const void *data, size_t size, uint32_t *kind);
    uint32_t write_binary_step(binary_data *out);
    uint32_t create_builtin_kernels_step(const char *names);
    uint32_t get_kernels_step(kernel_list *out);
    uint32_t get_kernel_step(const char *name, kernel **out);
    uint32_t get_global_variable_total_size_step(uint64_t *out);
};

// The runtime's entry points into a kernel object, called without the clcc
// mutex. The first three zero their record and answer 2 for an exception.
// The current variant's code and NDRange.
uint32_t kernel_make_dispatch_info(const kernel *k, const ndrange &in, const void *context, dispatch_info *out);
// The variant the NDRange selects and its NDRange.
uint32_t kernel_select_variant(const kernel *k, const ndrange &in, const void *context, dispatch_info *out);
// The current variant's code: 0, or 2 without a current variant.
uint32_t kernel_get_variant_code(const kernel *k, variant_code *out);
const char *kernel_get_name(const kernel *k);
// The kernel's description of argument `index`; only `available` (false)
// when it has none of that index.
void kernel_arg_reply_of(const kernel &k, uint32_t index, kernel_arg_reply *out);
compiler *kernel_get_compiler(const kernel *k);

// Whether a module of this triple and data layout can be given to the
// target (the kernel lowering's).
bool check_triple_and_datalayout(const std::string &triple, const llvm::DataLayout &layout);

// A text of machine-code assembly and its length in bytes; no text when
// `text` is null.
struct assembly_text {
    const char *text;
    size_t length;
};
// Assembles `text` (the back end's text output) for the GPU revision of
// `target` (the kernel lowering's): `first`, when not null, is a
// std::vector<uint8_t> that receives the code blocks one after the other,
// `second`, when not null, a std::string that receives why the text does not
// assemble (empty on success); `third` is not read. 0, or 31 for text that
// does not assemble, 18 without a text, 60 without a revision for the GPU.
uint32_t assemble_for_gpu_revision(const compiler_create_record &target, void *first, void *second, void *third,
                                   const char *text, size_t length);
// The runtime's program-scope layout code assembles through this: 0 without
// a text, else the assembler's status.
uint32_t assemble_for_revision(const compiler_create_record &target, void *first, void *second, void *third,
                               const assembly_text &source);

// The VBS2 reader's error callback: the message and a newline on standard
// error.
void print_error_line(vbs2_stream *stream, uint32_t status, const char *message);

// 0 with a parsed module, 18 when the bytes are not a valid module (the
// reason in `reason` when given), 2 when memory runs out.
uint32_t validate_il(il_module **out, const void *bytes, size_t length, std::string *reason = nullptr);
// NULL is ignored.
void il_module_destroy(il_module *module);

} // namespace clcc

// The program of the built-in kernels carried in read-only data, and its
// size: the one compiled for the driver's default GPU model.
extern const uint8_t clccp_builtin_program[];
extern const size_t clccp_builtin_program_size;

// The program of the built-in kernels compiled for one GPU model (the
// compiler's id of it), one for every model the driver serves, the
// default model's last.
struct clccp_builtin_model {
    uint32_t gpu_id;
    const uint8_t *bytes;
    size_t size;
};
extern const clccp_builtin_model *const clccp_builtin_models[];
extern const uint32_t clccp_builtin_model_count;

// The program compiled for the model of `gpu_id`, else for another
// revision of its product, else for the default model.
const clccp_builtin_model &clccp_builtin_program_for_gpu(uint32_t gpu_id);

#endif
