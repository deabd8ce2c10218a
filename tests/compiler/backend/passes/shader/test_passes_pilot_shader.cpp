// The pilot shader: which functions are treated and how they are split,
// the candidates and their records, the placement in the FAU buffer with
// its ploc entries, and the pilot's entry code and rebuilt values.

#include "compiler/backend/passes/shader/vexa_passes_pilot_body.h"
#include "compiler/backend/passes/shader/vexa_passes_pilot_candidates.h"
#include "compiler/backend/passes/shader/vexa_passes_pilot_shader.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <map>
#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;
namespace vi = vexa::intrinsic;

namespace {

// The instruction of that name, null when there is none.
Instruction *named(Function &F, StringRef Name)
{
    // Instruction names are unique within a function in LLVM, so the first match is also the only
    // one.
    for (Instruction &I : instructions(F))
        if (I.getName() == Name)
            return &I;
    // A null result is a valid answer here: tests use it to prove that an instruction was removed
    // or never built.
    return nullptr;
}

// This text goes in front of each test body to form one module. A body may add declarations, as
// the i32 form of 1518 is added further down, but must not repeat one of these, since the IR
// parser rejects a second declaration of the same name.
const char *const Declarations = R"(
declare float @llvm.drovane.1518.f32(i32, i32, i32) nounwind readnone
declare double @llvm.drovane.1518.f64(i32, i32, i32) nounwind readnone
declare half @llvm.drovane.1518.f16(i32, i32, i32) nounwind readnone
declare i8 @llvm.drovane.1518.i8(i32, i32, i32) nounwind readnone
declare <4 x float> @llvm.drovane.1646.v4f32.f32(float, float, i64, i32, i32, ...) nounwind readnone
declare void @llvm.drovane.1658(<4 x float>, <4 x float> addrspace(1)*, i32, i32) nounwind
declare <4 x half> @llvm.drovane.1661(<4 x half>, i32) nounwind readnone
declare float @llvm.fabs.f32(float)
declare float @llvm.pow.f32(float, float)
)";

// Fixture for a module with one fragment function to treat. The constructor sets up the metadata,
// a test may then adjust it through Momd, and run() comes last; stores(), reads() and plocs()
// inspect the result afterwards.
struct Pilot : PassesShader {
    // Points at the same chunk the module record holds, so flags written here before run() reach
    // the pass, and the ploc entries the pass writes can be read back through it.
    cmpbe_chunk_MOMD *Momd = nullptr;

    // The default request is a single word with 0x80 set, which asks for a pilot and nothing else,
    // so main is treated in place instead of being split.
    explicit Pilot(const std::string &Body, std::vector<uint32_t> Requests = {0x80}, bool GfxHal = false)
        : PassesShader(std::string(Declarations) + Body)
    {
        // The chunk has to be hung on the module record before Momd copies the pointer; a chunk
        // kept only in the fixture would not be seen by the pass.
        VexaModuleMetadata *R = fragment(2);
        R->momd = make<cmpbe_chunk_MOMD>();
        R->momd->gfx_hal = GfxHal;
        Momd = R->momd;
        request("main", Requests);
    }
    // Gives the named function one variant word per request. The count and the array are replaced
    // together, so they always agree on the length.
    void request(const char *Name, const std::vector<uint32_t> &Words)
    {
        VexaFunctionMetadata *R = functionRecord(Name, true);
        R->fnmd->nof_tvar = static_cast<uint32_t>(Words.size());
        R->fnmd->tvar = make<cmpbe_chunk_FSHA_variant>(static_cast<uint32_t>(Words.size()));
        for (size_t I = 0; I < Words.size(); ++I)
            R->fnmd->tvar[I] = Words[I];
    }
    // Runs the pilot pass alone, so no later clean-up hides what it leaves behind. A failed run is
    // recorded as a test failure without stopping the test; the result says whether the pass
    // reported a change.
    bool run()
    {
        PassesTestTargetMachine TM;
        PassesRun Run = runPasses(*Mod, {"VexaPilotShader"}, &TM);
        EXPECT_TRUE(Run.Ok);
        return Run.Changed;
    }
    // Null when no pilot was made. calls() dereferences its function, so tests that expect no
    // pilot compare this with null instead of asking for the pilot's stores.
    Function *pilot() { return Mod->getFunction("__aux_pilot__"); }
    // Collects the direct calls of one intrinsic in block and instruction order. Matching goes by
    // ID, so the overloads for float, double and half count together; indirect calls have no
    // called function and are skipped.
    std::vector<CallInst *> calls(Function *F, vi::ID Id)
    {
        std::vector<CallInst *> Found;
        for (BasicBlock &BB : *F)
            for (Instruction &I : BB)
                if (auto *Call = dyn_cast<CallInst>(&I))
                    if (Call->getCalledFunction() && vi::lookupIntrinsicID(Call->getCalledFunction()->getName()) == Id)
                        Found.push_back(Call);
        return Found;
    }
    // The byte offsets of the pilot's stores into the FAU buffer.
    std::vector<uint64_t> stores()
    {
        // One entry per store call, in program order. The offset is operand 0 and must be a
        // constant, or the cast asserts; the stored value is operand 1 and the buffer address
        // operand 2.
        std::vector<uint64_t> Offsets;
        for (CallInst *Call : calls(pilot(), vi::drovane_move_to_fau))
            Offsets.push_back(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue());
        return Offsets;
    }
    // Counterpart of stores() for a treated function. A slot that is read twice appears twice,
    // which the placement test uses to prove that equal values share a slot.
    std::vector<uint64_t> reads(const char *Function)
    {
        std::vector<uint64_t> Offsets;
        for (CallInst *Call : calls(Mod->getFunction(Function), vi::drovane_read_fau))
            Offsets.push_back(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue());
        return Offsets;
    }
    std::vector<std::vector<uint32_t>> plocs()
    {
        std::vector<std::vector<uint32_t>> Entries;
        // The array pointer is tested along with the count, so a module without placements yields
        // an empty list. Each entry is flattened to register offset, size and original offset.
        for (uint32_t I = 0; Momd->ploc && I < Momd->nof_ploc; ++I)
            Entries.push_back({Momd->ploc[I].reg_offset, Momd->ploc[I].size, Momd->ploc[I].orig_offset});
        return Entries;
    }
};

