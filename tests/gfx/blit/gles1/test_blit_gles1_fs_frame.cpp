// The fragment generator's frame: the symbols with their order, locations,
// ranges and type trees, and the two symbol reads.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "gfx/blit/gles1/vexa_gles1_fs.h"

namespace {

// A GPU whose default options leave `gfx_hal` off (no resource tables),
// and one that has the tables and the option on.
constexpr uint32_t kNoTablesGpu = 0x120100;
constexpr uint32_t kTablesGpu = 0x110000;

// A named function rather than a lambda, because the frame test compares the context's callback
// with this function's address to show that the caller's callbacks were passed through.
void *Alloc(uint32_t size)
{
    return malloc(size);
}
void Free(void *p)
{
    free(p);
}

// Holds what one builder needs: a pool on the callbacks above, a zeroed key and the builder
// itself. A test sets key bits first, then calls Create, then inspects the builder's context,
// symbols, types and blocks directly.
class Gles1FsFrameTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cmpbep_allocator_init(&allocator, Alloc, Free);
        ASSERT_TRUE(cmpbep_pool_init(&pool, 0, &allocator));
        // An all-zero key is the baseline for every test, so a test writes only the word it is
        // about.
        memset(&key, 0, sizeof key);
    }
    void TearDown() override
    {
        // The builder goes before the pool, since it holds a pointer to it. A test that never got
        // a builder passes null here, as the first Create of every test does.
        gles1_fs_builder_release(builder);
        cmpbep_pool_destroy(&pool);
    }
    // Replaces the fixture's builder with one made from the current key, the GPU number and an
    // optional override string. Tests call it once per case in a loop, so symbols and nodes taken
    // from the previous builder must not be used after the next call.
    gles1_fs_builder *Create(uint32_t gpu, const char *overrides = nullptr)
    {
        gles1_fs_builder_release(builder);
        // The result is stored even when it is null, so TearDown sees null and not the builder
        // released just above.
        builder = gles1_fs_builder_create(&pool, &key, gpu, overrides);
        return builder;
    }
    // Collects the names on the module's list for one storage kind, in list order. Comparing the
    // result with a whole vector therefore catches a missing, an extra and a misplaced symbol
    // alike. It needs a builder that was created.
    std::vector<std::string> Names(uint32_t kind) const
    {
        std::vector<std::string> out;
        for (const lir_symbol_entry *e = builder->context->module->symbols[kind]; e != nullptr; e = e->next)
            out.push_back(e->symbol->name);
        return out;
    }

    cmpbep_allocator allocator;
    cmpbep_pool pool;
    gles1_fragment_key key;
    gles1_fs_builder *builder = nullptr;
};

