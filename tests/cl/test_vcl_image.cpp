// Images: format validity and element sizes, surface format words, the
// format table's lists, the creation checks in their order, images over
// buffers and other images, aliases and the image information.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "tests/cl/vcl_test_buffers.h"

namespace {

// Keeps the CL constants as given and checks nothing, so rows can also pass orders and types
// outside the CL range, such as 0x10C7 or 0x10DF.
cl_image_format fmt(cl_channel_order order, cl_channel_type type)
{
    return {order, type};
}

// The internal format holds indexes, not CL constants: the order counts from 0x10B0 (CL_R) and the
// type from 0x10D0 (CL_SNORM_INT8). CL_RGBA, 0x10B5, becomes 5 and CL_UNORM_INT8, 0x10D2, becomes
// 2. The subtraction is unsigned, so a constant below its base would wrap to a huge index.
vcl_image_format idx(cl_channel_order order, cl_channel_type type)
{
    return {order - 0x10B0u, type - 0x10D0u};
}

// The trailing defaults let a row name just the fields it needs. Order matters, as all sizes are
// size_t: width, height, depth, array size, row pitch, slice pitch, then parent. An array row
// therefore has to write 0 for depth before its array size.
cl_image_desc desc(cl_mem_object_type type, size_t w, size_t h = 0, size_t d = 0, size_t a = 0, size_t rp = 0,
                   size_t sp = 0, cl_mem parent = nullptr)
{
    // Value initialisation also zeroes the mip level and sample counts, which have no parameter
    // here; a test that wants them nonzero sets them on the result.
    cl_image_desc out{};
    out.image_type = type;
    out.image_width = w;
    out.image_height = h;
    out.image_depth = d;
    out.image_array_size = a;
    out.image_row_pitch = rp;
    out.image_slice_pitch = sp;
    out.mem_object = parent;
    return out;
}

// Adds image creation to the buffer fixture. Handles go into the same buffers_ list as the
// buffers, so a test that releases one itself must also take it off that list.
class VclImageTest : public VclBufferTest {
  protected:
    // An image kept for release after the test; the error into *error.
    cl_mem image(cl_mem_flags flags, cl_image_format f, cl_image_desc d, void *host, cl_int *error)
    {
        // Format and descriptor arrive by value, so their addresses point at copies local to this
        // call.
        cl_mem m = clCreateImage(context_, flags, &f, &d, host, error);
        // A refused creation gives null, which must not enter the release list.
        if (m != nullptr)
            buffers_.push_back(m);
        return m;
    }
    // For rows where the error code is the result of interest. It also checks that handle and
    // error agree: null exactly when the error is not CL_SUCCESS.
    cl_int create_error(cl_mem_flags flags, cl_image_format f, cl_image_desc d, void *host = nullptr)
    {
        // CL error codes are zero or negative, so 1 shows up as a mismatch if the call leaves the
        // error unwritten.
        cl_int error = 1;
        cl_mem m = image(flags, f, d, host, &error);
        EXPECT_EQ(m == nullptr, error != CL_SUCCESS);
        return error;
    }
    // For images that must succeed. It returns a value, so it can only use EXPECT, not ASSERT, and
    // the test goes on after a failure; callers that use the handle further check it for null
    // themselves.
    cl_mem made(cl_mem_flags flags, cl_image_format f, cl_image_desc d, void *host = nullptr)
    {
        cl_int error = 1;
        cl_mem m = image(flags, f, d, host, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return m;
    }
    // Only for properties of type size_t; the format, the mip count and the parent handle have
    // other types and are queried directly.
    size_t info_size(cl_mem m, cl_image_info name)
    {
        // A start value that no expected result here equals, so a query that succeeds without
        // writing is caught.
        size_t v = 0xDEAD;
        EXPECT_EQ(clGetImageInfo(m, name, sizeof v, &v, nullptr), CL_SUCCESS);
        return v;
    }
};

// A byte pattern that differs in every byte of a small image.
std::vector<unsigned char> pattern(size_t size, unsigned seed = 1)
{
    // Since 7 is odd, i * 7 takes 256 different values modulo 256 before repeating, and i / 251
    // shifts the sequence after that. With seed 1, byte 0 is 13 and byte 256 is 14, so rows
    // swapped at a distance of 256 bytes are noticed. Another seed adds a constant: seeds 3 and 9
    // differ by 78 in each byte.
    std::vector<unsigned char> out(size);
    for (size_t i = 0; i < size; i++)
        out[i] = static_cast<unsigned char>((i * 7 + seed * 13 + i / 251) & 0xFF);
    return out;
}

// Size and validity are separate questions: the size function gives an answer for invalid pairs
// too. RGB with FLOAT reports 4 bytes and is invalid, while RGBA with the 565 type reports 8 and
// is valid, although image creation later refuses it as unsupported.
TEST(VclImageFormat, ElementSizesAndValidity)
{
    struct Row {
        cl_channel_order order;
        cl_channel_type type;
        uint64_t size;
        bool valid;
    };
    // Plain types multiply by the channel count, so RGBA with FLOAT is 4 * 4 = 16. In RGB and RGBx
    // the packed types hold the whole pixel in one unit: 2 bytes for 565 and 555, 4 for 101010.
    const Row rows[] = {
        {CL_RGBA, CL_UNORM_INT8, 4, true},        {CL_RGBA, CL_FLOAT, 16, true},
        {CL_RGBA, CL_UNORM_SHORT_565, 8, true},   {CL_R, CL_HALF_FLOAT, 2, true},
        {CL_RG, CL_SIGNED_INT32, 8, true},        {CL_RGB, CL_UNORM_INT8, 3, true},
        {CL_RGB, CL_UNORM_SHORT_565, 2, true},    {CL_RGB, CL_UNORM_INT_101010, 4, true},
        {CL_RGBx, CL_UNORM_SHORT_555, 2, true},   {CL_RGB, CL_FLOAT, 4, false},
        {CL_BGRA, CL_UNORM_INT8, 4, true},        {CL_BGRA, CL_UNORM_INT16, 8, false},
        {CL_ARGB, CL_SIGNED_INT8, 4, true},       {CL_INTENSITY, CL_FLOAT, 4, true},
        {CL_LUMINANCE, CL_SIGNED_INT8, 1, false}, {CL_sRGBA, CL_UNORM_INT8, 4, true},
        {CL_sRGB, CL_UNORM_INT8, 3, true},        {CL_sRGBA, CL_UNORM_INT16, 8, false},
        {CL_ABGR, CL_SNORM_INT8, 4, false},       {CL_DEPTH, CL_FLOAT, 4, true},
        {CL_A, CL_UNSIGNED_INT16, 2, true},       {0x10C4, CL_UNSIGNED_INT8, 4, true},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(vcl_image_format_element_size(idx(r.order, r.type)), r.size) << std::hex << r.order << " " << r.type;
        EXPECT_EQ(vcl_image_format_is_valid(idx(r.order, r.type)), r.valid) << std::hex << r.order << " " << r.type;
    }
}

// Checks the conversion from format to surface word for the normal, EGL and YUV classes, then the
// way back from a word alone.
TEST(VclImageFormat, SurfaceWordsAndBack)
{
    EXPECT_EQ(vcl_image_format_to_cobj(idx(CL_RGBA, CL_UNORM_INT8), VCL_FORMAT_CLASS_NORMAL), 0x10BB000ull);
    // The sRGB variant differs from the plain RGBA word in bit 20 only.
    EXPECT_EQ(vcl_image_format_to_cobj(idx(CL_sRGBA, CL_UNORM_INT8), VCL_FORMAT_CLASS_NORMAL), 0x11BB000ull);
    // The EGL column differs for the packed 555 type and the depth rows.
    EXPECT_EQ(vcl_image_format_to_cobj(idx(CL_RGB, CL_UNORM_SHORT_555), VCL_FORMAT_CLASS_NORMAL), 0x1041014ull);
    // Against the normal class only bit 4 changes: 0x1041014 becomes 0x1041004.
    EXPECT_EQ(vcl_image_format_to_cobj(idx(CL_RGB, CL_UNORM_SHORT_555), VCL_FORMAT_CLASS_EGL), 0x1041004ull);
    // No row: no bits but the layout.
    EXPECT_EQ(vcl_image_format_to_cobj(idx(CL_RGBA, CL_UNORM_SHORT_565), VCL_FORMAT_CLASS_NORMAL), 0x1000000ull);
    // YUV: layout word 0x09 sets bits 28 and 30, plane code 0; 0x11 sets 28
    // and 31 with plane code 1.
    EXPECT_EQ(vcl_image_format_to_cobj(idx(0x10C4, CL_UNSIGNED_INT8), VCL_FORMAT_CLASS_YUV),
              0x9B000ull | 0x6000000ull | 1ull << 28 | 1ull << 30);
    // The plane code sits at bit 32, so the shifts need 1ull; a plain int would be too narrow.
    EXPECT_EQ(vcl_image_format_to_cobj(idx(0x10C5, CL_UNSIGNED_INT8), VCL_FORMAT_CLASS_YUV),
              0x9B000ull | 0x6000000ull | 1ull << 28 | 1ull << 31 | 1ull << 32);

    struct Back {
        cobj_format word;
        uint32_t status;
        cl_channel_order order;
        cl_channel_type type;
    };
    // The way back is not a full inverse, because several formats can map to one word. The last
    // row is a word without a match, which has to return status 13.
    const Back rows[] = {
        {0x10BB000, 0, CL_RGBA, CL_UNORM_INT8},
        {0x11BB000, 0, CL_sRGBA, CL_UNORM_INT8},
        {0x10BB00C, 0, CL_ABGR, CL_UNORM_INT8},
        // R and DEPTH share the word of 16-bit UNORM: the first row wins.
        {0x10A4010, 0, CL_DEPTH, CL_UNORM_INT16},
        {0x10A30E3, 0, CL_LUMINANCE, CL_UNORM_INT8},
        {0x1012345, 13, 0, 0},
    };
    for (const Back &b : rows) {
        // 99 is neither an expected order nor an expected type index, so a success that leaves the
        // output untouched fails the comparison below.
        vcl_image_format out{99, 99};
        EXPECT_EQ(vcl_image_format_from_cobj(b.word, &out), b.status) << std::hex << b.word;
        // On failure only the status is checked; the zero order and type of that row are not
        // expectations about the output.
        if (b.status == 0) {
            EXPECT_EQ(out, idx(b.order, b.type)) << std::hex << b.word;
        }
    }
}

// The counts depend on access flags and image type together, so a row added to the format table or
// moved between access sets changes several numbers here.
TEST_F(VclImageTest, SupportedFormatsFollowTheAccessSets)
{
    struct Row {
        cl_mem_flags flags;
        cl_mem_object_type type;
        cl_uint count;
    };
    // Of the 73 rows: 4 read-only (B), 2 without 3D (C), 11 without read
    // (D), 2 YUV (E).
    const Row rows[] = {
        {CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, 60},
        {CL_MEM_WRITE_ONLY, CL_MEM_OBJECT_IMAGE2D, 67},
        {CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 67},
        {0, CL_MEM_OBJECT_IMAGE2D, 67},
        {CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE3D, 58},
        {CL_MEM_WRITE_ONLY, CL_MEM_OBJECT_IMAGE3D, 65},
        {CL_MEM_READ_ONLY, CL_MEM_OBJECT_BUFFER, 0},
        {CL_MEM_READ_WRITE, CL_MEM_OBJECT_PIPE, 0},
        {0x2000, CL_MEM_OBJECT_IMAGE2D, 2},
        {0x2000, CL_MEM_OBJECT_IMAGE1D, 2},
        {0x2000, CL_MEM_OBJECT_IMAGE2D_ARRAY, 0},
    };
    // The counts follow from the sets above. Read-only 2D is 73 - 11 - 2 = 60, write-only 2D is 73
    // - 4 - 2 = 67, and 3D takes 2 more off each. Flags of 0 count as read-write. A buffer or pipe
    // type is no error but gives an empty list.
    for (const Row &r : rows) {
        cl_uint count = 999;
        ASSERT_EQ(clGetSupportedImageFormats(context_, r.flags, r.type, 0, nullptr, &count), CL_SUCCESS);
        EXPECT_EQ(count, r.count) << r.flags << " " << std::hex << r.type;
    }
    // Table order, and no more than asked for.
    cl_image_format two[3] = {};
    // Three zeroed entries while only two are asked for: the third must still be zero afterwards,
    // which shows that the call stops at the limit.
    cl_uint count = 0;
    ASSERT_EQ(clGetSupportedImageFormats(context_, CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, 2, two, &count),
              CL_SUCCESS);
    // The count reports how many formats exist, not how many were written, so it stays 60 although
    // two entries were filled.
    EXPECT_EQ(count, 60u);
    EXPECT_EQ(two[0].image_channel_order, static_cast<cl_uint>(CL_RGBA));
    EXPECT_EQ(two[0].image_channel_data_type, static_cast<cl_uint>(CL_UNORM_INT8));
    EXPECT_EQ(two[1].image_channel_data_type, static_cast<cl_uint>(CL_UNORM_INT16));
    EXPECT_EQ(two[2].image_channel_order, 0u);
    // Depth formats are listed for 2D but not for 3D.
    std::vector<cl_image_format> all(80);
    // Room for 80 entries exceeds the 73 table rows, so nothing is cut off and the loop sees the
    // complete 3D list.
    ASSERT_EQ(clGetSupportedImageFormats(context_, CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE3D, 80, all.data(), &count),
              CL_SUCCESS);
    for (cl_uint i = 0; i < count; i++)
        EXPECT_NE(all[i].image_channel_order, static_cast<cl_uint>(CL_DEPTH));

    EXPECT_EQ(clGetSupportedImageFormats(nullptr, 0, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count), CL_INVALID_CONTEXT);
    // Read-only and write-only exclude each other, so asking for both is an invalid value, not an
    // empty list.
    EXPECT_EQ(clGetSupportedImageFormats(context_, CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, CL_MEM_OBJECT_IMAGE2D, 0,
                                         nullptr, &count),
              CL_INVALID_VALUE);
    // 0x10F8 lies just past CL_MEM_OBJECT_PIPE, the last object type. Unlike the known types
    // without image formats above, it is an error.
    EXPECT_EQ(clGetSupportedImageFormats(context_, 0, 0x10F8, 0, nullptr, &count), CL_INVALID_VALUE);
    // A list pointer with zero entries contradicts itself and is refused, while a null list with
    // zero entries is the normal way to ask for the count.
    EXPECT_EQ(clGetSupportedImageFormats(context_, 0, CL_MEM_OBJECT_IMAGE2D, 0, two, &count), CL_INVALID_VALUE);
}

// Where a row breaks more than one rule, the expected code shows which check runs first.
// Reordering the checks in clCreateImage can therefore fail rows here even though the same images
// are still refused.
TEST_F(VclImageTest, CreationChecksInTheirOrder)
{
    std::vector<unsigned char> host(1 << 16);
    // 65536 bytes, the size the last two rows are measured against.
    cl_mem buf = buffer(1 << 16);
    // This image and the next are parents for the rows that lay an image over another image: one
    // of the wrong kind, and one of the right kind whose size and type the rows then miss.
    cl_mem image3d = made(0, fmt(CL_RGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, 4));
    cl_mem rgba16x8 = made(0, fmt(CL_RGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 16, 8));
    // The mip count has no parameter in desc, so this descriptor is built ahead of the table.
    cl_image_desc mips = desc(CL_MEM_OBJECT_IMAGE2D, 4, 4);
    mips.num_mip_levels = 1;
    struct Row {
        const char *what;
        cl_mem_flags flags;
        cl_image_format format;
        cl_image_desc d;
        void *host;
        cl_int error;
    };
    const cl_image_format rgba8 = fmt(CL_RGBA, CL_UNORM_INT8);
    // The pitch rows fail one rule at a time. A row of 4 RGBA8 pixels is 16 bytes: pitch 12 is too
    // short, and 18 is long enough but no multiple of 4. Slice pitch 72 covers 4 * 16 = 64 but is
    // no multiple of 16. Pitch 32 over a buffer meets both row rules yet misses the alignment of
    // 64 pixels, 256 bytes.
    const Row rows[] = {
        {"565 valid, unsupported", 0, fmt(CL_RGBA, CL_UNORM_SHORT_565), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_IMAGE_FORMAT_NOT_SUPPORTED},
        {"invalid pair", 0, fmt(CL_BGRA, CL_FLOAT), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"order out of range", 0, fmt(0x10C7, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"format before descriptor", 0, fmt(CL_RGBA, 0x10DF), desc(0x10F8, 4), nullptr,
         CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"type out of range", 0, rgba8, desc(0x10F8, 4), nullptr, CL_INVALID_IMAGE_DESCRIPTOR},
        {"width 0", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 0, 4), nullptr, CL_INVALID_IMAGE_SIZE},
        {"height 0", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 0), nullptr, CL_INVALID_IMAGE_SIZE},
        {"depth 0", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, 0), nullptr, CL_INVALID_IMAGE_SIZE},
        {"array size 0", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 4, 0, 0, 0), nullptr, CL_INVALID_IMAGE_SIZE},
        {"size before mips", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 0, 4), nullptr, CL_INVALID_IMAGE_SIZE},
        {"mip levels", 0, rgba8, mips, nullptr, CL_INVALID_IMAGE_DESCRIPTOR},
        {"1D buffer without buffer", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 4), nullptr,
         CL_INVALID_IMAGE_DESCRIPTOR},
        {"1D buffer over an image", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 4, 0, 0, 0, 0, 0, image3d), nullptr,
         CL_INVALID_IMAGE_DESCRIPTOR},
        {"2D over a 3D image", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 0, 0, image3d), nullptr,
         CL_INVALID_IMAGE_DESCRIPTOR},
        {"2D over an image of another size", 0, fmt(CL_sRGBA, CL_UNORM_INT8),
         desc(CL_MEM_OBJECT_IMAGE2D, 16, 4, 0, 0, 0, 0, rgba16x8), nullptr, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"2D over an image of another type", CL_MEM_READ_ONLY, fmt(CL_RGBA, CL_UNORM_INT16),
         desc(CL_MEM_OBJECT_IMAGE2D, 16, 8, 0, 0, 0, 0, rgba16x8), nullptr, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"bad flags", CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_INVALID_VALUE},
        {"YUV array", 0, fmt(0x10C4, CL_UNSIGNED_INT8), desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 4, 4, 0, 2), nullptr,
         CL_INVALID_VALUE},
        {"YUV over a buffer", 0, fmt(0x10C4, CL_UNSIGNED_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 0, 0, buf),
         nullptr, CL_INVALID_VALUE},
        {"host pointer without flag", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), host.data(), CL_INVALID_HOST_PTR},
        {"host pointer with a parent", CL_MEM_COPY_HOST_PTR, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 0, 0, buf),
         host.data(), CL_INVALID_VALUE},
        {"copy without host pointer", CL_MEM_COPY_HOST_PTR, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_INVALID_HOST_PTR},
        {"row pitch without host pointer", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 64), nullptr,
         CL_INVALID_IMAGE_SIZE},
        {"row pitch below the row", CL_MEM_COPY_HOST_PTR, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 12),
         host.data(), CL_INVALID_IMAGE_SIZE},
        {"row pitch off the element", CL_MEM_COPY_HOST_PTR, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 18),
         host.data(), CL_INVALID_IMAGE_SIZE},
        {"slice pitch off the row pitch", CL_MEM_COPY_HOST_PTR, rgba8, desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, 2, 0, 16, 72),
         host.data(), CL_INVALID_IMAGE_SIZE},
        {"buffer image pitch off the alignment", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, 32, 0, buf), nullptr,
         CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {"alpha read-only", CL_MEM_READ_ONLY, fmt(CL_A, CL_SNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_IMAGE_FORMAT_NOT_SUPPORTED},
        {"alpha write-only", CL_MEM_WRITE_ONLY, fmt(CL_A, CL_SNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_SUCCESS},
        {"alpha read-write", CL_MEM_READ_WRITE, fmt(CL_A, CL_FLOAT), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_SUCCESS},
        {"alpha 8 write-only", CL_MEM_WRITE_ONLY, fmt(CL_A, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_IMAGE_FORMAT_NOT_SUPPORTED},
        {"sRGBA read-write", 0, fmt(CL_sRGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_IMAGE_FORMAT_NOT_SUPPORTED},
        {"sRGBA read-only", CL_MEM_READ_ONLY, fmt(CL_sRGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr,
         CL_SUCCESS},
        {"depth 3D", 0, fmt(CL_DEPTH, CL_FLOAT), desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, 2), nullptr,
         CL_IMAGE_FORMAT_NOT_SUPPORTED},
        {"depth 2D", 0, fmt(CL_DEPTH, CL_FLOAT), desc(CL_MEM_OBJECT_IMAGE2D, 4, 4), nullptr, CL_SUCCESS},
        {"depth 2D array", 0, fmt(CL_DEPTH, CL_UNORM_INT16), desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 4, 4, 0, 3), nullptr,
         CL_SUCCESS},
        {"depth 1D", 0, fmt(CL_DEPTH, CL_FLOAT), desc(CL_MEM_OBJECT_IMAGE1D, 8), nullptr, CL_SUCCESS},
        {"beyond the 2D width", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 65537, 1), nullptr, CL_INVALID_IMAGE_SIZE},
        {"beyond the array size", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 4, 0, 0, 2049), nullptr,
         CL_INVALID_IMAGE_SIZE},
        {"1D buffer beyond its width", 0, fmt(CL_R, CL_UNSIGNED_INT8),
         desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 65537, 0, 0, 0, 0, 0, buf), nullptr, CL_INVALID_IMAGE_SIZE},
        {"buffer too small", 0, rgba8, desc(CL_MEM_OBJECT_IMAGE2D, 64, 257, 0, 0, 0, 0, buf), nullptr,
         CL_INVALID_MEM_OBJECT},
    };
    // Near the end, the 1D buffer row of 65537 one-byte pixels exceeds both the width limit and
    // the 65536-byte buffer; the size error shows that the limit is checked first. The last row
    // passes the limits but needs 64 * 4 * 257 = 65792 bytes, so the buffer itself is refused.
    for (const Row &r : rows) {
        cl_image_format f = r.format;
        cl_image_desc d = r.d;
        EXPECT_EQ(create_error(r.flags, f, d, r.host), r.error) << r.what;
    }
    // Null arguments do not fit the table, whose rows pass a context, a format and a descriptor.
    // Neighbouring calls expect different codes, so an error left over from the previous call
    // cannot pass.
    cl_image_format f = rgba8;
    cl_image_desc d = desc(CL_MEM_OBJECT_IMAGE2D, 4, 4);
    cl_int error = 1;
    EXPECT_EQ(clCreateImage(nullptr, 0, &f, &d, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    EXPECT_EQ(clCreateImage(context_, 0, nullptr, &d, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    EXPECT_EQ(clCreateImage(context_, 0, &f, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_IMAGE_DESCRIPTOR);
}

// The older entry points take sizes and pitches as plain arguments. The first half expects the
// same refusals as clCreateImage, the second half checks what a successful call stores.
TEST_F(VclImageTest, TwoAndThreeDimensionalCreationCalls)
{
    cl_image_format f = fmt(CL_RG, CL_UNSIGNED_INT16);
    cl_int error = 1;
    EXPECT_EQ(clCreateImage2D(context_, 0, &f, 4, 0, 0, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_IMAGE_SIZE);
    EXPECT_EQ(clCreateImage3D(context_, 0, &f, 4, 4, 0, 0, 0, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_IMAGE_SIZE);
    // 32 would be a legal pitch for a 16-byte row; it is refused because a pitch describes host
    // memory and no host pointer is given.
    EXPECT_EQ(clCreateImage2D(context_, 0, &f, 4, 4, 32, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_IMAGE_SIZE);
    // The address of the format merely serves as a non-null host pointer; without a host pointer
    // flag the call is refused.
    EXPECT_EQ(clCreateImage3D(context_, 0, &f, 4, 4, 2, 0, 0, &f, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_HOST_PTR);
    // Four slices of 48 bytes. A row holds 3 * 4 = 12 bytes of pixels in a pitch of 16, and a
    // slice spans three row pitches although only two rows are used, so both kinds of padding are
    // present.
    std::vector<unsigned char> host = pattern(48 * 4);
    cl_mem three = clCreateImage3D(context_, CL_MEM_COPY_HOST_PTR, &f, 3, 2, 4, 16, 48, host.data(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Created without the fixture's helper, so the handle has to be added to the release list by
    // hand.
    buffers_.push_back(three);
    // The image reports the pitches given with the host data, not the tight 12 and 24.
    EXPECT_EQ(info_size(three, CL_IMAGE_ROW_PITCH), 16u);
    EXPECT_EQ(info_size(three, CL_IMAGE_SLICE_PITCH), 48u);
    EXPECT_EQ(info_size(three, CL_IMAGE_DEPTH), 4u);
    // The contents came from the host rows at their pitches: 12 of 16
    // bytes.
    std::vector<unsigned char> out(3 * 4 * 2 * 4, 0xEE);
    const size_t origin[3] = {0, 0, 0}, region[3] = {3, 2, 4};
    // Pitches of 0 ask for tightly packed output: 12 bytes a row and 24 a slice.
    ASSERT_EQ(clEnqueueReadImage(q_, three, CL_TRUE, origin, region, 0, 0, out.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // The output is indexed tightly and the host data by its pitches. For z = 1, y = 1 that
    // compares output byte 36 with host byte 64.
    for (size_t z = 0; z < 4; z++)
        for (size_t y = 0; y < 2; y++)
            EXPECT_EQ(memcmp(&out[(z * 2 + y) * 12], &host[z * 48 + y * 16], 12), 0) << z << " " << y;
    cl_mem two = clCreateImage2D(context_, CL_MEM_READ_ONLY, &f, 5, 7, 0, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    buffers_.push_back(two);
    // Without a host pointer the reported row pitch is the tight one, 5 * 4 = 20 bytes.
    EXPECT_EQ(info_size(two, CL_IMAGE_ROW_PITCH), 20u);
    EXPECT_EQ(info_size(two, CL_IMAGE_HEIGHT), 7u);
}

// Runs the same queries on six image kinds. A dimension that a kind does not have is reported as
// 0, and the slice pitch is 0 for kinds without slices or layers.
TEST_F(VclImageTest, ImageInformationByKind)
{
    cl_mem buf = buffer(4096);
    struct Row {
        cl_image_desc d;
        size_t element, row, slice, height, depth, array;
    };
    // With 16 pixels of 4 bytes the row pitch is 64. The 3D image and the 2D array have slices of
    // 64 * 8 = 512, while a layer of the 1D array is a single row, so its slice pitch equals the
    // row pitch.
    const Row rows[] = {
        {desc(CL_MEM_OBJECT_IMAGE2D, 16, 8), 4, 64, 0, 8, 0, 0},
        {desc(CL_MEM_OBJECT_IMAGE3D, 16, 8, 3), 4, 64, 512, 8, 3, 0},
        {desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 16, 8, 0, 5), 4, 64, 512, 8, 0, 5},
        {desc(CL_MEM_OBJECT_IMAGE1D, 16), 4, 64, 0, 0, 0, 0},
        {desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 16, 0, 0, 6), 4, 64, 64, 0, 0, 6},
        {desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 16, 0, 0, 0, 0, 0, buf), 4, 64, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        cl_mem m = made(0, fmt(CL_RGBA, CL_UNORM_INT8), r.d);
        ASSERT_NE(m, nullptr) << std::hex << r.d.image_type;
        EXPECT_EQ(info_size(m, CL_IMAGE_ELEMENT_SIZE), r.element);
        EXPECT_EQ(info_size(m, CL_IMAGE_ROW_PITCH), r.row) << std::hex << r.d.image_type;
        EXPECT_EQ(info_size(m, CL_IMAGE_SLICE_PITCH), r.slice) << std::hex << r.d.image_type;
        EXPECT_EQ(info_size(m, CL_IMAGE_WIDTH), 16u);
        EXPECT_EQ(info_size(m, CL_IMAGE_HEIGHT), r.height) << std::hex << r.d.image_type;
        EXPECT_EQ(info_size(m, CL_IMAGE_DEPTH), r.depth) << std::hex << r.d.image_type;
        EXPECT_EQ(info_size(m, CL_IMAGE_ARRAY_SIZE), r.array) << std::hex << r.d.image_type;
        // A non-null start value, which is not dereferenced: for the kinds without a parent the
        // query has to write null over it.
        cl_mem parent = reinterpret_cast<cl_mem>(1);
        EXPECT_EQ(clGetImageInfo(m, CL_IMAGE_BUFFER, sizeof parent, &parent, nullptr), CL_SUCCESS);
        EXPECT_EQ(parent, r.d.mem_object);
        cl_uint mips = 7;
        size_t size = 0;
        // The mip count is a cl_uint, so the returned size is 4 and not that of a size_t; the
        // format queried next is two cl_uint, 8 bytes.
        EXPECT_EQ(clGetImageInfo(m, CL_IMAGE_NUM_MIP_LEVELS, sizeof mips, &mips, &size), CL_SUCCESS);
        EXPECT_EQ(mips, 0u);
        EXPECT_EQ(size, 4u);
        cl_image_format f{};
        EXPECT_EQ(clGetImageInfo(m, CL_IMAGE_FORMAT, sizeof f, &f, &size), CL_SUCCESS);
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(f.image_channel_order, static_cast<cl_uint>(CL_RGBA));
        cl_mem_object_type type = 0;
        EXPECT_EQ(clGetMemObjectInfo(m, CL_MEM_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
        EXPECT_EQ(type, r.d.image_type);
        // An unknown name is refused, and so is a known one when the given space is smaller than
        // its value: 4 bytes cannot hold a size_t of 8.
        EXPECT_EQ(clGetImageInfo(m, 0x111B, sizeof size, &size, nullptr), CL_INVALID_VALUE);
        EXPECT_EQ(clGetImageInfo(m, CL_IMAGE_WIDTH, 4, &size, nullptr), CL_INVALID_VALUE);
    }
    size_t size;
    // A valid handle of the wrong kind gets the same error as a null one.
    EXPECT_EQ(clGetImageInfo(buf, CL_IMAGE_WIDTH, sizeof size, &size, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clGetImageInfo(nullptr, CL_IMAGE_WIDTH, sizeof size, &size, nullptr), CL_INVALID_MEM_OBJECT);
}

TEST_F(VclImageTest, TwoDimensionalImageOverABufferSharesItsRows)
{
    // 10 pixels round up to the pitch alignment of 64.
    cl_mem buf = buffer(256 * 3);
    // A row has 10 * 4 = 40 bytes of pixels, but the pitch becomes 64 * 4 = 256, so three rows
    // fill the 768-byte buffer exactly.
    cl_mem m = made(0, fmt(CL_RGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 10, 3, 0, 0, 0, 0, buf));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(info_size(m, CL_IMAGE_ROW_PITCH), 256u);
    cl_mem parent = nullptr;
    ASSERT_EQ(clGetImageInfo(m, CL_IMAGE_BUFFER, sizeof parent, &parent, nullptr), CL_SUCCESS);
    EXPECT_EQ(parent, buf);
    std::vector<unsigned char> pixels = pattern(10 * 3 * 4);
    const size_t origin[3] = {0, 0, 0}, region[3] = {10, 3, 1};
    ASSERT_EQ(clEnqueueWriteImage(q_, m, CL_TRUE, origin, region, 0, 0, pixels.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // Reads through the buffer, not the image, so the data only matches if the image writes
    // straight into the buffer's memory at the padded pitch.
    std::vector<unsigned char> rows = read_all(buf, 256 * 3);
    for (size_t y = 0; y < 3; y++)
        EXPECT_EQ(memcmp(&rows[y * 256], &pixels[y * 40], 40), 0) << y;
    // A buffer whose size is no multiple of the element size.
    cl_mem odd = buffer(256 * 3 + 2);
    EXPECT_EQ(create_error(0, fmt(CL_RGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 10, 3, 0, 0, 0, 0, odd)),
              CL_INVALID_IMAGE_DESCRIPTOR);
}

// Builds a chain of three images, RGBA, sRGBA over it and RGBA over that, and checks that they
// report one parent and see one set of bytes.
TEST_F(VclImageTest, SrgbImageOverAnRgbaImageSharesItsMemory)
{
    std::vector<unsigned char> pixels = pattern(8 * 4 * 4, 3);
    cl_mem rgba =
        made(CL_MEM_COPY_HOST_PTR, fmt(CL_RGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 8, 4), pixels.data());
    // Read-only is needed here: sRGBA with default flags is refused as an unsupported format.
    cl_mem srgba =
        made(CL_MEM_READ_ONLY, fmt(CL_sRGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 8, 4, 0, 0, 0, 0, rgba));
    ASSERT_NE(srgba, nullptr);
    cl_mem parent = nullptr;
    ASSERT_EQ(clGetImageInfo(srgba, CL_IMAGE_BUFFER, sizeof parent, &parent, nullptr), CL_SUCCESS);
    EXPECT_EQ(parent, rgba);
    // An image over the sRGBA one names its root.
    cl_mem again = made(0, fmt(CL_RGBA, CL_UNORM_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 8, 4, 0, 0, 0, 0, srgba));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(clGetImageInfo(again, CL_IMAGE_BUFFER, sizeof parent, &parent, nullptr), CL_SUCCESS);
    EXPECT_EQ(parent, rgba);
    // The same bytes through each, also after a write through one of them.
    std::vector<unsigned char> out(pixels.size(), 0);
    const size_t origin[3] = {0, 0, 0}, region[3] = {8, 4, 1};
    // Reading through the sRGBA view returns the stored bytes as they are, without a colour
    // conversion.
    ASSERT_EQ(clEnqueueReadImage(q_, srgba, CL_TRUE, origin, region, 0, 0, out.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(out, pixels);
    // Seed 9 against seed 3 changes each byte, so stale data in any position would show in the
    // comparison.
    std::vector<unsigned char> other = pattern(pixels.size(), 9);
    ASSERT_EQ(clEnqueueWriteImage(q_, again, CL_TRUE, origin, region, 0, 0, other.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(clEnqueueReadImage(q_, srgba, CL_TRUE, origin, region, 0, 0, out.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(out, other);
    // The parent outlives its handle while the image over it lives.
    ASSERT_EQ(clReleaseMemObject(rgba), CL_SUCCESS);
    // The release above gave up the test's reference, so the handle must leave the list or it
    // would be released a second time. Erasing the first entry is right only because rgba was the
    // first object this test created; a buffer or image made before it would break that.
    buffers_.erase(buffers_.begin());
    ASSERT_EQ(clEnqueueReadImage(q_, srgba, CL_TRUE, origin, region, 0, 0, out.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(out, other);
}

// The client sees an ordinary alpha image with no parent, while the object underneath is a red
// image of the same size per pixel. The test looks at both sides: first the public queries, then
// the object behind the handle.
TEST_F(VclImageTest, AlphaEightBitImageIsAnAliasOfRed)
{
    std::vector<unsigned char> pixels = pattern(6 * 5, 4);
    cl_mem m = made(CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, fmt(CL_A, CL_UNORM_INT8),
                    desc(CL_MEM_OBJECT_IMAGE2D, 6, 5), pixels.data());
    ASSERT_NE(m, nullptr);
    cl_image_format f{};
    ASSERT_EQ(clGetImageInfo(m, CL_IMAGE_FORMAT, sizeof f, &f, nullptr), CL_SUCCESS);
    EXPECT_EQ(f.image_channel_order, static_cast<cl_uint>(CL_A));
    // Non-null at the start, so the null below must come from the query: the red image under the
    // alias is not shown to the client.
    cl_mem parent = reinterpret_cast<cl_mem>(1);
    ASSERT_EQ(clGetImageInfo(m, CL_IMAGE_BUFFER, sizeof parent, &parent, nullptr), CL_SUCCESS);
    EXPECT_EQ(parent, nullptr);
    // Goes past the API to the internal object, since the root and the alias flag cannot be seen
    // through the queries above.
    auto *object = vcl_mem_object::from_handle(m);
    ASSERT_NE(object->root, nullptr);
    EXPECT_EQ(object->root->u.image.format, idx(CL_R, CL_UNORM_INT8));
    EXPECT_NE(object->flags & VCL_MEM_IMAGE_ALIAS, 0u);
    std::vector<unsigned char> out(pixels.size(), 0);
    const size_t origin[3] = {0, 0, 0}, region[3] = {6, 5, 1};
    ASSERT_EQ(clEnqueueReadImage(q_, m, CL_TRUE, origin, region, 0, 0, out.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(out, pixels);
}

// Works on backings directly, without a cl_mem: one comes from the create function, the other is
// built by hand and then initialised, and both must end up with the same layout.
TEST_F(VclImageTest, BackingInitialisedInPlaceAndMappedOnFirstUse)
{
    cctx_device_context *ctx = vcl_context::from_handle(context_)->device_context;
    // Unlike cl_image_desc in the tests above, which leaves unused dimensions at 0, this
    // descriptor sets depth and array size to 1 for a 2D image.
    vcl_image_descriptor d{};
    d.kind = VCL_IMAGE_KIND_2D;
    d.width = 16;
    d.height = 4;
    d.depth = 1;
    d.array_size = 1;
    const vcl_image_format rgba8 = idx(CL_RGBA, CL_UNORM_INT8);
    vcl_mem_backing *made = nullptr;
    ASSERT_EQ(vcl_image_backing_create(ctx, &made, 0, rgba8, &d, nullptr), VCL_STATUS_SUCCESS);
    auto *image = static_cast<vcl_image_backing *>(made);
    EXPECT_TRUE(image->mutex_made);
    // A backing with a surface is not made again.
    EXPECT_EQ(made->init_image(0, &d), VCL_STATUS_UNREPRESENTABLE);

    // An allocated backing of a format gets its surface from init_image.
    auto *fresh = vcl_heap_new<vcl_image_backing>(ctx);
    ASSERT_NE(fresh, nullptr);
    fresh->kind = VCL_BACKING_IMAGE;
    fresh->ctx = ctx;
    // The flag records whether the mutex really exists, as pthread_mutex_init returns 0 on
    // success.
    fresh->mutex_made = pthread_mutex_init(&fresh->mapping_mutex, nullptr) == 0;
    fresh->channel_order = rgba8.order;
    fresh->channel_type = rgba8.type;
    ASSERT_EQ(fresh->init_image(0, &d), VCL_STATUS_SUCCESS);
    EXPECT_NE(fresh->surface, nullptr);
    EXPECT_EQ(fresh->element_size, 4u);
    // The created backing serves as the reference: surface word, pitches and content size must
    // match it, whatever padding the surface has.
    EXPECT_EQ(fresh->word, image->word);
    uint64_t row = 0, slice = 0, made_row = 0, made_slice = 0;
    fresh->pitches(&row, &slice);
    made->pitches(&made_row, &made_slice);
    EXPECT_EQ(row, made_row);
    EXPECT_EQ(slice, made_slice);
    EXPECT_EQ(fresh->content_size(), made->content_size());

    // Without its mapping the first CPU access maps the surface again.
    unsigned char *cpu = static_cast<unsigned char *>(fresh->cpu_pointer());
    ASSERT_NE(cpu, nullptr);
    // A marker written through the first mapping, to be found again through the second.
    cpu[5] = 0x42;
    // Three steps undo the mapping: release it, clear the record of it, and reset the flag. The
    // surface stays allocated, so its contents must survive.
    cmem_mapping_release(&fresh->mapping);
    fresh->mapping = cmem_mapping{};
    fresh->mapped.store(false);
    // The old pointer is dead once the mapping is released, and the new one may be another
    // address, so the marker is read through the new pointer.
    unsigned char *again = static_cast<unsigned char *>(fresh->cpu_pointer());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(fresh->mapped.load());
    EXPECT_EQ(again[5], 0x42);
    // These backings belong to no memory object and are not on the fixture's list, so the test
    // drops them itself.
    vcl_mem_backing_release(fresh);
    vcl_mem_backing_release(made);
}

TEST_F(VclImageTest, YuvImageTakesItsOwnBytesFromTheHost)
{
    // Exactly the image's bytes: a padded surface must not read past them.
    std::vector<unsigned char> host = pattern(8 * 6 * 4, 6);
    cl_mem m =
        made(CL_MEM_COPY_HOST_PTR, fmt(0x10C4, CL_UNSIGNED_INT8), desc(CL_MEM_OBJECT_IMAGE2D, 8, 6), host.data());
    ASSERT_NE(m, nullptr);
    auto *object = vcl_mem_object::from_handle(m);
    EXPECT_NE(object->flags & VCL_MEM_YUV, 0u);
    vcl_mem_backing *storage = vcl_mem_object_peek_storage(object);
    ASSERT_NE(storage, nullptr);
    // The storage may be larger than the host data because of padding, hence at least and not
    // equal; the comparison that follows covers just the 192 host bytes.
    ASSERT_GE(storage->content_size(), host.size());
    EXPECT_EQ(memcmp(storage->cpu_pointer(), host.data(), host.size()), 0);
}

// Without the EGL side linked no EGL display is known: an image over an
// EGL image is refused as a display without a device context is.
TEST_F(VclImageTest, EglImagesNeedTheEglSide)
{
    // Two local addresses give non-null handles, so the refusal is not about a missing argument.
    int display = 0, image = 0;
    cl_int error = 1;
    EXPECT_EQ(clCreateFromEGLImageKHR(context_, &display, &image, CL_MEM_READ_ONLY, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
}

} // namespace
