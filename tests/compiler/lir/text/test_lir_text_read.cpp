// The token form's reader: write, read and write again over the test
// corpus; what comes back of phis over back edges, unreachable blocks, wide
// constants, built-in uniforms and the option sections; streams outside
// the form, cut streams and failed allocations, which give NULL and leave
// nothing allocated; and a bounded share of the fuzzing.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "tests/compiler/lir/lir_text_corpus.h"
#include "tests/compiler/lir/lir_text_fuzz_one.h"
#include "tests/support/vexa_lir_text_dump.h"

namespace {

using bytes = std::vector<uint8_t>;

// Counts live blocks and can fail one chosen call.
struct counting_heap {
    // Calls of heap_alloc since the last reset, the failing one included.
    // FailedAllocationsLeaveNothing takes its loop bound from this.
    uint32_t calls;
    // The number of the call to fail, counted from 1. The counter is raised before it is compared,
    // so 0 matches no call and lets them all through.
    uint32_t fail_at;
    // Signed, so that a block freed twice or never counted shows as a negative balance instead of
    // a huge one.
    int32_t live;
};
// Shared by all the tests, because the callbacks get only a size or a block and have no pointer of
// their own to carry state.
counting_heap heap;

// The failing call still counts in calls but not in live, since the caller gets no block to give
// back.
void *heap_alloc(uint32_t size)
{
    if (++heap.calls == heap.fail_at)
        return nullptr;
    heap.live++;
    return malloc(size);
}

// A null block is left out of the count, as heap_alloc did not count one either.
void heap_free(void *block)
{
    if (block != nullptr)
        heap.live--;
    free(block);
}

// The data in a block of exactly its size, so that ASan sees a read past
// it.
lir_context *read(const bytes &data, size_t size = SIZE_MAX)
{
    // The default of SIZE_MAX is cut down to the whole stream; CutStreamsNeverReadPastTheirEnd
    // passes shorter sizes to read a prefix.
    const size_t n = size < data.size() ? size : data.size();
    // malloc(0) may return NULL, so an empty input gets one byte and the reader still receives a
    // real pointer with a length of 0. This copy comes from plain malloc and does not disturb the
    // counts in heap.
    void *copy = malloc(n > 0 ? n : 1);
    if (n > 0)
        memcpy(copy, data.data(), n);
    lir_context *context = lir_context_read_text(copy, n, heap_alloc, heap_free, nullptr);
    // The copy goes before the context is used. Should a context keep a pointer into the stream,
    // say for a name, ASan reports it at the first use.
    free(copy);
    return context;
}

std::string dump(const bytes &b)
{
    return vexa_lir_text_dump(b.data(), b.size());
}

// Streams token by token.
struct stream {
    // The stream so far. It starts with the four header bytes, and the methods append to it and
    // return the stream so that calls chain. Nothing checks the order of tokens, which is what
    // lets the rejection cases build malformed streams.
    bytes b;

