// "DrovaneFinalize" on clause bundles made by hand: dependency slots and the
// waits of the clauses leading into consumers, the end waits, the block
// walk's flow flags, bits and waits, the entry wait, the next clause's
// message type, and the convergence marking of fragment functions.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_deps.h"
#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/passes/vexa_drovane_finalize.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/drovane/drovane_bundle_fixture.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/SlotIndexes.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/PassRegistry.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// Message opcodes by type: 1084 type 0, 1085 type 1, 1072 type 4; 1093
// (type 10) waits on fixed slot 6, 1106 (type 8) on 6 and 7; 713 sends
// nothing. Branches: 386 conditional, 548 unconditional, 1131 indirect, 302
// a branching return.
constexpr unsigned Plain = 713;

const uint64_t Base = drovane_default_header_word();

uint64_t pWith(uint64_t H, uint32_t Id)
{
    std::string Error;
    uint64_t W = drovane_encode_header_field(H, Id, {}, Error);
    EXPECT_TRUE(Error.empty()) << Error;
    return W;
}

uint64_t pField(const MachineInstr *Head, uint32_t Id)
{
    return drovane_decode_header_field(drovane_clause_header_word(*Head), Id);
}
uint64_t pWaits(const MachineInstr *Head)
{
    return pField(Head, HF_BIT_SET);
}
uint64_t pSlot(const MachineInstr *Head)
{
    return pField(Head, HF_RAW_32_34);
}

struct DrovaneFinalizeTest : DrovaneBundleFunction {
    MachineBasicBlock *block()
    {
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        return MBB;
    }
    static MachineOperand reg(unsigned R) { return MachineOperand::CreateReg(R, false); }

    // A clause of one instruction n with the given sources.
    MachineInstr *one(unsigned n, std::initializer_list<MachineOperand> Sources, uint64_t Header = Base,
                      MachineInstr **Member = nullptr)
    {
        MachineInstr *Start = bare(342, {int64_t(Header)});
        MachineInstr *MI = inst(n, Sources);
        if (Member)
            *Member = MI;
        return close(Start);
    }
    // A clause of message n in its row's shape, reading R5 and R6.
    MachineInstr *message(unsigned n, uint64_t Header = Base, MachineInstr **Member = nullptr)
    {
        MachineInstr *Start = bare(342, {int64_t(Header)});
        MachineInstr *MI = rowInst(n, R5, R6);
        if (Member)
            *Member = MI;
        return close(Start);
    }
    MachineInstr *plain(uint64_t Header = Base) { return one(Plain, {reg(R7)}, Header); }
    MachineInstr *jump(unsigned n, MachineBasicBlock *To, uint64_t Header = Base)
    {
        return one(n, {MachineOperand::CreateMBB(To)}, Header);
    }
    // The return clause as the scheduler leaves it: br_uncond in its flow.
    MachineInstr *ret() { return clause(pWith(Base, HF_BR_UNCOND), {343}); }

    // Module and function records that give the function `Name` its kind:
    // 2 (fragment) or 10 (vertex piece); without a call the kind is 11.
    void kind(uint32_t Kind)
    {
        auto *R = llxMake<vexa::VexaModuleMetadata>(Ctx);
        if (Kind == 2)
            R->cfra = llxMake<cmpbe_chunk_CFRA>(Ctx);
        else
            R->cver = llxMake<cmpbe_chunk_CVER>(Ctx);
        vexa::setModuleMD(*M, vexa::VexaModuleMD::create(Ctx, R));
    }
    MachineFunction &machineOfKind(uint32_t Kind, const char *Features = "")
    {
        kind(Kind);
        machine("__entry_f", Features);
        if (Kind == 10) {
            auto *F = llxMake<vexa::VexaFunctionMetadata>(Ctx);
            F->fnmd = llxMake<cmpbe_chunk_FNMD>(Ctx);
            F->fnmd->is_vertex_piece = 1;
            vexa::setFunctionMD(MF->getFunction(), vexa::VexaFunctionMD::create(Ctx, F));
        }
        EXPECT_EQ(drovane_function_info(*MF).getFunctionKind(), Kind);
        return *MF;
    }

    // B0 (the current block) goes to B1 and B2, B1 to B2; B0 stays current.
    struct Diamond {
        MachineBasicBlock *B0, *B1, *B2;
    };
    Diamond diamond()
    {
        Diamond D{MBB, MF->CreateMachineBasicBlock(), MF->CreateMachineBasicBlock()};
        MF->push_back(D.B1);
        MF->push_back(D.B2);
        D.B0->addSuccessor(D.B1);
        D.B0->addSuccessor(D.B2);
        D.B1->addSuccessor(D.B2);
        return D;
    }

