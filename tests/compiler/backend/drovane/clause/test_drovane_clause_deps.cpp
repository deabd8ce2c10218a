// Clause dependencies: each clause's produced and consumed resources under
// the option's families, the message lists, the outstanding intervals over
// blocks and loops, waits at block starts moved into the predecessors, and
// the end-of-function waits on callee-saved slots.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_deps.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "tests/compiler/backend/drovane/drovane_bundle_fixture.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/ScopedNoAliasAA.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/PseudoSourceValue.h>
#include <llvm/CodeGen/SlotIndexes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/PassRegistry.h>

#include <memory>
#include <vector>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// Message opcodes by their message type: 1085 type 1, 1077 type 9, 1076 type
// 8 (all three may load and store), 578 type 8 and 579 type 9 (neither),
// 1072 type 4, 1073 type 5, 644 type 10 with side effects; 713 alone sends
// nothing.
constexpr unsigned Plain = 713;

struct DrovaneClauseDeps : DrovaneBundleFunction {
    vexa::VexaBackendOptions &Options = vexa::vexa_backend_options();
    unsigned SavedOption = 3;
    bool SavedLocal = true;
    std::unique_ptr<SlotIndexes> SI;
    TargetLibraryInfoImpl TLII;
    TargetLibraryInfo TLI{TLII};
    ScopedNoAliasAAResult ScopedAA;
    std::unique_ptr<AAResults> AA;
    DrovaneClauseDepAnalysis Pass;

    void SetUp() override
    {
        DrovaneBundleFunction::SetUp();
        SavedOption = Options.ClauseDepAnalysis.get();
        SavedLocal = Options.ClauseDepLocalAnalysis.get();
    }
    void TearDown() override
    {
        Options.ClauseDepAnalysis.set(SavedOption);
        Options.ClauseDepLocalAnalysis.set(SavedLocal);
        Pass.releaseMemory();
    }

    MachineBasicBlock *block()
    {
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        return MBB;
    }

    static MachineOperand reg(unsigned R) { return MachineOperand::CreateReg(R, false); }

    // A clause of message n in its row's shape, reading R5 and R6.
    MachineInstr *message(unsigned n, MachineInstr **Msg = nullptr)
    {
        MachineInstr *Start = bare(342, {0});
        MachineInstr *MI = rowInst(n, R5, R6);
        if (Msg)
            *Msg = MI;
        return close(Start);
    }
    // A type-1 message clause that also defines HiddenReg.
    MachineInstr *hiddenMessage()
    {
        MachineInstr *Msg = nullptr;
        MachineInstr *Head = message(1085, &Msg);
        Msg->addOperand(*MF, MachineOperand::CreateReg(HiddenReg, true, true));
        return Head;
    }
    // A clause without message reading R.
    MachineInstr *plain(unsigned R, MachineInstr **Member = nullptr)
    {
        MachineInstr *Start = bare(342, {0});
        MachineInstr *MI = inst(Plain, {reg(R)});
        if (Member)
            *Member = MI;
        return close(Start);
    }

    GlobalVariable *global(const char *Name)
    {
        return new GlobalVariable(*M, Type::getInt32Ty(Ctx), false, GlobalValue::ExternalLinkage, nullptr, Name);
    }
    void memop(MachineInstr *MI, MachineMemOperand::Flags F, MachinePointerInfo Where = MachinePointerInfo(),
               const AAMDNodes &AAInfo = AAMDNodes())
    {
        MI->addMemOperand(*MF, MF->getMachineMemOperand(Where, F, 4, Align(4), AAInfo));
    }

    bool run()
    {
        SI = std::make_unique<SlotIndexes>();
        SI->runOnMachineFunction(*MF);
        AA = std::make_unique<AAResults>(TLI);
        AA->addAAResult(ScopedAA);
        return Pass.analyze(*MF, *SI, AA.get());
    }

    SlotIndex at(const MachineInstr *Head) const { return SI->getInstructionIndex(*Head).getRegSlot(); }
    SlotIndex start(MachineBasicBlock *B) const { return SI->getMBBStartIdx(B); }
    SlotIndex end(MachineBasicBlock *B) const { return SI->getMBBEndIdx(B); }

