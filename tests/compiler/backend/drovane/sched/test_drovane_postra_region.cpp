// The list scheduler object and its region driver: block liveness, the
// graph's register edges, split pieces and followers, slot distances,
// descriptor and temporary rewrites, and whole small regions scheduled,
// written back and read by the clause checker.

#include "tests/compiler/backend/drovane/drovane_clause_fill_fixture.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"
#include "compiler/backend/drovane/sched/vexa_drovane_anti_dep_breaker.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/CodeGen/RegisterClassInfo.h>
#include <llvm/CodeGen/TargetOpcodes.h>

#include <gtest/gtest.h>

#include <map>

using namespace llvm;

namespace {

// Counts the calls it gets; breaks nothing.
struct CountingBreaker : DrovaneAggressiveAntiDepBreaker {
    // The counter belongs to the test and is reached through a pointer, so it must outlive the
    // breaker. Calls is not reset here: a second breaker given the same counter goes on from the
    // old count.
    CountingBreaker(MachineFunction &MF, const RegisterClassInfo &RCI, unsigned *Calls)
        : DrovaneAggressiveAntiDepBreaker(MF, RCI, {}), Calls(Calls)
    {
    }
    unsigned BreakAntiDependencies(const std::vector<SUnit> &SUnits, MachineBasicBlock::iterator Begin,
                                   MachineBasicBlock::iterator End, unsigned Index, DbgValueVector &Dbg) override
    {
        ++*Calls;
        // Forwarding to the base class keeps the real breaker in the path, so a result of 0 is its
        // own answer and not one made up for the test.
        return DrovaneAggressiveAntiDepBreaker::BreakAntiDependencies(SUnits, Begin, End, Index, Dbg);
    }
    unsigned *Calls;
};

// Drives the scheduler over MBB. A test appends instructions, then calls either enter(), to call
// the graph and rewriting steps one by one, or run(), to go through scheduling and write-back.
// After run() the units, split pairs and clause registry can still be read from Sched, and the
// checks rely on that.
struct DrovanePostRARegion : DrovaneClauseFill {
    // Runs before anything makes the function's information.
    std::function<void()> BeforeInfo;

    void SetUp() override
    {
        DrovaneClauseFill::SetUp();
        // The hook comes after the base set-up because it uses the context, module and function
        // made there, and before the rest so that what it attaches is in place when the function's
        // information is first asked for.
        if (BeforeInfo)
            BeforeInfo();
        // MachineRegisterInfo answers isReserved only once the reserved set is frozen, and
        // BlockLiveRegisters asks it directly.
        MRI->freezeReservedRegs(*MF);
    }

