/*
 * Rewrites intrinsic calls, loads and stores that work on three-element vectors: calls move to a
 * four-element declaration, and memory accesses are split into a pair and a third element. A run
 * resets the state, collects work over the whole function and only then rewrites, so that erasing
 * instructions cannot disturb the sweep. All decisions fall in collect, which queues an
 * instruction only when the declaration it needs is available; the rewriting methods rely on that
 * and do not check again. Three-element values may remain between rewritten instructions, joined
 * by shuffles or inserts.
 */
#include "compiler/backend/passes/vector/vexa_passes_legalize_v3.h"

#include "compiler/backend/passes/support/vexa_passes_memop_metadata.h"
#include "compiler/backend/passes/vector/vexa_passes_vector_element.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>

#include <algorithm>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

using namespace llvm;

namespace vexa {

namespace {

// What becomes of a call of a table intrinsic.
enum class Action { None, Redeclare, Recast };

// The default value means that the call is left alone. Redeclare may also widen the result, which
// is then narrowed again; Recast may bitcast the first argument and expects the result type to
// stay as it was.
struct Rewrite {
    Action What = Action::None;
    // A Drovane number or an LLVM intrinsic ID, depending on which table the callee was found in;
    // collect picks the matching getDeclaration.
    unsigned NewId = 0;
    // The type-list entries the new declaration is overloaded on.
    unsigned FirstEntry = 0;
    // Entry 0 is the result type of a call that returns a value, but the first operand's type for
    // a void call. Two entries therefore mean result and first operand in the former case.
    unsigned Entries = 1;
};

// Drovane intrinsics redeclared on entry 0 under their own number.
bool sameDrovaneIntrinsic(unsigned Id)
{
    static const unsigned Ids[] = {1379, 1380, 1381, 1395, 1398, 1399, 1400, 1410, 1411, 1412, 1413, 1426, 1430,
                                   1431, 1432, 1433, 1435, 1458, 1459, 1482, 1483, 1548, 1554, 1618, 1619};
    return std::find(std::begin(Ids), std::end(Ids), Id) != std::end(Ids);
}

bool sameLLVMIntrinsic(Intrinsic::ID Id)
{
    // These work lane by lane and are overloaded on the result type alone, so an undefined fourth
    // lane cannot reach the three lanes that are kept.
    switch (Id) {
    case Intrinsic::ctlz:
    case Intrinsic::fabs:
    case Intrinsic::floor:
    case Intrinsic::fmuladd:
    case Intrinsic::fshl:
    case Intrinsic::fshr:
    case Intrinsic::maximum:
    case Intrinsic::maxnum:
    case Intrinsic::minimum:
    case Intrinsic::minnum:
    case Intrinsic::sadd_sat:
    case Intrinsic::ssub_sat:
    case Intrinsic::uadd_sat:
    case Intrinsic::usub_sat:
        return true;
    default:
        return false;
    }
}

// The rewrite of a call of Drovane intrinsic Id; the first operand's type
// and type-list entries 0 and 1 decide the variants of 1555, 1640, 1643.
Rewrite drovaneRewrite(unsigned Id, const CallInst &Call, ArrayRef<Type *> List)
{
    auto redeclare = [](unsigned New, unsigned Entries = 1) { return Rewrite{Action::Redeclare, New, 0, Entries}; };
    auto recast = [](unsigned New, unsigned Entry = 0) { return Rewrite{Action::Recast, New, Entry, 1}; };
    if (sameDrovaneIntrinsic(Id))
        return redeclare(Id);
    // The three tables are indexed by the distance from the first number of their range: 1507
    // becomes 1571 and 1508 becomes 1569. The targets are not in ascending order, so a fixed
    // offset would not do.
    static const unsigned Loads[] = {1571, 1569, 1570, 1572, 1573, 1576, 1574, 1575};
    static const unsigned Varyings[] = {1578, 1577, 1579, 1581, 1580, 1589, 1582, 1583};
    static const unsigned Centres[] = {1585, 1584, 1587, 1586};
    const Type *First = Call.arg_size() > 0 ? Call.getArgOperand(0)->getType() : nullptr;
    switch (Id) {
    case 1427:
        return redeclare(1565, 2);
    case 1546:
        return redeclare(1603, 2);
    case 1407:
        return redeclare(1563);
    case 1428:
        return redeclare(1566);
    case 1529:
        return redeclare(1588);
    case 1556:
        return redeclare(1605);
    case 1635:
        return redeclare(1607);
    case 1656:
        return redeclare(1613);
    case 1657:
        return redeclare(1614);
    case 1397:
        return recast(1562);
    case 1555:
        // Entry 1 has already been widened, while the operand still has its original type. Equal
        // types leave the call alone; otherwise the new declaration is overloaded on entry 1
        // instead of entry 0.
        if (Call.arg_size() < 2 || List.size() < 2 || Call.getArgOperand(1)->getType() == List[1])
            return Rewrite{};
        return recast(1604, 1);
    case 1640:
        // First is the type before widening and List[0] the type after it. For a void call with a
        // float first operand they are equal and give 1608; with <3 x float> the list holds <4 x
        // float> and the result is 1609. Entry 0 exists, because collect gets here only after
        // widening some type.
        return recast(First == List[0] ? 1608 : 1609);
    case 1642:
        return recast(1610);
    case 1643:
        return recast(First == List[0] ? 1611 : 1612);
    default:
        break;
    }
    if (Id >= 1507 && Id <= 1514)
        return redeclare(Loads[Id - 1507]);
    if (Id >= 1515 && Id <= 1522)
        return redeclare(Varyings[Id - 1515]);
    if (Id >= 1523 && Id <= 1526)
        return redeclare(Centres[Id - 1523]);
    // The one range with a constant distance: 1532 becomes 1590 and 1544 becomes 1602.
    if (Id >= 1532 && Id <= 1544)
        return redeclare(Id + 58);
    return Rewrite{};
}

Type *widenedOr(Type *Ty)
{
    Type *Wide = VexaLegalizeV3::widenedType(Ty);
    return Wide != nullptr ? Wide : Ty;
}

// Whether the call of Declaration that the rewrite builds from Call
// verifies: each argument widened (the first of a recast call bitcast to
// the parameter), and a result that replaces Call's.
bool fits(const CallInst &Call, const Function &Declaration, bool Recast)
{
    const FunctionType *Type = Declaration.getFunctionType();
    // A variadic declaration may take fewer parameters than the call has arguments; any other must
    // match the count exactly.
    if (Type->getNumParams() > Call.arg_size() || (!Type->isVarArg() && Type->getNumParams() != Call.arg_size()))
        return false;
    for (unsigned I = 0; I < Type->getNumParams(); I++) {
        llvm::Type *Arg = widenedOr(Call.getArgOperand(I)->getType());
        llvm::Type *Param = Type->getParamType(I);
        if (Arg == Param)
            continue;
        // Mirrors what redeclare can build: it bitcasts only argument 0 of a recast call, and only
        // if that argument was widened. For example, <4 x i8> may become an i32 parameter, both
        // being 32 bits.
        if (!(Recast && I == 0 && Arg != Call.getArgOperand(I)->getType() &&
              CastInst::castIsValid(Instruction::BitCast, Arg, Param)))
            return false;
    }
    llvm::Type *Result = Type->getReturnType();
    if (Result == Call.getType())
        return true;
    // A recast result is never converted, so a differing type is acceptable only when nobody reads
    // it.
    if (Recast)
        return Call.use_empty();
    // The result is narrowed by picking lanes 0 to 2, which needs a vector with at least three of
    // them.
    auto *Wide = dyn_cast<FixedVectorType>(Result);
    if (VexaLegalizeV3::widenedType(Call.getType()) == nullptr || Wide == nullptr || Wide->getNumElements() < 3)
        return false;
    // Narrowing <4 x i32> gives <3 x i32>, which either is the type of the old call or must be
    // bitcast to it, as to <3 x float>.
    llvm::Type *Narrow = FixedVectorType::get(Wide->getElementType(), 3);
    return Narrow == Call.getType() || CastInst::castIsValid(Instruction::BitCast, Narrow, Call.getType());
}

// The address adder of a split access in address space Space, declared on
// the integer of the space's pointer size; NULL when the module holds its
// name with another type.
Function *addressAdder(Module &M, const DataLayout &DL, unsigned Space)
{
    Type *AddressInt =
        DL.getPointerSize(Space) == 4 ? Type::getInt32Ty(M.getContext()) : Type::getInt64Ty(M.getContext());
    return intrinsic::getDeclaration(&M, 1561, {AddressInt});
}

// The address of the third element of a split access at Pointer (already
// a pointer to the pair type): ptrtoint, 1561 with the pair's byte size,
// inttoptr to a pointer to the element.
Value *thirdElementAddress(IRBuilder<> &Builder, Module &M, const DataLayout &DL, Value *Pointer, Type *Element,
                           unsigned Space, uint64_t Offset)
{
    // Not null at this point: collect queued the access only after obtaining this same
    // declaration.
    Function *Add = addressAdder(M, DL, Space);
    Type *AddressInt = Add->getReturnType();
    Value *Address = Builder.CreatePtrToInt(Pointer, AddressInt);
    Value *Third = Builder.CreateCall(Add, {Address, ConstantInt::get(AddressInt, Offset)});
    return Builder.CreateIntToPtr(Third, Element->getPointerTo(Space));
}

// The third element's alignment: the element's own, unless the access is
// less aligned than that at the element's offset.
Align thirdElementAlign(const DataLayout &DL, Type *Element, Align Access, uint64_t Offset)
{
    // With a 4-byte float at offset 8, an access aligned to 16 gives min(4, 8) = 4, while an
    // access aligned to 1 gives 1. Claiming more than the access promises would be undefined
    // behaviour.
    return std::min(DL.getABITypeAlign(Element), commonAlignment(Access, Offset));
}

} // namespace

char VexaLegalizeV3::ID = 0;

VexaLegalizeV3::VexaLegalizeV3() : FunctionPass(ID) {}

void VexaLegalizeV3::getAnalysisUsage(AnalysisUsage &AU) const
{
    // Instructions are replaced within their blocks; no block or branch is added or removed.
    AU.setPreservesCFG();
}

// Serves both as the test and as the mapping: <3 x half> gives <4 x half>, and null means that the
// type needs no treatment. Null input, other lengths, and elements such as i1, i64, double or
// pointers all give null.
Type *VexaLegalizeV3::widenedType(Type *Ty)
{
    auto *Vector = dyn_cast_or_null<FixedVectorType>(Ty);
    if (Vector == nullptr || Vector->getNumElements() != 3)
        return nullptr;
    Type *Element = Vector->getElementType();
    const bool Integer = Element->isIntegerTy(8) || Element->isIntegerTy(16) || Element->isIntegerTy(32);
    if (!Integer && !Element->isHalfTy() && !Element->isFloatTy())
        return nullptr;
    return FixedVectorType::get(Element, 4);
}

// Must run before collect, which uses M and DL. The masks are constants of the function's context,
// so they are built anew for each function.
void VexaLegalizeV3::reset(Function &F)
{
    M = F.getParent();
    DL = &M->getDataLayout();
    LLVMContext &C = F.getContext();
    Type *I32 = Type::getInt32Ty(C);
    NarrowMask = ConstantVector::get({ConstantInt::get(I32, 0), ConstantInt::get(I32, 1), ConstantInt::get(I32, 2)});
    // Applied to a three-element vector, index 3 selects lane 0 of the shuffle's second operand.
    // That operand is undef, so the fourth lane has no defined value.
    WidenMask = ConstantVector::get(
        {ConstantInt::get(I32, 0), ConstantInt::get(I32, 1), ConstantInt::get(I32, 2), ConstantInt::get(I32, 3)});
    // After a run the lists still point to erased instructions, so they have to be emptied before
    // the next function is collected.
    RedeclaredCalls.clear();
    RecastCalls.clear();
    SplitLoads.clear();
    SplitStores.clear();
}

void VexaLegalizeV3::collect(Instruction &I)
{
    SmallVector<Type *, 8> List;
    bool Replaced = false;
    auto add = [&List, &Replaced](Type *Ty) {
        Type *Wide = widenedType(Ty);
        Replaced |= Wide != nullptr;
        List.push_back(Wide != nullptr ? Wide : Ty);
    };
    // The result type has to go in first, since drovaneRewrite and the overload slice count
    // entries from there. A call's operands include the callee at the end; its pointer type is
    // never widened. A fabs on <3 x float> thus gives <4 x float>, <4 x float>, pointer.
    if (!I.getType()->isVoidTy())
        add(I.getType());
    for (Value *Operand : I.operands())
        add(Operand->getType());
    if (!Replaced)
        return;
    // Only the accessed vector can have a widened type (pointers have none).
    if (auto *Load = dyn_cast<LoadInst>(&I)) {
        // Without the address adder the third element's address cannot be formed, so the load
        // stays whole.
        if (addressAdder(*M, *DL, Load->getPointerAddressSpace()) != nullptr)
            SplitLoads.push_back(Load);
        return;
    }
    if (auto *Store = dyn_cast<StoreInst>(&I)) {
        if (addressAdder(*M, *DL, Store->getPointerAddressSpace()) != nullptr)
            SplitStores.push_back(Store);
        return;
    }
    auto *Call = dyn_cast<CallInst>(&I);
    // An indirect call has no called function and is left as it is.
    Function *Callee = Call != nullptr ? Call->getCalledFunction() : nullptr;
    if (Callee == nullptr || !Callee->getName().startswith("llvm."))
        return;
    Rewrite R;
    // The Drovane table is asked first; LLVM's own intrinsics are considered only when it does not
    // know the name.
    const unsigned Drovane = intrinsic::lookupIntrinsicID(Callee->getName());
    if (Drovane != Intrinsic::not_intrinsic)
        R = drovaneRewrite(Drovane, *Call, List);
    else if (sameLLVMIntrinsic(Callee->getIntrinsicID()))
        R = Rewrite{Action::Redeclare, Callee->getIntrinsicID(), 0, 1};
    // The size test keeps the slice below within the list.
    if (R.What == Action::None || R.FirstEntry + R.Entries > List.size())
        return;
    ArrayRef<Type *> Overloads = makeArrayRef(List).slice(R.FirstEntry, R.Entries);
    Function *Declaration = nullptr;
    if (Drovane != Intrinsic::not_intrinsic) {
        Declaration = intrinsic::getDeclaration(M, R.NewId, Overloads);
    } else {
        // LLVM's declaration asserts on a module holding the name with
        // another type.
        Function *Held = M->getFunction(Intrinsic::getName(R.NewId, Overloads, M));
        Declaration = Held != nullptr && Held->getIntrinsicID() != R.NewId
                          ? nullptr
                          : Intrinsic::getDeclaration(M, R.NewId, Overloads);
    }
    // Checked before queuing, because a call built with mismatched types could not be repaired
    // during the rewrite.
    if (Declaration == nullptr || !fits(*Call, *Declaration, R.What == Action::Recast))
        return;
    (R.What == Action::Recast ? RecastCalls : RedeclaredCalls).push_back({Call, Declaration});
}

// Builds the new call in front of the old one, widening arguments on the way in and narrowing the
// result on the way out. For a <3 x float> fabs this gives a shuffle to four lanes, the call on <4
// x float>, and a shuffle back to three.
void VexaLegalizeV3::redeclare(CallInst *Call, Function *Declaration, bool Recast)
{
    IRBuilder<> Builder(Call);
    SmallVector<Value *, 8> Args;
    for (unsigned I = 0; I < Call->arg_size(); I++) {
        Value *Arg = Call->getArgOperand(I);
        if (widenedType(Arg->getType()) != nullptr) {
            Arg = Builder.CreateShuffleVector(Arg, UndefValue::get(Arg->getType()), WidenMask);
            // The bitcast follows the widening, since fits compared the widened type with the
            // parameter.
            if (Recast && I == 0 && Arg->getType() != Declaration->getFunctionType()->getParamType(0))
                Arg = Builder.CreateBitCast(Arg, Declaration->getFunctionType()->getParamType(0));
        }
        Args.push_back(Arg);
    }
    CallInst *New = Builder.CreateCall(Declaration, Args);
    vexa_copy_memop_metadata(New, Call);
    Value *Replacement = New;
    // A recast call is excluded: fits has ensured that its type agrees or that the old result is
    // unused.
    if (!Recast && New->getType() != Call->getType()) {
        Replacement = Builder.CreateShuffleVector(New, UndefValue::get(New->getType()), NarrowMask);
        if (Replacement->getType() != Call->getType())
            Replacement = Builder.CreateBitCast(Replacement, Call->getType());
    }
    // The guard matters for an unused recast call, whose replacement may have another type, which
    // replaceAllUsesWith does not accept. Queued instructions that use this result pick up the
    // replacement with its type unchanged, so what collect found out about them still holds.
    if (!Call->use_empty())
        Call->replaceAllUsesWith(Replacement);
    Call->eraseFromParent();
}

// Replaces a load of <3 x float> at p by a <2 x float> load at p and a float load at p + 8. This
// reads exactly the twelve bytes of the three elements, where a four-element load would touch four
// bytes more.
void VexaLegalizeV3::splitLoad(LoadInst *Load)
{
    auto *Vector = cast<FixedVectorType>(Load->getType());
    Type *Element = Vector->getElementType();
    const unsigned Space = Load->getPointerAddressSpace();
    auto *Pair = FixedVectorType::get(Element, 2);
    // Byte size of the pair, which is also the third element's offset: 2 for i8, 4 for i16 and
    // half, 8 for i32 and float.
    const uint64_t Offset = DL->getTypeSizeInBits(Pair) / 8;
    IRBuilder<> Builder(Load);
    Value *Pointer = Builder.CreatePointerCast(Load->getPointerOperand(), Pair->getPointerTo(Space));
    // The pair starts at the original address, so the original alignment still holds for it.
    LoadInst *Base = Builder.CreateAlignedLoad(Pair, Pointer, Load->getAlign(), Load->isVolatile(), "base.load");
    Base->setAtomic(Load->getOrdering(), Load->getSyncScopeID());
    Value *ThirdAddress = thirdElementAddress(Builder, *M, *DL, Pointer, Element, Space, Offset);
    LoadInst *Third =
        Builder.CreateAlignedLoad(Element, ThirdAddress, thirdElementAlign(*DL, Element, Load->getAlign(), Offset),
                                  Load->isVolatile(), "offset.load");
    Third->setAtomic(Load->getOrdering(), Load->getSyncScopeID());
    Value *Rebuilt = UndefValue::get(Vector);
    Rebuilt = Builder.CreateInsertElement(Rebuilt, Builder.CreateExtractElement(Base, Builder.getInt32(0)),
                                          Builder.getInt32(0));
    Rebuilt = Builder.CreateInsertElement(Rebuilt, Builder.CreateExtractElement(Base, Builder.getInt32(1)),
                                          Builder.getInt32(1));
    Rebuilt = Builder.CreateInsertElement(Rebuilt, Third, Builder.getInt32(2));
    // The extracts are gathered first because erasing them while walking the load's user list
    // would break the iteration. They are never queued themselves, so no work list is left
    // pointing to one.
    SmallVector<ExtractElementInst *, 4> Extracts;
    for (User *U : Load->users())
        if (auto *Extract = dyn_cast<ExtractElementInst>(U))
            if (Extract->getVectorOperand() == Load)
                Extracts.push_back(Extract);
    // An extract whose element is found among the inserts hands its users the scalar directly. One
    // without a match stays and reads the rebuilt vector after the replacement below.
    for (ExtractElementInst *Extract : Extracts)
        if (Value *Scalar = vexa_lookup_inserted_element(Extract, Rebuilt)) {
            Extract->replaceAllUsesWith(Scalar);
            Extract->eraseFromParent();
        }
    Load->replaceAllUsesWith(Rebuilt);
    Load->eraseFromParent();
}

// The counterpart of splitLoad: elements 0 and 1 are stored as a pair at the original address, and
// element 2 behind them, with the ordering and volatility of the original store on both.
void VexaLegalizeV3::splitStore(StoreInst *Store)
{
    // The operand is read now and not at collection, so it already reflects the calls and loads
    // rewritten before the stores.
    Value *V = Store->getValueOperand();
    auto *Vector = cast<FixedVectorType>(V->getType());
    Type *Element = Vector->getElementType();
    const unsigned Space = Store->getPointerAddressSpace();
    auto *Pair = FixedVectorType::get(Element, 2);
    const uint64_t Offset = DL->getTypeSizeInBits(Pair) / 8;
    IRBuilder<> Builder(Store);
    Value *Pieces = UndefValue::get(Pair);
    Pieces = Builder.CreateInsertElement(Pieces, vexa_builder_extract_element(Builder, 0, V), Builder.getInt32(0));
    Pieces = Builder.CreateInsertElement(Pieces, vexa_builder_extract_element(Builder, 1, V), Builder.getInt32(1));
    Value *Last = vexa_builder_extract_element(Builder, 2, V);
    Value *Pointer = Builder.CreatePointerCast(Store->getPointerOperand(), Pair->getPointerTo(Space));
    StoreInst *Base = Builder.CreateAlignedStore(Pieces, Pointer, Store->getAlign(), Store->isVolatile());
    Base->setAtomic(Store->getOrdering(), Store->getSyncScopeID());
    Value *ThirdAddress = thirdElementAddress(Builder, *M, *DL, Pointer, Element, Space, Offset);
    StoreInst *Third = Builder.CreateAlignedStore(
        Last, ThirdAddress, thirdElementAlign(*DL, Element, Store->getAlign(), Offset), Store->isVolatile());
    Third->setAtomic(Store->getOrdering(), Store->getSyncScopeID());
    // A store has no result, so there are no uses to redirect before erasing it.
    Store->eraseFromParent();
}

bool VexaLegalizeV3::runOnFunction(Function &F)
{
    reset(F);
    for (BasicBlock &Block : F)
        for (Instruction &I : Block)
            collect(I);
    // Everything queued does get rewritten, so non-empty lists are the same as a changed function.
    const bool Changed =
        !RedeclaredCalls.empty() || !RecastCalls.empty() || !SplitLoads.empty() || !SplitStores.empty();
    for (const CallPair &Pair : RedeclaredCalls)
        redeclare(Pair.first, Pair.second, false);
    for (const CallPair &Pair : RecastCalls)
        redeclare(Pair.first, Pair.second, true);
    for (LoadInst *Load : SplitLoads)
        splitLoad(Load);
    for (StoreInst *Store : SplitStores)
        splitStore(Store);
    return Changed;
}

FunctionPass *createVexaLegalizeV3Pass()
{
    return new VexaLegalizeV3();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaLegalizeV3> VexaLegalizeV3Registration("VexaLegalizeV3", "", false, false);

} // namespace

} // namespace vexa
