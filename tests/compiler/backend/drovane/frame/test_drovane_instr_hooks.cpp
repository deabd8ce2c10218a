// The instruction-information hooks: branch analysis and rewriting,
// condition reversal, register copies, spills and reloads, the scheduling
// and operand-flag answers, and pinned instructions kept out of machine LICM
// and CSE.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/DFAPacketizer.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/ScheduleHazardRecognizer.h>
#include <llvm/IR/Module.h>
#include <llvm/Pass.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// A one-entry modifier list holding the value.
int64_t pList(unsigned Value)
{
    // The low byte holds the entry count in its upper nibble and the entry itself starts at bit 8.
    // For 84, which is 0x54, the result is 0x10 | 0x5400 = 0x5410. The two-entry list built by
    // hand in ReverseBranchCondition follows the same layout, with 0x20 as the count and its
    // second entry at bit 16.
    return int64_t(0x10u | (Value << 8));
}

// Each test calls make() before it touches the machine, and may call it again for a different
// feature string. The module and its function "f" carry over between calls, while the target
// machine, the module info and the machine function are rebuilt.
struct DrovaneHooks : ::testing::Test {
    VexaContext Ctx;
    std::unique_ptr<Module> M = std::make_unique<Module>("hooks", Ctx);
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;
    // TII and TRI are borrowed from the subtarget, and the three blocks below belong to MF.
    // Nothing clears these pointers in dropMachine(), so they are only good between a successful
    // make() and the next drop.
    const DrovaneInstrInfo *TII = nullptr;
    const TargetRegisterInfo *TRI = nullptr;
    MachineBasicBlock *A = nullptr;
    MachineBasicBlock *T = nullptr;
    MachineBasicBlock *F = nullptr;

    // Default member destruction would free MF without releasing its side state, so teardown goes
    // through dropMachine().
    ~DrovaneHooks() override { dropMachine(); }

    void dropMachine()
    {
        // The release takes the live function by reference, so it has to come before MF.reset().
        // On the first make() there is no function yet and the step is skipped.
        if (MF)
            vexa_mi_state_release(*MF);
        // The function refers to the module info and the target machine, and the module info
        // refers to the machine, so they go in the reverse of the order in which make() builds
        // them.
        MF.reset();
        MMI.reset();
        TM.reset();
    }

    // A function of three blocks on a machine with the feature string.
    bool make(const char *Features = "")
    {
        // A repeated make() must take down the old function first, because assigning TM below
        // would destroy a machine that MF and MMI still refer to.
        dropMachine();
        TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3", Features);
        if (!TM)
            return false;
        // The module outlives the machine, so a second make() finds "f" already there. Creating it
        // again would give a renamed duplicate in the same module.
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
        // Layout order matters as well as creation: a new block belongs to no position until it is
        // pushed. With A, T, F in a row, the block A falls through to is T.
        MF->push_back(A);
        MF->push_back(T);
        MF->push_back(F);
        return true;
    }

