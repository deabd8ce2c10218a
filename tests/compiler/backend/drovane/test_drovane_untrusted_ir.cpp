// Valid IR the back end does not expect: calls of llvm.* functions that
// neither LLVM nor the Drovane table knows, with metadata arguments, and
// Drovane intrinsics declared with another type than their own. Selection
// either selects them or fails the compile with a diagnostic; it never
// faults.

#include "drovane_select_pipeline.h"

#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// The diagnostics of a selection, which would otherwise end the process.
struct Diagnostics : DiagnosticHandler {
    std::vector<std::string> &Errors;
    explicit Diagnostics(std::vector<std::string> &Errors) : Errors(Errors) {}
    bool handleDiagnostics(const DiagnosticInfo &DI) override
    {
        if (DI.getSeverity() != DS_Error)
            return true;
        std::string Text;
        raw_string_ostream OS(Text);
        DiagnosticPrinterRawOStream Printer(OS);
        DI.print(Printer);
        Errors.push_back(OS.str());
        return true;
    }
};

struct Outcome {
    bool Parsed = false;
    bool Selected = false;
    unsigned VerifierErrors = 0;
    std::vector<std::string> Errors;
    std::string Mir;
};

Outcome pSelect(const std::string &IR, const char *Cpu = "Gx02.r0p3")
{
    Outcome Out;
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", Cpu);
    if (!TM)
        return Out;
    vexa::VexaContext Ctx;
    Ctx.setDiagnosticHandler(std::make_unique<Diagnostics>(Out.Errors));
    SMDiagnostic Diag;
    std::unique_ptr<Module> M = parseAssemblyString(IR, Diag, Ctx);
    if (!M) {
        ADD_FAILURE() << Diag.getMessage().str();
        return Out;
    }
    Out.Parsed = true;
    M->setDataLayout(TM->createDataLayout());
    legacy::PassManager PM;
    auto *MMIWP = new MachineModuleInfoWrapperPass(TM.get());
    TargetPassConfig *PC = new DrovaneSelectOnlyConfig(*TM, PM);
    PC->setDisableVerify(true);
    PM.add(PC);
    PM.add(MMIWP);
    if (PC->addISelPasses())
        return Out;
    PM.add(new DrovaneVerifyAndPrint(Out.Mir, Out.VerifierErrors));
    PM.run(*M);
    Out.Selected = true;
    return Out;
}

struct Case {
    const char *What;
    std::string IR;
    // The compile's one error, or "" when the call selects.
    const char *Error;
    // Text the selected code holds.
    const char *Holds;
};

void pExpectCases(const std::vector<Case> &Cases)
{
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        Outcome O = pSelect(C.IR);
        ASSERT_TRUE(O.Selected);
        EXPECT_EQ(O.VerifierErrors, 0u) << O.Mir;
        if (*C.Error != '\0') {
            ASSERT_EQ(O.Errors.size(), 1u);
            EXPECT_NE(O.Errors[0].find(C.Error), std::string::npos) << O.Errors[0];
        } else {
            EXPECT_TRUE(O.Errors.empty()) << O.Errors[0];
        }
        EXPECT_NE(O.Mir.find(C.Holds), std::string::npos) << O.Mir;
    }
}

// Calls of reserved names that are no intrinsic: with a metadata operand
// LLVM's call lowering would read a type that does not exist; such a call
// fails the compile, the rest of the function selects. Without one, the
// call is an ordinary call.
TEST(DrovaneUntrustedIR, UnknownIntrinsicsWithMetadataOperandsFailTheCompile)
{
    const std::string Tail = "!0 = !{i32 1}\n";
    pExpectCases({
        {"a void call",
         "declare void @llvm.vexa.unknown(metadata)\n"
         "define void @main(i32 addrspace(1)* %p) {\n  call void @llvm.vexa.unknown(metadata !0)\n"
         "  store i32 7, i32 addrspace(1)* %p\n  ret void\n}\n" +
             Tail,
         "the call of 'llvm.vexa.unknown', which is no intrinsic, has a metadata operand", "DRV1909"},
        {"a call whose value is stored",
         "declare i32 @llvm.vexa.read(i32, metadata)\n"
         "define void @main(i32 addrspace(1)* %p) {\n  %v = call i32 @llvm.vexa.read(i32 3, metadata !\"x\")\n"
         "  store i32 %v, i32 addrspace(1)* %p\n  ret void\n}\n",
         "the call of 'llvm.vexa.read', which is no intrinsic, has a metadata operand", "DRV1132"},
        {"a metadata string among other operands",
         "declare void @llvm.vexa.note(i32, metadata, float)\n"
         "define void @main() {\n  call void @llvm.vexa.note(i32 1, metadata !0, float 2.0)\n  ret void\n}\n" +
             Tail,
         "the call of 'llvm.vexa.note', which is no intrinsic, has a metadata operand", "DRV1132"},
        {"no metadata operand: an ordinary call",
         "declare i32 @llvm.vexa.plain(i32)\n"
         "define void @main(i32 addrspace(1)* %p) {\n  %v = call i32 @llvm.vexa.plain(i32 3)\n"
         "  store i32 %v, i32 addrspace(1)* %p\n  ret void\n}\n",
         "", "DRV0171 @llvm.vexa.plain"},
    });
}

