// Device information: the entry point's checks, every parameter of the
// table with its size and value, the values taken from the GPU properties
// (through the stand-in's property overrides) and the device name.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cl/src/vexa_vcl_device_info.h"
#include "cl/src/vexa_vcl_extensions.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_version.h"
#include "cutils/vexa_cutils_sha1.h"
#include "device/vexa_buildinfo.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Asks clGetDeviceInfo for the parameters of vcl_device_info_table and holds the answers against
// expected sizes and values. Queries mostly pass through info(), which asks for the size first and
// then for the value; scalar() and text() turn its bytes into a number or a string. The rows array
// runs parallel to the driver's table, so one index serves both. The tests share a single device
// taken from the platform: a test that edits its extension mask puts the old one back, and one
// that changes GPU properties drops the global context before the next round of queries.
vcl_device *the_device()
{
    return vcl_platform_get()->device.load();
}

cl_device_id device_handle()
{
    return the_device()->handle();
}

// The buffer has one byte more than the reported size and is filled with 0xAB, so a write past the
// size shows in the last byte, which is cut off again before the return. When the size query
// fails, size stays 0 and the result is empty; the caller learns the reason through error, if it
// passed one.
std::vector<unsigned char> info(cl_device_info param, cl_int *error = nullptr)
{
    size_t size = 0;
    cl_int e = clGetDeviceInfo(device_handle(), param, 0, nullptr, &size);
    if (error != nullptr)
        *error = e;
    std::vector<unsigned char> value(size + 1, 0xAB);
    if (e == CL_SUCCESS) {
        size_t again = 0;
        EXPECT_EQ(clGetDeviceInfo(device_handle(), param, size, value.data(), &again), CL_SUCCESS) << std::hex << param;
        EXPECT_EQ(again, size);
        EXPECT_EQ(value[size], 0xAB) << "nothing past the size of 0x" << std::hex << param;
    }
    value.resize(size);
    return value;
}

// The bytes are copied to the start of a zeroed 64-bit word, so on a little-endian host a 4-byte
// answer such as 0x9093 comes out as 0x9093. An answer of more than 8 bytes fails the check, and
// then its first 8 bytes are returned. An empty answer reads as 0.
uint64_t scalar(cl_device_info param)
{
    std::vector<unsigned char> v = info(param);
    uint64_t out = 0;
    EXPECT_LE(v.size(), 8u) << std::hex << param;
    memcpy(&out, v.data(), v.size() < 8 ? v.size() : 8);
    return out;
}

// The last byte of the answer has to be the terminator, so the reported size must count it.
// Otherwise the result is a marker text that equals none of the expected strings, and the
// comparison in the test fails.
std::string text(cl_device_info param)
{
    std::vector<unsigned char> v = info(param);
    if (v.empty() || v.back() != '\0')
        return "(not terminated)";
    return reinterpret_cast<const char *>(v.data());
}