    // 378 {R1, mod, block, mod, trailing} with the condition value.
    MachineInstr *condBranch(MachineBasicBlock *To, unsigned Value, int64_t Mod0 = 0)
    {
        // BuildMI on a block appends at its end. The operands land as 0 register, 1 modifier, 2
        // target block, 3 modifier and 4 condition list, and the tests rely on these positions,
        // for instance getOperand(2) for the target and getOperand(4) for the list.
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

    // Turns the lane moves in a block into strings such as "R7<-R1 +D3", where the part after the
    // plus sign is the implicitly defined tuple. It expects nothing but 979 in the block and
    // empties it afterwards, so that the next copy in the test starts from an empty block.
    std::vector<std::string> moves(MachineBasicBlock &MBB)
    {
        std::vector<std::string> Out;
        for (MachineInstr &MI : MBB) {
            EXPECT_EQ(MI.getOpcode(), drovane_opcode(979));
            std::string S =
                std::string(TRI->getName(MI.getOperand(0).getReg())) + "<-" + TRI->getName(MI.getOperand(1).getReg());
            EXPECT_TRUE(MI.getOperand(2).isImm() && MI.getOperand(3).isImm());
            // A single-register copy has just four operands. A tuple copy adds a fifth, the
            // implicit definition of the whole destination.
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

// The opcode and the operand count are asserted first so that the loop never indexes past the end
// of Y. A failed assertion leaves only this helper, and the calling test goes on. isIdenticalTo
// ignores liveness flags such as kill, so those are not compared.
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
    // The hook answers false when it understood the block end and true when it gave up, which is
    // why success is asserted with ASSERT_FALSE throughout.
    ASSERT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, T);
    EXPECT_EQ(FBB, F);
    // The condition is the branch's opcode followed by its operands, here 1 + 5 = 6 entries.
    // Keeping the opcode in front lets insertBranch rebuild the same kind of branch.
    ASSERT_EQ(C.size(), 1u + Cond->getNumOperands());
    EXPECT_EQ(C[0].getImm(), int64_t(Drovane::DRV0378));

    // Rebuilt from the analysis, the two instructions come back alike.
    MachineInstr *OldCond = MF->CloneMachineInstr(Cond);
    // Both clones must be taken before removeBranch, which erases the originals that Cond and Jump
    // point to.
    MachineInstr *OldJump = MF->CloneMachineInstr(Jump);
    EXPECT_EQ(TII->removeBranch(*A), 2u);
    EXPECT_TRUE(A->empty());
    EXPECT_EQ(TII->insertBranch(*A, TBB, FBB, C, DebugLoc()), 2u);
    ASSERT_EQ(A->size(), 2u);
    pExpectSameOperands(A->front(), *OldCond);
    pExpectSameOperands(A->back(), *OldJump);
    // The clones were never put in a block, so no block will delete them and the function has to
    // be told to.
    MF->deleteMachineInstr(OldCond);
    MF->deleteMachineInstr(OldJump);
    // The last argument keeps the verifier from aborting the process; it returns true when it
    // found no errors. The successors and the live-in R1 set up at the top are needed for this to
    // pass.
    EXPECT_TRUE(MF->verify(nullptr, nullptr, false));

    // Without a false block only the conditional branch goes in.
    A->clear();
    // C was parsed from a branch to T, yet the new branch must go to F: the target comes from the
    // block argument and not from the block stored in the condition.
    EXPECT_EQ(TII->insertBranch(*A, F, nullptr, C, DebugLoc()), 1u);
    ASSERT_EQ(A->size(), 1u);
    EXPECT_EQ(A->front().getOperand(2).getMBB(), F);
    TBB = FBB = nullptr;
    C.clear();
    EXPECT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, F);
    // A null false block next to a non-empty condition means that the untaken path falls through.
    EXPECT_EQ(FBB, nullptr);

    // An unconditional branch: 548 {block, 0, 0}.
    A->clear();
    // An empty condition is what asks insertBranch for an unconditional branch.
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
    // The successor is the only change from the call above, and it alone turns "cannot analyse"
    // into a fall-through, reported as false with TBB left null.
    A->addSuccessor(T);
    EXPECT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, nullptr);

    // A call last in its block falls through; a branch asked for goes after
    // it (the call returns to it), so a block moved away from its
    // successor still reaches it, and it is removed again.
    call(A);
    EXPECT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, nullptr);
    EXPECT_EQ(TII->insertBranch(*A, T, nullptr, {}, DebugLoc()), 1u);
    ASSERT_EQ(A->size(), 2u);
    EXPECT_TRUE(A->front().isCall());
    EXPECT_EQ(A->back().getOpcode(), drovane_opcode(548));
    EXPECT_EQ(A->back().getOperand(0).getMBB(), T);
    EXPECT_FALSE(TII->analyzeBranch(*A, TBB, FBB, C));
    EXPECT_EQ(TBB, T);
    TBB = nullptr;
    EXPECT_EQ(TII->removeBranch(*A), 1u);
    EXPECT_EQ(A->size(), 1u);

    // The call sequence's call branches to its callee, yet it is no branch
    // the hooks take away: only the jump after it goes, and the call stays
    // however often the branches are removed.
    for (unsigned N : {1654u, 1655u}) {
        SCOPED_TRACE("call " + std::to_string(N));
        A->clear();
        MachineInstrBuilder Call = BuildMI(A, DebugLoc(), TII->get(drovane_opcode(N)))
                                       .addReg(Drovane::R63, RegState::Define)
                                       .addReg(Drovane::R63)
                                       .addImm(0);
        // 1655 takes one immediate more than 1654; the rest of the two calls is built alike.
        if (N == 1655)
            Call.addImm(0);
        // The loop only proves something if the descriptor carries both flags. Without the branch
        // flag, a removeBranch that goes by that flag alone would leave the call in place too.
        ASSERT_TRUE(A->back().isCall() && A->back().getDesc().isBranch());
        jump(A, T);
        EXPECT_EQ(TII->removeBranch(*A), 1u);
        ASSERT_EQ(A->size(), 1u);
        EXPECT_EQ(A->front().getOpcode(), drovane_opcode(N));
        // With the jump gone the call is last in the block, the position where removal is most
        // likely to take it by mistake. The count of 0 shows that it is passed over.
        EXPECT_EQ(TII->removeBranch(*A), 0u);
        EXPECT_EQ(A->size(), 1u);
    }

    // A return, and three terminators, are not analysable.
    BuildMI(T, DebugLoc(), TII->get(drovane_opcode(302)));
    EXPECT_TRUE(TII->analyzeBranch(*T, TBB, FBB, C));
    // F is given a successor so that the failure below comes from its three terminators. An empty
    // block without successors already fails, as the start of this test shows.
    F->addSuccessor(T);
    BuildMI(F, DebugLoc(), TII->get(Drovane::DRV0378)).addReg(Drovane::R1).addImm(0).addMBB(T).addImm(0).addImm(0);
    jump(F, T);
    jump(F, T);
    EXPECT_TRUE(TII->analyzeBranch(*F, TBB, FBB, C));
}

