#ifndef VEXA_CLCC_REGISTRY_H
#define VEXA_CLCC_REGISTRY_H

// The process-wide side of the OpenCL C compiler: the registry of live
// compiler objects with the one clcc mutex, which serialises the whole
// compiler, and the one LLVM context they share, with the built-in library
// modules in it.

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <stdint.h>

#include <mutex>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

namespace clcc {

struct shared_context {
    // With a record arena: the per-kernel modules hang their records on it.
    vexa::VexaContext context;
    // The built-in library modules by the slot the image table gives an
    // index (index 1's is slot 1); absent until first asked for.
    llvm::Module *library_modules[2] = {nullptr, nullptr};
};

struct compiler_registry {
    std::mutex mutex;                  // not recursive
    std::vector<compiler *> compilers; // live, in creation order
    shared_context *context = nullptr; // owned
    ~compiler_registry();
};

// The clcc mutex, held.
typedef std::unique_lock<std::mutex> clcc_lock;

// Takes the clcc mutex and makes sure the shared context exists (every
// compiler with saved bitcode gets its module back in a new one); returns
// with the mutex held.
clcc_lock ensure_shared_context();
// Saves every compiler's module and deletes the library modules and the
// context.
void destroy_shared_context();
// The shared context; the caller holds the clcc mutex, after
// ensure_shared_context.
shared_context &current_shared_context(const clcc_lock &lock);

// The built-in library module of a configuration (index 1 for
// architecture 2 with 64-bit addresses, index 2 otherwise), with its
// triple's architecture set for the target; none when the index has no
// library. The caller holds the clcc mutex.
llvm::Module *get_library_module(const clcc_lock &lock, const target_words &target);
// The library module of an index in the shared context, read from the
// index's image on first request and kept in the image's slot; none for an
// index without an image.
llvm::Module *get_bifl_module(shared_context &context, uint32_t index);

} // namespace clcc

// Private, for tests: what the registry's destructor does, run early (the
// registry then counts as gone, as after the library's static
// destructors).
void clccp_registry_finish();

#endif
