// The clause-model records, the slot copy with exchanged modifiers, operand
// and expression equality, the tuple message type and the clause sizes.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "tests/compiler/backend/drovane/drovane_fixture.h"

#include <llvm/IR/GlobalVariable.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>

#include <gtest/gtest.h>

#include <memory>

using namespace llvm;

namespace {

// Checks the clause records used on the MC side and the helpers that copy, compare and size them.
// The first test builds tuples and clauses in raw storage and destroys them by hand. The equality
// tests hand operands or expressions to a helper and compare the answer with the expected one. The
// size test walks tuple counts 0 to 8 through parallel tables, and the last test checks that a
// tuple and the machine instruction with the same immediates give one message type. No state
// passes from test to test.
TEST(DrovaneClauseRecords, NewTuplesAndClauses)
{
    for (bool Alternative : {false, true}) {
        // init builds the tuple inside this buffer, so the buffer needs the type's alignment, and
        // the destructor is called by hand at the end of each pass because nothing is there to
        // delete.
        alignas(DrovaneTuple) unsigned char Storage[sizeof(DrovaneTuple)];
        DrovaneTuple *T = DrovaneTuple::init(Storage, Alternative);
        EXPECT_EQ(T->Kind, DROVANE_NODE_TUPLE);
        EXPECT_EQ(T->Opcode, 0u);
        EXPECT_EQ(T->Fma.Opcode, unsigned(Alternative ? Drovane::DRV0986 : Drovane::DRV0985));
        EXPECT_EQ(T->Add.Opcode, unsigned(Alternative ? Drovane::DRV0608 : Drovane::DRV0607));
        const DrovaneClauseNode *Nodes[] = {T, &T->Fma, &T->Add};
        for (const DrovaneClauseNode *N : Nodes) {
            EXPECT_EQ(N->Flags[0], 1u);
            EXPECT_EQ(N->Flags[1], 1u);
            EXPECT_EQ(N->Link, 0u);
            EXPECT_TRUE(N->Operands.empty());
        }
        EXPECT_EQ(T->Fma.Kind, DROVANE_NODE_SLOT);
        EXPECT_TRUE(drovane_is_nop_opcode(T->Fma.Opcode));
        EXPECT_TRUE(drovane_is_nop_opcode(T->Add.Opcode));
        EXPECT_FALSE(T->FmaLoc.isValid());
        EXPECT_FALSE(T->AddLoc.isValid());
        T->~DrovaneTuple();
    }

    // The buffer is larger than a clause by one full alignment, so std::align finds an aligned
    // start with enough room behind it wherever the allocation begins. It takes P and Space by
    // reference, which is why both are named variables.
    auto Storage = std::make_unique<unsigned char[]>(sizeof(DrovaneClause) + alignof(DrovaneClause));
    void *P = Storage.get();
    size_t Space = sizeof(DrovaneClause) + alignof(DrovaneClause);
    DrovaneClause *C = DrovaneClause::init(std::align(alignof(DrovaneClause), sizeof(DrovaneClause), P, Space));
    EXPECT_EQ(C->Opcode, drovane_opcode(341));
    EXPECT_EQ(C->Kind, DROVANE_NODE_CLAUSE);
    EXPECT_TRUE(C->Tuples.empty());
    EXPECT_EQ(C->Header, 0x1800u);
    EXPECT_FALSE(drovane_clause_is_64bit(*C));
    // Sets bits 35 to 38. Taking bit 38 away again leaves 7 in that field and the clause no longer
    // counts as 64-bit: 0 and 7 are not enough, 0xF is.
    C->Header |= uint64_t(0xF) << 35;
    EXPECT_TRUE(drovane_clause_is_64bit(*C));
    C->Header &= ~(uint64_t(1) << 38);
    EXPECT_FALSE(drovane_clause_is_64bit(*C));
    C->~DrovaneClause();
}

TEST(DrovaneClauseRecords, SlotCopyExchangesTheModifiersOfTwoSources)
{
    // DRV0354: destination, source 0, its list, source 1, its list, trailing.
    DrovaneSlot S(Drovane::DRV0354);
    S.Operands = {MCOperand::createReg(Drovane::R1), MCOperand::createReg(Drovane::R2), MCOperand::createImm(0x111),
                  MCOperand::createReg(Drovane::R3), MCOperand::createImm(0x222),       MCOperand::createImm(0x333)};
    // The arguments 3 and 4 are not the two operand positions that change. The lists at positions
    // 2 and 4 trade places, 0x111 for 0x222, while the registers at 1 and 3 and the trailing 0x333
    // stay.
    DrovaneSlot C = drovane_slot_copy_swapping_modifiers(S, 3, 4);
    EXPECT_EQ(C.Opcode, S.Opcode);
    EXPECT_EQ(C.Kind, DROVANE_NODE_SLOT);
    ASSERT_EQ(C.Operands.size(), 6u);
    EXPECT_EQ(C.Operands[0].getReg(), unsigned(Drovane::R1));
    EXPECT_EQ(C.Operands[1].getReg(), unsigned(Drovane::R2));
    EXPECT_EQ(C.Operands[2].getImm(), 0x222);
    EXPECT_EQ(C.Operands[3].getReg(), unsigned(Drovane::R3));
    EXPECT_EQ(C.Operands[4].getImm(), 0x111);
    EXPECT_EQ(C.Operands[5].getImm(), 0x333);
}

// Each row pairs two operands with the expected answer. The offsets of globals and constant-pool
// entries take part in the comparison, the target flags of a block operand do not, and two equal
// immediates still give false because an immediate is not a symbolic operand.
TEST(DrovaneClauseRecords, SymbolicOperandIdentity)
{
    DrovaneHostFunction Host;
    ASSERT_TRUE(Host.ok());
    auto *Ty = Type::getInt32Ty(Host.Ctx);
    auto *G = new GlobalVariable(*Host.M, Ty, false, GlobalValue::ExternalLinkage, nullptr, "g");
    auto *H = new GlobalVariable(*Host.M, Ty, false, GlobalValue::ExternalLinkage, nullptr, "h");
    // Created but never inserted into the function's block list, so it has to be handed back by
    // hand, and only after the loop, since a row of the table refers to it.
    MachineBasicBlock *Other = Host.MF->CreateMachineBasicBlock();
    struct Case {
        MachineOperand A, B;
        bool Equal;
    };
    const Case Cases[] = {
        {MachineOperand::CreateGA(G, 0), MachineOperand::CreateGA(G, 4), false},
        {MachineOperand::CreateGA(G, 4), MachineOperand::CreateGA(G, 4), true},
        {MachineOperand::CreateGA(G, 0), MachineOperand::CreateGA(H, 0), false},
        {MachineOperand::CreateMBB(Host.MBB, 1), MachineOperand::CreateMBB(Host.MBB, 2), true},
        {MachineOperand::CreateMBB(Host.MBB), MachineOperand::CreateMBB(Other), false},
        {MachineOperand::CreateES("tex"), MachineOperand::CreateES("tex"), true},
        {MachineOperand::CreateES("tex"), MachineOperand::CreateES("tey"), false},
        {MachineOperand::CreateCPI(1, 8), MachineOperand::CreateCPI(1, 8), true},
        {MachineOperand::CreateCPI(1, 8), MachineOperand::CreateCPI(1, 0), false},
        {MachineOperand::CreateJTI(2), MachineOperand::CreateJTI(2), true},
        {MachineOperand::CreateImm(3), MachineOperand::CreateImm(3), false},
        {MachineOperand::CreateGA(G, 0), MachineOperand::CreateCPI(0, 0), false},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_mo_symbol_equal(C.A, C.B), C.Equal) << &C - Cases;
    Host.MF->deleteMachineBasicBlock(Other);
}

TEST(DrovaneClauseRecords, ExpressionEquality)
{
    MCAsmInfo MAI;
    MCContext Ctx(Triple("drovane"), &MAI, nullptr, nullptr);
    const MCExpr *Sixteen = MCConstantExpr::create(16, Ctx);
    const MCExpr *Tex = MCSymbolRefExpr::create(Ctx.getOrCreateSymbol("tex"), Ctx);
    const MCExpr *TexPlus4 = MCBinaryExpr::createAdd(Tex, MCConstantExpr::create(4, Ctx), Ctx);
    // Built from fresh nodes, yet getOrCreateSymbol returns the existing symbol for the same name,
    // so the two trees differ in address and agree in content.
    const MCExpr *TexPlus4b = MCBinaryExpr::createAdd(MCSymbolRefExpr::create(Ctx.getOrCreateSymbol("tex"), Ctx),
                                                      MCConstantExpr::create(4, Ctx), Ctx);
    const MCExpr *TexMinus4 = MCBinaryExpr::createSub(Tex, MCConstantExpr::create(4, Ctx), Ctx);
    EXPECT_TRUE(drovane_mcexpr_tree_equal(TexPlus4, TexPlus4b));
    EXPECT_FALSE(drovane_mcexpr_tree_equal(TexPlus4, TexMinus4));
    EXPECT_FALSE(drovane_mcexpr_tree_equal(Sixteen, Tex));
    EXPECT_TRUE(drovane_mcexpr_tree_equal(MCUnaryExpr::createMinus(Tex, Ctx), MCUnaryExpr::createMinus(Tex, Ctx)));
    EXPECT_FALSE(drovane_mcexpr_tree_equal(MCUnaryExpr::createMinus(Tex, Ctx), MCUnaryExpr::createNot(Tex, Ctx)));

    // A and B wrap different constant nodes that both hold 16, so equality has to look into the
    // inner expression. Lane differs from A in the lane alone, and the unnamed expression below
    // only in the variant, 4 instead of 1.
    const DrovaneMCExpr *A = DrovaneMCExpr::create(Sixteen, DROVANE_LANE_W0, 1, Ctx);
    const DrovaneMCExpr *B = DrovaneMCExpr::create(MCConstantExpr::create(16, Ctx), DROVANE_LANE_W0, 1, Ctx);
    const DrovaneMCExpr *Lane = DrovaneMCExpr::create(Sixteen, DROVANE_LANE_W1, 1, Ctx);
    EXPECT_TRUE(drovane_mcexpr_equal(*A, *B));
    EXPECT_FALSE(drovane_mcexpr_equal(*A, *Lane)) << "equal constants, other lanes";
    EXPECT_FALSE(drovane_mcexpr_equal(*A, *DrovaneMCExpr::create(Sixteen, DROVANE_LANE_W0, 4, Ctx)));
    // Target nodes inside trees compare as target expressions.
    EXPECT_TRUE(drovane_mcexpr_tree_equal(A, B));
    EXPECT_FALSE(drovane_mcexpr_tree_equal(A, Lane));
    // A clone keeps inner expression and lane, and is PC-relative.
    const DrovaneMCExpr *Pc = DrovaneMCExpr::cloneAsPcRel(*Lane, Ctx);
    EXPECT_EQ(Pc->getInner(), Sixteen);
    EXPECT_EQ(Pc->getLane(), DROVANE_LANE_W1);
    EXPECT_EQ(Pc->getKind(), DROVANE_EXPR_PCREL);
}

struct Member : DrovaneOwnedMember {
    int V;
    explicit Member(int v) : V(v) {}
    // The raw pointer passes ownership to the caller, so a copied record can keep the clone as its
    // own member.
    DrovaneOwnedMember *clone() const override { return new Member(V); }
};

TEST(DrovaneClauseRecords, OwnedPairCopyIsDeep)
{
    DrovaneOwnedPair Pair;
    Pair.Record = std::make_unique<DrovaneOwnedRecord>();
    Pair.Record->Word = 0x1234;
    Pair.Record->Value = 7;
    Pair.Record->Member = std::make_unique<Member>(42);
    Pair.Record->List = {1, 2, 3};
    Pair.Word = 99;
    DrovaneOwnedPair Copy;
    drovane_copy_owned_pair(&Copy, Pair);
    ASSERT_NE(Copy.Record, nullptr);
    // The record and its member must both be new objects: were either pointer shared, two
    // unique_ptrs would free the same object.
    EXPECT_NE(Copy.Record.get(), Pair.Record.get());
    EXPECT_EQ(Copy.Record->Word, 0x1234u);
    EXPECT_EQ(Copy.Record->Value, 7u);
    ASSERT_NE(Copy.Record->Member, nullptr);
    EXPECT_NE(Copy.Record->Member.get(), Pair.Record->Member.get());
    EXPECT_EQ(static_cast<Member &>(*Copy.Record->Member).V, 42);
    EXPECT_EQ(Copy.Record->List.size(), 3u);
    EXPECT_EQ(Copy.Word, 99u);
    // No member stays none.
    Pair.Record->Member.reset();
    // Copy still holds the member 42 from the first call, so this also shows that copying over a
    // filled pair replaces what was there.
    drovane_copy_owned_pair(&Copy, Pair);
    EXPECT_EQ(Copy.Record->Member, nullptr);
}

TEST(DrovaneClauseRecords, SizesAndLimits)
{
    // Indexed by tuple count. For N = 5 the rows give four words, layout code 6, clamp 5 and a
    // spare half word. A clause without tuples still takes one word, and the clamp falls again at
    // the end: 7 gives 6, 8 gives 5.
    const unsigned Words[] = {1, 1, 2, 3, 3, 4, 5, 5, 6};
    const unsigned Codes[] = {0, 0, 1, 3, 4, 6, 8, 9, 11};
    const unsigned Clamp[] = {0, 1, 2, 3, 4, 5, 6, 6, 5};
    const bool Spare[] = {false, false, false, true, false, true, true, false, true};
    for (unsigned N = 0; N <= 8; ++N) {
        EXPECT_EQ(drovane_clause_words_for_tuples(N), Words[N]) << N;
        EXPECT_EQ(drovane_clause_layout_code(N), Codes[N]) << N;
        EXPECT_EQ(drovane_clause_tuple_clamp(N), Clamp[N]) << N;
        EXPECT_EQ(drovane_clause_has_spare_half_word(N), Spare[N]) << N;
    }
    // Past the domain: read as eight, never past the tables.
    EXPECT_EQ(drovane_clause_words_for_tuples(9), 6u);
    EXPECT_EQ(drovane_clause_max_words(), 8u);
    EXPECT_EQ(drovane_clause_max_tuples(), 8u);
    EXPECT_EQ(drovane_one_or_two(true), 1u);
    EXPECT_EQ(drovane_one_or_two(false), 2u);
    EXPECT_EQ(drovane_one_or_two_byte(0), 2u);
}

TEST(DrovaneClauseRecords, TupleMessageTypeReadsTheSlots)
{
    DrovaneHostFunction Host;
    ASSERT_TRUE(Host.ok());
    const int64_t ZStencil = int64_t(drovane_modlist_make({DROVANE_MOD_Z_STENCIL}));
    DrovaneTuple Empty;
    EXPECT_EQ(drovane_tuple_message_type(Empty), DROVANE_NO_MESSAGE);
    for (int64_t Trailing : {int64_t(0), ZStencil}) {
        for (bool InAdd : {false, true}) {
            DrovaneTuple T;
            DrovaneSlot &S = InAdd ? T.Add : T.Fma;
            S.Opcode = Drovane::DRV1419;
            for (int64_t V : {int64_t(0), int64_t(0), int64_t(0), int64_t(0), int64_t(0), Trailing})
                S.Operands.push_back(MCOperand::createImm(V));
            MachineInstr *MI = Host.build(DrovaneInsts[Drovane::DRV1419], {0, 0, 0, 0, 0, Trailing});
            // Position 0 is the FMA slot and position 1 the ADD slot; null marks the one without
            // an instruction.
            const MachineInstr *Slots[2] = {InAdd ? nullptr : MI, InAdd ? MI : nullptr};
            // With the message in the ADD slot, the FMA slot gets the no-instruction opcode, the
            // tuple's counterpart of the null pointer above.
            if (InAdd)
                T.Fma.Opcode = drovane_no_instr_opcode();
            EXPECT_EQ(drovane_tuple_message_type(T), drovane_clause_message_type(Slots, 0)) << Trailing << InAdd;
        }
    }
}

} // namespace