// One row of the reversal table. Reversed is read only when Fails is false, so the 0 in the
// failing rows is just a filler.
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
    // The pairs work in both directions on 378, but 390 accepts 113 and refuses 83, so the opcode
    // matters as well as the value. The last three rows change one thing at a time: 89 in source 0
    // blocks the reversal only with the feature on, and 88 does not block it even then.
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
        // The feature belongs to the subtarget, so each row needs a new machine. It is switched
        // off explicitly with "-" so that the processor's default does not decide the result.
        ASSERT_TRUE(make(Case.Gx02_753 ? "+hw_issue_gx02_753" : "-hw_issue_gx02_753"));
        // 390 compares two registers, which moves the block from operand 2 to operand 4 and the
        // condition list from operand 4 to operand 6. The list is last in both forms, so the
        // checks below can use C.back().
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
        // Kept for the failing rows, where the trailing list has to come back unchanged: a caller
        // that cannot reverse a condition goes on using the old one.
        SmallVector<MachineOperand, 8> Before = C;
        EXPECT_EQ(TII->reverseBranchCondition(C), Case.Fails);
        const MachineOperand &Trailing = C.back();
        if (Case.Fails) {
            EXPECT_TRUE(Trailing.isIdenticalTo(Before.back()));
            continue;
        }
        EXPECT_EQ(Trailing.getImm(), pList(Case.Reversed));
        // Reversing twice must give the starting value, for example 84 to 102 and back to 84.
        EXPECT_FALSE(TII->reverseBranchCondition(C));
        EXPECT_EQ(C.back().getImm(), pList(Case.Value));
    }

    // A list of two entries is not reversed.
    ASSERT_TRUE(make());
    MachineInstr *Br = condBranch(T, 84);
    // The value is 0x20 | 0x5400 | 0x10000 = 0x15420: a count of two, with 84 as the first entry
    // and 1 as the second. Since 84 alone can be reversed, the refusal comes from the list's
    // length.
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
    // D0 covers R0 and R1, and D3 covers R6 and R7, so the higher lane R7 is written first. Each
    // move also defines D3, which makes the tuple as a whole count as written.
    EXPECT_EQ(Copy(Drovane::D3, Drovane::D0), (V{"R7<-R1 +D3", "R6<-R0 +D3"}));
    // One lane is the whole register here, so no implicit definition is added.
    EXPECT_EQ(Copy(Drovane::R2, Drovane::R1), (V{"R2<-R1"}));
    // Overlapping, source below: from the top down.
    EXPECT_EQ(Copy(Drovane::QUI1, Drovane::P0), (V{"R3<-R2 +QUI1", "R2<-R1 +QUI1", "R1<-R0 +QUI1"}));
    // P0 is R0 to R2 and P1 is R2 to R4, so they share R2. Going down, R2 is read into R4 before
    // the last move overwrites it; going up would write R2 first and R4 would then receive R0's
    // value.
    EXPECT_EQ(Copy(Drovane::P1, Drovane::P0), (V{"R4<-R2 +P1", "R3<-R1 +P1", "R2<-R0 +P1"}));
    // Overlapping, source above, and different classes: upwards, the
    // shorter register's lane count.
    EXPECT_EQ(Copy(Drovane::P0, Drovane::P1), (V{"R0<-R2 +P0", "R1<-R3 +P0", "R2<-R4 +P0"}));
    // D1 has two lanes and Q2 has four, so only R8 and R9 are moved. The implicit definition still
    // names all of Q2, although R10 and R11 get no value from the source.
    EXPECT_EQ(Copy(Drovane::Q2, Drovane::D1), (V{"R8<-R2 +Q2", "R9<-R3 +Q2"}));
    // With a single-lane destination only the lowest lane of the source, R2, is copied.
    EXPECT_EQ(Copy(Drovane::R5, Drovane::D1), (V{"R5<-R2"}));
}

