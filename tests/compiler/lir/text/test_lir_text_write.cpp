// The token form's writer: LEB128 numbers, the byte-exact forms of the
// smallest module, constants, lane strings and branches, the sections, the
// chunked output and its failures, block order, symbol filtering, and the
// node forms and type trees through the test dump.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "tests/support/vexa_lir_text_dump.h"

namespace {

// The writer's own callbacks: they count live blocks and 1024-byte chunks
// and can fail one chosen call.
struct counting_heap {
    // Counts each request, the refused one included, so its value after a good run is the number
    // of calls that can be made to fail.
    uint32_t calls;
    // One-based number of the call to refuse. Zero refuses none, since the counter is raised
    // before it is compared and the first call is already number 1.
    uint32_t fail_at;
    // Signed, so a block released twice shows as a negative balance instead of a huge count.
    int32_t live;
    uint32_t chunks;
};
// Global because the callbacks take a size or a block and nothing else, which leaves no argument
// to carry their state. SetUp clears it, and a test that needs counts of a single run resets it
// again itself.
counting_heap heap;

void *heap_alloc(uint32_t size)
{
    // The counter goes up before the comparison. A refused call is therefore counted in calls but
    // adds nothing to live or chunks.
    if (++heap.calls == heap.fail_at)
        return nullptr;
    heap.live++;
    // The comparison adds 0 or 1. Chunks are recognised by their size alone, so a request of the
    // same size for another purpose would be counted too.
    heap.chunks += size == LIR_TEXT_CHUNK_SIZE;
    return malloc(size);
}

void heap_free(void *block)
{
    // Releasing null leaves the balance alone, which lets the allocation failure test pass on
    // whatever pointer it got back.
    if (block != nullptr)
        heap.live--;
    free(block);
}

// Serves the fixture's pools. Keeping them off the counting heap means calls, live and chunks
// describe the writer alone, and an injected failure cannot hit the building of the module.
void *plain_alloc(uint32_t size)
{
    return malloc(size);
}

void plain_free(void *block)
{
    free(block);
}

// Expected streams, token by token.
struct stream {
    std::vector<uint8_t> bytes;

