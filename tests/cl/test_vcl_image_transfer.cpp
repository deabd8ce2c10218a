// Image transfers through the entry points: the checks in their order, and
// the pixels reads, writes and copies move between images, host memory and
// buffers.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "tests/cl/vcl_test_buffers.h"

namespace {

// Fills a buffer with bytes that depend on both the position and the seed, so pixels landing in
// the wrong place or coming from the wrong source show up in a compare. The i / 253 term breaks
// the 256-byte period that i * 11 alone would have: with seed 1, byte 0 is 29 and byte 256 is 30.
std::vector<unsigned char> pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> out(size);
    for (size_t i = 0; i < size; i++)
        out[i] = static_cast<unsigned char>((i * 11 + seed * 29 + i / 253) & 0xFF);
    return out;
}

// The tests share one approach: make images through these helpers, move pixels through the entry
// points on q_, and compare the result with a host-side model that gets the same change through
// memcpy. Images go into buffers_, the same list the base fixture uses for its buffers.
class VclImageTransferTest : public VclBufferTest {
  protected:
    // Zero extents are passed on as they are, so a caller sets just the ones its kind uses: an
    // array gives its layer count in a and leaves d at 0. The zeroed descriptor also leaves the
    // row and slice pitch at 0, and no host memory is passed in.
    cl_mem image(cl_mem_flags flags, cl_channel_order order, cl_channel_type type, cl_mem_object_type kind, size_t w,
                 size_t h = 0, size_t d = 0, size_t a = 0)
    {
        cl_image_format f{order, type};
        cl_image_desc desc{};
        desc.image_type = kind;
        desc.image_width = w;
        desc.image_height = h;
        desc.image_depth = d;
        desc.image_array_size = a;
        cl_int error = 1;
        cl_mem m = clCreateImage(context_, flags, &f, &desc, nullptr, &error);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this helper must
        // return one. After a failure the test goes on with whatever handle came back, so a caller
        // that can't stand a null one has to check it.
        EXPECT_EQ(error, CL_SUCCESS);
        if (m != nullptr)
            buffers_.push_back(m);
        return m;
    }
    cl_mem rgba8(size_t w, size_t h, cl_mem_flags flags = 0)
    {
        return image(flags, CL_RGBA, CL_UNORM_INT8, CL_MEM_OBJECT_IMAGE2D, w, h);
    }
    // Blocking, so the caller may look at out as soon as this returns. A pitch of 0 means tightly
    // packed host rows or slices. The error code is handed back unchecked, which lets the tables
    // expect failures.
    cl_int read(cl_mem m, const size_t *origin, const size_t *region, size_t rp, size_t sp, void *out)
    {
        return clEnqueueReadImage(q_, m, CL_TRUE, origin, region, rp, sp, out, 0, nullptr, nullptr);
    }
    // Blocking as well, so the source memory can be reused or freed after the return.
    cl_int write(cl_mem m, const size_t *origin, const size_t *region, size_t rp, size_t sp, const void *in)
    {
        return clEnqueueWriteImage(q_, m, CL_TRUE, origin, region, rp, sp, in, 0, nullptr, nullptr);
    }
};

