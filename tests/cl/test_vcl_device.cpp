// The device: the device list, device references, sub-devices, timers,
// sampler descriptors, the image format lists, the allocation granule and
// the figures taken from the GPU properties.

#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <string>
#include <thread>
#include <vector>

#include "cl/src/vexa_vcl_extensions.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "surfaces/vexa_cobj_format.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Loads the pointer stored in the platform and creates nothing, so it is null without a platform
// or before a device is made. The callers dereference the result unchecked: the device must exist
// by then. It takes no reference, so nothing is to be released.
vcl_device *the_device()
{
    vcl_platform *p = vcl_platform_get();
    return p != nullptr ? p->device.load() : nullptr;
}

TEST(VclDevice, DeviceListByType)
{
    cl_platform_id platform = vcl_platform_get()->handle();
    cl_device_id gpu = the_device()->handle();
    struct Case {
        cl_device_type type;
        cl_int error;
        cl_uint count;
    };
    // A type is valid once it has one of the five known bits, 0x1F together. CPU | 0x20 therefore
    // passes as a type and merely finds nothing, with 0 written to the count, whereas 0x20 alone
    // and ~0x1F are invalid and leave the count at its starting 99.
    const Case cases[] = {
        {CL_DEVICE_TYPE_GPU, CL_SUCCESS, 1},
        {CL_DEVICE_TYPE_DEFAULT, CL_SUCCESS, 1},
        {CL_DEVICE_TYPE_ALL, CL_SUCCESS, 1},
        {CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU, CL_SUCCESS, 1},
        {CL_DEVICE_TYPE_CPU, CL_DEVICE_NOT_FOUND, 0},
        {CL_DEVICE_TYPE_ACCELERATOR, CL_DEVICE_NOT_FOUND, 0},
        {CL_DEVICE_TYPE_CUSTOM, CL_DEVICE_NOT_FOUND, 0},
        {CL_DEVICE_TYPE_CPU | 0x20, CL_DEVICE_NOT_FOUND, 0},
        {0, CL_INVALID_DEVICE_TYPE, 99},
        {0x20, CL_INVALID_DEVICE_TYPE, 99},
        {~0x1Full, CL_INVALID_DEVICE_TYPE, 99},
    };
    for (const Case &c : cases) {
        // A null platform has to give the same answers as the real handle, errors included.
        for (cl_platform_id p : {platform, static_cast<cl_platform_id>(nullptr)}) {
            cl_uint count = 99;
            // Room for two, so that a second device written by mistake would show in devices[1].
            cl_device_id devices[2] = {nullptr, nullptr};
            EXPECT_EQ(clGetDeviceIDs(p, c.type, 2, devices, &count), c.error) << std::hex << c.type;
            EXPECT_EQ(count, c.count) << std::hex << c.type;
            EXPECT_EQ(devices[0], c.count == 1 ? gpu : nullptr) << std::hex << c.type;
            EXPECT_EQ(devices[1], nullptr);
        }
    }
}

TEST(VclDevice, DeviceListChecksItsArguments)
{
    cl_platform_id platform = vcl_platform_get()->handle();
    cl_device_id device = nullptr;
    cl_uint count = 99;
    // A list with room for no entries is an error even though a count is asked for as well; the
    // next call fails because it asks for neither. Both must leave the outputs as they were, which
    // the null handle and the 99 show.
    EXPECT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 0, &device, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 0, nullptr, &count), CL_SUCCESS) << "a count alone";
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr), CL_SUCCESS) << "a list alone";
    EXPECT_EQ(device, the_device()->handle());
    // The platform first, then the type, then the lists.
    cl_platform_id wrong = reinterpret_cast<cl_platform_id>(the_device()->handle());
    // Several arguments are bad at once, so the code returned tells which check ran first. Here
    // the platform is a device's handle, the type is 0 and the list has no room; the next call
    // mends the platform alone and gets the type's error.
    EXPECT_EQ(clGetDeviceIDs(wrong, 0, 0, &device, nullptr), CL_INVALID_PLATFORM);
    EXPECT_EQ(clGetDeviceIDs(platform, 0, 0, &device, nullptr), CL_INVALID_DEVICE_TYPE);
}

