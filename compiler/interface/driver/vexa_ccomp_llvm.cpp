// The LLVM state of the shader back end that lives as long as the process.
// Registering targets and passes, setting LLVM's options and building
// target machines and pipelines are too costly, or too global, to do per
// compile: they are done once and reused by every compile after, and torn
// down by cmpbep_shutdown_llvm at exit.

#include "compiler/interface/driver/vexa_ccomp_llvm.h"

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringMap.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/ManagedStatic.h>
#include <llvm/Target/TargetMachine.h>

#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/backend/pipeline/vexa_backend_registration.h"
#include "compiler/backend/vexa_backend.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_word_stream.h"

namespace {

// Hardware issues that decide the PHI folding threshold.
const uint32_t cmpbepp_issue_0 = 0;
const uint32_t cmpbepp_issue_1 = 1;

// Everything below is made at load time and destroyed at exit, after
// cmpbep_shutdown_llvm has run.
llvm::sys::SmartMutex<true> cmpbepp_lock;

struct cmpbepp_cache_set {
    cmpbepp_cache_set()
    {
        for (auto &cache : caches)
            cache.assign(CMPBEP_BACKEND_CACHE_ENTRIES, nullptr);
    }
    // By pipeline kind - 1; at most four compiles of a kind run their
    // pipelines at once.
    llvm::SmallVector<cmpbep_backend_object *, CMPBEP_BACKEND_CACHE_ENTRIES> caches[CMPBEP_PIPELINE_KINDS];
};

cmpbepp_cache_set cmpbepp_caches;
std::mutex cmpbepp_cache_mutex;
std::condition_variable cmpbepp_cache_returned;
cmpbep_null_stream cmpbepp_null_stream;
// Under the LLVM lock: 1 until the first compile has set the options.
uint8_t cmpbepp_options_pending = 1;
std::once_flag cmpbepp_initialized;
std::atomic<cmpbep_cache_wait_hook_fn> cmpbepp_wait_hook{nullptr};

// Which language's PRE values LLVM's options hold while compiles run on
// them, and how many do.
struct cmpbepp_language_state {
    std::mutex mutex;
    std::condition_variable changed;
    cmpbep_llvm_language language = CMPBEP_LLVM_LANGUAGE_GLSL_ES;
    uint32_t holders = 0;
    uint32_t waiting[2] = {0, 0};
};
// Never destroyed: OpenCL programs released by other static destructors
// may still pass through it.
cmpbepp_language_state &cmpbepp_language()
{
    static cmpbepp_language_state *state = new cmpbepp_language_state();
    return *state;
}
std::atomic<cmpbep_language_wait_hook_fn> cmpbepp_language_hook{nullptr};

cmpbep_backend_object *cmpbepp_object_new()
{
    auto *object = new (std::nothrow) cmpbep_backend_object();
    if (object == nullptr)
        return nullptr;
    object->stream = new (std::nothrow) cmpbep_word_stream(nullptr);
    if (object->stream == nullptr) {
        delete object;
        return nullptr;
    }
    return object;
}

void cmpbepp_object_destroy(cmpbep_backend_object *object)
{
    object->stream->flush();
    delete object->stream;
    for (uint32_t slot = CMPBEP_PIPELINE_SLOTS; slot-- > 0;)
        cmpbep_pipeline_holder_destroy(object->holders[slot]);
    delete object;
}

// Set through the option's own parser, so any type of option takes its
// text. Not counted as an occurrence: a value given before (on a command
// line) is replaced, not an error.
void cmpbepp_set_option(llvm::StringMap<llvm::cl::Option *> &options, const char *name, const char *value)
{
    auto found = options.find(name);
    if (found != options.end())
        found->second->addOccurrence(0, name, value, true);
}

} // namespace

llvm::sys::SmartMutex<true> &cmpbep_llvm_lock()
{
    return cmpbepp_lock;
}

cmpbep_null_stream &cmpbep_get_null_stream()
{
    return cmpbepp_null_stream;
}

void cmpbep_llvm_initialize()
{
    std::call_once(cmpbepp_initialized, [] {
        vexa_drovane_register_targets();
        vexa_initialize_backend_passes();
        atexit(cmpbep_shutdown_llvm);
    });
}

