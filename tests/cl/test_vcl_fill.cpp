// Fill commands through clEnqueueFillBuffer and clEnqueueFillImage: the
// checks in their order, the built-in kernel each dispatches with its
// arguments, work sizes, offset and command type, the colour conversions
// of alpha and sRGB images, and the image checks of kernel arguments. The
// kernels never run: commands wait behind a user event while a test reads
// their payloads.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_fill.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_kernel_cache.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_payload_table.h"
#include "cl/src/vexa_vcl_program.h"
#include "cl/src/vexa_vcl_status.h"
#include "memory/vexa_cmem_gpu.h"
#include "programs/cl/vexa_cpom_cl.h"
#include "tests/cl/vcl_test_dispatches.h"
#include "tests/cl/vcl_test_programs.h"

namespace {

// What one fill dispatched.
struct Dispatch {
    // Stays empty when the command has no kernel dispatch to read; read() then returns with only
    // `type` filled in.
    std::string kernel;
    cl_command_type type = 0;
    uint64_t offset[3] = {};
    uint64_t size[3] = {};
    std::vector<uint8_t> value;       // argument 1
    vcl_mem_object *object = nullptr; // argument 0
};

// Memory objects and events made through the helpers go into `mems_` and `events_`, so a test that
// calls an entry point directly has to add its event itself. The helpers pass `gate_` as the wait
// list, which is what keeps a command in place for read().
class VclFillTest : public VclBuiltinKernelTest {
  protected:
    // A null handle is passed on but not recorded. As buffer() and image() report a failure
    // without ending the test, their callers can be handed null.
    cl_mem keep(cl_mem m)
    {
        if (m != nullptr)
            mems_.push_back(m);
        return m;
    }
    cl_mem buffer(size_t size)
    {
        cl_int error = 1;
        cl_mem m = clCreateBuffer(context_, CL_MEM_READ_WRITE, size, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return keep(m);
    }
    // Sizes that a kind does not use stay 0: a 1D array 16 wide with 4 layers is given as w = 16,
    // h = 0, d = 0, a = 4.
    cl_mem image(cl_channel_order order, cl_channel_type type, cl_mem_object_type kind, size_t w, size_t h = 0,
                 size_t d = 0, size_t a = 0, cl_mem_flags flags = 0)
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
        EXPECT_EQ(error, CL_SUCCESS) << order << " " << type;
        return keep(m);
    }
    // The dispatch of the command behind `e`.
    Dispatch read(cl_event e)
    {
        // Argument value, offsets and sizes are copied from the payload, while `object` stays a
        // plain pointer that holds no reference. The payload is read where it lies, so call this
        // while the command is still held back.
        Dispatch out;
        EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_TYPE, sizeof out.type, &out.type, nullptr), CL_SUCCESS);
        vcl_command *command = vcl_event::from_handle(e)->submission.command;
        // An event without a dispatch is a valid case, not an error: the test sees it as an empty
        // kernel name and a null object.
        if (command == nullptr || command->work == nullptr || command->kernel == nullptr)
            return out;
        auto *p = static_cast<vcl_dispatch_payload *>(command->work);
        vcl_kernel *kernel = static_cast<vcl_kernel *>(command->kernel);
        out.kernel = kernel->name;
        // Taken from the kernel and not from the payload, so it shows what is bound now. Fills of
        // one kind share a kernel, so the object is that of the fill in question only if read() is
        // called before the next such fill.
        out.object = static_cast<vcl_mem_object *>(kernel->args[0].object);
        const vcl_payload_interface_table *table = p->shape->table;
        // For an argument passed by value, offsets[0] is its position in the payload's first block
        // and offsets[1] its size in bytes; a 4-byte pattern gives a `value` of 4 bytes.
        const vcl_payload_interface_entry &value = table->entries[1];
        const uint8_t *at = p->first_block + value.offsets[0];
        out.value.assign(at, at + value.offsets[1]);
        // Entries for the implicit values follow those of the arguments: arg_count + 2 is the
        // global offset and arg_count + 3 the global size. For a kernel with two arguments these
        // are entries 4 and 5.
        const uint8_t *offset = p->first_block + table->entries[table->arg_count + 2].offsets[0];
        const uint8_t *size = p->first_block + table->entries[table->arg_count + 3].offsets[0];
        // Each is three 64-bit numbers in a row, so dimension 2 lies 16 bytes after dimension 0.
        for (int d = 0; d < 3; d++) {
            out.offset[d] = vcl_test_get<uint64_t>(offset + 8 * d);
            out.size[d] = vcl_test_get<uint64_t>(size + 8 * d);
        }
        return out;
    }
    // Enqueues behind `gate_` and records the event only when the call succeeded and the caller
    // asked for one; after a failure there is nothing to release.
    cl_int fill(cl_mem m, const void *pattern, size_t pattern_size, size_t offset, size_t size, cl_event *out)
    {
        cl_int error = clEnqueueFillBuffer(queue_, m, pattern, pattern_size, offset, size, 1, &gate_, out);
        if (error == CL_SUCCESS && out != nullptr)
            events_.push_back(*out);
        return error;
    }
    // The colour is untyped because the image's channel type decides whether its four 32-bit
    // values are floats, signed or unsigned integers.
    cl_int fill_image(cl_mem m, const void *color, const size_t *origin, const size_t *region, cl_event *out)
    {
        cl_int error = clEnqueueFillImage(queue_, m, color, origin, region, 1, &gate_, out);
        if (error == CL_SUCCESS && out != nullptr)
            events_.push_back(*out);
        return error;
    }
};