TEST_F(Gles1FsFrameTest, SymbolsAreDeclaredInTheirOrderWithTheirTypes)
{
    ASSERT_NE(Create(kNoTablesGpu), nullptr);
    std::vector<std::string> samplers,
        uniforms = {"ConstantColor", "FogColor", "FogAdd", "AlphaReference", "ClipPlaneTie"};
    std::vector<std::string> varyings;
    // Each stage adds one sampler, one constant and one texture coordinate. With the names around
    // the loop this makes 8 samplers, 5 + 8 + 2 = 15 uniforms and 8 + 6 = 14 varyings, and the
    // order of the pushes is the order expected of the module.
    for (int k = 0; k < 8; k++) {
        samplers.push_back("StageSampler" + std::to_string(k));
        uniforms.push_back("StageConstant" + std::to_string(k));
        varyings.push_back("var_TexCoord" + std::to_string(k));
    }
    uniforms.insert(uniforms.end(), {"Rotate", "gl_vexa_ColorSpaceCoeffFragment"});
    varyings.insert(varyings.end(), {"var_PrimaryColor", "var_PrimaryColorTwosided", "var_ClipPlaneSignedDist",
                                     "var_FogDist", "gl_PointCoord", "gl_FrontFacing"});
    EXPECT_EQ(Names(GLES1_FS_STORAGE_SAMPLER), samplers);
    EXPECT_EQ(Names(GLES1_FS_STORAGE_UNIFORM), uniforms);
    EXPECT_EQ(Names(GLES1_FS_STORAGE_VARYING), varyings);

    // What one symbol should look like. The size is in bytes for a uniform (three halves are 6, 24
    // rows of 8 are 192) but counts elements for a varying, where a four-lane input is 1 and the
    // array of two colours is 2.
    struct Leaf {
        // Indexes both builder->symbols and builder->types, which run in parallel.
        uint32_t index;
        uint64_t size;
        uint64_t location;
        uint32_t array; // 0: no array
        uint32_t scalar_type, vector_size, scalar_size, precision, stride, aux;
        lir_type value;
        // Compared with the symbol's semantics; in this table it is nonzero for gl_PointCoord and
        // gl_FrontFacing alone.
        uint32_t builtin;
    };
    const lir_type f16x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
    const lir_type f16 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1);
    // Uniform locations are 0x10000 plus a byte offset, packed without gaps at the end: FogColor
    // takes 80 to 85, ClipPlaneTie starts at 86, AlphaReference ends at 91, and the colour-space
    // array follows at 92, which is 0x1005c. The type tree and the value type are listed apart
    // because they can differ: gl_PointCoord has scalar size 1 in its tree, yet its value is two
    // 32-bit floats.
    const Leaf leaves[] = {
        {GLES1_FS_STAGE_CONSTANT0 + 3, 8, 0x10000 + 24, 0, 1, 4, 1, 2, 8, 8, f16x4, 0},
        {GLES1_FS_FOG_COLOR, 6, 0x10000 + 80, 0, 1, 3, 1, 2, 8, 8,
         lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 3), 0},
        {GLES1_FS_CONSTANT_COLOR, 8, 0x10000 + 64, 0, 1, 4, 1, 2, 8, 8, f16x4, 0},
        {GLES1_FS_ROTATE, 8, 0x10000 + 72, 0, 1, 4, 1, 2, 8, 8, f16x4, 0},
        {GLES1_FS_CLIP_PLANE_TIE, 2, 0x10000 + 86, 0, 1, 1, 1, 2, 2, 8, f16, 0},
        {GLES1_FS_FOG_ADD, 2, 0x10000 + 88, 0, 1, 1, 1, 2, 2, 8, f16, 0},
        {GLES1_FS_ALPHA_REFERENCE, 2, 0x10000 + 90, 0, 1, 1, 1, 2, 2, 8, f16, 0},
        {GLES1_FS_COLOR_SPACE_COEFF, 192, 0x1005c, 24, 1, 4, 1, 2, 8, 8, f16x4, 0},
        {GLES1_FS_TEXCOORD0 + 2, 1, 7, 0, 1, 4, 2, 2, 1, 8, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4),
         0},
        {GLES1_FS_PRIMARY_COLOR, 1, 2, 0, 1, 4, 1, 2, 1, 8, f16x4, 0},
        {GLES1_FS_PRIMARY_COLOR_TWOSIDED, 2, 3, 2, 1, 4, 1, 2, 1, 8, f16x4, 0},
        {GLES1_FS_CLIP_PLANE_SIGNED_DIST, 1, 0, 0, 1, 1, 1, 2, 1, 8, f16, 0},
        {GLES1_FS_FOG_DIST, 1, 1, 0, 1, 1, 1, 2, 1, 8, f16, 0},
        {GLES1_FS_POINT_COORD, 1, 16, 0, 1, 2, 1, 2, 1, 8, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2),
         41},
        {GLES1_FS_FRONT_FACING, 1, 15, 0, 4, 1, 1, 2, 1, 10, lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 1),
         39},
    };
    for (const Leaf &w : leaves) {
        const lir_symbol *s = builder->symbols[w.index];
        // Has to come before the trace below, which already reads the symbol's name.
        ASSERT_NE(s, nullptr) << w.index;
        SCOPED_TRACE(s->name);
        EXPECT_EQ(s->size, w.size);
        EXPECT_EQ(s->address, w.location);
        EXPECT_EQ(s->alignment, 1u);
        EXPECT_EQ(s->semantics, w.builtin);
        EXPECT_EQ(builder->types[w.index], w.value);
        ASSERT_NE(s->type_desc, nullptr);
        // A plain symbol has its leaf directly under the type. For an array this is null, and the
        // leaf is fetched from the array's element type instead, so the checks after the branch
        // serve both shapes.
        const cmpbe_chunk_TPGE *leaf = s->type_desc->tpge;
        if (w.array != 0) {
            ASSERT_NE(s->type_desc->tpar, nullptr);
            EXPECT_EQ(s->type_desc->tpge, nullptr) << "one alternative only";
            EXPECT_EQ(s->type_desc->tpar->array_size, w.array);
            leaf = s->type_desc->tpar->element_type.tpge;
        }
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->scalar_type, w.scalar_type);
        EXPECT_EQ(leaf->vector_size, w.vector_size);
        EXPECT_EQ(leaf->scalar_size, w.scalar_size);
        EXPECT_EQ(leaf->precision, w.precision);
        EXPECT_EQ(leaf->stride, w.stride);
        EXPECT_EQ(leaf->aux_qualifier, w.aux);
    }
    // The samplers share one sampler type of kind 5 and sit at their stage.
    for (uint32_t k = 0; k < 8; k++) {
        const lir_symbol *s = builder->symbols[GLES1_FS_STAGE_SAMPLER0 + k];
        EXPECT_EQ(s->address, k);
        EXPECT_EQ(s->size, 1u);
        EXPECT_EQ(s->alignment, 1u);
        EXPECT_EQ(s->slices, nullptr);
        ASSERT_NE(s->type_desc, nullptr);
        // Compares pointers, not contents: all eight samplers must refer to the very same type
        // object.
        EXPECT_EQ(s->type_desc, builder->symbols[GLES1_FS_STAGE_SAMPLER0]->type_desc);
        ASSERT_NE(s->type_desc->tpsa, nullptr);
        EXPECT_EQ(s->type_desc->tpsa->kind, 5u);
        // A sampler has no value type, so its entry in the parallel type table stays zero.
        EXPECT_EQ(builder->types[GLES1_FS_STAGE_SAMPLER0 + k], lir_type(0));
    }
    EXPECT_TRUE(builder->context->target->skip_addr_alloc);
    // A new builder emits into block 0, which is why the read tests find their loads there.
    EXPECT_EQ(builder->current, builder->blocks[0]);
}

