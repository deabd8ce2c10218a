// The built-in uniforms: names by stage and gfx_hal, sizes, descriptors,
// metadata and the per-compile cache.

#include <gtest/gtest.h>

#include <string>

#include "compiler/interface/vexa_ccomp_builtin_names.h"
#include "compiler/lir/gen/vexa_lir_gen_uniform.h"
#include "compiler/lir/vexa_lir_metadata.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// Checks the built-in uniforms that lir_get_builtin_uniform creates on demand: their name, size,
// alignment, type descriptor and metadata, and the cache that hands the same symbol back on a
// repeated request. The fixture sets the stage and the gfx_hal option, requests an identifier,
// then inspects the returned symbol, the cache slots in module->builtin_uniforms and the linked
// list module->symbols[9]. Cache and list are separate state: restart empties the first and leaves
// the second, so list counts accumulate within a test. The last test needs no module and calls the
// name functions directly with raw stage numbers.
class LirGenUniform : public lir_test::ModuleTest {
  protected:
    // Fresh cache for another stage or option set.
    void restart(uint32_t stage, bool gfx_hal)
    {
        // Without clearing the slots, a request after a stage change would return the symbol
        // cached for the previous stage. Symbols already linked in module->symbols[9] stay there,
        // so a count taken after a restart still includes them.
        memset(module->builtin_uniforms, 0, sizeof module->builtin_uniforms);
        target.kind = stage;
        options.gfx_hal = gfx_hal;
    }

    // Compares the whole name, so gl_vexa_rotate does not also count gl_vexa_rotate_invert. Each
    // listed symbol must have a non-null name, because std::string is built from it.
    uint32_t count_named(const char *name)
    {
        uint32_t count = 0;
        for (lir_symbol_entry *e = module->symbols[9]; e != nullptr; e = e->next)
            count += std::string(e->symbol->name) == name;
        return count;
    }

    // Callers compare the value before and after a request, which shows whether a symbol was
    // created whatever the list held to begin with.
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
    // The order of the two steps below matters: a block is first replaced by its first member's
    // type, and only then is an array replaced by its element type. For identifier 8 this goes
    // from block to member "array" to the element record. The result is null when the symbol has
    // no descriptor or the final type has no TPGE.
    const cmpbe_chunk_TYPE *type = s->type_desc;
    if (type == nullptr)
        return nullptr;
    // Only member 0 is followed, so a block must have at least one member. The table test asserts
    // the member count before it calls this function.
    if (type->tpib != nullptr)
        type = &type->tpib->tpse[0].type;
    if (type->tpar != nullptr)
        type = &type->tpar->element_type;
    return type->tpge;
}

// One expected result for an identifier under a given stage and gfx_hal setting. The last five
// fields describe the innermost element, whichever shape wraps it.
struct Row {
    uint32_t id;
    uint32_t stage;
    bool gfx_hal;
    const char *name;
    uint32_t semantics;
    uint64_t size;
    uint32_t alignment;
    char shape; // 'g' TPGE, 'a' TPAR, 'b' interface block
    // Zero for plain 'g' rows, where it is not compared. For blocks it is the size of the array
    // inside the only member.
    uint32_t array_size;
    // In the rows below scalar_size is the base-2 logarithm of the scalar's bytes, so stride is
    // lanes << scalar_size: 4 lanes with scalar_size 2 give 4 * 4 = 16 bytes, and 2 lanes with
    // scalar_size 0 give 2.
    uint32_t scalar_type, lanes, scalar_size, stride, precision;
};

