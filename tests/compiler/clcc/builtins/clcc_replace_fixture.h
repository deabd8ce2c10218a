#ifndef TESTS_CLCC_REPLACE_FIXTURE_H
#define TESTS_CLCC_REPLACE_FIXTURE_H

// The built-in replacement pass run on modules from text in one of the
// three math modes, and the calls it leaves or makes.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "compiler/clcc/builtins/vexa_clcc_replace_bifs.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace clcc_test {

class ReplaceFixture : public RewriteFixture {
  protected:
    const clcc::target_config &mode_config(clcc::math_mode mode)
    {
        clcc::target_creation creation;
        config_ = std::make_unique<clcc::target_config>(creation, false);
        config_->fast_relaxed_math = mode != clcc::math_mode::precise;
        config_->denorms_are_zero = mode == clcc::math_mode::fast_ftz;
        return *config_;
    }

    // The pass's answer as the pass manager reads it.
    llvm::PreservedAnalyses run_replace(llvm::Module &module, clcc::math_mode mode = clcc::math_mode::precise)
    {
        clcc::clcc_replace_bifs_drovane_pass pass(&mode_config(mode));
        llvm::ModuleAnalysisManager analyses;
        return pass.run(module, analyses);
    }
    bool replace(llvm::Module &module, clcc::math_mode mode = clcc::math_mode::precise)
    {
        return !run_replace(module, mode).areAllPreserved();
    }

    // The module of `ir` run in `mode`: @f is left as it was, no function
    // is declared and every analysis is preserved.
    void expect_left_alone(const char *ir, clcc::math_mode mode)
    {
        SCOPED_TRACE(ir);
        auto module = parse(ir);
        ASSERT_NE(module, nullptr);
        const std::string before = body(*module, "f");
        const size_t functions = module->size();
        EXPECT_TRUE(run_replace(*module, mode).areAllPreserved());
        EXPECT_EQ(body(*module, "f"), before);
        EXPECT_EQ(module->size(), functions);
    }

    // @f calling `callee` (result `result`, parameter types `params`) with
    // the typed operands `args` and returning its result; @f's own
    // parameters are `f_params`.
    static std::string one_call(const std::string &result, const std::string &callee, const std::string &params,
                                const std::string &args, const std::string &f_params = "")
    {
        return "declare " + result + " @" + callee + "(" + params + ")\n" + "define " + result + " @f(" + f_params +
               ") {\n  %r = call " + result + " @" + callee + "(" + args + ")\n  ret " + result + " %r\n}\n";
    }

    // A <4 x float> constant of the lanes, each a value a float holds.
    static std::string float4_constant(const double *lanes)
    {
        std::string text = "<4 x float> <";
        for (unsigned i = 0; i < 4; i++)
            text += (i ? ", float " : "float ") + fp_text(lanes[i]);
        return text + ">";
    }
    // The <4 x float> @f returns, folded, lane by lane against `expected`.
    void expect_float4_result(llvm::Module &module, const float *expected)
    {
        fold(module);
        llvm::Constant *value = returned(module, "f");
        ASSERT_NE(value, nullptr);
        for (unsigned i = 0; i < 4; i++) {
            auto *lane = llvm::dyn_cast_or_null<llvm::ConstantFP>(value->getAggregateElement(i));
            ASSERT_NE(lane, nullptr);
            EXPECT_EQ(lane->getValueAPF().convertToFloat(), expected[i]) << "lane " << i;
        }
    }

    // The first call in the function; null (and a failure) when none.
    static llvm::CallInst *first_call(llvm::Module &module, const char *function)
    {
        for (llvm::BasicBlock &block : *module.getFunction(function))
            for (llvm::Instruction &instruction : block)
                if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                    return call;
        ADD_FAILURE() << "no call in @" << function;
        return nullptr;
    }
    static std::string callee_name(llvm::Module &module, const char *function)
    {
        llvm::CallInst *call = first_call(module, function);
        if (call == nullptr || call->getCalledFunction() == nullptr)
            return "";
        return call->getCalledFunction()->getName().str();
    }
};

} // namespace clcc_test

#endif
