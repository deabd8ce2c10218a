// The compiler object, the registry of live compilers with the clcc mutex,
// the shared LLVM context and how modules outlive it, and every entry
// point's locking and exception handling. The steps behind the entry points
// are the *_step functions.

#include <llvm/ADT/Triple.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Target/TargetMachine.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_platform.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/driver/vexa_ccomp_llvm.h"

namespace clcc {

namespace {

compiler_registry clccp_registry;
// Set once the registry's destructor has run (the library's static
// destructors, before an application's last programs may go): compilers
// destroyed afterwards skip the list and the mutex. A plain flag, so it
// outlives the registry.
bool clccp_registry_gone = false;

std::atomic<uint32_t> clccp_initialize_calls{0};
std::atomic<uint32_t> clccp_unload_calls{0};
std::atomic<clccp_entry_hook_fn> clccp_entry_hook{nullptr};

void clccp_call_hook(const char *entry_point)
{
    if (clccp_entry_hook_fn hook = clccp_entry_hook.load())
        hook(entry_point);
}

// Bitcode straight into a byte vector: the position is the vector's length.
class clccp_vector_stream : public llvm::raw_ostream {
  public:
    explicit clccp_vector_stream(std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    ~clccp_vector_stream() override { flush(); }

  private:
    void write_impl(const char *data, size_t size) override { bytes_.insert(bytes_.end(), data, data + size); }
    uint64_t current_pos() const override { return bytes_.size(); }
    std::vector<uint8_t> &bytes_;
};

// Saves every live compiler's module, then deletes the library modules and
// the context. A save that fails gives the saved ones their modules back in
// the context, which then stays. The mutex is held.
void clccp_drop_context()
{
    shared_context *context = clccp_registry.context;
    if (context == nullptr)
        return;
    try {
        for (compiler *c : clccp_registry.compilers)
            if (c->module != nullptr)
                c->save_module();
    } catch (...) {
        for (compiler *c : clccp_registry.compilers)
            if (c->module == nullptr)
                c->restore_module(context->context);
        throw;
    }
    for (llvm::Module *&library : context->library_modules) {
        delete library;
        library = nullptr;
    }
    delete context;
    clccp_registry.context = nullptr;
}

// Files an entry point's failure; a failure while filing leaves the log as
// it is.
void clccp_file_failure(compiler *c, const char *text)
{
    try {
        file_error(c->config->diagnostics, text);
    } catch (...) {
    }
}

// An entry point that touches modules: the clcc mutex and the shared
// context first, then the step; exceptions are caught with the mutex still
// held and become "Out of memory" (2) or "Internal compiler error" with the
// entry point's own status.
template <typename F> uint32_t clccp_entry(compiler *c, const char *name, uint32_t internal_status, F &&step)
{
    clcc_lock lock;
    try {
        lock = ensure_shared_context();
        // The GVN of every pipeline the step runs sees this language's
        // PRE values, whatever GLSL ES compiles run meanwhile.
        cmpbep_llvm_language_scope language(CMPBEP_LLVM_LANGUAGE_OPENCL_C);
        clccp_call_hook(name);
        struct held {
            compiler *c;
            ~held() { c->step_lock = nullptr; }
        } hold{c};
        c->step_lock = &lock;
        return step();
    } catch (const std::bad_alloc &) {
        clccp_file_failure(c, "Out of memory");
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    } catch (...) {
        clccp_file_failure(c, "Internal compiler error");
        return internal_status;
    }
}

} // namespace

compiler_registry::~compiler_registry()
{
    clccp_registry_finish();
}

clcc_lock ensure_shared_context()
{
    if (clccp_registry_gone)
        throw std::logic_error("the compiler registry is gone");
    clcc_lock lock(clccp_registry.mutex);
    if (clccp_registry.context == nullptr) {
        clccp_registry.context = new shared_context();
        for (compiler *c : clccp_registry.compilers)
            c->restore_module(clccp_registry.context->context);
    }
    return lock;
}

void destroy_shared_context()
{
    if (clccp_registry_gone)
        return;
    std::lock_guard<std::mutex> hold(clccp_registry.mutex);
    clccp_drop_context();
}

shared_context &current_shared_context(const clcc_lock &)
{
    return *clccp_registry.context;
}

llvm::Module *get_library_module(const clcc_lock &lock, const target_words &target)
{
    const int32_t key = bifl_library_key({target.arch, target.address_bits, target.gpu_id, 0});
    llvm::Module *library = bifl_load_library(current_shared_context(lock), key);
    if (library == nullptr)
        return nullptr;
    bool sylmark = hwfeat_has_feature(target.features, HWFEAT_FAMILY_SYLMARK);
    const char *arch =
        target.address_bits == 32 ? (sylmark ? "sylmark32" : "drovane32") : (sylmark ? "sylmark" : "drovane");
    llvm::Triple triple(library->getTargetTriple());
    triple.setArchName(arch);
    library->setTargetTriple(triple.str());
    return library;
}

uint32_t initialize()
{
    clccp_initialize_calls.fetch_add(1);
    try {
        clcc_lock lock = ensure_shared_context();
        clccp_call_hook("initialize");
        return CLCC_STATUS_SUCCESS;
    } catch (...) {
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
}

void unload_platform_compiler()
{
    clccp_unload_calls.fetch_add(1);
    // A context that cannot be saved stays, with every module in it.
    try {
        destroy_shared_context();
    } catch (...) {
    }
}

uint32_t compiler::create(const compiler_create_record &record, compiler **out)
{
    *out = nullptr;
    try {
        target_creation creation;
        creation.arch = record.api_kind;
        creation.address_bits = record.address_bits;
        creation.gpu_id = record.gpu_id != 0 ? record.gpu_id : HWFEAT_DEFAULT_GPU_ID;
        hwfeat_init_features(creation.features, creation.gpu_id, nullptr);
        if (creation.arch != 2)
            return CLCC_STATUS_INVALID_BUILD_OPTIONS;
        set_sub_group_size(&creation);
        if (creation.address_bits != 32 && creation.address_bits != 64)
            return CLCC_STATUS_INVALID_BUILD_OPTIONS;
        clccp_call_hook("create");
        std::unique_ptr<target_config> config(new target_config(creation, false));
        compiler *made = new compiler();
        made->config = config.release();
        made->target.arch = creation.arch;
        made->target.address_bits = creation.address_bits;
        made->target.gpu_id = creation.gpu_id;
        std::copy(creation.features, creation.features + HWFEAT_FEATURE_WORDS, made->target.features);
        try {
            if (!clccp_registry_gone) {
                std::lock_guard<std::mutex> hold(clccp_registry.mutex);
                clccp_registry.compilers.push_back(made);
            }
        } catch (...) {
            delete made;
            throw;
        }
        *out = made;
        return CLCC_STATUS_SUCCESS;
    } catch (...) {
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
}

void compiler::destroy(compiler *compiler)
{
    delete compiler;
}

compiler::~compiler()
{
    // The module belongs to the shared context: it goes under the mutex.
    // After the registry is gone there is neither a list nor a mutex, and
    // the module was saved and dropped with the context.
    std::unique_lock<std::mutex> hold;
    if (!clccp_registry_gone) {
        hold = std::unique_lock<std::mutex>(clccp_registry.mutex);
        auto &list = clccp_registry.compilers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    delete config;
    config = nullptr;
    clear_kernel_infos();
    kernels.clear();
    std::vector<uint8_t>().swap(saved_bitcode);
    delete target_machine;
    target_machine = nullptr;
    source_text.clear();
    aux_text.clear();
    delete module;
    module = nullptr;
}

void compiler::save_module()
{
    if (module == nullptr)
        return;
    saved_bitcode.clear();
    if (saved_bitcode.capacity() < 4096) {
        std::vector<uint8_t> fresh;
        fresh.reserve(4096);
        saved_bitcode.swap(fresh);
    }
    {
        clccp_vector_stream out(saved_bitcode);
        llvm::WriteBitcodeToFile(*module, out, false, nullptr, false);
    }
    // A shrink that cannot allocate keeps the larger storage.
    try {
        saved_bitcode.shrink_to_fit();
    } catch (const std::bad_alloc &) {
    }
    delete module;
    module = nullptr;
}

void compiler::restore_module(llvm::LLVMContext &context)
{
    if (saved_bitcode.empty())
        return;
    llvm::StringRef bytes(reinterpret_cast<const char *>(saved_bitcode.data()), saved_bitcode.size());
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
        llvm::parseBitcodeFile(llvm::MemoryBufferRef(bytes, ""), context);
    // Bitcode that no longer parses leaves the compiler without a module;
    // the next step that needs one reports it.
    if (!parsed) {
        llvm::consumeError(parsed.takeError());
        return;
    }
    delete module;
    module = parsed->release();
}

uint32_t compiler::parse_options(const char *options, uint32_t mode)
{
    std::string text(options);
    size_t newline = text.find('\n');
    if (newline != std::string::npos)
        text.resize(newline);
    return config->parse(split(text, ' '), mode);
}

const char *compiler::get_build_log()
{
    config->log_stream.flush();
    return config->log_text.c_str();
}

uint32_t compiler::copy_build_log(std::string *out)
{
    // The mutex alone: a query must not bring back a shared context that
    // the compiler's unload let go.
    std::unique_lock<std::mutex> lock;
    if (!clccp_registry_gone)
        lock = std::unique_lock<std::mutex>(clccp_registry.mutex);
    try {
        config->log_stream.flush();
        *out = config->log_text;
        return CLCC_STATUS_SUCCESS;
    } catch (const std::bad_alloc &) {
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
}

uint32_t compiler::get_sub_group_size()
{
    return config->sub_group_size;
}

uint32_t compiler::build(const char *source, const char *options)
{
    return clccp_entry(this, "build", CLCC_STATUS_BUILD_FAILURE, [&] { return build_step(source, options); });
}

uint32_t compiler::load_il(const il_module *module_in)
{
    return clccp_entry(this, "load_il", CLCC_STATUS_COMPILE_FAILURE, [&] { return load_il_step(module_in); });
}

uint32_t compiler::build_loaded(const char *options)
{
    return clccp_entry(this, "build_loaded", CLCC_STATUS_BUILD_FAILURE, [&] { return build_loaded_step(options); });
}

uint32_t compiler::compile(const char *source, const char *options, uint32_t header_count,
                           const char *const *header_names, const char *const *header_sources)
{
    return clccp_entry(this, "compile", CLCC_STATUS_COMPILE_FAILURE,
                       [&] { return compile_step(source, options, header_count, header_names, header_sources); });
}

uint32_t compiler::link(const char *options, uint32_t count, compiler *const *inputs, uint32_t *kind)
{
    return clccp_entry(this, "link", CLCC_STATUS_LINK_FAILURE, [&] { return link_step(options, count, inputs, kind); });
}

uint32_t compiler::load_binary(const void *data, size_t size, uint32_t *kind)
{
    return clccp_entry(this, "load_binary", CLCC_STATUS_INVALID_BINARY,
                       [&] { return load_binary_step(data, size, kind); });
}

uint32_t compiler::write_binary(binary_data *out)
{
    out->pointer = nullptr;
    out->size = 0;
    return clccp_entry(this, "write_binary", CLCC_STATUS_INVALID_BINARY, [&] { return write_binary_step(out); });
}

uint32_t compiler::create_builtin_kernels(const char *names)
{
    return clccp_entry(this, "create_builtin_kernels", CLCC_STATUS_INVALID_BINARY,
                       [&] { return create_builtin_kernels_step(names); });
}

uint32_t compiler::get_kernels(kernel_list *out)
{
    out->count = 0;
    out->names = nullptr;
    return clccp_entry(this, "get_kernels", CLCC_STATUS_OUT_OF_HOST_MEMORY, [&] { return get_kernels_step(out); });
}

uint32_t compiler::get_kernel(const char *name, kernel **out)
{
    *out = nullptr;
    return clccp_entry(this, "get_kernel", CLCC_STATUS_INVALID_PROGRAM, [&] { return get_kernel_step(name, out); });
}

uint32_t compiler::get_global_variable_total_size(uint64_t *out)
{
    *out = 0;
    return clccp_entry(this, "get_global_variable_total_size", CLCC_STATUS_OUT_OF_HOST_MEMORY,
                       [&] { return get_global_variable_total_size_step(out); });
}

} // namespace clcc

void clccp_registry_finish()
{
    if (clcc::clccp_registry_gone)
        return;
    // A process that ends from inside a step (a library the step calls
    // exits) holds the mutex on this very thread: waiting for it would never
    // end. The context is then left to the process's end.
    std::unique_lock<std::mutex> hold(clcc::clccp_registry.mutex, std::try_to_lock);
    if (hold.owns_lock()) {
        // Modules of the live compilers are saved and dropped before the
        // context goes, so that no compiler deletes a module twice.
        try {
            clcc::clccp_drop_context();
        } catch (...) {
        }
        hold.unlock();
    }
    clcc::clccp_registry_gone = true;
}

uint32_t clccp_registry_initialize_count()
{
    return clcc::clccp_initialize_calls.load();
}

uint32_t clccp_registry_unload_count()
{
    return clcc::clccp_unload_calls.load();
}

void clccp_registry_reset_counts()
{
    clcc::clccp_initialize_calls.store(0);
    clcc::clccp_unload_calls.store(0);
}

bool clccp_registry_has_shared_context()
{
    std::lock_guard<std::mutex> hold(clcc::clccp_registry.mutex);
    return clcc::clccp_registry.context != nullptr;
}

size_t clccp_registry_compiler_count()
{
    std::lock_guard<std::mutex> hold(clcc::clccp_registry.mutex);
    return clcc::clccp_registry.compilers.size();
}

bool clccp_registry_mutex_is_free()
{
    if (!clcc::clccp_registry.mutex.try_lock())
        return false;
    clcc::clccp_registry.mutex.unlock();
    return true;
}

void clccp_set_entry_hook(clccp_entry_hook_fn hook)
{
    clcc::clccp_entry_hook.store(hook);
}
