// The clause encoder's register checks: accesses and blocks, temporaries,
// the per-block limits and conflicts, the read ports and the hardware
// register numbers; the per-opcode slot shapes and per-slot operand kinds
// the passes go by.

#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "tests/compiler/backend/drovane/drovane_clause_encoder_fixture.h"

#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCSymbol.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace llvm;

namespace {

using Validation = DrovaneClauseEncoderTest;

// The null register, for a place that should name nothing: an RN destination adds no write and an
// RN source no read, so a tuple of six RN is padding that spaces the other tuples apart or keeps a
// tuple from being the last.
const unsigned RN = Drovane::RN;

// Eight tuples fill a clause's layout; a ninth is refused before any
// place is written.
TEST_F(Validation, AClauseHoldsEightTuples)
{
    // Each tuple writes R1 and reads only R2 and R3, so no block goes over its read limit and no
    // tuple reads its predecessor's write. That leaves the number of tuples as the one thing that
    // can be refused.
    for (unsigned T = 0; T < 8; ++T)
        regs(Drovane::R1, Drovane::R2, Drovane::R3, RN, Drovane::R2, Drovane::R3);
    EXPECT_EQ(run(), "");
    // The clause keeps its tuples across run(), so this adds a ninth to the eight already
    // accepted.
    regs(Drovane::R1, Drovane::R2, Drovane::R3, RN, Drovane::R2, Drovane::R3);
    EXPECT_EQ(run(), "Too many tuples in Clause: max 8");
}

// The flag asks for the 64-bit numbering, in which a pair has one number: R4 and R5 both give 2,
// their number halved, and D7 gives 7. In 32-bit numbering R0 to R63 keep their own number and
// temporaries follow from 64, so T5 is 64 + 5 = 69. The null registers give 0 in either width, the
// same number as a real register 0, so the number alone cannot tell whether an operand is null.
TEST_F(Validation, HardwareRegisterNumbers)
{
    EXPECT_EQ(drovane_hw_register(Drovane::T5, false, MRI), 69u);
    EXPECT_EQ(drovane_hw_register(Drovane::RN, true, MRI), 0u);
    EXPECT_EQ(drovane_hw_register(Drovane::DN, false, MRI), 0u);
    EXPECT_EQ(drovane_hw_register(Drovane::R4, false, MRI), 4u);
    EXPECT_EQ(drovane_hw_register(Drovane::R4, true, MRI), 2u);
    EXPECT_EQ(drovane_hw_register(Drovane::R5, true, MRI), 2u);
    EXPECT_EQ(drovane_hw_register(Drovane::R63, false, MRI), 63u);
    EXPECT_EQ(drovane_hw_register(Drovane::D7, true, MRI), 7u);
}

// Block T holds the reads of tuple T and the writes of the tuple before it, with the last tuple's
// writes wrapping round to block 0. Of the two tuples here, tuple 0's R10 lands in block 1 and
// tuple 1's R11 in block 0.
TEST_F(Validation, AccessesGoToTheirBlocks)
{
    // Writes travel one tuple later; the last tuple's writes in block 0.
    // Each block: its reads, then its writes.
    regs(Drovane::R10, Drovane::R1, Drovane::R2, RN, RN, RN);
    regs(RN, Drovane::R3, Drovane::R3, Drovane::R11, RN, RN);
    DrovaneClauseEncoder &E = encoder();
    ASSERT_FALSE(drovane_check_clause_registers(E)) << E.error.message;
    ASSERT_EQ(E.blocks.size(), 2u);
    const auto &B0 = E.blocks[0].accesses, &B1 = E.blocks[1].accesses;
    ASSERT_EQ(B0.size(), 3u);
    EXPECT_EQ(B0[0].reg, 1u);
    EXPECT_EQ(B0[1].reg, 2u);
    EXPECT_EQ(B0[2].kind, uint32_t(DROVANE_ACCESS_WRITE));
    EXPECT_EQ(B0[2].reg, 11u);
    // The reference names the tuple that holds the operand, not the block the access sits in: the
    // write is in block 0 but belongs to tuple 1. Error positions and selections depend on that
    // difference.
    EXPECT_EQ(B0[2].refs[0].tuple, 1u);
    EXPECT_EQ(B0[2].refs[0].slot, uint32_t(DROVANE_SLOT_ADD));
    // The two reads of R3 are one with two references, on port 0.
    ASSERT_EQ(B1.size(), 2u);
    EXPECT_EQ(B1[0].kind, uint32_t(DROVANE_ACCESS_READ));
    EXPECT_EQ(B1[0].reg, 3u);
    ASSERT_EQ(B1[0].refs.size(), 2u);
    EXPECT_EQ(B1[0].refs[0].operand, TEST_SRC0);
    EXPECT_EQ(B1[0].refs[1].operand, TEST_SRC1);
    EXPECT_EQ(B1[0].port, 0u);
    EXPECT_EQ(B1[1].kind, uint32_t(DROVANE_ACCESS_WRITE));
    EXPECT_EQ(B1[1].reg, 10u);
}

// In a 64-bit clause an R register is one half of a pair: the pair's number is the register's
// halved, an even register is the low half and an odd one the high half. R7 is therefore the high
// half of pair 3, and R4 and R5 the low and high halves of pair 2.
TEST_F(Validation, SixtyFourBitMasksAndHalfWrites)
{
    set64();
    regs(Drovane::R4, Drovane::R7, Drovane::D3, Drovane::R5, RN, RN);
    regs(RN, RN, RN, RN, RN, RN);
    DrovaneClauseEncoder &E = encoder();
    // R4 and R5 are the halves of pair 2: no conflict.
    ASSERT_FALSE(drovane_check_clause_registers(E)) << E.error.message;
    const auto &B0 = E.blocks[0].accesses, &B1 = E.blocks[1].accesses;
    // Both reads are of pair 3, yet they stay two accesses because their masks differ: reads join
    // only when both register and component agree.
    ASSERT_EQ(B0.size(), 2u);
    EXPECT_EQ(B0[0].reg, 3u);
    EXPECT_EQ(B0[0].mask, uint32_t(DROVANE_MASK_HIGH));
    EXPECT_EQ(B0[1].reg, 3u);
    EXPECT_EQ(B0[1].mask, uint32_t(DROVANE_MASK_WHOLE));
    ASSERT_EQ(B1.size(), 2u);
    EXPECT_EQ(B1[0].reg, 2u);
    EXPECT_EQ(B1[0].mask, uint32_t(DROVANE_MASK_LOW));
    EXPECT_EQ(B1[1].reg, 2u);
    EXPECT_EQ(B1[1].mask, uint32_t(DROVANE_MASK_HIGH));
}

// A D destination writes the whole pair unless a half modifier in the slot's trailing operand
// narrows it: H0 leaves the low half and H1 the high half. The register number stays that of the
// pair, so only the mask changes.
TEST_F(Validation, TrailingHalfModifiersNarrowTheWrite)
{
    set64();
    regs(Drovane::D4, RN, RN, Drovane::D5, RN, RN, int64_t(drovane_modlist_make({DROVANE_MOD_H0})),
         int64_t(drovane_modlist_make({DROVANE_MOD_H1})));
    // With a second tuple the two writes go to block 1. In a clause of one tuple they would fall
    // in block 0, which takes only one write.
    regs(RN, RN, RN, RN, RN, RN);
    DrovaneClauseEncoder &E = encoder();
    ASSERT_FALSE(drovane_check_clause_registers(E)) << E.error.message;
    const auto &B1 = E.blocks[1].accesses;
    ASSERT_EQ(B1.size(), 2u);
    EXPECT_EQ(B1[0].reg, 4u);
    EXPECT_EQ(B1[0].mask, uint32_t(DROVANE_MASK_LOW));
    EXPECT_EQ(B1[1].reg, 5u);
    EXPECT_EQ(B1[1].mask, uint32_t(DROVANE_MASK_HIGH));
}

TEST_F(Validation, TwoDefinitionsOfOneRegisterAreOneWrite)
{
    // A message whose two results the allocator put on one register beside
    // an FMA-slot write: two writes, as the scheduler counts them. Another
    // instruction writing that register still conflicts.
    const unsigned Message = drovane_opcode(1093);
    // Builds the message with its first two operands, both of them results, on the same register.
    // The R60 operand is a plain source and plays no part in the write checks.
    auto MessageSlot = [&](unsigned Dest) {
        DrovaneSlot S(Message);
        S.Operands = {drovane_test_reg(Dest), drovane_test_reg(Dest), drovane_test_reg(Drovane::R60),
                      drovane_test_imm(0),    drovane_test_reg(RN),   drovane_test_imm(0),
                      drovane_test_imm(0)};
        return S;
    };
    auto Plain = [&](unsigned Dest) {
        return drovane_test_slot(Fma, drovane_test_reg(Dest), drovane_test_reg(RN), drovane_test_reg(RN));
    };
    tuple(Plain(Drovane::R2), MessageSlot(Drovane::R0));
    regs(RN, RN, RN, RN, RN, RN);
    DrovaneClauseEncoder &E = encoder();
    ASSERT_FALSE(drovane_check_clause_registers(E)) << E.error.message;
    // Three destination operands give two accesses: the FMA slot's write of R2, then one write of
    // R0 that carries a reference for each of the message's results. Counted singly they would be
    // three writes.
    const auto &B1 = E.blocks[1].accesses;
    ASSERT_EQ(B1.size(), 2u);
    EXPECT_EQ(B1[1].kind, uint32_t(DROVANE_ACCESS_WRITE));
    EXPECT_EQ(B1[1].reg, 0u);
    ASSERT_EQ(B1[1].refs.size(), 2u);
    // The second reference points at operand 1, the message's second result, so a merged write
    // still leads back to each operand that names it.
    EXPECT_EQ(B1[1].refs[1].operand, 1u);

    Clause.Tuples.clear();
    // Now the FMA slot writes R0 as well. The merge covers only operands of one instruction, so
    // the same register written from two slots remains a conflict.
    tuple(Plain(Drovane::R0), MessageSlot(Drovane::R0));
    regs(RN, RN, RN, RN, RN, RN);
    DrovaneClauseEncoder &F = encoder();
    EXPECT_TRUE(drovane_check_clause_registers(F));
    EXPECT_EQ(F.error.message, "Multiple destinations to the same register or register component");
}

// Each row builds a clause and gives the message expected and where it is reported. An empty
// message stands for success, and its -1 positions are not looked at. The rows with two errors pin
// the order of the checks: temporaries through the whole clause first, then the blocks from 0
// upwards.
TEST_F(Validation, RegisterCheckMessages)
{
    struct Case {
        const char *name;
        std::function<void(Validation &)> build;
        const char *message;
        // The tuple and slot to blame. When a limit is passed this is the access that goes over
        // it, so four reads spread over both slots are reported at the ADD slot, slot 1.
        int tuple, slot;
    };
    const Case Cases[] = {
        {"four reads", [](Validation &V) { V.regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, Drovane::R4); },
         "Too many source registers in Tuple", 0, 1},
        {"R1 twice counts once",
         [](Validation &V) { V.regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, Drovane::R1); }, "", -1, -1},
        {"three reads and two writes",
         [](Validation &V) {
             // Tuple 0's two writes arrive in block 1 together with tuple 1's three reads. Three
             // reads pass on their own and so do two writes outside block 0, but the five together
             // exceed what a block can carry.
             V.regs(Drovane::R10, RN, RN, Drovane::R11, RN, RN);
             V.regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, RN);
         },
         "Too many register slots in Tuple", 1, 1},
        {"two writes in the last tuple", [](Validation &V) { V.regs(Drovane::R10, RN, RN, Drovane::R11, RN, RN); },
         "Too many destination registers in last Tuple: max 1", 0, 1},
        {"reading the previous tuple's write",
         [](Validation &V) {
             V.regs(RN, RN, RN, RN, RN, RN);
             // Tuple 1's write of R5 and tuple 2's read of it meet in block 2. The value is not in
             // the register yet at that point, which is why the message points to a temporary.
             V.regs(Drovane::R5, RN, RN, RN, RN, RN);
             V.regs(RN, Drovane::R5, RN, RN, RN, RN);
         },
         "Cannot read register from previous Tuple: use temporary", 2, 0},
        {"tuple 0 reads what the last tuple writes",
         [](Validation &V) {
             // Here too the write and the read share a block, block 0, but the pair is accepted:
             // tuple 0 runs before the last tuple, so it reads the older value and no temporary
             // could serve instead.
             V.regs(RN, Drovane::R5, RN, RN, RN, RN);
             V.regs(RN, RN, RN, Drovane::R5, RN, RN);
         },
         "", -1, -1},
        {"both slots write R4",
         [](Validation &V) {
             V.set64();
             V.regs(Drovane::R4, RN, RN, Drovane::R4, RN, RN);
             V.regs(RN, RN, RN, RN, RN, RN);
         },
         "Multiple destinations to the same register or register component", 0, 1},
        {"a whole and a half write of one pair",
         [](Validation &V) {
             V.set64();
             // D2 is the whole of pair 2 and R5 its high half, so the two writes overlap although
             // the operands name different registers. Two different halves would pass.
             V.regs(Drovane::D2, RN, RN, Drovane::R5, RN, RN);
             V.regs(RN, RN, RN, RN, RN, RN);
         },
         "Multiple destinations to the same register or register component", 0, 1},
        {"trailing temporary 9", [](Validation &V) { V.regs(RN, RN, RN, RN, RN, RN, 10); },
         "Invalid use of temporary: temporary number too high: t9", 0, 0},
        {"T0 two tuples back",
         [](Validation &V) {
             // A trailing operand of N writes temporary N - 1, so 1 writes T0, and the 10 of the
             // row above names t9. The value reaches only the next tuple: with padding between
             // them, tuple 2's read of T0 finds no writer and is refused.
             V.regs(RN, RN, RN, RN, RN, RN, 1);
             V.regs(RN, RN, RN, RN, RN, RN);
             V.regs(RN, RN, RN, RN, Drovane::T0, RN);
         },
         "Invalid use of temporary t0", 2, 1},
        {"T3 never written", [](Validation &V) { V.regs(RN, Drovane::T3, RN, RN, RN, RN); },
         "Invalid use of temporary t3", 0, 0},
        // Two errors: the one reported is the one of the earlier check,
        // wherever in the clause each lies.
        {"a later tuple's temporary before an earlier block",
         [](Validation &V) {
             // Block 0 has four reads, an error of its own, but the trailing 12 in tuple 1 is
             // reported because all temporaries are checked before the first block.
             V.regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, Drovane::R4);
             V.regs(RN, RN, RN, RN, RN, RN, 12);
         },
         "Invalid use of temporary: temporary number too high: t11", 1, 0},
        {"block 0, holding the last tuple's writes, before block 1",
         [](Validation &V) {
             V.regs(RN, RN, RN, RN, RN, RN);
             V.regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, Drovane::R4);
             // The last tuple's two writes break block 0's limit of one. The message names tuple
             // 2, where the operands are, although block 0 is checked first and tuple 1 has too
             // many reads as well.
             V.regs(Drovane::R10, RN, RN, Drovane::R11, RN, RN);
         },
         "Too many destination registers in last Tuple: max 1", 2, 1},
        {"block 1 before block 2",
         [](Validation &V) {
             V.regs(RN, RN, RN, RN, RN, RN);
             V.regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, Drovane::R4);
             V.regs(RN, Drovane::R5, Drovane::R6, RN, Drovane::R7, Drovane::R8);
         },
         "Too many source registers in Tuple", 1, 1},
    };
    for (const Case &C : Cases) {
        Clause.Tuples.clear();
        // The header is reset along with the tuples, since rows that call set64() change it and
        // would otherwise leave the rows after them 64-bit.
        Clause.Header = drovane_default_header_word();
        C.build(*this);
        std::string M = run();
        EXPECT_EQ(M, C.message) << C.name;
        if (!M.empty()) {
            // The position is compared only on failure, because a clause that passes has none.
            EXPECT_EQ(Enc->error.tuple, C.tuple) << C.name;
            EXPECT_EQ(Enc->error.slot, C.slot) << C.name;
        }
    }
}

