// Node builders: the side-effect chain, the side-effect predicate, the
// builders with rules of their own, and the target and compile-state
// predicates.

#include <string.h>

#include <vector>

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

using lir_test::check_invariants;

// Fixture that builds nodes into `entry`, or into an extra block, and reads back the order edges,
// the tail of each block's chain and the payload words. The builders consult the back end,
// options, shader kind and features at the time of the call, so a test that depends on one of
// these writes it before it builds.
class LirBuild : public lir_test::ModuleTest {
  protected:
    // The tests need only a value whose type carries the address space. An addition has no side
    // effects, so these pointers stay out of the order chain that the tests inspect.
    lir_node *pointer(lir_block *b, uint32_t space) { return node(b, CMPBE_OP_ADD, lir_type_make_pointer(3, space)); }

    // Collects the sources of the incoming order edges, in edge list order. Operand edges are not
    // among them, so an empty result means that the node heads its chain, even if it uses other
    // nodes.
    static std::vector<lir_node *> order_preds(const lir_node *n)
    {
        std::vector<lir_node *> out;
        for (lir_use *e = lir_node_first_order_pred(n); e != nullptr; e = lir_use_next_in(e))
            out.push_back(lir_use_source(e));
        return out;
    }

    // Returns the node that ends the side-effect chain of `b`, or null if the block has no entry
    // yet.
    lir_node *last_of(lir_block *b)
    {
        void *n = nullptr;
        // The map is keyed by the block's address, and the lookup reports success as 0, so the
        // comparison with 0 is the "found" case.
        return cutils_ptrdict_get(module->last_side_effect, reinterpret_cast<uintptr_t>(b), &n) == 0
                   ? static_cast<lir_node *>(n)
                   : nullptr;
    }

    // Size class 2 is a 4-byte lane, and the last argument is the lane count.
    const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);
};

