// The pre-selection pass's own rules and walks: narrow arithmetic of a
// truncated shift done in the shift's width, extended indexes of another
// block brought next to their getelementptr, the narrow FAU-move split of
// the second walk, and the flag block from the pass configuration.

#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/PatternMatch.h>
#include <llvm/IR/Verifier.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace llvm;
using namespace vexa;
using namespace llvm::PatternMatch;
namespace vi = vexa::intrinsic;

namespace {

// Body must define a function named f. Changed is the expected return value of the pass, and Check
// judges the function after the pass has run.
struct RuleCase {
    const char *Name;
    const char *Body;
    bool Changed;
    std::function<bool(Function &)> Check;
};

// Runs each case in a context and module of its own. The pass object is new each time too, so
// nothing it holds can pass from one case to the next.
void runCases(const char *Declarations, const std::vector<RuleCase> &Cases)
{
    for (const RuleCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext C;
        std::unique_ptr<Module> M = parseIR(C, std::string(Declarations) + Case.Body);
        ASSERT_TRUE(M);
        Function &F = *M->getFunction("f");
        DrovanePreISel Pass;
        EXPECT_EQ(Pass.runOnFunction(F), Case.Changed);
        // verifyModule returns true when the IR is broken, hence EXPECT_FALSE; the details go to
        // the error stream.
        EXPECT_FALSE(verifyModule(*M, &errs()));
        EXPECT_TRUE(Case.Check(F)) << printed(&F);
    }
}

// True only if the instruction is still in the function and nothing reads it. An erased one gives
// false, so the checks that call this expect the narrow original to stay behind without uses.
bool unused(Function &F, const char *Name)
{
    Instruction *I = findInst(F, Name);
    return I != nullptr && I->use_empty();
}

// The low bits of a sum or difference depend only on the low bits of its operands, so the work can
// be done wide and truncated afterwards. With x = 0xFFFF and a shifted value of 0x18, both ways
// give 0x0017 in 16 bits. The last two cases mark the limits: the truncated value must come from a
// shift, and an and is not widened.
TEST(PassesPreISelRules, NarrowArithmeticOfATruncatedShiftIsDoneInTheShiftsWidth)
{
    runCases("", {
                     {"add of x and a truncated shl",
                      "define i16 @f(i16 %x, i32 %y) {\n %s = shl i32 %y, 3\n %t = trunc i32 %s to i16\n"
                      " %a = add i16 %x, %t\n ret i16 %a\n}",
                      true,
                      [](Function &F) {
                          // The wide add must use the existing shift %s itself, not a copy of it,
                          // and the truncation has to come after the add.
                          Value *S = findInst(F, "s");
                          return match(returned(F), m_Trunc(m_Add(m_ZExt(m_Specific(F.getArg(0))), m_Specific(S)))) &&
                                 returned(F)->getType()->isIntegerTy(16) && unused(F, "a");
                      }},
                     {"sub of a truncated lshr and x keeps the shift first",
                      "define i16 @f(i16 %x, i32 %y) {\n %s = lshr i32 %y, 5\n %t = trunc i32 %s to i16\n"
                      " %d = sub i16 %t, %x\n ret i16 %d\n}",
                      true,
                      [](Function &F) {
                          // Subtraction does not commute, so the shift must stay on the left,
                          // where its truncation was. The next case checks the opposite order.
                          Value *S = findInst(F, "s");
                          return match(returned(F), m_Trunc(m_Sub(m_Specific(S), m_ZExt(m_Specific(F.getArg(0)))))) &&
                                 unused(F, "d");
                      }},
                     {"sub of x and a truncated ashr keeps x first",
                      "define i8 @f(i8 %x, i32 %y) {\n %s = ashr i32 %y, 2\n %t = trunc i32 %s to i8\n"
                      " %d = sub i8 %x, %t\n ret i8 %d\n}",
                      true,
                      [](Function &F) {
                          Value *S = findInst(F, "s");
                          return match(returned(F), m_Trunc(m_Sub(m_ZExt(m_Specific(F.getArg(0))), m_Specific(S))));
                      }},
                     {"vector lanes",
                      "define <2 x i16> @f(<2 x i16> %x, <2 x i32> %y) {\n %s = shl <2 x i32> %y, <i32 1, i32 1>\n"
                      " %t = trunc <2 x i32> %s to <2 x i16>\n %a = add <2 x i16> %t, %x\n ret <2 x i16> %a\n}",
                      true,
                      [](Function &F) {
                          // The same form by lanes: the zext and trunc work on whole vectors, and
                          // the shift remains the first operand, as in the source.
                          Value *S = findInst(F, "s");
                          return match(returned(F), m_Trunc(m_Add(m_Specific(S), m_ZExt(m_Specific(F.getArg(0))))));
                      }},
                     {"a truncated mul is left alone",
                      "define i16 @f(i16 %x, i32 %y) {\n %s = mul i32 %y, 3\n %t = trunc i32 %s to i16\n"
                      " %a = add i16 %x, %t\n ret i16 %a\n}",
                      false, [](Function &F) { return returned(F) == findInst(F, "a"); }},
                     {"an and is left alone",
                      "define i16 @f(i16 %x, i32 %y) {\n %s = shl i32 %y, 3\n %t = trunc i32 %s to i16\n"
                      " %a = and i16 %x, %t\n ret i16 %a\n}",
                      false, [](Function &F) { return returned(F) == findInst(F, "a"); }},
                 });
}

// A template with two places to fill: the "%s" line, for extra code in the entry block, and the
// word "sext". The index is extended in entry but used only in the block "use".
const char *const GepFunction = "define i32 @f(i32 addrspace(1)* %p, i32 %i, i1 %c) {\n"
                                "entry:\n"
                                " %e = sext i32 %i to i64\n"
                                "%s"
                                " br i1 %c, label %use, label %other\n"
                                "use:\n"
                                " %g = getelementptr i32, i32 addrspace(1)* %p, i64 %e\n"
                                " %v = load i32, i32 addrspace(1)* %g\n"
                                " ret i32 %v\n"
                                "other:\n"
                                " ret i32 0\n"
                                "}\n";

// Fills the template by searching, since a printf-style call would read the % of the IR names as
// conversions. Each search takes the first hit, and the extension stands before the extra code, so
// a "sext" inside Extra would not be touched.
std::string gepFunction(const char *Extra, const char *Ext = "sext")
{
    std::string Text = GepFunction;
    Text.replace(Text.find("%s"), 2, Extra);
    Text.replace(Text.find("sext"), 4, Ext);
    return Text;
}

TEST(PassesPreISelRules, AnExtendedIndexOfAnotherBlockComesNextToItsGetelementptr)
{
    // The cases keep only the c_str() pointers, so these strings have to live until runCases
    // returns.
    const std::string Moved = gepFunction("");
    const std::string ZExt = gepFunction("", "zext");
    // The store is a second use of %e in the entry block, which rules out simply moving the
    // extension away from it.
    const std::string Shared = gepFunction(" store i64 %e, i64 addrspace(1)* null\n");
    const std::string Near = "define i32 @f(i32 addrspace(1)* %p, i32 %i) {\n"
                             " %e = sext i32 %i to i64\n"
                             " %g = getelementptr i32, i32 addrspace(1)* %p, i64 %e\n"
                             " %v = load i32, i32 addrspace(1)* %g\n"
                             " ret i32 %v\n"
                             "}\n";
    runCases("", {
                     {"one use: moved", Moved.c_str(), true,
                      [](Function &F) {
                          // The very instruction %e must now stand directly before the
                          // getelementptr, in its block, and still be its index operand.
                          Instruction *E = findInst(F, "e");
                          auto *G = cast<GetElementPtrInst>(findInst(F, "g"));
                          return E->getParent() == G->getParent() && E->getNextNode() == G && G->getOperand(1) == E;
                      }},
                     {"zext, one use: moved", ZExt.c_str(), true,
                      [](Function &F) { return findInst(F, "e")->getNextNode() == findInst(F, "g"); }},
                     {"two uses: cloned", Shared.c_str(), true,
                      [](Function &F) {
                          Instruction *E = findInst(F, "e");
                          auto *G = cast<GetElementPtrInst>(findInst(F, "g"));
                          auto *Clone = dyn_cast<SExtInst>(G->getOperand(1));
                          // The original stays in entry for the store, its one remaining use. The
                          // getelementptr reads a new sext of the same argument, placed directly
                          // before it.
                          return E->getParent() == &F.getEntryBlock() && Clone != nullptr && Clone != E &&
                                 Clone->getNextNode() == G && Clone->getOperand(0) == F.getArg(1) && E->hasOneUse();
                      }},
                     {"same block: left alone", Near.c_str(), false,
                      [](Function &F) { return findInst(F, "e")->getNextNode() == findInst(F, "g"); }},
                 });
}

// The same intrinsic declared for two operand types, the 14-byte vector that is split and the
// four-word one that is not.
const char *const FauMove = "declare void @llvm.drovane.1555.v14i8(i32, <14 x i8>, i64)\n"
                            "declare void @llvm.drovane.1555.v4i32(i32, <4 x i32>, i64)\n";

unsigned fauMoves(Function &F)
{
    return countInsts(F, [](Instruction &I) { return vexa_intrinsic_id(&I) == vi::drovane_move_to_fau; });
}

// The function holds nothing but the move, so a returned true can only come from the split.
TEST(PassesPreISelRules, ANarrowFauMoveSplitAloneReportsAChange)
{
    runCases(FauMove, {
                          {"fourteen bytes",
                           "define void @f(<14 x i8> %v) {\n"
                           " call void @llvm.drovane.1555.v14i8(i32 3, <14 x i8> %v, i64 8)\n ret void\n}",
                           true,
                           [](Function &F) {
                               SmallVector<Type *, 2> Types;
                               // Collected in instruction order, so the comparison below checks
                               // the order of the two moves as well as their types.
                               for (Instruction &I : instructions(F))
                                   if (vexa_intrinsic_id(&I) == vi::drovane_move_to_fau)
                                       Types.push_back(cast<CallInst>(I).getArgOperand(1)->getType());
                               Type *I8 = Type::getInt8Ty(F.getContext());
                               Type *I16 = Type::getInt16Ty(F.getContext());
                               // The 14 bytes become a move of 8 bytes and one of the remaining 6,
                               // the latter as three 16-bit lanes: 8 + 3 * 2 = 14.
                               return Types.size() == 2 && Types[0] == FixedVectorType::get(I8, 8) &&
                                      Types[1] == FixedVectorType::get(I16, 3);
                           }},
                          {"four words stay",
                           "define void @f(<4 x i32> %v) {\n"
                           " call void @llvm.drovane.1555.v4i32(i32 3, <4 x i32> %v, i64 8)\n ret void\n}",
                           false, [](Function &F) { return fauMoves(F) == 1; }},
                      });
}

// The other tests call runOnFunction on a bare pass object. This one goes through a pass manager
// that also holds the target's pass configuration.
TEST(PassesPreISelRules, ThePassRunsUnderThePassConfigurationOfItsMachine)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, "define i16 @f(i16 %x, i32 %y) {\n %s = shl i32 %y, 3\n"
                                           " %t = trunc i32 %s to i16\n %a = add i16 %x, %t\n ret i16 %a\n}\n");
    ASSERT_TRUE(M);
    PassesTestTargetMachine TM("+arch_warpwidth4");
    legacy::PassManager PM;
    // The configuration is added ahead of the pass, so that it is there when the pass runs. The
    // pass manager owns both and deletes them.
    PM.add(TM.createPassConfig(PM));
    PM.add(createDrovanePreISelPass());
    EXPECT_TRUE(PM.run(*M));
    EXPECT_FALSE(verifyModule(*M, &errs()));
    Function &F = *M->getFunction("f");
    // The same widening as in the first arithmetic case, so having a configuration does not stop
    // that rule.
    EXPECT_TRUE(match(returned(F), m_Trunc(m_Add(m_ZExt(m_Value()), m_Shl(m_Value(), m_SpecificInt(3))))));
}

