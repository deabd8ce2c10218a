/*
 * Builds a clause tuple by tuple and runs the clause encoder's checks over it. Setup scans the
 * instruction tables for one FMA and one ADD opcode of the plain layout, and the slot helpers fill
 * operands in that layout's order. A test appends tuples to the shared clause and may adjust its
 * header, then has an encoder made over that clause and gets the error text back. The clause has
 * to be complete before the checks run.
 */
#ifndef TESTS_DROVANE_CLAUSE_ENCODER_FIXTURE_H
#define TESTS_DROVANE_CLAUSE_ENCODER_FIXTURE_H

// Clauses for the encoder's checks: slots of the standard one-destination,
// two-source layout (destination, source 0, its list, source 1, its list,
// trailing), opcodes found in the tables by what a test needs.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/ADT/Triple.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Operand indexes of the layout.
enum : unsigned { TEST_DEST = 0, TEST_SRC0 = 1, TEST_SRC1 = 3, TEST_TRAILING = 5 };

inline bool drovane_test_plain_layout(unsigned opcode)
{
    // Starts null so that an opcode for which the lookup sets no descriptor is rejected.
    const llvm::MCInstrDesc *D = nullptr;
    drovane_lookup_instr_desc(&D, opcode);
    // Six is one destination, two sources with a list each, and the trailing operand. The count is
    // tested first because the role queries below go up to index 5.
    if (D == nullptr || D->getNumOperands() != 6)
        return false;
    // Opcodes tied to the last or penultimate tuple are refused too, so the chosen one can go in a
    // tuple at any position.
    return drovane_operand_role(D, TEST_DEST) == DROVANE_ROLE_DEST0 &&
           drovane_operand_role(D, TEST_SRC0) == DROVANE_ROLE_SRC0 &&
           drovane_operand_role(D, TEST_SRC1) == DROVANE_ROLE_SRC0 + 1 &&
           drovane_operand_role(D, TEST_TRAILING) == DROVANE_ROLE_TRAILING && !drovane_needs_last_tuple(opcode) &&
           !drovane_needs_penultimate_tuple(opcode);
}

inline bool drovane_test_has_entries(unsigned opcode)
{
    const llvm::MCInstrDesc *D = nullptr;
    drovane_lookup_instr_desc(&D, opcode);
    return drovane_find_source_info(D, DROVANE_ROLE_SRC0) != nullptr ||
           drovane_find_source_info(D, DROVANE_ROLE_SRC0 + 1) != nullptr;
}

inline DrovaneSlot drovane_test_slot(unsigned opcode, llvm::MCOperand dest, llvm::MCOperand src0, llvm::MCOperand src1,
                                     int64_t trailing = 0)
{
    DrovaneSlot S(opcode);
    // The order must match the TEST_ indexes: the zero immediates at 2 and 4 are the source lists,
    // which puts source 1 at 3 and trailing at 5.
    S.Operands = {dest,
                  src0,
                  llvm::MCOperand::createImm(0),
                  src1,
                  llvm::MCOperand::createImm(0),
                  llvm::MCOperand::createImm(trailing)};
    return S;
}

inline llvm::MCOperand drovane_test_reg(unsigned reg)
{
    return llvm::MCOperand::createReg(reg);
}

inline llvm::MCOperand drovane_test_imm(int64_t v)
{
    return llvm::MCOperand::createImm(v);
}

// An opcode of the layout, of the unit class, whose tuple carries no staging
// flag, and that satisfies the predicate; 0 when none.
inline unsigned drovane_test_find_opcode(unsigned unit, const std::function<bool(unsigned)> &pred)
{
    for (unsigned N = 354; N <= 1964; ++N) {
        unsigned Opcode = drovane_opcode(N);
        // The predicate comes last, so it sees only opcodes whose descriptor was found and has the
        // layout.
        if (drovane_unit_class(Opcode) != unit || !drovane_test_plain_layout(Opcode) || !pred(Opcode))
            continue;
        // A fresh tuple on each pass keeps the message type dependent on this one opcode, in Add
        // for unit 2 and in Fma otherwise.
        DrovaneTuple T;
        (unit == 2 ? T.Add : T.Fma) =
            drovane_test_slot(Opcode, drovane_test_reg(llvm::Drovane::RN), drovane_test_reg(llvm::Drovane::RN),
                              drovane_test_reg(llvm::Drovane::RN));
        // Bit 7 is the staging flag: a type of 0x85 is skipped, 0x05 is taken.
        if ((drovane_tuple_message_type(T) & 0x80u) == 0)
            return Opcode;
    }
    return 0;
}

struct DrovaneClauseEncoderTest : ::testing::Test {
    // MRI and MAI precede Ctx because the context keeps pointers to both, and members are
    // destroyed in reverse order.
    llvm::MCRegisterInfo MRI;
    llvm::MCAsmInfo MAI;
    std::unique_ptr<llvm::MCContext> Ctx;
    DrovaneClause Clause;
    std::unique_ptr<DrovaneClauseEncoder> Enc;
    // FMA and ADD opcodes without source entries: every selection is
    // accepted.
    unsigned Fma = 0, Add = 0;

    void SetUp() override
    {
        drovane_init_mc_register_info(&MRI, false);
        Ctx = std::make_unique<llvm::MCContext>(llvm::Triple("drovane"), &MAI, &MRI, nullptr);
        Fma = drovane_test_find_opcode(1, [](unsigned O) { return !drovane_test_has_entries(O); });
        Add = drovane_test_find_opcode(2, [](unsigned O) { return !drovane_test_has_entries(O); });
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with opcode 0.
        ASSERT_NE(Fma, 0u);
        ASSERT_NE(Add, 0u);
    }

    // Sets header bits 35 to 38 and leaves the others as they are.
    void set64() { Clause.Header |= uint64_t(0xF) << 35; }

    DrovaneTuple &tuple(DrovaneSlot fma, DrovaneSlot add)
    {
        Clause.Tuples.emplace_back();
        Clause.Tuples.back().Fma = std::move(fma);
        Clause.Tuples.back().Add = std::move(add);
        return Clause.Tuples.back();
    }

    // A tuple whose FMA and ADD slots read the registers and write the
    // destinations (RN for none).
    DrovaneTuple &regs(unsigned fd, unsigned f0, unsigned f1, unsigned ad, unsigned a0, unsigned a1,
                       int64_t fmaTrailing = 0, int64_t addTrailing = 0)
    {
        using namespace llvm;
        return tuple(
            drovane_test_slot(Fma, drovane_test_reg(fd), drovane_test_reg(f0), drovane_test_reg(f1), fmaTrailing),
            drovane_test_slot(Add, drovane_test_reg(ad), drovane_test_reg(a0), drovane_test_reg(a1), addTrailing));
    }

    DrovaneClauseEncoder &encoder()
    {
        // Each call replaces the encoder, so references from earlier calls dangle, and no failure
        // state carries over from a previous run.
        Enc = std::make_unique<DrovaneClauseEncoder>(Clause, *Ctx, MRI);
        return *Enc;
    }

    // Runs the checks; the error message, empty when they pass.
    std::string run()
    {
        DrovaneClauseEncoder &E = encoder();
        bool Failed = drovane_prepare_clause(E);
        // The return value and the encoder's own flag must agree; true means failure. The encoder
        // stays in Enc afterwards for further inspection.
        EXPECT_EQ(Failed, E.failed);
        return Failed ? E.error.message : std::string();
    }
};

#endif
