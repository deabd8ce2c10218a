// The steps internal operations share, over real command memory whose job
// chains are made visible through a recording hook: requirements and their
// merging, the preload decision, job placement, fragment and cache-flush
// jobs, linking across command-memory chunks, chain records, the
// framebuffer of a pass with its thread storage, and zero-write jobs.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "gfx/blit/vexa_blit_op.h"
#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/blit/vexa_blit_storage.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/blit/blit_draw_fixture.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

using blit_draw_test::FragmentProgram;

constexpr uint16_t kRgba8 = 12;
constexpr uint16_t kDepth16 = 151;         // depth only
constexpr uint16_t kStencil8 = 153;        // stencil only
constexpr uint16_t kDepthStencil = 157;    // depth and stencil in planes of their own
// With the values set in SetUpDevice this is 128, and class k takes 128 << k bytes in the
// expectations below, so class 7 takes 16384. Changing either device property there means changing
// the factors here.
constexpr uint32_t kPerClass = 16 * 2 * 4; // 16 x P x D bytes of class 0 on the test device

// Reads `width` bits that start `shift` bits into the byte offset `byte`. The casts are needed
// because brace initialisation refuses the narrowing from uint32_t to the smaller descriptor
// members.
uint64_t Field(const uint8_t *p, uint32_t byte, uint32_t shift, uint32_t width)
{
    return gfx_desc_get(p, {uint16_t(byte), uint8_t(shift), uint8_t(width)});
}

uint64_t Address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

// The tests follow addresses found in descriptors and results straight back to CPU memory, which
// holds as long as the command memory of the fixture has one address for both sides.
uint8_t *Ptr(uint64_t address)
{
    return reinterpret_cast<uint8_t *>(address);
}

// A format without a descriptor gives 0, so the aspect checks on the format constants fail with a
// message instead of dereferencing null.
uint32_t FormatFlags(uint16_t format)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
    return d != nullptr ? d->flags : 0;
}

// A format id whose blocks are `w` by `h` texels, or 0.
uint16_t FormatWithBlock(uint32_t w, uint32_t h)
{
    // The search starts at 1 because 0 is what the function returns when no format matches.
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++) {
        // The block size comes packed in 64 bits: the width in the low half and the height in the
        // high half.
        uint64_t b = cobj_gpu_format_get_block_size(&id, 0);
        if (uint32_t(b) == w && uint32_t(b >> 32) == h)
            return id;
    }
    return 0;
}

// Keeps the pointer and length of each range handed to the hook, in call order, not the bytes. The
// hook's opaque target must be the SyncLog itself, since Record casts it back.
struct SyncLog {
    std::vector<std::pair<const void *, uint64_t>> ranges;
    static void Record(void *target, void *cpu, uint64_t size)
    {
        static_cast<SyncLog *>(target)->ranges.emplace_back(cpu, size);
    }
};

// A command buffer's command memory on a device with thread-storage factor
// 2 and four core slots; what its chains make visible goes to `log`.
class BlitOpTest : public GfxCmdTest {
  protected:
    void SetUpDevice() override
    {
        // The mask 0xf has four bits set, which is the factor 4 in kPerClass; the property set to
        // 2 on the next line is the other factor.
        ASSERT_EQ(kgate_device_set_prop(0, 64, 0xf, 3), 0u);
        ASSERT_EQ(kgate_device_set_prop(0, 25, 2, 3), 0u);
    }

    void SetUp() override
    {
        // The base set-up must come first: `bc.device`, read on the next line, is checked for null
        // right after it.
        GfxCmdTest::SetUp();
        device = bc.device;
        ASSERT_NE(device, nullptr);
        gfx_builtin_set_layouts_init();
        // Chains take the hook from their list, as the tests check through `chain->sync`, so it
        // has to be in place before the first chain is appended.
        cb.chain_list.sync = &sync;
    }

    // Reserves `r` into a fresh cursor.
    void Reserve(const gfx_mem_requirements &r)
    {
        // Starting from an empty cursor keeps positions and a dedicated address of an earlier
        // reservation from leaking into this one.
        cursor = {};
        cursor.memory = &mem;
        cursor.context = &bc;
        ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
        // Emission advances the cursor itself, so the starting points and the requirement are kept
        // apart for ExpectWithinReservation to compare with.
        host_start = cursor.host;
        gpu_start = cursor.gpu;
        reserved = r;
    }

    void ReserveGpu(uint32_t bytes)
    {
        gfx_mem_requirements r = {};
        r.gpu_size = bytes;
        r.gpu_alignment = 64;
        // The host part leaves room for the chain record that NewChain takes from the cursor; a
        // requirement with GPU bytes alone would give it nowhere to go.
        r.host_size = 512;
        r.host_alignment = 8;
        Reserve(r);
    }

    // Hands back what was not written, as the command buffer does.
    void Commit()
    {
        // Tests that reserve repeatedly call this once their emission is finished, so that the
        // next Reserve goes on from the written end and not from the end of the whole reservation.
        gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu);
        gfx_cmd_stream_commit(&mem.host_stream, cursor.host);
    }

    // The emission stayed within what was reserved.
    void ExpectWithinReservation() const
    {
        // Equality is allowed, as an emission may use its reservation to the last byte. The host
        // side is compared only if the cursor has host memory.
        EXPECT_LE(cursor.gpu, gpu_start + reserved.gpu_size);
        if (cursor.host != nullptr) {
            EXPECT_LE(cursor.host, host_start + reserved.host_size);
        }
    }

    // Needs a prior Reserve, because the record is carved out of the cursor's host memory. The
    // chain gets usage 8 and becomes the last of the command buffer's list.
    gfx_job_chain *NewChain(uint8_t kind)
    {
        gfx_job_chain *c = gfx_job_chain_new(&cursor, kind, 8, 0);
        gfx_job_chain_append(&cb.chain_list, c);
        return c;
    }

    // The chunk the GPU stream writes into now.
    uint64_t Chunk() const
    {
        // `chunk_start` is a ring while `chunk_count` goes on counting, so the newest chunk is
        // found modulo the ring size. At least one chunk must have been taken, otherwise the
        // subtraction has no chunk to point at.
        const gfx_cmd_stream &s = mem.gpu_stream;
        return Address(s.chunk_start[(s.chunk_count - 1) % GFX_CMD_STREAM_RING]);
    }

    gfx_device *device = nullptr;
    SyncLog log;
    gfx_job_sync sync = {SyncLog::Record, &log};
    gfx_cmd_cursor cursor = {};
    gfx_mem_requirements reserved = {};
    uint8_t *host_start = nullptr;
    uint8_t *gpu_start = nullptr;
};