void cmpbep_set_llvm_options(const lir_context *context)
{
    llvm::sys::SmartScopedLock<true> lock(cmpbepp_lock);
    llvm::StringMap<llvm::cl::Option *> &options = llvm::cl::getRegisteredOptions();
    if (context->collect_statistics)
        cmpbepp_set_option(options, "gather-static-data", "true");
    cmpbepp_set_option(options, "join-splitedges", "true");
    for (const char *name : {"machine-sink-split", "simplifycfg-sink-common", "consthoist-with-block-frequency"})
        cmpbepp_set_option(options, name, "false");
    // The PRE pair is shared with OpenCL C compiles, which may be running
    // on their own values: written only once none is.
    cmpbep_llvm_language_enter(CMPBEP_LLVM_LANGUAGE_GLSL_ES);
    cmpbep_llvm_language_leave(CMPBEP_LLVM_LANGUAGE_GLSL_ES);
    const hwfeat_gpu_info &gpu = context->target->options->gpu;
    bool warp_width_4 = hwfeat_has_feature(gpu.features, HWFEAT_ARCH_WARP_WIDTH_4) != 0;
    if ((warp_width_4 && hwfeat_gpu_has_issue(gpu.gpu_id, cmpbepp_issue_1)) ||
        !hwfeat_gpu_has_issue(gpu.gpu_id, cmpbepp_issue_0))
        cmpbepp_set_option(options, "phi-node-folding-threshold", "10");
    cmpbepp_options_pending = 0;
}

void cmpbep_set_llvm_options_once(const lir_context *context)
{
    llvm::sys::SmartScopedLock<true> lock(cmpbepp_lock);
    if (cmpbepp_options_pending)
        cmpbep_set_llvm_options(context);
}

void cmpbep_llvm_language_enter(cmpbep_llvm_language language)
{
    cmpbepp_language_state &state = cmpbepp_language();
    const uint32_t other = language == CMPBEP_LLVM_LANGUAGE_GLSL_ES ? 1 : 0;
    std::unique_lock<std::mutex> lock(state.mutex);
    auto may_enter = [&] { return state.holders == 0 || (state.language == language && state.waiting[other] == 0); };
    if (!may_enter()) {
        state.waiting[language]++;
        if (cmpbep_language_wait_hook_fn hook = cmpbepp_language_hook.load())
            hook(language);
        state.changed.wait(lock, may_enter);
        state.waiting[language]--;
    }
    // Written by every first holder: whatever else wrote them since (an
    // option text, a test) does not outlast the next compile.
    if (state.holders == 0) {
        const char *value = language == CMPBEP_LLVM_LANGUAGE_OPENCL_C ? "true" : "false";
        llvm::StringMap<llvm::cl::Option *> &options = llvm::cl::getRegisteredOptions();
        cmpbepp_set_option(options, "enable-pre", value);
        cmpbepp_set_option(options, "enable-load-pre", value);
        state.language = language;
    }
    state.holders++;
}

void cmpbep_llvm_language_leave(cmpbep_llvm_language)
{
    cmpbepp_language_state &state = cmpbepp_language();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.holders--;
        if (state.holders != 0)
            return;
    }
    state.changed.notify_all();
}

void cmpbep_set_language_wait_hook(cmpbep_language_wait_hook_fn hook)
{
    cmpbepp_language_hook.store(hook);
}

cmpbep_backend_object *cmpbep_backend_cache_take(uint32_t kind)
{
    auto &cache = cmpbepp_caches.caches[kind - 1];
    cmpbep_backend_object *object = nullptr;
    {
        std::unique_lock<std::mutex> lock(cmpbepp_cache_mutex);
        while (cache.empty()) {
            if (cmpbep_cache_wait_hook_fn hook = cmpbepp_wait_hook.load())
                hook(kind);
            cmpbepp_cache_returned.wait(lock);
        }
        object = cache.pop_back_val();
    }
    if (object == nullptr) {
        object = cmpbepp_object_new();
        if (object == nullptr)
            cmpbep_backend_cache_return(kind, nullptr);
    }
    return object;
}

void cmpbep_backend_cache_return(uint32_t kind, cmpbep_backend_object *object)
{
    {
        std::lock_guard<std::mutex> lock(cmpbepp_cache_mutex);
        cmpbepp_caches.caches[kind - 1].push_back(object);
    }
    cmpbepp_cache_returned.notify_all();
}

void cmpbep_pipeline_holder_destroy(cmpbep_pipeline_holder *holder)
{
    if (holder == nullptr)
        return;
    delete holder->pass_manager;
    delete holder->target_machine;
    delete holder;
}

void cmpbep_set_cache_wait_hook(cmpbep_cache_wait_hook_fn hook)
{
    cmpbepp_wait_hook.store(hook);
}

uint32_t cmpbep_backend_cache_objects(uint32_t kind)
{
    std::lock_guard<std::mutex> lock(cmpbepp_cache_mutex);
    uint32_t objects = 0;
    for (const cmpbep_backend_object *entry : cmpbepp_caches.caches[kind - 1])
        objects += entry != nullptr ? 1 : 0;
    return objects;
}

void cmpbep_shutdown_llvm(void)
{
    // No compile runs now: every entry is in its cache.
    for (auto &cache : cmpbepp_caches.caches)
        for (cmpbep_backend_object *&entry : cache) {
            if (entry != nullptr)
                cmpbepp_object_destroy(entry);
            entry = nullptr;
        }
    // A compile after a shutdown that came before the first one still
    // finds every pass the load made.
    vexa_backend_keep_pass_records();
    llvm::llvm_shutdown();
}
