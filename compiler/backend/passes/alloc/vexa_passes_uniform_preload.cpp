// Loads of symbols whose preloaded ranges the front end fixed: the bytes a
// range covers are read from the FAU, the others from the uniform buffer,
// and a symbol read from the buffer at all is flagged so.

#include "compiler/backend/passes/alloc/vexa_passes_uniform_allocation.h"
#include "compiler/backend/passes/alloc/vexa_passes_uniform_rewrite.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MathExtras.h>

#include <algorithm>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace vexa {

namespace {

struct PreloadRange {
    uint32_t Source; // offset in the symbol
    uint32_t Count;
    uint32_t Fau;
    uint32_t SymbolOffset; // the symbol's offset in its buffer
    uint32_t start() const { return Source + SymbolOffset; }
};

struct PreloadPiece {
    bool Fau;
    uint32_t Offset; // in the symbol for memory, in the FAU for a FAU piece
    uint32_t Count;
};

// Memory pieces for [Offset, Offset + Count) of the symbol: at most 16
// bytes each, a count of elements that is 3 or a power of two. False when
// the bytes do not divide into elements.
bool preloadpCutMemory(SmallVectorImpl<PreloadPiece> &Pieces, uint32_t Offset, uint32_t Count, uint32_t ElementBytes)
{
    if (ElementBytes == 0)
        return false;
    while (Count != 0) {
        uint32_t Elements = std::min(Count, 16u) / ElementBytes;
        if (Elements != 3)
            Elements = Elements == 0 ? 0 : static_cast<uint32_t>(PowerOf2Floor(Elements));
        if (Elements == 0)
            return false;
        uint32_t Bytes = Elements * ElementBytes;
        Pieces.push_back({false, Offset, Bytes});
        Offset += Bytes;
        Count -= Bytes;
    }
    return true;
}

} // namespace

bool isPreloadedRangeUsed(const Module &M, const MDNode *Entry, const cmpbe_chunk_RLOC &Range)
{
    auto *Wrapped = MetadataAsValue::getIfExists(M.getContext(), const_cast<MDNode *>(Entry));
    if (Wrapped != nullptr && !Wrapped->use_empty())
        return true;
    // The operand is a FAU byte offset, the unit the FAU reads are written
    // in.
    for (const Function &F : M) {
        if (vi::lookupIntrinsicID(F.getName()) != vi::drovane_read_fau)
            continue;
        for (const User *U : F.users()) {
            const auto *Call = dyn_cast<CallInst>(U);
            const auto *Offset = Call && Call->arg_size() > 0 ? dyn_cast<ConstantInt>(Call->getArgOperand(0)) : nullptr;
            if (Offset != nullptr && Offset->getZExtValue() >= Range.reg_offset &&
                Offset->getZExtValue() < uint64_t(Range.reg_offset) + Range.size)
                return true;
        }
    }
    return false;
}