// A helper that records the stages the command buffer runs, reserves what
// it is told and writes a fragment job and `write` bytes after it.
struct RecordingHelper {
    // One letter per stage in the order of the calls: the first character of the params for
    // prepare, 'r' for the requirement and 'e' for the emission. A full pass with params 'p'
    // therefore reads "pre".
    std::vector<char> stages;
    uint32_t prepare_status = 0;
    gfx_mem_requirements requirement = {};
    uint32_t write = 0;
    // Entry 0 is the list seen while sizing and entry 1 the list seen while emitting; the two must
    // agree, or the chain record could be sized for one list and emitted into another.
    gfx_job_chain_list *stream_seen[2] = {};
    gfx_cmd_cursor at_emit = {};
    uint8_t *job = nullptr;

    static RecordingHelper *Of(void *helper) { return static_cast<RecordingHelper *>(helper); }
    static uint32_t Prepare(void *helper, const void *params)
    {
        // The letter is taken from the params rather than written as a constant, so the log also
        // proves that the params reached the helper.
        Of(helper)->stages.push_back(*static_cast<const char *>(params));
        return Of(helper)->prepare_status;
    }
    static gfx_mem_requirements Requirement(void *helper, gfx_job_chain_list *stream)
    {
        Of(helper)->stages.push_back('r');
        Of(helper)->stream_seen[0] = stream;
        return Of(helper)->requirement;
    }
    static void Emit(void *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream, const void *)
    {
        RecordingHelper *h = Of(helper);
        h->stages.push_back('e');
        h->stream_seen[1] = stream;
        // Copied before anything is written, so that the test can measure the final stream
        // position against the start of the reservation.
        h->at_emit = *cursor;
        gfx_job_chain *chain = gfx_internal_chain_get(cursor, stream, GFX_CHAIN_FRAGMENT, 8);
        const gfx_fbd_result result = {};
        h->job = gfx_internal_fragment_job_emit(cursor, chain, &result);
        // Only the position moves; the bytes stay unwritten, since the test looks at how much was
        // claimed and not at what is there.
        cursor->gpu += h->write;
    }
};

// Takes the place of the stream's chunk provider to make a reservation fail: no chunk and an
// out-of-memory status, whatever size is asked for.
uint32_t NoChunk(void *, uint64_t, uint64_t, uint8_t **chunk)
{
    *chunk = nullptr;
    return GFX_STATUS_OUT_OF_GPU_MEMORY;
}

TEST_F(BlitOpTest, APassRunsItsStagesInOrderAndCommitsWhatItWrote)
{
    const gfx_internal_op op = {RecordingHelper::Prepare, RecordingHelper::Requirement, RecordingHelper::Emit};
    const char params = 'p';
    const struct {
        uint32_t prepare_status;
        bool no_chunk; // the reservation needs a chunk that cannot be had
        uint32_t status;
        const char *stages;
    } cases[] = {
        {0, false, 0, "pre"},
        // A prepare failure stops the pass before anything is reserved.
        {2, false, 2, "p"},
        {0, true, GFX_STATUS_OUT_OF_GPU_MEMORY, "pr"},
    };
    for (const auto &c : cases) {
        // Each case starts with an empty list, because the checks below count chains from zero and
        // expect none at all after a failure.
        gfx_job_chain_list_init(&cb.chain_list);
        cb.chain_list.sync = &sync;
        // The real provider is kept here and put back right after the pass, before any
        // expectation, so that a failing check cannot leave the broken one to later cases.
        const gfx_cmd_chunk_fn take_chunk = mem.gpu_stream.take_chunk;
        if (c.no_chunk)
            mem.gpu_stream.take_chunk = NoChunk;
        RecordingHelper helper;
        helper.prepare_status = c.prepare_status;
        // More than a chunk holds when no chunk can be had.
        helper.requirement.gpu_size = c.no_chunk ? 65536 : GFX_INTERNAL_FRAGMENT_JOB_BYTES + 512;
        helper.requirement.gpu_alignment = 64;
        // Adds the host bytes of a chain record, which the helper's emission takes when the list
        // has no chain to reuse.
        gfx_internal_chain_size(&helper.requirement);
        helper.write = 100;
        uint8_t *const gpu_before = mem.gpu_stream.cursor;
        uint8_t *const host_before = mem.host_stream.cursor;
        const uint32_t chunks_before = mem.gpu_stream.chunk_count;

        EXPECT_EQ(gfx_internal_op_pass(&cb, &op, &helper, &params), c.status);
        mem.gpu_stream.take_chunk = take_chunk;
        EXPECT_EQ(std::string(helper.stages.begin(), helper.stages.end()), c.stages);
        if (c.status != 0) {
            EXPECT_EQ(cb.chain_list.first, nullptr) << "nothing recorded";
            // The cursor can be compared with its old value only while the stream is still in the
            // same chunk; after a change of chunk the two positions are unrelated.
            if (mem.gpu_stream.chunk_count == chunks_before) {
                EXPECT_EQ(mem.gpu_stream.cursor, gpu_before) << "nothing reserved";
            }
            EXPECT_EQ(mem.host_stream.cursor, host_before);
            continue;
        }
        EXPECT_EQ(helper.stream_seen[0], cb.chains);
        EXPECT_EQ(helper.stream_seen[1], cb.chains);
        ASSERT_NE(helper.at_emit.gpu, nullptr);
        ASSERT_EQ(cb.chain_list.count, 1u);
        EXPECT_EQ(cb.chain_list.first->first_job, helper.job);
        // The streams continue where the emission stopped: what the
        // reservation held beyond it is handed back.
        EXPECT_EQ(mem.gpu_stream.cursor, helper.job + 64 + helper.write);
        // Host memory was used for exactly one chain record, so the stream ends directly behind
        // it.
        EXPECT_EQ(mem.host_stream.cursor, reinterpret_cast<uint8_t *>(cb.chain_list.first + 1));
        EXPECT_LE(mem.gpu_stream.cursor, helper.at_emit.gpu + helper.requirement.gpu_size);
    }
}