// Two threads that ask for the device of a platform that has none get the
// same one device.
TEST(VclDevice, ConcurrentFirstUseMakesOneDevice)
{
    // A race may not show in one run, and a platform makes its device once, so each round starts
    // with a platform of its own.
    for (int round = 0; round < 20; round++) {
        vcl_platform *fresh = vclp_platform_create();
        ASSERT_NE(fresh, nullptr);
        // Holds both threads at the start line. Without it the first could be done before the
        // second exists, and the two first uses would not overlap.
        std::atomic<bool> go{false};
        cl_device_id got[2] = {nullptr, nullptr};
        cl_int errors[2] = {1, 1};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; i++) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference and must outlive the threads, which the joins below ensure.
            // Each thread writes its own slots of got and errors, so these need no lock.
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                errors[i] = clGetDeviceIDs(fresh->handle(), CL_DEVICE_TYPE_GPU, 1, &got[i], nullptr);
            });
        }
        go.store(true);
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(errors[0], CL_SUCCESS);
        EXPECT_EQ(errors[1], CL_SUCCESS);
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(got[0], fresh->device.load()->handle());
        // A count of 1 shows that neither the thread that came second nor the handing out of the
        // handle left a reference behind.
        EXPECT_EQ(fresh->device.load()->refcount.load(), 1) << "the platform's one reference";
        // Gives back the reference from vclp_platform_create. It comes last because the checks
        // above still read the device through the platform.
        vcl_object_release(fresh);
    }
}

TEST(VclDevice, ReferencesOfTheApplicationDoNotCount)
{
    vcl_device *device = the_device();
    cl_device_id handle = device->handle();
    EXPECT_EQ(clRetainDevice(handle), CL_SUCCESS);
    // One retain against a hundred releases: if these calls counted, the count would fall below
    // the platform's own reference. The count, the tag and the platform's pointer are then checked
    // to be unchanged.
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(clReleaseDevice(handle), CL_SUCCESS);
    EXPECT_EQ(device->refcount.load(), 1);
    EXPECT_EQ(device->tag, VCL_TAG_DEVICE);
    EXPECT_EQ(the_device(), device);

    // The handle of a live object of another type, so the refusal must come from telling the types
    // apart and not just from a null check.
    cl_device_id wrong = reinterpret_cast<cl_device_id>(vcl_platform_get()->handle());
    for (cl_device_id d : {static_cast<cl_device_id>(nullptr), wrong}) {
        EXPECT_EQ(clRetainDevice(d), CL_INVALID_DEVICE);
        EXPECT_EQ(clReleaseDevice(d), CL_INVALID_DEVICE);
    }
}