// A uniform float times itself, stored.
const char *const OneValue = R"(
define void @main(float addrspace(1)* %out) {
entry:
  %u = call float @llvm.drovane.1518.f32(i32 0, i32 16, i32 0)
  %a = fmul float %u, %u
  store float %a, float addrspace(1)* %out
  ret void
}
)";

// With both a pilot word and a plain word, the function must become two: main__pilotee takes 0x80
// and main keeps 0. With the pilot word alone there is nothing to keep apart, and main itself is
// changed.
TEST(PassesPilotShader, SplitsTheRequestedFunction)
{
    {
        Pilot P(OneValue, {0x80, 0});
        EXPECT_TRUE(P.run());
        Function *Pilotee = P.Mod->getFunction("main__pilotee"), *Clone = P.Mod->getFunction("main");
        ASSERT_NE(Pilotee, nullptr);
        ASSERT_NE(Clone, nullptr);
        VexaFunctionMetadata *PR = getFunctionMD(*Pilotee).getRecord(), *CR = getFunctionMD(*Clone).getRecord();
        // The two functions need separate records: with a shared one, narrowing the variant list
        // of one would narrow the other's as well.
        ASSERT_NE(PR, CR);
        ASSERT_EQ(PR->fnmd->nof_tvar, 1u);
        EXPECT_EQ(PR->fnmd->tvar[0], 0x80u);
        ASSERT_EQ(CR->fnmd->nof_tvar, 1u);
        EXPECT_EQ(CR->fnmd->tvar[0], 0u);
        // The pilotee reads the value; the clone still computes it.
        EXPECT_EQ(P.reads("main__pilotee"), std::vector<uint64_t>{0});
        EXPECT_TRUE(P.reads("main").empty());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(PR->fnmd->pilot_name.data)), "__aux_pilot__");
        // The same bit that requests a pilot in tvar marks a finished pilotee in the fsha variant.
        // It keeps the pass from treating the function a second time, as case 1 of
        // FunctionsLeftAlone shows.
        EXPECT_NE(PR->fsha.variant & 0x80u, 0u);
        EXPECT_TRUE(vexa_is_pilot_function(*P.pilot()));
        // The single float takes 4 bytes at offset 0, giving the entry {0, 4, 0} and an end of
        // placement at 4.
        EXPECT_EQ(P.plocs(), (std::vector<std::vector<uint32_t>>{{0, 4, 0}}));
        EXPECT_EQ(P.Momd->max_prealloc_addr, 4u);
    }
    {
        Pilot P(OneValue, {0x80});
        EXPECT_TRUE(P.run());
        EXPECT_EQ(P.Mod->getFunction("main__pilotee"), nullptr);
        EXPECT_EQ(P.reads("main"), std::vector<uint64_t>{0});
    }
}

TEST(PassesPilotShader, FunctionsLeftAlone)
{
    // No pilot request; already a pilotee; a SPIR-V-based GLSL module.
    for (int Case = 0; Case < 3; ++Case) {
        // Cases 1 and 2 do request a pilot, so only the condition each of them sets below can be
        // what stops the pass.
        Pilot P(OneValue, Case == 0 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0x80});
        if (Case == 1)
            P.recordOf("main")->fsha.variant = 0x80;
        if (Case == 2)
            P.Momd->essl_on_spirv = 1;
        // The text is taken after the set-up and before the run. Comparing it afterwards catches
        // edits that the changed flag fails to report.
        std::string Before = printed(P.Mod->getFunction("main"));
        EXPECT_FALSE(P.run()) << Case;
        EXPECT_EQ(P.pilot(), nullptr);
        EXPECT_EQ(printed(P.Mod->getFunction("main")), Before);
    }
}

// What the candidate analysis makes of one function without the pass.
struct Candidates : Pilot {
    // Filled by the collection with what it learned about each value. The later steps need the
    // same map, so it is kept beside the records.
    VexaPilotValueMap Map;
    std::vector<VexaPilotCandidate> Records;
    // Collection runs in the constructor and may rewrite main: booleans are widened and partial
    // vectors packed. The test bodies therefore see the IR after collection, not the text they
    // passed in.
    explicit Candidates(const std::string &Body, VexaPilotFlags Flags = {}) : Pilot(Body)
    {
        vexa_pilot_collect_candidates(Flags, *Mod->getFunction("main"), Records, Map);
    }
    bool available(const char *Name) { return vexa_pilot_available(Map, findInst(*Mod->getFunction("main"), Name)); }
};

