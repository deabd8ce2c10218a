// The built-in uniforms: names by stage and gfx_hal, sizes, descriptors,
// metadata, the per-compile cache and the token form; and the builders over
// them: storage-buffer words and array lengths, the point-size clamp and the
// transform-feedback copies.

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_builtin_names.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// Shared base for the uniform tests and, through LirGenBuffers, for the builder tests. A test
// picks a stage and option set with restart(), requests symbols by number and inspects the result.
// The counting helpers walk module->symbols[9], the list in which the requested uniforms appear,
// so they see what was really created and not just what the cache returned.
class LirGenUniform : public lir_test::ModuleTest {
  protected:
    // Fresh cache for another stage or option set.
    void restart(uint32_t stage, bool gfx_hal)
    {
        // Clearing the slots forgets the cached pointers but leaves the symbols in the module's
        // list. A later request therefore makes a new symbol next to the old one, and counts taken
        // after a restart still include what was made before it.
        memset(module->builtin_uniforms, 0, sizeof module->builtin_uniforms);
        target.kind = stage;
        options.gfx_hal = gfx_hal;
    }

    // Counts by exact name, so it tells one shared symbol from several that carry the same name.
    // Symbols made before a restart() are counted too.
    uint32_t count_named(const char *name)
    {
        uint32_t count = 0;
        for (lir_symbol_entry *e = module->symbols[9]; e != nullptr; e = e->next)
            count += std::string(e->symbol->name) == name;
        return count;
    }

    // Meant to be read before and after a request: an equal count proves that the request added
    // nothing to the list.
    uint32_t count_kind9()
    {
        uint32_t count = 0;
        for (lir_symbol_entry *e = module->symbols[9]; e != nullptr; e = e->next)
            count++;
        return count;
    }
};

// The element record of a symbol's descriptor: its own, its array's or its
// block member's array's.
const cmpbe_chunk_TPGE *element_of(const lir_symbol *s)
{
    // The result is null when there is no descriptor, or when the path ends in something other
    // than a TPGE. Callers assert on it before reading fields.
    const cmpbe_chunk_TYPE *type = s->type_desc;
    if (type == nullptr)
        return nullptr;
    // The block step has to come before the array step, because the block's first member is itself
    // an array. Identifier 8 goes block, member 0, array, element; a plain 'g' type passes both
    // steps untouched.
    if (type->tpib != nullptr)
        type = &type->tpib->tpse[0].type;
    if (type->tpar != nullptr)
        type = &type->tpar->element_type;
    return type->tpge;
}

// One expected symbol for one combination of identifier, stage and gfx_hal. The scalar fields at
// the end describe the innermost element that element_of() finds, whatever the outer shape is.
struct Row {
    // Identifiers count from 1, while the cache slots count from 0, so identifier 7 lives in slot
    // 6.
    uint32_t id;
    uint32_t stage;
    bool gfx_hal;
    const char *name;
    // Not simply the identifier again: 7, 19 and 28 report 27, and both 14 and 15 report 14 in
    // tessellation control but 15 in tessellation evaluation.
    uint32_t semantics;
    // For the array rows this is array_size times stride, such as 8 x 8 = 64 for identifier 5 or
    // 16 x 4 = 64 for identifier 20. Identifier 9 departs from that: its block has size 2 although
    // its element stride is 4 and its array size is 0.
    uint64_t size;
    uint32_t alignment;
    char shape; // 'g' TPGE, 'a' TPAR, 'b' interface block
    // Compared for shapes 'a' and 'b'; the 'g' rows hold 0 here and it is not looked at.
    uint32_t array_size;
    // The scalar size is a power of two in bytes, so in these rows stride equals lanes <<
    // scalar_size: 4 lanes of size 2 give 16, and 2 lanes of size 0 give 2.
    uint32_t scalar_type, lanes, scalar_size, stride, precision;
};

