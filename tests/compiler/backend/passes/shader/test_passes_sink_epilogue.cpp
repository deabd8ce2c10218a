// VexaSinkEpilogue: the position writes (llvm.drovane.1658, then 1659) end
// up right before their block's terminator, in use order, never leaving
// their block; the result says whether any declaration had calls.

#include "compiler/backend/passes/shader/vexa_passes_sink_epilogue.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// The declarations of 1658 and 1659, as the intrinsic table gives them.
std::string declarations()
{
    // The context and module live just for this function. The printed text is what leaves, so each
    // test can parse it into a context of its own.
    LLVMContext C;
    Module Scratch("scratch", C);
    std::string Text;
    raw_string_ostream OS(Text);
    for (vexa::intrinsic::ID Id : {1658u, 1659u}) {
        Function *F = vexa::intrinsic::getDeclaration(&Scratch, Id);
        // EXPECT_NE records a failure but goes on, so the null test below is still needed before F
        // is printed.
        EXPECT_NE(F, nullptr);
        if (F != nullptr)
            OS << *F;
    }
    return OS.str();
}

// A call of Id whose first integer argument is Tag (the others undef), to
// tell the calls apart.
std::string call(vexa::intrinsic::ID Id, int Tag)
{
    LLVMContext C;
    // The signature comes from the intrinsic table, so the call text matches what declarations()
    // prints for the same Id.
    FunctionType *Type = vexa::intrinsic::getType(C, Id);
    EXPECT_NE(Type, nullptr);
    // ASSERT_NE can't be used in a function that returns a value, so a missing type is reported
    // above and ends here with an empty string.
    if (Type == nullptr)
        return "";
    std::string Text;
    raw_string_ostream OS(Text);
    OS << "  call void @" << vexa::intrinsic::getName(Id) << "(";
    bool Tagged = false;
    for (unsigned I = 0; I < Type->getNumParams(); ++I) {
        // The separator is streamed while print's argument is evaluated, so it lands before the
        // type: nothing ahead of parameter 0, ", " ahead of the later ones.
        Type->getParamType(I)->print(OS << (I != 0 ? ", " : ""));
        // Just the first i32 takes the tag. The others become undef, which is no ConstantInt, so
        // shape() finds the tag as the first constant argument.
        if (!Tagged && Type->getParamType(I)->isIntegerTy(32)) {
            OS << " " << Tag;
            Tagged = true;
        } else {
            OS << " undef";
        }
    }
    EXPECT_TRUE(Tagged) << "no i32 parameter to tag";
    OS << ")\n";
    return OS.str();
}

// Each instruction of Block: "1658:<tag>" for a call of 1658, likewise for
// 1659, else its opcode name.
std::vector<std::string> shape(BasicBlock &Block)
{
    std::vector<std::string> Shape;
    for (Instruction &I : Block) {
        auto *Call = dyn_cast<CallInst>(&I);
        vexa::intrinsic::ID Id = vexa::intrinsic::not_intrinsic;
        // getCalledFunction() is null for an indirect call. Such a call keeps not_intrinsic and is
        // listed by its opcode.
        if (Call != nullptr && Call->getCalledFunction() != nullptr)
            Id = vexa::intrinsic::lookupIntrinsicID(Call->getCalledFunction()->getName());
        if (Id == vexa::intrinsic::not_intrinsic) {
            Shape.push_back(I.getOpcodeName());
            continue;
        }
        // Stays "?" if the call has no constant integer argument, so a lost tag shows up in the
        // comparison.
        std::string Tag = "?";
        for (Value *Arg : Call->args())
            if (auto *C = dyn_cast<ConstantInt>(Arg)) {
                Tag = std::to_string(C->getSExtValue());
                break;
            }
        Shape.push_back(std::to_string(Id) + ":" + Tag);
    }
    return Shape;
}

using Shape = std::vector<std::string>;

// Parses Body behind the declarations and runs the pass over it. C is declared before M because
// members are destroyed in reverse order, and the module must go before its context.
struct Sunk {
    LLVMContext C;
    std::unique_ptr<Module> M;
    PassesRun Run;

    // Runs repeats the pass on the same module. Run is overwritten each time, so with Runs = 2 it
    // holds the result of the second run.
    explicit Sunk(const std::string &Body, unsigned Runs = 1)
    {
        M = parseIR(C, declarations() + Body);
        // A failed parse leaves M null and Run at its default, so a test has to check M before it
        // calls block().
        if (M == nullptr)
            return;
        for (unsigned I = 0; I < Runs; ++I)
            Run = runPasses(*M, {"vexa-sink-epilogue"});
    }
    // Function must name a function of the module, as the lookup is dereferenced directly. An
    // unknown block name is a test failure, and the entry block is returned because a reference
    // has to refer to something.
    BasicBlock &block(const char *Function, const char *Name)
    {
        for (BasicBlock &B : *M->getFunction(Function))
            if (B.getName() == Name)
                return B;
        ADD_FAILURE() << "no block " << Name;
        return M->getFunction(Function)->getEntryBlock();
    }
};

