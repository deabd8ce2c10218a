// The pre-RA scheduler's liveness on Drovane machine functions before
// register allocation: block facts and their transfers, the visiting order,
// the function's live-in lanes and undefined lanes, the texts, and the
// live-range queries over the block boundaries.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/sched/vexa_drovane_live_query.h"
#include "compiler/backend/drovane/sched/vexa_drovane_liveness_engine.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"

#include <llvm/Support/raw_ostream.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

struct DrovaneLiveness : DrovanePreRAFunction {
    MachineBasicBlock *block()
    {
        MachineBasicBlock *B = MF->CreateMachineBasicBlock();
        MF->push_back(B);
        return B;
    }
    // Dst = COPY Src (of sub-register Sub), at the end of B.
    MachineInstr *copy(MachineBasicBlock *B, Register Dst, Register Src, unsigned Sub = 0)
    {
        return BuildMI(*B, B->end(), DebugLoc(), TII->get(TargetOpcode::COPY), Dst).addReg(Src, 0, Sub);
    }
    // A read of Src (lane `Lane` alone when given) into a new register.
    MachineInstr *read(MachineBasicBlock *B, Register Src, int Lane = -1)
    {
        if (Lane < 0)
            return copy(B, vreg(*MRI->getRegClass(Src)), Src);
        return copy(B, vreg(Drovane::GPRegsRegClass), Src, subRegWithMask(1u << Lane));
    }
    MachineInstr *def(MachineBasicBlock *B, Register Dst)
    {
        return BuildMI(*B, B->end(), DebugLoc(), TII->get(TargetOpcode::IMPLICIT_DEF), Dst);
    }
    uint32_t lane(Register R, unsigned K) const { return U + 8 * drovaneVirtRegIndex(R) + K; }
    std::vector<uint32_t> lanes(Register R, unsigned N) const
    {
        std::vector<uint32_t> L;
        for (unsigned K = 0; K < N; ++K)
            L.push_back(lane(R, K));
        return L;
    }
    static std::vector<uint32_t> bits(const DrovaneLiveSet &S)
    {
        std::vector<uint32_t> B;
        for (unsigned I : S.bits.set_bits())
            B.push_back(I);
        return B;
    }
    static std::string text(const DrovaneLiveSet &S)
    {
        std::string T;
        raw_string_ostream OS(T);
        S.print(OS);
        return OS.str();
    }
    std::vector<uint32_t> units(MCRegister R) const
    {
        std::vector<uint32_t> L;
        for (MCRegUnitIterator Unit(R, TRI); Unit.isValid(); ++Unit)
            L.push_back(*Unit);
        return L;
    }
};

bool pHasAll(const DrovaneLiveSet &S, const std::vector<uint32_t> &Bits)
{
    for (uint32_t B : Bits)
        if (!S.bits.test(B))
            return false;
    return true;
}

bool pHasNone(const DrovaneLiveSet &S, const std::vector<uint32_t> &Bits)
{
    for (uint32_t B : Bits)
        if (S.bits.test(B))
            return false;
    return true;
}

TEST_F(DrovaneLiveness, LocalFactsFollowTheFirstEvent)
{
    const Register V = vreg(Drovane::GP128RegsRegClass);
    const Register W = vreg(Drovane::GP128RegsRegClass);
    MachineBasicBlock *Reads = MBB;
    read(Reads, V);
    MachineBasicBlock *Writes = block();
    def(Writes, W);
    read(Writes, W);
    // Read, then written: still upward exposed.
    MachineBasicBlock *ReadWrite = block();
    read(ReadWrite, V, 2);
    def(ReadWrite, V);

    // A debug value names V but does not read it.
    MachineBasicBlock *Debug = block();
    BuildMI(*Debug, Debug->end(), DebugLoc(), TII->get(TargetOpcode::DBG_VALUE)).addReg(V);

    LiveInsEngine E(*MF);
    DrovaneLiveInFact R(E, *Reads), Wr(E, *Writes), RW(E, *ReadWrite), Dbg(E, *Debug);
    EXPECT_TRUE(R.live.bits.none());
    EXPECT_TRUE(R.pass.bits.all());
    for (DrovaneLiveInFact *F : {&R, &Wr, &RW, &Dbg})
        F->computeLocal();
    EXPECT_TRUE(Dbg.live.bits.none());
    EXPECT_TRUE(pHasAll(R.live, lanes(V, 4)));
    EXPECT_TRUE(pHasAll(R.pass, lanes(V, 4)));
    EXPECT_TRUE(pHasNone(Wr.live, lanes(W, 4)));
    EXPECT_TRUE(pHasNone(Wr.pass, lanes(W, 4)));
    EXPECT_EQ(bits(RW.live), std::vector<uint32_t>{lane(V, 2)});
    EXPECT_TRUE(RW.pass.bits.test(lane(V, 2)));
    EXPECT_FALSE(RW.pass.bits.test(lane(V, 0)));
}

