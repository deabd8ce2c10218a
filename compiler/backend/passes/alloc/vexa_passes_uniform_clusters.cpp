// Uniform loads as access records, ordered per buffer, merged into clusters
// of overlapping bytes, placed in the FAU and recorded as preload entries.

#include "compiler/backend/passes/alloc/vexa_passes_fau.h"
#include "compiler/backend/passes/alloc/vexa_passes_uniform_allocation.h"
#include "compiler/backend/passes/alloc/vexa_passes_uniform_rewrite.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>

#include <algorithm>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace vexa {

namespace {

// Start of the access in its buffer rather than in its symbol, so that loads of different symbols
// in one buffer can be compared. A symbol 32 bytes into its buffer, read at offset 8, starts at
// 40.
uint32_t clusterpStart(const UniformAccess &A)
{
    return static_cast<uint32_t>(vexa_uniform_buffer_offset(*A.Symbol)) + A.Offset;
}

// The element size in bytes of a load's result (a vector's element).
uint32_t clusterpElementBytes(Type *Ty)
{
    return vexa_uniform_byte_count(Ty->isVectorTy() ? cast<VectorType>(Ty)->getElementType() : Ty);
}

uint8_t clusterpNaturalAlignment(Type *Ty, uint32_t Size)
{
    // Sub-word data read as more than one element is aligned to 4: four 1-byte or two 2-byte
    // elements give 4, a lone 2-byte value stays at 2, and 8-byte elements keep 8.
    uint32_t Alignment = clusterpElementBytes(Ty);
    if ((Alignment == 1 && Size > 1) || (Alignment == 2 && Size > 2))
        Alignment = 4;
    return static_cast<uint8_t>(Alignment);
}

// Heap orders: "Less(A, B)" when B comes out first.
bool clusterpBufferLess(const UniformAccessRef &A, const UniformAccessRef &B)
{
    if (A->Pilot != B->Pilot)
        return A->Pilot;
    if (clusterpStart(*A) != clusterpStart(*B))
        return clusterpStart(*A) > clusterpStart(*B);
    // With the larger size first, a cluster's leader already covers every later load with its own
    // start.
    if (A->Size != B->Size)
        return A->Size < B->Size;
    const Function *FA = A->Load->getFunction(), *FB = B->Load->getFunction();
    if (FA != FB)
        return FA->getName() < FB->getName();
    // Ids are unique, so the order does not depend on how the heap happens to be arranged.
    return A->Id < B->Id;
}

bool clusterpClusterLess(const UniformAccessRef &A, const UniformAccessRef &B)
{
    if (A->Pilot != B->Pilot)
        return A->Pilot;
    // Stricter alignments are placed first, which keeps the padding between clusters small; among
    // equals the larger extent goes first.
    if (A->Alignment != B->Alignment)
        return A->Alignment < B->Alignment;
    if (A->Extent != B->Extent)
        return A->Extent < B->Extent;
    return A->Id < B->Id;
}

UniformAccessRef clusterpPop(std::vector<UniformAccessRef> &Heap,
                             bool (*Less)(const UniformAccessRef &, const UniformAccessRef &))
{
    // Heap must not be empty, and Less must be the order it was built with; pop_heap only moves
    // the top to the back, where it is then taken off.
    std::pop_heap(Heap.begin(), Heap.end(), Less);
    UniformAccessRef Top = std::move(Heap.back());
    Heap.pop_back();
    return Top;
}

// The symbol and offset in it that a load's offset operand names: an add
// chain of constants down to llvm.drovane.1479 (within the symbol's size
// operand), or a constant address; false for any other shape.
bool clusterpRecogniseOffset(CallInst *X, uint32_t Size, const MDNode *&Entry, uint32_t &Offset)
{
    Value *V = X->getArgOperand(1);
    if (auto *Constant = dyn_cast<ConstantInt>(V)) {
        Entry = vexa_uniform_entry(X->getArgOperand(3));
        const VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
        if (S == nullptr)
            return false;
        // The constant counts from the start of the buffer, so the symbol's own position is taken
        // off: constant 48 with the symbol at 32 gives offset 16.
        Offset =
            static_cast<uint32_t>(Constant->getZExtValue()) - static_cast<uint32_t>(vexa_uniform_buffer_offset(*S));
        return true;
    }
    if (!isa<Instruction>(V))
        return false;
    uint32_t Sum = 0;
    for (;;) {
        if (auto *Add = dyn_cast<BinaryOperator>(V); Add && Add->getOpcode() == Instruction::Add) {
            // The constant may be either operand. For add(add(base, 16), 4) the loop gathers 4,
            // then 16, and ends at base with Sum 20; an add without a constant gives up.
            auto *C = dyn_cast<ConstantInt>(Add->getOperand(1));
            Value *Other = Add->getOperand(0);
            if (C == nullptr) {
                C = dyn_cast<ConstantInt>(Add->getOperand(0));
                Other = Add->getOperand(1);
            }
            if (C == nullptr)
                return false;
            Sum += static_cast<uint32_t>(C->getZExtValue());
            V = Other;
            continue;
        }
        auto *Call = dyn_cast<CallInst>(V);
        Function *Callee = Call ? Call->getCalledFunction() : nullptr;
        if (Callee == nullptr || vi::lookupIntrinsicID(Callee->getName()) != vi::drovane_get_uniform_buffer_offset ||
            Call->arg_size() < 2)
            return false;
        auto *Limit = dyn_cast<ConstantInt>(Call->getArgOperand(1));
        // Summed in 64 bits so that a large Sum cannot wrap below the limit. Sum 12 with Size 8 is
        // refused when the limit is 16.
        if (Limit == nullptr || uint64_t(Sum) + Size > Limit->getZExtValue())
            return false;
        Entry = vexa_uniform_entry(Call->getArgOperand(0));
        Offset = Sum;
        return Entry != nullptr && vexa_symbol_node_get_symbol(Entry) != nullptr;
    }
}

} // namespace

