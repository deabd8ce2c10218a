// Texture sampling, texel fetch, texture sizes and cube gradients: the
// shape of the texture nodes built for each call, and the coordinates, LOD,
// offsets and sizes run in the evaluator on constant arguments.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_texture.h"
#include "tests/compiler/lir/lir_gen_fixture.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// These values go into essl_type::precision through type(). The default there is highp; the
// texture size test also builds a mediump result to see the narrower path.
const uint32_t highp = 3;
const uint32_t mediump = 2;

// Sampler kinds of the front end.
const uint32_t k2d = 5, k3d = 6, kcube = 7, k2dshadow = 8, k2darray = 29, kcubearray = 30, k2dmsarray = 31,
               k2darrayshadow = 33, kcubearrayshadow = 34, kusampler2d = 36, k2dms = 37, kcubeshadow = 38, kbuffer = 86;

// The float's bit pattern, copied with memcpy because reading a float through an integer pointer
// breaks the aliasing rule. 1.0f gives 0x3f800000.
uint32_t fbits(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// The inverse of fbits for a lane as the evaluator hands it out: the lane is 64 bits wide, so the
// upper half is dropped before the bits are read as a float.
float bitsf(uint64_t b)
{
    const uint32_t w = static_cast<uint32_t>(b);
    float f;
    memcpy(&f, &w, 4);
    return f;
}

lir_type f32(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, lanes);
}

lir_type i32(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, lanes);
}

lir_type i16(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, lanes);
}

// Sign-extends the low bits of a lane. The size class counts as the log2 of the byte size, so
// class 1 is 16 bits wide. The xor and subtraction move the sign: 0xfff8 at 16 bits becomes
// 0x7ff8, then minus 0x8000 gives -8.
int64_t sext(uint64_t bits, uint32_t size_class)
{
    const uint32_t width = 8u << size_class;
    // A 64-bit lane returns early, since shifting 1ull by 64 below would be undefined.
    if (width >= 64)
        return static_cast<int64_t>(bits);
    const uint64_t sign = 1ull << (width - 1);
    const uint64_t mask = (1ull << width) - 1;
    return static_cast<int64_t>(((bits & mask) ^ sign) - sign);
}

// What the evaluator leaves to the test: symbol references and the
// resource-table base run as 0, size reads come from the bytes of the
// uniform or of the table, the float operations it does not compute are
// computed here, and texture nodes give the values a test sets for them
// (zero otherwise).
struct Served {
    // Bytes behind a MEM_194 read whose base is not the resource table. The read's offset operand
    // indexes this vector directly, so a test must size it to cover the entry it wants read.
    std::vector<uint8_t> uniform_bytes;
    // Bytes behind a MEM_194 read whose base is a FORWARD_74 node, indexed in the same way.
    std::vector<uint8_t> table_bytes;
    // Lane bits by node address. An entry can therefore be set only once the node has been built,
    // and it does not carry over to the node of the next build.
    std::map<const lir_node *, std::vector<uint64_t>> texture_values;
};