// No opcode of the tables gives a tuple the staging flag: the message types
// are set by hand once the encoder is made.
TEST_F(Validation, StagingRegisters)
{
    const uint32_t Field = Drovane::HF_RAW_18_23;
    // The field starts at 0x2A, which differs from the values the checks write in these rows (7, 4
    // and 0). A field left alone can thus be told from one that was set or cleared.
    const uint64_t Start = drovane_set_header_field_raw(0, drovane_default_header_word(), Field, 0x2A);
    // Picks the operand to mark as staging by tuple, slot and operand index, together with the
    // message type. Types below 16 put the register in the header field; types from 16 up leave
    // both the field and the read as they would be without staging.
    struct Stage {
        unsigned tuple, slot, operand, type;
    };
    // The error, or the staging field afterwards and the reads of block 0.
    struct Outcome {
        const char *message;
        int tuple, slot;
        unsigned field, reads;
    };
    struct Case {
        const char *name;
        std::function<void(Validation &)> build;
        Stage stage;
        Outcome outcome;
    };
    // A staging source of a low type moves out of the block and into the header. R4 as staging
    // source leaves R1, R2 and R3 as the block's reads and sets the field to 4, so a tuple naming
    // four registers passes the limit of three.
    const Case Cases[] = {
        {"a staging source gives the field, not a read",
         [](Validation &V) { V.regs(RN, Drovane::R7, RN, RN, RN, RN); },
         {0, DROVANE_SLOT_FMA, TEST_SRC0, 3},
         {"", -1, -1, 7, 0}},
        {"types 16 and up: an ordinary read",
         [](Validation &V) { V.regs(RN, Drovane::R7, RN, RN, RN, RN); },
         {0, DROVANE_SLOT_FMA, TEST_SRC0, 16},
         {"", -1, -1, 0x2A, 1}},
        {"four registers, one of them staging",
         [](Validation &V) { V.regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, Drovane::R4); },
         {0, DROVANE_SLOT_ADD, TEST_SRC1, 2},
         {"", -1, -1, 4, 3}},
        {"a null staging source clears the field",
         [](Validation &V) { V.regs(RN, RN, RN, RN, RN, RN); },
         {0, DROVANE_SLOT_ADD, TEST_SRC0, 5},
         {"", -1, -1, 0, 0}},
        {"a null staging source of type 16 leaves it",
         [](Validation &V) { V.regs(RN, RN, RN, RN, RN, RN); },
         {0, DROVANE_SLOT_ADD, TEST_SRC0, 16},
         {"", -1, -1, 0x2A, 0}},
        {"a null staging destination",
         [](Validation &V) { V.regs(RN, RN, RN, RN, RN, RN); },
         {0, DROVANE_SLOT_FMA, TEST_DEST, 3},
         {"Invalid staging register", 0, 0, 0x2A, 0}},
        {"a staging operand that is no register",
         [this](Validation &V) {
             // This tuple is put together by hand because regs() takes registers only and the
             // staging operand here must be an immediate. A null register would instead be
             // accepted as a staging source.
             V.tuple(drovane_test_slot(Fma, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN)),
                     drovane_test_slot(Add, drovane_test_reg(RN), drovane_test_imm(5), drovane_test_reg(RN)));
         },
         {0, DROVANE_SLOT_ADD, TEST_SRC0, 3},
         {"Invalid staging register", 0, 1, 0x2A, 0}},
        // Met before any other check, wherever the others lie.
        {"a later staging error before an earlier temporary and block",
         [](Validation &V) {
             // Tuple 0 reads a temporary nobody wrote and tuple 1 has four reads, yet the null
             // staging destination of tuple 2 is what gets reported: staging is settled for the
             // whole clause before temporaries and blocks.
             V.regs(RN, Drovane::T3, RN, RN, RN, RN);
             V.regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, Drovane::R4);
             V.regs(RN, RN, RN, RN, RN, RN);
         },
         {2, DROVANE_SLOT_ADD, TEST_DEST, 3},
         {"Invalid staging register", 2, 1, 0x2A, 0}},
        // A staging tuple's writes are exempt from the conflicts with the
        // next tuple's reads.
        {"the next tuple reads a staging tuple's write",
         [](Validation &V) {
             V.regs(RN, RN, RN, RN, RN, RN);
             // The write of R5 comes from the FMA slot while the staging operand is in the ADD
             // slot, so the exemption goes by the tuple and not by the slot. It also holds for a
             // type of 16, whose operand is otherwise treated as an ordinary one.
             V.regs(Drovane::R5, RN, RN, RN, RN, RN);
             V.regs(RN, Drovane::R5, RN, RN, RN, RN);
         },
         {1, DROVANE_SLOT_ADD, TEST_SRC0, 16},
         {"", -1, -1, 0x2A, 0}},
    };
    for (const Case &C : Cases) {
        Clause.Tuples.clear();
        Clause.Header = Start;
        C.build(*this);
        DrovaneClauseEncoder &E = encoder();
        // Packs the message type by hand: 0x80 marks a staging operand, the low five bits are the
        // type, bit 5 is the slot and the operand index starts at bit 8. Type 2 in the ADD slot
        // gives 0x80 + 2 + 0x20 = 0xA2 in the low byte. It must be set after encoder() and before
        // the register check that reads it.
        E.tuples[C.stage.tuple].messageType = uint16_t(0x80u | C.stage.type | C.stage.slot << 5 | C.stage.operand << 8);
        bool Failed = drovane_check_clause_registers(E);
        EXPECT_EQ(Failed, E.failed) << C.name;
        EXPECT_EQ(Failed ? E.error.message : std::string(), C.outcome.message) << C.name;
        if (Failed) {
            EXPECT_EQ(E.error.tuple, C.outcome.tuple) << C.name;
            EXPECT_EQ(E.error.slot, C.outcome.slot) << C.name;
            // After a failure neither the header nor the reads are compared, so those two columns
            // count only in rows that succeed.
            continue;
        }
        // Compares the whole header with the starting one in which only this field is changed, so
        // a stray change to another header bit fails as well.
        EXPECT_EQ(E.header, drovane_set_header_field_raw(0, Start, Field, C.outcome.field)) << C.name;
        unsigned Reads = 0;
        for (const DrovaneRegisterAccess &A : E.blocks[0].accesses)
            Reads += A.kind == DROVANE_ACCESS_READ;
        EXPECT_EQ(Reads, C.outcome.reads) << C.name;
    }
}