// Each row of the table departs from a valid transfer in one respect, so the code it expects can
// be traced to one check. A few rows that succeed mark the valid side of the same limits.
TEST_F(VclImageTransferTest, ReadAndWriteChecksInTheirOrder)
{
    cl_mem two = rgba8(8, 8);
    cl_mem array1d = image(0, CL_RGBA, CL_UNORM_INT8, CL_MEM_OBJECT_IMAGE1D_ARRAY, 8, 0, 0, 4);
    cl_mem three = image(0, CL_R, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE3D, 8, 8, 4);
    cl_mem yuv = image(0, 0x10C4, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE2D, 8, 8);
    cl_mem host_write_only = rgba8(8, 8, CL_MEM_HOST_WRITE_ONLY);
    cl_mem host_read_only = rgba8(8, 8, CL_MEM_HOST_READ_ONLY);
    cl_mem buf = buffer(64);
    // 1024 bytes, while the largest transfer that succeeds here moves 256: 8 x 8 pixels of 4
    // bytes, or 8 x 8 x 4 of one byte.
    std::vector<unsigned char> data(8 * 8 * 4 * 4);
    // The 1D array takes its layers in y, so r1 covers all 4 of them, while r with its 8 rows runs
    // past the end.
    const size_t o[3] = {0, 0, 0}, r[3] = {8, 8, 1}, r1[3] = {8, 4, 1}, r3[3] = {8, 8, 4};
    const size_t two_slices[3] = {8, 8, 2}, zero[3] = {8, 0, 1}, past[3] = {9, 8, 1}, oz[3] = {0, 0, 1};
    struct Row {
        const char *what;
        cl_mem m;
        const size_t *origin, *region;
        size_t rp, sp;
        void *ptr;
        // Picks the entry point: true reads from the image, false writes to it.
        bool read;
        cl_int error;
    };
    void *p = data.data();
    // The pitch rows sit right at the limits. A row of 8 RGBA pixels is 32 bytes, so 31 is too
    // small. A plane of the 3D image is 8 x 8 = 64 bytes, so 63 fails and 64 passes. For the 1D
    // array a row pitch of 0 becomes 32, and the slice pitch must then be 32 too, which is why 64
    // is refused although it is larger.
    const Row rows[] = {
        {"origin NULL", two, nullptr, r, 0, 0, p, true, CL_INVALID_VALUE},
        {"a buffer", buf, o, r, 0, 0, p, true, CL_INVALID_MEM_OBJECT},
        {"ptr NULL", two, o, r, 0, 0, nullptr, true, CL_INVALID_VALUE},
        {"region NULL", two, o, nullptr, 0, 0, p, true, CL_INVALID_VALUE},
        {"region with a zero", two, o, zero, 0, 0, p, true, CL_INVALID_VALUE},
        {"row pitch below the row", two, o, r, 31, 0, p, true, CL_INVALID_IMAGE_SIZE},
        {"2D slice pitch", two, o, r, 0, 256, p, true, CL_INVALID_VALUE},
        {"2D two slices", two, o, two_slices, 0, 0, p, true, CL_INVALID_VALUE},
        {"2D origin z", two, oz, r, 0, 0, p, true, CL_INVALID_VALUE},
        {"2D past the width", two, o, past, 0, 0, p, true, CL_INVALID_VALUE},
        {"1D array slice pitch not the row pitch", array1d, o, r1, 0, 64, p, true, CL_INVALID_IMAGE_SIZE},
        {"1D array slice pitch the row pitch", array1d, o, r1, 0, 32, p, true, CL_SUCCESS},
        {"1D array past its layers", array1d, o, r, 0, 0, p, true, CL_INVALID_VALUE},
        {"3D slice pitch below the plane", three, o, r3, 0, 63, p, true, CL_INVALID_IMAGE_SIZE},
        {"3D", three, o, r3, 0, 64, p, false, CL_SUCCESS},
        {"YUV read", yuv, o, r, 0, 0, p, true, CL_INVALID_OPERATION},
        {"YUV write", yuv, o, r, 0, 0, p, false, CL_INVALID_OPERATION},
        {"read of host write-only", host_write_only, o, r, 0, 0, p, true, CL_INVALID_OPERATION},
        {"write of host write-only", host_write_only, o, r, 0, 0, p, false, CL_SUCCESS},
        {"write of host read-only", host_read_only, o, r, 0, 0, p, false, CL_INVALID_OPERATION},
        {"read of host read-only", host_read_only, o, r, 0, 0, p, true, CL_SUCCESS},
    };
    for (const Row &row : rows) {
        cl_int error = row.read ? read(row.m, row.origin, row.region, row.rp, row.sp, row.ptr)
                                : write(row.m, row.origin, row.region, row.rp, row.sp, row.ptr);
        EXPECT_EQ(error, row.error) << row.what;
    }
    // The other arguments are valid in these two calls, so the null queue, and then the null event
    // in a wait list of one, is all that can be refused.
    EXPECT_EQ(clEnqueueReadImage(nullptr, two, CL_TRUE, o, r, 0, 0, p, 0, nullptr, nullptr), CL_INVALID_COMMAND_QUEUE);
    cl_event none = nullptr;
    EXPECT_EQ(clEnqueueReadImage(q_, two, CL_TRUE, o, r, 0, 0, p, 1, &none, nullptr), CL_INVALID_EVENT_WAIT_LIST);
}

