// Clause bundle queries: the message search with its pending pair, the
// message's registers, header words and fields (a rejected value fails the
// compile through the context and leaves the word), branches, and the
// last-clause tests, never looking past the next bundle head.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "tests/compiler/backend/drovane/drovane_bundle_fixture.h"

#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/TargetOpcodes.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/Support/raw_ostream.h>

#include <string>
#include <vector>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

using DrovaneClauseQueries = DrovaneBundleFunction;

TEST_F(DrovaneClauseQueries, UnitClassesOfTheFixtureOpcodes)
{
    // The message cases below rest on these slots.
    EXPECT_EQ(drovane_unit_class(drovane_opcode(713)), 1u);
    EXPECT_EQ(drovane_unit_class(drovane_opcode(719)), 1u);
    EXPECT_EQ(drovane_unit_class(drovane_opcode(371)), 2u);
}

TEST_F(DrovaneClauseQueries, MessageSearch)
{
    struct Case {
        std::vector<unsigned> Opcodes;
        int MessageAt; // index into Opcodes, -1: none
        unsigned Type;
    };
    // 371 sends message 8 after 711-718 in its pair, none otherwise.
    const Case Cases[] = {
        {{713, 371}, 1, 8},
        // The later first-slot instruction replaces the earlier one.
        {{719, 713, 371}, 2, 8},
        {{713, 719, 371}, -1, 16},
        // A failed evaluation empties the pending list: 371 then stands alone.
        {{713, 607, 371}, -1, 16},
        // A first-slot no-operation takes the pending place as well.
        {{713, 985, 371}, -1, 16},
        {{985, 607}, -1, 16},
    };
    for (const Case &C : Cases) {
        machine();
        std::vector<MachineInstr *> Members;
        MachineInstr *Start = bare(342, {0});
        for (unsigned N : C.Opcodes)
            Members.push_back(member(N));
        MachineInstr *Head = close(Start);
        const MachineInstr *Found = nullptr;
        uint16_t Code = drovane_find_clause_message(*Head, &Found);
        EXPECT_EQ(drovane_clause_message_code(*Head, nullptr), Code);
        if (C.MessageAt < 0) {
            EXPECT_EQ(Code, DROVANE_NO_MESSAGE) << C.Opcodes[0];
            EXPECT_EQ(Found, nullptr);
        } else {
            EXPECT_EQ(Code & 0x1Fu, C.Type) << C.Opcodes[0];
            EXPECT_EQ(Found, Members[size_t(C.MessageAt)]);
        }
    }
}

TEST_F(DrovaneClauseQueries, LoneSecondSlotMessageIsFound)
{
    // 1419 sends its message on its own; find it as the only slot-taker.
    ASSERT_EQ(drovane_unit_class(drovane_opcode(1419)), 2u);
    MachineInstr *Start = bare(342, {0});
    MachineInstr *M = bare(1419, {0, 0, 0, 0, 0, 0});
    MachineInstr *Head = close(Start);
    const MachineInstr *Found = nullptr;
    EXPECT_EQ(drovane_find_clause_message(*Head, &Found) & 0x1Fu, 12u);
    EXPECT_EQ(Found, M);
}

TEST_F(DrovaneClauseQueries, AFailedPairIsForgottenBeforeTheNextSecondSlot)
{
    // 371 after 719 sends nothing; 1419 then stands alone and is found. Had
    // the pair been kept, 1419 would be evaluated behind the failed 371.
    MachineInstr *Start = bare(342, {0});
    MachineInstr *First = member(719);
    MachineInstr *Failed = member(371);
    MachineInstr *M = bare(1419, {0, 0, 0, 0, 0, 0});
    MachineInstr *Head = close(Start);
    const MachineInstr *Kept[] = {First, Failed, M};
    ASSERT_GE(drovane_clause_message_type(Kept, 0) & 0x1Fu, 16u);
    const MachineInstr *Found = nullptr;
    EXPECT_EQ(drovane_find_clause_message(*Head, &Found) & 0x1Fu, 12u);
    EXPECT_EQ(Found, M);
}