TEST_F(VclFillTest, FillBufferChecksInTheirOrder)
{
    cl_mem b = buffer(1024);
    cl_mem img = image(CL_RGBA, CL_UNORM_INT8, CL_MEM_OBJECT_IMAGE2D, 4, 4);
    // As long as the largest size in the table, so the row with pattern size 256 still describes a
    // real array.
    const uint8_t pattern[256] = {};
    // A live object of the wrong kind, not a null or a wild pointer: the wait-list check has to
    // tell events from other objects.
    cl_event bad = reinterpret_cast<cl_event>(b);
    struct Row {
        const char *what;
        cl_command_queue queue;
        cl_mem m;
        const void *pattern;
        size_t pattern_size, offset, size;
        const cl_event *waits;
        cl_int error;
    };
    // Pattern sizes are powers of two from 1 to 128, so 3, 0 and 256 fail, and offset and size
    // must both be multiples of the pattern. An offset of 1024 in a buffer of 1024 fails even with
    // size 0, as the offset itself must lie inside. In "past the end" both numbers are multiples
    // of 4, but 512 + 516 = 1028 exceeds 1024.
    const Row rows[] = {
        {"no queue", nullptr, b, pattern, 4, 0, 4, nullptr, CL_INVALID_COMMAND_QUEUE},
        {"an image", queue_, img, pattern, 4, 0, 4, nullptr, CL_INVALID_MEM_OBJECT},
        {"no memory", queue_, nullptr, pattern, 4, 0, 4, nullptr, CL_INVALID_MEM_OBJECT},
        {"no pattern", queue_, b, nullptr, 4, 0, 4, nullptr, CL_INVALID_VALUE},
        {"pattern size 3", queue_, b, pattern, 3, 0, 3, nullptr, CL_INVALID_VALUE},
        {"pattern size 256", queue_, b, pattern, 256, 0, 256, nullptr, CL_INVALID_VALUE},
        {"pattern size 0", queue_, b, pattern, 0, 0, 4, nullptr, CL_INVALID_VALUE},
        {"offset 8 of 16", queue_, b, pattern, 16, 8, 16, nullptr, CL_INVALID_VALUE},
        {"size 8 of 16", queue_, b, pattern, 16, 0, 8, nullptr, CL_INVALID_VALUE},
        {"offset at the end", queue_, b, pattern, 1, 1024, 0, nullptr, CL_INVALID_VALUE},
        {"past the end", queue_, b, pattern, 4, 512, 516, nullptr, CL_INVALID_VALUE},
        {"bad wait list", queue_, b, pattern, 4, 0, 4, &bad, CL_INVALID_EVENT_WAIT_LIST},
        // A bad pattern is found before a bad wait list.
        {"pattern before wait list", queue_, b, pattern, 3, 0, 3, &bad, CL_INVALID_VALUE},
    };
    // `r.waits != nullptr` doubles as the event count: 1 for a row with a wait list, otherwise 0,
    // so count and list agree in each row.
    for (const Row &r : rows)
        EXPECT_EQ(clEnqueueFillBuffer(r.queue, r.m, r.pattern, r.pattern_size, r.offset, r.size, r.waits != nullptr,
                                      r.waits, nullptr),
                  r.error)
            << r.what;
}

