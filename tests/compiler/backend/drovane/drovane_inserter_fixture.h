#ifndef TESTS_DROVANE_INSERTER_FIXTURE_H
#define TESTS_DROVANE_INSERTER_FIXTURE_H

// What the custom-inserter tests share: a one-function MIR module run under
// the verifier with a step of the test's, every custom-inserter pseudo sent
// through the target lowering, and readers of the printed result.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "drovane_machine.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetLowering.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// A module of one function @f (with the IR attributes Attrs) whose first
// block holds Body, its live-ins $d1, $d2, $r1-$r3.
inline std::string drovane_inserter_function(const std::string &Body, const std::string &Attrs = "")
{
    return "--- |\n  define void @f() " + Attrs +
           " { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" +
           "  bb.0:\n    liveins: $d1, $d2, $r1, $r2, $r3\n" + Body + "...\n";
}

// The pseudos are written in the shapes selection gives them, which their
// placeholder descriptors do not describe, and LLVM's MIR parser verifies
// what it reads and ends the process on a finding. So each pseudo is parsed
// as a KILL (variadic, no operand classes) and given its own opcode back
// before the test's step; the run's verifier checks input and result.
inline bool drovane_inserter_is_pseudo(unsigned n)
{
    return ((n >= 164 && n <= 324) || (n >= 1530 && n <= 1532)) && n != 302;
}

inline std::string drovane_inserter_disguise(const std::string &Mir, std::vector<unsigned> &Pseudos)
{
    std::string Out;
    size_t At = 0;
    for (size_t Found = Mir.find("DRV", At); Found != std::string::npos; Found = Mir.find("DRV", At)) {
        unsigned N = 0;
        bool Digits = Found + 7 <= Mir.size();
        for (size_t K = Found + 3; Digits && K < Found + 7; ++K) {
            Digits = Mir[K] >= '0' && Mir[K] <= '9';
            N = N * 10 + unsigned(Mir[K] - '0');
        }
        Out += Mir.substr(At, Found - At);
        if (Digits && drovane_inserter_is_pseudo(N)) {
            Out += "KILL";
            Pseudos.push_back(N);
        } else {
            Out += "DRV";
            At = Found + 3;
            continue;
        }
        At = Found + 7;
    }
    return Out + Mir.substr(At);
}

inline void drovane_inserter_undisguise(llvm::MachineFunction &MF, const std::vector<unsigned> &Pseudos)
{
    const llvm::TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
    size_t K = 0;
    for (llvm::MachineBasicBlock &MBB : MF)
        for (llvm::MachineInstr &MI : MBB.instrs())
            if (MI.getOpcode() == llvm::TargetOpcode::KILL && K < Pseudos.size())
                MI.setDesc(TII.get(drovane_opcode(Pseudos[K++])));
}

// Prepare sees the IR module before its machine functions are parsed, so
// that their function information sees what it adds (a module record).
// The verifier's findings on the function as text: LLVM's verifier writes
// them to the standard error stream, so that stream goes to a file for
// the check. A capture that cannot be set up reads as a finding.
inline std::string drovane_inserter_findings(llvm::MachineFunction &MF)
{
    const std::string Failed = "*** Bad machine code: the findings could not be captured\n";
    llvm::errs().flush();
    std::fflush(stderr);
    char Path[] = "/tmp/drovane_findings_XXXXXX";
    const int Fd = mkstemp(Path);
    if (Fd < 0)
        return Failed;
    const int Saved = dup(2);
    if (Saved < 0 || dup2(Fd, 2) < 0) {
        close(Fd);
        unlink(Path);
        return Failed;
    }
    MF.verify(nullptr, "after the custom inserter", false);
    llvm::errs().flush();
    dup2(Saved, 2);
    close(Saved);
    close(Fd);
    std::ifstream In(Path);
    std::stringstream Text;
    Text << In.rdbuf();
    unlink(Path);
    return Text.str();
}

