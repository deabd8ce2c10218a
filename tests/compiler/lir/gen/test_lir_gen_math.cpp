// The mathematical, integer and bit built-in expansions, the matrix
// determinant and inverse and the rotated derivatives: their node shapes,
// and their values run in the evaluator against the front end's folding
// and host arithmetic.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_math.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_gen_fixture.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// Precision values for essl_type. The bit tests read highp integer lanes as 32 bits wide and
// mediump ones as 16, by way of lir_gen_precision_size_class.
const uint32_t highp = 3;
const uint32_t mediump = 2;

lir_type ints(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

lir_type floats(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

lir_type bools(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_BOOL, size_class, lanes);
}

uint64_t fbits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsf(uint64_t bits)
{
    const uint32_t word = static_cast<uint32_t>(bits);
    float value;
    memcpy(&value, &word, sizeof value);
    return value;
}

// All ones over a lane's width, so the 16-bit class gives 0xFFFF. The 64-bit class is answered
// apart because shifting a 64-bit value by 64 is undefined in C++.
uint64_t lane_mask(uint32_t size_class)
{
    return size_class >= LIR_SIZE_CLASS_64 ? ~0ull : (1ull << (8u << size_class)) - 1;
}

// Reads the low bits of a lane as a two's complement number. Flipping the sign bit and then
// subtracting it carries the sign upward: 0xFE in 8 bits becomes 0x7E, less 0x80 gives -2. Bits
// above the lane are masked off first, so callers may pass unmasked values.
int64_t sign_extend(uint64_t bits, uint32_t size_class)
{
    const uint32_t width = 8u << size_class;
    if (width >= 64)
        return static_cast<int64_t>(bits);
    const uint64_t sign = 1ull << (width - 1);
    return static_cast<int64_t>(((bits & lane_mask(size_class)) ^ sign) - sign);
}

// Gives the node constant lanes in its own type, and returns false when the evaluator's store
// yields null. The values are truncated into an array for each lane size before the size picks
// one. Lanes the caller leaves out are stored as 0 and those past the sixteenth are dropped.
bool store(lir_node *node, const std::vector<uint64_t> &lanes)
{
    const uint32_t size = lir_type_get_element_size(node->type);
    uint8_t l8[16] = {};
    uint16_t l16[16] = {};
    uint32_t l32[16] = {};
    uint64_t l64[16] = {};
    for (size_t i = 0; i < lanes.size() && i < 16; i++) {
        l8[i] = static_cast<uint8_t>(lanes[i]);
        l16[i] = static_cast<uint16_t>(lanes[i]);
        l32[i] = static_cast<uint32_t>(lanes[i]);
        l64[i] = lanes[i];
    }
    // The store functions take the address of a node pointer, so they get a local one and the
    // parameter stays as it was.
    lir_node *current = node;
    switch (size) {
    case LIR_SIZE_CLASS_8:
        return lir_eval_store_lanes_8(&current, node->type, l8) != nullptr;
    case LIR_SIZE_CLASS_16:
        return lir_eval_store_lanes_16(&current, node->type, l16) != nullptr;
    case LIR_SIZE_CLASS_32:
        return lir_eval_store_lanes_32(&current, node->type, l32) != nullptr;
    default:
        return lir_eval_store_lanes_64(&current, node->type, l64) != nullptr;
    }
}

// What the tests supply that the evaluator leaves to its caller.
struct Supplied {
    // The surface rotation's four binary16 values.
    std::vector<uint64_t> rotation = {0x3C00, 0, 0, 0x3C00};
    // Every lane of the x and y derivative nodes.
    float dx = 3.0f;
    // Different from dx, so a result shows which axis it came from: with the identity rotation
    // dFdx must answer 3 and dFdy 5.
    float dy = 5.0f;
};

// ineg, not and bitreverse at every lane size; fsub, fdiv and fclamp on
// binary32; the built-in uniform read and its place.
bool unhandled(lir_node *node, void *data)
{
    // May be null when the callback is given no data. The rotation read then fails, while the
    // arithmetic cases below don't need it.
    const Supplied *supplied = static_cast<const Supplied *>(data);
    const uint32_t size = lir_type_get_element_size(node->type);
    const uint32_t lanes = lir_type_get_vector_width(node->type);
    const uint32_t width = 8u << size;
    // Answered before the operands are looked at, since the value comes from the test and not from
    // the node's inputs.
    if (node->opcode == CMPBE_OP_MEM_194)
        return supplied != nullptr && store(node, supplied->rotation);
    // The uniform's place: the read above ignores it.
    if (node->opcode == CMPBE_OP_SYMBOL_POINTER || node->opcode == CMPBE_OP_SYMBOL_INT_REF)
        return store(node, std::vector<uint64_t>(lanes, 0));
    std::vector<uint64_t> out(lanes);
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    lir_node *c = lir_eval_operand_view(node, 2);
    // The arithmetic below needs a first operand, so a node without one is reported as not
    // handled. The second and third are checked in the cases that read them.
    if (a == nullptr)
        return false;
    for (uint32_t i = 0; i < lanes; i++) {
        const uint64_t x = lir_const_get_lane_bits(a, i);
        switch (node->opcode) {
        case CMPBE_OP_NEG:
            // Negation is done as an unsigned subtraction, which wraps without undefined
            // behaviour. The mask cuts the result to the lane: 1 in an 8-bit lane gives 0xFF.
            out[i] = (0 - x) & lane_mask(size);
            break;
        case CMPBE_OP_NOT:
            out[i] = ~x & lane_mask(size);
            break;
        case CMPBE_OP_BITREVERSE: {
            uint64_t r = 0;
            // Bit k moves to width - 1 - k, so the lane width decides the answer: 1 becomes 0x80
            // in an 8-bit lane and 0x80000000 in a 32-bit one.
            for (uint32_t k = 0; k < width; k++)
                r |= ((x >> k) & 1) << (width - 1 - k);
            out[i] = r;
            break;
        }
        case CMPBE_OP_FSUB:
        case CMPBE_OP_FDIV:
        case CMPBE_OP_FCLAMP: {
            // The host computes these in float, which matches binary32 lanes only. Other lane
            // sizes are refused instead of being answered with the wrong rounding.
            if (size != LIR_SIZE_CLASS_32 || b == nullptr)
                return false;
            const float fx = bitsf(x);
            const float fy = bitsf(lir_const_get_lane_bits(b, i));
            float r = node->opcode == CMPBE_OP_FSUB ? fx - fy : fx / fy;
            // A clamp replaces the quotient computed above, and it alone needs the third operand.
            if (node->opcode == CMPBE_OP_FCLAMP) {
                if (c == nullptr)
                    return false;
                const float fz = bitsf(lir_const_get_lane_bits(c, i));
                // The lower bound is tested first, so it wins if the bounds cross. A NaN input
                // fails both comparisons and comes back unchanged.
                r = fx < fy ? fy : fx > fz ? fz : fx;
            }
            out[i] = fbits(r);
            break;
        }
        default:
            return false;
        }
    }
    // Reached once every lane is computed, so a refused opcode or a missing operand leaves the
    // node without a partial value.
    return store(node, out);
}

// The derivative nodes evaluate as zero; the tests' own values replace
// them.
bool after_node(lir_node *node, void *data)
{
    const Supplied *supplied = static_cast<const Supplied *>(data);
    // True without a store keeps what the evaluator computed. Just the derivative nodes are
    // overwritten, and just when the test supplied values.
    if (node->opcode != CMPBE_OP_TEX_162 || supplied == nullptr)
        return true;
    // The fourth immediate names the axis: 0 is x and anything else is y.
    // DerivativesRotateTheHardwaresAxes checks that the lowering emits 0 and 1 there.
    const float value = node->payload.tex.w[3] == 0 ? supplied->dx : supplied->dy;
    const uint32_t size = lir_type_get_element_size(node->type);
    // The supplied value is a host float, so 16-bit lanes need it converted first: 5.0f is stored
    // as 0x4500, which the mediump derivative test expects.
    const uint64_t bits =
        size == LIR_SIZE_CLASS_16 ? softfloat_f32_to_f16(static_cast<uint32_t>(fbits(value)), 3) : fbits(value);
    return store(node, std::vector<uint64_t>(lir_type_get_vector_width(node->type), bits));
}

using Values = std::vector<std::pair<lir_type, std::vector<uint64_t>>>;
using Build = std::function<std::vector<lir_node *>(lir_context *, lir_block *, lir_node *const *)>;

// Fixture that builds one block from constants, evaluates it and keeps the nodes for shape checks.
// Each run replaces built and block_built, so a test must inspect the nodes of one run before it
// starts the next. The evaluator callbacks read supplied, which therefore has to be set before run
// is called.
class LirGenMath : public lir_test::ModuleTest {
  protected:
    lir_node *constant(lir_block *b, lir_type t, const std::vector<uint64_t> &lanes)
    {
        // Room for sixteen lanes of eight bytes. It starts zeroed, so lanes missing from the list
        // are 0.
        uint8_t bytes[128] = {};
        // The lane size in bytes. The copy below takes that many leading bytes of each 64-bit
        // value, which are its low bits on a little-endian host.
        const uint32_t size = lir_size_class_bytes(lir_type_get_element_size(t));
        for (size_t i = 0; i < lanes.size() && i < lir_type_get_vector_width(t); i++)
            memcpy(bytes + i * size, &lanes[i], size);
        lir_node *n = lir_build_const_from_bytes(&context, b, t, bytes);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The lanes of each value build makes of the constants, run in the
    // evaluator; block is where it built them.
    std::vector<std::vector<uint64_t>> run(const Values &operands, const Build &build)
    {
        // Every run gets a function of its own, so nodes from an earlier run can't disturb the
        // counts or the evaluation.
        lir_function *f = lir_function_new(&context, 0, nullptr, "math", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        block_built = lir_block_new(&context, f);
        std::vector<lir_node *> values;
        for (const auto &o : operands)
            values.push_back(constant(block_built, o.first, o.second));
        // A builder is handed four slots whatever the operand count, with null in the unused ones.
        // Builders such as through_operation can then pass the array on without knowing its
        // length.
        values.resize(4, nullptr);
        built = build(&context, block_built, values.data());
        std::vector<std::vector<uint64_t>> lanes;
        // A builder that failed shows up as a null value. Stopping here keeps null out of the exit
        // node, and the empty result makes the callers' size checks fail too.
        for (lir_node *n : built)
            if (n == nullptr) {
                ADD_FAILURE() << "nothing built";
                return lanes;
            }
        std::vector<lir_type> types;
        for (lir_node *n : built)
            types.push_back(n->type);
        // The number of results is known only after the builder has run, so the function's return
        // count is filled in now, to agree with the exit node that follows.
        f->ret_count = static_cast<uint32_t>(types.size());
        EXPECT_NE(lir_block_make_exit(&context, block_built, static_cast<uint32_t>(built.size()), built.data()),
                  nullptr);
        // One slot for each returned value, so a builder may return at most sixteen.
        lir_node *out[16] = {};
        bool incomplete = false;
        // The evaluator works through the function with two hooks: unhandled supplies opcodes it
        // leaves to its caller, and after_node swaps in the test's derivative values. Both get the
        // address of supplied, so they see the values of the current test case.
        EXPECT_TRUE(lir_eval_function(&context, &pool, f, static_cast<uint32_t>(built.size()), out, 2000, &incomplete,
                                      unhandled, &supplied, after_node, &supplied));
        EXPECT_FALSE(incomplete);
        // An evaluation that stopped early has no values worth comparing, so the caller gets an
        // empty list after the failure is recorded.
        if (incomplete)
            return lanes;
        for (size_t k = 0; k < built.size(); k++) {
            std::vector<uint64_t> one;
            // A result that was not produced gives an empty lane list rather than a null
            // dereference, and so fails the comparison in the test.
            for (uint32_t i = 0; out[k] != nullptr && i < lir_type_get_vector_width(out[k]->type); i++)
                one.push_back(lir_const_get_lane_bits(out[k], i));
            lanes.push_back(one);
        }
        return lanes;
    }

    // Makes a front end type whose other fields are zero. The fixture owns it through a
    // unique_ptr, so the returned pointer stays valid when the vector grows and until the test
    // ends.
    essl_type *type(uint32_t kind, uint32_t lanes, uint32_t precision, bool is_unsigned = false)
    {
        types.emplace_back(new essl_type{});
        essl_type *t = types.back().get();
        t->kind = kind;
        t->vector_size = static_cast<uint8_t>(lanes);
        t->precision = precision;
        t->is_unsigned = is_unsigned ? 1 : 0;
        return t;
    }

    // Makes a built-in call node whose children carry types but no values. The lowering gets its
    // operand values apart, as the v array, so the children serve just to describe them.
    essl_node *call(uint32_t op, essl_type *result, std::vector<essl_type *> children = {})
    {
        essl_node *n = essl_node_new(&pool, ESSL_NODE_BUILTIN_CALL, static_cast<uint32_t>(children.size()));
        EXPECT_NE(n, nullptr);
        n->type = result;
        n->op.number = op;
        for (uint32_t i = 0; i < children.size(); i++) {
            essl_node *child = essl_node_new(&pool, ESSL_NODE_CONSTANT, 0);
            child->type = children[i];
            n->children[i] = child;
        }
        n->child_count = static_cast<uint32_t>(children.size());
        return n;
    }

    // The built-in through the operation lowering over the constants.
    Build through_operation(uint32_t op, essl_type *result, std::vector<essl_type *> children)
    {
        // The call node is made once, here, and the returned builder captures its pointer. Its
        // memory comes from the fixture's pool, so the builder must not outlive the fixture.
        essl_node *n = call(op, result, children);
        return [this, n](lir_context *c, lir_block *b, lir_node *const *v) {
            // The operation lowering is given a state with nothing but the context and the block.
            // Every other field is zero, so an operation that needs more of the state can't be
            // tested through this builder.
            lir_gen_state s{};
            s.context = c;
            s.block = b;
            return std::vector<lir_node *>{lir_gen_operation(&s, n, v)};
        };
    }

    // Copies the block's linked list in order. The callers can then walk a fixed snapshot.
    static std::vector<lir_node *> block_nodes(const lir_block *b)
    {
        std::vector<lir_node *> out;
        for (lir_node *n = b->first_node; n != nullptr; n = n->next)
            out.push_back(n);
        return out;
    }

    // Counts an opcode in the block of the latest run. The operand constants and the exit node are
    // in that block too, so a count of constants would include them.
    uint32_t count(uint32_t opcode) const
    {
        uint32_t k = 0;
        for (const lir_node *n : block_nodes(block_built))
            k += n->opcode == opcode;
        return k;
    }

    // Read by both evaluator callbacks during run. Tests that don't change it get the identity
    // rotation and the derivatives 3 and 5.
    Supplied supplied;
    lir_block *block_built = nullptr;
    std::vector<lir_node *> built;
    // Owns what type() returns. Call nodes and builders hold bare pointers into it.
    std::vector<std::unique_ptr<essl_type>> types;
};

const lir_type word = ints(LIR_SIZE_CLASS_32, 1);
const lir_type words4 = ints(LIR_SIZE_CLASS_32, 4);
const lir_type half1 = ints(LIR_SIZE_CLASS_16, 1);
const lir_type long1 = ints(LIR_SIZE_CLASS_64, 1);
const lir_type vec3 = floats(LIR_SIZE_CLASS_32, 3);

// ---- Integer and bit expansions: values

TEST_F(LirGenMath, BitExpansionsMatchTheFrontEndsFolding)
{
    // The seed is fixed, so a failure comes back with the same operands on the next run.
    std::mt19937 random(190);
    const auto any = [&]() { return static_cast<uint64_t>(random()); };
    // Odd rounds are signed and even ones unsigned. The first 60 use 32-bit lanes and the rest
    // 16-bit lanes, so both signs meet both widths.
    for (uint32_t round = 0; round < 120; round++) {
        const bool is_signed = (round & 1) != 0;
        // mediump lanes in the later rounds: 16 bits wide.
        const uint32_t precision = round < 60 ? highp : mediump;
        const uint32_t size_class = lir_gen_precision_size_class(precision);
        const uint32_t width = 8u << size_class;
        const lir_type lanes4 = ints(size_class, 4);
        essl_type *operand = type(ESSL_TYPE_INT, 4, precision, !is_signed);
        essl_type *count_type = type(ESSL_TYPE_INT, 4, mediump);
        essl_type *scalar = type(ESSL_TYPE_INT, 1, highp);
        // Offsets and widths over the whole range, 0 and the width included.
        const uint64_t offset = round % 11 == 0 ? 0 : any() % (width + 1);
        // The field never reaches past the lane: offset + bits is at most width. With width 32 and
        // offset 20, rounds divisible by 7 take all 12 remaining bits and others take 0 to 12.
        // Round 0 has offset 0 and 32 bits, the whole lane.
        const uint64_t bits = round % 7 == 0 ? width - offset : round % 5 == 0 ? 0 : any() % (width + 1 - offset);
        const uint64_t m = lane_mask(size_class);
        // The last lane is all ones and the third is 0 in every third round. These are the inputs
        // where the bit searches answer -1 or the ends of their range, which random values would
        // hardly hit.
        std::vector<uint64_t> x = {any() & m, any() & m, round % 3 == 0 ? 0 : any() & m, m};
        std::vector<uint64_t> insert = {any() & m, any() & m, any() & m, any() & m};
        // A lane with nothing but the sign bit set tells an arithmetic shift from a logical one,
        // and puts the lowest set bit at the very top.
        if (round % 4 == 0)
            x[1] = 1ull << (width - 1);
        // The front end's cells hold the values extended by their sign.
        const auto cells = [&](const std::vector<uint64_t> &lanes) {
            std::vector<uint64_t> out;
            for (uint64_t v : lanes)
                out.push_back(is_signed ? static_cast<uint64_t>(sign_extend(v, size_class)) : v);
            return out;
        };
        const std::vector<uint64_t> x_cells = cells(x);
        const std::vector<uint64_t> insert_cells = cells(insert);
        const std::vector<uint64_t> offset_cell = {offset};
        const std::vector<uint64_t> bits_cell = {bits};
        // One row gives the same operands twice: as typed lanes for the lowering and as pointers
        // to 64-bit cells for the folding. The cell vectors live in the round's scope, so the
        // pointers stay valid while the rows are used.
        struct Op {
            uint32_t op;
            essl_type *result;
            Values values;
            std::vector<essl_type *> children;
            std::vector<const std::vector<uint64_t> *> folded_from;
        } ops[] = {
            {195,
             operand,
             {{lanes4, x}, {word, {offset}}, {word, {bits}}},
             {operand, scalar, scalar},
             {&x_cells, &offset_cell, &bits_cell}},
            {196,
             operand,
             {{lanes4, x}, {lanes4, insert}, {word, {offset}}, {word, {bits}}},
             {operand, operand, scalar, scalar},
             {&x_cells, &insert_cells, &offset_cell, &bits_cell}},
            {197, operand, {{lanes4, x}}, {operand}, {&x_cells}},
            {198, count_type, {{lanes4, x}}, {operand}, {&x_cells}},
            {199, count_type, {{lanes4, x}}, {operand}, {&x_cells}},
            {200, count_type, {{lanes4, x}}, {operand}, {&x_cells}},
        };
        for (const Op &o : ops) {
            // bitfieldReverse and bitCount take highp operands only.
            if (precision == mediump && (o.op == 197 || o.op == 198))
                continue;
            // The folding takes four operand pointers, so rows with fewer pass null for the rest.
            const auto from = [&](size_t i) { return i < o.folded_from.size() ? o.folded_from[i]->data() : nullptr; };
            uint64_t folded[32] = {};
            // Counts and searches are folded as 32-bit integers though the call's result is
            // mediump. The lowering answers 16-bit lanes, so the two differ in width until they
            // are compared below.
            essl_type *folded_type = o.op <= 197 ? operand : type(ESSL_TYPE_INT, 4, highp);
            ASSERT_EQ(essl_eval_vector_op(folded_type, o.op, folded, 4, from(0), from(1), from(2), from(3), operand,
                                          o.children.size() > 1 ? o.children[1] : nullptr),
                      4u)
                << o.op;
            const auto lanes = run(o.values, through_operation(o.op, o.result, o.children));
            ASSERT_EQ(lanes.size(), 1u) << o.op;
            ASSERT_EQ(lanes[0].size(), 4u) << o.op;
            const uint32_t size = lir_type_get_element_size(built[0]->type);
            // The counts and searches answer 16-bit lanes.
            EXPECT_EQ(size, o.op >= 198 ? LIR_SIZE_CLASS_16 : size_class) << o.op;
            // Both sides are extended from their own width before the comparison. A search that
            // finds nothing is 0xFFFF in the lowered lane and 0xFFFFFFFF in the folded cell, and
            // both read as -1.
            for (uint32_t i = 0; i < 4; i++)
                EXPECT_EQ(sign_extend(lanes[0][i], size),
                          sign_extend(folded[i], o.op >= 198 ? LIR_SIZE_CLASS_32 : size))
                    << "op " << o.op << " lane " << i << std::hex << " x " << x[i] << " offset " << offset << " bits "
                    << bits << (is_signed ? " signed" : " unsigned") << " width " << std::dec << width;
        }
    }
}

// Host references: the sum and carry, the difference and borrow, the
// product's two words.
struct Wide {
    uint64_t low, high;
};

// Computes the full product on the host and splits it into two lanes. Bits above the lane in x and
// y don't matter: they are masked or sign-extended away first, and at 64 bits there are none.
Wide host_product(uint64_t x, uint64_t y, uint32_t size_class, bool is_signed)
{
    const uint32_t width = 8u << size_class;
    // A 64-bit product needs 128 bits. The signed case multiplies as signed and converts
    // afterwards, so that the high word carries the sign.
    if (width == 64) {
        const unsigned __int128 p =
            is_signed ? static_cast<unsigned __int128>(static_cast<__int128>(static_cast<int64_t>(x)) *
                                                       static_cast<__int128>(static_cast<int64_t>(y)))
                      : static_cast<unsigned __int128>(x) * y;
        return {static_cast<uint64_t>(p), static_cast<uint64_t>(p >> 64)};
    }
    // For lanes up to 32 bits the product fits 64 bits in both signs, so nothing overflows. In 8
    // bits, -1 times 1 is all ones, which splits into low 0xFF and high 0xFF.
    const uint64_t p = is_signed ? static_cast<uint64_t>(sign_extend(x, size_class) * sign_extend(y, size_class))
                                 : (x & lane_mask(size_class)) * (y & lane_mask(size_class));
    return {p & lane_mask(size_class), (p >> width) & lane_mask(size_class)};
}

TEST_F(LirGenMath, CarriesBorrowsAndExtendedProductsMatchTheHost)
{
    std::mt19937_64 random(1900);
    // Used in the first six rounds, before the random pairs. 0xFFFFFFFF + 1 carries in 8, 16 and
    // 32-bit lanes but not in 64-bit ones, and 0 - 1 borrows at every size.
    const std::vector<std::pair<uint64_t, uint64_t>> fixed = {{0xFFFFFFFFu, 1},
                                                              {0, 1},
                                                              {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
                                                              {0x8000000000000000ull, 2},
                                                              {0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
                                                              {5, 0xFFFFFFFFFFFFFFFDull}};
    for (uint32_t round = 0; round < 80; round++) {
        uint64_t x = random();
        uint64_t y = random();
        if (round < fixed.size()) {
            x = fixed[round].first;
            y = fixed[round].second;
        }
        // Each pair is cut down to every lane size in turn, so one pair of 64-bit values makes
        // four different cases.
        for (uint32_t size_class = LIR_SIZE_CLASS_8; size_class <= LIR_SIZE_CLASS_64; size_class++) {
            const lir_type t = ints(size_class, 1);
            const uint64_t m = lane_mask(size_class);
            const Values operands = {{t, {x & m}}, {t, {y & m}}};
            // Empty slots take the values themselves.
            const auto carry = run(operands, [](lir_context *c, lir_block *b, lir_node *const *v) {
                lir_node *slot = nullptr;
                lir_node *sum = lir_gen_uadd_carry(c, b, v[0], v[1], &slot);
                return std::vector<lir_node *>{sum, slot};
            });
            ASSERT_EQ(carry.size(), 2u);
            EXPECT_EQ(carry[0][0], (x + y) & m);
            // An unsigned sum has wrapped exactly when it is smaller than an operand: in 8 bits
            // 0xFF + 1 is 0, below 0xFF, so the carry is 1.
            EXPECT_EQ(carry[1][0], ((x + y) & m) < (x & m) ? 1u : 0u) << std::hex << x << " " << y;
            const auto borrow = run(operands, [](lir_context *c, lir_block *b, lir_node *const *v) {
                lir_node *slot = nullptr;
                lir_node *difference = lir_gen_usub_borrow(c, b, v[0], v[1], &slot);
                return std::vector<lir_node *>{difference, slot};
            });
            ASSERT_EQ(borrow.size(), 2u);
            EXPECT_EQ(borrow[0][0], (x - y) & m);
            // A difference borrows exactly when the first operand is the smaller one after
            // masking.
            EXPECT_EQ(borrow[1][0], (x & m) < (y & m) ? 1u : 0u);
            for (bool is_signed : {false, true}) {
                // The builder returns the routine's value, the high word and the low word, in that
                // order, so the checks below read the high word at index 1 and the low at 2.
                const auto product = run(operands, [is_signed](lir_context *c, lir_block *b, lir_node *const *v) {
                    lir_node *msb = nullptr;
                    lir_node *lsb = nullptr;
                    lir_node *r = lir_gen_mul_extended(c, b, is_signed, v[0], v[1], &msb, &lsb);
                    return std::vector<lir_node *>{r, msb, lsb};
                });
                ASSERT_EQ(product.size(), 3u);
                const Wide expected = host_product(x, y, size_class, is_signed);
                EXPECT_EQ(product[1][0], expected.high)
                    << std::hex << x << " x " << y << " class " << size_class << (is_signed ? " signed" : "");
                EXPECT_EQ(product[2][0], expected.low) << std::hex << x << " x " << y << " class " << size_class;
            }
        }
    }
}

TEST_F(LirGenMath, BitEdgeCases)
{
    essl_type *si = type(ESSL_TYPE_INT, 2, highp);
    essl_type *ui = type(ESSL_TYPE_INT, 2, highp, true);
    essl_type *mi = type(ESSL_TYPE_INT, 2, mediump);
    essl_type *s1 = type(ESSL_TYPE_INT, 1, highp);
    const lir_type words2 = ints(LIR_SIZE_CLASS_32, 2);
    const lir_type halves2 = ints(LIR_SIZE_CLASS_16, 2);
    // A row gives child types for the call node and, in the same order, typed lanes for its
    // operands. The expected lanes are raw bits at the result's lane size, so -1 in a 16-bit
    // result is written 0xFFFF. As an example, the signed extract of 4 bits at 28 takes 1000 from
    // 0x80000000, which is -8 or 0xFFFFFFF8, while the unsigned one answers 8.
    struct Case {
        const char *name;
        uint32_t op;
        essl_type *result;
        std::vector<essl_type *> children;
        Values values;
        std::vector<uint64_t> lanes;
    } cases[] = {
        // No bits: 0 in every lane, the sign bit set or not.
        {"extract 0 bits",
         195,
         si,
         {si, s1, s1},
         {{words2, {0x80000000u, 0xFFFFFFFFu}}, {word, {31}}, {word, {0}}},
         {0, 0}},
        {"extract sign",
         195,
         si,
         {si, s1, s1},
         {{words2, {0x80000000u, 0x40000000u}}, {word, {28}}, {word, {4}}},
         {0xFFFFFFF8u, 4}},
        {"extract unsigned",
         195,
         ui,
         {ui, s1, s1},
         {{words2, {0x80000000u, 0x12345678u}}, {word, {28}}, {word, {4}}},
         {8, 1}},
        // The whole width: insert itself.
        {"insert whole",
         196,
         ui,
         {ui, ui, s1, s1},
         {{words2, {1, 2}}, {words2, {0xDEADBEEFu, 7}}, {word, {0}}, {word, {32}}},
         {0xDEADBEEFu, 7}},
        {"insert field",
         196,
         ui,
         {ui, ui, s1, s1},
         {{words2, {0xFFFFFFFFu, 0}}, {words2, {0, 0xF}}, {word, {4}}, {word, {8}}},
         {0xFFFFF00Fu, 0xF0}},
        // findLSB (0) is -1, in 16-bit lanes.
        {"lsb", 199, mi, {si}, {{words2, {0, 0x80000000u}}}, {0xFFFF, 31}},
        {"lsb mediump", 199, mi, {mi}, {{halves2, {0, 0x8000}}}, {0xFFFF, 15}},
        // findMSB (-1) signed is 31 - cls (-1); 15 - clz for mediump lanes.
        {"msb signed", 200, mi, {si}, {{words2, {0xFFFFFFFFu, 0x7FFFFFFFu}}}, {0xFFFF, 30}},
        {"msb unsigned", 200, mi, {ui}, {{words2, {0xFFFFFFFFu, 1}}}, {31, 0}},
        {"msb mediump", 200, mi, {mi}, {{halves2, {0x4000, 0xFFFE}}}, {14, 0}},
        {"count", 198, mi, {ui}, {{words2, {0xFFFFFFFFu, 0}}}, {32, 0}},
    };
    for (const Case &c : cases) {
        const auto lanes = run(c.values, through_operation(c.op, c.result, c.children));
        ASSERT_EQ(lanes.size(), 1u) << c.name;
        EXPECT_EQ(lanes[0], c.lanes) << c.name;
    }
    // The searches' constants: 31 for 32-bit lanes, 15 for 16-bit ones.
    for (uint32_t size_class : {LIR_SIZE_CLASS_16, LIR_SIZE_CLASS_32}) {
        // The values of this run are not looked at. It is there to leave the built nodes behind
        // for the shape checks.
        run({{ints(size_class, 2), {1, 2}}}, [](lir_context *c, lir_block *b, lir_node *const *v) {
            return std::vector<lir_node *>{lir_gen_find_msb(c, b, true, v[0])};
        });
        // The result may be the subtraction itself or a size conversion on top of it, so one
        // conversion is looked through.
        const lir_node *difference = built[0]->opcode == CMPBE_OP_SUB ? built[0] : lir_node_get_operand(built[0], 0);
        ASSERT_EQ(difference->opcode, CMPBE_OP_SUB);
        // The expected answers follow from the top bit's index less the run of leading sign bits.
        // For 0xFFFFFFFF that is 31 - 32 = -1, and for 0x7FFFFFFF it is 31 - 1 = 30. A constant
        // from the wrong lane size would shift every answer by 16.
        EXPECT_TRUE(
            lir_const_is_int_splat(lir_node_get_operand(difference, 0), size_class == LIR_SIZE_CLASS_32 ? 31 : 15));
        EXPECT_EQ(lir_node_get_operand(difference, 1)->opcode, CMPBE_OP_CLS);
    }
    // uaddCarry (0xFFFFFFFF, 1) and usubBorrow (0, 1).
    const auto sum = run({{word, {0xFFFFFFFFu}}, {word, {1}}}, [](lir_context *c, lir_block *b, lir_node *const *v) {
        lir_node *slot = nullptr;
        lir_node *r = lir_gen_uadd_carry(c, b, v[0], v[1], &slot);
        return std::vector<lir_node *>{r, slot};
    });
    EXPECT_EQ(sum, (std::vector<std::vector<uint64_t>>{{0}, {1}}));
    const auto difference = run({{word, {0}}, {word, {1}}}, [](lir_context *c, lir_block *b, lir_node *const *v) {
        lir_node *slot = nullptr;
        lir_node *r = lir_gen_usub_borrow(c, b, v[0], v[1], &slot);
        return std::vector<lir_node *>{r, slot};
    });
    EXPECT_EQ(difference, (std::vector<std::vector<uint64_t>>{{0xFFFFFFFFu}, {1}}));
}

// The signed 64-bit high word is the unsigned one, less y if x is negative and less x if y is. For
// -3 and 7 the unsigned product is 7 times 2^64 less 21, so its high word is 6. x is negative, so
// 7 is taken away, leaving -1, and y takes away nothing.
TEST_F(LirGenMath, SignedLongProductSubtractsTheOtherOperandFromTheHighWord)
{
    const auto lanes =
        run({{long1, {static_cast<uint64_t>(-3)}}, {long1, {7}}}, [](lir_context *c, lir_block *b, lir_node *const *v) {
            lir_node *msb = nullptr;
            lir_node *lsb = nullptr;
            lir_node *r = lir_gen_mul_extended(c, b, true, v[0], v[1], &msb, &lsb);
            return std::vector<lir_node *>{r, msb, lsb};
        });
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_EQ(lanes[1][0], ~0ull);
    EXPECT_EQ(lanes[2][0], static_cast<uint64_t>(-21));
    // The routine's value is the low word; the correction is two
    // subtractions of selections from the unsigned high word.
    EXPECT_EQ(built[0], built[2]);
    const lir_node *msb = built[1];
    // Walks inward from the outermost subtraction through first operands, and must find the same
    // shape twice, once for each operand's sign. The selection gives 0 when the compared operand
    // is not negative.
    for (uint32_t i = 0; i < 2; i++) {
        ASSERT_EQ(msb->opcode, CMPBE_OP_SUB);
        const lir_node *taken = lir_node_get_operand(msb, 1);
        ASSERT_EQ(taken->opcode, CMPBE_OP_SELECT);
        const lir_node *negative = lir_node_get_operand(taken, 2);
        EXPECT_EQ(negative->opcode, CMPBE_OP_ICMP);
        EXPECT_EQ(negative->payload.imm.value, static_cast<uint32_t>(LIR_CMP_SLT));
        EXPECT_EQ(negative->type, bools(LIR_SIZE_CLASS_64, 1));
        EXPECT_TRUE(lir_const_is_zero(lir_node_get_operand(taken, 1)));
        msb = lir_node_get_operand(msb, 0);
    }
    // Unsigned: no correction.
    run({{long1, {1}}, {long1, {2}}}, [](lir_context *c, lir_block *b, lir_node *const *v) {
        lir_node *msb = nullptr;
        lir_node *lsb = nullptr;
        lir_node *r = lir_gen_mul_extended(c, b, false, v[0], v[1], &msb, &lsb);
        return std::vector<lir_node *>{r, msb};
    });
    // With both signs ignored the high word ends in the addition of partial products, without any
    // selection on top.
    EXPECT_EQ(count(CMPBE_OP_SELECT), 0u);
    EXPECT_EQ(built[1]->opcode, CMPBE_OP_ADD);
}

// ---- Out parameters and lane sizes

TEST_F(LirGenMath, OutParametersStoreThroughTheLoadsAddress)
{
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);
    struct Case {
        lir_type slot;
        lir_type value;
        bool is_signed;
        uint32_t conversion; // 0: none
    } cases[] = {
        {word, word, false, 0},
        {half1, word, true, CMPBE_OP_TRUNC},
        {word, half1, true, CMPBE_OP_SEXT},
        {word, half1, false, CMPBE_OP_ZEXT},
        {long1, word, false, CMPBE_OP_ZEXT},
    };
    for (const Case &c : cases) {
        // The nodes here are never evaluated, so undefined values will do for the address and the
        // stored value. The test looks at the graph alone.
        lir_node *address = node(entry, CMPBE_OP_UNDEF, pointer);
        lir_node *load = lir_node_new_unary(&context, entry, CMPBE_OP_LOAD, c.slot, address);
        lir_node *value = node(entry, CMPBE_OP_UNDEF, c.value);
        // A slot that holds a load stands for the place it was read from: the store must go to the
        // load's address operand, not to the loaded value.
        lir_node *slot = load;
        ASSERT_TRUE(lir_gen_store_out_param(&context, entry, c.is_signed, value, &slot));
        EXPECT_EQ(slot, load) << "a held slot keeps its load";
        // The block keeps growing over the cases, so the search runs backwards from its end to
        // find the store made by this one.
        const lir_node *stored = entry->last_node;
        while (stored != nullptr && stored->opcode != CMPBE_OP_STORE)
            stored = stored->prev;
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->type, c.slot);
        EXPECT_EQ(stored->payload.imm.value, 1u);
        EXPECT_EQ(lir_node_get_operand(stored, 0), address);
        const lir_node *written = lir_node_get_operand(stored, 1);
        // At equal size the value must be stored as it is, with no conversion node. Otherwise the
        // conversion brings it to the slot's type, and is_signed chooses between sign and zero
        // extension.
        if (c.conversion == 0) {
            EXPECT_EQ(written, value);
        } else {
            EXPECT_EQ(written->opcode, c.conversion);
            EXPECT_EQ(written->type, c.slot);
            EXPECT_EQ(lir_node_get_operand(written, 0), value);
        }
    }
    // An empty slot takes the value; a slot that names no place fails.
    lir_node *value = node(entry, CMPBE_OP_UNDEF, word);
    lir_node *empty = nullptr;
    EXPECT_TRUE(lir_gen_store_out_param(&context, entry, false, value, &empty));
    EXPECT_EQ(empty, value);
    // Neither null nor a load, so there is no address to store to. The call has to report this
    // instead of overwriting the slot.
    lir_node *placeless = node(entry, CMPBE_OP_UNDEF, word);
    EXPECT_FALSE(lir_gen_store_out_param(&context, entry, false, value, &placeless));
    // Resizing: the value itself at its own size.
    EXPECT_EQ(lir_gen_resize_int(&context, entry, LIR_SIZE_CLASS_32, true, value), value);
    EXPECT_EQ(lir_gen_resize_int(&context, entry, LIR_SIZE_CLASS_8, true, value)->opcode, CMPBE_OP_TRUNC);
    EXPECT_EQ(lir_gen_resize_int(&context, entry, LIR_SIZE_CLASS_64, false, value)->type, long1);
}

TEST_F(LirGenMath, OutArgumentsOfCallsAreStored)
{
    // The operation lowering over loads of out arguments: each slot gets
    // its store.
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);
    essl_type *u = type(ESSL_TYPE_INT, 1, highp, true);
    essl_type *f = type(ESSL_TYPE_FLOAT, 1, highp);
    essl_type *e = type(ESSL_TYPE_INT, 1, highp);
    // stores is the number of out arguments, which are the trailing children: one for the first
    // three rows and two for the last two.
    struct Case {
        uint32_t op;
        essl_type *result;
        std::vector<essl_type *> children;
        uint32_t stores;
    } cases[] = {{201, f, {f, e}, 1},
                 {203, u, {u, u, u}, 1},
                 {204, u, {u, u, u}, 1},
                 {205, nullptr, {u, u, u, u}, 2},
                 {206, nullptr, {e, e, e, e}, 2}};
    for (const Case &c : cases) {
        // A new block for every row, so the stores counted at the end belong to that call alone.
        lir_block *b = block();
        std::vector<lir_node *> operands;
        for (essl_type *t : c.children)
            operands.push_back(node(b, CMPBE_OP_UNDEF, lir_gen_type_of(t)));
        // The out arguments are loads.
        for (size_t i = c.op == 201 ? 1 : 2; i < operands.size(); i++)
            operands[i] =
                lir_node_new_unary(&context, b, CMPBE_OP_LOAD, operands[i]->type, node(b, CMPBE_OP_UNDEF, pointer));
        lir_gen_state s{};
        s.context = &context;
        s.block = b;
        // Rows with a null result stand for calls that return nothing. They still need a result
        // type, here one of kind 0, and the lowering must still return a node, since null means
        // failure.
        essl_node *n = call(c.op, c.result != nullptr ? c.result : type(0, 1, highp), c.children);
        ASSERT_NE(lir_gen_operation(&s, n, operands.data()), nullptr) << c.op;
        uint32_t stores = 0;
        for (const lir_node *x : block_nodes(b))
            stores += x->opcode == CMPBE_OP_STORE;
        EXPECT_EQ(stores, c.stores) << c.op;
    }
}

// ---- Float expansions: shapes and values

TEST_F(LirGenMath, MinMaxClampAndMixChooseByKindAndSignedness)
{
    // The same operation number must pick its opcode from the operand type: 98 becomes a float,
    // signed or unsigned minimum depending on kind and is_unsigned.
    struct Case {
        uint32_t op;
        uint32_t kind;
        bool is_unsigned;
        uint32_t opcode;
    } cases[] = {
        {98, ESSL_TYPE_FLOAT, false, CMPBE_OP_FMIN},    {99, ESSL_TYPE_FLOAT, false, CMPBE_OP_FMAX},
        {98, ESSL_TYPE_INT, false, CMPBE_OP_SMIN},      {99, ESSL_TYPE_INT, false, CMPBE_OP_SMAX},
        {98, ESSL_TYPE_INT, true, CMPBE_OP_UMIN},       {99, ESSL_TYPE_INT, true, CMPBE_OP_UMAX},
        {100, ESSL_TYPE_FLOAT, false, CMPBE_OP_FCLAMP}, {100, ESSL_TYPE_INT, false, CMPBE_OP_SCLAMP},
        {100, ESSL_TYPE_INT, true, CMPBE_OP_UCLAMP},    {101, ESSL_TYPE_FLOAT, false, CMPBE_OP_MIX},
        {231, ESSL_TYPE_FLOAT, false, CMPBE_OP_FMA},    {84, ESSL_TYPE_FLOAT, false, CMPBE_OP_POW},
        {89, ESSL_TYPE_FLOAT, false, CMPBE_OP_SQRT},
    };
    for (const Case &c : cases) {
        essl_type *t = type(c.kind, 3, highp, c.is_unsigned);
        // Operation 89 takes one operand, 98, 99 and 84 take two, and the remaining rows three. A
        // new row with fewer than three has to be added here as well.
        const uint32_t arity = c.op == 89 ? 1 : c.op == 98 || c.op == 99 || c.op == 84 ? 2 : 3;
        std::vector<lir_node *> operands;
        for (uint32_t i = 0; i < arity; i++)
            operands.push_back(node(entry, CMPBE_OP_UNDEF, lir_gen_type_of(t)));
        lir_gen_state s{};
        s.context = &context;
        s.block = entry;
        lir_node *r = lir_gen_operation(&s, call(c.op, t, std::vector<essl_type *>(arity, t)), operands.data());
        ASSERT_NE(r, nullptr) << c.op;
        EXPECT_EQ(r->opcode, c.opcode) << c.op;
        EXPECT_EQ(r->type, lir_gen_type_of(t));
        // With matching types the operands must arrive unchanged and in order, so no needless
        // conversions or splats are put in between.
        for (uint32_t i = 0; i < arity; i++)
            EXPECT_EQ(lir_node_get_operand(r, i), operands[i]) << c.op;
    }
    // A one-lane operand is brought to the lane count of b.
    lir_node *r = lir_gen_min_max(&context, entry, false, true, node(entry, CMPBE_OP_UNDEF, word),
                                  node(entry, CMPBE_OP_UNDEF, words4));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lir_node_get_operand(r, 0)->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(lir_node_get_operand(r, 0)->type, words4);
}

TEST_F(LirGenMath, MixWithABooleanSelectorPicksY)
{
    const lir_type f4 = floats(LIR_SIZE_CLASS_32, 4);
    const std::vector<uint64_t> x = {fbits(1.0f), fbits(2.0f), fbits(3.0f), fbits(4.0f)};
    const std::vector<uint64_t> y = {fbits(-1.0f), fbits(-2.0f), fbits(-3.0f), fbits(-4.0f)};
    const auto mix = [](lir_context *c, lir_block *b, lir_node *const *v) {
        return std::vector<lir_node *>{lir_gen_mix(c, b, v[0], v[1], v[2])};
    };
    // True lanes, all ones, take y and false lanes take x, so the first and last come from y. This
    // differs from a float mix, where the third operand is a weight.
    auto lanes = run({{f4, x}, {f4, y}, {bools(LIR_SIZE_CLASS_32, 4), {~0ull, 0, 0, ~0ull}}}, mix);
    EXPECT_EQ(lanes[0], (std::vector<uint64_t>{y[0], x[1], x[2], y[3]}));
    EXPECT_EQ(built[0]->opcode, CMPBE_OP_SELECT);
    EXPECT_EQ(count(CMPBE_OP_BOOL_WIDEN), 0u);
    // A narrower selector is widened first.
    lanes = run({{f4, x}, {f4, y}, {bools(LIR_SIZE_CLASS_16, 4), {0, 0xFFFF, 0, 0}}}, mix);
    // Lane 1 alone is true. Its 16-bit 0xFFFF has to become a full 32-bit mask before the
    // selection, because the selector's lanes must be as wide as the values'.
    EXPECT_EQ(lanes[0], (std::vector<uint64_t>{x[0], y[1], x[2], x[3]}));
    ASSERT_EQ(lir_node_get_operand(built[0], 2)->opcode, CMPBE_OP_BOOL_WIDEN);
    EXPECT_EQ(lir_node_get_operand(built[0], 2)->type, bools(LIR_SIZE_CLASS_32, 4));
    // A narrower float weight: fext.
    lir_node *m = lir_gen_mix(&context, entry, node(entry, CMPBE_OP_UNDEF, f4), node(entry, CMPBE_OP_UNDEF, f4),
                              node(entry, CMPBE_OP_UNDEF, floats(LIR_SIZE_CLASS_16, 4)));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->opcode, CMPBE_OP_MIX);
    EXPECT_EQ(lir_node_get_operand(m, 2)->opcode, CMPBE_OP_FEXT);
}

TEST_F(LirGenMath, SmoothstepBuildsItsConstantsWithTheLanesOfX)
{
    const lir_type f1 = floats(LIR_SIZE_CLASS_32, 1);
    // The edges have one lane and x has three, so both edges must be spread before the
    // subtraction. The three lanes of x lie between the edges, below them and above them: (1.5 -
    // 1) / 2 is 0.25, while -0.5 and 4 are clamped to 0 and 1.
    const auto lanes = run({{f1, {fbits(1.0f)}}, {f1, {fbits(3.0f)}}, {vec3, {fbits(1.5f), fbits(0.0f), fbits(9.0f)}}},
                           [](lir_context *c, lir_block *b, lir_node *const *v) {
                               return std::vector<lir_node *>{lir_gen_smoothstep(c, b, v[0], v[1], v[2])};
                           });
    // t = 0.25, 0 and 1: t x t x (3 - 2t).
    EXPECT_EQ(lanes[0], (std::vector<uint64_t>{fbits(0.15625f), 0, fbits(1.0f)}));
    // The nodes after the splats, in their order, and the constants 0, 1,
    // 2, 3 of three lanes.
    std::vector<uint32_t> order;
    std::vector<double> constants;
    bool started = false;
    for (const lir_node *n : block_nodes(block_built)) {
        // Recording starts at the first subtraction, which leaves out the operand constants and
        // the spread edges that come before it.
        started = started || n->opcode == CMPBE_OP_FSUB;
        if (!started)
            continue;
        order.push_back(n->opcode);
        // The result ends the list, so the exit node that run adds after it is not recorded.
        if (n == built[0])
            break;
        if (n->opcode == CMPBE_OP_CONSTANT) {
            EXPECT_EQ(n->type, vec3);
            // Reading the last of the three lanes also shows that the constant fills the whole
            // vector.
            constants.push_back(lir_const_get_lane_float(n, 2));
        }
    }
    // The exact order is part of the check, so creating the constants later, or swapping two steps
    // that give the same value, fails this test.
    EXPECT_EQ(order, (std::vector<uint32_t>{CMPBE_OP_FSUB, CMPBE_OP_FSUB, CMPBE_OP_FDIV, CMPBE_OP_CONSTANT,
                                            CMPBE_OP_CONSTANT, CMPBE_OP_CONSTANT, CMPBE_OP_CONSTANT, CMPBE_OP_FCLAMP,
                                            CMPBE_OP_FMUL, CMPBE_OP_FSUB, CMPBE_OP_FMUL, CMPBE_OP_FMUL}));
    EXPECT_EQ(constants, (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
}

TEST_F(LirGenMath, FloatClassesBitCastsAndExponents)
{
    const lir_type f2 = floats(LIR_SIZE_CLASS_32, 2);
    const lir_type h2 = floats(LIR_SIZE_CLASS_16, 2);
    // A bare node on the stack is enough, as the test sets nothing in it but the operation number.
    essl_node n{};
    struct Case {
        uint32_t op;
        lir_type input;
        uint32_t opcode;
        lir_type result;
    } cases[] = {
        {160, h2, CMPBE_OP_ISNAN, bools(LIR_SIZE_CLASS_16, 2)},
        {160, f2, CMPBE_OP_ISNAN, bools(LIR_SIZE_CLASS_32, 2)},
        {161, h2, CMPBE_OP_FCMP, bools(LIR_SIZE_CLASS_16, 2)},
        {162, f2, CMPBE_OP_BITCAST, ints(LIR_SIZE_CLASS_32, 2)},
        {163, f2, CMPBE_OP_BITCAST, ints(LIR_SIZE_CLASS_32, 2)},
        {164, ints(LIR_SIZE_CLASS_32, 2), CMPBE_OP_BITCAST, f2},
        {165, ints(LIR_SIZE_CLASS_32, 2), CMPBE_OP_BITCAST, f2},
    };
    for (const Case &c : cases) {
        n.op.number = c.op;
        lir_node *x = node(entry, CMPBE_OP_UNDEF, c.input);
        lir_node *r = lir_gen_float_class_and_bits(&context, entry, &n, x);
        ASSERT_NE(r, nullptr) << c.op;
        EXPECT_EQ(r->opcode, c.opcode) << c.op;
        EXPECT_EQ(r->type, c.result) << c.op;
    }
    n.op.number = 166;
    // A number outside the handled ones must give null rather than some default node.
    EXPECT_EQ(lir_gen_float_class_and_bits(&context, entry, &n, node(entry, CMPBE_OP_UNDEF, f2)), nullptr);
    // isinf: |x| equal to +infinity of the lane size.
    for (const lir_type t : {h2, f2}) {
        n.op.number = 161;
        // The first lane is minus infinity, which matches only because the absolute value is taken
        // first. The second is the largest finite number, one bit pattern below infinity.
        const auto lanes = run(
            {{t, t == h2 ? std::vector<uint64_t>{0xFC00, 0x7BFF} : std::vector<uint64_t>{0xFF800000u, 0x7F7FFFFFu}}},
            [&n](lir_context *c, lir_block *b, lir_node *const *v) {
                return std::vector<lir_node *>{lir_gen_float_class_and_bits(c, b, &n, v[0])};
            });
        EXPECT_EQ(lanes[0], (std::vector<uint64_t>{lane_mask(lir_type_get_element_size(t)), 0}));
        EXPECT_EQ(built[0]->payload.imm.value, static_cast<uint32_t>(LIR_CMP_FEQ));
        EXPECT_EQ(lir_node_get_operand(built[0], 0)->opcode, CMPBE_OP_FABS);
    }
    // frexp: the exponent in the integers of x's lanes, into its slot.
    lir_node *slot = nullptr;
    lir_node *significand = lir_gen_frexp(&context, entry, node(entry, CMPBE_OP_UNDEF, h2), &slot);
    ASSERT_NE(significand, nullptr);
    EXPECT_EQ(significand->opcode, CMPBE_OP_FREXP_MANT);
    EXPECT_EQ(significand->type, h2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->opcode, CMPBE_OP_FREXP_EXP);
    EXPECT_EQ(slot->type, ints(LIR_SIZE_CLASS_16, 2));
    // ldexp: the exponent brought to x's lane size, keeping its sign.
    const auto scaled = run({{f2, {fbits(3.0f), fbits(1.0f)}}, {ints(LIR_SIZE_CLASS_16, 2), {0xFFFF, 2}}},
                            [](lir_context *c, lir_block *b, lir_node *const *v) {
                                return std::vector<lir_node *>{lir_gen_ldexp(c, b, v[0], v[1])};
                            });
    EXPECT_EQ(scaled[0], (std::vector<uint64_t>{fbits(1.5f), fbits(4.0f)}));
    EXPECT_EQ(lir_node_get_operand(built[0], 1)->opcode, CMPBE_OP_SEXT);
    // An exponent already of x's lane size must be passed through without a conversion.
    lir_node *same = node(entry, CMPBE_OP_UNDEF, ints(LIR_SIZE_CLASS_32, 2));
    EXPECT_EQ(lir_node_get_operand(lir_gen_ldexp(&context, entry, node(entry, CMPBE_OP_UNDEF, f2), same), 1), same);
}

TEST_F(LirGenMath, InverseTrigonometricAndHyperbolicForms)
{
    essl_node n{};
    // Tells the forms apart by their last two nodes. For example 152 ends in a product of a
    // difference and 153 in a product of a sum, both over exp (x) and exp (-x).
    struct Case {
        uint32_t op;
        lir_type type;
        // The last node's opcode and its operand's.
        uint32_t last;
        uint32_t operand;
    } cases[] = {
        {80, vec3, CMPBE_OP_ASIN, CMPBE_OP_UNDEF},
        {81, vec3, CMPBE_OP_ACOS, CMPBE_OP_UNDEF},
        {152, vec3, CMPBE_OP_FMUL, CMPBE_OP_FSUB},
        {153, vec3, CMPBE_OP_FMUL, CMPBE_OP_FADD},
        {154, vec3, CMPBE_OP_FDIV_TARGET, CMPBE_OP_FSUB},
        {155, vec3, CMPBE_OP_LOG, CMPBE_OP_FADD},
        {155, floats(LIR_SIZE_CLASS_16, 3), CMPBE_OP_FTRUNC, CMPBE_OP_LOG},
        {156, vec3, CMPBE_OP_LOG, CMPBE_OP_FADD},
        {157, vec3, CMPBE_OP_FMUL, CMPBE_OP_LOG},
        // Anything else passed: acos.
        {90, vec3, CMPBE_OP_ACOS, CMPBE_OP_UNDEF},
    };
    for (const Case &c : cases) {
        n.op.number = c.op;
        // A fresh block for each row keeps the counts of exponentials and widenings below to one
        // expansion.
        lir_block *b = block();
        lir_node *x = node(b, CMPBE_OP_UNDEF, c.type);
        lir_node *r = lir_gen_inverse_trig_hyperbolic(&context, b, &n, x);
        ASSERT_NE(r, nullptr) << c.op;
        EXPECT_EQ(r->opcode, c.last) << c.op;
        EXPECT_EQ(r->type, c.type) << c.op;
        EXPECT_EQ(lir_node_get_operand(r, 0)->opcode, c.operand) << c.op;
        uint32_t exps = 0, widenings = 0;
        for (const lir_node *k : block_nodes(b)) {
            exps += k->opcode == CMPBE_OP_EXP;
            widenings += k->opcode == CMPBE_OP_FEXT;
            // Constants must be built with x's three lanes. A one-lane constant would not match
            // the vector operations it feeds.
            if (k->opcode == CMPBE_OP_CONSTANT) {
                EXPECT_EQ(lir_type_get_vector_width(k->type), 3u) << c.op;
            }
        }
        // exp (x) and exp (-x) once each.
        EXPECT_EQ(exps, c.op >= 152 && c.op <= 154 ? 2u : 0u) << c.op;
        // Only the binary16 asinh works in binary32.
        EXPECT_EQ(widenings, c.last == CMPBE_OP_FTRUNC ? 1u : 0u) << c.op;
        if (c.last == CMPBE_OP_FTRUNC) {
            EXPECT_EQ(r->payload.imm.value, 3u);
            // The logarithm itself is taken in binary32, and just its result is narrowed back to
            // x's type.
            EXPECT_EQ(lir_node_get_operand(r, 0)->type, vec3);
        }
    }
}

// ---- Matrices

TEST_F(LirGenMath, DeterminantsAreProductsAndADotWithOnes)
{
    const lir_type f2 = floats(LIR_SIZE_CLASS_32, 2);
    const lir_type f4 = floats(LIR_SIZE_CLASS_32, 4);
    // Makes a builder for an n by n matrix given as n column operands. It reads n of the four
    // slots that run provides, so n is at most 4.
    const auto determinant = [](uint32_t n) {
        return [n](lir_context *c, lir_block *b, lir_node *const *v) {
            return std::vector<lir_node *>{lir_gen_matrix_determinant(c, b, v, n)};
        };
    };
    // The vectors are columns, so this is 1 x 4 - 3 x 2 = -2.
    auto lanes = run({{f2, {fbits(1), fbits(2)}}, {f2, {fbits(3), fbits(4)}}}, determinant(2));
    EXPECT_EQ(lanes[0], std::vector<uint64_t>{fbits(-2.0f)});
    EXPECT_EQ(built[0]->opcode, CMPBE_OP_FSUB);
    EXPECT_EQ(built[0]->type, floats(LIR_SIZE_CLASS_32, 1));
    // Small integers: every product and sum is exact.
    const float m3[3][3] = {{2, -1, 3}, {0, 4, 1}, {5, 2, -2}};
    Values columns3;
    for (const auto &c : m3)
        columns3.push_back({vec3, {fbits(c[0]), fbits(c[1]), fbits(c[2])}});
    lanes = run(columns3, determinant(3));
    // Expands by the first row across the columns, with the same cofactors the lowering has to
    // sum. For these columns it is 2 x -10 - 0 + 5 x -13 = -85.
    const float det3 = m3[0][0] * (m3[1][1] * m3[2][2] - m3[1][2] * m3[2][1]) -
                       m3[1][0] * (m3[0][1] * m3[2][2] - m3[0][2] * m3[2][1]) +
                       m3[2][0] * (m3[0][1] * m3[1][2] - m3[0][2] * m3[1][1]);
    EXPECT_EQ(lanes[0], std::vector<uint64_t>{fbits(det3)});
    // The signed products are gathered in one vector and summed by a dot with ones, so one node
    // replaces the additions. The missing FADD is checked below for the same reason.
    ASSERT_EQ(built[0]->opcode, CMPBE_OP_DOT);
    EXPECT_TRUE(lir_const_is_float_splat(lir_node_get_operand(built[0], 1), 1.0));
    EXPECT_EQ(lir_node_get_operand(built[0], 1)->type, vec3);
    EXPECT_EQ(count(CMPBE_OP_FADD), 0u) << "no chain of additions";
    // 4x4: expanded by its first column with the 3x3 rule.
    const float m4[4][4] = {{1, 2, 0, -1}, {3, 0, 2, 1}, {-2, 1, 1, 0}, {0, 3, -1, 2}};
    Values columns4;
    for (const auto &c : m4)
        columns4.push_back({f4, {fbits(c[0]), fbits(c[1]), fbits(c[2]), fbits(c[3])}});
    lanes = run(columns4, determinant(4));
    float det4 = 0;
    // Each step leaves out column 0 and row r, and rr moves on only for the rows that are kept.
    // The signs alternate from plus. These columns give -64.
    for (uint32_t r = 0; r < 4; r++) {
        float minor[3][3];
        for (uint32_t c = 1; c < 4; c++)
            for (uint32_t k = 0, rr = 0; k < 4; k++)
                if (k != r)
                    minor[c - 1][rr++] = m4[c][k];
        const float d = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                        minor[1][0] * (minor[0][1] * minor[2][2] - minor[0][2] * minor[2][1]) +
                        minor[2][0] * (minor[0][1] * minor[1][2] - minor[0][2] * minor[1][1]);
        det4 += ((r & 1) != 0 ? -1.0f : 1.0f) * m4[0][r] * d;
    }
    // Compared by bits, not within a tolerance, which works because the entries are small whole
    // numbers and every intermediate value is exact in binary32.
    EXPECT_EQ(lanes[0], std::vector<uint64_t>{fbits(det4)});
    ASSERT_EQ(built[0]->opcode, CMPBE_OP_DOT);
    EXPECT_TRUE(lir_const_is_float_splat(lir_node_get_operand(built[0], 1), 1.0));
    EXPECT_EQ(lir_node_get_operand(built[0], 1)->type, f4);
    // Other orders: nothing.
    lir_node *const one[1] = {node(entry, CMPBE_OP_UNDEF, floats(LIR_SIZE_CLASS_32, 1))};
    EXPECT_EQ(lir_gen_matrix_determinant(&context, entry, one, 1), nullptr);
}

TEST_F(LirGenMath, InversesTimesTheirMatricesAreTheIdentity)
{
    // Each inner list is a column. The determinants are 10, -85, 1 and -64, so all four can be
    // inverted, and both signs occur.
    const std::vector<std::vector<std::vector<float>>> matrices = {
        {{4, 2}, {7, 6}},
        {{2, -1, 3}, {0, 4, 1}, {5, 2, -2}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
        {{1, 2, 0, -1}, {3, 0, 2, 1}, {-2, 1, 1, 0}, {0, 3, -1, 2}},
    };
    for (const auto &m : matrices) {
        const uint32_t n = static_cast<uint32_t>(m.size());
        Values columns;
        for (const auto &c : m) {
            std::vector<uint64_t> lanes;
            for (float v : c)
                lanes.push_back(fbits(v));
            columns.push_back({floats(LIR_SIZE_CLASS_32, n), lanes});
        }
        // The routine fills one output node per column and reports success apart, so the array
        // needs n entries before the call.
        const auto inverse = run(columns, [n](lir_context *c, lir_block *b, lir_node *const *v) {
            std::vector<lir_node *> out(n, nullptr);
            EXPECT_TRUE(lir_gen_matrix_inverse(c, b, v, n, out.data()));
            return out;
        });
        ASSERT_EQ(inverse.size(), n);
        // (M x inverse)[c][r] = sum of M[k][r] x inverse[c][k].
        for (uint32_t c = 0; c < n; c++)
            for (uint32_t r = 0; r < n; r++) {
                // The product is summed in double so that this check adds little error of its own.
                // The tolerance covers the rounding of the reciprocal and of the products in
                // binary32.
                double sum = 0;
                for (uint32_t k = 0; k < n; k++)
                    sum += m[k][r] * bitsf(inverse[c][k]);
                EXPECT_NEAR(sum, c == r ? 1.0 : 0.0, 1e-5) << n << "x" << n << " column " << c << " row " << r;
            }
        // Picks out the identity by its first column, as the other 4x4 matrix has 2 in that place.
        // The comparison is by bits, so the zeros have to be positive: -0 would fail.
        if (n == 4 && m[0][0] == 1 && m[0][1] == 0) {
            for (uint32_t c = 0; c < 4; c++)
                for (uint32_t r = 0; r < 4; r++)
                    EXPECT_EQ(inverse[c][r], fbits(c == r ? 1.0f : 0.0f)) << "identity";
        }
    }
    // A singular matrix: the reciprocal of 0, unchecked.
    const lir_type f2 = floats(LIR_SIZE_CLASS_32, 2);
    // The second column is twice the first, so the determinant is 1 x 4 - 2 x 2 = 0.
    const auto singular = run({{f2, {fbits(1), fbits(2)}}, {f2, {fbits(2), fbits(4)}}},
                              [](lir_context *c, lir_block *b, lir_node *const *v) {
                                  std::vector<lir_node *> out(2, nullptr);
                                  EXPECT_TRUE(lir_gen_matrix_inverse(c, b, v, 2, out.data()));
                                  return out;
                              });
    EXPECT_EQ(count(CMPBE_OP_RCP), 1u);
    // No comparison or selection guards the division, so a shader that inverts a singular matrix
    // gets infinities or NaN.
    EXPECT_EQ(count(CMPBE_OP_FCMP) + count(CMPBE_OP_SELECT), 0u);
    EXPECT_TRUE(isinf(bitsf(singular[0][0])) || isnan(bitsf(singular[0][0])));
}

TEST_F(LirGenMath, MediumInversesTakeSmallDeterminantsFromWideCopies)
{
    for (uint32_t n = 2; n <= 4; n++) {
        // A new block for every size, so the conversions counted belong to one inverse.
        lir_block *b = block();
        std::vector<lir_node *> columns;
        for (uint32_t i = 0; i < n; i++)
            columns.push_back(node(b, CMPBE_OP_UNDEF, floats(LIR_SIZE_CLASS_16, n)));
        std::vector<lir_node *> out(n, nullptr);
        ASSERT_TRUE(lir_gen_matrix_inverse(&context, b, columns.data(), n, out.data())) << n;
        uint32_t widenings = 0, narrowings = 0, wide_nodes = 0;
        for (const lir_node *k : block_nodes(b)) {
            widenings += k->opcode == CMPBE_OP_FEXT;
            narrowings += k->opcode == CMPBE_OP_FTRUNC;
            wide_nodes += lir_type_get_kind(k->type) == LIR_TYPE_KIND_FLOAT &&
                          lir_type_get_element_size(k->type) == LIR_SIZE_CLASS_32;
            if (k->opcode == CMPBE_OP_FEXT) {
                EXPECT_EQ(k->type, floats(LIR_SIZE_CLASS_32, n));
            }
            // The reciprocal is taken after the determinant has been narrowed, so in all three
            // sizes it is a 16-bit operation.
            if (k->opcode == CMPBE_OP_RCP) {
                EXPECT_EQ(lir_type_get_element_size(k->type), LIR_SIZE_CLASS_16);
            }
        }
        // 2x2 and 3x3: each column widened once, the determinant narrowed
        // once; 4x4 stays 16-bit.
        EXPECT_EQ(widenings, n < 4 ? n : 0u) << n;
        EXPECT_EQ(narrowings, n < 4 ? 1u : 0u) << n;
        // For 4x4 not even one 32-bit float node may appear, which covers more than the missing
        // widenings do.
        if (n == 4) {
            EXPECT_EQ(wide_nodes, 0u);
        }
        for (const lir_node *column : out)
            EXPECT_EQ(column->type, floats(LIR_SIZE_CLASS_16, n));
    }
    // Through the operation lowering: the columns of the result in one
    // aggregate.
    essl_type *column = type(ESSL_TYPE_FLOAT, 3, highp);
    std::vector<lir_node *> columns;
    for (uint32_t i = 0; i < 3; i++)
        columns.push_back(node(entry, CMPBE_OP_UNDEF, vec3));
    lir_gen_state s{};
    s.context = &context;
    s.block = entry;
    // Operation 179 is the inverse. It yields several vectors but the lowering returns one node,
    // so the three columns come back as operands of a list. 178, the determinant, is a plain
    // scalar from the same columns.
    lir_node *r = lir_gen_operation(&s, call(179, column, {column, column, column}), columns.data());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_VALUE_LIST_227);
    EXPECT_EQ(lir_node_num_operands(r), 3u);
    r = lir_gen_operation(&s, call(178, type(ESSL_TYPE_FLOAT, 1, highp), {column, column, column}), columns.data());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_DOT);
}

// ---- Derivatives

TEST_F(LirGenMath, DerivativesRotateTheHardwaresAxes)
{
    // The rotation is four binary16 numbers, where 0x3C00 is 1 and 0xBC00 is -1. The first two
    // weigh dx and dy for operation 181 and the last two for 182. The quarter turn gives 0 x 3 + 1
    // x 5 = 5 and -1 x 3 + 0 x 5 = -3.
    struct Case {
        uint32_t op;
        std::vector<uint64_t> rotation;
        float expected;
    } cases[] = {
        // The identity: dFdx is dx, dFdy is dy.
        {181, {0x3C00, 0, 0, 0x3C00}, 3.0f},
        {182, {0x3C00, 0, 0, 0x3C00}, 5.0f},
        // A quarter turn: (0, 1, -1, 0).
        {181, {0, 0x3C00, 0xBC00, 0}, 5.0f},
        {182, {0, 0x3C00, 0xBC00, 0}, -3.0f},
    };
    for (const Case &c : cases) {
        // Has to be set before run, because the rotation is read while the function is evaluated,
        // not while it is built.
        supplied.rotation = c.rotation;
        essl_type *v2 = type(ESSL_TYPE_FLOAT, 2, highp);
        // The operand's own values don't affect the answer, since after_node puts 3 and 5 in the
        // derivative nodes.
        const auto lanes =
            run({{floats(LIR_SIZE_CLASS_32, 2), {fbits(1), fbits(2)}}}, through_operation(c.op, v2, {v2}));
        EXPECT_EQ(lanes[0], (std::vector<uint64_t>{fbits(c.expected), fbits(c.expected)})) << c.op;
        // Immediates (1, 0, 2, 0, 0) for x and (1, 0, 2, 1, 0) for y; the
        // rotation widened once.
        std::vector<std::vector<uint32_t>> immediates;
        // Either operation needs both axes, so every call emits two derivative nodes, x first,
        // even when the rotation is the identity and one of them gets weight 0.
        for (const lir_node *k : block_nodes(block_built))
            if (k->opcode == CMPBE_OP_TEX_162) {
                immediates.push_back({k->payload.tex.w[0], k->payload.tex.w[1], k->payload.tex.w[2],
                                      k->payload.tex.w[3], k->payload.tex.w[4]});
                EXPECT_EQ(k->type, floats(LIR_SIZE_CLASS_32, 2));
            }
        EXPECT_EQ(immediates, (std::vector<std::vector<uint32_t>>{{1, 0, 2, 0, 0}, {1, 0, 2, 1, 0}}));
        EXPECT_EQ(count(CMPBE_OP_FEXT), 1u);
        // The rotation is read as four 16-bit lanes and widened afterwards, whatever the precision
        // of the operand.
        for (const lir_node *k : block_nodes(block_built))
            if (k->opcode == CMPBE_OP_MEM_194) {
                EXPECT_EQ(k->type, floats(LIR_SIZE_CLASS_16, 4));
            }
    }
    // The rotation is the driver's "gl_vexa_rotate".
    const lir_symbol *rotation = lir_get_builtin_uniform(&context, 24);
    ASSERT_NE(rotation, nullptr);
    EXPECT_STREQ(rotation->name, "gl_vexa_rotate");
    // mediump: the rotation as it is.
    supplied.rotation = {0x3C00, 0, 0, 0x3C00};
    essl_type *m2 = type(ESSL_TYPE_FLOAT, 2, mediump);
    // The supplied dy of 5 reaches the 16-bit lanes as 0x4500. Since the operand is already 16
    // bits wide, the rotation needs no widening.
    const auto lanes = run({{floats(LIR_SIZE_CLASS_16, 2), {0x3C00, 0x4000}}}, through_operation(182, m2, {m2}));
    EXPECT_EQ(lanes[0], (std::vector<uint64_t>{0x4500, 0x4500}));
    EXPECT_EQ(count(CMPBE_OP_FEXT), 0u);
    // With both flags false the last immediate is 1, whereas the nodes made by the two operations
    // above have 0 there.
    EXPECT_EQ(lir_gen_derivative_node(&context, entry, vec3, node(entry, CMPBE_OP_UNDEF, vec3), false, false)
                  ->payload.tex.w[4],
              1u);
}

// ---- Through the front end

class LirGenMathShaders : public lir_gen_test::LirGen {
  protected:
    // Counts an opcode over all blocks of a named function, unlike the other fixture's count,
    // which looks at one block. If the function isn't found, the failure is recorded and the
    // answer is 0.
    uint32_t count(const char *function, uint32_t opcode)
    {
        lir_function *f = lir_module_find_function(context, function);
        EXPECT_NE(f, nullptr);
        uint32_t k = 0;
        if (f == nullptr)
            return k;
        lir_block_iter iter;
        lir_function_blocks_list_begin(f, &iter);
        for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter))
            for (lir_node *n = b->first_node; n != nullptr; n = n->next)
                k += n->opcode == opcode;
        return k;
    }
};