// For each kind of image, writes the whole of it, then a part from padded host rows, and reads the
// whole back. Reading everything also proves that the second write left the pixels around its
// region alone.
TEST_F(VclImageTransferTest, WrittenRegionsReadBackExactly)
{
    struct Row {
        cl_mem_object_type kind;
        cl_channel_order order;
        cl_channel_type type;
        size_t element;
        size_t w, h, d, a;
        size_t origin[3], region[3];
    };
    // The extents are mostly odd sizes and the regions start off the origin in at least one axis,
    // so a mix-up of pitch, width and region width changes the result. The first row has 13 * 4 =
    // 52 bytes per image row, but its region has just 9 * 4 = 36.
    const Row rows[] = {
        {CL_MEM_OBJECT_IMAGE2D, CL_RGBA, CL_UNORM_INT8, 4, 13, 7, 0, 0, {2, 1, 0}, {9, 5, 1}},
        {CL_MEM_OBJECT_IMAGE2D, CL_RGBA, CL_FLOAT, 16, 5, 5, 0, 0, {1, 2, 0}, {3, 2, 1}},
        {CL_MEM_OBJECT_IMAGE2D, CL_R, CL_UNSIGNED_INT16, 2, 31, 3, 0, 0, {5, 0, 0}, {20, 3, 1}},
        {CL_MEM_OBJECT_IMAGE3D, CL_RG, CL_UNSIGNED_INT8, 2, 6, 5, 4, 0, {1, 1, 1}, {4, 3, 2}},
        {CL_MEM_OBJECT_IMAGE2D_ARRAY, CL_RGBA, CL_UNSIGNED_INT8, 4, 6, 4, 0, 3, {0, 1, 1}, {5, 2, 2}},
        {CL_MEM_OBJECT_IMAGE1D, CL_RGBA, CL_UNORM_INT16, 8, 40, 0, 0, 0, {3, 0, 0}, {30, 1, 1}},
        {CL_MEM_OBJECT_IMAGE1D_ARRAY, CL_R, CL_FLOAT, 4, 12, 0, 0, 5, {2, 1, 0}, {7, 3, 1}},
    };
    // Moves on with every pattern, so the part never carries the same bytes as the image it is
    // written into.
    unsigned seed = 1;
    for (const Row &row : rows) {
        cl_mem m = image(0, row.order, row.type, row.kind, row.w, row.h, row.d, row.a);
        ASSERT_NE(m, nullptr);
        // The extents as the transfer sees them.
        size_t h = row.kind == CL_MEM_OBJECT_IMAGE1D_ARRAY ? row.a : row.h != 0 ? row.h : 1;
        // Layers count as z for a 2D array, but as y for a 1D array, so for the latter d stays 1.
        // Extents that a kind doesn't use become 1 to keep the size products below from turning
        // into 0.
        size_t d = row.kind == CL_MEM_OBJECT_IMAGE2D_ARRAY ? row.a : row.d != 0 ? row.d : 1;
        size_t rp = row.w * row.element;
        const size_t all_origin[3] = {0, 0, 0}, all[3] = {row.w, h, d};
        // The expected contents, tightly packed: in the first row 52 * 7 * 1 = 364 bytes.
        std::vector<unsigned char> model = pattern(rp * h * d, seed++);
        ASSERT_EQ(write(m, all_origin, all, 0, 0, model.data()), CL_SUCCESS) << std::hex << row.kind;
        // A part written from host rows with padding at their ends.
        size_t host_rp = row.region[0] * row.element + 3;
        // For a 1D array the slice pitch has to equal the row pitch, so there is no room for extra
        // padding. Other kinds get 5 more bytes after each slice: the 3D row has host_rp = 4 * 2 +
        // 3 = 11 and host_sp = 11 * 3 + 5 = 38.
        size_t host_sp = row.kind == CL_MEM_OBJECT_IMAGE1D_ARRAY ? host_rp : host_rp * row.region[1] + 5;
        // A 1D array's layers are its rows, one row pitch apart.
        std::vector<unsigned char> part = pattern((row.region[2] - 1) * host_sp + row.region[1] * host_rp, seed++);
        // Plain 1D and 2D images must be given a slice pitch of 0, since a nonzero one is an error
        // for a 2D image even when it fits.
        bool has_slices = row.kind == CL_MEM_OBJECT_IMAGE3D || row.kind == CL_MEM_OBJECT_IMAGE2D_ARRAY ||
                          row.kind == CL_MEM_OBJECT_IMAGE1D_ARRAY;
        ASSERT_EQ(write(m, row.origin, row.region, host_rp, has_slices ? host_sp : 0, part.data()), CL_SUCCESS)
            << std::hex << row.kind;
        // Makes the same change in the model. Only region[0] * element bytes of a host row are
        // taken, so padding that reached the image would show as a difference. In the 3D row the
        // first copy goes to 1 * 12 * 5 + 1 * 12 + 1 * 2 = 74.
        for (size_t z = 0; z < row.region[2]; z++)
            for (size_t y = 0; y < row.region[1]; y++)
                memcpy(&model[(row.origin[2] + z) * rp * h + (row.origin[1] + y) * rp + row.origin[0] * row.element],
                       &part[z * host_sp + y * host_rp], row.region[0] * row.element);
        // Filled with a known byte, so that places the read leaves unwritten do not pass by
        // accident as zeros.
        std::vector<unsigned char> out(model.size(), 0xEE);
        ASSERT_EQ(read(m, all_origin, all, 0, 0, out.data()), CL_SUCCESS);
        EXPECT_EQ(out, model) << std::hex << row.kind;
    }
}