// The Drovane instructions whose explicit operands are not as many as their
// row gives, as findings. The verifier does not see them all: it passes a
// non-variadic instruction's extra immediates, and an extra register only
// reads as one of the shape findings the tests allow. The encoder walks an
// instruction by its row, so a source past the row's end, or a trailing
// operand standing where the row has a source, is lost or misread.
inline std::string drovane_inserter_shape_findings(const llvm::MachineFunction &MF)
{
    std::string Out;
    for (const llvm::MachineBasicBlock &MBB : MF)
        for (const llvm::MachineInstr &MI : MBB.instrs()) {
            const unsigned Opcode = MI.getOpcode();
            if (Opcode < drovane_opcode(354) || Opcode > drovane_opcode(1964))
                continue;
            unsigned Explicit = 0;
            for (const llvm::MachineOperand &MO : MI.operands())
                Explicit += MO.isReg() && MO.isImplicit() ? 0 : 1;
            if (Explicit != MI.getDesc().getNumOperands())
                Out += "*** Bad machine code: Row shape: opcode " + std::to_string(Opcode - drovane_opcode(0)) +
                       " built with " + std::to_string(Explicit) + " operands, its row has " +
                       std::to_string(MI.getDesc().getNumOperands()) + " ***\n";
        }
    return Out;
}

inline VexaMirRun drovane_inserter_run_mir(const std::string &Mir,
                                           const std::function<void(llvm::MachineFunction &)> &Step,
                                           const char *Features = "",
                                           const std::function<void(llvm::Module &)> &Prepare = nullptr)
{
    std::unique_ptr<llvm::DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3", Features);
    EXPECT_NE(TM, nullptr);
    if (TM == nullptr)
        return VexaMirRun();
    // A context with a record arena, for module records.
    vexa::VexaContext Ctx;
    std::vector<unsigned> Pseudos;
    const std::string Parsed = drovane_inserter_disguise(Mir, Pseudos);
    VexaMirHooks Hooks;
    std::string Findings;
    Hooks.Step = [&](llvm::MachineFunction &MF) {
        drovane_inserter_undisguise(MF, Pseudos);
        if (Step)
            Step(MF);
        Findings += drovane_inserter_findings(MF);
        Findings += drovane_inserter_shape_findings(MF);
    };
    Hooks.PrepareIR = Prepare;
    VexaMirRun Run = vexa_mir_run(Ctx, *TM, Parsed, {}, Hooks);
    // The findings on the step's result, for drovane_inserter_expect.
    Run.Errors += Findings;
    return Run;
}

inline VexaMirRun drovane_inserter_run(const std::string &Body,
                                       const std::function<void(llvm::MachineFunction &)> &Step,
                                       const char *Features = "")
{
    return drovane_inserter_run_mir(drovane_inserter_function(Body), Step, Features);
}

// Every custom-inserter pseudo through the target lowering, in block order;
// selection goes on in the block the hook returns.
inline void drovane_inserter_all(llvm::MachineFunction &MF)
{
    const llvm::TargetLowering &TLI = *MF.getSubtarget().getTargetLowering();
    for (auto BlockIt = MF.begin(); BlockIt != MF.end(); ++BlockIt) {
        llvm::MachineBasicBlock *MBB = &*BlockIt;
        for (auto It = MBB->instr_begin(); It != MBB->instr_end();) {
            llvm::MachineInstr &MI = *It++;
            if (!MI.usesCustomInsertionHook())
                continue;
            llvm::MachineBasicBlock *Next = TLI.EmitInstrWithCustomInserter(MI, MBB);
            if (Next != MBB) {
                BlockIt = Next->getIterator();
                MBB = Next;
                It = MBB->instr_begin();
            }
        }
    }
}

// The opcodes of the instructions from the first block on, in order
// ("DRV0918", "COPY"); block labels and live-in lines are skipped.
inline std::vector<std::string> drovane_inserter_opcodes(const std::string &Mir)
{
    std::vector<std::string> Out;
    size_t From0 = Mir.find("bb.0");
    std::istringstream In(Mir.substr(From0 == std::string::npos ? 0 : From0));
    std::string Line;
    while (std::getline(In, Line)) {
        size_t Start = Line.find_first_not_of(' ');
        if (Start == std::string::npos || Line.compare(Start, 3, "bb.") == 0 ||
            Line.compare(Start, 7, "liveins") == 0 || Line.compare(Start, 10, "successors") == 0 ||
            Line[Start] == '.' || Line[Start] == '}')
            continue;
        size_t Eq = Line.find(" = ");
        size_t From = Eq == std::string::npos ? Start : Eq + 3;
        size_t End = Line.find_first_of(" ,", From);
        Out.push_back(Line.substr(From, End == std::string::npos ? std::string::npos : End - From));
    }
    return Out;
}

