// Switch lookup tables in address space 1, and the multiply-add fusion and
// shuffle expansion after instruction combining.

#include "llx_pipeline.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// The n32:64 part matters to the switch tests: four i32 results make 128 bits, more than the
// widest native integer of 64 bits, so switch conversion cannot pack them into a register-sized
// constant and has to place them in memory. Address space 1 has no entry of its own, so its
// pointers take the default 64-bit layout.
const char *Layout = "target datalayout = \"e-p:64:64-i64:64-n32:64\"\n";

// Builds a function whose switch does nothing but choose a value: blocks a to d just branch to
// join, where the phi holds the results. Results must have an entry for each of a, b, c and d,
// because a phi needs one for every predecessor; the entry for the default block, 0, is appended
// here. Switch conversion names its table after the function, so renaming pick also changes the
// global looked up below.
std::string switchIR(const char *Triple, const char *Results)
{
    return std::string(Layout) + "target triple = \"" + Triple + "\"\n" + R"(
define i32 @pick(i32 %x) {
entry:
  switch i32 %x, label %other [ i32 0, label %a
                                i32 1, label %b
                                i32 2, label %c
                                i32 3, label %d ]
a:
  br label %join
b:
  br label %join
c:
  br label %join
d:
  br label %join
other:
  br label %join
join:
  %r = phi i32 )" +
           Results +
           R"(, [ 0, %other ]
  ret i32 %r
}
)";
}

TEST(LlxSwitchTables, AddressSpaceOfTheTable)
{
    // The steps between these values are 35, -45 and 1003, so no linear formula yields them and a
    // table is needed.
    const char *Unrelated = "[ 7, %a ], [ 42, %b ], [ -3, %c ], [ 1000, %d ]";
    // These follow 10 * x + 10, which switch conversion computes without any load, hence the row
    // that expects no table.
    const char *Linear = "[ 10, %a ], [ 20, %b ], [ 30, %c ], [ 40, %d ]";
    // The default<O2> rows show that the move happens inside the full pipeline. The longer
    // pipeline text has simplifycfg build the table and then runs the move by itself. The x86_64
    // rows go through the same passes and must stay in address space 0, so the result depends on
    // the triple.
    struct Case {
        const char *Triple, *Results, *Pipeline;
        int AddressSpace; // -1: no table at all
    } Cases[] = {
        {"drovane---vbs2", Unrelated, "default<O2>", 1},
        {"sylmark32---vbs2", Unrelated, "default<O2>", 1},
        {"drovane---vbs2", Unrelated, "function(simplifycfg<switch-to-lookup>),drovane-switch-tables", 1},
        {"x86_64-unknown-linux-gnu", Unrelated, "default<O2>", 0},
        {"x86_64-unknown-linux-gnu", Unrelated, "function(simplifycfg<switch-to-lookup>),drovane-switch-tables", 0},
        {"drovane---vbs2", Linear, "default<O2>", -1},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::string(K.Triple) + " " + K.Pipeline + " " + K.Results);
        LLVMContext C;
        std::unique_ptr<Module> M = llx_test::parse(C, switchIR(K.Triple, K.Results));
        ASSERT_TRUE(M);
        llx_test::run(*M, K.Pipeline);
        // The second argument admits globals with local linkage. The table is private, so without
        // it the lookup would return null.
        GlobalVariable *Table = M->getGlobalVariable("switch.table.pick", true);
        if (K.AddressSpace < 0) {
            // Checks for any global at all, so a table under another name would be noticed too.
            EXPECT_TRUE(M->global_empty());
            continue;
        }
        ASSERT_TRUE(Table);
        EXPECT_EQ(Table->getAddressSpace(), unsigned(K.AddressSpace));
        EXPECT_EQ(Table->getType()->getAddressSpace(), unsigned(K.AddressSpace));
        EXPECT_TRUE(Table->hasPrivateLinkage());
        EXPECT_TRUE(Table->isConstant());
        EXPECT_TRUE(Table->hasGlobalUnnamedAddr());
        // A global without an explicit alignment counts as 1 here, so a lost alignment shows up as
        // a plain mismatch with 4.
        EXPECT_EQ(Table->getAlign().valueOrOne().value(), 4u);
        auto *Init = dyn_cast<ConstantDataArray>(Table->getInitializer());
        ASSERT_TRUE(Init);
        ASSERT_EQ(Init->getNumElements(), 4u);
        // Element 3 belongs to case 3, so the order of the entries must have survived as well as
        // their number.
        EXPECT_EQ(Init->getElementAsInteger(3), 1000u);
        EXPECT_EQ(M->global_size(), 1u) << "the table was moved, not copied";
        unsigned Loads = 0;
        for (Instruction &I : instructions(*M->getFunction("pick")))
            if (auto *Load = dyn_cast<LoadInst>(&I)) {
                Loads++;
                EXPECT_EQ(Load->getName(), "switch.load");
                // The pointer type carries the address space, so the load and its address
                // computation have to be rebuilt along with the global.
                EXPECT_EQ(Load->getPointerAddressSpace(), unsigned(K.AddressSpace));
                auto *Gep = dyn_cast<GetElementPtrInst>(Load->getPointerOperand());
                ASSERT_TRUE(Gep);
                EXPECT_EQ(Gep->getName(), "switch.gep");
                EXPECT_TRUE(Gep->isInBounds());
                // The address must come straight from the table; an address space cast in between
                // would make this operand something else.
                EXPECT_EQ(Gep->getPointerOperand(), Table);
            }
        // Without this count the loop would pass when the function holds no load.
        EXPECT_EQ(Loads, 1u);
    }
}