TEST(BlitOpRequirements, MergeAddsSizesTakesTheLargerAlignmentsAndOrsTheMasks)
{
    // Every field distinct, so that a field combined the wrong way shows.
    gfx_mem_requirements a = {1, 8, 2, 16, 3, 4096, 0x3, 4, 8, 0x10, 5, 32};
    const gfx_mem_requirements b = {10, 4, 20, 64, 30, 64, 0x4, 40, 4096, 0x21, 50, 16};
    gfx_mem_requirements_merge(&a, &b);
    const uint32_t expected[12] = {11, 8, 22, 64, 33, 4096, 0x7, 44, 4096, 0x31, 55, 32};
    uint32_t got[12];
    // Compares the structure as twelve consecutive 32-bit words, so the order of `expected` must
    // follow the order of its fields. A field inserted or reordered in the structure shifts these
    // words.
    memcpy(got, &a, sizeof got);
    for (uint32_t i = 0; i < 12; i++)
        EXPECT_EQ(got[i], expected[i]) << "word " << i + 1;
}

TEST_F(BlitOpTest, PassRequirementAddsDrawsThreadStorageAndTheCacheFlush)
{
    // The size class is the power of two that holds the bytes per thread: 100 fits in 128, class
    // 7; 60 + 70 = 130 needs 256, class 8; 600 needs 1024, class 10. 40000 needs 65536, class 16,
    // and that row expects (128 << 16) + 4096 bytes in place of a mask bit.
    const struct {
        uint8_t kind, mode, preload;
        uint32_t main_tls, blend_tls, preload_tls;
        uint8_t targets;
        // Expected: framebuffer bytes, the shared size-class mask, shared
        // and dedicated bytes.
        uint32_t framebuffer, shared_mask, shared_bytes, dedicated_bytes;
    } cases[] = {
        // 100 bytes per thread: class 7 from the device's shared buffers.
        {0, 0, 0, 100, 0, 0, 1, 1440, 1u << 7, 0, 0},
        // A blend shader's storage adds to its program's: 60 + 70 -> class 8.
        {2, 0, 1, 60, 70, 20, 1, 1904, 1u << 8, 0, 0},
        // The preload draw's program may be the larger.
        {0, 0, 1, 10, 0, 600, 2, 1440, 1u << 10, 0, 0},
        // Beyond the largest shared class the storage is the pass's own.
        {0, 0, 0, 40000, 0, 0, 1, 1440, 0, (kPerClass << 16) + 4096, 0},
        // Mode 1: dedicated storage, never shared.
        {0, 1, 0, 100, 0, 0, 1, 1440, 0, 0, (kPerClass << 7) + 4096},
        {0, 1, 1, 0, 0, 0, 1, 1440, 0, 0, 0},
    };
    for (const auto &c : cases) {
        gfx_internal_pipeline p;
        memset(&p, 0, sizeof p);
        p.device = device;
        p.framebuffer_kind = c.kind;
        p.mode = c.mode;
        gfx_internal_pipeline_setup_main(&p, 2, 1, 1, 0, 32);
        gfx_internal_pipeline_setup_preload(&p, 3);
        EXPECT_EQ(p.main_draw.blend.ctx, device->ctx) << "the device's base context";
        EXPECT_EQ(p.preload_draw.blend.ctx, device->ctx);
        EXPECT_EQ(p.base.gpu_size, c.framebuffer);
        EXPECT_EQ(p.base.gpu_alignment, 128u);

        FragmentProgram main_program, preload_program;
        main_program.record.tls_size = c.main_tls;
        preload_program.record.tls_size = c.preload_tls;
        cblend_cache_entry shader = {};
        shader.tls_size = c.blend_tls;
        gfx_blend_state blend = {};
        blend.target_count = c.targets;
        // The blend shader sits on the last target in use and the other entries stay null, so
        // sizing has to cope with targets that have no shader.
        blend.targets[c.targets - 1].entry = &shader;
        // This one target accounts for the final 16 in the `states` sum below.
        p.preload_draw.blend.target_count = 1;

        gfx_internal_pipeline_begin(&p);
        // If a second begin did not clear this maximum, 12345 bytes would call for class 14, and
        // the rows that expect a smaller class or no storage would fail.
        p.tls_max = 12345; // left from an earlier pass
        gfx_internal_pipeline_begin(&p);
        gfx_internal_pipeline_add_main(&p, &main_program.variant, &blend);
        gfx_internal_pipeline_add_preload(&p, &preload_program.variant);
        p.preload = c.preload;
        const gfx_mem_requirements r = gfx_internal_pipeline_requirement(&p);

        // The draws: their descriptors, a renderer state with its slack
        // and 16 bytes per blend target.
        gfx_mem_requirements draws = {};
        // Sizes the two draws into a requirement of their own, separate from the pipeline's, so
        // the total can be rebuilt from its parts. The preload draw is counted in rows without a
        // preload too, because it was added there as well.
        gfx_pipeline_descriptor_size(&p.main_draw.desc, &draws, &main_program.variant);
        gfx_pipeline_descriptor_size(&p.preload_draw.desc, &draws, &preload_program.variant);
        // With one target this is 128 + 16 + 128 + 16 = 288 bytes, and with two targets 304.
        const uint32_t states = 128 + 16u * c.targets + 128 + 16;
        EXPECT_EQ(r.gpu_size, c.framebuffer + draws.gpu_size + states + (c.preload ? 120u : 0u)) << c.main_tls;
        EXPECT_EQ(r.gpu_alignment, 128u);
        EXPECT_EQ(r.thread_storage_mask, c.shared_mask) << c.main_tls;
        EXPECT_EQ(r.heap_size, c.shared_bytes) << c.main_tls;
        EXPECT_EQ(r.dedicated_size, c.dedicated_bytes) << c.main_tls;
        EXPECT_EQ(r.flags, 0u) << "dedicated storage sets no shared class";
        EXPECT_EQ(r.dedicated_extra, c.dedicated_bytes != 0 ? 4096u : 0u);
        // The bytes for the cache flush appear in the returned copy and not in `working`, so
        // asking for the requirement again does not add them a second time.
        EXPECT_EQ(p.working.gpu_size + (c.preload ? 120u : 0u), r.gpu_size) << "the working requirement stays";
    }
}