    unsigned regionSize() const
    {
        // Debug instructions are left out of the count that enterRegion and setEndIndex receive: a
        // block of three real instructions and one DBG_PHI gives 3, although block() returns four
        // entries.
        unsigned N = 0;
        for (const MachineInstr &MI : *MBB)
            N += MI.isDebugInstr() ? 0 : 1;
        return N;
    }
    // Enters the whole block as one region.
    void enter()
    {
        // The block is started before its region is entered. The end index equals the region's
        // size because the region reaches from the block's first instruction to its end. Tests
        // that stop after this step call exitRegion themselves.
        Sched->startBlock(MBB);
        const unsigned N = regionSize();
        Sched->enterRegion(MBB, MBB->begin(), MBB->end(), N);
        Sched->setEndIndex(N);
    }
    // Schedules the whole block as one region and writes it back.
    void run()
    {
        // Here the schedule is written back while the region is still entered;
        // OnlyTheFirstRegionStartsItsBlock exits first and writes back afterwards, so both orders
        // have to work.
        enter();
        Sched->schedule();
        Sched->EmitSchedule();
        Sched->exitRegion();
        Sched->finishBlock();
    }
    std::vector<MachineInstr *> block() const
    {
        // The snapshot holds pointers in block order. Comparing two snapshots shows instructions
        // added, lost or moved, but not operands rewritten in place.
        std::vector<MachineInstr *> All;
        for (MachineInstr &MI : *MBB)
            All.push_back(&MI);
        return All;
    }
    std::set<const SUnit *> regionUnits(const std::vector<MachineInstr *> &Instrs)
    {
        // Instructions without a unit are skipped silently, so the set can be smaller than the
        // list passed in. A test that needs a certain unit has to check for it separately.
        std::set<const SUnit *> Units;
        for (MachineInstr *MI : Instrs)
            if (const SUnit *SU = Sched->getSUnit(MI))
                Units.insert(SU);
        return Units;
    }
    SDep *edge(SUnit *To, const SUnit *From, SDep::Kind Kind, unsigned Reg = 0)
    {
        // Reg 0 matches any register. It must stay 0 for Order edges, since SDep::getReg may be
        // called only on data, anti and output edges; the short-circuit keeps it from being
        // reached. The result points into To->Preds, so look it up again after a step that changes
        // the edges.
        for (SDep &E : To->Preds)
            if (E.getSUnit() == From && E.getKind() == Kind && (Reg == 0 || E.getReg() == Reg))
                return &E;
        return nullptr;
    }
    // A register with sub-registers and its first sub-register index.
    std::pair<unsigned, unsigned> wideRegister() const
    {
        // An index of 0 means the register has no sub-register, because 0 is LLVM's "no
        // sub-register" index. Callers that need a real part assert on it first.
        const unsigned Reg = TRI->getRegClass(Drovane::GP64RegsRegClassID)->getRegister(0);
        MCSubRegIndexIterator It(Reg, TRI);
        return {Reg, It.isValid() ? It.getSubRegIndex() : 0u};
    }
};

TEST_F(DrovanePostRARegion, BlockLiveRegisters)
{
    Sched->startBlock(MBB);
    ASSERT_EQ(Sched->liveRegs.size(), TRI->getNumRegs());
    unsigned Expected = 0;
    // Expected ends up as 0, 1 or 2, depending on which of the two registers the function
    // reserves, so the count below holds with or without a frame pointer.
    for (unsigned Reg : {DrovaneRegisterInfo::getStackPointerReg(), DrovaneRegisterInfo::getFramePointerReg()}) {
        EXPECT_EQ(Sched->liveRegs.test(Reg), MRI->isReserved(Reg));
        Expected += MRI->isReserved(Reg) ? 1 : 0;
    }
    EXPECT_EQ(Sched->liveRegs.count(), Expected) << "no successor: only the reserved SP and FP";
    Sched->finishBlock();

    MachineBasicBlock *Succ = MF->CreateMachineBasicBlock();
    MF->push_back(Succ);
    MBB->addSuccessor(Succ);
    // The block is started a second time after it gains a successor, so the live set must be
    // computed anew from the successor's live-ins and not kept from the first start.
    const unsigned Wide = wideRegister().first;
    Succ->addLiveIn(MCRegister(Wide));
    Sched->startBlock(MBB);
    unsigned Subs = 0;
    for (MCSubRegIterator Sub(Wide, TRI, true); Sub.isValid(); ++Sub, ++Subs)
        EXPECT_TRUE(Sched->liveRegs.test(*Sub)) << TRI->getName(*Sub);
    // The iterator includes the register itself, so a register with two halves gives 3. The total
    // below then has to be Expected + 3, which also shows that nothing beyond the register and its
    // parts became live.
    EXPECT_GE(Subs, 3u);
    EXPECT_EQ(Sched->liveRegs.count(), Expected + Subs);
    Sched->finishBlock();
}

TEST_F(DrovanePostRARegion, SubRegisterUseDependsOnThatSubRegister)
{
    const auto [Wide, Index] = wideRegister();
    ASSERT_NE(Index, 0u);
    // Part is the piece the first index names. The loop below looks for another sub-register that
    // shares nothing with it, so that a false dependence on the other half can be told from a true
    // one.
    const unsigned Part = TRI->getSubReg(Wide, Index);
    unsigned Other = 0;
    for (MCSubRegIterator Sub(Wide, TRI); Sub.isValid(); ++Sub)
        if (*Sub != Part && !TRI->regsOverlap(*Sub, Part))
            Other = *Sub;
    ASSERT_NE(Other, 0u);
    MachineInstr *DefPart = fma(Part, {reg(Drovane::R40)});
    MachineInstr *DefOther = fma(Other, {reg(Drovane::R41)});
    // The operand names the wide register and carries the sub-register index as its last argument.
    // The graph has to resolve the pair to Part; going by the register number alone would tie this
    // use to both definitions.
    MachineInstr *Use =
        add(Drovane::R42, {MachineOperand::CreateReg(Wide, false, false, false, false, false, false, Index)});
    enter();
    Sched->buildRegionGraph();
    SUnit *U = Sched->getSUnit(Use);
    ASSERT_NE(U, nullptr);
    const SDep *FromPart = edge(U, Sched->getSUnit(DefPart), SDep::Data);
    ASSERT_NE(FromPart, nullptr);
    EXPECT_EQ(FromPart->getReg(), Part);
    EXPECT_EQ(edge(U, Sched->getSUnit(DefOther), SDep::Data), nullptr) << "the other half is not read";
    // A use of the whole register depends on both halves.
    Sched->exitRegion();
    // The instruction is added between two regions, and the graph is then built again. Units
    // fetched before this point belong to the old graph, so they are looked up anew.
    MachineInstr *Whole = add(Drovane::R43, {reg(Wide)});
    enter();
    Sched->buildRegionGraph();
    SUnit *W = Sched->getSUnit(Whole);
    EXPECT_NE(edge(W, Sched->getSUnit(DefPart), SDep::Data), nullptr);
    EXPECT_NE(edge(W, Sched->getSUnit(DefOther), SDep::Data), nullptr);
    Sched->exitRegion();
}

TEST_F(DrovanePostRARegion, EmptyRegionEmitsNothing)
{
    fma(Drovane::R1, {reg(Drovane::R2)});
    const std::vector<MachineInstr *> Before = block();
    Sched->startBlock(MBB);
    // The region is empty because begin and end are the same iterator, not because the block is:
    // the FMA lies outside it and must stay untouched, with no clause opened and no clause start
    // inserted.
    Sched->enterRegion(MBB, MBB->begin(), MBB->begin(), 0);
    Sched->schedule();
    Sched->EmitSchedule();
    EXPECT_TRUE(Sched->clauseRegistry.views.empty());
    EXPECT_TRUE(Sched->Sequence.empty());
    EXPECT_EQ(block(), Before);
    EXPECT_EQ(Sched->regionBegin(), Sched->regionEnd());
    Sched->exitRegion();
    Sched->finishBlock();
}

// The pass cuts bottom-up: a cut at the block's first instruction M ends
// the region after it, entered with the count of M and that region and the
// block's instruction count as its end index; M then forms the first
// region, entered with count and end index 0. Only that one starts the
// block and marks its first clause.
TEST_F(DrovanePostRARegion, OnlyTheFirstRegionStartsItsBlock)
{
    MachineInstr *Cut = fma(Drovane::R1, {reg(Drovane::R2)});
    fma(Drovane::R3, {reg(Drovane::R4)});
    add(Drovane::R5, {reg(Drovane::R6)});
    const unsigned Count = regionSize();
    Sched->startBlock(MBB);

    // With three instructions in the block, Count is 3 although this region holds two: the cut
    // instruction is counted too. An end index other than 0 goes with a region that is not the
    // block's first.
    Sched->enterRegion(MBB, std::next(Cut->getIterator()), MBB->end(), Count);
    Sched->setEndIndex(Count);
    Sched->schedule();
    ASSERT_FALSE(Sched->clauseRegistry.views.empty());
    ASSERT_NE(Sched->currentClause, nullptr);
    EXPECT_FALSE(Sched->currentClause->regionFirstClause);
    Sched->exitRegion();
    Sched->EmitSchedule();
    // The region's begin is read after write-back because emission may put a clause start or
    // another instruction at the front. The next region ends at this iterator; the check below
    // proves that everything emitted landed behind the cut.
    const MachineBasicBlock::iterator Current = Sched->regionBegin();
    EXPECT_EQ(std::prev(Current), Cut->getIterator());

    Sched->enterRegion(MBB, MBB->begin(), Current, 0);
    Sched->setEndIndex(0);
    Sched->schedule();
    ASSERT_NE(Sched->currentClause, nullptr);
    EXPECT_TRUE(Sched->currentClause->regionFirstClause);
    EXPECT_NE(Sched->getSUnit(Cut), nullptr);
    Sched->exitRegion();
    Sched->EmitSchedule();
    Sched->finishBlock();
    EXPECT_TRUE(Diagnostics.empty()) << (Diagnostics.empty() ? "" : Diagnostics.front());
}

TEST_F(DrovanePostRARegion, DebugValuesFollowTheirInstruction)
{
    MachineInstr *A = fma(Drovane::R1, {reg(Drovane::R2)});
    MachineInstr *Dbg =
        BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::DBG_PHI)).addReg(Drovane::R1).addImm(1);
    MachineInstr *B = add(Drovane::R3, {reg(Drovane::R1)});
    MachineInstr *C = fma(Drovane::R4, {reg(Drovane::R5)});
    run();
    const std::vector<MachineInstr *> After = block();
    // A missing instruction yields After.size(), so the comparisons with the size are presence
    // checks. C depends on nothing here and may land anywhere, hence only its presence is tested,
    // while B must follow A for R1.
    auto Pos = [&](const MachineInstr *MI) { return std::find(After.begin(), After.end(), MI) - After.begin(); };
    ASSERT_LT(size_t(Pos(Dbg)), After.size());
    EXPECT_EQ(Pos(Dbg), Pos(A) + 1);
    EXPECT_LT(Pos(A), Pos(B));
    EXPECT_LT(size_t(Pos(C)), After.size());
}

