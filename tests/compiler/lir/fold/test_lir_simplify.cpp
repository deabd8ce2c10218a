// Node simplification and late expansion: the shape every compound
// operation expands to, the values the expansions compute once their
// operands are constants (so that the whole chain folds), the uses moved to
// the result, and the simplify_nodes pass: per-block clean-up, branches on
// boolean resizes, the late-expansion flag, and mix left for a later run.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "tests/compiler/lir/lir_test_ir.h"
#include "tests/compiler/lir/lir_tree.h"

namespace {

// Builds a float type from a size class and a lane count, so the tables below can spell their
// types briefly.
lir_type f(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

lir_type boolean(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_BOOL, size_class, lanes);
}

const lir_type kF32 = f(LIR_SIZE_CLASS_32, 1);
const lir_type kV3 = f(LIR_SIZE_CLASS_32, 3);
const lir_type kV4 = f(LIR_SIZE_CLASS_32, 4);

// Stands in for the allocation callback of the fixture's allocator. It ignores the size and
// returns null, so a pool that asks for a new chunk gets none.
void *refuse(uint32_t)
{
    return nullptr;
}

// Gives each test a module function with two blocks. The nodes under test go into entry, while the
// opaque values they read go into inputs. Helpers build nodes, simplify them behind a probe user
// and print the result as text to compare.
class LirSimplify : public lir_test::ModuleTest {
  protected:
    // From here on the compile pool has no room and gets none.
    void exhaust_pool()
    {
        // Refusing new chunks is not enough, because small nodes would still fit into the rest of
        // the current one. The remainder is therefore taken in one piece: with a capacity of 4096
        // and 1000 used, 3096 bytes are requested. A null or full head has nothing left to take.
        cmpbep_pool_chunk *head = pool.head;
        if (head != nullptr && head->used < head->capacity) {
            ASSERT_NE(cmpbep_pool_alloc(&pool, head->capacity - head->used), nullptr);
        }
        allocator.alloc = refuse;
    }

    void TearDown() override
    {
        // Puts the working callback back before the base class tears down, because a test that
        // called exhaust_pool leaves the refusing one installed. For other tests this changes
        // nothing.
        allocator.alloc = lir_test::test_alloc;
        lir_test::ModuleTest::TearDown();
    }

    void SetUp() override
    {
        lir_test::ModuleTest::SetUp();
        // The function is added to the module itself, since the runner works on the module's
        // functions.
        fn = lir_module_add_function(&context, 1, &kF32, "main", 1, 0, nullptr);
        ASSERT_NE(fn, nullptr);
        entry = block();
        // No test gives this block a terminator or an edge. It only holds parameters, so they do
        // not appear when a test walks or counts the nodes of entry.
        inputs = block();
    }

    // A value the folder cannot see through, made in another block.
    lir_node *input(const char *name, lir_type type)
    {
        lir_node *n = node(inputs, CMPBE_OP_PARAMETER, type);
        // Registers the name that render prints for this node, which is how the expected strings
        // can say a, b or e0.
        names.name(n, name);
        return n;
    }

