// The cross-stage optimisation on hand-built programs of two to four
// stages: output propagation, component packing, dead outputs, the
// stage-set built-ins, noperspective outputs, the interface match and the
// variant kill mask.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/link/vexa_lir_link.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// Builds small shader programs node by node, runs the cross-stage optimisation over them and
// checks which nodes each stage is left with. The fixture's helpers append to the single block of
// a stage, so the nodes stand in the order of the calls. A linking test first creates its stages
// and fills them, then has finish() close the blocks, runs the optimisation and lets check()
// verify the graphs before it looks at the result; link() bundles these last steps for a vertex
// and fragment pair. The stages share one pool, and symbols of two stages are paired by name or by
// location. InterfaceMatch links nothing and calls the matching functions directly.
const lir_type kI32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type kF32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
const lir_type kF16 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1);
const lir_type kF32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
const lir_type kF32x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
const lir_type kB32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);
// The last argument is the storage kind and agrees with the one the symbols are created with:
// varying() passes 1 and the uniform symbols pass 9.
const lir_type kVarying = lir_type_make_pointer(LIR_SIZE_CLASS_32, 1);
const lir_type kUniform = lir_type_make_pointer(LIR_SIZE_CLASS_32, 9);

// One shader of the program: its own context, module, target and options
// on the test's pool, with a single-block "main".
struct Stage {
    // The context, the target and the module point at members of this struct, so a Stage must keep
    // its address once stage() has wired it up. Copying or moving one would leave those pointers
    // aimed at the old object.
    lir_context context{};
    lir_target target{};
    essl_compiler_options options{};
    lir_module *module = nullptr;
    lir_function *fn = nullptr;
    lir_block *entry = nullptr;
};