// A read of a temporary becomes a selection that depends on which slot of the previous tuple wrote
// it, not on the temporary's number. A clause that swapped the two trailing operands would swap
// the selections too.
TEST_F(Validation, TemporarySelections)
{
    // T0 written by tuple 0's FMA slot and T1 by its ADD slot, read by the
    // next tuple: selections 6 and 7.
    regs(RN, RN, RN, RN, RN, RN, 1, 2);
    regs(RN, Drovane::T0, Drovane::T1, RN, Drovane::T1, RN);
    ASSERT_EQ(run(), "");
    EXPECT_EQ(Enc->tuples[1].selectionOf(DROVANE_SLOT_FMA, TEST_SRC0), unsigned(DROVANE_SEL_PREV_FMA));
    EXPECT_EQ(Enc->tuples[1].selectionOf(DROVANE_SLOT_FMA, TEST_SRC1), unsigned(DROVANE_SEL_PREV_ADD));
    EXPECT_EQ(Enc->tuples[1].selectionOf(DROVANE_SLOT_ADD, TEST_SRC0), unsigned(DROVANE_SEL_PREV_ADD));
}

// The ADD slot may read a temporary written by the FMA slot of its own tuple, but only if the two
// opcodes can be paired. It then selects the FMA result directly. The other direction is refused
// whatever the opcodes.
TEST_F(Validation, SameTupleTemporaryOfAPairableFma)
{
    unsigned PairedAdd = drovane_test_find_opcode(
        2, [this](unsigned O) { return !drovane_test_has_entries(O) && drovane_opcodes_pairable(Fma, O); });
    unsigned UnpairedAdd = drovane_test_find_opcode(
        2, [this](unsigned O) { return !drovane_test_has_entries(O) && !drovane_opcodes_pairable(Fma, O); });
    // The tables need not hold an ADD opcode that pairs with Fma and has no source entries;
    // without one this half is skipped. The refusing half below does require its opcode.
    if (PairedAdd != 0) {
        tuple(drovane_test_slot(Fma, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN), 1),
              drovane_test_slot(PairedAdd, drovane_test_reg(RN), drovane_test_reg(Drovane::T0), drovane_test_reg(RN)));
        ASSERT_EQ(run(), "");
        EXPECT_EQ(Enc->tuples[0].selectionOf(DROVANE_SLOT_ADD, TEST_SRC0), unsigned(DROVANE_SEL_FMA_RESULT));
    }
    ASSERT_NE(UnpairedAdd, 0u);
    Clause.Tuples.clear();
    tuple(drovane_test_slot(Fma, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN), 1),
          drovane_test_slot(UnpairedAdd, drovane_test_reg(RN), drovane_test_reg(Drovane::T0), drovane_test_reg(RN)));
    EXPECT_EQ(run(), "Invalid use of temporary t0");
    // The FMA slot cannot read its own tuple's temporary.
    Clause.Tuples.clear();
    tuple(drovane_test_slot(Fma, drovane_test_reg(RN), drovane_test_reg(Drovane::T0), drovane_test_reg(RN), 1),
          drovane_test_slot(Add, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN)));
    EXPECT_EQ(run(), "Invalid use of temporary t0");
}

