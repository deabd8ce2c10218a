// IR generation's driver and type utilities: function signatures and
// names, the lowering frame under both calling conventions, entry points,
// the framebuffer-fetch read, type words and sampler offsets.

#include <algorithm>
#include <functional>
#include <vector>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

// Definitions that share a source name must get distinct LIR names. The two names are interleaved
// in the source so that a single counter shared by f and g would show up: the expected set is f,
// f$1, f$2 and g, g$1.
TEST_F(LirGen, OverloadsAreNumberedPerFirstOccurrence)
{
    prepare("#version 300 es\n"
            "float f(float x) { return x; }\n"
            "float g(float x) { return x; }\n"
            "float f(int x) { return float(x); }\n"
            "float g(int x) { return float(x); }\n"
            "float f(bool x) { return x ? 1.0 : 0.0; }\n"
            "void main() { gl_Position = vec4(f(1.0) + g(1.0) + f(1) + g(1) + f(true)); }\n",
            vertex);
    hollow_bodies();
    ASSERT_EQ(generate(), 1);
    // The names follow the definitions in the order the front end lists
    // them; each name's first occurrence keeps it.
    std::vector<std::string> names;
    for (const char *base : {"f", "g"}) {
        uint32_t seen = 0;
        for (uint32_t i = 0; i < session.result->functions.count; i++) {
            const essl_symbol *function = static_cast<const essl_symbol *>(session.result->functions.items[i]);
            // The front end's name is a pointer with a length, so the string is built from both
            // and the comparison does not rely on a terminator.
            if (std::string(function->name, size_t(function->name_length)) != base)
                continue;
            // For f the first match expects "f", the second "f$1" and the third "f$2"; the counter
            // restarts for g.
            std::string expected = seen == 0 ? base : std::string(base) + "$" + std::to_string(seen);
            EXPECT_NE(lir_module_find_function(context, expected.c_str()), nullptr) << expected;
            seen++;
        }
        // This also guards the loop above: if no definition matched the base name, no expectation
        // inside it would run and the test would pass without having looked at anything.
        EXPECT_EQ(seen, std::string(base) == "f" ? 3u : 2u);
    }
    // One past the highest number must be absent for both names, which shows that no definition
    // was added twice.
    EXPECT_EQ(lir_module_find_function(context, "f$3"), nullptr);
    EXPECT_EQ(lir_module_find_function(context, "g$2"), nullptr);
    expect_expected("overloads");
}

// One source is taken through both calling conventions. Function h mixes in, out, inout, vector
// and array parameters, while u has parameters that lose their declarations, so the two cover both
// the type and the count of what a signature holds.
TEST_F(LirGen, SignaturesOfTheTwoConventions)
{
    const char *source =
        "#version 300 es\n"
        "float h(float a, out float b, inout int c, in vec2 d, float e[2]) { b = a; c = 1; return a; }\n"
        "void u(float, int b, float) { }\n"
        "void main() { float b; int c = 0; float e[2]; u(1.0, c, 2.0);\n"
        "  gl_Position = vec4(h(1.0, b, c, vec2(0.0), e)); }\n";
    const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
    const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    const lir_type vec2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);
    struct Case {
        uint32_t by_reference;
        std::vector<lir_type> params;
        std::vector<lir_type> results;
    };
    // By reference: a pointer per named parameter, the return value as the
    // result. By value: the in and inout values in; the out and inout values
    // and then the return value out (arrays have no LIR value type).
    const Case cases[] = {{1, {pointer, pointer, pointer, pointer, pointer}, {f32}},
                          {0, {f32, i32, vec2, 0}, {f32, i32, f32}}};
    for (const Case &c : cases) {
        prepare(source, vertex);
        // The convention has to be set before the functions are created, because both the
        // parameter and the result lists depend on it. It is set again in each round, after
        // prepare has run for that round.
        session.target->params_by_reference = c.by_reference;
        // This front end names unnamed parameters ("$$0", ...); a parameter
        // without a declaration is made here.
        essl_symbol *unnamed = defined("u");
        ASSERT_NE(unnamed, nullptr);
        // The first and third parameters of u lose their symbols and the middle one, b, keeps its
        // own. The list still has three entries, so the later count of 1 shows that entries
        // without a symbol are skipped rather than given an empty place.
        unnamed->parameters->symbol = nullptr;
        unnamed->parameters->next->next->symbol = nullptr;
        // This calls the step that creates the functions directly instead of running generate(),
        // because the signatures are all that is looked at here.
        EXPECT_TRUE(lir_gen_create_functions(state()));
        lir_function *h = lir_module_find_function(context, "h");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::vector<lir_type>(h->param_types, h->param_types + h->param_count), c.params);
        EXPECT_EQ(std::vector<lir_type>(h->ret_types, h->ret_types + h->ret_count), c.results);
        // Parameters without a declaration take no place.
        lir_function *u = lir_module_find_function(context, "u");
        ASSERT_NE(u, nullptr);
        ASSERT_EQ(u->param_count, 1u);
        // The one place left belongs to b, an int: a pointer by reference and an i32 by value. A
        // float here would mean that the wrong parameter had been kept.
        EXPECT_EQ(u->param_types[0], c.by_reference ? pointer : i32);
        EXPECT_EQ(u->ret_count, 0u);
        lir_function *start = lir_module_find_function(context, "__start");
        ASSERT_NE(start, nullptr);
        EXPECT_TRUE(start->is_entry);
        // Adding the two counts checks in one go that the generated start function takes nothing
        // and returns nothing, under either convention.
        EXPECT_EQ(start->param_count + start->ret_count, 0u);
    }
}

