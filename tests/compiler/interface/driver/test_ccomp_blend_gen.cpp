// The blend-shader generator: the entry point, the sample paths, the
// standard equations, the tile reads and writes and the logic operations.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "compiler/interface/driver/vexa_ccomp_blend.h"
#include "tests/compiler/interface/ccomp_blend_test.h"

namespace {

using namespace blend_gen_test;

// Source colour add-ONE-ZERO: the write carries the source.
const uint32_t kCopy = Both(0, 0, 0, 1, 0, 0);
// With this GPU the generator emits CMPBE_OP_TILE_WRITE, which names its sample; with kDefaultGpu
// it emits CMPBE_OP_EFFECT_68.
const uint32_t kGx02 = 0x0E0001;
const uint32_t kDefaultGpu = 0;

uint32_t Word(const lir_node *constant)
{
    EXPECT_EQ(constant->opcode, CMPBE_OP_CONSTANT);
    return uint32_t(lir_const_get_lane_bits(constant, 0));
}

// The size check guards the indexing below, but a failed ASSERT leaves only this helper and the
// calling test goes on. Integer lanes are compared with tolerance 0.
void ExpectLanes(const Lanes &got, const Lanes &want, double tolerance = 1e-3)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << "lane " << i;
}

// Back ends for the entry's own handling of what a back end leaves: one
// that refuses at once, one that refuses after a word, and one that writes
// 64 KiB of words (more than one chunk of the word buffer).
int RefusingBackend(cmpbep_pool *, void *, void *, lir_target *, lir_module *, cmpbep_word_buffer *,
                    essl_compiler_options *)
{
    return 0;
}

int RefusingAfterAWordBackend(cmpbep_pool *, void *, void *, lir_target *, lir_module *, cmpbep_word_buffer *output,
                              essl_compiler_options *)
{
    (void)cmpbep_word_buffer_append_bits(output, 32, 0x56424532u);
    return 0;
}

int SixtyFourKiBBackend(cmpbep_pool *, void *, void *, lir_target *, lir_module *, cmpbep_word_buffer *output,
                        essl_compiler_options *)
{
    // 16384 words of 4 bytes. The multiplier is odd, so all the words differ and a lost or
    // displaced chunk shows up in a byte comparison.
    for (uint32_t i = 0; i < 16384; i++)
        if (!cmpbep_word_buffer_append_bits(output, 32, i * 2654435761u))
            return 0;
    return 1;
}

TEST(BlendGen, EntryPointReturnsTheBackEndsBinaryAndFreesEverythingElse)
{
    cmpbe_blend_request request = Request(Both(0, 0, 1, 0, 2, 1) | Equation(0, true, 0, 0, 0, 0, 0), Control(0));
    // Starts at a value that is neither a multiple of 4 nor above 24, so a size left unwritten
    // fails the checks below.
    uint32_t size = 7;
    void *binary = cmpbe_blend_shadergen_generate_shader(&request, &size, 0, nullptr, Alloc, Free);
    ASSERT_NE(binary, nullptr);
    EXPECT_GT(size, 24u);
    EXPECT_EQ(size % 4, 0u);
    Free(binary);

    // Every format through every kind of path compiles: colour blending
    // with the uniform constant, an advanced equation per sample, a logic
    // operation, single-sample invocation.
    for (uint32_t code = 0; code < 64; code++) {
        // In the control words, bit 23 takes the blend constant from the uniform, bit 22 gives a
        // 16-bit source, bit 0 turns on the logic operation held in the bits above it (9 here),
        // and bit 17 forces a single sample.
        const cmpbe_blend_request requests[] = {
            Request(Both(code, 0, 5, 0, 6, 1), Control(0, 15, 1u << 23 | 1u << 22)),
            Request(Equation(code, true, 16, 0, 0, 0, 0), Control(1, 7)),
            Request(Equation(code, true, 0, 0, 0, 0, 0), Control(2, 11, 9u << 1 | 1u | 1u << 17)),
        };
        for (const cmpbe_blend_request &r : requests) {
            SCOPED_TRACE(testing::Message() << code << " " << std::hex << r.equation << " " << r.control);
            void *shader = cmpbe_blend_shadergen_generate_shader(&r, &size, 0x0E0000, nullptr, Alloc, Free);
            EXPECT_NE(shader, nullptr);
            Free(shader);
        }
    }

    // A back end that refuses before writing gives no binary; the words one
    // left before refusing are what the call returns, the run's status
    // being the back end's own business.
    size = 7;
    EXPECT_EQ(cmpbep_blend_generate_with_backend(&request, &size, 0, nullptr, Alloc, Free, RefusingBackend), nullptr);
    // The size must be overwritten with 0 even though no binary comes back.
    EXPECT_EQ(size, 0u);
    void *words =
        cmpbep_blend_generate_with_backend(&request, &size, 0, nullptr, Alloc, Free, RefusingAfterAWordBackend);
    ASSERT_NE(words, nullptr);
    ASSERT_EQ(size, 4u);
    uint32_t word = 0;
    memcpy(&word, words, 4);
    EXPECT_EQ(word, 0x56424532u);
    Free(words);
}

TEST(BlendGen, EntryPointFailsCleanlyWhenMemoryRunsOut)
{
    // Every allocation count up to a whole successful call fails somewhere
    // along the way and must leave nothing behind (the sanitizer presets
    // see leaks).
    static int budget;
    // The lambda captures nothing, so it can reach budget only because that is static. With budget
    // n the first n calls succeed and all later ones fail.
    auto limited = [](uint32_t size) -> void * { return budget-- > 0 ? malloc(size) : nullptr; };
    cmpbe_blend_request request = Request(Both(0, 13, 0, 0, 0, 0), Control(1));
    bool succeeded = false;
    // The step grows with n: 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on, which keeps the
    // number of whole generator runs small.
    for (int n = 0; n < 20000 && !succeeded; n += 1 + n / 8) {
        budget = n;
        uint32_t size = 0;
        void *binary = cmpbe_blend_shadergen_generate_shader(&request, &size, 0, nullptr, limited, Free);
        succeeded = binary != nullptr;
        Free(binary);
    }
    EXPECT_TRUE(succeeded);
}

