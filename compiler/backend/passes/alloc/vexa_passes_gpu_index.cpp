#include "compiler/backend/passes/alloc/vexa_passes_gpu_index.h"

#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/MC/MCSubtargetInfo.h>

using namespace llvm;

namespace vexa {

namespace {

// The order is that of the tables' rows and columns.
const char *const DrovaneGpus[] = {"Gx04", "Gx06", "Gx02", "Gx01", "Gx05", "Gx03"};
const char *const OtherGpus[] = {"Gx11", "Gx09", "Gx12", "Gx13", "Gx14", "Gx08", "Gx10", "Gx07", "Gx15", "Gx16"};

} // namespace

int32_t vexa_gpu_index(const char *Name, size_t Length, const Triple &T)
{
    StringRef Code = Length ? StringRef(Name, Length).split('.').first : StringRef();
    // LLVM reads both Drovane architectures as unknown: their names decide.
    ArrayRef<const char *> Gpus = triple::isDrovaneArch(T) ? makeArrayRef(DrovaneGpus) : makeArrayRef(OtherGpus);
    for (size_t I = 0; I < Gpus.size(); I++)
        if (Code == Gpus[I])
            return static_cast<int32_t>(I);
    return VexaNoGpuIndex;
}

int32_t vexa_subtarget_gpu_index(const MCSubtargetInfo &STI)
{
    StringRef CPU = STI.getCPU();
    return vexa_gpu_index(CPU.data(), CPU.size(), STI.getTargetTriple());
}

} // namespace vexa
