// Compute dispatches: the size check, workgroup storage, sizing against
// what recording writes, the parameter block, thread storage, the chain a
// dispatch records into and its auxiliary jobs.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/blit/vexa_blit_storage.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_dispatch.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;
using gfx_test::Get;
using gfx_test::Ptr;

// Checks compute dispatch recording by decoding the bytes it leaves in memory. Plain size tests
// call the check and the workgroup sizing on hand-built programs; the fixture tests go through
// Record, which sizes a dispatch, creates the shared thread storage, records, and compares memory
// used with memory sized. The tests then follow addresses from the job to its parameter block,
// thread storage descriptor and uniform tables. Dispatches recorded within one test share the
// chain list and the memory cursors, so job indices and chain reuse depend on what was recorded
// before.
constexpr uint32_t kDrawShader = 64 + 56;
// These offsets count from the start of the job: the draw descriptor begins at byte 64, and the
// second number is the field's place inside it.
constexpr uint32_t kDrawThreadStorage = 64 + 112;
constexpr uint32_t kDrawUbo = 64 + 24;

// Zeroing leaves the auxiliary program pointers null, the flags clear and the storage sizes zero,
// so a test gets only the features it sets itself. The renderer state also stays null; a caller
// that records must supply one.
gfx_compute_program Program(uint32_t x, uint32_t y, uint32_t z)
{
    gfx_compute_program p;
    memset(&p, 0, sizeof p);
    p.local_size[0] = x;
    p.local_size[1] = y;
    p.local_size[2] = z;
    p.ubo.view_mask = 1;
    p.ubo.uniform_buffer_count = GFX_RESERVED_UNIFORM_BUFFERS;
    return p;
}

// A zeroed record means a direct dispatch; tests turn it into an indirect one by setting the flag
// and keep the counts as values that must then be ignored.
gfx_dispatch_params Direct(uint32_t x, uint32_t y, uint32_t z)
{
    gfx_dispatch_params d;
    memset(&d, 0, sizeof d);
    d.groups[0] = x;
    d.groups[1] = y;
    d.groups[2] = z;
    return d;
}

// The limit is on local size times group count over all dimensions. 1024 x 2^22 is 2^32 and still
// passes, while 1024 x 2^23 is refused with status 2. For 8 x 8 groups the exponents add up the
// same way: 3 + 3 + 13 + 14 = 33 is too much, 3 + 3 + 12 + 13 = 31 fits.
TEST(GfxDispatchSizeTest, WorkItemCountsMustFitThirtyTwoBits)
{
    struct Case {
        uint32_t local[3];
        uint32_t groups[3];
        uint32_t status;
    };
    // In the last row 0xFFFFFFFF x 2 would wrap to 0xFFFFFFFE in 32 bits and look acceptable,
    // which is why the width of the multiplication matters.
    const Case cases[] = {
        {{1024, 1, 1}, {1u << 22, 1, 1}, 0},                                              // exactly 32 bits
        {{1024, 1, 1}, {1u << 23, 1, 1}, 2},     {{8, 8, 1}, {1u << 13, 1u << 14, 1}, 2}, // 33 bits over two dimensions
        {{8, 8, 1}, {1u << 12, 1u << 13, 1}, 0}, {{1, 1, 1}, {3, 3, 3}, 0},
        {{1, 1, 1}, {0xFFFFFFFFu, 2, 1}, 2}, // the product is taken in 64 bits
    };
    for (const Case &c : cases) {
        gfx_compute_program p = Program(c.local[0], c.local[1], c.local[2]);
        gfx_dispatch_params d = Direct(c.groups[0], c.groups[1], c.groups[2]);
        EXPECT_EQ(gfx_dispatch_check_size(&p, &d), c.status) << c.groups[0] << " x " << c.groups[1];
    }

    // Indirect: the counts are not known yet, with or without an internal
    // program to read them.
    gfx_compute_program p = Program(1024, 1, 1);
    // These counts would fail by far as a direct dispatch, 2^10 x 2^30 x 2^30, so a zero status
    // shows that the indirect flag skips the check.
    gfx_dispatch_params d = Direct(1u << 30, 1u << 30, 1);
    d.indirect = 1;
    EXPECT_EQ(gfx_dispatch_check_size(&p, &d), 0u) << "no internal indirect program";
    gfx_compute_program reader = Program(1, 1, 1);
    p.indirect_program = &reader;
    EXPECT_EQ(gfx_dispatch_check_size(&p, &d), 0u);
}

