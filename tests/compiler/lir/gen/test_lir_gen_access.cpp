// IR generation's loads and stores of variables, member and element
// addresses, resource-table reads, calls and constructors: whole shaders
// lowered through the front end, and the address routines run one by one.

#include <string.h>

#include <algorithm>

#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/lir/core/addr/vexa_lir_addr.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

#define VS "#version 310 es\n"
#define FS "#version 310 es\nprecision mediump float;\n"

class LirGenAccess : public LirGen {
  protected:
    int run(const std::string &source, uint32_t stage = vertex)
    {
        prepare(source, stage);
        return generate();
    }

    std::vector<lir_node *> nodes(const char *function, uint32_t opcode)
    {
        std::vector<lir_node *> found;
        lir_function *f = lir_module_find_function(context, function);
        EXPECT_NE(f, nullptr) << function;
        if (f == nullptr)
            return found;
        lir_block_iter iter;
        lir_function_blocks_list_begin(f, &iter);
        for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
            for (lir_node *node = block->first_node; node != nullptr; node = node->next)
                if (node->opcode == opcode)
                    found.push_back(node);
        return found;
    }

    size_t count(const char *function, uint32_t opcode) { return nodes(function, opcode).size(); }
};

uint32_t lanes(const lir_node *node)
{
    return lir_type_get_vector_width(node->type);
}

// Stores of a swizzled or subscripted target: whole-vector
// read-modify-writes in private memory, component stores in a buffer.
TEST_F(LirGenAccess, SwizzledAndSubscriptedTargets)
{
    struct Case {
        const char *name;
        const char *body;
        size_t combines;
        size_t inserts;
        uint32_t store_lanes;
        size_t stores;
    };
    const Case cases[] = {
        // One lane combination with v's value (cached from its initialiser's
        // store, else read) and one whole store.
        {"lane_of_local", "vec4 v = u4; v.y = u; o4 = v;", 1, 0, 4, 3},
        // The combination is vec4(v, 1.0)'s.
        {"permutation_of_local", "vec3 v; v.zyx = u3; o4 = vec4(v, 1.0);", 1, 0, 3, 2},
        {"dynamic_lane_of_local", "vec4 v = u4; v[k] = u; o4 = v;", 0, 1, 4, 3},
        {"lane_of_buffer", "b.v.y = u;", 0, 0, 1, 1},
        {"dynamic_lane_of_buffer", "b.v[k] = u;", 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        const std::string source = std::string(VS) +
                                   "uniform vec4 u4;\nuniform vec3 u3;\nuniform float u;\nuniform int k;\n"
                                   "layout(std430, binding = 0) buffer B { vec4 v; } b;\nout vec4 o4;\n"
                                   "void main() { " +
                                   c.body + " }\n";
        ASSERT_EQ(run(source), 1) << c.name << session.log_text();
        EXPECT_EQ(count("main", CMPBE_OP_COMBINE), c.combines) << c.name;
        EXPECT_EQ(count("main", CMPBE_OP_INSERT), c.inserts) << c.name;
        const std::vector<lir_node *> stores = nodes("main", CMPBE_OP_STORE);
        EXPECT_EQ(stores.size(), c.stores) << c.name;
        // The target's store comes before the output's, when there is one.
        ASSERT_FALSE(stores.empty()) << c.name;
        const lir_node *target = stores.size() > 1 ? stores[stores.size() - 2] : stores.back();
        EXPECT_EQ(lanes(lir_node_get_operand(target, 1)), c.store_lanes) << c.name;
        expect_expected(std::string("access_") + c.name);
    }
}

// A member read out of a whole struct (an element of a uniform array of
// structs) and a variable noted to hold a stored value both have the width
// of their own precision: the arithmetic and the lane moves that use them
// see operands of their own width only.
TEST_F(LirGenAccess, StructMembersAndStoredValuesHaveTheirOwnWidth)
{
    const std::string head = "precision mediump float;\nstruct L { vec3 c; float w; };\nuniform L ul[3];\n";
    for (const char *body :
         {"vec3 r = ul[0].c; gl_FragColor = vec4(r, 0.0);", "gl_FragColor = vec4(ul[0].c * 2.0, 1.0);",
          "gl_FragColor = vec4(ul[1].c * ul[2].w + ul[0].c, ul[0].w);"}) {
        ASSERT_EQ(run(head + "void main() { " + body + " }\n", fragment), 1) << body << session.log_text();
        size_t checked = 0;
        for (uint32_t opcode : {CMPBE_OP_FMUL, CMPBE_OP_FADD, CMPBE_OP_SWIZZLE, CMPBE_OP_COMBINE, CMPBE_OP_STORE})
            for (const lir_node *n : nodes("main", opcode)) {
                const uint32_t width =
                    lir_type_get_element_size(opcode == CMPBE_OP_STORE ? lir_node_get_operand(n, 1)->type : n->type);
                for (uint32_t k = opcode == CMPBE_OP_STORE ? 1 : 0; k < lir_node_num_operands(n); k++) {
                    EXPECT_EQ(lir_type_get_element_size(lir_node_get_operand(n, k)->type), width)
                        << body << " " << lir_opcode_name(opcode) << " operand " << k;
                    checked++;
                }
            }
        EXPECT_GT(checked, 2u) << body;
    }
}

// v.zyx = w covers v: w permuted is stored without reading v.
TEST_F(LirGenAccess, AFullPermutationDoesNotReadTheTarget)
{
    ASSERT_EQ(run(VS "uniform vec3 u3;\nout vec4 o4;\nvoid main() { vec3 v; v.zyx = u3; o4 = vec4(v, 1.0); }\n"), 1);
    // The only private load is o4's source after the store; none before.
    const std::vector<lir_node *> stores = nodes("main", CMPBE_OP_STORE);
    ASSERT_FALSE(stores.empty());
    const lir_node *value = lir_node_get_operand(stores[0], 1);
    ASSERT_EQ(value->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(lir_node_get_operand(value, 0)->opcode, CMPBE_OP_MEM_194);
}

} // namespace

namespace {

using namespace lir_gen_test;

class LirGenStores : public LirGenAccess {};

// A value of another precision than its target is converted to the
// target's width first; integer outputs are written in the 32-bit form.
TEST_F(LirGenStores, WidthConversionsAndOutputForms)
{
    struct Case {
        const char *type;
        uint32_t widen;
        uint32_t write;
    };
    for (const Case c :
         {Case{"int", CMPBE_OP_SEXT, CMPBE_OP_OUTPUT_STORE_S}, Case{"uint", CMPBE_OP_ZEXT, CMPBE_OP_OUTPUT_STORE_U}}) {
        const std::string t = c.type;
        ASSERT_EQ(run(VS "uniform mediump " + t + " m;\nflat out highp " + t + " o;\nvoid main() { o = m; }\n"), 1)
            << t;
        const std::vector<lir_node *> widened = nodes("main", c.widen);
        ASSERT_EQ(widened.size(), 1u) << t;
        EXPECT_EQ(lir_type_get_element_size(widened[0]->type), LIR_SIZE_CLASS_32) << t;
        EXPECT_EQ(lir_node_get_operand(widened[0], 0)->opcode, CMPBE_OP_MEM_194) << t;
        // The entry wrapper writes the output with the integer form.
        const std::vector<lir_node *> writes = nodes("__start", c.write);
        ASSERT_EQ(writes.size(), 1u) << t;
        EXPECT_EQ(lir_type_get_element_size(lir_node_get_operand(writes[0], 1)->type), LIR_SIZE_CLASS_32) << t;
    }
}

// A private vec3 is aligned as four lanes of its element.
TEST_F(LirGenStores, PrivateVec3Alignment)
{
    struct Case {
        const char *precision;
        uint32_t alignment;
    };
    for (const Case c : {Case{"highp", 16}, Case{"mediump", 8}}) {
        const std::string p = c.precision;
        ASSERT_EQ(run(VS "uniform " + p +
                      " vec3 u3;\nuniform int k;\nout vec4 o4;\n"
                      "void main() { " +
                      p + " vec3 v = u3; if (k == 0) o4 = vec4(v, 1.0); }\n"),
                  1)
            << p;
        // The store and the load of v, in its alloca.
        uint32_t accesses = 0;
        for (const uint32_t opcode : {uint32_t(CMPBE_OP_STORE), uint32_t(CMPBE_OP_LOAD)})
            for (const lir_node *access : nodes("main", opcode))
                if (lir_node_get_operand(access, 0)->opcode == CMPBE_OP_ALLOCA) {
                    EXPECT_EQ(access->payload.imm.value, c.alignment) << p << " " << opcode;
                    accesses++;
                }
        EXPECT_EQ(accesses, 2u) << p;
    }
}

// Structures member by member; a row-major matrix in a buffer element by
// element.
TEST_F(LirGenStores, StructuresAndRowMajorMatrices)
{
    ASSERT_EQ(run(VS "struct S { float a; int b; vec2 c; };\nuniform float u;\nuniform int k;\nuniform vec2 w;\n"
                     "layout(std430, binding = 0) buffer B { S s; layout(row_major) mat2 m; mat2 n; } b;\n"
                     "uniform mat2 um;\n"
                     "void main() { b.s = S(u, k, w); b.m = um; b.n = um; }\n"),
              1)
        << session.log_text();
    std::vector<uint32_t> widths;
    for (const lir_node *store : nodes("main", CMPBE_OP_STORE))
        widths.push_back(lanes(lir_node_get_operand(store, 1)));
    // a, b, c; four scalars of m; two columns of n.
    const std::vector<uint32_t> expected{1, 1, 2, 1, 1, 1, 1, 2, 2};
    EXPECT_EQ(widths, expected);
    expect_expected("access_struct_row_major");
}

// Member offsets follow the block layout; the first member adds nothing.
TEST_F(LirGenStores, MemberOffsetsFollowTheLayout)
{
    struct Case {
        const char *layout;
        const char *member;
        int64_t offset;
    };
    const Case cases[] = {
        {"std140", "a", -1}, {"std430", "a", -1},    {"std140", "c", 48},
        {"std430", "c", 12}, {"std140", "b[1]", 32}, {"std430", "b[1]", 8},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run(VS "uniform float u;\nlayout(" + std::string(c.layout) +
                      ", binding = 0) buffer B { float a; float b[2]; float c; } b;\n"
                      "void main() { b." +
                      c.member + " = u; }\n"),
                  1)
            << c.layout << " " << c.member;
        const std::vector<lir_node *> stores = nodes("main", CMPBE_OP_STORE);
        ASSERT_EQ(stores.size(), 1u);
        const lir_node *address = lir_node_get_operand(stores[0], 0);
        // The member's offset, then the element's, from the buffer's
        // address as the driver's buffer uniform holds it.
        int64_t offset = -1;
        for (; address->opcode == CMPBE_OP_ADD; address = lir_node_get_operand(address, 0))
            offset = (offset < 0 ? 0 : offset) + lir_const_get_lane_int(lir_node_get_operand(address, 1), 0);
        EXPECT_EQ(offset, c.offset) << c.layout << " " << c.member;
        ASSERT_EQ(address->opcode, CMPBE_OP_MEM_194);
        EXPECT_EQ(address->type, lir_type_make_pointer(LIR_SIZE_CLASS_64, 7));
        EXPECT_STREQ(lir_node_get_operand(address, 0)->payload.symbol->name, "gl_vexa_SSBOVertex");
    }
}

// The entry's point-size write: the transform-feedback copy of the value,
// then the value clamped to the driver's limits; the position is copied
// before its viewport transform.
TEST_F(LirGenStores, PointSizeAndPositionWritesOfTheEntry)
{
    ASSERT_EQ(run(VS "uniform float s;\nvoid main() { gl_PointSize = s; gl_Position = vec4(s); }\n"), 1);
    const std::vector<lir_node *> writes = nodes("__start", CMPBE_OP_OUTPUT_STORE_F);
    std::vector<std::string> targets;
    const lir_node *size_write = nullptr;
    const lir_node *size_copy = nullptr;
    for (const lir_node *w : writes) {
        const lir_node *address = lir_node_get_operand(w, 0);
        ASSERT_EQ(address->opcode, CMPBE_OP_SYMBOL_ADDRESS);
        targets.push_back(address->payload.symbol->name);
        if (targets.back() == "gl_PointSize")
            size_write = w;
        if (targets.back() == "gl_vexa_XFB_PointSize")
            size_copy = w;
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"gl_vexa_XFB_PointSize", "gl_PointSize", "gl_vexa_XFB_Position",
                                                 "gl_Position"}));
    ASSERT_NE(size_write, nullptr);
    ASSERT_NE(size_copy, nullptr);
    const lir_node *clamped = lir_node_get_operand(size_write, 1);
    ASSERT_EQ(clamped->opcode, CMPBE_OP_FCLAMP);
    EXPECT_EQ(lir_node_get_operand(clamped, 0), lir_node_get_operand(size_copy, 1)) << "the copy is unclamped";
    for (uint32_t i = 1; i < 3; i++) {
        const lir_node *limit = lir_node_get_operand(clamped, i);
        ASSERT_EQ(limit->opcode, CMPBE_OP_FEXT) << "highp: the 16-bit limit widened";
        const lir_node *read = lir_node_get_operand(lir_node_get_operand(limit, 0), 0);
        ASSERT_EQ(read->opcode, CMPBE_OP_MEM_194);
        EXPECT_STREQ(lir_node_get_operand(read, 0)->payload.symbol->name, "gl_vexa_PointSizeParameters");
    }
}