TEST_F(VclFillTest, FillBufferDispatchesOneWorkItemPerPattern)
{
    cl_mem b = buffer(1024);
    struct Row {
        size_t pattern_size, offset, size;
        const char *kernel;
        uint64_t items, first;
    };
    // `items` is size / pattern_size and `first` is offset / pattern_size. For {128, 896, 128}
    // that is one item starting at 7, and for {2, 2, 1022} it is 511 items starting at 1. The
    // bound object is the whole buffer, so the start has to come from the global offset.
    const Row rows[] = {
        {4, 0, 1024, "fill_buffer_4", 256, 0}, {1, 3, 5, "fill_buffer_1", 5, 3},
        {16, 64, 128, "fill_buffer_16", 8, 4}, {128, 896, 128, "fill_buffer_128", 1, 7},
        {2, 2, 1022, "fill_buffer_2", 511, 1}, {64, 0, 1024, "fill_buffer_64", 16, 0},
    };
    for (const Row &r : rows) {
        std::vector<uint8_t> pattern(r.pattern_size);
        // Multiplying by 7, an odd number, keeps all bytes distinct even at 128 of them, so a
        // shortened, shifted or repeated pattern cannot compare equal.
        for (size_t i = 0; i < pattern.size(); i++)
            pattern[i] = static_cast<uint8_t>(0xA0 + i * 7);
        cl_event e = nullptr;
        ASSERT_EQ(fill(b, pattern.data(), pattern.size(), r.offset, r.size, &e), CL_SUCCESS) << r.kernel;
        const Dispatch d = read(e);
        EXPECT_EQ(d.type, static_cast<cl_command_type>(CL_COMMAND_FILL_BUFFER)) << r.kernel;
        EXPECT_EQ(d.kernel, r.kernel);
        EXPECT_EQ(d.object, vcl_mem_object::from_handle(b)) << r.kernel;
        EXPECT_EQ(d.value, pattern) << r.kernel;
        EXPECT_EQ(d.size[0], r.items) << r.kernel;
        EXPECT_EQ(d.size[1], 1u) << r.kernel;
        EXPECT_EQ(d.size[2], 1u) << r.kernel;
        EXPECT_EQ(d.offset[0], r.first) << r.kernel;
        EXPECT_EQ(d.offset[1], 0u) << r.kernel;
    }
}

TEST_F(VclFillTest, AnEmptyFillDispatchesNothing)
{
    cl_mem b = buffer(64);
    const uint32_t pattern = 7;
    cl_event e = nullptr;
    // Called directly and without a wait list, so the event can complete without the gate. A size
    // of 0 is valid here because the offset 0 lies inside the buffer.
    ASSERT_EQ(clEnqueueFillBuffer(queue_, b, &pattern, sizeof pattern, 0, 0, 0, nullptr, &e), CL_SUCCESS);
    events_.push_back(e);
    ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    // Even with nothing to run, the event must carry the type of the call that made it.
    EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_FILL_BUFFER));
    vcl_command *command = vcl_event::from_handle(e)->submission.command;
    // After completion the command may be gone or still be there without a kernel; both mean that
    // nothing was dispatched.
    EXPECT_TRUE(command == nullptr || command->kernel == nullptr) << "no kernel dispatched";
}

TEST_F(VclFillTest, FillImageChecksInTheirOrder)
{
    cl_mem two = image(CL_RGBA, CL_UNORM_INT8, CL_MEM_OBJECT_IMAGE2D, 8, 8);
    cl_mem yuv = image(0x10C4, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE2D, 8, 8);
    cl_mem b = buffer(64);
    const float color[4] = {1, 0, 0, 1};
    // Each array breaks one rule for an 8 by 8 image: `zero` has no height, `past` is 9 wide, and
    // `o1` starts at z = 1, which a 2D image does not have.
    const size_t o[3] = {0, 0, 0}, r[3] = {8, 8, 1}, zero[3] = {8, 0, 1}, past[3] = {9, 8, 1}, o1[3] = {0, 0, 1};
    cl_event bad = reinterpret_cast<cl_event>(b);
    struct Row {
        const char *what;
        cl_command_queue queue;
        cl_mem m;
        const void *color;
        const size_t *origin, *region;
        const cl_event *waits;
        cl_int error;
    };
    // The last row has two faults, a region past the width and a bad wait list. It expects the
    // region's error, which fixes the order of the two checks; the row before it shows that the
    // wait list alone is refused too.
    const Row rows[] = {
        {"no queue", nullptr, two, color, o, r, nullptr, CL_INVALID_COMMAND_QUEUE},
        {"a buffer", queue_, b, color, o, r, nullptr, CL_INVALID_MEM_OBJECT},
        {"YUV", queue_, yuv, color, o, r, nullptr, CL_INVALID_OPERATION},
        {"no colour", queue_, two, nullptr, o, r, nullptr, CL_INVALID_VALUE},
        {"no origin", queue_, two, color, nullptr, r, nullptr, CL_INVALID_VALUE},
        {"no region", queue_, two, color, o, nullptr, nullptr, CL_INVALID_VALUE},
        {"zero region", queue_, two, color, o, zero, nullptr, CL_INVALID_VALUE},
        {"past the width", queue_, two, color, o, past, nullptr, CL_INVALID_VALUE},
        {"a 2D origin in z", queue_, two, color, o1, r, nullptr, CL_INVALID_VALUE},
        {"bad wait list", queue_, two, color, o, r, &bad, CL_INVALID_EVENT_WAIT_LIST},
        {"region before wait list", queue_, two, color, o, past, &bad, CL_INVALID_VALUE},
    };
    for (const Row &row : rows)
        EXPECT_EQ(clEnqueueFillImage(row.queue, row.m, row.color, row.origin, row.region, row.waits != nullptr,
                                     row.waits, nullptr),
                  row.error)
            << row.what;
}

