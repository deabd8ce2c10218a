#ifndef TESTS_CLCC_IR_FIXTURE_H
#define TESTS_CLCC_IR_FIXTURE_H

// LLVM IR from text in a context of the test's own, and instructions found
// by their value names.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>

namespace clcc_test {

class IrFixture : public ::testing::Test {
  protected:
    std::unique_ptr<llvm::Module> parse(const char *ir)
    {
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(ir, error, context_);
        EXPECT_NE(module, nullptr) << error.getMessage().str();
        return module;
    }
    // The instruction of `function` named `name`; null (and a failure) when
    // there is none.
    llvm::Instruction *instruction(llvm::Module &module, const char *function, const char *name)
    {
        llvm::Function *f = module.getFunction(function);
        if (f != nullptr) {
            for (llvm::Instruction &i : llvm::instructions(*f)) {
                if (i.getName() == name)
                    return &i;
            }
        }
        ADD_FAILURE() << "no instruction %" << name << " in @" << function;
        return nullptr;
    }

    llvm::LLVMContext context_;
};

} // namespace clcc_test

#endif
