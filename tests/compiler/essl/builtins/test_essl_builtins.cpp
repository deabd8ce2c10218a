/*
 * Checks how the ESSL front end declares its built-in variables, constants and interface blocks
 * for a given version, stage and set of enabled extensions, and how types and scopes behave
 * underneath. Most tests walk a table: each row sets up a fresh shader, declares the built-ins
 * into the global scope, and then looks names up as symbols, constants or block members. The
 * lookups read fixture state left by the latest setup, so they must come after it, and checks
 * placed behind a loop see the shader of its last row. Further tests starve the declaration of
 * memory, compute effective precisions on hand-built types, and exercise nested scopes directly.
 */
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/essl/builtins/vexa_essl_precision.h"
#include "tests/compiler/essl/essl_extension_fixture.h"

namespace {

using essl_test::ShaderTest;

const uint32_t kV100 = ESSL_VERSION_100;
const uint32_t kV300 = ESSL_VERSION_300;
const uint32_t kV310 = ESSL_VERSION_310;
const uint32_t kV320 = ESSL_VERSION_320;
const uint32_t kVertex = LIR_SHADER_VERTEX;
const uint32_t kFragment = LIR_SHADER_FRAGMENT;
const uint32_t kCompute = LIR_SHADER_COMPUTE;
const uint32_t kTessControl = LIR_SHADER_TESS_CONTROL;
const uint32_t kTessEval = LIR_SHADER_TESS_EVALUATION;
const uint32_t kGeometry = LIR_SHADER_GEOMETRY;

// The helpers answer from the shader set up last, so a test that switches version or stage has to
// look its symbols up again. A name can be reached in three separate ways: as a symbol of the
// scope, as a constant without a symbol, or as a member leading to its block.
class BuiltinsTest : public ShaderTest {
  protected:
    // The order is fixed: the version and stage come first, then the extensions, then the end of
    // the directives, and the declarations last, because which names get declared depends on all
    // of these. The ASSERT macros return only from this helper, so after a failure here the
    // calling test still goes on with its own checks.
    void shader_with(uint32_t version, uint32_t stage, std::initializer_list<uint32_t> extensions)
    {
        shader(version, stage);
        for (uint32_t index : extensions)
            ASSERT_TRUE(essl_extension_set_behaviour(&pp, index, ESSL_BEHAVIOUR_ENABLED));
        ASSERT_TRUE(essl_extension_finish_directives(&pp));
        declare();
    }
    // Collects the symbols in the order the scope's iterator yields them; a null symbol marks the
    // end. Names that exist only as scalar constants do not show up here, as they have no symbol.
    std::vector<essl_symbol *> globals()
    {
        std::vector<essl_symbol *> out;
        essl_scope_iter iter;
        essl_scope_iter_begin(&iter, &global);
        for (essl_symbol *s = essl_scope_iter_next(&iter); s != nullptr; s = essl_scope_iter_next(&iter))
            out.push_back(s);
        return out;
    }
    std::set<std::string> global_names()
    {
        std::set<std::string> out;
        // The string is built from pointer and length, so the result does not depend on a
        // terminator behind the symbol's name.
        for (essl_symbol *s : globals())
            out.insert(std::string(s->name, s->name_length));
        return out;
    }
    // Looks in the dictionary that the declaration step fills beside the scope. It maps a member's
    // name to the symbol of the block holding it, so gl_Position leads to gl_PerVertex in a 3.20
    // vertex shader and to null in a 3.10 one, where it is a plain global.
    essl_symbol *member_block(const char *name)
    {
        return static_cast<essl_symbol *>(cmpbep_dict_lookup(&members, name, static_cast<int32_t>(strlen(name))));
    }
    // The result is the index of the extension a name belongs to, or 0 for none. It is 0 for an
    // undeclared name as well, so it cannot be used to tell whether a name exists.
    uint32_t group(const char *name)
    {
        return essl_builtin_name_group(state, name, static_cast<int32_t>(strlen(name)));
    }
    // Yields the constant's node, or null when the name is not available in the current version
    // and extensions, or when it is a vector constant and therefore lives in the scope as a
    // variable.
    essl_node *constant(const char *name)
    {
        return essl_builtin_constant_lookup(state, name, static_cast<int32_t>(strlen(name)));
    }
};

TEST_F(BuiltinsTest, PointSizePrecisionFollowsTheVersion)
{
    // Version 1.00 is the odd one out: gl_PointSize is medium there and high from 3.00 on. The
    // precision is checked on the type and on the qualifiers, since the two are stored apart and
    // can differ for other built-ins.
    struct {
        uint32_t version, precision;
    } const cases[] = {{kV100, ESSL_PRECISION_MEDIUM}, {kV300, ESSL_PRECISION_HIGH}, {kV310, ESSL_PRECISION_HIGH}};
    for (const auto &c : cases) {
        shader_with(c.version, kVertex, {});
        essl_symbol *point_size = find("gl_PointSize");
        ASSERT_NE(point_size, nullptr);
        EXPECT_EQ(essl_type_get_precision(point_size->type), c.precision);
        EXPECT_EQ(point_size->qualifiers.precision, c.precision);
        EXPECT_EQ(point_size->qualifiers.storage, ESSL_STORAGE_OUT);
        EXPECT_EQ(point_size->storage_kind, ESSL_ADDRESS_SPACE_VERTEX_OUT);
        EXPECT_EQ(point_size->builtin_id, ESSL_BUILTIN_POINT_SIZE);
        // Position does not follow the point size: it stays high even in the 1.00 row.
        EXPECT_EQ(essl_type_get_precision(find("gl_Position")->type), ESSL_PRECISION_HIGH);
    }
    // Vertex built-ins are no fragment built-ins and the reverse.
    EXPECT_EQ(find("gl_FragCoord"), nullptr);
    shader_with(kV300, kFragment, {});
    EXPECT_EQ(find("gl_Position"), nullptr);
    EXPECT_NE(find("gl_FragCoord"), nullptr);
}

TEST_F(BuiltinsTest, LastFragDataOnlyInEssl100WithItsExtension)
{
    // Each row holds its extension list by value. The array behind such a list lives as long as
    // the table it initialises, so the lists remain valid throughout the loop, but they should not
    // be copied into anything that outlives the table.
    struct {
        uint32_t version;
        std::initializer_list<uint32_t> extensions;
        bool last_frag_data, last_frag_color;
    } const cases[] = {
        {kV100, {ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH}, true, false},
        {kV100, {}, false, false},
        {kV300, {ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH}, false, false},
        {kV100, {ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH}, false, true},
        {kV310, {ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH}, false, true},
    };
    // The third row is the telling one: the extension is enabled, yet 3.00 has no gl_LastFragData.
    // gl_LastFragColorQOR in contrast appears in both 1.00 and 3.10 once its own extension is on,
    // so only the first name is tied to a version.
    for (const auto &c : cases) {
        shader_with(c.version, kFragment, c.extensions);
        essl_symbol *data = find("gl_LastFragData");
        EXPECT_EQ(data != nullptr, c.last_frag_data);
        EXPECT_EQ(find("gl_LastFragColorQOR") != nullptr, c.last_frag_color);
        // The details can be checked only in the row that declares the array; in the others the
        // pointer is expected to be null.
        if (data != nullptr) {
            EXPECT_EQ(data->type->kind, ESSL_TYPE_ARRAY);
            EXPECT_EQ(data->type->size.count, 4u);
            EXPECT_EQ(data->type->unique, 1);
            EXPECT_EQ(essl_type_get_precision(data->type), ESSL_PRECISION_MEDIUM);
            EXPECT_EQ(data->storage_kind, ESSL_ADDRESS_SPACE_BUILTIN_IN);
            EXPECT_EQ(group("gl_LastFragData"), ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH);
        }
    }
    // Never a vertex built-in.
    shader_with(kV100, kVertex, {ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH});
    EXPECT_EQ(find("gl_LastFragData"), nullptr);
}

TEST_F(BuiltinsTest, ScalarConstantsHaveNoSymbolVectorsAreConstVariables)
{
    shader_with(kV310, kCompute, {});
    // A scalar constant is absent from the scope although the lookup below finds it, so code
    // searching for an identifier has to try both places.
    EXPECT_EQ(find("gl_MaxDrawBuffers"), nullptr);
    struct {
        const char *name;
        int64_t value;
    } const scalars[] = {{"gl_MaxDrawBuffers", 4},
                         {"gl_MinProgramTexelOffset", -8},
                         {"gl_MaxImageUnits", 21},
                         {"gl_MaxCombinedShaderOutputResources", 47}};
    for (const auto &s : scalars) {
        essl_node *node = constant(s.name);
        ASSERT_NE(node, nullptr) << s.name;
        EXPECT_EQ(essl_node_kind(node), ESSL_NODE_CONSTANT);
        EXPECT_EQ(node->type->kind, ESSL_TYPE_INT);
        EXPECT_EQ(node->type->precision, ESSL_PRECISION_HIGH);
        ASSERT_EQ(node->datum.constant.count, 1u);
        // Compared as signed, so that gl_MinProgramTexelOffset must come back as -8 and not as a
        // huge positive number.
        EXPECT_EQ(static_cast<int64_t>(node->datum.constant.values[0]), s.value) << s.name;
    }
    // The vector case is the mirror image of the scalars: no constant node under the name, but a
    // const variable whose definition is a constant node with three values. Exactly one of the two
    // lookups succeeds for each kind.
    EXPECT_EQ(constant("gl_MaxComputeWorkGroupSize"), nullptr);
    essl_symbol *size = find("gl_MaxComputeWorkGroupSize");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->qualifiers.storage, ESSL_STORAGE_CONST);
    EXPECT_EQ(size->type->kind, ESSL_TYPE_INT);
    EXPECT_EQ(size->type->vector_size, 3);
    EXPECT_EQ(size->type->precision, ESSL_PRECISION_HIGH);
    ASSERT_NE(size->definition, nullptr);
    EXPECT_EQ(essl_node_kind(size->definition), ESSL_NODE_CONSTANT);
    ASSERT_EQ(size->definition->datum.constant.count, 3u);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(size->definition->datum.constant.values[i], 384u);
    // Only the third component is read here, which shows that the value reaches the last element
    // of the vector and not just the first.
    EXPECT_EQ(find("gl_MaxComputeWorkGroupCount")->definition->datum.constant.values[2], 65535u);
}