// The capacity is cache_share divided by the bytes per workgroup, 800 / 100 = 8. The smaller of
// capacity and group count is rounded down to a power of two, so 3 groups give 2 instances, and a
// capacity of 11 gives 8.
TEST(GfxDispatchSizeTest, WorkgroupStorageInstancesFollowCapacityAndGroups)
{
    gfx_device device;
    memset(&device, 0, sizeof device);
    // Only these two device fields are set: the first bounds the number of instances, the second
    // multiplies the total size.
    device.cache_share = 800;
    device.core_slots = 3;
    struct Case {
        uint32_t wls_bytes;
        uint32_t groups;
        bool indirect;
        uint32_t log2;
    };
    const Case cases[] = {
        {100, 3, false, 1},                         // capacity 8, 3 groups: 2 instances
        {100, 1000, false, 3},                      // capacity 8
        {100, 3, true, 3},                          // indirect takes the whole capacity
        {100, 1, false, 0},    {1000, 5, false, 0}, // capacity below one still gives one instance
        {70, 100, false, 3},                        // capacity 11: 8 instances
    };
    for (const Case &c : cases) {
        gfx_compute_program p = Program(1, 1, 1);
        p.wls_bytes = c.wls_bytes;
        gfx_dispatch_params d = Direct(c.groups, 1, 1);
        d.indirect = c.indirect;
        gfx_dispatch_wls wls;
        gfx_dispatch_wls_size(&p, &device, &d, &wls);
        EXPECT_EQ(wls.log2_instances, c.log2) << c.wls_bytes << " bytes, " << c.groups << " groups";
        // One set of instances is needed per core slot: for 100 bytes and 3 groups that is 100 x 2
        // x 3 = 600 bytes.
        EXPECT_EQ(wls.bytes, uint64_t(c.wls_bytes) * (1u << c.log2) * 3u);
    }
    // A program on the device's shared workgroup buffer asks for nothing of its own, so both
    // results are zero although wls_bytes is 100.
    gfx_compute_program shared = Program(1, 1, 1);
    shared.wls_bytes = 100;
    shared.wls_shared = 1;
    gfx_dispatch_params d = Direct(3, 1, 1);
    gfx_dispatch_wls wls;
    gfx_dispatch_wls_size(&shared, &device, &d, &wls);
    EXPECT_EQ(wls.bytes, 0u);
    EXPECT_EQ(wls.log2_instances, 0u);
}