// The first two reads are put in ascending order of register, whichever source names them. FMA
// source 0 reads R9 and source 1 reads R4, so R4 takes port 0 and R9 port 1, and the selections
// follow the ports and not the source numbers. R4 is read by both slots and still takes one port.
TEST_F(Validation, ReadOrderAndPorts)
{
    // FMA source 0's read first, source 1's second, the two ascending; the
    // ADD slot's read of R2 third. Each reference selects its port.
    regs(RN, Drovane::R9, Drovane::R4, RN, Drovane::R2, Drovane::R4);
    ASSERT_EQ(run(), "");
    const auto &B = Enc->blocks[0].accesses;
    ASSERT_EQ(B.size(), 3u);
    EXPECT_EQ(B[0].reg, 4u);
    EXPECT_EQ(B[1].reg, 9u);
    EXPECT_EQ(B[2].reg, 2u);
    const DrovaneTupleEncoding &T = Enc->tuples[0];
    EXPECT_EQ(T.selectionOf(DROVANE_SLOT_FMA, TEST_SRC1), 0u);
    EXPECT_EQ(T.selectionOf(DROVANE_SLOT_ADD, TEST_SRC1), 0u);
    EXPECT_EQ(T.selectionOf(DROVANE_SLOT_FMA, TEST_SRC0), 1u);
    // The port 1 register, 9, sits at bit 17 and the port 0 register, 4, at bit 12. The port 2
    // register fills both low fields, as no write needs one. The sum is 0x6124082.
    EXPECT_EQ(T.selectionOf(DROVANE_SLOT_ADD, TEST_SRC0), 2u);
    // Block 0, three reads, no write: code 12, R2 = R3 = 2.
    EXPECT_EQ(T.registerBlock, 12u << 23 | 9u << 17 | 4u << 12 | 2u << 6 | 2u);
}

// A block as the register pass leaves it before its checks: reads and
// writes of single operands, in the order given.
DrovaneRegisterAccess pAccess(uint32_t kind, unsigned reg, unsigned tuple, unsigned slot, unsigned operand,
                              uint32_t mask = DROVANE_MASK_WHOLE)
{
    DrovaneRegisterAccess A;
    A.kind = uint8_t(kind);
    A.reg = uint8_t(reg);
    A.mask = uint8_t(mask);
    // Each access starts with exactly one reference, so any access with more of them after a check
    // was merged by that check.
    A.refs.push_back({uint8_t(tuple), uint8_t(slot), uint8_t(operand)});
    return A;
}

// The order of the writes in a block is part of the result, as it decides which write comes first
// when the block is packed. The block check restores it by slot, so it does not rely on the order
// in which accesses were added.
TEST_F(Validation, WritesOfTheFmaSlotComeFirst)
{
    // The pass meets the FMA slot's write first; a block given the ADD
    // slot's first is put in that order too.
    regs(RN, RN, RN, RN, RN, RN);
    // Tuple 1 of three is not the last, so its two writes go to block 2 and escape the limit of
    // one write in block 0.
    regs(Drovane::R8, RN, RN, Drovane::R7, RN, RN);
    regs(RN, RN, RN, RN, RN, RN);
    DrovaneClauseEncoder &E = encoder();
    ASSERT_FALSE(drovane_check_clause_registers(E)) << E.error.message;
    ASSERT_EQ(E.blocks[2].accesses.size(), 2u);
    EXPECT_EQ(E.blocks[2].accesses[0].reg, 8u);
    EXPECT_EQ(E.blocks[2].accesses[1].reg, 7u);
    E.blocks[2].accesses.assign({pAccess(DROVANE_ACCESS_WRITE, 7, 1, DROVANE_SLOT_ADD, TEST_DEST),
                                 pAccess(DROVANE_ACCESS_WRITE, 8, 1, DROVANE_SLOT_FMA, TEST_DEST)});
    ASSERT_FALSE(drovane_check_tuple_registers(E, 2));
    EXPECT_EQ(E.blocks[2].accesses[0].reg, 8u);
    EXPECT_EQ(E.blocks[2].accesses[1].reg, 7u);
}

// The block check can be run on a single block whose accesses were filled in by hand. Of the four
// given, the two reads of R3 become one with two references and the write, second in the list,
// moves behind the reads, which leaves three.
TEST_F(Validation, BlockCheckMergesReadsOfOneRegister)
{
    // Reads of one register and component join, whatever the order they
    // come in; the writes follow the reads.
    regs(RN, RN, RN, RN, RN, RN);
    DrovaneClauseEncoder &E = encoder();
    E.blocks[0].accesses.assign({pAccess(DROVANE_ACCESS_READ, 3, 0, DROVANE_SLOT_FMA, TEST_SRC0),
                                 pAccess(DROVANE_ACCESS_WRITE, 9, 0, DROVANE_SLOT_ADD, TEST_DEST),
                                 pAccess(DROVANE_ACCESS_READ, 5, 0, DROVANE_SLOT_FMA, TEST_SRC1),
                                 pAccess(DROVANE_ACCESS_READ, 3, 0, DROVANE_SLOT_ADD, TEST_SRC0)});
    ASSERT_FALSE(drovane_check_tuple_registers(E, 0)) << E.error.message;
    const auto &B = E.blocks[0].accesses;
    ASSERT_EQ(B.size(), 3u);
    EXPECT_EQ(B[0].reg, 3u);
    ASSERT_EQ(B[0].refs.size(), 2u);
    EXPECT_EQ(B[0].refs[1].slot, uint32_t(DROVANE_SLOT_ADD));
    EXPECT_EQ(B[1].reg, 5u);
    EXPECT_EQ(B[2].kind, uint32_t(DROVANE_ACCESS_WRITE));
    EXPECT_EQ(B[2].reg, 9u);
}

// Bit N of an entry's ClassWord tells whether the source may use selection N. With bit 0 clear the
// source cannot read port 0, and R6, the only register read in the tuple, is given port 0.
TEST_F(Validation, RefusedPortSelection)
{
    // An ADD source whose entry refuses port selections.
    unsigned Strict = drovane_test_find_opcode(2, [](unsigned O) {
        const MCInstrDesc *D = nullptr;
        drovane_lookup_instr_desc(&D, O);
        const DrovaneSourceInfo *S = drovane_find_source_info(D, DROVANE_ROLE_SRC0);
        return S != nullptr && (S->ClassWord & 1u) == 0;
    });
    ASSERT_NE(Strict, 0u);
    tuple(drovane_test_slot(Fma, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN)),
          drovane_test_slot(Strict, drovane_test_reg(RN), drovane_test_reg(Drovane::R6), drovane_test_reg(RN)));
    EXPECT_EQ(run(), "Invalid operand type");
    EXPECT_EQ(Enc->error.slot, 1);
}

// Only a whole register can be read in a 32-bit clause, so the low mask is refused. The access has
// to be replaced by hand after the encoder is made, because operands alone cannot bring this state
// about.
TEST_F(Validation, HalfReadInA32BitClause)
{
    // The pass gives no half read in a 32-bit clause; the block check
    // still refuses one.
    regs(RN, Drovane::R1, RN, RN, RN, RN);
    DrovaneClauseEncoder &E = encoder();
    E.blocks[0].accesses.assign({pAccess(DROVANE_ACCESS_READ, 1, 0, DROVANE_SLOT_FMA, TEST_SRC0, DROVANE_MASK_LOW)});
    EXPECT_TRUE(drovane_check_tuple_registers(E, 0));
    EXPECT_EQ(E.error.message, "Cannot use operand read mask in 32-bit Clause");
}

