#include "compiler/backend/passes/vector/vexa_passes_load_store_vectorizer.h"

#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/ADT/Hashing.h>
#include <llvm/ADT/MapVector.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/Analysis/VectorUtils.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/IR/ValueHandle.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/MathExtras.h>
#include <llvm/Transforms/Utils/Local.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace llvm {

template <> struct DenseMapInfo<vexa::ChainKey> {
    static vexa::ChainKey getEmptyKey()
    {
        vexa::ChainKey Key;
        Key.Values[0] = DenseMapInfo<Value *>::getEmptyKey();
        return Key;
    }
    static vexa::ChainKey getTombstoneKey()
    {
        vexa::ChainKey Key;
        Key.Values[0] = DenseMapInfo<Value *>::getTombstoneKey();
        return Key;
    }
    static unsigned getHashValue(const vexa::ChainKey &Key)
    {
        return static_cast<unsigned>(hash_combine(Key.Values[0], Key.Values[1], Key.Values[2]));
    }
    static bool isEqual(const vexa::ChainKey &A, const vexa::ChainKey &B) { return A == B; }
};

} // namespace llvm

using namespace llvm;

namespace vexa {

namespace vi = intrinsic;

namespace {

// Accesses of one key in block order; keys in the order first met.
using ChainMap = MapVector<ChainKey, SmallVector<ChainEntry, 4>>;

// A window wider than this many same-key accesses starts a new chain: it
// bounds the alias scans, which are quadratic in the chain.
constexpr size_t ChainWindow = 100;
// The widest access the rewrite makes.
constexpr unsigned PieceBits = 128;
constexpr int64_t BlockBytes = PieceBits / 8;

enum class ChainKind { Store, Load, StoreCall, LoadCall };

uint64_t bitsOf(Type *T)
{
    return T->getPrimitiveSizeInBits().getFixedSize();
}

CallInst *loadCall(Instruction *I)
{
    return vexa_intrinsic_call(I, vi::drovane_ld_uniform);
}

CallInst *storeCall(Instruction *I)
{
    return vexa_intrinsic_call(I, vi::drovane_move_to_fau);
}

// The sizes the rewrite can cut and rebuild exactly: whole bytes, a power
// of two, no wider than one piece. Pointers have no bits to move.
bool hasMovableElements(Type *T)
{
    if (isa<ScalableVectorType>(T))
        return false;
    Type *Element = T->getScalarType();
    if (Element->isPointerTy())
        return false;
    uint64_t Bits = bitsOf(Element);
    return Bits >= 8 && Bits <= PieceBits && isPowerOf2_64(Bits);
}

// A call whose declaration is the table's, so that redeclaring it for the
// piece types keeps its operands.
bool hasTableSignature(CallInst &Call, vi::ID Id, Type *Overloaded)
{
    return Call.getFunctionType() == vi::getType(Call.getContext(), Id, {Overloaded});
}

ChainKind kindOf(Instruction *I)
{
    if (isa<StoreInst>(I))
        return ChainKind::Store;
    if (isa<LoadInst>(I))
        return ChainKind::Load;
    return storeCall(I) ? ChainKind::StoreCall : ChainKind::LoadCall;
}

int64_t accessBytes(const ChainEntry &Entry)
{
    return static_cast<int64_t>(bitsOf(getAccessType(*Entry.Inst)) / 8);
}

uint32_t scalarBytes(const ChainEntry &Entry)
{
    return getAccessType(*Entry.Inst)->getScalarSizeInBits() / 8;
}

// A plain access's alignment.
Align alignOf(Instruction *I)
{
    if (auto *Load = dyn_cast<LoadInst>(I))
        return Load->getAlign();
    return cast<StoreInst>(I)->getAlign();
}

const ChainEntry &earliest(ArrayRef<ChainEntry> Entries)
{
    return *std::min_element(Entries.begin(), Entries.end(),
                             [](const ChainEntry &A, const ChainEntry &B) { return A.Order < B.Order; });
}

const ChainEntry &latest(ArrayRef<ChainEntry> Entries)
{
    return *std::max_element(Entries.begin(), Entries.end(),
                             [](const ChainEntry &A, const ChainEntry &B) { return A.Order < B.Order; });
}

void sortByOffset(Chain &C)
{
    std::stable_sort(C.begin(), C.end(), [](const ChainEntry &A, const ChainEntry &B) { return A.Offset < B.Offset; });
}

// Packed store pieces carry i8 and i16 elements in wider integer units: the
// unit type, and how many elements each holds (1 when not packed).
unsigned packingOf(Type *E, unsigned W, Type *&Unit)
{
    LLVMContext &C = E->getContext();
    uint64_t EB = bitsOf(E);
    Unit = E;
    if (W % 2 != 0)
        return 1;
    if (EB == 8) {
        if ((W / 2) % 2 == 1) {
            Unit = Type::getInt16Ty(C);
            return 2;
        }
        Unit = Type::getInt32Ty(C);
        return 4;
    }
    if (EB == 16) {
        Unit = Type::getInt32Ty(C);
        return 2;
    }
    return 1;
}

Type *vectorOrScalar(Type *Element, unsigned Count)
{
    return Count == 1 ? Element : FixedVectorType::get(Element, Count);
}

// The type of a new access of W elements of E; uniform-load calls are never
// packed.
Type *pieceType(Type *E, unsigned W, bool Packed)
{
    if (!Packed)
        return vectorOrScalar(E, W);
    Type *Unit;
    unsigned PerUnit = packingOf(E, W, Unit);
    return vectorOrScalar(Unit, W / PerUnit);
}

// The widths of the pieces of N elements, at most P each.
SmallVector<unsigned, 8> pieceWidths(unsigned N, unsigned P)
{
    SmallVector<unsigned, 8> Widths;
    for (unsigned U = 0; U < N;) {
        unsigned R = N - U;
        unsigned W;
        if (R >= P)
            W = P;
        else if (R <= 3)
            W = R;
        else if (R <= 5)
            W = 4;
        else if (R <= 7)
            W = 6;
        else if (R <= 11)
            W = 8;
        else
            W = 12;
        Widths.push_back(W);
        U += W;
    }
    return Widths;
}

Type *chooseElementType(ArrayRef<ChainEntry> Group, uint64_t GroupBits)
{
    Type *S0 = getAccessType(*Group[0].Inst)->getScalarType();
    if (llvm::all_of(Group, [&](const ChainEntry &E) { return getAccessType(*E.Inst)->getScalarType() == S0; }))
        return S0;
    uint64_t G = std::gcd(GroupBits, uint64_t(32));
    for (const ChainEntry &Entry : Group)
        G = std::gcd(G, bitsOf(getAccessType(*Entry.Inst)));
    return IntegerType::get(S0->getContext(), static_cast<unsigned>(G));
}

// Removes what the rewrite left without users, remembering every
// instruction that goes.
void deleteDead(VexaLsvState &State, ArrayRef<Value *> Candidates)
{
    SmallVector<WeakTrackingVH, 16> Dead;
    for (Value *V : Candidates)
        if (isa<Instruction>(V))
            Dead.push_back(V);
    RecursivelyDeleteTriviallyDeadInstructionsPermissive(
        Dead, nullptr, nullptr, [&State](Value *V) { State.Deleted.insert(cast<Instruction>(V)); });
}

// The address of chain offset 0, made before the chain's first access in
// block order.
Value *chainBaseAddress(VexaLsvState &State, ArrayRef<ChainEntry> Entries)
{
    const ChainEntry &First = earliest(Entries);
    Value *Pointer = getLoadStorePointerOperand(First.Inst);
    unsigned AddressSpace = Pointer->getType()->getPointerAddressSpace();
    IRBuilder<> &B = State.Builder;
    B.SetInsertPoint(First.Inst);
    std::pair<Value *, int64_t> Decomposed = decomposePointer(Pointer, State.DL);
    Value *A = B.CreatePointerCast(Decomposed.first, B.getInt8PtrTy(AddressSpace));
    int64_t D = static_cast<int64_t>(static_cast<uint64_t>(First.Offset) - static_cast<uint64_t>(Decomposed.second));
    if (D != 0)
        A = B.CreateGEP(B.getInt8Ty(), A, B.getInt64(static_cast<uint64_t>(-D)));
    return A;
}

Value *pieceAddress(VexaLsvState &State, Value *A, int64_t ByteOffset, Type *PieceTy)
{
    IRBuilder<> &B = State.Builder;
    Value *Q = ByteOffset == 0 ? A : B.CreateGEP(B.getInt8Ty(), A, B.getInt64(static_cast<uint64_t>(ByteOffset)));
    return B.CreateBitCast(Q, PieceTy->getPointerTo(Q->getType()->getPointerAddressSpace()));
}

SmallVector<Value *, 8> instructionsOf(ArrayRef<ChainEntry> Group)
{
    SmallVector<Value *, 8> Insts;
    for (const ChainEntry &Entry : Group)
        Insts.push_back(Entry.Inst);
    return Insts;
}

struct GroupShape {
    int64_t Start;
    Type *E;
    unsigned EB;
    SmallVector<unsigned, 8> Widths;

