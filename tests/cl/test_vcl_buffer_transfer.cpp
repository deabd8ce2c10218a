// Buffer reads, writes and copies through the entry points: the argument
// checks in their order, the notifications of empty areas, and the bytes
// the utility workers move.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "tests/cl/vcl_test_buffers.h"

namespace {

// Adds nothing to the base fixture, but gives these tests a suite name of their own.
class VclBufferTransferTest : public VclBufferTest {};

TEST_F(VclBufferTransferTest, WriteThenReadMovesTheBytesAtTheOffsets)
{
    std::vector<unsigned char> bytes;
    cl_mem m = pattern_buffer(4096, &bytes);
    // Checks the starting contents first, so that a later mismatch points to the write and not to
    // the pattern.
    EXPECT_EQ(read_all(m, 4096), bytes);
    std::vector<unsigned char> part(100, 0x5A);
    ASSERT_EQ(clEnqueueWriteBuffer(q_, m, CL_TRUE, 1000, 100, part.data(), 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<unsigned char> out(300);
    ASSERT_EQ(clEnqueueReadBuffer(q_, m, CL_TRUE, 900, 300, out.data(), 0, nullptr, nullptr), CL_SUCCESS);
    // The read starts 100 bytes before the written range: out[100] to out[199] are buffer bytes
    // 1000 to 1099, and both sides must still hold the pattern.
    for (size_t i = 0; i < 300; i++)
        EXPECT_EQ(out[i], i >= 100 && i < 200 ? 0x5A : bytes[900 + i]) << i;
    // Through a sub-buffer the offset is the parent's plus its own.
    cl_mem s = sub(m, 2048, 1024);
    // The sub-buffer starts at 2048 and the read at 16 within it, so the bytes come from 2064 in
    // the parent.
    unsigned char one[4];
    ASSERT_EQ(clEnqueueReadBuffer(q_, s, CL_TRUE, 16, 4, one, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(memcmp(one, &bytes[2064], 4), 0);
}

TEST_F(VclBufferTransferTest, ZeroSizeReadIsANoopWithAnEventAndZeroSizeCopyIsRefused)
{
    cl_mem m = buffer(64);
    cl_mem n = buffer(64);
    unsigned char byte = 0;
    cl_event e = nullptr;
    ASSERT_EQ(clEnqueueReadBuffer(q_, m, CL_TRUE, 0, 0, &byte, 0, nullptr, &e), CL_SUCCESS);
    ASSERT_NE(keep(e), nullptr);
    // Even with nothing to move, a requested event is made, and it is complete once the blocking
    // call returns.
    EXPECT_EQ(status_of(e), CL_COMPLETE);
    EXPECT_TRUE(held_back("Reading an area of 0 bytes (NOOP)"));
    ASSERT_EQ(clEnqueueWriteBuffer(q_, m, CL_TRUE, 0, 0, &byte, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_TRUE(held_back("Writing an area of 0 bytes (NOOP)"));
    // A copy of 0 bytes leaves the same kind of notice as a read or write but fails, where those
    // two succeed.
    EXPECT_EQ(clEnqueueCopyBuffer(q_, m, n, 0, 0, 0, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_TRUE(held_back("Copying an area of 0 bytes (NOOP)."));
}

TEST_F(VclBufferTransferTest, ReadAndWriteChecksInTheirOrder)
{
    cl_mem rw = buffer(64);
    cl_mem write_only = buffer(64, CL_MEM_HOST_WRITE_ONLY);
    cl_mem read_only = buffer(64, CL_MEM_HOST_READ_ONLY);
    cl_mem no_access = buffer(64, CL_MEM_HOST_NO_ACCESS);
    cl_mem misaligned = sub(rw, 0, 16); // made aligned, its offset bent below
    unsigned char data[64] = {};
    cl_event user = user_event();
    // Each row holds one call's arguments and the result expected from a read and from a write.
    // Rows that break two rules pin the order: with a null pointer, the write-only buffer refuses
    // the read for its access flag, while the write gets past that check and fails on the pointer.
    // In the 64-byte buffer, 60 + 4 just fits and 60 + 5 does not; offset 64 is refused even with
    // size 0.
    struct Case {
        cl_command_queue queue;
        cl_mem memory;
        size_t offset, size;
        void *ptr;
        cl_uint count;
        const cl_event *list;
        cl_int read, write;
    } cases[] = {
        {nullptr, rw, 0, 4, data, 0, nullptr, CL_INVALID_COMMAND_QUEUE, CL_INVALID_COMMAND_QUEUE},
        {q_, nullptr, 0, 4, data, 0, nullptr, CL_INVALID_MEM_OBJECT, CL_INVALID_MEM_OBJECT},
        // Host access comes before the pointer.
        {q_, write_only, 0, 4, nullptr, 0, nullptr, CL_INVALID_OPERATION, CL_INVALID_VALUE},
        {q_, read_only, 0, 4, nullptr, 0, nullptr, CL_INVALID_VALUE, CL_INVALID_OPERATION},
        {q_, no_access, 0, 4, data, 0, nullptr, CL_INVALID_OPERATION, CL_INVALID_OPERATION},
        {q_, rw, 0, 4, data, 1, nullptr, CL_INVALID_EVENT_WAIT_LIST, CL_INVALID_EVENT_WAIT_LIST},
        {q_, rw, 0, 4, data, 0, &user, CL_INVALID_EVENT_WAIT_LIST, CL_INVALID_EVENT_WAIT_LIST},
        {q_, rw, 64, 0, data, 0, nullptr, CL_INVALID_VALUE, CL_INVALID_VALUE},
        {q_, rw, 60, 5, data, 0, nullptr, CL_INVALID_VALUE, CL_INVALID_VALUE},
        {q_, rw, 60, 4, data, 0, nullptr, CL_SUCCESS, CL_SUCCESS},
        {q_, write_only, 0, 4, data, 0, nullptr, CL_INVALID_OPERATION, CL_SUCCESS},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(clEnqueueReadBuffer(c.queue, c.memory, CL_TRUE, c.offset, c.size, c.ptr, c.count, c.list, nullptr),
                  c.read)
            << c.offset << " " << c.size;
        EXPECT_EQ(clEnqueueWriteBuffer(c.queue, c.memory, CL_TRUE, c.offset, c.size, c.ptr, c.count, c.list, nullptr),
                  c.write)
            << c.offset << " " << c.size;
    }
    // Sets the offset inside the driver's object, as the sub-buffer was created with an aligned
    // one. The check must therefore look at the offset at enqueue time.
    vcl_mem_object::from_handle(misaligned)->u.buffer.offset = 4;
    EXPECT_EQ(clEnqueueReadBuffer(q_, misaligned, CL_TRUE, 0, 4, data, 0, nullptr, nullptr),
              CL_MISALIGNED_SUB_BUFFER_OFFSET);
    // Restores the offset that sub() was given, so the object is consistent again for the rest of
    // the test.
    vcl_mem_object::from_handle(misaligned)->u.buffer.offset = 0;
    // Another context's event.
    cl_context other = make();
    cl_int error = 1;
    cl_event foreign = clCreateUserEvent(other, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // The wait list itself is well formed here; only the event's context differs from the queue's.
    EXPECT_EQ(clEnqueueReadBuffer(q_, rw, CL_TRUE, 0, 4, data, 1, &foreign, nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(clReleaseEvent(foreign), CL_SUCCESS);
}

TEST_F(VclBufferTransferTest, BlockingReadReportsAFailedWaitListAndRunsAfterIt)
{
    std::vector<unsigned char> bytes;
    cl_mem m = pattern_buffer(256, &bytes);
    // A user event stays incomplete until the test sets it, which keeps the read from running for
    // as long as the test needs.
    cl_event gate = user_event();
    std::vector<unsigned char> out(256, 0);
    cl_event read = nullptr;
    // Must be non-blocking: a blocking read would wait for a gate that only this thread opens.
    ASSERT_EQ(clEnqueueReadBuffer(q_, m, CL_FALSE, 0, 256, out.data(), 1, &gate, &read), CL_SUCCESS);
    keep(read);
    EXPECT_NE(status_of(read), CL_COMPLETE);
    EXPECT_EQ(out[5], 0);
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    // The gate only allows the read to start; out may be compared only after the read's own event
    // is complete.
    ASSERT_EQ(clWaitForEvents(1, &read), CL_SUCCESS);
    EXPECT_EQ(out, bytes);

    cl_event failing = user_event();
    // A negative status marks the event as failed, and the blocking read that waits on it reports
    // this as its own return value.
    ASSERT_EQ(clSetUserEventStatus(failing, -1), CL_SUCCESS);
    EXPECT_EQ(clEnqueueReadBuffer(q_, m, CL_TRUE, 0, 256, out.data(), 1, &failing, nullptr),
              CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
}

TEST_F(VclBufferTransferTest, RectPitchesAndBounds)
{
    cl_mem m = buffer(1024);
    std::vector<unsigned char> host(1024);
    const size_t zero[3] = {0, 0, 0};
    // A pitch of 0 stands for tightly packed rows or slices. In the first row, 3 rows of 50 need
    // 150 bytes, yet a slice pitch of 100 passes as twice the row pitch; in the second, 100 is
    // below 4 x 30 and no multiple of 30. For the 16 x 16 x 4 box the last byte ends at 3 x 256 +
    // 15 x 16 + 16 = 1024, the buffer's size. With SIZE_MAX as slice pitch, the end of the second
    // slice wraps round to 0, so a plain sum would wrongly fit.
    struct Case {
        size_t region[3];
        size_t row_pitch, slice_pitch, host_row, host_slice;
        cl_int expected;
    } cases[] = {
        // A slice pitch below rows x row pitch passes when a multiple of
        // the row pitch.
        {{10, 3, 2}, 50, 100, 0, 0, CL_SUCCESS},
        {{10, 4, 2}, 30, 100, 0, 0, CL_INVALID_VALUE},
        {{10, 4, 2}, 30, 120, 0, 0, CL_SUCCESS},
        {{10, 3, 2}, 9, 0, 0, 0, CL_INVALID_VALUE},       // row pitch below the row
        {{10, 3, 2}, 0, 0, 9, 0, CL_INVALID_VALUE},       // host row pitch likewise
        {{10, 4, 2}, 0, 0, 30, 100, CL_INVALID_VALUE},    // host slice pitch likewise
        {{0, 3, 2}, 0, 0, 0, 0, CL_INVALID_VALUE},        // empty region
        {{10, 1, 1}, 1024, 0, 0, 0, CL_SUCCESS},          // last byte inside
        {{16, 16, 4}, 16, 256, 0, 0, CL_SUCCESS},         // exactly the buffer
        {{16, 16, 5}, 16, 256, 0, 0, CL_INVALID_VALUE},   // one slice past
        {{1, 1, 2}, 1, SIZE_MAX, 0, 0, CL_INVALID_VALUE}, // the last byte overflows
    };
    for (const Case &c : cases) {
        EXPECT_EQ(clEnqueueReadBufferRect(q_, m, CL_TRUE, zero, zero, c.region, c.row_pitch, c.slice_pitch, c.host_row,
                                          c.host_slice, host.data(), 0, nullptr, nullptr),
                  c.expected)
            << c.region[0] << "x" << c.region[1] << "x" << c.region[2] << " " << c.row_pitch << " " << c.slice_pitch;
    }
    const size_t region[3] = {1, 1, 1};
    EXPECT_EQ(
        clEnqueueReadBufferRect(q_, m, CL_TRUE, nullptr, zero, region, 0, 0, 0, 0, host.data(), 0, nullptr, nullptr),
        CL_INVALID_VALUE);
    // Both the queue and the host origin are null, and the error for the origin wins.
    EXPECT_EQ(clEnqueueReadBufferRect(nullptr, m, CL_TRUE, zero, nullptr, region, 0, 0, 0, 0, host.data(), 0, nullptr,
                                      nullptr),
              CL_INVALID_VALUE); // origins before the queue
    // With both origins given, the null queue is what gets reported.
    EXPECT_EQ(
        clEnqueueWriteBufferRect(nullptr, m, CL_TRUE, zero, zero, region, 0, 0, 0, 0, host.data(), 0, nullptr, nullptr),
        CL_INVALID_COMMAND_QUEUE);
    cl_mem read_only = buffer(64, CL_MEM_HOST_READ_ONLY);
    // The host pointer is null too, so this result shows that host access is checked before the
    // pointer.
    EXPECT_EQ(
        clEnqueueWriteBufferRect(q_, read_only, CL_TRUE, zero, zero, region, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr),
        CL_INVALID_OPERATION);
    // Reading is allowed on this buffer, which leaves the null region as the only thing wrong.
    EXPECT_EQ(clEnqueueReadBufferRect(q_, read_only, CL_TRUE, zero, zero, nullptr, 0, 0, 0, 0, host.data(), 0, nullptr,
                                      nullptr),
              CL_INVALID_VALUE);
}

// A reference copy of a box between two pitched memories.
void vcl_test_copy_box(unsigned char *dst, const size_t *dst_origin, size_t dst_row, size_t dst_slice,
                       const unsigned char *src, const size_t *src_origin, size_t src_row, size_t src_slice,
                       const size_t *region)
{
    // Origins and regions count bytes in x, rows in y and slices in z. A byte lies at z x slice +
    // y x row + x, so origin {3, 2, 1} with pitches 40 and 400 starts at 400 + 80 + 3 = 483.
    // Nothing is bounds-checked, so the caller must make the box fit both memories.
    for (size_t z = 0; z < region[2]; z++)
        for (size_t y = 0; y < region[1]; y++)
            for (size_t x = 0; x < region[0]; x++)
                dst[(dst_origin[2] + z) * dst_slice + (dst_origin[1] + y) * dst_row + dst_origin[0] + x] =
                    src[(src_origin[2] + z) * src_slice + (src_origin[1] + y) * src_row + src_origin[0] + x];
}

TEST_F(VclBufferTransferTest, ThreeDimensionalRectsMatchAReferenceCopy)
{
    std::vector<unsigned char> bytes;
    cl_mem parent = pattern_buffer(8192, &bytes);
    cl_mem m = sub(parent, 1024, 4096); // the sub-buffer's offset joins x
    // In the parent the box starts at 1024 + 483 = 1507, in host memory at 2 x 96 + 1 x 12 + 1 =
    // 205.
    const size_t buffer_origin[3] = {3, 2, 1}, host_origin[3] = {1, 1, 2}, region[3] = {7, 5, 3};
    const size_t b_row = 40, b_slice = 400, h_row = 12, h_slice = 96;
    // Five slices hold the host origin's 2 plus the region's 3. The 0xEE fill lets the comparison
    // of the whole vector catch a byte written outside the box.
    std::vector<unsigned char> host(h_slice * 5, 0xEE), expected(host);
    ASSERT_EQ(clEnqueueReadBufferRect(q_, m, CL_TRUE, buffer_origin, host_origin, region, b_row, b_slice, h_row,
                                      h_slice, host.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    vcl_test_copy_box(expected.data(), host_origin, h_row, h_slice, bytes.data() + 1024, buffer_origin, b_row, b_slice,
                      region);
    EXPECT_EQ(host, expected);

    std::vector<unsigned char> source(h_slice * 5);
    // The values wrap from 255 to 0 after 156 bytes, which is well defined for unsigned char.
    std::iota(source.begin(), source.end(), 100);
    ASSERT_EQ(clEnqueueWriteBufferRect(q_, m, CL_TRUE, buffer_origin, host_origin, region, b_row, b_slice, h_row,
                                       h_slice, source.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // Updates the model of the parent in place, so reading back the whole parent also shows that
    // nothing around the box changed.
    vcl_test_copy_box(bytes.data() + 1024, buffer_origin, b_row, b_slice, source.data(), host_origin, h_row, h_slice,
                      region);
    EXPECT_EQ(read_all(parent, 8192), bytes);
}

TEST_F(VclBufferTransferTest, CopiesMoveBytesAndRefuseOverlapInOneRoot)
{
    std::vector<unsigned char> bytes;
    cl_mem parent = pattern_buffer(4096, &bytes);
    cl_mem other = buffer(4096);
    // In the parent, a covers 0 to 2047, b 1024 to 3071 and c 2048 to 4095. Copying 1100 bytes
    // from a to b would read 0 to 1099 and write 1024 to 2123, so 1024 to 1099 would be in both.
    cl_mem a = sub(parent, 0, 2048), b = sub(parent, 1024, 2048), c = sub(parent, 2048, 2048);
    // The handles differ, the ranges in the parent overlap.
    EXPECT_EQ(clEnqueueCopyBuffer(q_, a, b, 0, 0, 1100, 0, nullptr, nullptr), CL_MEM_COPY_OVERLAP);
    // One byte too many: the source ends at byte 100, where the target begins.
    EXPECT_EQ(clEnqueueCopyBuffer(q_, parent, parent, 0, 100, 101, 0, nullptr, nullptr), CL_MEM_COPY_OVERLAP);
    // The two sub-buffers touch but share no byte, so a copy within one parent is allowed.
    EXPECT_EQ(clEnqueueCopyBuffer(q_, a, c, 0, 0, 2048, 0, nullptr, nullptr), CL_SUCCESS);
    // 4000 + 96 ends exactly at the buffer's 4096 bytes; the next call goes one byte further and
    // is refused.
    EXPECT_EQ(clEnqueueCopyBuffer(q_, parent, other, 10, 4000, 96, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clEnqueueCopyBuffer(q_, parent, other, 10, 4000, 97, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyBuffer(q_, parent, nullptr, 0, 0, 4, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    // The copies were enqueued without events, so the queue is drained before the contents are
    // compared.
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
    // Only the copy from a to c changes the parent. The refused copies must leave no trace, and
    // the one into other only reads from it.
    std::vector<unsigned char> expected = bytes;
    memcpy(&expected[2048], &bytes[0], 2048);
    EXPECT_EQ(read_all(parent, 4096), expected);
    std::vector<unsigned char> copied = read_all(other, 4096);
    EXPECT_EQ(memcmp(&copied[4000], &bytes[10], 96), 0);

    // Rectangles in one buffer: interleaved rows do not overlap, shifted
    // boxes do; the pitches must then agree.
    const size_t region[3] = {8, 4, 1};
    // With rows of 16 bytes, left takes columns 0 to 7 and right 8 to 15, so they share no byte
    // although their address ranges interleave. down begins at row 2 and so shares rows 2 and 3
    // with left's rows 0 to 3.
    const size_t left[3] = {0, 0, 0}, right[3] = {8, 0, 0}, down[3] = {0, 2, 0};
    EXPECT_EQ(clEnqueueCopyBufferRect(q_, other, other, left, right, region, 16, 64, 16, 64, 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clEnqueueCopyBufferRect(q_, other, other, left, down, region, 16, 64, 16, 64, 0, nullptr, nullptr),
              CL_MEM_COPY_OVERLAP);
    // The boxes themselves are the ones accepted above; only the target's pitches of 32 and 128
    // differ from the source's 16 and 64.
    EXPECT_EQ(clEnqueueCopyBufferRect(q_, other, other, left, right, region, 16, 64, 32, 128, 0, nullptr, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyBufferRect(q_, other, other, nullptr, right, region, 16, 64, 16, 64, 0, nullptr, nullptr),
              CL_INVALID_VALUE);
    // Repeats the first copy. Its source columns are untouched, so the result is the same and the
    // reference copy below is applied just once.
    EXPECT_EQ(clEnqueueCopyBufferRect(q_, other, other, left, right, region, 16, 64, 16, 64, 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
    // before starts as the contents ahead of the rectangle copies and becomes the expected result,
    // while copied stays as the unchanged source.
    std::vector<unsigned char> before = copied, after = read_all(other, 4096);
    vcl_test_copy_box(before.data(), right, 16, 64, copied.data(), left, 16, 64, region);
    EXPECT_EQ(after, before);

    // A box between two buffers, matched against the reference.
    const size_t from[3] = {5, 1, 2}, to[3] = {2, 3, 1}, box[3] = {9, 3, 2};
    // The box starts at 2 x 100 + 1 x 20 + 5 = 225 in parent and at 1 x 200 + 3 x 30 + 2 = 292 in
    // other; between two buffers the pitches may differ.
    ASSERT_EQ(clEnqueueCopyBufferRect(q_, parent, other, from, to, box, 20, 100, 30, 200, 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
    // expected still matches the parent, which the rectangle copies within other did not touch, so
    // it serves as the source here.
    vcl_test_copy_box(before.data(), to, 30, 200, expected.data(), from, 20, 100, box);
    EXPECT_EQ(read_all(other, 4096), before);
}

// Calls the overlap check directly with plain numbers, so it needs no context, queue or fixture.
TEST(VclCopyOverlap, FollowsTheRuleOfTheCopyOverlapCheck)
{
    // Both boxes share one row and slice pitch. Moving the box by 3 columns makes columns 0 to 3
    // meet 3 to 6, while a move by 4 shares none, even though the spans 0 to 51 and 4 to 55 cross.
    // In the last two rows a slice of 128 bytes holds 8 rows: a shift of 2 rows shares rows 2 and
    // 3 of each slice, and a shift of 4 fills the free rows 4 to 7.
    struct Case {
        uint64_t src[3], dst[3], region[3], row, slice;
        bool overlap;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {4, 4, 1}, 16, 64, true},
        {{0, 0, 0}, {4, 0, 0}, {4, 4, 1}, 16, 64, false}, // side by side in the rows
        {{0, 0, 0}, {3, 0, 0}, {4, 4, 1}, 16, 64, true},
        {{0, 0, 0}, {0, 4, 0}, {4, 4, 1}, 16, 64, false}, // one below the other
        {{0, 0, 0}, {0, 0, 1}, {16, 4, 1}, 16, 64, false},
        {{0, 0, 0}, {0, 2, 0}, {16, 4, 2}, 16, 128, true},
        {{0, 0, 0}, {0, 4, 0}, {16, 4, 2}, 16, 128, false}, // planes interleaved
    };
    for (const Case &c : cases)
        EXPECT_EQ(vcl_check_copy_overlap(c.src, c.dst, c.region, c.row, c.slice), c.overlap)
            << c.dst[0] << "," << c.dst[1] << "," << c.dst[2];
}

} // namespace
