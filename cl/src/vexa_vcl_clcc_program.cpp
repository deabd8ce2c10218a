// The per-device program object: creation, destruction and the compiler
// operations.

#include "cl/src/vexa_vcl_clcc_program.h"

#include <new>
#include <string>

#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"

// Both creation and reset_compiler use this record, so a replaced compiler has the same
// configuration as the first.
const clcc::compiler_create_record vcl_clcc_create_record = {2, 64, 0, 0};

namespace {

// The compiler status and its log, whatever the result.
uint32_t vclp_with_log(clcc::compiler *compiler, uint32_t status, const char **log)
{
    *log = compiler->get_build_log();
    // The log is fetched before the return on success and failure alike, so a failed build can
    // still explain itself.
    return status;
}

} // namespace

vcl_clcc_program *vcl_clcc_program_create(cctx_device_context *ctx)
{
    vcl_clcc_program *program = vcl_heap_new<vcl_clcc_program>(ctx, ctx);
    if (program == nullptr)
        return nullptr;
    // The two `_made` flags record how far construction got. The destructor consults them, so that
    // it only tears down a mutex and a dictionary that exist.
    program->mutex_made = pthread_mutex_init(&program->mutex, nullptr) == 0;
    cutils_strdict_init(&program->symbols, ctx, vcl_heap_dict_alloc, vcl_heap_dict_free);
    program->symbols_made = true;
    if (program->mutex_made && clcc::compiler::create(vcl_clcc_create_record, &program->compiler) == VCL_STATUS_SUCCESS)
        return program;
    // A partly built program goes through the normal destruction path, which relies on the flags
    // above and on the null defaults of the members.
    vcl_clcc_program_destroy(program);
    return nullptr;
}

void vcl_clcc_program_destroy(vcl_clcc_program *program)
{
    if (program == nullptr)
        return;
    // The object lives in a block of the OpenCL heap, so destruction takes two steps: the
    // destructor releases what the program holds, then the block itself is freed. The order cannot
    // be swapped.
    program->~vcl_clcc_program();
    cmem_heap_free(program);
}

vcl_clcc_program::~vcl_clcc_program()
{
    // The instances go first: they use the compiled kernels and name the
    // program-scope buffer.
    vcl_kernel_instance_cache_clear(&kernel_cache, &vcl_device_kernel_instance_maker);
    if (program_scope_buffer != nullptr)
        vcl_object_release(program_scope_buffer);
    clcc::compiler::destroy(compiler);
    if (symbols_made)
        cutils_strdict_term(&symbols);
    if (mutex_made)
        pthread_mutex_destroy(&mutex);
    if (options != nullptr)
        vcl_object_release(options);
    if (build_log != nullptr)
        vcl_object_release(build_log);
}

void vcl_clcc_program_keep_build_log(vcl_clcc_program *program, const char *text)
{
    // The copy is made before the lock is taken and the old text released after it is dropped, so
    // the mutex covers only the exchange of pointers. If the copy fails, NULL is stored and the
    // old log still goes.
    vcl_string *copy = vcl_string_create(program->device_context, text != nullptr ? text : "");
    pthread_mutex_lock(&program->mutex);
    vcl_string *old = program->build_log;
    program->build_log = copy;
    pthread_mutex_unlock(&program->mutex);
    if (old != nullptr)
        vcl_object_release(old);
}

void vcl_clcc_program_refresh_build_log(vcl_clcc_program *program)
{
    pthread_mutex_lock(&program->mutex);
    const bool kept = program->build_log != nullptr;
    pthread_mutex_unlock(&program->mutex);
    std::string text;
    // The compiler's text is copied into a local string first, so the kept log is replaced only
    // once a complete copy exists. The mutex is already released here, as
    // vcl_clcc_program_keep_build_log takes it itself.
    if (!kept || program->compiler == nullptr || program->compiler->copy_build_log(&text) != VCL_STATUS_SUCCESS)
        return;
    vcl_clcc_program_keep_build_log(program, text.c_str());
}

uint32_t vcl_clcc_program::reset_compiler(cctx_device_context *ctx)
{
    (void)ctx;
    // The log of the step before goes with its compiler.
    pthread_mutex_lock(&mutex);
    vcl_string *old = build_log;
    build_log = nullptr;
    pthread_mutex_unlock(&mutex);
    if (old != nullptr)
        vcl_object_release(old);
    if (compiler != nullptr) {
        // The pointer is cleared between destroying and creating, so that a creation that fails
        // without storing a compiler does not leave the destructor a stale one to destroy again.
        clcc::compiler::destroy(compiler);
        compiler = nullptr;
    }
    return clcc::compiler::create(vcl_clcc_create_record, &compiler);
}