    const ClauseDepEntry &entry(const ClauseDepState &S, MachineInstr *Head) const
    {
        return S.entries.find(Head)->second;
    }
    static std::vector<unsigned> bits(const BitVector &V)
    {
        std::vector<unsigned> Out;
        for (unsigned B : V.set_bits())
            Out.push_back(B);
        return Out;
    }
    using Spans = std::vector<std::pair<SlotIndex, SlotIndex>>;
    static Spans spans(const ClauseDepState &S, unsigned M)
    {
        Spans Out;
        for (const DepInterval &I : S.intervals[M])
            Out.emplace_back(I.start, I.end);
        return Out;
    }
};

using Bits = std::vector<unsigned>;

TEST_F(DrovaneClauseDeps, RegisteredUnderItsName)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("DrovaneClauseDepAnalysis"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getTypeInfo(), drovane_clause_dep_analysis_id());
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
}

TEST_F(DrovaneClauseDeps, WithoutMessagesNothingIsOutstanding)
{
    MachineInstr *A = plain(R5);
    block();
    MF->front().addSuccessor(MBB);
    MachineInstr *B = plain(R6);
    EXPECT_FALSE(run());
    for (const ClauseDepState *S : {&Pass.resultDeps, &Pass.sourceDeps}) {
        EXPECT_TRUE(S->messages.empty());
        EXPECT_TRUE(S->intervals.empty());
        EXPECT_EQ(S->entries.size(), 2u);
        EXPECT_EQ(entry(*S, A).messageIndex, -1);
        EXPECT_EQ(entry(*S, B).messageIndex, -1);
    }
    EXPECT_TRUE(Pass.endWaitClauses.empty());
}

TEST_F(DrovaneClauseDeps, OptionChoosesTheResultFamilies)
{
    // A type-1 message defining R0 from R5 and R6, with an implicit
    // definition of HiddenReg, then a clause reading R5.
    struct Case {
        unsigned Option;
        Bits Produced, Consumed, ReaderConsumed;
        bool HiddenDefiner;
    };
    const Case Cases[] = {
        {0, {65, 66, 68}, {65, 66}, {}, false},
        {1, {64, 68}, {64}, {}, true},
        {2, {68}, {0, 5, 6}, {0, 5}, false},
        {3, {64, 65, 66, 68}, {0, 5, 6, 64, 65, 66}, {0, 5}, true},
    };
    for (const Case &C : Cases) {
        machine();
        Options.ClauseDepAnalysis.set(C.Option);
        MachineInstr *Msg = nullptr;
        MachineInstr *L = message(1085, &Msg);
        Msg->addOperand(*MF, MachineOperand::CreateReg(HiddenReg, true, true));
        memop(Msg, MachineMemOperand::MOLoad);
        MachineInstr *Reader = plain(R5);
        run();
        const ClauseDepState &S = Pass.resultDeps;
        ASSERT_EQ(S.messages.size(), 1u) << C.Option;
        EXPECT_EQ(S.messages[0].instr, Msg);
        EXPECT_EQ(S.messages[0].bundle, L);
        EXPECT_EQ(S.messages[0].type & 0x1Fu, 1u);
        EXPECT_EQ(entry(S, L).messageIndex, 0);
        EXPECT_EQ(bits(entry(S, L).produced), C.Produced) << C.Option;
        EXPECT_EQ(bits(entry(S, L).consumed), C.Consumed) << C.Option;
        EXPECT_EQ(bits(entry(S, Reader).consumed), C.ReaderConsumed) << C.Option;
        EXPECT_TRUE(entry(S, Reader).produced.none());
        for (unsigned R : C.Produced) {
            if (R != ResMessage) {
                EXPECT_TRUE(S.producers[R].test(0)) << R;
            }
        }
        EXPECT_TRUE(S.producers[ResMessage].none());
        EXPECT_EQ(S.hiddenDefMessages.test(0), C.HiddenDefiner) << C.Option;
        Pass.releaseMemory();
    }
}

