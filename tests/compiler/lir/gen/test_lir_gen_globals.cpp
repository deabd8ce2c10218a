// IR generation's global symbols and program metadata: storage kinds,
// sizes and per-vertex unwrapping, addresses, type descriptors and symbol
// keys; the stage keys, the shader-wide flags and the keys written after
// the bodies.

#include <string>
#include <tuple>
#include <vector>

#include "compiler/essl/types/vexa_essl_qualifiers.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

// The module's metadata line of the rendering.
std::string module_keys(const std::string &rendered)
{
    // Finds the first line holding "section target" and returns it without its newline. Tests
    // search this text because it shows which keys are stored, whereas a getter that answers false
    // cannot tell an absent flag from a stored false.
    const size_t at = rendered.find("section target");
    const size_t end = rendered.find('\n', at);
    // The missing case has to be sorted out before substr, which throws when its start is npos. If
    // the line is the last one and has no newline, end is npos and substr cuts the oversized count
    // at the end of the string.
    return at == std::string::npos ? "" : rendered.substr(at, end - at);
}

// Adds a way to declare a shader's globals without lowering its bodies: a test calls prepare(),
// then declare(), and looks the symbols up with declared(). Tests of whole modules or of metadata
// alone skip declare() and call generate() or a metadata writer instead.
class LirGenGlobals : public LirGen {
  protected:
    // The globals of the prepared shader as symbols.
    void declare() { ASSERT_TRUE(lir_gen_declare_all_globals(state(), session.result, context)); }

    // Goes from the front end's declaration to the symbol recorded for it, so it must run after
    // declare(). An unknown name records a test failure and gives null, and callers assert on the
    // result before they read its fields.
    lir_symbol *declared(const char *name)
    {
        const essl_symbol *declaration = global(name);
        EXPECT_NE(declaration, nullptr) << name;
        return declaration != nullptr ? lir_gen_global_symbol(&gen, declaration) : nullptr;
    }
};

