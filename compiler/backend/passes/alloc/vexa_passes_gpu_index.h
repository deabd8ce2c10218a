#ifndef VEXA_PASSES_GPU_INDEX_H
#define VEXA_PASSES_GPU_INDEX_H

// The row or column of a GPU in the back end's per-GPU tables (the pass
// pipelines, the code emitter's opcodes): the place of the processor's GPU
// code in a fixed list, one list for the Drovane architectures and one for
// any other. A revision behind a "." ("Gx01.r0p1") does not count.

#include <stddef.h>
#include <stdint.h>

namespace llvm {
class MCSubtargetInfo;
class Triple;
} // namespace llvm

namespace vexa {

// -1 when the name is in no list. It means no GPU: a caller that may see it
// must not index a table with it.
enum : int32_t { VexaNoGpuIndex = -1 };

int32_t vexa_gpu_index(const char *Name, size_t Length, const llvm::Triple &T);
// The subtarget's processor name on its triple.
int32_t vexa_subtarget_gpu_index(const llvm::MCSubtargetInfo &STI);

} // namespace vexa

#endif