// The caller's allocator for a sweep: counts calls and live blocks and
// refuses the call numbered fail_at (0: none).
struct SweepAllocations {
    uint32_t calls = 0;
    // SweepAlloc increments calls before comparing, so the first call is number 1 and 0 matches
    // none.
    uint32_t fail_at = 0;
    // Blocks handed out and not yet returned; it must be empty once a call's binary has been
    // freed.
    std::set<void *> live;
};
// Global because the allocator callbacks receive only a size or a pointer and have no other way to
// the state.
SweepAllocations g_sweep;

void *SweepAlloc(uint32_t size)
{
    // Refuses just the one call; those after it succeed again. This reaches code that carries on
    // after a failure, which the budget of the previous test, failing from some point onwards,
    // does not.
    if (++g_sweep.calls == g_sweep.fail_at)
        return nullptr;
    // malloc(0) may return null, which would look like a refusal that the sweep did not ask for.
    void *p = malloc(size != 0 ? size : 1);
    if (p != nullptr)
        g_sweep.live.insert(p);
    return p;
}

void SweepFree(void *p)
{
    if (p == nullptr)
        return;
    // The set holds only live blocks, so a second release of one block is caught as well as a
    // foreign pointer.
    EXPECT_EQ(g_sweep.live.erase(p), 1u) << "freed a block the allocator did not give";
    free(p);
}

TEST(BlendGen, NoFailingAllocationHandsOverACutBinary)
{
    // The back end's binary grows the word buffer chunk by chunk; a refused
    // chunk drops the words behind it, and the call must not hand over what
    // is left.
    const struct {
        const char *name;
        lir_backend_fn backend;
    } shapes[] = {
        {"the blend pipeline's binary", cmpbep_default_backend},
        {"64 KiB of words", SixtyFourKiBBackend},
    };
    cmpbe_blend_request request = Request(Both(0, 0, 1, 0, 2, 1) | Equation(0, true, 0, 0, 0, 0, 0), Control(0));
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.name);
        g_sweep = SweepAllocations();
        uint32_t size = 0;
        void *whole =
            cmpbep_blend_generate_with_backend(&request, &size, 0, nullptr, SweepAlloc, SweepFree, shape.backend);
        ASSERT_NE(whole, nullptr);
        // Copied out, since the block itself is released before the sweep starts.
        const std::vector<uint8_t> reference(static_cast<uint8_t *>(whole), static_cast<uint8_t *>(whole) + size);
        SweepFree(whole);
        // The undisturbed run sets the range of the sweep: a run refused at call n makes the same
        // calls up to that point, so each n from 1 to calls is reached.
        const uint32_t calls = g_sweep.calls;
        uint32_t refused = 0;
        for (uint32_t n = 1; n <= calls; n++) {
            SCOPED_TRACE(n);
            // Clears the count and the live set, so one failing round cannot colour the next.
            g_sweep = SweepAllocations();
            g_sweep.fail_at = n;
            uint32_t got_size = 0;
            void *binary = cmpbep_blend_generate_with_backend(&request, &got_size, 0, nullptr, SweepAlloc, SweepFree,
                                                              shape.backend);
            if (binary != nullptr) {
                // A failure the call could live with: the binary is whole.
                ASSERT_EQ(got_size, reference.size());
                EXPECT_EQ(memcmp(binary, reference.data(), got_size), 0);
                // Released before the check on live, so that both outcomes must end with an empty
                // set.
                SweepFree(binary);
            } else {
                refused++;
            }
            EXPECT_TRUE(g_sweep.live.empty()) << "a block was not released";
        }
        // The last call is the binary's own block: at least that one fails.
        EXPECT_GT(refused, 0u);
    }
}

