// The simplifier's conversion and bit-cast rules with the driver's
// follow-ups, and phi narrowing: webs of 32-bit phis carrying 16-bit
// values, the visit mark the test takes and gives back, and webs too
// large for a recursive walk.

#include <pthread.h>

#include <functional>

#include "tests/compiler/lir/lir_simplify_groups_fixture.h"

namespace {

using lir_simplify_test::bool_type;
using lir_simplify_test::float_type;
using lir_simplify_test::int_type;

const lir_type kI16 = int_type(LIR_SIZE_CLASS_16, 1);
const lir_type kI32 = int_type(LIR_SIZE_CLASS_32, 1);
const lir_type kI64 = int_type(LIR_SIZE_CLASS_64, 1);
const lir_type kI4 = int_type(LIR_SIZE_CLASS_32, 4);
const lir_type kF16 = float_type(LIR_SIZE_CLASS_16, 1);
const lir_type kF32 = float_type(LIR_SIZE_CLASS_32, 1);
const lir_type kF4 = float_type(LIR_SIZE_CLASS_32, 4);
const lir_type kH4 = float_type(LIR_SIZE_CLASS_16, 4);

// The builder is called from inside the check loop, so each row makes its nodes just before they
// are simplified and rows share only the inputs that their test captured.
struct Row {
    const char *what;
    std::function<lir_node *()> build;
    const char *expected;
};

class LirSimplifyConvert : public lir_simplify_test::SimplifyGroupTest {
  protected:
    void check(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(simplified(row.build()), row.expected);
        }
    }
};