// The position and point-size transforms of the entry's output writes: on
// plain outputs and on the members of a redeclared gl_PerVertex block
// wherever GL_OES_shader_io_blocks is in force (by directive, or by the
// version), and on neither under the pragma that turns output rewrites
// off.
TEST_F(LirGenStores, OutputTransformsOfPlainOutputsAndPerVertexMembers)
{
    // What the entry writes to each stage output (the symbol's name, with
    // ".N" for member N of a block addressed by a constant index) and the
    // operation that made the value.
    const auto output_writes = [this] {
        std::vector<std::pair<std::string, uint32_t>> writes;
        for (const lir_node *w : nodes("__start", CMPBE_OP_OUTPUT_STORE_F)) {
            const lir_node *address = lir_node_get_operand(w, 0);
            std::string name;
            if (address->opcode == CMPBE_OP_ACCESS_CHAIN && lir_node_num_operands(address) == 2 &&
                lir_node_get_operand(address, 0)->opcode == CMPBE_OP_SYMBOL_ADDRESS &&
                lir_node_get_operand(address, 1)->opcode == CMPBE_OP_CONSTANT)
                name = std::string(lir_node_get_operand(address, 0)->payload.symbol->name) + "." +
                       std::to_string(lir_const_get_lane_int(lir_node_get_operand(address, 1), 0));
            else if (address->opcode == CMPBE_OP_SYMBOL_ADDRESS)
                name = address->payload.symbol->name;
            writes.emplace_back(name, lir_node_get_operand(w, 1)->opcode);
        }
        return writes;
    };
    const std::string body = "uniform float s;\nvoid main() { gl_PointSize = s; gl_Position = vec4(s); }\n";
    const std::string block = "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n";
    const std::string off = "#pragma disable_vertex_shader_output_rewrites\n";
    const std::string io_blocks = "#extension GL_OES_shader_io_blocks : enable\n";
    using Writes = std::vector<std::pair<std::string, uint32_t>>;
    // The entry writes what main left in the outputs' private copies.
    const Writes plain = {{"gl_vexa_XFB_PointSize", CMPBE_OP_LOAD},
                          {"gl_PointSize", CMPBE_OP_FCLAMP},
                          {"gl_vexa_XFB_Position", CMPBE_OP_LOAD},
                          {"gl_Position", CMPBE_OP_VIEWPORT_TRANSFORM}};
    const Writes members = {{"gl_vexa_XFB_Position", CMPBE_OP_LOAD},
                            {"gl_PerVertex.0", CMPBE_OP_VIEWPORT_TRANSFORM},
                            {"gl_vexa_XFB_PointSize", CMPBE_OP_LOAD},
                            {"gl_PerVertex.1", CMPBE_OP_FCLAMP}};
    const struct {
        const char *name;
        std::string source;
        Writes writes;
    } cases[] = {
        {"plain", VS + body, plain},
        {"plain, rewrites off", VS + off + body, {{"gl_PointSize", CMPBE_OP_LOAD}, {"gl_Position", CMPBE_OP_LOAD}}},
        {"block, 3.20", "#version 320 es\n" + block + body, members},
        {"block, 3.10 with the extension", VS + io_blocks + block + body, members},
        {"block, rewrites off",
         "#version 320 es\n" + off + block + body,
         {{"gl_PerVertex.0", CMPBE_OP_LOAD}, {"gl_PerVertex.1", CMPBE_OP_LOAD}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(c.source), 1) << session.log_text();
        EXPECT_EQ(output_writes(), c.writes);
    }
}

// An element of an array of buffer blocks reads the address of its own
// binding: the block's binding plus the element.
TEST_F(LirGenStores, ElementsOfBufferBlockArraysTakeTheirBindingsAddress)
{
    ASSERT_EQ(run(VS "uniform float u;\nlayout(std430, binding = 1) buffer B { float a; float c; } b[3];\n"
                     "void main() { b[2].c = u; b[0].a = u; }\n"),
              1);
    const std::vector<lir_node *> stores = nodes("main", CMPBE_OP_STORE);
    ASSERT_EQ(stores.size(), 2u);
    const int64_t elements[2] = {2, -1};
    const int64_t offsets[2] = {4, -1};
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const lir_node *address = lir_node_get_operand(stores[i], 0);
        int64_t offset = -1;
        if (address->opcode == CMPBE_OP_ADD) {
            offset = lir_const_get_lane_int(lir_node_get_operand(address, 1), 0);
            address = lir_node_get_operand(address, 0);
        }
        EXPECT_EQ(offset, offsets[i]);
        ASSERT_EQ(address->opcode, CMPBE_OP_MEM_194);
        // uniform offset + binding x 16, the binding the block's address
        // moved by the element.
        const lir_node *start = lir_node_get_operand(address, 1);
        ASSERT_EQ(start->opcode, CMPBE_OP_ADD);
        const lir_node *scaled = lir_node_get_operand(start, 1);
        ASSERT_EQ(scaled->opcode, CMPBE_OP_MUL);
        EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(scaled, 1), 0), 16);
        const lir_node *binding = lir_node_get_operand(scaled, 0);
        if (elements[i] < 0) {
            EXPECT_EQ(binding->opcode, CMPBE_OP_BITCAST) << "element 0 adds nothing";
            continue;
        }
        ASSERT_EQ(binding->opcode, CMPBE_OP_ADD);
        EXPECT_EQ(lir_node_get_operand(binding, 0)->opcode, CMPBE_OP_BITCAST);
        EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(binding, 1), 0), elements[i]);
    }
}