// Where the signature test looks at types, this one generates the whole unit and checks that the
// body agrees with the signature, for a function with an inout parameter and a return value (m)
// and for one with neither (n).
TEST_F(LirGen, FramesOfTheTwoConventions)
{
    const char *source = "#version 300 es\n"
                         "float m(float a, inout int c, mediump vec3 d) { c = 1; return a; }\n"
                         "void n(int a) { }\n"
                         "void main() { int c = 0; n(c); gl_Position = vec4(m(1.0, c, vec3(0.0))); }\n";
    struct Case {
        uint32_t by_reference;
        const char *expected;
        uint32_t results;
    };
    // By reference, m writes c through its pointer, so the float return value is the one result.
    // By value, the final c has to be handed back as well, which makes two results.
    for (const Case c : {Case{1, "convention_by_reference", 1}, Case{0, "convention_by_value", 2}}) {
        prepare(source, vertex);
        session.target->params_by_reference = c.by_reference;
        hollow_bodies();
        ASSERT_EQ(generate(), 1) << c.expected;
        lir_function *m = lir_module_find_function(context, "m");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->ret_count, c.results) << c.expected;
        // The exit returns what the signature says.
        const lir_node *values = lir_block_get_terminator_value(m->cfg->exit);
        ASSERT_NE(values, nullptr);
        // The exit block's terminator value is a node with one operand per result. If this count
        // differed from ret_count, the body would return something other than what the signature
        // promises its callers.
        EXPECT_EQ(lir_node_num_operands(values), c.results);
        expect_expected(c.expected);
    }
}

// An entry point has no caller that could receive out or inout values, so such parameters must
// vanish from the front end's own list as well as from the LIR signature.
TEST_F(LirGen, AnEntryPointKeepsOnlyItsInParameters)
{
    prepare("#version 300 es\n"
            "void k(in float a, out float b, inout float c, int d, out int e) { }\n"
            "void main() { float b; float c = 0.0; int e; k(1.0, b, c, 2, e); gl_Position = vec4(b + c); }\n",
            vertex);
    hollow_bodies();
    essl_symbol *k = defined("k");
    ASSERT_NE(k, nullptr);
    // Function k is marked as an entry point by hand. This must happen before generate(), since
    // the parameters are dropped during generation.
    k->entry = 1;
    ASSERT_EQ(generate(), 1);
    uint32_t kept = 0;
    // The symbol's parameter list itself has been shortened: of the five parameters b, c and e are
    // gone, and a and d remain. The bit with value 2 in param_direction tells the dropped
    // directions from plain in, so no survivor may have it set.
    for (const essl_var_decl *p = k->parameters; p != nullptr; p = p->next, kept++)
        EXPECT_EQ(p->qualifiers.param_direction & 2u, 0u);
    EXPECT_EQ(kept, 2u);
    lir_function *function = lir_module_find_function(context, "k");
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->param_count, 2u);
    EXPECT_EQ(function->ret_count, 0u);
    ASSERT_NE(function->param_nodes, nullptr);
    for (uint32_t i = 0; i < 2; i++) {
        ASSERT_NE(function->param_nodes[i], nullptr);
        // Parameter indices are counted after the removal. In the source d is the fourth
        // parameter, but here its node must carry index 1; keeping the old index 3 would point
        // past the two parameters that are left.
        EXPECT_EQ(function->param_nodes[i]->payload.parameter_index, i);
    }
    expect_expected("entry_parameters");
}

TEST_F(LirGen, AFunctionThatCannotBeLoweredStaysAndFailsTheUnit)
{
    // memoryBarrier retagged as a built-in call of an operator without a
    // lowering (operator 1 has no opcode): the walk cannot lower it.
    prepare("#version 310 es\nuniform float u;\n"
            "void main() { memoryBarrier(); gl_Position = vec4(u); }\n",
            vertex);
    essl_symbol *main_function = defined("main");
    ASSERT_NE(main_function, nullptr);
    // The tree is walked with an explicit stack, starting at the definition of main. Null children
    // are pushed too and are skipped when popped.
    std::vector<essl_node *> pending{main_function->definition};
    uint32_t retagged = 0;
    while (!pending.empty()) {
        essl_node *n = pending.back();
        pending.pop_back();
        if (n == nullptr)
            continue;
        if (essl_node_kind(n) == ESSL_NODE_BUILTIN_CALL && n->op.number == 185) {
            n->op.number = 1;
            retagged++;
        }
        for (uint32_t i = 0; i < n->child_count; i++)
            pending.push_back(n->children[i]);
    }
    // Exactly one call must have been changed. If the operator number no longer matched
    // memoryBarrier, nothing would be retagged, and the failure expected below would be tested on
    // an ordinary shader.
    ASSERT_EQ(retagged, 1u);
    EXPECT_EQ(generate(), 0);
    // A failed body is reported through the return value, but the functions stay in the module.
    // Code that runs after a failure can therefore still find main and __start, and must not take
    // their presence as a sign of success.
    EXPECT_NE(lir_module_find_function(context, "main"), nullptr);
    EXPECT_NE(lir_module_find_function(context, "__start"), nullptr);
    // Nothing after the bodies is written.
    EXPECT_EQ(lir_metadata_get_string(module_metadata(), "entry_point_output_syms"), nullptr);
    expect_expected("failed_body", false);
}