    stream() : b{'B', 'I', 'R', 1} {}
    stream &tok(uint64_t value)
    {
        // A varint carries 7 bits a byte, so 64 bits need at most 10 bytes: nine hold 63 bits and
        // the tenth holds the last.
        uint8_t out[10];
        b.insert(b.end(), out, out + lir_text_encode_varint(value, out));
        return *this;
    }
    // A number takes two varints, the token that announces it and then its value. Where raw tokens
    // are listed, as in section(), both have to be given.
    stream &num(uint64_t value) { return tok(LIR_TOKEN_INT).tok(value); }
    stream &val(uint64_t id) { return tok(LIR_TOKEN_VALUE).tok(id); }
    // The text follows its token as raw bytes up to a zero byte, without a length, so text must
    // not hold a zero itself.
    stream &str(uint32_t kind, const std::string &text)
    {
        tok(kind);
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        return *this;
    }
    // element is a type token such as LIR_TOKEN_I32. The lane count is written unchecked, so that
    // a case can ask for 17 lanes.
    stream &vec(uint32_t lanes, uint32_t element)
    {
        return tok(LIR_TOKEN_VECTOR_OPEN).num(lanes).tok(LIR_TOKEN_VECTOR_OF).tok(element).tok(LIR_TOKEN_VECTOR_CLOSE);
    }
    // Opcodes share the number space of the other tokens and start at LIR_TOKEN_OPCODE_BASE.
    stream &op(uint32_t code) { return tok(LIR_TOKEN_OPCODE_BASE + code); }
    // SECTION(name) { entries... }
    stream &section(const std::string &name, const std::vector<std::pair<std::string, std::vector<uint64_t>>> &keys)
    {
        str(LIR_TOKEN_SECTION, name).tok(LIR_TOKEN_BRACE_OPEN);
        // Commas stand between entries only, and an empty key list gives just the two braces.
        for (size_t i = 0; i < keys.size(); i++) {
            if (i > 0)
                tok(LIR_TOKEN_COMMA);
            str(LIR_TOKEN_WORD, keys[i].first).tok(LIR_TOKEN_COLON);
            // The values are written as bare tokens. {LIR_TOKEN_INT, 0} gives the number 0, and a
            // nested list brings its own braces and commas. Strings do not fit in here, which is
            // why the feature lists are put together by hand.
            for (uint64_t t : keys[i].second)
                tok(t);
        }
        return tok(LIR_TOKEN_BRACE_CLOSE);
    }
    // function "name"() entry { bb0: <body> exit }
    stream &function(const std::string &name, const std::function<void(stream &)> &body = nullptr)
    {
        // The parameter list is always empty, so even parameter index 0 lies past the end in a
        // body built here.
        tok(LIR_TOKEN_FUNCTION).str(LIR_TOKEN_NAME, name).tok(LIR_TOKEN_PAREN_OPEN).tok(LIR_TOKEN_PAREN_CLOSE);
        tok(LIR_TOKEN_ENTRY).tok(LIR_TOKEN_BRACE_OPEN).str(LIR_TOKEN_LABEL, "bb0");
        // The body is written inside bb0. It may end that block and open another, and the closing
        // return then lands in whichever block is open last.
        if (body)
            body(*this);
        return op(CMPBE_OP_RETURN_VALUES).tok(LIR_TOKEN_BRACE_CLOSE);
    }
};

// The fixture for all tests here. Contexts made by read() take their memory from heap, so a test
// has to destroy each of them before it ends.
class LirTextRead : public ::testing::Test {
  protected:
    void SetUp() override { heap = counting_heap{0, 0, 0}; }
    // Runs after every test, so a leak is caught even where the test itself does not look at the
    // balance. Tests that reset heap in a loop must check it in each round, as only the last round
    // is left to see here.
    void TearDown() override { EXPECT_EQ(heap.live, 0) << "blocks left allocated"; }
};

// Reading must lose nothing that the writer puts out. The first comparison shows that the reader
// kept the content, the second that writing what was read has reached a fixed point.
TEST_F(LirTextRead, EveryCorpusCaseWritesTheSameStreamAgain)
{
    for (const lir_text_corpus::entry &c : lir_text_corpus::cases()) {
        const bytes first = lir_text_corpus::stream_of(c);
        ASSERT_FALSE(first.empty()) << c.name;
        lir_context *context = read(first);
        ASSERT_NE(context, nullptr) << c.name << "\n" << dump(first);
        const bytes second = lir_text_corpus::write(context);
        lir_context_destroy(context);
        // Compares the dumps, so that a difference shows as token text. The bytes themselves are
        // compared after the next reading.
        EXPECT_EQ(dump(second), dump(first)) << c.name;
        // And once more from what the reader made.
        context = read(second);
        ASSERT_NE(context, nullptr) << c.name;
        EXPECT_EQ(lir_text_corpus::write(context), second) << c.name;
        lir_context_destroy(context);
    }
}

// Returns a reference, so there is no way to report a missing case; a misspelt name aborts the
// whole test program.
const lir_text_corpus::entry &corpus(const char *name)
{
    for (const lir_text_corpus::entry &c : lir_text_corpus::cases())
        if (strcmp(c.name, name) == 0)
            return c;
    abort();
}

// Gives the first listed function of that name, or NULL. The initialiser function for symbols is
// not in this list and cannot be found here.
lir_function *find(lir_context *context, const char *name)
{
    for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
        if (strcmp(e->function->name, name) == 0)
            return e->function;
    return nullptr;
}

// Counts from the graph's own node list rather than by following edges, so blocks that nothing
// jumps to are counted too.
uint32_t blocks_of(const lir_function *f)
{
    uint32_t n = 0;
    for (const cmpbep_graph_node *b = f->cfg->graph->first_node; b != nullptr; b = b->next)
        n++;
    return n;
}

// The reader needs this order: a call to a function that the stream has not yet defined is
// rejected, as the case "a call before its callee" below shows. The writer therefore has to
// reorder a module that lists its callers first.
TEST_F(LirTextRead, CalleesAreWrittenBeforeTheirCallers)
{
    const auto order = [](const lir_context *context) {
        std::vector<std::string> names;
        for (const lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            names.push_back(e->function->name);
        return names;
    };
    const bytes first = lir_text_corpus::stream_of(corpus("callers_first"));
    ASSERT_FALSE(first.empty());
    // The module is read back before its order is checked, so the names seen are those of the
    // functions in stream order.
    lir_context *context = read(first);
    ASSERT_NE(context, nullptr) << dump(first);
    // Depth first from each function in list order; the rest keeps its
    // place.
    EXPECT_EQ(order(context), (std::vector<std::string>{"leaf", "middle", "main", "other"}));
    // A list already in that order is written as it stands.
    const bytes second = lir_text_corpus::write(context);
    lir_context_destroy(context);
    context = read(second);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(order(context), (std::vector<std::string>{"leaf", "middle", "main", "other"}));
    lir_context_destroy(context);
}

// A block may end without a terminator, and reading must neither reject it nor invent one.
TEST_F(LirTextRead, ABlockWithoutTerminatorReadsBack)
{
    const bytes first = lir_text_corpus::stream_of(corpus("open_block"));
    lir_context *context = read(first);
    ASSERT_NE(context, nullptr) << dump(first);
    const lir_function *f = find(context, "main");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(blocks_of(f), 2u);
    // The graph node is cast to the block that contains it, which holds only as long as the node
    // stands at the very start of lir_block.
    uint32_t open = 0;
    for (const cmpbep_graph_node *b = f->cfg->graph->first_node; b != nullptr; b = b->next)
        open += reinterpret_cast<const lir_block *>(b)->term_kind == CMPBE_TERM_KIND_UNKNOWN ? 1 : 0;
    // Exactly one of the two: the other block has kept its terminator.
    EXPECT_EQ(open, 1u);
    lir_context_destroy(context);
}

TEST_F(LirTextRead, BackEdgesUnreachableBlocksAndWideConstants)
{
    // The loop header's phi takes one input over the back edge from the
    // latch, which comes after it in the stream.
    lir_context *context = read(lir_text_corpus::stream_of(corpus("loop")));
    ASSERT_NE(context, nullptr);
    lir_function *f = find(context, "main");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->dominators_valid) << "dominators are computed";
    lir_block *header = nullptr;
    // Keeps the last block that has phis, which is the header as long as no other block of the
    // loop case has any.
    for (cmpbep_graph_node *g = f->cfg->graph->first_node; g != nullptr; g = g->next) {
        auto *b = reinterpret_cast<lir_block *>(g);
        if (b->phis != nullptr)
            header = b;
    }
    ASSERT_NE(header, nullptr);
    uint32_t phis = 0;
    for (lir_node_entry *e = header->phis; e != nullptr; e = e->next, phis++) {
        uint32_t inputs = 0;
        for (lir_use *u = lir_node_first_operand_edge(e->node); u != nullptr; u = lir_use_next_in(u)) {
            // A phi's operand has to be tied to the control flow edge it arrives over. The checks
            // inside this loop dereference that edge, so the first two are fatal.
            ASSERT_TRUE(u->incoming);
            ASSERT_NE(u->cfg_edge, nullptr);
            // ends[1] is the end an edge leads to, so each input must come over an edge into the
            // header itself. This also fails if the reader swaps the ends of the back edge.
            EXPECT_EQ(reinterpret_cast<lir_block *>(u->cfg_edge->header.ends[1]), header);
            inputs++;
        }
        // One input from before the loop and one from the latch.
        EXPECT_EQ(inputs, 2u);
    }
    EXPECT_EQ(phis, 2u);
    lir_context_destroy(context);

    // The block reached from nowhere is an ordinary block of the function.
    context = read(lir_text_corpus::stream_of(corpus("branches")));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(blocks_of(find(context, "main")), 5u);
    lir_context_destroy(context);

    context = read(lir_text_corpus::stream_of(corpus("wide_constant")));
    ASSERT_NE(context, nullptr);
    // The constants are taken by position: the wide one is the first node of the entry block, and
    // the 64-bit one follows it directly.
    lir_block *b = find(context, "main")->cfg->entry;
    lir_node *wide = b->first_node;
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(wide->opcode, CMPBE_OP_CONSTANT);
    ASSERT_EQ(lir_type_get_vector_width(wide->type), 16u);
    // Lane i holds i * 17, so lane 1 is 0x11 and lane 15 is 0xff. All sixteen differ, and a
    // swapped or repeated lane shows up.
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(lir_const_get_lane_bits(wide, i), i * 17) << i;
    ASSERT_NE(wide->next, nullptr);
    // All 64 bits set, then only the top one. Both need the longest varint, and a value narrowed
    // or sign-extended on the way would not match.
    EXPECT_EQ(lir_const_get_lane_bits(wide->next, 0), ~uint64_t(0));
    EXPECT_EQ(lir_const_get_lane_bits(wide->next, 1), 0x8000000000000000ull);
    lir_context_destroy(context);
}

TEST_F(LirTextRead, SymbolsAndBuiltInUniforms)
{
    lir_context *context = read(lir_text_corpus::stream_of(corpus("symbols")));
    ASSERT_NE(context, nullptr);
    lir_module *module = context->module;
    lir_symbol *u = lir_module_find_symbol(context, "u_builtin", 9);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->semantics, 3u);
    // The cache is indexed from 0 and the id from 1, so id 3 sits in slot 2.
    EXPECT_EQ(module->builtin_uniforms[2], u);
    lir_symbol *high = lir_module_find_symbol(context, "u_high", 9);
    ASSERT_NE(high, nullptr);
    // The id itself is read in full even though the cache has no slot for it.
    EXPECT_EQ(high->semantics, 30u);
    for (lir_symbol *slot : module->builtin_uniforms)
        EXPECT_NE(slot, high) << "ids past the cache stay out of it";
    lir_symbol *placed = lir_module_find_symbol(context, "placed", 1);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->address, 12u);
    lir_symbol *data = lir_module_find_symbol(context, "data", 8);
    ASSERT_NE(data, nullptr);
    // The member list ends with a NULL entry, so two members take three places. The first two
    // checks are fatal because the entries are dereferenced below.
    ASSERT_NE(data->members, nullptr);
    ASSERT_NE(data->members[1], nullptr);
    EXPECT_EQ(data->members[2], nullptr);
    EXPECT_EQ(data->members[1]->opcode, CMPBE_OP_ADD);
    // Members are nodes as well and need a block to live in. They belong to the context's
    // initialiser block, not to a block of a listed function.
    EXPECT_EQ(data->members[0]->block, context->init_block);
    EXPECT_STREQ(context->init_block->function->name, "__sym_init_dummy_func");
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        EXPECT_NE(e->function, context->init_block->function) << "the initialiser function is not listed";
    lir_context_destroy(context);
}

