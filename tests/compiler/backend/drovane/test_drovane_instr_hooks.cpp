// The instruction-information hooks: branch analysis and rewriting,
// condition reversal, register copies, spills and reloads, and the
// scheduling and operand-flag answers.

#include "compiler/backend/drovane/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/vexa_drovane_subtarget.h"
#include "compiler/llvm-changes/vexa_llx_mi_state.h"
#include "drovane_machine.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/ScheduleHazardRecognizer.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// A one-entry modifier list holding the value.
int64_t pList(unsigned Value)
{
    return int64_t(0x10u | (Value << 8));
}

struct DrovaneHooks : ::testing::Test {
    LLVMContext Ctx;
    std::unique_ptr<Module> M = std::make_unique<Module>("hooks", Ctx);
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;
    const DrovaneInstrInfo *TII = nullptr;
    const TargetRegisterInfo *TRI = nullptr;
    MachineBasicBlock *A = nullptr;
    MachineBasicBlock *T = nullptr;
    MachineBasicBlock *F = nullptr;

    ~DrovaneHooks() override { dropMachine(); }

    void dropMachine()
    {
        if (MF)
            vexa_mi_state_release(*MF);
        MF.reset();
        MMI.reset();
        TM.reset();
    }

    // A function of three blocks on a machine with the feature string.
    bool make(const char *Features = "")
    {
        dropMachine();
        TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3", Features);
        if (!TM)
            return false;
        Function *Fn = M->getFunction("f");
        if (Fn == nullptr)
            Fn = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, "f",
                                  M.get());
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        MF = std::make_unique<MachineFunction>(*Fn, *TM, *TM->getSubtargetImpl(*Fn), 0, *MMI);
        TII = static_cast<const DrovaneInstrInfo *>(MF->getSubtarget().getInstrInfo());
        TRI = MF->getSubtarget().getRegisterInfo();
        A = MF->CreateMachineBasicBlock();
        T = MF->CreateMachineBasicBlock();
        F = MF->CreateMachineBasicBlock();
        MF->push_back(A);
        MF->push_back(T);
        MF->push_back(F);
        return true;
    }

    // 378 {R1, mod, block, mod, trailing} with the condition value.
    MachineInstr *condBranch(MachineBasicBlock *To, unsigned Value, int64_t Mod0 = 0)
    {
        return BuildMI(A, DebugLoc(), TII->get(Drovane::DRV0378))
            .addReg(Drovane::R1)
            .addImm(Mod0)
            .addMBB(To)
            .addImm(0)
            .addImm(pList(Value));
    }
    MachineInstr *jump(MachineBasicBlock *In, MachineBasicBlock *To)
    {
        return BuildMI(In, DebugLoc(), TII->get(drovane_opcode(548))).addMBB(To).addImm(0).addImm(0);
    }
    MachineInstr *call(MachineBasicBlock *In)
    {
        return BuildMI(In, DebugLoc(), TII->get(drovane_opcode(1110))).addImm(0).addImm(0).addImm(0);
    }

    std::vector<std::string> moves(MachineBasicBlock &MBB)
    {
        std::vector<std::string> Out;
        for (MachineInstr &MI : MBB) {
            EXPECT_EQ(MI.getOpcode(), drovane_opcode(979));
            std::string S =
                std::string(TRI->getName(MI.getOperand(0).getReg())) + "<-" + TRI->getName(MI.getOperand(1).getReg());
            EXPECT_TRUE(MI.getOperand(2).isImm() && MI.getOperand(3).isImm());
            if (MI.getNumOperands() > 4) {
                const MachineOperand &Imp = MI.getOperand(4);
                EXPECT_TRUE(Imp.isReg() && Imp.isImplicit() && Imp.isDef());
                S += " +" + std::string(TRI->getName(Imp.getReg()));
            }
            Out.push_back(S);
        }
        MBB.clear();
        return Out;
    }
};

void pExpectSameOperands(const MachineInstr &X, const MachineInstr &Y)
{
    ASSERT_EQ(X.getOpcode(), Y.getOpcode());
    ASSERT_EQ(X.getNumOperands(), Y.getNumOperands());
    for (unsigned K = 0; K < X.getNumOperands(); ++K)
        EXPECT_TRUE(X.getOperand(K).isIdenticalTo(Y.getOperand(K))) << "operand " << K;
}

