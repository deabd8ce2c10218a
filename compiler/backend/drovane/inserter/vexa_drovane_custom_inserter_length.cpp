// The custom inserter's vector-length pseudos: the length of a vector held
// in a register tuple, or the vector scaled to unit length, accumulated
// through the 64-bit sum-of-squares instructions (low word: the sum so
// far, high word: the component scaled for the reciprocal), and the
// indexed uniform accesses.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_length.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_rows.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;
using namespace drovane_rows;

namespace {

// Sub-register indices of the tuple's words.
constexpr uint8_t S0 = 1, S1 = 3, S2 = 4, S3 = 6;
// Modifier 5: abs; 109: the zero-safe form of 778.
constexpr uint8_t ModAbs = 5;

// Temporaries of the rows: d1-d4 the accumulations, m the maximum word,
// r the reciprocal square root (set before the tails), 7 the tail's n,
// 8-11 the scaled words.
enum : unsigned { D1 = 1, D2 = 2, D3 = 3, D4 = 4, Max = 5, Rs = 6, TailN = 7, W1 = 8 };

// Variant 0: the length, 1: the scaled vector.
constexpr DrovaneRow Two[] = {
    Wide(Row(1962, D1, R(1, S0), R(1, S1), K(0x00800000), K(0))),
    Only(1, Wide(Row(1959, D2, R(1, S1), R(1, S0), Lo(D1), K(0)))),
    Only(2, Wide(Row(1962, D2, R(1, S1), R(1, S0), Lo(D1), K(0)))),
};
constexpr DrovaneRow Three[] = {
    Wide(Row(1962, D1, R(1, S0), R(1, S1), K(0x00800000), R(1, S2))),
    Wide(Row(1962, D2, R(1, S1), R(1, S2), Lo(D1), R(1, S0))),
    Only(1, Wide(Row(1959, D3, R(1, S2), R(1, S0), Lo(D2), R(1, S1)))),
    Only(2, Wide(Row(1962, D3, R(1, S2), R(1, S0), Lo(D2), R(1, S1)))),
};
// Four components, after the maximum-magnitude word.
constexpr DrovaneRow Four[] = {
    Wide(Row(1962, D1, R(1, S0), R(1, S3), K(0x00800000), T(Max))),
    Wide(Row(1962, D2, R(1, S1), R(1, S3), Lo(D1), T(Max))),
    Wide(Row(1962, D3, R(1, S2), R(1, S3), Lo(D2), T(Max))),
    Only(1, Wide(Row(1959, D4, R(1, S3), T(Max), Lo(D3), T(Max)))),
    Only(2, Wide(Row(1962, D4, R(1, S3), T(Max), Lo(D3), T(Max)))),
};
// The maximum magnitude of the first three words: one 769, or two 772.
constexpr DrovaneRow MaxOne[] = {
    Row(769, Max, M(R(1, S0), ModAbs), M(R(1, S1), ModAbs), M(R(1, S2), ModAbs)),
};
constexpr DrovaneRow MaxTwo[] = {
    Row(772, 9, M(R(1, S0), ModAbs), M(R(1, S1), ModAbs)),
    Row(772, Max, T(9), M(R(1, S2), ModAbs)),
};
// R(d): the tail of the length members, d in temporary 4.
constexpr DrovaneRow LengthTail[] = {
    Row(925, TailN, K(0), Hi(D4)),
    RowL(778, 0, 109, 0, Lo(D4), T(Rs), K(0x80000000), T(TailN)),
};

// Packed half-precision pairs. Temporaries: 1 d, 2 e, 3 y, 4 w, 5 n,
// 6 q, 7 z, 8 g, 9 s, 10 a, 11 b.
enum : unsigned { Pd = 1, Pe = 2, Py = 3, Pw = 4, Pn = 5, Pq = 6, Pz = 7, Pg = 8, Ps = 9, Pa = 10, Pb = 11 };
// With vn_asst3. 289; 274; 291; 276 (variant 0 of Asst3First: 274, 289
// with lane modifier 101; 1: 276, 291 without).
constexpr DrovaneRow Asst3First[] = {
    Only(1, Wide(Row(1963, Pd, R(1, S0), M(R(1, S1), 101), K(1)))),
    Only(2, Wide(Row(1963, Pd, R(1, S0), R(1, S1), K(1)))),
};
constexpr DrovaneRow Asst3_289[] = {
    Wide(Row(1960, Pe, R(1, S1), R(1, S0), Lo(Pd))),
    Row(478, Py, M(Hi(Pe), 89)),
    Row(805, Pa, Hi(Pd), M(T(Py), 87)),
    Row(805, Pb, M(Hi(Pe), 87), M(T(Py), 87)),
};
// 274 and 276 differ only in the first source of 1961, then share the
// length tail.
constexpr DrovaneRow Asst3_274[] = {
    Row(977, Pz, R(1, S1), K(0)),
    Wide(Row(1961, Pe, T(Pz), R(1, S0), Lo(Pd))),
};
constexpr DrovaneRow Asst3_291[] = {
    Wide(Row(1961, Pe, R(1, S1), R(1, S0), Lo(Pd))),
    Row(478, Py, M(Hi(Pe), 89)),
    Row(1043, Pq, M(Hi(Pe), 87)),
    RowL(940, Pg, 96, 0, R(1, S1), T(Pq)),
    Row(805, Pa, Hi(Pd), M(T(Py), 87)),
    Row(805, Pb, T(Pg), M(T(Py), 87)),
};
constexpr DrovaneRow Asst3_276[] = {
    Wide(Row(1961, Pe, R(1, S1), R(1, S0), Lo(Pd))),
};
constexpr DrovaneRow Asst3LengthTail[] = {
    Row(478, Py, M(Hi(Pe), 89)),
    Row(1031, Pw, Hi(Pe)),
    Row(925, Pn, K(0), T(Pw)),
    Row(1043, Pq, M(Hi(Pe), 91)),
    RowL(780, 0, 109, 0, T(Pq), T(Py), K(0x80000000), T(Pn)),
};
// Without vn_asst3: form S (289, 291) and form T (274, 276); variant 0 the
// lane modifiers (101, 92), 1 none.
constexpr DrovaneRow FormS[] = {
    Only(1, Wide(Row(1963, Pd, R(1, S0), M(R(1, S1), 101), K(1)))),
    Only(2, Wide(Row(1963, Pd, R(1, S0), R(1, S1), K(1)))),
    Only(1, Wide(Row(1963, Pe, M(R(1, S1), 92), R(1, S0), Lo(Pd)))),
    Only(2, Wide(Row(1963, Pe, R(1, S1), R(1, S0), Lo(Pd)))),
    Row(764, Ps, M(Lo(Pe), 87), M(Lo(Pe), 91)),
    Row(478, Py, T(Ps)),
    Row(805, Pa, Hi(Pd), M(T(Py), 87)),
    Row(805, Pb, Hi(Pe), M(T(Py), 87)),
};
constexpr DrovaneRow FormT[] = {
    Only(1, Wide(Row(1958, Pd, R(1, S0), M(R(1, S1), 101), K(1), R(1, S0)))),
    Only(2, Wide(Row(1958, Pd, R(1, S0), R(1, S1), K(1), R(1, S0)))),
    Only(1, Row(1066, Pe, M(R(1, S1), 92), R(1, S0), Lo(Pd))),
    Only(2, Row(1066, Pe, R(1, S1), R(1, S0), Lo(Pd))),
    Row(764, Ps, M(T(Pe), 87), M(T(Pe), 91)),
    Row(478, Py, T(Ps)),
    Row(1031, Pw, Hi(Pd)),
    Row(925, Pn, K(0), T(Pw)),
    RowL(780, 0, 109, 0, T(Ps), T(Py), K(0x80000000), T(Pn)),
};
constexpr DrovaneRow Form272[] = {
    Wide(Row(1958, Pd, R(1), K(0), K(1), R(1))),
    Row(764, Ps, M(Lo(Pd), 87), M(Lo(Pd), 91)),
    Row(1031, Pw, Hi(Pd)),
    Row(927, Pn, K(0), T(Pw)),
    Row(478, Py, T(Ps)),
    Row(780, 0, T(Ps), T(Py), K(0x80000000), T(Pn)),
};
constexpr DrovaneRow Form287[] = {
    Wide(Row(1963, Pd, R(1), K(0), K(1))),
    Row(764, Ps, M(Lo(Pd), 87), M(Lo(Pd), 91)),
    Row(478, Py, T(Ps)),
    Row(805, 0, Hi(Pd), M(T(Py), 87)),
};

// r0 = the tuple of the words, built by INSERT_SUBREG into IMPLICIT_DEF.
void pack(DrovaneInserter &I, const uint32_t *words, unsigned count)
{
    static const TargetRegisterClass *const Classes[] = {&Drovane::GP64RegsRegClass, &Drovane::GP96RegsRegClass,
                                                         &Drovane::GP128RegsRegClass};
    static const unsigned Indices[] = {Drovane::subreg_0, Drovane::subreg_1, Drovane::subreg_2, Drovane::subreg_3};
    const TargetRegisterClass *RC = Classes[count - 2];
    uint32_t Tuple = I.MRI.createVirtualRegister(RC);
    I.B.insertGeneric(TargetOpcode::IMPLICIT_DEF, Tuple);
    for (unsigned K = 0; K < count; ++K) {
        const uint32_t Next = K + 1 == count ? I.reg(0) : uint32_t(I.MRI.createVirtualRegister(RC));
        I.B.insertGeneric(TargetOpcode::INSERT_SUBREG, Next).addReg(Tuple).addReg(words[K]).addImm(Indices[K]);
        Tuple = Next;
    }
}

// 271-276 lengths, 286/288/290 scaled; count the components.
void lengthOrScaled(DrovaneInserter &I, unsigned count, bool scaled)
{
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    const unsigned Variant = scaled ? 1 : 0;
    if (count == 4)
        drovane_emit_rows(I,
                          I.ST.isa_implements_instructions_fma_pipe_all_comparisons ? drovane_row_seq(MaxOne, 0)
                                                                                    : drovane_row_seq(MaxTwo, 0),
                          Temps);
    const DrovaneRowSeq Acc = count == 2   ? drovane_row_seq(Two, Variant)
                              : count == 3 ? drovane_row_seq(Three, Variant)
                                           : drovane_row_seq(Four, Variant);
    drovane_emit_rows(I, Acc, Temps);
    const uint32_t Last = Temps[count];
    Temps[Rs] = I.B.newReg(false);
    I.B.expandF32Special(Temps[Rs], Last);
    if (!scaled) {
        Temps[D4] = Last;
        Temps[0] = I.reg(0);
        drovane_emit_rows(I, drovane_row_seq(LengthTail, 0), Temps);
        return;
    }
    uint32_t Words[4];
    for (unsigned K = 0; K < count; ++K) {
        Words[K] = I.B.op(drovane_opcode(803));
        I.B.addHigh(Temps[D1 + K], 0).addReg(Temps[Rs]).finish(0);
    }
    pack(I, Words, count);
}

// The packed half-precision pairs: 272, 274, 276, 287, 289, 291.
void packedPair(DrovaneInserter &I, unsigned n)
{
    uint32_t Temps[DROVANE_ROW_TEMPS] = {};
    const bool Scaled = n == 289 || n == 291;
    if (n == 272 || n == 287) {
        Temps[0] = I.reg(0);
        drovane_emit_rows(I, n == 272 ? drovane_row_seq(Form272, 0) : drovane_row_seq(Form287, 0), Temps);
        return;
    }
    const unsigned Variant = (n == 274 || n == 289) ? 0 : 1;
    if (!Scaled)
        Temps[0] = I.reg(0);
    if (I.ST.isa_implements_instruction_vn_asst3) {
        drovane_emit_rows(I, drovane_row_seq(Asst3First, Variant), Temps);
        const DrovaneRowSeq Rest = n == 289   ? drovane_row_seq(Asst3_289, 0)
                                   : n == 274 ? drovane_row_seq(Asst3_274, 0)
                                   : n == 291 ? drovane_row_seq(Asst3_291, 0)
                                              : drovane_row_seq(Asst3_276, 0);
        drovane_emit_rows(I, Rest, Temps);
        if (!Scaled)
            drovane_emit_rows(I, drovane_row_seq(Asst3LengthTail, 0), Temps);
    } else {
        drovane_emit_rows(I, Scaled ? drovane_row_seq(FormS, Variant) : drovane_row_seq(FormT, Variant), Temps);
    }
    if (Scaled) {
        const uint32_t Words[2] = {Temps[Pa], Temps[Pb]};
        pack(I, Words, 2);
    }
}

} // namespace

bool drovane_is_length_pseudo(unsigned n)
{
    return (n >= 271 && n <= 284) || (n >= 286 && n <= 291);
}

DrovaneInserterResult drovane_expand_length(DrovaneInserter &I, unsigned n)
{
    switch (n) {
    case 271:
    case 286:
        lengthOrScaled(I, 2, n == 286);
        break;
    case 273:
    case 288:
        lengthOrScaled(I, 3, n == 288);
        break;
    case 275:
    case 290:
        lengthOrScaled(I, 4, n == 290);
        break;
    case 272:
    case 274:
    case 276:
    case 287:
    case 289:
    case 291:
        packedPair(I, n);
        break;
    default:
        if (n < 277 || n > 284)
            return {false, I.MBB};
        I.B.expandUniformAccess(I.MI, drovane_opcode(n - 277 + 1657), drovane_opcode(n - 277 + 1114));
        break;
    }
    return {true, I.MBB};
}