// Two conditions have to hold before the old colour is read: the output is inout and the shader is
// not version 100. The second case drops the first condition and the third case drops the second.
TEST_F(LirGen, FramebufferFetchReadsInoutOutputsInTheEntryBlock)
{
    struct Case {
        const char *source;
        bool inout;
        // This is kept apart from the inout flag because the two differ in the version 100 case,
        // where the output is made inout and still no read is expected.
        bool reads;
        const char *expected;
    };
    // The front end offers GL_EXT_shader_framebuffer_fetch in no version,
    // so the tests switch it on and make the output inout after the front
    // end has run.
    const Case cases[] = {
        {"#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(0.5); }\n", true, true,
         "fetch_inout"},
        {"#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(0.5); }\n", false,
         false, "fetch_out"},
        {"#version 100\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(0.5); }\n", true, false,
         "fetch_100"},
    };
    for (const Case &c : cases) {
        prepare(c.source, fragment);
        hollow_bodies();
        // The extension is switched on in all three cases, so a missing read in the last two comes
        // from the qualifier or the version and not from a disabled extension.
        session.result->extensions->behaviours[ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH] = ESSL_BEHAVIOUR_ENABLED;
        ASSERT_NE(session.result->entry_outputs[0], nullptr);
        // The output is reached through the first entry output rather than by name, so the same
        // code serves both the declared color and the built-in gl_FragColor.
        essl_symbol *output = essl_node_get_referenced_declaration(session.result->entry_outputs[0]);
        ASSERT_NE(output, nullptr);
        if (c.inout)
            output->qualifiers.storage = ESSL_STORAGE_INOUT;
        EXPECT_EQ(generate(), 1) << c.expected;
        lir_function *entry = nullptr;
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            if (e->function->is_entry)
                entry = e->function;
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->cfg->entry, nullptr);
        // The inout output starts as the tile's colour, read and stored in
        // the entry block before it jumps to the body.
        uint32_t reads = 0;
        // The count covers the entry block alone. A read placed in a later block would leave it at
        // 0 and fail the first case, which is intended: the output must hold the tile's colour
        // before the body starts.
        for (const lir_node *node = entry->cfg->entry->first_node; node != nullptr; node = node->next)
            reads += node->opcode == CMPBE_OP_TILE_READ ? 1 : 0;
        EXPECT_EQ(reads, c.reads ? 1u : 0u) << c.expected;
        // The jump is expected in the cases without a read too, so the body has a block of its own
        // whether or not anything is loaded ahead of it.
        EXPECT_EQ(entry->cfg->entry->term_kind, CMPBE_TERM_KIND_JUMP) << c.expected;
        expect_expected(c.expected);
    }
}

TEST_F(LirGen, TypeWordsOfFrontEndTypes)
{
    prepare("#version 300 es\nvoid main() { }\n", vertex);
    cmpbep_pool *pool = session.frontend->pool;
    essl_type *vec2 = essl_type_new_basic(pool, ESSL_TYPE_FLOAT, 2, 3, 0);
    struct Case {
        essl_type *type;
        lir_type expected;
    };
    // In the basic types the third argument gives the vector size and the fourth selects the size
    // class: 2 gives class 1, 3 gives class 2, and the bool with 0 gets class 2. Samplers, images
    // and the other opaque kinds become a single integer. Matrices, arrays, structures, void and
    // the kind 61 have no type word and give 0.
    const Case cases[] = {
        {essl_type_new_basic(pool, ESSL_TYPE_FLOAT, 3, 2, 0), lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 3)},
        {essl_type_new_basic(pool, ESSL_TYPE_INT, 2, 3, 0), lir_type_make(LIR_TYPE_KIND_INT, 2, 2)},
        {essl_type_new_basic(pool, ESSL_TYPE_INT, 4, 3, 1), lir_type_make(LIR_TYPE_KIND_INT, 2, 4)},
        {essl_type_new_basic(pool, ESSL_TYPE_BOOL, 1, 0, 0), lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1)},
        {essl_type_new_basic(pool, ESSL_TYPE_SAMPLER_2D, 1, 2, 0), lir_type_make(LIR_TYPE_KIND_INT, 1, 1)},
        {essl_type_new_basic(pool, ESSL_TYPE_IMAGE_2D, 1, 3, 0), lir_type_make(LIR_TYPE_KIND_INT, 2, 1)},
        {essl_type_new_basic(pool, ESSL_TYPE_ATOMIC_UINT, 1, 3, 0), lir_type_make(LIR_TYPE_KIND_INT, 2, 1)},
        {essl_type_new_basic(pool, ESSL_TYPE_YUV_CSC_STANDARD, 1, 3, 0), lir_type_make(LIR_TYPE_KIND_INT, 2, 1)},
        {essl_type_new_basic(pool, 61, 1, 3, 0), 0},
        {essl_type_new_matrix(pool, vec2, 2), 0},
        {essl_type_new_array(pool, vec2, 3), 0},
        {essl_type_new_basic(pool, ESSL_TYPE_VOID, 1, 0, 0), 0},
        {essl_type_new_basic(pool, ESSL_TYPE_STRUCT, 1, 0, 0), 0},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.type, nullptr);
        EXPECT_EQ(lir_gen_type_of(c.type), c.expected) << "kind " << c.type->kind;
    }
    // A null type gives the same 0 as a type without a type word, so a caller cannot tell the two
    // apart from the result.
    EXPECT_EQ(lir_gen_type_of(nullptr), 0u);
}

