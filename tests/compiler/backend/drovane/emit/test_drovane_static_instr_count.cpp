// "DrovaneStaticInstrCount" and the end-of-module completion: the counters
// of clause bundles, the three paths and their merges, the entry written to
// "drovane.static.alt.cycle.count" (read back as the statistics report
// reads it), the option and the function kinds that decide whether one is
// written, and the completion's call-graph propagation, records and register
// figures.

#include "tests/compiler/backend/drovane/drovane_static_counts_fixture.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

using namespace drovane_static_counts_test;

namespace {

// The totals are added up over the whole block. Tuples: 2 + 1 + 2 + 1 = 6. NOP tuples: {985, 607}
// in the first clause and again in the third. The doubled header weighs on the arithmetic counter
// alone: its single fp16 still counts once as a tuple, once as an FMA instruction and once as
// fp16.
TEST_F(DrovaneStaticCountTest, ClauseCounters)
{
    function();
    std::vector<MachineInstr *> Members;
    // Two tuples: {985, 607} both NOPs, {fp32, fp16}; one tuple {fp16} of a
    // clause whose header doubles its weight; a load/store clause of two
    // tuples, the message costing one; a clause ending in a branch.
    clause(Plain, {985, 607, fp32(), fp16()});
    clause(Doubled, {fp16()});
    clause(Plain, {985, messageOpcode(1), 985, 607});
    // The instructions of this clause are handed back so that the assertion below can establish
    // that 548 is a branch. Without it, a wrong branch counter could as well come from the opcode
    // chosen here.
    clause(Plain, {985, 548}, &Members);
    ASSERT_TRUE(Members[1]->isBranch());
    const DrovaneStaticCounts C = counted(*MBB);
    EXPECT_EQ(C[DROVANE_COUNT_TUPLES], 6u);
    EXPECT_EQ(C[DROVANE_COUNT_CLAUSES], 4u);
    EXPECT_EQ(C[DROVANE_COUNT_BRANCHES], 1u);
    EXPECT_EQ(C[DROVANE_COUNT_NOP_TUPLES], 2u);
    EXPECT_EQ(C[DROVANE_COUNT_LOAD_STORE], 1u);
    // 2 + 2 x 1 + (2 - 1) + 1.
    EXPECT_EQ(C[DROVANE_COUNT_ARITHMETIC], 6u);
    // FMA: fp32, fp16; ADD: fp16, the message, the branch.
    EXPECT_EQ(C[DROVANE_COUNT_FMA], 2u);
    // The NOPs 985 and 607 fill slots but are left out of both slot counters. Six tuples hold six
    // FMA slots, four of them taken by 985, which leaves the 2 expected above.
    EXPECT_EQ(C[DROVANE_COUNT_ADD], 3u);
    EXPECT_EQ(C[DROVANE_COUNT_MESSAGE_TYPE + 1], 1u);
    EXPECT_EQ(C[DROVANE_COUNT_FP16], 2u);
    EXPECT_EQ(C[DROVANE_COUNT_FP32], 1u);
    EXPECT_EQ(C[DROVANE_COUNT_VARYING], 0u);
    EXPECT_EQ(C[DROVANE_COUNT_UNUSED], 0u);
}

// The type number is the offset from DROVANE_COUNT_MESSAGE_TYPE, so a message raises the counter
// of its own type, and for some types a derived one too: load/store for 1, 8, 9 and 10, varying
// for 13 and 14. With the operands as clause() leaves them, 13 costs 2 and 14 costs 1.
TEST_F(DrovaneStaticCountTest, MessageTypesOfClauses)
{
    const struct {
        unsigned Type;
        uint32_t LoadStore, Varying;
    } Cases[] = {{1, 1, 0}, {8, 1, 0}, {9, 1, 0}, {10, 1, 0}, {11, 0, 0}, {13, 0, 2}, {14, 0, 1}, {12, 0, 0}};
    for (const auto &C : Cases) {
        // A new function per case leaves one clause in MBB. Appending to the old block would carry
        // the messages of earlier cases into the counters and break the expected 1.
        function();
        clause(Plain, {985, messageOpcode(C.Type)});
        const DrovaneStaticCounts S = counted(*MBB);
        EXPECT_EQ(S[DROVANE_COUNT_MESSAGE_TYPE + C.Type], 1u) << C.Type;
        EXPECT_EQ(S[DROVANE_COUNT_LOAD_STORE], C.LoadStore) << C.Type;
        EXPECT_EQ(S[DROVANE_COUNT_VARYING], C.Varying) << C.Type;
        // A message clause's message tuple is not arithmetic; type 12 is no
        // message clause.
        EXPECT_EQ(S[DROVANE_COUNT_ARITHMETIC], C.Type == 12 ? 1u : 0u) << C.Type;
    }
}

// The cost is the vector width, 1 when no width is given, and f16 halves it rounding up: v3 with
// f16 gives (3 + 1) / 2 = 2, v2 with f16 gives (2 + 1) / 2 = 1, and f16 alone (1 + 1) / 2 = 1, so
// a message never becomes free.
TEST_F(DrovaneStaticCountTest, VaryingCostByWidthAndPrecision)
{
    const struct {
        std::vector<const char *> Modifiers;
        uint32_t Cost;
    } Cases[] = {{{"v3", "f16"}, 2}, {{"v4"}, 4}, {{}, 1}, {{"v2"}, 2}, {{"v2", "f16"}, 1}, {{"f16"}, 1}};
    // The message in either slot; its partner's list, were it read, would
    // cost 3.
    const std::vector<unsigned> Wide = {pModifier("v3")};
    // The slot is the position in the tuple: 1 puts the message second, 0 puts it first. Both must
    // give the same cost, which shows that the counter follows the message instruction and not a
    // fixed position.
    for (unsigned Slot : {1u, 0u})
        for (const auto &C : Cases) {
            function();
            std::vector<MachineInstr *> Members;
            if (Slot == 1)
                clause(Plain, {fp32(), messageOpcode(14)}, &Members);
            else
                clause(Plain, {messageOpcode(14), fp32()}, &Members);
            std::vector<unsigned> Ids;
            for (const char *T : C.Modifiers)
                Ids.push_back(pModifier(T));
            // The modifier list is packed into one immediate, held by the last operand that the
            // instruction's description declares. Indexing by the description and not by the
            // operand list keeps operands appended beyond it out of the way.
            auto SetList = [](MachineInstr &MI, const std::vector<unsigned> &List) {
                MI.getOperand(MI.getDesc().getNumOperands() - 1).setImm(int64_t(drovane_modlist_make(List)));
            };
            SetList(*Members[Slot], Ids);
            // The partner gets v3 without f16, a cost of 3 that no case expects, so reading the
            // wrong instruction's list shows up as a failure in each of them.
            SetList(*Members[1 - Slot], Wide);
            // The clause view is checked before the cost: it has to report type 14 in the low five
            // bits and name the instruction in the tested slot. A cost that is wrong after these
            // assertions is then an error of the cost calculation, not of finding the message.
            DrovaneClauseRegistry R(MBB);
            R.buildFromBlock();
            const auto &V = *static_cast<DrovaneClauseBundleView *>(R.views[0]);
            ASSERT_EQ(V.messageType & 0x1Fu, 14u) << Slot;
            ASSERT_EQ(V.messageInstr, Members[Slot]) << Slot;
            EXPECT_EQ(counted(*MBB)[DROVANE_COUNT_VARYING], C.Cost) << Slot << " " << C.Modifiers.size();
        }
}

// The texture message itself counts 1, and 1497 adds another when its word qualifies. 0x804 has
// the right field but bit 11 set, 0x8 holds 2 in bits 2-3, and 0x0 holds 0, so these stay at 1.
// 0x7F4 sets bits 4 to 10 as well and still gives 2, which shows that those bits play no part.
TEST_F(DrovaneStaticCountTest, ExtraTextureOperations)
{
    // Operand 5 of 1497: bits 2-3 hold 1 and bit 11 is clear.
    const struct {
        int64_t Word;
        uint32_t Texture;
    } Cases[] = {{0x4, 2}, {0x804, 1}, {0x8, 1}, {0x0, 1}, {0x7F4, 2}};
    for (const auto &C : Cases) {
        function();
        std::vector<MachineInstr *> Members;
        clause(Plain, {985, messageOpcode(11), 1497}, &Members);
        // The word is written to operand 5 directly, so the instruction must have at least six
        // operands; the assertion ends the test before an access out of range.
        ASSERT_GT(Members[2]->getNumOperands(), 5u);
        Members[2]->getOperand(5).setImm(C.Word);
        EXPECT_EQ(counted(*MBB)[DROVANE_COUNT_MESSAGE_TYPE + 11], C.Texture) << C.Word;
    }
    // A clause of no message type has no counter to take the operation:
    // the unused counter stays 0.
    function();
    // 0x4 is the word that adds an operation in a texture clause, so here only the missing message
    // type can hold it back. The masked type is 16 or more, while the message counters run from 0
    // to 15: used as an offset it would land on a counter that belongs to something else.
    std::vector<MachineInstr *> Members;
    clause(Plain, {985, 607, 1497}, &Members);
    Members[2]->getOperand(5).setImm(0x4);
    DrovaneClauseRegistry R(MBB);
    R.buildFromBlock();
    ASSERT_GE(static_cast<DrovaneClauseBundleView *>(R.views[0])->messageType & 0x1Fu, 16u);
    const DrovaneStaticCounts S = counted(*MBB);
    EXPECT_EQ(S[DROVANE_COUNT_UNUSED], 0u);
    for (unsigned T = 0; T < 16; ++T)
        EXPECT_EQ(S[DROVANE_COUNT_MESSAGE_TYPE + T], 0u) << T;
}

// Spill figures belong to the function and not to a path, hence the same numbers in the three
// tuples. Spilled bytes are the sizes of the live spill slots, 16 + 8 = 24; neither the 32-byte
// local nor the removed 64-byte slot is added, and the 4-byte size of the accesses does not
// matter.
TEST_F(DrovaneStaticCountTest, SpillsAndSpilledBytes)
{
    function();
    MachineFrameInfo &MFI = MF->getFrameInfo();
    const int Spill16 = MFI.CreateSpillStackObject(16, Align(4));
    const int Spill8 = MFI.CreateSpillStackObject(8, Align(4));
    const int Local = MFI.CreateStackObject(32, Align(4), false);
    // A removed slot has no size any more.
    MFI.RemoveStackObject(MFI.CreateSpillStackObject(64, Align(4)));
    // A spill access is recognised by the memory operand and the frame index behind it, so
    // attaching one to an ordinary arithmetic instruction is enough. The operands are counted one
    // by one: Members[3] carries two loads and gives the 2 expected below.
    auto Access = [&](MachineInstr *MI, int FI, MachineMemOperand::Flags Flags) {
        MI->addMemOperand(*MF,
                          MF->getMachineMemOperand(MachinePointerInfo::getFixedStack(*MF, FI), Flags, 4, Align(4)));
    };
    std::vector<MachineInstr *> Members;
    clause(Eos, {985, fp32(), 985, fp32(), 985, fp32()}, &Members);
    Access(Members[1], Spill16, MachineMemOperand::MOStore);
    Access(Members[3], Spill8, MachineMemOperand::MOLoad);
    Access(Members[3], Spill16, MachineMemOperand::MOLoad);
    // Not a spill slot.
    Access(Members[5], Local, MachineMemOperand::MOStore);
    const std::vector<CountEntry> E = run();
    ASSERT_EQ(E.size(), 1u);
    ASSERT_EQ(E[0].Tuples.size(), 3u);
    for (const Tuple &T : E[0].Tuples) {
        EXPECT_EQ(T[AtSpillStores], 1);
        EXPECT_EQ(T[AtSpillLoads], 2);
        EXPECT_EQ(T[AtSpilled], 24);
    }
}

TEST_F(DrovaneStaticCountTest, NothingWithoutTheOption)
{
    // The other four options ask for nothing that is recorded.
    vexa::VexaBackendOptions &O = vexa::vexa_backend_options();
    const DrovaneOptions &D = drovane_options();
    // These options live outside the fixture's function and module, so their values are kept here
    // and put back at the end; the last round leaves the four switched on. The checks in the loop
    // are EXPECTs, which do not return early, so the restoring lines are reached even when one
    // fails.
    const bool Was[4] = {O.InstrCount.get(), D.InstrCountCFG->getValue(), D.MsgPassing->getValue(),
                         D.MsgPassingCFG->getValue()};
    O.GatherStaticData.set(false);
    for (bool Others : {false, true}) {
        O.InstrCount.set(Others);
        D.InstrCountCFG->setValue(Others);
        D.MsgPassing->setValue(Others);
        D.MsgPassingCFG->setValue(Others);
        function();
        clause(Eos, {985, fp32()});
        EXPECT_TRUE(run().empty());
        // Not even an empty named node may be left behind: a reader that looks the name up must
        // find nothing, which an empty list of entries alone would not prove.
        EXPECT_EQ(M->getNamedMetadata(Name), nullptr);
    }
    O.InstrCount.set(Was[0]);
    D.InstrCountCFG->setValue(Was[1]);
    D.MsgPassing->setValue(Was[2]);
    D.MsgPassingCFG->setValue(Was[3]);
}

// Without a module record the function's name decides: __entry_main is counted, helper is not.
// With a blend record even an __entry_ name gets no entry, whether ble_preserve_registers is set
// or clear.
TEST_F(DrovaneStaticCountTest, OnlyEntryKindsAreCounted)
{
    enum Shape { NoRecord, Fragment, Blend, BlendKeeping };
    const struct {
        Shape S;
        const char *Function;
        bool Counted;
    } Cases[] = {{NoRecord, "__entry_main", true},
                 {NoRecord, "helper", false},
                 {Fragment, "__entry_f", true},
                 {Blend, "__entry_f", false},
                 {BlendKeeping, "__entry_f", false}};
    for (const auto &C : Cases) {
        // Module metadata and count entries belong to the module, so a case starts from a new one.
        // Otherwise the record of the case before would still decide the kind, and its entry would
        // still be in the list.
        freshModule();
        if (C.S != NoRecord) {
            auto *R = llxMake<vexa::VexaModuleMetadata>(Ctx);
            if (C.S == Fragment) {
                R->cfra = llxMake<cmpbe_chunk_CFRA>(Ctx);
            } else {
                R->cble = llxMake<cmpbe_chunk_CBLE>(Ctx);
                R->momd = llxMake<cmpbe_chunk_MOMD>(Ctx);
                R->momd->ble_preserve_registers = C.S == BlendKeeping;
            }
            vexa::setModuleMD(*M, vexa::VexaModuleMD::create(Ctx, R));
        }
        function(C.Function);
        clause(Eos, {985, fp32()});
        const std::vector<CountEntry> E = run();
        ASSERT_EQ(E.size(), C.Counted ? 1u : 0u) << C.Function << " " << C.S;
        if (C.Counted) {
            EXPECT_EQ(E[0].F, &MF->getFunction());
        }
    }
}

// The first tuple, the whole function, is written in the three shapes. The cheapest path needs an
// end block, and the most expensive path also needs that no loop comes before that end, since a
// loop has no bounded length. That gives 1 + 3, 1 + 2 and 1 + 1 operands.
TEST_F(DrovaneStaticCountTest, OperandCountsFollowTheEndsAndLoops)
{
    // The entry's operands: the function and its tuples.
    enum Shape { StraightEos, LoopBeforeEos, NoEos };
    const struct {
        Shape S;
        size_t Operands;
    } Cases[] = {{StraightEos, 4}, {LoopBeforeEos, 3}, {NoEos, 2}};
    for (const auto &C : Cases) {
        freshModule();
        function();
        switch (C.S) {
        case StraightEos:
            clause(Eos, {985, fp32()});
            break;
        case LoopBeforeEos: {
            // block() makes the new block current, and clause() appends to the current one, so the
            // entry block has to be remembered here for the edges added afterwards.
            MachineBasicBlock *Entry = MBB;
            clause(Plain, {985, fp32()});
            MachineBasicBlock *Loop = block();
            clause(Plain, {985, fp16()});
            MachineBasicBlock *Exit = block();
            clause(Eos, {985, fp32()});
            Entry->addSuccessor(Loop);
            Loop->addSuccessor(Loop);
            Loop->addSuccessor(Exit);
            break;
        }
        case NoEos:
            clause(Plain, {985, fp32()});
            break;
        }
        const std::vector<CountEntry> E = run();
        ASSERT_EQ(E.size(), 1u);
        EXPECT_EQ(1 + E[0].Tuples.size(), C.Operands) << C.S;
        // Registers are filled in later; Gx02 has a fixed limit of 64.
        for (const Tuple &T : E[0].Tuples) {
            // A tuple has twelve fields whatever the path. -1 marks a value not known yet;
            // drovane_complete_static_counts replaces it at the end of the module.
            ASSERT_EQ(T.size(), 12u);
            EXPECT_EQ(T[AtRegisters], -1);
            EXPECT_EQ(T[AtLimit], 64);
        }
        // With a single block there is one path only, so the cheapest and the most expensive
        // tuples must agree in every field.
        if (C.S == StraightEos) {
            EXPECT_EQ(E[0].Tuples[1], E[0].Tuples[2]);
        }
    }
}

// The tuple holding 407 is still counted, and 407 itself is the one fp32 instruction. The cheapest
// path therefore sees one fp16 and one fp32, while the whole function has three fp16: two in the
// first clause and one in the second.
TEST_F(DrovaneStaticCountTest, TheCheapestPathStopsAtOpcode407)
{
    function();
    // 407 in the second tuple of the first clause; the tuple after it and a
    // second clause are not on the cheapest path.
    const unsigned Stop = 407;
    // A branch could end the path for reasons of its own. Ruling that out ties the result to the
    // opcode.
    ASSERT_FALSE(desc(Stop).isBranch());
    clause(Plain, {985, fp16(), 985, Stop, 985, fp16()});
    clause(Eos, {985, fp16()});
    const std::vector<CountEntry> E = run();
    ASSERT_EQ(E.size(), 1u);
    ASSERT_EQ(E[0].Tuples.size(), 3u);
    const Tuple &Whole = E[0].Tuples[0], &Cheapest = E[0].Tuples[1], &Longest = E[0].Tuples[2];
    EXPECT_EQ(Whole, Longest);
    EXPECT_EQ(Whole[AtFp16], 3);
    EXPECT_EQ(Whole[AtFp32], 1);
    EXPECT_EQ(Cheapest[AtFp16], 1);
    EXPECT_EQ(Cheapest[AtFp32], 1);
    // The first clause's weight is counted before its tuples.
    EXPECT_EQ(Cheapest[AtArithmetic], 3);
    // Three tuples of the first clause and one of the second. The cheapest path has 3 although it
    // stops at the second tuple, so arithmetic cannot be worked out from the tuples such a path
    // has passed.
    EXPECT_EQ(Whole[AtArithmetic], 4);
}

// A diamond whose arms differ only in precision, so that the fp16 or fp32 counter of the join
// tells which predecessor's vector it took. "First" and "later" mean the order of the edges: A is
// linked to Join before B.
TEST_F(DrovaneStaticCountTest, PredecessorMergesAndTies)
{
    function();
    MachineBasicBlock *Entry = MBB;
    clause(Plain, {985, 607});
    MachineBasicBlock *A = block();
    clause(Plain, {985, fp32()});
    MachineBasicBlock *B = block();
    clause(Plain, {985, fp16()});
    MachineBasicBlock *Join = block();
    clause(Eos, {985, 607});
    Entry->addSuccessor(A);
    Entry->addSuccessor(B);
    A->addSuccessor(Join);
    B->addSuccessor(Join);
    // The state collects a result per block, and a block starts from the results of its
    // predecessors. The blocks must therefore be counted in an order that puts predecessors first;
    // one not counted yet is taken for a loop, as LoopFlags shows.
    DrovaneStaticCountState State(*MF);
    for (MachineBasicBlock *X : {Entry, A, B, Join})
        drovane_count_block(State, *X);
    const DrovaneBlockCounts &J = State.Blocks.find(Join)->second;
    // Equal tuple counts: the cheapest and the most expensive paths take
    // the later predecessor's vector, the early exit keeps the first.
    EXPECT_EQ(J.Cheapest[DROVANE_COUNT_FP16], 1u);
    EXPECT_EQ(J.MostExpensive[DROVANE_COUNT_FP16], 1u);
    EXPECT_EQ(J.EarlyExit[DROVANE_COUNT_FP32], 1u);
    EXPECT_EQ(J.EarlyExit[DROVANE_COUNT_FP16], 0u);
    EXPECT_EQ(J.Cheapest[DROVANE_COUNT_TUPLES], 3u);
    EXPECT_FALSE(J.Loop);
    EXPECT_EQ(State.EndBlocks, (SmallVector<const MachineBasicBlock *, 4>{Join}));

    // A longer first predecessor: the cheapest paths take the later,
    // shorter one, the most expensive keeps the first.
    MBB = A;
    // The clause is added to A behind the one it has, making three tuples with three fp32. A new
    // state is needed because the old one holds the counts of A and Join from before.
    clause(Plain, {985, fp32(), 985, fp32()});
    DrovaneStaticCountState Again(*MF);
    for (MachineBasicBlock *X : {Entry, A, B, Join})
        drovane_count_block(Again, *X);
    const DrovaneBlockCounts &K = Again.Blocks.find(Join)->second;
    EXPECT_EQ(K.Cheapest[DROVANE_COUNT_TUPLES], 1u + 1u + 1u);
    EXPECT_EQ(K.Cheapest[DROVANE_COUNT_FP16], 1u);
    EXPECT_EQ(K.EarlyExit[DROVANE_COUNT_FP16], 1u);
    EXPECT_EQ(K.MostExpensive[DROVANE_COUNT_TUPLES], 1u + 3u + 1u);
    EXPECT_EQ(K.MostExpensive[DROVANE_COUNT_FP32], 3u);
}

// Only EarlyExit ends at 407; Cheapest and MostExpensive run through it, which is why Cheapest of
// the stopping block is 4 in both cases while EarlyExit is 2 or 4.
TEST_F(DrovaneStaticCountTest, StoppedPathsWinTheMergeAndCheaperStopsReplace)
{
    // The stopping block holds 407 in tuple 0 or 2 of three; the other
    // path runs one tuple; the join holds 407 itself.
    const struct {
        bool Late;
        uint32_t Stopped, Join;
    } Cases[] = {{false, 1 + 1, 1 + 1}, {true, 1 + 3, 1 + 1 + 1}};
    for (const auto &C : Cases) {
        function();
        MachineBasicBlock *Entry = MBB;
        clause(Plain, {985, 607});
        MachineBasicBlock *Stops = block();
        if (C.Late)
            clause(Plain, {985, 607, 985, 607, 985, 407});
        else
            clause(Plain, {985, 407, 985, 607, 985, 607});
        MachineBasicBlock *Goes = block();
        clause(Plain, {985, 607});
        MachineBasicBlock *Join = block();
        clause(Eos, {985, 407});
        Entry->addSuccessor(Stops);
        Entry->addSuccessor(Goes);
        Stops->addSuccessor(Join);
        Goes->addSuccessor(Join);
        DrovaneStaticCountState State(*MF);
        for (MachineBasicBlock *X : {Entry, Stops, Goes, Join})
            drovane_count_block(State, *X);
        const DrovaneBlockCounts &S = State.Blocks.find(Stops)->second;
        EXPECT_TRUE(S.Stopped);
        EXPECT_EQ(S.EarlyExit[DROVANE_COUNT_TUPLES], C.Stopped) << C.Late;
        EXPECT_EQ(S.Cheapest[DROVANE_COUNT_TUPLES], 1u + 3u);
        EXPECT_FALSE(State.Blocks.find(Goes)->second.Stopped);
        // The stopped path wins the merge against the running one of two
        // tuples; the join's own 407 reached by the cheapest path before it
        // (two tuples and one) replaces it only when that is cheaper.
        const DrovaneBlockCounts &J = State.Blocks.find(Join)->second;
        EXPECT_TRUE(J.Stopped);
        // In the early case the stopped path brings 2 tuples, and the join's own stop would cost 2
        // + 1 = 3, so 2 stays. In the late case it brings 4, and 3 replaces it. Choosing merely
        // the shorter predecessor would give 3 in both cases.
        EXPECT_EQ(J.EarlyExit[DROVANE_COUNT_TUPLES], C.Join) << C.Late;
        EXPECT_EQ(J.Cheapest[DROVANE_COUNT_TUPLES], 2u + 1u);
        EXPECT_EQ(J.MostExpensive[DROVANE_COUNT_TUPLES], 4u + 1u);
    }
}

// A block gets the loop flag when a predecessor has no counts yet at the time it is counted. That
// covers a self edge and a back edge, but also an unreachable predecessor, which is never counted
// when the walk starts from the entry.
TEST_F(DrovaneStaticCountTest, LoopFlags)
{
    function();
    MachineBasicBlock *Entry = MBB;
    clause(Plain, {985, 607});
    MachineBasicBlock *Self = block();
    clause(Plain, {985, 607});
    MachineBasicBlock *Orphan = block();
    clause(Plain, {985, fp16()});
    MachineBasicBlock *Fed = block();
    clause(Eos, {985, 607});
    Entry->addSuccessor(Self);
    Self->addSuccessor(Self);
    Self->addSuccessor(Fed);
    // Orphan is not reached from the entry.
    Orphan->addSuccessor(Fed);
    const std::vector<CountEntry> E = run();
    ASSERT_EQ(E.size(), 1u);
    // A loop before the end: no most expensive tuple; the orphan's fp16 is
    // in no total.
    ASSERT_EQ(E[0].Tuples.size(), 2u);
    EXPECT_EQ(E[0].Tuples[0][AtFp16], 0);

    // The blocks are counted by hand to look at the flags themselves, which the written entry
    // shows only through its missing tuple. Self is its own predecessor and has no result yet
    // while it is being counted.
    DrovaneStaticCountState State(*MF);
    drovane_count_block(State, *Entry);
    drovane_count_block(State, *Self);
    EXPECT_TRUE(State.Blocks.find(Self)->second.Loop);
    EXPECT_FALSE(State.Blocks.find(Entry)->second.Loop);
    // Fed without the orphan counted, and without the loop before it.
    DrovaneStaticCountState Alone(*MF);
    drovane_count_block(Alone, *Entry);
    // Straight is the same block as Self, named for its shape once the self edge is gone. Removing
    // the edge leaves Orphan as the only uncounted predecessor in the graph, so the flag on Fed
    // can come from nothing else.
    MachineBasicBlock *Straight = Self;
    Straight->removeSuccessor(Self);
    drovane_count_block(Alone, *Straight);
    drovane_count_block(Alone, *Fed);
    EXPECT_FALSE(Alone.Blocks.find(Straight)->second.Loop);
    EXPECT_TRUE(Alone.Blocks.find(Fed)->second.Loop);
}

// Both ends are reached after two tuples, so the choice rests on the order of counting alone. The
// post-order walk finishes First, then Second, then Entry; reversed, this is Entry, Second, First.
// The whole-function tuple still adds up both arms, one fp16 and one fp32.
TEST_F(DrovaneStaticCountTest, EqualEndBlocksTheLaterWins)
{
    function();
    MachineBasicBlock *Entry = MBB;
    clause(Plain, {985, 607});
    MachineBasicBlock *First = block();
    clause(Eos, {985, fp32()});
    MachineBasicBlock *Second = block();
    clause(Eos, {985, fp16()});
    Entry->addSuccessor(First);
    Entry->addSuccessor(Second);
    const std::vector<CountEntry> E = run();
    ASSERT_EQ(E.size(), 1u);
    ASSERT_EQ(E[0].Tuples.size(), 3u);
    // Reverse post-order counts Second before First: First is the later
    // end block, and wins both ties.
    EXPECT_EQ(E[0].Tuples[1][AtFp32], 1);
    EXPECT_EQ(E[0].Tuples[1][AtFp16], 0);
    EXPECT_EQ(E[0].Tuples[2][AtFp32], 1);
    EXPECT_EQ(E[0].Tuples[0][AtFp16], 1);
    EXPECT_EQ(E[0].Tuples[0][AtFp32], 1);
}

// The preload ends at 16 + 4 = 20 units; the last, partly used group counts in full, and a group
// makes two uniform registers. The clause below contains no message, so the texture and varying
// figures come from the two preload descriptors alone. A zero descriptor adds nothing, and one
// like 0x0002 adds a texture and two varying.
TEST_F(DrovaneStaticCountTest, MessagePreloadsAndUniformRegisters)
{
    // The module preloads 20 register units: 3 groups, 6 uniform registers.
    auto *R = llxMake<vexa::VexaModuleMetadata>(Ctx);
    R->cfra = llxMake<cmpbe_chunk_CFRA>(Ctx);
    R->momd = llxMake<cmpbe_chunk_MOMD>(Ctx);
    R->momd->nof_ploc = 1;
    R->momd->ploc = llxMake<cmpbe_chunk_PLOC>(Ctx);
    R->momd->ploc->reg_offset = 16;
    R->momd->ploc->size = 4;
    const struct {
        uint16_t Varying0, Varying1;
        int64_t Texture, Varying;
    } Cases[] = {
        {0, 0, 0, 0},
        {0x0002, 0, 1, 2},
        // A varying of width ((d >> 11) & 3) + 1, halved when (d >> 9) & 3
        // is 1: 4, then (3 + 1) / 2.
        {0x1800, 0x1200, 0, 4 + 2},
        {0x000A, 0x0002, 2, 4},
    };
    for (const auto &C : Cases) {
        freshModule();
        // The record is built once and attached again for each case, since freshModule() starts a
        // module without it. Its fragment chunk also makes __entry_f a kind that is counted.
        vexa::setModuleMD(*M, vexa::VexaModuleMD::create(Ctx, R));
        function("__entry_f");
        vexa::DrovaneFunctionMetadataRef Ref(MF->getFunction());
        cmpbe_chunk_BFRE *Stage = Ref.getStageInfo();
        ASSERT_NE(Stage, nullptr);
        Stage->pdsc = llxMake<cmpbe_chunk_PDSC>(Ctx);
        Stage->pdsc->varying0 = C.Varying0;
        Stage->pdsc->varying1 = C.Varying1;
        clause(Eos, {985, fp32()});
        const std::vector<CountEntry> E = run();
        ASSERT_EQ(E.size(), 1u);
        ASSERT_EQ(E[0].Tuples.size(), 3u);
        for (const Tuple &T : E[0].Tuples) {
            EXPECT_EQ(T[AtTexture], C.Texture) << C.Varying0;
            EXPECT_EQ(T[AtVarying], C.Varying) << C.Varying0;
            EXPECT_EQ(T[AtUniforms], 6);
        }
    }
}

// On this target the limit depends on the register mode, which is not known while a single
// function is counted. The field stays -1 until the completion sees the mode, where Gx02 writes
// its fixed 64 at once.
TEST_F(DrovaneStaticCountTest, TheLimitWaitsForTheRegisterModeWhereRegistersTradeForThreads)
{
    target("Gx03");
    function();
    clause(Eos, {985, fp32()});
    const std::vector<CountEntry> E = run();
    ASSERT_EQ(E.size(), 1u);
    for (const Tuple &T : E[0].Tuples)
        EXPECT_EQ(T[AtLimit], -1);
}

// The pass must be found by its string name and by its constructor function, with the same ID for
// both; the run by name further down depends on this registration. It is not an analysis, since it
// writes to the module's metadata.
TEST_F(DrovaneStaticCountTest, RegisteredAndRunByName)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("DrovaneStaticInstrCount"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getTypeInfo(), drovane_static_instr_count_id());
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> P(Info->getNormalCtor()());
    EXPECT_EQ(P->getPassName(), "StaticInstrCount");
    std::unique_ptr<Pass> Q(createDrovaneStaticInstrCountPass());
    EXPECT_EQ(Q->getPassID(), drovane_static_instr_count_id());