    static DrovaneDepGroup group(MachineInstr *Producer, std::initializer_list<MachineInstr *> Targets)
    {
        DrovaneDepGroup G;
        G.producer = Producer;
        G.targets.append(Targets.begin(), Targets.end());
        return G;
    }
};

// ---- Dependency slots -------------------------------------------------

TEST_F(DrovaneFinalizeTest, TypeFourProducerWaitsOnSlotSevenItselfAndLeavesTheCounter)
{
    MachineInstr *P4 = message(1072);
    MachineInstr *Between = plain();
    MachineInstr *C4 = plain();
    MachineInstr *P1 = message(1085);
    MachineInstr *Before = plain();
    MachineInstr *C1 = plain();
    drovane_assign_dependency_slots({group(P4, {C4}), group(P1, {C1})}, {});
    EXPECT_EQ(pSlot(P4), 7u);
    EXPECT_EQ(pWaits(P4), 0x80u);
    // Its consumer's leading clause is not visited.
    EXPECT_EQ(pWaits(Between), 0u);
    // The next producer still takes slot 0.
    EXPECT_EQ(pSlot(P1), 0u);
    EXPECT_EQ(pWaits(Before), 1u);
    EXPECT_EQ(pWaits(P1), 0u);
    EXPECT_EQ(pWaits(C4), 0u);
    EXPECT_EQ(pWaits(C1), 0u);
}

TEST_F(DrovaneFinalizeTest, SevenProducersTakeSlotsZeroToFiveThenZero)
{
    std::vector<DrovaneDepGroup> Groups;
    std::vector<MachineInstr *> Producers, Leading;
    for (unsigned I = 0; I < 7; ++I) {
        Producers.push_back(message(1085));
        Leading.push_back(plain());
        Groups.push_back(group(Producers.back(), {plain()}));
    }
    drovane_assign_dependency_slots(Groups, {});
    const unsigned Want[] = {0, 1, 2, 3, 4, 5, 0};
    for (unsigned I = 0; I < 7; ++I) {
        EXPECT_EQ(pSlot(Producers[I]), Want[I]) << I;
        EXPECT_EQ(pWaits(Leading[I]), 1u << Want[I]) << I;
    }
}

TEST_F(DrovaneFinalizeTest, SlotZeroForTypeZeroLeavesTheCounter)
{
    // A type-0 message, consumed, takes slot 0 and does not advance the turn.
    MachineInstr *Fixed = message(1084);
    MachineInstr *A = plain();
    MachineInstr *CF = plain();
    MachineInstr *P = message(1085);
    MachineInstr *B = plain();
    MachineInstr *CP = plain();
    MachineInstr *Q = message(1085);
    MachineInstr *C = plain();
    MachineInstr *CQ = plain();
    drovane_assign_dependency_slots({group(Fixed, {CF}), group(P, {CP}), group(Q, {CQ})}, {});
    EXPECT_EQ(pSlot(Fixed), 0u);
    EXPECT_EQ(pWaits(A), 1u);
    EXPECT_EQ(pSlot(P), 0u);
    EXPECT_EQ(pWaits(B), 1u);
    EXPECT_EQ(pSlot(Q), 1u);
    EXPECT_EQ(pWaits(C), 2u);
}

TEST_F(DrovaneFinalizeTest, ConsumerAtAJoinEnteredFromTheProducerWaitsOnlyInTheProducer)
{
    // B0 ends with the producer; B2's first clause consumes.
    const Diamond D = diamond();
    MachineInstr *P = message(1085);
    MBB = D.B1;
    MachineInstr *Other = plain();
    MBB = D.B2;
    MachineInstr *K = plain();
    SmallVector<MachineInstr *, 4> Leading;
    drovane_leading_clauses(*K, Leading);
    EXPECT_EQ(std::vector<MachineInstr *>(Leading.begin(), Leading.end()), (std::vector<MachineInstr *>{P, Other}));
    drovane_assign_dependency_slots({group(P, {K})}, {});
    EXPECT_EQ(pWaits(P), 1u);
    EXPECT_EQ(pWaits(Other), 0u);
    EXPECT_EQ(pWaits(K), 0u);
}