    // Makes a constant in entry from one double per lane. The builder receives a bare pointer
    // without a length, so the number of values must match the lane count of the type.
    lir_node *lanes(lir_type type, std::vector<double> values)
    {
        std::vector<uint8_t> bytes;
        for (double v : values) {
            // Each value is converted to the bit pattern of the element size first; a size that is
            // neither 16 nor 32 bits takes the double's own bits.
            uint64_t bits = lir_type_get_element_size(type) == LIR_SIZE_CLASS_16   ? lir_double_to_half_bits(v)
                            : lir_type_get_element_size(type) == LIR_SIZE_CLASS_32 ? lir_double_to_float_bits(v)
                                                                                   : lir_double_bits(v);
            // Appends the pattern low byte first and only as many bytes as the element has. For
            // example, 1.0 at 32 bits is 0x3F800000 and is stored as 00 00 80 3F.
            for (uint32_t i = 0; i < lir_size_class_bytes(lir_type_get_element_size(type)); i++)
                bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        lir_node *n = lir_build_const_from_bytes(&context, entry, type, bytes.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The position in the list is the operand slot. In nested calls the inner nodes exist before
    // the outer one, because arguments are evaluated before the call.
    lir_node *op(uint32_t opcode, lir_type type, std::vector<lir_node *> operands)
    {
        lir_node *n = node(entry, opcode, type);
        for (uint32_t i = 0; i < operands.size(); i++)
            use(n, i, operands[i]);
        return n;
    }

    // The node given a user, simplified; the user must see the result.
    lir_node *simplify(lir_node *n)
    {
        // The return node is a probe: it gives n exactly one more use, through which a replacement
        // can be observed. It stays in entry after the call.
        lir_node *user = node(entry, CMPBE_OP_RETURN_VALUES, 0);
        use(user, 0, n);
        lir_node *r = lir_simplify_and_fold_node(&context, n);
        EXPECT_NE(r, nullptr);
        if (r == nullptr)
            return nullptr;
        // Holds in both cases: an unchanged node is still what the user reads, and a replaced one
        // must have handed its use over. In the second case n must end with no uses at all, or
        // some user would still read the old operation.
        EXPECT_EQ(lir_node_get_operand(user, 0), r);
        if (r != n) {
            EXPECT_EQ(lir_node_num_uses(n), 0u);
        }
        return r;
    }

    // A null node prints as text, so a failed build shows up as a string mismatch instead of a
    // crash.
    std::string render(const lir_node *n) const { return n == nullptr ? "null" : names.render(n); }

    // State for calling the pass function directly, which is why the function and the scratch pool
    // are filled in here. The test that goes through the runner clears both again.
    lir_pass_state state()
    {
        lir_pass_state s{};
        s.context = &context;
        s.module = module;
        s.scratch_pool = &pool;
        s.function = fn;
        return s;
    }

    // Ends the block with an exit whose terminator value is a return node reading the value. That
    // keeps the value in use during the pass's clean-up, and tests find the return again as the
    // last node of the block.
    void returns(lir_block *b, lir_node *value)
    {
        lir_node *r = node(b, CMPBE_OP_RETURN_VALUES, 0);
        use(r, 0, value);
        ASSERT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
    }

    lir_block *inputs = nullptr;
    lir_test::TreeNames names;
};

// Every K of the pattern replaced by the subtree.
std::string with(std::string pattern, const std::string &k)
{
    // The search resumes behind the inserted text, so a K inside the subtree is never replaced and
    // the loop ends. In FMUL(K,K) with the subtree ab, the first K is at 5 and the search goes on
    // from 7. The pattern may contain a capital K only as the placeholder.
    for (size_t at = pattern.find('K'); at != std::string::npos; at = pattern.find('K', at + k.size()))
        pattern.replace(at, 1, k);
    return pattern;
}

struct ExpandRow {
    const char *what;
    uint32_t opcode;
    lir_type type;
    std::vector<std::pair<const char *, lir_type>> operands;
    // Not owned: some rows point into local strings through c_str(), so those strings must be
    // declared before the table and must outlive it.
    const char *expected;
};

TEST_F(LirSimplify, CompoundOperationsExpandToBasicOperations)
{
    // In the expected strings a constant with equal lanes is written value*lanes, so 0*4 is four
    // zeros, and differing lanes are separated by slashes.
    const lir_type h1 = f(LIR_SIZE_CLASS_16, 1), h3 = f(LIR_SIZE_CLASS_16, 3), d4 = f(LIR_SIZE_CLASS_64, 4);
    const lir_type i4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
    // k of smoothstep, clamped, the quotient taken one size larger where
    // there is one.
    const std::string k32 = "FCLAMP(FTRUNC#3(FMUL(FEXT(FADD(x,FNEG(SWIZZLE<0,0,0,0>(e0)))),RCP(FEXT(FADD(SWIZZLE<0,0,"
                            "0,0>(e1),FNEG(SWIZZLE<0,0,0,0>(e0))))))),0*4,1*4)";
    // There is no size above 64 bits to divide in, so neither FEXT nor FTRUNC appears. The edges
    // of that row already have four lanes, so no swizzle spreads them either.
    const std::string k64 = "FCLAMP(FMUL(FADD(x,FNEG(e0)),RCP(FADD(e1,FNEG(e0)))),0*4,1*4)";
    // The simplifier puts the constant of 3 - 2k second.
    const std::string smooth = "FMUL(FMUL(K,K),FADD(FNEG(FMUL(K,2*4)),3*4))";
    // The rendering writes operands out as a tree, so k appears in full at each of its three uses.
    const std::string smooth32 = with(smooth, k32), smooth64 = with(smooth, k64);
    // The 16-bit cross: x and the negated y from one two-lane subtract, z
    // from the difference of the lanes of one two-lane product.
    const std::string d = "FADD(FMUL(SWIZZLE<2,2>(b),SWIZZLE<1,0>(a)),FNEG(FMUL(SWIZZLE<2,2>(a),SWIZZLE<1,0>(b))))";
    const std::string p = "FMUL(SWIZZLE<0,1>(a),SWIZZLE<1,0>(b))";
    // Traced with a = (1,2,3) and b = (4,5,6): d is 6*(2,1) - 3*(5,4) = (-3,-6). Its lane 0 gives
    // x = -3 and its negated lane 1 gives y = 6. The product p is (1,2)*(5,4) = (5,8), so z = 5 -
    // 8 = -3.
    const std::string cross16 = "COMBINE<0,1,2>(SWIZZLE<0,-,->(" + d + "),SWIZZLE<-,1,->(FNEG(" + d +
                                ")),SWIZZLE<-,-,0>(FADD(SWIZZLE<0>(" + p + "),FNEG(SWIZZLE<1>(" + p + ")))))";
    // The factors of degrees and radians are 180/pi and pi/180 rounded to 32-bit floats and
    // printed as doubles, hence the digits that differ from the exact quotients. Rows named
    // "stays" check that an operation is left as it was.
    const std::vector<ExpandRow> rows = {
        {"divide", CMPBE_OP_FDIV, kV4, {{"a", kV4}, {"b", kV4}}, "FMUL(a,RCP(b))"},
        {"subtract", CMPBE_OP_FSUB, kV4, {{"a", kV4}, {"b", kV4}}, "FADD(a,FNEG(b))"},
        {"integer negate", CMPBE_OP_NEG, i4, {{"a", i4}}, "SUB(0*4,a)"},
        {"degrees", CMPBE_OP_DEGREES, kV3, {{"a", kV3}}, "FMUL(a,57.295780181884766*3)"},
        {"radians", CMPBE_OP_RADIANS, kF32, {{"a", kF32}}, "FMUL(a,0.01745329238474369)"},
        {"mod", CMPBE_OP_FMOD, kF32, {{"a", kF32}, {"b", kF32}}, "FADD(a,FNEG(FMUL(FLOOR(FMUL(a,RCP(b))),b)))"},
        {"distance", CMPBE_OP_DISTANCE, kF32, {{"a", kV3}, {"b", kV3}}, "LENGTH(FADD(a,FNEG(b)))"},
        {"step with a scalar edge",
         CMPBE_OP_STEP,
         kV3,
         {{"e", kF32}, {"x", kV3}},
         "BOOL_TO_FLOAT#3(NAND(FCMP#15(x,SWIZZLE<0,0,0>(e)),FCMP#15(x,SWIZZLE<0,0,0>(e))))"},
        {"smoothstep with scalar edges",
         CMPBE_OP_SMOOTHSTEP,
         kV4,
         {{"e0", kF32}, {"e1", kF32}, {"x", kV4}},
         smooth32.c_str()},
        {"smoothstep of doubles divides at 64 bits",
         CMPBE_OP_SMOOTHSTEP,
         d4,
         {{"e0", d4}, {"e1", d4}, {"x", d4}},
         smooth64.c_str()},
        {"32-bit cross",
         CMPBE_OP_CROSS,
         kV3,
         {{"a", kV3}, {"b", kV3}},
         "FADD(FMUL(SWIZZLE<1,2,0>(a),SWIZZLE<2,0,1>(b)),FNEG(FMUL(SWIZZLE<2,0,1>(a),SWIZZLE<1,2,0>(b))))"},
        {"16-bit cross", CMPBE_OP_CROSS, h3, {{"a", h3}, {"b", h3}}, cross16.c_str()},
        {"faceforward",
         CMPBE_OP_FACEFORWARD,
         kV3,
         {{"n", kV3}, {"i", kV3}, {"r", kV3}},
         "SELECT(n,FNEG(n),SWIZZLE<0,0,0>(FCMP#15(DOT(r,i),0)))"},
        {"reflect",
         CMPBE_OP_REFLECT,
         kV3,
         {{"i", kV3}, {"n", kV3}},
         "FADD(i,FNEG(FMUL(FMUL(SWIZZLE<0,0,0>(DOT(n,i)),n),2*3)))"},
        {"16-bit acos in 32 bits", CMPBE_OP_ACOS, h3, {{"a", h3}}, "FTRUNC#3(ACOS(FEXT(a)))"},
        {"16-bit atan2 in 32 bits", CMPBE_OP_ATAN2, h1, {{"y", h1}, {"x", h1}}, "FTRUNC#3(ATAN2(FEXT(y),FEXT(x)))"},
        {"32-bit acos stays", CMPBE_OP_ACOS, kV3, {{"a", kV3}}, "ACOS(a)"},
        {"64-bit atan stays", CMPBE_OP_ATAN, d4, {{"a", d4}}, "ATAN(a)"},
        {"an operation without a rule stays", CMPBE_OP_LENGTH, kF32, {{"a", kV3}}, "LENGTH(a)"},
    };
    for (const ExpandRow &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<lir_node *> operands;
        for (const auto &o : row.operands)
            operands.push_back(input(o.first, o.second));
        lir_node *n = op(row.opcode, row.type, operands);
        // The operands are parameters, so nothing can fold and the whole shape of the expansion
        // stays visible. The type is compared as well, because the text does not show it for most
        // nodes.
        lir_node *r = simplify(n);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, row.type);
        EXPECT_EQ(render(r), row.expected);
    }
}

struct FoldRow {
    const char *what;
    uint32_t opcode;
    lir_type type;
    // One entry per operand, with one value per lane. An integer operand uses only its first
    // value.
    std::vector<std::pair<lir_type, std::vector<double>>> operands;
    const char *expected;
};

// With constant operands every node an expansion builds folds as it is
// made, so the result is one constant holding the operation's value (the
// folder leaves the float clamp of smoothstep, after the quotient).
TEST_F(LirSimplify, ExpansionsOverConstantsFoldToTheOperationsValue)
{
    const lir_type h3 = f(LIR_SIZE_CLASS_16, 3);
    const lir_type i1 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    // Some results traced: mod is 7.5 - floor(3.75)*2 = 1.5. The clamped smoothstep has quotients
    // (0-1)/1, (1.5-1)/1 and (4-1)/1, that is -1/0.5/3. Reflect has a dot product of -1, so
    // (1,-1,0) + 2*(0,1,0) = (1,1,0). Refract with ratio 2 and a dot product of 0 has 1 - 4*(1-0)
    // = -3 under the root, which gives zero. The flipped faceforward negates its zero lane to -0.
    const std::vector<FoldRow> rows = {
        {"subtract", CMPBE_OP_FSUB, kF32, {{kF32, {5.0}}, {kF32, {3.0}}}, "2"},
        {"divide", CMPBE_OP_FDIV, kF32, {{kF32, {6.0}}, {kF32, {2.0}}}, "3"},
        {"mod", CMPBE_OP_FMOD, kF32, {{kF32, {7.5}}, {kF32, {2.0}}}, "1.5"},
        {"degrees", CMPBE_OP_DEGREES, kF32, {{kF32, {2.0}}}, "114.59156036376953"},
        {"step: 0 below the edge, 1 from it on",
         CMPBE_OP_STEP,
         kV3,
         {{kF32, {0.5}}, {kV3, {0.25, 0.5, 0.75}}},
         "0/1/1"},
        {"smoothstep",
         CMPBE_OP_SMOOTHSTEP,
         kF32,
         {{kF32, {0.0}}, {kF32, {2.0}}, {kF32, {0.5}}},
         "FMUL(FMUL(FCLAMP(0.25,0,1),FCLAMP(0.25,0,1)),FADD(FNEG(FMUL(FCLAMP(0.25,0,1),2)),3))"},
        {"smoothstep clamps",
         CMPBE_OP_SMOOTHSTEP,
         kV3,
         {{kF32, {1.0}}, {kF32, {2.0}}, {kV3, {0.0, 1.5, 4.0}}},
         "FMUL(FMUL(FCLAMP(-1/0.5/3,0*3,1*3),FCLAMP(-1/0.5/3,0*3,1*3)),FADD(FNEG(FMUL(FCLAMP(-1/0.5/3,0*3,1*3),2*"
         "3)),3*3))"},
        {"32-bit cross", CMPBE_OP_CROSS, kV3, {{kV3, {1, 2, 3}}, {kV3, {4, 5, 6}}}, "-3/6/-3"},
        {"16-bit cross", CMPBE_OP_CROSS, h3, {{h3, {1, 2, 3}}, {h3, {4, 5, 6}}}, "-3/6/-3"},
        {"faceforward keeps N facing away",
         CMPBE_OP_FACEFORWARD,
         kV3,
         {{kV3, {1, 2, 0}}, {kV3, {-1, 0, 0}}, {kV3, {1, 0, 0}}},
         "1/2/0"},
        {"faceforward flips N",
         CMPBE_OP_FACEFORWARD,
         kV3,
         {{kV3, {1, 2, 0}}, {kV3, {1, 0, 0}}, {kV3, {1, 0, 0}}},
         "-1/-2/-0"},
        {"reflect", CMPBE_OP_REFLECT, kV3, {{kV3, {1, -1, 0}}, {kV3, {0, 1, 0}}}, "1/1/0"},
        {"refract", CMPBE_OP_REFRACT, kV3, {{kV3, {0, -1, 0}}, {kV3, {0, 1, 0}}, {kF32, {1.0}}}, "0/-1/0"},
        {"refract past the critical angle",
         CMPBE_OP_REFRACT,
         kV3,
         {{kV3, {1, 0, 0}}, {kV3, {0, 1, 0}}, {kF32, {2.0}}},
         "0*3"},
        {"integer negate", CMPBE_OP_NEG, i1, {{i1, {5}}}, "-5"},
    };
    for (const FoldRow &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<lir_node *> operands;
        // The helper lanes writes float bit patterns only, so integers go through their own
        // builder. The cast to an unsigned type requires a value that is not negative, since
        // converting a negative double would be undefined.
        for (const auto &o : row.operands)
            operands.push_back(
                lir_type_get_kind(o.first) == LIR_TYPE_KIND_INT
                    ? lir_build_int_const_of_type(&context, entry, o.first, static_cast<uint64_t>(o.second[0]))
                    : lanes(o.first, o.second));
        lir_node *r = simplify(op(row.opcode, row.type, operands));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, row.type);
        EXPECT_EQ(render(r), row.expected);
    }
}

// mix is replaced as built: the subtract in it is expanded by a later run.
TEST_F(LirSimplify, MixLeavesThreeUnsimplifiedNodes)
{
    lir_node *a = input("a", kV3), *b = input("b", kV3), *t = input("t", kF32);
    lir_node *r = simplify(op(CMPBE_OP_MIX, kV3, {a, b, t}));
    ASSERT_NE(r, nullptr);
    // This is t*(b-a) + a with the scalar t spread over three lanes. FSUB would read
    // FADD(b,FNEG(a)) if the new nodes had been simplified while they were built.
    EXPECT_EQ(render(r), "FADD(FMUL(SWIZZLE<0,0,0>(t),FSUB(b,a)),a)");
    EXPECT_EQ(r->type, kV3);
    // The replacement has to be made in the block of the node it replaces, not in the one its
    // operands come from.
    EXPECT_EQ(r->block, entry);
}

// The cross node takes the two products as its operands before its uses
// move to the subtract.
TEST_F(LirSimplify, CrossNodeTakesTheProductsAsOperands)
{
    lir_node *a = input("a", kV3), *b = input("b", kV3);
    lir_node *cross = op(CMPBE_OP_CROSS, kV3, {a, b});
    lir_node *r = simplify(cross);
    ASSERT_NE(r, nullptr);
    // The replaced node has no uses left but can still be read, so its operand slots show what the
    // expansion stored there.
    EXPECT_EQ(render(lir_node_get_operand(cross, 0)), "FMUL(SWIZZLE<1,2,0>(a),SWIZZLE<2,0,1>(b))");
    EXPECT_EQ(render(lir_node_get_operand(cross, 1)), "FMUL(SWIZZLE<2,0,1>(a),SWIZZLE<1,2,0>(b))");
    // Compares the nodes themselves, not their text: the subtract must share the product held by
    // the cross node, not use an equal copy.
    EXPECT_EQ(lir_node_get_operand(r, 0), lir_node_get_operand(cross, 0));
}

// A node that nothing changes comes back itself, its uses where they were.
TEST_F(LirSimplify, UnchangedNodeKeepsItsUses)
{
    lir_node *a = input("a", kV3), *b = input("b", kV3);
    lir_node *n = op(CMPBE_OP_FMUL, kV3, {a, b});
    EXPECT_EQ(simplify(n), n);
    // The one use is the probe added by simplify. A count of 0 or 2 would mean that uses were
    // moved or duplicated although nothing was replaced.
    EXPECT_EQ(lir_node_num_uses(n), 1u);
}

// The smoothstep quotient is taken one size larger: 16-bit in 32 bits,
// 32-bit in 64 bits, and 64-bit at 64 bits.
TEST_F(LirSimplify, SmoothstepDividesOneSizeLarger)
{
    const uint32_t classes[] = {LIR_SIZE_CLASS_16, LIR_SIZE_CLASS_32, LIR_SIZE_CLASS_64};
    for (uint32_t size_class : classes) {
        SCOPED_TRACE(size_class);
        lir_type t = f(size_class, 2);
        lir_node *r = simplify(op(CMPBE_OP_SMOOTHSTEP, t, {input("e0", t), input("e1", t), input("x", t)}));
        ASSERT_NE(r, nullptr);
        // result = (k * k) * (3 - 2k); k = clamp(q, 0, 1).
        lir_node *k = lir_node_get_operand(lir_node_get_operand(r, 0), 0);
        ASSERT_EQ(k->opcode, CMPBE_OP_FCLAMP);
        lir_node *q = lir_node_get_operand(k, 0);
        // Below 64 bits q is the truncation back to t and the product is its operand; at 64 bits q
        // is the product itself.
        lir_node *product = size_class == LIR_SIZE_CLASS_64 ? q : lir_node_get_operand(q, 0);
        EXPECT_EQ(q->type, t);
        ASSERT_EQ(product->opcode, CMPBE_OP_FMUL);
        // The size classes are consecutive numbers, so adding one names the next larger size:
        // 16-bit edges must give a 32-bit product. The largest class keeps its own size.
        EXPECT_EQ(product->type, f(size_class == LIR_SIZE_CLASS_64 ? size_class : size_class + 1, 2));
    }
}

// Out of memory every expansion ends with NULL, whatever it had built.
TEST_F(LirSimplify, ExpansionsReportExhaustedMemory)
{
    const lir_type h3 = f(LIR_SIZE_CLASS_16, 3);
    struct Row {
        uint32_t opcode;
        lir_type type;
        std::vector<lir_type> operands;
    };
    const std::vector<Row> rows = {
        {CMPBE_OP_FSUB, kV3, {kV3, kV3}},
        {CMPBE_OP_FMOD, kV3, {kV3, kV3}},
        {CMPBE_OP_MIX, kV3, {kV3, kV3, kF32}},
        {CMPBE_OP_SMOOTHSTEP, kV3, {kF32, kF32, kV3}},
        {CMPBE_OP_STEP, kV3, {kF32, kV3}},
        {CMPBE_OP_CROSS, kV3, {kV3, kV3}},
        {CMPBE_OP_CROSS, h3, {h3, h3}},
        {CMPBE_OP_FACEFORWARD, kV3, {kV3, kV3, kV3}},
        {CMPBE_OP_REFLECT, kV3, {kV3, kV3}},
        {CMPBE_OP_REFRACT, kV3, {kV3, kV3, kF32}},
        {CMPBE_OP_ACOS, h3, {h3}},
        {CMPBE_OP_NEG, lir_type_make(LIR_TYPE_KIND_INT, 2, 2), {kV3}},
        {CMPBE_OP_DEGREES, kV3, {kV3}},
        {CMPBE_OP_DISTANCE, kF32, {kV3, kV3}},
    };
    // All nodes are built before the pool is exhausted, because making operands and operations
    // needs memory too. The rows and the nodes share their index.
    std::vector<lir_node *> nodes;
    for (const Row &row : rows) {
        std::vector<lir_node *> operands;
        for (lir_type type : row.operands)
            operands.push_back(input("x", type));
        nodes.push_back(op(row.opcode, row.type, operands));
    }
    exhaust_pool();
    for (uint32_t i = 0; i < nodes.size(); i++) {
        SCOPED_TRACE(lir_opcode_name(rows[i].opcode));
        // Calls the simplifier directly, since the simplify helper would first have to allocate
        // its probe user.
        EXPECT_EQ(lir_simplify_and_fold_node(&context, nodes[i]), nullptr);
    }
}

// A stage that runs out of memory fails the pass with the flag cleared.
TEST_F(LirSimplify, PassFailsWhenANodeCannotBeBuilt)
{
    // The scratch pool has an allocator of its own that keeps working. The failure then comes from
    // building nodes in the compile pool and not from the pass's working storage.
    cmpbep_allocator scratch_allocator;
    cmpbep_allocator_init(&scratch_allocator, lir_test::test_alloc, lir_test::test_free);
    cmpbep_pool scratch;
    ASSERT_EQ(cmpbep_pool_init(&scratch, 0, &scratch_allocator), 1);
    returns(entry, op(CMPBE_OP_FMOD, kV3, {input("a", kV3), input("b", kV3)}));
    // With late expansion on and the flag already set, a successful run would leave the flag set.
    // Finding it cleared afterwards therefore shows the failure path.
    context.late_expansion = 1;
    context.ir_state = LIR_IR_STATE_LATE_EXPANDED;
    exhaust_pool();
    lir_pass_state s = state();
    s.scratch_pool = &scratch;
    EXPECT_EQ(lir_pass_simplify_nodes(&s), 0);
    EXPECT_EQ(context.ir_state & LIR_IR_STATE_LATE_EXPANDED, 0u);
    // The fixture does not know this local pool, so the test has to release it.
    cmpbep_pool_destroy(&scratch);
}

// ---- the simplify_nodes pass ----

// The pass as the early list names it, through the runner.
TEST_F(LirSimplify, RunnerRunsThePassFromTheList)
{
    const lir_pass *pass = nullptr;
    // Looks the pass up by name up to the entry with a null pass that ends the list, so the test
    // also fails if the list no longer names it.
    for (const lir_gles_pass_entry *e = lir_get_gles_early_passes(); e->pass != nullptr; e++)
        if (strcmp(e->pass->name, "simplify_nodes") == 0)
            pass = e->pass;
    ASSERT_NE(pass, nullptr);
    returns(entry, op(CMPBE_OP_FSUB, kF32, {lanes(kF32, {5.0}), lanes(kF32, {1.5})}));
    ASSERT_TRUE(lir_function_compute_dominators(&pool, fn));
    lir_pass_state s = state();
    // Both fields start empty here, so the run must succeed without values from the caller.
    s.scratch_pool = nullptr;
    s.function = nullptr;
    s.pass_number = 1;
    ASSERT_TRUE(lir_run_pass(&s, pass));
    EXPECT_EQ(render(lir_node_get_operand(entry->last_node, 0)), "3.5");
}

TEST_F(LirSimplify, BlockWhoseNodesAllFoldKeepsItsConstantsAndTerminator)
{
    // The chain in numbers: (5,6,7) - (1,2,3) = (4,4,4), times 2 is (8,8,8), and 8 mod 3 = 2 in
    // each lane. Each step folds only if the one before it has become a constant.
    lir_node *sum = op(CMPBE_OP_FSUB, kV3, {lanes(kV3, {5, 6, 7}), lanes(kV3, {1, 2, 3})});
    lir_node *scaled = op(CMPBE_OP_FMUL, kV3, {sum, lanes(kV3, {2, 2, 2})});
    lir_node *moded = op(CMPBE_OP_FMOD, kV3, {scaled, lanes(kV3, {3, 3, 3})});
    returns(entry, moded);
    lir_pass_state s = state();
    ASSERT_EQ(lir_pass_simplify_nodes(&s), 1);
    lir_test::check_invariants(fn);
    lir_node *ret = entry->last_node;
    ASSERT_EQ(ret->opcode, CMPBE_OP_RETURN_VALUES);
    EXPECT_EQ(render(lir_node_get_operand(ret, 0)), "2*3");
    // Intermediate operations must be gone from the block, not merely unused.
    for (lir_node *n = entry->first_node; n != nullptr; n = n->next)
        EXPECT_TRUE(n->opcode == CMPBE_OP_CONSTANT || n == ret) << lir_opcode_name(n->opcode);
    // Only the constant the return reads is left.
    EXPECT_EQ(entry->node_count, 2u);
}

TEST_F(LirSimplify, BranchOnBooleanResizesBranchesOnTheInnermostValue)
{
    lir_block *then_b = block(), *else_b = block();
    lir_node *x = input("x", kF32);
    lir_node *cmp = op(CMPBE_OP_FCMP, boolean(LIR_SIZE_CLASS_32, 1), {x, x});
    // Two resizes in a row, so that looking through just one of them would stop at the widened
    // value.
    lir_node *wide = op(CMPBE_OP_BOOL_WIDEN, boolean(LIR_SIZE_CLASS_64, 1), {cmp});
    lir_node *narrow = op(CMPBE_OP_BOOL_NARROW, boolean(LIR_SIZE_CLASS_16, 1), {wide});
    ASSERT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_JUMP, narrow, then_b, else_b), fn);
    ASSERT_EQ(lir_block_set_terminator(&context, then_b, CMPBE_TERM_KIND_JUMP, nullptr, else_b, nullptr), fn);
    returns(else_b, lanes(kF32, {1.0}));
    lir_pass_state s = state();
    ASSERT_EQ(lir_pass_simplify_nodes(&s), 1);
    lir_test::check_invariants(fn);
    // The terminator must hold the comparison node itself, not a new node computing the same
    // thing.
    EXPECT_EQ(lir_block_get_terminator_value(entry), cmp);
    // The resizes lost their last use and went with the block's clean-up.
    for (lir_node *n = entry->first_node; n != nullptr; n = n->next)
        EXPECT_NE(n->opcode, CMPBE_OP_BOOL_WIDEN);
}