// A value is available when the pilot could compute it from constants and uniform loads alone.
// Memory loads and function arguments are not, and anything built on them is not either.
TEST(PassesPilotCandidates, Availability)
{
    Candidates C(R"(
define void @main(float addrspace(1)* %out, float %x) {
entry:
  %u8 = call float @llvm.drovane.1518.f32(i32 8, i32 0, i32 0)
  %u7 = call float @llvm.drovane.1518.f32(i32 7, i32 0, i32 0)
  %mem = load float, float addrspace(1)* %out
  %m = fmul float %mem, 2.0
  %arg = fadd float %x, 1.0
  %sum = fadd float %u7, 3.0
  store float %u8, float addrspace(1)* %out
  store float %m, float addrspace(1)* %out
  store float %arg, float addrspace(1)* %out
  store float %sum, float addrspace(1)* %out
  ret void
}
)");
    // u8 and u7 differ only in their first operand, 8 against 7, so these two lines pin the limit
    // between those numbers.
    EXPECT_FALSE(C.available("u8"));
    EXPECT_TRUE(C.available("u7"));
    EXPECT_FALSE(C.available("mem"));
    EXPECT_FALSE(C.available("m"));
    EXPECT_FALSE(C.available("arg"));
    EXPECT_TRUE(C.available("sum"));
    // u7 is available too, but it is used only inside sum and gets no record of its own: the
    // record goes to the outermost available expression.
    ASSERT_EQ(C.Records.size(), 1u);
    EXPECT_EQ(C.Records[0].Value, findInst(*C.Mod->getFunction("main"), "sum"));
    // sum consists of one uniform load and one addition, which gives U = 1, W = 1 and N = 2 for
    // the two instructions together.
    EXPECT_EQ(C.Records[0].Counts.U, 1u);
    EXPECT_EQ(C.Records[0].Counts.W, 1u);
    EXPECT_EQ(C.Records[0].Counts.N, 2u);
}

TEST(PassesPilotCandidates, RootsHashesAndChains)
{
    Candidates C(R"(
define void @main(float addrspace(1)* %out, i16 addrspace(1)* %o16, float %x, i32 %n) {
entry:
  %u = call float @llvm.drovane.1518.f32(i32 0, i32 0, i32 0)
  %b = call i8 @llvm.drovane.1518.i8(i32 0, i32 4, i32 0)
  %one = fmul float %u, 2.0
  %two = fmul float %u, 2.0
  %c = fcmp olt float %u, 1.0
  %sel = select i1 %c, float %x, float 0.0
  %p = fadd float %x, %u
  %q = fadd float %p, %u
  %r = fadd contract float %x, %u
  %s = fadd contract float %r, 2.0
  store float %one, float addrspace(1)* %out
  store float %two, float addrspace(1)* %out
  store float %sel, float addrspace(1)* %out
  store float %q, float addrspace(1)* %out
  store float %s, float addrspace(1)* %out
  %b8 = bitcast i16 addrspace(1)* %o16 to i8 addrspace(1)*
  store i8 %b, i8 addrspace(1)* %b8
  ret void
}
)");
    Function *F = C.Mod->getFunction("main");
    std::vector<Value *> Roots;
    for (const VexaPilotCandidate &R : C.Records)
        Roots.push_back(R.Value);
    // Equal expressions hash equal.
    auto Of = [&](const char *Name) {
        for (const VexaPilotCandidate &R : C.Records)
            if (R.Value == findInst(*F, Name))
                return R.Hash;
        // The zero returned after this could equal another missing name's zero, but the failure
        // has been recorded by then, so the comparison cannot pass unnoticed.
        ADD_FAILURE() << "no record of " << Name;
        return uint64_t(0);
    };
    // Both multiply %u by 2.0. The hash depends on the operation and its operands, not on the
    // instruction itself, which is what lets duplicates end up in one slot.
    EXPECT_EQ(Of("one"), Of("two"));
    // The boolean is stored widened to 16 bits and read back compared.
    auto *Sel = cast<SelectInst>(findInst(*F, "sel"));
    // The select no longer uses the fcmp directly. Its condition is now an integer compare of the
    // extended value, and that compare stays in the function to turn the number back into an i1.
    auto *Compare = dyn_cast<ICmpInst>(Sel->getCondition());
    ASSERT_NE(Compare, nullptr);
    auto *Ext = dyn_cast<ZExtInst>(Compare->getOperand(0));
    ASSERT_NE(Ext, nullptr);
    EXPECT_TRUE(Ext->getType()->isIntegerTy(32));
    // The record holds the 32-bit extension, not the i1. The narrower width is that of the store
    // in the pilot, which BooleansStoredAsHalfWords checks.
    EXPECT_TRUE(is_contained(Roots, Ext));
    // The byte is dropped (odd size).
    EXPECT_TRUE(C.available("b"));
    // Being available and having a record are separate matters: the one-byte value could be
    // computed in the pilot, yet it is not offered for placement.
    EXPECT_FALSE(is_contained(Roots, findInst(*F, "b")));
    // A contract chain is reassociated, a plain one is not.
    EXPECT_FALSE(C.available("q"));
    // Without the contract flag, (x + u) + u has to keep its order of evaluation, and since each
    // step involves %x there is no uniform part to lift out.
    EXPECT_FALSE(is_contained(Roots, findInst(*F, "q")));
    // s depends on the argument %x and still has a record, because the flag allows (x + u) + 2 to
    // be regrouped so that 2 + u stands alone.
    EXPECT_TRUE(is_contained(Roots, findInst(*F, "s")));
    for (VexaPilotCandidate &R : C.Records)
        if (R.Value == findInst(*F, "s")) {
            // Collection only noted the chain; the regrouping happens here and points R.Value at
            // the new uniform part. The loop takes records by reference so that the change is
            // seen.
            vexa_pilot_prepare_reassociation(R, C.Map);
            // (2 + u) + x: the head's operand first.
            auto *Uniform = cast<BinaryOperator>(R.Value);
            EXPECT_TRUE(isa<ConstantFP>(Uniform->getOperand(0)));
            EXPECT_EQ(Uniform->getOperand(1), findInst(*F, "u"));
            // The new instruction did not exist during collection, so the regrouping has to enter
            // it in the map for later steps to find it available.
            EXPECT_TRUE(vexa_pilot_available(C.Map, Uniform));
        }
    // The old end of the chain must be gone, not merely unused. named() is used because the name
    // is expected to be missing.
    EXPECT_EQ(named(*F, "s"), nullptr);
    // verifyModule returns true for a broken module, hence the negated check.
    EXPECT_FALSE(verifyModule(*C.Mod, &errs()));
}