void VexaUniformAllocation::lowerPreloadedAccesses()
{
    // Ranges of a buffer without a heap are dropped.
    SmallVector<SmallVector<PreloadRange, 10>, 4> Lists(BufferGroups.size());
    for (const MDNode *Entry : UniformSymbols) {
        const VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
        int32_t Buffer = vexa_uniform_buffer_index(*S);
        if (Buffer < 0 || static_cast<size_t>(Buffer) >= Lists.size())
            continue;
        for (uint32_t I = 0; S->rloc && I < S->nof_rloc; ++I)
            if (isPreloadedRangeUsed(*ModuleRecord.M, Entry, S->rloc[I]))
                Lists[Buffer].push_back({S->rloc[I].uni_offset, S->rloc[I].size, S->rloc[I].reg_offset,
                                         static_cast<uint32_t>(vexa_uniform_buffer_offset(*S))});
    }
    for (auto &List : Lists)
        std::sort(List.begin(), List.end(),
                  [](const PreloadRange &A, const PreloadRange &B) { return A.start() < B.start(); });

    size_t First = 0;
    while (First < Lists.size() && Lists[First].empty())
        ++First;
    if (First == Lists.size())
        First = 0;
    for (size_t Buffer = First; Buffer < BufferGroups.size(); ++Buffer) {
        SmallVector<PreloadRange, 10> &List = Lists[Buffer];
        std::vector<UniformAccessRef> &Heap = BufferGroups[Buffer];
        if (List.empty() || Heap.empty())
            continue;
        size_t K = 0;
        while (!Heap.empty()) {
            UniformAccessRef A = vexa_uniform_pop_access(Heap);
            uint32_t H = static_cast<uint32_t>(vexa_uniform_buffer_offset(*A->Symbol));
            uint32_t F = A->Offset, G = A->Size;
            auto Overlaps = [&](const PreloadRange &R) { return R.start() < H + F + G && H + F < R.start() + R.Count; };
            while (K < List.size() && List[K].start() <= H + F && !Overlaps(List[K]))
                ++K;
            if (G == 0)
                continue;
            Type *Ty = A->Load->getType();
            Type *Element = Ty->isVectorTy() ? cast<VectorType>(Ty)->getElementType() : Ty;
            uint32_t ElementBytes = vexa_uniform_byte_count(Element);
            SmallVector<PreloadPiece, 5> Pieces;
            // Elements narrower than a byte cut into no pieces at all.
            bool Memory = false, Cut = ElementBytes != 0;
            size_t J = K;
            while (G != 0 && Cut) {
                if (J >= List.size() || !Overlaps(List[J])) {
                    Cut = preloadpCutMemory(Pieces, F, G, ElementBytes);
                    Memory = true;
                    break;
                }
                const PreloadRange &R = List[J];
                if (R.start() > H + F) {
                    uint32_t Gap = R.start() - (H + F);
                    Cut = preloadpCutMemory(Pieces, F, Gap, ElementBytes);
                    Memory = true;
                    F += Gap;
                    G -= Gap;
                }
                uint32_t Into = H + F - R.start();
                uint32_t Bytes = std::min(G, R.Count - Into);
                Cut = Cut && Bytes % ElementBytes == 0;
                Pieces.push_back({true, R.Fau + Into, Bytes});
                F += Bytes;
                G -= Bytes;
                ++J;
                while (G != 0 && J < List.size() && List[J].start() == H + F) {
                    uint32_t Next = std::min(G, List[J].Count);
                    Cut = Cut && Next % ElementBytes == 0;
                    Pieces.push_back({true, List[J].Fau, Next});
                    F += Next;
                    G -= Next;
                    ++J;
                }
            }
            if (Memory)
                A->Symbol->flags |= VexaSymbolReadFromMemory;
            // Bytes that do not divide into elements leave the load a
            // memory load.
            if (!Cut) {
                A->Symbol->flags |= VexaSymbolReadFromMemory;
                continue;
            }
            int32_t BufferIndex = vexa_uniform_buffer_index(*A->Symbol);
            Value *Mode = A->Load->getArgOperand(2);
            for (VexaLoadInsertionPoint &Point : collectInsertionPoints(A->Load)) {
                IRBuilder<> Builder(Point.At);
                SmallVector<Value *, 16> Values;
                for (const PreloadPiece &Piece : Pieces) {
                    if (Piece.Fau) {
                        emitFAURead(Builder, Values, A->Load, Piece.Offset, Piece.Count);
                        continue;
                    }
                    uint32_t Elements = Piece.Count / ElementBytes;
                    Type *PieceTy = Elements > 1 ? FixedVectorType::get(Element, Elements) : Element;
                    Function *Decl = uniformLoadDeclaration(PieceTy);
                    if (Decl == nullptr)
                        continue;
                    Value *Read = Builder.CreateCall(
                        Decl, {ConstantInt::get(Int32, static_cast<uint64_t>(static_cast<int64_t>(BufferIndex)), true),
                               ConstantInt::get(Int32, H + Piece.Offset), Mode});
                    if (Elements > 1) {
                        for (uint32_t I = 0; I < Elements; ++I)
                            Values.push_back(Builder.CreateExtractElement(Read, uint64_t(I)));
                    } else {
                        Values.push_back(Read);
                    }
                }
                for (User *U : Point.Users)
                    replaceLoadInUser(Builder, A->Load, U, Values);
            }
        }
    }
    // Accesses of a buffer that was not served are not placed elsewhere.
    for (std::vector<UniformAccessRef> &Heap : BufferGroups)
        Heap.clear();
}

} // namespace vexa
