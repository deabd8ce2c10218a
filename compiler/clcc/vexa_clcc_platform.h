#ifndef VEXA_CLCC_PLATFORM_H
#define VEXA_CLCC_PLATFORM_H

// The OpenCL C compiler's shared state: made when the first OpenCL context
// of a device context appears, destroyed when the last one goes (and made
// again on the next need).

#include <stdint.h>

namespace clcc {

// 0, or 2 when the shared compiler state cannot be created.
uint32_t initialize();
void unload_platform_compiler();

} // namespace clcc

// Private, until the compiler exists: the shared state is a stand-in that
// counts its calls. The status the next initialisations answer (0
// restores success), and the counts since the last reset.
void clccp_platform_set_initialize_status(uint32_t status);
uint32_t clccp_platform_initialize_count();
uint32_t clccp_platform_unload_count();
void clccp_platform_reset_counts();
// Whether the shared state exists now; the compiler stand-in makes it again
// when a compiler needs it after an unload.
bool clccp_platform_is_loaded();
void clccp_platform_ensure();

#endif