// A fragment compile on the caller's callbacks, under the generator's own
// options, whose "__start" runs blocks 0 to 3 in a chain.
TEST_F(Gles1FsFrameTest, TheFrameOpensAFragmentCompileOfFourChainedBlocks)
{
    ASSERT_NE(Create(kNoTablesGpu), nullptr);
    EXPECT_EQ(builder->pool, &pool);
    const lir_context *c = builder->context;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->target->kind, uint32_t(LIR_SHADER_FRAGMENT));
    EXPECT_EQ(c->alloc, &Alloc) << "the context's own pool runs on the same callbacks";
    EXPECT_EQ(c->user_value, nullptr);

    const essl_compiler_options *o = c->target->options;
    EXPECT_EQ(o->finite_math, 1u);
    EXPECT_EQ(o->unsafe_math, 1u);
    EXPECT_EQ(o->signed_zeros, 0u);
    EXPECT_EQ(o->optimize_uniforms, 0u);
    EXPECT_EQ(o->enable_register_uniform, 1u);
    EXPECT_EQ(o->enable_register_uniform_realloc, 0u);
    EXPECT_EQ(o->improved_subpass_fusion, 1u);
    EXPECT_EQ(o->gfx_hal, 0u) << "this GPU leaves the option off and the key does not ask";

    const lir_function *f = builder->function;
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "__start");
    EXPECT_EQ(f->is_entry, 1u);
    EXPECT_EQ(f->param_count, 0u);
    EXPECT_EQ(f->ret_count, 0u);
    EXPECT_EQ(f->module, c->module);

    for (uint32_t i = 0; i < GLES1_FS_BLOCKS; i++) {
        SCOPED_TRACE(i);
        const lir_block *block = builder->blocks[i];
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->function, f);
        // Walks the successor list to prove the chain: blocks 0, 1 and 2 each end in a jump with
        // exactly one edge, to the block after.
        const lir_cfg_edge *edge = lir_block_first_succ_edge(block);
        if (i + 1 == GLES1_FS_BLOCKS) {
            EXPECT_EQ(edge, nullptr) << "the last block is left to the body";
            continue;
        }
        EXPECT_EQ(block->term_kind, uint32_t(CMPBE_TERM_KIND_JUMP));
        ASSERT_NE(edge, nullptr);
        EXPECT_EQ(lir_cfg_edge_target(edge), builder->blocks[i + 1]);
        EXPECT_EQ(lir_cfg_edge_next_succ(edge), nullptr);
    }
    // The memo must start empty, as a stale entry would stand for a node of no block in this
    // function. The inner index is o2 because o already names the options.
    for (uint32_t s = 0; s < GLES1_FS_SOURCES; s++)
        for (uint32_t o2 = 0; o2 < GLES1_FS_OPERANDS; o2++)
            EXPECT_EQ(builder->source_memo[s][o2], nullptr);
}