    // Appends one number in LEB128. Tokens and their numeric payloads share this encoding, so the
    // same helper serves both. It returns the stream so that calls can be chained in output order.
    stream &tok(uint64_t value)
    {
        // A 64-bit value cut into groups of seven bits needs at most ten bytes: nine groups hold
        // 63 bits and the tenth holds the last one.
        uint8_t b[10];
        // The encoder fills the buffer and returns the length, so the end of the range is known
        // only once the call inside the argument has run.
        bytes.insert(bytes.end(), b, b + lir_text_encode_varint(value, b));
        return *this;
    }
    // A number is two varints, the token and then the value. num(4) gives LIR_TOKEN_INT followed
    // by 4.
    stream &num(uint64_t value) { return tok(LIR_TOKEN_INT).tok(value); }
    // Takes the id the node holds at the time of the call, so the node must already have the id
    // the writer puts out.
    stream &val(const lir_node *node) { return tok(LIR_TOKEN_VALUE).tok(node->header.id); }
    // The text follows its token as raw characters closed by a zero byte. No length is stored, so
    // a text with a zero inside would end early for a reader.
    stream &str(uint32_t kind, const std::string &text)
    {
        tok(kind);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return *this;
    }
    // Spells a vector type: vec(4, LIR_TOKEN_I32) stands for <4 x i32>. The lane count is a full
    // number with its own token, whereas the element is a bare token.
    stream &vec(uint32_t lanes, uint32_t element)
    {
        return tok(LIR_TOKEN_VECTOR_OPEN).num(lanes).tok(LIR_TOKEN_VECTOR_OF).tok(element).tok(LIR_TOKEN_VECTOR_CLOSE);
    }
    // Writes a key, a colon and the first token of its value. If that token carries a payload, the
    // caller must append the payload next, as sections() does with the characters of the backend
    // name. All keys of a group but the first are preceded by a comma.
    stream &key(const char *name, uint32_t value_token, bool first = false)
    {
        if (!first)
            tok(LIR_TOKEN_COMMA);
        return str(LIR_TOKEN_WORD, name).tok(LIR_TOKEN_COLON).tok(value_token);
    }
};

// Looks for an unbroken run of bytes and knows nothing of token borders, so a needle should be
// long enough not to match inside another payload.
bool contains(const std::vector<uint8_t> &haystack, const std::vector<uint8_t> &needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class LirTextWrite : public ::testing::Test {
  protected:
    // Builds a context by hand in order of dependency: options, allocator, pool, then the target
    // and module that live in the pool. A test may call it again after TearDown to start over with
    // an empty module and cleared counters.
    void SetUp() override
    {
        // Counters start at zero for each fixture, so the chunk and call counts a test reads cover
        // its own writes.
        heap = counting_heap{0, 0, 0, 0};
        cmpbe_v2_init_options(&options, 0, nullptr);
        // Every option at the default a reader starts from.
        options.gfx_hal = 0;
        options.force_one_view = 0;
        // Clears the late expansion flag, the state bits and the other context fields that are not
        // assigned below. The expected sections rely on the flags being false.
        memset(&context, 0, sizeof context);
        context.alloc = plain_alloc;
        context.free = plain_free;
        cmpbep_allocator_init(&context.allocator, plain_alloc, plain_free);
        ASSERT_EQ(cmpbep_pool_init(&context.compile_pool, 0, &context.allocator), 1);
        context.pool = &context.compile_pool;
        // The target is made from the fixture's own options. Tests change those options after this
        // point and find the change in the output, so the object has to outlive the target.
        context.target = lir_target_new(context.pool, LIR_SHADER_VERTEX, &options);
        ASSERT_NE(context.target, nullptr);
        // The function list is not set here, although write() reads it even for an empty module.
        // The fixture therefore counts on pool memory arriving zeroed.
        module = static_cast<lir_module *>(cmpbep_pool_alloc(context.pool, sizeof(lir_module)));
        ASSERT_NE(module, nullptr);
        module->target = context.target;
        module->context = &context;
        module->call_graph =
            cmpbep_graph_new(context.pool, nullptr, nullptr, sizeof(cmpbep_graph_node), sizeof(cmpbep_graph_edge), 1);
        module->metadata = lir_metadata_new(context.pool);
        ASSERT_NE(module->call_graph, nullptr);
        ASSERT_NE(module->metadata, nullptr);
        context.module = module;
    }

    // One call releases the target, module, functions, nodes and symbols, since they come from
    // this pool. Pointers kept from before it are dead afterwards.
    void TearDown() override { cmpbep_pool_destroy(&context.compile_pool); }

    // Runs the writer on the counting heap and copies the result out. A null filter keeps all
    // symbols. On failure it records the error and returns an empty vector, so callers go on with
    // a failed comparison rather than a null pointer.
    std::vector<uint8_t> write(const char *filter = nullptr)
    {
        uint32_t size = 0;
        char *text = lir_text_write(&context, module->functions, filter, &size, 1, heap_alloc, heap_free);
        EXPECT_NE(text, nullptr);
        if (text == nullptr)
            return {};
        std::vector<uint8_t> out(text, text + size);
        // The returned block belongs to the caller and goes back through the matching callback.
        // After that the balance must be zero, which also shows that the writer gave back its
        // chunks and working blocks.
        heap_free(text);
        EXPECT_EQ(heap.live, 0);
        return out;
    }

    std::string dump(const char *filter = nullptr)
    {
        std::vector<uint8_t> b = write(filter);
        return vexa_lir_text_dump(b.data(), b.size());
    }

    // The header and the sections of the fixture's context.
    stream sections() const
    {
        stream s;
        // Three letters and a version byte, stored raw and not as tokens. The dump shows them as
        // "BIR 1".
        s.bytes = {'B', 'I', 'R', 1};
        s.str(LIR_TOKEN_SECTION, "context").tok(LIR_TOKEN_BRACE_OPEN);
        s.key("ir_after_expand", LIR_TOKEN_FALSE, true).key("ir_after_late_expand", LIR_TOKEN_FALSE);
        s.key("ir_after_legalize_swizzle", LIR_TOKEN_FALSE).key("late_expansion", LIR_TOKEN_FALSE);
        s.key("finite_math", LIR_TOKEN_FALSE).key("unsafe_math", LIR_TOKEN_FALSE);
        s.key("signed_zeros", LIR_TOKEN_FALSE).key("backend", LIR_TOKEN_WORD);
        // The key call above already wrote the word token, so just the characters and the closing
        // zero are missing. Calling str() here would write the token twice.
        s.bytes.insert(s.bytes.end(), {'g', 'l', 'e', 's', 0});
        s.tok(LIR_TOKEN_BRACE_CLOSE).str(LIR_TOKEN_SECTION, "target").tok(LIR_TOKEN_BRACE_OPEN);
        s.key("kind", LIR_TOKEN_WORD, true);
        s.bytes.insert(s.bytes.end(), {'v', 'e', 'r', 't', 'e', 'x', '_', 's', 'h', 'a', 'd', 'e', 'r', 0});
        s.tok(LIR_TOKEN_COMMA).str(LIR_TOKEN_WORD, "hw_rev").tok(LIR_TOKEN_COLON).num(options.gpu.gpu_id);
        s.tok(LIR_TOKEN_BRACE_CLOSE);
        return s;
    }

    // The defaults make an entry function without return values. With ret_count 1 or more,
    // ret_types must point at that many types.
    lir_function *function(const char *name, uint32_t is_entry = 1, uint32_t ret_count = 0,
                           const lir_type *ret_types = nullptr)
    {
        lir_function *f = lir_module_add_function(&context, ret_count, ret_types, name, is_entry, 0, nullptr);
        EXPECT_NE(f, nullptr);
        return f;
    }

    // New blocks take ids counting up from 1, in the order of creation.
    lir_block *block(lir_function *f)
    {
        lir_block *b = lir_block_new(&context, f);
        EXPECT_NE(b, nullptr);
        return b;
    }

    // Ends a block with a return of one value or none. Inside the fixture this name hides the C
    // library's exit(). The assertion leaves this helper alone, so after a failure the calling
    // test still runs on.
    void exit(lir_block *b, lir_node *value = nullptr)
    {
        // The count tells how many entries to read at the address given. With no value the count
        // is 0 and the null stored there is not an operand.
        ASSERT_NE(lir_block_make_exit(&context, b, value != nullptr ? 1 : 0, &value), nullptr);
    }

    essl_compiler_options options;
    lir_context context;
    lir_module *module = nullptr;
};

TEST(LirTextToken, NumbersAreUnsignedLeb128)
{
    // Low seven bits come first, and the top bit says that more follow. 275 is 2 * 128 + 19, so it
    // gives 19 | 0x80 = 0x93 and then 2. The 32-bit maximum ends in 0x0f because four bits remain
    // after four full groups, and the 64-bit maximum ends in 0x01.
    struct {
        uint64_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7f}},
        {128, {0x80, 0x01}},
        {275, {0x93, 0x02}},
        {321, {0xc1, 0x02}},
        {0xffffffffu, {0xff, 0xff, 0xff, 0xff, 0x0f}},
        {~uint64_t(0), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
    };
    for (const auto &c : cases) {
        uint8_t out[10];
        uint32_t n = lir_text_encode_varint(c.value, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.value;
        // The decoder reads from this position and moves it past the number. Ending at the full
        // length shows that no byte was left over.
        size_t at = 0;
        uint64_t back = 0;
        ASSERT_TRUE(lir_text_decode_varint(c.bytes.data(), c.bytes.size(), &at, &back));
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(at, c.bytes.size());
        // Cut short, the number is not there.
        at = 0;
        // Without its last byte a number either ends on a byte whose top bit promises more, or,
        // for 0 and 127, is an empty input. Both must fail and leave the position where it was, so
        // a caller can still tell where the cut began.
        EXPECT_FALSE(lir_text_decode_varint(c.bytes.data(), c.bytes.size() - 1, &at, &back));
        EXPECT_EQ(at, 0u);
    }
    // Past 64 bits.
    const uint8_t wide[10] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02};
    // The tenth group starts at bit 63, so 1 is the largest value it can hold. The 0x02 at the end
    // would be bit 64, and the decoder has to refuse it rather than drop it.
    size_t at = 0;
    uint64_t value = 0;
    EXPECT_FALSE(lir_text_decode_varint(wide, sizeof wide, &at, &value));
}

// Checks the lookup tables in both directions, with attention to entries that do not map back to
// themselves.
TEST(LirTextToken, TablesAndPayloads)
{
    EXPECT_EQ(lir_text_token_payload(LIR_TOKEN_INT), LIR_TEXT_PAYLOAD_NUMBER);
    EXPECT_EQ(lir_text_token_payload(LIR_TOKEN_VALUE), LIR_TEXT_PAYLOAD_NUMBER);
    // The range holds the string tokens with the numeric value token in their midst, hence the
    // choice inside the loop.
    for (uint32_t t = LIR_TOKEN_SWIZZLE_LANES; t <= LIR_TOKEN_TARGET_LABEL; t++)
        EXPECT_EQ(lir_text_token_payload(t), t == LIR_TOKEN_VALUE ? LIR_TEXT_PAYLOAD_NUMBER : LIR_TEXT_PAYLOAD_STRING)
            << t;
    EXPECT_EQ(lir_text_token_payload(LIR_TOKEN_COLON), LIR_TEXT_PAYLOAD_NONE);
    // 321 is the token of op.return_values. Node tokens carry no payload of their own; types and
    // operands follow as separate tokens.
    EXPECT_EQ(lir_text_token_payload(321), LIR_TEXT_PAYLOAD_NONE);

    // Built-in ids: the first, one after a gap, the last, "none" and ids
    // without a token.
    EXPECT_EQ(lir_text_builtin_id(154), 1u);
    // Zero is the answer for a token that names no built-in, and in the other direction for an id
    // that has no token. Ids have gaps while tokens are consecutive, so the one cannot be computed
    // from the other by an offset: 154 is id 1, but 163 is id 29.
    EXPECT_EQ(lir_text_builtin_id(160), 0u);
    EXPECT_EQ(lir_text_builtin_id(163), 29u);
    EXPECT_EQ(lir_text_builtin_id(195), 80u);
    EXPECT_EQ(lir_text_builtin_id(232), 98u);
    EXPECT_EQ(lir_text_builtin_token(29), 163u);
    EXPECT_EQ(lir_text_builtin_token(98), 232u);
    for (uint32_t id : {0u, 7u, 19u, 28u, 37u, 99u})
        EXPECT_EQ(lir_text_builtin_token(id), 0u) << id;
    for (uint32_t t = LIR_TOKEN_BUILTIN_FIRST; t <= LIR_TOKEN_BUILTIN_LAST; t++) {
        // Token 160 gives id 0, and id 0 gives no token, so this entry cannot make the round trip
        // and is skipped.
        if (lir_text_builtin_id(t) != 0) {
            EXPECT_EQ(lir_text_builtin_token(lir_text_builtin_id(t)), t);
        }
    }

    EXPECT_EQ(lir_text_identity_token(0x3c003c00u), 100u);
    EXPECT_EQ(lir_text_identity_token(0x7c007c00u), 104u);
    // A value outside the table shares token 104 with 0x7c007c00. Writing is lossy here: 12345
    // goes out as 104 and comes back as 0x7c007c00.
    EXPECT_EQ(lir_text_identity_token(12345u), 104u);
    EXPECT_EQ(lir_text_identity_value(104), 0x7c007c00u);
    EXPECT_EQ(lir_text_space_token(0), 143u);
    EXPECT_EQ(lir_text_space_token(10), 153u);
    // Spaces count up from token 143, so space 10 is 153. A number past the last one falls back to
    // 152, which is 143 + 9 and reads as space9.
    EXPECT_EQ(lir_text_space_token(11), 152u);

    char buffer[40];
    // Node tokens start at 291, with the operation number added. That makes 526 operation 235, the
    // number seen in its spelling.
    EXPECT_STREQ(lir_text_token_spelling(291, buffer, sizeof buffer), "op.add");
    EXPECT_STREQ(lir_text_token_spelling(526, buffer, sizeof buffer), "op.store_235");
    EXPECT_STREQ(lir_text_token_spelling(286, buffer, sizeof buffer), "type");
    // 527 lies past the last token and 48 is a number without a spelling. Both give null, and the
    // dump has to cope with that.
    EXPECT_EQ(lir_text_token_spelling(527, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(lir_text_token_spelling(48, buffer, sizeof buffer), nullptr);
}

// The dump must end cleanly on input the writer would not produce. A number or string that breaks
// off is replaced by a marker, and what came before it stays in the text.
TEST(LirTextDump, CutStreamsAndForeignData)
{
    // 0x80 announces another byte and the input ends there.
    const uint8_t cut_number[] = {'B', 'I', 'R', 1, LIR_TOKEN_INT, 0x80};
    // The string has its first letter but no closing zero. The comma before it is complete, so it
    // is still printed.
    const uint8_t cut_string[] = {'B', 'I', 'R', 1, LIR_TOKEN_COMMA, LIR_TOKEN_NAME, 'a'};
    // 0x8f 0x04 decodes to 15 + 4 * 128 = 527. Unknown tokens are shown by number and reading goes
    // on, since neither of them has a payload to skip.
    const uint8_t unknown[] = {'B', 'I', 'R', 1, 48, 0x8f, 0x04};
    EXPECT_EQ(vexa_lir_text_dump(cut_number, sizeof cut_number), "BIR 1 <truncated>\n");
    EXPECT_EQ(vexa_lir_text_dump(cut_string, sizeof cut_string), "BIR 1, <truncated>\n");
    EXPECT_EQ(vexa_lir_text_dump(unknown, sizeof unknown), "BIR 1 ?48 ?527\n");
    EXPECT_EQ(vexa_lir_text_dump("BIR", 3), "<no header>\n");
}

// With no symbols and no functions the stream stops after the two sections. The keys listed here
// appear even at their default values; other options show up when they differ from the default.
TEST_F(LirTextWrite, EmptyModuleIsHeaderAndSections)
{
    EXPECT_EQ(write(), sections().bytes);
    EXPECT_EQ(dump(), "BIR 1\n"
                      "section context {ir_after_expand: false, ir_after_late_expand: false, "
                      "ir_after_legalize_swizzle: false, late_expansion: false, finite_math: false, "
                      "unsafe_math: false, signed_zeros: false, backend: gles}\n"
                      "section target {kind: vertex_shader, hw_rev: " +
                          std::to_string(options.gpu.gpu_id) + "}\n");
}

TEST_F(LirTextWrite, MinimalEntryFunction)
{
    lir_function *f = function("main");
    // Block ids count from 1; the label is whatever the block holds.
    lir_block *b0 = block(f);
    // Overrides the id given at creation, so the expected label is "bb0" rather than "bb1". This
    // shows that the raw stream uses the stored id.
    b0->header.id = 0;
    exit(b0);
    stream expected = sections();
    // Plain numbers pin the encoding itself, so a renumbered token fails here even if its name is
    // unchanged. In order: function, name "main", both parentheses, entry, opening brace, label
    // "bb0", op.return_values, closing brace. Without return types nothing stands between the
    // first token and the name.
    expected.tok(47).str(8, "main").tok(19).tok(20).tok(56).tok(21).str(10, "bb0").tok(321).tok(22);
    EXPECT_EQ(write(), expected.bytes);
}

TEST_F(LirTextWrite, FunctionSignatures)
{
    const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 1);
    // The middle argument selects the width: 2 gives 32 bits and 1 gives 16, so this array reads
    // <1 x f32>, <3 x i16>.
    const lir_type rets[2] = {f32, lir_type_make(LIR_TYPE_KIND_INT, 1, 3)};
    // With a count of 1 just the first type is used, and it is written bare. Two types are wrapped
    // in braces, as the second function shows.
    lir_function *one = function("one", 0, 1, rets);
    exit(block(one));
    lir_function *two = function("two", 0, 2, rets);
    // Written as the word "flag" after the parentheses.
    two->read_from_text = 1;
    ASSERT_TRUE(lir_metadata_set_int(two->metadata, "max_nodes_in_bb", 7));
    exit(block(two));
    // The text numbers blocks on across functions, so the second function starts at bb1, not at
    // bb0.
    EXPECT_EQ(dump(), "BIR 1\n"
                      "section context {ir_after_expand: false, ir_after_late_expand: false, "
                      "ir_after_legalize_swizzle: false, late_expansion: false, finite_math: false, "
                      "unsafe_math: false, signed_zeros: false, backend: gles}\n"
                      "section target {kind: vertex_shader, hw_rev: " +
                          std::to_string(options.gpu.gpu_id) +
                          "}\n"
                          "function <1 x f32> \"one\"() {\n"
                          "bb0:\n"
                          "  op.return_values\n"
                          "}\n"
                          "function {<1 x f32>, <3 x i16>} \"two\"() flag metadata: {\"max_nodes_in_bb\": 7} {\n"
                          "bb1:\n"
                          "  op.return_values\n"
                          "}\n");
}

TEST_F(LirTextWrite, ConstantsLaneStringsAndBranches)
{
    lir_function *f = function("main");
    std::vector<lir_block *> blocks;
    for (int i = 0; i < 8; i++)
        blocks.push_back(block(f));
    lir_block *b0 = blocks[0];
    // Ids count from 1, so index 4 holds block 5 and index 6 holds block 7. The assertions below
    // guard this, because the expected branch labels are spelled out.
    lir_block *b5 = blocks[4];
    lir_block *b7 = blocks[6];
    ASSERT_EQ(b5->header.id, 5u);
    ASSERT_EQ(b7->header.id, 7u);
    // All 32 bits set. The stream has to carry it as the unsigned number 4294967295 and not as -1
    // widened to 64 bits.
    lir_node *one = lir_build_int_const(&context, b0, 0xffffffffu, 1, 2);
    const uint8_t tfft[4] = {1, 0, 0, 1};
    lir_node *bools = lir_build_bool_const_from_bytes(&context, b0, tfft, 4, 2);
    lir_swizzle sel;
    // Selectors not named below count as unused. Lanes 0 and 1 take source lanes 3 and 2, and the
    // other two lanes of the result stay unset, which gives "32~~", one character for each result
    // lane.
    memset(sel.sel, LIR_SWIZZLE_UNUSED, sizeof sel.sel);
    sel.sel[0] = 3;
    sel.sel[1] = 2;
    lir_node *swz = lir_node_new_swizzle(&context, b0, lir_type_make(LIR_TYPE_KIND_INT, 2, 4), lir_swizzle_low(&sel),
                                         lir_swizzle_high(&sel), bools);
    lir_node *cond = lir_build_bool_const(&context, b0, 1, 1, 2);
    ASSERT_NE(swz, nullptr);
    ASSERT_NE(cond, nullptr);
    ASSERT_NE(lir_block_set_terminator(&context, b0, CMPBE_TERM_KIND_BRD, cond, b5, b7), nullptr);
    exit(b5);
    exit(b7);
    std::vector<uint8_t> out = write();

    stream s;
    // The id of the following node is part of the needle, so nothing, a parenthesis least of all,
    // can stand between the constant's value and the next line.
    s.val(one).tok(12).tok(291 + 54).vec(1, LIR_TOKEN_I32).num(0xffffffffu).val(bools);
    EXPECT_TRUE(contains(out, s.bytes)) << "a one-lane constant has no parentheses";
    s = stream();
    // Several lanes are put in parentheses and separated by commas. 51 is true and 52 is false,
    // which spells the bytes 1, 0, 0, 1.
    s.tok(291 + 54).vec(4, LIR_TOKEN_B32).tok(19).tok(51).tok(13).tok(52).tok(13).tok(52).tok(13).tok(51).tok(20);
    EXPECT_TRUE(contains(out, s.bytes));
    s = stream();
    // Token 4 carries the lane string. It comes after the result type and before the operand.
    s.tok(291 + 64).vec(4, LIR_TOKEN_I32).str(4, "32~~").val(bools);
    EXPECT_TRUE(contains(out, s.bytes));
    s = stream();
    s.tok(141).val(cond).tok(13).tok(54).str(11, "bb5").tok(13).tok(54).str(11, "bb7");
    EXPECT_TRUE(contains(out, s.bytes)) << "true target first";
}

TEST_F(LirTextWrite, BlocksInReversePostOrderThenUnreachableNewestFirst)
{
    lir_function *f = function("main");
    // Entry branches to left and right, which meet in join. The two orphans are created among
    // them, so neither creation order nor id order equals the expected order.
    lir_block *entry = block(f);
    lir_block *orphan_old = block(f);
    lir_block *left = block(f);
    lir_block *right = block(f);
    lir_block *join = block(f);
    lir_block *orphan_new = block(f);
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, 2);
    lir_node *value = lir_build_int_const(&context, entry, 9, 1, 2);
    ASSERT_NE(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_BRND, cond, left, right), nullptr);
    ASSERT_NE(lir_block_set_terminator(&context, left, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr), nullptr);
    ASSERT_NE(lir_block_set_terminator(&context, right, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr), nullptr);
    exit(join, value);
    // An edge out of the orphan does not make it reachable, as no block leads into it. It still
    // gives join another predecessor, which must not disturb the order.
    ASSERT_NE(lir_block_set_terminator(&context, orphan_old, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr), nullptr);
    exit(orphan_new);

