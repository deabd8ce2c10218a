#ifndef TESTS_DROVANE_ROW_EVAL_H
#define TESTS_DROVANE_ROW_EVAL_H

// Runs the rows of a table-written expansion sequence on host values
// through the Drovane instruction evaluator: one 32-bit lane, the pseudo's
// operand 1 holding x and operand 3 y. The constant move 979, which the
// evaluator does not model, is done here; source modifiers 114 (negate,
// the evaluator's) and 5 (absolute value) are applied to the operand.
// The evaluator reads every 444 but the log2-table one (57) as the
// reciprocal table; the natural-logarithm table (112) is taken here from
// the same table code.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_rows.h"
#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"

#include <cstdint>

struct DrovaneRowEval {
    uint32_t Result;
    // Every row's opcode is one the evaluator knows; else Unknown names
    // the first that is not.
    bool Modelled;
    unsigned Unknown;
};

inline uint32_t drovane_row_eval_source(const DrovaneRowSrc &S, const uint32_t *values, uint32_t x, uint32_t y)
{
    uint32_t V = 0;
    switch (S.Kind) {
    case DROVANE_ROW_TEMP:
        V = values[S.Value];
        break;
    case DROVANE_ROW_OPERAND:
    case DROVANE_ROW_OPERAND_REG:
        V = S.Value == 3 ? y : x;
        break;
    default:
        V = uint32_t(S.Value);
        break;
    }
    for (uint8_t M : S.Mod)
        V = M == 5 ? V & 0x7FFFFFFFu : drovane_operand_modify(V, M);
    return V;
}

inline DrovaneRowEval drovane_row_eval(const DrovaneRowSeq &seq, uint32_t x, uint32_t y)
{
    uint32_t Values[DROVANE_ROW_TEMPS] = {};
    DrovaneRowEval Out{0, true, 0};
    for (unsigned K = 0; K < seq.Count; ++K) {
        const DrovaneRow &Row = seq.Rows[K];
        if (!drovane_row_in(Row, seq.Variant))
            continue;
        if (Row.Opcode == 979) {
            Values[Row.Def] = drovane_row_eval_source(Row.Src[0], Values, x, y);
            continue;
        }
        if (Row.Opcode == 444 && Row.Trailing[0] == 112) {
            Values[Row.Def] = softfloat_log_table(drovane_row_eval_source(Row.Src[0], Values, x, y));
            continue;
        }
        drovane_instr Instr = {};
        drovane_instr_begin(&Instr, Row.Opcode, &Values[Row.Def]);
        for (const DrovaneRowSrc &S : Row.Src)
            if (S.Kind != DROVANE_ROW_NONE)
                drovane_instr_push(&Instr, drovane_row_eval_source(S, Values, x, y));
        drovane_instr_execute(&Instr, Row.Trailing[0], Row.Trailing[1]);
        if (Instr.unknown_opcode && Out.Modelled) {
            Out.Modelled = false;
            Out.Unknown = Row.Opcode;
        }
    }
    Out.Result = Values[0];
    return Out;
}

#endif