// Holds the pool and the stages of one test. Tests that loop over cases call stages.clear() at the
// start of a round, which drops the Stage structs but not their nodes: pool memory is given back
// in TearDown, and finish() and check() then see only the stages of the current round.
class LinkTest : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on a pool that failed
    // to initialise.
    void SetUp() override
    {
        cmpbep_allocator_init(&allocator, lir_test::test_alloc, lir_test::test_free);
        ASSERT_EQ(cmpbep_pool_init(&pool, 0, &allocator), 1);
    }

    void TearDown() override { cmpbep_pool_destroy(&pool); }

    // Adds a stage with an empty entry block and no terminator; finish() supplies that later. The
    // returned pointer stays valid when further stages are added, because the vector moves its
    // unique_ptrs and not the Stage objects.
    Stage *stage(uint32_t kind)
    {
        stages.push_back(std::make_unique<Stage>());
        Stage *s = stages.back().get();
        s->context.pool = &pool;
        s->module = static_cast<lir_module *>(cmpbep_pool_alloc(&pool, sizeof(lir_module)));
        EXPECT_NE(s->module, nullptr);
        // Module and context refer to each other, and both reach the target. This wiring comes
        // before lir_module_add_function, which is given the context alone and has to find the
        // module through it.
        s->module->context = &s->context;
        s->module->call_graph = cmpbep_graph_new(&pool, nullptr, nullptr, 0, 0, 1);
        s->module->metadata = lir_metadata_new(&pool);
        s->module->last_side_effect = cmpbep_ptrdict_new(&pool);
        s->module->target = &s->target;
        s->context.module = s->module;
        s->target.kind = kind;
        s->target.options = &s->options;
        s->target.entry_point = 1;
        // Level 2 is what the tests run at unless they say otherwise; VariantKillMasks lowers one
        // stage to 0 and then expects no mask.
        s->options.optimization_level = 2;
        s->context.target = &s->target;
        s->fn = lir_module_add_function(&s->context, 1, &kI32, "main", 1, 0, nullptr);
        EXPECT_NE(s->fn, nullptr);
        s->entry = lir_block_new(&s->context, s->fn);
        EXPECT_NE(s->entry, nullptr);
        return s;
    }

    // Makes the type descriptor of a scalar or vector: a TYPE chunk whose tpge points at a leaf
    // with scalar kind, lane count and qualifier bits. Both chunks are cleared first so that
    // members not set here, tpar among them, read as null or zero.
    cmpbe_chunk_TYPE *leaf_type(uint32_t scalar_type, uint32_t lanes, uint32_t qualifier = 0)
    {
        auto *type = static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(&pool, sizeof(cmpbe_chunk_TYPE)));
        auto *leaf = static_cast<cmpbe_chunk_TPGE *>(cmpbep_pool_alloc(&pool, sizeof(cmpbe_chunk_TPGE)));
        memset(type, 0, sizeof(*type));
        memset(leaf, 0, sizeof(*leaf));
        leaf->scalar_type = scalar_type;
        leaf->vector_size = static_cast<u8>(lanes);
        leaf->aux_qualifier = qualifier;
        type->tpge = leaf;
        return type;
    }

    // Makes an array descriptor, which is told from a leaf by having tpar set and tpge null.
    cmpbe_chunk_TYPE *array_type(cmpbe_chunk_TYPE *element, uint32_t n)
    {
        auto *type = static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(&pool, sizeof(cmpbe_chunk_TYPE)));
        auto *array = static_cast<cmpbe_chunk_TPAR *>(cmpbep_pool_alloc(&pool, sizeof(cmpbe_chunk_TPAR)));
        memset(type, 0, sizeof(*type));
        memset(array, 0, sizeof(*array));
        array->array_size = n;
        // Copies the TYPE chunk by value, but its tpge pointer still leads to the element's leaf.
        // The array and the element therefore share that leaf, and a change to its vector size or
        // qualifier shows in both.
        array->element_type = *element;
        type->tpar = array;
        return type;
    }

    // A float varying of the stage (storage kind 1) with lanes components.
    lir_symbol *varying(Stage *s, const char *name, uint32_t lanes = 1, uint32_t semantics = 0)
    {
        // The size is four bytes per component, so one lane gives 4 and a vec4 gives 16.
        lir_symbol *v = lir_module_new_symbol(&s->context, name, 1, 4 * lanes, 4);
        EXPECT_NE(v, nullptr);
        v->type_desc = leaf_type(1, lanes);
        // Zero stands for a user varying, which has to find a partner in the next stage to stay
        // written. The tests give built-ins a non-zero number, such as 36 for gl_Position.
        v->semantics = semantics;
        return v;
    }

    // The value is passed by address, so the type must not need more than the eight bytes of bits.
    lir_node *constant(Stage *s, uint64_t bits, lir_type type = kI32)
    {
        lir_node *n = lir_build_const_from_bytes(&s->context, s->entry, type, &bits);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The type is the same as kF32, so a propagated half() reaches a kF32 read as a bare constant,
    // with no conversion node in between.
    lir_node *half(Stage *s) { return lir_build_float_const(&s->context, s->entry, 1, 2, 0.5); }

    // Reads a stage input by location, with no symbol behind it. The tests use it as a value that
    // is not known at link time, and different locations keep several such reads in one stage
    // apart.
    lir_node *attribute(Stage *s, lir_type type = kF32x4, uint32_t location = 0)
    {
        lir_node *n = lir_node_new_unary(&s->context, s->entry, CMPBE_OP_PURE_READ_F, type, constant(s, location));
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Operand 0 is the address and operand 1 the stored value; written() and the tests that list
    // the surviving names depend on that layout. The store has type 0 and therefore no user that
    // could hold it in place, which is why it is pinned to the block.
    lir_node *write(Stage *s, lir_symbol *v, lir_node *value, uint32_t opcode = CMPBE_OP_OUTPUT_STORE_F)
    {
        lir_node *a = lir_node_new_symbol_address(&s->context, s->entry, kVarying, v);
        lir_node *w = lir_node_new_binary(&s->context, s->entry, opcode, 0, a, value);
        EXPECT_NE(w, nullptr);
        lir_node_pin_to_block_end(w, s->entry);
        return w;
    }

    // Operand 0 is the varying's address and operand 1 a zero constant. Unlike a store the read is
    // not pinned, so it can vanish once propagation has replaced its value. It shares its default
    // opcode with attribute(), so nodes_of() returns both kinds in a stage that has both.
    lir_node *read(Stage *s, lir_symbol *v, lir_type type, uint32_t opcode = CMPBE_OP_PURE_READ_F)
    {
        lir_node *a = lir_node_new_symbol_address(&s->context, s->entry, kVarying, v);
        lir_node *r = lir_node_new_binary(&s->context, s->entry, opcode, type, a, constant(s, 0));
        EXPECT_NE(r, nullptr);
        return r;
    }

    // Closes the block of each stage; call it once, after the last node is built and before the
    // optimisation runs. It returns void because the ASSERT macros contain a plain return
    // statement, which is also why the helpers that return a value use EXPECT.
    void finish()
    {
        for (auto &s : stages)
            ASSERT_EQ(lir_block_set_terminator(&s->context, s->entry, CMPBE_TERM_KIND_EXIT, nullptr, nullptr, nullptr),
                      s->fn);
    }

    // Covers each stage and not just the one a test looks at, since a link may rewrite both sides
    // of an interface.
    void check()
    {
        for (auto &s : stages) {
            lir_test::check_invariants(s->fn);
            lir_test::check_ssa(s->fn);
        }
    }

    // Runs the whole sequence for a pair. Programs with more stages call finish(),
    // lir_link_optimize_stages and check() themselves. The link's result is returned only after
    // check(), so damage to the graphs is reported even when the link fails. A non-zero xfb means
    // that transform feedback captures the outputs.
    int link(Stage *vertex, Stage *fragment, uint8_t xfb = 0)
    {
        finish();
        int ok = lir_link_optimize_vertex_fragment(&vertex->context, &fragment->context, xfb, &pool);
        check();
        return ok;
    }

    // Returns the matches in block order, which the name checks rely on. It walks only the entry
    // block, and that is the whole function in these programs.
    static std::vector<lir_node *> nodes_of(const Stage *s, uint32_t opcode)
    {
        std::vector<lir_node *> out;
        for (lir_node *n = s->entry->first_node; n != nullptr; n = n->next)
            if (n->opcode == opcode)
                out.push_back(n);
        return out;
    }

    // The value the fragment shader's colour write receives.
    static lir_node *written(const Stage *s)
    {
        std::vector<lir_node *> w = nodes_of(s, CMPBE_OP_OUTPUT_STORE_F);
        // Gives null unless there is exactly one float store, so a test that calls this must keep
        // its fragment shader to a single one and assert the result before reading its opcode.
        return w.size() == 1 ? lir_node_get_operand(w[0], 1) : nullptr;
    }

    cmpbep_allocator allocator;
    cmpbep_pool pool;
    // Held by unique_ptr so that growing the vector does not move a Stage that its module and
    // context point to.
    std::vector<std::unique_ptr<Stage>> stages;
};

// A vertex output written 0.5 everywhere: the fragment shader reads the
// constant, and the writes go unless transform feedback captures them.
TEST_F(LinkTest, AConstantOutputReachesTheFragmentShader)
{
    for (uint8_t xfb : {0, 1}) {
        SCOPED_TRACE(int(xfb));
        stages.clear();
        Stage *v = stage(LIR_SHADER_VERTEX);
        Stage *f = stage(LIR_SHADER_FRAGMENT);
        lir_symbol *out = varying(v, "t");
        write(v, out, half(v));
        // A second store of the same value: several writes still count as one constant as long as
        // they agree.
        write(v, out, half(v));
        // The fragment output carries semantics 68, so it counts as a built-in and its store
        // survives with no later stage to read it. Its operand shows what became of the read.
        write(f, varying(f, "colour", 1, 68), read(f, varying(f, "t"), kF32));
        ASSERT_EQ(link(v, f, xfb), 1);
        lir_node *value = written(f);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(value->type, kF32);
        EXPECT_DOUBLE_EQ(lir_const_get_lane_float(value, 0), 0.5);
        EXPECT_TRUE(nodes_of(f, CMPBE_OP_PURE_READ_F).empty());
        // The fragment shader has its constant in both rounds; only the capture decides whether
        // the two vertex stores are still needed.
        EXPECT_EQ(nodes_of(v, CMPBE_OP_OUTPUT_STORE_F).size(), xfb != 0 ? 2u : 0u);
    }
}

// 0.5 and 1.0, or 0.5 and a value computed in the shader, conflict: the
// read and the writes stay.
TEST_F(LinkTest, ConflictingWritesAreNotPropagated)
{
    for (bool computed : {false, true}) {
        SCOPED_TRACE(computed);
        stages.clear();
        Stage *v = stage(LIR_SHADER_VERTEX);
        Stage *f = stage(LIR_SHADER_FRAGMENT);
        lir_symbol *out = varying(v, "t");
        write(v, out, half(v));
        // The low selector word 0xffffffffffffff00 has 0 in its lowest byte and 0xff, which is -1,
        // in the other seven. The swizzle thus takes component x of the attribute into a scalar
        // whose value is unknown at link time.
        lir_node *other =
            computed ? lir_node_new_swizzle(&v->context, v->entry, kF32, 0xffffffffffffff00ull, ~0ull, attribute(v))
                     : lir_build_float_const(&v->context, v->entry, 1, 2, 1.0);
        write(v, out, other);
        write(f, varying(f, "colour", 1, 68), read(f, varying(f, "t"), kF32));
        ASSERT_EQ(link(v, f), 1);
        ASSERT_NE(written(f), nullptr);
        // Replacing the read would pick one of two differing values, so it has to remain, and with
        // it both stores that feed it.
        EXPECT_EQ(written(f)->opcode, CMPBE_OP_PURE_READ_F);
        EXPECT_EQ(nodes_of(v, CMPBE_OP_OUTPUT_STORE_F).size(), 2u);
    }
}

// The recorded value converted to the read's type.
TEST_F(LinkTest, PropagatedValuesTakeTheReadsType)
{
    // One row gives the type and opcode of the vertex store, the type and opcode of the fragment
    // read, and the opcode expected to feed the colour write afterwards. CMPBE_OP_CONSTANT in the
    // last column means that the value arrives without a conversion.
    struct Case {
        lir_type written;
        uint32_t write_opcode;
        lir_type read;
        uint32_t read_opcode;
        uint32_t conversion;
    };
    // The integer type itself has no sign. The opcode carries it: the third and fourth rows differ
    // only in storing with _S or _U, and that alone turns the expected conversion from signed to
    // unsigned.
    const lir_type kI32s = kI32;
    const Case cases[] = {
        {kF16, CMPBE_OP_OUTPUT_STORE_F, kF32, CMPBE_OP_PURE_READ_F, CMPBE_OP_FEXT},
        {kF32, CMPBE_OP_OUTPUT_STORE_F, kF16, CMPBE_OP_PURE_READ_F, CMPBE_OP_FTRUNC},
        {kI32s, CMPBE_OP_OUTPUT_STORE_S, kF32, CMPBE_OP_PURE_READ_F, CMPBE_OP_SINT_TO_FLOAT},
        {kI32s, CMPBE_OP_OUTPUT_STORE_U, kF32, CMPBE_OP_PURE_READ_F, CMPBE_OP_UINT_TO_FLOAT},
        {kF32, CMPBE_OP_OUTPUT_STORE_F, kI32s, CMPBE_OP_PURE_READ_S, CMPBE_OP_FLOAT_TO_SINT},
        {kF32, CMPBE_OP_OUTPUT_STORE_F, kI32s, CMPBE_OP_PURE_READ_U, CMPBE_OP_FLOAT_TO_UINT},
        {kI32s, CMPBE_OP_OUTPUT_STORE_S, kI32s, CMPBE_OP_PURE_READ_S, CMPBE_OP_CONSTANT},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.conversion);
        stages.clear();
        Stage *v = stage(LIR_SHADER_VERTEX);
        Stage *f = stage(LIR_SHADER_FRAGMENT);
        // The value is 2 in each row, built as a float of the written width or as an integer.
        lir_node *value = lir_type_get_kind(t.written) == LIR_TYPE_KIND_FLOAT
                              ? lir_build_float_const(&v->context, v->entry, 1, lir_type_get_element_size(t.written), 2)
                              : constant(v, 2);
        write(v, varying(v, "t"), value, t.write_opcode);
        write(f, varying(f, "colour", 1, 68), read(f, varying(f, "t"), t.read, t.read_opcode));
        ASSERT_EQ(link(v, f), 1);
        lir_node *got = written(f);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->opcode, t.conversion);
        EXPECT_EQ(got->type, t.read);
        // The immediate is checked on five of the seven rows: the truncation and the four
        // conversions between integer and float. The widening and the plain constant are left out.
        if (t.conversion != CMPBE_OP_CONSTANT && t.conversion != CMPBE_OP_FEXT) {
            EXPECT_EQ(got->payload.imm.value, 3u);
        }
        // With its only reader replaced, the vertex store has no purpose left and must be gone
        // under the same opcode it was written with.
        EXPECT_TRUE(nodes_of(v, t.write_opcode).empty());
    }
}

