// The aggressive anti-dependence breaker over hand-made regions: which
// anti-dependences it breaks, the registers it picks and the operands it
// rewrites, and what it leaves alone.

#include "tests/compiler/backend/drovane/drovane_clause_fill_fixture.h"

#include "compiler/backend/drovane/sched/vexa_drovane_anti_dep_breaker.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/RegisterClassInfo.h>
#include <llvm/CodeGen/TargetOpcodes.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

struct DrovaneAntiDep : DrovaneClauseFill {
    RegisterClassInfo RCI;
    AntiDepBreaker::DbgValueVector Dbg;

    void SetUp() override
    {
        DrovaneClauseFill::SetUp();
        MF->getProperties().set(MachineFunctionProperties::Property::TracksLiveness);
        MRI->freezeReservedRegs(*MF);
        RCI.runOnMachineFunction(*MF);
        Dbg.clear();
    }

    std::unique_ptr<DrovaneAggressiveAntiDepBreaker> breaker(std::vector<const TargetRegisterClass *> Critical = {})
    {
        return std::make_unique<DrovaneAggressiveAntiDepBreaker>(*MF, RCI, Critical);
    }
    static void anti(SUnit *From, SUnit *To, unsigned Reg) { To->addPred(SDep(From, SDep::Anti, Reg)); }
    static void output(SUnit *From, SUnit *To, unsigned Reg) { To->addPred(SDep(From, SDep::Output, Reg)); }
    // The whole block as one region.
    unsigned breakBlock(DrovaneAggressiveAntiDepBreaker &B)
    {
        return B.BreakAntiDependencies(Sched->SUnits, MBB->begin(), MBB->end(), unsigned(MBB->size()), Dbg);
    }
    // The allocation order of the class the FMA instruction's destination
    // takes, copied: the register class information drops it when SetUp
    // runs again.
    std::vector<MCPhysReg> gprOrder() const
    {
        const ArrayRef<MCPhysReg> Order = RCI.getOrder(TII->getRegClass(desc(765), 0, TRI, *MF));
        return std::vector<MCPhysReg>(Order.begin(), Order.end());
    }
    // Every register operand of the block, in order.
    std::vector<unsigned> registers() const
    {
        std::vector<unsigned> Out;
        for (const MachineInstr &MI : *MBB)
            for (const MachineOperand &MO : MI.operands())
                if (MO.isReg())
                    Out.push_back(MO.getReg());
        return Out;
    }
    MachineBasicBlock *successor()
    {
        MachineBasicBlock *Succ = MF->CreateMachineBasicBlock();
        MF->push_back(Succ);
        MBB->addSuccessor(Succ);
        return Succ;
    }
    LaneBitmask laneOf(unsigned Reg, unsigned Sub) const
    {
        return TRI->getSubRegIndexLaneMask(TRI->getSubRegIndex(Reg, Sub));
    }

    // R4 = R1 * R1, then R1 = R5 * R6 and nothing reads it: the anti-
    // dependence on R1.
    // A debug value of Reg placed after After, recorded as the scheduler
    // does.
    MachineInstr *debugValue(unsigned Reg, MachineInstr *After)
    {
        MachineInstr *MI = BuildMI(*MF, DebugLoc(), TII->get(TargetOpcode::DBG_VALUE))
                               .addReg(Reg, RegState::Debug)
                               .addImm(0)
                               .addMetadata(nullptr)
                               .addMetadata(nullptr);
        MBB->insertAfter(After->getIterator(), MI);
        Dbg.push_back({MI, After});
        return MI;
    }

    MachineInstr *Reader = nullptr, *Writer = nullptr;
    SUnit *ReaderSU = nullptr, *WriterSU = nullptr;
    void readerThenDeadWriter()
    {
        Reader = fma(Drovane::R4, {reg(Drovane::R1), reg(Drovane::R1)});
        Writer = fma(Drovane::R1, {reg(Drovane::R5), reg(Drovane::R6)});
        ReaderSU = unit(Reader);
        WriterSU = unit(Writer);
        anti(ReaderSU, WriterSU, Drovane::R1);
    }
};