TEST_F(BlitOpTest, PreloadWhenTheRectangleLeavesPartOfTheDestination)
{
    const uint16_t blocky = FormatWithBlock(4, 4);
    ASSERT_NE(blocky, 0);
    // The cases below depend on which aspects these three formats really have, so that is settled
    // first; a changed format table then fails here and not in a puzzling row.
    ASSERT_EQ(FormatFlags(kDepth16) & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL), COBJ_GPU_FORMAT_DEPTH);
    ASSERT_EQ(FormatFlags(kStencil8) & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL), COBJ_GPU_FORMAT_STENCIL);
    ASSERT_EQ(FormatFlags(kDepthStencil) & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL),
              COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL);
    // One record through every case, so that a preload rectangle left from
    // the case before would show.
    const struct {
        uint32_t flags;
        uint16_t format;
        uint8_t aspect;
        uint32_t size;
        uint32_t rect[4];
        uint8_t preload;
        uint32_t preload_rect[4];
    } cases[] = {
        {GFX_VIEW_PRELOADABLE, blocky, GFX_ASPECT_COLOUR, 16, {1, 2, 6, 6}, 1, {0, 0, 7, 7}},
        // A destination that does not allow it is never preloaded.
        {0, blocky, GFX_ASPECT_COLOUR, 16, {1, 2, 6, 6}, 0, {}},
        {GFX_VIEW_PRELOADABLE, blocky, GFX_ASPECT_COLOUR, 16, {4, 4, 11, 11}, 0, {}},
        // Ending on the surface's edge covers the last partial block.
        {GFX_VIEW_PRELOADABLE, blocky, GFX_ASPECT_COLOUR, 10, {4, 4, 9, 9}, 0, {}},
        {GFX_VIEW_PRELOADABLE, blocky, GFX_ASPECT_COLOUR, 16, {5, 5, 8, 9}, 1, {4, 4, 11, 11}},
        // One aspect drawn keeps the preload, the rectangle as it is.
        {GFX_VIEW_PRELOADABLE, kDepth16, GFX_ASPECT_DEPTH, 16, {0, 0, 15, 15}, 1, {0, 0, 15, 15}},
        {GFX_VIEW_PRELOADABLE, kStencil8, GFX_ASPECT_STENCIL, 16, {0, 0, 7, 7}, 1, {0, 0, 7, 7}},
        // A stencil aspect on a depth-only format asks for no aspect it has.
        {GFX_VIEW_PRELOADABLE, kDepth16, GFX_ASPECT_STENCIL, 16, {0, 0, 15, 15}, 0, {}},
        {GFX_VIEW_PRELOADABLE, kDepthStencil, GFX_ASPECT_DEPTH, 16, {0, 0, 3, 3}, 1, {0, 0, 3, 3}},
        {GFX_VIEW_PRELOADABLE, kDepthStencil, GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL, 16, {0, 0, 3, 3}, 0, {}},
    };
    gfx_internal_pipeline p;
    memset(&p, 0, sizeof p);
    p.device = device;
    for (const auto &c : cases) {
        const gfx_view_header header = {c.format, GFX_FBD_TILED, c.flags};
        // Starts from the opposite of the expected answer, so a check that leaves the flag
        // untouched fails in both directions.
        p.preload = 1 - c.preload;
        gfx_internal_pipeline_check_preload(&p, &header, c.aspect, c.size, c.size, c.rect);
        EXPECT_EQ(p.preload, c.preload) << "format " << c.format << " aspect " << int(c.aspect) << " x0 " << c.rect[0];
        // The rectangle has a meaning only with a preload; the empty ones in the table are not
        // compared.
        if (c.preload != 0 && p.preload != 0) {
            for (uint32_t i = 0; i < 4; i++)
                EXPECT_EQ(p.preload_rect[i], c.preload_rect[i]) << "format " << c.format << " corner " << i;
        }
    }
}

TEST_F(BlitOpTest, FragmentJobsArePlacedAfterTheirHeaderOverTheFramebufferBounds)
{
    // A job starts at the first 64-byte boundary that leaves 16 bytes for its header. With 16
    // bytes below the boundary the header just fits and the job starts 16 above the cursor; with
    // 15 it has to go to the next boundary, 15 + 64 = 79. Bounds are divided by 16, so 47 becomes
    // tile 2.
    const struct {
        int32_t before; // cursor bytes below a 64-byte boundary
        uint32_t above; // job start above the cursor
        uint32_t area[4];
        uint32_t tiles[4];
    } cases[] = {
        {8, 72, {0, 0, 255, 127}, {0, 0, 15, 7}},
        {0, 64, {16, 32, 47, 63}, {1, 2, 2, 3}},
        {16, 16, {0, 0, 15, 15}, {0, 0, 0, 0}},
        {17, 17, {0, 0, 15, 15}, {0, 0, 0, 0}},
        {15, 79, {0, 0, 15, 15}, {0, 0, 0, 0}},
        // Tile coordinates keep their low 12 bits.
        {0, 64, {65536, 0, 70000, 16}, {0, 0, 4375 & 0xfff, 1}},
    };
    for (const auto &c : cases) {
        ReserveGpu(1024);
        gfx_job_chain *chain = NewChain(GFX_CHAIN_FRAGMENT);
        // Rounds up to a boundary, then goes 128 bytes further less `before`, which puts the
        // cursor at the wanted distance below a boundary wherever the reservation began.
        uint8_t *at = Ptr((Address(cursor.gpu) + 63) & ~uint64_t(63)) + 128 - c.before;
        cursor.gpu = at;
        // The top bits of the bound fields are the template's.
        uint8_t *job = at + c.above;
        for (uint32_t i = 0; i < 4; i++)
            job[33 + 2 * i] = 0xa0;
        gfx_fbd_result result = {};
        memcpy(result.area, c.area, sizeof result.area);
        result.tagged = 0x123440 | 1;
        EXPECT_EQ(gfx_internal_fragment_job_emit(&cursor, chain, &result), job) << c.before;
        EXPECT_EQ(cursor.gpu, job + 64);
        // The 16 bytes in front of a job hold the address of its chunk and then its kind.
        EXPECT_EQ(Field(job - 16, 0, 0, 64), Chunk()) << "the memory holding the job";
        EXPECT_EQ(Field(job - 16, 8, 0, 64), GFX_JOB_FRAGMENT);
        EXPECT_EQ(job[16], 0x13u);
        for (uint32_t i = 0; i < 4; i++) {
            EXPECT_EQ(Field(job, 32 + 2 * i, 0, 12), c.tiles[i]) << c.before << " bound " << i;
            EXPECT_EQ(Field(job, 32 + 2 * i, 12, 4), 0xau) << "top bits kept";
        }
        EXPECT_EQ(Field(job, 40, 0, 64), 0x123441u);
        // A new chain's counter stands at 1 and is raised before use, so the first job gets index
        // 2.
        EXPECT_EQ(Field(job, 18, 0, 16), 2u);
        EXPECT_EQ(Field(job, 20, 0, 16), 1u);
        EXPECT_EQ(chain->first_job, job);
        ExpectWithinReservation();
        Commit();
    }
}