// Uniform block members are byte offsets from 0 read through the block's
// pointer, whether the index is constant or not.
TEST_F(LirGenStores, UniformBlockMembersAreOffsetsFromZero)
{
    ASSERT_EQ(run(VS "layout(std140) uniform U { vec4 a; float f[4]; } u;\nuniform int k;\nout float o;\n"
                     "void main() { o = u.f[k] + u.a.y; }\n"),
              1);
    for (const lir_node *n : nodes("main", CMPBE_OP_SYMBOL_ADDRESS))
        EXPECT_STRNE(n->payload.symbol->name, "u") << "the block is no address";
    // u.a.y reads the whole block value (a, f[0] to f[3]); u.f[k] one float.
    std::vector<int64_t> constant_offsets;
    uint32_t dynamic = 0;
    for (const lir_node *read : nodes("main", CMPBE_OP_MEM_194)) {
        const lir_node *pointer = lir_node_get_operand(read, 0);
        if (pointer->opcode != CMPBE_OP_SYMBOL_POINTER || std::string(pointer->payload.symbol->name) != "u")
            continue;
        const lir_node *offset = lir_node_get_operand(read, 1);
        EXPECT_EQ(offset->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1));
        if (offset->opcode == CMPBE_OP_CONSTANT) {
            constant_offsets.push_back(lir_const_get_lane_int(offset, 0));
            continue;
        }
        ASSERT_EQ(offset->opcode, CMPBE_OP_ADD);
        const lir_node *member = lir_node_get_operand(offset, 0);
        const lir_node *element = lir_node_get_operand(offset, 1);
        if (element->opcode == CMPBE_OP_CONSTANT) {
            constant_offsets.push_back(lir_const_get_lane_int(member, 0) + lir_const_get_lane_int(element, 0));
            continue;
        }
        // 16 + k x 16 under std140.
        dynamic++;
        ASSERT_EQ(offset->opcode, CMPBE_OP_ADD);
        EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(offset, 0), 0), 16);
        const lir_node *scaled = lir_node_get_operand(offset, 1);
        ASSERT_EQ(scaled->opcode, CMPBE_OP_MUL);
        EXPECT_EQ(lir_node_get_operand(scaled, 0)->opcode, CMPBE_OP_MEM_194) << "k";
        EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(scaled, 1), 0), 16);
    }
    EXPECT_EQ(dynamic, 1u);
    std::sort(constant_offsets.begin(), constant_offsets.end());
    EXPECT_EQ(constant_offsets, (std::vector<int64_t>{0, 16, 32, 48, 64}));
}

// A default-block uniform's read addresses its symbol by an integer
// reference plus the byte offsets inside it, so the back end places just the
// symbols some read refers to; a uniform nobody reads is referred to by none.
TEST_F(LirGenStores, DefaultUniformReadsReferToTheirSymbol)
{
    struct Case {
        const char *declaration;
        const char *use;
        const char *symbol;
        std::vector<int64_t> offsets; // of the reads at constant places
        uint32_t dynamic;             // reads at an index known only at run time
    };
    const Case cases[] = {
        {"uniform float u;\n", "o = vec4(u);", "u", {0}, 0},
        {"uniform mat4 m;\n", "o = m[2];", "m", {32}, 0},
        {"uniform mat4 m;\n", "o = m * vec4(1.0);", "m", {0, 16, 32, 48}, 0},
        {"uniform vec4 a[3];\nuniform int k;\n", "o = a[k] + a[1];", "a", {16}, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(
            run(VS + std::string(c.declaration) + "uniform vec4 spare;\nout vec4 o;\nvoid main() { " + c.use + " }\n"),
            1)
            << c.use << session.log_text();
        std::vector<int64_t> offsets;
        uint32_t dynamic = 0;
        for (const lir_node *read : nodes("main", CMPBE_OP_MEM_194)) {
            const lir_node *pointer = lir_node_get_operand(read, 0);
            ASSERT_EQ(pointer->opcode, CMPBE_OP_SYMBOL_POINTER) << c.use;
            const std::string name = pointer->payload.symbol->name;
            EXPECT_NE(name, "spare") << c.use;
            if (name != c.symbol)
                continue;
            // Constant additions sum up; any other addition is an index.
            const lir_node *offset = lir_node_get_operand(read, 1);
            int64_t sum = 0;
            bool constant = true;
            for (; offset->opcode == CMPBE_OP_ADD; offset = lir_node_get_operand(offset, 0)) {
                const lir_node *own = lir_node_get_operand(offset, 1);
                if (own->opcode == CMPBE_OP_CONSTANT)
                    sum += lir_const_get_lane_int(own, 0);
                else
                    constant = false;
            }
            ASSERT_EQ(offset->opcode, CMPBE_OP_SYMBOL_INT_REF) << c.use;
            EXPECT_EQ(offset->payload.symbol, pointer->payload.symbol) << c.use;
            EXPECT_EQ(lir_type_get_kind(offset->type), LIR_TYPE_KIND_INT) << c.use;
            if (constant)
                offsets.push_back(sum);
            else
                dynamic++;
        }
        std::sort(offsets.begin(), offsets.end());
        EXPECT_EQ(offsets, c.offsets) << c.use;
        EXPECT_EQ(dynamic, c.dynamic) << c.use;
    }
}

// Under robustness a dynamic index into a sized array in private, shared
// or buffer memory is clamped (unsigned) against the array's last index,
// for reads and writes alike; without it nothing is clamped.
TEST_F(LirGenStores, RobustSizedArrays)
{
    const struct {
        const char *name;
        uint32_t stage;
        const char *source;
        int64_t last;
    } cases[] = {
        {"local read", vertex,
         VS "uniform int k;\nuniform float u;\nout float o;\n"
            "void main() { float a[5] = float[5](u, u, 2.0, u, 1.0); o = a[k]; }\n",
         4},
        {"local write", vertex,
         VS "uniform int k;\nuniform float u;\nout float o;\n"
            "void main() { float a[3] = float[3](1.0, 2.0, 3.0); a[k] = u; o = a[0] + a[1] + a[2]; }\n",
         2},
        {"buffer read", vertex,
         VS "uniform int k;\nout float o;\nlayout(std430, binding = 0) buffer B { vec4 head; float a[6]; } b;\n"
            "void main() { o = b.a[k]; }\n",
         5},
        {"buffer write", vertex,
         VS "uniform uint k;\nuniform float u;\nlayout(std430, binding = 0) buffer B { float a[7]; } b;\n"
            "void main() { b.a[k] = u; }\n",
         6},
        {"shared write", compute,
         "#version 310 es\nlayout(local_size_x = 8) in;\nshared float s[8];\n"
         "layout(std430, binding = 0) buffer B { float r; } b;\n"
         "void main() { s[gl_LocalInvocationIndex] = 1.0; barrier(); b.r = s[0]; }\n",
         7},
    };
    for (const auto &c : cases) {
        for (const bool robust : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (robust ? ", robust" : ""));
            prepare(c.source, c.stage);
            session.target->options->enable_robustness = robust ? 1 : 0;
            ASSERT_EQ(generate(), 1) << session.log_text();
            const std::vector<lir_node *> clamps = nodes("main", CMPBE_OP_UMIN);
            ASSERT_EQ(clamps.size(), robust ? 1u : 0u);
            if (!robust)
                continue;
            // umin(index, last index): a negative index is the largest.
            const lir_node *bound = lir_node_get_operand(clamps[0], 1);
            ASSERT_EQ(bound->opcode, CMPBE_OP_CONSTANT);
            EXPECT_EQ(lir_const_get_lane_int(bound, 0), c.last);
            EXPECT_NE(lir_node_get_operand(clamps[0], 0)->opcode, CMPBE_OP_CONSTANT);
        }
    }
}