TEST(VclDevice, NoSubDevices)
{
    const cl_device_partition_property equally[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
    cl_device_id out[4] = {};
    cl_uint count = 99;
    // A well-formed, zero-terminated request to split equally is still refused, and with a null
    // device the device's error is the one reported. Neither call may touch the outputs.
    EXPECT_EQ(clCreateSubDevices(the_device()->handle(), equally, 4, out, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clCreateSubDevices(nullptr, equally, 4, out, &count), CL_INVALID_DEVICE);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(count, 99u);
}

// Reads the clock the driver's timers are compared with, in nanoseconds: 2 s and 5 ns give
// 2000000005. The seconds are widened to 64 bits before the multiplication, which would overflow a
// 32-bit type from 5 s on.
cl_ulong monotonic_raw_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<cl_ulong>(ts.tv_sec) * 1000000000ull + static_cast<cl_ulong>(ts.tv_nsec);
}

TEST(VclDevice, TimersReadTheRawMonotonicClock)
{
    cl_device_id device = the_device()->handle();
    cl_ulong before = monotonic_raw_ns();
    // The two start unequal, so the equality below cannot hold unless the call wrote at least one
    // of them.
    cl_ulong device_time = 0, host_time = 1;
    ASSERT_EQ(clGetDeviceAndHostTimer(device, &device_time, &host_time), CL_SUCCESS);
    cl_ulong host_only = 0;
    ASSERT_EQ(clGetHostTimer(device, &host_only), CL_SUCCESS);
    cl_ulong after = monotonic_raw_ns();
    // The readings are nested: before <= host_time <= host_only <= after. A timer on another
    // clock, or in another unit, would most likely fall outside these bounds.
    EXPECT_EQ(device_time, host_time) << "one reading for both";
    EXPECT_GE(host_time, before);
    EXPECT_GE(host_only, host_time);
    EXPECT_LE(host_only, after);

    EXPECT_EQ(clGetDeviceAndHostTimer(device, nullptr, &host_time), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceAndHostTimer(device, &device_time, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetHostTimer(device, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceAndHostTimer(nullptr, nullptr, nullptr), CL_INVALID_DEVICE) << "the device first";
    EXPECT_EQ(clGetHostTimer(nullptr, &host_time), CL_INVALID_DEVICE);
}

TEST(VclDevice, FixedOperations)
{
    vcl_device *device = the_device();
    bool available = false;
    EXPECT_EQ(device->is_available(&available), VCL_STATUS_SUCCESS);
    EXPECT_TRUE(available);
    EXPECT_EQ(device->max_constant_args(), 128u);
    EXPECT_EQ(device->compute_unit_group(), 0u);
    EXPECT_EQ(device->device_type, static_cast<uint64_t>(CL_DEVICE_TYPE_GPU));
    // The whole mask is compared, so a change to any single extension bit fails here and has to be
    // made in both places.
    EXPECT_EQ(device->extension_mask, 0xC4FFFFE3Full);
}

// No GPU model has an atomic message on 64-bit data: the device names the
// 32-bit atomics and neither 64-bit one, so that no application builds a
// 64-bit atomic kernel expecting it to work.
TEST(VclDevice, ExtensionsNameThe32BitAtomicsOnly)
{
    vcl_device *device = the_device();
    // Called twice: with a null buffer it returns the size needed, then it fills a string of that
    // size. Both calls must get the same mask, or the size would not fit the text.
    std::string names(vcl_extension_string(device->extension_mask, nullptr), '\0');
    vcl_extension_string(device->extension_mask, &names[0]);
    const struct {
        const char *name;
        bool named;
    } cases[] = {
        {"cl_khr_global_int32_base_atomics", true},
        {"cl_khr_global_int32_extended_atomics", true},
        {"cl_khr_local_int32_base_atomics", true},
        {"cl_khr_local_int32_extended_atomics", true},
        {"cl_khr_int64_base_atomics", false},
        {"cl_khr_int64_extended_atomics", false},
        {"cl_khr_fp64", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(names.find(c.name) != std::string::npos, c.named) << c.name;
}

// The granule is a multiple of every element size that 2D images are read
// in, and the least one: no prime can be taken out of it.
TEST(VclDevice, GranuleIsTheLeastCommonMultipleOfReadableElementSizes)
{
    std::vector<uint64_t> units;
    for (const vcl_image_format_row &row : vcl_image_format_rows) {
        if ((vcl_image_format_row_access(row, VCL_IMAGE_KIND_2D) & VCL_ACCESS_READ) == 0)
            continue;
        cobj_format word = vcl_image_format_row_word(row);
        uint32_t block[3];
        cobj_format_get_plane_block_size(&word, 0, block);
        // The bytes of a block of plane 0 times the first entry of its block size: 24 bits and an
        // entry of 1 give 24 / 8 * 1 = 3. The assertion below stops the test on 0, which would
        // otherwise be a divisor in the remainders further down.
        uint64_t unit = cobj_format_get_plane_bits_per_block(&word, 0) / 8 * block[0];
        ASSERT_GT(unit, 0u) << "row of hardware code 0x" << std::hex << int(row.hardware_code);
        units.push_back(unit);
    }
    uint32_t granule = the_device()->allocation_granule;
    EXPECT_EQ(granule, vcl_device_compute_granule());
    for (uint64_t unit : units)
        EXPECT_EQ(granule % unit, 0u) << unit;
    // Trying the primes is enough: a smaller common multiple that divides the granule would also
    // divide granule / p for some prime p. For 48 the primes are 2 and 3. 48 / 2 = 24 is no
    // multiple of 16, and 48 / 3 = 16 is no multiple of 3, so both are needed.
    for (uint32_t p = 2; p <= granule; p++) {
        if (granule % p != 0)
            continue;
        bool prime = true;
        // Trial division up to the square root. For 2 and 3 the body never runs and they stay
        // prime.
        for (uint32_t d = 2; d * d <= p && prime; d++)
            prime = p % d != 0;
        if (!prime)
            continue;
        bool needed = false;
        for (uint64_t unit : units)
            needed = needed || (granule / p) % unit != 0;
        EXPECT_TRUE(needed) << granule << " / " << p << " would do";
    }
    EXPECT_EQ(granule, 48u) << "sizes 1, 2, 3 (RGB), 4, 8 and 16 bytes";
}

using VclDeviceHeapTest = VclHeapTest;

TEST_F(VclDeviceHeapTest, SamplerDescriptors)
{
    struct Case {
        bool normalized;
        uint32_t addressing; // CL mode - 0x1130
        uint32_t filter;     // CL mode - 0x1140
        uint32_t flags;
        uint8_t bytes[4];
    };
    // In these rows the flags are the normalized bit, plus the addressing shifted left by one,
    // plus 0x10 shifted left by the filter. Repeat with linear gives 1 + (3 << 1) + (0x10 << 1) =
    // 0x27.
    const Case cases[] = {
        {false, 0, 0, 0x10, {1, 0xBB, 0x0B, 0x18}},      // none, nearest
        {false, 1, 0, 0x12, {1, 0x99, 0x09, 0x19}},      // clamp to edge
        {false, 2, 1, 0x24, {1, 0xBB, 0x0B, 0xC0}},      // clamp, linear
        {true, 3, 1, 0x27, {1, 0x88, 0x08, 0xC2}},       // repeat
        {true, 4, 0, 0x19, {1, 0xCC, 0x0C, 0x1A}},       // mirrored repeat
        {true, 1, 1, 0x23, {1, 0x99, 0x09, 0xC0 | 0x3}}, // clamp to edge, linear
    };
    vcl_device *device = the_device();
    for (const Case &c : cases) {
        vcl_sampler_descriptor *pair = nullptr;
        ASSERT_EQ(device->create_sampler_descriptor(ctx_, c.normalized, c.addressing, c.filter, &pair),
                  VCL_STATUS_SUCCESS);
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->flags, c.flags) << c.addressing << "/" << c.filter;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(pair->descriptor[i], c.bytes[i]) << "byte " << i << " of " << c.addressing << "/" << c.filter;
        for (int i = 4; i < 32; i++)
            ASSERT_EQ(pair->descriptor[i], 0) << "byte " << i;
        // The descriptor pair belongs to the caller and goes back through the device that made it.
        device->free_block(pair);
    }
    // A non-null start value, so that the null found after the failed call proves the output was
    // cleared. Addressing 5 and filter 2 are each the first value past those in the table.
    vcl_sampler_descriptor *pair = reinterpret_cast<vcl_sampler_descriptor *>(0x1);
    EXPECT_EQ(device->create_sampler_descriptor(ctx_, true, 5, 0, &pair), VCL_STATUS_INVALID_VALUE);
    EXPECT_EQ(pair, nullptr);
    EXPECT_EQ(device->create_sampler_descriptor(ctx_, true, 0, 2, &pair), VCL_STATUS_INVALID_VALUE);
}

// Turns the API's constants into the driver's numbering, which counts orders from 0x10B0 and types
// from 0x10D0. CL_RGBA, 0x10B5, becomes 5 and CL_UNORM_INT8, 0x10D2, becomes 2.
vcl_image_format fmt(cl_channel_order order, cl_channel_type type)
{
    return {order - 0x10B0u, type - 0x10D0u};
}

TEST_F(VclDeviceHeapTest, ImageFormatListsByAccessAndKind)
{
    vcl_device *device = the_device();
    struct Case {
        uint32_t access;
        uint32_t kind;
        uint32_t count;
    };
    // The counts are tied to the format table: a row added there, or a change to its access, has
    // to be followed here. The 3D lists are two formats shorter than the 2D ones for both reading
    // and writing.
    const Case cases[] = {
        {VCL_ACCESS_READ, VCL_IMAGE_KIND_2D, 60},
        {VCL_ACCESS_WRITE, VCL_IMAGE_KIND_2D, 67},
        {VCL_ACCESS_READ_WRITE, VCL_IMAGE_KIND_1D_BUFFER, 67},
        {VCL_ACCESS_READ, VCL_IMAGE_KIND_3D, 58},
        {VCL_ACCESS_WRITE, VCL_IMAGE_KIND_3D, 65},
        {VCL_ACCESS_YUV, VCL_IMAGE_KIND_2D, 2},
        {VCL_ACCESS_YUV, VCL_IMAGE_KIND_2D_ARRAY, 0},
        {VCL_ACCESS_READ, 0, 0}, // buffers
        {VCL_ACCESS_READ, 7, 0}, // pipes
    };
    for (const Case &c : cases) {
        vcl_image_format *list = nullptr;
        uint32_t count = 99;
        ASSERT_EQ(device->list_image_formats(ctx_, c.access, c.kind, &list, &count), VCL_STATUS_SUCCESS);
        EXPECT_EQ(count, c.count) << "access " << c.access << ", kind " << c.kind;
        // An empty result is a success with a null list, not an error.
        EXPECT_EQ(list == nullptr, c.count == 0);
        for (uint32_t i = 0; i < count; i++)
            EXPECT_EQ(device->check_image_format(list[i], c.access, c.kind, list, count), VCL_STATUS_SUCCESS);
        if (c.access == VCL_ACCESS_READ && c.kind == VCL_IMAGE_KIND_2D) {
            EXPECT_TRUE(list[0] == fmt(CL_RGBA, CL_UNORM_INT8)) << "in table order";
            EXPECT_TRUE(list[count - 1] == fmt(CL_LUMINANCE, CL_FLOAT));
        }
        // Runs for the empty lists too, so free_block is also given null here.
        device->free_block(list);
    }
}

TEST_F(VclDeviceHeapTest, ImageFormatSupportByAccess)
{
    vcl_device *device = the_device();
    struct Case {
        vcl_image_format format;
        uint32_t access;
        uint32_t kind;
        uint32_t status;
    };
    const uint32_t ok = VCL_STATUS_SUCCESS, no = VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
    // Support depends on the access and not on the format alone: CL_A with CL_UNORM_INT16 can be
    // written but not read, and with CL_UNORM_INT8 it is the other way round.
    const Case cases[] = {
        {fmt(CL_RGBA, CL_UNORM_SHORT_565), VCL_ACCESS_READ, VCL_IMAGE_KIND_2D, no},
        {fmt(CL_A, CL_UNORM_INT16), VCL_ACCESS_READ, VCL_IMAGE_KIND_2D, no},
        {fmt(CL_A, CL_UNORM_INT16), VCL_ACCESS_WRITE, VCL_IMAGE_KIND_2D, ok},
        {fmt(CL_A, CL_FLOAT), VCL_ACCESS_READ_WRITE, VCL_IMAGE_KIND_1D, ok},
        {fmt(CL_A, CL_UNORM_INT8), VCL_ACCESS_READ, VCL_IMAGE_KIND_2D, ok},
        {fmt(CL_A, CL_UNORM_INT8), VCL_ACCESS_WRITE, VCL_IMAGE_KIND_2D, no},
        {fmt(CL_sRGBA, CL_UNORM_INT8), VCL_ACCESS_READ, VCL_IMAGE_KIND_3D, ok},
        {fmt(CL_sRGBA, CL_UNORM_INT8), VCL_ACCESS_READ_WRITE, VCL_IMAGE_KIND_2D, no},
        {fmt(CL_DEPTH, CL_FLOAT), VCL_ACCESS_READ, VCL_IMAGE_KIND_2D_ARRAY, ok},
        {fmt(CL_DEPTH, CL_FLOAT), VCL_ACCESS_WRITE, VCL_IMAGE_KIND_1D_BUFFER, ok},
        {fmt(CL_DEPTH, CL_UNORM_INT16), VCL_ACCESS_READ, VCL_IMAGE_KIND_3D, no},
        {fmt(0x10C4, CL_UNSIGNED_INT8), VCL_ACCESS_YUV, VCL_IMAGE_KIND_1D, ok},
        {fmt(0x10C6, CL_UNSIGNED_INT8), VCL_ACCESS_YUV, VCL_IMAGE_KIND_2D, no},
    };
    for (const Case &c : cases) {
        // Against the device's whole table, and against its own list.
        std::vector<vcl_image_format> every;
        for (const vcl_image_format_row &row : vcl_image_format_rows)
            every.push_back(row.format);
        // The list passed here holds the format whenever the table does, so a refusal of such a
        // format comes from the access or the kind.
        EXPECT_EQ(device->check_image_format(c.format, c.access, c.kind, every.data(), every.size()), c.status)
            << c.format.order << "/" << c.format.type << " access " << c.access << " kind " << c.kind;
        vcl_image_format *list = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(device->list_image_formats(ctx_, c.access, c.kind, &list, &count), VCL_STATUS_SUCCESS);
        bool listed = false;
        for (uint32_t i = 0; i < count; i++)
            listed = listed || list[i] == c.format;
        // The two routes must agree: a format is in the device's own list exactly when the check
        // accepts it.
        EXPECT_EQ(listed, c.status == ok);
        device->free_block(list);
    }
    // A format the list does not hold is not supported, whatever the table.
    vcl_image_format rgba = fmt(CL_RGBA, CL_UNORM_INT8);
    vcl_image_format only_r = fmt(CL_R, CL_UNORM_INT8);
    // This format passes for the same access and kind in the list test above; it fails here
    // because the list given lacks it. A null list of length 0 counts as empty.
    EXPECT_EQ(device->check_image_format(rgba, VCL_ACCESS_READ, VCL_IMAGE_KIND_2D, &only_r, 1), no);
    EXPECT_EQ(device->check_image_format(rgba, VCL_ACCESS_READ, VCL_IMAGE_KIND_2D, nullptr, 0), no);
}

TEST(VclDevice, MaxAllocSizeFormula)
{
    struct Case {
        uint64_t memory, size;
    };
    // A quarter of the memory, kept between 0x8000000 and 0x40000000. 0x20000003 / 4 rounds down
    // to the lower bound itself, and 0x20000004 / 4 is the first result above it. From 4 GiB on
    // the upper bound holds.
    const Case cases[] = {
        {0, 0x8000000},           {512ull << 20, 0x8000000}, {0x20000003, 0x8000000},  {0x20000004, 0x8000001},
        {2ull << 30, 0x20000000}, {4ull << 30, 0x40000000},  {8ull << 30, 0x40000000}, {~0ull, 0x40000000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vcl_device_max_alloc_size_for(c.memory), c.size) << std::hex << c.memory;
}

// Figures of the GPU, each from a fresh device context over the stand-in's
// properties: memory size (12), shader-core mask (25), maximum work-group
// size (19) and coherency mode (63).
TEST_F(VclTest, FiguresFollowTheGpuProperties)
{
    struct Case {
        uint64_t memory, core_mask;
        uint32_t work_group, coherency;
        uint64_t max_alloc;
        uint32_t cores, level;
        uint64_t svm;
    };
    // The core count is the position of the highest set bit plus one, not the number of bits:
    // 0x80000001 gives 32. SVM value 11 is coarse-grain buffer 1, fine-grain buffer 2 and atomics
    // 8; it goes with level 2, the other levels having coarse-grain alone.
    const Case cases[] = {
        {8ull << 30, 0xFF, 256, 1, 0x40000000, 8, 2, 11},
        {512ull << 20, 0x1, 64, 0, 0x8000000, 1, 1, 1},
        {1ull << 30, 0x80000001, 1024, 31, 0x10000000, 32, 0, 1},
        {0, 0, 0, 2, 0x8000000, 0, 0, 1},
    };
    vcl_device *device = the_device();
    for (const Case &c : cases) {
        set_prop(12, c.memory, 3);
        set_prop(25, c.core_mask, 3);
        set_prop(19, c.work_group, 2);
        set_prop(63, c.coherency, 2);
        EXPECT_EQ(vcl_device_get_max_alloc_size(), c.max_alloc) << std::hex << c.memory;
        EXPECT_EQ(vcl_device_get_core_count(), c.cores) << std::hex << c.core_mask;
        EXPECT_EQ(device->max_work_group_size(), c.work_group);
        EXPECT_EQ(vcl_device_get_coherency_level(), c.level) << c.coherency;
        EXPECT_EQ(vcl_device_get_svm_capabilities(), c.svm) << c.coherency;
        // Drops the context so that the next round reads the properties it sets and not those of
        // this round.
        vcl_test_drop_global_context();
    }
    // The device's two cached sizes are taken once and then kept.
    set_prop(12, 8ull << 30, 3);
    uint64_t first = device->max_alloc_size();
    EXPECT_EQ(device->max_alloc_size_ref(), first);
    vcl_test_drop_global_context();
    set_prop(12, 16ull << 30, 3);
    EXPECT_EQ(device->max_alloc_size(), first);
    // Compares addresses, not values: both calls must refer to the same stored size, so a
    // reference taken earlier keeps naming it.
    EXPECT_EQ(&device->max_alloc_size_ref(), &device->max_alloc_size_ref());
}

} // namespace