// The number on a conversion is its rounding mode: 0 rounds up, 1 down, 2 toward zero and 3 to
// nearest. Most rows remove a pair of conversions or merge an operation into one, and the rows
// that stay mark where that would change the value or where the rule does not reach.
TEST_F(LirSimplifyConvert, ConversionRules)
{
    lir_node *x = input("x", kF4), *h = input("h", kH4), *c = input("c", bool_type(LIR_SIZE_CLASS_32, 4));
    lir_node *w = input("w", kI64), *i = input("i", kI32), *s = input("s", kI16);
    const lir_type i8 = int_type(LIR_SIZE_CLASS_8, 1);
    // Mode 3 on the narrow has no effect when its operand was widened from 16 bits, since each
    // 16-bit float has an exact 32-bit form; narrow(widen(h)) is thus h itself.
    auto narrow = [&](lir_node *v) { return op(CMPBE_OP_FTRUNC, kH4, {v}, 3); };
    auto widen = [&](lir_node *v) { return op(CMPBE_OP_FEXT, kF4, {v}); };
    check({
        {"int(float) round trip toward zero",
         [&] { return op(CMPBE_OP_SINT_TO_FLOAT, kF4, {op(CMPBE_OP_FLOAT_TO_SINT, kI4, {x}, 2)}); }, "ROUND_ZERO(x)"},
        {"a round trip rounding down stays",
         [&] { return op(CMPBE_OP_UINT_TO_FLOAT, kF4, {op(CMPBE_OP_FLOAT_TO_UINT, kI4, {x}, 1)}); },
         "UINT_TO_FLOAT(FLOAT_TO_UINT#1(x))"},
        {"widen(narrow(x)) drops the rounding", [&] { return widen(narrow(x)); }, "x"},
        {"widen(swizzle(narrow(x)))",
         [&] {
             // The swizzle between the two conversions moves no bits within a lane, so it survives
             // and is rebuilt on the 32-bit x.
             lir_node *two = lanes_op(CMPBE_OP_SWIZZLE, float_type(LIR_SIZE_CLASS_16, 2), {2, 0}, {narrow(x)});
             return op(CMPBE_OP_FEXT, float_type(LIR_SIZE_CLASS_32, 2), {two});
         },
         "SWIZZLE<2,0>(x)"},
        {"narrow(widen(h))", [&] { return narrow(widen(h)); }, "h"},
        {"narrow of a select of widens",
         [&] {
             // The arms lose their widens, and the condition must follow them down: c has 32-bit
             // lanes while the new select has 16-bit ones. This is where BOOL_NARROW(c) comes
             // from.
             return narrow(op(CMPBE_OP_SELECT, kF4, {widen(h), widen(input("g", kH4)), c}));
         },
         "SELECT(h,g,BOOL_NARROW(c))"},
        {"float_to_int(floor(x)) toward zero rounds down",
         [&] { return op(CMPBE_OP_FLOAT_TO_SINT, kI4, {op(CMPBE_OP_FLOOR, kF4, {x})}, 2); }, "FLOAT_TO_SINT#1(x)"},
        {"float_to_uint(ceil(x)) toward zero rounds up",
         [&] { return op(CMPBE_OP_FLOAT_TO_UINT, kI4, {op(CMPBE_OP_CEIL, kF4, {x})}, 2); }, "FLOAT_TO_UINT#0(x)"},
        {"float_to_int(floor(x)) to nearest stays",
         [&] { return op(CMPBE_OP_FLOAT_TO_SINT, kI4, {op(CMPBE_OP_FLOOR, kF4, {x})}, 3); },
         "FLOAT_TO_SINT#3(FLOOR(x))"},
        {"truncate of an or with a shifted-up half",
         [&] {
             // Multiplying by 0x10000 clears the low 16 bits, so the OR leaves the low half of i
             // untouched and the truncate can read i directly.
             lir_node *high = op(CMPBE_OP_MUL, kI32, {input("j", kI32), ints(kI32, {0x10000})});
             return op(CMPBE_OP_TRUNC, kI16, {op(CMPBE_OP_OR, kI32, {i, high})});
         },
         "TRUNC(i)"},
        {"truncate of an or with a placed upper half",
         [&] {
             // The upper-half operand comes first this time, so the rule has to look at both sides
             // of the OR.
             lir_node *high = op(CMPBE_OP_WIDEN_HIGH, kI32, {s});
             return op(CMPBE_OP_TRUNC, kI16, {op(CMPBE_OP_OR, kI32, {high, i})});
         },
         "TRUNC(i)"},
        {"a multiplier below the truncated width keeps the or",
         [&] {
             // 0x8000 moves bit 0 up to bit 15, still inside the 16 bits kept. With i = 1 the OR
             // is 0x8001 but i alone truncates to 1, so the OR must stay.
             lir_node *high = op(CMPBE_OP_MUL, kI32, {i, ints(kI32, {0x8000})});
             return op(CMPBE_OP_TRUNC, kI16, {op(CMPBE_OP_OR, kI32, {i, high})});
         },
         "TRUNC(OR(i,MUL(i,32768)))"},
        {"a conversion to its operand's type", [&] { return op(CMPBE_OP_SEXT, kI32, {i}); }, "i"},
        {"a saturating narrow to its operand's type stays", [&] { return op(CMPBE_OP_SNARROW_SAT, kI32, {i}); },
         "SNARROW_SAT(i)"},
        {"truncate of a zero-extend", [&] { return op(CMPBE_OP_TRUNC, kI32, {op(CMPBE_OP_ZEXT, kI64, {i})}); }, "i"},
        {"truncate of a zero-extend to a third size stays",
         [&] { return op(CMPBE_OP_TRUNC, kI32, {op(CMPBE_OP_ZEXT, kI64, {s})}); }, "TRUNC(ZEXT(s))"},
        {"bool widen of bool narrow",
         [&] {
             lir_node *n = op(CMPBE_OP_BOOL_NARROW, bool_type(LIR_SIZE_CLASS_16, 4), {c});
             return op(CMPBE_OP_BOOL_WIDEN, c->type, {n});
         },
         "c"},
        {"truncate of a shift right by 32 is the upper half",
         [&] {
             // The shift amount is exactly half of 64, so the 32 bits that survive the truncate
             // are bits 32 to 63 of w.
             return op(CMPBE_OP_TRUNC, kI32, {op(CMPBE_OP_LSHR, kI64, {w, ints(kI64, {32})})});
         },
         "NARROW_HIGH(w)"},
        {"an arithmetic shift too",
         [&] {
             // The sign bits an arithmetic shift brings in land above bit 15, and the truncate
             // removes them, so the kind of shift makes no difference here.
             return op(CMPBE_OP_TRUNC, kI16, {op(CMPBE_OP_ASHR, kI32, {i, ints(kI32, {16})})});
         },
         "NARROW_HIGH(i)"},
        {"by 31 it stays",
         [&] {
             // After a shift by 31 the kept bits run from 31 to 62, which is not the upper half.
             return op(CMPBE_OP_TRUNC, kI32, {op(CMPBE_OP_LSHR, kI64, {w, ints(kI64, {31})})});
         },
         "TRUNC(LSHR(w,31))"},
        {"to a quarter it stays",
         [&] {
             // Bits 16 to 23 of i are kept. They lie in the upper half but are only part of it, so
             // NARROW_HIGH cannot express the read.
             return op(CMPBE_OP_TRUNC, i8, {op(CMPBE_OP_LSHR, kI32, {i, ints(kI32, {16})})});
         },
         "TRUNC(LSHR(i,16))"},
        {"upper half of a zero-extend", [&] { return op(CMPBE_OP_NARROW_HIGH, kI32, {op(CMPBE_OP_ZEXT, kI64, {i})}); },
         "0"},
    });
}