    // Through the pass manager: one eos clause, four operands.
    std::vector<CountEntry> Seen;
    std::string Counted;
    VexaMirHooks Hooks;
    // The function's name is copied as a string while the step runs, because Seen holds only a
    // pointer into the module. A later step overwrites both values, so the checks see the state
    // after the last one.
    Hooks.Step = [&](MachineFunction &Fn) {
        Seen = pEntries(*Fn.getFunction().getParent());
        Counted = Seen.empty() || Seen[0].F == nullptr ? "" : Seen[0].F->getName().str();
    };
    const std::string Mir = "--- |\n  define void @__entry_m() { ret void }\n...\n---\nname: __entry_m\nbody: |\n"
                            "  bb.0:\n    BUNDLE {\n      DRV0342 " +
                            std::to_string(int64_t(Eos)) + "\n      DRV0985\n      DRV0607\n    }\n...\n";
    VexaMirRun Run = vexa_mir_run(Ctx, *TM, Mir, {"DrovaneStaticInstrCount"}, Hooks);
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    ASSERT_EQ(Seen.size(), 1u);
    ASSERT_EQ(Seen[0].Tuples.size(), 3u);
    EXPECT_EQ(Counted, "__entry_m");
}

// The completion step on a module of IR functions.
struct DrovaneStaticCompletionTest : DrovaneStaticCountTest {
    // Builds a function whose body is the listed calls in order followed by a return. A callee
    // listed twice gives two call sites, which is how the tests tell adding per callee from adding
    // per call.
    Function &caller(const char *FName, std::initializer_list<Function *> Callees,
                     GlobalValue::LinkageTypes Linkage = Function::ExternalLinkage)
    {
        Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Linkage, FName, M.get());
        IRBuilder<> B(BasicBlock::Create(Ctx, "entry", F));
        for (Function *C : Callees)
            B.CreateCall(C);
        B.CreateRetVoid();
        return *F;
    }
    Function &declared(const char *FName)
    {
        return *Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, FName,
                                 M.get());
    }
    // Fills in what a function needs by itself, before its callees are added. Mode is the register
    // count, 32 or 64 in these tests, and Mask has one bit per register used.
    static DrovaneFunctionResourceInfo summary(uint64_t Stack, uint64_t Mode, uint64_t Mask, bool Entry)
    {
        DrovaneFunctionResourceInfo I;
        I.StackSize = Stack;
        I.RegisterCount = Mode;
        I.UsedRegisterMask = Mask;
        I.HasEntryKind = Entry;
        return I;
    }
    Metadata *i32(int64_t V) { return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), V, true)); }
    // Fields other than registers and limit get 100 plus their index, so a field that is moved or
    // overwritten by the completion is noticed. MDTuple::get returns the same node for equal
    // operands, so two calls with the same arguments share one tuple.
    MDTuple *tuple(int64_t Registers, int64_t Limit)
    {
        std::vector<Metadata *> Ops;
        for (unsigned I = 0; I < 12; ++I)
            Ops.push_back(i32(I == AtRegisters ? Registers : I == AtLimit ? Limit : int64_t(I) + 100));
        return MDTuple::get(Ctx, Ops);
    }
    void entry(const char *Of, Function &F, std::initializer_list<Metadata *> Tuples)
    {
        std::vector<Metadata *> Ops = {ValueAsMetadata::get(&F)};
        Ops.insert(Ops.end(), Tuples.begin(), Tuples.end());
        M->getOrInsertNamedMetadata(Of)->addOperand(MDTuple::get(Ctx, Ops));
    }
    // A missing record is reported with the function's name, and the value returned then matches
    // no expected size, so the test fails without reading through a null pointer.
    uint32_t stack(const Function &F)
    {
        const vexa::VexaFunctionMetadata *R = vexa::getFunctionMD(F).getRecord();
        EXPECT_NE(R, nullptr) << F.getName().str();
        return R ? R->fsha.tls_size : ~0u;
    }
};