TEST_F(BlitOpTest, LinkingRenumbersAndCleansALastJobOfAnotherChunk)
{
    // Jobs get the indices 2, 3 and 4. In the GPU chain each one depends on the index just before
    // its own, giving 1, 2, 3; in the fragment chain the dependency stays at 1.
    const struct {
        uint8_t kind;
        uint16_t dependencies[3];
    } cases[] = {
        {GFX_CHAIN_FRAGMENT, {1, 1, 1}},
        // Elsewhere each job waits for the one linked before it.
        {GFX_CHAIN_GPU, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        log.ranges.clear();
        ReserveGpu(1024);
        gfx_job_chain *chain = NewChain(c.kind);
        EXPECT_EQ(chain->sync, &sync);
        gfx_fbd_result result = {};
        uint8_t *a = gfx_internal_fragment_job_emit(&cursor, chain, &result);
        uint8_t *b = gfx_internal_fragment_job_emit(&cursor, chain, &result);
        EXPECT_TRUE(log.ranges.empty()) << "within one chunk nothing is cleaned";
        // Has to be read before the next reservation, which makes the stream move on to a new
        // chunk.
        const uint64_t first_chunk = Chunk();
        Commit();
        // More than the chunk has left: the next job lies in another chunk.
        ReserveGpu(32768);
        ASSERT_NE(Chunk(), first_chunk);
        uint8_t *d = gfx_internal_fragment_job_emit(&cursor, chain, &result);
        // Linking `d` writes its address into `b`, which lies in the chunk already left behind, so
        // that job must be made visible again. The 40 bytes cover the next pointer at bytes 24 to
        // 31. `a` was not touched and is not cleaned.
        ASSERT_EQ(log.ranges.size(), 1u);
        EXPECT_EQ(log.ranges[0].first, b);
        EXPECT_EQ(log.ranges[0].second, 40u);
        const uint8_t *jobs[3] = {a, b, d};
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(Field(jobs[i], 18, 0, 16), 2u + i);
            EXPECT_EQ(Field(jobs[i], 20, 0, 16), c.dependencies[i]) << "kind " << int(c.kind) << " job " << i;
        }
        EXPECT_EQ(Field(b, 24, 0, 64), Address(d));
        EXPECT_EQ(Field(d, 24, 0, 64), 0u);
        EXPECT_EQ(chain->last_job, d);
        // The counter holds the index given last, 4 after three jobs.
        EXPECT_EQ(chain->job_counter, 4u);
        Commit();
    }
}

TEST_F(BlitOpTest, PassesReuseTheCurrentChainOrAppendANewRecord)
{
    // Reuse needs the same kind. A sealed chain is reused when it already has the pass's usage, 8
    // and 8, but not when the bits would have to be added, 2 and 8; an open one takes them, 2 | 8
    // = 10.
    const struct {
        bool current;
        uint8_t current_kind, current_usage, sealed;
        uint8_t kind, usage;
        bool reused;
        uint8_t usage_after;
    } cases[] = {
        {false, 0, 0, 0, GFX_CHAIN_FRAGMENT, 8, false, 8},
        {true, GFX_CHAIN_FRAGMENT, 8, 1, GFX_CHAIN_FRAGMENT, 8, true, 8},
        // An open chain takes the pass's usage bits.
        {true, GFX_CHAIN_FRAGMENT, 2, 0, GFX_CHAIN_FRAGMENT, 8, true, 10},
        {true, GFX_CHAIN_FRAGMENT, 2, 1, GFX_CHAIN_FRAGMENT, 8, false, 8},
        {true, GFX_CHAIN_GPU, 8, 0, GFX_CHAIN_FRAGMENT, 8, false, 8},
        {true, GFX_CHAIN_GPU, 0, 0, GFX_CHAIN_GPU, 8, true, 8},
        {true, GFX_CHAIN_FRAGMENT, 0, 0, GFX_CHAIN_GPU, 8, false, 8},
    };
    for (const auto &c : cases) {
        gfx_job_chain_list_init(&cb.chain_list);
        gfx_mem_requirements r = {};
        // Sized twice, for the current chain made by the test and for the new record that a
        // refused reuse brings.
        gfx_internal_chain_size(&r);
        gfx_internal_chain_size(&r);
        Reserve(r);
        gfx_job_chain *current = nullptr;
        if (c.current) {
            current = gfx_job_chain_new(&cursor, c.current_kind, c.current_usage, 0);
            current->start_flag = c.sealed;
            gfx_job_chain_append(&cb.chain_list, current);
        }
        EXPECT_EQ(gfx_internal_chain_reuse(&cb.chain_list, c.kind, c.usage), c.reused);
        // Puts the usage back after the question above, so that the merged value checked below is
        // the work of gfx_internal_chain_get alone.
        if (current != nullptr)
            current->stream_mask = c.current_usage;
        gfx_job_chain *got = gfx_internal_chain_get(&cursor, &cb.chain_list, c.kind, c.usage);
        ASSERT_NE(got, nullptr);
        // Without a current chain the comparison is against null and comes out false, which
        // matches the expected `reused` of that row.
        EXPECT_EQ(got == current, c.reused) << "kind " << int(c.current_kind) << " usage " << int(c.current_usage);
        EXPECT_EQ(got->stream_mask, c.usage_after);
        EXPECT_EQ(cb.chain_list.current, got);
        EXPECT_EQ(cb.chain_list.last, got);
        EXPECT_EQ(cb.chain_list.count, c.current ? (c.reused ? 1u : 2u) : 1u);
        if (!c.reused) {
            // A fresh record: empty, counter 1, the pass's kind and usage,
            // no completion value, the external resources taken.
            EXPECT_EQ(got->first_job, nullptr);
            EXPECT_EQ(got->last_job, nullptr);
            EXPECT_EQ(got->start_flag, 0u);
            EXPECT_EQ(got->large_heap, 0u);
            EXPECT_EQ(got->external_resources, 1u);
            EXPECT_EQ(got->job_counter, 1u);
            EXPECT_EQ(got->kind, c.kind);
            EXPECT_EQ(got->event_index, -1);
            EXPECT_EQ(got->wait_slots, nullptr);
            EXPECT_EQ(got->wait_count, 0u);
            EXPECT_EQ(got->prev, current);
            EXPECT_EQ(got->sync, &sync);
        }
        ExpectWithinReservation();
        Commit();
    }
}

