// The hardware-issue workarounds on Drovane target machines: each only
// with its feature, the texel offsets moved into the coordinates, printf
// and memory writes beside a discard run lane by lane, 32-bit loads made to
// load two words, and the attribute-texture loads split by sign bits.

#include "compiler/backend/drovane/passes/vexa_drovane_hw_issues.h"

#include "compiler/backend/drovane/target/vexa_drovane_passes.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/drovane/drovane_hw_shapes.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/PatternMatch.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;
using namespace vexa;
using namespace llvm::PatternMatch;
namespace vi = vexa::intrinsic;

namespace {

// A 32-bit integer constant of the signed value V.
specific_intval<false> m_I32(int64_t V)
{
    // m_SpecificInt of a plain number compares as an unsigned 64-bit value, so -2 would be
    // 0xFFFFFFFFFFFFFFFE and would not match an i32 operand. Cutting V to 32 bits first gives
    // 0xFFFFFFFE, the value a 32-bit constant of -2 holds.
    return m_SpecificInt(APInt(32, static_cast<uint64_t>(V), true));
}

// Puts the shared declarations in front of the test's IR, parses the two as one module and pairs
// it with a target machine. The helpers look in the function named "f", so a test body has to
// define one. A test that calls something the shared text does not declare brings its own
// declaration.
struct HWShader : PassesShader {
    std::unique_ptr<DrovaneTargetMachine> TM;

    // With the default GPU and an empty feature string the pass changes nothing, as the first test
    // shows. A test can therefore switch on one workaround by its feature and know that a change
    // comes from that workaround.
    HWShader(const std::string &Body, const char *Features, const char *Cpu = "Gx02.r0p3")
        : PassesShader(std::string(DrovaneHWDeclarations) + Body),
          TM(drovane_test_machine("drovane---vbs2", Cpu, Features))
    {
    }

    // Runs the pass once, in place, and returns whether the pass manager reports a change. The
    // null checks record a failure but do not stop the function, so callers assert Mod before they
    // call it. Text to compare with has to be printed before the run.
    bool run()
    {
        EXPECT_NE(Mod, nullptr);
        EXPECT_NE(TM, nullptr);
        legacy::PassManager PM;
        // The pass requires TargetPassConfig, which LLVM cannot build by default because it needs
        // a target machine. It has to be in the manager before the pass that asks for it; the
        // manager then owns both.
        PM.add(TM->createPassConfig(PM));
        PM.add(createDrovaneHWIssuesPass());
        bool Changed = PM.run(*Mod);
        // The check follows the run whether or not something changed, so a rewrite that leaves
        // malformed IR fails in the test that caused it, even if the counts the test looks at are
        // right.
        EXPECT_FALSE(vi::verifyModule(*Mod, &errs()));
        return Changed;
    }

