#ifndef BIFL_IR_FIXTURE_H
#define BIFL_IR_FIXTURE_H

// Modules of the built-in library tests, read from textual IR into one
// context, as the program and the library share one.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>

class BiflIrTest : public ::testing::Test {
  protected:
    std::unique_ptr<llvm::Module> parse(const char *ir)
    {
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> m = llvm::parseAssemblyString(ir, error, context_);
        EXPECT_NE(m, nullptr) << error.getMessage().str() << " at line " << error.getLineNo();
        return m;
    }
    // Empty when the module verifies, else what the verifier says.
    static std::string verify(const llvm::Module &m)
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        llvm::verifyModule(m, &out);
        return out.str();
    }
    static std::string print(const llvm::Value *v)
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        v->print(out);
        return out.str();
    }

    llvm::LLVMContext context_;
};

#endif