TEST_F(VclFillTest, FillImageKernelsByKindAndColourClass)
{
    struct Row {
        // The images are created while the table is being built, so a failed creation shows up
        // here as null and is caught at the top of the loop.
        cl_mem m;
        size_t origin[3], region[3];
        const char *kernel;
        uint64_t dims;
    };
    // The kernel's name joins the image kind with the colour class of the channel type: float4 for
    // float and normalised types, int4 for signed and uint4 for unsigned integers. Array layers
    // count as a dimension, so a 2D array has 3 dimensions and a 1D array has 2, with the layer in
    // the second place.
    const Row rows[] = {
        {image(CL_RGBA, CL_FLOAT, CL_MEM_OBJECT_IMAGE2D, 8, 8), {1, 2, 0}, {4, 3, 1}, "fill_image2d_float4", 2},
        {image(CL_R, CL_SIGNED_INT16, CL_MEM_OBJECT_IMAGE3D, 8, 8, 4), {1, 1, 1}, {4, 4, 2}, "fill_image3d_int4", 3},
        {image(CL_RGBA, CL_UNSIGNED_INT8, CL_MEM_OBJECT_IMAGE2D_ARRAY, 8, 8, 0, 3),
         {0, 0, 1},
         {8, 8, 2},
         "fill_image2d_array_uint4",
         3},
        {image(CL_RGBA, CL_UNSIGNED_INT32, CL_MEM_OBJECT_IMAGE1D, 16), {5, 0, 0}, {7, 1, 1}, "fill_image1d_uint4", 1},
        {image(CL_R, CL_SIGNED_INT8, CL_MEM_OBJECT_IMAGE1D_ARRAY, 16, 0, 0, 4),
         {2, 1, 0},
         {3, 2, 1},
         "fill_image1d_array_int4",
         2},
        {image(CL_RGBA, CL_UNORM_INT16, CL_MEM_OBJECT_IMAGE2D, 8, 8), {0, 0, 0}, {8, 8, 1}, "fill_image2d_float4", 2},
    };
    // One set of bits serves all rows, as the colour is 16 bytes in each class. The comparison is
    // by bytes, so a conversion between integer and float on the way to the kernel would be
    // noticed.
    const uint32_t color[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    for (const Row &r : rows) {
        ASSERT_NE(r.m, nullptr);
        cl_event e = nullptr;
        ASSERT_EQ(fill_image(r.m, color, r.origin, r.region, &e), CL_SUCCESS) << r.kernel;
        const Dispatch d = read(e);
        EXPECT_EQ(d.type, static_cast<cl_command_type>(CL_COMMAND_FILL_IMAGE)) << r.kernel;
        EXPECT_EQ(d.kernel, r.kernel);
        EXPECT_EQ(d.object, vcl_mem_object::from_handle(r.m)) << "filled as it is: " << r.kernel;
        ASSERT_EQ(d.value.size(), sizeof color) << r.kernel;
        EXPECT_EQ(memcmp(d.value.data(), color, sizeof color), 0) << r.kernel;
        // Dimensions the kernel does not have must come out as size 1 and offset 0. The 1D image
        // with origin 5 and region 7 gives size {7, 1, 1} and offset {5, 0, 0}.
        for (uint64_t i = 0; i < 3; i++) {
            EXPECT_EQ(d.size[i], i < r.dims ? r.region[i] : 1u) << r.kernel << " " << i;
            EXPECT_EQ(d.offset[i], i < r.dims ? r.origin[i] : 0u) << r.kernel << " " << i;
        }
    }
}

TEST_F(VclFillTest, AlphaAndSrgbImagesAreFilledThroughAnAlias)
{
    struct Row {
        cl_channel_order order;
        // `in` is the colour the application passes, `out` the one the kernel must receive as
        // argument 1.
        float in[4], out[4];
        // The internal format stores the channel order relative to 0x10B0, the value of CL_R, so
        // CL_R becomes 0 and CL_RGBA 5.
        uint32_t alias_order; // less 0x10B0
    };
    // For sRGBA, red, green and blue are encoded and alpha is kept: 0.5 becomes 1.055 *
    // 0.5^(1/2.4) - 0.055 = 0.735357, while 0.001 is on the linear part and becomes 12.92 * 0.001
    // = 0.01292. For CL_A, the first and last components change places, so alpha, 0.4, lands in
    // the only channel of the CL_R alias.
    const Row rows[] = {
        {CL_sRGBA, {0.5f, 0.5f, 0.5f, 0.5f}, {0.735357f, 0.735357f, 0.735357f, 0.5f}, CL_RGBA - 0x10B0},
        {CL_sRGBA, {0.0f, 1.0f, 0.001f, 0.25f}, {0.0f, 1.0f, 0.01292f, 0.25f}, CL_RGBA - 0x10B0},
        {CL_A, {0.1f, 0.2f, 0.3f, 0.4f}, {0.4f, 0.2f, 0.3f, 0.1f}, CL_R - 0x10B0},
    };
    const size_t o[3] = {0, 0, 0}, r[3] = {4, 4, 1};
    for (const Row &row : rows) {
        // Kernels only read these formats: a fill still writes them.
        cl_mem m = image(row.order, CL_UNORM_INT8, CL_MEM_OBJECT_IMAGE2D, 4, 4, 0, 0, CL_MEM_READ_ONLY);
        ASSERT_NE(m, nullptr);
        cl_event e = nullptr;
        ASSERT_EQ(fill_image(m, row.in, o, r, &e), CL_SUCCESS) << row.order;
        const Dispatch d = read(e);
        EXPECT_EQ(d.kernel, "fill_image2d_float4");
        ASSERT_NE(d.object, nullptr);
        // The kernel gets a different memory object than the application's image, with an order
        // the kernel can write.
        EXPECT_NE(d.object, vcl_mem_object::from_handle(m)) << row.order;
        EXPECT_EQ(d.object->u.image.format.order, row.alias_order) << row.order;
        ASSERT_EQ(d.value.size(), 16u);
        float out[4];
        memcpy(out, d.value.data(), sizeof out);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(out[i], row.out[i], 1e-6) << row.order << " " << i;
    }
    // Other 8-bit normalised images are filled as they are.
    cl_mem plain = image(CL_RGBA, CL_UNORM_INT8, CL_MEM_OBJECT_IMAGE2D, 4, 4);
    const float color[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    cl_event e = nullptr;
    ASSERT_EQ(fill_image(plain, color, o, r, &e), CL_SUCCESS);
    const Dispatch d = read(e);
    // The counterpart to the rows above: the same colour on an RGBA image reaches the kernel
    // unencoded, and the image itself is bound.
    EXPECT_EQ(d.object, vcl_mem_object::from_handle(plain));
    ASSERT_EQ(d.value.size(), 16u);
    EXPECT_EQ(memcmp(d.value.data(), color, sizeof color), 0);
}

TEST(VclFillColor, SrgbEncoding)
{
    struct Row {
        float in, out;
    };
    // Values outside 0 to 1 are clamped, so -1 gives 0 and 2 gives 1, and NaN gives 0 instead of
    // spreading. 0.0031308 is where the linear part meets the curve: 12.92 * 0.0031308 = 0.04045.
    const Row rows[] = {
        {0.5f, 0.735357f}, {0.0f, 0.0f},       {-1.0f, 0.0f},          {2.0f, 1.0f},
        {1.0f, 1.0f},      {0.001f, 0.01292f}, {0.0031308f, 0.04045f}, {NAN, 0.0f},
    };
    for (const Row &r : rows) {
        const float in[4] = {r.in, r.in, r.in, r.in};
        float out[4];
        // All four components get the same input, which exposes an alpha that is encoded or
        // clamped along with the others.
        vcl_fill_color_to_srgb(in, out);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], r.out, 1e-5) << r.in;
        // Alpha is copied as it is, NaN included.
        EXPECT_EQ(memcmp(&out[3], &in[3], sizeof(float)), 0) << r.in;
    }
    const float in[4] = {1, 2, 3, 4};
    float out[4];
    // Exchanges the first and last components and leaves the middle two: {1, 2, 3, 4} becomes {4,
    // 2, 3, 1}.
    vcl_fill_color_swap_alpha(in, out);
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], 1.0f);
}