TEST_F(LirGen, StoragePointerTypes)
{
    struct Case {
        uint32_t kind;
        uint32_t size_class;
        uint32_t space;
    };
    // Columns are storage kind, pointer size class and address space. Kind 1000 gets class 2 and
    // space 2, just as kinds 1 and 27 do, so a kind that large yields a usable pointer type
    // instead of an error.
    const Case cases[] = {{21, 1, 4}, {22, 1, 3}, {0, 3, 5},  {2, 3, 6}, {26, 3, 7},   {27, 2, 2},
                          {4, 2, 9},  {16, 2, 0}, {17, 2, 1}, {1, 2, 2}, {1000, 2, 2}, {5, 2, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(lir_gen_storage_pointer_type(c.kind), lir_type_make_pointer(c.size_class, c.space)) << c.kind;
    uint32_t features[HWFEAT_FEATURE_WORDS] = {};
    // With all feature bits clear the limit is 4 views; setting feature 71 alone raises it to 8.
    EXPECT_EQ(lir_get_max_num_views(features), 4u);
    hwfeat_set_feature(features, 71, 1);
    EXPECT_EQ(lir_get_max_num_views(features), 8u);
}

// Offsets are counted in samplers, not bytes. One S holds 1 + 3 + 1 = 5 of them, so a member
// starts at 0, 1 or 4 within its structure and s[1] starts at 5.
TEST_F(LirGen, SamplerOffsetsInStructureArrays)
{
    prepare("#version 300 es\nprecision mediump float;\n"
            "struct S { sampler2D a; sampler2D b[3]; sampler2D c; };\n"
            "uniform S s[2];\nout vec4 o;\n"
            "void main() { o = texture(s[1].c, vec2(0.0)) + texture(s[0].b[2], vec2(0.0)); }\n",
            fragment);
    // The local variable hides the fixture's method of the same name from its own declarator on,
    // so the call has to go through this.
    lir_gen_state &state = *this->state();
    // The offset arithmetic needs a block to be built in. An empty function with one block is made
    // by hand, because generate() is not run in this test.
    lir_function *function = lir_module_add_function(context, 0, nullptr, "offsets", 0, 0, nullptr);
    ASSERT_NE(function, nullptr);
    state.block = lir_block_new(context, function);
    ASSERT_NE(state.block, nullptr);
    // The texture calls' sampler arguments, found in the tree.
    std::vector<const essl_node *> samplers;
    std::vector<const essl_node *> work{session.result->unit};
    while (!work.empty()) {
        const essl_node *node = work.back();
        work.pop_back();
        if (node == nullptr)
            continue;
        // Two texture calls yield three entries. This test takes s[1].c, and also s[0].b, whose
        // type is an array of samplers and still counts as a sampler. The subscript s[0].b[2] is
        // picked up by the next test.
        if (node->type != nullptr && essl_type_is_sampler(node->type) && essl_node_kind(node) == ESSL_NODE_UNARY &&
            node->op.number == ESSL_OP_MEMBER_SELECT)
            samplers.push_back(node);
        if (node->type != nullptr && essl_type_is_sampler(node->type) && essl_node_kind(node) == ESSL_NODE_BINARY &&
            node->op.number == ESSL_OP_INDEX && node->children[0] != nullptr &&
            essl_node_kind(node->children[0]) == ESSL_NODE_UNARY)
            samplers.push_back(node);
        for (uint32_t i = 0; i < node->child_count; i++)
            work.push_back(node->children[i]);
    }
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_32, 4);
    std::vector<int64_t> offsets;
    for (const essl_node *lvalue : samplers) {
        lir_node *offset = nullptr;
        ASSERT_TRUE(lir_gen_opaque_offset(&state, lvalue, &offset, pointer));
        ASSERT_NE(offset, nullptr);
        EXPECT_EQ(offset->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1));
        // Fold the iadd and imul chain of constants.
        std::function<int64_t(const lir_node *)> value = [&](const lir_node *n) -> int64_t {
            // A constant ends the recursion. The function object has a declared type and is
            // captured by reference, which is what lets the lambda call itself by name.
            if (n->opcode == CMPBE_OP_CONSTANT)
                return lir_const_get_lane_int(n, 0);
            // A medium-precision index is widened to the pointer's size.
            if (n->opcode == CMPBE_OP_ZEXT) {
                EXPECT_EQ(lir_type_get_element_size(lir_node_get_operand(n, 0)->type), LIR_SIZE_CLASS_16);
                return value(lir_node_get_operand(n, 0));
            }
            // Anything that is neither a constant nor a widening is taken to have two operands.
            // Both are folded before the opcode is checked, so an unexpected opcode is reported as
            // a failure while the folding goes on.
            const int64_t a = value(lir_node_get_operand(n, 0));
            const int64_t b = value(lir_node_get_operand(n, 1));
            EXPECT_TRUE(n->opcode == CMPBE_OP_ADD || n->opcode == CMPBE_OP_MUL);
            return n->opcode == CMPBE_OP_ADD ? a + b : a * b;
        };
        offsets.push_back(value(offset));
    }
    // The order of the offsets depends on how the stack visits the tree. Sorting makes the
    // comparison independent of that order.
    std::sort(offsets.begin(), offsets.end());
    // s[0].b is 0 * 5 + 1, s[0].b[2] is 1 + 2 * 1 = 3 and s[1].c is
    // 1 * 5 + 4 = 9.
    EXPECT_EQ(offsets, (std::vector<int64_t>{1, 3, 9}));
    const essl_symbol *s = global("s");
    ASSERT_NE(s, nullptr);
    // Two elements of five samplers each make 10. The predicate decides what is counted, so the
    // same type gives 0 when asked for images.
    EXPECT_EQ(lir_gen_count_opaque(s->type, essl_type_is_sampler), 10u);
    EXPECT_EQ(lir_gen_count_opaque(s->type, essl_type_is_image), 0u);
}

} // namespace

