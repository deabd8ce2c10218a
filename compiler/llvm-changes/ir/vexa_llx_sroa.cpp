// Scalar replacement of aggregates followed, for the own architectures, by
// the splitting of wide vector phis.

#include "compiler/llvm-changes/ir/vexa_llx_passes.h"

#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/MapVector.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/Triple.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Transforms/Scalar/SROA.h>

using namespace llvm;

namespace {

// How one phi is divided: every chunk but a trailing partial one holds K elements, and Phis lists
// the new phis in lane order. A <7 x i16> has K = 2 and R = 1, giving three <2 x i16> phis and one
// i16 phi.
struct SplitRecord {
    unsigned K = 0; // elements per chunk
    unsigned R = 0; // elements of the trailing partial chunk
    SmallVector<PHINode *, 16> Phis;
};

// The element width of a phi type the split covers, or 0: a fixed vector
// wider than 32 bits whose elements are 1, 2, 4, 8 or 16 bits, or 32 and
// more. Other widths below 32 do not divide a 32-bit chunk; vectors of
// pointers have no primitive size.
unsigned splitElementWidth(Type *Ty)
{
    auto *VTy = dyn_cast<FixedVectorType>(Ty);
    // <2 x i16> is exactly 32 bits and stays whole, while <3 x i16> is 48 bits and qualifies with
    // width 16. <4 x i24> passes here but is refused below, because 32 % 24 is 8.
    if (!VTy || VTy->getPrimitiveSizeInBits().getFixedSize() <= 32)
        return 0;
    unsigned W = VTy->getElementType()->getPrimitiveSizeInBits().getFixedSize();
    if (W == 0 || (W < 32 && 32 % W != 0))
        return 0;
    return W;
}

// Splits the wide phis of one function in a single run. Records maps an original phi to its
// replacements, and Cache maps any other incoming value to its chunks. Both hold raw pointers into
// the function, so an object serves one run only.
class PhiSplitter {
  public:
    explicit PhiSplitter(Function &F) : F(F) {}

    bool run()
    {
        collect();
        if (Candidates.empty())
            return false;
        // Every new phi has to exist before any is filled, since phis in a loop can take values
        // from one another. The originals keep their operands until filling is done, because
        // fillIncoming reads them, and are erased last, once rebuildUsers has removed their uses.
        createPhis();
        for (BasicBlock &BB : F)
            for (PHINode &P : BB.phis())
                if (Records.count(&P))
                    fillIncoming(P);
        SmallVector<PHINode *, 8> Erase;
        for (BasicBlock &BB : F)
            for (PHINode &P : BB.phis())
                if (Records.count(&P)) {
                    rebuildUsers(P);
                    Erase.push_back(&P);
                }
        for (PHINode *P : Erase)
            P->eraseFromParent();
        return true;
    }

  private:
    // The phis to split. A value that is its block's terminator (an invoke)
    // cannot be split at the end of its block: its phi stays, and with it
    // every phi joined to it through incoming values, since a split phi
    // takes its parts from split phis only.
    void collect()
    {
        SmallVector<PHINode *, 16> Excluded;
        for (BasicBlock &BB : F)
            for (PHINode &P : BB.phis()) {
                if (!splitElementWidth(P.getType()))
                    continue;
                Candidates.insert(&P);
                for (Value *V : P.incoming_values())
                    if (auto *I = dyn_cast<Instruction>(V))
                        if (I->isTerminator()) {
                            Excluded.push_back(&P);
                            break;
                        }
            }
        while (!Excluded.empty()) {
            PHINode *P = Excluded.pop_back_val();
            // The erase fails for a phi that never qualified or was already taken out, so each
            // candidate spreads its exclusion once and cycles of phis come to an end. If a takes
            // an invoke's result, b takes a and c takes b, all three stay whole.
            if (!Candidates.erase(P))
                continue;
            // An input phi has to stay too: rebuildUsers hands undef to phi users, which is right
            // only when the user is itself erased.
            for (Value *V : P->incoming_values())
                if (auto *Q = dyn_cast<PHINode>(V))
                    Excluded.push_back(Q);
            // A split phi taking this one as input would look for its parts in Records and find
            // none.
            for (User *U : P->users())
                if (auto *Q = dyn_cast<PHINode>(U))
                    Excluded.push_back(Q);
        }
    }

    ConstantInt *index(unsigned I) { return Indices[I]; }

    void extendIndices(LLVMContext &C, unsigned N)
    {
        Type *I32 = Type::getInt32Ty(C);
        while (Indices.size() < N)
            Indices.push_back(ConstantInt::get(cast<IntegerType>(I32), Indices.size()));
    }