// The callee must be part of the hash. If only the operands counted, f(u) and g(u) would look
// equal, share a slot, and one of them would read the other's result.
TEST(PassesPilotCandidates, CallsOfTwoFunctionsHashApart)
{
    Candidates C(R"(
declare float @f(float) nounwind readnone
declare float @g(float) nounwind readnone
define void @main(float addrspace(1)* %out) {
entry:
  %u = call float @llvm.drovane.1518.f32(i32 0, i32 0, i32 0)
  %a = call float @f(float %u)
  %b = call float @g(float %u)
  %c = call float @f(float %u)
  store float %a, float addrspace(1)* %out
  store float %b, float addrspace(1)* %out
  store float %c, float addrspace(1)* %out
  ret void
}
)");
    Function *F = C.Mod->getFunction("main");
    std::map<std::string, uint64_t> Hashes;
    for (const VexaPilotCandidate &R : C.Records)
        Hashes[R.Value->getName().str()] = R.Hash;
    // All three calls must have records. Stopping here otherwise also keeps the lookups below from
    // silently adding missing names with a hash of zero.
    ASSERT_EQ(Hashes.size(), 3u) << printed(F);
    EXPECT_NE(Hashes["a"], Hashes["b"]);
    EXPECT_EQ(Hashes["a"], Hashes["c"]);
}

TEST(PassesPilotCandidates, PartialVectorRoots)
{
    // Lanes 2 and 0 of four set from undef: the two set lanes are stored
    // and spread back. A variable lane leaves the set lanes unknown: such
    // a vector from undef is not stored, one into a whole vector is.
    Candidates C(R"(
declare i32 @llvm.drovane.1518.i32(i32, i32, i32) nounwind readnone
define void @main(<4 x float> addrspace(1)* %out) {
entry:
  %u = call float @llvm.drovane.1518.f32(i32 0, i32 0, i32 0)
  %v = call float @llvm.drovane.1518.f32(i32 0, i32 4, i32 0)
  %k = call i32 @llvm.drovane.1518.i32(i32 0, i32 8, i32 0)
  %p0 = insertelement <4 x float> undef, float %u, i32 2
  %p1 = insertelement <4 x float> %p0, float %v, i32 0
  %q0 = insertelement <4 x float> undef, float %u, i32 %k
  %q1 = insertelement <4 x float> %q0, float %v, i32 1
  %z = insertelement <4 x float> zeroinitializer, float %v, i32 %k
  store <4 x float> %p1, <4 x float> addrspace(1)* %out
  store <4 x float> %q1, <4 x float> addrspace(1)* %out
  store <4 x float> %z, <4 x float> addrspace(1)* %out
  ret void
}
)");
    Function *F = C.Mod->getFunction("main");
    // Three vectors are stored but only p1 and z have records; q1 is the one left out.
    ASSERT_EQ(C.Records.size(), 2u) << printed(F);
    auto *Packed = dyn_cast<ShuffleVectorInst>(C.Records[0].Value);
    ASSERT_NE(Packed, nullptr);
    EXPECT_EQ(Packed->getOperand(0), findInst(*F, "p1"));
    // The packed order is the order in which the lanes were set: position 0 takes lane 2 (%u) and
    // position 1 takes lane 0 (%v). Two floats are then kept instead of four.
    EXPECT_EQ(Packed->getShuffleMask(), (ArrayRef<int>{2, 0}));
    ASSERT_TRUE(Packed->hasOneUse());
    auto *Spread = cast<ShuffleVectorInst>(Packed->user_back());
    // The inverse of the packing: lane 0 comes from packed position 1 (%v), lane 2 from position 0
    // (%u), and -1 leaves lanes 1 and 3 undefined as they were.
    EXPECT_EQ(Spread->getShuffleMask(), (ArrayRef<int>{1, -1, 0, -1}));
    // z starts from zeroinitializer, so all four lanes are defined whichever lane %k selects. It
    // is recorded whole, without shuffles.
    EXPECT_EQ(C.Records[1].Value, findInst(*F, "z"));
}

