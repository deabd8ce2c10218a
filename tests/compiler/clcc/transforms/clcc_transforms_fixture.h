#ifndef TESTS_CLCC_TRANSFORMS_FIXTURE_H
#define TESTS_CLCC_TRANSFORMS_FIXTURE_H

// A module from text with new-pass-manager analysis managers that know
// LLVM's analyses and the legality analysis, destroyed before the module
// they cached results of.

#include <gtest/gtest.h>

#include <llvm/IR/PassManager.h>
#include <llvm/Passes/PassBuilder.h>

#include <memory>

#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"
#include "tests/compiler/clcc/builtins/clcc_ir_fixture.h"

namespace clcc_test {

class TransformsFixture : public IrFixture {
  protected:
    // The module of the test; null (and a failure) when the text does not
    // parse.
    llvm::Module *load(const char *ir)
    {
        managers_.reset();
        module_ = parse(ir);
        managers_ = std::make_unique<Managers>();
        return module_.get();
    }
    llvm::Function &function(const char *name)
    {
        llvm::Function *f = module_->getFunction(name);
        EXPECT_NE(f, nullptr) << "no function @" << name;
        return *f;
    }
    llvm::ModuleAnalysisManager &modules() { return managers_->modules; }
    llvm::FunctionAnalysisManager &functions() { return managers_->functions; }

    struct Managers {
        Managers()
        {
            modules.registerPass([] { return clcc::kernel_transformation_analysis_pass(); });
            builder.registerModuleAnalyses(modules);
            builder.registerCGSCCAnalyses(cgsccs);
            builder.registerFunctionAnalyses(functions);
            builder.registerLoopAnalyses(loops);
            builder.crossRegisterProxies(loops, functions, cgsccs, modules);
        }
        llvm::LoopAnalysisManager loops;
        llvm::FunctionAnalysisManager functions;
        llvm::CGSCCAnalysisManager cgsccs;
        llvm::ModuleAnalysisManager modules;
        llvm::PassBuilder builder;
    };

    std::unique_ptr<llvm::Module> module_;
    std::unique_ptr<Managers> managers_;
};

} // namespace clcc_test

#endif