TEST_F(DrovaneFinalizeTest, ConsumersInOtherBlocksWaitInEveryEnteringClause)
{
    // B0: producer, then a conditional branch to B2 and a jump to B1; the
    // clause that branches to B2 leads into it, the jump's clause into B1.
    const Diamond D = diamond();
    MachineInstr *P = message(1085);
    MachineInstr *Cond = jump(386, D.B2);
    MachineInstr *Jump = jump(548, D.B1);
    MBB = D.B1;
    MachineInstr *K1 = plain();
    MBB = D.B2;
    MachineInstr *K2 = plain();
    // Into B2 alone: the branching clause before B0's jump waits, not the
    // jump, and B1's clause that falls into B2.
    drovane_assign_dependency_slots({group(P, {K2})}, {});
    EXPECT_EQ(pSlot(P), 0u);
    EXPECT_EQ(pWaits(Cond), 1u);
    EXPECT_EQ(pWaits(Jump), 0u);
    EXPECT_EQ(pWaits(K1), 1u);
    EXPECT_EQ(pWaits(P), 0u);
    // Into B1 too: the jump's clause leads there.
    drovane_assign_dependency_slots({group(P, {K1, K2})}, {});
    EXPECT_EQ(pWaits(Jump), 1u);
    EXPECT_EQ(pWaits(K2), 0u);
}

TEST_F(DrovaneFinalizeTest, AnEmptyPredecessorLetsItsOwnPredecessorsLeadIn)
{
    MachineBasicBlock *B0 = MBB;
    MachineBasicBlock *Empty = block();
    MachineBasicBlock *B2 = block();
    B0->addSuccessor(Empty);
    Empty->addSuccessor(B2);
    MBB = B0;
    MachineInstr *P = message(1085);
    MachineInstr *Last = plain();
    MBB = B2;
    MachineInstr *K = plain();
    drovane_assign_dependency_slots({group(P, {K})}, {});
    EXPECT_EQ(pWaits(Last), 1u);
    EXPECT_EQ(pWaits(P), 0u);
}

TEST_F(DrovaneFinalizeTest, SourceDependencesSetBitSeventeenOnTheLeadingClauses)
{
    MachineInstr *P = message(1085);
    MachineInstr *Before = plain();
    MachineInstr *K = plain();
    drovane_assign_dependency_slots({}, {group(P, {K})});
    EXPECT_EQ(pField(Before, 44), 1u);
    EXPECT_EQ(pField(P, 44), 0u);
    EXPECT_EQ(pField(K, 44), 0u);
    // Source groups take no slot and set no wait.
    EXPECT_EQ(pWaits(Before), 0u);
    EXPECT_EQ(drovane_clause_header_word(*P), Base);
}

TEST_F(DrovaneFinalizeTest, EndWaitsGatherTheSlotsOfTheListedClauses)
{
    MachineInstr *A = message(1085, drovane_set_header_field_raw(0, Base, HF_RAW_32_34, 3));
    MachineInstr *B = message(1085, drovane_set_header_field_raw(0, Base, HF_RAW_32_34, 5));
    MachineInstr *Mid = plain();
    MachineBasicBlock *B0 = MBB;
    block();
    B0->addSuccessor(MBB);
    plain();
    MachineInstr *Final = plain();
    drovane_add_end_waits(*MF, {});
    EXPECT_EQ(pWaits(Final), 0u);
    drovane_add_end_waits(*MF, {A, B});
    EXPECT_EQ(pWaits(Final), 0x28u);
    EXPECT_EQ(pWaits(Mid), 0u);
    // An empty block at the end: the last clause before it still waits.
    MachineBasicBlock *Last = MBB;
    Last->addSuccessor(block());
    drovane_clause_set_header_raw(*A, HF_RAW_32_34, 1);
    drovane_add_end_waits(*MF, {A});
    EXPECT_EQ(pWaits(Final), 0x2Au);
}

// ---- Groups from the clause dependency analysis ---------------------------

struct DrovaneFinalizeDeps : DrovaneFinalizeTest {
    vexa::VexaBackendOptions &Options = vexa::vexa_backend_options();
    unsigned SavedOption = 3;
    bool SavedLocal = true;
    std::unique_ptr<SlotIndexes> SI;
    TargetLibraryInfoImpl TLII;
    TargetLibraryInfo TLI{TLII};
    std::unique_ptr<AAResults> AA;
    DrovaneClauseDepAnalysis Deps;