// The failing rows and the copies that succeed share one table, and the pixels are compared after
// the whole table has run. The order of the last rows is therefore part of the test.
TEST_F(VclImageTransferTest, CopyImageChecksAndPixels)
{
    cl_mem a = rgba8(16, 8);
    cl_mem b = rgba8(16, 8);
    cl_mem rgba16 = image(0, CL_RGBA, CL_UNORM_INT16, CL_MEM_OBJECT_IMAGE2D, 16, 8);
    cl_mem srgba = image(CL_MEM_READ_ONLY, CL_sRGBA, CL_UNORM_INT8, CL_MEM_OBJECT_IMAGE2D, 16, 8);
    cl_mem yuv = image(0, 0x10C4, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE2D, 16, 8);
    cl_mem buf = buffer(64);
    std::vector<unsigned char> pixels = pattern(16 * 8 * 4, 5);
    const size_t o[3] = {0, 0, 0}, all[3] = {16, 8, 1};
    ASSERT_EQ(write(a, o, all, 0, 0, pixels.data()), CL_SUCCESS);
    // Source and destination corners for copies within one 16 x 8 image. From left, a band of 8 x
    // 4 covers x 0 to 7 and y 0 to 3. Placed at inside it covers x 4 to 11 and y 2 to 5, which
    // overlaps; placed at below it starts at y 4, so it shares columns but no rows.
    const size_t left[3] = {0, 0, 0}, right[3] = {8, 0, 0}, half[3] = {8, 8, 1}, inside[3] = {4, 2, 0};
    const size_t too_wide[3] = {9, 8, 1}, zero[3] = {0, 8, 1}, band[3] = {8, 4, 1}, below[3] = {4, 4, 0};
    struct Row {
        const char *what;
        cl_mem src, dst;
        const size_t *so, *dor, *region;
        cl_int error;
    };
    // The YUV row copies between disjoint halves of one image, so neither format mismatch nor
    // overlap can be the reason for its error. The too wide region ends at 8 + 9 = 17 of 16
    // pixels. The copy within b runs before b has been given any contents, which is harmless to
    // the compare only because the last row overwrites all of b.
    const Row rows[] = {
        {"source origin NULL", a, b, nullptr, o, half, CL_INVALID_VALUE},
        {"a buffer", a, buf, o, o, half, CL_INVALID_MEM_OBJECT},
        {"YUV", yuv, yuv, left, right, half, CL_INVALID_OPERATION},
        {"another type", a, rgba16, o, o, half, CL_IMAGE_FORMAT_MISMATCH},
        {"sRGBA to RGBA", srgba, a, o, o, half, CL_IMAGE_FORMAT_MISMATCH},
        {"zero region", a, b, o, o, zero, CL_INVALID_VALUE},
        {"past the destination", a, b, o, right, too_wide, CL_INVALID_VALUE},
        {"overlap in x, y and z", a, a, left, inside, band, CL_MEM_COPY_OVERLAP},
        {"overlap in x only", b, b, left, below, band, CL_SUCCESS},
        {"disjoint halves", a, a, left, right, half, CL_SUCCESS},
        {"into another image", a, b, o, o, all, CL_SUCCESS},
    };
    for (const Row &r : rows)
        EXPECT_EQ(clEnqueueCopyImage(q_, r.src, r.dst, r.so, r.dor, r.region, 0, nullptr, nullptr), r.error) << r.what;
    // The copies are enqueued without blocking, so this waits for them and reports a failure
    // before the pixels are read.
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
    // a's right half now holds its left half; b is all of a.
    std::vector<unsigned char> model = pixels;
    // A row is 16 * 4 = 64 bytes and half of it 32. The source is pixels and not the model, as the
    // left half never changes.
    for (size_t y = 0; y < 8; y++)
        memcpy(&model[y * 64 + 32], &pixels[y * 64], 32);
    std::vector<unsigned char> out(model.size());
    ASSERT_EQ(read(a, o, all, 0, 0, out.data()), CL_SUCCESS);
    EXPECT_EQ(out, model);
    // b is held to the same model as a because its copy comes after the one between a's halves.
    // Swapping those two rows of the table would make this compare fail.
    ASSERT_EQ(read(b, o, all, 0, 0, out.data()), CL_SUCCESS);
    EXPECT_EQ(out, model);
}