UniformAccessRef vexa_uniform_pop_access(std::vector<UniformAccessRef> &Heap)
{
    return clusterpPop(Heap, clusterpBufferLess);
}

void VexaUniformAllocation::buildUniformAccesses(unsigned Kind)
{
    // The list itself is not changed: a load skipped below merely gets no record and remains a
    // pending uniform load.
    for (CallInst *X : PendingLoads) {
        if (X->arg_size() < 4)
            continue;
        uint32_t Size = vexa_uniform_byte_count(X->getType());
        const MDNode *Entry = nullptr;
        uint32_t Offset = 0;
        if (!clusterpRecogniseOffset(X, Size, Entry, Offset))
            continue;
        if ((Kind == 1) != PreloadedSymbols.contains(Entry))
            continue;
        VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
        // A symbol without an address or beyond the buffers has no heap: its
        // loads are read from memory.
        int32_t Buffer = vexa_uniform_buffer_index(*S);
        // The unallocated address needs its own test, since -1 / 65536 truncates to 0 and would
        // pass as buffer 0.
        if (S->address == 0xFFFFFFFFu || Buffer < 0 || static_cast<size_t>(Buffer) >= BufferGroups.size())
            continue;
        auto A = std::make_shared<UniformAccess>();
        A->Id = NextAccessId++;
        A->Entry = Entry;
        A->Symbol = S;
        A->Load = X;
        A->Size = Size;
        // Extent grows beyond the load's own size only if this record comes to lead a cluster.
        A->Extent = Size;
        A->Offset = Offset;
        A->NaturalAlignment = clusterpNaturalAlignment(X->getType(), Size);
        A->Alignment = A->NaturalAlignment;
        A->Pilot = vexa_is_pilot_function(*X->getFunction());
        std::vector<UniformAccessRef> &Heap = BufferGroups[Buffer];
        Heap.push_back(std::move(A));
        std::push_heap(Heap.begin(), Heap.end(), clusterpBufferLess);
    }
}