TEST_F(DrovaneClauseDeps, MemoryOrderByMessageType)
{
    Options.ClauseDepAnalysis.set(0);
    struct Case {
        unsigned Opcode;
        unsigned Sources;
        unsigned Memops; // 1: one invariant load, 2: that and a plain load
        Bits Produced, Consumed;
    };
    const Case Cases[] = {
        {1085, 2, 0, {65, 66, 68}, {65, 66}},
        {1076, 2, 0, {65, 66, 68}, {65, 66}},
        {578, 2, 0, {68}, {65, 66}},
        {1072, 2, 0, {68}, {65, 66}},
        {1074, 2, 0, {68}, {65, 66}},
        {1073, 2, 0, {68}, {}},
        {579, 2, 0, {68}, {}},
        {644, 3, 0, {65, 66, 68}, {65, 66}},
        // A single invariant access orders nothing; two do.
        {1077, 2, 1, {68}, {}},
        {1077, 2, 2, {65, 66, 68}, {65, 66}},
    };
    for (const Case &C : Cases) {
        machine();
        MachineInstr *Start = bare(342, {0});
        MachineInstr *MI =
            C.Sources == 3 ? inst(C.Opcode, {reg(R5), reg(R6), reg(R7)}) : inst(C.Opcode, {reg(R5), reg(R6)});
        MachineInstr *Head = close(Start);
        if (C.Memops >= 1)
            memop(MI, MachineMemOperand::MOLoad | MachineMemOperand::MOInvariant);
        if (C.Memops >= 2)
            memop(MI, MachineMemOperand::MOLoad);
        run();
        const ClauseDepState &S = Pass.resultDeps;
        ASSERT_EQ(S.messages.size(), 1u) << C.Opcode;
        EXPECT_EQ(bits(entry(S, Head).produced), C.Produced) << C.Opcode;
        EXPECT_EQ(bits(entry(S, Head).consumed), C.Consumed) << C.Opcode;
        Pass.releaseMemory();
    }
}

// The one message row that only loads, 1093 (type 10): it waits on the
// stores before it (65) and makes its load available (66). Its twin 1094
// (type 11, also only loading) is of a type that orders no memory.
TEST_F(DrovaneClauseDeps, ALoadOnlyMessageWaitsOnStoreOrder)
{
    Options.ClauseDepAnalysis.set(0);
    struct Case {
        unsigned Row, Type;
        Bits Produced, Consumed;
    } Cases[] = {
        {1093, 10, {66, 68}, {65}},
        {1094, 11, {68}, {}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Row);
        machine();
        ASSERT_TRUE(desc(C.Row).mayLoad());
        ASSERT_FALSE(desc(C.Row).mayStore());
        ASSERT_FALSE(desc(C.Row).hasUnmodeledSideEffects());
        MachineInstr *Msg = nullptr;
        MachineInstr *Head = message(C.Row, &Msg);
        ASSERT_EQ(drovane_instr_message_type(*Msg) & 0x1Fu, C.Type);
        run();
        const ClauseDepState &S = Pass.resultDeps;
        ASSERT_EQ(S.messages.size(), 1u);
        EXPECT_EQ(bits(entry(S, Head).produced), C.Produced);
        EXPECT_EQ(bits(entry(S, Head).consumed), C.Consumed);
        EXPECT_EQ(S.producers[66].test(0), C.Type == 10);
        EXPECT_TRUE(S.producers[65].none());
        Pass.releaseMemory();
    }
}