// Writes lanes to a node at the width of its element type. The values are narrowed into four
// arrays at once and the type picks the one to use. Lanes missing from the vector read as zero,
// and those past the sixteenth are dropped.
bool store(lir_node *node, const std::vector<uint64_t> &lanes)
{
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
    // The store functions take the address of a node pointer, so they get a local copy and the
    // caller's pointer stays as it was.
    lir_node *current = node;
    switch (lir_type_get_element_size(node->type)) {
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

// Loads the node's lanes from consecutive elements starting at a byte offset. A read that would
// pass the end of the bytes returns false and stores nothing, so a wrong offset in the lowering
// shows up as an unserved node and not as a stray value.
bool read_bytes(lir_node *node, const std::vector<uint8_t> &bytes, uint64_t offset)
{
    const uint32_t size = lir_size_class_bytes(lir_type_get_element_size(node->type));
    const uint32_t lanes = lir_type_get_vector_width(node->type);
    if (offset + uint64_t(size) * lanes > bytes.size())
        return false;
    // The lanes start at zero because memcpy fills just the low bytes of each, which counts on a
    // little-endian host. A 16-bit 255 arrives as 255 with clear upper bits.
    std::vector<uint64_t> out(lanes, 0);
    for (uint32_t i = 0; i < lanes; i++)
        memcpy(&out[i], bytes.data() + offset + i * size, size);
    return store(node, out);
}

// Evaluator callback; data is the fixture's Served. It returns true once the node's value is
// settled and false for an opcode, type or operand it does not handle.
bool serve(lir_node *node, void *data)
{
    const Served *served = static_cast<const Served *>(data);
    const uint32_t lanes = lir_type_get_vector_width(node->type);
    switch (node->opcode) {
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_SYMBOL_INT_REF:
    case CMPBE_OP_FORWARD_74:
        // With addresses at zero, the offset operand of a read is the plain byte position in the
        // served vectors.
        return store(node, std::vector<uint64_t>(lanes, 0));
    case CMPBE_OP_MEM_194: {
        lir_node *base = lir_node_get_operand(node, 0);
        lir_node *offset = lir_eval_operand_view(node, 1);
        if (base == nullptr || offset == nullptr)
            return false;
        const uint64_t at = lir_const_get_lane_bits(offset, 0);
        // The opcode of the base operand is what tells the two memories apart, because both bases
        // evaluate to zero.
        return base->opcode == CMPBE_OP_FORWARD_74 ? read_bytes(node, served->table_bytes, at)
                                                   : read_bytes(node, served->uniform_bytes, at);
    }
    case CMPBE_OP_TEX_164:
    case CMPBE_OP_TEX_165:
    case CMPBE_OP_TEX_166:
    case CMPBE_OP_TEX_167:
    case CMPBE_OP_CUBE_TRANSFORM:
    case CMPBE_OP_CUBE_FACE: {
        auto found = served->texture_values.find(node);
        // A texture node without an entry reads as zero in every lane, so a test that looks just
        // at coordinates or LOD need not set anything.
        return store(node, found != served->texture_values.end() ? found->second : std::vector<uint64_t>(lanes, 0));
    }
    // The offsets of textureGatherOffsets: a list with no value of its own.
    case CMPBE_OP_VALUE_LIST_227:
        return true;
    case CMPBE_OP_FSUB:
    case CMPBE_OP_FDIV:
    case CMPBE_OP_FDIV_TARGET:
    case CMPBE_OP_FCLAMP: {
        lir_node *a = lir_eval_operand_view(node, 0);
        lir_node *b = lir_eval_operand_view(node, 1);
        lir_node *c = node->opcode == CMPBE_OP_FCLAMP ? lir_eval_operand_view(node, 2) : nullptr;
        // The arithmetic below reads lanes as 32-bit floats, so another element size is refused
        // rather than misread. FCLAMP alone needs its third operand.
        if (a == nullptr || b == nullptr || lir_type_get_element_size(node->type) != LIR_SIZE_CLASS_32 ||
            (node->opcode == CMPBE_OP_FCLAMP && c == nullptr))
            return false;
        std::vector<uint64_t> out(lanes);
        for (uint32_t i = 0; i < lanes; i++) {
            const float x = bitsf(lir_const_get_lane_bits(a, i));
            const float y = bitsf(lir_const_get_lane_bits(b, i));
            // Both division opcodes share this branch. FCLAMP passes through it as well, and its
            // quotient is overwritten below.
            float r = node->opcode == CMPBE_OP_FSUB ? x - y : x / y;
            if (node->opcode == CMPBE_OP_FCLAMP) {
                const float z = bitsf(lir_const_get_lane_bits(c, i));
                // Operands are value, low bound, high bound. A NaN value fails both comparisons
                // and comes through unchanged.
                r = x < y ? y : x > z ? z : x;
            }
            out[i] = fbits(r);
        }
        return store(node, out);
    }
    default:
        return false;
    }
}

// The test's value of a texture node replaces what serve stored (the
// evaluator computes nothing for it, but keeps the scratch of a run).
bool after(lir_node *, void *)
{
    return true;
}

// Fixture for lowering single calls without the front end. A test builds constant arguments in the
// current block, passes them to texture(), looks at the nodes that come back, and then runs chosen
// operands with run().
class LirGenTexture : public lir_test::ModuleTest {
  protected:
    void SetUp() override
    {
        // The base class must be set up first, because fresh() creates its function in the
        // context.
        ModuleTest::SetUp();
        fresh();
    }

    // A new function and block for the next build.
    void fresh()
    {
        // Replaces f and b, so arguments have to be built after this call to land in the block
        // under test. Feature bits, options and served are left alone. A failed ASSERT here leaves
        // just fresh(), not the test that called it.
        f = lir_function_new(&context, 0, nullptr, "t", 1, 0, nullptr);
        ASSERT_NE(f, nullptr);
        b = lir_block_new(&context, f);
        ASSERT_NE(b, nullptr);
    }

    // Makes a front-end type that lives as long as the fixture. The vector holds owning pointers,
    // so its growth moves those pointers and not the types, and the address returned earlier stays
    // good.
    essl_type *type(uint32_t kind, uint32_t lanes = 1, uint32_t precision = highp, bool is_unsigned = false)
    {
        types.emplace_back(new essl_type{});
        essl_type *t = types.back().get();
        t->kind = kind;
        t->vector_size = static_cast<uint8_t>(lanes);
        t->precision = precision;
        t->is_unsigned = is_unsigned ? 1 : 0;
        return t;
    }

    // Builds the front-end call node that the lowering reads for the function number, result type,
    // sampler kind and argument count. Its children are placeholders: child 0 has the sampler's
    // type and the others are float, even where the value passed alongside is an integer vector.
    essl_node *call(uint32_t op, essl_type *result, uint32_t sampler_kind, uint32_t count)
    {
        essl_node *n = essl_node_new(&pool, ESSL_NODE_BUILTIN_CALL_CLASS4, count);
        EXPECT_NE(n, nullptr);
        n->type = result;
        n->op.number = op;
        for (uint32_t i = 0; i < count; i++) {
            essl_node *child = essl_node_new(&pool, ESSL_NODE_CONSTANT, 0);
            child->type = i == 0 ? type(sampler_kind) : type(ESSL_TYPE_FLOAT);
            n->children[i] = child;
        }
        n->child_count = count;
        return n;
    }

    // A constant with one lane per element, so the list length sets the vector width:
    // floats({1.0f}) is a scalar and floats({0.5f, 0.5f}) a two-lane vector.
    lir_node *floats(std::vector<float> lanes)
    {
        std::vector<uint32_t> bits;
        for (float x : lanes)
            bits.push_back(fbits(x));
        lir_node *n = lir_build_const_from_bytes(&context, b, f32(static_cast<uint32_t>(lanes.size())), bits.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *ints(std::vector<int32_t> lanes, uint32_t size_class = LIR_SIZE_CLASS_32)
    {
        // Room for sixteen 32-bit lanes, which bounds the length of the list. The size class must
        // not exceed 32 bits either, because each copy below reads from a 32-bit element.
        uint8_t bytes[64] = {};
        const uint32_t size = lir_size_class_bytes(size_class);
        // Copies the low bytes of each element, which keeps the two's complement value: -8 becomes
        // 0xfff8 in a 16-bit lane.
        for (size_t i = 0; i < lanes.size(); i++)
            memcpy(bytes + i * size, &lanes[i], size);
        lir_node *n = lir_build_const_from_bytes(
            &context, b, lir_type_make(LIR_TYPE_KIND_INT, size_class, static_cast<uint32_t>(lanes.size())), bytes);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The sampler's value: its index as a 16-bit integer.
    lir_node *sampler(int32_t index = 3) { return ints({index}, LIR_SIZE_CLASS_16); }

    // Lowers one call and returns what the lowering gives, which is null when it refuses. The
    // result can be a node wrapped around the texture node, as with the swizzle on a gather.
    lir_node *texture(uint32_t op, essl_type *result, uint32_t kind, std::vector<lir_node *> args)
    {
        // The call takes its argument count here, before the padding, so that missing arguments
        // are truly absent from the node.
        essl_node *n = call(op, result, kind, static_cast<uint32_t>(args.size()));
        // Pads the values with nulls to eight entries, so that slots past the real arguments hold
        // null instead of lying outside the array.
        args.resize(8, nullptr);
        // The state is zeroed, with just the context and block filled in; a lowering that starts
        // to read another member would need it set here.
        lir_gen_state state{};
        state.context = &context;
        state.block = b;
        return lir_gen_texture_call(&state, n, args.data());
    }

    // Lanes of each node as run in the evaluator, sign-extended for
    // integers.
    std::vector<std::vector<uint64_t>> run(std::vector<lir_node *> nodes)
    {
        // Results come in the order of the nodes asked for, as raw lane bits. An empty result
        // means the run failed, so callers check the size before they index.
        std::vector<std::vector<uint64_t>> lanes;
        for (lir_node *n : nodes)
            if (n == nullptr) {
                ADD_FAILURE() << "no node to run";
                return lanes;
            }
        // The nodes are made the operands of the block's exit, and ret_count has to agree with
        // their number. Because this ends the block, a test runs a block once and asks for
        // everything it needs in that one call; fresh() gives the next block.
        f->ret_count = static_cast<uint32_t>(nodes.size());
        EXPECT_NE(lir_block_make_exit(&context, b, static_cast<uint32_t>(nodes.size()), nodes.data()), nullptr);
        // Sixteen result slots, hence at most sixteen nodes in a run.
        lir_node *out[16] = {};
        bool incomplete = false;
        EXPECT_TRUE(lir_eval_function(&context, &pool, f, static_cast<uint32_t>(nodes.size()), out, 4000, &incomplete,
                                      serve, &served, after, nullptr));
        EXPECT_FALSE(incomplete);
        // An incomplete run returns nothing rather than lanes that may lack a value.
        if (incomplete)
            return lanes;
        for (size_t k = 0; k < nodes.size(); k++) {
            std::vector<uint64_t> one;
            // A result that is null still adds an empty entry, which keeps the positions in line
            // with the nodes.
            for (uint32_t i = 0; out[k] != nullptr && i < lir_type_get_vector_width(out[k]->type); i++)
                one.push_back(lir_const_get_lane_bits(out[k], i));
            lanes.push_back(one);
        }
        return lanes;
    }

    // Runs one node and sign-extends its lanes by the element size of its type. A float node is
    // allowed: a LOD that was bit-cast to float is read back here as the integer it carries.
    std::vector<int64_t> run_ints(lir_node *node)
    {
        std::vector<int64_t> out;
        auto lanes = run({node});
        if (lanes.empty())
            return out;
        for (uint64_t l : lanes[0])
            out.push_back(sext(l, lir_type_get_element_size(node->type)));
        return out;
    }

    // Runs one node and reads the low 32 bits of each lane as a float, so the node should have
    // 32-bit elements.
    std::vector<float> run_floats(lir_node *node)
    {
        std::vector<float> out;
        auto lanes = run({node});
        if (!lanes.empty())
            for (uint64_t l : lanes[0])
                out.push_back(bitsf(l));
        return out;
    }

    // Counts nodes in the current block, used or not. A leftover node that nothing refers to would
    // therefore change the count.
    uint32_t count(uint32_t opcode) const
    {
        uint32_t k = 0;
        for (const lir_node *n = b->first_node; n != nullptr; n = n->next)
            k += n->opcode == opcode;
        return k;
    }

    // The earliest such node in block order, or null. Where several can exist, as with the four
    // gathers, the test walks the list itself.
    lir_node *first(uint32_t opcode) const
    {
        for (lir_node *n = b->first_node; n != nullptr; n = n->next)
            if (n->opcode == opcode)
                return n;
        return nullptr;
    }

    // Flattens the immediates so tests can compare them as a list. Sampling nodes give five: index
    // 0 is 1 for a plain sample in a fragment shader, 1 is the result kind, 2 the offset lanes, 3
    // the hardware projection and 4 the mode. Index 3 comes from h1, so w[3] lands at index 4.
    static std::vector<uint32_t> immediates(const lir_node *n)
    {
        const uint32_t *w = n->payload.tex.w;
        // A fetch gives four values, with w[3] at index 3.
        if (n->opcode == CMPBE_OP_TEX_167)
            return {w[0], w[1], w[2], w[3]};
        return {w[0], w[1], w[2], lir_node_tex_h1(n), w[3]};
    }

    // The first n selectors of a swizzle. Asking for one more than the lanes in use shows the -1
    // that marks an unused slot.
    static std::vector<int32_t> selectors(const lir_node *swizzle, uint32_t n)
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < n; i++)
            out.push_back(swizzle->payload.swizzle.sel[i]);
        return out;
    }

    essl_type *vec4() { return type(ESSL_TYPE_FLOAT, 4); }

    // The function and block that the helpers build into; fresh() replaces both together.
    lir_function *f = nullptr;
    lir_block *b = nullptr;
    // Handed to serve by address at each run, so a test can still fill it after the lowering and
    // before run().
    Served served;
    // Owns the types that the call nodes point to.
    std::vector<std::unique_ptr<essl_type>> types;
};

// ---- tables ----

TEST_F(LirGenTexture, SamplerKindTableGivesEachKindItsRowAndTheRestTheDefaults)
{
    // A cube has dims 2, because its direction is turned into two coordinates on a face, and no
    // offset lanes. The defaults share the cube's dims and coord_op but are also marked as array
    // and shadow.
    struct Row {
        uint32_t kind, dims, coord_op, is_array, is_ms, is_shadow, offset_lanes;
    };
    // A bare number that follows a named kind expects the same row as that kind: 9 and 89 match
    // k2d, 42 matches k3d, and 79 matches kcubearray.
    const Row rows[] = {
        {k2d, 2, 60, 0, 0, 0, 2},
        {9, 2, 60, 0, 0, 0, 2},
        {89, 2, 60, 0, 0, 0, 2},
        {k3d, 3, 60, 0, 0, 0, 3},
        {42, 3, 60, 0, 0, 0, 3},
        {kcube, 2, 157, 0, 0, 0, 0},
        {43, 2, 157, 0, 0, 0, 0},
        {k2dshadow, 2, 60, 0, 0, 1, 2},
        {kcubeshadow, 2, 157, 0, 0, 1, 0},
        {k2darray, 2, 60, 1, 0, 0, 2},
        {44, 2, 60, 1, 0, 0, 2},
        {k2darrayshadow, 2, 60, 1, 0, 1, 2},
        {kcubearray, 2, 157, 1, 0, 0, 0},
        {79, 2, 157, 1, 0, 0, 0},
        {kcubearrayshadow, 2, 157, 1, 0, 1, 0},
        {k2dms, 2, 60, 0, 1, 0, 2},
        {47, 2, 60, 0, 1, 0, 2},
        {k2dmsarray, 2, 60, 1, 1, 0, 2},
        {62, 2, 60, 1, 1, 0, 2},
        {kbuffer, 1, 60, 0, 0, 0, 1},
        {88, 1, 60, 0, 0, 0, 1},
        // Without a row: sampler1DShadow, sampler1DArray, an image, a
        // structure, and kinds outside the range.
        {27, 2, 157, 1, 0, 1, 0},
        {28, 2, 157, 1, 0, 1, 0},
        {49, 2, 157, 1, 0, 1, 0},
        {ESSL_TYPE_STRUCT, 2, 157, 1, 0, 1, 0},
        {4, 2, 157, 1, 0, 1, 0},
        {90, 2, 157, 1, 0, 1, 0},
    };
    for (const Row &r : rows) {
        const lir_gen_tex_desc d = lir_gen_tex_desc_for_kind(r.kind);
        EXPECT_EQ(d.dims, r.dims) << r.kind;
        EXPECT_EQ(d.coord_op, r.coord_op) << r.kind;
        EXPECT_EQ(d.is_array, r.is_array) << r.kind;
        EXPECT_EQ(d.is_ms, r.is_ms) << r.kind;
        EXPECT_EQ(d.is_shadow, r.is_shadow) << r.kind;
        EXPECT_EQ(d.offset_lanes, r.offset_lanes) << r.kind;
        // The descriptor repeats the kind it was asked for, also when the rest of it is the
        // default.
        EXPECT_EQ(d.sampler_kind, r.kind);
    }
}

TEST_F(LirGenTexture, OlderFunctionsTakeTheirOwnRows)
{
    // The function number alone fixes the shape here. The loop passes k2d for all rows, yet 129
    // expects three offset lanes, 133 a cube transform and 135 the compare mode.
    struct Case {
        uint32_t id;
        uint32_t coord_lanes;
        uint32_t arguments;
        uint32_t opcode;
        uint32_t divide; // 0: none
        bool cube;
        uint32_t mode, offset_lanes;
        bool bias_is_argument;
    };
    const Case cases[] = {
        {123, 2, 3, CMPBE_OP_TEX_165, 0, false, 0, 2, true},
        {124, 3, 2, CMPBE_OP_TEX_165, CMPBE_OP_PROJECT_Z, false, 0, 2, false},
        {125, 4, 3, CMPBE_OP_TEX_165, CMPBE_OP_PROJECT_W, false, 0, 2, true},
        {126, 2, 3, CMPBE_OP_TEX_166, 0, false, 0, 2, false},
        {127, 3, 3, CMPBE_OP_TEX_166, CMPBE_OP_PROJECT_Z, false, 0, 2, false},
        {128, 4, 3, CMPBE_OP_TEX_166, CMPBE_OP_PROJECT_W, false, 0, 2, false},
        {129, 3, 2, CMPBE_OP_TEX_165, 0, false, 0, 3, false},
        {130, 4, 3, CMPBE_OP_TEX_165, CMPBE_OP_PROJECT_W, false, 0, 3, true},
        {131, 3, 3, CMPBE_OP_TEX_166, 0, false, 0, 3, false},
        {132, 4, 3, CMPBE_OP_TEX_166, CMPBE_OP_PROJECT_W, false, 0, 3, false},
        {133, 3, 3, CMPBE_OP_TEX_165, 0, true, 0, 0, true},
        {134, 3, 3, CMPBE_OP_TEX_166, 0, true, 0, 0, false},
        {135, 3, 2, CMPBE_OP_TEX_165, 0, false, 2, 2, false},
        {136, 4, 3, CMPBE_OP_TEX_165, CMPBE_OP_PROJECT_W, false, 2, 2, true},
    };
    for (const Case &c : cases) {
        fresh();
        // Trimmed to coord_lanes, so that a projecting function finds its divisor in the last
        // lane: 0.75 with three lanes, 2.0 with four.
        std::vector<float> p = {0.5f, 0.25f, 0.75f, 2.0f};
        p.resize(c.coord_lanes);
        std::vector<lir_node *> args = {sampler(), floats(p)};
        // The same 1.0 is a bias for the TEX_165 functions and a level for the TEX_166 ones; both
        // end up as 1.0 * 256 = 256.
        if (c.arguments > 2)
            args.push_back(floats({1.0f}));
        lir_node *t = texture(c.id, vec4(), k2d, args);
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(t->opcode, c.opcode) << c.id;
        const std::vector<uint32_t> imm = immediates(t);
        EXPECT_EQ(imm[2], c.offset_lanes) << c.id;
        EXPECT_EQ(imm[4], c.mode) << c.id;
        EXPECT_EQ(count(CMPBE_OP_PROJECT_Z), c.divide == CMPBE_OP_PROJECT_Z ? 1u : 0u) << c.id;
        EXPECT_EQ(count(CMPBE_OP_PROJECT_W), c.divide == CMPBE_OP_PROJECT_W ? 1u : 0u) << c.id;
        EXPECT_EQ(count(CMPBE_OP_CUBE_TRANSFORM), c.cube ? 1u : 0u) << c.id;
        // A bias (1.0) becomes 256 bit-cast to a float; no bias is the zero.
        lir_node *lod = lir_node_get_operand(t, 3);
        if (c.bias_is_argument || c.opcode == CMPBE_OP_TEX_166) {
            EXPECT_EQ(lod->opcode, CMPBE_OP_BITCAST) << c.id;
            EXPECT_EQ(run_ints(lod), std::vector<int64_t>{256}) << c.id;
        } else {
            EXPECT_TRUE(lir_const_is_zero(lod)) << c.id;
        }
    }
}

// ---- sampling ----

TEST_F(LirGenTexture, PlainSampleHasItsImmediatesAndDefaultOperands)
{
    for (uint32_t stage : {LIR_SHADER_FRAGMENT, LIR_SHADER_VERTEX}) {
        fresh();
        // Must be set before the call is lowered, since the first immediate depends on the stage:
        // 1 in a fragment shader and 0 in a vertex shader.
        target.kind = stage;
        lir_node *s = sampler();
        lir_node *p = floats({0.25f, 0.5f});
        lir_node *t = texture(138, vec4(), k2d, {s, p});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->opcode, CMPBE_OP_TEX_165);
        EXPECT_EQ(t->type, f32(4));
        EXPECT_EQ(immediates(t), (std::vector<uint32_t>{stage == LIR_SHADER_FRAGMENT ? 1u : 0u, 0, 2, 0, 0}));
        EXPECT_EQ(lir_node_tex_h0(t), k2d);
        EXPECT_EQ(lir_node_get_operand(t, 0), s);
        // Outside SPIR-V mode one sampler value fills both the first and the second operand.
        EXPECT_EQ(lir_node_get_operand(t, 1), s);
        lir_node *coords = lir_node_get_operand(t, 2);
        ASSERT_EQ(coords->opcode, CMPBE_OP_SWIZZLE);
        EXPECT_EQ(lir_node_get_operand(coords, 0), p);
        // Two coordinates widen to four lanes by repeating lane 0; the fifth slot is past the
        // vector.
        EXPECT_EQ(selectors(coords, 5), (std::vector<int32_t>{0, 1, 0, 0, -1}));
        lir_node *bias = lir_node_get_operand(t, 3);
        EXPECT_EQ(bias->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(bias->type, f32(1));
        EXPECT_TRUE(lir_const_is_zero(bias));
        lir_node *offsets = lir_node_get_operand(t, 4);
        EXPECT_EQ(offsets->type, i16(3));
        EXPECT_TRUE(lir_const_is_zero(offsets));
        // A sampler without comparison still needs operand 5, and the zero made for the bias is
        // used again there.
        EXPECT_EQ(lir_node_get_operand(t, 5), bias);
    }
    target.kind = LIR_SHADER_FRAGMENT;
}

TEST_F(LirGenTexture, ResultKindFollowsTheResultType)
{
    struct Case {
        essl_type *result;
        uint32_t kind;
    };
    // The sampler kind is the unsigned one in all three cases, so the differing values can come
    // just from the result type: 0 for float, 1 for signed and 2 for unsigned.
    const Case cases[] = {
        {type(ESSL_TYPE_FLOAT, 4), 0}, {type(ESSL_TYPE_INT, 4), 1}, {type(ESSL_TYPE_INT, 4, highp, true), 2}};
    for (const Case &c : cases) {
        fresh();
        lir_node *t = texture(138, c.result, kusampler2d, {sampler(), floats({0.5f, 0.5f})});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(immediates(t)[1], c.kind);
    }
}

TEST_F(LirGenTexture, LodAndBiasBecomeFixedPoint)
{
    struct Case {
        bool is_lod;
        float value;
        int64_t want;
    };
    // A bias is clamped to 16 signed bits and then keeps its low 16: -200 * 256 = -51200 clamps to
    // -32768 and reads 0x8000, and -0.5 gives -128, or 0xff80. A LOD has the same top, 32767, but
    // keeps its sign and goes below the 16-bit range: -1000 gives -256000.
    const Case cases[] = {
        {false, 1.5f, 384},    {false, -200.0f, 0x8000}, {false, 200.0f, 0x7fff}, {false, -0.5f, 0xff80},
        {true, 200.0f, 32767}, {true, 2.5f, 640},        {true, -3.0f, -768},     {true, -1000.0f, -256000},
    };
    for (const Case &c : cases) {
        fresh();
        lir_node *v = lir_gen_texture_lod_fixed(&context, b, floats({c.value}), c.is_lod);
        ASSERT_NE(v, nullptr);
        // A float comes back as the integer's bits in a float.
        EXPECT_EQ(v->opcode, CMPBE_OP_BITCAST);
        EXPECT_EQ(v->type, f32(1));
        auto lanes = run({v});
        ASSERT_EQ(lanes.size(), 1u);
        // Extended from 32 bits and not 16, so a bias of 0x8000 must read as 32768; this proves
        // that its upper half is clear.
        EXPECT_EQ(sext(lanes[0][0], LIR_SIZE_CLASS_32), c.want) << c.value << (c.is_lod ? " lod" : " bias");
    }
    // Integers stay integers; mediump floats are widened first; a zero
    // constant is returned as it is.
    fresh();
    // An integer level of 3 gives 3 * 256 = 768 with no bit-cast, so the type stays i32.
    lir_node *from_int = lir_gen_texture_lod_fixed(&context, b, ints({3}), true);
    ASSERT_NE(from_int, nullptr);
    EXPECT_EQ(from_int->type, i32(1));
    EXPECT_EQ(run_ints(from_int), std::vector<int64_t>{768});
    fresh();
    const uint16_t half_one_half = 0x3e00; // 1.5
    lir_node *h = lir_build_const_from_bytes(&context, b, lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 1), &half_one_half);
    lir_node *from_half = lir_gen_texture_lod_fixed(&context, b, h, false);
    ASSERT_NE(from_half, nullptr);
    EXPECT_EQ(run_ints(from_half), std::vector<int64_t>{384});
    fresh();
    lir_node *zero = floats({0.0f});
    // Compares node addresses: a zero comes back as the very same node, with no conversion built.
    EXPECT_EQ(lir_gen_texture_lod_fixed(&context, b, zero, true), zero);
}

TEST_F(LirGenTexture, BiasAndLodArgumentsReachTheNode)
{
    // texture with a bias, textureLod, textureLodOffset: the fixed-point
    // value of the argument.
    struct Case {
        uint32_t id;
        uint32_t opcode;
        float value;
        int64_t want;
    };
    // Bias results are 16-bit patterns and level results signed numbers, as in the direct test of
    // the conversion: -200 as a bias reads 0x8000, while -2 as a level reads -512.
    const Case cases[] = {{138, CMPBE_OP_TEX_165, 1.5f, 384},
                          {138, CMPBE_OP_TEX_165, -200.0f, 0x8000},
                          {140, CMPBE_OP_TEX_166, 200.0f, 32767},
                          {140, CMPBE_OP_TEX_166, -2.0f, -512},
                          {145, CMPBE_OP_TEX_166, 1.0f, 256}};
    for (const Case &c : cases) {
        fresh();
        std::vector<lir_node *> args = {sampler(), floats({0.5f, 0.5f}), floats({c.value})};
        // Function 145 takes its offset after the level, so it goes in fourth.
        if (c.id == 145)
            args.push_back(ints({1, 1}));
        lir_node *t = texture(c.id, vec4(), k2d, args);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->opcode, c.opcode);
        // With an explicit level the first immediate is 0.
        if (c.opcode == CMPBE_OP_TEX_166) {
            EXPECT_EQ(immediates(t)[0], 0u);
        }
        EXPECT_EQ(run_ints(lir_node_get_operand(t, 3)), std::vector<int64_t>{c.want}) << c.id << " " << c.value;
    }
}

TEST_F(LirGenTexture, OffsetsAreClampedAndPadded)
{
    struct Case {
        uint32_t id;
        std::vector<int32_t> offset;
        uint32_t size_class;
        std::vector<int64_t> want;
    };
    // Offsets are held to -8..7, and the third lane repeats lane 0 after the clamp: (9, -12)
    // becomes (7, -8, 7). Both functions are given 32-bit offsets, but the operand is expected as
    // 32-bit for 141 and as 16-bit for 145.
    const Case cases[] = {
        {141, {9, -12}, LIR_SIZE_CLASS_32, {7, -8, 7}},
        {141, {3, -2}, LIR_SIZE_CLASS_32, {3, -2, 3}},
        {145, {9, -12}, LIR_SIZE_CLASS_16, {7, -8, 7}},
        {145, {-8, 7}, LIR_SIZE_CLASS_16, {-8, 7, -8}},
    };
    for (const Case &c : cases) {
        fresh();
        std::vector<lir_node *> args = {sampler(), floats({0.5f, 0.5f})};
        // The two functions order their arguments differently: 141 takes the offset and then the
        // bias, 145 the level and then the offset.
        if (c.id == 141)
            args.push_back(ints(c.offset));
        else
            args.push_back(floats({0.0f}));
        if (c.id == 141)
            args.push_back(floats({1.0f}));
        else
            args.push_back(ints(c.offset));
        lir_node *t = texture(c.id, vec4(), k2d, args);
        ASSERT_NE(t, nullptr);
        lir_node *offsets = lir_node_get_operand(t, 4);
        EXPECT_EQ(offsets->opcode, CMPBE_OP_SCLAMP);
        EXPECT_EQ(offsets->type, lir_type_make(LIR_TYPE_KIND_INT, c.size_class, 3)) << c.id;
        EXPECT_EQ(run_ints(offsets), c.want) << c.id;
    }
}

TEST_F(LirGenTexture, ProjectionIsDividedOrLeftToTheHardware)
{
    struct Case {
        uint32_t coord_lanes;
        uint32_t kind;
        uint32_t id;
        bool feature;
        uint32_t divide;
        uint32_t hw_proj;
    };
    // With the feature on, a projecting call builds no divide and the immediate says which lane
    // divides: 3 for the fourth lane, 2 for the third. A cube direction gets 4. With the feature
    // off the immediate is 0 and the shader does the work.
    const Case cases[] = {
        {4, k2d, 139, false, CMPBE_OP_PROJECT_W, 0},
        {4, k2d, 139, true, 0, 3},
        {3, k2d, 139, false, CMPBE_OP_PROJECT_Z, 0},
        {3, k2d, 139, true, 0, 2},
        {4, k2d, 146, false, CMPBE_OP_PROJECT_W, 0},
        {3, kcube, 138, true, 0, 4},
        {3, kcube, 138, false, 0, 0},
    };
    for (const Case &c : cases) {
        fresh();
        // Set before the lowering, which reads the feature to choose between the two shapes.
        set_feature(LIR_GEN_FEATURE_TEXTURE_PROJECTION, c.feature);
        std::vector<float> p = {1.0f, 2.0f, 4.0f, 8.0f};
        p.resize(c.coord_lanes);
        lir_node *coordinates = floats(p);
        std::vector<lir_node *> args = {sampler(), coordinates};
        // Function 146 needs a level as its third argument; without one it would not lower.
        if (c.id == 146)
            args.push_back(floats({0.0f}));
        lir_node *t = texture(c.id, vec4(), c.kind, args);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(immediates(t)[3], c.hw_proj);
        EXPECT_EQ(count(CMPBE_OP_PROJECT_Z), c.divide == CMPBE_OP_PROJECT_Z ? 1u : 0u);
        EXPECT_EQ(count(CMPBE_OP_PROJECT_W), c.divide == CMPBE_OP_PROJECT_W ? 1u : 0u);
        if (c.divide != 0) {
            lir_node *divide = first(c.divide);
            // The divide takes the whole coordinate vector and keeps its type; dropping the
            // divisor is left to the swizzle that follows.
            EXPECT_EQ(lir_node_get_operand(divide, 0), coordinates);
            EXPECT_EQ(divide->type, coordinates->type);
        }
        // Cube coordinates: by the unit's cube operation, or by the
        // hardware from the direction itself.
        const bool cube = c.kind == kcube;
        EXPECT_EQ(count(CMPBE_OP_CUBE_TRANSFORM), cube && !c.feature ? 1u : 0u);
        if (cube && c.feature) {
            // The direction passes through undivided, and the fourth lane repeats lane 0.
            EXPECT_EQ(run_floats(lir_node_get_operand(t, 2)), (std::vector<float>{1.0f, 2.0f, 4.0f, 1.0f}));
        }
    }
    set_feature(LIR_GEN_FEATURE_TEXTURE_PROJECTION, false);
}

TEST_F(LirGenTexture, ShadowSamplersTakeTheirCompareReference)
{
    struct Case {
        uint32_t kind;
        uint32_t id;
        uint32_t coord_lanes;
        float compare;                  // from the coordinates, or the third argument
        std::vector<float> coordinates; // empty: not checked (cube)
    };
    // The reference is the last coordinate lane: 30 of three lanes for a 2D shadow, 40 of four for
    // the 2D array and cube shadows. A cube array uses all four lanes for direction and layer, so
    // its reference is the separate third argument, 0.625. For function 140 that argument is the
    // level, and the reference still comes from the coordinates.
    const Case cases[] = {
        {k2darrayshadow, 138, 4, 40.0f, {10.0f, 20.0f, 30.0f, 30.0f}}, {kcubeshadow, 138, 4, 40.0f, {}},
        {k2dshadow, 138, 3, 30.0f, {10.0f, 20.0f, 30.0f, 10.0f}},      {kcubearrayshadow, 138, 4, 0.625f, {}},
        {k2dshadow, 140, 3, 30.0f, {10.0f, 20.0f, 30.0f, 10.0f}},
    };
    for (const Case &c : cases) {
        fresh();
        std::vector<float> p = {10.0f, 20.0f, 30.0f, 40.0f};
        p.resize(c.coord_lanes);
        lir_node *third = floats({0.625f});
        std::vector<lir_node *> args = {sampler(), floats(p)};
        if (c.kind == kcubearrayshadow || c.id == 140)
            args.push_back(third);
        lir_node *t = texture(c.id, type(ESSL_TYPE_FLOAT, 4), c.kind, args);
        ASSERT_NE(t, nullptr) << c.kind;
        // Mode 2 marks a sample that compares against a reference.
        EXPECT_EQ(immediates(t)[4], 2u) << c.kind;
        lir_node *compare = lir_node_get_operand(t, 5);
        if (c.kind == kcubearrayshadow) {
            // The argument is used directly, with no swizzle or copy in between.
            EXPECT_EQ(compare, third);
        }
        lir_node *coords = lir_node_get_operand(t, 2);
        // Cube coordinates come from a texture unit node that is served as zero, so there is
        // nothing to compare but the reference.
        if (c.coordinates.empty()) {
            EXPECT_EQ(run_floats(compare), std::vector<float>{c.compare}) << c.kind;
            continue;
        }
        // Both operands go into one run, because the run ends the block.
        auto lanes = run({compare, coords});
        ASSERT_EQ(lanes.size(), 2u);
        EXPECT_EQ(bitsf(lanes[0][0]), c.compare) << c.kind;
        std::vector<float> got;
        for (uint64_t l : lanes[1])
            got.push_back(bitsf(l));
        EXPECT_EQ(got, c.coordinates) << c.kind;
    }
}

TEST_F(LirGenTexture, ArrayAndMultisampleLayersGoToTheirLanes)
{
    struct Case {
        uint32_t kind;
        std::vector<float> p;
        std::vector<float> want;
    };
    // The filler in lane 3 depends on the kind: a 2D array repeats its layer, giving (1, 2, 5, 5),
    // a 3D texture repeats lane 0, and a multisample array repeats lane 1, giving (1, 2, 5, 2).
    const Case cases[] = {
        {k2darray, {1.0f, 2.0f, 5.0f}, {1.0f, 2.0f, 5.0f, 5.0f}},
        {k3d, {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f, 1.0f}},
        {k2dmsarray, {1.0f, 2.0f, 5.0f}, {1.0f, 2.0f, 5.0f, 2.0f}},
    };
    for (const Case &c : cases) {
        fresh();
        lir_node *t = texture(138, vec4(), c.kind, {sampler(), floats(c.p)});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(run_floats(lir_node_get_operand(t, 2)), c.want) << c.kind;
    }
}

TEST_F(LirGenTexture, CubeArrayCoordinatesCarryTheLayer)
{
    lir_node *t = texture(138, vec4(), kcubearray, {sampler(), floats({1.0f, 0.0f, 0.0f, 6.0f})});
    ASSERT_NE(t, nullptr);
    lir_node *face = first(CMPBE_OP_CUBE_TRANSFORM);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->type, f32(2));
    // The layer is cut off before the cube transform, which takes a three-lane direction.
    EXPECT_EQ(lir_type_get_vector_width(lir_node_get_operand(face, 0)->type), 3u);
    // Set after the lowering, because the entry is found by the node's address.
    served.texture_values[face] = {fbits(0.25f), fbits(0.75f)};
    // The transform's two lanes come first, lane 2 repeats the first of them, and the layer 6
    // returns in lane 3.
    EXPECT_EQ(run_floats(lir_node_get_operand(t, 2)), (std::vector<float>{0.25f, 0.75f, 0.25f, 6.0f}));
}