// Narrowing can move into a select when each part shrinks without new work: the constant k is
// rebuilt at 16 bits, and the two widened booleans give back p and q.
TEST_F(LirSimplifyConvert, BooleanResizeOfASelect)
{
    const lir_type b16 = bool_type(LIR_SIZE_CLASS_16, 4), b32 = bool_type(LIR_SIZE_CLASS_32, 4);
    lir_node *p = input("p", b16), *q = input("q", b16);
    auto widened = [&](lir_node *v) { return op(CMPBE_OP_BOOL_WIDEN, b32, {v}); };
    lir_node *k = bools(LIR_SIZE_CLASS_32, {1, 0, 0, 1});
    lir_node *select = op(CMPBE_OP_SELECT, b32, {k, widened(p), widened(q)});
    lir_node *result = simplify(op(CMPBE_OP_BOOL_NARROW, b16, {select}));
    EXPECT_EQ(render(result), "SELECT(T/F/F/T,p,q)");
    ASSERT_NE(result, nullptr);
    // The rendered constant is T/F/F/T at either size, so only its type shows that it really was
    // rebuilt at 16 bits.
    EXPECT_EQ(lir_node_get_operand(result, 0)->type, b16);
    // A select with another user is kept as it is.
    lir_node *shared = op(CMPBE_OP_SELECT, b32, {widened(p), k, widened(q)});
    lir_node *other = node(entry, CMPBE_OP_RETURN_VALUES, 0);
    // This second user would keep the wide select alive after a rewrite, leaving two selects where
    // there was one.
    use(other, 0, shared);
    EXPECT_EQ(simplified(op(CMPBE_OP_BOOL_NARROW, b16, {shared})),
              "BOOL_NARROW(SELECT(BOOL_WIDEN(p),T/F/F/T,BOOL_WIDEN(q)))");
}