TEST_F(DrovaneHooks, SpillOpcodesBySize)
{
    // Each row is a register size in bits, the spill opcode and the reload opcode. The 64 row
    // agrees with the round trip below, where a D register in an 8-byte slot uses 1910 and 1808.
    // The last row, 48, expects the same pair as 16.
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
    // The second slot exists for the disjointness check at the end, which needs two accesses that
    // cannot overlap.
    int Other = MFI.CreateSpillStackObject(8, Align(8));
    // Both stores read registers that nothing in the block defines, so they must be live-in for
    // the verifier to accept the block.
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
    // The store has the register at 0, the frame index at 4 and the offset word at 6. The load has
    // one operand fewer and its frame index at 3, so code that handles both cannot share the
    // index.
    ASSERT_EQ(St.getNumOperands(), 11u);
    EXPECT_TRUE(St.getOperand(0).isReg() && St.getOperand(0).isKill() && !St.getOperand(0).isDef());
    EXPECT_TRUE(St.getOperand(4).isFI());
    EXPECT_EQ(St.getOperand(10).getImm(), 0xA110);
    for (unsigned K : {1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u})
        EXPECT_TRUE(St.getOperand(K).isImm() && St.getOperand(K).getImm() == 0) << K;
    // The memory operand records the slot and the access size, 8 bytes here, for passes that
    // reason about memory without knowing the operand layout.
    ASSERT_TRUE(St.hasOneMemOperand());
    EXPECT_TRUE((*St.memoperands_begin())->isStore());
    EXPECT_EQ((*St.memoperands_begin())->getSize(), 8u);
    // The kill flag follows the hook's argument: true for D2 and false for D4.
    EXPECT_FALSE(St2.getOperand(0).isKill());

    EXPECT_EQ(Ld.getOpcode(), drovane_opcode(1808));
    ASSERT_EQ(Ld.getNumOperands(), 10u);
    EXPECT_TRUE(Ld.getOperand(0).isReg() && Ld.getOperand(0).isDef());
    EXPECT_TRUE(Ld.getOperand(3).isFI());
    EXPECT_EQ(Ld.getOperand(9).getImm(), 0xA110);
    ASSERT_TRUE(Ld.hasOneMemOperand());
    EXPECT_TRUE((*Ld.memoperands_begin())->isLoad());

    // FI starts at -1, which is no slot the test created, so a match has to write the real index.
    // A return of 0 means that the instruction is not such an access.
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
    // The spill and the reload share Slot, so changing their order would change the value loaded.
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
    // The scheduler may reorder instructions only between boundaries. A plain move is none,
    // whereas the label marks a position and the jump ends the block.
    EXPECT_FALSE(TII->isSchedulingBoundary(*Move, A, *MF));
    EXPECT_TRUE(TII->isSchedulingBoundary(*Label, A, *MF));
    EXPECT_TRUE(TII->isSchedulingBoundary(*Jump, A, *MF));

    // A move has no message type 1, so it is not rematerialised.
    EXPECT_FALSE(TII->isReallyTriviallyReMaterializable(*Move, nullptr));

    // The hook hands over a newly allocated recognizer, so the test takes ownership. A look-ahead
    // of 0 marks it as disabled, and the scheduler then works without hazard checks.
    std::unique_ptr<ScheduleHazardRecognizer> HR(TII->CreateTargetPostRAHazardRecognizer(nullptr, nullptr));
    ASSERT_TRUE(HR);
    EXPECT_EQ(HR->getMaxLookAhead(), 0u);
    EXPECT_FALSE(HR->atIssueLimit());

    // One instruction per tuple slot a cycle: a second-slot branch leaves
    // room for a first-slot move, not for another branch.
    std::unique_ptr<DFAPacketizer> State(TII->CreateTargetScheduleState(MF->getSubtarget()));
    ASSERT_TRUE(State);
    MachineInstr *Jump2 = jump(A, T);
    EXPECT_TRUE(State->canReserveResources(*Jump));
    State->reserveResources(*Jump);
    // The first jump already holds the slot that Jump2 needs in this cycle, while Move uses the
    // other one. After clearResources() a new cycle begins and Jump2 fits.
    EXPECT_FALSE(State->canReserveResources(*Jump2));
    EXPECT_TRUE(State->canReserveResources(*Move));
    State->reserveResources(*Move);
    State->clearResources();
    EXPECT_TRUE(State->canReserveResources(*Jump2));

    // The pair is the direct flag and the bitmask part. No bitmask flags exist, so the second half
    // is 0 and the value 2 passes through whole, matching "w1" in the table below.
    EXPECT_EQ(TII->decomposeMachineOperandsTargetFlags(2), std::make_pair(2u, 0u));
    auto Flags = TII->getSerializableDirectMachineOperandTargetFlags();
    ASSERT_EQ(Flags.size(), 2u);
    EXPECT_EQ(Flags[0].first, 1u);
    EXPECT_STREQ(Flags[0].second, "w0");
    EXPECT_EQ(Flags[1].first, 2u);
    EXPECT_STREQ(Flags[1].second, "w1");
    EXPECT_TRUE(TII->getSerializableBitmaskMachineOperandTargetFlags().empty());
}