TEST_F(DrovaneClauseQueries, ScansStopAtTheNextBundle)
{
    MachineInstr *A = clause(0, {713});
    MachineInstr *B = clause(0, {607, 371});
    clause(0, {548});
    const MachineInstr *Found = nullptr;
    EXPECT_EQ(drovane_find_clause_message(*A, &Found), DROVANE_NO_MESSAGE);
    EXPECT_EQ(Found, nullptr);
    EXPECT_EQ(drovane_next_branch(*A), nullptr);
    EXPECT_EQ(drovane_next_branch(*B), nullptr);
    EXPECT_FALSE(drovane_next_branch_is_barrier(*B));
}

TEST_F(DrovaneClauseQueries, Branches)
{
    std::vector<MachineInstr *> M1, M2;
    MachineInstr *Barrier = clause(0, {343, 548}, &M1);
    MachineInstr *Plain = clause(0, {985, 376}, &M2);
    EXPECT_EQ(drovane_next_branch(*Barrier), M1[1]);
    EXPECT_TRUE(drovane_next_branch_is_barrier(*Barrier));
    EXPECT_EQ(drovane_next_branch(*Plain), M2[1]);
    EXPECT_FALSE(drovane_next_branch_is_barrier(*Plain));
    // 343 alone is no branch for this question.
    MachineInstr *Ret = clause(0, {343});
    EXPECT_EQ(drovane_next_branch(*Ret), nullptr);
}

TEST_F(DrovaneClauseQueries, MessageRegisters)
{
    MachineInstr *MI = inst(713, {MachineOperand::CreateReg(R5, false)});
    ASSERT_TRUE(MI->getOperand(0).isReg() && MI->getOperand(0).isDef());
    ASSERT_TRUE(MI->getOperand(1).isReg() && !MI->getOperand(1).isDef());
    struct Case {
        uint16_t Code;
        bool Def, Src;
        unsigned DefReg, SrcReg;
    };
    const Case Cases[] = {
        {0x0000, false, false, 0, 0}, // no operand flag
        {0x0080, true, false, R0, 0}, // operand 0, a definition
        {0x0480, true, false, R0, 0}, // tied bit but nothing tied
        {0x0180, false, true, 0, R5}, // operand 1, a use
        {0x0380, false, false, 0, 0}, // operand 3 is not a register
    };
    for (const Case &C : Cases) {
        unsigned Def = 77, Src = 77;
        EXPECT_EQ(drovane_message_def_reg(&Def, *MI, C.Code), C.Def) << C.Code;
        EXPECT_EQ(drovane_message_src_reg(&Src, *MI, C.Code), C.Src) << C.Code;
        EXPECT_EQ(Def, C.Def ? C.DefReg : 77u) << C.Code;
        EXPECT_EQ(Src, C.Src ? C.SrcReg : 77u) << C.Code;
    }
    MI->tieOperands(0, 1);
    unsigned Src = 77;
    EXPECT_FALSE(drovane_message_src_reg(&Src, *MI, 0x0080));
    EXPECT_TRUE(drovane_message_src_reg(&Src, *MI, 0x0480));
    EXPECT_EQ(Src, unsigned(R5));
}

TEST_F(DrovaneClauseQueries, MessageReadsRegister)
{
    MachineInstr *Pair = clause(0, {713, 371});
    MachineInstr *None = clause(0, {985, 607});
    const MachineInstr *Found = nullptr;
    uint16_t Code = drovane_find_clause_message(*Pair, &Found);
    ASSERT_NE(Found, nullptr);
    bool Reads = false;
    if ((Code & 0x80u) != 0) {
        unsigned Reg = 0;
        Reads = drovane_message_src_reg(&Reg, *Found, Code);
    }
    EXPECT_EQ(drovane_clause_message_reads_reg(*Pair), Reads);
    EXPECT_FALSE(drovane_clause_message_reads_reg(*None));
}

struct DiagnosticLog {
    std::string Text;
    unsigned Errors = 0;
};

void pRecordDiagnostic(const DiagnosticInfo &DI, void *Context)
{
    auto *Log = static_cast<DiagnosticLog *>(Context);
    raw_string_ostream OS(Log->Text);
    DiagnosticPrinterRawOStream P(OS);
    DI.print(P);
    if (DI.getSeverity() == DS_Error)
        ++Log->Errors;
}