namespace {

using namespace lir_gen_test;

// Appends the non-null nodes of a tree to the list, parents before their children and the last
// child first. The explicit stack keeps very deep trees off the call stack. Nodes reached by two
// paths are listed twice, which the storage count in the rewrite test relies on; a null root adds
// nothing.
void collect(const essl_node *root, std::vector<const essl_node *> &out)
{
    std::vector<const essl_node *> work{root};
    while (!work.empty()) {
        const essl_node *node = work.back();
        work.pop_back();
        if (node == nullptr)
            continue;
        out.push_back(node);
        for (uint32_t i = 0; i < node->child_count; i++)
            work.push_back(node->children[i]);
    }
}

// The root itself counts, so a bare storage node answers true. Each call lists the whole subtree
// again, which is affordable for the small trees used here.
bool holds_storage(const essl_node *root)
{
    std::vector<const essl_node *> nodes;
    collect(root, nodes);
    for (const essl_node *node : nodes)
        if (essl_node_kind(node) == ESSL_NODE_STORAGE_REF)
            return true;
    return false;
}

// The rewrite must leave the front end's tree untouched and copy no more than it needs. The nodes
// are listed before and after, and since nodes are compared by address, a shared subtree can be
// told from an equal copy.
TEST_F(LirGen, LocalReferencesBecomeStorageNodesCopyingOnWrite)
{
    prepare("#version 300 es\nuniform float g;\n"
            "float r(float p) { float k = g * 2.0; float l = p + g; return l * l + k; }\n"
            "void main() { gl_Position = vec4(r(1.0)); }\n",
            vertex);
    essl_symbol *r = defined("r");
    ASSERT_NE(r, nullptr);
    essl_node *body = r->definition;
    std::vector<const essl_node *> before;
    collect(body, before);
    lir_gen_state *s = state();
    cutils_ptrdict memo;
    // The lambda captures nothing, so it converts to the plain function pointer the dictionary
    // takes. The dictionary's memory comes from the temporary pool, which is handed back to the
    // lambda as its first argument.
    ASSERT_NE(cutils_ptrdict_init(
                  &memo, &temporary,
                  [](void *p, size_t size) { return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(p), size); }, nullptr),
              nullptr);
    essl_node *result = lir_gen_rewrite_local_refs(s, &memo, body);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, body);
    // A second rewrite with the same memo must return the same node, not a second copy.
    // Expressions that share a subtree thus go on sharing it after the rewrite.
    EXPECT_EQ(lir_gen_rewrite_local_refs(s, &memo, body), result);
    std::vector<const essl_node *> after;
    collect(result, after);
    std::vector<const essl_node *> still;
    collect(body, still);
    // Walking the old tree again must give the same addresses in the same order. A child pointer
    // replaced in place would change this list.
    EXPECT_EQ(still, before);
    std::vector<std::string> storage;
    uint32_t globals = 0;
    for (const essl_node *node : after) {
        const bool shared = std::find(before.begin(), before.end(), node) != before.end();
        // Subtrees without locals are shared, every node above a local is
        // a copy.
        EXPECT_EQ(shared, !holds_storage(node));
        if (essl_node_kind(node) == ESSL_NODE_VARIABLE_REF) {
            const essl_symbol *symbol = node->datum.symbol;
            EXPECT_EQ(symbol->scope_class, ESSL_SCOPE_CLASS_GLOBAL);
            globals++;
        }
        if (essl_node_kind(node) == ESSL_NODE_STORAGE_REF) {
            const essl_symbol *symbol = node->datum.storage_ref.symbol;
            // Storage nodes are unique per symbol: asking again for the same symbol returns the
            // node already in the tree. Both reads of l therefore point to one node.
            EXPECT_EQ(node, lir_gen_storage_node(s, const_cast<essl_symbol *>(symbol)));
            EXPECT_EQ(node->op.number, ESSL_OP_STORAGE_REF);
            // The locals k, l and p are single 32-bit floats, so the size of 4 is in bytes.
            EXPECT_EQ(node->datum.storage_ref.size, 4u);
            storage.push_back(std::string(symbol->name, size_t(symbol->name_length)));
        }
    }
    // The uniform g is read once in the initialiser of k and once in that of l. Globals keep their
    // ordinary variable references.
    EXPECT_EQ(globals, 2u);
    std::sort(storage.begin(), storage.end());
    // l is read twice and k once; the declarations name their symbols, not
    // references.
    EXPECT_EQ(storage, (std::vector<std::string>{"k", "l", "l", "p"}));
}

TEST_F(LirGen, TheLocalReferenceRewriteNeedsNoRecursion)
{
    prepare("#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n", vertex);
    cmpbep_pool *pool = session.frontend->pool;
    essl_type *type = essl_type_new_basic(pool, ESSL_TYPE_FLOAT, 1, 3, 0);
    essl_symbol *local = essl_symbol_new_local(pool, "deep", 4, type, ESSL_SCOPE_CLASS_LOCAL, 0, 0, 0);
    ASSERT_NE(local, nullptr);
    essl_node *leaf = essl_node_new_variable_ref(pool, local);
    ASSERT_NE(leaf, nullptr);
    essl_node *root = leaf;
    // At this depth a rewrite that used a call frame per level would risk running out of stack.
    // The tree is built from the leaf upwards in a loop, and its levels are counted in a loop
    // further down, for the same reason.
    const uint32_t depth = 300000;
    for (uint32_t i = 0; i < depth; i++) {
        root = essl_node_new_unary(pool, ESSL_OP_NEGATE, root);
        ASSERT_NE(root, nullptr);
    }
    lir_gen_state *s = state();
    cutils_ptrdict memo;
    ASSERT_NE(cutils_ptrdict_init(
                  &memo, &temporary,
                  [](void *p, size_t size) { return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(p), size); }, nullptr),
              nullptr);
    essl_node *result = lir_gen_rewrite_local_refs(s, &memo, root);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, root);
    uint32_t levels = 0;
    const essl_node *node = result;
    while (essl_node_kind(node) == ESSL_NODE_UNARY) {
        node = node->children[0];
        levels++;
    }
    EXPECT_EQ(levels, depth);
    // Below all the copied negations sits the local's storage node, so the replacement reached the
    // bottom of the chain and no level was lost on the way.
    EXPECT_EQ(node, lir_gen_storage_node(s, local));
    // A NULL child stays NULL, a tree without locals is its own result.
    essl_node *holder = essl_node_new(pool, ESSL_NODE_COMPOUND, 2);
    ASSERT_NE(holder, nullptr);
    holder->children[0] = nullptr;
    holder->children[1] = essl_node_new_constant(pool, 1);
    EXPECT_EQ(lir_gen_rewrite_local_refs(s, &memo, holder), holder);
}

} // namespace