// Small regions: every instruction emitted once, in dependence order, in
// clauses the checker accepts.
struct RegionCase {
    const char *What;
    std::function<void(DrovanePostRARegion &)> Build;
    // A lower bound on the number of clauses, not the expected count: the scheduler may open more
    // where dependences leave slots empty.
    size_t MinClauses = 1;
};

const RegionCase RegionCases[] = {
    {"one FMA", [](DrovanePostRARegion &T) { T.fma(Drovane::R1, {T.reg(Drovane::R2)}); }},
    {"one ADD", [](DrovanePostRARegion &T) { T.add(Drovane::R1, {T.reg(Drovane::R2)}); }},
    {"chain",
     [](DrovanePostRARegion &T) {
         // Each instruction reads the result before it, and R1 is read twice, by the second and
         // the fourth, so its value must last beyond the first reader.
         T.fma(Drovane::R1, {T.reg(Drovane::R2)});
         T.add(Drovane::R3, {T.reg(Drovane::R1)});
         T.fma(Drovane::R4, {T.reg(Drovane::R3)});
         T.add(Drovane::R5, {T.reg(Drovane::R4), T.reg(Drovane::R1)});
     }},
    {"independent mix",
     [](DrovanePostRARegion &T) {
         // Twelve instructions write R10 to R15 and R20 to R25 and read just R2 and R3. No edge
         // links them, so the scheduler is free to pair FMA and ADD units as it likes.
         for (unsigned I = 0; I < 6; ++I) {
             T.fma(Drovane::R10 + I, {T.reg(Drovane::R2)});
             T.add(Drovane::R20 + I, {T.reg(Drovane::R3)});
         }
     }},
    {"more than one clause",
     [](DrovanePostRARegion &T) {
         // A clause has at most eight tuples of two slots, so 20 instructions cannot fit into one
         // clause's 16 slots. The sources cycle through R2 to R5, and none of them is written
         // here.
         for (unsigned I = 0; I < 20; ++I)
             T.fma(Drovane::R10 + I, {T.reg(Drovane::R2 + (I % 4))});
     },
     2},
    {"reuse of a register",
     [](DrovanePostRARegion &T) {
         // R1 is written twice with a reader after each write. The first ADD must stay ahead of
         // the second write to R1, which the graph expresses with an anti-dependence and not with
         // a data edge.
         T.fma(Drovane::R1, {T.reg(Drovane::R2)});
         T.add(Drovane::R3, {T.reg(Drovane::R1)});
         T.fma(Drovane::R1, {T.reg(Drovane::R4)});
         T.add(Drovane::R5, {T.reg(Drovane::R1)});
     }},
    {"flexible units",
     [](DrovanePostRARegion &T) {
         // Opcode 765 is the one SlotDistances treats as flexible, able to take either slot of a
         // tuple. The second one reads the first one's R1, so the pair cannot be swapped.
         T.make(765, {Drovane::R1}, {T.reg(Drovane::R2), T.reg(Drovane::R3)});
         T.make(765, {Drovane::R4}, {T.reg(Drovane::R1), T.reg(Drovane::R3)});
         T.add(Drovane::R5, {T.reg(Drovane::R4)});
     }},
};