    // The expected order, from the blocks' own ids.
    lir_block_iter iter;
    // The order of left and right is taken from the iterator, because the test does not fix it.
    // What is asserted is that entry comes first, join last, and that four blocks are reachable.
    ASSERT_TRUE(lir_function_blocks_rpo_begin(context.pool, f, &iter));
    std::vector<uint32_t> expected;
    for (lir_block *b; (b = lir_block_iter_next(&iter)) != nullptr;)
        expected.push_back(b->header.id);
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(expected[0], entry->header.id);
    ASSERT_EQ(expected[3], join->header.id);
    // The unreachable blocks follow with the later one first.
    expected.push_back(orphan_new->header.id);
    expected.push_back(orphan_old->header.id);

    std::vector<uint8_t> out = write();
    std::vector<uint32_t> labels;
    std::string text(out.begin(), out.end());
    // Byte 0x0a is token 10, a block's own label. Branch targets use token 11 and so do not match.
    // The digits start three bytes on, after the token and "bb", and end at the closing zero.
    for (size_t at = 0; (at = text.find(std::string("\x0a") + "bb", at)) != std::string::npos; at++)
        labels.push_back(uint32_t(strtoul(text.c_str() + at + 3, nullptr, 10)));
    EXPECT_EQ(labels, expected);