TEST_F(LirGenMathShaders, ShadersLowerTheirBuiltins)
{
    // Pairs each source with opcode counts for the whole of main, so they add up over its calls.
    // dFdx and dFdy make two derivative nodes each, hence 4, and one rotation read each, hence 2.
    // The matrix shader has a single reciprocal but two dots, as inverse works out a determinant
    // of its own.
    struct Case {
        uint32_t stage;
        const char *source;
        std::vector<std::pair<uint32_t, uint32_t>> counts;
    } cases[] = {
        {lir_gen_test::fragment,
         "#version 310 es\nprecision highp float;\nin vec2 v;\nout vec4 o;\n"
         "void main() { o = vec4(dFdx(v), dFdy(v)); }\n",
         {{CMPBE_OP_TEX_162, 4}, {CMPBE_OP_FEXT, 2}, {CMPBE_OP_MEM_194, 2}}},
        {lir_gen_test::vertex,
         "#version 310 es\nuniform highp uint a, b;\nout highp vec4 o;\n"
         "void main() { uint c; uint s = uaddCarry(a, b, c); uint h, l; umulExtended(a, b, h, l);\n"
         "  o = vec4(float(s), float(c), float(h), float(l)); }\n",
         // The lowp carry is stored truncated and read back widened.
         {{CMPBE_OP_NARROW_HIGH, 1}, {CMPBE_OP_ICMP, 1}, {CMPBE_OP_ZEXT, 3}, {CMPBE_OP_TRUNC, 2}}},
        {lir_gen_test::vertex,
         "#version 310 es\nuniform highp mat3 m;\nout highp vec4 o;\n"
         "void main() { mat3 i = inverse(m); o = vec4(i[0], determinant(m)); }\n",
         {{CMPBE_OP_RCP, 1}, {CMPBE_OP_DOT, 2}}},
        {lir_gen_test::vertex,
         "#version 310 es\nuniform highp int x;\nout highp vec4 o;\n"
         "void main() { o = vec4(float(findMSB(x)), float(bitfieldExtract(x, 1, 3)), float(bitCount(x)), "
         "smoothstep(0.0, 1.0, float(x))); }\n",
         {{CMPBE_OP_CLS, 1}, {CMPBE_OP_POPCOUNT, 1}, {CMPBE_OP_FCLAMP, 1}, {CMPBE_OP_SELECT, 1}}},
    };
    for (const Case &c : cases) {
        // The source has to be prepared before generate can lower it, and the counts refer to the
        // module that this round leaves in context.
        prepare(c.source, c.stage);
        // The fragment epilogue is another module's: main is still lowered
        // whole.
        const int generated = generate();
        // For the other stages a result other than 1 stops the test, as counts from a unit that
        // failed would mean little.
        if (c.stage != lir_gen_test::fragment) {
            ASSERT_EQ(generated, 1) << c.source;
        }
        for (const auto &expected : c.counts)
            EXPECT_EQ(count("main", expected.first), expected.second) << c.source << " opcode " << expected.first;
    }
}

} // namespace