TEST_F(LirGenTexture, MediumPrecisionCubeCoordinatesAreBitCast)
{
    // Half-precision bits: 0x3c00 is 1.0, so this is the direction (1, 0, 0).
    const uint16_t direction[3] = {0x3c00, 0, 0};
    lir_node *d = lir_build_const_from_bytes(&context, b, lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 3), direction);
    lir_node *face = lir_gen_cube_coords(&context, b, d);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->opcode, CMPBE_OP_BITCAST);
    EXPECT_EQ(face->type, f32(2));
    lir_node *cube = lir_node_get_operand(face, 0);
    EXPECT_EQ(cube->opcode, CMPBE_OP_CUBE_TRANSFORM);
    // Four 16-bit lanes are as large as two 32-bit lanes, 64 bits in all, which is what lets the
    // bit-cast above give an f32 pair.
    EXPECT_EQ(cube->type, lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 4));
}

TEST_F(LirGenTexture, GathersChooseTheirModeAndReorderTheResult)
{
    struct Case {
        uint32_t id;
        uint32_t kind;
        std::vector<int32_t> component; // empty: none given
        uint32_t mode;
    };
    // The mode is 4 plus the component, and a missing component counts as 0, so {} and {0} both
    // give 4 and {3} gives 7. A shadow gather has no component and takes mode 3.
    const Case cases[] = {
        {207, k2d, {}, 4}, {207, k2d, {0}, 4}, {207, k2d, {1}, 5},      {207, k2d, {2}, 6},      {207, k2d, {3}, 7},
        {208, k2d, {}, 4}, {208, k2d, {3}, 7}, {207, k2dshadow, {}, 3}, {208, k2dshadow, {}, 3},
    };
    for (const Case &c : cases) {
        fresh();
        lir_node *offset = ints({1, -1});
        lir_node *reference = floats({0.5f});
        std::vector<lir_node *> args = {sampler(), floats({0.5f, 0.5f})};
        // The arguments have a fixed order: compare reference, then offset, then component.
        if (c.kind == k2dshadow)
            args.push_back(reference);
        if (c.id == 208)
            args.push_back(offset);
        if (!c.component.empty())
            args.push_back(ints(c.component));
        lir_node *r = texture(c.id, vec4(), c.kind, args);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->opcode, CMPBE_OP_SWIZZLE);
        // The node's lanes are put into another order: lane 0 of the result is lane 2 of the node,
        // and the node's lane 0 comes last.
        EXPECT_EQ(selectors(r, 4), (std::vector<int32_t>{2, 3, 1, 0}));
        lir_node *g = lir_node_get_operand(r, 0);
        ASSERT_EQ(g->opcode, CMPBE_OP_TEX_166);
        EXPECT_EQ(immediates(g)[4], c.mode) << c.id << " " << c.kind;
        // A gather has no level argument, so the LOD operand stays zero.
        EXPECT_TRUE(lir_const_is_zero(lir_node_get_operand(g, 3)));
        if (c.kind == k2dshadow) {
            EXPECT_EQ(lir_node_get_operand(g, 5), reference);
        }
        lir_node *offsets = lir_node_get_operand(g, 4);
        if (c.id == 208) {
            EXPECT_EQ(run_ints(offsets), (std::vector<int64_t>{1, -1, 1}));
        } else
            EXPECT_TRUE(lir_const_is_zero(offsets));
    }
}