TEST(BlendGen, CallsOnSeveralThreadsAreIndependent)
{
    // Equal requests give equal binaries, different ones different
    // binaries, whichever thread asks.
    const cmpbe_blend_request requests[2] = {Request(Both(0, 13, 0, 0, 0, 0), Control(1)),
                                             Request(Both(40, 0, 3, 0, 3, 1), Control(0), 0.5f)};
    std::vector<std::vector<uint8_t>> out(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of out, whose size was fixed before the threads
    // started, so no lock is needed. The index is captured by value because the loop goes on
    // changing t.
    for (size_t t = 0; t < out.size(); t++)
        threads.emplace_back([&, t] {
            uint32_t size = 0;
            void *binary = cmpbe_blend_shadergen_generate_shader(&requests[t % 2], &size, 0, nullptr, Alloc, Free);
            // A failed call leaves the element empty, and the main thread reports it after the
            // join.
            if (binary != nullptr)
                out[t].assign(static_cast<uint8_t *>(binary), static_cast<uint8_t *>(binary) + size);
            Free(binary);
        });
    for (std::thread &t : threads)
        t.join();
    for (size_t t = 0; t < out.size(); t++) {
        ASSERT_FALSE(out[t].empty()) << t;
        // Even threads made the first request and odd ones the second, so each result is compared
        // with that of thread 0 or 1.
        EXPECT_EQ(out[t], out[t % 2]) << t;
    }
    EXPECT_NE(out[0], out[1]);
}

TEST(BlendGen, SampleModesShapeTheReadsAndWrites)
{
    // source + destination: one addition per blend besides the averages'.
    struct Case {
        uint32_t mode;
        // Further control bits; bit 17 forces a single sample.
        uint32_t extra;
        size_t reads;
        size_t averages;
        size_t blends;
        size_t writes;
    } cases[] = {
        {0, 0, 1, 0, 1, 1},
        {1, 0, 4, 0, 4, 4},
        {2, 0, 4, 1, 1, 1},
        {3, 0, 8, 0, 8, 8},
        {4, 0, 8, 1, 1, 1},
        {5, 0, 16, 0, 16, 16},
        {6, 0, 0, 0, 0, 0},
        {7, 0, 0, 0, 0, 0},
        // One forced sample: averaged modes take the single-sample form.
        {2, 1u << 17, 1, 0, 1, 1},
        {3, 1u << 17, 1, 0, 1, 1},
        {4, 1u << 17, 1, 0, 1, 1},
        {5, 1u << 17, 1, 0, 1, 1},
        {6, 1u << 17, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " extra " << c.extra);
        Built b(Request(Both(0, 0, 0, 1, 0, 1), Control(c.mode, 15, c.extra)));
        ASSERT_NE(b.gen(), nullptr);
        EXPECT_EQ(b.Nodes(CMPBE_OP_TILE_READ).size(), c.reads);
        size_t averages = 0;
        for (lir_node *mul : b.Nodes(CMPBE_OP_FMUL)) {
            lir_node *k = lir_node_get_operand(mul, 1);
            // An average shows as a multiplication by 1 / reads. The test for more than one read
            // comes first, because a factor of 1 would prove nothing and modes without reads would
            // divide by zero.
            averages +=
                k->opcode == CMPBE_OP_CONSTANT && c.reads > 1 && lir_const_get_lane_float(k, 0) == 1.0 / c.reads;
        }
        EXPECT_EQ(averages, c.averages);
        const size_t sums = b.Nodes(CMPBE_OP_FADD).size();
        // Summing n samples takes n - 1 additions, which are taken off before counting blends.
        // Mode 4 has 8 reads, so 7 additions belong to the sum and the eighth is the blend.
        EXPECT_EQ(sums - (c.averages != 0 ? c.reads - 1 : 0), c.blends);
        EXPECT_EQ(b.Writes().size(), c.writes);
        // Depends on the mode alone: mode 5 sets the flag even when bit 17 leaves only one sample.
        EXPECT_EQ(b.gen()->context->target->flag_b, c.mode == 5);
    }
}

TEST(BlendGen, WritePathWithoutASourceFailsUnlessItBuildsNothing)
{
    for (uint32_t mode = 0; mode < 8; mode++) {
        SCOPED_TRACE(mode);
        Built b(Request(Both(0, 0, 0, 1, 0, 1), Control(mode)));
        ASSERT_NE(b.gen(), nullptr);
        const size_t before = b.Writes().size();
        // With no source value, modes 0 to 5 report failure and add no write. Modes 6 and 7 have
        // nothing to write, so they succeed without looking at the source.
        EXPECT_EQ(cmpbep_blend_blend_and_write(b.gen(), nullptr), mode >= 6 ? 1 : 0);
        EXPECT_EQ(cmpbep_blend_write_unblended(b.gen(), nullptr), mode >= 6 ? 1 : 0);
        EXPECT_EQ(b.Writes().size(), before);
    }
}

TEST(BlendGen, SingleSampleInvocationUsesTheFragmentsSampleIndex)
{
    // Mode 3 alone would read and write eight samples; bit 17 reduces it to the one being shaded.
    Built b(Request(kCopy, Control(3, 15, 1u << 17)));
    ASSERT_NE(b.gen(), nullptr);
    auto reads = b.Nodes(CMPBE_OP_TILE_READ);
    auto writes = b.Writes();
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_EQ(writes.size(), 1u);
    // (op 77 & 0xFF0000) >> 16.
    lir_node *index = lir_node_get_operand(reads[0], 1);
    ASSERT_EQ(index->opcode, CMPBE_OP_LSHR);
    EXPECT_EQ(Word(lir_node_get_operand(index, 1)), 16u);
    lir_node *masked = lir_node_get_operand(index, 0);
    ASSERT_EQ(masked->opcode, CMPBE_OP_AND);
    EXPECT_EQ(lir_node_get_operand(masked, 0)->opcode, CMPBE_OP_SAMPLE_INFO);
    EXPECT_EQ(Word(lir_node_get_operand(masked, 1)), 0xFF0000u);
    // The write goes to that sample with the coverage as it came.
    EXPECT_EQ(lir_node_get_operand(writes[0], 1)->opcode, CMPBE_OP_SYSVAL_76);

    Eval eval;
    // The sample number sits in bits 16 to 23. The other bits are set to show that they do not
    // reach the index: 0x51234 must give 5.
    eval.sample_info = 5u << 16 | 0x1234;
    eval.source = {0.25, 0.5, 0.75, 1.0};
    eval.tile[5] = {0, 0, 0, 0};
    EXPECT_EQ(eval(index)[0], 5.0);
    ExpectLanes(eval(Built::Written(writes[0])), eval.source);
}

TEST(BlendGen, AveragedModesScaleTheSumOfTheirSamples)
{
    // ZERO * source + ONE * destination: the write shows the averaged
    // destination.
    for (uint32_t mode : {2u, 4u}) {
        SCOPED_TRACE(mode);
        const uint32_t count = mode == 2 ? 4 : 8;
        Built b(Request(Both(0, 0, 0, 0, 0, 1), Control(mode)));
        ASSERT_NE(b.gen(), nullptr);
        bool scaled = false;
        for (lir_node *mul : b.Nodes(CMPBE_OP_FMUL)) {
            lir_node *k = lir_node_get_operand(mul, 1);
            scaled = scaled || (k->opcode == CMPBE_OP_CONSTANT && lir_const_get_lane_float(k, 0) == 1.0 / count);
        }
        EXPECT_TRUE(scaled) << "sum times 1/" << count;
        Eval eval;
        eval.source = {1, 1, 1, 1};
        Lanes sum(4, 0.0);
        for (uint32_t i = 0; i < count; i++) {
            // Three lanes vary with the sample, so one left out or counted twice shifts the mean;
            // the constant lane checks the scale alone. For four samples the mean is {0.1875, 0.5,
            // 0.09375, 0.8125}.
            eval.tile[i] = {0.125 * i, 0.5, 0.0625 * i, 1.0 - 0.125 * i};
            for (uint32_t k = 0; k < 4; k++)
                sum[k] += eval.tile[i][k];
        }
        auto writes = b.Writes();
        ASSERT_EQ(writes.size(), 1u);
        for (double &v : sum)
            v /= count;
        ExpectLanes(eval(Built::Written(writes[0])), sum);
    }
}

TEST(BlendGen, PerSampleModesBlendAndWriteEverySample)
{
    // source + destination per sample, written to sample i under its own
    // coverage bit.
    Built b(Request(Both(0, 0, 0, 1, 0, 1), Control(1)));
    ASSERT_NE(b.gen(), nullptr);
    auto writes = b.Writes();
    ASSERT_EQ(writes.size(), 4u);
    Eval eval;
    eval.source = {0.25, 0.25, 0.25, 0.25};
    eval.coverage = 0xF;
    // The largest sum is 0.25 + 0.375 = 0.625, below the clamp, so every sample keeps a value of
    // its own and a mixed-up read would show.
    for (uint32_t i = 0; i < 4; i++)
        eval.tile[i] = {0.125 * i, 0.125 * i, 0.125 * i, 0.125 * i};
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(writes[i]->opcode, CMPBE_OP_EFFECT_68);
        // With all four coverage bits set, what remains after masking is the sample's own bit: 1,
        // 2, 4 and 8.
        EXPECT_EQ(eval(lir_node_get_operand(writes[i], 1))[0], double(1u << i));
        ExpectLanes(eval(Built::Written(writes[i])), Lanes(4, 0.25 + 0.125 * i));
    }
}