TEST_F(VclFillTest, ImageArgumentsAreCheckedAtBindingAndEnqueue)
{
    vcl_context *context = vcl_context::from_handle(context_);
    uint32_t status = 1;
    // Hands the test a reference of its own, given back by vcl_kernel_release at the end.
    vcl_kernel *kernel = vcl_context_get_builtin_kernel(context, "fill_image2d_float4", &status);
    ASSERT_NE(kernel, nullptr) << status;
    cl_kernel k = kernel->handle();
    cl_uint args = 0;
    ASSERT_EQ(clGetKernelInfo(k, CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr), CL_SUCCESS);
    EXPECT_EQ(args, 2u);
    // The fill kernels write their images: a read-only image is refused,
    // as a write-only one is by a read-only argument.
    cl_mem read_only = image(CL_RGBA, CL_FLOAT, CL_MEM_OBJECT_IMAGE2D, 8, 8, 0, 0, CL_MEM_READ_ONLY);
    cl_mem writable = image(CL_RGBA, CL_FLOAT, CL_MEM_OBJECT_IMAGE2D, 8, 8, 0, 0, CL_MEM_WRITE_ONLY);
    // Writable and of the right format, so only its kind, 3D where the kernel takes 2D, can cause
    // the refusal.
    cl_mem three = image(CL_RGBA, CL_FLOAT, CL_MEM_OBJECT_IMAGE3D, 8, 8, 2);
    EXPECT_EQ(clSetKernelArg(k, 0, sizeof read_only, &read_only), CL_INVALID_ARG_VALUE);
    EXPECT_EQ(clSetKernelArg(k, 0, sizeof three, &three), CL_INVALID_ARG_VALUE) << "another kind";
    EXPECT_EQ(clSetKernelArg(k, 0, sizeof writable, &writable), CL_SUCCESS);
    const float color[4] = {1, 2, 3, 4};
    // The colour argument is four 32-bit values, 16 bytes; 8 bytes are refused.
    EXPECT_EQ(clSetKernelArg(k, 1, 8, color), CL_INVALID_ARG_SIZE);
    EXPECT_EQ(clSetKernelArg(k, 1, sizeof color, color), CL_SUCCESS);
    // An image the device's limits no longer take is refused at enqueue.
    vcl_device *device = vcl_context::from_handle(context_)->devices[0];
    const uint64_t kept = device->image2d_max_width;
    // Lowered only after the 8-wide image was bound successfully, so the error must come from a
    // check made at enqueue.
    device->image2d_max_width = 4;
    const size_t global[2] = {8, 8};
    EXPECT_EQ(clEnqueueNDRangeKernel(queue_, k, 2, nullptr, global, nullptr, 0, nullptr, nullptr),
              CL_INVALID_IMAGE_SIZE);
    // Put back before the next enqueue, which needs the real limit. The check above is an EXPECT,
    // so this line is reached even when it fails.
    device->image2d_max_width = kept;
    cl_event e = nullptr;
    // The same kernel and arguments as the refused call: the refusal left the bindings usable.
    ASSERT_EQ(clEnqueueNDRangeKernel(queue_, k, 2, nullptr, global, nullptr, 1, &gate_, &e), CL_SUCCESS);
    events_.push_back(e);
    const Dispatch d = read(e);
    EXPECT_EQ(d.kernel, "fill_image2d_float4");
    EXPECT_EQ(d.size[0], 8u);
    EXPECT_EQ(d.size[1], 8u);
    vcl_kernel_release(kernel);
}

