// The library information of the own architectures.

#include "compiler/llvm-changes/support/vexa_llx_libinfo.h"

#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/Triple.h>

using namespace llvm;

TargetLibraryInfoImpl vexa_target_library_info(const Triple &T)
{
    TargetLibraryInfoImpl Impl(T);
    if (vexa::triple::isOwnArch(T))
        Impl.disableAllFunctions();
    return Impl;
}

bool vexa_register_target_library_info(FunctionAnalysisManager &FAM, const Triple &T)
{
    TargetLibraryInfoImpl Impl = vexa_target_library_info(T);
    return FAM.registerPass([&Impl] { return TargetLibraryAnalysis(Impl); });
}
