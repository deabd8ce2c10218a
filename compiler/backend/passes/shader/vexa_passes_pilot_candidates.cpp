/*
 * Finds the values of a shader function that the pilot can compute ahead of it, and describes each
 * by a hash and by cost counts. vexa_pilot_collect_candidates marks values in the map as
 * computable or as chain elements, takes as roots those the rest of the shader still reads, and
 * records them. A chain mixes computable operands with one that is not;
 * vexa_pilot_prepare_reassociation regroups it and must run before the record's value is rebuilt.
 * The map is shared by all steps, so an instruction that is inserted or erased has to be entered
 * or removed there too.
 */
#include "compiler/backend/passes/shader/vexa_passes_pilot_candidates.h"

#include "compiler/backend/passes/alloc/vexa_passes_uniform_allocation.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/Hashing.h>
#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace vexa {

namespace {

// Both ends belong to the range, so a single identifier is written as {n, n}.
struct IdRange {
    unsigned First, Last;
};

bool pilotpIn(unsigned Id, ArrayRef<IdRange> Ranges)
{
    return any_of(Ranges, [Id](const IdRange &R) { return Id >= R.First && Id <= R.Last; });
}

// A call listed here is refused even when all of its operands are available.
const IdRange NeverMoved[] = {
    {1390, 1390}, {1396, 1397}, {1414, 1414}, {1462, 1465}, {1468, 1477}, {1480, 1481},
    {1507, 1517}, {1532, 1544}, {1569, 1579}, {1590, 1602}, {1607, 1612}, {1623, 1624},
    {1635, 1636}, {1640, 1640}, {1642, 1643}, {1648, 1648}, {1656, 1657}, {1662, 1663},
};
// These cost 5 per lane whatever the width of the type, unlike the identifiers that pilotpWeight
// tests against Narrow.
const IdRange WeightFive[] = {
    {1382, 1382}, {1385, 1385}, {1387, 1388}, {1402, 1403}, {1407, 1407}, {1421, 1421}, {1423, 1424},
    {1428, 1428}, {1546, 1546}, {1549, 1549}, {1553, 1553}, {1556, 1556}, {1625, 1626}, {1629, 1629},
};
// These add nothing to the weight W, though vexa_pilot_candidate_record still counts them in N. A
// chain whose available operands are all constants or free is not recorded at all.
const IdRange Free[] = {
    {1409, 1409}, {1460, 1461}, {1466, 1467}, {1478, 1479}, {1519, 1519}, {1557, 1557},
};

bool pilotpTexture(unsigned Id)
{
    return Id == 1646 || Id == 1647 || Id == 1654 || Id == 1655;
}

// The Drovane identifier of a call, not_intrinsic for anything else.
unsigned pilotpDrovaneId(const Value *V)
{
    const auto *Call = dyn_cast<CallInst>(V);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    return Callee ? vi::lookupIntrinsicID(Callee->getName()) : vi::not_intrinsic;
}

// Casts are looked through, so a widened or bit-cast result of a free call is free as well.
bool pilotpFreeValue(const Value *V)
{
    while (const auto *Cast = dyn_cast<CastInst>(V))
        V = Cast->getOperand(0);
    return pilotpIn(pilotpDrovaneId(V), Free);
}

// Pointers are tested first because their scalar size reads as 0. A void result is refused here
// too, which rules out stores and branches, and so are odd widths such as i24 or i128.
bool pilotpSupportedType(Type *Ty)
{
    if (Ty->isPointerTy())
        return Ty->getPointerAddressSpace() == 1;
    if (Ty->isVectorTy() && cast<VectorType>(Ty)->getElementType()->isPointerTy())
        return false;
    if (!Ty->isIntOrIntVectorTy() && !Ty->isFPOrFPVectorTy())
        return false;
    unsigned Bits = Ty->getScalarSizeInBits();
    return Bits == 1 || Bits == 8 || Bits == 16 || Bits == 32 || Bits == 64;
}

// The buffer index of a 1518 call when it is known.
bool pilotpKnownBufferIndex(const CallInst *Call, uint64_t &Index)
{
    const Value *Buffer = Call->getArgOperand(0);
    if (const auto *C = dyn_cast<ConstantInt>(Buffer)) {
        Index = C->getZExtValue();
        return true;
    }
    if (pilotpDrovaneId(Buffer) != vi::drovane_get_buffer_of)
        return false;
    const MDNode *Entry = vexa_uniform_entry(cast<CallInst>(Buffer)->getArgOperand(0));
    const VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
    if (S == nullptr || S->binding == 0xFFFF)
        return false;
    Index = S->binding / 65536;
    return true;
}

// Callers pass a value for Otherwise that no rule compares against, so a mode or offset known only
// at run time matches none of them.
uint64_t pilotpConstant(const Value *V, uint64_t Otherwise)
{
    const auto *C = dyn_cast<ConstantInt>(V);
    return C ? C->getZExtValue() : Otherwise;
}

// Rules 1 to 6: what the pilot never computes, whatever its operands.
bool pilotpExcluded(const VexaPilotFlags &Flags, const Instruction &I)
{
    // A phi depends on which edge was taken, and the pilot has no such control flow. Leaving phis
    // out also means the operand walks cannot run in a circle.
    if (!pilotpSupportedType(I.getType()) || isa<PHINode>(I))
        return true;
    if (const auto *Call = dyn_cast<CallInst>(&I)) {
        const Function *Callee = Call->getCalledFunction();
        if (Callee != nullptr && Callee->isIntrinsic()) {
            unsigned Id = vi::lookupIntrinsicID(Callee->getName());
            if (Flags.GfxHal && pilotpTexture(Id))
                return true;
            if (Id >= 1520 && Id <= 1529)
                return true;
            // 1646 and 1647 may move although they are convergent. 1654 and 1655 get no such
            // exception.
            if ((Call->isConvergent() || Callee->isConvergent()) && Id != 1646 && Id != 1647)
                return true;
            if (pilotpIn(Id, NeverMoved))
                return true;
            uint64_t Index = 0;
            if (Id == vi::drovane_ld_uniform && pilotpKnownBufferIndex(Call, Index)) {
                uint64_t Mode = pilotpConstant(Call->getArgOperand(2), ~0ull);
                uint64_t Offset = pilotpConstant(Call->getArgOperand(1), ~0ull);
                // The two layouts reserve different buffers: with a resource table it is buffer 3
                // and only in mode 0, otherwise buffer 8 in whatever mode.
                if (Flags.ResourceTableLayout ? Mode == 0 && Index == 3 : Index == 8)
                    return true;
                if (Flags.Buffer2Exclusion && Mode == 0 && Index == 2 && (Offset == 88 || Offset == 92))
                    return true;
            }
        }
    }
    // Such a GEP stays in the shader and counts as an outside reader, so a computable base pointer
    // can become a root through it.
    if (const auto *Gep = dyn_cast<GetElementPtrInst>(&I))
        if (Gep->hasAllConstantIndices())
            return true;
    // A call gets past this only if its attributes say that it neither reads nor writes memory.
    return I.mayReadFromMemory() || I.mayWriteToMemory() || I.isAtomic();
}

// An associative operation a chain may pass through.
bool pilotpAssociative(const Instruction &I)
{
    if (I.getType()->getScalarSizeInBits() == 1)
        return false;
    switch (I.getOpcode()) {
    case Instruction::Add:
    case Instruction::Mul:
    case Instruction::And:
    case Instruction::Or:
    case Instruction::Xor:
        return true;
    case Instruction::FAdd:
    case Instruction::FMul:
        return I.hasAllowContract() || I.isFast();
    default:
        return false;
    }
}

// Uses find rather than the index operator, so that asking about a value does not enter it in the
// map and thereby make it look computable.
VexaPilotValueInfo *pilotpInfo(VexaPilotValueMap &Map, const Value *V)
{
    auto Found = Map.find(V);
    return Found == Map.end() ? nullptr : &Found->second;
}

bool pilotpChainElement(VexaPilotValueMap &Map, const Value *V)
{
    const VexaPilotValueInfo *Info = pilotpInfo(Map, V);
    return Info != nullptr && Info->Kind == VexaPilotValueInfo::ChainElement;
}

// The one operand of a chain element the pilot cannot compute; null when
// none or both are.
Value *pilotpUnavailableOperand(const VexaPilotValueMap &Map, const Instruction *I)
{
    // Exactly one operand has to be missing. With both available there is no chain to split, and
    // with both missing nothing could be moved.
    bool A = vexa_pilot_available(Map, I->getOperand(0)), B = vexa_pilot_available(Map, I->getOperand(1));
    if (A == B)
        return nullptr;
    return A ? I->getOperand(1) : I->getOperand(0);
}

// Meant for chain elements, where one operand is available; with two it gives the first.
Value *pilotpAvailableOperand(const VexaPilotValueMap &Map, const Instruction *I)
{
    return vexa_pilot_available(Map, I->getOperand(0)) ? I->getOperand(0) : I->getOperand(1);
}

// Phase 1: availability and the chains, in reverse post-order.
void pilotpAvailability(const VexaPilotFlags &Flags, Function &F, VexaPilotValueMap &Map,
                        SmallVectorImpl<Instruction *> &Candidates)
{
    // Reverse post-order visits a definition before its uses, apart from uses by phis, which are
    // excluded anyway. One pass therefore settles each value.
    ReversePostOrderTraversal<Function *> Order(&F);
    for (BasicBlock *BB : Order) {
        for (Instruction &I : *BB) {
            if (pilotpExcluded(Flags, I))
                continue;
            SmallVector<Value *, 4> Missing;
            for (Value *Op : I.operands())
                if (!vexa_pilot_available(Map, Op))
                    Missing.push_back(Op);
            // The callee of a call is a constant and so counts as available. Candidates ends up in
            // visiting order, operands before their readers.
            if (Missing.empty()) {
                Map[&I] = VexaPilotValueInfo();
                Candidates.push_back(&I);
                continue;
            }
            // The same opcode is needed on both sides, since (x * u) + v cannot be regrouped.
            if (Missing.size() != 1 || I.getNumOperands() != 2 || !pilotpAssociative(I))
                continue;
            auto *X = dyn_cast<Instruction>(Missing[0]);
            if (X == nullptr || X->getOpcode() != I.getOpcode() || !pilotpAssociative(*X))
                continue;
            // With x unavailable, take a = x + u, b = a + v, c = b + w. At a nothing is entered,
            // because x is no addition. At b, a becomes the head with a null Link and b links to
            // a. At c, b is already an element, so c links to b.
            if (pilotpChainElement(Map, X)) {
                VexaPilotValueInfo Info;
                Info.Kind = VexaPilotValueInfo::ChainElement;
                Info.Link = X;
                Map[&I] = Info;
                Candidates.push_back(&I);
            } else if (X->getNumOperands() == 2 && pilotpUnavailableOperand(Map, X) != nullptr &&
                       pilotpInfo(Map, X) == nullptr) {
                // The head is entered in the map but not in Candidates: on its own it has only one
                // available operand and nothing to combine it with.
                VexaPilotValueInfo Head;
                Head.Kind = VexaPilotValueInfo::ChainElement;
                Map[X] = Head;
                VexaPilotValueInfo Info;
                Info.Kind = VexaPilotValueInfo::ChainElement;
                Info.Link = X;
                Map[&I] = Info;
                Candidates.push_back(&I);
            }
        }
    }
}

// The root K stands for, adjusted; null when K is no root or is dropped.
Value *pilotpAdjustRoot(VexaPilotValueMap &Map, Instruction *K)
{
    Value *Root = K;
    LLVMContext &C = K->getContext();
    // A single bit is stored as a 16-bit integer, or as 32 bits when a select reads it. Readers
    // are moved to a comparison with zero that recovers the bit.
    if (K->getType()->getScalarSizeInBits() == 1 && !K->getType()->isPointerTy()) {
        bool Select = any_of(K->users(), [](const User *U) { return isa<SelectInst>(U); });
        Type *Wide = IntegerType::get(C, Select ? 32 : 16);
        if (auto *Vec = dyn_cast<FixedVectorType>(K->getType()))
            Wide = FixedVectorType::get(Wide, Vec->getNumElements());
        IRBuilder<> B(K->getNextNode());
        auto *Ext = cast<Instruction>(B.CreateZExt(K, Wide));
        auto *Compare = cast<Instruction>(B.CreateICmpNE(Ext, Constant::getNullValue(Wide)));
        // The extension must keep reading K itself. Without the exception it would read the
        // comparison that is computed from it.
        K->replaceUsesWithIf(Compare, [Ext](Use &U) { return U.getUser() != Ext; });
        Map[Ext] = VexaPilotValueInfo();
        Map[Compare] = VexaPilotValueInfo();
        Root = Ext;
    } else if (auto *Cast = dyn_cast<BitCastInst>(K)) {
        // A bit cast changes no bits and weighs nothing, so its source is stored and the cast
        // stays in the shader.
        if (auto *Source = dyn_cast<Instruction>(Cast->getOperand(0)))
            Root = Source;
    } else if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(K)) {
        auto *SourceTy = cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
        if (isa<UndefValue>(Shuffle->getOperand(1)) && SourceTy->getNumElements() == 1 &&
            isa<Instruction>(Shuffle->getOperand(0)))
            Root = Shuffle->getOperand(0);
    } else if (auto *Insert = dyn_cast<InsertElementInst>(K)) {
        // When this is the only insertion into an undefined vector, just the inserted element is
        // worth storing.
        if (isa<UndefValue>(Insert->getOperand(0)) && isa<Instruction>(Insert->getOperand(1))) {
            Root = Insert->getOperand(1);
        } else {
            // The lanes the chain sets, innermost first.
            SmallVector<int, 8> Lanes;
            bool VariableLane = false;
            Value *V = Insert;
            while (auto *Step = dyn_cast<InsertElementInst>(V)) {
                auto *Lane = dyn_cast<ConstantInt>(Step->getOperand(2));
                // The walk runs from the last insertion inwards, and -1 marks a lane number that
                // is not constant. If the walk ends at a defined vector, Lanes is not used and K
                // stays the root.
                VariableLane = VariableLane || Lane == nullptr;
                Lanes.push_back(Lane ? static_cast<int>(Lane->getZExtValue()) : -1);
                V = Step->getOperand(0);
            }
            // Which lanes a partial vector holds is unknown with a
            // variable lane; such a root is not stored.
            if (isa<UndefValue>(V) && VariableLane)
                return nullptr;
            std::reverse(Lanes.begin(), Lanes.end());
            unsigned Width = cast<FixedVectorType>(Insert->getType())->getNumElements();
            SmallVector<int, 8> Distinct(Lanes.begin(), Lanes.end());
            llvm::sort(Distinct);
            Distinct.erase(std::unique(Distinct.begin(), Distinct.end()), Distinct.end());
            if (isa<UndefValue>(V) && Distinct.size() < Width) {
                IRBuilder<> B(Insert->getNextNode());
                // For lanes 0 and 2 of a 4-lane vector, Packed holds two lanes taken with mask {0,
                // 2}, and Back is {0, -1, 1, -1}, which puts them back in place. Only two lanes
                // are stored instead of four.
                auto *Packed =
                    cast<Instruction>(B.CreateShuffleVector(Insert, UndefValue::get(Insert->getType()), Lanes));
                SmallVector<int, 8> Back(Width, -1);
                for (size_t L = 0; L < Lanes.size(); ++L)
                    Back[Lanes[L]] = static_cast<int>(L);
                auto *Spread =
                    cast<Instruction>(B.CreateShuffleVector(Packed, UndefValue::get(Packed->getType()), Back));
                // Packed goes on reading the insertion; the other readers move to Spread, so the
                // insertion no longer has to be kept for them.
                Insert->replaceUsesWithIf(Spread, [Packed](Use &U) { return U.getUser() != Packed; });
                Map[Packed] = VexaPilotValueInfo();
                Map[Spread] = VexaPilotValueInfo();
                Root = Packed;
            }
        }
    }
    // The size is that of the adjusted root, not of K. An odd number of bytes drops it: i8 and <3
    // x i8> are refused, <2 x i8> is kept.
    Type *Ty = Root->getType();
    uint64_t Bytes = Ty->isPointerTy() ? K->getModule()->getDataLayout().getPointerSize(Ty->getPointerAddressSpace())
                                       : uint64_t(Ty->getScalarSizeInBits() / 8) *
                                             (Ty->isVectorTy() ? cast<FixedVectorType>(Ty)->getNumElements() : 1);
    return Bytes % 2 != 0 ? nullptr : Root;
}