// A uniform written to an output: the fragment shader reads its own copy of
// the uniform, made with the vertex one's size and leaf.
TEST_F(LinkTest, AUniformOutputBecomesAFragmentUniformRead)
{
    Stage *v = stage(LIR_SHADER_VERTEX);
    Stage *f = stage(LIR_SHADER_FRAGMENT);
    // Storage kind 9 makes this a uniform. It belongs to the vertex module, and the fragment
    // module has no symbol called "tint" before the link.
    lir_symbol *u = lir_module_new_symbol(&v->context, "tint", 9, 4, 4);
    ASSERT_NE(u, nullptr);
    u->type_desc = leaf_type(1, 1);
    lir_node *p = lir_node_new_symbol_pointer(&v->context, v->entry, kUniform, u);
    // The loaded value is no constant, yet it can still be propagated, because a uniform read
    // gives the same result in either stage.
    write(v, varying(v, "t"), lir_node_new_binary(&v->context, v->entry, CMPBE_OP_MEM_194, kF32, p, constant(v, 0)));
    write(f, varying(f, "colour", 1, 68), read(f, varying(f, "t"), kF32));
    ASSERT_EQ(link(v, f), 1);
    lir_node *got = written(f);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->opcode, CMPBE_OP_MEM_194);
    const lir_node *pointer = lir_node_get_operand(got, 0);
    ASSERT_EQ(pointer->opcode, CMPBE_OP_SYMBOL_POINTER);
    const lir_symbol *copy = pointer->payload.symbol;
    // The read must go through a symbol of the fragment module, found there by name and storage
    // kind. A pointer to the vertex stage's symbol would tie one module to another.
    EXPECT_EQ(copy, lir_module_find_symbol(&f->context, "tint", 9));
    EXPECT_EQ(copy->size, 4u);
    ASSERT_NE(copy->type_desc, nullptr);
    ASSERT_NE(copy->type_desc->tpge, nullptr);
    // The vertex read took a constant zero as its second operand, whereas the rebuilt one refers
    // to a symbol.
    EXPECT_EQ(lir_node_get_operand(got, 1)->opcode, CMPBE_OP_SYMBOL_INT_REF);
}

