// The simplifier's integer and bitwise rules, one row per rewrite: the add
// forms with symbols and pointers, subtract, multiply, divide, the shifts,
// the bitwise operations with their complements and factorings, the
// bit-reversal idiom, unsigned max and min.

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/compiler/lir/lir_simplify_fixture.h"

namespace {

using namespace lir_simplify_test;

// Lane width changes the preferred form: a multiply by a power of two becomes a shift on 8-bit
// lanes, while 32-bit lanes keep the multiply.
const lir_type kI8x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 4);
const lir_type kI64 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);

// One rewrite case with a single gate, finite_math, which matters here just for negating float
// comparisons. The other options stay as the fixture left them.
struct Row {
    const char *what;
    uint8_t finite_math;
    std::function<lir_node *()> build;
    const char *expected;
};

class LirSimplifyInteger : public LirSimplifyRules {
  protected:
    // The gate is set before build runs, and it is written for each row, so a row that turns it on
    // does not affect the next one. A mismatch is reported under the row's text and the remaining
    // rows still run.
    void check(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            options.finite_math = row.finite_math;
            EXPECT_EQ(render(simplify(row.build())), row.expected);
        }
    }
};

TEST_F(LirSimplifyInteger, AddSubtractMultiplyDivide)
{
    lir_node *i = input("i", kI4), *j = input("j", kI4), *k = input("k", kI4);
    lir_node *b = input("b", kI8x4), *s = input("s", kI32), *w = input("w", kI64);
    // Built directly rather than through input, so its printed name has to be registered by hand
    // on the next line.
    lir_node *sym = node(inputs, CMPBE_OP_SYMBOL_INT_REF, kI4);
    names.name(sym, "sym");
    // Both pointer widths are needed: offsets of a 64-bit pointer are narrowed to 32 bits and
    // sign-extended, while those of a 32-bit pointer already have the right width.
    const lir_type p64 = lir_type_make_pointer(LIR_SIZE_CLASS_64, 1);
    const lir_type p32 = lir_type_make_pointer(LIR_SIZE_CLASS_32, 1);
    lir_node *p = input("p", p64), *q = input("q", p32), *o = input("o", kI64), *m = input("m", kI32);
    // The value is cut to the lane, so ~0ull stands for all ones and prints as -1*4.
    auto ic = [&](uint64_t v) { return ints(kI4, {v, v, v, v}); };
    // The result type comes from the first operand. That does not fit the row where an integer
    // plus a pointer-typed zero yields a pointer, which names its type through op.
    auto bin = [&](uint32_t opcode, lir_node *a, lir_node *c) { return op(opcode, a->type, {a, c}); };
    // Constants are gathered where two meet: 10 - (3 - y) is y + 7 and 10 - (y + 3) is 7 - y.
    // Subtracting a constant turns into adding its negation, so later rules see one form. (i << 2)
    // * 4 combines to a factor of 16 and is written as a multiply on 32-bit lanes. Unsigned
    // division by all ones divides by the largest value, so unlike the signed case it is not a
    // negation.
    const std::vector<Row> rows = {
        {"a symbol reference goes first", 0, [&] { return bin(CMPBE_OP_ADD, i, sym); }, "ADD(sym,i)"},
        {"(s + k) + y keeps the symbol outermost", 0,
         [&] { return bin(CMPBE_OP_ADD, bin(CMPBE_OP_ADD, sym, ic(4)), j); }, "ADD(sym,ADD(j,4*4))"},
        {"a 64-bit pointer plus an arbitrary offset gets the offset cut to 32 bits", 0,
         [&] {
             return op(CMPBE_OP_ADD, p64, {p, o});
         },
         "ADD(p,SEXT(TRUNC(o)))"},
        {"a sign-extended offset is left alone", 0,
         [&] {
             // The offset is already a sign-extended 32-bit value, so cutting and extending it
             // again would give the same number and just add nodes.
             return op(CMPBE_OP_ADD, p64, {p, op(CMPBE_OP_SEXT, kI64, {s})});
         },
         "ADD(p,SEXT(s))"},
        {"a scaled offset is left alone", 0,
         [&] {
             // A multiply counts as an offset in its final form, so the truncation of the
             // arbitrary-offset row is not applied to it.
             return op(CMPBE_OP_ADD, p64, {p, op(CMPBE_OP_MUL, kI64, {o, ints(kI64, {16})})});
         },
         "ADD(p,MUL(o,16))"},
        {"p + (x + y) adds x to the pointer first", 0,
         [&] {
             // Both offsets end up in one 32-bit sum that is extended once, leaving a single
             // pointer add. This is the same final shape as the next row reaches from the other
             // grouping.
             lir_node *o2 = input("o2", kI64);
             return op(CMPBE_OP_ADD, p64, {p, op(CMPBE_OP_ADD, kI64, {o, o2})});
         },
         "ADD(p,SEXT(ADD(TRUNC(o),TRUNC(o2))))"},
        {"(p + q) + y on a 64-bit pointer adds the offsets in 32 bits", 0,
         [&] {
             // Truncating the extended s gives s back, so just o needs a TRUNC in the combined
             // offset.
             lir_node *base = op(CMPBE_OP_ADD, p64, {p, op(CMPBE_OP_SEXT, kI64, {s})});
             return op(CMPBE_OP_ADD, p64, {base, o});
         },
         "ADD(p,SEXT(ADD(s,TRUNC(o))))"},
        {"(p + q) + y on a 32-bit pointer adds the offsets first", 0,
         [&] {
             // The pointer and both offsets are 32 bits wide, so regrouping needs neither a
             // truncation nor an extension.
             return op(CMPBE_OP_ADD, p32, {op(CMPBE_OP_ADD, p32, {q, m}), s});
         },
         "ADD(q,ADD(m,s))"},
        {"x + 0", 0, [&] { return bin(CMPBE_OP_ADD, i, ic(0)); }, "i"},
        {"a pointer's zero offset leaves the integer cast to a pointer", 0,
         [&] {
             // The zero has the pointer type and m is the integer. Returning m itself would change
             // the type of the result, hence the cast.
             return op(CMPBE_OP_ADD, p32, {m, ints(p32, {0})});
         },
         "BITCAST(m)"},
        {"(c1 - x) + c2 folds the constants, through a swizzle", 0,
         [&] {
             // The swizzle swaps neighbours, so 10/20/30/40 is read as 20/10/40/30, and adding 1
             // gives 21/11/41/31. The variable operand has to be swizzled in the same way to stay
             // in step with the constants.
             lir_node *d = bin(CMPBE_OP_SUB, ints(kI4, {10, 20, 30, 40}), i);
             return bin(CMPBE_OP_ADD, lanes_op(CMPBE_OP_SWIZZLE, kI4, {1, 0, 3, 2}, {d}), ic(1));
         },
         "SUB(21/11/41/31,SWIZZLE<1,0,3,2>(i))"},
        {"x + (0 - y) is x - y", 0, [&] { return bin(CMPBE_OP_ADD, i, bin(CMPBE_OP_SUB, ic(0), j)); }, "SUB(i,j)"},
        {"x*r + y*r factors", 0, [&] { return bin(CMPBE_OP_ADD, bin(CMPBE_OP_MUL, i, k), bin(CMPBE_OP_MUL, j, k)); },
         "MUL(ADD(i,j),k)"},
        {"x*r + r*y factors with the shared operand moved", 0,
         [&] { return bin(CMPBE_OP_ADD, bin(CMPBE_OP_MUL, i, k), bin(CMPBE_OP_MUL, k, j)); }, "MUL(ADD(i,j),k)"},
        {"integer (x + 1) + 2 is x + 3", 0, [&] { return bin(CMPBE_OP_ADD, bin(CMPBE_OP_ADD, i, ic(1)), ic(2)); },
         "ADD(i,3*4)"},
        {"x - c adds the negated constant", 0, [&] { return bin(CMPBE_OP_SUB, i, ic(5)); }, "ADD(i,-5*4)"},
        {"c1 - (c2 - y)", 0, [&] { return bin(CMPBE_OP_SUB, ic(10), bin(CMPBE_OP_SUB, ic(3), j)); }, "ADD(j,7*4)"},
        {"c1 - (y + c2)", 0, [&] { return bin(CMPBE_OP_SUB, ic(10), bin(CMPBE_OP_ADD, j, ic(3))); }, "SUB(7*4,j)"},
        {"x - (0 - y)", 0, [&] { return bin(CMPBE_OP_SUB, i, bin(CMPBE_OP_SUB, ic(0), j)); }, "ADD(i,j)"},
        {"x*r - y*r factors", 0, [&] { return bin(CMPBE_OP_SUB, bin(CMPBE_OP_MUL, i, k), bin(CMPBE_OP_MUL, j, k)); },
         "MUL(SUB(i,j),k)"},
        {"x * 0", 0, [&] { return bin(CMPBE_OP_MUL, i, ic(0)); }, "0*4"},
        {"x * 1", 0, [&] { return bin(CMPBE_OP_MUL, i, ic(1)); }, "i"},
        {"x * -1", 0, [&] { return bin(CMPBE_OP_MUL, i, ic(~0ull)); }, "SUB(0*4,i)"},
        {"with 8-bit lanes x * 8 is x << 3", 0,
         [&] {
             return bin(CMPBE_OP_MUL, b, ints(kI8x4, {8, 8, 8, 8}));
         },
         "SHL(b,3*4)"},
        {"per lane powers of two on 8-bit lanes", 0,
         [&] {
             // Each lane gets its own logarithm: 1, 2, 4 and 128 are 2 to the power 0, 1, 2 and 7.
             // One lane that is not a power of two would leave no such shift.
             return bin(CMPBE_OP_MUL, b, ints(kI8x4, {1, 2, 4, 128}));
         },
         "SHL(b,0/1/2/7)"},
        {"with 32-bit lanes x * 8 stays", 0, [&] { return bin(CMPBE_OP_MUL, i, ic(8)); }, "MUL(i,8*4)"},
        {"zext(x) * 2^32 places x in the upper half", 0,
         [&] {
             // Multiplying by 2^32 moves the 32-bit value up by 32 places and leaves the low half
             // zero, which is one widening instead of a 64-bit multiply.
             return op(CMPBE_OP_MUL, kI64, {op(CMPBE_OP_ZEXT, kI64, {s}), ints(kI64, {1ull << 32})});
         },
         "WIDEN_HIGH(s)"},
        {"(s << 2) * 4 is one shift, a multiply again on 32-bit lanes", 0,
         [&] { return bin(CMPBE_OP_MUL, bin(CMPBE_OP_SHL, i, ic(2)), ic(4)); }, "MUL(i,16*4)"},
        {"(y + k) * c distributes", 0, [&] { return bin(CMPBE_OP_MUL, bin(CMPBE_OP_ADD, i, ic(2)), ic(3)); },
         "ADD(MUL(i,3*4),6*4)"},
        {"sext(y + k) * c distributes over the extended operands", 0,
         [&] {
             lir_node *sum = op(CMPBE_OP_ADD, kI32, {s, ints(kI32, {5})});
             return op(CMPBE_OP_MUL, kI64, {op(CMPBE_OP_SEXT, kI64, {sum}), ints(kI64, {3})});
         },
         "ADD(MUL(SEXT(s),3),15)"},
        {"x / 1", 0, [&] { return bin(CMPBE_OP_SDIV, i, ic(1)); }, "i"},
        {"signed x / -1 negates", 0, [&] { return bin(CMPBE_OP_SDIV, i, ic(~0ull)); }, "SUB(0*4,i)"},
        {"unsigned x / -1 stays", 0, [&] { return bin(CMPBE_OP_UDIV, i, ic(~0ull)); }, "UDIV(i,-1*4)"},
        {"1 / (1 / y)", 0, [&] { return bin(CMPBE_OP_UDIV, ic(1), bin(CMPBE_OP_UDIV, ic(1), j)); }, "j"},
        {"-1 / (-1 / y)", 0, [&] { return bin(CMPBE_OP_SDIV, ic(~0ull), bin(CMPBE_OP_SDIV, ic(~0ull), j)); }, "j"},
        {"1 / (-1 / y) negates", 0, [&] { return bin(CMPBE_OP_SDIV, ic(1), bin(CMPBE_OP_SDIV, ic(~0ull), j)); },
         "SUB(0*4,j)"},
        {"64-bit adds are integers, not pointers", 0, [&] { return bin(CMPBE_OP_ADD, w, o); }, "ADD(w,o)"},
    };
    check(rows);
}