TEST_F(LirGenUniform, EveryIdentifierHasItsNameSizeAndDescriptor)
{
    // For 'a' rows size is array_size * stride, for example 3 * 8 = 24 for identifier 6, and for
    // 'g' rows it equals stride. Alignment is independent of both: identifier 29 has size 8 but
    // alignment 4. Semantics usually equals the identifier, except that 7, 19 and 28 report 27,
    // and 14 and 15 both report 14 in tessellation control and 15 in tessellation evaluation.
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
        // Identifiers recur with other stages or options, such as 1 for vertex and then blend, so
        // every row needs an empty cache to get a newly built symbol.
        restart(r.stage, r.gfx_hal);
        lir_symbol *s = lir_get_builtin_uniform(&context, r.id);
        // Asserts rather than expects, since the following lines dereference the pointer. A
        // failure here ends the whole test, so later rows are not checked.
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, r.name);
        EXPECT_EQ(s->storage_kind, 9u);
        EXPECT_EQ(s->semantics, r.semantics);
        EXPECT_EQ(s->size, r.size);
        EXPECT_EQ(s->alignment, r.alignment);
        ASSERT_NE(s->type_desc, nullptr);
        const cmpbe_chunk_TYPE *type = s->type_desc;
        // Together these three checks require exactly one descriptor pointer to be set, the one
        // matching the row's shape.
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
            // The block's stride covers the whole symbol, not one element: for identifier 8 it is
            // 112, which is 28 elements of 4 bytes.
            EXPECT_EQ(block->stride, r.size);
            ASSERT_EQ(block->nof_members, 1u);
            EXPECT_EQ(block->instance_name, nullptr);
            const cmpbe_chunk_TPSE &m = block->tpse[0];
            // The stored length leaves out the terminating null, yet the string comparison below
            // still needs the data to be terminated.
            EXPECT_EQ(m.name.size, 5u);
            EXPECT_STREQ(reinterpret_cast<const char *>(m.name.data), "array");
            EXPECT_EQ(m.offset, 0u);
            EXPECT_EQ(m.xfb_offset, 0xffffu);
            EXPECT_EQ(m.location, 0xffffu);
            EXPECT_EQ(m.semantics, 0u);
            ASSERT_NE(m.type.tpar, nullptr);
            EXPECT_EQ(m.type.tpar->array_size, r.array_size);
            EXPECT_TRUE(lir_metadata_get_flag(s->metadata, "disallow_rmu"));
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
        // The expected srt_index is 0 for these three identifiers. For all others the lookup must
        // yield ~0ull, which keeps a missing entry distinct from a stored zero.
        const bool srt = r.id == 6 || r.id == 8 || r.id == 9;
        EXPECT_EQ(lir_metadata_get_int(s->metadata, "srt_index"), srt ? 0u : ~0ull) << "srt_index only where set";
    }
}

TEST_F(LirGenUniform, TheCacheKeepsOneSymbolPerIdentifier)
{
    restart(LIR_SHADER_FRAGMENT, false);
    lir_symbol *first = lir_get_builtin_uniform(&context, 24);
    // Taken after the first request, so the new symbol is already included and the repeated
    // request must leave the count unchanged.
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
    // Slots are indexed by identifier minus one, so identifier 7 lives in slot 6.
    EXPECT_EQ(module->builtin_uniforms[6], seven);
    // One symbol each for identifiers 27, 7, 19 and 28. Sharing a name and semantics does not
    // merge them, because the cache is keyed by identifier.
    EXPECT_EQ(count_named("gl_vexa_BlendColor"), 4u);

    // Patch vertex counts: two distinct symbols of one name.
    restart(LIR_SHADER_TESS_CONTROL, false);
    lir_symbol *s14 = lir_get_builtin_uniform(&context, 14);
    lir_symbol *s15 = lir_get_builtin_uniform(&context, 15);
    EXPECT_NE(s14, s15);
    EXPECT_EQ(module->builtin_uniforms[13], s14);
    EXPECT_EQ(module->builtin_uniforms[14], s15);
    EXPECT_EQ(count_named("gl_vexa_PatchVerticesInTessCtrl"), 2u);

    // Valid identifiers run from 1 to 29. Both neighbours of that range must give null, and 0 in
    // particular has no slot, as it would map to index -1.
    EXPECT_EQ(lir_get_builtin_uniform(&context, 0), nullptr);
    EXPECT_EQ(lir_get_builtin_uniform(&context, 30), nullptr);
}

TEST_F(LirGenUniform, ImageSizesHasNoNameOutsideTheShaderStages)
{
    // When there is no name for the stage, the request must fail before it has any effect: null
    // comes back, slot 2 for identifier 3 stays empty and the symbol list does not grow.
    for (uint32_t stage : {LIR_SHADER_BLEND, 0u, 8u}) {
        SCOPED_TRACE(stage);
        restart(stage, false);
        const uint32_t before = count_kind9();
        EXPECT_EQ(lir_get_builtin_uniform(&context, 3), nullptr);
        EXPECT_EQ(module->builtin_uniforms[2], nullptr) << "nothing cached";
        EXPECT_EQ(count_kind9(), before) << "nothing created";
    }
}

// Stages without a suffix of their own fall back to the Compute names, including out-of-range
// values such as 99. Image sizes are the exception: for stages 3, 0 and 99 that function returns
// null, while stage 4 gets the real Compute name.
TEST(LirBuiltinNames, StageSuffixesAndFallBacks)
{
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
        // A null entry in the table means the function must return no name at all, not an empty
        // string.
        if (c.image == nullptr) {
            EXPECT_EQ(cmpbep_builtin_name_image_sizes(c.stage), nullptr);
        } else {
            EXPECT_STREQ(cmpbep_builtin_name_image_sizes(c.stage), c.image);
        }
        EXPECT_STREQ(cmpbep_builtin_name_texture_sizes(c.stage), c.texture);
        EXPECT_STREQ(cmpbep_builtin_name_color_space_coeff(c.stage), c.color);
    }
}

} // namespace
