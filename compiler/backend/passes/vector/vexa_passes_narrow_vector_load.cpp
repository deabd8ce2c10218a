// The vector load narrowing of the pre-selection rewrites: a vector load,
// or a call of a Drovane load intrinsic, of which only some lanes are used
// reads only the span of those lanes (in one of the widths the GPU loads),
// and the result is rebuilt around it in the old type.

#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/Alignment.h>

using namespace llvm;

namespace vexa {

namespace {

namespace vi = intrinsic;

// The intrinsics whose result may be narrowed; only the uniform read takes
// a byte offset, so only it may start past lane 0.
bool narrowableIntrinsic(vi::ID Id)
{
    switch (Id) {
    case vi::drovane_ld_attr:
    case vi::drovane_ld_cvt:
    case vi::drovane_ld_tile:
    case vi::drovane_ld_tile_early_read:
    case vi::drovane_ld_uattr:
    case vi::drovane_ld_uniform:
    case vi::drovane_ld_var:
    case vi::drovane_ld_var_buffer:
    case vi::drovane_ld_var_center:
    case vi::drovane_ld_var_flat:
    case vi::drovane_ld_var_uflat:
    case vi::drovane_sld_tile:
    case vi::drovane_sld_tile_early_read:
        return true;
    default:
        return false;
    }
}

// The element type of the narrow value: an integer of Bits for integer
// lanes; for floating-point lanes the lane type itself at its own width,
// half or float at 16 or 32 bits, and none otherwise (a float cannot carry
// a lane of another width).
Type *narrowElementType(Type *Element, unsigned Bits)
{
    if (Element->isIntegerTy())
        return IntegerType::get(Element->getContext(), Bits);
    if (Element->getPrimitiveSizeInBits() == Bits)
        return Element;
    if (Bits == 16)
        return Type::getHalfTy(Element->getContext());
    if (Bits == 32)
        return Type::getFloatTy(Element->getContext());
    return nullptr;
}

} // namespace

bool drovane_narrow_vector_load(Instruction *I, DrovanePreISelState &State)
{
    auto *Load = dyn_cast<LoadInst>(I);
    const vi::ID Id = Load != nullptr ? vi::not_intrinsic : vexa_intrinsic_id(I);
    if (Load == nullptr && !narrowableIntrinsic(Id))
        return false;
    // A volatile or atomic load must read what it reads.
    if (Load != nullptr && !Load->isSimple())
        return false;
    auto *VT = dyn_cast<FixedVectorType>(I->getType());
    if (VT == nullptr || VT->getElementType()->isPointerTy())
        return false;
    Type *Element = VT->getElementType();
    const unsigned L = VT->getNumElements();
    const unsigned E = Element->getPrimitiveSizeInBits();
    // Lanes narrower than a byte are packed in memory: a load of them
    // stays whole.
    if (E == 0 || (Load != nullptr && E % 8 != 0))
        return false;

    BitVector Used(L);
    vexa_demanded_vector_elements(I, Used);
    if (Used.none())
        return false;
    unsigned First = unsigned(Used.find_first());
    const unsigned Last = unsigned(Used.find_last());
    const bool ByteOffset = Load != nullptr || Id == vi::drovane_ld_uniform;
    unsigned D;
    if (ByteOffset) {
        D = Last - First + 1;
        // The skipped lanes of a 1518 read must end on a byte.
        if (First > 0 && (First * E) % 8 != 0)
            return false;
    } else {
        First = 0;
        D = Last + 1;
        // These GPUs return a lone 32-bit integer lane wrongly: read two.
        if (Last == 0 && State.HwIssueGx01_8467 && Element->isIntegerTy(32))
            D = 2;
    }

    static const unsigned Widths[] = {8, 16, 24, 32, 48, 64, 96, 128};
    unsigned F = 0;
    for (unsigned W : Widths)
        if (W >= uint64_t(D) * E) {
            F = W;
            break;
        }
    if (F == 0)
        return false;
    const unsigned G = F / E;
    unsigned H = G;
    unsigned LaneBits = E;
    if (G == 6 || G == 12) {
        H = 3;
        LaneBits = F / 3;
    }
    if (uint64_t(H) * LaneBits >= uint64_t(E) * L)
        return false;
    // The narrow lanes are taken apart into whole lanes of the old type.
    if (LaneBits != E && (H * LaneBits) % E != 0)
        return false;
    Type *NewElement = narrowElementType(Element, LaneBits);
    if (NewElement == nullptr)
        return false;
    Type *T = H > 1 ? static_cast<Type *>(FixedVectorType::get(NewElement, H)) : NewElement;
    const uint64_t Skipped = uint64_t(First) * E / 8;

    IRBuilder<> B(I);
    Instruction *New = nullptr;
    if (Load != nullptr) {
        Value *Pointer = Load->getPointerOperand();
        const unsigned AS = Load->getPointerAddressSpace();
        Align A = Load->getAlign();
        if (First > 0) {
            Pointer = B.CreateConstGEP1_64(B.getInt8Ty(), B.CreateBitCast(Pointer, B.getInt8PtrTy(AS)), Skipped);
            A = commonAlignment(A, Skipped);
        }
        New = B.CreateAlignedLoad(T, B.CreateBitCast(Pointer, T->getPointerTo(AS)), A);
    } else {
        auto *Call = cast<CallInst>(I);
        Function *Declaration = vi::getDeclaration(I->getModule(), Id, {T});
        if (Declaration == nullptr)
            return false;
        SmallVector<Value *, 4> Args(Call->args());
        if (First > 0) {
            Value *Offset = Args[1];
            Args[1] = B.CreateAdd(Offset, ConstantInt::get(Offset->getType(), Skipped));
        }
        New = B.CreateCall(Declaration, Args);
    }
    New->copyMetadata(*I);

    Value *Result = nullptr;
    if (H == 1) {
        Result = B.CreateInsertElement(UndefValue::get(VT), New, B.getInt32(First));
    } else {
        Value *Lanes = New;
        if (LaneBits != E)
            Lanes = B.CreateBitCast(New, FixedVectorType::get(Element, H * LaneBits / E));
        SmallVector<int, 32> Mask(L, UndefMaskElem);
        for (unsigned J = First; J <= Last; ++J)
            Mask[J] = int(J - First);
        Result = B.CreateShuffleVector(Lanes, UndefValue::get(Lanes->getType()), Mask);
    }
    I->replaceAllUsesWith(Result);
    return true;
}

} // namespace vexa