// The 1525 calls that are still read, by result type.
std::vector<std::string> readLoadTypes(Function &F)
{
    // Skips calls whose result is unused, because a load that was replaced may still stand in the
    // function. The types are kept as text so that they can be compared with the table.
    std::vector<std::string> Types;
    for (Instruction &I : instructions(F))
        if (vexa_intrinsic_id(&I) == vi::drovane_ld_var_flat && !I.use_empty()) {
            std::string Text;
            raw_string_ostream OS(Text);
            I.getType()->print(OS);
            // OS.str() flushes the stream into Text before the string is copied.
            Types.push_back(OS.str());
        }
    return Types;
}

// A load of four lanes is cut down to the lanes up to the highest one read: lane 0 alone gives
// i32, lane 2 gives three lanes. With the flag set, the lone lane 0 becomes a vector of two.
TEST(PassesPreISelRules, TheMachinesLoneLaneIssueKeepsTwoLanesOfAnIntegerLoad)
{
    const struct {
        const char *Name;
        bool Issue;
        const char *Lane;
        std::vector<std::string> Want;
    } Cases[] = {
        {"lane 0 without the issue", false, "0", {"i32"}},
        {"lane 0 with the issue", true, "0", {"<2 x i32>"}},
        // Only a lone lane 0 is widened: lanes 0-2 are read either way.
        {"lane 2 with the issue", true, "2", {"<3 x i32>"}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext C;
        std::unique_ptr<Module> M =
            parseIR(C, std::string("declare <4 x i32> @llvm.drovane.1525.v4i32(i64, i32)\n"
                                   "define i32 @f() {\n"
                                   " %v = call <4 x i32> @llvm.drovane.1525.v4i32(i64 0, i32 1)\n"
                                   " %e = extractelement <4 x i32> %v, i32 ") +
                           Case.Lane + "\n ret i32 %e\n}\n");
        ASSERT_TRUE(M);
        // Declared before the pass manager and so destroyed after it, which keeps the machine
        // alive as long as the configuration made from it.
        PassesTestTargetMachine TM;
        // Set before the configuration is created and the passes run, so the pass sees this case's
        // value.
        TM.View.hw_issue_gx01_8467 = Case.Issue;
        legacy::PassManager PM;
        PM.add(TM.createPassConfig(PM));
        PM.add(createDrovanePreISelPass());
        // True in every case, with or without the flag, since even the widened load has fewer than
        // the four lanes it started with.
        EXPECT_TRUE(PM.run(*M));
        EXPECT_FALSE(verifyModule(*M, &errs()));
        // Comparing the whole list also checks that exactly one load is still read.
        EXPECT_EQ(readLoadTypes(*M->getFunction("f")), Case.Want) << printed(M->getFunction("f"));
    }
}

} // namespace
