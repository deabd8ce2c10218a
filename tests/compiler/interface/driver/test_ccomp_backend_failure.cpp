// The default back end's pipeline stopped by a pass that reports an error
// (not a fatal error or a fault): the compile fails with the pass's
// message, and the stopped pipeline, which still holds the machine code it
// made of the module, is not used again: the next compiles of the kind
// write what they wrote before.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/Module.h>

#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

using ccomp_test::Compiled;

const char kVertex[] = "#version 100\n"
                       "attribute vec4 position;\n"
                       "void main() { gl_Position = position * 2.0; }\n";

std::atomic<int> runs{0};

// An inline assembly output in a register class the target has none of:
// the selector reports it as an error of the function, after the machine
// function is made, and the pipeline stops there.
cmpbep_backend_run_action AddUnallocatableAsm(const cmpbep_backend_run &run, std::string *)
{
    runs++;
    for (llvm::Function &F : *run.module) {
        if (F.isDeclaration())
            continue;
        llvm::IRBuilder<> B(&*F.getEntryBlock().getFirstInsertionPt());
        auto *Type = llvm::FunctionType::get(B.getInt32Ty(), false);
        B.CreateCall(llvm::InlineAsm::get(Type, "", "={vexa_no_such_register}", /*hasSideEffects=*/true));
    }
    return CMPBEP_BACKEND_RUN_PIPELINE;
}

cmpbep_backend_run_action CountRun(const cmpbep_backend_run &, std::string *)
{
    runs++;
    return CMPBEP_BACKEND_RUN_PIPELINE;
}

class CcompBackendFailureTest : public ccomp_test::CountingCompileTest {
  protected:
    void TearDown() override
    {
        cmpbep_backend_set_run_hook(nullptr);
        CountingCompileTest::TearDown();
    }
    Compiled Compile() { return ccomp_test::compile(request, {{kVertex, CMPBE_STAGE_VERTEX}}); }
};

TEST_F(CcompBackendFailureTest, AStoppedPipelineFailsItsCompileAndIsNotRunAgain)
{
    cmpbep_backend_set_run_hook(CountRun);
    Compiled reference = Compile();
    ASSERT_EQ(reference.status, 0) << reference.logs[0];
    ASSERT_FALSE(reference.binaries[0].empty());

    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        runs = 0;
        cmpbep_backend_set_run_hook(AddUnallocatableAsm);
        Compiled failed = Compile();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(failed.status, 3);
        ASSERT_EQ(failed.logs.size(), 1u);
        EXPECT_EQ(failed.logs[0].rfind("0:1: L0005: ", 0), 0u) << failed.logs[0];
        EXPECT_NE(failed.logs[0].find("vexa_no_such_register"), std::string::npos) << failed.logs[0];
        EXPECT_EQ(failed.errors[0], 1u);
        EXPECT_TRUE(failed.binaries.empty() || failed.binaries[0].empty());

        // The same shader again: the binary of before.
        cmpbep_backend_set_run_hook(CountRun);
        Compiled next = Compile();
        ASSERT_EQ(next.status, 0) << next.logs[0];
        EXPECT_EQ(next.binaries[0], reference.binaries[0]);
    }
}

// A construct the selector refuses fails the compile with an info-log line
// that names the shader's function as the source did, without LLVM's
// "<unknown>:0:0" or the IR's entry wrapper and type.
TEST_F(CcompBackendFailureTest, ARefusedConstructNamesTheSourceFunction)
{
    const char shadow_grad_offset[] = "#version 300 es\n"
                                      "uniform highp sampler2DArrayShadow s;\n"
                                      "in vec4 p;\n"
                                      "out float r;\n"
                                      "void main() {\n"
                                      "    r = textureGradOffset(s, p, vec2(0.1), vec2(0.2), ivec2(1));\n"
                                      "    gl_Position = p;\n"
                                      "}\n";
    Compiled failed = ccomp_test::compile(request, {{shadow_grad_offset, CMPBE_STAGE_VERTEX}});
    EXPECT_EQ(failed.status, 3);
    ASSERT_EQ(failed.logs.size(), 1u);
    const std::string &log = failed.logs[0];
    EXPECT_NE(log.find("L0005: in function main: the texture operation has 5 further operands; its message takes "
                       "at most 4"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("<unknown>"), std::string::npos) << log;
    EXPECT_EQ(log.find("__start"), std::string::npos) << log;
}

} // namespace