TEST(PassesPilotShader, WorthTest)
{
    // Three records of light arithmetic are not worth a pilot; one
    // expensive call is.
    Pilot Light(R"(
define void @main(float addrspace(1)* %out, float %x) {
entry:
  %i = call float @llvm.fabs.f32(float 1.0)
  %j = fadd float %i, 1.0
  %k = fadd float %j, 1.0
  %l = fadd float %k, 1.0
  %x1 = fmul float %x, %j
  %x2 = fmul float %x, %k
  %x3 = fmul float %x, %l
  store float %x1, float addrspace(1)* %out
  store float %x2, float addrspace(1)* %out
  store float %x3, float addrspace(1)* %out
  ret void
}
)");
    EXPECT_FALSE(Light.run());
    // A boolean root widened for a pilot that is not made is still a
    // change.
    Pilot Boolean(R"(
define void @main(float addrspace(1)* %out, float %x) {
entry:
  %c = fcmp olt float 1.0, 2.0
  %s = select i1 %c, float %x, float 0.0
  store float %s, float addrspace(1)* %out
  ret void
}
)");
    // Collection had already widened the compare when the worth test turned the pilot down, so the
    // pass must report a change even though there is no pilot.
    EXPECT_TRUE(Boolean.run());
    EXPECT_EQ(Boolean.pilot(), nullptr);
    EXPECT_TRUE(isa<ICmpInst>(cast<SelectInst>(findInst(*Boolean.Mod->getFunction("main"), "s"))->getCondition()));
    Pilot Heavy(R"(
define void @main(float addrspace(1)* %out, float %x) {
entry:
  %p = call float @llvm.pow.f32(float 2.0, float 3.0)
  %y = fmul float %x, %p
  store float %y, float addrspace(1)* %out
  ret void
}
)");
    // A single record is enough here: the cost of pow outweighs what three cheap additions could
    // not.
    EXPECT_TRUE(Heavy.run());
}

TEST(PassesPilotShader, PlacementInTheFauBuffer)
{
    // A double at a multiple of 8, halves at even offsets, equal values
    // sharing one slot; the viewport and YUV transforms reserve 48 bytes.
    const char *Body = R"(
define void @main(float addrspace(1)* %out, double addrspace(1)* %od, half addrspace(1)* %oh) {
entry:
  %h = call half @llvm.drovane.1518.f16(i32 0, i32 0, i32 0)
  %hh = fmul half %h, %h
  %d = call double @llvm.drovane.1518.f64(i32 0, i32 8, i32 0)
  %dd = fmul double %d, %d
  %u = call float @llvm.drovane.1518.f32(i32 0, i32 16, i32 0)
  %one = fmul float %u, %u
  %two = fmul float %u, %u
  store half %hh, half addrspace(1)* %oh
  store double %dd, double addrspace(1)* %od
  store float %one, float addrspace(1)* %out
  store float %two, float addrspace(1)* %out
  %@TRANSFORMS@
  ret void
}
)";
    for (bool Transforms : {false, true}) {
        std::string Text = Body;
        // The length 13 is that of the marker itself and has to follow any change to it. Without
        // transforms the marker is replaced by nothing.
        Text.replace(Text.find("%@TRANSFORMS@"), 13,
                     Transforms ? "call void @llvm.drovane.1658(<4 x float> zeroinitializer, <4 x float> addrspace(1)* "
                                  "null, i32 0, i32 0)\n  %yuv = call <4 x half> @llvm.drovane.1661(<4 x half> "
                                  "zeroinitializer, i32 0)"
                                : "");
        Pilot P(Text);
        EXPECT_TRUE(P.run());
        std::vector<uint64_t> Stores = P.stores();
        // Four products are written by the shader but only three are stored by the pilot, since
        // %one and %two have the same value.
        ASSERT_EQ(Stores.size(), 3u) << Transforms;
        uint64_t Base = Transforms ? 48 : 0;
        for (uint64_t Offset : Stores)
            EXPECT_GE(Offset, Base);
        // The records sort by (T, U, W, N): all one load; the double's
        // weight ties the others, so their order is the module's.
        std::vector<std::vector<uint32_t>> Plocs = P.plocs();
        ASSERT_EQ(Plocs.size(), 3u);
        uint32_t End = 0;
        for (const std::vector<uint32_t> &E : Plocs) {
            EXPECT_EQ(E[0], E[2]);
            if (E[1] == 8) {
                EXPECT_EQ(E[0] % 8, 0u);
            }
            if (E[1] == 2) {
                EXPECT_EQ(E[0] % 2, 0u);
            }
            // The end is the furthest byte used, not the sum of the sizes. A half at 0, a double
            // at 8 and a float at 16 would end at 20 while holding only 14 bytes.
            End = std::max(End, E[0] + E[1]);
        }
        EXPECT_EQ(P.Momd->max_prealloc_addr, End);
        // Both floats read the one slot.
        std::vector<uint64_t> Reads = P.reads("main");
        // Reads come in program order and the floats are computed last in the body, so the last
        // offset is the shared one. Two reads of it show that both products were replaced.
        EXPECT_EQ(std::count(Reads.begin(), Reads.end(), Reads.back()), 2) << Transforms;
    }
}