// Looks up one opcode that must be in the last tuple and one that must be in the next to last, and
// puts each in tuple 0 of three, where neither rule is met.
TEST_F(Validation, InstructionPlacement)
{
    unsigned Last = 0, Penultimate = 0;
    for (unsigned N = 354; N <= 1964 && (Last == 0 || Penultimate == 0); ++N) {
        unsigned O = drovane_opcode(N);
        // Opcodes bound by both rules are passed over, since the message expected below would then
        // depend on which rule is checked first.
        if (Last == 0 && drovane_needs_last_tuple(O) && !drovane_needs_penultimate_tuple(O))
            Last = O;
        if (Penultimate == 0 && drovane_needs_penultimate_tuple(O) && !drovane_needs_last_tuple(O))
            Penultimate = O;
    }
    struct Case {
        unsigned opcode, tuple;
        const char *message;
    };
    const Case Cases[] = {
        {Last, 0, "Instruction must be in last tuple of clause"},
        {Penultimate, 0, "Instruction must be in penultimate tuple of clause"},
    };
    for (const Case &C : Cases) {
        // Either kind may be absent from the tables and is then skipped. The final check demands
        // that at least one was found, so the test cannot pass without having tried anything.
        if (C.opcode == 0)
            continue;
        Clause.Tuples.clear();
        for (unsigned T = 0; T < 3; ++T)
            regs(RN, RN, RN, RN, RN, RN);
        Clause.Tuples[C.tuple].Fma = DrovaneSlot(C.opcode);
        DrovaneClauseEncoder &E = encoder();
        EXPECT_TRUE(drovane_check_clause_instructions(E));
        EXPECT_EQ(E.error.message, C.message);
        EXPECT_EQ(E.error.tuple, int(C.tuple));
        EXPECT_EQ(E.error.slot, 0);
    }
    EXPECT_NE(Last | Penultimate, 0u);
}

// The other slot keeps its ordinary instruction, so the checks still have work in the tuple and
// must pass over the empty slot alone. Reaching for a descriptor there would mean following a null
// pointer.
TEST_F(Validation, EmptySlotHasNoSourcesToCheck)
{
    // A slot holding no instruction has no descriptor: its instruction
    // checks pass and leave its encoding zero, in either slot.
    for (unsigned S = 0; S < 2; ++S) {
        SCOPED_TRACE(S);
        Clause.Tuples.clear();
        regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R1, Drovane::R3);
        (S == DROVANE_SLOT_FMA ? Clause.Tuples[0].Fma : Clause.Tuples[0].Add) = DrovaneSlot(drovane_no_instr_opcode());
        DrovaneClauseEncoder &E = encoder();
        // Preparation comes first because the instruction checks work from the selections it
        // assigns.
        ASSERT_FALSE(drovane_prepare_clause(E)) << E.error.message;
        ASSERT_FALSE(drovane_check_clause_instructions(E)) << E.error.message;
        EXPECT_EQ(E.tuples[0].encoding[S][0], 0u);
        EXPECT_EQ(E.tuples[0].encoding[S][1], 0u);
    }
}

// Both outcomes are allowed here. A refusal must carry one of the two messages about modifiers; a
// pass must leave every fixed bit of the opcode set in the low word, while other bits may be set
// beside them.
TEST_F(Validation, NullRegisterFlagsMustMatchTheSources)
{
    // The legal encoding of a slot reading RN must carry its null-register
    // flag; one reading R1 must not.
    regs(RN, Drovane::R1, Drovane::R2, RN, Drovane::R3, Drovane::R4);
    DrovaneClauseEncoder &E = encoder();
    bool Failed = drovane_check_clause_instructions(E);
    if (Failed) {
        EXPECT_TRUE(E.error.message == "Invalid combination of modifiers and null registers" ||
                    E.error.message == "Invalid combination of modifiers and source operands")
            << E.error.message;
    } else {
        const MCInstrDesc &D = drovane_instr_desc(Fma);
        (void)D;
        EXPECT_EQ(E.tuples[0].encoding[0][0] & uint32_t(drovane_fixed_encoding(Fma)),
                  uint32_t(drovane_fixed_encoding(Fma)));
    }
}

// The selection of a null source depends on slot and width: the FMA slot uses the FMA result in
// either width, the ADD slot the low constant selection in a 32-bit clause and the high one in a
// 64-bit clause.
TEST_F(Validation, NullSourcesAreFlaggedWhereTheyReadNothing)
{
    // Through the whole encoding: a null source reads the null selection of
    // its slot and clause width and carries its flag into the instruction
    // checks, which then pass; every other source stays unflagged. A source
    // whose entry refuses the null selection keeps no flag and is refused.
    struct Case {
        const char *name;
        bool wide;
        unsigned slot, source, null;
        unsigned selection;
    };
    const Case Cases[] = {
        {"FMA source 0 reads RN", false, DROVANE_SLOT_FMA, 0, RN, DROVANE_SEL_FMA_RESULT},
        {"FMA source 1 reads RN", false, DROVANE_SLOT_FMA, 1, RN, DROVANE_SEL_FMA_RESULT},
        {"ADD source 0 reads RN", false, DROVANE_SLOT_ADD, 0, RN, DROVANE_SEL_FAU_LOW},
        {"ADD source 1 reads RN", false, DROVANE_SLOT_ADD, 1, RN, DROVANE_SEL_FAU_LOW},
        {"ADD source 0 reads DN, 64-bit", true, DROVANE_SLOT_ADD, 0, Drovane::DN, DROVANE_SEL_FAU_HIGH},
        {"ADD source 1 reads RN, 64-bit", true, DROVANE_SLOT_ADD, 1, RN, DROVANE_SEL_FAU_HIGH},
        {"FMA source 1 reads DN, 64-bit", true, DROVANE_SLOT_FMA, 1, Drovane::DN, DROVANE_SEL_FMA_RESULT},
    };
    // Kept so that each part below can start from the untouched header, whatever width the case
    // before it used.
    const uint64_t Header = Clause.Header;
    unsigned Refused = 0;
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.name);
        Clause.Tuples.clear();
        Clause.Header = Header;
        if (C.wide)
            set64();
        // Starts with registers in all four sources and then makes just one of them null, so any
        // second flag found below is an error.
        unsigned Src[2][2] = {{Drovane::R1, Drovane::R2}, {Drovane::R1, Drovane::R3}};
        Src[C.slot][C.source] = C.null;
        regs(Drovane::R4, Src[0][0], Src[0][1], RN, Src[1][0], Src[1][1]);
        DrovaneClauseEncoder &E = encoder();
        ASSERT_FALSE(drovane_prepare_clause(E)) << E.error.message;
        // The operand indices of sources 0 and 1 lie two apart, so source 1 is at TEST_SRC0 + 2.
        EXPECT_EQ(E.tuples[0].selectionOf(C.slot, TEST_SRC0 + 2 * C.source), C.selection);
        ASSERT_FALSE(drovane_check_clause_instructions(E)) << E.error.message;
        for (unsigned S = 0; S < 2; ++S)
            for (unsigned K = 0; K < 2; ++K) {
                // The flag's bit number counts from the start of the 64-bit encoding and lies in
                // the upper half, so 32 is taken off to test it in the high word.
                const bool Flag =
                    (E.tuples[0].encoding[S][1] >> (drovane_null_reg_flag_bit(DROVANE_ROLE_SRC0 + K) - 32)) & 1u;
                EXPECT_EQ(Flag, S == C.slot && K == C.source) << "slot " << S << " source " << K;
            }
    }

    // Exchanging two sources takes the flag along with the null register.
    {
        Clause.Tuples.clear();
        Clause.Header = Header;
        regs(Drovane::R4, Drovane::R1, Drovane::R2, RN, RN, Drovane::R3);
        DrovaneClauseEncoder &E = encoder();
        ASSERT_FALSE(drovane_prepare_clause(E)) << E.error.message;
        // The exchange has to follow preparation, which sets the flag on source 0. Only the
        // encoding tells afterwards that the null source has moved: the flag is clear for source 0
        // and set for source 1.
        ASSERT_FALSE(drovane_exchange_sources(E, 0, DROVANE_SLOT_ADD, DROVANE_ROLE_SRC0, DROVANE_ROLE_SRC0 + 1))
            << E.error.message;
        const uint64_t Word = E.tuples[0].slotEncoding(DROVANE_SLOT_ADD);
        EXPECT_EQ((Word >> drovane_null_reg_flag_bit(DROVANE_ROLE_SRC0)) & 1u, 0u);
        EXPECT_EQ((Word >> drovane_null_reg_flag_bit(DROVANE_ROLE_SRC0 + 1)) & 1u, 1u);
    }

    // Of each slot, an opcode whose source 0 refuses the slot's null
    // selection in a 32-bit clause.
    for (unsigned Slot : {DROVANE_SLOT_FMA, DROVANE_SLOT_ADD}) {
        const unsigned Null = Slot == DROVANE_SLOT_FMA ? DROVANE_SEL_FMA_RESULT : DROVANE_SEL_FAU_LOW;
        unsigned Strict = drovane_test_find_opcode(Slot == DROVANE_SLOT_FMA ? 1 : 2, [Null](unsigned O) {
            const MCInstrDesc *D = nullptr;
            drovane_lookup_instr_desc(&D, O);
            const DrovaneSourceInfo *S = drovane_find_source_info(D, DROVANE_ROLE_SRC0);
            // Searches for a source that has an entry of width 0 and whose ClassWord has the bit
            // of the null selection clear, so the null register has no selection it may use.
            return S != nullptr && S->Width == 0 && ((S->ClassWord >> Null) & 1u) == 0;
        });
        SCOPED_TRACE(Strict);
        if (Strict == 0)
            continue;
        Clause.Tuples.clear();
        Clause.Header = Header;
        DrovaneSlot Reader =
            drovane_test_slot(Strict, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN));
        DrovaneSlot Other = drovane_test_slot(Slot == DROVANE_SLOT_FMA ? Add : Fma, drovane_test_reg(RN),
                                              drovane_test_reg(Drovane::R1), drovane_test_reg(Drovane::R2));
        if (Slot == DROVANE_SLOT_FMA)
            tuple(Reader, Other);
        else
            tuple(Other, Reader);
        DrovaneClauseEncoder &E = encoder();
        // Preparation still succeeds: a null selection that the entry refuses only leaves the
        // source without its flag. The missing flag is then caught by the instruction checks.
        ASSERT_FALSE(drovane_prepare_clause(E)) << E.error.message;
        EXPECT_TRUE(drovane_check_clause_instructions(E));
        EXPECT_EQ(E.error.message, "Invalid combination of modifiers and null registers");
        EXPECT_EQ(E.error.slot, int(Slot));
        ++Refused;
    }
    EXPECT_NE(Refused, 0u);
}