// An index whose value generation knows is a constant offset; under
// robustness one past either end of a sized buffer array is the last
// element's.
TEST_F(LirGenStores, RobustKnownIndicesOfBufferArrays)
{
    const struct {
        int k;
        bool robust;
        int64_t offset;
    } cases[] = {{9, false, 36}, {9, true, 24}, {-1, true, 24}, {2, true, 8}, {6, true, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + (c.robust ? ", robust" : ""));
        prepare(VS "uniform float u;\nlayout(std430, binding = 0) buffer B { float a[7]; } b;\n"
                   "void main() { highp int k = " +
                    std::to_string(c.k) + "; b.a[k] = u; }\n",
                vertex);
        session.target->options->enable_robustness = c.robust ? 1 : 0;
        ASSERT_EQ(generate(), 1) << session.log_text();
        std::vector<lir_node *> stores;
        for (lir_node *store : nodes("main", CMPBE_OP_STORE))
            if (lir_type_get_kind(store->type) == LIR_TYPE_KIND_FLOAT)
                stores.push_back(store);
        ASSERT_EQ(stores.size(), 1u);
        const lir_node *address = lir_node_get_operand(stores[0], 0);
        ASSERT_EQ(address->opcode, CMPBE_OP_ADD);
        const lir_node *offset = lir_node_get_operand(address, 1);
        ASSERT_EQ(offset->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(lir_const_get_lane_int(offset, 0), c.offset);
    }
}

// Under robustness a dynamic index into a runtime-sized array is clamped
// (unsigned, so negative indices too) against the last index of the
// buffer; length() is that index plus one.
TEST_F(LirGenStores, RobustRuntimeSizedArrays)
{
    for (const bool robust : {false, true}) {
        prepare(VS "uniform int k;\nout float o;\nflat out int n;\n"
                   "layout(std430, binding = 0) buffer B { vec4 head; float a[]; } b;\n"
                   "void main() { o = b.a[k]; n = b.a.length(); }\n",
                vertex);
        session.target->options->enable_robustness = robust ? 1 : 0;
        ASSERT_EQ(generate(), 1) << robust;
        const std::vector<lir_node *> clamps = nodes("main", CMPBE_OP_UMIN);
        ASSERT_EQ(clamps.size(), robust ? 1u : 0u) << robust;
        // The length: the last index + 1, whatever the option.
        const std::vector<lir_node *> adds = nodes("main", CMPBE_OP_ADD);
        bool length_found = false;
        for (const lir_node *add : adds) {
            const lir_node *b = lir_node_get_operand(add, 1);
            length_found =
                length_found || (lir_type_get_kind(add->type) == LIR_TYPE_KIND_INT && b->opcode == CMPBE_OP_CONSTANT &&
                                 lir_const_is_int_splat(b, 1) && lir_node_get_operand(add, 0)->opcode == CMPBE_OP_SUB);
        }
        EXPECT_TRUE(length_found) << robust;
        if (robust) {
            // umin(k, last index): the bound is the buffer's last index.
            EXPECT_EQ(lir_node_get_operand(clamps[0], 1)->opcode, CMPBE_OP_SUB);
            expect_expected("access_robust_runtime_array");
        }
    }
}

} // namespace

namespace {

using namespace lir_gen_test;

// Built-in operators of the front end's table.
constexpr uint32_t atomic_add = 209;
constexpr uint32_t atomic_counter_increment = 219;

// The address routines one by one, in a function of their own.
class LirGenAddress : public LirGen {
  protected:
    void SetUp() override
    {
        prepare(VS "layout(binding = 0) uniform atomic_uint c[4];\nuniform int k;\n"
                   "layout(std430, binding = 0) buffer B { uvec4 v; } b;\n"
                   "void main() { atomicCounterIncrement(c[2]); atomicCounterIncrement(c[k]);\n"
                   "  atomicAdd(b.v.y, 1u); atomicAdd(b.v.zyx[k], 1u); }\n",
                vertex);
        gen_state = state();
        ASSERT_TRUE(lir_gen_declare_all_globals(gen_state, session.result, context));
        lir_function *function = lir_module_add_function(context, 0, nullptr, "probe", 0, 0, nullptr);
        ASSERT_NE(function, nullptr);
        gen_state->function = function;
        gen_state->block = lir_block_new(context, function);
        gen_state->entry_block = gen_state->block;
        ASSERT_NE(gen_state->block, nullptr);
    }

    // The built-in calls of main of the operator, in source order.
    std::vector<essl_node *> calls(uint32_t op)
    {
        std::vector<essl_node *> found;
        std::vector<essl_node *> work{defined("main")->definition};
        while (!work.empty()) {
            essl_node *node = work.back();
            work.pop_back();
            if (node == nullptr)
                continue;
            if (essl_node_kind(node) == ESSL_NODE_BUILTIN_CALL && node->op.number == op)
                found.push_back(node);
            for (uint32_t i = node->child_count; i-- != 0;)
                work.push_back(node->children[i]);
        }
        return found;
    }

    lir_node *constant(uint64_t value, uint32_t size_class)
    {
        return lir_build_int_const(context, gen_state->block, value, 1, size_class);
    }

    lir_gen_state *gen_state = nullptr;
};

// Index addresses: one address node, the indices in access order, narrow
// indices zero-extended to 32 bits.
TEST_F(LirGenAddress, AddressNodesHoldTheIndicesInOrder)
{
    lir_symbol *symbol = lir_module_new_symbol(context, "out_blocks", 1, 3, 1);
    ASSERT_NE(symbol, nullptr);
    lir_node *base = lir_node_new_symbol_address(context, gen_state->block, lir_gen_storage_pointer_type(17), symbol);
    ASSERT_NE(base, nullptr);
    // Element 2 of the block array, then its member 1.
    lir_node *element = lir_gen_element_address_const(context, gen_state->block, nullptr, 17, base, 2, 0);
    ASSERT_NE(element, nullptr);
    lir_node *member = lir_address_append_index(context, gen_state->block, element, constant(1, LIR_SIZE_CLASS_16));
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(member->opcode, CMPBE_OP_ACCESS_CHAIN);
    ASSERT_EQ(lir_node_num_operands(member), 3u);
    EXPECT_EQ(lir_node_get_operand(member, 0), base);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(member, 1), 0), 2);
    const lir_node *widened = lir_node_get_operand(member, 2);
    ASSERT_EQ(widened->opcode, CMPBE_OP_ZEXT);
    EXPECT_EQ(lir_type_get_element_size(widened->type), LIR_SIZE_CLASS_32);
    // An index put first goes right after the base.
    lir_node *first = lir_address_insert_index(context, gen_state->block, member, constant(7, LIR_SIZE_CLASS_32));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(lir_node_num_operands(first), 4u);
    EXPECT_EQ(lir_node_get_operand(first, 0), base);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(first, 1), 0), 7);
    EXPECT_EQ(lir_node_get_operand(first, 2), lir_node_get_operand(member, 1));
    EXPECT_EQ(lir_node_get_operand(first, 3), widened);
    // Byte addressing: element 0 is the base, element k adds k x stride.
    lir_node *byte_base =
        lir_node_new_symbol_address(context, gen_state->block, lir_gen_storage_pointer_type(26), symbol);
    EXPECT_EQ(lir_gen_element_address_const(context, gen_state->block, nullptr, 26, byte_base, 0, 16), byte_base);
    lir_node *third = lir_gen_element_address_const(context, gen_state->block, nullptr, 26, byte_base, 3, 16);
    ASSERT_EQ(third->opcode, CMPBE_OP_ADD);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(third, 1), 0), 48);
}

// Elements of atomic_uint arrays leave the base: their byte offset goes to
// the pending slot for the counter lowering.
TEST_F(LirGenAddress, AtomicCounterElementsFillThePendingSlot)
{
    const std::vector<essl_node *> increments = calls(atomic_counter_increment);
    ASSERT_EQ(increments.size(), 2u);
    essl_node *constant_element = increments[0]->children[0];
    lir_node *base = lir_gen_expr_in_mode(constant_element->children[0], gen_state, LIR_GEN_MODE_ADDRESS);
    lir_node *address = lir_gen_expr_in_mode(constant_element, gen_state, LIR_GEN_MODE_ADDRESS);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address, base);
    ASSERT_NE(gen_state->pending_counter_offset, nullptr);
    EXPECT_EQ(lir_const_get_lane_int(gen_state->pending_counter_offset, 0), 8);
    // A dynamic element adds index x 4 to what is pending.
    lir_node *before = gen_state->pending_counter_offset;
    address = lir_gen_expr_in_mode(increments[1]->children[0], gen_state, LIR_GEN_MODE_ADDRESS);
    ASSERT_NE(address, nullptr);
    // A counter is named by an integer reference to its symbol, not a
    // pointer.
    ASSERT_EQ(address->opcode, CMPBE_OP_SYMBOL_INT_REF);
    EXPECT_EQ(address->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1));
    EXPECT_EQ(address->payload.symbol, base->payload.symbol);
    ASSERT_EQ(gen_state->pending_counter_offset->opcode, CMPBE_OP_ADD);
    EXPECT_EQ(lir_node_get_operand(gen_state->pending_counter_offset, 0), before);
    const lir_node *scaled = lir_node_get_operand(gen_state->pending_counter_offset, 1);
    ASSERT_EQ(scaled->opcode, CMPBE_OP_MUL);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(scaled, 1), 0), 4);
}