TEST_F(LirGenTexture, GatherOffsetsBuildsFourGathersAndOneCombine)
{
    // Two of these pairs leave the range -8..7, one at each end: -9 must become -8 and 8 must
    // become 7.
    lir_node *offs[4] = {ints({1, 2}), ints({-9, 3}), ints({0, 8}), ints({4, -4})};
    lir_node *list = lir_node_new_op227(&context, b, 4, offs);
    ASSERT_NE(list, nullptr);
    lir_node *r = texture(232, vec4(), k2d, {sampler(), floats({0.5f, 0.5f}), list, ints({1})});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_COMBINE);
    EXPECT_EQ(count(CMPBE_OP_TEX_166), 4u);
    EXPECT_EQ(count(CMPBE_OP_COMBINE), 1u);
    // Gather i answers (10 i, 10 i + 1, ...): lane i of the result is lane 0
    // of gather i.
    std::vector<lir_node *> gathers;
    for (lir_node *n = b->first_node; n != nullptr; n = n->next)
        if (n->opcode == CMPBE_OP_TEX_166)
            gathers.push_back(n);
    ASSERT_EQ(gathers.size(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        // Mode 5 selects component 1, the last argument of the call, and is repeated in all four
        // gathers.
        EXPECT_EQ(immediates(gathers[i])[4], 5u);
        std::vector<uint64_t> lanes;
        for (uint32_t k = 0; k < 4; k++)
            lanes.push_back(fbits(static_cast<float>(10 * i + k)));
        served.texture_values[gathers[i]] = lanes;
    }
    std::vector<lir_node *> clamped;
    for (lir_node *g : gathers)
        clamped.push_back(lir_node_get_operand(g, 4));
    // The combined result goes first, so the offsets of gather i are found at lanes[1 + i].
    std::vector<lir_node *> all = {r};
    all.insert(all.end(), clamped.begin(), clamped.end());
    auto lanes = run(all);
    ASSERT_EQ(lanes.size(), 5u);
    std::vector<float> got;
    for (uint64_t l : lanes[0])
        got.push_back(bitsf(l));
    EXPECT_EQ(got, (std::vector<float>{0.0f, 10.0f, 20.0f, 30.0f}));
    const int64_t want[4][2] = {{1, 2}, {-8, 3}, {0, 7}, {4, -4}};
    for (uint32_t i = 0; i < 4; i++) {
        // The clamped offsets are read as 16-bit lanes although the list was built from 32-bit
        // integers.
        EXPECT_EQ(sext(lanes[1 + i][0], LIR_SIZE_CLASS_16), want[i][0]) << i;
        EXPECT_EQ(sext(lanes[1 + i][1], LIR_SIZE_CLASS_16), want[i][1]) << i;
    }
}

