#include "compiler/backend/passes/support/vexa_passes_memory_location.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/ScopedNoAliasAA.h>
#include <llvm/Analysis/TypeBasedAliasAnalysis.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Metadata.h>

using namespace llvm;

namespace vexa {

MemoryLocation vexa_intrinsic_memory_location(const CallBase &Call)
{
    return MemoryLocation(nullptr, LocationSize::beforeOrAfterPointer(), Call.getAAMetadata());
}

bool vexa_metadata_rules_out_alias(const MemoryLocation &A, const MemoryLocation &B)
{
    // Both results keep no state between queries; making them here keeps
    // the answer independent of which analyses a pipeline scheduled.
    SimpleAAQueryInfo AAQI;
    TypeBasedAAResult TBAA;
    if (TBAA.alias(A, B, AAQI) == AliasResult::NoAlias)
        return true;
    ScopedNoAliasAAResult Scoped;
    return Scoped.alias(A, B, AAQI) == AliasResult::NoAlias;
}

} // namespace vexa