// These rows go through a rewrite and what the simplifier then does to the nodes it made, so the
// expected text can be more than one rule away from the input.
TEST_F(LirSimplifyConvert, FollowUpsOfTruncatesZeroExtendsAndBooleanToInteger)
{
    const lir_type l2 = int_type(LIR_SIZE_CLASS_64, 2), i2 = int_type(LIR_SIZE_CLASS_32, 2);
    lir_node *a = input("a", kI64), *b = input("b", kI64), *v = input("v", l2), *i = input("i", kI32);
    lir_node *c = input("c", bool_type(LIR_SIZE_CLASS_16, 1));
    check({
        // The shift moves below the truncate; the integer rules then make it
        // a multiply.
        {"trunc(a << 3)",
         [&] {
             // The low 32 bits of a << 3 depend on the low 32 bits of a alone, and a shift by 3 is
             // a multiply by 8.
             return op(CMPBE_OP_TRUNC, kI32, {op(CMPBE_OP_SHL, kI64, {a, ints(kI64, {3})})});
         },
         "MUL(TRUNC(a),8)"},
        {"a shift by 40 stays",
         [&] {
             // 40 is no valid amount for a 32-bit shift, so the shift cannot move below the
             // truncate.
             return op(CMPBE_OP_TRUNC, kI32, {op(CMPBE_OP_SHL, kI64, {a, ints(kI64, {40})})});
         },
         "TRUNC(SHL(a,40))"},
        {"trunc(swizzle(v))", [&] { return op(CMPBE_OP_TRUNC, kI32, {lanes_op(CMPBE_OP_SWIZZLE, kI64, {1}, {v})}); },
         "SWIZZLE<1>(TRUNC(v))"},
        {"trunc(a + b)",
         [&] {
             // Carries travel upward only, so the low half of the sum needs just the low halves of
             // a and b.
             return op(CMPBE_OP_TRUNC, kI32, {op(CMPBE_OP_ADD, kI64, {a, b})});
         },
         "ADD(TRUNC(a),TRUNC(b))"},
        {"trunc(a * b)",
         [&] {
             return op(CMPBE_OP_TRUNC, kI32, {op(CMPBE_OP_MUL, kI64, {a, b})});
         },
         "MUL(TRUNC(a),TRUNC(b))"},
        {"trunc of a read of 64-bit lanes",
         [&] {
             // Two 64-bit lanes read as four 32-bit ones have their low halves in lanes 0 and 2.
             // The read keeps its 64-bit lanes, and the truncate becomes a choice of lanes.
             return op(CMPBE_OP_TRUNC, i2, {op(CMPBE_OP_MEM_194, l2, {input("p", kI32), i})});
         },
         "SWIZZLE<0,2>(BITCAST(MEM_194(p,i)))"},
        {"zext(i * 8 + 7)",
         [&] {
             // i * 8 has three zero bits at the bottom and 7 fits in them, so the addition cannot
             // carry. Even the largest product, 0xfffffff8, gives 0xffffffff, and the sum is the
             // same at 32 and 64 bits.
             lir_node *sum = op(CMPBE_OP_ADD, kI32, {op(CMPBE_OP_MUL, kI32, {i, ints(kI32, {8})}), ints(kI32, {7})});
             return op(CMPBE_OP_ZEXT, kI64, {sum});
         },
         "ADD(ZEXT(MUL(i,8)),7)"},
        {"zext(i * 8 + 8) may carry and stays",
         [&] {
             // With the product at 0xfffffff8, adding 8 wraps to 0 in 32 bits but gives
             // 0x100000000 in 64, so extending first would change the result.
             lir_node *sum = op(CMPBE_OP_ADD, kI32, {op(CMPBE_OP_MUL, kI32, {i, ints(kI32, {8})}), ints(kI32, {8})});
             return op(CMPBE_OP_ZEXT, kI64, {sum});
         },
         "ZEXT(ADD(MUL(i,8),8))"},
        {"bool_to_int of a widened boolean",
         [&] {
             lir_node *wide = op(CMPBE_OP_BOOL_WIDEN, bool_type(LIR_SIZE_CLASS_32, 1), {c});
             return op(CMPBE_OP_BOOL_TO_INT, kI32, {wide});
         },
         "BOOL_TO_INT(c)"},
    });
    // Set after the table because the context is shared: with this flag on, the widen is expected
    // to remain, and the last row above would fail.
    context.late_expansion = 1;
    lir_node *wide = op(CMPBE_OP_BOOL_WIDEN, bool_type(LIR_SIZE_CLASS_32, 1), {c});
    EXPECT_EQ(simplified(op(CMPBE_OP_BOOL_TO_INT, kI32, {wide})), "BOOL_TO_INT(BOOL_WIDEN(c))");
}