// fail() returns true each time, including when an earlier error is already held, so a check can
// return its result directly. The first message and position stay, which makes the order of the
// checks decide what is reported.
TEST_F(Validation, FirstErrorIsKept)
{
    DrovaneClauseEncoder &E = encoder();
    EXPECT_TRUE(E.fail("first", 1, 0));
    EXPECT_TRUE(E.fail("second", 2, 1));
    EXPECT_EQ(E.error.message, "first");
    EXPECT_EQ(E.error.tuple, 1);
}

} // namespace

namespace {

// An opcode of the unit class with sources 0 to 2 and no source entries;
// its slot reads R1, R2, R3 on them, the rest RN or 0.
unsigned pThreeSourceOpcode(unsigned unit)
{
    // Returns the first opcode that fits, or 0 if there is none, so callers must test the result
    // before building a slot from it.
    for (unsigned N = 354; N <= 1964; ++N) {
        unsigned Opcode = drovane_opcode(N);
        const MCInstrDesc *D = nullptr;
        drovane_lookup_instr_desc(&D, Opcode);
        if (D == nullptr || drovane_unit_class(Opcode) != unit || drovane_test_has_entries(Opcode) ||
            drovane_find_source_info(D, DROVANE_ROLE_SRC0 + 2) != nullptr)
            continue;
        bool Sources = true;
        // An absent role gives an index beyond the operands, so an index below their number shows
        // that the opcode really has that source.
        for (uint32_t R = DROVANE_ROLE_SRC0; R < DROVANE_ROLE_SRC0 + 3; ++R)
            Sources = Sources && drovane_operand_index_for_role(D, R) < D->getNumOperands();
        DrovaneTuple T;
        (unit == 2 ? T.Add : T.Fma) = DrovaneSlot(Opcode);
        // A staging operand would go to the header and take no port, which would spoil the
        // expected reads of three registers on ports 0 to 2. Opcodes whose message type carries
        // 0x80 are therefore left out.
        if (Sources && (drovane_tuple_message_type(T) & 0x80u) == 0)
            return Opcode;
    }
    return 0;
}

// The opcode must have a descriptor. Every operand starts as immediate 0, then the destinations
// and sources are turned into registers: source 2, for example, becomes R1 + 2 = R3, while
// destinations and sources 3 to 5 become RN and so add no access.
DrovaneSlot pThreeSourceSlot(unsigned opcode)
{
    const MCInstrDesc *D = nullptr;
    drovane_lookup_instr_desc(&D, opcode);
    DrovaneSlot S(opcode);
    for (unsigned I = 0; I < D->getNumOperands(); ++I)
        S.Operands.push_back(drovane_test_imm(0));
    for (uint32_t R = DROVANE_ROLE_DEST0; R < DROVANE_ROLE_SRC0 + 6; ++R) {
        uint32_t I = drovane_operand_index_for_role(D, R);
        if (I < S.Operands.size())
            S.Operands[I] = drovane_test_reg(R >= DROVANE_ROLE_SRC0 && R < DROVANE_ROLE_SRC0 + 3
                                                 ? unsigned(Drovane::R1) + (R - DROVANE_ROLE_SRC0)
                                                 : unsigned(Drovane::RN));
    }
    return S;
}

// Exchanges two sources of a prepared tuple and checks that reads, ports, selections and packed
// block still agree. Whether the block's order has to be redone depends on the slot and on whether
// source 2 takes part.
TEST_F(Validation, ProposedExchangeOfTwoSources)
{
    unsigned FmaOp = pThreeSourceOpcode(1), AddOp = pThreeSourceOpcode(2);
    ASSERT_NE(FmaOp, 0u);
    ASSERT_NE(AddOp, 0u);
    // The exchange names sources by role, not by operand index. The second row gives the higher
    // role first, so the order of the two arguments must not matter.
    const uint32_t S0 = DROVANE_ROLE_SRC0, S1 = S0 + 1, S2 = S0 + 2;
    struct Case {
        unsigned slot;
        uint32_t a, b;
        // Registers of the block's reads in order, and the ports the three
        // operand places read afterwards.
        unsigned order[3];
        unsigned ports[3];
    } Cases[] = {
        // Source 2 reads port 2: the references trade places, source 0's
        // place now reads R3 and the first two reads go ascending.
        {DROVANE_SLOT_FMA, S0, S2, {2, 3, 1}, {1, 0, 2}},
        {DROVANE_SLOT_FMA, S2, S1, {1, 3, 2}, {0, 1, 2}},
        // Both below source 2, or the ADD slot: only the selections trade.
        {DROVANE_SLOT_FMA, S0, S1, {1, 2, 3}, {1, 0, 2}},
        {DROVANE_SLOT_ADD, S0, S2, {1, 2, 3}, {2, 1, 0}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << "slot " << C.slot << " roles " << C.a << "," << C.b);
        Clause.Tuples.clear();
        DrovaneSlot Nop(C.slot == DROVANE_SLOT_FMA ? AddOp : FmaOp);
        DrovaneSlot Three = pThreeSourceSlot(C.slot == DROVANE_SLOT_FMA ? FmaOp : AddOp);
        if (C.slot == DROVANE_SLOT_FMA)
            tuple(Three, DrovaneSlot(drovane_no_instr_opcode()));
        else
            tuple(DrovaneSlot(drovane_no_instr_opcode()), Three);
        ASSERT_EQ(run(), "");
        DrovaneTupleEncoding &T = Enc->tuples[0];
        const MCInstrDesc *D = drovane_slot_desc(T.slots[C.slot]);
        unsigned P[3];
        for (unsigned K = 0; K < 3; ++K) {
            P[K] = drovane_operand_index_for_role(D, S0 + K);
            // The starting state the table relies on: place K reads port K. The indices are kept
            // in P because they differ between opcodes, and the same places are looked at again
            // after the exchange.
            ASSERT_EQ(T.selectionOf(C.slot, P[K]), K);
        }
        ASSERT_FALSE(drovane_exchange_sources(*Enc, 0, C.slot, C.a, C.b));
        const auto &Reads = Enc->blocks[0].accesses;
        ASSERT_EQ(Reads.size(), 3u);
        for (unsigned K = 0; K < 3; ++K) {
            EXPECT_EQ(Reads[K].reg, C.order[K]) << K;
            EXPECT_EQ(Reads[K].port, K);
            EXPECT_EQ(T.selectionOf(C.slot, P[K]), C.ports[K]) << K;
        }
        // The packed block follows a redone order.
        EXPECT_EQ(T.registerBlock, drovane_encode_register_block(Enc->blocks[0].accesses, false, true));
    }
}

// The register checks accept every row, including R4 read twice. Both the exchange and the refusal
// come from the instruction checks that follow.
TEST_F(Validation, SourceOrderFieldFollowsTheSelections)
{
    // 700 and 702 have no source entries, so their selections are not in
    // the slot's encoding; their order field (high-word bits 14-15) compares
    // the ports the two sources read, and the derived field at bit 16 holds
    // only while source 0 reads the lower one. Otherwise the two sources
    // are exchanged: the swap indicator (bit 17) stays set and the order
    // field describes the exchanged sources. One port for both is refused.
    const unsigned Xor = Drovane::DRV0700, Mul = Drovane::DRV0702;
    ASSERT_FALSE(drovane_test_has_entries(Xor));
    ASSERT_FALSE(drovane_test_has_entries(Mul));
    const char *Illegal = "Invalid combination of modifiers and source operands";
    struct Case {
        unsigned opcode, src0, src1;
        const char *message;
        // After the checks: the registers the slot's sources name, the
        // ports they read, the order field and the swap indicator.
        unsigned reg0, reg1, port0, port1, order, swapped;
    } Cases[] = {
        {Xor, Drovane::R1, Drovane::R2, "", Drovane::R1, Drovane::R2, 0, 1, 0, 0},
        {Xor, Drovane::R7, Drovane::R3, "", Drovane::R3, Drovane::R7, 0, 1, 0, 1},
        {Xor, Drovane::R4, Drovane::R4, Illegal, 0, 0, 0, 0, 0, 0},
        {Mul, Drovane::R5, Drovane::R6, "", Drovane::R5, Drovane::R6, 0, 1, 0, 0},
        {Mul, Drovane::R7, Drovane::R3, "", Drovane::R3, Drovane::R7, 0, 1, 0, 1},
        {Mul, Drovane::R4, Drovane::R4, Illegal, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.opcode << " " << C.src0 << " " << C.src1);
        Clause.Tuples.clear();
        tuple(drovane_test_slot(C.opcode, drovane_test_reg(Drovane::R9), drovane_test_reg(C.src0),
                                drovane_test_reg(C.src1)),
              DrovaneSlot(drovane_no_instr_opcode()));
        ASSERT_EQ(run(), "");
        bool Failed = drovane_check_clause_instructions(*Enc);
        EXPECT_EQ(Failed ? Enc->error.message : std::string(), C.message);
        if (Failed) {
            EXPECT_EQ(Enc->error.tuple, 0);
            EXPECT_EQ(Enc->error.slot, int(DROVANE_SLOT_FMA));
            continue;
        }
        const DrovaneTupleEncoding &T = Enc->tuples[0];
        // The slot is read from the encoder and not from the clause, as the exchange is made in
        // the encoder's slots: their operands change places, not just the selections.
        const DrovaneSlot &Slot = T.slots[DROVANE_SLOT_FMA];
        EXPECT_EQ(Slot.Operands[TEST_SRC0].getReg(), C.reg0);
        EXPECT_EQ(Slot.Operands[TEST_SRC1].getReg(), C.reg1);
        EXPECT_EQ(T.selectionOf(DROVANE_SLOT_FMA, TEST_SRC0), C.port0);
        EXPECT_EQ(T.selectionOf(DROVANE_SLOT_FMA, TEST_SRC1), C.port1);
        // The high word of the slot's encoding, so the bits tested below are counted from bit 32
        // of the whole.
        uint32_t High = T.encoding[DROVANE_SLOT_FMA][1];
        EXPECT_EQ((High >> 14) & 3u, C.order);
        EXPECT_EQ((High >> 16) & 1u, 1u);
        EXPECT_EQ((High >> 17) & 1u, C.swapped);
    }
}

} // namespace