TEST(BlendGen, IntegerFormatsAreWrittenUnblended)
{
    // Blending is on and asks for ZERO, ZERO: an integer format ignores it
    // and writes its source, widened by its signedness when it came in 16
    // bits.
    struct Case {
        uint32_t format;
        // Bit 22, the source in 16 bits. The lane 0xFFFF then tells the two widenings apart:
        // unsigned format 17 keeps 65535, while signed format 20 extends the sign to 0xFFFFFFFF.
        uint32_t half;
        Lanes source;
        Lanes written;
        uint32_t lanes;
    } cases[] = {
        {17, 0, {1, 2, 3, 4}, {1, 2, 3, 4}, 4},
        {17, 1u << 22, {0xFFFF, 2, 3, 4}, {0xFFFF, 2, 3, 4}, 4},
        {20, 1u << 22, {0xFFFF, 2, 3, 4}, {0xFFFFFFFF, 2, 3, 4}, 4},
        {16, 0, {7, 8, 9, 10}, {7, 8}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Built b(Request(Both(c.format, 0, 0, 0, 0, 0), Control(0, 15, c.half)));
        ASSERT_NE(b.gen(), nullptr);
        EXPECT_TRUE(b.Nodes(CMPBE_OP_FADD).empty());
        EXPECT_TRUE(b.Nodes(CMPBE_OP_FMUL).empty());
        auto writes = b.Writes();
        ASSERT_EQ(writes.size(), 1u);
        Eval eval;
        eval.source = c.source;
        eval.tile[0] = {0, 0, 0, 0};
        lir_node *value = Built::Written(writes[0]);
        // Integer formats write only the channels they have, so format 16 drops the last two
        // source lanes.
        EXPECT_EQ(lir_type_get_vector_width(value->type), c.lanes);
        ExpectLanes(eval(value), c.written, 0);
    }
}

TEST(BlendGen, ForcedSourceAlphaIsOneBeforeBlendingAndLogicOperations)
{
    Eval eval;
    // Alpha 0.125 makes the override visible: unforced, the logic operation below would write a
    // top byte of 32 instead of 255.
    eval.source = {0.25, 0.5, 0.75, 0.125};
    eval.tile[0] = {0, 0, 0, 0};
    {
        Built b(Request(kCopy, Control(0, 15, 1u << 7)));
        ASSERT_NE(b.gen(), nullptr);
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), {0.25, 0.5, 0.75, 1.0});
    }
    {
        // Logic operation 3 (copy) of format 0: the source's bytes.
        Built b(Request(Equation(0, false, 0, 0, 0, 0, 0), Control(0, 15, 1u << 7 | 3u << 1 | 1u)));
        ASSERT_NE(b.gen(), nullptr);
        // 64, 128, 191, 255 as two 16-bit lanes.
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), {128 << 8 | 64, 255 << 8 | 191}, 0);
    }
}

TEST(BlendGen, ZeroFactorsGiveTheConstantZeroUnclamped)
{
    Built b(Request(Both(0, 0, 0, 0, 0, 0), Control(0)));
    ASSERT_NE(b.gen(), nullptr);
    lir_node *value = Built::Written(b.Writes().at(0));
    // Both products and their sum fold away, leaving a bare constant that needs no clamp of its
    // own.
    ASSERT_EQ(value->opcode, CMPBE_OP_CONSTANT);
    EXPECT_TRUE(lir_const_is_zero(value));
    EXPECT_TRUE(b.Nodes(CMPBE_OP_FCLAMP).size() == 1u) << "only the source's clamp";
}

TEST(BlendGen, MinAndMaxIgnoreTheirFactors)
{
    // Factors saturate and constant colour, the constant from the uniform:
    // neither is built.
    for (uint32_t eq : {3u, 4u}) {
        SCOPED_TRACE(eq);
        Built b(Request(Both(0, eq, 7, 0, 5, 1), Control(0, 15, 1u << 23)));
        ASSERT_NE(b.gen(), nullptr);
        // The only use of the uniform here would be the constant colour factor, so the missing
        // load shows that the factors were dropped before they were built.
        EXPECT_TRUE(b.Nodes(CMPBE_OP_MEM_194).empty());
        Eval eval;
        eval.source = {0.25, 0.75, 0.5, 0.0};
        eval.tile[0] = {0.5, 0.5, 0.5, 0.5};
        // Equation 3 is the minimum and 4 the maximum, lane by lane and alpha included: the alphas
        // 0 and 0.5 give 0 and 0.5.
        Lanes want = eq == 3 ? Lanes{0.25, 0.5, 0.5, 0.0} : Lanes{0.5, 0.75, 0.5, 0.5};
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), want);
    }
}