// Owns all that a recording points at: the stage resources, the renderer state bytes and the
// program. Jobs keep the addresses of some of these, so they live as members for the whole test
// rather than as locals of Record.
class GfxDispatchTest : public GfxRecordFixture<GfxBigGpuTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxBigGpuTest>::SetUp();
        memset(stages, 0, sizeof stages);
        // The binding refers to both stage records, and its slot, zero here, picks the one that a
        // dispatch fills in.
        binding = {};
        binding.compute[0] = &stages[0];
        binding.compute[1] = &stages[1];
        memset(state, 0x5A, sizeof state);
        program = Program(8, 4, 1);
        program.renderer_state = state;
    }

    // Sizes, makes the shared buffers the sizing asked for, records, and
    // checks that recording stayed within the sizes.
    uint16_t Record(const gfx_dispatch_params &params, gfx_dispatch_requirements *out = nullptr)
    {
        // The same workgroup sizing goes into both the memory sizing and the recording; two
        // different results would make the bounds below meaningless.
        gfx_dispatch_wls wls;
        gfx_dispatch_wls_size(&program, device, &params, &wls);
        gfx_dispatch_requirements r = {};
        // The sizing looks at the current chain list, so it must run before recording changes that
        // list; it includes room for a new chain if one will be opened.
        gfx_dispatch_memory_size_with_chain(&r, &program, &binding, device, &list, &params, &wls);
        // Recording writes the addresses of the shared buffers into descriptors, so the buffers
        // named by the mask have to exist first.
        EXPECT_EQ(gfx_device_ensure_thread_storage(device, r.memory.thread_storage_mask), 0u);
        // The cursors and storage positions advance during recording. Saving them here gives the
        // bytes used by this dispatch alone, even when a test records several in a row.
        uint8_t *gpu_start = cursor.gpu, *host_start = cursor.host;
        const uint64_t storage_start[2] = {memory.storage[0], memory.storage[1]};
        uint16_t index = gfx_dispatch_record(&program, &memory, &binding, device, &list, &params, &wls);
        EXPECT_LE(uint64_t(cursor.gpu - gpu_start), r.memory.gpu_size) << "command memory beyond the sizing";
        EXPECT_LE(uint64_t(cursor.host - host_start), r.memory.host_size) << "host memory beyond the sizing";
        for (uint32_t a = 0; a < 2; a++)
            EXPECT_LE(memory.storage[a] - storage_start[a], r.storage[a].bytes) << "storage area " << a;
        if (out != nullptr)
            *out = r;
        return index;
    }

    // Null until a first chain is open; afterwards the job recorded last, which is the dispatch
    // itself and not its auxiliary job, since that one goes in front.
    uint8_t *LastJob() const { return list.current != nullptr ? list.current->last_job : nullptr; }

    gfx_stage_resources stages[2];
    gfx_dispatch_binding binding;
    alignas(64) uint8_t state[64];
    gfx_compute_program program;
};