TEST_F(DrovaneAntiDep, AValueNeverUsedStillRenames)
{
    readerThenDeadWriter();
    auto B = breaker();
    B->StartBlock(MBB);
    EXPECT_EQ(breakBlock(*B), 1u);
    // The search starts at the end of the class's order.
    const std::vector<MCPhysReg> Order = gprOrder();
    ASSERT_GE(Order.size(), 2u);
    const unsigned Expected = Order.back() != Drovane::R1 ? Order.back() : Order[Order.size() - 2];
    EXPECT_EQ(Writer->getOperand(0).getReg(), Expected);
    EXPECT_EQ(Writer->getOperand(1).getReg(), unsigned(Drovane::R5));
    EXPECT_EQ(Reader->getOperand(1).getReg(), unsigned(Drovane::R1));
    EXPECT_EQ(Reader->getOperand(3).getReg(), unsigned(Drovane::R1));
    B->FinishBlock();
    EXPECT_EQ(B->state(), nullptr);
}

TEST_F(DrovaneAntiDep, DebugValuesFollowTheRename)
{
    // A debug value of R1 after the reader and one after the writer: only
    // the writer's follows the new register.
    readerThenDeadWriter();
    MachineInstr *OfReader = debugValue(Drovane::R1, Reader);
    MachineInstr *OfWriter = debugValue(Drovane::R1, Writer);
    auto B = breaker();
    B->StartBlock(MBB);
    EXPECT_EQ(breakBlock(*B), 1u);
    EXPECT_NE(Writer->getOperand(0).getReg(), unsigned(Drovane::R1));
    EXPECT_EQ(OfWriter->getOperand(0).getReg(), Writer->getOperand(0).getReg());
    EXPECT_EQ(OfReader->getOperand(0).getReg(), unsigned(Drovane::R1));
}

TEST_F(DrovaneAntiDep, NothingToBreak)
{
    auto B = breaker();
    B->StartBlock(MBB);
    EXPECT_EQ(B->BreakAntiDependencies({}, MBB->begin(), MBB->end(), 0, Dbg), 0u);

    // No register the class offers is free: every one but R1 is live into
    // the successor.
    SetUp();
    readerThenDeadWriter();
    MachineBasicBlock *Succ = successor();
    for (MCPhysReg R : gprOrder())
        if (R != Drovane::R1)
            Succ->addLiveIn(R);
    const std::vector<unsigned> Before = registers();
    B = breaker();
    B->StartBlock(MBB);
    EXPECT_EQ(breakBlock(*B), 0u);
    EXPECT_EQ(registers(), Before);
}

TEST_F(DrovaneAntiDep, SuccessorLiveInsStay)
{
    const struct {
        const char *What;
        unsigned LiveIn;
        unsigned Lane; // the live-in's lanes: those of this sub-register, 0 all
        unsigned Broken;
    } Cases[] = {
        {"R1 itself", Drovane::R1, 0, 0},
        {"a register holding R1", Drovane::D0, 0, 0},
        {"the lanes of R1 in D0", Drovane::D0, Drovane::R1, 0},
        {"the other lanes of D0", Drovane::D0, Drovane::R0, 1},
        {"an unrelated register", Drovane::R7, 0, 1},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        SetUp();
        readerThenDeadWriter();
        MachineBasicBlock *Succ = successor();
        Succ->addLiveIn(C.LiveIn, C.Lane != 0 ? laneOf(C.LiveIn, C.Lane) : LaneBitmask::getAll());
        auto B = breaker();
        B->StartBlock(MBB);
        EXPECT_EQ(breakBlock(*B), C.Broken);
        EXPECT_EQ(Writer->getOperand(0).getReg() != Drovane::R1, C.Broken == 1);
    }
}

TEST_F(DrovaneAntiDep, CalleeSavedRegistersAtAReturn)
{
    // R16 is callee-saved in a function of kind 11. A block ending in a
    // return keeps every callee-saved register; elsewhere only those the
    // function never saves (its pristine set) stay.
    bool Saved = false;
    for (const MCPhysReg *R = MRI->getCalleeSavedRegs(); R != nullptr && *R != 0; ++R)
        Saved = Saved || *R == Drovane::R16;
    ASSERT_TRUE(Saved);
    const struct {
        const char *What;
        bool Return, SavesKnown;
        unsigned Broken;
    } Cases[] = {
        {"no return, nothing saved yet", false, false, 1},
        {"a return", true, false, 0},
        {"no return, nothing saved: all pristine", false, true, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        SetUp();
        MachineInstr *Reader = fma(Drovane::R4, {reg(Drovane::R16), reg(Drovane::R16)});
        MachineInstr *Writer = fma(Drovane::R16, {reg(Drovane::R5), reg(Drovane::R6)});
        anti(unit(Reader), unit(Writer), Drovane::R16);
        if (C.Return)
            BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(drovane_opcode(343)));
        if (C.SavesKnown)
            MF->getFrameInfo().setCalleeSavedInfoValid(true);
        auto B = breaker();
        B->StartBlock(MBB);
        EXPECT_EQ(breakBlock(*B), C.Broken);
        EXPECT_EQ(Writer->getOperand(0).getReg() != Drovane::R16, C.Broken == 1);
    }
}