// An instruction of the opcode in its descriptor's shape: register
// definitions, immediates elsewhere, and R1 for each source listed.
MachineInstr *pShaped(DrovaneHooks &H, unsigned Opcode, std::initializer_list<unsigned> RegSources)
{
    const MCInstrDesc &D = H.TII->get(Opcode);
    MachineInstrBuilder B = BuildMI(H.A, DebugLoc(), D);
    // The descriptor lists definitions first. Everything after them starts as the immediate 0, so
    // no source is a register until the loop below makes it one.
    for (unsigned K = 0; K < D.getNumOperands(); ++K) {
        if (K < D.getNumDefs())
            B.addReg(Drovane::R0, RegState::Define);
        else
            B.addImm(0);
    }
    // Sources alternate with their modifiers after the definitions, so source S is at defs + 2 *
    // S. For 560, with one definition, source 1 is operand 1 + 2 = 3, which agrees with the
    // operand order in the PinnedLoop text. A source number has to exist in the opcode's shape.
    for (unsigned S : RegSources)
        B->getOperand(D.getNumDefs() + 2 * S).ChangeToRegister(Drovane::R1, false);
    return B;
}

TEST_F(DrovaneHooks, PinnedByFamilyAndSource)
{
    ASSERT_TRUE(make());
    struct Case {
        unsigned Opcode;
        std::initializer_list<unsigned> Sources;
        bool Pinned;
    };
    // Whether an instruction pins depends on which source holds a register, not on the opcode
    // alone. 560 pins through source 0 and not through source 1, while 398 is the other way round.
    const Case Cases[] = {
        {560, {0}, true},  {560, {1}, false},  {1283, {0}, true}, {1326, {0, 1}, true},
        {398, {1}, true},  {398, {0}, false},  {1418, {1}, true}, {566, {1}, true},
        {979, {0}, false}, {1394, {1}, false}, {561, {0}, false}, {567, {}, false},
    };
    for (const Case &C : Cases) {
        MachineInstr *MI = pShaped(*this, drovane_opcode(C.Opcode), C.Sources);
        EXPECT_EQ(TII->isPinnedInstr(*M, *MI), C.Pinned) << C.Opcode;
    }
    // A uniform register named by symbol does not pin; another symbol does.
    MachineInstr *Uniform = pShaped(*this, drovane_opcode(560), {});
    // Operand 1 is source 0 of 560, the one that pins. The other sources stay immediates, so the
    // symbol's name alone decides the answer. The operand stores only the pointer, which is why
    // string literals are used.
    Uniform->getOperand(1).ChangeToES("u5");
    EXPECT_FALSE(TII->isPinnedInstr(*M, *Uniform));
    Uniform->getOperand(1).ChangeToES("table");
    EXPECT_TRUE(TII->isPinnedInstr(*M, *Uniform));
    // Opcodes outside the Drovane rows never pin.
    EXPECT_FALSE(
        TII->isPinnedInstr(*M, *BuildMI(A, DebugLoc(), TII->get(TargetOpcode::COPY), Drovane::R0).addReg(Drovane::R1)));
}