// The generic leaf alone and wrapped in an array: its bytes follow the
// size class and the lane count.
TEST_F(Gles1FsFrameTest, GenericTypesFollowTheirSizeClassAndLanes)
{
    ASSERT_NE(Create(kNoTablesGpu), nullptr);
    // The stride is the lane count times the scalar's bytes: three halves give 3 * 2 = 6 and four
    // 32-bit lanes give 4 * 4 = 16. The array length leaves it alone, so 24 rows of four halves
    // still have a leaf stride of 8. FogColor's own leaf differs, with a stride of 8 for three
    // halves.
    const struct {
        uint32_t array, lanes, size_class;
        uint32_t scalar_size, stride;
    } cases[] = {
        {0, 3, LIR_SIZE_CLASS_16, 1, 6}, {0, 1, LIR_SIZE_CLASS_16, 1, 2},  {0, 4, LIR_SIZE_CLASS_32, 2, 16},
        {5, 2, LIR_SIZE_CLASS_32, 2, 8}, {24, 4, LIR_SIZE_CLASS_16, 1, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.array << " x " << c.lanes << " of class " << c.size_class);
        const cmpbe_chunk_TYPE *type = gles1_fs_new_generic_type(builder, c.array, c.lanes, c.size_class);
        ASSERT_NE(type, nullptr);
        const cmpbe_chunk_TPGE *leaf = type->tpge;
        // A count of zero asks for the bare leaf. Either way just one of the two alternatives may
        // be set, so the other is checked for null.
        if (c.array != 0) {
            EXPECT_EQ(type->tpge, nullptr);
            ASSERT_NE(type->tpar, nullptr);
            EXPECT_EQ(type->tpar->array_size, c.array);
            leaf = type->tpar->element_type.tpge;
        } else {
            EXPECT_EQ(type->tpar, nullptr);
        }
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->scalar_type, 1u);
        EXPECT_EQ(leaf->vector_size, c.lanes);
        EXPECT_EQ(leaf->scalar_size, c.scalar_size);
        EXPECT_EQ(leaf->precision, 2u);
        EXPECT_EQ(leaf->stride, c.stride);
        EXPECT_EQ(leaf->aux_qualifier, 8u);
    }
}