TEST_F(LirBuild, SideEffectsChainInTheirBlockOnly)
{
    // Space 2 is ordinary memory for this purpose: loads through it are ordered against stores,
    // unlike the load through space 8 below.
    lir_node *p = pointer(entry, 2);
    lir_node *v = node(entry);
    lir_node *s1 = lir_build_store(&context, entry, CMPBE_OP_STORE, i32, 4, 0x5, p, v);
    lir_node *l = lir_build_load(&context, entry, CMPBE_OP_LOAD, i32, 4, p);
    lir_node *add = lir_build_binary(&context, entry, CMPBE_OP_ADD, i32, l, v);
    // A load through space 8 has no side effects. It is built between the chained load and the
    // second store to show that it neither becomes a link nor breaks the one around it.
    lir_node *const_load = lir_build_load(&context, entry, CMPBE_OP_LOAD, i32, 4, pointer(entry, 8));
    lir_node *s2 = lir_build_store(&context, entry, CMPBE_OP_STORE_U, i32, 8, 0, p, add);
    for (lir_node *n : {s1, l, add, const_load, s2})
        ASSERT_NE(n, nullptr);

    // The store uses `p` and `v` as operands, yet it has no order predecessor because it is the
    // first effect in the block.
    EXPECT_TRUE(order_preds(s1).empty());
    EXPECT_EQ(order_preds(l), std::vector<lir_node *>{s1});
    // Only the direct predecessor is linked: s2 points at the load, and reaches s1 through it. Its
    // use of `add` is an operand edge and adds nothing here.
    EXPECT_EQ(order_preds(s2), std::vector<lir_node *>{l}) << "the addition and the constant load are no links";
    for (lir_node *n : {s1, l, s2})
        EXPECT_TRUE(lir_node_is_pinned(n));
    // Nodes without effects must be free to move, so they are not pinned and have order edges on
    // neither side.
    for (lir_node *n : {add, const_load}) {
        EXPECT_FALSE(lir_node_is_pinned(n));
        EXPECT_TRUE(order_preds(n).empty());
        EXPECT_EQ(lir_node_first_order_succ(n), nullptr);
    }
    EXPECT_EQ(last_of(entry), s2);
    // The two numbers passed ahead of the operands land in separate payload fields, 4 in the value
    // and 0x5 in the flags.
    EXPECT_EQ(s1->payload.imm.value, 4u);
    EXPECT_EQ(s1->payload.imm.flags, 0x5);
    EXPECT_EQ(lir_node_get_operand(s1, 0), p);
    EXPECT_EQ(lir_node_get_operand(s1, 1), v);

    lir_block *other = block();
    lir_node *s3 = lir_build_store(&context, other, CMPBE_OP_STORE, i32, 4, 0, p, v);
    ASSERT_NE(s3, nullptr);
    EXPECT_TRUE(order_preds(s3).empty()) << "a new block starts its own chain";
    EXPECT_EQ(last_of(other), s3);
    // The map holds one tail per block, so building into `other` must leave the tail of `entry`
    // where it was.
    EXPECT_EQ(last_of(entry), s2);
    // A call counts as an effect, so it links behind s3. Building it also raises the call count of
    // the function passed in.
    lir_node *c = lir_build_call(&context, other, fn, 1, &v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(order_preds(c), std::vector<lir_node *>{s3});
    EXPECT_EQ(fn->call_count, 1u);
    check_invariants(fn);
}

TEST_F(LirBuild, StoresToGuardedSpacesGoThroughTheGuard)
{
    // A GPU with hardware issue 8, whose fragment shaders guard their writes.
    options.gpu.gpu_id = 0x0c0000;
    lir_node *v = node(entry);
    // Spaces 7 and 10 take the guard, and spaces 2 and 9 do not. The third row repeats space 7
    // with the suppress flag set, which alone turns the call back into a plain store.
    struct Case {
        uint32_t space;
        uint8_t suppress;
        bool guarded;
    } cases[] = {{7, 0, true}, {10, 0, true}, {7, 1, false}, {2, 0, false}, {9, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "space " << c.space << " suppressed " << int(c.suppress));
        context.no_store_wrap = c.suppress;
        // All rows build into the same block, so the chain grows from row to row and its tail has
        // to be the newest node each time.
        lir_node *s = lir_build_store(&context, entry, CMPBE_OP_STORE, i32, 4, 0, pointer(entry, c.space), v);
        ASSERT_NE(s, nullptr);
        // The builder returns the call itself when it guards a store, so a caller can't assume
        // that the result has the opcode it asked for.
        EXPECT_EQ(s->opcode, c.guarded ? uint32_t(CMPBE_OP_CALL) : uint32_t(CMPBE_OP_STORE));
        EXPECT_EQ(last_of(entry), s) << "the store, or the call in its place, ends the chain";
    }
    context.no_store_wrap = 0;
}

TEST_F(LirBuild, TheSideEffectPredicateByOpcode)
{
    // `space` is the address space of operand 0, `kind` the shader kind and `w0` the first payload
    // word. Neighbouring rows differ in one input to show which one decides: a plain load has an
    // effect in space 7 but not in 8 or 9, TEX_165 has one with word 1 but not with word 2, and
    // the indexed unsigned input load in space 2 has one for kind 4 but not for kind 5.
    struct Case {
        uint32_t opcode;
        uint32_t space;
        uint32_t kind;
        uint32_t w0;
        bool effect;
    } cases[] = {
        {CMPBE_OP_EFFECT_27, 0, 2, 0, true},
        {CMPBE_OP_JUMP, 0, 2, 0, true},
        {CMPBE_OP_CALL, 0, 2, 0, true},
        {CMPBE_OP_COLOR_WRITE, 0, 2, 0, true},
        {CMPBE_OP_EFFECT_80, 0, 2, 0, true},
        {CMPBE_OP_EFFECT_82, 0, 2, 0, true},
        {81, 0, 2, 0, false},
        {CMPBE_OP_BARRIER_PATCH, 0, 2, 0, true},
        {CMPBE_OP_TEX_165, 0, 2, 1, true},
        {CMPBE_OP_TEX_165, 0, 2, 2, false},
        {CMPBE_OP_TEX_162, 0, 2, 0, false},
        {CMPBE_OP_PURE_READ_F, 3, 2, 0, false},
        {CMPBE_OP_MEM_194, 3, 2, 0, false},
        {CMPBE_OP_PURE_READ_U, 3, 2, 0, false},
        {CMPBE_OP_LOAD, 7, 2, 0, true},
        {CMPBE_OP_LOAD, 8, 2, 0, false},
        {CMPBE_OP_LOAD, 9, 2, 0, false},
        {CMPBE_OP_INPUT_LOAD_F, 1, 2, 0, false},
        {CMPBE_OP_INPUT_LOAD_S, 2, 2, 0, true},
        {CMPBE_OP_INPUT_LOAD_INDEXED_U, 2, 4, 0, true},
        {CMPBE_OP_INPUT_LOAD_INDEXED_U, 1, 5, 0, true},
        {CMPBE_OP_INPUT_LOAD_INDEXED_U, 2, 5, 0, false},
        {CMPBE_OP_INPUT_LOAD_INDEXED_F, 1, 2, 0, false},
        {CMPBE_OP_ATOMIC_ADD, 0, 2, 0, true},
        {195, 0, 2, 0, false},
        {196, 0, 2, 0, false},
        {CMPBE_OP_STORE_U, 0, 2, 0, true},
        {217, 0, 2, 0, false},
        {CMPBE_OP_STORE_235, 0, 2, 0, true},
        {CMPBE_OP_ADD, 0, 2, 0, false},
    };
    for (const Case &c : cases) {
        // The predicate reads the shader kind from the target, so it has to be in place before the
        // query below, though not before the node is made.
        target.kind = c.kind;
        lir_node *n = node(entry, c.opcode, 0);
        // The address space comes from the type of operand 0. It is attached for opcodes that
        // ignore it as well, which keeps the loop the same for every row.
        use(n, 0, pointer(entry, c.space));
        n->payload.words[0] = c.w0;
        EXPECT_EQ(lir_node_has_side_effects(&context, n), c.effect)
            << "opcode " << c.opcode << " space " << c.space << " kind " << c.kind;
    }
    // Without an operand the address space reads 0.
    EXPECT_FALSE(lir_node_has_side_effects(&context, node(entry, CMPBE_OP_INPUT_LOAD_U, 0)));
}

TEST_F(LirBuild, LoadsThroughSpace9OnSpirvAreUnaligned)
{
    // Each row asks for 16. Only SPIR-V together with space 9 stores 1 instead; the other two rows
    // drop one of the conditions each, and both keep the 16.
    struct Case {
        uint32_t backend;
        uint32_t space;
        uint32_t stored;
    } cases[] = {{LIR_BACKEND_SPIRV, 9, 1}, {LIR_BACKEND_SPIRV, 8, 16}, {LIR_BACKEND_GLES, 9, 16}};
    for (const Case &c : cases) {
        context.backend = c.backend;
        lir_node *l = lir_build_load(&context, entry, CMPBE_OP_LOAD, i32, 16, pointer(entry, c.space));
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->payload.imm.value, c.stored) << "back end " << c.backend << " space " << c.space;
    }
}