namespace {

using namespace lir_gen_test;

// The first node of the tree that the predicate accepts, depth first.
const essl_node *find_node(const essl_node *root, const std::function<bool(const essl_node *)> &match)
{
    // The whole tree is listed first and then searched in the order collect gives. A parent comes
    // before its children, so the outermost match wins, but among siblings the last one is met
    // first, which is not source order.
    std::vector<const essl_node *> nodes;
    collect(root, nodes);
    for (const essl_node *node : nodes)
        if (match(node))
            return node;
    return nullptr;
}

bool is_member(const essl_node *node, const char *name)
{
    // The node must not be null here, unlike in is_ref. The member pointer is checked because the
    // name is read through it.
    return essl_node_kind(node) == ESSL_NODE_UNARY && node->op.number == ESSL_OP_MEMBER_SELECT &&
           node->datum.member != nullptr &&
           std::string(node->datum.member->name.ptr, size_t(node->datum.member->name.len)) == name;
}

bool is_ref(const essl_node *node, const char *name)
{
    // Null is accepted because callers pass children and search results straight in, without a
    // check of their own.
    return node != nullptr && essl_node_kind(node) == ESSL_NODE_VARIABLE_REF &&
           std::string(node->datum.symbol->name, size_t(node->datum.symbol->name_length)) == name;
}

// One expression supplies the shapes the searches have to cope with: a chain of members and
// subscripts on a uniform, a swizzle of a subscripted array, a flat input, a local, and a sum that
// is not a chain at all.
TEST_F(LirGen, SearchesUnderExpressions)
{
    prepare("#version 300 es\nprecision mediump float;\n"
            "struct T { vec4 c; };\nstruct U { T b[3]; };\n"
            "uniform U a;\nuniform vec4 arr[4];\nflat in ivec2 fi;\nin vec4 si;\nout vec4 o;\n"
            "void main() { vec4 loc = si; o = a.b[2].c + loc + vec4(fi.x) + arr[3].yyyy; }\n",
            fragment);
    const essl_symbol *a = global("a");
    const essl_symbol *arr = global("arr");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(arr, nullptr);
    const essl_node *root = session.result->unit;
    const essl_node *c = find_node(root, [](const essl_node *n) { return is_member(n, "c"); });
    const essl_node *b = find_node(root, [](const essl_node *n) { return is_member(n, "b"); });
    ASSERT_NE(c, nullptr);
    ASSERT_NE(b, nullptr);
    // The chain runs from c through b[2] and b down to the uniform a. Declaration, base and
    // storage kind must all come from that far end.
    EXPECT_EQ(essl_node_get_referenced_declaration(c), a);
    EXPECT_TRUE(is_ref(lir_gen_find_variable_base(c), "a"));
    EXPECT_EQ(lir_gen_lvalue_storage_kind(c), a->storage_kind);
    // A member selected on the variable itself has its own qualifiers; a
    // longer chain has the declaration's.
    EXPECT_EQ(lir_gen_lvalue_qualifiers(b), &b->datum.member->qualifiers);
    EXPECT_EQ(lir_gen_lvalue_qualifiers(c), &a->qualifiers);
    // b[2] subscripts a member, not a variable.
    essl_symbol *indexed = nullptr;
    EXPECT_EQ(lir_gen_find_vertex_index(c, &indexed), nullptr);
    EXPECT_EQ(indexed, nullptr);
    // Matches arr[3].yyyy from the outside in: a swizzle over a binary node whose left side is the
    // variable arr.
    const essl_node *swizzled = find_node(root, [](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_UNARY && n->op.number == ESSL_OP_SWIZZLE && n->child_count == 1 &&
               n->children[0] != nullptr && essl_node_kind(n->children[0]) == ESSL_NODE_BINARY &&
               is_ref(n->children[0]->children[0], "arr");
    });
    ASSERT_NE(swizzled, nullptr);
    // The search looks through the swizzle to the subscript under it. It returns the index
    // expression, here the constant 3, and passes the subscripted variable back through the second
    // argument.
    const essl_node *index = lir_gen_find_vertex_index(swizzled, &indexed);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(essl_node_kind(index), ESSL_NODE_CONSTANT);
    EXPECT_EQ(indexed, arr);
    EXPECT_EQ(lir_gen_lvalue_qualifiers(swizzled), &arr->qualifiers);
    const essl_node *flat = find_node(root, [](const essl_node *n) { return is_ref(n, "fi"); });
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(lir_gen_find_interpolation(flat), 2u);
    // An expression whose base is no chain: the first variable among its
    // children.
    const essl_node *sum = find_node(
        root, [](const essl_node *n) { return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == ESSL_OP_ADD; });
    ASSERT_NE(sum, nullptr);
    EXPECT_NE(lir_gen_find_variable_base(sum), nullptr);
    // A variable can be found under a sum, but a sum is no lvalue, so it has no qualifiers to
    // return. Callers have to expect null here.
    EXPECT_EQ(lir_gen_lvalue_qualifiers(sum), nullptr);

    // After the rewrite a local is a storage node: no declaration to refer
    // to, storage kind and interpolation 0.
    const essl_symbol *main_function = defined("main");
    ASSERT_NE(main_function, nullptr);
    // The search starts at main's definition, as loc is declared there and not at global scope.
    const essl_node *loc_ref =
        find_node(main_function->definition, [](const essl_node *n) { return is_ref(n, "loc"); });
    ASSERT_NE(loc_ref, nullptr);
    essl_node *storage = lir_gen_storage_node(state(), loc_ref->datum.symbol);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(essl_node_get_referenced_declaration(storage), nullptr);
    EXPECT_EQ(lir_gen_find_variable_base(storage), storage);
    EXPECT_EQ(lir_gen_find_interpolation(storage), 0u);

    // Addresses: an alloca chain is private memory.
    lir_function *function = lir_module_add_function(context, 0, nullptr, "addresses", 0, 0, nullptr);
    ASSERT_NE(function, nullptr);
    lir_block *block = lir_block_new(context, function);
    ASSERT_NE(block, nullptr);
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);
    lir_node *alloca = lir_node_new_alloca(context, block, pointer, 16, 4);
    lir_node *step = lir_build_int_const(context, block, 4, 1, LIR_SIZE_CLASS_64);
    // The address is the alloca plus 4. The search for the alloca has to go through the addition
    // to find it, while the constant on its own leads to none.
    lir_node *address = lir_node_new_binary(context, block, CMPBE_OP_ADD, pointer, alloca, step);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(lir_gen_find_alloca(address), alloca);
    EXPECT_EQ(lir_gen_find_alloca(step), nullptr);
    // The address takes precedence over the expression: c belongs to a uniform, yet an address
    // built on an alloca gives kind 0. In the next check the address has no alloca behind it, so
    // the kind of the expression's variable is used.
    EXPECT_EQ(lir_gen_address_storage_kind(c, address), 0u);
    EXPECT_EQ(lir_gen_address_storage_kind(c, step), a->storage_kind);
}