// The memory operand of an atomic is the address of its one component: a
// constant offset, or the lane read from a table of the swizzle.
TEST_F(LirGenAddress, ComponentAddressesOfTheMemoryBuiltins)
{
    const std::vector<essl_node *> adds = calls(atomic_add);
    ASSERT_EQ(adds.size(), 2u);
    ASSERT_TRUE(lir_gen_operands(adds[0], gen_state, LIR_GEN_MODE_ADDRESS));
    lir_node *vector = gen_state->operands[0];
    ASSERT_TRUE(lir_gen_component_address(adds[0]->children[0], gen_state));
    lir_node *y = gen_state->operands[0];
    ASSERT_EQ(y->opcode, CMPBE_OP_ADD);
    EXPECT_EQ(lir_node_get_operand(y, 0), vector);
    const lir_node *offset = lir_node_get_operand(y, 1);
    ASSERT_EQ(offset->opcode, CMPBE_OP_ZEXT);
    EXPECT_EQ(lir_type_get_element_size(offset->type), LIR_SIZE_CLASS_64);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(offset, 0), 0), 4);
    // zyx[k]: the lane of the selection (2, 1, 0) at k, times 4 bytes.
    ASSERT_TRUE(lir_gen_operands(adds[1], gen_state, LIR_GEN_MODE_ADDRESS));
    ASSERT_TRUE(lir_gen_component_address(adds[1]->children[0], gen_state));
    lir_node *dynamic = gen_state->operands[0];
    ASSERT_EQ(dynamic->opcode, CMPBE_OP_ADD);
    const lir_node *bytes = lir_node_get_operand(dynamic, 1);
    ASSERT_EQ(bytes->opcode, CMPBE_OP_ZEXT);
    const lir_node *product = lir_node_get_operand(bytes, 0);
    ASSERT_EQ(product->opcode, CMPBE_OP_MUL);
    const lir_node *lane = lir_node_get_operand(product, 0);
    ASSERT_EQ(lane->opcode, CMPBE_OP_LOAD);
    EXPECT_EQ(lane->payload.imm.value, 1u);
    const lir_node *entry = lir_node_get_operand(lane, 0);
    ASSERT_EQ(entry->opcode, CMPBE_OP_ADD);
    const lir_node *table = lir_node_get_operand(entry, 0);
    ASSERT_EQ(table->opcode, CMPBE_OP_SYMBOL_ADDRESS);
    const lir_symbol *symbol = table->payload.symbol;
    EXPECT_EQ(std::string(symbol->name).rfind("const_swz_", 0), 0u);
    EXPECT_EQ(symbol->size, 12u) << "three 32-bit entries";
    EXPECT_EQ(symbol->alignment, 1u);
    ASSERT_NE(symbol->members, nullptr);
    for (int64_t i = 0; i < 3; i++) {
        ASSERT_NE(symbol->members[i], nullptr);
        EXPECT_EQ(lir_const_get_lane_int(symbol->members[i], 0), 2 - i);
    }
    EXPECT_EQ(symbol->members[3], nullptr);
}

// Each swizzle table holds one 32-bit entry per lane and is sized by those
// bytes, so the tables the address allocation places one after the other
// in constant data never share a byte.
TEST_F(LirGenAccess, SwizzleTablesPlacedInConstantDataDoNotOverlap)
{
    ASSERT_EQ(run("#version 310 es\nlayout(local_size_x = 1) in;\nuniform int k;\n"
                  "layout(std430, binding = 0) buffer B { uvec4 v; uvec3 w; } b;\n"
                  "void main() { atomicAdd(b.v.zyx[k], 1u); atomicAdd(b.w.yx[k], 2u); atomicOr(b.v.wzyx[k], 4u); }\n",
                  compute),
              1)
        << session.log_text();
    std::vector<lir_symbol *> tables;
    for (const lir_symbol_entry *e = context->module->symbols[8]; e != nullptr; e = e->next)
        if (std::string(e->symbol->name).rfind("const_swz_", 0) == 0)
            tables.push_back(e->symbol);
    ASSERT_EQ(tables.size(), 3u);
    cmpbep_pool pool;
    ASSERT_EQ(cmpbep_pool_init(&pool, 0, cmpbep_pool_get_allocator(context->pool)), 1);
    lir_addr_state addr{};
    addr.context = context;
    addr.pool = &pool;
    ASSERT_TRUE(lir_addr_collect_symbols(&addr));
    ASSERT_TRUE(lir_addr_assign_locations(&addr, false, false, false));
    cmpbep_pool_destroy(&pool);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const lir_symbol *table : tables) {
        SCOPED_TRACE(table->name);
        uint64_t entries = 0;
        while (table->members[entries] != nullptr)
            entries++;
        EXPECT_EQ(table->size, 4 * entries);
        ASSERT_NE(table->address, LIR_SYMBOL_UNPLACED);
        // The bytes the entries' loads read.
        ranges.emplace_back(table->address, table->address + 4 * entries);
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); i++)
        EXPECT_LE(ranges[i - 1].second, ranges[i].first) << i;
}

// Resource-table entries: per-lane fields of a size read, the word and
// address fields, and descriptor set 2 for GLSL on SPIR-V.
TEST_F(LirGenAddress, ResourceTableReads)
{
    struct Case {
        uint32_t lanes;
        uint32_t dimensions;
        bool layered;
        std::vector<int64_t> fields;
    };
    const Case cases[] = {
        {1, 1, false, {4}},
        {2, 2, false, {4, 6}},
        {3, 2, true, {4, 6, 24}},
        {3, 3, false, {4, 6, 28}},
    };
    for (const Case &c : cases) {
        lir_node *index = constant(5, LIR_SIZE_CLASS_32);
        lir_node *set = constant(1, LIR_SIZE_CLASS_32);
        const lir_type type = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, c.lanes);
        lir_node *read = lir_gen_srt_read_lanes(context, gen_state->block, index, set, type, c.dimensions, c.layered);
        ASSERT_NE(read, nullptr);
        std::vector<int64_t> fields;
        std::vector<const lir_node *> reads;
        if (c.lanes == 1) {
            reads.push_back(read);
        } else {
            ASSERT_EQ(read->opcode, CMPBE_OP_COMBINE);
            for (uint32_t i = 0; i < lir_node_num_operands(read); i++) {
                const lir_node *part = lir_node_get_operand(read, i);
                if (part->opcode == CMPBE_OP_SWIZZLE)
                    reads.push_back(lir_node_get_operand(part, 0));
            }
        }
        for (const lir_node *r : reads) {
            ASSERT_EQ(r->opcode, CMPBE_OP_MEM_194);
            // offset = index x 32 + field
            const lir_node *offset = lir_node_get_operand(r, 1);
            ASSERT_EQ(offset->opcode, CMPBE_OP_ADD);
            EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(lir_node_get_operand(offset, 0), 1), 0), 32);
            fields.push_back(lir_const_get_lane_int(lir_node_get_operand(offset, 1), 0));
            const lir_node *table = lir_node_get_operand(r, 0);
            ASSERT_EQ(table->opcode, CMPBE_OP_FORWARD_74);
            EXPECT_EQ(lir_node_get_operand(table, 0), set);
        }
        EXPECT_EQ(fields, c.fields);
    }
    // 32-bit sizes are read as 16-bit lanes and widened.
    lir_node *wide =
        lir_gen_srt_read_size(context, gen_state->block, constant(0, LIR_SIZE_CLASS_32), constant(0, LIR_SIZE_CLASS_32),
                              lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2), 2, false);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->opcode, CMPBE_OP_ZEXT);
    EXPECT_EQ(lir_type_get_element_size(lir_node_get_operand(wide, 0)->type), LIR_SIZE_CLASS_16);
    // The word at field 4 and the address at field 8; on SPIR-V set 2.
    session.target->options->essl_on_spirv = 1;
    lir_node *word = lir_gen_srt_read_word(context, gen_state->block, constant(3, LIR_SIZE_CLASS_16),
                                           constant(0, LIR_SIZE_CLASS_32));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(lir_node_get_operand(word, 1), 1), 0), 4);
    const lir_node *set_operand = lir_node_get_operand(lir_node_get_operand(word, 0), 0);
    EXPECT_TRUE(lir_const_is_int_splat(set_operand, 2));
    lir_node *pointer = lir_gen_srt_read_pointer(context, gen_state->block, constant(3, LIR_SIZE_CLASS_32),
                                                 constant(0, LIR_SIZE_CLASS_32));
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->type, lir_type_make_pointer(LIR_SIZE_CLASS_64, 7));
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(lir_node_get_operand(pointer, 1), 1), 0), 8);
    session.target->options->essl_on_spirv = 0;
}

} // namespace