TEST_F(LirBuild, BarriersPickThePatchFormWhenThePatchFitsAWarp)
{
    // A patch fits with up to 16 vertices, or up to 8 when the warp width 8 feature is on, and the
    // limit itself still fits: 16 gives the patch form and 17 the plain one. A count of 0 also
    // fits. The compute row shows that a small count isn't enough, since the shader must be a
    // tessellation control shader.
    struct Case {
        uint32_t kind;
        uint64_t vertices;
        bool warp8;
        uint32_t opcode;
    } cases[] = {
        {LIR_SHADER_TESS_CONTROL, 16, false, CMPBE_OP_BARRIER_PATCH},
        {LIR_SHADER_TESS_CONTROL, 17, false, CMPBE_OP_BARRIER},
        {LIR_SHADER_TESS_CONTROL, 8, true, CMPBE_OP_BARRIER_PATCH},
        {LIR_SHADER_TESS_CONTROL, 9, true, CMPBE_OP_BARRIER},
        {LIR_SHADER_TESS_CONTROL, 0, false, CMPBE_OP_BARRIER_PATCH},
        {LIR_SHADER_COMPUTE, 1, false, CMPBE_OP_BARRIER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertices << " vertices, kind " << c.kind);
        target.kind = c.kind;
        set_feature(HWFEAT_ARCH_WARP_WIDTH_8, c.warp8);
        // All rows share one metadata object, so setting the count has to replace the value of the
        // row before.
        ASSERT_TRUE(lir_metadata_set_int(module->metadata, "gfx.tess.n_vertices", c.vertices));
        lir_node *b = lir_build_barrier(&context, entry, 2, 7);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->opcode, c.opcode);
        EXPECT_EQ(b->type, 0u);
        EXPECT_EQ(b->payload.imm.value, 7u);
        EXPECT_TRUE(lir_node_is_pinned(b));
    }
    // Indexed by mode: modes 0 to 2 give the mode plus one, and mode 3 gives no flag bits.
    const uint8_t flags_by_mode[] = {1, 2, 3, 0};
    for (uint32_t mode = 0; mode < 4; mode++) {
        // The shader kind is still compute from the last table row, so this builder picks the
        // plain form, while the next one must make the patch form regardless.
        lir_node *b = lir_build_barrier(&context, entry, mode, 0);
        lir_node *p = lir_build_barrier169(&context, entry, mode, 0);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(b->payload.imm.flags, flags_by_mode[mode]) << "mode " << mode;
        EXPECT_EQ(p->payload.imm.flags, flags_by_mode[mode]) << "mode " << mode;
        EXPECT_EQ(p->opcode, CMPBE_OP_BARRIER_PATCH);
        // The pair is built back to back, so the only predecessor of `p` is `b`, whatever barriers
        // the earlier passes left in the block.
        EXPECT_EQ(order_preds(p), std::vector<lir_node *>{b});
    }
}