// The context section of a dump.
std::string context_section(const bytes &b)
{
    const std::string d = dump(b);
    const size_t at = d.find("section context");
    // The dump has one section a line, so this cuts from the section's name up to the line end.
    // The section must be there, since substr throws when its start was not found.
    return d.substr(at, d.find('\n', at) - at);
}

TEST_F(LirTextRead, DefaultOptionsAndTheirKeys)
{
    // No sections at all: every option at its default.
    lir_context *context = read(stream().function("main").b);
    ASSERT_NE(context, nullptr);
    // A copy by value, because the context and its options are destroyed before the second reading
    // is compared against them.
    const essl_compiler_options defaults = *context->target->options;
    EXPECT_EQ(defaults.optimization_level, 2u);
    EXPECT_EQ(defaults.aggressive_unrolling, 1);
    EXPECT_EQ(defaults.const_in_fau, 1);
    EXPECT_EQ(defaults.full_register_mode, 0);
    EXPECT_EQ(defaults.optimize_uniforms, 1);
    EXPECT_EQ(defaults.gfx_hal, 0);
    EXPECT_EQ(defaults.force_one_view, 0);
    EXPECT_EQ(defaults.finite_math, 0);
    // The words are joined with OR, so the result is 0 only if no feature bit is set in any of the
    // three.
    EXPECT_EQ(defaults.gpu.features[0] | defaults.gpu.features[1] | defaults.gpu.features[2], 0u);
    EXPECT_EQ(defaults.gpu.gpu_id, 0u);
    EXPECT_EQ(context->target->kind, LIR_SHADER_VERTEX);
    EXPECT_EQ(context->backend, LIR_BACKEND_GLES);
    ASSERT_NE(context->module->structured_buffer_settings, nullptr) << "always a description";
    const bytes written = lir_text_corpus::write(context);
    lir_context_destroy(context);
    EXPECT_EQ(context_section(written),
              "section context {ir_after_expand: false, ir_after_late_expand: false, ir_after_legalize_swizzle: "
              "false, late_expansion: false, finite_math: false, unsafe_math: false, signed_zeros: false, "
              "backend: gles}");
    const std::string d = dump(written);
    // Without a target section the features are none, not GPU 0's: each
    // of its defaults is written as removed.
    EXPECT_NE(d.find("section target {kind: vertex_shader, hw_rev: 0, hw_features: {- "), std::string::npos) << d;
    context = read(written);
    ASSERT_NE(context, nullptr);
    // Compares the struct as raw bytes, so an option that has no check of its own above is covered
    // too.
    EXPECT_EQ(memcmp(context->target->options, &defaults, sizeof defaults), 0);
    EXPECT_EQ(context_section(lir_text_corpus::write(context)), context_section(written));
    lir_context_destroy(context);

    // A byte of 5 is written as set and comes back as 1.
    context = read(stream().function("main").b);
    ASSERT_NE(context, nullptr);
    // Set directly in the context, because the stream has only true and false for such an option
    // and cannot carry a 5.
    context->target->options->full_register_mode = 5;
    const bytes five = lir_text_corpus::write(context);
    lir_context_destroy(context);
    // The default section above has no such key. Once set, it is written as the last key before
    // backend.
    EXPECT_NE(context_section(five).find(", full_register_mode: true, backend"), std::string::npos);
    context = read(five);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->target->options->full_register_mode, 1);
    lir_context_destroy(context);
}

