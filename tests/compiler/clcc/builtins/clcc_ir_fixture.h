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
#include <string>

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
    // `ir` with the debug information its `!dbg !3` (the subprogram of
    // `function`) and `!dbg !8` (line 3, column 5 of it) refer to.
    static std::string with_debug_info(const std::string &ir, const char *function)
    {
        return ir +
               "!llvm.module.flags = !{!0}\n!llvm.dbg.cu = !{!1}\n"
               "!0 = !{i32 2, !\"Debug Info Version\", i32 3}\n"
               "!1 = distinct !DICompileUnit(language: DW_LANG_OpenCL, file: !2, emissionKind: FullDebug)\n"
               "!2 = !DIFile(filename: \"k.cl\", directory: \"/\")\n"
               "!3 = distinct !DISubprogram(name: \"" +
               function +
               "\", scope: !2, file: !2, line: 1, type: !4, unit: !1, spFlags: DISPFlagDefinition)\n"
               "!4 = !DISubroutineType(types: !5)\n!5 = !{}\n!8 = !DILocation(line: 3, column: 5, scope: !3)\n";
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