// A caller adds the largest stack among its callees once, takes the larger register count and
// joins the masks. Shared calls Leaf twice yet gets 16 + 32 = 48; A gets 8 + 48 = 56 and the mask
// 0x1 | 0x1100 = 0x1101. This works only if callees are finished before their callers.
TEST_F(DrovaneStaticCompletionTest, CalleesAddTheirStackOncePerCaller)
{
    Function &Ext = declared("ext");
    Function &Leaf = caller("leaf", {});
    Function &Shared = caller("shared", {&Leaf, &Leaf, &Ext});
    Function &A = caller("__entry_a", {&Shared});
    Function &B = caller("__entry_b", {&Shared, &Leaf});
    // Nothing outside calls it, yet it is walked too.
    Function &C = caller("__entry_c", {&Leaf}, Function::InternalLinkage);
    Function &Unsummarised = caller("other", {&Leaf});
    Function &D = caller("__entry_d", {&Unsummarised});
    DrovaneFunctionResourceMap Map;
    Map[&Leaf] = summary(32, 32, 0x1000, false);
    Map[&Shared] = summary(16, 64, 0x100, false);
    Map[&A] = summary(8, 32, 0x1, true);
    Map[&B] = summary(4, 32, 0x2, true);
    Map[&C] = summary(2, 32, 0x4, true);
    Map[&D] = summary(1, 32, 0x8, true);
    drovane_propagate_call_resources(Map, *M);
    EXPECT_EQ(Map[&Leaf].StackSize, 32u);
    EXPECT_EQ(Map[&Shared].StackSize, 16u + 32u);
    EXPECT_EQ(Map[&Shared].UsedRegisterMask, 0x1100u);
    EXPECT_EQ(Map[&A].StackSize, 8u + 48u);
    EXPECT_EQ(Map[&A].RegisterCount, 64u);
    EXPECT_EQ(Map[&A].UsedRegisterMask, 0x1101u);
    // The larger callee stack only.
    EXPECT_EQ(Map[&B].StackSize, 4u + 48u);
    EXPECT_EQ(Map[&C].StackSize, 2u + 32u);
    EXPECT_EQ(Map[&C].RegisterCount, 32u);
    // A callee without a summary adds nothing.
    EXPECT_EQ(Map[&D].StackSize, 1u);
    // The summary chain breaks at such a callee: it calls Leaf, but D sees none of Leaf's 32.
    // count() is used because operator[] would itself insert the summary whose absence is being
    // checked.
    EXPECT_EQ(Map.count(&Unsummarised), 0u);
}