TEST_F(LirGenTexture, GradientsWithOffsetsUseTheGradientDescriptor)
{
    for (uint32_t id : {148u, 149u}) {
        fresh();
        lir_node *s = sampler();
        lir_node *dx = floats({0.1f, 0.0f});
        lir_node *dy = floats({0.0f, 0.1f});
        std::vector<lir_node *> args = {s, floats({0.5f, 0.5f}), dx, dy};
        if (id == 149)
            args.push_back(ints({2, 2}));
        lir_node *t = texture(id, vec4(), k2d, args);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->opcode, CMPBE_OP_TEX_166);
        // Operand 3, which holds the LOD of other samples, carries a 64-bit descriptor here, made
        // by a TEX_164 node from the sampler and the two gradients.
        lir_node *grad = lir_node_get_operand(t, 3);
        ASSERT_EQ(grad->opcode, CMPBE_OP_TEX_164);
        EXPECT_EQ(grad->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1));
        const uint32_t *w = grad->payload.tex.w;
        EXPECT_EQ(w[0], 0u);
        EXPECT_EQ(w[1], 0u);
        EXPECT_EQ(w[2], 2u);
        EXPECT_EQ(w[3], k2d);
        EXPECT_EQ(w[4], 1u);
        EXPECT_EQ(w[5], 1u);
        EXPECT_EQ(lir_node_get_operand(grad, 0), s);
        EXPECT_EQ(lir_node_get_operand(grad, 1), s);
        EXPECT_EQ(lir_node_get_operand(grad, 2), dx);
        EXPECT_EQ(lir_node_get_operand(grad, 3), dy);
        // Operand 4 of the descriptor stays zero for 149 as well, although that call has an offset
        // and builds the one clamp counted below.
        EXPECT_TRUE(lir_const_is_zero(lir_node_get_operand(grad, 4)));
        EXPECT_EQ(count(CMPBE_OP_SCLAMP), id == 149 ? 1u : 0u);
    }
}