// Follows one direct dispatch through all it writes. 100 bytes of thread storage round up to 128,
// or 2^7, which selects shared buffer 7 and leaves the storage area unused.
TEST_F(GfxDispatchTest, DirectDispatchWritesItsParameterBlockJobAndThreadStorage)
{
    program.tls_bytes = 100;
    gfx_dispatch_params d = Direct(5, 6, 7);
    d.extra[0] = 11;
    d.extra[1] = 12;
    d.extra[2] = 13;
    // A chain's counter starts at 1 and each job takes the next value, so the first job gets index
    // 2. Index 1 stays free for jobs that must wait on a barrier.
    EXPECT_EQ(Record(d), 2u) << "the first job of a new chain";
    ASSERT_EQ(list.count, 1u);
    gfx_job_chain *chain = list.current;
    EXPECT_EQ(chain->compute_capable, 1u);
    EXPECT_EQ(chain->stream_mask, GFX_STREAM_COMPUTE);
    EXPECT_EQ(chain->event_index, -1);
    EXPECT_EQ(chain->first_job, chain->last_job);
    EXPECT_EQ(chain->patched_jobs, 0u) << "the GPU finds the job through its chain only";

    // The parameter block, reserved uniform buffer 7.
    auto *block = static_cast<const uint8_t *>(stages[0].dispatch_parameters);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Address(block) % 16, 0u);
    // The group counts lie at bytes 32 to 43 and the three extra words at 100 to 111.
    const uint32_t at[] = {32, 36, 40, 100, 104, 108};
    const uint32_t want[] = {5, 6, 7, 11, 12, 13};
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(Get(block, at[i], 4), want[i]) << "offset " << at[i];
    // The size argument counts units of 16 bytes: 7 x 16 = 112 bytes, just enough to cover the
    // last extra word, which ends at byte 112.
    EXPECT_EQ(stages[0].reserved_uniform_buffers[7], gfx_uniform_buffer_word(Address(block), 7));

    // The job: compute with 64-bit descriptors, the renderer state and the
    // thread storage in its draw descriptor.
    uint8_t *job = chain->first_job;
    EXPECT_EQ(Address(job) % 64, 0u);
    EXPECT_EQ(job[16], 9u);
    // The job's kind is kept in the eight bytes right before the job, outside the part whose
    // address is linked into the chain.
    EXPECT_EQ(Get(job - 16, 8, 8), GFX_JOB_COMPUTE);
    // Offset 18 holds the job's own index and offset 20 the index it waits for, zero meaning none.
    EXPECT_EQ(Get(job, 18, 2), 2u);
    EXPECT_EQ(Get(job, 20, 2), 0u) << "no start dependency";
    EXPECT_EQ(Get(job, kDrawShader, 8), Address(state));
    EXPECT_EQ(job[64] & 2u, 2u);
    EXPECT_NE(Get(job, kDrawUbo, 8), 0u) << "the uniform-buffer table was built";
    gfx_compute_invocation want_inv;
    const uint32_t groups[3] = {5, 6, 7};
    // The expected word comes from the packing function itself, so this checks that the right
    // sizes reach it and not how it packs them.
    ASSERT_TRUE(gfx_invocation_pack(program.local_size, groups, 0, &want_inv));
    EXPECT_EQ(Get(job, 32, 4), want_inv.packed);

    const uint8_t *tls = Ptr(Get(job, kDrawThreadStorage, 8));
    ASSERT_NE(tls, nullptr);
    EXPECT_EQ(Address(tls) % 64, 0u);
    EXPECT_EQ(gfx_desc_get(tls, GFX_TLS_SIZE_LOG2), 7u) << "100 bytes per thread";
    // Zero would mean one instance, as the field is a logarithm, so a separate value, 31, has to
    // mark the absence of workgroup storage.
    EXPECT_EQ(gfx_desc_get(tls, GFX_WLS_INSTANCES_LOG2), 31u) << "no workgroup storage";
    // Up to 128 bytes per thread: the device's shared buffer of class 7.
    EXPECT_EQ(gfx_desc_get(tls, GFX_TLS_ADDRESS), device->thread_storage[7].address);
    EXPECT_NE(device->thread_storage[7].block, nullptr);
    EXPECT_EQ(memory.storage[0], kPrimary) << "the shared buffer takes nothing of the area";
}

// With the secondary area chosen, thread storage is carved from the area even though 40 bytes
// would fit a shared buffer. The workgroup storage follows it at the next 4096-byte boundary.
TEST_F(GfxDispatchTest, SecondaryStorageAndWorkgroupStorageComeFromTheArea)
{
    program.tls_bytes = 40;
    // The capacity allows 8 instances, but the dispatch has only 3 groups, so 2 are used and the
    // size is 2730 x 2 x 12 = 65520 bytes.
    program.wls_bytes = 2730; // 21845 bytes of capacity: 8 instances
    program.wls_fields[0] = 2;
    program.wls_fields[1] = 9;
    binding.secondary_storage = 1;
    gfx_dispatch_requirements r;
    Record(Direct(3, 1, 1), &r);
    EXPECT_EQ(r.storage[0].bytes, 0u);
    EXPECT_EQ(r.storage[1].alignment, 4096u);
    EXPECT_EQ(r.memory.thread_storage_mask, 0u) << "no shared buffers for the secondary area";
    const uint8_t *tls = Ptr(Get(LastJob(), kDrawThreadStorage, 8));
    uint64_t tls_address = gfx_desc_get(tls, GFX_TLS_ADDRESS);
    EXPECT_EQ(tls_address, kSecondary);
    EXPECT_EQ(gfx_desc_get(tls, GFX_TLS_SIZE_LOG2), 6u);
    uint64_t wls_address = gfx_desc_get(tls, GFX_WLS_ADDRESS);
    EXPECT_EQ(wls_address % 4096, 0u);
    // 40 bytes round up to 64, and with 16 threads on each of 12 cores the thread storage takes 64
    // x 192 = 12288 bytes.
    EXPECT_GE(wls_address, tls_address + 64u * 16u * 12u) << "after the thread storage of every thread";
    EXPECT_EQ(gfx_desc_get(tls, GFX_WLS_INSTANCES_LOG2), 1u) << "3 groups: 2 instances";
    EXPECT_EQ(gfx_desc_get(tls, GFX_WLS_SIZE_MANTISSA), 2u);
    EXPECT_EQ(gfx_desc_get(tls, GFX_WLS_SIZE_EXPONENT), 9u);
    // The area's position ends right behind the workgroup storage, with no rounding at the end;
    // whoever allocates next aligns for itself.
    EXPECT_EQ(memory.storage[1], wls_address + 2730u * 2u * 12u);

    // The shared workgroup buffer of the device.
    program.wls_shared = 1;
    // In shared mode the instance count comes from the program and not from the groups: 5 is
    // rounded down to 4, whose logarithm is 2.
    program.wls_instances = 5;
    binding.secondary_storage = 0;
    Record(Direct(3, 1, 1));
    tls = Ptr(Get(LastJob(), kDrawThreadStorage, 8));
    EXPECT_EQ(gfx_desc_get(tls, GFX_WLS_ADDRESS), device->local_storage.address);
    EXPECT_EQ(gfx_desc_get(tls, GFX_WLS_INSTANCES_LOG2), 2u);
}