TEST_F(LirSimplifyInteger, Shifts)
{
    lir_node *i = input("i", kI4), *j = input("j", kI4), *k = input("k", kI4), *b = input("b", kI8x4);
    auto ic = [&](uint64_t v) { return ints(kI4, {v, v, v, v}); };
    auto bin = [&](uint32_t opcode, lir_node *a, lir_node *c) { return op(opcode, a->type, {a, c}); };
    // Amounts count modulo the lane width, so shifting 32-bit lanes by 32 or 64 is a shift by 0.
    // That also limits merging: 3 + 2 = 5 is fine, but 30 + 2 = 32 would wrap to 0 and return x
    // where the two shifts give 0. A mask of 63 keeps the five bits a shift reads and can go,
    // while 15 drops bit 4 and must stay. An arithmetic shift keeps the sign bit for any amount,
    // so a later logical shift by 31 can read x directly.
    const std::vector<Row> rows = {
        {"0 shifted", 0, [&] { return bin(CMPBE_OP_SHL, ic(0), j); }, "0*4"},
        {"a 32-bit shift by 32 is x", 0, [&] { return bin(CMPBE_OP_SHL, i, ic(32)); }, "i"},
        {"by 64 as well, arithmetic", 0, [&] { return bin(CMPBE_OP_ASHR, i, ic(64)); }, "i"},
        {"x >>logical 16 is the upper half zero-extended", 0, [&] { return bin(CMPBE_OP_LSHR, i, ic(16)); },
         "ZEXT(NARROW_HIGH(i))"},
        {"x >>arith 16 sign-extends the upper half", 0, [&] { return bin(CMPBE_OP_ASHR, i, ic(16)); },
         "SEXT(NARROW_HIGH(i))"},
        {"(x << 16) >>arith 16 sign-extends the low half", 0,
         [&] { return bin(CMPBE_OP_ASHR, bin(CMPBE_OP_SHL, i, ic(16)), ic(16)); }, "SEXT(TRUNC(i))"},
        {"(x * 65536) >>arith 16 as well", 0,
         [&] { return bin(CMPBE_OP_ASHR, bin(CMPBE_OP_MUL, i, ic(65536)), ic(16)); }, "SEXT(TRUNC(i))"},
        {"shifts of one kind add up", 0, [&] { return bin(CMPBE_OP_LSHR, bin(CMPBE_OP_LSHR, i, ic(3)), ic(2)); },
         "LSHR(i,5*4)"},
        {"but not past the lane", 0, [&] { return bin(CMPBE_OP_LSHR, bin(CMPBE_OP_LSHR, i, ic(30)), ic(2)); },
         "LSHR(LSHR(i,30*4),2*4)"},
        {"(x >> 4) << 4 clears the low bits", 0, [&] { return bin(CMPBE_OP_SHL, bin(CMPBE_OP_LSHR, i, ic(4)), ic(4)); },
         "AND(i,-16*4)"},
        {"x << 3 on 32-bit lanes is x * 8", 0, [&] { return bin(CMPBE_OP_SHL, i, ic(3)); }, "MUL(i,8*4)"},
        {"x << 3 on 8-bit lanes stays", 0,
         [&] {
             // The counterpart of the row above: on 8-bit lanes the shift is the preferred form,
             // so it is not turned into a multiply by 8.
             return bin(CMPBE_OP_SHL, b, ints(kI8x4, {3, 3, 3, 3}));
         },
         "SHL(b,3*4)"},
        {"(x * 16) >>logical 4 clears the high bits", 0,
         [&] { return bin(CMPBE_OP_LSHR, bin(CMPBE_OP_MUL, i, ic(16)), ic(4)); }, "AND(i,268435455*4)"},
        {"(x >>arith 3) >>logical 31 reads the sign", 0,
         [&] { return bin(CMPBE_OP_LSHR, bin(CMPBE_OP_ASHR, i, k), ic(31)); }, "LSHR(i,31*4)"},
        {"an amount masked to the lane needs no mask", 0,
         [&] { return bin(CMPBE_OP_LSHR, i, bin(CMPBE_OP_AND, j, ic(63))); }, "LSHR(i,j)"},
        {"a narrower mask stays", 0, [&] { return bin(CMPBE_OP_LSHR, i, bin(CMPBE_OP_AND, j, ic(15))); },
         "LSHR(i,AND(j,15*4))"},
    };
    // The masks print as decimals: -16 is 0xfffffff0, what is left after clearing four low bits,
    // and 268435455 is 0x0fffffff, what is left after clearing four high bits.
    check(rows);
}