    void SetUp() override
    {
        DrovaneFinalizeTest::SetUp();
        SavedOption = Options.ClauseDepAnalysis.get();
        SavedLocal = Options.ClauseDepLocalAnalysis.get();
        // Memory order only, without alias refinement.
        Options.ClauseDepAnalysis.set(0);
        Options.ClauseDepLocalAnalysis.set(false);
    }
    void TearDown() override
    {
        Options.ClauseDepAnalysis.set(SavedOption);
        Options.ClauseDepLocalAnalysis.set(SavedLocal);
        Deps.releaseMemory();
    }
    MachineInstr *memory(MachineMemOperand::Flags F)
    {
        MachineInstr *Msg = nullptr;
        MachineInstr *Head = message(1085, Base, &Msg);
        Msg->addMemOperand(*MF, MF->getMachineMemOperand(MachinePointerInfo(), F, 4, Align(4)));
        return Head;
    }
    void analyze()
    {
        SI = std::make_unique<SlotIndexes>();
        SI->runOnMachineFunction(*MF);
        AA = std::make_unique<AAResults>(TLI);
        Deps.analyze(*MF, *SI, AA.get());
    }
};

TEST_F(DrovaneFinalizeDeps, GroupsNameTheWaitingClausesNotTheBlockEnds)
{
    // A store outstanding through B0's end, waited for by B1's load.
    MachineBasicBlock *B0 = MBB;
    MachineInstr *Store = memory(MachineMemOperand::MOStore);
    plain();
    block();
    B0->addSuccessor(MBB);
    MachineInstr *Before = plain();
    MachineInstr *Load = memory(MachineMemOperand::MOLoad);
    analyze();
    SmallVector<DrovaneDepGroup, 4> Groups;
    drovane_dep_groups(Deps.resultDeps, Groups);
    ASSERT_EQ(Groups.size(), 1u);
    EXPECT_EQ(Groups[0].producer, Store);
    EXPECT_EQ(std::vector<MachineInstr *>(Groups[0].targets.begin(), Groups[0].targets.end()),
              std::vector<MachineInstr *>{Load});
    // A state the analysis never filled gives nothing.
    ClauseDepState Empty;
    Groups.clear();
    drovane_dep_groups(Empty, Groups);
    EXPECT_TRUE(Groups.empty());

    drovane_finalize_function(*MF, Deps);
    EXPECT_EQ(pSlot(Store), 0u);
    EXPECT_EQ(pWaits(Before), 1u);
    // The load's own message is never waited for: it takes no slot turn.
    EXPECT_EQ(pWaits(Load) & 0x3F, 0u);
}

TEST_F(DrovaneFinalizeDeps, UnconsumedMessagesTakeNoSlot)
{
    MachineInstr *Load = memory(MachineMemOperand::MOLoad);
    MachineInstr *Store = memory(MachineMemOperand::MOStore);
    MachineInstr *Next = memory(MachineMemOperand::MOLoad);
    analyze();
    SmallVector<DrovaneDepGroup, 4> Groups;
    drovane_dep_groups(Deps.resultDeps, Groups);
    // The first load is consumed by the store, the store by the last load.
    ASSERT_EQ(Groups.size(), 2u);
    drovane_assign_dependency_slots(Groups, {});
    EXPECT_EQ(pSlot(Load), 0u);
    EXPECT_EQ(pSlot(Store), 1u);
    // Each is waited for right after itself.
    EXPECT_EQ(pWaits(Load), 1u);
    EXPECT_EQ(pWaits(Store), 2u);
    EXPECT_EQ(pWaits(Next), 0u);
}