TEST_F(BuiltinsTest, ConstantTablesByVersionAndExtension)
{
    // The group column stays the same whether a name comes from an extension or from the version
    // itself: gl_MaxSamples reports 32 in 3.00 with the extension and in 3.20 without it. A row
    // with group 0 may still be present, as itu_601 is, while itu_709 from the same extension
    // reports 27.
    struct {
        uint32_t version;
        std::initializer_list<uint32_t> extensions;
        const char *name;
        bool present;
        uint32_t group;
    } const cases[] = {
        {kV100, {}, "gl_MaxVaryingVectors", true, 0},
        {kV300, {}, "gl_MaxVaryingVectors", false, 0},
        {kV300, {}, "gl_MaxVertexOutputVectors", true, 0},
        {kV300, {}, "gl_MaxAtomicCounterBindings", false, 0},
        {kV300, {}, "gl_MaxSamples", false, 0},
        {kV300, {ESSL_EXT_OES_SAMPLE_VARIABLES}, "gl_MaxSamples", true, 32},
        {kV320, {}, "gl_MaxSamples", true, 32},
        {kV300, {ESSL_EXT_EXT_SHADER_PIXEL_LOCAL_STORAGE}, "gl_MaxShaderPixelLocalStorageSizeEXT", true, 22},
        {kV300, {}, "gl_MaxShaderPixelLocalStorageSizeEXT", false, 0},
        {kV310, {}, "gl_MaxTessGenLevel", false, 0},
        {kV310, {ESSL_EXT_EXT_TESSELLATION_SHADER}, "gl_MaxTessGenLevel", true, 37},
        {kV320, {}, "gl_MaxGeometryOutputVertices", true, 29},
        {kV310, {}, "gl_MaxGeometryOutputVertices", false, 0},
        {kV310, {}, "gl_MaxTessControlImageUniforms", false, 0},
        {kV320, {}, "gl_MaxTessControlImageUniforms", true, 0},
        {kV300, {ESSL_EXT_EXT_YUV_TARGET}, "itu_709", true, 27},
        {kV300, {ESSL_EXT_EXT_YUV_TARGET}, "itu_601", true, 0},
    };
    // Presence and group are checked separately because a missing name also gives group 0. In
    // plain 3.00, for example, gl_MaxSamples yields a null node and group 0, where enabling the
    // extension turns that into a node and 32.
    for (const auto &c : cases) {
        shader_with(c.version, kFragment, c.extensions);
        EXPECT_EQ(constant(c.name) != nullptr, c.present) << c.name << " in " << essl_version_name(c.version);
        EXPECT_EQ(group(c.name), c.group) << c.name;
    }
    shader_with(kV300, kFragment, {ESSL_EXT_EXT_YUV_TARGET});
    essl_node *full = constant("itu_2020_full_range");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->type->kind, ESSL_TYPE_YUV_CSC_STANDARD);
    EXPECT_EQ(full->datum.constant.values[0], 5u);
}