TEST_F(LirSimplifyInteger, BitwiseOperations)
{
    lir_node *i = input("i", kI4), *j = input("j", kI4), *k = input("k", kI4);
    lir_node *x = input("x", kV4), *y = input("y", kV4), *c = input("c", kB4);
    auto ic = [&](uint64_t v) { return ints(kI4, {v, v, v, v}); };
    // The second parameter is d because c already names the boolean input in this test.
    auto bin = [&](uint32_t opcode, lir_node *a, lir_node *d) { return op(opcode, a->type, {a, d}); };
    // Each call builds a new comparison, so a row that wants the same one twice has to hold on to
    // the node.
    auto less = [&] { return op(CMPBE_OP_FCMP, kB4, {x, y}, 15); };
    // (x * 16) has four zero low bits, so or-ing in 3 cannot carry and equals an add; 16 is bit 4,
    // which x may already have set, so that row stays. Factoring out a shared shift amount or
    // operand is valid because these operations work bit by bit, and it saves one operation.
    const std::vector<Row> rows = {
        {"x & 0", 0, [&] { return bin(CMPBE_OP_AND, i, ic(0)); }, "0*4"},
        {"x & -1", 0, [&] { return bin(CMPBE_OP_AND, i, ic(~0ull)); }, "i"},
        {"x & 0xFFFF on 32-bit integers is zext(trunc(x))", 0, [&] { return bin(CMPBE_OP_AND, i, ic(0xffff)); },
         "ZEXT(TRUNC(i))"},
        {"a boolean mask counts by its truth value, no extension", 0,
         [&] {
             // The lanes hold 0xffff rather than all ones. As integers they would cut the value to
             // its low half, the ZEXT(TRUNC) form above; as booleans they are simply true, so c
             // comes back unchanged.
             uint32_t lanes[4] = {0xffff, 0xffff, 0xffff, 0xffff};
             return bin(CMPBE_OP_AND, c, lir_build_const_from_bytes(&context, entry, kB4, lanes));
         },
         "c"},
        {"x & nand(z, z) is and-not", 0, [&] { return bin(CMPBE_OP_AND, i, bin(CMPBE_OP_NAND, j, j)); }, "ANDNOT(i,j)"},
        {"the nand first, through a bit cast", 0,
         [&] {
             // nand(x, x) is the complement of x and a bit cast keeps the bits, so the complement
             // can be taken from below the cast. The cast then moves onto x, and the complemented
             // operand goes second.
             lir_node *n = op(CMPBE_OP_NAND, kV4, {x, x});
             return bin(CMPBE_OP_AND, op(CMPBE_OP_BITCAST, kI4, {n}), i);
         },
         "ANDNOT(i,BITCAST(x))"},
        {"(x == 0) & (y == 0) is (x | y) == 0", 0,
         [&] {
             // An or is zero exactly when both inputs are zero, so one comparison replaces two.
             return op(CMPBE_OP_AND, kB4,
                       {op(CMPBE_OP_ICMP, kB4, {i, ic(0)}, 0), op(CMPBE_OP_ICMP, kB4, {j, ic(0)}, 0)});
         },
         "ICMP#0(OR(i,j),0*4)"},
        {"(x == -1) & (y == -1) is (x & y) == -1", 0,
         [&] {
             // For all ones the combining operation changes to an and, because an and has all bits
             // set exactly when both inputs do.
             return op(CMPBE_OP_AND, kB4,
                       {op(CMPBE_OP_ICMP, kB4, {i, ic(~0ull)}, 0), op(CMPBE_OP_ICMP, kB4, {j, ic(~0ull)}, 0)});
         },
         "ICMP#0(AND(i,j),-1*4)"},
        {"(x >= 0) & (y >= 0) is (x | y) >= 0", 0,
         [&] {
             // A signed value is at least 0 when its top bit is clear, and the or has a clear top
             // bit exactly when both inputs have one.
             return op(CMPBE_OP_AND, kB4,
                       {op(CMPBE_OP_ICMP, kB4, {i, ic(0)}, 6), op(CMPBE_OP_ICMP, kB4, {j, ic(0)}, 6)});
         },
         "ICMP#6(OR(i,j),0*4)"},
        {"different codes do not factor", 0,
         [&] {
             // The comparisons have codes 6 and 2, and no single test of a combined value stands
             // for both, so the and stays.
             return op(CMPBE_OP_AND, kB4,
                       {op(CMPBE_OP_ICMP, kB4, {i, ic(0)}, 6), op(CMPBE_OP_ICMP, kB4, {j, ic(0)}, 2)});
         },
         "AND(ICMP#6(i,0*4),ICMP#2(j,0*4))"},
        {"shifts by one amount factor", 0,
         [&] { return bin(CMPBE_OP_AND, bin(CMPBE_OP_ASHR, i, k), bin(CMPBE_OP_ASHR, j, k)); }, "ASHR(AND(i,j),k)"},
        {"(x | r) & (r | y) factors", 0,
         [&] { return bin(CMPBE_OP_AND, bin(CMPBE_OP_OR, i, k), bin(CMPBE_OP_OR, k, j)); }, "OR(AND(i,j),k)"},
        {"x & ~0", 0, [&] { return bin(CMPBE_OP_ANDNOT, i, ic(0)); }, "i"},
        {"x & ~-1", 0, [&] { return bin(CMPBE_OP_ANDNOT, i, ic(~0ull)); }, "0*4"},
        {"0 & ~y", 0, [&] { return bin(CMPBE_OP_ANDNOT, ic(0), j); }, "0*4"},
        {"shift(a, k) & ~shift(b, k)", 0,
         [&] { return bin(CMPBE_OP_ANDNOT, bin(CMPBE_OP_LSHR, i, k), bin(CMPBE_OP_LSHR, j, k)); },
         "LSHR(ANDNOT(i,j),k)"},
        {"nand of a float less-than with itself needs finite_math", 0,
         [&] {
             // With a NaN operand x < y is false and its negation true, while x >= y is false as
             // well. Swapping the code is right just when NaN is ruled out.
             lir_node *l = less();
             return op(CMPBE_OP_NAND, kB4, {l, l});
         },
         "NAND(FCMP#15(x,y),FCMP#15(x,y))"},
        {"with it, it is greater-or-equal", 1,
         [&] {
             // The graph is the one from the row before with the gate turned on. The complement
             // disappears into the comparison code, 15 becoming 12.
             lir_node *l = less();
             return op(CMPBE_OP_NAND, kB4, {l, l});
         },
         "FCMP#12(x,y)"},
        {"nand(x, 0)", 0, [&] { return bin(CMPBE_OP_NAND, i, ic(0)); }, "-1*4"},
        {"nand(x, -1)", 0, [&] { return bin(CMPBE_OP_NAND, i, ic(~0ull)); }, "NAND(i,i)"},
        {"nand of an and with itself", 0,
         [&] {
             // A nand of a value with itself is a plain complement, and the complement of an and
             // is the nand of its operands, so one node replaces two.
             lir_node *a = bin(CMPBE_OP_AND, i, j);
             return bin(CMPBE_OP_NAND, a, a);
         },
         "NAND(i,j)"},
        {"nand of two equal ors", 0, [&] { return bin(CMPBE_OP_NAND, bin(CMPBE_OP_OR, i, j), bin(CMPBE_OP_OR, i, j)); },
         "NOR(i,j)"},
        {"nand of shifts by one amount", 0,
         [&] { return bin(CMPBE_OP_NAND, bin(CMPBE_OP_ASHR, i, k), bin(CMPBE_OP_ASHR, j, k)); }, "ASHR(NAND(i,j),k)"},
        {"nor(x, 0)", 0, [&] { return bin(CMPBE_OP_NOR, i, ic(0)); }, "NAND(i,i)"},
        {"nor(x, -1)", 0, [&] { return bin(CMPBE_OP_NOR, i, ic(~0ull)); }, "0*4"},
        {"x | nand(z, z) is or-not", 0, [&] { return bin(CMPBE_OP_OR, bin(CMPBE_OP_NAND, j, j), i); }, "ORNOT(i,j)"},
        {"x | -1", 0, [&] { return bin(CMPBE_OP_OR, i, ic(~0ull)); }, "-1*4"},
        {"x | 0", 0, [&] { return bin(CMPBE_OP_OR, i, ic(0)); }, "i"},
        {"(x * 16) | 3 is an add", 0, [&] { return bin(CMPBE_OP_OR, bin(CMPBE_OP_MUL, i, ic(16)), ic(3)); },
         "ADD(MUL(i,16*4),3*4)"},
        {"(x * 16) | 16 stays", 0, [&] { return bin(CMPBE_OP_OR, bin(CMPBE_OP_MUL, i, ic(16)), ic(16)); },
         "OR(MUL(i,16*4),16*4)"},
        {"shifts by one amount factor under or", 0,
         [&] { return bin(CMPBE_OP_OR, bin(CMPBE_OP_SHL, i, k), bin(CMPBE_OP_SHL, j, k)); }, "SHL(OR(i,j),k)"},
        {"(x & r) | (y & r) factors", 0,
         [&] { return bin(CMPBE_OP_OR, bin(CMPBE_OP_AND, i, k), bin(CMPBE_OP_AND, j, k)); }, "AND(OR(i,j),k)"},
        {"x | ~0", 0, [&] { return bin(CMPBE_OP_ORNOT, i, ic(0)); }, "-1*4"},
        {"x | ~-1", 0, [&] { return bin(CMPBE_OP_ORNOT, i, ic(~0ull)); }, "i"},
        {"xnor(x, 0)", 0, [&] { return bin(CMPBE_OP_XNOR, i, ic(0)); }, "NAND(i,i)"},
        {"xnor(x, -1)", 0, [&] { return bin(CMPBE_OP_XNOR, i, ic(~0ull)); }, "i"},
        {"x ^ all-ones over an and is a nand", 0, [&] { return bin(CMPBE_OP_XOR, bin(CMPBE_OP_AND, i, j), ic(~0ull)); },
         "NAND(i,j)"},
        {"x ^ all-ones over an xor is an xnor", 0,
         [&] { return bin(CMPBE_OP_XOR, bin(CMPBE_OP_XOR, i, j), ic(~0ull)); }, "XNOR(i,j)"},
        {"x ^ all-ones is nand(x, x)", 0, [&] { return bin(CMPBE_OP_XOR, i, ic(~0ull)); }, "NAND(i,i)"},
        {"a boolean's negation is the negated comparison", 1,
         [&] {
             // Exclusive or with a true constant negates a boolean, so this reaches the same
             // comparison as the nand of a less-than with itself, under the same gate.
             return op(CMPBE_OP_XOR, kB4, {less(), lir_build_bool_const(&context, entry, 1, 4, LIR_SIZE_CLASS_32)});
         },
         "FCMP#12(x,y)"},
        {"x ^ 0", 0, [&] { return bin(CMPBE_OP_XOR, i, ic(0)); }, "i"},
        {"umax(x, 0)", 0, [&] { return bin(CMPBE_OP_UMAX, i, ic(0)); }, "i"},
        {"umin(x, 0)", 0, [&] { return bin(CMPBE_OP_UMIN, i, ic(0)); }, "0*4"},
    };
    check(rows);
    // An all-lanes equality negates into an any-lane inequality.
    lir_node *e = op(CMPBE_OP_ICMP_ALL, kB4, {i, j}, 0);
    // Not all lanes equal means at least one lane differs, so both the opcode and the comparison
    // code have to change.
    lir_node *r = simplify(op(CMPBE_OP_NAND, kB4, {e, e}));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(render(r), "ICMP_ANY#1(i,j)");
    // Code 0 is equality and 1 inequality. The payload is checked as well as the text, since it is
    // what later code reads.
    EXPECT_EQ(r->payload.imm.value, 1u);
}