// The counter array is described from the outside in: an array descriptor of 2 elements whose
// element type is the counter's own descriptor. The declared offset of 4 belongs to that element
// descriptor, while the binding becomes a key of the symbol.
TEST_F(LirGenGlobals, AtomicCountersAreUniformsWithACounterDescriptor)
{
    prepare("#version 310 es\nlayout(local_size_x = 2) in;\n"
            "layout(binding = 0, offset = 4) uniform atomic_uint c[2];\n"
            "void main() { atomicCounterIncrement(c[1]); }\n",
            compute);
    declare();
    lir_symbol *c = declared("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->storage_kind, 9u);
    ASSERT_NE(c->type_desc, nullptr);
    ASSERT_NE(c->type_desc->tpar, nullptr);
    EXPECT_EQ(c->type_desc->tpar->array_size, 2u);
    ASSERT_NE(c->type_desc->tpar->element_type.tpac, nullptr);
    EXPECT_EQ(c->type_desc->tpar->element_type.tpac->offset, 4u);
    EXPECT_EQ(lir_metadata_get_int(c->metadata, "gfx.binding"), 0u);
    // The shader gives c no location. The key then reads 0xffff, because 0 would look like a real
    // location.
    EXPECT_EQ(lir_metadata_get_int(c->metadata, "gfx.location"), 0xffffu);
    EXPECT_TRUE(lir_metadata_get_flag(c->metadata, "gfx.is_used"));
    // The false leaves out the read-back check: only the globals were declared and no body was
    // lowered, so the module is compared as text alone.
    expect_expected("globals_counters", false);
}

TEST_F(LirGenGlobals, ImagesTakeTheirBindingAsAddress)
{
    prepare("#version 310 es\nlayout(local_size_x = 1) in;\n"
            "layout(rgba8) uniform writeonly highp image2D plain;\n"
            "layout(binding = 3, rgba8) uniform writeonly highp image2D bound;\n"
            "uniform highp sampler2D tex;\n"
            "layout(binding = 5) uniform highp sampler2D tex5;\n"
            "void main() { imageStore(plain, ivec2(0), texture(tex, vec2(0.0)));\n"
            "  imageStore(bound, ivec2(0), texture(tex5, vec2(0.0))); }\n",
            compute);
    declare();
    // The address column matters for the images alone: plain has no binding and expects 0, bound
    // expects its 3. For the two samplers the column is not read, so the 0 beside tex5 says
    // nothing about its binding of 5.
    struct Case {
        const char *name;
        bool image;
        uint64_t address;
    };
    for (const Case c :
         {Case{"plain", true, 0}, Case{"bound", true, 3}, Case{"tex", false, 0}, Case{"tex5", false, 0}}) {
        lir_symbol *symbol = declared(c.name);
        ASSERT_NE(symbol, nullptr);
        // A sampler keeps the front end's address of the declaration.
        const uint64_t expected = c.image ? c.address : global(c.name)->address;
        EXPECT_EQ(symbol->address, expected) << c.name;
    }
    expect_expected("globals_images", false);
}

TEST_F(LirGenGlobals, PerVertexArraysAreSizedAsOneVertex)
{
    // Stage inputs and outputs are sized in location slots: a per-vertex
    // array takes the slots of one vertex, whatever its length (the
    // patch's 32 or 3 vertices, the triangle's 3).
    struct Case {
        uint32_t stage;
        const char *source;
        // Name, expected size in slots, and whether the declaration counts as per-vertex. In the
        // geometry stage v[] spans three vertices yet takes 1 slot, while o[2] is an ordinary
        // output array and takes 2. In tessellation control the output w[] is per-vertex as well.
        std::vector<std::tuple<const char *, uint64_t, bool>> sizes;
        const char *expected;
    };
    const Case cases[] = {
        {tess_control,
         "#version 320 es\nlayout(vertices = 3) out;\nin vec4 v[];\nout vec4 w[];\n"
         "void main() { w[gl_InvocationID] = v[gl_InvocationID]; }\n",
         {{"v", 1, true}, {"w", 1, true}},
         "globals_tess_control"},
        {tess_evaluation,
         "#version 320 es\nlayout(triangles) in;\nin vec4 v[];\nout vec4 o;\n"
         "void main() { o = v[0] + v[1]; }\n",
         {{"v", 1, true}, {"o", 1, false}},
         "globals_tess_evaluation"},
        {geometry,
         "#version 320 es\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
         "in vec4 v[];\nout vec4 o[2];\n"
         "void main() { o[0] = v[0]; o[1] = v[2]; EmitVertex(); }\n",
         {{"v", 1, true}, {"o", 2, false}},
         "globals_geometry"},
        {vertex,
         "#version 300 es\nout vec4 v[2];\nvoid main() { v[0] = v[1] = gl_Position = vec4(0.0); }\n",
         {{"v", 2, false}},
         "globals_vertex"},
    };
    for (const Case &c : cases) {
        prepare(c.source, c.stage);
        EXPECT_EQ(generate(), 1) << c.expected;
        for (const auto &entry : c.sizes) {
            const std::pair<const char *, uint64_t> size{std::get<0>(entry), std::get<1>(entry)};
            essl_symbol *declaration = global(size.first);
            ASSERT_NE(declaration, nullptr) << c.expected << " " << size.first;
            EXPECT_EQ(lir_gen_is_per_vertex_array(state(), declaration), std::get<2>(entry)) << size.first;
            bool found = false;
            // The test does not fix which storage kind a stage input or output gets, so the lists
            // are tried in turn until one holds the name. The found mark keeps a symbol that is in
            // none of them from passing unnoticed.
            for (uint32_t kind = 0; kind < LIR_SYMBOL_LIST_COUNT && !found; kind++) {
                lir_symbol *symbol = lir_module_find_symbol(context, size.first, kind);
                if (symbol != nullptr) {
                    found = true;
                    EXPECT_EQ(symbol->size, size.second) << c.expected << " " << size.first;
                }
            }
            EXPECT_TRUE(found) << c.expected << " " << size.first;
        }
        // Generated whole, so each module must read back too.
        expect_expected(c.expected);
    }
}

// The larger of the type's natural alignment and two to the power of the override wins. A float is
// 4 by itself, so an override of 4 raises it to 16. A vec4 is 16 by itself, so an override of 2,
// meaning 4 bytes, changes nothing. An override of 0 leaves the float at 4, and for the two-lane
// int both sides give 8.
TEST_F(LirGenGlobals, AlignmentOverridesOnlyRaise)
{
    prepare("#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n", vertex);
    cmpbep_pool *pool = session.frontend->pool;
    struct Case {
        uint32_t kind;
        uint32_t vector_size;
        uint8_t override_log2;
        uint32_t expected;
    };
    const Case cases[] = {
        {ESSL_TYPE_FLOAT, 1, 4, 16}, {ESSL_TYPE_FLOAT, 4, 2, 16}, {ESSL_TYPE_FLOAT, 1, 0, 4}, {ESSL_TYPE_INT, 2, 3, 8}};
    // The declarations are made by hand and kept in a list of their own, because the override sits
    // on the type and has to be there before the globals are declared. The vector holds them in
    // the order of the cases, so one index pairs a symbol with its expected alignment.
    essl_symbol_list_head list = {nullptr, nullptr};
    std::vector<essl_symbol *> symbols;
    for (const Case &c : cases) {
        essl_type *type = essl_type_new_basic(pool, c.kind, c.vector_size, 3, 0);
        ASSERT_NE(type, nullptr);
        type->min_align_log2 = c.override_log2;
        // The name is passed with its length, 7 for "aligned". All four declarations share it,
        // which the count at the end relies on.
        essl_symbol *symbol = essl_symbol_new(pool, "aligned", 7, type, nullptr, ESSL_SCOPE_CLASS_GLOBAL, 0, 0, 0);
        ASSERT_NE(symbol, nullptr);
        ASSERT_EQ(essl_symbol_list_append(pool, &list, symbol), 1);
        symbols.push_back(symbol);
    }
    lir_gen_state *s = state();
    ASSERT_TRUE(lir_gen_declare_globals(s, &list, context));
    for (size_t i = 0; i < symbols.size(); i++) {
        lir_symbol *symbol = lir_gen_global_symbol(s, symbols[i]);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->alignment, cases[i].expected) << i;
        // The storage kind is also the index of the module's symbol list, so the count below walks
        // list 5.
        EXPECT_EQ(symbol->storage_kind, 5u);
        EXPECT_STREQ(symbol->name, "aligned");
    }
    // Each declaration has its own symbol even under one name.
    uint32_t named = 0;
    // The walk filters by name, since the prepared shader's own globals may sit in the same list.
    // Four matches show that symbols go by declaration: a lookup by name would fold the four cases
    // into one symbol and lose three of the alignments.
    for (const lir_symbol_entry *e = context->module->symbols[5]; e != nullptr; e = e->next)
        named += strcmp(e->symbol->name, "aligned") == 0 ? 1 : 0;
    EXPECT_EQ(named, 4u);
}