// Covers the three states of the current chain: holding another kind of job, which forces a new
// chain; already holding compute work, which is reused; and open but empty, which is taken over.
TEST_F(GfxDispatchTest, AChainWithOtherJobsIsNotReused)
{
    // An open chain that already holds a tiler job.
    gfx_job_chain *graphics = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
    memset(graphics, 0, sizeof *graphics);
    // A hand-made chain must start its counter at 1 as well, or the job indices would not match
    // those of chains that recording opens.
    graphics->job_counter = 1;
    gfx_job_chain_append(&list, graphics);
    uint8_t *tiler = gfx_job_place(&cursor, GFX_JOB_SIZE_TILER, GFX_JOB_TILER);
    gfx_job_link(graphics, tiler);

    gfx_dispatch_requirements with = {}, without = {};
    gfx_dispatch_params d = Direct(1, 1, 1);
    gfx_dispatch_wls wls = {0, 0};
    gfx_dispatch_memory_size(&without, &program, &binding, device, &d, &wls);
    gfx_dispatch_memory_size_with_chain(&with, &program, &binding, device, &list, &d, &wls);
    EXPECT_GE(with.memory.host_size, without.memory.host_size + sizeof(gfx_job_chain) + 8) << "room for a chain";

    // Indices count per chain, so the new chain starts at 2 again although the tiler job already
    // took a number in the other one.
    EXPECT_EQ(Record(d), 2u);
    ASSERT_EQ(list.count, 2u);
    EXPECT_NE(list.current, graphics);
    EXPECT_EQ(graphics->last_job, tiler);

    // The compute chain takes the next dispatch.
    gfx_job_chain *compute = list.current;
    EXPECT_EQ(Record(d), 3u);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.current, compute);
    // Offset 24 of a job holds the address of the next job; appending the second dispatch fills it
    // in on the first.
    EXPECT_EQ(Get(compute->first_job, 24, 8), Address(compute->last_job));
    EXPECT_EQ(compute->stream_mask, GFX_STREAM_COMPUTE);
    EXPECT_EQ(graphics->stream_mask, 0u);

    // An empty open chain is taken and marked.
    gfx_job_chain *empty = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
    memset(empty, 0, sizeof *empty);
    empty->job_counter = 1;
    // The start flag turns into a dependency of the first job recorded here, which then waits on
    // index 1 instead of starting at once.
    empty->start_flag = 1;
    gfx_job_chain_append(&list, empty);
    EXPECT_EQ(Record(d), 2u);
    EXPECT_EQ(list.current, empty);
    EXPECT_EQ(empty->compute_capable, 1u);
    EXPECT_EQ(empty->stream_mask, GFX_STREAM_COMPUTE) << "the compute work it takes runs on the compute stream";
    EXPECT_EQ(Get(empty->first_job, 20, 2), 1u) << "a barrier start: the job waits for job 1";
}

