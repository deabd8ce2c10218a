// The blend-shader cache: keys, sharing, eviction, failures and two threads
// asking for one new shader.

#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/gfx/blend_fixture.h"

using namespace blend_test;

namespace {

// The second argument of CBLEND_FACTOR inverts the operand: the same source alpha gives alpha with
// false and one minus alpha with true.
constexpr uint8_t kSrcAlpha = CBLEND_FACTOR(CBLEND_OPERAND_SRC_ALPHA, false);
constexpr uint8_t kOneMinusSrcAlpha = CBLEND_FACTOR(CBLEND_OPERAND_SRC_ALPHA, true);
constexpr uint8_t kConstantAlpha = CBLEND_FACTOR(CBLEND_OPERAND_CONSTANT_ALPHA, false);
constexpr uint8_t kConstantColor = CBLEND_FACTOR(CBLEND_OPERAND_CONSTANT_COLOR, false);

cobj_format Rgba8()
{
    return Format(FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, false));
}

// A blend state that always takes a shader (min), with a constant factor.
void MinWithFactor(cblend_target_state *t, uint8_t src, float r, float a)
{
    cobj_format f = Rgba8();
    cblend_target_set_format(t, &f, 0, false);
    cblend_target_set_blend_enable(t, true);
    cblend_target_set_rgb_equation(t, CBLEND_EQ_MIN);
    cblend_target_set_rgb_factors(t, src, CBLEND_FACTOR_ONE);
    // Green and blue are fixed, so two states made with the same factor differ in red and alpha at
    // most.
    cblend_target_set_constants(t, r, 0.25f, 0.75f, a);
}

// Two threads meet inside the generator, so both missed the cache before
// either uploads.
struct Meeting {
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
};
// MeetInside takes no argument and finds the meeting here. Set it before the threads start and
// clear it only after they are joined.
Meeting *meeting = nullptr;

void MeetInside()
{
    std::unique_lock<std::mutex> lock(meeting->mutex);
    if (++meeting->arrived == 2)
        meeting->cv.notify_all();
    // The predicate covers spurious wake-ups and lets the second thread pass without waiting. A
    // thread that comes alone waits for ever, so the hook may be installed only while two threads
    // are sure to generate.
    meeting->cv.wait(lock, [] { return meeting->arrived >= 2; });
}

} // namespace

TEST_F(BlendTest, AdvancedEquationsShareOneShaderWhateverTheFactors)
{
    cblend_target_state *t = Targets(2);
    for (int i = 0; i < 2; i++) {
        cobj_format f = Rgba8();
        cblend_target_set_format(&t[i], &f, 0, false);
        cblend_target_set_blend_enable(&t[i], true);
        // Equation 8 is one of the advanced ones, for which factors and constants have no effect.
        // The two targets are given different ones below to show that the key leaves them out.
        cblend_target_set_rgb_equation(&t[i], 8);
    }
    cblend_target_set_rgb_factors(&t[0], kSrcAlpha, kOneMinusSrcAlpha);
    cblend_target_set_constants(&t[0], 0.1f, 0.2f, 0.3f, 0.4f);
    cblend_target_set_rgb_factors(&t[1], kConstantColor, kConstantAlpha);
    cblend_target_set_alpha_factors(&t[1], kConstantColor, CBLEND_FACTOR_ZERO);
    cblend_target_set_constants(&t[1], 0.9f, 0.8f, 0.7f, 0.6f);
    cblend_target_set_logic_op(&t[1], 7); // off: ignored
    ASSERT_EQ(Prepare(&t[0]), 0u);
    ASSERT_EQ(Prepare(&t[1]), 0u);
    ASSERT_NE(t[0].entry, nullptr);
    EXPECT_EQ(t[0].entry, t[1].entry);
    // One reference belongs to the cache itself and one to each target, so a shared entry stands
    // at 3 and falls to 2 when one target moves on.
    EXPECT_EQ(t[0].entry->references, 3);
    EXPECT_EQ(Hook().calls, 1u);
    EXPECT_EQ(CacheCount(), 1u);

    // Another advanced equation is another shader.
    cblend_target_set_rgb_equation(&t[1], 9);
    ASSERT_EQ(Prepare(&t[1]), 0u);
    EXPECT_NE(t[0].entry, t[1].entry);
    EXPECT_EQ(t[0].entry->references, 2);
    EXPECT_EQ(CacheCount(), 2u);
}