namespace {

TEST_F(LirGenMathShaders, RunningOutOfMemoryInTheExpansionsFailsTheUnit)
{
    // Brings many expansions into one unit, so that a heap budget can run out inside any of them:
    // inverse and determinant of a mat4, an extended product with two out arguments, a bit field
    // insertion, asinh, smoothstep and tanh.
    const char *source = "#version 310 es\nuniform highp mat4 m;\nuniform highp ivec2 k;\nout highp vec4 o;\n"
                         "void main() { highp int h, l; imulExtended(k.x, k.y, h, l);\n"
                         "  o = inverse(m)[1] * determinant(m) + vec4(asinh(m[0].x), float(bitfieldInsert(h, l, 3, 4)),"
                         " smoothstep(0.0, 1.0, m[2].y), tanh(m[3].z)); }\n";
    // The source is prepared again through the callback, so an attempt does not start from what a
    // failed one left behind.
    EXPECT_GT(sweep_heap_budgets(4096, [&] { prepare(source, lir_gen_test::vertex); }), 0);
    // After the sweep main must hold a whole lowering. The shader calls inverse once, so exactly
    // one reciprocal is expected, and leftovers of an earlier attempt would raise the count.
    EXPECT_EQ(count("main", CMPBE_OP_RCP), 1u);
}

} // namespace