// A vec4 read only as .xz: both sides shrink to two components, the read is
// rebuilt with two lanes and swizzled back, the write takes x and z.
TEST_F(LinkTest, UnusedComponentsArePacked)
{
    Stage *v = stage(LIR_SHADER_VERTEX);
    Stage *f = stage(LIR_SHADER_FRAGMENT);
    lir_symbol *out = varying(v, "t", 4);
    write(v, out, attribute(v));
    lir_symbol *in = varying(f, "t", 4);
    lir_node *r = read(f, in, kF32x4);
    lir_swizzle xz;
    // After this start only lanes 0 and 1 are filled in, with components 0 and 2, to match the
    // two-lane result type.
    lir_swizzle_identity(&xz, 0);
    xz.sel[0] = 0;
    xz.sel[1] = 2;
    lir_node *s = lir_node_new_swizzle(&f->context, f->entry, kF32x2, lir_swizzle_low(&xz), lir_swizzle_high(&xz), r);
    write(f, varying(f, "colour", 2, 68), s);
    ASSERT_EQ(link(v, f), 1);
    // Both descriptors must shrink together: the interface would no longer line up if one side
    // kept four components while the other had two.
    EXPECT_EQ(in->type_desc->tpge->vector_size, 2u);
    EXPECT_EQ(out->type_desc->tpge->vector_size, 2u);
    std::vector<lir_node *> reads = nodes_of(f, CMPBE_OP_PURE_READ_F);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]->type, kF32x2);
    // The swizzle back puts components 0 and 2 at their old lanes.
    ASSERT_EQ(lir_node_num_uses(reads[0]), 1u);
    const lir_node *back = lir_node_get_user(reads[0], 0);
    ASSERT_EQ(back->opcode, CMPBE_OP_SWIZZLE);
    // Packed lane 0 holds the old x and packed lane 1 the old z, so the four-lane view is {0, -1,
    // 1, -1}. The -1 lanes are y and w, which no user of the read asks for.
    EXPECT_EQ(back->payload.swizzle.sel[0], 0);
    EXPECT_EQ(back->payload.swizzle.sel[1], -1);
    EXPECT_EQ(back->payload.swizzle.sel[2], 1);
    EXPECT_EQ(back->payload.swizzle.sel[3], -1);
    std::vector<lir_node *> writes = nodes_of(v, CMPBE_OP_OUTPUT_STORE_F);
    ASSERT_EQ(writes.size(), 1u);
    const lir_node *packed = lir_node_get_operand(writes[0], 1);
    ASSERT_EQ(packed->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(packed->type, kF32x2);
    // The vertex side applies the opposite mapping: packed lane 0 comes from component 0 and
    // packed lane 1 from component 2 of the full value.
    EXPECT_EQ(packed->payload.swizzle.sel[0], 0);
    EXPECT_EQ(packed->payload.swizzle.sel[1], 2);
}