TEST_F(DrovaneClauseDeps, RegisterResources)
{
    BitVector V(ClauseDepResourceCount);
    drovane_dep_reg_resources(R5, *TRI, V);
    EXPECT_EQ(bits(V), Bits({5}));
    V.reset();
    drovane_dep_reg_resources(HiddenReg, *TRI, V);
    EXPECT_EQ(bits(V), Bits({64}));
    // The ends of the register file, alone and in their pairs.
    const std::pair<unsigned, Bits> Ends[] = {
        {unsigned(R0), {0}}, {unsigned(R63), {63}}, {unsigned(D0), {0, 1}}, {unsigned(D31), {62, 63}}};
    for (const auto &E : Ends) {
        V.reset();
        drovane_dep_reg_resources(E.first, *TRI, V);
        EXPECT_EQ(bits(V), E.second) << E.first;
    }
    // Registers whose units have roots outside R0-R63 set nothing.
    for (unsigned R : {unsigned(DN), unsigned(RN), unsigned(RN1), unsigned(T0), unsigned(T7),
                       unsigned(*FAU32RegsRegClass.begin())}) {
        V.reset();
        drovane_dep_reg_resources(R, *TRI, V);
        EXPECT_TRUE(V.none()) << R;
    }

    // Operands of the discards, temporaries and FAU registers consume
    // nothing in any clause; only the definition of R0 counts.
    for (unsigned R : {unsigned(DN), unsigned(RN), unsigned(RN1), unsigned(T0), unsigned(T7),
                       unsigned(*FAU32RegsRegClass.begin())}) {
        machine();
        MachineInstr *Head = plain(R);
        run();
        EXPECT_EQ(bits(entry(Pass.resultDeps, Head).consumed), Bits({0})) << R;
        EXPECT_EQ(bits(entry(Pass.sourceDeps, Head).consumed), Bits({0})) << R;
        Pass.releaseMemory();
    }
}

TEST_F(DrovaneClauseDeps, SourceFamilyCountsDefinitionsOnly)
{
    MachineInstr *Member = nullptr;
    MachineInstr *Head = plain(R5, &Member);
    Member->addOperand(*MF, MachineOperand::CreateReg(HiddenReg, true, true));
    MachineInstr *L = message(1085);
    run();
    // R0 is defined, R5 only read, HiddenReg never counts here.
    EXPECT_EQ(bits(entry(Pass.sourceDeps, Head).consumed), Bits({0}));
    EXPECT_TRUE(entry(Pass.sourceDeps, Head).produced.none());
    // The message reads no staging register: no source message.
    EXPECT_TRUE(Pass.sourceDeps.messages.empty());
    EXPECT_EQ(entry(Pass.sourceDeps, L).messageIndex, -1);
    EXPECT_EQ(Pass.resultDeps.messages.size(), 1u);
}

// Two blocks: a store to one global and a load from another, then a block
// with a further memory message.
struct StoreLoad {
    MachineInstr *Store, *Load, *Later;
    MachineBasicBlock *B0, *B1;
};

StoreLoad pStoreLoad(DrovaneClauseDeps &T, bool Disjoint)
{
    StoreLoad R;
    T.Options.ClauseDepAnalysis.set(0);
    MDBuilder B(T.Ctx);
    MDNode *Domain = B.createAliasScopeDomain("d");
    MDNode *ScopeA = B.createAliasScope("a", Domain);
    MDNode *ScopeB = B.createAliasScope("b", Domain);
    MDNode *ListA = MDNode::get(T.Ctx, {ScopeA});
    MDNode *ListB = MDNode::get(T.Ctx, {ScopeB});
    AAMDNodes InA(nullptr, nullptr, ListA, ListB), InB(nullptr, nullptr, ListB, ListA);
    R.B0 = T.MBB;
    MachineInstr *StoreMsg = nullptr, *LoadMsg = nullptr, *LaterMsg = nullptr;
    R.Store = T.message(1085, &StoreMsg);
    R.Load = T.message(1085, &LoadMsg);
    T.memop(StoreMsg, MachineMemOperand::MOStore, MachinePointerInfo(T.global("ga")), Disjoint ? InA : AAMDNodes());
    T.memop(LoadMsg, MachineMemOperand::MOLoad, MachinePointerInfo(T.global("gb")), Disjoint ? InB : AAMDNodes());
    R.B1 = T.block();
    R.B0->addSuccessor(R.B1);
    T.plain(R7);
    R.Later = T.message(1085, &LaterMsg);
    T.memop(LaterMsg, MachineMemOperand::MOLoad, MachinePointerInfo(T.global("gc")));
    return R;
}