    void createPhis()
    {
        for (BasicBlock &BB : F)
            for (PHINode &P : BB.phis()) {
                // Walking the function, not the pointer set Candidates, keeps the order of the new
                // phis independent of addresses.
                if (!Candidates.count(&P))
                    continue;
                auto *VTy = cast<FixedVectorType>(P.getType());
                Type *E = VTy->getElementType();
                unsigned N = VTy->getNumElements();
                unsigned T = VTy->getPrimitiveSizeInBits().getFixedSize();
                unsigned W = splitElementWidth(VTy);
                SplitRecord Rec;
                Type *ChunkTy = E;
                Rec.K = 1;
                if (W < 32) {
                    Rec.K = 32 / W;
                    ChunkTy = FixedVectorType::get(E, Rec.K);
                }
                // The bits past the last full 32, counted in elements: <7 x i16> is 112 bits, 112
                // % 32 is 16, so R is 1. For elements of 32 bits and more R is 0, because the
                // remainder is below W.
                Rec.R = (T % 32) / W;
                auto newPhi = [&](Type *Ty) {
                    Rec.Phis.push_back(PHINode::Create(Ty, P.getNumIncomingValues(), P.getName() + ".scalar", &P));
                };
                // For <7 x i16> S takes 0, 2 and 4, and the partial chunk follows after the loop.
                // Each new phi goes in just before P, so the phis stay together at the top of the
                // block.
                for (unsigned S = 0; S < N - Rec.R; S += Rec.K)
                    newPhi(ChunkTy);
                extendIndices(P.getContext(), N);
                if (Rec.R > 0)
                    newPhi(Rec.R == 1 ? E : FixedVectorType::get(E, Rec.R));
                Records[&P] = std::move(Rec);
            }
    }

    // The chunks of V, split once for every phi and edge that use it.
    const SmallVector<Value *, 4> &chunksOf(PHINode &P, const SplitRecord &Rec, Value *V)
    {
        // V has the type of the phi it feeds, and the type alone fixes the chunk layout, so chunks
        // made for one phi fit any other that takes V.
        auto Found = Cache.find(V);
        if (Found != Cache.end())
            return Found->second;
        // At stays null for a constant. For an instruction, the end of its own block comes after V
        // and dominates the edges V can flow along, so one split serves them all.
        Instruction *At = nullptr;
        if (isa<Argument>(V))
            At = &*F.getEntryBlock().getFirstNonPHIOrDbgOrLifetime();
        else if (auto *I = dyn_cast<Instruction>(V))
            At = I->getParent()->getTerminator();
        unsigned N = cast<FixedVectorType>(V->getType())->getNumElements();
        SmallVector<Value *, 32> Parts;
        SmallVector<Value *, 4> Chunks;
        unsigned Current = 0;
        for (unsigned E = 0; E < N; E++) {
            Value *Elt;
            if (At)
                Elt = ExtractElementInst::Create(V, index(E), V->getName() + ".ext", At);
            else if (auto *CE = dyn_cast<ConstantExpr>(V))
                Elt = ConstantExpr::getExtractElement(CE, index(E));
            else
                Elt = cast<Constant>(V)->getAggregateElement(E);
            Parts.push_back(Elt);
            // The last chunk closes at R elements, as it never reaches K. With <7 x i16>, lanes 0
            // to 5 close three pairs, then lane 6 closes alone.
            bool Last = Current + 1 == Rec.Phis.size();
            if (!(Parts.size() == Rec.K || (Last && Rec.R > 0 && Parts.size() == Rec.R)))
                continue;
            Type *ChunkTy = Rec.Phis[Current]->getType();
            Value *Chunk;
            // A single element is used bare, since its phi is a scalar.
            if (Parts.size() == 1) {
                Chunk = Parts[0];
            } else if (At) {
                Chunk = UndefValue::get(ChunkTy);
                // Lane numbers restart at 0 in each chunk.
                for (unsigned I = 0; I < Parts.size(); I++)
                    Chunk = InsertElementInst::Create(Chunk, Parts[I], index(I), P.getName() + ".asm", At);
            } else if (isa<ConstantExpr>(Parts[0])) {
                Constant *C = UndefValue::get(ChunkTy);
                for (unsigned I = 0; I < Parts.size(); I++)
                    C = ConstantExpr::getInsertElement(C, cast<Constant>(Parts[I]), index(I));
                Chunk = C;
            } else {
                SmallVector<Constant *, 32> Consts;
                for (Value *Part : Parts)
                    Consts.push_back(cast<Constant>(Part));
                Chunk = ConstantVector::get(Consts);
            }
            Chunks.push_back(Chunk);
            Parts.clear();
            Current++;
        }
        // The reference points into a DenseMap and lasts only until the next value is added.
        return Cache[V] = std::move(Chunks);
    }