TEST_F(LirTextRead, OptionsAndFeaturesComeBack)
{
    // This context stays alive to the end of the comparisons, as w points into its options.
    lir_context *written = lir_text_corpus::new_context();
    ASSERT_NE(written, nullptr);
    corpus("options").build(written);
    const bytes b = lir_text_corpus::write(written);
    lir_context *context = read(b);
    ASSERT_NE(context, nullptr);
    const essl_compiler_options *o = context->target->options;
    const essl_compiler_options *w = written->target->options;
    EXPECT_EQ(o->gpu.gpu_id, w->gpu.gpu_id);
    EXPECT_EQ(memcmp(o->gpu.features, w->gpu.features, sizeof o->gpu.features), 0);
    EXPECT_EQ(o->optimization_level, 3u);
    EXPECT_EQ(o->aggressive_unrolling, 0);
    EXPECT_EQ(o->full_register_mode, 1);
    EXPECT_EQ(o->const_in_fau, 0);
    EXPECT_EQ(o->gfx_hal, 1);
    EXPECT_EQ(o->signed_zeros, 1);
    EXPECT_EQ(o->finite_math, w->finite_math);
    EXPECT_EQ(context->target->kind, LIR_SHADER_COMPUTE);
    EXPECT_EQ(context->backend, LIR_BACKEND_SPIRV);
    EXPECT_EQ(context->late_expansion, 1);
    // The state bits are written as separate flags in the context section, and the reader has to
    // join them again into one word.
    EXPECT_EQ(context->ir_state, 8u | 2u);
    EXPECT_NE(dump(b).find("hw_features: {"), std::string::npos);
    lir_context_destroy(context);
    lir_context_destroy(written);

    // A GPU at its default features writes none; a known feature applies,
    // an unknown one ends the list.
    uint32_t defaults[HWFEAT_FEATURE_WORDS];
    // These are the defaults that the reader should apply by itself for hardware revision 0.
    hwfeat_init_features(defaults, 0, nullptr);
    uint32_t index = 0;
    // Picks the name of a feature that is on by default, so that removing it makes a visible
    // difference. index is the cursor of the walk and starts at 0.
    const char *first = hwfeat_next_feature_name(defaults, &index, 0, nullptr, 0);
    ASSERT_NE(first, nullptr);
    const uint32_t first_index = hwfeat_feature_index(first);
    stream s;
    // A target section with a revision but without hw_features. The features then come from that
    // GPU's defaults, whereas a stream without any target section has none.
    s.section("target", {{"hw_rev", {LIR_TOKEN_INT, 0}}});
    lir_context *plain = read(s.function("main").b);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(memcmp(plain->target->options->gpu.features, defaults, sizeof defaults), 0);
    // The writer leaves the list out when the features equal the defaults of the revision.
    EXPECT_EQ(dump(lir_text_corpus::write(plain)).find("hw_features"), std::string::npos);
    lir_context_destroy(plain);

    stream t;
    // Built by hand because section() takes only plain tokens, while a feature list contains
    // strings.
    t.str(LIR_TOKEN_SECTION, "target").tok(LIR_TOKEN_BRACE_OPEN).str(LIR_TOKEN_WORD, "hw_rev").tok(LIR_TOKEN_COLON);
    t.num(0).tok(LIR_TOKEN_COMMA).str(LIR_TOKEN_WORD, "hw_features").tok(LIR_TOKEN_COLON);
    // The list reads: remove the first feature, add an unknown one, add the first again. If the
    // unknown name were merely skipped, the last entry would undo the first and the feature would
    // be back at its default.
    t.tok(LIR_TOKEN_BRACE_OPEN).tok(LIR_TOKEN_MINUS).str(LIR_TOKEN_WORD, first).tok(LIR_TOKEN_COMMA);
    t.tok(LIR_TOKEN_PLUS).str(LIR_TOKEN_WORD, "NoSuchFeature").tok(LIR_TOKEN_COMMA);
    t.tok(LIR_TOKEN_PLUS).str(LIR_TOKEN_WORD, first).tok(LIR_TOKEN_BRACE_CLOSE).tok(LIR_TOKEN_BRACE_CLOSE);
    lir_context *cut = read(t.function("main").b);
    ASSERT_NE(cut, nullptr);
    // On by default, so it must now be off. That shows both that the removal took effect and that
    // nothing after the unknown name did.
    EXPECT_EQ(hwfeat_has_feature(cut->target->options->gpu.features, first_index),
              !hwfeat_has_feature(defaults, first_index))
        << "the feature before the unknown name is applied";
    lir_context_destroy(cut);
}