// An output that no fragment input matches by name is no longer written;
// built-in outputs and matched ones stay.
TEST_F(LinkTest, UnmatchedOutputsAreNoLongerWritten)
{
    Stage *v = stage(LIR_SHADER_VERTEX);
    Stage *f = stage(LIR_SHADER_FRAGMENT);
    write(v, varying(v, "t", 4), attribute(v));
    write(v, varying(v, "gone", 4), attribute(v, kF32x4, 1));
    // No fragment input is called gl_Position either, so only the non-zero semantics separate this
    // store from the one to "gone".
    write(v, varying(v, "gl_Position", 4, 36), attribute(v, kF32x4, 2));
    write(f, varying(f, "colour", 4, 68), read(f, varying(f, "t", 4), kF32x4));
    ASSERT_EQ(link(v, f, 0), 1);
    std::vector<const char *> left;
    for (lir_node *w : nodes_of(v, CMPBE_OP_OUTPUT_STORE_F))
        left.push_back(lir_node_get_operand(w, 0)->payload.symbol->name);
    ASSERT_EQ(left.size(), 2u);
    // The surviving stores keep the order in which they were written.
    EXPECT_STREQ(left[0], "t");
    EXPECT_STREQ(left[1], "gl_Position");
}

// A tessellation control output read back by the shader stays written when
// the evaluation shader does not read it; one not read back goes.
TEST_F(LinkTest, ATessControlOutputReadBackStays)
{
    Stage *v = stage(LIR_SHADER_VERTEX);
    Stage *tc = stage(LIR_SHADER_TESS_CONTROL);
    Stage *te = stage(LIR_SHADER_TESS_EVALUATION);
    lir_symbol *kept = varying(tc, "kept");
    lir_symbol *gone = varying(tc, "gone");
    write(tc, kept, half(tc));
    write(tc, gone, half(tc));
    // This read inside the control shader is the only difference between "kept" and "gone"; the
    // evaluation shader reads neither.
    lir_node *back = read(tc, kept, kF32);
    // Sends the value read back into a built-in output, so that the read has a user which itself
    // stays.
    write(tc, varying(tc, "gl_TessLevelOuter", 1, 60), back);
    write(te, varying(te, "x"), half(te));
    finish();
    // A null context stands for a stage the program does not have, here geometry and fragment.
    ASSERT_EQ(lir_link_optimize_stages(&v->context, &tc->context, &te->context, nullptr, nullptr, 0, &pool, 1), 1);
    check();
    std::vector<const char *> left;
    for (lir_node *w : nodes_of(tc, CMPBE_OP_OUTPUT_STORE_F))
        left.push_back(lir_node_get_operand(w, 0)->payload.symbol->name);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_STREQ(left[0], "kept");
    EXPECT_STREQ(left[1], "gl_TessLevelOuter");
}

// With a geometry stage the vertex shader's position writes go, and the
// geometry shader's writes of built-ins 70 and 71 go unless transform
// feedback captures them.
TEST_F(LinkTest, BuiltinWritesNoLaterStageNeeds)
{
    for (uint8_t xfb : {0, 1}) {
        SCOPED_TRACE(int(xfb));
        stages.clear();
        Stage *v = stage(LIR_SHADER_VERTEX);
        Stage *g = stage(LIR_SHADER_GEOMETRY);
        // The position is wrapped in a viewport transform, so the store to be removed takes a
        // computed value and not the plain attribute.
        lir_node *position =
            lir_node_new_unary(&v->context, v->entry, CMPBE_OP_VIEWPORT_TRANSFORM, kF32x4, attribute(v));
        write(v, varying(v, "gl_Position", 4, 36), position);
        write(v, varying(v, "gl_PointSize", 1, 37), half(v));
        write(g, varying(g, "b70", 1, 70), half(g));
        write(g, varying(g, "b71", 1, 71), half(g));
        write(g, varying(g, "gl_Layer", 1, 40), half(g));
        finish();
        ASSERT_EQ(lir_link_optimize_stages(&v->context, nullptr, nullptr, &g->context, nullptr, xfb, &pool, 0), 1);
        check();
        std::vector<const char *> vertex_left;
        for (lir_node *w : nodes_of(v, CMPBE_OP_OUTPUT_STORE_F))
            vertex_left.push_back(lir_node_get_operand(w, 0)->payload.symbol->name);
        // Transform feedback makes no difference on the vertex side: in both rounds the position
        // store goes and the point size stays.
        ASSERT_EQ(vertex_left.size(), 1u);
        EXPECT_STREQ(vertex_left[0], "gl_PointSize");
        // Without capture only gl_Layer is left, which makes 1; with capture built-ins 70 and 71
        // stay as well, which makes 3.
        EXPECT_EQ(nodes_of(g, CMPBE_OP_OUTPUT_STORE_F).size(), xfb != 0 ? 3u : 1u);
    }
}