TEST_F(DrovaneClauseDeps, DisjointStoreStaysOutstandingToTheNextMemoryConsumer)
{
    StoreLoad P = pStoreLoad(*this, true);
    EXPECT_FALSE(run());
    const ClauseDepState &S = Pass.resultDeps;
    ASSERT_EQ(S.messages.size(), 3u);
    const BlockDepSummary &Sum = S.blockSummaries.find(P.B0)->second;
    EXPECT_TRUE(Sum.gen.test(0));
    EXPECT_TRUE(Sum.gen.test(1));
    // The store and the load leave the block and are waited for at the next
    // block's memory message; the last block has no successors.
    EXPECT_EQ(spans(S, 0), Spans({{at(P.Store), end(P.B0)}, {start(P.B1), at(P.Later)}}));
    EXPECT_EQ(spans(S, 1), Spans({{at(P.Load), end(P.B0)}, {start(P.B1), at(P.Later)}}));
    EXPECT_EQ(spans(S, 2), Spans({{at(P.Later), end(P.B1).getDeadSlot()}}));
}

TEST_F(DrovaneClauseDeps, AliasingOrNonLocalStoreWaitsAtTheLoad)
{
    for (bool Disjoint : {false, true}) {
        machine();
        Options.ClauseDepLocalAnalysis.set(Disjoint ? false : true);
        StoreLoad P = pStoreLoad(*this, Disjoint);
        run();
        const ClauseDepState &S = Pass.resultDeps;
        EXPECT_FALSE(S.blockSummaries.find(P.B0)->second.gen.test(0)) << Disjoint;
        EXPECT_EQ(spans(S, 0), Spans({{at(P.Store), at(P.Load)}})) << Disjoint;
        Pass.releaseMemory();
    }
}

// Hand-made resource sets over real bundles, for the register rules of the
// transfer.
void pGive(ClauseDepState &S, MachineInstr *Head, MachineInstr *Msg, std::initializer_list<unsigned> Produced,
           std::initializer_list<unsigned> Consumed)
{
    ClauseDepEntry &E = S.entries[Head];
    if (Msg != nullptr) {
        E.messageIndex = int32_t(S.messages.size());
        S.messages.push_back({Msg, 1, Head});
        E.produced.set(ResMessage);
    }
    for (unsigned R : Produced) {
        E.produced.set(R);
        S.producers[R].resize(S.messages.size());
        S.producers[R].set(unsigned(E.messageIndex));
    }
    for (unsigned R : Consumed)
        E.consumed.set(R);
}

TEST_F(DrovaneClauseDeps, RegisterReaderTwoClausesLaterEndsTheInterval)
{
    MachineInstr *LoadMsg = nullptr, *StoreMsg = nullptr;
    MachineInstr *Load = message(1085, &LoadMsg);
    MachineInstr *Between = plain(R7);
    MachineInstr *Reader = plain(R9);
    MachineInstr *Store = message(1085, &StoreMsg);
    MachineInstr *Memory = plain(R8);
    run();
    ClauseDepState S;
    S.producers.assign(ClauseDepResourceCount, SmallBitVector());
    S.slotIndexes = SI.get();
    S.aa = AA.get();
    // The load writes R9; the store's R10 is read in the last clause, which
    // also orders memory: the register reader there wins over nothing
    // earlier, so the store waits there.
    pGive(S, Load, LoadMsg, {9}, {});
    pGive(S, Between, nullptr, {}, {7});
    pGive(S, Reader, nullptr, {}, {9});
    pGive(S, Store, StoreMsg, {10, 65}, {});
    pGive(S, Memory, nullptr, {}, {10, 65});
    drovane_dep_mark_hidden_definers(S);
    DrovaneDepOutSets Out;
    drovane_dep_run_flow(S, *MF, true, Out);
    EXPECT_FALSE(S.blockSummaries.find(MBB)->second.gen.test(0));
    EXPECT_EQ(spans(S, 0), Spans({{at(Load), at(Reader)}}));
    EXPECT_EQ(spans(S, 1), Spans({{at(Store), at(Memory)}}));
    EXPECT_TRUE(Out.find(MBB)->second.none());
}