TEST_F(LirGenGlobals, SymbolKeysOfBlocksAndBuffers)
{
    const char *source = "#version 310 es\nlayout(local_size_x = 1) in;\n"
                         "layout(std140, binding = 1) uniform Params { vec4 a; } params;\n"
                         "layout(std140, binding = 2) uniform Anonymous { vec4 b; };\n"
                         "layout(std430, binding = 0) restrict buffer Data { float d[]; } data;\n"
                         "layout(std430, binding = 4) buffer Plain { float e; } plain[2];\n"
                         "void main() { data.d[0] = params.a.x + b.y; plain[1].e = 1.0; }\n";
    struct Case {
        bool on_spirv;
        const char *expected;
    };
    for (const Case c : {Case{false, "globals_blocks"}, Case{true, "globals_blocks_spirv"}}) {
        prepare(source, compute);
        // The option has to be in place before declare(), since that call writes the symbol keys
        // that depend on it. Each round prepares the shader anew, so both modes start from the
        // same source.
        session.target->options->essl_on_spirv = c.on_spirv ? 1 : 0;
        declare();
        lir_symbol *params = declared("params");
        lir_symbol *data = declared("data");
        lir_symbol *plain = declared("plain");
        ASSERT_NE(params, nullptr);
        ASSERT_NE(data, nullptr);
        ASSERT_NE(plain, nullptr);
        // In ESSL mode the uniform block and the buffer array both carry disallow_rmu, and
        // sym_restrict follows the restrict qualifier, which Data has and Plain lacks. In SPIR-V
        // mode neither key is set, so the check of sym_restrict on plain is the one flag check
        // that stays the same in both rounds.
        EXPECT_EQ(lir_metadata_get_flag(params->metadata, "disallow_rmu"), !c.on_spirv);
        EXPECT_EQ(lir_metadata_get_flag(plain->metadata, "disallow_rmu"), !c.on_spirv);
        EXPECT_EQ(lir_metadata_get_flag(data->metadata, "sym_restrict"), !c.on_spirv);
        EXPECT_FALSE(lir_metadata_get_flag(plain->metadata, "sym_restrict"));
        EXPECT_EQ(lir_metadata_get_int(params->metadata, "gfx.binding"), 1u);
        // Named blocks carry their type's name, and the descriptor the
        // instance's name.
        EXPECT_STREQ(lir_metadata_get_string(params->metadata, "gfx.is_named_name"), "Params");
        EXPECT_STREQ(lir_metadata_get_string(plain->metadata, "gfx.is_named_name"), "Plain");
        ASSERT_NE(params->type_desc->tpib, nullptr);
        ASSERT_NE(params->type_desc->tpib->instance_name, nullptr);
        // The instance name is a counted byte string, so the string is built from its data and
        // size and does not rely on a terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(params->type_desc->tpib->instance_name->data),
                              params->type_desc->tpib->instance_name->size),
                  "params");
        // The buffer is declared as plain[2], so an array descriptor stands between the symbol and
        // the block, and the instance name hangs on the element. Its size of 5 is the length of
        // "plain" without the brackets.
        ASSERT_NE(plain->type_desc->tpar, nullptr);
        ASSERT_NE(plain->type_desc->tpar->element_type.tpib, nullptr);
        ASSERT_NE(plain->type_desc->tpar->element_type.tpib->instance_name, nullptr);
        EXPECT_EQ(plain->type_desc->tpar->element_type.tpib->instance_name->size, 5u);
        expect_expected(c.expected, false);
    }
}