// The five stages of a 32-bit bit reversal in the two written forms and
// either operand order, with the half swap first or last.
TEST_F(LirSimplifyInteger, BitReversalIdiom)
{
    lir_node *x = input("x", kI32);
    auto word = [&](uint64_t v) { return ints(kI32, {v}); };
    auto bin = [&](uint32_t opcode, lir_node *a, lir_node *b) { return op(opcode, kI32, {a, b}); };
    // The columns are the shift amount, the multiplier for the same shift to the left, the mask of
    // the low bits in each pair and the mask of the high ones. The multiplier is 1 shifted by the
    // amount, for example 1 << 4 = 0x10.
    const uint32_t rows[4][4] = {{1, 2, 0x55555555u, 0xAAAAAAAAu},
                                 {2, 4, 0x33333333u, 0xCCCCCCCCu},
                                 {4, 0x10, 0x0F0F0F0Fu, 0xF0F0F0F0u},
                                 {8, 0x100, 0x00FF00FFu, 0xFF00FF00u}};
    // One stage swaps neighbouring groups of bits. For row 0 the first form is ((v * 2) &
    // 0xAAAAAAAA) | ((v >> 1) & 0x55555555). The second form masks before it shifts, so the two
    // masks trade places. broken_mask is XORed into one mask, so 0 leaves the stage intact.
    auto stage = [&](lir_node *v, uint32_t s, bool written_b, bool swapped, uint32_t broken_mask) {
        const uint32_t *r = rows[s];
        lir_node *a, *b;
        if (!written_b) {
            a = bin(CMPBE_OP_AND, bin(CMPBE_OP_MUL, v, word(r[1])), word(r[3] ^ broken_mask));
            b = bin(CMPBE_OP_AND, bin(CMPBE_OP_LSHR, v, word(r[0])), word(r[2]));
        } else {
            a = bin(CMPBE_OP_MUL, bin(CMPBE_OP_AND, v, word(r[2] ^ broken_mask)), word(r[1]));
            b = bin(CMPBE_OP_LSHR, bin(CMPBE_OP_AND, v, word(r[3])), word(r[0]));
        }
        return swapped ? bin(CMPBE_OP_OR, b, a) : bin(CMPBE_OP_OR, a, b);
    };
    // Exchanges the 16-bit halves: the multiply by 0x10000 moves the low half up, and the
    // extracted high half comes back zero-extended. This is the shape the shift rules give a
    // logical shift by 16.
    auto half_swap = [&](lir_node *v) {
        lir_node *high = op(CMPBE_OP_ZEXT, kI32,
                            {op(CMPBE_OP_NARROW_HIGH, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1), {v})});
        return bin(CMPBE_OP_OR, bin(CMPBE_OP_MUL, v, word(0x10000)), high);
    };
    struct Case {
        const char *what;
        bool half_first, broken;
        uint32_t order[4];
        // Null means that no bit reversal may be recognised in the result.
        const char *expected;
    };
    // Each stage flips one bit of a bit's position and the half swap flips the fifth, so the order
    // does not matter. With all five done, position n ends at 31 - n: bit 5, for instance, lands
    // at 26.
    const Case cases[] = {
        {"half swap last", false, false, {0, 1, 2, 3}, "BITREVERSE(x)"},
        {"half swap first, stages reversed", true, false, {3, 2, 1, 0}, "BITREVERSE(x)"},
        {"a wrong mask", false, true, {0, 1, 2, 3}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_node *v = c.half_first ? half_swap(x) : x;
        // The second and fourth stages use the second written form, and the last two swap the
        // operands of the or, so one chain covers all four combinations. The broken case changes
        // the second stage, where the mask 0x33333333 becomes 0x33333332.
        for (uint32_t k = 0; k < 4; k++)
            v = stage(v, c.order[k], k % 2 == 1, k >= 2, c.broken && k == 1 ? 1u : 0u);
        if (!c.half_first)
            v = half_swap(v);
        lir_node *r = simplify(v);
        if (c.expected != nullptr) {
            EXPECT_EQ(render(r), c.expected);
        } else {
            // Other rules may still rewrite parts of the broken graph, so its exact text is left
            // open and just the absence of the reversal is checked.
            EXPECT_EQ(render(r).find("BITREVERSE"), std::string::npos);
        }
    }
}