// A constant-colour factor brings all four constants into the key, a constant-alpha factor only
// the alpha one, and other factors none. Two states that differ in an unread constant must
// therefore end up with the same entry.
TEST_F(BlendTest, ConstantsAreKeptInTheKeyOnlyWhenAFactorReadsThem)
{
    struct Case {
        const char *name;
        uint8_t src;
        float r, a; // the second state's red and alpha constants
        bool new_entry;
    } cases[] = {
        {"constant colour, red changes", kConstantColor, 0.9f, 0.5f, true},
        {"constant colour, alpha changes", kConstantColor, 0.5f, 0.9f, true},
        {"constant alpha, red changes", kConstantAlpha, 0.9f, 0.5f, false},
        {"constant alpha, alpha changes", kConstantAlpha, 0.5f, 0.9f, true},
        {"no constant, both change", kSrcAlpha, 0.9f, 0.9f, false},
    };
    cblend_target_state *t = Targets(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MinWithFactor(&t[0], c.src, 0.5f, 0.5f);
        MinWithFactor(&t[1], c.src, c.r, c.a);
        ASSERT_EQ(Prepare(&t[0]), 0u);
        ASSERT_EQ(Prepare(&t[1]), 0u);
        ASSERT_NE(t[0].entry, nullptr);
        ASSERT_NE(t[1].entry, nullptr);
        EXPECT_EQ(t[0].entry != t[1].entry, c.new_entry);
        // The code is that of the first request of the key.
        uint8_t key[24];
        // The 24-byte key keeps the red constant as a float at byte 8.
        ASSERT_EQ(cblend_target_get_key(&t[1], key), 1u);
        float red;
        memcpy(&red, key + 8, 4);
        // A shared entry still carries the constants of the request that made it. For constant
        // alpha with red changed to 0.9, the second target finds the first one's entry and reads
        // 0.5.
        EXPECT_EQ(red, c.new_entry ? c.r : 0.5f);
        cblend_target_release_shader(&t[0]);
        cblend_target_release_shader(&t[1]);
        // The second case gives t[0] the very state it had in the first, so both targets are
        // marked by hand to make Prepare look the shader up again.
        t[0].descriptor_dirty = t[1].descriptor_dirty = 1;
    }
}

TEST_F(BlendTest, KeepingTheStateTakesNoNewReference)
{
    cblend_target_state *t = Targets(1);
    MinWithFactor(t, kSrcAlpha, 0.5f, 0.5f);
    ASSERT_EQ(Prepare(t), 0u);
    cblend_cache_entry *entry = t->entry;
    // A change the key ignores keeps the entry.
    cblend_target_set_constants(t, 0.1f, 0.1f, 0.1f, 0.1f);
    ASSERT_TRUE(t->descriptor_dirty);
    ASSERT_EQ(Prepare(t), 0u);
    EXPECT_EQ(t->entry, entry);
    EXPECT_EQ(entry->references, 2);
    // Back to the fixed function: the target lets the entry go.
    cblend_target_set_rgb_equation(t, CBLEND_EQ_ADD);
    ASSERT_EQ(Prepare(t), 0u);
    EXPECT_EQ(t->entry, nullptr);
    // The reference left is the cache's own, which also keeps the pointer valid for this check.
    EXPECT_EQ(entry->references, 1);
}