TEST(PassesPilotShader, SharingAndTheEndOfPlacement)
{
    // Two equal chains share the slot of their uniform part and both keep
    // adding %x; the constant-only fabs (T = U = W = 0) ends the placement
    // and stays computed; the shared load is rebuilt once in the pilot.
    Pilot P(R"(
define void @main(float addrspace(1)* %out, float %x) {
entry:
  %u = call float @llvm.drovane.1518.f32(i32 0, i32 0, i32 0)
  %r1 = fadd contract float %x, %u
  %s1 = fadd contract float %r1, 2.0
  %r2 = fadd contract float %x, %u
  %s2 = fadd contract float %r2, 2.0
  %m = fmul float %u, 3.0
  %f = call float @llvm.fabs.f32(float 1.0)
  %y = fmul float %x, %f
  store float %s1, float addrspace(1)* %out
  store float %s2, float addrspace(1)* %out
  store float %m, float addrspace(1)* %out
  store float %y, float addrspace(1)* %out
  ret void
}
)");
    EXPECT_TRUE(P.run());
    Function *F = P.Mod->getFunction("main");
    Argument *X = F->getArg(1);
    // Two slots serve three of the stored results: one holds 2 + u for both chains, the other
    // holds u * 3.
    EXPECT_EQ(P.stores().size(), 2u);
    EXPECT_EQ(P.plocs().size(), 2u);
    // %u feeds both stored values, yet the pilot loads it once: rebuilt values are remembered and
    // used again.
    EXPECT_EQ(P.calls(P.pilot(), vi::drovane_ld_uniform).size(), 1u);
    std::vector<Value *> Stored;
    // Stores are collected in program order, so indices 0 and 1 are the chains, 2 is the product
    // and 3 is the value that uses fabs.
    for (Instruction &I : instructions(*F))
        if (auto *Store = dyn_cast<StoreInst>(&I))
            Stored.push_back(Store->getValueOperand());
    ASSERT_EQ(Stored.size(), 4u);
    for (int Chain = 0; Chain < 2; ++Chain) {
        auto *Sum = dyn_cast<BinaryOperator>(Stored[Chain]);
        ASSERT_NE(Sum, nullptr) << printed(F);
        // The regrouped sum is (2 + u) + x, so the value read from the buffer is operand 0 and the
        // argument remains as operand 1.
        EXPECT_EQ(Sum->getOperand(1), X) << Chain;
        auto *Read = dyn_cast<CallInst>(Sum->getOperand(0));
        ASSERT_NE(Read, nullptr);
        EXPECT_EQ(vi::lookupIntrinsicID(Read->getCalledFunction()->getName()), vi::drovane_read_fau);
    }
    // %y still multiplies by the fabs instruction itself, not by a buffer read.
    EXPECT_EQ(cast<Instruction>(Stored[3])->getOperand(1), findInst(*F, "f"));
    EXPECT_FALSE(verifyModule(*P.Mod, &errs()));
}

TEST(PassesPilotShader, BooleansStoredAsHalfWords)
{
    Pilot P(R"(
define void @main(float addrspace(1)* %out, float %x) {
entry:
  %u = call float @llvm.drovane.1518.f32(i32 0, i32 0, i32 0)
  %c = fcmp olt float %u, 1.0
  br i1 %c, label %then, label %done
then:
  store float %x, float addrspace(1)* %out
  br label %done
done:
  ret void
}
)");
    EXPECT_TRUE(P.run());
    Function *F = P.Mod->getFunction("main");
    std::vector<CallInst *> Stores = P.calls(P.pilot(), vi::drovane_move_to_fau);
    ASSERT_EQ(Stores.size(), 1u);
    // An i1 has no storable size of its own here, so operand 1 of the store must be the widened
    // 16-bit value.
    EXPECT_TRUE(Stores[0]->getArgOperand(1)->getType()->isIntegerTy(16));
    auto *Branch = cast<BranchInst>(F->getEntryBlock().getTerminator());
    auto *Compare = dyn_cast<ICmpInst>(Branch->getCondition());
    ASSERT_NE(Compare, nullptr) << printed(F);
    // The branch tests the value that was read with "not equal", so a stored one takes the %then
    // edge and a stored zero goes to %done.
    EXPECT_EQ(Compare->getPredicate(), ICmpInst::ICMP_NE);
    EXPECT_FALSE(verifyModule(*P.Mod, &errs()));
}

// The byte offset from the pilot's parameter that a load reads at.
int64_t offsetFromParameter(Instruction *Load)
{
    // Expects a load through an inttoptr of the parameter, or of the parameter plus a constant.
    // Any other shape gives -1, which cannot be confused with a real offset.
    auto *Address = dyn_cast<IntToPtrInst>(cast<LoadInst>(Load)->getPointerOperand());
    if (Address == nullptr)
        return -1;
    if (isa<Argument>(Address->getOperand(0)))
        return 0;
    auto *Add = dyn_cast<BinaryOperator>(Address->getOperand(0));
    if (Add == nullptr || !isa<Argument>(Add->getOperand(0)))
        return -1;
    return static_cast<int64_t>(cast<ConstantInt>(Add->getOperand(1))->getZExtValue());
}