TEST_F(DrovaneFinalizeDeps, WaitsMovedIntoPredecessorsStayBeforeTheEnteringClause)
{
    // Two HiddenReg definers reach B3's start, so the analysis waits for each
    // in its own predecessor. B1's wait sits at its entering clause W1, which
    // must not start early: the producer before it waits, W1 does not. B2's
    // entering clause is its producer, so that wait moves to B3's first
    // clause, and again only the producer waits, not B1's clause into B3.
    Options.ClauseDepAnalysis.set(1);
    auto Hidden = [&] {
        MachineInstr *Msg = nullptr;
        MachineInstr *Head = message(1085, Base, &Msg);
        Msg->addOperand(*MF, MachineOperand::CreateReg(HiddenReg, true, true));
        return Head;
    };
    MachineBasicBlock *B0 = MBB;
    plain();
    MachineBasicBlock *B1 = block();
    MachineInstr *H1 = Hidden();
    MachineInstr *W1 = plain();
    MachineBasicBlock *B2 = block();
    MachineInstr *H2 = Hidden();
    MachineBasicBlock *B3 = block();
    MachineInstr *First = plain();
    B0->addSuccessor(B1);
    B0->addSuccessor(B2);
    B1->addSuccessor(B3);
    B2->addSuccessor(B3);
    analyze();
    SmallVector<DrovaneDepGroup, 4> Groups;
    drovane_dep_groups(Deps.resultDeps, Groups);
    ASSERT_EQ(Groups.size(), 2u);
    EXPECT_EQ(Groups[0].producer, H1);
    EXPECT_EQ(std::vector<MachineInstr *>(Groups[0].targets.begin(), Groups[0].targets.end()),
              std::vector<MachineInstr *>{W1});
    EXPECT_EQ(Groups[1].producer, H2);
    EXPECT_EQ(std::vector<MachineInstr *>(Groups[1].targets.begin(), Groups[1].targets.end()),
              std::vector<MachineInstr *>{First});

    drovane_finalize_function(*MF, Deps);
    EXPECT_EQ(pSlot(H1), 0u);
    EXPECT_EQ(pSlot(H2), 1u);
    EXPECT_EQ(pWaits(H1) & 0x3F, 1u);
    EXPECT_EQ(pWaits(W1) & 0x3F, 0u);
    EXPECT_EQ(pWaits(H2) & 0x3F, 2u);
    EXPECT_EQ(pWaits(First) & 0x3F, 0u);
}

// ---- The block walk -----------------------------------------------------

TEST_F(DrovaneFinalizeTest, ReturnBlockEndsTheProgramAndKindTenWaitsOnGeneralSlots)
{
    for (uint32_t Kind : {11u, 10u}) {
        SCOPED_TRACE(Kind);
        if (Kind == 11)
            machine();
        else
            machineOfKind(10);
        MachineInstr *First = plain();
        MachineInstr *L = ret();
        drovane_finalize_blocks(*MF);
        EXPECT_EQ(pField(L, HF_EOS), 1u);
        EXPECT_EQ(pField(L, 42), 0u) << "no sequential successor after the end";
        EXPECT_EQ(pField(First, 42), 1u);
        EXPECT_EQ(pWaits(L), Kind == 10 ? 0x3Fu : 0u);
        EXPECT_EQ(pWaits(First), 0u);
    }
}

TEST_F(DrovaneFinalizeTest, SplitsAndJoinsMarkTheirBlockEndsUnconditional)
{
    // B0 splits to B1 and B2 (a conditional branch clause, then a jump
    // clause); B1 falls into B2; B2 joins and returns.
    const Diamond D = diamond();
    MachineInstr *First = plain();
    MachineInstr *Cond = jump(386, D.B2);
    MachineInstr *Jump = jump(548, D.B1);
    MBB = D.B1;
    MachineInstr *B1Plain = plain();
    MachineInstr *B1Last = plain();
    MBB = D.B2;
    MachineInstr *L = ret();
    drovane_finalize_blocks(*MF);
    EXPECT_EQ(pField(Jump, HF_BR_UNCOND), 1u);
    EXPECT_EQ(pField(Cond, HF_BR_UNCOND), 1u);
    EXPECT_EQ(pField(First, HF_BR_UNCOND), 0u);
    // B1 ends at the join: its last clause, and not the one before it
    // (which does not branch).
    EXPECT_EQ(pField(B1Last, HF_BR_UNCOND), 1u);
    EXPECT_EQ(pField(B1Plain, HF_BR_UNCOND), 0u);
    EXPECT_EQ(pField(L, HF_EOS), 1u);
    // Sequential successors: all but the jump (unconditional) and the end.
    EXPECT_EQ(pField(First, 42), 1u);
    EXPECT_EQ(pField(Cond, 42), 1u);
    EXPECT_EQ(pField(Jump, 42), 0u);
    EXPECT_EQ(pField(B1Last, 42), 1u) << "falls through";
    EXPECT_EQ(pField(L, 42), 0u);
}

TEST_F(DrovaneFinalizeTest, AStraightEdgeIsMarkedOnlyWithTheHardwareIssue)
{
    for (bool Issue : {false, true}) {
        SCOPED_TRACE(Issue);
        machine("g", Issue ? "+hw_issue_gx01_8395" : "");
        MachineBasicBlock *B0 = MBB;
        MachineInstr *A = plain();
        MachineInstr *B = plain();
        block();
        B0->addSuccessor(MBB);
        MachineInstr *S = ret();
        drovane_finalize_blocks(*MF);
        EXPECT_EQ(pField(B, HF_BR_UNCOND), Issue ? 1u : 0u);
        EXPECT_EQ(pField(A, HF_BR_UNCOND), 0u) << "holds no branch";
        EXPECT_EQ(pField(S, HF_EOS), 1u);
    }
}