TEST_F(DrovanePostRARegion, SmallRegionsEmitEveryInstructionOnce)
{
    for (const RegionCase &C : RegionCases) {
        SCOPED_TRACE(C.What);
        SetUp();
        // A scheduler whose unit array has only the room the graph reserves.
        Clause.reset();
        // The replacement is made before the case's instructions are built, so the graph meets
        // them first in this scheduler. Its unit array then has to keep its storage while
        // scheduling adds units, which the last loop checks through the addresses in Sequence.
        Sched = std::make_unique<DrovanePostRAListScheduler>(*MF, nullptr);
        C.Build(*this);
        const std::vector<MachineInstr *> Original = block();
        run();
        EXPECT_TRUE(Diagnostics.empty()) << (Diagnostics.empty() ? "" : Diagnostics.front());
        const std::vector<MachineInstr *> After = block();
        // Maps each emitted instruction to its index in the block. Clause starts are in it too, so
        // the block may have grown; the checks compare positions and never the block's size.
        std::map<const MachineInstr *, size_t> Position;
        for (size_t I = 0; I < After.size(); ++I) {
            EXPECT_TRUE(Position.emplace(After[I], I).second) << "emitted twice";
        }
        for (MachineInstr *MI : Original)
            EXPECT_EQ(Position.count(MI), 1u) << "lost";
        // Each unit comes after what it depends on.
        for (const SUnit &SU : Sched->SUnits) {
            if (SU.getInstr() == nullptr)
                continue;
            // Anti and output edges are followed as well as data edges. Two units sharing a tuple
            // still need strictly rising positions, since the block lists a tuple's first
            // instruction before its second.
            for (const SDep &E : SU.Preds) {
                if (E.getSUnit()->getInstr() != nullptr && !E.getSUnit()->isBoundaryNode()) {
                    EXPECT_LT(Position[E.getSUnit()->getInstr()], Position[SU.getInstr()]);
                }
            }
        }
        // Every clause start heads its clause.
        for (DrovaneClauseView *V : Sched->clauseRegistry.views) {
            auto *B = static_cast<DrovaneClauseBuilder *>(V);
            for (const DrovaneClauseEntry &E : B->entries)
                EXPECT_LT(Position[B->clauseStart], Position[E.su->getInstr()]);
        }
        checkClauses(regionUnits(Original));
        EXPECT_GE(Sched->clauseRegistry.views.size(), C.MinClauses);
        // Units made while scheduling did not move the graph's units.
        for (const SUnit *SU : Sched->Sequence) {
            // Had the unit array been reallocated, the pointers stored in Sequence would still
            // refer to the old storage and fall outside this range. A null entry would fail here
            // as well.
            EXPECT_GE(SU, Sched->SUnits.data());
            EXPECT_LT(SU, Sched->SUnits.data() + Sched->SUnits.size());
        }
    }
}

// Straight runs of dependent FMA and ADD instructions, of every length up
// to five clauses, end in an instruction writing one register through both
// destinations: whichever tuple that falls in, every clause holds at most
// eight tuples, with a clause's closing NOP tuple counted.
TEST_F(DrovanePostRARegion, LongRunsMakeClausesOfAtMostEightTuples)
{
    ASSERT_NE(twoDestinationOpcode(), 0u);
    for (unsigned Lead = 1; Lead <= 40; ++Lead) {
        SCOPED_TRACE("run of " + std::to_string(Lead));
        SetUp();
        Clause.reset();
        Sched = std::make_unique<DrovanePostRAListScheduler>(*MF, nullptr);
        unsigned Previous = Drovane::R2;
        for (unsigned I = 0; I < Lead; ++I) {
            // Definitions cycle through R10 to R29, so from the 21st instruction on registers are
            // reused and anti and output dependences join the data chain. Even positions are FMA
            // and odd ones ADD, each reading the previous result.
            const unsigned Def = Drovane::R10 + I % 20;
            if (I % 2 == 0)
                fma(Def, {reg(Previous)});
            else
                add(Def, {reg(Previous)});
            Previous = Def;
        }
        writesTwice(Drovane::R3, Previous);
        const std::vector<MachineInstr *> Original = block();
        run();
        EXPECT_TRUE(Diagnostics.empty()) << (Diagnostics.empty() ? "" : Diagnostics.front());
        checkClauses(regionUnits(Original));
        // Rounds Lead + 1 instructions up to clauses of 16 slots. A lead of 15 makes 16
        // instructions and (16 + 15) / 16 = 1; a lead of 16 gives 32 / 16 = 2; a lead of 40 gives
        // 56 / 16 = 3.
        EXPECT_GE(Sched->clauseRegistry.views.size(), (Lead + 1 + 15) / 16);
    }
}

// A two-piece split of kind 1 whose FMA piece's destination word is Word
// and that reads no message; 0 when the table has none.
unsigned twoPieceSplit(uint32_t Word)
{
    // Both ends of the opcode range are searched and the first match wins. Some numbers have no
    // table entry, so the null check must come first, and the alternative must be known to exist
    // before its split part is read.
    for (unsigned N = 354; N <= 1964; ++N) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(drovane_opcode(N));
        if (E != nullptr && E->Alternative != 0xFFFF && E->AlternativeKind == 0x11 && E->MessageType == 0xFFFF &&
            drovane_split_part(unsigned(drovane_entry_alternative(*E)))->Words[0] == Word)
            return N;
    }
    return 0;
}

// A split instruction with R1 for the destinations, R2 for every source
// (the pieces' reads fit the register ports), empty modifier lists.
MachineInstr *splitInstr(MachineFunction &MF, const MCInstrDesc &Desc)
{
    // The last argument stops LLVM from adding the descriptor's implicit operands, so the operand
    // list holds exactly what the cursor loop adds, in descriptor order. Roles up to 2 become
    // definitions, 3 to 8 register reads, and higher ones zero immediates.
    MachineInstr *Split = MF.CreateMachineInstr(Desc, DebugLoc(), true);
    DrovaneOperandCursor Cursor;
    for (drovane_operand_cursor_start(&Cursor, &Split->getDesc(), DROVANE_FILTER_ALL); !Cursor.atEnd(); Cursor.next())
        Split->addOperand(MF, Cursor.role <= 2   ? MachineOperand::CreateReg(Drovane::R1, true)
                              : Cursor.role <= 8 ? MachineOperand::CreateReg(Drovane::R2, false)
                                                 : MachineOperand::CreateImm(0));
    return Split;
}

