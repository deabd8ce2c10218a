// The built-in function table: its sets, the rows a shader gets, the lazy
// names and their overloads per stage; and every row called in its version
// and stage, accepted by both the front end and glslangValidator.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "tests/compiler/essl/essl_parse_one.h"

namespace {

using essl_test::FrontendSession;
using essl_test::ParseSession;

// Checks the built-in function table at three levels: its raw rows, the rows and names a prepared
// session offers for a version and stage, and whether whole shaders generated from those rows
// compile. The declaration tests go through overloads, which asks an already prepared ParseSession
// for a name's symbol chain. The last test has all_calls write one shader per header and stage,
// and gives the same text to the front end and to glslangValidator. These stage numbers index the
// suffix table in glslang_accepts as they stand, while a row's stage mask needs the conversion in
// all_calls.
const uint32_t vertex = 1;
const uint32_t fragment = 2;
const uint32_t compute = 4;
const uint32_t tess_control = 5;
const uint32_t tess_evaluation = 6;
const uint32_t geometry = 7;

TEST(EsslBuiltinTable, SetsHaveTheirRows)
{
    // Indexed by set number: common, extension, 1.00 texture, 3.00 and 3.10 rows, as the sums in
    // the next test use them. A row added to a set changes its entry here and the total, 74 + 231
    // + 15 + 290 + 128 = 738.
    const uint32_t expected[ESSL_BUILTIN_SET_COUNT] = {74, 231, 15, 290, 128};
    uint32_t total = 0;
    for (uint32_t set = 0; set < ESSL_BUILTIN_SET_COUNT; set++) {
        uint32_t count = 0;
        const essl_builtin_entry *rows = essl_builtin_set_rows(set, &count);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(count, expected[set]) << "set " << set;
        total += count;
        for (uint32_t i = 0; i < count; i++) {
            EXPECT_GE(rows[i].op, 75u) << rows[i].name;
            EXPECT_LE(rows[i].op, 255u) << rows[i].name;
            EXPECT_EQ(static_cast<size_t>(rows[i].name_length), strlen(rows[i].name));
            EXPECT_NE(rows[i].stages, 0u) << rows[i].name;
            // Only the common and extension rows name an extension.
            if (set != ESSL_BUILTIN_SET_EXTENSION) {
                EXPECT_EQ(rows[i].extension, 0u) << rows[i].name;
            }
        }
    }
    EXPECT_EQ(total, 738u);
    // Starts at 7 so that the 0 below must have been written by the failing call.
    uint32_t count = 7;
    EXPECT_EQ(essl_builtin_set_rows(ESSL_BUILTIN_SET_COUNT, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

uint32_t chain_length(const essl_symbol *first)
{
    uint32_t n = 0;
    for (; first != nullptr; first = first->next)
        n++;
    return n;
}

// The overloads of a name for the session's stage.
essl_symbol *overloads(ParseSession &s, const char *name)
{
    // Needs a prepared session. A name that is unknown, or known with no form in this stage, still
    // counts as a success and leaves the chain null, so callers read null as no overloads.
    essl_symbol *first = nullptr;
    EXPECT_TRUE(essl_builtin_declare_overloads(&s.parser, name, static_cast<int32_t>(strlen(name)), &first, nullptr));
    return first;
}

TEST(EsslBuiltinTable, RowsOfTheVersionAndExtensions)
{
    struct {
        const char *header;
        uint32_t stage;
        // The 1 is there without any #extension line; 6 and 18 are what the named extension adds.
        // Version 3.10 keeps the 290 rows of 3.00 and adds its own 128.
        uint32_t rows;
    } const cases[] = {
        // Common rows, the extension row without an extension, the 1.00
        // textures.
        {"", vertex, 74 + 1 + 15},
        {"#extension GL_OES_texture_3D : enable\n", vertex, 74 + 6 + 1 + 15},
        {"#version 300 es\n", vertex, 74 + 1 + 290},
        {"#version 310 es\n", compute, 74 + 1 + 128 + 290},
        {"#version 310 es\n#extension GL_OES_gpu_shader5 : enable\n", compute, 74 + 18 + 1 + 128 + 290},
    };
    for (const auto &c : cases) {
        ParseSession s;
        ASSERT_TRUE(s.prepare(std::string(c.header) + "void main() {}\n", c.stage)) << c.header << s.log_text();
        EXPECT_EQ(s.parser.builtin_row_count, c.rows) << c.header;
    }
    // With everything the version offers the rows still fit their room.
    const struct {
        const char *version;
        // The sum of the sets a version can draw on: 74 + 231 + 15 = 320 for 1.00, 74 + 231 + 290
        // = 595 for 3.00, and 128 more, 723, from 3.10 on.
        uint32_t room;
    } rooms[] = {{"", 320}, {"#version 300 es\n", 595}, {"#version 310 es\n", 723}, {"#version 320 es\n", 723}};
    for (const auto &r : rooms) {
        ParseSession s;
        ASSERT_TRUE(s.prepare(std::string(r.version) + "#extension all : warn\nvoid main() {}\n", fragment))
            << s.log_text();
        EXPECT_LE(s.parser.builtin_row_count, r.room) << r.version;
        // Taking off all 231 extension rows leaves the version's own, 320 - 231 = 89 for 1.00, so
        // passing this bound takes at least one extension row.
        EXPECT_GT(s.parser.builtin_row_count, r.room - 231) << r.version;
    }
}

TEST(EsslBuiltinTable, NamesAreLazyAndWhereTheVersionPutsThem)
{
    ParseSession es100;
    ASSERT_TRUE(es100.prepare("void main() {}\n", vertex));
    essl_scope *global = es100.parser.global_scope;
    // Under 1.00 the built-in names live in the parent of the global scope, so a lookup in the
    // global scope alone misses them. Under 3.00 they are in the global scope itself, which then
    // has no parent.
    EXPECT_EQ(essl_scope_lookup_local(global, "sin", 3), nullptr);
    ASSERT_NE(global->parent, nullptr);
    const essl_symbol *sin = essl_scope_lookup_local(global->parent, "sin", 3);
    ASSERT_NE(sin, nullptr);
    EXPECT_EQ(sin->category, ESSL_SYMBOL_BUILTIN_NAME);
    const essl_symbol *texture = essl_scope_lookup_local(global->parent, "texture2D", 9);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->category, ESSL_SYMBOL_BUILTIN_TEXTURE_NAME);
    // source_value is an index into this session's builtin_rows.
    EXPECT_STREQ(es100.parser.builtin_rows[texture->source_value].name, "texture2D");

    ParseSession es300;
    ASSERT_TRUE(es300.prepare("#version 300 es\nvoid main() {}\n", vertex));
    EXPECT_EQ(es300.parser.global_scope->parent, nullptr);
    const essl_symbol *clamp = essl_scope_lookup_local(es300.parser.global_scope, "clamp", 5);
    ASSERT_NE(clamp, nullptr);
    EXPECT_EQ(clamp->category, ESSL_SYMBOL_BUILTIN_NAME);
    // Each name once, at its first row.
    EXPECT_STREQ(es300.parser.builtin_rows[clamp->source_value].name, "clamp");
    EXPECT_EQ(essl_scope_lookup_local(es300.parser.global_scope, "texture2D", 9), nullptr);
}

TEST(EsslBuiltinTable, OverloadsExpandGenericSizes)
{
    ParseSession es100;
    ASSERT_TRUE(es100.prepare("void main() {}\n", vertex));
    const essl_symbol *clamp = overloads(es100, "clamp");
    // Two forms at four sizes each: the bounds have the size of the first argument in one and are
    // plain floats in the other.
    EXPECT_EQ(chain_length(clamp), 8u);
    // (-1, -1, -1, -1) first, float to vec4 throughout.
    const essl_symbol *o = clamp;
    for (uint32_t size = 1; size <= 4; size++, o = o->next) {
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->category, ESSL_SYMBOL_BUILTIN_OVERLOAD);
        EXPECT_EQ(o->op, 100u);
        EXPECT_EQ(o->type->vector_size, size);
        uint32_t parameters = 0;
        for (const essl_var_decl *p = o->parameters; p != nullptr; p = p->next, parameters++)
            EXPECT_EQ(p->type->vector_size, size);
        EXPECT_EQ(parameters, 3u);
    }
    // Then float bounds.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->parameters->type->vector_size, 1u);
    EXPECT_EQ(o->parameters->next->type->vector_size, 1u);

    ParseSession es300;
    ASSERT_TRUE(es300.prepare("#version 300 es\nvoid main() {}\n", vertex));
    // Float, int and uint each give the 8 forms that 1.00 has for float: 3 * 8 = 24.
    EXPECT_EQ(chain_length(overloads(es300, "clamp")), 24u);
    // Vector-only codes start at size 2; matrices keep their shape.
    EXPECT_EQ(chain_length(overloads(es300, "lessThan")), 9u);
    // The nine here are matrix shapes, 2 to 4 columns by 2 to 4 rows; cross below has the single
    // vec3 form.
    EXPECT_EQ(chain_length(overloads(es300, "transpose")), 9u);
    EXPECT_EQ(chain_length(overloads(es300, "cross")), 1u);
    EXPECT_EQ(overloads(es300, "noSuchBuiltin"), nullptr);
}

TEST(EsslBuiltinTable, StagesFilterOverloads)
{
    struct {
        const char *header;
        uint32_t stage;
        const char *name;
        uint32_t count;
    } const cases[] = {
        {"", vertex, "texture2DLod", 1},
        {"", fragment, "texture2DLod", 0},
        // Bias forms are fragment only.
        {"", vertex, "texture2D", 2},
        {"", fragment, "texture2D", 3},
        {"#extension GL_OES_texture_3D : enable\n", fragment, "texture3DLod", 0},
        {"#extension GL_OES_texture_3D : enable\n", vertex, "texture3DLod", 1},
        {"#version 310 es\n", compute, "barrier", 1},
        {"#version 310 es\n", vertex, "barrier", 0},
        {"#version 320 es\n", tess_control, "barrier", 1},
        {"#version 320 es\n", geometry, "EmitVertex", 1},
        {"#version 320 es\n", fragment, "EmitVertex", 0},
        {"#version 300 es\n", fragment, "dFdx", 4},
    };
    for (const auto &c : cases) {
        ParseSession s;
        ASSERT_TRUE(s.prepare(std::string(c.header) + "void main() {}\n", c.stage));
        EXPECT_EQ(chain_length(overloads(s, c.name)), c.count) << c.header << c.name << " in stage " << c.stage;
    }
}

TEST(EsslBuiltinTable, ParametersCarryDirectionsAndImageBits)
{
    ParseSession s;
    ASSERT_TRUE(s.prepare("#version 310 es\n#extension GL_OES_gpu_shader5 : enable\nvoid main() {}\n", compute));
    // Directions are 1 for in, 2 for out and 3 for inout. modf returns the whole part through its
    // second parameter, atomicAdd reads and writes its first, and umulExtended returns nothing and
    // gives the product's two halves through out parameters.
    const essl_symbol *modf = overloads(s, "modf");
    ASSERT_NE(modf, nullptr);
    EXPECT_EQ(modf->parameters->qualifiers.param_direction, 1u);
    EXPECT_EQ(modf->parameters->next->qualifiers.param_direction, 2u);
    const essl_symbol *add = overloads(s, "atomicAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->parameters->qualifiers.param_direction, 3u);
    EXPECT_EQ(add->parameters->next->qualifiers.param_direction, 1u);
    const essl_symbol *umul = overloads(s, "umulExtended");
    ASSERT_NE(umul, nullptr);
    EXPECT_EQ(umul->type->kind, ESSL_TYPE_VOID);
    EXPECT_EQ(umul->parameters->next->next->qualifiers.param_direction, 2u);
    const struct {
        const char *name;
        // imageSize touches no texel, so its parameter has both qualifiers. A load only reads and
        // a store only writes; an atomic does both, so its parameter can have neither.
        uint32_t bits;
    } images[] = {{"imageSize", ESSL_MEMORY_READONLY | ESSL_MEMORY_WRITEONLY},
                  {"imageLoad", ESSL_MEMORY_READONLY},
                  {"imageStore", ESSL_MEMORY_WRITEONLY},
                  {"imageAtomicAdd", 0}};
    for (const auto &image : images) {
        ParseSession atomic;
        ASSERT_TRUE(atomic.prepare("#version 310 es\n#extension GL_OES_shader_image_atomic : enable\nvoid main() {}\n",
                                   compute));
        const essl_symbol *o = overloads(atomic, image.name);
        ASSERT_NE(o, nullptr) << image.name;
        EXPECT_EQ(o->parameters->qualifiers.memory, image.bits) << image.name;
    }
    // textureGatherOffsets takes its offsets as ivec2[4].
    const essl_symbol *gather = overloads(s, "textureGatherOffsets");
    ASSERT_NE(gather, nullptr);
    EXPECT_EQ(gather->category, ESSL_SYMBOL_BUILTIN_TEXTURE_OVERLOAD);
    const essl_type *offsets = gather->parameters->next->next->type;
    ASSERT_EQ(offsets->kind, ESSL_TYPE_ARRAY);
    EXPECT_EQ(offsets->size.count, 4u);
    EXPECT_EQ(offsets->element->kind, ESSL_TYPE_INT);
    EXPECT_EQ(offsets->element->vector_size, 2u);
    // texture without bias is padded to three arguments.
    const essl_symbol *texture = overloads(s, "texture");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->padded_argument_count, 3u);
    uint32_t parameters = 0;
    for (const essl_var_decl *p = texture->parameters; p != nullptr; p = p->next)
        parameters++;
    EXPECT_EQ(parameters, 2u);
}

// ---- every row against glslangValidator ----

std::string code_text(int32_t code, uint32_t s)
{
    // A positive code is a type number. Of the negative ones, -1 to -4 depend on s and start at
    // the scalar; -5, -9, -10, -11 and -15 also depend on s but have no form of size 1. The rest
    // are fixed types. Code 0 ends a row's parameter list and must not be passed in.
    const std::string n = std::to_string(s);
    if (code > 0)
        return essl_type_get_name(static_cast<uint32_t>(code));
    switch (code) {
    case -1:
        return s == 1 ? "float" : "vec" + n;
    case -2:
        return s == 1 ? "int" : "ivec" + n;
    case -3:
        return s == 1 ? "uint" : "uvec" + n;
    case -4:
        return s == 1 ? "bool" : "bvec" + n;
    case -5:
        return "vec" + n;
    case -9:
        return "bvec" + n;
    case -10:
        return "ivec" + n;
    case -11:
        return "mat" + n;
    case -15:
        return "uvec" + n;
    case -16:
        return "uint";
    case -32:
        return "ivec2[4]";
    default:
        break;
    }
    // Fixed vectors, three sizes to a component type: -6 gives 6 - 4 = 2, vec2, and -8 gives vec4;
    // -12 gives 12 - 10 = 2, ivec2.
    if (code >= -8 && code <= -6)
        return "vec" + std::to_string(-code - 4);
    if (code >= -14 && code <= -12)
        return "ivec" + std::to_string(-code - 10);
    if (code >= -19 && code <= -17)
        return "uvec" + std::to_string(-code - 15);
    if (code >= -22 && code <= -20)
        return "bvec" + std::to_string(-code - 18);
    // What remains is -23 to -31, the nine matrix shapes ordered by columns, then rows. -24 has
    // index 1, so 2 columns and 3 rows, mat2x3; -27 has index 4, mat3; -31 has index 8, mat4.
    const int32_t index = -code - 23;
    const int32_t columns = 2 + index / 3;
    const int32_t rows = 2 + index % 3;
    return columns == rows ? "mat" + std::to_string(columns)
                           : "mat" + std::to_string(columns) + "x" + std::to_string(rows);
}

bool is_opaque(int32_t code)
{
    // Codes 1 to 3 take ordinary arguments; other positive codes are passed as uniforms, apart
    // from 48, which all_calls handles first.
    return code > 0 && code != 1 && code != 2 && code != 3;
}

// Rows of our own extensions and types, which glslangValidator does not know.
bool checked(const essl_builtin_entry &row)
{
    const std::string name = row.name;
    // The size test must come first: with fewer than 3 characters size() - 3 wraps around and
    // compare throws.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "QOR") == 0)
        return false;
    if (name.rfind("packed", 0) == 0 || name == "all_samples_equal" || name == "rgb_2_yuv" || name == "yuv_2_rgb")
        return false;
    for (int8_t code : row.codes)
        if (code == 89 || code == 96)
            return false;
    return row.extension != 11;
}

// header comes first in the text and holds only preprocessor lines. all_calls takes a header
// without #version as 1.00.
struct Shader {
    std::string header;
    uint32_t stage;
    // Extra global declarations the stage needs.
    std::string globals;
};

// One shader calling every overload of every row the session offers in its
// stage; the number of calls in *calls.
std::string all_calls(const Shader &shader, uint32_t *calls)
{
    // The empty shader is prepared only to learn which rows this header and stage offer; the real
    // text is built from them.
    ParseSession s;
    EXPECT_TRUE(s.prepare(shader.header + "void main() {}\n", shader.stage)) << s.log_text();
    const bool es100 = shader.header.find("#version") == std::string::npos;
    // Types already declared, so that calls with the same opaque type share one uniform. Stage
    // inputs are entered with "in " in front, apart from the uniforms.
    std::set<std::string> uniforms;
    std::string body;
    std::string decls;
    uint32_t atomic_counters = 0;
    // The mask's bits have no gaps while the stage numbers do: vertex 1 is bit 0, fragment 2 bit
    // 1, compute 4 bit 2, and tessellation control 5, evaluation 6 and geometry 7 are bits 3, 4
    // and 5.
    uint32_t stage_bit = 1u << (shader.stage == compute        ? 2
                                : shader.stage >= tess_control ? shader.stage - 2
                                                               : shader.stage - 1);
    *calls = 0;
    for (uint32_t i = 0; i < s.parser.builtin_row_count; i++) {
        const essl_builtin_entry &row = s.parser.builtin_rows[i];
        if (!checked(row) || (row.stages & stage_bit) == 0)
            continue;
        const bool atomic = row.op >= 209 && row.op <= 216;
        const bool interpolate = row.op >= 239 && row.op <= 241;
        // The first argument of these ops is a shared variable, which exists in compute shaders
        // only.
        if (atomic && shader.stage != compute)
            continue;
        // The table keeps the cube-array bias lookups outside the vertex
        // stage; glslangValidator has them in fragment shaders only.
        const bool cube_array = row.codes[1] == 30 || row.codes[1] == 78 || row.codes[1] == 79;
        if (row.op == 138 && cube_array && row.codes[3] != 0 && shader.stage != fragment)
            continue;
        bool vector = false;
        bool generic = false;
        for (int8_t code : row.codes) {
            vector = vector || code == -5 || code == -9 || code == -10 || code == -11 || code == -15;
            generic = generic || (code <= -1 && code >= -4);
        }
        // A clamp row is called 4 times, at sizes 1 to 4. lessThan starts at 2, as its bvec result
        // has no scalar form, and gets 3 calls; a row of fixed types gets one.
        const uint32_t low = vector ? 2 : 1;
        const uint32_t high = vector || generic ? 4 : 1;
        for (uint32_t size = low; size <= high; size++) {
            std::string args;
            std::string locals;
            for (uint32_t p = 1; p <= 5 && row.codes[p] != 0; p++) {
                const int32_t code = row.codes[p];
                const std::string type = code_text(code, size);
                std::string arg;
                if (code == 48) {
                    // Each counter takes 4 bytes of binding 0, so the offsets 0, 4, 8 and so on
                    // keep them from overlapping.
                    arg = "ac" + std::to_string(atomic_counters);
                    decls += "layout(binding = 0, offset = " + std::to_string(4 * atomic_counters++) +
                             ") uniform atomic_uint " + arg + ";\n";
                } else if (is_opaque(code)) {
                    arg = "u_" + type;
                    if (uniforms.insert(type).second) {
                        const bool image = essl_type_kind_is_image(static_cast<uint32_t>(code));
                        std::string format;
                        // An image uniform needs a format, and in ESSL 3.10 one that is neither
                        // readonly nor writeonly must use r32f, r32i or r32ui. The component type
                        // has to match: iimage takes r32i, uimage r32ui.
                        if (image)
                            format = type.rfind("iimage", 0) == 0   ? "layout(r32i) "
                                     : type.rfind("uimage", 0) == 0 ? "layout(r32ui) "
                                                                    : "layout(r32f) ";
                        decls += format + "uniform highp " + type + " " + arg + ";\n";
                    }
                } else if (atomic && p == 1) {
                    arg = code == 2 ? "sh_int" : "sh_uint";
                } else if (interpolate && p == 1) {
                    arg = "in_" + type;
                    if (uniforms.insert("in " + type).second)
                        decls += "in " + type + " " + arg + ";\n";
                } else if (code == -32) {
                    arg = "ivec2[4](ivec2(0), ivec2(0), ivec2(0), ivec2(0))";
                } else if (row.node_kind == ESSL_NODE_BUILTIN_CALL_CLASS4 && (code == 2 || type[0] == 'i')) {
                    // Offsets and components must be constant.
                    arg = type + "(0)";
                } else {
                    arg = "a" + std::to_string(p);
                    locals += type + " " + arg + ";\n";
                }
                args += (args.empty() ? "" : ", ") + arg;
            }
            // Each call gets its own block, so that a1, a2 and so on can be declared again with
            // other types.
            body += "{\n" + locals + row.name + "(" + args + ");\n}\n";
            (*calls)++;
        }
    }
    // #version has to be the first line and #extension has to come before any declaration.
    // Fragment shaders have no default precision for float, so it is set before the declarations
    // that use it.
    std::string text = shader.header + "precision highp float;\nprecision highp int;\n" + shader.globals + decls;
    if (!es100 && shader.stage == compute)
        text += "shared int sh_int;\nshared uint sh_uint;\n";
    return text + "void main() {\n" + body + "}\n";
}

// glslangValidator's verdict on a shader of a stage, its output in *output.
bool glslang_accepts(const std::string &text, uint32_t stage, std::string *output)
{
    // The validator takes the stage from the file's suffix. The table is indexed by stage number;
    // 0 and 3 stand for no stage used here.
    const char *const suffixes[] = {"", ".vert", ".frag", "", ".comp", ".tesc", ".tese", ".geom"};
    const std::string path = testing::TempDir() + "essl_builtin_rows" + suffixes[stage];
    {
        std::ofstream out(path);
        out << text;
    }
    const std::string command = "glslangValidator '" + path + "' > '" + path + ".log' 2>&1";
    const int status = system(command.c_str());
    std::ifstream log(path + ".log");
    output->assign((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(EsslBuiltinTable, EveryRowIsAcceptedByGlslang)
{
    ASSERT_EQ(system("command -v glslangValidator > /dev/null 2>&1"), 0) << "glslangValidator is not installed";
    const std::string external = "#extension GL_OES_EGL_image_external : enable\n";
    const std::string multisample = "#extension GL_OES_shader_multisample_interpolation : enable\n";
    // Only rows that one of these headers offers are called, so a new extension's rows are covered
    // once its #extension line is added to a header whose stage can use them.
    const Shader shaders[] = {
        {"#extension GL_OES_texture_3D : enable\n#extension GL_EXT_shadow_samplers : enable\n" + external, vertex, ""},
        {"#extension GL_OES_texture_3D : enable\n#extension GL_EXT_shadow_samplers : enable\n"
         "#extension GL_OES_standard_derivatives : enable\n" +
             external,
         fragment, ""},
        {"#version 300 es\n", vertex, ""},
        {"#version 300 es\n#extension GL_OES_EGL_image_external_essl3 : enable\n", fragment, ""},
        {"#version 310 es\n#extension GL_OES_gpu_shader5 : enable\n#extension GL_OES_texture_buffer : enable\n"
         "#extension GL_OES_texture_cube_map_array : enable\n#extension GL_OES_shader_image_atomic : enable\n"
         "#extension GL_OES_texture_storage_multisample_2d_array : enable\n",
         compute, "layout(local_size_x = 1) in;\n"},
        {"#version 310 es\n#extension GL_OES_gpu_shader5 : enable\n#extension GL_OES_texture_cube_map_array : "
         "enable\n" +
             multisample,
         fragment, ""},
        {"#version 320 es\n", geometry, "layout(points) in;\nlayout(points, max_vertices = 1) out;\n"},
        {"#version 320 es\n", tess_control, "layout(vertices = 1) out;\n"},
        {"#version 320 es\n", tess_evaluation, "layout(triangles) in;\n"},
    };
    uint32_t total = 0;
    for (const Shader &shader : shaders) {
        uint32_t calls = 0;
        const std::string text = all_calls(shader, &calls);
        total += calls;
        FrontendSession ours;
        // Our front end reads the same table the text was made from, so it could accept a wrong
        // row; the second compiler gives an independent answer.
        EXPECT_TRUE(ours.run(text, shader.stage)) << text << ours.log_text();
        std::string output;
        EXPECT_TRUE(glslang_accepts(text, shader.stage, &output)) << text << output;
    }
    // The check can fail: a row in the wrong stage is refused.
    std::string output;
    EXPECT_FALSE(glslang_accepts("precision highp float;\nuniform sampler2D s;\n"
                                 "void main() { gl_FragColor = texture2DLod(s, vec2(0.0), 0.0); }\n",
                                 fragment, &output));
    // Empty bodies would be accepted by both sides, so the count shows that the rows were really
    // called.
    EXPECT_GT(total, 1000u);
}

} // namespace