TEST_F(DrovaneLiveness, TransferReportsAChangeOnce)
{
    const Register V = vreg(Drovane::GP64RegsRegClass);
    const Register W = vreg(Drovane::GP64RegsRegClass);
    MachineBasicBlock *Top = MBB, *Bottom = block();
    Top->addSuccessor(Bottom);
    def(Top, W);
    read(Bottom, V);
    read(Bottom, W);
    LiveInsEngine E(*MF);
    E.facts[Top] = new DrovaneLiveInFact(E, *Top);
    E.facts[Bottom] = new DrovaneLiveInFact(E, *Bottom);
    for (auto &F : E.facts)
        F.second->computeLocal();
    DrovaneLiveInFact &T = *E.fact(Top);
    EXPECT_FALSE(E.fact(Bottom)->transfer());
    EXPECT_TRUE(T.transfer());
    // V passes through the top block; W is written there.
    EXPECT_EQ(bits(T.live), lanes(V, 2));
    EXPECT_FALSE(T.transfer());

    DrovaneDefinedLanesEngine &D = E.definedLanes;
    D.facts[Top] = new DrovaneDefinedFact(D, *Top);
    D.facts[Bottom] = new DrovaneDefinedFact(D, *Bottom);
    for (auto &F : D.facts)
        F.second->computeLocal();
    EXPECT_TRUE(pHasAll(D.fact(Top)->defined, lanes(W, 2)));
    // The bottom block defines its copies' results only.
    EXPECT_TRUE(pHasNone(D.fact(Bottom)->defined, lanes(W, 2)));
    EXPECT_TRUE(D.fact(Bottom)->transfer());
    EXPECT_TRUE(pHasAll(D.fact(Bottom)->defined, lanes(W, 2)));
    EXPECT_FALSE(D.fact(Bottom)->transfer());
    EXPECT_FALSE(D.fact(Top)->transfer());
}

TEST_F(DrovaneLiveness, SingleBlockLiveInsAndUndefs)
{
    const Register V = vreg(Drovane::GP64RegsRegClass);
    const Register W = vreg(Drovane::GPRegsRegClass);
    MBB->addLiveIn(Drovane::R1);
    read(MBB, V, 1);
    def(MBB, W);
    read(MBB, W);
    copy(MBB, vreg(Drovane::GPRegsRegClass), Drovane::R2);

    LiveInsEngine E(*MF);
    EXPECT_EQ(E.blockOrder(), std::vector<MachineBasicBlock *>{MBB});
    E.computeLiveIns();
    ASSERT_EQ(E.facts.size(), 1u);
    // Only the declared live-in is live in; R2's read is not kept, being
    // physical, nor undefined.
    EXPECT_EQ(bits(E.fact(MBB)->live), units(Drovane::R1));
    EXPECT_EQ(bits(E.undefs), std::vector<uint32_t>{lane(V, 1)});
}