uint64_t vcl_clcc_program::get_global_variable_total_size()
{
    // A result of 0 can mean no global variables, no compiler or a failed query; callers cannot
    // tell these apart.
    uint64_t size = 0;
    if (compiler == nullptr || compiler->get_global_variable_total_size(&size) != VCL_STATUS_SUCCESS)
        return 0;
    return size;
}

uint32_t vcl_clcc_program::get_kernels(const char *const **names, uint32_t *count)
{
    // Starting from an empty list means that a query that fails without filling it gives the
    // caller a null pointer and a count of 0.
    clcc::kernel_list list{0, nullptr};
    uint32_t status = compiler->get_kernels(&list);
    *names = list.names;
    *count = list.count;
    return status;
}

uint32_t vcl_clcc_program::get_kernel(const char *name, clcc::kernel **out)
{
    return compiler->get_kernel(name, out);
}

uint32_t vcl_clcc_program::create_kernel(vcl_device_context_data *data, const vcl_device_kernel_creation *creation,
                                         vcl_device_kernel **out)
{
    return vcl_clcc_program_create_device_kernel(this, data, creation, out);
}

uint32_t vcl_clcc_program::build_from_source(const char *source, uint64_t length, const char *options_text,
                                             const char **log)
{
    (void)length;
    // The build is an argument of the call and so finishes before vclp_with_log reads the log,
    // which therefore belongs to this build.
    return vclp_with_log(compiler, compiler->build(source, options_text), log);
}

uint32_t vcl_clcc_program::build_from_il(clcc::il_module *module, uint64_t length, const void *specialisation,
                                         const char *options_text, const char **log)
{
    (void)length;
    (void)specialisation;
    // Intermediate code takes two steps, loading and then building. A failed load skips the build,
    // and its status is returned together with the log.
    uint32_t status = compiler->load_il(module);
    if (status == VCL_STATUS_SUCCESS)
        status = compiler->build_loaded(options_text);
    return vclp_with_log(compiler, status, log);
}

uint32_t vcl_clcc_program::compile_from_source(const char *source, uint64_t length, const char *options_text,
                                               const vcl_program_headers *headers, const char **log)
{
    (void)length;
    // Without headers the compiler gets a count of 0 and null arrays.
    uint32_t status = compiler->compile(source, options_text, headers != nullptr ? headers->count : 0,
                                        headers != nullptr ? headers->names : nullptr,
                                        headers != nullptr ? headers->sources : nullptr);
    return vclp_with_log(compiler, status, log);
}

uint32_t vcl_clcc_program::compile_from_il(clcc::il_module *module, const char *options_text, const char **log)
{
    uint32_t status = compiler->load_il(module);
    // The null source stands for the module loaded just before, and no headers are passed.
    if (status == VCL_STATUS_SUCCESS)
        status = compiler->compile(nullptr, options_text, 0, nullptr, nullptr);
    return vclp_with_log(compiler, status, log);
}

uint32_t vcl_clcc_program::load_binary(const void *data, size_t size, uint32_t *kind)
{
    return compiler->load_binary(data, size, kind);
}

uint32_t vcl_clcc_program::link(vcl_device_context_data *data, const char *options_text, uint32_t count,
                                vcl_clcc_program *const *inputs, const char **log, uint32_t *kind)
{
    (void)data;
    // Room for at least one pointer is requested, so linking zero inputs does not ask for an empty
    // block and a null result means that memory ran out.
    auto **compilers = static_cast<clcc::compiler **>(
        cmem_heap_alloc(&vclp_state(device_context)->memory.heap, sizeof(clcc::compiler *) * (count != 0 ? count : 1)));
    if (compilers == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t i = 0; i < count; i++)
        compilers[i] = inputs[i]->compiler;
    // The array only lends the inputs' compilers to the link, and they stay owned by their
    // programs. Only the array is freed afterwards, whatever the link returned.
    uint32_t status = vclp_with_log(compiler, compiler->link(options_text, count, compilers, kind), log);
    cmem_heap_free(compilers);
    return status;
}

uint32_t vcl_clcc_program::get_binary(size_t *size, const uint8_t **pointer)
{
    // As with the kernel list, the empty record gives a defined size and pointer when writing
    // fails without setting them.
    clcc::binary_data binary{nullptr, 0};
    uint32_t status = compiler->write_binary(&binary);
    *size = binary.size;
    *pointer = binary.pointer;
    return status;
}

uint32_t vcl_clcc_program::create_builtin_kernels(const char *names)
{
    return compiler->create_builtin_kernels(names);
}