TEST_F(DrovaneAntiDep, EarlyClobberDefinitionAvoidsItsSources)
{
    // The writer's R1 is written before its sources are read: the last
    // register of the order, which the writer reads, cannot take R1's
    // place; the one before it can.
    const std::vector<MCPhysReg> Order = gprOrder();
    ASSERT_GE(Order.size(), 3u);
    ASSERT_NE(Order.back(), MCPhysReg(Drovane::R1));
    ASSERT_NE(Order[Order.size() - 2], MCPhysReg(Drovane::R1));
    for (bool EarlyClobber : {false, true}) {
        SCOPED_TRACE(EarlyClobber);
        SetUp();
        MachineInstr *Reader = fma(Drovane::R4, {reg(Drovane::R1), reg(Drovane::R1)});
        MachineInstr *Writer = fma(Drovane::R1, {reg(Order.back()), reg(Order.back())});
        Writer->getOperand(0).setIsEarlyClobber(EarlyClobber);
        anti(unit(Reader), unit(Writer), Drovane::R1);
        auto B = breaker();
        B->StartBlock(MBB);
        EXPECT_EQ(breakBlock(*B), 1u);
        EXPECT_EQ(Writer->getOperand(0).getReg(), unsigned(EarlyClobber ? Order[Order.size() - 2] : Order.back()));
    }
}

TEST_F(DrovaneAntiDep, ACallBelowFreezesWhatItReads)
{
    // The writer's value of R1 reaches an instruction below it; when that
    // is a call, its registers stay as they are.
    const unsigned Call = findOpcode([](unsigned, const MCInstrDesc &D) { return D.isCall(); });
    ASSERT_NE(Call, 0u);
    for (bool IsCall : {false, true}) {
        SCOPED_TRACE(IsCall);
        SetUp();
        readerThenDeadWriter();
        MachineInstr *User = IsCall ? BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(drovane_opcode(Call)))
                                    : fma(Drovane::R7, {reg(Drovane::R9), reg(Drovane::R9)});
        MachineInstrBuilder(*MF, User).addReg(Drovane::R1, RegState::Implicit);
        unit(User)->addPred(SDep(WriterSU, SDep::Data, Drovane::R1));
        auto B = breaker();
        B->StartBlock(MBB);
        EXPECT_EQ(breakBlock(*B), IsCall ? 0u : 1u);
        EXPECT_EQ(User->getOperand(User->getNumOperands() - 1).getReg() == Drovane::R1, IsCall);
        EXPECT_EQ(User->getOperand(User->getNumOperands() - 1).getReg(), Writer->getOperand(0).getReg());
    }
}

TEST_F(DrovaneAntiDep, PartlyOverlappingGroupIsLeft)
{
    // The writer also defines D1 (R2:R3) and, in the second case, P0
    // (R0:R1:R2): D1 and P0 share R2 and neither holds the other.
    for (bool WithP0 : {false, true}) {
        SCOPED_TRACE(WithP0);
        SetUp();
        MachineInstr *Reader = fma(Drovane::R9, {reg(Drovane::R2), reg(Drovane::R2)});
        MachineInstr *Writer = fma(Drovane::R2, {reg(Drovane::R5), reg(Drovane::R6)});
        MachineInstrBuilder(*MF, Writer).addReg(Drovane::D1, RegState::ImplicitDefine);
        if (WithP0)
            MachineInstrBuilder(*MF, Writer).addReg(Drovane::P0, RegState::ImplicitDefine);
        SUnit *From = unit(Reader);
        anti(From, unit(Writer), Drovane::R2);
        const std::vector<unsigned> Before = registers();
        auto B = breaker();
        B->StartBlock(MBB);
        const unsigned Broken = breakBlock(*B);
        if (WithP0) {
            EXPECT_EQ(Broken, 0u);
            EXPECT_EQ(registers(), Before);
            continue;
        }
        // D1 is renamed as a whole; the destination becomes the same half
        // of the new register.
        EXPECT_EQ(Broken, 1u);
        const unsigned New = Writer->getOperand(Writer->getNumOperands() - 1).getReg();
        EXPECT_TRUE(drovane_is_64bit_reg(New)) << New;
        EXPECT_NE(New, unsigned(Drovane::D1));
        EXPECT_EQ(Writer->getOperand(0).getReg(),
                  unsigned(TRI->getSubReg(New, TRI->getSubRegIndex(Drovane::D1, Drovane::R2))));
        EXPECT_EQ(Reader->getOperand(1).getReg(), unsigned(Drovane::R2));
    }
}