TEST_F(BuiltinsTest, VertexOutputsAsBlockMembersWithIoBlocks)
{
    // With 3.20 first, the 3.10 pass also notices a block or a member entry that was carried over
    // from the previous shader.
    for (uint32_t version : {kV320, kV310}) {
        shader_with(version, kVertex, {});
        essl_symbol *position = find("gl_Position");
        ASSERT_NE(position, nullptr);
        essl_symbol *block = find("gl_PerVertex");
        if (version == kV310) {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(position->scope_class, ESSL_SCOPE_CLASS_GLOBAL);
            EXPECT_EQ(member_block("gl_Position"), nullptr);
            continue;
        }
        ASSERT_NE(block, nullptr);
        // A member of a block without an instance name is still found by its bare name, but its
        // symbol is marked local instead of global. The scope class is therefore what separates a
        // member from a free-standing built-in.
        EXPECT_EQ(position->scope_class, ESSL_SCOPE_CLASS_LOCAL);
        EXPECT_EQ(find("gl_PointSize")->scope_class, ESSL_SCOPE_CLASS_LOCAL);
        EXPECT_EQ(member_block("gl_Position"), block);
        EXPECT_EQ(member_block("gl_PointSize"), block);
        EXPECT_EQ(block->builtin_id, ESSL_BUILTIN_PER_VERTEX);
        EXPECT_EQ(block->storage_kind, ESSL_ADDRESS_SPACE_VERTEX_OUT);
        // The group names the extension even though none is enabled here and 3.20 offers the block
        // by itself.
        EXPECT_EQ(group("gl_PerVertex"), ESSL_EXT_OES_SHADER_IO_BLOCKS);
        const essl_type *type = block->type;
        ASSERT_EQ(type->kind, ESSL_TYPE_INTERFACE_BLOCK);
        EXPECT_EQ(type->block_kind, ESSL_BLOCK_OUTPUT);
        EXPECT_EQ(type->has_instance_name, 0);
        std::vector<std::pair<std::string, uint32_t>> got;
        for (const essl_var_decl *m = type->members; m != nullptr; m = m->next) {
            got.emplace_back(std::string(m->name.ptr, m->name.len), m->builtin_id);
            // Members are numbered from zero in list order: after the first has been added the
            // vector has size 1 and the index must be 0.
            EXPECT_EQ(m->index + 1, got.size());
            EXPECT_EQ(m->owner, type);
            EXPECT_EQ(essl_type_get_precision(m->type), ESSL_PRECISION_HIGH);
        }
        // The order counts as well as the content: gl_PointSize comes before gl_Position in the
        // list, although its number is the higher one.
        EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{{"gl_PointSize", 65}, {"gl_Position", 64}}));
    }
}