// A table used in any other way than through its lookup stays put.
TEST(LlxSwitchTables, OtherUsesKeepTheTable)
{
    // The function returns the table's address, and its return type is a pointer in address space
    // 0. Moving the global would no longer fit that type. The triple is one for which the test
    // above expects a move, so the extra use is what holds the table back.
    LLVMContext C;
    std::unique_ptr<Module> M = llx_test::parse(C, std::string(Layout) + R"(
target triple = "drovane---vbs2"
@switch.table.f = private unnamed_addr constant [2 x i32] [i32 5, i32 9], align 4
define [2 x i32]* @f() {
  ret [2 x i32]* @switch.table.f
}
)");
    ASSERT_TRUE(M);
    llx_test::run(*M, "drovane-switch-tables");
    GlobalVariable *Table = M->getGlobalVariable("switch.table.f", true);
    ASSERT_TRUE(Table);
    EXPECT_EQ(Table->getAddressSpace(), 0u);
}

// Both the scalar and the vector multiply are declared in each module, so that a body can call
// either. A call to @use gives a product a second user.
const char *CombineDecls = R"(
declare float @llvm.drovane.1434.f32(float, float)
declare <2 x float> @llvm.drovane.1434.v2f32(<2 x float>, <2 x float>)
declare void @use(float)
)";

// Ty serves as the type of the four parameters and of the result alike, so a vector body must pass
// a matching Ty. Body has to end in a newline and contain its own ret, since just the closing
// brace follows it.
std::string combineIR(const char *Triple, const char *Body, const char *Ty = "float")
{
    return std::string("target triple = \"") + Triple + "\"\n" + CombineDecls + "define " + Ty + " @f(" + Ty + " %a, " +
           Ty + " %b, " + Ty + " %c, " + Ty + " %d) {\n" + Body + "}\n";
}

// The returned value as a short text: a 1567 call as fma(x, y, z), an fneg
// as -x, an argument by name, a constant as LLVM prints it; anything else as
// the instruction's opcode.
std::string describe(const Value *V)
{
    if (const auto *Call = dyn_cast<CallInst>(V)) {
        // Null for an indirect call, which is then printed with a question mark.
        const Function *Callee = Call->getCalledFunction();
        // The callee is identified by looking its name up in the vexa table, not by LLVM's own
        // intrinsic number.
        if (Callee && vexa::intrinsic::lookupIntrinsicID(Callee->getName()) == 1567) {
            std::string S = "fma(";
            // The recursion prints nested operands in place, so an addend that is itself negated
            // or multiplied shows within the same text, as in fma(a, b, -c).
            for (unsigned I = 0; I < Call->arg_size(); I++)
                S += (I ? ", " : "") + describe(Call->getArgOperand(I));
            return S + ")";
        }
        // The full name with its type suffix is kept; the fusion test searches this text for 1434.
        return "call " + (Callee ? Callee->getName().str() : std::string("?"));
    }
    if (const auto *U = dyn_cast<UnaryOperator>(V))
        if (U->getOpcode() == Instruction::FNeg)
            return "-" + describe(U->getOperand(0));
    if (isa<Argument>(V))
        return V->getName().str();
    if (isa<Constant>(V))
        return llx_test::operandText(V);
    // The cast asserts on a value that is no instruction, so the kinds above have to be handled
    // first.
    return cast<Instruction>(V)->getOpcodeName();
}

