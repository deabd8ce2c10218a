/*
 * Recomputes groups of half-precision instructions in float where that saves conversions.
 * promoteHalfRegions() grows a region from each candidate, keeps those that regionPays() accepts
 * and merges them into one set. Truncations and outside operands are first mapped to float values;
 * members are then copied as soon as their operands are mapped, and outside readers are moved to
 * the copy or to a new truncation. Erasing the replaced instructions comes last. The use analysis
 * classifies how a value is read, tracing texture coordinates back to a varying load where needed.
 */
#include "compiler/backend/passes/prepare/vexa_passes_half_promotion.h"

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_precision_queries.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_pass_reporter.h"

#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/MapVector.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/Pass.h>
#include <llvm/Support/raw_ostream.h>

#include <string>
#include <utility>

using namespace llvm;

namespace vexa {

namespace vi = intrinsic;

namespace {

const char ReplaceError[] = "ERROR: Couldn't replace for use:\n  ";

bool isHalfScalar(const Type *T)
{
    return T->isHalfTy();
}

bool isHalfOrFloat(const Type *T)
{
    return T->isHalfTy() || T->isFloatTy();
}

bool isRoundingTruncation(vi::ID Id)
{
    return Id == vi::drovane_fptrunc_down || Id == vi::drovane_fptrunc_te || Id == vi::drovane_fptrunc_tz ||
           Id == vi::drovane_fptrunc_up;
}

bool isVaryingLoad(vi::ID Id)
{
    // A range test, so it depends on the order of the enum: an ID placed between these two counts
    // as a varying load.
    return Id >= vi::drovane_ld_var && Id <= vi::drovane_ld_var_center_auto;
}

bool canComputeInHalf(const Instruction *I)
{
    return vexa_can_promote_precision(I);
}

bool acceptsHalfOperand(const Instruction *I, unsigned OpIdx)
{
    return vexa_can_promote_operand_precision(I, OpIdx);
}

// Null for anything but a direct call of an intrinsic; an indirect call has no called function to
// ask.
const Function *intrinsicCallee(const Instruction *I)
{
    const auto *Call = dyn_cast<CallInst>(I);
    const Function *Callee = Call != nullptr ? Call->getCalledFunction() : nullptr;
    return Callee != nullptr && Callee->isIntrinsic() ? Callee : nullptr;
}

// The operands the float copy rebuilds: an intrinsic call's arguments, any
// other instruction's operands.
iterator_range<Use *> promotedOperands(Instruction *I)
{
    // A call's operands() would also yield the callee, whose pointer type fails the half-or-float
    // checks made on these operands.
    if (intrinsicCallee(I) != nullptr)
        return cast<CallInst>(I)->args();
    return I->operands();
}

Intrinsic::ID llvmIntrinsic(const Instruction *I)
{
    const Function *Callee = intrinsicCallee(I);
    return Callee != nullptr ? Callee->getIntrinsicID() : Intrinsic::not_intrinsic;
}

// Whether the float copy can be built: a binary operator, a comparison or
// a call of a known intrinsic, on half or float scalars only. Anything else
// (a double, a vector, a PHI cycle) would leave IR the copy step cannot
// make valid, so it never joins a region.
bool rebuildable(Instruction *I)
{
    // A truncation is not rebuilt at all: its float source stands in for it, so the checks below
    // do not apply.
    if (isHalfTruncation(I))
        return true;
    // isIntrinsic() goes by the reserved name prefix alone, so an ID from LLVM's table or the
    // target's is required as well; floatDeclaration() looks the signature up by that ID.
    bool Call = intrinsicCallee(I) != nullptr &&
                (llvmIntrinsic(I) != Intrinsic::not_intrinsic || vexa_intrinsic_id(I) != vi::not_intrinsic);
    if (!Call && !isa<BinaryOperator>(I) && !isa<FCmpInst>(I))
        return false;
    if (!isa<FCmpInst>(I) && !isHalfOrFloat(I->getType()))
        return false;
    for (Use &U : promotedOperands(I))
        if (!isHalfOrFloat(U->getType()))
            return false;
    return true;
}

// Decides membership of a region. The structural test comes first, then the operations accepted
// outright, and the remaining ones are left to the precision query.
bool eligible(Instruction *I)
{
    if (!rebuildable(I))
        return false;
    switch (llvmIntrinsic(I)) {
    case Intrinsic::fabs:
    case Intrinsic::maximum:
    case Intrinsic::maxnum:
    case Intrinsic::minimum:
    case Intrinsic::minnum:
        return true;
    default:
        break;
    }
    vi::ID Id = vexa_intrinsic_id(I);
    if (isRoundingTruncation(Id))
        return true;
    if (Id == vi::drovane_flush_denormal)
        return false;
    if (isa<FPTruncInst>(I) || isa<FCmpInst>(I))
        return true;
    return canComputeInHalf(I);
}

bool hasConstantExpressionOperand(Instruction *I)
{
    for (Use &U : promotedOperands(I))
        if (isa<ConstantExpr>(U.get()))
            return true;
    return false;
}

// Weighs the conversions that go against those that come. Two truncations feeding an add whose
// result is stored give 1 < 2 and pay; a single truncation feeding it gives 1 < 1 and does not. An
// empty region gives 0 < 0, so a candidate that was not eligible adds nothing.
bool regionPays(const HalfRegion &R)
{
    int32_t RemovedTruncations = 0;
    int32_t RemovedExtensions = 0;
    int32_t AddedTruncations = 0;
    for (Instruction *M : R) {
        if (isHalfTruncation(M) && !hasFreeSingleUseSource(M)) {
            ++RemovedTruncations;
            continue;
        }
        if (!isHalfScalar(M->getType()))
            continue;
        bool Leaves = false;
        for (User *U : M->users()) {
            auto *UI = cast<Instruction>(U);
            if (R.count(UI) != 0)
                continue;
            if (isa<FPExtInst>(UI)) {
                HalfUseFlags Flags;
                // The extension counts as saved only if something behind it needs the full
                // precision.
                analyseHalfUses(UI, Flags);
                if (Flags.FullPrecisionUse)
                    ++RemovedExtensions;
            } else if (!isFreeHalfConversion(M)) {
                Leaves = true;
            }
        }
        // One truncation serves all outside readers of a member, so it is counted once per member
        // and not per reader.
        if (Leaves)
            ++AddedTruncations;
    }
    return AddedTruncations < RemovedTruncations + RemovedExtensions;
}

// The float counterpart of a value of G's members.
using HalfValueMap = MapVector<Value *, Value *>;

// One promotion over one function. The steps run in the order select(), mapBoundaryValues(),
// copyMembers(), eraseReplaced(), and each relies on what the previous one left in G and Map.
class HalfPromotion {
  public:
    HalfPromotion(Pass &P, Function &F) : P(P), F(F) {}

