#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_resume.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/Pass.h>

#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <string>
#include <vector>

using namespace vexa;
using namespace llvm;

namespace {

// A function pass that only notes that it ran.
class NotingPass : public FunctionPass {
  public:
    static char ID;
    NotingPass(std::string Name, std::vector<std::string> &Log) : FunctionPass(ID), Name(std::move(Name)), Log(Log) {}
    StringRef getPassName() const override { return Name; }
    bool runOnFunction(Function &) override
    {
        Log.push_back(Name);
        return true;
    }

  private:
    std::string Name;
    std::vector<std::string> &Log;
};
char NotingPass::ID = 0;

// What a function carries.
enum class Carries { Nothing, RecordWithoutFnmd, Name };

struct Fixture {
    VexaContext C;
    Module M{"resume", C};
    Function *F = nullptr;
    std::vector<std::string> Log;
    std::vector<std::unique_ptr<NotingPass>> Owned;

    Fixture(Carries What, const char *Name = "")
    {
        F = Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, "f", &M);
        IRBuilder<>(BasicBlock::Create(C, "entry", F)).CreateRetVoid();
        if (What == Carries::Nothing)
            return;
        auto *R = static_cast<VexaFunctionMetadata *>(allocateRecord(C, sizeof(VexaFunctionMetadata)));
        if (What == Carries::Name) {
            R->fnmd = static_cast<cmpbe_chunk_FNMD *>(allocateRecord(C, sizeof(cmpbe_chunk_FNMD)));
            R->fnmd->late_codegen.size = static_cast<uint32_t>(strlen(Name));
            R->fnmd->late_codegen.data = static_cast<uint8_t *>(allocateRecord(C, strlen(Name) + 1));
            memcpy(R->fnmd->late_codegen.data, Name, strlen(Name));
        }
        setFunctionMD(*F, VexaFunctionMD::create(C, R));
    }

    std::vector<Pass *> passes(const std::vector<const char *> &Names)
    {
        std::vector<Pass *> Passes;
        for (const char *N : Names) {
            Owned.push_back(std::make_unique<NotingPass>(N, Log));
            Passes.push_back(Owned.back().get());
        }
        return Passes;
    }

    bool run(const std::vector<Pass *> &Passes)
    {
        return vexa_run_function_passes(
            *F, Passes, [](Pass &P, Function &Fn) { return static_cast<FunctionPass &>(P).runOnFunction(Fn); });
    }
};

using Names = std::vector<const char *>;
using Ran = std::vector<std::string>;

TEST(LlxResume, PassesUpToTheNamedOneAreSkipped)
{
    const Names Five = {"one", "two", "three", "four", "five"};
    const struct {
        const char *What;
        Carries Carried;
        const char *Name;
        Names Passes;
        Ran Expected;
        bool Changed;
    } Cases[] = {
        {"no attachment", Carries::Nothing, "", Five, {"one", "two", "three", "four", "five"}, true},
        {"a record without fnmd", Carries::RecordWithoutFnmd, "", Five, {"one", "two", "three", "four", "five"}, true},
        {"an empty name", Carries::Name, "", Five, {"one", "two", "three", "four", "five"}, true},
        {"the third of five", Carries::Name, "three", Five, {"four", "five"}, true},
        {"the first", Carries::Name, "one", Five, {"two", "three", "four", "five"}, true},
        {"the last", Carries::Name, "five", Five, {}, false},
        {"no pass of that name", Carries::Name, "six", Five, {}, false},
        {"two of the name: the second runs", Carries::Name, "b", {"a", "b", "b", "c"}, {"b", "c"}, true},
        {"a prefix of a name", Carries::Name, "pass", {"pass1", "passes"}, {}, false},
        {"a name longer than the pass's", Carries::Name, "pass1", {"pass", "pass12"}, {}, false},
        {"case counts", Carries::Name, "Two", {"one", "two", "three"}, {}, false},
        {"no passes", Carries::Name, "one", {}, {}, false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        Fixture X(Case.Carried, Case.Name);
        std::string Before = vexa_metadata_to_yaml(getFunctionMD(*X.F));
        EXPECT_EQ(vexa_function_resume_name(*X.F), Case.Name);
        EXPECT_EQ(X.run(X.passes(Case.Passes)), Case.Changed);
        EXPECT_EQ(X.Log, Case.Expected);
        // The record is only read.
        EXPECT_EQ(vexa_metadata_to_yaml(getFunctionMD(*X.F)), Before);
        EXPECT_EQ(vexa_function_resume_name(*X.F), Case.Name);
    }
}

TEST(LlxResume, ADeclarationRunsNoPass)
{
    Fixture X(Carries::Nothing);
    X.F->deleteBody();
    ASSERT_TRUE(X.F->isDeclaration());
    EXPECT_FALSE(X.run(X.passes({"one", "two"})));
    EXPECT_TRUE(X.Log.empty());
}

TEST(LlxResume, EverySequenceAppliesTheRuleFromItsOwnFirstPass)
{
    const struct {
        const char *Name;
        Ran Expected;
    } Cases[] = {
        // The first sequence holds the name; the second starts over and has
        // no pass of it.
        {"a", {"b"}},
        // The first has none: it runs nothing; the second resumes after c.
        {"c", {"d"}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Fixture X(Carries::Name, Case.Name);
        std::vector<Pass *> First = X.passes({"a", "b"});
        std::vector<Pass *> Second = X.passes({"c", "d"});
        X.run(First);
        X.run(Second);
        EXPECT_EQ(X.Log, Case.Expected);
    }

    // The rule alone, as a pass manager of its own applies it.
    VexaResumePoint Point("x");
    EXPECT_TRUE(Point.pending());
    EXPECT_TRUE(Point.skip("w"));
    EXPECT_TRUE(Point.skip("x"));
    EXPECT_FALSE(Point.pending());
    EXPECT_FALSE(Point.skip("x"));
    EXPECT_FALSE(VexaResumePoint(StringRef()).skip("x"));
}

TEST(LlxResume, AFunctionOutsideAVexaContextHasNoName)
{
    LLVMContext Plain;
    Module M("plain", Plain);
    Function *F =
        Function::Create(FunctionType::get(Type::getVoidTy(Plain), false), GlobalValue::ExternalLinkage, "f", &M);
    MDTuple *Carrier = MDTuple::getDistinct(
        Plain, {MDString::get(Plain, "vexa.function"), MDString::get(Plain, "347: { 385: one }\n")});
    F->setMetadata("function_metadata", MDTuple::get(Plain, {Carrier}));
    EXPECT_EQ(vexa_function_resume_name(*F), "");
}

} // namespace