// With no internal program there is nothing to run in front, so the dispatch is recorded alone. It
// is packed for one group, and the 9 x 9 x 9 counts of the parameters are not used.
TEST_F(GfxDispatchTest, IndirectDispatchWithoutAnInternalProgramRecordsTheJobAlone)
{
    ASSERT_EQ(program.indirect_program, nullptr);
    gfx_dispatch_params d = Direct(9, 9, 9);
    d.indirect = 1;
    d.indirect_address = 0x40000;
    ASSERT_EQ(gfx_dispatch_check_size(&program, &d), 0u);
    EXPECT_EQ(Record(d), 2u);
    gfx_job_chain *chain = list.current;
    EXPECT_EQ(chain->first_job, chain->last_job) << "no auxiliary job in front";
    EXPECT_EQ(Get(chain->last_job, 20, 2), 0u) << "nothing to wait for";
    const uint32_t one[3] = {1, 1, 1};
    gfx_compute_invocation inv;
    ASSERT_TRUE(gfx_invocation_pack(program.local_size, one, 0, &inv));
    EXPECT_EQ(Get(chain->last_job, 32, 4), inv.packed);
}

// The auxiliary job takes index 2 and the dispatch index 3 with a dependency on 2, so the group
// counts are in place before the dispatch starts.
TEST_F(GfxDispatchTest, IndirectDispatchRunsAOneGroupAuxiliaryJobFirst)
{
    gfx_compute_program reader = Program(1, 1, 1);
    alignas(64) uint8_t reader_state[64] = {};
    reader.renderer_state = reader_state;
    program.indirect_program = &reader;
    gfx_dispatch_params d = Direct(9, 9, 9);
    d.indirect = 1;
    d.indirect_address = 0x40000;
    d.indirect_offset = 0x24;
    EXPECT_EQ(Record(d), 3u);
    gfx_job_chain *chain = list.current;
    uint8_t *aux = chain->first_job;
    uint8_t *job = chain->last_job;
    ASSERT_NE(aux, job);
    EXPECT_EQ(Get(aux, 24, 8), Address(job));
    EXPECT_EQ(Get(aux, 18, 2), 2u);
    EXPECT_EQ(Get(job, 20, 2), 2u) << "the dispatch waits for its parameters";
    // A job that is written through its fixed address has to stay where it is, and the chain
    // counts such jobs.
    EXPECT_EQ(chain->patched_jobs, 1u) << "the auxiliary job writes into the dispatch job where it lies";
    EXPECT_EQ(Get(aux, kDrawShader, 8), Address(reader_state));

    // One workgroup each: the counts are the auxiliary job's to write.
    const uint32_t one[3] = {1, 1, 1};
    gfx_compute_invocation inv;
    ASSERT_TRUE(gfx_invocation_pack(program.local_size, one, 0, &inv));
    EXPECT_EQ(Get(job, 32, 4), inv.packed);
    const auto *block = static_cast<const uint8_t *>(stages[0].dispatch_parameters);
    // The block starts out with zeros and not with the 9s from the parameters, which shows that
    // the CPU-side counts are left out.
    EXPECT_EQ(Get(block, 32, 4), 0u);
    EXPECT_EQ(Get(block, 36, 4), 0u);

    // The auxiliary job's uniform-buffer table names the indirect buffer and
    // the parameter block through its storage-buffer table (buffer 0), and
    // carries two zero words of uniform data (buffer 10).
    const uint64_t *ubo = reinterpret_cast<const uint64_t *>(Ptr(Get(aux, kDrawUbo, 8)));
    ASSERT_NE(ubo, nullptr);
    // A table word keeps the buffer address in units of 16 bytes from bit 12 up, so shifting right
    // by 12 and left by 4 recovers it. The low 12 bits are dropped.
    const uint64_t *buffers = reinterpret_cast<const uint64_t *>(Ptr((ubo[0] >> 12) << 4));
    // The offset is already added to the buffer address: 0x40000 + 0x24.
    EXPECT_EQ(buffers[0], 0x40024u);
    EXPECT_EQ(buffers[1], Address(block));
    const uint64_t *uniforms = reinterpret_cast<const uint64_t *>(Ptr((ubo[10] >> 12) << 4));
    EXPECT_EQ(uniforms[0], 0u);
    EXPECT_EQ(uniforms[1], 0u);
}