// The factoring helper on its own: a node that does not have the shape
// comes back, the plain form wins over the commuted ones.
TEST_F(LirSimplifyInteger, FactorHelper)
{
    lir_node *i = input("i", kI4), *j = input("j", kI4), *k = input("k", kI4);
    // The shared operand k is second in both products, which is the form the helper accepts
    // without trying other operand orders.
    lir_node *plain = op(CMPBE_OP_ADD, kI4, {op(CMPBE_OP_MUL, kI4, {i, k}), op(CMPBE_OP_MUL, kI4, {j, k})});
    EXPECT_EQ(render(lir_simplify_factor(&context, plain, 2, 0, CMPBE_OP_ADD, false)), "MUL(ADD(i,j),k)");
    lir_node *commuted = op(CMPBE_OP_ADD, kI4, {op(CMPBE_OP_MUL, kI4, {k, i}), op(CMPBE_OP_MUL, kI4, {j, k})});
    // The very same node comes back when nothing matched, so a caller can detect that by comparing
    // pointers. The last argument decides whether a shared operand in different positions may be
    // matched.
    EXPECT_EQ(lir_simplify_factor(&context, commuted, 2, 0, CMPBE_OP_ADD, false), commuted);
    EXPECT_EQ(render(lir_simplify_factor(&context, commuted, 2, 0, CMPBE_OP_ADD, true)), "MUL(ADD(i,j),k)");
    // Both sides share k, but one is a multiply and the other an and. No common operation can be
    // pulled out, even with the commuted forms allowed.
    lir_node *mixed = op(CMPBE_OP_ADD, kI4, {op(CMPBE_OP_MUL, kI4, {i, k}), op(CMPBE_OP_AND, kI4, {j, k})});
    EXPECT_EQ(lir_simplify_factor(&context, mixed, 2, 0, CMPBE_OP_ADD, true), mixed);
}

} // namespace