// Every declared built-in is named after its number, except the few whose
// declaration names them otherwise.
TEST_F(BuiltinsTest, NamesMatchTheirNumbersAcrossVersionsAndStages)
{
    // These symbols carry a number whose table name differs from their own, or the number 0, which
    // has no name. gl_in and gl_out share 74, the number of the per-vertex block, and the two
    // extension spellings of the bounding box share 63. A new built-in that breaks the naming rule
    // needs an entry here.
    const std::map<std::string, uint32_t> renamed = {
        {"gl_SampleMask", 0},
        {"gl_in", 74},
        {"gl_out", 74},
        {"gl_PrimitiveIDIn", 33},
        {"gl_TessCoord", 55},
        {"gl_ViewID_OVR", 72},
        {"gl_BoundingBoxOES", 63},
        {"gl_BoundingBoxEXT", 63},
        {"gl_MaxComputeWorkGroupCount", 0},
        {"gl_MaxComputeWorkGroupSize", 0},
    };
    // Enabling one large set of extensions for all versions and stages makes as many names as
    // possible appear, including in combinations where an extension adds nothing.
    const std::initializer_list<uint32_t> everything = {10, 11, 13, 14, 16, 19, 22, 27, 31, 32, 37, 29, 34, 45};
    size_t seen = 0;
    for (uint32_t version : {kV100, kV300, kV310, kV320})
        for (uint32_t stage : {kVertex, kFragment, kCompute, kTessControl, kTessEval, kGeometry}) {
            shader_with(version, stage, everything);
            for (essl_symbol *s : globals()) {
                const std::string name(s->name, s->name_length);
                // Struct symbols are types and have no built-in number to compare; they are not
                // counted in the total either.
                if (s->category == ESSL_SYMBOL_STRUCT) {
                    EXPECT_EQ(name, "gl_DepthRangeParameters");
                    continue;
                }
                auto r = renamed.find(name);
                if (r != renamed.end()) {
                    EXPECT_EQ(s->builtin_id, r->second) << name;
                } else if (name != "gl_BoundingBox" || version == kV320) {
                    EXPECT_EQ(name, essl_builtin_name(s->builtin_id)) << essl_version_name(version) << " " << stage;
                }
                EXPECT_EQ(s->category, ESSL_SYMBOL_VARIABLE) << name;
                seen++;
            }
        }
    // Guards against the loops passing because nothing was declared. There are 4 versions times 6
    // stages, so 24 shaders, and the bound asks for more than eight variables per shader on
    // average.
    EXPECT_GT(seen, 200u);
}

TEST_F(BuiltinsTest, StageGroupsOfLaterVersions)
{
    // Many rows come in pairs that differ in one condition. A 3.10 fragment shader lacks gl_Layer
    // until the geometry extension is enabled, while 3.20 has it without; with multiview,
    // gl_vexa_ViewID is there for fragment shaders but not for vertex shaders.
    struct {
        uint32_t version, stage;
        std::initializer_list<uint32_t> extensions;
        std::set<std::string> present, absent;
    } const cases[] = {
        {kV310, kCompute, {}, {"gl_NumWorkGroups", "gl_WorkGroupSize", "gl_LocalInvocationIndex"}, {"gl_Position"}},
        {kV310, kFragment, {}, {"gl_HelperInvocation", "gl_FragDepth"}, {"gl_Layer", "gl_PrimitiveID"}},
        {kV310, kFragment, {ESSL_EXT_OES_GEOMETRY_SHADER}, {"gl_Layer", "gl_PrimitiveID"}, {}},
        {kV320, kFragment, {}, {"gl_Layer", "gl_SampleID", "gl_NumSamples"}, {"gl_HelperInvocationX"}},
        {kV300, kFragment, {}, {"gl_FragDepth"}, {"gl_HelperInvocation", "gl_NumSamples"}},
        {kV300, kVertex, {}, {"gl_VertexID", "gl_InstanceID"}, {"gl_PositionFifoAttributesQOR"}},
        {kV100, kVertex, {}, {"gl_Position"}, {"gl_VertexID"}},
        {kV320,
         kTessControl,
         {},
         {"gl_in", "gl_out", "gl_PatchVerticesIn", "gl_TessLevelOuter", "gl_InvocationID", "gl_BoundingBox"},
         {"gl_TessCoord", "gl_BoundingBoxOES"}},
        {kV310,
         kTessControl,
         {ESSL_EXT_OES_TESSELLATION_SHADER, ESSL_EXT_EXT_PRIMITIVE_BOUNDING_BOX},
         {"gl_BoundingBoxEXT"},
         {"gl_BoundingBox", "gl_BoundingBoxOES"}},
        {kV320, kTessEval, {}, {"gl_TessCoord", "gl_TessLevelInner", "gl_in", "gl_Position"}, {"gl_out"}},
        {kV320, kGeometry, {}, {"gl_PrimitiveIDIn", "gl_PrimitiveID", "gl_Layer", "gl_in", "gl_Position"}, {}},
        {kV300, kFragment, {ESSL_EXT_OVR_MULTIVIEW2}, {"gl_ViewID_OVR", "gl_vexa_ViewID"}, {}},
        {kV300, kVertex, {ESSL_EXT_OVR_MULTIVIEW2}, {"gl_ViewID_OVR"}, {"gl_vexa_ViewID"}},
    };
    for (const auto &c : cases) {
        shader_with(c.version, c.stage, c.extensions);
        // One snapshot serves both lists. It holds what the global scope's iterator yields, so
        // block members count as present when they have a symbol of their own, as gl_Position does
        // in the evaluation and geometry rows.
        const std::set<std::string> names = global_names();
        for (const std::string &n : c.present)
            EXPECT_EQ(names.count(n), 1u) << n << " in " << essl_version_name(c.version) << " stage " << c.stage;
        for (const std::string &n : c.absent)
            EXPECT_EQ(names.count(n), 0u) << n << " in " << essl_version_name(c.version) << " stage " << c.stage;
    }
}