// The completion first propagates along the calls, then writes records for functions of an entry
// kind only: A has 8 + 32 = 40, B has 4 + 32 = 36, and Sub gets none. A's mask grows to 0x3 | 0xF0
// = 0xF3, six bits, and B's to 0xF1, five.
TEST_F(DrovaneStaticCompletionTest, RecordsAndEntriesAreCompleted)
{
    Function &Leaf = caller("leaf", {});
    Function &A = caller("__entry_a", {&Leaf});
    Function &B = caller("__entry_b", {&Leaf});
    Function &Sub = caller("sub", {});
    DrovaneFunctionResourceMap Map;
    Map[&Leaf] = summary(32, 64, 0xF0, false);
    Map[&A] = summary(8, 32, 0x3, true);
    Map[&B] = summary(4, 32, 0x1, true);
    Map[&Sub] = summary(4, 32, 0x1, false);
    // Both entries share their uniqued tuples; the second tuple's limit is
    // already known.
    entry(Name, A, {tuple(-1, -1), tuple(-1, 64)});
    entry(Name, B, {tuple(-1, -1), tuple(-1, 64)});
    drovane_complete_static_counts(Map, *M, *TM);

    // Gx02: the register count stored is 64 whatever the mode.
    EXPECT_EQ(stack(A), 40u);
    EXPECT_EQ(stack(B), 36u);
    EXPECT_EQ(vexa::getFunctionMD(A).getRecord()->fsha.nof_reg, 64u);
    EXPECT_EQ(vexa::getFunctionMD(Sub).getRecord(), nullptr);
    const std::vector<CountEntry> E = pEntries(*M);
    ASSERT_EQ(E.size(), 2u);
    EXPECT_EQ(E[0].F, &A);
    EXPECT_EQ(E[1].F, &B);
    // Registers: popcount of the grown masks, 6 and 5; the limit -1 becomes
    // the mode (64, from the leaf), a known one stays.
    for (unsigned K = 0; K < 2; ++K) {
        // As the two entries started from the same metadata nodes, the differing register counts
        // also show that filling one in does not alter the other.
        ASSERT_EQ(E[K].Tuples.size(), 2u);
        EXPECT_EQ(E[K].Tuples[0][AtRegisters], K == 0 ? 6 : 5);
        EXPECT_EQ(E[K].Tuples[1][AtRegisters], K == 0 ? 6 : 5);
        EXPECT_EQ(E[K].Tuples[0][AtLimit], 64);
        EXPECT_EQ(E[K].Tuples[1][AtLimit], 64);
        EXPECT_EQ(E[K].Tuples[0][AtArithmetic], 100);
        EXPECT_EQ(E[K].Tuples[0][AtFp32], 111);
    }
}