TEST_F(LirSimplifyConvert, BitCastRules)
{
    lir_node *x = input("x", kI4), *f = input("f", kF4);
    // Clears bit 31, the sign of a 32-bit float, and keeps the rest, which is what FABS does to
    // each lane.
    auto mask = [&] { return ints(kI4, {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}); };
    check({
        {"a cast to its operand's type", [&] { return op(CMPBE_OP_BITCAST, kI4, {x}); }, "x"},
        {"a cast of a cast",
         [&] { return op(CMPBE_OP_BITCAST, kF4, {op(CMPBE_OP_BITCAST, int_type(LIR_SIZE_CLASS_16, 8), {x})}); },
         "BITCAST(x)"},
        {"bitcast_to_float(x & 0x7fffffff)",
         [&] {
             return op(CMPBE_OP_BITCAST, kF4, {op(CMPBE_OP_AND, kI4, {x, mask()})});
         },
         "FABS(BITCAST(x))"},
        {"the mask on a cast float",
         [&] {
             // Here the AND works on the bits of a float that already exists, so the two casts
             // cancel and FABS takes f directly.
             lir_node *bits = op(CMPBE_OP_BITCAST, kI4, {f});
             return op(CMPBE_OP_BITCAST, kF4, {op(CMPBE_OP_AND, kI4, {bits, mask()})});
         },
         "FABS(f)"},
        {"another mask stays",
         [&] {
             // Lane 3 clears bit 30 too, which is part of the exponent. One such lane is enough to
             // rule out FABS for the vector.
             lir_node *m = ints(kI4, {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x3fffffff});
             return op(CMPBE_OP_BITCAST, kF4, {op(CMPBE_OP_AND, kI4, {x, m})});
         },
         "BITCAST(AND(x,2147483647/2147483647/2147483647/1073741823))"},
    });
}

// Folding the cast into the load while the load has another user means loading twice. The test
// expects that in address space 9 and expects the cast to stay in address space 1.
TEST_F(LirSimplifyConvert, BitCastOfALoadWithTwoUsesOnlyInAddressSpace9)
{
    for (uint32_t space : {1u, 9u}) {
        SCOPED_TRACE(space);
        lir_node *p = input("p", lir_type_make_pointer(LIR_SIZE_CLASS_64, space));
        lir_node *load = op(CMPBE_OP_LOAD, kI4, {p}, 16);
        // Set by hand so that the check below can tell copied flags from default ones.
        load->payload.imm.flags = 5;
        lir_node *keep = node(entry, CMPBE_OP_RETURN_VALUES, 0);
        // The second use. Without it the load would have the cast as its sole user, and the two
        // spaces would not be told apart.
        use(keep, 0, load);
        lir_node *r = simplify(op(CMPBE_OP_BITCAST, kF4, {load}));
        ASSERT_NE(r, nullptr);
        if (space == 1) {
            EXPECT_EQ(render(r), "BITCAST(LOAD#16(p))");
            continue;
        }
        EXPECT_EQ(render(r), "LOAD#16(p)");
        EXPECT_EQ(r->type, kF4);
        EXPECT_EQ(r->payload.imm.flags, 5u);
        // The return node still needs the integer load, so the float load must be a separate node
        // and not the old one with its type changed.
        EXPECT_NE(r, load);
    }
}

// The cast is the one value use of this load, so address space 1 does not hold the fold back. The
// float load must take over the pin and both order edges; otherwise nothing would keep it between
// the two stores to the same address.
TEST_F(LirSimplifyConvert, BitCastOfAPinnedLoadTakesItsOrdering)
{
    lir_node *p = input("p", lir_type_make_pointer(LIR_SIZE_CLASS_64, 1));
    lir_node *before = op(CMPBE_OP_STORE, kI4, {p, input("v", kI4)}, 4);
    lir_node *load = op(CMPBE_OP_LOAD, kI4, {p}, 4);
    lir_node *after = op(CMPBE_OP_STORE, kI4, {p, input("w", kI4)}, 4);
    // Each node goes to the end of the block in turn, so the pinned sequence becomes store, load,
    // store, in line with the order edges added next.
    for (lir_node *n : {before, load, after})
        lir_node_pin_to_block_end(n, entry);
    ASSERT_NE(lir_node_add_order_edge(fn, before, load), nullptr);
    ASSERT_NE(lir_node_add_order_edge(fn, load, after), nullptr);
    lir_node *r = simplify(op(CMPBE_OP_BITCAST, kF4, {load}));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->opcode, CMPBE_OP_LOAD);
    EXPECT_TRUE(lir_node_is_pinned(r));
    ASSERT_NE(lir_node_first_order_pred(r), nullptr);
    EXPECT_EQ(lir_use_source(lir_node_first_order_pred(r)), before);
    // Both sides need checking: losing this edge would let the load pass the later store even with
    // the earlier edge intact.
    ASSERT_NE(lir_node_first_order_succ(r), nullptr);
    EXPECT_EQ(lir_use_target(lir_node_first_order_succ(r)), after);
    lir_test::check_invariants(fn);
}

