// Layout qualifier lists, standalone layout declarations and the rules of
// fully specified types, through whole shaders.

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "compiler/essl/parser/vexa_essl_layout_qualifier.h"
#include "tests/compiler/essl/essl_parse_one.h"

namespace {

using essl_test::ParseSession;

// Stage numbers handed to ParseSession::run. The stage decides the verdict as much as the text
// does: in the first table a standalone local_size_x declaration passes for compute, stage 4, and
// draws a message for vertex, stage 1.
const uint32_t vertex = 1;
const uint32_t fragment = 2;
const uint32_t compute = 4;
const uint32_t tess_control = 5;
const uint32_t tess_evaluation = 6;
const uint32_t geometry = 7;

// Finds a name in the global scope that a finished run left behind. A missing name comes back as
// null, so callers either assert on the pointer before they use it or look up names of a shader
// whose run they have just asserted to succeed.
const essl_symbol *global(ParseSession &s, const char *name)
{
    // The lookup takes a counted name, so the terminator is left out: "m" goes in with length 1.
    return essl_scope_lookup(s.parser.global_scope, name, static_cast<int32_t>(strlen(name)));
}

// Takes the table by reference to its array type, so the compiler deduces the row count N and the
// loop covers the whole table without a count passed by hand. It serves tables of different row
// types as long as each row has a name and a name_length. A pointer would not bind here.
template <typename Row, size_t N> void expect_lengths(const Row (&rows)[N])
{
    for (const Row &row : rows)
        EXPECT_EQ(row.name_length, strlen(row.name)) << row.name;
}

// A row stores its name and the length of that name as separate fields, so the two can drift apart
// when a qualifier is renamed. Comparing them at run time catches that, and the failing name is
// printed.
TEST(EsslLayoutQualifier, TableNamesCarryTheirLengths)
{
    expect_lengths(essl_layout_value_qualifiers);
    expect_lengths(essl_layout_keyword_qualifiers);
    expect_lengths(essl_layout_block_and_format_qualifiers);
    expect_lengths(essl_layout_image_formats);
    expect_lengths(essl_layout_blend_equations);
    // Every blend equation is one bit of the set but the last, which is all.
    uint32_t all = 0;
    // The condition i + 1 < 16 visits rows 0 to 14 and leaves out row 15, which is the value
    // compared against below. The test therefore depends on the table's order: a new equation has
    // to go before the last row, and both the 16 and the 15 have to grow with it.
    for (size_t i = 0; i + 1 < 16; i++)
        all |= essl_layout_blend_equations[i].bit;
    EXPECT_EQ(all, essl_layout_blend_equations[15].bit);
}

// Shaders whose verdict and first matching message are fixed.
TEST(EsslLayoutQualifier, MessagesOfListsDeclarationsAndTypes)
{
    // A row gives only the part of the shader that matters; the loop below completes it. The
    // message is searched for anywhere in the log, so a row may spell it from its code, such as
    // S0059, or quote just a distinctive piece of it.
    const struct {
        const char *text;
        // Part of the case, not a default: 'layout(location = 1) in;' is listed for compute
        // because that is where the message about unexpected qualifiers for 'in' is expected.
        uint32_t stage;
        // Empty: the shader is accepted.
        const char *message;
    } cases[] = {
        // Lists.
        {"#version 300 es\nlayout(binding = 0) uniform sampler2D s;\n", fragment,
         "S0059: 'binding' qualifier is not allowed in language version 300 es"},
        {"#version 300 es\nlayout(std140 row_major) uniform B { mat4 m; };\n", vertex, ""},
        {"#version 300 es\nlayout(std430) uniform B { float f; };\n", vertex,
         "S0059: Expected layout qualifier identifier, got 'std430'"},
        {"#version 310 es\nlayout(std430) buffer B { float f; };\n", vertex, ""},
        {"#version 320 es\nlayout(vertices = 33) out;\n", tess_control,
         "S0059: Value for 'vertices' qualifier should be in the range 1 to 32."},
        {"#version 310 es\nlayout(local_size_x = 0) in;\n", compute,
         "S0059: Value for 'local_size_x' qualifier cannot be 0."},
        {"#version 300 es\nlayout(location = 65535) in vec4 a;\n", vertex,
         "S0059: Value for 'location' qualifier should be smaller than 65535."},
        {"#version 300 es\nlayout(packed) uniform B { float f; };\n", vertex, ""},
        {"#version 300 es\nlayout(uniform) uniform B { float f; };\n", vertex,
         "L0001: Expected token 'identifier', found 'uniform'"},
        {"#version 300 es\nlayout() in vec4 a;\n", vertex, "Expected layout qualifier identifier, got ')'"},
        {"#version 300 es\nlayout(location = 0", vertex, "Expected token ')', found 'void'"},
        {"#version 300 es\nlayout(location 1) in vec4 a;\n", vertex, "Expected token '=', found 'signed integer"},
        {"#version 300 es\nlayout(location = 1.0) in vec4 a;\n", vertex,
         "Expected token 'signed integer literal', or 'unsigned integer literal' found 'float"},
        {"#version 310 es\nlayout(blend_support_multiply) out;\n", fragment,
         "S0059: Expected layout qualifier identifier, got 'blend_support_multiply'"},
        {"#version 310 es\n#extension GL_KHR_blend_equation_advanced : enable\nlayout(blend_support_multiply) out;\n",
         fragment, ""},
        {"#version 320 es\nlayout(max_vertices = 4, max_vertices = 5) out;\n", geometry,
         "S0060: Redeclaration of 'max_vertices' layout qualifier with contradictory value in the same layout "
         "declaration"},
        {"#version 320 es\nlayout(max_vertices = 4) out;\nlayout(max_vertices = 5) out;\n", geometry,
         "S0060: Redeclaration of 'max_vertices' layout qualifier with contradictory value between layout "
         "declarations"},
        {"#version 320 es\nlayout(points, triangles) in;\n", geometry,
         "Redeclaration of input primitive mode layout qualifier with contradictory value in the same"},
        {"#version 320 es\nlayout(triangles) in;\nlayout(quads) in;\n", tess_evaluation,
         "Redeclaration of primitive mode layout qualifier with contradictory value between"},
        // Standalone declarations.
        {"#version 310 es\nlayout(binding = 8) uniform atomic_uint;\n", vertex,
         "S0059: Binding point in layout declaration (binding = 8) exceeds the number of atomic counter bindings "
         "(maximum allowed is 7)"},
        {"#version 310 es\nlayout(offset = 4) uniform atomic_uint;\n", vertex,
         "binding layout qualifier has to be specifed for uniform atomic_uint layout declaration"},
        {"#version 310 es\nlayout(location = 1) uniform;\n", vertex,
         "L0001: Unexpected layout qualifier(s) found for uniform block layout declaration"},
        {"#version 310 es\nlayout(std430) uniform;\n", vertex,
         "std430 layout qualifier can only be used in storage buffer layout declaration"},
        {"#version 310 es\nlayout(location = 1) in;\n", compute, "Unexpected layout qualifier(s) found for 'in'"},
        {"#version 310 es\nlayout(local_size_x = 2) in;\n", vertex,
         "Work-group size qualifiers are allowed only in compute shaders"},
        {"#version 310 es\nlayout(local_size_x = 2) in;\nlayout(local_size_x = 2, local_size_y = 3) in;\n", compute,
         "local_size_y qualifier was not set in the first declaraton or had a different value"},
        {"#version 310 es\nlayout(local_size_x = 2) in;\nlayout(local_size_x = 2) in;\n", compute, ""},
        {"#version 320 es\nlayout(max_vertices = 300) out;\n", geometry,
         "Value of 'max_vertices' layout qualifier not allowed to exceed gl_MaxGeometryOutputVertices"},
        {"#version 320 es\nlayout(vertices = 3) out;\n", fragment,
         "'vertices' layout qualifier is allowed only in tessellation control shaders"},
        // Qualifier sequences.
        {"#version 300 es\nhighp const float x = 1.0;\n", vertex,
         "L0001: Qualifiers specified in incorrect order or the qualifier is not allowed for the specified type"},
        {"#version 310 es\nhighp const float x = 1.0;\n", vertex, ""},
        {"#version 300 es\nuniform uniform float x;\n", vertex, "L0001: Variable qualifier specified twice"},
        {"#version 300 es\nhighp mediump float x;\n", vertex, "L0001: Precision specified twice"},
        {"#version 300 es\nflat smooth in float x;\n", fragment, "L0001: Interpolation qualifier specified twice"},
        {"#version 300 es\nvoid f(const const float x);\n", vertex, "Variable qualifier specified twice"},
        {"#version 300 es\nvoid f(in const float x);\n", vertex, "'const' qualifier must be specified first"},
        {"#version 300 es\nvoid f(centroid in float x);\n", vertex,
         "L0001: Qualifier 'centroid' not allowed in parameter declaration"},
        {"#version 300 es\nvoid f(uniform out float x);\n", vertex, "Multiple variable qualifiers specified"},
        {"#version 300 es\ncentroid float x;\n", vertex, "'centroid' qualifier can be used only with 'in' and 'out'"},
        {"#version 300 es\ninout float x;\n", fragment, "Parameter qualifier only allowed in parameter declarations"},
        {"#version 310 es\nbuffer float x;\n", vertex, "Buffer variable declared outside buffer storage block"},
        {"#version 300 es\nvoid main() { uniform float x; }\n", vertex,
         "S0046: Uniform variable declared inside a function"},
        {"#version 300 es\nvoid main() { out float x; }\n", vertex,
         "S0047: Output variable declared inside a function"},
        {"#version 300 es\nlayout(location = 0) float x;\n", vertex,
         "Unexpected layout qualifier on non-interface variable"},
        {"#version 300 es\nlayout(std140) in vec4 x;\n", vertex, "Unexpected qualifier on input/output variable"},
        {"#version 310 es\nlayout(local_size_x = 1) uniform float x;\n", vertex,
         "S0060: Local size layout qualifier is only allowed in compute shader for standalone interface qualifier "
         "'in'"},
        {"#version 300 es\nstruct S { layout(location = 0) float a; };\n", vertex,
         "Unexpected layout qualifier on struct member"},
        {"#version 300 es\nstruct S { uniform float a; };\n", vertex, "Unexpected storage qualifier for struct member"},
        // Blocks.
        {"#version 300 es\nlayout(location = 0) uniform Block { float f; };\n", vertex,
         "L0001: Uniform blocks cannot have 'location' qualifier"},
        {"#version 300 es\nin Block { float f; };\n", fragment, "L0001: Invalid qualifier 'in' for interface block"},
        {"#version 320 es\nin Block { float f; };\n", fragment, ""},
        {"#version 320 es\nlayout(std140) in Block { float f; };\n", fragment,
         "Uniform/buffer storage qualifiers are not allowed for input/output blocks"},
        {"#version 310 es\nlayout(location = 1) buffer B { float f; };\n", vertex,
         "Storage blocks cannot have 'location' qualifier"},
        {"#version 310 es\nuniform B { layout(binding = 1) float f; };\n", vertex,
         "Unexpected layout qualifier for an interface block member"},
        {"#version 310 es\nuniform B { struct T { float a; } t; };\n", vertex,
         "Structure definition is not allowed inside an interface block"},
        {"#version 310 es\n#extension GL_EXT_shader_pixel_local_storage : enable\n"
         "__pixel_localEXT FragData { layout(rgba8) highp vec4 c; layout(r11f_g11f_b10f) mediump vec3 d; } pls;\n",
         fragment, ""},
        // r32ui names a pixel-local-storage format here as well as an image format.
        {"#version 310 es\n#extension GL_EXT_shader_pixel_local_storage : enable\n"
         "__pixel_localEXT FragData { layout(r32ui) highp uint u; layout(r32f) highp float f; } pls;\n",
         fragment, ""},
        {"#version 310 es\n#extension GL_EXT_shader_pixel_local_storage : enable\n"
         "layout(r32ui) __pixel_localEXT FragData { highp uint u; } pls;\n",
         fragment, ""},
        {"#version 310 es\nlayout(rgba8) uniform B { float f; };\n", vertex,
         "S0060: Format qualifiers are illegal for this type of interface block"},
        {"#version 310 es\nuniform B { layout(rgba8) vec4 f; };\n", vertex,
         "S0060: Format qualifiers are not allowed for uniform block members"},
        // Types.
        {"#version 310 es\nlayout(rgba8) uniform highp image2D img;\n", fragment,
         "S0001: Image has to be qualified as 'readonly', 'writeonly' or both."},
        {"#version 310 es\nlayout(rgba8) readonly uniform highp image2D img;\n", fragment, ""},
        {"#version 310 es\nlayout(r32f) uniform highp image2D img;\n", fragment, ""},
        {"#version 310 es\nlayout(rgba32i) uniform highp image2D img;\n", fragment,
         "S0060: Invalid format qualifier used with floating-point image type"},
        {"#version 310 es\nlayout(r32f) uniform highp iimage2D img;\n", fragment,
         "Invalid format qualifier used with integer image type"},
        {"#version 310 es\nlayout(r32i) uniform highp uimage2D img;\n", fragment,
         "Invalid format qualifier used with unsigned integer image type"},
        {"#version 310 es\nlayout(r32ui) uniform highp uimage2D img;\n", fragment, ""},
        {"#version 310 es\nuniform highp image2D img;\n", fragment, "Image must specify a format layout qualifier."},
        {"#version 310 es\nlayout(r32f, r32i) uniform highp image2D img;\n", fragment,
         "Duplicate image format qualifier"},
        {"#version 310 es\nlayout(rgba32f) uniform float x;\n", fragment,
         "Image format qualifiers can't be used for non-image types"},
        {"#version 310 es\nlayout(offset = 4) uniform float x;\n", fragment,
         "'offset' layout qualifier is only allowed for 'atomic_uint' type"},
        {"#version 310 es\nlayout(binding = 0) uniform mediump atomic_uint c;\n", fragment,
         "S0028: 'atomic_uint' type requires 'highp' precision qualifier."},
        {"#version 300 es\nlowp bool b;\n", vertex, "S0028: Boolean variable can't have a precision qualifier"},
        {"#version 300 es\nstruct S { float a; };\nstruct S { int b; };\n", vertex, "S0024: Symbol 'S' redeclared"},
        {"#version 300 es\nstruct S { float a; };\nvoid main() { struct S { int b; }; }\n", vertex,
         "S0024: Warning: Symbol 'S' hides declaration in the outer scope"},
        {"#version 300 es\nstruct S { struct T { float a; } t; };\n", vertex,
         "L0001: Embedded structure definition is not allowed"},
        {"#version 300 es\nstruct gl_S { float a; };\n", vertex, "L0006: Illegal identifier name 'gl_S'"},
        {"#version 300 es\nstruct S { };\n", vertex, "Struct 'S' has no members"},
    };
    // A new session for each row keeps layout state from leaking between shaders. Without it the
    // max_vertices of one row could contradict that of the next and produce a redeclaration
    // message that belongs to neither text.
    for (const auto &c : cases) {
        ParseSession s;
        // The appended main also takes part in some expected messages. The row that breaks off
        // after 'layout(location = 0' continues with 'void main', which is why its message says
        // that 'void' was found and not the end of the file.
        const std::string text = std::string(c.text) + "void main() {}\n";
        // A text that contains the word main anywhere is passed on unchanged, because a second
        // definition would spoil rows such as the one with a uniform inside main. A new row that
        // merely uses main within another name would get no main appended.
        const bool accepted = s.run(strstr(c.text, "main") != nullptr ? c.text : text, c.stage);
        if (c.message[0] == '\0') {
            EXPECT_TRUE(accepted) << c.text << "\n" << s.log_text();
            // An accepted shader must also leave the log blank, so a stray warning fails the row.
            // The other branch does not check the verdict, only the message, because one of its
            // rows expects a warning: the struct S in main that hides the global S.
            EXPECT_EQ(s.log_text(), "") << c.text;
        } else
            EXPECT_NE(s.log_text().find(c.message), std::string::npos) << c.text << "\n" << s.log_text();
    }
}

// Follows values from the source text to the place where later code reads them: qualifiers of a
// symbol, the session's layout record, or arrays of the parser. Each block has its own session, so
// a value found there can only come from the text of that block.
TEST(EsslLayoutQualifier, ValuesReachTheQualifierSetAndTheShader)
{
    {
        // The version message does not drop the binding.
        ParseSession s;
        // The result of run is not asserted, since the same qualifier in version 300 es is listed
        // above with a message. What counts is that the sampler is still declared with its binding
        // of 3 after that message.
        s.run("#version 300 es\nlayout(binding = 3) uniform sampler2D s;\nvoid main() {}\n", fragment);
        const essl_symbol *sampler = global(s, "s");
        ASSERT_NE(sampler, nullptr) << s.log_text();
        EXPECT_EQ(sampler->qualifiers.binding, 3u);
    }
    {
        ParseSession s;
        ASSERT_TRUE(s.run("#version 300 es\nlayout(std140 row_major) uniform B { mat4 m; };\nvoid main() {}\n", vertex))
            << s.log_text();
        // Block B has no instance name, so its member is visible in the global scope under its own
        // name and can be looked up directly.
        const essl_symbol *member = global(s, "m");
        ASSERT_NE(member, nullptr);
        // The layout is written on the block but read from the member, which shows that members
        // take over the block's qualifiers. The number stands for std140 here; the next case ties
        // 1 to packed and 3 to std430.
        EXPECT_EQ(member->qualifiers.block_layout, 2u);
        EXPECT_EQ(member->qualifiers.row_major, 1u);
    }
    {
        // Defaults of a uniform layout declaration apply to later blocks.
        ParseSession s;
        // The order of declarations matters: a standalone layout comes before the block that is to
        // pick it up. Blocks B and C carry no layout of their own, so whatever their members hold
        // comes from these defaults.
        ASSERT_TRUE(s.run("#version 310 es\nlayout(packed, row_major) uniform;\nuniform B { mat4 m; };\n"
                          "layout(std430) buffer;\nbuffer C { float f; };\nvoid main() {}\n",
                          vertex))
            << s.log_text();
        EXPECT_EQ(global(s, "m")->qualifiers.block_layout, 1u);
        EXPECT_EQ(global(s, "m")->qualifiers.row_major, 1u);
        EXPECT_EQ(global(s, "f")->qualifiers.block_layout, 3u);
        // Uniform and buffer defaults are kept apart. The row_major given for uniform must not
        // show up in the buffer block, whose own default named only std430.
        EXPECT_EQ(global(s, "f")->qualifiers.row_major, 0u);
    }
    {
        ParseSession s;
        // 33 is one above the upper bound of the range 1 to 32 that the first table quotes in its
        // message, so success is not asserted here.
        s.run("#version 320 es\nlayout(vertices = 33) out;\nvoid main() {}\n", tess_control);
        // The out-of-range count is stored as written, neither clamped to 32 nor dropped. Code
        // that reads this field after a failed run must not take it to be within the range.
        EXPECT_EQ(s.layout.output_patch_vertices, 33u);
    }
    {
        ParseSession s;
        // Blend names may be repeated across declarations without contradicting each other. The
        // second declaration adds to the first and does not replace it, unlike max_vertices, where
        // a different second value is reported.
        ASSERT_TRUE(s.run("#version 320 es\nlayout(blend_support_screen, blend_support_hsl_hue) out;\n"
                          "layout(blend_support_multiply) out;\nvoid main() {}\n",
                          fragment))
            << s.log_text();
        // 0x803 has bits 0, 1 and 11 set, one for each of the three names in the two declarations.
        // If the second declaration overwrote the first, only a single bit would be left.
        EXPECT_EQ(s.layout.blend_support, 0x803u);
    }
    {
        ParseSession s;
        ASSERT_TRUE(
            s.run("#version 310 es\nlayout(binding = 2, offset = 8) uniform atomic_uint;\nvoid main() {}\n", vertex))
            << s.log_text();
        // The array is indexed by binding, so binding = 2 with offset = 8 puts 8 into element 2.
        // The first table shows the limit for that index: binding 8 is reported against a maximum
        // of 7.
        EXPECT_EQ(s.parser.atomic_offsets[2], 8u);
    }
    {
        ParseSession s;
        ASSERT_TRUE(s.run("#version 310 es\n#extension GL_EXT_shader_pixel_local_storage : enable\n"
                          "layout(r11f_g11f_b10f) __pixel_local_inEXT;\nvoid main() {}\n",
                          fragment))
            << s.log_text();
        // A standalone declaration has no symbol to hold its format, so the format goes into the
        // parser, in element 1 for __pixel_local_inEXT. The value expected for r11f_g11f_b10f is
        // 11.
        EXPECT_EQ(s.parser.pls_formats[1], 11u);
    }
    {
        ParseSession s;
        ASSERT_TRUE(s.run("#version 310 es\nlayout(r32f) uniform highp image2D img;\nvoid main() {}\n", fragment))
            << s.log_text();
        // The word r32f names both an image format and a pixel-local-storage format, as rows of
        // the first table show. On an image variable it must end up in image_format.
        EXPECT_EQ(global(s, "img")->qualifiers.image_format, ESSL_IMAGE_FORMAT_R32F);
        // The other reading of the same word has to stay unset, or the image would also look like
        // pixel local storage.
        EXPECT_EQ(global(s, "img")->qualifiers.pls_format, 0u);
    }
}

TEST(EsslLayoutQualifier, PrimitivesOfGeometryAndTessellation)
{
    // These texts leave out the version line, which the loop adds, because geometry and
    // tessellation stages are tested here in version 320 es only.
    const struct {
        const char *text;
        uint32_t stage;
        // Number of the input primitive: points give 1, triangles 3, lines_adjacency 4 and
        // triangles_adjacency 6. The tessellation rows expect 0, which means that nothing was set.
        uint32_t input_primitive;
        // Numbered separately from the input side: points give 1, line_strip 2 and triangle_strip
        // 3. The second row spreads its output layout over two declarations, so the primitive must
        // survive a later one that gives only max_vertices.
        uint32_t output_primitive;
        // The same word can land in different fields depending on the stage. 'triangles' sets
        // input_primitive to 3 in a geometry shader, but in tessellation evaluation it sets this
        // mode to 1 and leaves input_primitive at 0.
        uint32_t tess_mode;
    } cases[] = {
        {"layout(triangles) in;\nlayout(line_strip, max_vertices = 2) out;\n", geometry, 3, 2, 0},
        {"layout(points) in;\nlayout(points) out;\nlayout(max_vertices = 1) out;\n", geometry, 1, 1, 0},
        {"layout(lines_adjacency) in;\nlayout(triangle_strip, max_vertices = 3) out;\n", geometry, 4, 3, 0},
        {"layout(triangles_adjacency) in;\nlayout(points, max_vertices = 3) out;\n", geometry, 6, 1, 0},
        {"layout(triangles) in;\n", tess_evaluation, 0, 0, 1},
        {"layout(isolines, fractional_odd_spacing, cw, point_mode) in;\n", tess_evaluation, 0, 0, 3},
    };
    for (const auto &c : cases) {
        ParseSession s;
        EXPECT_TRUE(s.run(std::string("#version 320 es\n") + c.text + "void main() {}\n", c.stage))
            << c.text << s.log_text();
        EXPECT_EQ(s.layout.input_primitive, c.input_primitive) << c.text;
        EXPECT_EQ(s.layout.output_primitive, c.output_primitive) << c.text;
        EXPECT_EQ(s.layout.tess_mode, c.tess_mode) << c.text;
    }
    // The last shader sets four independent properties in one list, to show that the keywords do
    // not overwrite each other.
    ParseSession s;
    ASSERT_TRUE(s.run("#version 320 es\nlayout(quads, fractional_even_spacing, cw, point_mode) in;\nvoid main() {}\n",
                      tess_evaluation))
        << s.log_text();
    // fractional_even_spacing is stored as 2. The order and point mode below are both 1 because cw
    // and point_mode were given.
    EXPECT_EQ(s.layout.vertex_spacing, 2u);
    EXPECT_EQ(s.layout.ordering, 1u);
    EXPECT_EQ(s.layout.point_mode, 1u);
    // The node of the declaration is kept for later local-size checks.
    ASSERT_NE(s.layout.input_layout, nullptr);
    EXPECT_EQ(essl_node_kind(s.layout.input_layout), ESSL_NODE_INPUT_LAYOUT_DECL);
}

// Guards the one path where parsing goes deeper for each level of the source, so that a hostile
// shader ends in a message and not in a crash.
TEST(EsslLayoutQualifier, HostileNestingStopsWithAnError)
{
    // Struct definitions inside struct definitions go on after their message;
    // deep enough nesting would exhaust the machine stack without a bound.
    std::string text = "#version 300 es\n";
    const int depth = 20000;
    // Opens struct S0, then S1 inside it, and so on. With a depth of 2 the finished text would be
    // 'struct S0 { struct S1 { float a; } s0; } s1;', so s0 closes the innermost struct. Distinct
    // names keep redeclaration messages out of the picture.
    for (int i = 0; i < depth; i++)
        text += "struct S" + std::to_string(i) + " { ";
    text += "float a; ";
    for (int i = 0; i < depth; i++)
        text += "} s" + std::to_string(i) + "; ";
    text += "void main() {}\n";
    ParseSession s;
    // Rejection alone proves little, because a single embedded struct definition is already an
    // error.
    EXPECT_FALSE(s.run(text, vertex));
    // This message is the real evidence that the depth bound was reached; it must appear in
    // addition to whatever the outer levels reported.
    EXPECT_NE(s.log_text().find("Declaration nested too deeply"), std::string::npos);
}

} // namespace