TEST_F(DrovaneStaticCompletionTest, TheModeFillsOnlyALimitLeftOpen)
{
    // Counted and completed with register mode 32: Gx03 leaves the limit
    // open for the mode; Gx02's fixed 64, like any limit already known,
    // stays.
    const struct {
        const char *Cpu;
        uint32_t Stored;
        int64_t Limit;
    } Cases[] = {{"Gx03", 32, 32}, {"Gx02.r0p3", 64, 64}};
    for (const auto &C : Cases) {
        freshModule(C.Cpu);
        MachineFunction &Fn = function("__entry_a");
        clause(Eos, {985, fp32()});
        run();
        Function &A = Fn.getFunction();
        // This second entry for the same function is appended behind the one written by run(). Its
        // values must come out unchanged, -1 and 48, which shows that the search ends at the first
        // match.
        entry(Name, A, {tuple(-1, 48)});
        DrovaneFunctionResourceMap Map;
        Map[&A] = summary(8, 32, 0x7, true);
        drovane_complete_static_counts(Map, *M, *TM);
        EXPECT_EQ(vexa::getFunctionMD(A).getRecord()->fsha.nof_reg, C.Stored) << C.Cpu;
        const std::vector<CountEntry> E = pEntries(*M);
        ASSERT_EQ(E.size(), 2u) << C.Cpu;
        // Only the first entry of the function is completed.
        ASSERT_EQ(E[0].Tuples.size(), 3u) << C.Cpu;
        for (const Tuple &T : E[0].Tuples) {
            EXPECT_EQ(T[AtRegisters], 3) << C.Cpu;
            EXPECT_EQ(T[AtLimit], C.Limit) << C.Cpu;
        }
        EXPECT_EQ(E[1].Tuples[0][AtRegisters], -1) << C.Cpu;
        EXPECT_EQ(E[1].Tuples[0][AtLimit], 48) << C.Cpu;
    }
}

