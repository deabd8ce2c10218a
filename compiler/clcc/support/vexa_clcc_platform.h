#ifndef VEXA_CLCC_PLATFORM_H
#define VEXA_CLCC_PLATFORM_H

// The OpenCL C compiler's shared state (the one LLVM context of all
// compiler objects): made when the first OpenCL context of a device context
// appears, destroyed when the last one goes, and made again by the next
// entry point that needs it, which gives every compiler its module back.

#include <stddef.h>
#include <stdint.h>

namespace clcc {

// 0, or 2 when the shared compiler state cannot be created.
uint32_t initialize();
// Saves every compiler's module as bitcode and destroys the shared state;
// harmless when there is none.
void unload_platform_compiler();

} // namespace clcc

// Private, for tests: what the registry has seen. The counts of
// initialize and unload_platform_compiler since the last reset, whether the
// shared context exists, the live compilers and whether the clcc mutex is
// free now.
uint32_t clccp_registry_initialize_count();
uint32_t clccp_registry_unload_count();
void clccp_registry_reset_counts();
bool clccp_registry_has_shared_context();
size_t clccp_registry_compiler_count();
bool clccp_registry_mutex_is_free();

// Private, for tests: a hook every entry point calls with its name
// ("initialize", "create", "build", ...) inside its exception handler, with
// the clcc mutex held where the entry point takes it; it may throw to show
// the entry point's handling. NULL removes it.
typedef void (*clccp_entry_hook_fn)(const char *entry_point);
void clccp_set_entry_hook(clccp_entry_hook_fn hook);

#endif