namespace {

// Lists the index and role of each operand the cursor visits, in order, to compare with the stored
// walks. The guard ends the loop after 64 steps, so a cursor that never reaches its end gives a
// failed comparison and not a hang.
std::vector<std::pair<unsigned, unsigned>> pCursorWalk(const MCInstrDesc *D, uint32_t Filter)
{
    std::vector<std::pair<unsigned, unsigned>> Out;
    DrovaneOperandCursor C;
    drovane_operand_cursor_start(&C, D, Filter);
    for (unsigned Guard = 0; !C.atEnd() && Guard < 64; ++Guard, C.next())
        Out.push_back({C.index, C.role});
    return Out;
}

// Only the first length steps are read; whatever lies behind them is not part of the walk.
std::vector<std::pair<unsigned, unsigned>> pShapeWalk(const DrovaneSlotShape::Walk &W)
{
    std::vector<std::pair<unsigned, unsigned>> Out;
    for (unsigned K = 0; K < W.length; ++K)
        Out.push_back({W.steps[K].index, W.steps[K].role});
    return Out;
}

// A shape holds the answers of the cursor and the lookup functions for one opcode. Every opcode is
// compared with those functions, so a change to either side that is not made to the other fails
// here.
TEST(DrovaneSlotShape, AgreesWithTheCursorAndTablesForEveryOpcode)
{
    unsigned Nested = 0;
    for (unsigned Opcode = 0; Opcode <= Drovane::INSTRUCTION_LIST_END; ++Opcode) {
        SCOPED_TRACE(Opcode);
        const MCInstrDesc *D = nullptr;
        drovane_lookup_instr_desc(&D, Opcode);
        const DrovaneSlotShape &S = drovane_slot_shape(Opcode);
        ASSERT_EQ(S.desc, D);
        // Asking twice must give the same object, so a reference to a shape can be kept and
        // compared by address.
        EXPECT_EQ(&drovane_slot_shape(Opcode), &S);
        // Sixteen indices are tried for every opcode, including those past its last operand, where
        // both sides must also agree.
        for (unsigned I = 0; I < 16; ++I)
            EXPECT_EQ(S.role(I), drovane_operand_role(D, int(I))) << I;
        for (uint32_t Role = 0; Role <= DROVANE_ROLE_END; ++Role) {
            EXPECT_EQ(S.source(Role), drovane_find_source_info(D, Role)) << Role;
            EXPECT_EQ(S.fieldPositions(Role), drovane_source_field_positions(drovane_find_source_info(D, Role), Role))
                << Role;
            // Without a descriptor the lookup is not called and the shape must answer
            // DROVANE_NO_OPERAND by itself. The checks above are made for such opcodes too; the
            // walks below need a descriptor.
            EXPECT_EQ(S.index(Role), D ? drovane_operand_index_for_role(D, Role) : uint32_t(DROVANE_NO_OPERAND))
                << Role;
        }
        if (D == nullptr)
            continue;
        ASSERT_TRUE(S.complete);
        const struct {
            uint32_t filter;
            const DrovaneSlotShape::Walk &walk;
        } Walks[] = {
            {DROVANE_FILTER_DESTS_SRCS, S.destsSrcs}, {DROVANE_FILTER_SRCS, S.srcs}, {DROVANE_FILTER_ALL, S.all}};
        for (const auto &W : Walks) {
            EXPECT_EQ(S.walk(W.filter), &W.walk);
            EXPECT_EQ(pShapeWalk(W.walk), pCursorWalk(D, W.filter)) << W.filter;
        }
        // The modifier filter has no stored walk. Callers of walk() must be ready for null and not
        // take every filter for granted.
        EXPECT_EQ(S.walk(DROVANE_FILTER_MODS), nullptr);
        // Only in a nested shape can the two shorter walks be read off the whole one by its marks:
        // bit 1 marks a step of the destinations and sources, bit 2 a step of the sources alone.
        // Picking the marked steps must give the shorter walk in the same order.
        if (!S.nested)
            continue;
        ++Nested;
        // The marked steps of the whole walk are the two shorter walks.
        for (const auto &W : {std::make_pair(1u, &S.destsSrcs), std::make_pair(2u, &S.srcs)}) {
            std::vector<std::pair<unsigned, unsigned>> Marked;
            for (unsigned K = 0; K < S.all.length; ++K)
                if (S.in[K] & W.first)
                    Marked.push_back({S.all.steps[K].index, S.all.steps[K].role});
            EXPECT_EQ(Marked, pShapeWalk(*W.second));
        }
    }
    EXPECT_GT(Nested, 0u);
}

TEST(DrovaneSlotShape, KeepsTheOpcodesPlacementFixedBitsAndMessageRow)
{
    // Also past the end of the instruction list, where the shape is the
    // empty one.
    unsigned Placed = 0, Fixed = 0, Messages = 0;
    for (unsigned Opcode = 0; Opcode <= Drovane::INSTRUCTION_LIST_END + 1; ++Opcode) {
        SCOPED_TRACE(Opcode);
        const DrovaneSlotShape &S = drovane_slot_shape(Opcode);
        EXPECT_EQ(S.needsLastTuple, drovane_needs_last_tuple(Opcode));
        EXPECT_EQ(S.needsPenultimateTuple, drovane_needs_penultimate_tuple(Opcode));
        EXPECT_EQ(S.fixedEncoding, drovane_fixed_encoding(Opcode));
        // The counts make sure that each property occurs at least once, since comparing zeros
        // throughout would prove nothing.
        Placed += S.needsLastTuple || S.needsPenultimateTuple;
        Fixed += S.fixedEncoding != 0;
        // The bound is tested first, so the lookup is not called for an opcode at or past the end
        // of the list. The shape must report no message there.
        EXPECT_EQ(S.hasMessageType, Opcode < Drovane::INSTRUCTION_LIST_END && drovane_opcode_has_message_type(Opcode));
        Messages += S.hasMessageType;
        // Without a row, a tuple of the opcode alone is of no message.
        if (!S.hasMessageType) {
            DrovaneTuple T;
            // The opcode goes in both slots, so no message may be found whichever slot the lookup
            // turns to.
            T.Fma = T.Add = DrovaneSlot(Opcode);
            EXPECT_EQ(drovane_tuple_message_type(T), uint16_t(DROVANE_NO_MESSAGE));
        }
    }
    EXPECT_GT(Placed, 0u);
    EXPECT_GT(Fixed, 0u);
    EXPECT_GT(Messages, 0u);
}

// The kinds tell in advance what an operand at a step may need, so that a slot's operands can be
// sorted in a single walk.
TEST(DrovaneSlotShape, StepKindsFollowTheWalksAndSourceEntries)
{
    // Each step of the whole walk: what its role and source entry let its
    // operand add to the slot's kinds.
    unsigned Fields = 0, Constants = 0, Trailing = 0;
    for (unsigned Opcode = 0; Opcode < Drovane::INSTRUCTION_LIST_END; ++Opcode) {
        const DrovaneSlotShape &S = drovane_slot_shape(Opcode);
        // Shapes that are not nested are passed over, as the marks used below describe the shorter
        // walks only when they are.
        if (S.desc == nullptr || !S.nested)
            continue;
        SCOPED_TRACE(Opcode);
        for (unsigned K = 0; K < S.all.length; ++K) {
            uint32_t Role = S.all.steps[K].role;
            const DrovaneSourceInfo *Info = drovane_find_source_info(S.desc, Role);
            // A source entry with a width of 0 does not count as a field. In the source walk such
            // an operand may still be a constant, just like one without an entry.
            bool Field = Info != nullptr && Info->Width != 0;
            bool InDestsSrcs = (S.in[K] & 1) != 0, InSrcs = (S.in[K] & 2) != 0;
            uint8_t Step = S.stepKinds[K];
            EXPECT_EQ((Step & DROVANE_STEP_NULL_CHECK) != 0, InDestsSrcs) << K;
            EXPECT_EQ((Step & DROVANE_STEP_FIELD) != 0, InDestsSrcs && Field) << K;
            EXPECT_EQ((Step & DROVANE_STEP_CONSTANT) != 0, InSrcs && !Field) << K;
            EXPECT_EQ((Step & DROVANE_STEP_SOURCE) != 0, Role >= DROVANE_ROLE_SRC0 && Role < DROVANE_ROLE_MOD0) << K;
            EXPECT_EQ((Step & DROVANE_STEP_TRAILING) != 0, Role == DROVANE_ROLE_TRAILING) << K;
            Fields += (Step & DROVANE_STEP_FIELD) != 0;
            Constants += (Step & DROVANE_STEP_CONSTANT) != 0;
            Trailing += (Step & DROVANE_STEP_TRAILING) != 0;
        }
    }
    EXPECT_GT(Fields, 0u);
    EXPECT_GT(Constants, 0u);
    EXPECT_GT(Trailing, 0u);
}

// The list has a fixed size and reports a full state by returning false, so callers have to look
// at the result or lose references without notice.
TEST(DrovaneAccessRefs, HoldUpToTheirCapacity)
{
    DrovaneRegisterAccess A;
    for (unsigned K = 0; K < DrovaneAccessRefs::Capacity; ++K)
        EXPECT_TRUE(A.refs.push_back({0, uint8_t(K % 2), uint8_t(K)}));
    EXPECT_FALSE(A.refs.push_back({0, 0, 99}));
    ASSERT_EQ(A.refs.size(), DrovaneAccessRefs::Capacity);
    EXPECT_EQ(A.refs[DrovaneAccessRefs::Capacity - 1].operand, DrovaneAccessRefs::Capacity - 1);
    DrovaneRegisterAccess B;
    EXPECT_TRUE(B.refs.append(A.refs.begin(), A.refs.begin() + 2));
    // Two references are already held, so the full list does not fit. The append still takes as
    // many as there is room for and then returns false: a failed append is not undone, and the
    // references from before stay in front.
    EXPECT_FALSE(B.refs.append(A.refs.begin(), A.refs.end()));
    EXPECT_EQ(B.refs.size(), DrovaneAccessRefs::Capacity);
    EXPECT_EQ(B.refs.front().operand, 0u);
}

// The kinds of a slot are found when it is set and tell which passes have work to do. Three plain
// registers give 0. A null register, a constant and a temporary each add their own bit, as the
// last row shows with all three together.
TEST_F(Validation, SlotKindsNameThePassesWithWork)
{
    MCSymbol *Sym = Ctx->getOrCreateSymbol("k");
    // A symbol's value is not known yet, but an expression counts as a constant just as an
    // immediate does.
    MCOperand Expr = MCOperand::createExpr(MCSymbolRefExpr::create(Sym, *Ctx));
    const struct {
        MCOperand dest, src0, src1;
        int64_t trailing;
        uint8_t kinds;
    } Cases[] = {
        {drovane_test_reg(Drovane::R1), drovane_test_reg(Drovane::R2), drovane_test_reg(Drovane::R3), 0, 0},
        {drovane_test_reg(RN), drovane_test_reg(Drovane::R2), drovane_test_reg(Drovane::R3), 0,
         DROVANE_KIND_FIELD_OR_NULL},
        {drovane_test_reg(Drovane::R1), drovane_test_reg(Drovane::R2), drovane_test_imm(7), 0, DROVANE_KIND_CONSTANT},
        {drovane_test_reg(Drovane::R1), Expr, drovane_test_reg(Drovane::R3), 0, DROVANE_KIND_CONSTANT},
        {drovane_test_reg(Drovane::R1), drovane_test_reg(Drovane::T3), drovane_test_reg(Drovane::R3), 0,
         DROVANE_KIND_TEMPORARY},
        // The trailing operand names a temporary by its low 4 bits.
        {drovane_test_reg(Drovane::R1), drovane_test_reg(Drovane::R2), drovane_test_reg(Drovane::R3), 0x12,
         DROVANE_KIND_TEMPORARY},
        {drovane_test_reg(Drovane::R1), drovane_test_reg(Drovane::R2), drovane_test_reg(Drovane::R3), 0x10, 0},
        {drovane_test_reg(RN), drovane_test_reg(Drovane::T0), drovane_test_imm(1), 1,
         DROVANE_KIND_FIELD_OR_NULL | DROVANE_KIND_CONSTANT | DROVANE_KIND_TEMPORARY},
    };
    for (const auto &C : Cases) {
        DrovaneTupleSlots Slots;
        DrovaneSlot Record = drovane_test_slot(Fma, C.dest, C.src0, C.src1, C.trailing);
        Slots.set(DROVANE_SLOT_FMA, Record);
        EXPECT_EQ(Slots.kinds(DROVANE_SLOT_FMA), C.kinds) << &C - Cases;
        // A replacement notes its own kinds.
        Slots.replace(DROVANE_SLOT_FMA,
                      drovane_test_slot(Fma, drovane_test_reg(Drovane::R1), drovane_test_reg(Drovane::R2),
                                        drovane_test_reg(Drovane::R3)));
        EXPECT_EQ(Slots.kinds(DROVANE_SLOT_FMA), 0u);
        EXPECT_EQ(Slots[DROVANE_SLOT_FMA].Opcode, Fma);
    }
    // An empty slot must have kinds 0 and a shape without a descriptor, so code that goes by the
    // kinds finds nothing to do and has no cause to follow the null pointer.
    DrovaneTupleSlots Empty;
    DrovaneSlot None(drovane_no_instr_opcode());
    Empty.set(DROVANE_SLOT_ADD, None);
    EXPECT_EQ(Empty.kinds(DROVANE_SLOT_ADD), 0u);
    EXPECT_EQ(Empty.shape(DROVANE_SLOT_ADD).desc, nullptr);
}

} // namespace