TEST_F(DrovaneLiveness, LatchBackToTheEntry)
{
    // bb0 -> bb1 -> bb0, bb1 -> bb2; V is written in bb1 and read in bb0,
    // X is read in bb2 and never written.
    const Register V = vreg(Drovane::GPRegsRegClass);
    const Register X = vreg(Drovane::GPRegsRegClass);
    MachineBasicBlock *B0 = MBB, *B1 = block(), *B2 = block();
    B0->addSuccessor(B1);
    B1->addSuccessor(B0);
    B1->addSuccessor(B2);
    read(B0, V);
    def(B1, V);
    read(B2, X);

    LiveInsEngine E(*MF);
    EXPECT_EQ(E.blockOrder(), (std::vector<MachineBasicBlock *>{B0, B1, B0, B2}));
    E.computeLiveIns();
    // The entry's predecessor bb1 defines V, so V stays live in; X reaches
    // the entry through no definition.
    EXPECT_EQ(bits(E.fact(B0)->live), std::vector<uint32_t>{lane(V, 0)});
    EXPECT_EQ(bits(E.fact(B1)->live), std::vector<uint32_t>{});
    EXPECT_EQ(bits(E.fact(B2)->live), std::vector<uint32_t>{});
    EXPECT_EQ(bits(E.undefs), std::vector<uint32_t>{lane(X, 0)});

    // The same loop entered from a block outside it gives the loop's
    // blocks the same sets.
    DrovaneMachineFunction Other;
    Other.machine("f2");
    MachineBasicBlock *P = Other.MBB, *C0 = Other.MF->CreateMachineBasicBlock(),
                      *C1 = Other.MF->CreateMachineBasicBlock(), *C2 = Other.MF->CreateMachineBasicBlock();
    for (MachineBasicBlock *B : {C0, C1, C2})
        Other.MF->push_back(B);
    const Register OV = Other.vreg(Drovane::GPRegsRegClass);
    const Register OX = Other.vreg(Drovane::GPRegsRegClass);
    P->addSuccessor(C0);
    C0->addSuccessor(C1);
    C1->addSuccessor(C0);
    C1->addSuccessor(C2);
    BuildMI(*C0, C0->end(), DebugLoc(), Other.TII->get(TargetOpcode::COPY), Other.vreg(Drovane::GPRegsRegClass))
        .addReg(OV);
    BuildMI(*C1, C1->end(), DebugLoc(), Other.TII->get(TargetOpcode::IMPLICIT_DEF), OV);
    BuildMI(*C2, C2->end(), DebugLoc(), Other.TII->get(TargetOpcode::COPY), Other.vreg(Drovane::GPRegsRegClass))
        .addReg(OX);
    LiveInsEngine OE(*Other.MF);
    OE.computeLiveIns();
    EXPECT_EQ(text(OE.fact(C0)->live), text(E.fact(B0)->live));
    EXPECT_EQ(text(OE.fact(C1)->live), text(E.fact(B1)->live));
    EXPECT_EQ(text(OE.fact(C2)->live), text(E.fact(B2)->live));
}

TEST_F(DrovaneLiveness, LaneDefinedOnOnePathStaysLiveIn)
{
    // bb0 -> bb1 -> bb2 -> bb3 -> bb2: lane 1 of Q is written in bb1 only
    // and read in bb2, whose predecessors are bb1 and bb3.
    const Register Q = vreg(Drovane::GP64RegsRegClass);
    MachineBasicBlock *B0 = MBB, *B1 = block(), *B2 = block(), *B3 = block();
    B0->addSuccessor(B1);
    B1->addSuccessor(B2);
    B2->addSuccessor(B3);
    B3->addSuccessor(B2);
    def(B1, Q);
    read(B2, Q, 1);

    LiveInsEngine E(*MF);
    E.computeLiveIns();
    EXPECT_EQ(bits(E.fact(B2)->live), std::vector<uint32_t>{lane(Q, 1)});
    EXPECT_EQ(bits(E.fact(B3)->live), std::vector<uint32_t>{lane(Q, 1)});
    EXPECT_TRUE(E.fact(B0)->live.bits.none());
    EXPECT_TRUE(E.undefs.bits.none());
    EXPECT_TRUE(pHasAll(E.definedLanes.fact(B3)->defined, lanes(Q, 2)));
}

