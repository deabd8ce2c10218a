#ifndef VEXA_DROVANE_CUSTOM_INSERTER_ROWS_H
#define VEXA_DROVANE_CUSTOM_INSERTER_ROWS_H

// Straight-line expansion sequences written as tables, one row per
// instruction: opcode, definition, sources with their modifiers and
// constants by bit pattern, trailing list. Every constant of a sequence
// stands in one row; the families emit the rows and the tests evaluate
// the same rows on host values.

#include <cstdint>
#include <cstring>

struct DrovaneInserter;

// What a row source is.
enum DrovaneRowSrcKind : uint8_t {
    DROVANE_ROW_NONE,
    // A register of the sequence: 0 its destination, 1.. its temporaries.
    DROVANE_ROW_TEMP,
    // The pseudo's operand Value, copied as it is (an immediate stays one).
    DROVANE_ROW_OPERAND,
    // The register of the pseudo's operand Value.
    DROVANE_ROW_OPERAND_REG,
    // A 64-bit immediate; 32-bit constants are their bit patterns.
    DROVANE_ROW_IMM,
    // A float immediate whose bit pattern Value holds.
    DROVANE_ROW_F32,
};

struct DrovaneRowSrc {
    uint8_t Kind;
    // Sub-register index of a temporary or operand-register source (0: the
    // whole register); an operand copied as it is keeps none.
    uint8_t SubReg;
    // The source's modifier list: up to two values, 0 for none (operand,
    // immediate and sub-register sources take the first only, as the
    // builder writes them).
    uint8_t Mod[2];
    int64_t Value;
};

// Row definitions: 0 the sequence's destination, 1.. temporaries; a wide
// row's new temporary is a GP64Regs register.
struct DrovaneRow {
    uint16_t Opcode;
    uint8_t Def;
    // Bit v set: the row belongs to variant v; 0: to every variant.
    uint8_t Variants;
    DrovaneRowSrc Src[4];
    uint8_t Trailing[2];
    bool Wide;
};

struct DrovaneRowSeq {
    const DrovaneRow *Rows;
    unsigned Count;
    // The variant of the sequence a member takes.
    unsigned Variant;
};

template <unsigned N> constexpr DrovaneRowSeq drovane_row_seq(const DrovaneRow (&rows)[N], unsigned variant)
{
    return DrovaneRowSeq{rows, N, variant};
}

// The row belongs to the variant.
constexpr bool drovane_row_in(const DrovaneRow &row, unsigned variant)
{
    return row.Variants == 0 || (row.Variants >> variant & 1u) != 0;
}

// Temporaries a sequence may name (1 .. DROVANE_ROW_TEMPS - 1).
enum : unsigned { DROVANE_ROW_TEMPS = 48 };

// Emits the rows of seq's variant before the builder's insertion point.
// temps[0] is the destination (0: a new register too); temps[k] != 0 on
// entry is a register the rows read as temporary k without defining it.
// Returns the last row's definition.
uint32_t drovane_emit_rows(DrovaneInserter &I, const DrovaneRowSeq &seq, uint32_t (&temps)[DROVANE_ROW_TEMPS]);
// The same with the pseudo's operand 0 as destination.
void drovane_emit_rows_into_r0(DrovaneInserter &I, const DrovaneRowSeq &seq);
// One row source as the next source of the builder's instruction.
void drovane_row_add_source(DrovaneInserter &I, const DrovaneRowSrc &S, const uint32_t (&temps)[DROVANE_ROW_TEMPS]);

// The notation of the tables.
namespace drovane_rows {

constexpr DrovaneRowSrc T(unsigned n)
{
    return DrovaneRowSrc{DROVANE_ROW_TEMP, 0, {0, 0}, int64_t(n)};
}
constexpr DrovaneRowSrc Lo(unsigned n)
{
    return DrovaneRowSrc{DROVANE_ROW_TEMP, 1, {0, 0}, int64_t(n)};
}
constexpr DrovaneRowSrc Hi(unsigned n)
{
    return DrovaneRowSrc{DROVANE_ROW_TEMP, 3, {0, 0}, int64_t(n)};
}
// opN as the pseudo holds it.
constexpr DrovaneRowSrc Op(unsigned n, uint8_t mod = 0)
{
    return DrovaneRowSrc{DROVANE_ROW_OPERAND, 0, {mod, 0}, int64_t(n)};
}
// rN, optionally through a sub-register.
constexpr DrovaneRowSrc R(unsigned n, uint8_t subReg = 0)
{
    return DrovaneRowSrc{DROVANE_ROW_OPERAND_REG, subReg, {0, 0}, int64_t(n)};
}
constexpr DrovaneRowSrc K(int64_t value)
{
    return DrovaneRowSrc{DROVANE_ROW_IMM, 0, {0, 0}, value};
}
// #f:c, by the float's bit pattern.
constexpr DrovaneRowSrc F(uint32_t bits)
{
    return DrovaneRowSrc{DROVANE_ROW_F32, 0, {0, 0}, int64_t(bits)};
}
// The source with modifier m (a second call adds a second value).
constexpr DrovaneRowSrc M(DrovaneRowSrc s, uint8_t m)
{
    if (s.Mod[0] == 0)
        s.Mod[0] = m;
    else
        s.Mod[1] = m;
    return s;
}
// -x: modifier 114.
constexpr DrovaneRowSrc Neg(DrovaneRowSrc s)
{
    return M(s, 114);
}
constexpr DrovaneRow Row(unsigned opcode, unsigned def, DrovaneRowSrc a = {}, DrovaneRowSrc b = {},
                         DrovaneRowSrc c = {}, DrovaneRowSrc d = {}, uint8_t trail1 = 0, uint8_t trail2 = 0)
{
    return DrovaneRow{uint16_t(opcode), uint8_t(def), 0, {a, b, c, d}, {trail1, trail2}, false};
}
// A row with a trailing list and fewer than four sources.
constexpr DrovaneRow RowL(unsigned opcode, unsigned def, uint8_t trail1, uint8_t trail2, DrovaneRowSrc a,
                          DrovaneRowSrc b = {}, DrovaneRowSrc c = {}, DrovaneRowSrc d = {})
{
    return DrovaneRow{uint16_t(opcode), uint8_t(def), 0, {a, b, c, d}, {trail1, trail2}, false};
}
// The row only in the variants of the mask (bit v: variant v).
constexpr DrovaneRow Only(unsigned mask, DrovaneRow row)
{
    row.Variants = uint8_t(mask);
    return row;
}
constexpr DrovaneRow Wide(DrovaneRow row)
{
    row.Wide = true;
    return row;
}

} // namespace drovane_rows

#endif