// The cost of one lane; the caller multiplies it by pilotpLanes. An FMul on <4 x float> costs 2 *
// 4 = 8, on <4 x half> it costs 2 * 2 = 4.
unsigned pilotpWeight(const VexaPilotFlags &Flags, const Instruction &I)
{
    Type *Ty = I.getType();
    bool Narrow = Flags.Table2 || Ty->getScalarSizeInBits() == 16;
    if (const auto *Call = dyn_cast<CallInst>(&I)) {
        const Function *Callee = Call->getCalledFunction();
        if (Callee != nullptr && Callee->isIntrinsic()) {
            unsigned Id = vi::lookupIntrinsicID(Callee->getName());
            // An identifier unknown to the Drovane table means a standard LLVM intrinsic, which is
            // told apart by LLVM's own number.
            if (Id == vi::not_intrinsic) {
                switch (Callee->getIntrinsicID()) {
                case Intrinsic::pow:
                    return 5;
                case Intrinsic::fma:
                    return 2;
                case Intrinsic::fabs:
                    return 0;
                default:
                    return 1;
                }
            }
            if (pilotpIn(Id, WeightFive))
                return 5;
            if (Id == 1616 || Id == 1617 || Id == 1622)
                return Narrow ? 1 : 5;
            if (Id == 1638)
                return Narrow ? 3 : 5;
            return 1;
        }
    }
    switch (I.getOpcode()) {
    case Instruction::FPExt:
    case Instruction::BitCast:
    case Instruction::ExtractElement:
    case Instruction::InsertElement:
    case Instruction::ShuffleVector:
        return 0;
    case Instruction::Add:
        // A constant added to a free value costs nothing. The constant is looked for only on the
        // right, where LLVM normally places it.
        return pilotpFreeValue(I.getOperand(0)) && isa<ConstantInt>(I.getOperand(1)) ? 0 : 1;
    case Instruction::FSub: {
        // Zero minus a value is a negation and costs nothing.
        const auto *Zero = dyn_cast<ConstantFP>(I.getOperand(0));
        return Zero && Zero->isZero() ? 0 : 1;
    }
    case Instruction::Mul:
    case Instruction::FMul:
        return 2;
    default:
        return 1;
    }
}