// Table-driven: a row sets up its stage and option, requests the symbol and compares name, sizes,
// shape, element and metadata. A new identifier needs a row here and a wider upper bound in the
// null checks and the token-form loop below.
TEST_F(LirGenUniform, EveryIdentifierHasItsNameSizeAndDescriptor)
{
    // Identifiers whose result depends on the stage or on gfx_hal have several rows. Identifier 1
    // shrinks from 16 to 8 bytes with gfx_hal, and identifier 21 changes its name and its element
    // type with it.
    const Row rows[] = {
        {1, LIR_SHADER_VERTEX, false, "gl_vexa_SSBOVertex", 1, 16, 16, 'a', 1, 2, 4, 2, 16, 1},
        {1, LIR_SHADER_VERTEX, true, "gl_vexa_SSBOVertex", 1, 8, 8, 'a', 1, 2, 2, 2, 8, 1},
        {1, LIR_SHADER_BLEND, false, "gl_vexa_SSBOCompute", 1, 16, 16, 'a', 1, 2, 4, 2, 16, 1},
        {2, LIR_SHADER_FRAGMENT, false, "gl_vexa_SSBOMaxSize", 2, 4, 4, 'a', 1, 3, 1, 2, 4, 1},
        {3, LIR_SHADER_TESS_CONTROL, false, "gl_vexa_ImageSizesTessCtrl", 3, 16, 16, 'a', 1, 2, 4, 2, 16, 1},
        {4, LIR_SHADER_BLEND, false, "gl_vexa_TextureSizesCompute", 4, 16, 16, 'a', 1, 1, 4, 2, 16, 1},
        {5, LIR_SHADER_COMPUTE, false, "gl_vexa_AtomicCounters", 5, 64, 8, 'a', 8, 2, 2, 2, 8, 1},
        {6, LIR_SHADER_FRAGMENT, false, "gl_vexa_ColorSpaceCoeffFragment", 6, 24, 8, 'a', 3, 1, 4, 1, 8, 2},
        {7, LIR_SHADER_FRAGMENT, false, "gl_vexa_BlendColor", 27, 16, 16, 'g', 0, 1, 4, 2, 16, 1},
        {8, LIR_SHADER_FRAGMENT, false, "gl_vexa_non_rmu_buffer", 8, 112, 4, 'b', 28, 2, 1, 2, 4, 1},
        {9, LIR_SHADER_FRAGMENT, true, "gl_vexa_non_rmu_per_view_buffer", 9, 2, 4, 'b', 0, 2, 1, 2, 4, 1},
        {10, LIR_SHADER_FRAGMENT, false, "gl_vexa_tb_icd", 10, 4, 4, 'g', 0, 3, 1, 2, 4, 1},
        {11, LIR_SHADER_FRAGMENT, false, "gl_vexa_VertexIsPreviousFragment", 11, 2, 2, 'g', 0, 4, 1, 1, 2, 1},
        {12, LIR_SHADER_FRAGMENT, false, "gl_vexa_TextureSizesSpirv", 12, 4, 4, 'a', 1, 3, 2, 1, 4, 2},
        {13, LIR_SHADER_FRAGMENT, false, "gl_vexa_SamplerSpirv", 13, 1, 1, 'a', 1, 3, 1, 0, 1, 2},
        {14, LIR_SHADER_TESS_CONTROL, false, "gl_vexa_PatchVerticesInTessCtrl", 14, 4, 4, 'g', 0, 3, 1, 2, 4, 1},
        {15, LIR_SHADER_TESS_CONTROL, false, "gl_vexa_PatchVerticesInTessCtrl", 14, 4, 4, 'g', 0, 3, 1, 2, 4, 1},
        {14, LIR_SHADER_TESS_EVALUATION, false, "gl_vexa_PatchVerticesInTessEval", 15, 4, 4, 'g', 0, 3, 1, 2, 4, 1},
        {15, LIR_SHADER_TESS_EVALUATION, false, "gl_vexa_PatchVerticesInTessEval", 15, 4, 4, 'g', 0, 3, 1, 2, 4, 1},
        {16, LIR_SHADER_VERTEX, false, "gl_vexa_PointSizeParameters", 16, 8, 8, 'g', 0, 1, 4, 1, 8, 1},
        {17, LIR_SHADER_GEOMETRY, false, "gl_vexa_PrimitivesGenerated", 17, 8, 8, 'g', 0, 3, 2, 2, 8, 1},
        {18, LIR_SHADER_FRAGMENT, false, "gl_vexa_SampleBuffers", 18, 2, 2, 'g', 0, 4, 1, 1, 2, 2},
        {19, LIR_SHADER_FRAGMENT, false, "gl_vexa_BlendColor", 27, 16, 16, 'g', 0, 1, 4, 2, 16, 1},
        {20, LIR_SHADER_FRAGMENT, false, "gl_vexa_SamplePosition", 20, 64, 4, 'a', 16, 1, 2, 1, 4, 2},
        {21, LIR_SHADER_GEOMETRY, false, "gl_vexa_TessIsPreviousGeometry", 21, 2, 2, 'g', 0, 4, 1, 1, 2, 2},
        {21, LIR_SHADER_FRAGMENT, false, "gl_vexa_TessIsPreviousFragment", 21, 2, 2, 'g', 0, 4, 1, 1, 2, 2},
        {21, LIR_SHADER_GEOMETRY, true, "gl_vexa_TessIsPrevious", 21, 2, 2, 'g', 0, 3, 2, 0, 2, 2},
        {21, LIR_SHADER_VERTEX, true, "gl_vexa_TessIsPrevious", 21, 2, 2, 'g', 0, 3, 2, 0, 2, 2},
        {22, LIR_SHADER_VERTEX, false, "gl_vexa_ViewID", 22, 2, 2, 'g', 0, 3, 1, 1, 2, 2},
        {23, LIR_SHADER_VERTEX, false, "gl_vexa_ViewportTransform", 23, 32, 16, 'a', 2, 1, 4, 2, 16, 1},
        {24, LIR_SHADER_FRAGMENT, false, "gl_vexa_rotate", 24, 8, 8, 'g', 0, 1, 4, 1, 8, 2},
        {25, LIR_SHADER_FRAGMENT, false, "gl_vexa_rotate_invert", 25, 8, 8, 'g', 0, 1, 4, 1, 8, 2},
        {26, LIR_SHADER_FRAGMENT, false, "gl_vexa_rotate_point_coord", 26, 8, 8, 'g', 0, 1, 4, 1, 8, 2},
        {27, LIR_SHADER_BLEND, false, "gl_vexa_BlendColor", 27, 16, 16, 'g', 0, 1, 4, 2, 16, 1},
        {28, LIR_SHADER_BLEND, false, "gl_vexa_BlendColor", 27, 16, 16, 'g', 0, 1, 4, 2, 16, 1},
        {29, LIR_SHADER_FRAGMENT, false, "gl_vexa_FragCoordOffset", 29, 8, 4, 'g', 0, 1, 2, 2, 8, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "id " << r.id << " stage " << r.stage << " gfx_hal " << r.gfx_hal);
        // Needed for each row, since identifiers such as 1, 14 and 21 repeat. Without the reset
        // the second row would get the symbol cached for the first, with the wrong stage's name.
        restart(r.stage, r.gfx_hal);
        lir_symbol *s = lir_get_builtin_uniform(&context, r.id);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, r.name);
        EXPECT_EQ(s->storage_kind, 9u);
        EXPECT_EQ(s->semantics, r.semantics);
        EXPECT_EQ(s->size, r.size);
        EXPECT_EQ(s->alignment, r.alignment);
        ASSERT_NE(s->type_desc, nullptr);
        const cmpbe_chunk_TYPE *type = s->type_desc;
        // Together these three checks require that exactly one of the three descriptor pointers is
        // set, the one for the row's shape.
        EXPECT_EQ(type->tpge != nullptr, r.shape == 'g');
        EXPECT_EQ(type->tpar != nullptr, r.shape == 'a');
        EXPECT_EQ(type->tpib != nullptr, r.shape == 'b');
        if (r.shape == 'a') {
            EXPECT_EQ(type->tpar->array_size, r.array_size);
        }
        if (r.shape == 'b') {
            const cmpbe_chunk_TPIB *block = type->tpib;
            EXPECT_EQ(block->layout, 4u);
            EXPECT_EQ(block->kind, 0u);
            // The block's stride is the size of the whole symbol, not of an array element: 112 for
            // identifier 8, whose elements are 4 bytes apart.
            EXPECT_EQ(block->stride, r.size);
            // Asserted and not just expected, because the next lines index member 0.
            ASSERT_EQ(block->nof_members, 1u);
            EXPECT_EQ(block->instance_name, nullptr);
            const cmpbe_chunk_TPSE &m = block->tpse[0];
            EXPECT_EQ(m.name.size, 5u);
            EXPECT_STREQ(reinterpret_cast<const char *>(m.name.data), "array");
            EXPECT_EQ(m.offset, 0u);
            EXPECT_EQ(m.xfb_offset, 0xffffu);
            EXPECT_EQ(m.location, 0xffffu);
            EXPECT_EQ(m.semantics, 0u);
            ASSERT_NE(m.type.tpar, nullptr);
            EXPECT_EQ(m.type.tpar->array_size, r.array_size);
            EXPECT_TRUE(lir_metadata_get_flag(s->metadata, "disallow_rmu"));
            // The 'b' rows are identifiers 8 and 9, so a two-way choice covers them. A third block
            // would need its own binding here.
            EXPECT_EQ(lir_metadata_get_int(s->metadata, "gfx.binding"), r.id == 8 ? 216u : 217u);
        }
        const cmpbe_chunk_TPGE *leaf = element_of(s);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->scalar_type, r.scalar_type);
        EXPECT_EQ(leaf->vector_size, r.lanes);
        EXPECT_EQ(leaf->scalar_size, r.scalar_size);
        EXPECT_EQ(leaf->stride, r.stride);
        EXPECT_EQ(leaf->precision, r.precision);
        EXPECT_EQ(leaf->aux_qualifier, 8u);
        EXPECT_EQ(leaf->component, 0u);
        // Reading a key that was never set is expected to give ~0, which keeps an absent srt_index
        // apart from a stored 0. The three identifiers listed must store 0 from the plain request;
        // the others must leave the key out.
        const bool srt = r.id == 6 || r.id == 8 || r.id == 9;
        EXPECT_EQ(lir_metadata_get_int(s->metadata, "srt_index"), srt ? 0u : ~0ull) << "srt_index only where set";
    }
}