TEST_F(LirGenTexture, CombinedImageSamplerOnSpirvHasTwoAddresses)
{
    options.essl_on_spirv = 1;
    // A builtin uniform serves as the sampler's symbol here, since the test needs a symbol whose
    // metadata it can inspect.
    lir_symbol *symbol = lir_get_builtin_uniform(&context, 4);
    ASSERT_NE(symbol, nullptr);
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_32, 2);
    // A call that does not lower leaves the sampler unmarked.
    EXPECT_EQ(texture(152, vec4(), k2d, {lir_node_new_symbol_address(&context, b, pointer, symbol), floats({0.5f})}),
              nullptr);
    EXPECT_TRUE(symbol->metadata == nullptr ||
                !lir_metadata_get_flag(symbol->metadata, "gfx.is_combined_image_sampler"));
    for (uint32_t id : {138u, 148u, 142u}) {
        fresh();
        lir_node *s = lir_node_new_symbol_address(&context, b, pointer, symbol);
        std::vector<lir_node *> args = {s, floats({0.5f, 0.5f})};
        if (id == 148) {
            args.push_back(floats({0.1f, 0.0f}));
            args.push_back(floats({0.0f, 0.1f}));
        }
        // Function 142 is a fetch, so it needs integer coordinates and a level in place of the
        // float coordinates.
        if (id == 142) {
            args[1] = ints({1, 2});
            args.push_back(ints({0}));
        }
        lir_node *t = texture(id, vec4(), k2d, args);
        ASSERT_NE(t, nullptr);
        for (uint32_t i = 0; i < 2; i++) {
            lir_node *a = lir_node_get_operand(t, i);
            EXPECT_EQ(a->opcode, CMPBE_OP_SYMBOL_ADDRESS);
            EXPECT_EQ(a->payload.symbol, symbol);
            // The two operands are separate addresses of one symbol, in address spaces 3 and 4,
            // while the pointer passed in was in space 2.
            EXPECT_EQ(a->type, lir_type_with_address_space(pointer, 3 + i));
        }
        if (id == 148) {
            lir_node *grad = lir_node_get_operand(t, 3);
            // The gradient descriptor keeps the address it was given for both operands; just the
            // sample itself gets the split pair.
            EXPECT_EQ(lir_node_get_operand(grad, 0), s);
            EXPECT_EQ(lir_node_get_operand(grad, 1), s);
        }
        EXPECT_TRUE(lir_metadata_get_flag(symbol->metadata, "gfx.is_combined_image_sampler"));
    }
    options.essl_on_spirv = 0;
}

TEST_F(LirGenTexture, UnknownCallsAndMissingArgumentsFail)
{
    // Function 152 is not lowered at all. The calls below are known functions that each lack one
    // argument: the coordinates, the level, the second gradient and the fetch level.
    EXPECT_EQ(texture(152, vec4(), k2d, {sampler(), floats({0.5f, 0.5f})}), nullptr);
    EXPECT_EQ(texture(138, vec4(), k2d, {sampler()}), nullptr);
    EXPECT_EQ(texture(140, vec4(), k2d, {sampler(), floats({0.5f, 0.5f})}), nullptr);
    EXPECT_EQ(texture(148, vec4(), k2d, {sampler(), floats({0.5f, 0.5f}), floats({0.1f, 0.0f})}), nullptr);
    EXPECT_EQ(texture(142, vec4(), k2d, {sampler(), ints({1, 2})}), nullptr);
}

// ---- texel fetch ----

TEST_F(LirGenTexture, TexelFetchBuildsItsCoordinatesAndLod)
{
    struct Case {
        uint32_t kind;
        std::vector<int32_t> p;
        int32_t third;
        std::vector<int64_t> coords; // lane 3 of a 2D multisample fetch: any
        int64_t lod;
    };
    // The third argument is a level for most kinds, clamped to 0..32767 after the scaling: 2 gives
    // 512, -3 gives 0 and 200 gives 32767. For multisample kinds it is the sample: 7 goes to lane
    // 2, the layer 6 moves to lane 3, and the LOD is zero.
    const Case cases[] = {
        {k2d, {4, 5}, 2, {4, 5, 4, 4}, 512},     {k2d, {4, 5}, -3, {4, 5, 4, 4}, 0},
        {k2d, {4, 5}, 200, {4, 5, 4, 4}, 32767}, {k2darray, {4, 5, 6}, 1, {4, 5, 6, 6}, 256},
        {k3d, {4, 5, 6}, 0, {4, 5, 6, 4}, 0},    {k2dmsarray, {4, 5, 6}, 7, {4, 5, 7, 6}, 0},
        {k2dms, {4, 5}, 7, {4, 5, 7, -1}, 0},    {kbuffer, {9}, 0, {9, 9, 9, 9}, 0},
    };
    for (const Case &c : cases) {
        fresh();
        essl_node *n = call(LIR_GEN_OP_TEXEL_FETCH, type(ESSL_TYPE_INT, 4), c.kind, 3);
        // Called directly instead of through texture(); the null at the end stands for a fetch
        // without an offset.
        lir_node *t = lir_gen_texel_fetch(&context, b, n, sampler(), ints(c.p), ints({c.third}), nullptr);
        ASSERT_NE(t, nullptr) << c.kind;
        EXPECT_EQ(t->opcode, CMPBE_OP_TEX_167);
        EXPECT_EQ(t->type, i32(4));
        const uint32_t offset_lanes = lir_gen_tex_desc_for_kind(c.kind).offset_lanes;
        EXPECT_EQ(immediates(t), (std::vector<uint32_t>{0, 1, offset_lanes, 0}));
        EXPECT_EQ(lir_node_tex_h0(t), c.kind);
        lir_node *lod = lir_node_get_operand(t, 3);
        lir_node *offsets = lir_node_get_operand(t, 4);
        EXPECT_EQ(offsets->type, i16(3));
        EXPECT_TRUE(lir_const_is_zero(offsets));
        auto lanes = run({lir_node_get_operand(t, 2), lod});
        ASSERT_EQ(lanes.size(), 2u);
        // A negative entry in the expected list marks a lane that is not checked.
        for (uint32_t i = 0; i < 4; i++)
            if (c.coords[i] >= 0) {
                EXPECT_EQ(sext(lanes[0][i], LIR_SIZE_CLASS_32), c.coords[i]) << c.kind << " lane " << i;
            }
        // The LOD's width is taken from its own type, so the check does not depend on which width
        // the lowering picks.
        EXPECT_EQ(sext(lanes[1][0], lir_type_get_element_size(lod->type)), c.lod) << c.kind;
    }
}

TEST_F(LirGenTexture, TexelFetchOffsetIsClampedAndZeroFilled)
{
    struct Case {
        std::vector<int32_t> offset;
        std::vector<int64_t> want;
    };
    // A missing third lane is filled with 0, unlike a sampling offset, where it repeats lane 0.
    // Three lanes given for a 3D sampler are clamped one by one, so 9 becomes 7.
    const Case cases[] = {{{-9, 3}, {-8, 3, 0}}, {{8, -1}, {7, -1, 0}}, {{2, 3, 9}, {2, 3, 7}}};
    for (const Case &c : cases) {
        fresh();
        const bool three = c.offset.size() == 3;
        // The coordinates and the sampler kind follow the number of offset lanes, so that a
        // three-lane offset is paired with a 3D fetch.
        essl_node *n = call(LIR_GEN_OP_TEXEL_FETCH_OFFSET, vec4(), three ? k3d : k2d, 4);
        lir_node *t = lir_gen_texel_fetch(&context, b, n, sampler(),
                                          ints(three ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{1, 2}),
                                          ints({0}), ints(c.offset));
        ASSERT_NE(t, nullptr);
        // A float result: result kind 0.
        EXPECT_EQ(immediates(t), (std::vector<uint32_t>{0, 0, three ? 3u : 2u, 0}));
        lir_node *offsets = lir_node_get_operand(t, 4);
        EXPECT_EQ(lir_type_get_vector_width(offsets->type), 3u);
        EXPECT_EQ(run_ints(offsets), c.want);
    }
}

TEST_F(LirGenTexture, TexelFetchGoesThroughTheTextureCall)
{
    lir_node *s = sampler();
    lir_node *t = texture(LIR_GEN_OP_TEXEL_FETCH_OFFSET, type(ESSL_TYPE_INT, 4, highp, true), k2d,
                          {s, ints({1, 2}), ints({1}), ints({-9, 3})});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->opcode, CMPBE_OP_TEX_167);
    // The result type is unsigned while the sampler kind is plain k2d, so the 2 comes from the
    // result type, as it does for sampling.
    EXPECT_EQ(immediates(t)[1], 2u);
    EXPECT_EQ(count(CMPBE_OP_SCLAMP), 1u);
}