// Counts 32-bit units for the narrow types, rounded up: <3 x i8> takes 1, <5 x i8> takes 2 and <3
// x i16> takes 2. Other widths, 64 bits among them, count one per lane.
unsigned pilotpLanes(Type *Ty)
{
    unsigned Lanes = Ty->isVectorTy() ? cast<FixedVectorType>(Ty)->getNumElements() : 1;
    switch (Ty->getScalarSizeInBits()) {
    case 8:
        return (Lanes + 3) / 4;
    case 16:
        return (Lanes + 1) / 2;
    default:
        return Lanes;
    }
}

// This hashes the address of the value, so it holds only within one run. Equal constants are one
// object in LLVM and thus hash alike.
uint64_t pilotpIdentity(const Value *V)
{
    return hash_value(V);
}

} // namespace

// Chain elements are in the map but are not available, because they depend on a value the pilot
// lacks. Function arguments are not available either.
bool vexa_pilot_available(const VexaPilotValueMap &Map, const Value *V)
{
    if (isa<Constant>(V) || isa<MetadataAsValue>(V))
        return true;
    if (!isa<Instruction>(V))
        return false;
    auto Found = Map.find(V);
    return Found != Map.end() && Found->second.Kind == VexaPilotValueInfo::Computable;
}

uint64_t vexa_pilot_candidate_record(const VexaPilotFlags &Flags, SmallPtrSetImpl<const Value *> &Visited,
                                     VexaPilotValueMap &Map, Value *V, VexaPilotCounts &Counts, const Value *Stop)
{
    // Stop is the operand of a chain that the pilot cannot compute. It enters the hash by
    // identity, and nothing behind it is visited or counted.
    if (V == Stop)
        return pilotpIdentity(V);
    auto *I = dyn_cast<Instruction>(V);
    if (I == nullptr)
        return pilotpIdentity(V);
    // A value reached twice adds to the counts only once; the second visit just returns the hash
    // stored by the first.
    if (!Visited.insert(I).second) {
        VexaPilotValueInfo *Info = pilotpInfo(Map, I);
        return Info && Info->Hashed ? Info->Hash : pilotpIdentity(V);
    }
    SmallVector<uint64_t, 4> Operands;
    for (Value *Op : I->operands())
        Operands.push_back(vexa_pilot_candidate_record(Flags, Visited, Map, Op, Counts, Stop));

    unsigned Id = pilotpDrovaneId(I);
    if (pilotpTexture(Id))
        ++Counts.T;
    else if (Id == vi::drovane_ld_uniform)
        ++Counts.U;
    else if (!pilotpFreeValue(I))
        Counts.W += pilotpWeight(Flags, *I) * pilotpLanes(I->getType());
    ++Counts.N;

    // Intrinsic calls share one opcode, so their identifier takes its place in the hash.
    uint64_t Code = I->getOpcode();
    if (const auto *Call = dyn_cast<CallInst>(I)) {
        const Function *Callee = Call->getCalledFunction();
        if (Callee != nullptr && Callee->isIntrinsic())
            Code = Id != vi::not_intrinsic ? Id : Callee->getIntrinsicID();
    }
    // Without the predicate, a < b and a > b would have the same opcode and operands and hash
    // alike.
    uint64_t Predicate = 0;
    if (const auto *Compare = dyn_cast<CmpInst>(I))
        Predicate = Compare->getPredicate();
    // The callee's own identity would tell two declarations of one
    // intrinsic apart; the code already names it. Any other callee stays
    // in the hash, so that calls of two functions never share a slot.
    bool NamedByCode = false;
    if (const auto *Call = dyn_cast<CallInst>(I))
        NamedByCode = Call->getCalledFunction() != nullptr && Call->getCalledFunction()->isIntrinsic();
    // The callee is the last operand of a call, so dropping one entry removes exactly it.
    size_t Count = NamedByCode ? Operands.size() - 1 : Operands.size();
    uint64_t Hash =
        hash_combine(Code, Predicate, I->getType(), hash_combine_range(Operands.begin(), Operands.begin() + Count));
    VexaPilotValueInfo &Info = Map[I];
    Info.Hashed = true;
    Info.Hash = Hash;
    return Hash;
}