TEST_F(DrovaneClauseDeps, OutstandingThroughALoopThatNeverWaits)
{
    Options.ClauseDepAnalysis.set(0);
    MachineBasicBlock *B0 = MBB;
    MachineInstr *Msg = nullptr;
    MachineInstr *L = message(1085, &Msg);
    memop(Msg, MachineMemOperand::MOStore);
    MachineBasicBlock *B1 = block();
    plain(R7);
    MachineBasicBlock *B2 = block();
    plain(R8);
    MachineBasicBlock *B3 = block();
    plain(R9);
    MachineInstr *CMsg = nullptr;
    MachineInstr *C = message(1085, &CMsg);
    memop(CMsg, MachineMemOperand::MOLoad);
    B0->addSuccessor(B1);
    B1->addSuccessor(B2);
    B2->addSuccessor(B1);
    B2->addSuccessor(B3);
    run();
    const ClauseDepState &S = Pass.resultDeps;
    ASSERT_EQ(S.messages.size(), 2u);
    EXPECT_EQ(spans(S, 0), Spans({{at(L), end(B0)}, {start(B1), end(B1)}, {start(B2), end(B2)}, {start(B3), at(C)}}));
    EXPECT_EQ(spans(S, 1), Spans({{at(C), end(B3).getDeadSlot()}}));
}

// B0 branches to B1 and B2, which both go on to B3; the messages are sent in
// B1 and B2 followed by one more clause.
struct Diamond {
    MachineBasicBlock *B0, *B1, *B2, *B3;
    MachineInstr *H1, *W1, *H2, *W2, *First;
};

Diamond pDiamond(DrovaneClauseDeps &T, bool Both, bool Consumer)
{
    T.Options.ClauseDepAnalysis.set(1);
    Diamond D{};
    D.B0 = T.MBB;
    T.plain(R5);
    D.B1 = T.block();
    D.H1 = T.hiddenMessage();
    D.W1 = T.plain(R6);
    D.B2 = T.block();
    D.H2 = Both ? T.hiddenMessage() : nullptr;
    D.W2 = T.plain(R7);
    D.B3 = T.block();
    MachineInstr *Member = nullptr;
    D.First = T.plain(R8, &Member);
    if (Consumer)
        Member->addOperand(*T.MF, MachineOperand::CreateReg(HiddenReg, true, true));
    D.B0->addSuccessor(D.B1);
    D.B0->addSuccessor(D.B2);
    D.B1->addSuccessor(D.B3);
    D.B2->addSuccessor(D.B3);
    return D;
}

TEST_F(DrovaneClauseDeps, TwoHiddenDefinersAreWaitedForInThePredecessors)
{
    Diamond D = pDiamond(*this, true, false);
    run();
    const ClauseDepState &S = Pass.resultDeps;
    ASSERT_EQ(S.messages.size(), 2u);
    EXPECT_TRUE(S.hiddenDefMessages.test(0));
    EXPECT_TRUE(S.hiddenDefMessages.test(1));
    // Each is waited for at the clause through which its block enters B3.
    EXPECT_EQ(spans(S, 0), Spans({{at(D.H1), at(D.W1)}}));
    EXPECT_EQ(spans(S, 1), Spans({{at(D.H2), at(D.W2)}}));
}

TEST_F(DrovaneClauseDeps, TheWaitGoesToTheClauseThatBranchesToTheBlock)
{
    Diamond D = pDiamond(*this, true, false);
    MachineBasicBlock *B4 = block();
    plain(R9);
    // B1 ends in a branch to B3 and then a jump elsewhere: control reaches
    // B3 through the branching clause.
    MBB = D.B1;
    auto Branch = [&](unsigned n, MachineBasicBlock *To) {
        MachineInstr *Start = bare(342, {0});
        bare(n)->addOperand(*MF, MachineOperand::CreateMBB(To));
        return close(Start);
    };
    MachineInstr *ToB3 = Branch(376, D.B3);
    // A clause without branch between them runs only on the way to B4.
    plain(R10);
    Branch(548, B4);
    D.B1->addSuccessor(B4);
    run();
    const ClauseDepState &S = Pass.resultDeps;
    EXPECT_EQ(spans(S, 0), Spans({{at(D.H1), at(ToB3)}, {start(B4), end(B4).getDeadSlot()}}));
    EXPECT_EQ(spans(S, 1), Spans({{at(D.H2), at(D.W2)}}));
}