// Uniform locations by `gfx_hal` (the GPU's default or key word 1 bit 19)
// and the resource tables, with their fixed slices.
TEST_F(Gles1FsFrameTest, UniformLocationsFollowTheHalAndResourceTables)
{
    // The base follows two switches: 0 with resource tables, 0xd0000 with the option but no
    // tables, and 0x10000 with neither. The colour-space array sits right behind the block only in
    // the last case (0x10000 + 92 = 0x1005c); otherwise it is at 0x50000 whatever the base.
    struct Case {
        const char *name;
        uint32_t gpu;
        const char *overrides;
        uint32_t hal_bit;
        uint32_t base;
        uint64_t color_space;
    } cases[] = {
        {"hal off", kNoTablesGpu, nullptr, 0, 0x10000, 0x1005c},
        {"tables by override bring the option", kNoTablesGpu, "+ShaderResourceTables", 0, 0, 0x50000},
        {"hal from the key, no tables", kNoTablesGpu, nullptr, 1, 0xd0000, 0x50000},
        {"hal from the key, tables by override", kNoTablesGpu, "+ShaderResourceTables", 1, 0, 0x50000},
        {"hal and tables by default", kTablesGpu, nullptr, 0, 0, 0x50000},
        {"hal by default, the key bit as well", kTablesGpu, nullptr, 1, 0, 0x50000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned rather than or-ed, so the bit of the previous case does not carry over, and set
        // before Create, which chooses the locations from it.
        key.words[1] = c.hal_bit << 19;
        ASSERT_NE(Create(c.gpu, c.overrides), nullptr);
        // Offsets within the uniform block, the same in every case. Stage constants are 8 bytes
        // apart, so the eighth is at 7 * 8 = 56.
        const struct {
            uint32_t index, offset;
        } uniforms[] = {{GLES1_FS_STAGE_CONSTANT0, 0}, {GLES1_FS_STAGE_CONSTANT0 + 7, 56},
                        {GLES1_FS_CONSTANT_COLOR, 64}, {GLES1_FS_ROTATE, 72},
                        {GLES1_FS_FOG_COLOR, 80},      {GLES1_FS_CLIP_PLANE_TIE, 86},
                        {GLES1_FS_FOG_ADD, 88},        {GLES1_FS_ALPHA_REFERENCE, 90}};
        for (const auto &u : uniforms) {
            const lir_symbol *s = builder->symbols[u.index];
            // The address moves with the base while the slice below does not: with the option from
            // the key and no tables, FogColor is at 0xd0050 but its slice still says 80.
            EXPECT_EQ(s->address, c.base + u.offset) << s->name;
            ASSERT_NE(s->slices, nullptr) << s->name;
            // The slice names the bytes of the uniform block in every case.
            EXPECT_EQ(s->slices->location, u.offset) << s->name;
            EXPECT_EQ(s->slices->offset, 0u) << s->name;
            EXPECT_EQ(s->slices->size_class, LIR_SIZE_CLASS_16) << s->name;
            EXPECT_EQ(s->slices->next, nullptr) << s->name;
        }
        const lir_symbol *cs = builder->symbols[GLES1_FS_COLOR_SPACE_COEFF];
        EXPECT_EQ(cs->address, c.color_space);
        // 24 rows of four halves from byte 92 on, the last row first.
        uint32_t slices = 0;
        for (const hwfeat_fixed_slice *s = cs->slices; s != nullptr; s = s->next) {
            // Counts down as the list is walked: the first slice is row 23, at 92 + 184 = 276, and
            // the twenty-fourth is row 0, at 92. The count after the loop catches a list that is
            // too short or too long.
            const uint32_t row = 23 - slices++;
            EXPECT_EQ(s->location, 92 + 8 * row) << "row " << row;
            EXPECT_EQ(s->offset, 8 * row) << "row " << row;
            EXPECT_EQ(s->lanes, 4u) << "row " << row;
        }
        EXPECT_EQ(slices, 24u);
        EXPECT_EQ(builder->symbols[GLES1_FS_TEXCOORD0]->slices, nullptr) << "varyings have no ranges";
    }
}

// Mode 88 is expected for the two primary colours when key word 0 has bit 26, and for
// gl_FrontFacing with or without it. Everything else reads with 80 even under the flat key. The
// boolean gl_FrontFacing also takes the S form of the read where the float varyings take the F
// form.
TEST_F(Gles1FsFrameTest, VaryingReadsLoadFlatOnlyWhereAsked)
{
    struct Case {
        uint32_t index;
        bool flat_key;
        uint32_t opcode, mode;
    } cases[] = {
        {GLES1_FS_PRIMARY_COLOR, false, CMPBE_OP_PURE_READ_F, 80},
        {GLES1_FS_PRIMARY_COLOR, true, CMPBE_OP_PURE_READ_F, 88},
        {GLES1_FS_PRIMARY_COLOR_TWOSIDED, false, CMPBE_OP_PURE_READ_F, 80},
        {GLES1_FS_PRIMARY_COLOR_TWOSIDED, true, CMPBE_OP_PURE_READ_F, 88},
        {GLES1_FS_TEXCOORD0, true, CMPBE_OP_PURE_READ_F, 80},
        {GLES1_FS_TEXCOORD0 + 7, false, CMPBE_OP_PURE_READ_F, 80},
        {GLES1_FS_CLIP_PLANE_SIGNED_DIST, true, CMPBE_OP_PURE_READ_F, 80},
        {GLES1_FS_FOG_DIST, true, CMPBE_OP_PURE_READ_F, 80},
        {GLES1_FS_POINT_COORD, true, CMPBE_OP_PURE_READ_F, 80},
        {GLES1_FS_FRONT_FACING, false, CMPBE_OP_PURE_READ_S, 88},
        {GLES1_FS_FRONT_FACING, true, CMPBE_OP_PURE_READ_S, 88},
    };
    for (const Case &c : cases) {
        // The key is rewritten and the builder made anew for each case, so the read is generated
        // under the flag being tested.
        key.words[0] = c.flat_key ? 1u << 26 : 0u;
        ASSERT_NE(Create(kNoTablesGpu), nullptr);
        SCOPED_TRACE(builder->symbols[c.index]->name);
        lir_node *load = gles1_fs_read_symbol(builder, c.index);
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->opcode, uint32_t(c.opcode));
        EXPECT_EQ(load->type, builder->types[c.index]);
        EXPECT_EQ(load->block, builder->blocks[0]);
        // A varying load carries the symbol's address as operand 0 and the mode, a 32-bit integer
        // constant, as operand 1.
        const lir_node *address = lir_node_get_operand(load, 0);
        const lir_node *mode = lir_node_get_operand(load, 1);
        ASSERT_NE(address, nullptr);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(address->opcode, uint32_t(CMPBE_OP_SYMBOL_ADDRESS));
        EXPECT_EQ(address->type, lir_type_make_pointer(LIR_SIZE_CLASS_32, GLES1_FS_STORAGE_VARYING));
        EXPECT_EQ(mode->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1));
        EXPECT_EQ(lir_const_get_lane_int(mode, 0), int64_t(c.mode));
    }
}