void vexa_pilot_collect_candidates(const VexaPilotFlags &Flags, Function &F, std::vector<VexaPilotCandidate> &Out,
                                   VexaPilotValueMap &Map)
{
    SmallVector<Instruction *, 10> Candidates;
    pilotpAvailability(Flags, F, Map, Candidates);

    // Phase 2: roots.
    SmallVector<Value *, 10> Roots;
    for (Instruction *K : Candidates) {
        // A reader outside the map stays in the shader and needs K itself. A computable reader
        // covers K, so K alone makes no root.
        bool Root = any_of(K->users(), [&](User *U) {
            auto *UI = dyn_cast<Instruction>(U);
            if (UI == nullptr)
                return false;
            VexaPilotValueInfo *Info = pilotpInfo(Map, UI);
            if (Info == nullptr)
                return true;
            // A chain can also feed the head of another one. With K = (x * u) * v, then h = K + w
            // and h + z, the addition h is a head with no Link to K, so K needs a root of its own.
            return pilotpChainElement(Map, K) && Info->Kind == VexaPilotValueInfo::ChainElement &&
                   Info->Link == nullptr;
        });
        if (!Root)
            continue;
        // Adjusting adds instructions to the function, but Candidates was filled beforehand, so
        // they are not looked at as candidates.
        if (Value *Adjusted = pilotpAdjustRoot(Map, K))
            Roots.push_back(Adjusted);
    }

    // Phase 3: records.
    for (Value *R : Roots) {
        const Value *Stop = nullptr;
        if (pilotpChainElement(Map, R)) {
            auto *Element = cast<Instruction>(R);
            bool Trivial = true;
            // Follows Link from the root down to the head, whose missing operand is the one value
            // the whole chain cannot supply.
            for (;;) {
                Value *Available = pilotpAvailableOperand(Map, Element);
                Trivial = Trivial && (isa<Constant>(Available) || pilotpFreeValue(Available));
                VexaPilotValueInfo *Info = pilotpInfo(Map, Element);
                if (Info == nullptr || Info->Link == nullptr)
                    break;
                Element = Info->Link;
            }
            Stop = pilotpUnavailableOperand(Map, Element);
            // When constants and free values are all the chain offers, moving them would save the
            // shader nothing worth recording.
            if (Trivial || Stop == nullptr)
                continue;
        }
        VexaPilotCandidate Record;
        Record.Value = R;
        // A fresh set for each root makes its counts complete, even where roots share operands.
        SmallPtrSet<const Value *, 32> Visited;
        Record.Hash = vexa_pilot_candidate_record(Flags, Visited, Map, R, Record.Counts, Stop);
        Out.push_back(Record);
    }
}