TEST(BlendGen, SeparateAlphaTakesLaneThreeFromItsOwnEquation)
{
    Eval eval;
    eval.source = {0.25, 0.5, 0.75, 0.125};
    eval.tile[0] = {0.5, 0.5, 0.5, 0.875};
    {
        Built b(Request(kCopy, Control(0)));
        ASSERT_NE(b.gen(), nullptr);
        // Equal colour and alpha settings need no joining of two results.
        EXPECT_TRUE(b.Nodes(CMPBE_OP_COMBINE).empty()) << "one computation for all four lanes";
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), eval.source);
    }
    {
        // Colour: source; alpha: ONE_MINUS_SRC_ALPHA * destination.
        Built b(Request(Equation(0, true, 0, 0, 1, 0, 0) | Alpha(0, 0, 0, 3, 1), Control(0)));
        ASSERT_NE(b.gen(), nullptr);
        // Alpha comes to 0.875 * (1 - 0.125). The colour lanes still equal the source, so the
        // alpha settings did not leak into them.
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), {0.25, 0.5, 0.75, 0.875 * 0.875});
    }
}

TEST(BlendGen, FactorsAndTheBlendConstant)
{
    struct Case {
        // Each factor is a code and a modifier, where modifier 1 means one minus the value. Code 0
        // is thus ZERO and, with the modifier, ONE.
        uint32_t sf, sm, df, dm;
        uint32_t control;
        Lanes want;
    } cases[] = {
        // SRC_ALPHA, ONE_MINUS_SRC_ALPHA.
        {3, 0, 3, 1, 0, {0.25 * 0.5 + 0.75 * 0.5, 0.5 * 0.5 + 0.25 * 0.5, 0.5 * 0.5, 0.25 + 0.25}},
        // DST_COLOR, ZERO.
        {2, 0, 0, 0, 0, {0.25 * 0.75, 0.5 * 0.25, 0, 0.5 * 0.5}},
        // CONSTANT_COLOR (words 2-5), ONE.
        {5, 0, 0, 1, 0, {0.25 * 0.5 + 0.75, 0.5 * 0.25 + 0.25, 0.5, 0.5 + 0.5}},
        // ONE_MINUS_CONSTANT_ALPHA from the uniform, ZERO.
        {6, 1, 0, 0, 1u << 23, {0.25 * 0.75, 0.5 * 0.75, 0, 0.5 * 0.75}},
        // SRC_ALPHA_SATURATE, ZERO: min(As, 1 - Ad) and 1 in alpha.
        {7, 0, 0, 0, 0, {0.25 * 0.5, 0.5 * 0.5, 0, 0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sf << " " << c.df);
        // These four values are the constant carried in the request. They differ from
        // eval.uniform, so a constant taken from the wrong place fails: for
        // ONE_MINUS_CONSTANT_ALPHA the uniform gives 0.75, the request's alpha of 1 would give 0.
        Built b(Request(Both(0, 0, c.sf, c.sm, c.df, c.dm), Control(0, 15, c.control), 0.5, 0.25, 0.125, 1.0));
        ASSERT_NE(b.gen(), nullptr);
        EXPECT_EQ(b.Nodes(CMPBE_OP_MEM_194).size(), (c.control & (1u << 23)) != 0 ? 1u : 0u);
        Eval eval;
        eval.source = {0.25, 0.5, 0.0, 0.5};
        eval.tile[0] = {0.75, 0.25, 0.5, 0.5};
        eval.uniform = {0.5, 0.5, 0.5, 0.25};
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), c.want);
    }
}

TEST(BlendGen, FormatClampsAndMissingChannels)
{
    struct Case {
        uint32_t format;
        // Each sum leaves the range somewhere, so the clamps can be told apart. -0.875 - 0.5 is
        // cut to -1 for format 40 but stays -1.375 for format 9, and 0.75 + 0.5 is cut to 1 for
        // format 0.
        Lanes source, destination, want;
    } cases[] = {
        // ONE, ONE: unsigned normalized saturates.
        {0, {0.75, 0.5, 0.25, 0.75}, {0.5, 0.25, 0.25, 0.5}, {1.0, 0.75, 0.5, 1.0}},
        // One channel: green and blue 0, alpha 1.
        {33, {0.25, 0.5, 0.75, 0.5}, {0.25, 0.5, 0.5, 0.5}, {0.5, 0, 0, 1}},
        // Signed normalized: [-1, 1].
        {40, {0.75, -0.875, 0.25, 0.5}, {0.5, -0.5, -0.5, 0.75}, {1.0, -1.0, -0.25, 1.0}},
        // A float format is not clamped.
        {9, {0.75, -0.875, 2.0, 0.5}, {0.5, -0.5, 2.0, 0.75}, {1.25, -1.375, 4.0, 1.25}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Built b(Request(Both(c.format, 0, 0, 1, 0, 1), Control(0)));
        ASSERT_NE(b.gen(), nullptr);
        Eval eval;
        eval.source = c.source;
        eval.tile[0] = c.destination;
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), c.want);
    }
}