TEST_F(DrovaneAntiDep, RenamedRegistersStartNewGroups)
{
    // R1 is written at 1 and 3, each value read by the next instruction;
    // both anti-dependences break, into different registers.
    MachineInstr *I0 = fma(Drovane::R8, {reg(Drovane::R1), reg(Drovane::R1)});
    MachineInstr *I1 = fma(Drovane::R1, {reg(Drovane::R2), reg(Drovane::R3)});
    MachineInstr *I2 = fma(Drovane::R4, {reg(Drovane::R1), reg(Drovane::R1)});
    MachineInstr *I3 = fma(Drovane::R1, {reg(Drovane::R5), reg(Drovane::R6)});
    MachineInstr *I4 = fma(Drovane::R7, {reg(Drovane::R1), reg(Drovane::R5)});
    SUnit *S[] = {unit(I0), unit(I1), unit(I2), unit(I3), unit(I4)};
    anti(S[0], S[1], Drovane::R1);
    data(S[1], S[2], Drovane::R1);
    anti(S[2], S[3], Drovane::R1);
    output(S[1], S[3], Drovane::R1);
    data(S[3], S[4], Drovane::R1);
    auto B = breaker();
    B->StartBlock(MBB);
    EXPECT_EQ(breakBlock(*B), 2u);
    const unsigned Lower = I3->getOperand(0).getReg(), Upper = I1->getOperand(0).getReg();
    EXPECT_EQ(Lower, unsigned(gprOrder().back()));
    EXPECT_NE(Upper, Lower);
    EXPECT_NE(Upper, unsigned(Drovane::R1));
    EXPECT_EQ(I4->getOperand(1).getReg(), Lower);
    EXPECT_EQ(I2->getOperand(1).getReg(), Upper);
    EXPECT_EQ(I2->getOperand(3).getReg(), Upper);
    EXPECT_EQ(I0->getOperand(1).getReg(), unsigned(Drovane::R1));
    // Both registers start afresh above the renames.
    EXPECT_EQ(B->groupOf(Lower), DrovaneAggressiveAntiDepBreaker::NoGroup);
}

TEST_F(DrovaneAntiDep, OtherEdgesHoldTheOrder)
{
    // An anti-dependence that another edge between the two units, or a data
    // edge on the register from a third unit, holds anyway.
    for (unsigned Extra : {0u, 1u, 2u}) {
        SCOPED_TRACE(Extra);
        SetUp();
        readerThenDeadWriter();
        SUnit *R = ReaderSU, *W = WriterSU;
        if (Extra == 1)
            W->addPred(SDep(R, SDep::Artificial));
        if (Extra == 2) {
            SUnit *Third = unit(fma(Drovane::R11, {reg(Drovane::R12)}));
            W->addPred(SDep(Third, SDep::Data, Drovane::R1));
        }
        auto B = breaker();
        B->StartBlock(MBB);
        EXPECT_EQ(breakBlock(*B), Extra == 0 ? 1u : 0u);
    }
}