void VexaUniformAllocation::placeClusters(uint32_t T)
{
    const uint32_t FauSize = vexa_fau_size_option();
    for (std::vector<UniformAccessRef> &Heap : BufferGroups) {
        while (!Heap.empty()) {
            UniformAccessRef L = clusterpPop(Heap, clusterpBufferLess);
            // The cluster covers [S, E). S stays fixed because the heap yields ascending starts;
            // only E can move.
            uint32_t S = clusterpStart(*L), E = S + L->Extent;
            while (!Heap.empty()) {
                const UniformAccessRef &N = Heap.front();
                uint32_t Start = clusterpStart(*N), End = Start + N->Size;
                // Pilot loads come out last, so a cluster holds either pilot loads or non-pilot
                // loads, never both.
                if (!L->Pilot && N->Pilot)
                    break;
                if (Start == S) {
                    L->Alignment = std::max(L->Alignment, N->Alignment);
                    L->SameStartMembers.push_back(clusterpPop(Heap, clusterpBufferLess));
                    continue;
                }
                // E is exclusive, so loads that merely touch are not merged: [0, 16) and [16, 32)
                // become two clusters.
                if (Start >= E)
                    break;
                // A leader at [0, 16) that meets [8, 24) grows by 8 to an extent of 24. If growth
                // would exceed the whole FAU, the load stays in the heap and leads the next
                // cluster.
                if (End > E) {
                    uint32_t Extent = L->Extent + (End - E);
                    if (Extent > FauSize)
                        break;
                    L->Extent = Extent;
                    E = S + Extent;
                }
                // N refers to the heap's front slot, so it must be used before the pop below.
                N->FauOffset = N->Offset - L->Offset;
                L->OverlapMembers.push_back(clusterpPop(Heap, clusterpBufferLess));
            }
            // Pushed only once the cluster is complete, because the cluster order depends on the
            // final Alignment and Extent.
            ClusterHeap.push_back(std::move(L));
            std::push_heap(ClusterHeap.begin(), ClusterHeap.end(), clusterpClusterLess);
        }
    }

    while (!ClusterHeap.empty()) {
        UniformAccessRef L = clusterpPop(ClusterHeap, clusterpClusterLess);
        // An element narrower than a byte has no alignment to round to.
        if (L->NaturalAlignment == 0)
            continue;
        // Rounds T up to the leader's alignment: T 10 with alignment 4 gives 12.
        uint32_t A = (T + L->NaturalAlignment - 1) / L->NaturalAlignment * L->NaturalAlignment;
        // Later clusters are still tried, as a smaller one may fit in the room left; T does not
        // move for a skipped one.
        if (uint64_t(A) + L->Extent > FauSize)
            continue;
        // Members are checked against their own element size, which the leader's alignment does
        // not guarantee: an 8-byte element 8 bytes into a cluster placed at 4 would land at 12.
        auto Aligned = [](const UniformAccess &Member) {
            uint32_t Bytes = clusterpElementBytes(Member.Load->getType());
            return Bytes == 0 ? Member.FauOffset == 0 : Member.FauOffset % Bytes == 0;
        };
        L->FauOffset = A;
        bool Fits = true;
        for (const UniformAccessRef &Member : L->SameStartMembers) {
            Member->FauOffset = A;
            Fits = Fits && Aligned(*Member);
        }
        for (const UniformAccessRef &Member : L->OverlapMembers) {
            Member->FauOffset += A;
            Fits = Fits && Aligned(*Member);
        }
        // One misaligned member rejects the whole cluster. T is unchanged, so the next cluster can
        // take the same bytes, and the offsets just written go unused.
        if (!Fits)
            continue;
        T = A + L->Extent;
        PlacedClusters.push_back(std::move(L));
    }

    // Members read from the leader's copy: with the leader at FAU byte 16, an overlap member 8
    // bytes in reads from 24. The recording below no longer touches Load.
    for (const UniformAccessRef &L : PlacedClusters) {
        rewriteLoadAsFAURead(L->Load, L->FauOffset, L->Size);
        for (const UniformAccessRef &Member : L->SameStartMembers)
            rewriteLoadAsFAURead(Member->Load, Member->FauOffset, Member->Size);
        for (const UniformAccessRef &Member : L->OverlapMembers)
            rewriteLoadAsFAURead(Member->Load, Member->FauOffset, Member->Size);
    }

    auto Name = [](const UniformAccessRef &A) {
        return StringRef(reinterpret_cast<const char *>(A->Symbol->name.data),
                         A->Symbol->name.data ? A->Symbol->name.size : 0);
    };
    // Brings clusters with equal symbol names together, so that each name's entries are appended
    // in one call and its list is reallocated once.
    std::sort(PlacedClusters.begin(), PlacedClusters.end(),
              [&](const UniformAccessRef &A, const UniformAccessRef &B) { return Name(A) < Name(B); });
    for (size_t Run = 0; Run < PlacedClusters.size();) {
        size_t End = Run + 1;
        while (End < PlacedClusters.size() && Name(PlacedClusters[End]) == Name(PlacedClusters[Run]))
            ++End;
        SmallVector<cmpbe_chunk_RLOC, 4> Entries;
        for (size_t I = Run; I < End; ++I) {
            const UniformAccess &L = *PlacedClusters[I];
            // One entry spans the entire cluster, including bytes that overlap members added, so
            // members need no entries of their own.
            Entries.push_back({0, static_cast<uint16_t>(L.FauOffset), static_cast<uint16_t>(L.Offset),
                               static_cast<uint16_t>(L.Extent)});
        }
        vexa_symbol_append_preloads(*Context, *PlacedClusters[Run]->Symbol, Entries.data(),
                                    static_cast<uint32_t>(Entries.size()));
        Run = End;
    }
}

} // namespace vexa