// The capacity is a soft limit. An entry can be reused only when no target holds it, so with all
// of them held the cache has to grow instead of taking a shader away from a target.
TEST_F(BlendTest, FullCacheGrowsPastItsCapacityOnlyWhileEveryEntryIsHeld)
{
    const uint32_t n = CBLEND_CACHE_CAPACITY;
    cblend_target_state *t = Targets(n + 2);
    for (uint32_t i = 0; i < n + 1; i++) {
        // Multiples of 1/1024 are exact floats, so each target has a red constant, and with it a
        // key, of its own.
        MinWithFactor(&t[i], kConstantColor, float(i) / 1024.0f, 0.5f);
        ASSERT_EQ(Prepare(&t[i]), 0u) << i;
    }
    EXPECT_EQ(CacheCount(), n + 1) << "all held: one more";

    // The least recently used entry is free: its memory serves the next.
    cblend_cache_entry *oldest = t[0].entry;
    // t[0] was prepared first, so its entry is the least recently used one, and with the target's
    // reference gone it may be evicted.
    cblend_target_release_shader(&t[0]);
    const uint64_t blocks = CodeBlocksInUse();
    // Red, green and blue only: code of its own (min ignores the factors,
    // so the constants alone leave the code as it was).
    MinWithFactor(&t[n + 1], kConstantColor, 0.875f, 0.5f);
    cblend_target_set_write_mask(&t[n + 1], 7);
    ASSERT_EQ(Prepare(&t[n + 1]), 0u);
    EXPECT_EQ(CacheCount(), n + 1) << "no new entry";
    // The entry's memory is reused in place, so from here on oldest describes the new request's
    // shader.
    EXPECT_EQ(t[n + 1].entry, oldest);
    EXPECT_EQ(CodeBlocksInUse(), blocks) << "the old code was freed for the new";
    // Its code is the new request's as the generator compiles it, not the
    // old one's.
    cblend_request fresh, old;
    cblend_target_make_request(&t[n + 1], &fresh);
    cblend_target_make_request(&t[0], &old);
    const std::vector<uint8_t> want = CodeOf(fresh);
    ASSERT_FALSE(want.empty());
    // Guards the comparison below: if both requests compiled to the same code, stale code in the
    // entry would pass unnoticed.
    EXPECT_NE(CodeOf(old), want);
    std::vector<uint8_t> code(want.size());
    cmem_mapping m;
    ASSERT_EQ(cmem_gpu_mem_map(&oldest->mem, &m), 0u);
    memcpy(code.data(), m.cpu, code.size());
    cmem_mapping_release(&m);
    EXPECT_EQ(code, want);

    // The old state is no longer found.
    uint32_t calls = Hook().calls;
    // The state of t[0] has not changed since its release, so nothing but this mark makes Prepare
    // ask again.
    t[0].descriptor_dirty = 1;
    ASSERT_EQ(Prepare(&t[0]), 0u);
    EXPECT_EQ(Hook().calls, calls + 1);
    // t[1] to t[n + 1] hold the n + 1 entries, none is free to take, and the request of t[0] adds
    // one more.
    EXPECT_EQ(CacheCount(), n + 2) << "every entry is held again";
}

// A failed Prepare must be without effect: the target keeps the shader it had and stays dirty, and
// neither an entry nor a code block is left behind. The same state can then be prepared again
// without setting anything anew.
TEST_F(BlendTest, FailuresLeaveTheTargetAsItWas)
{
    struct Case {
        const char *name;
        uint32_t eq;
        bool fail, no_blend_chunk;
        uint32_t status;
    } cases[] = {
        {"generator fails", CBLEND_EQ_MAX, true, false, VEXA_STATUS_OUT_OF_CPU_MEMORY},
        {"no blend chunk", 6, false, true, CBLEND_STATUS_NO_SHADER},
    };
    cblend_target_state *t = Targets(1);
    MinWithFactor(t, kSrcAlpha, 0.5f, 0.5f);
    ASSERT_EQ(Prepare(t), 0u);
    cblend_cache_entry *held = t->entry;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Hook().fail = c.fail;
        Hook().no_blend_chunk = c.no_blend_chunk;
        cblend_target_set_rgb_equation(t, c.eq);
        // Both baselines are taken before the failing call, so a leaked upload or a half-made
        // entry shows as a difference.
        const uint64_t blocks = CodeBlocksInUse();
        const uint32_t count = CacheCount();
        EXPECT_EQ(Prepare(t), c.status);
        EXPECT_EQ(t->entry, held);
        EXPECT_TRUE(t->descriptor_dirty);
        EXPECT_EQ(CacheCount(), count);
        EXPECT_EQ(CodeBlocksInUse(), blocks);
        // Once the generator works again the next prepare succeeds.
        Hook().fail = false;
        Hook().no_blend_chunk = false;
        // No setter runs between the failure and this call; it works because the dirty mark was
        // left in place.
        ASSERT_EQ(Prepare(t), 0u);
        EXPECT_NE(t->entry, held);
        EXPECT_FALSE(t->descriptor_dirty);
        // Going back to min finds the first entry again, which the cache has kept alive, so the
        // next case starts from the same point.
        cblend_target_set_rgb_equation(t, CBLEND_EQ_MIN);
        ASSERT_EQ(Prepare(t), 0u);
        ASSERT_EQ(t->entry, held);
    }
}