// The placeholder descriptors give every pseudo and most instructions the
// two-source standard layout of 32-bit registers (some a 64-bit result, no
// memory flags), which the expansions' real shapes do not match: findings
// about operand classes, operand counts and kinds, and flags are allowed.
// So are those the tests' own construction makes: a lone stack-pointer
// pseudo (frame setup, $r52 never defined) and the definitions a bundle
// header repeats in SSA form. Any other finding (a register read
// without a definition, two definitions, ...) counts.
// The finding's operand register is one a bundle header also defines.
inline bool drovane_inserter_bundle_defines(const std::string &Errors, const std::string &One)
{
    size_t At = One.find("- operand ");
    At = At == std::string::npos ? At : One.find('%', At);
    if (At == std::string::npos)
        return false;
    const std::string Reg = One.substr(At, One.find(':', At) - At);
    for (size_t B = Errors.find("- instruction: BUNDLE "); B != std::string::npos;
         B = Errors.find("- instruction: BUNDLE ", B + 1))
        if (Errors.substr(B, Errors.find('\n', B) - B).find("implicit-def " + Reg + ":") != std::string::npos)
            return true;
    return false;
}

inline unsigned drovane_inserter_unexplained_findings(const std::string &Errors)
{
    static const char *const Shape[] = {"Illegal virtual register for instruction",
                                        "Illegal physical register for instruction",
                                        "No matching super-reg register class.",
                                        "Extra explicit operand on non-variadic instruction",
                                        "Explicit operand marked as def",
                                        "Explicit definition marked as use",
                                        "Explicit operand marked as implicit",
                                        "Too few operands",
                                        "Missing mayLoad flag",
                                        "INSERT_SUBREG expected inserted value to have equal or lesser size",
                                        "A return block ends with a FrameSetup.",
                                        "A return block ends with a nonzero stack adjustment.",
                                        "FrameDestroy is not after a FrameSetup"};
    const std::string Head = "*** Bad machine code: ";
    unsigned N = 0;
    for (size_t At = Errors.find(Head); At != std::string::npos; At = Errors.find(Head, At + 1)) {
        size_t Next = Errors.find(Head, At + 1);
        std::string One = Errors.substr(At, Next == std::string::npos ? std::string::npos : Next - At);
        bool Explained = false;
        for (const char *A : Shape)
            Explained = Explained || One.compare(Head.size(), std::strlen(A), A) == 0;
        if (!Explained && One.find("Multiple virtual register defs in SSA form") != std::string::npos)
            Explained = drovane_inserter_bundle_defines(Errors, One);
        Explained = Explained || (One.find("Using an undefined physical register") != std::string::npos &&
                                  One.find("implicit $r52") != std::string::npos);
        N += Explained ? 0 : 1;
    }
    return N;
}

inline void drovane_inserter_expect(const VexaMirRun &Run, const std::vector<std::string> &Opcodes,
                                    const std::vector<std::string> &Lines)
{
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 0u) << Run.Errors << Run.Mir;
    EXPECT_EQ(drovane_inserter_opcodes(Run.Mir), Opcodes) << Run.Mir;
    for (const std::string &L : Lines)
        EXPECT_NE(Run.Mir.find(L), std::string::npos) << L << "\n" << Run.Mir;
}

// A subprogram of the function's module for debug locations and values;
// the caller finalizes the builder.
inline llvm::DISubprogram *drovane_inserter_subprogram(llvm::DIBuilder &DIB)
{
    llvm::DIFile *File = DIB.createFile("k.cl", "/src");
    llvm::DICompileUnit *CU = DIB.createCompileUnit(llvm::dwarf::DW_LANG_C, File, "vexa", false, "", 0);
    return DIB.createFunction(CU, "f", "", File, 1, DIB.createSubroutineType({}), 1, llvm::DINode::FlagZero,
                              llvm::DISubprogram::SPFlagDefinition);
}

inline std::vector<std::string> drovane_inserter_join(std::initializer_list<std::vector<std::string>> Parts)
{
    std::vector<std::string> Out;
    for (const std::vector<std::string> &P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

#endif