TEST_F(DrovaneHooks, ConditionalBranchRoundTrip)
{
    ASSERT_TRUE(make());
    A->addSuccessor(T);
    A->addSuccessor(F);
    A->addLiveIn(Drovane::R1);
    MachineInstr *Cond = condBranch(T, 84);
    MachineInstr *Jump = jump(A, F);

    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 8> C;
    ASSERT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, T);
    EXPECT_EQ(FBB, F);
    ASSERT_EQ(C.size(), 1u + Cond->getNumOperands());
    EXPECT_EQ(C[0].getImm(), int64_t(Drovane::DRV0378));

    // Rebuilt from the analysis, the two instructions come back alike.
    MachineInstr *OldCond = MF->CloneMachineInstr(Cond);
    MachineInstr *OldJump = MF->CloneMachineInstr(Jump);
    EXPECT_EQ(TII->removeBranch(*A), 2u);
    EXPECT_TRUE(A->empty());
    EXPECT_EQ(TII->insertBranch(*A, TBB, FBB, C, DebugLoc()), 2u);
    ASSERT_EQ(A->size(), 2u);
    pExpectSameOperands(A->front(), *OldCond);
    pExpectSameOperands(A->back(), *OldJump);
    MF->deleteMachineInstr(OldCond);
    MF->deleteMachineInstr(OldJump);
    EXPECT_TRUE(MF->verify(nullptr, nullptr, false));

    // Without a false block only the conditional branch goes in.
    A->clear();
    EXPECT_EQ(TII->insertBranch(*A, F, nullptr, C, DebugLoc()), 1u);
    ASSERT_EQ(A->size(), 1u);
    EXPECT_EQ(A->front().getOperand(2).getMBB(), F);
    TBB = FBB = nullptr;
    C.clear();
    EXPECT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, F);
    EXPECT_EQ(FBB, nullptr);

    // An unconditional branch: 548 {block, 0, 0}.
    A->clear();
    EXPECT_EQ(TII->insertBranch(*A, T, nullptr, {}, DebugLoc()), 1u);
    ASSERT_EQ(A->size(), 1u);
    EXPECT_EQ(A->front().getOpcode(), drovane_opcode(548));
    TBB = FBB = nullptr;
    C.clear();
    EXPECT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, T);
    EXPECT_TRUE(C.empty());
    EXPECT_EQ(TII->removeBranch(*A), 1u);
}

TEST_F(DrovaneHooks, BlockEndsThatAreNotBranches)
{
    ASSERT_TRUE(make());
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 4> C;

    // Empty blocks: without successors nothing to analyse, with one a
    // fall-through.
    EXPECT_TRUE(TII->analyzeBranch(*A, TBB, FBB, C));
    A->addSuccessor(T);
    EXPECT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, nullptr);

    // A call last in its block falls through, and no branch goes after it.
    call(A);
    EXPECT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, nullptr);
    EXPECT_EQ(TII->insertBranch(*A, T, nullptr, {}, DebugLoc()), 0u);
    EXPECT_EQ(A->size(), 1u);
    EXPECT_EQ(TII->removeBranch(*A), 0u);

    // A return, and three terminators, are not analysable.
    BuildMI(T, DebugLoc(), TII->get(drovane_opcode(302)));
    EXPECT_TRUE(TII->analyzeBranch(*T, TBB, FBB, C));
    F->addSuccessor(T);
    BuildMI(F, DebugLoc(), TII->get(Drovane::DRV0378)).addReg(Drovane::R1).addImm(0).addMBB(T).addImm(0).addImm(0);
    jump(F, T);
    jump(F, T);
    EXPECT_TRUE(TII->analyzeBranch(*F, TBB, FBB, C));
}

struct ReverseCase {
    const char *Name;
    unsigned Opcode; // 378 or 390
    unsigned Value;
    int64_t Mod0;
    bool Gx02_753;
    bool Fails;
    unsigned Reversed;
};