TEST_F(DrovanePostRARegion, TwoPieceSplitSharesATuple)
{
    const struct {
        const char *Name;
        // The exact destination word that twoPieceSplit searches for in the split table; a split
        // whose word differs in a single bit is not chosen.
        uint32_t Word;
        bool FirstDiscards;  // the FMA piece's result goes to DN/RN
        bool SecondDiscards; // the ADD piece's result does
    } Cases[] = {
        {"FMA piece writes T4", 4u | (Drovane::T4 << 3), true, false},
        // The split's destination (sub-register 1, none in a 32-bit
        // register) with the mark T4: the ADD piece reads T4 and writes
        // the same register.
        {"FMA piece forwards through its mark", 2u | (1u << 3) | (1u << 11) | (Drovane::T4 << 19), true, false},
        {"FMA piece writes the destination", 1u | (1u << 3), false, true},
        {"FMA piece discards", 5u, true, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        SetUp();
        const unsigned Opcode = twoPieceSplit(C.Word);
        ASSERT_NE(Opcode, 0u);
        // R1 for the destinations and the source tied to them, R2 for the
        // other sources (the pieces' reads fit the register ports), empty
        // modifier lists.
        MachineInstr *Split = MF->CreateMachineInstr(desc(Opcode), DebugLoc(), true);
        DrovaneOperandCursor Cursor;
        for (drovane_operand_cursor_start(&Cursor, &Split->getDesc(), DROVANE_FILTER_ALL); !Cursor.atEnd();
             Cursor.next()) {
            // The operand count so far is the index the next operand will take, so the constraint
            // is looked up before that operand is added. After register allocation a tied source
            // must name the same register as its definition, hence R1.
            const bool Tied = Split->getDesc().getOperandConstraint(Split->getNumOperands(), MCOI::TIED_TO) >= 0;
            Split->addOperand(*MF, Cursor.role <= 2 ? MachineOperand::CreateReg(Drovane::R1, true)
                                   : Cursor.role <= 8
                                       ? MachineOperand::CreateReg(Tied ? Drovane::R1 : Drovane::R2, false)
                                       : MachineOperand::CreateImm(0));
        }
        MBB->push_back(Split);
        // The instruction is appended and then moved to the front. It shares no register with the
        // split, so the region also has a unit that could be paired wrongly with one of the
        // pieces.
        MachineInstr *Before = fma(Drovane::R30, {reg(Drovane::R31)});
        MBB->splice(MBB->begin(), MBB, Before);

        run();
        EXPECT_TRUE(Diagnostics.empty()) << (Diagnostics.empty() ? "" : Diagnostics.front());
        // The pair holds the instructions that replaced the split, and units are looked up from
        // them. Split itself is not used again after the run.
        ASSERT_EQ(Sched->splitPairs.size(), 1u);
        SUnit *A = Sched->getSUnit(Sched->splitPairs[0].first);
        SUnit *B = Sched->getSUnit(Sched->splitPairs[0].second);
        ASSERT_NE(A, nullptr);
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(Sched->unitFields.get(*A).partner, B);
        EXPECT_EQ(Sched->unitFields.get(*B).partner, A);
        EXPECT_NE(edge(B, A, SDep::Order), nullptr);
        EXPECT_TRUE(Sched->splitGroups.empty());
        // One write of R1 between the two pieces.
        const Register DestA = A->getInstr()->getOperand(0).getReg();
        const Register DestB = B->getInstr()->getOperand(0).getReg();
        // In every row exactly one of the two flags is set, so one piece targets DN or RN and the
        // other must write R1. Two real writes of R1 in one tuple, or none, would fail here.
        EXPECT_EQ(DestA == Drovane::DN || DestA == Drovane::RN, C.FirstDiscards) << unsigned(DestA);
        EXPECT_EQ(DestB == Drovane::DN || DestB == Drovane::RN, C.SecondDiscards) << unsigned(DestB);
        EXPECT_EQ(C.FirstDiscards ? DestB : DestA, Register(Drovane::R1));
        // The pieces fill one tuple, FMA piece first.
        const std::vector<MachineInstr *> After = block();
        const auto PA = std::find(After.begin(), After.end(), A->getInstr());
        ASSERT_NE(PA, After.end());
        ASSERT_NE(PA + 1, After.end());
        EXPECT_EQ(*(PA + 1), B->getInstr());
        // A tuple covers an even slot and the odd one after it, for example 4 and 5. Starting from
        // -1 makes an unset slot fail, because -1 % 2 is -1 in C++ and not 0.
        int32_t SlotA = -1, SlotB = -1;
        drovane_lookup_placement(Sched->clauseRegistry.placements, A, &SlotA);
        drovane_lookup_placement(Sched->clauseRegistry.placements, B, &SlotB);
        EXPECT_EQ(SlotA % 2, 0);
        EXPECT_EQ(SlotB, SlotA + 1);
        checkClauses(regionUnits({Before, A->getInstr(), B->getInstr()}));
    }
}

TEST_F(DrovanePostRARegion, SecondPieceReadsThePreviousWriter)
{
    MachineInstr *Writer = fma(Drovane::R5, {reg(Drovane::R2)});
    MachineInstr *Other = fma(Drovane::R7, {reg(Drovane::R2)});
    MachineInstr *First = fma(Drovane::R5, {reg(Drovane::R3)});
    MachineInstr *Second = add(Drovane::R6, {reg(Drovane::R5), reg(Drovane::R7)});
    enter();
    Sched->buildRegionGraph();
    // The pair is registered by hand after the graph is built, so the graph first holds the
    // ordinary edges of two unrelated instructions. That shows what linkPiecesAndFollowers
    // changes.
    Sched->splitPairs.push_back({First, Second});
    SUnit *X = Sched->getSUnit(Writer);
    SUnit *A = Sched->getSUnit(First);
    SUnit *B = Sched->getSUnit(Second);
    ASSERT_NE(edge(B, A, SDep::Data, Drovane::R5), nullptr);
    ASSERT_NE(edge(A, X, SDep::Output, Drovane::R5), nullptr);
    Sched->linkPiecesAndFollowers();
    EXPECT_EQ(edge(B, A, SDep::Data, Drovane::R5), nullptr);
    // As one pair, Second reads the R5 that stood before First's write. Its data edge therefore
    // moves from First to Writer, which the output edge between the two writes identifies as the
    // previous writer. An Order edge still keeps First ahead of Second.
    const SDep *FromWriter = edge(B, X, SDep::Data, Drovane::R5);
    ASSERT_NE(FromWriter, nullptr);
    EXPECT_EQ(FromWriter->getLatency(), 1u);
    EXPECT_NE(edge(B, A, SDep::Order), nullptr);
    // The first piece takes the second's other predecessors.
    EXPECT_NE(edge(A, Sched->getSUnit(Other), SDep::Data, Drovane::R7), nullptr);
    // First does not read R7, yet it has to wait for it: the pieces share a tuple, so whatever
    // Second needs must be ready when First is placed. Second keeps its own edge as well.
    EXPECT_NE(edge(B, Sched->getSUnit(Other), SDep::Data, Drovane::R7), nullptr);
    Sched->exitRegion();
}

TEST_F(DrovanePostRARegion, SlotDistances)
{
    SUnit *P = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *Partner = unit(add(Drovane::R3, {reg(Drovane::R4)}));
    SUnit *Add = unit(add(Drovane::R5, {reg(Drovane::R3)}));
    SUnit *Fma = unit(fma(Drovane::R6, {reg(Drovane::R7)}));
    SUnit *Fma2 = unit(fma(Drovane::R8, {reg(Drovane::R6)}));
    SUnit *Flex = unit(make(765, {Drovane::R9}, {reg(Drovane::R6), reg(Drovane::R2)}));
    // The partner link is set by hand in both directions, since no graph is built here. Only P and
    // Partner are paired; the other units count as single.
    Sched->unitFields.at(*P).partner = Partner;
    Sched->unitFields.at(*Partner).partner = P;
    struct Case {
        const char *What;
        const SUnit *U, *S;
        unsigned Distance;
    };
    // Distances count slots, with FMA in even and ADD in odd ones. From a paired FMA in slot 0,
    // the partner takes slot 1, the next FMA slot is 2 and the next ADD slot is 3. A flexible unit
    // asks for just the next slot, and the exit needs none.
    const Case Cases[] = {
        {"to the partner", P, Partner, 1},
        {"paired FMA piece to an ADD unit", P, Add, 3},
        {"paired FMA piece to an FMA unit", P, Fma, 2},
        {"FMA to FMA", Fma, Fma2, 2},
        {"FMA to a pair's FMA piece", Fma, P, 2},
        {"flexible to anything", Flex, Fma, 1},
        {"to the exit", Fma, &Sched->exitUnit(), 0},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(Sched->slotDistance(*C.U, *C.S), C.Distance) << C.What;
}

TEST_F(DrovanePostRARegion, DescriptorRegisterField)
{
    struct Case {
        unsigned Opcode;
        unsigned Reg;
        uint64_t Word;
        uint64_t Expected;
    };
    const uint64_t Bits23 = 1u << 2, Bit27 = 1u << 27;
    // The field at bit 12 gets the register number plus 2, or plus 4 with Bit27 set: R10 gives 12
    // or 14, and R3 gives 5. The second row shows old bits being replaced, not merged. The last
    // three rows must stay unchanged, because of bit 11, another value at bit 2, or another
    // opcode.
    const Case Cases[] = {
        {1499, Drovane::R10, Bits23 | Bit27, Bits23 | Bit27 | (14u << 12)},
        {1499, Drovane::R10, Bits23 | (0x3Fu << 12), Bits23 | (12u << 12)},
        {1506, Drovane::R3, Bits23, Bits23 | (5u << 12)},
        {1499, Drovane::R10, Bits23 | (1u << 11), Bits23 | (1u << 11)},
        {1499, Drovane::R10, 2u << 2, 2u << 2},
        {765, Drovane::R10, Bits23, Bits23},
    };
    std::vector<MachineInstr *> Made;
    for (const Case &C : Cases) {
        MachineInstrBuilder B = BuildMI(*MBB, MBB->end(), DebugLoc(), desc(C.Opcode)).addReg(C.Reg, RegState::Define);
        // Four zero immediates fill operands 1 to 4, so the descriptor word lands in operand 5,
        // where the check below reads it back.
        for (unsigned I = 1; I < 5; ++I)
            B.addImm(0);
        B.addImm(int64_t(C.Word));
        Made.push_back(B);
    }
    enter();
    Sched->prepareMessageDescriptors();
    for (size_t I = 0; I < Made.size(); ++I)
        EXPECT_EQ(uint64_t(Made[I]->getOperand(5).getImm()), Cases[I].Expected) << I;
    Sched->exitRegion();
}

TEST_F(DrovanePostRARegion, TemporaryDestinationsGoToTheDiscardRegister)
{
    MachineInstr *Narrow = fma(Drovane::T2, {reg(Drovane::R2)});
    // The width class picks the discard register: class 0 goes to RN and any other to DN. The
    // second half therefore needs an opcode with a non-zero class and a single definition.
    ASSERT_EQ(drovane_instr_width_class(Narrow->getOpcode()), 0u);
    run();
    EXPECT_EQ(Narrow->getOperand(0).getReg(), Register(Drovane::RN));

    SetUp();
    const unsigned Wide = findOpcode([](unsigned Opcode, const MCInstrDesc &D) {
        return unitClassOf(D) == DROVANE_UNIT_FIRST && drovane_instr_width_class(Opcode) != 0 && D.getNumDefs() == 1;
    });
    ASSERT_NE(Wide, 0u);
    MachineInstr *W = plain(Wide);
    // The opcode was found by search, so its destination is overwritten with T2 afterwards.
    // Nothing in the region reads T2, and the write can be discarded.
    W->getOperand(0).setReg(Drovane::T2);
    run();
    EXPECT_EQ(W->getOperand(0).getReg(), Register(Drovane::DN));
}

TEST_F(DrovanePostRARegion, AntiDependenceBreakerRunsOnlyWhenAsked)
{
    RegisterClassInfo RCI;
    RCI.runOnMachineFunction(*MF);
    unsigned Calls = 0;
    Sched->antiDepBreaker = std::make_unique<CountingBreaker>(*MF, RCI, &Calls);
    fma(Drovane::R1, {reg(Drovane::R2)});
    add(Drovane::R3, {reg(Drovane::R1)});
    cl::opt<bool> &Option = *drovane_options().RunAntiDepBreaker;
    // The option is process-wide, so its value is saved here and put back at the end; otherwise
    // the tests that follow would run with the value this one left.
    const bool Saved = Option;
    Option.setValue(false);
    run();
    EXPECT_EQ(Calls, 0u);
    Option.setValue(true);
    SetUp();
    Sched->antiDepBreaker = std::make_unique<CountingBreaker>(*MF, RCI, &Calls);
    fma(Drovane::R1, {reg(Drovane::R2)});
    run();
    // The counter was not reset after the first run, so 1 is the total over both: no call with the
    // option off and one for the single region scheduled with it on.
    EXPECT_EQ(Calls, 1u);
    EXPECT_EQ(Sched->antiDepBreaks, 0u) << "the breaker breaks nothing";
    Option.setValue(Saved);
}

TEST_F(DrovanePostRARegion, NoAntiDependenceBreakingInKind10OrShaderVariant3)
{
    // Lang and VertexPiece are the metadata written for the function, Kind is the function kind
    // they must lead to, and Calls is how often the breaker may run in the one region.
    struct Case {
        const char *What;
        uint32_t Lang;
        bool VertexPiece;
        uint32_t Kind;
        unsigned Calls;
    };
    const Case Cases[] = {
        {"kind 10", 2, true, 10, 0},
        {"variant 3", 3, false, 0, 0},
        {"other compute", 2, false, 6, 1},
    };
    RegisterClassInfo RCI;
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        // The metadata is attached in the hook because the function kind asserted below depends on
        // it. Language 2 gives kind 10 with the vertex flag and 6 without it; language 3 gives 0.
        BeforeInfo = [&] {
            auto *R = llxMake<vexa::VexaModuleMetadata>(Ctx);
            R->ccom = llxMake<cmpbe_chunk_CCOM>(Ctx);
            R->ccom->cmmn.vela.lang = C.Lang;
            vexa::setModuleMD(*M, vexa::VexaModuleMD::create(Ctx, R));
            auto *F = llxMake<vexa::VexaFunctionMetadata>(Ctx);
            F->fnmd = llxMake<cmpbe_chunk_FNMD>(Ctx);
            F->fnmd->is_vertex_piece = C.VertexPiece;
            vexa::setFunctionMD(MF->getFunction(), vexa::VexaFunctionMD::create(Ctx, F));
        };
        SetUp();
        ASSERT_EQ(MF->getInfo<DrovaneMachineFunctionInfo>()->getFunctionKind(), C.Kind);
        unsigned Calls = 0;
        Sched->antiDepBreaker = std::make_unique<CountingBreaker>(*MF, RCI, &Calls);
        fma(Drovane::R1, {reg(Drovane::R2)});
        run();
        // The option is not set in this test, so the last row also needs its current value to
        // allow the breaker; with it off, that row would count 0 and not 1.
        EXPECT_EQ(Calls, C.Calls);
    }
    // The hook captures locals of this test by reference, so it is cleared before they go out of
    // scope and a later SetUp could call it.
    BeforeInfo = nullptr;
}

TEST_F(DrovanePostRARegion, SplitGroupsChainTheirPairs)
{
    // Four pieces: pairs (P1, P2) and (P3, P4); P4 reads P3's R5.
    MachineInstr *P1 = fma(Drovane::R1, {reg(Drovane::R2)});
    MachineInstr *P2 = add(Drovane::R3, {reg(Drovane::R4)});
    MachineInstr *P3 = fma(Drovane::R5, {reg(Drovane::R6)});
    MachineInstr *P4 = add(Drovane::R7, {reg(Drovane::R5)});
    MachineInstr *Feed = fma(Drovane::R9, {reg(Drovane::R2)});
    MBB->splice(MBB->begin(), MBB, Feed);
    // P3 also needs Feed's R9.
    P3->getOperand(1).setReg(Drovane::R9);
    enter();
    Sched->buildRegionGraph();
    // Pairs are listed last first, and the group names their FMA pieces in the same order: P3
    // closes the group and P1, its last entry, heads it.
    Sched->splitPairs.push_back({P3, P4});
    Sched->splitPairs.push_back({P1, P2});
    Sched->splitGroups.push_back({P3, P1});
    Sched->linkPiecesAndFollowers();
    SUnit *S0 = Sched->getSUnit(P3), *S1 = Sched->getSUnit(P1);
    SUnit *U2 = Sched->getSUnit(P2), *U4 = Sched->getSUnit(P4);
    // The fields are copied after linking, so these values do not follow later changes to the
    // units.
    const DrovaneSUnitFields F0 = Sched->unitFields.get(*S0), F1 = Sched->unitFields.get(*S1);
    EXPECT_EQ(F0.groupId, 0);
    EXPECT_EQ(F0.groupRole, 1u) << "the last pair closes the group";
    EXPECT_EQ(F1.groupId, 0);
    EXPECT_EQ(F1.groupRole, 0u) << "the first pair heads it";
    EXPECT_EQ(Sched->unitFields.get(*U2).groupId, 0);
    EXPECT_EQ(F0.partner, U4);
    EXPECT_EQ(F1.partner, U2);
    // The first pair's ADD piece comes before the last pair's FMA piece.
    EXPECT_NE(edge(S0, U2, SDep::Order), nullptr);
    // The partner's data edge on a register is gone.
    EXPECT_EQ(edge(U4, S0, SDep::Data, Drovane::R5), nullptr);
    // The head takes the group's predecessors.
    EXPECT_NE(edge(S1, Sched->getSUnit(Feed), SDep::Data, Drovane::R9), nullptr);
    Sched->exitRegion();
}

TEST_F(DrovanePostRARegion, PenultimateInstructionGetsItsFollower)
{
    // Terminators and opcodes without a unit class are ruled out, so that the instruction found
    // can be scheduled and have another one placed after it.
    const unsigned Penultimate = findOpcode([](unsigned Opcode, const MCInstrDesc &D) {
        return drovane_needs_penultimate_tuple(Opcode) && unitClassOf(D) != 0 && !D.isTerminator();
    });
    ASSERT_NE(Penultimate, 0u);
    MachineInstr *P = plain(Penultimate);
    MachineInstr *F = fma(Drovane::R1, {reg(Drovane::R2)});
    fma(Drovane::R3, {reg(Drovane::R2)});
    enter();
    // Followers are recorded as instructions before the graph exists, since units are made only by
    // buildRegionGraph; linkPiecesAndFollowers then turns the pairs into unit fields. The second
    // FMA could serve as well, so the test also fixes that the nearest one is taken.
    Sched->prepareSplits();
    ASSERT_EQ(Sched->followerPairs.size(), 1u);
    EXPECT_EQ(Sched->followerPairs[0].first, P);
    EXPECT_EQ(Sched->followerPairs[0].second, F);
    Sched->buildRegionGraph();
    Sched->linkPiecesAndFollowers();
    EXPECT_EQ(Sched->unitFields.get(*Sched->getSUnit(P)).follower, Sched->getSUnit(F));
    EXPECT_EQ(Sched->unitFields.get(*Sched->getSUnit(F)).follower, nullptr);
    Sched->exitRegion();
}

TEST_F(DrovanePostRARegion, HeaderFieldsReachTheClauseStart)
{
    Sched->startBlock(MBB);
    Sched->enterRegion(MBB, MBB->begin(), MBB->end(), 0);
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    const uint64_t Word = B->headerWord;
    // The operand is zeroed and the width class set to 1 so that both updates can be seen. Field
    // value 1 brings back class 0 and the original word, which must be written to the instruction
    // again even though headerWord itself has not changed.
    B->clauseStart->getOperand(0).setImm(0);
    B->widthClass = 1;
    EXPECT_TRUE(B->setHeaderField(1, {}));
    EXPECT_EQ(B->widthClass, 0);
    EXPECT_EQ(B->headerWord, Word);
    EXPECT_EQ(uint64_t(B->clauseStart->getOperand(0).getImm()), Word);
    EXPECT_TRUE(B->setHeaderField(2, {}));
    EXPECT_EQ(B->widthClass, 1);
    EXPECT_NE(B->headerWord, Word);
    EXPECT_EQ(uint64_t(B->clauseStart->getOperand(0).getImm()), B->headerWord);
    // Changing the header adds no tuple, so a clause can get its header before its first
    // instruction.
    EXPECT_EQ(B->numTuples(), 0u);
    Sched->exitRegion();
}

// A split whose FMA piece writes the destination the ADD piece writes
// too (handing its value on through T4): one tuple, one write.
TEST_F(DrovanePostRARegion, SplitPiecesWritingOneRegisterShareATuple)
{
    unsigned Opcode = 0;
    for (unsigned N = 354; N <= 1964 && Opcode == 0; ++N) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(drovane_opcode(N));
        // The mask ignores bit 7 of the kind, so this search also accepts splits that
        // twoPieceSplit, which compares the whole value, would pass over.
        if (E == nullptr || E->Alternative == 0xFFFF || (E->AlternativeKind & 0x7F) != 0x11)
            continue;
        const uint32_t Word = drovane_split_part(unsigned(drovane_entry_alternative(*E)))->Words[0];
        // Role 1 from the instruction's role 1, with a temporary mark.
        if ((Word & 0x7FF) == (2u | (1u << 3)) && (Word >> 19) != 0)
            Opcode = N;
    }
    ASSERT_NE(Opcode, 0u);
    MBB->push_back(splitInstr(*MF, desc(Opcode)));

    run();
    EXPECT_TRUE(Diagnostics.empty()) << (Diagnostics.empty() ? "" : Diagnostics.front());
    ASSERT_EQ(Sched->splitPairs.size(), 1u);
    MachineInstr *A = Sched->splitPairs[0].first, *B = Sched->splitPairs[0].second;
    // The table lets the FMA piece write the same destination as the ADD piece, but a tuple may
    // write R1 once. The FMA piece's write is therefore sent to RN and the ADD piece keeps R1.
    EXPECT_EQ(A->getOperand(0).getReg(), unsigned(Drovane::RN));
    EXPECT_EQ(B->getOperand(0).getReg(), unsigned(Drovane::R1));
    int32_t SlotA = -1, SlotB = -1;
    drovane_lookup_placement(Sched->clauseRegistry.placements, Sched->getSUnit(A), &SlotA);
    drovane_lookup_placement(Sched->clauseRegistry.placements, Sched->getSUnit(B), &SlotB);
    EXPECT_EQ(SlotA % 2, 0);
    EXPECT_EQ(SlotB, SlotA + 1);
    // The checker is given the two pieces, as the split instruction pushed into the block is
    // replaced by them during the run.
    checkClauses(regionUnits({A, B}));
}

} // namespace