// A buffer sampler's fetch has no level: two arguments make it, and the
// samplers that take a level or a sample are refused without one.
TEST_F(LirGenTexture, TexelFetchWithoutALevelOnlyOnBufferSamplers)
{
    struct Case {
        uint32_t kind;
        std::vector<int32_t> p;
        bool builds;
    };
    const Case cases[] = {
        {kbuffer, {9}, true},
        {k2d, {4, 5}, false},
        {k2dms, {4, 5}, false},
        {k2darray, {4, 5, 6}, false},
    };
    for (const Case &c : cases) {
        fresh();
        lir_node *t = texture(LIR_GEN_OP_TEXEL_FETCH, type(ESSL_TYPE_INT, 4), c.kind, {sampler(), ints(c.p)});
        if (!c.builds) {
            EXPECT_EQ(t, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(t, nullptr) << c.kind;
        EXPECT_EQ(t->opcode, CMPBE_OP_TEX_167);
        EXPECT_EQ(lir_node_tex_h0(t), c.kind);
        EXPECT_EQ(immediates(t), (std::vector<uint32_t>{0, 1, lir_gen_tex_desc_for_kind(c.kind).offset_lanes, 0}));
        // With no level given the LOD operand still has to exist and be zero, and the single
        // coordinate 9 fills all four lanes.
        auto lanes = run({lir_node_get_operand(t, 2), lir_node_get_operand(t, 3)});
        ASSERT_EQ(lanes.size(), 2u);
        ASSERT_EQ(lanes[0].size(), 4u);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(sext(lanes[0][i], LIR_SIZE_CLASS_32), 9) << "lane " << i;
        ASSERT_EQ(lanes[1].size(), 1u);
        EXPECT_EQ(lanes[1][0], 0u);
    }
    // Fewer than a sampler and a coordinate is no fetch.
    fresh();
    // The one kind that may omit the level still needs a coordinate.
    EXPECT_EQ(texture(LIR_GEN_OP_TEXEL_FETCH, type(ESSL_TYPE_INT, 4), kbuffer, {sampler()}), nullptr);
}

// ---- texture size ----

TEST_F(LirGenTexture, TextureSizeFromTheBuiltinUniform)
{
    struct Case {
        uint32_t kind;
        uint32_t lanes;
        uint32_t precision;
        int32_t lod;
        std::vector<int64_t> want;
    };
    // Sampler 3's sizes minus one: 255 x 127 x 9 (ten layers).
    const Case cases[] = {
        {k2d, 2, highp, 0, {256, 128}},           {k2d, 2, mediump, 0, {256, 128}},
        {k2darray, 3, highp, 0, {256, 128, 10}},  {k2darray, 3, highp, 2, {64, 32, 10}},
        {k2darray, 3, highp, 9, {1, 1, 10}},      {k2d, 2, highp, 3, {32, 16}},
        {k2d, 2, highp, -2, {256, 128}},          {k3d, 3, highp, 1, {128, 64, 5}},
        {kcubearray, 3, highp, 1, {128, 64, 10}}, {kbuffer, 1, highp, 0, {256}},
    };
    served.uniform_bytes.assign(64, 0);
    const uint16_t sizes[3] = {255, 127, 9};
    // A sampler's entry takes 16 bytes, so sampler 3 starts at 48. It holds three 16-bit sizes,
    // each stored as the size minus one.
    memcpy(served.uniform_bytes.data() + 48, sizes, sizeof sizes);
    for (const Case &c : cases) {
        fresh();
        essl_type *result = type(ESSL_TYPE_INT, c.lanes, c.precision);
        lir_node *lod = ints({c.lod});
        lir_node *r = texture(LIR_GEN_OP_TEXTURE_SIZE, result, c.kind, {sampler(3), lod});
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, lir_gen_type_of(result));
        EXPECT_EQ(count(CMPBE_OP_MEM_194), 1u);
        lir_node *read = first(CMPBE_OP_MEM_194);
        // Three lanes are read in one go whatever the result's width; lanes that are not wanted
        // are dropped later.
        EXPECT_EQ(read->type, i16(3));
        // The stored sizes are 16-bit, so they are widened for a highp result and used as they are
        // for a mediump one.
        EXPECT_EQ(count(CMPBE_OP_ZEXT), c.precision == highp ? 1u : 0u);
        EXPECT_EQ(run_ints(r), c.want) << c.kind << " lod " << c.lod;
    }
}

TEST_F(LirGenTexture, TextureSizeWithoutLodTakesLevelZero)
{
    served.uniform_bytes.assign(32, 0);
    const uint16_t sizes[3] = {15, 7, 0};
    // Sampler 1 starts at byte 16, with 15 and 7 standing for a size of 16 x 8.
    memcpy(served.uniform_bytes.data() + 16, sizes, sizeof sizes);
    lir_node *r = texture(LIR_GEN_OP_TEXTURE_SIZE, type(ESSL_TYPE_INT, 2), k2dms, {sampler(1)});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(run_ints(r), (std::vector<int64_t>{16, 8}));
}

TEST_F(LirGenTexture, TextureSizeFromTheResourceTable)
{
    // The feature and the backend are both set before any call is lowered, because the choice
    // between table and uniform is made while the nodes are built.
    set_feature(HWFEAT_SHADER_RESOURCE_TABLES, true);
    context.backend = LIR_BACKEND_GLES;
    // Entry 2 of the table: sizes at 4 and 6, layers at 24, depth at 28.
    served.table_bytes.assign(128, 0);
    const uint16_t width = 99, height = 49, layers = 3;
    // Entry 2 starts at byte 64, so an entry is 32 bytes. As in the uniform, the values are stored
    // minus one: 99 stands for 100.
    memcpy(served.table_bytes.data() + 64 + 4, &width, 2);
    memcpy(served.table_bytes.data() + 64 + 6, &height, 2);
    memcpy(served.table_bytes.data() + 64 + 24, &layers, 2);
    struct Case {
        uint32_t kind;
        uint32_t lanes;
        int32_t lod;
        std::vector<int64_t> want;
    };
    const Case cases[] = {{k2d, 2, 0, {100, 50}}, {k2darray, 3, 0, {100, 50, 4}}, {k2darray, 3, 1, {50, 25, 4}}};
    for (const Case &c : cases) {
        fresh();
        lir_node *r =
            texture(LIR_GEN_OP_TEXTURE_SIZE, type(ESSL_TYPE_INT, c.lanes), c.kind, {sampler(2), ints({c.lod})});
        ASSERT_NE(r, nullptr);
        // There is one table base for each value read: width and height for a 2D sampler, and the
        // layer count as a third for an array.
        EXPECT_EQ(count(CMPBE_OP_FORWARD_74), c.kind == k2darray ? 3u : 2u);
        EXPECT_EQ(run_ints(r), c.want) << c.kind;
    }
    set_feature(HWFEAT_SHADER_RESOURCE_TABLES, false);
}

// ---- cube gradients ----

TEST_F(LirGenTexture, CubeGradientsComputeTheLodInTheShader)
{
    // The LOD is found by dividing by the major axis, scaling to texels and taking 0.5 * log2 of
    // the squared length. First case: x is major, 0.01 / 1 * 0.5 * 256 = 1.28 texels, squared
    // 1.6384, so the LOD is about 0.356, or 91 in fixed point. Third case: z is major at -2, so
    // 0.04 becomes 0.02 on the face.
    struct Case {
        std::vector<float> p, dx, dy;
        float lod; // 0.5 log2 of the larger squared face gradient
    };
    // A 256-texel face: gradients of 0.01 on the face are 1.28 texels.
    const Case cases[] = {
        {{1.0f, 0.2f, 0.3f}, {0.0f, 0.01f, 0.0f}, {0.0f, 0.0f, 0.01f}, 0.5f * log2f(1.6384f)},
        {{0.2f, -1.0f, 0.3f}, {0.01f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.02f}, 0.5f * log2f(6.5536f)},
        {{-0.1f, 0.3f, -2.0f}, {0.04f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.5f * log2f(6.5536f)},
        {{-1.0f, 0.1f, 0.1f}, {0.0f, 0.0f, 0.08f}, {0.0f, 0.08f, 0.0f}, 0.5f * log2f(104.8576f)},
    };
    served.uniform_bytes.assign(64, 0);
    const uint16_t sizes[3] = {255, 255, 0};
    memcpy(served.uniform_bytes.data() + 48, sizes, sizeof sizes);
    // With hardware projection the direction itself goes to the sample, and the shader computes
    // just the LOD.
    set_feature(LIR_GEN_FEATURE_TEXTURE_PROJECTION, true);
    for (const Case &c : cases) {
        fresh();
        lir_node *t = texture(148, vec4(), kcube, {sampler(3), floats(c.p), floats(c.dx), floats(c.dy)});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->opcode, CMPBE_OP_TEX_166);
        EXPECT_EQ(count(CMPBE_OP_TEX_166), 1u);
        // No gradient descriptor is built for a cube; the gradients end up in the LOD operand.
        EXPECT_EQ(count(CMPBE_OP_TEX_164), 0u);
        EXPECT_EQ(immediates(t)[3], 4u);
        lir_node *lod = lir_node_get_operand(t, 3);
        ASSERT_EQ(lod->opcode, CMPBE_OP_BITCAST);
        lir_node *masked = lir_node_get_operand(lod, 0);
        // The fixed-point LOD is masked as an integer before its bits are moved into a float.
        ASSERT_EQ(masked->opcode, CMPBE_OP_AND);
        auto lanes = run({lod, lir_node_get_operand(t, 2)});
        ASSERT_EQ(lanes.size(), 2u);
        // The cast drops the fraction; the tolerance of 1.0 covers that and the rounding of the
        // shader's own arithmetic.
        const int64_t want = static_cast<int64_t>(c.lod * 256.0f);
        EXPECT_NEAR(static_cast<double>(sext(lanes[0][0], LIR_SIZE_CLASS_32)), static_cast<double>(want), 1.0)
            << c.p[0] << " " << c.p[1] << " " << c.p[2];
        // The hardware makes the cube coordinates of the direction.
        EXPECT_EQ(bitsf(lanes[1][0]), c.p[0]);
        EXPECT_EQ(bitsf(lanes[1][2]), c.p[2]);
    }
    set_feature(LIR_GEN_FEATURE_TEXTURE_PROJECTION, false);
}

TEST_F(LirGenTexture, CubeFaceSelectionFollowsItsTable)
{
    struct Case {
        uint32_t face;
        std::vector<float> want;
    };
    // P = (1, 2, 3).
    const Case cases[] = {{1, {-3, -2, 1}}, {2, {3, -2, -1}},  {3, {1, 3, 2}},   {4, {1, -3, -2}},
                          {5, {1, -2, 3}},  {6, {-1, -2, -3}}, {9, {-1, -2, -3}}};
    for (const Case &c : cases) {
        fresh();
        lir_node *p = floats({1.0f, 2.0f, 3.0f});
        lir_node *vp = nullptr, *vx = nullptr, *vy = nullptr;
        // One vector is passed as point and as both gradients, and the point's result is the one
        // that is run.
        ASSERT_TRUE(lir_gen_cube_face_select(&context, b, c.face, p, p, p, &vp, &vx, &vy));
        EXPECT_EQ(run_floats(vp), c.want) << c.face;
    }
}

TEST_F(LirGenTexture, CubeGradientsWithoutHardwareProjectionUseTheFaceTable)
{
    served.uniform_bytes.assign(64, 0);
    const uint16_t sizes[3] = {255, 255, 0};
    memcpy(served.uniform_bytes.data() + 48, sizes, sizeof sizes);
    for (uint32_t kind : {kcube, kcubearray, kcubeshadow}) {
        fresh();
        // The fourth lane is the layer for a cube array and the compare reference for a cube
        // shadow; a plain cube takes three lanes.
        std::vector<float> p = {1.0f, 0.2f, 0.3f, 2.0f};
        if (kind == kcube)
            p.resize(3);
        lir_node *t = texture(148, vec4(), kind,
                              {sampler(3), floats(p), floats({0.0f, 0.01f, 0.0f}), floats({0.0f, 0.0f, 0.01f})});
        ASSERT_NE(t, nullptr) << kind;
        EXPECT_EQ(count(CMPBE_OP_TEX_166), 1u);
        EXPECT_EQ(count(CMPBE_OP_CUBE_FACE), 1u);
        EXPECT_EQ(count(CMPBE_OP_EXTRACT), 10u); // the table entry and three lanes of three points
        // The feature is off, so nothing is left to the hardware and the projection immediate is
        // 0.
        EXPECT_EQ(immediates(t)[3], 0u);
        lir_node *lod = lir_node_get_operand(t, 3);
        ASSERT_EQ(lod->opcode, CMPBE_OP_BITCAST);
        EXPECT_EQ(lir_node_get_operand(lod, 0)->opcode, CMPBE_OP_AND);
        // Face 0 (+X) and the face coordinates as the unit gives them.
        lir_node *face = first(CMPBE_OP_CUBE_FACE);
        lir_node *coords = first(CMPBE_OP_CUBE_TRANSFORM);
        // Entries of the previous kind are keyed by nodes of an earlier build, so they are cleared
        // before this build's nodes are entered.
        served.texture_values.clear();
        served.texture_values[face] = {0};
        served.texture_values[coords] = {fbits(0.35f), fbits(0.4f)};
        auto lanes = run({lod, lir_node_get_operand(t, 2)});
        ASSERT_EQ(lanes.size(), 2u);
        // (y, z) / x: ds = (0.01, 0), dt = (0, 0.01).
        EXPECT_NEAR(static_cast<double>(sext(lanes[0][0], LIR_SIZE_CLASS_32)), 0.5 * log2(1.6384) * 256.0, 1.0);
        // The sample takes its coordinates from the cube transform and not from the projection
        // worked out for the LOD, so the served values come through exactly.
        EXPECT_EQ(bitsf(lanes[1][0]), 0.35f);
        EXPECT_EQ(bitsf(lanes[1][1]), 0.4f);
        if (kind == kcubearray) {
            EXPECT_EQ(bitsf(lanes[1][3]), 2.0f);
        }
        if (kind == kcubeshadow) {
            // The reference is cut from the fourth coordinate lane, hence a swizzle rather than an
            // argument.
            EXPECT_EQ(lir_node_get_operand(t, 5)->opcode, CMPBE_OP_SWIZZLE);
        }
    }
}

} // namespace