// The stage-set built-ins become constants by the program's stages.
TEST_F(LinkTest, PreviousStageBuiltinsBecomeConstants)
{
    // The expected values are written as one number per reading stage. Without gfx_hal it is a
    // truth value. With gfx_hal it packs two byte lanes, lane 0 in the low byte and lane 1 in the
    // high byte.
    struct Case {
        bool geometry;
        bool gfx_hal;
        uint64_t fragment;
        uint64_t geometry_value;
    };
    // Tessellation comes directly before the geometry stage if there is one and before the
    // fragment stage otherwise, so the plain rows swap 1 and 0 between the two readers. In the
    // packed form lane 0 answers for geometry and lane 1 for fragment: 65280 is 0xff00, giving
    // lanes 0 and 0xff, while 255 gives 0xff and 0. Both readers see the same 255 in the last row.
    const Case cases[] = {{false, false, 1, 0}, {true, false, 0, 1}, {false, true, 65280, 0}, {true, true, 255, 255}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.geometry * 2 + t.gfx_hal);
        stages.clear();
        Stage *v = stage(LIR_SHADER_VERTEX);
        Stage *tc = stage(LIR_SHADER_TESS_CONTROL);
        Stage *te = stage(LIR_SHADER_TESS_EVALUATION);
        // Stays null in the rows without a geometry stage. Such a row's geometry_value is then
        // never compared, as only the stages in readers are checked.
        Stage *g = t.geometry ? stage(LIR_SHADER_GEOMETRY) : nullptr;
        Stage *f = stage(LIR_SHADER_FRAGMENT);
        std::vector<Stage *> readers = {f};
        if (g != nullptr)
            readers.push_back(g);
        // With gfx_hal the built-in is two byte lanes, one per next stage.
        const lir_type type = t.gfx_hal ? lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 2) : kB32;
        for (Stage *s : readers) {
            s->options.gfx_hal = t.gfx_hal;
            lir_symbol *b = lir_module_new_symbol(&s->context, "gl_vexa_TessIsPrevious", 9, 4, 4);
            ASSERT_NE(b, nullptr);
            // Sets the number that marks the symbol as this built-in; the pair test below uses 11
            // for the vertex one.
            b->semantics = 21;
            lir_node *p = lir_node_new_symbol_pointer(&s->context, s->entry, kUniform, b);
            lir_node *r = lir_node_new_binary(&s->context, s->entry, CMPBE_OP_MEM_194, type, p, constant(s, 0));
            // Stored with the unsigned opcode, so the check further down must look for
            // CMPBE_OP_OUTPUT_STORE_U and cannot use written().
            write(s, varying(s, "gl_FragDepth", 1, 68), r, CMPBE_OP_OUTPUT_STORE_U);
        }
        finish();
        ASSERT_EQ(lir_link_optimize_stages(&v->context, &tc->context, &te->context,
                                           g != nullptr ? &g->context : nullptr, &f->context, 0, &pool, 0),
                  1);
        check();
        for (Stage *s : readers) {
            std::vector<lir_node *> w = nodes_of(s, CMPBE_OP_OUTPUT_STORE_U);
            ASSERT_EQ(w.size(), 1u);
            const lir_node *c = lir_node_get_operand(w[0], 1);
            ASSERT_EQ(c->opcode, CMPBE_OP_CONSTANT);
            EXPECT_EQ(c->type, type);
            const uint64_t expected = s == f ? t.fragment : t.geometry_value;
            if (t.gfx_hal) {
                EXPECT_EQ(lir_const_get_lane_bits(c, 0), expected & 0xff);
                EXPECT_EQ(lir_const_get_lane_bits(c, 1), expected >> 8);
            } else {
                // A true 32-bit boolean has all bits set, so an expected 1 is compared as
                // 0xffffffff.
                EXPECT_EQ(lir_const_get_lane_bits(c, 0), expected != 0 ? 0xffffffffu : 0u);
            }
        }
    }
}

// In a vertex and fragment pair the vertex-is-previous built-in is true.
TEST_F(LinkTest, TheVertexIsPreviousInAPair)
{
    Stage *v = stage(LIR_SHADER_VERTEX);
    Stage *f = stage(LIR_SHADER_FRAGMENT);
    lir_symbol *b = lir_module_new_symbol(&f->context, "gl_vexa_VertexIsPreviousFragment", 9, 4, 4);
    b->semantics = 11;
    lir_node *p = lir_node_new_symbol_pointer(&f->context, f->entry, kUniform, b);
    write(f, varying(f, "gl_FragDepth", 1, 68),
          lir_node_new_binary(&f->context, f->entry, CMPBE_OP_MEM_194, kB32, p, constant(f, 0)));
    // The pair entry point takes no other stages, so the vertex shader necessarily comes directly
    // before the fragment shader.
    ASSERT_EQ(link(v, f), 1);
    const lir_node *c = written(f);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->opcode, CMPBE_OP_CONSTANT);
    EXPECT_EQ(lir_const_get_lane_bits(c, 0), 0xffffffffu);
}