TEST_F(DrovaneFinalizeTest, BlockEndWaitsByBranchKind)
{
    struct Case {
        unsigned Opcode;
        uint64_t Waits;
        uint64_t Bit17;
        uint64_t Sequential;
    };
    // A branching return waits on the general slots; an indirect branch sets
    // bit 17; a conditional branch neither, and it keeps the sequential bit.
    const Case Cases[] = {{302, 0x3F, 0, 0}, {1131, 0, 1, 0}, {386, 0, 0, 1}, {548, 0, 0, 0}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Opcode);
        machine();
        MachineBasicBlock *Other = MF->CreateMachineBasicBlock();
        MF->push_back(Other);
        MachineInstr *L = C.Opcode == 302    ? clause(Base, {302})
                          : C.Opcode == 1131 ? one(1131, {reg(R5)})
                                             : jump(C.Opcode, Other);
        drovane_finalize_blocks(*MF);
        EXPECT_EQ(pWaits(L), C.Waits);
        EXPECT_EQ(pField(L, 44), C.Bit17);
        EXPECT_EQ(pField(L, 42), C.Sequential);
    }
}

TEST_F(DrovaneFinalizeTest, ModeBitsOnEveryClauseByFeature)
{
    struct Case {
        const char *Features;
        uint64_t Bits;
    };
    // Bits 5-8: field 4 value 1 at bit 5, 3 at bit 7, 58 at bit 8.
    const Case Cases[] = {{"", 0},
                          {"+suppress-inf-and-nan", 0x180},
                          {"+flush-to-zero-dx11", 0x20},
                          {"+suppress-inf-and-nan,+flush-to-zero-dx11", 0x1A0}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Features);
        machine("g", C.Features);
        MachineInstr *A = plain();
        MachineInstr *L = ret();
        drovane_finalize_blocks(*MF);
        for (const MachineInstr *K : {A, L})
            EXPECT_EQ(drovane_clause_header_word(*K) & 0x1E0, C.Bits);
    }
}

TEST_F(DrovaneFinalizeTest, FixedSlotMessagesMakeTheirLeadingClausesWait)
{
    MachineInstr *Before = plain();
    MachineInstr *Both = message(1106);
    MachineInstr *Six = message(1093);
    MachineInstr *After = plain();
    // 374 uses slots 0-5 by its opcode but sends no message: no wait.
    MachineInstr *NoMessage = message(374);
    MachineInstr *Last = plain();
    drovane_finalize_blocks(*MF);
    EXPECT_EQ(pWaits(Before), 0xC0u);
    EXPECT_EQ(pWaits(Both), 0x40u);
    EXPECT_EQ(pWaits(Six), 0u);
    EXPECT_EQ(pWaits(After), 0u);
    EXPECT_EQ(pWaits(NoMessage), 0u);
    EXPECT_EQ(pWaits(Last), 0u);
}

TEST_F(DrovaneFinalizeTest, EntryWaitRecordsSlotSixOfTheFirstClause)
{
    struct Case {
        bool Feature;
        bool EmptyEntry;
    };
    // An empty entry block falls through to the program's first clause.
    for (const Case C : {Case{true, false}, Case{true, true}, Case{false, false}}) {
        const bool Feature = C.Feature;
        SCOPED_TRACE(Feature);
        SCOPED_TRACE(C.EmptyEntry);
        machine("g", Feature ? "+primaryshaderwait67" : "");
        if (C.EmptyEntry) {
            MachineBasicBlock *Entry = MBB;
            Entry->addSuccessor(block());
        }
        MachineInstr *First = message(1093);
        MachineInstr *L = ret();
        drovane_finalize_blocks(*MF);
        const vexa::VexaFunctionMetadata *R = drovane_function_info(*MF).getFunctionRecord();
        if (!Feature) {
            EXPECT_TRUE(R == nullptr || R->bfre == nullptr || R->bfre->pdsc == nullptr);
            continue;
        }
        ASSERT_NE(R, nullptr);
        ASSERT_NE(R->bfre, nullptr);
        ASSERT_NE(R->bfre->pdsc, nullptr);
        EXPECT_EQ(R->bfre->pdsc->primary_shader_wait, 0x40u);
        EXPECT_EQ(R->bfre->pdsc->varying0, 0u);
        // The entry has no clause before it: nothing waits in the code.
        EXPECT_EQ(pWaits(First), 0u);
        EXPECT_EQ(pWaits(L), 0u);
        // The record is the function's own.
        vexa::DrovaneFunctionMetadataRef Ref(MF->getFunction());
        EXPECT_EQ(Ref.getRecord(), R);
    }
}