TEST_F(DrovaneClauseDeps, AWaitThatNoClauseOfAPredecessorCanHoldStaysInTheBlock)
{
    // B1 reaches B3 through an empty block E: the wait for its message stays
    // at B3's first clause; B2's message is still waited for in B2.
    Options.ClauseDepAnalysis.set(1);
    MachineBasicBlock *B0 = MBB;
    plain(R5);
    MachineBasicBlock *B1 = block();
    MachineInstr *H1 = hiddenMessage();
    MachineBasicBlock *E = block();
    MachineBasicBlock *B2 = block();
    MachineInstr *H2 = hiddenMessage();
    MachineInstr *W2 = plain(R7);
    MachineBasicBlock *B3 = block();
    MachineInstr *First = plain(R8);
    B0->addSuccessor(B1);
    B0->addSuccessor(B2);
    B1->addSuccessor(E);
    E->addSuccessor(B3);
    B2->addSuccessor(B3);
    run();
    const ClauseDepState &S = Pass.resultDeps;
    ASSERT_EQ(S.messages.size(), 2u);
    EXPECT_EQ(spans(S, 0), Spans({{at(H1), end(B1)}, {start(E), end(E)}, {start(B3), at(First)}}));
    EXPECT_EQ(spans(S, 1), Spans({{at(H2), at(W2)}}));
}

TEST_F(DrovaneClauseDeps, ASingleHiddenDefinerIsWaitedForAtTheConsumer)
{
    Diamond D = pDiamond(*this, false, true);
    run();
    const ClauseDepState &S = Pass.resultDeps;
    ASSERT_EQ(S.messages.size(), 1u);
    EXPECT_EQ(spans(S, 0), Spans({{at(D.H1), end(D.B1)}, {start(D.B3), at(D.First)}}));
}

TEST_F(DrovaneClauseDeps, CalleeSavedSpillOutstandingAtTheEnd)
{
    Options.ClauseDepAnalysis.set(0);
    MachineFrameInfo &MFI = MF->getFrameInfo();
    int Saved = MFI.CreateFixedSpillStackObject(4, 0);
    int Other = MFI.CreateFixedObject(4, 8, false);
    MFI.setCalleeSavedInfo({CalleeSavedInfo(R20, Saved)});
    // Both messages are still outstanding at the end; only one accesses a
    // callee-saved slot.
    MachineInstr *SpillMsg = nullptr, *OtherMsg = nullptr;
    plain(R6);
    block();
    MF->front().addSuccessor(MBB);
    message(1073, &OtherMsg);
    memop(OtherMsg, MachineMemOperand::MOStore, MachinePointerInfo::getFixedStack(*MF, Other));
    MachineInstr *Spill = message(1085, &SpillMsg);
    memop(SpillMsg, MachineMemOperand::MOStore, MachinePointerInfo::getFixedStack(*MF, Saved));
    EXPECT_TRUE(run());
    EXPECT_EQ(Pass.endWaitClauses, (SmallVector<MachineInstr *, 10>{Spill}));

    Pass.releaseMemory();
    for (const ClauseDepState *S : {&Pass.resultDeps, &Pass.sourceDeps}) {
        EXPECT_TRUE(S->entries.empty());
        EXPECT_TRUE(S->messages.empty());
        EXPECT_TRUE(S->producers.empty());
        EXPECT_TRUE(S->blockSummaries.empty());
        EXPECT_TRUE(S->intervals.empty());
        EXPECT_EQ(S->aa, nullptr);
        EXPECT_EQ(S->slotIndexes, nullptr);
    }
    EXPECT_TRUE(Pass.endWaitClauses.empty());
}

} // namespace
