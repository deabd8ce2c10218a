// The alias analysis of the Drovane memory intrinsics.

#include "compiler/llvm-changes/ir/vexa_llx_alias.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsic_sets.h"

#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Metadata.h>
#include <llvm/Passes/PassBuilder.h>

using namespace llvm;

namespace {

bool hasAliasMetadata(const CallBase *Call)
{
    AAMDNodes Tags = Call->getAAMetadata();
    return Tags.TBAA || Tags.Scope || Tags.NoAlias;
}

// What a memory-set call does to the memory its metadata describes.
ModRefInfo accessKind(const CallBase *Call)
{
    if (Call->mayWriteToMemory())
        return ModRefInfo::Mod;
    if (Call->mayReadFromMemory())
        return ModRefInfo::Ref;
    return ModRefInfo::NoModRef;
}

} // namespace

namespace vexa {

AnalysisKey DrovaneAA::Key;

DrovaneAAResult DrovaneAA::run(Function &, FunctionAnalysisManager &)
{
    return DrovaneAAResult();
}

ModRefInfo DrovaneAAResult::getModRefInfo(const CallBase *Call, const MemoryLocation &Loc, AAQueryInfo &AAQI)
{
    if (!intrinsic::hasMetadataMemoryLocation(Call) || !hasAliasMetadata(Call))
        return AAResultBase::getModRefInfo(Call, Loc, AAQI);
    return accessKind(Call);
}

ModRefInfo DrovaneAAResult::getModRefInfo(const CallBase *Call1, const CallBase *Call2, AAQueryInfo &AAQI)
{
    if (!intrinsic::hasMetadataMemoryLocation(Call1) || !intrinsic::hasMetadataMemoryLocation(Call2) ||
        !hasAliasMetadata(Call1) || !hasAliasMetadata(Call2))
        return AAResultBase::getModRefInfo(Call1, Call2, AAQI);
    // Each call's access is the one it has against a location: a call that
    // may write counts as writing only, as above. Two reads never conflict.
    ModRefInfo First = accessKind(Call1);
    ModRefInfo Second = accessKind(Call2);
    if (First == ModRefInfo::Ref && Second == ModRefInfo::Mod)
        return ModRefInfo::Ref;
    if (First == ModRefInfo::Mod && Second != ModRefInfo::NoModRef)
        return ModRefInfo::Mod;
    return ModRefInfo::NoModRef;
}

} // namespace vexa

bool vexa_register_drovane_aa(PassBuilder &PB, FunctionAnalysisManager &FAM)
{
    FAM.registerPass([] { return vexa::DrovaneAA(); });
    return FAM.registerPass([&PB] {
        AAManager AA = PB.buildDefaultAAPipeline();
        AA.registerFunctionAnalysis<vexa::DrovaneAA>();
        return AA;
    });
}

void vexa_register_drovane_aa_parsing(PassBuilder &PB)
{
    PB.registerParseAACallback([](StringRef Name, AAManager &AA) {
        if (Name != "drovane-aa")
            return false;
        AA.registerFunctionAnalysis<vexa::DrovaneAA>();
        return true;
    });
    PB.registerAnalysisRegistrationCallback(
        [](FunctionAnalysisManager &FAM) { FAM.registerPass([] { return vexa::DrovaneAA(); }); });
}