TEST(VclDeviceInfo, EntryPointChecks)
{
    // 99 is a marker: a refused call must leave the caller's size alone, so it has to be still
    // there after each error below.
    size_t size = 99;
    // A live object of the wrong kind: the platform handle is not null, so a check for null alone
    // would let it pass as a device.
    cl_device_id wrong = reinterpret_cast<cl_device_id>(vcl_platform_get()->handle());
    EXPECT_EQ(clGetDeviceInfo(nullptr, CL_DEVICE_TYPE, 0, nullptr, &size), CL_INVALID_DEVICE);
    EXPECT_EQ(clGetDeviceInfo(wrong, CL_DEVICE_IL_VERSION, 0, nullptr, &size), CL_INVALID_DEVICE) << "the device first";
    // Numbers without a table entry. The ones below 0x1000 matter because the table index is the
    // parameter minus 0x1000: in 32 bits 0x0FFF - 0x1000 wraps to 0xFFFFFFFF, which must not be
    // taken for an index.
    for (cl_device_info param :
         {0x0u, 0x0FFFu, 0x1072u, 0x1073u, 0x1080u, 0x2000u, 0x40BEu, 0x40C0u, 0x41E1u, 0x41E5u}) {
        EXPECT_EQ(clGetDeviceInfo(device_handle(), param, 0, nullptr, &size), CL_INVALID_VALUE) << std::hex << param;
        EXPECT_EQ(size, 99u);
    }
    EXPECT_EQ(clGetDeviceInfo(device_handle(), CL_DEVICE_IL_VERSION, 0, nullptr, &size), CL_SUCCESS);
    // "SPIR-V_1.0" has 10 characters, and the terminator makes 11.
    EXPECT_EQ(size, 11u);
    // The same query through the dispatch table, the way an ICD loader reaches the driver.
    // cl_device_type is a 64-bit field, hence the 8 bytes.
    EXPECT_EQ(vcl_icd_dispatch_table.clGetDeviceInfo(device_handle(), CL_DEVICE_TYPE, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, 8u);
}

// Every parameter in table order with its size, and the value where it is
// fixed or a device figure (with the default GPU of the stand-in). Texts
// and records have their size checked against their contents elsewhere.
struct Row {
    cl_device_info param;
    size_t size; // 0: the size of a text or of records
    // Compared with the first 8 bytes of the answer, zero-extended when the answer is shorter.
    uint64_t value;
    // False where the value depends on the GPU, is a text or a record, or is checked by another
    // test; then just the size counts.
    bool check_value;
};
// Fills the value column of rows whose check_value is false. A 0 that is really expected is
// written as a literal 0 with true.
constexpr uint64_t X = 0;
// The order is part of the test: row i is compared with entry i of the driver's table, so a new
// parameter goes to the same place in both. Sizes of texts count the terminator: "FULL_PROFILE"
// gives 12 + 1 = 13, and the empty list of built-in kernels gives 1. A cl_name_version is a 4-byte
// version and a 64-byte name, 68 bytes together, so 28 * 68 stands for 28 extension records.
const Row rows[] = {
    {CL_DEVICE_TYPE, 8, CL_DEVICE_TYPE_GPU, true},
    {CL_DEVICE_VENDOR_ID, 4, X, false},
    {CL_DEVICE_MAX_COMPUTE_UNITS, 4, X, false},
    {CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, 4, 3, true},
    {CL_DEVICE_MAX_WORK_GROUP_SIZE, 8, X, false},
    {CL_DEVICE_MAX_WORK_ITEM_SIZES, 24, X, false},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, 4, 16, true},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, 4, 8, true},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, 4, 4, true},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, 4, 2, true},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, 4, 4, true},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, 4, 0, true},
    {CL_DEVICE_MAX_CLOCK_FREQUENCY, 4, X, false},
    {CL_DEVICE_ADDRESS_BITS, 4, 64, true},
    {CL_DEVICE_MAX_READ_IMAGE_ARGS, 4, 128, true},
    {CL_DEVICE_MAX_WRITE_IMAGE_ARGS, 4, 64, true},
    {CL_DEVICE_MAX_MEM_ALLOC_SIZE, 8, X, false},
    {CL_DEVICE_IMAGE2D_MAX_WIDTH, 8, 65536, true},
    {CL_DEVICE_IMAGE2D_MAX_HEIGHT, 8, 65536, true},
    {CL_DEVICE_IMAGE3D_MAX_WIDTH, 8, 65536, true},
    {CL_DEVICE_IMAGE3D_MAX_HEIGHT, 8, 65536, true},
    {CL_DEVICE_IMAGE3D_MAX_DEPTH, 8, 65536, true},
    {CL_DEVICE_IMAGE_SUPPORT, 4, 1, true},
    {CL_DEVICE_MAX_PARAMETER_SIZE, 8, 1024, true},
    {CL_DEVICE_MAX_SAMPLERS, 4, 16, true},
    {CL_DEVICE_MEM_BASE_ADDR_ALIGN, 4, 1024, true},
    {CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, 4, 128, true},
    {CL_DEVICE_SINGLE_FP_CONFIG, 8, 0x3F, true},
    {CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, 4, CL_READ_WRITE_CACHE, true},
    {CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, 4, X, false},
    {CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, 8, X, false},
    {CL_DEVICE_GLOBAL_MEM_SIZE, 8, X, false},
    {CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, 8, X, false},
    {CL_DEVICE_MAX_CONSTANT_ARGS, 4, 128, true},
    {CL_DEVICE_LOCAL_MEM_TYPE, 4, CL_GLOBAL, true},
    {CL_DEVICE_LOCAL_MEM_SIZE, 8, 0x8000, true},
    {CL_DEVICE_ERROR_CORRECTION_SUPPORT, 4, 0, true},
    {CL_DEVICE_PROFILING_TIMER_RESOLUTION, 8, 1000, true},
    {CL_DEVICE_ENDIAN_LITTLE, 4, 1, true},
    {CL_DEVICE_AVAILABLE, 4, 1, true},
    {CL_DEVICE_COMPILER_AVAILABLE, 4, 1, true},
    {CL_DEVICE_EXECUTION_CAPABILITIES, 8, CL_EXEC_KERNEL, true},
    {CL_DEVICE_QUEUE_ON_HOST_PROPERTIES, 8, 3, true},
    {CL_DEVICE_NAME, 0, X, false},
    {CL_DEVICE_VENDOR, 4, X, false},
    {CL_DRIVER_VERSION, 4, X, false},
    {CL_DEVICE_PROFILE, 13, X, false},
    {CL_DEVICE_VERSION, 0, X, false},
    {CL_DEVICE_EXTENSIONS, 0, X, false},
    {CL_DEVICE_PLATFORM, 8, X, false},
    {CL_DEVICE_DOUBLE_FP_CONFIG, 8, 0, true},
    {CL_DEVICE_HALF_FP_CONFIG, 8, 0x3F, true},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF, 4, 8, true},
    {CL_DEVICE_HOST_UNIFIED_MEMORY, 4, 1, true},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR, 4, 4, true},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT, 4, 2, true},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_INT, 4, 1, true},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG, 4, 1, true},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, 4, 1, true},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, 4, 0, true},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF, 4, 2, true},
    {CL_DEVICE_OPENCL_C_VERSION, 0, X, false},
    {CL_DEVICE_LINKER_AVAILABLE, 4, 1, true},
    {CL_DEVICE_BUILT_IN_KERNELS, 1, 0, true},
    {CL_DEVICE_IMAGE_MAX_BUFFER_SIZE, 8, 65536, true},
    {CL_DEVICE_IMAGE_MAX_ARRAY_SIZE, 8, 2048, true},
    {CL_DEVICE_PARENT_DEVICE, 8, 0, true},
    {CL_DEVICE_PARTITION_MAX_SUB_DEVICES, 4, 0, true},
    {CL_DEVICE_PARTITION_PROPERTIES, 8, 0, true},
    {CL_DEVICE_PARTITION_AFFINITY_DOMAIN, 8, 0, true},
    {CL_DEVICE_PARTITION_TYPE, 8, 0, true},
    {CL_DEVICE_REFERENCE_COUNT, 4, 1, true},
    {CL_DEVICE_PREFERRED_INTEROP_USER_SYNC, 4, CL_FALSE, true},
    {CL_DEVICE_PRINTF_BUFFER_SIZE, 8, 0x100000, true},
    {CL_DEVICE_IMAGE_PITCH_ALIGNMENT, 4, 64, true},
    {CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT, 4, 32, true},
    {CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS, 4, 64, true},
    {CL_DEVICE_MAX_GLOBAL_VARIABLE_SIZE, 8, 0x10000, true},
    {CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES, 8, 3, true},
    {CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE, 4, 0x200000, true},
    {CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE, 4, 0x1000000, true},
    {CL_DEVICE_MAX_ON_DEVICE_QUEUES, 4, 1, true},
    {CL_DEVICE_MAX_ON_DEVICE_EVENTS, 4, 1024, true},
    {CL_DEVICE_SVM_CAPABILITIES, 8, X, false},
    {CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE, 8, 0, true},
    {CL_DEVICE_MAX_PIPE_ARGS, 4, 16, true},
    {CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS, 4, 1, true},
    {CL_DEVICE_PIPE_MAX_PACKET_SIZE, 4, 1024, true},
    {CL_DEVICE_PREFERRED_PLATFORM_ATOMIC_ALIGNMENT, 4, 0, true},
    {CL_DEVICE_PREFERRED_GLOBAL_ATOMIC_ALIGNMENT, 4, 0, true},
    {CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT, 4, 0, true},
    {CL_DEVICE_IL_VERSION, 11, X, false},
    {CL_DEVICE_MAX_NUM_SUB_GROUPS, 4, X, false},
    {CL_DEVICE_SUB_GROUP_INDEPENDENT_FORWARD_PROGRESS, 4, 1, true},
    {CL_DEVICE_NUMERIC_VERSION, 4, CL_MAKE_VERSION(2, 1, 0), true},
    {CL_DEVICE_OPENCL_C_NUMERIC_VERSION_KHR, 4, CL_MAKE_VERSION(2, 0, 0), true},
    {CL_DEVICE_EXTENSIONS_WITH_VERSION, 28 * 68, X, false},
    {CL_DEVICE_ILS_WITH_VERSION, 68, X, false},
    {CL_DEVICE_BUILT_IN_KERNELS_WITH_VERSION, 0, X, false},
    {CL_DEVICE_UUID_KHR, 16, X, false},
    {CL_DRIVER_UUID_KHR, 16, X, false},
    {CL_DEVICE_LUID_VALID_KHR, 4, 0, true},
    {CL_DEVICE_LUID_KHR, 8, 0, true},
    {CL_DEVICE_NODE_MASK_KHR, 4, 0, true},
    {CL_DEVICE_ATOMIC_MEMORY_CAPABILITIES, 8, 0x7F, true},
    {CL_DEVICE_ATOMIC_FENCE_CAPABILITIES, 8, 0x7F, true},
    {CL_DEVICE_NON_UNIFORM_WORK_GROUP_SUPPORT, 4, 1, true},
    {CL_DEVICE_OPENCL_C_ALL_VERSIONS, 0, X, false},
    {CL_DEVICE_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, 8, 8, true},
    {CL_DEVICE_WORK_GROUP_COLLECTIVE_FUNCTIONS_SUPPORT, 4, 1, true},
    {CL_DEVICE_GENERIC_ADDRESS_SPACE_SUPPORT, 4, 1, true},
    {CL_DEVICE_OPENCL_C_FEATURES, 0, X, false},
    {CL_DEVICE_DEVICE_ENQUEUE_CAPABILITIES, 4, 1, true},
    {CL_DEVICE_PIPE_SUPPORT, 4, 1, true},
    {VCL_DEVICE_CORE_MASK_QOR, 8, X, false},
    {VCL_DEVICE_SCHEDULING_CONTROLS_QOR, 8, 5, true},
    {VCL_DEVICE_JOB_SLOT_MASK_QOR, 4, 6, true},
};
// The loop below runs to VCL_DEVICE_INFO_COUNT and indexes rows with the same i; a table that
// grows without a new row stops the build instead of reading past the array.
static_assert(sizeof rows / sizeof rows[0] == VCL_DEVICE_INFO_COUNT, "one row per table entry");