// Checks both sides of the cache: a repeated identifier returns the same pointer, while different
// identifiers never share a symbol even when their names are equal.
TEST_F(LirGenUniform, TheCacheKeepsOneSymbolPerIdentifier)
{
    restart(LIR_SHADER_FRAGMENT, false);
    lir_symbol *first = lir_get_builtin_uniform(&context, 24);
    // Taken after the first request, so the comparison below measures the second request alone.
    const uint32_t before = count_kind9();
    EXPECT_EQ(lir_get_builtin_uniform(&context, 24), first);
    EXPECT_EQ(count_kind9(), before) << "a second request creates nothing";
    EXPECT_EQ(count_named("gl_vexa_rotate"), 1u);

    // The unassigned identifiers each get a blend colour of their own.
    lir_symbol *blend = lir_get_builtin_uniform(&context, 27);
    lir_symbol *seven = lir_get_builtin_uniform(&context, 7);
    lir_symbol *nineteen = lir_get_builtin_uniform(&context, 19);
    lir_symbol *twenty_eight = lir_get_builtin_uniform(&context, 28);
    EXPECT_NE(seven, blend);
    EXPECT_NE(nineteen, blend);
    EXPECT_NE(twenty_eight, blend);
    EXPECT_NE(seven, nineteen);
    EXPECT_EQ(module->builtin_uniforms[6], seven);
    // Identifiers 27, 7, 19 and 28 made one each.
    EXPECT_EQ(count_named("gl_vexa_BlendColor"), 4u);

    // Patch vertex counts: two distinct symbols of one name.
    restart(LIR_SHADER_TESS_CONTROL, false);
    // The earlier fragment symbols are still in the list after the restart, but none of them has
    // the patch vertex name, so the count of 2 below belongs to these two requests.
    lir_symbol *s14 = lir_get_builtin_uniform(&context, 14);
    lir_symbol *s15 = lir_get_builtin_uniform(&context, 15);
    EXPECT_NE(s14, s15);
    EXPECT_EQ(module->builtin_uniforms[13], s14);
    EXPECT_EQ(module->builtin_uniforms[14], s15);
    EXPECT_EQ(count_named("gl_vexa_PatchVerticesInTessCtrl"), 2u);

    // 0 and 30 lie just outside the valid range of 1 to 29. Zero matters most, as slot id - 1
    // would wrap around for it.
    EXPECT_EQ(lir_get_builtin_uniform(&context, 0), nullptr);
    EXPECT_EQ(lir_get_builtin_uniform(&context, 30), nullptr);
}

