// Client array streams: how client-memory attributes are grouped into block
// and interleaved streams, and the bytes a draw copies into GPU-visible
// memory (a host arena stands in for the frame's linear allocator).

#include <gtest/gtest.h>

#include <GLES3/gl32.h>

#include <cstring>
#include <vector>

#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_streams.h"

namespace {

// Sizes and stride are in bytes: three floats have element_size 12 and component_size 4. The
// pointer, stride and divisor go to the binding, the two sizes to the attribute's format.
struct Attrib {
    uint32_t index;
    const void *pointer;
    uint8_t element_size;
    uint8_t component_size;
    uint32_t stride;
    uint32_t divisor;
};

// A vertex array whose attributes each use their own binding at a client
// pointer.
struct ClientArray {
    gles_vertex_array vao;
    uint32_t mask = 0;
    explicit ClientArray(std::initializer_list<Attrib> attribs)
    {
        gles_vertex_array_init(&vao, 0);
        for (const Attrib &a : attribs) {
            gles_vertex_attrib_format *f = &vao.attribs[a.index];
            f->element_size = a.element_size;
            // Component sizes here are powers of two, so the size minus one is the alignment mask:
            // 3 for floats, 1 for shorts, 0 for bytes.
            f->alignment_mask = static_cast<uint8_t>(a.component_size - 1);
            gles_vertex_binding *b = &vao.bindings[a.index];
            // The binding's offset carries the client address itself, so the plan sees from the
            // addresses which attributes lie in the same vertex.
            b->offset = reinterpret_cast<uintptr_t>(a.pointer);
            b->stride = a.stride;
            b->divisor = a.divisor;
            mask |= 1u << a.index;
        }
    }
    // Planning also writes each attribute's packed_offset into the vertex array, so offset() has a
    // planned value to give only after this has run.
    gles_vertex_stream_table plan()
    {
        gles_vertex_stream_table table = {};
        gles_vertex_streams_plan(&vao, mask, &table);
        return table;
    }
    uint32_t offset(uint32_t attrib) const { return vao.attribs[attrib].packed_offset; }
};

// GPU-visible memory: 64-byte aligned blocks of a host arena.
struct Arena {
    // When the outer vector grows it moves the inner ones, which keep their heap storage, so
    // addresses already handed out stay valid.
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint64_t> sizes;
    uint32_t fail_status = 0;
    static uint32_t alloc(void *user, uint64_t size, uint64_t *address)
    {
        auto *arena = static_cast<Arena *>(user);
        // Fails before anything is recorded, so blocks and sizes describe successful allocations
        // only.
        if (arena->fail_status != 0)
            return arena->fail_status;
        // The extra GLES_VERTEX_STREAM_ALIGN bytes leave room for `size` bytes once the start is
        // rounded up. The 0xEE fill keeps a byte the upload missed from passing as a copied zero.
        arena->blocks.emplace_back(size + GLES_VERTEX_STREAM_ALIGN, 0xEE);
        arena->sizes.push_back(size);
        uintptr_t at = reinterpret_cast<uintptr_t>(arena->blocks.back().data());
        *address = (at + GLES_VERTEX_STREAM_ALIGN - 1) & ~uintptr_t(GLES_VERTEX_STREAM_ALIGN - 1);
        return 0;
    }
};

const uint8_t *at(uint64_t address)
{
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(address));
}

TEST(GlesVertexStreams, InterleavedClientArraysBecomeOneBlockStream)
{
    // Positions (3 floats) then a colour (4 bytes) at 12, stride 16.
    alignas(4) uint8_t vertices[4 * 16];
    ClientArray array({{0, vertices, 12, 4, 16, 0}, {1, vertices + 12, 4, 1, 16, 0}});
    gles_vertex_stream_table table = array.plan();
    ASSERT_EQ(table.count, 1u);
    EXPECT_EQ(table.streams[0].stride, 16u);
    // extra_length is the end of the last element minus the stride: 12 + 4 - 16 = 0 here, and
    // negative when the vertex ends in padding.
    EXPECT_EQ(table.streams[0].extra_length, 0);
    EXPECT_EQ(table.streams[0].base, reinterpret_cast<uintptr_t>(vertices));
    // A block stream leaves its member mask zero; stream_of tells which attributes use it.
    EXPECT_EQ(table.streams[0].attrib_mask, 0u);
    EXPECT_EQ(array.offset(0), 0u);
    EXPECT_EQ(array.offset(1), 12u);
    EXPECT_EQ(table.stream_of[1], 0u);

    // Listed colour first, the group still starts at the positions.
    ClientArray swapped({{0, vertices + 12, 4, 1, 16, 0}, {1, vertices, 12, 4, 16, 0}});
    table = swapped.plan();
    ASSERT_EQ(table.count, 1u);
    EXPECT_EQ(table.streams[0].base, reinterpret_cast<uintptr_t>(vertices));
    EXPECT_EQ(swapped.offset(0), 12u);
    EXPECT_EQ(swapped.offset(1), 0u);
}