namespace {

using namespace lir_gen_test;

class LirGenCalls : public LirGenAccess {
  protected:
    // The value main stores into o4 (the last store to its symbol).
    const lir_node *stored_output()
    {
        const lir_node *value = nullptr;
        for (const lir_node *store : nodes("main", CMPBE_OP_STORE))
            if (lir_node_get_operand(store, 0)->opcode == CMPBE_OP_SYMBOL_ADDRESS)
                value = lir_node_get_operand(store, 1);
        return value;
    }
};

// Constructors are rewritten into swizzles, lane combinations and identity
// columns.
TEST_F(LirGenCalls, Constructors)
{
    struct Case {
        const char *name;
        const char *body;
    };
    const Case cases[] = {
        {"ctor_vec4_of_scalar", "o4 = vec4(u);"},
        {"ctor_vec3_of_vec4", "o4 = vec4(vec3(u4), 1.0);"},
        {"ctor_vec4_of_vec2_and_float", "o4 = vec4(u2, u, 1.0);"},
        {"ctor_mat3_of_scalar", "mat3 m = mat3(u); o4 = vec4(m[0], m[1].y);"},
        {"ctor_mat3_of_mat4", "mat3 m = mat3(m4); o4 = vec4(m[2], 0.0);"},
        {"ctor_mat4_of_mat3", "mat4 m = mat4(m3); o4 = m[3] + m[2];"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run(std::string(VS) +
                      "uniform float u;\nuniform vec2 u2;\nuniform vec4 u4;\nuniform mat4 m4;\n"
                      "uniform mat3 m3;\nout vec4 o4;\nvoid main() { " +
                      c.body + " }\n"),
                  1)
            << c.name;
        expect_expected(c.name);
    }
    // vec4(u): one swizzle repeating lane 0.
    ASSERT_EQ(run(VS "uniform float u;\nout vec4 o4;\nvoid main() { o4 = vec4(u); }\n"), 1);
    const lir_node *splat = stored_output();
    ASSERT_NE(splat, nullptr);
    ASSERT_EQ(splat->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(lir_node_get_operand(splat, 0)->opcode, CMPBE_OP_MEM_194);
    EXPECT_EQ(count("main", CMPBE_OP_COMBINE), 0u);
    // vec3(u4): one swizzle of the first three lanes.
    ASSERT_EQ(run(VS "uniform vec4 u4;\nout vec3 o3;\nvoid main() { o3 = vec3(u4); }\n"), 1);
    EXPECT_EQ(count("main", CMPBE_OP_SWIZZLE), 1u);
    EXPECT_EQ(count("main", CMPBE_OP_COMBINE), 0u);
    // vec4(u2, u): the whole vec2 and the float in one combination.
    ASSERT_EQ(run(VS "uniform vec2 u2;\nuniform vec2 w2;\nout vec4 o4;\nvoid main() { o4 = vec4(u2, w2); }\n"), 1);
    EXPECT_EQ(count("main", CMPBE_OP_COMBINE), 1u);
}

// The columns of the matrix constructors, stored into the variable.
TEST_F(LirGenCalls, MatrixConstructorColumns)
{
    struct Case {
        const char *source;
        uint32_t columns;
        // Per column: the constant lanes (as floats) a column must equal, or
        // empty for a column from the argument.
        std::vector<std::vector<double>> constant_columns;
    };
    const Case cases[] = {
        // mat3(2.0): the diagonal; a constant argument folds to constants.
        {"mat3 m = mat3(2.0);", 3, {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}},
        // mat4(m3): the fourth column is the identity's.
        {"mat4 m = mat4(m3);", 4, {{}, {}, {}, {0, 0, 0, 1}}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run(std::string(VS) + "uniform mat3 m3;\nout vec4 o4;\nvoid main() { " + c.source +
                      " o4 = vec4(m[0][0]); }\n"),
                  1)
            << c.source;
        // The column stores into m's alloca, in column order.
        std::vector<const lir_node *> columns;
        for (const lir_node *store : nodes("main", CMPBE_OP_STORE)) {
            const lir_node *address = lir_node_get_operand(store, 0);
            while (address->opcode == CMPBE_OP_ADD)
                address = lir_node_get_operand(address, 0);
            if (address->opcode == CMPBE_OP_ALLOCA)
                columns.push_back(lir_node_get_operand(store, 1));
        }
        ASSERT_EQ(columns.size(), c.columns) << c.source;
        for (uint32_t i = 0; i < c.columns; i++) {
            const std::vector<double> &want = c.constant_columns[i];
            if (want.empty())
                continue;
            const lir_node *column = columns[i];
            ASSERT_EQ(column->opcode, CMPBE_OP_CONSTANT) << c.source << " " << i;
            for (uint32_t r = 0; r < want.size(); r++) {
                const uint32_t bits = static_cast<uint32_t>(lir_const_get_lane_bits(column, r));
                float f = 0;
                memcpy(&f, &bits, sizeof f);
                EXPECT_EQ(f, want[r]) << c.source << " column " << i << " row " << r;
            }
        }
    }
}

// Calls: every argument a pointer to a fresh copy; a void call is the call
// itself, a float call its result 0.
TEST_F(LirGenCalls, CallsThroughFreshCopies)
{
    const std::string source = VS "struct S { vec4 a; vec4 b; };\nuniform vec4 u4;\nuniform S us;\nout vec4 o4;\n"
                                  "void f(S s, vec4 v, inout vec4 w) { w = s.a + v + w; }\n"
                                  "float g(float x) { return x; }\n"
                                  "void main() { S s = us; vec4 v = u4; vec4 w = u4; f(s, v, w); o4 = w * g(1.0); }\n";
    prepare(source, vertex);
    session.target->params_by_reference = 1;
    ASSERT_EQ(generate(), 1);
    const std::vector<lir_node *> calls = nodes("main", CMPBE_OP_CALL);
    ASSERT_EQ(calls.size(), 2u);
    const lir_node *void_call =
        calls[0]->payload.call.function == lir_module_find_function(context, "f") ? calls[0] : calls[1];
    EXPECT_EQ(lir_node_num_operands(void_call), 3u);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(lir_node_get_operand(void_call, i)->opcode, CMPBE_OP_ALLOCA) << i;
    // The 32-byte structure is one memory copy into its parameter's copy.
    const std::vector<lir_node *> copies = nodes("main", CMPBE_OP_MEM_198);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(lir_node_get_operand(copies[0], 0), lir_node_get_operand(void_call, 0));
    // The float call's value is its result 0.
    const std::vector<lir_node *> results = nodes("main", CMPBE_OP_CALL_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(lir_node_get_operand(results[0], 0)->payload.call.function, lir_module_find_function(context, "g"));
    // w is copied in before the call and back after it: a store into the
    // copy before, a load of the copy after.
    const lir_node *w_copy = lir_node_get_operand(void_call, 2);
    bool copied_back = false;
    for (const lir_node *load : nodes("main", CMPBE_OP_LOAD))
        copied_back = copied_back || lir_node_get_operand(load, 0) == w_copy;
    EXPECT_TRUE(copied_back);
    bool copied_in = false;
    for (const lir_node *store : nodes("main", CMPBE_OP_STORE))
        copied_in = copied_in || lir_node_get_operand(store, 0) == w_copy;
    EXPECT_TRUE(copied_in);
    expect_expected("call_fresh_copies");
}

// Functions taking their parameters by value: in arguments as values, out
// parameters from the call's results.
TEST_F(LirGenCalls, CallsByValue)
{
    prepare(VS "uniform float u;\nout vec4 o4;\n"
               "float f(float x, out float y) { y = x + x; return x; }\n"
               "void main() { float y; float r = f(u, y); o4 = vec4(r, y, 0.0, 1.0); }\n",
            vertex);
    session.target->params_by_reference = 0;
    ASSERT_EQ(generate(), 1);
    const std::vector<lir_node *> calls = nodes("main", CMPBE_OP_CALL);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(lir_node_num_operands(calls[0]), 1u);
    EXPECT_EQ(lir_node_get_operand(calls[0], 0)->opcode, CMPBE_OP_MEM_194);
    // y is result 0, the return value result 1.
    std::vector<uint32_t> indices;
    for (const lir_node *result : nodes("main", CMPBE_OP_CALL_RESULT))
        indices.push_back(result->payload.imm.value);
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1}));
    expect_expected("call_by_value");
}

// An out argument of a built-in is received in a temporary and then stored
// into the argument.
TEST_F(LirGenCalls, BuiltinOutArgumentsGoThroughATemporary)
{
    ASSERT_EQ(run(VS "uniform float u;\nout vec4 o4;\n"
                     "void main() { int e; float m = frexp(u, e); o4 = vec4(m, float(e), 0.0, 1.0); }\n"),
              1);
    const std::vector<lir_node *> exponents = nodes("main", CMPBE_OP_FREXP_EXP);
    ASSERT_EQ(exponents.size(), 1u);
    // The exponent goes into the temporary's alloca, whose value then goes
    // into e's alloca.
    const lir_node *temporary = nullptr;
    for (const lir_node *store : nodes("main", CMPBE_OP_STORE))
        if (lir_node_get_operand(store, 1) == exponents[0])
            temporary = lir_node_get_operand(store, 0);
    ASSERT_NE(temporary, nullptr);
    ASSERT_EQ(temporary->opcode, CMPBE_OP_ALLOCA);
    const lir_node *variable = nullptr;
    for (const lir_node *store : nodes("main", CMPBE_OP_STORE)) {
        const lir_node *value = lir_node_get_operand(store, 1);
        if (lir_node_get_operand(store, 0) != temporary &&
            (value == exponents[0] || (value->opcode == CMPBE_OP_LOAD && lir_node_get_operand(value, 0) == temporary)))
            variable = lir_node_get_operand(store, 0);
    }
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->opcode, CMPBE_OP_ALLOCA);
    EXPECT_NE(variable, temporary);
    expect_expected("builtin_out_argument");
}