TEST_F(BuiltinsTest, PerVertexBlocksOfTessellationShaders)
{
    shader_with(kV320, kTessControl, {});
    essl_symbol *in = find("gl_in");
    essl_symbol *out = find("gl_out");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in->type->kind, ESSL_TYPE_ARRAY);
    // The input array has a fixed length of 32, while a count of 0 marks the output array as not
    // yet sized, so 0 must not be read as an empty array.
    EXPECT_EQ(in->type->size.count, 32u);
    EXPECT_EQ(out->type->size.count, 0u) << "unsized";
    EXPECT_EQ(in->storage_kind, ESSL_ADDRESS_SPACE_PER_VERTEX_IN);
    EXPECT_EQ(out->storage_kind, ESSL_ADDRESS_SPACE_PER_VERTEX_OUT);
    for (essl_symbol *s : {in, out}) {
        const essl_type *block = s->type->element;
        ASSERT_EQ(block->kind, ESSL_TYPE_INTERFACE_BLOCK);
        // An interface block keeps its name in size.name and the length of that name in the
        // precision field, so for this kind of type the field says nothing about precision.
        EXPECT_EQ(std::string(block->size.name, block->precision), "gl_PerVertex");
        EXPECT_EQ(block->has_instance_name, 1);
        EXPECT_EQ(block->members->builtin_id, ESSL_BUILTIN_XFB_POSITION);
        EXPECT_EQ(s->builtin_id, ESSL_BUILTIN_PER_VERTEX);
    }
    EXPECT_EQ(in->type->element->block_kind, ESSL_BLOCK_INPUT);
    EXPECT_EQ(out->type->element->block_kind, ESSL_BLOCK_OUTPUT);
    // Since gl_in and gl_out have instance names, their members get no symbols in the scope,
    // unlike those of the unnamed vertex output block.
    EXPECT_EQ(find("gl_Position"), nullptr) << "only reached through gl_out";
    essl_symbol *box = find("gl_BoundingBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->storage_kind, ESSL_ADDRESS_SPACE_PATCH_OUT);
    EXPECT_EQ(box->qualifiers.auxiliary, 2u);
    EXPECT_EQ(find("gl_TessLevelOuter")->storage_kind, ESSL_ADDRESS_SPACE_PATCH_OUT);

    // The extension spellings of the bounding box are the same variable.
    shader(kV320, kTessControl);
    ASSERT_TRUE(essl_extension_set_behaviour(&pp, ESSL_EXT_OES_PRIMITIVE_BOUNDING_BOX, ESSL_BEHAVIOUR_ENABLED));
    declare();
    // Compares pointers, so both spellings must lead to one symbol and not to two alike ones. The
    // spelling of the extension that is not enabled stays unknown.
    EXPECT_EQ(find("gl_BoundingBoxOES"), find("gl_BoundingBox"));
    EXPECT_EQ(find("gl_BoundingBoxEXT"), nullptr);

    // An evaluation shader writes the real position through its own block.
    shader_with(kV320, kTessEval, {});
    essl_symbol *position = find("gl_Position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->scope_class, ESSL_SCOPE_CLASS_LOCAL);
    EXPECT_EQ(position->storage_kind, ESSL_ADDRESS_SPACE_PER_VERTEX_OUT);
    EXPECT_EQ(position->builtin_id, ESSL_BUILTIN_POSITION);
    EXPECT_EQ(member_block("gl_Position"), find("gl_PerVertex"));
    // The same built-in changes direction with the stage: a patch output of the control shader
    // above, a patch input here.
    EXPECT_EQ(find("gl_TessLevelOuter")->storage_kind, ESSL_ADDRESS_SPACE_PATCH_IN);
    EXPECT_EQ(group("gl_TessCoord"), ESSL_EXT_OES_TESSELLATION_SHADER);
}

TEST_F(BuiltinsTest, QualifiersAndEffectivePrecisionOfFragmentBuiltins)
{
    // The declared column is the precision in the qualifiers, the effective one that of the
    // resulting type. They part where the declaration is weaker than medium: gl_SampleID is
    // declared 1 and the unqualified 1.00 gl_FrontFacing 0, yet both types end up medium. A
    // declared 3 stays high.
    struct {
        uint32_t version;
        const char *name;
        uint32_t storage, declared, effective, interpolation, space;
        uint8_t unique;
    } const cases[] = {
        // ESSL 1.00 declares its fragment built-ins mediump (gl_FrontFacing
        // is a bool and has none).
        {kV100, "gl_FragColor", 0, 2, ESSL_PRECISION_MEDIUM, 0, ESSL_ADDRESS_SPACE_FRAGMENT_OUT, 0},
        {kV100, "gl_FragData", 0, 2, ESSL_PRECISION_MEDIUM, 0, ESSL_ADDRESS_SPACE_FRAGMENT_OUT, 0},
        {kV100, "gl_FragCoord", 0, 2, ESSL_PRECISION_MEDIUM, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 1},
        {kV100, "gl_PointCoord", 0, 2, ESSL_PRECISION_MEDIUM, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 1},
        {kV100, "gl_FrontFacing", 0, 0, ESSL_PRECISION_MEDIUM, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 1},
        {kV300, "gl_FragCoord", ESSL_STORAGE_IN, 3, ESSL_PRECISION_HIGH, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 1},
        {kV300, "gl_FrontFacing", 0, 1, ESSL_PRECISION_MEDIUM, 2, ESSL_ADDRESS_SPACE_BUILTIN_IN, 1},
        {kV300, "gl_FragDepth", ESSL_STORAGE_OUT, 3, ESSL_PRECISION_HIGH, 0, ESSL_ADDRESS_SPACE_FRAGMENT_OUT, 1},
        {kV320, "gl_SampleID", 0, 1, ESSL_PRECISION_MEDIUM, 0, ESSL_ADDRESS_SPACE_BUILTIN_IN, 1},
        {kV320, "gl_NumSamples", ESSL_STORAGE_UNIFORM, 1, ESSL_PRECISION_MEDIUM, 0, ESSL_ADDRESS_SPACE_UNIFORM, 0},
        {kV310, "gl_HelperInvocation", ESSL_STORAGE_IN, 1, ESSL_PRECISION_MEDIUM, 2, ESSL_ADDRESS_SPACE_BUILTIN_IN, 1},
    };
    for (const auto &c : cases) {
        shader_with(c.version, kFragment, {});
        essl_symbol *s = find(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->qualifiers.storage, c.storage) << c.name;
        EXPECT_EQ(s->qualifiers.precision, c.declared) << c.name;
        EXPECT_EQ(essl_type_get_precision(s->type), c.effective) << c.name;
        EXPECT_EQ(s->qualifiers.interpolation, c.interpolation) << c.name;
        EXPECT_EQ(s->storage_kind, c.space) << c.name;
        EXPECT_EQ(s->type->unique, c.unique) << c.name;
        EXPECT_EQ(s->scope_class, ESSL_SCOPE_CLASS_GLOBAL);
    }
    // The depth range is a uniform of a struct declared as a type.
    essl_symbol *range = find("gl_DepthRange");
    essl_symbol *type = find("gl_DepthRangeParameters");
    ASSERT_NE(range, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->category, ESSL_SYMBOL_STRUCT);
    EXPECT_EQ(range->builtin_id, ESSL_BUILTIN_DEPTH_RANGE);
    ASSERT_EQ(range->type->kind, ESSL_TYPE_STRUCT);
    // Compared by structure and not by pointer, so the variable may hold its own copy of the
    // struct type.
    EXPECT_TRUE(essl_type_equal(range->type, type->type, 0));
    std::vector<std::string> names;
    for (const essl_var_decl *m = range->type->members; m != nullptr; m = m->next) {
        names.emplace_back(m->name.ptr, m->name.len);
        EXPECT_EQ(essl_type_get_precision(m->type), ESSL_PRECISION_HIGH);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"near", "far", "diff"}));
}