TEST_F(LirGenGlobals, StageKeysAreWrittenForTheirStageOnly)
{
    struct Case {
        uint32_t stage;
        const char *source;
        // These keys must hold exactly the given values, while the names in absent must not appear
        // in the metadata line at all. Defaults count too: the compute shader sets no
        // local_size_z, and workgroup_size.z is still expected to be 1.
        std::vector<std::pair<const char *, uint64_t>> ints;
        std::vector<const char *> absent;
        bool layered;
    };
    const Case cases[] = {
        {geometry,
         "#version 320 es\nlayout(triangles, invocations = 2) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
         "void main() { gl_Layer = 1; EmitVertex(); }\n",
         {{"gfx.geom.in_primitive_mode", 3},
          {"gfx.geom.out_primitive_mode", 3},
          {"gfx.geom.invocations", 2},
          {"gfx.geom.max_vertices", 3}},
         {"gfx.tess.n_vertices", "gfx.vert.num_views"},
         true},
        {geometry,
         "#version 320 es\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
         "void main() { gl_Position = vec4(gl_PrimitiveIDIn); EmitVertex(); }\n",
         {{"gfx.geom.in_primitive_mode", 1}, {"gfx.geom.max_vertices", 1}},
         {},
         false},
        {tess_control,
         "#version 320 es\nlayout(vertices = 4) out;\nvoid main() { }\n",
         {{"gfx.tess.n_vertices", 4}},
         {"gfx.geom.max_vertices"},
         false},
        {tess_evaluation,
         "#version 320 es\nlayout(quads, fractional_odd_spacing, cw, point_mode) in;\nvoid main() { }\n",
         {{"gfx.tess.primitive_mode", 2}},
         {"gfx.tess.n_vertices"},
         false},
        {compute,
         "#version 310 es\nlayout(local_size_x = 8, local_size_y = 2) in;\nvoid main() { }\n",
         {{"workgroup_size.x", 8}, {"workgroup_size.y", 2}, {"workgroup_size.z", 1}},
         {},
         false},
        {fragment, "#version 300 es\nvoid main() { }\n", {}, {"gfx.vert.num_views", "workgroup_size.x"}, false},
    };
    for (const Case &c : cases) {
        prepare(c.source, c.stage);
        // The front end leaves the built-in's assigned mark clear after a
        // write, so the test sets it where the shader assigns gl_Layer.
        if (c.layered) {
            essl_symbol *layer = global("gl_Layer");
            ASSERT_NE(layer, nullptr);
            layer->written = 1;
        }
        lir_gen_state *s = state();
        // Only the stage keys are written here. No globals are declared and no body is lowered, so
        // the keys have to come from the front end's result, and the mark on gl_Layer must be set
        // before this call.
        ASSERT_TRUE(lir_gen_write_stage_metadata(s));
        lir_metadata *table = context->module->metadata;
        for (const auto &key : c.ints)
            EXPECT_EQ(lir_metadata_get_int(table, key.first), key.second) << key.first;
        const std::string keys = module_keys(dump(false));
        for (const char *key : c.absent)
            EXPECT_EQ(keys.find(key), std::string::npos) << key;
        // Reading the flag gives false for a stored false and for a missing key alike. The search
        // of the text adds that a shader that does not write gl_Layer gets no key at all.
        EXPECT_EQ(lir_metadata_get_flag(table, "gfx.geom.layered_rendering"), c.layered);
        EXPECT_EQ(keys.find("gfx.geom.layered_rendering") != std::string::npos, c.layered) << keys;
        if (c.stage == tess_evaluation) {
            EXPECT_TRUE(lir_metadata_get_flag(table, "gfx.tess.point_mode"));
            // The spacing and the winding given in the layout only have to yield something other
            // than zero; the test does not fix their numbers.
            EXPECT_NE(lir_metadata_get_int(table, "gfx.tess.vertex_spacing"), 0u);
            EXPECT_NE(lir_metadata_get_int(table, "gfx.tess.ordering"), 0u);
        }
    }
}