// Describes the operand of the first return found, which is enough for the single-block bodies
// used here.
std::string returnedText(Module &M)
{
    for (Instruction &I : instructions(*M.getFunction("f")))
        if (auto *R = dyn_cast<ReturnInst>(&I))
            return describe(R->getReturnValue());
    return "(no return)";
}

TEST(LlxCombine, MultiplyAddFusion)
{
    // A fusion needs the contract flag, a product with no other user and a matching triple; one
    // row breaks each of these and keeps its fadd. For m - c the addend is negated, giving a * b +
    // -c, while for c - m a factor is negated, giving a * -b + c. A constant 2.0 is folded to -2.0
    // instead of getting an fneg. Subtracting from -0.0 is itself a negation and stays an fsub.
    // Where both operands are products, the first is fused and the second remains as the addend.
    struct Case {
        const char *Triple, *Body, *Pipeline, *Want;
        // Rows that leave this out are scalar.
        const char *Ty = "float";
    } Cases[] = {
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fadd contract float %m, %c\n  ret "
         "float %r\n",
         "function(drovane-combine)", "fma(a, b, c)"},
        {"sylmark---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fadd contract float %c, %m\n  ret "
         "float %r\n",
         "function(drovane-combine)", "fma(a, b, c)"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fadd float %m, %c\n  ret float %r\n",
         "function(drovane-combine)", "fadd"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  call void @use(float %m)\n  %r = fadd "
         "contract float %m, %c\n  ret float %r\n",
         "function(drovane-combine)", "fadd"},
        {"x86_64-unknown-linux-gnu",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fadd contract float %m, %c\n  ret "
         "float %r\n",
         "function(drovane-combine)", "fadd"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fsub contract float %m, %c\n  ret "
         "float %r\n",
         "function(drovane-combine)", "fma(a, b, -c)"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fsub contract float %c, %m\n  ret "
         "float %r\n",
         "function(drovane-combine)", "fma(a, -b, c)"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float 2.0)\n  %r = fsub contract float %c, %m\n  ret "
         "float %r\n",
         "function(drovane-combine)", "fma(a, float -2.000000e+00, c)"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fsub contract float -0.0, %m\n  ret "
         "float %r\n",
         "function(drovane-combine)", "fsub"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fsub contract float %m, 2.0\n  ret "
         "float %r\n",
         "function(instcombine,drovane-combine)", "fma(a, b, float -2.000000e+00)"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %n = call float @llvm.drovane.1434.f32(float "
         "%c, float %d)\n  %r = fsub contract float %m, %n\n  ret float %r\n",
         "function(drovane-combine)", "fma(a, b, -call llvm.drovane.1434.f32)"},
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %n = call float @llvm.drovane.1434.f32(float "
         "%c, float %d)\n  %r = fadd contract float %m, %n\n  ret float %r\n",
         "function(drovane-combine)", "fma(a, b, call llvm.drovane.1434.f32)"},
        {"drovane---vbs2",
         "  %m = call <2 x float> @llvm.drovane.1434.v2f32(<2 x float> %a, <2 x float> %b)\n  %r = fadd contract <2 x "
         "float> %m, %c\n  ret <2 x float> %r\n",
         "function(drovane-combine)", "fma(a, b, c)", "<2 x float>"},
        // In the default pipeline the fusion follows instruction combining.
        {"drovane---vbs2",
         "  %m = call float @llvm.drovane.1434.f32(float %a, float %b)\n  %r = fadd contract float %m, %c\n  ret "
         "float %r\n",
         "default<O2>", "fma(a, b, c)"},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::string(K.Triple) + " " + K.Pipeline + "\n" + K.Body);
        LLVMContext C;
        std::unique_ptr<Module> M = llx_test::parse(C, combineIR(K.Triple, K.Body, K.Ty));
        ASSERT_TRUE(M);
        llx_test::run(*M, K.Pipeline);
        EXPECT_EQ(returnedText(*M), K.Want);
        if (StringRef(K.Want).startswith("fma")) {
            unsigned Multiplies = 0;
            // Counts calls by name prefix, which covers the f32 and the v2f32 form. The bodies
            // contain direct calls only, so the callee is never null here.
            for (Instruction &I : instructions(*M->getFunction("f")))
                if (auto *Call = dyn_cast<CallInst>(&I))
                    Multiplies += Call->getCalledFunction()->getName().startswith("llvm.drovane.1434");
            // A wanted text that mentions 1434 has the second product as its addend, so one
            // multiply must remain. In the other fused rows the single product has been absorbed
            // and none may be left.
            EXPECT_EQ(Multiplies, StringRef(K.Want).contains("1434") ? 1u : 0u) << "the fused multiply is gone";
        }
    }
}