TEST_F(DrovaneFinalizeTest, NextClauseMessageTypeGoesIntoTheSecondField)
{
    // Field 8 of the clause after holds the message type (value 9, type 1);
    // the one before takes field 23's value 24. An unconditional jump ends
    // the chain, and the last clause of a block looks into the next block.
    const uint64_t Msg = pWith(Base, 9);
    MachineBasicBlock *B0 = MBB;
    MachineInstr *A = plain();
    MachineInstr *B = message(1085, Msg);
    MachineInstr *C = plain();
    MachineBasicBlock *B1 = block();
    B0->addSuccessor(B1);
    MachineInstr *D = message(1085, Msg);
    MachineInstr *J = jump(548, B1);
    block();
    MachineInstr *E = plain();
    // An empty block in between: control runs through it.
    MachineBasicBlock *Empty = block();
    block();
    Empty->addSuccessor(MBB);
    message(1085, Msg);
    drovane_finalize_blocks(*MF);
    EXPECT_EQ(pField(A, HF_SECOND_MESSAGE_TYPE), 24u);
    EXPECT_EQ(pField(B, HF_SECOND_MESSAGE_TYPE), uint64_t(HF_SECOND_MESSAGE_TYPE)) << "nothing after it sends";
    EXPECT_EQ(pField(C, HF_SECOND_MESSAGE_TYPE), 24u) << "the next block's first clause";
    EXPECT_EQ(pField(D, HF_SECOND_MESSAGE_TYPE), uint64_t(HF_SECOND_MESSAGE_TYPE));
    EXPECT_EQ(pField(J, HF_SECOND_MESSAGE_TYPE), uint64_t(HF_SECOND_MESSAGE_TYPE)) << "jumps";
    EXPECT_EQ(pField(E, HF_SECOND_MESSAGE_TYPE), 24u) << "the first clause after the empty block";
}

TEST_F(DrovaneFinalizeTest, PreEncodedNextClauseGivesEncodingTwoOrNothing)
{
    for (unsigned Op : {1537u, 1539u, 1534u, 1536u}) {
        SCOPED_TRACE(Op);
        machine();
        MachineInstr *K = plain();
        clause(Base, {Op});
        drovane_finalize_blocks(*MF);
        EXPECT_EQ(pField(K, HF_SECOND_MESSAGE_TYPE), Op >= 1537 ? 25u : uint64_t(HF_SECOND_MESSAGE_TYPE));
    }
}

TEST_F(DrovaneFinalizeTest, SecondInstructionOf1122Or1123SelectsTheSpecialFlush)
{
    for (unsigned Op : {1122u, 1123u, 713u}) {
        SCOPED_TRACE(Op);
        machine("g", "+flush-to-zero-dx11");
        MachineInstr *K = clause(Base, {985, Op});
        MachineInstr *First = clause(Base, {Op, 985});
        drovane_finalize_blocks(*MF);
        EXPECT_EQ(pField(K, 4), Op == 713 ? 5u : 6u);
        EXPECT_EQ(pField(First, 4), 5u);
    }
}

// ---- Convergence --------------------------------------------------------

struct DrovaneFinalizeConvergence : DrovaneFinalizeTest {
    // A clause whose second member is convergent inline assembly.
    MachineInstr *convergent()
    {
        MachineInstr *Start = bare(342, {int64_t(Base)});
        member(Plain);
        BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::INLINEASM))
            .addExternalSymbol("")
            .addImm(InlineAsm::Extra_IsConvergent);
        return close(Start);
    }
};

TEST_F(DrovaneFinalizeConvergence, ABarrierOutsideLoopsMarksNothing)
{
    machineOfKind(2);
    MachineInstr *A = plain();
    MachineInstr *C = convergent();
    MachineInstr *L = ret();
    drovane_mark_convergent_reach(*MF);
    for (const MachineInstr *K : {A, C, L})
        EXPECT_EQ(pField(K, 41), 0u);
}