TEST_F(LirGenGlobals, ComputeWithoutALocalSizeHasNoWorkgroupKeys)
{
    prepare("#version 310 es\nlayout(local_size_x = 4) in;\nvoid main() { }\n", compute);
    // Clearing the pointer after the front end has run stands for a shader without a local size.
    // The writer has to test the pointer before it reads the sizes, and must leave the keys out
    // instead of filling in ones or zeros.
    session.result->local_size = nullptr;
    ASSERT_TRUE(lir_gen_write_stage_metadata(state()));
    // The search uses the common prefix, so one check covers the x, y and z keys.
    EXPECT_EQ(module_keys(dump(false)).find("workgroup_size"), std::string::npos);
}

TEST_F(LirGenGlobals, ProgramKeysAfterTheBodies)
{
    struct Case {
        uint32_t stage;
        const char *source;
        // The option wins over the #version line: the same compute source gives VERSION_SPIRV with
        // it and VERSION_310_ES without it.
        bool on_spirv;
        const char *language;
        // Eight places separated by "$", one per output location, with "." where no output is
        // declared. With first at location 0 and third at 2 this gives "first$.$third$.$.$.$.$.".
        // The vertex and compute cases keep eight dots, even where gl_Position is written.
        const char *outputs;
        // This is the full set of flags that may be true for the case, because the number of
        // stored flags is compared as well. A new flag that one of these shaders sets has to be
        // added to its list.
        std::vector<const char *> flags;
    };
    const Case cases[] = {
        {vertex,
         "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n",
         false,
         "VERSION_300_ES",
         ".$.$.$.$.$.$.$.",
         {}},
        {fragment,
         "#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n",
         false,
         "VERSION_300_ES",
         "color$.$.$.$.$.$.$.",
         {}},
        {fragment,
         "#version 300 es\nprecision mediump float;\nlayout(location = 0) out vec4 first;\n"
         "layout(location = 2) out vec4 third;\nvoid main() { first = vec4(1.0); third = vec4(0.0); }\n",
         false,
         "VERSION_300_ES",
         "first$.$third$.$.$.$.$.",
         {}},
        // An array output names each location it covers.
        {fragment,
         "#version 300 es\nprecision mediump float;\nlayout(location = 1) out vec4 colours[2];\n"
         "void main() { colours[0] = vec4(1.0); colours[1] = vec4(0.0); }\n",
         false,
         "VERSION_300_ES",
         ".$colours$colours$.$.$.$.$.",
         {}},
        // Version 1.00 writes its colour through the entry's return value:
        // gl_FragColor and gl_FragData become plain globals, no output
        // declarations.
        {fragment,
         "#version 100\nvoid main() { gl_FragColor = vec4(1.0); }\n",
         false,
         "VERSION_100",
         ".$.$.$.$.$.$.$.",
         {}},
        {fragment,
         "#version 100\nvoid main() { gl_FragData[0] = vec4(1.0); }\n",
         false,
         "VERSION_100",
         ".$.$.$.$.$.$.$.",
         {}},
        {compute,
         "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { }\n",
         true,
         "VERSION_SPIRV",
         ".$.$.$.$.$.$.$.",
         {}},
        {compute,
         "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { }\n",
         false,
         "VERSION_310_ES",
         ".$.$.$.$.$.$.$.",
         {}},
        {fragment,
         "#version 320 es\nprecision mediump float;\nlayout(blend_support_multiply, blend_support_hsl_luminosity) "
         "out;\n"
         "layout(location = 0) out vec4 color;\nvoid main() { color = vec4(1.0); gl_FragDepth = 0.5; }\n",
         false,
         "VERSION_320_ES",
         "color$.$.$.$.$.$.$.",
         {"gfx.blend_advanced.multiply", "gfx.blend_advanced.hsl_luminosity", "buffer_usage.depth_write"}},
    };
    for (const Case &c : cases) {
        prepare(c.source, c.stage);
        session.target->options->essl_on_spirv = c.on_spirv ? 1 : 0;
        ASSERT_TRUE(lir_gen_write_program_metadata(state()));
        lir_metadata *table = context->module->metadata;
        EXPECT_STREQ(lir_metadata_get_string(table, "gfx.lang_desc"), c.language);
        EXPECT_STREQ(lir_metadata_get_string(table, "entry_point_output_syms"), c.outputs);
        // Flags that are false were not stored at all.
        const std::string keys = module_keys(dump(false));
        // A true flag shows in the line as the closing quote of its key followed by ": true", so
        // counting that text counts the flags. Each search starts one past the last hit, which
        // moves the loop on until find gives npos.
        size_t stored = 0;
        for (size_t at = keys.find("\": true"); at != std::string::npos; at = keys.find("\": true", at + 1))
            stored++;
        EXPECT_EQ(stored, c.flags.size()) << keys;
        for (const char *flag : c.flags)
            EXPECT_TRUE(lir_metadata_get_flag(table, flag)) << flag;
        EXPECT_EQ(keys.find("false"), std::string::npos) << keys;
        // The key must be missing altogether; a stored zero would fail here too.
        EXPECT_EQ(keys.find("gfx.local_storage_size"), std::string::npos) << keys;
    }
}