namespace {

// Shaders through the front end: every texture call lowers, and the module
// reads back from its token form unchanged.
#define VERTEX_HEAD                                                                                                    \
    "#version 300 es\nuniform highp sampler2DArray a;\nuniform samplerCube c;\n"                                       \
    "uniform highp isampler2D i;\nuniform sampler2D t;\nin vec3 p;\n"

// Fixture for whole shaders: prepare() takes the source and stage, generate() lowers it, and
// dump() gives the text in which the opcodes are counted.
class LirGenTextureShaders : public lir_gen_test::LirGen {
  protected:
    // Counts matches that do not overlap. The word must not be empty, or the search would stay at
    // one place, and it matches inside longer names, so it should be a complete opcode name.
    static uint32_t occurrences(const std::string &text, const std::string &word)
    {
        uint32_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
            n++;
        return n;
    }
};

TEST_F(LirGenTextureShaders, TextureCallsOfShadersLower)
{
    struct Case {
        const char *source;
        uint32_t stage;
        // Opcode names with the count expected in the dump. An opcode that matters but is not
        // listed goes unchecked, so an absence is stated as a count of 0.
        std::vector<std::pair<const char *, uint32_t>> counts;
    };
    // The cube textureGrad expects one op.mem_194, the read of the face size for its LOD. In the
    // last shader the plain gather and the one with an offset give one op.tex_166 each and the
    // four-offset form gives four, six in all.
    const Case cases[] = {
        {"#version 300 es\nuniform float u;\nuniform sampler2D s;\n"
         "void main() { gl_Position = texture(s, vec2(u)); }\n",
         lir_gen_test::vertex,
         {{"op.tex_165", 1}, {"op.tex_166", 0}}},
        {VERTEX_HEAD "void main() { gl_Position = textureLod(a, p, 1.0); }\n",
         lir_gen_test::vertex,
         {{"op.tex_166", 1}}},
        {VERTEX_HEAD "void main() { gl_Position = textureGrad(c, p, p * 0.01, p.zxy * 0.02); }\n",
         lir_gen_test::vertex,
         {{"op.tex_166", 1}, {"op.mem_194", 1}}},
        {VERTEX_HEAD "void main() { gl_Position = vec4(texelFetch(i, ivec2(p.xy), 2)); }\n",
         lir_gen_test::vertex,
         {{"op.tex_167", 1}}},
        {"#version 320 es\nuniform highp isamplerBuffer b;\nuniform highp usamplerBuffer u;\nin float p;\n"
         "void main() { gl_Position = vec4(texelFetch(b, int(p))) + vec4(texelFetch(u, 3)); }\n",
         lir_gen_test::vertex,
         {{"op.tex_167", 2}}},
        {VERTEX_HEAD "void main() { gl_Position = vec4(textureSize(a, 1), 0.0); }\n",
         lir_gen_test::vertex,
         {{"op.mem_194", 1}}},
        {VERTEX_HEAD "void main() { gl_Position = textureProj(t, p); }\n", lir_gen_test::vertex, {{"op.tex_165", 1}}},
        {VERTEX_HEAD "void main() { gl_Position = textureGradOffset(t, p.xy, p.xy, p.yx, ivec2(1, 2)); }\n",
         lir_gen_test::vertex,
         {{"op.tex_164", 1}, {"op.tex_166", 1}}},
        {"#version 320 es\nuniform mediump sampler2D s;\nin vec2 p;\n"
         "const ivec2 k[4] = ivec2[4](ivec2(0), ivec2(1), ivec2(-9, 2), ivec2(3));\n"
         "void main() { gl_Position = textureGather(s, p, 2) + textureGatherOffset(s, p, ivec2(1, -9))\n"
         "  + textureGatherOffsets(s, p, k); }\n",
         lir_gen_test::vertex,
         {{"op.tex_166", 6}, {"op.combine", 1}}},
    };
    for (const Case &c : cases) {
        prepare(c.source, c.stage);
        // A result of 1 means the shader was lowered; the dump is taken after that check, so its
        // counts describe a finished module.
        ASSERT_EQ(generate(), 1) << c.source;
        const std::string text = dump(true);
        for (const auto &count : c.counts)
            EXPECT_EQ(occurrences(text, count.first), count.second) << count.first << "\n" << text;
    }
}

} // namespace

namespace {

TEST_F(LirGenTextureShaders, RunningOutOfMemoryInTheTextureLoweringsFailsTheUnit)
{
    // One shader that takes several lowering paths at once: cube gradients, explicit level, fetch,
    // size query, projection and a clamped offset. This lets the sweep reach the allocations of
    // each.
    const char *source = VERTEX_HEAD "void main() { gl_Position = textureGrad(c, p, p * 0.01, p.zxy * 0.02)\n"
                                     "  + textureLod(a, p, 1.0) + vec4(texelFetch(i, ivec2(p.xy), 2))\n"
                                     "  + vec4(textureSize(a, 1), 0.0) + textureProj(t, p)\n"
                                     "  + textureOffset(t, p.xy, ivec2(9, -12)); }\n";
    // The callback prepares the shader afresh, because each attempt has to start from a unit that
    // is not half lowered.
    EXPECT_GT(sweep_heap_budgets(4096, [&] { prepare(source, lir_gen_test::vertex); }), 0);
    // The dump after the sweep must match a full build: textureGrad and textureLod give the two
    // op.tex_166, textureProj and textureOffset the two op.tex_165, and texelFetch the single
    // op.tex_167.
    const std::string text = dump(true);
    EXPECT_EQ(occurrences(text, "op.tex_166"), 2u);
    EXPECT_EQ(occurrences(text, "op.tex_165"), 2u);
    EXPECT_EQ(occurrences(text, "op.tex_167"), 1u);
}

} // namespace