TEST_F(DrovaneHooks, ReverseBranchCondition)
{
    const ReverseCase Cases[] = {
        {"84 to 102", 378, 84, 0, false, false, 102},
        {"102 to 84", 378, 102, 0, false, false, 84},
        {"73 to 113", 378, 73, 0, false, false, 113},
        {"106 to 83", 378, 106, 0, false, false, 83},
        {"value outside the pairs", 378, 5, 0, false, true, 0},
        {"83 on 390", 390, 83, 0, false, true, 0},
        {"113 on 390", 390, 113, 0, false, false, 73},
        {"89 in source 0 without the issue", 378, 84, pList(89), false, false, 102},
        {"89 in source 0 with the issue", 378, 84, pList(89), true, true, 0},
        {"other source 0 list with the issue", 378, 84, pList(88), true, false, 102},
    };
    for (const ReverseCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ASSERT_TRUE(make(Case.Gx02_753 ? "+hw_issue_gx02_753" : "-hw_issue_gx02_753"));
        MachineInstr *Br = Case.Opcode == 378 ? condBranch(T, Case.Value, Case.Mod0)
                                              : BuildMI(A, DebugLoc(), TII->get(drovane_opcode(390)))
                                                    .addReg(Drovane::R1)
                                                    .addImm(Case.Mod0)
                                                    .addReg(Drovane::R2)
                                                    .addImm(0)
                                                    .addMBB(T)
                                                    .addImm(0)
                                                    .addImm(pList(Case.Value));
        MachineBasicBlock *TBB = nullptr;
        SmallVector<MachineOperand, 8> C;
        DrovaneInstrInfo::parseCondBranch(*Br, TBB, C);
        EXPECT_EQ(TBB, T);
        SmallVector<MachineOperand, 8> Before = C;
        EXPECT_EQ(TII->reverseBranchCondition(C), Case.Fails);
        const MachineOperand &Trailing = C.back();
        if (Case.Fails) {
            EXPECT_TRUE(Trailing.isIdenticalTo(Before.back()));
            continue;
        }
        EXPECT_EQ(Trailing.getImm(), pList(Case.Reversed));
        EXPECT_FALSE(TII->reverseBranchCondition(C));
        EXPECT_EQ(C.back().getImm(), pList(Case.Value));
    }

    // A list of two entries is not reversed.
    ASSERT_TRUE(make());
    MachineInstr *Br = condBranch(T, 84);
    Br->getOperand(4).setImm(0x20 | (84 << 8) | (1 << 16));
    MachineBasicBlock *TBB = nullptr;
    SmallVector<MachineOperand, 8> C;
    DrovaneInstrInfo::parseCondBranch(*Br, TBB, C);
    EXPECT_TRUE(TII->reverseBranchCondition(C));
}

TEST_F(DrovaneHooks, CopiesAreLaneMoves)
{
    ASSERT_TRUE(make());
    auto Copy = [&](MCRegister Dest, MCRegister Src) {
        TII->copyPhysReg(*A, A->end(), DebugLoc(), Dest, Src, false);
        return moves(*A);
    };
    using V = std::vector<std::string>;
    // Same class, apart: lanes from the top, each defining the whole tuple.
    EXPECT_EQ(Copy(Drovane::Q1, Drovane::Q0), (V{"R7<-R3 +Q1", "R6<-R2 +Q1", "R5<-R1 +Q1", "R4<-R0 +Q1"}));
    EXPECT_EQ(Copy(Drovane::D3, Drovane::D0), (V{"R7<-R1 +D3", "R6<-R0 +D3"}));
    EXPECT_EQ(Copy(Drovane::R2, Drovane::R1), (V{"R2<-R1"}));
    // Overlapping, source below: from the top down.
    EXPECT_EQ(Copy(Drovane::QUI1, Drovane::P0), (V{"R3<-R2 +QUI1", "R2<-R1 +QUI1", "R1<-R0 +QUI1"}));
    EXPECT_EQ(Copy(Drovane::P1, Drovane::P0), (V{"R4<-R2 +P1", "R3<-R1 +P1", "R2<-R0 +P1"}));
    // Overlapping, source above, and different classes: upwards, the
    // shorter register's lane count.
    EXPECT_EQ(Copy(Drovane::P0, Drovane::P1), (V{"R0<-R2 +P0", "R1<-R3 +P0", "R2<-R4 +P0"}));
    EXPECT_EQ(Copy(Drovane::Q2, Drovane::D1), (V{"R8<-R2 +Q2", "R9<-R3 +Q2"}));
    EXPECT_EQ(Copy(Drovane::R5, Drovane::D1), (V{"R5<-R2"}));
}

TEST_F(DrovaneHooks, SpillOpcodesBySize)
{
    const unsigned Rows[][3] = {{8, 1911, 1809},   {16, 1908, 1806},  {32, 1909, 1807},  {64, 1910, 1808},
                                {96, 1922, 1820},  {128, 1927, 1825}, {160, 1865, 1861}, {192, 1866, 1862},
                                {224, 1867, 1863}, {256, 1868, 1864}, {48, 1908, 1806}};
    for (const auto &R : Rows) {
        EXPECT_EQ(drovane_spill_opcode(R[0]), drovane_opcode(R[1])) << R[0];
        EXPECT_EQ(drovane_reload_opcode(R[0]), drovane_opcode(R[2])) << R[0];
    }
}

