/*
 * Lets a test state its input as IR text and then ask about the result by name, count or printed
 * form. A parse or lookup that fails records a non-fatal test failure and returns null, so the
 * caller has to stop by itself, usually with ASSERT_NE. The pointers returned belong to the module
 * and do not outlive it.
 */
#ifndef PASSES_IR_H
#define PASSES_IR_H

// Textual IR for the tests of the IR helpers and passes: parsing, finding
// values by name, counting instructions, verifying.

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// Debug information for a function @f whose definition carries !dbg !4:
// two locations in it, !7 (line 2) and !8 (line 3).
inline const char PassesDebugInfo[] = R"(
!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!3}
!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, producer: "t", isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)
!1 = !DIFile(filename: "t.cl", directory: "/")
!3 = !{i32 2, !"Debug Info Version", i32 3}
!4 = distinct !DISubprogram(name: "f", scope: !1, file: !1, line: 1, type: !5, unit: !0, spFlags: DISPFlagDefinition)
!5 = !DISubroutineType(types: !6)
!6 = !{null}
!7 = !DILocation(line: 2, column: 3, scope: !4)
!8 = !DILocation(line: 3, column: 5, scope: !4)
)";

// C must outlive the module. On a syntax error the diagnostic, with its position in the text,
// becomes the failure message.
inline std::unique_ptr<llvm::Module> parseIR(llvm::LLVMContext &C, const std::string &IR)
{
    llvm::SMDiagnostic Err;
    std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(IR, Err, C);
    if (!M) {
        std::string Text;
        llvm::raw_string_ostream OS(Text);
        Err.print("ir", OS);
        ADD_FAILURE() << OS.str();
    }
    return M;
}

// Name is given without the leading %.
inline llvm::Instruction *findInst(llvm::Function &F, llvm::StringRef Name)
{
    for (llvm::Instruction &I : llvm::instructions(F))
        if (I.getName() == Name)
            return &I;
    ADD_FAILURE() << "no instruction %" << Name.str();
    return nullptr;
}

inline unsigned countInsts(llvm::Function &F, const std::function<bool(llvm::Instruction &)> &Pred)
{
    unsigned N = 0;
    for (llvm::Instruction &I : llvm::instructions(F))
        N += Pred(I) ? 1 : 0;
    return N;
}

// Declarations, such as those of intrinsics, are left out of the count.
inline unsigned definedFunctionCount(const llvm::Module &M)
{
    unsigned N = 0;
    for (const llvm::Function &F : M)
        N += F.isDeclaration() ? 0 : 1;
    return N;
}

// The value the function's (first) return gives.
inline llvm::Value *returned(llvm::Function &F)
{
    // Blocks are searched in layout order. A "ret void" gives null without recording a failure.
    for (llvm::Instruction &I : llvm::instructions(F))
        if (auto *R = llvm::dyn_cast<llvm::ReturnInst>(&I))
            return R->getReturnValue();
    ADD_FAILURE() << "no return";
    return nullptr;
}

inline std::string printed(const llvm::Value *V)
{
    std::string Text;
    llvm::raw_string_ostream OS(Text);
    V->print(OS);
    return OS.str();
}

// verifyFunction returns true when the function is broken and writes the reasons to stderr.
#define EXPECT_VERIFIES(F) EXPECT_FALSE(llvm::verifyFunction(F, &llvm::errs()))

#endif
