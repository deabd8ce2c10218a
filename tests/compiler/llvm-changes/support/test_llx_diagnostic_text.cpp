// LLVM's diagnostics in the compiler's logs: a diagnostic about a function
// names it as the source did, gives the source position only when the IR
// has one, and keeps the message; other kinds keep LLVM's text.

#include "compiler/llvm-changes/support/vexa_llx_diagnostic_text.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>

#include <gtest/gtest.h>

#include <memory>

using namespace llvm;

namespace {

TEST(LlxDiagnosticText, SourceFunctionNames)
{
    struct {
        const char *ir;
        const char *source;
    } cases[] = {
        {"__start", "main"},
        {"__startMRT", "main"},
        {"__start2", "__start2"},
        {"vector_add", "vector_add"},
        {"vector_add.entry", "vector_add"},
        {"_Z6helperPU3AS1if", "helper"},
        {"_Z3maxii", "max"},
        {"_Z", "_Z"}, // not a mangled name after all
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vexa::vexa_source_function_name(c.ir), c.source) << c.ir;
}

const char ModuleText[] = R"(
define void @__start() {
  ret void
}
define void @_Z6helperPU3AS1i(i32 addrspace(1)* %p) !dbg !6 {
  ret void
}
!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!3}
!0 = distinct !DICompileUnit(language: DW_LANG_OpenCL, file: !1, producer: "clang", isOptimized: true, runtimeVersion: 0, emissionKind: LineTablesOnly)
!1 = !DIFile(filename: "kernel.cl", directory: "/src")
!3 = !{i32 2, !"Debug Info Version", i32 3}
!6 = distinct !DISubprogram(name: "helper", scope: !1, file: !1, line: 3, type: !7, scopeLine: 3, spFlags: DISPFlagDefinition | DISPFlagOptimized, unit: !0)
!7 = !DISubroutineType(types: !{})
)";

TEST(LlxDiagnosticText, UnsupportedConstructsReadAsTheCompilersOwn)
{
    LLVMContext Context;
    SMDiagnostic Error;
    std::unique_ptr<Module> M = parseAssemblyString(ModuleText, Error, Context);
    ASSERT_NE(M, nullptr) << Error.getMessage().str();
    const Function &Start = *M->getFunction("__start");
    const Function &Helper = *M->getFunction("_Z6helperPU3AS1i");
    const DebugLoc Line7(DILocation::get(Context, 7, 12, Helper.getSubprogram()));

    const std::string Message = "the texture operation has 5 further operands; its message takes at most 4";
    EXPECT_EQ(vexa::vexa_diagnostic_text(DiagnosticInfoUnsupported(Start, Message)), "in function main: " + Message);
    EXPECT_EQ(vexa::vexa_diagnostic_text(DiagnosticInfoUnsupported(Helper, "call operand 2 has no place", Line7)),
              "kernel.cl:7:12: in function helper: call operand 2 has no place");
}

TEST(LlxDiagnosticText, OtherKindsKeepLlvmsText)
{
    LLVMContext Context;
    Module M("m", Context);
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Context), false), GlobalValue::ExternalLinkage,
                                   "k.entry", &M);
    EXPECT_EQ(vexa::vexa_diagnostic_text(DiagnosticInfoResourceLimit(*F, "stack frame size", 4096, 1024)),
              "stack frame size (4096) exceeds limit (1024) in function 'k.entry'");
    EXPECT_EQ(vexa::vexa_diagnostic_text(DiagnosticInfoInlineAsm("bad constraint")), "bad constraint");
}

} // namespace