// The rows of a region lie in the buffer without gaps, whatever the image's own pitch is. A pixel
// here is 4 bytes, so the image has rows of 24 bytes and slices of 120, while a region 4 pixels
// wide takes 16 bytes per row.
TEST_F(VclImageTransferTest, CopiesBetweenImagesAndBuffersArePacked)
{
    cl_mem m = image(0, CL_RG, CL_UNSIGNED_INT16, CL_MEM_OBJECT_IMAGE3D, 6, 5, 3);
    std::vector<unsigned char> pixels = pattern(6 * 4 * 5 * 3, 7);
    const size_t o[3] = {0, 0, 0}, all[3] = {6, 5, 3};
    ASSERT_EQ(write(m, o, all, 0, 0, pixels.data()), CL_SUCCESS);
    cl_mem buf = buffer(1024);
    // Known contents for the entire buffer, so the compare also catches a copy that writes before
    // byte 100 or after byte 163.
    std::vector<unsigned char> before = pattern(1024, 8);
    ASSERT_EQ(clEnqueueWriteBuffer(q_, buf, CL_TRUE, 0, 1024, before.data(), 0, nullptr, nullptr), CL_SUCCESS);
    const size_t origin[3] = {1, 2, 1}, region[3] = {4, 2, 2};
    ASSERT_EQ(clEnqueueCopyImageToBuffer(q_, m, buf, origin, region, 100, 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<unsigned char> got = read_all(buf, 1024);
    std::vector<unsigned char> model = before;
    // The first row comes from 1 * 120 + 2 * 24 + 4 = 172 in the image and goes to 100. The last
    // one, z = 1 and y = 1, comes from 316 and goes to 148, which ends the 64 bytes at 164.
    for (size_t z = 0; z < 2; z++)
        for (size_t y = 0; y < 2; y++)
            memcpy(&model[100 + (z * 2 + y) * 16], &pixels[(z + 1) * 120 + (y + 2) * 24 + 4], 16);
    EXPECT_EQ(got, model);

    // Back from another offset into another place of the image.
    const size_t dst[3] = {0, 0, 0};
    // Bytes 500 to 563 lie beyond what the first copy wrote, so they still hold the starting
    // pattern. The image thus receives new pixels and not its own ones back.
    ASSERT_EQ(clEnqueueCopyBufferToImage(q_, buf, m, 500, dst, region, 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<unsigned char> image_model = pixels;
    for (size_t z = 0; z < 2; z++)
        for (size_t y = 0; y < 2; y++)
            memcpy(&image_model[z * 120 + y * 24], &model[500 + (z * 2 + y) * 16], 16);
    std::vector<unsigned char> out(pixels.size());
    ASSERT_EQ(read(m, o, all, 0, 0, out.data()), CL_SUCCESS);
    EXPECT_EQ(out, image_model);

    cl_mem yuv = image(0, 0x10C4, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE2D, 4, 4);
    const size_t flat[3] = {4, 2, 1};
    struct Row {
        const char *what;
        bool to_buffer;
        cl_mem image, buffer;
        size_t offset;
        const size_t *origin, *region;
        cl_int error;
    };
    // The region is 4 * 2 * 2 pixels of 4 bytes, 64 in all. At offset 1024 - 63 it would end at
    // 1025 and is refused; at 1024 - 64 it ends exactly at the buffer's size and passes. The row
    // past the image starts at x = 1 with a width of 6, so it reaches 7 of 6. The copy that
    // succeeds can't upset the models, as these were compared before.
    const Row rows[] = {
        {"origin NULL", true, m, buf, 0, nullptr, region, CL_INVALID_VALUE},
        {"buffer NULL", true, m, nullptr, 0, origin, region, CL_INVALID_MEM_OBJECT},
        {"image as buffer", true, m, m, 0, origin, region, CL_INVALID_MEM_OBJECT},
        {"YUV image", true, yuv, buf, 0, o, flat, CL_INVALID_OPERATION},
        {"region NULL", true, m, buf, 0, origin, nullptr, CL_INVALID_VALUE},
        {"offset at the end", true, m, buf, 1024, origin, region, CL_INVALID_VALUE},
        {"bytes past the end", true, m, buf, 1024 - 63, origin, region, CL_INVALID_VALUE},
        {"bytes to the end", true, m, buf, 1024 - 64, origin, region, CL_SUCCESS},
        {"from: buffer as image", false, buf, buf, 0, dst, region, CL_INVALID_MEM_OBJECT},
        {"from: YUV image", false, yuv, buf, 0, o, flat, CL_INVALID_OPERATION},
        {"from: offset at the end", false, m, buf, 1024, dst, region, CL_INVALID_VALUE},
        {"from: region past the image", false, m, buf, 0, origin, all, CL_INVALID_VALUE},
    };
    for (const Row &r : rows) {
        // The two calls take their arguments in different orders: the offset follows the region
        // when the buffer is the destination and precedes the origin when it is the source.
        cl_int error =
            r.to_buffer
                ? clEnqueueCopyImageToBuffer(q_, r.image, r.buffer, r.origin, r.region, r.offset, 0, nullptr, nullptr)
                : clEnqueueCopyBufferToImage(q_, r.buffer, r.image, r.offset, r.origin, r.region, 0, nullptr, nullptr);
        EXPECT_EQ(error, r.error) << r.what;
    }
    // One row did enqueue a copy, so wait for it before the test ends.
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
}

// The table holds failures alone: each must give a null pointer as well as its error. The maps
// that succeed follow separately, since they have to be unmapped.
TEST_F(VclImageTransferTest, MapChecksInTheirOrder)
{
    cl_mem two = rgba8(8, 8);
    cl_mem three = image(0, CL_R, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE3D, 8, 8, 4);
    cl_mem no_access = rgba8(8, 8, CL_MEM_HOST_NO_ACCESS);
    cl_mem buf = buffer(64);
    const size_t o[3] = {0, 0, 0}, r[3] = {8, 8, 1}, zero[3] = {0, 8, 1}, past[3] = {8, 9, 1}, r3[3] = {8, 8, 4};
    size_t rp = 0, sp = 0;
    struct Row {
        const char *what;
        cl_mem m;
        cl_map_flags flags;
        const size_t *origin, *region;
        size_t *rp, *sp;
        cl_int error;
    };
    const Row rows[] = {
        {"origin NULL", two, CL_MAP_READ, nullptr, r, &rp, &sp, CL_INVALID_VALUE},
        {"a buffer", buf, CL_MAP_READ, o, r, &rp, &sp, CL_INVALID_MEM_OBJECT},
        {"bad flags", two, 8, o, r, &rp, &sp, CL_INVALID_VALUE},
        {"no host access", no_access, CL_MAP_READ, o, r, &rp, &sp, CL_INVALID_OPERATION},
        {"row pitch NULL", two, CL_MAP_READ, o, r, nullptr, &sp, CL_INVALID_VALUE},
        {"3D slice pitch NULL", three, CL_MAP_READ, o, r3, &rp, nullptr, CL_INVALID_VALUE},
        {"region with a zero", two, CL_MAP_READ, o, zero, &rp, &sp, CL_INVALID_VALUE},
        {"past the height", two, CL_MAP_READ, o, past, &rp, &sp, CL_INVALID_VALUE},
    };
    for (const Row &row : rows) {
        // Starts at a value that is not CL_SUCCESS and not one of the expected errors, so a call
        // that never stores its result is noticed.
        cl_int error = 1;
        void *p = clEnqueueMapImage(q_, row.m, CL_TRUE, row.flags, row.origin, row.region, row.rp, row.sp, 0, nullptr,
                                    nullptr, &error);
        EXPECT_EQ(p, nullptr) << row.what;
        EXPECT_EQ(error, row.error) << row.what;
    }
    // A 2D map needs no slice pitch and answers 0 in one.
    cl_int error = 1;
    // Anything but 0, so that the 0 checked below must have been written by the call.
    sp = 99;
    void *p = clEnqueueMapImage(q_, two, CL_TRUE, CL_MAP_READ, o, r, &rp, &sp, 0, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(sp, 0u);
    EXPECT_GE(rp, 32u);
    ASSERT_EQ(clEnqueueUnmapMemObject(q_, two, p, 0, nullptr, nullptr), CL_SUCCESS);
    // The same map with no place for the slice pitch, which is an error for the 3D image in the
    // table but allowed for a 2D one.
    p = clEnqueueMapImage(q_, two, CL_TRUE, CL_MAP_READ, o, r, &rp, nullptr, 0, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clEnqueueUnmapMemObject(q_, two, p, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
}

// Checks a map in both directions: the pointer shows the image's pixels, and bytes stored through
// it are in the image after the unmap. Image rows are 7 * 4 = 28 bytes and slices 140, while the
// mapped rows are 3 * 4 = 12 bytes.
TEST_F(VclImageTransferTest, MappedPixelsAreTheImagesAtThePitchesGiven)
{
    cl_mem m = image(0, CL_RGBA, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE3D, 7, 5, 3);
    std::vector<unsigned char> pixels = pattern(7 * 4 * 5 * 3, 11);
    const size_t o[3] = {0, 0, 0}, all[3] = {7, 5, 3};
    ASSERT_EQ(write(m, o, all, 0, 0, pixels.data()), CL_SUCCESS);
    const size_t origin[3] = {2, 1, 1}, region[3] = {3, 3, 2};
    size_t rp = 0, sp = 0;
    cl_int error = 1;
    auto *p = static_cast<unsigned char *>(clEnqueueMapImage(q_, m, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, origin, region,
                                                             &rp, &sp, 0, nullptr, nullptr, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    // The mapping may pad its rows, so only lower bounds hold, and the loops step by rp and sp.
    // The slice pitch spans the image's 5 rows, not the 3 that are mapped.
    ASSERT_GE(rp, 28u);
    ASSERT_GE(sp, rp * 5);
    // p already points at the region's corner, so no origin is added on its side. In the packed
    // pixels that corner is 140 + 28 + 2 * 4 = 176.
    for (size_t z = 0; z < 2; z++)
        for (size_t y = 0; y < 3; y++)
            EXPECT_EQ(memcmp(p + z * sp + y * rp, &pixels[(z + 1) * 140 + (y + 1) * 28 + 8], 12), 0) << z << y;
    // Written through the pointer, the pixels reach the image at the unmap.
    std::vector<unsigned char> model = pixels;
    for (size_t z = 0; z < 2; z++)
        for (size_t y = 0; y < 3; y++)
            for (size_t x = 0; x < 12; x++) {
                // At most 200 + 20 + 14 + 11 = 245, so the value never wraps in a byte.
                unsigned char v = static_cast<unsigned char>(200 + z * 20 + y * 7 + x);
                p[z * sp + y * rp + x] = v;
                model[(z + 1) * 140 + (y + 1) * 28 + 8 + x] = v;
            }
    ASSERT_EQ(clEnqueueUnmapMemObject(q_, m, p, 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<unsigned char> out(pixels.size());
    ASSERT_EQ(read(m, o, all, 0, 0, out.data()), CL_SUCCESS);
    EXPECT_EQ(out, model);
}

// With CL_MEM_USE_HOST_PTR a map must return an address inside the application's own array, with
// that array's pitch, and bring the mapped rows up to date there.
TEST_F(VclImageTransferTest, HostPointerImageMapsIntoTheApplicationsMemory)
{
    std::vector<unsigned char> host = pattern(6 * 4 * 4, 12);
    cl_image_format f{CL_RGBA, CL_UNORM_INT8};
    cl_image_desc d{};
    d.image_type = CL_MEM_OBJECT_IMAGE2D;
    d.image_width = 6;
    d.image_height = 4;
    cl_int error = 1;
    // Made directly, because the image helper has no parameter for host memory.
    cl_mem m = clCreateImage(context_, CL_MEM_USE_HOST_PTR, &f, &d, host.data(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    buffers_.push_back(m);
    // A write into the image, then a map: the application's memory gets
    // the mapped pixels.
    std::vector<unsigned char> row(6 * 4, 0x77);
    const size_t o[3] = {0, 2, 0}, one_row[3] = {6, 1, 1};
    ASSERT_EQ(write(m, o, one_row, 0, 0, row.data()), CL_SUCCESS);
    // Covers rows 1 and 2, so it includes the row just written and leaves rows 0 and 3 outside.
    const size_t origin[3] = {1, 1, 0}, region[3] = {4, 2, 1};
    size_t rp = 0;
    auto *p = static_cast<unsigned char *>(clEnqueueMapImage(q_, m, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, origin, region,
                                                             &rp, nullptr, 0, nullptr, nullptr, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    // The descriptor's row pitch was 0, so the host rows count as packed: 6 * 4 = 24 bytes. The
    // corner at x = 1, y = 1 is then 24 + 4 = 28 bytes into host, and p[24] is the pixel below it,
    // in row 2.
    EXPECT_EQ(rp, 24u);
    EXPECT_EQ(p, host.data() + 24 + 4);
    EXPECT_EQ(p[24], 0x77);
    EXPECT_EQ(host[24 * 3], pattern(6 * 4 * 4, 12)[24 * 3]); // outside the map: untouched
    // Changes the first byte of pixel (1, 1). Reading that pixel back through the image after the
    // unmap shows that the store was taken over.
    p[0] = 0x11;
    ASSERT_EQ(clEnqueueUnmapMemObject(q_, m, p, 0, nullptr, nullptr), CL_SUCCESS);
    unsigned char pixel[4] = {};
    const size_t at[3] = {1, 1, 0}, single[3] = {1, 1, 1};
    ASSERT_EQ(read(m, at, single, 0, 0, pixel), CL_SUCCESS);
    EXPECT_EQ(pixel[0], 0x11);
}

// Looks at the command slot itself: the rectangle is kept as bytes per row, rows and slices, with
// an offset into the storage.
TEST_F(VclImageTransferTest, ImageSlotsCoverTheRectangleAtTheStoragePitches)
{
    cl_mem two = rgba8(20, 6);
    cl_mem yuv = image(0, 0x10C4, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE2D, 8, 8);
    auto *object = vcl_mem_object::from_handle(two);
    uint64_t row = 0, slice = 0;
    vcl_mem_object_peek_storage(object)->pitches(&row, &slice);
    // Rows need at least 20 * 4 = 80 bytes, but the storage may pad them, so the expected offset
    // is built from the pitch it reports.
    ASSERT_GE(row, 80u);
    const uint64_t origin[3] = {3, 2, 0}, region[3] = {5, 3, 1};
    vcl_command_resource slot;
    vcl_resource_set_image_region(&slot, object, origin, region, VCL_SYNC_NONE, VCL_SYNC_TO_GPU);
    // 5 pixels of 4 bytes. The offset below is 3 * 4 = 12 bytes into the third row; with a pitch
    // of 80 that would be 172.
    EXPECT_EQ(slot.region[0], 20u);
    EXPECT_EQ(slot.region[1], 3u);
    EXPECT_EQ(slot.region[2], 1u);
    EXPECT_EQ(slot.row_pitch, row);
    EXPECT_EQ(slot.offset, 12 + 2 * row);
    EXPECT_EQ(slot.access, VCL_SYNC_NONE);
    EXPECT_EQ(slot.second_access, VCL_SYNC_TO_GPU);
    EXPECT_EQ(slot.storage, object->record);
    auto *y = vcl_mem_object::from_handle(yuv);
    // The slot is reused with the same origin and region, yet for the YUV image both are ignored:
    // it covers the full content as a single row from offset 0.
    vcl_resource_set_image_region(&slot, y, origin, region, VCL_SYNC_TO_CPU, VCL_SYNC_NONE);
    EXPECT_EQ(slot.region[0], vcl_mem_object_peek_storage(y)->content_size());
    EXPECT_EQ(slot.region[1], 1u);
    EXPECT_EQ(slot.offset, 0u);
}

// Holds the unmap command back behind a user event so that its first slot can be read while it
// waits. A write map has to make its rectangle visible to the GPU, while a read map changed
// nothing and needs no sync.
TEST_F(VclImageTransferTest, UnmapOfAWriteMapMakesOnlyItsRectangleVisible)
{
    cl_mem m = rgba8(20, 6);
    uint64_t row = 0, slice = 0;
    vcl_mem_object_peek_storage(vcl_mem_object::from_handle(m))->pitches(&row, &slice);
    const size_t origin[3] = {3, 2, 0}, region[3] = {5, 3, 1};
    struct Row {
        cl_map_flags flags;
        uint8_t after;
        uint64_t row_length, rows, offset;
    };
    // A read map's unmap keeps the whole-range slot that syncs nothing.
    const Row rows[] = {
        {CL_MAP_WRITE, VCL_SYNC_TO_GPU, 20, 3, 12 + 2 * row},
        {CL_MAP_READ, VCL_SYNC_NONE, 0, 1, 0},
    };
    for (const Row &r : rows) {
        size_t rp = 0;
        cl_int error = 1;
        void *p = clEnqueueMapImage(q_, m, CL_TRUE, r.flags, origin, region, &rp, nullptr, 0, nullptr, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(rp, row);
        // Must be in the unmap's wait list before the command is inspected, or the command could
        // run and finish first.
        cl_event gate = user_event();
        cl_event unmap = nullptr;
        ASSERT_EQ(clEnqueueUnmapMemObject(q_, m, p, 1, &gate, &unmap), CL_SUCCESS);
        keep(unmap);
        vcl_command *command = vcl_event::from_handle(unmap)->submission.command;
        ASSERT_NE(command, nullptr);
        const vcl_command_resource &slot = command->slots[0];
        EXPECT_EQ(slot.access, VCL_SYNC_NONE) << r.flags;
        EXPECT_EQ(slot.second_access, r.after) << r.flags;
        if (r.after == VCL_SYNC_TO_GPU) {
            EXPECT_EQ(slot.region[0], r.row_length);
            EXPECT_EQ(slot.region[1], r.rows);
            EXPECT_EQ(slot.row_pitch, row);
            EXPECT_EQ(slot.offset, r.offset);
        }
        // Lets the unmap go and waits for it, so the image is no longer mapped when the next row
        // maps it again.
        ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
        ASSERT_EQ(clWaitForEvents(1, &unmap), CL_SUCCESS);
    }
}

// An alias has to hand out the host memory's address and pitch just as an image that owns it
// would.
TEST_F(VclImageTransferTest, AlphaHostPointerImageMapsAtTheHostPitch)
{
    // Alpha in 8 bits is an alias of a red image that owns the host memory.
    std::vector<unsigned char> host(10 * 3, 0);
    // Each byte is its index plus 1, so a value read through the map tells which byte of host it
    // came from.
    for (size_t i = 0; i < host.size(); i++)
        host[i] = static_cast<unsigned char>(i + 1);
    cl_image_format f{CL_A, CL_UNORM_INT8};
    cl_image_desc d{};
    d.image_type = CL_MEM_OBJECT_IMAGE2D;
    d.image_width = 10;
    d.image_height = 3;
    cl_int error = 1;
    cl_mem m = clCreateImage(context_, CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR, &f, &d, host.data(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    buffers_.push_back(m);
    const size_t origin[3] = {2, 1, 0}, region[3] = {3, 2, 1};
    size_t rp = 0;
    auto *p = static_cast<unsigned char *>(
        clEnqueueMapImage(q_, m, CL_TRUE, CL_MAP_READ, origin, region, &rp, nullptr, 0, nullptr, nullptr, &error));
    ASSERT_EQ(error, CL_SUCCESS);
    // One byte per pixel gives a pitch of 10, so the corner at x = 2, y = 1 is byte 12. One pitch
    // further is byte 22, which holds 23.
    EXPECT_EQ(rp, 10u);
    EXPECT_EQ(p, host.data() + 12);
    EXPECT_EQ(p[rp], 23);
    ASSERT_EQ(clEnqueueUnmapMemObject(q_, m, p, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
}

} // namespace