TEST_F(DrovaneAntiDep, KillFreezesItsSourcesOnly)
{
    // D1 (R2:R3) is read at the end; a KILL defines its low half, the
    // instruction before it the high half, which a first instruction read
    // before. The KILL's definition keeps the group renamable; a KILL
    // reading R3 freezes it.
    const struct {
        unsigned KillSource;
        unsigned Broken;
    } Cases[] = {{Drovane::R5, 1}, {Drovane::R3, 0}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.KillSource);
        SetUp();
        MachineInstr *I0 = fma(Drovane::R8, {reg(Drovane::R3), reg(Drovane::R3)});
        MachineInstr *I1 = fma(Drovane::R3, {reg(Drovane::R5), reg(Drovane::R6)});
        MachineInstr *Kill = BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::KILL))
                                 .addReg(Drovane::R2, RegState::Define)
                                 .addReg(C.KillSource);
        MachineInstr *I3 = fma(Drovane::R7, {reg(Drovane::R9), reg(Drovane::R9)});
        MachineInstrBuilder(*MF, I3).addReg(Drovane::D1, RegState::Implicit);
        SUnit *S0 = unit(I0), *S1 = unit(I1);
        unit(Kill);
        unit(I3);
        anti(S0, S1, Drovane::R3);
        // Debug values after I1, which names only the high half: of the
        // whole register and of that half.
        MachineInstr *OfWhole = debugValue(Drovane::D1, I1);
        MachineInstr *OfHalf = debugValue(Drovane::R3, I1);
        auto B = breaker();
        B->StartBlock(MBB);
        EXPECT_EQ(breakBlock(*B), C.Broken);
        const unsigned Wide = I3->getOperand(I3->getNumOperands() - 1).getReg();
        EXPECT_EQ(I0->getOperand(1).getReg(), unsigned(Drovane::R3));
        EXPECT_EQ(OfWhole->getOperand(0).getReg(), Wide);
        EXPECT_EQ(OfHalf->getOperand(0).getReg(), I1->getOperand(0).getReg());
        if (C.Broken == 0) {
            EXPECT_EQ(Wide, unsigned(Drovane::D1));
            continue;
        }
        EXPECT_TRUE(drovane_is_64bit_reg(Wide)) << Wide;
        EXPECT_NE(Wide, unsigned(Drovane::D1));
        EXPECT_EQ(Kill->getOperand(0).getReg(),
                  unsigned(TRI->getSubReg(Wide, TRI->getSubRegIndex(Drovane::D1, Drovane::R2))));
        EXPECT_EQ(I1->getOperand(0).getReg(),
                  unsigned(TRI->getSubReg(Wide, TRI->getSubRegIndex(Drovane::D1, Drovane::R3))));
        EXPECT_EQ(Kill->getOperand(1).getReg(), unsigned(Drovane::R5));
    }
}

TEST_F(DrovaneAntiDep, ObservedInstructionsFreezeWhatIsLive)
{
    // Below the region, an instruction outside it reads R1: once observed,
    // R1 is live into a scheduled part and stays.
    for (bool Observed : {false, true}) {
        SCOPED_TRACE(Observed);
        SetUp();
        readerThenDeadWriter();
        MachineInstr *Cut = fma(Drovane::R7, {reg(Drovane::R1), reg(Drovane::R1)});
        auto B = breaker();
        B->StartBlock(MBB);
        if (Observed)
            B->Observe(*Cut, 2, 3);
        EXPECT_EQ(B->isLive(Drovane::R1), Observed);
        EXPECT_EQ(B->BreakAntiDependencies(Sched->SUnits, MBB->begin(), Cut->getIterator(), 2, Dbg),
                  Observed ? 0u : 1u);
        EXPECT_EQ(Writer->getOperand(0).getReg() == Drovane::R1, Observed);
    }
}

TEST_F(DrovaneAntiDep, CriticalPathRenamesOnlyOnThePath)
{
    // With a critical-path class, only instructions on the longest path
    // rename: the writer is on it when its latency makes it the path's end.
    for (unsigned Latency : {0u, 1u}) {
        SCOPED_TRACE(Latency);
        SetUp();
        readerThenDeadWriter();
        WriterSU->Latency = Latency;
        auto B = breaker({TII->getRegClass(desc(765), 0, TRI, *MF)});
        B->StartBlock(MBB);
        EXPECT_EQ(breakBlock(*B), Latency);
    }
}

} // namespace

namespace {

TEST_F(DrovaneAntiDep, TheSchedulerBreaksThroughItsOwnGraph)
{
    // The region driver builds the region's graph, hands the breaker its
    // unit map and counts what it broke; the value read first keeps R1.
    readerThenDeadWriter();
    Sched->SUnits.clear();
    Sched->antiDepBreaker = breaker();
    Sched->startBlock(MBB);
    Sched->enterRegion(MBB, MBB->begin(), MBB->end(), 2);
    Sched->setEndIndex(2);
    Sched->schedule();
    Sched->EmitSchedule();
    Sched->exitRegion();
    Sched->finishBlock();
    EXPECT_TRUE(Diagnostics.empty());
    EXPECT_EQ(Sched->antiDepBreaks, 1u);
    EXPECT_EQ(Reader->getOperand(1).getReg(), unsigned(Drovane::R1));
}

} // namespace