TEST_F(LirGen, ConversionsToAWantedType)
{
    prepare("#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n", vertex);
    cmpbep_pool *pool = session.frontend->pool;
    essl_type_store *types = session.frontend->types;
    essl_type *vec3 = essl_type_store_get(types, ESSL_TYPE_FLOAT, 3, 3, 0);
    essl_type *mediump_vec3 = essl_type_store_get(types, ESSL_TYPE_FLOAT, 3, 2, 0);
    essl_type *ivec3 = essl_type_store_get(types, ESSL_TYPE_INT, 3, 3, 0);
    essl_type *float_scalar = essl_type_store_get(types, ESSL_TYPE_FLOAT, 1, 3, 0);
    essl_node *e = essl_node_new_constant(pool, 3);
    essl_node *position = essl_node_new_constant(pool, 1);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(position, nullptr);
    // An arbitrary offset that can be recognised later. It shows that a new conversion node takes
    // its source position from this argument.
    position->source_offset = 77;
    // The type of e is overwritten before each of the three cases, so that one node serves as an
    // exact match, a match in all but precision, and a mismatch in kind.
    e->type = ivec3;
    EXPECT_EQ(lir_gen_convert_to_type(types, pool, ivec3, e, position), e);
    e->type = mediump_vec3;
    // A difference in precision alone is not converted: the mediump vector comes back as the same
    // node although a highp one was wanted.
    EXPECT_EQ(lir_gen_convert_to_type(types, pool, vec3, e, position), e);
    e->type = ivec3;
    // The wanted kind at the expression's own vector size.
    essl_node *converted = lir_gen_convert_to_type(types, pool, float_scalar, e, position);
    // Asked for a scalar float, an ivec3 becomes a vec3 of floats: the kind comes from the wanted
    // type and the size of 3 from the expression. A caller that needs a scalar must still reduce
    // the vector itself.
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(essl_node_kind(converted), ESSL_NODE_TYPE_CONVERT);
    EXPECT_EQ(converted->op.number, ESSL_OP_PRECISION_CONVERT);
    EXPECT_EQ(converted->children[0], e);
    ASSERT_NE(converted->type, nullptr);
    EXPECT_EQ(converted->type->kind, ESSL_TYPE_FLOAT);
    EXPECT_EQ(converted->type->vector_size, 3u);
    EXPECT_EQ(converted->source_offset, 77u);
}

} // namespace

namespace {

using namespace lir_gen_test;

// The source is chosen to give generation several different things to allocate for: a uniform
// block, an array of samplers, a texture call and an overload that needs a numbered name.
TEST_F(LirGen, RunningOutOfMemoryFailsTheUnitAtEveryStep)
{
    const char *source = "#version 300 es\nuniform Block { vec4 a; } block;\nuniform sampler2D s[3];\n"
                         "float f(float x) { return x; }\nfloat f(int x) { return 1.0; }\n"
                         "void main() { gl_Position = block.a + texture(s[1], vec2(f(1.0) + f(1))); }\n";
    // Preparation is passed on as a function because generation changes the session, so a new
    // attempt needs a newly prepared unit.
    const auto setup = [&] {
        prepare(source, vertex);
        hollow_bodies();
    };
    EXPECT_GT(sweep_heap_budgets(4096, setup), 0);
}

} // namespace