TEST_F(BuiltinsTest, RunningOutOfMemoryFailsAndSaysSo)
{
    // Every allocation point, until the declarations fit: each failure is
    // reported, none crashes.
    const ccomp_test::AllocLog fixture_log = ccomp_test::alloc_log();
    bool done = false;
    int budget = 0;
    // Each round allows one more allocation than the last and starts from nothing. The limit of 64
    // ends the test with a failure if the declarations never fit.
    for (; budget < 64 && !done; budget++) {
        ccomp_test::alloc_log() = ccomp_test::AllocLog{};
        cmpbep_allocator allocator;
        // A small pool has to go back to the allocator several times, which gives the budget
        // distinct points at which to fail.
        cmpbep_pool small;
        cmpbep_allocator_init(&allocator, ccomp_test::test_alloc, ccomp_test::test_free);
        ASSERT_EQ(cmpbep_pool_init(&small, 512, &allocator), 1);
        essl_type_store small_store;
        essl_error_log small_log;
        essl_scope scope;
        cmpbep_dict member_names;
        ASSERT_EQ(essl_type_store_init(&small_store, &small), 1);
        ASSERT_EQ(_essl_error_init(&small_log, &small, nullptr, nullptr, 0), 1);
        ASSERT_EQ(essl_scope_init(&scope, &small), 1);
        ASSERT_EQ(cmpbep_dict_init(&member_names, &small), 1);
        lir_target *t = lir_target_new(&small, kTessControl, &options);
        essl_extension_state *s = essl_extension_state_new(&small, &small_log, t, &small_store);
        ASSERT_NE(s, nullptr);
        s->version = kV320;
        s->global_scope = &scope;
        // Set only after the pool, store, log, scopes and state exist, so the failures fall within
        // the declaration call and not in the preparation, whose results are asserted.
        ccomp_test::alloc_log().fail_after = budget;
        done = essl_builtins_declare(s, &member_names) == 1;
        if (!done) {
            EXPECT_EQ(small_log.out_of_memory, 1u) << budget;
        }
        // Runs after failed rounds too, as a declaration that stopped halfway leaves its memory in
        // the pool.
        cmpbep_pool_destroy(&small);
    }
    EXPECT_TRUE(done);
    // The counter is raised once more after the successful round, so success with a budget of 4
    // leaves 5 here. The check thus requires that budgets 0 to 3 all failed.
    EXPECT_GT(budget, 4) << "the declarations take several chunks";
    ccomp_test::alloc_log() = fixture_log;
}