TEST_F(LirBuild, MemoryCopiesShareTheirFlagConstants)
{
    lir_node *a = pointer(entry, 2);
    lir_node *b = pointer(entry, 2);
    lir_node *n = node(entry);
    // The flags are compared as truth values, not as numbers: 1 and 5 are both true and share one
    // constant, while 1 and 0 need two.
    struct Case {
        uint32_t flag1;
        uint32_t flag2;
        bool shared;
    } cases[] = {{1, 5, true}, {0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.flag1 << ", " << c.flag2);
        lir_node *m = lir_build_mem198(&context, entry, 4, a, b, n, c.flag1, c.flag2);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->opcode, CMPBE_OP_MEM_198);
        EXPECT_EQ(m->type, 0u);
        EXPECT_EQ(lir_node_get_operand(m, 2), n);
        // Operands 0 to 2 are the two pointers and `n`; the flags follow as constant nodes, first
        // at 3 and then at 4.
        lir_node *d = lir_node_get_operand(m, 3);
        lir_node *e = lir_node_get_operand(m, 4);
        // This compares node identity. Two separate constants with equal bits would not count as
        // shared.
        EXPECT_EQ(d == e, c.shared);
        for (auto [k, flag] : {std::pair<lir_node *, uint32_t>{d, c.flag1}, {e, c.flag2}}) {
            // The flag constants are single-lane booleans of size class 0, so one payload byte
            // holds the whole value.
            EXPECT_EQ(k->type, lir_type_make(LIR_TYPE_KIND_BOOL, 0, 1));
            EXPECT_EQ(k->payload.lanes[0], flag != 0 ? 0xffu : 0u) << "true is all ones";
        }
        EXPECT_TRUE(lir_node_is_pinned(m));
    }
}