TEST(BlendGen, WritesDependOnTheGpu)
{
    Built gx02(Request(kCopy, Control(1)), kGx02);
    ASSERT_NE(gx02.gen(), nullptr);
    auto writes = gx02.Writes();
    ASSERT_EQ(writes.size(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        ASSERT_EQ(writes[i]->opcode, CMPBE_OP_TILE_WRITE);
        ASSERT_EQ(lir_node_num_operands(writes[i]), 5u);
        EXPECT_EQ(Word(lir_node_get_operand(writes[i], 0)), 0u) << "render target";
        // The sample is an operand of its own here, which is why the coverage can go in unmasked.
        EXPECT_EQ(Word(lir_node_get_operand(writes[i], 1)), i) << "sample";
        EXPECT_EQ(lir_node_get_operand(writes[i], 2)->opcode, CMPBE_OP_SYSVAL_76) << "coverage as it came";
    }

    // The render target is given in the control word from bit 24 up and must reappear as operand 3
    // of the write.
    Built other(Request(kCopy, Control(1, 15, 5u << 24)), kDefaultGpu);
    ASSERT_NE(other.gen(), nullptr);
    writes = other.Writes();
    ASSERT_EQ(writes.size(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        ASSERT_EQ(writes[i]->opcode, CMPBE_OP_EFFECT_68);
        ASSERT_EQ(lir_node_num_operands(writes[i]), 4u);
        lir_node *coverage = lir_node_get_operand(writes[i], 1);
        ASSERT_EQ(coverage->opcode, CMPBE_OP_AND);
        // This write has no sample operand; the coverage is cut down to the sample's single bit
        // instead.
        EXPECT_EQ(Word(lir_node_get_operand(coverage, 1)), 1u << i);
        EXPECT_EQ(Word(lir_node_get_operand(writes[i], 3)), 5u) << "render target";
    }
}

TEST(BlendGen, ColourWriteMask)
{
    Eval eval;
    eval.source = {0.25, 0.5, 0.75, 1.0};
    eval.tile[0] = {0.125, 0.125, 0.125, 0.125};
    {
        Built none(Request(kCopy, Control(0, 0)));
        ASSERT_NE(none.gen(), nullptr);
        // Compares node pointers: with mask 0 the read feeds the write directly, with nothing in
        // between.
        EXPECT_EQ(Built::Written(none.Writes().at(0)), none.Nodes(CMPBE_OP_TILE_READ).at(0))
            << "the value read is written back";
    }
    {
        Built all(Request(kCopy, Control(0, 15)));
        ASSERT_NE(all.gen(), nullptr);
        EXPECT_TRUE(all.Nodes(CMPBE_OP_COMBINE).empty()) << "the new value as it is";
    }
    {
        // Green and alpha.
        Built some(Request(kCopy, Control(0, 10)));
        ASSERT_NE(some.gen(), nullptr);
        // Mask bit k belongs to lane k. 10 is binary 1010, so lanes 1 and 3 come from the source
        // and the others keep 0.125.
        ExpectLanes(eval(Built::Written(some.Writes().at(0))), {0.125, 0.5, 0.125, 1.0});
    }
}

TEST(BlendGen, LogicOperationsWorkOnTheTileBits)
{
    // Format 0 (four 8-bit channels): the source 0.25, 0.5, 0.75, 1.0 is
    // 64, 128, 191, 255; the tile holds 0x12345678.
    const double source_low = 128 << 8 | 64, source_high = 255 << 8 | 191;
    struct Case {
        uint32_t operation;
        uint32_t mask;
        Lanes want;
    } cases[] = {
        {3, 15, {source_low, source_high}},
        {5, 15, {0x5678, 0x1234}},
        {0, 15, {0, 0}},
        {15, 15, {0xFFFF, 0xFFFF}},
        {6, 15, {double(0x5678 ^ 0x8040), double(0x1234 ^ 0xFFBF)}},
        {12, 15, {double(~0x8040 & 0xFFFF), double(~0xFFBF & 0xFFFF)}},
        // Mask 0 keeps the tile; red and alpha only take the source's
        // bytes 0 and 3.
        {3, 0, {0x5678, 0x1234}},
        {3, 9, {0x5640, 0xFF34}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.operation << " mask " << c.mask);
        // Blending is enabled in the same request, yet the expected bits show none of it: the
        // logic operation takes its place.
        Built b(Request(Equation(0, true, 0, 1, 0, 0, 0), Control(0, c.mask, c.operation << 1 | 1u)));
        ASSERT_NE(b.gen(), nullptr);
        auto writes = b.Writes();
        ASSERT_EQ(writes.size(), 1u);
        Eval eval;
        eval.source = {0.25, 0.5, 0.75, 1.0};
        eval.tile[0] = {0x5678, 0x1234};
        // For mask 9 the low half joins source byte 0x40 with tile byte 0x56 to 0x5640, and the
        // high half joins 0xFF with 0x34 to 0xFF34. Bits must match exactly, hence tolerance 0.
        ExpectLanes(eval(Built::Written(writes[0])), c.want, 0);
        // The tile word: two 16-bit lanes, plain (2, 4, 4, 5).
        EXPECT_EQ(Word(Built::WriteWord(writes[0])), cmpbep_blend_pixel_format_word(true, 2, 4, 4, 5));
    }
}

TEST(BlendGen, LogicOperationsOfPackedFormatsQuantizeAndMask)
{
    Eval eval;
    eval.source = {1.0, 1.0, 1.0, 1.0};
    eval.tile[0] = {0, 0};
    {
        // Code 2 (5-6-5 bytes): the source's bytes keep their top bits.
        Built b(Request(Equation(2, false, 0, 0, 0, 0, 0), Control(0, 15, 3u << 1 | 1u)));
        ASSERT_NE(b.gen(), nullptr);
        // Five bits of 0xFF leave 0xF8 and six leave 0xFC, so the bytes are F8, FC, F8 and 0 for
        // the channel the format lacks.
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), {0xFCF8, 0x00F8}, 0);
    }
    {
        // Code 53 (b5 g6 r5), green only: bits 5 to 10 of each half.
        Built b(Request(Equation(53, false, 0, 0, 0, 0, 0), Control(0, 2, 3u << 1 | 1u)));
        ASSERT_NE(b.gen(), nullptr);
        // This format is handled as four 16-bit lanes, where the one above had two, so the tile
        // value must change its width.
        eval.tile[0] = {0, 0, 0, 0};
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), {0x07E0, 0x07E0, 0x07E0, 0x07E0}, 0);
    }
}