namespace {

using namespace lir_simplify_test;

// Random graphs of the integer and bitwise opcodes at every lane width,
// with constants the rules look for (zero, one, all ones, powers of two,
// lane masks, shift amounts at and past the lane), agree bit for bit in
// the evaluator before and after every node is simplified. Divisors are
// never zero; a rewrite cycle runs out of its pool budget and fails.
TEST_F(LirSimplifyDifferential, RandomIntegerGraphsKeepTheirBits)
{
    // A fixed seed repeats the same number sequence on each run, and the trial number in the trace
    // tells which graph failed.
    std::mt19937 rng(204);
    // All of these take two operands, so the loop below adds both without asking the opcode table.
    const uint32_t ops[] = {CMPBE_OP_ADD,  CMPBE_OP_SUB,  CMPBE_OP_MUL,  CMPBE_OP_AND,   CMPBE_OP_ANDNOT,
                            CMPBE_OP_NAND, CMPBE_OP_NOR,  CMPBE_OP_OR,   CMPBE_OP_ORNOT, CMPBE_OP_XNOR,
                            CMPBE_OP_XOR,  CMPBE_OP_UMAX, CMPBE_OP_UMIN, CMPBE_OP_ASHR,  CMPBE_OP_LSHR,
                            CMPBE_OP_SHL,  CMPBE_OP_SDIV, CMPBE_OP_UDIV};
    const uint32_t op_count = sizeof ops / sizeof ops[0];
    uint32_t rewrites = 0;
    for (uint32_t trial = 0; trial < 1200; trial++) {
        SCOPED_TRACE(trial);
        // Used directly as the size class, so the classes for 8, 16, 32 and 64 bits have to be
        // numbered 0 to 3 for bits to agree with the type. Each width gets 300 of the 1200 trials.
        const uint32_t size = trial % 4;
        const uint32_t bits = 8u << size;
        const uint32_t lanes = size == LIR_SIZE_CLASS_64 ? 2 : 4;
        // Shifting a 64-bit value by 64 is undefined in C++, so the full mask is written out for
        // that width.
        const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
        const lir_type t = lir_type_make(LIR_TYPE_KIND_INT, size, lanes);
        lir_function *f = lir_function_new(&context, 1, &t, "g", 1, 0, nullptr);
        ASSERT_NE(f, nullptr);
        lir_block *b = lir_block_new(&context, f);
        Graph g{f, nullptr, {nullptr, {}}};
        std::vector<lir_node *> values;
        // The picks are cut to the lane, so several coincide at small widths: with 8 bits, 0xff,
        // 0xffff and 0xffffffff are all ones alike. The cut can also turn a random value into
        // zero, so the nonzero test comes after it and puts 5 in place of a zero. The modulus has
        // to match the 16 entries.
        auto lane_value = [&](bool nonzero) {
            const uint64_t picks[] = {0,
                                      1,
                                      2,
                                      3,
                                      7,
                                      mask,
                                      1ull << (bits - 1),
                                      bits / 2,
                                      bits,
                                      bits - 1,
                                      0xff,
                                      0xffff,
                                      0xffffffffull,
                                      16,
                                      rng(),
                                      static_cast<uint64_t>(rng()) << 32 | rng()};
            uint64_t v = picks[rng() % 16] & mask;
            return nonzero && v == 0 ? 5 : v;
        };
        // The nonzero request is passed on to each lane, because one zero lane in a divisor would
        // be enough to spoil the evaluation.
        auto constant = [&](bool nonzero) {
            std::vector<uint64_t> l(lanes);
            uint64_t splat = lane_value(nonzero);
            // Two constants in three repeat one value across the lanes; the others test rules that
            // have to treat lanes separately.
            bool one_value = rng() % 3 != 0;
            for (uint32_t i = 0; i < lanes; i++)
                l[i] = one_value ? splat : lane_value(nonzero);
            return lir_build_const_from_lanes(&context, b, t, l.data());
        };
        for (uint32_t k = 0; k < 2; k++) {
            lir_node *param = lir_node_new(b, CMPBE_OP_PARAMETER, t);
            std::vector<uint64_t> l(lanes);
            for (uint32_t i = 0; i < lanes; i++)
                l[i] = (static_cast<uint64_t>(rng()) << 32 | rng()) & mask;
            // Parameters get random bits over the full width, unlike the constants. The values are
            // known to the evaluator's callback and not stored in the node.
            g.callback.given[param] = l;
            values.push_back(param);
        }
        // Does not ask for nonzero constants, so its result must not be used as a divisor. Beyond
        // constants it prefers the newest value, which nests the operations.
        auto pick = [&]() {
            if (rng() % 3 == 0)
                return constant(false);
            return rng() % 2 ? values.back() : values[rng() % values.size()];
        };
        std::vector<lir_node *> graph;
        for (uint32_t k = 0; k < 6; k++) {
            uint32_t opcode = ops[rng() % op_count];
            lir_node *n = lir_node_new(b, opcode, t);
            ASSERT_NE(n, nullptr);
            // A divisor is drawn as a nonzero constant, because a parameter or a computed value
            // could turn out to be zero when the graph is evaluated.
            bool divide = opcode == CMPBE_OP_SDIV || opcode == CMPBE_OP_UDIV;
            lir_node *first = pick();
            // Some operands repeat, as the self-complement rules want.
            lir_node *second = divide ? constant(true) : rng() % 8 == 0 ? first : pick();
            ASSERT_TRUE(lir_node_add_operand(n, 0, first));
            ASSERT_TRUE(lir_node_add_operand(n, 1, second));
            graph.push_back(n);
            values.push_back(n);
        }
        // The last node is the function's result, so the two evaluations compare that one. Earlier
        // nodes that do not feed it are simplified too, but their values are not compared.
        lir_node *last = graph.back();
        ASSERT_NE(lir_block_make_exit(&context, b, 1, &last), nullptr);
        // Evaluated before simplifying, since the rewrites replace nodes in this same function and
        // the original graph is gone afterwards.
        std::vector<uint64_t> before = run(g);
        // The description is taken while the nodes are still as built, so that a failure message
        // shows the graph that caused the rewrite.
        const std::string shape = shape_of(graph);
        ASSERT_EQ(before.size(), lanes) << shape;
        ASSERT_NO_FATAL_FAILURE(simplify_under_budget(graph, 400, shape, &rewrites));
        std::vector<uint64_t> after = run(g);
        ASSERT_EQ(after.size(), lanes) << shape;
        // Bits above the lane width are not part of the value, so both sides are masked before
        // they are compared.
        for (uint32_t i = 0; i < lanes; i++)
            EXPECT_EQ(before[i] & mask, after[i] & mask) << "lane " << i << " of " << shape;
    }
    // A floor over 1200 trials, a little more than two counted rewrites per graph, so that the
    // agreement above is not reached by leaving the graphs alone.
    EXPECT_GT(rewrites, 2500u);
}

} // namespace