// Fills as an application makes them: the kernels' code goes to the OpenCL
// module's own GPU code heap, nothing holds the commands back, and their
// events complete.
class VclFillRunTest : public VclProgramTest {
  protected:
    void SetUp() override
    {
        VclProgramTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the queue would be made from a context that may not exist.
        if (HasFatalFailure())
            return;
        cl_int error = 1;
        queue_ = clCreateCommandQueueWithProperties(context_, device_, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }
    void TearDown() override
    {
        // `queue_` is null when SetUp stopped early or when a test has already released the queue.
        // Finishing comes first, so no fill is still running when its memory objects are released;
        // the base class takes down the rest last.
        if (queue_ != nullptr) {
            EXPECT_EQ(clFinish(queue_), CL_SUCCESS);
            EXPECT_EQ(clReleaseCommandQueue(queue_), CL_SUCCESS);
        }
        for (cl_mem m : mems_)
            EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
        VclProgramTest::TearDown();
    }
    // Waits for `e`, checks that it completed as a command of `type`, and
    // releases it.
    static void expect_completes(cl_event e, cl_command_type type)
    {
        ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
        // Starts away from CL_COMPLETE, which is 0, so a query that writes nothing cannot pass as
        // completion.
        cl_int status = CL_QUEUED;
        EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr), CL_SUCCESS);
        EXPECT_EQ(status, CL_COMPLETE);
        cl_command_type got = 0;
        EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_TYPE, sizeof got, &got, nullptr), CL_SUCCESS);
        EXPECT_EQ(got, type);
        EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
    }

    // A test that releases the queue itself must set this back to null, or TearDown would release
    // it a second time.
    cl_command_queue queue_ = nullptr;
    // Released in TearDown; a test that releases these objects earlier has to clear the list.
    std::vector<cl_mem> mems_;
};

TEST_F(VclFillRunTest, TheModuleHasItsOwnCodeHeap)
{
    cctx_device_context *ctx = vcl_context::from_handle(context_)->device_context;
    EXPECT_NE(cpom_cl_memory_of(ctx)->code_heap, nullptr);
}