// When a node of the second-generation name exists, the completion works on that one and leaves
// the other alone, so the -1 there stays. The mask 0x3 gives the 2 registers.
TEST_F(DrovaneStaticCompletionTest, TheSecondGenerationNameIsLookedUpFirst)
{
    const char *const Second = "sylmark.static.alt.cycle.count";
    Function &A = caller("__entry_a", {});
    DrovaneFunctionResourceMap Map;
    Map[&A] = summary(8, 32, 0x3, true);
    entry(Second, A, {tuple(-1, -1)});
    entry(Name, A, {tuple(-1, -1)});
    drovane_complete_static_counts(Map, *M, *TM);
    EXPECT_EQ(pEntries(*M, Second)[0].Tuples[0][AtRegisters], 2);
    EXPECT_EQ(pEntries(*M, Name)[0].Tuples[0][AtRegisters], -1);

    // Without either, only the record is written.
    M = std::make_unique<Module>("counts", Ctx);
    Function &B = caller("__entry_b", {});
    DrovaneFunctionResourceMap Only;
    Only[&B] = summary(12, 32, 0x3, true);
    drovane_complete_static_counts(Only, *M, *TM);
    EXPECT_EQ(stack(B), 12u);
    EXPECT_EQ(M->getNamedMetadata(Name), nullptr);
    EXPECT_EQ(M->getNamedMetadata(Second), nullptr);
}