// ---- phi narrowing ----

class LirSimplifyPhi : public lir_simplify_test::SimplifyGroupTest {
  protected:
    // entry -> header <-> body, header -> done.
    void SetUp() override
    {
        // The base class creates the function and its entry block, so it has to run before blocks
        // are added. Setting a terminator returns the function on success, which the assertions
        // rely on.
        lir_simplify_test::SimplifyGroupTest::SetUp();
        header = block();
        body = block();
        done = block();
        ASSERT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr), fn);
        ASSERT_EQ(lir_block_set_terminator(&context, header, CMPBE_TERM_KIND_JUMP,
                                           input("go", bool_type(LIR_SIZE_CLASS_32, 1)), body, done),
                  fn);
        ASSERT_EQ(lir_block_set_terminator(&context, body, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr), fn);
    }

    lir_node *new_phi(lir_block *b, lir_type type)
    {
        lir_node *n = lir_node_new_phi(&context, b, type);
        EXPECT_NE(n, nullptr);
        return n;
    }

    void incoming(lir_node *phi, lir_node *value, lir_block *pred)
    {
        // The value is tied to the predecessor it arrives from. Every phi here needs one entry per
        // predecessor of its block: two in the header, one in the body.
        ASSERT_NE(lir_phi_add_incoming(&context, phi->block, phi, value, pred), nullptr);
    }

    // The 32-bit phis left in the function.
    uint32_t wide_phis() const
    {
        // Counts by element size alone, so the same helper serves integer and float webs.
        uint32_t count = 0;
        for (lir_block *b : {entry, header, body, done})
            for (lir_node_entry *e = b->phis; e != nullptr; e = e->next)
                count += lir_type_get_element_size(e->node->type) == LIR_SIZE_CLASS_32;
        return count;
    }

    uint32_t narrow_phis() const
    {
        uint32_t count = 0;
        for (lir_block *b : {entry, header, body, done})
            for (lir_node_entry *e = b->phis; e != nullptr; e = e->next)
                count += lir_type_get_element_size(e->node->type) == LIR_SIZE_CLASS_16;
        return count;
    }

    // Three 32-bit phis: p1 and p3 in the header, p2 in the body, fed by a
    // zero-extended 16-bit input and a constant; the header's phis read
    // through 16-bit narrows in `done`.
    void build_web(lir_type wide, lir_type narrow)
    {
        // One shape serves both kinds. The phis feed each other in a ring, p1 to p2 and back, with
        // p3 hanging off p2, so none can be narrowed on its own: a decision about one has to cover
        // all three.
        bool float_kind = lir_type_get_kind(wide) == LIR_TYPE_KIND_FLOAT;
        lir_node *seed = input("seed", narrow);
        lir_node *widened = op(float_kind ? CMPBE_OP_FEXT : CMPBE_OP_ZEXT, wide, {seed});
        // 1.5 and 7 both have exact 16-bit forms, so the constant can enter a narrow phi without
        // changing value.
        lir_node *constant = float_kind ? floats(wide, {1.5}) : ints(wide, {7});
        p1 = new_phi(header, wide);
        p2 = new_phi(body, wide);
        p3 = new_phi(header, wide);
        incoming(p1, widened, entry);
        incoming(p1, p2, body);
        incoming(p2, p1, header);
        incoming(p3, constant, entry);
        incoming(p3, p2, body);
        uint32_t cut = float_kind ? CMPBE_OP_FTRUNC : CMPBE_OP_TRUNC;
        // These two narrows are the only reads from outside the web, and they ask for 16 bits,
        // which is why the upper half of the phis is never needed.
        r1 = op(cut, narrow, {p1}, 3, done);
        r3 = op(cut, narrow, {p3}, 3, done);
        lir_node *sum = op(float_kind ? CMPBE_OP_FADD : CMPBE_OP_ADD, narrow, {r1, r3}, 0, done);
        returns(done, sum);
    }

    lir_block *header = nullptr, *body = nullptr, *done = nullptr;
    lir_node *p1 = nullptr, *p2 = nullptr, *p3 = nullptr, *r1 = nullptr, *r3 = nullptr;
};