TEST_F(BlendTest, TwoThreadsAskingForOneNewShaderHoldTheSameEntry)
{
    cblend_target_state *t = Targets(3);
    // One upload for reference.
    const uint64_t before = CodeBlocksInUse();
    // Prepared before the hook is installed, since a single thread would never get out of
    // MeetInside.
    MinWithFactor(&t[2], kSrcAlpha, 0.5f, 0.5f);
    ASSERT_EQ(Prepare(&t[2]), 0u);
    const uint64_t one_upload = CodeBlocksInUse() - before;
    ASSERT_EQ(one_upload, 1u);

    Meeting m;
    meeting = &m;
    Hook().inside = MeetInside;
    // The factor differs from that of the reference target, so both threads ask for a key that the
    // cache does not yet have.
    MinWithFactor(&t[0], kOneMinusSrcAlpha, 0.5f, 0.5f);
    MinWithFactor(&t[1], kOneMinusSrcAlpha, 0.5f, 0.5f);
    // 9 is not the success status, so a thread that never stored its result fails the checks
    // below.
    uint32_t status[2] = {9, 9};
    std::thread a([&] { status[0] = Prepare(&t[0]); });
    std::thread b([&] { status[1] = Prepare(&t[1]); });
    a.join();
    b.join();
    Hook().inside = nullptr;
    meeting = nullptr;

    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], 0u);
    // One generation for the reference and one for each thread. Had either thread found the
    // other's entry, the count would be 2.
    EXPECT_EQ(Hook().calls, 3u) << "both threads generated";
    ASSERT_NE(t[0].entry, nullptr);
    EXPECT_EQ(t[0].entry, t[1].entry);
    EXPECT_EQ(t[0].entry->references, 3);
    EXPECT_EQ(CacheCount(), 2u);
    // The blocks left are those of the reference and the winner. The losing thread takes the
    // winner's entry and must give its own code back.
    EXPECT_EQ(CodeBlocksInUse() - before, 2 * one_upload) << "the loser's upload was freed";
}

