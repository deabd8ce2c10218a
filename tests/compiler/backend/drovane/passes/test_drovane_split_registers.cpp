// "Vexa Split Registers" on machine functions: reads of assembled wide
// registers go to the pieces, 64-bit immediate moves read by halves become
// 32-bit moves, and every shape it cannot split stays as it was.

#include "compiler/backend/drovane/passes/vexa_drovane_split_registers.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Bodies may read only the physical registers in the liveins line. Liveness is tracked, so a body
// that copies from another register also needs it added here, or the verifier sees a read of an
// undefined register.
std::string pFunction(const std::string &Body)
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n  bb.0:\n"
           "    liveins: $r1, $r2, $d2, $d4\n" +
           Body + "...\n";
}

// Body leaves out the final DRV0302, which the loop over the cases appends; a body that brought
// its own would end up with two.
struct SplitCase {
    const char *Name;
    std::string Body;
    // Texts the result holds, and texts it no longer holds.
    std::vector<std::string> Present;
    // Cases that must stay as they were leave this empty and list the kept instructions in Present
    // instead.
    std::vector<std::string> Absent;
};

TEST(DrovaneSplitRegisters, ReadsFollowThePieces)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // %0 is lane 0 and %1 is lane 1 of %2. A read of %2.subreg_1 can therefore become a read of
    // %1, and once no read of %2 is left the REG_SEQUENCE can go.
    const std::string Pair = "    %0:gpregs = COPY $r1\n    %1:gpregs = COPY $r2\n"
                             "    %2:gp64regs = REG_SEQUENCE %0, %subreg.subreg_0, %1, %subreg.subreg_1\n";
    // A read can move when its lanes lie within one piece. In the 128-bit case %0 covers lanes 0
    // and 1, so %2.subreg_1 becomes %0.subreg_1. Reads of lanes 0-2 and 2-3 share lane 2, and a
    // read of lanes 0-1 built from two 32-bit pieces has no single register to name, so those
    // sequences stay. In an insert chain each lane comes from the insert that wrote it:
    // %4.subreg_0 is traced through %3 to %0.
    const SplitCase Cases[] = {
        {"both halves read",
         Pair + "    $r3 = COPY %2.subreg_0\n    $r4 = COPY %2.subreg_1\n",
         {"$r3 = COPY %0", "$r4 = COPY %1"},
         {"REG_SEQUENCE"}},
        {"one half read", Pair + "    $r3 = COPY %2.subreg_1\n", {"$r3 = COPY %1"}, {"REG_SEQUENCE"}},
        {"overlapping reads covering the register",
         "    %0:gp64regs = COPY $d2\n    %1:gp64regs = COPY $d4\n"
         "    %2:gp128regs = REG_SEQUENCE %0, %subreg.subreg_0_subreg_1, %1, %subreg.subreg_2_subreg_3\n"
         "    $p1 = COPY %2.subreg_0_subreg_1_subreg_2\n    $d1 = COPY %2.subreg_2_subreg_3\n",
         {"REG_SEQUENCE", "COPY %2.subreg_0_subreg_1_subreg_2", "COPY %2.subreg_2_subreg_3"},
         {}},
        {"one whole read among halves",
         Pair + "    $r3 = COPY %2.subreg_0\n    $d1 = COPY %2\n",
         {"REG_SEQUENCE", "$r3 = COPY %2.subreg_0"},
         {}},
        {"a piece partly under a read group",
         "    %0:gpregs = COPY $r1\n    %1:gpregs = COPY $r2\n    %2:gp64regs = COPY $d2\n"
         "    %3:gp128regs = REG_SEQUENCE %0, %subreg.subreg_0, %1, %subreg.subreg_1, %2, "
         "%subreg.subreg_2_subreg_3\n"
         "    $d1 = COPY %3.subreg_0_subreg_1\n    $r3 = COPY %3.subreg_3\n",
         {"REG_SEQUENCE", "COPY %3.subreg_0_subreg_1", "COPY %3.subreg_3"},
         {}},
        {"a wide piece read by halves",
         "    %0:gp64regs = COPY $d2\n    %1:gp64regs = COPY $d4\n"
         "    %2:gp128regs = REG_SEQUENCE %0, %subreg.subreg_0_subreg_1, %1, %subreg.subreg_2_subreg_3\n"
         "    $r3 = COPY %2.subreg_1\n    $d1 = COPY %2.subreg_2_subreg_3\n",
         {"$r3 = COPY %0.subreg_1", "$d1 = COPY %1"},
         {"REG_SEQUENCE"}},
        {"an insert chain",
         "    %0:gpregs = COPY $r1\n    %1:gpregs = COPY $r2\n    %2:gp64regs = IMPLICIT_DEF\n"
         "    %3:gp64regs = INSERT_SUBREG %2, %0, %subreg.subreg_0\n"
         "    %4:gp64regs = INSERT_SUBREG %3, %1, %subreg.subreg_1\n"
         "    $r3 = COPY %4.subreg_0\n    $r4 = COPY %4.subreg_1\n",
         {"$r3 = COPY %0", "$r4 = COPY %1"},
         {"INSERT_SUBREG %3"}},
        {"an insert chain leaving a lane",
         "    %0:gpregs = COPY $r1\n    %2:gp64regs = IMPLICIT_DEF\n"
         "    %3:gp64regs = INSERT_SUBREG %2, %0, %subreg.subreg_0\n"
         "    $r3 = COPY %3.subreg_0\n    $r4 = COPY %3.subreg_1\n",
         // The output numbers the registers anew: %3 is %2 there.
         {"INSERT_SUBREG", "$r4 = COPY %2.subreg_1"},
         {}},
    };
    for (const SplitCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The pass is run here by its registered name, on parsed text. The tests below call
        // drovane_split_independent_subregs on a function directly, which also lets them check its
        // return value.
        drovane_expect_mir(*TM, pFunction(C.Body + "    DRV0302\n"), {"DrovaneIndependentSubregs"}, C.Present,
                           C.Absent);
    }
}

