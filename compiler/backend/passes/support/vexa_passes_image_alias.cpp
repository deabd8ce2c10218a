/*
 * Turns recorded image accesses into LLVM alias scopes, so that scoped no-alias analysis can tell
 * apart accesses of different images or of different constant coordinates.
 * vexa_image_record_access adds one record per access; once they are gathered,
 * vexa_image_alias_scopes sorts the records in place, cuts them into runs of equal keys and tags
 * the instructions run by run. Both scope builders give a run its own scope and list the scopes of
 * earlier runs as no-alias; one direction per pair is enough, because the analysis checks a pair
 * both ways. The restrict step must come first: it overwrites the lists, while the coordinate step
 * extends them.
 */
#include "compiler/backend/passes/support/vexa_passes_image_alias.h"

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Metadata.h>

#include <algorithm>
#include <string>

using namespace llvm;

namespace vexa {

namespace {

constexpr unsigned Components = 4;

bool sameImage(const VexaImageRecord &A, const VexaImageRecord &B)
{
    return A.TableIndex == B.TableIndex && A.Address == B.Address;
}

std::string imageName(const char *Prefix, const VexaImageRecord &R)
{
    // The ":" keeps identities apart: index 1 with address 23 gives "1:23", index 12 with address
    // 3 gives "12:3". LLVM uniques named scope nodes by content, so two images with equal names
    // would share one scope.
    return std::string(Prefix) + utostr(R.TableIndex) + ":" + utostr(R.Address);
}

void appendMetadata(Instruction *I, unsigned Kind, MDNode *List)
{
    // concatenate returns List itself when the instruction has no such metadata yet.
    I->setMetadata(Kind, MDNode::concatenate(I->getMetadata(Kind), List));
}

// The end of the run of records from First on that share what Same
// compares.
template <typename SameT> VexaImageRecord *runEnd(VexaImageRecord *First, VexaImageRecord *Last, SameT Same)
{
    // The range must not be empty, and equal records must already be adjacent; each caller sorts
    // on the keys that Same compares.
    VexaImageRecord *End = First + 1;
    while (End != Last && Same(*First, *End))
        ++End;
    return End;
}

void restrictScopes(LLVMContext &Context, SmallVectorImpl<VexaImageRecord> &Records)
{
    MDBuilder MDB(Context);
    MDNode *Domain = MDB.createAliasScopeDomain("Vexa Restrict Image Domain");
    // Restrict images sort first, so that Made holds the scopes of all of them by the time the
    // first unqualified run is reached.
    std::stable_sort(Records.begin(), Records.end(), [](const VexaImageRecord &A, const VexaImageRecord &B) {
        if (A.Restrict != B.Restrict)
            return A.Restrict;
        if (A.TableIndex != B.TableIndex)
            return A.TableIndex < B.TableIndex;
        return A.Address < B.Address;
    });
    struct Kept {
        const VexaImageRecord *Image;
        Metadata *Scope;
    };
    SmallVector<Kept, 8> Made;
    // A run is one image; its restrict flag is split off too, so that a run
    // never mixes a restrict image with an unqualified one of equal identity.
    auto Same = [](const VexaImageRecord &A, const VexaImageRecord &B) {
        return sameImage(A, B) && A.Restrict == B.Restrict;
    };
    for (VexaImageRecord *Run = Records.begin(); Run != Records.end();) {
        VexaImageRecord *End = runEnd(Run, Records.end(), Same);
        MDNode *Scope = Run->Restrict ? MDB.createAliasScope(imageName("RestrictScope:", *Run), Domain) : nullptr;
        SmallVector<Metadata *, 8> Others;
        // With restrict images 1 and 2, followed by unqualified accesses of images 1 and 3, the
        // four runs get the no-alias lists none, {1}, {2} and {1, 2}. The third run leaves out
        // scope 1 because it is the same image.
        for (const Kept &K : Made)
            if (!sameImage(*K.Image, *Run))
                Others.push_back(K.Scope);
        MDNode *ScopeList = Scope ? MDNode::get(Context, {Scope}) : nullptr;
        MDNode *NoAlias = Others.empty() ? nullptr : MDNode::get(Context, Others);
        for (VexaImageRecord *R = Run; R != End; ++R) {
            if (ScopeList)
                R->Access->setMetadata(LLVMContext::MD_alias_scope, ScopeList);
            if (NoAlias)
                R->Access->setMetadata(LLVMContext::MD_noalias, NoAlias);
        }
        if (Scope)
            Made.push_back({Run, Scope});
        Run = End;
    }
}

// Component D of the records of one image whose every access has a
// constant coordinate.
void componentScopes(LLVMContext &Context, VexaImageRecord *First, VexaImageRecord *Last, unsigned D)
{
    std::stable_sort(First, Last, [D](const VexaImageRecord &A, const VexaImageRecord &B) {
        // Accesses without a constant in component D sort first and compare equal, so they form
        // one run. It gets no scope for this component and may still alias each of the values.
        if (A.Present[D] != B.Present[D])
            return !A.Present[D];
        return A.Present[D] && A.Coordinates[D] < B.Coordinates[D];
    });
    auto Same = [D](const VexaImageRecord &A, const VexaImageRecord &B) {
        return A.Present[D] == B.Present[D] && (!A.Present[D] || A.Coordinates[D] == B.Coordinates[D]);
    };
    MDBuilder MDB(Context);
    MDNode *Domain = nullptr;
    SmallVector<Metadata *, 8> Made;
    for (VexaImageRecord *Run = First; Run != Last;) {
        VexaImageRecord *End = runEnd(Run, Last, Same);
        if (Run->Present[D]) {
            if (!Domain)
                Domain = MDB.createAliasScopeDomain(imageName("CstCoordScope:", *First) + ":" + utostr(D));
            // The scope is named by the coordinate alone; the domain supplies the image and the
            // component. Coordinates 3, 3 and 5 make scopes "3" and "5": the access at 5 lists "3"
            // as no-alias, while the two at 3 may still alias each other.
            MDNode *Scope = MDB.createAliasScope(utostr(Run->Coordinates[D]), Domain);
            MDNode *ScopeList = MDNode::get(Context, {Scope});
            MDNode *NoAlias = Made.empty() ? nullptr : MDNode::get(Context, Made);
            for (VexaImageRecord *R = Run; R != End; ++R) {
                appendMetadata(R->Access, LLVMContext::MD_alias_scope, ScopeList);
                if (NoAlias)
                    appendMetadata(R->Access, LLVMContext::MD_noalias, NoAlias);
            }
            Made.push_back(Scope);
        }
        Run = End;
    }
}

void constantCoordinateScopes(LLVMContext &Context, SmallVectorImpl<VexaImageRecord> &Records)
{
    std::stable_sort(Records.begin(), Records.end(), [](const VexaImageRecord &A, const VexaImageRecord &B) {
        if (A.TableIndex != B.TableIndex)
            return A.TableIndex < B.TableIndex;
        if (A.Address != B.Address)
            return A.Address < B.Address;
        return !A.ConstantCoordinates && B.ConstantCoordinates;
    });
    for (VexaImageRecord *Run = Records.begin(); Run != Records.end();) {
        // componentScopes reorders records only between Run and End, so End remains the start of
        // the next image.
        VexaImageRecord *End = runEnd(Run, Records.end(), sameImage);
        // Accesses without a constant coordinate sort first: one of them
        // keeps the whole image out.
        if (Run->ConstantCoordinates)
            for (unsigned D = 0; D < Components; ++D)
                componentScopes(Context, Run, End, D);
        Run = End;
    }
}

} // namespace

bool vexa_image_constant_element(const Value *V, unsigned Element, uint16_t &Out)
{
    Out = 0;
    if (isa<ConstantAggregateZero>(V))
        return true;
    if (!isa<ConstantVector>(V) && !isa<ConstantDataVector>(V))
        return false;
    const auto *Type = cast<FixedVectorType>(V->getType());
    if (!Type->getElementType()->isIntegerTy(16) || Element >= Type->getNumElements())
        return false;
    // An undef or poison lane is not a ConstantInt, so it does not count as a constant coordinate.
    const auto *Lane = dyn_cast_or_null<ConstantInt>(cast<Constant>(V)->getAggregateElement(Element));
    if (!Lane)
        return false;
    Out = static_cast<uint16_t>(Lane->getZExtValue());
    return true;
}

bool vexa_image_record_access(SmallVectorImpl<VexaImageRecord> &Records, Instruction *Access, CallInst *Address)
{
    if (Address->arg_size() < 3)
        return false;
    // The match needs Offset, but the record does not keep it: accesses at different offsets from
    // one symbol count as the same image.
    uint32_t Offset;
    CallInst *Index =
        vexa_match_intrinsic_with_offset(Address->getArgOperand(2), intrinsic::drovane_get_image_index, Offset);
    const auto *Wrapped = Index && Index->arg_size() ? dyn_cast<MetadataAsValue>(Index->getArgOperand(0)) : nullptr;
    auto *Entry = Wrapped ? dyn_cast<MDNode>(Wrapped->getMetadata()) : nullptr;
    const VexaSymbol *Symbol = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
    if (!Symbol)
        return false;
    VexaImageRecord R;
    R.Symbol = Entry;
    // An image without details has no table index set (all ones).
    R.TableIndex = Symbol->symd ? Symbol->symd->srt_index : ~0u;
    R.Address = Symbol->address;
    R.Restrict = Symbol->symd && Symbol->symd->sym_restrict != 0;
    for (unsigned D = 0; D < Components; ++D) {
        R.Present[D] = vexa_image_constant_element(Address->getArgOperand(D / 2), D % 2, R.Coordinates[D]);
        // One constant among the four components is enough; a component without one keeps Present
        // false and coordinate 0.
        R.ConstantCoordinates |= R.Present[D];
    }
    R.Access = Access;
    Records.push_back(R);
    return true;
}

void vexa_image_alias_scopes(LLVMContext &Context, SmallVectorImpl<VexaImageRecord> &Records)
{
    restrictScopes(Context, Records);
    constantCoordinateScopes(Context, Records);
}

} // namespace vexa