// The failure is reported as an error diagnostic on the context and is confined to the one
// function: its record is missing, but its count entry is completed and the remaining functions
// are handled as usual.
TEST_F(DrovaneStaticCompletionTest, AnEntryWithoutARecordToBeHadFailsTheCompile)
{
    std::vector<std::string> Errors;
    Ctx.setDiagnosticHandlerCallBack(
        [](const DiagnosticInfo &DI, void *Into) {
            if (DI.getSeverity() != DS_Error)
                return;
            std::string Text;
            raw_string_ostream OS(Text);
            DiagnosticPrinterRawOStream Printer(OS);
            DI.print(Printer);
            static_cast<std::vector<std::string> *>(Into)->push_back(OS.str());
        },
        &Errors);
    // An attachment that holds no record: none is made in its place.
    Function &A = caller("__entry_a", {});
    Function &B = caller("__entry_b", {});
    // The empty tuple occupies the attachment without holding a record, so getRecord() is null. B
    // has no attachment at all, and for it a record is created.
    A.setMetadata("function_metadata", MDTuple::get(Ctx, {}));
    DrovaneFunctionResourceMap Map;
    Map[&A] = summary(8, 32, 0x3, true);
    Map[&B] = summary(4, 32, 0x1, true);
    entry(Name, A, {tuple(-1, -1)});
    drovane_complete_static_counts(Map, *M, *TM);
    // The handler holds a pointer to the local Errors, so it is removed before the first assertion
    // that could leave the test early.
    Ctx.setDiagnosticHandlerCallBack(nullptr);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "cannot record the stack size and registers of __entry_a");
    EXPECT_EQ(vexa::getFunctionMD(A).getRecord(), nullptr);
    // The other entry and the counts go on.
    EXPECT_EQ(stack(B), 4u);
    EXPECT_EQ(pEntries(*M)[0].Tuples[0][AtRegisters], 2);
}

} // namespace