TEST_F(BlitOpTest, FramebufferOfAPassDescribesOneTargetOverTheView)
{
    // `depth` and `stencil` tell which surfaces are written back. Drawing depth alone on the
    // combined format writes back depth only when starting afresh, but both after a preload, as
    // the loaded stencil has to survive the pass.
    const struct {
        uint8_t aspect;
        uint16_t format;
        uint32_t samples;
        uint8_t preload, mode;
        uint32_t tls;
        // Expected for colour: the plane drawn and its sample mode; for
        // depth and stencil what is written back and whether the tiles
        // start from the surfaces.
        uint32_t plane, sample_mode;
        bool depth, stencil, loaded;
    } cases[] = {
        {GFX_ASPECT_COLOUR, kRgba8, 1, 0, 0, 100, 0, 0, false, false, false},
        // Several samples are averaged when written back.
        {GFX_ASPECT_COLOUR, kRgba8, 4, 1, 0, 0, 0, 1, false, false, false},
        // A plane aspect draws that plane.
        {0x20, kRgba8, 1, 0, 0, 1, 1, 0, false, false, false},
        {GFX_ASPECT_COLOUR, kRgba8, 1, 0, 1, 5000, 0, 0, false, false, false},
        // Afresh only the aspect asked for; preloaded whatever the format has.
        {GFX_ASPECT_DEPTH, kDepthStencil, 1, 0, 0, 0, 0, 0, true, false, false},
        {GFX_ASPECT_STENCIL, kDepthStencil, 1, 0, 0, 0, 0, 0, false, true, false},
        {GFX_ASPECT_DEPTH, kDepthStencil, 1, 1, 0, 0, 0, 0, true, true, true},
        // The absent stencil counts as not kept: the tiles start from the
        // loaded depth.
        {GFX_ASPECT_DEPTH, kDepth16, 1, 1, 0, 0, 0, 0, true, false, true},
    };
    for (const auto &c : cases) {
        gfx_internal_pipeline p;
        memset(&p, 0, sizeof p);
        p.device = device;
        p.mode = c.mode;
        gfx_internal_pipeline_setup_main(&p, 0, uint8_t(c.samples), 1, 0, 0);
        gfx_internal_pipeline_begin(&p);
        FragmentProgram program;
        program.record.tls_size = c.tls;
        gfx_blend_state blend = {};
        blend.target_count = 1;
        gfx_internal_pipeline_add_main(&p, &program.variant, &blend);
        p.preload = c.preload;
        gfx_mem_requirements r = gfx_internal_pipeline_requirement(&p);
        // The stand-in has no provider of dedicated pages: the cursor
        // stands for them.
        EXPECT_EQ(r.dedicated_size != 0, c.mode != 0 && c.tls != 0);
        // With the size cleared, Reserve asks for no dedicated pages and the address set on the
        // cursor below takes effect. It is unaligned on purpose, so that rounding up to a page
        // shows: 0x50000010 becomes 0x50001000.
        r.dedicated_size = 0;
        Reserve(r);
        constexpr uint64_t kPages = 0x50000010;
        cursor.dedicated_address = kPages;

        gfx_surface_view view = {};
        // Addresses and row strides differ from plane to plane, so a descriptor built from the
        // wrong plane cannot pass. Plane 1 has address 0x4100000 and stride 512.
        for (uint32_t j = 0; j < GFX_PLANES; j++) {
            view.planes[j].address = 0x4000000 + 0x100000 * j;
            view.planes[j].row_stride = 256 * (j + 1);
            view.planes[j].layer_stride = 0x10000;
        }
        const gfx_view_header header = {c.format, GFX_FBD_TILED, GFX_VIEW_PRELOADABLE};
        const uint32_t rect[4] = {16, 0, 47, 31};
        gfx_fbd_result result;
        gfx_internal_pipeline_write_framebuffer(&p, &cursor, 64, 32, rect, c.format, c.aspect, &header, &view,
                                                c.samples, &result);
        ExpectWithinReservation();
        const uint8_t *d = Ptr(result.descriptor);
        // Sizes are stored less one: 64 by 32 is kept as 63 and 31. The rectangle's corners are
        // inclusive and go in unchanged.
        EXPECT_EQ(Field(d, 32, 0, 16), 63u);
        EXPECT_EQ(Field(d, 34, 0, 16), 31u);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(result.area[i], rect[i]);
        EXPECT_EQ(Field(d, 36, 0, 16), 16u);
        EXPECT_EQ(Field(d, 40, 0, 16), 47u);

        // Anything but the two depth and stencil aspects counts as colour here, including the
        // plane aspect 0x20.
        const bool colour = c.aspect != GFX_ASPECT_DEPTH && c.aspect != GFX_ASPECT_STENCIL;
        const bool extension = Field(d, 50, 5, 1) != 0;
        EXPECT_EQ(extension, !colour) << "aspect " << int(c.aspect);
        // The low bits of the descriptor address are free because of its alignment: bit 0 is set
        // for both layouts and bit 1 tells that the depth and stencil extension follows.
        EXPECT_EQ(result.tagged, result.descriptor | 1u | (extension ? 2u : 0u));
        if (colour) {
            // The section behind the first 128 bytes is the colour target or the extension,
            // depending on the flag checked above, so the two branches read the same place with
            // different layouts.
            const uint8_t *rt = d + 128;
            EXPECT_EQ(Field(rt, 4, 0, 1), 1u) << "written back";
            EXPECT_EQ(Field(rt, 32, 0, 64), view.planes[c.plane].address) << "aspect " << int(c.aspect);
            EXPECT_EQ(Field(rt, 40, 0, 32), view.planes[c.plane].row_stride);
            EXPECT_EQ(Field(rt, 5, 4, 2), c.sample_mode) << c.samples << " samples";
            EXPECT_EQ(Field(rt, 6, 15, 1), 1u) << "the contents kept";
        } else {
            const uint8_t *x = d + 128;
            EXPECT_EQ(Field(d, 50, 2, 1), c.depth) << "format " << c.format << " preload " << int(c.preload);
            EXPECT_EQ(Field(d, 49, 0, 1), c.stencil) << "format " << c.format << " preload " << int(c.preload);
            EXPECT_EQ(Field(x, 13, 2, 1), c.loaded ? 0u : 1u) << "tile contents from the loaded surfaces";
            if (c.depth) {
                EXPECT_EQ(Field(x, 16, 0, 64), view.planes[0].address);
            }
            if (c.stencil) {
                EXPECT_EQ(Field(x, 32, 0, 64), view.planes[0].address);
            }
        }

        // Thread storage: the size class and where it is.
        const uint32_t k = gfx_thread_storage_class(c.tls);
        const uint8_t *first = Ptr(result.storage[0]);
        EXPECT_EQ(Field(first, 0, 0, 5), k) << c.tls;
        // In mode 1 the dedicated storage is described by a second record, and the three pre-frame
        // slots must point to that one instead of the first.
        const bool second = c.mode != 0;
        EXPECT_EQ((result.flags & GFX_FBD_RESULT_SECOND_STORAGE) != 0, second);
        const uint8_t *pre_frame = Ptr(result.pre_frame);
        for (uint32_t slot = 0; slot < 3; slot++)
            EXPECT_EQ(Field(pre_frame, 128 * slot + 112, 0, 64), result.storage[second ? 1 : 0]);
        if (!second) {
            EXPECT_EQ(Field(first, 8, 0, 64), c.tls != 0 ? device->thread_storage[k].address : 0u) << c.tls;
            if (c.tls != 0) {
                EXPECT_NE(device->thread_storage[k].address, 0u) << "the reservation made the shared buffer";
            }
        } else {
            const uint8_t *dedicated = Ptr(result.storage[1]);
            EXPECT_EQ(Field(dedicated, 0, 0, 5), k);
            const uint64_t at = Field(dedicated, 8, 0, 64);
            EXPECT_EQ(at, (kPages + 4095) & ~uint64_t(4095)) << "the next block of the pages";
            // For 5000 bytes the class is 13, so the cursor moves by 128 << 13, which is 1 MiB,
            // and ends at 0x50101000. A following pass would take its storage from there.
            EXPECT_EQ(cursor.dedicated_address, at + (uint64_t(kPerClass) << k)) << "the cursor moved past it";
        }
        Commit();
    }
}