TEST_F(LirSimplifyPhi, AWebOfWidenedValuesReadThroughNarrowsEndsAt16Bits)
{
    for (lir_type wide : {kI32, kF32}) {
        SCOPED_TRACE(wide);
        // The framework has already run SetUp once. Tearing down and setting up again gives each
        // type a fresh function, so phis from the integer round cannot spoil the counts of the
        // float round.
        TearDown();
        SetUp();
        lir_type narrow = lir_type_with_element_size(wide, LIR_SIZE_CLASS_16);
        build_web(wide, narrow);
        // Starts at p2, whose neighbours are all phis: the widened seed, the constant and the
        // narrows are found only by walking on through p1 and p3.
        EXPECT_TRUE(lir_simplify_phi_is_narrowable(&context, p2));
        lir_pass_state s = state();
        for (int round = 0; round < 2; round++)
            ASSERT_EQ(lir_pass_simplify_nodes(&s), 1);
        lir_test::check_invariants(fn);
        EXPECT_EQ(wide_phis(), 0u);
        // Three wide phis must give exactly three narrow ones. A higher count would mean that a
        // phi was narrowed twice.
        EXPECT_EQ(narrow_phis(), 3u);
        // The reads of the web take the 16-bit phis directly.
        lir_node *ret = lir_block_get_terminator_value(done);
        ASSERT_NE(ret, nullptr);
        lir_node *sum = lir_node_get_operand(ret, 0);
        ASSERT_EQ(lir_node_num_operands(sum), 2u);
        for (uint32_t i = 0; i < 2; i++) {
            lir_node *phi = lir_node_get_operand(sum, i);
            EXPECT_EQ(phi->opcode, CMPBE_OP_PHI);
            EXPECT_EQ(phi->type, narrow);
        }
        // No bit may remain set here, since a set bit stands for a visit mark that was taken and
        // not given back.
        EXPECT_EQ(fn->node_graph->slot_flags, 0u);
    }
}

TEST_F(LirSimplifyPhi, OneWideUseKeepsTheWeb)
{
    build_web(kI32, kI16);
    // Reads p3 at its full 32 bits, which a 16-bit phi cannot supply.
    lir_node *wide_use = op(CMPBE_OP_ADD, kI32, {p3, ints(kI32, {1})}, 0, done);
    lir_node *keep = node(done, CMPBE_OP_RETURN_VALUES, 0);
    use(keep, 0, wide_use);
    // The wide read sits on p3, yet all three phis must refuse. From p1 it is reached through p2,
    // so the walk has to follow users as well as incoming values.
    for (lir_node *phi : {p1, p2, p3}) {
        EXPECT_FALSE(lir_simplify_phi_is_narrowable(&context, phi));
        EXPECT_EQ(lir_simplify_phi_narrow(&context, phi), phi);
    }
    // A refused walk must give its mark back too, not just one that succeeds.
    EXPECT_EQ(fn->node_graph->slot_flags, 0u);
}

TEST_F(LirSimplifyPhi, OtherIncomingValuesKeepTheWeb)
{
    build_web(kI32, kI16);
    // A widening from 8 bits, then a plain 32-bit value.
    lir_node *byte = input("byte", int_type(LIR_SIZE_CLASS_8, 1));
    lir_node *p4 = new_phi(header, kI32);
    // The widening starts from 8 bits, so there is no 16-bit value behind it to feed a narrow phi.
    incoming(p4, op(CMPBE_OP_ZEXT, kI32, {byte}), entry);
    // Reading p2 makes p4 part of the web, so a test that starts at p1 has to run into the
    // unsuitable value.
    incoming(p4, p2, body);
    EXPECT_FALSE(lir_simplify_phi_is_narrowable(&context, p1));
    lir_use *edge = lir_node_first_operand_edge(p4);
    // Looks for the edge that does not come from p2, so the test does not depend on the order in
    // which the phi keeps its incoming values.
    while (edge != nullptr && lir_use_source(edge) == p2)
        edge = lir_use_next_in(edge);
    ASSERT_NE(edge, nullptr);
    lir_use_set_value(edge, input("plain", kI32));
    EXPECT_FALSE(lir_simplify_phi_is_narrowable(&context, p1));
    EXPECT_EQ(fn->node_graph->slot_flags, 0u);
}