// SPIR-V: a noperspective fragment input makes the vertex shader divide its
// output by the position's w and mark the module.
TEST_F(LinkTest, NoperspectiveOutputsAreDividedByW)
{
    Stage *v = stage(LIR_SHADER_VERTEX);
    Stage *f = stage(LIR_SHADER_FRAGMENT);
    v->context.backend = LIR_BACKEND_SPIRV;
    f->context.backend = LIR_BACKEND_SPIRV;
    lir_node *position =
        lir_node_new_unary(&v->context, v->entry, CMPBE_OP_VIEWPORT_TRANSFORM, kF32x4, attribute(v, kF32x4, 0));
    write(v, varying(v, "gl_Position", 4, 36), position);
    lir_symbol *out = varying(v, "t", 2);
    // Both sides get location 1, so the two symbols are paired by location.
    ASSERT_TRUE(lir_metadata_set_int(out->metadata, "gfx.location", 1));
    write(v, out, attribute(v, kF32x2, 1));
    lir_symbol *in = varying(f, "t", 2);
    // Only the fragment input is marked, with qualifier value 4. The vertex output starts at 0 and
    // has to take the marking over during the link.
    in->type_desc->tpge->aux_qualifier = 4;
    ASSERT_TRUE(lir_metadata_set_int(in->metadata, "gfx.location", 1));
    ASSERT_TRUE(lir_metadata_set_flag(in->metadata, "gfx.is_used", true));
    write(f, varying(f, "colour", 2, 68), read(f, in, kF32x2));
    ASSERT_EQ(link(v, f), 1);
    EXPECT_EQ(out->type_desc->tpge->aux_qualifier & 7u, 4u);
    EXPECT_TRUE(lir_metadata_get_flag(v->module->metadata, "gfx.uses_noperspective"));
    const lir_node *product = nullptr;
    // The vertex shader has two stores, so the one of interest is picked by its symbol and not by
    // its position in the list.
    for (lir_node *w : nodes_of(v, CMPBE_OP_OUTPUT_STORE_F))
        if (lir_node_get_operand(w, 0)->payload.symbol == out)
            product = lir_node_get_operand(w, 1);
    ASSERT_NE(product, nullptr);
    ASSERT_EQ(product->opcode, CMPBE_OP_FMUL);
    // The division shows up as a multiplication by the reciprocal, with the original value in
    // operand 0 and the reciprocal in operand 1.
    const lir_node *rcp = lir_node_get_operand(product, 1);
    ASSERT_EQ(rcp->opcode, CMPBE_OP_RCP);
    const lir_node *w = lir_node_get_operand(rcp, 0);
    ASSERT_EQ(w->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(w->type, kF32x2);
    // Component 3 is w. It is repeated in both lanes because the output has two components and the
    // product works lane by lane.
    EXPECT_EQ(w->payload.swizzle.sel[0], 3);
    EXPECT_EQ(w->payload.swizzle.sel[1], 3);
    // The w has to come from the very node stored to gl_Position, not from a second computation of
    // the position.
    EXPECT_EQ(lir_node_get_operand(w, 0), position);
}

// Names without locations, locations otherwise, kinds with signedness
// alike, one array level off a view-dependent side, blocks only with
// blocks, same shape on SPIR-V.
TEST_F(LinkTest, InterfaceMatch)
{
    Stage *v = stage(LIR_SHADER_VERTEX);
    // Makes a symbol in the one vertex module. A location of 0xffff means none: the metadata is
    // then left unset and matching falls back to the name.
    auto sym = [&](const char *name, uint32_t location, cmpbe_chunk_TYPE *type) {
        lir_symbol *s = lir_module_new_symbol(&v->context, name, 1, 16, 4);
        if (location != 0xffff) {
            EXPECT_TRUE(lir_metadata_set_int(s->metadata, "gfx.location", location));
        }
        s->type_desc = type;
        return s;
    };
    lir_symbol *a = sym("a", 0xffff, leaf_type(1, 4));
    lir_symbol *a2 = sym("a", 0xffff, leaf_type(1, 4));
    lir_symbol *b = sym("b", 0xffff, leaf_type(1, 4));
    // Three symbols at location 3 under different names. Kinds 2 and 3 differ only in signedness
    // and match; kind 1 is float and does not match them, though the location is equal.
    lir_symbol *l3 = sym("x", 3, leaf_type(2, 4));
    lir_symbol *l3u = sym("y", 3, leaf_type(3, 4));
    lir_symbol *l3f = sym("z", 3, leaf_type(1, 4));
    lir_symbol *per_view = sym("a", 0xffff, array_type(leaf_type(1, 4), 2));
    EXPECT_TRUE(lir_metadata_set_flag(per_view->metadata, "gfx.is_view_dependent", true));
    lir_symbol *array = sym("a", 0xffff, array_type(leaf_type(1, 4), 2));
    EXPECT_TRUE(lir_symbol_interface_match(a, a2, LIR_BACKEND_GLES));
    EXPECT_FALSE(lir_symbol_interface_match(a, b, LIR_BACKEND_GLES));
    EXPECT_TRUE(lir_symbol_interface_match(l3, l3u, LIR_BACKEND_GLES));
    EXPECT_FALSE(lir_symbol_interface_match(l3, l3f, LIR_BACKEND_GLES));
    // A symbol with a location never pairs with one that has none.
    EXPECT_FALSE(lir_symbol_interface_match(l3, a, LIR_BACKEND_GLES));
    // One array level of the flagged side is skipped, so two views of a vec4 match a plain vec4.
    // The next line has the same array without the flag, which must not match.
    EXPECT_TRUE(lir_symbol_interface_match(per_view, a, LIR_BACKEND_GLES));
    EXPECT_FALSE(lir_symbol_interface_match(array, a, LIR_BACKEND_GLES));
    // The same pair as above, but this backend wants equal shapes and grants no allowance for the
    // view dimension.
    EXPECT_FALSE(lir_symbol_interface_match(per_view, a, LIR_BACKEND_SPIRV));
    // Shape means lanes and array levels without the scalar kind: an integer vec4 and a float vec4
    // have the same shape but are not equal as interface types.
    EXPECT_TRUE(lir_type_same_shape(l3->type_desc, l3f->type_desc));
    EXPECT_FALSE(lir_type_interface_equal(l3->type_desc, l3f->type_desc));
    EXPECT_FALSE(lir_type_same_shape(array->type_desc, a->type_desc));
    cmpbe_chunk_TYPE *to = leaf_type(1, 4, 0x21);
    lir_type_copy_interpolation(to, leaf_type(1, 4, 0x14));
    // Only the low three bits are copied. 0x14 contributes 4, the target keeps 0x20 of its 0x21,
    // and together that is 0x24; the 0x10 of the source is not carried over.
    EXPECT_EQ(to->tpge->aux_qualifier, 0x24u);
}

// Single-block programs: small ones get the vertex kill mask, large
// fragment shaders theirs; nothing on SPIR-V, at level 0 or with the
// option set, nor with a wide interface.
TEST_F(LinkTest, VariantKillMasks)
{
    // One row sets the approximate size of both shaders, the number of used vertex uniforms and
    // the switches, followed by the mask expected in each module. An expected 0 stands for no
    // mask.
    struct Case {
        uint32_t vertex_nodes;
        uint32_t fragment_nodes;
        uint32_t uniforms;
        bool sylmark;
        uint32_t tweak; // 1 SPIR-V, 2 level 0, 3 the option
        uint64_t vertex_mask;
        uint64_t fragment_mask;
    };
    // Row one is the base case. The feature in row two clears bits 0 and 8, giving 0xFFFFFEFE. A
    // third uniform in row three takes the mask away. 600 fragment nodes in row four move it to
    // the fragment module with bit 7 clear. The other rows repeat the first or the fourth with one
    // tweak and expect nothing.
    const Case cases[] = {
        {80, 20, 2, false, 0, 0xFFFFFFFF, 0},  {80, 20, 2, true, 0, 0xFFFFFEFE, 0}, {80, 20, 3, false, 0, 0, 0},
        {80, 600, 2, false, 0, 0, 0xFFFFFF7F}, {80, 20, 2, false, 1, 0, 0},         {80, 20, 2, false, 2, 0, 0},
        {80, 20, 2, false, 3, 0, 0},           {80, 600, 2, false, 3, 0, 0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << t.fragment_nodes << " " << t.uniforms << " " << t.sylmark << " " << t.tweak);
        stages.clear();
        Stage *v = stage(LIR_SHADER_VERTEX);
        Stage *f = stage(LIR_SHADER_FRAGMENT);
        hwfeat_set_feature(v->options.gpu.features, HWFEAT_FAMILY_SYLMARK, t.sylmark);
        if (t.tweak == 1)
            v->context.backend = f->context.backend = LIR_BACKEND_SPIRV;
        // Set on the fragment stage alone, which is enough to keep the vertex module from getting
        // a mask.
        if (t.tweak == 2)
            f->options.optimization_level = 0;
        // Set on the vertex stage alone; the last row shows that it holds back the fragment mask
        // too.
        if (t.tweak == 3)
            v->options.disable_lto_skip_variants = 1;
        for (uint32_t i = 0; i < t.uniforms; i++) {
            lir_symbol *u = lir_module_new_symbol(&v->context, i == 0 ? "u0" : i == 1 ? "u1" : "u2", 9, 4, 4);
            ASSERT_TRUE(lir_metadata_set_flag(u->metadata, "gfx.is_used", true));
        }
        // Three used user varyings, so that only the uniforms decide.
        for (const char *name : {"p", "q", "r"}) {
            lir_symbol *s = varying(v, name);
            ASSERT_TRUE(lir_metadata_set_flag(s->metadata, "gfx.is_used", true));
        }
        // Chains of additions that the sweeps keep: built-in outputs.
        auto chain = [&](Stage *s, uint32_t nodes, uint32_t semantics) {
            lir_node *x = half(s);
            // Each addition uses the previous one, so the final store keeps the whole chain alive.
            // For 600 nodes the loop ends once node_count reaches 596, leaving room for the
            // address and the store that write() adds.
            while (s->entry->node_count + 4 < nodes)
                x = lir_node_new_binary(&s->context, s->entry, CMPBE_OP_FADD, kF32, x, x);
            write(s, varying(s, "out", 1, semantics), x);
        };
        // Semantics 36 and 68 are built-in outputs, so neither chain needs a matching input in
        // another stage.
        chain(v, t.vertex_nodes, 36);
        chain(f, t.fragment_nodes, 68);
        ASSERT_EQ(link(v, f), 1);
        uint32_t counted = 0;
        for (lir_node *n = f->entry->first_node; n != nullptr; n = n->next)
            counted++;
        // Guards the premise of the table: after the link the fragment shader must still lie on
        // the intended side of 509 nodes, or the mask checks below would be testing the wrong
        // case.
        EXPECT_EQ(counted > 509, t.fragment_nodes > 509);
        EXPECT_EQ(lir_metadata_get_int(v->module->metadata, "variant_kill_mask"), t.vertex_mask);
        EXPECT_EQ(lir_metadata_get_int(f->module->metadata, "variant_kill_mask"), t.fragment_mask);
    }
}

} // namespace