    bool run(ArrayRef<Instruction *> Candidates);

  private:
    void select(ArrayRef<Instruction *> Candidates);
    void mapBoundaryValues();
    // False after a failure report.
    bool copyMembers();
    bool ready(Instruction *M) const;
    // The float copy of M before M, or null after a failure report.
    Value *copyOf(Instruction *M);
    Value *floatOperand(Value *O, Instruction *Before);
    Function *floatDeclaration(Instruction *M, ArrayRef<Value *> Args);
    bool rewriteUses(Instruction *M, Value *Copy);
    void fail(const std::string &Message);
    void eraseReplaced();
    bool erasable(Value *K) const;
    void schedule(Value *K, SetVector<Value *> &Pending, SmallVectorImpl<Instruction *> &Order);

    Pass &P;
    Function &F;
    // The members still to be handled. copyMembers() drains it, so during the copying a count in G
    // means "not yet copied".
    HalfRegion G;
    // Keys are original instructions, values their float counterparts. An outside float operand
    // maps to itself, which marks it as not to be erased. Iteration follows insertion order, which
    // keeps the output deterministic.
    HalfValueMap Map;
    bool Copied = false;
};

bool HalfPromotion::run(ArrayRef<Instruction *> Candidates)
{
    select(Candidates);
    if (G.empty())
        return false;
    mapBoundaryValues();
    // After a failure the function is left as it stands: valid IR, but not
    // to be compiled further.
    if (!copyMembers())
        return true;
    eraseReplaced();
    return Copied;
}

// Each region is judged by itself before it joins G. Regions that overlap simply merge, as G holds
// a member once.
void HalfPromotion::select(ArrayRef<Instruction *> Candidates)
{
    HalfRegion R;
    for (Instruction *C : Candidates) {
        R.clear();
        collectPromotionRegion(R, C);
        if (!regionPays(R))
            continue;
        for (Instruction *M : R)
            G.insert(M);
    }
}

void HalfPromotion::mapBoundaryValues()
{
    // Truncations are mapped before the other members are visited, so that their readers take the
    // unrounded float source directly.
    for (Instruction *T : G)
        if (isHalfTruncation(T))
            Map[T] = T->getOperand(0);
    for (Instruction *M : G) {
        if (isHalfTruncation(M))
            continue;
        for (Use &U : promotedOperands(M)) {
            auto *O = dyn_cast<Instruction>(U.get());
            // An operand inside G gets its counterpart when it is copied, and one already in Map
            // must not be extended a second time.
            if (O == nullptr || G.count(O) != 0 || Map.count(O) != 0)
                continue;
            if (O->getType()->isFloatTy()) {
                Map[O] = O;
                continue;
            }
            auto *Ext = new FPExtInst(O, Type::getFloatTy(F.getContext()));
            // PHI nodes have to stay together at the top of their block, so the extension goes
            // behind the whole group. Otherwise it directly follows the definition, where it
            // dominates the members that read the value.
            if (isa<PHINode>(O))
                Ext->insertBefore(&*O->getParent()->getFirstInsertionPt());
            else
                Ext->insertAfter(O);
            Ext->setDebugLoc(O->getDebugLoc());
            Map[O] = Ext;
        }
    }
}

// Only instruction operands can hold a member back; arguments and constants are converted on
// demand by floatOperand().
bool HalfPromotion::ready(Instruction *M) const
{
    for (Use &U : promotedOperands(M))
        if (isa<Instruction>(U.get()) && Map.count(U.get()) == 0)
            return false;
    return true;
}

bool HalfPromotion::copyMembers()
{
    // Each round takes the first member whose operands are all mapped, so definitions are copied
    // ahead of their readers whatever order G has. For b = a + a with b in front of a, the first
    // round copies a and the second b.
    while (!G.empty()) {
        Instruction *Next = nullptr;
        for (Instruction *M : G)
            if (Map.count(M) != 0 || ready(M)) {
                Next = M;
                break;
            }
        if (Next == nullptr) {
            // Members that wait on each other (a cycle in unreachable code)
            // have no order in which to copy them.
            std::string Text;
            raw_string_ostream OS(Text);
            OS << ReplaceError << *G.front() << "\n";
            fail(OS.str());
            return false;
        }
        // Truncations are in Map from the start; they leave G without a copy and without having
        // their uses rewritten.
        if (Map.count(Next) == 0) {
            Value *Copy = copyOf(Next);
            if (Copy == nullptr)
                return false;
            Map[Next] = Copy;
            Copied = true;
            if (!rewriteUses(Next, Copy))
                return false;
        }
        G.remove(Next);
    }
    return true;
}

Value *HalfPromotion::floatOperand(Value *O, Instruction *Before)
{
    Type *FloatTy = Type::getFloatTy(F.getContext());
    // ready() has made sure that the entry exists.
    if (isa<Instruction>(O))
        return Map.lookup(O);
    if (auto *Arg = dyn_cast<Argument>(O)) {
        if (Arg->getType()->isFloatTy())
            return Arg;
        // Arguments are not entered in Map, so each operand that reads a half argument gets an
        // extension of its own in front of the member.
        auto *Ext = new FPExtInst(Arg, FloatTy, Arg->getName() + "_ext", Before);
        Ext->setDebugLoc(Before->getDebugLoc());
        return Ext;
    }
    // PoisonValue is a subclass of UndefValue, so it has to be tested first or poison would turn
    // into undef.
    if (isa<PoisonValue>(O))
        return PoisonValue::get(FloatTy);
    if (isa<UndefValue>(O))
        return UndefValue::get(FloatTy);
    if (auto *C = dyn_cast<ConstantFP>(O)) {
        APFloat Value = C->getValueAPF();
        bool LosesInfo = false;
        // Every finite half value is exactly representable in float, so the rounding mode has no
        // effect on it and LosesInfo needs no check.
        Value.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &LosesInfo);
        return ConstantFP::get(F.getContext(), Value);
    }
    return O;
}

// The declaration of M's intrinsic for the float operands: its overloaded
// types as M's callee has them, half made float.
Function *HalfPromotion::floatDeclaration(Instruction *M, ArrayRef<Value *> Args)
{
    Function *Callee = cast<CallInst>(M)->getCalledFunction();
    SmallVector<Intrinsic::IITDescriptor, 8> Table;
    vi::ID Id = vexa_intrinsic_id(M);
    if (Id != vi::not_intrinsic)
        vi::getIntrinsicInfoTableEntries(Id, Table);
    else
        Intrinsic::getIntrinsicInfoTableEntries(Callee->getIntrinsicID(), Table);
    SmallVector<Type *, 4> Types;
    ArrayRef<Intrinsic::IITDescriptor> Infos = Table;
    // Matching the callee's type against the table fills Types with the overloaded types only. For
    // llvm.fabs.f16 that is {half}, which becomes {float} below and selects llvm.fabs.f32.
    if (Intrinsic::matchIntrinsicSignature(Callee->getFunctionType(), Infos, Types) !=
        Intrinsic::MatchIntrinsicTypes_Match)
        return nullptr;
    Type *FloatTy = Type::getFloatTy(F.getContext());
    for (Type *&T : Types)
        if (T->isHalfTy())
            T = FloatTy;
    Function *Declaration = Id != vi::not_intrinsic
                                ? vi::getDeclaration(F.getParent(), Id, Types)
                                : Intrinsic::getDeclaration(F.getParent(), Callee->getIntrinsicID(), Types);
    if (Declaration == nullptr || Declaration->getFunctionType()->getNumParams() != Args.size())
        return nullptr;
    // Parameters whose type is fixed by the intrinsic do not follow the overloaded types. A
    // mismatch ends in null, which copyOf() reports, instead of an invalid call.
    for (size_t I = 0; I < Args.size(); ++I)
        if (Declaration->getFunctionType()->getParamType(unsigned(I)) != Args[I]->getType())
            return nullptr;
    return Declaration;
}

Value *HalfPromotion::copyOf(Instruction *M)
{
    SmallVector<Value *, 4> Args;
    // Conversions that floatOperand() has to create go before M, and so ahead of the copy, which
    // is inserted at the same place afterwards.
    for (Use &U : promotedOperands(M))
        Args.push_back(floatOperand(U.get(), M));
    Instruction *Copy = nullptr;
    if (auto *Cmp = dyn_cast<FCmpInst>(M)) {
        Copy = new FCmpInst(M, Cmp->getPredicate(), Args[0], Args[1]);
    } else if (auto *Bin = dyn_cast<BinaryOperator>(M)) {
        Copy = BinaryOperator::Create(Bin->getOpcode(), Args[0], Args[1], "", M);
    } else if (Function *Declaration = floatDeclaration(M, Args)) {
        Copy = CallInst::Create(Declaration, Args, "", M);
    } else {
        std::string Text;
        raw_string_ostream OS(Text);
        OS << ReplaceError << *M << "\n";
        fail(OS.str());
        return nullptr;
    }
    Copy->setDebugLoc(M->getDebugLoc());
    // Both sides must be checked, because fast-math flags can be read from and set on
    // floating-point operations only.
    if (isa<FPMathOperator>(M) && isa<FPMathOperator>(Copy))
        Copy->copyFastMathFlags(M);
    return Copy;
}

bool HalfPromotion::rewriteUses(Instruction *M, Value *Copy)
{
    // A comparison yields the same type in either precision, so its readers need no conversion.
    if (isa<FCmpInst>(M)) {
        M->replaceAllUsesWith(Copy);
        return true;
    }
    // Collected up front because the loop changes M's use list. The set also visits a user once
    // when it reads M through several operands.
    SetVector<Instruction *> Users;
    for (User *U : M->users())
        Users.insert(cast<Instruction>(U));
    Value *Truncation = nullptr;
    for (Instruction *U : Users) {
        // Readers still in G are left alone: their own copies will pick up the float value through
        // Map.
        if (G.count(U) != 0)
            continue;
        if (U->getType()->isFloatTy()) {
            if (!isa<FPExtInst>(U)) {
                std::string Text;
                raw_string_ostream OS(Text);
                OS << ReplaceError << *U << "\n";
                fail(OS.str());
                return false;
            }
            U->replaceAllUsesWith(Copy);
            // An extension that was a boundary value, or a truncation's
            // source, is gone with it: the map follows the replacement.
            Map.erase(U);
            for (auto &Entry : Map)
                if (Entry.second == U)
                    Entry.second = Copy;
            U->eraseFromParent();
            continue;
        }
        // Created at the first outside reader that needs it and shared by the later ones. It sits
        // before M, so it dominates whatever M dominated. A member that was float already needs no
        // conversion and passes its copy on directly.
        if (Truncation == nullptr) {
            if (Copy->getType() == M->getType()) {
                Truncation = Copy;
            } else {
                auto *T = new FPTruncInst(Copy, M->getType(), "", M);
                T->setDebugLoc(M->getDebugLoc());
                Truncation = T;
            }
        }
        U->replaceUsesOfWith(M, Truncation);
    }
    return true;
}

// The failure reaches the compile's log; the error stream gets nothing.
void HalfPromotion::fail(const std::string &Message)
{
    vexa_pass_report_failure(P, Message);
}

bool HalfPromotion::erasable(Value *K) const
{
    Value *Mapped = Map.lookup(K);
    // Outside operands keep their place: those extended for the region and
    // those already float.
    if (Mapped == nullptr || isa<FPExtInst>(Mapped) || Mapped == K)
        return false;
    auto *I = cast<Instruction>(K);
    // A copied member can go, its readers having been moved. A truncation was never rewritten, so
    // it can go only when each of its readers is mapped and erasable too; a store of the half
    // value, for instance, keeps it.
    if (!isHalfTruncation(I))
        return true;
    for (User *U : I->users())
        if (Map.count(U) == 0 || !erasable(U))
            return false;
    return true;
}

// Appends K after its pending users, so that users are erased before the values they read.
void HalfPromotion::schedule(Value *K, SetVector<Value *> &Pending, SmallVectorImpl<Instruction *> &Order)
{
    // Removed before the recursion, so that a value reached by several paths is scheduled once.
    Pending.remove(K);
    SmallVector<User *, 4> Users(K->users());
    for (User *U : Users)
        if (Pending.count(U) != 0)
            schedule(U, Pending, Order);
    Order.push_back(cast<Instruction>(K));
}

void HalfPromotion::eraseReplaced()
{
    SetVector<Value *> Pending;
    for (auto &Entry : Map)
        Pending.insert(Entry.first);
    SmallVector<Instruction *, 16> Order;
    // The loop ends because each round takes at least the front entry out of Pending, either
    // through schedule() or by dropping a value that has to stay.
    while (!Pending.empty()) {
        Value *K = Pending.front();
        if (erasable(K))
            schedule(K, Pending, Order);
        else
            Pending.remove(K);
    }
    for (Instruction *I : Order)
        // A value still in use (none should be) stays rather than dangle.
        if (I->use_empty())
            I->eraseFromParent();
}

// Adds to Flags what the direct users of V show; pass-through users not
// yet in Seen are queued so that their own uses are walked.
void analyseDirectUses(Value *V, HalfUseFlags &Flags, SmallPtrSetImpl<const Value *> &Seen,
                       SmallVectorImpl<Value *> &Pending)
{
    for (User *U : V->users()) {
        auto *UI = dyn_cast<Instruction>(U);
        if (UI == nullptr)
            continue;
        vi::ID Id = vexa_intrinsic_id(UI);
        // Conversions and lane shuffling do not consume the value themselves; what counts is who
        // reads their result.
        if (isa<FPTruncInst>(UI) || isa<FPExtInst>(UI) || isa<ExtractElementInst>(UI) || isa<InsertElementInst>(UI) ||
            isa<ShuffleVectorInst>(UI) || isRoundingTruncation(Id)) {
            if (Seen.insert(UI).second)
                Pending.push_back(UI);
            continue;
        }
        if (Id == vi::drovane_tex || Id == vi::drovane_tex_conv) {
            auto *Fetch = cast<CallInst>(UI);
            if (vexa_texel_offsets_small(Fetch) == 0 || Fetch->arg_size() < 2) {
                Flags.FullPrecisionUse = true;
                continue;
            }
            int64_t First = -1;
            int64_t Second = -1;
            CallInst *Load0 = traceVaryingElement(Fetch->getArgOperand(0), First);
            CallInst *Load1 = traceVaryingElement(Fetch->getArgOperand(1), Second);
            // Accepted only as the pair (element 0, element 1) of one and the same load. Elements
            // 1 and 0, or two separate loads, count as a full-precision use.
            if (Load0 != nullptr && Load0 == Load1 && First == 0 && Second == 1)
                Flags.VaryingCoordUse = true;
            else
                Flags.FullPrecisionUse = true;
            continue;
        }
        if (!V->getType()->getScalarType()->isFloatTy()) {
            Flags.NonFloatUse = true;
            continue;
        }
        // The answer depends on the operand position, so the one that holds V is looked up. Flags
        // add up over all readers, and both kinds may end up set.
        for (unsigned Op = 0; Op < UI->getNumOperands(); ++Op)
            if (UI->getOperand(Op) == V) {
                if (acceptsHalfOperand(UI, Op))
                    Flags.HalfCapableUse = true;
                else
                    Flags.FullPrecisionUse = true;
                break;
            }
    }
}

} // namespace