TEST_F(LirSimplifyPhi, MoreTestsThanMarkSlotsAndNoFreeSlot)
{
    build_web(kI32, kI16);
    // If each call kept its slot, the slots would run out well before this many calls. Changing
    // the starting phi makes the walk enter the web from both ends.
    for (int i = 0; i < 3 * CMPBEP_GRAPH_MARK_SLOTS + 1; i++)
        EXPECT_TRUE(lir_simplify_phi_is_narrowable(&context, i % 2 ? p1 : p3)) << i;
    uint32_t taken[CMPBEP_GRAPH_MARK_SLOTS];
    for (uint32_t &mark : taken) {
        mark = cmpbep_graph_new_visit_mark(fn->node_graph);
        ASSERT_NE(mark, CMPBEP_GRAPH_NO_MARK);
    }
    // Every slot in use by an outer walk: the phi stays.
    EXPECT_FALSE(lir_simplify_phi_is_narrowable(&context, p1));
    // Running out of marks must leave the phi as it was and count as a plain refusal.
    EXPECT_EQ(lir_simplify_phi_narrow(&context, p1), p1);
    for (uint32_t mark : taken)
        cmpbep_graph_release_visit_mark(fn->node_graph, mark);
    // The same phi passes again once the slots are back, which shows that the refusal came from
    // the marks and not from the web.
    EXPECT_TRUE(lir_simplify_phi_is_narrowable(&context, p1));
}

// A thread entry takes one pointer, so the arguments and the answer travel together. The answer is
// read after the join, and the assertion on it stays in the test's own thread.
struct WebRun {
    lir_context *context;
    lir_node *phi;
    bool narrowable;
};

void *run_web_test(void *arg)
{
    auto *run = static_cast<WebRun *>(arg);
    run->narrowable = lir_simplify_phi_is_narrowable(run->context, run->phi);
    return nullptr;
}

TEST_F(LirSimplifyPhi, AHundredThousandPhiWebOnASmallStack)
{
    // A chain p[0] <- p[1] <- ... in the header, each phi reading the next
    // over the back edge, the last one a widened 16-bit value.
    const uint32_t count = 100000;
    // All phis are created before any gets its values, because each one reads its successor in the
    // chain.
    std::vector<lir_node *> chain(count);
    for (uint32_t i = 0; i < count; i++)
        chain[i] = new_phi(header, kI32);
    lir_node *seed = op(CMPBE_OP_ZEXT, kI32, {input("seed", kI16)});
    for (uint32_t i = 0; i < count; i++) {
        // The last phi has no successor and takes the seed over the back edge as well, which
        // closes the web with 16-bit values only.
        incoming(chain[i], i + 1 < count ? chain[i + 1] : seed, body);
        incoming(chain[i], seed, entry);
    }
    // Only the first phi is read from outside, through a narrow. Every other one is read by the
    // phi before it, so the walk has to go the full length.
    returns(done, op(CMPBE_OP_TRUNC, kI16, {chain[0]}, 0, done));
    // 256 KiB, room for the sanitizers' frames: a walk that recursed per
    // phi would need many times that.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 262144 bytes shared by 100000 phis is under 3 bytes each, less than a single return address,
    // so only a walk with its own worklist can finish.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    WebRun run{&context, chain[0], false};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_web_test, &run), 0);
    // The thread writes into a local of this function, so the function must not go on before the
    // join returns.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(run.narrowable);
    // Through the rules directly: a test user would end the web.
    lir_node *r = lir_simplify_node(&context, chain[0]);
    ASSERT_NE(r, nullptr);
    // The caller gets a 32-bit value back: a 16-bit phi under a widen. The phi renders without its
    // incoming values, so the text stays short even for this chain.
    EXPECT_EQ(render(r), "ZEXT(PHI())");
    // The text does not show the width of the phi, so its type is checked here.
    EXPECT_EQ(lir_node_get_operand(r, 0)->type, kI16);
}

} // namespace