    Function &f() { return *Mod->getFunction("f"); }
    unsigned calls(vi::ID Id) { return intrinsicCallCount(f(), Id); }
    // Counts direct calls by callee name, for functions such as printf that have no intrinsic ID
    // to compare. An indirect call has no called function, hence the null test before the name is
    // read.
    unsigned callsOf(const char *Name)
    {
        return countInsts(f(), [Name](Instruction &I) {
            auto *Call = dyn_cast<CallInst>(&I);
            return Call != nullptr && Call->getCalledFunction() != nullptr &&
                   Call->getCalledFunction()->getName() == Name;
        });
    }
    // Returns null when there is no such call and the last one when there are several. A second
    // call is recorded as a failure without ending the walk, so callers still have to check the
    // result for null before using it.
    CallInst *onlyCall(vi::ID Id)
    {
        CallInst *Found = nullptr;
        for (Instruction &I : instructions(f()))
            if (vexa_intrinsic_id(&I) == Id) {
                EXPECT_EQ(Found, nullptr) << "more than one call";
                Found = cast<CallInst>(&I);
            }
        return Found;
    }
};

// Comparing the printed text catches more than counting instructions would: an added declaration,
// a renamed value or a changed metadata node makes the text differ as well.
std::string printedModule(const Module &M)
{
    std::string Text;
    raw_string_ostream OS(Text);
    M.print(OS, nullptr);
    return OS.str();
}

TEST(DrovaneHWIssues, AGpuWithoutTheFeaturesGetsTheModuleUnchanged)
{
    HWShader S(DrovaneHWEveryShape, "");
    ASSERT_NE(S.Mod, nullptr);
    std::string Before = printedModule(*S.Mod);
    // The return value and the text are checked separately, because a pass can change the module
    // and still report that it did not.
    EXPECT_FALSE(S.run());
    EXPECT_EQ(printedModule(*S.Mod), Before);

    // The GPU with all five rewrites every shape.
    HWShader All(DrovaneHWEveryShape, "", "Gx01");
    EXPECT_TRUE(All.run());
    EXPECT_EQ(All.callsOf("_Z6printfPU3AS2Kcz"), 4u);
    // No shader record is added here, so the sign-bit load takes the path of the later no-record
    // case: three sign bits are tested, which gives 2 x 2 x 2 = 8 copies. The other load stays a
    // single call, since widening replaces a call instead of multiplying it.
    EXPECT_EQ(All.calls(vi::drovane_ld_attr_tex), 8u);
    EXPECT_EQ(All.calls(vi::drovane_ld_attr_auto), 1u);
    EXPECT_TRUE(match(All.onlyCall(vi::drovane_tex)->getArgOperand(5),
                      m_And(m_Specific(All.f().getArg(0)), m_SpecificInt(0xFF000000))));
}

TEST(DrovaneHWIssues, IsRegisteredByNameAndRequiresThePassConfiguration)
{
    // Registration has to come first: the lookup by name below finds only passes already in the
    // registry and returns null for others.
    drovane_register_passes();
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("DrovaneHWIssues"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getTypeInfo(), drovane_hw_issues_id());
    EXPECT_EQ(Info->getPassName(), StringRef(""));
    // createPass hands out a new object that belongs to the caller, so the unique_ptr frees it.
    // The dynamic_cast then shows that the registered constructor builds this class and not just
    // some pass with the same ID.
    std::unique_ptr<Pass> P(Info->createPass());
    EXPECT_NE(dynamic_cast<DrovaneHWIssues *>(P.get()), nullptr);
    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    EXPECT_EQ(AU.getRequiredSet().size(), 1u);
    EXPECT_EQ(AU.getRequiredSet().front(), &TargetPassConfig::ID);
    EXPECT_FALSE(AU.getPreservesAll());
}

// Descriptor bits: kind 6 at 12-14, bit 15, form 1 at 20-22; the third
// coordinate when bits 18-19 are 3.
constexpr uint64_t OffsetFetch = (6ull << 12) | (1ull << 15) | (1ull << 20);
// Both bits are needed. OffsetFetch is 0x6000 + 0x8000 + 0x100000 = 0x10E000, and with these two
// bits it becomes 0x1CE000.
constexpr uint64_t ThirdCoordinate = 3ull << 18;

// Builds a function that does one fetch and returns it. The tests rely on the operand order: 0 and
// 1 are the coordinates, 2 the descriptor, 5 the third coordinate %z, 6 the constant 7 and 7 the
// offset word. Offsets is pasted in as text, so it can be a decimal literal or the name of an
// argument such as %o. The name suffix has to agree with Type, as it is part of the overloaded
// intrinsic's name.
std::string texelFetch(const char *Type, uint64_t Descriptor, const char *Offsets)
{
    std::string T = Type;
    return "define <4 x float> @f(" + T + " %x, " + T + " %y, i32 %z, i32 %o) {\n" + " %t = call <4 x float> (" + T +
           ", " + T + ", i64, i32, i32, ...) @llvm.drovane.1646.v4f32." + (T == "i32" ? "i32" : "f32") + "(" + T +
           " %x, " + T + " %y, i64 " + std::to_string(Descriptor) + ", i32 0, i32 1, i32 %z, i32 7, i32 " + Offsets +
           ")\n ret <4 x float> %t\n}\n";
}

TEST(DrovaneHWIssues, TexelFetchOffsetsMoveIntoTheCoordinates)
{
    // Bytes 0-2 of 0x7F02FFFE: -2, -1 and 2; the top byte 0x7F stays.
    const struct {
        const char *Name;
        const char *Type;
        uint64_t Descriptor;
        // Also the expected return value of the run. The three rows with false differ from
        // OffsetFetch in one descriptor field each, so they show that the form, bit 15 and the
        // kind are each needed for the rewrite.
        bool Rewritten;
        bool Third;
    } Cases[] = {
        {"two coordinates", "i32", OffsetFetch, true, false},
        {"three coordinates", "i32", OffsetFetch | ThirdCoordinate, true, true},
        {"float coordinates", "float", OffsetFetch, true, false},
        {"form 2", "i32", (OffsetFetch & ~(7ull << 20)) | (2ull << 20), false, false},
        {"bit 15 clear", "i32", OffsetFetch & ~(1ull << 15), false, false},
        {"kind 5", "i32", (OffsetFetch & ~(7ull << 12)) | (5ull << 12), false, false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        HWShader S(texelFetch(Case.Type, Case.Descriptor, "2130903038"), "+hw_issue_gx01_7789");
        ASSERT_NE(S.Mod, nullptr);
        EXPECT_EQ(S.run(), Case.Rewritten);
        CallInst *T = S.onlyCall(vi::drovane_tex);
        ASSERT_NE(T, nullptr);
        Function &F = S.f();
        if (!Case.Rewritten) {
            // A fetch that does not qualify keeps its coordinate and its whole offset word.
            // Changing one without the other would apply the offset twice or lose it.
            EXPECT_EQ(T->getArgOperand(0), F.getArg(0));
            EXPECT_TRUE(match(T->getArgOperand(7), m_SpecificInt(0x7F02FFFE)));
            continue;
        }
        // The name ends in i32 for the float row too: the offsets are added as integers, so the
        // rewritten call takes integer coordinates and another overload is needed.
        EXPECT_EQ(T->getCalledFunction()->getName(), "llvm.drovane.1646.v4f32.i32");
        EXPECT_EQ(T->arg_size(), 8u);
        // Type is a character pointer, so it is wrapped in a std::string to compare the text and
        // not the addresses.
        if (Case.Type == std::string("i32")) {
            EXPECT_TRUE(match(T->getArgOperand(0), m_Add(m_Specific(F.getArg(0)), m_I32(-2))));
            EXPECT_TRUE(match(T->getArgOperand(1), m_Add(m_Specific(F.getArg(1)), m_I32(-1))));
        } else {
            // Float coordinates are bit-cast, not converted: the same 32 bits are read as an
            // integer before the offset is added.
            EXPECT_TRUE(match(T->getArgOperand(0), m_Add(m_BitCast(m_Specific(F.getArg(0))), m_I32(-2))));
            EXPECT_TRUE(match(T->getArgOperand(1), m_Add(m_BitCast(m_Specific(F.getArg(1))), m_I32(-1))));
        }
        EXPECT_TRUE(match(T->getArgOperand(2), m_SpecificInt(Case.Descriptor)));
        if (Case.Third)
            EXPECT_TRUE(match(T->getArgOperand(5), m_Add(m_Specific(F.getArg(2)), m_SpecificInt(2))));
        else
            EXPECT_EQ(T->getArgOperand(5), F.getArg(2));
        EXPECT_TRUE(match(T->getArgOperand(6), m_SpecificInt(7)));
        // All three low bytes are cleared, also in the rows with two coordinates, where byte 2 is
        // not added to operand 5. Only the top byte is left: 0x7F02FFFE becomes 0x7F000000.
        EXPECT_TRUE(match(T->getArgOperand(7), m_SpecificInt(0x7F000000)));
    }
}

TEST(DrovaneHWIssues, AConvertingTexelFetchTakesItsOffsetsToo)
{
    std::string Body = texelFetch("i32", OffsetFetch, "2130903038");
    // Turns the shared fetch into a call of 1647. The search resumes at the place just replaced,
    // which no longer matches, so the loop moves on and ends.
    for (size_t At = Body.find("1646"); At != std::string::npos; At = Body.find("1646", At))
        Body.replace(At, 4, "1647");
    HWShader S("declare <4 x float> @llvm.drovane.1647.v4f32.i32(i32, i32, i64, i32, i32, ...)\n" + Body,
               "+hw_issue_gx01_7789");
    ASSERT_NE(S.Mod, nullptr);
    EXPECT_TRUE(S.run());
    CallInst *T = S.onlyCall(vi::drovane_tex_conv);
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->getCalledFunction()->getName(), "llvm.drovane.1647.v4f32.i32");
    EXPECT_TRUE(match(T->getArgOperand(0), m_Add(m_Specific(S.f().getArg(0)), m_I32(-2))));
    EXPECT_TRUE(match(T->getArgOperand(1), m_Add(m_Specific(S.f().getArg(1)), m_I32(-1))));
    EXPECT_TRUE(match(T->getArgOperand(7), m_SpecificInt(0x7F000000)));
}

TEST(DrovaneHWIssues, AVariableOffsetWordIsUnpackedAndMasked)
{
    HWShader S(texelFetch("i32", OffsetFetch, "%o"), "+hw_issue_gx01_7789");
    ASSERT_NE(S.Mod, nullptr);
    EXPECT_TRUE(S.run());
    CallInst *T = S.onlyCall(vi::drovane_tex);
    ASSERT_NE(T, nullptr);
    // With no constant to fold, the unpacking shows in the IR: the word is bit-cast to a vector,
    // elements 0 and 1 are sign-extended and added, and the word itself is masked with 0xFF000000.
    // A word of 0x7F02FFFE at run time would give -2 and -1, the same as the constant in the tests
    // above.
    Argument *O = S.f().getArg(3);
    EXPECT_TRUE(match(T->getArgOperand(0),
                      m_Add(m_Specific(S.f().getArg(0)), m_SExt(m_ExtractElt(m_BitCast(m_Specific(O)), m_Zero())))));
    EXPECT_TRUE(match(T->getArgOperand(1), m_Add(m_Specific(S.f().getArg(1)),
                                                 m_SExt(m_ExtractElt(m_BitCast(m_Specific(O)), m_SpecificInt(1))))));
    EXPECT_TRUE(match(T->getArgOperand(7), m_And(m_Specific(O), m_SpecificInt(0xFF000000))));
}

// Two calls in one function, alike but for the use of their results: one is dropped and the other
// is returned. This lets one test show that the slot belongs to the unused result.
const std::string PrintfBody = "define i32 @f(i32 %x) {\nentry:\n" + drovane_hw_printf_call("unused") +
                               drovane_hw_printf_call("used") + " ret i32 %used\n}\n";

TEST(DrovaneHWIssues, PrintfRunsLaneByLaneAndAnUnusedResultGetsAVolatileSlot)
{
    HWShader S(PrintfBody, "+hw_issue_gx01_8301");
    ASSERT_NE(S.Mod, nullptr);
    EXPECT_TRUE(S.run());
    Function &F = S.f();
    // Four lanes on this GPU, for each of the two calls.
    EXPECT_EQ(S.callsOf("_Z6printfPU3AS2Kcz"), 8u);
    // The lane number is read once per original call and shared by that call's four lane tests,
    // hence 2 and not 8.
    EXPECT_EQ(S.calls(vi::drovane_get_lane_id), 2u);
    // The slot has to be the very first instruction of the entry block, ahead of the blocks the
    // lane split creates, so it is a fixed part of the frame and is reachable from wherever the
    // store ends up.
    auto *Slot = dyn_cast<AllocaInst>(&F.getEntryBlock().front());
    ASSERT_NE(Slot, nullptr);
    EXPECT_TRUE(Slot->getAllocatedType()->isIntegerTy(32));
    EXPECT_EQ(countInsts(F, [](Instruction &I) { return isa<AllocaInst>(I); }), 1u);
    SmallVector<StoreInst *, 2> Stores;
    for (Instruction &I : instructions(F))
        if (auto *Store = dyn_cast<StoreInst>(&I))
            Stores.push_back(Store);
    ASSERT_EQ(Stores.size(), 1u);
    // A volatile store may not be deleted by later passes, so the merged result keeps a use
    // although the shader ignores it.
    EXPECT_TRUE(Stores[0]->isVolatile());
    EXPECT_EQ(Stores[0]->getPointerOperand(), Slot);
    // The stored value is the merge of the lanes' results.
    EXPECT_TRUE(isa<PHINode>(Stores[0]->getValueOperand()));
    EXPECT_TRUE(isa<PHINode>(returned(F)));
}

TEST(DrovaneHWIssues, PipeLocksRunLaneByLane)
{
    const struct {
        const char *Name;
        const char *Result;
        // Used for both the stack slots and the volatile stores. The result is ignored in all four
        // rows, so a lock that returns i32 needs one of each, while a void call has no value to
        // keep and needs none.
        unsigned Slots;
    } Cases[] = {
        {"__reserve_read_pipe_lock", "i32", 1},
        {"__reserve_write_pipe_lock", "i32", 1},
        {"__commit_read_pipe_lock", "void", 0},
        {"__commit_write_pipe_lock", "void", 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::string Name = Case.Name;
        std::string Result = Case.Result;
        HWShader S("declare " + Result + " @" + Name + "(i32)\n" + "define void @f(i32 %x) {\n call " + Result + " @" +
                       Name + "(i32 %x)\n ret void\n}\n",
                   "+hw_issue_gx01_8301");
        ASSERT_NE(S.Mod, nullptr);
        EXPECT_TRUE(S.run());
        Function &F = S.f();
        EXPECT_EQ(S.callsOf(Case.Name), 4u);
        EXPECT_EQ(countInsts(F, [](Instruction &I) { return isa<AllocaInst>(I); }), Case.Slots);
        EXPECT_EQ(countInsts(F,
                             [](Instruction &I) {
                                 auto *Store = dyn_cast<StoreInst>(&I);
                                 return Store != nullptr && Store->isVolatile();
                             }),
                  Case.Slots);
    }
}

TEST(DrovaneHWIssues, APrintfNeverCalledChangesNothing)
{
    // The feature is on here, unlike in the first test, so it is the lack of a matching call that
    // has to keep the module as it was, with no slot or lane read left behind.
    HWShader S("define i32 @f(i32 %x) {\n ret i32 %x\n}\n", "+hw_issue_gx01_8301");
    ASSERT_NE(S.Mod, nullptr);
    std::string Before = printedModule(*S.Mod);
    EXPECT_FALSE(S.run());
    EXPECT_EQ(printedModule(*S.Mod), Before);
}

// Two of the four writes go through %q, in address space 0, and two through %g, in address space
// 1. The plain store to %q is the one that is not split beside a discard; the other three are. The
// results of the two atomics are unused.
std::string writes(bool Discard)
{
    return std::string("define void @f(i32 %x, i1 %c, i32 addrspace(1)* %g, i32* %q) {\n") +
           (Discard ? " call void @llvm.drovane.1414(i1 %c)\n" : "") +
           " store i32 %x, i32* %q\n"
           " store i32 %x, i32 addrspace(1)* %g\n"
           " %old = atomicrmw add i32 addrspace(1)* %g, i32 1 seq_cst\n"
           " %pair = cmpxchg i32* %q, i32 0, i32 %x seq_cst seq_cst\n"
           " ret void\n"
           "}\n";
}

TEST(DrovaneHWIssues, MemoryWritesOutsideThePrivateSpaceRunLaneByLaneBesideADiscard)
{
    for (bool Discard : {true, false}) {
        SCOPED_TRACE(Discard ? "with discard" : "without discard");
        HWShader S(writes(Discard), "+hw_issue_gx01_8296");
        ASSERT_NE(S.Mod, nullptr);
        EXPECT_EQ(S.run(), Discard);
        Function &F = S.f();
        // Without the discard the same feature leaves one copy of each write, so the discard is
        // what triggers the split and not the write by itself.
        unsigned Lanes = Discard ? 4 : 1;
        EXPECT_EQ(countInsts(F,
                             [](Instruction &I) {
                                 auto *Store = dyn_cast<StoreInst>(&I);
                                 return Store != nullptr && Store->getPointerAddressSpace() == 1;
                             }),
                  Lanes);
        EXPECT_EQ(countInsts(F, [](Instruction &I) { return isa<AtomicRMWInst>(I); }), Lanes);
        // Any compare-exchange, even of the private space.
        EXPECT_EQ(countInsts(F, [](Instruction &I) { return isa<AtomicCmpXchgInst>(I); }), Lanes);
        EXPECT_EQ(countInsts(F,
                             [](Instruction &I) {
                                 auto *Store = dyn_cast<StoreInst>(&I);
                                 return Store != nullptr && Store->getPointerAddressSpace() == 0;
                             }),
                  1u);
        // The lane test reads the masked lane bits: 0x14003 + 256 x lane.
        EXPECT_EQ(countInsts(F, [](Instruction &I) { return match(&I, m_And(m_Value(), m_SpecificInt(0x14203))); }),
                  Discard ? 3u : 0u);
    }
}

TEST(DrovaneHWIssues, A32BitLoadIsMadeToLoadTwoWords)
{
    HWShader S("define i64 @f() {\n"
               " %l = call i32 @llvm.drovane.1508.i32(i32 0, i32 1, i32 2, i32 3), !tag !0\n"
               " %w = call i64 @llvm.drovane.1508.i64(i32 0, i32 1, i32 2, i32 3)\n"
               " %z = zext i32 %l to i64\n"
               " %r = add i64 %z, %w\n"
               " ret i64 %r\n"
               "}\n"
               "!0 = !{!\"kept\"}\n",
               "+hw_issue_gx01_8467");
    ASSERT_NE(S.Mod, nullptr);
    EXPECT_TRUE(S.run());
    Function &F = S.f();
    SmallVector<CallInst *, 2> Loads;
    // The walk follows program order, so Loads[0] is the replacement for %l and Loads[1] is %w,
    // which already loads 64 bits and keeps its callee.
    for (Instruction &I : instructions(F))
        if (vexa_intrinsic_id(&I) == vi::drovane_ld_attr_auto)
            Loads.push_back(cast<CallInst>(&I));
    ASSERT_EQ(Loads.size(), 2u);
    CallInst *Pair = Loads[0];
    EXPECT_EQ(Pair->getCalledFunction()->getName(), "llvm.drovane.1508.v2i32");
    for (unsigned I = 0; I < 4; ++I)
        EXPECT_TRUE(match(Pair->getArgOperand(I), m_SpecificInt(I)));
    // The replacement is a new call, so metadata on the old one would be lost unless it is copied
    // over.
    EXPECT_NE(Pair->getMetadata("tag"), nullptr);
    EXPECT_EQ(Loads[1]->getCalledFunction()->getName(), "llvm.drovane.1508.i64");
    // Users of the old i32 now read element 0 of the pair. The second word is loaded but has no
    // user here.
    auto *Z = cast<ZExtInst>(findInst(F, "z"));
    EXPECT_TRUE(match(Z->getOperand(0), m_ExtractElt(m_Specific(Pair), m_Zero())));
}

TEST(DrovaneHWIssues, EveryListed32BitLoadIsMadeToLoadTwoWords)
{
    // The parameter lists differ in length and, for 1516, in type, so each row carries its own.
    // The rewrite has to change the result type and the name suffix while the parameters stay as
    // they are.
    const struct {
        const char *Id;
        const char *Parameters;
        const char *Arguments;
    } Cases[] = {
        {"1510", "(i32, i32, i32)", "(i32 0, i32 1, i32 2)"},
        {"1511", "(i32, i32, i32)", "(i32 0, i32 1, i32 2)"},
        {"1512", "(i32, i32, i32)", "(i32 0, i32 1, i32 2)"},
        {"1515", "(i32, i32, i32, i32)", "(i32 0, i32 1, i32 2, i32 3)"},
        {"1516", "(<2 x i16>, <2 x i16>, i32, i32)",
         "(<2 x i16> zeroinitializer, <2 x i16> zeroinitializer, i32 0, i32 1)"},
        {"1517", "(i32, i32, i32)", "(i32 0, i32 1, i32 2)"},
        {"1635", "(i32, i32, i32)", "(i32 0, i32 1, i32 2)"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Id);
        std::string Callee = std::string("@llvm.drovane.") + Case.Id + ".i32";
        HWShader S("declare i32 " + Callee + Case.Parameters + "\ndefine i32 @f() {\n %l = call i32 " + Callee +
                       Case.Arguments + "\n ret i32 %l\n}\n",
                   "+hw_issue_gx01_8467");
        ASSERT_NE(S.Mod, nullptr);
        EXPECT_TRUE(S.run());
        // The function returns the load directly, so the returned value leads back to the new
        // call: from the return to the extract, and from the extract to the pair.
        Value *R = returned(S.f());
        auto *Element = dyn_cast<ExtractElementInst>(R);
        ASSERT_NE(Element, nullptr);
        auto *Pair = dyn_cast<CallInst>(Element->getVectorOperand());
        ASSERT_NE(Pair, nullptr);
        EXPECT_EQ(Pair->getCalledFunction()->getName(), std::string("llvm.drovane.") + Case.Id + ".v2i32");
        EXPECT_TRUE(match(R, m_ExtractElt(m_Specific(Pair), m_Zero())));
    }
}

// Resource is pasted in as the third operand: a number names a unit, while "%res" makes the load
// use the index %idx plus 16. With a number, %idx and %res have no effect on the load. Wide picks
// 1537 with a three-element result in place of 1509 with a single i32.
std::string signBitLoad(const char *Resource, bool Wide = false)
{
    std::string Result = Wide ? "<3 x i32>" : "i32";
    std::string Callee = Wide ? "@llvm.drovane.1537" : "@llvm.drovane.1509.i32";
    return "define " + Result + " @f(<2 x i16> %a, <2 x i16> %b) {\n" +
           " %idx = call i32 @llvm.drovane.1466(metadata !{})\n"
           " %res = add i32 %idx, 16\n"
           " %s = call " +
           Result + " " + Callee + "(<2 x i16> %a, <2 x i16> %b, i32 " + Resource + ", i32 0)\n ret " + Result +
           " %s\n}\n";
}

struct SignBitShader : HWShader {
    // A member, because setType is given its address: it has to live as long as the shader and not
    // just as long as the argument passed to resource().
    VexaTypeDesc Type = {};

    explicit SignBitShader(const std::string &Body) : HWShader(Body, "+hw_issue_gx01_8350") {}

    // A resource symbol at unit 5.
    void resource(const VexaTypeDesc &T)
    {
        Type = T;
        VexaSymbolBuilder B = symbol("res");
        B.setAddressSpace(106);
        // Ties the symbol to the loads whose resource operand is 5. The row that loads from unit 6
        // finds no symbol for this reason.
        B.setAddress(5);
        B.setType(&Type);
    }
};

TEST(DrovaneHWIssues, SignBitLoadsSplitByLanguageAndSampler)
{
    const struct {
        const char *Name;
        int Language; // -1: no shader record; -2: a record without a stage
        const char *Resource;
        int Kind; // -1: no symbol; -2: a plain value type; -3: an empty struct
        // One copy means the call was left alone, two that one sign bit is tested and eight that
        // three are. The language decides first. With code 7 the resource is looked up too: kind
        // 70 keeps the call and kinds 83 and 84 split it, and so does a resource for which no
        // sampler is found. With code 6 the kind-70 symbol makes no difference.
        unsigned Copies;
    } Cases[] = {
        {"no shader record", -1, "5", -1, 8},
        {"GLSL ES 3.00", 2, "5", 84, 1},
        {"OpenCL", 3, "5", 84, 1},
        {"code 5", 5, "5", 84, 1},
        {"later version", 8, "5", 84, 1},
        {"SPIR-V, sampler kind 84", 7, "5", 84, 2},
        {"SPIR-V, sampler kind 83", 7, "5", 83, 2},
        {"SPIR-V, sampler kind 70", 7, "5", 70, 1},
        {"SPIR-V, unit without a symbol", 7, "6", 70, 2},
        {"SPIR-V, a value type", 7, "5", -2, 2},
        {"SPIR-V, an empty struct", 7, "5", -3, 2},
        {"code 6", 6, "5", 70, 8},
        {"GLSL ES 1.00", 1, "5", 84, 1},
        {"GLSL ES 3.10", 4, "5", 84, 1},
        {"a record without a stage", -2, "5", 84, 8},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        SignBitShader S(signBitLoad(Case.Resource));
        ASSERT_NE(S.Mod, nullptr);
        // The negative codes are handled before the cast to unsigned. A Language of -1 falls
        // through both branches and leaves the module without a shader record, and a Kind of -1
        // below leaves it without a symbol in the same way.
        if (Case.Language >= 0)
            S.fragment(static_cast<uint32_t>(Case.Language));
        else if (Case.Language == -2)
            S.record();
        if (Case.Kind >= 0)
            S.resource(S.sampler(static_cast<uint32_t>(Case.Kind)));
        else if (Case.Kind == -2)
            S.resource(S.vector(4));
        else if (Case.Kind == -3)
            S.resource(S.structure({}));
        EXPECT_EQ(S.run(), Case.Copies > 1);
        EXPECT_EQ(S.calls(vi::drovane_ld_attr_tex), Case.Copies);
        // Every copy takes the call's own operands.
        for (Instruction &I : instructions(S.f()))
            if (vexa_intrinsic_id(&I) == vi::drovane_ld_attr_tex) {
                EXPECT_EQ(cast<CallInst>(I).getArgOperand(0), S.f().getArg(0));
                EXPECT_EQ(cast<CallInst>(I).getArgOperand(1), S.f().getArg(1));
            }
    }
}

TEST(DrovaneHWIssues, ABlendShaderKeepsItsLoads)
{
    SignBitShader S(signBitLoad("5"));
    ASSERT_NE(S.Mod, nullptr);
    // A record without a stage leads to eight copies in the table above. Setting this chunk is
    // what makes the pass keep the single call.
    S.record()->cble = S.make<cmpbe_chunk_CBLE>();
    EXPECT_FALSE(S.run());
    EXPECT_EQ(S.calls(vi::drovane_ld_attr_tex), 1u);
}

TEST(DrovaneHWIssues, AnIndexedResourceIsWalkedToTheSamplerAtItsOffset)
{
    // A struct of stride 32: a kind-70 sampler at 0, an array of kind-84
    // samplers at 16; the index names the symbol, plus Offset bytes.
    const struct {
        uint32_t Offset;
        unsigned Copies;
    } Cases[] = {{16, 2}, {48, 2}, {8, 1}, {0, 1}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << "offset " << Case.Offset);
        SignBitShader S(signBitLoad("%res"));
        ASSERT_NE(S.Mod, nullptr);
        // Code 7 is the language whose outcome depends on the sampler kind, so the number of
        // copies tells which sampler the walk reached: one for kind 70, two for kind 84.
        S.fragment(7);
        VexaTypeDesc Struct = S.structure({S.sampler(70), S.array(2, S.sampler(84))});
        // The stride makes offsets repeat: 48 is one whole struct of 32 plus 16, so it lands on
        // the array just as 16 does. Offset 8 lies before the array's start at 16 and therefore
        // belongs to the first member.
        Struct.tpst->stride = 32;
        Struct.tpst->tpse[1].offset = 16;
        S.resource(Struct);
        // Has to follow resource(), which creates the symbol entry that is read here as operand 0
        // of the "symbols" metadata.
        S.bindSymbol("f", "idx", S.Mod->getNamedMetadata("symbols")->getOperand(0));
        // Replaces the constant 16 in "%res = add i32 %idx, 16" by the offset of the row, so one
        // IR text serves all rows.
        cast<BinaryOperator>(findInst(S.f(), "res"))
            ->setOperand(1, ConstantInt::get(Type::getInt32Ty(S.C), Case.Offset));
        EXPECT_EQ(S.run(), Case.Copies > 1);
        EXPECT_EQ(S.calls(vi::drovane_ld_attr_tex), Case.Copies);
    }
}

TEST(DrovaneHWIssues, WideResultsMergeElementByElement)
{
    for (bool Wide : {true, false}) {
        SCOPED_TRACE(Wide ? "<3 x i32>" : "i32");
        SignBitShader S(signBitLoad("5", Wide));
        ASSERT_NE(S.Mod, nullptr);
        S.fragment(7);
        EXPECT_TRUE(S.run());
        Function &F = S.f();
        auto Named = [&F](StringRef Prefix) {
            // Names are compared by prefix because LLVM adds a number to a name that is already
            // taken in the function.
            return countInsts(F, [Prefix](Instruction &I) { return I.getName().startswith(Prefix); });
        };
        // A vector result is taken apart in both arms and merged one element at a time, while a
        // plain i32 goes through a single phi and creates none of these names.
        unsigned Elements = Wide ? 3 : 0;
        EXPECT_EQ(Named("then.elt"), Elements);
        EXPECT_EQ(Named("else.elt"), Elements);
        EXPECT_EQ(Named("merge.elt"), Elements);
        // The prefix "merge" also matches the "merge.elt" names, so those are subtracted to count
        // the rest.
        EXPECT_EQ(Named("merge") - Named("merge.elt"), Elements);
        EXPECT_EQ(countInsts(F, [](Instruction &I) { return isa<PHINode>(I); }), Wide ? 3u : 1u);
        Value *R = returned(F);
        // The vector is put together again from element 0 upwards, so the returned value is the
        // insert at index 2.
        if (Wide)
            EXPECT_TRUE(match(R, m_InsertElt(m_Value(), m_Value(), m_SpecificInt(2))));
        else
            EXPECT_TRUE(isa<PHINode>(R));
        // The branch tests the sign bit of lane 0 of the first operand.
        EXPECT_EQ(countInsts(F,
                             [&F](Instruction &I) {
                                 return match(
                                     &I, m_And(m_ExtractElt(m_Specific(F.getArg(0)), m_Zero()), m_SpecificInt(0x8000)));
                             }),
                  1u);
    }
}

TEST(DrovaneHWIssues, WithoutAShaderRecordEightCopiesTestThreeSignBits)
{
    SignBitShader S(signBitLoad("5", true));
    ASSERT_NE(S.Mod, nullptr);
    EXPECT_TRUE(S.run());
    Function &F = S.f();
    // The wide load is 1537, which has another ID than the 1509 used for the i32 result, so this
    // test counts a different intrinsic. One copy is made for each combination of the three bits:
    // 2 x 2 x 2 = 8.
    EXPECT_EQ(S.calls(vi::drovane_lea_attr_tex_f16), 8u);
    // Lanes 0 and 1 of the first operand and lane 0 of the second.
    const struct {
        unsigned Operand;
        unsigned Lane;
    } Bits[] = {{0, 0}, {0, 1}, {1, 0}};
    // The middle and inner bits decide in several branches, yet the mask of each bit is expected
    // once: the test is computed a single time and shared by the branches.
    for (const auto &Bit : Bits)
        EXPECT_EQ(countInsts(F,
                             [&](Instruction &I) {
                                 return match(
                                     &I, m_And(m_ExtractElt(m_Specific(F.getArg(Bit.Operand)), m_SpecificInt(Bit.Lane)),
                                               m_SpecificInt(0x8000)));
                             }),
                  1u);
    // Seven merges of three elements each: one outer, two middle, four inner.
    EXPECT_EQ(countInsts(F, [](Instruction &I) { return isa<PHINode>(I); }), 21u);
}

TEST(DrovaneHWIssues, NewCallsKeepTheDebugLocationOfTheCallTheyReplace)
{
    HWShader S(std::string("define i32 @f(<2 x i16> %a, <2 x i16> %b) !dbg !4 {\n"
                           " %s = call i32 @llvm.drovane.1509.i32(<2 x i16> %a, <2 x i16> %b, i32 0, i32 0), !dbg !7\n"
                           " %l = call i32 @llvm.drovane.1508.i32(i32 0, i32 1, i32 2, i32 3), !dbg !8\n"
                           " %r = add i32 %l, %s\n"
                           " ret i32 %r\n"
                           "}\n") +
                   PassesDebugInfo,
               "+hw_issue_gx01_8350,+hw_issue_gx01_8467");
    ASSERT_NE(S.Mod, nullptr);
    EXPECT_TRUE(S.run());
    unsigned Copies = 0;
    for (Instruction &I : instructions(S.f())) {
        vi::ID Id = vexa_intrinsic_id(&I);
        if (Id != vi::drovane_ld_attr_tex && Id != vi::drovane_ld_attr_auto)
            continue;
        // Fatal, because asking an empty location for its line is not allowed. The two loads sit
        // on different source lines, 2 and 3, so a location taken from the wrong call would show.
        ASSERT_TRUE(I.getDebugLoc());
        EXPECT_EQ(I.getDebugLoc().getLine(), Id == vi::drovane_ld_attr_tex ? 2u : 3u);
        // Adds 1 for a sign-bit copy and 0 for the widened load. The final count shows that the
        // line check above reached all eight copies.
        Copies += Id == vi::drovane_ld_attr_tex;
    }
    EXPECT_EQ(Copies, 8u);
}

} // namespace