// Turns ((x + u) + v) + w into ((w + v) + u) + x, so that all but the last addition is free of x.
// The record then names that computable part, while its hash and counts stay as they were. Records
// that are no chain are left alone.
void vexa_pilot_prepare_reassociation(VexaPilotCandidate &Record, VexaPilotValueMap &Map)
{
    auto *V = dyn_cast<Instruction>(Record.Value);
    if (V == nullptr || !pilotpChainElement(Map, V))
        return;
    SmallVector<Value *, 8> Operands;
    SmallVector<Instruction *, 8> Elements;
    Instruction *Element = V;
    for (;;) {
        Elements.push_back(Element);
        Operands.push_back(pilotpAvailableOperand(Map, Element));
        VexaPilotValueInfo *Info = pilotpInfo(Map, Element);
        if (Info == nullptr || Info->Link == nullptr)
            break;
        Element = Info->Link;
    }
    Value *X = pilotpUnavailableOperand(Map, Element);
    if (X == nullptr)
        return;
    // New code goes right before the root, where the operands of all its elements are already
    // defined.
    IRBuilder<> B(V);
    auto Op = static_cast<Instruction::BinaryOps>(V->getOpcode());
    auto Combine = [&](Value *L, Value *R) {
        Value *Result = B.CreateBinOp(Op, L, R);
        // The builder may fold constants and return no instruction, hence the test. The root's
        // fast-math flags are carried over to each new operation.
        if (auto *I = dyn_cast<Instruction>(Result); I && isa<FPMathOperator>(I))
            I->copyFastMathFlags(V);
        return Result;
    };
    Value *Uniform = Operands[0];
    for (size_t I = 1; I < Operands.size(); ++I)
        Uniform = Combine(Uniform, Operands[I]);
    Value *Whole = Combine(Uniform, X);
    V->replaceAllUsesWith(Whole);
    // The elements after the head go only when nothing else reads them.
    for (Instruction *E : Elements) {
        if (!E->use_empty())
            break;
        // The map is keyed by pointer, so the entry goes before the instruction is freed.
        Map.erase(E);
        E->eraseFromParent();
    }
    // The new instruction must be marked as computable, or later queries would take it for a value
    // that stays in the shader.
    if (isa<Instruction>(Uniform))
        Map[Uniform] = VexaPilotValueInfo();
    Record.Value = Uniform;
}

} // namespace vexa