// No conversion is treated as free. As a result hasFreeSingleUseSource() is false for every
// truncation, and regionPays() counts each truncation in a region as removed.
bool isFreeHalfConversion(const Instruction *)
{
    return false;
}

bool hasFreeSingleUseSource(const Instruction *T)
{
    const auto *Source = dyn_cast<Instruction>(T->getOperand(0));
    return Source != nullptr && isFreeHalfConversion(Source) && Source->getNumUses() <= 1;
}

bool isHalfTruncation(const Instruction *I)
{
    // The source has to be float, because mapBoundaryValues() uses it unconverted as the
    // counterpart of the truncation. One from double is therefore refused.
    if (I == nullptr || !isHalfScalar(I->getType()) || I->getNumOperands() == 0 ||
        !I->getOperand(0)->getType()->isFloatTy())
        return false;
    return isa<FPTruncInst>(I) || isRoundingTruncation(vexa_intrinsic_id(I));
}

void analyseHalfUses(Value *V, HalfUseFlags &Flags)
{
    // The flags are only ever set, so each pass-through value needs its
    // uses walked once: a swizzle that reads one vector twice would double
    // the walk at every level, and dead code may hold a value that uses
    // itself.
    SmallPtrSet<const Value *, 16> Seen;
    SmallVector<Value *, 16> Pending;
    Seen.insert(V);
    Pending.push_back(V);
    while (!Pending.empty()) {
        Value *Through = Pending.pop_back_val();
        analyseDirectUses(Through, Flags, Seen, Pending);
    }
}