TEST_F(BlitOpTest, APassEmitsWithinItsRequirementAndFlushesOnlyAfterAPreload)
{
    for (uint8_t preload = 0; preload < 2; preload++) {
        gfx_job_chain_list_init(&cb.chain_list);
        gfx_internal_pipeline p;
        memset(&p, 0, sizeof p);
        p.device = device;
        gfx_internal_pipeline_setup_main(&p, 0, 1, 1, 0, 32);
        gfx_internal_pipeline_setup_preload(&p, 3);
        gfx_internal_pipeline_begin(&p);
        FragmentProgram program;
        program.record.tls_size = 64;
        gfx_blend_state blend = {};
        blend.target_count = 1;
        gfx_internal_pipeline_add_main(&p, &program.variant, &blend);
        const gfx_view_header header = {kDepthStencil, GFX_FBD_TILED, GFX_VIEW_PRELOADABLE};
        // The rectangle covers the whole 32 by 32 surface, so the choice of aspects alone decides
        // about the preload.
        const uint32_t rect[4] = {0, 0, 31, 31};
        // Drawing one of the two aspects keeps the other.
        const uint8_t aspect = preload != 0 ? GFX_ASPECT_DEPTH : GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
        gfx_internal_pipeline_check_preload(&p, &header, aspect, 32, 32, rect);
        ASSERT_EQ(p.preload, preload);
        gfx_mem_requirements r = gfx_internal_pipeline_requirement(&p);
        // The pipeline's requirement covers the framebuffer, the draws and the flush, but neither
        // the fragment job nor the chain record. Both are added here, or the check on the
        // reservation would fail.
        r.gpu_size += GFX_INTERNAL_FRAGMENT_JOB_BYTES;
        gfx_internal_chain_size(&r);
        Reserve(r);

        gfx_surface_view view = {};
        view.planes[0].address = 0x8000000;
        gfx_fbd_result result;
        gfx_internal_pipeline_write_framebuffer(&p, &cursor, 32, 32, rect, kDepthStencil, aspect, &header, &view, 1,
                                                &result);
        gfx_job_chain *chain = gfx_internal_chain_get(&cursor, &cb.chain_list, GFX_CHAIN_FRAGMENT, 8);
        uint8_t *fragment = gfx_internal_fragment_job_emit(&cursor, chain, &result);
        // Taken after the fragment job, so that any movement from here on belongs to the flush.
        uint8_t *before = cursor.gpu;
        gfx_internal_pipeline_emit_cache_flush(&p, &cursor, &cb.chain_list);
        ExpectWithinReservation();

        std::vector<uint8_t *> jobs = Jobs(chain);
        ASSERT_EQ(jobs.size(), preload != 0 ? 2u : 1u);
        EXPECT_EQ(jobs[0], fragment);
        EXPECT_EQ(Field(fragment, 40, 0, 64), result.tagged);
        if (preload == 0) {
            EXPECT_EQ(cursor.gpu, before) << "no flush without a preload";
        } else {
            const uint8_t *flush = jobs[1];
            EXPECT_EQ(Kind(flush), uint64_t{GFX_JOB_CACHE_FLUSH});
            EXPECT_EQ(flush[16], 0x07u);
            EXPECT_EQ(Field(flush, 17, 0, 1), 1u) << "barrier";
            EXPECT_EQ(Field(flush, 32, 0, 16), 0x4u);
            // The flush follows the fragment job with index 2, and as a job of a fragment chain it
            // keeps dependency 1.
            EXPECT_EQ(Field(flush, 18, 0, 16), 3u);
            EXPECT_EQ(Field(flush, 20, 0, 16), 1u);
            EXPECT_EQ(cursor.gpu, flush + 40);
        }
        Commit();
    }
}