TEST(PassesPilotShader, EntryCode)
{
    {
        Pilot P(OneValue);
        P.run();
        Function *F = P.pilot();
        ASSERT_NE(F, nullptr);
        // Without gfx_hal the pilot takes no parameter and finds the buffer address through a
        // uniform symbol. With gfx_hal it takes one 64-bit parameter and loads addresses at fixed
        // offsets from it.
        EXPECT_EQ(F->arg_size(), 0u);
        ASSERT_EQ(P.calls(F, vi::drovane_default_uniform_buffer).size(), 1u);
        std::vector<CallInst *> Offset = P.calls(F, vi::drovane_get_uniform_buffer_offset);
        ASSERT_EQ(Offset.size(), 1u);
        EXPECT_EQ(cast<ConstantInt>(Offset[0]->getArgOperand(1))->getZExtValue(), 8u);
        std::vector<CallInst *> Address = P.calls(F, vi::drovane_ld_uniform_fau);
        ASSERT_EQ(Address.size(), 1u);
        // The symbol travels as metadata wrapped in a value at operand 3, so it has to be
        // unwrapped before its name can be read.
        const MDNode *Entry = cast<MDNode>(cast<MetadataAsValue>(Address[0]->getArgOperand(3))->getMetadata());
        const VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(S->name.data), S->name.size),
                  "gl_vexa_rmu_data_area_ptr_frag");
        // The loaded address must be what the stores use as their buffer operand; otherwise the
        // entry code would be built but have no effect.
        EXPECT_EQ(P.calls(F, vi::drovane_move_to_fau)[0]->getArgOperand(2), Address[0]);
    }
    for (bool Robust : {false, true}) {
        Pilot P(R"(
define void @main(float addrspace(1)* %out) {
entry:
  %u = call float @llvm.drovane.1518.f32(i32 3, i32 16, i32 0)
  %v = call float @llvm.drovane.1518.f32(i32 3, i32 20, i32 0)
  %a = fmul float %u, %v
  store float %a, float addrspace(1)* %out
  ret void
}
)",
                {0x80}, true);
        // Set after construction and before run(), because the flag is read from the module record
        // while the pass runs.
        P.Momd->robustness = Robust;
        P.run();
        Function *F = P.pilot();
        ASSERT_NE(F, nullptr);
        ASSERT_EQ(F->arg_size(), 1u);
        EXPECT_EQ(offsetFromParameter(findInst(*F, "fau_buffer_addr")), 0x30);
        EXPECT_EQ(offsetFromParameter(findInst(*F, "uniform_remap_ptr")), 0x18);
        if (Robust) {
            EXPECT_EQ(offsetFromParameter(findInst(*F, "RSD_ptr")), 0x38);
            // An index past the buffers reads buffer 0.
            auto *Overflow = cast<Instruction>(findInst(*F, "is_buffer_index_overflow"));
            ASSERT_TRUE(Overflow->hasNUsesOrMore(1));
            // The overflow flag must drive a select whose true value is zero, so buffer 3 is
            // replaced by buffer 0 when the table holds too few buffers.
            EXPECT_TRUE(any_of(Overflow->users(), [](User *U) {
                auto *S = dyn_cast<SelectInst>(U);
                return S && isa<ConstantInt>(S->getTrueValue()) && cast<ConstantInt>(S->getTrueValue())->isZero();
            }));
            EXPECT_NE(named(*F, "is_buffer_overflow"), nullptr);
        }
        EXPECT_EQ(named(*F, "number_uniform_buffers") != nullptr, Robust);
        unsigned Compares = countInsts(*F, [](Instruction &I) { return isa<ICmpInst>(I); });
        unsigned Selects = countInsts(*F, [](Instruction &I) { return isa<SelectInst>(I); });
        // Without robustness the pilot must contain no compare and no select at all. With it, at
        // least one of them has to be present.
        EXPECT_EQ(Compares == 0 && Selects == 0, !Robust) << Robust;
        // Both loads of buffer 3 address memory from one base (under
        // robustness each access poisons its own copy).
        std::vector<Value *> Bases;
        for (Instruction &I : F->getEntryBlock())
            if (auto *Gep = dyn_cast<GetElementPtrInst>(&I))
                if (Gep->getSourceElementType()->isIntegerTy(8))
                    Bases.push_back(Gep->getPointerOperand());
        ASSERT_EQ(Bases.size(), 2u);
        if (!Robust) {
            EXPECT_EQ(Bases[0], Bases[1]);
        }
        if (Robust) {
            EXPECT_TRUE(any_of(F->getEntryBlock(), [](Instruction &I) {
                // Operand 1 of a select is its true value. Instructions with fewer than two
                // operands are passed over first, since asking them for operand 1 would be out of
                // range.
                auto *C = I.getNumOperands() > 1 ? dyn_cast<ConstantInt>(I.getOperand(1)) : nullptr;
                return isa<SelectInst>(I) && C != nullptr && C->getZExtValue() == 0x88000000u;
            }));
        }
    }
}