// A machine function built in place, for shapes written more easily with
// BuildMI than as MIR text.
struct SplitFunction : DrovaneMachineFunction {
    // A fatal assertion cannot be used in a constructor, so a failed setup is not reported here.
    // Each test has to check MF before it calls the helpers, which go straight through MBB, MRI
    // and TII.
    SplitFunction() { machine("f"); }

    Register wideImmediate(int64_t Value)
    {
        // BuildMI with a block pointer appends at the end of the block. The order of the helper
        // calls is thus the order of the instructions, and the immediate must be built before its
        // reads.
        Register V = MRI->createVirtualRegister(&Drovane::GP64RegsRegClass);
        BuildMI(MBB, DebugLoc(), TII->get(drovane_opcode(285)), V).addImm(Value).addImm(0).addImm(0);
        return V;
    }
    MachineInstr *read(MCRegister To, Register From, unsigned SubReg)
    {
        // SubReg 0 reads the whole register. The returned pointer is looked at again after the
        // split, so the tests rely on the pass changing the operand of this COPY in place and not
        // building a new one.
        return BuildMI(MBB, DebugLoc(), TII->get(TargetOpcode::COPY), To).addReg(From, 0, SubReg);
    }
    // The 979 moves in the block, as {register read into, value}.
    std::vector<std::pair<Register, int64_t>> moves()
    {
        // The result is in block order, so Moves[0] is the earlier move. getImm needs an immediate
        // operand, which is why the symbol case walks the block itself instead of calling this.
        std::vector<std::pair<Register, int64_t>> Out;
        for (MachineInstr &MI : *MBB)
            if (MI.getOpcode() == drovane_opcode(979))
                Out.push_back({MI.getOperand(0).getReg(), MI.getOperand(1).getImm()});
        return Out;
    }
    unsigned count(unsigned Opcode)
    {
        unsigned N = 0;
        for (MachineInstr &MI : *MBB)
            N += MI.getOpcode() == Opcode ? 1 : 0;
        return N;
    }
};