TEST_F(BlitOpTest, ZeroWritesAppendOneJobPerAddress)
{
    const struct {
        bool indirect;
        uint8_t kind;
        uint16_t dependency;
    } cases[] = {
        {false, GFX_CHAIN_FRAGMENT, 1},
        {false, GFX_CHAIN_GPU, 0},
        {true, GFX_CHAIN_FRAGMENT, 1},
        {true, GFX_CHAIN_GPU, 0},
    };
    // The zero in the middle stands for a record without a target: it must be skipped without
    // ending the walk, so the third address still gets its job.
    const uint64_t addresses[3] = {0x7000010, 0, 0x7000200};
    for (const auto &c : cases) {
        log.ranges.clear();
        gfx_write_value_entry entries[3] = {};
        gfx_surface_view views[3] = {};
        const gfx_surface_view *pointers[3];
        // Both forms of the input carry the same addresses, which lets one set of expectations
        // serve the direct and the indirect call.
        for (uint32_t i = 0; i < 3; i++) {
            entries[i].address = addresses[i];
            views[i].write_value_address = addresses[i];
            pointers[i] = &views[i];
        }
        // The lambda captures this by reference, so the chain assigned after the reservation is
        // the one it passes on.
        gfx_job_chain *chain_ = nullptr;
        auto append = [&](uint32_t count) {
            if (c.indirect)
                gfx_job_chain_append_zero_writes_indirect(&cursor, &cb.chain_list, count, pointers, chain_);
            else
                gfx_blit_write_value_jobs(&cursor, &cb.chain_list, count, entries, chain_);
        };

        gfx_mem_requirements r = {};
        gfx_internal_chain_size(&r);
        gfx_write_value_job_size(&r);
        Reserve(r);
        chain_ = NewChain(c.kind);
        uint8_t *at = cursor.gpu;
        // A count of zero must leave both the cursor and the chain as they were, without even a
        // header being placed.
        append(0);
        EXPECT_EQ(cursor.gpu, at) << "nothing to write";
        EXPECT_EQ(chain_->first_job, nullptr);
        append(1);
        uint8_t *last = chain_->last_job;
        ASSERT_NE(last, nullptr);
        ExpectWithinReservation();
        Commit();

        // The next jobs lie in another chunk than the chain's last one.
        const uint64_t first_chunk = Chunk();
        // The 32768 extra bytes force a new chunk. Three jobs are reserved although one record is
        // skipped, as the sizing does not look at addresses.
        gfx_mem_requirements more = {};
        more.gpu_size = 32768;
        for (uint32_t i = 0; i < 3; i++)
            gfx_write_value_job_size(&more);
        Reserve(more);
        ASSERT_NE(Chunk(), first_chunk);
        append(3);
        ExpectWithinReservation();
        std::vector<uint8_t *> jobs = Jobs(chain_);
        // One job comes from the earlier append and two from this one.
        ASSERT_EQ(jobs.size(), 3u) << "the record without an address is skipped";
        // Only the first new job is linked from the old chunk. The second one hangs on a job in
        // the same chunk and needs no cleaning.
        ASSERT_EQ(log.ranges.size(), 1u);
        EXPECT_EQ(log.ranges[0].first, last);
        EXPECT_EQ(log.ranges[0].second, 40u);
        for (uint32_t i = 1; i < 3; i++) {
            const uint8_t *job = jobs[i];
            EXPECT_EQ(Kind(job), uint64_t{GFX_JOB_WRITE_VALUE});
            EXPECT_EQ(Field(job - 16, 0, 0, 64), Chunk());
            EXPECT_EQ(job[16], 5u);
            EXPECT_EQ(Field(job, 17, 0, 1), 1u) << "barrier";
            EXPECT_EQ(Field(job, 18, 0, 16), 2u + i) << "consecutive indices";
            EXPECT_EQ(Field(job, 20, 0, 16), c.dependency) << "kind " << int(c.kind);
            // Maps job 1 to address 0 and job 2 to address 2, passing over the empty one in
            // between.
            EXPECT_EQ(Field(job, 32, 0, 64), addresses[2 * (i - 1)]);
            EXPECT_EQ(Field(job, 40, 0, 32), 3u) << "a 64-bit zero";
            EXPECT_EQ(Field(job, 44, 0, 64), 0u);
            EXPECT_EQ(Field(job, 52, 0, 32), 0u);
        }
        EXPECT_EQ(Field(jobs[2], 24, 0, 64), 0u);
        Commit();
    }
}

} // namespace