// Calls the builder directly instead of running the pass. The buffer and load calls placed in main
// serve only as the source expression that is rebuilt in a hand-made pilot.
TEST(PassesPilotBody, ResourceTableLayout)
{
    // No feature selects this layout; its named values and the clamp of
    // the index to the buffer array are built all the same.
    for (bool Robust : {false, true}) {
        Pilot P(OneValue, {0x80}, true);
        Module &M = *P.Mod;
        VexaSymbolBuilder Symbol = P.symbol("ubo");
        Symbol.getSymbol()->type = P.array(4, VexaTypeDesc{});
        IRBuilder<> B(M.getFunction("main")->getEntryBlock().getTerminator());
        Value *Buffer = B.CreateCall(vi::getDeclaration(&M, vi::drovane_get_buffer_of),
                                     {MetadataAsValue::get(P.C, Symbol.getEntry()), B.getInt32(4)});
        auto *Load = cast<CallInst>(B.CreateCall(vi::getDeclaration(&M, vi::drovane_ld_uniform, {B.getFloatTy()}),
                                                 {Buffer, B.getInt32(16), B.getInt32(0)}));
        // The signature has to match what the entry code expects under GfxHal: one 64-bit
        // parameter, from which each address is derived.
        Function *F = Function::Create(FunctionType::get(B.getVoidTy(), {B.getInt64Ty()}, false),
                                       GlobalValue::ExternalLinkage, "__aux_pilot__", &M);
        BasicBlock::Create(P.C, "entry", F);
        VexaPilotFlags Flags;
        Flags.GfxHal = Flags.ResourceTableLayout = true;
        Flags.Robustness = Robust;
        VexaPilotBuilder Builder(*F, Flags);
        Value *Fau = vexa_pilot_emit_entry(Builder, 1);
        ASSERT_NE(Fau, nullptr);
        // The buffer address sits at 0x38 here, while the other layout has it at 0x30 and RSD_ptr
        // at 0x38, so the offsets of the two layouts must not be mixed.
        EXPECT_EQ(offsetFromParameter(cast<Instruction>(Fau)), 0x38);
        EXPECT_EQ(offsetFromParameter(named(*F, "srt_root_and_size")), 0x20);
        VexaPilotValueMap Map;
        // The map starts out empty, so the buffer address is rebuilt as well as the load. The
        // result must be a real load instruction, not another intrinsic call.
        EXPECT_TRUE(isa<LoadInst>(vexa_pilot_materialize(Builder, Load, Map)));
        // The builder leaves the block open. Without this return it would have no terminator and
        // the verification below would fail.
        Builder.B.CreateRetVoid();
        for (const char *Name : {"srt_root", "srt_entry_ptr", "buffer_ptr"})
            EXPECT_NE(named(*F, Name), nullptr) << Name;
        for (const char *Name : {"buffer_index_clamp", "number_uniform_buffers_in_srt", "buffer_size_in_bytes",
                                 "is_buffer_index_overflow", "is_buffer_overflow"})
            EXPECT_EQ(named(*F, Name) != nullptr, Robust) << Name;
        EXPECT_FALSE(verifyFunction(*F, &errs()));
    }
}

TEST(PassesPilotShader, TexturesWithAModifiedLod)
{
    // Kind 7 with level-of-detail mode 7 is re-emitted with 6, mode 5
    // keeps 5; kind 6 is copied as it is.
    struct Case {
        // Kind occupies descriptor bits 12 to 14 and Lod bits 20 to 22. Expected is the mode after
        // the rewrite, and Modified says whether the lookup is emitted anew.
        uint64_t Kind, Lod, Expected;
        bool Modified;
    };
    for (const Case &Test : {Case{7, 7, 6, true}, Case{7, 5, 5, true}, Case{6, 7, 7, false}}) {
        // Kind 7 with mode 7 gives 0x3707000 and must come out as 0x3607000. The 3 in bits 24 to
        // 27 is there to show that neighbouring fields survive the rewrite.
        uint64_t Descriptor = (Test.Kind << 12) | (Test.Lod << 20) | (3u << 24);
        Pilot P(R"(
define void @main(<4 x float> addrspace(1)* %out) {
entry:
  %t = call <4 x float> (float, float, i64, i32, i32, ...) @llvm.drovane.1646.v4f32.f32(float 0.0, float 0.0, i64 )" +
                std::to_string(Descriptor) + R"(, i32 0, i32 0)
  store <4 x float> %t, <4 x float> addrspace(1)* %out
  ret void
}
)");
        EXPECT_TRUE(P.run());
        // The emitter picks 1646 or 1647 by the descriptor.
        std::vector<CallInst *> Lookups = P.calls(P.pilot(), vi::ID(1646)), Second = P.calls(P.pilot(), vi::ID(1647));
        Lookups.insert(Lookups.end(), Second.begin(), Second.end());
        // Both lists are joined first, so the lookup has to occur exactly once, whichever of the
        // two forms was chosen.
        ASSERT_EQ(Lookups.size(), 1u) << Test.Kind << Test.Lod;
        // For mode 5 the descriptor value does not change, so the instruction name is the only
        // sign that the lookup was emitted anew and not copied.
        EXPECT_EQ(Lookups[0]->getName() == "modified_lod_lookup", Test.Modified);
        uint64_t D = cast<ConstantInt>(Lookups[0]->getArgOperand(2))->getZExtValue();
        EXPECT_EQ((D >> 20) & 7, Test.Expected);
        EXPECT_EQ((D >> 12) & 7, Test.Kind);
        EXPECT_EQ((D >> 24) & 15, 3u);
    }
}

} // namespace