TEST_F(DrovaneLiveness, DeclaredLiveInsAreLiveWhole)
{
    MachineBasicBlock *B1 = block();
    MBB->addSuccessor(B1);
    B1->addLiveIn(Drovane::D1);
    LiveInsEngine E(*MF);
    E.computeLiveIns();
    const std::vector<uint32_t> D1 = units(Drovane::D1);
    ASSERT_EQ(D1.size(), 2u);
    EXPECT_EQ(bits(E.fact(B1)->live), D1);
    EXPECT_TRUE(E.fact(MBB)->live.bits.none());
}

TEST_F(DrovaneLiveness, UnreachableBlocksKeepTheirLocalFacts)
{
    const Register V = vreg(Drovane::GPRegsRegClass);
    MachineBasicBlock *Dead = block(), *Next = block();
    Dead->addSuccessor(Next);
    read(Next, V);
    LiveInsEngine E(*MF);
    EXPECT_EQ(E.blockOrder(), std::vector<MachineBasicBlock *>{MBB});
    E.buildFactsAndSolve();
    // Never visited: the dead block did not take V from its successor.
    EXPECT_TRUE(E.fact(Dead)->live.bits.none());
    EXPECT_EQ(bits(E.fact(Next)->live), std::vector<uint32_t>{lane(V, 0)});
}

TEST_F(DrovaneLiveness, OnlyBlockRestrictsFactsAndOrder)
{
    const Register V = vreg(Drovane::GPRegsRegClass);
    MachineBasicBlock *B1 = block();
    MBB->addSuccessor(B1);
    read(B1, V);
    LiveInsEngine E(*MF, B1);
    EXPECT_EQ(E.blockOrder(), std::vector<MachineBasicBlock *>{B1});
    E.computeLiveIns();
    EXPECT_EQ(E.facts.size(), 1u);
    EXPECT_EQ(E.definedLanes.facts.size(), 1u);
    EXPECT_EQ(E.fact(MBB), nullptr);
    // Its predecessor has no fact, so nothing is defined for it.
    EXPECT_TRUE(E.fact(B1)->live.bits.none());
    EXPECT_EQ(bits(E.undefs), std::vector<uint32_t>{lane(V, 0)});
}

TEST_F(DrovaneLiveness, SetTexts)
{
    std::vector<Register> V;
    for (int I = 0; I < 6; ++I)
        V.push_back(vreg(Drovane::GP64RegsRegClass));
    DrovaneLiveSet S(*MRI);
    EXPECT_EQ(text(S), "");
    S.bits.set(lane(V[5], 0));
    EXPECT_EQ(text(S), " %vreg5(2)");
    S.bits.set(lane(V[1], 1));
    const DrovaneBitRange R1 = getRegBitRange(Drovane::R1, 0, *MRI);
    S.addRange(R1.first, R1.end);
    EXPECT_EQ(text(S), " $r1 %vreg1(2) %vreg5(2)");
}

TEST_F(DrovaneLiveness, Dumps)
{
    const Register A = vreg(Drovane::GPRegsRegClass);
    const Register B = vreg(Drovane::GPRegsRegClass);
    MachineBasicBlock *B1 = block();
    MBB->addSuccessor(B1);
    read(MBB, A); // %2 = COPY %0
    def(B1, B);
    read(B1, B); // %3 = COPY %1
    LiveInsEngine E(*MF);
    E.computeLiveIns();
    std::string Out;
    raw_string_ostream OS(Out);
    E.print(OS);
    EXPECT_EQ(OS.str(), "LiveInsEngine Data Flow Analysis:\n"
                        "BB#0:\n  Gens : \n  Kills:  %vreg2(1)\n"
                        "BB#1:\n  Gens : \n  Kills:  %vreg1(1) %vreg3(1)\n"
                        "Undefs:  %vreg0(1)\n");
    Out.clear();
    E.definedLanes.print(OS);
    EXPECT_EQ(OS.str(), "Data Flow Analysis:\nBB#0:\nGens:  %vreg2(1)\nBB#1:\nGens:  %vreg1(1) %vreg2(1) %vreg3(1)\n");
}

// The queries over one block: bb0 defines V (128-bit) and P (preset R20),
// reads them, then reads V's lane 3.
struct DrovaneLiveQueries : DrovaneLiveness {
    Register V, W;
    MachineInstr *DefV = nullptr, *DefP = nullptr, *ReadV = nullptr, *ReadLane = nullptr;
    std::unique_ptr<LiveInsEngine> E;
    std::unique_ptr<DrovaneLiveQueryCache> Q;