    int64_t byteOffset(unsigned U) const { return Start + static_cast<int64_t>(U) * EB / 8; }
};

void rewriteStores(VexaLsvState &State, Value *A, ArrayRef<ChainEntry> Group, const GroupShape &Shape)
{
    IRBuilder<> &B = State.Builder;
    B.SetInsertPoint(latest(Group).Inst);
    SmallVector<Value *, 16> Elements;
    splitStoredValues(State, Group, Shape.E, Elements);
    SmallVector<Value *, 8> Originals = instructionsOf(Group);
    Align Alignment = alignOf(Group[0].Inst);
    unsigned U = 0;
    for (unsigned W : Shape.Widths) {
        Value *V = W == 1 ? Elements[U] : buildStoreVector(State, Elements, U, W);
        Value *Q = pieceAddress(State, A, Shape.byteOffset(U), V->getType());
        StoreInst *Store = B.CreateAlignedStore(V, Q, Alignment);
        propagateMetadata(Store, Originals);
        Alignment = commonAlignment(Alignment, uint64_t(W) * Shape.EB / 8);
        U += W;
    }
    SmallVector<Value *, 16> Operands;
    for (Value *Original : Originals) {
        auto *Store = cast<StoreInst>(Original);
        Operands.push_back(Store->getValueOperand());
        Operands.push_back(Store->getPointerOperand());
        Store->eraseFromParent();
    }
    deleteDead(State, Operands);
}

void replaceLoaded(VexaLsvState &State, ArrayRef<ChainEntry> Group, ArrayRef<Instruction *> Pieces, int64_t Start)
{
    for (const ChainEntry &Entry : Group) {
        Value *V = rebuildLoadedValue(State, Pieces, *Entry.Inst, static_cast<uint64_t>(Entry.Offset - Start));
        Entry.Inst->replaceAllUsesWith(V);
        deleteDead(State, {Entry.Inst});
    }
}

void rewriteLoads(VexaLsvState &State, Value *A, ArrayRef<ChainEntry> Group, const GroupShape &Shape)
{
    IRBuilder<> &B = State.Builder;
    SmallVector<Value *, 8> Originals = instructionsOf(Group);
    SmallVector<Instruction *, 16> Pieces;
    Align Alignment = alignOf(Group[0].Inst);
    // The pieces go where the group's first load was, in offset order.
    B.SetInsertPoint(earliest(Group).Inst);
    unsigned U = 0;
    for (unsigned W : Shape.Widths) {
        Type *PieceTy = pieceType(Shape.E, W, true);
        Value *Q = pieceAddress(State, A, Shape.byteOffset(U), PieceTy);
        LoadInst *Load = B.CreateAlignedLoad(PieceTy, Q, Alignment);
        propagateMetadata(Load, Originals);
        Pieces.push_back(Load);
        Alignment = commonAlignment(Alignment, uint64_t(W) * Shape.EB / 8);
        U += W;
    }
    replaceLoaded(State, Group, Pieces, Shape.Start);
}

void rewriteStoreCalls(VexaLsvState &State, ArrayRef<ChainEntry> Group, const GroupShape &Shape)
{
    auto *First = cast<CallInst>(Group[0].Inst);
    Module *M = First->getModule();
    SmallVector<Function *, 8> Declarations;
    for (unsigned W : Shape.Widths) {
        Declarations.push_back(vi::getDeclaration(M, vi::drovane_move_to_fau, {pieceType(Shape.E, W, true)}));
        // A name the module holds with another type: the group stays.
        if (Declarations.back() == nullptr)
            return;
    }
    IRBuilder<> &B = State.Builder;
    B.SetInsertPoint(latest(Group).Inst);
    SmallVector<Value *, 16> Elements;
    splitStoredValues(State, Group, Shape.E, Elements);
    Value *OffsetOperand = First->getArgOperand(0);
    Value *Buffer = First->getArgOperand(2);
    unsigned U = 0;
    for (size_t P = 0; P < Shape.Widths.size(); ++P) {
        unsigned W = Shape.Widths[P];
        Value *V = W == 1 ? Elements[U] : buildStoreVector(State, Elements, U, W);
        Constant *Offset = ConstantInt::get(OffsetOperand->getType(), static_cast<uint64_t>(Shape.byteOffset(U)));
        B.CreateCall(Declarations[P], {Offset, V, Buffer});
        U += W;
    }
    SmallVector<Value *, 16> Operands;
    for (const ChainEntry &Entry : Group) {
        auto *Call = cast<CallInst>(Entry.Inst);
        Operands.push_back(Call->getArgOperand(1));
        Operands.push_back(Call->getArgOperand(2));
        Call->eraseFromParent();
    }
    deleteDead(State, Operands);
}

void rewriteLoadCalls(VexaLsvState &State, ArrayRef<ChainEntry> Group, const GroupShape &Shape)
{
    auto *First = cast<CallInst>(Group[0].Inst);
    Module *M = First->getModule();
    SmallVector<Function *, 8> Declarations;
    for (unsigned W : Shape.Widths) {
        Declarations.push_back(vi::getDeclaration(M, vi::drovane_ld_uniform, {pieceType(Shape.E, W, false)}));
        if (Declarations.back() == nullptr)
            return;
    }
    IRBuilder<> &B = State.Builder;
    SmallVector<Instruction *, 16> Pieces;
    B.SetInsertPoint(earliest(Group).Inst);
    unsigned U = 0;
    for (size_t P = 0; P < Shape.Widths.size(); ++P) {
        CallInst *Call = B.CreateCall(
            Declarations[P],
            {First->getArgOperand(0), B.getInt32(static_cast<uint32_t>(Shape.byteOffset(U))), First->getArgOperand(2)});
        // Flags only move between floating-point operations: a group of
        // mixed types loads integers.
        if (isa<FPMathOperator>(First) && isa<FPMathOperator>(Call))
            Call->copyFastMathFlags(First);
        Pieces.push_back(Call);
        U += Shape.Widths[P];
    }
    replaceLoaded(State, Group, Pieces, Shape.Start);
}

void rewriteGroup(VexaLsvState &State, ChainKind Kind, Value *A, ArrayRef<ChainEntry> Group, int64_t Start, int64_t End)
{
    GroupShape Shape;
    Shape.Start = Start;
    uint64_t GroupBits = static_cast<uint64_t>(End - Start) * 8;
    Shape.E = chooseElementType(Group, GroupBits);
    Shape.EB = static_cast<unsigned>(bitsOf(Shape.E));
    Shape.Widths = pieceWidths(static_cast<unsigned>(GroupBits / Shape.EB), PieceBits / Shape.EB);
    switch (Kind) {
    case ChainKind::Store:
        rewriteStores(State, A, Group, Shape);
        break;
    case ChainKind::Load:
        rewriteLoads(State, A, Group, Shape);
        break;
    case ChainKind::StoreCall:
        rewriteStoreCalls(State, Group, Shape);
        break;
    case ChainKind::LoadCall:
        rewriteLoadCalls(State, Group, Shape);
        break;
    }
}

// The instructions of one block that the alias scans look at, in block
// order with their places.
struct ScanPoint {
    unsigned Place;
    Instruction *Inst;
    // A barrier or a fence: cuts whatever it lies between.
    bool Always;
};

struct BlockScan {
    DenseMap<Instruction *, unsigned> Places;
    // Stores, atomics, barriers and fences: what a load chain may not pass
    // over.
    std::vector<ScanPoint> LoadCuts;
    // Loads as well: what a store chain may not pass over.
    std::vector<ScanPoint> StoreCuts;
};

// Whether no point of Cuts with a place in [From, To) keeps Access from
// moving across it.
bool scanClear(VexaLsvState &State, const std::vector<ScanPoint> &Cuts, unsigned From, unsigned To, Instruction *Access)
{
    auto It = std::lower_bound(Cuts.begin(), Cuts.end(), From,
                               [](const ScanPoint &P, unsigned Place) { return P.Place < Place; });
    Optional<MemoryLocation> Target;
    for (; It != Cuts.end() && It->Place < To; ++It) {
        if (It->Always)
            return false;
        if (!Target)
            Target = MemoryLocation::get(Access);
        if (State.AA->alias(MemoryLocation::get(It->Inst), *Target) != AliasResult::NoAlias)
            return false;
    }
    return true;
}

// Load chains grow forwards from their first load.
void buildLoadChains(VexaLsvState &State, const BlockScan &Scan, ArrayRef<ChainEntry> List, std::vector<Chain> &Out)
{
    size_t S = 0;
    while (S < List.size()) {
        Chain C;
        C.push_back(List[S]);
        size_t J = S + 1;
        bool Stopped = false;
        for (; J < List.size(); ++J) {
            if (!State.Pilot &&
                (J - S > ChainWindow || !scanClear(State, Scan.LoadCuts, Scan.Places.lookup(List[S].Inst),
                                                   Scan.Places.lookup(List[J].Inst), List[J].Inst))) {
                Stopped = true;
                break;
            }
            C.push_back(List[J]);
        }
        if (C.size() >= 2) {
            sortByOffset(C);
            Out.push_back(std::move(C));
        }
        if (!Stopped)
            return;
        S = J;
    }
}

// Store chains grow backwards from their last store: the rewritten stores
// sink to it.
void buildStoreChains(VexaLsvState &State, const BlockScan &Scan, ArrayRef<ChainEntry> List, std::vector<Chain> &Out)
{
    size_t H = List.size();
    while (H-- > 0) {
        Chain C;
        C.push_back(List[H]);
        size_t J = H;
        bool Stopped = false;
        while (J-- > 0) {
            if (!State.Pilot &&
                (H - J > ChainWindow || !scanClear(State, Scan.StoreCuts, Scan.Places.lookup(List[J].Inst) + 1,
                                                   Scan.Places.lookup(List[H].Inst) + 1, List[J].Inst))) {
                Stopped = true;
                break;
            }
            C.push_back(List[J]);
        }
        if (C.size() >= 2) {
            sortByOffset(C);
            Out.push_back(std::move(C));
        }
        if (!Stopped)
            return;
        H = J + 1;
    }
}

// Uniform loads and FAU stores of one key chain separately, whatever lies
// between them.
void buildCallChains(const ChainMap &Calls, std::vector<Chain> &Out)
{
    for (const auto &Keyed : Calls)
        for (ChainKind Kind : {ChainKind::LoadCall, ChainKind::StoreCall}) {
            Chain C;
            for (const ChainEntry &Entry : Keyed.second)
                if (kindOf(Entry.Inst) == Kind)
                    C.push_back(Entry);
            if (C.size() >= 2) {
                sortByOffset(C);
                Out.push_back(std::move(C));
            }
        }
}

void collect(VexaLsvState &State, BasicBlock &BB, ChainMap &Calls, ChainMap &Loads, ChainMap &Stores, BlockScan &Scan)
{
    uint32_t CallOrder = 0, LoadOrder = 0, StoreOrder = 0;
    unsigned Place = 0;
    for (Instruction &I : BB) {
        ++Place;
        ChainKey Key;
        int64_t Offset;
        if (auto *Call = dyn_cast<CallInst>(&I)) {
            if (vexa_intrinsic_call(Call, vi::drovane_barrier)) {
                Scan.LoadCuts.push_back({Place, &I, true});
                Scan.StoreCuts.push_back({Place, &I, true});
                continue;
            }
            vi::ID Id = loadCall(Call)    ? vi::drovane_ld_uniform
                        : storeCall(Call) ? vi::drovane_move_to_fau
                                          : vi::not_intrinsic;
            if (Id == vi::not_intrinsic)
                continue;
            Type *T = getAccessType(I);
            if (hasMovableElements(T) && hasTableSignature(*Call, Id, T) && computeChainKey(I, State.DL, Key, Offset))
                Calls[Key].push_back({Offset, &I, CallOrder++});
        } else if (isa<FenceInst>(I)) {
            Scan.LoadCuts.push_back({Place, &I, true});
            Scan.StoreCuts.push_back({Place, &I, true});
        } else if (isa<AtomicRMWInst>(I) || isa<AtomicCmpXchgInst>(I)) {
            // An atomic reads and writes: nothing on its address may move
            // across it either way.
            Scan.LoadCuts.push_back({Place, &I, false});
            Scan.StoreCuts.push_back({Place, &I, false});
        } else if (auto *Load = dyn_cast<LoadInst>(&I)) {
            Scan.StoreCuts.push_back({Place, &I, false});
            if (!Load->isVolatile() && hasMovableElements(Load->getType()) &&
                computeChainKey(I, State.DL, Key, Offset)) {
                Scan.Places[&I] = Place;
                Loads[Key].push_back({Offset, &I, LoadOrder++});
            }
        } else if (auto *Store = dyn_cast<StoreInst>(&I)) {
            Scan.LoadCuts.push_back({Place, &I, false});
            Scan.StoreCuts.push_back({Place, &I, false});
            if (!Store->isVolatile() && hasMovableElements(Store->getValueOperand()->getType()) &&
                computeChainKey(I, State.DL, Key, Offset)) {
                Scan.Places[&I] = Place;
                Stores[Key].push_back({Offset, &I, StoreOrder++});
            }
        }
    }
}

// Whether a block formed a chain.
bool vectorizeBlock(VexaLsvState &State, BasicBlock &BB)
{
    ChainMap Calls, Loads, Stores;
    BlockScan Scan;
    collect(State, BB, Calls, Loads, Stores, Scan);
    std::vector<Chain> Chains;
    buildCallChains(Calls, Chains);
    for (const auto &Keyed : Loads)
        buildLoadChains(State, Scan, Keyed.second, Chains);
    for (const auto &Keyed : Stores)
        buildStoreChains(State, Scan, Keyed.second, Chains);
    State.Deleted.clear();
    for (Chain &C : Chains) {
        // An access the clean-up of an earlier chain took is gone.
        llvm::erase_if(C, [&State](const ChainEntry &Entry) { return State.Deleted.count(Entry.Inst) != 0; });
        vectorizeChain(State, C);
    }
    return !Chains.empty();
}

// The stored value of a store or an FAU store.
Value *storedValue(Instruction *I)
{
    if (auto *Store = dyn_cast<StoreInst>(I))
        return Store->getValueOperand();
    return cast<CallInst>(I)->getArgOperand(1);
}

} // namespace

VexaLsvState::VexaLsvState(Function &F, bool Pilot, AAResults *AA)
    : F(F), Pilot(Pilot), AA(AA), DL(F.getParent()->getDataLayout()), Builder(F.getContext())
{
}

Type *getAccessType(const Instruction &I)
{
    if (const auto *Store = dyn_cast<StoreInst>(&I))
        return Store->getValueOperand()->getType();
    if (CallInst *Call = storeCall(const_cast<Instruction *>(&I)); Call != nullptr && Call->arg_size() >= 2)
        return Call->getArgOperand(1)->getType();
    return I.getType();
}

std::pair<Value *, int64_t> decomposePointer(Value *Pointer, const DataLayout &DL)
{
    // Wrapping arithmetic, as the address computation itself wraps.
    uint64_t Offset = 0;
    Value *V = Pointer;
    for (;;) {
        if (isa<BitCastOperator>(V) || isa<AddrSpaceCastOperator>(V)) {
            V = cast<Operator>(V)->getOperand(0);
            continue;
        }
        auto *GEP = dyn_cast<GEPOperator>(V);
        if (GEP == nullptr || GEP->getType()->isVectorTy())
            break;
        APInt Accumulated(DL.getIndexTypeSizeInBits(V->getType()), 0);
        if (isa<ConstantExpr>(V)) {
            Value *Stripped = V->stripAndAccumulateConstantOffsets(DL, Accumulated, false);
            return {Stripped, static_cast<int64_t>(Offset + Accumulated.sextOrTrunc(64).getZExtValue())};
        }
        if (!GEP->hasAllConstantIndices())
            break;
        if (GEP->getNumIndices() == 1) {
            const APInt &Index = cast<ConstantInt>(GEP->getOperand(1))->getValue();
            if (Index.getMinSignedBits() > 64)
                break;
            uint64_t Size = DL.getTypeAllocSize(GEP->getResultElementType()).getFixedSize();
            Offset += static_cast<uint64_t>(Index.getSExtValue()) * Size;
            V = GEP->getPointerOperand();
            continue;
        }
        Value *Stripped = V->stripAndAccumulateConstantOffsets(DL, Accumulated, false);
        if (Stripped == V)
            break;
        Offset += Accumulated.sextOrTrunc(64).getZExtValue();
        V = Stripped;
    }
    return {V, static_cast<int64_t>(Offset)};
}

bool computeChainKey(Instruction &I, const DataLayout &DL, ChainKey &Key, int64_t &Offset)
{
    Key = ChainKey();
    CallInst *Call = loadCall(&I);
    unsigned BaseOperand = 0, OffsetOperand = 1;
    if (Call == nullptr && (Call = storeCall(&I)) != nullptr) {
        BaseOperand = 2;
        OffsetOperand = 0;
    }
    if (Call != nullptr) {
        if (Call->arg_size() < 3)
            return false;
        auto *Constant = dyn_cast<ConstantInt>(Call->getArgOperand(OffsetOperand));
        if (Constant == nullptr || Constant->getValue().getMinSignedBits() > 64)
            return false;
        Key.Values[0] = Call->getArgOperand(BaseOperand);
        Offset = Constant->getSExtValue();
        return true;
    }
    Value *Pointer = getLoadStorePointerOperand(&I);
    if (Pointer == nullptr)
        return false;
    std::pair<Value *, int64_t> Decomposed = decomposePointer(Pointer, DL);
    Key.Values[0] = Decomposed.first;
    Offset = Decomposed.second;
    auto *GEP = dyn_cast<GetElementPtrInst>(Decomposed.first);
    if (GEP == nullptr || GEP->hasAllConstantIndices())
        return true;
    unsigned N = GEP->getNumOperands();
    auto *FirstIndex = N == 3 ? dyn_cast<ConstantInt>(GEP->getOperand(1)) : nullptr;
    if (N != 2 && (FirstIndex == nullptr || !FirstIndex->isZero()))
        return true;
    Value *Index = GEP->getOperand(N - 1);
    auto Size = static_cast<int32_t>(DL.getTypeAllocSize(GEP->getResultElementType()).getFixedSize());
    Value *Variable = Index;
    uint64_t Addend = 0;
    auto *Sum = dyn_cast<BinaryOperator>(Index);
    auto *K =
        Sum != nullptr && Sum->getOpcode() == Instruction::Add ? dyn_cast<ConstantInt>(Sum->getOperand(1)) : nullptr;
    if (K != nullptr && K->getValue().getMinSignedBits() <= 64) {
        Variable = Sum->getOperand(0);
        Addend = static_cast<uint64_t>(K->getSExtValue()) * static_cast<uint64_t>(static_cast<int64_t>(Size));
    } else if (!isa<Instruction>(Index)) {
        return true;
    }
    Key.Values[0] = GEP->getPointerOperand();
    if (N == 2) {
        Key.Values[1] = Variable;
    } else {
        Key.Values[1] = GEP->getOperand(1);
        Key.Values[2] = Variable;
    }
    Offset = static_cast<int64_t>(static_cast<uint64_t>(Decomposed.second) + Addend);
    return true;
}

void vectorizeChain(VexaLsvState &State, ArrayRef<ChainEntry> Entries)
{
    if (Entries.size() < 2)
        return;
    ChainKind Kind = kindOf(Entries[0].Inst);
    Value *A = nullptr;
    if (Kind == ChainKind::Store || Kind == ChainKind::Load)
        A = chainBaseAddress(State, Entries);
    Value *Selector = nullptr;
    size_t I = 0;
    while (I < Entries.size()) {
        int64_t H = Entries[I].Offset;
        int64_t M = H + accessBytes(Entries[I]);
        if (Kind == ChainKind::LoadCall)
            Selector = cast<CallInst>(Entries[I].Inst)->getArgOperand(2);
        size_t L = I + 1;
        for (; L < Entries.size(); ++L) {
            const ChainEntry &C = Entries[L];
            int64_t O = C.Offset;
            if (static_cast<uint32_t>(O - H) % scalarBytes(C) != 0)
                break;
            if ((O - H) / BlockBytes > (M - 1 - H) / BlockBytes)
                break;
            if ((Kind == ChainKind::Store || Kind == ChainKind::StoreCall) && O != M)
                break;
            // Every new uniform load takes the group's first operand 2.
            if (Kind == ChainKind::LoadCall && (O > M || cast<CallInst>(C.Inst)->getArgOperand(2) != Selector))
                break;
            M = std::max(M, O + accessBytes(C));
        }
        if (L - I >= 2)
            rewriteGroup(State, Kind, A, Entries.slice(I, L - I), H, M);
        I = L;
    }
    // A chain that formed no group leaves no address behind.
    if (A != nullptr && A->use_empty())
        deleteDead(State, {A});
}

void splitStoredValues(VexaLsvState &State, ArrayRef<ChainEntry> Group, Type *E, SmallVectorImpl<Value *> &Out)
{
    IRBuilder<> &B = State.Builder;
    uint64_t EB = bitsOf(E);
    for (const ChainEntry &Entry : Group) {
        Value *V = storedValue(Entry.Inst);
        Type *T = V->getType();
        auto *VT = dyn_cast<FixedVectorType>(T);
        if (VT == nullptr) {
            uint64_t TB = bitsOf(T);
            if (TB == EB) {
                Out.push_back(B.CreateBitCast(V, E));
                continue;
            }
            Value *Parts = B.CreateBitCast(V, FixedVectorType::get(E, static_cast<unsigned>(TB / EB)));
            for (uint64_t Q = 0; Q < TB / EB; ++Q)
                Out.push_back(B.CreateExtractElement(Parts, B.getInt64(Q)));
            continue;
        }
        Type *S = VT->getElementType();
        uint64_t SB = bitsOf(S);
        unsigned K = VT->getNumElements();
        uint64_t TB = K * SB;
        if (TB == EB) {
            Out.push_back(B.CreateBitCast(V, E));
        } else if (SB < EB) {
            unsigned C = static_cast<unsigned>(EB / SB);
            for (uint64_t T = 0; T < TB / EB; ++T) {
                Value *Part = UndefValue::get(FixedVectorType::get(S, C));
                for (unsigned Q = 0; Q < C; ++Q)
                    Part = B.CreateInsertElement(Part, B.CreateExtractElement(V, B.getInt64(T * C + Q)), B.getInt32(Q));
                Out.push_back(B.CreateBitCast(Part, E));
            }
        } else if (SB > EB) {
            unsigned C = static_cast<unsigned>(SB / EB);
            for (unsigned J = 0; J < K; ++J) {
                Value *Parts = B.CreateBitCast(B.CreateExtractElement(V, B.getInt64(J)), FixedVectorType::get(E, C));
                for (unsigned Q = 0; Q < C; ++Q)
                    Out.push_back(B.CreateExtractElement(Parts, B.getInt64(Q)));
            }
        } else {
            for (unsigned J = 0; J < K; ++J)
                Out.push_back(B.CreateBitCast(B.CreateExtractElement(V, B.getInt64(J)), E));
        }
    }
}

Value *buildStoreVector(VexaLsvState &State, ArrayRef<Value *> Elements, unsigned U, unsigned W)
{
    IRBuilder<> &B = State.Builder;
    Type *E = Elements[U]->getType();
    Type *Unit;
    unsigned PerUnit = packingOf(E, W, Unit);
    auto Gather = [&](unsigned First, unsigned Count) {
        Value *V = UndefValue::get(FixedVectorType::get(E, Count));
        for (unsigned I = 0; I < Count; ++I)
            V = B.CreateInsertElement(V, Elements[First + I], B.getInt32(I));
        return V;
    };
    if (PerUnit == 1)
        return Gather(U, W);
    unsigned Units = W / PerUnit;
    if (Units == 1)
        return B.CreateBitCast(Gather(U, W), Unit);
    Value *Result = UndefValue::get(FixedVectorType::get(Unit, Units));
    for (unsigned T = 0; T < Units; ++T)
        Result = B.CreateInsertElement(Result, B.CreateBitCast(Gather(U + T * PerUnit, PerUnit), Unit), B.getInt32(T));
    return Result;
}

Value *rebuildLoadedValue(VexaLsvState &State, ArrayRef<Instruction *> Pieces, Instruction &Access, uint64_t A)
{
    IRBuilder<> &B = State.Builder;
    Type *T = Access.getType();
    Type *S = T->getScalarType();
    uint64_t SB = bitsOf(S);
    uint64_t Needed = bitsOf(T) / SB;
    size_t K = 0;
    uint64_t PieceStart = 0;
    for (; K < Pieces.size(); ++K) {
        uint64_t Bytes = bitsOf(Pieces[K]->getType()) / 8;
        if (A < PieceStart + Bytes)
            break;
        PieceStart += Bytes;
    }
    uint64_t BitOffset = (A - PieceStart) * 8;
    SmallVector<Value *, 16> Collected;
    for (; Collected.size() < Needed && K < Pieces.size(); ++K, BitOffset = 0) {
        Instruction *Piece = Pieces[K];
        B.SetInsertPoint(Piece->getNextNode());
        Type *PT = Piece->getType();
        uint64_t PB = bitsOf(PT);
        Type *PE = PT->getScalarType();
        uint64_t PEB = bitsOf(PE);
        uint64_t First = BitOffset / SB;
        uint64_t Last = std::min(PB / SB, Needed - Collected.size() + First);
        if (SB == PB) {
            Collected.push_back(B.CreateBitCast(Piece, S));
        } else if (SB == PEB) {
            for (uint64_t I = First; I < Last; ++I)
                Collected.push_back(B.CreateBitCast(B.CreateExtractElement(Piece, B.getInt64(I)), S));
        } else if (SB < PEB) {
            // Only the piece elements holding wanted parts are split.
            uint64_t PerElement = PEB / SB;
            auto *Split = FixedVectorType::get(S, static_cast<unsigned>(PT->isVectorTy() ? PerElement : PB / SB));
            Value *Parts = PT->isVectorTy() ? nullptr : B.CreateBitCast(Piece, Split);
            uint64_t PartsOf = ~uint64_t(0);
            for (uint64_t I = First; I < Last; ++I) {
                uint64_t Part = I;
                if (PT->isVectorTy()) {
                    if (I / PerElement != PartsOf) {
                        PartsOf = I / PerElement;
                        Parts = B.CreateBitCast(B.CreateExtractElement(Piece, B.getInt64(PartsOf)), Split);
                    }
                    Part = I % PerElement;
                }
                Collected.push_back(B.CreateExtractElement(Parts, B.getInt64(Part)));
            }
        } else {
            unsigned C = static_cast<unsigned>(SB / PEB);
            for (uint64_t I = First; I < Last; ++I) {
                Value *Joined = UndefValue::get(FixedVectorType::get(PE, C));
                for (unsigned Q = 0; Q < C; ++Q)
                    Joined = B.CreateInsertElement(Joined, B.CreateExtractElement(Piece, B.getInt64(I * C + Q)),
                                                   B.getInt32(Q));
                Collected.push_back(B.CreateBitCast(Joined, S));
            }
        }
    }
    assert(Collected.size() == Needed && "the pieces cover every access of their group");
    if (!T->isVectorTy())
        return Collected[0];
    Value *V = UndefValue::get(T);
    for (unsigned I = 0; I < Collected.size(); ++I)
        V = B.CreateInsertElement(V, Collected[I], B.getInt32(I));
    return V;
}

char VexaLoadStoreVectorizer::ID = 0;

VexaLoadStoreVectorizer::VexaLoadStoreVectorizer() : FunctionPass(ID)
{
    // The pass manager schedules the required analyses by their
    // registrations.
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeAAResultsWrapperPassPass(Registry);
    initializeTargetPassConfigPass(Registry);
    initializeTargetTransformInfoWrapperPassPass(Registry);
}

VexaLoadStoreVectorizer::~VexaLoadStoreVectorizer() = default;

void VexaLoadStoreVectorizer::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<AAResultsWrapperPass>();
    AU.addRequired<TargetPassConfig>();
    AU.addRequired<TargetTransformInfoWrapperPass>();
    AU.setPreservesCFG();
}

bool VexaLoadStoreVectorizer::runOnFunction(Function &F)
{
    // Reported as a change, so that the pass manager drops what it holds of
    // the function either way.
    if (vexa_backend_options().SkipLoadStoreVectorizer.get())
        return true;
    VexaLsvState State(F, vexa_is_pilot_function(F), &getAnalysis<AAResultsWrapperPass>().getAAResults());
    bool Formed = false;
    for (BasicBlock &BB : F)
        Formed |= vectorizeBlock(State, BB);
    return Formed;
}

FunctionPass *createVexaLoadStoreVectorizerPass()
{
    return new VexaLoadStoreVectorizer();
}

namespace {

RegisterPass<VexaLoadStoreVectorizer> VexaLoadStoreVectorizerRegistration("VexaLoadStoreVectorizer", "", false, false);

} // namespace

} // namespace vexa