TEST_F(DrovaneHooks, PinnedByModuleStage)
{
    // 569: sources 0 and 1 follow the module's stage and variant.
    enum Stage { None, Compute, Fragment, Vertex };
    // Source0 and Source1 are the expected answers when a register sits in that source alone.
    struct Case {
        const char *Name;
        Stage S;
        uint32_t Variant;
        bool Source0;
        bool Source1;
    };
    // The compute row and the "variant 0" row carry the same variant but expect opposite answers,
    // so the stage counts by itself. Variant 7 is the row that separates the two sources. A module
    // with no record expects the same as variants 0 and 6: both sources pin.
    const Case Cases[] = {
        {"no record", None, 0, true, true},      {"compute", Compute, 0, false, false},
        {"variant 7", Fragment, 7, true, false}, {"variant 3", Fragment, 3, false, false},
        {"variant 8", Vertex, 8, false, false},  {"variant 0", Fragment, 0, true, true},
        {"variant 6", Vertex, 6, true, true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        M = std::make_unique<Module>("hooks", Ctx);
        // For None the module gets no metadata at all, which is a different input from a record
        // whose variant is 0.
        if (C.S != None) {
            auto *R = llxMake<VexaModuleMetadata>(Ctx);
            cmpbe_chunk_CMMN *Common = nullptr;
            // The record has one chunk per stage, and the chunk that is set tells the stage. Each
            // of them holds the same common part, so Common lets the variant be written once
            // below.
            if (C.S == Compute) {
                R->ccom = llxMake<cmpbe_chunk_CCOM>(Ctx);
                Common = &R->ccom->cmmn;
            } else if (C.S == Fragment) {
                R->cfra = llxMake<cmpbe_chunk_CFRA>(Ctx);
                Common = &R->cfra->cmmn;
            } else {
                R->cver = llxMake<cmpbe_chunk_CVER>(Ctx);
                Common = &R->cver->cmmn;
            }
            Common->vela.lang = C.Variant;
            setModuleMD(*M, VexaModuleMD::create(Ctx, R));
        }
        ASSERT_TRUE(make());
        EXPECT_EQ(TII->isPinnedInstr(*M, *pShaped(*this, drovane_opcode(569), {0})), C.Source0);
        EXPECT_EQ(TII->isPinnedInstr(*M, *pShaped(*this, drovane_opcode(569), {1})), C.Source1);
        // Without a register source there is nothing to follow, so the stage and the variant do
        // not matter.
        EXPECT_FALSE(TII->isPinnedInstr(*M, *pShaped(*this, drovane_opcode(569), {})));
    }
}

// Marks the pinned instructions, as the end of selection does.
class MarkPinnedPass : public MachineFunctionPass {
  public:
    // The pass manager identifies a pass by the address of ID; its value is not used.
    static char ID;
    MarkPinnedPass() : MachineFunctionPass(ID) {}
    // A pass must report whether it changed the function, and a nonzero count of newly marked
    // instructions is that change.
    bool runOnMachineFunction(MachineFunction &MF) override { return drovane_mark_pinned_instrs(MF) != 0; }
};
char MarkPinnedPass::ID = 0;
// Registration runs before the tests start and gives the pass the name by which the pipeline below
// asks for it.
RegisterPass<MarkPinnedPass> MarkPinnedRegistration("test-drovane-mark-pinned", "", false, false);

// A loop whose body computes the same pinned 560 twice from values made
// before it.
const char PinnedLoop[] = R"(
--- |
  define void @f() { ret void }
...
---
name: f
tracksRegLiveness: true
body: |
  bb.0:
    successors: %bb.1
    liveins: $r1, $r2
    %0:gpregs = COPY $r1
    %1:gpregs = COPY $r2
  bb.1:
    successors: %bb.1, %bb.2
    %2:gpregs = DRV0560 %0, 0, %1, 0, 0
    %3:gpregs = DRV0560 %0, 0, %1, 0, 0
    DRV0378 %0, 0, %bb.1, 0, 4352
    DRV0548 %bb.2, 0, 0
  bb.2:
    $r3 = COPY %2
    $r4 = COPY %3
    DRV0302 implicit $r3, implicit $r4
...
)";