// Each pass records a pilot job and its dispatch into the same chain. The larger of the two
// register counts decides the allocation: up to 32 gives code 2, and 64 in either program gives
// code 0. That value is written into a copy, so the program's own state can serve other
// dispatches.
TEST_F(GfxDispatchTest, PilotJobsTakeAPrivateRendererStateWithTheirRegisterAllocation)
{
    gfx_compute_program pilot_program = Program(1, 1, 1);
    alignas(64) uint8_t pilot_state[64];
    memset(pilot_state, 0, sizeof pilot_state);
    pilot_program.renderer_state = pilot_state;
    program.pilot_program = &pilot_program;
    program.flags = GFX_COMPUTE_FLAG_PILOT;
    program.pilot_state = 0xABC00;
    struct Case {
        uint32_t internal_registers, pilot_registers, allocation;
    };
    const Case cases[] = {{32, 32, 2}, {16, 64, 0}, {64, 8, 0}};
    for (const Case &c : cases) {
        pilot_program.registers = c.internal_registers;
        program.pilot.registers = c.pilot_registers;
        program.pilot.tls_bytes = 16;
        uint16_t index = Record(Direct(2, 2, 2));
        uint8_t *job = LastJob();
        EXPECT_EQ(Get(job, 20, 2), index - 1u) << "after its pilot job";
        // The chain still holds the pairs of earlier passes, so the pilot job is found by walking
        // the links until a job points at this dispatch.
        uint8_t *aux = list.current->first_job;
        while (Get(aux, 24, 8) != Address(job))
            aux = Ptr(Get(aux, 24, 8));
        // The pilot job writes into the job through an address a copy of
        // the two can re-point: the chain notes it rather than pinning them.
        EXPECT_EQ(list.current->patched_jobs, 0u);
        // The head of the list is the note of the dispatch just recorded, so new notes go in front
        // of older ones.
        const gfx_job_reference *note = list.current->references;
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->referrer, aux);
        EXPECT_EQ(note->target, job);
        const uint8_t *rs = Ptr(Get(aux, kDrawShader, 8));
        ASSERT_NE(rs, pilot_state) << "a private copy";
        EXPECT_EQ(gfx_desc_get(rs, GFX_RS_REGISTER_ALLOCATION), c.allocation)
            << c.internal_registers << " and " << c.pilot_registers << " registers";
        EXPECT_EQ(gfx_desc_get(pilot_state, GFX_RS_REGISTER_ALLOCATION), 0u) << "the program's own stays";
        const uint8_t *tls = Ptr(Get(aux, kDrawThreadStorage, 8));
        ASSERT_NE(tls, nullptr);
        EXPECT_EQ(gfx_desc_get(tls, GFX_TLS_SIZE_LOG2), 4u);
        const uint64_t *ubo = reinterpret_cast<const uint64_t *>(Ptr(Get(aux, kDrawUbo, 8)));
        const uint64_t *uniforms = reinterpret_cast<const uint64_t *>(Ptr((ubo[10] >> 12) << 4));
        EXPECT_EQ(uniforms[0], Address(job) + 64) << "the dispatch job's draw descriptor";
        EXPECT_EQ(uniforms[1], 0xABC00u);
        // The note describes the whole path to the address: a field of the pilot job leads to the
        // uniform table, slot 10 of that to the data block, and word 0 of the block to the
        // dispatch job. A copy can follow it to re-point the address.
        EXPECT_EQ(note->block, reinterpret_cast<const uint8_t *>(uniforms));
        EXPECT_EQ(note->word, 0u);
        EXPECT_EQ(note->table, ubo);
        EXPECT_EQ(note->slot, 10u);
        EXPECT_EQ(Get(aux, note->table_field, 8), Address(ubo));
    }
}