// The masks say which bits of the equation and control words go into the key, and the two flags
// which constants do. With blending off only the low 8 bits of the equation count, so 0xA105
// contributes 0x05; the advanced case keeps the low 13 bits and drops the factor value 5 at bit
// 14.
TEST_F(BlendTest, KeysIgnoreWhatCannotChangeTheShader)
{
    struct Case {
        const char *name;
        uint32_t equation, control;
        uint32_t equation_mask, control_mask;
        uint8_t all, alpha;
    } cases[] = {
        {"blending off", 0x0000A105u, 0x1E001u, 0xFF, 0xFFFFFFFFu, 0, 0},
        {"advanced", (1u << 6) | (7u << 8) | (5u << 14), 0x1E000u, 0x1FFF, 0xFFFFFFE1u, 0, 0},
        {"constant colour", (1u << 6) | (5u << 14), 0x1E000u, 0xFFFFFFFFu, 0xFFFFFFE1u, 1, 1},
        {"constant alpha", (1u << 6) | (6u << 18), 0x1E000u, 0xFFFFFFFFu, 0xFFFFFFE1u, 0, 1},
        {"alpha factor reads constant", (1u << 6) | (5u << 29), 0x1E000u, 0xFFFFFFFFu, 0xFFFFFFE1u, 0, 1},
        {"no constant", (1u << 6) | (3u << 14), 0x1E000u, 0xFFFFFFFFu, 0xFFFFFFE1u, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cblend_request r;
        memset(&r, 0, sizeof r);
        r.equation = c.equation;
        r.control = c.control;
        const float k[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        memcpy(r.constants, k, sizeof k);
        cblendp_request_key(&r);
        EXPECT_EQ(r.equation_mask, c.equation_mask);
        EXPECT_EQ(r.control_mask, c.control_mask);
        EXPECT_EQ(r.all_constants, c.all);
        EXPECT_EQ(r.alpha_constant, c.alpha);

        // Masked-out bits and unread constants give the same key.
        cblend_request other = r;
        // Flips every bit outside the mask at once. Where the mask is all ones nothing changes,
        // and the copy then differs only in the control word and the unread constants.
        other.equation ^= ~c.equation_mask;
        other.control ^= ~c.control_mask;
        if (!c.all)
            other.constants[0] = 0.9f;
        if (!c.alpha)
            other.constants[3] = 0.9f;
        // The copy brought the old hash along, so the key has to be computed again before
        // comparing.
        cblendp_request_key(&other);
        EXPECT_EQ(other.hash, r.hash);
        // What the key reads changes it.
        cblend_request changed = r;
        // Bit 2 lies within even the narrowest mask, 0xFF, so it must change the hash in every
        // case.
        changed.equation ^= 1u << 2; // a format-class bit: always read
        cblendp_request_key(&changed);
        EXPECT_NE(changed.hash, r.hash);
    }
}

// The cache reads what the blend pipeline compiles: the blend chunk's
// machine code lands in GPU memory as the binary holds it, with the
// binary's register need and code offset, for a standard and an advanced
// equation.
TEST_F(BlendTest, TheCacheTakesTheCodeOfTheBlendPipeline)
{
    const uint32_t equations[] = {CBLEND_EQ_MIN, 8};
    cblend_target_state *t = Targets(2);
    for (int i = 0; i < 2; i++) {
        MinWithFactor(&t[i], kConstantColor, 0.5f, 0.25f);
        cblend_target_set_rgb_equation(&t[i], equations[i]);
        // The target is classified, the request made and the shader fetched in separate calls, so
        // that the same request can be given to the generator a second time below.
        cblend_target_classify_format(&t[i]);
        cblend_request request;
        cblend_target_make_request(&t[i], &request);
        ASSERT_EQ(cblend_shader_get(&t[i], &request, cmpbe_blend_shadergen_generate_shader), 0u) << i;
        const cblend_cache_entry *entry = t[i].entry;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Hook().calls, uint32_t(i + 1)) << "one generation per new request";

        // The same request's binary, read as the cache reads it.
        uint32_t size = 0;
        // The __real_ name is the linker's way past a wrapped function. The call goes round the
        // counting hook, which is why the count above is 2, not 3, in the second round.
        void *binary = __real_cmpbe_blend_shadergen_generate_shader(
            &request, &size, 0, nullptr, [](uint32_t n) { return malloc(n); }, free);
        ASSERT_NE(binary, nullptr);
        std::vector<void *> blocks;
        vbs2_stream stream;
        memset(&stream, 0, sizeof stream);
        stream.user_data = &blocks;
        vbs2_stream_init_reader(
            &stream,
            [](void *user, size_t n) -> void * {
                // Size 0 is raised to 1 so that an empty request also gets memory of its own. Each
                // pointer is noted in blocks and freed at the end of the round.
                void *p = calloc(1, n != 0 ? n : 1);
                static_cast<std::vector<void *> *>(user)->push_back(p);
                return p;
            },
            nullptr, nullptr, binary, size);
        cmpbe_chunk_VBS2 *root = nullptr;
        ASSERT_EQ(vbs2_read_binary(&stream, &root), VBS2_STATUS_OK);
        ASSERT_NE(root->cble, nullptr);
        const cmpbe_chunk_EBIN &ebin = root->cble->ebin;
        // An empty code chunk would make the byte comparison below succeed without proving
        // anything.
        ASSERT_GT(ebin.objc.size, 0u);
        EXPECT_EQ(entry->register_count, ebin.fsha.nof_reg);
        EXPECT_GT(entry->register_count, 0u);
        EXPECT_EQ(entry->code_offset, ebin.fsha.offset);
        EXPECT_EQ(entry->tls_size, ebin.fsha.tls_size);
        EXPECT_NE(entry->gpu_address, 0u);
        std::vector<uint8_t> uploaded(ebin.objc.size);
        cmem_mapping m;
        ASSERT_EQ(cmem_gpu_mem_map(const_cast<cmem_gpu_mem *>(&entry->mem), &m), 0u);
        memcpy(uploaded.data(), m.cpu, uploaded.size());
        cmem_mapping_release(&m);
        EXPECT_EQ(memcmp(uploaded.data(), ebin.objc.data, uploaded.size()), 0);
        // ebin refers to memory that the reader allocated, so stream, blocks and binary are let go
        // only after the last comparison.
        vbs2_stream_term(&stream);
        for (void *p : blocks)
            free(p);
        free(binary);
    }
    EXPECT_NE(t[0].entry, t[1].entry);
}