TEST_F(LirTextRead, StructuredBufferLists)
{
    // Both counts 0: empty lists, and still sixteen locations.
    stream s;
    s.section("structured_buffer", {{"nb_input_buffers", {LIR_TOKEN_INT, 0}},
                                    {"nb_input_structured_buffer_elements", {LIR_TOKEN_INT, 0}},
                                    {"input_structured_buffer_elements", {LIR_TOKEN_BRACE_OPEN, LIR_TOKEN_BRACE_CLOSE}},
                                    {"per_instance_buffer", {LIR_TOKEN_BRACE_OPEN, LIR_TOKEN_BRACE_CLOSE}}});
    lir_context *context = read(s.function("main").b);
    ASSERT_NE(context, nullptr);
    const lir_structured_buffer_info *info = context->module->structured_buffer_settings;
    EXPECT_EQ(info->elements, nullptr);
    EXPECT_EQ(info->per_instance, nullptr);
    // The stream gave no attribute locations, yet all sixteen are written, each as 65535.
    const std::string d = dump(lir_text_corpus::write(context));
    EXPECT_NE(d.find("input_structured_buffer_elements: {}, per_instance_buffer: {}, "
                     "attribute_location_to_buffer_element: {65535, 65535, 65535, 65535, 65535, 65535, 65535, "
                     "65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}"),
              std::string::npos)
        << d;
    lir_context_destroy(context);

    context = read(lir_text_corpus::stream_of(corpus("structured_buffer")));
    ASSERT_NE(context, nullptr);
    // Taken anew, since the earlier pointer belonged to the context just destroyed.
    info = context->module->structured_buffer_settings;
    ASSERT_NE(info->elements, nullptr);
    // The largest 32-bit value must come back unchanged and not be taken for an error or a missing
    // key.
    EXPECT_EQ(info->elements[1].buffer_index, 0xffffffffu);
    EXPECT_EQ(info->elements[1].pixel_format_specifier, 7u);
    EXPECT_EQ(info->per_instance[2], 1);
    // The last of the sixteen locations, so a list read one entry short is noticed.
    EXPECT_EQ(info->attribute_locations[15], 45u);
    EXPECT_EQ(info->use_output[3], 1);
    lir_context_destroy(context);
}

// A stream with the default sections and one function holding body.
bytes with_body(const std::function<void(stream &)> &body)
{
    // No section is written at all, so every option is at its default and only the body can make
    // the reader fail.
    return stream().function("main", body).b;
}