TEST_F(BuiltinsTest, NumberNames)
{
    EXPECT_STREQ(essl_builtin_name(0), "??");
    EXPECT_STREQ(essl_builtin_name(7), "??");
    EXPECT_STREQ(essl_builtin_name(19), "");
    EXPECT_STREQ(essl_builtin_name(33), "gl_PrimitiveID");
    EXPECT_STREQ(essl_builtin_name(59), "gl_PrimitiveID");
    EXPECT_STREQ(essl_builtin_name(98), "gl_vexa_GlobalAttributeOffset");
    EXPECT_STREQ(essl_builtin_name(99), "??");
}

class EffectivePrecisionTest : public essl_test::StoreTest {};

TEST_F(EffectivePrecisionTest, HighStaysHighForValueKindsOnly)
{
    // For value types the declared precision decides and the type's own is ignored: vec(4, 2)
    // declared 3 becomes 3, while vec(2, 3) declared 0 drops to 2, as does a declared 1. The
    // opaque rows do not follow the declaration: the atomic counter gets 3 from 1 and the sampler
    // 2 from 3. An array takes on the result of its element.
    struct {
        essl_type *type;
        uint32_t declared, effective;
    } const cases[] = {
        {vec(4, 2), 3, 3},
        {vec(4, 3), 2, 2},
        {vec(1, 3), 1, 2},
        {vec(2, 3), 0, 2},
        {essl_type_get_basic(&store, ESSL_TYPE_BOOL, 1, 2), 3, 3},
        {essl_type_get_basic(&store, ESSL_TYPE_INT, 3, 3), 1, 2},
        {essl_type_new_basic(&pool, ESSL_TYPE_YUV_CSC_STANDARD, 1, 2, 0), 3, 3},
        {essl_type_new_opaque(&store, ESSL_TYPE_ATOMIC_UINT, 0), 1, 3},
        {essl_type_new_opaque(&store, ESSL_TYPE_SAMPLER_2D, 0), 3, 2},
        {mat(3, 3, 2), 3, 3},
        {essl_type_new_array(&pool, vec(2, 3), 5), 1, 2},
    };
    hwfeat_gpu_info gpu = {HWFEAT_DEFAULT_GPU_ID, {0, 0, 0}};
    for (const auto &c : cases) {
        essl_type *t = essl_type_with_effective_precision(&gpu, &store, c.type, c.declared);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(essl_type_get_precision(t), c.effective) << essl_type_get_name(c.type->kind) << " " << c.declared;
        EXPECT_EQ(t->kind, c.type->kind);
    }
    // Struct members keep their own declared precisions; the struct itself
    // is left as it was.
    essl_type *s = structure("S", nullptr, {vec(2, 2), vec(3, 2)});
    s->members->qualifiers.precision = 3;
    s->members->next->qualifiers.precision = 1;
    // The outer 3 is passed for the array but does not override the members: the first is declared
    // 3 and gets 3, the second is declared 1 and gets 2.
    essl_type *t = essl_type_with_effective_precision(&gpu, &store, essl_type_new_array(&pool, s, 2), 3);
    ASSERT_NE(t, nullptr);
    const essl_type *copy = t->element;
    // The precisions go into a new struct, because the original may be in use elsewhere with its
    // own. The members of the copy have to point back to the copy as their owner, and the
    // original's first member keeps its 2.
    ASSERT_NE(copy, s);
    EXPECT_EQ(essl_type_get_precision(copy->members->type), 3u);
    EXPECT_EQ(essl_type_get_precision(copy->members->next->type), 2u);
    EXPECT_EQ(copy->members->owner, copy);
    EXPECT_EQ(essl_type_get_precision(s->members->type), 2u);
}