TEST(PassesSinkEpilogue, Registration)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("vexa-sink-epilogue"));
    ASSERT_NE(Info, nullptr);
    // The registered name is empty, while the pass object gives its own name, as checked further
    // down. The two come from different places.
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(dynamic_cast<vexa::VexaSinkEpilogue *>(P.get()), nullptr);
    EXPECT_EQ(P->getPassKind(), PT_Module);
    std::unique_ptr<Pass> Made(vexa::createVexaSinkEpiloguePass());
    EXPECT_EQ(Made->getPassName(), "Vexa Sink Epilogue");
    // Both are the address that identifies the pass to LLVM, so this ties the factory's object to
    // the registry entry.
    EXPECT_EQ(Made->getPassID(), Info->getTypeInfo());
}

TEST(PassesSinkEpilogue, NothingToSinkReportsNoChange)
{
    // No declaration at all, and a declaration of 1658 without calls.
    expectUnchanged("define void @f() {\n  ret void\n}\n", "vexa-sink-epilogue");
    expectUnchanged(declarations() + "define void @f() {\n  %a = add i32 1, 2\n  ret void\n}\n", "vexa-sink-epilogue");
}

TEST(PassesSinkEpilogue, CallAlreadyInPlaceStaysAndReportsAChange)
{
    Sunk S("define void @f(i32 %x) {\nentry:\n  %a = add i32 %x, 1\n" + call(1658, 1) + "  ret void\n}\n");
    ASSERT_NE(S.M, nullptr);
    EXPECT_TRUE(S.Run.Ok);
    // The block comes out in the order it went in (add, call, ret), yet a change is reported:
    // having a call is enough, whether or not it had to move.
    EXPECT_TRUE(S.Run.Changed);
    EXPECT_EQ(shape(S.block("f", "entry")), (Shape{"add", "1658:1", "ret"}));
}

TEST(PassesSinkEpilogue, Calls1658StandBefore1659)
{
    // The input has 1659 first. Calls of 1658 are moved first, so 8 goes before br; then 9 goes
    // before br too and so lands behind 8.
    Sunk S("define void @f(i32 %x) {\nentry:\n" + call(1659, 9) + "  %a = add i32 %x, 1\n" + call(1658, 8) +
           "  br label %next\nnext:\n  ret void\n}\n");
    ASSERT_NE(S.M, nullptr);
    EXPECT_TRUE(S.Run.Changed);
    EXPECT_EQ(shape(S.block("f", "entry")), (Shape{"add", "1658:8", "1659:9", "br"}));
}

TEST(PassesSinkEpilogue, UseOrderIsTheReverseOfCreation)
{
    // Parsed A then B: B's use comes first in the declaration's list.
    Sunk S("define void @f(i32 %x) {\nentry:\n" + call(1658, 1) + call(1658, 2) +
           "  %a = add i32 %x, 1\n  ret void\n}\n");
    ASSERT_NE(S.M, nullptr);
    // The use list gives 2, then 1. Moving 2 before ret and then 1 before ret leaves 2 ahead of 1,
    // the reverse of the source text.
    EXPECT_EQ(shape(S.block("f", "entry")), (Shape{"add", "1658:2", "1658:1", "ret"}));
}

TEST(PassesSinkEpilogue, CallsStayInTheirOwnBlocksAndFunctions)
{
    // Calls 1 and 3 share one declaration and so one use list, though they stand in different
    // functions. Each must go to the terminator of its own block.
    Sunk S("define void @f(i1 %c, i32 %x) {\nentry:\n" + call(1658, 1) +
           "  %a = add i32 %x, 1\n  br i1 %c, label %left, label %right\nleft:\n" + call(1659, 2) +
           "  %b = mul i32 %a, 3\n  br label %right\nright:\n  ret void\n}\n"
           "define void @g(i32 %x) {\nentry:\n" +
           call(1658, 3) + "  %a = sub i32 %x, 1\n  ret void\n}\n");
    ASSERT_NE(S.M, nullptr);
    EXPECT_TRUE(S.Run.Ok);
    EXPECT_EQ(shape(S.block("f", "entry")), (Shape{"add", "1658:1", "br"}));
    EXPECT_EQ(shape(S.block("f", "left")), (Shape{"mul", "1659:2", "br"}));
    EXPECT_EQ(shape(S.block("f", "right")), (Shape{"ret"}));
    EXPECT_EQ(shape(S.block("g", "entry")), (Shape{"sub", "1658:3", "ret"}));
}

TEST(PassesSinkEpilogue, SecondRunKeepsTheOrder)
{
    // Use order for 1658 is 2, 1, and 1659 follows with 9, which gives 2, 1, 9 before ret. Moving
    // an instruction doesn't touch the use lists, so a second run meets the calls in the same
    // order.
    const std::string Body = "define void @f(i32 %x) {\nentry:\n" + call(1659, 9) + call(1658, 1) +
                             "  %a = add i32 %x, 1\n" + call(1658, 2) + "  ret void\n}\n";
    Sunk Once(Body);
    Sunk Twice(Body, 2);
    ASSERT_NE(Twice.M, nullptr);
    EXPECT_TRUE(Twice.Run.Changed);
    EXPECT_EQ(shape(Once.block("f", "entry")), (Shape{"add", "1658:2", "1658:1", "1659:9", "ret"}));
    // Once and Twice hold separate modules in separate contexts, so they are compared by their
    // shapes and not by instruction pointers.
    EXPECT_EQ(shape(Twice.block("f", "entry")), shape(Once.block("f", "entry")));
}

} // namespace