TEST(DrovaneSplitRegisters, WideImmediateByHalves)
{
    {
        // High word 1, read only through lane 1: one move of 1.
        SplitFunction S;
        ASSERT_TRUE(S.MF);
        // The cast comes before the shift because shifting a 32-bit int by 32 is undefined. The
        // value is 0x100000000: its low word is 0 and nobody reads it, so no move for it may
        // appear.
        Register V = S.wideImmediate(int64_t(1) << 32);
        MachineInstr *High = S.read(Drovane::R3, V, Drovane::subreg_1);
        EXPECT_TRUE(drovane_split_independent_subregs(*S.MF));
        auto Moves = S.moves();
        ASSERT_EQ(Moves.size(), 1u);
        EXPECT_EQ(Moves[0].second, 1);
        EXPECT_EQ(S.MRI->getRegClass(Moves[0].first), &Drovane::GPRegsRegClass);
        EXPECT_EQ(High->getOperand(1).getReg(), Moves[0].first);
        // The new register is only 32 bits wide, so the lane index has to be dropped together with
        // the change of register; subreg_1 would name a lane it does not have.
        EXPECT_EQ(High->getOperand(1).getSubReg(), 0u);
        EXPECT_EQ(S.count(drovane_opcode(285)), 0u);
    }
    {
        // Both halves, each read: a move per half, low word first.
        SplitFunction S;
        ASSERT_TRUE(S.MF);
        // The value is 0x300000002, so lane 0 must receive 2 and lane 1 must receive 3. Distinct
        // words make swapped halves show up in the checks below.
        Register V = S.wideImmediate((int64_t(3) << 32) | 2);
        MachineInstr *Low = S.read(Drovane::R3, V, Drovane::subreg_0);
        MachineInstr *High = S.read(Drovane::R4, V, Drovane::subreg_1);
        EXPECT_TRUE(drovane_split_independent_subregs(*S.MF));
        auto Moves = S.moves();
        ASSERT_EQ(Moves.size(), 2u);
        EXPECT_EQ(Moves[0].second, 2);
        EXPECT_EQ(Moves[1].second, 3);
        EXPECT_EQ(Low->getOperand(1).getReg(), Moves[0].first);
        EXPECT_EQ(High->getOperand(1).getReg(), Moves[1].first);
    }
    {
        // A symbol's halves carry target flags 1 and 2.
        SplitFunction S;
        ASSERT_TRUE(S.MF);
        Register V = S.MRI->createVirtualRegister(&Drovane::GP64RegsRegClass);
        // A symbol has no number that could be cut into words here. Both 32-bit moves name the
        // symbol, and the target flag on the operand is what tells the halves apart, 1 for the low
        // one and 2 for the high one.
        BuildMI(S.MBB, DebugLoc(), S.TII->get(drovane_opcode(285)), V).addExternalSymbol("table").addImm(0).addImm(0);
        S.read(Drovane::R3, V, Drovane::subreg_0);
        S.read(Drovane::R4, V, Drovane::subreg_1);
        EXPECT_TRUE(drovane_split_independent_subregs(*S.MF));
        std::vector<unsigned> Flags;
        for (MachineInstr &MI : *S.MBB)
            if (MI.getOpcode() == drovane_opcode(979) && MI.getOperand(1).isSymbol())
                Flags.push_back(MI.getOperand(1).getTargetFlags());
        EXPECT_EQ(Flags, (std::vector<unsigned>{1, 2}));
    }
    {
        // Read whole once: kept, nothing added.
        SplitFunction S;
        ASSERT_TRUE(S.MF);
        Register V = S.wideImmediate(int64_t(1) << 32);
        S.read(Drovane::R3, V, Drovane::subreg_1);
        // Lane 1 alone could be split, as the first block shows. This read needs all 64 bits in
        // one register, so the wide move has to stay, and then a half move would only be an extra
        // instruction.
        S.read(Drovane::D2, V, 0);
        EXPECT_FALSE(drovane_split_independent_subregs(*S.MF));
        EXPECT_EQ(S.count(drovane_opcode(285)), 1u);
        EXPECT_TRUE(S.moves().empty());
    }
}

TEST(DrovaneSplitRegisters, DebugReadsDoNotCount)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The declaration order matters: locals are destroyed in reverse, so the function goes first,
    // then the module info, the module, its context and last the target machine, each after the
    // objects that refer to it.
    LLVMContext Ctx;
    Module M("split", Ctx);
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, "f", &M);
    MachineModuleInfo MMI(TM.get());
    MachineFunction MF(*F, *TM, *TM->getSubtargetImpl(*F), 0, MMI);
    MachineBasicBlock *MBB = MF.CreateMachineBasicBlock();
    // CreateMachineBasicBlock only allocates the block; it belongs to the function's block list
    // after this call.
    MF.push_back(MBB);
    MachineRegisterInfo &MRI = MF.getRegInfo();
    const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
    Register A = MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
    Register B = MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
    Register V = MRI.createVirtualRegister(&Drovane::GP64RegsRegClass);
    BuildMI(MBB, DebugLoc(), TII.get(TargetOpcode::IMPLICIT_DEF), A);
    BuildMI(MBB, DebugLoc(), TII.get(TargetOpcode::IMPLICIT_DEF), B);
    BuildMI(MBB, DebugLoc(), TII.get(TargetOpcode::REG_SEQUENCE), V)
        .addReg(A)
        .addImm(Drovane::subreg_0)
        .addReg(B)
        .addImm(Drovane::subreg_1);
    // The operand names V without a lane, which as an ordinary read would be a whole read and
    // would keep the REG_SEQUENCE. The Debug flag marks it as a use that must not influence the
    // generated code.
    MachineInstr *Debug = BuildMI(MBB, DebugLoc(), TII.get(TargetOpcode::DBG_VALUE)).addReg(V, RegState::Debug);
    MachineInstr *Low =
        BuildMI(MBB, DebugLoc(), TII.get(TargetOpcode::COPY), Drovane::R3).addReg(V, 0, Drovane::subreg_0);

    EXPECT_TRUE(drovane_split_independent_subregs(MF));
    EXPECT_EQ(Low->getOperand(1).getReg(), A);
    EXPECT_EQ(Low->getOperand(1).getSubReg(), 0u);
    // Left are the two IMPLICIT_DEFs, the DBG_VALUE and the COPY; the REG_SEQUENCE has been
    // erased.
    EXPECT_EQ(MBB->size(), 4u);
    // The debug read stays, without a location.
    EXPECT_EQ(Debug->getParent(), MBB);
    // V has lost its definition, so a debug instruction that still named it would refer to a
    // register nothing writes.
    EXPECT_EQ(Debug->getOperand(0).getReg(), Register());
    // Nothing left to split.
    EXPECT_FALSE(drovane_split_independent_subregs(MF));
    vexa_mi_state_release(MF);
}

} // namespace
