// Maps, unmaps and migrations of buffers: the pointers handed out, the
// write-map rule, the counts along a sub-buffer's chain and the bytes a
// CL_MEM_USE_HOST_PTR buffer's application memory holds.

#include <gtest/gtest.h>

#include <vector>

#include "cl/src/vexa_vcl_mem_map.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "tests/cl/vcl_test_buffers.h"

namespace {

// Checks mapping, unmapping and migration of buffers through the public API, and looks at bytes
// and map counts afterwards. Tests go through map() and unmap(), which carry the common checks, so
// a test body mostly states offsets, sizes and expected statuses. Mappings are blocking and
// unmap() finishes the queue, so contents can be compared directly after either. Mapped memory is
// written before its unmap, since the unmap is what hands the bytes back to the buffer.
class VclMemMapTest : public VclBufferTest {
  protected:
    // Maps with a blocking call and checks both results together: a pointer must come back exactly
    // when success is expected. Refusals are therefore tested by passing the expected status and
    // ignoring the return value.
    void *map(cl_mem m, cl_map_flags flags, size_t offset, size_t size, cl_int expected = CL_SUCCESS)
    {
        cl_int error = 1;
        void *p = clEnqueueMapBuffer(q_, m, CL_TRUE, flags, offset, size, 0, nullptr, nullptr, &error);
        EXPECT_EQ(error, expected) << flags << " " << offset << " " << size;
        EXPECT_EQ(p == nullptr, expected != CL_SUCCESS);
        return p;
    }
    // Returns the status of the enqueue itself, so a refused unmap can be compared by the caller.
    // The clFinish makes sure an accepted unmap has run before counts or bytes are read.
    cl_int unmap(cl_mem m, void *p)
    {
        cl_int error = clEnqueueUnmapMemObject(q_, m, p, 0, nullptr, nullptr);
        EXPECT_EQ(clFinish(q_), CL_SUCCESS);
        return error;
    }
    static cl_uint map_count(cl_mem m)
    {
        // Starts at a count no test here expects, so a query that writes nothing does not pass for
        // 0.
        cl_uint count = 99;
        EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_MAP_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
        return count;
    }
};

TEST_F(VclMemMapTest, ReadMapsShareAndOverlapWriteMapsDoNot)
{
    std::vector<unsigned char> bytes;
    cl_mem m = pattern_buffer(4096, &bytes);
    auto *a = static_cast<unsigned char *>(map(m, CL_MAP_READ, 0, 1024));
    auto *b = static_cast<unsigned char *>(map(m, CL_MAP_READ, 512, 1024));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both mappings point into the same memory: offset 512 lies 512 bytes after offset 0, and the
    // ranges 0 to 1023 and 512 to 1535 may overlap because both are reads.
    EXPECT_EQ(b, a + 512);
    EXPECT_EQ(memcmp(b, &bytes[512], 1024), 0);
    // The same range twice: one pointer, two unmaps, the third refused.
    void *again = map(m, CL_MAP_READ, 0, 1024);
    EXPECT_EQ(again, a);
    EXPECT_EQ(map_count(m), 3u);
    EXPECT_EQ(unmap(m, a), CL_SUCCESS);
    EXPECT_EQ(unmap(m, a), CL_SUCCESS);
    // The pointer was handed out twice and returned twice. The mapping at b is still open, but its
    // start differs, so it does not make this pointer valid.
    EXPECT_EQ(unmap(m, a), CL_INVALID_VALUE);
    EXPECT_EQ(map_count(m), 1u); // the refused unmap moved nothing
    EXPECT_EQ(unmap(m, b), CL_SUCCESS);
    EXPECT_EQ(map_count(m), 0u);

    // Holds bytes 1000 to 1099 for writing; the next five maps are judged against this range.
    void *w = map(m, CL_MAP_WRITE, 1000, 100);
    ASSERT_NE(w, nullptr);
    map(m, CL_MAP_WRITE, 1050, 100, CL_INVALID_OPERATION);                  // starts inside
    // 900 + 101 = 1001, so the last byte asked for is 1000, the first one held. A size of 100
    // would only touch the range.
    map(m, CL_MAP_WRITE_INVALIDATE_REGION, 900, 101, CL_INVALID_OPERATION); // its start inside
    map(m, 0, 0, 4096, CL_INVALID_OPERATION);                               // 0 means read and write
    void *beside = map(m, CL_MAP_WRITE, 1100, 100);                         // touching is no overlap
    // A read over bytes held for writing is accepted, which makes three open mappings: w, beside
    // and reader.
    void *reader = map(m, CL_MAP_READ, 1000, 100);
    EXPECT_EQ(map_count(m), 3u);
    memset(w, 0x77, 100);
    EXPECT_EQ(unmap(m, beside), CL_SUCCESS);
    EXPECT_EQ(unmap(m, reader), CL_SUCCESS);
    // The reader and w cover the same 100 bytes from 1000, so the write range is released at the
    // second of these two unmaps.
    EXPECT_EQ(unmap(m, w), CL_SUCCESS);
    // The same offset and size were refused above while w was open.
    void *reuse = map(m, CL_MAP_WRITE, 1050, 100); // the write range went with its last unmap
    EXPECT_EQ(unmap(m, reuse), CL_SUCCESS);
    std::vector<unsigned char> out = read_all(m, 4096);
    for (size_t i = 1000; i < 1100; i++)
        EXPECT_EQ(out[i], 0x77) << i;
}

TEST_F(VclMemMapTest, FlagAndRangeChecks)
{
    cl_mem m = buffer(256);
    cl_mem write_only = buffer(256, CL_MEM_HOST_WRITE_ONLY);
    cl_mem read_only = buffer(256, CL_MEM_HOST_READ_ONLY);
    // Rows vary one thing at a time on 256-byte buffers. For example, 200 + 57 = 257 runs one byte
    // past the end, and offset 256 is refused even with size 0. Flags of 0 fail on the write-only
    // buffer because they include reading.
    struct Case {
        cl_mem memory;
        cl_map_flags flags;
        size_t offset, size;
        cl_int expected;
    } cases[] = {
        {m, CL_MAP_READ | CL_MAP_WRITE_INVALIDATE_REGION, 0, 16, CL_INVALID_VALUE},
        {m, CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION, 0, 16, CL_INVALID_VALUE},
        {m, 8, 0, 16, CL_INVALID_VALUE},
        {m, CL_MAP_READ, 256, 0, CL_INVALID_VALUE},
        {m, CL_MAP_READ, 200, 57, CL_INVALID_VALUE},
        {write_only, CL_MAP_READ, 0, 16, CL_INVALID_OPERATION},
        {write_only, 0, 0, 16, CL_INVALID_OPERATION},
        {read_only, CL_MAP_WRITE_INVALIDATE_REGION, 0, 16, CL_INVALID_OPERATION},
        {nullptr, CL_MAP_READ, 0, 16, CL_INVALID_MEM_OBJECT},
    };
    for (const Case &c : cases)
        map(c.memory, c.flags, c.offset, c.size, c.expected);
    void *p = map(write_only, CL_MAP_WRITE, 0, 16);
    EXPECT_EQ(unmap(write_only, p), CL_SUCCESS);
    // Size 0 is accepted when the offset is inside the buffer, gives a pointer that can be
    // unmapped, and is reported with a message.
    void *empty = map(m, CL_MAP_READ, 10, 0);
    EXPECT_TRUE(held_back("Mapping an area of 0 bytes (NOOP)"));
    EXPECT_EQ(unmap(m, empty), CL_SUCCESS);
    cl_int error = 1;
    EXPECT_EQ(clEnqueueMapBuffer(nullptr, m, CL_TRUE, CL_MAP_READ, 0, 4, 0, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueUnmapMemObject(q_, m, nullptr, 0, nullptr, nullptr), CL_INVALID_VALUE);
    // The address of error merely serves as a non-null pointer, so that the missing memory object
    // is what gets reported.
    EXPECT_EQ(clEnqueueUnmapMemObject(q_, nullptr, &error, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    // Here the memory object is valid, but the pointer did not come from a map of it.
    EXPECT_EQ(clEnqueueUnmapMemObject(q_, m, &error, 0, nullptr, nullptr), CL_INVALID_VALUE);
}

TEST_F(VclMemMapTest, UseHostPtrMapsAreTheApplicationsMemoryKeptInStep)
{
    std::vector<unsigned char> host(1024, 0);
    cl_mem m = buffer(1024, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, host.data());
    // The storage changes behind the application's memory (as a kernel
    // would write it); a map brings the region over.
    vcl_mem_object *object = vcl_mem_object::from_handle(m);
    ASSERT_NE(object->record, nullptr);
    // Writing through the record's backing goes round the API, so host keeps its zeros until a map
    // copies something.
    auto *storage = static_cast<unsigned char *>(object->record->backing->cpu_pointer());
    ASSERT_NE(storage, nullptr);
    for (size_t i = 0; i < 1024; i++)
        storage[i] = static_cast<unsigned char>(i * 7);
    auto *p = static_cast<unsigned char *>(map(m, CL_MAP_READ | CL_MAP_WRITE, 100, 200));
    ASSERT_EQ(p, host.data() + 100);
    // Just the mapped bytes 100 to 299 are copied. Byte 100 becomes 700 mod 256 = 188, while bytes
    // 99 and 300 stay 0.
    for (size_t i = 0; i < 1024; i++)
        ASSERT_EQ(host[i], i >= 100 && i < 300 ? static_cast<unsigned char>(i * 7) : 0) << i;
    memset(p, 0xAB, 200);
    EXPECT_EQ(unmap(m, p), CL_SUCCESS);
    // The unmap of a mapping with write access copies the region from the application's memory
    // back to the storage.
    for (size_t i = 100; i < 300; i++)
        ASSERT_EQ(storage[i], 0xAB) << i;
    // The byte before the region keeps 693 mod 256 = 181, so the copy back did not start early.
    EXPECT_EQ(storage[99], static_cast<unsigned char>(99 * 7));
    // A read mapping writes nothing back.
    p = static_cast<unsigned char *>(map(m, CL_MAP_READ, 0, 16));
    memset(p, 0x11, 16);
    EXPECT_EQ(unmap(m, p), CL_SUCCESS);
    // The storage still holds 0 * 7 = 0, not the 0x11 written into the application's memory.
    EXPECT_EQ(storage[0], 0);
}

TEST_F(VclMemMapTest, SubBufferMapsCountOnTheWayToTheParent)
{
    std::vector<unsigned char> bytes;
    cl_mem parent = pattern_buffer(4096, &bytes);
    cl_mem s = sub(parent, 1024, 2048);
    auto *p = static_cast<unsigned char *>(map(s, CL_MAP_WRITE, 8, 64));
    auto *q = static_cast<unsigned char *>(map(s, CL_MAP_READ, 100, 4));
    ASSERT_NE(p, nullptr);
    // Offset 100 in the sub-buffer is byte 1024 + 100 = 1124 of the parent.
    EXPECT_EQ(memcmp(q, &bytes[1124], 4), 0);
    EXPECT_EQ(map_count(s), 2u);
    EXPECT_EQ(map_count(parent), 2u);
    // The parent's own mapping of the same bytes is the same pointer and
    // meets the sub-buffer's write mapping.
    map(parent, CL_MAP_WRITE, 1050, 10, CL_INVALID_OPERATION);
    void *same = map(parent, CL_MAP_READ, 1032, 64);
    EXPECT_EQ(same, p);
    // Two mappings made through the sub-buffer plus the parent's own.
    EXPECT_EQ(map_count(parent), 3u);
    memset(p, 0x3C, 64);
    EXPECT_EQ(unmap(s, p), CL_SUCCESS);
    EXPECT_EQ(unmap(s, q), CL_SUCCESS);
    // The sub-buffer is back to 0 while the parent still has its own mapping open.
    EXPECT_EQ(map_count(s), 0u);
    EXPECT_EQ(unmap(parent, same), CL_SUCCESS);
    EXPECT_EQ(map_count(parent), 0u);
    std::vector<unsigned char> out = read_all(parent, 4096);
    // Bytes 1031, 1032 and 1095 are the one before the written range, its first and its last.
    EXPECT_EQ(out[1031], bytes[1031]);
    EXPECT_EQ(out[1032], 0x3C);
    EXPECT_EQ(out[1095], 0x3C);
}

TEST_F(VclMemMapTest, MigrateChecksAndWarns)
{
    cl_mem m = buffer(64);
    cl_mem both[2] = {m, m};
    cl_context other = make();
    cl_int error = 1;
    cl_mem foreign = clCreateBuffer(other, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // The second buffer belongs to another context than the queue, so one foreign entry is enough
    // to refuse the whole list.
    cl_mem mixed[2] = {m, foreign};
    cl_mem bad[1] = {nullptr};
    struct Case {
        cl_uint count;
        const cl_mem *list;
        cl_mem_migration_flags flags;
        cl_int expected;
    } cases[] = {
        {2, both, 4, CL_INVALID_VALUE},
        {0, both, 0, CL_INVALID_VALUE},
        {1, nullptr, 0, CL_INVALID_VALUE},
        {1, bad, 0, CL_INVALID_MEM_OBJECT},
        {2, mixed, 0, CL_INVALID_CONTEXT},
        {2, both, CL_MIGRATE_MEM_OBJECT_HOST | CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED, CL_SUCCESS},
    };
    const std::string warning = "Calls to clEnqueueMigrateMemObjects don't do anything on this platform.";
    for (const Case &c : cases) {
        size_t before = messages_.delivered.size();
        EXPECT_EQ(clEnqueueMigrateMemObjects(q_, c.count, c.list, c.flags, 0, nullptr, nullptr), c.expected);
        // One message per call is required, for refused calls as well as the accepted one.
        ASSERT_EQ(messages_.delivered.size(), before + 1);
        EXPECT_NE(messages_.delivered.back().find(warning), std::string::npos);
    }
    cl_event e = nullptr;
    // Although the call moves nothing, it must still give an event that completes and reports the
    // migrate command type.
    ASSERT_EQ(clEnqueueMigrateMemObjects(q_, 1, both, 0, 0, nullptr, &e), CL_SUCCESS);
    keep(e);
    ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_MIGRATE_MEM_OBJECTS));
    EXPECT_EQ(clEnqueueMigrateMemObjects(nullptr, 1, both, 0, 0, nullptr, nullptr), CL_INVALID_COMMAND_QUEUE);
    // This buffer was created directly and not through the fixture's buffer(), so the test
    // releases it itself.
    EXPECT_EQ(clReleaseMemObject(foreign), CL_SUCCESS);
}

} // namespace