// The 256 bytes of driver data appear as 16 units of 16 bytes. The buffer is bound for any
// program, but data_used changes only once the program says it reads the data.
TEST_F(GfxDispatchTest, DriverUniformDataBecomesReservedBufferTen)
{
    alignas(16) uint8_t data[256] = {};
    binding.driver_uniforms = data;
    binding.slot = 1;
    Record(Direct(1, 1, 1));
    EXPECT_EQ(stages[1].reserved_uniform_buffers[10], gfx_uniform_buffer_word(Address(data), 16));
    EXPECT_EQ(stages[0].dispatch_parameters, nullptr) << "the binding's slot chose the stage";
    EXPECT_EQ(binding.data_used, 0u);
    program.reads_driver_data = 1;
    Record(Direct(1, 1, 1));
    EXPECT_EQ(binding.data_used, 1u);
}

// Sizing and placement must agree on which requests go to shared buffers. A request rounds up to a
// power of two whose logarithm is the class; classes up to 15 can be shared, and larger ones or
// those that refuse sharing take room in the area.
TEST_F(GfxDispatchTest, ThreadStorageGoesToSharedBuffersOrToTheArea)
{
    gfx_tls_requirement r = {0, 0, 0};
    // Zero bytes ask for nothing, so no mask bit is set; one byte already needs class 0.
    gfx_thread_storage_size_add(&r, 0, device, true);
    gfx_thread_storage_size_add(&r, 1, device, true);     // class 0
    gfx_thread_storage_size_add(&r, 100, device, true);   // class 7 (128 bytes)
    gfx_thread_storage_size_add(&r, 32768, device, true); // class 15
    EXPECT_EQ(r.mask, 1u | (1u << 7) | (1u << 15));
    EXPECT_EQ(r.bytes, 0u);
    gfx_thread_storage_size_add(&r, 32769, device, true); // above the shared sizes
    gfx_thread_storage_size_add(&r, 100, device, false);
    const uint64_t threads = 16u * 12u; // every thread of every core
    // 32769 bytes round up to 65536. Each request to the area also adds 4096 bytes to pay for
    // aligning its start, since the starting position is unknown while sizing.
    EXPECT_EQ(r.bytes, (65536u + 128u) * threads + 2u * 4096u);
    EXPECT_EQ(r.alignment, 4096u);

    ASSERT_EQ(gfx_device_ensure_thread_storage(device, r.mask), 0u);
    uint64_t at = 0x1001;
    // A size of zero gives address zero and leaves the position alone.
    EXPECT_EQ(gfx_thread_storage_place(&at, 0, device, false), 0u);
    EXPECT_EQ(gfx_thread_storage_place(&at, 100, device, true), device->thread_storage[7].address);
    EXPECT_EQ(at, 0x1001u) << "the shared buffer takes nothing of the area";
    // The position 0x1001 is rounded up to 0x2000, then moves by 128 x 192 = 0x6000 to 0x8000.
    // That is already aligned, so the next placement starts right there.
    EXPECT_EQ(gfx_thread_storage_place(&at, 100, device, false), 0x2000u);
    EXPECT_EQ(at, 0x2000u + 128u * threads);
    EXPECT_EQ(gfx_thread_storage_place(&at, 100, device, false),
              (0x2000u + 128u * threads + 0xFFFu) & ~uint64_t(0xFFF));
}

} // namespace