// A dynamic index into a matrix value that is no variable goes through a
// spill temporary; a constant one takes the column directly.
TEST_F(LirGenCalls, MatrixValuesIndexedAtRunTime)
{
    struct Case {
        const char *name;
        const char *index;
        size_t spill_stores;
    };
    for (const Case c : {Case{"matrix_value_dynamic_index", "k", 2}, Case{"matrix_value_constant_index", "1", 0}}) {
        ASSERT_EQ(run(VS "uniform vec2 a;\nuniform vec2 b;\nuniform int k;\nout vec2 o;\n"
                         "void main() { o = mat2(a, b)[" +
                      std::string(c.index) + "]; }\n"),
                  1)
            << c.name;
        size_t column_stores = 0;
        for (const lir_node *store : nodes("main", CMPBE_OP_STORE)) {
            const lir_node *address = lir_node_get_operand(store, 0);
            while (address->opcode == CMPBE_OP_ADD)
                address = lir_node_get_operand(address, 0);
            column_stores += address->opcode == CMPBE_OP_ALLOCA ? 1 : 0;
        }
        EXPECT_EQ(column_stores, c.spill_stores) << c.name;
        expect_expected(c.name);
    }
}

} // namespace

namespace {

using namespace lir_gen_test;

// After a call a local is read again from its place; a uniform keeps its
// value for the rest of the block.
TEST_F(LirGenCalls, CallsDropTheBlockValuesButUniforms)
{
    for (const bool call : {false, true}) {
        prepare(std::string(VS "uniform vec4 u4;\nout vec4 o4;\nvoid f() { o4 = vec4(0.0); }\n"
                               "void main() { vec4 x = u4; ") +
                    (call ? "f(); " : "") + "o4 = x + u4; }\n",
                vertex);
        session.target->params_by_reference = 1;
        ASSERT_EQ(generate(), 1) << call;
        size_t local_loads = 0;
        for (const lir_node *load : nodes("main", CMPBE_OP_LOAD))
            local_loads += lir_node_get_operand(load, 0)->opcode == CMPBE_OP_ALLOCA ? 1 : 0;
        EXPECT_EQ(local_loads, call ? 1u : 0u) << call;
        EXPECT_EQ(count("main", CMPBE_OP_MEM_194), 1u) << call;
    }
}

} // namespace

namespace {

using namespace lir_gen_test;

// Non-square row-major matrices in a buffer: a row holds one scalar per
// column, so its stride is that of a vector of the column count (std430:
// 8 bytes for the rows of a mat2x3, 16 for those of a mat3x2; std140
// rounds both to 16). The element chosen at run time, the elements of a
// whole-matrix store and the member after the matrix all follow it.
TEST_F(LirGenStores, RowStridesOfNonSquareRowMajorMatrices)
{
    const struct {
        const char *type;
        const char *layout;
        uint32_t columns, rows;
        int64_t row_stride, size;
    } cases[] = {
        {"mat2x3", "std430", 2, 3, 8, 24},  {"mat3x2", "std430", 3, 2, 16, 32}, {"mat2x3", "std140", 2, 3, 16, 48},
        {"mat3x2", "std140", 3, 2, 16, 32}, {"mat2x4", "std430", 2, 4, 8, 32},  {"mat4x2", "std430", 4, 2, 16, 32},
    };
    // The constant byte offset of an address from the buffer's start.
    const auto offset_of = [](const lir_node *address) {
        int64_t offset = 0;
        while (address->opcode == CMPBE_OP_ADD && lir_node_get_operand(address, 1)->opcode == CMPBE_OP_CONSTANT) {
            offset += lir_const_get_lane_int(lir_node_get_operand(address, 1), 0);
            address = lir_node_get_operand(address, 0);
        }
        return offset;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.layout);
        ASSERT_EQ(run(std::string(VS "uniform float u;\nuniform int c;\nuniform int r;\nuniform mat4 um;\nlayout(") +
                      c.layout + ", binding = 0) buffer B { vec4 head; layout(row_major) " + c.type +
                      " m; float after; } b;\n"
                      "void main() { b.m[c][r] = u; b.after = u; b.m = " +
                      c.type + "(um); }\n"),
                  1)
            << session.log_text();
        const std::vector<lir_node *> stores = nodes("main", CMPBE_OP_STORE);
        ASSERT_EQ(stores.size(), 2u + c.columns * c.rows);
        // m[c][r]: (m + r x the row stride) + c x 4.
        const lir_node *element = lir_node_get_operand(stores[0], 0);
        ASSERT_EQ(element->opcode, CMPBE_OP_ADD);
        const lir_node *rows = lir_node_get_operand(element, 0);
        ASSERT_EQ(rows->opcode, CMPBE_OP_ADD);
        const lir_node *row_offset = lir_node_get_operand(rows, 1);
        ASSERT_EQ(row_offset->opcode, CMPBE_OP_MUL);
        EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(row_offset, 1), 0), c.row_stride);
        const lir_node *columns = lir_node_get_operand(element, 1);
        ASSERT_EQ(columns->opcode, CMPBE_OP_MUL);
        EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(columns, 1), 0), 4);
        EXPECT_EQ(offset_of(lir_node_get_operand(rows, 0)), 16) << "the matrix after head";
        // The member after the matrix.
        EXPECT_EQ(offset_of(lir_node_get_operand(stores[1], 0)), 16 + c.size);
        // Element (i, j) of the whole matrix at m + i x 4 + j x the row stride.
        std::vector<int64_t> got, want;
        for (size_t k = 2; k < stores.size(); k++)
            got.push_back(offset_of(lir_node_get_operand(stores[k], 0)));
        for (uint32_t i = 0; i < c.columns; i++)
            for (uint32_t j = 0; j < c.rows; j++)
                want.push_back(16 + 4 * i + c.row_stride * j);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// m[c][r] with a row chosen at run time in a row-major matrix in a buffer:
// the element's address is m + r x the row stride + c x the scalar size.
TEST_F(LirGenStores, RowMajorElementAddresses)
{
    ASSERT_EQ(run(VS "uniform float u;\nuniform int c;\nuniform int r;\n"
                     "layout(std430, binding = 0) buffer B { vec4 head; layout(row_major) mat3 m; } b;\n"
                     "void main() { b.m[c][r] = u; }\n"),
              1);
    const std::vector<lir_node *> stores = nodes("main", CMPBE_OP_STORE);
    ASSERT_EQ(stores.size(), 1u);
    const lir_node *address = lir_node_get_operand(stores[0], 0);
    EXPECT_EQ(lanes(lir_node_get_operand(stores[0], 1)), 1u);
    // ((m + r x 16) + c x 4), m at byte 16 of the block.
    ASSERT_EQ(address->opcode, CMPBE_OP_ADD);
    const lir_node *columns = lir_node_get_operand(address, 1);
    ASSERT_EQ(columns->opcode, CMPBE_OP_MUL);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(columns, 1), 0), 4);
    const lir_node *rows = lir_node_get_operand(address, 0);
    ASSERT_EQ(rows->opcode, CMPBE_OP_ADD);
    const lir_node *row_offset = lir_node_get_operand(rows, 1);
    ASSERT_EQ(row_offset->opcode, CMPBE_OP_MUL);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(row_offset, 1), 0), 16);
    const lir_node *matrix = lir_node_get_operand(rows, 0);
    ASSERT_EQ(matrix->opcode, CMPBE_OP_ADD);
    EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(matrix, 1), 0), 16);
    // Both indices widened to the pointer's class.
    EXPECT_EQ(lir_node_get_operand(columns, 0)->opcode, CMPBE_OP_ZEXT);
    EXPECT_EQ(lir_node_get_operand(row_offset, 0)->opcode, CMPBE_OP_ZEXT);
    expect_expected("access_row_major_element");
}

