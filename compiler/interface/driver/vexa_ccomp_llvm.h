#ifndef VEXA_CCOMP_LLVM_H
#define VEXA_CCOMP_LLVM_H

// The LLVM state of the shader back end that lives as long as the process
// (the LLVM lock, the one-time LLVM set-up and options, the caches of
// target machines and pipelines) and the pieces of the default back end
// that read and build it. Only files compiled with the LLVM header flags
// include this.

#include <stdint.h>
#include <stdio.h>

#include <string>

#include <llvm/ADT/Triple.h>
#include <llvm/Support/Mutex.h>

#include "compiler/interface/support/vexa_ccomp_lir.h"

namespace llvm {
class Module;
class Target;
class TargetMachine;
} // namespace llvm

class VexaPassManager;
class cmpbep_null_stream;
class cmpbep_word_stream;

#define CMPBEP_PIPELINE_KINDS 11u
#define CMPBEP_BACKEND_CACHE_ENTRIES 4u
#define CMPBEP_PIPELINE_SLOTS 6u

// A target machine and the pipeline built for it.
struct cmpbep_pipeline_holder {
    llvm::TargetMachine *target_machine;
    VexaPassManager *pass_manager;
};

// What one compile of a pipeline kind takes out of that kind's cache and
// gives back: its pipelines by slot (cmpbep_pipeline_slot), each NULL until
// first use, and the stream they write to, which holds the word buffer of
// the compile in progress and none in between.
struct cmpbep_backend_object {
    cmpbep_pipeline_holder *holders[CMPBEP_PIPELINE_SLOTS];
    cmpbep_word_stream *stream;
};

// Recursive; guards the LLVM options.
llvm::sys::SmartMutex<true> &cmpbep_llvm_lock();
// The process's stream that discards everything.
cmpbep_null_stream &cmpbep_get_null_stream();

// Registers the Drovane target and the back-end passes, once per process
// whichever thread comes first, and cmpbep_shutdown_llvm to run at exit.
void cmpbep_llvm_initialize();
// The LLVM options the back end relies on, from the compile's statistics
// and timing flags and its GPU; under the LLVM lock. An option this LLVM
// does not have is left out.
void cmpbep_set_llvm_options(const lir_context *context);
// cmpbep_set_llvm_options for the first compile of the process only.
void cmpbep_set_llvm_options_once(const lir_context *context);

// GVN reads LLVM's process-wide "enable-pre" and "enable-load-pre" while
// it runs, and the two languages want them differently: GLSL ES compiles
// off, OpenCL C compiles on. A compile holds its language's setting while
// its pipelines run: compiles of one language share it, a compile of the
// other language waits until they are done (and holds back newcomers of
// the first, so neither side starves) and then writes its own values.
enum cmpbep_llvm_language : uint32_t {
    CMPBEP_LLVM_LANGUAGE_GLSL_ES = 0,
    CMPBEP_LLVM_LANGUAGE_OPENCL_C = 1,
};
// Waits until the language may hold the setting, writes its values when
// nobody holds it, and counts the caller in. Not to be nested on one
// thread.
void cmpbep_llvm_language_enter(cmpbep_llvm_language language);
void cmpbep_llvm_language_leave(cmpbep_llvm_language language);
// The setting held for the life of the scope.
class cmpbep_llvm_language_scope {
  public:
    explicit cmpbep_llvm_language_scope(cmpbep_llvm_language language) : language_(language)
    {
        cmpbep_llvm_language_enter(language);
    }
    ~cmpbep_llvm_language_scope() { cmpbep_llvm_language_leave(language_); }
    cmpbep_llvm_language_scope(const cmpbep_llvm_language_scope &) = delete;
    cmpbep_llvm_language_scope &operator=(const cmpbep_llvm_language_scope &) = delete;

  private:
    cmpbep_llvm_language language_;
};
// A test seam: called, under the setting's mutex, each time a compile
// starts waiting for its language's setting. NULL removes it.
typedef void (*cmpbep_language_wait_hook_fn)(cmpbep_llvm_language language);
void cmpbep_set_language_wait_hook(cmpbep_language_wait_hook_fn hook);

// The last object of the pipeline kind's cache (1 to 11), waiting while
// the cache is empty; an empty entry becomes a new object. NULL when that
// cannot be allocated (the entry is back in the cache).
cmpbep_backend_object *cmpbep_backend_cache_take(uint32_t kind);
// Gives an object (or an empty entry) back and wakes every waiter.
void cmpbep_backend_cache_return(uint32_t kind, cmpbep_backend_object *object);
// The pass manager, then the target machine, then the holder.
void cmpbep_pipeline_holder_destroy(cmpbep_pipeline_holder *holder);

// A test seam: called, under the cache mutex, each time a compile starts
// waiting for an object of the kind. NULL removes it.
typedef void (*cmpbep_cache_wait_hook_fn)(uint32_t kind);
void cmpbep_set_cache_wait_hook(cmpbep_cache_wait_hook_fn hook);
// A test seam: the back-end objects (not empty entries) the pipeline
// kind's cache holds now.
uint32_t cmpbep_backend_cache_objects(uint32_t kind);

// ---- the default back end ----

// The pipeline kind (1 to 11) of a target on a compile context's back end
// (LIR_BACKEND_*).
uint32_t cmpbep_pipeline_kind(const lir_target *target, uint32_t backend);
// 1 when the module's record makes the module pipeline: its first present
// stage sub-record is the blend one or starts with 1 (a "100" shader).
int cmpbep_module_pipeline_flag(const llvm::Module &module);
// Slot 0 to 5 of a back-end object.
uint32_t cmpbep_pipeline_slot(int module_flag, uint32_t optimization_level);
// The module's triple, with the Sylmark architecture of the same width on
// a GPU of the Sylmark family.
llvm::Triple cmpbep_target_triple(const llvm::Module &module, const essl_compiler_options *options);
// The target machine's feature string, lower-case, items separated by ",".
std::string cmpbep_target_features(int module_flag, const essl_compiler_options *options);
// Makes the target's machine for the triple, GPU and features into *out
// without letting the making end the process: a GPU the target does not
// describe, or a making that ends in a fatal error or a fault, gives false
// with the reason in *fatal_error (left empty after a fault). True
// otherwise, with *out NULL when the target declined.
bool cmpbep_make_target_machine(const llvm::Target &target, const llvm::Triple &triple, const std::string &cpu,
                                const std::string &features, llvm::TargetMachine **out, std::string *fatal_error);

// ---- statistics ----

// Builds the static cycle-count records of the module's entry points into
// the context and, with print_statistics, prints their report to standard
// output.
void cmpbep_collect_statistics(lir_context *context, const llvm::Module *module);
// The same with the report going to out.
void cmpbep_collect_statistics_to(lir_context *context, const llvm::Module *module, FILE *out);
// The pipe that bounds a shader of arithmetic, load/store and texture
// cycles on the context's GPU: *text names every pipe at the maximum in the
// order A, L, T, separated by "/" (for example "A/L"), *value is the
// unscaled cycles of the last one named.
void cmpbep_statistics_bound(const lir_context *context, float arithmetic, float load_store, float texture,
                             const char **text, float *value);

#endif