    // The return-values node is no node line; its operand follows the
    // exit token.
    const std::string d = dump();
    // A node line would print a type after the name. The terminator shows an operand there
    // instead.
    EXPECT_EQ(d.find("op.return_values <"), std::string::npos) << d;
    EXPECT_NE(d.find("\n  op.return_values %1\n"), std::string::npos) << d;
    EXPECT_NE(d.find("\n  brnd %0, -> bb"), std::string::npos) << d;
}

TEST_F(LirTextWrite, TerminatorKindsAboveSixFail)
{
    lir_function *f = function("main");
    lir_block *b = block(f);
    // Set directly, as no builder is asked for such a kind.
    b->term_kind = 7;
    // An arbitrary mark. A failed write must leave the caller's size untouched, so 77 has to
    // survive.
    uint32_t size = 77;
    EXPECT_EQ(lir_context_write_text(&context, &size, 1, heap_alloc, heap_free), nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(heap.live, 0);
}

TEST_F(LirTextWrite, WithoutTheTokenFormNothingIsWritten)
{
    uint32_t size = 77;
    // The 0 in third place turns the token form off. The result is null with nothing left
    // allocated, the same outcome as a failure.
    EXPECT_EQ(lir_context_write_text(&context, &size, 0, heap_alloc, heap_free), nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(heap.live, 0);
}

// Sizes the whole output to the byte through the length of one symbol name, so the border between
// chunks can be hit exactly. The joined result must equal the expected stream, with no byte lost
// or doubled at a border.
TEST_F(LirTextWrite, ChunksJoinIntoOneBlock)
{
    const size_t base = sections().bytes.size();
    // A private symbol of a name of n characters adds n + 1 + tail bytes.
    stream tail;
    // What follows the name: a colon, then space, size and align with their arguments in
    // parentheses. Token 148 is space 5 and takes two bytes as a varint, so the length is measured
    // and not counted by tokens.
    tail.tok(12).tok(43).tok(19).tok(148).tok(20).tok(13).tok(44).tok(19).num(4).tok(20);
    tail.tok(13).tok(45).tok(19).num(4).tok(20);
    // The two single bytes are the name's token and its closing zero. Everything but the name is
    // then known, and total - fixed is the name length needed.
    const size_t fixed = base + 1 + 1 + tail.bytes.size();
    for (size_t total : {size_t(1012), size_t(1013), size_t(3000)}) {
        // A fresh module for each size.
        TearDown();
        // Resets the counters as well as the module. Without that the chunk count checked below
        // would include the earlier rounds.
        SetUp();
        std::string name(total - fixed, 'a');
        // Distinct first and last letters make a shifted or shortened name visible, which a run of
        // equal letters could hide.
        name[0] = 'b';
        name[name.size() - 1] = 'z';
        ASSERT_NE(lir_module_new_symbol(&context, name.c_str(), 5, 4, 4), nullptr);
        std::vector<uint8_t> out = write();
        stream expected = sections();
        expected.str(8, name);
        expected.bytes.insert(expected.bytes.end(), tail.bytes.begin(), tail.bytes.end());
        EXPECT_EQ(out.size(), total);
        EXPECT_EQ(out, expected.bytes) << total;
        // Division rounded up: an output that exactly fills its chunks must not open another, and
        // one byte more must.
        EXPECT_EQ(heap.chunks, (total + LIR_TEXT_CHUNK_DATA - 1) / LIR_TEXT_CHUNK_DATA) << total;
    }
}

// Fails the first allocation, then the second, and so on through the last. Whichever one it is,
// the result is null, the size keeps its mark and all blocks taken so far are given back.
TEST_F(LirTextWrite, AnyFailedAllocationGivesNothing)
{
    for (int i = 0; i < 5; i++) {
        // Five names of 700 letters and 200 constants spread the output over several chunks, so
        // failures strike in the middle of the text as well as at its start and end.
        std::string name(700, char('a' + i));
        ASSERT_NE(lir_module_new_symbol(&context, name.c_str(), 5, 4, 4), nullptr);
    }
    lir_function *f = function("main");
    lir_block *b = block(f);
    for (int i = 0; i < 200; i++)
        lir_build_int_const(&context, b, uint64_t(i), 4, 2);
    exit(b);
    std::vector<uint8_t> good = write();
    // The count comes from write(), while the loop calls lir_context_write_text. The loop
    // therefore depends on that entry point making at least as many allocations; otherwise the
    // last rounds would succeed and the null check would fail.
    const uint32_t calls = heap.calls;
    ASSERT_GT(heap.chunks, 3u);
    for (uint32_t n = 1; n <= calls; n++) {
        // A fresh counter makes n count from the start of this write.
        heap = counting_heap{0, n, 0, 0};
        uint32_t size = 77;
        char *text = lir_context_write_text(&context, &size, 1, heap_alloc, heap_free);
        EXPECT_EQ(text, nullptr) << "failing call " << n;
        EXPECT_EQ(size, 77u);
        EXPECT_EQ(heap.live, 0) << "failing call " << n;
        // Normally null and without effect. It releases the block if an expectation above did not
        // hold.
        heap_free(text);
    }
    heap = counting_heap{0, 0, 0, 0};
    // The writer works on the live module, so a run broken off halfway must not leave changes in
    // it. An equal stream afterwards shows this.
    EXPECT_EQ(write(), good) << "the module is unchanged";
}

// The filter is the name of a metadata flag on symbols. A symbol stays when the flag is there and
// true; a missing flag and a false one both drop it. Functions are written either way, here "main"
// without the flag.
TEST_F(LirTextWrite, FilterKeyKeepsFlaggedSymbolsAndEveryFunction)
{
    lir_symbol *kept = lir_module_new_symbol(&context, "kept", 9, 16, 16);
    lir_symbol *dropped = lir_module_new_symbol(&context, "dropped", 9, 16, 16);
    lir_symbol *cleared = lir_module_new_symbol(&context, "cleared", 0, 4, 4);
    ASSERT_TRUE(lir_metadata_set_flag(kept->metadata, "keep", true));
    ASSERT_TRUE(lir_metadata_set_flag(cleared->metadata, "keep", false));
    ASSERT_NE(dropped, nullptr);
    exit(block(function("main")));
    const std::string all = dump();
    const std::string filtered = dump("keep");
    for (const char *name : {"\"kept\"", "\"dropped\"", "\"cleared\"", "\"main\""})
        EXPECT_NE(all.find(name), std::string::npos) << name;
    EXPECT_NE(filtered.find("\"kept\": space(space9), size(16), align(16) metadata: {\"keep\": true}"),
              std::string::npos)
        << filtered;
    EXPECT_EQ(filtered.find("\"dropped\""), std::string::npos);
    EXPECT_EQ(filtered.find("\"cleared\""), std::string::npos);
    EXPECT_NE(filtered.find("function \"main\"() entry {"), std::string::npos);
}

TEST_F(LirTextWrite, SymbolKeysAndInitialisers)
{
    lir_symbol *plain = lir_module_new_symbol(&context, "plain", 0, 4, 4);
    // Id 7 has no built-in token, so the key is written with nothing in its parentheses.
    plain->semantics = 7; // no token
    lir_symbol *placed = lir_module_new_symbol(&context, "placed", 1, 8, 8);
    placed->semantics = 29;
    // The highest 32-bit value must print unsigned as 4294967295. The symbol above has no address
    // set and gets no location key.
    placed->address = 0xffffffffu;
    // Holds the nodes from which the initialiser is made, since a node needs a block to live in.
    lir_block *init = block(function("init", 0));
    lir_node *lanes = lir_build_int_const(&context, init, 5, 2, 2);
    lir_node *address = lir_node_new(init, CMPBE_OP_SYMBOL_ADDRESS, lir_type_make_pointer(2, 3));
    address->payload.symbol = placed;
    lir_node *offset = lir_build_int_const(&context, init, 12, 1, 2);
    // Stands for the address of "placed" plus 12. The initialiser folds it into one item, and a
    // bare address takes the same form with + 0.
    lir_node *sum = lir_node_new(init, CMPBE_OP_ADD, lir_type_make_pointer(2, 3));
    ASSERT_TRUE(lir_node_add_operand(sum, 0, address));
    ASSERT_TRUE(lir_node_add_operand(sum, 1, offset));
    lir_node *members[] = {lanes, sum, address, nullptr};
    ASSERT_NE(lir_module_new_symbol_with_members(&context, "data", 8, 20, 4, 3, members), nullptr);
    // In space 8 a symbol without members still gets an empty pair of braces, whereas the symbols
    // in spaces 0 and 1 above end after their keys.
    ASSERT_NE(lir_module_new_symbol(&context, "empty", 8, 0, 1), nullptr);
    exit(init);
    const std::string d = dump();
    EXPECT_NE(d.find("\n\"plain\": space(space0), size(4), align(4), builtin()\n"), std::string::npos) << d;
    EXPECT_NE(d.find("\n\"placed\": space(space1), size(8), align(8), builtin(builtin29), location(4294967295)\n"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("\n\"data\": space(space8), size(20), align(4): {<2 x i32>(5, 5), p32 space(space3) \"placed\" + "
                     "12, p32 space(space3) \"placed\" + 0}\n"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("\n\"empty\": space(space8), size(0), align(1): {}\n"), std::string::npos) << d;
}

TEST_F(LirTextWrite, OptionsAndFeaturesThatDiffer)
{
    // Any nonzero value prints as true: the 5 does not appear in the expected text.
    options.full_register_mode = 5;
    options.optimization_level = 3;
    // Written because it differs from the default. An option turned off must be listed just like
    // one turned on.
    options.const_in_fau = 0;
    options.finite_math = 1;
    context.late_expansion = 1;
    context.backend = LIR_BACKEND_SPIRV;
    lir_context_set_ir_state(&context, 8 | 2, 1);
    // A kind without a name of its own is written as unknown_shader instead of failing the write.
    context.target->kind = 99;
    // One default feature gone, one feature added.
    uint32_t defaults[HWFEAT_FEATURE_WORDS];
    hwfeat_get_default_features(defaults, options.gpu.gpu_id);
    // The count is one past the last valid index and marks "not found", which the assertions below
    // rule out.
    uint32_t removed = HWFEAT_FEATURE_COUNT, added = HWFEAT_FEATURE_COUNT;
    // Runs down from the last feature to index 4, since the test sees 5 before the last decrement.
    // The lowest match wins, as later rounds overwrite earlier ones.
    for (uint32_t i = HWFEAT_FEATURE_COUNT; i-- > 4;) {
        if (hwfeat_has_feature(defaults, i))
            removed = i;
        else
            added = i;
    }
    ASSERT_LT(removed, HWFEAT_FEATURE_COUNT);
    ASSERT_LT(added, HWFEAT_FEATURE_COUNT);
    hwfeat_set_feature(options.gpu.features, removed, 0);
    hwfeat_set_feature(options.gpu.features, added, 1);
    uint32_t index = 0;
    int8_t diff = 0;
    std::string features;
    // The expected list is built from the feature table, so the test holds no feature names. A
    // diff above zero marks a feature added to the defaults, below zero one taken away, and zero
    // one that agrees and is left out.
    for (const char *name;
         (name = hwfeat_next_feature_name(options.gpu.features, &index, 0, &diff, options.gpu.gpu_id)) != nullptr;)
        if (diff != 0)
            features += std::string(features.empty() ? "" : ", ") + (diff > 0 ? "+ " : "- ") + name;
    const std::string d = dump();
    EXPECT_NE(d.find("section context {ir_after_expand: true, ir_after_late_expand: false, "
                     "ir_after_legalize_swizzle: true, late_expansion: true, finite_math: true, unsafe_math: false, "
                     "signed_zeros: false, optimization_level: 3, full_register_mode: true, const_in_fau: false, "
                     "backend: spirv}\n"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("section target {kind: unknown_shader, hw_rev: " + std::to_string(options.gpu.gpu_id) +
                     ", hw_features: {" + features + "}}\n"),
              std::string::npos)
        << d;
}

TEST_F(LirTextWrite, StructuredBufferSection)
{
    // No field is filled in before the first dump, and the text expects zero counts and empty
    // lists. This too relies on zeroed pool memory.
    auto *info =
        static_cast<lir_structured_buffer_info *>(cmpbep_pool_alloc(context.pool, sizeof(lir_structured_buffer_info)));
    module->structured_buffer_settings = info;
    const std::string empty = dump();
    // With no location array, sixteen entries of 65535 are written, so the list has the same
    // length with or without data.
    EXPECT_NE(empty.find("section structured_buffer {nb_input_buffers: 0, nb_input_structured_buffer_elements: 0, "
                         "input_structured_buffer_elements: {}, per_instance_buffer: {}, "
                         "attribute_location_to_buffer_element: {65535, 65535, 65535, 65535, 65535, 65535, 65535, "
                         "65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}, "
                         "use_output_structured_buffer_vert: false, use_output_structured_buffer_tesc: false, "
                         "use_output_structured_buffer_tese: false, use_output_structured_buffer_geom: false}\n"),
              std::string::npos)
        << empty;

    // Counts without arrays: elements of no buffer, no per-instance flag.
    info->element_count = 1;
    info->input_buffer_count = 2;
    // Index 2 is the tese flag, as the last expected text of this test shows.
    info->use_output[2] = 1;
    std::vector<uint8_t> out = write();
    stream s;
    s.tok(LIR_TOKEN_BRACE_OPEN).key("buffer_index", LIR_TOKEN_INT, true).tok(0xffffffffu);
    s.key("structure_offset", LIR_TOKEN_INT).tok(0).key("pixel_format_specifier", LIR_TOKEN_INT).tok(0);
    // The first brace closes the element and the second closes the list of elements.
    s.tok(LIR_TOKEN_BRACE_CLOSE).tok(LIR_TOKEN_BRACE_CLOSE).key("per_instance_buffer", LIR_TOKEN_BRACE_OPEN);
    s.tok(LIR_TOKEN_FALSE).tok(LIR_TOKEN_COMMA).tok(LIR_TOKEN_FALSE).tok(LIR_TOKEN_BRACE_CLOSE);
    EXPECT_TRUE(contains(out, s.bytes));
    // 0x03 is the number token. Sign extension to 64 bits would have given ten bytes instead of
    // five.
    EXPECT_TRUE(contains(out, {0x03, 0xff, 0xff, 0xff, 0xff, 0x0f})) << "a 32-bit -1 is five bytes";

    // These arrays are locals that the info record merely points at, so they must stay in scope
    // until the dump below is done.
    lir_structured_buffer_element elements[1] = {{3, 16, 42}};
    uint8_t per_instance[2] = {0, 1};
    uint32_t locations[16] = {};
    // A value in the last of the sixteen places shows that the whole array is written.
    locations[15] = 7;
    info->elements = elements;
    info->per_instance = per_instance;
    info->attribute_locations = locations;
    const std::string d = dump();
    EXPECT_NE(d.find("input_structured_buffer_elements: {{buffer_index: 3, structure_offset: 16, "
                     "pixel_format_specifier: 42}}, per_instance_buffer: {false, true}, "
                     "attribute_location_to_buffer_element: {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, "
                     "use_output_structured_buffer_vert: false, use_output_structured_buffer_tesc: false, "
                     "use_output_structured_buffer_tese: true"),
              std::string::npos)
        << d;
}

TEST_F(LirTextWrite, NodeForms)
{
    lir_function *callee = function("callee", 0);
    exit(block(callee));
    lir_function *f = function("main");
    lir_block *b = block(f);
    const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);
    const lir_type b32 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1);
    const lir_type v4f = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 4);
    // The first node, hence %0, and the operand of nearly all the nodes below.
    lir_node *x = lir_build_int_const(&context, b, 1, 1, 2);
    ASSERT_NE(x, nullptr);
    lir_symbol *g = lir_module_new_symbol(&context, "g", 9, 4, 4);
    std::vector<std::string> expected;
    // Each node is %i for the i-th made: nodes name only x and earlier ones.
    auto make = [&](uint32_t op, lir_type type, uint32_t operands, const char *form) {
        lir_node *n = lir_node_new(b, op, type);
        EXPECT_NE(n, nullptr);
        for (uint32_t i = 0; i < operands; i++)
            EXPECT_TRUE(lir_node_add_operand(n, i, x));
        expected.push_back("  %" + std::to_string(expected.size() + 1) + ": " + form + "\n");
        return n;
    };
    make(CMPBE_OP_ICMP, b32, 2, "op.icmp sgt <1 x b32> %0, %0")->payload.imm.value = 3;
    make(CMPBE_OP_FCMP, b32, 2, "op.fcmp flt <1 x b32> %0, %0")->payload.imm.value = 20;
    make(CMPBE_OP_BITCMP, b32, 2, "op.bitcmp fle <1 x b32> %0, %0")->payload.imm.value = 14;
    make(CMPBE_OP_FLOAT_TO_SINT, i32, 1, "op.float_to_sint rtn <1 x i32> %0")->payload.imm.value = 1;
    make(CMPBE_OP_UINT_TO_FLOAT, i32, 1, "op.uint_to_float rte <1 x i32> %0")->payload.imm.value = 7;
    make(CMPBE_OP_TARGET_61, i32, 2, "op.target_61 9 <1 x i32> %0, %0")->payload.imm.value = 9;
    // The three words become element, id and scope. The next node passes 9, 12345 and 7, which lie
    // outside the tables and print as element4, id_7c007c00 and scope3.
    lir_node *e80 = make(CMPBE_OP_EFFECT_80, i32, 2, "op.effect_80 {element2 id_3c003c00 scope1} <1 x i32> %0, %0");
    e80->payload.words[0] = 2;
    e80->payload.words[1] = 0x3c003c00u;
    e80->payload.words[2] = 1;
    lir_node *e80b = make(CMPBE_OP_EFFECT_80, i32, 2, "op.effect_80 {element4 id_7c007c00 scope3} <1 x i32> %0, %0");
    e80b->payload.words[0] = 9;
    e80b->payload.words[1] = 12345;
    e80b->payload.words[2] = 7;
    make(CMPBE_OP_EFFECT_82, i32, 1, "op.effect_82 {element1} <1 x i32> %0")->payload.words[0] = 1;
    // No type is printed although the node has one; its operands follow the name directly.
    make(CMPBE_OP_EFFECT_27, i32, 2, "op.effect_27 %0, %0");
    lir_node *barrier = make(CMPBE_OP_BARRIER, 0, 0, "op.barrier barrier_flag0 barrier_flag1 space0 space2 space9");
    // Bits 0, 2 and 12 are set. The first two name their own space, while 12 is past the last one
    // and prints as space9. The two bits in flags give the two barrier_flag words.
    barrier->payload.imm.value = 1u | 4u | 1u << 12;
    barrier->payload.imm.flags = 3;
    make(CMPBE_OP_BARRIER_PATCH, 0, 0, "op.barrier_patch");
    lir_node *alloca_node =
        make(CMPBE_OP_ALLOCA, lir_type_make_pointer(2, 5), 0, "op.alloca p32 space(space5) 1099511627776, 16");
    // 2 to the power of 40 is 1099511627776, which would come out as 0 if the size were cut to 32
    // bits.
    alloca_node->payload.alloca.size = 1ull << 40;
    alloca_node->payload.alloca.alignment = 16;
    make(CMPBE_OP_TILE_READ, v4f, 1, "op.tile_read w1_1 tile_plain <4 x f32> %0")->payload.bytes[0] = 1;
    make(CMPBE_OP_TILE_READ, v4f, 1, "op.tile_read tile_byte1 <4 x f32> %0")->payload.bytes[1] = 1;
    lir_node *load = make(CMPBE_OP_LOAD, i32, 1, "op.load align(16) memflag <1 x i32> %0");
    load->payload.imm.value = 16;
    load->payload.imm.flags = 1;
    make(CMPBE_OP_STORE_U, 0, 2, "op.store_u void %0, %0");
    make(CMPBE_OP_SYMBOL_ADDRESS, lir_type_make_pointer(2, 3), 0, "op.symbol_address p32 space(space3) \"g\"")
        ->payload.symbol = g;
    make(CMPBE_OP_SYMBOL_INT_REF, i32, 0, "op.symbol_int_ref <1 x i32> \"g\"")->payload.symbol = g;
    make(CMPBE_OP_PARAMETER, i32, 0, "op.parameter <1 x i32> 4")->payload.parameter_index = 4;
    // The number the call is about to get. It is kept because the result node names the call, not
    // x.
    const size_t call_index = expected.size() + 1;
    lir_node *call = make(CMPBE_OP_CALL, 0, 1, "op.call flag \"callee\" %0");
    call->payload.call.function = callee;
    call->payload.call.flag = 1;
    // Made by hand, since the helper would have given it x as operand. The payload value 2 selects
    // the result and is printed after the operand.
    lir_node *result = lir_node_new(b, CMPBE_OP_CALL_RESULT, i32);
    ASSERT_TRUE(lir_node_add_operand(result, 0, call));
    result->payload.imm.value = 2;
    expected.push_back("  %" + std::to_string(expected.size() + 1) + ": op.call_result <1 x i32> %" +
                       std::to_string(call_index) + ", 2\n");
    lir_node *combine =
        make(CMPBE_OP_COMBINE, lir_type_make(LIR_TYPE_KIND_INT, 2, 3), 2, "op.combine <3 x i32> lanes\"10~\" %0, %0");
    // Unused lanes print as a tilde, so setting two of three lanes gives "10~".
    memset(combine->payload.swizzle.sel, LIR_SWIZZLE_UNUSED, 16);
    combine->payload.swizzle.sel[0] = 1;
    combine->payload.swizzle.sel[1] = 0;
    // Texture payloads.
    lir_node *t162 = make(CMPBE_OP_TEX_162, v4f, 1, "op.tex_162 {w1_0 w2_0 w3_set w4_clear} <4 x f32> %0");
    t162->payload.tex.w[3] = 1;
    lir_node *t163 = make(CMPBE_OP_TEX_163, v4f, 1, "op.tex_163 {3 w1_2 w2_3 w4_0 half_4} <4 x f32> %0");
    t163->payload.tex.w[1] = 2;
    t163->payload.tex.w[2] = 8;
    t163->payload.tex.w[3] = 3;
    t163->payload.tex.w[5] = 1;
    t163->payload.tex.h2 = 4;
    lir_node *t164 = make(CMPBE_OP_TEX_164, v4f, 1, "op.tex_164 {0 w0_set w1_0 w2_1 w5_0} <4 x f32> %0");
    t164->payload.tex.w[0] = 1;
    t164->payload.tex.w[2] = 1;
    t164->payload.tex.w[4] = 1;
    lir_node *t165 = make(CMPBE_OP_TEX_165, v4f, 1, "op.tex_165 {5 w0_set w1_1 w2_1 half_2 w3_9} <4 x f32> %0");
    t165->payload.tex.w[0] = 1;
    t165->payload.tex.w[1] = 7;
    t165->payload.tex.w[2] = 1;
    t165->payload.tex.w[3] = 12;
    // One word holds two values: the low half 5 leads the list and the high half prints as half_2.
    // In the same node w[1] = 7 comes out as w1_1 and w[3] = 12 as w3_9, so values outside the
    // tables are replaced and not printed raw.
    t165->payload.tex.w[4] = 2u << 16 | 5u;
    lir_node *t166 = make(CMPBE_OP_TEX_166, v4f, 1, "op.tex_166 {0 w1_0 w2_0 w3_8 w5_byte} <4 x f32> %0");
    t166->payload.tex.w[3] = 8;
    t166->payload.tex.w[5] = 0x101;
    lir_node *t167 = make(CMPBE_OP_TEX_167, v4f, 1, "op.tex_167 {0 w1_0 w2_0} <4 x f32> %0");
    // The high half is set as in the node before last, yet this form does not show it.
    t167->payload.tex.w[4] = 9u << 16;
    // Pinned nodes carry their ordering record.
    const size_t first_store = expected.size() + 1;
    // The forms are left empty because the final text contains the nodes' own numbers. The
    // placeholders keep the list, and with it the numbering, in step.
    lir_node *s1 = make(CMPBE_OP_STORE, 0, 2, "");
    lir_node *s2 = make(CMPBE_OP_STORE, 0, 2, "");
    lir_node *s3 = make(CMPBE_OP_STORE, 0, 2, "");
    for (lir_node *n : {s1, s2, s3})
        n->flags |= LIR_NODE_PINNED;
    // The edges run from the earlier to the later node: s3 has to follow s1 and s2. Its record
    // lists them with the latest added first, while s1 and s2 name just themselves.
    ASSERT_NE(lir_node_add_order_edge(f, s1, s3), nullptr);
    ASSERT_NE(lir_node_add_order_edge(f, s2, s3), nullptr);
    const std::string v1 = "%" + std::to_string(first_store), v2 = "%" + std::to_string(first_store + 1),
                      v3 = "%" + std::to_string(first_store + 2);
    // Numbers start at 1 in this list, so node n stands at index n - 1.
    expected[first_store - 1] = "  " + v1 + ": op.store void %0, %0 order " + v1 + "\n";
    expected[first_store] = "  " + v2 + ": op.store void %0, %0 order " + v2 + "\n";
    expected[first_store + 1] = "  " + v3 + ": op.store void %0, %0 order " + v3 + " <- " + v2 + ", " + v1 + "\n";
    exit(b);

    const std::string d = dump();
    for (const std::string &line : expected)
        EXPECT_NE(d.find(line), std::string::npos) << line << "in\n" << d;
}

// A loop in which the phi takes a value from a block printed after it. The writer must be able to
// name a node and a block before it has written them.
TEST_F(LirTextWrite, PhiNamesALaterBlock)
{
    lir_function *f = function("main");
    lir_block *entry = block(f);
    lir_block *header = block(f);
    lir_block *latch = block(f);
    lir_block *done = block(f);
    const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);
    lir_node *x = lir_build_int_const(&context, entry, 1, 1, 2);
    lir_node *phi = lir_node_new_phi(&context, header, i32);
    lir_node *cond = lir_build_bool_const(&context, header, 0, 1, 2);
    lir_node *y = lir_node_new(latch, CMPBE_OP_ADD, i32);
    ASSERT_TRUE(lir_node_add_operand(y, 0, phi));
    ASSERT_TRUE(lir_node_add_operand(y, 1, x));
    ASSERT_NE(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr), nullptr);
    ASSERT_NE(lir_block_set_terminator(&context, header, CMPBE_TERM_KIND_BRD, cond, latch, done), nullptr);
    ASSERT_NE(lir_block_set_terminator(&context, latch, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, header, phi, x, entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, header, phi, y, latch), nullptr);
    exit(done);
    const std::string d = dump();
    // Drops the header and sections, which other tests cover. If the word were missing, substr
    // would throw and the test would fail.
    const std::string body = d.substr(d.find("function"));
    // Numbers in the text follow the first mention. The phi names the addition of bb2 before the
    // constant on the next line appears, so the addition is %2 and the constant %3.
    EXPECT_EQ(body, "function \"main\"() entry {\n"
                    "bb0:\n"
                    "  %0: op.constant <1 x i32> 1\n"
                    "  jump -> bb1\n"
                    "bb1:\n"
                    "  %1: op.phi <1 x i32> [%0, bb0], [%2, bb2]\n"
                    "  %3: op.constant <1 x b32> false\n"
                    "  brd %3, -> bb2, -> bb3\n"
                    "bb2:\n"
                    "  %2: op.add <1 x i32> %1, %0\n"
                    "  jump -> bb1\n"
                    "bb3:\n"
                    "  op.return_values\n"
                    "}\n");
}