// Covers the shape of the other reads. A uniform load takes a symbol pointer and a separate
// offset, whereas a varying load has a single address, so an element index ends up in a different
// operand for each.
TEST_F(Gles1FsFrameTest, UniformAndElementReads)
{
    ASSERT_NE(Create(kNoTablesGpu), nullptr);
    lir_node *fog = gles1_fs_read_symbol(builder, GLES1_FS_FOG_ADD);
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(fog->opcode, uint32_t(CMPBE_OP_MEM_194));
    EXPECT_EQ(fog->type, builder->types[GLES1_FS_FOG_ADD]);
    ASSERT_NE(lir_node_get_operand(fog, 0), nullptr);
    ASSERT_NE(lir_node_get_operand(fog, 1), nullptr);
    EXPECT_EQ(lir_node_get_operand(fog, 0)->opcode, uint32_t(CMPBE_OP_SYMBOL_POINTER));
    EXPECT_EQ(lir_node_get_operand(fog, 1)->opcode, uint32_t(CMPBE_OP_SYMBOL_INT_REF));

    // An element adds the index to the offset, or to a varying's address.
    lir_node *index = lir_build_int_const(builder->context, builder->current, 5, 1, LIR_SIZE_CLASS_32);
    // The index is only a node to look for in the graph. Nothing is executed, so its value 5 does
    // not matter to the checks.
    ASSERT_NE(index, nullptr);
    lir_node *row = gles1_fs_read_symbol_element(builder, GLES1_FS_COLOR_SPACE_COEFF, index);
    ASSERT_NE(row, nullptr);
    const lir_node *offset = lir_node_get_operand(row, 1);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->opcode, uint32_t(CMPBE_OP_ADD));
    EXPECT_EQ(lir_node_get_operand(offset, 0)->opcode, uint32_t(CMPBE_OP_SYMBOL_INT_REF));
    // The same node must appear as the second addend, which shows that the index is added as
    // passed, with no scaling in between.
    EXPECT_EQ(lir_node_get_operand(offset, 1), index);
    lir_node *colour = gles1_fs_read_symbol_element(builder, GLES1_FS_PRIMARY_COLOR_TWOSIDED, index);
    ASSERT_NE(colour, nullptr);
    const lir_node *address = lir_node_get_operand(colour, 0);
    EXPECT_EQ(address->opcode, uint32_t(CMPBE_OP_ADD));
    EXPECT_EQ(lir_node_get_operand(address, 0)->opcode, uint32_t(CMPBE_OP_SYMBOL_ADDRESS));

    // Reads of a symbol that is not there, or of an element without one.
    EXPECT_EQ(gles1_fs_read_symbol(builder, GLES1_FS_SYMBOL_COUNT), nullptr);
    EXPECT_EQ(gles1_fs_read_symbol_element(builder, GLES1_FS_COLOR_SPACE_COEFF, nullptr), nullptr);
    // Clears the table entry to act as a symbol that was never declared. This comes last because
    // the builder is no longer whole afterwards.
    builder->symbols[GLES1_FS_ROTATE] = nullptr;
    EXPECT_EQ(gles1_fs_read_symbol(builder, GLES1_FS_ROTATE), nullptr);
}