// The lanes a chain of insertelements puts into undef: lane -> "x[i]".
std::vector<std::string> lanes(const Value *V, unsigned N)
{
    // Lanes no insertelement touches keep this text.
    std::vector<std::string> Lanes(N, "undef");
    while (const auto *Ins = dyn_cast<InsertElementInst>(V)) {
        unsigned Lane = cast<ConstantInt>(Ins->getOperand(2))->getZExtValue();
        // The expansion is expected to use 32-bit indices for inserts and 64-bit indices for
        // extracts.
        EXPECT_EQ(Ins->getOperand(2)->getType()->getIntegerBitWidth(), 32u);
        const auto *Ext = dyn_cast<ExtractElementInst>(Ins->getOperand(1));
        if (!Ext) {
            ADD_FAILURE() << "lane " << Lane << " is no extract";
            break;
        }
        EXPECT_EQ(Ext->getIndexOperand()->getType()->getIntegerBitWidth(), 64u);
        // The walk starts at the last insert and goes backwards, so the first entry seen for a
        // lane is the one that takes effect; an earlier insert into the same lane must not replace
        // it.
        if (Lanes[Lane] == "undef")
            Lanes[Lane] = Ext->getVectorOperand()->getName().str() + "[" +
                          std::to_string(cast<ConstantInt>(Ext->getIndexOperand())->getZExtValue()) + "]";
        V = Ins->getOperand(0);
    }
    // The chain has to start from undef. If it started from x, the lanes reported as undef would
    // really carry x's elements.
    EXPECT_TRUE(isa<UndefValue>(V));
    return Lanes;
}

// Mask values 0 to 3 choose from x and 4 to 7 from y, less 4: the mask 7, 6, 1, 4 becomes y[3],
// y[2], x[1], y[0]. An undefined mask entry gets no insert, so the mask made up of them returns
// plain undef. The last two rows show that drovane-combine does not expand shuffles and that the
// other pass leaves x86_64 alone.
TEST(LlxCombine, ShuffleExpansion)
{
    struct Case {
        const char *Triple, *Mask, *Pipeline;
        std::vector<std::string> Want; // empty: the shuffle stays
    } Cases[] = {
        {"drovane---vbs2",
         "<i32 0, i32 5, i32 undef, i32 3>",
         "function(drovane-inexpensive-combine)",
         {"x[0]", "y[1]", "undef", "x[3]"}},
        {"sylmark32---vbs2",
         "<i32 7, i32 6, i32 1, i32 4>",
         "function(drovane-inexpensive-combine)",
         {"y[3]", "y[2]", "x[1]", "y[0]"}},
        {"drovane---vbs2",
         "<i32 undef, i32 undef, i32 undef, i32 undef>",
         "function(drovane-inexpensive-combine)",
         {"undef", "undef", "undef", "undef"}},
        {"drovane---vbs2", "<i32 0, i32 5, i32 undef, i32 3>", "function(drovane-combine)", {}},
        {"x86_64-unknown-linux-gnu", "<i32 0, i32 5, i32 undef, i32 3>", "function(drovane-inexpensive-combine)", {}},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::string(K.Triple) + " " + K.Mask + " " + K.Pipeline);
        LLVMContext C;
        std::unique_ptr<Module> M = llx_test::parse(C, std::string("target triple = \"") + K.Triple + R"("
define <4 x float> @f(<4 x float> %x, <4 x float> %y) {
  %s = shufflevector <4 x float> %x, <4 x float> %y, <4 x i32> )" +
                                                           K.Mask + R"(
  ret <4 x float> %s
}
)");
        ASSERT_TRUE(M);
        llx_test::run(*M, K.Pipeline);
        const Value *Ret = nullptr;
        unsigned Shuffles = 0;
        for (Instruction &I : instructions(*M->getFunction("f"))) {
            Shuffles += isa<ShuffleVectorInst>(I);
            if (auto *R = dyn_cast<ReturnInst>(&I))
                Ret = R->getReturnValue();
        }
        ASSERT_TRUE(Ret);
        if (K.Want.empty()) {
            // The shuffle must still be there, neither expanded nor folded away.
            EXPECT_EQ(Shuffles, 1u);
            continue;
        }
        EXPECT_EQ(Shuffles, 0u);
        EXPECT_EQ(lanes(Ret, 4), K.Want);
    }
}

} // namespace
