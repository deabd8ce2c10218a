// Emission of the table-written sequences through the role-aware builder.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_rows.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"

#include <llvm/CodeGen/MachineInstr.h>

using namespace llvm;

// Emits instruction sequences described as rows of data, each naming an opcode, the temporary it
// defines, its sources and its trailing modifiers. drovane_emit_rows walks the rows in order,
// skips those outside the sequence's variant and has drovane_row_add_source append each source to
// the open instruction. The temporaries array links the rows by mapping indices to registers, with
// zero meaning not yet defined, so a row must follow those whose results it reads.
void drovane_row_add_source(DrovaneInserter &I, const DrovaneRowSrc &S, const uint32_t (&temps)[DROVANE_ROW_TEMPS])
{
    DrovaneInstrBuilder &B = I.B;
    uint32_t Reg = 0;
    switch (S.Kind) {
    case DROVANE_ROW_TEMP:
        Reg = temps[S.Value];
        break;
    case DROVANE_ROW_OPERAND_REG:
        Reg = I.reg(unsigned(S.Value));
        break;
    case DROVANE_ROW_OPERAND:
        B.addOperand(I.MI.getOperand(unsigned(S.Value)), S.Mod[0]);
        return;
    case DROVANE_ROW_IMM:
        B.addImmWithModifier(S.Value, S.Mod[0]);
        return;
    case DROVANE_ROW_F32: {
        // The value carries float bits, so 0x3F800000 becomes 1.0 and not 1065353216.0.
        const uint32_t Bits = uint32_t(S.Value);
        float Value;
        std::memcpy(&Value, &Bits, sizeof Value);
        B.addFPImm(Value);
        return;
    }
    default:
        return;
    }
    if (S.SubReg != 0)
        B.addSubRegWithModifier(Reg, S.SubReg, S.Mod[0]);
    else
        B.addRegWithModifier(Reg, S.Mod[0], S.Mod[1]);
}

uint32_t drovane_emit_rows(DrovaneInserter &I, const DrovaneRowSeq &seq, uint32_t (&temps)[DROVANE_ROW_TEMPS])
{
    DrovaneInstrBuilder &B = I.B;
    uint32_t Last = 0;
    for (unsigned K = 0; K < seq.Count; ++K) {
        const DrovaneRow &Row = seq.Rows[K];
        if (!drovane_row_in(Row, seq.Variant))
            continue;
        const unsigned Opcode = drovane_opcode(Row.Opcode);
        // Being a reference, Def records a new register for later rows; a nonzero slot is reused
        // as the destination.
        uint32_t &Def = temps[Row.Def];
        if (Def != 0)
            B.startInstrWithDef(Opcode, Def);
        else if (Row.Wide)
            B.startInstrWithDef(Opcode, Def = B.newReg(true));
        else
            Def = B.op(Opcode);
        for (const DrovaneRowSrc &S : Row.Src)
            drovane_row_add_source(I, S, temps);
        B.finishWithCodes(Row.Trailing[0], Row.Trailing[1]);
        Last = Def;
    }
    return Last;
}

void drovane_emit_rows_into_r0(DrovaneInserter &I, const DrovaneRowSeq &seq)
{
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    // Presetting slot 0 makes rows that define temporary 0 write the pseudo's result register.
    Temps[0] = I.reg(0);
    drovane_emit_rows(I, seq, Temps);
}