TEST_F(DrovaneHooks, SpillAndReloadRoundTrip)
{
    ASSERT_TRUE(make());
    MachineFrameInfo &MFI = MF->getFrameInfo();
    int Slot = MFI.CreateSpillStackObject(8, Align(8));
    int Other = MFI.CreateSpillStackObject(8, Align(8));
    A->addLiveIn(Drovane::D2);
    A->addLiveIn(Drovane::D4);
    TII->storeRegToStackSlot(*A, A->end(), Drovane::D2, true, Slot, &Drovane::GP64RegsRegClass, TRI);
    TII->loadRegFromStackSlot(*A, A->end(), Drovane::D3, Slot, &Drovane::GP64RegsRegClass, TRI);
    TII->storeRegToStackSlot(*A, A->end(), Drovane::D4, false, Other, &Drovane::GP64RegsRegClass, TRI);
    ASSERT_EQ(A->size(), 3u);
    MachineInstr &St = A->front();
    MachineInstr &Ld = *std::next(A->begin());
    MachineInstr &St2 = A->back();

    EXPECT_EQ(St.getOpcode(), drovane_opcode(1910));
    ASSERT_EQ(St.getNumOperands(), 11u);
    EXPECT_TRUE(St.getOperand(0).isReg() && St.getOperand(0).isKill() && !St.getOperand(0).isDef());
    EXPECT_TRUE(St.getOperand(4).isFI());
    EXPECT_EQ(St.getOperand(10).getImm(), 0xA110);
    for (unsigned K : {1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u})
        EXPECT_TRUE(St.getOperand(K).isImm() && St.getOperand(K).getImm() == 0) << K;
    ASSERT_TRUE(St.hasOneMemOperand());
    EXPECT_TRUE((*St.memoperands_begin())->isStore());
    EXPECT_EQ((*St.memoperands_begin())->getSize(), 8u);
    EXPECT_FALSE(St2.getOperand(0).isKill());

    EXPECT_EQ(Ld.getOpcode(), drovane_opcode(1808));
    ASSERT_EQ(Ld.getNumOperands(), 10u);
    EXPECT_TRUE(Ld.getOperand(0).isReg() && Ld.getOperand(0).isDef());
    EXPECT_TRUE(Ld.getOperand(3).isFI());
    EXPECT_EQ(Ld.getOperand(9).getImm(), 0xA110);
    ASSERT_TRUE(Ld.hasOneMemOperand());
    EXPECT_TRUE((*Ld.memoperands_begin())->isLoad());

    int FI = -1;
    EXPECT_EQ(TII->isStoreToStackSlot(St, FI), unsigned(Drovane::D2));
    EXPECT_EQ(FI, Slot);
    FI = -1;
    EXPECT_EQ(TII->isLoadFromStackSlot(Ld, FI), unsigned(Drovane::D3));
    EXPECT_EQ(FI, Slot);
    EXPECT_EQ(TII->isLoadFromStackSlot(St, FI), 0u);
    EXPECT_EQ(TII->isStoreToStackSlot(Ld, FI), 0u);
    // A nonzero offset word is not a plain slot access.
    St2.getOperand(6).setImm(4);
    EXPECT_EQ(TII->isStoreToStackSlot(St2, FI), 0u);

    // Two slots are apart; a slot and itself are not.
    EXPECT_TRUE(TII->areMemAccessesTriviallyDisjoint(St, St2));
    EXPECT_FALSE(TII->areMemAccessesTriviallyDisjoint(St, Ld));
    EXPECT_TRUE(MF->verify(nullptr, nullptr, false));
}

TEST_F(DrovaneHooks, SchedulingAndFlags)
{
    ASSERT_TRUE(make());
    MachineInstr *Move =
        BuildMI(A, DebugLoc(), TII->get(drovane_opcode(979)), Drovane::R1).addReg(Drovane::R2).addImm(0).addImm(0);
    MachineInstr *Label = BuildMI(A, DebugLoc(), TII->get(TargetOpcode::EH_LABEL)).addImm(0);
    MachineInstr *Jump = jump(A, T);
    EXPECT_FALSE(TII->isSchedulingBoundary(*Move, A, *MF));
    EXPECT_TRUE(TII->isSchedulingBoundary(*Label, A, *MF));
    EXPECT_TRUE(TII->isSchedulingBoundary(*Jump, A, *MF));

    // A move has no message type 1, so it is not rematerialised.
    EXPECT_FALSE(TII->isReallyTriviallyReMaterializable(*Move, nullptr));

    std::unique_ptr<ScheduleHazardRecognizer> HR(TII->CreateTargetPostRAHazardRecognizer(nullptr, nullptr));
    ASSERT_TRUE(HR);
    EXPECT_EQ(HR->getMaxLookAhead(), 0u);
    EXPECT_FALSE(HR->atIssueLimit());

    EXPECT_EQ(TII->decomposeMachineOperandsTargetFlags(2), std::make_pair(2u, 0u));
    auto Flags = TII->getSerializableDirectMachineOperandTargetFlags();
    ASSERT_EQ(Flags.size(), 2u);
    EXPECT_EQ(Flags[0].first, 1u);
    EXPECT_STREQ(Flags[0].second, "w0");
    EXPECT_EQ(Flags[1].first, 2u);
    EXPECT_STREQ(Flags[1].second, "w1");
    EXPECT_TRUE(TII->getSerializableBitmaskMachineOperandTargetFlags().empty());
}

} // namespace