// A stage without an image-sizes name must make the request fail as a whole, with no half-made
// symbol left behind in the slot or in the list.
TEST_F(LirGenUniform, ImageSizesHasNoNameOutsideTheShaderStages)
{
    // 0 and 8 lie on either side of the stage numbers in use. The elements are all unsigned
    // because a braced list in a range-for must deduce a single element type.
    for (uint32_t stage : {LIR_SHADER_BLEND, 0u, 8u}) {
        SCOPED_TRACE(stage);
        restart(stage, false);
        // Read inside the loop, so that one stage's check does not depend on what another left in
        // the list.
        const uint32_t before = count_kind9();
        EXPECT_EQ(lir_get_builtin_uniform(&context, 3), nullptr);
        EXPECT_EQ(module->builtin_uniforms[2], nullptr) << "nothing cached";
        EXPECT_EQ(count_kind9(), before) << "nothing created";
    }
}

// Uses plain TEST, since the name functions take nothing but a stage number and need no module. It
// also covers stage 99, far outside the known range.
TEST(LirBuiltinNames, StageSuffixesAndFallBacks)
{
    // A null image entry means that no name is expected. Stages 0, 3 and 99 show the difference
    // between the functions: three of them fall back to the Compute suffix, while the image-sizes
    // one returns null.
    struct Case {
        uint32_t stage;
        const char *ssbo, *image, *texture, *color;
    } cases[] = {
        {1, "gl_vexa_SSBOVertex", "gl_vexa_ImageSizesVertex", "gl_vexa_TextureSizesVertex",
         "gl_vexa_ColorSpaceCoeffVertex"},
        {2, "gl_vexa_SSBOFragment", "gl_vexa_ImageSizesFragment", "gl_vexa_TextureSizesFragment",
         "gl_vexa_ColorSpaceCoeffFragment"},
        {3, "gl_vexa_SSBOCompute", nullptr, "gl_vexa_TextureSizesCompute", "gl_vexa_ColorSpaceCoeffCompute"},
        {4, "gl_vexa_SSBOCompute", "gl_vexa_ImageSizesCompute", "gl_vexa_TextureSizesCompute",
         "gl_vexa_ColorSpaceCoeffCompute"},
        {5, "gl_vexa_SSBOTessCtrl", "gl_vexa_ImageSizesTessCtrl", "gl_vexa_TextureSizesTessCtrl",
         "gl_vexa_ColorSpaceCoeffTessCtrl"},
        {6, "gl_vexa_SSBOTessEval", "gl_vexa_ImageSizesTessEval", "gl_vexa_TextureSizesTessEval",
         "gl_vexa_ColorSpaceCoeffTessEval"},
        {7, "gl_vexa_SSBOGeometry", "gl_vexa_ImageSizesGeometry", "gl_vexa_TextureSizesGeometry",
         "gl_vexa_ColorSpaceCoeffGeometry"},
        {0, "gl_vexa_SSBOCompute", nullptr, "gl_vexa_TextureSizesCompute", "gl_vexa_ColorSpaceCoeffCompute"},
        {99, "gl_vexa_SSBOCompute", nullptr, "gl_vexa_TextureSizesCompute", "gl_vexa_ColorSpaceCoeffCompute"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_STREQ(cmpbep_builtin_name_ssbo(c.stage), c.ssbo);
        if (c.image == nullptr) {
            EXPECT_EQ(cmpbep_builtin_name_image_sizes(c.stage), nullptr);
        } else {
            EXPECT_STREQ(cmpbep_builtin_name_image_sizes(c.stage), c.image);
        }
        EXPECT_STREQ(cmpbep_builtin_name_texture_sizes(c.stage), c.texture);
        EXPECT_STREQ(cmpbep_builtin_name_color_space_coeff(c.stage), c.color);
    }
}

// A value as text: constants as #value, symbol nodes by their symbol (A
// address, P pointer, R integer reference), the named index as i, every
// other node as its operation over its operands.
std::string render(const lir_node *n, const lir_node *index = nullptr)
{
    // Compared by pointer and before anything else, so the whole subtree of the index collapses to
    // one letter: a dynamic index prints as i and not as add(#1, #2). With the default null
    // nothing matches, as n is never null here.
    if (n == index)
        return "i";
    // Prints lane 0 alone, so a vector constant looks like a scalar one. Tests that care about
    // other lanes or about the type check them separately.
    if (n->opcode == CMPBE_OP_CONSTANT)
        return "#" + std::to_string(lir_const_get_lane_int(n, 0));
    if (n->opcode == CMPBE_OP_SYMBOL_ADDRESS)
        return std::string("A(") + n->payload.symbol->name + ")";
    if (n->opcode == CMPBE_OP_SYMBOL_POINTER)
        return std::string("P(") + n->payload.symbol->name + ")";
    if (n->opcode == CMPBE_OP_SYMBOL_INT_REF)
        return std::string("R(") + n->payload.symbol->name + ")";
    std::string out = lir_opcode_name(n->opcode);
    // A starts-with test: rfind from position 0 can match at the start only. CMPBE_OP_FCLAMP
    // becomes fclamp after the prefix is cut and the letters are lowered.
    if (out.rfind("CMPBE_OP_", 0) == 0)
        out.erase(0, 9);
    for (char &c : out)
        c = static_cast<char>(tolower(c));
    out += "(";
    // Operands are expanded at each use, so a node used twice is printed twice. The text shows the
    // shape of the expression, not which nodes are shared, and it leaves out payloads such as
    // swizzle selectors.
    for (uint32_t i = 0; i < lir_node_num_operands(n); i++)
        out += (i != 0 ? ", " : "") + render(lir_node_get_operand(n, i), index);
    return out + ")";
}

// Adds a buffer symbol and small node builders to the uniform fixture. The tests call a builder
// under a chosen option set and compare the rendered tree with the expected text, which pins
// operand order and constants at once.
class LirGenBuffers : public LirGenUniform {
  protected:
    void SetUp() override
    {
        // The base must run first, because the symbol below is created through its context and
        // module. A failed assertion in SetUp keeps the test body from running.
        LirGenUniform::SetUp();
        target.kind = LIR_SHADER_VERTEX;
        buffer = lir_module_new_symbol(&context, "b", 7, 32, 16);
        ASSERT_NE(buffer, nullptr);
    }

    lir_node *word(uint64_t value, uint32_t size_class = LIR_SIZE_CLASS_32)
    {
        lir_node *n = lir_build_int_const(&context, entry, value, 1, size_class);
        // EXPECT and not ASSERT, since gtest's fatal assertions return without a value and so
        // cannot be used in a function that returns a node.
        EXPECT_NE(n, nullptr);
        return n;
    }

    // A run-time index: an addition the builders cannot see through.
    lir_node *dynamic_index(uint32_t size_class = LIR_SIZE_CLASS_32)
    {
        // Both constants get the size class of the sum, so a 16-bit index is 16 bits wide
        // throughout. The tests pass the returned node to render(), which shows it as i.
        const lir_type t = lir_type_make(LIR_TYPE_KIND_INT, size_class, 1);
        lir_node *n = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, t, word(1, size_class), word(2, size_class));
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Looks at the entry block alone, the block in which these tests build their nodes. The count
    // runs from the start of the test, so later checks include earlier stores.
    uint32_t count_opcode(uint32_t opcode) const
    {
        uint32_t count = 0;
        for (const lir_node *n = entry->first_node; n != nullptr; n = n->next)
            count += n->opcode == opcode;
        return count;
    }

    lir_symbol *buffer = nullptr;
};

// The result types expected of a descriptor word: a size is a 32-bit integer, while an address is
// a 64-bit pointer.
const lir_type word_type = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type buffer_address_type = lir_type_make_pointer(LIR_SIZE_CLASS_64, 7);

// Covers three layouts. In the plain uniform a binding takes 16 bytes with its size at 8, so
// binding 3 has its address at 48 and its size at 56. With gfx_hal the addresses are 8 bytes apart
// and the sizes sit 4 apart in a uniform of their own, at 24 and 12. In the resource table an
// entry takes 32 bytes, with the size at 4 and the address at 8, so entry 3 gives 100 and 104.
TEST_F(LirGenBuffers, DescriptorWordsComeFromTheUniformsOrTheResourceTable)
{
    // The flags choose the layout, the expected string is the full tree. If tables is set, the
    // table is read even when gfx_hal is set as well.
    struct Case {
        const char *what;
        bool gfx_hal, tables, spirv, indexed, want_address;
        const char *expected;
    };
    const Case cases[] = {
        {"address at binding x 16", false, false, false, true, true,
         "mem_194(P(gl_vexa_SSBOVertex), add(R(gl_vexa_SSBOVertex), mul(i, #16)))"},
        {"size word at binding x 16 + 8", false, false, false, true, false,
         "mem_194(P(gl_vexa_SSBOVertex), add(R(gl_vexa_SSBOVertex), add(mul(i, #16), #8)))"},
        {"no index: the uniform's own offset", false, false, false, false, true,
         "mem_194(P(gl_vexa_SSBOVertex), R(gl_vexa_SSBOVertex))"},
        {"no index, size", false, false, false, false, false,
         "mem_194(P(gl_vexa_SSBOVertex), add(R(gl_vexa_SSBOVertex), #8))"},
        {"gfx_hal address at binding x 8", true, false, false, true, true,
         "mem_194(P(gl_vexa_SSBOVertex), add(R(gl_vexa_SSBOVertex), mul(i, #8)))"},
        {"gfx_hal size in SSBOMaxSize at x 4", true, false, false, true, false,
         "mem_194(P(gl_vexa_SSBOMaxSize), add(R(gl_vexa_SSBOMaxSize), mul(i, #4)))"},
        {"gfx_hal size without index", true, false, false, false, false,
         "mem_194(P(gl_vexa_SSBOMaxSize), R(gl_vexa_SSBOMaxSize))"},
        {"table address at 8 of set 5", false, true, false, true, true,
         "mem_194(forward_74(#5), add(mul(i, #32), #8))"},
        {"table size: the word at 4, not the pointer", false, true, false, true, false,
         "mem_194(forward_74(#5), add(mul(i, #32), #4))"},
        {"table size with gfx_hal", true, true, false, true, false, "mem_194(forward_74(#5), add(mul(i, #32), #4))"},
        {"table without index: entry 0", false, true, false, false, true,
         "mem_194(forward_74(#5), add(mul(#0, #32), #8))"},
        {"SPIR-V: the symbol's own set", false, true, true, true, true,
         "mem_194(forward_74(#3), add(mul(i, #32), #8))"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The uniform behind identifier 1 differs between the two gfx_hal settings, so a symbol
        // cached by an earlier case must not be picked up.
        restart(LIR_SHADER_VERTEX, c.gfx_hal);
        set_feature(HWFEAT_SHADER_RESOURCE_TABLES, c.tables);
        context.backend = c.spirv ? LIR_BACKEND_SPIRV : 0;
        // Set for all cases, though just the SPIR-V one may use it: there the table is set 3, and
        // in the other table cases it must stay 5 despite this value.
        ASSERT_TRUE(lir_metadata_set_int(buffer->metadata, "srt_index", 3));
        // Null stands for no index. It is also handed to render() below, where it then matches no
        // node.
        lir_node *index = c.indexed ? dynamic_index() : nullptr;
        lir_node *w = lir_gen_ssbo_descriptor_word(&context, entry, index, buffer, c.want_address);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(render(w, index), c.expected);
        EXPECT_EQ(w->type, c.want_address ? buffer_address_type : word_type);
        // Without tables the first operand is the uniform's symbol pointer, so its payload holds a
        // symbol. With tables it is a forward node, and the payload may not be read that way.
        if (!c.tables) {
            const lir_symbol *uniform = lir_node_get_operand(w, 0)->payload.symbol;
            // A plain request for identifier 1 or 2 leaves srt_index absent, as the table in the
            // first test expects, so the 0 seen here is stored on the way through the descriptor
            // builder.
            EXPECT_EQ(lir_metadata_get_int(uniform->metadata, "srt_index"), 0u) << "read outside the tables";
        }
    }
    context.backend = 0;
    set_feature(HWFEAT_SHADER_RESOURCE_TABLES, false);
}

// Contrasts the two entry points: the _at variant takes a constant 0 and must yield the same tree
// as the plain one does for a null index, with and without tables.
TEST_F(LirGenBuffers, AConstantZeroIndexIsNoIndex)
{
    for (bool want_address : {true, false}) {
        for (bool tables : {false, true}) {
            SCOPED_TRACE(testing::Message() << "address " << want_address << " tables " << tables);
            set_feature(HWFEAT_SHADER_RESOURCE_TABLES, tables);
            lir_node *none = lir_gen_ssbo_descriptor_word(&context, entry, nullptr, buffer, want_address);
            lir_node *zero = lir_gen_ssbo_descriptor_word_at(&context, entry, word(0), buffer, want_address);
            lir_node *two = lir_gen_ssbo_descriptor_word_at(&context, entry, word(2), buffer, want_address);
            ASSERT_NE(none, nullptr);
            ASSERT_NE(zero, nullptr);
            ASSERT_NE(two, nullptr);
            // Rendered without an index node, so constants show as numbers. Without tables both
            // trees lose the multiplication; with tables both keep it as mul(#0, #32).
            EXPECT_EQ(render(zero), render(none));
            EXPECT_NE(render(two), render(none)) << "any other constant is an index";
        }
    }
    set_feature(HWFEAT_SHADER_RESOURCE_TABLES, false);
    // A 16-bit index scales in its own width and widens at the read.
    lir_node *narrow = dynamic_index(LIR_SIZE_CLASS_16);
    lir_node *w = lir_gen_ssbo_descriptor_word(&context, entry, narrow, buffer, true);
    ASSERT_NE(w, nullptr);
    // The multiplication sits inside the sext, so it is done in 16 bits and the product is widened
    // afterwards: index 3 gives 48 first, then a wide 48 to add to the uniform's offset.
    EXPECT_EQ(render(w, narrow), "mem_194(P(gl_vexa_SSBOVertex), add(R(gl_vexa_SSBOVertex), sext(mul(i, #16))))");
}

// Two ways to the same kind of result: without gfx_hal the size word is used as it is, with
// gfx_hal the length is computed from a byte size, the array's offset and its element stride.
TEST_F(LirGenBuffers, ArrayLengthsByOption)
{
    // One index serves both halves of the test. restart() resets the cache and the options but not
    // the block, so the node stays usable.
    lir_node *index = dynamic_index();
    restart(LIR_SHADER_VERTEX, false);
    lir_node *plain = lir_gen_ssbo_array_length(&context, entry, index, 4, 16, buffer);
    ASSERT_NE(plain, nullptr);
    // Adding 1 and subtracting 1 cancel out, which leaves the word that was read. The stride 4 and
    // the offset 16 passed above do not appear in the tree.
    EXPECT_EQ(render(plain, index), "sub(add(mem_194(P(gl_vexa_SSBOVertex), add(R(gl_vexa_SSBOVertex), "
                                    "add(mul(i, #16), #8))), #1), #1)")
        << "the size word itself";
    restart(LIR_SHADER_VERTEX, true);
    lir_node *hal = lir_gen_ssbo_array_length(&context, entry, index, 12, 16, buffer);
    ASSERT_NE(hal, nullptr);
    // With stride 12 and offset 16, a 100-byte buffer gives (100 - 16) / 12 - 1 = 6. The smax
    // guards the unsigned division: a size of 8 would give -8, which udiv would take for a huge
    // number; clamped to 0 the result is -1.
    EXPECT_EQ(render(hal, index), "sub(udiv(smax(sub(mem_194(P(gl_vexa_SSBOMaxSize), add(R(gl_vexa_SSBOMaxSize), "
                                  "mul(i, #4))), #16), #0), #12), #1)");
    // The constant 0 must vanish from the address: the read goes straight to the uniform's own
    // offset, with no addition or multiplication.
    lir_node *first = lir_gen_ssbo_array_length(&context, entry, word(0), 12, 16, buffer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(render(first), "sub(udiv(smax(sub(mem_194(P(gl_vexa_SSBOMaxSize), R(gl_vexa_SSBOMaxSize)), #16), #0), "
                             "#12), #1)")
        << "binding 0 as no index";
    EXPECT_EQ(hal->type, word_type);
}

// Walks through the states in order within one block: first no feedback outputs, then both outputs
// present, then a vertex index. Opcode counts carry over from step to step, so the order of the
// steps matters.
TEST_F(LirGenBuffers, PointSizesAreClampedAfterTheirTransformFeedbackCopy)
{
    const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
    const lir_type f16 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1);
    // The whole parameter vector is read once for the lower and once for the upper limit in the
    // text; lanes are picked from it by swizzles.
    const std::string limits = "mem_194(P(gl_vexa_PointSizeParameters), R(gl_vexa_PointSizeParameters))";

    // No transform feedback: the clamp alone; a highp size widens the limits.
    lir_node *wide = lir_build_const_from_bytes(&context, entry, f32, "\0\0\0\x40");
    // No block is passed in; the opcode counts below look for the nodes in entry, where the value
    // was built.
    lir_node *clamped = lir_gen_point_size_output(&context, wide, nullptr);
    ASSERT_NE(clamped, nullptr);
    // The uniform holds 16-bit floats, so both limits go through fext to match a 32-bit size. The
    // 16-bit size further down is clamped with no conversion.
    EXPECT_EQ(render(clamped, wide), "fclamp(i, fext(swizzle(" + limits + ")), fext(swizzle(" + limits + ")))");
    EXPECT_EQ(clamped->type, f32);
    EXPECT_EQ(count_opcode(CMPBE_OP_OUTPUT_STORE_F), 0u);
    // Operand 1 of the clamp is the fext around the lower limit, and its operand 0 is the swizzle.
    const lir_node *low = lir_node_get_operand(lir_node_get_operand(clamped, 1), 0);
    const lir_node *high = lir_node_get_operand(lir_node_get_operand(clamped, 2), 0);
    // render() does not print selectors, so both limits look alike in the text. These checks tell
    // them apart: lane 0 is the minimum and lane 1 the maximum.
    EXPECT_EQ(low->payload.swizzle.sel[0], 0);
    EXPECT_EQ(high->payload.swizzle.sel[0], 1);
    EXPECT_EQ(lir_node_get_operand(low, 0)->type, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4));

    lir_node *narrow = lir_build_const_from_bytes(&context, entry, f16, "\0\x40");
    lir_node *kept = lir_gen_point_size_output(&context, narrow, nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(render(kept, narrow), "fclamp(i, swizzle(" + limits + "), swizzle(" + limits + "))");

    // No position copy without its output.
    const uint32_t before = count_opcode(CMPBE_OP_OUTPUT_STORE_F);
    // A missing output is not an error: the call reports success and adds no store.
    EXPECT_TRUE(lir_gen_position_xfb_copy(&context, wide, nullptr));
    EXPECT_EQ(count_opcode(CMPBE_OP_OUTPUT_STORE_F), before);

    // With the outputs: the copy first, ordered, then the clamp.
    ASSERT_NE(lir_module_new_symbol(&context, "gl_vexa_XFB_PointSize", 1, 1, 1), nullptr);
    // The outputs are found by name, so creating these symbols is what turns the copies on. That
    // is why they are made here and not in SetUp: the checks above depend on their absence.
    ASSERT_NE(lir_module_new_symbol(&context, "gl_vexa_XFB_Position", 1, 1, 1), nullptr);
    lir_node *copied = lir_gen_point_size_output(&context, wide, nullptr);
    ASSERT_NE(copied, nullptr);
    const lir_node *copy = nullptr;
    // There is no early exit, so the last matching store is kept; at this point it is the one just
    // made.
    for (const lir_node *n = entry->first_node; n != nullptr; n = n->next)
        if (n->opcode == CMPBE_OP_OUTPUT_STORE_F)
            copy = n;
    ASSERT_NE(copy, nullptr);
    // The stored value is the incoming node itself and not the clamp, so transform feedback
    // records the size before clamping.
    EXPECT_EQ(render(copy, wide), "output_store_f(A(gl_vexa_XFB_PointSize), i)");
    EXPECT_EQ(copy->type, f32);
    // The clamp does not use the store as an operand, so nothing but the pin and the order key
    // ties it to its place before the clamp.
    EXPECT_TRUE(lir_node_is_pinned(copy));
    EXPECT_LT(copy->order_key, copied->order_key);

    // A non-null vertex index switches the copy to the indexed store opcode; the plain store count
    // is left alone.
    lir_node *vertex = dynamic_index();
    ASSERT_NE(lir_gen_point_size_output(&context, wide, vertex), nullptr);
    EXPECT_EQ(count_opcode(CMPBE_OP_OUTPUT_STORE_INDEXED_F), 1u);
    lir_node *position = lir_build_int_const(&context, entry, 0, 4, LIR_SIZE_CLASS_32);
    ASSERT_TRUE(lir_gen_position_xfb_copy(&context, position, vertex));
    // The plain copy comes second on purpose, so that the last store in the block must be the
    // unindexed one.
    ASSERT_TRUE(lir_gen_position_xfb_copy(&context, position, nullptr));
    const lir_node *last = nullptr;
    for (const lir_node *n = entry->first_node; n != nullptr; n = n->next)
        if (n->opcode == CMPBE_OP_OUTPUT_STORE_F || n->opcode == CMPBE_OP_OUTPUT_STORE_INDEXED_F)
            last = n;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(render(last, position), "output_store_f(A(gl_vexa_XFB_Position), i)");
    // One indexed store comes from the point size above and one from the position.
    EXPECT_EQ(count_opcode(CMPBE_OP_OUTPUT_STORE_INDEXED_F), 2u);
}

// This and token_free are the allocator pair given to the contexts, the writer and the reader, so
// a block from any of them can be released with token_free.
void *token_alloc(uint32_t size)
{
    return malloc(size);
}

void token_free(void *block)
{
    free(block);
}

// Keeps a null string record distinct from an empty one, and uses the stored size, so the
// comparison does not rely on a terminating zero.
std::string string_of(const cmpbe_chunk_STRI *s)
{
    return s == nullptr ? std::string("<none>") : std::string(reinterpret_cast<const char *>(s->data), s->size);
}

// Two descriptor trees field by field.
void expect_same_type(const cmpbe_chunk_TYPE *a, const cmpbe_chunk_TYPE *b, const std::string &at)
{
    // The path grows with the recursion, for instance type.member0.element for the array element
    // inside a block, so a failure shows where in the tree it lies.
    SCOPED_TRACE(at);
    // Both must be null or neither. A fatal failure returns from this level of the recursion
    // alone; the caller goes on with its remaining fields.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr)
        return;
    ASSERT_EQ(a->tpge != nullptr, b->tpge != nullptr);
    ASSERT_EQ(a->tpar != nullptr, b->tpar != nullptr);
    ASSERT_EQ(a->tpib != nullptr, b->tpib != nullptr);
    // The reader must not add descriptor kinds that the built-in uniforms do not use.
    EXPECT_EQ(b->tpst, nullptr);
    EXPECT_EQ(b->tpma, nullptr);
    if (a->tpge != nullptr) {
        EXPECT_EQ(a->tpge->scalar_type, b->tpge->scalar_type);
        EXPECT_EQ(a->tpge->vector_size, b->tpge->vector_size);
        EXPECT_EQ(a->tpge->scalar_size, b->tpge->scalar_size);
        EXPECT_EQ(a->tpge->precision, b->tpge->precision);
        EXPECT_EQ(a->tpge->stride, b->tpge->stride);
        EXPECT_EQ(a->tpge->aux_qualifier, b->tpge->aux_qualifier);
        EXPECT_EQ(a->tpge->component, b->tpge->component);
    }
    if (a->tpar != nullptr) {
        EXPECT_EQ(a->tpar->array_size, b->tpar->array_size);
        expect_same_type(&a->tpar->element_type, &b->tpar->element_type, at + ".element");
    }
    if (a->tpib != nullptr) {
        EXPECT_EQ(a->tpib->layout, b->tpib->layout);
        EXPECT_EQ(a->tpib->kind, b->tpib->kind);
        EXPECT_EQ(a->tpib->stride, b->tpib->stride);
        // Must be fatal, because the loop indexes both member arrays with one count.
        ASSERT_EQ(a->tpib->nof_members, b->tpib->nof_members);
        EXPECT_EQ(string_of(a->tpib->instance_name), string_of(b->tpib->instance_name));
        for (uint32_t i = 0; i < a->tpib->nof_members; i++) {
            const cmpbe_chunk_TPSE &x = a->tpib->tpse[i];
            const cmpbe_chunk_TPSE &y = b->tpib->tpse[i];
            EXPECT_EQ(string_of(&x.name), string_of(&y.name));
            EXPECT_EQ(x.offset, y.offset);
            EXPECT_EQ(x.xfb_offset, y.xfb_offset);
            EXPECT_EQ(x.flags, y.flags);
            EXPECT_EQ(x.location, y.location);
            EXPECT_EQ(x.semantics, y.semantics);
            expect_same_type(&x.type, &y.type, at + ".member" + std::to_string(i));
        }
    }
}

// Writes a context holding all the uniforms a stage can have, reads it back and compares the
// symbols field by field. It needs contexts of its own, as the stage and the options are given at
// creation.
TEST(LirGenUniformTokens, EveryIdentifierSurvivesTheTokenForm)
{
    for (uint32_t stage = LIR_SHADER_VERTEX; stage <= LIR_SHADER_GEOMETRY; stage++) {
        for (bool gfx_hal : {false, true}) {
            SCOPED_TRACE(testing::Message() << "stage " << stage << " gfx_hal " << gfx_hal);
            essl_compiler_options options;
            _essl_init_compiler_options(&options, 0, nullptr);
            // Set after the initialiser has filled in the options, so that the choice is not
            // overwritten.
            options.gfx_hal = gfx_hal;
            lir_context_params params;
            // Parameters not assigned below stay zero.
            memset(&params, 0, sizeof params);
            params.alloc = token_alloc;
            params.free = token_free;
            params.options = &options;
            params.kind = stage;
            lir_context *context = lir_context_create(&params);
            ASSERT_NE(context, nullptr);
            uint32_t made = 0;
            for (uint32_t id = 1; id <= 29; id++) {
                lir_symbol *s = lir_get_builtin_uniform(context, id);
                EXPECT_EQ(s == nullptr, id == 3 && stage == LIR_SHADER_BLEND) << id;
                // Ends at 29, or at 28 for the blend stage, where identifier 3 has no name.
                made += s != nullptr;
            }
            uint32_t size = 0;
            char *text = lir_context_write_text(context, &size, 1, token_alloc, token_free);
            ASSERT_NE(text, nullptr);
            // The void pointer picks the token-form reader.
            lir_context *copy = lir_context_read_text(static_cast<const void *>(text), uint64_t(size), token_alloc,
                                                      token_free, static_cast<void *>(nullptr));
            // Released before the copy is examined, so the copy has to stand without the text it
            // was read from.
            token_free(text);
            ASSERT_NE(copy, nullptr);
            std::vector<const lir_symbol *> written, read;
            // Both lists are taken in module order and compared position by position, so the token
            // form must also keep the order of the symbols. Names could not serve as keys, since
            // several uniforms share one.
            for (const lir_symbol_entry *e = context->module->symbols[9]; e != nullptr; e = e->next)
                written.push_back(e->symbol);
            for (const lir_symbol_entry *e = copy->module->symbols[9]; e != nullptr; e = e->next)
                read.push_back(e->symbol);
            EXPECT_EQ(written.size(), made) << "one symbol per request";
            ASSERT_EQ(read.size(), written.size());
            for (size_t i = 0; i < read.size(); i++) {
                const lir_symbol *a = written[i];
                const lir_symbol *b = read[i];
                SCOPED_TRACE(a->name);
                EXPECT_STREQ(a->name, b->name);
                EXPECT_EQ(b->storage_kind, 9u);
                EXPECT_EQ(a->size, b->size);
                EXPECT_EQ(a->alignment, b->alignment);
                EXPECT_EQ(a->semantics, b->semantics);
                ASSERT_NE(a->type_desc, nullptr);
                ASSERT_NE(b->type_desc, nullptr);
                expect_same_type(a->type_desc, b->type_desc, "type");
                for (const char *key : {"srt_index", "gfx.binding"})
                    EXPECT_EQ(lir_metadata_get_int(a->metadata, key), lir_metadata_get_int(b->metadata, key)) << key;
                EXPECT_EQ(lir_metadata_get_flag(a->metadata, "disallow_rmu"),
                          lir_metadata_get_flag(b->metadata, "disallow_rmu"));
            }
            lir_context_destroy(copy);
            lir_context_destroy(context);
        }
    }
}

} // namespace