// A column of a matrix value is an operand of the value's aggregate; an
// index known to be past either end takes the last one (the unsigned
// minimum a clamped run-time index takes) rather than failing generation.
TEST_F(LirGenStores, KnownOutOfRangeColumnsOfAMatrixValue)
{
    const struct {
        int k;
        bool robust;
        uint32_t column;
    } cases[] = {{1, false, 1}, {1, true, 1}, {5, true, 2}, {5, false, 2}, {-1, true, 2}, {3, true, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + (c.robust ? ", robust" : ""));
        prepare(VS "uniform float u;\nout vec3 o;\n"
                   "void main() { highp int k = " +
                    std::to_string(c.k) + "; o = mat3(u, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0)[k]; }\n",
                vertex);
        session.target->options->enable_robustness = c.robust ? 1 : 0;
        ASSERT_EQ(generate(), 1) << session.log_text();
        const std::vector<lir_node *> lists = nodes("main", CMPBE_OP_VALUE_LIST_227);
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lir_node_num_operands(lists[0]), 3u);
        const std::vector<lir_node *> stores = nodes("main", CMPBE_OP_STORE);
        ASSERT_EQ(stores.size(), 2u); // k, then o
        EXPECT_EQ(lir_node_get_operand(stores[1], 1), lir_node_get_operand(lists[0], c.column));
    }
}

} // namespace

namespace {

using namespace lir_gen_test;

// Increments of components and elements store through their own targets:
// the sum has the component's type, and the post form yields the old value.
TEST_F(LirGenStores, IncrementsOfComponentsAndElements)
{
    struct Case {
        const char *name;
        const char *body;
        uint32_t opcode;
        uint32_t store_lanes;
    };
    const Case cases[] = {
        {"increment_lane", "vec4 v = u4; o = v.y++; o4 = v;", CMPBE_OP_COMBINE, 4},
        {"increment_dynamic_lane", "vec4 v = u4; o = ++v[k]; o4 = v;", CMPBE_OP_INSERT, 4},
        {"increment_element", "float a[3]; a[k] = u; o = a[k]--; o4 = vec4(a[k]);", CMPBE_OP_FSUB, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run(std::string(VS) +
                      "uniform vec4 u4;\nuniform float u;\nuniform int k;\nout float o;\nout vec4 o4;\n"
                      "void main() { " +
                      c.body + " }\n"),
                  1)
            << c.name;
        EXPECT_EQ(count("main", c.opcode), 1u) << c.name;
        // An insert takes the lane index, the value and the vector, in
        // that order (the order its rewrite into a select reads).
        for (const lir_node *insert : nodes("main", CMPBE_OP_INSERT)) {
            EXPECT_EQ(lir_type_get_kind(lir_node_get_operand(insert, 0)->type), LIR_TYPE_KIND_INT) << c.name;
            EXPECT_EQ(lanes(lir_node_get_operand(insert, 0)), 1u) << c.name;
            EXPECT_EQ(lanes(lir_node_get_operand(insert, 1)), 1u) << c.name;
            EXPECT_EQ(lir_node_get_operand(insert, 2)->type, insert->type) << c.name;
        }
        // Every store into a local is of the local's own width.
        for (const lir_node *store : nodes("main", CMPBE_OP_STORE)) {
            const lir_node *address = lir_node_get_operand(store, 0);
            while (address->opcode == CMPBE_OP_ADD)
                address = lir_node_get_operand(address, 0);
            if (address->opcode == CMPBE_OP_ALLOCA) {
                EXPECT_EQ(lanes(lir_node_get_operand(store, 1)), c.store_lanes) << c.name;
            }
        }
        expect_expected(c.name);
    }
}

} // namespace

namespace {

using namespace lir_gen_test;

// A call passes exactly the operands its callee's signature takes, under
// either convention, also for a parameter without a name.
TEST_F(LirGenCalls, CallsMatchTheirCalleesSignature)
{
    for (const uint32_t by_reference : {0u, 1u}) {
        prepare(VS "uniform float u;\nout vec4 o4;\nfloat f(float, float y) { return y; }\n"
                   "void main() { o4 = vec4(f(u, 2.0)); }\n",
                vertex);
        session.target->params_by_reference = by_reference;
        ASSERT_EQ(generate(), 1) << by_reference;
        const std::vector<lir_node *> calls = nodes("main", CMPBE_OP_CALL);
        ASSERT_EQ(calls.size(), 1u) << by_reference;
        const lir_function *f = lir_module_find_function(context, "f");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(lir_node_num_operands(calls[0]), f->param_count) << by_reference;
        EXPECT_EQ(lir_node_num_operands(calls[0]), 2u) << by_reference;
    }
}

} // namespace

namespace {

using namespace lir_gen_test;

// A member of a uniform block is a uniform read at its offset from the
// block's pointer; an element of a block array moves the pointer by its
// index.
TEST_F(LirGenStores, UniformBlockMembers)
{
    ASSERT_EQ(run(VS "layout(std140) uniform U { vec4 a; vec4 b; } u[2];\nuniform int k;\nout vec4 o4;\n"
                     "void main() { o4 = u[1].b + u[0].a; }\n"),
              1);
    // u[1].b + u[0].a: each a read at the member's offset from the block
    // pointer moved by the element's index.
    const std::vector<lir_node *> sums = nodes("main", CMPBE_OP_FADD);
    ASSERT_EQ(sums.size(), 1u);
    const int64_t expected[2][2] = {{1, 16}, {0, 0}};
    for (uint32_t i = 0; i < 2; i++) {
        const lir_node *read = lir_node_get_operand(sums[0], i);
        ASSERT_EQ(read->opcode, CMPBE_OP_MEM_194) << i;
        EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(read, 1), 0), expected[i][1]) << i;
        const lir_node *pointer = lir_node_get_operand(read, 0);
        ASSERT_EQ(pointer->opcode, CMPBE_OP_ADD) << i;
        EXPECT_EQ(lir_node_get_operand(pointer, 0)->opcode, CMPBE_OP_SYMBOL_POINTER) << i;
        EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(pointer, 1), 0), expected[i][0]) << i;
    }
    expect_expected("access_uniform_block_members");
}

} // namespace

namespace {

using namespace lir_gen_test;

// Shapes that combine the loads, stores, calls and constructors lower
// completely under both conventions; modules whose blocks all end read
// back and write again unchanged.
TEST_F(LirGenCalls, CombinedShapesLowerCompletely)
{
    struct Case {
        const char *body;
        bool by_value;
    };
    const Case cases[] = {
        {"S s; s.a[1] = u4; s.b.x = u; o4 = s.a[1] * s.b.x;", true},
        {"S s[2]; s[k].b = vec2(u); o4 = vec4(s[1].b, s[k].b);", true},
        {"mat3 m = mat3(u4.xyz, u4.yzw, u4.zwx); m[1] = m[2]; m[0].y = u; o4 = vec4(m[k], m[1][k]);", true},
        {"vec4 v = u4; v.wzyx = v; v.xy = v.yx; o4 = v;", true},
        {"ivec3 i = ivec3(k); i.z += 2; o4 = vec4(i, 1);", true},
        {"bvec2 b = bvec2(u > 0.0, k == 1); o4 = vec4(b.x ? 1.0 : 0.0, float(b.y), 0.0, 1.0);", true},
        {"buf.values[k] = u; buf.vs[1].zy = vec2(u); buf.m[1] = vec2(u); o4 = buf.vs[k] + vec4(buf.m[k], "
         "buf.values[1], u);",
         true},
        {"float a[4] = float[4](u, u, u, u); for (int i = 0; i < 4; i++) a[i] += float(i); o4 = vec4(a[0], a[1], "
         "a[2], a[k]);",
         true},
        {"mat2x3 m = mat2x3(mat3(u)); o4 = vec4(m[1], m[0].x);", true},
        {"vec2 w; float r = h(u, w); o4 = vec4(r, w, 1.0);", true},
        // Structures are passed by reference only.
        {"T t = T(u4, u4, vec2(u)); T r = t; g(r, t.c); o4 = r.a + vec4(t.c, 0.0, 0.0);", false},
    };
    for (const uint32_t by_reference : {0u, 1u})
        for (const Case &c : cases) {
            if (by_reference == 0 && !c.by_value)
                continue;
            SCOPED_TRACE(std::string(c.body) + (by_reference != 0 ? " (by reference)" : " (by value)"));
            prepare(std::string(VS) +
                        "struct S { vec4 a[2]; vec2 b; };\nstruct T { vec4 a; vec4 b; vec2 c; };\n"
                        "uniform vec4 u4;\nuniform float u;\nuniform int k;\n"
                        "layout(std430, binding = 0) buffer B { float values[4]; vec4 vs[2]; layout(row_major) mat2 m; "
                        "} buf;\nout vec4 o4;\n"
                        "void g(inout T t, out vec2 w) { t.c = t.c + vec2(1.0); w = t.c; }\n"
                        "float h(float x, out vec2 w) { w = vec2(x); return x; }\n"
                        "void main() { " +
                        c.body + " }\n",
                    vertex);
            session.target->params_by_reference = by_reference;
            ASSERT_EQ(generate(), 1);
            bool ended = true;
            for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next) {
                lir_block_iter iter;
                lir_function_blocks_list_begin(e->function, &iter);
                for (lir_block *block = lir_block_iter_next(&iter); block != nullptr;
                     block = lir_block_iter_next(&iter))
                    ended = ended && block->term_kind != CMPBE_TERM_KIND_UNKNOWN;
            }
            EXPECT_FALSE(dump(ended).empty());
        }
}

} // namespace