    void fillIncoming(PHINode &P)
    {
        const SplitRecord &Rec = Records.find(&P)->second;
        for (unsigned Op = 0; Op < P.getNumIncomingValues(); Op++) {
            Value *V = P.getIncomingValue(Op);
            BasicBlock *B = P.getIncomingBlock(Op);
            // An incoming phi never enters Cache. It has P's type, and collect keeps joined phis
            // either all split or all whole, so Records holds it and the parts pair up by number.
            // A phi that feeds itself works the same way.
            if (!Cache.count(V))
                if (auto *Q = dyn_cast<PHINode>(V)) {
                    const SplitRecord &QRec = Records.find(Q)->second;
                    for (unsigned K = 0; K < Rec.Phis.size(); K++)
                        Rec.Phis[K]->addIncoming(QRec.Phis[K], B);
                    continue;
                }
            // A block listed twice as predecessor, as from a switch, must give equal values in
            // both entries. The cache returns the same chunks for each.
            const SmallVector<Value *, 4> &Chunks = chunksOf(P, Rec, V);
            for (unsigned K = 0; K < Rec.Phis.size(); K++)
                Rec.Phis[K]->addIncoming(Chunks[K], B);
        }
    }

    void rebuildUsers(PHINode &P)
    {
        const SplitRecord &Rec = Records.find(&P)->second;
        MapVector<Instruction *, Value *> Rebuilt;
        // Uses are only gathered here: replacing one at once would change the use list being
        // walked. A user that reads P twice gets a single rebuilt value.
        for (Use &U : P.uses()) {
            auto *UI = cast<Instruction>(U.getUser());
            if (Rebuilt.count(UI))
                continue;
            Value *V = UndefValue::get(P.getType());
            // A phi that reads P is an original about to be erased, so undef merely releases its
            // use of P.
            if (!isa<PHINode>(UI)) {
                SmallVector<Value *, 32> Elements;
                for (PHINode *New : Rec.Phis) {
                    auto *VTy = dyn_cast<FixedVectorType>(New->getType());
                    if (!VTy) {
                        Elements.push_back(New);
                        continue;
                    }
                    for (unsigned I = 0; I < VTy->getNumElements(); I++)
                        Elements.push_back(ExtractElementInst::Create(New, index(I), New->getName() + ".ext", UI));
                }
                // J runs on across all chunks, which puts the elements back in their original
                // lanes.
                for (unsigned J = 0; J < Elements.size(); J++)
                    V = InsertElementInst::Create(V, Elements[J], index(J), P.getName() + ".ins", UI);
            }
            Rebuilt.insert({UI, V});
        }
        for (auto &Entry : Rebuilt)
            Entry.first->replaceUsesOfWith(&P, Entry.second);
    }

    Function &F;
    SmallPtrSet<PHINode *, 16> Candidates;
    DenseMap<PHINode *, SplitRecord> Records;
    SmallVector<ConstantInt *, 16> Indices;
    DenseMap<Value *, SmallVector<Value *, 4>> Cache;
};

} // namespace

vexa::VexaOptionRef<bool> &vexa_sroa_scalarize_phi_option()
{
    // Made on first use rather than at load; the platform variants share one
    // LLVM, so a copy finding the option already there uses that one.
    static vexa::VexaOptionRef<bool> Option(
        vexa::vexa_find_or_register_option<bool>("sroa-scalarize-phi", cl::Hidden, cl::init(true)), true);
    return Option;
}

namespace vexa {

PreservedAnalyses DrovaneSROAPass::run(Function &F, FunctionAnalysisManager &AM)
{
    PreservedAnalyses PA = SROAPass().run(F, AM);
    // Only a function SROA has changed is split, so the result stays SROA's.
    if (PA.areAllPreserved() || !vexa_sroa_scalarize_phi_option().get() || !F.getParent() ||
        !triple::isOwnArch(Triple(F.getParent()->getTargetTriple())))
        return PA;
    // The splitter adds and erases instructions but touches no block or edge, so SROA's statement
    // that the control flow is preserved still holds.
    PhiSplitter(F).run();
    return PA;
}

} // namespace vexa