    void build()
    {
        drovane_function_info(*MF).SpecialRegs.insert(0x8000 | Drovane::R20);
        V = vreg(Drovane::GP128RegsRegClass);
        W = vreg(Drovane::GPRegsRegClass);
        MachineBasicBlock *B1 = block();
        MBB->addSuccessor(B1);
        read(B1, W);
        DefV = def(MBB, V);
        DefP = def(MBB, Drovane::R20);
        ReadV = read(MBB, V);
        ReadLane = read(MBB, V, 3);
        E = std::make_unique<LiveInsEngine>(*MF);
        E->computeLiveIns();
        Q = std::make_unique<DrovaneLiveQueryCache>(*MF, *E);
        Q->computeAll();
    }
};

TEST_F(DrovaneLiveQueries, BoundariesAndPresets)
{
    build();
    EXPECT_EQ(Q->presetRegs.count(), 1u);
    EXPECT_TRUE(Q->presetRegs.test(Drovane::R20));
    ASSERT_EQ(Q->blockLive.size(), 2u);
    const uint32_t R20 = units(Drovane::R20)[0];
    const DrovaneLivePair &B0 = Q->blockLive.at(0);
    // W is undefined, so nothing is live out of bb0 but the preset R20.
    EXPECT_EQ(bits(B0.atEnd), std::vector<uint32_t>{R20});
    EXPECT_EQ(bits(B0.atStart), std::vector<uint32_t>{R20});
    EXPECT_EQ(bits(E->undefs), std::vector<uint32_t>{lane(W, 0)});
    // A second computation keeps the entry.
    DrovaneLivePair *Before = &Q->blockLive.at(0);
    Q->blockLive.at(0).atEnd.bits.reset();
    Q->computeBlock(*MBB);
    EXPECT_EQ(&Q->blockLive.at(0), Before);
    EXPECT_TRUE(Q->blockLive.at(0).atEnd.bits.none());
}

TEST_F(DrovaneLiveQueries, RangesAreSteppedAndKept)
{
    build();
    const uint32_t R20 = units(Drovane::R20)[0];
    EXPECT_EQ(&Q->getLiveAround(*MBB, MBB->begin(), MBB->end()), &Q->blockLive.at(0));
    EXPECT_TRUE(Q->rangeLive.empty());

    // Just before the lane read: V's lane 3 and R20; just before V's
    // definition, R20 alone: its definition does not end it.
    DrovaneLivePair &Around = Q->getLiveAround(*MBB, DefV->getIterator(), ReadLane->getIterator());
    std::vector<uint32_t> AtEnd{R20, lane(V, 3)};
    EXPECT_EQ(bits(Around.atEnd), AtEnd);
    EXPECT_EQ(bits(Around.atStart), std::vector<uint32_t>{R20});
    DrovaneLivePair &Mid = Q->getLiveAround(*MBB, ReadV->getIterator(), MBB->end());
    EXPECT_EQ(bits(Mid.atStart), (std::vector<uint32_t>{R20, lane(V, 0), lane(V, 1), lane(V, 2), lane(V, 3)}));
    EXPECT_EQ(bits(Mid.atEnd), std::vector<uint32_t>{R20});
    EXPECT_EQ(Q->rangeLive.size(), 2u);

    // The same key answers the stored pair, changed or not.
    Around.atEnd.bits.reset();
    DrovaneLivePair &Again = Q->getLiveAround(*MBB, DefV->getIterator(), ReadLane->getIterator());
    EXPECT_EQ(&Again, &Around);
    EXPECT_TRUE(Again.atEnd.bits.none());
    EXPECT_EQ(Q->rangeLive.size(), 2u);
    // An empty range at the end.
    DrovaneLivePair &Empty = Q->getLiveAround(*MBB, MBB->end(), MBB->end());
    EXPECT_EQ(bits(Empty.atStart), std::vector<uint32_t>{R20});
    (void)DefP;
}

} // namespace