// The variable sizes: texts by their contents.
size_t text_size(cl_device_info param)
{
    // A result of 0 means that the row's own size holds, even when that is 0, as for
    // CL_DEVICE_OPENCL_C_FEATURES, whose answer is empty. CL_DEVICE_NAME is missing here because
    // its size is worked out from the answer itself.
    switch (param) {
    case CL_DEVICE_VERSION:
        return vcl_version_text_get().size;
    case CL_DEVICE_OPENCL_C_VERSION:
        return vcl_opencl_c_version_text_get().size;
    case CL_DEVICE_EXTENSIONS:
        // No buffer is passed, since the returned size is all that is needed.
        return vcl_extension_string(VCL_DEVICE_EXTENSION_MASK, nullptr);
    default:
        return 0;
    }
}

TEST_F(VclTest, EveryTableEntryAnswersWithItsSizeAndValue)
{
    // The first 99 entries, parameters 0x1000 to 0x1062, sit at the position equal to their index.
    // From entry 99 on the position says nothing about the index.
    EXPECT_EQ(vcl_device_info_direct_count, 99u);
    for (uint32_t i = 0; i < VCL_DEVICE_INFO_COUNT; i++) {
        const Row &row = rows[i];
        const vcl_device_info_desc &desc = vcl_device_info_table[i];
        SCOPED_TRACE(testing::Message() << "entry " << i << ", parameter 0x" << std::hex << row.param);
        // An entry stores the parameter minus 0x1000: CL_DEVICE_TYPE, 0x1000, is index 0.
        EXPECT_EQ(desc.index, row.param - 0x1000) << "table order";
        EXPECT_EQ(desc.zero, 0u);
        EXPECT_LE(desc.source, uint32_t(VCL_INFO_NONE));
        if (i < vcl_device_info_direct_count) {
            EXPECT_EQ(desc.index, i) << "a direct entry";
        }
        // The addresses are compared, so the lookup has to return the table's own entry, not one
        // with equal contents. This also shows that no earlier entry has the same index.
        EXPECT_EQ(vcl_device_info_find(desc.index), &desc);
        EXPECT_TRUE(the_device()->has_info_param(desc.index));
        // Only a fixed entry carries its answer in value; the others hold 0xFFFFFFFF there and get
        // their answer from their source.
        if (desc.source != VCL_INFO_FIXED) {
            EXPECT_EQ(desc.value, 0xFFFFFFFFu);
        }

        // OpenCL status codes are zero or negative, so 1 cannot come from the query and would show
        // that info() did not store a status.
        cl_int error = 1;
        std::vector<unsigned char> value = info(row.param, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        size_t expected_size = row.size;
        if (expected_size == 0 && text_size(row.param) != 0)
            expected_size = text_size(row.param);
        // The name depends on the GPU, so its size is checked against its own contents: the length
        // up to the terminator plus one. The ASSERT comes first because strlen must not run on an
        // empty answer.
        if (row.param == CL_DEVICE_NAME) {
            ASSERT_FALSE(value.empty());
            expected_size = strlen(reinterpret_cast<const char *>(value.data())) + 1;
        }
        EXPECT_EQ(value.size(), expected_size);
        // A table size of 0 marks an answer of variable length, which has nothing to compare here.
        if (desc.size != 0) {
            EXPECT_EQ(desc.size, value.size()) << "the table's own size";
        }
        if (row.check_value) {
            uint64_t got = 0;
            memcpy(&got, value.data(), value.size() < 8 ? value.size() : 8);
            EXPECT_EQ(got, row.value);
        }
    }
    // 0x1063 is found by the search, after the five UUID and LUID entries.
    EXPECT_EQ(vcl_device_info_find(0x63), &vcl_device_info_table[104]);
    // 0x6A is 106, but its entry is number 99: taking the index as a position would land seven
    // entries too far.
    EXPECT_EQ(vcl_device_info_find(0x6A), &vcl_device_info_table[99]);
    EXPECT_EQ(vcl_device_info_find(VCL_DEVICE_JOB_SLOT_MASK_QOR - 0x1000), &vcl_device_info_table[116]);
    // 0x1072 follows directly on CL_DEVICE_PIPE_SUPPORT, 0x1071, and has no entry, so the lookup
    // must not settle for a neighbour.
    EXPECT_FALSE(the_device()->has_info_param(0x72));
    EXPECT_FALSE(the_device()->has_info_param(0x40BE - 0x1000));
}

TEST_F(VclTest, FixedTextsAndRecords)
{
    EXPECT_EQ(text(CL_DEVICE_IL_VERSION), "SPIR-V_1.0");
    EXPECT_EQ(text(CL_DEVICE_VENDOR), "Qor");
    EXPECT_EQ(text(CL_DRIVER_VERSION), "2.1");
    EXPECT_EQ(text(CL_DEVICE_PROFILE), "FULL_PROFILE");
    EXPECT_EQ(text(CL_DEVICE_BUILT_IN_KERNELS), "");
    EXPECT_EQ(text(CL_DEVICE_VERSION), std::string("OpenCL 2.1 ") + buildinfo_get_version_string());
    EXPECT_EQ(text(CL_DEVICE_OPENCL_C_VERSION), std::string("OpenCL C 2.0 ") + buildinfo_get_version_string());
    std::string extensions = text(CL_DEVICE_EXTENSIONS);
    EXPECT_NE(extensions.find("cl_khr_fp16"), std::string::npos);
    // fp64 is absent and fp16 present in the default mask; the precision test further down relies
    // on the same two bits.
    EXPECT_EQ(extensions.find("cl_khr_fp64"), std::string::npos);

    std::vector<unsigned char> platform = info(CL_DEVICE_PLATFORM);
    cl_platform_id handle = nullptr;
    // The answer is a plain byte vector, so the handle is copied out of it instead of being read
    // through a cast pointer.
    memcpy(&handle, platform.data(), sizeof handle);
    EXPECT_EQ(handle, vcl_platform_get()->handle());

    std::vector<unsigned char> ils = info(CL_DEVICE_ILS_WITH_VERSION);
    cl_name_version il;
    ASSERT_EQ(ils.size(), sizeof il);
    memcpy(&il, ils.data(), sizeof il);
    // CL_MAKE_VERSION puts the major number above 10 bits of minor and 12 bits of patch, so 1.0.0
    // is 1 << 22 = 0x400000.
    EXPECT_EQ(il.version, CL_MAKE_VERSION(1, 0, 0));
    EXPECT_STREQ(il.name, "SPIR-V");

    cutils_sha1 sha;
    cutils_sha1_init(&sha);
    // The length is the whole buffer's and not that of the text in it; hashing up to the
    // terminator could give another digest. SHA-1 yields 20 bytes and a UUID holds 16, so the
    // comparison below covers just the first 16.
    cutils_sha1_update(&sha, buildinfo_get_version_string(), 48);
    cutils_sha1_final(&sha);
    ASSERT_EQ(buildinfo_get_version_string_size(), 48u);
    std::vector<unsigned char> uuid = info(CL_DRIVER_UUID_KHR);
    ASSERT_EQ(uuid.size(), 16u);
    EXPECT_EQ(memcmp(uuid.data(), sha.h, 16), 0) << "the digest of the whole 48-byte buffer";

    // No value at all, and that is an answer.
    for (cl_device_info param :
         {CL_DEVICE_OPENCL_C_ALL_VERSIONS, CL_DEVICE_OPENCL_C_FEATURES, CL_DEVICE_BUILT_IN_KERNELS_WITH_VERSION}) {
        // Here the size must change, from 99 to 0: an empty answer is a success, unlike an unknown
        // parameter. A buffer of size 0 is big enough for it, and the 'x' shows that nothing was
        // stored.
        size_t size = 99;
        char buffer[4] = {'x'};
        EXPECT_EQ(clGetDeviceInfo(device_handle(), param, 0, buffer, &size), CL_SUCCESS) << std::hex << param;
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(buffer[0], 'x');
    }
}

// A buffer that is too small is refused as a whole, without a truncated copy and without reporting
// the size needed. Several cases miss by one byte: 10 of 11 for the IL version, 15 of 16 for the
// UUID, and 3 of 4 for the vendor, where just the terminator would not fit.
TEST_F(VclTest, ShortBuffersGetNothing)
{
    struct Case {
        cl_device_info param;
        size_t buffer;
    };
    const Case cases[] = {
        {CL_DEVICE_MAX_WORK_ITEM_SIZES, 16},
        {CL_DEVICE_IL_VERSION, 10},
        {CL_DEVICE_TYPE, 4},
        {CL_DEVICE_LOCAL_MEM_TYPE, 3},
        {CL_DEVICE_NAME, 5},
        {CL_DEVICE_UUID_KHR, 15},
        {CL_DEVICE_VENDOR, 3},
        {CL_DEVICE_MAX_PARAMETER_SIZE, 7},
    };
    for (const Case &c : cases) {
        unsigned char buffer[32];
        memset(buffer, 0xAB, sizeof buffer);
        size_t size = 777;
        EXPECT_EQ(clGetDeviceInfo(device_handle(), c.param, c.buffer, buffer, &size), CL_INVALID_VALUE)
            << std::hex << c.param;
        EXPECT_EQ(size, 777u) << std::hex << c.param;
        EXPECT_EQ(buffer[0], 0xAB) << std::hex << c.param;
    }
}

// The double-precision values follow cl_khr_fp64 and the half-precision
// values cl_khr_fp16 of the device's mask.
TEST_F(VclTest, PrecisionValuesFollowTheExtensionBits)
{
    vcl_device *device = the_device();
    // The mask belongs to the device that the other tests use too, so it is saved here and written
    // back below.
    const uint64_t mask = device->extension_mask;
    struct Case {
        cl_device_info param;
        uint64_t with, without;
    };
    const Case doubles[] = {
        {CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, 2, 0},
        {CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, 1, 0},
        {CL_DEVICE_DOUBLE_FP_CONFIG, 0x3F, 0},
    };
    const Case halves[] = {
        {CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF, 8, 0},
        {CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF, 2, 0},
        {CL_DEVICE_HALF_FP_CONFIG, 0x3F, 0},
    };
    // The two bits are set against each other, fp64 on and fp16 off, so a value that follows the
    // wrong bit fails. The saved mask has them the other way round, which tests the opposite pair.
    device->extension_mask = (mask | 1ull << VCL_EXT_KHR_FP64) & ~(1ull << VCL_EXT_KHR_FP16);
    for (const Case &c : doubles)
        EXPECT_EQ(scalar(c.param), c.with) << std::hex << c.param;
    for (const Case &c : halves)
        EXPECT_EQ(scalar(c.param), c.without) << std::hex << c.param;
    // The checks before this line are EXPECTs, which do not leave the test, so a failed comparison
    // cannot skip the restore.
    device->extension_mask = mask;
    for (const Case &c : doubles)
        EXPECT_EQ(scalar(c.param), c.without) << std::hex << c.param;
    for (const Case &c : halves)
        EXPECT_EQ(scalar(c.param), c.with) << std::hex << c.param;
}

// Each case from a fresh device context over the stand-in's properties:
// product id (1, within the model the driver is built for), clock (6), memory (12), L2 line, slice size and slices
// (13-15), work-group size (19), shader-core mask (25), coherency (63) and
// the first core group's mask (64).
TEST_F(VclTest, ValuesOfTheGpuProperties)
{
    struct Case {
        uint64_t memory, core_group_mask, shader_mask;
        uint32_t product, clock_khz, work_group, coherency;
        uint8_t line_log2, slice_log2, slices;
        // From here on the fields are expected answers; the ones above are the properties they
        // come from.
        uint64_t max_alloc, global_memory, svm, cache_size;
        uint32_t compute_units, clock_mhz, cache_line, sub_groups;
    };
    // Row one: 8 GiB is reported as 4 GiB, with a quarter of that, 1 GiB, as the largest
    // allocation; 2 slices of 1 << 17 bytes make the cache; 850000 kHz is 850 MHz; 384 / 8 = 48
    // sub-groups. Compute units are the bits of the core group's mask, 6 in 0x3F, not those of the
    // shader mask. Row two has the roundings: 999 kHz gives 0 MHz, a work group of 1 still gives
    // one sub-group. SVM is 11 (coarse, fine-grain buffer, atomics: 1 + 2 + 8) for coherency 1 and
    // just 1 for 0 and 31.
    const Case cases[] = {
        {8ull << 30, 0x3F, 0xFF, 0x9093, 850000, 384, 1, 6, 17, 2, 0x40000000, 4ull << 30, 11, 2u << 17, 6, 850, 64,
         48},
        {512ull << 20, 0x1, 0x3, 0x19A53, 999, 1, 0, 7, 20, 1, 0x8000000, 512ull << 20, 1, 1u << 20, 1, 0, 128, 1},
        {2ull << 30, 0xF0F, 0x80000000F, 0x9FF3, 1000000, 1024, 31, 0, 0, 0, 0x20000000, 2ull << 30, 1, 0, 8, 1000, 1,
         128},
    };
    for (const Case &c : cases) {
        // The last argument goes with the width of the property: 0 for the uint8_t fields, 2 for
        // uint32_t and 3 for uint64_t.
        set_prop(1, c.product, 2);
        set_prop(6, c.clock_khz, 2);
        set_prop(12, c.memory, 3);
        set_prop(13, c.line_log2, 0);
        set_prop(14, c.slice_log2, 0);
        set_prop(15, c.slices, 0);
        set_prop(19, c.work_group, 2);
        set_prop(25, c.shader_mask, 3);
        set_prop(63, c.coherency, 2);
        set_prop(64, c.core_group_mask, 3);
        SCOPED_TRACE(testing::Message() << "product 0x" << std::hex << c.product);
        EXPECT_EQ(scalar(CL_DEVICE_VENDOR_ID), c.product);
        EXPECT_EQ(scalar(CL_DEVICE_MAX_COMPUTE_UNITS), c.compute_units);
        EXPECT_EQ(scalar(CL_DEVICE_MAX_WORK_GROUP_SIZE), c.work_group);
        std::vector<unsigned char> sizes = info(CL_DEVICE_MAX_WORK_ITEM_SIZES);
        ASSERT_EQ(sizes.size(), 24u);
        for (int i = 0; i < 3; i++) {
            uint64_t s = 0;
            memcpy(&s, sizes.data() + 8 * i, 8);
            EXPECT_EQ(s, c.work_group);
        }
        EXPECT_EQ(scalar(CL_DEVICE_MAX_CLOCK_FREQUENCY), c.clock_mhz);
        EXPECT_EQ(scalar(CL_DEVICE_MAX_MEM_ALLOC_SIZE), c.max_alloc);
        EXPECT_EQ(scalar(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE), c.max_alloc);
        EXPECT_EQ(scalar(CL_DEVICE_GLOBAL_MEM_SIZE), c.global_memory);
        EXPECT_EQ(scalar(CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE), c.cache_line);
        EXPECT_EQ(scalar(CL_DEVICE_GLOBAL_MEM_CACHE_SIZE), c.cache_size);
        EXPECT_EQ(scalar(CL_DEVICE_SVM_CAPABILITIES), c.svm);
        EXPECT_EQ(scalar(CL_DEVICE_MAX_NUM_SUB_GROUPS), c.sub_groups);
        // 0x80000000F in the third case has a bit above the low 32, so a mask cut to 32 bits would
        // fail here.
        EXPECT_EQ(scalar(VCL_DEVICE_CORE_MASK_QOR), c.shader_mask);
        std::vector<unsigned char> uuid = info(CL_DEVICE_UUID_KHR);
        ASSERT_EQ(uuid.size(), 16u);
        // The product id in little-endian order, then a 1, then zeros from the initialiser:
        // 0x19A53 gives 53 9A 01 00 01 00 and so on.
        const unsigned char expected[16] = {
            static_cast<unsigned char>(c.product), static_cast<unsigned char>(c.product >> 8),
            static_cast<unsigned char>(c.product >> 16), static_cast<unsigned char>(c.product >> 24), 1};
        EXPECT_EQ(memcmp(uuid.data(), expected, 16), 0);
        // The next round needs a new context to see its properties, so this one has to go at the
        // end of every round.
        vcl_test_drop_global_context();
    }
}

// The driver accepts only the revision it is built for; other names and
// revisions are the formatter's cases below.
TEST_F(VclTest, DeviceNameOfTheGpuAndItsRevision)
{
    EXPECT_EQ(text(CL_DEVICE_NAME), "Vexa-M01 r1p0");
    // sizeof a literal counts the terminator, so this buffer of 14 bytes fits exactly, and the one
    // below is short by just the terminator.
    char name[sizeof "Vexa-M01 r1p0"];
    EXPECT_EQ(the_device()->copy_device_name(name, sizeof name), VCL_STATUS_SUCCESS);
    EXPECT_STREQ(name, "Vexa-M01 r1p0");
    char short_buffer[sizeof "Vexa-M01 r1p0" - 1];
    memset(short_buffer, 'x', sizeof short_buffer);
    EXPECT_EQ(the_device()->copy_device_name(short_buffer, sizeof short_buffer), VCL_STATUS_INVALID_VALUE);
    // The refused call must not leave a cut name behind.
    EXPECT_EQ(short_buffer[0], 'x');
}

// The limit is 31 characters and a terminator. A marketing name of 26 letters plus " r1p0" makes
// exactly 31 and stays whole; with " r10p0" it would be 32, so the last 0 is lost. The returned
// size is that of the cut text with its terminator, not the length the full name would have had.
TEST(VclDeviceInfo, NamesAreCutTo31Characters)
{
    struct Case {
        const char *marketing;
        uint32_t major, minor;
        const char *name;
    };
    const Case cases[] = {
        {"Vexa-M01", 1, 0, "Vexa-M01 r1p0"},
        {"Vexa-G610", 65535, 65535, "Vexa-G610 r65535p65535"},
        {"An extraordinarily long marketing name", 1, 0, "An extraordinarily long marketi"},
        {"Exactly-twenty-six-letters", 1, 0, "Exactly-twenty-six-letters r1p0"},
        {"Exactly-twenty-six-letters", 10, 0, "Exactly-twenty-six-letters r10p"},
        {"", 0, 0, " r0p0"},
    };
    for (const Case &c : cases) {
        char out[32];
        memset(out, 'x', sizeof out);
        size_t size = vcl_device_format_name(out, c.marketing, c.major, c.minor);
        EXPECT_STREQ(out, c.name);
        EXPECT_EQ(size, strlen(c.name) + 1) << c.name;
        EXPECT_LE(size, 32u);
    }
}

// A value of the GPU needs the process-wide device context; without a
// device there is none.
TEST_F(VclTest, GpuValuesWithoutADeviceContext)
{
    // This has to come before the first query of a GPU value, as a context created earlier could
    // still answer it.
    kgate_device_remove(0);
    size_t size = 99;
    cl_uint value = 0;
    EXPECT_EQ(clGetDeviceInfo(device_handle(), CL_DEVICE_VENDOR_ID, sizeof value, &value, &size),
              CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(size, 99u);
    char name[32];
    EXPECT_EQ(the_device()->copy_device_name(name, sizeof name), VCL_STATUS_OUT_OF_HOST_MEMORY);
    // What needs no GPU is still answered.
    EXPECT_EQ(clGetDeviceInfo(device_handle(), CL_DEVICE_ADDRESS_BITS, sizeof value, &value, &size), CL_SUCCESS);
    EXPECT_EQ(value, 64u);
}

} // namespace