unsigned pCount(const std::string &Text, const std::string &What)
{
    // The search restarts one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    unsigned N = 0;
    for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
        ++N;
    return N;
}

TEST(DrovanePinned, MarkedInstructionsStayOutOfLicmAndCse)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The row's shape is the one the text assumes: a plain computation.
    const MCInstrDesc &D = TM->getSubtargetImpl()->getInstrInfo()->get(drovane_opcode(560));
    // If the row could touch memory or had side effects, LICM and CSE would leave it alone without
    // any mark and the marked runs would prove nothing. Six operands are the one definition and
    // the five operands written in the text.
    ASSERT_TRUE(D.getNumDefs() == 1 && D.getNumOperands() == 6 && !D.mayLoad() && !D.mayStore() &&
                !D.hasUnmodeledSideEffects());

    // Unmarked, LICM takes both out of the loop and CSE keeps one.
    VexaMirRun Hoisted = vexa_mir_run(*TM, PinnedLoop, {"early-machinelicm"});
    ASSERT_TRUE(Hoisted.Ran) << Hoisted.Errors;
    // The newline and the two spaces match only the heading of bb.1, not the "%bb.1" references in
    // successor lists and branches. An instruction printed before that heading is in bb.0, outside
    // the loop.
    EXPECT_LT(Hoisted.Mir.find("DRV0560"), Hoisted.Mir.find("\n  bb.1:")) << Hoisted.Mir;
    VexaMirRun Merged = vexa_mir_run(*TM, PinnedLoop, {"machine-cse"});
    ASSERT_TRUE(Merged.Ran) << Merged.Errors;
    EXPECT_EQ(pCount(Merged.Mir, "DRV0560"), 1u) << Merged.Mir;

    // Marked, both stay in the loop body.
    for (const char *Pass : {"early-machinelicm", "machine-cse"}) {
        SCOPED_TRACE(Pass);
        // The marking pass has to come first in the list, since the pass under test sees the marks
        // only if they are already on the instructions.
        VexaMirRun Run = vexa_mir_run(*TM, PinnedLoop, {"test-drovane-mark-pinned", Pass});
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
        EXPECT_EQ(pCount(Run.Mir, "DRV0560"), 2u) << Run.Mir;
        // This looks at the first DRV0560; if it comes after the heading, so does the second. The
        // count above rules out the case where neither is found and the search result would
        // compare as large.
        EXPECT_GT(Run.Mir.find("DRV0560"), Run.Mir.find("\n  bb.1:")) << Run.Mir;
        // The mark is a pair of implicit operands on one physical register, a definition and a
        // use. The use is undef, so it needs no earlier definition to satisfy the verifier.
        EXPECT_EQ(pCount(Run.Mir, "implicit-def $impreg, implicit undef $impreg"), 2u) << Run.Mir;
    }
}

TEST_F(DrovaneHooks, MarkingIsOncePerInstruction)
{
    ASSERT_TRUE(make());
    // The two instructions differ only in which source is a register, so the count of 1 below must
    // come from this one.
    MachineInstr *Pinned = pShaped(*this, drovane_opcode(560), {0});
    MachineInstr *Free = pShaped(*this, drovane_opcode(560), {1});
    EXPECT_EQ(drovane_mark_pinned_instrs(*MF), 1u);
    EXPECT_TRUE(drovane_is_pin_marked(*Pinned));
    EXPECT_FALSE(drovane_is_pin_marked(*Free));
    // The second run has to recognise its own mark. The six operands of 560 plus the two implicit
    // ones make 8, and marking again would have made 10.
    EXPECT_EQ(drovane_mark_pinned_instrs(*MF), 0u);
    EXPECT_EQ(Pinned->getNumOperands(), 8u);
}

} // namespace