TEST_F(LirSimplify, LateExpansionFlagEndsSetExactlyWhenLateExpansionIsOn)
{
    struct Row {
        uint8_t late_expansion;
        uint32_t before;
    };
    // All four combinations of setting and earlier flag, so the result must follow the setting
    // alone: off clears a flag that was set, and on sets one that was clear.
    const Row rows[] = {{0, 0}, {0, LIR_IR_STATE_LATE_EXPANDED}, {1, 0}, {1, LIR_IR_STATE_LATE_EXPANDED}};
    returns(entry, lanes(kF32, {1.0}));
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.late_expansion) << " " << row.before);
        context.late_expansion = row.late_expansion;
        // The extra bit 8 lies outside the tested flag and must come through each run unchanged.
        // With late expansion off, the flag plus 8 becomes 8.
        context.ir_state = row.before | 8u;
        lir_pass_state s = state();
        ASSERT_EQ(lir_pass_simplify_nodes(&s), 1);
        EXPECT_EQ(context.ir_state, (row.late_expansion ? LIR_IR_STATE_LATE_EXPANDED : 0u) | 8u);
    }
}

TEST_F(LirSimplify, LaterRunExpandsTheSubtractMixLeft)
{
    lir_node *a = input("a", kV3), *b = input("b", kV3), *t = input("t", kF32);
    returns(entry, op(CMPBE_OP_MIX, kV3, {a, b, t}));
    // Kept across both runs: the return is the terminator value and stays in place, while its
    // operand is replaced.
    lir_node *ret = entry->last_node;
    lir_pass_state s = state();
    ASSERT_EQ(lir_pass_simplify_nodes(&s), 1);
    EXPECT_EQ(render(lir_node_get_operand(ret, 0)), "FADD(FMUL(SWIZZLE<0,0,0>(t),FSUB(b,a)),a)");
    // The same state is used again. The second run meets FSUB(b,a) as an ordinary node of the
    // block and turns it into an add of the negated a; the rest of the tree keeps its shape.
    ASSERT_EQ(lir_pass_simplify_nodes(&s), 1);
    lir_test::check_invariants(fn);
    EXPECT_EQ(render(lir_node_get_operand(ret, 0)), "FADD(FMUL(SWIZZLE<0,0,0>(t),FADD(b,FNEG(a))),a)");
}

} // namespace
