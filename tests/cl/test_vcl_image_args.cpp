// Image arguments in a dispatch: the payload carries the bound image's own
// descriptor, which the test decodes into format, extents and the memory it
// names, and the buffer entry made from the image's address. The runtime's
// fill kernels write an image of each kind; kernels never run, so each
// command waits behind a user event while the test reads its payload.

#include <gtest/gtest.h>

#include <string.h>

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_payload_table.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "tests/cl/vcl_test_dispatches.h"

namespace {

class VclImageArgTest : public VclBuiltinKernelTest {};

TEST_F(VclImageArgTest, ABoundImageWritesItsDescriptorIntoThePayload)
{
    struct Case {
        const char *kernel;
        cl_mem_object_type kind;
        uint32_t dimensions; // of the texture descriptor
        size_t width, height, depth, layers;
    };
    const Case cases[] = {
        {"fill_image2d_float4", CL_MEM_OBJECT_IMAGE2D, 2, 16, 16, 0, 0},
        {"fill_image2d_float4", CL_MEM_OBJECT_IMAGE2D, 2, 24, 5, 0, 0},
        {"fill_image3d_float4", CL_MEM_OBJECT_IMAGE3D, 3, 8, 4, 3, 0},
        {"fill_image1d_float4", CL_MEM_OBJECT_IMAGE1D, 1, 40, 0, 0, 0},
        {"fill_image2d_array_float4", CL_MEM_OBJECT_IMAGE2D_ARRAY, 2, 8, 6, 0, 3},
    };
    vcl_device *device = vcl_context::from_handle(context_)->devices[0];
    for (const Case &c : cases) {
        uint32_t status = 1;
        vcl_kernel *kernel = vcl_context_get_builtin_kernel(vcl_context::from_handle(context_), c.kernel, &status);
        ASSERT_NE(kernel, nullptr) << c.kernel << " " << status;
        cl_kernel k = kernel->handle();
        cl_image_format format{CL_RGBA, CL_UNORM_INT8};
        cl_image_desc desc{};
        desc.image_type = c.kind;
        desc.image_width = c.width;
        desc.image_height = c.height;
        desc.image_depth = c.depth;
        desc.image_array_size = c.layers;
        cl_int error = 1;
        cl_mem m = clCreateImage(context_, CL_MEM_WRITE_ONLY, &format, &desc, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS) << c.kernel;
        mems_.push_back(m);
        const float color[4] = {1, 0, 0, 1};
        ASSERT_EQ(clSetKernelArg(k, 0, sizeof m, &m), CL_SUCCESS) << c.kernel;
        ASSERT_EQ(clSetKernelArg(k, 1, sizeof color, color), CL_SUCCESS) << c.kernel;
        const size_t global[3] = {c.width, c.height != 0 ? c.height : 1,
                                  c.depth != 0 ? c.depth : (c.layers != 0 ? c.layers : 1)};
        cl_event e = nullptr;
        ASSERT_EQ(clEnqueueNDRangeKernel(queue_, k, c.dimensions == 1 ? 1 : (c.depth != 0 || c.layers != 0 ? 3 : 2),
                                         nullptr, global, nullptr, 1, &gate_, &e),
                  CL_SUCCESS)
            << c.kernel;
        events_.push_back(e);

        vcl_dispatch_payload *payload = payload_of(e);
        ASSERT_NE(payload, nullptr) << c.kernel;
        const vcl_payload_interface_entry &entry = payload->shape->table->entries[0];
        ASSERT_NE(entry.offsets[0], 0u) << c.kernel;
        const uint8_t *descriptor = payload->first_block + entry.offsets[0];
        auto *storage = static_cast<vcl_image_backing *>(
            vcl_mem_object_get_storage(static_cast<vcl_mem_object *>(kernel->args[0].object), device));
        ASSERT_NE(storage, nullptr) << c.kernel;
        ASSERT_EQ(storage->kind, static_cast<uint32_t>(VCL_BACKING_IMAGE)) << c.kernel;

        // The format: a texture descriptor of the dimensions, with the
        // image's hardware pixel format.
        const uint32_t word0 = vcl_test_get<uint32_t>(descriptor);
        EXPECT_EQ(word0 & 0xF, static_cast<uint32_t>(GFX_TEXTURE_DESCRIPTOR_TYPE)) << c.kernel;
        EXPECT_EQ((word0 >> 4) & 7, c.dimensions) << c.kernel;
        const uint32_t hardware = cobj_format_to_hw_pixel_format(&storage->word);
        EXPECT_NE(hardware, 0u) << c.kernel;
        EXPECT_EQ(word0 >> 10, hardware & 0x3FFFFF) << c.kernel;
        // The size.
        if (c.dimensions == 1) {
            EXPECT_EQ(vcl_test_get<uint32_t>(descriptor + 4), c.width - 1) << c.kernel;
        } else {
            EXPECT_EQ(vcl_test_get<uint16_t>(descriptor + 4), c.width - 1) << c.kernel;
            EXPECT_EQ(vcl_test_get<uint16_t>(descriptor + 6), c.height - 1) << c.kernel;
        }
        if (c.dimensions == 3) {
            EXPECT_EQ(vcl_test_get<uint16_t>(descriptor + 28), c.depth - 1) << c.kernel;
        }
        // The address: the surface array it points at names the image's
        // memory first, with the image's row pitch.
        const uint64_t array = vcl_test_get<uint64_t>(descriptor + 16);
        ASSERT_NE(array, 0u) << c.kernel;
        ASSERT_EQ(array, storage->composite->array.address) << c.kernel;
        cobj_mapping mapping{};
        ASSERT_EQ(cobj_map_memory_range(&mapping, &storage->composite->array, ~0ull, ~0ull), 0u) << c.kernel;
        const auto *surfaces = static_cast<const uint8_t *>(mapping.map.cpu);
        EXPECT_EQ(vcl_test_get<uint64_t>(surfaces), storage->gpu_address()) << c.kernel;
        if (c.dimensions != 1) {
            EXPECT_EQ(vcl_test_get<uint32_t>(surfaces + 8), storage->row_pitch) << c.kernel;
        }
        if (c.layers != 0) {
            // Each layer's entry, one slice further on.
            EXPECT_EQ(vcl_test_get<uint64_t>(surfaces + 16 * (c.layers - 1)),
                      storage->gpu_address() + (c.layers - 1) * storage->slice_pitch)
                << c.kernel;
        }
        cobj_unmap_memory(&mapping);
        // The buffer entry: the image's memory with the argument's view.
        ASSERT_NE(entry.offsets[1], 0u) << c.kernel;
        const auto *record =
            static_cast<const vcl_arg_image_storage *>(kernel->device_kernels[device->device_index]->args[0].storage);
        EXPECT_EQ(vcl_test_get<uint64_t>(payload->first_block + entry.offsets[1]),
                  (storage->gpu_address() & ~uint64_t(0x3FF)) | (record->views[0] & 0x3FFu))
            << c.kernel;
        vcl_kernel_release(kernel);
    }
}

} // namespace