// Every allocation of the frame may fail: creation then answers NULL and
// leaves nothing behind but the pool, which the caller destroys.
uint32_t g_allowed = 0;
// Allocations granted in the current attempt. Both counters are globals because the allocator
// callback receives nothing but a size.
uint32_t g_made = 0;
// Grants the first g_allowed requests and refuses every later one, so once an attempt has hit its
// limit no further allocation can succeed.
void *LimitedAlloc(uint32_t size)
{
    if (g_made >= g_allowed)
        return nullptr;
    g_made++;
    return malloc(size);
}

// Raises the allowance by one per attempt until a builder is made, which puts the first refusal at
// each allocation in turn. It uses no fixture, since every attempt needs a fresh allocator and
// pool under the limit.
TEST(Gles1FsFrameAllocTest, AFailedAllocationAnywhereGivesNull)
{
    gles1_fragment_key key;
    memset(&key, 0, sizeof key);
    bool created = false;
    // The increment also runs after the successful attempt, so the counter ends one above the
    // allowance that was enough: success with 2 leaves 3. The upper bound ends the loop if
    // creation never succeeds.
    for (g_allowed = 0; g_allowed < 4096 && !created; g_allowed++) {
        g_made = 0;
        cmpbep_allocator allocator;
        cmpbep_allocator_init(&allocator, LimitedAlloc, Free);
        cmpbep_pool pool;
        // The pool's own set-up may be what fails; the attempt then ends here, with no pool to
        // destroy.
        if (cmpbep_pool_init(&pool, 0, &allocator)) {
            gles1_fs_builder *b = gles1_fs_builder_create(&pool, &key, kNoTablesGpu, nullptr);
            created = b != nullptr;
            if (created) {
                // gl_FrontFacing is the last varying in declaration order, so its presence
                // suggests that the declarations ran to their end.
                EXPECT_NE(b->symbols[GLES1_FS_FRONT_FACING], nullptr) << "a builder made is whole";
                gles1_fs_builder_release(b);
            }
            // Runs whether or not a builder was made, and after its release, the same order as in
            // the fixture.
            cmpbep_pool_destroy(&pool);
        }
    }
    EXPECT_TRUE(created) << "some allowance is enough";
    // Holds only if the allowances 0 and 1 both failed, which proves that the limit took effect.
    EXPECT_GT(g_allowed, 2u) << "the early failures were answered with NULL";
}

} // namespace