TEST_F(VclFillRunTest, ABufferFillCompletes)
{
    cl_int error = 1;
    cl_mem b = clCreateBuffer(context_, CL_MEM_READ_WRITE, 4096, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    mems_.push_back(b);
    struct Case {
        size_t pattern_size, offset, size;
    };
    // As long as the largest pattern, so each case uses the leading bytes of one array.
    const uint8_t pattern[128] = {1, 2, 3, 4};
    // The cases cover the whole buffer, a range that starts at the odd offset 3, the largest
    // pattern size, and an empty fill, which must still give an event that completes with the fill
    // type. Only completion is tested here, not the bytes in the buffer.
    for (const Case &c : {Case{4, 0, 4096}, Case{1, 3, 100}, Case{128, 1024, 2048}, Case{16, 0, 0}}) {
        cl_event e = nullptr;
        ASSERT_EQ(clEnqueueFillBuffer(queue_, b, pattern, c.pattern_size, c.offset, c.size, 0, nullptr, &e), CL_SUCCESS)
            << c.pattern_size << " " << c.offset << " " << c.size;
        expect_completes(e, CL_COMMAND_FILL_BUFFER);
    }
}

TEST_F(VclFillRunTest, AnImageFillCompletes)
{
    struct Case {
        cl_image_format format;
        cl_mem_flags flags; // kernels only read sRGBA images: a fill still writes them
    };
    const Case cases[] = {{{CL_RGBA, CL_UNORM_INT8}, CL_MEM_READ_WRITE},
                          {{CL_RGBA, CL_UNSIGNED_INT32}, CL_MEM_READ_WRITE},
                          {{CL_sRGBA, CL_UNORM_INT8}, CL_MEM_READ_ONLY}};
    for (const Case &c : cases) {
        const cl_image_format &f = c.format;
        cl_image_desc desc{};
        desc.image_type = CL_MEM_OBJECT_IMAGE2D;
        desc.image_width = 16;
        desc.image_height = 16;
        cl_int error = 1;
        cl_mem img = clCreateImage(context_, c.flags, &f, &desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS) << f.image_channel_order;
        mems_.push_back(img);
        // The unsigned image takes the bits of these floats as integers; the values do not matter,
        // as only completion is checked.
        const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        const size_t origin[3] = {0, 0, 0}, region[3] = {16, 16, 1};
        cl_event e = nullptr;
        ASSERT_EQ(clEnqueueFillImage(queue_, img, color, origin, region, 0, nullptr, &e), CL_SUCCESS)
            << f.image_channel_order;
        expect_completes(e, CL_COMMAND_FILL_IMAGE);
    }
}

// The kernel a command of `e` runs.
vcl_kernel *kernel_of(cl_event e)
{
    // Reads through the event's command, so it gives null once the command is gone. Compare the
    // results only while the commands are held back.
    vcl_command *command = vcl_event::from_handle(e)->submission.command;
    return command != nullptr ? static_cast<vcl_kernel *>(command->kernel) : nullptr;
}

// Fills take their kernel from the internal-kernel cache and give it back
// once enqueued: a later fill of the same kind runs the same kernel, one of
// another kind its own.
TEST_F(VclFillTest, FillsShareTheirKernelThroughTheCache)
{
    // The count takes no context as argument, so a kernel left behind by an earlier test would
    // show up here and upset the numbers below.
    EXPECT_EQ(vcl_mem_kernel_cache_count(), 0u);
    cl_mem b = buffer(1024);
    cl_mem img = image(CL_RGBA, CL_UNORM_INT8, CL_MEM_OBJECT_IMAGE2D, 4, 4);
    const uint32_t pattern = 7;
    cl_event first = nullptr, second = nullptr, other = nullptr, picture = nullptr;
    ASSERT_EQ(fill(b, &pattern, 4, 0, 64, &first), CL_SUCCESS);
    // The first fill is still waiting behind the gate, yet its kernel is already in the cache: it
    // is given back at enqueue and not at completion.
    EXPECT_EQ(vcl_mem_kernel_cache_count(), 1u);
    // Takes the idle kernel and binds new arguments to it while the first command has not run. Its
    // offset of 64 bytes is item 64 / 4 = 16.
    ASSERT_EQ(fill(b, &pattern, 4, 64, 64, &second), CL_SUCCESS);
    ASSERT_EQ(fill(b, &pattern, 2, 0, 64, &other), CL_SUCCESS);
    const float color[4] = {};
    const size_t o[3] = {0, 0, 0}, r[3] = {4, 4, 1};
    ASSERT_EQ(fill_image(img, color, o, r, &picture), CL_SUCCESS);
    ASSERT_NE(kernel_of(first), nullptr);
    EXPECT_EQ(kernel_of(second), kernel_of(first));
    EXPECT_NE(kernel_of(other), kernel_of(first));
    EXPECT_NE(kernel_of(picture), kernel_of(first));
    // One each for the 4-byte pattern, the 2-byte pattern and the image; the second 4-byte fill
    // reused the first one's kernel and added none.
    EXPECT_EQ(vcl_mem_kernel_cache_count(), 3u);
    // The second fill's command holds what it was given, not what the
    // kernel holds now.
    EXPECT_EQ(read(second).offset[0], 16u);
}

// A cached kernel does not keep its context alive: releasing the context
// empties the cache and the context goes.
TEST_F(VclFillRunTest, ReleasingTheContextEmptiesTheCache)
{
    cl_int error = 1;
    cl_mem b = clCreateBuffer(context_, CL_MEM_READ_WRITE, 256, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    mems_.push_back(b);
    const uint8_t pattern[8] = {};
    // Four pattern sizes need four different kernels, and 256 is a multiple of each size, so each
    // call passes the checks.
    for (size_t size : {1, 2, 4, 8}) {
        ASSERT_EQ(clEnqueueFillBuffer(queue_, b, pattern, size, 0, 256, 0, nullptr, nullptr), CL_SUCCESS);
    }
    // Unfinished commands could still hold on to the context, so they have to end before its
    // release can be tested.
    ASSERT_EQ(clFinish(queue_), CL_SUCCESS);
    EXPECT_EQ(vcl_mem_kernel_cache_count(), 4u);
    // Fetched before the release, because `context_` must not be touched afterwards while the
    // device context's state is still read.
    cctx_device_context *ctx = vcl_context::from_handle(context_)->device_context;
    const int32_t contexts = vclp_state(ctx)->context_count;
    // Queue and memory objects go before the context, so that the cached kernels are the only
    // things left that might keep it alive. Clearing `queue_`, `mems_` and `made_` stops TearDown
    // from releasing them again.
    EXPECT_EQ(clReleaseCommandQueue(queue_), CL_SUCCESS);
    queue_ = nullptr;
    for (cl_mem m : mems_)
        EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    mems_.clear();
    // The fixture must have made this one context only, so made_[0] is the context under test.
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(clReleaseContext(made_[0]), CL_SUCCESS);
    made_.clear();
    // A drop by one shows that the context was really destroyed and not just released once; a
    // reference held by a cached kernel would have kept the count up.
    EXPECT_EQ(vclp_state(ctx)->context_count, contexts - 1);
    EXPECT_EQ(vcl_mem_kernel_cache_count(), 0u);
}

// The cache's own rules, on kernels of the context's built-in program: a
// taken kernel leaves its slot, sixteen slots at most (a kernel with none
// free is released), a program's removal releases its kernels and a
// kernel's removal forgets it without a release.
TEST_F(VclFillRunTest, TheCacheHoldsSixteenIdleKernels)
{
    vcl_context *context = vcl_context::from_handle(context_);
    uint32_t status = 1;
    vcl_kernel *k = vcl_context_get_builtin_kernel(context, "fill_buffer_4", &status);
    ASSERT_NE(k, nullptr);
    vcl_program *program = k->program;
    // Nothing was put in for this program yet, so taking gives null and does not create a kernel.
    EXPECT_EQ(vcl_mem_kernel_cache_take(program, 4), nullptr);
    // Putting a kernel hands one reference to the cache, and taking it hands that reference back.
    // After the round trip the test owns both, hence the count of 2 below.
    k->refcount.fetch_add(1); // one for the cache, one kept here
    vcl_mem_kernel_cache_put(program, k, 4);
    // A slot is found by program and number together: 5 misses, and the miss leaves the kernel
    // stored under 4 in place.
    EXPECT_EQ(vcl_mem_kernel_cache_take(program, 5), nullptr);
    EXPECT_EQ(vcl_mem_kernel_cache_take(program, 4), k);
    // Taking emptied the slot, so two users can never hold the same cached kernel at once.
    EXPECT_EQ(vcl_mem_kernel_cache_take(program, 4), nullptr);
    EXPECT_EQ(k->refcount.load(), 2);

    std::vector<vcl_kernel *> made;
    // One more kernel than there are slots, each under its own number from 100 upwards. Each is a
    // new kernel with one reference for the test and one for the cache, so it goes in with a count
    // of 2.
    for (uint64_t v = 0; v < VCL_MEM_KERNEL_CACHE_SLOTS + 1; v++) {
        made.push_back(vcl_context_get_builtin_kernel(context, "fill_buffer_1", &status));
        ASSERT_NE(made.back(), nullptr);
        made.back()->refcount.fetch_add(1);
        vcl_mem_kernel_cache_put(program, made.back(), 100 + v);
    }
    EXPECT_EQ(vcl_mem_kernel_cache_count(), VCL_MEM_KERNEL_CACHE_SLOTS);
    // With all slots full, the put drops the reference it was handed, from 2 to 1, and displaces
    // no kernel that is already cached.
    EXPECT_EQ(made.back()->refcount.load(), 1) << "no slot was free: released";
    vcl_mem_kernel_cache_remove_kernel(made[0]);
    EXPECT_EQ(vcl_mem_kernel_cache_count(), VCL_MEM_KERNEL_CACHE_SLOTS - 1);
    EXPECT_EQ(made[0]->refcount.load(), 2) << "forgotten, not released";
    // The cache forgot the kernel without giving up its reference, so the test takes that one off
    // by hand. The count goes from 2 to 1, so nothing has to be destroyed here.
    made[0]->refcount.fetch_sub(1);
    // Unlike the removal of a single kernel, this releases the cache's reference to each of the 15
    // kernels still stored.
    vcl_mem_kernel_cache_remove_program(program);
    EXPECT_EQ(vcl_mem_kernel_cache_count(), 0u);
    for (vcl_kernel *m : made) {
        // All 17 arrive at 1 by three routes: the last when its put found no slot, the first by
        // hand, and the other 15 through the removal of the program.
        EXPECT_EQ(m->refcount.load(), 1);
        vcl_kernel_release(m);
    }
    // Twice: once for the reference from vcl_context_get_builtin_kernel, once for the added one
    // that the cache handed back.
    vcl_kernel_release(k);
    vcl_kernel_release(k);
}

} // namespace
