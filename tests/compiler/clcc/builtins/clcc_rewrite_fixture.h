#ifndef TESTS_CLCC_REWRITE_FIXTURE_H
#define TESTS_CLCC_REWRITE_FIXTURE_H

// The trivial built-in rewriting run on modules from text: at link or in
// the optimisation pipeline, for a sub-group size; the rewritten
// functions' bodies as text; and their results folded (LLVM's instruction
// simplification and constant folding, and the Drovane folds) to
// constants.

#include <gtest/gtest.h>

#include <llvm/Analysis/ConstantFolding.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Scalar/InstSimplifyPass.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/llvm-changes/ir/vexa_llx_fold_pass.h"
#include "tests/compiler/clcc/builtins/clcc_ir_fixture.h"

namespace clcc_test {

class RewriteFixture : public IrFixture {
  protected:
    // The configuration of a device with `sub_group_size` lanes (4, 8 or
    // 16).
    const clcc::target_config &config(uint8_t sub_group_size = 4)
    {
        clcc::target_creation creation;
        creation.sub_group_size = sub_group_size;
        creation.sub_group_size_code = sub_group_size == 16 ? 3 : sub_group_size == 8 ? 2 : 1;
        config_ = std::make_unique<clcc::target_config>(creation, false);
        return *config_;
    }

    // The pass's answer as the pass manager reads it.
    llvm::PreservedAnalyses run_pass(llvm::Module &module, bool at_link, uint8_t sub_group_size = 4)
    {
        clcc::clcc_rewrite_trivial_bifs_pass pass(&config(sub_group_size), at_link);
        llvm::ModuleAnalysisManager analyses;
        return pass.run(module, analyses);
    }
    // Whether the pass reported a change.
    bool rewrite(llvm::Module &module, bool at_link, uint8_t sub_group_size = 4)
    {
        return !run_pass(module, at_link, sub_group_size).areAllPreserved();
    }

    // A function's instructions, one a line, as LLVM prints them.
    static std::string body(llvm::Module &module, const char *function)
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        for (llvm::BasicBlock &block : *module.getFunction(function))
            for (llvm::Instruction &instruction : block) {
                instruction.print(out);
                out << "\n";
            }
        return out.str();
    }

    void fold(llvm::Module &module)
    {
        llvm::LoopAnalysisManager loops;
        llvm::FunctionAnalysisManager functions;
        llvm::CGSCCAnalysisManager sccs;
        llvm::ModuleAnalysisManager modules;
        llvm::PassBuilder builder;
        builder.registerModuleAnalyses(modules);
        builder.registerCGSCCAnalyses(sccs);
        builder.registerFunctionAnalyses(functions);
        builder.registerLoopAnalyses(loops);
        builder.crossRegisterProxies(loops, functions, sccs, modules);
        llvm::FunctionPassManager passes;
        passes.addPass(llvm::InstSimplifyPass());
        passes.addPass(vexa::DrovaneFoldPass());
        passes.addPass(llvm::InstSimplifyPass());
        for (llvm::Function &function : module)
            if (!function.isDeclaration())
                passes.run(function, functions);
        // Casts between integers and vectors stay constant expressions
        // until the data layout gives their lane order.
        for (llvm::Function &function : module)
            for (llvm::BasicBlock &block : function)
                for (llvm::Instruction &instruction : block)
                    for (llvm::Use &use : instruction.operands())
                        if (auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(use.get()))
                            use.set(llvm::ConstantFoldConstant(expression, module.getDataLayout()));
    }

    // The value the function returns, when a constant.
    static llvm::Constant *returned(llvm::Module &module, const std::string &function)
    {
        llvm::Function *f = module.getFunction(function);
        if (f == nullptr)
            return nullptr;
        for (llvm::BasicBlock &block : *f)
            if (auto *ret = llvm::dyn_cast<llvm::ReturnInst>(block.getTerminator()))
                return llvm::dyn_cast_or_null<llvm::Constant>(ret->getReturnValue());
        return nullptr;
    }

    // Calls of functions whose names begin with `prefix`, in the module.
    static unsigned count_calls(llvm::Module &module, llvm::StringRef prefix)
    {
        unsigned n = 0;
        for (llvm::Function &function : module)
            for (llvm::BasicBlock &block : function)
                for (llvm::Instruction &instruction : block)
                    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                        if (call->getCalledFunction() != nullptr &&
                            call->getCalledFunction()->getName().startswith(prefix))
                            n++;
        return n;
    }

    // A double's bits as LLVM's hexadecimal floating-point text, which
    // also writes float and half constants (of values they hold).
    static std::string fp_text(double value)
    {
        uint64_t bits;
        memcpy(&bits, &value, sizeof bits);
        char text[32];
        snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits));
        return text;
    }

    std::unique_ptr<clcc::target_config> config_;
};

} // namespace clcc_test

#endif