TEST_F(DrovaneFinalizeConvergence, ALoopHoldingABarrierMarksItsBlocks)
{
    // B0 -> B1 (loop head) -> B2 (holds the barrier) -> B1 | B3 (exit).
    // Kind 11 first: the fragment's module record stays with the module.
    for (uint32_t Kind : {11u, 2u}) {
        SCOPED_TRACE(Kind);
        if (Kind == 2)
            machineOfKind(2);
        else
            machine();
        MachineBasicBlock *B0 = MBB;
        MachineInstr *Entry = plain();
        MachineBasicBlock *B1 = block();
        MachineInstr *Head = plain();
        MachineBasicBlock *B2 = block();
        MachineInstr *Before = plain();
        MachineInstr *Conv = convergent();
        MachineInstr *After = plain();
        MachineInstr *Latch = jump(386, B1);
        MachineBasicBlock *B3 = block();
        MachineInstr *Exit = ret();
        B0->addSuccessor(B1);
        B1->addSuccessor(B2);
        B2->addSuccessor(B1);
        B2->addSuccessor(B3);
        (void)B3;
        drovane_mark_convergent_reach(*MF);
        const uint64_t Mark = Kind == 2 ? 1 : 0;
        EXPECT_EQ(pField(Entry, 41), Mark);
        EXPECT_EQ(pField(Head, 41), Mark);
        EXPECT_EQ(pField(Latch, 41), Mark);
        EXPECT_EQ(pField(After, 41), Mark);
        EXPECT_EQ(pField(Conv, 41), Mark);
        EXPECT_EQ(pField(Before, 41), 0u) << "before the block's last barrier";
        EXPECT_EQ(pField(Exit, 41), 0u);
    }
}

TEST_F(DrovaneFinalizeConvergence, PredecessorClosureWalksEveryPathBack)
{
    MachineBasicBlock *B0 = MBB;
    MachineBasicBlock *B1 = block();
    MachineBasicBlock *B2 = block();
    MachineBasicBlock *B3 = block();
    B0->addSuccessor(B1);
    B0->addSuccessor(B2);
    B1->addSuccessor(B3);
    B2->addSuccessor(B3);
    SmallPtrSet<MachineBasicBlock *, 8> R;
    drovane_add_predecessor_closure(*B3, R);
    EXPECT_EQ(R.size(), 3u);
    EXPECT_TRUE(R.count(B0) && R.count(B1) && R.count(B2));
    EXPECT_FALSE(R.count(B3));
}

// ---- The pass -----------------------------------------------------------

TEST_F(DrovaneFinalizeTest, RegisteredUnderItsNameWithItsAnalyses)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("DrovaneFinalize"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getTypeInfo(), drovane_finalize_id());
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    EXPECT_EQ(Info->getPassName(), StringRef(""));
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->getPassID(), drovane_finalize_id());
    EXPECT_EQ(P->getPassName(), "Drovane Finalize");
    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    const auto &Required = AU.getRequiredSet();
    ASSERT_GE(Required.size(), 2u);
    EXPECT_EQ(Required[0], &SlotIndexes::ID);
    EXPECT_EQ(Required[1], drovane_clause_dep_analysis_id());
    EXPECT_TRUE(AU.getPreservesAll());
    std::unique_ptr<MachineFunctionPass> Q(createDrovaneFinalize());
    EXPECT_EQ(Q->getPassID(), drovane_finalize_id());
}

TEST(DrovaneFinalizePipeline, RunsAfterTheAnalysisUnderTheVerifier)
{
    // A plain clause, then the return clause with its unconditional flow.
    const uint64_t Return = pWith(Base, HF_BR_UNCOND);
    const std::string Mir = "--- |\n  define void @f() { ret void }\n...\n---\nname: f\nbody: |\n  bb.0:\n"
                            "    BUNDLE {\n      DRV0342 " +
                            std::to_string(int64_t(Base)) +
                            "\n      $r2 = DRV0979 1, 0, 0\n    }\n"
                            "    BUNDLE {\n      DRV0342 " +
                            std::to_string(int64_t(Return)) + "\n      DRV0343\n    }\n...\n";
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    std::vector<uint64_t> Headers;
    Hooks.Step = [&](MachineFunction &MF) {
        for (MachineInstr &MI : MF.front().instrs())
            if (MI.getOpcode() == TargetOpcode::BUNDLE)
                Headers.push_back(drovane_clause_header_word(MI));
    };
    VexaMirRun Run = vexa_mir_run(Ctx, *TM, Mir, {"DrovaneClauseDepAnalysis", "DrovaneFinalize"}, Hooks);
    drovane_expect_run(Run, {}, {});
    ASSERT_EQ(Headers.size(), 2u);
    EXPECT_EQ(Headers[0], pWith(Base, 42));
    EXPECT_EQ(Headers[1], pWith(Return, HF_EOS));
}

} // namespace