TEST_F(LirGenGlobals, ShaderFlagsAndFunctionKeys)
{
    prepare("#version 310 es\n#extension GL_QOR_jump : enable\nlayout(local_size_x = 1) in;\n"
            "void f() { }\nvoid main() { f(); }\n",
            compute);
    // These two fields are set straight in the front end's result, whereas the jump flag comes
    // from the #extension line of the source. All three have to be in place before generate()
    // writes the shader-wide keys.
    session.result->extensions->atest_wait_on_6_7 = 1;
    session.result->per_sample_shading = 1;
    essl_symbol *f = defined("f");
    ASSERT_NE(f, nullptr);
    // Two different numbers, so that mixing up the keys would show. They travel from the front
    // end's declaration of f to the metadata of the generated function.
    f->mrtt = 3;
    f->mrt_index = 1;
    hollow_bodies();
    ASSERT_EQ(generate(), 1);
    lir_metadata *table = context->module->metadata;
    for (const char *flag : {"atest_wait_on_6_7", "gfx.per_sample_shading", "gfx.has.jumpQOR"})
        EXPECT_TRUE(lir_metadata_get_flag(table, flag)) << flag;
    // These checks pass for a stored false and for a missing key alike; the expected rendering at
    // the end settles which of the two it is.
    for (const char *flag : {"use_input_structured_buffer", "use_output_structured_buffer", "coverage_modified"})
        EXPECT_FALSE(lir_metadata_get_flag(table, flag)) << flag;
    lir_function *function = lir_module_find_function(context, "f");
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(lir_metadata_get_int(function->metadata, "mrtt"), 3u);
    EXPECT_EQ(lir_metadata_get_int(function->metadata, "mrt_index"), 1u);
    expect_expected("program_keys");
}

} // namespace