TEST_F(DrovaneClauseQueries, HeaderWords)
{
    const uint64_t Word = uint64_t(1) << 50;
    MachineInstr *Head = clause(Word, {985});
    MachineInstr *Start = &*std::next(Head->getIterator());
    EXPECT_EQ(drovane_clause_header_word(*Head), Word);

    // Identifier 1 changes nothing, raw or from names.
    drovane_clause_set_header_raw(*Head, 1, 0xF);
    EXPECT_TRUE(drovane_clause_set_header_field(*Head, 1, {}));
    EXPECT_EQ(drovane_clause_header_word(*Head), Word);

    // A raw field and names both reach the immediate.
    drovane_clause_set_header_raw(*Head, 39, 5);
    EXPECT_EQ(drovane_decode_modifier(0, drovane_clause_header_word(*Head), 39), 5u);
    EXPECT_EQ(uint64_t(Start->getOperand(0).getImm()), drovane_clause_header_word(*Head));
    uint64_t Before = drovane_clause_header_word(*Head);
    std::string E;
    uint64_t Want = drovane_set_header_field(0, Before, HF_EF_NBB, E, {});
    ASSERT_TRUE(E.empty());
    EXPECT_TRUE(drovane_clause_set_header_field(*Head, HF_EF_NBB, {}));
    EXPECT_EQ(drovane_clause_header_word(*Head), Want);

    // Flags are ORed into field 40.
    drovane_clause_set_header_raw(*Head, 40, 0x1);
    drovane_clause_add_header_flags(*Head, 0x4);
    EXPECT_EQ(drovane_decode_modifier(0, drovane_clause_header_word(*Head), 40), 0x5u);
}

TEST_F(DrovaneClauseQueries, RejectedHeaderValueFailsTheCompile)
{
    DiagnosticLog Log;
    Ctx.setDiagnosticHandlerCallBack(pRecordDiagnostic, &Log);
    // br_pc with flow 0 is no valid combination.
    const uint64_t Word = uint64_t(1) << 50;
    MachineInstr *Head = clause(Word, {985});
    std::string Want;
    drovane_set_header_field(0, Word, HF_BR_PC, Want, {});
    ASSERT_FALSE(Want.empty());
    EXPECT_FALSE(drovane_clause_set_header_field(*Head, HF_BR_PC, {}));
    EXPECT_EQ(drovane_clause_header_word(*Head), Word);
    EXPECT_EQ(Log.Errors, 1u);
    EXPECT_NE(Log.Text.find(Want), std::string::npos) << Log.Text;
}

TEST_F(DrovaneClauseQueries, LastClauseTests)
{
    std::vector<MachineInstr *> Last;
    MachineInstr *First = clause(0, {343});
    MachineInstr *Final = clause(0, {985, 343}, &Last);
    EXPECT_FALSE(drovane_last_clause_has_opcode_343(*First));
    EXPECT_TRUE(drovane_last_clause_has_opcode_343(*Final));
    // A member of the last bundle is not its head.
    EXPECT_FALSE(drovane_last_clause_has_opcode_343(*Last[1]));
    const MachineInstr *Out = nullptr;
    EXPECT_FALSE(drovane_last_clause_preencoded(*Final, &Out));
    EXPECT_EQ(Out, nullptr);
}

TEST_F(DrovaneClauseQueries, PreencodedLastClause)
{
    for (unsigned N : {1534u, 1539u}) {
        machine();
        std::vector<MachineInstr *> Members;
        clause(0, {985});
        MachineInstr *Head = clause(0, {N, 985}, &Members);
        const MachineInstr *Out = nullptr;
        EXPECT_TRUE(drovane_last_clause_preencoded(*Head, &Out)) << N;
        EXPECT_EQ(Out, Members[0]);
        Out = nullptr;
        EXPECT_FALSE(drovane_last_clause_preencoded(*Members[0], &Out));
        EXPECT_EQ(Out, nullptr);
    }
    // The clause-start instruction alone: nothing after it.
    machine();
    MachineInstr *Empty = clause(0, {});
    const MachineInstr *Out = nullptr;
    EXPECT_FALSE(drovane_last_clause_preencoded(*Empty, &Out));
    EXPECT_FALSE(drovane_last_clause_has_opcode_343(*Empty));
}

} // namespace