TEST_F(LirBuild, ResourceSetIndexByBackEnd)
{
    lir_node *value = node(entry);
    // GLES keeps the index 5 passed in, even with the ESSL option set. SPIR-V with the option
    // gives the constant 2, and without it returns the `value` node. The -1 only marks that last
    // case and is no expected constant.
    struct Case {
        uint32_t backend;
        uint8_t essl_on_spirv;
        int64_t constant;
    } cases[] = {{LIR_BACKEND_GLES, 1, 5}, {LIR_BACKEND_SPIRV, 1, 2}, {LIR_BACKEND_SPIRV, 0, -1}};
    for (const Case &c : cases) {
        context.backend = c.backend;
        options.essl_on_spirv = c.essl_on_spirv;
        lir_node *n = lir_select_resource_set_index(&context, entry, 5, value);
        ASSERT_NE(n, nullptr);
        if (c.constant < 0) {
            // The node has to come back itself, not a copy or a conversion of it.
            EXPECT_EQ(n, value);
            continue;
        }
        EXPECT_EQ(n->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(n->type, i32);
        EXPECT_EQ(lir_const_get_lane_bits(n, 0), static_cast<uint64_t>(c.constant));
    }
}

TEST_F(LirBuild, OutputStructuredBufferAndVertexShaderDecisions)
{
    // The braces clear every byte, so the tess control row finds its byte at zero, while the
    // vertex and geometry rows find theirs set. The module keeps a pointer to this local, which
    // must therefore outlive the queries.
    lir_structured_buffer_info settings{};
    settings.use_output[0] = 1;
    settings.use_output[3] = 1;
    // The rows pin down which input wins. Without the feature even the forcing flag has no effect.
    // Transform feedback and the disabling flag each beat a set byte, and the forcing flag needs
    // no settings at all.
    struct Case {
        const char *what;
        uint32_t kind;
        bool feature;
        const char *flag;
        bool settings;
        bool uses;
    } cases[] = {
        {"no structured buffers", LIR_SHADER_VERTEX, false, "use_output_structured_buffer", true, false},
        {"transform feedback", LIR_SHADER_VERTEX, true, "gfx.has_xfb_variables", true, false},
        {"forced", LIR_SHADER_TESS_CONTROL, true, "use_output_structured_buffer", false, true},
        {"disabled", LIR_SHADER_VERTEX, true, "gfx.structured_buffers_disabled", true, false},
        {"no settings", LIR_SHADER_VERTEX, true, nullptr, false, false},
        {"vertex byte", LIR_SHADER_VERTEX, true, nullptr, true, true},
        {"tess control byte", LIR_SHADER_TESS_CONTROL, true, nullptr, true, false},
        {"geometry byte", LIR_SHADER_GEOMETRY, true, nullptr, true, true},
        {"fragment", LIR_SHADER_FRAGMENT, true, nullptr, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh metadata keeps a flag from one row out of the next. Otherwise the transform
        // feedback flag would still be set when the "forced" row runs.
        module->metadata = lir_metadata_new(&pool);
        target.kind = c.kind;
        set_feature(HWFEAT_STRUCTURED_BUFFERS, c.feature);
        if (c.flag != nullptr) {
            ASSERT_TRUE(lir_metadata_set_flag(module->metadata, c.flag, true));
        }
        module->structured_buffer_settings = c.settings ? &settings : nullptr;
        EXPECT_EQ(lir_context_uses_output_structured_buffer(&context), c.uses);
    }

    // A plain vertex shader needs the vertex kind, no views and no noperspective use. On SPIR-V it
    // also needs an output structured buffer, which the last two rows switch off and on.
    struct Plain {
        const char *what;
        uint32_t kind;
        uint32_t backend;
        const char *flag;
        uint64_t views;
        bool plain;
    } plains[] = {
        {"gles vertex", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, nullptr, 0, true},
        {"fragment", LIR_SHADER_FRAGMENT, LIR_BACKEND_GLES, nullptr, 0, false},
        {"views", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, nullptr, 2, false},
        {"noperspective", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, "gfx.uses_noperspective", 0, false},
        {"spirv without a buffer", LIR_SHADER_VERTEX, LIR_BACKEND_SPIRV, nullptr, 0, false},
        {"spirv with a buffer", LIR_SHADER_VERTEX, LIR_BACKEND_SPIRV, "use_output_structured_buffer", 0, true},
    };
    // With the feature on and no settings, the metadata flag alone decides whether the shader uses
    // an output structured buffer.
    set_feature(HWFEAT_STRUCTURED_BUFFERS, true);
    module->structured_buffer_settings = nullptr;
    for (const Plain &c : plains) {
        SCOPED_TRACE(c.what);
        module->metadata = lir_metadata_new(&pool);
        target.kind = c.kind;
        context.backend = c.backend;
        if (c.flag != nullptr) {
            ASSERT_TRUE(lir_metadata_set_flag(module->metadata, c.flag, true));
        }
        ASSERT_TRUE(lir_metadata_set_int(module->metadata, "gfx.vert.num_views", c.views));
        // From the second row on, this runs with force_one_view still at 1 from the row before.
        // The "views" row is not plain even so, because its stored count is 2.
        EXPECT_EQ(lir_context_is_plain_vertex_shader(&context), c.plain);
        options.force_one_view = 0;
        // The result is an integer, so any non-zero value counts as multiview here, while the
        // forced case below must be exactly 0.
        EXPECT_EQ(lir_context_is_multiview_vertex(&context) != 0, c.kind == LIR_SHADER_VERTEX && c.views != 0);
        options.force_one_view = 1;
        EXPECT_EQ(lir_context_is_multiview_vertex(&context), 0);
    }

    // The two features always get opposite values, so a query that read the other one's bit would
    // fail in both passes.
    for (bool on : {false, true}) {
        set_feature(HWFEAT_SHADER_RESOURCE_TABLES, on);
        set_feature(HWFEAT_LAYERED_RENDERING, !on);
        EXPECT_EQ(lir_target_has_shader_resource_tables(&context), on);
        EXPECT_EQ(lir_target_has_layered_rendering(&target), !on);
    }
}

} // namespace