// Drovane intrinsics of values no simple type holds, as a mutated module
// declares the work-item pairs 1471 and 1472 or instantiates an overloaded
// one: the legaliser has no way to take their nodes, so the call fails the
// compile. The pairs in their own type are no such call.
TEST(DrovaneUntrustedIR, DrovaneIntrinsicsOfExtendedTypesFailTheCompile)
{
    auto Pair = [](unsigned Id, const char *Type) {
        const std::string T = Type, N = "@llvm.drovane." + std::to_string(Id);
        return "declare " + T + " " + N + "()\ndefine void @main(" + T + " addrspace(1)* %p) {\n  %v = call " + T +
               " " + N + "()\n  store " + T + " %v, " + T + " addrspace(1)* %p\n  ret void\n}\n";
    };
    pExpectCases({
        {"1471 as <2 x i24>", Pair(1471, "<2 x i24>"),
         "the call of 'llvm.drovane.1471' has a value of a type the target cannot take", "DRV1132"},
        {"1472 as <2 x i24>", Pair(1472, "<2 x i24>"),
         "the call of 'llvm.drovane.1472' has a value of a type the target cannot take", "DRV1132"},
        {"1471 as <4 x i24>", Pair(1471, "<4 x i24>"),
         "the call of 'llvm.drovane.1471' has a value of a type the target cannot take", "DRV1132"},
        {"an overloaded intrinsic of <2 x i24>",
         "declare <2 x i24> @llvm.drovane.1379.v2i24(<2 x i24>)\n"
         "define void @main(<2 x i24> addrspace(1)* %p) {\n  %a = load <2 x i24>, <2 x i24> addrspace(1)* %p\n"
         "  %v = call <2 x i24> @llvm.drovane.1379.v2i24(<2 x i24> %a)\n"
         "  store <2 x i24> %v, <2 x i24> addrspace(1)* %p\n  ret void\n}\n",
         "the call of 'llvm.drovane.1379.v2i24' has a value of a type the target cannot take", "DRV1132"},
        {"an i24 operand of a void intrinsic",
         "declare void @llvm.drovane.1414(i24)\n"
         "define void @main() {\n  call void @llvm.drovane.1414(i24 5)\n  ret void\n}\n",
         "the call of 'llvm.drovane.1414' has a value of a type the target cannot take", "DRV1132"},
        {"the barrier, of no value, selects",
         "declare void @llvm.drovane.1391()\n"
         "define void @main() {\n  call void @llvm.drovane.1391()\n  ret void\n}\n",
         "", "DRV1521"},
        {"an ordinary call of <2 x i24>",
         "declare <2 x i24> @work()\n"
         "define void @main(<2 x i24> addrspace(1)* %p) {\n  %v = call <2 x i24> @work()\n"
         "  store <2 x i24> %v, <2 x i24> addrspace(1)* %p\n  ret void\n}\n",
         "", "DRV0171 @work"},
    });
}

// A texture operation's further operands share one source of its message,
// which packs four: a fifth fails the compile with the count, unless the
// descriptor has the coordinate take the last one's top bits.
TEST(DrovaneUntrustedIR, TextureOperationsOfTooManyFurtherOperandsFailTheCompile)
{
    auto Texture = [](uint64_t Descriptor, unsigned Further) {
        std::string Call = "call <4 x float> (float, float, i64, i32, i32, ...) @llvm.drovane.1646.v4f32.f32(float "
                           "%x, float %x, i64 " +
                           std::to_string(Descriptor) + ", i32 0, i32 0";
        for (unsigned K = 0; K < Further; ++K)
            Call += ", float %x";
        return "declare <4 x float> @llvm.drovane.1646.v4f32.f32(float, float, i64, i32, i32, ...) readnone\n"
               "define void @main(<4 x float> addrspace(1)* %p, float %x) {\n  %v = " +
               Call + ")\n  store <4 x float> %v, <4 x float> addrspace(1)* %p\n  ret void\n}\n";
    };
    // Kind 7; bits 18-19 at 1 keep the last operand, at 0 merge it.
    const uint64_t Keeps = 0x7000 | uint64_t(1) << 18, Merges = 0x7000;
    pExpectCases({
        {"four kept", Texture(Keeps, 4), "", "DRV1825"},
        {"five kept", Texture(Keeps, 5), "the texture operation has 5 further operands; its message takes at most 4",
         "DRV1132"},
        {"seven kept", Texture(Keeps, 7), "the texture operation has 7 further operands; its message takes at most 4",
         "DRV1132"},
        {"five, the last merged", Texture(Merges, 5), "", "DRV1825"},
        {"six, the last merged", Texture(Merges, 6),
         "the texture operation has 5 further operands; its message takes at most 4", "DRV1132"},
    });
}

} // namespace