TEST(BlendGen, DitherSelectsTheDitheringWriteFormat)
{
    struct Case {
        uint32_t format;
        // The two codes differ only for formats with a dithering variant. Format 0 has none and
        // keeps 237 even with bit 11 set.
        uint32_t read, dithered;
    } cases[] = {{2, 226, 227}, {3, 224, 225}, {4, 232, 233}, {35, 241, 242}, {0, 237, 237}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Built b(Request(kCopy | c.format, Control(0, 15, 1u << 11)));
        ASSERT_NE(b.gen(), nullptr);
        bool v7 = b.gen()->pfd_v7;
        // The read uses the plain code even though dithering is on; only the write switches.
        EXPECT_EQ(Word(lir_node_get_operand(b.Nodes(CMPBE_OP_TILE_READ).at(0), 3)),
                  cmpbep_blend_special_format_word(v7, c.read, 0, false));
        EXPECT_EQ(Word(Built::WriteWord(b.Writes().at(0))), cmpbep_blend_special_format_word(v7, c.dithered, 0, false));
        // The format code occupies bits 12 to 19 of a special word.
        EXPECT_EQ(Word(Built::WriteWord(b.Writes().at(0))) >> 12 & 0xFF, c.dithered);
    }
}

TEST(BlendGen, PixelFormatWords)
{
    // Plain words: (n - 1) << 15 | t << 17 | s << 12 | c << 24 and the
    // component order.
    EXPECT_EQ(cmpbep_blend_pixel_format_word(false, 4, 6, 7, 0), 0x3 << 15 | 6 << 17 | 7 << 12 | 0x688u);
    // The first argument selects the newer words and changes only the low twelve bits: four
    // components then have 0 there instead of 0x688.
    EXPECT_EQ(cmpbep_blend_pixel_format_word(true, 4, 6, 7, 0), 0x3u << 15 | 6 << 17 | 7 << 12);
    EXPECT_EQ(cmpbep_blend_pixel_format_word(false, 3, 5, 7, 1), 0x2u << 15 | 5 << 17 | 7 << 12 | 1 << 24 | 0xA88);
    // Worked through: 1 << 15 is 0x8000, 4 << 17 is 0x80000, 4 << 12 is 0x4000 and 5 << 24 is
    // 0x5000000. Together they make 0x508C000, and the order 0xB08 completes the word.
    EXPECT_EQ(cmpbep_blend_pixel_format_word(false, 2, 4, 4, 5), 0x508CB08u);
    EXPECT_EQ(cmpbep_blend_pixel_format_word(true, 2, 4, 4, 5), 0x508C010u);
    EXPECT_EQ(cmpbep_blend_pixel_format_word(false, 1, 6, 3, 2), 6u << 17 | 3 << 12 | 2 << 24 | 0xB20);
    EXPECT_EQ(cmpbep_blend_pixel_format_word(true, 1, 6, 3, 2), 6u << 17 | 3 << 12 | 2 << 24 | 0x10);
    // Special words.
    EXPECT_EQ(cmpbep_blend_special_format_word(true, 238, 0, false), 0xEE000u);
    EXPECT_EQ(cmpbep_blend_special_format_word(false, 238, 0, false), 0xEE688u);
    // The last argument sets bit 20, just above the code: 0xED000 becomes 0x1ED000.
    EXPECT_EQ(cmpbep_blend_special_format_word(true, 237, 0, true), 0x1ED000u);
    EXPECT_EQ(cmpbep_blend_special_format_word(false, 237, 0, true), 0x1ED688u);
    EXPECT_EQ(cmpbep_blend_special_format_word(true, 89, 0, false), 0x59010u);
    EXPECT_EQ(cmpbep_blend_special_format_word(false, 89, 0, false), 0x59A88u);
    EXPECT_EQ(cmpbep_blend_special_format_word(false, 71, 3, false), 71u << 12 | 3 << 24 | 0x688);

    // Through the generator: a four-channel plain format (code 9) with and
    // without the feature.
    for (const char *override : {"+PixelFormatDescriptor_v7", "-PixelFormatDescriptor_v7"}) {
        SCOPED_TRACE(override);
        Built b(Request(kCopy | 9u, Control(0)), 0, override);
        ASSERT_NE(b.gen(), nullptr);
        uint32_t word = Word(lir_node_get_operand(b.Nodes(CMPBE_OP_TILE_READ).at(0), 3));
        // The override switches the feature for the same GPU, so the component order must change
        // while the bits above it, checked next, stay equal.
        EXPECT_EQ(word & 0xFFF, override[0] == '+' ? 0u : 0x688u);
        EXPECT_EQ(word & ~0xFFFu, 3u << 15 | 6 << 17 | 7 << 12);
    }
}

