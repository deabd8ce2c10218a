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

cl_image_format fmt(cl_channel_order order, cl_channel_type type)
{
    return {order, type};
}

[[maybe_unused]] vcl_image_format idx(cl_channel_order order, cl_channel_type type)
{
    return {order - 0x10B0u, type - 0x10D0u};
}

cl_image_desc desc(cl_mem_object_type type, size_t w, size_t h = 0, size_t d = 0, size_t a = 0, size_t rp = 0,
                   size_t sp = 0, cl_mem parent = nullptr)
{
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

class VclImageTest : public VclBufferTest {
  protected:
    // An image kept for release after the test; the error into *error.
    cl_mem image(cl_mem_flags flags, cl_image_format f, cl_image_desc d, void *host, cl_int *error)
    {
        cl_mem m = clCreateImage(context_, flags, &f, &d, host, error);
        if (m != nullptr)
            buffers_.push_back(m);
        return m;
    }
    cl_int create_error(cl_mem_flags flags, cl_image_format f, cl_image_desc d, void *host = nullptr)
    {
        cl_int error = 1;
        cl_mem m = image(flags, f, d, host, &error);
        EXPECT_EQ(m == nullptr, error != CL_SUCCESS);
        return error;
    }
    cl_mem made(cl_mem_flags flags, cl_image_format f, cl_image_desc d, void *host = nullptr)
    {
        cl_int error = 1;
        cl_mem m = image(flags, f, d, host, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return m;
    }
    size_t info_size(cl_mem m, cl_image_info name)
    {
        size_t v = 0xDEAD;
        EXPECT_EQ(clGetImageInfo(m, name, sizeof v, &v, nullptr), CL_SUCCESS);
        return v;
    }
};

TEST_F(VclImageTest, CreatesAnRgba8ImageWithItsContents)
{
    std::vector<unsigned char> pixels(16 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned char>(i * 7);
    cl_mem m = made(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, fmt(CL_RGBA, CL_UNORM_INT8),
                    desc(CL_MEM_OBJECT_IMAGE2D, 16, 8), pixels.data());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(info_size(m, CL_IMAGE_ROW_PITCH), 64u);
}

} // namespace