class ScopeTest : public ccomp_test::PoolTest {
  protected:
    // Creates a symbol without putting it into a scope, so tests can make several with one name
    // and insert them where they like. The trailing 7 is a marker that is read back later as the
    // source value.
    essl_symbol *variable(const char *name)
    {
        return essl_symbol_new(&pool, name, static_cast<int32_t>(strlen(name)), nullptr, nullptr,
                               ESSL_SCOPE_CLASS_LOCAL, 0, 0, 7);
    }
    bool insert(essl_scope *scope, const char *name, essl_symbol *symbol)
    {
        return essl_scope_insert_symbol(scope, name, static_cast<int32_t>(strlen(name)), symbol) != 0;
    }
};

TEST_F(ScopeTest, ShadowingOrdinalsOrderAndRemoval)
{
    essl_scope outer;
    ASSERT_EQ(essl_scope_init(&outer, &pool), 1);
    essl_scope *inner = essl_scope_push(&outer);
    ASSERT_NE(inner, nullptr);
    // Two distinct symbols with one name, so that the pointer returned shows which scope answered.
    essl_symbol *x_outer = variable("x"), *x_inner = variable("x");
    ASSERT_TRUE(insert(&outer, "x", x_outer));
    ASSERT_TRUE(insert(inner, "x", x_inner));
    EXPECT_EQ(essl_scope_lookup(inner, "x", 1), x_inner);
    EXPECT_EQ(essl_scope_lookup(&outer, "x", 1), x_outer);
    EXPECT_EQ(essl_scope_lookup_local(inner, "x", 1), x_inner);
    EXPECT_EQ(essl_scope_lookup(inner, "y", 1), nullptr);
    EXPECT_EQ(essl_scope_lookup_local(nullptr, "x", 1), nullptr);

    // The name x already holds ordinal 0 in the inner scope, so a, b and c follow with 1, 2 and 3.
    // Inserting a second time replaces the symbol but keeps ordinal 1, and an unknown name gives
    // -1.
    essl_symbol *a1 = variable("a"), *b = variable("b"), *a2 = variable("a"), *c = variable("c");
    ASSERT_TRUE(insert(inner, "a", a1));
    ASSERT_TRUE(insert(inner, "b", b));
    ASSERT_TRUE(insert(inner, "a", a2));
    ASSERT_TRUE(insert(inner, "c", c));
    EXPECT_EQ(essl_scope_ordinal(inner, "x", 1), 0);
    EXPECT_EQ(essl_scope_ordinal(inner, "a", 1), 1);
    EXPECT_EQ(essl_scope_ordinal(inner, "b", 1), 2);
    EXPECT_EQ(essl_scope_ordinal(inner, "zz", 2), -1);
    EXPECT_EQ(essl_scope_lookup_local(inner, "a", 1), a2);

    // Captures the inner scope by reference and walks it anew at each call, so the same helper
    // shows the order before and after a removal.
    auto order = [&] {
        std::vector<essl_symbol *> out;
        essl_scope_iter iter;
        essl_scope_iter_begin(&iter, inner);
        for (essl_symbol *s = essl_scope_iter_next(&iter); s != nullptr; s = essl_scope_iter_next(&iter))
            out.push_back(s);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<essl_symbol *>{x_inner, a2, b, c}));
    // Removing the inner x uncovers the outer one; a's ordinal survives.
    EXPECT_EQ(essl_scope_remove_symbol(inner, "x", 1), 1);
    // The second removal returns 0 because only the given scope is searched; the x of the outer
    // scope is left alone and becomes visible to the lookup.
    EXPECT_EQ(essl_scope_remove_symbol(inner, "x", 1), 0);
    EXPECT_EQ(essl_scope_lookup(inner, "x", 1), x_outer);
    EXPECT_EQ(order(), (std::vector<essl_symbol *>{a2, b, c}));
    ASSERT_TRUE(insert(inner, "x", x_inner));
    // The name keeps its place while its symbol is gone: x gets 0 again and returns to the front,
    // instead of being appended behind c.
    EXPECT_EQ(essl_scope_ordinal(inner, "x", 1), 0);
    EXPECT_EQ(order(), (std::vector<essl_symbol *>{x_inner, a2, b, c}));

    // These are the values a new symbol starts with. They are read from the a that was replaced in
    // the scope, and its declaration count is still 1, so the second insertion did not alter it.
    EXPECT_EQ(a1->address, ESSL_SYMBOL_NO_ADDRESS);
    EXPECT_EQ(a1->used, 0);
    EXPECT_EQ(a1->declared_count, 1u);
    EXPECT_EQ(a1->category, ESSL_SYMBOL_VARIABLE);
    EXPECT_EQ(a1->source_value, 7u);
    EXPECT_EQ(a1->qualifiers.location, ESSL_QUALIFIER_UNSET);
}

} // namespace