TEST(BlendGen, EveryFormatCodeHasADefinedTreatment)
{
    // Per code: its classes, channel count and read type; the colour path
    // and the logic path build for every code, read once and write once in
    // the read's lane kind.
    for (uint32_t code = 0; code < 64; code++) {
        SCOPED_TRACE(code);
        const bool integer = (code >= 15 && code <= 32) || code == 46;
        const bool snorm = code >= 40 && code <= 45;
        const bool unorm = code <= 5 || (code >= 33 && code <= 39) || (code >= 47 && code <= 58);
        const bool wide = (code >= 10 && code <= 12) || (code >= 36 && code <= 39) || (code >= 43 && code <= 45);
        EXPECT_EQ(cmpbep_blend_format_is_integer(code), integer);
        EXPECT_EQ(cmpbep_blend_format_is_snorm(code), snorm);
        EXPECT_EQ(cmpbep_blend_format_is_unorm(code), unorm);
        EXPECT_EQ(cmpbep_blend_format_needs_32bit(code), wide);
        cmpbep_blend_tile_access access = cmpbep_blend_tile_access_of(code, true, false);
        // Some formats that blend as normalized are still read as integers: 37 and the codes from
        // 51 up, which hold packed bits.
        const bool read_int = integer || code == 37 || code == 46 || code >= 51;
        EXPECT_EQ(lir_type_get_kind(access.read_type), read_int ? LIR_TYPE_KIND_INT : LIR_TYPE_KIND_FLOAT);
        // Integer reads are in 32 bits whatever the channel width; float reads are so only for the
        // wide formats.
        const bool read_32 = read_int || wide;
        EXPECT_EQ(lir_type_get_element_size(access.read_type), read_32 ? LIR_SIZE_CLASS_32 : LIR_SIZE_CLASS_16);
        EXPECT_EQ(lir_type_get_vector_width(access.read_type), 4u);

        Built colour(Request(Both(code, 0, 1, 1, 1, 0), Control(0)));
        ASSERT_NE(colour.gen(), nullptr);
        ASSERT_TRUE(colour.gen()->pfd_v7) << "the default GPU has the newer words";
        EXPECT_EQ(colour.Nodes(CMPBE_OP_TILE_READ).size(), 1u);
        auto writes = colour.Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(Word(Built::WriteWord(writes[0])), access.write_word);
        const uint32_t channels = cmpbep_blend_format_channels(code);
        // Integer formats write just their channels and codes 13 and 14 write three lanes. All
        // others write four, even if the format stores fewer channels.
        const uint32_t lanes = code == 13 || code == 14 ? 3 : integer && channels < 4 ? channels : 4;
        EXPECT_EQ(lir_type_get_vector_width(Built::Written(writes[0])->type), lanes);

        // Operation 6 is exclusive or; mask 5 leaves channels 0 and 2 writable, so codes must cope
        // with a partial mask too.
        Built logic(Request(Equation(code, false, 0, 0, 0, 0, 0), Control(0, 5, 6u << 1 | 1u)));
        ASSERT_NE(logic.gen(), nullptr);
        auto logic_writes = logic.Writes();
        ASSERT_FALSE(logic_writes.empty());
        const uint32_t length = cmpbep_blend_logic_bytes(code);
        // The size of the written value in bytes ties the generated type to the logic word length;
        // the two 16-bit lanes of format 0 make 4 bytes.
        EXPECT_EQ(lir_type_get_size_bytes(Built::Written(logic_writes.back())->type), length);
    }
    // Channel counts of a few codes.
    EXPECT_EQ(cmpbep_blend_format_channels(6), 1u);
    EXPECT_EQ(cmpbep_blend_format_channels(8), 3u);
    EXPECT_EQ(cmpbep_blend_format_channels(38), 2u);
    EXPECT_EQ(cmpbep_blend_format_channels(39), 1u);
    EXPECT_EQ(cmpbep_blend_format_channels(45), 1u);
    EXPECT_EQ(cmpbep_blend_format_channels(46), 4u);
    EXPECT_EQ(cmpbep_blend_format_channels(5), 4u);
    // Logic word lengths.
    EXPECT_EQ(cmpbep_blend_logic_bytes(6), 2u);
    EXPECT_EQ(cmpbep_blend_logic_bytes(7), 4u);
    EXPECT_EQ(cmpbep_blend_logic_bytes(12), 8u);
    EXPECT_EQ(cmpbep_blend_logic_bytes(35), 4u);
    EXPECT_EQ(cmpbep_blend_logic_bytes(51), 8u);
    // Packed 16-bit masks: 53 is b5 g6 r5, 55 a1 b5 g5 r5.
    EXPECT_EQ(cmpbep_blend_packed16_mask(53, 1), 0xF800F800u);
    // The second argument is a colour write mask, where 8 is alpha. The 16-bit mask appears in
    // both halves of the word, so alpha in bit 0 gives 0x0001 twice.
    EXPECT_EQ(cmpbep_blend_packed16_mask(55, 8), 0x00010001u);
    EXPECT_EQ(cmpbep_blend_packed16_mask(55, 1), 0xF800F800u);
}

TEST(BlendGen, ReadsFillTheChannelsTheFormatLacks)
{
    struct Case {
        uint32_t format;
        Lanes want;
    } cases[] = {
        {1, {0.25, 0.5, 0.75, 1.0}},
        {34, {0.25, 0.5, 0.0, 1.0}},
        {50, {0.25, 0.0, 0.0, 1.0}},
        {0, {0.25, 0.5, 0.75, 0.125}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // Blend ZERO, ONE with mask 0: the write is what the read gave.
        Built b(Request(Equation(c.format, false, 0, 0, 0, 1, 0), Control(0, 0)));
        ASSERT_NE(b.gen(), nullptr);
        Eval eval;
        eval.source = {0, 0, 0, 0};
        // All lanes are non-zero, so those a format lacks must be replaced: missing colour reads
        // as 0 and missing alpha as 1. Format 34 thus turns 0.75 into 0 and 0.125 into 1, while
        // format 0 keeps both.
        eval.tile[0] = {0.25, 0.5, 0.75, 0.125};
        ExpectLanes(eval(Built::Written(b.Writes().at(0))), c.want);
    }
    // Code 37: ten bits above six, read and written as integers.
    Built b(Request(Both(37, 0, 0, 1, 0, 1), Control(0)));
    ASSERT_NE(b.gen(), nullptr);
    Eval eval;
    eval.source = {0.25, 0.25, 0.25, 0.25};
    // Each channel value is shifted up by 6 bits, that is, multiplied by 64. Red is 1 + 0.25,
    // clamped to 1, so 1023; green and alpha are 0.25 * 1023, about 256; blue is 512 / 1023 +
    // 0.25, which comes to about 768.
    eval.tile[0] = {1023.0 * 64, 0, 512.0 * 64, 0};
    Lanes written = eval(Built::Written(b.Writes().at(0)));
    // A tolerance of 64 is one step of a ten-bit channel.
    ExpectLanes(written, {1023.0 * 64, 256.0 * 64, 768.0 * 64, 256.0 * 64}, 64);
}

} // namespace