TEST(GlesVertexStreams, PlanningCases)
{
    alignas(4) static uint8_t a[256];
    alignas(4) static uint8_t b[256];
    struct Stream {
        uint32_t stride;
        int32_t extra;
        uint32_t divisor;
        bool block;
        uint32_t members; // interleaved only
    };
    struct Case {
        const char *what;
        std::vector<Attrib> attribs;
        std::vector<Stream> streams;
        std::vector<std::pair<uint32_t, uint32_t>> offsets; // attribute, packed offset
    };
    // A stride that is no multiple of the component size, such as 6 for floats or 7 for shorts,
    // puts the attribute in an interleaved stream. Elements are packed there by falling alignment:
    // in the alignment case the float pair takes bytes 0 to 7 and the three shorts 8 to 13, the
    // stride rounds 14 up to 16, and extra is 14 - 16 = -2.
    const Case cases[] = {
        {"separate tight arrays",
         {{0, a, 12, 4, 12, 0}, {1, b, 4, 1, 4, 0}},
         {{12, 0, 0, true, 0}, {4, 0, 0, true, 0}},
         {{0, 0}, {1, 0}}},
        {"three floats at stride 6 are interleaved on their own",
         {{0, a, 12, 4, 6, 0}},
         {{12, 0, 0, false, 0x1}},
         {{0, 0}}},
        {"three bytes at stride 3 stay a block", {{0, a, 3, 1, 3, 0}}, {{3, 0, 0, true, 0}}, {{0, 0}}},
        {"set-aside floats and shorts share a stream",
         {{0, a, 8, 4, 10, 0}, {1, b + 2, 6, 2, 7, 0}},
         {{16, -2, 0, false, 0x3}},
         {{0, 0}, {1, 8}}},
        {"alignment orders a stream; divisors split it",
         {{0, a, 6, 2, 7, 0}, {1, b + 1, 8, 4, 9, 0}, {2, a + 100, 4, 4, 6, 3}},
         {{16, -2, 0, false, 0x3}, {4, 0, 3, false, 0x4}},
         {{1, 0}, {0, 8}, {2, 0}}},
        {"a different divisor keeps a window apart",
         {{0, a, 12, 4, 16, 0}, {1, a + 12, 4, 1, 16, 1}},
         {{16, -4, 0, true, 0}, {16, -12, 1, true, 0}},
         {{0, 0}, {1, 0}}},
        {"an element outside the stride window starts its own block",
         {{0, a, 8, 4, 16, 0}, {1, a + 20, 4, 4, 16, 0}},
         {{16, -8, 0, true, 0}, {16, -12, 0, true, 0}},
         {{0, 0}, {1, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientArray array({});
        for (const Attrib &attrib : c.attribs) {
            // The constructor takes an initializer list, which a vector can't supply, so each
            // attribute is built in an array of its own and its format, binding and mask bit are
            // merged into the one planned below.
            ClientArray one({attrib});
            array.vao.attribs[attrib.index] = one.vao.attribs[attrib.index];
            array.vao.bindings[attrib.index] = one.vao.bindings[attrib.index];
            array.mask |= one.mask;
        }
        gles_vertex_stream_table table = array.plan();
        // Ends the test on a mismatch, before the loop can index past the expected streams.
        ASSERT_EQ(table.count, c.streams.size());
        for (uint32_t i = 0; i < table.count; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(table.streams[i].slot, i);
            EXPECT_EQ(table.streams[i].stride, c.streams[i].stride);
            EXPECT_EQ(table.streams[i].extra_length, c.streams[i].extra);
            EXPECT_EQ(table.streams[i].divisor, c.streams[i].divisor);
            // A zero base marks an interleaved stream: its elements come from separate places, so
            // there is no single client range to copy.
            EXPECT_EQ(table.streams[i].base != 0, c.streams[i].block);
            EXPECT_EQ(table.streams[i].attrib_mask, c.streams[i].members);
        }
        for (auto [attrib, offset] : c.offsets)
            EXPECT_EQ(array.offset(attrib), offset) << attrib;
    }
}

TEST(GlesVertexStreams, UploadCopiesTheVerticesADrawReads)
{
    // A block stream of 2000 vertices of one float each (stride 4), an
    // instanced block, and floats at stride 6 interleaved after the blocks.
    static uint32_t positions[2000];
    for (uint32_t i = 0; i < 2000; i++)
        positions[i] = i;
    alignas(4) static uint8_t odd[2000 * 6];
    for (uint32_t i = 0; i < 2000; i++) {
        const float v = static_cast<float>(i);
        // At stride 6 every odd i puts the float at an address that is no multiple of 4, so it is
        // stored bytewise.
        memcpy(odd + i * 6, &v, 4);
    }
    static uint32_t per_instance[5] = {10, 11, 12, 13, 14};
    ClientArray array({{0, positions, 4, 4, 4, 0}, {1, odd, 4, 4, 6, 0}, {2, per_instance, 4, 4, 4, 2}});
    gles_vertex_stream_table table = array.plan();
    ASSERT_EQ(table.count, 3u);
    ASSERT_EQ(table.streams[0].base, reinterpret_cast<uintptr_t>(positions));
    ASSERT_EQ(table.streams[1].base, reinterpret_cast<uintptr_t>(per_instance));
    ASSERT_EQ(table.streams[2].attrib_mask, 0x2u);

    Arena arena;
    gles_vertex_stream_buffer out[GLES_VERTEX_STREAMS_MAX] = {};
    ASSERT_EQ(gles_vertex_streams_upload(&array.vao, &table, 1000, 3, 5, Arena::alloc, &arena, out), 0u);
    // One allocation for each stream, in table order, so sizes[i] belongs to streams[i].
    ASSERT_EQ(arena.sizes.size(), 3u);
    // First vertex 1000: 4000 bytes in, 3968 of them skipped by the slot's
    // address, 32 copied before the three vertices.
    EXPECT_EQ(arena.sizes[0], 32u + 12u);
    for (uint32_t v = 1000; v < 1003; v++) {
        uint32_t read;
        // The slot's address lies 3968 bytes before the allocated block, so vertex v is found at v
        // * 4 just as in the client array. Only the part from byte 3968 on is backed by memory.
        memcpy(&read, at(out[0].address + v * 4), 4);
        EXPECT_EQ(read, v);
    }
    // The size counts from the slot's address, skipped bytes included: 4012 = 1003 * 4, the end of
    // vertex 1002.
    EXPECT_EQ(out[0].size, 3968u + 44u);
    for (uint32_t v = 1000; v < 1003; v++) {
        float read;
        // The copy is packed, so vertices are 4 bytes apart here and not the client's 6.
        memcpy(&read, at(out[2].address + v * 4), 4);
        EXPECT_EQ(read, static_cast<float>(v));
    }
    // Divisor 2 over 5 instances: 3 elements from element 0.
    EXPECT_EQ(arena.sizes[1], 12u);
    EXPECT_EQ(out[1].size, 12u);
    EXPECT_EQ(memcmp(at(out[1].address), per_instance, 12), 0);

    // A failed allocation is the upload's status.
    arena.fail_status = 2;
    EXPECT_EQ(gles_vertex_streams_upload(&array.vao, &table, 0, 3, 1, Arena::alloc, &arena, out), 2u);
}

TEST(GlesVertexStreams, ABlockStreamCopiesWholeVerticesOfItsWindow)
{
    // Position (2 floats) at 4 and a colour word at 0 of a 16-byte stride:
    // n vertices are (n - 1) * 16 + 12 bytes from the colour.
    alignas(4) static uint8_t vertices[3 * 16];
    // Each byte holds its own index, and 48 values don't repeat in a uint8_t, so a copy from the
    // wrong offset can't match.
    for (uint32_t i = 0; i < sizeof vertices; i++)
        vertices[i] = static_cast<uint8_t>(i);
    ClientArray array({{0, vertices + 4, 8, 4, 16, 0}, {1, vertices, 4, 1, 16, 0}});
    gles_vertex_stream_table table = array.plan();
    ASSERT_EQ(table.count, 1u);
    // The window ends with the position, at 4 + 8 = 12, four bytes short of the stride.
    EXPECT_EQ(table.streams[0].extra_length, -4);
    EXPECT_EQ(array.offset(0), 4u);
    Arena arena;
    gles_vertex_stream_buffer out[GLES_VERTEX_STREAMS_MAX] = {};
    ASSERT_EQ(gles_vertex_streams_upload(&array.vao, &table, 1, 2, 1, Arena::alloc, &arena, out), 0u);
    // First vertex 1 starts at byte 16, which rounds down to 0 at 64-byte alignment, so nothing is
    // skipped: 16 bytes before the vertex, one full stride, then the last vertex's 12.
    EXPECT_EQ(arena.sizes[0], 16u + 16u + 12u);
    EXPECT_EQ(memcmp(at(out[0].address + 16), vertices + 16, 28), 0);
    // Nothing to draw: nothing is taken.
    ASSERT_EQ(gles_vertex_streams_upload(&array.vao, &table, 0, 0, 1, Arena::alloc, &arena, out), 0u);
    // The one entry is the first upload's; the empty draw never reached the allocator.
    EXPECT_EQ(arena.sizes.size(), 1u);
    EXPECT_EQ(out[0].size, 0u);
}

} // namespace