TEST_F(LirTextRead, InputOutsideTheFormIsRejected)
{
    // A single-lane type. It returns the stream, so that a case can go on with the operands.
    const auto i32 = [](stream &s) -> stream & { return s.vec(1, LIR_TOKEN_I32); };
    const auto constant = [&](stream &s, uint64_t id) -> stream & {
        // Writes a complete, valid node with the value 1. Cases use it to have an operand that
        // exists, so that the fault under test is the only one in the stream.
        s.val(id).tok(LIR_TOKEN_COLON).op(CMPBE_OP_CONSTANT);
        return i32(s).num(1);
    };
    struct {
        const char *what;
        bytes data;
    } cases[] = {
        {"no header", bytes{'B', 'I', 'Q', 1, 47}},
        {"the textual form", bytes{'f', 'u', 'n', 'c', 't', 'i', 'o', 'n'}},
        {"three bytes", bytes{'B', 'I', 'R'}},
        {"target twice", stream().section("target", {}).section("target", {}).function("main").b},
        {"an unknown section", stream().section("targets", {}).function("main").b},
        {"a 128-byte key", stream().section("context", {{std::string(128, 'k'), {LIR_TOKEN_TRUE}}}).function("main").b},
        {"no symbol and no function", stream().section("context", {}).b},
        {"17 lanes",
         with_body([&](stream &s) { s.val(1).tok(LIR_TOKEN_COLON).op(CMPBE_OP_CONSTANT).vec(17, LIR_TOKEN_I8); })},
        {"a call before its callee",
         stream()
             .function("main",
                       [](stream &s) { s.val(1).tok(LIR_TOKEN_COLON).op(CMPBE_OP_CALL).str(LIR_TOKEN_NAME, "f"); })
             .function("f")
             .b},
        {"an unknown symbol", with_body([&](stream &s) {
             s.val(1).tok(LIR_TOKEN_COLON).op(CMPBE_OP_SYMBOL_INT_REF);
             // The reference is well formed apart from its name, which no symbol in the stream has
             // declared.
             i32(s).str(LIR_TOKEN_NAME, "nowhere");
         })},
        {"a lane string of the wrong length", with_body([&](stream &s) {
             constant(s, 1).val(2).tok(LIR_TOKEN_COLON).op(CMPBE_OP_SWIZZLE).vec(2, LIR_TOKEN_I32);
             // Three lane characters for a result of two lanes.
             s.str(LIR_TOKEN_SWIZZLE_LANES, "000").val(1);
         })},
        {"a parameter index past the parameters",
         with_body([&](stream &s) { i32(s.val(1).tok(LIR_TOKEN_COLON).op(CMPBE_OP_PARAMETER)).num(0); })},
        {"a phi input over no edge", with_body([&](stream &s) {
             constant(s, 1).val(2).tok(LIR_TOKEN_COLON).op(CMPBE_OP_PHI);
             // The phi stands in bb0 and names bb0 as the source, but bb0 ends in a return and has
             // no edge to itself.
             i32(s).tok(LIR_TOKEN_PHI_OPEN).val(1).tok(LIR_TOKEN_COMMA).str(LIR_TOKEN_TARGET_LABEL, "bb0");
             s.tok(LIR_TOKEN_PHI_CLOSE);
         })},
        {"a node id twice", with_body([&](stream &s) { constant(constant(s, 1), 1); })},
        {"an operand not yet made",
         with_body([&](stream &s) { i32(s.val(1).tok(LIR_TOKEN_COLON).op(CMPBE_OP_BITCAST)).val(2); })},
        {"ten operands", with_body([&](stream &s) {
             i32(constant(s, 1).val(2).tok(LIR_TOKEN_COLON).op(CMPBE_OP_ADD));
             // The same valid operand ten times over, so that only their number can be the reason
             // for rejection.
             for (int i = 0; i < 10; i++)
                 (i > 0 ? s.tok(LIR_TOKEN_COMMA) : s).val(1);
         })},
        {"a comparison condition outside the table", with_body([&](stream &s) {
             // A rounding mode stands where the condition belongs. The token is a known one, just
             // not a condition.
             constant(s, 1).val(2).tok(LIR_TOKEN_COLON).op(CMPBE_OP_ICMP).tok(LIR_TOKEN_ROUND_POSITIVE);
             i32(s).val(1).tok(LIR_TOKEN_COMMA).val(1);
         })},
        {"an operation token past the table", with_body([&](stream &s) { s.val(1).tok(LIR_TOKEN_COLON).tok(527); })},
        {"an ordering record away from its node",
         with_body([&](stream &s) { constant(constant(s, 1), 2).tok(LIR_TOKEN_ORDER).val(1); })},
        {"a label defined twice",
         with_body([](stream &s) { s.op(CMPBE_OP_RETURN_VALUES).str(LIR_TOKEN_LABEL, "bb0"); })},
        {"a jump to no label", with_body([](stream &s) {
             // The jump ends bb0, and bb1 is opened so that the closing return has a block to
             // stand in. That leaves bb9 as the only thing wrong.
             s.tok(LIR_TOKEN_JUMP).tok(LIR_TOKEN_TARGET).str(LIR_TOKEN_TARGET_LABEL, "bb9").str(LIR_TOKEN_LABEL, "bb1");
         })},
        {"a statement that is none", with_body([](stream &s) { s.tok(LIR_TOKEN_COMMA); })},
        {"a number of 11 bytes", with_body([](stream &s) {
             s.tok(LIR_TOKEN_VALUE);
             // Ten bytes with the continuation bit and a final zero encode the value 0. The value
             // would fit, so it is the length that must be refused.
             s.b.insert(s.b.end(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
         })},
        {"a number past 64 bits", with_body([](stream &s) {
             s.tok(LIR_TOKEN_VALUE);
             // Nine bytes of 0xff fill bits 0 to 62, leaving only bit 63 for the tenth byte. Its
             // value 0x02 sets bit 64, while 0x01 would still fit.
             s.b.insert(s.b.end(), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02});
         })},
        {"a token 0 inside the data",
         [] {
             bytes b = stream().function("main").b;
             b.push_back(0);
             // The comma keeps the zero from being the last thing in the stream.
             b.push_back(LIR_TOKEN_COMMA);
             return b;
         }()},
        {"a symbol of storage kind 10",
         [] {
             stream s;
             s.str(LIR_TOKEN_NAME, "s").tok(LIR_TOKEN_COLON).tok(LIR_TOKEN_SPACE).tok(LIR_TOKEN_PAREN_OPEN);
             // The symbol is complete, with a size and an alignment of 4, so only the storage kind
             // can be refused.
             s.tok(LIR_TOKEN_SPACE_LAST).tok(LIR_TOKEN_PAREN_CLOSE).tok(LIR_TOKEN_COMMA).tok(LIR_TOKEN_SIZE);
             s.tok(LIR_TOKEN_PAREN_OPEN).num(4).tok(LIR_TOKEN_PAREN_CLOSE).tok(LIR_TOKEN_COMMA).tok(LIR_TOKEN_ALIGN);
             s.tok(LIR_TOKEN_PAREN_OPEN).num(4).tok(LIR_TOKEN_PAREN_CLOSE);
             return s.function("main").b;
         }()},
        {"a token number past 32 bits", stream().tok(uint64_t(1) << 32 | LIR_TOKEN_FUNCTION).function("main").b},
        {"a string without its terminator",
         [] {
             bytes b = stream().function("main").b;
             b.push_back(LIR_TOKEN_NAME);
             // The data ends inside the string. The search for the terminator has to stop at the
             // end of the block, and going one byte further is an error ASan reports.
             b.push_back('x');
             return b;
         }()},
        {"a function without blocks", stream()
                                          .tok(LIR_TOKEN_FUNCTION)
                                          .str(LIR_TOKEN_NAME, "f")
                                          .tok(LIR_TOKEN_PAREN_OPEN)
                                          .tok(LIR_TOKEN_PAREN_CLOSE)
                                          .tok(LIR_TOKEN_BRACE_OPEN)
                                          .tok(LIR_TOKEN_BRACE_CLOSE)
                                          .b},
        {"a function name twice", stream().function("main").function("main").b},
        {"more element records than elements",
         stream()
             .section("structured_buffer",
                      {{"nb_input_structured_buffer_elements", {LIR_TOKEN_INT, 1}},
                       {"input_structured_buffer_elements",
                        {LIR_TOKEN_BRACE_OPEN, LIR_TOKEN_BRACE_OPEN, LIR_TOKEN_BRACE_CLOSE, LIR_TOKEN_COMMA,
                         LIR_TOKEN_BRACE_OPEN, LIR_TOKEN_BRACE_CLOSE, LIR_TOKEN_BRACE_CLOSE}}})
             .function("main")
             .b},
        {"a feature list cut after an unknown name",
         [] {
             stream s;
             s.str(LIR_TOKEN_SECTION, "target").tok(LIR_TOKEN_BRACE_OPEN).str(LIR_TOKEN_WORD, "hw_features");
             // An unknown name alone is no error, as OptionsAndFeaturesComeBack shows. Here the
             // stream stops right after it, and the missing braces must still be noticed.
             s.tok(LIR_TOKEN_COLON).tok(LIR_TOKEN_BRACE_OPEN).tok(LIR_TOKEN_PLUS).str(LIR_TOKEN_WORD, "NoSuchFeature");
             return s.b;
         }()},
        {"a count the data cannot hold",
         stream()
             .section("structured_buffer", {{"nb_input_buffers", {LIR_TOKEN_INT, 0xffffffffu}}})
             .function("main")
             .b},
        {"type trees nested without end",
         [] {
             stream s;
             s.str(LIR_TOKEN_NAME, "t").tok(LIR_TOKEN_COLON).tok(LIR_TOKEN_SPACE).tok(LIR_TOKEN_PAREN_OPEN);
             // The storage kind is a valid one here, so that the reader gets as far as the type
             // tree.
             s.tok(LIR_TOKEN_SPACE_FIRST + 2).tok(LIR_TOKEN_PAREN_CLOSE).tok(LIR_TOKEN_COMMA).tok(LIR_TOKEN_SIZE);
             s.tok(LIR_TOKEN_PAREN_OPEN).num(4).tok(LIR_TOKEN_PAREN_CLOSE).tok(LIR_TOKEN_COMMA).tok(LIR_TOKEN_ALIGN);
             s.tok(LIR_TOKEN_PAREN_OPEN).num(4).tok(LIR_TOKEN_PAREN_CLOSE).tok(LIR_TOKEN_COMMA);
             // Each round opens one more level and closes none. A reader that recursed on every
             // level without a limit would run out of stack long before it reached the end of the
             // data.
             for (int i = 0; i < 100000; i++) {
                 s.tok(LIR_TOKEN_TT_TYPE).tok(LIR_TOKEN_PAREN_OPEN).tok(LIR_TOKEN_TT_TPAR).tok(LIR_TOKEN_PAREN_OPEN);
                 s.tok(LIR_TOKEN_TT_ARRAY_SIZE).tok(LIR_TOKEN_COLON).num(1).tok(LIR_TOKEN_COMMA);
             }
             return s.function("main").b;
         }()},
    };
    for (const auto &c : cases) {
        // Reset for every case, so that a block left by one is not counted against those after it.
        heap = counting_heap{0, 0, 0};
        EXPECT_EQ(read(c.data), nullptr) << c.what;
        EXPECT_EQ(heap.live, 0) << c.what;
    }
    // The well-formed neighbours of some of them are read.
    for (const bytes &good : {
             // Two different sections in a row are fine; it is the same one twice that is refused.
             stream().section("target", {}).section("context", {}).function("main").b,
             stream().section("context", {{std::string(127, 'k'), {LIR_TOKEN_TRUE}}}).function("main").b,
             with_body([&](stream &s) {
                 // Sixteen lanes is the most a type can have, one less than in the rejected case.
                 // The values follow as one list in parentheses.
                 s.val(1).tok(LIR_TOKEN_COLON).op(CMPBE_OP_CONSTANT).vec(16, LIR_TOKEN_I8);
                 s.tok(LIR_TOKEN_PAREN_OPEN);
                 for (int i = 0; i < 16; i++)
                     (i > 0 ? s.tok(LIR_TOKEN_COMMA) : s).num(i);
                 s.tok(LIR_TOKEN_PAREN_CLOSE);
             }),
         }) {
        lir_context *context = read(good);
        // Not fatal, so the remaining streams are still tried; the context therefore has to be
        // tested before it is destroyed.
        EXPECT_NE(context, nullptr) << dump(good);
        if (context != nullptr)
            lir_context_destroy(context);
    }
}

TEST_F(LirTextRead, CutStreamsNeverReadPastTheirEnd)
{
    // Counts the cuts that could still be read. Without it the test would pass even if the reader
    // refused every prefix and the second half of the loop never ran.
    uint32_t accepted = 0;
    for (const lir_text_corpus::entry &c : lir_text_corpus::cases()) {
        const char *name = c.name;
        const bytes whole = lir_text_corpus::stream_of(c);
        // Every proper prefix, from the empty one up to all but the last byte. read() gives each
        // one a block of exactly n bytes, so a step past the cut is seen even though the full
        // stream has more data there.
        for (size_t n = 0; n < whole.size(); n++) {
            lir_context *context = read(whole, n);
            // Refusing a cut stream is a correct answer too; the balance after the loop shows
            // whether the refusal freed what it had built.
            if (context == nullptr)
                continue;
            // What a cut leaves readable ends after a whole symbol or
            // function, and writes and reads again.
            accepted++;
            const bytes again = lir_text_corpus::write(context);
            lir_context_destroy(context);
            ASSERT_FALSE(again.empty()) << name << " cut at " << n;
            context = read(again);
            ASSERT_NE(context, nullptr) << name << " cut at " << n;
            lir_context_destroy(context);
        }
        EXPECT_EQ(heap.live, 0) << name;
    }
    // Streams of several symbols and functions have such cuts.
    EXPECT_GT(accepted, 0u);
}

TEST_F(LirTextRead, FailedAllocationsLeaveNothing)
{
    const bytes whole = lir_text_corpus::stream_of(corpus("node_forms"));
    lir_context *context = read(whole);
    ASSERT_NE(context, nullptr);
    lir_context_destroy(context);
    // A clean reading first tells how many allocations there are to fail. SetUp zeroed the counter
    // and this is the only reading so far.
    const uint32_t calls = heap.calls;
    ASSERT_GT(calls, 2u);
    // Fails each allocation in turn, from the first to the last. A reading that asks for n blocks
    // is thus stopped at n different depths, each with a different part of the module built.
    for (uint32_t n = 1; n <= calls; n++) {
        heap = counting_heap{0, n, 0};
        context = read(whole);
        // No allocation is optional: losing any one of them must fail the whole reading rather
        // than give a context with something left out.
        EXPECT_EQ(context, nullptr) << "failing call " << n;
        if (context != nullptr)
            lir_context_destroy(context);
        // Checked in every round, because the next one resets the counters.
        EXPECT_EQ(heap.live, 0) << "failing call " << n;
    }
}

// A bounded, deterministic share of the fuzzing over the corpus streams:
// bytes flipped, cut, repeated.
TEST_F(LirTextRead, MutatedStreamsAreReadSafely)
{
    // A fixed start makes each run produce the same inputs, so the iteration number in a failure
    // is enough to get the input back. The state must not be 0, since shifts and XOR would then
    // give 0 for ever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<bytes> seeds;
    for (const lir_text_corpus::entry &c : lir_text_corpus::cases())
        seeds.push_back(lir_text_corpus::stream_of(c));
    for (int iter = 0; iter < 4000; iter++) {
        // A copy, so edits do not carry over to later iterations.
        bytes input = seeds[next() % seeds.size()];
        // One to four edits, each working on the result of the one before.
        for (uint64_t edits = 1 + next() % 4; edits > 0; edits--) {
            // Positions start after the header, so the edits reach the tokens instead of ending at
            // the header check. The input must stay longer than the header, or the modulus here
            // would be 0.
            const size_t at = LIR_TEXT_HEADER_SIZE + next() % (input.size() - LIR_TEXT_HEADER_SIZE);
            switch (next() % 3) {
            case 0:
                input[at] = static_cast<uint8_t>(next());
                break;
            case 1:
                // Keeps the byte at the chosen position. At least one byte is therefore left after
                // the header, which the next edit relies on.
                input.resize(at + 1);
                break;
            default:
                input.insert(input.begin() + long(at), input.begin() + long(at), input.begin() + long(at + 1));
                break;
            }
        }
        ASSERT_TRUE(lir_text_fuzz::fuzz_one(input.data(), input.size())) << "iteration " << iter;
    }
}

} // namespace