namespace {

using namespace lir_gen_test;

// Provides an empty function with four unconnected blocks and makes the first one current, so that
// tests can call single generation steps without lowering a shader body. The unit is a compute
// shader, which matters to the discard test.
class LirGenBlocks : public LirGen {
  protected:
    void SetUp() override
    {
        prepare("#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { }\n", compute);
        s = state();
        function = lir_module_add_function(context, 0, nullptr, "blocks", 0, 0, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // function and the blocks without checking them again.
        ASSERT_NE(function, nullptr);
        // The loop variable is a reference to the pointer, so the assignment fills the fixture's
        // array and not a copy.
        for (lir_block *&block : blocks) {
            block = lir_block_new(context, function);
            ASSERT_NE(block, nullptr);
        }
        lir_gen_set_current_block(blocks[0], s);
    }

    lir_gen_state *s = nullptr;
    lir_function *function = nullptr;
    lir_block *blocks[4] = {};
};

TEST_F(LirGenBlocks, JumpsBranchesAndTheBlockValueCache)
{
    // The address of this variable serves as both key and value of a cache entry; its content does
    // not matter.
    int marker = 0;
    ASSERT_EQ(cutils_ptrdict_insert(&s->block_values, reinterpret_cast<uintptr_t>(&marker), &marker), 0u);
    EXPECT_TRUE(lir_gen_set_current_block(blocks[1], s));
    EXPECT_EQ(s->block, blocks[1]);
    // Changing the current block must empty the cache. A value computed in one block need not be
    // available in the next, so a leftover entry could be used where it was not computed.
    EXPECT_FALSE(cutils_ptrdict_contains(&s->block_values, reinterpret_cast<uintptr_t>(&marker)));
    lir_node *condition = lir_build_bool_const(context, blocks[1], 1, 1, LIR_SIZE_CLASS_32);
    ASSERT_NE(condition, nullptr);
    ASSERT_TRUE(lir_gen_branch(s, condition, blocks[2], blocks[3]));
    // A two-way branch has the same terminator kind as a plain jump. What sets it apart is the
    // condition stored as the terminator value and the two edges, whose taken flag says which one
    // is followed when the condition is true.
    EXPECT_EQ(blocks[1]->term_kind, CMPBE_TERM_KIND_JUMP);
    EXPECT_EQ(lir_block_get_terminator_value(blocks[1]), condition);
    const lir_cfg_edge *taken = lir_block_find_edge(blocks[1], blocks[2]);
    const lir_cfg_edge *not_taken = lir_block_find_edge(blocks[1], blocks[3]);
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(not_taken, nullptr);
    EXPECT_EQ(taken->taken, 1u);
    EXPECT_EQ(not_taken->taken, 0u);
    lir_gen_set_current_block(blocks[2], s);
    ASSERT_TRUE(lir_gen_jump(s, blocks[3]));
    // A null terminator value marks the jump as unconditional, so no condition may be left here.
    EXPECT_EQ(lir_block_get_terminator_value(blocks[2]), nullptr);
    ASSERT_NE(lir_block_find_edge(blocks[2], blocks[3]), nullptr);
    // An unconditional discard: always-true condition, then the jump. Only
    // a fragment shader records that it discards.
    lir_gen_set_current_block(blocks[3], s);
    ASSERT_TRUE(lir_gen_discard_and_jump(s, blocks[0]));
    EXPECT_EQ(blocks[3]->term_kind, CMPBE_TERM_KIND_JUMP);
    ASSERT_NE(lir_block_find_edge(blocks[3], blocks[0]), nullptr);
    // The jump is held in the block's terminator fields and not as a node, so the discard is still
    // the last node after the jump has been added.
    const lir_node *discard = blocks[3]->last_node;
    ASSERT_NE(discard, nullptr);
    EXPECT_EQ(discard->opcode, CMPBE_OP_EFFECT_29);
    ASSERT_EQ(lir_node_num_operands(discard), 3u);
    const lir_node *always = lir_node_get_operand(discard, 0);
    EXPECT_EQ(always->type, lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 1));
    EXPECT_TRUE(lir_const_is_bool_splat(always, 1));
    // The other two operands are one and the same zero node, not two equal constants.
    EXPECT_EQ(lir_node_get_operand(discard, 1), lir_node_get_operand(discard, 2));
    EXPECT_TRUE(lir_const_is_zero(lir_node_get_operand(discard, 1)));
    // The unit is a compute shader, so the flag must stay unset even though a discard was
    // generated.
    EXPECT_FALSE(lir_metadata_get_flag(module_metadata(), "frag_has_kill"));
}

TEST_F(LirGenBlocks, ReadsOfDriverSuppliedValues)
{
    const lir_type int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    const lir_type uvec3 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 3);
    struct Case {
        uint32_t identifier;
        uint32_t index;
    };
    // The two identifiers have separate functions but must give the same shape of read, so the
    // checks are shared and just the call differs.
    for (const Case c : {Case{8, 24}, Case{9, 4}}) {
        lir_node *read = c.identifier == 8 ? lir_gen_builtin_uniform_element(context, blocks[0], uvec3, c.index)
                                           : lir_gen_builtin_uniform9_element(context, blocks[0], uvec3, c.index);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->opcode, CMPBE_OP_MEM_194);
        EXPECT_EQ(read->type, uvec3);
        const lir_node *pointer = lir_node_get_operand(read, 0);
        EXPECT_EQ(pointer->opcode, CMPBE_OP_SYMBOL_POINTER);
        EXPECT_EQ(pointer->type, lir_type_make_pointer(LIR_SIZE_CLASS_32, 9));
        // Identifiers count from 1 and the module's table from 0, so identifier 8 is found in slot
        // 7 and identifier 9 in slot 8.
        EXPECT_EQ(pointer->payload.symbol, context->module->builtin_uniforms[c.identifier - 1]);
        const lir_node *at = lir_node_get_operand(read, 1);
        EXPECT_EQ(at->type, int32);
        // The index reaches the load unchanged: 24 stays 24 although a three-component vector is
        // read, so it is not scaled by the size of the result.
        EXPECT_EQ(lir_const_get_lane_int(at, 0), int64_t(c.index));
    }
    // The primitive identifier needs its stage input.
    EXPECT_EQ(lir_gen_read_primitive_id(context, blocks[0]), nullptr);
    // The signedness recorded on the input selects the load opcode, while the result type is the
    // same 32-bit integer in both rounds. The input is renamed at the end of a round because the
    // lookup goes by name and would otherwise find the signed one again.
    for (const uint32_t signed_elements : {1u, 0u}) {
        lir_symbol *input = lir_module_get_typed_symbol(context, "gl_vexa_PrimitiveID", 0, 33, int32, signed_elements);
        ASSERT_NE(input, nullptr);
        lir_node *read = lir_gen_read_primitive_id(context, blocks[0]);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->opcode, signed_elements ? CMPBE_OP_INPUT_LOAD_INDEXED_S : CMPBE_OP_INPUT_LOAD_INDEXED_U);
        EXPECT_EQ(read->type, int32);
        EXPECT_EQ(lir_node_get_operand(read, 0)->opcode, CMPBE_OP_SYMBOL_ADDRESS);
        EXPECT_EQ(lir_node_get_operand(read, 0)->type, lir_type_make_pointer(LIR_SIZE_CLASS_32, 0));
        EXPECT_EQ(lir_node_get_operand(read, 1)->opcode, CMPBE_OP_VERTEX_ID);
        // The next case makes the input anew.
        input->name = "gl_vexa_PrimitiveID_done";
    }
}

} // namespace