// Wraps a C string without copying it, so the text must outlive the chunk; the callers pass
// literals. The const_cast is there because the chunk's pointer type is not const.
cmpbe_chunk_STRI stri(const char *text)
{
    return cmpbe_chunk_STRI{uint32_t(strlen(text)), reinterpret_cast<u8 *>(const_cast<char *>(text))};
}

TEST_F(LirTextWrite, TypeTreesUnderTheirKeys)
{
    // The expected text of the tpge record below. It is shared by the cases that contain this
    // record, and despite its name it is not a printf format.
    const char *format = "tpge(scalar_type: scalar_type2, vector_size: 4, scalar_size: scalar_size2, precision: "
                         "precision1, stride: 16, aux_qualifier: 0, component: 1)";
    cmpbe_chunk_TPGE tpge{};
    tpge.scalar_type = 2;
    tpge.vector_size = 4;
    tpge.scalar_size = 2;
    tpge.precision = 1;
    tpge.stride = 16;
    tpge.component = 1;
    cmpbe_chunk_TPAC tpac{7};
    cmpbe_chunk_TPSA tpsa{5};
    cmpbe_chunk_TPSE member{};
    member.name = stri("m");
    member.offset = 4;
    member.location = 2;
    // A member's type is a tree of its own, so the expected text nests type(...) inside tpse(...).
    member.type.tpsa = &tpsa;
    const char *member_text = "tpse(name: \"m\", offset: 4, xfb_offset: 0, flags: 0, location: 2, semantics: 0, "
                              "type(tpsa(kind: 5)))";
    cmpbe_chunk_TPAR tpar{};
    tpar.array_size = 3;
    tpar.element_type.tpge = &tpge;
    cmpbe_chunk_STRI block_name = stri("blk");
    cmpbe_chunk_TPIB tpib{};
    tpib.layout = 1;
    tpib.kind = 2;
    tpib.nof_members = 1;
    tpib.tpse = &member;
    tpib.instance_name = &block_name;
    cmpbe_chunk_TPMA tpma{};
    tpma.nof_columns = 3;
    tpma.is_row_major = 1;
    tpma.major_stride = 16;
    // Copies the record, so it has to be filled in by now. As it is held directly and not through
    // a type tree, its text appears without type(...) around it.
    tpma.column_type = tpge;
    cmpbe_chunk_TPPO tppo{};
    tppo.scalar_size = 2;
    tppo.address_space = 1;
    tppo.pointed_type.tpac = &tpac;
    cmpbe_chunk_TPQU tpqu{1};
    // 9 lies beyond the known sizes and prints as scalar_size3.
    cmpbe_chunk_TPPR tppr{9};
    cmpbe_chunk_TPPW tppw{0};
    cmpbe_chunk_TPST tpst{};
    tpst.stride = 32;
    tpst.nof_members = 1;
    tpst.type_name = stri("S");
    tpst.tpse = &member;
    cmpbe_chunk_TPMD tpmd{3};

    // The trees start empty and are filled in below by index, so a case added in the middle shifts
    // the assignments after it.
    struct {
        cmpbe_chunk_TYPE tree;
        std::string text;
    } cases[] = {
        {{}, "type(tpac(offset: 7))"},
        {{}, "type(tpar(array_size: 3, type(" + std::string(format) + ")))"},
        {{}, "type(" + std::string(format) + ")"},
        {{},
         "type(tpib(layout: 1, kind: kind2, stride: 0, nof_members: 1, " + std::string(member_text) +
             ", instance_name: \"blk\"))"},
        {{}, "type(tpma(nof_columns: 3, is_row_major: true, major_stride: 16, " + std::string(format) + "))"},
        {{}, "type(tppo(scalar_size: scalar_size2, address_space: address_space1, type(tpac(offset: 7))))"},
        {{}, "type(tpqu(scalar_size: scalar_size1))"},
        {{}, "type(tppr(scalar_size: scalar_size3))"},
        {{}, "type(tppw(scalar_size: scalar_size0))"},
        {{}, "type(tpsa(kind: 5))"},
        {{}, "type(tpst(stride: 32, nof_members: 1, type_name: \"S\", " + std::string(member_text) + "))"},
        {{}, "type(tpac(offset: 7), tpmd(flags: 3))"},
        {{}, "type(, tpmd(flags: 3))"},
        {{}, "type()"},
    };
    cases[0].tree.tpac = &tpac;
    // A later alternative set as well is not written.
    cases[0].tree.tpst = &tpst;
    cases[1].tree.tpar = &tpar;
    cases[2].tree.tpge = &tpge;
    cases[3].tree.tpib = &tpib;
    cases[4].tree.tpma = &tpma;
    cases[5].tree.tppo = &tppo;
    cases[6].tree.tpqu = &tpqu;
    cases[7].tree.tppr = &tppr;
    cases[8].tree.tppw = &tppw;
    cases[9].tree.tpsa = &tpsa;
    cases[10].tree.tpst = &tpst;
    cases[11].tree.tpac = &tpac;
    // The tpmd record is no alternative to the others but follows whichever one is set. The next
    // case has it alone, and the comma is then written with nothing before it. The last case sets
    // nothing and gives an empty pair of parentheses.
    cases[11].tree.tpmd = &tpmd;
    cases[12].tree.tpmd = &tpmd;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        lir_symbol *s = lir_module_new_symbol(&context, ("s" + std::to_string(i)).c_str(), 2, 4, 4);
        // The symbol refers to the tree in the local array, which must therefore exist until the
        // dump has run.
        s->type_desc = &cases[i].tree;
    }
    const std::string d = dump();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_NE(d.find("\"s" + std::to_string(i) + "\": space(space2), size(4), align(4), " + cases[i].text + "\n"),
                  std::string::npos)
            << cases[i].text << " in\n"
            << d;
}

} // namespace