// Walks from V back to the varying load it comes from, with Element as the lane being followed, or
// -1 while none has been extracted. On a null result Element holds wherever the walk stopped, so
// callers must check the pointer first.
CallInst *traceVaryingElement(Value *V, int64_t &Element)
{
    Element = -1;
    // Dead code may hold a shuffle that takes the followed lane from
    // itself; coming back to a value and lane already seen ends the trace.
    SmallDenseSet<std::pair<const Value *, int64_t>, 8> Seen;
    while (V != nullptr) {
        if (!Seen.insert({V, Element}).second)
            return nullptr;
        if (auto *Extract = dyn_cast<ExtractElementInst>(V)) {
            auto *Index = dyn_cast<ConstantInt>(Extract->getIndexOperand());
            if (Index == nullptr)
                return nullptr;
            Element = Index->getSExtValue();
            V = Extract->getVectorOperand();
        } else if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(V)) {
            // Without an element taken out there is no lane to follow.
            if (Element < 0 || Element >= int64_t(Shuffle->getShuffleMask().size()))
                return nullptr;
            int Lane = Shuffle->getMaskValue(unsigned(Element));
            // Has to precede the comparison with Count: the undefined marker is negative and would
            // pass for a lane of the first operand.
            if (Lane == UndefMaskElem)
                return nullptr;
            auto *Source = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
            if (Source == nullptr)
                return nullptr;
            auto Count = int64_t(Source->getNumElements());
            // Mask values number the lanes of both operands in sequence. With four-lane sources,
            // mask value 2 is lane 2 of the first operand and 5 is lane 5 - 4 = 1 of the second.
            if (Lane < Count) {
                Element = Lane;
                V = Shuffle->getOperand(0);
            } else {
                Element = Lane - Count;
                V = Shuffle->getOperand(1);
            }
        } else if (auto *Ext = dyn_cast<FPExtInst>(V)) {
            V = Ext->getOperand(0);
        } else if (isVaryingLoad(vexa_intrinsic_id(V))) {
            return cast<CallInst>(V);
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

// Grows R through operands and users alike, so any member of a connected region leads to the
// others that can be reached from it.
void collectPromotionRegion(HalfRegion &R, Instruction *I)
{
    // A half constant expression would come back from floatOperand() unchanged and give the copy
    // operands of mixed types.
    if (!eligible(I) || hasConstantExpressionOperand(I))
        return;
    // Inserting before the recursion is what ends it: a member reached again, by another path or
    // round a cycle, returns here.
    if (!R.insert(I))
        return;
    // The walk stops at the edges of the half computation: a truncation's source is float already,
    // and the readers of a float or comparison result do not read a half value.
    if (!isHalfTruncation(I))
        for (Use &U : promotedOperands(I))
            if (auto *O = dyn_cast<Instruction>(U.get()))
                collectPromotionRegion(R, O);
    if (isHalfScalar(I->getType()))
        for (User *U : I->users())
            collectPromotionRegion(R, cast<Instruction>(U));
}

// Each call starts with an empty G and Map, so nothing carries over between functions. The
// candidates must be instructions of F.
bool promoteHalfRegions(Pass &P, Function &F, ArrayRef<Instruction *> Candidates)
{
    HalfPromotion Promotion(P, F);
    return Promotion.run(Candidates);
}

} // namespace vexa
